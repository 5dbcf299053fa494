/*
 * Checks the six-cell bar of the wait dialog: how its cells fade from the peak colour to the
 * background, how ticks move the peak, and how the cells divide and fill the widget. SetColors
 * takes the peak first and the background second. The expected cells follow from one step per
 * channel, multiplied by a cell's distance from the peak. Colours are compared as separate red,
 * green and blue values.
 */
#include "framework/ui/WaitBar.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace {

using Rgb = std::tuple<int, int, int>;

// Red sits in the lowest byte, then green, then blue: 1721902 is 0x1A462E and splits into 46, 70,
// 26.
Rgb Split(CWaitBar::Colour c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>((c >> 16) & 0xFF)};
}

CWaitBar::Colour Rgb32(int r, int g, int b) {
    return static_cast<CWaitBar::Colour>(r | (g << 8) | (b << 16));
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "comm_waitbar_test";
    static char* argv[] = {name, nullptr};
    // The application is reused when another test has made one, since Qt allows a single instance.
    // The arguments are static because Qt keeps referring to them, and the object is never
    // deleted.
    static QApplication* app = QApplication::instance()
                                   ? static_cast<QApplication*>(QApplication::instance())
                                   : new QApplication(argc, argv);
    return *app;
}

std::array<Rgb, 6> Cells(const CWaitBar& bar) {
    std::array<Rgb, 6> out;
    for (int i = 0; i < 6; ++i) {
        out[static_cast<std::size_t>(i)] = Split(bar.GetCell(i));
    }
    return out;
}

TEST(CommWaitBar, DefaultSkinColoursFadeFromThePeak) {
    App();
    CWaitBar bar;
    bar.SetColors(1721902, 4363379);
    // A step is a third of the way from background to peak, as a whole number: red (46 - 115) / 3
    // = -23, and blue (26 - 66) / 3 = -13.3 becomes -13. Cell 0, three steps from the peak,
    // therefore gets blue 26 + 39 = 65, not quite the background's 66.
    EXPECT_EQ(bar.GetStep(0), -23);
    EXPECT_EQ(bar.GetStep(1), -26);
    EXPECT_EQ(bar.GetStep(2), -13);
    const std::array<Rgb, 6> expected = {Rgb{115, 148, 65}, Rgb{92, 122, 52}, Rgb{69, 96, 39},
                                         Rgb{46, 70, 26},   Rgb{69, 96, 39},  Rgb{92, 122, 52}};
    EXPECT_EQ(Cells(bar), expected);
}

TEST(CommWaitBar, ChannelsStopAtTheBackground) {
    App();
    CWaitBar bar;
    bar.SetColors(Rgb32(200, 0, 0), Rgb32(0, 0, 0));
    EXPECT_EQ(bar.GetStep(0), 67);
    // 200 / 3 is rounded up to 67, so three steps would give 200 - 201 = -1. The channel stops at
    // the background's 0 instead of wrapping round to a bright value.
    const std::array<int, 6> reds = {0, 66, 133, 200, 133, 66};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::get<0>(Split(bar.GetCell(i))), reds[static_cast<std::size_t>(i)]) << i;
    }
    // Equal peak and background: no step, every cell the same colour.
    bar.SetColors(Rgb32(10, 20, 30), Rgb32(10, 20, 30));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bar.GetCell(i), Rgb32(10, 20, 30));
    }
}

TEST(CommWaitBar, TicksRotateThePeakForwardAndBackward) {
    App();
    CWaitBar bar;
    bar.SetColors(1721902, 4363379);
    const CWaitBar::Colour peak = bar.GetPeak();
    bar.Tick();
    EXPECT_EQ(bar.GetCell(4), peak);
    EXPECT_EQ(bar.GetPeakCell(), 4);
    bar.Tick();
    bar.Tick();
    // Three ticks take the peak from cell 3 through 4 and 5 to 0. A single step backward from 0
    // then wraps to 5.
    EXPECT_EQ(bar.GetCell(0), peak);
    EXPECT_EQ(bar.GetPeakCell(), 0);
    bar.SetForward(false);
    bar.Tick();
    EXPECT_EQ(bar.GetCell(5), peak);
}

TEST(CommWaitBar, CellsSplitTheWidthAndTheLastTakesTheRest) {
    // 100 / 6 gives 16 for each cell; five of them end at 80, and the last takes the remaining 20,
    // so no strip stays unpainted.
    const std::array<std::pair<int, int>, 6> spans = {std::pair{0, 16},  std::pair{16, 16},
                                                      std::pair{32, 16}, std::pair{48, 16},
                                                      std::pair{64, 16}, std::pair{80, 20}};
    for (int i = 0; i < 6; ++i) {
        int start = -1;
        int extent = -1;
        CWaitBar::CellSpan(100, i, start, extent);
        EXPECT_EQ(std::pair(start, extent), spans[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(CommWaitBar, PaintsEachCellInItsColour) {
    App();
    CWaitBar bar;
    bar.resize(100, 9);
    bar.SetColors(1721902, 4363379);
    const QImage img = bar.grab().toImage();
    for (int i = 0; i < 6; ++i) {
        int start = 0;
        int extent = 0;
        CWaitBar::CellSpan(100, i, start, extent);
        // Samples the middle of each cell, away from its edges: for the last one x = 80 + 10 = 90.
        const QColor c = img.pixelColor(start + extent / 2, 4);
        EXPECT_EQ((Rgb{c.red(), c.green(), c.blue()}), Split(bar.GetCell(i))) << i;
    }
    bar.SetHorizontal(false);
    // Upright, each cell is 60 / 6 = 10 high, so y 5 and y 55 are the middles of the first and
    // last cells, counted from the top.
    bar.resize(9, 60);
    const QImage tall = bar.grab().toImage();
    const QColor top = tall.pixelColor(4, 5);
    EXPECT_EQ((Rgb{top.red(), top.green(), top.blue()}), Split(bar.GetCell(0)));
    const QColor bottom = tall.pixelColor(4, 55);
    EXPECT_EQ((Rgb{bottom.red(), bottom.green(), bottom.blue()}), Split(bar.GetCell(5)));
}

} // namespace
