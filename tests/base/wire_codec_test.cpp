/*
 * Exercises the two-layer message codec and the engines beneath it. Encoding puts a compression
 * head before the message and then a cipher head before that result; decoding takes them off in
 * the opposite order. A 20-byte head starts each layer and gives its method, original size and
 * data size, and decoding follows the methods found there. The helpers build such heads and
 * buffers by hand, so a test can compare exact bytes or feed in heads that disagree with their
 * data. Compression is held to a stream that is sync-flushed and not finished.
 */
#include "base/QbrAes.h"
#include "base/QbrCodec.h"

#include "WireHex.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 16 bytes, which is why 128 is the bit count passed with it in the tests.
const std::vector<uint8_t> kKey = FromHex("000102030405060708090a0b0c0d0e0f");

// Fills n bytes with 3, 10, 17 and so on, modulo 256. As 7 is odd, a value comes back only after
// 256 bytes, so a shifted or dropped byte shows up in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return v;
}

CByteBuffer Buffer(const std::vector<uint8_t>& v) {
    CByteBuffer b;
    b.Append(v.data(), v.size());
    return b;
}

// Takes a copy, so the result stays as it was when Process later rewrites the same buffer in
// place.
std::vector<uint8_t> Bytes(const CByteBuffer& b) {
    return std::vector<uint8_t>(b.At(0), b.At(0) + b.GetSize());
}

// Lays out a head through the codec's own Write, with sizes chosen freely by the caller. Nothing
// checks them against real data, which is what lets the refusal tests lie about them.
std::vector<uint8_t> Head(uint32_t method, uint32_t orig, uint32_t size) {
    std::vector<uint8_t> h(20);
    QBR_CODEC_HEAD head;
    head.dwMethod = method;
    head.nOrigSize = orig;
    head.nDataSize = size;
    head.Write(h.data());
    return h;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool Decode(std::vector<uint8_t> in, std::vector<uint8_t>* out = nullptr) {
    // The codec is set up with no cipher and no compression, so a layer is undone only because its
    // head asks for it. The key is still needed for inputs whose head names the cipher.
    CQbrCodec codec(kKey.data(), 128, 0, 0);
    CByteBuffer b = Buffer(in);
    const bool ok = codec.Process(b, QBR_CODEC_DECODE);
    // The buffer is copied out on failure too, so the contents mean something only when the result
    // is true.
    if (out != nullptr) {
        *out = Bytes(b);
    }
    return ok;
}

// Inflates with plain zlib, not told that the stream must end.
std::vector<uint8_t> PlainInflate(const std::vector<uint8_t>& z) {
    // Zero-initialising the struct selects zlib's default allocators, which inflateInit needs to
    // have set beforehand.
    z_stream s{};
    EXPECT_EQ(inflateInit(&s), Z_OK);
    std::vector<uint8_t> out(1 << 20);
    // zlib declares next_in without const by default, although inflate does not write to its
    // input.
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // Z_OK is expected and not Z_STREAM_END: a stream that was only sync-flushed has no final
    // block, so inflate uses up the input and waits for more.
    EXPECT_EQ(inflate(&s, Z_SYNC_FLUSH), Z_OK);
    // The total has to be read before inflateEnd, while the stream state is still valid.
    const size_t produced = s.total_out;
    inflateEnd(&s);
    return std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced));
}

// Golden bytes from an independent implementation (Python's cryptography and zlib).
const char kHundredEncoded[] =
    "00010000780000000000000000000000800000002c3701e7c004ba98596993c5c788c94ecc73135ebd43"
    "8d1b42bd7b853e04c4281582453e68d2b49b1d1de16c344edb4a51dce1650837dcc67310bd214590624c"
    "71fdcf8d19f81390c82adb5c44d47d8ead9239fa19a4d8979d8c1eb4a3c28a84e37fddb083b9e5b8fdcc"
    "f5a76a379be7ddf7fa1d44956063b71866458ff0bf02";

const char kFoxSyncFlushed[] =
    "789c0ac94855282ccd4cce56482aca2fcf5348cbaf50c82acd2d2856c82f4b2d5228014ae72456552aa4e"
    "4a7eb29848c2a1e7c8a01000000ffff";

// A 45-byte sentence ten times over makes 450 bytes, the original size the compression heads in
// these tests declare. The repetition gives the compressor matches to find.
std::vector<uint8_t> Fox() {
    std::string s;
    for (int i = 0; i < 10; ++i) {
        s += "The quick brown fox jumps over the lazy dog. ";
    }
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(QbrCodec, CipherOnlyHundredBytesGolden) {
    const auto msg = Pattern(100);
    CQbrCodec codec(kKey.data(), 128, QBR_CIPHER_AES, 0);
    CByteBuffer b = Buffer(msg);
    ASSERT_TRUE(codec.Process(b, QBR_CODEC_ENCODE));
    // 100 bytes and the inner head make 120, padding takes that to 128, and the outer head brings
    // it to 148.
    ASSERT_EQ(b.GetSize(), 148u);
    EXPECT_EQ(ToHex(Bytes(b)), kHundredEncoded);
    ASSERT_TRUE(codec.Process(b, QBR_CODEC_DECODE));
    EXPECT_EQ(Bytes(b), msg);

    // The inner layer: the stored head, the message and 8 zero bytes of padding.
    const auto enc = FromHex(kHundredEncoded);
    // Opens the cipher layer with CQbrAes directly, so the check of the inner bytes does not
    // depend on the codec's own decoding.
    CQbrAes aes;
    ASSERT_TRUE(aes.SetKey(kKey.data(), 128));
    // The cipher data is 128 bytes, but DecryptEcb asks for a whole block more, hence 144. In it
    // the head fills bytes 0 to 19, the message 20 to 119 and the padding 120 to 127.
    std::vector<uint8_t> inner(144);
    ASSERT_EQ(aes.DecryptEcb(enc.data() + 20, 128, inner.data(), inner.size()), 144u);
    EXPECT_EQ(std::vector<uint8_t>(inner.begin(), inner.begin() + 20), Head(0, 100, 100));
    EXPECT_EQ(std::vector<uint8_t>(inner.begin() + 20, inner.begin() + 120), msg);
    for (size_t i = 120; i < 128; ++i) {
        EXPECT_EQ(inner[i], 0) << i;
    }
}

// The cipher covers the message plus the 20-byte inner head, so the block boundary falls at 12
// message bytes and not at 16: 11 + 20 = 31 gives 32, while 12 + 20 = 32 gives 48. The pair 107
// and 108 shows the same step at 128.
TEST(QbrCodec, CipherSizesOnBlockBoundaries) {
    const struct {
        size_t msg;
        uint32_t cipherData;
    } cases[] = {{0, 32}, {11, 32}, {12, 48}, {100, 128}, {107, 128}, {108, 144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        CQbrCodec codec(kKey.data(), 128, QBR_CIPHER_AES, 0);
        CByteBuffer b = Buffer(Pattern(c.msg));
        ASSERT_TRUE(codec.Process(b, QBR_CODEC_ENCODE));
        EXPECT_EQ(b.GetSize(), 20u + c.cipherData);
        const auto bytes = Bytes(b);
        // The original size in the head is the length before padding. Decoding depends on it to
        // cut the zeros off, since they cannot be told apart from message bytes that are zero.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20),
                  Head(QBR_CIPHER_AES, static_cast<uint32_t>(c.msg + 20), c.cipherData));
        ASSERT_TRUE(codec.Process(b, QBR_CODEC_DECODE));
        EXPECT_EQ(Bytes(b), Pattern(c.msg));
    }
}

TEST(QbrCodec, StoredLayersOnly) {
    const auto msg = Pattern(33);
    // With both methods 0 no key is needed, and null with 0 bits is accepted.
    CQbrCodec codec(nullptr, 0, 0, 0);
    CByteBuffer b = Buffer(msg);
    ASSERT_TRUE(codec.Process(b, QBR_CODEC_ENCODE));
    // The outer head counts the inner one: 33 + 20 = 53. Stored data has the same value in both
    // size fields.
    EXPECT_EQ(Bytes(b), Cat(Cat(Head(0, 53, 53), Head(0, 33, 33)), msg));
    ASSERT_TRUE(codec.Process(b, QBR_CODEC_DECODE));
    EXPECT_EQ(Bytes(b), msg);
}

TEST(QbrCodec, CompressionIsTheSyncFlushedStream) {
    const auto fox = Fox();
    CQbrCodec codec(nullptr, 0, 0, QBR_COMPRESS_ZLIB);
    CByteBuffer b = Buffer(fox);
    ASSERT_TRUE(codec.Process(b, QBR_CODEC_ENCODE));
    const auto z = FromHex(kFoxSyncFlushed);
    // The inner head declares 450 bytes before compression and the length of the stream after it.
    // The outer head is stored and counts the inner head plus the stream.
    const auto inner = Cat(Head(QBR_COMPRESS_ZLIB, 450, static_cast<uint32_t>(z.size())), z);
    EXPECT_EQ(Bytes(b),
              Cat(Head(0, static_cast<uint32_t>(inner.size()), static_cast<uint32_t>(inner.size())),
                  inner));
    // zlib header in front, the sync flush marker at the end, readable by a plain inflate.
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(ToHex(z.data() + z.size() - 4, 4), "0000ffff");
    EXPECT_EQ(PlainInflate(z), fox);
    ASSERT_TRUE(codec.Process(b, QBR_CODEC_DECODE));
    EXPECT_EQ(Bytes(b), fox);
}

TEST(QbrCodec, LargeInputIsFlushedPerPieceAndStreamsAreReused) {
    std::vector<uint8_t> big(70000);
    for (size_t i = 0; i < big.size(); ++i) {
        // Varied enough not to be one long run, yet regular enough to compress well, and long
        // enough to need three pieces of at most 32,768 bytes: two full ones and 4,464 bytes.
        big[i] = static_cast<uint8_t>(i * i + i / 7);
    }
    std::vector<uint8_t> z;
    // Small, large, small again: a reused stream writes what a fresh one would.
    std::vector<uint8_t> first;
    // The two Fox() calls make separate vectors with equal contents. Both live until the full
    // expression ends, so the pointer stays valid during the call.
    ASSERT_TRUE(QbrCompress(Fox().data(), Fox().size(), first));
    ASSERT_TRUE(QbrCompress(big.data(), big.size(), z));
    // Length and CRC of what a fresh stream gives with one sync flush per 32,768 bytes.
    EXPECT_EQ(z.size(), 2332u);
    // The CRC pins the exact stream without 2,332 bytes of hex here. A change in flush points or
    // compression settings that still inflates correctly would fail at this line.
    EXPECT_EQ(crc32(0, z.data(), static_cast<uInt>(z.size())), 0x11a84271u);
    std::vector<uint8_t> again;
    ASSERT_TRUE(QbrCompress(Fox().data(), Fox().size(), again));
    EXPECT_EQ(ToHex(again), kFoxSyncFlushed);
    EXPECT_EQ(first, again);

    std::vector<uint8_t> back;
    ASSERT_TRUE(QbrUncompress(z.data(), z.size(), back));
    EXPECT_EQ(back, big);
}

TEST(QbrCodec, BothLayersRoundTrip) {
    // The sizes run from the empty message to one that spans several compression pieces.
    for (size_t n : {0u, 1u, 28u, 4000u, 70000u}) {
        SCOPED_TRACE(n);
        const auto msg = Pattern(n);
        CQbrCodec codec(kKey.data(), 128, QBR_CIPHER_AES, QBR_COMPRESS_ZLIB);
        CByteBuffer b = Buffer(msg);
        ASSERT_TRUE(codec.Process(b, QBR_CODEC_ENCODE));
        ASSERT_TRUE(codec.Process(b, QBR_CODEC_DECODE));
        EXPECT_EQ(Bytes(b), msg);
    }
}

TEST(QbrCodec, StoredHeadTakesEverythingAfterIt) {
    // A stored compression head that declares fewer bytes than follow: all of them count.
    const auto data = Pattern(10);
    // 20 bytes of head and 10 of data make 30, the size the outer head gives below. Only the inner
    // head's 4 is untrue.
    const auto inner = Cat(Head(0, 4, 4), data);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Decode(Cat(Head(0, 30, 30), inner), &out));
    EXPECT_EQ(out, data);
    // The same through the cipher layer.
    CQbrCodec enc(kKey.data(), 128, QBR_CIPHER_AES, 0);
    CByteBuffer b = Buffer(inner);
    // Calls the cipher layer alone. Process would first put a compression head of its own in
    // front, and the hand-made one would then count as message.
    ASSERT_TRUE(enc.CipherLayer(b, QBR_CODEC_ENCODE));
    ASSERT_TRUE(Decode(Bytes(b), &out));
    EXPECT_EQ(out, data);
}

TEST(QbrCodec, RefusedInputs) {
    const auto fox = Fox();
    const auto z = FromHex(kFoxSyncFlushed);
    auto corrupt = z;
    // Flips bits behind the two-byte zlib header, so the header is still accepted and the failure
    // arises in the compressed data.
    corrupt[6] ^= 0x55;
    const auto finished = FromHex("789ccb48cdc9c957c8402701680308b1"); // "hello hello ..."
    // The second byte, bb, has the zlib preset-dictionary bit set, so inflate asks for a
    // dictionary that the codec does not supply.
    const auto withDictionary = FromHex("78bb062c0215ca00110a1824000000ffff");
    // Wraps bytes in an honest stored cipher head, so that a refusal comes from the compression
    // layer inside.
    auto stored = [](const std::vector<uint8_t>& inner) {
        return Cat(
            Head(0, static_cast<uint32_t>(inner.size()), static_cast<uint32_t>(inner.size())),
            inner);
    };
    const auto zsize = static_cast<uint32_t>(z.size());
    const auto hundred = FromHex(kHundredEncoded);
    // Overwrites only the outer head of the golden message and leaves the cipher text alone. The
    // honest values are AES, 120 and 128, and the cases below move away from them.
    auto hundredWith = [&](uint32_t method, uint32_t orig, uint32_t size) {
        auto v = hundred;
        auto h = Head(method, orig, size);
        std::copy(h.begin(), h.end(), v.begin());
        return v;
    };
    // Several cases sit one step from a valid value: 127 and 129 around the 128 cipher bytes, an
    // original size of 129 for 128 bytes of data, a compressed size one too high, and 449 declared
    // for a stream that gives 450. The two unknown-method cases show that a nonzero method without
    // the layer's own bit is refused, not treated as stored.
    const struct {
        const char* name;
        std::vector<uint8_t> input;
    } cases[] = {
        {"empty", {}},
        {"outer head short", std::vector<uint8_t>(19)},
        {"inner head short", Cat(Head(0, 19, 19), std::vector<uint8_t>(19))},
        {"cipher size one more", hundredWith(QBR_CIPHER_AES, 120, 129)},
        {"cipher size one less", hundredWith(QBR_CIPHER_AES, 120, 127)},
        {"cipher orig beyond data", hundredWith(QBR_CIPHER_AES, 129, 128)},
        {"cipher method without aes bit", hundredWith(0x200, 120, 128)},
        {"compress size mismatch", stored(Cat(Head(QBR_COMPRESS_ZLIB, 450, zsize + 1), z))},
        {"compress method without zlib bit", stored(Cat(Head(0x800, 450, zsize), z))},
        {"inflate data error", stored(Cat(Head(QBR_COMPRESS_ZLIB, 450, zsize), corrupt))},
        {"preset dictionary", stored(Cat(Head(QBR_COMPRESS_ZLIB, 23, 17), withDictionary))},
        {"inflates beyond declared size", stored(Cat(Head(QBR_COMPRESS_ZLIB, 449, zsize), z))},
        {"inflates to nothing", stored(Cat(Head(QBR_COMPRESS_ZLIB, 9, 2), {0x78, 0x9c}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Decode(c.input));
    }
    // Controls: the same streams with honest heads decode.
    std::vector<uint8_t> out;
    ASSERT_TRUE(Decode(stored(Cat(Head(QBR_COMPRESS_ZLIB, 450, zsize), z)), &out));
    EXPECT_EQ(out, fox);
    // This stream ends with a final block and checksum, unlike the encoder's own output. Decoding
    // accepts both endings.
    ASSERT_TRUE(Decode(stored(Cat(Head(QBR_COMPRESS_ZLIB, 23, 16), finished)), &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello hello hello hello");
    EXPECT_TRUE(Decode(hundredWith(QBR_CIPHER_AES, 120, 128)));
    // Direction bits in a received method never turn decoding into encoding.
    ASSERT_TRUE(Decode(hundredWith(QBR_CIPHER_AES | QBR_CODEC_ENCODE, 120, 128), &out));
    EXPECT_EQ(out, Pattern(100));
}

TEST(QbrCodec, InflateNeverPassesTheBound) {
    // 17 MiB of zeros compress to a few KiB; a head declaring 4 GiB still stops at 16 MiB.
    std::vector<uint8_t> zeros(QBR_MAX_DECODED_SIZE + (size_t{1} << 20));
    std::vector<uint8_t> z;
    ASSERT_TRUE(QbrCompress(zeros.data(), zeros.size(), z));
    ASSERT_LT(z.size(), 100000u);
    std::vector<uint8_t> out;
    // Uses the default bound. The output must come back empty, not filled with the part inflated
    // before the limit was hit.
    EXPECT_FALSE(QbrUncompress(z.data(), z.size(), out));
    EXPECT_TRUE(out.empty());
    // The optional last argument replaces the bound. Success here shows that the stream itself is
    // valid.
    EXPECT_TRUE(QbrUncompress(z.data(), z.size(), out, zeros.size()));
    EXPECT_EQ(out.size(), zeros.size());

    const auto inner =
        Cat(Head(QBR_COMPRESS_ZLIB, 0xFFFFFFFFu, static_cast<uint32_t>(z.size())), z);
    EXPECT_FALSE(Decode(Cat(
        Head(0, static_cast<uint32_t>(inner.size()), static_cast<uint32_t>(inner.size())), inner)));
}

TEST(QbrCodec, EnginesAndDirections) {
    CQbrCodec codec(kKey.data(), 128, QBR_CIPHER_AES, 0);
    CByteBuffer b = Buffer(Pattern(5));
    EXPECT_FALSE(codec.Process(b, 0));
    EXPECT_FALSE(codec.Process(b, 3));
    // Refusing a direction must happen before the buffer is touched, so the message is still
    // intact.
    EXPECT_EQ(Bytes(b), Pattern(5));

    CQbrEncryptor enc;
    // Starts at a value no result would give, so the 0 checked below must have been written by the
    // failing call.
    size_t size = 99;
    EXPECT_FALSE(enc.Run(kKey.data(), 128, nullptr, 17, nullptr, size, QBR_CODEC_ENCODE));
    EXPECT_EQ(size, 0u);
    // With a null output the run is a size query: size receives 32 for 17 input bytes, and the
    // null input is not a failure.
    EXPECT_TRUE(
        enc.Run(kKey.data(), 128, nullptr, 17, nullptr, size, QBR_CIPHER_AES | QBR_CODEC_DECODE));
    EXPECT_EQ(size, 32u);
    uint8_t out[32];
    size = sizeof out;
    // A key the cipher cannot take fails instead of enciphering with nothing.
    EXPECT_FALSE(enc.Run(kKey.data(), 64, out, 16, out, size, QBR_CIPHER_AES | QBR_CODEC_ENCODE));

    CQbrCompressor comp;
    std::vector<uint8_t> z;
    // The method argument has to hold both a method bit and a direction bit: the first call lacks
    // the method, the second the direction, and only the third has both.
    EXPECT_FALSE(comp.Run(out, 16, z, QBR_CODEC_ENCODE));
    EXPECT_FALSE(comp.Run(out, 16, z, QBR_COMPRESS_ZLIB));
    EXPECT_TRUE(comp.Run(out, 16, z, QBR_COMPRESS_ZLIB | QBR_CODEC_ENCODE));

    // SetParams replaces the settings for the next message.
    EXPECT_TRUE(codec.SetParams(nullptr, 0, 0, 0));
    CByteBuffer s = Buffer(Pattern(3));
    ASSERT_TRUE(codec.Process(s, QBR_CODEC_ENCODE));
    // 3 bytes and two heads make 43. Had the AES setting stayed in force, 23 bytes would have been
    // padded to 32 and the total would be 52.
    EXPECT_EQ(s.GetSize(), 43u);
}

} // namespace
