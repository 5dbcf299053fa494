/*
 * Turns dialog-template coordinates into pixels. BaseUnitsForFont yields the size of an average
 * character, and the Dlu functions scale by it through MulDiv, a quarter of its width or an eighth
 * of its height per unit.
 */
#include "platform/qt/DialogUnits.h"

#include "platform/qt/Fonts.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

namespace krel {

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return 0;
    // The product is taken in 64 bits, then rounded on magnitudes and given its sign back:
    // MulDiv(-5, 1, 2) computes (5 + 1) / 2 = 3 and returns -3.
    const std::int64_t p = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = std::llabs(static_cast<long long>(c)) / 2;
    const bool negative = (p < 0) != (c < 0);
    const std::int64_t q =
        (std::llabs(static_cast<long long>(p)) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -q : q);
}

DialogBaseUnits BaseUnitsForFont(const std::string& face, int pointSize) {
    if (face == "System")
        return {8, 16};
    if (face == "宋体" && pointSize == 9)
        return {6, 12};
    if (!QGuiApplication::instance())
        return {8, 16};
    // Measured the platform's way: average width of the 52 Latin letters and
    // the font's height, at 96 dots per inch (pixel size = points * 96 / 72).
    QFont font(MapFontFace(face));
    font.setPixelSize(MulDiv(pointSize, 96, 72));
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    // Divides by 26, then halves with rounding: a width of 338 gives 13, then 14 / 2 = 7.
    return {(width / 26 + 1) / 2, metrics.height()};
}

int DluToPixelsX(int dlu, const DialogBaseUnits& units) {
    return MulDiv(dlu, units.cx, 4);
}

int DluToPixelsY(int dlu, const DialogBaseUnits& units) {
    return MulDiv(dlu, units.cy, 8);
}

QRect DluRectToPixels(int x, int y, int cx, int cy, const DialogBaseUnits& units) {
    return QRect(DluToPixelsX(x, units), DluToPixelsY(y, units), DluToPixelsX(cx, units),
                 DluToPixelsY(cy, units));
}

} // namespace krel
