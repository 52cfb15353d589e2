// "plumora /D" with an XMLTV file as the source, as a timer starts it: the process
// ends as soon as its summary line is out, and what it leaves (the exit status,
// the one line, the day files) is what the import gives, on the good path and on
// the failing ones.
#include "data/Areas.h"
#include "download/DownloadRun.h"
#include "download/DownloadSpan.h"
#include "download/XmltvImport.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "settings/UnitTVG.h"
#include "tests/support/TestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Starts the program with "/D" in a process of its own and compares what it leaves with the result
// of ImportXmltv, called inside the test on the same document and span. writeSettings has to run
// before runDownload, because the child learns its source, folder and area only from the saved
// settings. guideFor makes the document from the span alone, so the bytes on disk and those given
// to the import in the test are equal. The whole of stderr is kept, so one extra line is enough to
// fail a test.
constexpr int kTokyo = 12;

struct Exit {
    int code = -1;
    QString err;
};

Exit runDownload() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Display variables are dropped so that the run needs no screen, and the logging rules because
    // extra log lines would land in the stderr that the tests compare.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(binaryDir() + QStringLiteral("/plumora"), {QStringLiteral("/D")});
    EXPECT_TRUE(p.waitForStarted(10000));
    EXPECT_TRUE(p.waitForFinished(120000)) << "still running";
    Exit e;
    // A crash gives -1, so it cannot be taken for one of the program's own statuses.
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.err = QString::fromUtf8(p.readAllStandardError());
    return e;
}

void writeSettings(const QString& data, const QString& source) {
    RegistryStore registry(appPaths::registryFile());
    SystemClock clock;
    ErrorSinks errors;
    AppContext ctx{
        registry, clock, errors, QStringLiteral("/D"), appPaths::dataDir(), appPaths::periodicListFile()};
    TTVGuide g(ctx);
    g.LoadSettings();
    g.DataPath = data;
    // An address on this machine: a run that turned to the web source by mistake would not reach
    // an outside host.
    g.URL = QStringLiteral("http://127.0.0.1:9/");
    g.FileSkip = false;
    // One week, as in the tests' downloadDaySpan calls; change them together.
    g.DLLWeeks = 1;
    g.TVArea.fill(false);
    g.TVArea[kTokyo] = true;
    g.ListingSource = TTVGuide::kSourceXmltv;
    g.XmltvSource = source;
    g.XmltvArea = kTokyo;
    g.SaveSettings();
}

// A document with two programmes an evening on every day of the span the program takes today.
QByteArray guideFor(const DaySpan& span) {
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                     "<channel id=\"nhk\"><display-name lang=\"ja\">ＮＨＫ総合</display-name></channel>\n";
    // The small margin keeps the last day in the loop if the double is a hair above span.last.
    for (double d = span.first; d <= span.last + 1e-9; d += 1) {
        // Day 2027/04/15 is formatted with its time, cut to the ten characters "2027/04/15" and
        // stripped to "20270415", which with "200000 +0900" makes the start time.
        const QByteArray ymd = QByteArray::fromStdString(dt::formatYmdHn(d)).left(10).replace('/', "");
        // The title has a character outside the basic plane and the description a line break, so
        // the comparison covers more than plain text.
        doc += "<programme channel=\"nhk\" start=\"" + ymd + "200000 +0900\" stop=\"" + ymd +
               "210000 +0900\"><title>ニュース🈞</title><desc>天気\nと交通</desc></programme>\n";
        doc += "<programme channel=\"nhk\" start=\"" + ymd + "210000 +0900\" stop=\"" + ymd +
               "220000 +0900\"><title lang=\"en\">Drama</title><title>ドラマ</title></programme>\n";
    }
    return doc + "</tv>\n";
}

// The marker makes a missing file differ from an empty one and from any day text.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QDir::Files leaves out folders, so the folder that the failure test puts at a part path is not
// counted.
QStringList partsIn(const QString& data) {
    return QDir(areas::areaFolder(data, kTokyo)).entryList({QStringLiteral("*.part")}, QDir::Files);
}

} // namespace

TEST(XmltvProcessEnd, TheRunEndsWithTheImportsFilesItsLineAndItsStatus) {
    const DaySpan span = downloadDaySpan(SystemClock().now(), 1);
    const QString data = freshDir(QStringLiteral("data"));
    const QString guide = data + QStringLiteral("guide.xml");
    {
        // The inner block closes the file, and so flushes it, before the program is started.
        QFile o(guide);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(guideFor(span));
    }
    writeSettings(data, guide);
    const Exit e = runDownload();
    QBuffer b;
    b.setData(guideFor(span));
    b.open(QIODevice::ReadOnly);
    XmltvImportOptions o;
    // Only the span is set; the other options keep their defaults, and the program's import has to
    // give the same text with its own.
    o.span = span;
    const XmltvImportResult expected = ImportXmltv(b, o);
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(e.code, 0);
    // Compares all of stderr with its final line break, and takes the file count from the import's
    // result instead of a fixed number.
    EXPECT_EQ(e.err,
              QStringLiteral("Plumora /D: finished: 0 pages fetched, 0 failed, 0 skipped, %1 day files "
                             "written\n")
                  .arg(expected.days.size()));
    for (const auto& [d, text] : expected.days)
        EXPECT_EQ(bytesOf(areas::dayFile(data, kTokyo, static_cast<double>(d))),
                  QByteArray::fromStdString(text))
            << dt::formatYmdHn(static_cast<double>(d));
    EXPECT_TRUE(partsIn(data).isEmpty());
    // The lock went with the process: the next run starts at once and ends the same way.
    const Exit again = runDownload();
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.err, e.err);
}

TEST(XmltvProcessEnd, AFailedRunEndsWithItsErrorLineAndStatusAndLeavesTheFilesAsTheFailureLeftThem) {
    const DaySpan span = downloadDaySpan(SystemClock().now(), 1);
    const QString data = freshDir(QStringLiteral("data"));
    // The area folder has to exist before the old files can be opened for writing; no run has made
    // it yet.
    QDir().mkpath(areas::areaFolder(data, kTokyo));
    const QString first = areas::dayFile(data, kTokyo, span.first);
    const QString second = areas::dayFile(data, kTokyo, span.first + 1);
    const QByteArray old = "\"old\",\"2027/04/13 10:00\",\"2027/04/13 11:00\",\"OLD\",\"\",\"000000\"\r\n";
    // Only the first two days get an old file. The third has none, so a file there at the end
    // would show that the run went on after the failure.
    for (const QString& path : {first, second}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // A document that is not there: nothing is written.
    writeSettings(data, data + QStringLiteral("missing.xml"));
    Exit e = runDownload();
    EXPECT_EQ(e.code, 4); // an error
    EXPECT_TRUE(e.err.startsWith(QStringLiteral("Plumora /D: ended early by an error (XMLTV: cannot open ")))
        << e.err.toStdString();
    // One line break means one line: the error stands in the summary line and is not printed a
    // second time.
    EXPECT_EQ(e.err.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(bytesOf(first), old);
    EXPECT_EQ(bytesOf(second), old);

    // The second day cannot be stored: the first is written, the second and later ones stay.
    const QString guide = data + QStringLiteral("guide.xml");
    {
        QFile o(guide);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(guideFor(span));
    }
    // A folder now stands where the second day's part file should go, so that file cannot be
    // opened for writing, whatever rights the user has.
    ASSERT_TRUE(QDir().mkpath(DownloadRun::partPath(second)));
    writeSettings(data, guide);
    e = runDownload();
    EXPECT_EQ(e.code, 4) << e.err.toStdString();
    EXPECT_TRUE(e.err.startsWith(QStringLiteral("Plumora /D: ended early by an error (XMLTV: Cannot store ") +
                                 second))
        << e.err.toStdString();
    // The count covers only the first day, which was stored before the failure.
    EXPECT_TRUE(e.err.endsWith(QStringLiteral(", 1 day files written\n"))) << e.err.toStdString();
    EXPECT_NE(bytesOf(first), old);
    EXPECT_EQ(bytesOf(second), old);
    EXPECT_FALSE(QFileInfo::exists(areas::dayFile(data, kTokyo, span.first + 2)));
    EXPECT_TRUE(partsIn(data).isEmpty());
}
