#include "game/panes/MainFrame.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/PlayerRecords.h"
#include "framework/net/GameConnection.h"
#include "framework/ui/SkinLibrary.h"
#include "framework/views/ChatView.h"
#include "framework/views/PlayerView.h"
#include "game/panes/AdvertBetView.h"
#include "game/panes/OperateView.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableView.h"
#include "platform/core/Profile.h"
#include "platform/qt/Screen.h"

#include <QGuiApplication>
#include <QSplitter>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char* const kTakeOverMessage =
    "生命不息，战斗不止，请继续游戏。\r\n(如果游戏中有玩家长时间不出牌，请您等待2分钟后再退出。)";
const char* const kDefaultWebRoot = "http://127.0.0.1/";

constexpr int kOperateRow = 50;
constexpr int kAdvertRow = 212;
constexpr int kAdvertRowSmall = 164;
constexpr int kPlayerRow = 264;
constexpr int kPlayerRowSmall = 152;

std::function<int(QWidget*)>& ExitRequestRunner() {
    static std::function<int(QWidget*)> runner;
    return runner;
}
std::function<int(GAMESETTINGS&, QWidget*)>& SetupRunner() {
    static std::function<int(GAMESETTINGS&, QWidget*)> runner;
    return runner;
}
std::function<std::unique_ptr<IPlayerInfoDialog>(QWidget*)>& PlayerInfoMaker() {
    static std::function<std::unique_ptr<IPlayerInfoDialog>(QWidget*)> maker;
    return maker;
}
std::string& WebRootSetting() {
    static std::string root;
    return root;
}

CCardGameApp* CardApp() {
    return dynamic_cast<CCardGameApp*>(GetGameApp());
}

} // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

MAINFRAMELAYOUT CMainFrame::ComputeLayout(int screenWidth, bool smallScreen) {
    MAINFRAMELAYOUT layout;
    layout.nTableWidth = screenWidth * 13 / 18;
    if (smallScreen) {
        layout.nTableWidth += 20;
    }
    if (screenWidth == 1024) {
        layout.nTableWidth += 80;
    }
    layout.nRowHeights = {kOperateRow, smallScreen ? kAdvertRowSmall : kAdvertRow,
                          smallScreen ? kPlayerRowSmall : kPlayerRow};
    return layout;
}

QPoint CMainFrame::PlayerInfoPosition(const QRect& playerView, int dialogWidth,
                                      const QRect& tableView) {
    return QPoint(playerView.left() - dialogWidth - kPlayerInfoGap, tableView.top());
}

void CMainFrame::SetExitRequestRunner(std::function<int(QWidget*)> runner) {
    ExitRequestRunner() = std::move(runner);
}
void CMainFrame::SetSetupDialogRunner(std::function<int(GAMESETTINGS&, QWidget*)> runner) {
    SetupRunner() = std::move(runner);
}
void CMainFrame::SetPlayerInfoDialogMaker(
    std::function<std::unique_ptr<IPlayerInfoDialog>(QWidget*)> maker) {
    PlayerInfoMaker() = std::move(maker);
}
void CMainFrame::SetWebRoot(const std::string& root) {
    WebRootSetting() = root;
}

std::string CMainFrame::GetWebRoot() const {
    if (!WebRootSetting().empty()) {
        return WebRootSetting();
    }
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return kDefaultWebRoot;
    }
    return krel::ReadProfileString("Web", "Root", kDefaultWebRoot, app->GetIniPath());
}

// ---- the panes ----

QWidget* CMainFrame::GetDialogBar() {
    return m_wndDialogBar;
}
int CMainFrame::PlayTableSound(int id) {
    return m_pTableView != nullptr && m_pTableView->SoundPlayer().Play(id) ? 1 : 0;
}

CGameTableView* CMainFrame::GetTableView() {
    return m_pTableView;
}
CGameChatView* CMainFrame::GetChatView() {
    return m_pChatView;
}
CGamePlayerView* CMainFrame::GetPlayerView() {
    return m_pPlayerView;
}
CGameSkin* CMainFrame::GetSkin() {
    CGameApp* app = GetGameApp();
    return app != nullptr ? app->GetSkin() : nullptr;
}
CGameNotifyHandler* CMainFrame::GetNotifyHandler() {
    CGameApp* app = GetGameApp();
    return app != nullptr ? app->GetNotifyHandler() : nullptr;
}
CGameConnection* CMainFrame::GetConnection() {
    CGameApp* app = GetGameApp();
    return app != nullptr ? app->GetConnection() : nullptr;
}

void InstallMainFrameFactory(std::unique_ptr<CGameFrameWnd>& holder) {
    CCardGameApp::SetMainFrameFactory([&holder](CCardGameApp&) -> CMainWindowAccess* {
        holder = std::make_unique<CMainFrame>();
        if (!holder->Create()) {
            holder.reset();
        }
        return holder.get();
    });
}

krel::CTableView* CMainFrame::CreateTableView(QWidget* parent) {
    CCardGameApp* app = CardApp();
    return app != nullptr ? new krel::CTableView(app->GetTableState(), parent) : nullptr;
}
COperateView* CMainFrame::CreateOperateView(QWidget* parent) {
    return new COperateView(parent);
}
CAdvertBetView* CMainFrame::CreateAdvertView(QWidget* parent) {
    return new CAdvertBetView(parent);
}
// The framework's player list and chat panes; the game's own take these
// places once they exist.
CGamePlayerView* CMainFrame::CreatePlayerView(QWidget* parent) {
    return new CGamePlayerPane(kPlayerTemplate, parent);
}
CGameChatView* CMainFrame::CreateChatView(QWidget* parent) {
    return new CGameChatPane(kChatTemplate, parent);
}
CGameFormView* CMainFrame::CreateBlankChatView(QWidget* parent) {
    return new CGameFormView(kBlankChatTemplate, parent);
}

int CMainFrame::OnCreate() {
    if (CGameFrameWnd::OnCreate() == -1) {
        return -1;
    }
    // The bar along the top edge (template 141, id 141).
    m_wndDialogBar = new CGameFormView(kDialogBarId, this);
    m_wndDialogBar->setObjectName(QString::number(kDialogBarId));
    m_wndDialogBar->setProperty("barStyle", static_cast<uint>(kDialogBarStyle));
    setMenuWidget(m_wndDialogBar);
    return 0;
}

bool CMainFrame::OnCreateClient() {
    CGameApp* app = GetGameApp();
    const bool small = app != nullptr && app->IsSmallScreen() != 0;
    const MAINFRAMELAYOUT layout = ComputeLayout(krel::GetScreenInfo().width, small);

    // The outer splitter: the table and the right column. The styled splitter
    // of the control kit takes the place of these two when it is there.
    auto* outer = new QSplitter(Qt::Horizontal, this);
    outer->setObjectName(QStringLiteral("AFX_IDW_PANE_FIRST"));
    outer->setChildrenCollapsible(false);
    krel::CTableView* table = CreateTableView(outer);
    if (table == nullptr) {
        delete outer;
        return false;
    }
    auto* inner = new QSplitter(Qt::Vertical, outer);
    inner->setChildrenCollapsible(false);
    COperateView* operate = CreateOperateView(inner);
    CAdvertBetView* advert = operate != nullptr ? CreateAdvertView(inner) : nullptr;
    CGamePlayerView* player = advert != nullptr ? CreatePlayerView(inner) : nullptr;
    if (player == nullptr) {
        delete outer;
        return false;
    }
    CGameChatView* chat = CreateChatView(inner);
    CGameFormView* chatPlace = chat;
    if (chat == nullptr) {
        chatPlace = CreateBlankChatView(inner);
        if (chatPlace == nullptr) {
            delete outer;
            return false;
        }
    }
    outer->addWidget(table);
    outer->addWidget(inner);
    outer->setStretchFactor(0, 0);
    outer->setStretchFactor(1, 1);
    for (QWidget* pane : {static_cast<QWidget*>(operate), static_cast<QWidget*>(advert),
                          static_cast<QWidget*>(player), static_cast<QWidget*>(chatPlace)}) {
        inner->addWidget(pane);
    }
    for (int row = 0; row < 3; ++row) {
        inner->setStretchFactor(row, 0);
    }
    inner->setStretchFactor(3, 1);
    const int screenHeight = krel::GetScreenInfo().height;
    outer->setSizes(
        {layout.nTableWidth, std::max(krel::GetScreenInfo().width - layout.nTableWidth, 1)});
    const int used = layout.nRowHeights[0] + layout.nRowHeights[1] + layout.nRowHeights[2];
    inner->setSizes({layout.nRowHeights[0], layout.nRowHeights[1], layout.nRowHeights[2],
                     std::max(screenHeight - used, 1)});
    setCentralWidget(outer);

    m_wndSplitter = outer;
    m_wndSplitter2 = inner;
    m_pTableView = table;
    m_pOperateView = operate;
    m_pAdvertView = advert;
    m_pPlayerView = player;
    m_pChatView = chat;
    m_pChatPlace = chatPlace;
    for (CGameFormView* pane :
         {static_cast<CGameFormView*>(table), static_cast<CGameFormView*>(operate),
          static_cast<CGameFormView*>(advert), static_cast<CGameFormView*>(player), chatPlace}) {
        pane->OnInitialUpdate();
    }
    OnSkinChanged();
    return true;
}

void CMainFrame::OnSkinChanged() {
    CSkinLibrary& library = GetSkinLibrary();
    // Bar pictures of both splitters (bar style 2); the plain splitters that
    // stand here until the styled one lands keep them as properties.
    const QImage vertical = library.GetBitmapRes("SplitterVerBK");
    const QImage horizontal = library.GetBitmapRes("SplitterHorBK");
    for (QSplitter* splitter : {m_wndSplitter, m_wndSplitter2}) {
        if (splitter != nullptr) {
            splitter->setProperty("barVertical", vertical);
            splitter->setProperty("barHorizontal", horizontal);
            splitter->setProperty("barStyle", 2);
        }
    }
    if (m_pTableView != nullptr) {
        m_pTableView->LoadSkinResources();
    }
    if (m_pOperateView != nullptr) {
        m_pOperateView->LoadSkin();
    }
}

// ---- closing ----

bool CMainFrame::ConfirmExit() {
    CCardGameApp* app = CardApp();
    if (app != nullptr && app->GetTableState().IsTakeOver() != 0) {
        int seconds = kTakeOverSeconds;
        app->TimedMessageBox(kTakeOverMessage, &seconds, 0);
        return false;
    }
    return CGameFrameWnd::ConfirmExit();
}

void CMainFrame::OnClose() {
    CCardGameApp* app = CardApp();
    const bool idle =
        app == nullptr || (app->GetTableState().IsIdle() != 0 && m_pTableView != nullptr &&
                           m_pTableView->IsGameFinished() != 0);
    const bool lookOn = app != nullptr && app->IsLookOn() != 0;
    if (idle || lookOn) {
        CGameFrameWnd::OnClose();
        return;
    }
    const int answer = ExitRequestRunner() ? ExitRequestRunner()(this) : kForceQuit;
    if (answer == kForceQuit) {
        CGameFrameWnd::OnClose();
    }
}

void CMainFrame::OnGameClose() {
    CGameFrameWnd::OnClose();
}

void CMainFrame::OnGameLeave() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        DestroyWindow();
        return;
    }
    CGameConnection* connection = app->GetConnection();
    if (connection != nullptr) {
        if (app->IsLookOn() == 0) {
            connection->QueryGameRunning();
        }
        connection->LeaveTable(app->GetUserID(), app->GetChairNo());
    }
    app->ReportToHall(app->GetMainWindowHallHandle());
    app->StopCommThread();
    DestroyWindow();
}

void CMainFrame::OnDestroy() {
    CGameFrameWnd::OnDestroy();
}

void CMainFrame::OnExit() {
    krel::SendMessageTo(GetWindowTarget(), WM_CLOSE, 0, 0);
}

// ---- commands ----

void CMainFrame::OnRules() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    app->BeginWaitCursor();
    const std::string address = GetWebRoot() + "rules/" + kShortName + ".html";
    app->OpenUrl(address.c_str(), false);
    app->EndWaitCursor();
}

void CMainFrame::OnSettings() {
    CCardGameApp* app = CardApp();
    if (app == nullptr || !SetupRunner()) {
        return;
    }
    GAMESETTINGS copy = app->Settings();
    if (SetupRunner()(copy, this) == 1) {
        app->Settings() = copy;
        if (m_pTableView != nullptr) {
            m_pTableView->update();
        }
    }
}

// ---- entering and the details dialog ----

void CMainFrame::OnGameEntered() {
    CCardGameApp* app = CardApp();
    if (app != nullptr) {
        app->GetTableState().OnGameEntered();
    }
    if (m_pChatView != nullptr) {
        krel::SendMessageTo(m_pChatView->GetTarget(), WM_GAME_ENTERED, 0, 0);
    }
    if (m_pOperateView != nullptr) {
        krel::SendMessageTo(m_pOperateView->GetTarget(), WM_GAME_ENTERED, 0, 0);
    }
    if (m_pPlayerView != nullptr) {
        krel::SendMessageTo(m_pPlayerView->GetTarget(), WM_GAME_ENTERED, 0, 0);
    }
    if (m_pTableView != nullptr) {
        krel::SendMessageTo(m_pTableView->GetTarget(), WM_GAME_ENTERED, 0, 0);
    }
    if (m_pAdvertView != nullptr) {
        // The pane frees the copy of the address.
        auto url = std::make_unique<std::string>(app != nullptr ? app->GetAdvertUrl() : "");
        if (krel::SendMessageTo(m_pAdvertView->GetTarget(), WM_GAME_ENTERED,
                                reinterpret_cast<krel::WParam>(url.get()), 0)) {
            url.release();
        }
    }
    if (m_wndDialogBar != nullptr) {
        krel::PostMessageTo(m_wndDialogBar->GetTarget(), WM_GAME_ENTERED, 0, 0);
    }
}

void CMainFrame::OnShowPlayerInfo(PLAYERINFO* record) {
    ShowPlayerInfo(record);
}

void CMainFrame::ShowPlayerInfo(PLAYERINFO* record) {
    if (record == nullptr) {
        return;
    }
    CGameApp* app = GetGameApp();
    if (record->bLookOn != 0 && app != nullptr) {
        const PLAYERINFO* watched = app->GetSeat(record->nChairNo);
        const char* name = watched != nullptr ? watched->szUserName : "";
        std::snprintf(record->szWatchText, sizeof record->szWatchText, "%.*s",
                      static_cast<int>(strnlen(name, sizeof watched->szUserName)), name);
    }
    if (m_pPlayerInfoDlg == nullptr && PlayerInfoMaker()) {
        m_pPlayerInfoDlg = PlayerInfoMaker()(this);
    }
    if (m_pPlayerInfoDlg == nullptr || m_pPlayerInfoDlg->Window() == nullptr) {
        return;
    }
    QWidget* dialog = m_pPlayerInfoDlg->Window();
    const QRect player = m_pPlayerView != nullptr ? QRect(m_pPlayerView->mapToGlobal(QPoint(0, 0)),
                                                          m_pPlayerView->size())
                                                  : QRect();
    const QRect table = m_pTableView != nullptr
                            ? QRect(m_pTableView->mapToGlobal(QPoint(0, 0)), m_pTableView->size())
                            : QRect();
    m_pPlayerInfoDlg->ShowPlayer(*record);
    dialog->update();
    dialog->show();
    // Placed once shown, when its frame's width is known (the size stays).
    dialog->move(PlayerInfoPosition(player, dialog->frameGeometry().width(), table));
}

krel::LResult CMainFrame::OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) {
    switch (msg) {
    case WM_COMMAND:
        switch (static_cast<int>(wParam & 0xFFFF)) {
        case kCommandRules:
            OnRules();
            return 0;
        case kCommandSettings:
            OnSettings();
            return 0;
        case kCommandNone:
            return 0;
        case kCommandExit:
            OnExit();
            return 0;
        default:
            break;
        }
        break;
    case WM_GAME_ENTERED:
        OnGameEntered();
        return 0;
    case WM_GAME_CLOSE:
        OnGameClose();
        return 0;
    case WM_SHOW_PLAYER_INFO:
        OnShowPlayerInfo(reinterpret_cast<PLAYERINFO*>(wParam));
        return 0;
    case WM_GAME_LEAVE:
        OnGameLeave();
        return 0;
    default:
        break;
    }
    return CGameFrameWnd::OnMessage(msg, wParam, lParam);
}
