// Keyed, stretched and alpha-blended drawing of skin bitmaps onto the table.

#include "game/table/DrawHelpers.h"
#include "platform/qt/Color.h"
#include "platform/qt/qt_test_app.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace krel {
namespace {

// Red and blue are both 255 here, so the value is the same whichever of the two a ColorRef keeps
// in its low byte.
constexpr ColorRef kKey = 0xFF00FF; // magenta
constexpr QRgb kKeyRgb = qRgb(255, 0, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 200, 0);

// Sets up the Qt application first, so a test can build images as its first step. Format_RGB32 has
// no transparency of its own, so a pixel that was not drawn still shows the fill colour.
QImage Filled(int w, int h, QRgb colour) {
    test::EnsureQtApp();
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Builds a picture one pixel high and as wide as the list. The 0 fill never shows, because each
// column is then overwritten from left to right.
QImage Row(std::initializer_list<QRgb> pixels) {
    QImage image = Filled(static_cast<int>(pixels.size()), 1, 0);
    int x = 0;
    for (QRgb p : pixels)
        image.setPixel(x++, 0, p);
    return image;
}

// Forces the alpha byte to 255, as qRgb does for the constants, so a comparison depends on the
// colour alone.
QRgb At(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

TEST(DrawHelpers, KeyColourLeavesTheDestinationAndOtherColoursCopy) {
    QImage dest = Filled(4, 2, kBlue);
    {
        // The painter lives in an inner block so that painting has ended before the pixels are
        // read.
        QPainter p(&dest);
        // Drawn from column 1 and two wide: the key falls on column 1, red on column 2, and
        // columns 0 and 3 lie outside.
        EXPECT_EQ(DrawTransparentBitmap(p, 1, 0, 2, 1, Row({kKeyRgb, kRed}), 0, 0, 2, 1, kKey), 1);
        // A key that does not occur copies everything.
        EXPECT_EQ(DrawBitmap(p, 0, 1, 2, 1, Row({kKeyRgb, kGreen}), 0, 0, 2, 1, 0x123456), 1);
    }
    EXPECT_EQ(At(dest, 0, 0), kBlue);
    EXPECT_EQ(At(dest, 1, 0), kBlue); // the key
    EXPECT_EQ(At(dest, 2, 0), kRed);
    EXPECT_EQ(At(dest, 3, 0), kBlue);
    // Magenta is an ordinary colour in this row, since the call named 0x123456 as its key.
    EXPECT_EQ(At(dest, 0, 1), kKeyRgb);
    EXPECT_EQ(At(dest, 1, 1), kGreen);
}

TEST(DrawHelpers, SourceOffsetPicksThePartToDraw) {
    QImage dest = Filled(3, 1, kBlue);
    {
        QPainter p(&dest);
        // Starting at source column 1 skips red: green lands on column 0 and the key on column 1.
        // Column 2 is beyond the two-pixel width.
        DrawBitmap(p, 0, 0, 2, 1, Row({kRed, kGreen, kKeyRgb}), 1, 0, 2, 1, kKey);
    }
    EXPECT_EQ(At(dest, 0, 0), kGreen);
    EXPECT_EQ(At(dest, 1, 0), kBlue);
    EXPECT_EQ(At(dest, 2, 0), kBlue);
}

TEST(DrawHelpers, StretchingHappensBeforeTheKeySoTheKeySurvives) {
    QImage dest = Filled(4, 4, kBlue);
    {
        QPainter p(&dest);
        DrawTransparentBitmap(p, 0, 0, 4, 4, Row({kKeyRgb}), 0, 0, 1, 1, kKey);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(dest, x, y), kBlue) << x << "," << y;

    // [red, key] over 4 x 2: the left half red, the right half untouched.
    {
        QPainter p(&dest);
        DrawTransparentBitmap(p, 0, 0, 4, 2, Row({kRed, kKeyRgb}), 0, 0, 2, 1, kKey);
    }
    for (int y = 0; y < 2; ++y) {
        // Exact colours are expected up to the edge between columns 1 and 2. A smoothing stretch
        // would mix red with the key there, and the mixture would no longer match the key and
        // would be drawn.
        EXPECT_EQ(At(dest, 0, y), kRed);
        EXPECT_EQ(At(dest, 1, y), kRed);
        EXPECT_EQ(At(dest, 2, y), kBlue);
        EXPECT_EQ(At(dest, 3, y), kBlue);
    }
    EXPECT_EQ(At(dest, 0, 2), kBlue);
}

TEST(DrawHelpers, NothingToDrawStillAnswersAsUsual) {
    QImage dest = Filled(2, 2, kBlue);
    const QImage red = Filled(2, 2, kRed);
    {
        QPainter p(&dest);
        // The answers are the same as for a real draw, 1 for the first two functions and 0 for the
        // alpha one, so a caller can't tell from them that nothing was painted.
        EXPECT_EQ(DrawBitmap(p, 0, 0, 2, 2, QImage(), 0, 0, 2, 2, kKey), 1);
        EXPECT_EQ(DrawTransparentBitmap(p, 0, 0, 0, 2, red, 0, 0, 2, 2, kKey), 1);
        EXPECT_EQ(DrawTransparentBitmap(p, 0, 0, 2, 2, red, 0, 0, 0, 0, kKey), 1);
        EXPECT_EQ(DrawBitmapAlpha(p, 0, 0, QImage(), 0, 0, 2, 2, 1.0, kKey), 0);
        // Sizes no caller uses are refused rather than allocated.
        EXPECT_EQ(DrawTransparentBitmap(p, 0, 0, 100000, 100000, red, 0, 0, 2, 2, kKey), 1);
        EXPECT_EQ(DrawBitmapAlpha(p, 0, 0, red, 0, 0, 100000, 100000, 1.0, kKey), 0);
    }
    EXPECT_EQ(At(dest, 0, 0), kBlue);
    EXPECT_EQ(At(dest, 1, 1), kBlue);

    // This painter was never begun on a device, yet the calls must return their usual values.
    QPainter inactive;
    EXPECT_EQ(DrawBitmap(inactive, 0, 0, 2, 2, red, 0, 0, 2, 2, kKey), 1);
    EXPECT_EQ(DrawBitmapAlpha(inactive, 0, 0, red, 0, 0, 2, 2, 1.0, kKey), 0);
}

TEST(DrawHelpers, AlphaBlendsTheKeyedPictureOverTheDestination) {
    const QRgb dst = qRgb(10, 200, 40);
    const QRgb src = qRgb(250, 20, 100);
    const QImage picture = Row({src, kKeyRgb, src});
    // The fraction is dropped: 0.5 gives 127.5 and so 127, 0.001 gives 0. Values outside 0 to 1
    // are clamped, and NaN counts as 0.
    const struct {
        double alpha;
        int constant; // alpha * 255 cut to a whole number
    } cases[] = {{0.0, 0},   {0.001, 0}, {0.6, 153}, {0.5, 127},
                 {1.0, 255}, {1.5, 255}, {-0.2, 0},  {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        QImage dest = Filled(4, 1, dst);
        {
            QPainter p(&dest);
            EXPECT_EQ(DrawBitmapAlpha(p, 1, 0, picture, 0, 0, 3, 1, c.alpha, kKey), 0);
        }
        EXPECT_EQ(At(dest, 0, 0), dst);
        EXPECT_EQ(At(dest, 2, 0), dst); // the key shows the destination at any alpha
        for (int x : {1, 3}) {
            const QRgb got = At(dest, x, 0);
            // For alpha 0.6 the red channel is (153 * 250 + 102 * 10) / 255 = 154. The checks
            // allow a difference of 1 for rounding.
            auto blend = [&](int s, int d) {
                return (c.constant * s + (255 - c.constant) * d) / 255;
            };
            EXPECT_NEAR(qRed(got), blend(qRed(src), qRed(dst)), 1);
            EXPECT_NEAR(qGreen(got), blend(qGreen(src), qGreen(dst)), 1);
            EXPECT_NEAR(qBlue(got), blend(qBlue(src), qBlue(dst)), 1);
        }
    }
}

TEST(DrawHelpers, AlphaDrawsTheSourceRectangleInItsOwnSize) {
    QImage dest = Filled(3, 2, kBlue);
    const QImage picture = Row({kRed, kGreen, kKeyRgb, kRed});
    {
        QPainter p(&dest);
        // The call takes no target size. Source columns 1 to 3 (green, key, red) go to columns 0
        // to 2 of row 1, and row 0 stays blue.
        DrawBitmapAlpha(p, 0, 1, picture, 1, 0, 3, 1, 1.0, kKey);
    }
    EXPECT_EQ(At(dest, 0, 0), kBlue);
    EXPECT_EQ(At(dest, 0, 1), kGreen);
    EXPECT_EQ(At(dest, 1, 1), kBlue);
    EXPECT_EQ(At(dest, 2, 1), kRed);
}

} // namespace
} // namespace krel
