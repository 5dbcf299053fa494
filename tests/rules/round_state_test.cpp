/*
 * Checks the state of one card round: reset, shuffle and deal, moving cards between seats, and the
 * history of plays. The deck is the single record of who holds what: each slot has a card, an
 * owner and a held mark, and hands are read from it. StartRound builds the card value tables,
 * shuffles from clock and seed, deals and draws the first card, so tests that need cards go
 * through it first. History tests fill the history directly and need no deal.
 */
#include "rules/RoundState.h"

#include "rules/cards_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace krel {
namespace {

using namespace testcards;

// Owner of each deck slot by its index modulo six: seat 0 first, then 5 down to 1. Slot 7, for
// example, has remainder 1 and goes to seat 5. With 324 slots each seat gets 54.
constexpr int kDealSeats[kSeatCount] = {0, 5, 4, 3, 2, 1};

// A round state with a fixed clock, started with the given seed.
struct Round {
    explicit Round(int32_t seed, int64_t seconds = 1700000000) {
        // Clock and seed both feed the shuffle, so they must be set before StartRound for the deck
        // to be repeatable.
        state.SetClock([seconds] { return seconds; });
        state.SetShuffleSeed(seed);
        state.StartRound();
    }
    std::vector<CardId> Deck() const {
        std::vector<CardId> ids;
        for (const DeckSlot& s : state.m_Deck) {
            ids.push_back(s.id);
        }
        return ids;
    }
    std::vector<CardId> Hand(int seat, int len = kHandSize) const {
        // 12345 is no card, so an entry that GetHand leaves unwritten fails the checks on the
        // hand.
        std::vector<CardId> out(static_cast<std::size_t>(len), 12345);
        state.GetHand(seat, out.data(), len);
        return out;
    }
    CRoundState state;
};

TEST(RoundStateTest, ConstructionNumbersTheSeats) {
    const CRoundState state;
    for (int i = 0; i < kSeatCount; ++i) {
        EXPECT_EQ(state.m_Seats[static_cast<std::size_t>(i)].nSeat, i);
    }
    EXPECT_EQ(state.m_bySeriesMode, 1);
    EXPECT_EQ(state.m_byRoundStarted, 0);
    EXPECT_TRUE(state.m_Deck.empty());
    EXPECT_TRUE(state.m_History.empty());
    EXPECT_EQ(state.m_Rules.GetValue(C(F5)), kNoValue); // tables are built by StartRound
}

TEST(RoundStateTest, ResetGivesSeatsTeamsAndNoPlace) {
    CRoundState state;
    // Values that differ from the defaults are set first, so that the checks below prove Reset
    // writes them and does not just find them.
    state.m_byRoundStarted = 1;
    state.m_chCurrentSeat = 4;
    state.m_bySeriesMode = 0;
    state.m_nFirstCard = 77;
    state.m_Seats[2].byWinner = 1;
    state.m_Seats[2].nBid = 9;
    state.Reset();
    const uint8_t sides[kSeatCount] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < kSeatCount; ++i) {
        const SeatRecord& seat = state.m_Seats[static_cast<std::size_t>(i)];
        EXPECT_EQ(seat.nSeat, i);
        EXPECT_EQ(seat.bySide, sides[i]);
        EXPECT_EQ(seat.byPlace, kPlaceNone);
        EXPECT_EQ(seat.byLevel, 0);
        EXPECT_EQ(seat.byWinner, 0);
        EXPECT_EQ(seat.nBid, 0);
        EXPECT_EQ(state.m_byLevelOrder[static_cast<std::size_t>(i)], 1);
    }
    EXPECT_EQ(state.m_byRoundStarted, 0);
    EXPECT_EQ(state.m_chCurrentSeat, 0);
    EXPECT_EQ(state.m_bySeriesMode, 1);
    EXPECT_EQ(state.m_nFirstCard, 0);
}

TEST(RoundStateTest, StartRoundDeals324DistinctCards54ToEachSeatInOrder) {
    // Zero, a negative seed and the largest int are included because the seed is multiplied before
    // use, and no seed may break the deal.
    for (const int32_t seed : {0, 1, 42, -7, 2147483647}) {
        SCOPED_TRACE(seed);
        const Round round(seed);
        const auto deck = round.Deck();
        ASSERT_EQ(deck.size(), static_cast<std::size_t>(kCardCount));
        const std::set<CardId> distinct(deck.begin(), deck.end());
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kCardCount));
        EXPECT_TRUE(std::all_of(deck.begin(), deck.end(), IsValidCard));
        for (std::size_t i = 0; i < deck.size(); ++i) {
            ASSERT_EQ(round.state.m_Deck[i].owner, kDealSeats[i % kSeatCount]) << i;
            ASSERT_EQ(round.state.m_Deck[i].held, kSlotHeld);
        }
        // Six hands of 54 can only fill a set of 324 if no card is dealt twice.
        std::set<CardId> dealt;
        for (int seat = 0; seat < kSeatCount; ++seat) {
            EXPECT_EQ(round.state.CountHand(seat), kHandSize);
            const auto hand = round.Hand(seat);
            EXPECT_TRUE(std::all_of(hand.begin(), hand.end(), IsValidCard));
            dealt.insert(hand.begin(), hand.end());
            // Every card of the seat is a card of its deck slots.
            for (const CardId c : hand) {
                // The card's position in the deck gives its seat through the deal order, which
                // ties the hand back to the slots and not only to the count.
                const auto it = std::find(deck.begin(), deck.end(), c);
                EXPECT_EQ(kDealSeats[(it - deck.begin()) % kSeatCount], seat);
            }
        }
        EXPECT_EQ(dealt.size(), static_cast<std::size_t>(kCardCount));
    }
}

TEST(RoundStateTest, HandListsTheThreesLastInDeckOrder) {
    const Round round(5);
    for (int seat = 0; seat < kSeatCount; ++seat) {
        const auto hand = round.Hand(seat);
        // If the hand has no three this is the end of the hand, and the check on the empty range
        // after it passes.
        const auto firstThree = std::find_if(hand.begin(), hand.end(), [&](CardId c) {
            return round.state.m_Rules.GetValue(c) == kThreeValue;
        });
        EXPECT_TRUE(std::all_of(firstThree, hand.end(), [&](CardId c) {
            return round.state.m_Rules.GetValue(c) == kThreeValue;
        }));
        // Both parts keep the deck's order.
        std::vector<CardId> expected;
        // The expected hand takes two passes over the deck, first the other cards and then the
        // threes, so it is a stable partition and not a sort by value.
        for (const bool threes : {false, true}) {
            for (const DeckSlot& s : round.state.m_Deck) {
                if (s.owner == seat &&
                    (round.state.m_Rules.GetValue(s.id) == kThreeValue) == threes) {
                    expected.push_back(s.id);
                }
            }
        }
        EXPECT_EQ(hand, expected);
    }
}

TEST(RoundStateTest, StartRoundDrawsTheFirstCardAndSetsTheSeats) {
    Round round(3);
    CRoundState& s = round.state;
    EXPECT_TRUE(IsValidCard(s.m_nFirstCard));
    // The first card is one of the dealt cards, and the owner of its slot becomes both the current
    // and the lead seat.
    const auto slot = std::find_if(s.m_Deck.begin(), s.m_Deck.end(),
                                   [&](const DeckSlot& d) { return d.id == s.m_nFirstCard; });
    ASSERT_NE(slot, s.m_Deck.end());
    EXPECT_EQ(s.m_nFirstCardSeat, slot->owner);
    EXPECT_EQ(s.m_chCurrentSeat, slot->owner);
    EXPECT_EQ(s.m_chLeadSeat, slot->owner);
    EXPECT_EQ(s.m_byRoundStarted, 1);
    EXPECT_EQ(s.m_byRoundCounter, 1);
    EXPECT_EQ(s.m_bySeriesMode, 1);
    EXPECT_TRUE(s.m_History.empty());
    EXPECT_EQ(ToInt(s.m_Rules.GetValue(C(FA))), 14);
    for (int i = 0; i < kSeatCount; ++i) {
        const SeatRecord& seat = s.m_Seats[static_cast<std::size_t>(i)];
        EXPECT_EQ(seat.nSeat, i);
        EXPECT_EQ(seat.byMark4, 255);
        EXPECT_EQ(seat.byWinner, 0);
        EXPECT_EQ(seat.byPlace, 255);
        EXPECT_EQ(seat.bySide, i % 2);
        EXPECT_EQ(seat.byFinished, 0);
        EXPECT_EQ(seat.byMark9, 255);
        EXPECT_EQ(seat.nValue12, 0);
        EXPECT_EQ(seat.nBid, 0);
        EXPECT_EQ(seat.byCardCount, 0);
        EXPECT_EQ(seat.byLevel, 1);
    }
}

TEST(RoundStateTest, DeckDependsOnTimePlusSeedTimesAThousand) {
    const auto a = Round(7, 1700000000).Deck();
    EXPECT_EQ(Round(7, 1700000000).Deck(), a);
    // 1700001000 + 6 x 1000 and 1700000000 + 7 x 1000 are both 1700007000, so the decks are equal.
    // Seed 8 gives 1700008000 and one second more gives 1700007001, which are other decks.
    EXPECT_EQ(Round(6, 1700001000).Deck(), a); // the same seeding input
    EXPECT_NE(Round(8, 1700000000).Deck(), a);
    EXPECT_NE(Round(7, 1700000001).Deck(), a);
    // A history of the previous round does not survive the next one.
    Round round(1);
    round.state.m_History.emplace_back();
    round.state.StartRound();
    EXPECT_TRUE(round.state.m_History.empty());
}

TEST(RoundStateTest, ReleaseAndAssignMoveCards) {
    Round round(11);
    CRoundState& s = round.state;
    const CardId card = round.Hand(2)[0];
    // A released card leaves the hand but its seat is not refilled: 53 cards remain and the free
    // entry at the end reads kNoCard.
    s.ReleaseCards(2, &card, 1);
    EXPECT_EQ(s.CountHand(2), 53);
    auto hand = round.Hand(2);
    EXPECT_EQ(std::count(hand.begin(), hand.end(), card), 0);
    EXPECT_EQ(hand[53], kNoCard);

    // Codes that match no card held by the seat are skipped without changing any count.
    const CardId nothing[] = {-1, -2, 600, 54};
    s.ReleaseCards(2, nothing, 4);
    for (int seat = 0; seat < kSeatCount; ++seat) {
        EXPECT_EQ(s.CountHand(seat), seat == 2 ? 53 : 54);
    }

    s.AssignCards(4, &card, 1);
    EXPECT_EQ(s.CountHand(4), 55);
    // A hand can grow past kHandSize, so a buffer of 54 would cut this one of 55 cards short.
    hand = round.Hand(4, 64);
    EXPECT_EQ(std::count(hand.begin(), hand.end(), card), 1);
    EXPECT_EQ(hand[55], kNoCard);

    // A seat outside 0 to 5 is ignored, and the card stays with seat 4.
    s.AssignCards(6, &card, 1); // no such seat
    s.AssignCards(-1, &card, 1);
    EXPECT_EQ(s.CountHand(4), 55);
    EXPECT_EQ(s.CountHand(6), 0);
}

TEST(RoundStateTest, GetHandWritesAtMostTheGivenLength) {
    const Round round(2);
    std::vector<CardId> out(20, 999);
    EXPECT_EQ(round.state.GetHand(1, out.data(), 10), 10);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 10, IsValidCard));
    EXPECT_TRUE(std::all_of(out.begin() + 10, out.end(), [](CardId c) { return c == 999; }));
    // For an invalid seat the count is 0, but the given length is still filled with -1, so the old
    // cards do not remain in the buffer.
    EXPECT_EQ(round.state.GetHand(7, out.data(), 10), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 10, [](CardId c) { return c == -1; }));
}

TEST(RoundStateTest, HistoryQueries) {
    CRoundState state;
    std::vector<CardId> out(kHandSize, 55);
    EXPECT_EQ(state.GetLastResult(0), -1);
    EXPECT_EQ(state.CountPlays(0), 0);
    state.GetLastPlay(0, out.data());
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 55); // only the first entry is written

    auto entry = [](int result, int seat, CardId card) {
        PlayHistoryEntry e;
        e.cards[0] = card;
        e.nInfo = PlayHistoryEntry::MakeInfo(result, seat);
        return e;
    };
    state.m_History.push_back(entry(3, 0, C(F5)));
    state.m_History.push_back(entry(4, 1, C(F6)));
    state.m_History.push_back(entry(-3, 0, C(F7)));
    // The search runs from the newest entry, so seat 0 gives -3 and not its earlier 3. Seat 2
    // gives -1 for no play, a value an entry can also carry as its result, so CountPlays is the
    // sure test for a seat without plays.
    EXPECT_EQ(state.GetLastResult(0), -3);
    EXPECT_EQ(state.GetLastResult(1), 4);
    EXPECT_EQ(state.GetLastResult(2), -1);
    EXPECT_EQ(state.CountPlays(0), 2);
    EXPECT_EQ(state.CountPlays(1), 1);
    state.GetLastPlay(0, out.data());
    EXPECT_EQ(out[0], C(F7));
    // When a play is found its unused entries come along as -1, unlike the empty case above, where
    // the second entry kept its old value.
    EXPECT_EQ(out[1], -1);

    const PlayHistoryEntry e = entry(-1, 5, 0);
    EXPECT_EQ(e.Result(), -1);
    EXPECT_EQ(e.Seat(), 5);
    // The result is the low byte and the seat lies above it: -1 becomes 0xFF and seat 5 becomes
    // 0x500. Reading the result must extend the sign of that byte, or -1 would come back as 255.
    EXPECT_EQ(e.nInfo, 0x5FF);
}

TEST(RoundStateTest, AnalyzeHandGivesTheTypeOfTheFirst54Codes) {
    Round round(1);
    const auto pair = Padded(Many(FK, 2), 60);
    EXPECT_EQ(round.state.AnalyzeHand(60, pair.data()), PT_PAIR);
    auto late = Padded({C(FK)}, 60);
    // Had this queen been counted, the codes would be a king and a queen, which the last case
    // shows to be PT_INVALID.
    late[58] = C(FQ); // beyond 54: not looked at
    EXPECT_EQ(round.state.AnalyzeHand(60, late.data()), PT_SINGLE);
    const auto mixed = Padded({C(FK), C(FQ)}, 54);
    EXPECT_EQ(round.state.AnalyzeHand(54, mixed.data()), PT_INVALID);
}

} // namespace
} // namespace krel
