/*
 * Sorts the program's first argument into a request and answers help, version and unknown option
 * with text built here. Control enters at answer, which has requestOf judge the argument, writes
 * the matching text as UTF-8 and returns the status to exit with. A result of -1 lets startPlumora
 * go on to the run itself. The usage draws its status table from exitStatuses, so a new status is
 * added there and not in the help text.
 */
#include "app/CommandLine.h"

#include "about/VersionConfig.h"

#include <QStringList>
#include <cstdio>

namespace cli {

// Options must match exactly and in letter case once outer blanks are trimmed: " -h " gives Help
// and "-V" gives Version, but "-v", "--Help" and a lone "-" give UnknownOption.
Request requestOf(const QString& firstArgument) {
    const QString a = firstArgument.trimmed();
    // An empty argument and a mistyped mode such as "/Q" pass here as Run too; runModeOf then
    // takes both as the main window.
    if (!a.startsWith(QLatin1Char('-'))) return Request::Run;
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) return Request::Help;
    if (a == QLatin1String("--version") || a == QLatin1String("-V")) return Request::Version;
    return Request::UnknownOption;
}

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference. Status 3 stands twice, once per cause, so a status is no unique key. The numbers 0 to
// 5 repeat the constants in RunSummary.h and must change with them.
const std::vector<StatusLine>& exitStatuses() {
    static const std::vector<StatusLine> lines = {
        {0, "finished"},
        {1, "finished, but some pages failed (refused, site unreachable, broken off, or too short to be a "
            "listing)"},
        {2, "ended early by the time limit (`TimeOut`) on a request"},
        {3, "ended early by a cancel (the window closed, the system about to suspend)"},
        {3,
         "ended early by a signal (SIGTERM, SIGINT or SIGHUP: `systemctl --user stop`, a shutdown, Ctrl+C); "
         "part files are removed and every file stays as it was or finished; a second signal ends the "
         "program at once"},
        {4, "ended early by an error (a file that cannot be written, …)"},
        {5, "another instance is running; nothing was done"},
        {kUsageStatus, "the command line was not understood (an unknown option); nothing was done"},
    };
    return lines;
}

QString usageText() {
    QStringList out;
    out << QStringLiteral("Usage: plumora [/D | /A | /XMLTV [file]]")
        << QStringLiteral("       plumora --help | --version") << QString()
        << QStringLiteral("Japanese TV listings: downloads the programme tables of the chosen areas,")
        << QStringLiteral("shows what is on now and next, searches them and saves periodic programmes")
        << QStringLiteral("to a calendar or an export file.") << QString()
        << QStringLiteral("Run modes (the first argument; letter case does not matter):")
        << QStringLiteral("  (none)          open the main window")
        << QStringLiteral("  /D              download the listings of the selected areas, then end")
        << QStringLiteral("  /A              scan the coming days for the periodic programmes, then end")
        << QStringLiteral("  /XMLTV [file]   write the listings as one XMLTV document (default")
        << QStringLiteral("                  plumora.xml), then end") << QString()
        << QStringLiteral("Options:") << QStringLiteral("  -h, --help      show this help and end")
        << QStringLiteral("  -V, --version   show the version and end") << QString()
        << QStringLiteral("Files:")
        << QStringLiteral("  ~/.config/plumora/registry.reg       settings ($XDG_CONFIG_HOME)")
        << QStringLiteral("  ~/.local/share/plumora/              listing data ($XDG_DATA_HOME)")
        << QStringLiteral("  ~/.local/share/plumora/plumora.ini   periodic programme list")
        << QStringLiteral("  ~/.local/share/plumora/calendar/     calendar (one .ics file per appointment)")
        << QStringLiteral("  plumora.csv                          export file, in the working folder")
        << QString()
        << QStringLiteral("Exit statuses (/D and /A end with one line on stderr that says how):");
    // The field width of 2 lines the numbers up: 0 prints as " 0" and 64 as "64". The outcome is
    // decoded as UTF-8 because one text holds "…".
    for (const StatusLine& s : exitStatuses())
        out << QStringLiteral("  %1  %2").arg(s.status, 2).arg(QString::fromUtf8(s.outcome));
    out << QStringLiteral("/XMLTV ends with 0, or 1 when the file could not be written.") << QString()
        << QStringLiteral("The manual: plumora's help menu, or man plumora.");
    // The join puts breaks only between lines, so the last one gets its own here.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString versionText() {
    return QStringLiteral("%1 %2\nCopyright %3\n")
        .arg(QStringLiteral(PLUMORA_PRODUCT_NAME), QStringLiteral(PLUMORA_PRODUCT_VERSION),
             QStringLiteral(PLUMORA_LEGAL_COPYRIGHT));
}

QString unknownOptionText(const QString& option) {
    return QStringLiteral("plumora: unknown option '%1'\nTry 'plumora --help' for more information.\n")
        .arg(option);
}

// The -1 for a run lies outside the real statuses, since startPlumora ends the program with any
// value from 0 up.
int answer(const QString& firstArgument) {
    switch (requestOf(firstArgument)) {
    case Request::Run:
        return -1;
    case Request::Help:
        std::fputs(usageText().toUtf8().constData(), stdout);
        return 0;
    case Request::Version:
        std::fputs(versionText().toUtf8().constData(), stdout);
        return 0;
    case Request::UnknownOption:
        // The option is trimmed as requestOf trimmed it, so the message quotes the text that was
        // judged.
        std::fputs(unknownOptionText(firstArgument.trimmed()).toUtf8().constData(), stderr);
        return kUsageStatus;
    }
    return -1;
}

} // namespace cli
