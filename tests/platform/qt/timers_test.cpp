/*
 * Checks the rules of TimerTable: shortest period, restart, kill, late delivery and destruction.
 * Most tests drive a VirtualClock by hand, so time moves only through Advance and Block, and each
 * delivery has an exact time to compare. The last test runs a table on the default backend with a
 * real Qt event loop.
 */
#include "platform/qt/Timers.h"
#include "platform/qt/Wait.h"
#include "qt_test_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <vector>

using namespace krel;

namespace {

struct Recorder {
    // The clock comes before the table, so it is constructed first and destroyed last; the table
    // is given its address. The table's handler captures this, so a Recorder must not be copied or
    // moved.
    VirtualClock clock;
    std::vector<std::pair<std::int64_t, int>> fired;
    TimerTable table{[this](int id) { fired.emplace_back(clock.NowMs(), id); }, &clock};
};

} // namespace

TEST(Timers, DeliversAtEachPeriodWhileTheLoopRuns) {
    Recorder r;
    r.table.SetTimer(1, 100);
    r.table.SetTimer(2, 250);
    r.clock.Advance(500);
    // At 500 both timers are due: timer 2 was last armed at 250 and timer 1 at 400, hence {500, 2}
    // comes first.
    const std::vector<std::pair<std::int64_t, int>> expected = {
        {100, 1}, {200, 1}, {250, 2}, {300, 1}, {400, 1}, {500, 2}, {500, 1}};
    // Timers due at the same time come in the order they were last armed.
    EXPECT_EQ(r.fired, expected);
}

TEST(Timers, SettingARunningIdRestartsIt) {
    Recorder r;
    r.table.SetTimer(7, 100);
    r.clock.Advance(90);
    r.table.SetTimer(7, 100); // restarted at 90: next at 190
    r.clock.Advance(100);
    ASSERT_EQ(r.fired.size(), 1u);
    EXPECT_EQ(r.fired[0], (std::pair<std::int64_t, int>{190, 7}));
    // One armed entry means that the restart replaced the old one and that the timer stays armed
    // after a delivery.
    EXPECT_EQ(r.clock.ArmedCount(), 1);
}

TEST(Timers, KillingUnknownIdIsHarmlessAndRunningIdCanBeAsked) {
    Recorder r;
    EXPECT_FALSE(r.table.KillTimer(42));
    EXPECT_FALSE(r.table.IsTimerRunning(1000));
    r.table.SetTimer(1000, 1000);
    EXPECT_TRUE(r.table.IsTimerRunning(1000));
    EXPECT_EQ(r.table.GetTimerPeriod(1000), 1000);
    EXPECT_TRUE(r.table.KillTimer(1000));
    EXPECT_FALSE(r.table.KillTimer(1000));
    EXPECT_FALSE(r.table.IsTimerRunning(1000));
    r.clock.Advance(5000);
    EXPECT_TRUE(r.fired.empty());
}

TEST(Timers, PeriodBelowTenMillisecondsRunsAtTen) {
    struct Case {
        int asked;
        int period;
    };
    for (const Case c :
         {Case{0, 10}, Case{1, 10}, Case{-5, 10}, Case{9, 10}, Case{10, 10}, Case{11, 11}}) {
        Recorder r;
        r.table.SetTimer(34, c.asked);
        EXPECT_EQ(r.table.GetTimerPeriod(34), c.period) << c.asked;
        // Three periods must give exactly three deliveries, so the raised period is the one really
        // used: asking for 1 ms and advancing 30 ms gives 3, not 30.
        r.clock.Advance(c.period * 3);
        EXPECT_EQ(r.fired.size(), 3u) << c.asked;
    }
}

TEST(Timers, OverdueTimerIsDeliveredOnceAfterABlock) {
    Recorder r;
    r.table.SetTimer(1, 50);
    r.table.SetTimer(2, 70);
    r.clock.Block(2000); // 40 periods of timer 1 fall due meanwhile
    EXPECT_TRUE(r.fired.empty());
    r.clock.RunDue();
    const std::vector<std::pair<std::int64_t, int>> once = {{2000, 1}, {2000, 2}};
    EXPECT_EQ(r.fired, once);
    // The period restarts from the late delivery.
    r.clock.Advance(50);
    // At 2050 only timer 1 is due again; timer 2 also restarted at 2000 and comes next at 2070.
    ASSERT_EQ(r.fired.size(), 3u);
    EXPECT_EQ(r.fired[2], (std::pair<std::int64_t, int>{2050, 1}));
}

TEST(Timers, HandlerMayKillAndSetTimersAndDestroyItsTable) {
    VirtualClock clock;
    int fires = 0;
    auto* table = new TimerTable(nullptr, &clock);
    TimerTable other(
        [&](int id) {
            ++fires;
            if (id == 1) {
                other.KillTimer(1); // kill the timer being delivered
                other.SetTimer(2, 30);
            } else if (id == 2) {
                delete table; // a handler may end another window
                table = nullptr;
                other.KillTimer(2);
            }
        },
        &clock);
    // Timer 1 fires at 20 and arms timer 2 for 50. Timer 9 is due at 50 too but was armed later,
    // at 40, so its table is deleted while that delivery is still pending.
    table->SetTimer(9, 10);
    other.SetTimer(1, 20);
    clock.Advance(200);
    EXPECT_EQ(fires, 2);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(clock.ArmedCount(), 0);

    // A table that destroys itself in its own handler.
    int selfFires = 0;
    TimerTable* self = nullptr;
    self = new TimerTable(
        [&](int) {
            // The count comes before the delete, because the handler's own captures may go away
            // with the table.
            ++selfFires;
            delete self;
        },
        &clock);
    self->SetTimer(3, 10);
    clock.Advance(100);
    EXPECT_EQ(selfFires, 1);
    EXPECT_EQ(clock.ArmedCount(), 0);
}

TEST(Timers, DestroyedTableLeavesNothingArmed) {
    VirtualClock clock;
    {
        TimerTable table([](int) { FAIL() << "delivered after destruction"; }, &clock);
        table.SetTimer(1, 10);
        table.SetTimer(2, 10);
        EXPECT_EQ(clock.ArmedCount(), 2);
    }
    EXPECT_EQ(clock.ArmedCount(), 0);
    clock.Advance(100);
}

TEST(Timers, QtBackendDeliversByIdAndKeepsTheRules) {
    test::EnsureQtApp();
    std::vector<int> fired;
    TimerTable table([&](int id) { fired.push_back(id); });
    table.SetTimer(5, 10);
    table.SetTimer(5, 10); // restart, not a second timer
    EXPECT_FALSE(table.KillTimer(6));
    const std::int64_t start = table.Backend().NowMs();
    while (fired.empty() && table.Backend().NowMs() - start < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired[0], 5);
    EXPECT_TRUE(table.KillTimer(5));
    fired.clear();
    // Three periods pass after the kill, so a timer still running in Qt would show up in the next
    // processEvents.
    table.Backend().SleepBlocked(30);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired.empty());
}
