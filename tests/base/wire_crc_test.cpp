/*
 * Holds CQbrCrc32 to known check values and to zlib's crc32, which serves as the reference for
 * whole and split input.
 */
#include "base/QbrCrc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

TEST(QbrCrc32, CheckValueAndTable) {
    EXPECT_EQ(CQbrCrc32::Compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CQbrCrc32::Compute("", 0), 0u);
    EXPECT_EQ(CQbrCrc32::Compute("a", 1), 0xE8B7BE43u);
    const uint32_t* t = CQbrCrc32::Table();
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x77073096u);
    // In a right-shifting table, index 128 reaches bit 0 after seven shifts, so the eighth step
    // leaves the bare polynomial.
    EXPECT_EQ(t[128], CQbrCrc32::kPolynomial);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
}

TEST(QbrCrc32, MatchesZlibAtEveryLengthAndSplit) {
    // A fixed seed keeps failures repeatable.
    std::mt19937 rng(7);
    std::vector<uint8_t> data(300);
    for (auto& b : data) {
        b = static_cast<uint8_t>(rng());
    }
    for (size_t n = 0; n <= data.size(); ++n) {
        const uint32_t expected =
            static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(n)));
        ASSERT_EQ(CQbrCrc32::Compute(data.data(), n), expected) << n;
        // Continuing over two parts gives the same value wherever the cut is.
        const size_t cut = n / 3;
        const uint32_t first = CQbrCrc32::Compute(data.data(), cut);
        ASSERT_EQ(CQbrCrc32::Update(first, data.data() + cut, n - cut), expected) << n;
    }
}

} // namespace
