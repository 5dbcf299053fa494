/*
 * Checks the binary table, start and result records byte by byte against a started round and a set
 * of numbered facts. The fixture prepares both sources, its helpers fill byte buffers from them,
 * and the tests read integers back at literal offsets, so a moved or resized field shows up as a
 * wrong value. Filling the start record also changes the round, which matters when a test builds
 * several records. Later tests cover adding round scores, reading records back, and buffers that
 * are too short, too long or null.
 */
#include "rules/GameRecords.h"

#include "rules/cards_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace krel {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the four bytes instead of casting the pointer, so the offset needs no alignment. There is
// no bounds check: offset + 4 must lie within the buffer.
int32_t IntAt(const Bytes& b, std::size_t offset) {
    int32_t v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// The range is half open: the byte at `to` is not looked at, so field offsets can be used directly
// as limits. An empty range counts as true.
bool AllBytes(const Bytes& b, std::size_t from, std::size_t to, uint8_t value) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                       b.begin() + static_cast<std::ptrdiff_t>(to),
                       [value](uint8_t x) { return x == value; });
}

// Holds a started round and facts whose numbers name their origin: in the chair arrays the
// hundreds stand for the array and the last digit for the chair, so 1503 can only be nKaiDianValue
// of chair 3. A value read from the wrong array or chair is recognised at once.
class GameRecordsTest : public ::testing::Test {
protected:
    GameRecordsTest() {
        // Clock and seed are fixed before the round starts, so that the deal does not depend on
        // the time of the run.
        round.SetClock([] { return int64_t{1700000000}; });
        round.SetShuffleSeed(9);
        round.StartRound();
        facts.nRoundNo = 7;
        facts.nRoundCount = 3;
        facts.nStakeUnit = 11;
        facts.nBaseScore = 12;
        facts.nCurrentChair = 4;
        facts.dwStatus = 0x80201;
        facts.nDealerChair = 2;
        facts.nThinkSeconds = 26;
        facts.nAutoPlayLimit = 5;
        facts.nAfterPlaySeconds = 3;
        facts.nLastPlayKind = 256;
        facts.nTrickPoints = 35;
        facts.nActivePlayers = 5;
        facts.nWinningBid = 2;
        facts.nBottomCard = 131;
        for (int i = 0; i < 6; ++i) {
            const auto k = static_cast<std::size_t>(i);
            facts.nChairPoints[k] = 100 + i;
            facts.nChairValues[k] = 200 + i;
            facts.nLastScores[k] = 300 + i;
            facts.nSeriesScores[k] = 400 + i;
            facts.nExitRequestsLeft[k] = 500 + i;
            facts.bAutoPlay[k] = 600 + i;
            facts.bGeMing[k] = 700 + i;
            facts.bXuanDian[k] = 800 + i;
            facts.bKaiDian[k] = 900 + i;
            facts.bOppositeHead[k] = 1000 + i;
            facts.bMustPlay[k] = 1100 + i;
            facts.bMustPlayStarted[k] = 1200 + i;
            facts.bMustPlayEnded[k] = 1300 + i;
            facts.nOwnValue2224[k] = 1400 + i;
            facts.nKaiDianValue[k] = 1500 + i;
            facts.nTributeDue[k] = 1600 + i;
            facts.nReturnDue[k] = 1700 + i;
            facts.nScoreTotals[k] = 1800 + i;
            // Only the first and the last column are marked. Together they pin both the start of a
            // chair's row and its length of 100 entries.
            facts.nScoreHistory[k][0] = 1900 + i;
            facts.nScoreHistory[k][99] = 2000 + i;
        }
    }

    // The buffer starts as 0xAA, which is neither 0 nor -1, so a byte the fill forgets cannot pass
    // for a cleared or empty field.
    Bytes Table(int chair, bool withoutHand) const {
        Bytes b(kGameTableInfoSize, 0xAA);
        EXPECT_EQ(FillGameTableInfo(b.data(), b.size(), facts, round, chair, withoutHand),
                  kGameTableInfoSize);
        return b;
    }
    // Not const, unlike Table: filling a start record sets the seats' card counts and the series
    // mode in the round itself.
    Bytes Start(int chair, bool withoutHand) {
        Bytes b(kGameStartInfoSize, 0xAA);
        EXPECT_EQ(FillGameStartInfo(b.data(), b.size(), facts, round, chair, withoutHand),
                  kGameStartInfoSize);
        return b;
    }
    // Returns all kHandSize slots, not just the held cards. Slots behind the last card are -1,
    // which is also how the records store a shorter hand.
    std::vector<int32_t> Hand(int seat) const {
        std::vector<int32_t> out(kHandSize);
        round.GetHand(seat, out.data(), kHandSize);
        return out;
    }
    std::vector<int32_t> Ints(const Bytes& b, std::size_t offset, std::size_t count) const {
        std::vector<int32_t> out(count);
        std::memcpy(out.data(), b.data() + offset, count * 4);
        return out;
    }
    // Which rows of the shown hands hold a hand (and that it is the right one).
    std::vector<int> ShownRows(const Bytes& b) const {
        std::vector<int> rows;
        for (int s = 0; s < 6; ++s) {
            // The six rows start at 532 and take 216 bytes each, which is 54 cards of four bytes.
            // Row 3, for example, starts at 1180.
            const std::size_t offset = 532 + static_cast<std::size_t>(s) * 216;
            // A row of zeros means not shown. A dealt hand cannot look like that, because code 0
            // is one single card.
            if (AllBytes(b, offset, offset + 216, 0)) {
                continue;
            }
            EXPECT_EQ(Ints(b, offset, kHandSize), Hand(s)) << s;
            rows.push_back(s);
        }
        return rows;
    }

    CRoundState round;
    GameRecordFacts facts;
};

TEST_F(GameRecordsTest, TableRecordFieldsStandAtTheirOffsets) {
    const int chair = 3;
    const Bytes b = Table(chair, false);
    const int current = round.m_chCurrentSeat;
    // Pairs of offset and expected value. The chair arrays from 1932 on are 24 bytes apart, and
    // the entries step through the chairs: 1932 is chair 0 of the first (600), 1960 is 1956 + 4
    // and so chair 1 of the next (701), 1988 is 1980 + 8 and chair 2 (802). Single values such as
    // 503 at 1928 belong to the viewer, chair 3. In the history, 2680 is 100 entries after 2280
    // and starts chair 1's row.
    const std::pair<std::size_t, int32_t> fields[] = {
        {0, 7},
        {4, 3},
        {8, 11},
        {12, 12},
        {16, 4},
        {20, 0x80201},
        {24, 2},
        {28, current},
        {32, 15},
        {36, 26},
        {40, 5},
        {44, 3},
        {48, 10},
        {52, 0},
        {56, 0},
        {60, -1},
        {64, 256},
        {68, -1},
        {1828, 35},
        {1832, 100},
        {1856, 200},
        {1880, 300},
        {1904, 400},
        {1928, 503},
        {1932, 600},
        {1960, 701},
        {1988, 802},
        {2016, 903},
        {2028, 1003},
        {2032, 1103},
        {2036, 1203},
        {2040, 1303},
        {2044, 5},
        {2048, current},
        {2052, 0},
        {2056, 0},
        {2080, 1},
        {2176, 5},
        {2200, 2},
        {2204, 0},
        {2208, 131},
        {2212, 0},
        {2216, 0},
        {2220, 603},
        {2224, 1403},
        {2228, 1503},
        {2232, round.m_nFirstCard},
        {2236, round.m_nFirstCardSeat},
        {2244, 1603},
        {2248, 1703},
        {2256, 1800},
        {2276, 1805},
        {2280, 1900},
        {2280 + 99 * 4, 2000},
        {2280 + 100 * 4, 1901},
        {4676, 2005},
    };
    for (const auto& [offset, value] : fields) {
        EXPECT_EQ(IntAt(b, offset), value) << "offset " << offset;
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(IntAt(b, 284 + static_cast<std::size_t>(i) * 4), 54);
        // seat records at 2056: their bytes are the round state's
        EXPECT_EQ(std::memcmp(b.data() + 2056 + static_cast<std::size_t>(i) * 24,
                              &round.m_Seats[static_cast<std::size_t>(i)], 24),
                  0);
    }
    EXPECT_EQ(b[2240], 25); // tribute seconds
    EXPECT_EQ(b[2252], round.m_bySeriesMode);
    EXPECT_EQ(b[2253], 1); // round started
    // The three bytes after the tribute seconds, and the two before 2256 below, fill the gap up to
    // the next integer. They have to be zero and must not keep the 0xAA of the buffer.
    EXPECT_TRUE(AllBytes(b, 2241, 2244, 0));
    EXPECT_TRUE(AllBytes(b, 2254, 2256, 0));
    EXPECT_EQ(Ints(b, 308, kHandSize), Hand(chair));
}

// In the table record a withheld hand is all zeros, while the start record marks it with -1 in
// every slot. Code that reads both has to know the difference, since 0 is also a valid card code.
TEST_F(GameRecordsTest, TableRecordWithoutHandLeavesTheHandZero) {
    const Bytes b = Table(3, true);
    EXPECT_TRUE(AllBytes(b, 308, 524, 0));
    EXPECT_EQ(IntAt(b, 284), 54); // the counts stay
}

TEST_F(GameRecordsTest, NoShownChairsGiveMinusOneAndZeroRows) {
    const Bytes b = Table(0, false);
    // Eight bytes of 0xFF are the two shown chairs, both -1. The rows behind them end at 532 + 6 *
    // 216 = 1828, where the next field begins.
    EXPECT_TRUE(AllBytes(b, 524, 532, 0xFF));
    EXPECT_TRUE(AllBytes(b, 532, 1828, 0));
}

// Besides the shown chair s itself, a viewer of the same side also gets the row of chair (s + 2)
// mod 6. Chairs are on one side when both are even or both are odd. With 1 and 4 shown to chair 0,
// chair 1 adds only its own row, and chair 4 adds rows 4 and 0.
TEST_F(GameRecordsTest, ShownHandsFollowTheViewersSide) {
    struct Case {
        std::array<int32_t, 2> shown;
        int viewer;
        bool withoutHand;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {{1, -1}, 3, false, {1, 3}}, // same side: the row two chairs on too
        {{1, -1}, 5, false, {1, 3}},
        {{1, -1}, 2, false, {1}},    // other side
        {{1, -1}, 3, true, {1}},     // without hand: no side rule
        {{-1, 4}, 0, false, {0, 4}}, // (4 + 2) mod 6 = 0
        {{1, 4}, 0, false, {0, 1, 4}},
        {{1, 4}, 7, false, {1, 4}}, // no such chair: only the shown rows
        {{9, -5}, 0, false, {}},    // shown chairs that do not exist
    };
    for (const auto& c : cases) {
        facts.nShownSeats = c.shown;
        const Bytes b = Table(c.viewer, c.withoutHand);
        EXPECT_EQ(ShownRows(b), c.rows) << c.shown[0] << "," << c.shown[1] << " for " << c.viewer;
        for (std::size_t k = 0; k < 2; ++k) {
            const int s = c.shown[k];
            // A chair outside 0 to 5 is written as -1, not passed on, so a reader never meets 9 or
            // -5 as a row number.
            EXPECT_EQ(IntAt(b, 524 + 4 * k), s >= 0 && s < 6 ? s : -1);
        }
    }
}

TEST_F(GameRecordsTest, ChairsThatDoNotExistGetNoCountsAndNoHand) {
    // With four chairs the counts of chairs 4 and 5 become 0, although the round has dealt cards
    // to six seats.
    facts.nChairCount = 4;
    Bytes b = Table(2, false);
    EXPECT_EQ(Ints(b, 284, 6), (std::vector<int32_t>{54, 54, 54, 54, 0, 0}));
    b = Table(5, false); // beyond the chair count
    EXPECT_TRUE(AllBytes(b, 308, 524, 0));
    // The viewer's own fields are 0 here, not the 505 and 1605 that the facts hold for chair 5.
    EXPECT_EQ(IntAt(b, 1928), 0);
    EXPECT_EQ(IntAt(b, 2244), 0);
    facts.nChairCount = 0; // counts as six: no division by zero in the side rule
    // With the count taken as six, the row after chair 5 is (5 + 2) mod 6 = 1. Viewer 1 is on that
    // side and so sees rows 1 and 5.
    facts.nShownSeats = {5, -1};
    b = Table(1, false);
    EXPECT_EQ(ShownRows(b), (std::vector<int>{1, 5}));
}

TEST_F(GameRecordsTest, TakeOverWhenAnySeatedUserCarriesTheFlag) {
    EXPECT_EQ(IntAt(Table(0, false), 52), 0);
    // The flag array is longer than the table. Slot 7 must not count, while slot 5, the last real
    // chair, must.
    facts.dwUserFlags[7] = kTakeOverUserFlag; // beyond the six chairs
    EXPECT_EQ(IntAt(Table(0, false), 52), 0);
    facts.dwUserFlags[5] = 0x4001;
    EXPECT_EQ(IntAt(Table(0, false), 52), 1);
}

// The last play is looked up by the seat in nInfo and not by position: the entry of seat 2 is
// added later, yet chair 4 and its cards 5 and 105 are reported. The card slots start at 68, and
// those not used stay -1.
TEST_F(GameRecordsTest, HistoryOfSeatZeroGivesTheLastPlay) {
    PlayHistoryEntry play;
    play.cards[0] = 5;
    play.cards[1] = 105;
    play.nInfo = PlayHistoryEntry::MakeInfo(4, 0); // chair 4's play, written as seat 0
    round.m_History.push_back(play);
    PlayHistoryEntry other;
    other.nInfo = PlayHistoryEntry::MakeInfo(1, 2);
    round.m_History.push_back(other);
    const Bytes b = Table(0, false);
    EXPECT_EQ(IntAt(b, 56), 1);
    EXPECT_EQ(IntAt(b, 60), 4);
    EXPECT_EQ(IntAt(b, 68), 5);
    EXPECT_EQ(IntAt(b, 72), 105);
    EXPECT_EQ(IntAt(b, 76), -1);
}

TEST_F(GameRecordsTest, StartRecordFieldsAndSideEffects) {
    // A wrong count is planted before the fill. The 54 expected below proves that the fill resets
    // the count in the round and not just in the record.
    round.m_Seats[1].byCardCount = 3;
    Bytes b = Start(2, false);
    const int current = round.m_chCurrentSeat;
    EXPECT_EQ(current, round.m_nFirstCardSeat);
    // The viewer's fields again end in the chair number, here 2: 1602 and 1702. The points of the
    // six chairs run from 272 (100) to 292 (105).
    const std::pair<std::size_t, int32_t> fields[] = {
        {0, 7},
        {4, 11},
        {8, 12},
        {12, current},
        {16, current},
        {20, 2},
        {24, current},
        {28, 15},
        {32, 26},
        {36, 5},
        {40, 3},
        {44, 10},
        {48, 0},
        {52, 3},
        {272, 100},
        {292, 105},
        {440, 0x80201},
        {444, 0},
        {448, 0},
        {452, 131},
        {456, 2},
        {460, round.m_nFirstCard},
        {464, round.m_nFirstCardSeat},
        {472, 1602},
        {476, 1702},
    };
    for (const auto& [offset, value] : fields) {
        EXPECT_EQ(IntAt(b, offset), value) << "offset " << offset;
    }
    EXPECT_EQ(b[468], 20); // tribute seconds of the start record
    EXPECT_EQ(b[480], 0);  // mode byte, cleared
    EXPECT_EQ(b[481], 1);
    EXPECT_TRUE(AllBytes(b, 469, 472, 0));
    EXPECT_TRUE(AllBytes(b, 482, 484, 0));
    EXPECT_EQ(round.m_bySeriesMode, 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(round.m_Seats[static_cast<std::size_t>(i)].byCardCount, 54);
        // The seat records start at 296 and take 24 bytes each; byte 21 of a record is the card
        // count.
        EXPECT_EQ(b[296 + static_cast<std::size_t>(i) * 24 + 21], 54);
    }
    EXPECT_EQ(Ints(b, 56, kHandSize), Hand(2));

    b = Start(2, true);
    // Every slot is -1 when the hand is withheld, so the 216 bytes are all 0xFF.
    EXPECT_TRUE(AllBytes(b, 56, 272, 0xFF));
}

// The two blocks lie at a constant distance of 1772 bytes: 460 and 2232, 472 and 2244, 481 and
// 2253. If a field is added to one of them, the other has to follow.
TEST_F(GameRecordsTest, StartRecordBlockMatchesTheTableRecordBlock) {
    const Bytes start = Start(1, false);
    const Bytes table = Table(1, false);
    // 460..483 of the start record and 2232..2255 of the table record carry the same
    // fields; the tribute seconds differ by design (20 and 25).
    EXPECT_EQ(std::memcmp(start.data() + 460, table.data() + 2232, 8), 0);
    EXPECT_EQ(std::memcmp(start.data() + 472, table.data() + 2244, 8), 0);
    EXPECT_EQ(start[481], table[2253]);
}

TEST_F(GameRecordsTest, ResultPartKeepsTheFrameworksPart) {
    Bytes b(kGameResultInfoSize);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Gives neighbouring bytes different values that are mostly not zero, so a stray write
        // into the kept part shows when it is compared with the copy.
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    const Bytes before = b;
    facts.szOutcome = "\xc8\xab\xbf\xdb"; // 全扣
    facts.nResultValue2176 = 77;
    facts.nResultValues2180 = {1, 2, 3, 4, 5, 6, 7};
    facts.nChairValues1976 = {9, 9, 9, 9, 9, 9};
    const CardId played = Hand(0)[0];
    // Playing one card leaves seat 0 with 53, which lets the test see how a hand that is not full
    // is stored.
    round.ReleaseCards(0, &played, 1);
    EXPECT_EQ(FillGameResultPart(b.data(), b.size(), facts, round, 4), kGameResultInfoSize);

    EXPECT_EQ(IntAt(b, 4), 2); // result flags
    EXPECT_EQ(std::memcmp(b.data(), before.data(), 4), 0);
    // Of the first 604 bytes the fill may change only the four at offset 4. The others are filled
    // in elsewhere and have to survive.
    EXPECT_EQ(std::memcmp(b.data() + 8, before.data() + 8, 604 - 8), 0);
    EXPECT_EQ(IntAt(b, 604), 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Ints(b, 608 + static_cast<std::size_t>(i) * 216, kHandSize), Hand(i)) << i;
    }
    EXPECT_EQ(IntAt(b, 608 + 53 * 4), -1); // seat 0 holds 53 cards now
    EXPECT_EQ(IntAt(b, 1904), 100);
    EXPECT_EQ(IntAt(b, 1928), -1);
    EXPECT_TRUE(AllBytes(b, 1952, 1976, 0));
    EXPECT_EQ(IntAt(b, 1976), 9);
    EXPECT_TRUE(AllBytes(b, 2000, 2016, 0));
    // The six seat records of 24 bytes end at 2160, where the text field of 16 bytes begins.
    EXPECT_EQ(std::memcmp(b.data() + 2016, round.m_Seats.data(), 144), 0);
    EXPECT_EQ(std::memcmp(b.data() + 2160, "\xc8\xab\xbf\xdb\0", 5), 0);
    // The unused rest of the text field is cleared too; otherwise the bytes that were in the
    // buffer before would remain behind the terminator.
    EXPECT_TRUE(AllBytes(b, 2164, 2176, 0));
    EXPECT_EQ(IntAt(b, 2176), 77);
    EXPECT_EQ(IntAt(b, 2180), 1);
    // Entry 6 of the seven values: 2180 + 6 * 4 = 2204.
    EXPECT_EQ(IntAt(b, 2204), 7);
    EXPECT_EQ(IntAt(b, 2208), round.m_nFirstCard);
    EXPECT_EQ(IntAt(b, 2212), round.m_nFirstCardSeat);
    EXPECT_EQ(b[2216], 25);
    EXPECT_EQ(IntAt(b, 2220), 1604);
    EXPECT_EQ(IntAt(b, 2224), 1704);
    EXPECT_EQ(b[2228], round.m_bySeriesMode);
    EXPECT_EQ(b[2229], 1);
    EXPECT_EQ(b[2230], static_cast<uint8_t>(round.m_chCurrentSeat));
    EXPECT_EQ(b[2231], 0);
}

TEST_F(GameRecordsTest, OutcomeTextIsCutOnACharacterBoundary) {
    GAME_RESULT_INFO r;
    // eight double-byte characters: 16 bytes, of which 14 fit
    facts.szOutcome = "\xc8\xab\xbf\xdb\xc8\xab\xbf\xdb\xc8\xab\xbf\xdb\xc8\xab\xbf\xdb";
    FillGameResultPart(r, facts, round, 0);
    EXPECT_EQ(std::strlen(r.szOutcome), 14u);
    // One single byte and seven pairs. A cut after 14 bytes would keep half of the last pair, so
    // the text ends after the sixth one: 1 + 6 * 2 = 13.
    facts.szOutcome = "a\xc8\xab\xbf\xdb\xc8\xab\xbf\xdb\xc8\xab\xbf\xdb\xc8\xab"; // 15 bytes
    FillGameResultPart(r, facts, round, 0);
    EXPECT_EQ(std::strlen(r.szOutcome), 13u);
}

// Round n goes into history column n - 1, and only rounds 1 to 100 have a column. The totals take
// the scores of any round number: four calls with 10 or -10 give 40 or -40, including the calls
// for rounds 101 and 0.
TEST_F(GameRecordsTest, ScoresGoIntoTotalsAndTheHistoryColumnOfTheRound) {
    GAME_RESULT_INFO r{};
    // The record has eight scores, but only the first six belong to chairs and reach the facts.
    for (int k = 0; k < 8; ++k) {
        r.nScores[k] = k % 2 == 0 ? 10 : -10;
    }
    facts.nScoreTotals = {};
    for (const int roundNo : {1, 100, 101, 0}) {
        // Cleared for every round number, so the count below finds just the entry written by this
        // call. It counts values that are not zero, which works because no score here is 0.
        facts.nScoreHistory = {};
        r.nRoundNo = roundNo;
        AddRoundScores(facts, r);
        for (std::size_t k = 0; k < 6; ++k) {
            const auto& row = facts.nScoreHistory[k];
            const auto written = std::count_if(row.begin(), row.end(), [](int v) { return v; });
            if (roundNo >= 1 && roundNo <= 100) {
                EXPECT_EQ(written, 1);
                EXPECT_EQ(row[static_cast<std::size_t>(roundNo - 1)], r.nScores[k]);
            } else {
                EXPECT_EQ(written, 0) << roundNo;
            }
        }
    }
    EXPECT_EQ(facts.nScoreTotals, (ChairInts{40, -40, 40, -40, 40, -40}));
}

TEST_F(GameRecordsTest, RecordsRoundTripThroughTheirReaders) {
    facts.nShownSeats = {0, 3};
    const Bytes table = Table(2, false);
    GAME_TABLE_INFO t;
    ASSERT_TRUE(ReadGameTableInfo(table.data(), table.size(), t));
    GAME_TABLE_INFO expected;
    FillGameTableInfo(expected, facts, round, 2, false);
    // Filling a structure directly and reading one from bytes must give the same memory, gaps
    // between the fields included.
    EXPECT_EQ(std::memcmp(&t, &expected, sizeof t), 0);
    EXPECT_EQ(t.nRoundNo, 7);
    EXPECT_EQ(t.nShownSeats[1], 3);
    EXPECT_EQ(t.SeatRecords[5].nSeat, 5);
    EXPECT_EQ(t.nScoreHistory[5][99], 2005);

    const Bytes start = Start(2, false);
    GAME_START_INFO s;
    ASSERT_TRUE(ReadGameStartInfo(start.data(), start.size(), s));
    EXPECT_EQ(std::memcmp(&s, start.data(), sizeof s), 0);
    EXPECT_EQ(s.nStartKind, 2);

    // Starts from zeros because the result fill leaves part of the buffer as it finds it.
    Bytes result(kGameResultInfoSize, 0);
    FillGameResultPart(result.data(), result.size(), facts, round, 2);
    GAME_RESULT_INFO r;
    ASSERT_TRUE(ReadGameResultInfo(result.data(), result.size(), r));
    EXPECT_EQ(std::memcmp(&r, result.data(), sizeof r), 0);
    EXPECT_EQ(r.nResultFlags, 2);
}

// The return value is the number of record bytes written: the smaller of buffer and record size,
// or 0 for a null buffer. A small buffer gets the beginning of the record, and the table fill
// clears what is left over in a large one.
TEST_F(GameRecordsTest, BuffersOfOtherSizesAreNeverOverrun) {
    Bytes small(100, 0xAA);
    EXPECT_EQ(FillGameTableInfo(small.data(), small.size(), facts, round, 0, false), 100);
    EXPECT_EQ(IntAt(small, 0), 7);
    Bytes large(5000, 0xAA);
    EXPECT_EQ(FillGameTableInfo(large.data(), large.size(), facts, round, 0, false),
              kGameTableInfoSize);
    EXPECT_TRUE(AllBytes(large, kGameTableInfoSize, large.size(), 0));
    Bytes tiny(10, 0xAA);
    EXPECT_EQ(FillGameResultPart(tiny.data(), tiny.size(), facts, round, 0), 10);
    EXPECT_EQ(IntAt(tiny, 4), 2);
    EXPECT_EQ(FillGameStartInfo(nullptr, 484, facts, round, 0, false), 0);
}

TEST_F(GameRecordsTest, ReadersRejectShortRecordsAndCleanCardCodesAndTexts) {
    Bytes b = Table(1, false);
    GAME_TABLE_INFO t;
    EXPECT_FALSE(ReadGameTableInfo(b.data(), b.size() - 1, t));
    // A rejected record leaves 0 here, not the 7 that stands in the bytes, so nothing of a short
    // record gets through.
    EXPECT_EQ(t.nRoundNo, 0);
    EXPECT_FALSE(ReadGameTableInfo(nullptr, 5000, t));

    // Valid codes are deck * 100 plus 0 to 53, for decks 0 to 5. So 54 and 99 fall into the gap
    // between two decks, 600 is a seventh deck, and 553 is the highest valid code and the only one
    // kept. The others become -1.
    const int32_t bad[] = {600, -2, 54, 99, 553};
    std::memcpy(b.data() + 308, bad, sizeof bad);
    std::memcpy(b.data() + 532 + 216, bad, sizeof bad);
    ASSERT_TRUE(ReadGameTableInfo(b.data(), b.size(), t));
    EXPECT_EQ(std::vector<int32_t>(t.nHandCards, t.nHandCards + 5),
              (std::vector<int32_t>{-1, -1, -1, -1, 553}));
    EXPECT_EQ(t.nShownHands[1][0], -1);
    EXPECT_EQ(t.nShownHands[1][4], 553);

    // No text in this buffer has a terminator. The reader has to set one itself, or strlen would
    // run on into the next field.
    Bytes r(kGameResultInfoSize, 'x');
    GAME_RESULT_INFO result;
    ASSERT_TRUE(ReadGameResultInfo(r.data(), r.size(), result));
    EXPECT_EQ(std::strlen(result.szOutcome), 14u);
    EXPECT_EQ(std::strlen(result.szLevelNames[7]), 15u);
    GAME_START_INFO s;
    // One byte less than the 484 of a start record.
    EXPECT_FALSE(ReadGameStartInfo(r.data(), 483, s));
}

} // namespace
} // namespace krel
