// The table view's animations: cards that move between seats, the waiting picture and the
// "NoBiggler" notice.

#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"

#include <algorithm>

namespace krel {

void CTableView::AnimateGivenCards(CardId card, const TableRect& from, const TableRect& to) {
    (void)card;
    // The card leaves its place and arrives at the other: both places are painted anew.
    PaintNow(from, [this](QPainter& dc) { DrawTableNow(dc); });
    PaintNow(to, [this](QPainter& dc) { DrawTableNow(dc); });
}

void CTableView::AnimateCardFlight(int view) {
    RedrawSeat(view);
}

void CTableView::StartWaiting() {
    m_bWaiting = 1;
    m_nWaitFrame = 0;
    SetTimer(kWaitingTimer, 500);
}

void CTableView::StopWaiting() {
    m_bWaiting = 0;
    CGameFormView::KillTimer(kWaitingTimer);
    update();
}

void CTableView::OnWaitingTimer() {
    if (!m_bWaiting) {
        CGameFormView::KillTimer(kWaitingTimer);
        return;
    }
    ++m_nWaitFrame;
    update();
}

void CTableView::OnNoBigglerTimer() {
    m_fNoBigglerAlpha = std::min(1.0F, m_fNoBigglerAlpha + 0.2F);
    if (m_fNoBigglerAlpha >= 1.0F) {
        CGameFormView::KillTimer(kNoBigglerTimer);
    }
    update();
}

} // namespace krel
