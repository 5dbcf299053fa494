/*
 * Runs a message queue on a thread of its own, between the socket and the user interface. Socket
 * messages are relayed to a target set by message, while wait texts go into a mailbox that
 * announces them to its receiver, who collects them with TakeAll. Begin registers the object and
 * starts the thread; WM_COMM_QUIT ends the queue's loop, after which Main tidies up and signals
 * the exit. The mailbox and the hook are reached from several threads, so each has its own mutex.
 */
#include "framework/net/CommThread.h"

#include <utility>

// A plain pointer that owns nothing; the shared pointers decide how long the object lives. Begin
// does not set it.
CGameCommThread* g_pCommThread = nullptr;

namespace {
// The socket's notification (WM_USER + 1001).
constexpr std::uint32_t kSocketMessage = 0x7E9;
} // namespace

void CWaitTextMailbox::Push(std::optional<std::string> text, int seconds) {
    krel::MessageTarget receiver;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(Item{std::move(text), seconds});
        receiver = m_receiver;
    }
    // Posted after the lock is released, so a receiver can call TakeAll at once. The message
    // carries no text: after two quick pushes the first TakeAll may get both items and the second
    // none. Without a receiver the items simply wait.
    if (receiver != krel::kNoTarget) {
        krel::PostMessageTo(receiver, WM_COMM_WAITTEXT, 0, 0);
    }
}

std::vector<CWaitTextMailbox::Item> CWaitTextMailbox::TakeAll() {
    std::lock_guard lock(m_mutex);
    std::vector<Item> out(std::make_move_iterator(m_items.begin()),
                          std::make_move_iterator(m_items.end()));
    m_items.clear();
    return out;
}

// Items already waiting are not announced to the new receiver; it gets them with its next TakeAll.
void CWaitTextMailbox::SetReceiver(krel::MessageTarget target) {
    std::lock_guard lock(m_mutex);
    m_receiver = target;
}

CGameCommThread::CGameCommThread(std::shared_ptr<CWaitTextMailbox> mailbox,
                                 SocketRecordReleaser releaser)
    : m_mailbox(std::move(mailbox)), m_socketReleaser(releaser) {}

CGameCommThread::~CGameCommThread() {
    // Main resets the target when it ends, so this applies when the thread could not be started.
    if (m_target != krel::kNoTarget) {
        krel::UnregisterTarget(m_target);
    }
}

// Frees a wait text whose message is not handled. OnMessage takes the string over itself, so only
// one of the two may run for a message.
void CGameCommThread::ReleaseWaitText(krel::WParam wParam, krel::LParam) {
    delete reinterpret_cast<std::string*>(wParam);
}

std::shared_ptr<CGameCommThread> CGameCommThread::Begin(std::shared_ptr<CWaitTextMailbox> mailbox,
                                                        SocketRecordReleaser socketReleaser) {
    if (!mailbox || socketReleaser == nullptr) {
        return nullptr;
    }
    std::shared_ptr<CGameCommThread> self(new CGameCommThread(std::move(mailbox), socketReleaser));
    self->m_queue = std::make_shared<krel::MessageQueue>();
    self->m_target = krel::RegisterTarget(*self, self->m_queue);
    if (self->m_target == krel::kNoTarget) {
        return nullptr;
    }
    auto started = std::make_shared<krel::WaitSignal>();
    try {
        // The thread keeps its own reference: an object whose thread still
        // runs is never deleted, whoever else lets go of it.
        self->m_thread = std::thread(&CGameCommThread::Main, self, started);
        // Nobody joins the thread; its end is learned through WaitForExit. The last reference may
        // be dropped on the thread itself, where a join would be impossible.
        self->m_thread.detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    // Waits until Main has bound the queue to its thread, at most 10 seconds.
    started->WaitFor(10000);
    return self;
}

void CGameCommThread::Main(std::shared_ptr<CGameCommThread> self,
                           std::shared_ptr<krel::WaitSignal> started) {
    self->m_queue->BindToCurrentThread();
    started->Set();
    self->m_queue->Run();
    // The order matters: unregistering stops new messages, Close then frees those already queued,
    // and the exit signal comes last so that a waiter finds all this done.
    krel::UnregisterTarget(self->m_target);
    self->m_target = krel::kNoTarget;
    self->m_queue->Close(); // frees whatever still arrived
    if (self->m_exitCode.load() < 0) {
        self->m_exitCode = 0;
    }
    self->m_exited.Set();
}

// Not for the communication thread itself: the signal is set only after its loop has returned, so
// the wait could not succeed there.
bool CGameCommThread::WaitForExit(int timeoutMs) {
    if (m_exited.IsSet()) {
        return true;
    }
    return krel::BlockingWait(timeoutMs, m_exited);
}

void CGameCommThread::SetBeforeMessageHook(std::function<void(std::uint32_t)> hook) {
    std::lock_guard lock(m_hookMutex);
    m_beforeMessage = std::move(hook);
}

void CGameCommThread::Relay(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) {
    // A failed post (no target yet, or the frame is gone) frees the records.
    krel::PostMessageTo(m_relayTarget.load(), msg, wParam, lParam, m_socketReleaser);
}

krel::LResult CGameCommThread::OnMessage(std::uint32_t msg, krel::WParam wParam,
                                         krel::LParam lParam) {
    std::function<void(std::uint32_t)> hook;
    {
        std::lock_guard lock(m_hookMutex);
        // The hook is copied and then called without the lock, so it may itself call
        // SetBeforeMessageHook.
        hook = m_beforeMessage;
    }
    if (hook) {
        hook(msg);
    }
    switch (msg) {
    case WM_COMM_SETTARGET:
        // Changing the target by message keeps the order: socket messages handled earlier still go
        // to the previous target.
        m_relayTarget = static_cast<krel::MessageTarget>(wParam);
        return 0;
    case WM_COMM_QUIT:
        m_exitCode = 0;
        m_queue->Quit();
        return 0;
    case WM_COMM_WAITTEXT: {
        // Takes ownership at once, so the string is freed on every path. A null pointer is passed
        // on as "no text", which stays distinct from an empty text.
        std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
        if (text) {
            m_mailbox->Push(std::move(*text), static_cast<int>(lParam));
        } else {
            m_mailbox->Push(std::nullopt, 0);
        }
        return 0;
    }
    case kSocketMessage:
        Relay(msg, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}
