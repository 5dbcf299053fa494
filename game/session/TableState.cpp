/*
 * Keeps the client's copy of the table record, counts the own automatic plays and turns chair
 * numbers into screen positions. A start record overwrites the fields it shares with the table
 * record and resets the counter. Effects on the window go through the host and are skipped without
 * one. The chair and size helpers ask installed callbacks at each call, so their answers can
 * change between calls.
 */
#include "game/session/TableState.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace krel {

namespace {

// The function-local static is built on first use, so a source can be installed even while other
// globals are still being constructed.
std::function<int()>& OwnChairSource() {
    static std::function<int()> source;
    return source;
}

std::function<bool(int&, int&)>& TableViewSizeSource() {
    static std::function<bool(int&, int&)> source;
    return source;
}

bool IsChair(int chair) {
    return chair >= 0 && chair < kChairCount;
}

std::string WithCount(const char* format, int count) {
    std::string text = format;
    const std::size_t at = text.find("%d");
    if (at != std::string::npos) {
        text.replace(at, 2, std::to_string(count));
    }
    return text;
}

// The start record's block from nFirstCard to the end lies in the table record as it is.
constexpr std::size_t kStartBlockSize =
    sizeof(GAME_START_INFO) - offsetof(GAME_START_INFO, nFirstCard);
// These checks guard the block copy in OnStartGameInfo: 24 bytes from nFirstCard must end exactly
// where nScoreTotals begins, or the copy would overrun the totals or stop short of them.
static_assert(kStartBlockSize == 24);
static_assert(offsetof(GAME_TABLE_INFO, nFirstCard) + kStartBlockSize ==
              offsetof(GAME_TABLE_INFO, nScoreTotals));

} // namespace

CTableState::CTableState() {
    m_TableInfo.nBankerSeat = -1;
}

// The whole word is compared, not its bits: TS_WAITING_THROW together with TS_PLAYING is 0x101 and
// yields 0.
int CTableState::GetWaitSeconds(uint32_t status) const {
    switch (status) {
    case TS_WAITING_THROW:
        return m_TableInfo.nThinkSeconds;
    case TS_WAITING_SHOW:
        return m_TableInfo.nShowSeconds;
    case TS_WAITING_MINGPAI:
        return kShownMingPaiSeconds;
    case TS_WAITING_JINGGONG:
        return m_TableInfo.byTributeSeconds;
    default:
        return 0;
    }
}

int CTableState::GetSeatCardCount(int chair) const {
    return IsChair(chair) ? m_TableInfo.SeatRecords[chair].byCardCount : 0;
}

void CTableState::OnStartGameInfo(const GAME_START_INFO& start) {
    GAME_TABLE_INFO& t = m_TableInfo;
    t.dwStatus = start.dwStatus;
    t.nRoundNo = start.nRoundNo;
    t.nStakeUnit = start.nStakeUnit;
    t.nBaseScore = start.nBaseScore;
    t.nCurrentChair = start.nCurrentChair;
    t.nDealerChair = start.nDealerChair;
    t.nRoundSeat = start.nRoundSeat;
    t.nAuctionSeconds = start.nAuctionSeconds;
    t.nThinkSeconds = start.nThinkSeconds;
    t.nAutoPlayLimit = start.nAutoPlayLimit;
    t.nAfterPlaySeconds = start.nAfterPlaySeconds;
    t.nShowSeconds = start.nShowSeconds;
    t.bTakeOver = start.bTakeOver;
    std::memcpy(t.nChairPoints, start.nChairPoints, sizeof(t.nChairPoints));
    std::memcpy(t.nHandCards, start.nHandCards, sizeof(t.nHandCards));
    std::memcpy(t.SeatRecords, start.SeatRecords, sizeof(t.SeatRecords));
    // Copies everything from nFirstCard to the end of the start record; nScoreTotals, just behind
    // the block, keeps its value.
    std::memcpy(&t.nFirstCard, &start.nFirstCard, kStartBlockSize);
    t.nBankerSeat = start.nBankerSeat;
    m_nAutoPlayCount = 0;
}

// The status must be stored before this call, since a zero word leaves the flag unchanged.
void CTableState::OnGameEntered() {
    if (m_TableInfo.dwStatus != 0) {
        m_bGameFlag = 1;
    }
}

void CTableState::OnGameEnded() {
    m_bGameFlag = 0;
    RepaintTable();
}

// With a limit of 3, the first call only restarts automatic play, the second also warns, and the
// third ends in take-over or escape. A limit of 1 gives no warning, because the count is already 1
// when compared with 0. With a limit of 0, or for an onlooker, nothing is counted.
void CTableState::OnAutoPlayed() {
    const int limit = m_TableInfo.nAutoPlayLimit;
    if (limit == 0 || (m_pHost != nullptr && m_pHost->IsOnlooker())) {
        return;
    }
    ++m_nAutoPlayCount;
    if (m_pHost == nullptr) {
        return;
    }
    m_pHost->RestartAutoPlay();
    const bool takeOver = m_TableInfo.bTakeOver != 0;
    if (m_nAutoPlayCount == limit - 1) {
        const char* format =
            takeOver
                ? "警告！您已经有%d次自动出牌/放弃，再次出现这种情况，系统将接管牌局！！！"
                : "警告！您已经有%d次自动出牌/放弃，再次出现这种情况，系统将作断线逃跑处理！！！";
        m_pHost->ShowTimedMessage(WithCount(format, m_nAutoPlayCount), kAutoPlayWarningSeconds);
    } else if (m_nAutoPlayCount >= limit) {
        if (takeOver) {
            m_pHost->SetTakeOverClock();
            return;
        }
        m_pHost->LeaveGame();
        m_pHost->ShowTimedMessage(
            WithCount("您已经有%d次自动出牌/放弃，系统对此作断线逃跑处理。", m_nAutoPlayCount),
            kAutoPlayEscapeSeconds);
        m_pHost->CloseMainWindow();
    }
}

// A seat whose nBid is 0 counts too and brings the result down to 0 or less.
int CTableState::GetAuctionMinimum() const {
    int minimum = kAuctionStartValue;
    for (const SeatRecord& seat : m_TableInfo.SeatRecords) {
        if (seat.nBid < minimum) {
            minimum = seat.nBid;
        }
    }
    return minimum;
}

void CTableState::RepaintTable() {
    if (m_pHost != nullptr) {
        m_pHost->RepaintTableRect(kTableStateRepaintRect);
    }
}

void SetOwnChairSource(std::function<int()> source) {
    OwnChairSource() = std::move(source);
}

int GetOwnChair() {
    const std::function<int()>& source = OwnChairSource();
    return source ? source() : 0;
}

void SetTableViewSizeSource(std::function<bool(int& width, int& height)> source) {
    TableViewSizeSource() = std::move(source);
}

namespace {

bool TableViewSize(int& width, int& height) {
    const std::function<bool(int&, int&)>& source = TableViewSizeSource();
    return source && source(width, height);
}

} // namespace

int GetTableViewWidth() {
    int width = 0;
    int height = 0;
    return TableViewSize(width, height) ? width : -1;
}

int GetTableViewHeight() {
    int width = 0;
    int height = 0;
    return TableViewSize(width, height) ? height : -1;
}

// With own chair 2, chair 3 gives 1 - 1 = 0 and chair 1 gives 5 - 1 = 4. Adding kChairCount keeps
// the remainder from going negative; the own chair has its own branch because the formula would
// give -1.
int ChairToView(int chair, int ownChair) {
    if (!IsChair(chair) || !IsChair(ownChair)) {
        return -1;
    }
    if (chair == ownChair) {
        return kOwnView;
    }
    return (chair - ownChair + kChairCount) % kChairCount - 1;
}

// Undoes ChairToView: with own chair 2, view 4 gives 7 mod 6 = 1.
int ViewToChair(int view, int ownChair) {
    if (!IsChair(view) || !IsChair(ownChair)) {
        return -1;
    }
    if (view == kOwnView) {
        return ownChair;
    }
    return (ownChair + view + 1) % kChairCount;
}

int ChairToView(int chair) {
    return ChairToView(chair, GetOwnChair());
}

int ViewToChair(int view) {
    return ViewToChair(view, GetOwnChair());
}

int NextChair(int chair) {
    return (chair + 1) % kChairCount;
}

int PrevChair(int chair) {
    return (chair + 5) % kChairCount;
}

// Chair 0 stands apart because p - 1 would be -1. There a receives the following chair, whereas p
// = 5 puts the preceding chair 4 in a and 0 in b.
void GetNeighbourChairs(int p, int& a, int& b) {
    if (p == 0) {
        a = 1;
        b = 5;
        return;
    }
    a = p - 1;
    b = (p + 1) % kChairCount;
}

int GetSeatPanelOffset(bool smallScreen) {
    return smallScreen ? 70 : 80;
}

int GetHandOffsetY(bool smallScreen) {
    return smallScreen ? -10 : 20;
}

} // namespace krel
