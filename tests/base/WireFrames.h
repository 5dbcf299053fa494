// Builders of frames and streams for the wire tests.
#pragma once

#include "base/QbrCrc32.h"
#include "base/QbrWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// An empty buffer gets its own branch, so At(0) is never asked for a byte that does not exist.
inline std::vector<uint8_t> ToVector(const CByteBuffer& b) {
    return b.GetSize() == 0 ? std::vector<uint8_t>()
                            : std::vector<uint8_t>(b.At(0), b.At(0) + b.GetSize());
}

// Writes the low byte first: 0x01020304 lands as 04 03 02 01. Nothing is resized or checked, so v
// must already hold at + 4 bytes.
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    }
}

// Each byte is widened to uint32_t before its shift; as a promoted int, a top byte of 0x80 or more
// would reach the sign bit.
inline uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t{v[at]} | uint32_t{v[at + 1]} << 8 | uint32_t{v[at + 2]} << 16 |
           uint32_t{v[at + 3]} << 24;
}

struct MessageParams {
    uint32_t kind = QBR_PACKET_MESSAGE;
    int32_t msgId = 1;
    uint32_t code = 0;
    std::string body;
    bool needReply = false;
    bool crc = true;
    // Borrowed, not copied: the key bytes must outlive the Frames call.
    const uint8_t* key = nullptr;
    uint32_t cipher = 0;
    uint32_t compress = 0;
    int maxFragment = QBR_MAX_FRAGMENT_DATA;
};

// The frames of one message, each a whole [L][packet].
inline std::vector<std::vector<uint8_t>> Frames(const MessageParams& m) {
    QBR_MESSAGE_HEAD head;
    head.nCode = m.code;
    CByteBuffer chunks;
    EXPECT_TRUE(QbrEncodeMessage(head, m.body.data(), static_cast<uint32_t>(m.body.size()), m.key,
                                 128, m.cipher, m.compress, m.maxFragment, chunks));
    std::vector<std::vector<uint8_t>> frames;
    // Restarts with every call, so the frames of two messages joined into one stream repeat
    // serials from 1.
    uint32_t serial = 0;
    QbrSendFragments(
        chunks, m.kind, m.msgId, m.needReply, m.crc, [&] { return ++serial; },
        [&](const CByteBuffer& f) {
            frames.push_back(ToVector(f));
            return true;
        });
    return frames;
}

inline std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline std::vector<uint8_t> Stream(const MessageParams& m) {
    return Join(Frames(m));
}

// Recomputes the CRC of a frame after a test changed it (when bHasCrc is set).
inline void Reseal(std::vector<uint8_t>& frame) {
    // Field offsets count from the packet, so 4 skips the length prefix.
    if (Get32(frame, 4 + QBR_OFF_HAS_CRC) == 0) {
        return;
    }
    // Both fields must be zero while the checksum runs over the whole frame, length included; they
    // are filled in only afterwards.
    Put32(frame, 4 + QBR_OFF_HAS_CRC, 0);
    Put32(frame, 4 + QBR_OFF_CRC, 0);
    const uint32_t crc = CQbrCrc32::Compute(frame.data(), frame.size());
    Put32(frame, 4 + QBR_OFF_HAS_CRC, 1);
    Put32(frame, 4 + QBR_OFF_CRC, crc);
}
