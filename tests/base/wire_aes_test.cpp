/*
 * Checks CQbrAes from the single block up to the padded ECB calls. A context starts unkeyed,
 * SetKey loads or refuses a key, and the block and ECB calls then work with that key, so each test
 * that enciphers sets one first. Expected bytes come from published vectors or from an outside
 * implementation. Where padding is under test, EncryptBlock or DecryptBlock on a hand-padded block
 * supplies the reference, so the ECB tests lean on the vector test holding.
 */
#include "base/QbrAes.h"

#include "WireHex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both key and data are hex text. The key carries no separate size, because its length in bytes
// times 8 gives the bit count for SetKey.
struct AesVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix B and C.1 to C.3.
const AesVector kVectors[] = {
    {"B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(QbrAes, PublishedVectorsBothWays) {
    for (const AesVector& v : kVectors) {
        SCOPED_TRACE(v.name);
        const auto key = FromHex(v.key);
        const auto plain = FromHex(v.plain);
        CQbrAes aes;
        // ASSERT rather than EXPECT: without a loaded key the block results below would mean
        // nothing.
        ASSERT_TRUE(aes.SetKey(key.data(), static_cast<int>(key.size() * 8)));
        uint8_t out[16];
        aes.EncryptBlock(plain.data(), out);
        EXPECT_EQ(ToHex(out, 16), v.cipher);
        uint8_t back[16];
        // Deciphers what was just produced, not the published cipher text, so a wrong encryption
        // is reported by the check above and this one still tells whether the two directions undo
        // each other.
        aes.DecryptBlock(out, back);
        EXPECT_EQ(ToHex(back, 16), v.plain);
    }
}

TEST(QbrAes, KeyBitsRoundUpToWholeWords) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f1011121314151617"
                             "18191a1b1c1d1e1f");
    // The bit count is rounded up to 32-bit words, and only 4, 6 or 8 words are accepted. So 96
    // bits make 3 words and fail, 97 make 4 and pass, 129 and 160 make 5 and fail, 161 make 6, 193
    // make 7 and fail, 225 make 8, and 257 make 9 and fail. Zero and negative counts are refused
    // as well.
    const struct {
        int bits;
        bool ok;
    } cases[] = {{0, false},   {-8, false},  {96, false}, {97, true},  {128, true},
                 {129, false}, {160, false}, {161, true}, {192, true}, {193, false},
                 {225, true},  {256, true},  {257, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        CQbrAes aes;
        EXPECT_EQ(aes.SetKey(key.data(), c.bits), c.ok);
        // IsKeyed has to agree with SetKey's result on a fresh context, for refusals as well as
        // successes.
        EXPECT_EQ(aes.IsKeyed(), c.ok);
    }
    // 97 bits take four whole key words: the same schedule as the 128-bit key.
    CQbrAes a;
    CQbrAes b;
    ASSERT_TRUE(a.SetKey(key.data(), 97));
    ASSERT_TRUE(b.SetKey(key.data(), 128));
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    uint8_t x[16];
    uint8_t y[16];
    a.EncryptBlock(plain.data(), x);
    b.EncryptBlock(plain.data(), y);
    EXPECT_EQ(ToHex(x, 16), ToHex(y, 16));
    EXPECT_EQ(ToHex(x, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

// A failed SetKey also drops a key that was loaded earlier. If the old key survived, a caller that
// ignored the result would go on enciphering under it without noticing.
TEST(QbrAes, RefusedKeyLeavesContextUnkeyed) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    CQbrAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 128));
    EXPECT_FALSE(aes.SetKey(key.data(), 64));
    EXPECT_FALSE(aes.IsKeyed());
    // 32 bytes is just what 16 input bytes need, so the 0 returned below can only come from the
    // missing key and not from a short output.
    uint8_t out[32] = {1};
    EXPECT_EQ(aes.EncryptEcb(key.data(), 16, out, sizeof out), 0u);
    EXPECT_FALSE(aes.SetKey(nullptr, 128));
}

// The size is (n / 16 + 1) * 16: 15 bytes give 16, while 16 bytes give 32. The rule is the same in
// both directions, so a decrypt call asks for more room than its input holds.
TEST(QbrAes, EcbSizeAddsAWholeBlockOnBoundaries) {
    const struct {
        size_t n;
        size_t size;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}, {100, 112}};
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    CQbrAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 128));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(CQbrAes::EcbSize(c.n), c.size);
        // A null output makes the call a size query. It returns the needed size, not 0, even
        // though the capacity passed is 0 and the input is null.
        EXPECT_EQ(aes.EncryptEcb(nullptr, c.n, nullptr, 0), c.size);
        EXPECT_EQ(aes.DecryptEcb(nullptr, c.n, nullptr, 0), c.size);
    }
}

TEST(QbrAes, EcbPadsWithZerosAndChainsNothing) {
    // Expected bytes from an independent AES-128-ECB over the zero-padded input.
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    // 33 bytes: the same block twice and then a single 01, which needs 48 bytes of output.
    const auto plain = FromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
                               "01");
    CQbrAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 128));
    std::vector<uint8_t> out(CQbrAes::EcbSize(plain.size()));
    ASSERT_EQ(aes.EncryptEcb(plain.data(), plain.size(), out.data(), out.size()), 48u);
    // Equal blocks encipher alike (no chaining); the last block is 01 and fifteen zeros.
    EXPECT_EQ(ToHex(out.data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(ToHex(out.data() + 16, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // The initialiser sets the first byte to 1 and the rest to 0, which is the padded last block
    // built by hand.
    uint8_t last[16] = {1};
    uint8_t lastOut[16];
    aes.EncryptBlock(last, lastOut);
    EXPECT_EQ(ToHex(out.data() + 32, 16), ToHex(lastOut, 16));

    // Decryption applies the size rule again, so 48 bytes come back as 64. The padding is not
    // removed: the caller has to remember the 33 real bytes. Of the 31 bytes after them, 15 are
    // the padding and 16 the added block, which must read as zeros and not as the decipherment of
    // a zero block.
    std::vector<uint8_t> back(CQbrAes::EcbSize(out.size()));
    ASSERT_EQ(aes.DecryptEcb(out.data(), out.size(), back.data(), back.size()), 64u);
    EXPECT_EQ(ToHex(back.data(), plain.size()), ToHex(plain));
    for (size_t i = plain.size(); i < back.size(); ++i) {
        EXPECT_EQ(back[i], 0) << i;
    }

    // A multiple of 16 gets a whole block of zeros enciphered after it.
    std::vector<uint8_t> two(32);
    ASSERT_EQ(aes.EncryptEcb(plain.data(), 16, two.data(), two.size()), 32u);
    uint8_t zeros[16] = {};
    uint8_t zerosOut[16];
    aes.EncryptBlock(zeros, zerosOut);
    EXPECT_EQ(ToHex(two.data() + 16, 16), ToHex(zerosOut, 16));
    // An empty input is one block of zeros.
    ASSERT_EQ(aes.EncryptEcb(nullptr, 0, two.data(), two.size()), 16u);
    EXPECT_EQ(ToHex(two.data(), 16), ToHex(zerosOut, 16));
}

// 16 input bytes need 32 of output in either direction, so a capacity of 31 is one byte short and
// yields 0 instead of a partial result.
TEST(QbrAes, EcbRefusesAShortOutput) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    CQbrAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 128));
    uint8_t data[16] = {};
    uint8_t out[32];
    EXPECT_EQ(aes.EncryptEcb(data, 16, out, 31), 0u);
    EXPECT_EQ(aes.DecryptEcb(data, 16, out, 31), 0u);
}

TEST(QbrAes, DecryptPadsATrailingPartialBlock) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    CQbrAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 128));
    // "69c4..5a" cut to 7 bytes is deciphered as 69c4e0d86a7b04 and nine zeros.
    const auto cut = FromHex("69c4e0d86a7b04");
    // The seven bytes given are followed by nine zeros from the initialiser, which matches the
    // padding DecryptEcb should apply.
    uint8_t full[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04};
    uint8_t expected[16];
    aes.DecryptBlock(full, expected);
    uint8_t out[16];
    ASSERT_EQ(aes.DecryptEcb(cut.data(), cut.size(), out, sizeof out), 16u);
    EXPECT_EQ(ToHex(out, 16), ToHex(expected, 16));
}

} // namespace
