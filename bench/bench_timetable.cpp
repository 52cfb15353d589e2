// The timetable window at 1600 x 1000 on a full area (15 stations, a whole day):
// opening it to the first painted frame, switching day and area, and every
// frame of a scripted scroll and zoom, against the CSV engine reading the same
// three day files the model reads (the baseline).
#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/DayFile.h"
#include "platform/AppPaths.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "settings/AppContext.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PrivateHome.h"
#include "tests/view/TimetableTestData.h"
#include "view/frmTimetable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>

namespace {

constexpr int kTokyo = 12;
constexpr int kOsaka = 26;
constexpr int kStations = 15;

// The data folder, settings and fixed clock that all the benchmarks share. The constructor writes
// the day files and then saves the settings that the windows start from.
struct Profile {
    Profile()
        : dataPath(QDir::homePath() + QStringLiteral("/data/")), registry(appPaths::registryFile()),
          clock(dt::encode(dt::Parts{2027, 1, 5, 20, 12, 0, 0})),
          ctx{registry, clock, errors, QString(), dataPath, dataPath + QStringLiteral("plumora.ini")} {
        day = dt::dateOf(clock.now());
        // Four days are written because showing a day also reads its neighbours: the day itself
        // needs -1 to 1, and the switch to the next day needs up to 2.
        for (int area : {kTokyo, kOsaka})
            for (int d = -1; d <= 2; ++d)
                writeDay(area, day + d);
        TTVGuide s(ctx);
        s.LoadSettings();
        s.DataPath = dataPath;
        s.ShowTVArea = kTokyo;
        s.SaveSettings();
    }
    // Writes one day file as comma-separated lines ending in a six-digit running number from
    // 000000. Station, title and detail are converted from UTF-8 to Shift-JIS; the times go in as
    // they are. An existing file is replaced.
    void writeDay(int area, double d) {
        std::string bytes;
        int seq = 0;
        for (const timetabletest::Line& l : timetabletest::dayLines(area, d, {kStations, true, false})) {
            char no[16];
            std::snprintf(no, sizeof no, "%06d", seq++);
            bytes += sjisFromUtf8(l.station) + "," + l.start + "," + l.end + "," + sjisFromUtf8(l.title) +
                     "," + sjisFromUtf8(l.detail) + "," + no + "\r\n";
        }
        QDir().mkpath(areas::areaFolder(dataPath, area));
        QFile f(areas::dayFile(dataPath, area, d));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // Members are initialised in this order, whatever the constructor's list says. The context is
    // built from the four above it, so it has to stay below them.
    QString dataPath;
    RegistryStore registry;
    FakeClock clock;
    ErrorSinks errors;
    AppContext ctx;
    double day = 0;
};

// Built on the first call and not at program start, because its paths come from the home folder,
// which main sets up first.
Profile& profile() {
    static Profile p;
    return p;
}

// Shown and exposed, so that a repaint paints.
void showExposed(TFormTimetable& w) {
    w.resize(1600, 1000);
    w.show();
    QApplication::processEvents();
}

// repaint paints before it returns, whereas update would leave the work to the event loop and
// outside the measured time. The three parts are separate widgets, so each is asked.
void paintNow(TFormTimetable& w) {
    w.view()->viewport()->repaint();
    w.view()->header()->repaint();
    w.view()->ruler()->repaint();
}

void BM_BaselineCsvLoadOfThreeDays(benchmark::State& state) {
    for (auto _ : state)
        for (double d : {profile().day - 1, profile().day, profile().day + 1}) {
            TCsvFile csv;
            dayFile::setUpEngine(csv, dayFile::Reader::Listing);
            csv.LoadFromFile(areas::dayFile(profile().dataPath, kTokyo, d));
            // Each record is fetched as well as loaded, and DoNotOptimize keeps the compiler from
            // dropping the unused results.
            for (int i = 0; i < csv.RecordCount(); ++i)
                benchmark::DoNotOptimize(csv.GetRecord(i));
        }
}

void BM_OpenToFirstPaintedFrame(benchmark::State& state) {
    int blocks = 0;
    for (auto _ : state) {
        // A new window in each iteration, so its construction and its destruction at the end of
        // the body are both in the time.
        TFormTimetable w(profile().ctx);
        showExposed(w);
        paintNow(w);
        blocks = w.view()->day().blockCount();
    }
    state.counters["blocks"] = blocks;
}

void BM_SwitchDayAndPaint(benchmark::State& state) {
    TFormTimetable w(profile().ctx);
    showExposed(w);
    paintNow(w);
    int k = 0;
    for (auto _ : state) {
        // k runs 0, 1, 2, giving the day, the next day and the day again, so from the second
        // iteration on each call is a real change.
        w.showDay(kTokyo, profile().day + (k++ % 2));
        paintNow(w);
    }
}

void BM_SwitchAreaAndPaint(benchmark::State& state) {
    TFormTimetable w(profile().ctx);
    showExposed(w);
    paintNow(w);
    int k = 0;
    for (auto _ : state) {
        // Starts with Osaka, since the saved settings open the window on Tokyo; from then on the
        // two alternate.
        w.ComboAreaChange(k++ % 2 ? kTokyo : kOsaka);
        paintNow(w);
    }
}

// Every frame of a scroll from the day's start to its end in 40-pixel steps, then across
// the stations, at each zoom step, with the event loop's turn between frames as on
// screen: the slowest frame's paint is the figure that matters.
void BM_ScrollFrame(benchmark::State& state) {
    TFormTimetable w(profile().ctx);
    showExposed(w);
    // The zoom step comes from the Arg values in the registration below. Each value is a run of
    // its own with a new window and its own worst frame.
    w.view()->setScale(static_cast<int>(state.range(0)));
    paintNow(w);
    QScrollBar* v = w.view()->verticalScrollBar();
    QScrollBar* h = w.view()->horizontalScrollBar();
    double worst = 0, total = 0;
    long frames = 0;
    int tiles = 0;
    // Moves one scroll bar and paints, timing just those two. Pending events are handled before
    // the clock starts, so their cost is not charged to the frame. The figures add up over all
    // iterations of the run.
    auto frame = [&](QScrollBar* bar, int value) {
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        bar->setValue(value);
        w.view()->viewport()->repaint();
        const double ms = t.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        total += ms;
        ++frames;
        tiles = std::max(tiles, w.view()->tileCount());
    };
    for (auto _ : state) {
        // Back to the day's start: a jump, not a frame of the scroll.
        v->setValue(0);
        h->setValue(0);
        w.view()->viewport()->repaint();
        // Only full steps count: with a maximum of 100 the frames are at 40 and 80. The sideways
        // scroll that follows takes place at the bottom of the day.
        for (int y = 40; y <= v->maximum(); y += 40)
            frame(v, y);
        for (int x = 40; x <= h->maximum(); x += 40)
            frame(h, x);
    }
    state.counters["worst_frame_ms"] = worst;
    // A window large enough to need no scrolling yields no frames, and the mean is then reported
    // as 0 instead of dividing by zero.
    state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["tiles_kept_max"] = tiles;
}

void BM_ZoomFrame(benchmark::State& state) {
    TFormTimetable w(profile().ctx);
    showExposed(w);
    w.showNow();
    double worst = 0;
    for (auto _ : state) {
        // Six steps in, then six out. Each is timed with the repaint of the listing and the ruler,
        // and the slowest over all iterations is kept.
        for (int step = 0; step < 12; ++step) {
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            if (step < 6)
                w.view()->zoomIn();
            else
                w.view()->zoomOut();
            w.view()->viewport()->repaint();
            w.view()->ruler()->repaint();
            worst = std::max(worst, t.nsecsElapsed() / 1e6);
        }
    }
    state.counters["worst_frame_ms"] = worst;
}

BENCHMARK(BM_BaselineCsvLoadOfThreeDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPaintedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchDayAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchAreaAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The private home has to exist before QApplication and before the first call of profile,
    // which places its data folder and registry file by it.
    PrivateHome home(QStringLiteral("plumora-bench-XXXXXX"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
