// The operation bar: four buttons spread evenly over the strip, and its
// background of tiled picture and corner picture.

#include "game/panes/OperateView.h"
#include "platform/qt/qt_test_app.h"

#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each row of the table holds the bar's size, the wanted button size, the four left edges, the
// common top edge and the size the buttons end up with.
TEST(OperateLayout, ButtonsAreSpreadEvenlyAndCentredVertically) {
    struct Case {
        int width, height, w, h;
        std::array<int, 4> x;
        int y;
        int shownW, shownH; // the size the bar gives them
    };
    // Spare width is shared over five gaps: (300 - 4 * 60) / 5 = 12 puts the buttons at 12, 84,
    // 156 and 228, with top (50 - 36) / 2 = 7. In a bar 200 wide no spare is left, so the width
    // becomes (200 - 5 * 2) / 4 = 47 and the height shrinks in proportion, 36 * 47 / 60 = 28.
    for (const Case& c : {Case{300, 50, 60, 36, {12, 84, 156, 228}, 7, 60, 36},
                          Case{305, 41, 60, 30, {13, 86, 159, 232}, 5, 60, 30},
                          Case{250, 50, 60, 36, {2, 64, 126, 188}, 7, 60, 36},
                          // Too wide for the bar: narrowed (and lowered as much) to fit with
                          // gaps of 2; never over the edge or over each other.
                          Case{240, 50, 60, 50, {2, 61, 120, 179}, 1, 57, 47},
                          Case{200, 50, 60, 36, {2, 51, 100, 149}, 11, 47, 28},
                          Case{197, 50, 70, 24, {2, 50, 98, 146}, 17, 46, 15}}) {
        const auto places = COperateView::LayoutButtons(c.width, c.height, c.w, c.h);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(places[k], QRect(c.x[k], c.y, c.shownW, c.shownH))
                << c.width << " button " << k;
            EXPECT_GE(places[k].left(), 0);
            // QRect::right() is the last column inside the rectangle, so width - 1 is the largest
            // value allowed.
            EXPECT_LE(places[k].right(), c.width - 1);
            if (k > 0) {
                EXPECT_GT(places[k].left(), places[k - 1].right());
            }
        }
    }
}

struct OperateFixture : ::testing::Test {
    void SetUp() override {
        krel::test::EnsureQtApp();
        parent = std::make_unique<QWidget>();
        parent->resize(400, 100);
        // The parent widget owns the view; the raw pointer is valid as long as the parent lives.
        view = new COperateView(parent.get());
        view->setGeometry(0, 0, 300, 50);
        // Qt sends a resize event at once only to a visible widget, so the parent is shown before
        // the tests resize the view.
        parent->show();
    }
    std::unique_ptr<QWidget> parent;
    COperateView* view = nullptr;
};

TEST_F(OperateFixture, SizeChangesLayTheButtonsOutUnlessTheWidthIsZero) {
    for (int id = 1001; id <= 1004; ++id) {
        ASSERT_NE(view->Button(id), nullptr) << id;
        EXPECT_EQ(view->Button(id)->objectName(), QString::number(id));
    }
    EXPECT_EQ(view->Button(1000), nullptr);
    EXPECT_EQ(view->Button(1005), nullptr);
    view->SetSkin(QImage(), QImage(), 60, 36);
    EXPECT_EQ(view->Button(1002)->geometry(), QRect(84, 7, 60, 36));
    view->resize(400, 60);
    // (400 - 240) / 5 = 32 and (60 - 36) / 2 = 12; the fourth button stands at 32 + 3 * (60 + 32)
    // = 308.
    EXPECT_EQ(view->Button(1001)->geometry(), QRect(32, 12, 60, 36));
    EXPECT_EQ(view->Button(1004)->geometry(), QRect(308, 12, 60, 36));
    view->resize(0, 60);
    EXPECT_EQ(view->Button(1004)->geometry(), QRect(308, 12, 60, 36)) << "nothing laid out";
}

TEST_F(OperateFixture, BackgroundIsTiledWithTheCornerKeyedAtTheRightEdge) {
    QImage tile(8, 8, QImage::Format_RGB32);
    tile.fill(QColor(10, 120, 30));
    QImage corner(5, 5, QImage::Format_RGB32);
    corner.fill(QColor(0, 0, 250));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 2; ++x) {
            corner.setPixel(x, y, qRgb(255, 0, 255)); // the key colour
        }
    }
    view->SetSkin(tile, corner, 60, 36);
    QImage out(300, 50, QImage::Format_RGB32);
    // White occurs in neither picture, so a spot left unpainted would fail the checks.
    out.fill(Qt::white);
    {
        QPainter dc(&out);
        view->OnEraseBkgnd(dc);
    }
    EXPECT_EQ(out.pixel(0, 40), tile.pixel(0, 0));
    EXPECT_EQ(out.pixel(200, 30), tile.pixel(0, 0));
    // The corner covers x 295 to 299 and y 0 to 4; its two key-coloured columns are 295 and 296,
    // the blue starts at 297.
    EXPECT_EQ(out.pixel(295, 2), tile.pixel(0, 0)) << "the key colour shows the tiles";
    EXPECT_EQ(out.pixel(297, 2), qRgb(0, 0, 250));
    EXPECT_EQ(out.pixel(299, 4), qRgb(0, 0, 250));
    EXPECT_EQ(out.pixel(297, 5), tile.pixel(0, 0)) << "the corner keeps its own size";

    // Without pictures: the table's colour (none here: black) and no corner.
    view->SetSkin(QImage(), QImage(), 60, 36);
    out.fill(Qt::white);
    {
        QPainter dc(&out);
        view->OnEraseBkgnd(dc);
    }
    EXPECT_EQ(out.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(298, 2), qRgb(0, 0, 0));
}

} // namespace
