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

} // namespace krel
