/*
 * Blocks the calling thread in short slices until a condition holds or the time is up. Both
 * BlockingWait forms share WaitSlices and differ in how a slice passes: by the backend's sleep or
 * by waiting on the signal. The hooks run after each slice, before the condition is asked again.
 * Their registry has no lock, so it must be changed and run on one thread.
 */
#include "platform/qt/Wait.h"

#include "platform/qt/Timers.h"

#include <algorithm>
#include <map>

namespace krel {

namespace {

std::map<int, std::function<void()>>& Hooks() {
    static std::map<int, std::function<void()>> hooks;
    return hooks;
}
int g_nextHook = 1;
// A count rather than a flag, because a hook may itself start a blocking wait.
thread_local int t_depth = 0;

void RunHooks() {
    // A hook may remove itself; run over a copy.
    auto hooks = Hooks();
    for (auto& [id, hook] : hooks)
        if (hook)
            hook();
}

template <typename SliceWait>
bool WaitSlices(int timeoutMs, const std::function<bool()>& done, SliceWait sliceWait) {
    TimerBackend& backend = CurrentTimerBackend();
    ++t_depth;
    bool result = false;
    if (done && done()) {
        result = true;
    } else {
        // A negative timeout counts as 0, so the condition is asked once and no slice runs.
        const std::int64_t end = backend.NowMs() + std::max(timeoutMs, 0);
        for (;;) {
            const std::int64_t left = end - backend.NowMs();
            if (left <= 0)
                break;
            // The last slice is cut to what is left: 50 ms on a virtual clock passes as 20, 20 and
            // 10.
            sliceWait(backend, static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)));
            RunHooks();
            if (done && done()) {
                result = true;
                break;
            }
        }
    }
    --t_depth;
    return result;
}

} // namespace

void WaitSignal::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_cv.notify_all();
}

void WaitSignal::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool WaitSignal::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool WaitSignal::WaitFor(int ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate ends the wait at once when the signal is already set and ignores spurious
    // wakeups.
    return m_cv.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                         [this] { return m_set; });
}

int AddWaitSliceHook(std::function<void()> hook) {
    const int id = g_nextHook++;
    Hooks()[id] = std::move(hook);
    return id;
}

void RemoveWaitSliceHook(int id) {
    Hooks().erase(id);
}

bool BlockingWait(int timeoutMs, const std::function<bool()>& done) {
    return WaitSlices(timeoutMs, done, [](TimerBackend& b, int ms) { b.SleepBlocked(ms); });
}

bool BlockingWait(int timeoutMs, const WaitSignal& signal) {
    TimerBackend* real = &CurrentTimerBackend();
    const bool isVirtual = dynamic_cast<VirtualClock*>(real) != nullptr;
    return WaitSlices(
        timeoutMs, [&signal] { return signal.IsSet(); },
        [isVirtual, &signal](TimerBackend& b, int ms) {
            // Waiting on the signal would not move a virtual clock, so the time left would never
            // shrink and an unset signal would keep the loop going forever.
            if (isVirtual) {
                b.SleepBlocked(ms);
                return;
            }
            // Real time: wake as soon as the signal is set.
            signal.WaitFor(ms);
        });
}

bool IsInBlockingWait() {
    return t_depth > 0;
}

} // namespace krel
