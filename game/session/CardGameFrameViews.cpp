/*
 * Passes calls from the game's session code on to the window parts that carry them out: the table
 * view, its seat panels and seat clock, and the chat, player and advert panes. The target is
 * looked up from m_pFrame on each call instead of being kept, so a part that is absent just makes
 * the call do nothing or answer a default. Calls dropped this way are not queued or repeated
 * later. Most methods hold no logic of their own; the chat lines and the see-cards popup are built
 * here.
 */
#include "game/session/CardGameFrameViews.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/ui/SlidePopup.h"
#include "framework/views/ChatView.h"
#include "framework/views/PlayerView.h"
#include "game/dialogs/AuctionDlg.h"
#include "game/panes/AdvertBetView.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "platform/core/StringFormat.h"

#include <cstring>

namespace {

// First link of the lookup chain: Seats builds on View and Clock builds on Seats, so a null frame
// or a missing table view comes out as null at each level and callers test just the final pointer.
krel::CTableView* View(CMainFrame* frame) {
    return frame != nullptr ? frame->TableView() : nullptr;
}

krel::CSeatPanels* Seats(CMainFrame* frame) {
    krel::CTableView* v = View(frame);
    return v != nullptr ? &v->Seats() : nullptr;
}

krel::CSeatClock* Clock(CMainFrame* frame) {
    krel::CSeatPanels* s = Seats(frame);
    return s != nullptr ? &s->Clock() : nullptr;
}

// Makes no length check, so the caller must have made sure that offset + 4 bytes exist. memcpy is
// used because the body need not be aligned for an int.
std::int32_t IntAt(const void* body, int offset) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(body) + offset, sizeof value);
    return value;
}

} // namespace

// ---- the table view ----

bool CCardGameFrameViews::HasTableView() {
    return View(m_pFrame) != nullptr;
}

CARDVIEWSTATE CCardGameFrameViews::GetViewState() {
    krel::CTableView* v = View(m_pFrame);
    if (v == nullptr) {
        return {};
    }
    // The values are matched to CARDVIEWSTATE's members by position, so the order here must follow
    // that struct. They point into the live view: a reader sees current values, and the pointers
    // must not be kept beyond the view's life.
    return {&v->m_Flags,          &v->m_bOppositeOut, &v->m_bPassKind2,
            &v->m_nDecisionChair, &v->m_nOfflineSeat, &v->m_bGameFinished};
}

krel::CTableCards* CCardGameFrameViews::GetTableCards() {
    krel::CTableView* v = View(m_pFrame);
    return v != nullptr ? &v->Cards() : nullptr;
}

// Without a table view no timer starts and the caller is not told.
void CCardGameFrameViews::SetViewTimer(int id, int milliseconds) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->StartTimer(id, milliseconds);
    }
}

void CCardGameFrameViews::KillViewTimer(int id) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->KillTimer(id);
    }
}

// update() only schedules a paint, and several calls may be merged into one; UpdateWindow below
// uses repaint(), which paints before it returns.
void CCardGameFrameViews::Invalidate(bool /*erase: the view paints whole*/) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->update();
    }
}

void CCardGameFrameViews::UpdateWindow() {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->repaint();
    }
}

// Defines a method that hands a message body to the table view's method of the same name. Pointer
// and length go on unchecked, so checking the length is left to the receiving method.
#define KREL_FORWARD_BODY(name)                                                                    \
    void CCardGameFrameViews::name(const void* body, int length) {                                 \
        if (krel::CTableView* v = View(m_pFrame)) {                                                \
            v->name(body, length);                                                                 \
        }                                                                                          \
    }
#define KREL_FORWARD(name)                                                                         \
    void CCardGameFrameViews::name() {                                                             \
        if (krel::CTableView* v = View(m_pFrame)) {                                                \
            v->name();                                                                             \
        }                                                                                          \
    }

// Each entry expands to a full definition, so its name must be declared in this class and exist in
// the table view. The macro is chosen by signature: with body and length, or without arguments.
KREL_FORWARD_BODY(OnPlayerReady)
KREL_FORWARD_BODY(OnScoreUpdate)
KREL_FORWARD(OnTableReset)
KREL_FORWARD_BODY(OnCardsThrown)
KREL_FORWARD_BODY(OnShowCards)
KREL_FORWARD_BODY(OnKanPaiCards)
KREL_FORWARD_BODY(OnPlayerPassed)
KREL_FORWARD(OnNewRound)
KREL_FORWARD_BODY(OnLeaveAsk)
KREL_FORWARD_BODY(OnLeaveReply)
KREL_FORWARD_BODY(OnOnlineReply)
KREL_FORWARD_BODY(OnHuanGongPoll)
KREL_FORWARD_BODY(StoreHandValues)
KREL_FORWARD_BODY(OnKanPaiAllow)
KREL_FORWARD_BODY(StartSeatClock)
KREL_FORWARD(ShowAuctionDialog)
KREL_FORWARD_BODY(AddAuctionBid)
KREL_FORWARD_BODY(SetJinGongInfo)
KREL_FORWARD_BODY(SetHuanGongInfo)
KREL_FORWARD(OnDealStart)
KREL_FORWARD(OnAuctionFinished)
KREL_FORWARD(SendHandValues)
KREL_FORWARD(HideChoiceButtons)
KREL_FORWARD(ResetTable)
KREL_FORWARD(ResetAfterGame)
KREL_FORWARD(StopPlaying)
KREL_FORWARD(LayoutSeatPanels)
KREL_FORWARD(RedrawClockArea)

#undef KREL_FORWARD
#undef KREL_FORWARD_BODY

void CCardGameFrameViews::OnGameEnd(const krel::GAME_RESULT_INFO& result) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->OnGameEnd(result);
    }
}

bool CCardGameFrameViews::CanThrow() {
    krel::CTableView* v = View(m_pFrame);
    return v != nullptr && v->CanThrow();
}

bool CCardGameFrameViews::CanPass() {
    krel::CTableView* v = View(m_pFrame);
    return v != nullptr && v->CanPass();
}

// The button must exist in the view, since the result of Control is used directly.
void CCardGameFrameViews::EnableThrowButton(bool enable) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->Control(krel::IDC_THROW)->setEnabled(enable);
    }
}

void CCardGameFrameViews::EnablePassButton(bool enable) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->Control(krel::IDC_PASS)->setEnabled(enable);
    }
}

// The cast gives null both for a missing application and for one of another type, and either way
// the control stays as it is. Showing goes through the application's own ShowControl instead of
// straight to the widget.
void CCardGameFrameViews::ShowControl(int id, bool show) {
    krel::CTableView* v = View(m_pFrame);
    auto* app = dynamic_cast<CCardGameApp*>(GetGameApp());
    if (v != nullptr && app != nullptr) {
        app->ShowControl(v->Control(id), show);
    }
}

// ---- the card table's painting ----

void CCardGameFrameViews::RedrawSeatCards(int view) {
    // The table view's RedrawSeat is called here; the method named RedrawSeat further down goes to
    // the seat panels instead.
    if (krel::CTableView* v = View(m_pFrame)) {
        v->RedrawSeat(view);
    }
}

void CCardGameFrameViews::DrawCentreCards() {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->Painter().RepaintCentre();
    }
}

// Covers the whole own hand, whatever the slots hold, and turns any nonzero argument into 1. No
// repaint is requested here.
void CCardGameFrameViews::SetCardsSelectable(int selectable) {
    if (krel::CTableView* v = View(m_pFrame)) {
        for (krel::CARD_SLOT& slot : v->Cards().m_HandSlots[krel::kOwnView]) {
            slot.bClickable = selectable != 0 ? 1 : 0;
        }
    }
}

void CCardGameFrameViews::AnimateGivenCards(krel::CardId card, const krel::TableRect& from,
                                            const krel::TableRect& to) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->AnimateGivenCards(card, from, to);
    }
}

// Makes the same view call as AnimateGivenCards, so a change to the view's animation affects both.
void CCardGameFrameViews::AnimateGivenCardsEx(krel::CardId card, const krel::TableRect& from,
                                              const krel::TableRect& to) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->AnimateGivenCards(card, from, to);
    }
}

void CCardGameFrameViews::AnimateCardFlight(int view) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->AnimateCardFlight(view);
    }
}

// Without a view the slots are still spread out in a row, 20 apart: slot 3 gives (60, 0).
krel::TablePoint CCardGameFrameViews::GetTableSlotPosition(int slot) {
    krel::CTableView* v = View(m_pFrame);
    return v != nullptr ? v->GetTableSlotPosition(slot) : krel::TablePoint{20 * slot, 0};
}

// ---- the seat panels ----

void CCardGameFrameViews::SetReadyStates(const std::uint8_t (&sides)[6]) {
    // The parameter is a reference to an array of exactly six, so the compiler rejects another
    // length.
    if (krel::CTableView* v = View(m_pFrame)) {
        v->SetReadyStates(sides);
    }
}

void CCardGameFrameViews::RedrawSeat(int view) {
    if (krel::CSeatPanels* s = Seats(m_pFrame)) {
        s->RedrawSeat(view);
    }
}

void CCardGameFrameViews::DrawSeats() {
    if (krel::CSeatPanels* s = Seats(m_pFrame)) {
        for (int view = 0; view < krel::kSeatViews; ++view) {
            s->RedrawSeat(view);
        }
    }
}

#define KREL_FORWARD_SEATS(name)                                                                   \
    void CCardGameFrameViews::name() {                                                             \
        if (krel::CSeatPanels* s = Seats(m_pFrame)) {                                              \
            s->name();                                                                             \
        }                                                                                          \
    }
// Marks are addressed by chair, while RedrawSeat and the clock starters take a view number. The
// arguments are passed on as given, so callers must use the right numbering.
#define KREL_FORWARD_MARK(name)                                                                    \
    void CCardGameFrameViews::name(int chair, int value) {                                         \
        if (krel::CSeatPanels* s = Seats(m_pFrame)) {                                              \
            s->name(chair, value);                                                                 \
        }                                                                                          \
    }

KREL_FORWARD_SEATS(HideWait)
KREL_FORWARD_SEATS(HideWait2)
KREL_FORWARD_SEATS(RedrawWait)
KREL_FORWARD_SEATS(EraseMarks)
KREL_FORWARD_MARK(SetAutoPlayMark)
KREL_FORWARD_MARK(SetGeMingMark)
KREL_FORWARD_MARK(SetDecidingMark)
KREL_FORWARD_MARK(SetXuanDianMark)
KREL_FORWARD_MARK(SetKaiDianMark)
KREL_FORWARD_MARK(SetZouKePlace)
KREL_FORWARD_MARK(SetPassMark)

#undef KREL_FORWARD_SEATS
#undef KREL_FORWARD_MARK

void CCardGameFrameViews::DrawWait() {
    if (krel::CSeatPanels* s = Seats(m_pFrame)) {
        // The flag is set before the redraw is requested, so that painting can already see it;
        // DrawWait2 keeps the same order with its own flag.
        s->m_bWaitShown = 1;
        s->RedrawWait();
    }
}

void CCardGameFrameViews::DrawWait2() {
    if (krel::CSeatPanels* s = Seats(m_pFrame)) {
        s->m_bWait2Shown = 1;
        s->RedrawWait2();
    }
}

int CCardGameFrameViews::GetKaiDianMark(int chair) {
    krel::CSeatPanels* s = Seats(m_pFrame);
    return s != nullptr ? s->GetKaiDianMark(chair) : 0;
}

void CCardGameFrameViews::SetPlayMark(int chair, int value) {
    // The play mark is the seat's turn mark.
    if (krel::CSeatPanels* s = Seats(m_pFrame)) {
        s->SetTurnMark(chair, value);
    }
}

// ---- the seat clock ----

int CCardGameFrameViews::GetClockSeat() {
    // -1 stands for no clock at all, so callers need no separate test for a missing view.
    krel::CSeatClock* c = Clock(m_pFrame);
    return c != nullptr ? c->GetSeat() : -1;
}

void CCardGameFrameViews::StartClockFor(int view, int seconds) {
    if (krel::CSeatClock* c = Clock(m_pFrame)) {
        c->StartFor(view, seconds);
    }
}

void CCardGameFrameViews::StartClock(int view) {
    if (krel::CSeatClock* c = Clock(m_pFrame)) {
        c->Start(view);
    }
}

void CCardGameFrameViews::SetClockMode(int lead) {
    if (krel::CSeatClock* c = Clock(m_pFrame)) {
        c->SetMode(lead);
    }
}

void CCardGameFrameViews::SetClockSeconds(int seconds) {
    if (krel::CSeatClock* c = Clock(m_pFrame)) {
        c->SetSeconds(seconds);
    }
}

// Clears the clock's m_bDriven and nothing else: seat and seconds are not touched, and no repaint
// is requested.
void CCardGameFrameViews::StopClockRunning() {
    if (krel::CSeatClock* c = Clock(m_pFrame)) {
        c->m_bDriven = 0;
    }
}

void CCardGameFrameViews::DrawClock() {
    if (krel::CSeatClock* c = Clock(m_pFrame)) {
        c->Repaint();
    }
}

void CCardGameFrameViews::RepaintClock() {
    if (krel::CSeatClock* c = Clock(m_pFrame)) {
        c->Repaint();
    }
}

// ---- the side panes ----

bool CCardGameFrameViews::HasChatView() {
    // A chat view of another type counts as none, because the cast to CGameChatPane must succeed.
    // The chat lines below depend on this test.
    return m_pFrame != nullptr && dynamic_cast<CGameChatPane*>(m_pFrame->GetChatView()) != nullptr;
}

// Round 3 with base score 10 gives "【第3局】基础分<c=255>10<>分", where the tags colour just the number.
// Without a chat pane the line is dropped.
void CCardGameFrameViews::ShowRoundHeader(int round, int baseScore) {
    CGameApp* app = GetGameApp();
    if (app != nullptr && HasChatView()) {
        app->AddChatMessage(
            krel::StringFormat("【第%d局】基础分<c=255>%d<>分\r\n", round, baseScore).c_str());
    }
}

// Needs 24 bytes because the last integer read starts at 20. The user at 0 allows (nonzero at 20)
// or forbids the user at 16 to see the cards, the same offsets that REQ_KanPaiAllow fills.
void CCardGameFrameViews::ShowLookOnPermission(const void* body, int length) {
    CGameApp* app = GetGameApp();
    if (app == nullptr || body == nullptr || length < 24 || !HasChatView()) {
        return;
    }
    // Names pass through MarkupSafe because the line is markup, and a tag inside a name would
    // otherwise be taken as formatting. The temporary strings live until the whole call ends, so
    // their c_str() pointers stay valid.
    app->AddChatMessage(
        krel::StringFormat(" <c=%d>%s%s%s看牌 \r\n", 2906200,
                           krel::MarkupSafe(app->GetUserName(IntAt(body, 0))).c_str(),
                           IntAt(body, 20) != 0 ? "允许" : "禁止",
                           krel::MarkupSafe(app->GetUserName(IntAt(body, 16))).c_str())
            .c_str());
}

// Only a CGamePlayerPane can take the scores; with another type of player view the message is
// ignored.
void CCardGameFrameViews::UpdatePlayerScores(const void* body, int length) {
    if (m_pFrame == nullptr) {
        return;
    }
    if (auto* players = dynamic_cast<CGamePlayerPane*>(m_pFrame->GetPlayerView())) {
        players->UpdateScores(body, length);
    }
}

// Nothing is shown or played unless the frame, the player list and the application all exist. The
// user id, colours, size and show time are set before ShowPopup so that they apply when it opens.
void CCardGameFrameViews::ShowLookCardRequest(int userId) {
    if (m_pFrame == nullptr) {
        return;
    }
    CGamePlayerView* players = m_pFrame->GetPlayerView();
    CGameApp* app = GetGameApp();
    if (players == nullptr || app == nullptr) {
        return;
    }
    // The see-cards popup; its answer goes to the player list as WM_LOOKCARD_ANSWER.
    PlaySoundRes(29015);
    auto* popup = new CLookCardDlg(players->GetTarget());
    popup->m_nUserId = userId;
    popup->SetMainColor(0x808000);
    popup->SetBottomColor(0x808000);
    popup->SetSize(160, 80);
    popup->SetShowTime(30);
    // A popup that could not be shown is deleted here. Once shown, it is no longer freed by this
    // method and must not be deleted here as well.
    if (!popup->ShowPopup(CLookCardDlg::kTemplateId, m_pFrame)) {
        delete popup;
    }
}

// Answers kNoTarget instead of a null pointer when the frame or its advert pane is absent, so the
// caller always gets a target value.
krel::MessageTarget CCardGameFrameViews::GetAdvertPaneTarget() {
    CAdvertBetView* advert = m_pFrame != nullptr ? m_pFrame->AdvertView() : nullptr;
    return advert != nullptr ? advert->GetTarget() : krel::kNoTarget;
}
