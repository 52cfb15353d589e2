#include "platform/Tones.h"

#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <numbers>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::vector<Tone> completionTones() {
    return {{1047, 100}, {1109, 100}, {1175, 100}};
}

// At 44100 Hz a 100 ms tone gives 4410 samples, or 8820 bytes, so the three completion tones take
// 26460 bytes.
QByteArray ToneMaker::pcm(const std::vector<Tone>& tones) const {
    QByteArray out;
    // A few milliseconds of ramp at both ends of every tone keep the speaker from clicking.
    const int ramp = m_rate / 400;
    for (const Tone& t : tones) {
        // The product is taken in 64 bits so that a long tone cannot overflow int; a negative
        // duration gives no samples.
        const qint64 n = static_cast<qint64>(m_rate) * std::max(0, t.durationMs) / 1000;
        const qsizetype start = out.size();
        out.resize(start + static_cast<qsizetype>(n * 2));
        // Taken after the resize, which may move the data.
        char* p = out.data() + start;
        for (qint64 i = 0; i < n; ++i) {
            double gain = 0.5;
            // The first and last samples get gain 0. At 44100 Hz the ramp is 110 samples, so
            // sample 55 has gain 0.25. Below 400 Hz the ramp is 0 and neither division is reached.
            if (i < ramp) gain *= static_cast<double>(i) / ramp;
            if (n - 1 - i < ramp) gain *= static_cast<double>(n - 1 - i) / ramp;
            const double v =
                gain * std::sin(2.0 * std::numbers::pi * t.frequencyHz * static_cast<double>(i) / m_rate);
            // With a gain of at most 0.5 the result stays within about ±16384, well inside qint16.
            qToLittleEndian<qint16>(static_cast<qint16>(std::lround(v * 32767.0)), p + i * 2);
        }
    }
    return out;
}

bool ToneMaker::writeWav(const QString& path, const std::vector<Tone>& tones) const {
    const QByteArray data = pcm(tones);
    QByteArray head(44, '\0');
    char* h = head.data();
    auto put32 = [](char* at, quint32 v) { qToLittleEndian<quint32>(v, at); };
    auto put16 = [](char* at, quint16 v) { qToLittleEndian<quint16>(v, at); };
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
    put32(h + 4, static_cast<quint32>(36 + data.size()));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 1); // mono
    put32(h + 24, static_cast<quint32>(m_rate));
    put32(h + 28, static_cast<quint32>(m_rate * 2));
    put16(h + 32, 2);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, static_cast<quint32>(data.size()));
    // QSaveFile replaces the target only in commit(), so a failed write leaves an existing file as
    // it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(head) != head.size() || f.write(data) != data.size()) return false;
    return f.commit();
}

namespace {

// The sound server's simple client library (libpulse-simple.so.0), whose C interface has been
// stable since its first release. It is loaded at the first sound, so that a start that plays
// nothing loads no audio library at all.
struct PaSampleSpec {
    int format; // pa_sample_format_t
    std::uint32_t rate;
    std::uint8_t channels;
};
constexpr int kPaSampleS16LE = 3;
constexpr int kPaStreamPlayback = 1;

struct PulseSimple {
    void* (*create)(const char* server, const char* name, int direction, const char* device,
                    const char* streamName, const PaSampleSpec* format, const void* map, const void* attr,
                    int* error) = nullptr;
    int (*write)(void* s, const void* data, size_t bytes, int* error) = nullptr;
    int (*drain)(void* s, int* error) = nullptr;
    int (*flush)(void* s, int* error) = nullptr;
    void (*release)(void* s) = nullptr;
    bool ok = false;
};

template <typename F> bool resolve(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

const PulseSimple& pulseSimple() {
    static const PulseSimple lib = [] {
        PulseSimple p;
        void* h = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h) return p;
        p.ok = resolve(h, "pa_simple_new", p.create) && resolve(h, "pa_simple_write", p.write) &&
               resolve(h, "pa_simple_drain", p.drain) && resolve(h, "pa_simple_flush", p.flush) &&
               resolve(h, "pa_simple_free", p.release);
        return p;
    }();
    return lib;
}

// One sound from start to end on its own thread; a newer sound (or the player's end) cuts it
// within one chunk.
void playOn(const QByteArray& pcm, int rate, const std::atomic<unsigned>& generation, unsigned mine) {
    const PulseSimple& pa = pulseSimple();
    if (!pa.ok) return;
    const PaSampleSpec format{kPaSampleS16LE, static_cast<std::uint32_t>(rate), 1};
    int error = 0;
    void* s = pa.create(nullptr, "Plumora", kPaStreamPlayback, nullptr, "completion sound", &format, nullptr,
                        nullptr, &error);
    if (!s) return;
    const qsizetype chunk = rate * 2 / 50; // 20 ms of samples
    for (qsizetype at = 0; at < pcm.size() && generation == mine; at += chunk)
        if (pa.write(s, pcm.constData() + at, static_cast<size_t>(std::min(chunk, pcm.size() - at)), &error) <
            0)
            break;
    if (generation == mine)
        pa.drain(s, &error);
    else
        pa.flush(s, &error);
    pa.release(s);
}

} // namespace

AudioTones::AudioTones() = default;

AudioTones::~AudioTones() {
    ++m_generation;
    for (Sound& sound : m_sounds)
        sound.thread.join();
}

namespace {

bool socketAccepts(const QByteArray& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must be shorter than the field, so that the zeroed address keeps a terminating
    // null.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool AudioTones::audioServerReachable() {
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) return true;
    // Where the sound server's client library looks for the server's socket.
    const QByteArray pulseRuntime = qgetenv("PULSE_RUNTIME_PATH");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!pulseRuntime.isEmpty() && socketAccepts(pulseRuntime + "/native")) return true;
    if (!runtime.isEmpty() && socketAccepts(runtime + "/pulse/native")) return true;
    return socketAccepts("/run/pulse/native");
}

void AudioTones::play(const std::vector<Tone>& tones) {
    // Without a server the client library would only wait and complain.
    if (!audioServerReachable()) return;
    const ToneMaker maker(44100);
    const unsigned mine = ++m_generation;
    // The sounds that have ended leave; one still playing is cut by the newer one's number.
    std::erase_if(m_sounds, [](Sound& sound) {
        if (!*sound.done) return false;
        sound.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([pcm = maker.pcm(tones), rate = maker.sampleRate(), this, mine, done] {
        playOn(pcm, rate, m_generation, mine);
        *done = true;
    });
    m_sounds.push_back({std::move(t), std::move(done)});
}
