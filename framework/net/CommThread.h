// The communication thread: a thread with its own message queue and target.
// It relays the server connection's socket messages to the main frame, passes
// status texts to the wait dialog and ends on WM_COMM_QUIT.
#pragma once

#include "platform/core/MessageCore.h"
#include "platform/core/MessageQueue.h"
#include "platform/qt/Wait.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr std::uint32_t WM_COMM_SETTARGET = 0x854D;
inline constexpr std::uint32_t WM_COMM_QUIT = 0x854E;
inline constexpr std::uint32_t WM_COMM_WAITTEXT = 0x8550;

// Status texts on their way from the communication thread to the wait dialog,
// which lives on the user-interface thread. Shared by both sides, so neither
// outlives the other's use of it.
class CWaitTextMailbox {
public:
    struct Item {
        std::optional<std::string> text; // none: hide the dialog
        int seconds = 0;                 // auto-hide time, 0 = stay
    };

    // Called on any thread; nudges the receiver (when set) with WM_COMM_WAITTEXT.
    void Push(std::optional<std::string> text, int seconds);
    std::vector<Item> TakeAll();
    void SetReceiver(krel::MessageTarget target);

private:
    std::mutex m_mutex;
    std::deque<Item> m_items;
    krel::MessageTarget m_receiver = krel::kNoTarget;
};

class CGameCommThread : public krel::MessageReceiver {
public:
    // Frees the records of a relayed socket message that reaches nobody.
    using SocketRecordReleaser = krel::RecordReleaser;

    ~CGameCommThread() override;

    // Starts the thread and waits until it runs; null when it cannot start.
    static std::shared_ptr<CGameCommThread> Begin(std::shared_ptr<CWaitTextMailbox> mailbox,
                                                  SocketRecordReleaser socketReleaser);

    // The thread's own target: receiver of the thread messages and of the
    // connection's socket messages.
    krel::MessageTarget GetThreadTarget() const { return m_target; }
    krel::MessageTarget GetRelayTarget() const { return m_relayTarget.load(); }
    // The thread's dispatcher: other targets of this thread (the hall's view of
    // the wait dialog) register with it.
    std::shared_ptr<krel::MessageDispatcher> GetDispatcher() const { return m_queue; }

    // Waits on the user-interface thread (through the blocking wait) up to
    // timeoutMs for the thread to end; true when it has ended.
    bool WaitForExit(int timeoutMs);
    bool HasExited() const { return m_exited.IsSet(); }
    int GetExitCode() const { return m_exitCode.load(); }

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

    // Test hook: runs on the communication thread before each message.
    void SetBeforeMessageHook(std::function<void(std::uint32_t)> hook);

    static void ReleaseWaitText(krel::WParam wParam, krel::LParam lParam);

private:
    CGameCommThread(std::shared_ptr<CWaitTextMailbox> mailbox, SocketRecordReleaser releaser);
    static void Main(std::shared_ptr<CGameCommThread> self,
                     std::shared_ptr<krel::WaitSignal> started);
    void Relay(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam);

    std::shared_ptr<CWaitTextMailbox> m_mailbox;
    SocketRecordReleaser m_socketReleaser;
    std::shared_ptr<krel::MessageQueue> m_queue;
    krel::MessageTarget m_target = krel::kNoTarget;
    std::atomic<krel::MessageTarget> m_relayTarget{krel::kNoTarget};
    std::atomic<int> m_exitCode{-1};
    krel::WaitSignal m_exited;
    std::mutex m_hookMutex;
    std::function<void(std::uint32_t)> m_beforeMessage;
    std::thread m_thread;
};

// The running communication thread, null while none runs.
extern CGameCommThread* g_pCommThread;
