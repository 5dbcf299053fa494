// Over many random hands and tables: every hint candidate and every automatic-play choice
// is a play of cards held in the hand that beats the table by the game's comparison, the
// hint finds something whenever some group of the hand beats the table, and searching
// leaves the hand and its selection as they were.

#include "game/table/PlayHint.h"
#include "game/table/TableCards.h"

#include "game/table_test_util.h"
#include "rules/PlayAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace krel {
namespace {

using namespace tabletest;

struct Deal {
    std::vector<CardId> hand;
    std::vector<CardId> table;
};

// All 324 codes, grouped by value index.
std::map<int, std::vector<CardId>> CardsByValue() {
    std::map<int, std::vector<CardId>> out;
    for (int i = 0; i < kCardCount; ++i) {
        const CardId card = LinearIndexToCardId(LinearIndex{i});
        out[ToInt(GetValueIndex(card))].push_back(card);
    }
    return out;
}

// A random hand (sometimes rich in jokers and large groups) and a table play of one of the
// game's kinds made of other cards.
Deal RandomDeal(std::mt19937& rng) {
    static const std::map<int, std::vector<CardId>> byValue = CardsByValue();
    std::vector<int> values;
    for (const auto& [value, cards] : byValue) {
        values.push_back(value);
    }
    std::set<CardId> used;
    Deal deal;

    // The table: single, pair, triple, a bomb or a joker bomb.
    const int shape = static_cast<int>(rng() % 5);
    int value = values[rng() % values.size()];
    int size = 1;
    if (shape == 1) {
        size = 2;
    } else if (shape == 2) {
        size = 3;
    } else if (shape == 3) {
        size = 4 + static_cast<int>(rng() % 9);
    } else if (shape == 4) {
        value = rng() % 2 ? 15 : 16;
        size = 4 + static_cast<int>(rng() % 3);
    }
    std::vector<CardId> pool = byValue.at(value);
    std::shuffle(pool.begin(), pool.end(), rng);
    size = std::min<int>(size, static_cast<int>(pool.size()));
    for (int i = 0; i < size; ++i) {
        deal.table.push_back(pool[static_cast<std::size_t>(i)]);
        used.insert(pool[static_cast<std::size_t>(i)]);
    }

    // The hand: a few forced groups (jokers, large bombs), then random cards.
    const int handSize = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 54) : 54;
    const int forced = static_cast<int>(rng() % 3);
    for (int g = 0; g < forced && static_cast<int>(deal.hand.size()) < handSize; ++g) {
        const int v = rng() % 3 == 0 ? (rng() % 2 ? 15 : 16) : values[rng() % values.size()];
        std::vector<CardId> cards = byValue.at(v);
        std::shuffle(cards.begin(), cards.end(), rng);
        int want = 2 + static_cast<int>(rng() % 23);
        for (CardId c : cards) {
            if (static_cast<int>(deal.hand.size()) >= handSize || want <= 0) {
                break;
            }
            if (used.insert(c).second) {
                deal.hand.push_back(c);
                --want;
            }
        }
    }
    std::vector<CardId> rest;
    for (int i = 0; i < kCardCount; ++i) {
        const CardId c = LinearIndexToCardId(LinearIndex{i});
        if (!used.count(c)) {
            rest.push_back(c);
        }
    }
    std::shuffle(rest.begin(), rest.end(), rng);
    for (std::size_t i = 0; static_cast<int>(deal.hand.size()) < handSize; ++i) {
        deal.hand.push_back(rest[i]);
    }
    return deal;
}

bool Beats(const std::vector<CardId>& play, const std::vector<CardId>& table) {
    const std::array<CardId, kHandSize> a = List(play);
    const std::array<CardId, kHandSize> b = List(table);
    PlayAnalysis pa;
    PlayAnalysis pb;
    AnalyzePlay(kHandSize, a.data(), pa);
    AnalyzePlay(kHandSize, b.data(), pb);
    return ComparePlays(kHandSize, a.data(), pa, b.data(), pb) > 0;
}

// True when the cards are distinct and all held.
bool HeldOnce(const std::vector<CardId>& play, const std::vector<CardId>& hand) {
    std::set<CardId> seen;
    for (CardId c : play) {
        if (!seen.insert(c).second || std::find(hand.begin(), hand.end(), c) == hand.end()) {
            return false;
        }
    }
    return !play.empty();
}

// Some number of cards of one value of the hand beats the table.
bool SomeGroupBeats(const std::vector<CardId>& hand, const std::vector<CardId>& table) {
    std::map<int, std::vector<CardId>> groups;
    for (CardId c : hand) {
        groups[ToInt(GetValueIndex(c))].push_back(c);
    }
    for (const auto& [value, cards] : groups) {
        for (std::size_t k = 1; k <= cards.size(); ++k) {
            if (Beats(std::vector<CardId>(cards.begin(), cards.begin() + k), table)) {
                return true;
            }
        }
    }
    return false;
}

TEST(ModelPropertyTest, HintsAndAutomaticPlaysBeatTheTableWithHeldCards) {
    std::mt19937 rng(20240611);
    int candidates = 0;
    int choices = 0;
    for (int round = 0; round < 1200; ++round) {
        const Deal deal = RandomDeal(rng);
        TableFixture f;
        f.host.sortFlag = static_cast<int>(rng() % 3);
        f.SetOwnHand(deal.hand);
        f.cards.SortHand();
        f.SetTable(deal.table);
        const std::vector<CardId> hand = f.OwnCards();
        ASSERT_EQ(Sorted(hand), Sorted(deal.hand));

        // The hint on the hand as the table view hands it over.
        PlayAnalysis analysis;
        const std::array<CardId, kHandSize> table = List(deal.table);
        const PlayKind kind = AnalyzePlay(kHandSize, table.data(), analysis);
        ASSERT_NE(kind, KIND_NONE);
        CPlayHint hint;
        hint.AttachRoundState(f.cards.RoundState());
        std::array<CardId, kHandSize> own;
        f.cards.GetSeatCards(kOwnView, own);
        hint.Prepare(table, ToInt(kind), own);
        for (int i = 0; i < hint.CandidateCount(); ++i) {
            const HintCandidate& c = hint.Candidate(i);
            const std::vector<CardId> play(c.codes.begin(), c.codes.begin() + c.count);
            ASSERT_TRUE(HeldOnce(play, hand)) << "round " << round << " candidate " << i;
            ASSERT_TRUE(Beats(play, deal.table)) << "round " << round << " candidate " << i;
            ++candidates;
        }
        ASSERT_EQ(hint.HasCandidates() == 1, SomeGroupBeats(hand, deal.table)) << "round " << round;

        // The automatic-play search, with some selection in place.
        for (int i = f.cards.FirstShown(kOwnView); i >= 0 && i < kHandSize; i += 3) {
            if (f.cards.m_HandSlots[kOwnView][i].bShow) {
                f.cards.SetSelected(kOwnView, i, 1);
            }
        }
        const std::vector<CardId> selected = f.Selected();
        for (int value = 4; value <= 17; ++value) {
            std::array<CardId, kHandSize> out;
            out.fill(kNoCard);
            if (f.cards.FindCardsToBeat(value, out) == 1) {
                const std::vector<CardId> play = Valid(out);
                ASSERT_TRUE(HeldOnce(play, hand)) << "round " << round << " value " << value;
                ASSERT_TRUE(Beats(play, deal.table)) << "round " << round << " value " << value;
                ++choices;
            }
            ASSERT_EQ(f.Selected(), selected) << "round " << round << " value " << value;
        }
        std::array<CardId, kHandSize> out;
        if (f.cards.FindAutoPlayCards(out) == 1) {
            const std::vector<CardId> play = Valid(out);
            ASSERT_TRUE(HeldOnce(play, hand)) << "round " << round;
            ASSERT_TRUE(Beats(play, deal.table)) << "round " << round;
            ASSERT_EQ(f.cards.KeepsJokersForRest(out), 1);
        }
        ASSERT_EQ(f.OwnCards(), hand);
    }
    // The generator reaches both searches often.
    EXPECT_GT(candidates, 3000);
    EXPECT_GT(choices, 2000);
}

} // namespace
} // namespace krel
