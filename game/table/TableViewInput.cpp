// The player's actions on the table view: the checks, throw and pass, the start, the show
// answers and the buttons of the own turn.

#include "framework/frame/GameFrameWnd.h"
#include "framework/ui/SkinLibrary.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "platform/core/MessageCore.h"

#include <algorithm>
#include <cstring>

namespace krel {

namespace {

constexpr int kSoundClick = 29010;
constexpr int kSoundPass = 2012;
constexpr int kSoundCorrected = 2005;

} // namespace

bool CTableView::CanThrow() {
    return m_Cards.SelectionBeatsTable(ClockSeat(), ClockLead()) != 0 && ClockSeat() == kOwnView;
}

bool CTableView::CanPass() {
    return m_Cards.PassAllowed(ClockLead()) != 0;
}

void CTableView::ShowActionButtons(bool show) {
    if (show && IsOnlooker()) {
        return;
    }
    if (!show) {
        for (int id : {IDC_PASS, IDC_THROW, IDC_HINT}) {
            GetSkinLibrary().PrepareHide(Control(id));
            Control(id)->hide();
        }
        return;
    }
    Control(IDC_PASS)->show();
    Control(IDC_THROW)->show();
    Control(IDC_HINT)->setVisible(ClockLead() == 0);
    if (m_bAutoPlay) {
        SetTimer(kAutoPlayTimer, 1500);
    }
}

void CTableView::PlaceActionButtons(bool lead) {
    const int w = m_nLastWidth;
    const int y = m_nLastHeight - 232;
    Control(IDC_PASS)->setGeometry(lead ? w / 2 - 61 : w / 2 - 111, y, 64, 30);
    Control(IDC_THROW)->setGeometry(lead ? w / 2 + 21 : w / 2 + 71, y, 64, 30);
}

void CTableView::EnableThrowButton() {
    Control(IDC_THROW)->setEnabled(CanThrow());
}

void CTableView::EnablePassButton() {
    if (m_Flags.m_nActivePlayers < 5) {
        Control(IDC_PASS)->setEnabled(CanPass());
    } else {
        Control(IDC_PASS)->setEnabled(false);
        SetTimer(kPassEnableTimer, 1000);
    }
}

void CTableView::OnPassEnableTimer() {
    Control(IDC_PASS)->setEnabled(CanPass());
    CGameFormView::KillTimer(kPassEnableTimer);
}

void CTableView::ShowSortButtons(bool show) {
    const int ids[] = {IDC_SELECT_SINGLES, IDC_SELECT_PAIRS, IDC_SELECT_TRIPLES, IDC_SELECT_BOMBS,
                       IDC_SORT_C,         IDC_SORT_A,       IDC_SORT_B};
    if (!show) {
        for (int id : ids) {
            GetSkinLibrary().PrepareHide(Control(id));
            Control(id)->hide();
        }
        return;
    }
    for (int id :
         {IDC_SELECT_SINGLES, IDC_SELECT_PAIRS, IDC_SELECT_TRIPLES, IDC_SELECT_BOMBS, IDC_SORT_C}) {
        Control(id)->show();
    }
    const bool reversed = GetSortFlag() == 1;
    Control(IDC_SORT_B)->setVisible(reversed);
    Control(IDC_SORT_A)->setVisible(!reversed);
}

void CTableView::OnReady() {
    CCardGameApp* app = CardApp();
    if (!m_bPlayAllowed || IsOnlooker() || app == nullptr) {
        return;
    }
    Control(IDC_AUTO_ON)->hide();
    Control(IDC_AUTO_OFF)->hide();
    m_nExitRequestsLeft = 1;
    m_Flags.m_nActivePlayers = 6;
    std::uint8_t record[32] = {};
    const int fields[4] = {app->GetUserID(), app->GetRoomID(), app->GetTableNo(),
                           app->GetChairNo()};
    std::memcpy(record, fields, sizeof fields);
    std::string error;
    CCardGameConnection* c = Connection();
    if (c != nullptr && c->REQ_Ready(error, record)) {
        PlaySound(kSoundClick, 5);
        Control(IDC_START)->hide();
        m_pSeatPanels->MarkReady(GetOwnChair());
        m_pSeatPanels->RedrawSeat(kOwnView);
        RepaintAll();
        return;
    }
    app->ShowSystemMessageBox(error, 0x40);
    if (CMainWindowAccess* main = app->GetMainWnd()) {
        PostMessageTo(main->GetWindowTarget(), WM_CLOSE, 0, 0);
    }
}

void CTableView::ThrowCards(int kind) {
    if (!m_bPlayAllowed || IsOnlooker() || !CanThrow()) {
        return;
    }
    RedrawHoverNote();
    std::array<CardId, kHandSize> cards;
    const int n = m_Cards.GetSelectedCards(kOwnView, cards);
    if (n <= 0) {
        return;
    }
    m_Flags.m_bMustPlayEnded = 0;
    if (m_Flags.m_bMustPlay && m_Flags.m_bMustPlayStarted && m_Cards.CountJokers(cards, n) == 0 &&
        n < m_Cards.CountSeatCards(kOwnView)) {
        m_Flags.m_bMustPlay = 0;
        m_Flags.m_bMustPlayStarted = 0;
        m_Flags.m_bMustPlayEnded = 1;
    }
    m_bOppositeOut = 0;
    std::array<CardId, kHandSize> corrected;
    corrected.fill(kNoCard);
    int next = -1;
    int lead = ClockLead();
    const bool wasLead = lead != 0;
    CCardGameConnection* c = Connection();
    const bool sent = c != nullptr && c->REQ_ThrowCards(cards, corrected, next, lead, kind);
    if (!sent || next < 0 || next >= kChairCount) {
        if (CTableCards::CountCards54(corrected) > 0) {
            m_Cards.SelectOnly(kOwnView, corrected);
            RedrawSeat(kOwnView);
            PlaySound(kSoundCorrected, 4);
            ThrowCards(-1);
        } else {
            ResyncTable();
        }
        return;
    }
    m_Flags.m_bPassedInTrick = 0;
    ShowActionButtons(false);
    if (m_Flags.m_bMustPlay && !m_Flags.m_bMustPlayStarted) {
        m_Flags.m_bMustPlayStarted = 1;
    }
    std::array<CardId, kHandSize> rest;
    const int left = m_Cards.GetUnselectedCards(kOwnView, rest);
    m_Cards.SetSeatHand(kOwnView, left, rest);
    RedrawSeat(kOwnView);
    m_pSeatPanels->RedrawSeat(kOwnView);
    if (wasLead) {
        m_Cards.RemoveOtherPlays(kOwnView);
        for (int v = 0; v < kOwnView; ++v) {
            m_Painter.RepaintPlay(v);
        }
    }
    CSeatClock& clock = m_pSeatPanels->Clock();
    clock.Redraw(kOwnView);
    RemovePlayArea(kOwnView);
    m_Cards.SetPlay(kOwnView, n, cards);
    m_Painter.RepaintPlay(kOwnView);
    const int nv = ChairToView(next);
    clock.Start(nv);
    clock.SetMode(lead);
    clock.Repaint();
    m_Cards.RemovePlay(nv);
    m_Painter.RepaintPlay(nv);
    m_Cards.m_TablePlay = cards;
    m_Cards.m_nTablePlayChair = GetOwnChair();
    m_Logic.AddCardPoints(GetOwnChair(), cards.data(), kHandSize);
    m_State.m_nTrickPoints = m_Logic.GetTrickPoints();
    RedrawPointsArea();
    m_Cards.PlayPlaySound(std::span(cards).first(n), 4);
    if (nv == kOwnView && !IsOnlooker()) {
        PrepareOwnTurn();
    }
}

void CTableView::PassTurn(bool withSound) {
    RedrawHoverNote();
    m_Cards.KillAutoPassTimer();
    m_Cards.SelectAll54(kOwnView, 0);
    RedrawSeat(kOwnView);
    CSeatClock& clock = m_pSeatPanels->Clock();
    if (IsOnlooker() || clock.GetSeat() != kOwnView || clock.m_bLead != 0) {
        return;
    }
    m_Flags.m_bMustPlayEnded = 0;
    if (m_Flags.m_bMustPlay && !m_Flags.m_bMustPlayStarted) {
        m_Flags.m_bMustPlay = 0;
        m_Flags.m_bMustPlayStarted = 0;
        m_Flags.m_bMustPlayEnded = 1;
    }
    int next = -1;
    int lead = 0;
    CCardGameConnection* c = Connection();
    if (c == nullptr || !c->REQ_PassCards(next, lead) || next < 0 || next >= kChairCount) {
        ResyncTable();
        return;
    }
    ShowActionButtons(false);
    m_bOppositeOut = 0;
    if (withSound) {
        PlaySound(kSoundClick, 4);
    }
    clock.Redraw(kOwnView);
    const int nv = ChairToView(next);
    clock.Start(nv);
    clock.SetMode(lead);
    clock.Repaint();
    m_Cards.RemovePlay(nv);
    m_Painter.RepaintPlay(nv);
    WritePassMemory(1);
    m_Flags.m_bPassedInTrick = 1;
    if (nv == kOwnView && !IsOnlooker()) {
        PrepareOwnTurn();
    }
    if (withSound) {
        PlaySound(kSoundPass, 5);
    }
    m_bNoBiggler = 0;
}

namespace {

void AnswerShow(CTableView& view, bool sent, int show, int hide) {
    if (!sent) {
        return;
    }
    view.Control(show)->hide();
    view.Control(hide)->hide();
    view.KillTimer(kWaitClockTimer);
    view.RedrawClockArea();
    view.m_Flags.m_nSetupState = 0;
}

} // namespace

void CTableView::OnJiaoPaiShow() {
    CCardGameConnection* c = Connection();
    AnswerShow(*this, c != nullptr && c->REQ_JiaoPai(1), IDC_SHOW, IDC_NOSHOW);
}

void CTableView::OnJiaoPaiHide() {
    CCardGameConnection* c = Connection();
    const bool sent = c != nullptr && c->REQ_JiaoPai(0);
    AnswerShow(*this, sent, IDC_SHOW, IDC_NOSHOW);
    if (sent) {
        m_pSeatPanels->Clock().m_bShown = 0;
        m_pSeatPanels->Clock().Repaint();
    }
}

void CTableView::OnJiaoPaiLLShow() {
    CCardGameConnection* c = Connection();
    AnswerShow(*this, c != nullptr && c->REQ_JiaoPaiLL(1), IDC_SHOW_LL, IDC_NOSHOW_LL);
}

void CTableView::OnJiaoPaiLLHide() {
    CCardGameConnection* c = Connection();
    AnswerShow(*this, c != nullptr && c->REQ_JiaoPaiLL(0), IDC_SHOW_LL, IDC_NOSHOW_LL);
}

void CTableView::OnHoverTimer(int id) {
    CGameFormView::KillTimer(id);
    if (id == kHoverNoteTimer) {
        RedrawHoverNote();
        m_rcHoverNote = QRect();
    }
}

} // namespace krel
