#pragma once

// Table rectangles to and from Qt's.

#include "game/table/Geometry.h"

#include <QRect>

namespace krel {

inline QRect ToQRect(const TableRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

inline TableRect ToTableRect(const QRect& r) {
    return TableRect::FromSize(r.x(), r.y(), r.width(), r.height());
}

} // namespace krel
