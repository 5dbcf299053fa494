/*
 * Keeps messages in a first-in, first-out queue that threads fill and a pumping thread empties by
 * delivering them. Enqueue appends under mutex_ and wakes ready_; Take waits there and hands the
 * front message to DispatchOne, on which Run and DispatchPending loop. The quit and closed flags
 * share that mutex, so a waiter sees a change in either without missing the wake-up.
 */
#include "platform/core/MessageQueue.h"

#include <chrono>

namespace krel {

MessageQueue::MessageQueue() : owner_(std::this_thread::get_id()) {}

MessageQueue::~MessageQueue() {
    Close();
}

bool MessageQueue::Enqueue(std::unique_ptr<QueuedMessage> message) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        queue_.push_back(std::move(message));
    }
    ready_.notify_all();
    return true;
}

bool MessageQueue::IsDispatchThread() const {
    std::lock_guard lock(mutex_);
    return owner_ == std::this_thread::get_id();
}

void MessageQueue::BindToCurrentThread() {
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
}

std::unique_ptr<QueuedMessage> MessageQueue::Take(std::uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return quit_ || closed_ || !queue_.empty(); };
    if (timeoutMs == kInfinite)
        ready_.wait(lock, ready);
    else
        ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // quit_ is not tested here, so messages still queued when a Quit arrives are delivered first.
    if (closed_ || queue_.empty()) {
        quit_ = false; // a quit is seen once, when nothing else is queued
        return nullptr;
    }
    auto message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

bool MessageQueue::DispatchOne(std::uint32_t timeoutMs) {
    auto message = Take(timeoutMs);
    if (!message)
        return false;
    // Take has released the mutex by now, so a receiver may call Enqueue, Quit or Close without
    // deadlocking.
    DeliverMessage(std::move(message));
    return true;
}

std::size_t MessageQueue::DispatchPending() {
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        // The count is fixed first: with 3 queued and one receiver posting another, 3 are
        // delivered and the new one waits.
        n = queue_.size();
    }
    std::size_t done = 0;
    while (done < n && DispatchOne(0))
        ++done;
    return done;
}

void MessageQueue::Run() {
    while (DispatchOne(kInfinite)) {
    }
}

void MessageQueue::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    ready_.notify_all();
}

void MessageQueue::Close() {
    std::deque<std::unique_ptr<QueuedMessage>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    ready_.notify_all();
    dropped.clear(); // frees records outside the lock
}

bool MessageQueue::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t MessageQueue::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace krel
