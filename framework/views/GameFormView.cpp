/*
 * Registers each pane as a message target for its lifetime and routes its timer ticks into
 * OnTimer. MoveWindow passes the wanted rectangle through OnWindowPosChanging before setting the
 * geometry. Qt's resize event then reaches OnSize, which filters out empty and repeated sizes so
 * that derived panes react to real changes.
 */
#include "framework/views/GameFormView.h"

#include "framework/app/GameApp.h"
#include "framework/ui/SkinLibrary.h"

#include <QResizeEvent>

CGameFormView::CGameFormView(int templateId, QWidget* parent)
    : QWidget(parent), m_nTemplateId(templateId), m_timers([this](int id) { OnTimer(id); }) {
    // Every pane paints its whole area: nothing is erased beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_target = krel::RegisterTarget(*this);
}

CGameFormView::~CGameFormView() {
    krel::UnregisterTarget(m_target);
    m_timers.KillAllTimers();
}

void CGameFormView::ShowChildWindow(QWidget* window, int showCommand) {
    if (window == nullptr) {
        return;
    }
    if (showCommand == SW_HIDE) {
        GetSkinLibrary().PrepareHide(window);
    }
    window->setVisible(showCommand != SW_HIDE);
}

void CGameFormView::Redraw() {
    repaint();
}

CGameApp* CGameFormView::GetApp() {
    return GetGameApp();
}

void CGameFormView::OnInitialUpdate() {}

void CGameFormView::MoveWindow(const QRect& rect) {
    QRect r = rect;
    OnWindowPosChanging(r);
    setGeometry(r);
}

void CGameFormView::OnWindowPosChanging(QRect& rect) {
    // A pane asked for at (100, 50) sized 200 by 80 is placed at (99, 49) sized 202 by 82.
    rect.setRect(rect.x() - 1, rect.y() - 1, rect.width() + 2, rect.height() + 2);
}

bool CGameFormView::OnSize(int cx, int cy) {
    // A zero side leaves the stored size alone, so going from 300x200 to 0x0 and back reports no
    // change.
    if (cx == 0 || cy == 0 || (cx == m_nLastWidth && cy == m_nLastHeight)) {
        return false;
    }
    m_nLastWidth = cx;
    m_nLastHeight = cy;
    return true;
}

void CGameFormView::OnTimer(int) {}

krel::LResult CGameFormView::OnMessage(std::uint32_t, krel::WParam, krel::LParam) {
    return 0;
}

void CGameFormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}
