/*
 * Keeps window timers by id in a TimerTable and leaves it to a backend to say when each falls due.
 * SetTimer records the period and arms the backend, which later calls Deliver, and that leads
 * through Fire to the handler. The Qt backend gives each table with armed timers a QObject that
 * translates Qt's timer ids, while VirtualClock stores due times and moves its own time on
 * request. A table holds a bare pointer to its backend and disarms through it when destroyed, so
 * the backend must outlive the table.
 */
#include "platform/qt/Timers.h"

#include <QObject>
#include <QTimerEvent>

#include <chrono>
#include <thread>
#include <vector>

namespace krel {

namespace {

// One QObject per table carries the Qt timers of that table.
class QtTimerHost : public QObject {
public:
    explicit QtTimerHost(TimerTable* table) : m_table(table) {}

    void Start(int id, int periodMs, void (*deliver)(TimerTable*, int)) {
        // Without this a restarted id would leave its old Qt timer running and still mapped to the
        // id.
        Stop(id);
        const int qtId = startTimer(periodMs, Qt::PreciseTimer);
        if (qtId != 0) {
            m_byQt[qtId] = id;
            m_byId[id] = qtId;
        }
        m_deliver = deliver;
    }
    void Stop(int id) {
        auto it = m_byId.find(id);
        if (it == m_byId.end())
            return;
        killTimer(it->second);
        m_byQt.erase(it->second);
        m_byId.erase(it);
    }
    bool Empty() const { return m_byId.empty(); }
    bool InEvent() const { return m_inEvent > 0; }

protected:
    void timerEvent(QTimerEvent* event) override {
        auto it = m_byQt.find(event->timerId());
        if (it == m_byQt.end() || !m_deliver)
            return;
        // The handler may kill this timer, even the last one of the table. The count makes Disarm
        // postpone deleting this host, so the decrement below still touches a live object. The
        // iterator may be invalid by then and is not used again.
        ++m_inEvent;
        m_deliver(m_table, it->second);
        --m_inEvent;
    }

private:
    TimerTable* m_table;
    std::map<int, int> m_byQt;
    std::map<int, int> m_byId;
    void (*m_deliver)(TimerTable*, int) = nullptr;
    int m_inEvent = 0;
};

class QtTimerBackend : public TimerBackend {
public:
    std::int64_t NowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepBlocked(int ms) override {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

protected:
    void Arm(TimerTable* table, int id, int periodMs) override {
        auto& host = m_hosts[table];
        if (!host)
            host = new QtTimerHost(table);
        host->Start(id, periodMs, &QtTimerBackend::DeliverThunk);
    }
    void Disarm(TimerTable* table, int id) override {
        auto it = m_hosts.find(table);
        if (it == m_hosts.end())
            return;
        QtTimerHost* host = it->second;
        host->Stop(id);
        if (host->Empty()) {
            // Forgetting the host before it is deleted lets a later Arm for the same table build a
            // fresh one, even while the old one still waits for its deferred deletion.
            m_hosts.erase(it);
            if (host->InEvent())
                host->deleteLater();
            else
                delete host;
        }
    }

private:
    // Deliver is protected in TimerBackend, so the host, which is no backend, reaches it through
    // this function pointer.
    static void DeliverThunk(TimerTable* table, int id) { Deliver(table, id); }
    std::map<TimerTable*, QtTimerHost*> m_hosts;
};

QtTimerBackend& QtBackend() {
    static QtTimerBackend* backend = new QtTimerBackend; // lives as long as the process
    return *backend;
}

TimerBackend* g_installed = nullptr;

} // namespace

void TimerBackend::Deliver(TimerTable* table, int id) {
    table->Fire(id);
}

TimerBackend& CurrentTimerBackend() {
    return g_installed ? *g_installed : QtBackend();
}

void SetTimerBackend(TimerBackend* backend) {
    g_installed = backend;
}

// The backend is fixed here, so installing another one later does not move timers that are already
// armed.
TimerTable::TimerTable(Handler handler, TimerBackend* backend)
    : m_handler(std::move(handler)), m_backend(backend ? backend : &CurrentTimerBackend()),
      m_alive(std::make_shared<bool>(true)) {}

TimerTable::~TimerTable() {
    *m_alive = false;
    // Disarms each running timer, so the backend keeps no pointer to the destroyed table.
    KillAllTimers();
}

int TimerTable::SetTimer(int id, int periodMs) {
    if (periodMs < kMinTimerPeriodMs)
        periodMs = kMinTimerPeriodMs;
    m_periods[id] = periodMs;
    m_backend->Arm(this, id, periodMs);
    return id;
}

bool TimerTable::KillTimer(int id) {
    auto it = m_periods.find(id);
    if (it == m_periods.end())
        return false;
    m_periods.erase(it);
    m_backend->Disarm(this, id);
    return true;
}

bool TimerTable::IsTimerRunning(int id) const {
    return m_periods.count(id) != 0;
}

int TimerTable::GetTimerPeriod(int id) const {
    auto it = m_periods.find(id);
    return it == m_periods.end() ? 0 : it->second;
}

void TimerTable::KillAllTimers() {
    // KillTimer erases from m_periods, which would invalidate an iterator in a direct loop, so the
    // ids are copied first.
    std::vector<int> ids;
    for (const auto& [id, period] : m_periods)
        ids.push_back(id);
    for (int id : ids)
        KillTimer(id);
}

void TimerTable::Fire(int id) {
    if (!IsTimerRunning(id) || !m_handler)
        return;
    // The handler may destroy this table; keep the handler alive meanwhile.
    std::shared_ptr<bool> alive = m_alive;
    Handler handler = m_handler;
    handler(id);
    (void)alive;
}

VirtualClock::~VirtualClock() = default;

void VirtualClock::Arm(TimerTable* table, int id, int periodMs) {
    // Arming again replaces the entry and counts from now: a 50 ms timer re-armed at 200 is next
    // due at 250.
    m_timers[{table, id}] = Armed{periodMs, m_now + periodMs, m_order++};
}

void VirtualClock::Disarm(TimerTable* table, int id) {
    m_timers.erase({table, id});
}

void VirtualClock::At(std::int64_t atMs, std::function<void()> action) {
    m_actions.emplace(atMs, Action{atMs, m_order++, std::move(action)});
}

void VirtualClock::RunActionsUntil(std::int64_t target) {
    while (!m_actions.empty() && m_actions.begin()->first <= target) {
        // Taken out before it runs, because an action may schedule others. Those also run in this
        // loop when they are due by the target.
        auto node = m_actions.extract(m_actions.begin());
        if (node.key() > m_now)
            m_now = node.key();
        node.mapped().fn();
    }
}

// Repeatedly picks the earliest timer or action due by the target and runs it at its time. From 0,
// Advance(100) with a 30 ms timer delivers at 30, 60 and 90, and leaves the clock at 100 and the
// timer due at 120.
void VirtualClock::Advance(std::int64_t ms) {
    const std::int64_t target = m_now + (ms > 0 ? ms : 0);
    for (;;) {
        // The earliest due timer (ties: the one armed first).
        auto best = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due > target)
                continue;
            if (best == m_timers.end() || it->second.due < best->second.due ||
                (it->second.due == best->second.due && it->second.order < best->second.order))
                best = it;
        }
        const bool haveAction = !m_actions.empty() && m_actions.begin()->first <= target;
        if (best == m_timers.end() && !haveAction)
            break;
        // On a tie the action goes first, so one scheduled at 50 runs before a timer due at 50.
        if (haveAction &&
            (best == m_timers.end() || m_actions.begin()->first <= best->second.due)) {
            auto node = m_actions.extract(m_actions.begin());
            if (node.key() > m_now)
                m_now = node.key();
            node.mapped().fn();
            continue;
        }
        // An overdue timer is delivered once, at the current time.
        if (best->second.due > m_now)
            m_now = best->second.due;
        // The key is copied and the entry updated before delivery, since the handler may kill this
        // timer and invalidate the iterator.
        TimerTable* table = best->first.first;
        const int id = best->first.second;
        // Counting from the current time drops missed periods. A 30 ms timer armed at 0 and
        // blocked until 100 is delivered once at 100 and is next due at 130.
        best->second.due = m_now + best->second.period;
        // A new order number puts this timer behind others already waiting for the same due time.
        best->second.order = m_order++;
        Deliver(table, id);
    }
    m_now = target;
}

// Timers keep their old due times here, so those that fell due meanwhile are overdue for the next
// Advance.
void VirtualClock::Block(std::int64_t ms) {
    const std::int64_t target = m_now + (ms > 0 ? ms : 0);
    RunActionsUntil(target);
    m_now = target;
}

} // namespace krel
