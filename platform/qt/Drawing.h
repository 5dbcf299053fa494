#pragma once
// Drawing helpers in place of the platform's memory bitmaps and block
// transfers: colour-keyed, masked, stretched and alpha-blended copies, and
// window shapes from key colours. Sources are QImages; destinations QPainters.

#include "platform/qt/Color.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

namespace krel {

// Ready pictures: what a keyed or masked copy makes of a picture is composed once
// (premultiplied) and kept, keyed by the source picture's contents, so that drawing
// it again is one block transfer. A changed source picture is a new picture.

// The source rectangle (srcX, srcY, w, h) with every pixel of the key colour
// made transparent, as a 32-bit premultiplied image of size w x h. Parts
// outside the source stay transparent.
QImage KeyedCopy(const QImage& src, int srcX, int srcY, int w, int h, ColorRef key);

// The source rectangle (srcX, srcY, w, h) through the mask: transparent where the
// mask is white, the source's colour (opaque) elsewhere and where the mask does not
// reach; transparent outside the source. 32-bit premultiplied, w x h.
QImage MaskedCopy(const QImage& src, const QImage& mask, int srcX, int srcY, int w, int h);

// The same as KeyedCopy, composed anew and not kept (for callers that keep their own).
QImage ComposeKeyedCopy(const QImage& src, int srcX, int srcY, int w, int h, ColorRef key);

// Drops every kept ready picture (they are composed again when next drawn).
void ClearReadyPictures();

// Copies the source rectangle to (x, y), leaving the destination unchanged
// where the source has the key colour.
void DrawTransparent(QPainter& dest, int x, int y, int w, int h, const QImage& src, int srcX,
                     int srcY, ColorRef key);

// The same with a ready mask: white mask pixels let the destination show through.
void DrawMasked(QPainter& dest, int x, int y, int w, int h, const QImage& src, const QImage& mask,
                int srcX, int srcY);

// Stretches the source rectangle over the destination rectangle with nearest
// neighbour sampling (so a key colour survives), optionally keyed.
void DrawStretched(QPainter& dest, const QRect& destRect, const QImage& src, const QRect& srcRect);
void DrawStretchedTransparent(QPainter& dest, const QRect& destRect, const QImage& src,
                              const QRect& srcRect, ColorRef key);

// Draws the source rectangle with a constant opacity of alpha/255
// (alpha outside 0..255 is clamped).
void DrawAlpha(QPainter& dest, const QRect& destRect, const QImage& src, const QRect& srcRect,
               int alpha);

// The region of the pixels that are not of the key colour.
QRegion RegionFromKeyColor(const QImage& image, ColorRef key);

// A one-pixel solid horizontal line at y from x1 up to x2, the end point
// excluded as in the platform's line drawing (x1 > x2 draws from x2 up to x1).
void DrawHorizontalLine(QPainter& dest, ColorRef color, int x1, int x2, int y);

// Fills the rectangle with a solid colour.
void FillSolid(QPainter& dest, const QRect& rect, ColorRef color);

} // namespace krel
