/*
 * Keeps a stretched copy of the background in step with the pane size, picks the cursor as the
 * mouse enters or moves, and runs the clock timer. The picture is rescaled on a real size change,
 * so code that replaces m_hbmBackground must call StretchBackground itself.
 */
#include "framework/views/GameTableView.h"

#include <QEvent>
#include <QPainter>

CGameTableView::CGameTableView(int templateId, QWidget* parent)
    : CGameFormView(templateId, parent), m_hHandCursor(Qt::PointingHandCursor),
      m_hArrowCursor(Qt::ArrowCursor), m_hSizeAllCursor(Qt::SizeAllCursor) {
    // Without tracking, Qt reports mouse moves only while a button is down, and the cursor would
    // not follow a mode change.
    setMouseTracking(true);
}

CGameTableView::~CGameTableView() = default;

void CGameTableView::StartClock() {
    if (m_nClockTimerId != 0) {
        KillTimer(m_nClockTimerId);
    }
    m_nClockTimerId = SetTimer(kClockTimerId, kClockPeriodMs);
}

void CGameTableView::StopClock() {
    if (m_nClockTimerId != 0) {
        KillTimer(m_nClockTimerId);
    }
    m_nClockTimerId = 0;
}

void CGameTableView::OnPlayerEnter(const PLAYERINFO*) {}
void CGameTableView::OnPlayerLeave(const PLAYERINFO*) {}
void CGameTableView::OnRandomTable() {}
void CGameTableView::ResetTable() {}
void CGameTableView::PaintBackground(QPainter*, const QRect*) {}

bool CGameTableView::OnSize(int cx, int cy) {
    if (!CGameFormView::OnSize(cx, cy)) {
        return false;
    }
    update(0, 0, cx, cy);
    // The base has already stored the new size, which StretchBackground reads.
    StretchBackground();
    return true;
}

bool CGameTableView::StretchBackground() {
    if (m_hbmBackground.isNull()) {
        return false;
    }
    // The old copy goes first, so a failed stretch leaves a null image and DrawBackground falls
    // back to the fill colour.
    m_hbmStretched = QImage();
    if (m_nLastWidth <= 0 || m_nLastHeight <= 0) {
        return false;
    }
    m_hbmStretched = m_hbmBackground.scaled(m_nLastWidth, m_nLastHeight, Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation);
    return !m_hbmStretched.isNull();
}

void CGameTableView::DrawBackground(QPainter* dc, const QRect* rect) {
    if (dc == nullptr || rect == nullptr) {
        return;
    }
    if (!m_hbmStretched.isNull()) {
        // The stretched copy has the pane's size, so the same rectangle serves as source and
        // destination.
        dc->drawImage(rect->topLeft(), m_hbmStretched, *rect);
    } else {
        dc->fillRect(*rect, krel::ToQColor(m_crBackground));
    }
}

bool CGameTableView::OnSetCursor() {
    switch (m_nCursorMode) {
    case kCursorArrow:
        setCursor(m_hArrowCursor);
        break;
    case kCursorHand:
        setCursor(m_hHandCursor);
        break;
    case kCursorSizeAll:
        setCursor(m_hSizeAllCursor);
        break;
    default:
        break;
    }
    return true;
}

bool CGameTableView::event(QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove ||
        event->type() == QEvent::HoverMove) {
        OnSetCursor();
    }
    return CGameFormView::event(event);
}
