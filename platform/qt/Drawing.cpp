#include "platform/qt/Drawing.h"

#include <algorithm>

namespace krel {

QImage KeyedCopy(const QImage& src, int srcX, int srcY, int w, int h, ColorRef key) {
    if (w <= 0 || h <= 0)
        return QImage();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (src.isNull())
        return out;
    const QImage rgb = src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32
                           ? src
                           : src.convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = qRgb(RedOf(key), GreenOf(key), BlueOf(key)) & 0xFFFFFF;
    for (int y = 0; y < h; ++y) {
        const int sy = srcY + y;
        if (sy < 0 || sy >= rgb.height())
            continue;
        const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(sy));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int sx = srcX + x;
            if (sx < 0 || sx >= rgb.width())
                continue;
            const QRgb p = in[sx];
            if ((p & 0xFFFFFF) == keyRgb)
                continue;
            line[x] = qPremultiply(rgb.format() == QImage::Format_RGB32 ? (p | 0xFF000000u) : p);
        }
    }
    return out;
}

void DrawTransparent(QPainter& dest, int x, int y, int w, int h, const QImage& src, int srcX,
                     int srcY, ColorRef key) {
    const QImage keyed = KeyedCopy(src, srcX, srcY, w, h, key);
    if (!keyed.isNull())
        dest.drawImage(x, y, keyed);
}

void DrawMasked(QPainter& dest, int x, int y, int w, int h, const QImage& src, const QImage& mask,
                int srcX, int srcY) {
    if (w <= 0 || h <= 0 || src.isNull())
        return;
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const QImage s = src.convertToFormat(QImage::Format_RGB32);
    const QImage m = mask.convertToFormat(QImage::Format_RGB32);
    for (int yy = 0; yy < h; ++yy) {
        const int sy = srcY + yy;
        if (sy < 0 || sy >= s.height())
            continue;
        for (int xx = 0; xx < w; ++xx) {
            const int sx = srcX + xx;
            if (sx < 0 || sx >= s.width())
                continue;
            // Pixels outside the mask count as opaque (black mask).
            const bool through =
                sx < m.width() && sy < m.height() && (m.pixel(sx, sy) & 0xFFFFFF) == 0xFFFFFF;
            if (!through)
                out.setPixel(xx, yy, s.pixel(sx, sy) | 0xFF000000u);
        }
    }
    dest.drawImage(x, y, out);
}

void DrawStretched(QPainter& dest, const QRect& destRect, const QImage& src, const QRect& srcRect) {
    if (destRect.isEmpty() || src.isNull() || srcRect.isEmpty())
        return;
    const QImage part =
        src.copy(srcRect).scaled(destRect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    dest.drawImage(destRect.topLeft(), part);
}

void DrawStretchedTransparent(QPainter& dest, const QRect& destRect, const QImage& src,
                              const QRect& srcRect, ColorRef key) {
    if (destRect.isEmpty() || src.isNull() || srcRect.isEmpty())
        return;
    const QImage part =
        src.copy(srcRect).scaled(destRect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    DrawTransparent(dest, destRect.x(), destRect.y(), destRect.width(), destRect.height(), part, 0,
                    0, key);
}

void DrawAlpha(QPainter& dest, const QRect& destRect, const QImage& src, const QRect& srcRect,
               int alpha) {
    if (destRect.isEmpty() || src.isNull() || srcRect.isEmpty())
        return;
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == 0)
        return;
    const qreal old = dest.opacity();
    dest.setOpacity(alpha / 255.0);
    if (destRect.size() == srcRect.size())
        dest.drawImage(destRect.topLeft(), src, srcRect);
    else
        DrawStretched(dest, destRect, src, srcRect);
    dest.setOpacity(old);
}

QRegion RegionFromKeyColor(const QImage& image, ColorRef key) {
    QRegion region;
    if (image.isNull())
        return region;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb keyRgb = qRgb(RedOf(key), GreenOf(key), BlueOf(key)) & 0xFFFFFF;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int x = 0;
        while (x < rgb.width()) {
            while (x < rgb.width() && (line[x] & 0xFFFFFF) == keyRgb)
                ++x;
            const int start = x;
            while (x < rgb.width() && (line[x] & 0xFFFFFF) != keyRgb)
                ++x;
            if (x > start)
                region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

void DrawHorizontalLine(QPainter& dest, ColorRef color, int x1, int x2, int y) {
    if (x2 < x1)
        std::swap(x1, x2);
    if (x2 > x1)
        dest.fillRect(QRect(x1, y, x2 - x1, 1), ToQColor(color));
}

void FillSolid(QPainter& dest, const QRect& rect, ColorRef color) {
    dest.fillRect(rect, ToQColor(color));
}

} // namespace krel
