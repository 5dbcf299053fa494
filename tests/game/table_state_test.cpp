/*
 * Checks the table state object and the free chair helper functions against fixed values, one
 * behaviour per test. The state tests build a CTableState, write its public record or feed it a
 * start record, then read the result back. Where the state has to act on the outside, a recording
 * host turns the calls into strings whose order is compared. The chair tests use process-wide
 * sources for the own chair and the view size, so a test that installs one takes it out again
 * before it ends; left in place, it would change the starting values other tests expect.
 */
#include "game/session/TableState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace krel {
namespace {

// Writes the actions as strings into one list, so a test can compare what was called and in which
// order. The onlooker answer is a plain field that the test sets beforehand.
class RecordingHost : public CTableStateHost {
public:
    bool IsOnlooker() const override { return onlooker; }
    void ShowTimedMessage(const std::string& text, int seconds) override {
        events.push_back("box " + std::to_string(seconds) + " " + text);
    }
    void LeaveGame() override { events.push_back("leave"); }
    void CloseMainWindow() override { events.push_back("close"); }
    void SetTakeOverClock() override { events.push_back("take over"); }
    void RestartAutoPlay() override { events.push_back("auto off on"); }
    void RepaintTableRect(const TableRect& rect) override {
        events.push_back("repaint " + std::to_string(rect.right) + "x" +
                         std::to_string(rect.bottom));
    }

    bool onlooker = false;
    std::vector<std::string> events;
};

TEST(TableStateTest, ConstructionZeroesTheRecordsAndSetsNoBanker) {
    CTableState state;
    // The banker seat starts at -1 because 0 is a real seat number; the other values checked here
    // start at 0.
    EXPECT_EQ(state.m_TableInfo.nBankerSeat, -1);
    EXPECT_EQ(state.GetStatus(), 0u);
    EXPECT_EQ(state.IsIdle(), 1);
    EXPECT_EQ(state.m_TableInfo.nHandCards[53], 0);
    EXPECT_EQ(state.m_LastResult.nOutcome, 0);
    EXPECT_EQ(state.m_nTrickPoints, 0);
    EXPECT_EQ(state.m_nAutoPlayCount, 0);
    EXPECT_EQ(state.m_bGameFlag, 0);
}

TEST(TableStateTest, StatusWordOperations) {
    CTableState state;
    // 0x301 contains both bits of 0x101, so HasStatus accepts it, while IsStatus wants the whole
    // word to be equal and refuses it.
    state.SetStatus(0x301);
    EXPECT_EQ(state.HasStatus(0x101), 1);
    EXPECT_EQ(state.IsStatus(0x101), 0);
    EXPECT_EQ(state.IsStatus(0x301), 1);
    EXPECT_EQ(state.MustBeat(), 1);
    EXPECT_EQ(state.IsIdle(), 0);
    state.SetStatus(0x100);
    // HasStatus needs the full mask: of 0x101 only the 0x100 part is set here, and a partial match
    // counts as no.
    EXPECT_EQ(state.HasStatus(0x101), 0);
    EXPECT_EQ(state.MustBeat(), 0);
    state.AddStatus(TS_WAITING_JINGGONG | TS_PLAYING);
    EXPECT_EQ(state.GetStatus(), 0x80101u);
    EXPECT_TRUE(state.InTributePhase());
    // Removing a bit that is not set does no harm. The word is 0x80101, the waiting-beat bit is
    // absent, and only 0x80000 goes, which leaves 0x101.
    state.RemoveStatus(TS_WAITING_JINGGONG | TS_WAITING_BEAT);
    EXPECT_EQ(state.GetStatus(), 0x101u);
    EXPECT_FALSE(state.InTributePhase());
    state.SetStatus(TS_WAITING_HUANGONG);
    EXPECT_TRUE(state.InTributePhase());
}

TEST(TableStateTest, WaitSecondsAnswerOnlyTheExactValues) {
    CTableState state;
    state.m_TableInfo.nThinkSeconds = 25;
    state.m_TableInfo.nShowSeconds = 10;
    state.m_TableInfo.byTributeSeconds = 20;
    // The lookup compares the whole word and tests no single bits: 0x100 gives the 25 think
    // seconds, but 0x101 and 0x301, which contain it, give 0. The 5 for 0x8000 comes from none of
    // the three fields set above.
    const std::pair<uint32_t, int> cases[] = {
        {0x100, 25}, {0x2000, 10}, {0x8000, 5}, {0x80000, 20}, {0x101, 0},
        {0x301, 0},  {0, 0},       {0x4000, 0}, {0x80001, 0},  {0xFFFFFFFF, 0},
    };
    for (const auto& [status, seconds] : cases) {
        EXPECT_EQ(state.GetWaitSeconds(status), seconds) << std::hex << status;
    }
}

TEST(TableStateTest, StartRecordCopiesItsFieldsAndTheTailBlock) {
    CTableState state;
    // These values go in first so that the checks at the end can tell a kept field from an
    // overwritten one. The start record brings 8 rounds and bottom card 222, yet 77 and 123 must
    // remain. The automatic-play count of 4 is the opposite case and must drop to 0.
    state.m_nAutoPlayCount = 4;
    state.m_TableInfo.nRoundCount = 77;
    state.m_TableInfo.nBottomCard = 123;
    state.m_TableInfo.nTrickPoints = 35;
    state.m_TableInfo.nScoreTotals[0] = 9;

    GAME_START_INFO start{};
    start.nRoundNo = 3;
    start.nStakeUnit = 4;
    start.nBaseScore = 20;
    start.nCurrentChair = 2;
    start.nBankerSeat = 5;
    start.nDealerChair = 1;
    start.nRoundSeat = 4;
    start.nAuctionSeconds = 15;
    start.nThinkSeconds = 25;
    start.nAutoPlayLimit = 3;
    start.nAfterPlaySeconds = 2;
    start.nShowSeconds = 10;
    start.bTakeOver = 1;
    start.nRoundCount = 8;
    // Ten cards, then -1 to the end of the hand; entries 9 and 10 are checked later as the two
    // sides of that boundary.
    for (int i = 0; i < kHandSize; ++i) {
        start.nHandCards[i] = i < 10 ? i : -1;
    }
    start.nChairPoints[5] = 40;
    start.SeatRecords[3].byCardCount = 54;
    start.SeatRecords[3].nBid = 7;
    start.dwStatus = 0x40001;
    start.nBottomCard = 222;
    start.nStartKind = 2;
    start.nFirstCard = 153;
    start.nFirstCardOwner = 3;
    start.byTributeSeconds = 20;
    start.nTributeDue = 1;
    start.nReturnDue = 1;
    start.bySeriesMode = 1;
    start.byRoundStarted = 1;

    state.OnStartGameInfo(start);
    const GAME_TABLE_INFO& t = state.m_TableInfo;
    EXPECT_EQ(t.dwStatus, 0x40001u);
    EXPECT_EQ(t.nRoundNo, 3);
    EXPECT_EQ(t.nStakeUnit, 4);
    EXPECT_EQ(t.nBaseScore, 20);
    EXPECT_EQ(t.nCurrentChair, 2);
    EXPECT_EQ(t.nDealerChair, 1);
    EXPECT_EQ(t.nRoundSeat, 4);
    EXPECT_EQ(t.nAuctionSeconds, 15);
    EXPECT_EQ(t.nThinkSeconds, 25);
    EXPECT_EQ(t.nAutoPlayLimit, 3);
    EXPECT_EQ(t.nAfterPlaySeconds, 2);
    EXPECT_EQ(t.nShowSeconds, 10);
    EXPECT_EQ(t.bTakeOver, 1);
    EXPECT_EQ(t.nHandCards[9], 9);
    EXPECT_EQ(t.nHandCards[10], -1);
    EXPECT_EQ(t.nChairPoints[5], 40);
    EXPECT_EQ(t.SeatRecords[3].byCardCount, 54);
    EXPECT_EQ(state.GetSeatCardCount(3), 54);
    EXPECT_EQ(t.nBankerSeat, 5);
    EXPECT_EQ(t.nFirstCard, 153);
    EXPECT_EQ(t.nFirstCardOwner, 3);
    EXPECT_EQ(t.byTributeSeconds, 20);
    EXPECT_EQ(t.nTributeDue, 1);
    EXPECT_EQ(t.nReturnDue, 1);
    EXPECT_EQ(t.bySeriesMode, 1);
    EXPECT_EQ(t.byRoundStarted, 1);
    // Not copied.
    EXPECT_EQ(t.nRoundCount, 77);
    EXPECT_EQ(t.nBottomCard, 123);
    EXPECT_EQ(t.nTrickPoints, 35);
    EXPECT_EQ(t.nScoreTotals[0], 9);
    EXPECT_EQ(state.m_nAutoPlayCount, 0);
    // Seat 3 brought a bid of 7, but the other five seats brought 0, so the smallest bid of the
    // six is 0.
    EXPECT_EQ(state.GetAuctionMinimum(), 0);
}

TEST(TableStateTest, RecordGetters) {
    CTableState state;
    GAME_TABLE_INFO& t = state.m_TableInfo;
    t.nRoundNo = 6;
    t.nBaseScore = 30;
    t.nCurrentChair = 4;
    t.nDealerChair = 2;
    t.nThinkSeconds = 25;
    t.nAutoPlayLimit = 9;
    t.nAfterPlaySeconds = 2;
    t.bTakeOver = 1;
    t.nLastResult = 3;
    EXPECT_EQ(state.GetRoundNo(), 6);
    EXPECT_EQ(state.GetBaseScore(), 30);
    EXPECT_EQ(state.GetCurrentChair(), 4);
    EXPECT_EQ(state.GetDealerChair(), 2);
    EXPECT_EQ(state.GetThinkSeconds(), 25);
    EXPECT_EQ(state.GetAutoPlayLimit(), 9);
    EXPECT_EQ(state.GetAfterPlaySeconds(), 2);
    EXPECT_EQ(state.IsTakeOver(), 1);
    EXPECT_EQ(state.GetLastResult(), 3);
    EXPECT_EQ(state.IsHistoryEmpty(), 1);
    t.nHistoryCount = 5;
    EXPECT_EQ(state.IsHistoryEmpty(), 0);
    // Seats run from 0 to 5. The values just outside on both sides must give 0 and must not read
    // past the records.
    EXPECT_EQ(state.GetSeatCardCount(-1), 0);
    EXPECT_EQ(state.GetSeatCardCount(6), 0);
}

TEST(TableStateTest, AuctionMinimum) {
    CTableState state;
    EXPECT_EQ(state.GetAuctionMinimum(), 0);
    const int bids[] = {5, 3, 7, 9, 4, 6};
    for (int i = 0; i < 6; ++i) {
        state.m_TableInfo.SeatRecords[i].nBid = bids[i];
    }
    // The result is the smallest bid of the six seats, here the 3 of seat 1, whatever the seat
    // order.
    EXPECT_EQ(state.GetAuctionMinimum(), 3);
    for (SeatRecord& seat : state.m_TableInfo.SeatRecords) {
        seat.nBid = 1000000;
    }
    // The answer is bounded at 999999: with a bid of 1000000 in all six seats it is still 999999,
    // a value that no seat holds.
    EXPECT_EQ(state.GetAuctionMinimum(), 999999);
}

TEST(TableStateTest, GameFlagAndRepaint) {
    RecordingHost host;
    CTableState state;
    state.OnGameEntered();
    // Entering with status 0 leaves the flag down. It goes up only once a status such as 0x100 is
    // set before the call.
    EXPECT_EQ(state.m_bGameFlag, 0);
    state.SetStatus(0x100);
    state.OnGameEntered();
    EXPECT_EQ(state.m_bGameFlag, 1);
    state.OnGameEnded(); // without a host: no repaint, no failure
    EXPECT_EQ(state.m_bGameFlag, 0);
    state.SetHost(&host);
    state.OnGameEnded();
    // The flag was already 0 before this second call, so the repaint does not depend on the flag
    // changing. The list holds one entry because the host was installed after the first end.
    EXPECT_EQ(host.events, (std::vector<std::string>{"repaint 180x60"}));
}

struct AutoPlayCase {
    int limit;
    int takeOver;
    bool onlooker;
    int plays;
    std::vector<std::string> events;
};

// Runs a number of automatic plays per case and compares the full event list. An automatic play
// first restarts the auto-play, then the count is judged: one below the limit brings the warning,
// the limit itself brings the consequence. With limit 3 the second play warns and the third acts;
// with limit 1 the first play acts at once and no warning appears. Without take-over the order is
// leave, message, close. A limit of 0 or an onlooker switches the whole mechanism off.
TEST(TableStateTest, AutomaticPlaysWarnThenTakeOverOrEscape) {
    const std::string warnTakeOver =
        "box 10 警告！您已经有2次自动出牌/放弃，再次出现这种情况，系统将接管牌局！！！";
    const std::string warnEscape =
        "box 10 警告！您已经有2次自动出牌/放弃，再次出现这种情况，系统将作断线逃跑处理！！！";
    const AutoPlayCase cases[] = {
        {3, 1, false, 1, {"auto off on"}},
        {3, 1, false, 2, {"auto off on", "auto off on", warnTakeOver}},
        {3, 1, false, 3, {"auto off on", "auto off on", warnTakeOver, "auto off on", "take over"}},
        {3,
         0,
         false,
         3,
         {"auto off on", "auto off on", warnEscape, "auto off on", "leave",
          "box 5 您已经有3次自动出牌/放弃，系统对此作断线逃跑处理。", "close"}},
        {1, 1, false, 1, {"auto off on", "take over"}},
        {1,
         0,
         false,
         1,
         {"auto off on", "leave", "box 5 您已经有1次自动出牌/放弃，系统对此作断线逃跑处理。",
          "close"}},
        {0, 0, false, 4, {}},
        {3, 0, true, 4, {}},
    };
    for (const AutoPlayCase& c : cases) {
        RecordingHost host;
        host.onlooker = c.onlooker;
        CTableState state;
        state.SetHost(&host);
        state.m_TableInfo.nAutoPlayLimit = c.limit;
        state.m_TableInfo.bTakeOver = c.takeOver;
        for (int i = 0; i < c.plays; ++i) {
            state.OnAutoPlayed();
        }
        EXPECT_EQ(host.events, c.events) << "limit " << c.limit << " plays " << c.plays;
        // The condition groups as (limit is 0 or onlooker) ? 0 : plays, so in the switched-off
        // cases the count itself must stay at 0 too.
        EXPECT_EQ(state.m_nAutoPlayCount, c.limit == 0 || c.onlooker ? 0 : c.plays);
    }
}

TEST(TableStateTest, AutoPlayCountRestartsWithAButtonOrAStartRecord) {
    CTableState state;
    // A limit of 100 keeps two plays far from the warning. No host is installed, so this also
    // shows that counting works without one.
    state.m_TableInfo.nAutoPlayLimit = 100;
    state.OnAutoPlayed();
    state.OnAutoPlayed();
    EXPECT_EQ(state.m_nAutoPlayCount, 2);
    state.ResetAutoPlayCount();
    EXPECT_EQ(state.m_nAutoPlayCount, 0);
}

TEST(ChairHelpersTest, ChairsAndViewsWithOwnChairTwo) {
    // The own chair sits at view 5 and the next chair at view 0, which fits view = (chair - own +
    // 5) mod 6. For own chair 2, chair 0 gives (0 - 2 + 5) mod 6 = 3. Chairs outside 0 to 5 give
    // -1.
    const std::pair<int, int> chairToView[] = {{2, 5}, {3, 0},  {4, 1},   {5, 2},   {0, 3},
                                               {1, 4}, {6, -1}, {-1, -1}, {100, -1}};
    for (const auto& [chair, view] : chairToView) {
        EXPECT_EQ(ChairToView(chair, 2), view) << chair;
        if (view >= 0) {
            EXPECT_EQ(ViewToChair(view, 2), chair) << view;
        }
    }
    EXPECT_EQ(ViewToChair(6, 2), -1);
    EXPECT_EQ(ViewToChair(-1, 2), -1);
    // A bad own chair makes the result -1 as well, even when the other argument is in range.
    EXPECT_EQ(ChairToView(1, -1), -1);
    EXPECT_EQ(ViewToChair(5, 7), -1);
    for (int own = 0; own < 6; ++own) {
        for (int chair = 0; chair < 6; ++chair) {
            EXPECT_EQ(ViewToChair(ChairToView(chair, own), own), chair);
        }
        EXPECT_EQ(ChairToView((own + 3) % 6, own), 2); // the partner sits at the top
    }
}

TEST(ChairHelpersTest, OwnChairComesFromTheInstalledSource) {
    EXPECT_EQ(GetOwnChair(), 0);
    EXPECT_EQ(ViewToChair(5), 0);
    int own = 4;
    // The lambda refers to a local variable, so the helpers see a later change of own at once. For
    // the same reason the source must be removed before this test returns.
    SetOwnChairSource([&own] { return own; });
    EXPECT_EQ(ViewToChair(5), 4);
    EXPECT_EQ(ChairToView(5), 0);
    own = 1;
    EXPECT_EQ(ChairToView(1), 5);
    EXPECT_EQ(ViewToChair(0), 2);
    SetOwnChairSource(nullptr);
    EXPECT_EQ(GetOwnChair(), 0);
}

TEST(ChairHelpersTest, TableViewSizeIsMinusOneWithoutAView) {
    EXPECT_EQ(GetTableViewWidth(), -1);
    EXPECT_EQ(GetTableViewHeight(), -1);
    bool exists = true;
    // The return value decides, not the numbers: the lambda fills in width and height even when it
    // returns false, and the getters must still answer -1.
    SetTableViewSizeSource([&exists](int& width, int& height) {
        width = 1016;
        height = 695;
        return exists;
    });
    EXPECT_EQ(GetTableViewWidth(), 1016);
    EXPECT_EQ(GetTableViewHeight(), 695);
    exists = false;
    EXPECT_EQ(GetTableViewWidth(), -1);
    SetTableViewSizeSource(nullptr);
    EXPECT_EQ(GetTableViewHeight(), -1);
}

TEST(ChairHelpersTest, NeighboursAndNextChairs) {
    struct Case {
        int p;
        int a;
        int b;
    };
    // The first output is not the same side for every chair: chair 0 gives 1 and then 5 (next,
    // previous), while chair 3 gives 2 and then 4 (previous, next). Callers should treat the two
    // as a pair without direction.
    for (const Case& c : {Case{0, 1, 5}, Case{5, 4, 0}, Case{3, 2, 4}, Case{1, 0, 2}}) {
        // -9 is no chair number, so an output that was left unwritten fails the comparison.
        int a = -9;
        int b = -9;
        GetNeighbourChairs(c.p, a, b);
        EXPECT_EQ(a, c.a) << c.p;
        EXPECT_EQ(b, c.b) << c.p;
    }
    EXPECT_EQ(NextChair(5), 0);
    EXPECT_EQ(NextChair(2), 3);
    EXPECT_EQ(PrevChair(0), 5);
    EXPECT_EQ(PrevChair(3), 2);
    EXPECT_EQ(GetSeatPanelOffset(true), 70);
    EXPECT_EQ(GetSeatPanelOffset(false), 80);
    EXPECT_EQ(GetHandOffsetY(true), -10);
    EXPECT_EQ(GetHandOffsetY(false), 20);
    EXPECT_EQ(SeatPictureIndex(7), 7);
}

} // namespace
} // namespace krel
