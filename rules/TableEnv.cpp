/*
 * Reads system time, steps the manual clock and builds each thread's default environment.
 */
#include "rules/TableEnv.h"

#include <chrono>
#include <ctime>

namespace krel {

uint32_t SystemTableClock::Seconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

uint32_t SystemTableClock::TickMs() {
    using namespace std::chrono;
    // The cast makes the tick wrap about every 49.7 days.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ManualTableClock::AdvanceMs(uint32_t ms) {
    m_tick += ms;
    // The 64-bit sum cannot overflow; carry 600 plus 500 ms gives one second, carry 100.
    uint64_t carried = uint64_t{m_carry} + ms;
    m_seconds += static_cast<uint32_t>(carried / 1000);
    m_carry = static_cast<uint32_t>(carried % 1000);
}

TableEnv& DefaultTableEnv() {
    static SystemTableClock clock;
    thread_local LcgTableRandom random;
    // Destroyed when its thread ends, so tables using it must not outlive that thread.
    thread_local TableEnv env{clock, random};
    return env;
}

} // namespace krel
