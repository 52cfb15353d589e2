// Day files through the engine as the download run handles them: loaded with
// the day-file flags, sorted by (1, 6) and (2, 1), saved, and read back by an
// ordinary CSV reader (python3's csv module).
#include "tests/data/CsvTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace csvtest;

namespace {

// Rows of a file as python3's csv module reads it from CP932.
QJsonArray readWithPython(const QString& path) {
    // Any failure gives an empty array, which the caller notices when it compares the row counts.
    QProcess p;
    // The path goes in as an argument and not into the script text, so it needs no quoting.
    // newline='' hands the line ends to the csv module unchanged, and json.dumps writes plain
    // ASCII, so the output does not depend on the locale.
    const QString script = QStringLiteral("import csv, json, sys\n"
                                          "with open(sys.argv[1], encoding='cp932', newline='') as f:\n"
                                          "    print(json.dumps(list(csv.reader(f))))\n");
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

std::vector<QString> column(TCsvFile& e, int col) {
    std::vector<QString> out;
    for (int r = 0; r < e.RecordCount(); ++r)
        out.push_back(sjisToQString(e.GetText(col, r)));
    return out;
}

// Sort keys count from 1 but columns from 0, so key 6 is what column(e, 5) shows.
TEST(CsvDayFile, SortedByStationAndSeqNoThenByStartTime) {
    TCsvFile e;
    e.setCSVFlags(dayFlags());
    const QString path = freshDir() + QStringLiteral("0415.csv");
    writeBytes(path, readBytes(fixturePath(QStringLiteral("csv/day_unsorted.csv"))));
    e.LoadFromFile(path);
    ASSERT_EQ(e.FieldCount(), 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(e.GetFieldState(k).DatType, dtChar) << k;

    e.Sort({1, 6});
    // The numbers rise only within a station; where they fall back, at 000001 and 000000, another
    // station begins.
    EXPECT_EQ(column(e, 5),
              (std::vector<QString>{"000002", "000003", "000005", "000001", "000004", "000000"}));
    e.Sort({2, 1});
    // Start times are text of fixed width with the date in front, so text order is time order and
    // 00:15 of the next day comes last. The tie at 05:30 is settled by the station.
    EXPECT_EQ(column(e, 1),
              (std::vector<QString>{"2000/04/15 04:00", "2000/04/15 04:30", "2000/04/15 05:30",
                                    "2000/04/15 05:30", "2000/04/15 05:45", "2000/04/16 00:15"}));
    EXPECT_EQ(column(e, 0)[0], QStringLiteral("日本テレビ")) << "the station's blanks are trimmed";
}

TEST(CsvDayFile, ASavedDayFileReadsBackWithAnOrdinaryCsvReader) {
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 missing";
    TCsvFile e;
    e.setCSVFlags(dayFlags());
    const QString path = freshDir() + QStringLiteral("0415.csv");
    writeBytes(path, readBytes(fixturePath(QStringLiteral("csv/day_unsorted.csv"))));
    e.LoadFromFile(path);
    e.Sort({1, 6});
    ASSERT_EQ(e.SaveToFile(path), 6);

    const QJsonArray rows = readWithPython(path);
    // A new engine is needed, because the first one would answer a load of the same name from its
    // memory and not from the file.
    TCsvFile back;
    back.setCSVFlags(dayFlags());
    back.LoadFromFile(path);
    ASSERT_EQ(rows.size(), back.RecordCount());
    for (int r = 0; r < back.RecordCount(); ++r) {
        const QJsonArray row = rows[r].toArray();
        const std::vector<std::string>& rec = back.GetRecord(r);
        ASSERT_EQ(row.size(), static_cast<qsizetype>(rec.size())) << "row " << r;
        for (size_t k = 0; k < rec.size(); ++k)
            EXPECT_EQ(row[static_cast<qsizetype>(k)].toString(), sjisToQString(rec[k])) << r << "," << k;
    }
    // The comma inside a detail stays in its field; the empty end time is an empty field.
    EXPECT_EQ(rows[3].toArray()[4].toString(), QStringLiteral("出演 山田太郎, 鈴木花子"));
    EXPECT_EQ(rows[3].toArray()[2].toString(), QString());
    // Text fields are written in quotes and lines end in CR LF, which is checked on the raw bytes
    // since both readers would hide it.
    EXPECT_EQ(readBytes(path).substr(0, 1), "\"");
    EXPECT_NE(readBytes(path).find("\r\n"), std::string::npos);
}

} // namespace
