/*
 * These tests post and send messages to registered targets and check delivery order, answers and
 * who frees the heap records that travel as parameters. Most of them register the fixture's
 * receiver with its queue, pump that queue by hand and then compare what the receiver saw with the
 * static deletion count. The later ones add threads to check blocking sends, closing, quitting and
 * unregistering during a delivery.
 */
#include "platform/core/MessageCore.h"
#include "platform/core/MessageQueue.h"
#include "platform/core/SyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace krel;

namespace {

// A heap record that counts its deletions.
struct Record {
    // Static so that it can be read after the records are gone, and atomic because posting threads
    // may free refused records while another thread dispatches.
    static std::atomic<int> deleted;
    explicit Record(int v) : value(v) {}
    ~Record() { ++deleted; }
    int value;
};
std::atomic<int> Record::deleted{0};

struct Seen {
    std::uint32_t msg;
    WParam w;
    LParam l;
};

// Records what it gets; deletes Record pointers it receives with kOwned.
class Receiver : public MessageReceiver {
public:
    static constexpr std::uint32_t kOwned = 0x7E9;
    // Under kOwned the receiver takes over both pointers. The first may be null, since deleting
    // null does nothing, but the second is read and must point to a record. The doubled return
    // value lets a sender recognise the answer: 21 gives 42.
    LResult OnMessage(std::uint32_t msg, WParam w, LParam l) override {
        seen.push_back({msg, w, l});
        if (msg == kOwned) {
            values.push_back(reinterpret_cast<Record*>(l)->value);
            delete reinterpret_cast<Record*>(w);
            delete reinterpret_cast<Record*>(l);
        }
        // Called after the message is recorded, so a hook that unregisters the target still leaves
        // its message in the list.
        if (onMessage)
            onMessage(msg);
        return static_cast<LResult>(w) * 2;
    }
    std::vector<Seen> seen;
    std::vector<int> values;
    std::function<void(std::uint32_t)> onMessage;
};

class MessageCoreTest : public ::testing::Test {
protected:
    // The count outlives each fixture, so without this reset one test's deletions would show up in
    // the next.
    void SetUp() override { Record::deleted = 0; }
    std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
    Receiver receiver;
};

} // namespace

TEST_F(MessageCoreTest, PostedMessagesArriveInOrderWithTheirParameters) {
    MessageTarget t = RegisterTarget(receiver, queue);
    ASSERT_NE(t, kNoTarget);
    EXPECT_TRUE(IsTargetAlive(t));
    EXPECT_TRUE(PostMessageTo(t, 0x8615, 1, -1));
    // All bits set here and -1 above show that neither parameter is cut short or loses its sign on
    // the way.
    EXPECT_TRUE(PostMessageTo(t, 0x8616, ~WParam{0}, 42));
    EXPECT_TRUE(receiver.seen.empty()); // nothing before the queue is pumped
    EXPECT_EQ(queue->DispatchPending(), 2u);
    ASSERT_EQ(receiver.seen.size(), 2u);
    EXPECT_EQ(receiver.seen[0].msg, 0x8615u);
    EXPECT_EQ(receiver.seen[0].w, 1u);
    EXPECT_EQ(receiver.seen[0].l, -1);
    EXPECT_EQ(receiver.seen[1].w, ~WParam{0});
    EXPECT_EQ(receiver.seen[1].l, 42);
    UnregisterTarget(t);
    EXPECT_FALSE(IsTargetAlive(t));
}

TEST_F(MessageCoreTest, HandlesAreDistinctAndNeverReused) {
    Receiver other;
    MessageTarget a = RegisterTarget(receiver, queue);
    UnregisterTarget(a);
    MessageTarget b = RegisterTarget(other, queue);
    EXPECT_NE(a, b);
    // The stale handle must not reach the receiver registered after it.
    EXPECT_FALSE(PostMessageTo(a, 1, 0, 0));
    UnregisterTarget(b);
    UnregisterTarget(b); // twice is harmless
    EXPECT_EQ(RegisterTarget(receiver, nullptr), kNoTarget);
}

TEST_F(MessageCoreTest, DeliveredRecordsBelongToTheReceiver) {
    MessageTarget t = RegisterTarget(receiver, queue);
    EXPECT_TRUE(
        PostRecords(t, Receiver::kOwned, std::make_unique<Record>(1), std::make_unique<Record>(2)));
    EXPECT_EQ(Record::deleted, 0);
    queue->DispatchPending();
    EXPECT_EQ(receiver.values, std::vector<int>{2});
    EXPECT_EQ(Record::deleted, 2); // only the receiver's deletes
    UnregisterTarget(t);
    // Closing the queue must not free the delivered records a second time, so the count has to
    // stay at 2.
    queue->Close();
    EXPECT_EQ(Record::deleted, 2);
}

// Every way a posted message can fail to arrive frees its records exactly once.
TEST_F(MessageCoreTest, UndeliveredRecordsAreFreedOnce) {
    // Dead target: refused at once.
    MessageTarget dead = RegisterTarget(receiver, queue);
    UnregisterTarget(dead);
    // The records are given up even when the post is refused: both are freed inside the call, and
    // the caller has nothing left to clean up.
    EXPECT_FALSE(PostRecords(dead, Receiver::kOwned, std::make_unique<Record>(1),
                             std::make_unique<Record>(2)));
    EXPECT_EQ(Record::deleted, 2);
    EXPECT_FALSE(PostRecord(kNoTarget, 5, 0, std::make_unique<Record>(3)));
    EXPECT_EQ(Record::deleted, 3);

    // Target gone while the message waits in the queue.
    MessageTarget t = RegisterTarget(receiver, queue);
    EXPECT_TRUE(PostRecord(t, 5, 0, std::make_unique<Record>(4)));
    UnregisterTarget(t);
    // Unregistering does not search the queue. The record is freed when its message is taken out,
    // and DispatchPending still counts that message although no receiver sees it.
    EXPECT_EQ(Record::deleted, 3);
    EXPECT_EQ(queue->DispatchPending(), 1u);
    EXPECT_EQ(Record::deleted, 4);
    EXPECT_TRUE(receiver.seen.empty());

    // Queue closed with messages in it, then refusing.
    MessageTarget u = RegisterTarget(receiver, queue);
    EXPECT_TRUE(PostRecord(u, 5, 0, std::make_unique<Record>(5)));
    EXPECT_TRUE(PostRecord(u, 5, 0, std::make_unique<Record>(6)));
    queue->Close();
    // Four were freed before; closing drops the two waiting ones, which makes 6, and the refused
    // post below makes 7.
    EXPECT_EQ(Record::deleted, 6);
    EXPECT_FALSE(PostRecord(u, 5, 0, std::make_unique<Record>(7)));
    EXPECT_EQ(Record::deleted, 7);
    EXPECT_FALSE(queue->DispatchOne(0));
    UnregisterTarget(u);
    EXPECT_TRUE(receiver.seen.empty());
}

TEST_F(MessageCoreTest, CustomReleaserRunsOnlyWhenUndelivered) {
    static std::atomic<int> released;
    // A static can be used by the lambda without a capture. It is reset because it keeps its value
    // if the test runs again in the same process.
    released = 0;
    RecordReleaser release = [](WParam w, LParam l) { released += static_cast<int>(w + l); };
    MessageTarget t = RegisterTarget(receiver, queue);
    EXPECT_TRUE(PostMessageTo(t, 9, 1, 2, release));
    queue->DispatchPending();
    EXPECT_EQ(released, 0);
    EXPECT_TRUE(PostMessageTo(t, 9, 10, 20, release));
    UnregisterTarget(t);
    EXPECT_EQ(released, 0); // still queued
    queue.reset();          // the last owner goes: the queued message is dropped
    // 10 + 20 from a single release; a second one would give 60.
    EXPECT_EQ(released, 30);
}

TEST_F(MessageCoreTest, ReceiverMayRepostAndUnregisterItself) {
    MessageTarget t = RegisterTarget(receiver, queue);
    receiver.onMessage = [&](std::uint32_t msg) {
        if (msg == 1) {
            EXPECT_TRUE(PostRecord(t, 2, 0, std::make_unique<Record>(2)));
            // This runs inside the target's own delivery, so unregistering must not wait for that
            // delivery to end, or the thread would block on itself.
            UnregisterTarget(t);
        }
    };
    PostMessageTo(t, 1, 0, 0);
    EXPECT_TRUE(PostRecord(t, 3, 0, std::make_unique<Record>(1))); // queued behind 1
    // Message 3 was queued first and the repost of 2 went behind it. Both come out after the
    // target is gone, so their two records are freed without being seen.
    while (queue->DispatchOne(0)) {
    }
    ASSERT_EQ(receiver.seen.size(), 1u);
    EXPECT_EQ(receiver.seen[0].msg, 1u);
    EXPECT_EQ(Record::deleted, 2); // both queued records found their target gone
}

TEST_F(MessageCoreTest, SendOnOwnThreadCallsDirectly) {
    MessageTarget t = RegisterTarget(receiver, queue);
    LResult r = 0;
    // Nobody pumps the queue during this call, so a send that queued its message would get no
    // answer.
    EXPECT_TRUE(SendMessageTo(t, 7, 21, 0, &r));
    EXPECT_EQ(r, 42);
    EXPECT_EQ(receiver.seen.size(), 1u);
    EXPECT_EQ(queue->PendingCount(), 0u);
    UnregisterTarget(t);
    EXPECT_FALSE(SendMessageTo(t, 7, 21, 0, &r));
}

TEST_F(MessageCoreTest, SendAcrossThreadsWaitsForTheAnswer) {
    SyncEvent registered(true);
    MessageTarget t = kNoTarget;
    std::shared_ptr<MessageQueue> workerQueue;
    std::thread worker([&] {
        workerQueue = std::make_shared<MessageQueue>();
        // Set before RegisterTarget, which is given no queue here and relies on the thread's
        // dispatcher.
        SetThreadDispatcher(workerQueue);
        t = RegisterTarget(receiver);
        // Signalled only after the queue and handle are assigned, so the main thread can read both
        // once its wait returns.
        registered.Set();
        workerQueue->Run();
        UnregisterTarget(t);
        SetThreadDispatcher(nullptr);
    });
    ASSERT_TRUE(registered.Wait(30000));
    LResult r = 0;
    EXPECT_TRUE(SendMessageTo(t, 7, 50, 0, &r));
    EXPECT_EQ(r, 100);
    // Reading the list without a lock works because the send returned only after the worker had
    // handled the message.
    ASSERT_EQ(receiver.seen.size(), 1u);
    workerQueue->Quit();
    worker.join();
    EXPECT_FALSE(SendMessageTo(t, 7, 50, 0, &r));
}

TEST_F(MessageCoreTest, SendFailsWhenTheMessageIsDropped) {
    auto other = std::make_shared<MessageQueue>();
    std::thread binder([&] { other->BindToCurrentThread(); });
    binder.join(); // the queue's thread is gone: sends must queue
    MessageTarget t = RegisterTarget(receiver, other);
    LResult r = 5;
    // Waiting until the message is queued makes Close meet a sender that is already blocked, not
    // one that is refused at the door. The sender must be released, and its result variable keeps
    // the 5 it started with.
    std::thread closer([&] {
        while (other->PendingCount() == 0)
            std::this_thread::yield();
        other->Close();
    });
    EXPECT_FALSE(SendMessageTo(t, 7, 1, 0, &r));
    closer.join();
    EXPECT_EQ(r, 5);
    EXPECT_FALSE(SendMessageTo(t, 7, 1, 0, &r)); // refused at once now
    UnregisterTarget(t);
}

TEST_F(MessageCoreTest, QuitIsSeenWhenTheQueueIsEmpty) {
    MessageTarget t = RegisterTarget(receiver, queue);
    PostMessageTo(t, 1, 0, 0);
    // Quit is requested between two posts, yet Run delivers both before it returns: the request
    // takes effect only once the queue is empty.
    queue->Quit();
    PostMessageTo(t, 2, 0, 0);
    queue->Run();
    EXPECT_EQ(receiver.seen.size(), 2u);
    // The quit was consumed: a later post is delivered normally.
    PostMessageTo(t, 3, 0, 0);
    EXPECT_TRUE(queue->DispatchOne(0));
    EXPECT_EQ(receiver.seen.size(), 3u);
    UnregisterTarget(t);
}

TEST_F(MessageCoreTest, PostsFromManyThreadsAreDeliveredOrFreedExactlyOnce) {
    constexpr int kThreads = 8, kEach = 500;
    MessageTarget t = RegisterTarget(receiver, queue);
    std::vector<std::thread> posters;
    for (int i = 0; i < kThreads; ++i)
        posters.emplace_back([&, i] {
            // The first pointer is null, so each post accounts for exactly one record: 8 threads
            // with 500 posts give 4000.
            for (int k = 0; k < kEach; ++k)
                PostRecords(t, Receiver::kOwned, std::unique_ptr<Record>(),
                            std::make_unique<Record>(i * kEach + k));
        });
    std::size_t delivered = 0;
    // Stopping at 1000 leaves the other 3000 to be refused when posted or dropped from the queue,
    // depending on timing.
    while (delivered < 1000)
        delivered += queue->DispatchOne(30000) ? 1 : 0;
    UnregisterTarget(t); // the rest find their target gone
    for (auto& p : posters)
        p.join();
    // Runs after the joins, so no post can arrive behind this last sweep and leave a record
    // uncounted.
    queue->DispatchPending();
    EXPECT_EQ(Record::deleted, kThreads * kEach);
    EXPECT_EQ(receiver.values.size(), delivered);
}

TEST_F(MessageCoreTest, UnregisterWaitsForARunningDelivery) {
    SyncEvent entered(true), release(true);
    std::atomic<bool> finished{false};
    receiver.onMessage = [&](std::uint32_t) {
        entered.Set();
        release.Wait(30000);
        finished = true;
    };
    MessageTarget t = RegisterTarget(receiver, queue);
    PostMessageTo(t, 1, 0, 0);
    std::thread deliverer([&] { queue->DispatchOne(30000); });
    // Unregistering starts only once the delivery is known to be inside the hook.
    ASSERT_TRUE(entered.Wait(30000));
    std::atomic<bool> finishedAtReturn{false};
    std::thread unregister([&] {
        UnregisterTarget(t);
        // Read straight after UnregisterTarget returns, so it is true only if the hook had
        // finished by then.
        finishedAtReturn = finished.load();
    });
    release.Set();
    unregister.join();
    deliverer.join();
    EXPECT_TRUE(finishedAtReturn);
}
