/*
 * Lets threads block until an event is set, with an optional time limit. Set changes the flag
 * under the shared mutex and wakes all waiters; each reruns check over its own list and goes back
 * to sleep if nothing matches. Wait is WaitAnyEvent with a one-element list.
 */
#include "platform/core/SyncEvent.h"

#include <condition_variable>
#include <mutex>

namespace krel {
namespace {

// Events are few and rarely set, so one lock and one condition serve them all;
// this makes waiting on several events at once simple and race-free.
std::mutex& EventMutex() {
    static std::mutex m;
    return m;
}

std::condition_variable& EventCondition() {
    static std::condition_variable c;
    return c;
}

} // namespace

SyncEvent::SyncEvent(bool manualReset, bool initiallySet)
    : manual_(manualReset), set_(initiallySet) {}

SyncEvent::~SyncEvent() = default;

void SyncEvent::Set() {
    {
        std::lock_guard lock(EventMutex());
        set_ = true;
    }
    EventCondition().notify_all();
}

void SyncEvent::Reset() {
    std::lock_guard lock(EventMutex());
    set_ = false;
}

bool SyncEvent::IsSet() const {
    std::lock_guard lock(EventMutex());
    return set_;
}

// The caller must hold EventMutex: testing and clearing set_ in one step gives each Set of an
// auto-reset event to at most one waiter.
bool SyncEvent::TakeLocked() {
    if (!set_)
        return false;
    if (!manual_)
        set_ = false;
    return true;
}

bool SyncEvent::Wait(std::uint32_t timeoutMs) {
    return WaitAnyEvent({this}, timeoutMs) == 0;
}

int WaitAnyEvent(std::initializer_list<SyncEvent*> events, std::uint32_t timeoutMs) {
    std::unique_lock lock(EventMutex());
    auto check = [&]() -> int {
        int i = 0;
        for (SyncEvent* e : events) {
            if (e != nullptr && e->TakeLocked())
                return i;
            ++i;
        }
        return -1;
    };
    int hit = check();
    if (hit >= 0 || timeoutMs == 0)
        return hit;
    if (timeoutMs == SyncEvent::kInfinite) {
        // check runs inside the predicate and its result is kept in hit, because it also consumes
        // the event; testing again later would miss it.
        EventCondition().wait(lock, [&] { return (hit = check()) >= 0; });
        return hit;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    EventCondition().wait_until(lock, deadline, [&] { return (hit = check()) >= 0; });
    return hit;
}

} // namespace krel
