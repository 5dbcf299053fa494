/*
 * Checks that manual-reset events stay set while auto-reset events are consumed by one successful
 * wait, and that waiting on several events reports which one answered.
 */
#include "platform/core/SyncEvent.h"

#include <gtest/gtest.h>

#include <thread>

using krel::SyncEvent;
using krel::WaitAnyEvent;

TEST(SyncEvent, ManualStaysSetAutoIsConsumed) {
    SyncEvent manual(true, false);
    SyncEvent autoReset(false, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    autoReset.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());
    SyncEvent initially(true, true);
    EXPECT_TRUE(initially.IsSet());
}

TEST(SyncEvent, WaitAnyGivesIndexOfFirstSetEvent) {
    SyncEvent stop(true), reply(false);
    // With nothing set, the wait runs out and gives -1.
    EXPECT_EQ(WaitAnyEvent({&stop, &reply}, 0), -1);
    reply.Set();
    // A null entry is skipped but keeps its place, so reply is still index 2.
    EXPECT_EQ(WaitAnyEvent({&stop, nullptr, &reply}, 0), 2);
    EXPECT_FALSE(reply.IsSet()); // auto-reset, taken by the wait
    stop.Set();
    reply.Set();
    EXPECT_EQ(WaitAnyEvent({&stop, &reply}, 0), 0);
    EXPECT_TRUE(reply.IsSet()); // not taken: the stop event answered first
}

TEST(SyncEvent, SetFromAnotherThreadWakesWaiter) {
    SyncEvent a(true), b(false);
    std::thread t([&] { b.Set(); });
    // Passes whether Set comes before or during the wait; the limit only stops a hang.
    EXPECT_EQ(WaitAnyEvent({&a, &b}, 30000), 1);
    t.join();
    std::thread u([&] { a.Set(); });
    EXPECT_TRUE(a.Wait(SyncEvent::kInfinite));
    u.join();
}
