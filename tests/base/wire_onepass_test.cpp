// The one-pass message path gives the bytes of the layered codec: encoding a message in one
// pass equals building it and running CQbrCodec, and decoding in one pass accepts and
// refuses exactly what the codec and the message reader do. The AES instructions and the
// round tables give the same bytes.

#include "base/QbrAes.h"
#include "base/QbrCodec.h"
#include "base/QbrEndian.h"
#include "base/QbrWire.h"

#include "WireHex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Sixteen bytes, passed along with a bit count of 128. KeyedContextFollowsTheKeyBytes compares
// with a ciphertext that holds for exactly these bytes, so another key here would break that test.
const std::vector<uint8_t> kKey = FromHex("000102030405060708090a0b0c0d0e0f");

// A xorshift generator: the same size and seed give the same bytes in every run. The + 1 keeps
// seed 0 away from the all-zero state, which xorshift cannot leave; seed 0 starts from x = 1.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Runs of one byte now and then, so that deflate finds matches.
        b = (x & 0x30) == 0 ? 'a' : static_cast<uint8_t>(x);
    }
    return v;
}

// The empty buffer has its own branch so that At(0) is not asked for a first byte that does not
// exist.
std::vector<uint8_t> Bytes(const CByteBuffer& b) {
    return b.GetSize() == 0 ? std::vector<uint8_t>()
                            : std::vector<uint8_t>(b.At(0), b.At(0) + b.GetSize());
}

// The layered reference: message bytes, then CQbrCodec.
bool LayeredEncode(const QBR_MESSAGE_HEAD& head, const std::vector<uint8_t>& body, uint32_t cipher,
                   uint32_t compress, std::vector<uint8_t>& out) {
    // Process works on the buffer in place, so buf holds the message bytes before the call and the
    // payload after it. The result is copied out even when Process fails, so callers have to look
    // at the return value first.
    CByteBuffer buf;
    QbrBuildMessageBytes(head, body.data(), static_cast<uint32_t>(body.size()), buf);
    CQbrCodec codec(kKey.data(), 128, cipher, compress);
    const bool ok = codec.Process(buf, QBR_CODEC_ENCODE);
    out = Bytes(buf);
    return ok;
}

// The layered decoding with the message reader of receiving step 7.
bool LayeredDecode(const std::vector<uint8_t>& payload, QBR_MESSAGE& message) {
    CByteBuffer buf;
    buf.Append(payload.data(), payload.size());
    // No cipher or compression is passed for decoding: the layers to undo have to come from the
    // heads in the payload itself.
    CQbrCodec codec(kKey.data(), 128, 0, 0);
    if (!codec.Process(buf, QBR_CODEC_DECODE) || buf.GetSize() < 28) {
        return false;
    }
    const uint8_t* p = buf.At(0);
    // The message starts with a 24-byte head, followed by the body length as a signed word;
    // together these are the 28 bytes asked for above. Loading it signed lets a length of -1 be
    // refused as negative.
    const int32_t len = QbrLoadI32(p + 24);
    // The sign is tested before the cast, which would turn a negative length into a huge one. The
    // subtraction cannot wrap, because fewer than 28 bytes were refused above. With 48 bytes in
    // the buffer, a length of 20 passes and 21 does not; bytes after the body are allowed.
    if (len < 0 || static_cast<size_t>(len) > buf.GetSize() - 28) {
        return false;
    }
    // Of the head, this reference fills in nCode alone, so comparisons with it cannot cover the
    // reserved words.
    message.head.nCode = QbrLoadU32(p + 4);
    SetQbrMessageBody(message, p + 28, static_cast<size_t>(len));
    return true;
}

TEST(QbrOnePass, EncodingEqualsTheLayeredCodec) {
    const size_t sizes[] = {0,  1,  15,  16,  17,   19,   20,   21,
                            47, 48, 100, 108, 3919, 3920, 4000, 70000};
    const struct {
        uint32_t cipher;
        uint32_t compress;
    } layers[] = {
        {0, 0}, {QBR_CIPHER_AES, 0}, {0, QBR_COMPRESS_ZLIB}, {QBR_CIPHER_AES, QBR_COMPRESS_ZLIB}};
    QBR_MESSAGE_HEAD head;
    head.nCode = 221050;
    // A value in a reserved word shows that the whole head travels through the layers, not just
    // the code.
    head.dwReserved[2] = 7;
    for (size_t n : sizes) {
        for (const auto& l : layers) {
            SCOPED_TRACE(testing::Message()
                         << n << " bytes, cipher " << l.cipher << ", zlib " << l.compress);
            // The seed is the size, so the four layer combinations of one size encode the same
            // body.
            const auto body = Pattern(n, static_cast<uint32_t>(n));
            std::vector<uint8_t> expected;
            ASSERT_TRUE(LayeredEncode(head, body, l.cipher, l.compress, expected));
            CByteBuffer payload;
            ASSERT_TRUE(QbrEncodePayload(head, body.data(), static_cast<uint32_t>(n), kKey.data(),
                                         128, l.cipher, l.compress, payload));
            // Equality is asked for under zlib as well, so both paths must produce the same
            // deflate stream, not just streams that inflate to the same body.
            ASSERT_EQ(Bytes(payload), expected);
            QBR_MESSAGE message;
            ASSERT_TRUE(
                QbrDecodePayload(payload.At(0), payload.GetSize(), kKey.data(), 128, message));
            EXPECT_EQ(message.head.nCode, 221050u);
            EXPECT_EQ(message.head.dwReserved[2], 7u);
            ASSERT_EQ(message.nBodyLen, n);
            // An empty body may have no memory behind either pointer, so memcmp is skipped for n =
            // 0.
            EXPECT_TRUE(n == 0 || std::memcmp(message.pBody, body.data(), n) == 0);
        }
    }
    // A cipher the layer does not know fails both ways.
    const auto body = Pattern(10, 1);
    CByteBuffer payload;
    std::vector<uint8_t> layered;
    EXPECT_FALSE(LayeredEncode(head, body, 0x200, 0, layered));
    EXPECT_FALSE(QbrEncodePayload(head, body.data(), 10, kKey.data(), 128, 0x200, 0, payload));
    // AES takes keys of 128, 192 or 256 bits, so a bit count of 64 has to fail at encoding.
    EXPECT_FALSE(
        QbrEncodePayload(head, body.data(), 10, kKey.data(), 64, QBR_CIPHER_AES, 0, payload));
}

// The table does not say which cases are good. Both decoders get the same bytes and must agree on
// accepting them, and then on the code and the body.
TEST(QbrOnePass, DecodingRefusesWhatTheLayersRefuse) {
    QBR_MESSAGE_HEAD head;
    head.nCode = 5;
    const auto body = Pattern(100, 3);
    std::vector<uint8_t> sealed;
    ASSERT_TRUE(LayeredEncode(head, body, QBR_CIPHER_AES, 0, sealed));
    std::vector<uint8_t> packed;
    ASSERT_TRUE(LayeredEncode(head, body, QBR_CIPHER_AES, QBR_COMPRESS_ZLIB, packed));
    // Plain inner layers, enciphered by hand, with odd heads and lengths.
    auto seal = [](const std::vector<uint8_t>& inner) {
        // Adds the cipher layer alone, so the bytes inside can be malformed in ways that building
        // a message and running Process would not produce.
        CByteBuffer buf;
        buf.Append(inner.data(), inner.size());
        CQbrCodec codec(kKey.data(), 128, QBR_CIPHER_AES, 0);
        codec.CipherLayer(buf, QBR_CODEC_ENCODE);
        return Bytes(buf);
    };
    auto inner = [](uint32_t method, uint32_t orig, uint32_t size, int32_t bodyLen, size_t n) {
        // A 20-byte codec head, the 28 bytes of message head and body length, then n body bytes.
        // Message offsets therefore move up by 20: the code goes from 4 to 24 and the body length
        // from 24 to 44. With bodyLen 21 and n 20 the message claims one byte more than it has.
        std::vector<uint8_t> v(20 + 28 + n, 0);
        QBR_CODEC_HEAD h;
        h.dwMethod = method;
        h.nOrigSize = orig;
        h.nDataSize = size;
        h.Write(v.data());
        QbrStoreU32(v.data() + 24, 9);
        QbrStoreU32(v.data() + 44, static_cast<uint32_t>(bodyLen));
        return v;
    };
    std::vector<std::vector<uint8_t>> cases = {
        sealed,
        packed,
        seal(inner(0, 0, 0, 20, 20)),   // exactly the body
        seal(inner(0, 0, 0, 21, 20)),   // a body longer than the bytes
        seal(inner(0, 0, 0, -1, 20)),   // a negative body length
        seal(inner(0, 0, 0, 0, 0)),     // an empty body
        seal(inner(0, 0, 0, 3, 40)),    // bytes after the body
        seal(inner(0x400, 0, 0, 3, 3)), // compressed, sizes wrong
        seal(std::vector<uint8_t>(47, 0)),
        seal(std::vector<uint8_t>(19, 0)),
        seal({}),
        {},
        std::vector<uint8_t>(19, 0),
    };
    // The cipher head's sizes and method changed.
    for (int word : {1, 4}) {
        // Words 1 and 4 are the original size and the data size, at offsets 4 and 16. A delta of
        // 16 keeps the data size a multiple of the block while going beyond the bytes present;
        // adding -1 to the unsigned word wraps round to one less.
        for (int delta : {-1, 1, 16}) {
            auto c = sealed;
            QbrStoreU32(c.data() + 4 * word, QbrLoadU32(c.data() + 4 * word) + delta);
            cases.push_back(c);
        }
    }
    // The ciphertext and the sizes stay as they were, so the method word at offset 0 is the sole
    // difference from a good payload.
    for (uint32_t method : {0x400u, 0x101u, 0x102u, 0x1u}) {
        auto c = sealed;
        QbrStoreU32(c.data(), method);
        cases.push_back(c);
    }
    auto trailing = sealed; // a data size that is not whole blocks
    // The inner 20 + 28 + 100 = 148 bytes were padded to 160. Taking 3 off both the bytes and the
    // data size keeps the two in agreement at 157, which is nine whole blocks and 13 bytes.
    trailing.resize(trailing.size() - 3);
    QbrStoreU32(trailing.data() + 16, QbrLoadU32(trailing.data() + 16) - 3);
    QbrStoreU32(trailing.data() + 4, QbrLoadU32(trailing.data() + 4) - 8);
    cases.push_back(trailing);
    // Whole blocks cut short at the end while the body still fits: the last block of the
    // body is deciphered from its zero-padded part.
    auto cut = seal(inner(0, 0, 0, 20, 20));
    // Here 68 inner bytes were padded to 80, and 77 remain: four blocks and 13 bytes. The last
    // four body bytes lie in that partial block, so they come out altered, and the bodies match
    // below because both decoders fill the block up in the same way.
    cut.resize(cut.size() - 3);
    QbrStoreU32(cut.data() + 16, QbrLoadU32(cut.data() + 16) - 3);
    cases.push_back(cut);
    int accepted = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        QBR_MESSAGE a;
        // Two separate messages, so that both bodies are still there when they are compared.
        QBR_MESSAGE b;
        const bool layered = LayeredDecode(cases[i], a);
        const bool onePass =
            QbrDecodePayload(cases[i].data(), cases[i].size(), kKey.data(), 128, b);
        ASSERT_EQ(onePass, layered);
        if (layered) {
            ++accepted;
            EXPECT_EQ(b.head.nCode, a.head.nCode);
            ASSERT_EQ(b.nBodyLen, a.nBodyLen);
            EXPECT_TRUE(a.nBodyLen == 0 || std::memcmp(a.pBody, b.pBody, a.nBodyLen) == 0);
        } else {
            // A refused payload must not leave a body behind in the message.
            EXPECT_EQ(b.pBody, nullptr);
        }
    }
    // Without a minimum, two decoders that refused everything would agree in every case and pass.
    EXPECT_GE(accepted, 6); // the table holds both kinds
}

TEST(QbrOnePass, SingleAndManyFragmentsReachTheReceiverWhole) {
    // 3919 and 3920 lie on both sides of the step from one frame to two. 48 bytes of inner heads
    // and 3919 make 3967, padded to 3968, and the cipher head brings that to 3988. One byte more
    // fills its last block, so a further block is added, and 4004 bytes do not fit into 4000.
    for (size_t n : {size_t{10}, size_t{3919}, size_t{3920}, size_t{9000}}) {
        SCOPED_TRACE(n);
        QBR_MESSAGE_HEAD head;
        head.nCode = 401000;
        const auto body = Pattern(n, 9);
        CByteBuffer payload;
        ASSERT_TRUE(QbrEncodePayload(head, body.data(), static_cast<uint32_t>(n), kKey.data(), 128,
                                     QBR_CIPHER_AES, 0, payload));
        std::vector<uint8_t> stream;
        uint32_t serial = 0;
        int frames = 0;
        ASSERT_TRUE(QbrSendPayload(
            payload.At(0), payload.GetSize(), 4000, QBR_PACKET_MESSAGE, 3, false, true,
            [&] { return ++serial; },
            [&](const CByteBuffer& f) {
                ++frames;
                stream.insert(stream.end(), f.At(0), f.At(0) + f.GetSize());
                return true;
            }));
        // Rounds up: 3988 bytes give one frame, 4004 give two.
        EXPECT_EQ(frames, static_cast<int>((payload.GetSize() + 3999) / 4000));
        // The same frames as the chunk list gives.
        CByteBuffer chunks;
        QbrSplitChunks(payload.At(0), payload.GetSize(), chunks, 4000);
        std::vector<uint8_t> viaChunks;
        // The serial number is part of the frame, so the second run has to count from the start
        // again for the streams to be equal.
        serial = 0;
        QbrSendFragments(
            chunks, QBR_PACKET_MESSAGE, 3, false, true, [&] { return ++serial; },
            [&](const CByteBuffer& f) {
                viaChunks.insert(viaChunks.end(), f.At(0), f.At(0) + f.GetSize());
                return true;
            });
        EXPECT_EQ(stream, viaChunks);
        // Fed whole and in reads of 1000 bytes written straight into the receive buffer.
        for (size_t step : {stream.size(), size_t{1000}}) {
            CQbrReceiver receiver;
            QbrRecvContext context;
            context.pKey = kKey.data();
            context.nKeyBits = 128;
            context.nConnectionId = 4;
            std::vector<QbrRecvEvent> events;
            for (size_t pos = 0; pos < stream.size(); pos += step) {
                const size_t take = std::min(step, stream.size() - pos);
                // BeginFeed hands out room, the caller writes into it, and EndFeed tells how much
                // was written. The 100 spare bytes must not be taken for received data, which is
                // why EndFeed gets take and not the size asked for.
                uint8_t* into = receiver.BeginFeed(take + 100); // more room than filled
                std::memcpy(into, stream.data() + pos, take);
                ASSERT_TRUE(receiver.EndFeed(take, context, events));
            }
            // The events gather over all reads, so this also shows that no fragment was delivered
            // as a message of its own.
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].info.nMsgId, 3);
            EXPECT_EQ(events[0].info.nConnectionId, 4u);
            EXPECT_EQ(events[0].message.head.nCode, 401000u);
            ASSERT_EQ(events[0].message.nBodyLen, n);
            EXPECT_EQ(std::memcmp(events[0].message.pBody, body.data(), n), 0);
            EXPECT_EQ(receiver.GetBufferedSize(), 0u);
        }
    }
}

TEST(QbrOnePass, KeyedContextFollowsTheKeyBytes) {
    std::vector<uint8_t> key = kKey;
    const CQbrAes* a = QbrKeyedAes(key.data(), 128);
    ASSERT_NE(a, nullptr);
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    uint8_t out[16];
    a->EncryptBlock(plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // The pointer stays the same while the first byte changes. A context looked up by address
    // alone would still encrypt with the old key and give the first ciphertext again.
    key[0] ^= 1; // the same memory with another key
    const CQbrAes* b = QbrKeyedAes(key.data(), 128);
    ASSERT_NE(b, nullptr);
    b->EncryptBlock(plain.data(), out);
    EXPECT_NE(ToHex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(QbrKeyedAes(key.data(), 64), nullptr);
    EXPECT_EQ(QbrKeyedAes(nullptr, 128), nullptr);
}

TEST(QbrAesPaths, InstructionsAndTablesGiveTheSameBytes) {
    const struct {
        const char* key;
        const char* cipher;
    } vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    for (bool hardware : {true, false}) {
        SCOPED_TRACE(hardware ? "instructions when present" : "tables");
        CQbrAes::AllowHardware(hardware);
        // On a processor without the instructions the first round runs on the tables too, so the
        // expectation depends on HasHardware.
        EXPECT_EQ(CQbrAes::UsesHardware(), hardware && CQbrAes::HasHardware());
        for (const auto& v : vectors) {
            const auto key = FromHex(v.key);
            CQbrAes aes;
            ASSERT_TRUE(aes.SetKey(key.data(), static_cast<int>(key.size() * 8)));
            // Nineteen copies of the block: eight at a time, four at a time and single ones.
            std::vector<uint8_t> data;
            for (int i = 0; i < 19; ++i) {
                data.insert(data.end(), plain.begin(), plain.end());
            }
            std::vector<uint8_t> out(CQbrAes::EcbSize(data.size()));
            ASSERT_EQ(aes.EncryptEcb(data.data(), data.size(), out.data(), out.size()), out.size());
            // ECB enciphers equal blocks to equal bytes, so each of the nineteen must match the
            // known answer. A mistake in one position of a group shows up at its index.
            for (int i = 0; i < 19; ++i) {
                EXPECT_EQ(ToHex(out.data() + 16 * i, 16), v.cipher) << i;
            }
            std::vector<uint8_t> back(CQbrAes::EcbSize(out.size()));
            // The 304 data bytes already fill whole blocks, so encryption added one more block of
            // padding. Leaving out the last 16 bytes deciphers just the nineteen data blocks.
            aes.DecryptEcb(out.data(), out.size() - 16, back.data(), back.size());
            EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 16 * 19), data);
        }
    }
    // The switch is static and so shared by every CQbrAes object; it is turned back on for the
    // comparison below and for later tests.
    CQbrAes::AllowHardware(true);
    // Random data of odd lengths: both paths agree both ways.
    const auto key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    CQbrAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 128));
    for (size_t n : {size_t{0}, size_t{5}, size_t{16}, size_t{129}, size_t{4096}}) {
        const auto data = Pattern(n, static_cast<uint32_t>(n) + 11);
        std::vector<uint8_t> hw(CQbrAes::EcbSize(n));
        std::vector<uint8_t> sw(CQbrAes::EcbSize(n));
        std::vector<uint8_t> hwBack(CQbrAes::EcbSize(n));
        std::vector<uint8_t> swBack(CQbrAes::EcbSize(n));
        aes.EncryptEcb(data.data(), n, hw.data(), hw.size());
        // This deciphers the raw pattern, not the ciphertext. The result means nothing in itself,
        // but it compares the paths on arbitrary input, also where the length is not whole blocks,
        // such as 5 or 129.
        aes.DecryptEcb(data.data(), n, hwBack.data(), hwBack.size());
        // The key is not set again after switching, so one key setup has to serve both paths.
        CQbrAes::AllowHardware(false);
        aes.EncryptEcb(data.data(), n, sw.data(), sw.size());
        aes.DecryptEcb(data.data(), n, swBack.data(), swBack.size());
        CQbrAes::AllowHardware(true);
        EXPECT_EQ(hw, sw) << n;
        EXPECT_EQ(hwBack, swBack) << n;
    }
}

} // namespace
