// Speed of the play hint (building the candidates of one play on the table) and of the
// automatic-play search of a turn time-out, on full 54-card hands against the worst
// tables: singles answered by every bomb of the hand, bombs and joker bombs that most
// hands cannot beat, so that every value and every stage of the search runs.

#include "game/session/TableState.h"
#include "game/table/PlayHint.h"
#include "game/table/TableCards.h"
#include "rules/PlayAnalysis.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using namespace krel;

CardId Card(int face, int suit, int deck) {
    return deck * 100 + suit * 13 + face - 1;
}

std::vector<CardId> Group(int face, int count, int firstDeck = 0) {
    std::vector<CardId> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(face == 14 || face == 15 ? (firstDeck + i) * 100 + 38 + face
                                               : Card(face, i % 4, firstDeck + i / 4));
    }
    return out;
}

std::vector<CardId> Join(std::initializer_list<std::vector<CardId>> parts) {
    std::vector<CardId> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::array<CardId, kHandSize> List(const std::vector<CardId>& cards) {
    std::array<CardId, kHandSize> out;
    out.fill(kNoCard);
    for (std::size_t i = 0; i < cards.size() && i < out.size(); ++i) {
        out[i] = cards[i];
    }
    return out;
}

// Faces 1..13; 14 the small joker, 15 the big joker (codes 52 and 53 of a deck).
struct Scene {
    const char* name;
    std::vector<CardId> hand;
    std::vector<CardId> table;
};

std::vector<Scene> Scenes() {
    // Every value three or four times and both jokers: many groups, many bombs.
    std::vector<CardId> spread;
    for (int face = 1; face <= 13; ++face) {
        const std::vector<CardId> g = Group(face, face % 3 == 0 ? 3 : 4);
        spread.insert(spread.end(), g.begin(), g.end());
    }
    const std::vector<CardId> sevens = Group(5, 4, 1);
    spread.insert(spread.end(), sevens.begin(), sevens.end());
    spread.push_back(52);
    spread.push_back(53);
    // Bombs of every size and six jokers of each kind.
    const std::vector<CardId> bombs = Join({Group(1, 4), Group(2, 5), Group(3, 6), Group(4, 7),
                                            Group(5, 8), Group(6, 12), Group(14, 6), Group(15, 6)});
    return {
        {"spread vs single three", spread, {Card(1, 0, 5)}},
        {"spread vs four big jokers", spread, Group(15, 4, 2)},
        {"bombs vs single three", bombs, {Card(1, 0, 5)}},
        {"bombs vs four small jokers", bombs, Group(14, 4, 0)},
        {"bombs vs twelve twos", bombs, Group(13, 12)},
        {"bombs vs pair of twos", bombs, Group(13, 2)},
    };
}

void PrepareHand(CTableCards& cards, const Scene& scene) {
    cards.InitPlaySlots();
    cards.InitOwnHandSlots();
    cards.SetSeatHand(kOwnView, static_cast<int>(scene.hand.size()), List(scene.hand));
    cards.SortHand();
    cards.m_TablePlay = List(scene.table);
}

void BM_HintPrepare(benchmark::State& state) {
    const Scene scene = Scenes()[static_cast<std::size_t>(state.range(0))];
    CTableState table;
    CTableCards cards(table, false);
    PrepareHand(cards, scene);
    std::array<CardId, kHandSize> own;
    cards.GetSeatCards(kOwnView, own);
    PlayAnalysis analysis;
    const PlayKind kind = AnalyzePlay(kHandSize, cards.m_TablePlay.data(), analysis);
    CPlayHint hint;
    hint.AttachRoundState(cards.RoundState());
    for (auto _ : state) {
        hint.Prepare(cards.m_TablePlay, ToInt(kind), own);
        benchmark::DoNotOptimize(hint.CandidateCount());
    }
    state.SetLabel(std::string(scene.name) + ", " + std::to_string(hint.CandidateCount()) +
                   " candidates");
}

void BM_AutoPlaySearch(benchmark::State& state) {
    const Scene scene = Scenes()[static_cast<std::size_t>(state.range(0))];
    CTableState table;
    CTableCards cards(table, false);
    PrepareHand(cards, scene);
    std::array<CardId, kHandSize> out;
    int found = 0;
    for (auto _ : state) {
        found = cards.FindAutoPlayCards(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(scene.name) + (found ? ", found" : ", none"));
}

void BM_FindCardsToBeatOneValue(benchmark::State& state) {
    const Scene scene = Scenes()[static_cast<std::size_t>(state.range(0))];
    CTableState table;
    CTableCards cards(table, false);
    PrepareHand(cards, scene);
    std::array<CardId, kHandSize> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cards.FindCardsToBeat(17, out));
    }
    state.SetLabel(scene.name);
}

BENCHMARK(BM_HintPrepare)->DenseRange(0, 5);
BENCHMARK(BM_AutoPlaySearch)->DenseRange(0, 5);
BENCHMARK(BM_FindCardsToBeatOneValue)->DenseRange(0, 5);

} // namespace
