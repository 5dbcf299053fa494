/*
 * Tests CSkinLibrary against two small skins written to disk and against the committed default
 * skin. The fixture writes skins a and b afresh for each test, and the tests load one, switch to
 * the other and look at the pictures, colours and window settings that come back. The last test
 * registers a library globally, lets it skin real Qt controls and compares their grabbed pixels
 * with cells of the skin's pictures.
 */
#include "../platform/qt/qt_test_app.h"
#include "framework/ui/SkinLibrary.h"
#include "skin_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <array>

using namespace skintest;

namespace {

// Skin a has colours, two pictures and one damaged file. Skin b shares just SplitterVerBK with it,
// in another size and colour, so a test can tell which skin answered.
class SkinLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        WriteFile(dir.path + "a/skin.ini", "[SKIN]\nName=A\n[SkinLibrary]\nDialogColor=1 2 3\n"
                                           "LineColor=9 8 7\nTextColor=4 5 6\n");
        WritePicture(dir.path + "a/SplitterVerBK.png", 8, 20, QColor(10, 0, 0));
        WritePicture(dir.path + "a/Result.png", 30, 10, QColor(0, 10, 0));
        WriteFile(dir.path + "a/broken.png", "not a picture");
        WriteFile(dir.path + "b/skin.ini", "[SKIN]\nName=B\n");
        // Name and extension differ in case from the SplitterVerBK that the tests ask for, so
        // finding this file shows that neither has to match exactly.
        WritePicture(dir.path + "b/splitterverbk.PNG", 6, 40, QColor(20, 0, 0));
        WritePicture(dir.path + "b/Note.bmp", 5, 5, QColor(0, 0, 30));
    }
    // Members are destroyed in reverse order, so the library goes before the folder it read from.
    TempFolder dir;
    CSkinLibrary library;
};

} // namespace

TEST_F(SkinLibraryTest, ServesNamedBitmapsOfTheLoadedSkinAndOfTheNextAfterASwitch) {
    EXPECT_TRUE(library.GetBitmapRes("SplitterVerBK").isNull()); // nothing loaded
    ASSERT_EQ(library.LoadSkin(dir.path + "a/skin.ini", 1), 1);
    EXPECT_TRUE(library.IsLoaded());
    QImage a = library.GetBitmapRes("SplitterVerBK");
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.pixelColor(0, 0), QColor(10, 0, 0));
    int w = 0, h = 0;
    EXPECT_TRUE(library.GetBitmapSize(a, &w, &h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 20);
    // A null image has no size to report, and the call says so by returning false.
    EXPECT_FALSE(library.GetBitmapSize(QImage(), &w, &h));
    EXPECT_FALSE(library.GetBitmapRes("result").isNull()); // names ignore case
    EXPECT_TRUE(library.GetBitmapRes("NoSuchBitmap").isNull());
    EXPECT_TRUE(library.GetBitmapRes("broken").isNull()); // a file that is no picture
    EXPECT_TRUE(library.GetBitmapRes("").isNull());

    ASSERT_EQ(library.SwitchSkin(dir.path + "b/skin.ini", 1), 1);
    const QImage b = library.GetBitmapRes("SplitterVerBK");
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.size(), QSize(6, 40));
    EXPECT_EQ(b.pixelColor(0, 0), QColor(20, 0, 0));
    EXPECT_TRUE(library.GetBitmapRes("Result").isNull());        // only in skin a
    EXPECT_EQ(library.GetBitmapRes("Note").size(), QSize(5, 5)); // a .bmp serves too
    // The image fetched before the switch is still a valid picture.
    EXPECT_EQ(a.pixelColor(0, 0), QColor(10, 0, 0));

    // A switch to a missing ini reports 0. Which skin stays loaded after that is not checked,
    // because the next step unloads.
    EXPECT_EQ(library.SwitchSkin(dir.path + "missing/skin.ini", 1), 0);
    library.UnloadSkin();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(library.GetBitmapRes("SplitterVerBK").isNull());
    library.UnloadSkin(); // twice: harmless
}

// Walks through the colour defaults, the region made from a picture, background painting, a frame
// that follows skin switches and the settings kept per window.
TEST_F(SkinLibraryTest, ColoursRegionsAndBackgrounds) {
    CSkinLibrary fresh;
    fresh.UnloadSkin(); // without a load: nothing happens
    // With no skin loaded, index 2 gives its built-in grey. Once skin a is loaded the same index
    // gives LineColor, and index 0 gives TextColor.
    EXPECT_EQ(fresh.GetSkinColor(2), krel::Rgb(128, 128, 128));
    ASSERT_EQ(library.LoadSkin(dir.path + "a/skin.ini", 1), 1);
    EXPECT_EQ(library.GetSkinColor(2), krel::Rgb(9, 8, 7));
    EXPECT_EQ(library.GetSkinColor(0), krel::Rgb(4, 5, 6));
    EXPECT_EQ(library.DialogColor(), krel::Rgb(1, 2, 3));
    EXPECT_EQ(library.FrameColor(), krel::Rgb(212, 208, 200)); // default

    QImage shape(4, 4, QImage::Format_RGB32);
    shape.fill(QColor(1, 1, 1));
    // Paints the left column in the key colour. That takes 4 of the 16 pixels out of the region
    // and leaves an area of 12.
    for (int y = 0; y < 4; ++y)
        shape.setPixelColor(0, y, QColor(255, 0, 255));
    const QRegion region = library.CreateRgnFromFile(shape, 0xFF00FF);
    int area = 0;
    // The rectangles of a QRegion do not overlap, so adding up their areas counts each pixel once.
    for (const QRect& r : region)
        area += r.width() * r.height();
    EXPECT_EQ(area, 12);

    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter p(&canvas);
        // The rectangle covers 2 to 5 on both axes, so (3,3) is painted and (0,0) has to stay
        // white.
        library.PaintDialogBackground(p, QRect(2, 2, 4, 4));
    }
    EXPECT_EQ(canvas.pixelColor(3, 3), QColor(1, 2, 3));
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white));

    QWidget frame;
    library.AttachFrame(&frame, 128);
    // Attaching colours the frame at once, here with the default because skin a names no
    // FrameColor.
    EXPECT_EQ(frame.palette().color(QPalette::Window), QColor(212, 208, 200));
    ASSERT_EQ(library.SwitchSkin(dir.path + "b/skin.ini", 1), 1);
    WriteFile(dir.path + "b/skin.ini", "[SkinLibrary]\nFrameColor=0 64 0\n");
    // The path is the one already loaded. The new colour can arrive only if a switch reads the ini
    // again.
    ASSERT_EQ(library.SwitchSkin(dir.path + "b/skin.ini", 1), 1);
    EXPECT_EQ(frame.palette().color(QPalette::Window), QColor(0, 64, 0)); // follows the switch

    QWidget button;
    // The setting is off for a window that was never given one. The setters go through the library
    // object, while the readers are static and need just the widget.
    EXPECT_FALSE(CSkinLibrary::IsNoDrawText(&button));
    library.SetNoDrawText(&button, 1);
    EXPECT_TRUE(CSkinLibrary::IsNoDrawText(&button));
    library.SetDialogEraseBkgnd(&button, 1);
    EXPECT_TRUE(CSkinLibrary::ErasesDialogBackground(&button));
    library.SetBackgroundDC(&button, canvas);
    EXPECT_EQ(CSkinLibrary::BackgroundOf(&button).size(), QSize(10, 10));
    library.SetWindowOption(&button, 1);
    EXPECT_EQ(CSkinLibrary::WindowOption(&button), 1);
    // Nothing is checked afterwards; the call only has to return.
    library.PrepareHide(&button);
    library.SetNoDrawText(nullptr, 1); // no window: nothing
    EXPECT_FALSE(CSkinLibrary::IsNoDrawText(nullptr));
}

namespace {

// The unnamed namespace keeps this apart from the function of the same name in
// skin_default_test.cpp.
std::string RepoRoot() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/tests/framework/")) + "/";
}

// A widget's pixels as the screen shows them.
QImage Grab(QWidget& widget) {
    // One fixed format lets a whole grab be compared with an image painted in the test.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Follows one push button and one check box through their states, through pictures of their own
// and finally through a skin that has no pictures for them.
TEST_F(SkinLibraryTest, SkinnedButtonsAndCheckBoxesArePaintedFromTheSkinsPictures) {
    CSkinLibrary skin;
    ASSERT_EQ(skin.LoadSkin(RepoRoot() + "res/skins/skin1/skin.ini", 1), 1);
    SetSkinLibrary(&skin);
    const QImage buttons = skin.GetBitmapRes("Button");
    const QImage boxes = skin.GetBitmapRes("CheckBox");
    // Both strips hold four cells side by side: 96 by 22 gives cells of 24 by 22, and 52 by 13
    // gives cells of 13 by 13.
    ASSERT_EQ(buttons.size(), QSize(96, 22));
    ASSERT_EQ(boxes.size(), QSize(52, 13));

    // Declared after the skin, so the parent and the controls it owns are destroyed first.
    QWidget parent;
    parent.resize(200, 100);
    auto* button = new QPushButton(QStringLiteral("确定"), &parent);
    button->setGeometry(10, 10, 70, 24);
    auto* box = new QCheckBox(QStringLiteral("单击选中相同牌"), &parent);
    box->setGeometry(10, 50, 150, 18);
    skin.SkinChildren(&parent);
    EXPECT_TRUE(CSkinLibrary::IsSkinned(button));
    EXPECT_TRUE(CSkinLibrary::IsSkinned(box));
    parent.show();

    // The corners of the state's cell stay as drawn; the caption is drawn over the middle.
    struct State {
        bool enabled;
        bool down;
        int cell;
    };
    // Cell 0 is the normal state, 2 the pressed one and 3 the disabled one. Cell 1 is not tried
    // for the button.
    for (const State s : {State{true, false, 0}, State{true, true, 2}, State{false, false, 3}}) {
        SCOPED_TRACE(s.cell);
        button->setEnabled(s.enabled);
        button->setDown(s.down);
        const QImage shot = Grab(*button);
        const QImage cell = CSkinLibrary::StateCell(buttons, s.cell);
        // Each row pairs a point of the 70 by 24 button with one of the 24 by 22 cell, at the same
        // distance from the nearest edges. For example, x = 66 lies 3 from the button's right edge
        // 69, and 20 lies 3 from the cell's right edge 23. A plain stretch would not keep these
        // distances.
        for (const auto& [x, y, cx, cy] : {std::array<int, 4>{0, 0, 0, 0},
                                           {3, 3, 3, 3},
                                           {69, 23, 23, 21},
                                           {66, 0, 20, 0},
                                           {0, 23, 0, 21}}) {
            EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF, cell.pixel(cx, cy) & 0xFFFFFF) << x << "," << y;
        }
        // The cell's middle is light; the caption is drawn in the skin's text colour
        // (black), or its line colour (grey) when disabled.
        int ink = 0;
        // Counts dark pixels away from the edges. The limit is higher for the disabled state
        // because its grey text is lighter than black.
        for (int y = 4; y < 20; ++y) {
            for (int x = 10; x < 60; ++x) {
                ink += qGray(shot.pixel(x, y)) < (s.enabled ? 100 : 180);
            }
        }
        EXPECT_GT(ink, 10);
    }

    // A picture of its own that the skin lacks: the generic one.
    button->setEnabled(true);
    button->setDown(false);
    CSkinLibrary::SetButtonPicture(button, "NoSuchButton");
    EXPECT_EQ(Grab(*button).pixel(3, 3) & 0xFFFFFF,
              CSkinLibrary::StateCell(buttons, 0).pixel(3, 3) & 0xFFFFFF);
    // One of its own: its state drawn to the button's size, without a caption.
    CSkinLibrary::SetButtonPicture(button, "OperateBtn1004");
    const QImage own = skin.GetBitmapRes("OperateBtn1004");
    QImage expected(button->size(), QImage::Format_RGB32);
    QPainter scaled(&expected);
    // Stretches the 44 by 40 cell over the whole 70 by 24 button, so no pixel of the new image
    // stays unset.
    scaled.drawImage(expected.rect(), CSkinLibrary::StateCell(own, 0));
    scaled.end();
    button->setText(QString());
    EXPECT_EQ(Grab(*button), expected);

    // A check box: the cell of its state at the left, its text beside it.
    for (const bool checked : {false, true}) {
        box->setChecked(checked);
        const QImage shot = Grab(*box);
        const int cell = checked ? 1 : 0;
        // The box is centred in the height: (18 - 13) / 2 gives 2 in whole numbers.
        const int top = (box->height() - 13) / 2;
        int mismatches = 0;
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < 13; ++x) {
                // Adds up the differences, so a wrong cell gives one failure with a count instead
                // of up to 169. The checked cell starts at x = 13 in the strip.
                mismatches += (shot.pixel(x, top + y) & 0xFFFFFF) !=
                              (boxes.pixel(13 * cell + x, y) & 0xFFFFFF);
            }
        }
        EXPECT_EQ(mismatches, 0) << checked;
    }

    // A skin without the pictures: the controls paint themselves.
    SetSkinLibrary(&library);
    // Skin a has neither a Button nor a CheckBox picture, so both paint calls below report false.
    ASSERT_EQ(library.LoadSkin(dir.path + "a/skin.ini", 1), 1);
    QPainter painter;
    QImage canvas(70, 24, QImage::Format_RGB32);
    painter.begin(&canvas);
    EXPECT_FALSE(library.PaintButton(painter, *button));
    EXPECT_FALSE(library.PaintCheckBox(painter, *box));
    painter.end();
    SetSkinLibrary(nullptr);
}
