// The game's sound player: WAVE resources of type "sound" played as samples
// of an audio library opened at run time. Each sound id gets one sample,
// loaded on first use and kept; a sample sounds at most three times at once,
// and a fourth start restarts the playback that has run longest. Without the
// library nothing plays here and the application falls back to the
// framework's resource player.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The audio library's part: samples loaded from memory, each playing on
// voices of its own.
class CSoundLibrary {
public:
    // One playback channel of a sample.
    class Voice {
    public:
        virtual ~Voice();
        // Starts the sound from its beginning, also while it plays.
        virtual void Play() = 0;
        virtual bool IsPlaying() const = 0;
        virtual void Stop() = 0;
    };
    // A sample's data held by the library.
    class Sample {
    public:
        virtual ~Sample();
        virtual std::unique_ptr<Voice> NewVoice() = 0;
    };

    virtual ~CSoundLibrary();
    // Opens the default output device (44100 Hz) and starts output.
    virtual bool Init() = 0;
    // A sample from a checked WAVE image; null when the library cannot take it.
    virtual std::unique_ptr<Sample> LoadSample(const QByteArray& wave) = 0;
    // Stops all output.
    virtual void Stop() = 0;
    // Releases the device.
    virtual void Free() = 0;
};

// Opens the audio library; null when it is absent (no audio output).
using SoundLibraryOpener = std::function<std::unique_ptr<CSoundLibrary>()>;
// Replaces the opener (tests); an empty one restores the desktop's audio.
void SetSoundLibraryOpener(SoundLibraryOpener opener);
// The desktop's audio through Qt Multimedia: null without it or without an
// output device.
std::unique_ptr<CSoundLibrary> OpenDesktopSoundLibrary();

// What a WAVE image holds, as far as playing it needs.
struct WaveFormat {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::uint32_t dataBytes = 0;
};
// Checks a RIFF/WAVE image: PCM with 1 or 2 channels of 8 or 16 bits and a
// data chunk inside the image. False for anything else.
bool ReadWaveFormat(const QByteArray& wave, WaveFormat* format);

// A loaded sound: its library sample and up to kMaxVoices voices.
class CSoundSample {
public:
    static constexpr int kMaxVoices = 3;

    explicit CSoundSample(std::unique_ptr<CSoundLibrary::Sample> sample);
    ~CSoundSample();
    // Plays on a free voice; when all are busy, restarts the one started first.
    bool Play();
    int GetVoiceCount() const { return static_cast<int>(m_voices.size()); }
    void StopAll();

private:
    struct Slot {
        std::unique_ptr<CSoundLibrary::Voice> voice;
        std::uint64_t started = 0;
    };
    std::unique_ptr<CSoundLibrary::Sample> m_sample;
    std::vector<Slot> m_voices;
    std::uint64_t m_starts = 0;
};

class CSoundPlayer {
public:
    // The only resource type of the sounds.
    static constexpr const char* kSoundType = "sound";

    CSoundPlayer();
    ~CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    // Opens the audio library and starts it; false when it is absent.
    bool Load();
    // Plays sound `id`, loading its sample on first use; false when there is
    // no library or no such sound.
    bool Play(int id);
    // The sample of resource (id, type), loaded and kept; null without the
    // library, for a missing resource or data the library refuses.
    CSoundSample* LoadSample(int id, const char* type);

    bool IsLoaded() const { return m_library != nullptr; }
    std::size_t GetSampleCount() const { return m_samples.size(); }
    // The key a sound id is kept under: "系统音效<id>sound.sound".
    static std::string SampleKey(int id, const char* type);

private:
    // Members in declaration order.
    std::unique_ptr<CSoundLibrary> m_library;
    std::map<std::string, std::unique_ptr<CSoundSample>> m_samples;
};

// Makes sure the program's built-in sounds (":/sounds/<id>.wav") are
// there; the player's constructor calls it.
void InitSoundResources();
// The WAVE data of sound `id`, found as the framework's resource player finds it
// (LoadSoundResource, with the built-in sounds registered); empty when none.
QByteArray LoadGameSound(int id);
