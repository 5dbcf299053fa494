/*
 * Enciphers and deciphers 16-byte AES blocks on two interchangeable paths: lookup tables computed
 * at first use, and the processor's AES instructions on x86. SetKey expands a key into an
 * encryption and a decryption schedule, each kept as words for the tables and as bytes for the
 * instructions. The ECB methods add the zero padding and pass whole blocks to EncryptBlocks or
 * DecryptBlocks, which pick the path per call; the round count then selects a template with fixed
 * rounds. The tables, the detected processor feature and the hardware switch are process-wide,
 * while schedules belong to their object.
 */
#include "base/QbrAes.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QBR_AES_X86 1
#endif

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

// Multiplies by x in the field: when the top bit is shifted out, 0x1B is the rest of the
// polynomial that folds it back. For example 0x57 gives 0xAE, and 0x80 gives 0x1B.
uint8_t XTime(uint8_t b) {
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication in which addition is XOR, so no carries arise. Mul(0x57, 3) is 0x57
// ^ 0xAE = 0xF9.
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

// Zero has its own case because shifting a 32-bit value by 32 is undefined.
uint32_t Ror32(uint32_t w, int n) {
    return n == 0 ? w : (w >> n) | (w << (32 - n));
}

// b0 lands in the top byte, the same order that Load gives to four bytes in memory; the table
// lookups rely on this.
uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

AesTables BuildTables() {
    AesTables t{};
    // Powers of the generator 3 give the multiplicative inverses.
    uint8_t exp[256];
    uint8_t log[256] = {};
    uint8_t x = 1;
    // x runs through the 255 nonzero field elements, since x ^ XTime(x) is 3 * x. log[0] is never
    // set to a meaningful value, so zero needs its own case below.
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = static_cast<uint8_t>(i);
        x = static_cast<uint8_t>(x ^ XTime(x));
    }
    exp[255] = exp[0];
    for (int i = 0; i < 256; ++i) {
        // With i = 3^k the inverse is 3^(255 - k). The remainder maps k = 0 back to index 0, so 1
        // is its own inverse; zero has no inverse and is mapped to zero.
        const uint8_t inv = i == 0 ? 0 : exp[(255 - log[i]) % 255];
        // The affine step of the S-box. Input 0 gives 0x63; input 1 has inverse 1, giving 0x1F ^
        // 0x63 = 0x7C.
        const uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                               Rotl8(inv, 4) ^ 0x63);
        t.sbox[i] = s;
        t.invSbox[s] = static_cast<uint8_t>(i);
    }
    uint8_t rc = 1;
    for (int i = 0; i < 10; ++i) {
        // The constant sits in the top byte because that is the first byte of a key word. The ten
        // values run 1, 2, 4 up to 0x80, then wrap to 0x1B and 0x36.
        t.rcon[i] = uint32_t{rc} << 24;
        rc = XTime(rc);
    }
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = t.sbox[i];
        // One S-box output multiplied by a MixColumns column. For i = 0, s is 0x63 and the entry
        // is 0xC66363A5.
        const uint32_t e = Word(Mul(s, 2), s, s, Mul(s, 3));
        const uint8_t v = t.invSbox[i];
        const uint32_t d = Word(Mul(v, 0x0E), Mul(v, 0x09), Mul(v, 0x0D), Mul(v, 0x0B));
        // The other three tables are the first one rotated by one, two and three bytes, one for
        // each row of the state; te[1][0] is 0xA5C66363.
        for (int k = 0; k < 4; ++k) {
            t.te[k][i] = Ror32(e, 8 * k);
            t.td[k][i] = Ror32(d, 8 * k);
        }
    }
    return t;
}

const AesTables& Tables() {
    // The language guarantees that a local static is initialized once even when several threads
    // arrive together, so no lock is needed here.
    static const AesTables tables = BuildTables();
    return tables;
}

// memcpy allows an unaligned p. On a little-endian host the swap puts the first byte in memory
// into the top bits.
uint32_t Load(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return __builtin_bswap32(w);
}

void Store(uint32_t w, uint8_t* p) {
    w = __builtin_bswap32(w);
    std::memcpy(p, &w, 4);
}

// N blocks through the round tables; the round count R is a constant, so that the rounds
// unroll. (More than one block at a time runs out of registers and is slower.)
template <int N, int R>
void EncryptTables(const AesTables& t, const uint32_t* key, const uint8_t* in, uint8_t* out) {
    // The whole block is read into s before anything is written, so out may be the same buffer as
    // in.
    uint32_t s[N][4];
    for (int b = 0; b < N; ++b) {
        for (int c = 0; c < 4; ++c) {
            s[b][c] = Load(in + 16 * b + 4 * c) ^ key[c];
        }
    }
    const uint32_t* rk = key;
#pragma GCC unroll 16
    for (int r = 1; r < R; ++r) {
        rk += 4;
        for (int b = 0; b < N; ++b) {
            // The old columns are copied first because each new column needs bytes from all four.
            // Taking the second byte from the next column, the third from the one after and so on
            // is what performs ShiftRows.
            const uint32_t s0 = s[b][0];
            const uint32_t s1 = s[b][1];
            const uint32_t s2 = s[b][2];
            const uint32_t s3 = s[b][3];
            s[b][0] = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xFF] ^ t.te[2][(s2 >> 8) & 0xFF] ^
                      t.te[3][s3 & 0xFF] ^ rk[0];
            s[b][1] = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xFF] ^ t.te[2][(s3 >> 8) & 0xFF] ^
                      t.te[3][s0 & 0xFF] ^ rk[1];
            s[b][2] = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xFF] ^ t.te[2][(s0 >> 8) & 0xFF] ^
                      t.te[3][s1 & 0xFF] ^ rk[2];
            s[b][3] = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xFF] ^ t.te[2][(s1 >> 8) & 0xFF] ^
                      t.te[3][s2 & 0xFF] ^ rk[3];
        }
    }
    // rk now points at the final round key, which for R = 10 is words 40 to 43.
    rk += 4;
    // The last round without MixColumns: the S-box byte picked out of the round tables in
    // its place (te[2] holds it in the top byte, te[3] in the second, te[0] in the third,
    // te[1] in the lowest).
    for (int b = 0; b < N; ++b) {
        const uint32_t s0 = s[b][0];
        const uint32_t s1 = s[b][1];
        const uint32_t s2 = s[b][2];
        const uint32_t s3 = s[b][3];
        uint8_t* o = out + 16 * b;
        auto last = [&t](uint32_t a, uint32_t b1, uint32_t c, uint32_t d) {
            return (t.te[2][a >> 24] & 0xFF000000u) ^ (t.te[3][(b1 >> 16) & 0xFF] & 0x00FF0000u) ^
                   (t.te[0][(c >> 8) & 0xFF] & 0x0000FF00u) ^ (t.te[1][d & 0xFF] & 0x000000FFu);
        };
        Store(last(s0, s1, s2, s3) ^ rk[0], o);
        Store(last(s1, s2, s3, s0) ^ rk[1], o + 4);
        Store(last(s2, s3, s0, s1) ^ rk[2], o + 8);
        Store(last(s3, s0, s1, s2) ^ rk[3], o + 12);
    }
}

// Same shape as EncryptTables, but key must be the decryption schedule from SetKey: reversed, with
// its inner round keys already transformed. Passing the encryption schedule would give wrong
// plaintext.
template <int N, int R>
void DecryptTables(const AesTables& t, const uint32_t* key, const uint8_t* in, uint8_t* out) {
    uint32_t s[N][4];
    for (int b = 0; b < N; ++b) {
        for (int c = 0; c < 4; ++c) {
            s[b][c] = Load(in + 16 * b + 4 * c) ^ key[c];
        }
    }
    const uint32_t* rk = key;
#pragma GCC unroll 16
    for (int r = 1; r < R; ++r) {
        rk += 4;
        for (int b = 0; b < N; ++b) {
            const uint32_t s0 = s[b][0];
            const uint32_t s1 = s[b][1];
            const uint32_t s2 = s[b][2];
            const uint32_t s3 = s[b][3];
            // The columns are taken in the opposite direction from encryption (s0, s3, s2, s1),
            // which undoes ShiftRows.
            s[b][0] = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 0xFF] ^ t.td[2][(s2 >> 8) & 0xFF] ^
                      t.td[3][s1 & 0xFF] ^ rk[0];
            s[b][1] = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 0xFF] ^ t.td[2][(s3 >> 8) & 0xFF] ^
                      t.td[3][s2 & 0xFF] ^ rk[1];
            s[b][2] = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 0xFF] ^ t.td[2][(s0 >> 8) & 0xFF] ^
                      t.td[3][s3 & 0xFF] ^ rk[2];
            s[b][3] = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 0xFF] ^ t.td[2][(s1 >> 8) & 0xFF] ^
                      t.td[3][s0 & 0xFF] ^ rk[3];
        }
    }
    rk += 4;
    // The final round has no InvMixColumns. The td tables hold only multiples by 0x0E, 0x09, 0x0D
    // and 0x0B, so the plain byte cannot be masked out of them and the inverse S-box is read
    // directly.
    const uint8_t* S = t.invSbox;
    for (int b = 0; b < N; ++b) {
        const uint32_t s0 = s[b][0];
        const uint32_t s1 = s[b][1];
        const uint32_t s2 = s[b][2];
        const uint32_t s3 = s[b][3];
        uint8_t* o = out + 16 * b;
        Store(Word(S[s0 >> 24], S[(s3 >> 16) & 0xFF], S[(s2 >> 8) & 0xFF], S[s1 & 0xFF]) ^ rk[0],
              o);
        Store(Word(S[s1 >> 24], S[(s0 >> 16) & 0xFF], S[(s3 >> 8) & 0xFF], S[s2 & 0xFF]) ^ rk[1],
              o + 4);
        Store(Word(S[s2 >> 24], S[(s1 >> 16) & 0xFF], S[(s0 >> 8) & 0xFF], S[s3 & 0xFF]) ^ rk[2],
              o + 8);
        Store(Word(S[s3 >> 24], S[(s2 >> 16) & 0xFF], S[(s1 >> 8) & 0xFF], S[s0 & 0xFF]) ^ rk[3],
              o + 12);
    }
}

template <bool Encrypt, int R>
void RunBlocks(const AesTables& t, const uint32_t* key, const uint8_t* in, uint8_t* out,
               size_t blocks) {
    constexpr size_t B = CQbrAes::kBlockSize;
    for (; blocks > 0; --blocks) {
        Encrypt ? EncryptTables<1, R>(t, key, in, out) : DecryptTables<1, R>(t, key, in, out);
        in += B;
        out += B;
    }
}

// Turns the run-time round count into a template argument. Any count other than 10 or 12 runs as
// 14, so the schedule must come from a successful SetKey.
template <bool Encrypt>
void RunTables(const uint32_t* key, int rounds, const uint8_t* in, uint8_t* out, size_t blocks) {
    const AesTables& t = Tables();
    switch (rounds) {
    case 10:
        RunBlocks<Encrypt, 10>(t, key, in, out, blocks);
        break;
    case 12:
        RunBlocks<Encrypt, 12>(t, key, in, out, blocks);
        break;
    default:
        RunBlocks<Encrypt, 14>(t, key, in, out, blocks);
        break;
    }
}

#if QBR_AES_X86
// Asks CPUID leaf 1 for both AES and SSE2. The call returns 0 if the processor lacks that leaf,
// which counts as no hardware.
bool DetectHardware() {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_AES) != 0 && (d & bit_SSE2) != 0;
}

// One middle round and the last round, of the cipher or of the equivalent inverse cipher
// (whose round keys the decryption instructions take).
template <bool Decrypt>
__attribute__((target("aes,sse2"))) inline __m128i MiddleRound(__m128i x, __m128i key) {
    // The instruction applies InvMixColumns to the state before it XORs the key, which is why the
    // inner decryption keys must have gone through InvMixColumns too. The target attribute lets
    // these functions use AES instructions without a build-wide flag, so they may run only after
    // detection succeeded.
    if constexpr (Decrypt) {
        return _mm_aesdec_si128(x, key);
    } else {
        return _mm_aesenc_si128(x, key);
    }
}

template <bool Decrypt>
__attribute__((target("aes,sse2"))) inline __m128i LastRound(__m128i x, __m128i key) {
    if constexpr (Decrypt) {
        return _mm_aesdeclast_si128(x, key);
    } else {
        return _mm_aesenclast_si128(x, key);
    }
}

// Eight blocks in flight keep the AES units busy; the round count is a constant, so that
// the rounds unroll.
template <bool Decrypt, int R>
__attribute__((target("aes,sse2"))) void CipherHardwareR(const uint8_t* keys, const uint8_t* in,
                                                         uint8_t* out, size_t blocks) {
    __m128i k[R + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= R; ++r) {
        // This load requires 16-byte alignment, which the alignas(16) on the byte schedules
        // provides. The data blocks use unaligned loads and stores, so callers' buffers need no
        // alignment.
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(keys + 16 * r));
    }
    constexpr int kLanes = 8;
    // Takes blocks eight at a time; 19 blocks make two passes here and leave three for the loop
    // below. A group is loaded completely before any of it is stored, so working in place is
    // possible.
    for (; blocks >= kLanes; blocks -= kLanes) {
        __m128i x[kLanes];
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) {
            x[i] =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[0]);
        }
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
            for (int i = 0; i < kLanes; ++i) {
                x[i] = MiddleRound<Decrypt>(x[i], k[r]);
            }
        }
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i),
                             LastRound<Decrypt>(x[i], k[R]));
        }
        in += 16 * kLanes;
        out += 16 * kLanes;
    }
    for (; blocks > 0; --blocks) {
        __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k[0]);
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r) {
            x = MiddleRound<Decrypt>(x, k[r]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), LastRound<Decrypt>(x, k[R]));
        in += 16;
        out += 16;
    }
}

// Maps the round count to a fixed-round instance in the same way as RunTables, including 14 for
// any other value.
template <bool Decrypt>
void CipherHardware(const uint8_t* keys, int rounds, const uint8_t* in, uint8_t* out,
                    size_t blocks) {
    switch (rounds) {
    case 10:
        CipherHardwareR<Decrypt, 10>(keys, in, out, blocks);
        break;
    case 12:
        CipherHardwareR<Decrypt, 12>(keys, in, out, blocks);
        break;
    default:
        CipherHardwareR<Decrypt, 14>(keys, in, out, blocks);
        break;
    }
}

void EncryptHardware(const uint8_t* keys, int rounds, const uint8_t* in, uint8_t* out,
                     size_t blocks) {
    CipherHardware<false>(keys, rounds, in, out, blocks);
}

void DecryptHardware(const uint8_t* keys, int rounds, const uint8_t* in, uint8_t* out,
                     size_t blocks) {
    CipherHardware<true>(keys, rounds, in, out, blocks);
}
#else
// Builds for other processors report no hardware, and the block methods leave out their hardware
// branch altogether.
bool DetectHardware() {
    return false;
}
#endif

// The CPUID query runs once per process and its answer is kept, so checking on every call stays
// cheap.
bool HardwarePresent() {
    static const bool present = DetectHardware();
    return present;
}

// Switches the hardware path for the whole process. Relaxed ordering is enough because no other
// data is published through the flag and either path can use any keyed object.
std::atomic<bool> g_bHardwareAllowed{true};

// Writes each word with its top byte first, restoring the byte order that the AES instructions
// expect. Fourteen rounds need 60 words, or 240 bytes.
void WordsToBytes(const uint32_t* words, int count, uint8_t* bytes) {
    for (int i = 0; i < count; ++i) {
        Store(words[i], bytes + 4 * i);
    }
}

uint32_t SubWord(const AesTables& t, uint32_t w) {
    return Word(t.sbox[w >> 24], t.sbox[(w >> 16) & 0xFF], t.sbox[(w >> 8) & 0xFF],
                t.sbox[w & 0xFF]);
}

} // namespace

CQbrAes::CQbrAes() = default;
CQbrAes::~CQbrAes() = default;

bool CQbrAes::HasHardware() {
    return HardwarePresent();
}

bool CQbrAes::UsesHardware() {
    return HardwarePresent() && g_bHardwareAllowed.load(std::memory_order_relaxed);
}

void CQbrAes::AllowHardware(bool allow) {
    g_bHardwareAllowed.store(allow, std::memory_order_relaxed);
}

// Expands the key and derives both schedules from it. The size is rounded up to whole words and
// that many bytes are read: bits = 100 gives four words and reads 16 bytes, while bits = 160 gives
// five and is refused.
bool CQbrAes::SetKey(const uint8_t* key, int bits) {
    const AesTables& t = Tables();
    // Clearing the round count first means that every failing return leaves the object unkeyed,
    // even if it held a key before.
    m_nKeyWords = 0;
    m_nRounds = 0;
    if (key == nullptr || bits <= 0) {
        return false;
    }
    const int nk = (bits + 31) / 32;
    if (nk != 4 && nk != 6 && nk != 8) {
        return false;
    }
    // 4, 6 or 8 key words give 10, 12 or 14 rounds and 44, 52 or 60 schedule words; the last
    // exactly fills the arrays.
    const int nr = nk + 6;
    const int total = 4 * (nr + 1);
    uint32_t* w = m_encKey;
    for (int i = 0; i < nk; ++i) {
        w[i] = Load(key + 4 * i);
    }
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // Rotating right by 24 is the one-byte left rotation of the key schedule. The highest
            // constant used is index 9, reached by a 4-word key at i = 40.
            temp = SubWord(t, Ror32(temp, 24)) ^ t.rcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            // Keys of eight words get an extra substitution halfway through each group, at i = 12,
            // 20 and so on, without rotation or constant.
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
            // The first and last keys are only XORed into the state, outside any InvMixColumns, so
            // they are copied unchanged. With 10 rounds, d[0..3] is w[40..43].
            if (r == 0 || r == nr) {
                d[4 * r + c] = k;
            } else {
                d[4 * r + c] = t.td[0][t.sbox[k >> 24]] ^ t.td[1][t.sbox[(k >> 16) & 0xFF]] ^
                               t.td[2][t.sbox[(k >> 8) & 0xFF]] ^ t.td[3][t.sbox[k & 0xFF]];
            }
        }
    }
    // Both forms are always made, so AllowHardware can change the path between calls without
    // setting the key again.
    WordsToBytes(m_encKey, total, m_encBytes);
    WordsToBytes(m_decKey, total, m_decBytes);
    m_nKeyWords = nk;
    // Set last, since a nonzero round count is what marks the object as keyed.
    m_nRounds = nr;
    return true;
}

// The path is chosen once per call. There is no keyed check here, so the caller has to make it;
// zero blocks do nothing.
void CQbrAes::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const {
#if QBR_AES_X86
    if (UsesHardware()) {
        EncryptHardware(m_encBytes, m_nRounds, in, out, blocks);
        return;
    }
#endif
    RunTables<true>(m_encKey, m_nRounds, in, out, blocks);
}

void CQbrAes::DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const {
#if QBR_AES_X86
    if (UsesHardware()) {
        // The hardware takes the byte form of the decryption schedule, the table path below the
        // word form of the same keys.
        DecryptHardware(m_decBytes, m_nRounds, in, out, blocks);
        return;
    }
#endif
    RunTables<false>(m_decKey, m_nRounds, in, out, blocks);
}

// Goes through the tables whatever UsesHardware says.
void CQbrAes::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    if (m_nRounds == 0) {
        std::memset(out, 0, kBlockSize);
        return;
    }
    RunTables<true>(m_encKey, m_nRounds, in, out, 1);
}

void CQbrAes::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    if (m_nRounds == 0) {
        std::memset(out, 0, kBlockSize);
        return;
    }
    RunTables<false>(m_decKey, m_nRounds, in, out, 1);
}

// The padding does not record n, so the reader must learn the length elsewhere. Sizes for example:
// n = 0 gives 16, n = 16 gives 32 and n = 20 gives 32.
size_t CQbrAes::EncryptEcb(const uint8_t* data, size_t n, uint8_t* out, size_t outSize) const {
    const size_t size = EcbSize(n);
    if (out == nullptr) {
        return size;
    }
    // A null data pointer is accepted only for n = 0. Returning 0 is unambiguous, because padded
    // output has at least 16 bytes.
    if (m_nRounds == 0 || outSize < size || (n != 0 && data == nullptr)) {
        return 0;
    }
    const size_t whole = n - n % kBlockSize;
    EncryptBlocks(data, out, whole / kBlockSize);
    // The zero fill is the padding. With n = 20, whole is 16 and four bytes are copied; with n =
    // 16 nothing is copied and a zero block is enciphered.
    uint8_t last[kBlockSize] = {};
    if (n > whole) {
        std::memcpy(last, data + whole, n - whole);
    }
    EncryptBlocks(last, out + whole, 1);
    return size;
}

// The output is sized from the ciphertext length, so it is longer than the message: 20 bytes
// encipher to 32, and deciphering those needs 48. The caller cuts the result to the length it
// knows.
size_t CQbrAes::DecryptEcb(const uint8_t* data, size_t n, uint8_t* out, size_t outSize) const {
    const size_t size = EcbSize(n);
    if (out == nullptr) {
        return size;
    }
    if (m_nRounds == 0 || outSize < size || (n != 0 && data == nullptr)) {
        return 0;
    }
    const size_t whole = n - n % kBlockSize;
    DecryptBlocks(data, out, whole / kBlockSize);
    if (n > whole) {
        uint8_t last[kBlockSize] = {};
        std::memcpy(last, data + whole, n - whole);
        DecryptBlocks(last, out + whole, 1);
    } else {
        // With no partial block left there is nothing to decipher, but the returned size includes
        // this block, so it is filled.
        std::memset(out + whole, 0, kBlockSize);
    }
    return size;
}
