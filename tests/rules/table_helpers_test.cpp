/*
 * Pins down the table helper functions at their edges: score levels and coefficients, elapsed
 * time, card lists, flags, dice and shuffles, level names and record copies. They take what they
 * work on as arguments, with the clock and the random source passed in from outside, so a fixed
 * second and seed give a repeatable result. The last test covers the hand-driven clock that the
 * other table tests rely on.
 */
#include "rules/TableHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

namespace krel {
namespace {

TEST(TableHelpers, LevelOfScoreTable) {
    // The score is counted in units before its level is looked up: 20 in units of 2 is 10 and
    // reaches level 1, while 19 is 9 and stays at 0. Scores below the first step give level 0, and
    // 19 is the highest level.
    struct Case {
        int score, unit, level;
    } cases[] = {
        {1, 1, 0},      {9, 1, 0},
        {10, 1, 1},     {30, 1, 2},
        {86640, 1, 19}, {0, 1, 0},
        {-5, 1, 0},     {20, 2, 1},
        {19, 2, 0},     {1239, 1, 8},
        {1240, 1, 9},   {INT_MAX, 1, 19},
        {100, 1000, 0}, {INT_MAX, INT_MAX, 0},
        {5, -1, 19},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LevelOfScore(c.score, c.unit), c.level) << c.score << " unit " << c.unit;
    }
}

TEST(TableHelpers, Coefficients) {
    // The lowest score sets a power of two that doubles at 200, 400, 800 and so on, and x
    // multiplies it by x / 10 + 1. For 450 and 25 that is 4 * 3 = 12. Scores under 200 and
    // negative ones give 1.
    struct Case {
        std::vector<int> values;
        int x, expected;
    } cases[] = {
        {{50}, 0, 1},
        {{450}, 25, 12},
        {{800}, 0, 8},
        {{799}, 0, 4},
        {{900, 200, 5000}, 0, 2},
        {{-300}, 0, 1},
        {{100}, 9, 1},
        {{100}, 10, 2},
        {{INT_MAX}, INT_MAX, INT_MAX}, // 2^24 x 214748365 is cut to the int range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LowestScoreCoefficient(c.values.data(), c.x, static_cast<int>(c.values.size())),
                  c.expected)
            << c.values[0] << " x " << c.x;
    }
    // With a count of 0 the null list is not read.
    EXPECT_EQ(LowestScoreCoefficient(nullptr, 0, 0), 1);

    int scores[] = {150, 300, 2000};
    EXPECT_EQ(LowestLevelCoefficient(scores, 0, 3, 1), 5);   // 150 is level 4
    EXPECT_EQ(LowestLevelCoefficient(scores, 99, 1, 10), 2); // 150 / 10: level 1
    int top[] = {86640};
    // The top level does not follow the rule of level plus one, which would give 20.
    EXPECT_EQ(LowestLevelCoefficient(top, 0, 1, 1), 190);
}

TEST(TableHelpers, ElapsedSince) {
    ManualTableClock clock(100, 50000);
    int s = -1, m = -1;
    // A start of 0 means that nothing is running: the answer is 0 and both outputs are cleared.
    EXPECT_EQ(ElapsedSince(clock, 0, s, m, 1000), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(m, 0);

    // 125999 ms are 125 whole seconds. Both outputs are totals, so the minutes are 125 / 60 = 2
    // and the seconds stay at 125, not 5.
    clock.AdvanceMs(125999);
    EXPECT_EQ(ElapsedSince(clock, 50000, s, m, 1000), 1);
    EXPECT_EQ(s, 125);
    EXPECT_EQ(m, 2);

    // A cap below the elapsed time reports nothing but still answers 1.
    EXPECT_EQ(ElapsedSince(clock, 50000, s, m, 124), 1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(m, 0);

    // The tick wraps.
    clock.SetTick(500);
    // The start lies 1500 ms before the wrap and the tick is 500 ms past it. Unsigned subtraction
    // still gives 2000 ms.
    EXPECT_EQ(ElapsedSince(clock, 0xFFFFFFFFu - 1499, s, m, 1000), 1);
    EXPECT_EQ(s, 2);
}

TEST(TableHelpers, ListHelpers) {
    int list[] = {0, -1, -2, 5};
    EXPECT_EQ(CountValid(list, 4), 2);
    EXPECT_EQ(CountValid(list, 0), 0);
    int lead[] = {-1, -2, 3};
    // FirstValid passes over -1 only, so -2 is returned here although CountValid does not count
    // it.
    EXPECT_EQ(FirstValid(lead, 3), -2);
    EXPECT_EQ(FirstValid(lead, 1), -1);

    // Repeated -1 entries are ignored as empty places, but a repeated -2 is a duplicate. An empty
    // list is distinct.
    struct Distinct {
        std::vector<int> v;
        int expected;
    } distinct[] = {{{-1, -1, 3}, 1}, {{3, 3}, 0}, {{}, 1}, {{1, 2, 3, 1}, 0}, {{-2, -2}, 0}};
    for (const auto& d : distinct) {
        EXPECT_EQ(AllDistinct(d.v.data(), static_cast<int>(d.v.size())), d.expected);
    }

    int fill[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(FillMinusOne(fill, 3), -1);
    EXPECT_EQ(fill[2], -1);
    EXPECT_EQ(fill[3], 4);
    EXPECT_EQ(FillMinusOne(fill, -4), -1);
    EXPECT_EQ(fill[3], 4);

    int big[] = {INT_MAX, INT_MAX, -3};
    // The sum is cut to the int range once, at the end. Cutting after each addition would give
    // INT_MAX - 3.
    EXPECT_EQ(SumInts(big, 3), INT_MAX);
    EXPECT_EQ(SumInts(big + 2, 1), -3);
}

TEST(TableHelpers, FlagTests) {
    int flags[] = {6, 0x4006, 2};
    EXPECT_EQ(AllHaveFlag2(flags, 3), 1);
    EXPECT_EQ(AllHaveFlag4(flags, 3), 0);
    EXPECT_EQ(AllHaveFlag4(flags, 2), 1);
    EXPECT_EQ(AllHaveFlag4000(flags, 3), 0);
    EXPECT_EQ(AnyHasFlag(flags, 3, 0x4000), 1);
    // One entry must have all bits of the mask: 0x4006 contains 0x4004 but not 0x4001.
    EXPECT_EQ(AnyHasFlag(flags, 3, 0x4004), 1);
    EXPECT_EQ(AnyHasFlag(flags, 3, 0x4001), 0);
    EXPECT_EQ(AllHaveFlag(flags, 3, 6), 0);
}

TEST(TableHelpers, DiceAndPermutationFollowTheSeed) {
    ManualTableClock clock(5000);
    LcgTableRandom random;
    TableEnv env{clock, random};

    int a = 0, b = 0;
    EXPECT_EQ(RollTwoDice(env, a, b, 0), 1);
    int a2 = 0, b2 = 0;
    RollTwoDice(env, a2, b2, 0);
    EXPECT_EQ(a, a2); // same second, same seed: the same dice
    EXPECT_EQ(b, b2);
    for (int seed = 0; seed < 50; ++seed) {
        RollTwoDice(env, a, b, seed);
        EXPECT_TRUE(a >= 1 && a <= 6 && b >= 1 && b <= 6);
    }

    std::vector<int> p1, p2, p3;
    EXPECT_EQ(ShuffleIndexes(env, p1, 324, 7), 1);
    ShuffleIndexes(env, p2, 324, 7);
    ShuffleIndexes(env, p3, 324, 8);
    EXPECT_EQ(p1, p2);
    EXPECT_NE(p1, p3);
    // Sorted, the shuffle must be exactly 0 to 323, so no index is lost or repeated.
    std::vector<int> sorted = p1;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(324);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sorted, expected);

    std::vector<int> empty{1, 2};
    ShuffleIndexes(env, empty, 0, 0);
    EXPECT_TRUE(empty.empty());

    for (int i = 0; i < 20; ++i) {
        int r = RandomIndex(env, 6);
        EXPECT_TRUE(r >= 0 && r < 6);
    }
    // Without a positive count there is nothing to draw from, and the answer is 0.
    EXPECT_EQ(RandomIndex(env, 0), 0);
    EXPECT_EQ(RandomIndex(env, -3), 0);
}

TEST(TableHelpers, FindLevelNameCutsToTheSlot) {
    LevelNameMap map;
    LevelNameEntry e;
    e.key = 3;
    std::strcpy(e.name, "Captain");
    map[3] = e;
    LevelNameEntry longName;
    longName.key = 4;
    // 16 GBK double-byte characters fill all 32 bytes, with no terminator.
    for (int i = 0; i < 32; i += 2) {
        longName.name[i] = static_cast<char>(0xB4);
        longName.name[i + 1] = static_cast<char>(0xF3);
    }
    map[4] = longName;

    char out[16];
    std::memset(out, 'x', sizeof out);
    FindLevelName(map, 3, out, sizeof out);
    EXPECT_STREQ(out, "Captain");

    std::memset(out, 'x', sizeof out);
    FindLevelName(map, 5, out, sizeof out);
    EXPECT_EQ(out[0], 'x'); // absent: nothing written

    FindLevelName(map, 4, out, sizeof out);
    // Of the 16 bytes one is kept for the terminator, and the remaining 15 hold 7 double-byte
    // characters.
    EXPECT_EQ(std::strlen(out), 14u); // 7 whole characters, never half of one
    EXPECT_EQ(out[15], 0);
}

TEST(TableHelpers, CopyCardRecordsAndIniPath) {
    // The longer target shrinks to the 3 source records.
    std::vector<CardRecord> src(3), dest(5);
    src[1].id = 153;
    src[1].status = kCardStatusHeld;
    EXPECT_EQ(CopyCardRecords(dest, src), 3);
    ASSERT_EQ(dest.size(), 3u);
    EXPECT_EQ(dest[1].id, 153);
    EXPECT_EQ(dest[1].status, kCardStatusHeld);

    std::string path = GetServerIniPath();
    ASSERT_GT(path.size(), 12u);
    EXPECT_EQ(path.substr(path.size() - 12), "/KrElSvr.ini");
    EXPECT_EQ(path[0], '/');
}

TEST(TableEnvClock, AdvanceCarriesWholeSeconds) {
    ManualTableClock clock(10, 0);
    clock.AdvanceMs(600);
    EXPECT_EQ(clock.Seconds(), 10u);
    // The 200 ms left over from 1200 are kept: with 2800 more they make 4000 ms, and the clock
    // stands at 14.
    clock.AdvanceMs(600);
    EXPECT_EQ(clock.Seconds(), 11u);
    EXPECT_EQ(clock.TickMs(), 1200u);
    clock.AdvanceMs(2800);
    EXPECT_EQ(clock.Seconds(), 14u);
}

} // namespace
} // namespace krel
