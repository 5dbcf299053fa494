#pragma once

// Rectangles and points of the card table in client pixels of the table view. A rectangle
// holds its left and top edges and the right and bottom edges just outside it, so that
// right - left is its width.

#include <algorithm>

namespace krel {

struct TablePoint {
    int x = 0;
    int y = 0;

    friend bool operator==(const TablePoint&, const TablePoint&) = default;
};

struct TableSize {
    int cx = 0;
    int cy = 0;

    friend bool operator==(const TableSize&, const TableSize&) = default;
};

struct TableRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static constexpr TableRect FromSize(int x, int y, int width, int height) {
        return TableRect{x, y, x + width, y + height};
    }

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }

    constexpr bool Contains(int x, int y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }

    // True when the two rectangles share at least one pixel.
    constexpr bool Intersects(const TableRect& other) const {
        return !IsEmpty() && !other.IsEmpty() && left < other.right && other.left < right &&
               top < other.bottom && other.top < bottom;
    }

    constexpr TableRect Offset(int dx, int dy) const {
        return TableRect{left + dx, top + dy, right + dx, bottom + dy};
    }

    // The smallest rectangle holding both; an empty rectangle adds nothing.
    constexpr TableRect Union(const TableRect& other) const {
        if (other.IsEmpty()) {
            return *this;
        }
        if (IsEmpty()) {
            return other;
        }
        return TableRect{std::min(left, other.left), std::min(top, other.top),
                         std::max(right, other.right), std::max(bottom, other.bottom)};
    }

    friend bool operator==(const TableRect&, const TableRect&) = default;
};

} // namespace krel
