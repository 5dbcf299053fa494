#pragma once

// Helpers of the table-view tests that play against the test game server: an int read
// from a request body, a virtual clock paced for the server's thread, and a sound sink
// that records the ids it plays.

#include "game/table/SoundIds.h"
#include "game/table/SoundPlayer.h"
#include "platform/qt/Sound.h"
#include "platform/qt/Timers.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace krel::test {

inline int IntAt(const std::vector<std::uint8_t>& b, std::size_t offset) {
    int v = 0;
    if (b.size() >= offset + 4) {
        std::memcpy(&v, b.data() + offset, 4);
    }
    return v;
}

// The virtual clock, paced so that the server's answers arrive while the user-interface
// thread waits in virtual time.
class PacedClock : public krel::VirtualClock {
public:
    explicit PacedClock(std::chrono::microseconds pace) : m_pace(pace) {}
    void SleepBlocked(int ms) override {
        std::this_thread::sleep_for(m_pace);
        VirtualClock::SleepBlocked(ms);
    }

private:
    std::chrono::microseconds m_pace;
};

// Records the sound ids played (told apart by their built-in bytes).
class RecordingSink : public krel::SoundSink {
public:
    RecordingSink() {
        for (int id : krel::sound::kShippedSounds) {
            byBytes[LoadGameSound(id)] = id;
        }
    }
    bool PlayWave(const QByteArray& wave, int) override {
        const auto it = byBytes.find(wave);
        played.push_back(it != byBytes.end() ? it->second : -1);
        return true;
    }
    bool IsPlaying() const override { return false; }
    void Stop() override {}
    std::map<QByteArray, int> byBytes;
    std::vector<int> played;
};

} // namespace krel::test
