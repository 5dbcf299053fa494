// The game's views over the game's main window: every operation of the views interface
// forwards to the table view (its reactions, state, timers, card table, seat panels and seat
// clock) or to the side panes; with a pane missing, its operations do nothing. The adapter
// keeps no state of its own. FindCardGameViews uses it when the main window does not
// implement CCardGameViews itself.
#pragma once

#include "game/session/CardGameViews.h"

class CMainFrame;

// Two numbering systems meet in this interface. Parameters called chair are table chairs as the
// server sends them, while parameters called view are screen positions. CCardGameNotifyHandler
// converts with krel::ChairToView before it calls an operation that takes a view, and skips the
// call or tests for a negative result where a chair has no view.
class CCardGameFrameViews : public CCardGameViews {
public:
    // With the default null frame the adapter can exist before there is a window, and Attach
    // supplies the pointer later.
    explicit CCardGameFrameViews(CMainFrame* frame = nullptr) : m_pFrame(frame) {}
    // Only replaces the pointer; the frame held before is neither told nor deleted. Passing null
    // detaches the adapter again.
    void Attach(CMainFrame* frame) { m_pFrame = frame; }

    bool HasTableView() override;
    // The result has to be tested before its pointers are followed, as CCardGameNotifyHandler does
    // each time it reads pFlags.
    CARDVIEWSTATE GetViewState() override;
    // Callers have to expect null here, which stands for having no card table to draw on.
    krel::CTableCards* GetTableCards() override;
    void SetViewTimer(int id, int milliseconds) override;
    void KillViewTimer(int id) override;
    void Invalidate(bool erase) override;
    void UpdateWindow() override;
    // Operations with a body and a length take the raw notification. CCardGameNotifyHandler passes
    // it on only once the body has at least the length that GameBodyLength names for its id.
    void OnPlayerReady(const void* body, int length) override;
    void OnScoreUpdate(const void* body, int length) override;
    void OnTableReset() override;
    void OnCardsThrown(const void* body, int length) override;
    void OnShowCards(const void* body, int length) override;
    void OnKanPaiCards(const void* body, int length) override;
    void OnPlayerPassed(const void* body, int length) override;
    void OnNewRound() override;
    void OnLeaveAsk(const void* body, int length) override;
    void OnLeaveReply(const void* body, int length) override;
    void OnOnlineReply(const void* body, int length) override;
    void OnHuanGongPoll(const void* body, int length) override;
    void StoreHandValues(const void* body, int length) override;
    void OnKanPaiAllow(const void* body, int length) override;
    void StartSeatClock(const void* body, int length) override;
    void ShowAuctionDialog() override;
    void AddAuctionBid(const void* body, int length) override;
    void SetJinGongInfo(const void* body, int length) override;
    void SetHuanGongInfo(const void* body, int length) override;
    void OnDealStart() override;
    void OnGameEnd(const krel::GAME_RESULT_INFO& result) override;
    void OnAuctionFinished() override;
    void SendHandValues() override;
    void HideChoiceButtons() override;
    bool CanThrow() override;
    bool CanPass() override;
    void EnableThrowButton(bool enable) override;
    void EnablePassButton(bool enable) override;
    void ShowControl(int id, bool show) override;
    void ResetTable() override;
    void ResetAfterGame() override;
    void StopPlaying() override;
    void LayoutSeatPanels() override;
    void RedrawClockArea() override;
    void RedrawSeatCards(int view) override;
    void DrawCentreCards() override;
    void SetCardsSelectable(int selectable) override;
    void AnimateGivenCards(krel::CardId card, const krel::TableRect& from,
                           const krel::TableRect& to) override;
    // CCardGameNotifyHandler picks this variant when a known card leaves the own hand in the
    // 64-slot layout, and uses AnimateGivenCards for its other flights.
    void AnimateGivenCardsEx(krel::CardId card, const krel::TableRect& from,
                             const krel::TableRect& to) override;
    void AnimateCardFlight(int view) override;
    krel::TablePoint GetTableSlotPosition(int slot) override;
    // The reference to an array of six makes the compiler refuse a shorter buffer. The index is
    // the chair, not the view.
    void SetReadyStates(const std::uint8_t (&sides)[6]) override;
    void RedrawSeat(int view) override;
    void DrawSeats() override;
    void HideWait() override;
    void HideWait2() override;
    void RedrawWait() override;
    void DrawWait() override;
    void DrawWait2() override;
    void EraseMarks() override;
    void SetAutoPlayMark(int chair, int value) override;
    void SetGeMingMark(int chair, int value) override;
    void SetDecidingMark(int chair, int value) override;
    void SetXuanDianMark(int chair, int value) override;
    // Read before SetKaiDianMark so that a repeated announcement for the same chair can be
    // ignored.
    int GetKaiDianMark(int chair) override;
    void SetKaiDianMark(int chair, int value) override;
    void SetZouKePlace(int chair, int place) override;
    void SetPlayMark(int chair, int value) override;
    void SetPassMark(int chair, int value) override;
    int GetClockSeat() override;
    void StartClockFor(int view, int seconds) override;
    void StartClock(int view) override;
    void SetClockMode(int lead) override;
    void SetClockSeconds(int seconds) override;
    void StopClockRunning() override;
    void DrawClock() override;
    void RepaintClock() override;
    bool HasChatView() override;
    void ShowRoundHeader(int round, int baseScore) override;
    void ShowLookOnPermission(const void* body, int length) override;
    void UpdatePlayerScores(const void* body, int length) override;
    void ShowLookCardRequest(int userId) override;
    krel::MessageTarget GetAdvertPaneTarget() override;

private:
    // Not owned: the class declares no destructor and never deletes the frame, so whoever attached
    // it must attach null or another frame before this one goes away.
    CMainFrame* m_pFrame;
};
