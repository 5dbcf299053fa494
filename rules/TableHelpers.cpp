/*
 * Stateless arithmetic and array helpers for the table logic. The random functions reseed the
 * environment's generator on each call from the clock's seconds, so calls with equal seeds within
 * one second start from the same seed value. The score functions reduce a list to its smallest
 * value and turn that into a factor through a power of two or the level tables. The array
 * functions treat -1 as an empty place, and wide sums and products are limited to the int range.
 */
#include "rules/TableHelpers.h"

#include "platform/core/Paths.h"
#include "platform/core/TextCodec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace krel {

namespace {

// Neighbouring seeds lie 1000 apart, so two calls in the same second with seeds 1 and 2 still
// start the generator differently. The sum is unsigned and simply wraps.
uint32_t SeedFor(TableEnv& env, int seed) {
    return env.clock.Seconds() + static_cast<uint32_t>(seed) * 1000u;
}

int ClampToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

int SmallestOf(const int* values, int n) {
    if (!values || n <= 0) {
        return 0;
    }
    return *std::min_element(values, values + n);
}

} // namespace

// The generator is reseeded before n is tested, so even a call with n = 0 disturbs the sequence of
// other users of env.random.
int RandomIndex(TableEnv& env, int n) {
    env.random.Seed(env.clock.Seconds());
    if (n <= 0) {
        return 0;
    }
    return env.random.Next() % n;
}

int RollTwoDice(TableEnv& env, int& a, int& b, int seed) {
    env.random.Seed(SeedFor(env, seed));
    a = env.random.Next() % 6 + 1;
    b = env.random.Next() % 6 + 1;
    return 1;
}

int ShuffleIndexes(TableEnv& env, std::vector<int>& out, int n, int seed) {
    out.clear();
    if (n <= 0) {
        return 1;
    }
    // One mark per index lets a repeated draw be thrown away, so out ends with each index once.
    std::vector<char> used(static_cast<size_t>(n), 0);
    env.random.Seed(SeedFor(env, seed));
    out.reserve(static_cast<size_t>(n));
    // Drawing is rejection sampling over 0..32767; for n above that range the draws are
    // widened with a second number so every index stays reachable.
    while (static_cast<int>(out.size()) < n) {
        int64_t r = env.random.Next();
        if (n > TableRandom::kMax + 1) {
            r = r * (TableRandom::kMax + 1) + env.random.Next();
        }
        int i = static_cast<int>(r % n);
        if (used[static_cast<size_t>(i)]) {
            continue;
        }
        used[static_cast<size_t>(i)] = 1;
        out.push_back(i);
    }
    return 1;
}

int ElapsedSince(TableClock& clock, uint32_t startTick, int& seconds, int& minutes, int cap) {
    if (startTick == 0) {
        seconds = 0;
        minutes = 0;
        return 0;
    }
    // Unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFF00 and now 0x100
    // give 0x200, which is 512 ms.
    uint32_t elapsedMs = clock.TickMs() - startTick;
    int64_t s = elapsedMs / 1000u;
    // Time beyond cap reads as 0, not as cap: with cap 3600, 3601 seconds give 0 seconds and 0
    // minutes, still with return value 1.
    seconds = s > cap ? 0 : static_cast<int>(s);
    minutes = seconds / 60;
    return 1;
}

int LevelOfScore(int score, int unit) {
    if (score <= 0) {
        return 0;
    }
    // Testing from the top makes the first hit the highest level. With unit 1, a score of 65
    // passes over 100 and stops at 60, level 3. The product is 64-bit because 86640 x unit can
    // exceed an int.
    for (int i = kLevelCount - 1; i >= 0; --i) {
        if (int64_t{score} >= int64_t{unit} * kLevelThresholds[i]) {
            return i;
        }
    }
    return 0;
}

int LowestScoreCoefficient(const int* values, int x, int n) {
    // The floor of 100 keeps ratio at 1 or more. A smallest value of 850 gives ratio 8 and power
    // 3, and with x = 25 the result is 8 x 3 = 24.
    int b = std::max(SmallestOf(values, n), 100);
    int ratio = b / 100;
    int power = 0;
    while ((ratio >> 1) > 0) {
        ratio >>= 1;
        ++power;
    }
    return ClampToInt((int64_t{1} << power) * (int64_t{x / 10} + 1));
}

int LowestLevelCoefficient(const int* values, int /*x*/, int n, int unit) {
    return kLevelCoefficients[LevelOfScore(SmallestOf(values, n), unit)];
}

void FindLevelName(const LevelNameMap& map, int key, char* out, std::size_t outSize) {
    auto it = map.find(key);
    if (it == map.end() || !out || outSize == 0) {
        return;
    }
    const LevelNameEntry& e = it->second;
    std::string_view name(e.name, FieldLength(e.name, sizeof e.name));
    std::size_t n = GbkCutLength(name, outSize - 1);
    std::memcpy(out, name.data(), n);
    // Zeroing the whole tail writes the terminator and also clears old text behind a shorter name.
    std::memset(out + n, 0, outSize - n);
}

// All bits of mask must be set in each word. An empty list returns 1.
int AllHaveFlag(const int* flags, int n, int mask) {
    for (int i = 0; i < n; ++i) {
        if ((flags[i] & mask) != mask) {
            return 0;
        }
    }
    return 1;
}

int AllHaveFlag2(const int* flags, int n) {
    return AllHaveFlag(flags, n, 2);
}

int AllHaveFlag4(const int* flags, int n) {
    return AllHaveFlag(flags, n, 4);
}

int AllHaveFlag4000(const int* flags, int n) {
    return AllHaveFlag(flags, n, 0x4000);
}

// One word must carry all bits of mask; bits spread over two words do not count. An empty list
// returns 0.
int AnyHasFlag(const int* flags, int n, int mask) {
    for (int i = 0; i < n; ++i) {
        if ((flags[i] & mask) == mask) {
            return 1;
        }
    }
    return 0;
}

int FillMinusOne(int* list, int len) {
    for (int i = 0; i < len; ++i) {
        list[i] = -1;
    }
    return -1;
}

int CountValid(const int* list, int len) {
    int n = 0;
    for (int i = 0; i < len; ++i) {
        if (list[i] >= 0) {
            ++n;
        }
    }
    return n;
}

// Skips -1 alone, so another negative entry such as -2 is returned, although CountValid would not
// count it.
int FirstValid(const int* list, int len) {
    for (int i = 0; i < len; ++i) {
        if (list[i] != -1) {
            return list[i];
        }
    }
    return -1;
}

int SumInts(const int* list, int len) {
    int64_t sum = 0;
    for (int i = 0; i < len; ++i) {
        sum += list[i];
    }
    return ClampToInt(sum);
}

int CopyCardRecords(std::vector<CardRecord>& dest, const std::vector<CardRecord>& src) {
    dest.assign(src.begin(), src.end());
    return static_cast<int>(dest.size());
}

int AllDistinct(const int* list, int len) {
    if (len <= 0) {
        return 1;
    }
    // Sorting a copy leaves the caller's order alone and puts equal values side by side for
    // adjacent_find.
    std::vector<int> v;
    v.reserve(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i) {
        if (list[i] != -1) {
            v.push_back(list[i]);
        }
    }
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) == v.end() ? 1 : 0;
}

std::string GetServerIniPath() {
    return JoinPath(ExecutableFolder(), std::string("KrElSvr") + ".ini");
}

} // namespace krel
