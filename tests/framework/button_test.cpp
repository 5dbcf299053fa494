/*
 * Drives CSkinButton with hand-made Qt events and checks the outcome through its getters and by
 * reading single pixels of the drawn image. The fixture gives the button one distinct background
 * per state, so a test can tell the state from the colour at one point. Grab goes through the
 * widget's normal painting, while Draw calls DrawItem directly with the state flags a test wants.
 * The icon loader is static on the class, so the fixture clears it after each test.
 */
#include "framework/ui/SkinButton.h"

#include "platform/qt/qt_test_app.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using krel::ColorRef;
using krel::GetSysColor;
using krel::Rgb;

namespace {

constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kGreen = Rgb(0, 255, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);
constexpr ColorRef kWhite = Rgb(255, 255, 255);

// Serves as an icon of known size and colour, so tests can work out which pixels it must cover.
QImage Solid(int w, int h, ColorRef colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(krel::ToQColor(colour));
    return image;
}

// Converts to ColorRef so that results compare directly with Rgb() and GetSysColor() values.
ColorRef Px(const QImage& image, int x, int y) {
    return krel::FromQRgb(image.pixel(x, y));
}

int CountColour(const QImage& image, ColorRef colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Px(image, x, y) == colour)
                ++n;
    return n;
}

// Pixels close to a pure colour (text is anti-aliased).
int CountNear(const QImage& image, ColorRef colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const ColorRef c = Px(image, x, y);
            // The limit is strict on each channel: against pure red, (220, 30, 30) counts because
            // its differences are 35, 30 and 30, while (215, 0, 0) does not because red is off by
            // exactly 40.
            if (std::abs(krel::RedOf(c) - krel::RedOf(colour)) < 40 &&
                std::abs(krel::GreenOf(c) - krel::GreenOf(colour)) < 40 &&
                std::abs(krel::BlueOf(c) - krel::BlueOf(colour)) < 40)
                ++n;
        }
    return n;
}

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override { krel::test::EnsureQtApp(); }
    // The loader outlives any single button. IconResourcesAndUnreadableIds installs one that
    // refers to a map on its own stack, so it has to be dropped before another test can call it.
    void TearDown() override { CSkinButton::SetIconLoader({}); }

    // A shown flat button with distinct state colours.
    void Prepare(CSkinButton& button, int w = 60, int h = 30) {
        button.resize(w, h);
        // Hot is red, idle is green and focus is blue. The pixel checks below rely on this
        // mapping.
        button.SetColor(CSkinButton::kColorHotBack, kRed);
        button.SetColor(CSkinButton::kColorIdleBack, kGreen);
        button.SetColor(CSkinButton::kColorFocusBack, kBlue);
        button.show();
    }

    // The event is sent straight to the widget and handled before the call returns, so the
    // position of the real pointer plays no part. The local point also serves as the scene
    // position, which fits a button that is its own top-level window.
    static void Enter(CSkinButton& button, QPoint at = {5, 5}) {
        QEnterEvent enter(at, at, button.mapToGlobal(at));
        QCoreApplication::sendEvent(&button, &enter);
    }
    static void Leave(CSkinButton& button) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
    }
    // The buttons argument is the state after the event, as Qt defines it: the left button for a
    // press, none for a release. A move reports no causing button, since nothing changed; a button
    // held during the move shows only in buttons.
    static void Mouse(CSkinButton& button, QEvent::Type type, Qt::MouseButtons buttons,
                      QPoint at = {10, 10}) {
        QMouseEvent event(type, at, button.mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &event);
    }
    static QImage Grab(CSkinButton& button) { return button.grab().toImage(); }
    // The button drawn in a state it cannot be put in from outside.
    static QImage Draw(CSkinButton& button, bool selected, bool focused, bool disabled) {
        // The black fill gives the image a defined content before painting, so a pixel that
        // DrawItem left alone would read as black and not as random memory.
        QImage image(button.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        button.DrawItem(painter, image.rect(), selected, focused, disabled);
        return image;
    }
};

} // namespace

// Valid indexes run from 0 to 5 and valid offsets from -255 to 255. The rejected values sit just
// outside these ranges, apart from 300, and the loop afterwards proves that the failed calls
// changed no colour.
TEST_F(ButtonTest, SettersRejectBadIndexesAndOffsets) {
    CSkinButton button;
    ColorRef before = 0;
    ASSERT_EQ(button.GetColor(3, &before), CSkinButton::kResultOk);
    EXPECT_EQ(before, GetSysColor(krel::COLOR_BTNTEXT));
    EXPECT_EQ(button.SetColor(6, kRed), CSkinButton::kResultBadIndex);
    EXPECT_EQ(button.SetColor(-1, kRed), CSkinButton::kResultBadIndex);
    EXPECT_EQ(button.OffsetColor(6, 10), CSkinButton::kResultBadIndex);
    EXPECT_EQ(button.OffsetColor(0, 300), CSkinButton::kResultBadOffset);
    EXPECT_EQ(button.OffsetColor(0, -256), CSkinButton::kResultBadOffset);
    for (int i = 0; i < CSkinButton::kColorCount; ++i) {
        ColorRef now = 0;
        ASSERT_EQ(button.GetColor(i, &now), CSkinButton::kResultOk);
        // The defaults alternate: even indexes hold the button face colour and odd ones the button
        // text colour, which is why index 3 gave the text colour above.
        EXPECT_EQ(now, GetSysColor(i % 2 == 0 ? krel::COLOR_BTNFACE : krel::COLOR_BTNTEXT)) << i;
    }
    EXPECT_EQ(button.GetColor(6, &before), CSkinButton::kResultBadIndex);
}

// All three channels move by the same amount, and the one with the least room sets it. For (250,
// 10, 10) and +40, red has only 5 left, so the result is (255, 15, 15). For (30, 100, 200) and
// -40, red allows 30, which gives (0, 70, 170).
TEST_F(ButtonTest, OffsetColorStopsAtTheFirstPartToReachItsLimit) {
    struct Case {
        int index;
        int offset;
        ColorRef before, after;
    };
    const std::vector<Case> cases = {
        {0, -255, kWhite, Rgb(0, 0, 0)},
        {2, 40, Rgb(250, 10, 10), Rgb(255, 15, 15)},
        {2, -40, Rgb(30, 100, 200), Rgb(0, 70, 170)},
        {5, 255, Rgb(0, 0, 0), kWhite},
        {1, 0, Rgb(1, 2, 3), Rgb(1, 2, 3)},
        {4, 10, kWhite, kWhite},
    };
    for (const Case& c : cases) {
        CSkinButton button;
        ASSERT_EQ(button.SetColor(c.index, c.before), CSkinButton::kResultOk);
        // A shortened shift still counts as success. White with +10 has no room at all, stays
        // white and returns kResultOk.
        ASSERT_EQ(button.OffsetColor(c.index, c.offset), CSkinButton::kResultOk);
        ColorRef after = 0;
        button.GetColor(c.index, &after);
        EXPECT_EQ(after, c.after) << c.index << " " << c.offset;
    }
}

// The three pixels cover an opaque colour, opaque black and a fully transparent pixel. (100, 150,
// 200) becomes 140 on each channel, a value the icon tests below use again.
TEST_F(ButtonTest, GreyIconKeepsBlackAndTransparency) {
    QImage icon(3, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(100, 150, 200, 255));
    icon.setPixel(1, 0, qRgba(0, 0, 0, 255));
    icon.setPixel(2, 0, qRgba(255, 255, 255, 0));
    const QImage grey = CSkinButton::MakeGreyIcon(icon);
    EXPECT_EQ(grey.pixel(0, 0), qRgba(140, 140, 140, 255));
    EXPECT_EQ(grey.pixel(1, 0), qRgba(0, 0, 0, 255));
    // Only the alpha is compared here, because the colour stored under a fully transparent pixel
    // has no visible effect.
    EXPECT_EQ(qAlpha(grey.pixel(2, 0)), 0);
    EXPECT_EQ(grey.size(), icon.size());
}

TEST_F(ButtonTest, FlatBackgroundFollowsThePointer) {
    CSkinButton button;
    Prepare(button);
    // (30, 15) is the middle of the 60 by 30 button. With no caption or icon set, it shows the
    // bare background.
    EXPECT_EQ(Px(Grab(button), 30, 15), kGreen);

    Enter(button);
    EXPECT_TRUE(button.IsHot());
    EXPECT_EQ(Px(Grab(button), 30, 15), kRed);
    Leave(button);
    EXPECT_FALSE(button.IsHot());
    EXPECT_EQ(Px(Grab(button), 30, 15), kGreen);

    // A move with the left button down does not make the button hot...
    Mouse(button, QEvent::MouseMove, Qt::LeftButton);
    EXPECT_FALSE(button.IsHot());
    Mouse(button, QEvent::MouseMove, Qt::NoButton);
    EXPECT_TRUE(button.IsHot());
    // ...and a move outside ends it.
    Mouse(button, QEvent::MouseMove, Qt::NoButton, {100, 10});
    // x = 100 lies beyond the 60 px width. The button therefore tests the position itself and does
    // not wait for a leave event.
    EXPECT_FALSE(button.IsHot());

    // The move outside cleared the hot state, so it is set again; otherwise the focus check would
    // pass without testing anything.
    Enter(button);
    QFocusEvent focusOut(QEvent::FocusOut);
    QCoreApplication::sendEvent(&button, &focusOut);
    EXPECT_FALSE(button.IsHot());

    Enter(button);
    button.setEnabled(false);
    EXPECT_FALSE(button.IsHot());
    // Must come before the 3-D check: a button that is still disabled might stay cold for that
    // reason alone.
    button.setEnabled(true);

    // The 3-D look does not track the pointer.
    button.SetFlat(false);
    Enter(button);
    EXPECT_FALSE(button.IsHot());
}

TEST_F(ButtonTest, ThreeDFramesAndTheDefaultButtonsBlackFrame) {
    const ColorRef face = GetSysColor(krel::COLOR_BTNFACE);
    const ColorRef highlight = GetSysColor(krel::COLOR_BTNHIGHLIGHT);
    const ColorRef light = GetSysColor(krel::COLOR_3DLIGHT);
    const ColorRef dark = GetSysColor(krel::COLOR_3DDKSHADOW);
    const ColorRef shadow = GetSysColor(krel::COLOR_BTNSHADOW);

    // Never shown: grab() renders a hidden widget too. At 40 by 20 the outer corners are (0, 0)
    // and (39, 19), and the inner border line runs through (1, 1) and (38, 18).
    CSkinButton plain;
    plain.resize(40, 20);
    plain.SetFlat(false);
    QImage image = Grab(plain);
    EXPECT_EQ(Px(image, 0, 0), highlight);
    EXPECT_EQ(Px(image, 1, 1), light);
    EXPECT_EQ(Px(image, 39, 19), dark);
    EXPECT_EQ(Px(image, 38, 18), shadow);
    // The top right corner belongs to the dark bottom and right edges, not to the highlight.
    EXPECT_EQ(Px(image, 39, 0), dark);
    EXPECT_EQ(Px(image, 20, 10), face);

    CSkinButton byDefault;
    byDefault.resize(40, 20);
    byDefault.SetFlat(false);
    byDefault.PreSubclassWindow(CSkinButton::BS_DEFPUSHBUTTON);
    // Focus also draws a black frame, as shown further down, so the frame tested here must come
    // from the default style alone.
    ASSERT_FALSE(byDefault.hasFocus());
    image = Grab(byDefault);
    EXPECT_EQ(Px(image, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(Px(image, 39, 19), Rgb(0, 0, 0));
    // The black frame takes the outermost pixel and pushes the raised border in by one: the
    // highlight moves from (0, 0) to (1, 1) and the dark edge from (39, 19) to (38, 18).
    EXPECT_EQ(Px(image, 1, 1), highlight);
    EXPECT_EQ(Px(image, 38, 18), dark);

    // Pressed: one frame in the shadow colour, no raised border.
    image = Draw(plain, true, false, false);
    EXPECT_EQ(Px(image, 0, 0), shadow);
    EXPECT_EQ(Px(image, 39, 19), shadow);
    EXPECT_EQ(Px(image, 1, 1), face);

    // Focused: black frame and a dotted focus rectangle 3 px inside it.
    image = Draw(plain, false, true, false);
    EXPECT_EQ(Px(image, 0, 0), Rgb(0, 0, 0));
    // The focus dots invert what lies beneath them, so on the face they show its complement. They
    // cover every second pixel, hence the change at x = 4, 5 and 6.
    const ColorRef inverted = face ^ 0xFFFFFF;
    EXPECT_EQ(Px(image, 4, 4), inverted);
    EXPECT_EQ(Px(image, 5, 4), face);
    EXPECT_EQ(Px(image, 6, 4), inverted);

    // The flat look draws a focus rectangle only when asked to.
    CSkinButton flat;
    flat.resize(40, 20);
    // Without the 1 px black frame the rectangle would begin at (3, 3) and not at (4, 4). The
    // count over the whole image makes sure that no dots appear elsewhere either.
    EXPECT_EQ(Px(Draw(flat, false, true, false), 3, 3), face);
    EXPECT_EQ(CountColour(Draw(flat, false, true, false), inverted), 0);
    flat.m_bFlatFocusRect = true;
    EXPECT_EQ(Px(Draw(flat, false, true, false), 3, 3), inverted);
}

TEST_F(ButtonTest, IconsByStateAndPlace) {
    const ColorRef colour = Rgb(100, 150, 200);
    CSkinButton button;
    // A 10 by 10 icon centred in 40 by 30 starts at ((40 - 10) / 2, (30 - 10) / 2) = (15, 10) and
    // ends at (24, 19). The points (14, 10) and (25, 20) lie just outside it.
    Prepare(button, 40, 30);

    // A hot icon alone shows in every state, centred without a caption.
    button.SetIconHandles(Solid(10, 10, colour), QImage());
    QImage image = Grab(button);
    EXPECT_EQ(Px(image, 15, 10), colour);
    EXPECT_EQ(Px(image, 24, 19), colour);
    EXPECT_EQ(Px(image, 14, 10), kGreen);
    EXPECT_EQ(Px(image, 25, 20), kGreen);
    Enter(button);
    EXPECT_EQ(Px(Grab(button), 15, 10), colour);
    Leave(button);

    // A grey idle copy: grey while idle, coloured while hot or pressed.
    button.SetIconHandles(Solid(10, 10, colour), QImage(), true);
    EXPECT_EQ(Px(Grab(button), 20, 15), Rgb(140, 140, 140));
    Enter(button);
    EXPECT_EQ(Px(Grab(button), 20, 15), colour);
    Leave(button);
    // Sets the pressed look without a click; it is released as soon as the image is taken, so the
    // later checks see an idle button.
    button.setDown(true);
    image = Grab(button);
    button.setDown(false);
    // Pressed shifts the icon by (1, 1).
    EXPECT_EQ(Px(image, 16, 11), colour);
    // The shift uncovers the icon's old corner, where the hot background shows because pressed
    // uses it too.
    EXPECT_EQ(Px(image, 15, 10), kRed);

    // With a caption the icon stands at the margin.
    button.setText("x");
    image = Grab(button);
    // The margin is 3 px: column 3 is the icon's first and column 2 is still background.
    // Vertically the icon remains centred, so y = 10 holds as before.
    EXPECT_EQ(Px(image, 3, 10), Rgb(140, 140, 140));
    EXPECT_EQ(Px(image, 2, 10), kGreen);
    // Without the caption the icon returns to the centre, where the embossed checks expect it.
    button.setText("");

    // Disabled: embossed in the highlight and shadow colours.
    button.setEnabled(false);
    image = Grab(button);
    // Two copies make up the relief: the shadow one at the icon's own place and the highlight one
    // moved by (1, 1). That is why (25, 20), one pixel past the icon's corner, is highlighted.
    EXPECT_EQ(Px(image, 15, 10), GetSysColor(krel::COLOR_BTNSHADOW));
    EXPECT_EQ(Px(image, 25, 20), GetSysColor(krel::COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(CountColour(image, colour), 0);
}

TEST_F(ButtonTest, IconResourcesAndUnreadableIds) {
    std::map<unsigned, QImage> icons = {{5, Solid(8, 8, Rgb(100, 150, 200))},
                                        {6, Solid(6, 4, kBlue)}};
    // A null image is the loader's way to say that an id cannot be read; SetIcon turns it into
    // kResultBadIcon. The map is captured by reference, so the loader must not be called after
    // this test ends.
    CSkinButton::SetIconLoader([&](unsigned id) {
        const auto found = icons.find(id);
        return found == icons.end() ? QImage() : found->second;
    });
    CSkinButton button;
    EXPECT_EQ(button.SetIcon(5, CSkinButton::kGreyIcon), CSkinButton::kResultOk);
    EXPECT_EQ(button.GetIdleIcon().pixel(2, 2), qRgb(140, 140, 140));
    EXPECT_EQ(button.SetIcon(5, 6), CSkinButton::kResultOk);
    // The size tells the two sources apart: 6 by 4 can only come from id 6, as id 5 is 8 by 8.
    EXPECT_EQ(button.GetIdleIcon().size(), QSize(6, 4));
    EXPECT_EQ(button.SetIcon(5, CSkinButton::kNoIcon), CSkinButton::kResultOk);
    EXPECT_TRUE(button.GetIdleIcon().isNull());
    EXPECT_FALSE(button.GetHotIcon().isNull());

    // A failed load does not keep the previous picture: the hot icon set from id 5 is gone
    // afterwards.
    EXPECT_EQ(button.SetIcon(99, CSkinButton::kNoIcon), CSkinButton::kResultBadIcon);
    EXPECT_TRUE(button.GetHotIcon().isNull());
    // Fills both icons again so that the next failure has something to clear. There the hot id is
    // readable and only the idle one is not, yet both icons end up empty.
    button.SetIcon(5, 6);
    EXPECT_EQ(button.SetIcon(5, 98), CSkinButton::kResultBadIcon);
    EXPECT_TRUE(button.GetHotIcon().isNull());
    EXPECT_TRUE(button.GetIdleIcon().isNull());
    // The same picture for both icons is no problem: icons are held by value.
    const QImage same = Solid(4, 4, kRed);
    EXPECT_EQ(button.SetIconHandles(same, same), CSkinButton::kResultOk);
    EXPECT_EQ(button.SetIconHandles(same, same), CSkinButton::kResultOk);
    EXPECT_EQ(button.GetIdleIcon().pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(ButtonTest, CaptionColoursByState) {
    CSkinButton button;
    Prepare(button, 120, 40);
    // Both backgrounds are white so that the caption is the only source of red or blue pixels.
    button.SetColor(CSkinButton::kColorHotBack, kWhite);
    button.SetColor(CSkinButton::kColorIdleBack, kWhite);
    button.SetColor(CSkinButton::kColorIdleText, kRed);
    button.SetColor(CSkinButton::kColorHotText, kBlue);
    QFont font = button.font();
    // Large bold letters have solid strokes, which leaves enough pixels near the pure colour to
    // pass the threshold of 20 despite smoothed edges.
    font.setPixelSize(24);
    font.setBold(true);
    button.setFont(font);
    button.setText("WWWW");

    QImage image = Grab(button);
    EXPECT_GT(CountNear(image, kRed), 20);
    EXPECT_EQ(CountNear(image, kBlue), 0);

    Enter(button);
    image = Grab(button);
    EXPECT_GT(CountNear(image, kBlue), 20);
    EXPECT_EQ(CountNear(image, kRed), 0);
    Leave(button);

    button.setEnabled(false);
    image = Grab(button);
    EXPECT_EQ(CountNear(image, kRed), 0);
    EXPECT_EQ(CountNear(image, kBlue), 0);
    // An exact match is enough here, since the embossed caption has more than 20 pixels in the
    // plain shadow colour.
    EXPECT_GT(CountColour(image, GetSysColor(krel::COLOR_BTNSHADOW)), 20);
}

TEST_F(ButtonTest, DoubleClickIsTwoClicksAndCheckModeToggles) {
    CSkinButton button;
    Prepare(button);
    int clicks = 0;
    bool checkedSeenByOwner = false;
    // The handler runs inside the click, so it records the check state the button's owner would
    // see at that moment.
    QObject::connect(&button, &QAbstractButton::clicked, [&] {
        ++clicks;
        checkedSeenByOwner = button.GetCheck() == CSkinButton::BST_CHECKED;
    });
    Mouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(button, QEvent::MouseButtonRelease, Qt::NoButton);
    // Qt delivers the second press of a double click as this event in place of a normal press. It
    // must act as a press, or the following release would not complete the second click.
    Mouse(button, QEvent::MouseButtonDblClick, Qt::LeftButton);
    Mouse(button, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(clicks, 2);
    // Outside check-box mode the check state stays clear.
    button.SetCheck(CSkinButton::BST_CHECKED);
    EXPECT_EQ(button.GetCheck(), CSkinButton::BST_UNCHECKED);

    CSkinButton box;
    Prepare(box);
    box.PreSubclassWindow(CSkinButton::BS_AUTOCHECKBOX);
    ASSERT_TRUE(box.IsCheckMode());
    QObject::connect(&box, &QAbstractButton::clicked, [&] {
        ++clicks;
        checkedSeenByOwner = box.GetCheck() == CSkinButton::BST_CHECKED;
    });
    // The handlers of both buttons share this counter, so the two clicks from the first part are
    // cleared.
    clicks = 0;
    Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(box, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box.GetCheck(), CSkinButton::BST_CHECKED);
    // The state has to toggle before clicked is emitted; toggling afterwards would show the
    // handler the old value.
    EXPECT_TRUE(checkedSeenByOwner);
    // Checked draws as pressed: the hot background.
    EXPECT_EQ(Px(Grab(box), 30, 15), kRed);
    Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(box, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(box.GetCheck(), CSkinButton::BST_UNCHECKED);
    // Green also shows that the clicks did not leave the box hot, as a hot button would still be
    // red.
    EXPECT_EQ(Px(Grab(box), 30, 15), kGreen);

    // There are only two states: indeterminate is stored as checked, and the unknown value 7 as
    // unchecked.
    box.SetCheck(CSkinButton::BST_INDETERMINATE);
    EXPECT_EQ(box.GetCheck(), CSkinButton::BST_CHECKED);
    box.SetCheck(7);
    EXPECT_EQ(box.GetCheck(), CSkinButton::BST_UNCHECKED);
}

TEST_F(ButtonTest, StylesAndDialogCodes) {
    CSkinButton button;
    EXPECT_EQ(button.m_nOldType, 0x1Fu);
    EXPECT_EQ(button.GetDlgCode(), CSkinButton::DLGC_BUTTON | CSkinButton::DLGC_UNDEFPUSHBUTTON);
    button.PreSubclassWindow(CSkinButton::BS_DEFPUSHBUTTON);
    EXPECT_TRUE(button.IsDefaultButton());
    EXPECT_FALSE(button.IsCheckMode());
    // The default flag is kept apart from the stored type, so a default button records the plain
    // push button type.
    EXPECT_EQ(button.m_nOldType, CSkinButton::BS_PUSHBUTTON);
    EXPECT_EQ(button.GetDlgCode(), CSkinButton::DLGC_BUTTON | CSkinButton::DLGC_DEFPUSHBUTTON);
    // Qt's own default property follows the style.
    EXPECT_TRUE(button.isDefault());
    button.SetButtonStyle(CSkinButton::BS_PUSHBUTTON);
    EXPECT_FALSE(button.IsDefaultButton());
    // Changing the style later clears the default flag but does not start check mode; that is
    // decided in PreSubclassWindow, as the second button shows.
    button.SetButtonStyle(CSkinButton::BS_AUTOCHECKBOX);
    EXPECT_FALSE(button.IsDefaultButton());
    EXPECT_FALSE(button.IsCheckMode());

    CSkinButton box;
    box.PreSubclassWindow(CSkinButton::BS_CHECKBOX);
    EXPECT_TRUE(box.IsCheckMode());
    EXPECT_EQ(box.m_nOldType, CSkinButton::BS_CHECKBOX);
}

TEST_F(ButtonTest, TooltipTextAndActivation) {
    CSkinButton button;
    // A null text is accepted and counts as no tooltip.
    button.SetTooltipText(nullptr);
    EXPECT_FALSE(button.IsTooltipActive());
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.SetTooltipText("笑脸", true);
    EXPECT_TRUE(button.IsTooltipActive());
    EXPECT_EQ(button.toolTip(), QString::fromUtf8("笑脸"));
    button.SetTooltipText("x", false);
    EXPECT_FALSE(button.IsTooltipActive());
    // An inactive tooltip keeps its text in the button, while Qt's toolTip stays empty so that
    // nothing pops up.
    EXPECT_EQ(button.GetTooltipText(), "x");
    EXPECT_TRUE(button.toolTip().isEmpty());
}

TEST_F(ButtonTest, DisablingMovesTheFocusOn) {
    QWidget parent;
    // The parent owns both buttons and deletes them when it leaves scope.
    auto* first = new CSkinButton(&parent);
    auto* second = new CSkinButton(&parent);
    parent.show();
    // hasFocus() is true only inside the active window, so activation must come before setFocus()
    // can be checked.
    QApplication::setActiveWindow(&parent);
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    first->setEnabled(false);
    EXPECT_TRUE(second->hasFocus());
}
