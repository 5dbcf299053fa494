/*
 * Checks the arguments of a keyed draw and passes it on to the platform drawing functions,
 * choosing plain, stretched or alpha drawing. Bad input draws nothing, and the return value is the
 * same for success and failure, so callers cannot learn from it whether anything was painted.
 */
#include "game/table/DrawHelpers.h"

#include "base/DailyLog.h"
#include "platform/qt/Drawing.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace krel {

namespace {

// The drawing errors are written to the log once each; a message box from
// inside a paint would paint again.
void ReportOnce(std::atomic<bool>& reported, const char* text) {
    // The exchange sets the flag and reads its old value in one step, so two threads cannot both
    // write the line.
    if (!reported.exchange(true))
        QbrLog("%s", text);
}

std::atomic<bool> g_bReportedDc{false};
std::atomic<bool> g_bReportedBitmap{false};

bool TooLarge(int w, int h) {
    // Widened before multiplying, because 65536 x 65536 would overflow an int.
    return static_cast<long long>(w) * static_cast<long long>(h) > kMaxDrawPixels;
}

} // namespace

int DrawTransparentBitmap(QPainter& dest, int x, int y, int w, int h, const QImage& source, int sx,
                          int sy, int sw, int sh, ColorRef key) {
    if (!dest.isActive() || source.isNull() || w <= 0 || h <= 0)
        return 1;
    if (TooLarge(w, h)) {
        ReportOnce(g_bReportedBitmap, "Bmp Null");
        return 1;
    }
    // Equal sizes need no sampling and take the direct path; an empty source rectangle falls
    // through both branches and draws nothing.
    if (sw == w && sh == h)
        DrawTransparent(dest, x, y, w, h, source, sx, sy, key);
    else if (sw > 0 && sh > 0)
        DrawStretchedTransparent(dest, QRect(x, y, w, h), source, QRect(sx, sy, sw, sh), key);
    return 1;
}

int DrawBitmap(QPainter& dest, int x, int y, int w, int h, const QImage& picture, int sx, int sy,
               int sw, int sh, ColorRef key) {
    if (picture.isNull())
        return 1;
    return DrawTransparentBitmap(dest, x, y, w, h, picture, sx, sy, sw, sh, key);
}

int DrawBitmapAlpha(QPainter& dest, int x, int y, const QImage& picture, int sx, int sy, int w,
                    int h, double alpha, ColorRef key) {
    if (picture.isNull() || picture.width() <= 0)
        return 0;
    if (!dest.isActive()) {
        ReportOnce(g_bReportedDc, "DC Null");
        return 0;
    }
    if (w <= 0 || h <= 0)
        return 0;
    if (TooLarge(w, h)) {
        ReportOnce(g_bReportedBitmap, "Bmp Null");
        return 0;
    }
    const double scaled = alpha * 255.0;
    // NaN is caught first because clamp would let it through and its cast to int is undefined. An
    // alpha of 0.5 gives 127.5, cut to 127.
    const int constant =
        std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, 0.0, 255.0)); // cut
    if (constant == 0)
        return 0;
    // The key colour is made transparent before blending, so the constant alpha acts on the
    // remaining pixels alone.
    const QImage keyed = KeyedCopy(picture, sx, sy, w, h, key);
    DrawAlpha(dest, QRect(x, y, w, h), keyed, keyed.rect(), constant);
    return 0;
}

} // namespace krel
