/*
 * Runs the shared card table through dealing, card bookkeeping, points, think time, the auction
 * and the table record. Some tests use a small subclass that takes suits and faces from the game's
 * card codes, while the points and auction tests use the base class with its own numbering. The
 * fixture hands every table a clock moved by hand and a seeded random source through one
 * environment, so time stands still unless a test advances it. Tests that look at dealt hands call
 * PrepareRound first.
 */
#include "rules/CardTableBase.h"

#include "rules/cards_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace krel {
namespace {

using namespace testcards;

// A card table on the game's card code: suit and face of the code, ids from linear indexes.
class GameCodeTable : public CCardTableBase {
public:
    GameCodeTable(TableEnv& env, CardTableConfig config = {})
        : CCardTableBase(1, 100, 1, 6, 0, 0, 3, config, env) {}
    int GetCardSuit(CardId id) const override { return CardSuit(id); }
    int GetCardValue(CardId id) const override { return ToInt(CardFace(id)); }
    // Turns linear indexes into card ids, in the same order, before the base class builds its
    // records. From then on owners, statuses and hands are looked up by id, not by running number.
    void BuildCards(const std::vector<int>& ids) override {
        std::vector<int> codes;
        for (int i : ids) {
            codes.push_back(LinearIndexToCardId(LinearIndex{i}));
        }
        CCardTableBase::BuildCards(codes);
    }
    using CCardTableBase::m_dealerChair;
};

class CardTableTest : public ::testing::Test {
protected:
    // First the seconds, then the millisecond tick. Members are initialised in the order of their
    // declaration, so clock and random must stand before env, which is built from them.
    ManualTableClock clock{2000000, 5000000};
    LcgTableRandom random{3};
    TableEnv env{clock, random};
};

TEST_F(CardTableTest, DealGivesEveryChairItsShareAgainstTheTurnOrder) {
    GameCodeTable t(env);
    t.PrepareRound();
    // 324 records over 6 chairs are 54 each. The set of ids keeps its full size only if no card is
    // dealt twice.
    EXPECT_EQ(t.GetCardsPerChair(), 54);
    ASSERT_EQ(t.CardRecords().size(), 324u);
    std::set<int> ids;
    for (const auto& r : t.CardRecords()) {
        ids.insert(r.id);
        EXPECT_EQ(r.status, kCardStatusHeld);
    }
    EXPECT_EQ(ids.size(), 324u);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(t.GetChairCardCount(c), 54);
        // Ten places more than a hand needs, so entry 54 can show that kNoCard follows the last
        // card.
        CardId hand[64];
        EXPECT_EQ(t.GetChairCards(c, hand, 64), 54);
        EXPECT_EQ(hand[54], kNoCard);
    }
    // Record 0 goes to the dealer, record 1 to the chair before it in the turn order.
    int dealer = t.GetDealerChair();
    EXPECT_EQ(t.CardRecords()[0].owner, dealer);
    EXPECT_EQ(t.CardRecords()[1].owner, t.PrevChair(dealer));
    EXPECT_EQ(t.CardRecords()[6].owner, dealer);
    // The flip card sits halfway through the records: 324 / 2 = 162.
    EXPECT_EQ(t.GetFlipCardIndex(), 162);
    EXPECT_EQ(t.CardRecords()[162].id, t.GetFlipCard());
    EXPECT_TRUE(t.IsFlipCard(t.GetFlipCard()));
}

TEST_F(CardTableTest, KeptBackCards) {
    CardTableConfig cfg;
    // Held back before the deal: (324 - 6) / 6 = 53 per chair, 318 in all.
    cfg.keptBack = 6;
    GameCodeTable t(env, cfg);
    t.PrepareRound();
    EXPECT_EQ(t.GetCardsPerChair(), 53);
    int held = 0;
    for (int c = 0; c < 6; ++c) {
        held += t.GetChairCardCount(c);
    }
    EXPECT_EQ(held, 318);
}

TEST_F(CardTableTest, CellsAndCounts) {
    GameCodeTable t(env);
    // Each suit starts 14 cells after the one before, while its ids are 13 apart: id 51 is 3 * 13
    // + 12 and lands in 3 * 14 + 13 = 55. The hundreds of an id do not matter, so 53 and 153 share
    // cell 58, and 539 counts as 39, which gives 3 * 14 + 1 = 43.
    struct {
        CardId id;
        int cell;
    } cells[] = {{0, 1}, {12, 13}, {13, 15}, {51, 55}, {52, 57}, {53, 58}, {153, 58}, {539, 43}};
    for (const auto& c : cells) {
        EXPECT_EQ(t.CellOf(c.id), c.cell) << c.id;
    }

    // Only 0, 53 and 100 are cards here. The negative entries, the gap from 54 to 99 and ids from
    // 600 up must be skipped.
    CardId ids[] = {-1, 0, 53, -2, 100, 54, 99, 600, 9999};
    // Left uninitialised on purpose of the check: the sum of 3 only comes out if IdsToCells clears
    // the cells before counting.
    int counts[64];
    EXPECT_EQ(t.IdsToCells(ids, 9, counts), 3);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[58], 1);
    EXPECT_EQ(t.SumCells(counts), 3);
    EXPECT_EQ(t.CountNonEmptyCells(counts), 2);
    EXPECT_EQ(t.FirstCell(counts), 1);

    int values[17] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(t.CountCards(values), 3);
    EXPECT_EQ(t.CountNonEmptyValues(values), 2);
    EXPECT_EQ(t.FirstValue(values), 1);

    // counts asks for two cards of cell 1 and one of cell 58. Going through pick in order, 100 and
    // 0 fill cell 1 and 53 fills cell 58; id 1 belongs to a cell nobody asked for.
    CardId pick[] = {100, 0, 53, 1};
    CardId out[4];
    EXPECT_EQ(t.CellsToIds(counts, pick, 4, out), 3);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 53);
    EXPECT_EQ(out[3], kNoCard);
}

TEST_F(CardTableTest, RecordsMoveBetweenChairs) {
    GameCodeTable t(env);
    t.PrepareRound();
    EXPECT_EQ(t.GetStatus(54), kCardStatusAbsent);
    EXPECT_EQ(t.GetStatus(-1), kCardStatusAbsent);

    CardId hand[64];
    t.GetChairCards(2, hand, 64);
    CardId a = hand[0], b = hand[1];
    EXPECT_TRUE(t.IsHeldBy(2, a));
    EXPECT_EQ(t.GetOwner(a), 2);
    CardId pair[] = {a, b};
    EXPECT_TRUE(t.HoldsAll(2, pair, 2));
    // Naming one card twice must not pass as holding two cards.
    CardId twice[] = {a, a};
    EXPECT_FALSE(t.HoldsAll(2, twice, 2));
    // A list without a single card is not held by anyone.
    CardId none[] = {-1, -1};
    EXPECT_FALSE(t.HoldsAll(2, none, 2));
    EXPECT_FALSE(t.HoldsAll(3, pair, 2));

    EXPECT_EQ(t.MoveCard(a, 4), 1);
    EXPECT_EQ(t.GetChairCardCount(2), 53);
    EXPECT_EQ(t.GetChairCardCount(4), 55);
    // There is no chair 9, so the move is refused and the card stays with chair 4, which can still
    // play it below.
    EXPECT_EQ(t.MoveCard(a, 9), 0);

    CardId play[] = {a, b, -1};
    EXPECT_EQ(t.RemoveCards(4, play, 3), 1); // b is still chair 2's
    EXPECT_EQ(t.GetStatus(a), kCardStatusRemoved);
    EXPECT_EQ(t.GetChairCardCount(4), 54);
    EXPECT_EQ(t.TakeFromChair(2, b), 1);
    EXPECT_EQ(t.GetChairCardCount(2), 52);
    EXPECT_EQ(t.GiveToChair(5, b), 1);
    EXPECT_EQ(t.GetOwner(b), 5);
    EXPECT_EQ(t.GetChairCardCount(5), 55);
    // SetOwner and SetStatus return the previous value, here chair 5 and the held status.
    EXPECT_EQ(t.SetOwner(b, 1), 5);
    EXPECT_EQ(t.SetStatus(b, kCardStatusSubstitute), kCardStatusHeld);
    EXPECT_EQ(t.GetStatus(b), kCardStatusSubstitute);
}

TEST_F(CardTableTest, FrameworkPointsAndTrickPoints) {
    CCardTableBase t(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, env);
    // The framework's own numbering: value = id + 1; values 4, 9 and 12 score.
    CardId ids[] = {3, 8, 11, 0, -1, 4};
    EXPECT_EQ(t.CountPoints(0, ids, 6), 25);
    EXPECT_EQ(t.CountPoints(0, ids, 1), 5); // only n entries are read
    EXPECT_EQ(t.AddCardPoints(0, ids, 6), 0);
    // The two calls add 25 and 5 to the trick, which makes 30. CountPoints above only counts; had
    // it stored its results too, the trick would stand at 60.
    EXPECT_EQ(t.AddCardPoints(0, ids, 1), 0);
    EXPECT_EQ(t.GetTrickPoints(), 30);
}

TEST_F(CardTableTest, ThinkTimeIsOverTwoSecondsAfterTheLimit) {
    GameCodeTable t(env);
    t.SetCurrentChair(1);
    // The limit is 25 seconds by default, so 25000 + 2000 = 27000 ms is the last moment still in
    // time.
    clock.AdvanceMs(27000);
    EXPECT_FALSE(t.IsThinkTimeOver());
    clock.AdvanceMs(1);
    EXPECT_TRUE(t.IsThinkTimeOver());
}

TEST_F(CardTableTest, FrameworkAuction) {
    // The first three fields are what the chair sends, the last two what the table must answer.
    struct Bid {
        int chair, passed, value, accepted, done;
    };
    // The threshold is 3 and the turn runs towards lower chairs, from 0 to 5. With a full round of
    // bids, chairs 5 and 3 both say 2 and the later one, chair 3, becomes banker; if all pass, the
    // first chair does, with a value of 0.
    struct Case {
        const char* what;
        int options;
        int first;
        std::vector<Bid> bids;
        int banker;
        int winning;
    } cases[] = {
        {"threshold ends at once", 0, 2, {{2, 0, 1, 1, 0}, {1, 1, 0, 1, 0}, {0, 0, 3, 1, 1}}, 0, 3},
        {"out of turn refused", 0, 2, {{3, 0, 5, 0, 0}, {2, 0, 4, 1, 1}}, 2, 4},
        {"round of bids, later equal wins",
         kOptionAuctionRoundOfBids,
         5,
         {{5, 0, 2, 1, 0},
          {4, 1, 0, 1, 0},
          {3, 0, 2, 1, 0},
          {2, 1, 0, 1, 0},
          {1, 0, 1, 1, 0},
          {0, 1, 0, 1, 1}},
         3,
         2},
        {"round of passes",
         kOptionAuctionRoundOfBids,
         0,
         {{0, 1, 0, 1, 0},
          {5, 1, 0, 1, 0},
          {4, 1, 0, 1, 0},
          {3, 1, 0, 1, 0},
          {2, 1, 0, 1, 0},
          {1, 1, 0, 1, 1}},
         0,
         0},
        {"lowest wins", kOptionAuctionLowestWins, 1, {{1, 0, 5, 1, 0}, {0, 0, 0, 1, 1}}, 0, 0},
    };
    for (const auto& c : cases) {
        CCardTableBase t(1, 100, 1, 6, c.options, 0, 3, CardTableConfig{}, env);
        t.BeginAuction(c.first);
        for (const auto& b : c.bids) {
            // Starts at -1 so that a refused bid, too, is seen to write done.
            int done = -1;
            EXPECT_EQ(t.OnAuctionBid({b.chair, b.passed, b.value}, done), b.accepted) << c.what;
            EXPECT_EQ(done, b.done) << c.what;
        }
        EXPECT_EQ(t.GetStartChair(), c.banker) << c.what;
        EXPECT_EQ(t.GetWinningValue(), c.winning) << c.what;
        t.EndAuction();
        EXPECT_EQ(t.GetStateWord() & kStateAuction, 0) << c.what;
        EXPECT_EQ(t.GetCurrentChair(), c.banker) << c.what;
        // The banker plays alone on team 0 against the rest.
        for (int ch = 0; ch < 6; ++ch) {
            EXPECT_EQ(t.GetTeam(ch), ch == c.banker ? 0 : 1) << c.what;
        }
    }
}

TEST_F(CardTableTest, AuctionNeverWritesPastItsEntries) {
    CCardTableBase t(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, env);
    t.BeginAuction(0);
    int done = 0;
    int bids = 0;
    // The bids alternate between 1 and 2, below the threshold of 3, and nobody passes, so only a
    // full entry table can end this auction. The limit of 100 stops the test if it does not.
    while (!done && bids < 100) {
        ASSERT_EQ(t.OnAuctionBid({t.GetCurrentChair(), 0, 1 + bids % 2}, done), 1);
        ++bids;
    }
    EXPECT_EQ(bids, kMaxAuctionEntries);
    EXPECT_EQ(t.GetAuctionCount(), kMaxAuctionEntries);
    EXPECT_EQ(t.GetWinningValue(), 2);
    // Once over, further bids are refused.
    t.EndAuction();
    EXPECT_EQ(t.OnAuctionBid({t.GetCurrentChair(), 0, 1}, done), 0);
}

TEST_F(CardTableTest, TableInfoRecordHoldsOnlyTheOwnHand) {
    GameCodeTable t(env);
    t.PrepareRound();
    std::vector<uint8_t> buf(5764, 0xCD);
    // One byte short of the record size is refused.
    EXPECT_EQ(t.GetTableInfo(buf.data(), 5763, 0, 0), 0);
    ASSERT_EQ(t.GetTableInfo(buf.data(), 5764, 3, 0), 1);
    CardTableInfoPart p;
    // The card table's part starts 444 bytes into the record. Copying it out avoids reading the
    // struct from a possibly misaligned address.
    std::memcpy(&p, buf.data() + 444, sizeof p);
    EXPECT_EQ(p.thinkSeconds, 25);
    EXPECT_EQ(p.autoPlayLimit, INT_MAX);
    EXPECT_EQ(p.auctionThreshold, 3);
    EXPECT_EQ(p.flipCard, t.GetFlipCard());
    EXPECT_EQ(CountValid(p.heldCards[3], 64), 54);
    for (int c = 0; c < 8; ++c) {
        if (c != 3) {
            EXPECT_EQ(CountValid(p.heldCards[c], 64), 0);
        }
    }
    // With the last argument at 1 even the viewer's own hand is left out.
    ASSERT_EQ(t.GetTableInfo(buf.data(), 5764, 3, 1), 1);
    std::memcpy(&p, buf.data() + 444, sizeof p);
    EXPECT_EQ(CountValid(p.heldCards[3], 64), 0);
}

} // namespace
} // namespace krel
