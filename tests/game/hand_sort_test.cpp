/*
 * Sorts hands of cards in the table's slots and compares the order, the selection and the heights
 * that result. The tests deal a hand through the fixture, call a sort and read the slots back; the
 * player's own hand is seat 5. SortHand picks the order from the host's sort flag, while the other
 * tests call the sorts directly. Sorting moves card codes between the shown slots. In the own hand
 * the selection travels with the card and the heights are set again, whereas at another seat the
 * selection stays with its slot.
 */
#include "game/table/TableCards.h"

#include "game/table_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace krel {
namespace {

using namespace tabletest;

struct SortCase {
    const char* name;
    int mode;
    std::vector<CardId> hand;
    std::vector<CardId> sorted;
};

TEST(HandSortTest, TheThreeOrders) {
    // By weight the jokers come first, then 2, ace and so on down to 3, with suits in the order S,
    // H, C, D; mode 1 is the exact mirror. By count the larger groups lead: three kings, two
    // fives, one three. Twelve of a value still sort, but thirteen leave the whole hand as it was,
    // and so does an unknown mode.
    const SortCase cases[] = {
        {"weight",
         0,
         {Card(F3, D), BJ(), Card(FA, H), SJ(), Card(F2, S)},
         {BJ(), SJ(), Card(F2, S), Card(FA, H), Card(F3, D)}},
        {"weight, suits of one value",
         0,
         {Card(F7, D), Card(F7, H), Card(F7, S), Card(F7, C)},
         {Card(F7, S), Card(F7, H), Card(F7, C), Card(F7, D)}},
        {"reversed",
         1,
         {Card(F3, D), BJ(), Card(FA, H), SJ(), Card(F2, S)},
         {Card(F3, D), Card(FA, H), Card(F2, S), SJ(), BJ()}},
        {"reversed, suits",
         1,
         {Card(F3, S), BJ(), Card(F3, D), SJ()},
         {Card(F3, D), Card(F3, S), SJ(), BJ()}},
        {"by count",
         2,
         {Card(F5, S), Card(F5, H), Card(FK, S), Card(FK, H), Card(FK, D), Card(F3, C)},
         {Card(FK, S), Card(FK, H), Card(FK, D), Card(F5, S), Card(F5, H), Card(F3, C)}},
        {"by count, jokers by kind",
         2,
         {Card(F9), SJ(0), BJ(0), SJ(1), Card(F9, S), Card(F9, H), BJ(1)},
         {Card(F9, S), Card(F9, H), Card(F9), BJ(0), BJ(1), SJ(0), SJ(1)}},
        {"by count, thirteen of a value keeps the order", 2,
         Join({{Card(F4)}, Many(F8, 13), {Card(FA)}}),
         Join({{Card(F4)}, Many(F8, 13), {Card(FA)}})},
        {"by count, twelve of a value sorts", 2, Join({{Card(F4)}, Many(F8, 12)}),
         Join({{Card(F8, S, 0), Card(F8, S, 1), Card(F8, S, 2), Card(F8, H, 0), Card(F8, H, 1),
                Card(F8, H, 2), Card(F8, C, 0), Card(F8, C, 1), Card(F8, C, 2), Card(F8, D, 0),
                Card(F8, D, 1), Card(F8, D, 2)},
               {Card(F4)}})},
        {"no such mode", 3, {Card(F3), BJ()}, {Card(F3), BJ()}},
    };
    for (const SortCase& c : cases) {
        TableFixture f;
        // SortHand reads the mode from the host, so it has to be set before the call.
        f.host.sortFlag = c.mode;
        f.SetOwnHand(c.hand);
        f.cards.SortHand();
        EXPECT_EQ(f.OwnCards(), c.sorted) << c.name;
    }
}

// The 50 cards fill slots 0 to 49 in the order dealt. Slots 0 to 29 form the row at height 14 and
// the rest the row at 62; a selected card stands 14 higher, so the ace in slot 49 is at 48.
TEST(HandSortTest, SelectionGoesWithTheCardsAndRowsAreLaidAgain) {
    TableFixture f(true); // rows of 30
    std::vector<CardId> hand = Join({Many(F3, 20), Many(F4, 20), Many(F5, 9), {Card(FA, S)}});
    ASSERT_EQ(hand.size(), 50u);
    f.SetOwnHand(hand);
    ASSERT_EQ(f.cards.m_HandSlots[5][49].nCard, Card(FA, S));
    // The ace lies in slot 49; another card in slot 40 is selected too.
    f.cards.SetSelected(5, 49, 1);
    f.cards.SetSelected(5, 40, 1);
    const CardId other = f.cards.m_HandSlots[5][40].nCard;
    EXPECT_EQ(f.cards.m_HandSlots[5][49].nY, 48);
    f.cards.SortByWeight();
    // The ace is the heaviest card here and moves to slot 0 in the upper row, where selected means
    // 14 - 14 = 0.
    EXPECT_EQ(f.cards.m_HandSlots[5][0].nCard, Card(FA, S));
    EXPECT_EQ(f.cards.m_HandSlots[5][0].bSelected, 1);
    EXPECT_EQ(f.cards.m_HandSlots[5][0].nY, 0);
    EXPECT_EQ(f.Selected(), (std::vector<CardId>{Card(FA, S), other}));
    for (int i = 0; i < 50; ++i) {
        const CARD_SLOT& s = f.cards.m_HandSlots[5][i];
        const int base = i < 30 ? 14 : 62;
        EXPECT_EQ(s.nY, s.bSelected ? base - 14 : base) << i;
    }
    // Mode 2 and mode 1 keep it as well.
    f.cards.SortByCount(5);
    EXPECT_EQ(f.Selected().size(), 2u);
    f.cards.SortByWeightReversed();
    // The reversed order sends the ace back to the last slot, still selected and at the lower
    // row's raised height.
    EXPECT_EQ(f.cards.m_HandSlots[5][49].nCard, Card(FA, S));
    EXPECT_EQ(f.cards.m_HandSlots[5][49].bSelected, 1);
    EXPECT_EQ(f.cards.m_HandSlots[5][49].nY, 48);
}

// With one card there is nothing to reorder, but the sort must still set the height. An early
// return for short hands would leave the 5 written below.
TEST(HandSortTest, OneCardKeepsItsCodeButTakesTheRowHeight) {
    TableFixture f;
    f.SetOwnHand({Card(F9)});
    // A short hand need not begin at slot 0, so the slot is looked up.
    const int slot = f.cards.FirstShown(5);
    f.cards.SetSelected(5, slot, 1);
    f.cards.m_HandSlots[5][slot].nY = 5; // somewhere odd
    f.cards.SortByWeight();
    EXPECT_EQ(f.cards.m_HandSlots[5][slot].nCard, Card(F9));
    EXPECT_EQ(f.cards.m_HandSlots[5][slot].nY, 48); // one row, selected
    f.cards.SetSelected(5, slot, 0);
    f.cards.SortByWeightReversed();
    EXPECT_EQ(f.cards.m_HandSlots[5][slot].nY, 62);
    TableFixture empty;
    empty.cards.SortHand(); // nothing shown: nothing happens
    EXPECT_TRUE(empty.OwnCards().empty());
}

// The hidden slot lies between shown ones, so the sort has to step over it: king, five and three
// end up in the first, third and fourth slots of the hand.
TEST(HandSortTest, SortsMoveOnlyCodesOfShownSlots) {
    TableFixture f;
    f.SetOwnHand({Card(F3), Card(F9), Card(F5), Card(FK)});
    const int first = f.cards.FirstShown(5);
    // The nine was given away: its slot is hidden but keeps its code.
    f.cards.SetSlotFlag54(5, Card(F9), 0);
    f.cards.SortByWeight();
    EXPECT_EQ(f.OwnCards(), (std::vector<CardId>{Card(FK), Card(F5), Card(F3)}));
    EXPECT_EQ(f.cards.m_HandSlots[5][first + 1].nCard, Card(F9));
    EXPECT_EQ(f.cards.m_HandSlots[5][first + 1].bShow, 0);
}

TEST(HandSortTest, OtherSeatsSortByWeightWithoutTouchingSelection) {
    TableFixture f;
    f.cards.SetSeatHand(2, 4, List({Card(F3), Card(F9), Card(F5), Card(FK)}));
    // The flag is set on a slot, and both sorts below must leave it on that slot.
    f.cards.SetSelected(2, 25, 1);
    f.cards.SortSeatCards(2);
    std::array<CardId, kHandSize> out;
    f.cards.GetSeatCards(2, out);
    EXPECT_EQ(Valid(out), (std::vector<CardId>{Card(FK), Card(F9), Card(F5), Card(F3)}));
    EXPECT_EQ(f.cards.IsSelected(2, 25), 1);
    f.cards.SortByCount(2);
    EXPECT_EQ(f.cards.IsSelected(2, 25), 1);

    // The 64-slot form of the own hand during tribute.
    std::vector<CardId> hand = Join({Many(F3, 24), Many(F4, 24), Many(F5, 11), {BJ(2)}});
    f.cards.SetSeatHand64(5, 60, hand);
    f.cards.SortSeatCardsEx(5);
    EXPECT_EQ(f.cards.m_HandSlots[5][0].nCard, BJ(2));
    EXPECT_EQ(ToInt(f.cards.Rules().GetValue(f.cards.m_HandSlots[5][59].nCard)), 3);
    f.cards.SortSeatCardsEx(3); // an empty seat
}

} // namespace
} // namespace krel
