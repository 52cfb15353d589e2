// The completion sound's PCM: three tones of the right pitch and length.
#include "platform/Tones.h"

#include "tests/support/TestPaths.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

std::vector<qint16> samples(const QByteArray& pcm) {
    std::vector<qint16> s(static_cast<size_t>(pcm.size() / 2));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = qFromLittleEndian<qint16>(pcm.constData() + i * 2);
    return s;
}

// Frequency from the rising zero crossings of a stretch of samples, each
// crossing placed between its two samples by linear interpolation.
double frequency(const std::vector<qint16>& s, size_t from, size_t count, int rate) {
    double first = 0, last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * rate / (last - first);
}

} // namespace

TEST(Tones, CompletionSoundIsThreeRisingTonesOf100ms) {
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
    ASSERT_GE(all.size(), 44);
    EXPECT_EQ(all.left(4), QByteArray("RIFF"));
    EXPECT_EQ(all.mid(8, 4), QByteArray("WAVE"));
    EXPECT_EQ(qFromLittleEndian<quint32>(all.constData() + 24), static_cast<quint32>(rate));
    EXPECT_EQ(qFromLittleEndian<quint16>(all.constData() + 34), 16);
    const std::vector<qint16> s = samples(all.mid(44));
    const size_t per = rate / 10; // 100 ms
    ASSERT_EQ(s.size(), 3 * per);
    const int expected[] = {1047, 1109, 1175};
    for (int k = 0; k < 3; ++k) {
        // Leave out the ramps at both ends, where tiny samples round to zero.
        EXPECT_NEAR(frequency(s, k * per + per / 10, per * 8 / 10, rate), expected[k], 1.0) << "tone " << k;
    }
    int peak = 0;
    for (qint16 v : s)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 8000) << "audible";
}

TEST(Tones, QtTonesPlaysWithoutADeviceAndRecordingKeepsRequests) {
    QtTones tones;
    tones.playCompletion(); // silently nothing (or a short sound) wherever the tests run
    RecordingTones rec;
    rec.playCompletion();
    ASSERT_EQ(rec.played().size(), 1u);
    EXPECT_EQ(rec.played().front(), completionTones());
}
