/*
 * Runs the card table of a six-seat game against a recording host and compares the card slots,
 * flags and host events that result. Deal and restore tests fill the table record, make one call
 * such as StartDeal or RestoreAfterReconnect, and read back what it drew, sent and stored. Search
 * tests skip the record and set the own hand and the cards on the table directly. The own seat is
 * chair 0 and appears at view 5, so chair c lies at view (c + 5) % 6, and many expected numbers
 * depend on that mapping. Where the host's event log is checked by position, the order of calls is
 * part of the contract.
 */
#include "game/table/TableCards.h"

#include "game/table_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace krel {
namespace {

using namespace tabletest;

// A start of a game for own chair 0: 54 own cards, the dealer, the flipped card.
void PrepareGame(TableFixture& f, int dealerChair, int roundNo, int firstCardOwner) {
    GAME_TABLE_INFO& info = f.state.m_TableInfo;
    for (int i = 0; i < kHandSize; ++i) {
        info.nHandCards[i] = LinearIndexToCardId(LinearIndex{i}); // the whole first deck
    }
    // The dealer chair decides which view gets the first card. Tests also pass values outside 0..5
    // here, so the helper must store them unchanged.
    info.nDealerChair = dealerChair;
    info.nRoundNo = roundNo;
    info.nFirstCard = Card(FA, H, 2);
    // Kept as a whole int, because the deal takes the owner from the lowest byte only and some
    // tests put other bits above it.
    info.nFirstCardOwner = firstCardOwner;
    info.nBottomCard = Card(F9, S, 1);
    // Six seats of 54 cards make the 324 cards of the pile. Only the own seat has card ids in the
    // record; the other seats are known by their count.
    for (SeatRecord& seat : info.SeatRecords) {
        seat.byCardCount = 54;
    }
}

// The pile is two stacks of 162 slots, the second 58 pixels to the right. Inside a stack y is 54
// plus 2 for each full group of six: slot 161 has 26 groups before it, so 54 + 52 = 106, and slot
// 162 starts again at 54.
TEST(TableDealTest, PileOffsetsStepTwoPixelsEverySixCards) {
    TableFixture f;
    f.cards.LayoutDeck();
    struct Case {
        int slot;
        int x;
        int y;
    };
    for (const Case& c : {Case{0, 0, 54}, Case{5, 0, 54}, Case{6, 0, 56}, Case{161, 0, 106},
                          Case{162, 58, 54}, Case{168, 58, 56}, Case{323, 58, 106}}) {
        EXPECT_EQ(f.cards.m_DeckSlots[c.slot].nX, c.x) << c.slot;
        EXPECT_EQ(f.cards.m_DeckSlots[c.slot].nY, c.y) << c.slot;
    }
    // Filling comes after the layout and makes each slot visible but face down.
    f.cards.FillDeck();
    for (const CARD_SLOT& slot : f.cards.m_DeckSlots) {
        EXPECT_EQ(slot.bShow, 1);
        EXPECT_EQ(slot.bFaceUp, 0);
    }
}

TEST(TableDealTest, CardsGoToThePreviousChairRoundByRound) {
    TableFixture f;
    PrepareGame(f, 4, 2, 1); // chair 4 sits at view 3 for own chair 0
    f.cards.StartDeal();
    // A dealt entry is view * 100 + slot, so 301 means view 3, second card. The size is asserted,
    // not just expected, because the next line copies seven entries and would run past the end of
    // a shorter vector.
    ASSERT_EQ(f.host.dealt.size(), 324u);
    const std::vector<int> first(f.host.dealt.begin(), f.host.dealt.begin() + 7);
    // The dealer's view 3 gets the first card and the view then counts down, wrapping from 0 to 5:
    // 3, 2, 1, 0, 5, 4. The seventh card is back at view 3 in slot 1. View 4 is last in each
    // round, which is why the deal ends with 453.
    EXPECT_EQ(first, (std::vector<int>{300, 200, 100, 0, 500, 400, 301}));
    EXPECT_EQ(f.host.dealt.back(), 453); // the last card: view 4, slot 53
    EXPECT_EQ(f.cards.m_nDealt, 324);
    for (int view = 0; view < 6; ++view) {
        EXPECT_EQ(f.cards.CountSeatCards(view), 54) << view;
    }
    // One dealt-card sound per own card, then the end of the deal.
    int own = 0;
    // Sound 20005 has to be counted and not located, since it repeats. A count of 324 here would
    // mean that it also plays for cards going to other seats.
    for (int s : f.host.sounds) {
        own += s == 20005 ? 1 : 0;
    }
    EXPECT_EQ(own, 54);
    EXPECT_EQ(f.host.sounds.back(), 20275);
}

TEST(TableDealTest, PileRepaintsFollowTheTopCard) {
    TableFixture f;
    PrepareGame(f, 0, 2, 0);
    f.cards.StartDeal();
    // The checks below index up to entry 323, so a short list must stop the test here.
    ASSERT_EQ(f.host.deckRepaints.size(), 324u);
    TableRect deck;
    f.cards.GetDeckRect(deck);
    // After the first card: from the pile's top to 68 below slot 1, 52 wide.
    EXPECT_EQ(f.host.deckRepaints[0],
              (TableRect{deck.left, deck.top, deck.left + 52, deck.top + 54 + 68}));
    // The top is the index of the next undealt slot, 1 after the first card. It is -1 when a stack
    // has just run out, which happens at entry 161 and again at entry 323.
    EXPECT_EQ(f.host.deckTops[0], 1);
    // After 162 the first pile is gone: only its last card's place, no top card.
    EXPECT_EQ(f.host.deckRepaints[161], TableRect::FromSize(deck.left, deck.top + 106, 52, 68));
    EXPECT_EQ(f.host.deckTops[161], -1);
    // Entry 162 is the first card taken from the second stack, so the rectangle has the same shape
    // as entry 0, moved right by 58: from left + 58 to left + 58 + 52 = left + 110.
    EXPECT_EQ(f.host.deckRepaints[162],
              (TableRect{deck.left + 58, deck.top, deck.left + 110, deck.top + 54 + 68}));
    EXPECT_EQ(f.host.deckRepaints[323],
              TableRect::FromSize(deck.left + 58, deck.top + 106, 52, 68));
    EXPECT_EQ(f.host.deckTops[323], -1);
}

// The round number selects the next phase: round 1 goes to TS_WAITING_XUANDIAN, round 2 to
// TS_WAITING_JINGGONG. The first card's owner is chair 0, the own seat, which is what makes the
// lead buttons appear.
TEST(TableDealTest, EndOfTheDeal) {
    struct Case {
        int roundNo;
        uint32_t status;
    };
    for (const Case& c : {Case{1, TS_WAITING_XUANDIAN}, Case{2, TS_WAITING_JINGGONG}}) {
        TableFixture f;
        PrepareGame(f, 3, c.roundNo, 0);
        // Both bits have to be gone afterwards. The status is compared for equality, so a deal
        // that only added the new bit to the old ones would fail.
        f.state.SetStatus(TS_WAITING_DEALOK | TS_PLAYING);
        // These flags start with values that differ from the expected ones, so the checks after
        // the deal prove a real reset and not just a default left alone.
        f.host.flags.m_bMustPlay = 1;
        f.host.flags.m_nActivePlayers = 3;
        f.host.flags.m_bPassedInTrick = 1;
        f.host.flags.m_nSetupState = 1;
        f.cards.StartDeal();
        EXPECT_EQ(f.state.GetStatus(), c.status);
        EXPECT_EQ(f.cards.m_bRoundLive, 1);
        EXPECT_EQ(f.host.chat, std::vector<std::string>{"甲 抓到翻牌 <c=255>红心Ａ \r\n"});
        EXPECT_EQ(f.host.flags.m_bMustPlay, 0);
        EXPECT_EQ(f.host.flags.m_nActivePlayers, 6);
        EXPECT_EQ(f.host.flags.m_bPassedInTrick, 0);
        EXPECT_EQ(f.host.flags.m_nSetupState, 0);
        EXPECT_EQ(f.host.flags.m_bOppositeHead, 1);
        for (const CARD_SLOT& slot : f.cards.m_DeckSlots) {
            EXPECT_EQ(slot.bShow, 0);
        }
        EXPECT_EQ(f.cards.m_CentreCard.nCard, Card(F9, S, 1));
        // The order of the closing steps.
        const int lead = f.host.IndexOf("lead buttons");
        const int pass = f.host.IndexOf("pass memory 0");
        const int restart = f.host.IndexOf("start timer 9 100");
        const int marks = f.host.IndexOf("ready marks");
        const int dealOk = f.host.IndexOf("REQ_DEALOK 1");
        EXPECT_GE(lead, 0);
        EXPECT_LT(lead, pass);
        // The old timer is killed directly before the restart, with no other event between the
        // two.
        EXPECT_EQ(f.host.IndexOf("kill timer 9"), restart - 1);
        EXPECT_LT(pass, restart);
        EXPECT_LT(restart, marks);
        EXPECT_LT(marks, dealOk);
        EXPECT_TRUE(f.host.Has("sort buttons"));
        EXPECT_TRUE(f.host.Has("auto off"));
        EXPECT_EQ(f.host.events.back(), "REQ_DEALOK 1");
        // The own hand ends in the sort order: strongest first.
        const std::vector<CardId> own = f.OwnCards();
        ASSERT_EQ(own.size(), 54u);
        // The hand was dealt in deck order, so a big joker in front and a card of value 3 at the
        // end show that the sort ran.
        EXPECT_EQ(own.front(), BJ(0));
        EXPECT_EQ(ToInt(f.cards.Rules().GetValue(own.back())), 3);
        // The same-card counts must be filled in for the sorted order as well; the first shown
        // slot of the own view is enough to tell.
        EXPECT_GT(f.cards.m_HandSlots[5][f.cards.FirstShown(5)].nSameCount, 0);
    }
}

TEST(TableDealTest, OutsideValuesDoNotDerailTheDeal) {
    // A dealer outside the table starts at the own seat; an owner byte outside the table
    // writes no line; a name cannot add markup.
    TableFixture f;
    // The dealer chair 9 is no seat, so dealing starts at view 5. In the owner value 0x1207 only
    // the low byte 0x07 counts, and 7 is no chair either.
    PrepareGame(f, 9, 2, 0x1207); // lowest byte 7: no chair
    f.state.m_TableInfo.nHandCards[3] = 999;
    f.cards.StartDeal();
    // Card id 999 matches no card, so its slot is skipped and 324 - 1 = 323 cards arrive. The deal
    // still runs to its end and sends REQ_DEALOK.
    ASSERT_EQ(f.host.dealt.size(), 323u); // the own slot without a card stays empty
    EXPECT_EQ(f.host.dealt.front(), 500);
    EXPECT_TRUE(f.host.chat.empty());
    EXPECT_FALSE(f.host.Has("lead buttons"));
    EXPECT_EQ(f.host.events.back(), "REQ_DEALOK 1");

    TableFixture g;
    // 0x102 has the low byte 2, so the line names chair 2. The upper byte must not turn a valid
    // owner into an invalid one.
    PrepareGame(g, 0, 2, 0x102); // lowest byte 2: chair 2
    g.host.names[2] = "<c=1>x";
    g.cards.StartDeal();
    // The angle bracket from the name becomes its full-width form, while the line's own colour tag
    // stays as it is. The owner is another chair, so no lead buttons appear.
    EXPECT_EQ(g.host.chat, std::vector<std::string>{"＜c=1>x 抓到翻牌 <c=255>红心Ａ \r\n"});
    EXPECT_FALSE(g.host.Has("lead buttons"));

    TableFixture h;
    // The low byte is read as signed: 0xFF gives -1, which is no chair, and no line is written.
    PrepareGame(h, 0, 2, -1); // 0xFF: -1
    h.cards.StartDeal();
    EXPECT_TRUE(h.host.chat.empty());
}

TEST(TableDealTest, OnlookerSeesEverySeatDealtAndNoButtons) {
    TableFixture f;
    f.host.onlooker = true;
    PrepareGame(f, 0, 2, 0);
    // An onlooker has no ids for the own seat. Elsewhere a slot without a valid card is skipped,
    // but here the seat must still receive its 54 cards.
    for (int& card : f.state.m_TableInfo.nHandCards) {
        card = -1;
    }
    f.cards.StartDeal();
    EXPECT_EQ(f.host.dealt.size(), 324u);
    EXPECT_EQ(f.cards.CountSeatCards(5), 54);
    EXPECT_FALSE(f.host.Has("sort buttons"));
    EXPECT_FALSE(f.host.Has("auto button"));
}

// ---------------------------------------------------------------------------------------
// The automatic-play search

struct SearchCase {
    const char* name;
    std::vector<CardId> table;
    std::vector<CardId> hand;
    // The card value at which the search starts looking. Later stages may answer with stronger
    // cards: a search for nines can end in a joker.
    int value;
    // 1 only when the cards found beat the table. A result of 0 does not mean an empty list, as
    // several rows expect cards that fall short.
    int result;
    std::vector<CardId> out; // what the search put into the list
};

TEST(TableSearchTest, FindCardsToBeatStages) {
    // S, B and T count the small jokers, big jokers and twos on the table. One small and one big
    // joker ask for 1 + 2 * 1 = 3 big jokers; two twos ask for two jokers, small ones first. When
    // too few are held, the joker and two stages leave the partial pick in the list, but the mixed
    // table of sevens and a big joker leaves it empty.
    const SearchCase cases[] = {
        // Jokers only: S + 2B big jokers, and they must beat.
        {"big and small joker",
         {BJ(5), SJ(5)},
         Join({Jokers(true, 4), Many(F9, 2)}),
         16,
         0,
         {BJ(0), BJ(1), BJ(2)}},
        {"single small joker", {SJ(0)}, {Card(F4), BJ(1), BJ(2)}, 16, 1, {BJ(1)}},
        {"pair of big jokers",
         {BJ(4), BJ(5)},
         Jokers(true, 4),
         17,
         1,
         {BJ(0), BJ(1), BJ(2), BJ(3)}},
        {"single big joker", {BJ(5)}, Jokers(true, 3), 17, 0, {BJ(0), BJ(1)}},
        {"not enough big jokers", {SJ(0), SJ(1)}, {BJ(3), Card(F5)}, 16, 0, {BJ(3)}},
        {"empty table", {}, {BJ(0), Card(F5)}, 4, 0, {}},
        // Twos: jokers only, T + 2B + S of them.
        // (A two counts 14.5, so only the values from 15 search at all.)
        {"two twos, small jokers",
         {Card(F2), Card(F2, S)},
         {Card(F9), SJ(1), SJ(2), BJ(0)},
         15,
         1,
         {SJ(1), SJ(2)}},
        {"two twos, mixed jokers",
         {Card(F2), Card(F2, S)},
         {Card(F9), SJ(1), BJ(0)},
         15,
         0,
         {SJ(1), BJ(0)}},
        {"two twos, one joker", {Card(F2), Card(F2, S)}, {Card(F9), BJ(0)}, 15, 0, {BJ(0)}},
        // Any other table: big jokers for the table's jokers first.
        {"sevens and a big joker",
         {Card(F7), Card(F7, S), BJ(0)},
         {BJ(1), BJ(2), Card(F8), Card(F8, S), Card(F3), Card(F9)},
         8,
         0,
         {BJ(1), BJ(2), Card(F8), Card(F8, S)}},
        {"sevens and a big joker, one held",
         {Card(F7), Card(F7, S), BJ(0)},
         {BJ(1), Card(F8), Card(F8, S)},
         8,
         0,
         {}},
        // Plain plays.
        {"pair of sevens by eights",
         {Card(F7), Card(F7, S)},
         {Card(F8), Card(F8, H), Card(F8, S), Card(F3)},
         8,
         1,
         {Card(F8), Card(F8, H)}},
        {"pair of sevens by sevens",
         {Card(F7), Card(F7, S)},
         {Card(F7, C), Card(F7, H)},
         7,
         0,
         {Card(F7, C), Card(F7, H)}},
        {"single king by an ace", {Card(FK)}, {Card(F3), Card(FA, S)}, 14, 1, {Card(FA, S)}},
        {"single king by a two", {Card(FK)}, {Card(F3), Card(F2, S)}, 15, 1, {Card(F2, S)}},
        {"single king by a big joker", {Card(FK)}, {Card(F3), BJ(4)}, 17, 1, {BJ(4)}},
        // Without nines the later stages fill in: twos, then jokers.
        {"single eight by a joker when searching nines",
         {Card(F8)},
         {Card(F3), BJ(4)},
         9,
         1,
         {BJ(4)}},
        {"bomb of nines by jacks", Many(F9, 4), Join({Many(FJ, 5), {Card(F3)}}), 11, 1,
         Many(FJ, 4)},
        {"bomb of nines by a two and jokers",
         Many(F9, 4),
         {Card(F2), SJ(0), SJ(1), BJ(0)},
         10,
         0,
         {Card(F2), SJ(0), SJ(1), BJ(0)}},
    };
    for (const SearchCase& c : cases) {
        TableFixture f;
        f.SetOwnHand(c.hand);
        f.SetTable(c.table);
        std::array<CardId, kHandSize> out;
        // The list starts with a filler id instead of empty entries, so the search must clear it
        // itself for the comparison to hold.
        out.fill(77);
        EXPECT_EQ(f.cards.FindCardsToBeat(c.value, out), c.result) << c.name;
        EXPECT_EQ(Valid(out), c.out) << c.name;
        EXPECT_EQ(f.OwnCards().size(), c.hand.size()) << c.name; // the hand is untouched
    }
}

// The search value must reach the value of the weakest table card. A king counts 13, so 12 stops
// and 13 searches; a small joker stops 14 and lets 15 through.
TEST(TableSearchTest, WeakestTableCardAboveTheValueStopsAtOnce) {
    struct Case {
        std::vector<CardId> table;
        int value;
        bool searched;
    };
    const Case cases[] = {
        {{Card(F2)}, 14, false}, // a two counts 14.5
        {{Card(F2)}, 15, true},
        {{Card(FK), Card(FK, S)}, 12, false},
        {{Card(FK), Card(FK, S)}, 13, true},
        {{SJ(0)}, 14, false},
        {{SJ(0)}, 15, true},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.SetOwnHand({Card(F5)});
        f.SetTable(c.table);
        std::array<CardId, kHandSize> out;
        out.fill(77);
        f.cards.FindCardsToBeat(c.value, out);
        EXPECT_EQ(out[0] != 77, c.searched) << c.value; // the list is only cleared by a search
    }
}

// A search must put the player's selection back whether it succeeds or not. The selected three and
// nine are not the answer to the sevens, so a selection left over from the search would show up.
TEST(TableSearchTest, SearchKeepsTheSelection) {
    for (const bool beats : {true, false}) {
        TableFixture f;
        f.SetOwnHand({Card(F3), Card(F8), Card(F8, S), Card(F9)});
        f.SetTable(beats ? std::vector<CardId>{Card(F7), Card(F7, S)}
                         : std::vector<CardId>{Card(FQ), Card(FQ, S)});
        f.cards.SelectOnly(5, List({Card(F3), Card(F9)}));
        std::array<CardId, kHandSize> out;
        EXPECT_EQ(f.cards.FindCardsToBeat(beats ? 8 : 12, out), beats ? 1 : 0);
        EXPECT_EQ(f.Selected(), (std::vector<CardId>{Card(F3), Card(F9)}));
    }
    // With nothing selected before, a successful search must not leave its own pick selected.
    TableFixture g;
    g.SetOwnHand({Card(F8), Card(F8, S)});
    g.SetTable({Card(F7), Card(F7, S)});
    std::array<CardId, kHandSize> out;
    EXPECT_EQ(g.cards.FindCardsToBeat(8, out), 1);
    EXPECT_TRUE(g.Selected().empty());
}

// With d different values left below the twos and j jokers left, the rows fit the rule d <= j + 1.
// In the first row 3 > 1 + 1 fails. Playing the eight and the king from 3, 9, K, 8 and a joker
// leaves d = 2, j = 1, which passes.
TEST(TableSearchTest, RestOfTheHandKeepsEnoughJokers) {
    struct Case {
        std::vector<CardId> hand;
        std::vector<CardId> played;
        int keeps;
    };
    const Case cases[] = {
        {{Card(F3), Card(F3, S), Card(F9), Card(FK), SJ()}, {}, 0}, // d 3, j 1
        {{Card(F3), Card(F3, S), Card(F9), SJ(), BJ()}, {}, 1},     // d 2, j 2
        {{Card(F3), Card(F9), Card(FK), SJ(), Card(F8)}, {Card(F8)}, 0},
        {{Card(F3), Card(F9), Card(FK), SJ(), Card(F8)}, {Card(F8), Card(FK)}, 1},
        {{Card(F2), Card(F2, S), Card(F5)}, {}, 1}, // twos do not count
        {{}, {}, 1},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.SetOwnHand(c.hand);
        EXPECT_EQ(f.cards.KeepsJokersForRest(List(c.played)), c.keeps) << c.hand.size();
    }
}

// Combines the search with the joker rule: a play that beats the table is still refused if the
// rest of the hand fails. Playing the six from 4, 6, 8 leaves two values and no joker, and 2 > 0 +
// 1.
TEST(TableSearchTest, AutoPlayTakesTheFirstValueThatKeepsJokers) {
    struct Case {
        std::vector<CardId> table;
        std::vector<CardId> hand;
        int result;
        std::vector<CardId> out;
    };
    const Case cases[] = {
        {{Card(F7), Card(F7, S)},
         {Card(F9), Card(F9, S), Card(FK), SJ()},
         1,
         {Card(F9), Card(F9, S)}},
        // The nines would leave a three and a king without a joker; nothing else beats.
        {{Card(F7), Card(F7, S)}, {Card(F3), Card(F3, S), Card(F9), Card(F9, S), Card(FK)}, 0, {}},
        {{Card(F5)}, {Card(F4), Card(F6), SJ()}, 1, {Card(F6)}},
        // The six and the eight each leave two values without a joker.
        {{Card(F5)}, {Card(F4), Card(F6), Card(F8)}, 0, {}},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.SetOwnHand(c.hand);
        f.SetTable(c.table);
        std::array<CardId, kHandSize> out;
        EXPECT_EQ(f.cards.FindAutoPlayCards(out), c.result);
        // The list is compared only after a success; its content after a result of 0 is not part
        // of the contract.
        if (c.result == 1) {
            EXPECT_EQ(Valid(out), c.out);
        }
    }
}

// No timer does not mean that the hand can win: an empty hand starts none either. Five threes are
// enough to stop the pass against three nines, and four big jokers stop it even against six nines.
TEST(TableSearchTest, AutomaticPassWhenTheHandCannotAnswer) {
    struct Case {
        std::vector<CardId> hand;
        std::vector<CardId> table;
        bool pass;
    };
    const Case cases[] = {
        {{Card(F3), Card(F4)}, Many(F9, 3), true},
        {{Card(F3), Card(F4), Card(F5)}, {BJ(0), BJ(1)}, true},
        {Many(F3, 5), Many(F9, 3), false},
        {Join({Jokers(true, 4), {Card(F3)}}), Many(F9, 6), false}, // four big jokers kept
        {{Card(F3), Card(F4), Card(F5), Card(F6)}, {BJ(0)}, false},
        {{}, Many(F9, 3), false},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.SetOwnHand(c.hand);
        f.SetTable(c.table);
        f.cards.ScheduleAutoPass();
        EXPECT_EQ(f.host.Has("start timer 8 100"), c.pass) << c.hand.size();
        EXPECT_EQ(f.host.flags.m_bAutoPassing, c.pass ? 1 : 0);
        // The field holds the id of the running timer, with 0 for none, so it must agree with the
        // start event.
        EXPECT_EQ(f.cards.m_nAutoPassTimer, c.pass ? 8 : 0);
        // Killing depends on the stored id. Rows that never started the timer must not produce a
        // kill event, and the id is 0 afterwards in both cases.
        f.cards.KillAutoPassTimer();
        EXPECT_EQ(f.host.Has("kill timer 8"), c.pass);
        EXPECT_EQ(f.cards.m_nAutoPassTimer, 0);
    }
}

TEST(TableSearchTest, PicksForLeadTributeAndReturn) {
    struct LeadCase {
        std::vector<CardId> hand;
        std::vector<CardId> lead;
    };
    // The lead is the weakest group that does not break up a bomb: four threes are passed over for
    // the pair of fives. With only bombs in the hand the weaker one goes, and jokers are led only
    // when nothing else is left, a small one before the big ones.
    const LeadCase leads[] = {
        {Join({Many(F3, 4), {Card(F5), Card(F5, S), Card(FK)}}), {Card(F5), Card(F5, S)}},
        {Join({Many(F3, 4), Many(F4, 4)}), Many(F3, 4)},
        {{BJ(), SJ(), Card(F2)}, {Card(F2)}},
        {{BJ(), BJ(1), SJ()}, {SJ()}},
        {Jokers(true, 4), Jokers(true, 4)},
        {{}, {}},
    };
    for (const LeadCase& c : leads) {
        TableFixture f;
        f.SetOwnHand(c.hand);
        // Everything is selected first, to show that picking a lead clears the old selection.
        f.cards.SelectAll54(5, 1);
        std::array<CardId, kHandSize> out;
        f.cards.PickLeadCards(out);
        EXPECT_EQ(Sorted(Valid(out)), Sorted(c.lead));
        EXPECT_TRUE(f.Selected().empty());
    }

    TableFixture r;
    r.SetOwnHand({Card(F9, H), Card(F3, D), Card(F5, S), Card(F3, S), Card(F4, C)});
    std::array<CardId, kHandSize> out;
    // Cards to return are taken weakest first, and equal values keep their order in the hand: both
    // threes, then the four.
    r.cards.PickReturnCards(3, out);
    EXPECT_EQ(Valid(out), (std::vector<CardId>{Card(F3, D), Card(F3, S), Card(F4, C)}));
    // Asking for 10 gives four cards, because the nine lies above the limit. The same list is
    // reused between calls, so each call also has to clear it.
    r.cards.PickReturnCards(10, out); // only 3..8 are returned
    EXPECT_EQ(Valid(out).size(), 4u);
    r.cards.PickReturnCards(-2, out);
    EXPECT_TRUE(Valid(out).empty());
    // All 64 slots take part.
    TableFixture r64;
    // The six is card 60 of the list, behind 59 cards too strong to return. A scan that stopped
    // after 54 slots would find nothing.
    std::vector<CardId> big = Join({Many(FK, 20), Many(FQ, 20), Many(FJ, 19), {Card(F6, H, 5)}});
    r64.cards.SetSeatHand64(5, 60, big);
    r64.cards.PickReturnCards(1, out);
    EXPECT_EQ(Valid(out), std::vector<CardId>{Card(F6, H, 5)});

    TableFixture t;
    t.SetOwnHand({Card(F5), BJ(), Card(FA), Card(F2), Card(F2, S)});
    // Tribute goes the other way, strongest first: the big joker, then a two. Unlike the lead, it
    // leaves the picked cards selected.
    t.cards.PickTributeCards(2, out);
    EXPECT_EQ(Valid(out), (std::vector<CardId>{BJ(), Card(F2)}));
    EXPECT_EQ(Sorted(t.Selected()), Sorted({BJ(), Card(F2)}));
    t.cards.PickTributeCards(9, out); // more than the hand: all of it
    EXPECT_EQ(Valid(out).size(), 5u);
}

// ---------------------------------------------------------------------------------------
// The restore

void PrepareRunningGame(TableFixture& f, uint32_t status) {
    GAME_TABLE_INFO& info = f.state.m_TableInfo;
    f.state.SetStatus(status);
    // Chairs 0, 2 and 4 add up to 10 + 30 + 50 = 90 and chairs 1, 3 and 5 to 20 + 40 + 60 = 120.
    // Different totals make swapped teams visible.
    const int points[6] = {10, 20, 30, 40, 50, 60};
    for (int chair = 0; chair < 6; ++chair) {
        info.nChairPoints[chair] = points[chair];
        info.nLastScores[chair] = chair;
        info.nSeriesScores[chair] = 100 + chair;
        // Each chair gets its own count, 10 to 15, so a hand restored at the wrong view is
        // noticed.
        info.nCardsLeft[chair] = 10 + chair;
        info.SeatRecords[chair].byCardCount = static_cast<uint8_t>(10 + chair);
    }
    info.bGeMing[2] = 1;
    info.nTrickPoints = 25;
    info.nActivePlayers = 5;
    info.bOppositeHead = 0;
    info.bMustPlay = 1;
    info.bMustPlayStarted = 1;
    info.bMustPlayEnded = 0;
    info.nExitRequestsLeft = 1;
    info.nBottomCard = Card(F9);
    for (int i = 0; i < kHandSize; ++i) {
        // -1 marks an empty entry. Both lists are cleared in full before a few cards are put at
        // the front.
        info.nHandCards[i] = -1;
        info.nLastPlayCards[i] = -1;
    }
    const std::vector<CardId> hand = {Card(F3), BJ(), Card(F9), Card(F9, S), Card(FA)};
    std::copy(hand.begin(), hand.end(), info.nHandCards);
    // The chair that made the last play; chair 3 lies at view 2, where the cards must reappear.
    info.nLastResult = 3;
    info.nLastPlayKind = ToInt(KIND_PAIR);
    info.nLastPlayCards[0] = Card(F7);
    info.nLastPlayCards[1] = Card(F7, H);
}

TEST(TableRestoreTest, IdleTableShowsTheFullPile) {
    TableFixture f;
    PrepareRunningGame(f, 0);
    // Set beforehand so that the restore has to clear it for an idle table.
    f.cards.m_bRoundLive = 1;
    f.cards.RestoreAfterReconnect();
    EXPECT_EQ(f.cards.m_bRoundLive, 0);
    EXPECT_EQ(f.cards.m_DeckSlots[0].bShow, 1);
    EXPECT_EQ(f.cards.m_DeckSlots[323].bShow, 1);
    EXPECT_EQ(f.cards.m_DeckSlots[323].nY, 106);
    EXPECT_EQ(f.host.flags.m_bScoreBoxShown, 0);
    EXPECT_FALSE(f.host.Has("start timer 9 10"));
    EXPECT_EQ(f.cards.CountPlayCards(2), 0); // no play to beat without 0x200
    EXPECT_EQ(f.cards.CountSeatCards(0), 11);
}

TEST(TableRestoreTest, RunningGameComesBackWithHandsPlayAndFlags) {
    TableFixture f;
    // The host remembers whether the player had already passed; the restore takes m_bPassedInTrick
    // from there and not from the table record.
    f.host.passMemory = 1;
    PrepareRunningGame(f, TS_WAITING_THROW | TS_WAITING_BEAT | TS_PLAYING);
    f.state.m_TableInfo.bAutoPlay[0] = 1;
    f.cards.RestoreAfterReconnect();

    EXPECT_EQ(f.state.m_nTrickPoints, 25);
    EXPECT_EQ(f.host.flags.m_nActivePlayers, 5);
    EXPECT_EQ(f.host.flags.m_bOppositeHead, 0);
    EXPECT_EQ(f.host.flags.m_bMustPlay, 1);
    EXPECT_EQ(f.host.flags.m_bMustPlayStarted, 1);
    EXPECT_EQ(f.host.flags.m_bPassedInTrick, 1);
    EXPECT_EQ(f.host.flags.m_bScoreBoxShown, 1);
    // Own side: chairs 0, 2, 4 (views 5, 1, 3).
    EXPECT_EQ(f.host.flags.m_nOwnTeamScore, 90);
    EXPECT_EQ(f.host.flags.m_nOtherTeamScore, 120);
    // The numbers are view, points, last score and series score, followed by flag digits. Chair 2
    // is at view 1, and its bGeMing value gives the leading 1 of 100.
    EXPECT_TRUE(f.host.Has("seat 1 30 2 102 100"));
    EXPECT_TRUE(f.host.Has("seat 5 10 0 100 000"));
    EXPECT_TRUE(f.host.Has("exit requests 1"));
    // The play to beat lies at chair 3's view.
    EXPECT_EQ(f.cards.CountPlayCards(2), 2);
    EXPECT_EQ(f.cards.m_TablePlay[0], Card(F7));
    EXPECT_EQ(f.cards.m_TablePlay[1], Card(F7, H));
    EXPECT_EQ(f.cards.m_nTablePlayKind, ToInt(KIND_PAIR));
    // Hands: counts by chair for the others, the own hand sorted.
    EXPECT_EQ(f.cards.CountSeatCards(0), 11);
    EXPECT_EQ(f.cards.CountSeatCards(4), 15);
    // The own hand comes from the five ids in the record, not from the count of 10 stored for
    // chair 0, and it is sorted on the way in.
    EXPECT_EQ(f.OwnCards(), (std::vector<CardId>{BJ(), Card(FA), Card(F9, S), Card(F9), Card(F3)}));
    EXPECT_EQ(f.cards.m_bRoundLive, 1);
    EXPECT_EQ(f.cards.m_CentreCard.nCard, Card(F9));
    // Automatic play: on for the seat, off, then on again from the own flag only.
    const int on = f.host.IndexOf("auto on");
    const int off = f.host.IndexOf("auto off");
    EXPECT_GE(on, 0);
    EXPECT_LT(on, off);
    // Only the seat flag is set in the record, not the own one, so the second switch-on must not
    // happen.
    EXPECT_EQ(std::count(f.host.events.begin(), f.host.events.end(), "auto on"), 1);
    EXPECT_EQ(f.host.events[f.host.events.size() - 2], "kill timer 10");
    EXPECT_EQ(f.host.events.back(), "start timer 9 10");
    EXPECT_FALSE(f.host.Has("REQ_HuanGongConfirm"));
    EXPECT_FALSE(f.host.Has("ask declare"));
    EXPECT_EQ(f.cards.m_SeatStep[0], 2);
}

TEST(TableRestoreTest, TributeAndDeclareSteps) {
    struct Case {
        uint32_t status;
        bool onlooker;
        int answer;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The phase decides which prompt is repeated. Both tribute phases send REQ_HuanGongConfirm; in
    // the declare phase the player's answer becomes the request, 1 for yes and 0 for the answer 2.
    // An onlooker sees the control but is neither asked nor answers.
    const Case cases[] = {
        {TS_WAITING_JINGGONG,
         false,
         1,
         {"hide wait marks", "REQ_HuanGongConfirm"},
         {"ask declare"}},
        {TS_WAITING_HUANGONG, false, 1, {"REQ_HuanGongConfirm"}, {}},
        {TS_WAITING_XUANDIAN,
         false,
         1,
         {"declare control", "ask declare", "REQ_XuanDian 1"},
         {"REQ_HuanGongConfirm"}},
        {TS_WAITING_XUANDIAN, false, 2, {"REQ_XuanDian 0"}, {}},
        {TS_WAITING_XUANDIAN, true, 1, {"declare control"}, {"ask declare", "REQ_XuanDian 1"}},
    };
    for (const Case& c : cases) {
        TableFixture f;
        f.host.onlooker = c.onlooker;
        f.host.declareAnswer = c.answer;
        PrepareRunningGame(f, c.status);
        f.cards.RestoreAfterReconnect();
        for (const std::string& e : c.present) {
            EXPECT_TRUE(f.host.Has(e)) << e;
        }
        for (const std::string& e : c.absent) {
            EXPECT_FALSE(f.host.Has(e)) << e;
        }
    }
}

TEST(TableRestoreTest, CountsAndChairsFromTheRecordAreBounded) {
    TableFixture f;
    PrepareRunningGame(f, TS_WAITING_BEAT | TS_PLAYING);
    GAME_TABLE_INFO& info = f.state.m_TableInfo;
    // Chair 1 lies at view 0 and chair 2 at view 1, so 500 is cut to 54 and -4 becomes 0.
    info.nCardsLeft[1] = 500;
    info.nCardsLeft[2] = -4;
    // Chair 9 does not exist, so the last play must not be laid out at any view.
    info.nLastResult = 9;
    info.nHandCards[0] = 4000;
    f.cards.RestoreAfterReconnect();
    EXPECT_EQ(f.cards.CountSeatCards(0), 54);
    EXPECT_EQ(f.cards.CountSeatCards(1), 0);
    for (int view = 0; view < 6; ++view) {
        EXPECT_EQ(f.cards.CountPlayCards(view), 0);
    }
    EXPECT_EQ(f.OwnCards().size(), 4u);

    // During tribute the other hands may hold 64 cards.
    TableFixture t;
    PrepareRunningGame(t, TS_WAITING_HUANGONG);
    // The limit depends on the phase: with a tribute status 60 stays 60 and 900 is cut to 64,
    // where the running game above stops at 54.
    t.state.m_TableInfo.nCardsLeft[3] = 60;
    t.state.m_TableInfo.nCardsLeft[4] = 900;
    t.cards.RestoreAfterReconnect();
    EXPECT_EQ(t.cards.CountSeatCards64(2), 60);
    EXPECT_EQ(t.cards.CountSeatCards64(3), 64);
}

TEST(TableRestoreTest, OnlookerGetsFaceDownDummiesUnsorted) {
    TableFixture f;
    f.host.onlooker = true;
    PrepareRunningGame(f, TS_WAITING_THROW | TS_PLAYING);
    f.cards.RestoreAfterReconnect();
    // The record holds five real ids, but an onlooker gets as many zero ids as chair 0 has cards
    // left, which is 10. None of the real cards may appear.
    EXPECT_EQ(f.OwnCards(), std::vector<CardId>(10, 0));
    EXPECT_FALSE(f.host.Has("sort buttons"));
}

} // namespace
} // namespace krel
