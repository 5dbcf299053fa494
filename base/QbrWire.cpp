/*
 * Turns messages into the byte stream of the wire and back. On the way out a message gets its head
 * and length, an optional compression layer and an optional cipher layer, and the resulting
 * payload is cut into numbered, length-prefixed frames with an optional CRC. On the way in
 * CQbrReceiver collects raw bytes, cuts them into frames, checks each one, reassembles messages
 * and the awaited reply separately, decodes them and appends events for the caller. The reply
 * state has its own mutex, so a sender may register an expectation while another thread feeds; the
 * receive buffer and the message state have no lock and must stay with one feeding thread at a
 * time.
 */
#include "base/QbrWire.h"

#include "base/DailyLog.h"
#include "base/QbrAes.h"
#include "base/QbrCrc32.h"
#include "base/QbrEndian.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Reassembly buffers grow geometrically, so a long message is not copied once per fragment.
void AppendGrowing(CByteBuffer& buf, const void* data, size_t n) {
    // Reserves the larger of the exact need and twice the capacity: a full buffer of 4000 bytes
    // taking 100 more grows to 8000, while one without capacity gets just n.
    const size_t need = buf.GetSize() + n;
    if (need > buf.GetCapacity()) {
        buf.Reserve(std::max(need, buf.GetCapacity() * 2));
    }
    buf.Append(data, n);
}

} // namespace

// ---- heads -------------------------------------------------------------------------

void QBR_PACKET_HEAD::Write(uint8_t* out) const {
    // The array order is the wire layout: word i goes to byte 4 * i, so nMsgId at index 6 lands on
    // byte 24, where Read looks for it. Moving an entry also breaks the CRC offsets that are
    // patched into finished frames.
    const uint32_t words[13] = {nKind,
                                nSerial,
                                bHasCrc,
                                dwCrc,
                                dwReserved4,
                                dwReserved5,
                                static_cast<uint32_t>(nMsgId),
                                static_cast<uint32_t>(nFragment),
                                bLastFragment,
                                dwReserved9,
                                bNeedReply,
                                dwReserved11,
                                dwReserved12};
    for (int i = 0; i < 13; ++i) {
        QbrStoreU32(out + 4 * i, words[i]);
    }
}

// Reads 52 bytes without a length check, so the caller must know that they are there; HandlePacket
// tests the packet length first.
QBR_PACKET_HEAD QBR_PACKET_HEAD::Read(const uint8_t* in) {
    QBR_PACKET_HEAD h;
    h.nKind = QbrLoadU32(in);
    h.nSerial = QbrLoadU32(in + 4);
    h.bHasCrc = QbrLoadU32(in + 8);
    h.dwCrc = QbrLoadU32(in + 12);
    h.dwReserved4 = QbrLoadU32(in + 16);
    h.dwReserved5 = QbrLoadU32(in + 20);
    h.nMsgId = QbrLoadI32(in + 24);
    h.nFragment = QbrLoadI32(in + 28);
    h.bLastFragment = QbrLoadU32(in + 32);
    h.dwReserved9 = QbrLoadU32(in + 36);
    h.bNeedReply = QbrLoadU32(in + 40);
    h.dwReserved11 = QbrLoadU32(in + 44);
    h.dwReserved12 = QbrLoadU32(in + 48);
    return h;
}

// ---- message records ---------------------------------------------------------------

QBR_MESSAGE::QBR_MESSAGE(QBR_MESSAGE&& other) noexcept
    : head(other.head), nBodyLen(std::exchange(other.nBodyLen, 0)),
      pBody(std::exchange(other.pBody, nullptr)) {}

// The old body is released before the other one is taken over, and the self test keeps an object
// from deleting the body it is about to keep. The source keeps its head but ends with no body.
QBR_MESSAGE& QBR_MESSAGE::operator=(QBR_MESSAGE&& other) noexcept {
    if (this != &other) {
        delete[] pBody;
        head = other.head;
        nBodyLen = std::exchange(other.nBodyLen, 0);
        pBody = std::exchange(other.pBody, nullptr);
    }
    return *this;
}

// The body is owned and released with delete[], so whatever is stored in pBody must come from new
// uint8_t[].
QBR_MESSAGE::~QBR_MESSAGE() {
    delete[] pBody;
}

// Pointer and length are reset together, so a second call or the destructor finds nothing left to
// release. The head is not touched.
void FreeQbrMessageBody(QBR_MESSAGE* message) {
    if (message == nullptr) {
        return;
    }
    delete[] message->pBody;
    message->pBody = nullptr;
    message->nBodyLen = 0;
}

// The old body is freed before the new one is read, so body must not point into the message's own
// block. A null body or a length of 0 leaves the message with a null pointer and length 0.
void SetQbrMessageBody(QBR_MESSAGE& message, const void* body, size_t n) {
    FreeQbrMessageBody(&message);
    if (n == 0 || body == nullptr) {
        return;
    }
    message.pBody = new uint8_t[n];
    std::memcpy(message.pBody, body, n);
    message.nBodyLen = static_cast<uint32_t>(n);
}

// Makes a deep copy. Without the self test, SetQbrMessageBody would free the very body it is to
// copy from. A null source body counts as length 0 whatever nBodyLen says.
void CopyQbrMessage(const QBR_MESSAGE& src, QBR_MESSAGE& dst) {
    if (&src == &dst) {
        return;
    }
    dst.head = src.head;
    SetQbrMessageBody(dst, src.pBody, src.pBody != nullptr ? src.nBodyLen : 0);
}

// ---- building ----------------------------------------------------------------------

void QbrBuildRaw(const void* data, uint32_t n, CByteBuffer& out) {
    uint8_t len[4];
    QbrStoreU32(len, n);
    out.Clear();
    out.Append(len, 4);
    out.Append(data, n);
}

void QbrBuildGreeting(CByteBuffer& out) {
    QbrBuildRaw(QBR_HELLO_TEXT, static_cast<uint32_t>(QBR_HELLO_SIZE), out);
}

// Lays the message out in one contiguous block of 28 + bodyLen bytes, the form the compressor
// needs. The fields must stay in step with WriteMessagePrefix and ReadMessage.
void QbrBuildMessageBytes(const QBR_MESSAGE_HEAD& head, const void* body, uint32_t bodyLen,
                          CByteBuffer& out) {
    uint8_t h[QBR_MESSAGE_HEAD::kSize + 4];
    QbrStoreU32(h, head.dwReserved0);
    QbrStoreU32(h + 4, head.nCode);
    for (int i = 0; i < 4; ++i) {
        QbrStoreU32(h + 8 + 4 * i, head.dwReserved[i]);
    }
    // The length word must agree with the bytes that follow, so a null body forces it to 0 before
    // it is written.
    if (body == nullptr) {
        bodyLen = 0;
    }
    QbrStoreU32(h + 24, bodyLen);
    out.Clear();
    out.Reserve(sizeof h + bodyLen);
    out.Append(h, sizeof h);
    out.Append(body, bodyLen);
}

// Each piece is preceded by its own length: 10 bytes with a max of 4 become pieces of 4, 4 and 2,
// or 22 bytes in all, exactly what the reservation gives with 10 + (2 + 1) * 4. A max of 0 or less
// leaves the output empty, which QbrEncodeMessage reports as failure.
void QbrSplitChunks(const uint8_t* payload, size_t n, CByteBuffer& chunks, int max) {
    chunks.Clear();
    if (max <= 0 || payload == nullptr) {
        return;
    }
    const size_t step = static_cast<size_t>(max);
    chunks.Reserve(n + (n / step + 1) * 4);
    size_t pos = 0;
    while (pos < n) {
        const size_t take = n - pos > step ? step : n - pos;
        uint8_t len[4];
        QbrStoreU32(len, static_cast<uint32_t>(take));
        chunks.Append(len, 4);
        chunks.Append(payload + pos, take);
        pos += take;
    }
}

// The inverse of QbrSplitChunks. Empty input succeeds with an empty payload; after a failure the
// payload still holds the pieces joined so far, so callers must go by the return value.
bool QbrJoinChunks(const uint8_t* chunks, size_t n, CByteBuffer& payload, int max) {
    payload.Clear();
    size_t pos = 0;
    while (pos < n) {
        if (n - pos < 4) {
            QbrLog("packet decompose error! len = %ld", static_cast<long>(n - pos));
            return false;
        }
        const int32_t len = QbrLoadI32(chunks + pos);
        pos += 4;
        if (len > max) {
            QbrLog("packet length error! len = %ld", static_cast<long>(len));
            return false;
        }
        // The length is compared with what is left rather than added to pos, so a huge value
        // cannot wrap the sum and slip through.
        if (len < 0 || static_cast<size_t>(len) > n - pos) {
            QbrLog("packet decompose error! len = %ld", static_cast<long>(len));
            return false;
        }
        AppendGrowing(payload, chunks + pos, static_cast<size_t>(len));
        pos += static_cast<size_t>(len);
    }
    return true;
}

void QbrBuildFrame(const QBR_PACKET_HEAD& head, const uint8_t* chunk, uint32_t n, bool crc,
                   CByteBuffer& frame) {
    uint8_t h[4 + QBR_PACKET_HEAD::kSize + 4];
    // The leading length word does not count itself: a frame takes length + 4 bytes, which is how
    // FrameAll steps from one to the next.
    QbrStoreU32(h, static_cast<uint32_t>(QBR_OFF_CHUNK + n));
    QBR_PACKET_HEAD copy = head;
    // The CRC covers the whole frame, length word included, while both CRC words are 0. They are
    // therefore cleared here and filled in only after the sum is known; ValidatePacket clears them
    // again before it computes.
    copy.bHasCrc = 0;
    copy.dwCrc = 0;
    copy.Write(h + 4);
    QbrStoreU32(h + 4 + QBR_PACKET_HEAD::kSize, n);
    frame.Clear();
    frame.Reserve(sizeof h + n);
    frame.Append(h, sizeof h);
    frame.Append(chunk, n);
    if (crc) {
        const uint32_t value = CQbrCrc32::Compute(frame.At(0), frame.GetSize());
        // The QBR_OFF_ offsets count from the packet head, hence the extra 4 for the length word
        // in front of it.
        QbrStoreU32(frame.At(4 + QBR_OFF_HAS_CRC), 1);
        QbrStoreU32(frame.At(4 + QBR_OFF_CRC), value);
    }
}

// Sends one frame per piece of a buffer made by QbrSplitChunks. It stops at the first piece whose
// length overruns the buffer or whose send fails, so earlier frames may already be out when it
// returns false. A buffer without pieces also gives false.
bool QbrSendFragments(const CByteBuffer& chunks, uint32_t kind, int32_t msgId, bool needReply,
                      bool crc, const std::function<uint32_t()>& nextSerial,
                      const std::function<bool(const CByteBuffer& frame)>& send) {
    const uint8_t* p = chunks.At(0);
    const size_t total = chunks.GetSize();
    size_t pos = 0;
    int32_t fragment = 0;
    CByteBuffer frame;
    while (total - pos >= 4) {
        const uint32_t n = QbrLoadU32(p + pos);
        if (n > total - pos - 4) {
            return false;
        }
        QBR_PACKET_HEAD head;
        head.nKind = kind;
        head.nMsgId = msgId;
        head.bNeedReply = needReply ? 1 : 0;
        // The message id is shared by all fragments, but each frame draws a serial of its own,
        // which is used up even if the send then fails.
        head.nSerial = nextSerial();
        head.nFragment = ++fragment;
        const size_t after = pos + 4 + n;
        // With the 22 bytes of pieces 4, 4 and 2, the bytes left after each piece are 14, 6 and 0,
        // so only the third frame is marked last.
        head.bLastFragment = total - after <= 4 ? 1 : 0;
        QbrBuildFrame(head, p + pos + 4, n, crc, frame);
        if (!send(frame)) {
            return false;
        }
        pos = after;
    }
    return fragment > 0;
}

namespace {

// Flags that may stand in a method word beside the algorithm. The decoder masks them off before it
// tests for AES or zlib.
constexpr uint32_t kDirectionBits = QBR_CODEC_ENCODE | QBR_CODEC_DECODE;
// The 24-byte message head plus its length word, 28 bytes in all.
constexpr size_t kMessagePrefix = QBR_MESSAGE_HEAD::kSize + 4;
// The compression head and the message head with the body length: three whole blocks.
constexpr size_t kStoredPrefix = QBR_CODEC_HEAD::kSize + kMessagePrefix;
// QbrDecodePayload deciphers this prefix on its own and then starts the body at the next block.
// With a partial block here, the prefix would be cut short and the body would begin inside a
// block.
static_assert(kStoredPrefix % CQbrAes::kBlockSize == 0);

void WriteMessagePrefix(const QBR_MESSAGE_HEAD& head, uint32_t bodyLen, uint8_t* out) {
    QbrStoreU32(out, head.dwReserved0);
    QbrStoreU32(out + 4, head.nCode);
    for (int i = 0; i < 4; ++i) {
        QbrStoreU32(out + 8 + 4 * i, head.dwReserved[i]);
    }
    QbrStoreU32(out + QBR_MESSAGE_HEAD::kSize, bodyLen);
}

// Reads [head 24][u32 length][body] into the message with a new copy of the body.
bool ReadMessage(const uint8_t* p, size_t n, QBR_MESSAGE& message) {
    // Bytes beyond the stated body length are ignored, while a length beyond the available bytes
    // is refused. In that case the head has already been overwritten, but no body is set.
    if (n < kMessagePrefix) {
        return false;
    }
    message.head.dwReserved0 = QbrLoadU32(p);
    message.head.nCode = QbrLoadU32(p + 4);
    for (int i = 0; i < 4; ++i) {
        message.head.dwReserved[i] = QbrLoadU32(p + 8 + 4 * i);
    }
    const int32_t bodyLen = QbrLoadI32(p + QBR_MESSAGE_HEAD::kSize);
    const size_t left = n - kMessagePrefix;
    if (bodyLen < 0 || static_cast<size_t>(bodyLen) > left) {
        return false;
    }
    SetQbrMessageBody(message, p + kMessagePrefix, static_cast<size_t>(bodyLen));
    return true;
}

// Keeps its capacity between calls, so deciphering does not allocate each time. Its content lasts
// only until the next decode on the same thread, which is enough because the message gets its own
// copy of the body.
thread_local std::vector<uint8_t> t_scratch;

} // namespace

// Produces [outer head][inner head][message], where the inner layer is compression and the outer
// one the cipher, so the inner head is enciphered too. On failure the payload stays empty and
// nothing can be sent by mistake.
bool QbrEncodePayload(const QBR_MESSAGE_HEAD& head, const void* body, uint32_t bodyLen,
                      const uint8_t* key, int keyBits, uint32_t cipher, uint32_t compress,
                      CByteBuffer& payload) {
    payload.Clear();
    const auto* data = static_cast<const uint8_t*>(body);
    if (data == nullptr) {
        bodyLen = 0;
    }
    const size_t s = kMessagePrefix + bodyLen;
    uint8_t prefix[kStoredPrefix];
    WriteMessagePrefix(head, bodyLen, prefix + QBR_CODEC_HEAD::kSize);
    // The inner layer in two pieces: a head (with the message's own head when stored) and
    // the rest.
    const uint8_t* a = prefix;
    size_t na = kStoredPrefix;
    const uint8_t* b = data;
    // For a stored message the second piece is the caller's own buffer, so the body goes into the
    // payload without an intermediate copy.
    size_t nb = bodyLen;
    QBR_CODEC_HEAD inner;
    inner.nOrigSize = static_cast<uint32_t>(s);
    inner.nDataSize = static_cast<uint32_t>(s);
    std::vector<uint8_t> packed;
    if ((compress & QBR_COMPRESS_ZLIB) != 0) {
        CByteBuffer message;
        QbrBuildMessageBytes(head, data, bodyLen, message);
        if (QbrCompress(message.At(0), message.GetSize(), packed)) {
            inner.dwMethod = compress;
            inner.nDataSize = static_cast<uint32_t>(packed.size());
            // The message head is now inside the packed data, so the first piece shrinks to the
            // codec head alone; sending the whole prefix would repeat the message head.
            na = QBR_CODEC_HEAD::kSize;
            b = packed.data();
            nb = packed.size();
        }
        // A failed compression falls back to storing.
    }
    // Written only now because method and size depend on whether compression worked. It fills just
    // the codec head's part of the prefix and leaves the message head behind it intact.
    inner.Write(prefix);
    const size_t innerLen = na + nb;
    QBR_CODEC_HEAD outer;
    outer.nOrigSize = static_cast<uint32_t>(innerLen);
    if (cipher == 0) {
        outer.nDataSize = static_cast<uint32_t>(innerLen);
        uint8_t* p = payload.AppendSpace(QBR_CODEC_HEAD::kSize + innerLen);
        outer.Write(p);
        std::memcpy(p + QBR_CODEC_HEAD::kSize, a, na);
        if (nb > 0) {
            std::memcpy(p + QBR_CODEC_HEAD::kSize + na, b, nb);
        }
        return true;
    }
    // A nonzero cipher without the AES bit, or a key that yields no cipher object, fails the call
    // instead of letting the message go out in plain form.
    const CQbrAes* aes = (cipher & QBR_CIPHER_AES) != 0 ? QbrKeyedAes(key, keyBits) : nullptr;
    if (aes == nullptr) {
        return false;
    }
    // The outer head carries both sizes so that the decoder can drop the padding: a stored body of
    // 100 bytes gives an inner layer of 20 + 28 + 100 = 148 bytes, and 148 is kept as nOrigSize
    // whatever the enciphered size is.
    const size_t e = CQbrAes::EcbSize(innerLen);
    outer.dwMethod = cipher;
    outer.nDataSize = static_cast<uint32_t>(e);
    uint8_t* p = payload.AppendSpace(QBR_CODEC_HEAD::kSize + e);
    if (p == nullptr) {
        return false;
    }
    outer.Write(p);
    QbrEncryptJoined(*aes, a, na, b, nb, p + QBR_CODEC_HEAD::kSize);
    return true;
}

// Frames a payload directly, without the intermediate buffer that QbrSendFragments reads. 9000
// bytes with a maxFragment of 4000 go out as fragments 1 to 3 with 4000, 4000 and 1000 bytes, the
// third marked last. An empty payload sends nothing and returns false.
bool QbrSendPayload(const uint8_t* payload, size_t n, int maxFragment, uint32_t kind, int32_t msgId,
                    bool needReply, bool crc, const std::function<uint32_t()>& nextSerial,
                    const std::function<bool(const CByteBuffer& frame)>& send) {
    if (payload == nullptr || maxFragment <= 0) {
        return false;
    }
    const size_t step = static_cast<size_t>(maxFragment);
    // Reused by later calls on the same thread, so send must finish with the frame or copy it
    // before it returns, and must not call QbrSendPayload itself.
    thread_local CByteBuffer frame;
    size_t pos = 0;
    int32_t fragment = 0;
    while (pos < n) {
        const size_t take = n - pos > step ? step : n - pos;
        QBR_PACKET_HEAD head;
        head.nKind = kind;
        head.nMsgId = msgId;
        head.bNeedReply = needReply ? 1 : 0;
        head.nSerial = nextSerial();
        head.nFragment = ++fragment;
        head.bLastFragment = pos + take == n ? 1 : 0;
        QbrBuildFrame(head, payload + pos, static_cast<uint32_t>(take), crc, frame);
        if (!send(frame)) {
            return false;
        }
        pos += take;
    }
    return fragment > 0;
}

// Encodes and splits in one step for callers that want the pieces in a buffer. A maxFragment of 0
// or less shows up as an empty result and so as failure.
bool QbrEncodeMessage(const QBR_MESSAGE_HEAD& head, const void* body, uint32_t bodyLen,
                      const uint8_t* key, int keyBits, uint32_t cipher, uint32_t compress,
                      int maxFragment, CByteBuffer& chunks) {
    CByteBuffer payload;
    if (!QbrEncodePayload(head, body, bodyLen, key, keyBits, cipher, compress, payload)) {
        chunks.Clear();
        return false;
    }
    QbrSplitChunks(payload.At(0), payload.GetSize(), chunks, maxFragment);
    return chunks.GetSize() > 0;
}

// ---- decoding ----------------------------------------------------------------------

bool QbrDecodePayload(const uint8_t* payload, size_t n, const uint8_t* key, int keyBits,
                      QBR_MESSAGE& message) {
    // Any earlier body is released first, so a failed decode leaves the message without one; its
    // head may have changed.
    FreeQbrMessageBody(&message);
    if (payload == nullptr || n < QBR_CODEC_HEAD::kSize) {
        return false;
    }
    // The cipher layer.
    const QBR_CODEC_HEAD outer = QBR_CODEC_HEAD::Read(payload);
    const uint8_t* inner = payload + QBR_CODEC_HEAD::kSize;
    const size_t left = n - QBR_CODEC_HEAD::kSize;
    // Without a cipher the inner layer is simply everything after the outer head, and the sizes in
    // that head are not consulted.
    size_t innerLen = left;
    if (outer.dwMethod != 0) {
        // The enciphered bytes must match the stated size exactly, and the original size may not
        // exceed them, because it becomes innerLen and bounds the reads below.
        if (left != outer.nDataSize || outer.nOrigSize > left ||
            ((outer.dwMethod & ~kDirectionBits) & QBR_CIPHER_AES) == 0) {
            return false;
        }
        const CQbrAes* aes = QbrKeyedAes(key, keyBits);
        if (aes == nullptr) {
            return false;
        }
        constexpr size_t B = CQbrAes::kBlockSize;
        innerLen = outer.nOrigSize;
        if (innerLen >= kStoredPrefix) {
            uint8_t prefix[kStoredPrefix];
            // ECB blocks are independent, so the first three can be deciphered alone to see
            // whether the message is stored. If it is compressed, this result is dropped and the
            // whole layer is deciphered further down.
            aes->DecryptBlocks(inner, prefix, kStoredPrefix / B);
            const QBR_CODEC_HEAD stored = QBR_CODEC_HEAD::Read(prefix);
            if (stored.dwMethod == 0) {
                // Stored: the body is deciphered straight into the message's block.
                const uint8_t* msg = prefix + QBR_CODEC_HEAD::kSize;
                const int32_t bodyLen = QbrLoadI32(msg + QBR_MESSAGE_HEAD::kSize);
                // The subtraction cannot wrap, since innerLen is known to be at least
                // kStoredPrefix here.
                if (bodyLen < 0 || static_cast<size_t>(bodyLen) > innerLen - kStoredPrefix) {
                    return false;
                }
                message.head.dwReserved0 = QbrLoadU32(msg);
                message.head.nCode = QbrLoadU32(msg + 4);
                for (int i = 0; i < 4; ++i) {
                    message.head.dwReserved[i] = QbrLoadU32(msg + 8 + 4 * i);
                }
                if (bodyLen == 0) {
                    return true;
                }
                // Rounds up to whole blocks: a body of 100 bytes needs 7 blocks, so the allocation
                // has 112 bytes while nBodyLen stays 100. The allocation may thus be longer than
                // the body.
                const size_t blocks = (static_cast<size_t>(bodyLen) + B - 1) / B;
                const size_t whole = left / B - kStoredPrefix / B;
                auto* out = new uint8_t[blocks * B];
                const uint8_t* from = inner + kStoredPrefix;
                // The body never needs more than one block beyond the whole ones, because its
                // length is bounded by left - 48. With left = 154 and a body of 100 there are 6
                // whole blocks for the 7 needed, and the last is made from the remaining 154 % 16
                // = 10 bytes.
                if (blocks <= whole) {
                    aes->DecryptBlocks(from, out, blocks);
                } else {
                    // The last block is the zero-padded part of a block at the end.
                    aes->DecryptBlocks(from, out, whole);
                    uint8_t last[B] = {};
                    std::memcpy(last, from + whole * B, left % B);
                    aes->DecryptBlocks(last, out + whole * B, 1);
                }
                // From here the message owns the block and releases it with delete[].
                message.pBody = out;
                message.nBodyLen = static_cast<uint32_t>(bodyLen);
                return true;
            }
        }
        std::vector<uint8_t>& plain = t_scratch;
        plain.resize(CQbrAes::EcbSize(left));
        if (aes->DecryptEcb(inner, left, plain.data(), plain.size()) == 0) {
            return false;
        }
        // The following steps read from the thread's scratch buffer. innerLen is still the
        // original size, so padding at the end is left out.
        inner = plain.data();
    }
    // The compression layer.
    if (innerLen < QBR_CODEC_HEAD::kSize) {
        return false;
    }
    const QBR_CODEC_HEAD packed = QBR_CODEC_HEAD::Read(inner);
    const uint8_t* data = inner + QBR_CODEC_HEAD::kSize;
    const size_t dataLen = innerLen - QBR_CODEC_HEAD::kSize;
    // An enciphered stored message gets here only if it is shorter than the prefix, and then
    // ReadMessage refuses it; otherwise this is the path for messages sent without a cipher.
    if (packed.dwMethod == 0) {
        return ReadMessage(data, dataLen, message);
    }
    if (dataLen != packed.nDataSize ||
        ((packed.dwMethod & ~kDirectionBits) & QBR_COMPRESS_ZLIB) == 0) {
        return false;
    }
    // The original size comes from the stream, so it is cut to QBR_MAX_DECODED_SIZE before it
    // serves as the output limit.
    const size_t cap = std::min<size_t>(packed.nOrigSize, QBR_MAX_DECODED_SIZE);
    std::vector<uint8_t> plain;
    if (!QbrUncompress(data, dataLen, plain, cap)) {
        return false;
    }
    return ReadMessage(plain.data(), plain.size(), message);
}

// Expects a QBR_SOCKET_INFO in its memory form followed by length-prefixed pieces, unlike
// DecodeAssembled, whose payload has no piece lengths. info is filled in even if joining or
// decoding then fails.
bool DecodeQbrMessage(const uint8_t* data, size_t size, const uint8_t* key, int keyBits,
                      int maxFragment, QBR_SOCKET_INFO& info, QBR_MESSAGE& message) {
    FreeQbrMessageBody(&message);
    if (data == nullptr || size < sizeof(QBR_SOCKET_INFO)) {
        return false;
    }
    std::memcpy(&info, data, sizeof info);
    CByteBuffer payload;
    if (!QbrJoinChunks(data + sizeof info, size - sizeof info, payload, maxFragment)) {
        return false;
    }
    return QbrDecodePayload(payload.At(0), payload.GetSize(), key, keyBits, message);
}

// Allows the bare head or a chunk of 1 to maxFragment bytes. With the chunk starting at byte 56
// (52 for the head, 4 for its length) and a maximum of 4000, that means lengths from 57 to 4056.
bool QbrIsValidPacketLength(int32_t length, int maxFragment) {
    if (length == static_cast<int32_t>(QBR_PACKET_HEAD::kHeadOnlySize)) {
        return true;
    }
    return length >= static_cast<int32_t>(QBR_OFF_CHUNK) + 1 &&
           length <= maxFragment + static_cast<int32_t>(QBR_OFF_CHUNK);
}

// ---- receiver ----------------------------------------------------------------------

CQbrReceiver::CQbrReceiver(int maxFragment)
    : m_nMaxFragment(maxFragment < 1                       ? 1
                     : maxFragment > QBR_MAX_FRAGMENT_DATA ? QBR_MAX_FRAGMENT_DATA
                                                           : maxFragment) {}

CQbrReceiver::~CQbrReceiver() = default;

// Prepares the receiver for a new stream: a partial frame left from the old one would shift all
// later framing, and a set m_bBroken would make later feeds fail.
void CQbrReceiver::Reset() {
    m_recvBuf.Clear();
    m_bBroken = false;
    m_msgBuf.Clear();
    m_nMsgId = 0;
    m_nMsgFragment = 0;
    ExpectReply(0);
}

// Replaces any earlier expectation and drops its partial reply; 0 cancels. A reply that arrives
// with nothing registered is treated as an error, so the id has to be registered before the
// request goes out.
void CQbrReceiver::ExpectReply(int32_t msgId) {
    std::lock_guard<std::mutex> lock(m_csReplyAsm);
    m_replyBuf.Clear();
    m_nExpectedReply = msgId;
    m_nReplyFragment = 0;
    m_bReplyTooLarge = false;
}

void CQbrReceiver::GetExpectedReply(int32_t& msgId, int32_t& lastFragment) const {
    std::lock_guard<std::mutex> lock(m_csReplyAsm);
    msgId = m_nExpectedReply;
    lastFragment = m_nReplyFragment;
}

// Lets the caller receive straight into the buffer, behind any partial frame. The n bytes count as
// content at once, so EndFeed or CancelFeed must follow before anything else uses the buffer.
uint8_t* CQbrReceiver::BeginFeed(size_t n) {
    m_nFeedBase = m_recvBuf.GetSize();
    const size_t need = m_nFeedBase + n;
    if (need > m_recvBuf.GetCapacity()) {
        m_recvBuf.Reserve(std::max(need, m_recvBuf.GetCapacity() * 2));
    }
    return m_recvBuf.AppendSpace(n);
}

// Removes the space added by BeginFeed and keeps the partial frame in front of it.
void CQbrReceiver::CancelFeed() {
    m_recvBuf.Truncate(m_nFeedBase);
}

bool CQbrReceiver::EndFeed(size_t got, const QbrRecvContext& context,
                           std::vector<QbrRecvEvent>& out) {
    // Cuts off what was not filled: with 4096 bytes requested and 100 received, the other 3996
    // would otherwise be framed as data. got must not exceed the size given to BeginFeed.
    m_recvBuf.Truncate(m_nFeedBase + got);
    if (m_bBroken) {
        m_recvBuf.Clear();
        return false;
    }
    return FrameAll(context, out);
}

// The copying counterpart of BeginFeed and EndFeed. With no data it still frames what is already
// buffered.
bool CQbrReceiver::Feed(const uint8_t* data, size_t n, const QbrRecvContext& context,
                        std::vector<QbrRecvEvent>& out) {
    if (m_bBroken) {
        return false;
    }
    if (n > 0 && data != nullptr) {
        AppendGrowing(m_recvBuf, data, n);
    }
    return FrameAll(context, out);
}

bool CQbrReceiver::FrameAll(const QbrRecvContext& context, std::vector<QbrRecvEvent>& out) {
    size_t pos = 0;
    bool ok = true;
    // Two frames of 64 bytes in a buffer of 150 are handled at positions 0 and 64; the 22 bytes
    // left at 128 are an incomplete frame and wait for the next feed. Events found before an error
    // stay in out.
    while (m_recvBuf.GetSize() - pos >= 4) {
        uint8_t* frame = m_recvBuf.At(pos);
        const int32_t length = QbrLoadI32(frame);
        if (!QbrIsValidPacketLength(length, m_nMaxFragment)) {
            // The stream cannot be framed any more: nothing after this is kept.
            m_bBroken = true;
            m_recvBuf.Clear();
            return false;
        }
        const size_t frameSize = static_cast<size_t>(length) + 4;
        if (m_recvBuf.GetSize() - pos < frameSize) {
            break;
        }
        // A frame that fails here is still consumed and ends this feed, but it does not set
        // m_bBroken, because its length was valid and the next frame can still be found.
        ok = ValidatePacket(frame, length) && HandlePacket(frame + 4, length, context, out);
        pos += frameSize;
        if (!ok) {
            break;
        }
    }
    // Consumed bytes are removed once for the whole run, so the remainder is not moved after each
    // frame.
    if (pos > 0) {
        m_recvBuf.Discard(pos);
    }
    return ok;
}

bool CQbrReceiver::ValidatePacket(uint8_t* frame, int32_t length) {
    if (!QbrIsValidPacketLength(length, m_nMaxFragment)) {
        return false;
    }
    uint8_t* packet = frame + 4;
    // The CRC is optional for each frame; without the flag the packet is accepted as it is.
    if (QbrLoadU32(packet + QBR_OFF_HAS_CRC) == 0) {
        return true;
    }
    const uint32_t received = QbrLoadU32(packet + QBR_OFF_CRC);
    // Puts the frame back into the state the sender computed over. This changes the receive
    // buffer, so the received value has to be read first.
    QbrStoreU32(packet + QBR_OFF_HAS_CRC, 0);
    QbrStoreU32(packet + QBR_OFF_CRC, 0);
    return CQbrCrc32::Compute(frame, static_cast<size_t>(length) + 4) == received;
}

bool CQbrReceiver::HandlePacket(const uint8_t* packet, int32_t length,
                                const QbrRecvContext& context, std::vector<QbrRecvEvent>& out) {
    const uint32_t kind = QbrLoadU32(packet + QBR_OFF_KIND);
    if (kind != QBR_PACKET_MESSAGE && kind != QBR_PACKET_REPLY) {
        return false;
    }
    // A head-only packet has no fragment words to read: it cannot carry data.
    if (length < static_cast<int32_t>(QBR_OFF_CHUNK)) {
        return false;
    }
    const QBR_PACKET_HEAD head = QBR_PACKET_HEAD::Read(packet);
    // Ids and fragment numbers start at 1, because 0 means that no message is in progress or no
    // reply is awaited.
    if (head.nMsgId <= 0 || head.nFragment <= 0) {
        return false;
    }
    const int32_t chunkLen = QbrLoadI32(packet + QBR_OFF_CHUNK_LEN);
    // A chunk may be shorter than the frame has room for; the surplus is ignored. The fragment
    // handlers read this length again as unsigned and rely on this check.
    if (chunkLen < 0 || chunkLen > length - static_cast<int32_t>(QBR_OFF_CHUNK)) {
        return false;
    }
    if (kind == QBR_PACKET_MESSAGE) {
        return HandleMessageFragment(head, packet, context, out);
    }
    return HandleReplyFragment(head, packet, context, out);
}

void CQbrReceiver::AppendFragment(CByteBuffer& buf, const QBR_PACKET_HEAD& head,
                                  const uint8_t* packet, const QbrRecvContext& context) {
    // The first fragment starts the buffer with the socket info, so it travels with the payload
    // until DecodeAssembled takes it off. Order and size limit must already have been checked by
    // the caller.
    if (head.nFragment == 1) {
        buf.Clear();
        QBR_SOCKET_INFO info;
        info.hSocket = context.hSocket;
        info.nMsgId = head.nMsgId;
        info.bNeedReply = head.bNeedReply;
        info.nConnectionId = context.nConnectionId;
        buf.Append(&info, sizeof info);
    }
    const uint32_t n = QbrLoadU32(packet + QBR_OFF_CHUNK_LEN);
    AppendGrowing(buf, packet + QBR_OFF_CHUNK, static_cast<size_t>(n));
}

bool CQbrReceiver::DecodeAssembled(const uint8_t* data, size_t size, const QbrRecvContext& context,
                                   QBR_SOCKET_INFO& info, QBR_MESSAGE& message) {
    if (data == nullptr || size < sizeof info) {
        return false;
    }
    // Copied out because the byte buffer need not be aligned for the structure.
    std::memcpy(&info, data, sizeof info);
    return QbrDecodePayload(data + sizeof info, size - sizeof info, context.pKey, context.nKeyBits,
                            message);
}

bool CQbrReceiver::HandleMessageFragment(const QBR_PACKET_HEAD& head, const uint8_t* packet,
                                         const QbrRecvContext& context,
                                         std::vector<QbrRecvEvent>& out) {
    // An m_nMsgId of 0 means idle, and only fragment 1 leaves that state. Every path returns true:
    // a message that is broken, too large or undecodable is dropped without ending the stream.
    if (m_nMsgId == 0) {
        if (head.nFragment != 1) {
            return true; // no message in progress: dropped
        }
        m_nMsgId = head.nMsgId;
        m_nMsgFragment = 0;
    } else if (head.nMsgId != m_nMsgId || head.nFragment != m_nMsgFragment + 1) {
        // Another message or a fragment out of order: the message in progress is
        // abandoned and this fragment dropped.
        m_nMsgId = 0;
        m_nMsgFragment = 0;
        m_msgBuf.Clear();
        return true;
    }
    const size_t chunk = QbrLoadU32(packet + QBR_OFF_CHUNK_LEN);
    if (head.nFragment == 1 && head.bLastFragment != 0) {
        // A message of one fragment is decoded where it lies.
        QbrRecvEvent event;
        event.kind = QbrRecvEvent::Message;
        event.info.hSocket = context.hSocket;
        event.info.nMsgId = head.nMsgId;
        event.info.bNeedReply = head.bNeedReply;
        event.info.nConnectionId = context.nConnectionId;
        if (QbrDecodePayload(packet + QBR_OFF_CHUNK, chunk, context.pKey, context.nKeyBits,
                             event.message)) {
            out.push_back(std::move(event));
        }
        m_nMsgId = 0;
        m_nMsgFragment = 0;
        return true;
    }
    // AppendFragment will clear the buffer and write the info for fragment 1, so the old size does
    // not count there. Checking before the append keeps the buffer within the limit.
    const size_t base = head.nFragment == 1 ? sizeof(QBR_SOCKET_INFO) : m_msgBuf.GetSize();
    if (base + chunk > QBR_MAX_REASSEMBLY) {
        // Going back to idle also disposes of the rest of this message, since its later fragments
        // do not have number 1.
        m_nMsgId = 0;
        m_nMsgFragment = 0;
        m_msgBuf.Clear();
        return true;
    }
    AppendFragment(m_msgBuf, head, packet, context);
    m_nMsgFragment = head.nFragment;
    if (head.bLastFragment != 0) {
        QbrRecvEvent event;
        event.kind = QbrRecvEvent::Message;
        if (DecodeAssembled(m_msgBuf.At(0), m_msgBuf.GetSize(), context, event.info,
                            event.message)) {
            out.push_back(std::move(event));
        }
        m_nMsgId = 0;
        m_nMsgFragment = 0;
        m_msgBuf.Clear();
    }
    return true;
}

// Assembles under the lock but decodes outside it, so a sender calling ExpectReply does not wait
// for the deciphering. False ends the current feed; true also covers fragments that are merely
// ignored.
bool CQbrReceiver::HandleReplyFragment(const QBR_PACKET_HEAD& head, const uint8_t* packet,
                                       const QbrRecvContext& context,
                                       std::vector<QbrRecvEvent>& out) {
    CByteBuffer complete;
    bool single = false;
    {
        std::lock_guard<std::mutex> lock(m_csReplyAsm);
        const int32_t expected = m_nExpectedReply;
        if (expected == 0) {
            return false; // a reply nobody awaits
        }
        // Relies on ids that rise: a late reply to an earlier request is skipped without
        // disturbing the current expectation, while an id above it cancels the expectation and
        // fails.
        if (head.nMsgId < expected) {
            return true; // an older reply
        }
        if (head.nMsgId > expected) {
            m_nExpectedReply = 0;
            m_nReplyFragment = 0;
            m_replyBuf.Clear();
            return false;
        }
        // After fragment 2, a further 1 or 2 is ignored, 3 is taken, and 4 cancels the
        // expectation.
        if (head.nFragment <= m_nReplyFragment) {
            return true; // a repeated fragment
        }
        if (head.nFragment > m_nReplyFragment + 1) {
            m_nExpectedReply = 0;
            m_nReplyFragment = 0;
            m_replyBuf.Clear();
            return false; // a gap
        }
        const size_t chunk = QbrLoadU32(packet + QBR_OFF_CHUNK_LEN);
        const size_t base = head.nFragment == 1 ? sizeof(QBR_SOCKET_INFO) : m_replyBuf.GetSize();
        if (head.nFragment == 1) {
            m_bReplyTooLarge = false;
        }
        if (head.nFragment == 1 && head.bLastFragment != 0) {
            // A reply of one fragment is decoded where it lies.
            single = true;
            m_replyBuf.Clear();
            m_nReplyFragment = 1;
        } else if (m_bReplyTooLarge || base + chunk > QBR_MAX_REASSEMBLY) {
            // Too large to keep: followed to its end, then dropped like a reply that fails
            // to decode (the expectation stays).
            m_bReplyTooLarge = true;
            m_replyBuf.Clear();
        } else {
            AppendFragment(m_replyBuf, head, packet, context);
        }
        if (!single) {
            // Also advanced for a reply that is too large, so that its remaining fragments still
            // pass the order checks until the last one arrives.
            m_nReplyFragment = head.nFragment;
            if (head.bLastFragment == 0) {
                return true;
            }
            if (m_bReplyTooLarge) {
                m_bReplyTooLarge = false;
                return true;
            }
            // Moved out while the lock is held, so an ExpectReply during decoding clears only the
            // member and not the bytes being decoded.
            complete = std::move(m_replyBuf);
            m_replyBuf.Clear();
        }
    }
    QbrRecvEvent event;
    event.kind = QbrRecvEvent::Reply;
    bool decoded = false;
    if (single) {
        event.info.hSocket = context.hSocket;
        event.info.bNeedReply = head.bNeedReply;
        event.info.nConnectionId = context.nConnectionId;
        decoded = QbrDecodePayload(packet + QBR_OFF_CHUNK, QbrLoadU32(packet + QBR_OFF_CHUNK_LEN),
                                   context.pKey, context.nKeyBits, event.message);
    } else {
        decoded =
            DecodeAssembled(complete.At(0), complete.GetSize(), context, event.info, event.message);
    }
    if (!decoded) {
        return true; // the expectation stays; the waiting sender runs into its time-out
    }
    // The single-fragment path has not set the id yet; the assembled one already carries the same
    // value.
    event.info.nMsgId = head.nMsgId;
    {
        // Cancel the expectation only if it is still this reply's: a sender may have
        // registered a newer one meanwhile.
        std::lock_guard<std::mutex> lock(m_csReplyAsm);
        // If a sender registers 6 while reply 5 is being decoded, 6 stays in place. The event for
        // 5 is still delivered under its own id.
        if (m_nExpectedReply == head.nMsgId) {
            m_nExpectedReply = 0;
            m_nReplyFragment = 0;
        }
    }
    out.push_back(std::move(event));
    return true;
}
