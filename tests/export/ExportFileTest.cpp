// The export file, byte for byte: the header once, CR LF, Shift-JIS, the
// date-time texts, quoting, append only, and a failed open that writes nothing.
#include "export/SaveProgramme.h"
#include "platform/SjisText.h"
#include "tests/support/RecordingAutomation.h"
#include "tests/view/MainTestHelpers.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// Reads without text mode, so CR LF stays visible to the comparison. A file that can't be opened
// gives an empty array, the same as an empty file, so tests for a missing file ask QFile::exists
// instead.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray sjis(const char* utf8) {
    const std::string s = sjisFromUtf8(utf8);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

TPlumorale prog(const char* title, double start, double end, const char* detail = "出演：山田") {
    return TPlumorale{sjisFromUtf8("ＮＨＫ総合"), start, end, sjisFromUtf8(title), sjisFromUtf8(detail)};
}

// Each fixture writes to a path in a fresh folder and does not create the file itself, so the
// first save meets no file. The recorder is there to show that an export leaves the calendar
// alone.
struct ExportFixture {
    TestProfile profile{at(2000, 12, 1, 9)};
    RecordingAutomation rec;
    QString path = freshDir(QStringLiteral("export")) + QStringLiteral("plumora.csv");
    ExportFixture() { profile.ctx.automation = &rec; }
    // Settings and appointment are built anew for each save, so what one save passes to the next
    // is the file alone.
    void save(const TPlumorale& p, int saveType = 1) {
        TTVGuide g(profile.ctx);
        g.SaveType = saveType;
        g.CsvFileName = path;
        TQorOutlookAppointment a(profile.ctx);
        SaveProgramme(a, g, p);
    }
};

TEST(ExportFile, HeaderOnceThenOneLinePerProgrammeInShiftJisWithCrLf) {
    ExportFixture f;
    f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54)));
    f.save(prog("深夜映画", at(2000, 12, 6, 0), at(2000, 12, 6, 2, 30, 15), ""));
    // A time of exactly midnight is left out, so the second start is a bare date. Hours are not
    // padded (2:30:15), and an empty detail still leaves its comma before the line end.
    const QByteArray expected =
        sjis("番組名,放送局,開始日時,終了日時,内容・出演者\r\n"
             "ニュース,ＮＨＫ総合,2000/12/05 21:00:00,2000/12/05 21:54:00,出演：山田\r\n"
             "深夜映画,ＮＨＫ総合,2000/12/06,2000/12/06 2:30:15,\r\n");
    EXPECT_EQ(bytesOf(f.path), expected);
    EXPECT_EQ(f.rec.log(), QStringList{}) << "the calendar was contacted";
}

TEST(ExportFile, AnExistingEmptyFileGetsNoHeaderAndExistingLinesStay) {
    ExportFixture f;
    {
        // Opening for writing creates a file of zero bytes. The header depends on whether the file
        // exists, not on its size.
        QFile file(f.path);
        file.open(QIODevice::WriteOnly);
    }
    f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    EXPECT_EQ(bytesOf(f.path),
              sjis("ニュース,ＮＨＫ総合,2000/12/05 21:00:00,2000/12/05 22:00:00,出演：山田\r\n"));
    const QByteArray first = bytesOf(f.path);
    f.save(prog("天気", at(2000, 12, 5, 22), at(2000, 12, 5, 22, 5)));
    // The old bytes must still be at the front, which shows that the second save appended.
    EXPECT_TRUE(bytesOf(f.path).startsWith(first));
}

TEST(ExportFile, TextsWithSeparatorsOrLineBreaksAreQuotedOthersWrittenAsTheyAre) {
    struct Case {
        const char* title;
        const char* field;
    } cases[] = {
        {"映画、\"字幕\"", "映画、\"字幕\""},                   // no separator: as it is, quotes and all
        {"前編,後編", "\"前編,後編\""},                         // a separator quotes the text
        {"一行目\r\n二行目", "\"一行目\r\n二行目\""},           // so does a line break
        {"彼は\"そう\",言った", "\"彼は\"\"そう\"\",言った\""}, // quotes inside doubled
        {"表示", "表示"},                                       // 0x5C trail byte untouched
    };
    // Tests the line builder directly, without a file. The full-width 、 is not a separator, so the
    // first title stays unquoted. In the last one, 表 is 0x95 0x5C in Shift-JIS, and its second
    // byte is an ASCII backslash when taken alone, so escaping byte by byte would spoil it.
    for (const Case& c : cases) {
        const std::string line =
            exportfile::programmeLine(prog(c.title, at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
        EXPECT_EQ(line,
                  sjisFromUtf8(c.field) +
                      sjisFromUtf8(",ＮＨＫ総合,2000/12/05 21:00:00,2000/12/05 22:00:00,出演：山田\r\n"))
            << c.title;
    }
}

// Regression: a failed open was reported as a save, and the unattended scan counted it as saved.
TEST(ExportFile, AFailedOpenWritesNothingAndIsAnErrorWithTheFileAndTheReason) {
    ExportFixture f;
    // The folders in between do not exist, so the file can't be created.
    f.path = freshDir(QStringLiteral("export")) + QStringLiteral("missing/folder/plumora.csv");
    QString message;
    // If nothing is thrown, the message stays empty and the check of its beginning fails.
    try {
        f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("書き出しファイルに保存できません（") + f.path +
                                   QStringLiteral("）: ")))
        << message.toStdString();
    // The fixed text around the path is 20 characters long: 17 up to and including the opening
    // bracket, and 3 for the closing bracket, colon and space. A longer message must therefore
    // carry a reason.
    EXPECT_GT(message.size(), f.path.size() + 20) << "the system's reason follows";
    EXPECT_FALSE(QFile::exists(f.path));
    // The one attempt never waits a minute for a retry.
    EXPECT_EQ(f.profile.clock.sleptMs(), 0);
}

// Regression: a line the disk took only in part stayed in the file, cut, and counted as saved.
TEST(ExportFile, ALineThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
    ExportFixture f;
    // A complete save first, so that there is a header and a line which the failing save could
    // damage.
    f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    QFile file(f.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // A file size limit a few bytes on makes the next line's write short, then fail (EFBIG).
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG instead, so
    // this has to come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Copies the old limits and lowers the soft one alone. With the hard limit unchanged, the
    // process may raise the soft one again afterwards.
    rlimit small = old;
    // Ten more bytes fit, while the next line is longer: its title takes 8 bytes, and the comma
    // and channel already go past 10.
    small.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    // Catching the error here also makes sure that the limit and the signal handler are put back
    // before the checks run.
    try {
        f.save(prog("深夜映画", at(2000, 12, 6, 0), at(2000, 12, 6, 2)));
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(message.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG)))) << message.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST(ExportFile, OtherSaveTypesSaveNothingAnywhere) {
    ExportFixture f;
    // Neither 2 nor -1 is the calendar (0) or the file (1), so both must pass without a trace or
    // an error.
    f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)), 2);
    f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)), -1);
    EXPECT_FALSE(QFile::exists(f.path));
    EXPECT_TRUE(f.rec.log().isEmpty());
}

TEST(ExportFile, DurationAndDateTimeTexts) {
    struct Case {
        double start, end;
        int minutes;
    } cases[] = {
        {at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54), 54},
        {at(2000, 12, 5, 21), at(2000, 12, 5, 21), 0},
        {at(2000, 12, 5, 21), at(2000, 12, 5, 20), 0},
        {at(2000, 12, 5, 21), at(2000, 12, 5, 21, 0, 59), 0},
        {at(2000, 12, 5, 23, 50), at(2000, 12, 6, 0, 10), 20},
        {at(2000, 12, 5, 0), at(2000, 12, 6, 0), 1440},
        {at(2000, 12, 5, 0), at(2000, 12, 6, 0, 1), 0},
    };
    // Seconds are cut off (59 seconds give 0), an end before the start gives 0, and midnight may
    // be crossed (23:50 to 0:10 gives 20). A whole day, 1440 minutes, is the longest that counts;
    // one minute more gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(exportfile::durationMinutes(c.start, c.end), c.minutes);
    EXPECT_EQ(exportfile::dateTimeText(at(2000, 12, 5)), QStringLiteral("2000/12/05"));
    // One second past midnight is enough to bring the time back into the text.
    EXPECT_EQ(exportfile::dateTimeText(at(2000, 12, 5, 0, 0, 1)), QStringLiteral("2000/12/05 0:00:01"));
    EXPECT_EQ(exportfile::dateTimeText(at(2000, 12, 5, 21)), QStringLiteral("2000/12/05 21:00:00"));
}

} // namespace
