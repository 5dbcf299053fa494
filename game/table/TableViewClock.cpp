// The seat clock's timers: the turn clock, the wait and decision clocks, the offline
// check, the guard timers, the pass for the next chair, automatic passes and automatic
// play.

#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "platform/core/StringFormat.h"

namespace krel {

namespace {

constexpr int kSoundClick = 29010;
constexpr int kSoundCountdown = 29000;

} // namespace

void CTableView::OnTurnClockTick() {
    CSeatClock& clock = m_pSeatPanels->Clock();
    if (!clock.m_bDriven || clock.m_nSeconds <= 0) {
        return;
    }
    clock.Tick();
    clock.Repaint();
    if (clock.m_bBeep && clock.m_nSeconds < 7 && clock.GetSeat() == kOwnView) {
        PlaySound(kSoundCountdown + clock.m_nSeconds, 1);
    }
    if (clock.m_nSeconds == 0) {
        OnTurnTimeout();
    }
}

void CTableView::OnTurnTimeout() {
    if (IsOnlooker() || !IsTimerRunning(kTurnClockTimer)) {
        return;
    }
    CSeatClock& clock = m_pSeatPanels->Clock();
    if (clock.GetSeat() != kOwnView) {
        m_nOfflineSeat = clock.GetSeat();
        SetTimer(kOfflineCheckTimer, 3000);
        return;
    }
    if (m_Flags.m_bMustPlay && !m_Flags.m_bMustPlayStarted) {
        std::array<CardId, kHandSize> cards;
        m_Cards.FindAutoPlayCards(cards);
        m_Cards.SelectOnly(kOwnView, cards);
        if (CanThrow()) {
            ThrowCards(-1);
        } else {
            m_Cards.SelectAll54(kOwnView, 0);
            PassTurn(true);
        }
    }
    if (clock.GetSeat() == kOwnView) {
        if (clock.m_bLead) {
            m_Cards.SelectLastCard(kOwnView);
            ThrowCards(-1);
        } else if (CanPass()) {
            PassTurn(true);
        } else {
            ThrowCards(-1);
        }
    }
    m_State.OnAutoPlayed();
}

void CTableView::OnWaitClockTick(int id) {
    CSeatClock& clock = m_pSeatPanels->Clock();
    if (clock.m_nSeconds > 0) {
        clock.Tick();
        clock.Repaint();
    }
    if (clock.m_nSeconds <= 0) {
        m_Flags.m_nSetupState = 2;
        CGameFormView::KillTimer(id);
        SetTimer(kStatusSetupTimer, 100);
    }
}

void CTableView::OnDecisionClockTick() {
    CSeatClock& clock = m_pSeatPanels->Clock();
    if (clock.m_nSeconds <= 0) {
        return;
    }
    clock.Tick();
    clock.Repaint();
    if (clock.m_nSeconds == 0) {
        if (m_nDecisionChair != -1) {
            if (CCardGameConnection* c = Connection()) {
                c->REQ_SeatClockTimeout();
            }
        }
        m_Flags.m_nSetupState = 2;
        CGameFormView::KillTimer(kWaitClockTimer);
        SetTimer(kStatusSetupTimer, 100);
    }
}

void CTableView::OnGuardTimer(int id) {
    CGameFormView::KillTimer(id);
    const std::uint32_t flag = id == kTributeGuardTimer  ? TS_WAITING_JINGGONG
                               : id == kReturnGuardTimer ? TS_WAITING_HUANGONG
                                                         : TS_WAITING_XUANDIAN;
    if (m_State.HasStatus(flag)) {
        if (CCardGameConnection* c = Connection()) {
            c->REQ_TributeTimeout();
        }
    }
}

void CTableView::OnOfflineCheck() {
    CGameFormView::KillTimer(kOfflineCheckTimer);
    CSeatClock& clock = m_pSeatPanels->Clock();
    if (m_nOfflineSeat < 0 || clock.GetSeat() != m_nOfflineSeat) {
        return;
    }
    clock.SetSeconds(99);
    SetTimer(kOfflineTimeoutTimer, 99000);
    AppendChat(StringFormat(" 玩家 %s 断线。\r\n",
                            MarkupSafe(m_pSeatPanels->SeatName(m_nOfflineSeat)).c_str()));
}

void CTableView::OnOfflineTimeout() {
    CGameFormView::KillTimer(kOfflineTimeoutTimer);
    if (m_nOfflineSeat != -1) {
        if (CCardGameConnection* c = Connection()) {
            c->REQ_OfflineTimeout(ViewToChair(m_nOfflineSeat));
        }
    }
}

void CTableView::OnPassForNext() {
    CGameFormView::KillTimer(kPassForNextTimer);
    if (IsTimerRunning(kTurnClockTimer) && !IsOnlooker() && ClockSeat() == 0) {
        if (CCardGameConnection* c = Connection()) {
            c->REQ_PassForChair(ViewToChair(0));
        }
    }
}

void CTableView::OnAutoPass() {
    m_Cards.KillAutoPassTimer();
    if (IsTimerRunning(kTurnClockTimer)) {
        PassTurn(m_Flags.m_bAutoPassing != 1);
    }
}

void CTableView::AutoPlayOn() {
    if (IsOnlooker()) {
        return;
    }
    m_pSeatPanels->SetAutoPlayMark(GetOwnChair(), 1);
    m_pSeatPanels->RedrawSeat(kOwnView);
    Control(IDC_AUTO_ON)->hide();
    Control(IDC_AUTO_OFF)->show();
    PlaySound(kSoundClick, 5);
    m_bAutoPlay = 1;
    SetTimer(kAutoPlayTimer, 1500);
    if (CCardGameConnection* c = Connection()) {
        c->REQ_AutoPlayOn();
    }
    m_bNoBiggler = 0;
}

void CTableView::AutoPlayOff() {
    m_pSeatPanels->SetAutoPlayMark(GetOwnChair(), 0);
    m_pSeatPanels->RedrawSeat(kOwnView);
    Control(IDC_AUTO_OFF)->hide();
    if (!IsOnlooker() && m_State.GetStatus() != 0) {
        Control(IDC_AUTO_ON)->show();
    }
    const bool was = m_bAutoPlay != 0;
    m_bAutoPlay = 0;
    if (m_State.GetCurrentChair() == GetOwnChair()) {
        CGameFormView::KillTimer(kAutoPlayTimer);
    }
    if (was) {
        if (CCardGameConnection* c = Connection()) {
            c->REQ_AutoPlayOff();
        }
    }
}

void CTableView::AutoPlayStep() {
    if (!m_State.HasStatus(TS_WAITING_THROW) || ClockSeat() != kOwnView) {
        return;
    }
    if (ClockLead()) {
        std::array<CardId, kHandSize> cards;
        m_Cards.PickLeadCards(cards);
        m_Cards.SelectOnly(kOwnView, cards);
        ThrowCards(-1);
        return;
    }
    std::array<CardId, kHandSize> hint;
    hint.fill(kNoCard);
    int count = 0;
    m_Cards.SelectAll54(kOwnView, 0);
    if (m_Hint.NextHint(hint, count) != 0 && count > 0) {
        m_Cards.SelectCards(kOwnView, hint);
        if (CanThrow()) {
            ThrowCards(-1);
            return;
        }
    }
    PassTurn(true);
}

} // namespace krel
