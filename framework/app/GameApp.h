// The framework's application object: start-up and shut-down, the launch
// parameters from the hall, the seat and looker-on records, portraits, the
// status text of the communication thread, timed message boxes, web pages,
// relaunching, and the virtual accessors through which the framework reaches
// the game's members. Exactly one exists per process; main() builds it after
// the Qt application object.
#pragma once

#include "framework/app/HallLink.h"
#include "framework/app/PlayerRecords.h"
#include "framework/net/GameConnection.h"
#include "platform/core/MessageCore.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CGameNotifyHandler;
class CGameSkin;
class CGameCommThread;
class CWaitDlg;
class CWaitTextMailbox;
class QWidget;
class QEvent;

inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_URL_OPENED = 0x8618;
inline constexpr std::uint32_t WM_CHAT_APPEND = 0x85B5;

// Message-box types of the platform that the application's boxes use.
inline constexpr int MB_YESNO = 0x4;
inline constexpr int MB_ICONSTOP = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// What the application needs of its main window. The main frame implements it
// and registers itself with SetMainWindow.
class CMainWindowAccess {
public:
    virtual ~CMainWindowAccess() = default;
    // The frame's message target (its window handle).
    virtual krel::MessageTarget GetWindowTarget() const = 0;
    virtual QWidget* GetWindowWidget() = 0;
    // The table view's clock-timer id, 0 when there is no table view.
    virtual int GetTableClockTimerId() = 0;
    // The table view's client size; -1, -1 when there is no table view.
    virtual void GetTableViewSize(int& width, int& height) = 0;
    // Resets the table view (nothing without one).
    virtual void ResetTableView() = 0;
    // The chat view's target (WM_CHAT_APPEND), kNoTarget when there is none.
    virtual krel::MessageTarget GetChatViewTarget() = 0;
    // Plays a sound through the table view's sound player; 0 when not played.
    virtual int PlayTableSound(int id) = 0;
};

// The record that a web-page thread carries back to the main window with
// WM_URL_OPENED; the window frees it.
struct URLOPENPARAM {
    krel::MessageTarget hWnd = krel::kNoTarget;
    std::string url; // at most 1,023 characters
};

// The fields of one timed message box; the box service fills the countdown
// back in when the box has ended.
struct MessageDialogParams {
    std::string text;
    std::string okText;
    std::string cancelText;
    int seconds = 10;
    int type = 0;
    int extraHeight = 0;
    int extraWidth = 0;
    bool singleButton = false;
    bool focusOK = false;
    std::string url; // modeless boxes: the page that OK opens
    bool signUrl = false;
    bool modeless = false;
};

// A server connection whose waited requests block the user-interface thread
// through the blocking wait, so the wait dialog keeps painting meanwhile: the
// socket's wait for the reply runs on a helper thread while the user-interface
// thread waits for it in slices. Other threads wait as the socket does.
class CBlockingWaitConnection : public CGameConnection {
public:
    using CGameConnection::CGameConnection;
    bool SendQbrMessage(const QBR_SOCKET_INFO* info, const QBR_MESSAGE* request, QBR_MESSAGE* reply,
                        int* timedOut, std::uint32_t timeoutMs, std::uint32_t cipherFlags = 0,
                        std::uint32_t compressFlags = 0, bool forceCrc = false,
                        const char* host = nullptr, int port = 0) override;
};

class CGameApp : public CGameConnectionApp {
public:
    static constexpr int kPortraitIcon = 151;
    // Icon 151, the portrait of a player without a picture of his own.
    static QImage PortraitIconImage(int size);
    static constexpr std::uint32_t kPortraitMask = 0x808000;
    static constexpr int kStopWaitMs = 1000;
    static constexpr int kFailurePauseMs = 3000;
    static constexpr std::size_t kMaxUrlLength = 1023;

    CGameApp(const char* appName, int defaultPort, int versionMajor, int versionMinor);
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;
    ~CGameApp() override;

    // The class library's application operations.
    virtual bool InitInstance();
    virtual int ExitInstance();
    // Every event of the program passes here first; true swallows it.
    virtual bool PreTranslateMessage(QObject* receiver, QEvent* event);

    // Operations a game may change, in this order.
    virtual int GetClockTimerId();
    virtual CGameNotifyHandler* GetNotifyHandler();
    virtual CGameSkin* GetSkin();
    virtual CGameConnection* GetConnection();
    int GetEnterParam() override;
    // The buffer that receives the game's table data; empty in the framework.
    std::span<std::uint8_t> GetTableDataBuffer() override;
    virtual int PlaySound(int id, int flags);
    virtual int ReservedHook();
    virtual void Relaunch();
    virtual void StartHall();
    virtual void LeaveGame();
    virtual void LaunchSelf(const char* args);
    virtual void ListSoundFolders(std::vector<std::string>& first,
                                  std::vector<std::string>& second);
    virtual void SetTablePlayers(const TABLEPLAYERS* table);
    virtual std::string MakeSignedUrl(const char* url, bool sign);

    // Launch parameters.
    int GetGameID() const override { return m_nGameID; }
    std::string GetServerAddress() const { return m_szServerAddr; }
    int GetServerPort() const { return m_nServerPort; }
    int GetRoomID() const override { return m_nRoomID; }
    int GetHallWnd() const { return m_hHallWnd; }
    int GetUserID() const override { return m_nUserID; }
    int GetTableNo() const override { return m_nTableNo; }
    int GetChairNo() const override { return m_nChairNo; }
    int IsLookOn() const override { return m_bLookOn; }
    int IsRelaunched() const { return m_bRelaunched; }
    std::string GetGameTitle() const { return m_szTitle; }
    std::string GetAppName() const { return m_strAppName; }
    int GetVersionMajor() const override { return m_nVersionMajor; }
    int GetVersionMinor() const override { return m_nVersionMinor; }
    int IsSmallScreen() const { return m_bSmallScreen; }
    int IsGameRestored() const { return m_bGameRestored; }
    void SetGameRestored(int restored) override { m_bGameRestored = restored; }
    void SetRelaunch(int relaunch) { m_bRelaunch = relaunch; }

    // The room block.
    int GetRoomOptions() const override { return static_cast<int>(m_RoomInfo.dwRoomOptions); }
    void SetRoomOptions(int options) override {
        m_RoomInfo.dwRoomOptions = static_cast<std::uint32_t>(options);
    }
    int GetGameOptions() const override { return static_cast<int>(m_RoomInfo.dwGameOptions); }
    int GetRoomEnterParam() const override { return m_RoomInfo.nEnterParam; }
    int GetNoticeNo() const { return m_RoomInfo.nNoticeNo; }
    std::string GetNoticeHost() const;
    std::string GetAreaName() const;
    std::string GetRoomName() const;
    bool IsSilverRoom() const { return (m_RoomInfo.dwRoomOptions & (1u << 2)) != 0; }
    bool IsExitForbidden() const { return (m_RoomInfo.dwRoomOptions & (1u << 14)) != 0; }
    bool IsAutoStartRoom() const { return (m_RoomInfo.dwGameOptions & (1u << 1)) != 0; }
    bool IsRandomSeatRoom() const { return (m_RoomInfo.dwGameOptions & (1u << 6)) != 0; }
    std::string GetMachineId() override;

    // Paths and ini files; folders end with a separator.
    std::string GetExeFolder() const;
    std::string GetIniPath() const;
    std::string GetSkinPath() const;
    std::string GetTempFolder() const;
    std::string GetHallIniPath() const;
    std::string GetPortraitFolder() const;
    std::string GetSkinUrl() const;
    std::string GetAdvertUrl() const;

    // Hall link. The window handles the hall sees are hall-channel handles.
    bool ParseHallCommandLine();
    // Takes the hall's deciphered enter data; true when it belongs to this client.
    bool SetEnterInfo(const void* enterInfo, std::size_t length);
    void RegisterMainWindow(krel::MessageTarget window);
    void ReportToHall(krel::HallHandle window);
    std::string RequestSignature();
    // The main window's and the wait dialog's handles as the hall sees them.
    krel::HallHandle GetMainWindowHallHandle() const;
    CHallLink& GetHallLink() { return *m_hallLink; }
    // The launch block as the hall's command line holds it.
    HALLCOMMANDLINE GetLaunchBlock() const;

    // The main window.
    void SetMainWindow(CMainWindowAccess* window) { m_pMainWnd = window; }
    CMainWindowAccess* GetMainWnd() const { return m_pMainWnd; }

    // The exit code of the message loop; ExitInstance returns it.
    void SetExitCode(int code) { m_nExitCode = code; }
    // A start-up or a session that ends by a failure: the text goes to the
    // daily log and the program's exit status is non-zero.
    void NoteFailure(const std::string& text);
    static constexpr int kFailureExitCode = 1;

    // The process's command line, as the hall gave it.
    void SetCommandLine(std::string commandLine) { m_strCommandLine = std::move(commandLine); }
    const std::string& GetCommandLine() const { return m_strCommandLine; }

    // Services.
    bool StartCommThread();
    void StopCommThread();
    void CloseConnection();
    bool ConnectServer();
    void ShowStatus(const char* text, bool show);
    void ShowStatusFor(const char* text, int seconds);
    void AddChatMessage(const char* markup);
    void OpenUrl(const char* url, bool sign);
    int DoMessageDialog(const char* text, const char* okText, const char* cancelText, int* seconds,
                        int type, int extraHeight = 0, int extraWidth = 0,
                        bool singleButton = false, bool focusOK = false);
    void ShowMessageDialog(const char* text, const char* okText, const char* cancelText,
                           int* seconds, int type, int extraHeight = 0, int extraWidth = 0,
                           bool singleButton = false, bool focusOK = false);
    void ShowMessageDialogEx(const char* text, const char* okText, const char* cancelText,
                             const char* url, bool sign, int* seconds, int type,
                             int extraHeight = 0, int extraWidth = 0, bool singleButton = false,
                             bool focusOK = false);

    // Player records: seats first, then lookers-on; names in UTF-8.
    const PLAYERINFO* FindUser(int userId) const override { return Players().FindUser(userId); }
    const PLAYERINFO* GetSeat(int chair) const { return Players().GetSeat(chair); }
    int GetSeatUserID(int chair) const { return Players().GetSeatUserID(chair); }
    std::string GetSeatUserName(int chair) const { return Players().GetSeatUserName(chair); }
    std::string GetSeatDisplayName(int chair) const { return Players().GetSeatDisplayName(chair); }
    std::string GetUserName(int userId) const { return Players().GetUserName(userId); }
    std::string GetUserDisplayName(int userId) const {
        return Players().GetUserDisplayName(userId);
    }
    int GetUserChair(int userId) const { return Players().GetUserChair(userId); }
    int IsUnwelcome(int userId) const { return Players().IsUnwelcome(userId); }
    bool IsLookOnUser(int userId) const { return Players().IsLookOnUser(userId); }
    std::string GetLevelName(int levelId) const;
    void FromServerUser(PLAYERINFO* out, const SERVERUSER* in) const;
    void ToServerUser(SERVERUSER* out, const PLAYERINFO* in) const { ::ToServerUser(out, in); }

    // Portraits: both lists hold one image per loaded number at the same index.
    void LoadPortrait(int number);
    void LoadSeatPortraits();
    int GetPortraitIndex(int number) const;
    int GetUserPortrait(int userId) const;
    const std::vector<QImage>& GetLargePortraits() const { return m_ilPortraitsLarge; }
    const std::vector<QImage>& GetSmallPortraits() const { return m_ilPortraitsSmall; }

    // The wait cursor of long operations (nested calls count).
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    // The platform's plain message box; answers IDOK, IDYES, IDNO...
    int ShowSystemMessageBox(const std::string& text, int type);

    // The running communication thread and its wait dialog (null when none).
    CGameCommThread* GetCommThread() const { return m_commThread.get(); }
    CWaitDlg* GetWaitDialog() const { return m_waitDlg.get(); }

    // Seams of the platform the application starts things on.
    using ProcessLauncher =
        std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
    using MessageBoxRunner = std::function<int(const std::string& text, int type)>;
    using MessageDialogRunner = std::function<int(MessageDialogParams& params)>;
    // Starts a program with its arguments, never through a shell (empty: posix_spawn).
    static void SetProcessLauncher(ProcessLauncher launcher);
    static void SetMessageBoxRunner(MessageBoxRunner runner);
    // The timed message boxes; the message-dialog classes install the real one.
    static void SetMessageDialogRunner(MessageDialogRunner runner);
    // Which addresses may carry the hall's signature (none unless set).
    static void SetSignedHostFilter(std::function<bool(const std::string& url)> filter);
    // The program's own file (default: the running executable).
    void SetProgramPath(std::string path) { m_strProgramPath = std::move(path); }
    const std::string& GetProgramPath() const { return m_strProgramPath; }

    // Members in declaration order.
    int m_bSmallScreen = 0;
    int m_bRelaunch = 0;
    int m_nNewVersionMajor = 0;
    int m_nNewVersionMinor = 0;
    int m_nVersionMajor = 0;
    int m_nVersionMinor = 0;
    int m_nDefaultPort = 0;
    std::string m_strAppName;
    int m_bOfflineInGame = 0;
    int m_bGameRestored = 0;
    // Launch block (the hall's command line).
    int m_nGameID = 0;
    char m_szServerAddr[32] = {};
    int m_nRoomID = 0;
    int m_hHallWnd = 0;
    int m_nHallValue = 0;
    int m_nUserID = 0;
    int m_nTableNo = -1;
    int m_nChairNo = -1;
    int m_bLookOn = 0;
    int m_bRelaunched = 0;
    int m_nServerPort = 0;
    char m_szTitle[128] = {};
    HALLROOMINFO m_RoomInfo = {};
    HALLTABLEINFO m_TableInfo = {};
    PLAYERINFO m_Seats[kSeatCount] = {};
    PLAYERINFO m_LookOns[kLookOnCount] = {};
    std::vector<QImage> m_ilPortraitsLarge;
    std::vector<QImage> m_ilPortraitsSmall;
    std::map<int, int> m_mapPortraitIndex;
    std::map<int, std::string> m_mapLevelNames;
    // Also keeps every signature request for the application's life.
    std::unique_ptr<CHallLink> m_hallLink;
    char m_szAdvertUrl[256] = {};

protected:
    // Makes the text of the status line of ConnectServer's failures.
    std::string ConnectFailureText(bool proxyFailed, const std::string& proxyHost) const;
    bool StartProcess(const std::string& program, const std::vector<std::string>& args);
    CPlayerLookup Players() const { return CPlayerLookup(m_Seats, m_LookOns); }

private:
    class EventFilter;

    CMainWindowAccess* m_pMainWnd = nullptr;
    std::string m_strCommandLine;
    std::string m_strProgramPath;
    std::shared_ptr<CWaitTextMailbox> m_mailbox;
    std::shared_ptr<CGameCommThread> m_commThread;
    std::unique_ptr<CWaitDlg> m_waitDlg;
    std::unique_ptr<EventFilter> m_eventFilter;
    int m_waitCursor = 0;
    int m_nExitCode = 0;
    bool m_bFailed = false;
};

// The one application object; null while none exists.
CGameApp* GetGameApp();
