// Manual- or auto-reset events that threads wait on, singly or several at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace krel {

class SyncEvent {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

    explicit SyncEvent(bool manualReset = true, bool initiallySet = false);
    ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event was set within timeoutMs (kInfinite waits for ever).
    // An auto-reset event is reset by the wait that sees it.
    bool Wait(std::uint32_t timeoutMs = kInfinite);

private:
    friend int WaitAnyEvent(std::initializer_list<SyncEvent*> events, std::uint32_t timeoutMs);
    bool TakeLocked();

    bool manual_;
    bool set_;
};

// Waits until one of the events is set; returns its index in the list (the
// first set one when several are), or -1 on time-out. Null entries are skipped.
int WaitAnyEvent(std::initializer_list<SyncEvent*> events, std::uint32_t timeoutMs);

} // namespace krel
