// The game's main window: the framework frame with the card table on the left
// and a column of four panes on the right (operation bar, advert and score
// pane, player list, chat). It decides whether the window may close, refuses
// to leave in take-over mode, reloads the skin of its panes and places the
// player details dialog.
#pragma once

#include "framework/frame/GameFrameWnd.h"
#include "game/session/CardGameFrameViews.h"

#include <QPoint>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <string>

class CCardGameApp;
class QSplitter;
class CGameFormView;
class CAdvertBetView;
class CChatView;
class COperateView;
class CPlayerView;
class CSkinButton;
class CStyledSplitterWnd;
struct GAMESETTINGS;
struct PLAYERINFO;
namespace krel {
class CTableView;
}

// Installs the program's main window factory: the start-up makes the game's main window,
// kept in `holder` until the program ends (null when it could not be created).
void InstallMainFrameFactory(std::unique_ptr<CGameFrameWnd>& holder);

// The sizes of the panes on a screen `screenWidth` wide.
struct MAINFRAMELAYOUT {
    int nTableWidth = 0;
    // Operation bar, advert pane and player list; the chat takes the rest.
    std::array<int, 3> nRowHeights{};
};

// The player details dialog, as the frame uses it.
class IPlayerInfoDialog {
public:
    virtual ~IPlayerInfoDialog() = default;
    virtual QWidget* Window() = 0;
    virtual void ShowPlayer(const PLAYERINFO& record) = 0;
};

// The game's main window; it is also the views the game's notification
// handler reaches (the table view's through its base, the side panes here).
class CMainFrame : public CGameFrameWnd, public CCardGameFrameViews {
public:
    static constexpr std::uint32_t WM_GAME_LEAVE = 0xBE;
    static constexpr std::uint32_t WM_GAME_CLOSE = 0xC7;
    static constexpr std::uint32_t WM_COMMAND = 0x0111;
    static constexpr int kCommandRules = 1001;
    static constexpr int kCommandSettings = 1002;
    static constexpr int kCommandNone = 1003;
    static constexpr int kCommandExit = 1004;
    static constexpr int kDialogBarId = 141;
    static constexpr std::uint32_t kDialogBarStyle = 0x2830;
    static constexpr int kChatTemplate = 147;
    static constexpr int kBlankChatTemplate = 259;
    static constexpr int kPlayerTemplate = 144;
    static constexpr int kTakeOverText = 57677;
    static constexpr int kTakeOverSeconds = 5;
    // The exit request dialog's answer that leaves the game.
    static constexpr int kForceQuit = 1088;
    static constexpr int kPlayerInfoGap = 5;
    // The skin menu's button at the right end of the dialog bar.
    static constexpr int kSkinButtonId = 1;
    static constexpr int kSkinButtonSize = 20;
    static constexpr const char* kShortName = "krel";

    CMainFrame();
    ~CMainFrame() override;

    // The pane layout for a screen width; small as the application defines it.
    static MAINFRAMELAYOUT ComputeLayout(int screenWidth, bool smallScreen);
    // Where the details dialog stands: its right edge 5 pixels left of the
    // player list, its top at the table's top.
    static QPoint PlayerInfoPosition(const QRect& playerView, int dialogWidth,
                                     const QRect& tableView);

    // Replacements of the game's dialogs (tests); by default the exit request,
    // settings and details dialogs of the game are shown.
    static void SetExitRequestRunner(std::function<int(QWidget* owner)> runner);
    static void
    SetSetupDialogRunner(std::function<int(GAMESETTINGS& settings, QWidget* owner)> runner);
    static void SetPlayerInfoDialogMaker(
        std::function<std::unique_ptr<IPlayerInfoDialog>(QWidget* owner)> maker);
    // The hall operator's web root, "http://.../" ([Web] Root of the program ini,
    // unless set here).
    static void SetWebRoot(const std::string& root);
    std::string GetWebRoot() const;

    QWidget* GetDialogBar() override;
    CGameTableView* GetTableView() override;
    CGameChatView* GetChatView() override;
    CGamePlayerView* GetPlayerView() override;
    void OnSkinChanged() override;
    bool ConfirmExit() override;
    // The game's sounds through the table view's sound player.
    int PlayTableSound(int id) override;
    // The application's members.
    virtual CGameSkin* GetSkin();
    virtual CGameNotifyHandler* GetNotifyHandler();
    virtual CGameConnection* GetConnection();

    // The side panes' part of the game's views.
    bool HasChatView() override;
    void ShowRoundHeader(int round, int baseScore) override;
    void ShowLookOnPermission(const void* body, int length) override;
    void ShowLookCardRequest(int userId) override;
    // Another player asks to leave: the reply popup slides in.

    krel::CTableView* TableView() const { return m_pTableView; }
    CAdvertBetView* AdvertView() const { return m_pAdvertView; }
    COperateView* OperateView() const { return m_pOperateView; }
    // The pane in the chat's place (the blank one when the chat is missing).
    CGameFormView* ChatPlace() const { return m_pChatPlace; }
    CStyledSplitterWnd* OuterSplitter() const { return m_wndSplitter; }
    CStyledSplitterWnd* InnerSplitter() const { return m_wndSplitter2; }
    CSkinButton* SkinMenuButton() const { return m_pSkinButton; }
    IPlayerInfoDialog* PlayerInfoDialog() const { return m_pPlayerInfoDlg.get(); }

    // Commands of the operation bar.
    void OnRules();
    void OnSettings();
    void OnExit();
    void ShowPlayerInfo(PLAYERINFO* record);

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

protected:
    int OnCreate() override;
    bool OnCreateClient() override;
    void OnClose() override;
    void OnDestroy() override;

    // Makers of the panes; null when a pane cannot be made.
    virtual krel::CTableView* CreateTableView(QWidget* parent);
    virtual COperateView* CreateOperateView(QWidget* parent);
    virtual CAdvertBetView* CreateAdvertView(QWidget* parent);
    virtual CGamePlayerView* CreatePlayerView(QWidget* parent);
    virtual CGameChatView* CreateChatView(QWidget* parent);
    virtual CGameFormView* CreateBlankChatView(QWidget* parent);

    void OnGameEntered();
    void OnGameClose();
    void OnGameLeave();
    void OnShowPlayerInfo(PLAYERINFO* record);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The current skin's icon on the skin menu's button.
    void ShowSkinIcon();

    // Members in declaration order.
    krel::CTableView* m_pTableView = nullptr;
    CAdvertBetView* m_pAdvertView = nullptr;
    CGamePlayerView* m_pPlayerView = nullptr;
    CGameChatView* m_pChatView = nullptr;
    std::unique_ptr<IPlayerInfoDialog> m_pPlayerInfoDlg;
    COperateView* m_pOperateView = nullptr;
    CGameFormView* m_wndDialogBar = nullptr;
    CStyledSplitterWnd* m_wndSplitter = nullptr;
    CStyledSplitterWnd* m_wndSplitter2 = nullptr;
    CGameFormView* m_pChatPlace = nullptr;
    CSkinButton* m_pSkinButton = nullptr;
};
