#pragma once

// The card code and the numberings derived from it.
//
// A card is deck x 100 + k with deck 0..5 and k 0..53: k / 13 is the suit (0 diamonds,
// 1 clubs, 2 hearts, 3 spades, 4 jokers), k % 13 the rank in strength order (0 the three ..
// 11 the ace, 12 the two), 52 the small joker and 53 the big joker. -1 is an empty slot and
// -2 a face-down card; every code outside the six decks (negative, 54..99 within a deck,
// 600 and above) is "no card" for every lookup.
//
// Several numberings of a card live side by side; each has its own type so that they
// cannot be mixed silently:
//   LinearIndex  deck x 54 + k, 0..323 without gaps, the row of every attribute table;
//   Face         1 the three .. 11 the king, 12 the ace, 13 the two; jokers 1 and 2; 0 none;
//   CardValue    3 the three .. 13 the king, 14 the ace, 2 the two; jokers 15 and 16; -1 none;
//   ValueIndex   (rules/PlayAnalysis.h) 1 the three .. 13 the two; jokers 15 and 16; 0 none.

#include <cstdint>

namespace krel {

using CardId = int32_t;

inline constexpr CardId kNoCard = -1;
inline constexpr CardId kFaceDownCard = -2;

inline constexpr int kDeckCount = 6;
inline constexpr int kCardsPerDeck = 54;
inline constexpr int kCardCount = kDeckCount * kCardsPerDeck; // 324
inline constexpr int kHandSize = 54;                          // cards of one seat
inline constexpr int kSmallJokerIndex = 52;
inline constexpr int kBigJokerIndex = 53;
inline constexpr int kJokerSuit = 4;

enum class LinearIndex : int32_t {};
enum class Face : int32_t {};
enum class CardValue : int32_t {};

inline constexpr LinearIndex kNoLinearIndex{-1};
inline constexpr Face kNoFace{0};
inline constexpr CardValue kNoValue{-1};
inline constexpr CardValue kAceValue{14};
inline constexpr CardValue kTwoValue{2};
inline constexpr CardValue kThreeValue{3};
inline constexpr CardValue kSmallJokerValue{15};
inline constexpr CardValue kBigJokerValue{16};

constexpr int32_t ToInt(LinearIndex v) {
    return static_cast<int32_t>(v);
}
constexpr int32_t ToInt(Face v) {
    return static_cast<int32_t>(v);
}
constexpr int32_t ToInt(CardValue v) {
    return static_cast<int32_t>(v);
}

// k for a code of decks 1..5; a code below 54 comes back unchanged (so deck 0 gives k and
// every negative code itself); every other code gives -1.
constexpr int CardIndexInDeck(CardId code) {
    if (code < kCardsPerDeck) {
        return code;
    }
    if (code >= 100 && code < 100 * kDeckCount && code % 100 < kCardsPerDeck) {
        return code % 100;
    }
    return -1;
}

// True for the 324 codes of the six decks.
constexpr bool IsValidCard(CardId code) {
    return code >= 0 && CardIndexInDeck(code) >= 0;
}

// 0..3 for suited cards, 4 for the jokers, -1 for no card.
constexpr int CardSuit(CardId code) {
    const int k = IsValidCard(code) ? CardIndexInDeck(code) : -1;
    return k >= 0 ? k / 13 : -1;
}

constexpr Face CardFace(CardId code) {
    if (!IsValidCard(code)) {
        return kNoFace;
    }
    const int k = CardIndexInDeck(code);
    if (k < kSmallJokerIndex) {
        return Face{k % 13 + 1};
    }
    return Face{k == kSmallJokerIndex ? 1 : 2};
}

constexpr bool IsValidLinearIndex(LinearIndex i) {
    return ToInt(i) >= 0 && ToInt(i) < kCardCount;
}

// (i % 54) + (i / 54) x 100; no card for an index outside 0..323.
constexpr CardId LinearIndexToCardId(LinearIndex i) {
    if (!IsValidLinearIndex(i)) {
        return kNoCard;
    }
    return ToInt(i) % kCardsPerDeck + ToInt(i) / kCardsPerDeck * 100;
}

// A code below 54 comes back unchanged (negative codes stay negative); deck d (1..5)
// gives d x 54 + k; every other code gives -1. Only results 0..323 name a card.
constexpr LinearIndex CardIdToLinearIndex(CardId code) {
    if (code < kCardsPerDeck) {
        return LinearIndex{code};
    }
    const int k = CardIndexInDeck(code);
    if (k < 0) {
        return kNoLinearIndex;
    }
    return LinearIndex{code / 100 * kCardsPerDeck + k};
}

} // namespace krel
