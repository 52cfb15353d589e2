// The shared routines: opening with attempts, waiting on the clock and
// temporary names.
#include "platform/QfuncLib.h"

#include "platform/DateTime.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Drives the opening, waiting and naming routines with clocks held by the test, so minutes of
// waiting pass at once and the time slept can be checked. Moments are doubles counted in days,
// which is why seconds appear divided by 86400. Two local clocks also change something from inside
// a sleep: one runs an action, the other sets itself back. The files are real ones, in test
// folders or the temporary directory.
double at(int y, int mo, int d, int h, int mi, int s) {
    double date = 0;
    EXPECT_TRUE(dt::tryEncodeDate(y, mo, d, date));
    return date + dt::encodeTime(h, mi, s);
}

// A fake clock that runs an action once its time has passed a given moment,
// from inside a sleep (as another process would create a file meanwhile).
class ActingClock final : public Clock {
public:
    ActingClock(double start, double actAt, std::function<void()> action)
        : m_now(start), m_actAt(actAt), m_action(std::move(action)) {}
    // Time moves only through sleepMs(), so a routine that polled now() without sleeping would
    // never finish.
    double now() override { return m_now; }
    void sleepMs(int ms) override {
        // Milliseconds become a fraction of a day: 60000 ms adds 1/1440.
        m_now += ms / 86400000.0;
        if (!m_done && m_now >= m_actAt) {
            // Marked before the action runs, so the action happens once even if it sleeps on this
            // clock itself.
            m_done = true;
            m_action();
        }
    }
    double m_now;

private:
    double m_actAt;
    std::function<void()> m_action;
    bool m_done = false;
};

// Appending does not create a missing file, and no wait follows the last attempt, here also the
// first.
TEST(QfuncLibOpen, AppendWithOneAttemptOnMissingFileFailsWithoutWaiting) {
    FakeClock clock(at(2024, 5, 1, 12, 0, 0));
    QFile f(freshDir() + QStringLiteral("missing.csv"));
    EXPECT_FALSE(AppendFileRetry(f, 1, clock));
    EXPECT_EQ(clock.sleptMs(), 0);
    EXPECT_FALSE(f.exists());
}

TEST(QfuncLibOpen, TheThreeWaysOfOpening) {
    FakeClock clock(at(2024, 5, 1, 12, 0, 0));
    const QString path = freshDir() + QStringLiteral("f.txt");
    QFile f(path);
    EXPECT_FALSE(ResetFileRetry(f, 1, clock));
    ASSERT_TRUE(RewriteFileRetry(f, 1, clock));
    f.write("abc");
    f.close();
    ASSERT_TRUE(AppendFileRetry(f, 1, clock));
    f.write("def");
    f.close();
    // Reading starts at the beginning and finds both writes, which shows that appending kept
    // "abc".
    ASSERT_TRUE(ResetFileRetry(f, 1, clock));
    EXPECT_EQ(f.readAll(), QByteArray("abcdef"));
    // Rewriting an open file reopens it emptied.
    ASSERT_TRUE(RewriteFileRetry(f, 1, clock));
    f.close();
    EXPECT_EQ(QFile(path).size(), 0);
    EXPECT_EQ(clock.sleptMs(), 0);
}

TEST(QfuncLibOpen, ResetWithZeroAttemptsSucceedsWithinAMinuteOfTheFileAppearing) {
    const QString path = freshDir() + QStringLiteral("late.txt");
    const double start = at(2024, 5, 1, 12, 0, 0);
    // The file appears 150 seconds in, between two whole minutes. With attempts a minute apart,
    // the one at 180 seconds finds it, 30 seconds late.
    const double appears = start + 150.0 / 86400.0;
    ActingClock clock(start, appears, [&] {
        QFile w(path);
        // ASSERT_TRUE returns only from this lambda, not from the test; the file is closed when w
        // goes out of scope, before the next attempt.
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write("x");
    });
    QFile f(path);
    ASSERT_TRUE(ResetFileRetry(f, 0, clock));
    const long long late = dt::wholeSeconds(clock.m_now) - dt::wholeSeconds(appears);
    EXPECT_GE(late, 0);
    // One minute between attempts, plus a second for rounding to whole seconds.
    EXPECT_LE(late, 61);
}

TEST(QfuncLibOpen, SeveralAttemptsWaitAMinuteBetweenThem) {
    FakeClock clock(at(2024, 5, 1, 12, 0, 0));
    QFile f(freshDir() + QStringLiteral("never.txt"));
    const long long before = dt::wholeSeconds(clock.peek());
    // Three attempts have two gaps; a wait after the last one would make it 180 seconds.
    EXPECT_FALSE(ResetFileRetry(f, 3, clock));
    EXPECT_EQ(dt::wholeSeconds(clock.peek()) - before, 120); // two waits of one minute
}

TEST(QfuncLibOpen, NegativeAttemptsMakeOneAttemptInsteadOfWaitingForever) {
    FakeClock clock(at(2024, 5, 1, 12, 0, 0));
    QFile f(freshDir() + QStringLiteral("never.txt"));
    // Zero means trying without limit, so a negative count must not be handled the same way.
    EXPECT_FALSE(ResetFileRetry(f, -1, clock));
    EXPECT_EQ(clock.sleptMs(), 0);
}

TEST(QfuncLibWait, OneMinuteAcrossMidnight) {
    FakeClock clock(at(2024, 12, 31, 23, 59, 30));
    // 23:59:30 plus a minute is 00:00:30 in the next year, so day, month and year all roll over
    // during the wait.
    WaitMinutes(1, clock);
    const dt::Parts p = dt::decode(clock.peek());
    EXPECT_EQ(p.year, 2025);
    EXPECT_EQ(p.day, 1);
    EXPECT_EQ(p.hour, 0);
    EXPECT_EQ(p.minute, 0);
    EXPECT_EQ(p.second, 30);
}

TEST(QfuncLibWait, OutOfRangeAndZeroReturnAtOnce) {
    // 60 is already out of range and is not taken as an hour.
    for (int m : {0, 60, 1000, -5}) {
        FakeClock clock(at(2024, 5, 1, 12, 0, 0));
        WaitMinutes(m, clock);
        EXPECT_EQ(clock.sleptMs(), 0) << m;
    }
}

TEST(QfuncLibWait, AClockSetBackDoesNotStretchTheWait) {
    const double start = at(2024, 5, 1, 12, 0, 0);
    // Set back by an hour after 20 seconds: the wait still ends 40 seconds later.
    class SetBack final : public Clock {
    public:
        explicit SetBack(double s) : now_(s), start_(s) {}
        double now() override { return now_; }
        void sleepMs(int ms) override {
            now_ += ms / 86400000.0;
            // Sleep is totalled apart from the clock, whose reading no longer shows elapsed time
            // after the jump.
            slept_ += ms;
            if (!done_ && now_ >= start_ + 20.0 / 86400.0) {
                done_ = true;
                now_ -= 1.0 / 24.0;
            }
        }
        double now_, start_;
        long long slept_ = 0;
        bool done_ = false;
    } setBack(start);
    WaitMinutes(1, setBack);
    // 20 seconds before the jump and 40 after it. Waiting for a fixed end of 12:01:00 would sleep
    // 3660 seconds instead. The 100 ms allow for the length of the last sleep.
    EXPECT_NEAR(setBack.slept_, 60000, 100);
}

TEST(QfuncLibTemp, NameFromTheTimeOfDayAndNeverAnExistingFile) {
    // The extra 0.2 seconds put the clock inside second 45, so the name uses the second already
    // begun and the wait for the next one is 0.8 seconds.
    const double t = at(2024, 5, 1, 15, 30, 45) + 0.2 / 86400.0;
    FakeClock clock(t);
    const QString first = GetUniqueTempFileName(clock);
    EXPECT_EQ(first, GetTempDirectory() + QStringLiteral("_q153045.tmp"));
    EXPECT_FALSE(QFile::exists(first));
    // The 1e-9 of a day, under a tenth of a millisecond, absorbs rounding in the double.
    EXPECT_GT(clock.peek(), at(2024, 5, 1, 15, 30, 46) - 1e-9); // it waited for the next second

    // Again within the same second and nothing created: the same name.
    clock.set(t);
    EXPECT_EQ(GetUniqueTempFileName(clock), first);

    // With that file created in between, the next second's name.
    QFile made(first);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    clock.set(t);
    EXPECT_EQ(GetUniqueTempFileName(clock), GetTempDirectory() + QStringLiteral("_q153046.tmp"));
    // This file is in the real temporary directory; left there, it would make the first name
    // differ in a later run.
    QFile::remove(first);
}

TEST(QfuncLibTemp, TempDirectoryEndsWithASeparator) {
    // Callers append the file name directly to this path, as the expected names above do.
    EXPECT_TRUE(GetTempDirectory().endsWith(QLatin1Char('/')));
}

TEST(QfuncLibInstance, SecondOpenFailsUntilTheFirstIsClosed) {
    const QString name = QStringLiteral("PlumoraTest");
    ASSERT_TRUE(OpenSingleInstance(name));
    EXPECT_FALSE(OpenSingleInstance(name)); // another holder is visible, even in this process
    // Closing takes no name, so the held instance is state shared by the whole process; each
    // successful open here is paired with a close.
    CloseSingleInstance();
    EXPECT_TRUE(OpenSingleInstance(name));
    CloseSingleInstance();
}

} // namespace
