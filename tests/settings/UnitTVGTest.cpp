// The settings record: defaults, loading past a bad value,
// the caption check, saving with its corrections and the hidden-station values.
#include "settings/UnitTVG.h"

#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QtEndian>
#include <bit>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Relative to the current user's root; a lookup in the parsed tree has to put HKEY_CURRENT_USER in
// front.
const QString kKey = QStringLiteral("\\Software\\Korvane\\Plumora");

// The eight bytes a double has in a binary value, lowest first on any host: 1.0 has the bits
// 3FF0000000000000 and gives 00 00 00 00 00 00 F0 3F.
QByteArray le8(double d) {
    const quint64 v = qToLittleEndian(std::bit_cast<quint64>(d));
    return QByteArray(reinterpret_cast<const char*>(&v), 8);
}

// Gives each test a registry file of its own in a new folder, so a test starts without the
// settings key unless it calls saved(), edit() or SaveSettings() first. The data path passed to
// ctx is the default that an empty or missing "Data Path" falls back to.
class Settings : public ::testing::Test {
protected:
    Settings()
        : store(freshDir() + QStringLiteral("registry.reg")),
          ctx{store, clock, errors, QString(), QStringLiteral("/data/plumora/"), QString()} {}

    // Edits the stored key directly, as a person or another version would.
    template <typename F> void edit(F&& f) {
        // The key is created when it is not there yet, which lets a test edit the store before
        // anything was saved.
        auto key = store.open(kKey, true);
        ASSERT_NE(key, nullptr);
        f(*key);
        key->close();
    }
    // On an empty store this writes a complete key of defaults, the starting point for tests that
    // then damage or compare single values.
    TTVGuide saved() {
        TTVGuide g(ctx);
        g.LoadSettings();
        g.SaveSettings();
        return g;
    }
    void expectDefaultCaptions(const TTVGuide& g) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(g.ColValue[size_t(i)], areas::gridColumnCaption(i)) << i;
    }
    // Gives every field a value different from its default.
    static void changeEverything(TTVGuide& g) {
        // Both this path and the URL end in a slash. Loading appends a missing one, so without it
        // a round trip would not compare equal.
        g.DataPath = QStringLiteral("/mine/");
        g.URL = QStringLiteral("http://example.invalid/tv/");
        g.Proxy = QStringLiteral("proxy.local");
        g.ProxyPort = 3128;
        g.FileSkip = false;
        g.OverWrite = false;
        g.SearchDays = 7;
        g.SaveType = 1;
        g.CsvFileName = QStringLiteral("/tmp/番組.csv");
        g.IsAlarm = false;
        g.AlarmTime = 15;
        g.TimeOut = 30;
        g.DLLWeeks = 1;
        // 0 and 46 are the two ends of the areas that are read back; 47 is written but never
        // loaded, so setting it here would break the round trip.
        g.TVArea.fill(false);
        g.TVArea[0] = g.TVArea[46] = true;
        g.ShowTVArea = 46;
        g.ColWidth = {10.5, 20, 30, 15, 12, 12.5};
        g.ColValue = {QStringLiteral("番組名"), QStringLiteral("開始時間"), QStringLiteral("テレビ局"),
                      QStringLiteral("状態"),   QStringLiteral("終了時間"), QStringLiteral("内容・出演者")};
        g.AutoDLLDays = 0;
        g.AutoDLLTime = 0.25;
        g.IsOverTime = false;
        g.IsEndTime = true;
        g.IsDefaultTV = true;
        g.NoDLL = true;
        g.FontColor2 = 0x00FF00;
        g.FontColor3 = 0x123456;
        g.FontColor4 = 0xABCDEF;
        g.FontColor = 0x010203;
        g.FontName = QStringLiteral("Noto Sans CJK JP");
        g.FontSize = 12;
        // This height, the count and the delay below lie in the range that saving leaves alone; a
        // value it corrects would come back different.
        g.CellHeight = 20;
        g.CellMaxCount = 40;
        g.Delay = 0.5;
        // Only the list is set. DelChannelCount is left as it was, since saving takes the stored
        // count from the list and the next load fills the field.
        g.DelChannel = {QStringLiteral("ＮＨＫ総合"), QStringLiteral("テレビ東京")};
    }
    // Doubles are compared exactly, which holds because they are stored as their eight raw bytes
    // and not as text. DelChannelCount is left out: after a save the writing object still has its
    // old count, while the reading one has the new.
    static void expectSame(const TTVGuide& a, const TTVGuide& b) {
        EXPECT_EQ(a.DataPath, b.DataPath);
        EXPECT_EQ(a.URL, b.URL);
        EXPECT_EQ(a.Proxy, b.Proxy);
        EXPECT_EQ(a.ProxyPort, b.ProxyPort);
        EXPECT_EQ(a.FileSkip, b.FileSkip);
        EXPECT_EQ(a.OverWrite, b.OverWrite);
        EXPECT_EQ(a.SearchDays, b.SearchDays);
        EXPECT_EQ(a.SaveType, b.SaveType);
        EXPECT_EQ(a.CsvFileName, b.CsvFileName);
        EXPECT_EQ(a.IsAlarm, b.IsAlarm);
        EXPECT_EQ(a.AlarmTime, b.AlarmTime);
        EXPECT_EQ(a.TimeOut, b.TimeOut);
        EXPECT_EQ(a.DLLWeeks, b.DLLWeeks);
        EXPECT_EQ(a.TVArea, b.TVArea);
        EXPECT_EQ(a.ShowTVArea, b.ShowTVArea);
        EXPECT_EQ(a.ColWidth, b.ColWidth);
        EXPECT_EQ(a.ColValue, b.ColValue);
        EXPECT_EQ(a.AutoDLLDays, b.AutoDLLDays);
        EXPECT_EQ(a.AutoDLLTime, b.AutoDLLTime);
        EXPECT_EQ(a.IsOverTime, b.IsOverTime);
        EXPECT_EQ(a.IsEndTime, b.IsEndTime);
        EXPECT_EQ(a.IsDefaultTV, b.IsDefaultTV);
        EXPECT_EQ(a.NoDLL, b.NoDLL);
        EXPECT_EQ(a.FontColor2, b.FontColor2);
        EXPECT_EQ(a.FontColor3, b.FontColor3);
        EXPECT_EQ(a.FontColor4, b.FontColor4);
        EXPECT_EQ(a.FontColor, b.FontColor);
        EXPECT_EQ(a.FontName, b.FontName);
        EXPECT_EQ(a.FontSize, b.FontSize);
        EXPECT_EQ(a.CellHeight, b.CellHeight);
        EXPECT_EQ(a.CellMaxCount, b.CellMaxCount);
        EXPECT_EQ(a.Delay, b.Delay);
        EXPECT_EQ(a.DelChannel, b.DelChannel);
    }

    // Members are initialised in the order they are declared, so ctx must stay below the store,
    // clock and errors it is built from.
    RegistryStore store;
    FakeClock clock;
    ErrorSinks errors;
    AppContext ctx;
};

TEST_F(Settings, FirstStartWithoutAKeyHasTheDefaults) {
    TTVGuide g(ctx);
    g.LoadSettings();
    EXPECT_EQ(g.DataPath, QStringLiteral("/data/plumora/"));
    for (size_t i = 0; i < 48; ++i)
        EXPECT_EQ(g.TVArea[i], i == 12) << i;
    EXPECT_EQ(g.ShowTVArea, 12);
    expectDefaultCaptions(g);
    EXPECT_EQ(g.ColWidth, (std::array<double, 6>{17, 20, 47, 13, 1, 1}));
    EXPECT_EQ(g.AutoDLLDays, 4); // Wednesday
    // The time is a fraction of a day: 23/24 is 23:00.
    EXPECT_EQ(g.AutoDLLTime, 23.0 / 24.0);
    EXPECT_TRUE(g.URL.endsWith(QLatin1Char('/')));
    EXPECT_EQ(g.FontName, QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(g.FontColor2, 0xFF0000u);
    EXPECT_EQ(g.FontColor4, 0x808080u);
    EXPECT_EQ(g.Delay, 1.0);
    EXPECT_EQ(g.DelChannelCount, 0);
    EXPECT_FALSE(store.keyExists(kKey)); // loading creates nothing
}

TEST_F(Settings, EveryValueSurvivesASaveAndALoad) {
    TTVGuide a(ctx);
    a.LoadSettings();
    changeEverything(a);
    a.SaveSettings();
    TTVGuide b(ctx);
    b.LoadSettings();
    expectSame(a, b);
    // Checked apart from expectSame, because a still has the count 0 from its own load of an empty
    // store.
    EXPECT_EQ(b.DelChannelCount, 2);
}

TEST_F(Settings, ValueNamesAndKindsInTheirOrder) {
    saved();
    auto key = store.openForReading(kKey);
    ASSERT_NE(key, nullptr);
    // The list is compared whole, so an extra, missing or moved value fails the test. With no
    // hidden stations it has 93 names: 13 up to "DLL Weeks", 48 areas, the shown area, 6 widths, 6
    // captions, 16 up to the station count and 3 for the listing source.
    QStringList expected = {"Data Path",  "URL",         "Proxy",     "Proxy Port",   "File Skip",
                            "Over Write", "Search Days", "Save Type", "Csv FileName", "is Alarm",
                            "Alarm Time", "Time Out",    "DLL Weeks"};
    for (int i = 0; i < 48; ++i)
        expected << QStringLiteral("TV Area %1").arg(i);
    expected << QStringLiteral("Show TV Area");
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("Col Width %1").arg(i);
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("Col Value %1").arg(i);
    expected << QStringList{"Auto DLL Days", "Auto DLL Time",  "No DLL",      "is OverTime",
                            "is EndTime",    "is DefaultTV",   "Font Color",  "Font Name",
                            "Font Size",     "Font Color2",    "Font Color3", "Font Color4",
                            "Cell Height",   "Cell Max Count", "Delay",       "Del Channel Count"};
    // The listing source comes after every described value.
    expected << QStringList{"Listing Source", "XMLTV Source", "XMLTV Area"};
    EXPECT_EQ(key->valueNames(), expected);
    struct KindCase {
        const char* name;
        RegKind kind;
    } kinds[] = {{"Data Path", RegKind::String},   {"Proxy Port", RegKind::Dword},
                 {"File Skip", RegKind::Dword},    {"Col Width 0", RegKind::Binary},
                 {"Col Value 0", RegKind::String}, {"Auto DLL Time", RegKind::Binary},
                 {"Delay", RegKind::Binary},       {"Font Color", RegKind::Dword}};
    for (const auto& k : kinds) {
        const RegValue* v = key->value(QLatin1String(k.name));
        ASSERT_NE(v, nullptr) << k.name;
        EXPECT_EQ(v->kind, k.kind) << k.name;
        // The size matters for binary values only; the first half lets the other kinds pass.
        EXPECT_TRUE(v->kind != RegKind::Binary || v->binary.size() == 8) << k.name;
    }
    EXPECT_EQ(key->value(QStringLiteral("Delay"))->binary, le8(1.0));
}

// Each window saves only the values it edits, onto the key as it stands: no window can put
// back its older copy of another window's values.
TEST_F(Settings, EachPartWritesOnlyItsOwnValues) {
    // Expected names for the columns case, less the two values that changeEverything sets to their
    // defaults and that a comparison therefore cannot see.
    QStringList columns;
    for (int i = 0; i < 6; ++i) {
        // The second width (20) and the fourth caption (状態) are changed to what they were.
        if (i != 1) columns << QStringLiteral("Col Width %1").arg(i);
        if (i != 3) columns << QStringLiteral("Col Value %1").arg(i);
    }
    // Names are listed only where the new value differs from the default. Of the 48 areas those
    // are three: 12 is switched off, 0 and 46 are switched on, and the others are rewritten
    // unchanged.
    const struct {
        const char* what;
        unsigned part;
        QStringList names; // the values a fully changed object changes in the key
    } cases[] = {
        {"listing data", TTVGuide::kListingData,
         QStringList{"Data Path", "URL", "Proxy", "Proxy Port", "File Skip", "Time Out", "DLL Weeks",
                     "Auto DLL Days", "Auto DLL Time", "No DLL", "Listing Source", "XMLTV Source",
                     "XMLTV Area"} +
             QStringList{"TV Area 0", "TV Area 12", "TV Area 46"}},
        {"export",
         TTVGuide::kExport,
         {"Over Write", "Search Days", "Save Type", "Csv FileName", "is Alarm", "Alarm Time"}},
        {"display",
         TTVGuide::kDisplay,
         {"Font Color", "Font Name", "Font Size", "Font Color2", "Font Color3", "Font Color4", "Cell Height",
          "Cell Max Count", "Delay", "Del Channel Count", "Del Channel0", "Del Channel1"}},
        {"one view option", TTVGuide::kEndTime, {"is EndTime"}},
        {"the shown area", TTVGuide::kShownArea, {"Show TV Area"}},
        {"the columns", TTVGuide::kColumns, columns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting each case without a file makes "before" hold plain defaults; otherwise the
        // parts saved by earlier cases would no longer show up as changes.
        QFile::remove(store.filePath());
        saved();
        const regFile::ParseResult before = store.read();
        TTVGuide g(ctx);
        g.LoadSettings();
        // Every part of the object is altered but only c.part is saved, so a value written outside
        // its part appears as an unexpected name.
        changeEverything(g);
        // changeEverything leaves the listing source alone, so its three values are changed here
        // for the listing data case.
        g.ListingSource = TTVGuide::kSourceXmltv;
        g.XmltvSource = QStringLiteral("/tv.xml");
        g.XmltvArea = 3;
        g.SaveSettings(c.part);
        const regFile::ParseResult after = store.read();
        const RegKeyData* was = before.tree.find(QStringLiteral("HKEY_CURRENT_USER") + kKey);
        const RegKeyData* now = after.tree.find(QStringLiteral("HKEY_CURRENT_USER") + kKey);
        ASSERT_TRUE(was && now);
        QStringList changed;
        for (const RegEntry& e : now->values) {
            // A value that was not there before, such as "Del Channel0", counts as changed just
            // like one whose content differs.
            const RegEntry* old = was->find(e.name);
            if (!old || !(old->value == e.value)) changed << e.name;
        }
        QStringList expected = c.names;
        // The key keeps its values in the order they were written, so both lists are sorted to
        // compare them as sets.
        expected.sort();
        changed.sort();
        EXPECT_EQ(changed.join(QLatin1Char(',')).toStdString(),
                  expected.join(QLatin1Char(',')).toStdString());
    }
}

TEST_F(Settings, OneBlankCaptionRestoresAllSix) {
    TTVGuide a(ctx);
    changeEverything(a);
    a.SaveSettings();
    // The second text mixes plain spaces with U+3000, the full-width space, so a check for an
    // empty string alone would let it through. The other five captions are valid and are replaced
    // all the same.
    for (const QString& blank : {QString(), QStringLiteral(" \u3000 ")}) {
        edit([&](RegistryKey& k) { k.writeString(QStringLiteral("Col Value 3"), blank); });
        TTVGuide g(ctx);
        g.LoadSettings();
        expectDefaultCaptions(g);
        EXPECT_EQ(g.DelChannel, a.DelChannel); // everything else was read
    }
}

// Regression: the reading used to stop at the first value missing or of the wrong
// kind, so one slip reset every later value to its default and the next close
// saved those defaults over the user's settings. Now the bad value keeps what
// the object held and every other value is loaded.
struct BadValueCase {
    const char* what;
    const char* name;
    int kind; // -1 remove, else the kind written instead
    // Must match a name in the fields table of the test below; that entry is the one expected to
    // keep its default.
    const char* notLoaded;
};

TEST_F(Settings, ABadValueCostsOnlyItself) {
    const BadValueCase cases[] = {
        {"Proxy Port removed", "Proxy Port", -1, "ProxyPort"},
        {"Data Path as a number", "Data Path", int(RegKind::Dword), "DataPath"},
        {"Proxy as binary", "Proxy", int(RegKind::Binary), "Proxy"},
        {"Proxy removed", "Proxy", -1, "Proxy"},
        {"Font Size as a string", "Font Size", int(RegKind::String), "FontSize"},
        {"Delay of four bytes", "Delay", int(RegKind::Binary), "Delay"},
        {"Auto DLL Time as a number", "Auto DLL Time", int(RegKind::Dword), "AutoDLLTime"},
        {"TV Area 30 removed", "TV Area 30", -1, "TVArea30"},
        {"Col Width 2 removed", "Col Width 2", -1, "ColWidth"},
        {"Del Channel Count removed", "Del Channel Count", -1, "DelChannel"},
    };
    using Same = std::function<bool(const TTVGuide&, const TTVGuide&)>;
    // One comparison for each field, run for every case. Fields that no case damages, such as
    // SearchDays or FontColor, are here to show that reading goes on before and after the bad
    // value.
    const std::vector<std::pair<std::string, Same>> fields = {
        {"DataPath", [](auto& a, auto& b) { return a.DataPath == b.DataPath; }},
        {"URL", [](auto& a, auto& b) { return a.URL == b.URL; }},
        {"Proxy", [](auto& a, auto& b) { return a.Proxy == b.Proxy; }},
        {"ProxyPort", [](auto& a, auto& b) { return a.ProxyPort == b.ProxyPort; }},
        {"SearchDays", [](auto& a, auto& b) { return a.SearchDays == b.SearchDays; }},
        {"TVArea30", [](auto& a, auto& b) { return a.TVArea[30] == b.TVArea[30]; }},
        {"ShowTVArea", [](auto& a, auto& b) { return a.ShowTVArea == b.ShowTVArea; }},
        {"ColWidth", [](auto& a, auto& b) { return a.ColWidth[2] == b.ColWidth[2]; }},
        {"AutoDLLTime", [](auto& a, auto& b) { return a.AutoDLLTime == b.AutoDLLTime; }},
        {"IsEndTime", [](auto& a, auto& b) { return a.IsEndTime == b.IsEndTime; }},
        {"ColValue", [](auto& a, auto& b) { return a.ColValue == b.ColValue; }},
        {"FontColor", [](auto& a, auto& b) { return a.FontColor == b.FontColor; }},
        {"FontSize", [](auto& a, auto& b) { return a.FontSize == b.FontSize; }},
        {"Delay", [](auto& a, auto& b) { return a.Delay == b.Delay; }},
        {"DelChannel", [](auto& a, auto& b) { return a.DelChannel == b.DelChannel; }},
    };
    for (const BadValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTVGuide mine(ctx);
        changeEverything(mine);
        // changeEverything leaves area 30 off, which is also its default. Switched on, a loaded
        // value and a default can be told apart.
        mine.TVArea[30] = true;
        // A copy does the saving, because SaveSettings may correct fields of the object it is
        // called on and mine is the reference for the comparisons.
        TTVGuide(mine).SaveSettings();
        edit([&](RegistryKey& k) {
            const QString name = QLatin1String(c.name);
            if (c.kind < 0) k.deleteValue(name);
            if (c.kind == int(RegKind::Dword)) k.writeDword(name, 1);
            // For "Font Size" this text spells the very number that was saved. A load that
            // converted it would give 12 and fail, since the default 9 is expected.
            if (c.kind == int(RegKind::String)) k.writeString(name, QStringLiteral("12"));
            // Four bytes are the wrong length for a double, so for "Delay" the kind is right and
            // only the size is bad.
            if (c.kind == int(RegKind::Binary)) k.writeBinary(name, QByteArray(4, '\0'));
        });
        TTVGuide g(ctx);
        g.LoadSettings();
        // Never loaded, so it holds what the constructor sets: the values a bad entry must leave
        // in place.
        const TTVGuide fresh(ctx);
        for (const auto& f : fields) {
            const bool bad = f.first == c.notLoaded;
            EXPECT_TRUE(f.second(g, bad ? fresh : mine))
                << f.first << (bad ? " should keep its default" : " should be loaded");
        }
        // A close saves what was loaded: the next start has the user's values again.
        g.SaveSettings();
        TTVGuide next(ctx);
        next.LoadSettings();
        EXPECT_EQ(next.FontName, mine.FontName);
        // Without its count the list loads as empty, and the save above then stored an empty list,
        // so the stations are not expected back in that one case.
        EXPECT_EQ(next.DelChannel,
                  c.notLoaded == std::string("DelChannel") ? QStringList() : mine.DelChannel);
    }
}

TEST_F(Settings, AMissingValueKeepsWhatAnEarlierLoadLeft) {
    saved();
    edit([](RegistryKey& k) {
        k.deleteValue(QStringLiteral("Proxy"));
        k.deleteValue(QStringLiteral("Cell Height"));
        k.deleteValue(QStringLiteral("Del Channel Count"));
        k.writeDword(QStringLiteral("Del Channel1"), 5); // not a text: left out
    });
    TTVGuide g(ctx);
    g.Proxy = QStringLiteral("proxy.example");
    g.CellHeight = 33; // as an earlier load may have left it
    g.DelChannel = {QStringLiteral("ＮＨＫ総合")};
    g.LoadSettings();
    EXPECT_EQ(g.Proxy, QStringLiteral("proxy.example"));
    EXPECT_EQ(g.CellHeight, 33);
    EXPECT_EQ(g.FontSize, 9);
    // With no stored count the list is left untouched, not emptied.
    EXPECT_EQ(g.DelChannel, QStringList{QStringLiteral("ＮＨＫ総合")});

    edit([](RegistryKey& k) {
        // Indexes 0 to 2 are now read. 1 is still the number written above and is skipped, so the
        // two texts close up into a list of two entries without a gap.
        k.writeDword(QStringLiteral("Del Channel Count"), 3);
        k.writeString(QStringLiteral("Del Channel0"), QStringLiteral("ＴＢＳ"));
        k.writeString(QStringLiteral("Del Channel2"), QStringLiteral("テレビ東京"));
    });
    g.LoadSettings();
    EXPECT_EQ(g.DelChannel, (QStringList{QStringLiteral("ＴＢＳ"), QStringLiteral("テレビ東京")}));
}

// Regression: on a first run the window placement creates the settings key
// before any setting is saved; the close then reloaded an empty "Data Path"
// and "URL" and saved them, so the next start looked for its listings in the
// working folder and could download nothing.
TEST_F(Settings, AnEmptyDataPathOrURLTakesItsDefaultAndBothKeepTheirSeparator) {
    struct {
        const char* dataPath; // null: value missing
        const char* url;
        QString wantDataPath;
        QString wantUrl;
    } cases[] = {
        {nullptr, nullptr, ctx.defaultDataPath, TTVGuide::defaultUrl()},
        {"", "", ctx.defaultDataPath, TTVGuide::defaultUrl()},
        {"/srv/tv", "http://guide.example/tv", QStringLiteral("/srv/tv/"),
         QStringLiteral("http://guide.example/tv/")},
        {"/srv/tv/", "http://guide.example/", QStringLiteral("/srv/tv/"),
         QStringLiteral("http://guide.example/")},
    };
    for (const auto& c : cases) {
        // In the first case the key does not exist yet, so this creates one holding nothing but
        // "Top1". Each later case writes or deletes both texts, so nothing carries over from the
        // case before.
        edit([&](RegistryKey& k) {
            k.writeDword(QStringLiteral("Top1"), 10); // what the placement leaves on a first run
            if (c.dataPath)
                k.writeString(QStringLiteral("Data Path"), QString::fromUtf8(c.dataPath));
            else
                k.deleteValue(QStringLiteral("Data Path"));
            if (c.url)
                k.writeString(QStringLiteral("URL"), QString::fromUtf8(c.url));
            else
                k.deleteValue(QStringLiteral("URL"));
        });
        TTVGuide g(ctx);
        g.LoadSettings();
        // The condition also keeps a null pointer from being streamed into the message.
        EXPECT_EQ(g.DataPath, c.wantDataPath) << (c.dataPath ? c.dataPath : "(missing)");
        EXPECT_EQ(g.URL, c.wantUrl) << (c.url ? c.url : "(missing)");
    }
}

TEST_F(Settings, BooleansTakeTheLowByteAndTVArea47IsNeverRead) {
    saved();
    edit([](RegistryKey& k) {
        // The low byte of 0x100 is 00, so this reads as false although the number is not zero;
        // 0x1FF below ends in FF and reads as true.
        k.writeDword(QStringLiteral("File Skip"), 0x100);
        k.writeDword(QStringLiteral("is Alarm"), 0x1FF);
        k.writeDword(QStringLiteral("TV Area 47"), 1);
        k.writeDword(QStringLiteral("is OverTime"), 0); // read back under the name "is OVerTime"
    });
    TTVGuide g(ctx);
    g.LoadSettings();
    EXPECT_FALSE(g.FileSkip);
    EXPECT_TRUE(g.IsAlarm);
    EXPECT_FALSE(g.TVArea[47]);
    EXPECT_FALSE(g.IsOverTime);
    // The field stayed false because the stored 1 was not read, and saving writes that false back
    // over it.
    g.SaveSettings();
    // Starts at a value that is neither 0 nor 1, so a read that left it untouched could not pass
    // for a stored 0.
    quint32 v = 7;
    EXPECT_EQ(store.openForReading(kKey)->readDword(QStringLiteral("TV Area 47"), v), RegistryKey::Read::Ok);
    EXPECT_EQ(v, 0u);
}

// The second row holds accepted values at the low end: height 1, count 2 and delay 0.1 stay.
// Height 0, count 1 and delay 0 are replaced by 16, 30 and 1.0. NaN needs its own row because
// every ordered comparison with it is false, so a plain "delay <= 0" would not catch it.
TEST_F(Settings, SavingCorrectsThreeValues) {
    struct Case {
        int cellHeight, cellMaxCount;
        double delay;
        int wantHeight, wantMax;
        double wantDelay;
    } cases[] = {
        {0, 1, -2, 16, 30, 1.0},
        {1, 2, 0.1, 1, 2, 0.1},
        {-5, -1, 0, 16, 30, 1.0},
        {16, 30, std::nan(""), 16, 30, 1.0},
    };
    for (const Case& c : cases) {
        TTVGuide g(ctx);
        g.CellHeight = c.cellHeight;
        g.CellMaxCount = c.cellMaxCount;
        g.Delay = c.delay;
        g.SaveSettings();
        // The correction is made in the object as well as in the file, so the running program and
        // the next start agree.
        EXPECT_EQ(g.CellHeight, c.wantHeight);
        EXPECT_EQ(g.CellMaxCount, c.wantMax);
        EXPECT_EQ(g.Delay, c.wantDelay);
        TTVGuide back(ctx);
        back.LoadSettings();
        EXPECT_EQ(back.CellHeight, c.wantHeight);
        EXPECT_EQ(back.CellMaxCount, c.wantMax);
        EXPECT_EQ(back.Delay, c.wantDelay);
    }
}

TEST_F(Settings, HiddenStationsReducedFromFiveToThree) {
    {
        TTVGuide g(ctx);
        g.DelChannel = {"A", "B", "C", "D", "E"};
        g.SaveSettings();
    }
    // A new object has to load first: the count it reads, 5, tells the later save how far old
    // station values reach.
    TTVGuide g(ctx);
    g.LoadSettings();
    EXPECT_EQ(g.DelChannelCount, 5);
    g.DelChannel = {"A", "C", "E"};
    g.SaveSettings();
    EXPECT_EQ(g.DelChannelCount, 5); // not changed by the save
    auto key = store.openForReading(kKey);
    quint32 count = 0;
    key->readDword(QStringLiteral("Del Channel Count"), count);
    EXPECT_EQ(count, 3u);
    const char* names[] = {"A", "C", "E"};
    for (int i = 0; i < 3; ++i) {
        QString s;
        EXPECT_EQ(key->readString(QStringLiteral("Del Channel%1").arg(i), s), RegistryKey::Read::Ok);
        EXPECT_EQ(s, QLatin1String(names[i]));
    }
    // Three stations were written over indexes 0 to 2; 3 and 4 lie between the new length and the
    // loaded count and are deleted, or they would stay behind as stale values.
    EXPECT_FALSE(key->valueExists(QStringLiteral("Del Channel3")));
    EXPECT_FALSE(key->valueExists(QStringLiteral("Del Channel4")));
}

TEST_F(Settings, LeftOverStationsAreOnlyThoseTheLastLoadCounted) {
    {
        TTVGuide g(ctx);
        g.DelChannel = {"A", "B", "C"};
        g.SaveSettings();
    }
    // The save builds its names from plain numbers, so index 3 would be "Del Channel3"; this
    // spelling is not one of its own.
    edit([](RegistryKey& k) { k.writeString(QStringLiteral("Del Channel03"), QStringLiteral("kept")); });
    TTVGuide never(ctx); // never loaded: its count is 0, so nothing is deleted
    never.DelChannel = {"X"};
    never.SaveSettings();
    auto key = store.openForReading(kKey);
    // The single station replaced index 0 only, and index 2 is still there from the first save.
    EXPECT_TRUE(key->valueExists(QStringLiteral("Del Channel2")));
    EXPECT_TRUE(key->valueExists(QStringLiteral("Del Channel03")));
}

TEST_F(Settings, AHugeStationCountIsBoundedByTheValuesThere) {
    {
        TTVGuide g(ctx);
        g.DelChannel = {"A", "B"};
        g.SaveSettings();
    }
    edit([](RegistryKey& k) { k.writeDword(QStringLiteral("Del Channel Count"), 0x7FFFFFFF); });
    TTVGuide g(ctx);
    g.LoadSettings();
    // The number is kept as read, so the save below cannot rely on it and needs a bound of its
    // own.
    EXPECT_EQ(g.DelChannelCount, 0x7FFFFFFF);
    ASSERT_GE(g.DelChannel.size(), 2);
    // A loose limit: the key holds 95 values here, the 93 of a default save and two stations.
    EXPECT_LT(g.DelChannel.size(), 200);
    EXPECT_EQ(g.DelChannel[0], QStringLiteral("A"));
    g.DelChannel = {"A"};
    g.SaveSettings(); // deletes Del Channel1 without walking two thousand million indexes
    EXPECT_FALSE(store.openForReading(kKey)->valueExists(QStringLiteral("Del Channel1")));
}

TEST_F(Settings, AKeyThatCannotBeOpenedWritesNothingSilently) {
    const QString dir = freshDir();
    // A plain file stands where the store's path needs a folder, so opening fails for any user;
    // withdrawn permissions would not stop root.
    QFile blocker(dir + QStringLiteral("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RegistryStore blocked(dir + QStringLiteral("file/registry.reg"));
    AppContext c{blocked, clock, errors, QString(), QStringLiteral("/d/"), QString()};
    TTVGuide g(c);
    EXPECT_NO_THROW(g.SaveSettings());
}

TEST_F(Settings, AValueThatCannotBeWrittenRaisesAnErrorNamingIt) {
    saved();
    TTVGuide g(ctx);
    g.LoadSettings();
    // Long enough to push the file over the 3000-byte limit set below.
    g.Proxy = QString(5000, QLatin1Char('p'));
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process. Ignored, a write beyond the limit fails with an
    // error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 3000; // a full disk
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
        g.SaveSettings();
        // Not fatal on purpose: an assertion would leave the function here and keep the small
        // limit for the tests that follow.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The name expected is that of the first value in saving order, not of the long "Proxy"
        // that makes the file too big.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Data Path"))) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    TTVGuide back(ctx);
    back.LoadSettings();
    EXPECT_EQ(back.Proxy, QString()); // the file is as before the failed save
}

} // namespace

namespace {
// The copy must be able to save by itself. 14 differs from the default 9, so the last check passes
// only if b wrote the value it took from a.
TEST(SettingsObject, CanBeCopiedAndAssigned) {
    RegistryStore store(freshDir() + QStringLiteral("registry.reg"));
    FakeClock clock;
    ErrorSinks errors;
    AppContext ctx{store, clock, errors, QString(), QStringLiteral("/d/"), QString()};
    TTVGuide a(ctx);
    a.FontSize = 14;
    TTVGuide b(ctx);
    b = a;
    EXPECT_EQ(b.FontSize, 14);
    b.SaveSettings();
    TTVGuide c(ctx);
    c.LoadSettings();
    EXPECT_EQ(c.FontSize, 14);
}
} // namespace
