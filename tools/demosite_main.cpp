// The demo listing site as a program: serves the generated pages on loopback
// until killed, or writes them straight into a data folder.
#include "data/Areas.h"
#include "platform/DateTime.h"
#include "tools/DemoSiteServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <optional>

namespace {

// The match ignores case, and an unknown name gives nullopt instead of DemoFault::None, so callers
// can tell a typing error from the valid name "none".
std::optional<DemoFault> faultNamed(const QString& name) {
    const struct {
        const char* name;
        DemoFault fault;
    } table[] = {{"none", DemoFault::None},
                 {"notfound", DemoFault::NotFound},
                 {"servererror", DemoFault::ServerError},
                 {"stall", DemoFault::Stall},
                 {"stallmidbody", DemoFault::StallMidBody},
                 {"drop", DemoFault::DropMidBody},
                 {"short", DemoFault::ShortBody},
                 {"oversized", DemoFault::Oversized}};
    for (const auto& row : table)
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) return row.fault;
    return std::nullopt;
}

// Returns the exit status along with printing, so that a caller can report and leave in one return
// statement; main passes the 2 on to the shell.
int fail(const QString& message) {
    std::fprintf(stderr, "demosite: %s\n", qPrintable(message));
    return 2;
}

// Areas, first day and day count are all checked before a file is opened, so a bad argument leaves
// nothing half written. When both write options are given, the XMLTV document wins and no pages
// are made.
int writePages(const QCommandLineParser& args, const DemoSite& site) {
    QList<int> list;
    for (const QString& a : args.value(QStringLiteral("areas")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int i = a.trimmed().toInt(&ok);
        const int byCode = areas::areaIndexOfCode(a.trimmed());
        // A valid index is preferred to a code. The test of ok matters because toInt gives 0 for
        // text that is no number, which could otherwise pass for index 0.
        if (ok && areas::isValidArea(i))
            list << i;
        else if (byCode >= 0)
            list << byCode;
        else
            return fail(QStringLiteral("unknown area: %1").arg(a));
    }
    double first = dt::dateOf(dt::japanNow());
    first -= dt::dayOfWeek(first); // the Saturday before today, where a download run starts
    // The parser wants a time as well, so midnight is appended to the date; on success it replaces
    // the default in first.
    if (args.isSet(QStringLiteral("from")) &&
        !dt::parseYmdHn((args.value(QStringLiteral("from")) + QStringLiteral(" 00:00")).toStdString(), first))
        return fail(QStringLiteral("--from wants yyyy/mm/dd"));
    bool ok = false;
    const int days = args.value(QStringLiteral("days")).toInt(&ok);
    if (!ok || days < 1) return fail(QStringLiteral("--days wants a positive number"));
    if (args.isSet(QStringLiteral("write-xmltv"))) {
        QFile out(args.value(QStringLiteral("write-xmltv")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
        // The last day is included, hence the minus one: 15 days run from first to first + 14.
        writeDemoXmltv(site, list, first, first + days - 1, out);
        std::printf("wrote the XMLTV document %s\n", qPrintable(QDir::toNativeSeparators(out.fileName())));
        return 0;
    }
    QString dataPath = args.value(QStringLiteral("write"));
    if (!dataPath.endsWith(QLatin1Char('/'))) dataPath += QLatin1Char('/');
    QString error;
    const int n = writeDemoPages(site, dataPath, list, first, first + days - 1, &error);
    std::printf("wrote %d pages under %s\n", n, qPrintable(QDir::toNativeSeparators(dataPath)));
    // Checked after the count is printed, so a run that fails part way still tells how many pages
    // it wrote before it ends with status 2.
    if (!error.isEmpty()) return fail(QStringLiteral("cannot write %1").arg(error));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Plumora's demo listing site on 127.0.0.1"));
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."), QStringLiteral("N"),
         QStringLiteral("8642")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the generated listings."), QStringLiteral("S"),
         QStringLiteral("1")},
        {QStringLiteral("fault"),
         QStringLiteral("Fault for every page: notfound, servererror, stall, "
                        "stallmidbody, drop, short, oversized."),
         QStringLiteral("KIND")},
        {QStringLiteral("fault-at"), QStringLiteral("Fault for one page path, PATH=KIND (repeatable)."),
         QStringLiteral("PATH=KIND")},
        {QStringLiteral("write"), QStringLiteral("Write the pages into this data folder instead of serving."),
         QStringLiteral("DATAPATH")},
        {QStringLiteral("write-xmltv"),
         QStringLiteral("Write the listings of the areas and days as one XMLTV document instead of serving "
                        "(the server gives it at /xmltv/<area code>.xml)."),
         QStringLiteral("FILE")},
        {QStringLiteral("areas"), QStringLiteral("Areas to write, indexes or codes (default 12)."),
         QStringLiteral("LIST"), QStringLiteral("12")},
        {QStringLiteral("from"),
         QStringLiteral("First day to write, yyyy/mm/dd (default: the Saturday before today)."),
         QStringLiteral("DATE")},
        {QStringLiteral("days"), QStringLiteral("Number of days to write (default 15)."), QStringLiteral("N"),
         QStringLiteral("15")},
        {QStringLiteral("pages"),
         QStringLiteral("Page set: demo, or rich (longer cells, more markers, spans and blanks)."),
         QStringLiteral("SET"), QStringLiteral("demo")},
    });
    // Prints the help or a parse error and exits by itself, so the code below sees only options
    // that were declared above.
    args.process(app);

    bool ok = false;
    const quint64 seed = args.value(QStringLiteral("seed")).toULongLong(&ok);
    if (!ok) return fail(QStringLiteral("--seed wants a number"));
    const QString setName = args.value(QStringLiteral("pages"));
    // Unlike the fault names, these are compared with case: "Rich" is refused.
    if (setName != QLatin1String("demo") && setName != QLatin1String("rich"))
        return fail(QStringLiteral("--pages wants demo or rich"));
    const DemoPageSet set = setName == QLatin1String("rich") ? DemoPageSet::Rich : DemoPageSet::Demo;
    // Writing branches off before the port and fault options are read, so their values are neither
    // used nor checked in that mode.
    if (args.isSet(QStringLiteral("write")) || args.isSet(QStringLiteral("write-xmltv")))
        return writePages(args, DemoSite(seed, set));

    // Read as a wider type so that the range can be tested before the cast to 16 bits; 70000 would
    // otherwise wrap round to port 4464.
    const uint port = args.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) return fail(QStringLiteral("--port wants a number from 0 to 65535"));
    DemoSiteServer server(seed);
    // Remakes the server's site from the seed it already holds. This comes before listen(), as
    // pages are cached once made and the cache is not emptied here.
    server.setPageSet(set);
    if (args.isSet(QStringLiteral("fault"))) {
        const auto f = faultNamed(args.value(QStringLiteral("fault")));
        if (!f) return fail(QStringLiteral("unknown fault: %1").arg(args.value(QStringLiteral("fault"))));
        server.setFault(*f);
    }
    for (const QString& at : args.values(QStringLiteral("fault-at"))) {
        // Splits at the last "=", so the path may hold one itself: "/a=b=stall" gives the path
        // "/a=b" and a stall. A missing "=" gives -1 and an empty path gives 0, and both are
        // refused along with unknown kinds.
        const qsizetype eq = at.lastIndexOf(QLatin1Char('='));
        const auto f = eq > 0 ? faultNamed(at.mid(eq + 1)) : std::nullopt;
        if (!f) return fail(QStringLiteral("--fault-at wants PATH=KIND: %1").arg(at));
        server.setFault(at.left(eq), *f);
    }
    // The switches are set by now, so even the first request meets them.
    if (!server.listen(static_cast<quint16>(port)))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
    // The address is asked for only after listen() has succeeded, because with port 0 the real
    // port is not known earlier.
    std::printf("Plumora demo listing site at %s\n", qPrintable(server.baseUrl()));
    // Output to a pipe or file is buffered in full, and exec() below keeps running, so without the
    // flush a script waiting for the address would not see it.
    std::fflush(stdout);
    return app.exec();
}
