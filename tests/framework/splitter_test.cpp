// The styled splitter: layout by ideal and minimum sizes with the last pane
// taking the rest, client-edge panes enlarged under the bars, bar drawing in
// the five styles, bitmap tiling anchored at the splitter's origin, and
// dragging a bar.

#include "framework/ui/SkinButton.h"
#include "framework/ui/StyledSplitter.h"
#include "platform/qt/qt_test_app.h"

#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Info = CStyledSplitterWnd::CRowColInfo;

QRgb Sys(int index) {
    return krel::ToQColor(krel::GetSysColor(index)).rgb();
}

// Cell x of a bitmap has red 20 * x, cell y green 40 * y.
QImage Grid(int w, int h, int blue) {
    // qRgb keeps the low eight bits of each part, so red wraps from x = 13 on: 20 * 13 = 260 gives
    // 4. The blue value is the same everywhere and tells which bitmap a pixel came from.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(20 * x, 40 * y, blue));
    return img;
}

std::vector<int> Sizes(const std::vector<Info>& info) {
    std::vector<int> sizes;
    for (const Info& i : info)
        sizes.push_back(i.nCurSize);
    return sizes;
}

Info Ideal(int ideal, int min = 0) {
    Info i;
    i.nIdealSize = ideal;
    i.nMinSize = min;
    return i;
}

// Tests the arithmetic alone, without any widget. The sizes already exclude the outer borders, and
// each bar between two panes takes 5.
TEST(SplitterLayoutTest, IdealAndMinimumSizesWithTheLastTakingTheRest) {
    struct Case {
        const char* what;
        std::vector<Info> info;
        int size;
        std::vector<int> expected;
    };
    // In the first case 998 - 700 - 5 leaves 293. An ideal of 295 in 298 leaves 3, too little for
    // a bar, so that pane takes all 298. In the case with three panes, 850 - 405 leaves 445;
    // giving the second pane 400 would leave 40 for a third that needs 100, so the third gets 0
    // and the second keeps 445.
    const std::vector<Case> cases = {
        {"room for both", {Ideal(700), Ideal(0)}, 998, {700, 293}},
        {"first cut to the room", {Ideal(700), Ideal(0)}, 298, {298, 0}},
        {"no room for the bar", {Ideal(295), Ideal(0)}, 298, {298, 0}},
        {"ideal below its minimum", {Ideal(50, 100), Ideal(0)}, 998, {0, 993}},
        {"too small gives its room back",
         {Ideal(400), Ideal(400), Ideal(0, 100)},
         850,
         {400, 445, 0}},
        {"negative size", {Ideal(700), Ideal(0)}, -5, {0, 0}},
        {"four rows of the side column",
         {Ideal(50), Ideal(212), Ideal(264), Ideal(0)},
         798,
         {50, 212, 264, 257}},
    };
    // Taken by value, because the layout writes its results into the entries.
    for (Case c : cases) {
        CStyledSplitterWnd::LayoutRowCol(c.info, c.size, 5);
        EXPECT_EQ(Sizes(c.info), c.expected) << c.what;
    }
}

// One row with two columns. The left pane asks for a width of 700, and the right one gives no size
// and gets what is left over.
class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        splitter = std::make_unique<CStyledSplitterWnd>();
        ASSERT_TRUE(splitter->CreateStatic(1, 2));
        left = new QWidget;
        right = new QWidget;
        ASSERT_TRUE(splitter->SetPane(0, 0, left, QSize(700, 100)));
        ASSERT_TRUE(splitter->SetPane(0, 1, right));
    }
    void Show(int w, int h) {
        splitter->resize(w, h);
        splitter->show();
        // Lays the panes out at once, so a test can read geometry without waiting for events.
        splitter->RecalcLayout();
    }
    QImage Grab() { return splitter->grab().toImage(); }
    void Mouse(QEvent::Type type, QPoint at) {
        // A release carries no held buttons, because Qt leaves the released button out of that
        // set. The event is delivered before sendEvent returns, so a test can check its effect on
        // the next line.
        QMouseEvent event(type, at, splitter->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(splitter.get(), &event);
    }

    std::unique_ptr<CStyledSplitterWnd> splitter;
    QWidget* left = nullptr;
    QWidget* right = nullptr;
};

// The outer border takes one pixel on each side, which leaves 998 by 598. The left pane covers x
// from 1 to 700, the bar 701 to 705, and the right pane starts at 706 with 998 - 700 - 5 = 293.
// The bar itself runs the full height, over the border.
TEST_F(SplitterTest, PanesAndBarFollowTheGeometry) {
    Show(1000, 600);
    EXPECT_EQ(left->geometry(), QRect(1, 1, 700, 598));
    EXPECT_EQ(splitter->GetColumnBarRect(0), QRect(701, 0, 5, 600));
    EXPECT_EQ(right->geometry(), QRect(706, 1, 293, 598));
    EXPECT_EQ(splitter->m_crBar, krel::GetSysColor(krel::COLOR_BTNSHADOW));
}

TEST_F(SplitterTest, ClientEdgePanesAndNestedSplittersLieOnePixelUnderTheBars) {
    auto* inner = new CStyledSplitterWnd;
    ASSERT_TRUE(inner->CreateStatic(2, 1));
    CStyledSplitterWnd::SetClientEdge(left, true);
    ASSERT_TRUE(splitter->SetPane(0, 1, inner));
    Show(1000, 600);
    // The plain pane would be at (1,1) with 700 by 598. It grows by one pixel on each side to 702
    // by 600.
    EXPECT_EQ(left->geometry(), QRect(0, 0, 702, 600));
    EXPECT_EQ(inner->geometry(), QRect(705, 0, 295, 600));
    // The cell keeps its normal size; only the pane placed in it is larger.
    EXPECT_EQ(splitter->GetCellRect(0, 1), QRect(706, 1, 293, 598));
}

// Counts how often the panes are moved.
class CountingSplitter : public CStyledSplitterWnd {
public:
    int moves = 0;

protected:
    // Counts and then passes the call on, so the panes really move and the next layout has true
    // positions to compare with.
    void MovePane(QWidget* pane, const QRect& rect) override {
        ++moves;
        CStyledSplitterWnd::MovePane(pane, rect);
    }
};

TEST(SplitterMoveTest, APaneIsMovedOnlyWhenItsRectangleChanges) {
    krel::test::EnsureQtApp();
    CountingSplitter splitter;
    ASSERT_TRUE(splitter.CreateStatic(1, 2));
    splitter.SetPane(0, 0, new QWidget, QSize(300, 50));
    splitter.SetPane(0, 1, new QWidget);
    splitter.resize(800, 400);
    splitter.RecalcLayout();
    const int first = splitter.moves;
    // One move for each of the two panes. The second layout finds both already in place and adds
    // none.
    EXPECT_EQ(first, 2);
    splitter.RecalcLayout();
    EXPECT_EQ(splitter.moves, first);
    splitter.resize(900, 400); // only the right pane changes
    splitter.RecalcLayout();
    EXPECT_EQ(splitter.moves, first + 1);
}

// The bar starts at x = 203, and 203 is 25 * 8 + 3, so its first pixel shows column 3 of the 8
// wide bitmap. Tiling from the bar's own edge would show column 0 there.
TEST_F(SplitterTest, BitmapBarsAreTiledFromTheSplittersOrigin) {
    splitter->SetColumnInfo(0, 202, 0); // the bar starts at x = 203
    splitter->SetBarStyle(CStyledSplitterWnd::kStyleBitmap);
    const QImage vert = Grid(8, 4, 7);
    // The horizontal bitmap has another blue value, so using it for this upright bar would fail
    // the comparison.
    splitter->SetBarBitmaps(vert, Grid(30, 2, 9));
    Show(600, 50);
    ASSERT_EQ(splitter->GetColumnBarRect(0).left(), 203);
    const QImage img = Grab();
    for (int i = 0; i < 5; ++i) {
        // The heights go past the 4 rows of the bitmap: y = 5 shows row 1 and y = 30 shows row 2.
        for (int y : {0, 1, 5, 30}) {
            EXPECT_EQ(img.pixel(203 + i, y), vert.pixel(3 + i, y % 4)) << i << "," << y;
        }
    }
}

TEST_F(SplitterTest, TheBarsShapeChoosesTheBitmap) {
    // The first bitmap is for vertical bars and the second for horizontal ones. Each is a single
    // pixel, so one colour fills the whole bar.
    splitter->SetBarBitmaps(Grid(1, 1, 200), Grid(1, 1, 50));
    splitter->SetBarStyle(CStyledSplitterWnd::kStyleBitmap);
    struct Case {
        QRect bar;
        QRgb expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 10, 5), qRgb(0, 0, 50)},  // wider than tall: horizontal
        {QRect(0, 0, 5, 5), qRgb(0, 0, 200)},  // square: vertical
        {QRect(0, 0, 5, 10), qRgb(0, 0, 200)}, // taller than wide: vertical
    };
    for (const Case& c : cases) {
        QImage img(10, 10, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        splitter->OnDrawSplitter(&p, CStyledSplitterWnd::splitBar, c.bar);
        p.end();
        // Looks at the far corner, which the tiling reaches last.
        EXPECT_EQ(img.pixel(c.bar.right(), c.bar.bottom()), c.expected) << c.bar.width();
    }
    // Without a bitmap the bar is drawn as by default.
    splitter->SetBarBitmaps(QImage(), QImage());
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    splitter->OnDrawSplitter(&p, CStyledSplitterWnd::splitBar, QRect(0, 0, 5, 10));
    p.end();
    EXPECT_EQ(img.pixel(2, 5), Sys(krel::COLOR_BTNFACE));
}

TEST_F(SplitterTest, BordersAndBarsOfEachStyle) {
    splitter->SetBarColor(krel::Rgb(10, 200, 30));
    const QRgb bar = qRgb(10, 200, 30);
    const QImage grip = Grid(2, 2, 99);
    splitter->SetGripBitmap(grip);
    splitter->SetBarBitmaps(Grid(1, 1, 33), Grid(1, 1, 44));
    Show(1000, 100);
    struct Case {
        int style;
        // A value of 0 means that the background shows. It cannot clash with a real colour,
        // because qRgb always sets the alpha byte.
        QRgb top, left, bottom, right; // the left pane's border
        QRgb barMiddle;
    };
    const QRgb none = Sys(krel::COLOR_BTNFACE); // no border: what is below shows
    const Case cases[] = {
        {0, Sys(krel::COLOR_BTNSHADOW), Sys(krel::COLOR_BTNSHADOW), Sys(krel::COLOR_BTNHIGHLIGHT),
         Sys(krel::COLOR_BTNHIGHLIGHT), Sys(krel::COLOR_BTNFACE)},
        {1, Sys(krel::COLOR_GRAYTEXT), Sys(krel::COLOR_GRAYTEXT), Sys(krel::COLOR_BTNHIGHLIGHT),
         Sys(krel::COLOR_BTNHIGHLIGHT), bar},
        // No borders: the background shows, and the bar at the pane's right.
        {2, 0, 0, 0, qRgb(0, 0, 33), qRgb(0, 0, 33)},
        {3, 0, 0, 0, qRgb(0, 0, 33), qRgb(0, 0, 33)},
        {4, bar, bar, bar, bar, bar},
    };
    for (const Case& c : cases) {
        splitter->SetBarStyle(c.style);
        QPalette pal = splitter->palette();
        // Fills what the splitter leaves unpainted with a known colour, so that a missing border
        // can be checked.
        pal.setColor(QPalette::Window, QColor(none));
        splitter->setPalette(pal);
        splitter->setAutoFillBackground(true);
        const QImage img = Grab();
        const QRgb expectNone = none;
        auto want = [&](QRgb v) { return v == 0 ? expectNone : v; };
        EXPECT_EQ(img.pixel(300, 0), want(c.top)) << c.style;
        EXPECT_EQ(img.pixel(0, 50), want(c.left)) << c.style;
        EXPECT_EQ(img.pixel(300, 99), want(c.bottom)) << c.style;
        // The border lies just outside the pane, so its right side is x = 701, which is also the
        // first column of the bar. Styles without borders show the bar's bitmap there.
        EXPECT_EQ(img.pixel(701, 50), want(c.right)) << c.style;
        // The bar covers 701 to 705, so 703 is its middle.
        EXPECT_EQ(img.pixel(703, 50), c.barMiddle) << c.style;
    }
    // Style 3 puts the grip at the bar's top left.
    splitter->SetBarStyle(3);
    const QImage img = Grab();
    // The grip starts at (701,0), so (702,1) shows its pixel (1,1), red 20 and green 40. The bar's
    // bitmap has no red or green and cannot be mistaken for it.
    EXPECT_EQ(img.pixel(702, 1), grip.pixel(1, 1));
}

TEST_F(SplitterTest, ASkinChangeRepaintsTheBarsWithTheNewBitmaps) {
    splitter->SetBarStyle(CStyledSplitterWnd::kStyleBitmap);
    splitter->SetBarBitmaps(Grid(1, 1, 10), Grid(1, 1, 10));
    Show(1000, 100);
    EXPECT_EQ(Grab().pixel(703, 50), qRgb(0, 0, 10));
    // No layout or style call follows; the next painting has to use the new bitmaps by itself.
    splitter->SetBarBitmaps(Grid(1, 1, 250), Grid(1, 1, 250));
    EXPECT_EQ(Grab().pixel(703, 50), qRgb(0, 0, 250));
}

TEST_F(SplitterTest, DraggingABarResizesThePanes) {
    // Keeps the width of 700 but adds a minimum of 100, which the second drag goes below.
    splitter->SetColumnInfo(0, 700, 100);
    Show(1000, 600);
    Mouse(QEvent::MouseButtonPress, QPoint(703, 300));
    Mouse(QEvent::MouseMove, QPoint(503, 300));
    EXPECT_EQ(left->geometry().width(), 700); // nothing moves before the release
    Mouse(QEvent::MouseButtonRelease, QPoint(503, 300));
    // The pointer went 200 to the left, so 700 becomes 500, and the right pane gets 998 - 500 - 5
    // = 493.
    EXPECT_EQ(left->geometry(), QRect(1, 1, 500, 598));
    EXPECT_EQ(right->geometry(), QRect(506, 1, 493, 598));
    // Let go below the minimum: the pane goes away.
    Mouse(QEvent::MouseButtonPress, QPoint(503, 300));
    Mouse(QEvent::MouseButtonRelease, QPoint(60, 300));
    // From 503 to 60 is 443 to the left, which would leave 57. That is below the minimum of 100,
    // so the pane gets 0 and the right one starts after the border and the bar, at 1 + 5 = 6.
    EXPECT_EQ(left->geometry().width(), 0);
    EXPECT_EQ(right->geometry().left(), 6);
}

TEST(SplitterRowsTest, RowBarsSpanTheWholeWidth) {
    krel::test::EnsureQtApp();
    CStyledSplitterWnd splitter;
    ASSERT_TRUE(splitter.CreateStatic(4, 1));
    // A grid without rows is refused, and the four rows made before stay usable below.
    EXPECT_FALSE(splitter.CreateStatic(0, 1));
    const int heights[] = {50, 212, 264};
    // The last row asks for 0 and takes the rest: 798 less 526 for the rows above and 15 for three
    // bars is 257.
    for (int row = 0; row < 4; ++row)
        splitter.SetPane(row, 0, new QWidget, QSize(300, row < 3 ? heights[row] : 0));
    splitter.resize(300, 800);
    splitter.RecalcLayout();
    EXPECT_EQ(splitter.GetPane(0, 0)->geometry(), QRect(1, 1, 298, 50));
    // The bar starts at x = 0 and is 300 wide, while the panes keep a pixel free at each side.
    EXPECT_EQ(splitter.GetRowBarRect(0), QRect(0, 51, 300, 5));
    EXPECT_EQ(splitter.GetPane(3, 0)->geometry(),
              QRect(1, 1 + 50 + 5 + 212 + 5 + 264 + 5, 298, 257));
    // A row outside the grid gives null.
    EXPECT_EQ(splitter.GetPane(4, 0), nullptr);
}

} // namespace
