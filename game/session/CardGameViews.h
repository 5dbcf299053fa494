// What the game's notification handler and its request senders reach through the main
// window: the table view's reactions, state and timers, the seat panels with the seat
// clock, the card table, and the side panes. The game's main frame implements it (by
// forwarding to its panes); every operation does nothing, or answers "none", by default,
// so a frame without a pane behaves as one whose pane is missing.
//
// Bodies handed on are the notification's own bytes with their length; the handler has
// checked that they hold every field the reaction reads, with chairs, counts and card
// codes in range.
#pragma once

#include "game/table/Geometry.h"
#include "game/table/TableCardsHost.h"
#include "platform/core/MessageCore.h"
#include "rules/CardId.h"

#include <cstdint>
#include <string>

namespace krel {
class CTableCards;
struct GAME_RESULT_INFO;
} // namespace krel

// Where the table view keeps the state that the game's requests and notifications read
// and write: each pointer names the view's own member (all null without a table view).
struct CARDVIEWSTATE {
    krel::TableViewFlags* pFlags = nullptr; // the part the card table shares
    int* pOppositeOut = nullptr;            // the opposite chair went out first
    int* pPassKind2 = nullptr;              // the last pass record asked for it
    int* pDecisionChair = nullptr;          // chair of the 99-second decision clock, -1 none
    int* pOfflineSeat = nullptr;            // view position found offline, -1 none
    int* pGameFinished = nullptr;           // leaving costs nothing

    explicit operator bool() const {
        return pFlags != nullptr && pOppositeOut != nullptr && pPassKind2 != nullptr &&
               pDecisionChair != nullptr && pOfflineSeat != nullptr && pGameFinished != nullptr;
    }
};

// Timers of the table view that the handler starts and stops.
inline constexpr int kTimerStatusSetup = 9;
inline constexpr int kTimerWaitClock = 10;
inline constexpr int kTimerShowClock = 12;
inline constexpr int kTimerRepaint = 18;
inline constexpr int kTimerDealOk = 19;
inline constexpr int kTimerReturnPoll = 36;
inline constexpr int kTimerTributeGuard = 37;
inline constexpr int kTimerDecisionClock = 38;
inline constexpr int kTimerReturnGuard = 47;
inline constexpr int kTimerDeclareGuard = 57;
inline constexpr int kTimerOffline = 59;
inline constexpr int kTimerPassForNext = 99;

// Pictures of the table view that the end of the return phase hides and shows.
inline constexpr int kPictureAutoPlay = 1092;
inline constexpr int kPictureReturn = 1099;
inline constexpr int kButtonStart = 1046;

class CCardGameViews {
public:
    virtual ~CCardGameViews() = default;

    // ---- the table view ----
    virtual bool HasTableView() { return false; }
    virtual CARDVIEWSTATE GetViewState() { return {}; }
    virtual krel::CTableCards* GetTableCards() { return nullptr; }
    // The view's window timers by id (setting a running id restarts it).
    virtual void SetViewTimer(int id, int milliseconds) {
        (void)id;
        (void)milliseconds;
    }
    virtual void KillViewTimer(int id) { (void)id; }
    // The view invalidated (erase: its background too) and painted at once.
    virtual void Invalidate(bool erase) { (void)erase; }
    virtual void UpdateWindow() {}

    // Reactions that take the notification's body.
    virtual void OnPlayerReady(const void* body, int length) { Ignore(body, length); }
    virtual void OnScoreUpdate(const void* body, int length) { Ignore(body, length); }
    virtual void OnTableReset() {}
    virtual void OnCardsThrown(const void* body, int length) { Ignore(body, length); }
    virtual void OnShowCards(const void* body, int length) { Ignore(body, length); }
    virtual void OnKanPaiCards(const void* body, int length) { Ignore(body, length); }
    virtual void OnPlayerPassed(const void* body, int length) { Ignore(body, length); }
    virtual void OnNewRound() {}
    virtual void OnLeaveAsk(const void* body, int length) { Ignore(body, length); }
    virtual void OnLeaveReply(const void* body, int length) { Ignore(body, length); }
    virtual void OnOnlineReply(const void* body, int length) { Ignore(body, length); }
    virtual void OnHuanGongPoll(const void* body, int length) { Ignore(body, length); }
    virtual void StoreHandValues(const void* body, int length) { Ignore(body, length); }
    virtual void OnKanPaiAllow(const void* body, int length) { Ignore(body, length); }
    virtual void StartSeatClock(const void* body, int length) { Ignore(body, length); }
    // The auction dialog (created when none is open) and a bid added to it.
    virtual void ShowAuctionDialog() {}
    virtual void AddAuctionBid(const void* body, int length) { Ignore(body, length); }
    // Copies of the tribute-start (444 bytes) and return-start (448 bytes) bodies.
    virtual void SetJinGongInfo(const void* body, int length) { Ignore(body, length); }
    virtual void SetHuanGongInfo(const void* body, int length) { Ignore(body, length); }

    // Reactions without a body.
    virtual void OnDealStart() {}
    virtual void OnGameEnd(const krel::GAME_RESULT_INFO& result) { (void)result; }
    virtual void OnAuctionFinished() {}
    virtual void SendHandValues() {}
    virtual void HideChoiceButtons() {}
    virtual bool CanThrow() { return false; }
    virtual bool CanPass() { return false; }
    virtual void EnableThrowButton(bool enable) { (void)enable; }
    virtual void EnablePassButton(bool enable) { (void)enable; }
    virtual void ShowControl(int id, bool show) {
        (void)id;
        (void)show;
    }
    virtual void ResetTable() {}
    virtual void ResetAfterGame() {}
    virtual void StopPlaying() {}
    virtual void LayoutSeatPanels() {}
    virtual void RedrawClockArea() {}

    // The card table's painting through the view: a hand repainted; the centre cards
    // drawn; the card table made selectable; cards flying (start and end rectangles in
    // client pixels; the Ex form starts in the own 64-slot hand); the new cards of a
    // seat's hand flown in; the place of table slot i (the region "150" + 20 i).
    virtual void RedrawSeatCards(int view) { (void)view; }
    virtual void DrawCentreCards() {}
    virtual void SetCardsSelectable(int selectable) { (void)selectable; }
    virtual void AnimateGivenCards(krel::CardId card, const krel::TableRect& from,
                                   const krel::TableRect& to) {
        (void)card;
        (void)from;
        (void)to;
    }
    virtual void AnimateGivenCardsEx(krel::CardId card, const krel::TableRect& from,
                                     const krel::TableRect& to) {
        AnimateGivenCards(card, from, to);
    }
    virtual void AnimateCardFlight(int view) { (void)view; }
    virtual krel::TablePoint GetTableSlotPosition(int slot) {
        return krel::TablePoint{20 * slot, 0};
    }

    // ---- the seat panels (view positions; the setters that take a chair get one in
    // 0..5) ----
    virtual void SetReadyStates(const std::uint8_t (&sides)[6]) { (void)sides; }
    virtual void RedrawSeat(int view) { (void)view; }
    // All six panels painted at once.
    virtual void DrawSeats() {}
    virtual void HideWait() {}
    virtual void HideWait2() {}
    virtual void RedrawWait() {}
    virtual void DrawWait() {}
    virtual void DrawWait2() {}
    virtual void EraseMarks() {}
    virtual void SetAutoPlayMark(int chair, int value) { Ignore(chair, value); }
    virtual void SetGeMingMark(int chair, int value) { Ignore(chair, value); }
    virtual void SetDecidingMark(int chair, int value) { Ignore(chair, value); }
    virtual void SetXuanDianMark(int chair, int value) { Ignore(chair, value); }
    virtual int GetKaiDianMark(int chair) {
        (void)chair;
        return 0;
    }
    virtual void SetKaiDianMark(int chair, int value) { Ignore(chair, value); }
    virtual void SetZouKePlace(int chair, int place) { Ignore(chair, place); }
    virtual void SetPlayMark(int chair, int value) { Ignore(chair, value); }
    virtual void SetPassMark(int chair, int value) { Ignore(chair, value); }

    // ---- the seat clock ----
    // The view position where the clock stands, -1 when it stands nowhere.
    virtual int GetClockSeat() { return -1; }
    // Starts at a view position for the seconds (beep and lead on, not driven).
    virtual void StartClockFor(int view, int seconds) { Ignore(view, seconds); }
    // Starts at a view position with the table's think seconds, other fields kept.
    virtual void StartClock(int view) { (void)view; }
    virtual void SetClockMode(int lead) { (void)lead; }
    virtual void SetClockSeconds(int seconds) { (void)seconds; }
    // The clock's running flag cleared.
    virtual void StopClockRunning() {}
    virtual void DrawClock() {}
    virtual void RepaintClock() {}

    // ---- the side panes ----
    virtual bool HasChatView() { return false; }
    virtual void ShowRoundHeader(int round, int baseScore) { Ignore(round, baseScore); }
    virtual void ShowLookOnPermission(const void* body, int length) { Ignore(body, length); }
    virtual void UpdatePlayerScores(const void* body, int length) { Ignore(body, length); }
    virtual void ShowLookCardRequest(int userId) { (void)userId; }
    // The advert pane's target (WM_GAME_ADVERT_URL), kNoTarget without the pane.
    virtual krel::MessageTarget GetAdvertPaneTarget() { return krel::kNoTarget; }

private:
    static void Ignore(const void*, int) {}
    static void Ignore(int, int) {}
};

// The game's views of the running application's main window; null when there is no main
// window or it is not the game's.
CCardGameViews* FindCardGameViews();
