// The listing-data settings: the proposed deletion span, the value rules of
// the boxes, the deletion of stored data (on a folder written by "plumora /D"
// too), and the dialog: what it shows, the live copy of the weekly download,
// saving, cancelling, placement, and closing in the middle of a deletion.
#include "download/DataSettings.h"
#include "download/DownloadSpan.h"
#include "download/frmGData.h"
#include "platform/Tones.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSite.h"
#include "tests/view/MainTestHelpers.h"
#include "ui/MainLink.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace datasettings;

// The part of the main window the dialog reaches: its flags and live settings.
class FakeMain final : public MainLink {
public:
    // The settings are read once, here. The fixture builds this object before a test body runs, so
    // a later change to the stored profile does not by itself show up in live.
    explicit FakeMain(const AppContext& ctx) : live(ctx) { live.LoadSettings(); }
    bool openFlag(OpenFlag f) const override { return flags.count(f) > 0; }
    // Setting a flag to the state it already has does no harm: the set ignores a second insert and
    // an erase of something absent.
    void setOpenFlag(OpenFlag f, bool open) override {
        if (open)
            flags.insert(f);
        else
            flags.erase(f);
    }
    // Hands out the member itself, not a copy, so whatever the dialog writes through this
    // reference can be read by a test as main->live.
    TTVGuide& liveSettings() override { return live; }
    void ApplySettings() override { ++applied; }
    QWidget* widget() override { return nullptr; }
    // Holds the flags that are open; a flag missing from the set counts as closed.
    std::set<OpenFlag> flags;
    TTVGuide live;
    int applied = 0;
};

// Cuts the formatted time to its first ten characters, the length of "2026/03/28", so that the
// time of day plays no part in the comparisons.
QString ymd(double t) {
    return QString::fromStdString(dt::formatYmdHn(t).substr(0, 10));
}

} // namespace

// In all four cases the start lies 14 days plus the weekday number back, with Sunday as 1 and
// Saturday as 7. Monday 13 April gives 14 + 2 = 16 days, so 28 March; Saturday 18 April gives 14 +
// 7 = 21 days, the same 28 March. The end is the day before now, whatever the hour.
TEST(DataSettingsSpan, FromTheSaturdayBeforeLastWeekToYesterday) {
    struct Case {
        double now;
        const char* start;
        const char* end;
    } cases[] = {
        {at(2026, 4, 13, 9, 30), "2026/03/28", "2026/04/12"},  // Monday: 16 days back, a Saturday
        {at(2026, 4, 12, 23, 59), "2026/03/28", "2026/04/11"}, // Sunday: 15 days back
        {at(2026, 4, 18, 0, 0), "2026/03/28", "2026/04/17"},   // Saturday: 21 days back
        {at(2026, 3, 2), "2026/02/14", "2026/03/01"},          // across the end of February
    };
    for (const Case& c : cases) {
        const DeletionSpan s = proposedDeletionSpan(c.now);
        EXPECT_EQ(ymd(s.start), QString::fromLatin1(c.start)) << dt::formatYmdHn(c.now);
        EXPECT_EQ(ymd(s.end), QString::fromLatin1(c.end));
        // dayOfWeek numbers Saturday as 7.
        EXPECT_EQ(dt::dayOfWeek(s.start), 7) << "always a Saturday";
    }
}

// Checks the functions behind the boxes directly, without a dialog. The dialog tests further down
// then need to show just that each box is wired to its function.
TEST(DataSettingsRules, BoxesGiveTheirValues) {
    EXPECT_EQ(dataPathFrom(QStringLiteral("/srv/tv")), QStringLiteral("/srv/tv/"));
    EXPECT_EQ(dataPathFrom(QStringLiteral("　/srv/tv/ ")), QStringLiteral("/srv/tv/"));
    // A path of nothing but blanks stays empty. Adding the slash here would turn it into "/", the
    // root folder. The URL box differs: its empty text does become "/".
    EXPECT_EQ(dataPathFrom(QStringLiteral("  ")), QString());
    EXPECT_EQ(urlBoxText(QStringLiteral("http://a.example/x")), QStringLiteral("http://a.example/x/"));
    EXPECT_EQ(urlBoxText(QStringLiteral(" http://a.example/ ")), QStringLiteral(" http://a.example/ "))
        << "a box that ends with / after trimming keeps its text";
    EXPECT_EQ(urlBoxText(QString()), QStringLiteral("/"));
    EXPECT_EQ(trimBlanks(QStringLiteral("　 x y　")), QStringLiteral("x y"));

    // One text goes through all three functions, and the different fallbacks 0, 60 and 2 show
    // which one answered. The rows set the rules: leading blanks and a sign are accepted, negative
    // numbers pass unchanged, and a decimal, a full-width digit or a number too large for an int
    // counts as no number at all.
    struct Number {
        const char* text;
        int port, timeOut, weeks;
    } numbers[] = {
        {"8080", 8080, 8080, 8080}, {"", 0, 60, 2},  {"abc", 0, 60, 2}, {" 30", 0, 30, 2},
        {"-1", -1, -1, -1},         {"+3", 3, 3, 3}, {"1.5", 0, 60, 2}, {"99999999999", 0, 60, 2},
        {"３", 0, 60, 2},
    };
    for (const Number& n : numbers) {
        // The table holds a full-width digit, so the text has to be decoded as UTF-8; Latin-1
        // would split it into several characters.
        const QString t = QString::fromUtf8(n.text);
        EXPECT_EQ(proxyPortFrom(t), n.port) << n.text;
        EXPECT_EQ(timeOutFrom(t), n.timeOut) << n.text;
        EXPECT_EQ(weeksFrom(t), n.weeks) << n.text;
    }

    // The value is two characters of hours followed by two of minutes. A part that is blank,
    // missing or not a number counts as 0, so "ab15" is 0:15 and "07" is 7:00. A part that is a
    // number but out of range, as in "2400" or "1260", makes the whole value invalid.
    struct Time {
        const char* value;
        bool valid;
        int hour, minute;
    } times[] = {
        {"2300", true, 23, 0}, {"0000", true, 0, 0},  {" 930", true, 9, 30}, {"2400", false, 0, 0},
        {"1260", false, 0, 0}, {"ab15", true, 0, 15}, {"07", true, 7, 0},    {"", true, 0, 0},
    };
    for (const Time& t : times) {
        const auto v = autoTimeFrom(QString::fromLatin1(t.value));
        ASSERT_EQ(v.has_value(), t.valid) << t.value;
        if (v) {
            EXPECT_EQ(dt::hourOf(*v), t.hour) << t.value;
            EXPECT_EQ(dt::minuteOf(*v), t.minute) << t.value;
        }
    }
    // The way back pads both parts to two digits. Without the padding 7:05 would come out as "75"
    // and be read as another time.
    EXPECT_EQ(maskValueOf(dt::encodeTime(23, 0)), QStringLiteral("2300"));
    EXPECT_EQ(maskValueOf(dt::encodeTime(7, 5)), QStringLiteral("0705"));
    // The stored day is the combo position plus one, because 0 means that the weekly download is
    // off. Position 3 is stored as 4 and 7 is shown at position 6. A ticked box without a
    // selection (-1) gives 0 as well, and a stored value outside 1 to 7 selects nothing.
    EXPECT_EQ(autoDaysFrom(true, 3), 4);
    EXPECT_EQ(autoDaysFrom(false, 3), 0);
    EXPECT_EQ(autoDaysFrom(true, -1), 0);
    EXPECT_EQ(comboIndexOfDays(0), -1);
    EXPECT_EQ(comboIndexOfDays(7), 6);
    EXPECT_EQ(comboIndexOfDays(8), -1);
}

namespace {

// Records what a deletion shows; can cancel after a number of pumps.
class RecordingView final : public DeletionView {
public:
    void showStatus(const QString& t) override { statuses << t; }
    void showProgress(int p) override { progress.push_back(p); }
    // Cancelling is tied to an exact pump number, which makes the moment repeatable. The count
    // starts at 1, so the default cancelAfter of -1 is not reached. Once set, cancel stays set.
    void pump() override {
        if (++pumps == cancelAfter) cancel = true;
    }
    bool cancelled() const override { return cancel; }
    void finished() override { ++done; }
    QStringList statuses;
    std::vector<int> progress;
    int pumps = 0;
    int cancelAfter = -1;
    bool cancel = false;
    int done = 0;
};

// Opening a QFile for writing does not create missing folders, hence the mkpath before it.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// Returns paths relative to root by cutting off as many characters as root has. The root passed in
// ends with a slash, so root + entry gives the full path again, which the deletion tests use to
// compare with dayFile and pageFile.
QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size());
    // QDirIterator promises no order, and the lists are compared element by element.
    out.sort();
    return out;
}

// Day files and page files of three areas for 1 to 12 April, and two files that are neither.
QString fillDataFolder() {
    // Writes 3 areas x 12 days x 10 files (one day file and nine page files), 360 in all, plus the
    // two strangers. Area 13 is there so that a deletion of 12 and 27 can be seen to spare an area
    // between them.
    const QString data = freshDir(QStringLiteral("data"));
    for (int area : {12, 13, 27})
        for (int d = 1; d <= 12; ++d) {
            touch(areas::dayFile(data, area, at(2026, 4, d)));
            for (int b = 0; b < areas::kBandCount; ++b)
                touch(areas::pageFile(data, area, at(2026, 4, d), b));
        }
    touch(data + QStringLiteral("tokyo/notes.txt"));
    touch(data + QStringLiteral("plumora.ini"));
    return data;
}

} // namespace

// Works out what should remain from the path functions and the list taken beforehand, then
// compares the whole folder. A file deleted too many or too few both show up, including the two
// files that are no listing data.
TEST(DataSettingsDeletion, RemovesTheSelectedAreasAndDaysOnly) {
    const QString data = fillDataFolder();
    const QStringList before = filesUnder(data);
    // Indexed by area number; a slot left false means that the area is not to be touched.
    std::array<bool, 48> selected{};
    selected[12] = selected[27] = true;
    RecordingView view;
    const int deleted = deleteListingData(data, selected, {at(2026, 4, 3), at(2026, 4, 5)}, view);
    // Two areas x three days x ten files gives 60. Both ends of the span are included.
    EXPECT_EQ(deleted, 2 * 3 * 10);
    QStringList expected;
    // Going through the sorted list in order keeps expected sorted too, so it can be compared with
    // filesUnder directly.
    for (const QString& f : before) {
        bool gone = false;
        for (int area : {12, 27})
            for (int d = 3; d <= 5; ++d) {
                gone |= data + f == areas::dayFile(data, area, at(2026, 4, d));
                for (int b = 0; b < areas::kBandCount; ++b)
                    gone |= data + f == areas::pageFile(data, area, at(2026, 4, d), b);
            }
        if (!gone) expected << f;
    }
    EXPECT_EQ(filesUnder(data), expected);
    // One message for each selected area, in the order of the area numbers, then the closing one.
    // Area 13 is not announced. The parentheses around the list keep the macro from splitting it
    // at the commas inside the braces.
    EXPECT_EQ(view.statuses,
              (QStringList{QStringLiteral("東京を削除中..."), QStringLiteral("大阪を削除中..."),
                           QStringLiteral("削除が終了しました.")}));
    // Three days over e − s + 2 = 4 parts: day k starts at (k + 1) / 4, its bands climb to the next.
    ASSERT_GE(view.progress.size(), 11u);
    // Each day reports ten times: once at its start and once for each of the nine bands. Index 0
    // is therefore the start of the first day, 1 to 9 are its bands and 10 is the start of the
    // second day. The first day starts at (0 + 1) / 4 = 25 percent.
    EXPECT_EQ(view.progress[0], 25);
    EXPECT_EQ(view.progress[1], 25);  // band 0
    // The exact value is 37.5; the fraction is dropped.
    EXPECT_EQ(view.progress[5], 37);  // band 4: (1 + 4/8) / 4
    EXPECT_EQ(view.progress[9], 50);  // band 8 of the first day: (1 + 8/8) / 4
    EXPECT_EQ(view.progress[10], 50); // the second day
    // Thirty reports are three days of ten, that is the first area. The order is checked no
    // further because the bar is required to climb within one area, not across the change to the
    // next.
    EXPECT_TRUE(std::is_sorted(view.progress.begin(), view.progress.begin() + 30)) << "within an area";
    // The last report puts the bar back to empty, after a completed deletion as well as after an
    // empty one.
    EXPECT_EQ(view.progress.back(), 0);
    EXPECT_EQ(view.done, 1);
}

// However a deletion ends, the view gets the same closing: the final message, the bar at 0 and one
// call of finished. The dialog relies on this to return to its resting state, so an early return
// must not skip it.
TEST(DataSettingsDeletion, CancelStopsAndAnEmptySpanStillFinishes) {
    const QString data = fillDataFolder();
    std::array<bool, 48> all{};
    all[12] = all[13] = all[27] = true;
    RecordingView view;
    view.cancelAfter = 3; // inside the first day of Tokyo
    // Three pumps go with three deleted files, so the view gets its chance to cancel after each
    // file and not just after each day or area.
    const int deleted = deleteListingData(data, all, {at(2026, 4, 1), at(2026, 4, 12)}, view);
    EXPECT_EQ(deleted, 3) << "the day file and two pages, then the cancel is seen";
    EXPECT_EQ(view.statuses.back(), QStringLiteral("削除が終了しました."));
    EXPECT_EQ(view.done, 1);

    // The end lies one day before the start. The number of parts, e − s + 2, is then 8 − 9 + 2 =
    // 1, still above zero, and no day is visited.
    RecordingView reversed;
    EXPECT_EQ(deleteListingData(data, all, {at(2026, 4, 9), at(2026, 4, 8)}, reversed), 0);
    EXPECT_EQ(reversed.statuses.back(), QStringLiteral("削除が終了しました."));
    EXPECT_EQ(reversed.progress.back(), 0);
    EXPECT_EQ(reversed.done, 1);
}

// These functions stand between the stored numbers and the controls, where a damaged value must
// not become an invalid position.
TEST(DataSettingsRules, ListingSourceValues) {
    // The choice's position is the stored value; anything else is the site.
    struct Source {
        int stored, choice;
    } sources[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}};
    for (const Source& c : sources)
        EXPECT_EQ(sourceChoiceOf(c.stored), c.choice) << c.stored;
    EXPECT_EQ(listingSourceFrom(0), 0);
    EXPECT_EQ(listingSourceFrom(1), 1);
    EXPECT_EQ(listingSourceFrom(-1), 0) << "no selection";

    // Valid areas run from 0 to 46. The rows 46 and 47 sit on either side of that limit, and
    // anything outside falls back to 12, Tokyo. Reading the stored value and taking over the box's
    // position follow the same rule.
    struct Area {
        int value, index;
    } areaCases[] = {{0, 0}, {27, 27}, {46, 46}, {47, 12}, {-1, 12}, {1000, 12}};
    for (const Area& a : areaCases) {
        EXPECT_EQ(xmltvAreaIndexOf(a.value), a.index) << a.value;
        EXPECT_EQ(xmltvAreaFrom(a.value), a.index) << a.value;
    }

    // Both kinds of blank are trimmed from the ends, but no slash is added as the site's URL box
    // does: the text names a document or file, not a folder.
    EXPECT_EQ(xmltvSourceFrom(QStringLiteral("　http://192.168.1.5:40772/api/iptv/xmltv ")),
              QStringLiteral("http://192.168.1.5:40772/api/iptv/xmltv"));
    EXPECT_EQ(xmltvSourceFrom(QStringLiteral(" /srv/epg/guide.xml")), QStringLiteral("/srv/epg/guide.xml"));

    // The chooser starts in the folder of the entered file if that folder exists, even when the
    // file itself does not. A missing folder, a web address, a bare file name or an empty text
    // leads to the home folder.
    const QString dir = freshDir(QStringLiteral("epg"));
    const QString file = dir + QStringLiteral("guide.xml");
    touch(file);
    // absolutePath returns the folder without a slash at its end, which is the form the function
    // is expected to give back.
    const QString folder = QFileInfo(file).absolutePath();
    EXPECT_EQ(xmltvChooserFolder(file), folder) << "the folder of the file";
    EXPECT_EQ(xmltvChooserFolder(dir + QStringLiteral("not-yet.xml")), folder) << "a file still to come";
    EXPECT_EQ(xmltvChooserFolder(QStringLiteral(" ") + folder), folder);
    EXPECT_EQ(xmltvChooserFolder(folder + QStringLiteral("/gone/guide.xml")), QDir::homePath());
    EXPECT_EQ(xmltvChooserFolder(QStringLiteral("http://127.0.0.1:8642/xmltv/tokyo.xml")), QDir::homePath());
    EXPECT_EQ(xmltvChooserFolder(QStringLiteral("guide.xml")), QDir::homePath());
    EXPECT_EQ(xmltvChooserFolder(QString()), QDir::homePath());
}

namespace {

// Sibling controls of the dialog and of each of its groups may not overlap, must lie
// inside their parent, and labels must have room for their whole text.
void expectLaidOutCleanly(QWidget& dialog) {
    // Each parent is checked on its own, because a widget's geometry is given in the coordinates
    // of its direct parent. Rectangles from different groups could not be compared.
    QList<QWidget*> parents{&dialog};
    for (QGroupBox* g : dialog.findChildren<QGroupBox*>())
        parents << g;
    for (QWidget* parent : parents) {
        QList<QWidget*> kids;
        // Hidden controls take up no room on screen, and windows of their own are not placed
        // inside the parent, so both are left out.
        for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && !w->isWindow()) kids << w;
        for (qsizetype i = 0; i < kids.size(); ++i) {
            EXPECT_TRUE(parent->rect().contains(kids[i]->geometry()))
                << kids[i]->objectName().toStdString() << " sticks out of "
                << parent->objectName().toStdString();
            // An invalid size hint means that the widget states no minimum, so there is nothing to
            // compare with. The height check covers controls inside groups and not the direct
            // children of the dialog.
            if (parent != &dialog && kids[i]->minimumSizeHint().isValid()) {
                EXPECT_GE(kids[i]->height(), kids[i]->minimumSizeHint().height())
                    << kids[i]->metaObject()->className() << " " << kids[i]->objectName().toStdString()
                    << " is squeezed";
            }
            if (auto* label = qobject_cast<QLabel*>(kids[i])) {
                // A label narrower than its size hint would cut off its text without any overlap
                // to give it away.
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
            // Starting at i + 1 looks at each pair once and keeps a control from being compared
            // with itself.
            for (qsizetype j = i + 1; j < kids.size(); ++j)
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << kids[i]->metaObject()->className() << " " << kids[i]->objectName().toStdString()
                    << " overlaps " << kids[j]->metaObject()->className() << " "
                    << kids[j]->objectName().toStdString();
        }
    }
}

// Finds a group by its visible title. The result is null when there is no such group, so callers
// must check before using it.
QGroupBox* groupTitled(QWidget& dialog, const QString& title) {
    for (QGroupBox* g : dialog.findChildren<QGroupBox*>())
        if (g->title() == title) return g;
    return nullptr;
}

class DataSettingsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // The order matters: FakeMain loads its settings through the profile's context, and the
        // context needs both tones and the main window before a dialog is made from it.
        profile = std::make_unique<TestProfile>(at(2026, 4, 13, 10, 0)); // a Monday
        profile->ctx.tones = &tones;
        main = std::make_unique<FakeMain>(profile->ctx);
        profile->ctx.mainWindow = main.get();
    }
    // main is declared after profile and so destroyed before it. Without this the context would
    // hold a pointer to a destroyed object for that time.
    void TearDown() override { profile->ctx.mainWindow = nullptr; }
    // The dialog has no owner in the test; it deletes itself after closing. The QPointer turns
    // null at that moment, which lets the tests check for it and keeps them from using a dead
    // object.
    QPointer<TFormDataGet> open() {
        QPointer<TFormDataGet> d = new TFormDataGet(profile->ctx);
        d->show();
        QApplication::processEvents();
        return d;
    }
    // Lets the dialog's deferred deletion run.
    static void settle() {
        // processEvents alone does not carry out deferred deletions outside a running event loop,
        // so they are sent by hand. Without this the closed dialog would still be alive in the
        // checks that follow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Declared first and therefore destroyed last, since the profile's context points to it.
    RecordingTones tones;
    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<FakeMain> main;
};

} // namespace

TEST_F(DataSettingsDialogTest, OpensWithTheStoredSettingsAndTheProposedSpan) {
    // The settings have to be in the store before open(), since the dialog takes its values from
    // there when it is made.
    profile->editSettings([](TTVGuide& s) {
        s.TVArea.fill(false);
        s.TVArea[12] = s.TVArea[46] = true;
        s.URL = QStringLiteral("http://tv.example/guide");
        s.Proxy = QStringLiteral("proxy.example");
        s.ProxyPort = 3128;
        s.AutoDLLDays = 4;
        s.AutoDLLTime = dt::encodeTime(21, 30);
        s.NoDLL = true;
        s.FileSkip = false;
    });
    QPointer<TFormDataGet> d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("TVガイドデータベース設定"));
    EXPECT_TRUE(main->openFlag(OpenFlag::DataSettings));
    // The clock stands at Monday 13 April 2026, so the span is the one from the first case of the
    // span test: 16 days back to yesterday.
    EXPECT_EQ(d->DateTimeStart()->date(), QDate(2026, 3, 28));
    EXPECT_EQ(d->DateTimeEnd()->date(), QDate(2026, 4, 12));
    ASSERT_EQ(d->ListArea()->count(), 47);
    EXPECT_EQ(d->ListArea()->item(12)->text(), QStringLiteral("東京"));
    EXPECT_EQ(d->ListArea()->item(12)->checkState(), Qt::Checked);
    EXPECT_EQ(d->ListArea()->item(46)->checkState(), Qt::Checked);
    EXPECT_EQ(d->ListArea()->item(13)->checkState(), Qt::Unchecked);
    EXPECT_EQ(d->EditDataPath()->text(), profile->dataPath);
    // The URL was stored without its final slash. Opening the dialog completes it in the box and
    // in the dialog's settings alike.
    EXPECT_EQ(d->EditURL()->text(), QStringLiteral("http://tv.example/guide/"));
    EXPECT_EQ(d->settings().URL, QStringLiteral("http://tv.example/guide/"));
    EXPECT_EQ(d->EditPort()->text(), QStringLiteral("3128"));
    // The profile was given neither a timeout nor a number of weeks, so these are the values it
    // starts with.
    EXPECT_EQ(d->EditTimeOut()->text(), QStringLiteral("60"));
    EXPECT_EQ(d->EditWeeks()->text(), QStringLiteral("2"));
    EXPECT_FALSE(d->CheckSkip()->isChecked());
    EXPECT_TRUE(d->CheckAutoDLL()->isChecked());
    // The stored day 4 stands at position 3, and the list starts with Sunday, which makes it
    // Wednesday.
    EXPECT_EQ(d->ComboWeek()->currentText(), QStringLiteral("水曜日"));
    EXPECT_EQ(d->MaskEditTime()->text(), QStringLiteral("21:30"));
    EXPECT_TRUE(d->CheckNoDLL()->isChecked());
    // The casts give the list one element type; the controls belong to different classes, and the
    // type could not be deduced from them.
    for (QWidget* w : {static_cast<QWidget*>(d->EditURL()), static_cast<QWidget*>(d->EditProxy()),
                       static_cast<QWidget*>(d->EditPort()), static_cast<QWidget*>(d->EditTimeOut())})
        EXPECT_FALSE(w->isEnabled()) << "local files: no site controls";
    // The site controls react to the tick at once, without saving or reopening.
    d->CheckNoDLL()->setChecked(false);
    EXPECT_TRUE(d->EditURL()->isEnabled());
    EXPECT_FALSE(d->settings().NoDLL);
    EXPECT_EQ(d->ButtonOK()->toolTip(), QStringLiteral("この設定をレジストリに保存します"));
    EXPECT_EQ(d->EditDataPath()->toolTip(),
              QStringLiteral("TVガイドデータベースを保存するフォルダーを入れてください"));

    EXPECT_EQ(d->ComboSource()->currentText(), QStringLiteral("TVガイドサイト")) << "the site by default";
    EXPECT_FALSE(d->EditXmltv()->isEnabled());
    EXPECT_FALSE(d->ButtonXmltv()->isEnabled());
    EXPECT_FALSE(d->ComboXmltvArea()->isEnabled());
    EXPECT_EQ(d->ComboXmltvArea()->currentText(), QStringLiteral("東京"));

    // An image with few colours would mean that nothing but background was drawn.
    const QImage shot = saveScreenshot(*d, QStringLiteral("data_settings.png"));
    EXPECT_GT(distinctColours(shot), 8);
    expectLaidOutCleanly(*d);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d->ListArea());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("地域"));
    // Closing clears the open flag and requests deletion; the object is gone after settle().
    d->ButtonOKClick();
    settle();
    EXPECT_TRUE(d.isNull());
    EXPECT_FALSE(main->openFlag(OpenFlag::DataSettings));
}

// Goes through the boxes in one open dialog. The settings object follows each change immediately,
// the store changes with OK, and the weekly download alone is also written to the main window's
// live settings.
TEST_F(DataSettingsDialogTest, BoxesFollowTheirRules) {
    QPointer<TFormDataGet> d = open();
    d->EditDataPath()->setText(QStringLiteral("/srv/tv"));
    EXPECT_EQ(d->EditDataPath()->text(), QStringLiteral("/srv/tv")) << "the box keeps what was typed";
    EXPECT_EQ(d->settings().DataPath, QStringLiteral("/srv/tv/"));

    // Unlike the path box, the URL box has its own text rewritten by the rule.
    d->EditURL()->clear();
    EXPECT_EQ(d->EditURL()->text(), QStringLiteral("/"));
    // Typing goes on before the slash the rule added.
    d->EditURL()->setCursorPosition(0);
    // Sends the keys one by one, so the rule runs after each. If it moved the cursor behind the
    // slash, the rest of the address would land after it; the expected text shows that the cursor
    // stays in front.
    QTest::keyClicks(d->EditURL(), QStringLiteral("http://x"));
    EXPECT_EQ(d->EditURL()->text(), QStringLiteral("http://x/"));
    EXPECT_EQ(d->settings().URL, QStringLiteral("http://x/"));

    // What cannot be read as a number gives the fallback in the settings while the user is still
    // typing, so OK does not need to refuse anything.
    d->EditTimeOut()->setText(QStringLiteral("abc"));
    EXPECT_EQ(d->settings().TimeOut, 60);
    d->EditWeeks()->setText(QStringLiteral("3"));
    EXPECT_EQ(d->settings().DLLWeeks, 3);
    d->EditPort()->setText(QStringLiteral("x"));
    EXPECT_EQ(d->settings().ProxyPort, 0);
    d->EditProxy()->setText(QStringLiteral(" proxy.example　"));
    EXPECT_EQ(d->settings().Proxy, QStringLiteral("proxy.example"));
    d->ListArea()->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(d->settings().TVArea[0]);

    // Replaces the real folder window, which would wait for a user and block the test. An empty
    // text stands for a cancelled choice.
    d->setFolderChooser([] { return QString(); });
    d->ButtonPathClick();
    EXPECT_EQ(d->EditDataPath()->text(), QStringLiteral("/srv/tv")) << "a cancelled chooser changes nothing";
    d->setFolderChooser([] { return QStringLiteral("/home/user/tv"); });
    d->ButtonPathClick();
    // A chosen folder takes the same way as a typed one and so gets its final slash.
    EXPECT_EQ(d->settings().DataPath, QStringLiteral("/home/user/tv/"));

    // The weekly download reaches the main window's live settings at once.
    d->ComboWeek()->setCurrentIndex(3);
    // Position 3 is stored as 4, in the dialog's own settings and in the live ones.
    EXPECT_EQ(d->settings().AutoDLLDays, 4);
    EXPECT_EQ(main->live.AutoDLLDays, 4);
    d->MaskEditTime()->setText(QStringLiteral("0730"));
    EXPECT_EQ(dt::hourOf(main->live.AutoDLLTime), 7);
    EXPECT_EQ(dt::minuteOf(main->live.AutoDLLTime), 30);
    // Hour 25 and minute 75 are both out of range. The last good time, 7:30, stays in force
    // instead of being reset to 0:00.
    d->MaskEditTime()->setText(QStringLiteral("2575"));
    EXPECT_EQ(dt::hourOf(main->live.AutoDLLTime), 7) << "an impossible time changes nothing";
    // Switching off also clears the selection, so no day is displayed while the stored value is 0.
    d->CheckAutoDLL()->setChecked(false);
    EXPECT_EQ(main->live.AutoDLLDays, 0);
    EXPECT_EQ(d->ComboWeek()->currentIndex(), -1);
    EXPECT_FALSE(d->ComboWeek()->isEnabled());
    EXPECT_FALSE(d->MaskEditTime()->isEnabled());
    d->ButtonOKClick();
    settle();
    EXPECT_EQ(profile->stored().AutoDLLDays, 0);
    EXPECT_EQ(profile->stored().DataPath, QStringLiteral("/home/user/tv/"));

    // A stored 0 has to be read back as "off", with no day selected, not as the first day of the
    // week.
    QPointer<TFormDataGet> again = open();
    EXPECT_FALSE(again->CheckAutoDLL()->isChecked());
    EXPECT_EQ(again->ComboWeek()->currentIndex(), -1);
    // The tick comes first, as it does for a user: the combo is disabled while the box is
    // unticked, and a selection without the tick would still give 0.
    again->CheckAutoDLL()->setChecked(true);
    again->ComboWeek()->setCurrentIndex(3);
    again->ButtonOKClick();
    settle();
    EXPECT_EQ(profile->stored().AutoDLLDays, 4) << "水曜日";
}

// The weekly download is written to the live settings before anything is saved, so cancelling has
// to undo it there. Leaving the store alone is not enough.
TEST_F(DataSettingsDialogTest, CancelKeepsTheStoredSettingsAndTheLiveWeeklyDownload) {
    QPointer<TFormDataGet> d = open();
    EXPECT_EQ(d->Button2()->text(), QStringLiteral("キャンセル"));
    d->EditWeeks()->setText(QStringLiteral("5"));
    d->ComboWeek()->setCurrentIndex(0);
    EXPECT_EQ(main->live.AutoDLLDays, 1);
    // Escape must take the same way out as the cancel button; otherwise the live day would keep
    // the abandoned value 1.
    QTest::keyClick(d, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(profile->stored().DLLWeeks, 2);
    EXPECT_EQ(profile->stored().AutoDLLDays, 4);
    EXPECT_EQ(main->live.AutoDLLDays, 4) << "the main window's check goes back to the stored day";
    EXPECT_FALSE(main->openFlag(OpenFlag::DataSettings));

    // The placement is kept under its own names.
    QPointer<TFormDataGet> placed = open();
    placed->move(40, 50);
    placed->Button2Click();
    settle();
    // Window placement is written even when the dialog is cancelled, since it is not one of the
    // settings being edited.
    auto key = profile->registry.openForReading(QStringLiteral("\\Software\\Korvane\\Plumora"));
    // Stops here if the key is missing, because the next lines dereference it.
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->valueExists(QStringLiteral("TopGD")));
    EXPECT_TRUE(key->valueExists(QStringLiteral("WindowStateGD")));
}

TEST_F(DataSettingsDialogTest, ChoosesTheListingSourceBelowTheDescribedControls) {
    const QString epg = freshDir(QStringLiteral("epg"));
    QPointer<TFormDataGet> d = open();
    ASSERT_EQ(d->ComboSource()->count(), 2);
    EXPECT_EQ(d->ComboSource()->itemText(0), QStringLiteral("TVガイドサイト"));
    EXPECT_EQ(d->ComboSource()->itemText(1), QStringLiteral("XMLTV"));
    ASSERT_EQ(d->ComboXmltvArea()->count(), 47);
    EXPECT_EQ(d->ComboXmltvArea()->itemText(46), QStringLiteral("沖縄"));
    EXPECT_EQ(d->ComboSource()->accessibleName(), QStringLiteral("番組表の取得元"));
    EXPECT_EQ(d->EditXmltv()->accessibleName(), QStringLiteral("XMLTVの場所"));
    EXPECT_EQ(d->ComboXmltvArea()->accessibleName(), QStringLiteral("XMLTVで埋める地域"));

    // The new group sits between the deletion span and the buttons; the groups above keep their order.
    QGroupBox* del = groupTitled(*d, QStringLiteral("削除期間"));
    QGroupBox* source = groupTitled(*d, QStringLiteral("番組表の取得元"));
    ASSERT_TRUE(del && source);
    EXPECT_GT(source->y(), del->geometry().bottom());
    EXPECT_GT(d->ButtonOK()->y(), source->geometry().bottom());
    EXPECT_EQ(d->width(), 419);
    // Without the new group, and that much lower, the dialog has every described control
    // where it stands now: the groups at the same place, the bottom row as far from the bottom.
    const int fullHeight = d->height();
    // Remembers where each control stands, to compare after the new group has been taken away.
    // Groups are measured from the top, the bottom row from the lower edge: a button at y 600 in a
    // dialog 640 high is noted as −40 and must again be −40 when the dialog is shorter.
    QMap<QWidget*, QRect> placed;
    const QList<QWidget*> bottom{d->ProgressBar(), d->ButtonOK(), d->Button2()};
    for (QGroupBox* g : d->findChildren<QGroupBox*>())
        if (g != source && g->parentWidget() == d) placed[g] = g->geometry();
    for (QWidget* w : bottom)
        placed[w] = w->geometry().translated(0, -d->height());
    // Four groups besides the new one, and the three controls of the bottom row. A different
    // number would mean that the comparison below misses something.
    ASSERT_EQ(placed.size(), 7);
    source->hide();
    // Taking the group out frees its own height and the one gap that the layout puts beside it.
    d->setFixedSize(419, fullHeight - source->height() - d->layout()->spacing());
    // Applies the layout now. It would otherwise wait for an event, and the old positions would be
    // read.
    d->layout()->activate();
    for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
        const QRect now = bottom.contains(it.key()) ? it.key()->geometry().translated(0, -d->height())
                                                    : it.key()->geometry();
        EXPECT_EQ(now, it.value()) << it.key()->objectName().toStdString();
    }
    // Put back as it was, because the rest of the test uses the group and checks the layout of the
    // full dialog.
    source->show();
    d->setFixedSize(419, fullHeight);
    d->layout()->activate();

    d->ComboSource()->setCurrentIndex(1);
    EXPECT_EQ(d->settings().ListingSource, TTVGuide::kSourceXmltv);
    for (QWidget* w : {static_cast<QWidget*>(d->EditXmltv()), static_cast<QWidget*>(d->ButtonXmltv()),
                       static_cast<QWidget*>(d->ComboXmltvArea())})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(d->EditURL()->isEnabled()) << "the site controls follow their own rule";

    // The chooser opens where the box points and a cancel changes nothing.
    d->EditXmltv()->setText(epg + QStringLiteral("old.xml"));
    // Catches the folder that the dialog passes to the chooser. old.xml does not exist, but its
    // folder does, so the chooser opens there.
    QString openedIn;
    d->setXmltvFileChooser([&](const QString& folder) {
        openedIn = folder;
        return QString();
    });
    d->ButtonXmltvClick();
    EXPECT_EQ(openedIn, QFileInfo(epg + QStringLiteral("old.xml")).absolutePath());
    EXPECT_EQ(d->settings().XmltvSource, epg + QStringLiteral("old.xml"));
    // The chosen file goes into the box as well as into the settings.
    d->setXmltvFileChooser([&](const QString&) { return epg + QStringLiteral("guide.xml"); });
    d->ButtonXmltvClick();
    EXPECT_EQ(d->EditXmltv()->text(), epg + QStringLiteral("guide.xml"));
    EXPECT_EQ(d->settings().XmltvSource, epg + QStringLiteral("guide.xml"));
    d->EditXmltv()->setText(QStringLiteral(" http://192.168.1.5:40772/api/iptv/xmltv　"));
    EXPECT_EQ(d->settings().XmltvSource, QStringLiteral("http://192.168.1.5:40772/api/iptv/xmltv"));
    // The position in the list is the area number itself, with no offset as there is for the
    // weekday.
    d->ComboXmltvArea()->setCurrentIndex(27);
    EXPECT_EQ(d->settings().XmltvArea, 27);

    const QImage shot = saveScreenshot(*d, QStringLiteral("data_settings_xmltv.png"));
    EXPECT_GT(distinctColours(shot), 8);
    expectLaidOutCleanly(*d);
    for (const QString& text : {QStringLiteral("番組表の取得元"), QStringLiteral("XMLTVで埋める地域")})
        EXPECT_TRUE(hasGlyphs(*d, text)) << text.toStdString();

    // キャンセル keeps what is stored, as for every other control.
    d->Button2Click();
    settle();
    // The three values are those of an untouched profile: everything chosen above lived in the
    // dialog's copy alone.
    EXPECT_EQ(profile->stored().ListingSource, TTVGuide::kSourceSite);
    EXPECT_TRUE(profile->stored().XmltvSource.isEmpty());
    EXPECT_EQ(profile->stored().XmltvArea, 12);

    // Saving stores the three, and the dialog opens with them again.
    QPointer<TFormDataGet> d2 = open();
    d2->ComboSource()->setCurrentIndex(1);
    d2->EditXmltv()->setText(QStringLiteral("http://192.168.1.5:40772/api/iptv/xmltv"));
    d2->ComboXmltvArea()->setCurrentIndex(27);
    d2->ButtonOKClick();
    settle();
    EXPECT_EQ(profile->stored().ListingSource, TTVGuide::kSourceXmltv);
    EXPECT_EQ(profile->stored().XmltvSource, QStringLiteral("http://192.168.1.5:40772/api/iptv/xmltv"));
    EXPECT_EQ(profile->stored().XmltvArea, 27);
    QPointer<TFormDataGet> d3 = open();
    EXPECT_EQ(d3->ComboSource()->currentIndex(), 1);
    EXPECT_TRUE(d3->EditXmltv()->isEnabled());
    EXPECT_EQ(d3->EditXmltv()->text(), QStringLiteral("http://192.168.1.5:40772/api/iptv/xmltv"));
    EXPECT_EQ(d3->ComboXmltvArea()->currentText(), QStringLiteral("大阪"));
    // Back to the site: the XMLTV values stay stored for the next time.
    d3->ComboSource()->setCurrentIndex(0);
    // Switching the source disables the XMLTV controls but leaves their contents, which is why the
    // area 27 is still in the store after saving.
    EXPECT_FALSE(d3->ComboXmltvArea()->isEnabled());
    d3->ButtonOKClick();
    settle();
    EXPECT_EQ(profile->stored().ListingSource, TTVGuide::kSourceSite);
    EXPECT_EQ(profile->stored().XmltvArea, 27);
}

// The program resolves the dialog's Windows font name to Noto Sans CJK JP (its font
// alias), whose lines are taller than the test's fallback font: the boxes keep their height.
TEST_F(DataSettingsDialogTest, TheProgramsJapaneseFontSqueezesNothing) {
    const QString program = QStringLiteral("ＭＳ Ｐゴシック");
    const QString noto = QStringLiteral("Noto Sans CJK JP");
    // Without this font the substitution would have no effect and the test would measure the wrong
    // one, so it is skipped.
    if (!QFontDatabase::families().contains(noto)) GTEST_SKIP() << "Noto Sans CJK JP is not installed";
    // Must be in place before the dialog is made, since its fonts are resolved then. It applies to
    // the whole process and is taken out right after opening, before any check can end the test
    // early and leave it to later tests.
    QFont::insertSubstitution(program, noto);
    QPointer<TFormDataGet> d = open();
    QFont::removeSubstitutions(program);
    // Confirms that the substitution took hold; the layout checks say nothing about Noto
    // otherwise.
    ASSERT_EQ(QFontInfo(d->EditURL()->font()).family(), noto);
    EXPECT_EQ(d->width(), 419);
    EXPECT_GE(d->height(), d->minimumSizeHint().height());
    saveScreenshot(*d, QStringLiteral("data_settings_noto.png"));
    expectLaidOutCleanly(*d);
    d->Button2Click();
    settle();
}

// Both numbers lie outside their lists. The dialog shows the defaults, and OK then writes those
// back, so the store is repaired by a plain save.
TEST_F(DataSettingsDialogTest, DamagedListingSourceValuesOpenAsTheDefaults) {
    profile->editSettings([](TTVGuide& s) {
        s.ListingSource = 7;
        s.XmltvArea = 99;
    });
    QPointer<TFormDataGet> d = open();
    EXPECT_EQ(d->ComboSource()->currentIndex(), 0);
    EXPECT_FALSE(d->EditXmltv()->isEnabled());
    EXPECT_EQ(d->ComboXmltvArea()->currentText(), QStringLiteral("東京"));
    d->ButtonOKClick();
    settle();
    EXPECT_EQ(profile->stored().ListingSource, TTVGuide::kSourceSite);
    EXPECT_EQ(profile->stored().XmltvArea, 12) << "never an area outside the table";
}

// The deletion processes events while it works, so a click on OK can arrive in the middle of it.
// The dialog must then stop the work, save and close, yet stay alive until ButtonDelClick has
// returned, because that method is still running on the object.
TEST_F(DataSettingsDialogTest, SavingDuringADeletionStopsItAndClosesTheDialog) {
    const QString data = fillDataFolder();
    profile->editSettings([&](TTVGuide& s) {
        s.DataPath = data;
        s.TVArea.fill(false);
        s.TVArea[12] = s.TVArea[27] = true;
    });
    QPointer<TFormDataGet> d = open();
    // The span covers 2 x 12 x 10 = 240 files, so a click at the twentieth tick comes well before
    // the end of Tokyo's 120.
    d->DateTimeStart()->setDate(QDate(2026, 4, 1));
    d->DateTimeEnd()->setDate(QDate(2026, 4, 12));
    QStringList seen;
    int pumps = 0;
    // Pressed from inside the deletion's event processing, as the user would.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The timer could fire after the dialog is gone; the guarded pointer makes that harmless.
        if (!d) return;
        seen << d->statusText();
        // Compares for equality so that OK is pressed once, although the timer goes on firing
        // until the deletion returns.
        if (++pumps == 20) d->ButtonOKClick();
    });
    // An interval of 0 makes the timer fire whenever the deletion lets events run.
    press.start(0);
    d->ButtonDelClick();
    press.stop();
    ASSERT_FALSE(d.isNull()) << "the dialog lives until the deletion has returned";
    EXPECT_EQ(d->statusText(), QStringLiteral("削除が終了しました."));
    EXPECT_EQ(d->ProgressBar()->value(), 0);
    EXPECT_TRUE(seen.contains(QStringLiteral("東京を削除中...")));
    // The flag is cleared on closing, before the object itself is deleted.
    EXPECT_FALSE(main->openFlag(OpenFlag::DataSettings));
    // The completion tones sound once for a stopped deletion too.
    ASSERT_EQ(tones.played().size(), 1u);
    EXPECT_EQ(tones.played()[0], completionTones());
    settle();
    EXPECT_TRUE(d.isNull());
    // 12 April is the last day of the span for Tokyo, and 1 April the first: the one survives, the
    // other is gone.
    EXPECT_TRUE(QFileInfo::exists(areas::dayFile(data, 12, at(2026, 4, 12)))) << "stopped early";
    EXPECT_FALSE(QFileInfo::exists(areas::dayFile(data, 12, at(2026, 4, 1))));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("tokyo/notes.txt")));
}

namespace {

// Runs the program itself in a process of its own and reports whether it ended normally with exit
// code 0. A failed start, a crash and a run longer than two minutes all give false.
bool runUnattendedDownload() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the program run on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(binaryDir() + QStringLiteral("/plumora"), {QStringLiteral("/D")});
    if (!p.waitForStarted(10000)) return false;
    QElapsedTimer t;
    t.start();
    // Waits in short steps and keeps handling this process's events. A blocking wait would hold up
    // anything that has to be answered from this event loop during the download.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        // Gives the killed process time to end before the QProcess object is destroyed.
        p.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal end, so both are checked.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Checks the deletion against files under the names the program really writes, not those made by
// fillDataFolder. The download runs first with settings saved for it, then the dialog opens on the
// same settings and deletes three days of one area.
TEST_F(DataSettingsDialogTest, DeletesFromAFolderThatTheUnattendedDownloadWrote) {
    // The program goes by the system's time, so the expected span has to be worked out from the
    // same clock and not from the fixture's fixed Monday.
    SystemClock real;
    // The 1 must agree with DLLWeeks below, or the span would not describe what the program
    // fetches.
    const DaySpan span = downloadDaySpan(real.now(), 1);
    TestSite server;
    const QString data = freshDir(QStringLiteral("downloaded"));
    // The program reads the settings of this process's private home.
    RegistryStore home(appPaths::registryFile());
    AppContext homeCtx{
        home, real, profile->errors, QString(), appPaths::dataDir(), appPaths::periodicListFile()};
    TTVGuide s(homeCtx);
    s.LoadSettings();
    s.DataPath = data;
    s.URL = server.url();
    s.DLLWeeks = 1;
    s.TVArea.fill(false);
    s.TVArea[12] = s.TVArea[27] = true;
    // Has to come before the program is started, which reads the saved settings from that store.
    s.SaveSettings();
    ASSERT_TRUE(runUnattendedDownload());
    const QStringList before = filesUnder(data);
    // Two areas with at least one file for each day. A nearly empty download would make the
    // deletion below prove little.
    ASSERT_GE(before.size(), 2 * span.days());

    homeCtx.mainWindow = main.get();
    FakeClock clock(real.now());
    // A context apart from the fixture's: the dialog must read the store used for the download,
    // while tones and main window come from the fixture.
    AppContext ctx{
        home, clock, profile->errors, QString(), appPaths::dataDir(), appPaths::periodicListFile()};
    ctx.mainWindow = main.get();
    ctx.tones = &tones;
    QPointer<TFormDataGet> d = new TFormDataGet(ctx);
    d->show();
    // The change is not saved. The deletion goes by what is ticked in the dialog at that moment.
    d->ListArea()->item(27)->setCheckState(Qt::Unchecked); // only Tokyo
    // Offsets 2 to 4 are three days with both ends counted. They lie inside the downloaded span,
    // so days before them must survive.
    const double first = span.first + 2, last = span.first + 4;
    d->DateTimeStart()->setDate(dt::toQDateTime(first).date());
    d->DateTimeEnd()->setDate(dt::toQDateTime(last).date());
    d->ButtonDelClick();
    QStringList expected;
    for (const QString& f : before) {
        bool gone = false;
        for (double day = first; day <= last; day += 1) {
            gone |= data + f == areas::dayFile(data, 12, day);
            for (int b = 0; b < areas::kBandCount; ++b)
                gone |= data + f == areas::pageFile(data, 12, day, b);
        }
        if (!gone) expected << f;
    }
    // Counts the removed files separately. If the path functions matched nothing, both lists would
    // be equal and the comparison below would pass without any deletion.
    EXPECT_EQ(before.size() - expected.size(), 3 * 10)
        << "three days of Tokyo: a day file and nine pages each";
    EXPECT_EQ(filesUnder(data), expected);
    EXPECT_EQ(d->statusText(), QStringLiteral("削除が終了しました."));
    saveScreenshot(*d, QStringLiteral("data_settings_deleted.png"));
    d->Button2Click();
    settle();
}
