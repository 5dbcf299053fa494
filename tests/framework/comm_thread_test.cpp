#include "framework/net/CommThread.h"

#include "platform/core/MessageQueue.h"
#include "platform/qt/Timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint32_t kSocketMessage = 0x7E9;

// Stand-ins for the socket's two records, counting how many are alive.
std::atomic<int> g_liveRecords{0};
// One socket message carries two of these, so a post raises the count by two and it must come back
// down by two, whichever path the message takes.
struct FakeRecord {
    explicit FakeRecord(int v) : value(v) { ++g_liveRecords; }
    ~FakeRecord() { --g_liveRecords; }
    int value;
};

// Travels with each socket message and frees its records when no handler takes them. Deleting null
// does nothing, so a message with an empty half would pass too.
void ReleaseFakeRecords(krel::WParam w, krel::LParam l) {
    delete reinterpret_cast<FakeRecord*>(w);
    delete reinterpret_cast<FakeRecord*>(l);
}

// Both records belong to the message once it is posted. The caller must not free them even when
// the result is false, because a refused post frees them through the release function.
bool PostSocketMessage(krel::MessageTarget to, int info, int body) {
    return krel::PostMessageTo(
        to, kSocketMessage, reinterpret_cast<krel::WParam>(new FakeRecord(info)),
        reinterpret_cast<krel::LParam>(new FakeRecord(body)), ReleaseFakeRecords);
}

// Measures real time even while a virtual clock is installed for the timers. The predicate is
// tried before the deadline, so a condition that already holds returns true without a sleep.
template <class Pred> bool WaitUntil(Pred pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A frame stand-in on the test thread: takes the relayed records and frees them.
class FakeFrame : public krel::MessageReceiver {
public:
    FakeFrame() : queue(std::make_shared<krel::MessageQueue>()) {
        // The target is bound to this object's own queue, so OnMessage runs on the thread that
        // dispatches it and the received list needs no lock.
        target = krel::RegisterTarget(*this, queue);
    }
    ~FakeFrame() override { krel::UnregisterTarget(target); }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam l) override {
        if (msg == kSocketMessage) {
            // A delivered message is no longer freed by its release function, so the handler must
            // take both records.
            std::unique_ptr<FakeRecord> info(reinterpret_cast<FakeRecord*>(w));
            std::unique_ptr<FakeRecord> body(reinterpret_cast<FakeRecord*>(l));
            received.emplace_back(info->value, body->value);
        }
        return 0;
    }
    std::shared_ptr<krel::MessageQueue> queue;
    krel::MessageTarget target;
    std::vector<std::pair<int, int>> received;
};

class CommThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_liveRecords = 0;
        mailbox = std::make_shared<CWaitTextMailbox>();
        thread = CGameCommThread::Begin(mailbox, ReleaseFakeRecords);
        ASSERT_TRUE(thread);
    }
    void TearDown() override {
        // Tests that end the thread themselves, or drop their pointer to it, leave nothing to stop
        // here.
        if (thread && !thread->HasExited()) {
            krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_QUIT, 0, 0);
            EXPECT_TRUE(WaitUntil([&] { return thread->HasExited(); }));
        }
        thread.reset();
        // Counted after the fixture's pointer is dropped, so that records still waiting in the
        // thread's queue have been freed as well.
        EXPECT_EQ(g_liveRecords.load(), 0);
    }
    // Round trip through the thread's queue: everything posted before is handled.
    void Sync() {
        std::atomic<bool> seen{false};
        // The hook sees a message before it is handled. The marker is posted last and the queue
        // keeps its order, so seeing it means the earlier messages are finished.
        thread->SetBeforeMessageHook([&](std::uint32_t msg) {
            if (msg == 0x7FFF) {
                seen = true;
            }
        });
        krel::PostMessageTo(thread->GetThreadTarget(), 0x7FFF, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return seen.load(); }));
        // The hook refers to the local flag, so it is taken off before that flag goes out of
        // scope.
        thread->SetBeforeMessageHook({});
    }

    std::shared_ptr<CWaitTextMailbox> mailbox;
    std::shared_ptr<CGameCommThread> thread;
};

TEST_F(CommThreadTest, SocketMessagesWithoutALiveTargetAreFreed) {
    // Before WM_COMM_SETTARGET.
    ASSERT_TRUE(PostSocketMessage(thread->GetThreadTarget(), 1, 2));
    Sync();
    EXPECT_EQ(g_liveRecords.load(), 0);

    // With a target that has gone away since.
    krel::MessageTarget gone;
    {
        FakeFrame frame;
        // Only the handle survives the block. The frame's destructor unregisters it, which leaves
        // a target that no longer leads anywhere.
        gone = frame.target;
    }
    krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_SETTARGET, gone, 0);
    ASSERT_TRUE(PostSocketMessage(thread->GetThreadTarget(), 3, 4));
    Sync();
    // The dead target is still stored as the relay target; it is the relaying itself that fails
    // and frees the records.
    EXPECT_EQ(thread->GetRelayTarget(), gone);
    EXPECT_EQ(g_liveRecords.load(), 0);
}

TEST_F(CommThreadTest, SocketMessagesAreRelayedUnchangedInOrder) {
    FakeFrame frame;
    krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_SETTARGET, frame.target, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(PostSocketMessage(thread->GetThreadTarget(), i, 100 + i));
    }
    Sync();
    frame.queue->DispatchPending();
    ASSERT_EQ(frame.received.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frame.received[static_cast<std::size_t>(i)], std::make_pair(i, 100 + i));
    }
    EXPECT_EQ(g_liveRecords.load(), 0);

    // Relayed but never handled: freed when the frame's queue goes.
    ASSERT_TRUE(PostSocketMessage(thread->GetThreadTarget(), 9, 9));
    Sync();
    // Nothing dispatched the queue this time, so the relayed message is still waiting there with
    // both its records.
    EXPECT_EQ(frame.queue->PendingCount(), 1u);
    frame.queue->Close();
    EXPECT_EQ(g_liveRecords.load(), 0);
}

TEST_F(CommThreadTest, WaitTextsReachTheMailboxAndNudgeItsReceiver) {
    FakeFrame dialog; // stands for the wait dialog's target
    mailbox->SetReceiver(dialog.target);
    ASSERT_TRUE(krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_WAITTEXT,
                                    reinterpret_cast<krel::WParam>(new std::string("正在连接")), 3,
                                    CGameCommThread::ReleaseWaitText));
    // A null text pointer is a valid message: it arrives in the mailbox as an item without text.
    ASSERT_TRUE(krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_WAITTEXT, 0, 0));
    Sync();
    const auto items = mailbox->TakeAll();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[0].text.has_value());
    EXPECT_EQ(*items[0].text, "正在连接");
    EXPECT_EQ(items[0].seconds, 3);
    EXPECT_FALSE(items[1].text.has_value());
    // Each of the two texts posted its own nudge. They stay pending because this queue is never
    // dispatched.
    EXPECT_EQ(dialog.queue->PendingCount(), 2u);
    EXPECT_TRUE(mailbox->TakeAll().empty());
}

TEST_F(CommThreadTest, QuitEndsTheThreadWithExitCodeZeroAndFreesLateMessages) {
    krel::VirtualClock clock;
    krel::SetTimerBackend(&clock);
    krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_QUIT, 0, 0);
    // Waits in real time first, so that WaitForExit, which runs on the virtual clock, meets a
    // thread that has already ended.
    EXPECT_TRUE(WaitUntil([&] { return thread->HasExited(); }));
    EXPECT_TRUE(thread->WaitForExit(1000));
    EXPECT_EQ(thread->GetExitCode(), 0);
    krel::SetTimerBackend(nullptr);
    // The thread's target is gone: a late socket message is refused and freed.
    EXPECT_FALSE(PostSocketMessage(thread->GetThreadTarget(), 5, 6));
    EXPECT_EQ(g_liveRecords.load(), 0);
}

TEST_F(CommThreadTest, AThreadThatDoesNotEndInTimeStaysAliveUntilItEnds) {
    krel::VirtualClock clock;
    krel::SetTimerBackend(&clock);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> stuck{false};
    // Holds the thread inside the hook for the quit message, so it cannot end until the test sets
    // the release flag.
    thread->SetBeforeMessageHook([&](std::uint32_t msg) {
        if (msg == WM_COMM_QUIT) {
            stuck = true;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        }
    });
    krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_QUIT, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return stuck.load(); }));
    const std::int64_t before = clock.NowMs();
    EXPECT_FALSE(thread->WaitForExit(1000));
    // The wait used up exactly its 1000 ms on the virtual clock, so the test does not depend on
    // machine speed.
    EXPECT_EQ(clock.NowMs() - before, 1000);
    krel::SetTimerBackend(nullptr);

    // Let go of it as the application does; the running thread keeps it.
    std::weak_ptr<CGameCommThread> weak = thread;
    thread.reset();
    // The test's pointer is gone, so what keeps the object alive is a reference held on behalf of
    // the running thread.
    EXPECT_FALSE(weak.expired());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // Waiting for this also keeps the mutex, the condition variable and the flags alive until the
    // thread has finished with them.
    EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
}

} // namespace
