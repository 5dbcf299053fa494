// AES block cipher (FIPS-197) for 128, 192 and 256-bit keys, with ECB and zero padding.
// ECB runs on the processor's AES instructions where it has them (chosen at run time), on
// the portable round tables elsewhere; both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class CQbrAes {
public:
    static constexpr size_t kBlockSize = 16;

    CQbrAes();
    virtual ~CQbrAes();

    // Key words = (bits + 31) / 32; 4, 6 or 8 key words are supported. False for any
    // other size, and the context stays unkeyed.
    virtual bool SetKey(const uint8_t* key, int bits);
    // One block; an unkeyed context writes zeros.
    virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const;
    virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const;

    bool IsKeyed() const { return m_nRounds != 0; }

    // Whether the processor has AES instructions, and whether ECB uses them (when it has
    // them and they are allowed; allowed unless switched off, for comparisons and tests).
    static bool HasHardware();
    static bool UsesHardware();
    static void AllowHardware(bool allow);

    // Output size of both ECB directions: n - n % 16 + 16 (a whole zero block is added
    // when n is a multiple of 16, also for n = 0).
    static size_t EcbSize(size_t n) { return n - n % kBlockSize + kBlockSize; }

    // Enciphers n bytes zero-padded to EcbSize(n). With out = nullptr only the size is
    // returned. Returns 0 when the context is unkeyed or outSize is too small.
    size_t EncryptEcb(const uint8_t* data, size_t n, uint8_t* out, size_t outSize) const;
    // Deciphers each block; a trailing part shorter than a block is zero-padded first.
    // Writes EcbSize(n) bytes (a last block with no input as zeros); returns that size,
    // or 0 as above.
    size_t DecryptEcb(const uint8_t* data, size_t n, uint8_t* out, size_t outSize) const;

    // Whole blocks, each on its own (the context must be keyed).
    void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const;

private:
    int m_nKeyWords = 0;
    int m_nRounds = 0;
    uint32_t m_encKey[60] = {};
    uint32_t m_decKey[60] = {};
    // The same round keys as bytes in order, for the AES instructions.
    alignas(16) uint8_t m_encBytes[240] = {};
    alignas(16) uint8_t m_decBytes[240] = {};
};
