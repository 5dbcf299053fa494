/*
 * Checks how a list of card codes is turned into a kind of play and a key value, how two plays are
 * compared, and how many points cards are worth. Most tests run a table of named cases built with
 * the card helpers. The comparison needs the result of the analysis as well as the cards, so
 * Compare first analyses both lists. Codes that are no cards, such as -1 padding, turn up in most
 * tables and have to be ignored by kind, size and points alike.
 */
#include "rules/PlayAnalysis.h"

#include "rules/cards_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace krel {
namespace {

using namespace testcards;

// Runs through every card of the decks, then through chosen codes. Ordinary cards keep their face,
// 1 to 13, while joker faces are moved up by 14 to 15 and 16, so both jokers rank above the two.
// Codes that are no cards give 0, which is below every real value.
TEST(PlayAnalysisTest, ValueIndexFollowsTheFaceAndPutsJokersAt15And16) {
    for (int i = 0; i < kCardCount; ++i) {
        const CardId code = LinearIndexToCardId(LinearIndex{i});
        const int expected =
            CardSuit(code) == kJokerSuit ? ToInt(CardFace(code)) + 14 : ToInt(CardFace(code));
        EXPECT_EQ(ToInt(GetValueIndex(code)), expected) << code;
    }
    const std::pair<CardId, int> cases[] = {
        {C(F3), 1},  {C(FK, Spades, 4), 11},
        {C(FA), 12}, {C(F2, Hearts, 2), 13},
        {SJ(3), 15}, {BJ(0), 16},
        {BJ(5), 16}, {-1, 0},
        {-2, 0},     {54, 0},
        {99, 0},     {600, 0},
    };
    for (const auto& [code, index] : cases) {
        EXPECT_EQ(ToInt(GetValueIndex(code)), index) << code;
    }
}

// One list with the expected kind and key. The key is the value index shared by the cards, so a
// pair of fives has key 3; it is 0 when the cards form no play.
struct AnalyzeCase {
    const char* name;
    std::vector<CardId> cards;
    PlayKind kind;
    int key;
};

// The cards that count must all have one value. One is a single, two a pair, three a triple, and
// four or more a bomb. Small and big jokers are different values, so mixing them gives no play.
TEST(PlayAnalysisTest, AnalyzePlayRecognisesTheFourKinds) {
    const AnalyzeCase cases[] = {
        {"empty", {}, KIND_NONE, 0},
        {"only empty slots", {-1, -1, -1}, KIND_NONE, 0},
        {"single big joker", {BJ(2)}, KIND_SINGLE, 16},
        {"single three", {C(F3, Spades)}, KIND_SINGLE, 1},
        {"single two", {C(F2)}, KIND_SINGLE, 13},
        {"pair of fives", {C(F5), C(F5, Hearts, 3)}, KIND_PAIR, 3},
        {"pair of small jokers", {SJ(0), SJ(1)}, KIND_PAIR, 15},
        {"small and big joker", {SJ(0), BJ(0)}, KIND_NONE, 0},
        {"two values", {C(F5), C(F6)}, KIND_NONE, 0},
        {"three small jokers", Jokers(false, 3), KIND_TRIPLE, 15},
        {"triple of aces", Many(FA, 3), KIND_TRIPLE, 12},
        {"triple with an odd card", {C(F9), C(F9, 1), C(F10)}, KIND_NONE, 0},
        {"four small jokers", Jokers(false, 4), KIND_BOMB, 15},
        {"six big jokers", Jokers(true, 6), KIND_BOMB, 16},
        {"two small and two big jokers", Join(Jokers(false, 2), Jokers(true, 2)), KIND_NONE, 0},
        {"four tens", Many(F10, 4), KIND_BOMB, 8},
        {"eight queens", Many(FQ, 8), KIND_BOMB, 10},
        {"twenty-four twos", Many(F2, 24), KIND_BOMB, 13},
        {"four fives and a six", Join(Many(F5, 4), {C(F6)}), KIND_NONE, 0},
        {"pair run is no play", {C(F5), C(F5, 1), C(F6), C(F6, 1), C(F7), C(F7, 1)}, KIND_NONE, 0},
        {"padding is skipped", Padded(Many(F7, 3), 54), KIND_TRIPLE, 5},
        {"face-down marks are skipped", {-2, C(F4), -2}, KIND_SINGLE, 2},
        {"codes outside the decks are skipped", {600, C(F8), 54, 99, -7}, KIND_SINGLE, 6},
        {"only codes outside the decks", {600, 54, 99, 1000, -2}, KIND_NONE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayAnalysis analysis;
        // The structure is dirtied on purpose, since callers may use one again and must not see
        // old members.
        analysis.bWild = 7; // must be zeroed
        analysis.reserved[2] = 9;
        const PlayKind kind =
            AnalyzePlay(static_cast<int>(c.cards.size()), c.cards.data(), analysis);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(analysis.kind, c.kind);
        EXPECT_EQ(ToInt(analysis.keyValue), c.key);
        EXPECT_EQ(analysis.bWild, 0);
        EXPECT_EQ(analysis.reserved[2], 0);
    }
}

TEST(PlayAnalysisTest, AnalyzePlayReadsOnlyTheGivenLength) {
    const std::vector<CardId> cards = {C(F6), C(F6, 1), C(F9)};
    // One structure serves all four calls. The nine in third place would spoil the pair if the
    // length were ignored. A length of zero or less and a null list give no play.
    PlayAnalysis analysis;
    EXPECT_EQ(AnalyzePlay(2, cards.data(), analysis), KIND_PAIR);
    EXPECT_EQ(AnalyzePlay(0, cards.data(), analysis), KIND_NONE);
    EXPECT_EQ(AnalyzePlay(-5, cards.data(), analysis), KIND_NONE);
    EXPECT_EQ(AnalyzePlay(3, nullptr, analysis), KIND_NONE);
}

// From four jokers of one kind on, n jokers count as 2n - 2 cards: 4 as 6, 5 as 8, 6 as 10. Fewer
// jokers, jokers of both kinds and ordinary cards count as they are, and padding adds nothing.
TEST(PlayAnalysisTest, BombSizeCountsJokerBombsAsLarger) {
    const std::pair<std::vector<CardId>, int> cases[] = {
        {Jokers(false, 4), 6},
        {Jokers(true, 4), 6},
        {Jokers(false, 5), 8},
        {Jokers(true, 6), 10},
        {Jokers(false, 3), 3},
        {Jokers(true, 1), 1},
        {Many(F5, 7), 7},
        {Many(F5, 4), 4},
        {{}, 0},
        {Padded(Jokers(true, 5), 54), 8},
        {Join(Jokers(false, 2), Jokers(true, 2)), 4},
    };
    for (const auto& [cards, size] : cases) {
        EXPECT_EQ(GetBombSize(cards.data(), static_cast<int>(cards.size())), size);
    }
}

// The result is just the sign, not the distance between the two values.
TEST(PlayAnalysisTest, CompareValuesOrdersValueIndexes) {
    EXPECT_EQ(CompareValues(ValueIndex{13}, ValueIndex{12}), 1);
    EXPECT_EQ(CompareValues(ValueIndex{12}, ValueIndex{13}), -1);
    EXPECT_EQ(CompareValues(ValueIndex{15}, ValueIndex{15}), 0);
}

// The result is seen from the first play: 1 when it is higher, -1 when it is lower, 0 when both
// are equal and -2 when they cannot be compared.
struct CompareCase {
    const char* name;
    std::vector<CardId> a;
    std::vector<CardId> b;
    int result;
};

// The analyses must be made from the same lists that are passed on, because bomb sizes are counted
// from the cards themselves.
int Compare(const std::vector<CardId>& a, const std::vector<CardId>& b) {
    // Both lists go in as the client passes them: 54 entries padded with -1.
    const auto pa = Padded(a, 54);
    const auto pb = Padded(b, 54);
    PlayAnalysis aa, ab;
    AnalyzePlay(54, pa.data(), aa);
    AnalyzePlay(54, pb.data(), ab);
    return ComparePlays(54, pa.data(), aa, pb.data(), ab);
}

// Bombs compare by size first and by value only when the sizes are equal: five small jokers count
// as 8, so they lose to nine threes but beat eight threes, 15 against 1. A bomb beats a single,
// pair or triple, and other kinds compare only with their own. The rule is not symmetric for cards
// that form no play: a bomb against them gives -2, but they against a bomb give -1.
TEST(PlayAnalysisTest, ComparePlaysIsTheGamesRule) {
    const CompareCase cases[] = {
        {"four small jokers beat five tens", Jokers(false, 4), Many(F10, 5), 1},
        {"six big jokers beat a nine-card bomb", Jokers(true, 6), Many(F4, 9), 1},
        {"six big jokers lose to an eleven-card bomb", Jokers(true, 6), Many(F4, 11), -1},
        {"five small jokers lose to a nine-card bomb", Jokers(false, 5), Many(F3, 9), -1},
        {"five small jokers against eight threes by value", Jokers(false, 5), Many(F3, 8), 1},
        {"four tens beat four nines", Many(F10, 4), Many(F9, 4), 1},
        {"four tens equal four tens of other decks",
         Many(F10, 4),
         {C(F10, 3, 0), C(F10, 3, 1), C(F10, 3, 2), C(F10, 3, 3)},
         0},
        {"pair against single", {C(F5), C(F5, 1)}, {C(F3)}, -2},
        {"single against pair", {C(F3)}, {C(F5), C(F5, 1)}, -2},
        {"single against bomb", {BJ()}, Many(F3, 4), -1},
        {"bomb against single", Many(F3, 4), {BJ()}, 1},
        {"bomb against triple", Many(F3, 4), Many(F2, 3), 1},
        {"pair of twos against pair of aces", Many(F2, 2), Many(FA, 2), 1},
        {"pair of aces against pair of twos", Many(FA, 2), Many(F2, 2), -1},
        {"small joker beats the two", {SJ()}, {C(F2)}, 1},
        {"big joker beats the small joker", {BJ()}, {SJ()}, 1},
        {"equal singles do not beat", {C(F9)}, {C(F9, Spades, 5)}, 0},
        {"four small jokers against four big jokers", Jokers(false, 4), Jokers(true, 4), -1},
        {"four big jokers beat six twos", Jokers(true, 4), Many(F2, 6), 1},
        {"seven-card bomb beats four big jokers", Many(F3, 7), Jokers(true, 4), 1},
        {"bomb against no play", Many(F3, 4), {C(F3), C(F4)}, -2},
        {"no play against single", {C(F3), C(F4)}, {C(F5)}, -2},
        {"no play against bomb", {C(F3), C(F4)}, Many(F5, 4), -1},
        {"no play against no play", {}, {}, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compare(c.a, c.b), c.result) << c.name;
    }
}

// A five is worth 5, a ten and a king 10 each, whatever their suit and deck. Other cards, jokers
// and codes that are no cards are worth nothing.
TEST(PlayAnalysisTest, CardPointsAreTheFivesTensAndKings) {
    const std::pair<CardId, int> cases[] = {
        {C(F5), 5},
        {C(F5, Spades, 5), 5},
        {C(F10, Hearts), 10},
        {C(FK, Clubs, 2), 10},
        {C(FA), 0},
        {C(F2), 0},
        {C(F4), 0},
        {C(FQ), 0},
        {BJ(), 0},
        {SJ(), 0},
        {-1, 0},
        {-2, 0},
        {54, 0},
        {600, 0},
    };
    for (const auto& [code, points] : cases) {
        EXPECT_EQ(CardPoints(code), points) << code;
    }
}

TEST(PlayAnalysisTest, CountPointsSumsTheGivenLengthUpTo54) {
    const std::vector<CardId> cards = {C(F5), C(F5, 1), C(F10), C(FK), -1, C(F3)};
    // The sum is 5 + 5 + 10 + 10; the empty slot and the three add nothing. With length 2 only the
    // two fives count.
    EXPECT_EQ(CountPoints(0, cards.data(), 6), 30);
    EXPECT_EQ(CountPoints(5, cards.data(), 2), 10);
    EXPECT_EQ(CountPoints(0, cards.data(), 0), 0);

    std::vector<CardId> long_list(64, kNoCard);
    // Index 53 is the last entry counted and index 54 the first one ignored, so the result is 10
    // and not 20, although the length given is 64.
    long_list[53] = C(FK);
    long_list[54] = C(F10); // beyond the 54 entries of a play
    EXPECT_EQ(CountPoints(0, long_list.data(), 64), 10);

    // The trick points after a five and then a ten and a king.
    int trick = 0;
    const std::vector<CardId> first = Padded({C(F5)}, 54);
    const std::vector<CardId> second = Padded({C(F10), C(FK)}, 54);
    trick += CountPoints(1, first.data(), 54);
    trick += CountPoints(2, second.data(), 54);
    EXPECT_EQ(trick, 25);
}

} // namespace
} // namespace krel
