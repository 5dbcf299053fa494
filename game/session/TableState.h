#pragma once

// The client's copy of the table: the last table record of the own chair with the status
// word inside it, the last round result, the points of the current trick, the own
// automatic-play counter and the game flag. Also the one-slot base of the table's game
// objects and the chair and view helpers of every pane of the table.
//
// Chairs are the server's numbering 0..5; view positions are the screen's, the own chair
// always at 5 (bottom) and chair (own + i) mod 6 at i - 1.

#include "game/table/Geometry.h"
#include "rules/GameRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace krel {

// Polymorphic base of the table state, the seat panels and the card table.
class CGameObjectBase {
public:
    virtual ~CGameObjectBase() = default;
};

// Bits of the table status word (GAME_TABLE_INFO::dwStatus).
enum TableStatusBits : uint32_t {
    TS_PLAYING = 0x1,
    TS_WAITING_AUCTION = 0x2,
    TS_WAITING_THROW = 0x100,
    TS_WAITING_BEAT = 0x200,
    TS_WAITING_SHOW = 0x2000,
    TS_WAITING_SHOW_LL = 0x4000,
    TS_WAITING_MINGPAI = 0x8000,
    TS_WAITING_MINGPAI_HAND = 0x20000,
    TS_WAITING_DEALOK = 0x40000,
    TS_WAITING_JINGGONG = 0x80000,
    TS_WAITING_HUANGONG = 0x200000,
    TS_WAITING_XUANDIAN = 0x400000,
};

inline constexpr int kChairCount = 6;
inline constexpr int kOwnView = 5;
inline constexpr int kShownMingPaiSeconds = 5;
inline constexpr int kAuctionStartValue = 999999;
inline constexpr int kAutoPlayWarningSeconds = 10;
inline constexpr int kAutoPlayEscapeSeconds = 5;
inline constexpr TableRect kTableStateRepaintRect{0, 0, 180, 60};

// What the table state asks of the application and its table view. The application
// implements it; every operation does nothing by default.
class CTableStateHost {
public:
    virtual ~CTableStateHost() = default;

    virtual bool IsOnlooker() const { return false; }
    // A timed message box (UTF-8 text) that closes by itself after the seconds.
    virtual void ShowTimedMessage(const std::string& text, int seconds) {
        (void)text;
        (void)seconds;
    }
    // Leaves the running game (counted as an escape) and closes the main window.
    virtual void LeaveGame() {}
    virtual void CloseMainWindow() {}
    // The seat clock's take-over flag (the clock runs the take-over seconds from then on).
    virtual void SetTakeOverClock() {}
    // The table view's automatic play switched off and on again.
    virtual void RestartAutoPlay() {}
    // Repaints a rectangle of the table view at once with its background and the seat
    // panels; nothing without a table view.
    virtual void RepaintTableRect(const TableRect& rect) { (void)rect; }
};

class CTableState : public CGameObjectBase {
public:
    CTableState();

    void SetHost(CTableStateHost* host) { m_pHost = host; }
    CTableStateHost* GetHost() const { return m_pHost; }

    // Status word.
    void SetStatus(uint32_t value) { m_TableInfo.dwStatus = value; }
    void AddStatus(uint32_t bits) { m_TableInfo.dwStatus |= bits; }
    void RemoveStatus(uint32_t bits) { m_TableInfo.dwStatus &= ~bits; }
    uint32_t GetStatus() const { return m_TableInfo.dwStatus; }
    int HasStatus(uint32_t bits) const { return (m_TableInfo.dwStatus & bits) == bits ? 1 : 0; }
    int IsStatus(uint32_t value) const { return m_TableInfo.dwStatus == value ? 1 : 0; }
    int IsIdle() const { return m_TableInfo.dwStatus == 0 ? 1 : 0; }
    int MustBeat() const { return (m_TableInfo.dwStatus & TS_WAITING_BEAT) != 0 ? 1 : 0; }
    // Seconds of a wait; only the exact values 0x100, 0x2000, 0x8000 and 0x80000 answer.
    int GetWaitSeconds(uint32_t status) const;
    // The own hand may hold up to 64 cards while tribute or its return runs.
    bool InTributePhase() const {
        return (m_TableInfo.dwStatus & (TS_WAITING_JINGGONG | TS_WAITING_HUANGONG)) != 0;
    }

    // Record access.
    int GetRoundNo() const { return m_TableInfo.nRoundNo; }
    int GetBaseScore() const { return m_TableInfo.nBaseScore; }
    int GetCurrentChair() const { return m_TableInfo.nCurrentChair; }
    int GetDealerChair() const { return m_TableInfo.nDealerChair; }
    int GetThinkSeconds() const { return m_TableInfo.nThinkSeconds; }
    int GetAutoPlayLimit() const { return m_TableInfo.nAutoPlayLimit; }
    int GetAfterPlaySeconds() const { return m_TableInfo.nAfterPlaySeconds; }
    int IsTakeOver() const { return m_TableInfo.bTakeOver; }
    int IsHistoryEmpty() const { return m_TableInfo.nHistoryCount == 0 ? 1 : 0; }
    int GetLastResult() const { return m_TableInfo.nLastResult; }
    // The card count of a chair's seat record; 0 for a chair outside 0..5.
    int GetSeatCardCount(int chair) const;

    // Events.
    void OnStartGameInfo(const GAME_START_INFO& start);
    void OnGameEntered();
    void OnGameEnded();
    void ResetAutoPlayCount() { m_nAutoPlayCount = 0; }
    void OnAutoPlayed();
    // The smallest bid of the six seat records, from 999999.
    int GetAuctionMinimum() const;
    void RepaintTable();

    GAME_TABLE_INFO m_TableInfo{};
    GAME_RESULT_INFO m_LastResult{};
    int m_nTrickPoints = 0;
    int m_nAutoPlayCount = 0;
    int m_bGameFlag = 0;

private:
    CTableStateHost* m_pHost = nullptr;
};

// The own chair that the one-argument chair helpers use; the application installs its
// source once it knows the chair. Without one the own chair is 0.
void SetOwnChairSource(std::function<int()> source);
int GetOwnChair();

// The table view's client size as the application reports it (false without a table view);
// the getters answer -1 without one.
void SetTableViewSizeSource(std::function<bool(int& width, int& height)> source);
int GetTableViewWidth();
int GetTableViewHeight();

// The own chair -> 5, chair (own + i) mod 6 -> i - 1; -1 for a chair or own chair outside
// 0..5.
int ChairToView(int chair, int ownChair);
// 5 -> the own chair, p -> (own + p + 1) mod 6; -1 for a view or own chair outside 0..5.
int ViewToChair(int view, int ownChair);
int ChairToView(int chair);
int ViewToChair(int view);

int NextChair(int chair);
int PrevChair(int chair);
// p 0 gives 1 and 5; any other p gives p - 1 and (p + 1) mod 6.
void GetNeighbourChairs(int p, int& a, int& b);

// Layout constants by screen size.
int GetSeatPanelOffset(bool smallScreen);
int GetHandOffsetY(bool smallScreen);
// Geometry constants of the seat-panel painter, in pixels.
inline constexpr std::array<int, 6> kSeatPanelGeometry{24, 79, 270, 42, 176, 23};
constexpr int SeatPictureIndex(int index) {
    return index;
}

} // namespace krel
