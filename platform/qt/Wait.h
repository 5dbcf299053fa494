#pragma once
// The one blocking wait of the user-interface thread. It waits in short slices
// and between slices runs only the registered slice hooks (the wait dialog
// repaints itself there). It runs no event loop: posted messages, timers and
// input stay queued and are handled after it returns, as on a blocked thread.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace krel {

constexpr int kWaitSliceMs = 20;

// A manual-reset signal that another thread sets and a blocking wait ends on.
class WaitSignal {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to `ms` real milliseconds; true when set.
    bool WaitFor(int ms) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_set = false;
};

// Registers a hook that runs between the slices of every blocking wait;
// returns its id for RemoveWaitSliceHook.
int AddWaitSliceHook(std::function<void()> hook);
void RemoveWaitSliceHook(int id);

// Blocks up to `timeoutMs` until `done` answers true (checked before the first
// slice and after each); true when `done` did. Without `done` it waits the
// whole time and answers false. Time comes from CurrentTimerBackend().
bool BlockingWait(int timeoutMs, const std::function<bool()>& done = {});
// The same, ending early when `signal` is set.
bool BlockingWait(int timeoutMs, const WaitSignal& signal);
// A fixed pause of the user-interface thread.
inline void BlockingPause(int ms) {
    BlockingWait(ms);
}
// True while a blocking wait runs on this thread.
bool IsInBlockingWait();

} // namespace krel
