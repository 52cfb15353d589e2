/*
 * Renders tone lists to PCM samples in memory, then either puts a WAV header in front of them for
 * a file or feeds them to a Qt audio sink. Playing first looks for a sound server, then checks the
 * default device and its format, and returns quietly when one of these is missing. The sink and
 * the buffer it reads are kept together until the next play or the destructor.
 */
#include "platform/Tones.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QSaveFile>
#include <QtEndian>
#include <cmath>
#include <cstring>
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

// The sink is declared last and so destroyed first, while the buffer it reads still exists.
struct QtTones::Playback {
    QBuffer buffer;
    std::unique_ptr<QAudioSink> sink;
};

QtTones::QtTones(QObject* parent) : QObject(parent) {}

QtTones::~QtTones() {
    if (m_playback && m_playback->sink) m_playback->sink->stop();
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

bool QtTones::audioServerReachable() {
    // A server named here may be remote, so it is taken as reachable without a connection attempt.
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) return true;
    // Where the sound server's client library looks for the server's socket.
    const QByteArray pulseRuntime = qgetenv("PULSE_RUNTIME_PATH");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!pulseRuntime.isEmpty() && socketAccepts(pulseRuntime + "/native")) return true;
    if (!runtime.isEmpty() && socketAccepts(runtime + "/pulse/native")) return true;
    return socketAccepts("/run/pulse/native");
}

void QtTones::play(const std::vector<Tone>& tones) {
    // Asked for its devices without a server, the audio output complains on stderr.
    if (!audioServerReachable()) return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    ToneMaker maker(44100);
    QAudioFormat format;
    format.setSampleRate(maker.sampleRate());
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return;

    // The old sink is stopped before the assignment below destroys it with its buffer; a new sound
    // cuts off one still playing.
    if (m_playback && m_playback->sink) m_playback->sink->stop();
    m_playback = std::make_unique<Playback>();
    m_playback->buffer.setData(maker.pcm(tones));
    m_playback->buffer.open(QIODevice::ReadOnly);
    m_playback->sink = std::make_unique<QAudioSink>(device, format);
    QAudioSink* sink = m_playback->sink.get();
    // The sink turns idle when the buffer has run out; stopping it then ends the output.
    connect(sink, &QAudioSink::stateChanged, this, [sink](QAudio::State s) {
        if (s == QAudio::IdleState) sink->stop();
    });
    sink->start(&m_playback->buffer);
}
