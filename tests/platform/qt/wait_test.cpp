/*
 * Checks that a blocking wait holds up the calling thread without delivering timers or posted
 * events, and that it ends on its condition or at its timeout. The fixture tests install a
 * VirtualClock as the shared timer backend, so waiting costs no real time; the plain tests use the
 * default backend, and one of them a second thread.
 */
#include "platform/qt/Timers.h"
#include "platform/qt/Wait.h"
#include "qt_test_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <thread>
#include <vector>

using namespace krel;

namespace {

class VirtualTime : public ::testing::Test {
protected:
    void SetUp() override { SetTimerBackend(&clock); }
    // The clock dies with the fixture, so the shared backend must stop pointing to it; tables
    // local to a test body are gone by then.
    void TearDown() override { SetTimerBackend(nullptr); }
    VirtualClock clock;
};

class EventCounter : public QObject {
public:
    int count = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            ++count;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

TEST_F(VirtualTime, NothingIsDeliveredWhileItWaitsAndOverdueTimersFireOnceAfter) {
    std::vector<std::int64_t> fired;
    TimerTable table([&](int) { fired.push_back(clock.NowMs()); });
    table.SetTimer(1, 50);
    int slices = 0;
    const int hook = AddWaitSliceHook([&] {
        ++slices;
        EXPECT_TRUE(IsInBlockingWait());
    });
    EXPECT_FALSE(BlockingWait(2000));
    RemoveWaitSliceHook(hook);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(clock.NowMs(), 2000);
    EXPECT_EQ(slices, 2000 / kWaitSliceMs);
    EXPECT_FALSE(IsInBlockingWait());
    // Forty periods of 50 ms fell due during the wait, yet one delivery results, stamped with the
    // time at which the wait ended.
    clock.RunDue();
    EXPECT_EQ(fired, std::vector<std::int64_t>{2000});
}

TEST_F(VirtualTime, EndsWhenTheConditionHoldsOrAtTheTimeout) {
    WaitSignal signal;
    clock.At(3000, [&] { signal.Set(); }); // another thread answers at 3 s
    EXPECT_TRUE(BlockingWait(6000, signal));
    EXPECT_EQ(clock.NowMs(), 3000);

    WaitSignal silent;
    EXPECT_FALSE(BlockingWait(6000, silent));
    EXPECT_EQ(clock.NowMs(), 9000);

    // Already true: no time passes.
    EXPECT_TRUE(BlockingWait(1000, [] { return true; }));
    EXPECT_EQ(clock.NowMs(), 9000);
    // Zero and negative timeouts return at once.
    EXPECT_FALSE(BlockingWait(0));
    EXPECT_FALSE(BlockingWait(-5));
    EXPECT_EQ(clock.NowMs(), 9000);
    BlockingPause(35);
    EXPECT_EQ(clock.NowMs(), 9035);
}

TEST(Wait, RealWaitRunsNoEventLoop) {
    test::EnsureQtApp();
    EventCounter counter;
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    int timerFires = 0;
    TimerTable table([&](int) { ++timerFires; });
    table.SetTimer(1, 10);
    int slices = 0;
    const int hook = AddWaitSliceHook([&] { ++slices; });
    // The event is already queued and the 10 ms timer falls due during the pause, so a wait that
    // ran an event loop would raise both counters.
    BlockingPause(150);
    RemoveWaitSliceHook(hook);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(timerFires, 0);
    EXPECT_GE(slices, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 1);
}

TEST(Wait, RealWaitWakesOnASignalFromAnotherThread) {
    WaitSignal signal;
    std::thread other([&] { signal.Set(); });
    // Set may run before or during the wait; the result is true either way, since the signal stays
    // set until Reset.
    EXPECT_TRUE(BlockingWait(60000, signal));
    other.join();
    EXPECT_TRUE(signal.IsSet());
    signal.Reset();
    EXPECT_FALSE(signal.IsSet());
}
