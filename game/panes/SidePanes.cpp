/*
 * Fills the chat with game lines, paints the blank substitute pane and lets the player grant or
 * withdraw a looker-on's view of the cards. A choice in the player list's menu becomes a
 * WM_LOOKCARD_ANSWER message to the same pane; its handler asks the server, records the permission
 * and hands the chat a record to print. The panes hold no pointers to one another: they look up
 * the application and the main frame at each use, and do nothing when one is absent.
 */
#include "game/panes/SidePanes.h"

#include "framework/ui/ChatMarkup.h"
#include "framework/ui/ChatRichEdit.h"
#include "framework/ui/IconMenu.h"
#include "framework/ui/ReportList.h"
#include "framework/ui/SlidePopup.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableView.h"
#include "platform/core/StringFormat.h"

#include <QPainter>
#include <QPalette>

#include <cstring>

namespace {

// Null both without an application and when it is of another class, so callers need a single test.
CCardGameApp* CardApp() {
    return dynamic_cast<CCardGameApp*>(GetGameApp());
}

CMainFrame* MainFrame() {
    CGameApp* app = GetGameApp();
    return app != nullptr ? dynamic_cast<CMainFrame*>(app->GetMainWnd()) : nullptr;
}

// Copied with memcpy because the body need not be aligned for an int. No length is known here: the
// caller must make sure that at + 4 bytes exist.
std::int32_t IntAt(const void* body, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(body) + at, sizeof value);
    return value;
}

// Base is the palette role that text and list widgets fill their background with.
void SetBackground(QWidget* widget, krel::ColorRef colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, krel::ToQColor(colour));
    widget->setPalette(palette);
}

} // namespace

// ---- the chat ----

CChatView::CChatView(QWidget* parent) : CGameChatPane(kTemplateId, parent) {}

CChatView::~CChatView() = default;

void CChatView::OnInitialUpdate() {
    CGameChatPane::OnInitialUpdate();
    SetFaceButtonIcon(kFaceIcon);
    if (GetChatLog() != nullptr) {
        SetBackground(GetChatLog(), kLogBackground);
    }
}

void CChatView::ShowRoundHeader() {
    CCardGameApp* app = CardApp();
    if (app == nullptr) {
        return;
    }
    const krel::CTableState& state = app->GetTableState();
    ShowRoundHeader(state.GetRoundNo(), state.GetBaseScore());
}

// For round 3 and base score 20 the line reads "【第3局】基础分20分"; the markup colours just the 20, and
// the empty tag ends the colour.
void CChatView::ShowRoundHeader(int round, int baseScore) {
    AppendLine(krel::StringFormat("【第%d局】基础分<c=255>%d<>分\r\n", round, baseScore));
}

void CChatView::ShowLookOnPermission(const void* record, int length) {
    CGameApp* app = GetApp();
    // The last field read starts at byte 20 and ends at 24, so a shorter record is dropped before
    // any access.
    if (record == nullptr || length < kLookOnPermissionSize || app == nullptr) {
        return;
    }
    // User names are escaped because the line is chat markup: a name containing a tag would
    // otherwise change the formatting.
    const std::string player = krel::EscapeChatText(app->GetUserName(IntAt(record, 0)));
    const std::string looker = krel::EscapeChatText(app->GetUserName(IntAt(record, 16)));
    const char* verb = IntAt(record, 20) != 0 ? "允许" : "禁止";
    AppendLine(krel::StringFormat(" <c=%d>%s%s%s看牌 \r\n", static_cast<int>(kPermissionColour),
                                  player.c_str(), verb, looker.c_str()));
}

// ---- the blank pane ----

CChatView2::CChatView2(QWidget* parent) : CGameFormView(kTemplateId, parent) {}

CChatView2::~CChatView2() = default;

void CChatView2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

// ---- the player list ----

CPlayerView::CPlayerView(QWidget* parent) : CGamePlayerPane(kTemplateId, parent) {}

CPlayerView::~CPlayerView() = default;

void CPlayerView::OnInitialUpdate() {
    CGamePlayerPane::OnInitialUpdate();
}

// False as well when the frame or its table view does not exist, which keeps the menu entry
// disabled.
bool CPlayerView::SeatHoldsCards() const {
    CMainFrame* frame = MainFrame();
    krel::CTableView* table = frame != nullptr ? frame->TableView() : nullptr;
    return table != nullptr && table->Cards().CountSeatCards(kCardsSeat) > 0;
}

void CPlayerView::OnBuildUserMenu(int row, CIconMenu* menu) {
    if (menu == nullptr) {
        return;
    }
    const unsigned off = CIconMenu::MF_GRAYED | CIconMenu::MF_DISABLED;
    // Disabled first, so that every early return below leaves the entry unavailable.
    menu->EnableMenuItem(IDM_ALLOW_WATCH, CIconMenu::MF_BYCOMMAND | off);
    CGameApp* app = GetApp();
    const int userId = GetRowUserId(row);
    // The entry gets its text only for a looker-on's row, while the own user is playing and not
    // looking on, and while cards are held.
    if (app == nullptr || !app->IsLookOnUser(userId) || app->IsLookOn() != 0 || !SeatHoldsCards()) {
        return;
    }
    const std::string name = GetCellText(row, 0);
    // The text names what a click will do, not the present state: a looker-on who may watch now is
    // offered "禁止".
    const char* form = IsWatchAllowed(userId) ? "禁止%s看牌" : "允许%s看牌";
    menu->SetMenuText(IDM_ALLOW_WATCH, krel::StringFormat(form, name.c_str()).c_str(),
                      CIconMenu::MF_BYCOMMAND);
    // A looker-on at another player's chair still gets the text with the name, but the entry stays
    // grey.
    if (app->GetUserChair(userId) == app->GetChairNo()) {
        menu->EnableMenuItem(IDM_ALLOW_WATCH, CIconMenu::MF_BYCOMMAND | CIconMenu::MF_ENABLED);
    }
}

void CPlayerView::OnCommand(int id) {
    if (id == IDM_ALLOW_WATCH) {
        OnMenuAllowWatch();
        return;
    }
    CGamePlayerPane::OnCommand(id);
}

void CPlayerView::OnMenuAllowWatch() {
    const int userId = GetMenuUserId();
    // The user may have left the list while the menu was open, so the row is looked up again.
    if (userId == 0 || FindRow(userId) < 0) {
        return;
    }
    // The new state is the opposite of the kept one: 0 for a user who may watch now, 1 otherwise.
    // OnMessage receives it and calls OnLookCardAnswer.
    krel::SendMessageTo(GetTarget(), WM_LOOKCARD_ANSWER, static_cast<krel::WParam>(userId),
                        IsWatchAllowed(userId) ? 0 : 1);
}

void CPlayerView::OnLookCardAnswer(int userId, int allow) {
    CCardGameApp* app = CardApp();
    auto* connection =
        app != nullptr ? dynamic_cast<CCardGameConnection*>(app->GetConnection()) : nullptr;
    // The request comes before any local change: if it fails, the kept permission and the chat
    // stay as they were.
    if (connection == nullptr || !connection->REQ_KanPaiAllow(userId, allow)) {
        return;
    }
    if (allow != 0) {
        m_setWatchAllowed.insert(userId);
    } else {
        m_setWatchAllowed.erase(userId);
    }
    CMainFrame* frame = MainFrame();
    auto* chat = frame != nullptr ? dynamic_cast<CChatView*>(frame->GetChatView()) : nullptr;
    if (chat == nullptr) {
        return;
    }
    // Laid out as ShowLookOnPermission reads it: six ints make 24 bytes, with the own user at 0,
    // the looker-on at index 4 (byte 16) and the answer at index 5 (byte 20). The three between
    // are not read there.
    std::int32_t record[6] = {app->GetUserID(),  app->GetRoomID(), app->GetTableNo(),
                              app->GetChairNo(), userId,           allow};
    chat->ShowLookOnPermission(record, static_cast<int>(sizeof record));
}

krel::LResult CPlayerView::OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) {
    if (msg == WM_LOOKCARD_ANSWER) {
        OnLookCardAnswer(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    // The base class handles the message first and its result is returned unchanged; the list gets
    // its colour afterwards.
    const krel::LResult result = CGamePlayerPane::OnMessage(msg, wParam, lParam);
    if (msg == WM_GAME_ENTERED && GetList() != nullptr) {
        SetBackground(GetList(), kListBackground);
    }
    return result;
}
