// 1,000 SaveProgramme calls with OverWrite into a vdir calendar that already
// holds 10,000 items from other programs, per save, against writing the same
// 1,000 files with a plain write, fsync and rename in the same run. Each
// benchmark runs in a fresh copy of the 10,000-item folder.
#include "export/SaveProgramme.h"
#include "platform/AppContext.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "platform/VdirCalendar.h"
#include "tests/support/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kForeign = 10000;
constexpr int kSaves = 1000;

double startOf(int i) {
    double day = 0;
    dt::tryEncodeDate(2000, 12, 1 + i % 28, day);
    return day + dt::encodeTime(i % 24, (i * 7) % 60);
}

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

TPlumorale programmeOf(int i) {
    return TPlumorale{sjisFromUtf8("ＮＨＫ総合"), startOf(i) + 0.5 / 24, startOf(i) + 1.5 / 24,
                      qStringToSjis(QStringLiteral("番組%1").arg(i)), sjisFromUtf8("出演：山田、鈴木")};
}

void BM_SaveProgrammeOverWrite(benchmark::State& state) {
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
        for (int i = 0; i < kSaves; ++i)
            SaveProgramme(a, settings, programmeOf(i));
        state.PauseTiming();
        state.counters["files_read_during_saves"] = calendar.filesRead() - kForeign;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSaves);
    state.counters["per_save_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSaves),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
    const QStringList made =
        QDir(sample.path() + QStringLiteral("/cal/")).entryList({QStringLiteral("*.ics")});
    QFile f(sample.path() + QStringLiteral("/cal/") + made.value(0));
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();

    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/calendar/");
        fillForeign(folder);
        state.ResumeTiming();
        for (int i = 0; i < kSaves; ++i) {
            const QByteArray name = QFile::encodeName(
                folder + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".ics"));
            const QByteArray temp = name + ".tmp";
            const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() ||
                ::fsync(fd) != 0) {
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

BENCHMARK(BM_PlainWriteFsyncRename)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SaveProgrammeOverWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
