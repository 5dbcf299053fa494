/*
 * Feeds built and deliberately damaged frames to CQbrReceiver and checks which messages and
 * replies come out, which reads fail and what stays buffered. Frames come from the shared frame
 * helpers; the tests join, reorder or alter them, and FeedAs passes the bytes to Feed and gathers
 * events and errors in a Fed. Cases looped over kModes run with three ways of cutting the stream,
 * since the outcome should not depend on where a read ends. A receiver keeps its buffer, its
 * unfinished message and its awaited reply between reads, so a receiver is reused just where that
 * carried-over state is being tested. Replies need ExpectReply before their bytes are fed.
 */
#include "base/QbrWire.h"

#include "WireFrames.h"
#include "WireHex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Used on both sides: the enciphered test message is built with it, and FeedAs hands it to the
// receiver.
const std::vector<uint8_t> kKey = FromHex("000102030405060708090a0b0c0d0e0f");

enum class Feeding { Whole, ByteByByte, Split };

struct Fed {
    std::vector<QbrRecvEvent> events;
    // Counts failing Feed calls, not bad frames: a stream that stays broken adds one for each
    // further read.
    int errors = 0;
    // Includes the read that failed, so a refusal on the fourth single byte gives 4. It stays 0
    // when there was no error.
    size_t firstErrorAt = 0; // bytes fed when the first error came
};

// Feeds the bytes as one read, one byte per read, or in reads of random sizes.
Fed FeedAs(CQbrReceiver& r, const std::vector<uint8_t>& bytes, Feeding mode, uint32_t seed = 1) {
    Fed fed;
    QbrRecvContext ctx;
    ctx.hSocket = 5;
    ctx.nConnectionId = 42;
    ctx.pKey = kKey.data();
    ctx.nKeyBits = 128;
    // A fixed seed makes the random cuts the same in every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    size_t pos = 0;
    // Empty input still makes one Feed call with zero bytes, which lets a test ask for what is
    // already buffered. As pos cannot advance then, the break below ends the loop.
    while (pos < bytes.size() || (pos == 0 && bytes.empty())) {
        size_t n = bytes.size() - pos;
        if (mode == Feeding::ByteByByte) {
            n = std::min<size_t>(n, 1);
        } else if (mode == Feeding::Split) {
            // Between 1 and 97 bytes. The 1 is needed for progress: a read of zero bytes would
            // leave pos where it is.
            n = std::min<size_t>(n, 1 + rng() % 97);
        }
        // Feeding goes on after an error, so a test can see whether the receiver recovers with the
        // bytes that follow.
        if (!r.Feed(bytes.data() + pos, n, ctx, fed.events)) {
            if (fed.errors++ == 0) {
                fed.firstErrorAt = pos + n;
            }
        }
        pos += n;
        if (bytes.empty()) {
            break;
        }
    }
    return fed;
}

std::string Body(const QbrRecvEvent& e) {
    // The length is passed explicitly, so a zero byte in the body does not end the string.
    return std::string(reinterpret_cast<const char*>(e.message.pBody), e.message.nBodyLen);
}

const Feeding kModes[] = {Feeding::Whole, Feeding::ByteByByte, Feeding::Split};

const char* Name(Feeding f) {
    return f == Feeding::Whole ? "whole" : f == Feeding::ByteByByte ? "byte by byte" : "split";
}

MessageParams Msg(int32_t id, const std::string& body, uint32_t code = 7) {
    MessageParams m;
    m.msgId = id;
    m.body = body;
    m.code = code;
    return m;
}

MessageParams Reply(int32_t id, const std::string& body, uint32_t code = 10) {
    MessageParams m = Msg(id, body, code);
    // A reply is built like a message and differs in the packet kind, and in its default code,
    // which lets the tests tell the two apart.
    m.kind = QBR_PACKET_REPLY;
    return m;
}

// A frame of length L whose packet is the given bytes (zero-filled up to L).
std::vector<uint8_t> RawFrame(int32_t length, std::vector<uint8_t> packet = {}) {
    std::vector<uint8_t> f(4);
    Put32(f, 0, static_cast<uint32_t>(length));
    // Zero and negative lengths produce the bare length word unless packet bytes are given.
    // Without the test, a negative length cast to size_t would ask resize for an enormous vector.
    if (length > 0) {
        packet.resize(static_cast<size_t>(length));
    }
    f.insert(f.end(), packet.begin(), packet.end());
    return f;
}

TEST(QbrReceiver, DeliversMessagesHoweverTheBytesArrive) {
    MessageParams big = Msg(2, std::string(9000, 'b'), 201200);
    big.key = kKey.data();
    big.cipher = QBR_CIPHER_AES;
    big.compress = QBR_COMPRESS_ZLIB;
    std::string noisy;
    for (int i = 0; i < 9000; ++i) {
        // The values repeat every 251 bytes, and 4000 is not a multiple of 251, so chunks put
        // together in the wrong order would change the body. The run of equal letters in the other
        // long message could not show that.
        noisy += static_cast<char>((i * 7919) % 251);
    }
    MessageParams wide = Msg(3, noisy, 201201);
    wide.needReply = true;
    const auto stream = Join({Stream(Msg(1, "hello")), Stream(big), Stream(wide)});
    // 68 bytes of heads and 9000 of body make 9068, cut into 4000, 4000 and 1068.
    ASSERT_EQ(Frames(wide).size(), 3u);
    for (Feeding mode : kModes) {
        SCOPED_TRACE(Name(mode));
        CQbrReceiver r;
        const Fed fed = FeedAs(r, stream, mode);
        EXPECT_EQ(fed.errors, 0);
        ASSERT_EQ(fed.events.size(), 3u);
        EXPECT_EQ(fed.events[0].kind, QbrRecvEvent::Message);
        EXPECT_EQ(fed.events[0].message.head.nCode, 7u);
        EXPECT_EQ(Body(fed.events[0]), "hello");
        EXPECT_EQ(fed.events[0].info.nMsgId, 1);
        EXPECT_EQ(fed.events[0].info.hSocket, 5);
        EXPECT_EQ(fed.events[0].info.nConnectionId, 42u);
        EXPECT_EQ(fed.events[0].info.bNeedReply, 0u);
        EXPECT_EQ(Body(fed.events[1]), big.body);
        EXPECT_EQ(fed.events[1].message.head.nCode, 201200u);
        EXPECT_EQ(Body(fed.events[2]), noisy);
        EXPECT_EQ(fed.events[2].info.bNeedReply, 1u);
        EXPECT_EQ(r.GetBufferedSize(), 0u);
    }
}

TEST(QbrReceiver, LengthRules) {
    // A body of 3933 bytes travels as L = 4056 and L = 57: both accepted.
    const auto edges = Frames(Msg(1, std::string(3933, 'e')));
    // The heads take 68 bytes: two codec heads of 20 and the 28 bytes before the body. 3933 + 68 =
    // 4001 is cut into 4000 and 1, and with 56 bytes in front of each chunk the lengths are 4056
    // and 57, the largest and the smallest for a packet that carries a chunk.
    ASSERT_EQ(edges.size(), 2u);
    ASSERT_EQ(Get32(edges[0], 0), 4056u);
    ASSERT_EQ(Get32(edges[1], 0), 57u);
    for (Feeding mode : kModes) {
        SCOPED_TRACE(Name(mode));
        CQbrReceiver r;
        const Fed fed = FeedAs(r, Join(edges), mode);
        EXPECT_EQ(fed.errors, 0);
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].message.nBodyLen, 3933u);
    }

    // Refused lengths are judged as soon as the length word is in.
    for (int32_t length : {0, -1, 1, 23, 25, 55, 56, 4057, 4060, 0x7FFFFFFF}) {
        // 24 is missing from the list between 23 and 25 because a packet of that length is framed
        // first and refused later, as the next test shows.
        for (Feeding mode : kModes) {
            SCOPED_TRACE(std::to_string(length) + " " + Name(mode));
            CQbrReceiver r;
            std::vector<uint8_t> bytes(4);
            Put32(bytes, 0, static_cast<uint32_t>(length));
            const Fed fed = FeedAs(r, bytes, mode);
            EXPECT_EQ(fed.errors, 1);
            // Four bytes are the length word alone. The error must come with the last of them,
            // without waiting for the packet it announces.
            EXPECT_EQ(fed.firstErrorAt, 4u);
            EXPECT_TRUE(fed.events.empty());
            // The stream cannot be framed again: a good message after it is an error too,
            // and nothing is kept.
            const Fed after = FeedAs(r, Stream(Msg(1, "x")), Feeding::Whole);
            EXPECT_EQ(after.errors, 1);
            EXPECT_TRUE(after.events.empty());
            EXPECT_EQ(r.GetBufferedSize(), 0u);
        }
    }

    // A smaller largest fragment narrows the accepted lengths.
    CQbrReceiver small(100);
    // The limit moves with the fragment size: 100 + 56 = 156. The message below has 101 + 68 = 169
    // payload bytes, so its frame claims a length of 225 and is refused.
    EXPECT_TRUE(QbrIsValidPacketLength(156, 100));
    EXPECT_FALSE(QbrIsValidPacketLength(157, 100));
    EXPECT_EQ(FeedAs(small, Stream(Msg(1, std::string(101, 's'))), Feeding::Whole).errors, 1);
}

TEST(QbrReceiver, HeadOnlyPacketsAreRefusedAfterTheirCrcCheck) {
    for (uint32_t kind : {0u, 1u, 2u, 3u}) {
        for (Feeding mode : kModes) {
            SCOPED_TRACE(std::to_string(kind) + " " + Name(mode));
            std::vector<uint8_t> packet(24);
            Put32(packet, 0, kind);
            auto bytes = RawFrame(24, packet);
            // Followed by a good message, which stays buffered and comes next time.
            const auto good = Stream(Msg(3, "next"));
            bytes.insert(bytes.end(), good.begin(), good.end());
            CQbrReceiver r;
            // With no reply awaited, a reply packet is an error for that reason alone. Awaiting
            // one takes this other cause of refusal away.
            r.ExpectReply(5);
            Fed fed = FeedAs(r, bytes, mode);
            EXPECT_GE(fed.errors, 1);
            if (mode == Feeding::ByteByByte) {
                // The 4-byte length word and the 24-byte packet: the refusal comes when the packet
                // is complete, not at its length.
                EXPECT_EQ(fed.firstErrorAt, 28u);
            }
            if (mode == Feeding::Whole) {
                EXPECT_EQ(fed.errors, 1);
                EXPECT_TRUE(fed.events.empty());
                // The failing read stopped at the bad frame and left the good one in the buffer. A
                // read of zero bytes is enough to bring it out. In the other modes the later reads
                // do this, so the message is already among their events.
                const Fed next = FeedAs(r, {}, Feeding::Whole);
                EXPECT_EQ(next.errors, 0);
                ASSERT_EQ(next.events.size(), 1u);
                EXPECT_EQ(Body(next.events[0]), "next");
            } else {
                ASSERT_EQ(fed.events.size(), 1u);
                EXPECT_EQ(Body(fed.events[0]), "next");
            }
        }
    }
}

TEST(QbrReceiver, CrcGuardsEveryWordButItsFlag) {
    const auto base = Frames(Msg(4, "crc body", 321))[0];
    // The added 4 skips the length word of the frame. That word is not altered here, since a wrong
    // length is a framing error and would not reach the checksum. Offset 56 is the first byte of
    // the chunk.
    std::vector<size_t> offsets = {4 + 52, 4 + 56, 4 + 56 + 3, base.size() - 1};
    for (size_t word = 0; word < 13; ++word) {
        // Changing the flag word can switch the check off, so it is left out here and tested on
        // its own below.
        if (4 + 4 * word != 4 + QBR_OFF_HAS_CRC) {
            offsets.push_back(4 + 4 * word);
        }
    }
    for (size_t at : offsets) {
        for (int bit : {0, 7}) {
            for (Feeding mode : kModes) {
                SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit) + " " +
                             Name(mode));
                auto bad = base;
                bad[at] ^= static_cast<uint8_t>(1 << bit);
                CQbrReceiver r;
                const Fed fed = FeedAs(r, bad, mode);
                EXPECT_EQ(fed.errors, 1);
                // The checksum covers the whole packet, so the error cannot come before the last
                // byte of the frame.
                EXPECT_EQ(fed.firstErrorAt, bad.size());
                EXPECT_TRUE(fed.events.empty());
            }
        }
    }
    // Any non-zero flag asks for the check.
    auto flagged = base;
    // The frame is not resealed after this change and is still accepted, so the value of the flag
    // does not enter the checksum.
    Put32(flagged, 4 + QBR_OFF_HAS_CRC, 2);
    CQbrReceiver r2;
    EXPECT_EQ(FeedAs(r2, flagged, Feeding::Whole).errors, 0);
    flagged[base.size() - 1] ^= 1;
    // Accepting the frame above could also mean that nothing was checked. Refusing it with one
    // flipped bit shows that a flag of 2 does ask for the check.
    EXPECT_EQ(FeedAs(r2, flagged, Feeding::Whole).errors, 1);

    // Without the flag the packet is taken unchecked, flipped bits and all.
    auto unchecked = base;
    Put32(unchecked, 4 + QBR_OFF_HAS_CRC, 0);
    unchecked[4 + 4] ^= 0x10;           // serial
    unchecked[base.size() - 1] ^= 0x01; // last body byte: 'y' -> 'x'
    for (Feeding mode : kModes) {
        SCOPED_TRACE(Name(mode));
        CQbrReceiver r;
        const Fed fed = FeedAs(r, unchecked, mode);
        EXPECT_EQ(fed.errors, 0);
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(Body(fed.events[0]), "crc bodx");
    }
}

TEST(QbrReceiver, RefusedHeads) {
    const auto base = Frames(Msg(4, "body"))[0];
    auto with = [&](size_t off, uint32_t value) {
        auto f = base;
        Put32(f, 4 + off, value);
        // Resealing makes the checksum fit the altered head. Otherwise each case would fail on its
        // checksum and say nothing about the rule it names.
        Reseal(f);
        return f;
    };
    // 4 body bytes and 68 of heads make 72, which fills the packet exactly: 73 goes beyond it, and
    // 71 leaves one byte unused.
    const uint32_t n = Get32(base, 4 + QBR_OFF_CHUNK_LEN);
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"kind 0", with(QBR_OFF_KIND, 0)},
        {"kind 3", with(QBR_OFF_KIND, 3)},
        {"id 0", with(QBR_OFF_MSG_ID, 0)},
        {"id negative", with(QBR_OFF_MSG_ID, 0x80000000u)},
        {"fragment 0", with(QBR_OFF_FRAGMENT, 0)},
        {"fragment negative", with(QBR_OFF_FRAGMENT, 0xFFFFFFFFu)},
        {"chunk length negative", with(QBR_OFF_CHUNK_LEN, 0xFFFFFFFFu)},
        {"chunk length beyond", with(QBR_OFF_CHUNK_LEN, n + 1)},
    };
    for (const auto& c : cases) {
        for (Feeding mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + " " + Name(mode));
            CQbrReceiver r;
            const Fed fed = FeedAs(r, c.frame, mode);
            EXPECT_EQ(fed.errors, 1);
            EXPECT_EQ(fed.firstErrorAt, c.frame.size());
            EXPECT_TRUE(fed.events.empty());
        }
    }
    // A chunk length below the room in the packet is no error: the packet is taken, the
    // bytes after the chunk are ignored (here the message then lacks its last body byte
    // and is dropped).
    auto shorter = base;
    Put32(shorter, 4 + QBR_OFF_CHUNK_LEN, n - 1);
    Reseal(shorter);
    CQbrReceiver r;
    const Fed fed = FeedAs(r, shorter, Feeding::Whole);
    EXPECT_EQ(fed.errors, 0);
    EXPECT_TRUE(fed.events.empty());
}

TEST(QbrReceiver, MessageFragmentOrder) {
    // With the 68 bytes of heads, a body of 5000 makes two frames and one of 9000 makes three, as
    // asserted below.
    auto frames7 = Frames(Msg(7, std::string(5000, '7')));
    auto frames8 = Frames(Msg(8, "eight"));
    auto frames9 = Frames(Msg(9, std::string(5000, '9')));
    auto frames10 = Frames(Msg(10, std::string(9000, 'a')));
    ASSERT_EQ(frames7.size(), 2u);
    ASSERT_EQ(frames10.size(), 3u);
    // A fragment that does not continue the message in progress ends that message and is lost
    // itself. For the repeated fragment, the second copy of fragment 1 ends message 10, and
    // fragments 2 and 3 then arrive with nothing in progress, so nothing is delivered. In the
    // interleaved case message 9 gets through because 8 has already ended 7.
    const struct {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<int32_t> delivered;
    } cases[] = {
        // A fragment 2 with nothing in progress is dropped.
        {"stray fragment", Join({frames9[1], frames8[0]}), {8}},
        // Message 8 starting while 7 is incomplete abandons 7 and is itself dropped.
        {"interleaved start", Join({frames7[0], frames8[0], frames9[0], frames9[1]}), {9}},
        // A fragment out of order abandons the message.
        {"skipped fragment", Join({frames10[0], frames10[2], frames8[0]}), {8}},
        {"repeated fragment", Join({frames10[0], frames10[0], frames10[1], frames10[2]}), {}},
        {"foreign fragment", Join({frames7[0], frames9[1], frames7[1], frames8[0]}), {8}},
        {"in order",
         Join({frames7[0], frames7[1], frames10[0], frames10[1], frames10[2]}),
         {7, 10}},
    };
    for (const auto& c : cases) {
        for (Feeding mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + " " + Name(mode));
            CQbrReceiver r;
            const Fed fed = FeedAs(r, c.stream, mode);
            // A broken order of message fragments costs the message but is not reported as an
            // error; replies are stricter, as the next test shows.
            EXPECT_EQ(fed.errors, 0);
            std::vector<int32_t> ids;
            for (const auto& e : fed.events) {
                ids.push_back(e.info.nMsgId);
            }
            EXPECT_EQ(ids, c.delivered);
        }
    }
}

TEST(QbrReceiver, ReplyRules) {
    const auto r4 = Frames(Reply(4, "four"));
    const auto r5 = Frames(Reply(5, std::string(9000, '5')));
    const auto r6 = Frames(Reply(6, "six"));
    ASSERT_EQ(r5.size(), 3u);
    // An older id or a fragment already taken is ignored. A newer id, a skipped fragment or a
    // reply when none is awaited is an error.
    const struct {
        const char* name;
        int32_t expected;
        std::vector<uint8_t> stream;
        int errors;
        std::vector<int32_t> replies;
        // Completing the reply clears the awaited id to 0, and so do the errors for a newer id and
        // for a gap. It stays 5 while fragments are still to come.
        int32_t expectedAfter;
    } cases[] = {
        {"whole reply", 5, Join(r5), 0, {5}, 0},
        {"older reply ignored", 5, Join({r4[0], r5[0], r5[1], r5[2]}), 0, {5}, 0},
        {"repeated fragment ignored", 5, Join({r5[0], r5[0], r5[1], r5[1], r5[2]}), 0, {5}, 0},
        {"newer reply", 5, r6[0], 1, {}, 0},
        {"gap", 5, Join({r5[0], r5[2]}), 1, {}, 0},
        {"nothing awaited", 0, r4[0], 1, {}, 0},
        {"after completion nothing is awaited", 5, Join({Join(r5), r5[0]}), 1, {5}, 0},
        {"incomplete", 5, Join({r5[0], r5[1]}), 0, {}, 5},
    };
    for (const auto& c : cases) {
        for (Feeding mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + " " + Name(mode));
            CQbrReceiver r;
            r.ExpectReply(c.expected);
            const Fed fed = FeedAs(r, c.stream, mode);
            // In the case of a fragment after completion, one whole read both delivers reply 5 and
            // fails. Events finished before the error are therefore still handed over.
            EXPECT_EQ(fed.errors, c.errors);
            std::vector<int32_t> ids;
            for (const auto& e : fed.events) {
                EXPECT_EQ(e.kind, QbrRecvEvent::Reply);
                EXPECT_EQ(e.message.head.nCode, 10u);
                ids.push_back(e.info.nMsgId);
            }
            EXPECT_EQ(ids, c.replies);
            // Starting from -1, which no case expects, shows that GetExpectedReply really writes
            // the id.
            int32_t id = -1;
            int32_t last = -1;
            r.GetExpectedReply(id, last);
            EXPECT_EQ(id, c.expectedAfter);
        }
    }
}

TEST(QbrReceiver, ReplyThatFailsToDecodeKeepsTheExpectation) {
    // A reply whose payload is too short for a message head.
    std::vector<uint8_t> packet(56 + 10);
    Put32(packet, 0, QBR_PACKET_REPLY);
    Put32(packet, QBR_OFF_MSG_ID, 5);
    Put32(packet, QBR_OFF_FRAGMENT, 1);
    Put32(packet, QBR_OFF_LAST, 1);
    Put32(packet, QBR_OFF_CHUNK_LEN, 10);
    CQbrReceiver r;
    r.ExpectReply(5);
    const Fed fed = FeedAs(r, RawFrame(66, packet), Feeding::Whole);
    EXPECT_EQ(fed.errors, 0);
    EXPECT_TRUE(fed.events.empty());
    int32_t id = 0;
    int32_t last = 0;
    r.GetExpectedReply(id, last);
    EXPECT_EQ(id, 5);
    // The fragment was counted before its payload was decoded, so 1 stays as the last fragment
    // although no reply was delivered.
    EXPECT_EQ(last, 1);
    // A late reply for an id that is no longer awaited is ignored as older.
    r.ExpectReply(6);
    const Fed late = FeedAs(r, Stream(Reply(5, "late")), Feeding::Whole);
    EXPECT_EQ(late.errors, 0);
    EXPECT_TRUE(late.events.empty());
    const Fed own = FeedAs(r, Stream(Reply(6, "own")), Feeding::Whole);
    ASSERT_EQ(own.events.size(), 1u);
    EXPECT_EQ(Body(own.events[0]), "own");
}

TEST(QbrReceiver, MessagesThatDecodeToNothingAreDroppedQuietly) {
    auto frameOf = [](uint32_t kind, const std::vector<uint8_t>& payload) {
        // The packet is left with a checksum flag of 0, so these payloads get past the checksum
        // and fail in decoding. A payload of one byte gives a length of 57, the shortest accepted
        // with a chunk.
        std::vector<uint8_t> packet(56);
        Put32(packet, 0, kind);
        Put32(packet, QBR_OFF_MSG_ID, 5);
        Put32(packet, QBR_OFF_FRAGMENT, 1);
        Put32(packet, QBR_OFF_LAST, 1);
        Put32(packet, QBR_OFF_CHUNK_LEN, static_cast<uint32_t>(payload.size()));
        packet.insert(packet.end(), payload.begin(), payload.end());
        return RawFrame(static_cast<int32_t>(packet.size()), packet);
    };
    // Two codec heads of 20 bytes and 27 message bytes. The sizes are consistent, 47 = 20 + 27 in
    // the outer head and 27 in the inner one, so the fault is the message itself, one byte short
    // of its 28.
    std::vector<uint8_t> storedShort(40 + 27);
    Put32(storedShort, 4, 47);
    Put32(storedShort, 16, 47);
    Put32(storedShort, 24, 27);
    Put32(storedShort, 36, 27);
    // All 28 message bytes are present and the codec sizes agree, but the length word at message
    // offset 24 promises a body byte that is not there.
    std::vector<uint8_t> lyingBody(40 + 28);
    Put32(lyingBody, 4, 48);
    Put32(lyingBody, 16, 48);
    Put32(lyingBody, 24, 28);
    Put32(lyingBody, 36, 28);
    Put32(lyingBody, 40 + 24, 1);
    const std::vector<uint8_t> payloads[] = {
        std::vector<uint8_t>(1),        // shorter than a codec head
        std::vector<uint8_t>(19, 0),    // still shorter
        std::vector<uint8_t>(25, 0),    // a stored head, then a short inner head
        storedShort,                    // a message shorter than its head and length
        lyingBody,                      // a body length beyond the bytes
        std::vector<uint8_t>(64, 0xEE), // garbage heads
    };
    for (const auto& p : payloads) {
        SCOPED_TRACE(p.size());
        CQbrReceiver r;
        auto bytes = frameOf(QBR_PACKET_MESSAGE, p);
        const auto good = Stream(Msg(6, "fine"));
        bytes.insert(bytes.end(), good.begin(), good.end());
        const Fed fed = FeedAs(r, bytes, Feeding::Whole);
        EXPECT_EQ(fed.errors, 0);
        // The good message behind it, in the same read, shows that the dropped frame was taken out
        // of the buffer completely.
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].info.nMsgId, 6);
    }
}

TEST(QbrReceiver, ReassemblyStopsAtTheCap) {
    // Chunks of 4000 bytes until just past 16 MiB.
    const size_t pieces = QBR_MAX_REASSEMBLY / 4004 + 2;
    CByteBuffer chunks;
    std::vector<uint8_t> payload(pieces * 4000, 0x33);
    QbrSplitChunks(payload.data(), payload.size(), chunks, 4000);
    for (uint32_t kind : {QBR_PACKET_MESSAGE, QBR_PACKET_REPLY}) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> stream;
        uint32_t serial = 0;
        QbrSendFragments(
            chunks, kind, 5, false, false, [&] { return ++serial; },
            [&](const CByteBuffer& f) {
                stream.insert(stream.end(), f.At(0), f.At(0) + f.GetSize());
                return true;
            });
        CQbrReceiver r;
        r.ExpectReply(5);
        const Fed fed = FeedAs(r, stream, Feeding::Whole);
        EXPECT_EQ(fed.errors, 0);
        EXPECT_TRUE(fed.events.empty());
        if (kind == QBR_PACKET_REPLY) {
            // Dropped like a reply that fails to decode: the expectation stays.
            int32_t id = 0;
            int32_t last = 0;
            r.GetExpectedReply(id, last);
            EXPECT_EQ(id, 5);
            // Fragments are still counted after the reply has been given up, up to the last piece,
            // so the rest of it causes no error.
            EXPECT_EQ(last, static_cast<int32_t>(pieces));
            r.ExpectReply(6);
        }
        // What follows still arrives.
        const Fed next =
            FeedAs(r, Stream(kind == QBR_PACKET_MESSAGE ? Msg(6, "after") : Reply(6, "after")),
                   Feeding::Whole);
        EXPECT_EQ(next.errors, 0);
        ASSERT_EQ(next.events.size(), 1u);
        EXPECT_EQ(Body(next.events[0]), "after");
    }
}

TEST(QbrReceiver, ResetStartsOver) {
    CQbrReceiver r;
    r.ExpectReply(3);
    auto half = Frames(Msg(1, std::string(5000, 'h')))[0];
    // The first frame has 4060 bytes. Half of it holds the length word but not the whole packet,
    // so the receiver has to keep it and wait.
    half.resize(half.size() / 2);
    FeedAs(r, half, Feeding::Whole);
    EXPECT_GT(r.GetBufferedSize(), 0u);
    r.Reset();
    EXPECT_EQ(r.GetBufferedSize(), 0u);
    int32_t id = -1;
    int32_t last = -1;
    r.GetExpectedReply(id, last);
    // Reset drops the awaited reply along with the buffered bytes.
    EXPECT_EQ(id, 0);
    // Had the half frame stayed, these bytes would be taken as its missing part and the message
    // would be lost.
    const Fed fed = FeedAs(r, Stream(Msg(2, "fresh")), Feeding::Whole);
    ASSERT_EQ(fed.events.size(), 1u);
    EXPECT_EQ(Body(fed.events[0]), "fresh");
}

} // namespace
