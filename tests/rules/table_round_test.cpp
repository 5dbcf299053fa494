// Whole seeded rounds with six simple robots, from the deal through the auction and the
// play to the result records, checking the table's invariants after every step.

#include "rules/TableLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace krel {
namespace {

// Copies through a fixed buffer of kHandSize and returns just the count GetChairCards reports, so
// a chair without cards gives an empty vector. That count must lie between 0 and kHandSize, or the
// range built from it is invalid.
std::vector<CardId> HandOf(const CTableLogic& t, int chair) {
    CardId hand[kHandSize];
    int n = t.GetChairCards(chair, hand, kHandSize);
    return std::vector<CardId>(hand, hand + n);
}

int PointsInHands(const CTableLogic& t) {
    int sum = 0;
    for (int c = 0; c < 6; ++c) {
        auto hand = HandOf(t, c);
        sum += CountPoints(c, hand.data(), static_cast<int>(hand.size()));
    }
    return sum;
}

int ChairPoints(const CTableLogic& t) {
    int sum = 0;
    for (int c = 0; c < 6; ++c) {
        sum += t.GetChairPoints(c);
    }
    return sum;
}

// Passes, or beats the table with the smallest play that ComparePlays accepts; leads with
// all cards of its lowest value.
std::vector<CardId> RobotChoice(CTableLogic& t, int chair) {
    // The map is ordered by value index, so begin() is the lowest value and later loops try groups
    // from low to high. The chair must hold at least one card, because a lead dereferences
    // begin().
    std::map<int, std::vector<CardId>> groups;
    for (CardId c : HandOf(t, chair)) {
        groups[ToInt(GetValueIndex(c))].push_back(c);
    }
    if (t.IsLeadTurn()) {
        return groups.begin()->second;
    }
    std::vector<CardId> last(t.GetLastPlayCards(), t.GetLastPlayCards() + kHandSize);
    PlayAnalysis onTable;
    t.AnalyzePlay(kHandSize, last.data(), onTable);
    // The last play is read as a full kHandSize array padded with empty entries; size is the
    // number of real cards in it.
    int size = CountValid(last.data(), kHandSize);
    std::vector<std::vector<CardId>> candidates;
    // Against a non-bomb each large enough group offers its first size cards: with a pair on the
    // table, a group of three offers two. Against a bomb this step is skipped and just the bombs
    // below are tried.
    if (onTable.kind != KIND_BOMB) {
        for (const auto& [value, cards] : groups) {
            if (static_cast<int>(cards.size()) >= size) {
                candidates.emplace_back(cards.begin(), cards.begin() + size);
            }
        }
    }
    std::vector<std::vector<CardId>> bombs;
    for (const auto& [value, cards] : groups) {
        // Each length from four up is a separate bomb, so a group of six gives bombs of 4, 5 and 6
        // cards and the robot need not spend the whole group.
        for (size_t k = 4; k <= cards.size(); ++k) {
            bombs.emplace_back(cards.begin(), cards.begin() + static_cast<long>(k));
        }
    }
    // Stable sorting keeps bombs of equal GetBombSize in ascending value order, so the first one
    // accepted is also the lowest.
    std::stable_sort(bombs.begin(), bombs.end(), [](const auto& a, const auto& b) {
        return GetBombSize(a.data(), static_cast<int>(a.size())) <
               GetBombSize(b.data(), static_cast<int>(b.size()));
    });
    // Bombs go last, so one is spent only when no earlier candidate wins.
    candidates.insert(candidates.end(), bombs.begin(), bombs.end());
    for (auto& cand : candidates) {
        // The analysis gets a kHandSize array filled up with kNoCard, while the unpadded candidate
        // is what the caller receives.
        std::vector<CardId> padded = cand;
        padded.resize(kHandSize, kNoCard);
        PlayAnalysis a;
        t.AnalyzePlay(kHandSize, padded.data(), a);
        if (t.ComparePlays(kHandSize, padded.data(), a, last.data(), onTable) > 0) {
            return cand;
        }
    }
    // An empty choice means pass; PlayRound tests for it.
    return {};
}

// The test's own account of one round, kept apart from the table so the two can be compared. An
// outcome of 0 means the round has not ended.
struct RoundLog {
    std::vector<int> finishOrder;
    std::set<CardId> played;
    int outcome = 0;
};

class SeededRounds : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        int seed = GetParam();
        // Clock and random source both derive from the seed, so a failing seed can be replayed.
        // Seed 3 gives 1600000021 and 1039.
        clock = std::make_unique<ManualTableClock>(1600000000u + 7u * static_cast<uint32_t>(seed),
                                                   1000u + 13u * static_cast<uint32_t>(seed));
        random = std::make_unique<LcgTableRandom>(static_cast<uint32_t>(seed));
        env = std::make_unique<TableEnv>(TableEnv{*clock, *random});
        t = std::make_unique<CTableLogic>(*env);
        for (int c = 0; c < 6; ++c) {
            TableUser u;
            u.userId = 100 + c;
            u.connectionKey = 200 + c;
            u.score = 50 * c;
            u.seedA = seed + c;
            u.seedB = c;
            ASSERT_EQ(t->SeatPlayer(c, u), 1);
        }
    }

    // Proves that each card is either in exactly one hand or in log.played. Newly played cards
    // must be logged before the call, or the total comes out short.
    void CheckCards(const RoundLog& log) {
        int held = 0;
        std::set<CardId> inHands;
        for (int c = 0; c < 6; ++c) {
            auto hand = HandOf(*t, c);
            held += static_cast<int>(hand.size());
            for (CardId id : hand) {
                ASSERT_TRUE(inHands.insert(id).second) << "card in two hands: " << id;
                ASSERT_EQ(log.played.count(id), 0u) << "played card still held: " << id;
            }
        }
        ASSERT_EQ(held + static_cast<int>(log.played.size()), kCardCount);
        int released = 0;
        for (const auto& slot : t->Round().m_Deck) {
            // The comparison binds tighter than +=, so each released slot adds 1.
            released += slot.held == kSlotReleased;
        }
        ASSERT_EQ(released, static_cast<int>(log.played.size()));
    }

    void CheckPointsDuringPlay() {
        // Points are only moved, never lost: taken by chairs, lying in the current trick, or still
        // in hands. This holds in this form only while the round runs.
        ASSERT_EQ(ChairPoints(*t) + t->GetTrickPoints() + PointsInHands(*t), kTotalPoints);
    }

    void PlayRound(RoundLog& log) {
        TableStartValues values;
        values.baseScoreValue = 2;
        int chair = -1;
        ASSERT_EQ(t->StartGame(&chair, values), 1);
        for (int c = 0; c < 6; ++c) {
            GAME_START_INFO start;
            ASSERT_EQ(t->GetGameStartInfo(&start, sizeof start, c, 0), 1);
            for (const auto& seat : start.SeatRecords) {
                ASSERT_EQ(seat.byCardCount, 54);
            }
        }
        CheckCards(log);

        ASSERT_TRUE(t->BeginBidding());
        AuctionStep bid;
        // The limit of 40 makes an auction that never ends fail at the assertion below instead of
        // hanging.
        for (int i = 0; i < 40 && !bid.done; ++i) {
            int c = t->GetCurrentChair();
            // Values run from 0 to 3, and 0 is sent as a pass. With seed 1, chair 2 and i 0 the
            // bid is 3.
            int value = (GetParam() + c + i) % 4;
            ASSERT_EQ(t->Bid(c, value == 0, value, &bid), kStepDone);
        }
        ASSERT_TRUE(bid.done);
        ASSERT_EQ(t->GetCurrentChair(), bid.banker);
        t->AnnounceSides({0, 1, 0, 1, 0, 1});

        for (int step = 0; step < 3000 && !t->IsRoundOver(); ++step) {
            int c = t->GetCurrentChair();
            ASSERT_TRUE(t->IsValidChair(c));
            // Runs at steps 5, 42, 79 and so on. The offset is 1 to 5, so other is never c: at
            // step 42 with c 4 it is (4 + 1 + 2) % 6 = 1.
            if (step % 37 == 5) {
                // A request from another chair changes nothing.
                int other = (c + 1 + step % 5) % 6;
                auto otherHand = HandOf(*t, other);
                ASSERT_EQ(t->Pass(other), kStepNotYourTurn);
                if (!otherHand.empty()) {
                    ASSERT_EQ(t->Play(other, otherHand.data(), 1, 1), kStepNotYourTurn);
                }
                ASSERT_EQ(t->GetCurrentChair(), c);
            }
            auto choice = RobotChoice(*t, c);
            PlayStep s;
            if (choice.empty()) {
                ASSERT_EQ(t->Pass(c, &s), kStepDone);
            } else {
                std::vector<CardId> padded = choice;
                padded.resize(kHandSize, kNoCard);
                PlayAnalysis a;
                int kind = ToInt(t->AnalyzePlay(kHandSize, padded.data(), a));
                ASSERT_EQ(t->Play(c, choice.data(), static_cast<int>(choice.size()), kind, &s),
                          kStepDone);
                log.played.insert(choice.begin(), choice.end());
            }
            if (s.finished) {
                // Places count from 0, so the log's size before the push is the expected place.
                ASSERT_EQ(s.place, static_cast<int>(log.finishOrder.size()));
                log.finishOrder.push_back(c);
            }
            CheckCards(log);
            // Leaves before the points check, since the end of a round may credit hand points to
            // chairs while the cards stay in hand.
            if (s.outcome) {
                log.outcome = s.outcome;
                break;
            }
            CheckPointsDuringPlay();
            ASSERT_EQ(s.nextChair, t->GetCurrentChair());
        }
        ASSERT_TRUE(t->IsRoundOver());
        ASSERT_TRUE(log.outcome == kOutcomeSingle || log.outcome == kOutcomeAll);
        ASSERT_EQ(t->GetRoundOutcome(), log.outcome);
    }

    // Members are destroyed in reverse order, so the table goes first and the clock and random
    // source it was built on go last.
    std::unique_ptr<ManualTableClock> clock;
    std::unique_ptr<LcgTableRandom> random;
    std::unique_ptr<TableEnv> env;
    std::unique_ptr<CTableLogic> t;
};

TEST_P(SeededRounds, RobotsPlayWholeRounds) {
    std::array<int, 6> totals{};
    for (int round = 1; round <= 2; ++round) {
        RoundLog log;
        PlayRound(log);
        // A failed ASSERT inside PlayRound returns only from that function, so the test has to
        // stop itself here.
        if (HasFatalFailure()) {
            return;
        }
        // The finishing order: places 0.. in the order the chairs went out; the others
        // still hold cards.
        for (int c = 0; c < 6; ++c) {
            const SeatRecord& seat = t->Round().m_Seats[static_cast<size_t>(c)];
            auto it = std::find(log.finishOrder.begin(), log.finishOrder.end(), c);
            if (it == log.finishOrder.end()) {
                EXPECT_EQ(seat.byPlace, kPlaceNone);
                EXPECT_FALSE(HandOf(*t, c).empty());
            } else {
                EXPECT_EQ(seat.byPlace, it - log.finishOrder.begin());
                EXPECT_EQ(seat.byFinished, 1);
                EXPECT_TRUE(HandOf(*t, c).empty());
            }
        }
        EXPECT_EQ(t->GetTrickPoints(), 0);
        // Once hand points have moved, the chairs hold the full total; adding the unplayed cards
        // would count them twice.
        if (t->HandPointsMoved()) {
            EXPECT_EQ(ChairPoints(*t), kTotalPoints);
        } else {
            EXPECT_EQ(ChairPoints(*t) + PointsInHands(*t), kTotalPoints);
        }

        // One result record per chair: the same round, settled once.
        GAME_RESULT_INFO rec[6];
        for (int c = 0; c < 6; ++c) {
            ASSERT_EQ(t->GetResultInfo(&rec[c], sizeof rec[c], c), 1);
        }
        // A byte comparison covers every field, hands included, so rec[0] can stand for all six
        // below.
        for (int c = 1; c < 6; ++c) {
            EXPECT_EQ(std::memcmp(&rec[c], &rec[0], sizeof rec[0]), 0) << "chair " << c;
        }
        const GAME_RESULT_INFO& r = rec[0];
        EXPECT_EQ(r.nOutcome, log.outcome);
        EXPECT_EQ(r.nRoundNo, round);
        EXPECT_EQ(r.nResultFlags, 2);
        int sum = 0;
        int winners = 0;
        for (int c = 0; c < 6; ++c) {
            bool winner = r.SeatRecords[c].byWinner != 0;
            winners += winner;
            EXPECT_EQ(r.nScores[c] > 0, winner) << "chair " << c;
            EXPECT_EQ(r.nScores[c] % 2, 0); // base score 2
            sum += r.nScores[c];
            EXPECT_EQ(r.nChairPoints[c], t->GetChairPoints(c));
            auto hand = HandOf(*t, c);
            EXPECT_EQ(CountValid(r.nAllHands[c], kHandSize), static_cast<int>(hand.size()));
            // Totals must be raised before the comparisons below. They start at 0 although the
            // seats began with scores of 50 * c, so they cover just the rounds played here.
            totals[static_cast<size_t>(c)] += r.nScores[c];
            EXPECT_EQ(t->ScoreTotals()[static_cast<size_t>(c)], totals[static_cast<size_t>(c)]);
            EXPECT_EQ(t->ScoreHistory(c, round), r.nScores[c]);
            EXPECT_EQ(t->LastRoundScores()[static_cast<size_t>(c)], r.nScores[c]);
            EXPECT_EQ(t->SeriesScores()[static_cast<size_t>(c)], totals[static_cast<size_t>(c)]);
        }
        EXPECT_EQ(winners, 3);
        EXPECT_EQ(sum, 0);

        // The table record after the round carries the totals once as well.
        GAME_TABLE_INFO info;
        ASSERT_EQ(t->GetGameTableInfo(&info, sizeof info, 3, 0), 1);
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(info.nScoreTotals[c], totals[static_cast<size_t>(c)]);
            // The record's history is indexed from 0, whereas ScoreHistory takes the round number
            // from 1.
            EXPECT_EQ(info.nScoreHistory[c][round - 1], r.nScores[c]);
        }
        t->ResetRound();
        clock->AdvanceMs(61000u + 17u * static_cast<uint32_t>(GetParam())); // a new deal
    }
}

// The end of Range is exclusive: seeds 1 to 40, two rounds each.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededRounds, ::testing::Range(1, 41));

} // namespace
} // namespace krel
