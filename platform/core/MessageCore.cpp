/*
 * Carries numbered messages to receivers found by handle in one registry shared by all threads. A
 * post wraps the message and hands it to the target's dispatcher, which later passes it to
 * DeliverMessage on its own thread; a send does the same and waits, or calls the receiver directly
 * when already on that thread. Each target's delivery lock and alive flag keep a receiver from
 * being called after it is unregistered. A message destroyed undelivered frees its records and
 * wakes its sender.
 */
#include "platform/core/MessageCore.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace krel {

namespace detail {

// Shared by the waiting sender and the queued message, so it lasts until both have let go of it.
struct SendState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool delivered = false;
    LResult result = 0;

    // All three fields change under the lock, so a sender that sees finished also sees the
    // matching result.
    void Finish(bool wasDelivered, LResult value) {
        {
            std::lock_guard lock(mutex);
            finished = true;
            delivered = wasDelivered;
            result = value;
        }
        done.notify_all();
    }
};

} // namespace detail

namespace {

struct TargetEntry {
    MessageReceiver* receiver;
    // Recursive, so a receiver can send to itself or unregister itself from inside OnMessage
    // without blocking on its own lock.
    std::shared_ptr<MessageDispatcher> dispatcher;
    // Held while the receiver runs, so that unregistering waits for it.
    std::recursive_mutex deliveryMutex;
    // Read and written under deliveryMutex. It stops a thread that found the entry before it was
    // removed from the registry.
    bool alive = true;
};

class Registry {
public:
    MessageTarget Add(MessageReceiver& receiver, std::shared_ptr<MessageDispatcher> dispatcher) {
        auto entry = std::make_shared<TargetEntry>();
        entry->receiver = &receiver;
        entry->dispatcher = std::move(dispatcher);
        std::lock_guard lock(mutex_);
        MessageTarget id;
        // When the counter wraps, 0xFFFFFFFF is followed by 0, which is kNoTarget and is skipped,
        // as is an id still registered.
        do {
            id = next_++;
        } while (id == kNoTarget || entries_.count(id) != 0);
        entries_.emplace(id, std::move(entry));
        return id;
    }

    // Hands the entry out so that the caller can wait on its delivery lock after the registry lock
    // is released; other lookups go on meanwhile.
    std::shared_ptr<TargetEntry> Remove(MessageTarget id) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end())
            return nullptr;
        auto entry = std::move(it->second);
        entries_.erase(it);
        return entry;
    }

    std::shared_ptr<TargetEntry> Find(MessageTarget id) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : it->second;
    }

private:
    std::mutex mutex_;
    std::unordered_map<MessageTarget, std::shared_ptr<TargetEntry>> entries_;
    MessageTarget next_ = 0x10000;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // lives until exit, also for late posts
    return *registry;
}

thread_local std::shared_ptr<MessageDispatcher> t_dispatcher;

} // namespace

QueuedMessage::QueuedMessage(MessageTarget target, std::uint32_t msg, WParam wParam, LParam lParam,
                             RecordReleaser releaser)
    : target_(target), msg_(msg), wParam_(wParam), lParam_(lParam), releaser_(releaser) {}

// DeliverMessage clears both members on success, so these steps run for an undelivered message.
QueuedMessage::~QueuedMessage() {
    if (releaser_ != nullptr)
        releaser_(wParam_, lParam_);
    if (send_)
        send_->Finish(false, 0);
}

void SetThreadDispatcher(std::shared_ptr<MessageDispatcher> dispatcher) {
    t_dispatcher = std::move(dispatcher);
}

std::shared_ptr<MessageDispatcher> GetThreadDispatcher() {
    return t_dispatcher;
}

MessageTarget RegisterTarget(MessageReceiver& receiver,
                             std::shared_ptr<MessageDispatcher> dispatcher) {
    if (!dispatcher)
        return kNoTarget;
    return TheRegistry().Add(receiver, std::move(dispatcher));
}

MessageTarget RegisterTarget(MessageReceiver& receiver) {
    return RegisterTarget(receiver, GetThreadDispatcher());
}

// The order matters: removal makes new lookups fail, the lock waits for a running delivery, and
// the cleared flag turns away threads that already hold the entry.
void UnregisterTarget(MessageTarget target) {
    auto entry = TheRegistry().Remove(target);
    if (!entry)
        return;
    std::lock_guard lock(entry->deliveryMutex);
    entry->alive = false;
}

bool IsTargetAlive(MessageTarget target) {
    return TheRegistry().Find(target) != nullptr;
}

bool PostMessageTo(MessageTarget target, std::uint32_t msg, WParam wParam, LParam lParam,
                   RecordReleaser releaser) {
    // Built before the lookup, so that an unknown target also leads to the releaser being run.
    auto message = std::make_unique<QueuedMessage>(target, msg, wParam, lParam, releaser);
    auto entry = TheRegistry().Find(target);
    if (!entry)
        return false; // the message is dropped here, which frees its records
    return entry->dispatcher->Enqueue(std::move(message));
}

bool SendMessageTo(MessageTarget target, std::uint32_t msg, WParam wParam, LParam lParam,
                   LResult* result) {
    auto entry = TheRegistry().Find(target);
    if (!entry)
        return false;
    // Waiting here for the own queue would never end, so the receiver is called directly.
    if (entry->dispatcher->IsDispatchThread()) {
        std::lock_guard lock(entry->deliveryMutex);
        if (!entry->alive)
            return false;
        LResult r = entry->receiver->OnMessage(msg, wParam, lParam);
        if (result != nullptr)
            *result = r;
        return true;
    }
    // No releaser is given, so the records stay with the caller whatever happens.
    auto state = std::make_shared<detail::SendState>();
    auto message = std::make_unique<QueuedMessage>(target, msg, wParam, lParam);
    message->send_ = state;
    if (!entry->dispatcher->Enqueue(std::move(message)))
        return false;
    std::unique_lock lock(state->mutex);
    // The predicate covers a Finish that ran before the wait began, as well as spurious wake-ups.
    state->done.wait(lock, [&] { return state->finished; });
    if (state->delivered && result != nullptr)
        *result = state->result;
    return state->delivered;
}

void DeliverMessage(std::unique_ptr<QueuedMessage> message) {
    if (!message)
        return;
    // Looked up again, since the target may have been unregistered while the message was queued.
    auto entry = TheRegistry().Find(message->Target());
    if (!entry)
        return; // target gone: dropping the message frees it
    std::lock_guard lock(entry->deliveryMutex);
    if (!entry->alive)
        return;
    message->releaser_ = nullptr; // the receiver owns the records from here
    LResult r =
        entry->receiver->OnMessage(message->Msg(), message->GetWParam(), message->GetLParam());
    if (message->send_) {
        message->send_->Finish(true, r);
        // Dropped after Finish, or the destructor would call Finish(false, 0) and could overwrite
        // the answer before the sender reads it.
        message->send_.reset();
    }
}

} // namespace krel
