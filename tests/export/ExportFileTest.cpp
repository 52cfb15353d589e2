// The export file, byte for byte: the header once, CR LF, Shift-JIS, the
// date-time texts, quoting as CSV readers read it, append only, a record on a
// line of its own, and failed opens and writes that leave no half record and
// reach the caller.
#include "export/SaveProgramme.h"
#include "export/frmCard.h"
#include "platform/SjisText.h"
#include "tests/export/CalendarTestUtil.h"
#include "tests/search/MessageBoxAnswers.h"
#include "tests/support/RecordingAutomation.h"
#include "tests/view/MainTestHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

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

struct ExportFixture {
    TestProfile profile{at(2000, 12, 1, 9)};
    RecordingAutomation rec;
    QString path = freshDir(QStringLiteral("export")) + QStringLiteral("plumora.csv");
    ExportFixture() { profile.ctx.automation = &rec; }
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
        QFile file(f.path);
        file.open(QIODevice::WriteOnly);
    }
    f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    EXPECT_EQ(bytesOf(f.path),
              sjis("ニュース,ＮＨＫ総合,2000/12/05 21:00:00,2000/12/05 22:00:00,出演：山田\r\n"));
    const QByteArray first = bytesOf(f.path);
    f.save(prog("天気", at(2000, 12, 5, 22), at(2000, 12, 5, 22, 5)));
    EXPECT_TRUE(bytesOf(f.path).startsWith(first));
}

TEST(ExportFile, TextsWithSeparatorsOrLineBreaksAreQuotedOthersWrittenAsTheyAre) {
    struct Case {
        const char* title;
        const char* field;
    } cases[] = {
        {"映画、\"字幕\"", "\"映画、\"\"字幕\"\"\""},           // a quote alone quotes the text
        {"\"七人\"の侍", "\"\"\"七人\"\"の侍\""},               // so does a leading one
        {"映画、字幕", "映画、字幕"},                           // plain texts as they are
        {"前編,後編", "\"前編,後編\""},                         // a separator quotes the text
        {"一行目\r\n二行目", "\"一行目\r\n二行目\""},           // so does a line break
        {"彼は\"そう\",言った", "\"彼は\"\"そう\"\",言った\""}, // quotes inside doubled
        {"表示", "表示"},                                       // 0x5C trail byte untouched
    };
    for (const Case& c : cases) {
        const std::string line =
            exportfile::programmeLine(prog(c.title, at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
        EXPECT_EQ(line,
                  sjisFromUtf8(c.field) +
                      sjisFromUtf8(",ＮＨＫ総合,2000/12/05 21:00:00,2000/12/05 22:00:00,出演：山田\r\n"))
            << c.title;
    }
}

// Regression: a failed open was counted as saved without a word.
TEST(ExportFile, AFailedOpenWritesNothingAndRaisesWithTheFileAndTheReason) {
    ExportFixture f;
    f.path = freshDir(QStringLiteral("export")) + QStringLiteral("missing/folder/plumora.csv");
    try {
        f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
        ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_TRUE(e.message().contains(f.path)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(qt_error_string(ENOENT))) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(f.path));
    // The one attempt never waits a minute for a retry.
    EXPECT_EQ(f.profile.clock.sleptMs(), 0);
}

// A file-size limit makes a real short write: the first part of the record goes in,
// the rest is refused with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Regression: a full disk left half a record at the end and was counted as saved.
TEST(ExportFile, AShortWriteIsCutBackToTheLastWholeLineAndRaises) {
    ExportFixture f;
    f.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    const QByteArray before = bytesOf(f.path);
    {
        FileSizeLimit limit(static_cast<rlim_t>(before.size()) + 10);
        EXPECT_THROW(f.save(prog("長い番組名の映画", at(2000, 12, 5, 22), at(2000, 12, 5, 23))),
                     ExportFileError);
    }
    EXPECT_EQ(bytesOf(f.path), before) << "the file ends with its last whole line";
    // The next save, with room again, appends its record cleanly.
    f.save(prog("天気", at(2000, 12, 5, 23), at(2000, 12, 5, 23, 5)));
    EXPECT_EQ(bytesOf(f.path),
              before + sjis("天気,ＮＨＫ総合,2000/12/05 23:00:00,2000/12/05 23:05:00,出演：山田\r\n"));

    // A file the failed save itself created goes again, so the next save writes the header.
    ExportFixture g;
    {
        FileSizeLimit limit(20);
        EXPECT_THROW(g.save(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22))), ExportFileError);
    }
    EXPECT_FALSE(QFile::exists(g.path));
}

// Regression: a record was glued onto a last line the user left without a line end.
TEST(ExportFile, ARecordStartsALineOfItsOwn) {
    const QByteArray record = sjis("天気,ＮＨＫ総合,2000/12/05 23:00:00,2000/12/05 23:05:00,出演：山田\r\n");
    struct Case {
        QByteArray existing, expected;
    } cases[] = {
        {"a,b", "a,b\r\n" + record},     // edited, no line end
        {"a,b\r\n", "a,b\r\n" + record}, // as Plumora writes it
        {"a,b\n", "a,b\n" + record},     // an editor's LF ends the line already
        {"a,b\r", "a,b\r\n" + record},   // a lone CR is completed
        {"", record},                    // empty: no header, no blank line
    };
    for (const Case& c : cases) {
        ExportFixture f;
        {
            QFile file(f.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.existing);
        }
        f.save(prog("天気", at(2000, 12, 5, 23), at(2000, 12, 5, 23, 5)));
        EXPECT_EQ(bytesOf(f.path), c.expected) << c.existing.toStdString();
    }
}

// Every title and detail reads back exactly through Python's csv module.
TEST(ExportFile, PythonsCsvReaderReadsBackEveryText) {
    const QString python = debianPython();
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    const char* titles[] = {
        "\"七人\"の侍", "映画「七人」, 前編", "彼は\"そう\",言った", "一行目\r\n二行目", "末尾に\"",
        "\"\"",         "表示・能力",         "a,\"b\"\nc",          "普通の番組",
    };
    ExportFixture f;
    for (const char* t : titles)
        f.save(prog(t, at(2000, 12, 5, 21), at(2000, 12, 5, 22), t));
    const QString script = QStringLiteral("import csv, json, sys\n"
                                          "with open(sys.argv[1], encoding='cp932', newline='') as f:\n"
                                          "    rows = list(csv.reader(f))\n"
                                          "json.dump(rows, sys.stdout)\n");
    const ToolRun r = runTool(python, {QStringLiteral("-c"), script, f.path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(titles)) + 1);
    EXPECT_EQ(rows.at(0).toArray().at(0).toString(), QStringLiteral("番組名"));
    for (size_t i = 0; i < std::size(titles); ++i) {
        const QJsonArray row = rows.at(static_cast<qsizetype>(i) + 1).toArray();
        ASSERT_EQ(row.size(), 5) << titles[i];
        EXPECT_EQ(row.at(0).toString(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(row.at(1).toString(), QStringLiteral("ＮＨＫ総合"));
        EXPECT_EQ(row.at(2).toString(), QStringLiteral("2000/12/05 21:00:00"));
        EXPECT_EQ(row.at(4).toString(), QString::fromUtf8(titles[i]));
    }
}

// The card shows a failed export write in its retry box, and Retry writes it.
TEST(ExportFile, TheCardShowsAFailedWriteInItsRetryBox) {
    ExportFixture f;
    const QString folder = freshDir(QStringLiteral("export")) + QStringLiteral("later/");
    const QString path = folder + QStringLiteral("plumora.csv");
    f.profile.editSettings([&](TTVGuide& s) {
        s.SaveType = 1;
        s.CsvFileName = path;
    });
    auto* card = new TFormCard(f.profile.ctx);
    QPointer<TFormCard> alive(card);
    card->show();
    card->ShowProgramme(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    QStringList shown;
    {
        MessageBoxAnswers answers({QMessageBox::Retry});
        // The folder appears while the box is up, as a user would make it.
        QTimer::singleShot(0, [&] { QDir().mkpath(folder); });
        card->ButtonSaveClick();
        QApplication::processEvents();
        shown = answers.texts();
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().contains(path)) << shown.front().toStdString();
    EXPECT_TRUE(alive.isNull()) << "the card closes after the save";
    EXPECT_TRUE(bytesOf(path).endsWith(
        sjis("ニュース,ＮＨＫ総合,2000/12/05 21:00:00,2000/12/05 22:00:00,出演：山田\r\n")));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Regression: a title typed with characters Shift-JIS lacks was saved as FC FC pairs.
TEST(ExportFile, TheCardSavesCharactersShiftJisLacksAsTheirStandIns) {
    ExportFixture f;
    f.profile.editSettings([&](TTVGuide& s) {
        s.SaveType = 1;
        s.CsvFileName = f.path;
    });
    auto* card = new TFormCard(f.profile.ctx);
    card->show();
    card->ShowProgramme(prog("ニュース", at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    card->EditTitle()->setText(QStringLiteral("番組😀Ⅻ〜"));
    card->ButtonSaveClick();
    QApplication::processEvents();
    EXPECT_TRUE(bytesOf(f.path).endsWith(
        sjis("番組□XII～,ＮＨＫ総合,2000/12/05 21:00:00,2000/12/05 22:00:00,出演：山田\r\n")))
        << bytesOf(f.path).toHex(' ').toStdString();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ExportFile, OtherSaveTypesSaveNothingAnywhere) {
    ExportFixture f;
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
    for (const Case& c : cases)
        EXPECT_EQ(exportfile::durationMinutes(c.start, c.end), c.minutes);
    EXPECT_EQ(exportfile::dateTimeText(at(2000, 12, 5)), QStringLiteral("2000/12/05"));
    EXPECT_EQ(exportfile::dateTimeText(at(2000, 12, 5, 0, 0, 1)), QStringLiteral("2000/12/05 0:00:01"));
    EXPECT_EQ(exportfile::dateTimeText(at(2000, 12, 5, 21)), QStringLiteral("2000/12/05 21:00:00"));
}

} // namespace
