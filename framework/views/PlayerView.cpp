/*
 * Shows players and lookers-on as list rows, each tagged with its user id, and turns clicks on
 * them into chat input, hall requests and the user menu. OnGameEntered sets the room's columns and
 * fills the rows from the application's records; later removals and updates find a row by its id.
 * Values are written by column title, so the code does not depend on column order. Opening a menu
 * stores the user id in m_nMenuUserID, from which OnCommand finds the row again once the menu has
 * closed.
 */
#include "framework/views/PlayerView.h"

#include "base/Saturating.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/app/HallLink.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/net/FrameworkRequests.h"
#include "framework/net/GameConnection.h"
#include "framework/views/ChatView.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Fonts.h"

#include "framework/ui/IconMenu.h"
#include "framework/ui/ReportList.h"
#include "framework/ui/SlidePopup.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPixmap>

#include <algorithm>
#include <cstring>

namespace {

// Copies the bytes because a field in a message body need not be aligned for an int. There is no
// bounds check here: callers test the body length first.
std::int32_t ReadInt(const void* body, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(body) + at, sizeof value);
    return value;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Record texts are GBK in fixed-size fields, while the list and the menus take UTF-8.
std::string Field(const char* field, std::size_t size) {
    return krel::GbkFieldToUtf8(field, size);
}

// Menu 130: one popup with the user's entries and the game's see-cards entry.
void RegisterUserMenu() {
    // The static local makes the registration run once, on the first menu built. The see-cards
    // entry starts greyed and BuildUserMenu leaves it so; an OnBuildUserMenu override can change
    // it.
    static const bool registered = [] {
        const unsigned grey = CIconMenu::MF_GRAYED;
        RegisterMenuResource(
            kUserMenuId,
            MakeMenuTemplate({MenuTemplateEntry{"用户",
                                                0,
                                                0,
                                                {
                                                    {"用户名", IDM_USER_NAME, 0, {}},
                                                    {"", 0, 0, {}},
                                                    {"详细信息", IDM_USER_INFO, 0, {}},
                                                    {"", 0, 0, {}},
                                                    {"级别", IDM_USER_LEVEL, 0, {}},
                                                    {"积分", IDM_USER_SCORE, 0, {}},
                                                    {"银子", IDM_USER_SILVER, 0, {}},
                                                    {"", 0, 0, {}},
                                                    {"呼叫玩家", IDM_USER_CALL, 0, {}},
                                                    {"", 0, 0, {}},
                                                    {"允许看牌", IDM_ALLOW_WATCH, grey, {}},
                                                }}}));
        return true;
    }();
    (void)registered;
}

} // namespace

CGamePlayerPane::CGamePlayerPane(int templateId, QWidget* parent)
    : CGamePlayerView(templateId, parent) {
    CreateList();
    CreateFonts();
}

CGamePlayerPane::~CGamePlayerPane() = default;

// ---- set-up ----

bool CGamePlayerPane::CreateList() {
    if (m_ctlList != nullptr) {
        return true;
    }
    m_ctlList = new CReportListCtrl(this);
    m_ctlList->setObjectName(QString::number(kListId));
    m_ctlList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ctlList->AddExtendedStyle(CReportListCtrl::LVS_EX_FULLROWSELECT);
    m_ctlList->setContextMenuPolicy(Qt::DefaultContextMenu);
    CGameApp* app = GetApp();
    // AddPlayer picks small or large portraits by the same IsSmallScreen test, so the icon size
    // and the picture set have to change together.
    const int side = app != nullptr && app->IsSmallScreen() != 0 ? 16 : 32;
    m_ctlList->setIconSize(QSize(side, side));
    // Context menu events arrive at the viewport and the header, not at the pane, so both are
    // watched through eventFilter.
    m_ctlList->viewport()->installEventFilter(this);
    m_ctlList->header()->installEventFilter(this);
    QObject::connect(
        m_ctlList, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem* item, int) { OnUserClick(m_ctlList->indexOfTopLevelItem(item)); });
    QObject::connect(m_ctlList, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item, int) {
                         OnUserDblClick(m_ctlList->indexOfTopLevelItem(item));
                     });
    m_ctlList->show();
    return true;
}

void CGamePlayerPane::CreateFonts() {
    m_fontNormal = krel::MakeLogicalFont("宋体", 12);
    m_fontBold = krel::MakeLogicalFont("宋体", 12, 700);
}

void CGamePlayerPane::SetColumns() {
    CGameApp* app = GetApp();
    // The rows are lost here, so a caller has to fill the list again afterwards, as OnGameEntered
    // does.
    m_ctlList->DeleteAllItems();
    m_ctlList->SetColumnSpec(app != nullptr && app->IsSilverRoom() ? kSilverColumns
                                                                   : kOrdinaryColumns);
    m_ctlList->ApplyColumnSpec();
}

bool CGamePlayerPane::OnSize(int cx, int cy) {
    const bool changed = CGamePlayerView::OnSize(cx, cy);
    // The list is fitted to every non-empty size, even one the base reports as unchanged.
    if (m_ctlList != nullptr && cx > 0 && cy > 0) {
        m_ctlList->setGeometry(0, 0, cx, cy);
    }
    return changed;
}

// ---- rows ----

QTreeWidgetItem* CGamePlayerPane::Row(int row) const {
    // Qt returns null for an index outside the list, -1 included, so callers test the item instead
    // of checking the range.
    return m_ctlList != nullptr ? m_ctlList->topLevelItem(row) : nullptr;
}

int CGamePlayerPane::GetRowCount() const {
    return m_ctlList != nullptr ? m_ctlList->topLevelItemCount() : 0;
}

// A linear search by user id. Row numbers shift when a row is deleted, so the id is the lasting
// key and a row number is good only for immediate use.
int CGamePlayerPane::FindRow(int userId) const {
    for (int row = 0; row < GetRowCount(); ++row) {
        if (GetRowUserId(row) == userId) {
            return row;
        }
    }
    return -1;
}

int CGamePlayerPane::FindColumn(const char* title) const {
    return m_ctlList != nullptr ? m_ctlList->FindColumn(title) : -1;
}

std::string CGamePlayerPane::GetCellText(int row, int column) const {
    QTreeWidgetItem* item = Row(row);
    // A column of -1 gives an empty text, which lets callers pass the result of FindColumn
    // straight in.
    return item != nullptr && column >= 0 ? item->text(column).toStdString() : std::string();
}

int CGamePlayerPane::GetRowUserId(int row) const {
    return Row(row) != nullptr ? static_cast<int>(m_ctlList->GetItemData(row)) : 0;
}

void CGamePlayerPane::ShowRowValues(int row, const PLAYERINFO& player) {
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr) {
        return;
    }
    // A title missing from the current column set gives -1 and is skipped, so one routine serves
    // both the silver and the ordinary columns.
    const auto set = [item, this](const char* title, const std::string& text) {
        const int column = FindColumn(title);
        if (column >= 0) {
            item->setText(column, Q(text));
        }
    };
    set("级别", Field(player.szLevelName, sizeof player.szLevelName));
    set("积分", std::to_string(player.nScore));
    set("银子", std::to_string(player.nSilver));
}

void CGamePlayerPane::AddPlayer(const PLAYERINFO* player) {
    // A blank record has a zero id or an empty name and is refused here, so the callers that walk
    // the seat and looker-on arrays can pass every slot.
    if (player == nullptr || player->nUserID == 0 || player->szUserName[0] == '\0' ||
        m_ctlList == nullptr) {
        return;
    }
    CGameApp* app = GetApp();
    // Dropping an existing row with the same id keeps one row per user. A player added again, for
    // example after changing from looker-on to seated, moves to the end of the list.
    RemovePlayer(player);
    const int row = m_ctlList->InsertItem(
        GetRowCount(), Field(player->szUserName, sizeof player->szUserName).c_str());
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr) {
        return;
    }
    // FindRow depends on this id; without it the row could not be updated or removed later.
    m_ctlList->SetItemData(row, static_cast<std::uint32_t>(player->nUserID));
    // Seated players get a portrait. Lookers-on get none, and show the name of the user at their
    // chair in the watched-player column instead.
    if (player->bLookOn == 0 && app != nullptr) {
        const int index = app->GetPortraitIndex(player->nPortrait);
        const auto& portraits =
            app->IsSmallScreen() != 0 ? app->GetSmallPortraits() : app->GetLargePortraits();
        // A portrait index outside the loaded pictures leaves the row without an icon.
        if (index >= 0 && index < static_cast<int>(portraits.size())) {
            item->setIcon(0, QIcon(QPixmap::fromImage(portraits[static_cast<std::size_t>(index)])));
        }
    }
    if (player->bLookOn != 0 && app != nullptr) {
        const int column = FindColumn("旁观对象");
        if (column >= 0) {
            item->setText(column, Q(app->GetSeatUserName(player->nChairNo)));
        }
    }
    // The own user's row is drawn in bold.
    const bool own = app != nullptr && player->nUserID == app->GetUserID();
    ShowRowValues(row, *player);
    for (int column = 0; column < m_ctlList->columnCount(); ++column) {
        item->setFont(column, own ? m_fontBold : m_fontNormal);
    }
}

void CGamePlayerPane::RemovePlayer(const PLAYERINFO* player) {
    if (player == nullptr) {
        return;
    }
    const int row = FindRow(player->nUserID);
    if (row >= 0) {
        m_ctlList->DeleteItem(row);
    }
}

void CGamePlayerPane::RemoveLooker(PLAYERINFO* player) {
    if (player != nullptr) {
        // The permission has to go before the base call, which clears the whole record and with it
        // the user id used as the key here.
        m_setWatchAllowed.erase(player->nUserID);
    }
    CGamePlayerView::RemoveLooker(player);
}

void CGamePlayerPane::ReloadSeatedPlayers() {
    CGameApp* app = GetApp();
    if (m_ctlList == nullptr || app == nullptr) {
        return;
    }
    // This clears the rows of lookers-on too, and only the seats are added back. OnGameEntered is
    // the method that lists both groups.
    m_ctlList->DeleteAllItems();
    for (const PLAYERINFO& seat : app->m_Seats) {
        AddPlayer(&seat);
    }
}

void CGamePlayerPane::OnGameEntered() {
    CGameApp* app = GetApp();
    if (m_ctlList == nullptr || app == nullptr) {
        return;
    }
    // The columns come first because setting them deletes all rows, and because AddPlayer looks
    // its columns up by title.
    SetColumns();
    for (const PLAYERINFO& seat : app->m_Seats) {
        AddPlayer(&seat);
    }
    for (const PLAYERINFO& looker : app->m_LookOns) {
        AddPlayer(&looker);
    }
}

void CGamePlayerPane::UpdatePlayers(const void* body, int length) {
    CGameApp* app = GetApp();
    if (body == nullptr || app == nullptr || length < 4) {
        return;
    }
    const int n = ReadInt(body, 0);
    // Dividing the space after the count avoids an overflow that multiplying a huge count could
    // cause. With 52-byte records, a body of 108 bytes has room for (108 - 4) / 52 = 2, so a count
    // of 3 is refused. The earlier test for 4 bytes keeps the subtraction from wrapping.
    if (n <= 0 ||
        static_cast<std::size_t>(n) > (static_cast<std::size_t>(length) - 4) / kUpdateRecordSize) {
        return; // the body does not hold its records
    }
    for (int i = 0; i < n; ++i) {
        const int userId =
            ReadInt(body, 4 + kUpdateRecordSize * static_cast<std::size_t>(i) + kUpdateUserAt);
        // Only the user id is taken from the body. The values shown come from the application's
        // record, which must therefore be updated before this call. Users without a record or a
        // row are passed over.
        const PLAYERINFO* player = app->FindUser(userId);
        const int row = FindRow(userId);
        if (player != nullptr && row >= 0) {
            ShowRowValues(row, *player);
        }
    }
}

void CGamePlayerPane::UpdateScores(const void* gameEnd, int length) {
    CGameApp* app = GetApp();
    if (gameEnd == nullptr || app == nullptr ||
        length < static_cast<int>(kEndCountAt + sizeof(std::int32_t))) {
        return;
    }
    // Cutting the count to kEndChairsMax limits the index into m_Seats, whatever number the body
    // carries.
    const int n = std::min(ReadInt(gameEnd, kEndCountAt), kEndChairsMax);
    if (n <= 0 || static_cast<std::size_t>(length) <
                      kEndLevelNameAt + kEndLevelNameSize * static_cast<std::size_t>(n)) {
        return; // the body does not hold its chairs
    }
    const auto* bytes = static_cast<const char*>(gameEnd);
    for (int i = 0; i < n; ++i) {
        // The body holds one array per value, not one record per chair, so chair 3 has its ints 12
        // bytes into each array. Level names step by kEndLevelNameSize instead.
        const std::size_t at = 4 * static_cast<std::size_t>(i);
        PLAYERINFO& seat = app->m_Seats[i];
        seat.nLevelID = ReadInt(gameEnd, kEndLevelAt + at);
        // The name ends within its field, and is cut on a character boundary.
        krel::Utf8ToGbkField(krel::GbkFieldToUtf8(bytes + kEndLevelNameAt + kEndLevelNameSize * i,
                                                  kEndLevelNameSize),
                             seat.szLevelName, sizeof seat.szLevelName);
        // The body carries the old score and the change separately: 1000 and -50 give 950. SatAdd
        // stops at the limits of the int where a plain sum would overflow.
        seat.nScore =
            krel::SatAdd(ReadInt(gameEnd, kEndScoreAt + at), ReadInt(gameEnd, kEndScoreAddAt + at));
        seat.nSilver = krel::SatAdd(ReadInt(gameEnd, kEndSilverAt + at),
                                    ReadInt(gameEnd, kEndSilverAddAt + at));
        // The seat record is updated even when its user id is 0; only the row refresh is skipped
        // then.
        const int row = seat.nUserID != 0 ? FindRow(seat.nUserID) : -1;
        if (row >= 0) {
            ShowRowValues(row, seat);
        }
    }
}

// ---- clicks and the menu ----

void CGamePlayerPane::SetNameToChat(const std::string& name) {
    CGameApp* app = GetApp();
    if (app == nullptr || app->GetMainWnd() == nullptr) {
        return;
    }
    // The message carries a pointer to this local string, which is gone once the method returns.
    // It therefore has to be sent and handled at once, not posted.
    std::string text = name + ",";
    krel::SendMessageTo(app->GetMainWnd()->GetChatViewTarget(), WM_CHAT_SETINPUT,
                        reinterpret_cast<krel::WParam>(&text), 0);
}

void CGamePlayerPane::OnUserClick(int row) {
    // A click whose item is no longer in the list arrives as row -1 and is dropped here.
    if (Row(row) != nullptr) {
        SetNameToChat(GetCellText(row, FindColumn("用户名")));
    }
}

void CGamePlayerPane::OnUserDblClick(int row) {
    CGameApp* app = GetApp();
    if (Row(row) == nullptr || app == nullptr) {
        return;
    }
    // The row and user are remembered as for the context menu, so a later OnCommand acts on this
    // user. Qt has already reported the first press and release as a click, so the name has gone
    // to the chat input too.
    m_nMenuRow = row;
    m_nMenuUserID = GetRowUserId(row);
    PostHallUserInfo(static_cast<krel::HallHandle>(app->GetHallWnd()),
                     app->GetMainWindowHallHandle(), m_nMenuUserID);
}

void CGamePlayerPane::OnBuildUserMenu(int, CIconMenu*) {}

// Returns the whole menu, which the caller must keep alive while it uses the popup inside, or null
// when the menu resource cannot be loaded. The steps run from the template's plain entries to this
// user's texts, picture and greying.
std::unique_ptr<CIconMenu> CGamePlayerPane::BuildUserMenu(int row) {
    RegisterUserMenu();
    CGameApp* app = GetApp();
    auto menu = std::make_unique<CIconMenu>();
    if (!menu->LoadMenu(kUserMenuId) || menu->GetSubMenu(0) == nullptr) {
        return nullptr;
    }
    CIconMenu* popup = menu->GetSubMenu(0);
    const int userId = GetRowUserId(row);
    const unsigned byCommand = CIconMenu::MF_BYCOMMAND;
    popup->SetMenuText(IDM_USER_NAME, app != nullptr ? app->GetUserDisplayName(userId).c_str() : "",
                       byCommand);
    if (app != nullptr) {
        const PLAYERINFO* player = app->FindUser(userId);
        const int index = player != nullptr ? app->GetPortraitIndex(player->nPortrait) : -1;
        // The menu uses the small portraits on every screen size, unlike the list.
        const auto& small = app->GetSmallPortraits();
        if (index >= 0 && index < static_cast<int>(small.size())) {
            popup->ModifyItem(nullptr, IDM_USER_NAME, &small, index);
        }
    }
    if (app != nullptr && app->IsSilverRoom()) {
        // The silver entry stands before the level.
        std::string text;
        popup->GetMenuText(IDM_USER_SILVER, text, byCommand);
        // The entry is removed before the search because removal can shift positions. In the
        // template, level, score and silver stand at 4, 5 and 6; with silver taken out and
        // inserted at 4, the order becomes silver, level, score.
        popup->RemoveMenu(IDM_USER_SILVER, byCommand);
        for (int pos = 0; pos < popup->GetMenuItemCount(); ++pos) {
            if (popup->GetMenuItemID(pos) == IDM_USER_LEVEL) {
                popup->InsertItem(static_cast<unsigned>(pos), CIconMenu::MF_BYPOSITION,
                                  IDM_USER_SILVER, text.c_str());
                break;
            }
        }
    }
    // These texts are read from the row's cells, so the menu shows what the list shows. Addressing
    // by command id works whether or not the silver entry was moved.
    popup->SetMenuText(
        IDM_USER_LEVEL,
        krel::StringFormat("级别：%s", GetCellText(row, FindColumn("级别")).c_str()).c_str(),
        byCommand);
    popup->SetMenuText(
        IDM_USER_SCORE,
        krel::StringFormat("积分：%s分", GetCellText(row, FindColumn("积分")).c_str()).c_str(),
        byCommand);
    popup->SetMenuText(
        IDM_USER_SILVER,
        krel::StringFormat("银子：%s两", GetCellText(row, FindColumn("银子")).c_str()).c_str(),
        byCommand);
    // Calling is greyed for the own user, for a called user who is looking on, and throughout
    // while the own user is looking on.
    const bool greyed = app == nullptr || userId == app->GetUserID() || app->IsLookOn() != 0 ||
                        app->IsLookOnUser(userId);
    popup->EnableMenuItem(IDM_USER_CALL, byCommand | (greyed ? CIconMenu::MF_GRAYED : 0u));
    popup->SetDefaultItem(IDM_USER_INFO);
    // Called last, so an override sees the finished popup and its changes are not overwritten.
    OnBuildUserMenu(row, popup);
    return menu;
}

int CGamePlayerPane::TrackMenu(CIconMenu* menu, const QPoint& screenPoint) {
    // TPM_RETURNCMD makes the chosen command the return value, with 0 when the menu is dismissed,
    // so ShowUserMenu can run it after the menu has closed.
    return menu->TrackPopupMenu(CIconMenu::TPM_LEFTALIGN | CIconMenu::TPM_RIGHTBUTTON |
                                    CIconMenu::TPM_RETURNCMD,
                                screenPoint.x(), screenPoint.y(), this);
}

void CGamePlayerPane::ShowUserMenu(int row, const QPoint& screenPoint) {
    std::unique_ptr<CIconMenu> menu = BuildUserMenu(row);
    if (menu == nullptr) {
        return;
    }
    const int command = TrackMenu(menu->GetSubMenu(0), screenPoint);
    // The menu is freed before the command runs, so command handlers must not refer to it.
    menu.reset();
    if (command != 0) {
        OnCommand(command);
    }
}

void CGamePlayerPane::ShowLookCardRequest(int userId) {
    PlaySoundRes(kLookCardSound);
    // The popup is deleted below only when ShowPopup fails; after a success this method keeps no
    // pointer to it.
    auto* popup = new CLookCardDlg(GetTarget());
    popup->m_nUserId = userId;
    popup->SetMainColor(kLookCardColour);
    popup->SetBottomColor(kLookCardColour);
    popup->SetSize(ScaleX(kLookCardWidth), ScaleY(kLookCardHeight));
    CGameApp* app = GetApp();
    QWidget* main = app != nullptr && app->GetMainWnd() != nullptr
                        ? app->GetMainWnd()->GetWindowWidget()
                        : nullptr;
    const QRect frame = main != nullptr ? main->frameGeometry() : window()->frameGeometry();
    // Position plus width gives the edge just past the frame, while QRect::right() would be one
    // pixel less. A frame at x 100 and 800 wide ends at 900.
    const int right = frame.x() + frame.width();
    const int bottom = frame.y() + frame.height();
    popup->SetLeft(right - ScaleX(kLookCardWidth) - ScaleX(kLookCardMargin));
    // The popup is raised by the margin plus the gap between the frame and the bottom of the work
    // area. With the work area ending at 1040 and the frame at 900, that is 140 plus the margin; a
    // frame reaching below the work area adds 0, not a negative amount.
    popup->RaiseBottom(ScaleY(kLookCardMargin) + std::max(0, popup->GetWorkArea().bottom - bottom));
    popup->SetShowTime(kLookCardSeconds);
    if (!popup->ShowPopup(kLookCardTemplate, QApplication::activeWindow())) {
        delete popup;
    }
}

void CGamePlayerPane::OnContextMenu(const QPoint& screenPoint, bool fromKeyboard) {
    if (m_ctlList == nullptr) {
        return;
    }
    int row = -1;
    QPoint at = screenPoint;
    // A keyboard request concerns the selected row, wherever the mouse is, so the given point is
    // replaced by the centre of that row's icon area. For a row at left 0, top 40, height 32 with
    // 32-pixel icons, this is (16, 56) in the viewport.
    if (fromKeyboard) {
        QTreeWidgetItem* selected = m_ctlList->currentItem();
        if (selected == nullptr || !selected->isSelected()) {
            return;
        }
        row = m_ctlList->indexOfTopLevelItem(selected);
        const QRect r = m_ctlList->visualItemRect(selected);
        const int icon = m_ctlList->iconSize().width();
        at = m_ctlList->viewport()->mapToGlobal(
            QPoint(r.left() + icon / 2, r.top() + r.height() / 2));
    } else {
        const QPoint local = m_ctlList->mapFromGlobal(screenPoint);
        // A press outside the list drops the selection and opens no menu.
        if (!m_ctlList->rect().contains(local)) {
            m_ctlList->clearSelection();
            return;
        }
        const QPoint header = m_ctlList->header()->mapFromGlobal(screenPoint);
        if (m_ctlList->header()->isVisible() && m_ctlList->header()->rect().contains(header)) {
            return;
        }
        QTreeWidgetItem* item =
            m_ctlList->itemAt(m_ctlList->viewport()->mapFromGlobal(screenPoint));
        if (item == nullptr) {
            return;
        }
        row = m_ctlList->indexOfTopLevelItem(item);
    }
    // Both are stored before the menu opens, because OnCommand takes no user and works from
    // m_nMenuUserID.
    m_nMenuRow = row;
    m_nMenuUserID = GetRowUserId(row);
    ShowUserMenu(row, at);
}

void CGamePlayerPane::OnCommand(int id) {
    CGameApp* app = GetApp();
    if (app == nullptr) {
        return;
    }
    // The row is searched again by user id, since rows may have moved or gone since the menu was
    // opened. A result of -1 makes the name and information commands do nothing.
    const int row = FindRow(m_nMenuUserID);
    switch (id) {
    case IDM_USER_NAME:
        if (m_nMenuUserID != 0 && row >= 0) {
            SetNameToChat(GetCellText(row, FindColumn("用户名")));
        }
        break;
    case IDM_USER_INFO:
        if (m_nMenuUserID != 0 && row >= 0) {
            PostHallUserInfo(static_cast<krel::HallHandle>(app->GetHallWnd()),
                             app->GetMainWindowHallHandle(), GetRowUserId(row));
        }
        break;
    case IDM_USER_CALL: {
        // A user who no longer has a record is not called: nothing is sent, played or written to
        // the chat.
        const PLAYERINFO* called = app->FindUser(m_nMenuUserID);
        if (m_nMenuUserID == 0 || called == nullptr) {
            break;
        }
        if (app->GetConnection() != nullptr) {
            app->GetConnection()->CallPlayer(m_nMenuUserID);
        }
        PlaySoundRes(kCallSound);
        // This record is for the local chat pane, so that the caller sees the call as well; the
        // connection needs only the user id. The sound and this announcement happen even without a
        // connection.
        CALLPLAYERREQ call{};
        call.head.nUserID = app->GetUserID();
        call.head.nRoomID = app->GetRoomID();
        call.head.nTableNo = app->GetTableNo();
        call.head.nChairNo = app->GetChairNo();
        call.nCalledUserID = m_nMenuUserID;
        call.nCalledChairNo = called->nChairNo;
        // The cast gives null when the main window is of another kind, and the announcement is
        // then skipped.
        auto* frame = dynamic_cast<CGameFrameWnd*>(app->GetMainWnd());
        if (frame != nullptr && frame->GetChatView() != nullptr) {
            frame->GetChatView()->OnCallPlayer(&call);
        }
        break;
    }
    default:
        break;
    }
}

// ---- events ----

bool CGamePlayerPane::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the event. Otherwise it could travel on to the pane's
    // contextMenuEvent, and one press would be handled twice.
    if (event->type() == QEvent::ContextMenu && m_ctlList != nullptr) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (watched == m_ctlList->header()) {
            return true; // a press on the header opens nothing
        }
        if (watched == m_ctlList->viewport()) {
            OnContextMenu(menuEvent->globalPos(),
                          menuEvent->reason() == QContextMenuEvent::Keyboard);
            return true;
        }
    }
    return CGamePlayerView::eventFilter(watched, event);
}

void CGamePlayerPane::contextMenuEvent(QContextMenuEvent* event) {
    // Handles requests that reach the pane without being taken by the event filter, under the same
    // rules.
    OnContextMenu(event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
}

krel::LResult CGamePlayerPane::OnMessage(std::uint32_t msg, krel::WParam wParam,
                                         krel::LParam lParam) {
    // The list is filled on this message, not in the constructor, since the columns depend on the
    // room and the rows on the records of the entered table.
    if (msg == WM_GAME_ENTERED) {
        OnGameEntered();
        return 0;
    }
    return CGamePlayerView::OnMessage(msg, wParam, lParam);
}
