/*
 * Checks the critical section, its scope guard, the scope counter and the event. Ownership is
 * probed with TryLock from a second thread, because the owning thread could enter again and would
 * learn nothing.
 */
#include "base/Locks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Locks, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    CQbrCriticalSection cs;
    {
        CQbrAutoLock outer(cs);
        CQbrAutoLock inner(cs); // same thread enters again
        bool otherGot = true;
        std::thread t([&] { otherGot = cs.TryLock(); });
        t.join();
        EXPECT_FALSE(otherGot);
    }
    bool otherGot = false;
    std::thread t([&] {
        otherGot = cs.TryLock();
        if (otherGot)
            cs.Unlock();
    });
    t.join();
    EXPECT_TRUE(otherGot); // left as often as entered
}

TEST(Locks, AutoLockSerialisesUpdates) {
    CQbrCriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 10000; ++k) {
                // counter is a plain long, so the guard is all that keeps the four threads from
                // losing updates.
                CQbrAutoLock lock(cs);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Locks, AutoCounterCountsScopes) {
    std::atomic<long> pending{0};
    {
        CQbrAutoCounter a(pending);
        EXPECT_EQ(pending, 1);
        {
            CQbrAutoCounter b(pending);
            EXPECT_EQ(pending, 2);
        }
        EXPECT_EQ(pending, 1);
    }
    EXPECT_EQ(pending, 0);
}

TEST(Locks, EventIsTheSharedEvent) {
    CQbrEvent stop(true), reply(false);
    reply.Set();
    // The first wait reports index 1, the signalled event, and consumes its signal. The second
    // therefore finds nothing within 0 ms and returns -1.
    EXPECT_EQ(WaitAnyEvent({&stop, &reply}, 0), 1);
    EXPECT_EQ(WaitAnyEvent({&stop, &reply}, 0), -1);
}
