// Replays a corpus folder and then a fixed number of seeded random inputs through
// LLVMFuzzerTestOneInput, for builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The whole corpus is loaded before the first call, because the random stage later copies entries
// from it to mutate. The target's return value is ignored, so a failure shows only when the target
// ends the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t replayed = 0;
    std::vector<std::vector<uint8_t>> corpus;
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
            std::ifstream in(entry.path(), std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    }
    for (const auto& input : corpus) {
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++replayed;
    }
    // A count of 0 or less skips the random stage.
    const long runs = argc > 2 ? std::stol(argv[2]) : 10000;
    // The constant seed repeats the same number sequence on every run.
    std::mt19937 rng(12345);
    std::vector<uint8_t> buf;
    for (long i = 0; i < runs; ++i) {
        // Mostly short inputs; now and then a mutation of a corpus entry.
        if (!corpus.empty() && rng() % 2 == 0) {
            buf = corpus[rng() % corpus.size()];
            const size_t flips = 1 + rng() % 8;
            // The empty check also prevents a modulo by zero below.
            for (size_t f = 0; f < flips && !buf.empty(); ++f) {
                buf[rng() % buf.size()] = static_cast<uint8_t>(rng());
            }
            if (rng() % 4 == 0) {
                // A 10-byte entry ends up 0 to 25 bytes long, with any growth filled with zeros.
                buf.resize(rng() % (buf.size() + 16));
            }
        } else {
            // About one input in eight may reach 8999 bytes; the others stop at 299.
            buf.resize(rng() % (rng() % 8 == 0 ? 9000 : 300));
            for (auto& b : buf) {
                b = static_cast<uint8_t>(rng());
            }
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("replayed %zu corpus inputs and %ld random inputs\n", replayed, runs);
    return 0;
}
