/*
 * Checks the arithmetic between a card code (deck * 100 + index in the deck) and a linear index
 * (deck * 54 + index), for six decks of 54 cards. The index splits into four suits of 13 faces,
 * from three to two, followed by the two jokers as suit 4. The cases cover both directions and
 * codes that are no card.
 */
#include "rules/CardId.h"

#include <gtest/gtest.h>

#include <set>

namespace krel {
namespace {

struct CodeCase {
    CardId code;
    int indexInDeck;
    int suit;
    int face;
    int linear;
};

TEST(CardIdTest, DecodesCodesOfEveryDeckAndRejectsTheRest) {
    // Code 153 is deck 1 with index 53, so its linear index is 54 + 53 = 107. The negative codes
    // come back unchanged as index and linear index, while a positive code with no card gives -1
    // for both.
    const CodeCase cases[] = {
        {0, 0, 0, 1, 0},      // three of diamonds, deck 0
        {11, 11, 0, 12, 11},  // ace of diamonds
        {12, 12, 0, 13, 12},  // two of diamonds
        {39, 39, 3, 1, 39},   // three of spades
        {52, 52, 4, 1, 52},   // small joker
        {153, 53, 4, 2, 107}, // big joker of deck 1
        {200, 0, 0, 1, 108},  // deck 2
        {500, 0, 0, 1, 270},  // deck 5
        {553, 53, 4, 2, 323}, // the last card
        {-1, -1, -1, 0, -1},  // empty slot
        {-2, -2, -1, 0, -2},  // face-down mark comes back unchanged from the index
        {-100, -100, -1, 0, -100}, {54, -1, -1, 0, -1},  {99, -1, -1, 0, -1},  {154, -1, -1, 0, -1},
        {599, -1, -1, 0, -1},      {600, -1, -1, 0, -1}, {653, -1, -1, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CardIndexInDeck(c.code), c.indexInDeck);
        EXPECT_EQ(CardSuit(c.code), c.suit);
        EXPECT_EQ(ToInt(CardFace(c.code)), c.face);
        EXPECT_EQ(ToInt(CardIdToLinearIndex(c.code)), c.linear);
        EXPECT_EQ(IsValidCard(c.code), c.face != 0);
    }
}

TEST(CardIdTest, LinearIndexRoundTripsOverAll324Cards) {
    std::set<CardId> codes;
    for (int i = 0; i < kCardCount; ++i) {
        const CardId code = LinearIndexToCardId(LinearIndex{i});
        ASSERT_TRUE(IsValidCard(code)) << i;
        EXPECT_EQ(ToInt(CardIdToLinearIndex(code)), i);
        EXPECT_EQ(code / 100, i / kCardsPerDeck);
        codes.insert(code);
    }
    // A full-size set shows that no two linear indexes share a code.
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(kCardCount));
    EXPECT_EQ(LinearIndexToCardId(LinearIndex{107}), 153);
    EXPECT_EQ(LinearIndexToCardId(LinearIndex{-1}), kNoCard);
    EXPECT_EQ(LinearIndexToCardId(LinearIndex{324}), kNoCard);
}

TEST(CardIdTest, FacesRunFromTheThreeToTheTwoInEverySuit) {
    for (int suit = 0; suit < 4; ++suit) {
        for (int r = 0; r < 13; ++r) {
            // Suit 2 and r 5 give code 331, which is deck 3 with index 31 and must decode to face
            // 6.
            const CardId code = 300 + suit * 13 + r;
            EXPECT_EQ(CardSuit(code), suit);
            EXPECT_EQ(ToInt(CardFace(code)), r + 1);
        }
    }
}

} // namespace
} // namespace krel
