// Pages of the demo listing site read and converted give back the programmes
// the site put in: stations, real dates across midnight, titles with their
// markers, details, and end times, each programme once.
#include "data/DayFile.h"
#include "download/ListingConvert.h"
#include "download/TableReader.h"
#include "tests/download/FileRoute.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/qNString.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "tests/support/Dates.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSite.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>

namespace {

QString markers(const QStringList& images) {
    // An image name that is not listed here makes at() throw, so a new marker on the demo site
    // fails the test instead of being passed over.
    static const std::map<QString, QString> words = {
        {QStringLiteral("moji"), QStringLiteral("[文字]")},  {QStringLiteral("shu"), QStringLiteral("[終]")},
        {QStringLiteral("sai"), QStringLiteral("[再]")},     {QStringLiteral("shin"), QStringLiteral("[新]")},
        {QStringLiteral("shuwa"), QStringLiteral("[手話]")}, {QStringLiteral("w"), QStringLiteral("[天気]")},
        {QStringLiteral("n"), QStringLiteral("[ニュース]")},
    };
    QString out;
    for (const QString& i : images)
        out += words.at(i);
    return out;
}

// What a day file keeps of a page text: normalised, without double quotes, trimmed.
std::string stored(const QString& text) {
    // Quotes go before the trim, so blanks that stood just inside them are trimmed as well.
    std::string s = ToUniCase(qStringToSjis(text));
    std::erase(s, '"');
    return TCsvFile::CsvTrim(s);
}

struct Line {
    std::string station, start, end, title, detail;
};

// Reads the file through the engine settings of the sort step. A record with the wrong number of
// fields is reported and left out, which keeps the field indexes below in range.
std::vector<Line> readDay(const QString& path) {
    TCsvFile csv;
    dayFile::setUpEngine(csv, dayFile::Reader::Sort);
    csv.LoadFromFile(path);
    std::vector<Line> out;
    using namespace dayFile;
    for (int r = 0; r < csv.RecordCount(); ++r) {
        const auto& f = csv.GetRecord(r);
        EXPECT_EQ(f.size(), size_t{kColumnCount});
        if (f.size() == kColumnCount)
            out.push_back({f[Station], f[StartTime], f[EndTime], f[Title], f[Detail]});
    }
    return out;
}

// A failed ASSERT returns from this helper alone; the calling test goes on with its failure
// recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a caller comparing two files has to check that
// one of them is not empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The reading pass of one day, in memory, as the download run makes it.
void buildDay(const DemoSite& site, const QString& dataPath, int area, double day, FakeClock& clock) {
    QDir().mkpath(areas::pageFolder(dataPath, area));
    const QString dayPath = areas::dayFile(dataPath, area, day);
    writeFile(dayPath, {});
    // One running number for all bands of the day: each conversion continues where the one before
    // it stopped.
    int n = 0;
    for (int band = 0; band < areas::kBandCount; ++band) {
        const QString page = areas::pageFile(dataPath, area, day, band);
        writeFile(page, site.page(area, day, band));
        ListingGrid grid;
        ASSERT_TRUE(readPageToGrid(page, grid));
        // Lines are appended, which is why the day file is emptied before the loop; building a day
        // twice therefore does not double it.
        ASSERT_TRUE(ConvertGridToDayFile(grid, dayPath, band, day, n, clock));
    }
    // Guards against pages that convert without error but yield no programmes.
    ASSERT_GT(n, 0);
}

class RoundTrip : public testing::TestWithParam<int> {};

TEST_P(RoundTrip, DayFileHoldsTheSitesProgrammes) {
    const int area = GetParam();
    const DemoSite site(7);
    const QString data = freshDir();
    FakeClock clock(date(2000, 4, 15) + 0.5, 1.0);
    const double day = date(2000, 4, 15);
    buildDay(site, data, area, day, clock);
    // The next day must exist before the analysis, which looks there for the end of a station's
    // last programme. Its own file stays as converted.
    buildDay(site, data, area, day + 1, clock);
    const QString dayPath = areas::dayFile(data, area, day);
    AnalyseDayFile(dayPath, areas::dayFile(data, area, day + 1), day);

    const QList<DemoStation> stations = site.stations(area);
    std::map<std::pair<std::string, std::string>, const DemoProgramme*> expected; // (station, start)
    // The map points into these vectors, so they are filled completely first and must not change
    // while expected is in use.
    std::vector<std::vector<DemoProgramme>> pages;
    for (int band = 0; band < areas::kBandCount; ++band)
        pages.push_back(site.pageProgrammes(area, day, band));
    // emplace keeps the first entry of a key, so a programme found on the pages of two bands is
    // expected once. Gaps are left out because they give no line in the day file.
    for (const auto& page : pages)
        for (const DemoProgramme& p : page)
            if (!p.gap)
                expected.emplace(
                    std::make_pair(qStringToSjis(stations[p.station].name), dt::formatYmdHn(p.start)), &p);

    // A station's programme ends where its next one starts; before a closedown that is
    // the start after the gap, since the gap itself is not a programme.
    std::map<std::pair<std::string, std::string>, std::string> expectedEnd;
    // The map is ordered by station and then by start text, so the following entry is the
    // station's next programme if the station is the same. With starts at 1:00 and 2:00 the first
    // one ends at 2:00; the station's last one keeps the site's own end.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const auto next = std::next(it);
        const bool sameStation = next != expected.end() && next->first.first == it->first.first;
        expectedEnd[it->first] = sameStation ? next->first.second : dt::formatYmdHn(it->second->end);
    }

    const std::vector<Line> lines = readDay(dayPath);
    // A surplus here means a repeat survived the analysis, a shortfall that a programme was lost.
    EXPECT_EQ(lines.size(), expected.size());
    bool crossesMidnight = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const auto it = expected.find({l.station, l.start});
        // Fatal, because the iterator is dereferenced right below.
        ASSERT_NE(it, expected.end()) << sjisToQString(l.station).toStdString() << " " << l.start;
        const DemoProgramme& p = *it->second;
        EXPECT_EQ(l.end, expectedEnd[it->first]) << l.start << " " << sjisToQString(l.title).toStdString();
        const std::string title =
            stored(p.title + markers(p.imagesBeforeTitle) + markers(p.imagesBeforeDetail));
        // When a programme has no detail, the markers meant to follow it may end up in the title,
        // so that longer title is accepted too, but in that case alone.
        const std::string titleAll = stored(p.title + markers(p.imagesBeforeTitle) +
                                            markers(p.imagesBeforeDetail) + markers(p.imagesAfterDetail));
        EXPECT_TRUE(l.title == title || (p.detail.isEmpty() && l.title == titleAll))
            << sjisToQString(l.title).toStdString();
        // Just the beginning is compared, since markers can follow the detail text.
        EXPECT_TRUE(l.detail.starts_with(stored(p.detail))) << sjisToQString(l.detail).toStdString();
        if (i > 0) {
            // The final sort goes by start first. Equal starts are allowed, as different stations
            // often begin together.
            EXPECT_LE(lines[i - 1].start, l.start);
        }
        // Records that the site's data really held a programme starting on the following date;
        // otherwise the midnight case would pass without being tried.
        crossesMidnight |= p.start >= day + 1;
    }
    EXPECT_TRUE(crossesMidnight);
}

// The values are area numbers; the whole test runs once for each.
INSTANTIATE_TEST_SUITE_P(ListingConvert, RoundTrip, testing::Values(12, 0, 27));

// The file route (temporary converted page, grid file, CSV engine) writes the same day file.
TEST(ListingConvertRoundTrip, FileRouteWritesTheSameDayFile) {
    const DemoSite site(3);
    const QString data = freshDir();
    FakeClock clock(date(2000, 4, 15) + 0.5, 1.0);
    const double day = date(2000, 4, 15);
    const int area = 12;
    // Writes the page files that the loop below reads again, along with the in-memory result.
    // Neither day file is analysed, so the raw converted lines are compared.
    buildDay(site, data, area, day, clock);
    const QString viaFiles = data + QStringLiteral("files.csv");
    // ConvertGridFile refuses a day file that does not exist, so an empty one is made first.
    writeFile(viaFiles, {});
    // Starts at 0 as in buildDay; another start would change the numbers in the lines and break
    // the byte comparison.
    int n = 0;
    for (int band = 0; band < areas::kBandCount; ++band) {
        const QString grid = data + QStringLiteral("grid.tmp");
        ASSERT_TRUE(ReadTableFile(areas::pageFile(data, area, day, band), grid, clock));
        ASSERT_TRUE(ConvertGridFile(grid, viaFiles, band, day, n, clock));
        QFile::remove(grid);
    }
    const QByteArray memory = readFile(areas::dayFile(data, area, day));
    // Without this check two missing or empty files would count as equal.
    EXPECT_FALSE(memory.isEmpty());
    EXPECT_EQ(readFile(viaFiles), memory);
}

} // namespace
