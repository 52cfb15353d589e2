// 1,000 SaveProgramme calls with OverWrite into a vdir calendar that already
// holds 10,000 items from other programs, per save, against writing the same
// 1,000 files with a plain write, fsync and rename in the same run. Each
// benchmark runs in a fresh copy of the 10,000-item folder. Then the next run's
// 1,000 re-saves of the same, unchanged programmes into a folder of 10,000 items,
// against reading those 1,000 files once each.
#include "export/SaveProgramme.h"
#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "platform/VdirCalendar.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PrivateHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Also subtracted from filesRead() below, so the folder size and that counter stay in step.
constexpr int kForeign = 10000;
constexpr int kSaves = 1000;

// Spreads items over 1 to 28 December 2000, as a day number with the time of day as its fraction.
// For i = 30 the day is 1 + 2 = 3, the hour 6 and the minute 210 % 60 = 30, so 3 December, 06:30.
// The pattern repeats after 840 items.
double startOf(int i) {
    double day = 0;
    dt::tryEncodeDate(2000, 12, 1 + i % 28, day);
    return day + dt::encodeTime(i % 24, (i * 7) % 60);
}

// The folder must end in a slash, because file names are appended to it directly.
void fillForeign(const QString& folder) {
    QDir().mkpath(folder);
    for (int i = 0; i < kForeign; ++i) {
        const dt::Parts p = dt::decode(startOf(i));
        const QByteArray bytes =
            QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\n"
                           "UID:other-%1\r\nDTSTAMP:20001201T000000Z\r\nSUMMARY:よその予定%1\r\n"
                           "DTSTART;TZID=Asia/Tokyo:200012%2T%3%400\r\nDURATION:PT1H\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(i)
                .arg(p.day, 2, 10, QLatin1Char('0'))
                .arg(p.hour, 2, 10, QLatin1Char('0'))
                .arg(p.minute, 2, 10, QLatin1Char('0'))
                .toUtf8();
        QFile f(folder + QStringLiteral("other-%1.ics").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
}

// Programme i starts half an hour after foreign item i and lasts one hour: for i = 30 that is
// 07:00 to 08:00. The number in the title keeps the programmes apart, and the texts are converted
// to Shift_JIS.
TPlumorale programmeOf(int i) {
    return TPlumorale{sjisFromUtf8("ＮＨＫ総合"), startOf(i) + 0.5 / 24, startOf(i) + 1.5 / 24,
                      qStringToSjis(QStringLiteral("番組%1").arg(i)), sjisFromUtf8("出演：山田、鈴木")};
}

// The saves' programmes, made before any timing: a listing's programme is Shift-JIS already,
// and the plain writes' bytes are made beforehand too.
const std::vector<TPlumorale>& programmes() {
    static const std::vector<TPlumorale> all = [] {
        std::vector<TPlumorale> v;
        for (int i = 0; i < kSaves; ++i)
            v.push_back(programmeOf(i));
        return v;
    }();
    return all;
}

void BM_SaveProgrammeOverWrite(benchmark::State& state) {
    const std::vector<TPlumorale>& input = programmes();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/calendar/");
        fillForeign(folder);
        RegistryStore registry(dir.path() + QStringLiteral("/registry.reg"));
        FakeClock clock(startOf(0));
        ErrorSinks errors;
        AppContext ctx{registry, clock, errors, QStringLiteral("/A"), dir.path() + QStringLiteral("/"),
                       QString()};
        VdirCalendar calendar(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
        ctx.automation = &calendar;
        TTVGuide settings(ctx);
        settings.SaveType = 0;
        settings.OverWrite = false; // saved directly, not shown
        TQorOutlookAppointment a(ctx);
        applyAppointmentPreset(a, AppointmentPreset::Scan);
        (void)a.AppointmentExists(QStringLiteral("x"), 0); // the index is read once, before the saves
        state.ResumeTiming();
        for (const TPlumorale& p : input)
            SaveProgramme(a, settings, p);
        state.PauseTiming();
        state.counters["files_read_during_saves"] = calendar.filesRead() - kForeign;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSaves);
    state.counters["per_save_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSaves),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same saves with the first look at the folder timed too, as after a restart: with
// argument 0 without the index an earlier run left in the cache (every file is parsed),
// with 1 with it (only the listing is compared).
void BM_SavesIncludingTheFirstLook(benchmark::State& state) {
    const std::vector<TPlumorale>& input = programmes();
    const bool keptIndex = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            QTemporaryDir dir;
            const QString folder = dir.path() + QStringLiteral("/calendar/");
            fillForeign(folder);
            RegistryStore registry(dir.path() + QStringLiteral("/registry.reg"));
            FakeClock clock(startOf(0));
            ErrorSinks errors;
            AppContext ctx{registry, clock, errors, QStringLiteral("/A"), dir.path() + QStringLiteral("/"),
                           QString()};
            ::usleep(100 * 1000); // past the clock tick within which an index entry is not trusted
            if (keptIndex) {
                VdirCalendar earlier(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
                ctx.automation = &earlier;
                TQorOutlookAppointment a(ctx);
                (void)a.AppointmentExists(QStringLiteral("x"), 0);
                ctx.automation = nullptr;
            }
            ::sync();
            auto calendar =
                std::make_unique<VdirCalendar>(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
            ctx.automation = calendar.get();
            TTVGuide settings(ctx);
            settings.SaveType = 0;
            settings.OverWrite = false;
            TQorOutlookAppointment a(ctx);
            applyAppointmentPreset(a, AppointmentPreset::Scan);
            state.ResumeTiming();
            for (const TPlumorale& p : input)
                SaveProgramme(a, settings, p);
            state.PauseTiming();
            state.counters["files_parsed"] = calendar->filesRead();
            ctx.automation = nullptr;
            calendar.reset();
        } // the folder goes while the timing stands: removing 11,000 files is no save
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSaves);
    state.counters["per_save_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSaves),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The 1,000 saves after a restart, the first look included and the index of the earlier run
// in the cache, against write + fsync + rename of the very bytes they write, in pairs of
// rounds taken in turn (which one first alternates) on fresh, synced folders of 10,000 items.
// Both are bound by fsync, whose cost drifts over seconds with what else the disk does: a
// pair's two rounds see the same drift, so the figure is the median of the pairs' ratios,
// with its quartiles. The aim is met when even the upper quartile is within it, missed when
// even the lower one is beyond it; in between the run cannot tell.
constexpr double kSaveAim = 1.3;
void BM_SavesAgainstPlainWritesAlternating(benchmark::State& state) {
    constexpr int kPairs = 11;
    // The bytes of each save, as the provider writes them into an empty folder (kept, like the
    // rounds' folders below, until the end).
    std::vector<QByteArray> real;
    QTemporaryDir sample;
    {
        RegistryStore registry(sample.path() + QStringLiteral("/registry.reg"));
        FakeClock clock(startOf(0));
        ErrorSinks errors;
        AppContext ctx{registry, clock, errors, QStringLiteral("/A"), sample.path() + QStringLiteral("/"),
                       QString()};
        const QString folder = sample.path() + QStringLiteral("/cal/");
        VdirCalendar calendar(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
        ctx.automation = &calendar;
        TTVGuide settings(ctx);
        settings.SaveType = 0;
        settings.OverWrite = false;
        TQorOutlookAppointment a(ctx);
        applyAppointmentPreset(a, AppointmentPreset::Scan);
        for (int i = 0; i < kSaves; ++i)
            SaveProgramme(a, settings, programmeOf(i));
        for (const QString& n : QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files)) {
            QFile f(folder + n);
            f.open(QIODevice::ReadOnly);
            real.push_back(f.readAll());
        }
    }
    // The processor time of each round (the program's own work shows here; fsync's wait does not).
    std::vector<double> programCpu, plainCpu;
    const auto cpuNow = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    const auto seconds = [](auto from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    // Every round's folder stays until the last round has run: for half a minute after thousands
    // of files are removed, the file system's search for a free inode passes over each of them,
    // which would weigh on whichever round came next. (So does the removal at the end on a run
    // started within that time: leave half a minute between runs.)
    std::vector<std::unique_ptr<QTemporaryDir>> kept;
    const auto program = [&]() {
        QTemporaryDir& dir = *kept.emplace_back(std::make_unique<QTemporaryDir>());
        const QString folder = dir.path() + QStringLiteral("/calendar/");
        fillForeign(folder);
        RegistryStore registry(dir.path() + QStringLiteral("/registry.reg"));
        FakeClock clock(startOf(0));
        ErrorSinks errors;
        AppContext ctx{registry, clock, errors, QStringLiteral("/A"), dir.path() + QStringLiteral("/"),
                       QString()};
        ::usleep(100 * 1000); // past the clock tick within which an index entry is not trusted
        {
            VdirCalendar earlier(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
            ctx.automation = &earlier;
            TQorOutlookAppointment a(ctx);
            (void)a.AppointmentExists(QStringLiteral("x"), 0);
            ctx.automation = nullptr;
        }
        ::sync();
        auto calendar =
            std::make_unique<VdirCalendar>(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
        ctx.automation = calendar.get();
        TTVGuide settings(ctx);
        settings.SaveType = 0;
        settings.OverWrite = false;
        TQorOutlookAppointment a(ctx);
        applyAppointmentPreset(a, AppointmentPreset::Scan);
        const std::vector<TPlumorale>& input = programmes();
        const double cpu = cpuNow();
        const auto from = std::chrono::steady_clock::now();
        for (const TPlumorale& p : input)
            SaveProgramme(a, settings, p);
        const double t = seconds(from);
        programCpu.push_back(cpuNow() - cpu);
        ctx.automation = nullptr;
        return t;
    };
    const auto plain = [&]() {
        QTemporaryDir& dir = *kept.emplace_back(std::make_unique<QTemporaryDir>());
        const QString folder = dir.path() + QStringLiteral("/calendar/");
        fillForeign(folder);
        ::usleep(100 * 1000);
        ::sync();
        const double cpu = cpuNow();
        const auto from = std::chrono::steady_clock::now();
        for (const QByteArray& bytes : real) {
            const QByteArray name = QFile::encodeName(
                folder + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".ics"));
            const QByteArray temp = name + ".tmp";
            const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() ||
                ::fsync(fd) != 0)
                return -1.0;
            ::close(fd);
            ::rename(temp.constData(), name.constData());
        }
        const double t = seconds(from);
        plainCpu.push_back(cpuNow() - cpu);
        return t;
    };
    std::vector<double> programTimes, plainTimes, ratios;
    for (auto _ : state) {
        for (int r = 0; r < kPairs; ++r) {
            double programTime = 0, plainTime = 0;
            if (r % 2 == 0) {
                programTime = program();
                plainTime = plain();
            } else {
                plainTime = plain();
                programTime = program();
            }
            if (plainTime <= 0) {
                state.SkipWithError("write failed");
                return;
            }
            programTimes.push_back(programTime);
            plainTimes.push_back(plainTime);
            ratios.push_back(programTime / plainTime);
        }
        // The value at a fraction of the way through the sorted values.
        const auto quantile = [](std::vector<double> v, double q) {
            std::sort(v.begin(), v.end());
            return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
        };
        const double low = quantile(ratios, 0.25), high = quantile(ratios, 0.75);
        state.SetIterationTime(quantile(programTimes, 0.5));
        state.counters["program_ms"] = quantile(programTimes, 0.5) * 1000;
        state.counters["plain_ms"] = quantile(plainTimes, 0.5) * 1000;
        state.counters["program_cpu_ms"] = quantile(programCpu, 0.5) * 1000;
        state.counters["plain_cpu_ms"] = quantile(plainCpu, 0.5) * 1000;
        state.counters["ratio"] = quantile(ratios, 0.5);
        state.counters["ratio_q1"] = low;
        state.counters["ratio_q3"] = high;
        // 1 met, 0 missed, 0.5 the spread of this run straddles the aim.
        state.counters["aim_met"] = high <= kSaveAim ? 1.0 : low > kSaveAim ? 0.0 : 0.5;
    }
}

// The first look alone at a folder of 10,000 items after a restart: argument 0 without the
// index of an earlier run, 1 with it.
void BM_FirstLook(benchmark::State& state) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/calendar/");
    fillForeign(folder);
    RegistryStore registry(dir.path() + QStringLiteral("/registry.reg"));
    FakeClock clock(startOf(0));
    ErrorSinks errors;
    AppContext ctx{registry, clock, errors, QStringLiteral("/A"), dir.path() + QStringLiteral("/"),
                   QString()};
    ::usleep(100 * 1000); // past the clock tick within which an index entry is not trusted
    if (state.range(0) != 0) {
        // The earlier run that leaves the index, untimed: otherwise the first round reads every file.
        VdirCalendar earlier(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
        ctx.automation = &earlier;
        TQorOutlookAppointment a(ctx);
        (void)a.AppointmentExists(QStringLiteral("x"), 0);
        ctx.automation = nullptr;
    }
    int parsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) {
            for (const QString& f :
                 QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                      QStringLiteral("/plumora"))
                     .entryList(QDir::Files))
                QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                              QStringLiteral("/plumora/") + f);
        }
        auto calendar =
            std::make_unique<VdirCalendar>(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
        ctx.automation = calendar.get();
        state.ResumeTiming();
        {
            TQorOutlookAppointment a(ctx);
            (void)a.AppointmentExists(QStringLiteral("x"), 0);
        }
        state.PauseTiming();
        parsed = calendar->filesRead();
        ctx.automation = nullptr;
        calendar.reset();
        state.ResumeTiming();
    }
    state.counters["files_parsed"] = parsed;
}

// The baseline: one real save is made in a scratch folder, its file is read back, and the loop
// then writes those same bytes kSaves times per iteration without going through the calendar code.
void BM_PlainWriteFsyncRename(benchmark::State& state) {
    // Files of the size the provider writes, with the names it gives.
    QTemporaryDir sample;
    {
        RegistryStore registry(sample.path() + QStringLiteral("/registry.reg"));
        FakeClock clock(startOf(0));
        ErrorSinks errors;
        AppContext ctx{registry, clock, errors, QStringLiteral("/A"), sample.path() + QStringLiteral("/"),
                       QString()};
        VdirCalendar calendar(sample.path() + QStringLiteral("/cal/"),
                              vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
        ctx.automation = &calendar;
        TTVGuide settings(ctx);
        settings.OverWrite = false;
        TQorOutlookAppointment a(ctx);
        SaveProgramme(a, settings, programmeOf(0));
    }
    // The provider chooses the file name, so the one file saved above is found by listing the
    // folder.
    const QStringList made =
        QDir(sample.path() + QStringLiteral("/cal/")).entryList({QStringLiteral("*.ics")});
    QFile f(sample.path() + QStringLiteral("/cal/") + made.value(0));
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();

    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/calendar/");
        // Fills the folder as the other benchmark does, so both add files to a directory that
        // already holds 10,000.
        fillForeign(folder);
        state.ResumeTiming();
        for (int i = 0; i < kSaves; ++i) {
            const QByteArray name = QFile::encodeName(
                folder + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".ics"));
            // The temporary file lies in the same folder, so the rename stays within one file
            // system and puts the finished file in place in a single step.
            const QByteArray temp = name + ".tmp";
            const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // The order matters: write is not tried on a failed open, and fsync comes before the
            // rename, so the final name appears after the data has been flushed. A short write
            // counts as a failure.
            if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() ||
                ::fsync(fd) != 0) {
                // Ends the benchmark with an error, so no figure is reported from incomplete work.
                state.SkipWithError("write failed");
                return;
            }
            ::close(fd);
            ::rename(temp.constData(), name.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSaves);
    state.counters["bytes_per_file"] = static_cast<double>(bytes.size());
    state.counters["per_save_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSaves),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A folder of 10,000 items, 1,000 of them the programmes Plumora saved on an earlier run.
struct SavedFolder {
    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/calendar/");
    RegistryStore registry{dir.path() + QStringLiteral("/registry.reg")};
    FakeClock clock{startOf(0)};
    ErrorSinks errors;
    AppContext ctx{registry, clock, errors, QStringLiteral("/A"), dir.path() + QStringLiteral("/"),
                   QString()};

    SavedFolder() {
        fillForeignCount(folder, kForeign - kSaves);
        VdirCalendar calendar(folder);
        ctx.automation = &calendar;
        saveAll();
        ctx.automation = nullptr;
    }
    static void fillForeignCount(const QString& f, int n) {
        fillForeign(f);
        for (int i = n; i < kForeign; ++i)
            QFile::remove(f + QStringLiteral("other-%1.ics").arg(i));
    }
    void saveAll() {
        TTVGuide settings(ctx);
        settings.SaveType = 0;
        settings.OverWrite = false;
        TQorOutlookAppointment a(ctx);
        applyAppointmentPreset(a, AppointmentPreset::Scan);
        for (const TPlumorale& p : programmes())
            SaveProgramme(a, settings, p);
    }
    // Name, size and modification time of every file, to tell whether anything was written.
    QStringList stamps() const {
        QStringList out;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            out << f.fileName() + QString::number(f.size()) +
                       QString::number(f.lastModified().toMSecsSinceEpoch());
        return out;
    }
    QStringList ownFiles() const {
        QStringList out;
        for (const QString& n : QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files))
            if (!n.startsWith(QLatin1String("other-"))) out << folder + n;
        return out;
    }
};

// Out of line so that a profile of the timed saves can be told from the folder's set-up.
__attribute__((noinline)) void reSaveAll(SavedFolder& f) {
    f.saveAll();
}

// The next run over the same programmes: every save finds its item unchanged.
void BM_UnchangedReSaves(benchmark::State& state) {
    SavedFolder f;
    const QStringList before = f.stamps();
    for (auto _ : state) {
        state.PauseTiming();
        // Made and dropped outside the timing: closing the folder's watch waits for the kernel.
        auto calendar = std::make_unique<VdirCalendar>(f.folder);
        f.ctx.automation = calendar.get();
        {
            TQorOutlookAppointment a(f.ctx);
            (void)a.AppointmentExists(QStringLiteral("x"), 0); // the index is read once, before the saves
        }
        const int indexed = calendar->filesRead();
        state.ResumeTiming();
        reSaveAll(f);
        state.PauseTiming();
        state.counters["files_read_during_saves"] = calendar->filesRead() - indexed;
        f.ctx.automation = nullptr;
        calendar.reset();
        state.ResumeTiming();
    }
    state.counters["files_changed"] = before == f.stamps() ? 0 : 1;
    state.SetItemsProcessed(state.iterations() * kSaves);
    state.counters["per_save_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSaves),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The baseline: reading each of those 1,000 files once, whole.
void BM_PlainReads(benchmark::State& state) {
    SavedFolder f;
    const QStringList files = f.ownFiles();
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QString& path : files) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                state.SkipWithError("read failed");
                return;
            }
            bytes += in.readAll().size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["files"] = static_cast<double>(files.size());
    state.SetItemsProcessed(state.iterations() * files.size());
    state.counters["per_read_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * files.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// For comparison: reading each of those files and parsing it as a calendar, which is what
// a save that looked into the item would cost.
void BM_ReadsAndParses(benchmark::State& state) {
    SavedFolder f;
    const QStringList files = f.ownFiles();
    const vdir::Zone zone = vdir::Zone::japan();
    size_t keys = 0;
    for (auto _ : state) {
        for (const QString& path : files) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                state.SkipWithError("read failed");
                return;
            }
            keys += vdir::readEventKeys(in.readAll(), zone).size();
        }
    }
    benchmark::DoNotOptimize(keys);
    state.SetItemsProcessed(state.iterations() * files.size());
    state.counters["per_read_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * files.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReadsAndParses)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UnchangedReSaves)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainWriteFsyncRename)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SaveProgrammeOverWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SavesAgainstPlainWritesAlternating)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_FirstLook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SavesIncludingTheFirstLook)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

// The calendar keeps its index in the cache folder: never the user's own.
int main(int argc, char** argv) {
    PrivateHome home(QStringLiteral("bench_calendar-XXXXXX"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
