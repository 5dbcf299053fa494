/*
 * Checks a read stream over a fixed block and a write stream onto a vector. Each refuses the other
 * direction with AccessDenied and a count of 0.
 */
#include "base/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

TEST(MemoryStream, ReadStreamHandsOutTheBlockInPieces) {
    const char data[] = "0123456789";
    CQbrMemReadStream s(data, 10);
    char buf[8];
    std::uint32_t got = 99;
    EXPECT_EQ(s.Read(buf, 4, &got), StreamResult::Ok);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Eight bytes are asked and six are left: the result is still Ok, and so is a read at the end
    // with 0. Only the count shows a short read.
    EXPECT_EQ(s.Read(buf, 8, &got), StreamResult::Ok);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(s.Read(buf, 8, &got), StreamResult::Ok);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.Left(), 0u);

    CQbrMemReadStream t(data, 10);
    // Without a count the result is False, yet the three bytes are consumed.
    EXPECT_EQ(t.Read(buf, 3, nullptr), StreamResult::False);
    EXPECT_EQ(t.Position(), 3u);
    EXPECT_EQ(t.Write("x", 1, &got), StreamResult::AccessDenied);
    EXPECT_EQ(got, 0u);
}

TEST(MemoryStream, ArrayStreamAppends) {
    std::vector<std::uint8_t> out{'>'};
    CQbrArrayWriteStream s(out);
    std::uint32_t n = 0;
    EXPECT_EQ(s.Write("ab", 2, &n), StreamResult::Ok);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(s.Write("cde", 3, nullptr), StreamResult::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), ">abcde");
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4, &n), StreamResult::AccessDenied);
    EXPECT_EQ(n, 0u);
}
