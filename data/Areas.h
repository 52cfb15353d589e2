// The vocabulary every part of the program uses to find listing data: the 47
// areas, the nine time bands, the search-field and grid-column captions, and
// the naming rules for area folders, day files, page files and page addresses.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace areas {

constexpr int kAreaCount = 47;
constexpr int kBandCount = 9;
constexpr int kSearchFieldCount = 2;
constexpr int kGridColumnCount = 6;
constexpr int kDefaultArea = 12; // 東京

// Index checks; every lookup below throws std::out_of_range for an index outside its table,
// so that a corrupt setting can never turn into a path without its area folder.
inline bool isValidArea(int index) {
    return index >= 0 && index < kAreaCount;
}
inline bool isValidBand(int index) {
    return index >= 0 && index < kBandCount;
}

// Area table.
QString areaCode(int index);              // "tokyo": the folder name and address component
std::string areaNameSjis(int index);      // 東京 as Shift-JIS
QString areaName(int index);              // 東京
QStringList areaNames();                  // the 47 names in index order: a list position is the area index
int areaIndexOfCode(const QString& code); // -1 when no area has that code

// Time bands.
std::string bandTextSjis(int index); // "01" ... "23"
QString bandText(int index);
int bandHour(int index); // the band's numeric value, 1 ... 23
// The late-night threshold hour of the conversion: band 2 read as a number, 7 when it is not one.
int lateNightThresholdHour();
// Band lookup: the index of the band in which the date-time falls (00:00-03:59 give 0).
int bandIndexOf(double dateTime);
int bandIndexOfHour(int hour);
int bandIndexOfText(const QString& text); // -1 when it is not one of the nine texts

// Captions. Search fields: 0 番組名 (title), 1 出演者・内容 (title or detail).
std::string searchFieldCaptionSjis(int index);
QString searchFieldCaption(int index);
// Grid columns: 開始時間, テレビ局, 番組名, 状態, 内容・出演者, 終了時間.
std::string gridColumnCaptionSjis(int index);
QString gridColumnCaption(int index);

// Path rules. dataPath ends with a separator (the settings keep it so); the names are
// joined by plain concatenation with "/" as the separator. day is a date-time whose date
// is the listing day; only its month and day enter the names.
QString areaFolder(const QString& dataPath, int area);          // DataPath + code + "/"
QString dayFile(const QString& dataPath, int area, double day); // area folder + mmdd + ".csv"
QString pageFolder(const QString& dataPath, int area);          // area folder + "table/"
QString pageFile(const QString& dataPath, int area, double day,
                 int band); // page folder + mmdd + band + "tb.htm"
// The listing site's address of a page: url (ending with "/") + code + "/table/" + mmdd + band + "tb.htm".
QString pageAddress(const QString& url, int area, double day, int band);
// The name part shared by page files and addresses: mmdd + band + "tb.htm".
QString pageFileName(double day, int band);

} // namespace areas
