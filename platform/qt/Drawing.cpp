/*
 * Draws pictures with key colours, masks, stretching and opacity, and derives regions and simple
 * fills. The keyed and masked drawing functions describe the wanted result in a ReadyKey and ask
 * one process-wide ReadyCache for it, which runs a Compose function only on a miss. The painter
 * then needs just a plain image draw. Plain stretching, alpha drawing and ComposeKeyedCopy go past
 * the cache.
 */
#include "platform/qt/Drawing.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace krel {

namespace {

// What a ready picture was made from and how.
struct ReadyKey {
    // Keeps apart results that share a source and rectangle but are composed differently.
    enum Kind : int { Keyed, Masked, StretchedKeyed };
    // Holds QImage::cacheKey(), which changes when the image is modified, so a picture composed
    // from the old pixels is no longer found.
    qint64 source = 0;
    qint64 mask = 0;
    int kind = Keyed;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int dw = 0;
    int dh = 0;
    uint32_t key = 0;
    // Compares all the fields, so a hash collision cannot return the wrong picture. A new input to
    // composing must become a field here, or different results would share an entry.
    bool operator==(const ReadyKey&) const = default;
};

struct ReadyKeyHash {
    size_t operator()(const ReadyKey& k) const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
        mix(static_cast<uint64_t>(k.source));
        mix(static_cast<uint64_t>(k.mask));
        mix(static_cast<uint64_t>(static_cast<uint32_t>(k.kind)) << 32 | k.key);
        // Two 32-bit values share one 64-bit word. The cast to uint32_t stops a negative
        // coordinate from sign-extending: y = -1 would otherwise set the upper half and wipe out
        // x.
        mix(static_cast<uint64_t>(static_cast<uint32_t>(k.x)) << 32 | static_cast<uint32_t>(k.y));
        mix(static_cast<uint64_t>(static_cast<uint32_t>(k.w)) << 32 | static_cast<uint32_t>(k.h));
        mix(static_cast<uint64_t>(static_cast<uint32_t>(k.dw)) << 32 | static_cast<uint32_t>(k.dh));
        return static_cast<size_t>(h);
    }
};

// The kept pictures, bounded: past the bound everything is dropped and composed anew.
class ReadyCache {
public:
    // 16 << 20 is 16,777,216 pixels, which at four bytes each is 64 MiB of image data.
    static constexpr qint64 kMaxPixels = qint64{16} << 20;

    // The lock is not held while make runs, so a slow composition does not block other lookups.
    // Two threads may therefore compose the same key; the later emplace fails, and each caller
    // still gets an equal picture.
    QImage Get(const ReadyKey& key, const std::function<QImage()>& make) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_map.find(key);
            if (it != m_map.end())
                return it->second;
        }
        QImage made = make();
        const qint64 pixels = qint64{made.width()} * made.height();
        std::lock_guard<std::mutex> lock(m_mutex);
        // A quarter of the bound is 4,194,304 pixels: a 2048 x 2048 picture is still kept,
        // anything larger is handed out uncached. This stops one big picture from flushing the
        // many small ones.
        if (pixels > kMaxPixels / 4)
            return made; // too large to keep
        if (m_nPixels + pixels > kMaxPixels) {
            m_map.clear();
            m_nPixels = 0;
        }
        // Pixels are counted only on a real insertion; counting a duplicate would make m_nPixels
        // drift above what the map holds.
        if (m_map.emplace(key, made).second)
            m_nPixels += pixels;
        return made;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_map.clear();
        m_nPixels = 0;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<ReadyKey, QImage, ReadyKeyHash> m_map;
    qint64 m_nPixels = 0;
};

ReadyCache& Ready() {
    static ReadyCache* cache = new ReadyCache; // lives as long as the process
    return *cache;
}

// Starts from a fully transparent picture and writes only the pixels that are inside the source
// and differ from the key, so skipping a pixel is what makes it transparent.
QImage ComposeKeyed(const QImage& src, int srcX, int srcY, int w, int h, ColorRef key) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (src.isNull())
        return out;
    const QImage rgb = src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32
                           ? src
                           : src.convertToFormat(QImage::Format_ARGB32);
    const bool opaque = rgb.format() == QImage::Format_RGB32;
    const QRgb keyRgb = qRgb(RedOf(key), GreenOf(key), BlueOf(key)) & 0xFFFFFF;
    // Clips the columns to the source. With srcX = -3, w = 20 and a source 10 wide, x runs from 3
    // up to but not including 13. With no overlap x1 is not above x0 and the loop does nothing.
    const int x0 = std::max(0, -srcX);
    const int x1 = std::min(w, rgb.width() - srcX);
    for (int y = 0; y < h; ++y) {
        const int sy = srcY + y;
        if (sy < 0 || sy >= rgb.height())
            continue;
        const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(sy)) + srcX;
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const QRgb p = in[x];
            if ((p & 0xFFFFFF) == keyRgb)
                continue;
            // The output format is premultiplied, so a source with alpha has to be multiplied
            // here; an RGB32 source just gets full alpha.
            line[x] = opaque ? (p | 0xFF000000u) : qPremultiply(p);
        }
    }
    return out;
}

// The mask is read at the same coordinates as the source, not relative to the copied rectangle.
// Converting both to RGB32 lets any input format be compared as 24-bit colour.
QImage ComposeMasked(const QImage& src, const QImage& mask, int srcX, int srcY, int w, int h) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const QImage s = src.convertToFormat(QImage::Format_RGB32);
    const QImage m = mask.convertToFormat(QImage::Format_RGB32);
    const int x0 = std::max(0, -srcX);
    const int x1 = std::min(w, s.width() - srcX);
    for (int yy = 0; yy < h; ++yy) {
        const int sy = srcY + yy;
        if (sy < 0 || sy >= s.height())
            continue;
        const QRgb* in = reinterpret_cast<const QRgb*>(s.constScanLine(sy));
        const QRgb* through =
            sy < m.height() ? reinterpret_cast<const QRgb*>(m.constScanLine(sy)) : nullptr;
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(yy));
        for (int xx = x0; xx < x1; ++xx) {
            const int sx = srcX + xx;
            // Pixels outside the mask count as opaque (black mask).
            if (through != nullptr && sx < m.width() && (through[sx] & 0xFFFFFF) == 0xFFFFFF)
                continue;
            line[xx] = in[sx] | 0xFF000000u;
        }
    }
    return out;
}

} // namespace

QImage KeyedCopy(const QImage& src, int srcX, int srcY, int w, int h, ColorRef key) {
    if (w <= 0 || h <= 0)
        return QImage();
    // A null source yields a transparent w x h picture and stays out of the cache.
    if (src.isNull())
        return ComposeKeyed(src, srcX, srcY, w, h, key);
    ReadyKey k;
    k.source = src.cacheKey();
    k.kind = ReadyKey::Keyed;
    k.x = srcX;
    k.y = srcY;
    k.w = w;
    k.h = h;
    k.key = key;
    return Ready().Get(k, [&] { return ComposeKeyed(src, srcX, srcY, w, h, key); });
}

QImage MaskedCopy(const QImage& src, const QImage& mask, int srcX, int srcY, int w, int h) {
    // Unlike KeyedCopy, a null source gives a null picture here, which DrawMasked then skips.
    if (w <= 0 || h <= 0 || src.isNull())
        return QImage();
    ReadyKey k;
    k.source = src.cacheKey();
    k.mask = mask.cacheKey();
    k.kind = ReadyKey::Masked;
    k.x = srcX;
    k.y = srcY;
    k.w = w;
    k.h = h;
    return Ready().Get(k, [&] { return ComposeMasked(src, mask, srcX, srcY, w, h); });
}

QImage ComposeKeyedCopy(const QImage& src, int srcX, int srcY, int w, int h, ColorRef key) {
    if (w <= 0 || h <= 0)
        return QImage();
    return ComposeKeyed(src, srcX, srcY, w, h, key);
}

void ClearReadyPictures() {
    Ready().Clear();
}

void DrawTransparent(QPainter& dest, int x, int y, int w, int h, const QImage& src, int srcX,
                     int srcY, ColorRef key) {
    const QImage keyed = KeyedCopy(src, srcX, srcY, w, h, key);
    if (!keyed.isNull())
        dest.drawImage(x, y, keyed);
}

void DrawMasked(QPainter& dest, int x, int y, int w, int h, const QImage& src, const QImage& mask,
                int srcX, int srcY) {
    const QImage ready = MaskedCopy(src, mask, srcX, srcY, w, h);
    if (!ready.isNull())
        dest.drawImage(x, y, ready);
}

void DrawStretched(QPainter& dest, const QRect& destRect, const QImage& src, const QRect& srcRect) {
    if (destRect.isEmpty() || src.isNull() || srcRect.isEmpty())
        return;
    // Cutting out the part before scaling keeps pixels outside srcRect from being sampled.
    const QImage part =
        src.copy(srcRect).scaled(destRect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    dest.drawImage(destRect.topLeft(), part);
}

void DrawStretchedTransparent(QPainter& dest, const QRect& destRect, const QImage& src,
                              const QRect& srcRect, ColorRef key) {
    if (destRect.isEmpty() || src.isNull() || srcRect.isEmpty())
        return;
    ReadyKey k;
    k.source = src.cacheKey();
    k.kind = ReadyKey::StretchedKeyed;
    k.x = srcRect.x();
    k.y = srcRect.y();
    k.w = srcRect.width();
    k.h = srcRect.height();
    // Only the destination's size enters the key, not its position, so the same stretch drawn
    // elsewhere reuses the picture.
    k.dw = destRect.width();
    k.dh = destRect.height();
    k.key = key;
    const QImage ready = Ready().Get(k, [&] {
        const QImage part = src.copy(srcRect).scaled(destRect.size(), Qt::IgnoreAspectRatio,
                                                     Qt::FastTransformation);
        // Keying comes after the scaling, so the source rectangle is now the whole of part,
        // starting at 0, 0.
        return ComposeKeyed(part, 0, 0, destRect.width(), destRect.height(), key);
    });
    dest.drawImage(destRect.topLeft(), ready);
}

void DrawAlpha(QPainter& dest, const QRect& destRect, const QImage& src, const QRect& srcRect,
               int alpha) {
    if (destRect.isEmpty() || src.isNull() || srcRect.isEmpty())
        return;
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == 0)
        return;
    // The opacity set here replaces the painter's own for this draw rather than multiplying with
    // it, and is put back afterwards.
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
    // Each row is split into runs of non-key pixels, and each run adds a rectangle one pixel high.
    // For key, key, A, A, key, A the runs are x = 2 with width 2 and x = 5 with width 1. A row
    // ending in key pixels leaves x equal to start and adds nothing.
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
    // After the swap the larger end is the excluded one: from 10 to 4 the line covers 4 to 9.
    // Equal ends draw nothing.
    if (x2 < x1)
        std::swap(x1, x2);
    if (x2 > x1)
        dest.fillRect(QRect(x1, y, x2 - x1, 1), ToQColor(color));
}

void FillSolid(QPainter& dest, const QRect& rect, ColorRef color) {
    dest.fillRect(rect, ToQColor(color));
}

} // namespace krel
