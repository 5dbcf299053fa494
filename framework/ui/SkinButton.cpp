/*
 * Paints a push button by hand, with up to two icons, a caption, a colour set per state, and a
 * flat mode that lights up under the pointer. paintEvent passes Qt's down, focus and enabled
 * states to DrawItem, which records them in members and then draws background, border, icon,
 * caption and focus rectangle in that order. Mouse events feed TrackPointer, which sets m_bHot,
 * and LeaveHot clears it; the drawing methods read it. In check mode a click toggles m_bChecked,
 * and a checked button is drawn as if held down. Icons come through one loader shared by the
 * buttons or, when none is set, from the built-in resources.
 */
#include "framework/ui/SkinButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>

using krel::ColorRef;
using krel::GetSysColor;
using krel::Rgb;

namespace krel {

// Looks the colour up by position, so the order of the table is its key: index 5 is the window
// colour and index 15 the button face. Inserting or removing an entry would shift the ones after
// it. An index outside the table gives 0.
ColorRef GetSysColor(int index) {
    // The classic desktop scheme.
    static constexpr ColorRef kTable[] = {
        Rgb(212, 208, 200), // scroll bar
        Rgb(58, 110, 165),  // background
        Rgb(10, 36, 106),   // active caption
        Rgb(128, 128, 128), // inactive caption
        Rgb(212, 208, 200), // menu
        Rgb(255, 255, 255), // window
        Rgb(0, 0, 0),       // window frame
        Rgb(0, 0, 0),       // menu text
        Rgb(0, 0, 0),       // window text
        Rgb(255, 255, 255), // caption text
        Rgb(212, 208, 200), // active border
        Rgb(212, 208, 200), // inactive border
        Rgb(128, 128, 128), // application workspace
        Rgb(10, 36, 106),   // highlight
        Rgb(255, 255, 255), // highlight text
        Rgb(212, 208, 200), // button face
        Rgb(128, 128, 128), // button shadow
        Rgb(128, 128, 128), // grey text
        Rgb(0, 0, 0),       // button text
        Rgb(212, 208, 200), // inactive caption text
        Rgb(255, 255, 255), // button highlight
        Rgb(64, 64, 64),    // 3-D dark shadow
        Rgb(212, 208, 200), // 3-D light
        Rgb(0, 0, 0),       // tooltip text
        Rgb(255, 255, 225), // tooltip background
        Rgb(181, 181, 181), // (unused index 25)
        Rgb(0, 0, 128),     // hot-tracked item
        Rgb(166, 202, 240), // gradient of the active caption
        Rgb(192, 192, 192), // gradient of the inactive caption
    };
    if (index < 0 || index >= static_cast<int>(std::size(kTable)))
        return 0;
    return kTable[index];
}

} // namespace krel

// The program's icons live in a static library: their resources need an explicit start.
static void InitProgramIcons() {
    // The static's initialiser registers the resources on the first call and is skipped
    // afterwards. The function stays outside any namespace because Q_INIT_RESOURCE does not work
    // inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(ProgramIcons);
        return true;
    }();
    (void)done;
}

namespace {

CSkinButton::IconLoader& Loader() {
    // One loader serves the whole program. It is created on first use, so it exists however early
    // a button asks for it.
    static CSkinButton::IconLoader loader;
    return loader;
}

QImage LoadIconResource(unsigned id) {
    // A loader that has been set has the last word: if it returns a null image, the resources are
    // not tried.
    if (Loader())
        return Loader()(id);
    InitProgramIcons();
    // The .ico form wins over .png: id 12 tries ":/icons/12.ico" first, then ":/icons/12.png".
    for (const char* form : {":/icons/%1.ico", ":/icons/%1.png"}) {
        QImage image(QString::fromLatin1(form).arg(id));
        if (!image.isNull())
            return image;
    }
    return {};
}

void HorizontalLine(QPainter& painter, int x1, int x2, int y, ColorRef colour) {
    // Both ends are inclusive, hence the + 1. A reversed range draws nothing, which lets the
    // border code run on a very small button.
    if (x2 >= x1)
        painter.fillRect(QRect(x1, y, x2 - x1 + 1, 1), krel::ToQColor(colour));
}

void VerticalLine(QPainter& painter, int x, int y1, int y2, ColorRef colour) {
    if (y2 >= y1)
        painter.fillRect(QRect(x, y1, 1, y2 - y1 + 1), krel::ToQColor(colour));
}

void Frame(QPainter& painter, const QRect& r, ColorRef colour) {
    HorizontalLine(painter, r.left(), r.right(), r.top(), colour);
    HorizontalLine(painter, r.left(), r.right(), r.bottom(), colour);
    VerticalLine(painter, r.left(), r.top(), r.bottom(), colour);
    VerticalLine(painter, r.right(), r.top(), r.bottom(), colour);
}

// A dotted rectangle that inverts every other pixel under it.
void FocusRect(QPainter& painter, const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter.save();
    // XOR with white inverts a pixel, and a second pass would restore it, so no pixel may be
    // painted twice. That is why the far edges are skipped when they coincide with the near ones,
    // and why the sides start at top + 2 and stop before the bottom. On a 5 by 5 rectangle the top
    // row gets x = 0, 2 and 4, and each side gets y = 2.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor white(255, 255, 255);
    for (int x = r.left(); x <= r.right(); x += 2) {
        painter.fillRect(QRect(x, r.top(), 1, 1), white);
        if (r.bottom() != r.top())
            painter.fillRect(QRect(x, r.bottom(), 1, 1), white);
    }
    for (int y = r.top() + 2; y < r.bottom(); y += 2) {
        painter.fillRect(QRect(r.left(), y, 1, 1), white);
        if (r.right() != r.left())
            painter.fillRect(QRect(r.right(), y, 1, 1), white);
    }
    painter.restore();
}

// The shape of a picture (its opaque pixels) in one colour.
QImage Silhouette(const QImage& picture, ColorRef colour) {
    QImage shape = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb ink = qRgb(krel::RedOf(colour), krel::GreenOf(colour), krel::BlueOf(colour));
    for (int y = 0; y < shape.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
        // Alpha is reduced to on or off: 128 and above becomes solid colour, 127 and below
        // disappears. Soft edges of the picture therefore turn hard.
        for (int x = 0; x < shape.width(); ++x)
            line[x] = qAlpha(line[x]) >= 128 ? ink : qRgba(0, 0, 0, 0);
    }
    return shape;
}

} // namespace

void CSkinButton::SetIconLoader(IconLoader loader) {
    // This affects later SetIcon calls. Buttons that already hold their images keep them.
    Loader() = std::move(loader);
}

CSkinButton::CSkinButton(QWidget* parent) : QPushButton(parent) {
    SetDefaultColors(false);
    // Without tracking, Qt sends move events just while a mouse button is held, and TrackPointer
    // would miss a pointer moving freely over the button.
    setMouseTracking(true);
    // Hover repaints from Qt are not needed, because TrackPointer and LeaveHot call update() when
    // the hot state changes.
    setAttribute(Qt::WA_Hover, false);
    // Qt calls slots in the order they were connected. This connection is the first on the button,
    // so handlers connected later already see the toggled check state.
    connect(this, &QAbstractButton::clicked, this, [this] { OnClicked(); });
}

CSkinButton::~CSkinButton() = default;

void CSkinButton::PreSubclassWindow(std::uint32_t style) {
    m_nOldType = style & BS_TYPEMASK;
    // This tests a bit rather than comparing types: types 2 and 3 turn check mode on, 0 and 1 do
    // not. Nothing here turns it off again.
    if (m_nOldType & 0x2)
        m_bCheckMode = true;
    // Being the default button is kept as a flag of its own, and the stored type becomes a plain
    // push button.
    if (m_nOldType == BS_DEFPUSHBUTTON) {
        m_bDefaultButton = true;
        m_nOldType = BS_PUSHBUTTON;
    }
    setDefault(m_bDefaultButton);
    update();
}

void CSkinButton::FreeIcons() {
    m_icons[0] = Icon{};
    m_icons[1] = Icon{};
}

int CSkinButton::SetIcon(unsigned idHot, unsigned idIdle) {
    QImage hot;
    if (idHot != kNoIcon) {
        hot = LoadIconResource(idHot);
        // If either icon fails to load, both are dropped, so the button does not keep an old icon
        // or half of a new pair.
        if (hot.isNull()) {
            FreeIcons();
            update();
            return kResultBadIcon;
        }
    }
    QImage idle;
    // kGreyIcon is a request rather than a resource id: SetIconHandles then derives the idle icon
    // from the hot one.
    if (idIdle != kNoIcon && idIdle != kGreyIcon) {
        idle = LoadIconResource(idIdle);
        if (idle.isNull()) {
            FreeIcons();
            update();
            return kResultBadIcon;
        }
    }
    return SetIconHandles(hot, idle, idIdle == kGreyIcon);
}

int CSkinButton::SetIconHandles(const QImage& hot, const QImage& idle, bool greyIdle) {
    FreeIcons();
    // The idle icon depends on the hot one. With a null hot image both slots stay empty, even if
    // an idle image was passed.
    if (!hot.isNull()) {
        m_icons[0].image = hot.convertToFormat(QImage::Format_ARGB32);
        m_icons[0].width = hot.width();
        m_icons[0].height = hot.height();
        const QImage second = greyIdle ? MakeGreyIcon(hot) : idle;
        if (!second.isNull()) {
            m_icons[1].image = second.convertToFormat(QImage::Format_ARGB32);
            m_icons[1].width = second.width();
            m_icons[1].height = second.height();
        }
    }
    update();
    return kResultOk;
}

QImage CSkinButton::MakeGreyIcon(const QImage& icon) {
    QImage grey = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = line[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (r == 0 && g == 0 && b == 0)
                continue;
            // Weighted brightness of the three channels, cut to a whole number: (200, 100, 50)
            // gives 59.8 + 58.7 + 5.7 = 124.2, so 124. The alpha is kept, and so is the icon's
            // shape.
            const int level = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b);
            line[x] = qRgba(level, level, level, qAlpha(p));
        }
    }
    return grey;
}

void CSkinButton::SetFlat(bool flat, bool repaint) {
    m_bFlat = flat;
    // TrackPointer and LeaveHot do nothing on a button that is not flat, so a hot state left on
    // here would stay stuck.
    if (!flat)
        m_bHot = false;
    if (repaint)
        update();
}

int CSkinButton::SetColor(int index, ColorRef colour, bool repaint) {
    if (index < 0 || index >= kColorCount)
        return kResultBadIndex;
    m_crState[index] = colour;
    if (repaint)
        update();
    return kResultOk;
}

int CSkinButton::GetColor(int index, ColorRef* colour) const {
    if (index < 0 || index >= kColorCount)
        return kResultBadIndex;
    // The pointer may be null, in which case the call just checks the index.
    if (colour)
        *colour = m_crState[index];
    return kResultOk;
}

int CSkinButton::SetDefaultColors(bool repaint) {
    // Hot, idle and focused start out with the same pair of colours, so the states differ in
    // colour once SetColor or OffsetColor changes one.
    m_crState[kColorHotBack] = GetSysColor(krel::COLOR_BTNFACE);
    m_crState[kColorHotText] = GetSysColor(krel::COLOR_BTNTEXT);
    m_crState[kColorIdleBack] = GetSysColor(krel::COLOR_BTNFACE);
    m_crState[kColorIdleText] = GetSysColor(krel::COLOR_BTNTEXT);
    m_crState[kColorFocusBack] = GetSysColor(krel::COLOR_BTNFACE);
    m_crState[kColorFocusText] = GetSysColor(krel::COLOR_BTNTEXT);
    if (repaint)
        update();
    return kResultOk;
}

int CSkinButton::OffsetColor(int index, int offset, bool repaint) {
    if (index < 0 || index >= kColorCount)
        return kResultBadIndex;
    if (offset < -255 || offset > 255)
        return kResultBadOffset;
    const ColorRef c = m_crState[index];
    const int r = krel::RedOf(c), g = krel::GreenOf(c), b = krel::BlueOf(c);
    int amount = offset;
    // The shift is limited by the channel nearest its end, so the three move equally and keep
    // their differences. For (212, 208, 200) and +60 the limit is 43, giving (255, 251, 243); with
    // -250 it is -200, giving (12, 8, 0). A colour with a channel at 255 cannot get lighter.
    if (offset > 0)
        amount = std::min({offset, 255 - r, 255 - g, 255 - b});
    else if (offset < 0)
        amount = std::max({offset, -r, -g, -b});
    m_crState[index] = Rgb(r + amount, g + amount, b + amount);
    if (repaint)
        update();
    return kResultOk;
}

void CSkinButton::SetTooltipText(const char* text, bool activate) {
    if (!text)
        return;
    if (!m_tipCtrl.created) {
        m_tipCtrl.created = true;
        m_tipCtrl.active = false;
    }
    m_tipCtrl.hasTool = true;
    m_tipCtrl.text = text;
    m_tipCtrl.active = activate;
    // An inactive tip keeps its text in m_tipCtrl, but Qt gets an empty string and shows nothing.
    setToolTip(activate ? QString::fromUtf8(text) : QString());
}

void CSkinButton::SetCheck(int state) {
    if (!m_bCheckMode)
        return;
    // There are two states to store, so an indeterminate state counts as checked, and GetCheck
    // reports it as BST_CHECKED.
    m_bChecked = state == BST_CHECKED || state == BST_INDETERMINATE;
    update();
}

int CSkinButton::GetCheck() const {
    return m_bCheckMode && m_bChecked ? BST_CHECKED : BST_UNCHECKED;
}

void CSkinButton::SetButtonStyle(std::uint32_t style, bool redraw) {
    const std::uint32_t type = style & BS_TYPEMASK;
    // Just the two push button types have an effect here; any other type leaves the default flag
    // and the check mode alone.
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        m_bDefaultButton = type == BS_DEFPUSHBUTTON;
        setDefault(m_bDefaultButton);
    }
    if (redraw)
        update();
}

std::uint32_t CSkinButton::GetDlgCode() const {
    return DLGC_BUTTON | (m_bDefaultButton ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void CSkinButton::OnClicked() {
    // Focus is taken explicitly because on some platforms a click does not give it to a button.
    setFocus(Qt::MouseFocusReason);
    if (m_bCheckMode) {
        m_bChecked = !m_bChecked;
        update();
    }
}

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItem(painter, rect(), isDown(), hasFocus(), !isEnabled());
}

void CSkinButton::DrawItem(QPainter& painter, const QRect& item, bool selected, bool focused,
                           bool disabled) {
    // A checked button looks pressed even when the mouse is not holding it.
    const bool pressed = m_bCheckMode ? (selected || m_bChecked) : selected;
    // OnDrawBackground does not receive the state as arguments, so these members must be set
    // before it is called.
    m_bDown = pressed;
    m_bHasFocus = focused;
    m_bGreyed = disabled;

    QRect area = item;
    if (!m_bFlat && (focused || m_bDefaultButton)) {
        Frame(painter, area, Rgb(0, 0, 0));
        // The border and background move inside the black frame. Icon and caption are placed from
        // the full item instead, so they do not jump when the focus comes or goes.
        area.adjust(1, 1, -1, -1);
    }
    OnDrawBackground(painter, area);

    if (!m_bFlat) {
        if (!pressed) {
            const int x0 = area.left(), y0 = area.top();
            const int x1 = area.right(), y1 = area.bottom(); // inclusive
            // The raised edge is two pixels deep, light at the top left and dark at the bottom
            // right. The light lines stop one pixel short so that the dark ones own the shared
            // corners: in an area from 0 to 9, the highlight covers x = 0 to 8 and the dark bottom
            // row 0 to 9.
            HorizontalLine(painter, x0, x1 - 1, y0, GetSysColor(krel::COLOR_BTNHIGHLIGHT));
            VerticalLine(painter, x0, y0, y1 - 1, GetSysColor(krel::COLOR_BTNHIGHLIGHT));
            HorizontalLine(painter, x0 + 1, x1 - 2, y0 + 1, GetSysColor(krel::COLOR_3DLIGHT));
            VerticalLine(painter, x0 + 1, y0 + 1, y1 - 2, GetSysColor(krel::COLOR_3DLIGHT));
            HorizontalLine(painter, x0, x1, y1, GetSysColor(krel::COLOR_3DDKSHADOW));
            VerticalLine(painter, x1, y0, y1, GetSysColor(krel::COLOR_3DDKSHADOW));
            HorizontalLine(painter, x0 + 1, x1 - 1, y1 - 1, GetSysColor(krel::COLOR_BTNSHADOW));
            VerticalLine(painter, x1 - 1, y0 + 1, y1 - 1, GetSysColor(krel::COLOR_BTNSHADOW));
        } else {
            Frame(painter, area, GetSysColor(krel::COLOR_BTNSHADOW));
        }
    } else if (m_bHotBorder && (m_bHot || pressed)) {
        DrawHotBorder(painter, area);
    }

    const QString caption = text();
    QRect captionRect = item;
    if (!m_icons[0].image.isNull())
        DrawIcon(painter, !caption.isEmpty(), item, captionRect, pressed, disabled);
    if (!caption.isEmpty())
        DrawText(painter, caption, captionRect, pressed, disabled);

    // The focus rectangle comes last because it inverts the pixels already drawn; anything painted
    // after it would cover it.
    if (focused && (!m_bFlat || m_bFlatFocusRect))
        FocusRect(painter, area.adjusted(3, 3, -3, -3));
}

void CSkinButton::OnDrawBackground(QPainter& painter, const QRect& area) {
    ColorRef colour = m_crState[kColorIdleBack];
    // Hot or pressed outranks focus, and focus outranks idle.
    if (m_bHot || m_bDown)
        colour = m_crState[kColorHotBack];
    else if (m_bHasFocus)
        colour = m_crState[kColorFocusBack];
    painter.fillRect(area, krel::ToQColor(colour));
}

void CSkinButton::DrawHotBorder(QPainter&, const QRect&) {}

void CSkinButton::DrawIcon(QPainter& painter, bool hasCaption, const QRect& item, QRect& caption,
                           bool pressed, bool disabled) {
    // In check mode the hot icon stands for checked or held down, so hovering does not swap the
    // icons there.
    const bool hotIcon = pressed || (!m_bCheckMode && m_bHot);
    // With a single icon, that one serves both states.
    const Icon& icon = hotIcon || m_icons[1].image.isNull() ? m_icons[0] : m_icons[1];
    QPoint at;
    if (hasCaption) {
        at.setX(item.left() + m_ptIconMargin.x());
        // The caption keeps the space to the right of the icon: with the item at 0, a margin of 4
        // and an icon 16 wide, it starts at 20. Without a caption the icon is centred instead.
        caption.setLeft(item.left() + icon.width + m_ptIconMargin.x());
    } else {
        at.setX(item.left() + (item.width() - icon.width) / 2);
    }
    at.setY(item.top() + (item.height() - icon.height) / 2);
    // DrawText makes the same shift, so icon and caption move together. A check button can stay
    // down for long and keeps its contents in place.
    if (pressed && !m_bCheckMode)
        at += m_ptPressShift;
    DrawBitmap(painter, icon.image, at, disabled);
}

void CSkinButton::DrawBitmap(QPainter& painter, const QImage& picture, const QPoint& at,
                             bool disabled) {
    if (picture.isNull())
        return;
    if (!disabled) {
        painter.drawImage(at, picture);
        return;
    }
    // A light copy one pixel down and right, with the dark one over it, gives the engraved look of
    // a disabled picture. The order matters, since the dark shape must lie on top.
    painter.drawImage(at + QPoint(1, 1),
                      Silhouette(picture, GetSysColor(krel::COLOR_BTNHIGHLIGHT)));
    painter.drawImage(at, Silhouette(picture, GetSysColor(krel::COLOR_BTNSHADOW)));
}

void CSkinButton::DrawText(QPainter& painter, const QString& caption, QRect captionRect,
                           bool pressed, bool disabled) {
    // The rectangle is a copy, so the shift stays within this call.
    if (pressed && !m_bCheckMode)
        captionRect.translate(m_ptPressShift);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    painter.save();
    painter.setFont(font());
    if (disabled) {
        // The disabled caption is engraved like the icon, light first and dark over it.
        painter.setPen(krel::ToQColor(GetSysColor(krel::COLOR_BTNHIGHLIGHT)));
        painter.drawText(captionRect.translated(1, 1), flags, caption);
        painter.setPen(krel::ToQColor(GetSysColor(krel::COLOR_BTNSHADOW)));
        painter.drawText(captionRect, flags, caption);
    } else {
        const ColorRef colour =
            m_bHot || pressed ? m_crState[kColorHotText] : m_crState[kColorIdleText];
        painter.setPen(krel::ToQColor(colour));
        painter.drawText(captionRect, flags, caption);
    }
    painter.restore();
}

void CSkinButton::TrackPointer(const QPoint& position, Qt::MouseButtons buttons) {
    if (!m_bFlat)
        return;
    // A drag that began elsewhere does not light the button. If it is already hot, tracking goes
    // on, so dragging off it clears the state; dragging back does not light it again until the
    // left button is released.
    if ((buttons & Qt::LeftButton) && !m_bHot)
        return;
    const bool over = isVisible() && rect().contains(position);
    // activeWindow() is null when none of the program's windows is active, and then the button
    // lights up just if m_bTrackInactive is set.
    const bool active = m_bTrackInactive || QApplication::activeWindow() != nullptr;
    if (over && active) {
        if (!m_bHot) {
            m_bHot = true;
            update();
        }
    } else {
        LeaveHot();
    }
}

void CSkinButton::LeaveHot() {
    // Repainting is requested just on a real change, so the event handlers can call this freely.
    if (m_bFlat && m_bHot) {
        m_bHot = false;
        update();
    }
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    TrackPointer(event->position().toPoint(), event->buttons());
}

void CSkinButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // The pointer can come to rest on the button without a further move, so entering is checked as
    // well.
    TrackPointer(event->position().toPoint(), QApplication::mouseButtons());
}

void CSkinButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    LeaveHot();
}

void CSkinButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    // Losing the focus clears the hot state even with the pointer still over the button; the next
    // mouse move can light it again.
    LeaveHot();
}

void CSkinButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // A window can lose activation, or the button be disabled, while the pointer stays where it
    // is. No leave event comes then, so the hot state is cleared here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        LeaveHot();
    // Qt moves the focus on from a disabled button by itself.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        LeaveHot();
}
