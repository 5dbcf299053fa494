/*
 * Checks a game table from seating users to writing results back. StartGame needs every chair
 * taken, tests the limits, then sets up round number, teams, base score and stake unit, which the
 * fee, loss and result methods use later. Scoring and team choice are virtual, and small
 * subclasses replace them to get known numbers. A round's result is computed at the first request
 * and kept until the next start. Time comes from a manual clock, so durations are exact.
 */
#include "rules/TableBase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace krel {
namespace {

TableUser MakeUser(int id, int score = 1000, int balance = 1000, int flags = 0) {
    TableUser u;
    u.userId = id;
    // The key is always 500 above the id, which is why later checks look for 514 for user 14 and
    // 512 for user 12.
    u.connectionKey = 500 + id;
    u.name = "user" + std::to_string(id);
    u.score = score;
    u.balance = balance;
    u.flags = flags;
    return u;
}

class TableBaseTest : public ::testing::Test {
protected:
    // The clock and the random source are declared before the environment that is built from them,
    // and members are constructed in that order. Advancing this clock moves time for the tables
    // made below.
    ManualTableClock clock{1000000, 2000000};
    LcgTableRandom random{1};
    TableEnv env{clock, random};

    std::unique_ptr<CTableBase> MakeTable(int options = 0) {
        return std::make_unique<CTableBase>(7, 100, 1, 6, options, 0, 3, env);
    }
    void SeatAll(CTableBase& t, int flags = 0, int score = 1000, int balance = 1000) {
        for (int c = 0; c < t.GetChairCount(); ++c) {
            // User ids are the chair number plus 10. A failed assertion leaves only this helper,
            // not the calling test.
            ASSERT_EQ(t.SeatPlayer(c, MakeUser(10 + c, score, balance, flags)), 1);
        }
    }
};

TEST_F(TableBaseTest, StartRefusals) {
    TableStartValues open;
    open.baseScoreValue = 1;

    {
        // Chair 2 is left out, and the refusal reports it through the first argument.
        auto t = MakeTable();
        for (int c : {0, 1, 3, 4, 5}) {
            t->SeatPlayer(c, MakeUser(c));
        }
        int chair = -1;
        EXPECT_EQ(t->StartGame(&chair, open), kStartRefusedEmptyChair);
        EXPECT_EQ(chair, 2);
        EXPECT_EQ(t->GetRoundNumber(), 0); // refused before the round number rises
    }

    struct Case {
        const char* what;
        int flags;
        TableStartValues values;
        int chairScore; // score of chair 3
        int chairBalance;
        int expected;
        int expectedChair;
    };
    TableStartValues low = open;
    low.minScore = 500;
    TableStartValues high = open;
    high.maxScore = 1500;
    TableStartValues poor = open;
    poor.minBalance = 800;
    TableStartValues games = open;
    games.maxGames = 0;
    TableStartValues rounds = open;
    rounds.maxRounds = 0;
    // One chair breaks the limit in the score and balance cases, so the reported chair must be 3.
    // A game limit of 0 is already reached by the first chair, and the round limit belongs to the
    // table, so no chair is reported and -1 stays.
    Case cases[] = {
        {"score below", 0, low, 100, 1000, kStartRefusedScoreLow, 3},
        {"score above", 0, high, 2000, 1000, kStartRefusedScoreHigh, 3},
        {"balance with stakes", kUserFlagStake, poor, 1000, 700, kStartRefusedBalance, 3},
        {"balance ignored without stakes", 0, poor, 1000, 700, 1, -1},
        {"game count", 0, games, 1000, 1000, kStartRefusedGameCount, 0},
        {"round limit", 0, rounds, 1000, 1000, kStartRefusedRoundLimit, -1},
    };
    for (const auto& c : cases) {
        // A new table for each case keeps the round number and the game counts of one case out of
        // the next.
        auto t = MakeTable();
        for (int ch = 0; ch < 6; ++ch) {
            int score = ch == 3 ? c.chairScore : 1000;
            int balance = ch == 3 ? c.chairBalance : 1000;
            t->SeatPlayer(ch, MakeUser(ch, score, balance, c.flags));
        }
        int chair = -1;
        EXPECT_EQ(t->StartGame(&chair, c.values), c.expected) << c.what;
        EXPECT_EQ(chair, c.expectedChair) << c.what;
        EXPECT_EQ(t->GetRoundNumber(), 1) << c.what; // raised even by a later refusal
    }

    // Counts raised before the failing chair stay raised.
    auto t = MakeTable();
    SeatAll(*t);
    // A count equal to the limit is refused. Chairs are handled in order, each raised as it
    // passes, so chairs 0 and 1 are at 1 while chair 3 was never reached.
    t->PlayerAt(2)->gamesAtTable = 5;
    TableStartValues limit = open;
    limit.maxGames = 5;
    int chair = -1;
    EXPECT_EQ(t->StartGame(&chair, limit), kStartRefusedGameCount);
    EXPECT_EQ(chair, 2);
    EXPECT_EQ(t->PlayerAt(0)->gamesAtTable, 1);
    EXPECT_EQ(t->PlayerAt(1)->gamesAtTable, 1);
    EXPECT_EQ(t->PlayerAt(3)->gamesAtTable, 0);
}

TEST_F(TableBaseTest, StartSetsTheRoundUp) {
    auto t = MakeTable();
    SeatAll(*t);
    TableStartValues s;
    s.baseScoreValue = 3;
    int chair = -1;
    ASSERT_EQ(t->StartGame(&chair, s), 1);
    EXPECT_EQ(chair, -1);
    EXPECT_TRUE(t->IsPlaying());
    EXPECT_FALSE(t->IsIdle());
    EXPECT_EQ(t->GetBaseScore(), 3);
    EXPECT_EQ(t->GetCurrentChair(), t->GetStartChair());
    EXPECT_TRUE(t->IsValidChair(t->GetStartChair()));
    EXPECT_EQ(t->GetSeriesCountValue(), 1);
    EXPECT_EQ(t->GetGameId().size(), 30u);
    // The base class makes each chair its own team. Subclasses further down replace this.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(t->GetTeam(c), c);
    }
    std::string id = t->GetGameId();
    // A second start without a reset is accepted while the table is playing: it raises the round
    // number but keeps the series count.
    ASSERT_EQ(t->StartGame(&chair, s), 1);
    EXPECT_EQ(t->GetRoundNumber(), 2);
    EXPECT_EQ(t->GetSeriesCountValue(), 1);
    EXPECT_EQ(t->GetGameId(), id); // made only while empty
}

TEST_F(TableBaseTest, BaseScoreAndStakeUnit) {
    auto t = MakeTable();
    SeatAll(*t, 0, 150);
    // A positive value is taken as it is; zero or a negative one asks for the value to be worked
    // out from the scores of the seated users.
    EXPECT_EQ(t->ComputeBaseScore(3), 3);
    // Level of the lowest score (150 with unit 100: level 0) gives coefficient 1.
    EXPECT_EQ(t->ComputeBaseScore(0), 1);
    t->PlayerAt(4)->score = 50000; // not the lowest: no change
    EXPECT_EQ(t->ComputeBaseScore(-1), 1);

    auto s = MakeTable();
    SeatAll(*s, kUserFlagStake, 1000, 450);
    TableStartValues v;
    v.baseScoreValue = 1;
    v.stakeValue = 10;
    int chair = -1;
    ASSERT_EQ(s->StartGame(&chair, v), 1);
    // 10 x 2^floor(log2(450 / 100)) x (100 / 10 + 1) = 10 x 4 x 11.
    EXPECT_EQ(s->GetStakeUnit(), 440);
    // The cap cuts the computed 440 down to 100. It has to be set before StartGame, which works
    // out the unit.
    v.feeCap = 100;
    auto capped = MakeTable();
    SeatAll(*capped, kUserFlagStake, 1000, 450);
    ASSERT_EQ(capped->StartGame(&chair, v), 1);
    EXPECT_EQ(capped->GetStakeUnit(), 100);
}

TEST_F(TableBaseTest, ChairWalks) {
    auto t = MakeTable();
    EXPECT_EQ(t->PrevChair(0), 5);
    EXPECT_EQ(t->NextChair(5), 0);
    EXPECT_EQ(t->PrevChair(3), 2);
    EXPECT_EQ(t->NextChair(-1), 0); // out-of-range chairs are folded, never index past
    EXPECT_FALSE(t->IsValidChair(6));
    EXPECT_FALSE(t->IsValidChair(-1));

    t->AssignTeams();
    EXPECT_EQ(t->CountTeams(), 6);
    // The walk goes down from chair 2 through 1 and 0, wraps to 5 and finds team 4 at chair 4.
    EXPECT_EQ(t->PrevChairOfTeam(2, 4), 4);
    EXPECT_EQ(t->PrevChairOfTeam(2, 2), -1); // the chair itself is not looked at
    EXPECT_EQ(t->PrevChairNotOfTeam(0, 0), 5);
    EXPECT_EQ(t->PrevChairOfTeam(9, 0), -1);

    // Two equal chairs give the third argument negated, two different chairs 1, and a number that
    // is no chair 0.
    EXPECT_EQ(t->TeamRelation(4, 4, 7), -7);
    EXPECT_EQ(t->TeamRelation(1, 2, 7), 1);
    EXPECT_EQ(t->TeamRelation(1, 9, 7), 0);
    // The positive of INT_MIN does not fit an int and plain negation would be undefined, so the
    // result is held at INT_MAX.
    EXPECT_EQ(t->Negate(INT_MIN), INT_MAX);
}

TEST_F(TableBaseTest, CurrentChairAndThinkTime) {
    auto t = MakeTable();
    t->SetCurrentChair(2);
    clock.AdvanceMs(1500);
    // Setting the same chair again must not restart its turn, or the think time below would be 500
    // and not 1500 + 500 = 2000.
    t->SetCurrentChair(2); // already current: no tick changes
    clock.AdvanceMs(500);
    t->SetCurrentChair(3);
    EXPECT_EQ(t->GetThinkTime(2), 2000);
    EXPECT_EQ(t->GetThinkTime(3), 0);

    // The turn began now: 25,000 ms later it is no time-out, 25,001 ms later it is.
    clock.AdvanceMs(25000);
    // The limit is in seconds and the clock in milliseconds, and the comparison is strict. Within
    // the limit the first argument comes back unchanged; past it the result here is 3.
    EXPECT_EQ(t->CheckTurnTimeout(1, 25), 1);
    clock.AdvanceMs(1);
    EXPECT_EQ(t->CheckTurnTimeout(1, 25), 3);
    EXPECT_EQ(t->CheckTurnTimeout(3, 25), 3);

    // Think time is booked when the turn passes on, so chair 3 gets its 25,001 ms only now.
    t->SetCurrentChair(4);
    EXPECT_EQ(t->GetThinkTime(3), 25001);
}

TEST_F(TableBaseTest, StateWordStampsItsTick) {
    auto t = MakeTable();
    t->SetStateFlags(kStatePlaying | kStateAuction);
    // Playing is bit 0 and auction bit 1, so both give 3 and clearing the second leaves 1. The
    // mode bit is 0x1000 in the same word and leaves the others as they are.
    EXPECT_EQ(t->GetStateWord(), 3);
    t->ClearStateFlags(kStateAuction);
    EXPECT_EQ(t->GetStateWord(), 1);
    t->SetModeBit();
    EXPECT_EQ(t->GetStateWord(), 0x1001);
    t->ClearModeBit();
    // This replaces the whole word. IsPlaying looks at its own bit only, so the extra high bit
    // does not disturb it.
    t->SetStateWord(0x40001);
    EXPECT_EQ(t->GetStateWord(), 0x40001);
    EXPECT_TRUE(t->IsPlaying());
    t->ResetRound();
    EXPECT_EQ(t->GetStateWord(), 0);
    EXPECT_EQ(t->GetCurrentChair(), -1);
}

TEST_F(TableBaseTest, UsersAndLookersOn) {
    auto t = MakeTable();
    EXPECT_FALSE(t->HasUsers());
    ASSERT_EQ(t->SeatPlayer(1, MakeUser(11)), 1);
    EXPECT_EQ(t->SeatPlayer(1, MakeUser(12)), 0); // taken
    EXPECT_EQ(t->SeatPlayer(2, MakeUser(11)), 0); // already seated
    EXPECT_EQ(t->SeatPlayer(6, MakeUser(13)), 0); // no such chair
    ASSERT_EQ(t->AddLookerOn(1, MakeUser(20)), 1);
    // One user may look on at several chairs, while a player has just one.
    ASSERT_EQ(t->AddLookerOn(3, MakeUser(20)), 1);
    EXPECT_EQ(t->AddLookerOn(1, MakeUser(11)), 0); // a player does not look on
    EXPECT_TRUE(t->IsPlayer(11));
    EXPECT_FALSE(t->IsLookerOn(11));
    EXPECT_TRUE(t->IsLookerOn(20));
    EXPECT_EQ(t->FindPlayer(11), t->PlayerAt(1));
    EXPECT_EQ(t->FindLookerOn(11), nullptr);
    ASSERT_NE(t->FindLookerOn(20), nullptr);

    // Deleting a looker-on's record clears it from every chair it looked at.
    t->RemoveUser(20, 1);
    EXPECT_EQ(t->FindLookerOn(20), nullptr);
    EXPECT_FALSE(t->IsLookerOn(20));

    // Deleting a seated player's record empties the chair.
    t->RemoveUser(11, -1);
    EXPECT_EQ(t->PlayerAt(1), nullptr);
    EXPECT_FALSE(t->IsPlayer(11));

    ASSERT_EQ(t->SeatPlayer(4, MakeUser(14)), 1);
    // The lookup by key gives 0 here for a value that is still 0.
    EXPECT_EQ(t->GetUserValueByKey(514), 0);
    t->PlayerAt(4)->value = 77;
    EXPECT_EQ(t->GetUserValueByKey(514), 77);
    // The result is the chair that was emptied, or -1 for an unknown key. With false as the second
    // argument the user's record is kept, which is why user 14 then counts as a looker-on.
    EXPECT_EQ(t->RemovePlayerByKey(999, true), -1);
    EXPECT_EQ(t->RemovePlayerByKey(514, false), 4);
    EXPECT_EQ(t->PlayerAt(4), nullptr);
    EXPECT_TRUE(t->IsLookerOn(14)); // the record stayed, no longer a player
    t->ResetTable();
    EXPECT_FALSE(t->HasUsers());
}

TEST_F(TableBaseTest, ShareOfNeverDividesByZero) {
    auto t = MakeTable();
    t->AssignTeams(); // six teams of one
    // Chair 2 is alone in its team, so there is nobody to divide by and the share is 0.
    EXPECT_EQ(t->ShareOf(2, 2, 100), 0);
    // Five chairs outside chair 0's team: 100 / 5, the remainder to chair 5.
    EXPECT_EQ(t->ShareOf(1, 0, 103), 20);
    // 103 / 5 is 20 with 3 left over. Four chairs get 20 and chair 5 gets 23, so the shares add up
    // to the full 103.
    EXPECT_EQ(t->ShareOf(5, 0, 103), 23);

    class OneTeam : public CTableBase {
    public:
        using CTableBase::CTableBase;
        // With every chair in team 0 no chair is outside it, which is the other way the divisor
        // could become zero.
        int AssignTeams() override {
            for (int c = 0; c < m_chairCount; ++c) {
                m_team[c] = 0;
            }
            return 1;
        }
    } same(1, 100, 1, 6, 0, 0, 3, env);
    // No round is started here, so the teams have to be assigned by hand before the share is asked
    // for.
    same.AssignTeams();
    EXPECT_EQ(same.ShareOf(1, 0, 100), 0);
}

TEST_F(TableBaseTest, SettleStakesLimitsLosersAndCutsWinners) {
    auto t = MakeTable();
    SeatAll(*t);
    // The arrays have room for eight chairs, but this table uses only the first six entries.
    int balances[8] = {100, 1000, 1000, 1000, 50, 1000};
    int stakes[8] = {-300, 300, 0, 100, -100, 0};
    int sum = t->SettleStakes(balances, stakes);
    // Chair 0 pays 100 of 300, chair 4 pays 50 of 100: 250 short, taken from the winners
    // in proportion to 300 : 100 and rounded up.
    EXPECT_EQ(stakes[0], -100);
    EXPECT_EQ(stakes[4], -50);
    // 250 x 300 / 400 is 187.5 and 250 x 100 / 400 is 62.5. Rounding both up takes 251 for a
    // shortfall of 250, so the sum ends at -1: rounding may lose a point but does not create one.
    EXPECT_EQ(stakes[1], 300 - 188);
    EXPECT_EQ(stakes[3], 100 - 63);
    EXPECT_EQ(sum, stakes[0] + stakes[1] + stakes[3] + stakes[4]);

    int hugeBalances[8] = {0, 0, 0, 0, 0, 0};
    // The shortfall of 2^31 and the sum of the winnings are both beyond an int, so the proportion
    // needs wider arithmetic. Each winner gives up 2^30, and 2^31 - 1 - 2^30 is 1073741823.
    int hugeStakes[8] = {INT_MIN, INT_MAX, INT_MAX, 0, 0, 0};
    t->SettleStakes(hugeBalances, hugeStakes);
    // 2^31 short against 2 x (2^31 - 1) won: each winner gives up half, rounded up.
    EXPECT_EQ(hugeStakes[0], 0);
    EXPECT_EQ(hugeStakes[1], 1073741823);
    EXPECT_EQ(hugeStakes[2], 1073741823);
}

TEST_F(TableBaseTest, FeesAndLossLimits) {
    auto t = MakeTable();
    SeatAll(*t, kUserFlagStake, 1000, 1000);
    TableStartValues v;
    v.baseScoreValue = 1;
    v.stakeValue = 1;
    v.feeMode = 6;
    v.feeRate = 2;
    v.lossCap = 500;
    v.lossFeePercent = 10;
    int chair = -1;
    ASSERT_EQ(t->StartGame(&chair, v), 1);

    // One score for each step of the fee scale, then a loss and a zero. A score of 100 is still
    // free, while 250 counts as two full hundreds.
    int scores[8] = {100, 250, 20000, 200000, -50, 0};
    int fees[8] = {};
    int total = t->ChargeFee(scores, fees);
    EXPECT_EQ(fees[0], 0);
    EXPECT_EQ(fees[1], 4);           // 2 x (250 / 100)
    EXPECT_EQ(fees[2], 2 * 200 * 1); // ceil(20000 x 0.00005) = 1
    EXPECT_EQ(fees[3], 5 * 2000);    // above 100,000: 2 x 2000 x 5, limited to 5 x 2000
    EXPECT_EQ(fees[4], 0);
    // The fee is taken out of the caller's score array as well as being reported: 250 - 4 = 246.
    EXPECT_EQ(scores[1], 246);
    EXPECT_EQ(total, 4 + 400 + 10000);

    int big[8] = {INT_MAX, 0, 0, 0, 0, 0};
    int bigFees[8] = {};
    t->ChargeFee(big, bigFees);
    // Fee and remaining score must add up to the old score. The sum is made in 64 bits so that a
    // wrong fee cannot hide behind an overflow, and the next check catches a fee that wrapped
    // below zero.
    EXPECT_EQ(int64_t{big[0]} + bigFees[0], INT_MAX);
    EXPECT_GE(bigFees[0], 0);

    int fee = 0;
    // stake unit 1 x 2^3 x 11 = 88 per point of loss; limited to the balance and the cap.
    EXPECT_EQ(t->GetStakeUnit(), 88);
    // 2 x 88 is 176, and 10 percent of it is 17.6, cut to 17. For 100 points the 8800 is above
    // both the balance of 1000 and the cap of 500, so the smaller one holds and the fee is 10
    // percent of 500.
    EXPECT_EQ(t->LimitLoss(0, -2, fee), -176);
    EXPECT_EQ(fee, 17);
    EXPECT_EQ(t->LimitLoss(0, -100, fee), -500);
    EXPECT_EQ(fee, 50);
    EXPECT_EQ(t->LimitLoss(0, INT_MIN, fee), -500);
    // User 10 sits in chair 0, and an empty chair has no loss.
    t->RemoveUser(10, -1);
    EXPECT_EQ(t->LimitLoss(0, -2, fee), 0);

    int values[8] = {10, -30, 0, 0, 0, 0};
    int values2[8] = {1, 1, 1, 1, 1, 1};
    // The values add up to 10 - 30 = -20. With 19 the total is -1 and nothing changes; with 21 it
    // is 1, and entries of both arrays are set to 0.
    t->CheckNoLoss(values, values2, 19); // -20 + 19 is not above 0: kept
    EXPECT_EQ(values[0], 10);
    t->CheckNoLoss(values, values2, 21);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values2[1], 0);
}

TEST_F(TableBaseTest, FeeModeOneCollectsTheShortfall) {
    auto t = MakeTable();
    SeatAll(*t, kUserFlagStake, 1000, 0);
    TableStartValues v;
    v.baseScoreValue = 1;
    v.feeMode = 1;
    v.feeRate = 10;
    int chair = -1;
    ASSERT_EQ(t->StartGame(&chair, v), 1);
    // Mode 1 asks each of the six chairs for a flat 10, whether it won or lost, so the total has
    // to be 60.
    int scores[8] = {4, 100, -50, 30, 0, 0};
    int fees[8] = {};
    int total = t->ChargeFee(scores, fees);
    // Chair 0 can pay 4, chairs 2, 4, 5 nothing: 6 + 10 + 10 + 10 short, collected from
    // the positive scores in chair order.
    EXPECT_EQ(fees[0], 4);
    EXPECT_EQ(fees[1], 10 + 36);
    // Chair 1 comes first and covers all 36 alone, so chair 3 pays just its own 10.
    EXPECT_EQ(fees[3], 10);
    EXPECT_EQ(total, 60);
    EXPECT_EQ(scores[1], 54);
}

TEST_F(TableBaseTest, ChairEventsStopAtTheLimit) {
    auto t = MakeTable();
    // Each chair has its own count of three; chair 2 starts afresh after chair 1 is used up. A
    // number that is no chair gives 0 at once.
    EXPECT_EQ(t->CountChairEvent(1), 1);
    EXPECT_EQ(t->CountChairEvent(1), 1);
    EXPECT_EQ(t->CountChairEvent(1), 1);
    EXPECT_EQ(t->CountChairEvent(1), 0);
    EXPECT_EQ(t->CountChairEvent(2), 1);
    EXPECT_EQ(t->CountChairEvent(8), 0);
}

// A table whose scoring gives the start chair's team +2 and counts how often it runs.
class ScoringTable : public CTableBase {
public:
    using CTableBase::CTableBase;
    int scoreRuns = 0;
    // Reads the teams and the start chair, so it gives sensible scores only after StartGame has
    // set both.
    int ScoreRound(void*, int, int* scores, int*) override {
        ++scoreRuns;
        for (int c = 0; c < m_chairCount; ++c) {
            scores[c] = m_team[c] == m_team[m_startChair] ? 2 : -2;
        }
        return 0;
    }
    int AssignTeams() override {
        for (int c = 0; c < m_chairCount; ++c) {
            // Even chairs form team 0 and odd ones team 1, so two neighbours are never in the same
            // team, not even chairs 5 and 0.
            m_team[c] = c % 2;
        }
        return 1;
    }
};

TEST_F(TableBaseTest, ResultIsSettledOncePerRound) {
    ScoringTable t(3, 100, 1, 6, 0, 0, 3, env);
    SeatAll(t, 0, 25);
    TableStartValues v;
    v.baseScoreValue = 1;
    int chair = -1;
    ASSERT_EQ(t.StartGame(&chair, v), 1);
    // The outcome is set apart from the scores and has to be there before the first result
    // request, which settles the round.
    t.SetOutcomeWin(0, false);

    TableResultInfo rec[6];
    for (int c = 0; c < 6; ++c) {
        ASSERT_EQ(t.GetResultInfo(&rec[c], sizeof rec[c], c), 1);
    }
    // Six requests, one scoring: the first settles the round and the others read the kept result.
    // Scoring again for each chair would show as 6.
    EXPECT_EQ(t.scoreRuns, 1);
    int start = t.GetStartChair();
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(rec[c].outcome, kOutcomeOtherWon);
        EXPECT_EQ(rec[c].chairCount, 6);
        EXPECT_EQ(rec[c].roundNo, 1);
        EXPECT_EQ(rec[c].scores[c], c % 2 == start % 2 ? 2 : -2);
        EXPECT_EQ(rec[c].userScores[c], 25);
        // 25 + 2 reaches level 1 (10), 25 - 2 stays level 1, and 27 is below level 2 (30).
        EXPECT_EQ(rec[c].newLevels[c], 1);
        // The result value follows the outcome set above and not the sign of the score: chairs
        // outside the start chair's team get 1 although they lose 2 points here.
        EXPECT_EQ(rec[c].resultValue, c % 2 != start % 2 ? 1 : 0);
        // Everything but the chair's own result value is the same for all recipients.
        TableResultInfo a = rec[c], b = rec[0];
        a.resultValue = b.resultValue = 0;
        // The comparison covers every byte of the record and not only the fields checked above.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
    // A buffer smaller than the record is refused with 0.
    char small[100];
    EXPECT_EQ(t.GetResultInfo(small, sizeof small, 0), 0);

    // The next round is settled again.
    ASSERT_EQ(t.StartGame(&chair, v), 1);
    TableResultInfo next;
    ASSERT_EQ(t.GetResultInfo(&next, sizeof next, 0), 1);
    EXPECT_EQ(t.scoreRuns, 2);
    EXPECT_EQ(next.roundNo, 2);
}

TEST_F(TableBaseTest, ApplyResultWritesScoresBack) {
    ScoringTable t(3, 100, 1, 6, 0, 0, 3, env);
    SeatAll(t, 0, 25);
    TableStartValues v;
    v.baseScoreValue = 1;
    int chair = -1;
    ASSERT_EQ(t.StartGame(&chair, v), 1);
    // Scores of 23 and 27 both belong to level 1, so this one entry names the level of all six
    // chairs.
    LevelNameMap levels;
    LevelNameEntry e;
    e.key = 1;
    std::strcpy(e.name, "one");
    levels[1] = e;
    TableResultInfo rec;
    ASSERT_EQ(t.ApplyResult(&rec, sizeof rec, 0, false, levels), 1);
    int start = t.GetStartChair();
    for (int c = 0; c < 6; ++c) {
        // ApplyResult changes the seated users, unlike GetResultInfo, which in the test before
        // left the scores to the record: 25 becomes 27 or 23.
        EXPECT_EQ(t.PlayerAt(c)->score, 25 + (c % 2 == start % 2 ? 2 : -2));
        EXPECT_EQ(t.PlayerAt(c)->level, 1);
        EXPECT_STREQ(rec.levelNames[c], "one");
    }

    std::vector<TableUserRow> rows;
    TableResultHeader header;
    // The return value is the number of rows, one for each chair, and the 9 passed in appears as
    // the value in the rows.
    EXPECT_EQ(t.BuildResultHeader(0, 0, 9, header, rows), 6);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(header.tableNumber, 3);
    EXPECT_EQ(rows[start].mark, 1);
    // With an even number of chairs the next one is of the other team, so its mark must be the
    // opposite.
    EXPECT_EQ(rows[(start + 1) % 6].mark, -1);
    EXPECT_EQ(rows[2].value, 9);
    EXPECT_EQ(rows[2].connectionKey, 512);

    // 90 seconds pass after the start. The row carries all 90, AddRowTotals adds them to the
    // user's total, and PlayingTime gives one full minute.
    clock.AdvanceMs(90000);
    std::vector<TableUserRow> timed;
    t.BuildUserRows(rec, 0, timed);
    EXPECT_EQ(timed[0].playSeconds, 90);
    t.AddRowTotals(timed);
    EXPECT_EQ(t.PlayerAt(0)->playSecondsTotal, 90);
    int s = 0, m = 0;
    EXPECT_EQ(t.PlayingTime(s, m), 1);
    EXPECT_EQ(m, 1);
}

TEST_F(TableBaseTest, TableInfoRecord) {
    auto t = MakeTable();
    SeatAll(*t);
    TableStartValues v;
    v.baseScoreValue = 2;
    int chair = -1;
    ASSERT_EQ(t->StartGame(&chair, v), 1);
    clock.AdvanceMs(1234);
    uint8_t buf[500];
    // The filler proves that the end of the record, bytes 444 to 499, is set to zero by the call
    // and was not zero before.
    std::memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(t->GetTableInfo(buf, 400, 0, 0), 0);
    ASSERT_EQ(t->GetTableInfo(buf, sizeof buf, 0, 0), 1);
    // Copying the four bytes avoids reading an int through a byte buffer that may not be aligned
    // for it.
    auto at = [&](int off) {
        int32_t v32;
        std::memcpy(&v32, buf + off, 4);
        return v32;
    };
    // Offsets 0, 8 and 16 hold values given to the constructor: 100, the chair count 6 and the
    // table number 3.
    EXPECT_EQ(at(0), 100);
    EXPECT_EQ(at(8), 6);
    EXPECT_EQ(at(16), 3);
    EXPECT_EQ(at(124), 1);
    EXPECT_EQ(at(128), t->GetStartChair());
    EXPECT_EQ(at(180), t->GetStateWord());
    EXPECT_EQ(at(184), t->GetCurrentChair());
    EXPECT_EQ(at(316), 2);
    // The milliseconds since StartGame, equal to the clock step above.
    EXPECT_EQ(at(424), 1234);
    // Four values in a row from offset 164, each from 1 to 6. They are random, so only the range
    // is checked.
    for (int d = 0; d < 4; ++d) {
        EXPECT_GE(at(164 + 4 * d), 1);
        EXPECT_LE(at(164 + 4 * d), 6);
    }
    for (int off = 444; off < 500; ++off) {
        EXPECT_EQ(buf[off], 0);
    }
}

TEST_F(TableBaseTest, ListSeatedUsersNeedsEveryChair) {
    auto t = MakeTable();
    std::vector<TableSeatedRow> rows;
    LevelNameMap levels;
    // One empty chair is enough for a result of 0. The full table is then listed although the
    // level map is empty.
    EXPECT_EQ(t->ListSeatedUsers(rows, levels), 0);
    SeatAll(*t);
    EXPECT_EQ(t->ListSeatedUsers(rows, levels), 6);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[5].chair, 5);
    EXPECT_EQ(rows[5].score, 1000);
}

} // namespace
} // namespace krel
