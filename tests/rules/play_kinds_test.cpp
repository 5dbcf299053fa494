/*
 * Checks how group sizes, play types and card kinds are numbered, and how types turn into names
 * and back. Names are GBK text of two bytes per character, written into a caller's buffer and
 * compared byte for byte. Types and kinds have separate numbers, so a value of one must not be
 * used as the other.
 */
#include "rules/PlayKinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace krel {
namespace {

TEST(PlayKindsTest, TypeForGroupSizeMapsSizesToTypes) {
    // The mapping is not one formula: three gives 5, sizes 4 to 7 give the size plus 10, and the
    // listed sizes from 8 on give the size plus 11, so 18 is skipped. Below 1 and above 24 the
    // result is 0.
    const std::pair<int, int> cases[] = {{0, 0},   {1, 1},   {2, 2},  {3, 5},  {4, 14},
                                         {5, 15},  {6, 16},  {7, 17}, {8, 19}, {9, 20},
                                         {23, 34}, {24, 35}, {25, 0}, {-1, 0}, {53, 0}};
    for (const auto& [n, type] : cases) {
        EXPECT_EQ(ToInt(TypeForGroupSize(n)), type) << n;
    }
}

TEST(PlayKindsTest, TypesAndKindsAreNumberedApart) {
    EXPECT_EQ(ToInt(PT_TRIPLE), 5);
    EXPECT_EQ(ToInt(KIND_TRIPLE), 4);
    EXPECT_EQ(ToInt(PT_BOMB), 14);
    EXPECT_EQ(ToInt(KIND_BOMB), 256);
    EXPECT_EQ(ToInt(KIND_SINGLE), 1);
    EXPECT_EQ(ToInt(KIND_PAIR), 2);
    EXPECT_EQ(ToInt(PT_KING_BOMB), 37);
}

std::string Name(PlayType type) {
    char buffer[kPlayTypeNameBuffer];
    // The filler makes a name that was not written or not terminated show up in the comparison,
    // and the zero in the last byte keeps the read inside the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    GetPlayTypeName(buffer, sizeof buffer, type);
    return buffer;
}

TEST(PlayKindsTest, NamesAreTheGbkTexts) {
    const std::pair<int, const char*> cases[] = {
        {0, "\xce\xde\xd0\xa7"},
        {1, "\xb5\xa5\xd5\xc5"},
        {2, "\xb6\xd4\xd7\xd3"},
        {3, "\xb6\xfe\xb4\xf8\xd2\xbb"},
        {4, "\xc1\xac\xb6\xd4"},
        {5, "\xcd\xac\xc8\xfd\xd5\xc5"},
        {6, "\xcd\xac\xc8\xfd\xcd\xac\xbb\xa8"},
        {7, "\xc1\xac\xcd\xac\xc8\xfd\xcd\xac\xbb\xa8"},
        {8, "\xc1\xac\xc8\xfd"},
        {9, "\xc8\xfd\xb4\xf8\xb6\xfe"},
        {10, "\xc8\xfd\xb4\xf8\xb6\xfe"},
        {11, "\xba\xfb\xb5\xfb"},
        {12, "\xc1\xac\xc8\xfd\xb4\xf8\xd2\xbb"},
        {13, "\xcb\xb3\xd7\xd3"},
        {14, "\xd5\xa8\xb5\xaf"},
        {36, "\xc1\xac\xd5\xa8"},
        {37, "\xcc\xec\xcd\xf5\xd5\xa8"},
    };
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(Name(PlayType{type}), text) << type;
    }
}

TEST(PlayKindsTest, NamelessTypesLeaveTheBufferAlone) {
    for (const int type : {15, 18, 20, 35, 38, 100, -1}) {
        char buffer[8] = "keep";
        EXPECT_EQ(GetPlayTypeName(buffer, sizeof buffer, PlayType{type}), 0);
        EXPECT_STREQ(buffer, "keep") << type;
    }
}

TEST(PlayKindsTest, ShortBufferIsCutOnACharacterBoundary) {
    // One byte goes to the terminator, and a cut after five would split a two-byte character, so
    // four bytes remain.
    char buffer[6];
    GetPlayTypeName(buffer, sizeof buffer, PT_TRIPLE); // six bytes do not fit in five
    EXPECT_STREQ(buffer, "\xcd\xac\xc8\xfd");
}

TEST(PlayKindsTest, TypeByNameFindsTheLowestTypeOrNone) {
    // Types 9 and 10 share this text, so the search has to settle on the lower one.
    EXPECT_EQ(GetPlayTypeByName("\xc8\xfd\xb4\xf8\xb6\xfe"), PT_TRIPLE_WITH_PAIR);
    EXPECT_EQ(GetPlayTypeByName("\xd5\xa8\xb5\xaf"), PT_BOMB);
    EXPECT_EQ(GetPlayTypeByName("\xcc\xec\xcd\xf5\xd5\xa8"), PT_KING_BOMB);
    // The text of type 0 gives the same result as an unknown, empty or null name, so a caller
    // cannot tell these apart.
    EXPECT_EQ(GetPlayTypeByName("\xce\xde\xd0\xa7"), PT_INVALID);
    EXPECT_EQ(GetPlayTypeByName(""), PT_INVALID);
    EXPECT_EQ(GetPlayTypeByName("xyz"), PT_INVALID);
    EXPECT_EQ(GetPlayTypeByName("\xd5\xa8"), PT_INVALID); // a prefix is not a name
    EXPECT_EQ(GetPlayTypeByName(nullptr), PT_INVALID);
}

TEST(PlayKindsTest, FreshRecordIsEmpty) {
    const PlayRecord record;
    EXPECT_EQ(record.type, PT_INVALID);
    EXPECT_EQ(record.descriptor[0], '\0');
    for (const CardId c : record.cards) {
        ASSERT_EQ(c, kNoCard);
    }
}

} // namespace
} // namespace krel
