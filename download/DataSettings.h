// The listing-data settings dialog's logic without the dialog: the deletion
// span it proposes, the value rules of its boxes, and the deletion of stored
// listing data between two dates.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace datasettings {

// From today − 14 − w (w the weekday number, Sunday 1 ... Saturday 7) to yesterday:
// on a Monday the Saturday 16 days back.
struct DeletionSpan {
    double start = 0; // dates at 00:00
    double end = 0;
};
DeletionSpan proposedDeletionSpan(double now);

// Half-width and full-width blanks removed at both ends.
QString trimBlanks(const QString& text);
// Optional sign and ASCII digits, the whole text, within 32 bits.
std::optional<int> decimalInteger(const QString& text);

// DataPath from the box: trimmed, with a final separator when not empty.
QString dataPathFrom(const QString& boxText);
// What the URL box must show: its text as it is when the trimmed text ends with "/",
// otherwise the trimmed text followed by "/".
QString urlBoxText(const QString& boxText);
int proxyPortFrom(const QString& text); // 0 when not a number
int timeOutFrom(const QString& text);   // trimmed first; 60 when not a number
int weeksFrom(const QString& text);     // 2 when not a number

// AutoDLLDays from the two controls: 0 when off or no weekday is chosen, else the
// weekday number (list position + 1).
int autoDaysFrom(bool checked, int comboIndex);
// The list position that shows days (-1, no selection, for 0 or out of range).
int comboIndexOfDays(int days);
// The masked box's value (the colon not part of it): "hhnn", each half 0 when not a
// number; a time of day when they form one.
std::optional<double> autoTimeFrom(const QString& maskValue);
// "hhnn" of a time of day, as the masked box shows it.
QString maskValueOf(double timeOfDay);

// The listing source. The choice's list position is the stored value: 0 the listing site,
// 1 an XMLTV document; a stored value that is neither shows, and is saved, as the site.
int sourceChoiceOf(int listingSource);
int listingSourceFrom(int choiceIndex);
// The XMLTV location from its box: an http(s) address or a file path, trimmed.
QString xmltvSourceFrom(const QString& boxText);
// Where the file chooser opens: the folder of the file the box names when that folder
// exists (an address or a relative path names none), else the home folder.
QString xmltvChooserFolder(const QString& boxText);
// The area list's position for a stored area, and the area for a position: an area
// outside the table (a damaged value, no selection) is 東京, the default.
int xmltvAreaIndexOf(int storedArea);
int xmltvAreaFrom(int comboIndex);

// What a deletion shows while it runs.
class DeletionView {
public:
    virtual ~DeletionView() = default;
    virtual void showStatus(const QString& text) = 0;
    virtual void showProgress(int percent) = 0;
    // Lets the interface process its events; a cancel may arrive in here.
    virtual void pump() = 0;
    virtual bool cancelled() const = 0;
    virtual void finished() = 0; // the completion sound
};

// Deletes the day file and the nine page files of every selected area and every day
// from span.start to span.end under dataPath. Missing files and files that cannot be
// deleted are passed over. Ends with "削除が終了しました.", progress 0 and finished(),
// also after a cancel and when the span is empty. Returns the number of files deleted.
int deleteListingData(const QString& dataPath, const std::array<bool, 48>& selectedAreas,
                      const DeletionSpan& span, DeletionView& view);

} // namespace datasettings
