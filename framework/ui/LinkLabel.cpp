/*
 * Paints a label's text itself in a link, visited or hover colour and turns left-button presses
 * into command callbacks. Enter, leave and move events all end in SetHover, whose flag
 * GetTextColour reads at the next paint. PreSubclassWindow has to run after the text, tip and
 * underline setting are in place, because it copies them into the tooltip and font.
 */
#include "framework/ui/LinkLabel.h"

#include "framework/ui/SkinButton.h"

#include <QMouseEvent>
#include <QPainter>

CLinkLabel::CLinkLabel(QWidget* parent)
    : QLabel(parent), m_crHover(krel::GetSysColor(krel::COLOR_HIGHLIGHT)) {
    // The parent's background shows through.
    setAutoFillBackground(false);
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);
}

CLinkLabel::~CLinkLabel() = default;

void CLinkLabel::PreSubclassWindow() {
    if (m_strTip.empty())
        m_strTip = text().toStdString();
    m_font = font();
    m_font.setUnderline(m_bUnderlined);
    setFont(m_font);
    if (!m_hHandCursor)
        m_hHandCursor = QCursor(Qt::PointingHandCursor);
    setCursor(*m_hHandCursor);
    setToolTip(QString::fromStdString(m_strTip));
    update();
}

void CLinkLabel::SetColours(krel::ColorRef link, krel::ColorRef visited, krel::ColorRef hover) {
    m_crLink = link;
    m_crVisited = visited;
    // The marker is resolved here, once, so a later change of the desktop's highlight colour needs
    // another call.
    m_crHover = hover == kHighlightHover ? krel::GetSysColor(krel::COLOR_HIGHLIGHT) : hover;
    update();
}

void CLinkLabel::SetLinkCursor(const QCursor* cursor) {
    if (cursor) {
        m_hHandCursor = *cursor;
        setCursor(*cursor);
    } else {
        // Forgetting the cursor also means a later PreSubclassWindow installs the hand again.
        m_hHandCursor.reset();
        unsetCursor();
    }
}

krel::ColorRef CLinkLabel::GetTextColour() const {
    if (m_bHover)
        return m_crHover;
    return m_bFollowed ? m_crVisited : m_crLink;
}

void CLinkLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(krel::ToQColor(GetTextColour()));
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    painter.drawText(contentsRect(), flags, text());
}

void CLinkLabel::SetHover(bool hover) {
    // Every mouse move lands here, so only a real change repaints.
    if (m_bHover == hover)
        return;
    m_bHover = hover;
    repaint();
}

void CLinkLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    SetHover(true);
}

void CLinkLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    SetHover(false);
}

void CLinkLabel::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    // While a button is held the label keeps the mouse grab and still gets moves from outside, so
    // the position decides, not the event's arrival.
    SetHover(rect().contains(event->position().toPoint()));
}

void CLinkLabel::Notify(int code) {
    // A copy runs, so the handler may destroy the label.
    const CommandHandler handler = m_onCommand;
    if (handler)
        handler(m_nId, code);
}

// The label handles its own presses; the handler may delete the label, so
// nothing touches it afterwards.
void CLinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    Notify(STN_CLICKED);
}

void CLinkLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    Notify(STN_DBLCLK);
}
