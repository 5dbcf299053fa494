#include "game/session/CardGameFrameViews.h"

#include "framework/views/PlayerView.h"
#include "game/panes/AdvertBetView.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableView.h"

namespace {

krel::CTableView* View(CMainFrame* frame) {
    return frame != nullptr ? frame->TableView() : nullptr;
}

} // namespace

bool CCardGameFrameViews::HasTableView() {
    return View(m_pFrame) != nullptr;
}

CARDVIEWSTATE CCardGameFrameViews::GetViewState() {
    krel::CTableView* v = View(m_pFrame);
    if (v == nullptr) {
        return {};
    }
    return {&v->m_Flags,          &v->m_bOppositeOut, &v->m_bPassKind2,
            &v->m_nDecisionChair, &v->m_nOfflineSeat, &v->m_bGameFinished};
}

krel::CTableCards* CCardGameFrameViews::GetTableCards() {
    krel::CTableView* v = View(m_pFrame);
    return v != nullptr ? &v->Cards() : nullptr;
}

void CCardGameFrameViews::SetViewTimer(int id, int milliseconds) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->StartTimer(id, milliseconds);
    }
}

void CCardGameFrameViews::KillViewTimer(int id) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->KillTimer(id);
    }
}

void CCardGameFrameViews::Invalidate(bool /*erase: the view paints whole*/) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->update();
    }
}

void CCardGameFrameViews::UpdateWindow() {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->repaint();
    }
}

void CCardGameFrameViews::SetJinGongInfo(const void* body, int length) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->SetJinGongInfo(body, length);
    }
}

void CCardGameFrameViews::SetHuanGongInfo(const void* body, int length) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->SetHuanGongInfo(body, length);
    }
}

void CCardGameFrameViews::ShowControl(int id, bool show) {
    krel::CTableView* v = View(m_pFrame);
    auto* app = dynamic_cast<CCardGameApp*>(GetGameApp());
    if (v != nullptr && app != nullptr) {
        app->ShowControl(v->Control(id), show);
    }
}

void CCardGameFrameViews::ResetTable() {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->ResetTable();
    }
}

void CCardGameFrameViews::StopPlaying() {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->StopPlaying();
    }
}

void CCardGameFrameViews::LayoutSeatPanels() {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->LayoutSeatPanels();
    }
}

void CCardGameFrameViews::RedrawClockArea() {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->RedrawClockArea();
    }
}

void CCardGameFrameViews::RedrawSeatCards(int view) {
    if (krel::CTableView* v = View(m_pFrame)) {
        v->RedrawSeat(view);
    }
}

krel::TablePoint CCardGameFrameViews::GetTableSlotPosition(int slot) {
    krel::CTableView* v = View(m_pFrame);
    return v != nullptr ? v->GetTableSlotPosition(slot)
                        : CCardGameViews::GetTableSlotPosition(slot);
}

void CCardGameFrameViews::UpdatePlayerScores(const void* body, int length) {
    if (m_pFrame == nullptr) {
        return;
    }
    if (auto* players = dynamic_cast<CGamePlayerPane*>(m_pFrame->GetPlayerView())) {
        players->UpdateScores(body, length);
    }
}

krel::MessageTarget CCardGameFrameViews::GetAdvertPaneTarget() {
    CAdvertBetView* advert = m_pFrame != nullptr ? m_pFrame->AdvertView() : nullptr;
    return advert != nullptr ? advert->GetTarget() : krel::kNoTarget;
}
