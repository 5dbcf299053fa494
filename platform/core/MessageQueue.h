// A plain message dispatcher: a FIFO that one thread pumps. For tests and for
// programs without Qt.
#pragma once

#include "platform/core/MessageCore.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace krel {

class MessageQueue : public MessageDispatcher {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

    // The constructing thread is the dispatch thread until BindToCurrentThread.
    MessageQueue();
    ~MessageQueue() override; // closes: pending messages are freed

    bool Enqueue(std::unique_ptr<QueuedMessage> message) override;
    bool IsDispatchThread() const override;

    void BindToCurrentThread();

    // Delivers the first message, waiting up to timeoutMs for one. False on
    // time-out, when closed, or when a Quit is pending and nothing is queued
    // (that consumes the Quit).
    bool DispatchOne(std::uint32_t timeoutMs = 0);
    // Delivers what is queued now (not what those deliveries post); returns the count.
    std::size_t DispatchPending();
    // Delivers messages until a Quit (from any thread or a receiver) finds the
    // queue empty.
    void Run();
    void Quit();

    // Refuses further posts and frees what is queued.
    void Close();
    bool IsClosed() const;
    std::size_t PendingCount() const;

private:
    std::unique_ptr<QueuedMessage> Take(std::uint32_t timeoutMs);

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<QueuedMessage>> queue_;
    std::thread::id owner_;
    bool closed_ = false;
    bool quit_ = false;
};

} // namespace krel
