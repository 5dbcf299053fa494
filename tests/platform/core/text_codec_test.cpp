/*
 * Checks conversion between UTF-8 and GBK in strict and lossy form, UTF-8 validation, and the
 * helpers for fixed-size GBK fields. The strict form reports failure and empties its output, while
 * the lossy form puts a replacement in place of what it cannot convert. The length helpers count
 * bytes but never cut a two-byte character in half.
 */
#include "platform/core/TextCodec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace krel;

namespace {

struct Pair {
    const char* utf8;
    const char* gbk;
};

// The last literal is split because b is a hex digit and would otherwise be taken into the \xD0
// escape.
const Pair kPairs[] = {
    {"", ""},
    {"abc 123", "abc 123"},
    {"中文", "\xD6\xD0\xCE\xC4"},
    {"宋体", "\xCB\xCE\xCC\xE5"},
    {"丂", "\x81\x40"}, // trail byte in the ASCII range
    {"€", "\x80"},      // the single byte of code page 936
    {"a中b", "a\xD6\xD0"
             "b"},
};

} // namespace

TEST(TextCodec, ConvertsBothWays) {
    for (const Pair& p : kPairs) {
        std::string out;
        EXPECT_TRUE(Utf8ToGbk(p.utf8, out)) << p.utf8;
        EXPECT_EQ(out, p.gbk) << p.utf8;
        EXPECT_TRUE(GbkToUtf8(p.gbk, out)) << p.utf8;
        EXPECT_EQ(out, p.utf8);
        EXPECT_EQ(Utf8ToGbk(p.utf8), p.gbk);
        EXPECT_EQ(GbkToUtf8(p.gbk), p.utf8);
    }
}

TEST(TextCodec, StrictFailsOnBadBytesAndClearsOutput) {
    // In turn: an invalid lead byte, a character cut off at the end, the same after a whole
    // character, and an invalid trail byte.
    const char* badGbk[] = {"\xFF", "ab\xD6", "\xD6\xD0\xCE", "x\x81\x7F"};
    for (const char* s : badGbk) {
        std::string out = "stale";
        EXPECT_FALSE(GbkToUtf8(s, out)) << s;
        EXPECT_EQ(out, "");
    }
    // The emoji is valid UTF-8 but has no GBK form, so it fails as well.
    const char* badUtf8[] = {"\xC3", "a\xC0\x80", "😀", "\xED\xA0\x80"};
    for (const char* s : badUtf8) {
        std::string out = "stale";
        EXPECT_FALSE(Utf8ToGbk(s, out)) << s;
        EXPECT_EQ(out, "");
    }
}

TEST(TextCodec, LossyReplacesOnlyTheBadParts) {
    EXPECT_EQ(GbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(GbkToUtf8("\xD6\xD0\xD6"), "中\xEF\xBF\xBD"); // cut-off final character
    EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
    // The byte after a broken lead is not swallowed: the bracket survives and only \xC3 becomes a
    // question mark.
    EXPECT_EQ(Utf8ToGbk("a\xC3(中"), "a?(\xD6\xD0");
}

TEST(TextCodec, ValidUtf8) {
    struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"中文😀", true},
        {"\xC3", false},
        {"\xC0\x80", false},
        {"\xE0\x80\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xD6\xD0\xCE\xC4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(TextCodec, CutNeverSplitsADoubleByteCharacter) {
    const std::string gbk = "a\xD6\xD0\x81\x40z"; // a 中 丂 z
    struct {
        std::size_t max;
        std::size_t len;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 6}, {100, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(GbkCutLength(gbk, c.max), c.len) << c.max;
        EXPECT_EQ(GbkCut(gbk, c.max), gbk.substr(0, c.len));
    }
    // A lone lead byte at the very end counts as one byte.
    EXPECT_EQ(GbkCutLength("ab\xD6", 3), 3u);
}

TEST(TextCodec, FieldWriteIsCutAndTerminated) {
    // One byte longer than the size passed below, so the last byte shows a write past the end.
    char field[5];
    std::memset(field, 'x', sizeof field);
    Utf8ToGbkField("中文", field, 4); // room for 3 bytes: only one character fits
    EXPECT_EQ(std::string(field, 4), std::string("\xD6\xD0\0\0", 4));
    EXPECT_EQ(field[4], 'x');

    // Size 1 has room for the terminator only, and size 0 writes nothing at all.
    Utf8ToGbkField("ab", field, 1);
    EXPECT_EQ(field[0], '\0');
    EXPECT_EQ(field[1], '\xD0');

    field[0] = 'q';
    Utf8ToGbkField("ab", field, 0);
    EXPECT_EQ(field[0], 'q');
}

TEST(TextCodec, FieldReadIsBoundedWithoutTerminator) {
    const char raw[6] = {'\xD6', '\xD0', 'a', 'b', 'c', 'd'};
    // Without a zero byte the length stops at the field size, so c and d are not read.
    EXPECT_EQ(FieldLength(raw, 4), 4u);
    EXPECT_EQ(GbkFieldToUtf8(raw, 4), "中ab");
    const char terminated[6] = {'h', 'i', '\0', 'x', 'y', 'z'};
    EXPECT_EQ(GbkFieldToUtf8(terminated, sizeof terminated), "hi");
    EXPECT_EQ(FieldLength(nullptr, 10), 0u);
}
