#include "base/QbrAes.h"

#include <cstring>

namespace {

// Process-wide lookup tables, built once from the field arithmetic of GF(2^8) with the
// polynomial x^8 + x^4 + x^3 + x + 1, then only read.
struct AesTables {
    uint8_t sbox[256];
    uint8_t invSbox[256];
    uint32_t rcon[10];
    uint32_t te[4][256]; // forward round tables: SubBytes and MixColumns
    uint32_t td[4][256]; // inverse round tables: InvSubBytes and InvMixColumns
};

uint8_t XTime(uint8_t b) {
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) {
            r ^= a;
        }
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

uint8_t Rotl8(uint8_t b, int n) {
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

uint32_t Ror32(uint32_t w, int n) {
    return n == 0 ? w : (w >> n) | (w << (32 - n));
}

uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

AesTables BuildTables() {
    AesTables t{};
    // Powers of the generator 3 give the multiplicative inverses.
    uint8_t exp[256];
    uint8_t log[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = static_cast<uint8_t>(i);
        x = static_cast<uint8_t>(x ^ XTime(x));
    }
    exp[255] = exp[0];
    for (int i = 0; i < 256; ++i) {
        const uint8_t inv = i == 0 ? 0 : exp[(255 - log[i]) % 255];
        const uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                               Rotl8(inv, 4) ^ 0x63);
        t.sbox[i] = s;
        t.invSbox[s] = static_cast<uint8_t>(i);
    }
    uint8_t rc = 1;
    for (int i = 0; i < 10; ++i) {
        t.rcon[i] = uint32_t{rc} << 24;
        rc = XTime(rc);
    }
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = t.sbox[i];
        const uint32_t e = Word(Mul(s, 2), s, s, Mul(s, 3));
        const uint8_t v = t.invSbox[i];
        const uint32_t d = Word(Mul(v, 0x0E), Mul(v, 0x09), Mul(v, 0x0D), Mul(v, 0x0B));
        for (int k = 0; k < 4; ++k) {
            t.te[k][i] = Ror32(e, 8 * k);
            t.td[k][i] = Ror32(d, 8 * k);
        }
    }
    return t;
}

const AesTables& Tables() {
    static const AesTables tables = BuildTables();
    return tables;
}

uint32_t Load(const uint8_t* p) {
    return Word(p[0], p[1], p[2], p[3]);
}

void Store(uint32_t w, uint8_t* p) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

uint32_t SubWord(const AesTables& t, uint32_t w) {
    return Word(t.sbox[w >> 24], t.sbox[(w >> 16) & 0xFF], t.sbox[(w >> 8) & 0xFF],
                t.sbox[w & 0xFF]);
}

} // namespace

CQbrAes::CQbrAes() = default;
CQbrAes::~CQbrAes() = default;

bool CQbrAes::SetKey(const uint8_t* key, int bits) {
    const AesTables& t = Tables();
    m_nKeyWords = 0;
    m_nRounds = 0;
    if (key == nullptr || bits <= 0) {
        return false;
    }
    const int nk = (bits + 31) / 32;
    if (nk != 4 && nk != 6 && nk != 8) {
        return false;
    }
    const int nr = nk + 6;
    const int total = 4 * (nr + 1);
    uint32_t* w = m_encKey;
    for (int i = 0; i < nk; ++i) {
        w[i] = Load(key + 4 * i);
    }
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            temp = SubWord(t, Ror32(temp, 24)) ^ t.rcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(t, temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    // Equivalent inverse cipher: round keys in reverse order, the inner ones passed
    // through InvMixColumns (the S-box cancels the inverse S-box of the round tables).
    uint32_t* d = m_decKey;
    for (int r = 0; r <= nr; ++r) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t k = w[4 * (nr - r) + c];
            if (r == 0 || r == nr) {
                d[4 * r + c] = k;
            } else {
                d[4 * r + c] = t.td[0][t.sbox[k >> 24]] ^ t.td[1][t.sbox[(k >> 16) & 0xFF]] ^
                               t.td[2][t.sbox[(k >> 8) & 0xFF]] ^ t.td[3][t.sbox[k & 0xFF]];
            }
        }
    }
    m_nKeyWords = nk;
    m_nRounds = nr;
    return true;
}

void CQbrAes::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    if (m_nRounds == 0) {
        std::memset(out, 0, kBlockSize);
        return;
    }
    const AesTables& t = Tables();
    const uint32_t* rk = m_encKey;
    uint32_t s0 = Load(in) ^ rk[0];
    uint32_t s1 = Load(in + 4) ^ rk[1];
    uint32_t s2 = Load(in + 8) ^ rk[2];
    uint32_t s3 = Load(in + 12) ^ rk[3];
    for (int r = 1; r < m_nRounds; ++r) {
        rk += 4;
        const uint32_t t0 = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xFF] ^
                            t.te[2][(s2 >> 8) & 0xFF] ^ t.te[3][s3 & 0xFF] ^ rk[0];
        const uint32_t t1 = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xFF] ^
                            t.te[2][(s3 >> 8) & 0xFF] ^ t.te[3][s0 & 0xFF] ^ rk[1];
        const uint32_t t2 = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xFF] ^
                            t.te[2][(s0 >> 8) & 0xFF] ^ t.te[3][s1 & 0xFF] ^ rk[2];
        const uint32_t t3 = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xFF] ^
                            t.te[2][(s1 >> 8) & 0xFF] ^ t.te[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = t.sbox;
    Store(Word(S[s0 >> 24], S[(s1 >> 16) & 0xFF], S[(s2 >> 8) & 0xFF], S[s3 & 0xFF]) ^ rk[0], out);
    Store(Word(S[s1 >> 24], S[(s2 >> 16) & 0xFF], S[(s3 >> 8) & 0xFF], S[s0 & 0xFF]) ^ rk[1],
          out + 4);
    Store(Word(S[s2 >> 24], S[(s3 >> 16) & 0xFF], S[(s0 >> 8) & 0xFF], S[s1 & 0xFF]) ^ rk[2],
          out + 8);
    Store(Word(S[s3 >> 24], S[(s0 >> 16) & 0xFF], S[(s1 >> 8) & 0xFF], S[s2 & 0xFF]) ^ rk[3],
          out + 12);
}

void CQbrAes::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    if (m_nRounds == 0) {
        std::memset(out, 0, kBlockSize);
        return;
    }
    const AesTables& t = Tables();
    const uint32_t* rk = m_decKey;
    uint32_t s0 = Load(in) ^ rk[0];
    uint32_t s1 = Load(in + 4) ^ rk[1];
    uint32_t s2 = Load(in + 8) ^ rk[2];
    uint32_t s3 = Load(in + 12) ^ rk[3];
    for (int r = 1; r < m_nRounds; ++r) {
        rk += 4;
        const uint32_t t0 = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 0xFF] ^
                            t.td[2][(s2 >> 8) & 0xFF] ^ t.td[3][s1 & 0xFF] ^ rk[0];
        const uint32_t t1 = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 0xFF] ^
                            t.td[2][(s3 >> 8) & 0xFF] ^ t.td[3][s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 0xFF] ^
                            t.td[2][(s0 >> 8) & 0xFF] ^ t.td[3][s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 0xFF] ^
                            t.td[2][(s1 >> 8) & 0xFF] ^ t.td[3][s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = t.invSbox;
    Store(Word(S[s0 >> 24], S[(s3 >> 16) & 0xFF], S[(s2 >> 8) & 0xFF], S[s1 & 0xFF]) ^ rk[0], out);
    Store(Word(S[s1 >> 24], S[(s0 >> 16) & 0xFF], S[(s3 >> 8) & 0xFF], S[s2 & 0xFF]) ^ rk[1],
          out + 4);
    Store(Word(S[s2 >> 24], S[(s1 >> 16) & 0xFF], S[(s0 >> 8) & 0xFF], S[s3 & 0xFF]) ^ rk[2],
          out + 8);
    Store(Word(S[s3 >> 24], S[(s2 >> 16) & 0xFF], S[(s1 >> 8) & 0xFF], S[s0 & 0xFF]) ^ rk[3],
          out + 12);
}

size_t CQbrAes::EncryptEcb(const uint8_t* data, size_t n, uint8_t* out, size_t outSize) const {
    const size_t size = EcbSize(n);
    if (out == nullptr) {
        return size;
    }
    if (m_nRounds == 0 || outSize < size || (n != 0 && data == nullptr)) {
        return 0;
    }
    const size_t whole = n - n % kBlockSize;
    for (size_t i = 0; i < whole; i += kBlockSize) {
        EncryptBlock(data + i, out + i);
    }
    uint8_t last[kBlockSize] = {};
    if (n > whole) {
        std::memcpy(last, data + whole, n - whole);
    }
    EncryptBlock(last, out + whole);
    return size;
}

size_t CQbrAes::DecryptEcb(const uint8_t* data, size_t n, uint8_t* out, size_t outSize) const {
    const size_t size = EcbSize(n);
    if (out == nullptr) {
        return size;
    }
    if (m_nRounds == 0 || outSize < size || (n != 0 && data == nullptr)) {
        return 0;
    }
    const size_t whole = n - n % kBlockSize;
    for (size_t i = 0; i < whole; i += kBlockSize) {
        DecryptBlock(data + i, out + i);
    }
    if (n > whole) {
        uint8_t last[kBlockSize] = {};
        std::memcpy(last, data + whole, n - whole);
        DecryptBlock(last, out + whole);
    } else {
        std::memset(out + whole, 0, kBlockSize);
    }
    return size;
}
