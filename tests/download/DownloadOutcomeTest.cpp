// What the download window reports of an unattended run, for its summary line:
// the counts, and why it ended early (the time limit, a suspend notice, the
// close box, an error).
#include "download/frmDLL.h"

#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/PowerNotices.h"
#include "platform/Registry.h"
#include "platform/RunOutcome.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Day numbers count whole days, so 21.0 / 24 adds 0.875 of a day: 14 April 2027 at 21:00. A fixed
// moment gives the same span on whatever day the tests run.
double wednesday() {
    double t = 0;
    dt::tryEncodeDate(2027, 4, 14, t);
    return t + 21.0 / 24;
}

// The order of the members matters, as they are initialised from top to bottom: ctx is built from
// registry, clock and errors, and server from span.first.
struct Unattended {
    RegistryStore registry{freshDir(QStringLiteral("reg")) + QStringLiteral("registry.reg")};
    FakeClock clock{wednesday()};
    ErrorSinks errors;
    PowerNotices power;
    RunOutcome outcome;
    AppContext ctx{registry, clock, errors, QStringLiteral("/D"), freshDir(), QString()};
    QString data = freshDir(QStringLiteral("data"));
    DaySpan span = downloadDaySpan(wednesday(), 0);
    TestSite server{span.first};

    // ctx holds pointers to this object's own members, so a copied Unattended would still report
    // into the first one.
    Unattended() {
        ctx.power = &power;
        ctx.outcome = &outcome;
    }
    // Saves through ctx, which is all that run() hands the window, so it has to be called before
    // run().
    void settings(int timeOut) {
        TTVGuide g(ctx);
        g.LoadSettings();
        g.DataPath = data;
        g.URL = server.url();
        g.NoDLL = false;
        g.FileSkip = false;
        g.DLLWeeks = 0;
        g.TimeOut = timeOut;
        // Clears whatever areas LoadSettings left on, so that one area on one day makes exactly
        // nine page requests.
        g.TVArea.fill(false);
        g.TVArea[12] = true;
        g.SaveSettings();
    }
    void stallBand(int band) { server.setPageFault(12, span.first, band, DemoFault::Stall); }
    // Shows the window, does what `meanwhile` says after 300 ms, and waits for it to close.
    bool run(const std::function<void(TFormDLL&)>& meanwhile = {}) {
        TFormDLL w(ctx);
        // With w as its context the timer is dropped if the window is destroyed first, so the
        // captured references never dangle.
        if (meanwhile) QTimer::singleShot(300, &w, [&] { meanwhile(w); });
        w.show();
        QElapsedTimer t;
        t.start();
        // A window that has not begun its run must not pass for one that has closed, hence both
        // conditions.
        while (!w.started() || w.isVisible()) {
            // Gives up after 30 s, far below the 600 s limit of the close box case, so that case
            // cannot pass by timing out.
            if (t.elapsed() > 30000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
};

} // namespace

TEST(DownloadOutcome, AFinishedRunReportsItsCounts) {
    Unattended u;
    u.settings(30);
    // One failed page of the nine does not end the run early: the other eight are fetched and the
    // day file is still written.
    u.server.setPageFault(12, u.span.first, areas::bandIndexOfText(QStringLiteral("04")),
                          DemoFault::ServerError);
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.outcome.ending, RunOutcome::Ending::Finished);
    EXPECT_EQ(u.outcome.failures, 1);
    EXPECT_EQ(u.outcome.counts.toStdString(), "8 pages fetched, 1 failed, 0 skipped, 1 day files written");
}

TEST(DownloadOutcome, AnEarlyEndSaysWhatEndedIt) {
    const struct {
        const char* name;
        int timeOut;
        std::function<void(TFormDLL&, Unattended&)> meanwhile;
        RunOutcome::Ending ending;
        QString why;
    } cases[] = {
        {"time limit", 1, {}, RunOutcome::Ending::TimeLimit, QStringLiteral("1 s on %1tokyo/table/%2tb.htm")},
        // The suspend only sets the cancel flag; the time limit then ends the wait, not the run's reason.
        {"suspend", 2, [](TFormDLL&, Unattended& u) { u.power.announceSuspend(); },
         RunOutcome::Ending::Cancelled, QStringLiteral("the system is about to suspend")},
        {"close box", 600, [](TFormDLL& w, Unattended&) { w.close(); }, RunOutcome::Ending::Cancelled,
         QStringLiteral("the window was closed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own registry, server and outcome, so nothing carries over from the
        // case before.
        Unattended u;
        u.settings(c.timeOut);
        // Band 0 is answered and band 1 hangs, which gives one page fetched and one failed in all
        // three cases, with no day file.
        u.stallBand(1);
        ASSERT_TRUE(u.run([&](TFormDLL& w) {
            // The time limit case has an empty function, and calling that would throw.
            if (c.meanwhile) c.meanwhile(w, u);
        }));
        EXPECT_EQ(u.outcome.ending, c.ending);
        const QString page = QString::fromStdString(dt::formatMmdd(u.span.first)) + QStringLiteral("04");
        // Only the time limit text has placeholders; the server's address is not known until the
        // case runs.
        const QString why = c.why.contains(QLatin1Char('%')) ? c.why.arg(u.server.url(), page) : c.why;
        EXPECT_EQ(u.outcome.why.toStdString(), why.toStdString());
        EXPECT_EQ(u.outcome.counts.toStdString(),
                  "1 pages fetched, 1 failed, 0 skipped, 0 day files written");
    }
}

TEST(DownloadOutcome, AnErrorEndsTheRunWithItsText) {
    Unattended u;
    u.settings(30);
    // The page folder cannot be made: the first page file cannot be created.
    QDir().mkpath(areas::areaFolder(u.data, 12));
    // Opening for writing creates a plain file named "table" where the page folder should go,
    // which blocks the making of that folder.
    QFile(areas::areaFolder(u.data, 12) + QStringLiteral("table")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.outcome.ending, RunOutcome::Ending::Error);
    EXPECT_TRUE(u.outcome.why.startsWith(QStringLiteral("Cannot create "))) << u.outcome.why.toStdString();
}
