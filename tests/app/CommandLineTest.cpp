/*
 * Checks the command line on two levels: the cli functions called in this process, and the built
 * program started as a child with its exit status, stdout and stderr captured. The README and the
 * manual page template are read from the source tree, so a status or option changed in the code
 * alone fails here. Child output is compared with what the linked functions return, so the program
 * and this test must come from the same build.
 */
#include "app/CommandLine.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened is recorded as a failure without stopping the test; the text is
// then empty, so the caller's own checks fail as well.
QString sourceFile(const char* name) {
    QFile f(QStringLiteral(PLUMORA_SOURCE_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

struct Ran {
    int status = -1;
    QByteArray out, err;
};

// The real program with no display at all: nothing here may need one.
Ran runProgram(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(binaryDir() + QStringLiteral("/plumora"), args);
    // A timeout is recorded but does not return early, so the status and output read below mean
    // something only when this check passed.
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

// Spaces around an argument are ignored, so " --help " is still Help, while the case of letters
// counts: -V is the version and -v is unknown. Slash words and the empty argument mean an ordinary
// run.
TEST(CommandLine, OnlyArgumentsStartingWithADashAreOptions) {
    using cli::Request;
    const struct {
        const char* arg;
        Request want;
    } cases[] = {
        {"", Request::Run},
        {"/D", Request::Run},
        {"/xmltv", Request::Run},
        {"anything", Request::Run},
        {"--help", Request::Help},
        {"-h", Request::Help},
        {" --help ", Request::Help},
        {"--version", Request::Version},
        {"-V", Request::Version},
        {"-v", Request::UnknownOption},
        {"--frob", Request::UnknownOption},
        {"-", Request::UnknownOption},
        {"--HELP", Request::UnknownOption},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::requestOf(QString::fromLatin1(c.arg)), c.want) << c.arg;
}

TEST(CommandLine, TheUsageListsTheSameExitStatusesAsTheReadme) {
    // The README's table rows: "| 0 | finished | `...` |".
    const QRegularExpression row(QStringLiteral("^\\| (\\d+) \\| (.+?) \\| .*\\|$"),
                                 QRegularExpression::MultilineOption);
    std::vector<std::pair<int, QString>> readme;
    for (auto it = row.globalMatch(sourceFile("README.md")); it.hasNext();) {
        const auto m = it.next();
        readme.emplace_back(m.captured(1).toInt(), m.captured(2));
    }
    std::vector<std::pair<int, QString>> program;
    for (const cli::StatusLine& s : cli::exitStatuses())
        program.emplace_back(s.status, QString::fromUtf8(s.outcome));
    // Vectors compare element by element, so the README rows must also stand in the order of
    // exitStatuses().
    EXPECT_EQ(readme, program);
    const QString usage = cli::usageText();
    // The status is padded to two columns: status 0 is looked for as " 0", two spaces and its
    // outcome.
    for (const auto& [status, outcome] : program)
        EXPECT_TRUE(usage.contains(QStringLiteral("%1  %2").arg(status, 2).arg(outcome))) << status;
    // The manual page names the options and the usage status as well.
    const QString man = sourceFile("dist/plumora.1.in");
    for (const char* word : {"\\-\\-help", "\\-\\-version", "64", "@PLUMORA_MAN_MANUAL_DIR@/ja/plumora.html"})
        EXPECT_TRUE(man.contains(QString::fromLatin1(word))) << word;
}

TEST(CommandLine, HelpAndVersionGoToStdoutWithoutADisplay) {
    for (const char* arg : {"--help", "-h"}) {
        const Ran r = runProgram({QString::fromLatin1(arg)});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(QString::fromUtf8(r.out), cli::usageText()) << arg;
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    }
    for (const char* arg : {"--version", "-V"}) {
        const Ran r = runProgram({QString::fromLatin1(arg)});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_TRUE(r.out.startsWith("Plumora 1.")) << r.out.constData();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    }
    // Qt's own options before it are still Qt's.
    const Ran r =
        runProgram({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-V")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(QString::fromUtf8(r.out), cli::versionText());
}

TEST(CommandLine, AnUnknownOptionIsNamedOnStderrWithTheUsageStatus) {
    const Ran r = runProgram({QStringLiteral("--frob")});
    EXPECT_EQ(r.status, cli::kUsageStatus);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(r.err,
              QByteArray("plumora: unknown option '--frob'\nTry 'plumora --help' for more information.\n"));
}
