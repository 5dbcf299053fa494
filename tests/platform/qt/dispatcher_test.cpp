/*
 * Checks message delivery through the Qt event loop: posts from another thread, sends that wait
 * for a result, and what becomes of messages that cannot be delivered. A posted Record travels as
 * a raw pointer in lParam, and the receiver takes ownership of it. The g_live count shows that
 * each record is freed once its message is handled or dropped.
 */
#include "platform/qt/QtDispatcher.h"
#include "qt_test_app.h"

#include <chrono>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace krel;

namespace {

// Atomic because records are made on a worker thread and destroyed on the event loop's thread.
std::atomic<int> g_live{0};

struct Record {
    explicit Record(int v) : value(v) { ++g_live; }
    ~Record() { --g_live; }
    int value;
};

class Recorder : public MessageReceiver {
public:
    LResult OnMessage(std::uint32_t msg, WParam wParam, LParam lParam) override {
        // Holds for posts and sends alike: the handler runs on the application's thread, so seen
        // and values need no lock.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        seen.push_back({msg, wParam});
        if (msg == 0x7E9) {
            // Taking the pointer into a unique_ptr ends the record's life here. Only this message
            // number carries a record; other messages pass plain numbers in lParam.
            std::unique_ptr<Record> record(reinterpret_cast<Record*>(lParam));
            values.push_back(record->value);
        }
        return static_cast<LResult>(wParam) * 2;
    }
    std::vector<std::pair<std::uint32_t, WParam>> seen;
    std::vector<int> values;
};

// processEvents returns at once when nothing is queued, so bound the pump by time, not
// by rounds: a slow worker thread may post long after the first rounds have run.
void PumpUntil(const std::function<bool()>& done) {
    // Running out of time is not reported, so callers check the result themselves afterwards.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
}

} // namespace

TEST(QtDispatcher, PostsFromAnyThreadArriveInOrderOnTheEventLoop) {
    test::EnsureQtApp();
    auto dispatcher = QtMessageDispatcher::CreateForCurrentThread();
    EXPECT_TRUE(dispatcher->IsDispatchThread());
    Recorder receiver;
    const MessageTarget target = RegisterTarget(receiver, dispatcher);
    ASSERT_NE(target, kNoTarget);

    std::thread worker([&] {
        EXPECT_FALSE(dispatcher->IsDispatchThread());
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(PostRecord(target, 0x7E9, static_cast<WParam>(i),
                                   std::make_unique<Record>(100 + i)));
    });
    worker.join();
    EXPECT_TRUE(receiver.values.empty()); // nothing before the loop runs
    PumpUntil([&] { return receiver.values.size() == 5; });
    EXPECT_EQ(receiver.values, (std::vector<int>{100, 101, 102, 103, 104}));
    EXPECT_EQ(g_live.load(), 0);
    // The receiver is a local object, so it is unregistered before it goes out of scope.
    UnregisterTarget(target);
}

TEST(QtDispatcher, SendFromAnotherThreadWaitsForTheAnswer) {
    test::EnsureQtApp();
    auto dispatcher = QtMessageDispatcher::CreateForCurrentThread();
    Recorder receiver;
    const MessageTarget target = RegisterTarget(receiver, dispatcher);
    LResult result = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_TRUE(SendMessageTo(target, 0x9105, 21, 0, &result));
        done = true;
    });
    // The loop must run before the join: the worker's send waits for the handler, which runs only
    // while this thread processes events. Joining first would leave both threads waiting for each
    // other.
    PumpUntil([&] { return done.load(); });
    worker.join();
    // The handler doubles wParam, so 21 comes back as 42.
    EXPECT_EQ(result, 42);
    // Within the thread a send is a direct call.
    LResult direct = 0;
    EXPECT_TRUE(SendMessageTo(target, 1, 5, 0, &direct));
    EXPECT_EQ(direct, 10);
    UnregisterTarget(target);
}

TEST(QtDispatcher, UndeliveredMessagesFreeTheirRecords) {
    test::EnsureQtApp();
    auto dispatcher = QtMessageDispatcher::CreateForCurrentThread();
    Recorder receiver;
    const MessageTarget target = RegisterTarget(receiver, dispatcher);
    EXPECT_TRUE(PostRecord(target, 0x7E9, 0, std::make_unique<Record>(1)));
    EXPECT_TRUE(PostRecord(target, 0x7E9, 0, std::make_unique<Record>(2)));
    EXPECT_EQ(g_live.load(), 2);
    dispatcher->Close(); // queued events go, with their records
    EXPECT_EQ(g_live.load(), 0);
    // A refused post still takes the record and frees it; the caller has nothing left to clean up.
    EXPECT_FALSE(PostRecord(target, 0x7E9, 0, std::make_unique<Record>(3)));
    EXPECT_EQ(g_live.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.values.empty());
    UnregisterTarget(target);

    // A target unregistered while its message waits: freed at delivery time.
    auto second = QtMessageDispatcher::CreateForCurrentThread();
    Recorder other;
    const MessageTarget gone = RegisterTarget(other, second);
    EXPECT_TRUE(PostRecord(gone, 0x7E9, 0, std::make_unique<Record>(4)));
    // The message is already queued here, so delivery has to look the target up again, finds it
    // gone and must not call other.
    UnregisterTarget(gone);
    QCoreApplication::processEvents();
    EXPECT_TRUE(other.values.empty());
    EXPECT_EQ(g_live.load(), 0);
}
