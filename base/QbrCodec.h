// Payload codec of the message socket: a zlib compression layer inside and an AES
// cipher layer outside, each announced by a 20-byte head so the receiver can undo what
// the sender chose.
#pragma once

#include "base/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t QBR_COMPRESS_ZLIB = 0x400;
constexpr uint32_t QBR_CIPHER_AES = 0x100;
constexpr uint32_t QBR_CODEC_ENCODE = 1;
constexpr uint32_t QBR_CODEC_DECODE = 2;

// Inflated data never grow beyond this, whatever a head declares.
constexpr size_t QBR_MAX_DECODED_SIZE = size_t{16} << 20;

// Head written in front of the data by each layer: five little-endian u32 words.
struct QBR_CODEC_HEAD {
    static constexpr size_t kSize = 20;

    uint32_t dwMethod = 0;  // 0 stored, QBR_COMPRESS_ZLIB or QBR_CIPHER_AES
    uint32_t nOrigSize = 0; // bytes before this layer was applied
    uint32_t dwReserved1 = 0;
    uint32_t dwReserved2 = 0;
    uint32_t nDataSize = 0; // bytes that follow the head

    void Write(uint8_t* out) const;
    static QBR_CODEC_HEAD Read(const uint8_t* in);
};

// Whole-buffer deflate with sync flushes and no final block (the stream is never
// finished): zlib header, then one sync-flushed piece per 32,768 input bytes. False when
// nothing was produced.
bool QbrCompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
// Inflate of such a stream (an unfinished stream is normal, a finished one ends it).
// False on a data error, when nothing was produced, or when the output would pass maxOut.
bool QbrUncompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                   size_t maxOut = QBR_MAX_DECODED_SIZE);

class CQbrAes;

// A context keyed with (key, bits), made once per key and thread and kept for the next
// message with the same key; null for a key the cipher cannot take.
const CQbrAes* QbrKeyedAes(const uint8_t* key, int keyBits);

// Enciphers the join of two pieces (a then b), zero-padded to whole blocks plus the
// padding block of the ECB layer, into out (CQbrAes::EcbSize(na + nb) bytes) without
// joining them first.
void QbrEncryptJoined(const CQbrAes& aes, const uint8_t* a, size_t na, const uint8_t* b, size_t nb,
                      uint8_t* out);

class CQbrCompressor {
public:
    virtual ~CQbrCompressor() = default;
    // flags = QBR_COMPRESS_ZLIB | QBR_CODEC_ENCODE or | QBR_CODEC_DECODE; false otherwise.
    bool Run(const uint8_t* data, size_t size, std::vector<uint8_t>& out, uint32_t flags,
             size_t maxOut = QBR_MAX_DECODED_SIZE);
};

class CQbrEncryptor {
public:
    virtual ~CQbrEncryptor() = default;
    // flags = QBR_CIPHER_AES | QBR_CODEC_ENCODE or | QBR_CODEC_DECODE. With out = nullptr
    // only outSize is computed (0 without the AES bit). False without the AES bit, with a
    // key the cipher cannot take, or an outSize too small for the result.
    bool Run(const uint8_t* key, int keyBits, const uint8_t* data, size_t size, uint8_t* out,
             size_t& outSize, uint32_t flags);
};

class CQbrCodec {
public:
    // The key bytes are not copied; they must outlive the codec.
    CQbrCodec(const uint8_t* key, int keyBits, uint32_t cipherMethod, uint32_t compressMethod);
    virtual ~CQbrCodec();

    // QBR_CODEC_ENCODE: compression layer, then cipher layer; QBR_CODEC_DECODE: the
    // reverse. False for another direction or when a layer fails; the buffer then holds
    // whatever the failed layer left.
    virtual bool Process(CByteBuffer& data, uint32_t direction);
    virtual bool SetParams(const uint8_t* key, int keyBits, uint32_t cipherMethod,
                           uint32_t compressMethod);
    virtual bool CompressLayer(CByteBuffer& data, uint32_t direction);
    virtual bool CipherLayer(CByteBuffer& data, uint32_t direction);

private:
    const uint8_t* m_pKey;
    int m_nKeyBits;
    uint32_t m_dwCipherMethod;
    uint32_t m_dwCompressMethod;
    CQbrCompressor m_compressor;
    CQbrEncryptor m_encryptor;
};
