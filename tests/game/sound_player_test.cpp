// The game's sound player: samples loaded once per id from the built-in sounds,
// three voices per sample with the oldest restarted, the fallback when no audio
// library is there, and the checks of the WAVE images it takes.

#include "framework/app/FrameworkHelpers.h"
#include "game/table/SoundIds.h"
#include "game/table/SoundPlayer.h"
#include "platform/qt/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the fake library saw, shared with the test.
struct LibraryLog {
    int inits = 0;
    int loads = 0;
    int stops = 0;
    int frees = 0;
    // While set, LoadSample still counts the attempt in loads but hands back null, so a test can
    // tell a refused load from one that was never tried.
    bool refuse = false;
    // Per voice created: how often it was started and whether it "plays".
    struct VoiceState {
        int starts = 0;
        bool playing = false;
        bool stopped = false;
    };
    // Shared with the voice that writes it, so a state can still be read after the player has
    // destroyed its voices.
    std::vector<std::shared_ptr<VoiceState>> voices;
    std::vector<int> startOrder; // voice index of every start
};

// A started voice stays "playing" until Stop is called or the test clears the flag by hand.
// Nothing here runs on a clock, so starts overlap exactly as a test arranges them.
class FakeVoice : public CSoundLibrary::Voice {
public:
    FakeVoice(LibraryLog* log, int index, std::shared_ptr<LibraryLog::VoiceState> state)
        : m_log(log), m_index(index), m_state(std::move(state)) {}
    void Play() override {
        ++m_state->starts;
        m_state->playing = true;
        m_log->startOrder.push_back(m_index);
    }
    bool IsPlaying() const override { return m_state->playing; }
    void Stop() override {
        m_state->playing = false;
        m_state->stopped = true;
    }

private:
    LibraryLog* m_log;
    int m_index;
    std::shared_ptr<LibraryLog::VoiceState> m_state;
};

// Creates its voices on demand and records each one. The index given to a voice is its position in
// the shared log and therefore runs on across samples: the first voice of a second sample is not 0
// again.
class FakeSample : public CSoundLibrary::Sample {
public:
    explicit FakeSample(LibraryLog* log) : m_log(log) {}
    std::unique_ptr<CSoundLibrary::Voice> NewVoice() override {
        auto state = std::make_shared<LibraryLog::VoiceState>();
        m_log->voices.push_back(state);
        // The state was pushed just before, so size minus 1 is its own index; building the voice
        // before the push would number it one too low.
        return std::make_unique<FakeVoice>(m_log, static_cast<int>(m_log->voices.size()) - 1,
                                           state);
    }

private:
    LibraryLog* m_log;
};

class FakeLibrary : public CSoundLibrary {
public:
    explicit FakeLibrary(LibraryLog* log) : m_log(log) {}
    bool Init() override {
        ++m_log->inits;
        return true;
    }
    std::unique_ptr<Sample> LoadSample(const QByteArray&) override {
        // Counted before the refusal check, so loads means attempts and not successes. The bytes
        // themselves are ignored: this fake never rejects a sample because of its content.
        ++m_log->loads;
        if (m_log->refuse)
            return nullptr;
        return std::make_unique<FakeSample>(m_log);
    }
    void Stop() override { ++m_log->stops; }
    void Free() override { ++m_log->frees; }

private:
    LibraryLog* m_log;
};

// A valid PCM wave: 16-bit mono, 8000 Hz, four samples.
QByteArray MakeWave(int format = 1, int channels = 1, int bits = 16) {
    // The 16-byte body of the format chunk. The finished image is laid out as RIFF header 0..11,
    // format chunk 12..35, data chunk header 36..43 and data 44..51, and the format test below
    // patches and cuts it by these offsets.
    QByteArray fmt(16, '\0');
    auto put16 = [](QByteArray& b, int at, int v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [](QByteArray& b, int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put16(fmt, 0, format);
    put16(fmt, 2, channels);
    put32(fmt, 4, 8000);
    // Bytes per second, for the default arguments 8000 * 1 * 16 / 8 = 16000. The block size that
    // follows is 2 bytes.
    put32(fmt, 8, 8000 * channels * bits / 8);
    put16(fmt, 12, channels * bits / 8);
    put16(fmt, 14, bits);
    QByteArray data(8, '\x01');
    QByteArray wave("RIFF");
    wave += QByteArray(4, '\0');
    wave += "WAVEfmt ";
    QByteArray len(4, '\0');
    put32(len, 0, 16);
    wave += len + fmt + "data";
    put32(len, 0, static_cast<std::uint32_t>(data.size()));
    wave += len + data;
    // Filled in last because the total is known only now: 52 bytes in all, less the 8 of the RIFF
    // tag and this field, gives 44.
    put32(wave, 4, static_cast<std::uint32_t>(wave.size() - 8));
    return wave;
}

// Points the player at the fake library and at an empty temporary folder. Both settings live
// outside the fixture, so TearDown has to reset them.
class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // The opener captures this fixture and gives the library a pointer to its log. Left in
        // place after the test, it would refer to a destroyed object.
        SetSoundLibraryOpener([this] { return std::make_unique<FakeLibrary>(&log); });
        ASSERT_TRUE(folder.isValid());
        SetSoundFolderOverride(folder.path().toStdString() + "/");
    }
    void TearDown() override {
        SetSoundLibraryOpener({});
        SetSoundFolderOverride("");
    }
    // Stores the bytes under the name the player looks for, such as "2001.wav". The file is closed
    // when f goes out of scope, so the content is complete on return. A failed assertion leaves
    // only this helper; the calling test goes on.
    void WriteFolderSound(int id, const QByteArray& bytes) {
        QFile f(folder.filePath(QString::number(id) + ".wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    LibraryLog log;
    QTemporaryDir folder;
};

TEST(SoundResourcesTest, ExactlyTheShippedIdsAreBuiltInAndAllAreWaves) {
    InitSoundResources();
    QStringList expected;
    for (int id : krel::sound::kShippedSounds)
        expected << QString::number(id) + ".wav";
    QStringList found = QDir(QStringLiteral(":/sounds")).entryList(QDir::Files);
    // Both lists are sorted as text, so the order of the ids in kShippedSounds does not matter,
    // while an extra or a missing file does.
    expected.sort();
    found.sort();
    EXPECT_EQ(found, expected);
    for (int id : krel::sound::kShippedSounds) {
        QFile f(QStringLiteral(":/sounds/%1.wav").arg(id));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << id;
        WaveFormat format;
        EXPECT_TRUE(ReadWaveFormat(f.readAll(), &format)) << id;
        EXPECT_GT(format.dataBytes, 0u) << id;
    }
    EXPECT_TRUE(LoadGameSound(2008).isEmpty());
}

TEST_F(SoundPlayerTest, SameIdTwiceLoadsOneSampleAndPlaysTwice) {
    CSoundPlayer player;
    ASSERT_TRUE(player.Load());
    EXPECT_EQ(log.inits, 1);
    EXPECT_TRUE(player.Play(krel::sound::kPlaySmall));
    // The fake would otherwise count as still busy and the second start would take a new voice,
    // breaking the check for a single voice below.
    log.voices[0]->playing = false; // the first playback has ended
    EXPECT_TRUE(player.Play(krel::sound::kPlaySmall));
    EXPECT_EQ(log.loads, 1);
    EXPECT_EQ(player.GetSampleCount(), 1u);
    ASSERT_EQ(log.voices.size(), 1u);
    EXPECT_EQ(log.voices[0]->starts, 2);
    EXPECT_TRUE(player.Play(krel::sound::kClick));
    EXPECT_EQ(player.GetSampleCount(), 2u);
}

TEST_F(SoundPlayerTest, FourOverlappingStartsUseThreeVoicesAndRestartTheOldest) {
    CSoundPlayer player;
    ASSERT_TRUE(player.Load());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(player.Play(krel::sound::kCardFly));
    // The fakes do not finish by themselves, so all three voices are busy at the fourth start and
    // the first one is taken again.
    ASSERT_EQ(log.voices.size(), 3u);
    EXPECT_EQ(log.startOrder, (std::vector<int>{0, 1, 2, 0}));
    // The oldest playback now is voice 1's; a fifth start restarts it.
    ASSERT_TRUE(player.Play(krel::sound::kCardFly));
    EXPECT_EQ(log.startOrder.back(), 1);
    // A voice that has finished is taken before any busy one.
    log.voices[2]->playing = false;
    ASSERT_TRUE(player.Play(krel::sound::kCardFly));
    EXPECT_EQ(log.startOrder.back(), 2);
    EXPECT_EQ(log.voices.size(), 3u);
}

TEST_F(SoundPlayerTest, MissingSoundFailsIsNotKeptAndIsTriedAgain) {
    CSoundPlayer player;
    ASSERT_TRUE(player.Load());
    EXPECT_FALSE(player.Play(krel::sound::kPhaseNoResource));
    EXPECT_FALSE(player.Play(krel::sound::kPhaseNoResource));
    EXPECT_EQ(player.GetSampleCount(), 0u);
    // No bytes were found, so the library was never asked.
    EXPECT_EQ(log.loads, 0);
    // Once the sound folder has it, the next attempt finds it.
    WriteFolderSound(krel::sound::kPhaseNoResource, MakeWave());
    // The same player succeeds now, which shows that the two earlier failures were not remembered.
    EXPECT_TRUE(player.Play(krel::sound::kPhaseNoResource));
    EXPECT_EQ(player.GetSampleCount(), 1u);
}

TEST_F(SoundPlayerTest, DataTheLibraryRefusesIsNotKept) {
    CSoundPlayer player;
    ASSERT_TRUE(player.Load());
    log.refuse = true;
    EXPECT_FALSE(player.Play(krel::sound::kScores));
    EXPECT_FALSE(player.Play(krel::sound::kScores));
    // Two attempts mean two loads: a refusal is not cached either, so the sound can work once the
    // library accepts it.
    EXPECT_EQ(log.loads, 2);
    EXPECT_EQ(player.GetSampleCount(), 0u);
    log.refuse = false;
    EXPECT_TRUE(player.Play(krel::sound::kScores));
}

TEST_F(SoundPlayerTest, AFolderFileThatIsNoWaveNeverReachesTheLibrary) {
    CSoundPlayer player;
    ASSERT_TRUE(player.Load());
    // The length 16 is passed because the text contains zero bytes that would otherwise end it
    // early. The RIFF and WAVE tags are right, but no format or data chunk follows.
    WriteFolderSound(krel::sound::kPhaseNoResource, QByteArray("RIFF\x04\0\0\0WAVEjunk", 16));
    EXPECT_FALSE(player.Play(krel::sound::kPhaseNoResource));
    EXPECT_EQ(log.loads, 0);
}

TEST_F(SoundPlayerTest, WithoutTheLibraryNothingPlays) {
    // Replaces the opener from SetUp and must come before Load, which then gets no library.
    SetSoundLibraryOpener([] { return std::unique_ptr<CSoundLibrary>(); });
    CSoundPlayer player;
    EXPECT_FALSE(player.Load());
    EXPECT_FALSE(player.IsLoaded());
    for (int id : {krel::sound::kDealOwnCard, krel::sound::kClick, krel::sound::kPhaseNoResource})
        EXPECT_FALSE(player.Play(id)) << id;
    EXPECT_EQ(player.LoadSample(krel::sound::kClick, CSoundPlayer::kSoundType), nullptr);
    EXPECT_EQ(player.GetSampleCount(), 0u);
}

TEST_F(SoundPlayerTest, OnlyTheSoundTypeHasResources) {
    CSoundPlayer player;
    ASSERT_TRUE(player.Load());
    EXPECT_EQ(player.LoadSample(krel::sound::kClick, "wave"), nullptr);
    // A null type is a permitted argument and simply finds nothing.
    EXPECT_EQ(player.LoadSample(krel::sound::kClick, nullptr), nullptr);
    EXPECT_NE(player.LoadSample(krel::sound::kClick, "sound"), nullptr);
    // The key joins a fixed prefix, the id, the type, a dot and the type again, so the same id
    // under another type has a different key.
    EXPECT_EQ(CSoundPlayer::SampleKey(2001, "sound"), "系统音效2001sound.sound");
}

TEST_F(SoundPlayerTest, TheTestFolderComesFirstAndTheBuiltInSoundsFillTheRest) {
    WriteFolderSound(krel::sound::kPlaySmall, MakeWave());
    QFile builtIn(QStringLiteral(":/sounds/2005.wav"));
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    const QByteArray builtInBytes = builtIn.readAll();
    EXPECT_EQ(LoadGameSound(krel::sound::kPlaySmall), MakeWave());
    EXPECT_EQ(LoadGameSound(krel::sound::kOwnThrow), builtInBytes);
    // The framework's resource player finds the same built-in sounds.
    EXPECT_EQ(LoadSoundResource(krel::sound::kOwnThrow), builtInBytes);
    EXPECT_EQ(LoadGameSound(4242), QByteArray());
}

TEST_F(SoundPlayerTest, DestructionStopsTheVoicesAndFreesTheLibrary) {
    {
        // The inner scope ends the player before the checks. The two overlapping starts give it
        // two voices, and both must have been stopped.
        CSoundPlayer player;
        ASSERT_TRUE(player.Load());
        ASSERT_TRUE(player.Play(krel::sound::kReward));
        ASSERT_TRUE(player.Play(krel::sound::kReward));
    }
    EXPECT_EQ(log.stops, 1);
    EXPECT_EQ(log.frees, 1);
    ASSERT_EQ(log.voices.size(), 2u);
    for (const auto& voice : log.voices)
        EXPECT_TRUE(voice->stopped);
}

TEST(SoundWaveFormatTest, AcceptsPlainPcmOnly) {
    WaveFormat format;
    ASSERT_TRUE(ReadWaveFormat(MakeWave(), &format));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.sampleRate, 8000);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.dataBytes, 8u);
    // The output pointer may be null when only the verdict is wanted. Stereo and 8-bit data are
    // accepted too.
    EXPECT_TRUE(ReadWaveFormat(MakeWave(1, 2, 8), nullptr));

    const QByteArray good = MakeWave();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray notRiff = good;
    notRiff[0] = 'X';
    QByteArray dataTooLong = good;
    dataTooLong[40] = 9; // data chunk claims 9 bytes, 8 follow
    QByteArray fmtTooLong = good;
    // Byte 16 is the low byte of the format chunk's length: 127 is claimed, but only 32 bytes
    // follow the field.
    fmtTooLong[16] = 0x7F;
    QByteArray noData = good.left(36);
    // An odd chunk before the data, with its pad byte.
    QByteArray padded = good.left(36) + QByteArray("LIST\x03\0\0\0abc\0", 12) + good.mid(36);
    // Each entry breaks one thing. The last one swaps the chunks: bytes 36 onwards are the data
    // chunk, bytes 12..35 the format chunk.
    const std::vector<Case> bad = {
        {"empty", QByteArray()},
        {"too short", good.left(11)},
        {"not RIFF", notRiff},
        {"compressed", MakeWave(2)},
        {"24-bit", MakeWave(1, 1, 24)},
        {"three channels", MakeWave(1, 3)},
        {"data beyond the end", dataTooLong},
        {"format beyond the end", fmtTooLong},
        {"no data chunk", noData},
        {"data before format", good.left(12) + good.mid(36) + good.mid(12, 24)},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(ReadWaveFormat(c.bytes, nullptr)) << c.what;
    // The 3-byte chunk takes 4 bytes with its pad, so the reader has to advance 12 bytes in all to
    // meet the data chunk.
    EXPECT_TRUE(ReadWaveFormat(padded, &format));
    EXPECT_EQ(format.dataBytes, 8u);
}

} // namespace
