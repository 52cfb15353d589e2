// A day built and analysed in memory leaves the very bytes the file steps
// leave (grid files, day file rewritten by every step), and the file's last
// line ends like every other station's last programme.
#include "data/Areas.h"
#include "data/DayFile.h"
#include "download/ListingConvert.h"
#include "download/TableReader.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "tests/download/FileRoute.h"
#include "tests/support/Dates.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

std::string fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void writeBytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string lines(std::initializer_list<std::string_view> ls) {
    std::string out;
    for (std::string_view l : ls)
        out += sjisFromUtf8(l) + "\r\n";
    return out;
}

// The steps as the run makes them, the sorts on a worker thread.
std::string analyseSteps(DayAnalysis& a, const std::string* nextText, const QString& nextPath, double day) {
    bool ok = false;
    std::thread([&] { ok = a.sort(dayFile::kFirstSortKey1, dayFile::kFirstSortKey2); }).join();
    EXPECT_TRUE(ok);
    a.removeDuplicates();
    a.fillEndTimes(nextText, nextPath, day);
    std::thread([&] { ok = a.sort(dayFile::kFinalSortKey1, dayFile::kFinalSortKey2); }).join();
    EXPECT_TRUE(ok);
    return a.text();
}

// Every case also over raw lines shared with the caller: the same bytes, the caller's lines untouched.
std::string analyseInMemory(std::string raw, const std::string* nextText, const QString& nextPath,
                            double day) {
    const auto shared = std::make_shared<const std::string>(raw);
    DayAnalysis a(std::move(raw));
    const std::string own = analyseSteps(a, nextText, nextPath, day);
    const std::string before = *shared;
    DayAnalysis b(shared);
    EXPECT_EQ(b.text(), before);
    EXPECT_EQ(analyseSteps(b, nextText, nextPath, day), own);
    EXPECT_EQ(*shared, before);
    return own;
}

// Several areas and days of the demo site: the file route (converted page and grid
// file on disk, each analysis step loading and saving the day file, the next day's
// file still as the reading pass left it) against the memory route.
TEST(AnalysisInMemory, SameDayFilesAsTheFileSteps) {
    const double first = date(2026, 12, 19);
    const int days = 3;
    for (const auto& [seed, area] : {std::pair{1, 12}, std::pair{1, 27}, std::pair{3, 0}, std::pair{5, 46}}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " area " << area);
        const DemoSite site(static_cast<quint64>(seed));
        const QString data = freshDir();
        ASSERT_EQ(writeDemoPages(site, data, {area}, first, first + days - 1), days * areas::kBandCount);
        FakeClock clock(first + 0.5, 1.0);
        const QString files = data + QStringLiteral("files/");
        QDir().mkpath(files);
        auto filePath = [&](int d) { return files + QStringLiteral("%1.csv").arg(d); };

        std::vector<std::string> raw(days);
        for (int d = 0; d < days; ++d) {
            writeBytes(filePath(d), {});
            int nFile = 0, nMemory = 0;
            for (int band = 0; band < areas::kBandCount; ++band) {
                const QString page = areas::pageFile(data, area, first + d, band);
                const QString grid = data + QStringLiteral("grid.tmp");
                ASSERT_TRUE(ReadTableFile(page, grid, clock));
                ASSERT_TRUE(ConvertGridFile(grid, filePath(d), band, first + d, nFile, clock));
                QFile::remove(grid);
                ListingGrid g;
                ASSERT_TRUE(readPageToGrid(page, g));
                raw[static_cast<size_t>(d)] +=
                    convertPageCells(pageCellsFromGrid(g), band, first + d, nMemory);
            }
            EXPECT_EQ(nMemory, nFile);
            ASSERT_EQ(raw[static_cast<size_t>(d)], fileBytes(filePath(d))) << "day " << d << " as read";
        }
        for (int d = 0; d < days; ++d) {
            AnalyseDayFile(filePath(d), filePath(d + 1), first + d);
            const std::string* next = d + 1 < days ? &raw[static_cast<size_t>(d + 1)] : nullptr;
            const std::string memory =
                analyseInMemory(raw[static_cast<size_t>(d)], next, filePath(d + 1), first + d);
            EXPECT_FALSE(memory.empty());
            EXPECT_EQ(memory, fileBytes(filePath(d))) << "day " << d << " analysed";
        }
    }
}

// Tables that the engine does not read back as six text fields at every step go
// the text way; the bytes are those of the file steps all the same.
TEST(AnalysisInMemory, TablesOutsideTheRecordWayGiveTheSameBytes) {
    const double day = date(2000, 4, 15);
    struct Case {
        const char* what;
        std::string raw;
    };
    const Case cases[] = {
        {"one line: the running number reads as a number", lines({"A,2000/04/15 05:00,,X,,000000"})},
        {"a title column of decimals",
         lines({"A,2000/04/15 05:00,,1.5,,000000", "A,2000/04/15 06:00,,2.5,,000001"})},
        {"a detail ending in a lead byte once trimmed",
         lines({"B,2000/04/15 06:00,,Y,,000000", "A,2000/04/15 05:00,,X,d\x81 ,000001"})},
        {"lines of fewer fields", lines({"A,2000/04/15 05:00,,X", "A,2000/04/15 06:00,,Y,,000001"})},
        {"a repeat, a comma in quotes, an end in parentheses",
         lines({"B,2000/04/15 07:00,,\"Z,1\",(9:30),000000", "A,2000/04/15 06:00,,Y,d,000001",
                "A,2000/04/15 06:00,,Y,d2,000002", "A,2000/04/15 05:00,,X,,000003"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = freshDir();
        const QString path = dir + QStringLiteral("0415.csv");
        const QString next = dir + QStringLiteral("0416.csv");
        writeBytes(next, lines({"A,2000/04/16 01:00,,N,,000000"}));
        writeBytes(path, c.raw);
        AnalyseDayFile(path, next, day);
        const std::string want = fileBytes(path);
        EXPECT_EQ(analyseInMemory(c.raw, nullptr, next, day), want);
        EXPECT_EQ(analyseDayText(c.raw, nullptr, next, day), want);
    }
}

// The file's last line is its station's last programme: without an end in
// parentheses it ends at the station's first later programme of the next day's
// file, and only without one at its own start.
TEST(AnalysisInMemory, TheLastLineLooksIntoTheNextDayToo) {
    const double day = date(2000, 4, 15);
    const std::string today = lines({"A,2000/04/15 22:00,,X,,000000", "B,2000/04/15 23:30,,Y,,000001"});
    const std::string nextDay = lines({"B,2000/04/15 23:30,,Y,,000000", "A,2000/04/16 00:30,,Q,,000001",
                                       "B,2000/04/16 01:00,,Z,,000002", "B,2000/04/16 02:00,,W,,000003"});
    const std::string withNext = lines({
        "\"A\",\"2000/04/15 22:00\",\"2000/04/16 00:30\",\"X\",\"\",\"000000\"",
        "\"B\",\"2000/04/15 23:30\",\"2000/04/16 01:00\",\"Y\",\"\",\"000001\"",
    });
    const std::string withoutNext = lines({
        "\"A\",\"2000/04/15 22:00\",\"2000/04/15 22:00\",\"X\",\"\",\"000000\"",
        "\"B\",\"2000/04/15 23:30\",\"2000/04/15 23:30\",\"Y\",\"\",\"000001\"",
    });
    const QString dir = freshDir();
    const QString path = dir + QStringLiteral("0415.csv");
    const QString next = dir + QStringLiteral("0416.csv");

    for (bool nextExists : {true, false}) {
        SCOPED_TRACE(nextExists ? "with the next day's file" : "without it");
        QFile::remove(next);
        if (nextExists) writeBytes(next, nextDay);
        const std::string& want = nextExists ? withNext : withoutNext;
        writeBytes(path, today);
        FillEndTimes(path, next, day);
        EXPECT_EQ(fileBytes(path), want) << "file steps";
        writeBytes(path, today);
        AnalyseDayFile(path, next, day);
        EXPECT_EQ(fileBytes(path), want) << "whole analysis";
        EXPECT_EQ(analyseInMemory(today, nullptr, next, day), want) << "in memory, next day from its file";
        if (nextExists) {
            EXPECT_EQ(analyseInMemory(today, &nextDay, QString(), day), want) << "next day in memory";
        }
    }
}

} // namespace
