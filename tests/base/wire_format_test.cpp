/*
 * Follows messages through the wire format in both directions. On the way out, a message is
 * encoded into a payload, split into length-prefixed chunks, and sent as one frame per chunk with
 * a running serial. On the way in, chunks are joined and the reassembled data is decoded into a
 * message record that owns its body. Sizes are checked at the edges of the 4000-byte chunk limit,
 * and whole frames are compared with golden bytes. The join test also reads the daily log, so it
 * points the logger at a temporary folder first.
 */
#include "base/DailyLog.h"
#include "base/QbrEndian.h"
#include "base/QbrWire.h"

#include "WireFrames.h"
#include "WireHex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> kKey = FromHex("000102030405060708090a0b0c0d0e0f");

// Golden frames from an independent implementation (Python's struct, zlib.crc32 and
// cryptography): request 200110 with an empty body, id 1, serial 1, one fragment, waiting.
const char kPlainFrame[] =
    "7c00000001000000010000000100000063ae69b00000000000000000010000000100000001000000000000"
    "00010000000000000000000000440000000000000030000000000000000000000030000000000000001c00"
    "000000000000000000001c00000000000000ae0d03000000000000000000000000000000000000000000";
// The leading 8c is 140, the bytes after the length word: 56 of packet fields and an 84-byte
// chunk. The chunk is the 20-byte cipher head plus 64 enciphered bytes, which are the compression
// head (20) and the empty message (28) padded from 48.
const char kAesFrame[] =
    "8c0000000100000001000000010000005a8418c6000000000000000001000000010000000100000000000000"
    "0100000000000000000000005400000000010000300000000000000000000000400000008bd7c82bf357e8c6"
    "dabdb0b8bbb8b303fc5799bebbd0b482254d471afe9ca672c6a13b37878f5b826f4f8162a1c8d879c6a13b37"
    "878f5b826f4f8162a1c8d879";

TEST(QbrWire, Greeting) {
    CByteBuffer g;
    QbrBuildGreeting(g);
    EXPECT_EQ(ToHex(ToVector(g)), "150000004865"
                                  "6c6c6f21204f7276616e204c69676874732e00");
    // The length word holds 0x15, or 21, and counts the text with its closing zero byte but not
    // itself: 4 + 21 = 25.
    EXPECT_EQ(g.GetSize(), 25u);
}

TEST(QbrWire, GoldenFramesWithAndWithoutCipher) {
    MessageParams m;
    m.code = 200110;
    // The reply flag is part of the frame, so leaving it out would break the golden comparison.
    m.needReply = true;
    auto frames = Frames(m);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ToHex(frames[0]), kPlainFrame);

    m.key = kKey.data();
    m.cipher = QBR_CIPHER_AES;
    frames = Frames(m);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ToHex(frames[0]), kAesFrame);

    // Without the CRC both CRC words stay 0.
    m.crc = false;
    frames = Frames(m);
    ASSERT_EQ(frames.size(), 1u);
    // The QBR_OFF_ offsets count from behind the length word, hence the 4 added to each.
    EXPECT_EQ(Get32(frames[0], 4 + QBR_OFF_HAS_CRC), 0u);
    EXPECT_EQ(Get32(frames[0], 4 + QBR_OFF_CRC), 0u);
    // Clearing the two CRC words in the golden frame must give the same bytes, which shows that
    // switching the CRC off changes nothing else in the frame.
    auto golden = FromHex(kAesFrame);
    Put32(golden, 4 + QBR_OFF_HAS_CRC, 0);
    Put32(golden, 4 + QBR_OFF_CRC, 0);
    EXPECT_EQ(frames[0], golden);
}

TEST(QbrWire, ChunkingOfPayloads) {
    // An empty payload gives no chunk at all, and an exact multiple of 4000 leaves no empty chunk
    // at the end: 8000 is two pieces, 8001 is three.
    const struct {
        size_t payload;
        std::vector<uint32_t> chunks;
    } cases[] = {{0, {}},
                 {1, {1}},
                 {3999, {3999}},
                 {4000, {4000}},
                 {4001, {4000, 1}},
                 {8000, {4000, 4000}},
                 {8001, {4000, 4000, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        std::vector<uint8_t> payload(c.payload);
        for (size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<uint8_t>(i);
        }
        CByteBuffer chunks;
        QbrSplitChunks(payload.data(), payload.size(), chunks, 4000);
        const auto list = ToVector(chunks);
        std::vector<uint32_t> sizes;
        // The list is a run of [length][bytes] entries, so each step skips the 4-byte length and
        // the bytes it announces.
        for (size_t pos = 0; pos + 4 <= list.size(); pos += 4 + Get32(list, pos)) {
            sizes.push_back(Get32(list, pos));
        }
        EXPECT_EQ(sizes, c.chunks);
        CByteBuffer joined;
        // Joining must give back the payload, including the empty list, which succeeds and yields
        // nothing.
        ASSERT_TRUE(QbrJoinChunks(chunks.At(0), chunks.GetSize(), joined, 4000));
        EXPECT_EQ(ToVector(joined), payload);
    }
}

TEST(QbrWire, PacketLengthsOfMessages) {
    // Without codec methods the payload is the body + 68 bytes; AES pads the inner layer.
    const struct {
        size_t body;
        bool aes;
        std::vector<uint32_t> lengths;
    } cases[] = {{3932, false, {4056}}, {3933, false, {4056, 57}}, {7932, false, {4056, 4056}},
                 {3919, true, {4044}},  {3920, true, {4056, 60}},  {0, false, {124}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        MessageParams m;
        m.body.assign(c.body, 'x');
        if (c.aes) {
            m.key = kKey.data();
            m.cipher = QBR_CIPHER_AES;
        }
        const auto frames = Frames(m);
        std::vector<uint32_t> lengths;
        for (size_t i = 0; i < frames.size(); ++i) {
            lengths.push_back(Get32(frames[i], 0));
            EXPECT_EQ(lengths.back() + 4, frames[i].size());
            EXPECT_EQ(Get32(frames[i], 4 + QBR_OFF_CHUNK_LEN), lengths.back() - 56);
            // Fragments are numbered from 1, and only the final one has the last flag set.
            EXPECT_EQ(Get32(frames[i], 4 + QBR_OFF_FRAGMENT), i + 1);
            EXPECT_EQ(Get32(frames[i], 4 + QBR_OFF_LAST), i + 1 == frames.size() ? 1u : 0u);
        }
        EXPECT_EQ(lengths, c.lengths);
    }
}

TEST(QbrWire, SerialsRunAcrossMessagesAndStopAtARefusedFrame) {
    CByteBuffer chunks;
    // 9000 bytes split into 4000, 4000 and 1000, so each send below makes three frames.
    std::vector<uint8_t> payload(9000, 1);
    QbrSplitChunks(payload.data(), payload.size(), chunks, 4000);
    uint32_t serial = 0;
    std::vector<uint32_t> serials;
    // The serial source belongs to the caller and is asked once per frame. That is how numbering
    // carries on from message 1 to message 2.
    auto next = [&] { return ++serial; };
    auto keep = [&](const CByteBuffer& f) {
        // The first 4 skips the length word and the second skips the packet's first field, which
        // leaves the serial.
        serials.push_back(QbrLoadU32(f.At(4 + 4)));
        return true;
    };
    ASSERT_TRUE(QbrSendFragments(chunks, QBR_PACKET_MESSAGE, 1, false, true, next, keep));
    ASSERT_TRUE(QbrSendFragments(chunks, QBR_PACKET_MESSAGE, 2, false, true, next, keep));
    EXPECT_EQ(serials, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

    int sent = 0;
    // The callback refuses the second frame. Sending must stop there and report failure, without
    // offering the third.
    EXPECT_FALSE(QbrSendFragments(chunks, QBR_PACKET_MESSAGE, 3, false, true, next,
                                  [&](const CByteBuffer&) { return ++sent < 2; }));
    EXPECT_EQ(sent, 2);
    // A list without chunks has nothing to send and counts as a failure.
    EXPECT_FALSE(QbrSendFragments(CByteBuffer(), QBR_PACKET_MESSAGE, 4, false, true, next, keep));
}

TEST(QbrWire, JoinRefusesBadPieces) {
    // Writes the length words first and then the given number of zero bytes, so the lengths can
    // disagree with the data. With a single length the result has the layout QbrJoinChunks reads.
    auto list = [](std::vector<int32_t> lens, size_t data) {
        std::vector<uint8_t> v;
        for (int32_t n : lens) {
            v.resize(v.size() + 4);
            Put32(v, v.size() - 4, static_cast<uint32_t>(n));
        }
        v.resize(v.size() + data);
        return v;
    };
    // The 4001 case supplies all 4001 bytes, so only the limit of 4000 can refuse it. The last
    // case has two bytes where a four-byte length should stand.
    const struct {
        const char* name;
        std::vector<uint8_t> list;
        bool ok;
    } cases[] = {
        {"one piece", list({3}, 3), true},
        {"empty piece", list({0}, 0), true},
        {"longer than max", list({4001}, 4001), false},
        {"negative", list({-1}, 0), false},
        {"beyond the data", list({5}, 4), false},
        {"length word cut", std::vector<uint8_t>{1, 0}, false},
    };
    // mkdtemp fills in the X characters in place, so the array must be writable. A fresh folder
    // also keeps lines from other runs out of the search below.
    char dir[] = "/tmp/krel_wire_log_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    QbrLogSetFolder(std::string(dir) + "/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CByteBuffer out;
        EXPECT_EQ(QbrJoinChunks(c.list.data(), c.list.size(), out, 4000), c.ok);
    }
    // Each refusal leaves its line in the daily log.
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    std::ifstream in(QbrLogFilePath(today));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The log text is already in memory, so the folder setting is reset and the directory removed
    // before the checks, whatever their outcome.
    QbrLogSetFolder("");
    std::filesystem::remove_all(dir);
    // A piece over the limit is logged as a length error, and the other refusals as decompose
    // errors. For the cut length word the logged number is 2, the count of bytes left over.
    EXPECT_NE(log.find("  packet length error! len = 4001\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  packet decompose error! len = -1\r\n"), std::string::npos);
    EXPECT_NE(log.find("  packet decompose error! len = 5\r\n"), std::string::npos);
    EXPECT_NE(log.find("  packet decompose error! len = 2\r\n"), std::string::npos);
}

TEST(QbrWire, DecodeChecksWhatThePayloadSays) {
    // Builds what the decoder receives: the socket info, a word with the payload's length, and the
    // payload. The 77 in the first word is read back later as hSocket.
    auto reassembled = [](const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> v(sizeof(QBR_SOCKET_INFO) + 4);
        Put32(v, 0, 77);
        Put32(v, sizeof(QBR_SOCKET_INFO), static_cast<uint32_t>(payload.size()));
        v.insert(v.end(), payload.begin(), payload.end());
        return v;
    };
    // [cipher head 0][compression head 0][message]
    auto stored = [](const std::vector<uint8_t>& msg) {
        // Two zeroed heads, so both methods are 0. In each, the original size sits at offset 4 and
        // the data size at 16; for the inner head that is 24 and 36. The outer sizes include the
        // 20 bytes of the inner head.
        std::vector<uint8_t> v(40);
        Put32(v, 4, static_cast<uint32_t>(msg.size() + 20));
        Put32(v, 16, static_cast<uint32_t>(msg.size() + 20));
        Put32(v, 24, static_cast<uint32_t>(msg.size()));
        Put32(v, 36, static_cast<uint32_t>(msg.size()));
        v.insert(v.end(), msg.begin(), msg.end());
        return v;
    };
    // Takes the declared body length apart from the real byte count, so that the two can differ.
    // The 28-byte header has the code at offset 4 and the body length at 24.
    auto message = [](uint32_t code, int32_t bodyLen, size_t bodyBytes) {
        std::vector<uint8_t> v(28 + bodyBytes, 0xAB);
        for (size_t i = 0; i < 28; ++i) {
            v[i] = 0;
        }
        Put32(v, 4, code);
        Put32(v, 24, static_cast<uint32_t>(bodyLen));
        return v;
    };
    // Declaring fewer body bytes than are present is accepted and the rest is left out, as with 2
    // of 9. Declaring more, or a negative length, fails. A 27-byte message ends inside the body
    // length word.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        bool ok;
        uint32_t bodyLen;
    } cases[] = {
        {"body", reassembled(stored(message(5, 3, 3))), true, 3},
        {"empty body", reassembled(stored(message(5, 0, 0))), true, 0},
        {"shorter body than bytes", reassembled(stored(message(5, 2, 9))), true, 2},
        {"body beyond the bytes", reassembled(stored(message(5, 4, 3))), false, 0},
        {"negative body length", reassembled(stored(message(5, -1, 3))), false, 0},
        {"no body length word", reassembled(stored(std::vector<uint8_t>(27))), false, 0},
        {"no message at all", reassembled(stored({})), false, 0},
        {"codec head short", reassembled(std::vector<uint8_t>(19)), false, 0},
        {"info short", std::vector<uint8_t>(23), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBR_SOCKET_INFO info;
        QBR_MESSAGE msg;
        // No key is passed, which suffices because the payloads built here are stored in both
        // layers.
        ASSERT_EQ(DecodeQbrMessage(c.data.data(), c.data.size(), nullptr, 0, 4000, info, msg),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(info.hSocket, 77);
            EXPECT_EQ(msg.head.nCode, 5u);
            EXPECT_EQ(msg.nBodyLen, c.bodyLen);
            // An empty body is represented by a null pointer, not by an allocation of size 0.
            EXPECT_EQ(msg.pBody == nullptr, c.bodyLen == 0);
        }
    }
}

TEST(QbrWire, MessageRecordsOwnTheirBodies) {
    QBR_MESSAGE a;
    a.head.nCode = 9;
    SetQbrMessageBody(a, "abc", 3);
    QBR_MESSAGE b;
    CopyQbrMessage(a, b);
    // The copy needs storage of its own. With a shared pointer, freeing one record's body would
    // leave the other pointing at freed memory.
    ASSERT_NE(a.pBody, b.pBody);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.pBody), b.nBodyLen), "abc");
    EXPECT_EQ(b.head.nCode, 9u);
    QBR_MESSAGE c(std::move(a));
    // Moving hands the body over and clears the source pointer, so two records never own the same
    // body.
    EXPECT_EQ(a.pBody, nullptr);
    EXPECT_EQ(c.nBodyLen, 3u);
    FreeQbrMessageBody(&c);
    // Freeing also resets pointer and length, which leaves the record in the state of an empty
    // body.
    EXPECT_EQ(c.pBody, nullptr);
    EXPECT_EQ(c.nBodyLen, 0u);
    // A null record is accepted and ignored.
    FreeQbrMessageBody(nullptr);
}

} // namespace
