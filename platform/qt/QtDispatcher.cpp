/*
 * Carries queued messages to their thread inside posted Qt events. Enqueue wraps a message in a
 * MessageEvent and posts it to the Receiver, whose event() unwraps it on the receiver's thread and
 * calls DeliverMessage. One mutex guards the receiver pointer and the closed flag, so one thread
 * may post while another closes.
 */
#include "platform/qt/QtDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace krel {

namespace {

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// The event owns its message: deleting it undelivered frees the records.
class MessageEvent : public QEvent {
public:
    explicit MessageEvent(std::unique_ptr<QueuedMessage> message)
        : QEvent(kMessageEventType), m_message(std::move(message)) {}
    std::unique_ptr<QueuedMessage> Take() { return std::move(m_message); }

private:
    std::unique_ptr<QueuedMessage> m_message;
};

} // namespace

class QtMessageDispatcher::Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != kMessageEventType)
            return QObject::event(e);
        // Take empties the event, so Qt's later deletion of the event leaves the delivered message
        // alone.
        if (auto message = static_cast<MessageEvent*>(e)->Take())
            DeliverMessage(std::move(message));
        return true;
    }
};

// A QObject belongs to the thread that constructs it, which makes the constructing thread the one
// that delivers.
QtMessageDispatcher::QtMessageDispatcher() : m_receiver(new Receiver) {}

QtMessageDispatcher::~QtMessageDispatcher() {
    Close();
}

std::shared_ptr<QtMessageDispatcher> QtMessageDispatcher::CreateForCurrentThread() {
    return std::shared_ptr<QtMessageDispatcher>(new QtMessageDispatcher);
}

bool QtMessageDispatcher::Enqueue(std::unique_ptr<QueuedMessage> message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || !m_receiver || !QCoreApplication::instance())
        return false; // the message is dropped here and frees its records
    // Posting under the lock keeps Close from deleting the receiver between the check and the
    // post. Qt owns the event from here on.
    QCoreApplication::postEvent(m_receiver, new MessageEvent(std::move(message)));
    return true;
}

bool QtMessageDispatcher::IsDispatchThread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receiver && m_receiver->thread() == QThread::currentThread();
}

void QtMessageDispatcher::Close() {
    Receiver* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        receiver = m_receiver;
        // With the pointer cleared no new post can reach the receiver, so the cleanup below runs
        // without the lock.
        m_receiver = nullptr;
    }
    if (receiver) {
        // Deleting the posted events frees their messages.
        if (QCoreApplication::instance())
            QCoreApplication::removePostedEvents(receiver, kMessageEventType);
        // Another running thread may be inside event() right now, so there the deletion is left to
        // its event loop.
        if (receiver->thread() == QThread::currentThread() || !receiver->thread()->isRunning())
            delete receiver;
        else
            receiver->deleteLater();
    }
}

bool QtMessageDispatcher::IsClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

std::shared_ptr<QtMessageDispatcher> InstallQtDispatcher() {
    auto dispatcher = QtMessageDispatcher::CreateForCurrentThread();
    SetThreadDispatcher(dispatcher);
    return dispatcher;
}

} // namespace krel
