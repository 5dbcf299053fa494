/*
 * Tests the card rules from the lookup tables up to the search for a play that beats another. The
 * fixture builds the tables anew for each test; sorting, recognition and comparison then work on
 * the weights and values held there, and the search follows the comparison. Many expected numbers
 * come from one scheme: a suited card weighs face * 5, and the suit-ranked table adds the suit. A
 * small class derived from the base stands beside the fixture's object where the two give
 * different levels.
 */
#include "rules/CardRule.h"

#include "rules/cards_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace krel {
namespace {

using namespace testcards;

class CardRuleTest : public ::testing::Test {
protected:
    // Building comes first because lookups depend on it: with unbuilt tables GetValue gives
    // kNoValue and AnalyzePlays adds no record.
    CardRuleTest() { rules.BuildStandardTables(); }

    std::string CardText(CardId code, std::size_t size = 128) const {
        // The buffer is filled with x and is one byte longer than the size passed on, so the
        // returned string ends where GetCardText put its terminator. The size must be at least 1,
        // since for size 0 nothing is written, not even a terminator.
        std::vector<char> buffer(size + 1, 'x');
        rules.GetCardText(buffer.data(), size, code);
        return buffer.data();
    }

    // Recognition of a list through AnalyzePlays; the type and the descriptor.
    std::pair<PlayType, std::string> Recognize(const std::vector<CardId>& cards) {
        // AnalyzePlays appends to the list and adds nothing when the cards form no play, so a new
        // list is used here and an empty one is read as PT_INVALID.
        PlayList list;
        rules.AnalyzePlays(static_cast<int>(cards.size()), cards.data(), list);
        if (list.empty()) {
            return {PT_INVALID, ""};
        }
        EXPECT_EQ(list.size(), 1u);
        return {list[0].type, list[0].descriptor};
    }

    PlayRecord Record(const std::vector<CardId>& cards) {
        PlayList list;
        rules.AnalyzePlays(static_cast<int>(cards.size()), cards.data(), list);
        return list.empty() ? PlayRecord{} : list[0];
    }

    // The vector is taken by value because SortCards works in place; the input of a test case
    // stays as written and the sorted copy is returned.
    std::vector<CardId> Sorted(std::vector<CardId> cards, int mode, int bySuit = 0) const {
        rules.SortCards(cards.data(), static_cast<int>(cards.size()), mode, bySuit);
        return cards;
    }

    CCardRule rules;
};

// A base rules object with its own defaults for power levels and plain bombs.
class BaseRules : public CCardRuleBase {
public:
    // The hand keeps its order here. The tests on this class look at types, levels and
    // comparisons, not at the order of cards.
    void SortHand(CardId*, int) override {}
};

// ---- Tables and lookups

TEST_F(CardRuleTest, TablesHoldValueWeightAndSequenceOfEveryCard) {
    // face -> value, weight
    const int values[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 2};
    for (int i = 0; i < kCardCount; ++i) {
        const CardId id = LinearIndexToCardId(LinearIndex{i});
        // Rows follow the linear index, not the card code: code 153 is found in row 107. Using the
        // code as a row is right only for deck 0, where the two are equal.
        const auto row = static_cast<std::size_t>(i);
        const CardKey& key = rules.StandardTable()[row];
        const CardKey& suitKey = rules.SuitRankedTable()[row];
        const CardInfo& info = rules.InfoTable()[row];
        const int suit = CardSuit(id);
        const int face = ToInt(CardFace(id));
        SCOPED_TRACE(id);
        EXPECT_EQ(key.id, id);
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(info.suit, suit);
        EXPECT_EQ(ToInt(info.face), face);
        EXPECT_EQ(key.count, -1);
        EXPECT_EQ(key.sixthKey, -1);
        EXPECT_EQ(suitKey.count, -1);
        if (suit < kJokerSuit) {
            EXPECT_EQ(ToInt(key.value), values[face]);
            // Steps of five leave room for the suit below the next face. The ace of spades weighs
            // 12 * 5 + 3 = 63 in the suit-ranked table, still under the two of diamonds at 65. The
            // two has value 2 but face 13, so it is low in a sequence and high by weight.
            EXPECT_EQ(key.weight, face * 5);
            EXPECT_EQ(key.sequence, values[face]);
            EXPECT_EQ(suitKey.weight, face * 5 + suit);
        } else {
            // Joker faces 1 and 2 become values 15 and 16, with weights 75 and 80, above the 65 of
            // a two. The suit-ranked table adds suit 4, which gives 79 and 84.
            EXPECT_EQ(ToInt(key.value), face + 14);
            EXPECT_EQ(key.weight, (face + 14) * 5);
            EXPECT_EQ(key.sequence, kSequenceNone);
            EXPECT_EQ(suitKey.weight, (face + 14) * 5 + 4);
        }
        EXPECT_EQ(info.weight, key.weight);
        EXPECT_EQ(info.value, key.value);
        EXPECT_EQ(rules.WorkingTable()[row].weight, key.weight);
    }
}

TEST_F(CardRuleTest, NamedLookups) {
    EXPECT_EQ(ToInt(rules.GetValue(11)), 14); // ace of diamonds
    EXPECT_EQ(ToInt(rules.GetValue(12)), 2);  // two of diamonds
    EXPECT_EQ(ToInt(rules.GetValue(C(F3))), 3);
    EXPECT_EQ(ToInt(rules.GetValue(C(FK, Spades, 5))), 13);
    EXPECT_EQ(ToInt(rules.GetValue(SJ(3))), 15);
    EXPECT_EQ(ToInt(rules.GetValue(BJ(1))), 16);
    // The code can serve as the row here because the card is from deck 0.
    EXPECT_EQ(rules.SuitRankedTable()[static_cast<std::size_t>(C(FA, Spades))].weight, 63);
    EXPECT_EQ(rules.SuitRankedTable()[52].weight, 79);
    EXPECT_EQ(rules.SuitRankedTable()[53].weight, 84);
    EXPECT_EQ(rules.GetSuit(BJ(2)), 4);
    EXPECT_EQ(rules.GetSuit(C(F9, Hearts, 4)), 2);
    // Codes in the gaps between decks, negative marks and codes past the last deck must give the
    // "no value" answer, not the contents of some neighbouring row.
    for (const CardId bad : {-1, -2, -54, 54, 99, 154, 600, 100000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(rules.GetValue(bad), kNoValue);
        EXPECT_EQ(CCardRuleBase::GetValueIn(rules.SuitRankedTable(), bad), kNoValue);
        EXPECT_EQ(rules.GetSuit(bad), -1);
    }
}

TEST_F(CardRuleTest, WeightsAndSequencesOrderTheCards) {
    // three .. king, ace, two, small joker, big joker
    const CardId byStrength[] = {C(F3), C(F4), C(F5), C(F6), C(F7), C(F8), C(F9), C(F10),
                                 C(FJ), C(FQ), C(FK), C(FA), C(F2), SJ(),  BJ()};
    // Neighbours are compared with a strict less-than, so two equal weights would fail as well as
    // a wrong order. The step from two to small joker is 65 to 75.
    for (std::size_t i = 1; i < std::size(byStrength); ++i) {
        EXPECT_LT(CCardRuleBase::GetWeightIn(rules.WorkingTable(), byStrength[i - 1]),
                  CCardRuleBase::GetWeightIn(rules.WorkingTable(), byStrength[i]));
    }
    // two, three .. king, ace in a run
    const CardId bySequence[] = {C(F2), C(F3),  C(F4), C(F5), C(F6), C(F7), C(F8),
                                 C(F9), C(F10), C(FJ), C(FQ), C(FK), C(FA)};
    // Goes through the linear index, so it would also be right for cards of other decks.
    auto seq = [&](CardId c) {
        return rules.WorkingTable()[static_cast<std::size_t>(ToInt(CardIdToLinearIndex(c)))]
            .sequence;
    };
    for (std::size_t i = 1; i < std::size(bySequence); ++i) {
        EXPECT_LT(seq(bySequence[i - 1]), seq(bySequence[i]));
    }
    EXPECT_EQ(seq(SJ()), kSequenceNone);
    EXPECT_EQ(seq(BJ()), kSequenceNone);
}

TEST(CardRuleTablesTest, UnbuiltTablesKnowNoCardAndRulesObjectsShareNothing) {
    CCardRule fresh;
    EXPECT_EQ(fresh.GetValue(C(F5)), kNoValue);
    PlayList list;
    const CardId five = C(F5);
    fresh.AnalyzePlays(1, &five, list);
    EXPECT_TRUE(list.empty());

    CCardRule a;
    CCardRule b;
    a.BuildStandardTables();
    b.BuildStandardTables();
    // GetValue reads the working table, so the changed entry shows in a. Neither the standard
    // table of the same object nor the other object may follow, and InitCardTables must put the 3
    // back.
    a.WorkingTable()[0].value = CardValue{9};
    EXPECT_EQ(ToInt(a.GetValue(0)), 9);
    EXPECT_EQ(ToInt(b.GetValue(0)), 3);
    EXPECT_EQ(ToInt(a.StandardTable()[0].value), 3);
    a.InitCardTables(); // building again gives the same tables
    EXPECT_EQ(ToInt(a.GetValue(0)), 3);
}

TEST_F(CardRuleTest, CountsReadOnlyTheGivenLength) {
    const std::vector<CardId> cards = {C(F7), -1, C(F7, 1), SJ(), BJ(2), C(F7, 2), 600};
    EXPECT_EQ(rules.CountValue(cards.data(), 7, CardValue{7}), 3);
    EXPECT_EQ(rules.CountValue(cards.data(), 3, CardValue{7}), 2);
    // The empty slot and code 600 both look up as kNoValue, yet asking for kNoValue must count 0
    // and not those two entries.
    EXPECT_EQ(rules.CountValue(cards.data(), 7, kNoValue), 0);
    EXPECT_EQ(CCardRuleBase::CountValueIn(cards.data(), 7, rules.SuitRankedTable(), CardValue{7}),
              3);
    EXPECT_EQ(CCardRuleBase::CountJokers(cards.data(), 7, rules.WorkingTable()), 2);
    EXPECT_EQ(CCardRuleBase::CountJokers(cards.data(), 4, rules.WorkingTable()), 1);
}

// ---- Texts

TEST_F(CardRuleTest, CardTextsAreSuitThenValueInGbk) {
    const std::pair<CardId, const char*> cases[] = {
        {53, "\xb4\xf3\xcd\xf5"}, // 大王
        {353, "\xb4\xf3\xcd\xf5"},
        {152, "\xd0\xa1\xcd\xf5"},                     // 小王
        {39, "\xba\xda\xcc\xd2\xa3\xb3"},              // 黑桃３
        {37, "\xba\xec\xd0\xc4\xa3\xc1"},              // 红心Ａ
        {7, "\xb7\xbd\xbf\xe9\xa3\xb1\xa3\xb0"},       // 方块１０
        {C(F2, Clubs, 5), "\xc3\xb7\xbb\xa8\xa3\xb2"}, // 梅花２
        {C(FQ, Hearts), "\xba\xec\xd0\xc4\xa3\xd1"},   // 红心Ｑ
        {-1, "\xce\xde"},                              // 无
        {-2, "\xce\xde"},
        {600, "\xce\xde"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(CardText(code), text) << code;
    }
    // The ten is the longest of these texts: two suit characters and two digits of two bytes each
    // make 8 bytes, and the terminator makes 9.
    EXPECT_LE(CardText(7).size() + 1, kCardTextSize);
}

TEST_F(CardRuleTest, ValueAndSuitTexts) {
    // Values 1 and 14 both name the ace, whose table value is 14. Numbers outside 1 to 16 give the
    // same text as an empty slot, and the call still returns 1.
    const std::pair<int, const char*> values[] = {
        {1, "\xa3\xc1"},  {14, "\xa3\xc1"},         {2, "\xa3\xb2"},          {3, "\xa3\xb3"},
        {9, "\xa3\xb9"},  {10, "\xa3\xb1\xa3\xb0"}, {11, "\xa3\xca"},         {12, "\xa3\xd1"},
        {13, "\xa3\xcb"}, {15, "\xd0\xa1\xcd\xf5"}, {16, "\xb4\xf3\xcd\xf5"}, {0, "\xce\xde"},
        {-1, "\xce\xde"}, {17, "\xce\xde"},
    };
    for (const auto& [value, text] : values) {
        char buffer[16];
        EXPECT_EQ(CCardRuleBase::GetValueText(buffer, sizeof buffer, CardValue{value}), 1);
        EXPECT_STREQ(buffer, text) << value;
    }
    const std::pair<CardId, const char*> suits[] = {
        {C(F5, Diamonds), "\xb7\xbd\xbf\xe9"},
        {C(F5, Clubs), "\xc3\xb7\xbb\xa8"},
        {C(F5, Hearts), "\xba\xec\xd0\xc4"},
        {C(F5, Spades), "\xba\xda\xcc\xd2"},
        {SJ(), ""},
        {BJ(4), ""},
        {-1, ""},
        {99, ""},
    };
    for (const auto& [code, text] : suits) {
        // The buffer starts with other text, so the empty result for jokers and non-cards has to
        // be written by the call; a buffer left alone would fail.
        char buffer[16] = "garbage";
        EXPECT_EQ(rules.GetSuitText(buffer, sizeof buffer, code), 1);
        EXPECT_STREQ(buffer, text) << code;
    }
}

TEST_F(CardRuleTest, TextsAreCutOnCharacterBoundaries) {
    EXPECT_EQ(CardText(7, 5), "\xb7\xbd\xbf\xe9");         // 方块
    // Size 8 leaves 7 bytes for text. Three characters take 6, and the fourth would need bytes 7
    // and 8, so it is dropped whole and never split. Size 5 holds exactly two characters and the
    // terminator.
    EXPECT_EQ(CardText(7, 8), "\xb7\xbd\xbf\xe9\xa3\xb1"); // 方块１
    EXPECT_EQ(CardText(7, 1), "");
    char untouched[4] = "abc";
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    rules.GetCardText(untouched, 0, 7);
    EXPECT_STREQ(untouched, "abc");
}

// ---- Strongest and weakest

TEST_F(CardRuleTest, StrongestAndWeakestCards) {
    struct Case {
        std::vector<CardId> cards;
        CardId strongest;
        CardId weakest;
    };
    // Entries that are no card are skipped, and with no card left both calls give -1. Ties go to
    // the first entry in both directions: in {53, 0, 100} the weakest is 0, although 100 is a
    // three as well.
    const Case cases[] = {
        {{-1, -1, -1}, -1, -1},
        {{}, -1, -1},
        {{11, 24}, 11, 11}, // two aces: the first of equals
        {{53, 0, 100}, 53, 0},
        {{C(F2), SJ(), C(FA)}, SJ(), C(FA)},
        {{-2, 600, C(F9), 54}, C(F9), C(F9)},
        {{C(F9, 1), C(F9, 2), C(F9, 3)}, C(F9, 1), C(F9, 1)},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.cards.size());
        EXPECT_EQ(rules.GetStrongestCard(c.cards.data(), n), c.strongest);
        EXPECT_EQ(rules.GetWeakestCard(c.cards.data(), n), c.weakest);
    }
    const std::vector<CardId> cards = {C(F4), BJ(), C(F3)};
    // The length cuts the list: with one entry the joker behind it is not seen, and with two the
    // three is not seen.
    EXPECT_EQ(rules.GetStrongestCard(cards.data(), 1), C(F4));
    EXPECT_EQ(rules.GetWeakestCard(cards.data(), 2), C(F4));
    EXPECT_EQ(rules.GetStrongestCard(cards.data(), 0), -1);
}

// ---- Sorting

TEST_F(CardRuleTest, SortModes) {
    struct Case {
        const char* name;
        std::vector<CardId> in;
        int mode;
        int bySuit;
        std::vector<CardId> out;
    };
    // Each case gives input, mode, bySuit and result. Mode 0 puts larger groups first, 1 sorts by
    // weight, 2 by count and then weight, 3 by sequence and 4 by the sixth key. That key is -1
    // throughout the built tables, which leaves the weight to decide. Order is descending and
    // stable, with empty slots moved to the end. In mode 3 the two comes after the three, as its
    // sequence is 2, and a joker without a sequence comes last.
    const Case cases[] = {
        {"weight packs the cards", {-1, 5, -1, 153}, 1, 0, {153, 5, -1, -1}},
        {"count puts a triple before a pair",
         {C(F3), C(FK), C(F3, 1), C(FK, 1), C(FK, 2)},
         0,
         0,
         {C(FK), C(FK, 1), C(FK, 2), C(F3), C(F3, 1)}},
        {"count puts a triple of threes before a pair of kings",
         {C(FK), C(F3), C(FK, 1), C(F3, 1), C(F3, 2)},
         0,
         0,
         {C(F3), C(F3, 1), C(F3, 2), C(FK), C(FK, 1)}},
        {"count then weight",
         {C(F5), C(F9), C(F5, 1), C(F2), C(F9, 1), C(F9, 2), SJ()},
         2,
         0,
         {C(F9), C(F9, 1), C(F9, 2), C(F5), C(F5, 1), SJ(), C(F2)}},
        {"sequence: ace, king, three, two, then jokers",
         {12, 0, 53, 10, 11},
         3,
         0,
         {11, 10, 0, 12, 53}},
        {"suit-ranked weight", {11, 24, 37, 50}, 1, 1, {50, 37, 24, 11}},
        {"suit-ranked jokers first",
         {C(F3, Spades), BJ(), C(F2), SJ()},
         1,
         1,
         {BJ(), SJ(), C(F2), C(F3, Spades)}},
        {"sixth key sorts by weight", {C(F3), C(FA), C(F7)}, 4, 0, {C(FA), C(F7), C(F3)}},
        {"unknown mode only packs", {-1, 5, -1, 153}, 7, 0, {5, 153, -1, -1}},
        {"equal keys keep their order",
         {C(F7, 0), C(F7, 3), C(F7, 1)},
         1,
         0,
         {C(F7, 0), C(F7, 3), C(F7, 1)}},
        {"marks that are no card stay, last", {-2, C(F5), 600, BJ()}, 1, 0, {BJ(), C(F5), -2, 600}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sorted(c.in, c.mode, c.bySuit), c.out) << c.name;
    }
}

TEST_F(CardRuleTest, SortTouchesOnlyTheGivenLength) {
    std::vector<CardId> cards = {C(F3), C(FA), -1, C(F2), C(F9)};
    rules.SortCards(cards.data(), 3, SORT_BY_WEIGHT, 0);
    // The empty slot goes to the end of the three sorted entries, not of the whole vector; the
    // last two cards keep their places although the two outranks the ace.
    EXPECT_EQ(cards, (std::vector<CardId>{C(FA), C(F3), -1, C(F2), C(F9)}));
    EXPECT_EQ(rules.SortCards(nullptr, 5, 1, 0), 0);
}

// ---- Recognition

TEST_F(CardRuleTest, RecognitionOfTypesAndDescriptors) {
    struct Case {
        const char* name;
        std::vector<CardId> cards;
        PlayType type;
        std::string descriptor;
    };
    auto repeat = [](const char* w, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += w;
        }
        return s;
    };
    // The descriptor is the weight of each card as four decimal digits, joined: a seven has face 5
    // and weight 25, hence "0025". Sizes five to seven give type size + 10, while eight and
    // twenty-four give size + 11 (19 and 35), so 18 is skipped. Two different jokers have values
    // 15 and 16 and make no pair.
    const Case cases[] = {
        {"a seven", {4}, PT_SINGLE, "0025"},
        {"a big joker", {BJ(3)}, PT_SINGLE, "0080"},
        {"two small jokers", {52, 152}, PT_PAIR, "00750075"},
        {"small and big joker", {52, 53}, PT_INVALID, ""},
        {"three twos", Many(F2, 3), PT_TRIPLE, repeat("0065", 3)},
        {"four fives", Many(F5, 4), PT_BOMB, repeat("0015", 4)},
        {"five fives", Many(F5, 5), PlayType{15}, repeat("0015", 5)},
        {"six fives", Many(F5, 6), PlayType{16}, repeat("0015", 6)},
        {"seven fives", Many(F5, 7), PlayType{17}, repeat("0015", 7)},
        {"eight fives", Many(F5, 8), PlayType{19}, repeat("0015", 8)},
        {"twenty-four fives", Many(F5, 24), PlayType{35}, repeat("0015", 24)},
        {"four small jokers", {52, 152, 252, 352}, PT_BOMB, repeat("0075", 4)},
        {"two values", {C(F5), C(F6)}, PT_INVALID, ""},
        {"a bomb with an extra card", Join(Many(F8, 4), {C(F9)}), PT_INVALID, ""},
        {"empty", {}, PT_INVALID, ""},
        {"only padding", {-1, -1}, PT_INVALID, ""},
        {"face-down marks and stray codes are no cards",
         {-2, 600, C(FJ), 54, -9},
         PT_SINGLE,
         "0045"},
        {"only stray codes", {-2, 600, 54, 99}, PT_INVALID, ""},
    };
    for (const auto& c : cases) {
        const auto [type, descriptor] = Recognize(c.cards);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(descriptor, c.descriptor) << c.name;
    }
}

TEST_F(CardRuleTest, RecognitionKeepsTheGivenCardsAndLooksAtMost54) {
    std::vector<CardId> cards(54, kNoCard);
    cards[10] = C(F5);
    cards[20] = C(F5, Hearts, 2);
    cards[30] = C(F5, Spades, 4);
    const PlayRecord record = Record(cards);
    EXPECT_EQ(record.type, PT_TRIPLE);
    // The record keeps the cards at their given positions, gaps included; it is not packed or
    // sorted.
    for (std::size_t i = 0; i < 54; ++i) {
        EXPECT_EQ(record.cards[i], cards[i]) << i;
    }
    for (std::size_t i = 54; i < record.cards.size(); ++i) {
        ASSERT_EQ(record.cards[i], kNoCard) << i;
    }

    std::vector<CardId> longer = Padded(Many(F6, 2), 60);
    longer[57] = C(F6, Spades, 5); // beyond the 54th entry
    // Counting the six at index 57 would make this a triple, so PT_PAIR shows that the entry was
    // not read.
    EXPECT_EQ(Record(longer).type, PT_PAIR);
}

TEST_F(CardRuleTest, RecognitionOnAnotherTable) {
    PlayRecord record;
    const std::vector<CardId> aces = {C(FA, Diamonds), C(FA, Spades)};
    // The table passed in supplies the weights of the descriptor. The diamond comes first in the
    // input, but 63 goes before 60, so the descriptor is ordered by falling weight; on the working
    // table both aces would read 0060.
    EXPECT_EQ(rules.RecognizePlay(2, aces.data(), rules.SuitRankedTable(), record), PT_PAIR);
    EXPECT_STREQ(record.descriptor, "00630060"); // spades first by the suit-ranked weight
}

TEST_F(CardRuleTest, WholeHandTests) {
    // Eight fours and eight jokers both give 1, seven fours give 0, and two fives-of-a-kind with
    // two big jokers give 3. The result is therefore a code to compare by value, not a yes or no.
    // Padding up to 54 entries does not count.
    const std::pair<std::vector<CardId>, int> joker[] = {
        {Join(Jokers(false, 4), Jokers(true, 4)), 1},
        {Join(Join(Many(F5, 5), Many(F9, 5)), Jokers(true, 2)), 3},
        {Many(F4, 7), 0},
        {Many(F4, 8), 1},
        {Padded(Jokers(false, 3), 54), 0},
    };
    for (const auto& [cards, result] : joker) {
        EXPECT_EQ(rules.CheckJokerHand(static_cast<int>(cards.size()), cards.data()), result);
    }
    // Exactly eight of one value or exactly four jokers give 1 here; nine queens or five jokers do
    // not. The two conditions are separate: five jokers together with eight sixes still give 1.
    const std::pair<std::vector<CardId>, int> special[] = {
        {Join(Many(FQ, 8), {C(F3)}), 1},
        {Many(FQ, 9), 0},
        {Join(Jokers(false, 2), Jokers(true, 2)), 1},
        {Join(Jokers(false, 2), Jokers(true, 3)), 0},
        {Join(Join(Jokers(false, 2), Jokers(true, 3)), Many(F6, 8)), 1},
        {Padded(Many(F3, 7), 54), 0},
    };
    for (const auto& [cards, result] : special) {
        EXPECT_EQ(rules.IsSpecialStartHand(cards.data(), static_cast<int>(cards.size())), result);
    }
    const auto eight = Many(FQ, 8);
    EXPECT_EQ(rules.IsSpecialStartHand(eight.data(), 7), 0); // only the given length
}

// ---- Comparison of records

TEST_F(CardRuleTest, CompareLetsMoreCardsOfAnotherTypeWin) {
    struct Case {
        const char* name;
        std::vector<CardId> a;
        std::vector<CardId> b;
        int result;
    };
    // Results are not symmetric: a pair against a single gives 1, while the single against the
    // pair gives -2 and not -1. A caller should test for a positive result to learn whether the
    // first play wins. Between bombs the size decides before the weight, so five threes beat four
    // twos.
    const Case cases[] = {
        {"pair of fours against pair of threes", Many(F4, 2), Many(F3, 2), 1},
        {"single against pair", {C(F2)}, Many(F3, 2), -2},
        {"pair against single", Many(F3, 2), {C(F2)}, 1},
        {"triple against pair", Many(F3, 3), Many(FA, 2), 1},
        {"bomb of threes against pair of twos", Many(F3, 4), Many(F2, 2), 1},
        {"pair against bomb", Many(F2, 2), Many(F3, 4), -1},
        {"five-card bomb against four-card bomb", Many(F3, 5), Many(F2, 4), 1},
        {"four small jokers lose to five threes", Jokers(false, 4), Many(F3, 5), -1},
        {"equal pairs", Many(F9, 2), {C(F9, Spades, 4), C(F9, Hearts, 4)}, 0},
        {"lower bomb of one size", Many(F8, 4), Many(F9, 4), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules.Compare(Record(c.a), Record(c.b)), c.result) << c.name;
    }
}

TEST_F(CardRuleTest, CompareExWithTheLiftFlagNeedsEightCards) {
    const PlayRecord single = Record({C(F3)});
    // With the flag set, seven fives fail against a lone three and eight succeed; without it,
    // seven are enough.
    EXPECT_EQ(rules.CompareEx(Record(Many(F5, 7)), single, 1), -1);
    EXPECT_EQ(rules.CompareEx(Record(Many(F5, 8)), single, 1), 1);
    EXPECT_EQ(rules.CompareEx(Record(Many(F5, 7)), single, 0), 1);
    EXPECT_EQ(rules.CompareEx(Record(Many(F5, 9)), Record(Many(F6, 9)), 0), -1);

    // A base object treats four-card bombs as plain bombs: more cards of that type win.
    BaseRules base;
    base.BuildStandardTables();
    PlayRecord a, b;
    const auto fours = Many(F4, 4);
    const auto threes = Many(F3, 4);
    base.RecognizePlay(4, fours.data(), base.WorkingTable(), a);
    base.RecognizePlay(4, threes.data(), base.WorkingTable(), b);
    // Both bombs have four cards, so the count cannot decide and the weight does: fours at 10
    // against threes at 5.
    EXPECT_EQ(base.CompareEx(a, b, 0), 1);
    EXPECT_EQ(base.CompareEx(b, a, 0), -1);
    EXPECT_EQ(base.CompareEx(a, a, 0), 0);
}

TEST_F(CardRuleTest, PowerLevelsAllowedTypesAndPlainBombs) {
    BaseRules base;
    // In the base, single, pair and triple share level 1 and the four-card bomb has level 2; type
    // 15 falls to 0 like an unknown type. CCardRule answers 10 for each of these.
    const std::pair<int, int> baseLevels[] = {{1, 1}, {2, 1}, {5, 1}, {14, 2}, {15, 0}, {0, 0}};
    for (const auto& [type, level] : baseLevels) {
        EXPECT_EQ(base.GetPowerLevel(PlayType{type}), level) << type;
        EXPECT_EQ(rules.GetPowerLevel(PlayType{type}), 10) << type;
    }
    EXPECT_TRUE(base.IsPlainBomb(PT_BOMB));
    EXPECT_FALSE(base.IsPlainBomb(PlayType{15}));
    EXPECT_FALSE(rules.IsPlainBomb(PT_BOMB));
    for (int t = 0; t < 120; ++t) {
        // The types given to longer bombs by recognition, such as 15 or 19, are not in this set,
        // so a play that AnalyzePlays returns may still be refused here.
        const bool allowed = t == 1 || t == 2 || t == 5 || t == 14 || t >= 100;
        EXPECT_EQ(rules.IsTypeAllowed(PlayType{t}), allowed ? 1 : 0) << t;
    }
    EXPECT_EQ(kPowerLevels.front(), 10);
    EXPECT_EQ(kPowerLevels.back(), 400);
}

TEST_F(CardRuleTest, HighestPowerType) {
    BaseRules base;
    base.BuildStandardTables();
    EXPECT_EQ(base.HighestPowerType({}), PT_INVALID);
    PlayList list;
    const auto pair = Many(F3, 2);
    const auto bomb = Many(F4, 5);
    const auto triple = Many(F5, 3);
    // The calls below keep appending to the same list, and the order of its records matters for
    // ties.
    base.AnalyzePlays(2, pair.data(), list);
    EXPECT_EQ(base.HighestPowerType(list), PT_PAIR);
    base.AnalyzePlays(5, bomb.data(), list);   // type 15: level 0 in the base
    base.AnalyzePlays(3, triple.data(), list); // level 1, after the pair
    // Pair and triple share level 1, so the earlier record wins; the longer bomb between them has
    // level 0 and does not count.
    EXPECT_EQ(base.HighestPowerType(list), PT_PAIR);
    const auto bomb4 = Many(F6, 4);
    base.AnalyzePlays(4, bomb4.data(), list);
    EXPECT_EQ(base.HighestPowerType(list), PT_BOMB);
    // With each type on level 10 the whole list is a tie, which goes to its first record.
    EXPECT_EQ(rules.HighestPowerType(list), PT_PAIR); // every type on one level
}

// ---- Groups and the beating-play search

TEST_F(CardRuleTest, EnumerateGroupsOncePerMember) {
    const std::vector<CardId> hand = {C(F5), C(FK), C(F5, 1), -1};
    PlayList list;
    rules.EnumerateGroups(hand.data(), 4, list);
    // The king gives one single and each of the two fives gives the whole pair, so the pair
    // appears twice. A caller must expect such duplicates; the empty slot adds nothing.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].type, PT_SINGLE); // size 1 first
    EXPECT_EQ(list[0].cards[0], C(FK));
    EXPECT_EQ(list[1].type, PT_PAIR);
    EXPECT_EQ(list[2].type, PT_PAIR);
    EXPECT_EQ(list[1].cards[1], C(F5, 1));
}

TEST_F(CardRuleTest, EnumerateGroupsNTakesTheFirstKCards) {
    const std::vector<CardId> hand = {C(F9), C(F9, 1), C(F9, 2)};
    PlayList list;
    rules.EnumerateGroupsN(hand.data(), 3, list);
    // Each of the three nines gives one record for each size from 1 to 3, so 3 * 3 = 9, ordered by
    // size. All singles show the first nine, because a record takes the first cards of the group
    // and not the member it stands for.
    ASSERT_EQ(list.size(), 9u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[static_cast<std::size_t>(i)].type, PT_SINGLE);
        EXPECT_EQ(list[static_cast<std::size_t>(i)].cards[0], C(F9));
        EXPECT_EQ(list[static_cast<std::size_t>(3 + i)].type, PT_PAIR);
        EXPECT_EQ(list[static_cast<std::size_t>(6 + i)].type, PT_TRIPLE);
    }
}

TEST_F(CardRuleTest, FindBeatingPlay) {
    const std::vector<CardId> hand = {C(F3), C(F10), C(FA)};
    const CardId nine = C(F9);
    PlayRecord found;
    // Both the ten and the ace beat the nine, so the result depends on the order of the search.
    ASSERT_EQ(rules.FindBeatingPlay(&nine, 1, hand.data(), 3, found), 1);
    // Plays of one level are looked at from the last one: the ace among the singles.
    EXPECT_EQ(found.type, PT_SINGLE);
    EXPECT_EQ(found.cards[0], C(FA));

    const CardId bigJoker = BJ();
    PlayRecord none;
    // No single in this hand outranks the big joker and there is no larger group, so the search
    // returns 0 and the record still has the invalid type.
    EXPECT_EQ(rules.FindBeatingPlay(&bigJoker, 1, hand.data(), 3, none), 0);
    EXPECT_EQ(none.type, PT_INVALID);

    // The search follows Compare: a pair of threes beats a single big joker.
    const std::vector<CardId> pairHand = {C(F3), C(F10), C(F3, 1)};
    // Found is reused from the first search, so the old single must be replaced by the pair, cards
    // included.
    ASSERT_EQ(rules.FindBeatingPlay(&bigJoker, 1, pairHand.data(), 3, found), 1);
    EXPECT_EQ(found.type, PT_PAIR);
    EXPECT_EQ(found.cards[0], C(F3));
    EXPECT_EQ(found.cards[1], C(F3, 1));

    // Nothing to beat: nothing found.
    EXPECT_EQ(rules.FindBeatingPlay(nullptr, 0, hand.data(), 3, none), 0);
}

TEST_F(CardRuleTest, SelfChecksChangeNothing) {
    const CardKeyTable before = rules.WorkingTable();
    rules.SelfCheck();
    rules.SelfCheck2();
    // The byte comparison covers each field of the working table, so a self-check that sorted or
    // changed it in place and did not restore it would be noticed.
    EXPECT_EQ(std::memcmp(&before, &rules.WorkingTable(), sizeof before), 0);
}

} // namespace
} // namespace krel
