/*
 * Checks CBase64Coder against fixed texts in both directions, then over a round trip. Encode cases
 * run through the string output and the byte output, which agree until a text reaches 72
 * characters, where the string form alone breaks the line. Decode cases run through string input
 * and byte input and must agree. V and S convert between literals and byte vectors.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> V(const std::string& s) {
    return {s.begin(), s.end()};
}
std::string S(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

// 0, 1, 2, ... as bytes
std::vector<std::uint8_t> Counting(std::size_t n) {
    // Values wrap after 255; the callers here stay at 200 bytes or fewer, so each byte equals its
    // index.
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return v;
}

} // namespace

TEST(Base64, EncodesGroupsWithPadding) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {":", "Og=="},
        {"u:p", "dTpw"},
        {"abcd", "YWJjZA=="},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xef", "++8="},
    };
    // One coder serves every case, so state left over from one call would show in the next.
    CBase64Coder coder;
    for (const auto& c : cases) {
        std::string text;
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(coder.Encode(V(c.in), text));
        EXPECT_TRUE(coder.Encode(V(c.in), bytes));
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(S(bytes), c.out);
    }
}

TEST(Base64, TextFormBreaksLinesAfter72Characters) {
    CBase64Coder coder;
    // Reference texts of 0x00..0x35 and 0x00..0x38, from an independent encoder.
    const std::string first72 =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1";
    std::string text;
    std::vector<std::uint8_t> bytes;
    // 54 bytes make 54 / 3 * 4 = 72 characters, exactly one full line. The text form still ends it
    // with a line break although nothing follows.
    coder.Encode(Counting(54), text);
    coder.Encode(Counting(54), bytes);
    EXPECT_EQ(text, first72 + "\r\n");
    EXPECT_EQ(S(bytes), first72);
    // 57 bytes make 76 characters. The last four form a short line, which gets no break after it.
    coder.Encode(Counting(57), text);
    coder.Encode(Counting(57), bytes);
    EXPECT_EQ(text, first72 + "\r\nNjc4");
    EXPECT_EQ(S(bytes), first72 + "Njc4");
    // 108 bytes make 144 characters in two full lines, each with a two-character break: 148 in
    // all, with breaks at 72 and 146.
    coder.Encode(Counting(108), text);
    EXPECT_EQ(text.size(), 148u);
    EXPECT_EQ(text.substr(72, 2), "\r\n");
    EXPECT_EQ(text.substr(146), "\r\n");
}

TEST(Base64, DecodesAndSkipsWhitespace) {
    // The first '=' ends the decoding, so what follows it is ignored, even the '*' that is refused
    // elsewhere. A single digit before '=' carries too few bits for a byte, so "Y=" succeeds with
    // an empty result.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"YWJj", "abc"},
        {"YW\r\nJj", "abc"},
        {" Y W\tJ j\n", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YQ==xyz", "a"},
        {"YQ=*", "a"},
        {"YWJjZA==", "abcd"},
        {"YWJj=Zm9v", "abc"},
        {"Y=", ""},
        {"//79", "\xff\xfe\xfd"},
    };
    CBase64Coder coder;
    for (const auto& c : cases) {
        // The old content shows that decoding replaces the vector rather than appending to it.
        std::vector<std::uint8_t> out{'s', 't', 'a', 'l', 'e'};
        EXPECT_TRUE(coder.Decode(std::string(c.in), out)) << c.in;
        EXPECT_EQ(S(out), c.out) << c.in;
        EXPECT_TRUE(coder.Decode(V(c.in), out)) << c.in;
        EXPECT_EQ(S(out), c.out) << c.in;
    }
    std::string lines;
    // 200 bytes make 268 characters, so the decoder meets three line breaks on the way back.
    coder.Encode(Counting(200), lines);
    std::vector<std::uint8_t> back;
    EXPECT_TRUE(coder.Decode(lines, back));
    EXPECT_EQ(back, Counting(200));
}

TEST(Base64, RefusesBadTextWithEmptyResult) {
    // "YWJ" and "YWJjY" stop inside a group without '=', which is refused, while "YWI=" is
    // accepted above. Text without a single digit fails as well.
    const char* bad[] = {"", " \r\n", "YW*j", "*", "YWJ", "YWJjY", "YWJj\x80", "YW-j"};
    CBase64Coder coder;
    for (const char* in : bad) {
        std::vector<std::uint8_t> out{'x'};
        EXPECT_FALSE(coder.Decode(std::string(in), out)) << in;
        EXPECT_TRUE(out.empty()) << in;
    }
}

TEST(Base64, DecodeTable) {
    CBase64Coder coder;
    EXPECT_EQ(coder.DecodeTableEntry('A'), 0);
    EXPECT_EQ(coder.DecodeTableEntry('/'), 63);
    // 254 marks characters to skip. '=' shares 255 with the zero character, so the table alone
    // does not tell padding apart.
    EXPECT_EQ(coder.DecodeTableEntry(' '), 254);
    EXPECT_EQ(coder.DecodeTableEntry('\t'), 254);
    EXPECT_EQ(coder.DecodeTableEntry('='), 255);
    EXPECT_EQ(coder.DecodeTableEntry(0), 255);
}
