// What the game's notification handler and its request senders reach through the main
// window: the table view's reactions, state and timers, the seat panels with the seat
// clock, the card table, and the side panes. The game's main frame implements it (by
// forwarding to its panes). Every operation is pure: a reaction the main window lacks is
// a compile error, not a silent no-op.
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
    virtual bool HasTableView() = 0;
    virtual CARDVIEWSTATE GetViewState() = 0;
    virtual krel::CTableCards* GetTableCards() = 0;
    // The view's window timers by id (setting a running id restarts it).
    virtual void SetViewTimer(int id, int milliseconds) = 0;
    virtual void KillViewTimer(int id) = 0;
    // The view invalidated (erase: its background too) and painted at once.
    virtual void Invalidate(bool erase) = 0;
    virtual void UpdateWindow() = 0;

    // Reactions that take the notification's body.
    virtual void OnPlayerReady(const void* body, int length) = 0;
    virtual void OnScoreUpdate(const void* body, int length) = 0;
    virtual void OnTableReset() = 0;
    virtual void OnCardsThrown(const void* body, int length) = 0;
    virtual void OnShowCards(const void* body, int length) = 0;
    virtual void OnKanPaiCards(const void* body, int length) = 0;
    virtual void OnPlayerPassed(const void* body, int length) = 0;
    virtual void OnNewRound() = 0;
    virtual void OnLeaveAsk(const void* body, int length) = 0;
    virtual void OnLeaveReply(const void* body, int length) = 0;
    virtual void OnOnlineReply(const void* body, int length) = 0;
    virtual void OnHuanGongPoll(const void* body, int length) = 0;
    virtual void StoreHandValues(const void* body, int length) = 0;
    virtual void OnKanPaiAllow(const void* body, int length) = 0;
    virtual void StartSeatClock(const void* body, int length) = 0;
    // The auction dialog (created when none is open) and a bid added to it.
    virtual void ShowAuctionDialog() = 0;
    virtual void AddAuctionBid(const void* body, int length) = 0;
    // Copies of the tribute-start (444 bytes) and return-start (448 bytes) bodies.
    virtual void SetJinGongInfo(const void* body, int length) = 0;
    virtual void SetHuanGongInfo(const void* body, int length) = 0;

    // Reactions without a body.
    virtual void OnDealStart() = 0;
    virtual void OnGameEnd(const krel::GAME_RESULT_INFO& result) = 0;
    virtual void OnAuctionFinished() = 0;
    virtual void SendHandValues() = 0;
    virtual void HideChoiceButtons() = 0;
    virtual bool CanThrow() = 0;
    virtual bool CanPass() = 0;
    virtual void EnableThrowButton(bool enable) = 0;
    virtual void EnablePassButton(bool enable) = 0;
    virtual void ShowControl(int id, bool show) = 0;
    virtual void ResetTable() = 0;
    virtual void ResetAfterGame() = 0;
    virtual void StopPlaying() = 0;
    virtual void LayoutSeatPanels() = 0;
    virtual void RedrawClockArea() = 0;

    // The card table's painting through the view: a hand repainted; the centre cards
    // drawn; the card table made selectable; cards flying (start and end rectangles in
    // client pixels; the Ex form starts in the own 64-slot hand); the new cards of a
    // seat's hand flown in; the place of table slot i (the region "150" + 20 i).
    virtual void RedrawSeatCards(int view) = 0;
    virtual void DrawCentreCards() = 0;
    virtual void SetCardsSelectable(int selectable) = 0;
    virtual void AnimateGivenCards(krel::CardId card, const krel::TableRect& from,
                                   const krel::TableRect& to) = 0;
    virtual void AnimateGivenCardsEx(krel::CardId card, const krel::TableRect& from,
                                     const krel::TableRect& to) = 0;
    virtual void AnimateCardFlight(int view) = 0;
    virtual krel::TablePoint GetTableSlotPosition(int slot) = 0;

    // ---- the seat panels (view positions; the setters that take a chair get one in
    // 0..5) ----
    virtual void SetReadyStates(const std::uint8_t (&sides)[6]) = 0;
    virtual void RedrawSeat(int view) = 0;
    // All six panels painted at once.
    virtual void DrawSeats() = 0;
    virtual void HideWait() = 0;
    virtual void HideWait2() = 0;
    virtual void RedrawWait() = 0;
    virtual void DrawWait() = 0;
    virtual void DrawWait2() = 0;
    virtual void EraseMarks() = 0;
    virtual void SetAutoPlayMark(int chair, int value) = 0;
    virtual void SetGeMingMark(int chair, int value) = 0;
    virtual void SetDecidingMark(int chair, int value) = 0;
    virtual void SetXuanDianMark(int chair, int value) = 0;
    virtual int GetKaiDianMark(int chair) = 0;
    virtual void SetKaiDianMark(int chair, int value) = 0;
    virtual void SetZouKePlace(int chair, int place) = 0;
    virtual void SetPlayMark(int chair, int value) = 0;
    virtual void SetPassMark(int chair, int value) = 0;

    // ---- the seat clock ----
    // The view position where the clock stands, -1 when it stands nowhere.
    virtual int GetClockSeat() = 0;
    // Starts at a view position for the seconds (beep and lead on, not driven).
    virtual void StartClockFor(int view, int seconds) = 0;
    // Starts at a view position with the table's think seconds, other fields kept.
    virtual void StartClock(int view) = 0;
    virtual void SetClockMode(int lead) = 0;
    virtual void SetClockSeconds(int seconds) = 0;
    // The clock's running flag cleared.
    virtual void StopClockRunning() = 0;
    virtual void DrawClock() = 0;
    virtual void RepaintClock() = 0;

    // ---- the side panes ----
    virtual bool HasChatView() = 0;
    virtual void ShowRoundHeader(int round, int baseScore) = 0;
    virtual void ShowLookOnPermission(const void* body, int length) = 0;
    virtual void UpdatePlayerScores(const void* body, int length) = 0;
    virtual void ShowLookCardRequest(int userId) = 0;
    // The advert pane's target (WM_GAME_ADVERT_URL), kNoTarget without the pane.
    virtual krel::MessageTarget GetAdvertPaneTarget() = 0;
};

// The game's views of the running application's main window; null when there is no main
// window or it is not the game's.
CCardGameViews* FindCardGameViews();
