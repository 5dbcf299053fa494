/*
 * Pins down CByteBuffer as a byte queue: data is appended at the back or prepended at the front,
 * and reads and discards take it from the front. Capacity moves in steps of 1024 bytes and stays
 * when the data leaves, so the tests check size and capacity separately. Contents and Bytes supply
 * the text view and the numbered test data.
 */
#include "base/ByteBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

// At(0) is null until the buffer has storage, so the empty case is answered before a std::string
// is built from the pointer.
std::string Contents(const CByteBuffer& b) {
    if (b.GetSize() == 0)
        return {};
    return std::string(reinterpret_cast<const char*>(b.At(0)), b.GetSize());
}

std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

} // namespace

TEST(ByteBuffer, GrowsInWholeKilobytesAndNeverShrinks) {
    CByteBuffer b;
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.At(0), nullptr);
    auto data = Bytes(1026);
    EXPECT_EQ(b.Append(data.data(), 1), 1u);
    EXPECT_EQ(b.GetCapacity(), 1024u);
    // The total of 1026 bytes passes the first 1024, so the capacity goes to 2048 and the first
    // byte has to survive the growth.
    EXPECT_EQ(b.Append(data.data() + 1, 1025), 1025u);
    EXPECT_EQ(b.GetSize(), 1026u);
    EXPECT_EQ(b.GetCapacity(), 2048u);
    std::vector<std::uint8_t> back(1026);
    EXPECT_EQ(b.Read(back.data(), 1026), 1026u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetCapacity(), 2048u);
    b.Clear();
    EXPECT_EQ(b.GetCapacity(), 2048u);
}

TEST(ByteBuffer, ReadAboveCapacityDoesNothing) {
    CByteBuffer b;
    b.Append("hello", 5);
    // 2000 is rounded up to 2048, which makes 2049 the smallest request that is refused. Refused
    // means 0 bytes and unchanged contents, not a read cut to the five bytes present.
    b.Reserve(2000);
    ASSERT_EQ(b.GetCapacity(), 2048u);
    char out[5000] = {};
    EXPECT_EQ(b.Read(out, 5000), 0u);
    EXPECT_EQ(b.Discard(2049), 0u);
    EXPECT_EQ(Contents(b), "hello");
    // At or below the capacity the request is cut to the size.
    EXPECT_EQ(b.Read(out, 2048), 5u);
    EXPECT_EQ(std::string(out, 5), "hello");
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(ByteBuffer, ReadDiscardAndPrependWorkOnTheFront) {
    CByteBuffer b;
    b.Append("cdefg", 5);
    EXPECT_EQ(b.Prepend("ab", 2), 2u);
    EXPECT_EQ(Contents(b), "abcdefg");
    char two[2];
    EXPECT_EQ(b.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_EQ(b.Discard(3), 3u);
    EXPECT_EQ(Contents(b), "fg");
    // An offset equal to the size is still valid and gives the end of the data; one further gives
    // null.
    EXPECT_EQ(b.At(2), b.At(0) + 2); // the end pointer
    EXPECT_EQ(b.At(3), nullptr);
    // A null source or a zero length adds nothing and returns 0.
    EXPECT_EQ(b.Append(nullptr, 3), 0u);
    EXPECT_EQ(b.Append("x", 0), 0u);
    EXPECT_EQ(Contents(b), "fg");

    CByteBuffer big;
    auto data = Bytes(1500);
    // 1000 bytes fit into 1024. The 500 put in front make 1500, so the prepend has to grow the
    // buffer and also move the old bytes back.
    big.Append(data.data() + 500, 1000);
    big.Prepend(data.data(), 500);
    EXPECT_EQ(big.GetCapacity(), 2048u);
    EXPECT_EQ(std::vector<std::uint8_t>(big.At(0), big.At(0) + 1500), data);
}

TEST(ByteBuffer, ReserveAndFitCapacity) {
    // Exact multiples are not rounded further: a fit of 1024 gives 1024. A fit below the present
    // capacity changes nothing, as with 2048 reserved and 1500 asked.
    struct {
        std::size_t size, reserve, fit, capacity;
    } cases[] = {
        {0, 0, 0, 0},          {0, 1, 0, 1024},       {0, 3000, 0, 3072},    {0, 0, 100, 1024},
        {0, 1024, 1500, 2048}, {0, 2048, 1500, 2048}, {2000, 0, 2048, 2048}, {0, 0, 1024, 1024},
    };
    auto data = Bytes(2000);
    for (const auto& c : cases) {
        CByteBuffer b;
        b.Append(data.data(), c.size);
        b.Reserve(c.reserve);
        b.FitCapacity(c.fit);
        EXPECT_EQ(b.GetCapacity(), c.capacity) << c.size << " " << c.reserve << " " << c.fit;
        EXPECT_EQ(b.GetSize(), c.size);
        if (c.size > 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(b.At(0), b.At(0) + c.size),
                      std::vector<std::uint8_t>(data.begin(), data.begin() + c.size));
        }
    }
    CByteBuffer empty;
    // Clear on a buffer without storage allocates the first 1024 bytes, so it is not the same as
    // leaving a new buffer alone.
    empty.Clear();
    EXPECT_EQ(empty.GetCapacity(), 1024u);
    EXPECT_EQ(empty.GetSize(), 0u);
}

TEST(ByteBuffer, CopiesAreIndependentAndMovesEmptyTheSource) {
    CByteBuffer a;
    a.Append("abc", 3);
    CByteBuffer b = a;
    b.Append("d", 1);
    EXPECT_EQ(Contents(a), "abc");
    EXPECT_EQ(Contents(b), "abcd");
    a = b;
    EXPECT_EQ(Contents(a), "abcd");
    CByteBuffer c = std::move(a);
    EXPECT_EQ(Contents(c), "abcd");
    // The storage went to c, so a reports no capacity either.
    EXPECT_EQ(a.GetSize(), 0u);     // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.GetCapacity(), 0u); // NOLINT(bugprone-use-after-move)
}
