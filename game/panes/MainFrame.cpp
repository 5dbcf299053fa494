/*
 * Builds the game's main window and routes messages between its panes, the connection and the
 * dialogs. OnCreate makes the top bar with the skin button, and OnCreateClient builds two nested
 * splitters: the table on the left and four stacked panes on the right. Pane pointers are stored
 * once that whole tree exists, so methods that can run earlier test them for null. OnMessage turns
 * window messages into calls for entering, leaving, settings and player details. Closing takes
 * several routes, and only the user's own close may ask first. Replaceable runners stand in for
 * the modal and details dialogs when set.
 */
#include "game/panes/MainFrame.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameSkin.h"
#include "framework/net/GameConnection.h"
#include "framework/ui/SkinButton.h"
#include "framework/ui/SkinLibrary.h"
#include "framework/ui/StyledSplitter.h"
#include "game/dialogs/ExitDlgs.h"
#include "game/dialogs/PlayerInfoDlg.h"
#include "game/dialogs/SetupDlg.h"
#include "game/panes/AdvertBetView.h"
#include "game/panes/OperateView.h"
#include "game/panes/SidePanes.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableView.h"
#include "platform/core/Profile.h"
#include "platform/qt/Screen.h"

#include <QGuiApplication>
#include <QPainter>

#include <QPointer>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char* const kTakeOverMessage =
    "生命不息，战斗不止，请继续游戏。\r\n(如果游戏中有玩家长时间不出牌，请您等待2分钟后再退出。)";
const char* const kDefaultWebRoot = "http://127.0.0.1/";

// Heights of the right column's first three rows. A normal screen uses 50 + 212 + 264 = 526, a
// small one 50 + 164 + 152 = 366. The fourth row has no constant because OnCreateClient sets no
// height for it.
constexpr int kOperateRow = 50;
constexpr int kAdvertRow = 212;
constexpr int kAdvertRowSmall = 164;
constexpr int kPlayerRow = 264;
constexpr int kPlayerRowSmall = 152;

// The function-local static is built on first use, so a setter may run before other globals are
// ready. This holds for the two functions after it and the web root as well. The values are shared
// by all frames, and an empty function selects the built-in dialog.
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

// Null both when there is no application and when the running one is of another type, so callers
// need a single test.
CCardGameApp* CardApp() {
    return dynamic_cast<CCardGameApp*>(GetGameApp());
}

CCardGameConnection* CardConnection() {
    CGameApp* app = GetGameApp();
    return app != nullptr ? dynamic_cast<CCardGameConnection*>(app->GetConnection()) : nullptr;
}

// The game's details dialog as the frame uses it.
class GamePlayerInfoDialog : public IPlayerInfoDialog {
public:
    // The owner becomes the dialog's parent, so Qt may destroy the dialog before this wrapper
    // goes. QPointer then turns null, which makes the delete in the destructor harmless and lets
    // Window() report that the dialog is gone.
    explicit GamePlayerInfoDialog(QWidget* owner) : m_dialog(new CPlayerInfoDlg(owner)) {}
    ~GamePlayerInfoDialog() override { delete m_dialog.data(); }
    QWidget* Window() override { return m_dialog; }
    void ShowPlayer(const PLAYERINFO& record) override {
        if (m_dialog != nullptr) {
            m_dialog->ShowPlayer(&record);
        }
    }

private:
    QPointer<CPlayerInfoDlg> m_dialog;
};

// The exit request dialog: the leave request goes to the server with the reason.
int RunExitRequest(QWidget* owner) {
    // The callback looks the connection up when the reason is submitted, not when the dialog
    // opens, so a connection lost meanwhile yields false instead of a stale pointer. The dialog's
    // own result is what OnClose compares with kForceQuit.
    CExitRequestDlg dialog(
        [](std::string_view reason) {
            CCardGameConnection* connection = CardConnection();
            return connection != nullptr && connection->GR_REQ_LEAVE(reason);
        },
        owner);
    GetSkinLibrary().SkinChildren(&dialog);
    return dialog.exec();
}

// The bar along the top edge: the skin's frame background.
class DialogBar : public CGameFormView {
public:
    using CGameFormView::CGameFormView;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        GetSkinLibrary().PaintFrameBackground(painter, rect());
    }
};

// Writes the settings back only on result 1; after any other result the caller's record is
// unchanged.
int RunSetup(GAMESETTINGS& settings, QWidget* owner) {
    CSetupDlg dialog(owner);
    dialog.SetSettings(settings);
    const int result = dialog.DoModal();
    if (result == 1) {
        settings = dialog.GetSettings();
    }
    return result;
}

} // namespace

CMainFrame::CMainFrame() : CCardGameFrameViews(this) {}

CMainFrame::~CMainFrame() = default;

// The table takes 13/18 of the screen width in integer division, plus the two corrections, which
// can add up. Width 1024 gives 13312 / 18 = 739, then 819 with the 80 added, or 839 if the screen
// also counts as small. Width 1280 on a normal screen gives 924.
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

// Puts the dialog left of the player pane with a gap, level with the table's top edge. Both
// rectangles must be in screen coordinates, as the dialog is a window of its own. With the pane at
// x 900 and a dialog 300 wide, x is 600 less the gap.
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

// The root set by SetWebRoot wins, then the profile entry, then the default. Setting an empty root
// therefore brings the profile lookup back. The setting is tested first so that it works without
// an application.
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
// Returns 1 if the sound player accepted the sound, and 0 if it did not or the table pane does not
// exist yet.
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

// The factory keeps a reference to the holder, so the holder must outlive any call of it. The
// holder owns the frame and is filled before Create runs; if Create fails the frame is destroyed
// and the application receives null.
void InstallMainFrameFactory(std::unique_ptr<CGameFrameWnd>& holder) {
    CCardGameApp::SetMainFrameFactory([&holder](CCardGameApp&) -> CMainWindowAccess* {
        holder = std::make_unique<CMainFrame>();
        if (!holder->Create()) {
            holder.reset();
        }
        return holder.get();
    });
}

// The table pane is built on the application's table state, so without a card game application
// there is none. The null return makes OnCreateClient fail.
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
CGamePlayerView* CMainFrame::CreatePlayerView(QWidget* parent) {
    return new CPlayerView(parent);
}
CGameChatView* CMainFrame::CreateChatView(QWidget* parent) {
    return new CChatView(parent);
}
CGameFormView* CMainFrame::CreateBlankChatView(QWidget* parent) {
    return new CChatView2(parent);
}

int CMainFrame::OnCreate() {
    if (CGameFrameWnd::OnCreate() == -1) {
        return -1;
    }
    // The bar along the top edge (template 141, id 141).
    m_wndDialogBar = new DialogBar(kDialogBarId, this);
    m_wndDialogBar->setObjectName(QString::number(kDialogBarId));
    m_wndDialogBar->setProperty("barStyle", static_cast<uint>(kDialogBarStyle));
    m_wndDialogBar->setFixedHeight(kSkinButtonSize + 4);
    // The skin menu opens below its button (what the skin library offers in a
    // skinned caption).
    m_pSkinButton = new CSkinButton(m_wndDialogBar);
    m_pSkinButton->setObjectName(QString::number(kSkinButtonId));
    m_pSkinButton->setFocusPolicy(Qt::NoFocus);
    m_pSkinButton->SetTooltipText("皮肤");
    // The menu handler gets the button's rectangle in the frame's coordinates, by pointer. The
    // rectangle is a local of this lambda, so a handler must not keep the pointer after the
    // message returns.
    QObject::connect(m_pSkinButton, &QPushButton::clicked, m_pSkinButton, [this] {
        const QRect rect(m_pSkinButton->mapTo(this, QPoint(0, 0)), m_pSkinButton->size());
        krel::SendMessageTo(GetWindowTarget(), WM_SKIN_MENU, reinterpret_cast<krel::WParam>(&rect),
                            0);
    });
    // The filter is installed before the bar enters the window's layout, so the resize that the
    // layout causes already reaches eventFilter and places the button.
    m_wndDialogBar->installEventFilter(this);
    setMenuWidget(m_wndDialogBar);
    ShowSkinIcon();
    return 0;
}

// Keeps the skin button at the bar's right end: 4 pixels from the edge and 2 from the top. As
// OnCreate makes the bar 4 pixels higher than the button, 2 remain below too. The event is still
// passed on, since the filter consumes nothing.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_wndDialogBar && event->type() == QEvent::Resize && m_pSkinButton != nullptr) {
        m_pSkinButton->setGeometry(m_wndDialogBar->width() - kSkinButtonSize - 4, 2,
                                   kSkinButtonSize, kSkinButtonSize);
    }
    return CGameFrameWnd::eventFilter(watched, event);
}

// Builds the whole pane tree in locals and returns false if a required pane cannot be made.
// Members are assigned only after that, so a failure leaves no pointer to a deleted pane behind.
bool CMainFrame::OnCreateClient() {
    CGameApp* app = GetGameApp();
    const bool small = app != nullptr && app->IsSmallScreen() != 0;
    const MAINFRAMELAYOUT layout = ComputeLayout(krel::GetScreenInfo().width, small);

    // The outer splitter: the table and the right column.
    auto* outer = new CStyledSplitterWnd(this);
    outer->setObjectName(QStringLiteral("AFX_IDW_PANE_FIRST"));
    outer->CreateStatic(1, 2);
    krel::CTableView* table = CreateTableView(outer);
    // Everything below is created with the outer splitter as its direct or indirect parent, so
    // deleting the splitter on a failure also removes the panes made so far.
    if (table == nullptr) {
        delete outer;
        return false;
    }
    // The inner splitter of four rows in the outer one's second column.
    auto* inner = new CStyledSplitterWnd(outer);
    inner->CreateStatic(4, 1);
    COperateView* operate = CreateOperateView(inner);
    // Once a creation returns null the following ones are skipped and the null is carried along,
    // so the test of player covers the operate, advert and player panes together.
    CAdvertBetView* advert = operate != nullptr ? CreateAdvertView(inner) : nullptr;
    CGamePlayerView* player = advert != nullptr ? CreatePlayerView(inner) : nullptr;
    if (player == nullptr) {
        delete outer;
        return false;
    }
    // The chat pane is the one that may be absent. A blank pane then fills the fourth row,
    // m_pChatView stays null and m_pChatPlace holds the blank pane, so chat calls are dropped
    // while the layout stays complete.
    CGameChatView* chat = CreateChatView(inner);
    CGameFormView* chatPlace = chat;
    if (chat == nullptr) {
        chatPlace = CreateBlankChatView(inner);
        if (chatPlace == nullptr) {
            delete outer;
            return false;
        }
    }
    outer->SetPane(0, 0, table);
    outer->SetPane(0, 1, inner);
    outer->SetColumnInfo(0, layout.nTableWidth, 0);
    const std::array<QWidget*, 4> rows = {operate, advert, player, chatPlace};
    for (int row = 0; row < 4; ++row) {
        inner->SetPane(row, 0, rows[static_cast<std::size_t>(row)]);
        // The layout holds three heights, so the index must stop at 2; the fourth row is left to
        // the splitter.
        if (row < 3) {
            inner->SetRowInfo(row, layout.nRowHeights[static_cast<std::size_t>(row)], 0);
        }
    }
    setCentralWidget(outer);

    m_wndSplitter = outer;
    m_wndSplitter2 = inner;
    m_pTableView = table;
    m_pOperateView = operate;
    m_pAdvertView = advert;
    m_pPlayerView = player;
    m_pChatView = chat;
    m_pChatPlace = chatPlace;
    // Initial updates wait until all panes are placed and stored, so a pane may reach its
    // neighbours through the frame. The casts give the list one element type.
    for (CGameFormView* pane :
         {static_cast<CGameFormView*>(table), static_cast<CGameFormView*>(operate),
          static_cast<CGameFormView*>(advert), static_cast<CGameFormView*>(player), chatPlace}) {
        pane->OnInitialUpdate();
    }
    OnSkinChanged();
    return true;
}

// Applies the current skin to the splitters, the table, the operate pane and the skin button. It
// runs at the end of OnCreateClient and can run again later; each part is tested, so it also works
// while parts of the window do not exist.
void CMainFrame::OnSkinChanged() {
    CSkinLibrary& library = GetSkinLibrary();
    // Bar pictures of both splitters, drawn in bar style 2.
    const QImage vertical = library.GetBitmapRes("SplitterVerBK");
    const QImage horizontal = library.GetBitmapRes("SplitterHorBK");
    for (CStyledSplitterWnd* splitter : {m_wndSplitter, m_wndSplitter2}) {
        if (splitter != nullptr) {
            splitter->SetBarBitmaps(vertical, horizontal);
            splitter->SetBarStyle(CStyledSplitterWnd::kStyleBitmap);
        }
    }
    if (m_pTableView != nullptr) {
        m_pTableView->LoadSkinResources();
    }
    if (m_pOperateView != nullptr) {
        m_pOperateView->LoadSkin();
    }
    if (m_pSkinButton != nullptr) {
        CGameSkin* skin = GetSkin();
        const QIcon icon = skin != nullptr ? skin->LoadSkinIcon(skin->GetPath().c_str()) : QIcon();
        m_pSkinButton->SetIconHandles(icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage(),
                                      QImage());
    }
    // Every pane paints again in the skin now loaded.
    update();
    // findChildren searches all levels, so widgets inside the panes are repainted too, not just
    // the frame's direct children.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->update();
    }
}

// OnCreate calls this to give the button its picture before any pane exists. A missing skin or
// icon results in an empty image.
void CMainFrame::ShowSkinIcon() {
    if (m_pSkinButton == nullptr) {
        return;
    }
    CGameSkin* skin = GetSkin();
    const QIcon icon = skin != nullptr ? skin->LoadSkinIcon(skin->GetPath().c_str()) : QIcon();
    m_pSkinButton->SetIconHandles(icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage(),
                                  QImage());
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

// Closes at once if there is no application, if the user is only looking on, or if the table state
// is idle and the table pane reports the game finished. Both idle conditions are needed: an idle
// state with an unfinished game still leads to the exit request.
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
    const int answer = ExitRequestRunner() ? ExitRequestRunner()(this) : RunExitRequest(this);
    // Any answer but kForceQuit keeps the window open, even if the dialog has sent a leave
    // request. The frame can still be ended later by WM_GAME_CLOSE or WM_GAME_LEAVE.
    if (answer == kForceQuit) {
        CGameFrameWnd::OnClose();
    }
}

// Calls the base class directly, which bypasses the exit request of this class's OnClose.
void CMainFrame::OnGameClose() {
    CGameFrameWnd::OnClose();
}

// Leaves the table without asking. Both requests go out before the communication thread is
// stopped, and the window is destroyed last. Without an application, destroying the window is all
// there is to do.
void CMainFrame::OnGameLeave() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        DestroyWindow();
        return;
    }
    CGameConnection* connection = app->GetConnection();
    if (connection != nullptr) {
        // Someone looking on skips the query about the running game but still sends LeaveTable.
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

// Sends WM_CLOSE to the frame itself instead of destroying it, so the menu command takes the same
// path as a close message. OnMessage has no case for it and hands it to the base class.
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
    // No separator is added between the parts, so the web root must end in a slash.
    const std::string address = GetWebRoot() + "rules/" + kShortName + ".html";
    app->OpenUrl(address.c_str(), false);
    app->EndWaitCursor();
}

void CMainFrame::OnSettings() {
    CCardGameApp* app = CardApp();
    if (app == nullptr) {
        return;
    }
    // The dialog edits a copy, so cancelling leaves the live settings untouched. Only result 1
    // stores the copy and repaints the table, and a replaced runner must follow the same
    // convention.
    GAMESETTINGS copy = app->Settings();
    const int result = SetupRunner() ? SetupRunner()(copy, this) : RunSetup(copy, this);
    if (result == 1) {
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
        // A nonzero result means the pane has taken the string over, so it is released here. With
        // a zero result the unique_ptr keeps it and frees it at the end of the block, so it is
        // neither leaked nor freed twice.
        if (krel::SendMessageTo(m_pAdvertView->GetTarget(), WM_GAME_ENTERED,
                                reinterpret_cast<krel::WParam>(url.get()), 0)) {
            url.release();
        }
    }
    if (m_wndDialogBar != nullptr) {
        // Posted rather than sent, so the bar handles it from the message loop, after the panes
        // have finished with theirs.
        krel::PostMessageTo(m_wndDialogBar->GetTarget(), WM_GAME_ENTERED, 0, 0);
    }
}

void CMainFrame::OnShowPlayerInfo(PLAYERINFO* record) {
    ShowPlayerInfo(record);
}

// Fills the details dialog from the record and shows it beside the player pane. For someone
// looking on, the caller's record is changed as well: its watch text receives the name of the
// player in the same chair.
void CMainFrame::ShowPlayerInfo(PLAYERINFO* record) {
    if (record == nullptr) {
        return;
    }
    CGameApp* app = GetGameApp();
    if (record->bLookOn != 0 && app != nullptr) {
        const PLAYERINFO* watched = app->GetSeat(record->nChairNo);
        const char* name = watched != nullptr ? watched->szUserName : "";
        // The precision bounds the read to the size of the name field, so a name that fills it
        // without a terminating zero is not overrun; "Anna" gives a precision of 4. With an empty
        // seat the text becomes empty. sizeof does not evaluate its operand, so a null watched is
        // no problem there.
        std::snprintf(record->szWatchText, sizeof record->szWatchText, "%.*s",
                      static_cast<int>(strnlen(name, sizeof watched->szUserName)), name);
    }
    // The dialog is created on first use and then kept, so later calls only change its contents
    // and position.
    if (m_pPlayerInfoDlg == nullptr) {
        if (PlayerInfoMaker()) {
            m_pPlayerInfoDlg = PlayerInfoMaker()(this);
        } else {
            m_pPlayerInfoDlg = std::make_unique<GamePlayerInfoDialog>(this);
        }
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
    // The record goes in before show, so the dialog never appears with the previous player's data.
    m_pPlayerInfoDlg->ShowPlayer(*record);
    dialog->update();
    dialog->show();
    // Placed once shown, when its frame's width is known (the size stays).
    dialog->move(PlayerInfoPosition(player, dialog->frameGeometry().width(), table));
}

// ---- the side panes' part of the game's views ----

bool CMainFrame::HasChatView() {
    // The cast gives null for a null pointer as well as for a chat pane of another class, so this
    // is true only if the pane can take the calls below.
    return dynamic_cast<CChatView*>(m_pChatView) != nullptr;
}

void CMainFrame::ShowRoundHeader(int round, int baseScore) {
    if (auto* chat = dynamic_cast<CChatView*>(m_pChatView)) {
        chat->ShowRoundHeader(round, baseScore);
    }
}

void CMainFrame::ShowLookOnPermission(const void* body, int length) {
    if (auto* chat = dynamic_cast<CChatView*>(m_pChatView)) {
        chat->ShowLookOnPermission(body, length);
    }
}

void CMainFrame::ShowLookCardRequest(int userId) {
    // The request is dropped silently if the player pane is missing or is not a CGamePlayerPane.
    if (auto* players = dynamic_cast<CGamePlayerPane*>(m_pPlayerView)) {
        players->ShowLookCardRequest(userId);
    }
}

krel::LResult CMainFrame::OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) {
    switch (msg) {
    case WM_COMMAND:
        // The command number is the low 16 bits of wParam; the upper bits are ignored, so
        // 0x00010003 counts as command 3. kCommandNone is swallowed here, while an unknown command
        // goes on to the base class.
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
        // wParam carries the record's address, so the sender must keep the record alive and
        // writable until the call returns. A null address is ignored by ShowPlayerInfo.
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
