/*
 * Checks CGradientFill in two layers: the arithmetic that cuts a length into bands of one colour,
 * and the painting of those bands. The band tests compare the colour and length of the returned
 * runs; the draw tests paint into an off-screen QImage through Paint and read single pixels back
 * through At. A band carries the colour at its start, so the expected lists stop one step short of
 * the last stop's colour. An end of -1 stands for the whole length, and a given end is exclusive.
 */
#include "framework/ui/GradientPainter.h"

#include "platform/qt/qt_test_app.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

using krel::ColorRef;
using krel::Rgb;

namespace {

// Stands in for GRADIENTBAND in comparisons: the defaulted equality lets whole vectors go through
// EXPECT_EQ, and the stream operator below makes a mismatch readable. Plain converts to it.
struct Band {
    ColorRef colour;
    int length;
    bool operator==(const Band&) const = default;
};

std::vector<Band> Plain(const std::vector<GRADIENTBAND>& bands) {
    std::vector<Band> out;
    for (const GRADIENTBAND& b : bands)
        out.push_back({b.crColour, b.nLength});
    return out;
}

int TotalLength(const std::vector<GRADIENTBAND>& bands) {
    return std::accumulate(bands.begin(), bands.end(), 0,
                           [](int sum, const GRADIENTBAND& b) { return sum + b.nLength; });
}

// gtest finds this by argument-dependent lookup, so it has to live in the same namespace as Band.
// A black band of 50 pixels prints as {0,0,0 x50}.
std::ostream& operator<<(std::ostream& os, const Band& b) {
    return os << "{" << krel::RedOf(b.colour) << "," << krel::GreenOf(b.colour) << ","
              << krel::BlueOf(b.colour) << " x" << b.length << "}";
}

constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kWhite = Rgb(255, 255, 255);

} // namespace

// The components differ by 255 but there are only 100 pixels, so the length limits the steps and
// each band is one pixel long. Equal red, green and blue in each band show that the three
// components are stepped alike.
TEST(GradientBands, BlackToWhiteOverHundredPixelsGivesOnePixelStepsShortOfWhite) {
    CGradientFill fill;
    std::vector<GRADIENTBAND> bands;
    fill.MakeLinearBands(bands, kBlack, kWhite, 100, 0, -1, CGradientFill::kUnlimited);
    ASSERT_EQ(bands.size(), 100u);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i].nLength, 1) << i;
        const int grey = krel::RedOf(bands[i].crColour);
        EXPECT_EQ(krel::GreenOf(bands[i].crColour), grey);
        EXPECT_EQ(krel::BlueOf(bands[i].crColour), grey);
        if (i > 0) {
            EXPECT_GT(grey, krel::RedOf(bands[i - 1].crColour)) << i;
        }
    }
    EXPECT_EQ(bands[0].crColour, kBlack);
    // Band i has the grey i * 255 / 100, cut to a whole number: 2.55 gives 2, 5.1 gives 5 and
    // 252.45 gives 252.
    EXPECT_EQ(krel::RedOf(bands[1].crColour), 2);
    EXPECT_EQ(krel::RedOf(bands[2].crColour), 5);
    EXPECT_EQ(krel::RedOf(bands[99].crColour), 252);
}

// The step count is the largest component difference, held down by the length and by maxSteps.
// From (10,10,10) to (13,12,10) the largest difference is 3, so 300 pixels make three bands of
// 100; green moves by 2 * i / 3, which is 0, 0 and 1 after truncation.
TEST(GradientBands, LinearStepsFollowLargestComponentDifferenceAndLimits) {
    struct Case {
        const char* name;
        ColorRef from, to;
        int length, start, end;
        unsigned maxSteps;
        std::vector<Band> expected;
    };
    // With a limit of 2 the blue difference of 200 gives steps at 0 and 100. Clipping cuts the
    // finished bands and does not recompute them: the window 150 to 250 takes the last 50 pixels
    // of the second band and the first 50 of the third, in their unclipped colours.
    const std::vector<Case> cases = {
        {"difference 3 over 300",
         Rgb(10, 10, 10),
         Rgb(13, 12, 10),
         300,
         0,
         -1,
         CGradientFill::kUnlimited,
         {{Rgb(10, 10, 10), 100}, {Rgb(11, 10, 10), 100}, {Rgb(12, 11, 10), 100}}},
        {"same colour is one step",
         Rgb(1, 2, 3),
         Rgb(1, 2, 3),
         50,
         0,
         -1,
         CGradientFill::kUnlimited,
         {{Rgb(1, 2, 3), 50}}},
        {"falling colour truncates towards the first",
         Rgb(3, 0, 0),
         Rgb(0, 0, 0),
         30,
         0,
         -1,
         CGradientFill::kUnlimited,
         {{Rgb(3, 0, 0), 10}, {Rgb(2, 0, 0), 10}, {Rgb(1, 0, 0), 10}}},
        {"step limit", kBlack, Rgb(0, 0, 200), 100, 0, -1, 2, {{kBlack, 50}, {Rgb(0, 0, 100), 50}}},
        {"clipped to start and end",
         Rgb(10, 10, 10),
         Rgb(13, 12, 10),
         300,
         150,
         250,
         CGradientFill::kUnlimited,
         {{Rgb(11, 10, 10), 50}, {Rgb(12, 11, 10), 50}}},
        {"clip inside one step",
         Rgb(10, 10, 10),
         Rgb(13, 12, 10),
         300,
         120,
         130,
         CGradientFill::kUnlimited,
         {{Rgb(11, 10, 10), 10}}},
        {"zero length", kBlack, kWhite, 0, 0, -1, CGradientFill::kUnlimited, {}},
    };
    for (const Case& c : cases) {
        CGradientFill fill;
        std::vector<GRADIENTBAND> bands;
        fill.MakeLinearBands(bands, c.from, c.to, c.length, c.start, c.end, c.maxSteps);
        EXPECT_EQ(Plain(bands), c.expected) << c.name;
    }
}

// Three stops make two segments of 50 percent each. The first runs between equal colours and so
// collapses into a single band, while the second holds the whole fade.
TEST(GradientBands, StopsShareTheLengthEqually) {
    CGradientFill fill;
    const ColorRef a = Rgb(0, 128, 128);
    const ColorRef b = kWhite;
    fill.SetColours({a, a, b});
    ASSERT_EQ(fill.GetPercents().size(), 2u);
    EXPECT_DOUBLE_EQ(fill.GetPercents()[0], 50.0);

    std::vector<GRADIENTBAND> bands;
    fill.MakeBands(bands, 100, 0, -1, CGradientFill::kUnlimited);
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(Plain(bands)[0], (Band{a, 50}));
    EXPECT_EQ(TotalLength(bands), 100);
    EXPECT_NE(bands.back().crColour, b);
    // The second half fades from A towards white.
    for (std::size_t i = 2; i < bands.size(); ++i)
        EXPECT_GE(krel::RedOf(bands[i].crColour), krel::RedOf(bands[i - 1].crColour));

    // A window into the second segment only.
    std::vector<GRADIENTBAND> part;
    // Pixel 60 lies 10 pixels into the fade, so the first band of the window must already have
    // left colour a. A window that restarted the gradient at its own start would return a here.
    fill.MakeBands(part, 100, 60, 70, CGradientFill::kUnlimited);
    EXPECT_EQ(TotalLength(part), 10);
    EXPECT_NE(part.front().crColour, a);
}

// Covers the stop counts that form no segment, and the sharing of a colour limit between segments.
// Without stops there are no bands at all; with one stop there are still no percentages, but the
// window is filled with that colour.
TEST(GradientBands, NoneOrOneStopAndColourLimitPerSegment) {
    CGradientFill fill;
    std::vector<GRADIENTBAND> bands;
    fill.MakeBands(bands, 100, 0, -1, CGradientFill::kUnlimited);
    EXPECT_TRUE(bands.empty());

    fill.SetColours({Rgb(9, 9, 9)});
    EXPECT_TRUE(fill.GetPercents().empty());
    fill.MakeBands(bands, 100, 20, 70, CGradientFill::kUnlimited);
    EXPECT_EQ(Plain(bands), (std::vector<Band>{{Rgb(9, 9, 9), 50}}));

    // 236 colours over three segments: at most 78 steps each.
    CGradientFill three;
    three.SetColours({kBlack, kWhite, kBlack, kWhite});
    std::vector<GRADIENTBAND> limited;
    // Each segment is 1000 pixels long with a difference of 255, so the colour limit is what
    // binds. 236 / 3 is cut to 78, which gives 234 bands in total rather than 236.
    three.MakeBands(limited, 3000, 0, -1, CGradientFill::kPaletteColours);
    EXPECT_EQ(limited.size(), 3u * 78u);
    EXPECT_EQ(TotalLength(limited), 3000);
}

// GetBands shows at pixel x what the unshifted gradient has at x + shift, taken modulo the length.
// The shift may therefore exceed the length or be negative.
TEST(GradientBands, ShiftRotatesCyclically) {
    CGradientFill fill;
    // A red difference of 2 gives two bands of 50 pixels, black and (1,0,0); the second stop's own
    // colour does not appear.
    fill.SetColours({kBlack, Rgb(2, 0, 0)});
    const ColorRef one = Rgb(1, 0, 0);
    struct Case {
        int shift;
        std::vector<Band> expected;
    };
    // A shift of 130 acts as 30: 20 pixels of black remain, then the 50 of the other colour, then
    // the 30 black ones that wrapped round. A shift of -30 acts as 70 and starts inside the second
    // band, which leaves 30 of it in front and 20 at the end.
    const std::vector<Case> cases = {
        {0, {{kBlack, 50}, {one, 50}}},
        {100, {{kBlack, 50}, {one, 50}}},
        {130, {{kBlack, 20}, {one, 50}, {kBlack, 30}}},
        {-30, {{one, 30}, {kBlack, 50}, {one, 20}}},
        {50, {{one, 50}, {kBlack, 50}}},
    };
    for (const Case& c : cases) {
        std::vector<GRADIENTBAND> bands;
        fill.GetBands(bands, c.shift, 100, 0, -1, CGradientFill::kUnlimited);
        EXPECT_EQ(Plain(bands), c.expected) << "shift " << c.shift;
    }
    // A window of the rotated gradient.
    std::vector<GRADIENTBAND> window;
    // The window is cut after the rotation: of the runs 20, 50 and 30 it keeps pixels 10 to 80,
    // which leaves 10, 50 and 10.
    fill.GetBands(window, 130, 100, 10, 80, CGradientFill::kUnlimited);
    EXPECT_EQ(Plain(window), (std::vector<Band>{{kBlack, 10}, {one, 50}, {kBlack, 10}}));

    // A gradient of one band rotated is the first colour over the window.
    CGradientFill flat;
    flat.SetColours({Rgb(5, 5, 5), Rgb(5, 5, 5)});
    std::vector<GRADIENTBAND> single;
    flat.GetBands(single, 30, 100, 0, 40, CGradientFill::kUnlimited);
    EXPECT_EQ(Plain(single), (std::vector<Band>{{Rgb(5, 5, 5), 40}}));
}

namespace {

// Magenta is none of the gradients' colours, so a pixel that was not painted stands out. Without a
// display the fill paints through Draw; with one, DrawFor is told what kind of display to assume.
QImage Paint(CGradientFill& fill, int w, int h, const GradientDisplay* display = nullptr) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    if (display)
        fill.DrawFor(*display, painter, QRect(0, 0, w, h), 0, -1, 0);
    else
        fill.Draw(painter, QRect(0, 0, w, h), 0, -1, 0);
    return image;
}

ColorRef At(const QImage& image, int x, int y) {
    return krel::FromQRgb(image.pixel(x, y));
}

} // namespace

// Of 80 rows the first 40 belong to the segment between equal stops. Red is the component to watch
// in the fade, since it has the longest way to go, from 0 to 255; the last row reaches about 248,
// which is above 200 but not yet white.
TEST(GradientDraw, PopupBackgroundTopHalfSolidThenFadesToWhite) {
    krel::test::EnsureQtApp();
    const ColorRef main = Rgb(0, 128, 128);
    CGradientFill fill;
    fill.SetColours({main, main, kWhite});
    fill.m_nDirection = CGradientFill::kTopToBottom;
    const QImage image = Paint(fill, 160, 80);
    for (int y = 0; y < 40; ++y) {
        EXPECT_EQ(At(image, 0, y), main) << y;
        EXPECT_EQ(At(image, 159, y), main) << y;
    }
    for (int y = 41; y < 80; ++y) {
        EXPECT_GE(krel::RedOf(At(image, 80, y)), krel::RedOf(At(image, 80, y - 1))) << y;
        EXPECT_EQ(At(image, 0, y), At(image, 159, y)) << y;
    }
    EXPECT_GT(krel::RedOf(At(image, 80, 79)), 200);
    EXPECT_NE(At(image, 80, 79), kWhite);
}

// The starting edge must show the first stop exactly, while the opposite edge is one step short of
// the second: blue is about 252 and red about 3 there, hence the bounds of 240 and 15 instead of
// equality.
TEST(GradientDraw, DirectionsPutTheFirstStopAtTheirStartingEdge) {
    krel::test::EnsureQtApp();
    const ColorRef red = Rgb(255, 0, 0);
    const ColorRef blue = Rgb(0, 0, 255);
    struct Case {
        int direction;
        QPoint first, last;
    };
    const std::vector<Case> cases = {
        {CGradientFill::kLeftToRight, {0, 5}, {99, 5}},
        {CGradientFill::kRightToLeft, {99, 5}, {0, 5}},
        {CGradientFill::kTopToBottom, {5, 0}, {5, 99}},
        {CGradientFill::kBottomToTop, {5, 99}, {5, 0}},
    };
    for (const Case& c : cases) {
        CGradientFill fill;
        fill.SetColours({red, blue});
        fill.m_nDirection = c.direction;
        const QImage image = Paint(fill, 100, 100);
        EXPECT_EQ(At(image, c.first.x(), c.first.y()), red) << c.direction;
        const ColorRef last = At(image, c.last.x(), c.last.y());
        EXPECT_GT(krel::BlueOf(last), 240) << c.direction;
        EXPECT_LT(krel::RedOf(last), 15) << c.direction;
    }
}

// The reversed directions measure the band from the far edge. The rectangle ends at x = 110, so
// the offsets 5 to 15 from the right cover the pixels 95 to 104. QRect built from two points
// includes both corners, which is why 1 is taken off the second.
TEST(GradientDraw, BandRectanglesOfReversedDirections) {
    CGradientFill fill;
    const QRect rc(10, 20, 100, 50);
    fill.m_nDirection = CGradientFill::kRightToLeft;
    EXPECT_EQ(fill.BandRect(rc, 5, 15), QRect(QPoint(110 - 15, 20), QPoint(110 - 5 - 1, 69)));
    fill.m_nDirection = CGradientFill::kBottomToTop;
    EXPECT_EQ(fill.BandRect(rc, 5, 15), QRect(QPoint(10, 70 - 15), QPoint(109, 70 - 5 - 1)));
    fill.m_nDirection = CGradientFill::kTopToBottom;
    EXPECT_EQ(fill.BandRect(rc, 5, 15), QRect(10, 25, 100, 10));
    fill.m_nDirection = CGradientFill::kLeftToRight;
    EXPECT_EQ(fill.BandRect(rc, 5, 15), QRect(15, 20, 10, 50));
}

TEST(GradientDraw, PartOfTheExtentAndScale) {
    krel::test::EnsureQtApp();
    CGradientFill fill;
    fill.SetColours({kBlack, Rgb(2, 0, 0)});
    QImage image(100, 10, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
        // The painter lives in its own block so that painting has ended before pixels are read.
        QPainter painter(&image);
        fill.Draw(painter, image.rect(), 40, 60, 0);
    }
    EXPECT_EQ(image.pixel(39, 5), QColor(Qt::magenta).rgb());
    // The part from 40 to 60 is cut out of the full 100 pixel gradient, so the change of colour
    // stays at pixel 50. Pixels 39 and 60 keep the background, which shows that the start is
    // included and the end is not.
    EXPECT_EQ(At(image, 40, 5), kBlack);
    EXPECT_EQ(At(image, 59, 5), Rgb(1, 0, 0));
    EXPECT_EQ(image.pixel(60, 5), QColor(Qt::magenta).rgb());

    // Half scale: the gradient is 50 px long; beyond it nothing is painted.
    fill.m_fScale = 0.5f;
    const QImage half = Paint(fill, 100, 10);
    // Two bands over 50 pixels are 25 each, so the colour changes between pixels 24 and 25.
    EXPECT_EQ(At(half, 24, 5), kBlack);
    EXPECT_EQ(At(half, 25, 5), Rgb(1, 0, 0));
    EXPECT_EQ(half.pixel(50, 5), QColor(Qt::magenta).rgb());
}

// With this display DrawFor gives up the fade: all 30 rows have the first stop's colour although
// the second stop is white.
TEST(GradientDraw, LowColourDisplayPaintsTheFirstColourOnly) {
    krel::test::EnsureQtApp();
    CGradientFill fill;
    fill.SetColours({Rgb(0, 128, 128), kWhite});
    fill.m_nDirection = CGradientFill::kTopToBottom;
    const GradientDisplay fourBit{false, 4};
    const QImage image = Paint(fill, 20, 30, &fourBit);
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(At(image, 10, y), Rgb(0, 128, 128)) << y;
}

TEST(GradientDraw, OwnPaletteOnPaletteDisplays) {
    krel::test::EnsureQtApp();
    CGradientFill fill;
    fill.SetColours({kBlack, kWhite});
    const GradientDisplay palette{true, 8};
    // Without the own palette none is built; with it, colours come from it.
    Paint(fill, 300, 4, &palette);
    EXPECT_TRUE(fill.GetPalette().empty());
    fill.m_bUsePalette = true;
    // The same fill is painted again with m_bUsePalette set, so the flag alone accounts for the
    // palette that now exists.
    const QImage image = Paint(fill, 300, 4, &palette);
    ASSERT_FALSE(fill.GetPalette().empty());
    EXPECT_LE(fill.GetPalette().size(), CGradientFill::kPaletteColours);
    // Samples every seventh pixel. Each colour has to be an exact palette entry, not merely close
    // to one.
    for (int x = 0; x < 300; x += 7) {
        const ColorRef c = At(image, x, 1);
        EXPECT_NE(std::find(fill.GetPalette().begin(), fill.GetPalette().end(), c),
                  fill.GetPalette().end())
            << x;
    }
    // New stops drop the palette.
    fill.SetColours({kBlack, Rgb(0, 0, 255)});
    EXPECT_TRUE(fill.GetPalette().empty());
}
