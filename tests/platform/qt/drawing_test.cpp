/*
 * Checks colour conversion, keyed, masked, stretched and blended drawing, dialog unit arithmetic,
 * font mapping, and screen metrics. The drawing tests paint small images into a plain canvas and
 * compare single pixels, so an offset or swapped channel shows up. Source encodes its coordinates
 * in red and green, which tells where a copied pixel came from. Tests that paint, or ask for fonts
 * or the screen, first make sure the Qt application exists.
 */
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Drawing.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Screen.h"
#include "qt_test_app.h"

#include <gtest/gtest.h>

#include <QFontInfo>

using namespace krel;

namespace {

// Reads the same in red-green-blue and blue-green-red order, so this key cannot reveal swapped
// channels; the colour test below covers that.
constexpr ColorRef kMagenta = 0xFF00FF;

QImage Canvas(int w, int h, QColor fill) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// A 4x4 source whose left column is magenta, the rest (r=x*10, g=y*10, b=200).
QImage Source() {
    QImage src(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.setPixel(x, y, x == 0 ? qRgb(255, 0, 255) : qRgb(x * 10, y * 10, 200));
    return src;
}

} // namespace

TEST(Color, ColorRefIsBlueGreenRed) {
    EXPECT_EQ(Rgb(0, 64, 0), 0x4000u);
    // Red is the lowest byte: 26 * 65536 + 70 * 256 + 46 = 1721902.
    EXPECT_EQ(Rgb(46, 70, 26), 1721902u);
    // 300 - 256 = 44, with no carry into green.
    EXPECT_EQ(Rgb(300, 0, 0), 44u); // low 8 bits
    EXPECT_EQ(ToQColor(0x808000), QColor(0, 128, 128));
    EXPECT_EQ(FromQColor(QColor(115, 148, 66)), 4363379u);
    // Alpha is dropped, since a ColorRef has no room for it.
    EXPECT_EQ(FromQRgb(qRgba(1, 2, 3, 4)), Rgb(1, 2, 3));
}

TEST(Drawing, TransparentCopyLeavesKeyPixelsOfTheDestination) {
    test::EnsureQtApp();
    QImage dst = Canvas(6, 6, QColor(1, 2, 3));
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&dst);
        DrawTransparent(p, 1, 1, 4, 4, Source(), 0, 0, kMagenta);
    }
    EXPECT_EQ(dst.pixel(1, 1), qRgb(1, 2, 3));     // key column kept the destination
    EXPECT_EQ(dst.pixel(2, 1), qRgb(10, 0, 200));  // source (1,0)
    EXPECT_EQ(dst.pixel(4, 4), qRgb(30, 30, 200)); // source (3,3)
    EXPECT_EQ(dst.pixel(0, 0), qRgb(1, 2, 3));     // outside
    EXPECT_EQ(dst.pixel(5, 5), qRgb(1, 2, 3));

    // A source rectangle partly outside the source draws only what exists.
    QImage dst2 = Canvas(4, 4, QColor(9, 9, 9));
    {
        QPainter p(&dst2);
        // Starts at source (2,2), so only a 2x2 corner exists. Destination (2,2) would need source
        // (4,4) and keeps its old colour.
        DrawTransparent(p, 0, 0, 4, 4, Source(), 2, 2, kMagenta);
    }
    EXPECT_EQ(dst2.pixel(0, 0), qRgb(20, 20, 200));
    EXPECT_EQ(dst2.pixel(2, 2), qRgb(9, 9, 9));
}

TEST(Drawing, MaskedCopyShowsDestinationWhereMaskIsWhite) {
    test::EnsureQtApp();
    QImage mask = Canvas(4, 4, Qt::black);
    mask.setPixel(2, 2, qRgb(255, 255, 255));
    QImage dst = Canvas(4, 4, QColor(7, 7, 7));
    {
        QPainter p(&dst);
        DrawMasked(p, 0, 0, 4, 4, Source(), mask, 0, 0);
    }
    EXPECT_EQ(dst.pixel(2, 2), qRgb(7, 7, 7));
    EXPECT_EQ(dst.pixel(0, 0), qRgb(255, 0, 255)); // no key here: the mask decides
    EXPECT_EQ(dst.pixel(3, 1), qRgb(30, 10, 200));
}

TEST(Drawing, ReadyPicturesFollowTheirSourcesWhenTheyChange) {
    test::EnsureQtApp();
    QImage src = Source();
    QImage mask = Canvas(4, 4, Qt::black);
    // Kept across the changes below, so the pictures made here must not be handed out for the
    // altered source or mask.
    const QImage keyed = KeyedCopy(src, 0, 0, 4, 4, kMagenta);
    const QImage masked = MaskedCopy(src, mask, 0, 0, 4, 4);
    // Asked again: the same kept picture, not a new one.
    EXPECT_EQ(KeyedCopy(src, 0, 0, 4, 4, kMagenta).cacheKey(), keyed.cacheKey());
    EXPECT_EQ(MaskedCopy(src, mask, 0, 0, 4, 4).cacheKey(), masked.cacheKey());
    // Another rectangle, key or mask is another picture.
    EXPECT_NE(KeyedCopy(src, 1, 0, 3, 4, kMagenta).pixel(0, 0), keyed.pixel(0, 0));
    // With a key that does not occur in the source, the magenta pixel stays opaque.
    EXPECT_EQ(qAlpha(KeyedCopy(src, 0, 0, 4, 4, 0x123456).pixel(0, 0)), 255);
    // A source changed in place, and a mask changed in place, give new pictures.
    src.setPixel(1, 1, qRgb(1, 2, 3));
    mask.setPixel(3, 3, qRgb(255, 255, 255));
    QImage dst = Canvas(4, 4, QColor(7, 7, 7));
    {
        QPainter p(&dst);
        DrawTransparent(p, 0, 0, 4, 4, src, 0, 0, kMagenta);
    }
    EXPECT_EQ(dst.pixel(1, 1), qRgb(1, 2, 3));
    QImage dst2 = Canvas(4, 4, QColor(7, 7, 7));
    {
        QPainter p(&dst2);
        DrawMasked(p, 0, 0, 4, 4, src, mask, 0, 0);
    }
    EXPECT_EQ(dst2.pixel(1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(dst2.pixel(3, 3), qRgb(7, 7, 7));
    // Dropping them all changes nothing that is drawn.
    ClearReadyPictures();
    // After the clear the picture is built again from the current source.
    EXPECT_EQ(KeyedCopy(src, 0, 0, 4, 4, kMagenta).pixel(1, 1), qRgb(1, 2, 3));
}

TEST(Drawing, StretchKeepsKeyColourAndAlphaBlendsConstantly) {
    test::EnsureQtApp();
    QImage dst = Canvas(8, 8, QColor(0, 0, 0));
    {
        QPainter p(&dst);
        DrawStretchedTransparent(p, QRect(0, 0, 8, 8), Source(), QRect(0, 0, 4, 4), kMagenta);
    }
    // Nearest neighbour: destination columns 0 and 1 come from the key column.
    EXPECT_EQ(dst.pixel(0, 5), qRgb(0, 0, 0));
    EXPECT_EQ(dst.pixel(1, 5), qRgb(0, 0, 0));
    // At a scale of two, destination column 2 is source column 1, and (7,7) is source (3,3).
    // Smoothing would mix the key colour into the columns next to it.
    EXPECT_EQ(dst.pixel(2, 0), qRgb(10, 0, 200));
    EXPECT_EQ(dst.pixel(7, 7), qRgb(30, 30, 200));

    const QImage white = Canvas(2, 2, Qt::white);
    struct Case {
        int alpha;
        int expected;
    };
    // White over black makes the red value equal to the alpha. Values outside 0 to 255 are
    // clamped: -4 draws nothing and 999 is opaque.
    for (const Case c : {Case{0, 0}, Case{255, 255}, Case{153, 153}, Case{-4, 0}, Case{999, 255}}) {
        QImage out = Canvas(2, 2, Qt::black);
        {
            QPainter p(&out);
            DrawAlpha(p, QRect(0, 0, 2, 2), white, QRect(0, 0, 2, 2), c.alpha);
        }
        // Blending may round either way, so a difference of 1 is allowed.
        EXPECT_NEAR(qRed(out.pixel(1, 1)), c.expected, 1) << c.alpha;
    }
}

TEST(Drawing, RegionFromKeyColourCoversOtherPixels) {
    QRegion region = RegionFromKeyColor(Source(), kMagenta);
    int area = 0;
    // The rectangles of a QRegion do not overlap, so their areas can be summed: 16 pixels less the
    // 4 in the key column.
    for (const QRect& r : region)
        area += r.width() * r.height();
    EXPECT_EQ(area, 12);
    EXPECT_FALSE(region.contains(QPoint(0, 2)));
    EXPECT_TRUE(region.contains(QPoint(1, 2)));
    EXPECT_TRUE(RegionFromKeyColor(QImage(), kMagenta).isEmpty());
    QImage allKey = Canvas(3, 3, QColor(255, 0, 255));
    EXPECT_TRUE(RegionFromKeyColor(allKey, kMagenta).isEmpty());
}

TEST(Drawing, HorizontalLineExcludesItsEndPoint) {
    test::EnsureQtApp();
    QImage dst = Canvas(10, 3, Qt::white);
    {
        QPainter p(&dst);
        // The colour 255 is pure red in ColorRef order. The line runs from 2 up to but not
        // including 6, so it covers columns 2 to 5 of row 1.
        DrawHorizontalLine(p, 255, 2, 6, 1);
    }
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(dst.pixel(x, 1), x >= 2 && x < 6 ? qRgb(255, 0, 0) : qRgb(255, 255, 255)) << x;
    EXPECT_EQ(dst.pixel(3, 0), qRgb(255, 255, 255));
}

TEST(DialogUnits, TemplateFontsConvertLikeThePlatform) {
    const DialogBaseUnits song = BaseUnitsForFont("宋体", 9);
    EXPECT_EQ(song.cx, 6);
    EXPECT_EQ(song.cy, 12);
    // The wait dialog: 207 x 45 units, its text at 17,12 of 174 x 18.
    EXPECT_EQ(DluRectToPixels(0, 0, 207, 45, song), QRect(0, 0, 311, 68));
    EXPECT_EQ(DluRectToPixels(17, 12, 174, 18, song), QRect(26, 18, 261, 27));
    const DialogBaseUnits system = BaseUnitsForFont("System", 10);
    // These pixels match base units of 8 by 16, which double both directions.
    EXPECT_EQ(DluRectToPixels(3, 5, 50, 14, system), QRect(6, 10, 100, 28));

    struct Case {
        int a, b, c, expected;
    };
    // Halves round away from zero: 5 * 6 / 4 = 7.5 gives 8, and -7.5 gives -8. Two negatives
    // cancel, and a zero divisor gives 0 instead of a crash.
    for (const Case m : {Case{5, 6, 4, 8}, Case{-5, 6, 4, -8}, Case{1, 1, 2, 1}, Case{-1, 1, 2, -1},
                         Case{7, 3, 0, 0}, Case{7, -3, -2, 11}}) {
        EXPECT_EQ(MulDiv(m.a, m.b, m.c), m.expected) << m.a << "*" << m.b << "/" << m.c;
    }
}

TEST(Fonts, CjkFacesMapToInstalledFonts) {
    test::EnsureQtApp();
    // The expected families must be installed on the machine that runs the test; an unknown face
    // such as Arial passes through unchanged.
    EXPECT_EQ(MapFontFace("宋体"), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(MapFontFace("楷体_GB2312"), QStringLiteral("AR PL UKai CN"));
    EXPECT_EQ(MapFontFace("Arial"), QStringLiteral("Arial"));
    // A negative height is a size in pixels, and weight 700 is bold.
    const QFont song = MakeLogicalFont("宋体", -12, 700);
    EXPECT_EQ(song.pixelSize(), 12);
    EXPECT_TRUE(song.bold());
    // A plain QFont, not built by MakeLogicalFont, has to resolve to the same family.
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8("宋体"))).family(),
              QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(QFontInfo(MakeLogicalFont("楷体_GB2312", -16)).family(),
              QStringLiteral("AR PL UKai CN"));
}

TEST(Screen, OverrideStandsForTheScreen) {
    test::EnsureQtApp();
    SetScreenOverride(ScreenInfo{800, 600, 120, 120, {}});
    ScreenInfo small = GetScreenInfo();
    EXPECT_EQ(small.height, 600);
    EXPECT_EQ(small.dpiX, 120);
    // An override without a work area gets the whole screen as its work area.
    EXPECT_EQ(small.workArea, QRect(0, 0, 800, 600));
    SetScreenOverride(ScreenInfo{1920, 1080, 96, 96, QRect(0, 0, 1920, 1040)});
    // QRect::bottom is the last row inside, hence 1039 for a height of 1040.
    EXPECT_EQ(GetScreenInfo().workArea.bottom(), 1039);
    // Removes the override, so that the real screen is read below and by later tests.
    SetScreenOverride(std::nullopt);
    const ScreenInfo real = GetScreenInfo();
    EXPECT_GT(real.width, 0);
    EXPECT_GT(real.dpiY, 0);
}

TEST(QtSetup, HighDpiScalingIsOff) {
    test::EnsureQtApp();
    EXPECT_EQ(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("0"));
    EXPECT_EQ(qApp->devicePixelRatio(), 1.0);
    QFont song(QString::fromUtf8("宋体"));
    song.setPixelSize(12);
    EXPECT_EQ(QFontInfo(song).pixelSize(), 12);
}
