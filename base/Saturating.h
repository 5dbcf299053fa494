#pragma once

// Integer arithmetic on values from outside (the server, the hall, files): the result
// is clamped to the int range instead of overflowing.

#include <algorithm>
#include <climits>
#include <cstdint>

namespace krel {

constexpr int ClampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

constexpr int SatAdd(int a, int b) {
    return ClampToInt(std::int64_t{a} + b);
}

constexpr int SatSub(int a, int b) {
    return ClampToInt(std::int64_t{a} - b);
}

constexpr int SatMul(int a, int b) {
    return ClampToInt(std::int64_t{a} * b);
}

constexpr int SatNeg(int a) {
    return ClampToInt(-std::int64_t{a});
}

} // namespace krel
