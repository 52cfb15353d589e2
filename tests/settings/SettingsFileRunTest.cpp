// The real program in its unattended download mode with a settings file that
// another tool saved: exported by the Windows registry editor (UTF-16 with a
// byte-order mark), in Shift-JIS, or with CR alone at the line ends; and a file it cannot read
// whole, which it names once on stderr.
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "settings/UnitTVG.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// The settings of a short run against the site, as the program's own file.
QByteArray ownSettingsFile(const QString& url, const QString& data) {
    // The settings go through a scratch store, not the file the program reads, so each test can
    // alter the returned bytes before it puts them in place.
    const QString scratch = freshDir() + QStringLiteral("registry.reg");
    RegistryStore store(scratch);
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{store, clock, errors, QStringLiteral("/D"), data, QString()};
    TTVGuide g(ctx);
    g.DataPath = data;
    g.URL = url;
    // No extra weeks and area 12 alone keep the run down to what kOneDay counts: nine pages and
    // one day file.
    g.DLLWeeks = 0;
    g.TVArea.fill(false);
    g.TVArea[12] = true;
    g.SaveSettings();
    QFile f(scratch);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Expects the store's own UTF-8 text with LF line ends. After the FF FE mark each UTF-16 unit goes
// out low byte first, whatever the host's byte order: 'R' (U+0052) becomes 52 00 and 番 (U+756A)
// becomes 6A 75.
QByteArray asRegeditExport(const QByteArray& own) {
    QString text = QString::fromUtf8(own);
    text.replace(QStringLiteral("REGEDIT4"), QStringLiteral("Windows Registry Editor Version 5.00"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray out("\xFF\xFE");
    for (QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

struct RunResult {
    // Stays -1 when the run is killed or crashes, so a check for 0 fails in those cases too.
    int code = -1;
    QStringList lines; // stderr
};

// Runs "plumora /D" as a timer starts it (no display) while this process serves the site.
RunResult runDownload() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(binaryDir() + QStringLiteral("/plumora"), {QStringLiteral("/D")});
    EXPECT_TRUE(p.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    // Events are pumped here instead of blocking in waitForFinished, because the site answers from
    // this process: a blocked loop would leave the program's requests unanswered.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "still running";
        return {};
    }
    RunResult r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Skipping empty parts drops the piece after the last newline, so the number of entries is the
    // number of lines printed.
    r.lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const char* const kOneDay = "Plumora /D: finished: 9 pages fetched, 0 failed, 0 skipped, 1 day files written";

TEST(SettingsFileRun, ADownloadReadsASettingsFileOtherToolsSaved) {
    TestSite site;
    const QString data = freshDir(QStringLiteral("番組データ"));
    const QByteArray own = ownSettingsFile(site.url(), data);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"exported by the registry editor", asRegeditExport(own)},
        {"CR alone at the line ends", QByteArray(own).replace('\n', '\r')},
        {"saved in Shift-JIS by a Japanese editor", QStringEncoder("windows-31j")(QString::fromUtf8(own))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(QFileInfo(appPaths::registryFile()).absolutePath());
        writeFile(appPaths::registryFile(), c.bytes);
        // The folder is emptied between cases, so day files left by the case before can neither
        // satisfy the check below nor change the counts in the summary.
        QDir(data).removeRecursively();
        const RunResult r = runDownload();
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.lines.join(QLatin1Char('\n')).toStdString(), kOneDay);
        EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("tokyo")))
            << "the day files are in the folder set";
        QFile f(appPaths::registryFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes); // a run that saves nothing leaves the file alone
    }
}

TEST(SettingsFileRun, AFileReadOnlyInPartIsNamedOnceBeforeTheSummary) {
    TestSite site;
    const QString data = freshDir(QStringLiteral("data"));
    QByteArray bytes = ownSettingsFile(site.url(), data);
    // The byte FF never occurs in UTF-8, which makes this one added line unreadable. It goes in
    // front of "URL" on purpose: the run reaches the test site only if reading carries on past the
    // bad line.
    bytes.insert(bytes.indexOf("\"URL\""), "\"Proxy\"=\"\xff\"\n");
    QDir().mkpath(QFileInfo(appPaths::registryFile()).absolutePath());
    writeFile(appPaths::registryFile(), bytes);
    const RunResult r = runDownload();
    EXPECT_EQ(r.code, 0);
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(r.lines.size(), 2) << r.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        r.lines[0].startsWith(QStringLiteral("Plumora: the settings file ") + appPaths::registryFile()))
        << r.lines[0].toStdString();
    EXPECT_TRUE(r.lines[0].contains(QStringLiteral("1 line(s)"))) << r.lines[0].toStdString();
    EXPECT_EQ(r.lines[1], QString::fromLatin1(kOneDay));
}

} // namespace
