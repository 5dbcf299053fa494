#pragma once

// The game's own play analysis: which kind a set of cards forms (single, pair, triple or a
// bomb of four or more cards of one value), its key value and size, whether one play beats
// another, and the points of cards. This comparison is the game's rule; the rules object's
// Compare (rules/CardRule.h) is not, and nothing that validates or suggests a play uses it.
//
// Every function reads only the given length of a list and treats every code that is not a
// card of the six decks (-1, the face-down -2, any other negative, 54..99 within a deck,
// 600 and above) as no card: it is skipped and indexes nothing.

#include "rules/CardId.h"
#include "rules/PlayKinds.h"

#include <array>
#include <cstdint>

namespace krel {

// Value index: 1 the three .. 11 the king, 12 the ace, 13 the two, 15 the small joker,
// 16 the big joker; 0 no card; 14 is never used. It equals the face of a suited card.
enum class ValueIndex : int32_t {};

inline constexpr ValueIndex kNoValueIndex{0};
inline constexpr ValueIndex kSmallJokerValueIndex{15};
inline constexpr ValueIndex kBigJokerValueIndex{16};
inline constexpr int kValueIndexCount = 17; // counts indexed by value index 0..16

constexpr int32_t ToInt(ValueIndex v) {
    return static_cast<int32_t>(v);
}

constexpr ValueIndex GetValueIndex(CardId id) {
    if (!IsValidCard(id)) {
        return kNoValueIndex;
    }
    const int face = ToInt(CardFace(id));
    return ValueIndex{CardSuit(id) == kJokerSuit ? face + 14 : face};
}

// Counts of the first n listed cards per value index (entry 0 stays 0).
using ValueCounts = std::array<int32_t, kValueIndexCount>;
ValueCounts CountValueIndexes(const CardId* ids, int n);

// The result of an analysis (28 bytes): kind, wild flag (always 0: the game has no wild
// cards), key value and 16 bytes that stay 0.
struct PlayAnalysis {
    PlayKind kind = KIND_NONE;
    int32_t bWild = 0;
    ValueIndex keyValue = kNoValueIndex;
    int32_t reserved[4] = {};
};
static_assert(sizeof(PlayAnalysis) == 28);

// Judges the first n entries of ids: a bomb (four or more cards of one value index), a
// single, a pair or a triple; fills analysis and returns the kind, or 0 with the analysis
// zeroed when the cards form no play.
PlayKind AnalyzePlay(int n, const CardId* ids, PlayAnalysis& analysis);

// Size of a play for comparison: the number of cards, except that four, five and six
// jokers of one kind count as 6, 8 and 10.
int GetBombSize(const CardId* ids, int n);

// 1 when a > b, -1 when a < b, 0 when equal.
int CompareValues(ValueIndex a, ValueIndex b);

// Whether play A beats play B (both analysed by AnalyzePlay; n is the length of both
// lists): 1 beats, 0 equal, -1 loses, -2 cannot be compared.
int ComparePlays(int n, const CardId* idsA, const PlayAnalysis& analysisA, const CardId* idsB,
                 const PlayAnalysis& analysisB);

// 5 for a five, 10 for a ten or a king, 0 for every other card and for no card.
int CardPoints(CardId id);

// The sum of CardPoints over the first n entries (at most 54). The chair does not matter.
int CountPoints(int chair, const CardId* ids, int n);

} // namespace krel
