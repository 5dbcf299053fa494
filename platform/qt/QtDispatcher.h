#pragma once
// The message core's dispatcher over Qt events: a message posted to a target
// of this thread (from any thread) travels as a posted QEvent and is
// delivered by the thread's event loop. A message whose event is never
// delivered (receiver gone, dispatcher closed) frees its records.

#include "platform/core/MessageCore.h"

#include <memory>
#include <mutex>

class QObject;

namespace krel {

class QtMessageDispatcher : public MessageDispatcher,
                            public std::enable_shared_from_this<QtMessageDispatcher> {
public:
    // A dispatcher for the calling thread, which must run a Qt event loop.
    static std::shared_ptr<QtMessageDispatcher> CreateForCurrentThread();
    ~QtMessageDispatcher() override;

    bool Enqueue(std::unique_ptr<QueuedMessage> message) override;
    bool IsDispatchThread() const override;
    // Refuses further posts and frees the messages still queued.
    void Close();
    bool IsClosed() const;

private:
    QtMessageDispatcher();
    class Receiver;
    mutable std::mutex m_mutex;
    Receiver* m_receiver = nullptr;
    bool m_closed = false;
};

// Makes a Qt dispatcher the calling thread's dispatcher (SetThreadDispatcher)
// and returns it.
std::shared_ptr<QtMessageDispatcher> InstallQtDispatcher();

} // namespace krel
