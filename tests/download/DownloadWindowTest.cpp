// The download window: its look, the start on the first paint, the closing
// by itself, the main window's flag, the completion sound, the suspend
// notice, the close box and the errors it receives while it exists.
#include "download/frmDLL.h"

#include "data/Areas.h"
#include "download/DownloadSpan.h"
#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/PowerNotices.h"
#include "platform/Registry.h"
#include "platform/Tones.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSite.h"
#include "ui/MainLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

// Stands in for the main window. It keeps each open flag in a map, and changes counts the
// setOpenFlag calls, even those that set the value a flag already had, so a count of 0 proves the
// flags were left alone.
class FakeMain : public MainLink {
public:
    explicit FakeMain(const AppContext& ctx) : m_settings(ctx) {}
    // A flag that was never set reads as false; the count check comes first because at() throws on
    // a missing key.
    bool openFlag(OpenFlag f) const override { return m_flags.count(f) && m_flags.at(f); }
    void setOpenFlag(OpenFlag f, bool open) override {
        m_flags[f] = open;
        ++changes;
    }
    TTVGuide& liveSettings() override { return m_settings; }
    void ApplySettings() override {}
    QWidget* widget() override { return nullptr; }
    int changes = 0;

private:
    TTVGuide m_settings;
    std::map<OpenFlag, bool> m_flags;
};

// 2027-04-14 at 21:00, that is the date plus 0.875. The Saturday before it is the 10th, so a span
// of 0 weeks is that one day and a span of 2 weeks runs to the 24th.
double wednesday() {
    double t = 0;
    dt::tryEncodeDate(2027, 4, 14, t);
    return t + 21.0 / 24;
}

// Everything a window under test needs, on a fresh registry file and data folder. The member order
// matters: registry, clock and errors must exist before ctx is built from them, and ctx before
// main.
struct Env {
    RegistryStore registry{freshDir(QStringLiteral("reg")) + QStringLiteral("registry.reg")};
    FakeClock clock{wednesday()};
    ErrorSinks errors;
    AppContext ctx;
    FakeMain main;
    RecordingTones tones;
    PowerNotices power;
    QString data = freshDir(QStringLiteral("data"));

    explicit Env(const QString& firstArgument)
        : ctx{registry, clock, errors, firstArgument, freshDir(), QString()}, main(ctx) {
        // Only an interactive context gets the main window; with an argument such as "/D" the
        // pointer stays unset, and main.changes can show that nothing reached it.
        if (ctx.interactive()) ctx.mainWindow = &main;
        ctx.tones = &tones;
        ctx.power = &power;
    }
    // Saves settings through the context's registry, so call it before creating the window that is
    // to use them. The defaults here select no area and no download; change runs after them and
    // can override each one.
    void settings(const std::function<void(TTVGuide&)>& change) {
        TTVGuide g(ctx);
        g.LoadSettings();
        g.DataPath = data;
        g.NoDLL = true;
        g.TVArea.fill(false);
        change(g);
        g.SaveSettings();
    }
};

// Shows the window and lets events run until it has closed itself.
bool runUntilClosed(TFormDLL& w, int timeoutMs = 30000) {
    w.show();
    // The limit is checked between event rounds only, so a handler that runs long is not
    // interrupted by it.
    QElapsedTimer t;
    t.start();
    // Both conditions are needed: a window hidden before its run began does not count as closed,
    // and one that has started must still disappear.
    while (!w.started() || w.isVisible()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(DownloadWindow, LooksAsDescribedAndFixesItsSpanWhenCreated) {
    Env env{QString()};
    env.settings([](TTVGuide& g) { g.DLLWeeks = 2; });
    TFormDLL w(env.ctx);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("TVガイドをダウンロード中"));
    EXPECT_EQ(w.size(), QSize(340, 102));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed border";
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    auto* button = w.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("キャンセル"));
    auto* bar = w.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 100);
    double sat = 0, sat2 = 0;
    dt::tryEncodeDate(2027, 4, 10, sat);
    dt::tryEncodeDate(2027, 4, 24, sat2);
    // The clock stands at Wednesday the 14th: first is Saturday the 10th, and two weeks add 14
    // days, which gives the 24th.
    EXPECT_EQ(w.daySpan().first, sat);
    EXPECT_EQ(w.daySpan().last, sat2);
    EXPECT_FALSE(w.started()) << "nothing runs before the first paint";
}

TEST(DownloadWindow, Screenshot) {
    Env env{QString()};
    env.settings([](TTVGuide&) {}); // no area: a run started by the paint finds nothing to do
    TFormDLL w(env.ctx);
    auto* button = w.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    const QImage shot = saveScreenshot(w, QStringLiteral("download.png"));
    // The image is in device pixels: a window of 340 x 102 at a ratio of 2 gives 680 x 204.
    EXPECT_EQ(shot.size(), w.size() * w.devicePixelRatio());
    EXPECT_GT(distinctColours(shot), 8);
    EXPECT_TRUE(hasGlyphs(*button, button->text()));
    // The button's rectangle in window coordinates. The caption is then cleared and the window
    // grabbed again, so within this area the two images should differ by the text alone.
    const QRect area(button->mapTo(&w, QPoint(0, 0)), button->size());
    button->setText(QString());
    EXPECT_GT(differingPixels(shot, w.grab().toImage(), area), 40)
        << "the button's Japanese caption is drawn";
    button->setText(QStringLiteral("キャンセル"));
}

TEST(DownloadWindow, InteractiveRunSetsTheFlagPlaysTheSoundAndCloses) {
    Env env{QString()};
    env.settings([](TTVGuide&) {});
    {
        TFormDLL w(env.ctx);
        // The flag is up from construction, before the window is shown.
        EXPECT_TRUE(env.main.openFlag(OpenFlag::Download));
        ASSERT_TRUE(runUntilClosed(w));
        // Checked while the window object still exists: closing clears the flag, not the
        // destructor.
        EXPECT_FALSE(env.main.openFlag(OpenFlag::Download));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("ダウンロード終了..."));
        // The closing text appears even though nobody cancelled this run.
        EXPECT_EQ(w.statusText(), QStringLiteral("中断処理中..."));
    }
    // Counted after the window is destroyed, so a second sound from its destructor would show here
    // too.
    ASSERT_EQ(env.tones.played().size(), 1u);
    EXPECT_EQ(env.tones.played().front(), completionTones());
    EXPECT_FALSE(env.main.openFlag(OpenFlag::Download));
    EXPECT_TRUE(env.errors.empty()) << "the window stops receiving errors when it goes";
}

TEST(DownloadWindow, UnattendedRunIsSilentAndTouchesNoMainWindow) {
    Env env(QStringLiteral("/D"));
    env.settings([](TTVGuide& g) { g.TVArea[12] = true; });
    // A span from 0 to -1 holds no days, so no page is written: the run has an area selected but
    // nothing stored to read.
    ASSERT_EQ(writeDemoPages(DemoSite(3), env.data, {12}, 0, -1), 0);
    TFormDLL w(env.ctx);
    ASSERT_TRUE(runUntilClosed(w));
    EXPECT_TRUE(env.tones.played().empty());
    EXPECT_EQ(env.main.changes, 0);
}

TEST(DownloadWindow, ADeleteOnCloseWindowClosedMidRunGoesOnlyAfterItsRun) {
    Env env{QString()};
    DaySpan span = downloadDaySpan(wednesday(), 0);
    TestSite server(env.clock.peek());
    server.setPageFault(12, span.first, 1, DemoFault::Stall);
    env.settings([&](TTVGuide& g) {
        g.NoDLL = false;
        g.FileSkip = false;
        g.DLLWeeks = 0;
        // Ten minutes, so that the close ends the stalled request and not the time limit.
        g.TimeOut = 600;
        g.TVArea[12] = true;
        g.URL = server.url();
    });
    // The QPointer turns null when the window is deleted, which is what the loop below waits for.
    // That loop has no time limit: a window that is never deleted would hang the test.
    QPointer<TFormDLL> w = new TFormDLL(env.ctx);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    // Closed while the request for the stalled page is pending.
    server.onRequest([w](const QString&) { QTimer::singleShot(0, w, [w] { w->close(); }); });
    while (w)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(w.isNull()) << "deleted once its run had ended";
    EXPECT_EQ(env.tones.played().size(), 1u);
    EXPECT_TRUE(env.errors.empty());
}

TEST(DownloadWindow, ASuspendNoticeCancelsTheRun) {
    Env env{QString()};
    env.settings([](TTVGuide&) {});
    TFormDLL w(env.ctx);
    EXPECT_FALSE(w.run().cancelled());
    // The window is never shown here, so the notice must reach the run before it has started.
    env.power.announceSuspend();
    EXPECT_TRUE(w.run().cancelled());
}

TEST(DownloadWindow, TakesUnexpectedErrorsIntoItsStatusLineAndClosesOnOne) {
    Env env{QString()};
    env.settings([&](TTVGuide& g) {
        g.NoDLL = false;
        g.TVArea[12] = true;
        g.URL = QStringLiteral("http://127.0.0.1:9/");
    });
    // The page folder cannot be made: the first page file cannot be created.
    QDir().mkpath(areas::areaFolder(env.data, 12));
    // An empty plain file takes the name of the page folder, so neither the folder nor a file
    // beneath it can be made.
    QFile(areas::areaFolder(env.data, 12) + QStringLiteral("table")).open(QIODevice::WriteOnly);
    TFormDLL w(env.ctx);
    // Reported before the window is shown: it receives errors from its construction on.
    env.errors.report(QStringLiteral("something went wrong"));
    EXPECT_EQ(w.statusText(), QStringLiteral("something went wrong"));
    ASSERT_TRUE(runUntilClosed(w));
    EXPECT_TRUE(w.statusText().startsWith(QStringLiteral("Cannot create "))) << w.statusText().toStdString();
    EXPECT_TRUE(env.tones.played().empty()) << "an error ends the run before the sound";
    EXPECT_FALSE(env.main.openFlag(OpenFlag::Download));
}

TEST(DownloadWindow, CancelButtonEscAndCloseBoxEndAStalledRequestPromptly) {
    enum class How { Button, Esc, CloseBox };
    for (How how : {How::Button, How::Esc, How::CloseBox}) {
        Env env{QString()};
        DaySpan span = downloadDaySpan(wednesday(), 0);
        TestSite server(env.clock.peek());
        // The very first page stalls, which is why exactly one request is expected below.
        server.setPageFault(12, span.first, 0, DemoFault::Stall);
        env.settings([&](TTVGuide& g) {
            g.NoDLL = false;
            g.FileSkip = false;
            g.DLLWeeks = 0;
            // Far beyond the 30 seconds runUntilClosed allows, so the test passes only if the
            // user's action ends the request.
            g.TimeOut = 600;
            g.TVArea[12] = true;
            g.URL = server.url();
        });
        TFormDLL w(env.ctx);
        // Once the stalled page has been asked for, the run waits on it: then the user ends it.
        server.onRequest([&w, how](const QString&) {
            // The zero timer moves the user's action to a later event round, after the site's
            // request handler has returned.
            QTimer::singleShot(0, &w, [&w, how] {
                if (how == How::Button) w.findChild<QPushButton*>()->click();
                if (how == How::Esc) QTest::keyClick(&w, Qt::Key_Escape);
                if (how == How::CloseBox) w.close();
            });
        });
        ASSERT_TRUE(runUntilClosed(w));
        EXPECT_TRUE(w.run().cancelled());
        EXPECT_EQ(server.requestCount(), 1);
        // The window shows "中断処理中..." when it closes; the aborted request reports after it.
        EXPECT_EQ(w.statusText(), QStringLiteral("Failed : 404 Connection aborted on request"));
        // The cancel comes before any page is complete, so neither a page nor a day file may
        // appear.
        EXPECT_FALSE(QFileInfo::exists(areas::dayFile(env.data, 12, span.first)));
        EXPECT_FALSE(QFileInfo::exists(areas::pageFile(env.data, 12, span.first, 0)));
        EXPECT_EQ(env.tones.played().size(), 1u) << "a cancelled interactive run still plays the sound";
        EXPECT_FALSE(env.main.openFlag(OpenFlag::Download));
    }
}
