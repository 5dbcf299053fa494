#pragma once

// Play types of the rules object, the play record that carries a recognised play, and the
// play kinds of the table logic. The two numberings differ (a triple is type 5 but kind 4,
// a bomb is type 14..35 but kind 256), so each has its own type.

#include "rules/CardId.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace krel {

// Play type of the rules object. Types 15..17 and 19..35 are bombs of 5..7 and 8..24 cards
// and have no name; 18 is never used; 100 and above are reserved for special plays.
enum class PlayType : int32_t {
    PT_INVALID = 0,
    PT_SINGLE = 1,
    PT_PAIR = 2,
    PT_TWO_WITH_ONE = 3,
    PT_PAIR_RUN = 4,
    PT_TRIPLE = 5,
    PT_SUITED_TRIPLE = 6,
    PT_SUITED_TRIPLE_RUN = 7,
    PT_TRIPLE_RUN = 8,
    PT_TRIPLE_WITH_PAIR = 9,
    PT_TRIPLE_WITH_SINGLE = 10,
    PT_BUTTERFLY = 11,
    PT_TRIPLE_RUN_WITH_SINGLES = 12,
    PT_STRAIGHT = 13,
    PT_BOMB = 14,
    PT_BOMB_RUN = 36,
    PT_KING_BOMB = 37,
};
using enum PlayType;

constexpr int32_t ToInt(PlayType t) {
    return static_cast<int32_t>(t);
}

// Play kinds: the bit values of the table logic's kind set. The game's own analysis
// produces only single, pair, triple and bomb.
enum class PlayKind : int32_t {
    KIND_NONE = 0,
    KIND_SINGLE = 1,
    KIND_PAIR = 2,
    KIND_TRIPLE = 4,
    KIND_STRAIGHT = 16,
    KIND_PAIR_RUN = 32,
    KIND_TRIPLE_RUN = 64,
    KIND_BOMB = 256,
    KIND_BOMB_RUN = 512,
    KIND_JOKER_BOMB = 1024,
    KIND_TRIPLE_PAIR = 4096,
    KIND_BUTTERFLY = 8192,
};
using enum PlayKind;

constexpr int32_t ToInt(PlayKind k) {
    return static_cast<int32_t>(k);
}

// Type of a play of n cards of one value: 1 -> 1, 2 -> 2, 3 -> 5, 4 -> 14, 5 -> 15,
// 6 -> 16, 7 -> 17, 8..24 -> n + 11; anything else 0.
constexpr PlayType TypeForGroupSize(int n) {
    switch (n) {
    case 1:
        return PT_SINGLE;
    case 2:
        return PT_PAIR;
    case 3:
        return PT_TRIPLE;
    case 4:
        return PT_BOMB;
    case 5:
    case 6:
    case 7:
        return PlayType{n + 10};
    default:
        return n >= 8 && n <= 24 ? PlayType{n + 11} : PT_INVALID;
    }
}

inline constexpr int kPlayCardsMax = 54;       // cards looked at by the recogniser
inline constexpr int kDescriptorSize = 220;    // bytes of a descriptor, with the terminator
inline constexpr int kPlayTypeNameBuffer = 64; // buffer size at the callers of the names

// A recognised play: its type, a descriptor that orders plays of one type (the weight of
// each card as "%04d", largest group first, then higher weight first) and its cards as
// they were given, the rest -1. A fresh record has type 0, an empty descriptor and all
// cards -1.
struct PlayRecord {
    PlayType type = PT_INVALID;
    char descriptor[kDescriptorSize] = {};
    std::array<CardId, kCardCount> cards;

    PlayRecord() { cards.fill(kNoCard); }
};
static_assert(sizeof(PlayRecord) == 1520);

using PlayList = std::vector<PlayRecord>;

// Copies the name of the type (GBK, zero-terminated, cut to fit) into buffer; a type
// without a name leaves buffer as it was. Returns 0.
int GetPlayTypeName(char* buffer, std::size_t size, PlayType type);

// The lowest type 0..109 whose name equals text byte for byte; 0 when none does. A type
// without a name matches nothing, not even the empty text.
PlayType GetPlayTypeByName(const char* text);

} // namespace krel
