// The main window's refresh: a 1,000-line day file with its next day merged in
// and a full grid, measured offscreen against the CSV engine reading the same
// two files (the baseline).
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PrivateHome.h"
#include "view/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// With ten stations this makes 100 slots of 14 minutes. Slot 0 starts at 01:00; slot 99 starts
// 1,386 minutes later, at 00:06 on the following date, and ends at 00:20.
constexpr int kLines = 1000;
constexpr int kStations = 10;

// Members are built in the order they are declared, so ctx has to stay last: its initialiser uses
// dataPath, registry, clock and errors.
struct Profile {
    Profile()
        : dataPath(QDir::homePath() + QStringLiteral("/data/")), registry(appPaths::registryFile()),
          clock(dt::encode(dt::Parts{2026, 4, 15, 12, 0, 0, 0})),
          ctx{registry, clock, errors, QString(), dataPath, dataPath + QStringLiteral("plumora.ini")} {
        const double day = dt::dateOf(clock.now());
        writeDay(day);
        writeDay(day + 1);
        // Loading comes first so that settings not assigned below are saved with the values they
        // were loaded with.
        TTVGuide s(ctx);
        s.LoadSettings();
        s.DataPath = dataPath;
        s.CellMaxCount = 30;
        s.SaveSettings();
    }
    // Ten stations, programmes of 14 minutes from 01:00 on; the last lines run past midnight,
    // so the next day's first lines repeat some of them.
    void writeDay(double day) {
        std::string bytes;
        const double first = day + dt::encodeTime(1, 0);
        for (int i = 0; i < kLines; ++i) {
            const double s = first + (i / kStations) * 14.0 / 1440.0;
            char line[200];
            std::snprintf(line, sizeof line,
                          "STATION%02d,%s,%s,TITLE %04d,DETAIL OF THE PROGRAMME %04d,%06d\r\n", i % kStations,
                          dt::formatYmdHn(s).c_str(), dt::formatYmdHn(s + 14.0 / 1440.0).c_str(), i, i, i);
            bytes += line;
        }
        // QFile creates the file but not its folder, so the folder has to exist before the open.
        QDir().mkpath(areas::areaFolder(dataPath, 12));
        QFile f(areas::dayFile(dataPath, 12, day));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QString dataPath;
    RegistryStore registry;
    FakeClock clock;
    ErrorSinks errors;
    AppContext ctx;
};

Profile& profile() {
    // Built on the first call, which must come after main has made its PrivateHome, because the
    // constructor takes its paths from QDir::homePath() and writes files there.
    static Profile p;
    return p;
}

void BM_RefreshWithNextDayMerge(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count. Each
    // call gets a new window on the one shared profile, set up outside the timed loop.
    TFormTVS window(profile().ctx);
    window.show();
    QApplication::processEvents();
    for (auto _ : state)
        window.ApplySettings(); // reloads both day files, merges, fills the grid
    state.counters["lines"] = window.loadedLineCount();
}

void BM_RefreshFromLoadedLines(benchmark::State& state) {
    TFormTVS window(profile().ctx);
    window.show();
    QApplication::processEvents();
    for (auto _ : state)
        window.RefreshListing(); // the once-a-minute recompute
}

void BM_BaselineCsvLoadOfBothFiles(benchmark::State& state) {
    // Calling profile() ahead of the loop keeps the writing of the day files out of the timing.
    const double day = dt::dateOf(profile().clock.now());
    for (auto _ : state) {
        for (double d : {day, day + 1}) {
            // Each file gets a fresh engine, so its setup is part of the baseline time. No merge
            // or grid work is included.
            TCsvFile csv;
            dayFile::setUpEngine(csv, dayFile::Reader::Listing);
            csv.LoadFromFile(areas::dayFile(profile().dataPath, 12, d));
            benchmark::DoNotOptimize(csv.RecordCount());
        }
    }
}

BENCHMARK(BM_BaselineCsvLoadOfBothFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshWithNextDayMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshFromLoadedLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    PrivateHome home(QStringLiteral("plumora-bench-XXXXXX"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
