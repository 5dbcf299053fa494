/*
 * Turns a sound id into playback: the id's WAVE bytes are fetched from the resources, checked,
 * handed to an audio library as a sample, and started on one of that sample's voices. The player
 * keeps its samples in a map, so a repeated id skips fetching and checking. Load has to succeed
 * first, because LoadSample returns null while no library is held. The library comes from the
 * installed opener or, when that is empty, from Qt's sound effects playing temporary files.
 * Teardown runs from voices to samples to library.
 */
#include "game/table/SoundPlayer.h"

#include "framework/app/FrameworkHelpers.h"
#include "platform/qt/Sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#if __has_include(<QtMultimedia/QSoundEffect>)
#include <QtMultimedia/QSoundEffect>
#define KREL_HAVE_SOUND_EFFECT 1
#endif

#include <cstring>
#include <utility>

// The built-in sounds live in a static library: their resources need an explicit start.
void InitSoundResources() {
    // Q_INIT_RESOURCE must be expanded outside any namespace, which is why this function is
    // global. The static initialiser runs it once, however many callers there are.
    static const bool done = [] {
        Q_INIT_RESOURCE(SoundPlayer);
        return true;
    }();
    (void)done;
}

namespace {

// Built on first use, so an opener can be installed even during static initialisation.
SoundLibraryOpener& InstalledOpener() {
    static SoundLibraryOpener opener;
    return opener;
}

// Little-endian, as RIFF stores numbers. The bytes are read unsigned so that values from 0x80 up
// do not sign-extend: 44 AC 00 00 gives 0xAC44, or 44100.
std::uint32_t ReadU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

int ReadU16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8);
}

#ifdef KREL_HAVE_SOUND_EFFECT
// The desktop's audio: each sample is a file in a private folder, each voice
// a sound effect playing that file.
class DesktopVoice : public CSoundLibrary::Voice {
public:
    explicit DesktopVoice(const QString& path) { m_effect.setSource(QUrl::fromLocalFile(path)); }
    void Play() override {
        if (m_effect.isPlaying())
            m_effect.stop();
        m_effect.play();
    }
    bool IsPlaying() const override { return m_effect.isPlaying(); }
    void Stop() override { m_effect.stop(); }

private:
    QSoundEffect m_effect;
};

class DesktopSample : public CSoundLibrary::Sample {
public:
    explicit DesktopSample(QString path) : m_path(std::move(path)) {}
    std::unique_ptr<CSoundLibrary::Voice> NewVoice() override {
        return std::make_unique<DesktopVoice>(m_path);
    }

private:
    QString m_path;
};

// The temporary folder is deleted with this object, so samples and voices that play from it must
// be gone before.
class DesktopSoundLibrary : public CSoundLibrary {
public:
    bool Init() override { return m_dir.isValid(); }
    std::unique_ptr<Sample> LoadSample(const QByteArray& wave) override {
        if (!m_dir.isValid() || !ReadWaveFormat(wave, nullptr))
            return nullptr;
        const QString path = m_dir.filePath(QStringLiteral("sample%1.wav").arg(m_next++));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(wave) != wave.size())
            return nullptr;
        // Only the path is passed on. The file is closed when this function returns, before a
        // voice can open it.
        return std::make_unique<DesktopSample>(path);
    }
    void Stop() override {}
    void Free() override {}

private:
    QTemporaryDir m_dir;
    int m_next = 0;
};
#endif

} // namespace

QByteArray LoadGameSound(int id) {
    InitSoundResources();
    return LoadSoundResource(id);
}

CSoundLibrary::Voice::~Voice() = default;
CSoundLibrary::Sample::~Sample() = default;
CSoundLibrary::~CSoundLibrary() = default;

// Affects later calls of Load; a player that already holds a library keeps it.
void SetSoundLibraryOpener(SoundLibraryOpener opener) {
    InstalledOpener() = std::move(opener);
}

std::unique_ptr<CSoundLibrary> OpenDesktopSoundLibrary() {
#ifdef KREL_HAVE_SOUND_EFFECT
    if (!krel::HasAudioOutput())
        return nullptr;
    return std::make_unique<DesktopSoundLibrary>();
#else
    return nullptr;
#endif
}

// The format may be null when only the check is wanted, and it is left untouched on failure.
bool ReadWaveFormat(const QByteArray& wave, WaveFormat* format) {
    const char* data = wave.constData();
    const std::size_t size = static_cast<std::size_t>(wave.size());
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    WaveFormat found;
    bool haveFormat = false;
    bool haveData = false;
    std::size_t pos = 12;
    while (pos + 8 <= size && !(haveFormat && haveData)) {
        // With a 16-byte format chunk at 12, the body starts at 20 and the next chunk at 36; a
        // data chunk there has its body at 44.
        const std::uint32_t length = ReadU32(data + pos + 4);
        const std::size_t body = pos + 8;
        // The loop condition guarantees body <= size, so this subtraction cannot wrap, whereas
        // body + length could on a 32-bit size.
        if (length > size - body)
            return false;
        if (std::memcmp(data + pos, "fmt ", 4) == 0) {
            // Format tag 1 is plain PCM; compressed and extensible formats are refused here.
            if (length < 16 || ReadU16(data + body) != 1)
                return false;
            found.channels = ReadU16(data + body + 2);
            found.sampleRate = static_cast<int>(ReadU32(data + body + 4));
            found.bitsPerSample = ReadU16(data + body + 14);
            haveFormat = true;
        } else if (std::memcmp(data + pos, "data", 4) == 0) {
            if (!haveFormat)
                return false;
            found.dataBytes = length;
            haveData = true;
        }
        // Chunks are padded to an even length.
        pos = body + length + (length & 1U);
    }
    if (!haveFormat || !haveData)
        return false;
    if (found.channels < 1 || found.channels > 2 || found.sampleRate <= 0 ||
        (found.bitsPerSample != 8 && found.bitsPerSample != 16))
        return false;
    if (format != nullptr)
        *format = found;
    return true;
}

CSoundSample::CSoundSample(std::unique_ptr<CSoundLibrary::Sample> sample)
    : m_sample(std::move(sample)) {}

CSoundSample::~CSoundSample() {
    StopAll();
}

// Prefers an idle voice, then a new one, then the oldest start. With three busy voices stamped 1,
// 2 and 3, the first restarts with stamp 4, and the next such call takes the one stamped 2.
bool CSoundSample::Play() {
    Slot* chosen = nullptr;
    for (Slot& slot : m_voices) {
        if (!slot.voice->IsPlaying()) {
            chosen = &slot;
            break;
        }
    }
    if (chosen == nullptr && static_cast<int>(m_voices.size()) < kMaxVoices) {
        std::unique_ptr<CSoundLibrary::Voice> voice = m_sample->NewVoice();
        if (voice == nullptr)
            return false;
        m_voices.push_back(Slot{std::move(voice), 0});
        // Taken after the push, since growing the vector moves the slots.
        chosen = &m_voices.back();
    }
    if (chosen == nullptr) {
        // All voices busy: the one that has played longest starts again.
        chosen = &m_voices.front();
        for (Slot& slot : m_voices) {
            if (slot.started < chosen->started)
                chosen = &slot;
        }
    }
    chosen->started = ++m_starts;
    chosen->voice->Play();
    return true;
}

void CSoundSample::StopAll() {
    for (Slot& slot : m_voices)
        slot.voice->Stop();
}

CSoundPlayer::CSoundPlayer() {
    InitSoundResources();
}

CSoundPlayer::~CSoundPlayer() {
    if (m_library != nullptr) {
        m_library->Stop();
        // Destroying the samples stops their voices, which must happen while the library still
        // exists.
        m_samples.clear();
        m_library->Free();
        m_library.reset();
    }
    m_samples.clear();
}

// Repeated calls keep the open library; after a failure the next call tries again.
bool CSoundPlayer::Load() {
    if (m_library != nullptr)
        return true;
    const SoundLibraryOpener& opener = InstalledOpener();
    m_library = opener ? opener() : OpenDesktopSoundLibrary();
    if (m_library == nullptr)
        return false;
    // As with the device's start, the result changes nothing.
    (void)m_library->Init();
    return true;
}

std::string CSoundPlayer::SampleKey(int id, const char* type) {
    return "系统音效" + std::to_string(id) + (type != nullptr ? type : "") + ".sound";
}

bool CSoundPlayer::Play(int id) {
    CSoundSample* sample = nullptr;
    auto it = m_samples.find(SampleKey(id, kSoundType));
    if (it != m_samples.end())
        sample = it->second.get();
    else
        sample = LoadSample(id, kSoundType);
    if (sample == nullptr)
        return false;
    return sample->Play();
}

// Does not consult the map: loading a kept id again replaces its sample and ends the pointer
// returned earlier. Failures are not remembered, so Play retries them each time.
CSoundSample* CSoundPlayer::LoadSample(int id, const char* type) {
    if (m_library == nullptr || type == nullptr || std::strcmp(type, kSoundType) != 0)
        return nullptr;
    const QByteArray wave = LoadGameSound(id);
    if (wave.isEmpty() || !ReadWaveFormat(wave, nullptr))
        return nullptr;
    std::unique_ptr<CSoundLibrary::Sample> loaded = m_library->LoadSample(wave);
    if (loaded == nullptr)
        return nullptr;
    auto sample = std::make_unique<CSoundSample>(std::move(loaded));
    // The map owns the sample; this pointer is taken before the move empties the local one.
    CSoundSample* result = sample.get();
    m_samples[SampleKey(id, type)] = std::move(sample);
    return result;
}
