/*
 * Drives a link label inside a small black parent with Qt events sent by hand, and judges it by
 * the colours it reports, by counting pixels in a grab of the parent, and by the id and code pairs
 * its command handler receives. The fixture builds a new parent and label for each test but leaves
 * PreSubclassWindow to the test, because the tip and underline fields have to be set before that
 * call to take effect.
 */
#include "framework/ui/LinkLabel.h"

#include "framework/ui/SkinButton.h"
#include "platform/qt/qt_test_app.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using krel::ColorRef;
using krel::Rgb;

namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);

class LinkLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        owner = std::make_unique<QWidget>();
        QWidget& parent = *owner;
        parent.resize(120, 40);
        // The parent paints itself black, so whatever is not black in a grab came from the label.
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, Qt::black);
        parent.setPalette(palette);
        label = new CLinkLabel(&parent);
        label->setGeometry(10, 5, 100, 30);
        QFont font = label->font();
        // Large bold glyphs give plenty of pixels in the full text colour; their blended edges may
        // fall outside the tolerance used by Count.
        font.setPixelSize(24);
        font.setBold(true);
        label->setFont(font);
        label->setText(QString::fromUtf8("同意"));
        label->SetDlgCtrlID(1021);
        label->SetCommandHandler([this](int id, int code) { commands.emplace_back(id, code); });
        parent.show();
    }

    void Enter() {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(label, &enter);
    }
    void Leave() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(label, &leave);
    }
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at = {5, 5}) {
        // Qt reports the buttons still held after the event, so a release carries NoButton there
        // while a press carries its own button.
        QMouseEvent event(type, at, label->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton
                                                             : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QCoreApplication::sendEvent(label, &event);
    }

    // Pixels of the parent near a colour; the rest is the black background.
    int Count(ColorRef colour) {
        // grab() renders the parent together with its children, so the label's text is part of the
        // image.
        const QImage image = owner->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const ColorRef c = krel::FromQRgb(image.pixel(x, y));
                // Each channel must differ by less than 30. For the link blue (0, 0, 238) a pixel
                // of (0, 0, 210) counts, and one of (0, 0, 200) does not.
                if (std::abs(krel::RedOf(c) - krel::RedOf(colour)) < 30 &&
                    std::abs(krel::GreenOf(c) - krel::GreenOf(colour)) < 30 &&
                    std::abs(krel::BlueOf(c) - krel::BlueOf(colour)) < 30)
                    ++n;
            }
        return n;
    }

    std::unique_ptr<QWidget> owner;
    // The Qt parent owns the label, so the fixture never deletes it; a test that deletes it early
    // also sets this to null.
    CLinkLabel* label = nullptr;
    std::vector<std::pair<int, int>> commands;
};

} // namespace

TEST_F(LinkLabelTest, DefaultColoursAndHover) {
    EXPECT_EQ(krel::ToQColor(label->m_crLink), QColor(0, 0, 238));
    EXPECT_EQ(krel::ToQColor(label->m_crVisited), QColor(85, 26, 139));
    EXPECT_EQ(label->m_crHover, krel::GetSysColor(krel::COLOR_HIGHLIGHT));
    label->PreSubclassWindow();

    const ColorRef link = Rgb(0, 0, 238);
    EXPECT_EQ(label->GetTextColour(), link);
    EXPECT_GT(Count(link), 20);
    // Nothing but the text is painted: the background stays the parent's.
    EXPECT_GT(Count(Rgb(0, 0, 0)), 120 * 40 / 2);

    label->SetColours(link, CLinkLabel::kDefaultVisited, Rgb(255, 0, 0));
    Enter();
    EXPECT_TRUE(label->IsHovering());
    EXPECT_GT(Count(Rgb(255, 0, 0)), 20);
    EXPECT_EQ(Count(link), 0);
    // A move outside ends the hover, as leaving does.
    Mouse(QEvent::MouseMove, Qt::NoButton, {150, 5});
    // The move was sent at x = 150, past the label's width of 100, without any leave event.
    EXPECT_FALSE(label->IsHovering());
    EXPECT_GT(Count(link), 20);
    Enter();
    Leave();
    EXPECT_FALSE(label->IsHovering());

    label->m_bFollowed = true;
    EXPECT_EQ(label->GetTextColour(), label->m_crVisited);
}

TEST_F(LinkLabelTest, ColoursSetWithTheHighlightHoverAndAllWhite) {
    label->PreSubclassWindow();
    // kHighlightHover is not used as a colour itself: it makes the label take the system highlight
    // colour.
    label->SetColours(Rgb(1, 2, 3), Rgb(4, 5, 6), CLinkLabel::kHighlightHover);
    EXPECT_EQ(label->m_crHover, krel::GetSysColor(krel::COLOR_HIGHLIGHT));

    label->SetColours(kWhite, kWhite, kWhite);
    // With all three colours white, this count is the baseline: hover and visited may change the
    // colour but not how much is drawn.
    const int normal = Count(kWhite);
    EXPECT_GT(normal, 20);
    Enter();
    EXPECT_EQ(label->GetTextColour(), kWhite);
    EXPECT_EQ(Count(kWhite), normal);
    label->m_bFollowed = true;
    Leave();
    EXPECT_EQ(label->GetTextColour(), kWhite);
    EXPECT_EQ(Count(kWhite), normal);
}

TEST_F(LinkLabelTest, PressesReportTheControlIdToTheOwner) {
    label->PreSubclassWindow();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    // The list holds exactly one entry after press and release, so the press reports and the
    // release adds nothing.
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{1021, CLinkLabel::STN_CLICKED}}));
    Mouse(QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(commands.size(), 1u);
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(commands.back(), std::make_pair(1021, CLinkLabel::STN_DBLCLK));

    // The handler may destroy the label (a popup that closes on its answer).
    label->SetCommandHandler([this](int, int) {
        delete label;
        label = nullptr;
    });
    // The label is gone before sendEvent returns, so its press handling must not touch a member
    // once the handler has been called.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(label, nullptr);
}

TEST_F(LinkLabelTest, TooltipDefaultsToTheText) {
    label->PreSubclassWindow();
    EXPECT_EQ(label->toolTip(), QString::fromUtf8("同意"));
    EXPECT_EQ(label->m_strTip, "同意");

    // Destroyed at the end of the test, before the parent; a QWidget takes itself off its parent's
    // child list, so it is not deleted twice.
    CLinkLabel other(owner.get());
    other.setText("name");
    other.m_strTip = "tip";
    other.PreSubclassWindow();
    EXPECT_EQ(other.toolTip(), QString("tip"));
}

TEST_F(LinkLabelTest, HandCursorUnlessClearedAndUnderlineSetting) {
    label->m_bUnderlined = true;
    label->PreSubclassWindow();
    EXPECT_TRUE(label->HasLinkCursor());
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label->font().underline());
    // Underlining must keep the rest of the font, here the 24 pixel size from SetUp.
    EXPECT_EQ(label->font().pixelSize(), 24);

    label->SetLinkCursor(nullptr);
    EXPECT_FALSE(label->HasLinkCursor());
    // Without this attribute a widget shows its parent's cursor, here the plain arrow.
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);

    const QCursor cross(Qt::CrossCursor);
    label->SetLinkCursor(&cross);
    EXPECT_EQ(label->cursor().shape(), Qt::CrossCursor);

    CLinkLabel plain(owner.get());
    plain.PreSubclassWindow();
    EXPECT_FALSE(plain.font().underline());
}
