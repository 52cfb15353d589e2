// Tones: the completion sound of long interactive jobs, made as PCM and played
// through the desktop's sound server (nothing at all without one).
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct Tone {
    int frequencyHz;
    int durationMs;
    bool operator==(const Tone&) const = default;
};

// Three tones of 1047, 1109 and 1175 Hz, 100 ms each.
std::vector<Tone> completionTones();

// Makes 16-bit signed mono PCM of sine tones, one after the other.
class ToneMaker {
public:
    explicit ToneMaker(int sampleRate = 44100) : m_rate(sampleRate) {}
    int sampleRate() const { return m_rate; }
    // Little-endian samples; each tone is exactly rate × ms / 1000 samples.
    QByteArray pcm(const std::vector<Tone>& tones) const;
    // The same samples as a RIFF/WAVE file; false when it cannot be written.
    bool writeWav(const QString& path, const std::vector<Tone>& tones) const;

private:
    int m_rate;
};

class Tones {
public:
    virtual ~Tones() = default;
    // Returns at once; the tones play on their own.
    virtual void play(const std::vector<Tone>& tones) = 0;
    void playCompletion() { play(completionTones()); }
};

// Plays through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio), each sound
// on a thread of its own; a newer sound cuts the one still playing. Without a server it plays
// nothing and says nothing.
class AudioTones final : public Tones {
public:
    AudioTones();
    // Cuts a sound still playing and waits for its thread.
    ~AudioTones() override;
    void play(const std::vector<Tone>& tones) override;
    // A sound server the client library would reach: PULSE_SERVER names one, or a PulseAudio
    // (or PipeWire's PulseAudio) socket accepts a connection.
    static bool audioServerReachable();

private:
    struct Sound {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::atomic<unsigned> m_generation{0};
    std::vector<Sound> m_sounds;
};

// Keeps what it was asked to play, for tests.
class RecordingTones final : public Tones {
public:
    void play(const std::vector<Tone>& tones) override { m_played.push_back(tones); }
    const std::vector<std::vector<Tone>>& played() const { return m_played; }

private:
    std::vector<std::vector<Tone>> m_played;
};
