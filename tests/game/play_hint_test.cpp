/*
 * Checks which plays CPlayHint offers against the cards on the table, in what order, and how
 * NextHint steps through them. HintFixture builds the rule tables and attaches the round state;
 * its Candidates method then sorts the hand, calls Prepare and returns the result as plain
 * vectors. Cards inside a candidate are compared sorted, but the order of the candidates is part
 * of the expected result.
 */
#include "game/table/PlayHint.h"

#include "game/table_test_util.h"
#include "rules/PlayAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace krel {
namespace {

using namespace tabletest;

// A round state with its tables built, as the card table keeps it.
struct HintFixture {
    // Builds the tables before the hint gets the round state, so no test using the fixture sorts
    // or prepares with an unbuilt round.
    HintFixture() {
        round.m_Rules.BuildStandardTables();
        hint.AttachRoundState(round);
    }

    // The hand in the card table's first sort order (strongest first, values together).
    std::array<CardId, kHandSize> SortedHand(const std::vector<CardId>& cards) const {
        std::array<CardId, kHandSize> hand = List(cards);
        round.m_Rules.SortCards(hand.data(), kHandSize, SORT_BY_WEIGHT, 1);
        return hand;
    }

    // Only the first count entries of codes belong to a candidate, so the copy stops there.
    // Sorting each copy hides the card order inside a candidate; a test that cares about it must
    // read Candidate directly.
    std::vector<std::vector<CardId>> Candidates(const std::vector<CardId>& table, PlayKind kind,
                                                const std::vector<CardId>& hand) {
        hint.Prepare(List(table), ToInt(kind), SortedHand(hand));
        std::vector<std::vector<CardId>> out;
        for (int i = 0; i < hint.CandidateCount(); ++i) {
            const HintCandidate& c = hint.Candidate(i);
            out.push_back(Sorted(std::vector<CardId>(c.codes.begin(), c.codes.begin() + c.count)));
        }
        return out;
    }

    CRoundState round;
    CPlayHint hint;
};

struct HintCase {
    const char* name;
    std::vector<CardId> table;
    PlayKind kind;
    std::vector<CardId> hand;
    std::vector<std::vector<CardId>> candidates; // each sorted by code
};

TEST(PlayHintTest, CandidatesAndTheirOrder) {
    const std::vector<CardId> twos = {Card(F2, D), Card(F2, S)};
    const std::vector<CardId> fives = Many(F5, 4);
    // The rows fix the order by example. Four small jokers beat six tens and come before seven
    // threes, so they rank with the six-card groups. Against a nine, the jack from a pair comes
    // before the lower ten, because that ten would break a triple. Against three nines, four kings
    // appear whole, with no triple taken out of them.
    const HintCase cases[] = {
        {"single king: the ace, the bomb, one two",
         {Card(FK)},
         KIND_SINGLE,
         Join({{Card(FA, H)}, twos, fives}),
         {{Card(FA, H)}, Sorted(fives), {Card(F2, D)}}},
        {"pair of threes: the fours, then two of the sixes",
         {Card(F3), Card(F3, S)},
         KIND_PAIR,
         {Card(F4), Card(F4, H), Card(F6), Card(F6, C), Card(F6, S)},
         {{Card(F4), Card(F4, H)}, {Card(F6), Card(F6, C)}}},
        {"six tens: six jacks and four small jokers in scan order, then seven threes",
         Many(F10, 6),
         KIND_BOMB,
         Join({Many(FJ, 6), Jokers(false, 4), Many(F3, 7)}),
         {Sorted(Many(FJ, 6)), Sorted(Jokers(false, 4)), Sorted(Many(F3, 7))}},
        {"four small jokers: four big jokers",
         {SJ(2), SJ(3), SJ(4), SJ(5)},
         KIND_BOMB,
         Jokers(true, 4),
         {Sorted(Jokers(true, 4))}},
        {"four big jokers: four small jokers do not answer",
         {BJ(2), BJ(3), BJ(4), BJ(5)},
         KIND_BOMB,
         Jokers(false, 4),
         {}},
        {"four big jokers: seven cards do",
         {BJ(2), BJ(3), BJ(4), BJ(5)},
         KIND_BOMB,
         Join({Many(F3, 6), Many(F4, 7), Jokers(false, 5)}),
         {Sorted(Many(F4, 7)), Sorted(Jokers(false, 5))}},
        {"triple of nines",
         Many(F9, 3),
         KIND_TRIPLE,
         Join({Many(F8, 3), Many(FQ, 3), Many(FK, 4), Many(FA, 2)}),
         {Sorted(Many(FQ, 3)), Sorted(Many(FK, 4))}},
        {"bomb sizes in order, jokers after the plain groups of a size",
         {Card(F7)},
         KIND_SINGLE,
         Join({Many(F3, 8), Jokers(true, 5), Many(F4, 4), Many(F9, 6), Jokers(false, 4)}),
         {Sorted(Many(F4, 4)), Sorted(Many(F9, 6)), Sorted(Jokers(false, 4)), Sorted(Many(F3, 8)),
          Sorted(Jokers(true, 5))}},
        {"a pair of jokers answers a pair",
         {Card(F2), Card(F2, H)},
         KIND_PAIR,
         {SJ(0), SJ(1), Card(FA), Card(FA, S)},
         {{SJ(0), SJ(1)}}},
        {"single: breaking a triple comes last",
         {Card(F9)},
         KIND_SINGLE,
         {Card(F10), Card(F10, H), Card(F10, S), Card(FJ), Card(FJ, S), Card(F3)},
         {{Card(FJ)}, {Card(F10)}}},
        {"bomb of five: equal size needs a higher value",
         Many(F8, 5),
         KIND_BOMB,
         Join({Many(F7, 5), Many(F9, 5), Many(F3, 6)}),
         {Sorted(Many(F9, 5)), Sorted(Many(F3, 6))}},
        {"all twenty-four cards of a value are one bomb",
         {Card(FA)},
         KIND_SINGLE,
         Many(F3, 24),
         {Sorted(Many(F3, 24))}},
        {"another kind gives nothing", {Card(F3), Card(F4)}, PlayKind{8}, Many(F9, 4), {}},
    };
    for (const HintCase& c : cases) {
        HintFixture f;
        EXPECT_EQ(f.Candidates(c.table, c.kind, c.hand), c.candidates) << c.name;
        EXPECT_EQ(f.hint.HasCandidates(), c.candidates.empty() ? 0 : 1) << c.name;
    }
}

// A hand sorted by count keeps its old order when a value is held more than twelve times;
// the hint still takes each value's cards together.
TEST(PlayHintTest, ValuesSplitInTheHandStillFormOneGroup) {
    // A four and a nine separate the last two kings from the first twelve. The hand goes in
    // through List, not SortedHand, since sorting by weight would bring the kings together and
    // hide the case. Fourteen kings beat twelve twos by size, although a two has more power.
    HintFixture f;
    const std::vector<CardId> kings = Many(FK, 14);
    std::vector<CardId> hand(kings.begin(), kings.begin() + 12);
    hand.push_back(Card(F4));
    hand.push_back(Card(F9));
    hand.push_back(kings[12]);
    hand.push_back(kings[13]);
    f.hint.Prepare(List(Many(F2, 12)), ToInt(KIND_BOMB), List(hand));
    ASSERT_EQ(f.hint.CandidateCount(), 1);
    const HintCandidate& c = f.hint.Candidate(0);
    EXPECT_EQ(Sorted(std::vector<CardId>(c.codes.begin(), c.codes.begin() + c.count)),
              Sorted(kings));
    // The last cards in hand order come first.
    EXPECT_EQ(c.codes[0], kings[13]);
    EXPECT_EQ(c.codes[1], kings[12]);
    EXPECT_EQ(c.codes[2], kings[11]);
}

// Nine cards of each of six values make 54, and no such group beats six big jokers. Without a
// candidate NextHint must still write its outputs: count goes from 9 to 0 and the first code from
// 5 to kNoCard.
TEST(PlayHintTest, FullHandWithNothingHigherHasNoCandidate) {
    HintFixture f;
    std::vector<CardId> hand;
    for (int face = F3; face <= F8; ++face) {
        const std::vector<CardId> nine = Many(face, 9);
        hand.insert(hand.end(), nine.begin(), nine.end());
    }
    ASSERT_EQ(hand.size(), 54u);
    EXPECT_TRUE(f.Candidates(Jokers(true, 6), KIND_BOMB, hand).empty());
    EXPECT_EQ(f.hint.HasCandidates(), 0);
    std::array<CardId, kHandSize> codes;
    codes.fill(5);
    int count = 9;
    EXPECT_EQ(f.hint.NextHint(codes, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(codes[0], kNoCard);
}

TEST(PlayHintTest, NextHintCyclesAndPrepareStartsAgain) {
    HintFixture f;
    const std::vector<CardId> hand = {Card(FA), Card(FK)};
    ASSERT_EQ(f.Candidates({Card(FQ)}, KIND_SINGLE, hand).size(), 2u);
    std::array<CardId, kHandSize> codes;
    int count = 0;
    std::vector<CardId> seen;
    // Three calls on two candidates show the wrap from the ace back to the king. Filling codes
    // with 77 each time proves that NextHint itself writes the kNoCard after the last card.
    for (int i = 0; i < 3; ++i) {
        codes.fill(77);
        ASSERT_EQ(f.hint.NextHint(codes, count), 1);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(codes[1], kNoCard);
        seen.push_back(codes[0]);
    }
    EXPECT_EQ(seen, (std::vector<CardId>{Card(FK), Card(FA), Card(FK)}));
    // After three calls the next hint would be the ace, so getting the king shows that Prepare
    // resets the position.
    f.hint.Prepare(List({Card(FQ)}), ToInt(KIND_SINGLE), f.SortedHand(hand));
    f.hint.NextHint(codes, count);
    EXPECT_EQ(codes[0], Card(FK));
    // A short output list takes what fits.
    f.Candidates(Many(F3, 4), KIND_BOMB, Many(F5, 4));
    // Four fives meet a list of two slots, so count reports the cards written, not the candidate's
    // size.
    std::array<CardId, 2> small{};
    EXPECT_EQ(f.hint.NextHint(small, count), 1);
    EXPECT_EQ(count, 2);
}

TEST(PlayHintTest, NothingIsBuiltWithoutRoundStateOrCardsToBeat) {
    // A nine beats a three, yet without an attached round state Prepare leaves no candidates and
    // GetPower gives 0.
    CPlayHint lone;
    lone.Prepare(List({Card(F3)}), ToInt(KIND_SINGLE), List({Card(F9)}));
    EXPECT_EQ(lone.HasCandidates(), 0);
    EXPECT_EQ(lone.GetPower(Card(F9)), 0);

    HintFixture f;
    EXPECT_TRUE(f.Candidates({}, KIND_SINGLE, {Card(F9)}).empty());
    // Entries that name no card are dropped from both lists.
    EXPECT_EQ(f.Candidates({-5, Card(F8)}, KIND_SINGLE, {700, Card(F9), -2}),
              (std::vector<std::vector<CardId>>{{Card(F9)}}));
    // A second round state does not replace the first.
    CRoundState other;
    // The nine must keep its power of 9 after this call, although no tables were built for other.
    f.hint.AttachRoundState(other);
    EXPECT_EQ(f.hint.GetPower(Card(F9)), 9);
    f.hint.Clear();
    EXPECT_EQ(f.hint.HasCandidates(), 0);
}

TEST(PlayHintTest, PowerRunsFromThreeToTheBigJoker) {
    HintFixture f;
    // Power follows the order of play, so the ace (14) and the two (15) stand above the king (13).
    // Codes that show no card give 0, below the lowest real card.
    const std::pair<CardId, int> cases[] = {
        {Card(F3), 3}, {Card(FK), 13}, {Card(FA, S, 5), 14}, {Card(F2), 15},
        {SJ(3), 16},   {BJ(0), 17},    {kNoCard, 0},         {kFaceDownCard, 0},
    };
    for (const auto& [card, power] : cases) {
        EXPECT_EQ(f.hint.GetPower(card), power) << card;
    }
}

} // namespace
} // namespace krel
