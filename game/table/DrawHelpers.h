#pragma once

// Skin bitmaps drawn onto the table with a transparent key colour and, for a
// notice, with one alpha for the whole picture. They draw into any painter
// (the table view's canvas or a window) and keep no state.

#include "platform/qt/Color.h"

class QImage;
class QPainter;

namespace krel {

// Largest picture (in pixels) one call draws; the callers draw small strips,
// digits and icons.
inline constexpr long long kMaxDrawPixels = 4096LL * 4096LL;

// Copies the source rectangle (sx, sy, sw, sh) of the source picture to
// (x, y, w, h), stretched with nearest-neighbour sampling when the sizes differ,
// and leaves the destination where the (stretched) picture has the key colour.
// Returns 1.
int DrawTransparentBitmap(QPainter& dest, int x, int y, int w, int h, const QImage& source, int sx,
                          int sy, int sw, int sh, ColorRef key);

// The same for a picture that may be missing: a null picture draws nothing.
// Returns 1.
int DrawBitmap(QPainter& dest, int x, int y, int w, int h, const QImage& picture, int sx, int sy,
               int sw, int sh, ColorRef key);

// Draws the rectangle (sx, sy, w, h) of the picture at (x, y) in its own size,
// key colour transparent, blended over the destination with the constant alpha
// (0.0 to 1.0; alpha * 255 cut to a whole number). Nothing happens for a
// picture without width. Returns 0.
int DrawBitmapAlpha(QPainter& dest, int x, int y, const QImage& picture, int sx, int sy, int w,
                    int h, double alpha, ColorRef key);

} // namespace krel
