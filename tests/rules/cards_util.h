#pragma once

// Small builders of card codes for the rules tests.

#include "rules/CardId.h"

#include <vector>

namespace krel::testcards {

// Faces in strength order: the three is 1 .. the two is 13.
enum : int { F3 = 1, F4, F5, F6, F7, F8, F9, F10, FJ, FQ, FK, FA, F2 };
enum : int { Diamonds = 0, Clubs, Hearts, Spades };

constexpr CardId C(int face, int suit = Diamonds, int deck = 0) {
    return deck * 100 + suit * 13 + face - 1;
}
constexpr CardId SJ(int deck = 0) {
    return deck * 100 + 52;
}
constexpr CardId BJ(int deck = 0) {
    return deck * 100 + 53;
}

// count distinct cards of one face (decks first, then suits).
inline std::vector<CardId> Many(int face, int count) {
    std::vector<CardId> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(C(face, i / 6, i % 6));
    }
    return out;
}

// count distinct jokers of one kind.
inline std::vector<CardId> Jokers(bool big, int count) {
    std::vector<CardId> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(big ? BJ(i) : SJ(i));
    }
    return out;
}

inline std::vector<CardId> Join(std::vector<CardId> a, const std::vector<CardId>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A fixed list of `size` entries padded with -1.
inline std::vector<CardId> Padded(std::vector<CardId> cards, std::size_t size) {
    cards.resize(size, kNoCard);
    return cards;
}

} // namespace krel::testcards
