// The framework's main window. The outside world reaches the user-interface
// thread here: the server's messages relayed by the communication thread,
// the hall's copy data, the frame's timers (hall watchdog, notices, closing
// after a player's exit, skin switching, latency statistics), the notice and
// web-page threads' messages, and the closing of the program with its leave
// requests and hall report. It also runs the enter-table sequence once the
// hall's enter data has arrived.
//
// Socket messages are handled one at a time: while one is being handled (also
// inside a modal box), further ones wait and are handled afterwards in order.
#pragma once

#include "framework/app/GameApp.h"
#include "platform/core/MessageCore.h"
#include "platform/qt/Timers.h"

#include <QMainWindow>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <thread>

class CGameTableView;
class CGameChatView;
class CGamePlayerView;
struct HALLPLAYEREXIT;
struct QBR_SOCKET_INFO;
struct QBR_MESSAGE;

inline constexpr std::uint32_t WM_GAME_ENTERED = 0x85B1;
inline constexpr std::uint32_t WM_ENTER_INFO_READY = 0x8615;
inline constexpr std::uint32_t WM_SEND_ENTER_GAME = 0x8616;
inline constexpr std::uint32_t WM_NOTICE_READY = 0x8617;
inline constexpr std::uint32_t WM_SKIN_MENU = 0x724;
inline constexpr std::uint32_t WM_SHOW_PLAYER_INFO = 0x8679;

// One notice download: shared by the frame's list and the download thread, so
// neither uses it after the other let it go.
struct NOTIFYJOB {
    krel::MessageTarget hWnd = krel::kNoTarget;
    std::atomic<int> bDone{0};
    char szHost[64] = {};
    char szPath[260] = {};
    char szFile[260] = {};
    // Set by the frame when it goes: the download stops.
    std::atomic<bool> bCancel{false};
    // The whole download's time, however slowly the bytes come.
    int nDeadlineMs = 120000;
};

// The address of a notice: host and path joined by '/', "http://" in front
// unless the host has a scheme.
std::string MakeNoticeUrl(const char* host, const char* path);
// The private folder (owner only, not a link) of downloaded notices; "" when
// it cannot be made safe.
std::string GetNoticeFolder();
// Fetches the job's notice into its file: a body that does not begin with
// "<notify>" (ignoring case) is not kept. Sets the done flag and answers true
// when the whole notice is in the file. Runs on the download thread.
bool DownloadNotice(NOTIFYJOB& job);
// The longest notice kept.
constexpr std::size_t kMaxNoticeBytes = 1 << 20;

class CGameFrameWnd : public QMainWindow, public krel::MessageReceiver, public CMainWindowAccess {
public:
    // Timers.
    static constexpr int kWatchdogTimer = 1;
    static constexpr int kNoticeTimer = 2;
    static constexpr int kAutoCloseTimer = 3;
    static constexpr int kSkinTimer = 4;
    static constexpr int kLatencyTimer = 5;
    static constexpr int kWatchdogPeriodMs = 1000;
    static constexpr int kAutoCloseMs = 3000;
    static constexpr int kEnterFailurePauseMs = 3000;
    static constexpr int kFrameResourceId = 128;

    explicit CGameFrameWnd(QWidget* parent = nullptr);
    ~CGameFrameWnd() override;
    CGameFrameWnd(const CGameFrameWnd&) = delete;
    CGameFrameWnd& operator=(const CGameFrameWnd&) = delete;

    // Creates the window: the skin's frame, the client area, the watchdog.
    // False when the creation fails.
    bool Create();

    // Operations a game may change, in this order.
    // The owner of the skin menu; none here.
    virtual QWidget* GetDialogBar();
    virtual CGameTableView* GetTableView();
    virtual CGameChatView* GetChatView();
    virtual CGamePlayerView* GetPlayerView();
    // The hall's custom data (kind 13); nothing here.
    virtual void OnHallCustomData(const void* data, int length);
    // After a skin switch; nothing here.
    virtual void OnSkinChanged();
    virtual void OnDisconnected();
    virtual void OnPlayerExit(const HALLPLAYEREXIT* exit);
    virtual bool ConfirmExit();
    virtual void SetLatencyTimer(int seconds);
    virtual void StartLatencyTimer();

    // Starts one notice download (also called when the table has been entered).
    void StartNoticeDownload();
    void ShowNotice(const char* text);
    void ApplySkin(const char* skinIni);
    void FreeNoticeJobs();
    // The hall watchdog: ends the program when the hall window is gone.
    void CheckHallAlive();

    // What the application needs of its main window.
    krel::MessageTarget GetWindowTarget() const override { return m_target; }
    QWidget* GetWindowWidget() override { return this; }
    int GetTableClockTimerId() override;
    void GetTableViewSize(int& width, int& height) override;
    void ResetTableView() override;
    krel::MessageTarget GetChatViewTarget() override;
    int PlayTableSound(int id) override;

    // The window procedure: every message to the frame's target.
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

    bool IsTimerRunning(int id) const { return m_timers.IsTimerRunning(id); }
    int GetTimerPeriod(int id) const { return m_timers.GetTimerPeriod(id); }
    std::size_t GetNoticeJobCount() const { return m_listNoticeJobs.size(); }
    // How many downloads have reported back.
    int GetFinishedNoticeCount() const { return m_nNoticesFinished; }
    // True once the window has been destroyed by its closing.
    bool IsDestroyed() const { return m_bDestroyed; }

    // Members in declaration order.
    int m_bAutoClose = 1;

protected:
    virtual int OnCreate();
    // The class library's client area: the view of the single document.
    virtual bool OnCreateClient();
    virtual void OnTimer(int id);
    virtual void OnDestroy();
    virtual void OnClose();
    virtual void OnCopyData(int kind, const void* data, int length);
    virtual void OnEnterInfoReady();
    virtual void OnSendEnterGame();
    virtual void OnSkinMenu(const QRect* rect);
    virtual void OnSkinCommand(int command);
    virtual void OnNoticeReady(NOTIFYJOB* job);
    virtual void OnUrlOpened(URLOPENPARAM* param);
    virtual krel::LResult OnSocketMessage(QBR_SOCKET_INFO* info, QBR_MESSAGE* message);

    // The class library's closing: destroys the window, ends the message loop.
    void DestroyWindow();

    void closeEvent(QCloseEvent* event) override;

    int SetTimer(int id, int periodMs) { return m_timers.SetTimer(id, periodMs); }
    bool KillTimer(int id) { return m_timers.KillTimer(id); }

private:
    struct NoticeDownload {
        std::shared_ptr<NOTIFYJOB> job;
        std::thread thread;
    };
    struct PendingSocketMessage {
        std::unique_ptr<QBR_SOCKET_INFO> info;
        std::unique_ptr<QBR_MESSAGE> message;
    };

    void HandleSocketMessage(QBR_SOCKET_INFO* info, QBR_MESSAGE* message);

    krel::TimerTable m_timers;
    krel::MessageTarget m_target = krel::kNoTarget;
    std::list<NoticeDownload> m_listNoticeJobs;
    std::deque<PendingSocketMessage> m_pendingSocket;
    int m_nSocketDepth = 0;
    int m_nNoticesFinished = 0;
    bool m_bDestroyed = false;
    bool m_bClosing = false;
};
