// Window placement: restored on the first showing, stored on closing and on
// destruction, centred where the stored place does not fit, cleared when off.
#include "settings/qFormSet.h"

#include "platform/Registry.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The last part is the window title that form() sets, because the form name starts as the title
// and the key is built from it. Change one without the other and stored() looks in a key that no
// window wrote.
const QString kKey = QStringLiteral("\\Software\\Korvane\\Plumora");

// gtest builds a new fixture for each test, so every test begins with its own store object. The
// windows are locals of the tests and go before the store, which they still write to while being
// destroyed.
class Placement : public ::testing::Test {
protected:
    Placement() : store(freshDir() + QStringLiteral("registry.reg")) {}

    // A window as the main window sets it up: designed at 100,80 sized 400x300.
    std::unique_ptr<QWidget> form(bool fixed = false) {
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle(QStringLiteral("Plumora"));
        w->resize(400, 300);
        w->move(100, 80); // the frame's place, as stored
        if (fixed) w->setFixedSize(400, 300);
        // Nothing deletes this by hand: it is a child of the window, goes with it, and is found
        // again through findChild() by the tests that need it.
        auto* set = new TqFormSet(w.get(), store);
        set->setEnabled(true);
        // These five names must match the ones storeValues() writes and the tests pass to
        // stored().
        set->setTopName(QStringLiteral("Top1"));
        set->setLeftName(QStringLiteral("Left1"));
        set->setWidthName(QStringLiteral("Width1"));
        set->setHeightName(QStringLiteral("Height1"));
        set->setWindowStateName(QStringLiteral("WindowState1"));
        return w;
    }
    void storeValues(int top, int left, int width, int height, int state) {
        auto key = store.open(kKey, true);
        // The cast keeps a negative coordinate as its value modulo 2^32, so -8 would be stored as
        // 4294967288.
        key->writeDword(QStringLiteral("Top1"), static_cast<quint32>(top));
        key->writeDword(QStringLiteral("Left1"), static_cast<quint32>(left));
        key->writeDword(QStringLiteral("Width1"), static_cast<quint32>(width));
        key->writeDword(QStringLiteral("Height1"), static_cast<quint32>(height));
        key->writeDword(QStringLiteral("WindowState1"), static_cast<quint32>(state));
    }
    quint32 stored(const char* name) {
        auto key = store.openForReading(kKey);
        // A missing key leaves this marker, so a test that expects 0, such as the one for
        // WindowState1, fails instead of passing on a value that was never written.
        quint32 v = 0xDEAD;
        if (key) key->readDword(QLatin1String(name), v);
        return v;
    }
    static QRect screen(const QWidget& w) { return w.screen()->availableGeometry(); }
    // A half to the even number, spelled out.
    static int centre(int screenExtent, int formExtent) {
        // Worked out apart from centredOffset(), so the placement tests do not compare that
        // function with itself. For 600 and 201 the difference is 399, the division cuts 199.5 to
        // 199, and as 199 is odd it moves on to 200. For 600 and 203 it cuts 198.5 to 198, which
        // is even and stays.
        const int twice = screenExtent - formExtent;
        int q = twice / 2;
        if (twice % 2 != 0 && q % 2 != 0) q += twice > 0 ? 1 : -1;
        return q;
    }

    RegistryStore store;
};

// The two neighbouring halves are both needed: cutting off the fraction would give 199 for the
// first, and rounding halves up would give 199 for the second. The negative pairs cover a form
// larger than the screen.
TEST(PlacementRounding, HalvesGoToTheEvenNumber) {
    EXPECT_EQ(centredOffset(600, 201), 200); // 199.5
    EXPECT_EQ(centredOffset(600, 203), 198); // 198.5
    EXPECT_EQ(centredOffset(600, 200), 200);
    EXPECT_EQ(centredOffset(300, 401), -50); // -50.5
    EXPECT_EQ(centredOffset(300, 403), -52); // -51.5
}

TEST_F(Placement, FirstOpeningKeepsTheDesignAndClosingStoresTheFiveValues) {
    auto w = form();
    w->show();
    EXPECT_EQ(w->pos(), QPoint(100, 80));
    EXPECT_EQ(w->size(), QSize(400, 300));
    EXPECT_FALSE(store.keyExists(kKey)); // showing wrote nothing
    // The new place differs from the design and its two numbers differ from each other, so storing
    // the old place or swapping top and left would show.
    w->move(120, 90);
    w->close();
    EXPECT_EQ(stored("Top1"), 90u);
    EXPECT_EQ(stored("Left1"), 120u);
    EXPECT_EQ(stored("Width1"), 400u);
    EXPECT_EQ(stored("Height1"), 300u);
    EXPECT_EQ(stored("WindowState1"), 0u);
}

TEST_F(Placement, ThePlaceAndSizeComeBackAndDestructionStoresToo) {
    storeValues(60, 50, 500, 350, 0);
    {
        auto w = form();
        w->show();
        EXPECT_EQ(w->pos(), QPoint(50, 60));
        EXPECT_EQ(w->size(), QSize(500, 350));
        w->move(70, 75); // destroyed without a close request
    }
    EXPECT_EQ(stored("Top1"), 75u);
    EXPECT_EQ(stored("Left1"), 70u);
}

// Each direction is judged by itself: a bad top is centred while a good left of 40 is kept. The
// limit is strict, so a place exactly at y + height stays and only one past it is centred.
TEST_F(Placement, APlaceBeyondTheScreenIsCentred) {
    const QRect s = QApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        int top, left;
        bool centreTop, centreLeft;
    } cases[] = {
        {"top below the screen", s.y() + s.height() + 10, 40, true, false},
        {"left beyond the screen", 30, s.x() + s.width() + 1, false, true},
        {"at the very edge stays", s.y() + s.height(), s.x() + s.width(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The odd size brings the half rule into play: on a screen 800 wide, a frame of 401 leaves
        // 399, and 199.5 becomes 200.
        storeValues(c.top, c.left, 401, 301, 0);
        auto w = form();
        w->show();
        EXPECT_EQ(w->size(), QSize(401, 301));
        // The frame's size is read after show(), because the window frame's margins are not known
        // before the window is shown.
        EXPECT_EQ(w->pos().y(),
                  c.centreTop ? s.y() + centre(s.height(), w->frameGeometry().height()) : c.top);
        EXPECT_EQ(w->pos().x(),
                  c.centreLeft ? s.x() + centre(s.width(), w->frameGeometry().width()) : c.left);
    }
}

TEST_F(Placement, AFixedSizeDialogRestoresOnlyItsPlaceAndState) {
    // The stored size differs from the fixed 400x300, so applying it by mistake would be seen.
    storeValues(60, 50, 900, 700, 0);
    auto w = form(true);
    w->show();
    EXPECT_EQ(w->size(), QSize(400, 300));
    EXPECT_EQ(w->pos(), QPoint(50, 60));
}

TEST_F(Placement, AMissingOrMistypedValueStopsThereAndCentres) {
    struct Case {
        const char* what;
        const char* name;
        bool remove;
        QSize size;
    } cases[] = {
        {"Left1 deleted", "Left1", true, QSize(500, 350)},
        {"Width1 as a text", "Width1", false, QSize(400, 350)},
        {"WindowState1 deleted", "WindowState1", true, QSize(500, 350)},
    };
    // The expected sizes show how far reading gets: a text in Width1 still lets the height of 350
    // in but leaves the design width of 400, and without Left1 both sizes are applied. The place
    // is centred in each case, although Top1 is still valid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeValues(60, 50, 500, 350, 0);
        {
            auto key = store.open(kKey, false);
            if (c.remove)
                key->deleteValue(QLatin1String(c.name));
            else
                key->writeString(QLatin1String(c.name), QStringLiteral("500"));
        }
        auto w = form();
        w->show();
        const QRect s = screen(*w);
        EXPECT_EQ(w->size(), c.size);
        EXPECT_EQ(w->pos(), QPoint(s.x() + centre(s.width(), w->frameGeometry().width()),
                                   s.y() + centre(s.height(), w->frameGeometry().height())));
    }
}

TEST_F(Placement, AWindowLeftMaximisedReopensMaximised) {
    {
        auto w = form();
        w->show();
        w->showMaximized();
        // The change of state can arrive through the event queue, so it is let through before the
        // window is asked and closed.
        QApplication::processEvents();
        ASSERT_TRUE(w->isMaximized());
        w->close();
    }
    EXPECT_EQ(stored("WindowState1"), 2u);
    auto w = form();
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->isMaximized());
}

TEST_F(Placement, NamesKeepTheirFirst32Characters) {
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(QString(40, QLatin1Char('t')));
    auto* set = new TqFormSet(w.get(), store);
    EXPECT_EQ(set->FormName(), QString(32, QLatin1Char('t')));
    // The limit counts QString characters, not bytes: 3 and 37 make 40, and the cut keeps the 3
    // and 29 of the x's.
    set->setFormName(QStringLiteral("番組表") + QString(37, QLatin1Char('x')));
    EXPECT_EQ(set->FormName().size(), 32);
    EXPECT_EQ(set->placementKey(),
              QStringLiteral("\\Software\\Korvane\\番組表") + QString(29, QLatin1Char('x')));
    set->setTopName(QString(40, QLatin1Char('T')));
    EXPECT_EQ(set->TopName(), QString(32, QLatin1Char('T')));
    set->setEnabled(true);
    w->show();
    w->close();
    EXPECT_TRUE(store.keyExists(set->placementKey()));
    EXPECT_TRUE(store.openForReading(set->placementKey())->valueExists(QString(32, QLatin1Char('T'))));
}

TEST_F(Placement, DisabledAtDestructionClearsThePlacement) {
    // Under the settings key the five values go and the settings stay.
    storeValues(60, 50, 500, 350, 0);
    // This extra value keeps the key from becoming empty, so the key must survive the clearing.
    store.open(kKey, false)->writeString(QStringLiteral("URL"), QStringLiteral("http://x/"));
    {
        auto w = form();
        w->findChild<TqFormSet*>()->setEnabled(false);
        w->show();
        EXPECT_EQ(w->pos(), QPoint(100, 80)); // nothing restored
    }
    auto key = store.openForReading(kKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->valueNames(), QStringList{QStringLiteral("URL")});

    // A key of its own goes when it is left empty.
    {
        auto w = std::make_unique<QWidget>();
        auto* set = new TqFormSet(w.get(), store);
        set->setFormName(QStringLiteral("Other"));
        set->setEnabled(true);
        w->show();
        // Closing while enabled writes the key that the destructor then has to remove. It only
        // hides the window, as WA_DeleteOnClose is not set, so set can still be used below.
        w->close();
        EXPECT_TRUE(store.keyExists(QStringLiteral("\\Software\\Korvane\\Other")));
        set->setEnabled(false);
    }
    EXPECT_FALSE(store.keyExists(QStringLiteral("\\Software\\Korvane\\Other")));
    EXPECT_TRUE(store.keyExists(kKey));
}

TEST_F(Placement, RestoreCalledByTheWindowShowsItAndRunsOnce) {
    storeValues(60, 50, 500, 350, 0);
    auto w = form();
    w->findChild<TqFormSet*>()->RestorePlacement();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(50, 60));
    // Moved while hidden to a place other than the stored one, so a second restore would put the
    // window back at 50,60.
    w->hide();
    w->move(10, 10);
    w->show(); // no second restore
    EXPECT_EQ(w->pos(), QPoint(10, 10));
}

} // namespace
