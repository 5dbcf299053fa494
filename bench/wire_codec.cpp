// Speed of the message path, each row side by side with its reference in the same run:
// - AES-128-ECB against OpenSSL, once with the AES instructions allowed and once with them
//   masked (our tables against OpenSSL's software path). OpenSSL is loaded twice: as it is,
//   and into a namespace of its own with OPENSSL_ia32cap masking AES-NI and PCLMULQDQ.
// - CRC-32 against libdeflate's folding implementation and zlib's crc32.
// - A whole cipher-only message, encoded into frames and decoded from them, against the same
//   steps written directly on zlib and OpenSSL (the frames are checked byte for byte).
// The ratios are printed at the end (from the medians when run with --benchmark_repetitions).
#include "ratio_reporter.h"

#include "base/QbrAes.h"
#include "base/QbrCodec.h"
#include "base/QbrCrc32.h"
#include "base/QbrEndian.h"
#include "base/QbrWire.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The one AES-128 key of the whole run. Both ciphers and both message paths use it, so their
// outputs can be compared byte for byte.
const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// No AES-NI (bit 57) and no PCLMULQDQ (bit 33).
const char kMask[] = "~0x200000200000000";

// Steps through the word list 7 characters at a time, and i / 13 moves the pattern on by one more
// place every 13 bytes. With the 55 characters of the list, byte 1 comes from place 7 and byte 13
// from place 92 % 55 = 37.
std::vector<uint8_t> TextLike(size_t n) {
    // Repetitive, like the records and texts of the game's messages.
    static const char words[] = "chair table card bomb pair triple tribute banker score ";
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        // The - 1 leaves the terminating zero out of the cycle, so the text holds letters and
        // spaces only.
        v[i] = static_cast<uint8_t>(words[(i * 7 + i / 13) % (sizeof words - 1)]);
    }
    return v;
}

// Pseudo-random bytes from a fixed seed, so every row and every run gets the same data for the
// same n.
std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    // The start value must not be zero: shifts and exclusive-ors of zero stay zero, and the whole
    // buffer would be zeros.
    uint32_t x = 2463534242u;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

// ---- OpenSSL, loaded at run time ------------------------------------------------------

struct Crypto {
    decltype(&EVP_CIPHER_CTX_new) ctxNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctxFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) setPadding = nullptr;
    decltype(&EVP_aes_128_ecb) aes128ecb = nullptr;
    decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
    // True only when all six pointers were found. Context and the pointers may be used only then.
    bool ok = false;

    // Makes a context keyed with kKey; encrypt is 1 to encipher and 0 to decipher. The caller
    // frees it with ctxFree of the same Crypto, because the two copies of the library do not share
    // their state.
    EVP_CIPHER_CTX* Context(int encrypt) const {
        EVP_CIPHER_CTX* ctx = ctxNew();
        cipherInit(ctx, aes128ecb(), nullptr, kKey, nullptr, encrypt);
        // Without padding an update on whole blocks puts out as many bytes as it takes in. With
        // padding, deciphering would hold the last block back until a final call. The setting
        // belongs after the initialisation.
        setPadding(ctx, 0);
        return ctx;
    }
};

// Looks the functions up in lib. A null handle, or a name that is not found, gives a Crypto with
// ok false, which the benchmarks turn into a skipped row.
Crypto Bind(void* lib) {
    Crypto c;
    if (lib == nullptr) {
        return c;
    }
    // Casts the symbol to the type of the pointer it fills and tells whether it was found. The &&
    // chain below stops at the first missing name and leaves the later pointers null.
    auto get = [lib](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        return fn != nullptr;
    };
    c.ok = get(c.ctxNew, "EVP_CIPHER_CTX_new") && get(c.ctxFree, "EVP_CIPHER_CTX_free") &&
           get(c.setPadding, "EVP_CIPHER_CTX_set_padding") && get(c.aes128ecb, "EVP_aes_128_ecb") &&
           get(c.cipherInit, "EVP_CipherInit_ex") && get(c.cipherUpdate, "EVP_CipherUpdate");
    return c;
}

// libcrypto reads OPENSSL_ia32cap once, when it is loaded.
void* LoadCrypto(const char* mask, bool ownNamespace) {
    const char* old = std::getenv("OPENSSL_ia32cap");
    // A copy of the text, because the pointer from getenv need not stay valid once setenv or
    // unsetenv changes the variable.
    const std::optional<std::string> saved =
        old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    if (mask != nullptr) {
        setenv("OPENSSL_ia32cap", mask, 1);
    } else {
        // A mask inherited from the shell would otherwise reach the copy that is meant to run with
        // all instructions.
        unsetenv("OPENSSL_ia32cap");
    }
    void* lib = nullptr;
    for (const char* name : {"libcrypto.so.3", "libcrypto.so"}) {
        // A plain dlopen of a library that is already loaded answers the same copy, which has read
        // its settings before. A new namespace forces a second load, and that one sees the mask.
        lib = ownNamespace ? dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL)
                           : dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (lib != nullptr) {
            break;
        }
    }
    // Puts the environment back as it was, whether or not the library was found. A variable that
    // was not set before is removed again, not left empty.
    if (saved) {
        setenv("OPENSSL_ia32cap", saved->c_str(), 1);
    } else {
        unsetenv("OPENSSL_ia32cap");
    }
    return lib;
}

// Loaded on the first call and kept for the rest of the process, since the function pointers lead
// into the library. A failed load is remembered too and is not tried again.
const Crypto& OpenSsl() {
    static const Crypto c = Bind(LoadCrypto(nullptr, false));
    return c;
}

// The mask works only through a namespace of its own; with false here this could be the same copy
// as OpenSsl().
const Crypto& OpenSslMasked() {
    static const Crypto c = Bind(LoadCrypto(kMask, true));
    return c;
}

// ---- AES-128-ECB ---------------------------------------------------------------------

void SetBytes(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Times our block functions alone: the key is set up before the loop. AllowHardware is a static
// switch and not part of the aes object, so it has to be set back before the next row runs.
void AesOurs(benchmark::State& state, bool encrypt, bool instructions) {
    const size_t n = static_cast<size_t>(state.range(0));
    const auto data = Noise(n);
    std::vector<uint8_t> out(CQbrAes::EcbSize(n));
    CQbrAes aes;
    aes.SetKey(kKey, 128);
    CQbrAes::AllowHardware(instructions);
    // Marks the row as failed where the instructions are not in use, so that the tables are never
    // reported under the name of the instructions. After SkipWithError the loop below runs no
    // iteration, and the function still reaches the line that resets the switch.
    if (instructions && !CQbrAes::UsesHardware()) {
        state.SkipWithError("no AES instructions");
    }
    for (auto _ : state) {
        // Whole blocks, as OpenSSL is given them.
        if (encrypt) {
            aes.EncryptBlocks(data.data(), out.data(), n / 16);
        } else {
            aes.DecryptBlocks(data.data(), out.data(), n / 16);
        }
        // Makes the compiler treat the output as used, so that the work cannot be dropped as dead
        // code.
        benchmark::DoNotOptimize(out.data());
    }
    CQbrAes::AllowHardware(true);
    SetBytes(state, n);
}

// The counterpart of AesOurs with the same data and key. The context is made once and reused for
// each iteration, which works because ECB carries nothing from one block to the next.
void AesOpenSsl(benchmark::State& state, bool encrypt, bool masked) {
    const Crypto& c = masked ? OpenSslMasked() : OpenSsl();
    if (!c.ok) {
        state.SkipWithError("libcrypto not loaded");
        return;
    }
    const size_t n = static_cast<size_t>(state.range(0));
    const auto data = Noise(n);
    // One block more than the input, as OpenSSL asks of a buffer that an update deciphers into.
    std::vector<uint8_t> out(n + 16);
    EVP_CIPHER_CTX* ctx = c.Context(encrypt ? 1 : 0);
    for (auto _ : state) {
        int len = 0;
        c.cipherUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(n));
        benchmark::DoNotOptimize(out.data());
    }
    c.ctxFree(ctx);
    SetBytes(state, n);
}

// ---- CRC-32 --------------------------------------------------------------------------

void CrcOurs(benchmark::State& state) {
    const auto data = Noise(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CQbrCrc32::Compute(data.data(), data.size()));
    }
    SetBytes(state, data.size());
}

void CrcFolding(benchmark::State& state) {
    const auto data = Noise(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Zero is the start value for a new checksum, here as in zlib's crc32.
        benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), data.size()));
    }
    SetBytes(state, data.size());
}

void CrcZlib(benchmark::State& state) {
    const auto data = Noise(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    }
    SetBytes(state, data.size());
}

// ---- whole messages, cipher only -----------------------------------------------------

constexpr uint32_t kCode = 221050;
// The most payload bytes in one frame. EncodeOurs and Direct::Encode both cut with it, which they
// must do for their frames to be equal.
constexpr size_t kMax = QBR_MAX_FRAGMENT_DATA;

// Runs our sending path in two steps: the body becomes one enciphered payload, and the payload is
// cut into frames that are appended to wire. The caller keeps payload, wire and serial between
// calls, so the buffers' memory can be used again.
void EncodeOurs(const std::vector<uint8_t>& body, CByteBuffer& payload, std::vector<uint8_t>& wire,
                uint32_t& serial) {
    QBR_MESSAGE_HEAD head;
    head.nCode = kCode;
    // The 0 before payload asks for no compression, which matches the method 0 that Direct writes
    // into its inner layer.
    QbrEncodePayload(head, body.data(), static_cast<uint32_t>(body.size()), kKey, 128,
                     QBR_CIPHER_AES, 0, payload);
    wire.clear();
    QbrSendPayload(
        payload.At(0), payload.GetSize(), static_cast<int>(kMax), QBR_PACKET_MESSAGE, 1, false,
        true, [&] { return ++serial; },
        [&](const CByteBuffer& f) {
            wire.insert(wire.end(), f.At(0), f.At(0) + f.GetSize());
            return true;
        });
}

// The same steps written directly: the inner layer with the message, OpenSSL's ECB, the
// frames with zlib's CRC-32.
struct Direct {
    const Crypto& c;
    EVP_CIPHER_CTX* enc;
    EVP_CIPHER_CTX* dec;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> recv;

    // Needs a Crypto whose ok is true and which outlives this object, since only a reference is
    // kept. Both contexts are owned here and freed in the destructor.
    explicit Direct(const Crypto& crypto)
        : c(crypto), enc(crypto.Context(1)), dec(crypto.Context(0)) {}
    ~Direct() {
        c.ctxFree(enc);
        c.ctxFree(dec);
    }

    // Writes a 20-byte layer head: the method at 0, the size before the layer was applied at 4 and
    // the stored size at 16. Bytes 8 to 15 stay zero.
    static void Head(uint8_t* p, uint32_t method, uint32_t orig, uint32_t size) {
        std::memset(p, 0, 20);
        QbrStoreU32(p, method);
        QbrStoreU32(p + 4, orig);
        QbrStoreU32(p + 16, size);
    }

    // Builds the plain text, enciphers it into the payload and cuts that into frames. wire is
    // replaced, while serial goes up by one for each frame.
    void Encode(const std::vector<uint8_t>& body, std::vector<uint8_t>& wire, uint32_t& serial) {
        const size_t b = body.size();
        const size_t s = 28 + b;
        const size_t inner = 20 + s;
        // Rounds up to whole blocks and adds a full block when the size already fits. For b = 64,
        // s is 92, inner is 112 and e is 128; for b = 60, inner is 108 and e is 112.
        const size_t e = inner - inner % 16 + 16;
        plain.resize(e);
        // Method 0 with both sizes equal: the inner layer holds the message as it is.
        Head(plain.data(), 0, static_cast<uint32_t>(s), static_cast<uint32_t>(s));
        // Clears the first 24 bytes of the message head, since resize leaves old contents in a
        // reused buffer. The code then goes to offset 4 of that head and the body length to offset
        // 24, which are offsets 24 and 44 of the plain text.
        std::memset(plain.data() + 20, 0, 24);
        QbrStoreU32(plain.data() + 24, kCode);
        QbrStoreU32(plain.data() + 44, static_cast<uint32_t>(b));
        std::memcpy(plain.data() + 48, body.data(), b);
        // The padding is enciphered too, so it must have fixed contents or the frames could not be
        // compared byte for byte.
        std::memset(plain.data() + inner, 0, e - inner);
        payload.resize(20 + e);
        // The outer head keeps both sizes: e tells how much to decipher, and inner tells how much
        // of that is not padding.
        Head(payload.data(), QBR_CIPHER_AES, static_cast<uint32_t>(inner),
             static_cast<uint32_t>(e));
        int len = 0;
        c.cipherUpdate(enc, payload.data() + 20, &len, plain.data(), static_cast<int>(e));
        wire.clear();
        int fragment = 0;
        // One frame for each chunk of at most kMax bytes. The last chunk may be shorter, and its
        // end meets the end of the payload, which ends the loop.
        for (size_t pos = 0; pos < payload.size();) {
            const size_t n = std::min(kMax, payload.size() - pos);
            uint8_t f[60] = {};
            // The length does not count its own four bytes. A chunk of 148 bytes gives 56 + 148 =
            // 204 here and a frame of 208 bytes in all, so Decode moves on by length + 4.
            QbrStoreU32(f, static_cast<uint32_t>(56 + n));
            QbrStoreU32(f + 4, QBR_PACKET_MESSAGE);
            QbrStoreU32(f + 8, ++serial);
            QbrStoreU32(f + 28, 1);
            // Chunks are numbered from 1, and the field after this one is 1 only in the frame that
            // reaches the end of the payload.
            QbrStoreU32(f + 32, static_cast<uint32_t>(++fragment));
            QbrStoreU32(f + 36, pos + n == payload.size() ? 1 : 0);
            QbrStoreU32(f + 56, static_cast<uint32_t>(n));
            const uint8_t* chunk = payload.data() + pos;
            // The checksum of the head is the start value for the chunk, which gives the CRC of
            // the two joined together. It must be taken before offsets 12 and 16 are filled in,
            // because it is defined over a head with both fields zero.
            const uLong crc = crc32(crc32(0, f, 60), chunk, static_cast<uInt>(n));
            QbrStoreU32(f + 12, 1);
            QbrStoreU32(f + 16, static_cast<uint32_t>(crc));
            wire.insert(wire.end(), f, f + 60);
            wire.insert(wire.end(), chunk, chunk + n);
            pos += n;
        }
    }

    // The frames' CRCs checked, the chunks joined, deciphered, and the body taken into a
    // block of its own as the message record holds it. Answers the body length.
    size_t Decode(const std::vector<uint8_t>& stream) {
        // Works on a copy, since the checksum fields are cleared in place below and the caller
        // feeds the same stream again in the next iteration.
        recv.assign(stream.begin(), stream.end());
        payload.clear();
        for (size_t pos = 0; pos + 4 <= recv.size();) {
            uint8_t* f = recv.data() + pos;
            const uint32_t length = QbrLoadU32(f);
            const uint32_t crc = QbrLoadU32(f + 16);
            // Brings the head back to the state in which its checksum was taken. The stored value
            // has to be read before this.
            QbrStoreU32(f + 12, 0);
            QbrStoreU32(f + 16, 0);
            if (crc32(0, f, length + 4) != crc) {
                return 0;
            }
            const uint32_t n = QbrLoadU32(f + 56);
            // Only the chunk is kept. Chunks are joined in the order in which they arrive, without
            // a look at their numbers.
            payload.insert(payload.end(), f + 60, f + 60 + n);
            pos += length + 4;
        }
        const uint32_t e = QbrLoadU32(payload.data() + 16);
        const uint32_t inner = QbrLoadU32(payload.data() + 4);
        plain.resize(e);
        int len = 0;
        c.cipherUpdate(dec, plain.data(), &len, payload.data() + 20, static_cast<int>(e));
        // 48 is the 20-byte layer head plus the 28-byte message head. With less than that there is
        // no body length to read at offset 44. An empty body gives exactly 48 and passes.
        if (inner < 48) {
            return 0;
        }
        const uint32_t b = QbrLoadU32(plain.data() + 44);
        auto* body = new uint8_t[b];
        std::memcpy(body, plain.data() + 48, b);
        // Keeps the allocation and the copy in the measured time, although nothing reads the
        // block.
        benchmark::DoNotOptimize(body);
        delete[] body;
        return b;
    }
};

// Times encoding and framing together. The buffers live outside the loop, so after the first
// iteration it mostly runs on memory that is already there.
void MessageEncodeOurs(benchmark::State& state) {
    const auto body = TextLike(static_cast<size_t>(state.range(0)));
    CByteBuffer payload;
    std::vector<uint8_t> wire;
    uint32_t serial = 0;
    for (auto _ : state) {
        EncodeOurs(body, payload, wire, serial);
        benchmark::DoNotOptimize(wire.data());
    }
    SetBytes(state, body.size());
}

// Before timing, encodes the same body both ways and compares the frames. A difference fails the
// row, as the times would then belong to different work.
void MessageEncodeDirect(benchmark::State& state) {
    if (!OpenSsl().ok) {
        state.SkipWithError("libcrypto not loaded");
        return;
    }
    const auto body = TextLike(static_cast<size_t>(state.range(0)));
    Direct direct(OpenSsl());
    std::vector<uint8_t> wire;
    std::vector<uint8_t> ours;
    // Both counters start at 0. The serial is part of the checksummed head, so different numbers
    // would change two fields in each frame.
    uint32_t serial = 0;
    uint32_t oursSerial = 0;
    CByteBuffer payload;
    direct.Encode(body, wire, serial);
    EncodeOurs(body, payload, ours, oursSerial);
    if (wire != ours) {
        state.SkipWithError("frames differ from ours");
        return;
    }
    for (auto _ : state) {
        serial = 0;
        direct.Encode(body, wire, serial);
        benchmark::DoNotOptimize(wire.data());
    }
    SetBytes(state, body.size());
}

// The input of the decoding rows. It is made by our encoder for both decoders, so ours and the
// direct one read the same bytes.
std::vector<uint8_t> Stream(size_t n) {
    const auto body = TextLike(n);
    CByteBuffer payload;
    std::vector<uint8_t> wire;
    uint32_t serial = 0;
    EncodeOurs(body, payload, wire, serial);
    return wire;
}

// One receiver serves all iterations, and each feed hands it the complete stream of one message.
// Exactly one event with the full body length must come out every time.
void MessageDecodeOurs(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const auto stream = Stream(n);
    CQbrReceiver receiver;
    QbrRecvContext context;
    context.pKey = kKey;
    context.nKeyBits = 128;
    std::vector<QbrRecvEvent> events;
    for (auto _ : state) {
        events.clear();
        receiver.Feed(stream.data(), stream.size(), context, events);
        if (events.size() != 1 || events[0].message.nBodyLen != n) {
            state.SkipWithError("message not decoded");
            // SkipWithError does not leave a loop that is already running, so the break is needed.
            break;
        }
    }
    SetBytes(state, n);
}

void MessageDecodeDirect(benchmark::State& state) {
    if (!OpenSsl().ok) {
        state.SkipWithError("libcrypto not loaded");
        return;
    }
    const size_t n = static_cast<size_t>(state.range(0));
    const auto stream = Stream(n);
    Direct direct(OpenSsl());
    for (auto _ : state) {
        // Comparing the length both checks the result and keeps the call from being dropped.
        if (direct.Decode(stream) != n) {
            state.SkipWithError("message not decoded");
            break;
        }
    }
    SetBytes(state, n);
}

// Ours alone, with and without the compression layer, for the record.
void MessageRoundTripOurs(benchmark::State& state) {
    const auto body = TextLike(static_cast<size_t>(state.range(0)));
    const uint32_t compress = state.range(1) != 0 ? QBR_COMPRESS_ZLIB : 0;
    QBR_MESSAGE_HEAD head;
    head.nCode = kCode;
    CByteBuffer payload;
    for (auto _ : state) {
        QbrEncodePayload(head, body.data(), static_cast<uint32_t>(body.size()), kKey, 128,
                         QBR_CIPHER_AES, compress, payload);
        QBR_MESSAGE message;
        QbrDecodePayload(payload.At(0), payload.GetSize(), kKey, 128, message);
        benchmark::DoNotOptimize(message.pBody);
    }
    SetBytes(state, body.size());
}

// ---- ours and the reference in turn ---------------------------------------------------

// Ours and the reference in turn within each iteration (the first of the two alternating),
// each in a batch of calls of about 64 KB, so that both see the same state of the machine.
// Counters: the time of one call of each and "ratio" = the reference's time over ours (above 1:
// ours is faster).
template <typename Ours, typename Theirs>
void InTurn(benchmark::State& state, size_t bytes, Ours ours, Theirs theirs) {
    // The thread's own processor time: a shared machine's other work does not count.
    struct Clock {
        static std::chrono::nanoseconds now() {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        }
    };
    // The number of calls in a batch: 1024 for 64 bytes, 16 for 4096 and 1 for 65536. The inner
    // max avoids a division by zero, the outer one keeps at least one call for larger sizes. Small
    // calls need the batch, as reading the clock would otherwise weigh on their times.
    const int k = static_cast<int>(std::max<size_t>(1, 65536 / std::max<size_t>(bytes, 1)));
    std::chrono::nanoseconds a{};
    std::chrono::nanoseconds b{};
    bool oursFirst = true;
    // Takes the callable by reference, so that every batch runs the same object and makes no copy
    // of it.
    auto batch = [k](auto& fn) {
        const auto t0 = Clock::now();
        for (int i = 0; i < k; ++i) {
            fn();
        }
        return Clock::now() - t0;
    };
    for (auto _ : state) {
        // Which goes first alternates, so that neither always finds the other's traces.
        if (oursFirst) {
            a += batch(ours);
            b += batch(theirs);
        } else {
            b += batch(theirs);
            a += batch(ours);
        }
        oursFirst = !oursFirst;
    }
    // Each side ran k calls per iteration, so one count serves both. Ten iterations with k = 16
    // are 160 calls; 320000 ns for ours and 640000 ns for the other give 2000 ns, 4000 ns and a
    // ratio of 2.
    const double calls = static_cast<double>(state.iterations()) * k;
    state.counters["ours_ns"] = std::chrono::duration<double, std::nano>(a).count() / calls;
    state.counters["ref_ns"] = std::chrono::duration<double, std::nano>(b).count() / calls;
    // A total of zero, as when no iteration ran, gives 0 and not a division by zero.
    state.counters["ratio"] = a.count() > 0 ? static_cast<double>(b.count()) / a.count() : 0.0;
}

// Pairs our instructions with the unmasked OpenSSL and our tables with the masked one, then checks
// that both wrote the same bytes.
void AesInTurn(benchmark::State& state, bool encrypt, bool instructions) {
    const Crypto& c = instructions ? OpenSsl() : OpenSslMasked();
    if (!c.ok) {
        state.SkipWithError("libcrypto not loaded");
        return;
    }
    const size_t n = static_cast<size_t>(state.range(0));
    const auto data = Noise(n);
    std::vector<uint8_t> out(n + 16);
    std::vector<uint8_t> theirsOut(n + 16);
    CQbrAes aes;
    aes.SetKey(kKey, 128);
    EVP_CIPHER_CTX* ctx = c.Context(encrypt ? 1 : 0);
    // Stays in force for the whole of InTurn and does not touch OpenSSL, whose choice was made
    // when its copy was loaded. It is set back to true afterwards for the rows that follow.
    CQbrAes::AllowHardware(instructions);
    InTurn(
        state, n,
        [&] {
            if (encrypt) {
                aes.EncryptBlocks(data.data(), out.data(), n / 16);
            } else {
                aes.DecryptBlocks(data.data(), out.data(), n / 16);
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            int len = 0;
            c.cipherUpdate(ctx, theirsOut.data(), &len, data.data(), static_cast<int>(n));
            benchmark::DoNotOptimize(theirsOut.data());
        });
    CQbrAes::AllowHardware(true);
    c.ctxFree(ctx);
    // Compares what the last batches left behind. Only n bytes count; the 16 after them are spare
    // room.
    if (std::memcmp(out.data(), theirsOut.data(), n) != 0) {
        state.SkipWithError("the bytes differ from OpenSSL's");
    }
}

// The flag selects the other side of the pair: zlib's crc32 when true, libdeflate's when false.
void CrcInTurn(benchmark::State& state, bool zlib) {
    const auto data = Noise(static_cast<size_t>(state.range(0)));
    InTurn(
        state, data.size(),
        [&] { benchmark::DoNotOptimize(CQbrCrc32::Compute(data.data(), data.size())); },
        [&] {
            benchmark::DoNotOptimize(
                zlib ? static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())))
                     : libdeflate_crc32(0, data.data(), data.size()));
        });
}

void MessageInTurn(benchmark::State& state, bool encode) {
    if (!OpenSsl().ok) {
        state.SkipWithError("libcrypto not loaded");
        return;
    }
    const size_t n = static_cast<size_t>(state.range(0));
    const auto body = TextLike(n);
    Direct direct(OpenSsl());
    CByteBuffer payload;
    std::vector<uint8_t> wire;
    std::vector<uint8_t> directWire;
    uint32_t serial = 0;
    uint32_t directSerial = 0;
    if (encode) {
        InTurn(
            state, n,
            [&] {
                // Starting from 0 in every call makes all calls produce the same frames. The
                // comparison after the run can then use whatever the last call of each side left.
                serial = 0;
                EncodeOurs(body, payload, wire, serial);
                benchmark::DoNotOptimize(wire.data());
            },
            [&] {
                directSerial = 0;
                direct.Encode(body, directWire, directSerial);
                benchmark::DoNotOptimize(directWire.data());
            });
        if (wire != directWire) {
            state.SkipWithError("frames differ");
        }
        return;
    }
    const auto stream = Stream(n);
    CQbrReceiver receiver;
    QbrRecvContext context;
    context.pKey = kKey;
    context.nKeyBits = 128;
    std::vector<QbrRecvEvent> events;
    // Gathers the outcome of all calls, so the row is failed once, after the loop. After a failure
    // the direct side is no longer called because && stops early, but the row then counts as an
    // error anyway.
    bool ok = true;
    InTurn(
        state, n,
        [&] {
            events.clear();
            receiver.Feed(stream.data(), stream.size(), context, events);
            ok = ok && events.size() == 1 && events[0].message.nBodyLen == n;
        },
        [&] { ok = ok && direct.Decode(stream) == n; });
    if (!ok) {
        state.SkipWithError("message not decoded");
    }
}

// Whole multiples of 16, since the AES rows pass n / 16 blocks. main builds its row names from
// these three lists, so a size added here appears in the ratios as well.
const std::vector<int64_t> kEngineSizes = {4096, 65536};
const std::vector<int64_t> kCrcSizes = {256, 4096, 65536};
const std::vector<int64_t> kMessageSizes = {64, 256, 4096, 65536};

// The library appends the argument to each name, as in AES128_ECB_encrypt/ours_masked/4096. main
// puts the same names together to find the results, so a renamed row must be changed in both
// places.
void Register() {
    for (bool encrypt : {true, false}) {
        const std::string dir = encrypt ? "encrypt" : "decrypt";
        auto add = [&](const std::string& who, auto fn) {
            auto* b = benchmark::RegisterBenchmark(("AES128_ECB_" + dir + "/" + who).c_str(), fn);
            for (int64_t n : kEngineSizes) {
                b->Arg(n);
            }
        };
        // Captures encrypt by value, because the benchmarks run long after this loop has ended.
        add("ours_instructions", [encrypt](benchmark::State& s) { AesOurs(s, encrypt, true); });
        add("openssl_instructions",
            [encrypt](benchmark::State& s) { AesOpenSsl(s, encrypt, false); });
        add("ours_masked", [encrypt](benchmark::State& s) { AesOurs(s, encrypt, false); });
        add("openssl_masked", [encrypt](benchmark::State& s) { AesOpenSsl(s, encrypt, true); });
    }
    for (auto [name, fn] :
         {std::pair{"CRC32/ours", &CrcOurs}, std::pair{"CRC32/folding", &CrcFolding},
          std::pair{"CRC32/zlib", &CrcZlib}}) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        for (int64_t n : kCrcSizes) {
            b->Arg(n);
        }
    }
    for (auto [name, fn] : {std::pair{"Message_encode/ours", &MessageEncodeOurs},
                            std::pair{"Message_encode/direct", &MessageEncodeDirect},
                            std::pair{"Message_decode/ours", &MessageDecodeOurs},
                            std::pair{"Message_decode/direct", &MessageDecodeDirect}}) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        for (int64_t n : kMessageSizes) {
            b->Arg(n);
        }
    }
    for (bool encrypt : {true, false}) {
        for (bool instructions : {true, false}) {
            const std::string name = std::string("AES128_ECB_in_turn/") +
                                     (encrypt ? "encrypt" : "decrypt") +
                                     (instructions ? "_instructions" : "_masked");
            auto* b = benchmark::RegisterBenchmark(name.c_str(),
                                                   [encrypt, instructions](benchmark::State& st) {
                                                       AesInTurn(st, encrypt, instructions);
                                                   });
            for (int64_t n : kEngineSizes) {
                b->Arg(n);
            }
        }
    }
    for (bool zlib : {false, true}) {
        auto* b =
            benchmark::RegisterBenchmark(zlib ? "CRC32_in_turn/zlib" : "CRC32_in_turn/folding",
                                         [zlib](benchmark::State& st) { CrcInTurn(st, zlib); });
        for (int64_t n : kCrcSizes) {
            b->Arg(n);
        }
    }
    for (bool encode : {true, false}) {
        auto* b = benchmark::RegisterBenchmark(
            encode ? "Message_in_turn/encode" : "Message_in_turn/decode",
            [encode](benchmark::State& st) { MessageInTurn(st, encode); });
        for (int64_t n : kMessageSizes) {
            b->Arg(n);
        }
    }
    // Four rows, from two sizes with and without zlib. main asks for no ratio of them.
    benchmark::RegisterBenchmark("Message_roundtrip_ours", &MessageRoundTripOurs)
        ->ArgNames({"bytes", "zlib"})
        ->ArgsProduct({{256, 4000}, {0, 1}});
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the options it knows, so what is left is a mistake and ends
    // the program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Register();
    // Receives the results while the benchmarks run and is asked for the ratios afterwards, so it
    // must outlive the run and cannot be queried before it.
    krel::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (one run; masked rows: OPENSSL_ia32cap=%s and our tables)\n", kMask);
    std::printf("AES instructions on this processor: %s\n", CQbrAes::HasHardware() ? "yes" : "no");
    for (const char* dir : {"encrypt", "decrypt"}) {
        for (int64_t n : kEngineSizes) {
            const std::string base = std::string("AES128_ECB_") + dir + "/";
            const std::string sz = "/" + std::to_string(n);
            // Names the two rows to compare. The flag is true for the rows labelled as speed and
            // false for those labelled as time, and the goal text goes with it: at least for
            // speed, at most for time.
            reporter.Ratio(std::string("AES-128 ") + dir + " speed vs OpenSSL, instructions, " +
                               std::to_string(n) + " B",
                           base + "ours_instructions" + sz, base + "openssl_instructions" + sz,
                           true, "goal >= 0.5");
            reporter.Ratio(std::string("AES-128 ") + dir + " speed vs OpenSSL, masked, " +
                               std::to_string(n) + " B",
                           base + "ours_masked" + sz, base + "openssl_masked" + sz, true,
                           "goal >= 1.0");
        }
    }
    for (int64_t n : kCrcSizes) {
        const std::string sz = "/" + std::to_string(n);
        reporter.Ratio("CRC-32 speed vs folding reference, " + std::to_string(n) + " B",
                       "CRC32/ours" + sz, "CRC32/folding" + sz, true,
                       n >= 4096 ? "goal >= 0.8" : "for the record");
        reporter.Ratio("CRC-32 speed vs zlib, " + std::to_string(n) + " B", "CRC32/ours" + sz,
                       "CRC32/zlib" + sz, true, n == 256 ? "goal >= 1.0" : "for the record");
    }
    for (const char* dir : {"encode", "decode"}) {
        for (int64_t n : kMessageSizes) {
            const std::string base = std::string("Message_") + dir + "/";
            const std::string sz = "/" + std::to_string(n);
            reporter.Ratio(std::string("Cipher-only message ") + dir + " time vs direct, " +
                               std::to_string(n) + " B",
                           base + "ours" + sz, base + "direct" + sz, false, "goal <= 1.5");
        }
    }
    std::printf("\nThe same, ours and the reference in turn in each iteration\n");
    for (const char* dir : {"encrypt", "decrypt"}) {
        for (int64_t n : kEngineSizes) {
            const std::string sz = "/" + std::to_string(n) + " B";
            const std::string base = std::string("AES128_ECB_in_turn/") + dir;
            // One row is enough here, as it carries both times in its counters. A full name is for
            // example AES128_ECB_in_turn/encrypt_instructions/4096.
            reporter.InTurnRatio(std::string("AES-128 ") + dir +
                                     " speed vs OpenSSL, instructions, " + std::to_string(n) + " B",
                                 base + "_instructions/" + std::to_string(n), true, "goal >= 0.5");
            reporter.InTurnRatio(std::string("AES-128 ") + dir + " speed vs OpenSSL, masked, " +
                                     std::to_string(n) + " B",
                                 base + "_masked/" + std::to_string(n), true, "goal >= 1.0");
        }
    }
    for (int64_t n : kCrcSizes) {
        const std::string sz = std::to_string(n);
        reporter.InTurnRatio("CRC-32 speed vs folding reference, " + sz + " B",
                             "CRC32_in_turn/folding/" + sz, true,
                             n >= 4096 ? "goal >= 0.8" : "for the record");
        reporter.InTurnRatio("CRC-32 speed vs zlib, " + sz + " B", "CRC32_in_turn/zlib/" + sz, true,
                             n == 256 ? "goal >= 1.0" : "for the record");
    }
    for (const char* dir : {"encode", "decode"}) {
        for (int64_t n : kMessageSizes) {
            const std::string sz = std::to_string(n);
            reporter.InTurnRatio(
                std::string("Cipher-only message ") + dir + " time vs direct, " + sz + " B",
                std::string("Message_in_turn/") + dir + "/" + sz, false, "goal <= 1.5");
        }
    }
    benchmark::Shutdown();
    return 0;
}
