#pragma once

// What the card table asks of the table view: painting at once, timers, sounds, the view's
// own flags and buttons, the seat panels, requests and the chat. The table view implements
// it; every operation does nothing (or answers nothing) by default. A card table without a
// host behaves as one without a table view.

#include "game/table/Geometry.h"

#include <string>

namespace krel {

// State of the table view that the card table reads and writes.
struct TableViewFlags {
    int m_nSetupState = 0;    // status set-up: 0 pending, 1 set up, 2 the wait clock ran out
    int m_bAutoPassing = 0;   // the pass under way is an automatic one
    int m_nActivePlayers = 6; // players still playing in the round
    int m_bPassedInTrick = 0; // the own player passed in the current trick
    int m_bOppositeHead = 1;  // flags sent with the own pass and throw requests
    int m_bMustPlay = 0;      // the must-play rule
    int m_bMustPlayStarted = 0;
    int m_bMustPlayEnded = 0;
    int m_nOwnTeamScore = 0; // the score box (own team = view positions 1, 3, 5)
    int m_nOtherTeamScore = 0;
    int m_bScoreBoxShown = 0;
};

// Timer ids of the table view that the card table starts or stops.
inline constexpr int kAutoPassTimer = 8;
inline constexpr int kAutoPassPeriod = 100;
inline constexpr int kStatusSetupTimer = 9;
inline constexpr int kWaitClockTimer = 10;

// Sound ids and the flags the card table plays them with.
inline constexpr int kSoundDealtCard = 2000;
inline constexpr int kSoundDealEnd = 2027;
inline constexpr int kSoundFlagsDeal = 5;

// The values a reconnect restores into one seat panel.
struct SeatRestoreValues {
    int nPoints = 0;
    int nLastScore = 0;
    int nSeriesScore = 0;
    int bGeMing = 0;
    int bKaiDian = 0;
    int bXuanDian = 0;
};

class CTableCardsHost {
public:
    virtual ~CTableCardsHost() = default;

    // The application.
    virtual bool IsOnlooker() const { return false; }
    virtual int PlaySound(int id, int flags) {
        (void)id;
        (void)flags;
        return 0;
    }
    // The game setting SortFlag (0, 1 or 2).
    virtual int GetSortFlag() const { return 0; }
    // A seated user's display name (UTF-8), empty for none.
    virtual std::string GetDisplayName(int chair) const {
        (void)chair;
        return {};
    }
    // One line into the chat pane (UTF-8 with the chat markup).
    virtual void AppendChat(const std::string& text) { (void)text; }
    // The pass memory BITSET0 of the game's own ini file.
    virtual void WritePassMemory(int passed) { (void)passed; }
    virtual int ReadPassMemory() const { return 0; }

    // Timers of the table view.
    virtual void StartTimer(int id, int milliseconds) {
        (void)id;
        (void)milliseconds;
    }
    virtual void KillTimer(int id) { (void)id; }

    // The table view's own state; none without a table view.
    virtual TableViewFlags* GetViewFlags() { return nullptr; }

    // Painting at once (the card painter): the played-card area of a view without its cards;
    // the deal pile in a rectangle with its new top card (slot -1 when a pile just became
    // empty); one card just dealt into a hand; one hand; the whole view invalidated.
    virtual void RemovePlayArea(int view) { (void)view; }
    virtual void RepaintDeckArea(const TableRect& rect, int topSlot) {
        (void)rect;
        (void)topSlot;
    }
    virtual void PaintDealtCard(int view, int slot) {
        (void)view;
        (void)slot;
    }
    virtual void RedrawSeat(int view) { (void)view; }
    virtual void InvalidateTable() {}

    // Buttons and regions of the table view.
    virtual void LayoutSeatPanels() {}
    virtual void HideStartButton() {}
    virtual void PlaceLeadButtons() {}
    virtual void ShowSortButtons() {}
    virtual void ShowAutoPlayButton() {}
    virtual void AutoPlayOn() {}
    virtual void AutoPlayOff() {}
    virtual void RedrawPointsArea() {}
    virtual void ShowDeclareControl() {}
    // The 宣点 question: 1 yes, anything else no.
    virtual int AskDeclareOppositeNoOpen() { return 0; }

    // The seat panels.
    virtual void RedrawSeatPanel(int view) { (void)view; }
    virtual void RefreshReadyMarks() {}
    virtual void RestoreSeatValues(int view, const SeatRestoreValues& values) {
        (void)view;
        (void)values;
    }
    virtual void HideWaitMarks() {}
    virtual void SetExitRequestsLeft(int count) { (void)count; }

    // Requests to the server.
    virtual void SendDealOk(int value) { (void)value; }
    virtual void SendHuanGongConfirm() {}
    virtual void SendXuanDian(int value) { (void)value; }
};

} // namespace krel
