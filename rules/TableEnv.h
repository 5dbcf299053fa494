#pragma once

// Clock and random source of the table logic. Every table object draws its time stamps and
// its random numbers through one TableEnv, so a round played with a fixed clock and a fixed
// generator is reproducible.

#include <cstdint>

namespace krel {

// Wall time in seconds (used for seeding) and a wrapping millisecond tick (time stamps).
class TableClock {
public:
    virtual ~TableClock() = default;
    virtual uint32_t Seconds() = 0;
    virtual uint32_t TickMs() = 0;
};

// A pseudo-random generator with the C runtime's interface: Seed, then Next in 0..32767.
class TableRandom {
public:
    static constexpr int kMax = 0x7FFF;
    virtual ~TableRandom() = default;
    virtual void Seed(uint32_t seed) = 0;
    virtual int Next() = 0;
};

// The system's clocks.
class SystemTableClock final : public TableClock {
public:
    uint32_t Seconds() override;
    uint32_t TickMs() override;
};

// A clock that moves only when told to.
class ManualTableClock final : public TableClock {
public:
    explicit ManualTableClock(uint32_t seconds = 1000000, uint32_t tickMs = 1000000)
        : m_seconds(seconds), m_tick(tickMs) {}
    uint32_t Seconds() override { return m_seconds; }
    uint32_t TickMs() override { return m_tick; }
    // Moves the tick and, by whole seconds carried, the wall time.
    void AdvanceMs(uint32_t ms);
    void SetSeconds(uint32_t seconds) { m_seconds = seconds; }
    void SetTick(uint32_t tick) { m_tick = tick; }

private:
    uint32_t m_seconds;
    uint32_t m_tick;
    uint32_t m_carry = 0;
};

// Linear congruential generator with the classic runtime constants; each object has its own
// state, so tables never share a generator.
class LcgTableRandom final : public TableRandom {
public:
    explicit LcgTableRandom(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) override { m_state = seed; }
    int Next() override {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & kMax);
    }

private:
    uint32_t m_state;
};

// What a table object is given: both references must outlive it.
struct TableEnv {
    TableClock& clock;
    TableRandom& random;
};

// The process-wide default: system clock and one generator per thread.
TableEnv& DefaultTableEnv();

} // namespace krel
