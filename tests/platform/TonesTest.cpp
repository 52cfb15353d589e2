// The completion sound's PCM: three tones of the right pitch and length.
#include "platform/Tones.h"

#include "tests/support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The integer division drops an odd trailing byte, so a recording that stops in the middle of a
// sample still decodes.
std::vector<qint16> samples(const QByteArray& pcm) {
    std::vector<qint16> s(static_cast<size_t>(pcm.size() / 2));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = qFromLittleEndian<qint16>(pcm.constData() + i * 2);
    return s;
}

// Frequency from the rising zero crossings of a stretch of samples, each
// crossing placed between its two samples by linear interpolation.
double frequency(const std::vector<qint16>& s, size_t from, size_t count, int rate) {
    // Positions are counted in samples and keep their fraction; the rate turns them into hertz
    // only at the end.
    double first = 0, last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        // The test is negative, then zero or above, so a sample of exactly 0 counts once: -5, 0, 5
        // gives a crossing at the 0 and none at the 5.
        if (s[i - 1] < 0 && s[i] >= 0) {
            // With -100 at index 10 and 300 at index 11 the crossing lies at 10 + 100 / 400 =
            // 10.25. Whole indices alone would be too coarse for the 1 Hz tolerance used on the
            // file.
            const double at = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    // One crossing spans no whole period. The 0 also keeps last - first out of the division, and
    // fails any EXPECT_NEAR on a real pitch.
    if (crossings < 2) return 0;
    // n crossings enclose n - 1 periods: 11 crossings spread over 421.2 samples at 44100 give 10 *
    // 44100 / 421.2, about 1047 Hz.
    return (crossings - 1) * rate / (last - first);
}

} // namespace

TEST(Tones, CompletionSoundIsThreeRisingTonesOf100ms) {
    // The pairs are hertz and milliseconds. The tests below repeat these pitches as literals and
    // count on 100 ms a tone, so a new sound has to be entered there too.
    EXPECT_EQ(completionTones(), (std::vector<Tone>{{1047, 100}, {1109, 100}, {1175, 100}}));
}

TEST(Tones, WavFileHoldsEachToneAtItsPitchAndLength) {
    const int rate = 44100;
    ToneMaker maker(rate);
    const QString path = freshDir() + QStringLiteral("done.wav");
    ASSERT_TRUE(maker.writeWav(path, completionTones()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // An assertion, since the fixed offsets read below need the 44 bytes of a plain PCM header:
    // sample rate at 24, bits per sample at 34, data from 44.
    ASSERT_GE(all.size(), 44);
    EXPECT_EQ(all.left(4), QByteArray("RIFF"));
    EXPECT_EQ(all.mid(8, 4), QByteArray("WAVE"));
    EXPECT_EQ(qFromLittleEndian<quint32>(all.constData() + 24), static_cast<quint32>(rate));
    EXPECT_EQ(qFromLittleEndian<quint16>(all.constData() + 34), 16);
    // Everything behind the header is taken as samples, so an extra chunk before or after the data
    // would show up as a wrong count.
    const std::vector<qint16> s = samples(all.mid(44));
    // 44100 / 10 = 4410 samples a tone, 13230 for the three. The measured window starts 441
    // samples into a tone and is 3528 long, about 83 periods of the lowest pitch.
    const size_t per = rate / 10; // 100 ms
    ASSERT_EQ(s.size(), 3 * per);
    const int expected[] = {1047, 1109, 1175};
    for (int k = 0; k < 3; ++k) {
        // Leave out the ramps at both ends, where tiny samples round to zero.
        EXPECT_NEAR(frequency(s, k * per + per / 10, per * 8 / 10, rate), expected[k], 1.0) << "tone " << k;
    }
    // The samples are widened to int before abs, because 32768, the magnitude of the lowest
    // sample, does not fit in 16 bits.
    int peak = 0;
    for (qint16 v : s)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 8000) << "audible";
}

// What is written to stderr while call runs.
QByteArray stderrOf(const std::function<void()>& call) {
    // The capture works on file descriptor 2 and not on a Qt message handler, so it also catches
    // what a C library prints by itself.
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    // Flushed before the switch, or text still buffered from earlier would land in the capture;
    // the flush after the call keeps captured text from reaching the real stderr.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    call();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The duplicated descriptor shares its file offset with the capture file, so after the writing
    // the offset stands at the end.
    capture.seek(0);
    return capture.readAll();
}

// First of the tests that make sound: the audio output says its complaint only once a process.
TEST(Tones, WithoutAnAudioServerTheSoundIsSkippedSilently) {
    // qgetenv gives a null array for a variable that is not set, and restore() below depends on
    // that to tell unset from empty.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), pulse = qgetenv("PULSE_SERVER"),
                     pulseRuntime = qgetenv("PULSE_RUNTIME_PATH");
    // A fresh runtime folder holds no server socket, and the two variables that could lead the
    // lookup elsewhere are removed.
    qputenv("XDG_RUNTIME_DIR", freshDir(QStringLiteral("runtime")).toLocal8Bit());
    qunsetenv("PULSE_SERVER");
    qunsetenv("PULSE_RUNTIME_PATH");
    EXPECT_FALSE(AudioTones::audioServerReachable());
    AudioTones tones;
    EXPECT_EQ(stderrOf([&] { tones.playCompletion(); }), QByteArray());

    // A server listening where the client library looks is found.
    const QString runtime2 = freshDir(QStringLiteral("runtime"));
    QDir().mkpath(runtime2 + QStringLiteral("pulse"));
    const QByteArray path = QFile::encodeName(runtime2 + QStringLiteral("pulse/native"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that the zero from the initialised structure still ends the path after the
    // memcpy.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    // No accept is needed: the kernel completes a connection to a listening Unix socket from its
    // backlog.
    ASSERT_EQ(::listen(fd, 1), 0);
    qputenv("XDG_RUNTIME_DIR", runtime2.toLocal8Bit());
    EXPECT_TRUE(AudioTones::audioServerReachable());
    ::close(fd);
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_RUNTIME_DIR", runtime);
    restore("PULSE_SERVER", pulse);
    restore("PULSE_RUNTIME_PATH", pulseRuntime);
}

TEST(Tones, AudioTonesPlaysWithoutADeviceAndRecordingKeepsRequests) {
    AudioTones tones;
    tones.playCompletion(); // silently nothing (or a short sound) wherever the tests run
    RecordingTones rec;
    rec.playCompletion();
    // Asserted first, because front() on an empty list is undefined.
    ASSERT_EQ(rec.played().size(), 1u);
    EXPECT_EQ(rec.played().front(), completionTones());
}

// What reaches a real sound server: a private PulseAudio with a null sink, its monitor recorded.
TEST(Tones, TheServerPlaysTheThreeTonesAtTheirPitch) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    const QString recorder = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (daemon.isEmpty() || recorder.isEmpty()) GTEST_SKIP() << "pulseaudio and parec are not installed";
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldServer = qgetenv("PULSE_SERVER");
    const QString runtime = freshDir(QStringLiteral("sound-runtime"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // With this variable set, the client library would go to the server it names and not to the
    // private one.
    qunsetenv("PULSE_SERVER");
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the default start-up script, so just the null sink and the Unix socket are loaded;
    // the idle time of -1 keeps the daemon from quitting while nobody is connected.
    server.start(daemon, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                          QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--load=module-null-sink sink_name=plumora_test"),
                          QStringLiteral("--load=module-native-protocol-unix")});
    ASSERT_TRUE(server.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    // A started process is not yet a listening one, so the socket is polled for up to ten seconds.
    while (!AudioTones::audioServerReachable() && waited.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_TRUE(AudioTones::audioServerReachable()) << server.readAll().constData();

    const int rate = 44100;
    QProcess record;
    record.start(recorder,
                 {QStringLiteral("-d"), QStringLiteral("plumora_test.monitor"), QStringLiteral("--raw"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    ASSERT_TRUE(record.waitForStarted(5000));
    QByteArray pcm;
    // The monitor gives silence as soon as the recording runs.
    waited.restart();
    // rate / 5 = 8820 bytes, which is 4410 mono samples or 100 ms. Playing before the recorder
    // delivers could lose the start of the first tone.
    while (pcm.size() < rate / 5 && waited.elapsed() < 10000) {
        record.waitForReadyRead(100);
        pcm += record.readAllStandardOutput();
    }
    {
        AudioTones tones;
        tones.playCompletion();
        QThread::msleep(600); // the sound is 300 ms; the end waits for a sound still playing
    }
    waited.restart();
    // Drains what is still on its way through the server and the recorder's pipe after the sound
    // has ended.
    while (waited.elapsed() < 300) {
        record.waitForReadyRead(50);
        pcm += record.readAllStandardOutput();
    }
    record.terminate();
    record.waitForFinished(3000);
    server.terminate();
    server.waitForFinished(5000);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (!oldServer.isNull()) qputenv("PULSE_SERVER", oldServer);

    const std::vector<qint16> s = samples(pcm);
    size_t onset = 0;
    // Skips the silence in front. The onset falls where the first tone first reaches 2000,
    // slightly after its true start because of the ramp.
    while (onset < s.size() && std::abs(static_cast<int>(s[onset])) < 2000)
        ++onset;
    const size_t per = rate / 10;
    ASSERT_GE(s.size(), onset + 3 * per) << "no sound reached the server";
    const int expected[] = {1047, 1109, 1175};
    // The windows leave out 882 samples at each end, twice the margin of the file test, since the
    // onset is approximate. 10 Hz is loose but still separates the tones, which lie 62 and 66 Hz
    // apart.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(frequency(s, onset + k * per + per / 5, per * 6 / 10, rate), expected[k], 10.0)
            << "tone " << k;
}
