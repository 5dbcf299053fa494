/*
 * Checks how CTableCards places, shows, selects and measures the cards on the table. The usual
 * path is to fill a hand or a play from a list of card codes, let the class choose the starting
 * slot and positions, and then read the slots, counts or rectangles back. Views 0 to 5 index the
 * hands and plays; view 5 is the own hand, which has its own layout, raised cards and hit test.
 * Sizes also depend on the small or normal form chosen at construction, on the card counts in the
 * table state and on the regions of the layout. Calls meant for the outside, such as sounds and
 * repaints, are caught by the fixture's host.
 */
#include "game/table/TableCards.h"

#include "game/table_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace krel {
namespace {

using namespace tabletest;

// Takes the linear indices 0 to count - 1, so the cards differ from each other even beyond one
// deck. A count of 100 is used to overrun rows of 54 and 64 slots.
std::vector<CardId> Distinct(int count) {
    std::vector<CardId> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(LinearIndexToCardId(LinearIndex{i}));
    }
    return out;
}

// Scans the whole 64-slot row, also where a test fills only 54, so a card written too far shows
// up. Any non-zero bShow counts as shown.
std::vector<int> ShownSlots(const CTableCards& cards, int view) {
    std::vector<int> out;
    for (int i = 0; i < kHandSlots; ++i) {
        if (cards.m_HandSlots[view][i].bShow) {
            out.push_back(i);
        }
    }
    return out;
}

// The second argument is a length and not an end: Range(27, 27) covers 27 to 53.
std::vector<int> Range(int first, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(first + i);
    }
    return out;
}

TEST(TableCardsTest, ConstructionClearsEverySlot) {
    CTableState state;
    CTableCards cards(state, false);
    // The width follows from the row length: 44 steps of 15 plus a card of 71 is 731. In the small
    // form 29 steps plus 71 give 506.
    EXPECT_EQ(cards.m_nRowCards, 45);
    EXPECT_EQ(cards.m_nOwnHandWidth, 731);
    CTableCards small(state, true);
    EXPECT_EQ(small.m_nRowCards, 30);
    EXPECT_EQ(small.m_nOwnHandWidth, 506);
    for (const CARD_SLOT& slot : cards.m_TableSlots) {
        EXPECT_EQ(slot.nCard, -1);
        // A fresh table slot holds -1 here and not 0, so a plain test for non-zero would take it
        // for shown.
        EXPECT_EQ(slot.bShow, -1);
        EXPECT_EQ(slot.nSameCount, -1);
    }
    for (CardId card : cards.m_TablePlay) {
        EXPECT_EQ(card, kNoCard);
    }
    EXPECT_EQ(cards.CountSeatCards(5), 0);
    EXPECT_EQ(cards.CountPlayCards(0), 0);
    EXPECT_EQ(cards.m_bRoundLive, 0);
}

TEST(TableCardsTest, OwnHandSlotsLieInTwoRows) {
    TableFixture f;
    // Slots 0..44 form the upper row at y 14, and slots from 45 on the lower row at y 62, 15
    // pixels apart. Slot 63 is therefore at (63 - 45) * 15 = 270.
    const auto& row = f.cards.m_HandSlots[5];
    EXPECT_EQ(row[0].nX, 0);
    EXPECT_EQ(row[0].nY, 14);
    EXPECT_EQ(row[44].nX, 660);
    EXPECT_EQ(row[44].nY, 14);
    EXPECT_EQ(row[45].nX, 0);
    EXPECT_EQ(row[45].nY, 62);
    EXPECT_EQ(row[63].nX, 270);
    for (const CARD_SLOT& slot : row) {
        EXPECT_EQ(slot.bClickable, 1);
        EXPECT_EQ(slot.bFaceUp, 1);
        EXPECT_EQ(slot.bSelected, 0);
    }
    TableFixture onlooker;
    onlooker.host.onlooker = true;
    // The fixture was built before the onlooker flag was set, so the slots have to be laid out
    // again to pick it up.
    onlooker.cards.InitOwnHandSlots();
    EXPECT_EQ(onlooker.cards.m_HandSlots[5][0].bFaceUp, 0);
}

TEST(TableCardsTest, OwnHandUsesOneCentredRowUpToTheRowLength) {
    struct Case {
        bool small;
        int count;
        int first;
        int y;
    };
    // The first slot is (row length - count) / 2, rounded down: 35 cards in a row of 45 start at
    // slot 5, one card at slot 22, and 20 cards in the small row of 30 at slot 5. A single row
    // sits at the lower height, y 62.
    const Case cases[] = {
        {false, 45, 0, 62}, {false, 35, 5, 62}, {false, 1, 22, 62},
        {true, 30, 0, 62},  {true, 20, 5, 62},  {false, 0, 22, 62},
    };
    for (const Case& c : cases) {
        TableFixture f(c.small);
        f.cards.SetSeatHand(5, c.count, List(Distinct(c.count)));
        EXPECT_EQ(ShownSlots(f.cards, 5), Range(c.first, c.count)) << c.count;
        for (int slot : ShownSlots(f.cards, 5)) {
            EXPECT_EQ(f.cards.m_HandSlots[5][slot].nY, c.y);
            EXPECT_EQ(f.cards.m_HandSlots[5][slot].nX, 15 * slot);
        }
    }
    // One card more than a row: from slot 0 in both rows.
    TableFixture f;
    // 46 cards exceed the row of 45, so centring ends and the upper row goes back to y 14.
    f.cards.SetSeatHand(5, 46, List(Distinct(46)));
    EXPECT_EQ(ShownSlots(f.cards, 5), Range(0, 46));
    EXPECT_EQ(f.cards.m_HandSlots[5][44].nY, 14);
    EXPECT_EQ(f.cards.m_HandSlots[5][45].nY, 62);
    EXPECT_EQ(f.cards.m_HandSlots[5][45].nX, 0);
    // Back to two rows after a one-row hand.
    f.cards.SetSeatHand(5, 10, List(Distinct(10)));
    f.cards.SetSeatHand(5, 50, List(Distinct(50)));
    // The ten-card hand showed its cards at y 62; the larger hand must restore the upper height or
    // both rows would lie on each other.
    EXPECT_EQ(f.cards.m_HandSlots[5][0].nY, 14);
    EXPECT_EQ(f.cards.m_HandSlots[5][49].nY, 62);
}

TEST(TableCardsTest, FillsNeverWritePastTheirRow) {
    TableFixture f;
    std::vector<CardId> many = Distinct(100);
    // Counts and lists from outside larger than the row.
    f.cards.SetSeatHand(1, 200, many);
    // The count is cut to 54, which gives start slot 0, and the fill ends at the row's end
    // although the list goes on.
    EXPECT_EQ(ShownSlots(f.cards, 1), Range(0, 54));
    // A negative count acts like 0 and starts at 54 / 2 = 27. The count only picks the start; the
    // list then fills on to slot 53, which makes 27 cards.
    f.cards.SetSeatHand(0, -5, many);
    EXPECT_EQ(ShownSlots(f.cards, 0), Range(27, 27));
    f.cards.SetSeatHand64(2, 500, many);
    EXPECT_EQ(ShownSlots(f.cards, 2), Range(0, 64));
    // Above 54 the centring is over 64 slots: (64 - 60) / 2 = 2, and the long list fills slots 2
    // to 63.
    f.cards.SetSeatHand64(3, 60, many);
    EXPECT_EQ(ShownSlots(f.cards, 3), Range(2, 62));
    // Here the start is (54 - 40) / 2 = 7, and the fill stops at slot 53, so 47 cards are shown.
    f.cards.SetSeatHand64(4, 40, many); // 54 or fewer: the 54-slot form
    EXPECT_EQ(ShownSlots(f.cards, 4), Range(7, 47));
    for (int view = 0; view < 5; ++view) {
        EXPECT_EQ(f.cards.CountPlayCards(view), 0); // no spill into other rows
    }
    f.cards.SetSeatHand(7, 10, many); // no such view
    f.cards.SetSeatHand(-1, 10, many);

    TableFixture g;
    g.cards.FillSlots54(50, 0, many);
    EXPECT_EQ(ShownSlots(g.cards, 0), Range(50, 4));
    // A start before or behind the row writes nothing at all; it is not moved to the nearest valid
    // slot.
    g.cards.FillSlots54(-1, 1, many);
    g.cards.FillSlots54(60, 1, many);
    EXPECT_TRUE(ShownSlots(g.cards, 1).empty());
    g.cards.FillSlots64(60, 2, many);
    EXPECT_EQ(ShownSlots(g.cards, 2), Range(60, 4));

    // A shorter list is read as far as it goes.
    const std::array<CardId, 3> three = {Card(F5), Card(F6), Card(F7)};
    g.cards.FillSlots54(0, 3, three);
    EXPECT_EQ(ShownSlots(g.cards, 3), Range(0, 3));
}

TEST(TableCardsTest, FillsSkipCodesThatNameNoCardAndKeepFaceDownMarks) {
    TableFixture f;
    // 54, -7, 600 and 99 name no card. They are dropped without using up a slot, so the three
    // remaining entries lie side by side in slots 0 to 2.
    const std::vector<CardId> list = {54, Card(F5), -7, 600, kFaceDownCard, 99, Card(FK, H, 5)};
    f.cards.FillSlots54(0, 2, list);
    EXPECT_EQ(ShownSlots(f.cards, 2), Range(0, 3));
    EXPECT_EQ(f.cards.m_HandSlots[2][0].nCard, Card(F5));
    EXPECT_EQ(f.cards.m_HandSlots[2][0].bFaceUp, 1);
    // The face-down code is kept as a card of its own, and it alone decides that this slot is not
    // face up.
    EXPECT_EQ(f.cards.m_HandSlots[2][1].nCard, kFaceDownCard);
    EXPECT_EQ(f.cards.m_HandSlots[2][1].bFaceUp, 0);
    EXPECT_EQ(f.cards.m_HandSlots[2][2].nCard, Card(FK, H, 5));

    f.cards.SetPlay(4, 3, std::vector<CardId>{-9, Card(F9), 1000});
    EXPECT_EQ(f.cards.CountPlayCards(4), 1);
    f.cards.SetCentreCard(777);
    // An invalid code leaves no card in the centre instead of being stored as it is.
    EXPECT_EQ(f.cards.m_CentreCard.nCard, kNoCard);
    f.cards.SetCentreCard(Card(F2, S, 3));
    EXPECT_EQ(f.cards.m_CentreCard.nCard, Card(F2, S, 3));
}

TEST(TableCardsTest, PlayedCardsStartWhereTheirViewWantsThem) {
    struct Case {
        int view;
        int count;
        int first;
        int firstX;
    };
    // Views 2 and 5 are centred: (54 - 6) / 2 = 24, at x 24 * 14 = 336. Views 3 and 4 start at the
    // right edge, 53 * 14 = 742, and run left; views 0 and 1 start at 0 and run right. A count of
    // 99 is cut to 54, which leaves no room for centring.
    const Case cases[] = {
        {2, 6, 24, 336}, {5, 6, 24, 336}, {3, 6, 0, 742}, {4, 1, 0, 742},
        {0, 6, 0, 0},    {1, 2, 0, 0},    {5, 54, 0, 0},  {2, 99, 0, 0},
    };
    for (const Case& c : cases) {
        TableFixture f;
        // The return value is the slot after the last one filled, here first + n.
        const int next = f.cards.SetPlay(c.view, c.count, Distinct(c.count));
        const int n = std::min(c.count, 54);
        EXPECT_EQ(next, c.first + n) << c.view;
        EXPECT_EQ(f.cards.CountPlayCards(c.view), n);
        const CARD_SLOT& first = f.cards.m_PlaySlots[c.view][c.first];
        EXPECT_EQ(first.bShow, 1);
        EXPECT_EQ(first.bFaceUp, 1);
        EXPECT_EQ(first.nX, c.firstX) << c.view;
        if (n > 1) {
            const int step = c.view == 3 || c.view == 4 ? -14 : 14;
            EXPECT_EQ(f.cards.m_PlaySlots[c.view][c.first + 1].nX, c.firstX + step);
        }
    }
    // The side form centres views 1 and 3 by the cards in the list.
    TableFixture f;
    const std::vector<CardId> four = {Card(F8), Card(F8, C), Card(F8, H), Card(F8, S), -1, -1};
    // Four of the six entries are cards, so the start is (54 - 4) / 2 = 25 and the next free slot
    // 29.
    EXPECT_EQ(f.cards.SetPlayCentredSide(1, four, 6), 29);
    EXPECT_EQ(f.cards.m_PlaySlots[1][25].nCard, Card(F8));
    // With a count of 2 only two entries are used: start (54 - 2) / 2 = 26, next slot 28.
    EXPECT_EQ(f.cards.SetPlayCentredSide(3, four, 2), 28);
    // Other views are not centred by this form, so view 2 begins at slot 0.
    EXPECT_EQ(f.cards.SetPlayCentredSide(2, four, 6), 4);
    EXPECT_EQ(f.cards.m_PlaySlots[2][0].nCard, Card(F8));
}

TEST(TableCardsTest, RemovingPlaysRepaintsOnlyShownOnes) {
    TableFixture f;
    f.cards.SetPlay(1, 2, Distinct(2));
    f.cards.SetPlay(4, 1, Distinct(1));
    f.cards.RemovePlay(3); // nothing shown there
    EXPECT_FALSE(f.host.Has("remove play 3"));
    f.cards.RemoveOtherPlays(4);
    EXPECT_TRUE(f.host.Has("remove play 1"));
    EXPECT_FALSE(f.host.Has("remove play 4"));
    EXPECT_EQ(f.cards.CountPlayCards(1), 0);
    // Removing a play also resets the card codes; hiding alone would leave old cards behind for
    // code that reads them.
    EXPECT_EQ(f.cards.m_PlaySlots[1][0].nCard, kNoCard);
    EXPECT_EQ(f.cards.CountPlayCards(4), 1);
    f.cards.ClearPlay(4);
    EXPECT_EQ(f.cards.CountPlayCards(4), 0);
}

TEST(TableCardsTest, SelectingTheOwnCardMovesItOnce) {
    TableFixture f;
    f.SetOwnHand(Distinct(50));
    auto& slot = f.cards.m_HandSlots[5][3];
    EXPECT_EQ(slot.nY, 14);
    // Selecting raises an own card by 14, from y 14 to 0. The move belongs to the change of state,
    // so repeating the call must not raise it a second time, and deselecting twice must not lower
    // it twice.
    f.cards.SetSelected(5, 3, 1);
    EXPECT_EQ(slot.nY, 0);
    f.cards.SetSelected(5, 3, 1);
    EXPECT_EQ(slot.nY, 0);
    EXPECT_EQ(f.cards.IsSelected(5, 3), 1);
    f.cards.SetSelected(5, 3, 0);
    EXPECT_EQ(slot.nY, 14);
    f.cards.SetSelected(5, 3, 0);
    EXPECT_EQ(slot.nY, 14);
    // Other views only mark.
    f.cards.SetSeatHand(2, 5, Distinct(5));
    // Five cards start at (54 - 5) / 2 = 24, so slot 24 is the first shown one.
    const int y = f.cards.m_HandSlots[2][24].nY;
    f.cards.SetSelected(2, 24, 1);
    EXPECT_EQ(f.cards.m_HandSlots[2][24].nY, y);
    EXPECT_EQ(f.cards.CountSelected(2), 1);
    // Out of range slots and views change nothing.
    f.cards.SetSelected(5, 64, 1);
    f.cards.SetSelected(6, 0, 1);
    // An invalid slot reads as not selected.
    EXPECT_EQ(f.cards.IsSelected(5, -1), 0);
}

TEST(TableCardsTest, HitTestFindsTheTopmostShownClickableCard) {
    TableFixture f;
    // Fifty cards force the two-row layout, in which the lower row covers part of the upper one.
    f.SetOwnHand(Distinct(50));
    struct Case {
        int x;
        int y;
        int slot;
    };
    // A card is 71 wide and 96 high, and a later slot is drawn over an earlier one. At x 70 slot 4
    // (60 to 131) is the last to cover the point, as slot 5 begins at 75.
    const Case cases[] = {
        {10, 70, 45},  // slot 0 (y 14..110) and slot 45 (y 62..158) overlap: the later one
        {10, 20, 0},   // only slot 0
        {16, 20, 1},   // slot 1 lies over slot 0
        {70, 40, 4},   // slots 0..4 overlap at x 70: slot 4 is on top
        {10, 10, -1},  // above the first row
        {800, 70, -1}, // right of every card
        {-1, 70, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.cards.HitTestOwnHand(c.x, c.y), c.slot) << c.x << "," << c.y;
    }
    f.cards.m_HandSlots[5][45].bClickable = 0;
    // A slot that is not clickable does not block the point: the search goes on to the card
    // beneath it.
    EXPECT_EQ(f.cards.HitTestOwnHand(10, 70), 0);
    f.cards.SetSelected(5, 0, 1); // the raised card reaches y 0
    EXPECT_EQ(f.cards.HitTestOwnHand(10, 5), 0);

    // Slots 54..63 count only while tribute or its return runs.
    TableFixture t;
    t.cards.SetSeatHand64(5, 60, Distinct(60));
    // Sixty cards start at slot 0, so slot 59 is the last, at x (59 - 45) * 15 = 210. The point
    // 280 lies past the right edge of slot 58 at 266, and y 150 is below the upper row, so no
    // other card can answer.
    const int x = t.cards.m_HandSlots[5][59].nX + 70;
    EXPECT_EQ(t.cards.HitTestOwnHand(x, 150), -1);
    t.state.SetStatus(TS_WAITING_HUANGONG);
    EXPECT_EQ(t.cards.HitTestOwnHand(x, 150), 59);
}

TEST(TableCardsTest, SelectionHelpers) {
    TableFixture f;
    f.SetOwnHand({BJ(0), BJ(1), SJ(0), SJ(1), SJ(2), Card(FA, S), Card(FA, H), Card(F7, D),
                  Card(F7, D, 1), Card(F7, D, 2), Card(F7, C), Card(F7, S), Card(F3)});
    // Thirteen cards start at (45 - 13) / 2 = 16. The offsets below follow the order of the list:
    // + 2 is the first small joker, + 5 the ace of spades.
    const int first = f.cards.FirstShown(5);
    // By face: a small joker takes the small jokers only.
    EXPECT_EQ(f.cards.SelectSameFace(5, first + 2, 1), 3);
    EXPECT_EQ(Sorted(f.Selected()), Sorted({SJ(0), SJ(1), SJ(2)}));
    f.cards.SelectAll54(5, 0);
    // An ace never takes a joker.
    EXPECT_EQ(f.cards.SelectSameFace(5, first + 5, 1), 2);
    EXPECT_EQ(Sorted(f.Selected()), Sorted({Card(FA, S), Card(FA, H)}));
    // Already selected cards are not counted again.
    EXPECT_EQ(f.cards.SelectSameFace(5, first + 5, 1), 0);
    // Slot 60 shows no card, so there is no face to match.
    EXPECT_EQ(f.cards.SelectSameFace(5, 60, 1), 0);
    f.cards.SelectAll54(5, 0);

    // Bombs: the five sevens, never three small jokers.
    f.cards.SelectBombCards(5);
    EXPECT_EQ(f.Selected().size(), 5u);
    f.cards.SelectAll54(5, 0);
    // Takes faces held exactly twice: the big jokers and the aces, but neither the three small
    // jokers nor the five sevens.
    f.cards.SelectCountOf(5, 2);
    EXPECT_EQ(Sorted(f.Selected()), Sorted({BJ(0), BJ(1), Card(FA, S), Card(FA, H)}));
    f.cards.SelectAll54(5, 0);
    // Three identical cards: the seven of diamonds of three decks.
    f.cards.SelectTriples();
    // The small jokers qualify as well, since they too are the same card from three decks. The
    // sevens of clubs and spades occur once and stay out.
    EXPECT_EQ(Sorted(f.Selected()),
              Sorted({Card(F7, D), Card(F7, D, 1), Card(F7, D, 2), SJ(0), SJ(1), SJ(2)}));
    // Replaces the selection instead of adding to it: the triples marked before are gone
    // afterwards.
    f.cards.SelectLastCard(5);
    EXPECT_EQ(f.Selected(), std::vector<CardId>{Card(F3)});
    // The nine is not in the hand and is ignored; the two cards found become the whole selection.
    f.cards.SelectOnly(5, List({BJ(1), Card(F7, S), Card(F9)}));
    EXPECT_EQ(f.Selected(), (std::vector<CardId>{BJ(1), Card(F7, S)}));
    // This one adds to the selection, which grows from two cards to three.
    f.cards.SelectCardOfSeat(5, SJ(2));
    EXPECT_EQ(f.cards.CountSelected(5), 3);
    f.cards.SelectOnly64(5, List({SJ(0)}), 64);
    EXPECT_EQ(f.Selected(), std::vector<CardId>{SJ(0)});
    f.cards.SelectOnly64(5, List({SJ(0)}), first); // only slots before the hand: nothing
    // The small joker chosen by the call before is gone too, so the old selection is cleared even
    // beyond the slot limit.
    EXPECT_EQ(f.cards.CountSelected64(5), 0);
}

TEST(TableCardsTest, BombSelectionCountsBigAndSmallJokersApart) {
    struct Case {
        std::vector<CardId> hand;
        std::size_t selected;
    };
    // A bomb needs four of a kind, and the two joker kinds do not add up: three big and one small
    // are four jokers but select nothing. The three tens likewise stay behind while the four nines
    // are taken.
    const Case cases[] = {
        {Jokers(true, 4), 4},
        {Join({Jokers(true, 3), Jokers(false, 1)}), 0},
        {Join({Many(F9, 4), Many(F10, 3)}), 4},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.SetOwnHand(c.hand);
        f.cards.SelectBombCards(5);
        EXPECT_EQ(f.Selected().size(), c.selected);
    }
}

TEST(TableCardsTest, CardListsAndCounts) {
    TableFixture f;
    const std::vector<CardId> hand = {BJ(),        SJ(),        Card(F2),    Card(F2, S), Card(FK),
                                      Card(FK, C), Card(FK, H), Card(FK, S), Card(F5)};
    f.SetOwnHand(hand);
    f.cards.SelectOnly(5, List({Card(F2), Card(F5)}));
    std::array<CardId, kHandSize> selected;
    std::array<CardId, kHandSize> unselected;
    // Returns the number of unselected cards, here 9 - 2 = 7, and fills both lists.
    EXPECT_EQ(f.cards.SplitSelection(5, selected, unselected), 7);
    EXPECT_EQ(Valid(selected), (std::vector<CardId>{Card(F2), Card(F5)}));
    EXPECT_EQ(Valid(unselected).size(), 7u);
    EXPECT_EQ(f.cards.GetSelectedCardsN(5, selected, 4), 0); // the hand starts at slot 18
    // The king asked for is not in the hand; only its value matters, so all four kings count.
    EXPECT_EQ(f.cards.CountSameValue(5, Card(FK, D, 3)), 4);
    EXPECT_EQ(f.cards.HoldsMoreThanThree(Card(FK)), 1);
    EXPECT_EQ(f.cards.HoldsMoreThanThree(Card(F2)), 0);
    EXPECT_EQ(f.cards.CountValueInSeat(5, kSmallJokerValue), 1);
    // The king of clubs is the sixth card of the list, hence offset 5 from the first shown slot.
    EXPECT_EQ(f.cards.FindSlotByCard(5, Card(FK, C)), f.cards.FirstShown(5) + 5);
    EXPECT_EQ(f.cards.FindSlotByCard(5, Card(F9)), -1);
    EXPECT_EQ(f.cards.PickLastSlot(5), f.cards.LastShown(5));
    EXPECT_EQ(f.cards.IsFirstFaceUp(5), 1);

    const std::array<CardId, kHandSize> list = List(hand);
    EXPECT_EQ(f.cards.CountJokers(list, 54), 2);
    EXPECT_EQ(f.cards.CountBigJokers(list, 54), 1);
    // The second argument limits how many entries are read. The first entry is the big joker, so
    // no small one is met.
    EXPECT_EQ(f.cards.CountSmallJokers(list, 1), 0);
    EXPECT_EQ(f.cards.CountTwos(list, 54), 2);
    EXPECT_EQ(f.cards.CountValueInList(list, 54, CardValue{13}), 4);
    EXPECT_EQ(CTableCards::CountCards54(list), 9);
    EXPECT_EQ(CTableCards::IsListed(list, Card(F5)), 1);
    // The list is padded with kNoCard behind its nine cards, so a search for "no card" succeeds.
    // Callers must test for it first if that is not what they mean.
    EXPECT_EQ(CTableCards::IsListed(list, kNoCard), 1);
    EXPECT_EQ(CTableCards::IsListed(list, Card(F6)), 0);
    const int values[] = {4, 8, 15};
    // The last argument is the number of entries looked at: 15 is the third value and is found
    // with 3 but not with 2.
    EXPECT_EQ(CTableCards::IsInArray(values, 15, 3), 1);
    EXPECT_EQ(CTableCards::IsInArray(values, 15, 2), 0);
    EXPECT_EQ(CTableCards::IsInArray(values, 4, 99), 1);

    std::array<CardId, kHandSize> out = List(hand);
    // The second argument is how many leading entries are cleared; with 2, entry 2 keeps its card.
    // A negative number changes nothing.
    CTableCards::FillMinusOne(out, 2);
    EXPECT_EQ(out[1], kNoCard);
    EXPECT_EQ(out[2], Card(F2));
    CTableCards::FillMinusOne(out, -3);
    EXPECT_EQ(out[2], Card(F2));
    CTableCards::ClearList(out);
    EXPECT_EQ(CTableCards::CountCards54(out), 0);
}

TEST(TableCardsTest, RemainingAndFaceDownListsAfterAPlay) {
    TableFixture f;
    f.SetOwnHand({Card(F3), Card(F4), Card(F5), Card(F6)});
    std::array<CardId, kHandSize> out;
    // The result counts the cards left over. The nine is not in the hand and takes nothing away,
    // so four cards less two gives 2.
    EXPECT_EQ(f.cards.GetRemainingAfter(5, out, List({Card(F4), Card(F6), Card(F9)})), 2);
    // In place: slots 20..23 hold the hand.
    EXPECT_EQ(out[19], kNoCard);
    EXPECT_EQ(out[20], Card(F3));
    EXPECT_EQ(out[21], kNoCard);
    EXPECT_EQ(out[22], Card(F5));
    EXPECT_EQ(out[23], kNoCard);

    // Code 0 is the face-down card: the hand of another seat has a size but no known faces, so
    // only the number of cards can be worked out.
    f.cards.SetSeatHand(2, 6, List(std::vector<CardId>(6, 0)));
    EXPECT_EQ(f.cards.MakeFaceDownList(2, out, List({Card(F7), Card(F7, H)})), 4);
    EXPECT_EQ(Valid(out), std::vector<CardId>(4, 0));
    // Eight cards played from a hand of six give 6 - 8 = -2. The list stays empty, and the caller
    // can see the mismatch from the sign.
    EXPECT_EQ(f.cards.MakeFaceDownList(2, out, List(Distinct(8))), -2);
    EXPECT_EQ(CTableCards::CountCards54(out), 0);
}

TEST(TableCardsTest, SetHandCardsKeepsTheFirstShownSlot) {
    TableFixture f;
    std::array<CardId, kHandSize> none = List({});
    // With no card shown there is no slot to start from, which is reported as -1.
    EXPECT_EQ(f.cards.SetHandCards(3, none), -1);
    f.cards.SetSeatHand(3, 10, List(std::vector<CardId>(10, 0)));
    // Ten cards start at (54 - 10) / 2 = 22. The three new cards keep that start; centred afresh
    // they would begin at slot 25.
    EXPECT_EQ(f.cards.SetHandCards(3, List({Card(F9), Card(F10), Card(FJ)})), 22);
    EXPECT_EQ(ShownSlots(f.cards, 3), Range(22, 3));
    EXPECT_EQ(f.cards.m_HandSlots[3][23].nCard, Card(F10));
}

TEST(TableCardsTest, SlotFlagsAndFaces) {
    TableFixture f;
    f.SetOwnHand({Card(F3), Card(F4)});
    f.cards.SetSlotFlag54(5, Card(F4), 0);
    EXPECT_EQ(f.OwnCards(), std::vector<CardId>{Card(F3)});
    // Finds the card by its code although it is hidden, so hiding must not erase the code.
    f.cards.SetSlotFlag64(5, Card(F4), 1);
    EXPECT_EQ(f.OwnCards().size(), 2u);
    // Mind the direction of the argument: 1 turns the cards face down and 0 turns them face up.
    f.cards.SetFaceUpAll(5, 1);
    EXPECT_EQ(f.cards.IsFirstFaceUp(5), 0);
    f.cards.SetFaceUpAll(5, 0);
    EXPECT_EQ(f.cards.IsFirstFaceUp(5), 1);

    f.cards.ClearCentreCard();
    EXPECT_EQ(f.cards.m_CentreCard.nCard, kNoCard);
    // The mode sets position, size and face together. Mode 0 is the face-down card at (10, 14),
    // mode 1 the large face-up card with x 0.
    f.cards.SetShowMode(0);
    EXPECT_EQ(f.cards.m_CentreCard.nX, 10);
    EXPECT_EQ(f.cards.m_CentreCard.nY, 14);
    EXPECT_EQ(f.cards.m_CentreCard.bFaceUp, 0);
    f.cards.SetShowMode(1);
    EXPECT_EQ(f.cards.m_CentreCard.nX, 0);
    EXPECT_EQ(f.cards.m_CentreCard.bLarge, 1);
    EXPECT_EQ(f.cards.m_CentreCard.bFaceUp, 1);
    f.cards.ShowCentreCard(1);
    // Showing the card and turning it are separate flags, so turning it over does not hide it.
    f.cards.SetCentreCardFaceUp(0);
    EXPECT_EQ(f.cards.m_CentreCard.bShow, 1);
    EXPECT_EQ(f.cards.m_CentreCard.bFaceUp, 0);
}

TEST(TableCardsTest, FixedRectanglesFollowTheViewSize) {
    TableFixture f;
    TableRect rect;
    f.cards.GetSeatCardRect(5, rect);
    // 731 wide, the own hand width, and 158 high: the lower row's y 62 plus a card of 96.
    EXPECT_EQ(rect, (TableRect{135, 514, 866, 672}));
    f.cards.GetCentreCardRect(rect);
    EXPECT_EQ(rect, (TableRect{465, 282, 536, 378}));
    f.cards.GetDeckRect(rect);
    EXPECT_EQ(rect, (TableRect{446, 216, 554, 445}));
    f.cards.GetTopHotRect(rect);
    EXPECT_EQ(rect, (TableRect{710, 0, 798, 22}));

    TableFixture small(true);
    small.cards.GetDeckRect(rect);
    // Same size as in the normal form, but 30 pixels lower.
    EXPECT_EQ(rect, (TableRect{446, 246, 554, 475}));
    small.cards.GetSeatCardRect(5, rect);
    EXPECT_EQ(rect, (TableRect{247, 514, 753, 672}));
}

TEST(TableCardsTest, ExtentsFollowTheSeatCounts) {
    for (const bool small : {false, true}) {
        TableFixture f(small);
        // Extents are one step per further card plus a card of 71. For 20 cards the own hand gives
        // 19 * 15 + 71 = 356, or 19 * 13 + 71 = 318 in the small form; view 2 gives 299 with steps
        // of 12 and 261 with steps of 10; a play gives 19 * 14 + 71 = 337.
        for (SeatRecord& seat : f.state.m_TableInfo.SeatRecords) {
            seat.byCardCount = 20;
        }
        EXPECT_EQ(f.cards.GetHandExtent(5), (TableSize{small ? 318 : 356, 96}));
        EXPECT_EQ(f.cards.GetHandExtent(2), (TableSize{small ? 261 : 299, 96}));
        EXPECT_EQ(f.cards.GetPlayExtent(3), (TableSize{337, 96}));
        f.state.m_TableInfo.SeatRecords[3].byCardCount = 0; // view 2 with own chair 0
        // The formula is not cut off at zero cards: 71 - 14 = 57.
        EXPECT_EQ(f.cards.GetPlayExtent(2), (TableSize{57, 96}));
    }
}

TEST(TableCardsTest, OtherHandsShrinkToTheirCardsAndStayInside) {
    // Every shown card lies inside its seat's card rectangle, wherever the fill started
    // and whatever the spacing.
    struct Case {
        int view;
        int count;
        int compact;
    };
    const Case cases[] = {{0, 20, 1}, {0, 20, 0}, {1, 54, 0}, {2, 10, 0}, {2, 33, 1},
                          {3, 7, 0},  {4, 1, 1},  {3, 54, 1}, {1, 3, 0}};
    for (const Case& c : cases) {
        TableFixture f;
        const int chair = ViewToChair(c.view);
        // The card rectangle takes its size from this count and not from the shown slots, so it
        // has to agree with the hand that is filled in.
        f.state.m_TableInfo.SeatRecords[chair].byCardCount = static_cast<uint8_t>(c.count);
        f.cards.SetSeatSpacing(c.view, c.compact);
        f.cards.SetSeatHand(c.view, c.count, List(std::vector<CardId>(c.count, 0)));
        TableRect area;
        f.cards.GetSeatCardRect(c.view, area);
        // View 2 holds its cards upright, 50 by 68; the side views hold them turned, 68 by 50.
        const int w = c.view == 2 ? 50 : 68;
        const int h = c.view == 2 ? 68 : 50;
        const int step = c.compact ? 2 : 12;
        if (c.view == 2) {
            // The area runs along the row of cards: ten cards at 12 pixels need 9 * 12 + 50 = 158.
            EXPECT_EQ(area.Width(), step * (c.count - 1) + 50);
            EXPECT_EQ(area.Height(), 68);
        } else {
            EXPECT_EQ(area.Height(), step * (c.count - 1) + 50);
        }
        for (int slot : ShownSlots(f.cards, c.view)) {
            const CARD_SLOT& s = f.cards.m_HandSlots[c.view][slot];
            const TableRect card = TableRect::FromSize(area.left + s.nX, area.top + s.nY, w, h);
            EXPECT_GE(card.left, area.left) << c.view << " slot " << slot;
            EXPECT_GE(card.top, area.top) << c.view << " slot " << slot;
            EXPECT_LE(card.right, std::max(area.right, area.left + w));
            EXPECT_LE(card.bottom, area.bottom) << c.view << " slot " << slot;
        }
    }
}

TEST(TableCardsTest, SeatSpacingOfAFullHandIsThePlainLayout) {
    TableFixture f;
    for (SeatRecord& seat : f.state.m_TableInfo.SeatRecords) {
        seat.byCardCount = 5;
    }
    f.cards.SetSeatSpacing(2, 0);
    const auto& row = f.cards.m_HandSlots[2];
    // View 2 runs from right to left: of five cards, slot 0 is the furthest right at 4 * 12 = 48
    // and slot 4 is at 0.
    EXPECT_EQ((std::vector<int>{row[0].nX, row[1].nX, row[2].nX, row[3].nX, row[4].nX}),
              (std::vector<int>{48, 36, 24, 12, 0}));
    f.cards.SetSeatSpacing(0, 1);
    // Compact spacing is 2 pixels, so slot 53 lies at 53 * 2 = 106.
    EXPECT_EQ(f.cards.m_HandSlots[0][53].nY, 106);
    EXPECT_EQ(f.cards.m_SeatStep[0], 2);
    TableFixture small(true);
    small.cards.SetSeatSpacing(4, 0);
    // Plain spacing is 10 in the small form, against 12 in the normal one.
    EXPECT_EQ(small.cards.m_SeatStep[4], 10);
    small.cards.SetSeatSpacing(5, 0); // the own seat is left alone
    EXPECT_EQ(small.cards.m_HandSlots[5][1].nX, 15);
}

TEST(TableCardsTest, SideHandRectangleAtTheRegion) {
    TableFixture f;
    for (SeatRecord& seat : f.state.m_TableInfo.SeatRecords) {
        seat.byCardCount = 20;
    }
    f.state.m_TableInfo.SeatRecords[3].byCardCount = 10; // view 2
    f.cards.SetSeatSpacing(0, 1);
    f.cards.SetSeatSpacing(2, 0);
    TableRect rect;
    f.cards.GetSeatCardRect(0, rect);
    // "110" at 1000 x 700: (26, 352)-(94, 472); 20 cards at 2 pixels: 88 high, centred.
    EXPECT_EQ(rect, (TableRect{26, 368, 94, 456}));
    f.cards.GetSeatCardRect(2, rect);
    // "112": (440, 28)-(560, 102); 10 cards at 12 pixels: 158 wide, centred, 68 high.
    EXPECT_EQ(rect, (TableRect{421, 28, 579, 96}));
    // Marker values: without a layout there is no region to measure from, and the caller's
    // rectangle must be left as it was.
    TableRect none{1, 2, 3, 4};
    CTableState state;
    CTableCards bare(state, false); // no layout
    bare.GetSeatCardRect(0, none);
    EXPECT_EQ(none, (TableRect{1, 2, 3, 4}));
}

TEST(TableCardsTest, PlayedCardAreasStayPutWhileTheRegionsFollowTheHands) {
    TableFixture f;
    struct Case {
        int view;
        const char* code;
    };
    // The code is "12" followed by the view. Each region keeps a different edge when it is
    // resized: view 3 the right one, view 0 the left one, views 2 and 5 the middle.
    for (const Case& c : {Case{0, "120"}, Case{2, "122"}, Case{3, "123"}, Case{5, "125"}}) {
        // The table view sets the region to the width of 54 cards ...
        TableRect region;
        ASSERT_TRUE(f.layout.GetControlRect(c.code, region));
        // 813 is the width of a full play: 53 steps of 14 plus a card of 71.
        TableRect full = region;
        if (c.view == 3) {
            full.left = full.right - 813;
        } else if (c.view == 0) {
            full.right = full.left + 813;
        } else {
            full.left = region.left + region.Width() / 2 - 813 / 2;
            full.right = full.left + 813;
        }
        ASSERT_TRUE(f.layout.MoveControl(c.code, full));
        TableRect area;
        f.cards.GetSeatPanelRect(c.view, area);
        // The own view's area lies 10 pixels above its region; the others match theirs exactly.
        EXPECT_EQ(area, c.view == 5 ? full.Offset(0, -10) : full) << c.code;
        f.cards.SetPlay(c.view, 4, Distinct(4));
        TableRect before;
        f.cards.GetPlayBounds(c.view, before);
        // ... and shrinks it with the hand on the region's fixed edge.
        TableRect shrunk = full;
        if (c.view == 3) {
            shrunk.left = shrunk.right - 57;
        } else if (c.view == 0) {
            shrunk.right = shrunk.left + 57;
        } else {
            // Keeps the centre in place: half of 813 is 406 and half of 57 is 28. The width 57 is
            // the extent of a play with no cards.
            shrunk.left = full.left + 813 / 2 - 28;
            shrunk.right = shrunk.left + 57;
        }
        ASSERT_TRUE(f.layout.MoveControl(c.code, shrunk));
        TableRect after;
        f.cards.GetPlayBounds(c.view, after);
        // Cards already on the table must not jump when the region shrinks, so their bounds cannot
        // depend on the region's current width.
        EXPECT_EQ(after, before) << c.code;
        EXPECT_FALSE(after.IsEmpty());
    }
    TableRect untouched{1, 2, 3, 4};
    f.cards.GetSeatPanelRect(6, untouched); // "126" names no region
    EXPECT_EQ(untouched, (TableRect{1, 2, 3, 4}));
    f.cards.GetPlayBounds(1, untouched);
    // With no cards played the rectangle is overwritten with an empty one, unlike the call above,
    // which leaves it alone.
    EXPECT_TRUE(untouched.IsEmpty());
}

TEST(TableCardsTest, BoundsAndCardRectanglesOfTheOwnHand) {
    TableFixture f;
    f.SetOwnHand({Card(F3), Card(F4), Card(F5)});
    TableRect rect;
    EXPECT_TRUE(f.cards.GetHandBounds(5, rect));
    // Slots 21..23 at x 315..345, y 62, from the own area's corner (135, 514).
    EXPECT_EQ(rect, (TableRect{450, 576, 551, 672}));
    f.cards.GetCardRect54(5, Card(F4), rect);
    // Slot 22 is at x 330, so the left edge is 135 + 330 = 465, and the full card of 71 by 96 is
    // returned although the next card covers part of it.
    EXPECT_EQ(rect, (TableRect{465, 576, 536, 672}));
    f.cards.GetCardRect64(5, Card(F9), rect);
    // A card that is not in the hand gives an empty rectangle and does not keep the previous
    // result.
    EXPECT_EQ(rect, TableRect{});
    // View 2 shows no cards, so there are no bounds to report.
    EXPECT_FALSE(f.cards.GetHandBounds(2, rect));
}

TEST(TableCardsTest, PlaySoundsByTheNumberOfCards) {
    struct Case {
        std::vector<CardId> cards;
        int sound;
    };
    // Up to three cards share one sound, and from four on the number picks it. Jokers are rated
    // higher: four of them sound like seven ordinary cards, five or six like twelve. An empty play
    // makes no sound.
    const Case cases[] = {
        {{Card(F3)}, 2001},       {Many(F9, 3), 2001},     {Many(F9, 4), 2018},
        {Many(F9, 5), 2019},      {Many(F7, 6), 2020},     {Many(F7, 7), 2021},
        {Jokers(false, 4), 2021}, {Jokers(true, 5), 2043}, {Jokers(true, 6), 2043},
        {Jokers(true, 3), 2001},  {Many(F8, 8), 2042},     {Many(F8, 12), 2043},
        {Many(F8, 13), 2044},     {Many(F8, 24), 2044},    {{}, 0},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.cards.PlayPlaySound(List(c.cards), 4);
        if (c.sound == 0) {
            EXPECT_TRUE(f.host.sounds.empty());
        } else {
            // The host records sound * 10 + the second argument, so 2001 with 4 is kept as 20014.
            EXPECT_EQ(f.host.sounds, std::vector<int>{c.sound * 10 + 4}) << c.cards.size();
        }
    }
    // The first card decides: four jokers behind a gap sound as seven cards.
    TableFixture f;
    f.cards.PlayPlaySound(std::vector<CardId>{-1, SJ(0), SJ(1), SJ(2), SJ(3)}, 5);
    EXPECT_EQ(f.host.sounds, std::vector<int>{20215});
}

TEST(TableCardsTest, SelectionAgainstTheTable) {
    struct Case {
        std::vector<CardId> selected;
        std::vector<CardId> table;
        int beats;
        int readings;
    };
    // With 0 as last argument the call says whether the selection beats the table, with 1 how many
    // readings it has as a valid play. An equal pair does not win, a single card does not answer a
    // pair, and two different cards have no reading. The lone two against an empty table has a
    // reading but beats nothing.
    const Case cases[] = {
        {{Card(F5), Card(F5, S)}, {Card(F4), Card(F4, H)}, 1, 1},
        {{Card(F5), Card(F5, S)}, {Card(F6), Card(F6, H)}, 0, 1},
        {{Card(F5), Card(F5, S)}, {Card(F5, C), Card(F5, H)}, 0, 1},
        {{Card(F3)}, {Card(F4), Card(F4, H)}, 0, 1},
        {Many(F3, 4), {Card(F2), Card(F2, H)}, 1, 1},
        {{Card(F3), Card(F4)}, {Card(F9)}, 0, 0},
        {{SJ(0), BJ(0)}, {Card(F9)}, 0, 0},
        {Jokers(false, 4), Many(F10, 5), 1, 1},
        {{Card(F2)}, {}, 0, 1},
    };
    for (const Case& c : cases) {
        TableFixture f;
        // The extra king stays unselected, so the selection is never the whole hand.
        f.SetOwnHand(Join({c.selected, {Card(FK, S, 5)}}));
        f.cards.SelectOnly(5, List(c.selected));
        f.SetTable(c.table);
        EXPECT_EQ(f.cards.SelectionBeatsTable(5, 0), c.beats) << c.selected.size();
        EXPECT_EQ(f.cards.SelectionBeatsTable(5, 1), c.readings);
        EXPECT_EQ(f.cards.SelectionBeatsTable(2, 0), 0);
    }
    TableFixture f;
    f.SetOwnHand({Card(F9)});
    f.SetTable({Card(F3)});
    EXPECT_EQ(f.cards.SelectionBeatsTable(5, 0), 0); // nothing selected
    EXPECT_EQ(f.cards.SelectionBeatsTable(5, 1), 0);
}

TEST(TableCardsTest, StrongestSelectionComparesStrength) {
    struct Case {
        std::vector<CardId> selected;
        std::vector<CardId> unselected;
        int strongest;
    };
    // The best selected card is compared with the best one left in the hand, and a tie counts as
    // strongest. An empty selection is never strongest; with nothing left over, any selection is.
    const Case cases[] = {
        {{Card(F2)}, {Card(FA)}, 1}, // a two is above an ace
        {{Card(FA)}, {Card(F2)}, 0},
        {{Card(FK), BJ()}, {Card(FK, S)}, 1},
        {{Card(F9)}, {Card(F9, S)}, 1},
        {{}, {Card(F9)}, 0},
        {{Card(F9)}, {}, 1},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.SetOwnHand(Join({c.selected, c.unselected}));
        f.cards.SelectOnly(5, List(c.selected));
        EXPECT_EQ(f.cards.SelectionIsStrongest(), c.strongest);
    }
}

TEST(TableCardsTest, PassAllowedFollowsTheMustPlayRule) {
    struct Case {
        int leading;
        int mustPlay;
        int started;
        int allowed;
    };
    // Whoever leads can never pass. Otherwise passing is refused only while the must-play rule is
    // on and has not started: of the four cases with leading 0, just {0, 1, 0} gives 0.
    for (const Case& c : {Case{1, 0, 0, 0}, Case{0, 0, 0, 1}, Case{0, 1, 0, 0}, Case{0, 1, 1, 1},
                          Case{0, 0, 1, 1}, Case{1, 1, 1, 0}}) {
        TableFixture f;
        f.host.flags.m_bMustPlay = c.mustPlay;
        f.host.flags.m_bMustPlayStarted = c.started;
        EXPECT_EQ(f.cards.PassAllowed(c.leading), c.allowed);
    }
}

TEST(TableCardsTest, SameCountsMarkTheFirstCardOfEachValue) {
    TableFixture f;
    f.SetOwnHand({Card(FK), Card(FK, S), Card(FK, H), Card(F5), SJ(), SJ(1)});
    f.cards.UpdateSameCounts();
    const int first = f.cards.FirstShown(5);
    std::vector<int> counts;
    for (int i = 0; i < 6; ++i) {
        counts.push_back(f.cards.m_HandSlots[5][first + i].nSameCount);
    }
    // The first card of a value carries the count and the others carry 0: three kings give 3, 0,
    // 0, the five gives 1 and the two small jokers 2, 0.
    EXPECT_EQ(counts, (std::vector<int>{3, 0, 0, 1, 2, 0}));
    f.cards.SetSeatHand64(5, 60, Distinct(60));
    f.cards.UpdateSameCounts64();
    // Slot 0 holds the first three; the three of diamonds of the second deck is in slot 54.
    EXPECT_EQ(f.cards.m_HandSlots[5][0].nSameCount, 5);
    // Slots 54 to 59 hold the second deck's copies of slots 0 to 5, so the value at slot 6 has
    // only the four cards of the first deck.
    EXPECT_EQ(f.cards.m_HandSlots[5][6].nSameCount, 4);
    EXPECT_EQ(f.cards.m_HandSlots[5][54].nSameCount, 0);
}

} // namespace
} // namespace krel
