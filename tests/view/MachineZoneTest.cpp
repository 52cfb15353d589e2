// The main window and the search window on the real clock, with the machine put
// into other zones: they show Japan's day and the programme running in Japan now,
// the same rows as on a machine set to Japan's zone at the same instant.
#include "MainTestHelpers.h"

#include "platform/Clock.h"
#include "search/frmSearc.h"
#include "tests/support/MachineZone.h"
#include "view/StrCGrid.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QDateEdit>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kTokyo = 12;

QString hourTitle(double start) {
    const dt::Parts p = dt::decode(start);
    return QStringLiteral("番組%1%2%3")
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(p.hour, 2, 10, QLatin1Char('0'));
}

// Day files of yesterday, today and tomorrow in Japan, one programme an hour, each titled by its start.
void writeHourlyDays(TestProfile& profile, double today) {
    for (double day = today - 1; day <= today + 1; day += 1) {
        std::vector<std::string> texts;
        for (int k = 0; k < 24; ++k) {
            const double start = day + (1 + k) / 24.0;
            texts.push_back(dt::formatYmdHn(start));
            texts.push_back(dt::formatYmdHn(start + 1 / 24.0));
            texts.push_back(hourTitle(start).toStdString());
        }
        std::vector<DayLine> lines;
        for (size_t i = 0; i < texts.size(); i += 3)
            lines.push_back({"ＮＨＫ総合", texts[i].c_str(), texts[i + 1].c_str(), texts[i + 2].c_str()});
        profile.writeDayFile(kTokyo, day, lines);
    }
}

struct Seen {
    QDate picker;
    QString firstTitle;
};

} // namespace

TEST(MachineZone, TheMainWindowShowsJapansDayAndProgrammeUnderEveryZone) {
    TestProfile profile(0);
    SystemClock clock;
    AppContext ctx{profile.registry, clock,
                   profile.errors,   QString(),
                   profile.dataPath, profile.dataPath + QStringLiteral("plumora.ini")};
    const double today = dt::dateOf(dt::japanNow());
    writeHourlyDays(profile, today);
    for (const char* zone : kMachineZones) {
        const MachineZone machine(zone);
        const double before = dt::japanNow();
        auto window = std::make_unique<TFormTVS>(ctx);
        ctx.mainWindow = window.get();
        window->show();
        QApplication::processEvents();
        const Seen seen{window->DateTime1()->date(), window->Grid()->Cells(2, 1)};
        const double after = dt::japanNow();
        window->close();
        ctx.mainWindow = nullptr;
        window.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The running programme is the one of Japan's hour (either side of a change of hour).
        const double hourBefore = std::floor(before * 24) / 24, hourAfter = std::floor(after * 24) / 24;
        EXPECT_TRUE(seen.firstTitle == hourTitle(hourBefore) || seen.firstTitle == hourTitle(hourAfter))
            << zone << ": " << seen.firstTitle.toStdString() << ", want "
            << hourTitle(hourBefore).toStdString();
        EXPECT_TRUE(seen.picker == dt::toDate(before) || seen.picker == dt::toDate(after)) << zone;
    }
}

TEST(MachineZone, TheSearchWindowsPresetDaysAreJapansUnderEveryZone) {
    TestProfile profile(0);
    SystemClock clock;
    AppContext ctx{profile.registry, clock,
                   profile.errors,   QString(),
                   profile.dataPath, profile.dataPath + QStringLiteral("plumora.ini")};
    for (const char* zone : kMachineZones) {
        const MachineZone machine(zone);
        const double before = dt::dateOf(dt::japanNow());
        auto* window = new TFormSearch(ctx);
        const QDate search = window->DateTimeSearch()->date(), start = window->DateTimeStart()->date();
        const double after = dt::dateOf(dt::japanNow());
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(start == dt::toDate(before) || start == dt::toDate(after)) << zone;
        EXPECT_EQ(search, start) << zone;
    }
}
