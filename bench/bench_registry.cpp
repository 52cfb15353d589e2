// Loading the settings file at 1,000, 10,000 and 100,000 values: opening the
// settings key for reading (the whole file parsed into its keys and values)
// and reading every value by name, as a ratio against a plain baseline in the
// same run on the same bytes: reading the file and decoding its lines.
#include "platform/Registry.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>

namespace {

const QString kKey = QStringLiteral("\\Software\\Korvane\\Plumora");

QString valueName(int i) {
    return QStringLiteral("Del Channel%1").arg(i);
}

// A settings key with the given number of values, of all three kinds, and a
// placement key after it, as a long hidden-station list would make it.
QByteArray settingsFile(int values) {
    QByteArray out = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\n";
    for (int i = 0; i < values; ++i) {
        out += '"' + valueName(i).toUtf8() + "\"=";
        switch (i % 3) {
        case 0:
            out += "\"ＮＨＫ総合 " + QByteArray::number(i) + "\"\n";
            break;
        case 1:
            out += "dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\n";
            break;
        default:
            out += "hex:00,00,00,00,00,00,31,40\n";
            break;
        }
    }
    out += "\n[HKEY_CURRENT_USER\\Software\\Korvane\\Other]\n\"Top\"=dword:00000010\n";
    return out;
}

struct Files {
    QTemporaryDir dir;
    std::map<int, QString> paths;
    const QString& path(int values) {
        auto it = paths.find(values);
        if (it != paths.end()) return it->second;
        const QString p = dir.path() + QStringLiteral("/registry%1.reg").arg(values);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(settingsFile(values));
        return paths.emplace(values, p).first->second;
    }
};

Files& files() {
    static Files f;
    return f;
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The baseline: the file's bytes read and split into decoded lines.
qsizetype readLines(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n') continue;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        lines << QString(utf8(QByteArrayView(bytes).sliced(start, i - start)));
        start = i + 1;
    }
    return lines.size();
}

void BM_LoadSettingsFile(benchmark::State& state) {
    const int values = static_cast<int>(state.range(0));
    const QString& path = files().path(values);
    RegistryStore store(path);
    double loadSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readLines(path));
        baselineSeconds += since(t0);

        t0 = std::chrono::steady_clock::now();
        auto key = store.openForReading(kKey);
        quint32 d = 0;
        int found = 0;
        for (int i = 0; i < values; i += 3)
            found += key->value(valueName(i)) != nullptr;
        for (int i = 1; i < values; i += 3)
            found += key->readDword(valueName(i), d) == RegistryKey::Read::Ok;
        benchmark::DoNotOptimize(found);
        loadSeconds += since(t0);
        if (found != (values + 2) / 3 + (values + 1) / 3) state.SkipWithError("values lost on loading");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["values"] = values;
    state.counters["load_ms"] = loadSeconds / n * 1e3;
    state.counters["lines_ms"] = baselineSeconds / n * 1e3;
    state.counters["x_lines"] = loadSeconds / baselineSeconds;
}

} // namespace

BENCHMARK(BM_LoadSettingsFile)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
