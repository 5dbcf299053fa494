/*
 * Runs the table view, the pane base class, the document and the plain view as real Qt widgets,
 * but on a virtual clock. The fixture makes that clock the timer backend before a test and removes
 * it afterwards, so ticks arrive when a test advances it. Small subclasses expose protected
 * handlers, note what reaches them and paint the background. The tests then compare return values,
 * rendered pixels and recorded calls.
 */
#include "framework/views/GameDoc.h"
#include "framework/views/GameFormView.h"
#include "framework/views/GameTableView.h"
#include "framework/views/GameView.h"

#include "framework/ui/SkinLibrary.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QPaintEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A table view that paints what the game's drawing would: its background.
class PaintingTableView : public CGameTableView {
public:
    PaintingTableView() : CGameTableView(130) {}
    // Feeds a size straight to the handler, with no Qt resize behind it, so a test sees the
    // handler's own answer.
    bool Size(int cx, int cy) { return OnSize(cx, cy); }
    bool SetCursorNow() { return OnSetCursor(); }
    std::vector<int> ticks;

protected:
    // Qt calls this for grab() as well, so the pixel tests see exactly what DrawBackground puts
    // into the exposed rectangle.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const QRect r = event->rect();
        DrawBackground(&painter, &r);
    }
    void OnTimer(int id) override { ticks.push_back(id); }
};

class RecordingSkinLibrary : public CSkinLibrary {
public:
    // Visibility is sampled during the call, because by the time a test can look the child is
    // already hidden either way.
    void PrepareHide(QWidget* window) override {
        hidden.push_back(window);
        visibleWhenTold = window->isVisible();
    }
    std::vector<QWidget*> hidden;
    bool visibleWhenTold = false;
};

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // A static local is initialised once per process, so the dispatcher is installed for the
        // first test and kept for the later ones.
        static bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        krel::SetTimerBackend(&clock);
    }
    // The clock is a member of the fixture, so the backend must let go of it before the fixture is
    // destroyed. Views local to a test body are gone by then and still had the clock while being
    // destroyed.
    void TearDown() override { krel::SetTimerBackend(nullptr); }
    krel::VirtualClock clock;
};

TEST_F(ViewsTest, SizeChangesCountOnlyWhenTheyChangeSomething) {
    PaintingTableView view;
    struct Step {
        int cx;
        int cy;
        bool changed;
    };
    // One view takes all steps in turn, so each answer depends on the size kept from before. A
    // side of 0 is refused and not stored: after 0x0 the size is still 101x60, and the final
    // 101x60 therefore counts as no change.
    const Step steps[] = {{0, 50, false},  {100, 0, false}, {100, 50, true}, {100, 50, false},
                          {101, 50, true}, {101, 60, true}, {0, 0, false},   {101, 60, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.cx << "x" << s.cy);
        EXPECT_EQ(view.Size(s.cx, s.cy), s.changed);
    }
    EXPECT_EQ(view.GetViewWidth(), 101);
    EXPECT_EQ(view.GetViewHeight(), 60);
}

TEST_F(ViewsTest, TheStretchedBackgroundIsRebuiltOnlyOnARealSizeChange) {
    PaintingTableView view;
    EXPECT_FALSE(view.StretchBackground()); // no picture
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 0, 255));
    view.m_hbmBackground = picture;
    // The view is shown before it is resized, since Qt puts off the resize event of a hidden
    // widget and the stretched picture would not be there yet.
    view.show();
    view.resize(100, 50);
    ASSERT_FALSE(view.GetStretchedBackground().isNull());
    EXPECT_EQ(view.GetStretchedBackground().size(), QSize(100, 50));
    // QImage and QPixmap give new contents a new cache key, so an equal key proves that the
    // picture was not rebuilt, even at the same size.
    const qint64 first = view.GetStretchedBackground().cacheKey();

    view.Size(100, 50); // same size again
    view.Size(0, 50);   // a side of 0
    EXPECT_EQ(view.GetStretchedBackground().cacheKey(), first);

    view.resize(80, 40);
    EXPECT_NE(view.GetStretchedBackground().cacheKey(), first);
    EXPECT_EQ(view.GetStretchedBackground().size(), QSize(80, 40));
}

TEST_F(ViewsTest, BackgroundIsTheFillColourOrTheStretchedPicture) {
    PaintingTableView view;
    view.m_crBackground = krel::Rgb(0, 64, 0);
    view.resize(100, 50);
    QImage shot = view.grab().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(50, 25), QPoint(99, 49)}) {
        EXPECT_EQ(QColor(shot.pixel(p)), QColor(0, 64, 0));
    }

    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 0, 255));
    view.m_hbmBackground = picture;
    // The picture arrives after the resize, so no size change will stretch it and the test has to
    // ask for it.
    ASSERT_TRUE(view.StretchBackground());
    shot = view.grab().toImage();
    // Two pixels stretched over 100 columns give a red half up to about x = 50 and a blue half
    // after it. The samples stay well away from the blend in the middle.
    EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(90, 40)), QColor(0, 0, 255));

    // A rectangle is copied from the same place of the stretched picture.
    QImage target(100, 50, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        // The rectangle covers x 40 to 59 and y 10 to 29, across the colour border at 50. Copying
        // from the picture's left edge instead would leave x = 55 red.
        const QRect r(40, 10, 20, 20);
        view.DrawBackground(&painter, &r);
    }
    EXPECT_EQ(QColor(target.pixel(45, 15)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(target.pixel(55, 15)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(target.pixel(35, 15)), QColor(Qt::white));
    EXPECT_EQ(QColor(target.pixel(45, 35)), QColor(Qt::white));
}

TEST_F(ViewsTest, PanesOverlapTheirNeighboursByOnePixel) {
    CGameFormView pane(131);
    pane.show();
    pane.MoveWindow(10, 10, 100, 50);
    // Each edge moves out by one: 10 - 1 = 9 for the corner, 100 + 2 = 102 and 50 + 2 = 52 for the
    // sides.
    EXPECT_EQ(pane.geometry(), QRect(9, 9, 102, 52));
    EXPECT_EQ(pane.GetLastWidth(), 102);
    EXPECT_EQ(pane.GetTemplateId(), 131);
    EXPECT_TRUE(pane.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(pane.autoFillBackground());
}

TEST_F(ViewsTest, TheClockRunsOnceWhateverTheStartsAndStopsLeaveIdZero) {
    PaintingTableView view;
    view.StartClock();
    // The second start must not arm another timer, or the 3000 below would bring six ticks instead
    // of three.
    view.StartClock();
    EXPECT_EQ(view.GetClockTimerId(), 1000);
    EXPECT_EQ(clock.ArmedCount(), 1);
    clock.Advance(3000);
    EXPECT_EQ(view.ticks, (std::vector<int>{1000, 1000, 1000}));

    view.StopClock();
    view.StopClock();
    EXPECT_EQ(view.GetClockTimerId(), 0);
    EXPECT_EQ(clock.ArmedCount(), 0);
    clock.Advance(3000);
    EXPECT_EQ(view.ticks.size(), 3u);

    PaintingTableView idle;
    idle.StopClock();
    EXPECT_EQ(idle.GetClockTimerId(), 0);
}

TEST_F(ViewsTest, CursorModesChooseTheCursor) {
    PaintingTableView view;
    struct Case {
        int mode;
        Qt::CursorShape shape;
    };
    // The view is shared by the cases, so their order matters: 7 keeps the hand set by 1, and -1
    // keeps the cursor set by 2.
    const Case cases[] = {{1, Qt::PointingHandCursor},
                          {7, Qt::PointingHandCursor}, // unknown modes leave it
                          {2, Qt::SizeAllCursor},
                          {-1, Qt::SizeAllCursor},
                          {0, Qt::ArrowCursor}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        view.m_nCursorMode = c.mode;
        EXPECT_TRUE(view.SetCursorNow());
        EXPECT_EQ(view.cursor().shape(), c.shape);
    }
}

TEST_F(ViewsTest, HidingAChildTellsTheSkinLibraryFirst) {
    RecordingSkinLibrary library;
    SetSkinLibrary(&library);
    CGameFormView pane(131);
    // Declared after its parent, the child is destroyed first and removes itself from the pane,
    // which would otherwise delete an object on the stack.
    QWidget child(&pane);
    pane.show();
    child.show();
    pane.ShowChildWindow(&child, SW_HIDE);
    EXPECT_EQ(library.hidden, (std::vector<QWidget*>{&child}));
    EXPECT_TRUE(library.visibleWhenTold);
    EXPECT_FALSE(child.isVisible());
    pane.ShowChildWindow(&child, SW_SHOW);
    EXPECT_TRUE(child.isVisible());
    EXPECT_EQ(library.hidden.size(), 1u);
    // The library is local to this test, so the global pointer to it must not outlive the body.
    SetSkinLibrary(nullptr);
}

TEST_F(ViewsTest, PanesAreMessageTargetsForTheirLifetime) {
    class Pane : public CGameFormView {
    public:
        Pane() : CGameFormView(131) {}
        // Returning w + 1 shows that the argument went in and the result came back: 41 gives 42.
        krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam) override {
            got.push_back(msg);
            return static_cast<krel::LResult>(w) + 1;
        }
        std::vector<std::uint32_t> got;
    };
    // Kept outside the inner block so that the target can still be queried once the pane is
    // destroyed.
    krel::MessageTarget target = krel::kNoTarget;
    {
        Pane pane;
        target = pane.GetTarget();
        krel::LResult result = 0;
        ASSERT_TRUE(krel::SendMessageTo(target, 0x85B1, 41, 0, &result));
        EXPECT_EQ(result, 42);
        EXPECT_EQ(pane.got, (std::vector<std::uint32_t>{0x85B1}));
    }
    EXPECT_FALSE(krel::IsTargetAlive(target));
}

TEST_F(ViewsTest, DocumentAndViewDoNothing) {
    CGameDoc doc;
    EXPECT_TRUE(doc.OnNewDocument());
    CGameView view;
    view.resize(20, 20);
    // With nothing painted by the view itself, Qt's own background fill stays visible at the
    // sampled pixel.
    view.setAutoFillBackground(true);
    QPalette pal = view.palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    view.setPalette(pal);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(Qt::yellow));
}

} // namespace
