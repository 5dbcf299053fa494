// Speed of the wire path: encoding and decoding whole messages (codec, chunks, frames
// with CRC, and back through the receiver), and the AES-128-ECB and CRC-32 engines side by
// side with OpenSSL's software AES and zlib's crc32. The ratios are printed at the end.
//
// OpenSSL is loaded at run time with its AES instructions masked (OPENSSL_ia32cap), so
// both AES columns are software; without libcrypto those rows are skipped.
#include "base/QbrAes.h"
#include "base/QbrCodec.h"
#include "base/QbrCrc32.h"
#include "base/QbrWire.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr size_t kEngineBytes = 64 * 1024;

std::vector<uint8_t> TextLike(size_t n) {
    // Repetitive, like the records and texts of the game's messages.
    static const char words[] = "chair table card bomb pair triple tribute banker score ";
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(words[(i * 7 + i / 13) % (sizeof words - 1)]);
    }
    return v;
}

std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 2463534242u;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

// ---- whole messages ------------------------------------------------------------------

std::vector<CByteBuffer> EncodeFrames(const std::vector<uint8_t>& body, uint32_t compress,
                                      uint32_t& serial) {
    QBR_MESSAGE_HEAD head;
    head.nCode = 221050;
    CByteBuffer chunks;
    QbrEncodeMessage(head, body.data(), static_cast<uint32_t>(body.size()), kKey, 128,
                     QBR_CIPHER_AES, compress, QBR_MAX_FRAGMENT_DATA, chunks);
    std::vector<CByteBuffer> frames;
    QbrSendFragments(
        chunks, QBR_PACKET_MESSAGE, 1, false, true, [&] { return ++serial; },
        [&](const CByteBuffer& f) {
            frames.push_back(f);
            return true;
        });
    return frames;
}

void BM_Encode(benchmark::State& state) {
    const auto body = TextLike(static_cast<size_t>(state.range(0)));
    const uint32_t compress = state.range(1) != 0 ? QBR_COMPRESS_ZLIB : 0;
    uint32_t serial = 0;
    for (auto _ : state) {
        auto frames = EncodeFrames(body, compress, serial);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(body.size()));
}

void BM_Decode(benchmark::State& state) {
    const auto body = TextLike(static_cast<size_t>(state.range(0)));
    const uint32_t compress = state.range(1) != 0 ? QBR_COMPRESS_ZLIB : 0;
    uint32_t serial = 0;
    std::vector<uint8_t> stream;
    for (const auto& f : EncodeFrames(body, compress, serial)) {
        stream.insert(stream.end(), f.At(0), f.At(0) + f.GetSize());
    }
    CQbrReceiver receiver;
    QbrRecvContext context;
    context.pKey = kKey;
    context.nKeyBits = 128;
    std::vector<QbrRecvEvent> events;
    for (auto _ : state) {
        events.clear();
        // Feeding validates a copy: the receiver clears the CRC words in its buffer.
        receiver.Feed(stream.data(), stream.size(), context, events);
        if (events.size() != 1 || events[0].message.nBodyLen != body.size()) {
            state.SkipWithError("message not decoded");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(body.size()));
}

// ---- AES-128-ECB -------------------------------------------------------------------

void BM_AesEcbOurs(benchmark::State& state) {
    const auto data = Noise(kEngineBytes);
    std::vector<uint8_t> out(CQbrAes::EcbSize(data.size()));
    CQbrAes aes;
    aes.SetKey(kKey, 128);
    for (auto _ : state) {
        aes.EncryptEcb(data.data(), data.size(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void BM_AesEcbDecryptOurs(benchmark::State& state) {
    const auto data = Noise(kEngineBytes);
    std::vector<uint8_t> out(CQbrAes::EcbSize(data.size()));
    CQbrAes aes;
    aes.SetKey(kKey, 128);
    for (auto _ : state) {
        aes.DecryptEcb(data.data(), data.size(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

// The few libcrypto calls the comparison needs, looked up at run time.
struct Crypto {
    decltype(&EVP_CIPHER_CTX_new) ctxNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctxFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) setPadding = nullptr;
    decltype(&EVP_aes_128_ecb) aes128ecb = nullptr;
    decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
    bool ok = false;
};

const Crypto& LoadCrypto() {
    static const Crypto crypto = [] {
        Crypto c;
        // Read by libcrypto when it loads: no AES-NI (bit 57) and no PCLMULQDQ (bit 33).
        setenv("OPENSSL_ia32cap", "~0x200000200000000", 0);
        void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            lib = dlopen("libcrypto.so", RTLD_NOW | RTLD_LOCAL);
        }
        if (lib == nullptr) {
            return c;
        }
        auto get = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        c.ok = get(c.ctxNew, "EVP_CIPHER_CTX_new") && get(c.ctxFree, "EVP_CIPHER_CTX_free") &&
               get(c.setPadding, "EVP_CIPHER_CTX_set_padding") &&
               get(c.aes128ecb, "EVP_aes_128_ecb") && get(c.cipherInit, "EVP_CipherInit_ex") &&
               get(c.cipherUpdate, "EVP_CipherUpdate");
        return c;
    }();
    return crypto;
}

void OpenSslEcb(benchmark::State& state, int encrypt) {
    const Crypto& c = LoadCrypto();
    if (!c.ok) {
        state.SkipWithError("libcrypto not found");
        return;
    }
    const auto data = Noise(kEngineBytes);
    std::vector<uint8_t> out(data.size() + 16);
    EVP_CIPHER_CTX* ctx = c.ctxNew();
    c.cipherInit(ctx, c.aes128ecb(), nullptr, kKey, nullptr, encrypt);
    c.setPadding(ctx, 0);
    for (auto _ : state) {
        int len = 0;
        c.cipherUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    c.ctxFree(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void BM_AesEcbOpenSsl(benchmark::State& state) {
    OpenSslEcb(state, 1);
}

void BM_AesEcbDecryptOpenSsl(benchmark::State& state) {
    OpenSslEcb(state, 0);
}

// ---- CRC-32 ------------------------------------------------------------------------

void BM_Crc32Ours(benchmark::State& state) {
    const auto data = Noise(kEngineBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CQbrCrc32::Compute(data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void BM_Crc32Zlib(benchmark::State& state) {
    const auto data = Noise(kEngineBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

BENCHMARK(BM_Encode)->ArgNames({"bytes", "zlib"})->ArgsProduct({{256, 4000}, {0, 1}});
BENCHMARK(BM_Decode)->ArgNames({"bytes", "zlib"})->ArgsProduct({{256, 4000}, {0, 1}});
BENCHMARK(BM_AesEcbOurs);
BENCHMARK(BM_AesEcbOpenSsl);
BENCHMARK(BM_AesEcbDecryptOurs);
BENCHMARK(BM_AesEcbDecryptOpenSsl);
BENCHMARK(BM_Crc32Ours);
BENCHMARK(BM_Crc32Zlib);

// Prints as usual and keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
    }
    void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) const {
        auto a = times.find(ours);
        auto b = times.find(theirs);
        if (a == times.end() || b == times.end() || b->second <= 0) {
            std::printf("%-44s n/a\n", what);
            return;
        }
        std::printf("%-44s %.2f (time ours / theirs; below 1 is faster)\n", what,
                    a->second / b->second);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nOpenSSL with OPENSSL_ia32cap=%s\n",
                std::getenv("OPENSSL_ia32cap") ? std::getenv("OPENSSL_ia32cap") : "(unset)");
    reporter.PrintRatio("AES-128-ECB encrypt vs OpenSSL software AES:", "BM_AesEcbOurs",
                        "BM_AesEcbOpenSsl");
    reporter.PrintRatio("AES-128-ECB decrypt vs OpenSSL software AES:", "BM_AesEcbDecryptOurs",
                        "BM_AesEcbDecryptOpenSsl");
    reporter.PrintRatio("CRC-32 vs zlib crc32:", "BM_Crc32Ours", "BM_Crc32Zlib");
    benchmark::Shutdown();
    return 0;
}
