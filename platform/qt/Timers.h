#pragma once
// Window timers by numeric id, with the desktop platform's rules:
// setting a running id restarts it, killing an unknown id is harmless, a timer
// that fell due several times while its thread was blocked is delivered once,
// and a period below 10 ms runs at 10 ms. Time comes from a backend: Qt's own
// timers in the program, a virtual clock in tests.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace krel {

class TimerTable;

// Source of time and of timer deliveries for every TimerTable on the
// user-interface thread.
class TimerBackend {
public:
    virtual ~TimerBackend() = default;
    // Milliseconds on this backend's monotonic clock.
    virtual std::int64_t NowMs() const = 0;
    // Lets `ms` milliseconds pass on a blocked thread: nothing is delivered.
    virtual void SleepBlocked(int ms) = 0;

protected:
    friend class TimerTable;
    virtual void Arm(TimerTable* table, int id, int periodMs) = 0;
    virtual void Disarm(TimerTable* table, int id) = 0;
    // Called by backends when a timer falls due.
    static void Deliver(TimerTable* table, int id);
};

// The backend used by new timer tables and by the wait primitive: the Qt
// backend unless a test has installed another one.
TimerBackend& CurrentTimerBackend();
// Installs `backend` (nullptr restores the Qt backend). Tables keep the
// backend they were created with.
void SetTimerBackend(TimerBackend* backend);

// The minimum timer period, as the platform enforces it.
constexpr int kMinTimerPeriodMs = 10;

// The timers of one window. The handler runs on the user-interface thread with
// the timer's id; it may set and kill timers, also the one being delivered.
class TimerTable {
public:
    using Handler = std::function<void(int id)>;

    explicit TimerTable(Handler handler, TimerBackend* backend = nullptr);
    ~TimerTable();
    TimerTable(const TimerTable&) = delete;
    TimerTable& operator=(const TimerTable&) = delete;

    // Starts timer `id` (or restarts it when it runs) with the period; returns id.
    int SetTimer(int id, int periodMs);
    // Stops timer `id`; false when it was not running.
    bool KillTimer(int id);
    bool IsTimerRunning(int id) const;
    // The period of a running timer, 0 when it is not running.
    int GetTimerPeriod(int id) const;
    void KillAllTimers();
    TimerBackend& Backend() const { return *m_backend; }

private:
    friend class TimerBackend;
    void Fire(int id);

    Handler m_handler;
    TimerBackend* m_backend;
    std::map<int, int> m_periods;
    std::shared_ptr<bool> m_alive;
};

// A clock for tests: time moves only when the test says so.
class VirtualClock : public TimerBackend {
public:
    VirtualClock() = default;
    ~VirtualClock() override;

    std::int64_t NowMs() const override { return m_now; }
    void SleepBlocked(int ms) override { Block(ms); }

    // Runs the event loop for `ms`: every timer is delivered at each time it
    // falls due, in time order, together with the scheduled actions.
    void Advance(std::int64_t ms);
    // Lets time pass on a blocked user-interface thread: only scheduled
    // actions run (they stand for other threads); timers wait.
    void Block(std::int64_t ms);
    // Delivers every overdue timer once, as the event loop does when it resumes.
    void RunDue() { Advance(0); }
    // Schedules an action at absolute time `atMs` (another thread's doing).
    void At(std::int64_t atMs, std::function<void()> action);
    // How many timers are armed on this clock.
    int ArmedCount() const { return static_cast<int>(m_timers.size()); }

protected:
    void Arm(TimerTable* table, int id, int periodMs) override;
    void Disarm(TimerTable* table, int id) override;

private:
    struct Armed {
        int period;
        std::int64_t due;
        std::uint64_t order;
    };
    struct Action {
        std::int64_t due;
        std::uint64_t order;
        std::function<void()> fn;
    };
    void RunActionsUntil(std::int64_t target);

    std::int64_t m_now = 0;
    std::uint64_t m_order = 0;
    std::map<std::pair<TimerTable*, int>, Armed> m_timers;
    std::multimap<std::int64_t, Action> m_actions;
};

} // namespace krel
