// Numbered messages between windows and threads of this process.
//
// A target (a window or a thread) registers a receiver and gets an opaque
// handle. Messages carry (msg, wParam, lParam). A message may own heap records
// through its parameters: it then carries a releaser that frees them exactly
// once when the message is not delivered (target gone, post refused, queue
// dropped). When it is delivered the receiver owns the records and frees them.
//
// Each target belongs to a dispatcher that delivers its messages on one thread:
// the Qt layer implements one on Qt events, MessageQueue is a plain one.
#pragma once

#include <cstdint>
#include <memory>

namespace krel {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Handle of a window or thread target; 0 names nothing. Handles are never reused
// within a process.
using MessageTarget = std::uint32_t;
inline constexpr MessageTarget kNoTarget = 0;

// Frees the records a message owns; called at most once, never after delivery.
using RecordReleaser = void (*)(WParam wParam, LParam lParam);

class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    // Called on the dispatcher's thread. Records of a posted message now belong
    // to the receiver.
    virtual LResult OnMessage(std::uint32_t msg, WParam wParam, LParam lParam) = 0;
};

namespace detail {
struct SendState;
}

// One message on its way to a target. Dropping it undelivered frees its
// records and fails a sender waiting for it.
class QueuedMessage {
public:
    QueuedMessage(MessageTarget target, std::uint32_t msg, WParam wParam, LParam lParam,
                  RecordReleaser releaser = nullptr);
    ~QueuedMessage();
    QueuedMessage(const QueuedMessage&) = delete;
    QueuedMessage& operator=(const QueuedMessage&) = delete;

    MessageTarget Target() const { return target_; }
    std::uint32_t Msg() const { return msg_; }
    WParam GetWParam() const { return wParam_; }
    LParam GetLParam() const { return lParam_; }
    bool OwnsRecords() const { return releaser_ != nullptr; }
    bool IsSent() const { return send_ != nullptr; }

private:
    friend void DeliverMessage(std::unique_ptr<QueuedMessage> message);
    friend bool SendMessageTo(MessageTarget, std::uint32_t, WParam, LParam, LResult*);

    MessageTarget target_;
    std::uint32_t msg_;
    WParam wParam_;
    LParam lParam_;
    RecordReleaser releaser_;
    std::shared_ptr<detail::SendState> send_;
};

class MessageDispatcher {
public:
    virtual ~MessageDispatcher() = default;
    // Takes the message for later delivery with DeliverMessage on the dispatch
    // thread. Returns false when refused; the message is then dropped (freed).
    virtual bool Enqueue(std::unique_ptr<QueuedMessage> message) = 0;
    // True on the thread that delivers this dispatcher's messages.
    virtual bool IsDispatchThread() const = 0;
};

// Dispatcher of the calling thread, used by RegisterTarget(receiver).
void SetThreadDispatcher(std::shared_ptr<MessageDispatcher> dispatcher);
std::shared_ptr<MessageDispatcher> GetThreadDispatcher();

// Registers a target; kNoTarget when dispatcher is null (or, for the short
// form, when the calling thread has no dispatcher).
MessageTarget RegisterTarget(MessageReceiver& receiver,
                             std::shared_ptr<MessageDispatcher> dispatcher);
MessageTarget RegisterTarget(MessageReceiver& receiver);

// After this returns the receiver is never called again; a delivery running on
// another thread is waited for. Messages still queued for it are freed when
// they come up. Unknown handles are ignored.
void UnregisterTarget(MessageTarget target);
bool IsTargetAlive(MessageTarget target);

// Queues a message. False when the target is gone or the post is refused; the
// records (if a releaser is given) are then already freed.
bool PostMessageTo(MessageTarget target, std::uint32_t msg, WParam wParam, LParam lParam,
                   RecordReleaser releaser = nullptr);

// Posts with the two parameters owning one heap record each (either may be
// null); they are freed with delete when the message is not delivered.
template <class W, class L>
bool PostRecords(MessageTarget target, std::uint32_t msg, std::unique_ptr<W> w,
                 std::unique_ptr<L> l) {
    RecordReleaser release = [](WParam wp, LParam lp) {
        delete reinterpret_cast<W*>(wp);
        delete reinterpret_cast<L*>(lp);
    };
    return PostMessageTo(target, msg, reinterpret_cast<WParam>(w.release()),
                         reinterpret_cast<LParam>(l.release()), release);
}

// Posts with lParam owning one heap record; wParam is a plain value.
template <class L>
bool PostRecord(MessageTarget target, std::uint32_t msg, WParam wParam, std::unique_ptr<L> l) {
    RecordReleaser release = [](WParam, LParam lp) { delete reinterpret_cast<L*>(lp); };
    return PostMessageTo(target, msg, wParam, reinterpret_cast<LParam>(l.release()), release);
}

// Delivers synchronously: directly on the target's own thread, otherwise
// through its dispatcher while the caller waits. False when the target is gone
// or the message was refused or dropped; *result gets the receiver's answer.
// Records stay the caller's. Two threads must not send to each other at once.
bool SendMessageTo(MessageTarget target, std::uint32_t msg, WParam wParam, LParam lParam,
                   LResult* result = nullptr);

// Called by a dispatcher on its thread for each message it took.
void DeliverMessage(std::unique_ptr<QueuedMessage> message);

} // namespace krel
