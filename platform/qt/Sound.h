#pragma once
// Playing wave sounds from memory. One channel: with kSndNoStop a new sound is
// dropped while another still plays; without it the new one replaces it. The
// sink is replaceable so tests can record what would be heard.

#include <QByteArray>

#include <memory>

namespace krel {

constexpr int kSndSync = 0x0000;
constexpr int kSndAsync = 0x0001;
constexpr int kSndNoDefault = 0x0002;
constexpr int kSndMemory = 0x0004;
constexpr int kSndNoStop = 0x0010;

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Plays a RIFF/WAVE image; false when it cannot (or is dropped by kSndNoStop).
    virtual bool PlayWave(const QByteArray& wave, int flags) = 0;
    virtual bool IsPlaying() const = 0;
    virtual void Stop() = 0;
};

// The sink in use: the installed one, else the desktop's audio when Qt
// Multimedia is there, else a sink that plays nothing.
SoundSink& CurrentSoundSink();
// Installs a sink (nullptr restores the default); the caller keeps ownership.
void SetSoundSink(SoundSink* sink);

// The desktop has an audio output to play to (Qt Multimedia present, an application
// running and at least one output device).
bool HasAudioOutput();

// Plays through the current sink; the wave must start with "RIFF....WAVE".
bool PlayWaveBytes(const QByteArray& wave, int flags);

} // namespace krel
