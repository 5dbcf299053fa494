/*
 * Checks how a climbing table names plays, compares them and passes the turn, under the options
 * given to its constructor. AnalyzePlay fills an analysis that ComparePlays reads, and AcceptPlay
 * measures a new play against the one put on the table by SetLastPlay and MarkPlayOnTable.
 * NextTurn works from the last player and from the chairs' card counts, which the test subclass
 * takes from a plain array instead of a deal. A test can therefore empty any chair by writing to
 * that array.
 */
#include "rules/ClimbTableBase.h"

#include "rules/cards_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace krel {
namespace {

using namespace testcards;

// A climbing table on the game's card code whose chairs' card counts a test sets.
class ClimbTable : public CClimbTableBase {
public:
    ClimbTable(TableEnv& env, int options = 0)
        : CClimbTableBase(1, 100, 1, 6, options, 0, 3, CardTableConfig{}, env) {}
    int GetCardSuit(CardId id) const override { return CardSuit(id); }
    int GetCardValue(CardId id) const override { return ToInt(CardFace(id)); }
    // Replaces the count from the card records, so the turn walks see whatever a test wrote into
    // held. A chair outside the table counts as empty.
    int GetChairCardCount(int chair) const override {
        return IsValidChair(chair) ? held[chair] : 0;
    }
    int held[8] = {5, 5, 5, 5, 5, 5};
    using CClimbTableBase::m_state;
};

class ClimbTest : public ::testing::Test {
protected:
    ManualTableClock clock;
    LcgTableRandom random;
    TableEnv env{clock, random};
};

TEST_F(ClimbTest, CellsToValues) {
    ClimbTable t(env);
    // The total is 2 + 1 + 3 + 1 + 1 = 8, without the nine in cell 14. Cells 1 and 15 are the same
    // value in two suits and add up to 4. The jokers in 57 and 58 need their own places 15 and 16,
    // since 57 % 14 is 1 and would make them threes.
    int cells[64] = {};
    cells[57] = 2;
    cells[58] = 1;
    cells[1] = 3;
    cells[13] = 1;
    cells[15] = 1; // the three of clubs
    cells[14] = 9; // multiples of the stride are never counted
    int values[17];
    EXPECT_EQ(t.CellsToValues(cells, values), 8);
    EXPECT_EQ(values[15], 2);
    EXPECT_EQ(values[16], 1);
    EXPECT_EQ(values[1], 4);
    EXPECT_EQ(values[13], 1);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[14], 0);
}

TEST_F(ClimbTest, FrameworkAnalysis) {
    // Keys rise from 1 for a three to 13 for a two, with 15 and 16 for the jokers and 17 for the
    // joker bomb. A run is keyed by its lowest card, but the butterfly by the higher of its two
    // triples. A run that starts below the three takes its key from 14 less: the two's 13 becomes
    // -1 and the ace's 12 becomes -2, so it ranks under a run from the three.
    struct Case {
        const char* what;
        int options;
        std::vector<CardId> ids;
        PlayKind kind;
        int key;
    } cases[] = {
        {"four small jokers", 0, Jokers(false, 4), KIND_BOMB, 15},
        {"two and two jokers", 0, Join(Jokers(false, 2), Jokers(true, 2)), KIND_NONE, 0},
        {"three and three jokers", 0, Join(Jokers(false, 3), Jokers(true, 3)), KIND_JOKER_BOMB, 17},
        {"eight of one value", 0, Many(F7, 8), KIND_BOMB, F7},
        {"single three", 0, {C(F3)}, KIND_SINGLE, 1},
        {"single two", 0, {C(F2, Spades)}, KIND_SINGLE, 13},
        {"single big joker", 0, {BJ(2)}, KIND_SINGLE, 16},
        {"pair", 0, {C(F9), C(F9, Hearts)}, KIND_PAIR, F9},
        {"triple", 0, Many(FK, 3), KIND_TRIPLE, FK},
        {"straight", 0, {C(F3), C(F4), C(F5), C(F6), C(F7)}, KIND_STRAIGHT, 1},
        {"short straight", 0, {C(F3), C(F4), C(F5), C(F6)}, KIND_NONE, 0},
        {"straight to the two", 0, {C(FJ), C(FQ), C(FK), C(FA), C(F2)}, KIND_STRAIGHT, FJ},
        {"pair run", 0, Join(Join(Many(F5, 2), Many(F6, 2)), Many(F7, 2)), KIND_PAIR_RUN, F5},
        {"triple run", 0, Join(Many(F8, 3), Many(F9, 3)), KIND_TRIPLE_RUN, F8},
        {"triple and pair", 0, Join(Many(F4, 3), Many(FQ, 2)), KIND_TRIPLE_PAIR, F4},
        {"butterfly", 0, Join(Join(Many(F4, 3), Many(F5, 3)), Join(Many(FQ, 2), Many(FK, 2))),
         KIND_BUTTERFLY, F5},
        {"gap in a run", 0, {C(F3), C(F4), C(F6), C(F7), C(F8)}, KIND_NONE, 0},
        {"ace-two start",
         kOptionRunBelowThree,
         {C(FA), C(F2), C(F3), C(F4), C(F5)},
         KIND_STRAIGHT,
         -2},
        {"two start", kOptionRunBelowThree, {C(F2), C(F3), C(F4), C(F5), C(F6)}, KIND_STRAIGHT, -1},
        {"ace-two needs the option", 0, {C(FA), C(F2), C(F3), C(F4), C(F5)}, KIND_NONE, 0},
        {"no two in runs", kOptionRunWithoutTwo, {C(FJ), C(FQ), C(FK), C(FA), C(F2)}, KIND_NONE, 0},
        {"bomb with one extra", kOptionBombPlusOne, Join(Many(F6, 4), {C(F9)}), KIND_BOMB, F6},
        {"bomb with one extra needs the option", 0, Join(Many(F6, 4), {C(F9)}), KIND_NONE, 0},
        {"codes that are no cards", 0, {-2, 54, 99, 600, -7}, KIND_NONE, 0},
    };
    for (const auto& c : cases) {
        ClimbTable t(env, c.options);
        PlayAnalysis a;
        EXPECT_EQ(t.AnalyzePlay(static_cast<int>(c.ids.size()), c.ids.data(), a), c.kind) << c.what;
        // The kind is both returned and stored, and the two must agree because ComparePlays gets
        // only the stored one.
        EXPECT_EQ(a.kind, c.kind) << c.what;
        EXPECT_EQ(ToInt(a.keyValue), c.key) << c.what;
        EXPECT_EQ(a.bWild, 0) << c.what;
    }
}

TEST_F(ClimbTest, FrameworkComparison) {
    ClimbTable t(env);
    // Pads both plays to 64 entries with -1, so the analysis has to count the cards and not trust
    // the length. The result is 1 if the first play beats the second, 0 if they are equal, -1 if
    // it is beaten and -2 if the two cannot be compared, such as a single with a pair.
    auto cmp = [&](std::vector<CardId> a, std::vector<CardId> b) {
        a.resize(64, -1);
        b.resize(64, -1);
        PlayAnalysis pa, pb;
        t.AnalyzePlay(64, a.data(), pa);
        t.AnalyzePlay(64, b.data(), pb);
        return t.ComparePlays(64, a.data(), pa, b.data(), pb);
    };
    auto joker6 = Join(Jokers(false, 3), Jokers(true, 3));
    EXPECT_EQ(cmp({C(F4)}, {C(F3)}), 1);
    EXPECT_EQ(cmp({C(F3)}, {C(F3, Spades)}), 0);
    EXPECT_EQ(cmp({C(F3)}, Many(F3, 2)), -2);
    EXPECT_EQ(cmp(Many(F3, 4), {C(F2)}), 1);
    // Among bombs the number of cards comes before the value: five threes beat four aces, while
    // four threes lose to them. The bomb of six jokers beats even twelve threes.
    EXPECT_EQ(cmp(Many(F3, 5), Many(FA, 4)), 1);
    EXPECT_EQ(cmp(Many(F3, 4), Many(FA, 4)), -1);
    EXPECT_EQ(cmp(Many(F3, 12), joker6), -1);
    EXPECT_EQ(cmp(joker6, Many(F3, 12)), 1);
    EXPECT_EQ(cmp(Many(F2, 3), Many(F3, 4)), -1);
    EXPECT_EQ(cmp({C(F4), C(F5), C(F6), C(F7), C(F8)}, {C(F3), C(F4), C(F5), C(F6), C(F7)}), 1);
    EXPECT_EQ(cmp({C(F4), C(F5), C(F6), C(F7), C(F8), C(F9)}, {C(F3), C(F4), C(F5), C(F6), C(F7)}),
              -2);
}

TEST_F(ClimbTest, AcceptPlayChecksKindAndTheTable) {
    ClimbTable t(env);
    CardId out[64];
    // A filler that is no -1, so the loop below proves that a refused play overwrites all 64
    // entries with kNoCard.
    std::memset(out, 0x11, sizeof out);
    CardId pair[] = {C(F9), C(F9, Hearts)};
    // The cards are a pair but are declared as a single, and that alone is enough to refuse them.
    EXPECT_EQ(t.AcceptPlay(0, pair, 2, ToInt(KIND_SINGLE), out), 0);
    for (CardId c : out) {
        EXPECT_EQ(c, kNoCard);
    }
    EXPECT_EQ(t.AcceptPlay(0, pair, 2, ToInt(KIND_PAIR), out), 1);
    EXPECT_EQ(out[0], pair[0]);
    EXPECT_EQ(out[1], pair[1]);
    EXPECT_EQ(out[2], kNoCard);

    // Until these two calls the table was open and the pair had nothing to beat. From here on a
    // play of the same kind must be higher.
    t.SetLastPlay(3, out, ToInt(KIND_PAIR));
    t.MarkPlayOnTable();
    CardId lower[] = {C(F8), C(F8, Spades)};
    CardId higher[] = {C(F10), C(F10, Spades)};
    EXPECT_EQ(t.AcceptPlay(0, lower, 2, ToInt(KIND_PAIR), out), 0);
    EXPECT_EQ(t.AcceptPlay(0, pair, 2, ToInt(KIND_PAIR), out), 0); // equal does not beat
    EXPECT_EQ(t.AcceptPlay(0, higher, 2, ToInt(KIND_PAIR), out), 1);
    // Two plays were accepted, yet the count is 1: AcceptPlay only checks, and the play is counted
    // when it is put on the table.
    EXPECT_EQ(t.GetPlayCount(), 1);
}

TEST_F(ClimbTest, NextTurnEndsTheTrickAtTheLastPlayer) {
    // In the last case chairs 1 and 5 hold cards and chair 2 played last. From chair 1 the turn
    // goes over the empty 0 to 5, then over 4 and 3 to chair 2, where the trick ends; as chair 2
    // is empty, the lead passes on to 1.
    struct Case {
        const char* what;
        std::vector<int> held;
        int current;
        int last;
        std::vector<int> turns; // chairs the turn goes to, in order
        int overAt;             // index of the turn that ends the trick, -1 none
    } cases[] = {
        {"plain", {5, 5, 5, 5, 5, 5}, 3, 3, {2, 1, 0, 5, 4, 3}, 5},
        {"three chairs out", {5, 0, 0, 5, 0, 5}, 3, 3, {0, 5, 3}, 2},
        // The last player has finished: the trick still ends there and the lead passes on.
        {"last player finished", {5, 5, 0, 5, 5, 5}, 2, 2, {1, 0, 5, 4, 3, 1}, 5},
        {"finished last player, next after it", {0, 5, 0, 0, 0, 5}, 1, 2, {5, 1}, 1},
    };
    for (const auto& c : cases) {
        ClimbTable t(env);
        std::copy(c.held.begin(), c.held.end(), t.held);
        CardId one[64];
        FillMinusOne(one, 64);
        // One real card, so that the play on the table is not empty.
        one[0] = 0;
        t.SetLastPlay(c.last, one, ToInt(KIND_SINGLE));
        t.SetCurrentChair(c.current);
        for (size_t i = 0; i < c.turns.size(); ++i) {
            int over = -1;
            EXPECT_EQ(t.NextTurn(over), c.turns[i]) << c.what << " turn " << i;
            EXPECT_EQ(over, static_cast<int>(i) == c.overAt ? 1 : 0) << c.what << " turn " << i;
        }
    }
}

TEST_F(ClimbTest, WalksEndWithinOneRound) {
    ClimbTable t(env);
    std::fill(std::begin(t.held), std::end(t.held), 0);
    t.SetCurrentChair(2);
    int over = 0;
    EXPECT_EQ(t.NextTurn(over), -1); // nobody holds cards and nobody played: no endless walk
    EXPECT_EQ(t.NextActiveChair(2), -1);
    t.AdvanceToActiveChair();
    EXPECT_EQ(t.GetCurrentChair(), 2);
    // From chair 2 the walk passes 1, 0 and 5 before it finds the only chair with cards.
    t.held[4] = 1;
    EXPECT_EQ(t.NextActiveChair(2), 4);
    t.AdvanceToActiveChair();
    EXPECT_EQ(t.GetCurrentChair(), 4);
}

TEST_F(ClimbTest, TrickPointsAndFinishing) {
    ClimbTable t(env);
    CardId play[64];
    FillMinusOne(play, 64);
    play[0] = C(F5);
    play[1] = C(FK);
    t.SetLastPlay(4, play, ToInt(KIND_SINGLE));
    t.SetTrickPoints(15);
    // The points go to the chair of the last play, here 4, and the trick falls back to 0 so that
    // they cannot be awarded twice.
    EXPECT_EQ(t.AwardTrickPoints(), 15);
    EXPECT_EQ(t.GetChairPoints(4), 15);
    EXPECT_EQ(t.GetTrickPoints(), 0);

    t.held[2] = 0;
    // Reporting the same chair again changes nothing, and chair 3 still has 5 cards, so just one
    // finish is counted.
    t.OnChairFinished(2);
    t.OnChairFinished(2);
    t.OnChairFinished(3); // still holds cards
    EXPECT_EQ(t.GetFinishCount(), 1);

    AutoPlayRecord rec;
    rec.chair = 1;
    EXPECT_EQ(t.MakeAutoPlay(rec), 1);
    EXPECT_EQ(rec.mode, 1);
    EXPECT_EQ(rec.count, 1);

    t.MarkPlayOnTable();
    // Both bits of 0x300 are set by a play on the table. EndPlayPhase clears them and forgets the
    // last player, which makes the next turn a lead again.
    EXPECT_EQ(t.m_state & 0x300, 0x300);
    EXPECT_FALSE(t.IsLeadTurn());
    t.EndPlayPhase();
    EXPECT_EQ(t.m_state & 0x300, 0);
    EXPECT_EQ(t.GetLastPlayChair(), -1);
    EXPECT_TRUE(t.IsLeadTurn());
}

TEST_F(ClimbTest, RecordSizes) {
    ClimbTable t(env);
    EXPECT_EQ(t.GetTableInfoSize(), 6080);
    EXPECT_EQ(t.GetResultInfoSize(), 604);
    std::vector<uint8_t> buf(6080);
    ASSERT_EQ(t.GetTableInfo(buf.data(), 6080, 0, 0), 1);
    ClimbTableInfoPart p;
    // This part follows the 5764 bytes of the card table's record, which leaves 6080 - 5764 = 316
    // bytes for it.
    std::memcpy(&p, buf.data() + 5764, sizeof p);
    EXPECT_EQ(p.lastPlayChair, -1);
    // Filled with 0xEE so that the zeros in bytes 560 to 579 must have been written by the call.
    std::vector<uint8_t> res(604, 0xEE);
    ASSERT_EQ(t.GetResultInfo(res.data(), 604, 0), 1);
    int32_t last;
    std::memcpy(&last, res.data() + 584, 4);
    EXPECT_EQ(last, -1);
    for (int off = 560; off < 580; ++off) {
        EXPECT_EQ(res[off], 0);
    }
}

} // namespace
} // namespace krel
