/*
 * Turns area, band and caption indexes into texts, and joins those texts into the names of
 * folders, files and page addresses. The UTF-8 tables are the source; their QString and Shift-JIS
 * forms are converted together in one shared object on first use. Lookups by index pass a range
 * check that throws before a table is touched, while lookups by text answer -1 for an unknown
 * text. The path builders stack on each other, from area folder to page folder to page file, so an
 * invalid area stops each of them.
 */
#include "data/Areas.h"

#include "platform/DateTime.h"
#include "platform/SjisText.h"

#include <array>
#include <stdexcept>

namespace areas {
namespace {

// A row's position is the area index, so moving a row changes the meaning of every index held
// elsewhere; Tokyo must stay at 12 to match kDefaultArea.
struct AreaRow {
    const char* code;
    const char* name;
};

// The codes must match the listing site's addresses, irregular spellings included.
constexpr std::array<AreaRow, kAreaCount> kAreas{{
    {"hokk", "北海道"},   {"aomori", "青森"},    {"iwate", "岩手"},      {"miya", "宮城"},
    {"fuku", "福島"},     {"akita", "秋田"},     {"yamagata", "山形"},   {"tochigi", "栃木"},
    {"gunma", "群馬"},    {"ibaraki", "茨城"},   {"chiba", "千葉"},      {"saitama", "埼玉"},
    {"tokyo", "東京"},    {"yamanashi", "山梨"}, {"kanagawa", "神奈川"}, {"niigata", "新潟"},
    {"toyama", "富山"},   {"ishikawa", "石川"},  {"nagano", "長野"},     {"sizu", "静岡"},
    {"aichi", "愛知"},    {"gifu", "岐阜"},      {"mie", "三重"},        {"fukui", "福井"},
    {"kyoto", "京都"},    {"siga", "滋賀"},      {"wakayama", "和歌山"}, {"osaka", "大阪"},
    {"nara", "奈良"},     {"okayama", "岡山"},   {"hyougo", "兵庫"},     {"tottori", "鳥取"},
    {"hirosima", "広島"}, {"shimane", "島根"},   {"yamaguchi", "山口"},  {"kagawa", "香川"},
    {"tokusima", "徳島"}, {"ehime", "愛媛"},     {"kouchi", "高知"},     {"fukuoka", "福岡"},
    {"saga", "佐賀"},     {"nagasaki", "長崎"},  {"kumamoto", "熊本"},   {"kagosima", "鹿児島"},
    {"oita", "大分"},     {"miyazaki", "宮崎"},  {"nawa", "沖縄"},
}};

// These are the starting hours of the bands. They must stay in ascending order for
// bandIndexOfHour, and they keep two digits because bandText puts them straight into page names.
constexpr std::array<const char*, kBandCount> kBands{"01", "04", "07", "10", "13", "16", "19", "21", "23"};
constexpr std::array<const char*, kSearchFieldCount> kSearchFields{"番組名", "出演者・内容"};
constexpr std::array<const char*, kGridColumnCount> kGridColumns{"開始時間", "テレビ局",     "番組名",
                                                                 "状態",     "内容・出演者", "終了時間"};

// The Shift-JIS and QString forms, converted once on first use and never changed after.
struct Texts {
    std::array<std::string, kAreaCount> areaSjis;
    std::array<QString, kAreaCount> areaNames;
    std::array<std::string, kSearchFieldCount> searchSjis;
    std::array<QString, kSearchFieldCount> search;
    std::array<std::string, kGridColumnCount> gridSjis;
    std::array<QString, kGridColumnCount> grid;
    // Filled in the same loop as areaNames, so a list position equals the area index.
    QStringList areaList;

    Texts() {
        for (int i = 0; i < kAreaCount; ++i) {
            areaNames[i] = QString::fromUtf8(kAreas[i].name);
            areaSjis[i] = qStringToSjis(areaNames[i]);
            areaList << areaNames[i];
        }
        for (int i = 0; i < kSearchFieldCount; ++i) {
            search[i] = QString::fromUtf8(kSearchFields[i]);
            searchSjis[i] = qStringToSjis(search[i]);
        }
        for (int i = 0; i < kGridColumnCount; ++i) {
            grid[i] = QString::fromUtf8(kGridColumns[i]);
            gridSjis[i] = qStringToSjis(grid[i]);
        }
    }
};

// The local static is built on the first call, which C++ makes thread-safe, and so does not depend
// on the order in which globals are initialised.
const Texts& texts() {
    static const Texts t;
    return t;
}

void check(bool ok, const char* what) {
    if (!ok) throw std::out_of_range(what);
}

int checkedArea(int index) {
    check(isValidArea(index), "area index out of range");
    return index;
}

int checkedBand(int index) {
    check(isValidBand(index), "time band index out of range");
    return index;
}

// "Read as a decimal integer": optional sign and ASCII digits, the whole text.
bool readInt(const char* s, int& out) {
    int i = 0, sign = 1, value = 0;
    if (s[i] == '+' || s[i] == '-') sign = s[i++] == '-' ? -1 : 1;
    // Empty text or a sign alone is refused. On each failure out keeps its earlier value, which
    // lets callers preset a default.
    if (s[i] == '\0') return false;
    for (; s[i] != '\0'; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    out = sign * value;
    return true;
}

} // namespace

QString areaCode(int index) {
    return QLatin1String(kAreas[checkedArea(index)].code);
}
std::string areaNameSjis(int index) {
    return texts().areaSjis[checkedArea(index)];
}
QString areaName(int index) {
    return texts().areaNames[checkedArea(index)];
}
QStringList areaNames() {
    return texts().areaList;
}

// The comparison is exact and case-sensitive: "siga" is found, "Siga" gives -1.
int areaIndexOfCode(const QString& code) {
    for (int i = 0; i < kAreaCount; ++i)
        if (code == QLatin1String(kAreas[i].code)) return i;
    return -1;
}

// ASCII digits have the same bytes in Shift-JIS, so no conversion is needed.
std::string bandTextSjis(int index) {
    return kBands[checkedBand(index)];
}
QString bandText(int index) {
    return QLatin1String(kBands[checkedBand(index)]);
}

int bandHour(int index) {
    int h = 0;
    readInt(kBands[checkedBand(index)], h);
    return h;
}

int lateNightThresholdHour() {
    int h = 0;
    return readInt(kBands[2], h) ? h : 7;
}

// Finds the first band that starts after the hour and steps back one. For hour 12 that is band 4
// ("13"), so the answer is 3 ("10"). Hour 0 lies before the first band and still gives 0; from 23
// on no band starts later, and the last one is returned.
int bandIndexOfHour(int hour) {
    for (int i = 0; i < kBandCount; ++i)
        if (bandHour(i) > hour) return i == 0 ? 0 : i - 1;
    return kBandCount - 1;
}

int bandIndexOf(double dateTime) {
    return bandIndexOfHour(dt::hourOf(dateTime));
}

int bandIndexOfText(const QString& text) {
    for (int i = 0; i < kBandCount; ++i)
        if (text == QLatin1String(kBands[i])) return i;
    return -1;
}

std::string searchFieldCaptionSjis(int index) {
    // std::array's index operator makes no range check of its own, so this test must come before
    // the access.
    check(index >= 0 && index < kSearchFieldCount, "search field index out of range");
    return texts().searchSjis[index];
}

QString searchFieldCaption(int index) {
    check(index >= 0 && index < kSearchFieldCount, "search field index out of range");
    return texts().search[index];
}

std::string gridColumnCaptionSjis(int index) {
    check(index >= 0 && index < kGridColumnCount, "grid column index out of range");
    return texts().gridSjis[index];
}

QString gridColumnCaption(int index) {
    check(index >= 0 && index < kGridColumnCount, "grid column index out of range");
    return texts().grid[index];
}

QString areaFolder(const QString& dataPath, int area) {
    return dataPath + areaCode(area) + QLatin1Char('/');
}

// With the data path "/d/", area 12 and 3 May this gives "/d/tokyo/0503.csv".
QString dayFile(const QString& dataPath, int area, double day) {
    return areaFolder(dataPath, area) + QString::fromStdString(dt::formatMmdd(day)) + QLatin1String(".csv");
}

QString pageFolder(const QString& dataPath, int area) {
    return areaFolder(dataPath, area) + QLatin1String("table/");
}

// For 3 May and band 2 the name is "050307tb.htm". The year is not part of it, so the same date in
// another year names the same file.
QString pageFileName(double day, int band) {
    return QString::fromStdString(dt::formatMmdd(day)) + bandText(band) + QLatin1String("tb.htm");
}

QString pageFile(const QString& dataPath, int area, double day, int band) {
    return pageFolder(dataPath, area) + pageFileName(day, band);
}

QString pageAddress(const QString& url, int area, double day, int band) {
    return url + areaCode(area) + QLatin1String("/table/") + pageFileName(day, band);
}

} // namespace areas
