/*
 * Packs a message in two layers, compression inside and AES outside, each with its own head, and
 * unpacks them in reverse. CQbrCodec::Process runs the layers on one buffer; CompressLayer works
 * through CQbrCompressor and zlib, CipherLayer through CQbrEncryptor and the ECB methods of
 * CQbrAes. A head carries the method and sizes, so decoding follows the head rather than the
 * configured methods. The zlib streams and the last expanded key are kept per thread and reused
 * between messages.
 */
#include "base/QbrCodec.h"

#include "base/MemoryStream.h"
#include "base/QbrAes.h"
#include "base/QbrEndian.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

// Writes five 32-bit fields at offsets 0, 4, 8, 12 and 16, so out must have room for 20 bytes.
// Read uses the same layout.
void QBR_CODEC_HEAD::Write(uint8_t* out) const {
    QbrStoreU32(out, dwMethod);
    QbrStoreU32(out + 4, nOrigSize);
    QbrStoreU32(out + 8, dwReserved1);
    QbrStoreU32(out + 12, dwReserved2);
    QbrStoreU32(out + 16, nDataSize);
}

// Reads 20 bytes without a length check; the layers compare the buffer size with kSize before
// calling it.
QBR_CODEC_HEAD QBR_CODEC_HEAD::Read(const uint8_t* in) {
    QBR_CODEC_HEAD h;
    h.dwMethod = QbrLoadU32(in);
    h.nOrigSize = QbrLoadU32(in + 4);
    h.dwReserved1 = QbrLoadU32(in + 8);
    h.dwReserved2 = QbrLoadU32(in + 12);
    h.nDataSize = QbrLoadU32(in + 16);
    return h;
}

namespace {

// This size shapes the compressed bytes, because the stream is flushed after each piece: 70000
// input bytes make pieces of 32768, 32768 and 4464, hence three flushes. Changing it changes the
// output.
constexpr uint32_t kDeflateInPiece = 32768;
constexpr uint32_t kDeflateOutPiece = 4096;
constexpr uint32_t kInflateInPiece = 4096;
constexpr uint32_t kInflateOutPiece = 32768;
// Masked out of a method read from a head, so that a received value cannot choose the direction.
constexpr uint32_t kDirectionBits = QBR_CODEC_ENCODE | QBR_CODEC_DECODE;

// One deflate and one inflate stream per thread, reset for each message: a reset
// stream writes exactly what a fresh one would, without a new allocation per message.
class DeflateStream {
public:
    ~DeflateStream() {
        if (m_bReady) {
            deflateEnd(&m_z);
        }
    }
    // Returns a stream ready for a new message, or null if zlib cannot set one up. The object
    // keeps ownership, and another Begin on the same thread restarts the same stream, so uses must
    // not overlap.
    z_stream* Begin() {
        if (m_bReady) {
            if (deflateReset(&m_z) == Z_OK) {
                return &m_z;
            }
            // If the reset fails, the old state is freed before a new one is made, and m_bReady is
            // cleared so that a failing init does not lead to a second deflateEnd.
            deflateEnd(&m_z);
            m_bReady = false;
        }
        // Zeroed allocator fields make zlib use its default allocator.
        m_z = z_stream{};
        if (deflateInit(&m_z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            return nullptr;
        }
        m_bReady = true;
        return &m_z;
    }

private:
    // zlib's internal state points back to this struct, so the object must not be copied or moved
    // once initialized.
    z_stream m_z{};
    bool m_bReady = false;
};

class InflateStream {
public:
    ~InflateStream() {
        if (m_bReady) {
            inflateEnd(&m_z);
        }
    }
    // Works like DeflateStream::Begin. The zeroed struct also gives inflateInit the empty input it
    // may look at.
    z_stream* Begin() {
        if (m_bReady) {
            if (inflateReset(&m_z) == Z_OK) {
                return &m_z;
            }
            inflateEnd(&m_z);
            m_bReady = false;
        }
        m_z = z_stream{};
        if (inflateInit(&m_z) != Z_OK) {
            return nullptr;
        }
        m_bReady = true;
        return &m_z;
    }

private:
    z_stream m_z{};
    bool m_bReady = false;
};

// Being per thread, the streams need no lock, and their destructors free the zlib state when the
// thread ends.
thread_local DeflateStream t_deflate;
thread_local InflateStream t_inflate;

// data must not point into buf, because buf is cleared before data is appended.
void ReplaceWith(CByteBuffer& buf, const QBR_CODEC_HEAD& head, const uint8_t* data, size_t n) {
    uint8_t h[QBR_CODEC_HEAD::kSize];
    head.Write(h);
    buf.Clear();
    buf.Reserve(QBR_CODEC_HEAD::kSize + n);
    buf.Append(h, sizeof h);
    buf.Append(data, n);
}

void PrependHead(CByteBuffer& buf, const QBR_CODEC_HEAD& head) {
    uint8_t h[QBR_CODEC_HEAD::kSize];
    head.Write(h);
    buf.Prepend(h, sizeof h);
}

// The last key a thread used, with both schedules made.
struct KeyedContext {
    // bits and key mean something only while this is true. The key array fits the longest
    // supported key, 32 bytes.
    bool valid = false;
    int bits = 0;
    uint8_t key[32] = {};
    CQbrAes aes;
};

thread_local KeyedContext t_keyed;

} // namespace

// Returns a context for the key and expands it only when it differs from the thread's previous
// one. The pointer refers to thread-local storage: a later call with another key changes the
// schedules behind it, and it must not outlive the thread.
const CQbrAes* QbrKeyedAes(const uint8_t* key, int keyBits) {
    if (key == nullptr || keyBits <= 0) {
        return nullptr;
    }
    // Checked before the cache is touched, so a refused size leaves the cached key usable and the
    // compare and copy below stay within 32 bytes.
    const int words = (keyBits + 31) / 32;
    if (words != 4 && words != 6 && words != 8) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(words) * 4;
    KeyedContext& c = t_keyed;
    if (c.valid && c.bits == keyBits && std::memcmp(c.key, key, bytes) == 0) {
        return &c.aes;
    }
    // Cleared before the schedules are overwritten, so that a failed SetKey cannot leave the old
    // key matching a context that no longer holds it.
    c.valid = false;
    if (!c.aes.SetKey(key, keyBits)) {
        return nullptr;
    }
    std::memcpy(c.key, key, bytes);
    c.bits = keyBits;
    c.valid = true;
    return &c.aes;
}

// Produces the same bytes as EncryptEcb over a followed by b, without first joining them. out must
// have room for EcbSize(na + nb), and aes must be keyed. With na = 20 and nb = 30: one block from
// a, one with 4 bytes of a and 12 of b, one more from b, then 2 bytes plus padding, 64 bytes in
// total.
void QbrEncryptJoined(const CQbrAes& aes, const uint8_t* a, size_t na, const uint8_t* b, size_t nb,
                      uint8_t* out) {
    constexpr size_t B = CQbrAes::kBlockSize;
    const size_t wholeA = na / B;
    aes.EncryptBlocks(a, out, wholeA);
    out += wholeA * B;
    size_t posB = 0;
    const size_t restA = na % B;
    if (restA != 0) {
        // The block that straddles both inputs. It starts as zeros, so if b is too short to fill
        // it, it is already padded.
        uint8_t carry[B] = {};
        std::memcpy(carry, a + wholeA * B, restA);
        posB = std::min(B - restA, nb);
        if (posB > 0) {
            std::memcpy(carry + restA, b, posB);
        }
        aes.EncryptBlocks(carry, out, 1);
        out += B;
        // For na = 20 and nb = 5 the block holds only 9 bytes and ends the output at 32 bytes. A
        // block filled exactly falls through instead, since the padding rule then requires a
        // further zero block.
        if (restA + posB < B) {
            return; // that was the zero-padded last block
        }
    }
    const size_t wholeB = (nb - posB) / B;
    aes.EncryptBlocks(b + posB, out, wholeB);
    out += wholeB * B;
    posB += wholeB * B;
    uint8_t last[B] = {};
    if (nb > posB) {
        std::memcpy(last, b + posB, nb - posB);
    }
    aes.EncryptBlocks(last, out, 1);
}

// Returns false for empty input too, because without a piece to deflate nothing is written.
bool QbrCompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    z_stream* z = t_deflate.Begin();
    if (z == nullptr) {
        return false;
    }
    CQbrMemReadStream in(data, size);
    CQbrArrayWriteStream sink(out);
    uint8_t inPiece[kDeflateInPiece];
    uint8_t outPiece[kDeflateOutPiece];
    // The input is taken a piece at a time, each piece sync-flushed; the stream is never
    // finished, so there is no final block and no Adler-32 trailer.
    for (;;) {
        uint32_t got = 0;
        in.Read(inPiece, kDeflateInPiece, &got);
        if (got == 0) {
            break;
        }
        z->next_in = inPiece;
        z->avail_in = got;
        do {
            z->next_out = outPiece;
            z->avail_out = kDeflateOutPiece;
            // Z_BUF_ERROR only says that no progress was possible, which does not damage the
            // stream, so it is not treated as a failure.
            const int ret = deflate(z, Z_SYNC_FLUSH);
            if (ret != Z_OK && ret != Z_BUF_ERROR) {
                out.clear();
                return false;
            }
            // A full output piece may mean that more is pending, so the loop repeats until deflate
            // leaves room. Only then may the next input piece replace inPiece.
            sink.Write(outPiece, kDeflateOutPiece - z->avail_out, nullptr);
        } while (z->avail_out == 0);
    }
    return !out.empty();
}

// Running out of input is a normal end here, since QbrCompress never finishes its stream. A stream
// that does carry an end marker stops there, and anything after it is ignored.
bool QbrUncompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t maxOut) {
    out.clear();
    z_stream* z = t_inflate.Begin();
    if (z == nullptr) {
        return false;
    }
    CQbrMemReadStream in(data, size);
    CQbrArrayWriteStream sink(out);
    uint8_t inPiece[kInflateInPiece];
    auto outPiece = std::make_unique<uint8_t[]>(kInflateOutPiece);
    bool ended = false;
    while (!ended) {
        uint32_t got = 0;
        in.Read(inPiece, kInflateInPiece, &got);
        if (got == 0) {
            break;
        }
        z->next_in = inPiece;
        z->avail_in = got;
        do {
            z->next_out = outPiece.get();
            z->avail_out = kInflateOutPiece;
            const int ret = inflate(z, Z_SYNC_FLUSH);
            const size_t produced = kInflateOutPiece - z->avail_out;
            if (ret != Z_OK && ret != Z_BUF_ERROR && ret != Z_STREAM_END) {
                // Corrupt data, a preset dictionary or no memory: never a partial success.
                out.clear();
                return false;
            }
            // The check comes before the write, so out never exceeds maxOut and the subtraction
            // cannot wrap. With maxOut = 40000 and 32768 bytes already written, a piece of more
            // than 7232 bytes fails.
            if (produced > maxOut - out.size()) {
                out.clear();
                return false;
            }
            sink.Write(outPiece.get(), static_cast<uint32_t>(produced), nullptr);
            if (ret == Z_STREAM_END) {
                ended = true;
                break;
            }
        } while (z->avail_out == 0);
    }
    return !out.empty();
}

// If both direction bits are set, encoding wins. maxOut limits decoding only.
bool CQbrCompressor::Run(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                         uint32_t flags, size_t maxOut) {
    if ((flags & QBR_COMPRESS_ZLIB) == 0) {
        return false;
    }
    if (flags & QBR_CODEC_ENCODE) {
        return QbrCompress(data, size, out);
    }
    if (flags & QBR_CODEC_DECODE) {
        return QbrUncompress(data, size, out, maxOut);
    }
    return false;
}

// outSize is the capacity on entry and the number of bytes written on success. Missing method or
// direction flags set it to 0; later failures leave it as it was.
bool CQbrEncryptor::Run(const uint8_t* key, int keyBits, const uint8_t* data, size_t size,
                        uint8_t* out, size_t& outSize, uint32_t flags) {
    if ((flags & QBR_CIPHER_AES) == 0) {
        outSize = 0;
        return false;
    }
    const bool encode = (flags & QBR_CODEC_ENCODE) != 0;
    if (!encode && (flags & QBR_CODEC_DECODE) == 0) {
        outSize = 0;
        return false;
    }
    // With no output buffer this is a size query. It comes before the key lookup, so it succeeds
    // even without a usable key.
    if (out == nullptr) {
        outSize = CQbrAes::EcbSize(size);
        return true;
    }
    const CQbrAes* aes = QbrKeyedAes(key, keyBits);
    if (aes == nullptr) {
        return false;
    }
    const size_t done = encode ? aes->EncryptEcb(data, size, out, outSize)
                               : aes->DecryptEcb(data, size, out, outSize);
    if (done == 0) {
        return false;
    }
    outSize = done;
    return true;
}

// Only the pointer is stored, so the key bytes must stay valid for as long as the codec may use
// them.
CQbrCodec::CQbrCodec(const uint8_t* key, int keyBits, uint32_t cipherMethod,
                     uint32_t compressMethod)
    : m_pKey(key), m_nKeyBits(keyBits), m_dwCipherMethod(cipherMethod),
      m_dwCompressMethod(compressMethod) {}

CQbrCodec::~CQbrCodec() = default;

// Nothing is checked here; an unusable key shows up when Process reaches the cipher layer.
bool CQbrCodec::SetParams(const uint8_t* key, int keyBits, uint32_t cipherMethod,
                          uint32_t compressMethod) {
    m_pKey = key;
    m_nKeyBits = keyBits;
    m_dwCipherMethod = cipherMethod;
    m_dwCompressMethod = compressMethod;
    return true;
}

// Compression goes first because enciphered data hardly compresses. The encoded result is a cipher
// head followed by the enciphered compression head and payload. On failure data may already have
// lost a head or gained a layer, so the caller should not go on using it. The direction must be
// exactly one of the two values.
bool CQbrCodec::Process(CByteBuffer& data, uint32_t direction) {
    if (direction == QBR_CODEC_ENCODE) {
        return CompressLayer(data, direction) && CipherLayer(data, direction);
    }
    if (direction == QBR_CODEC_DECODE) {
        return CipherLayer(data, direction) && CompressLayer(data, direction);
    }
    return false;
}

bool CQbrCodec::CompressLayer(CByteBuffer& data, uint32_t direction) {
    const size_t s = data.GetSize();
    if (direction == QBR_CODEC_ENCODE) {
        QBR_CODEC_HEAD head;
        head.nOrigSize = static_cast<uint32_t>(s);
        head.nDataSize = static_cast<uint32_t>(s);
        if (m_dwCompressMethod != 0) {
            std::vector<uint8_t> packed;
            // The result goes to a separate vector so that data is still intact if compression
            // fails. An empty message also ends up on the storing path, as QbrCompress yields
            // nothing for it.
            if (m_compressor.Run(data.At(0), s, packed, m_dwCompressMethod | QBR_CODEC_ENCODE)) {
                head.dwMethod = m_dwCompressMethod;
                head.nDataSize = static_cast<uint32_t>(packed.size());
                ReplaceWith(data, head, packed.data(), packed.size());
                return true;
            }
            // A failed compression falls back to storing.
        }
        PrependHead(data, head);
        return true;
    }
    if (direction != QBR_CODEC_DECODE || s < QBR_CODEC_HEAD::kSize) {
        return false;
    }
    const QBR_CODEC_HEAD head = QBR_CODEC_HEAD::Read(data.At(0));
    data.Discard(QBR_CODEC_HEAD::kSize);
    // Method 0 means stored: with the head removed, what remains is the payload.
    if (head.dwMethod == 0) {
        return true;
    }
    const size_t left = data.GetSize();
    // The exact match works because the cipher layer has already cut its padding off by the time
    // this runs.
    if (left != head.nDataSize) {
        return false;
    }
    // Never more than the head declares, and never beyond the overall bound.
    const size_t cap = std::min<size_t>(head.nOrigSize, QBR_MAX_DECODED_SIZE);
    // Decoded into its own vector, because data is the input until the run has finished.
    std::vector<uint8_t> plain;
    if (!m_compressor.Run(data.At(0), left, plain,
                          (head.dwMethod & ~kDirectionBits) | QBR_CODEC_DECODE, cap)) {
        return false;
    }
    data.Clear();
    data.Append(plain.data(), plain.size());
    return true;
}

bool CQbrCodec::CipherLayer(CByteBuffer& data, uint32_t direction) {
    const size_t s = data.GetSize();
    if (direction == QBR_CODEC_ENCODE) {
        QBR_CODEC_HEAD head;
        head.nOrigSize = static_cast<uint32_t>(s);
        head.nDataSize = static_cast<uint32_t>(s);
        if (m_dwCipherMethod == 0) {
            PrependHead(data, head);
            return true;
        }
        const uint32_t flags = m_dwCipherMethod | QBR_CODEC_ENCODE;
        size_t e = 0;
        // The first run only asks for the padded size e; the second one, below, does the work with
        // e as its capacity.
        if (!m_encryptor.Run(m_pKey, m_nKeyBits, data.At(0), s, nullptr, e, flags) || e == 0) {
            return false;
        }
        CByteBuffer sealed;
        // Reserves head and ciphertext in one piece, so that the cipher writes directly behind the
        // space for the head. A 50-byte message needs 64 bytes after the head.
        uint8_t* p = sealed.AppendSpace(QBR_CODEC_HEAD::kSize + e);
        if (p == nullptr || !m_encryptor.Run(m_pKey, m_nKeyBits, data.At(0), s,
                                             p + QBR_CODEC_HEAD::kSize, e, flags)) {
            return false;
        }
        head.dwMethod = m_dwCipherMethod;
        head.nDataSize = static_cast<uint32_t>(e);
        // Written after the cipher run, when e holds the final size. data is replaced only now, so
        // a failure on the way leaves it unchanged.
        head.Write(p);
        data = std::move(sealed);
        return true;
    }
    if (direction != QBR_CODEC_DECODE || s < QBR_CODEC_HEAD::kSize) {
        return false;
    }
    const QBR_CODEC_HEAD head = QBR_CODEC_HEAD::Read(data.At(0));
    data.Discard(QBR_CODEC_HEAD::kSize);
    if (head.dwMethod == 0) {
        return true;
    }
    const size_t left = data.GetSize();
    // The ciphertext is at least as long as what it encloses, so an original size above it cannot
    // be right. This also keeps the final cut within the deciphered bytes.
    if (left != head.nDataSize || head.nOrigSize > left) {
        return false;
    }
    const uint32_t flags = (head.dwMethod & ~kDirectionBits) | QBR_CODEC_DECODE;
    size_t size = 0;
    // A size query whose return value can be ignored, because a refused method sets size to 0.
    m_encryptor.Run(m_pKey, m_nKeyBits, data.At(0), left, nullptr, size, flags);
    if (size == 0) {
        return false;
    }
    CByteBuffer plain;
    uint8_t* p = plain.AppendSpace(size);
    if (p == nullptr || !m_encryptor.Run(m_pKey, m_nKeyBits, data.At(0), left, p, size, flags)) {
        return false;
    }
    // Removes the zero padding, which only nOrigSize can tell from data. For a 50-byte message, 64
    // bytes of ciphertext decipher into 80 and are cut back to 50.
    plain.Truncate(head.nOrigSize);
    data = std::move(plain);
    return true;
}
