// The seat clock's timers: the turn clock of play, the wait clocks of the phases, the
// decision clock; what happens when each runs out; the offline check of other seats; the
// guard timers of the tribute phases; automatic play, the automatic passes and the pass
// memory kept in the ini value BITSET0.

#include "framework/app/GameApp.h"
#include "framework/ui/ChatMarkup.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/session/CardGameViews.h"
#include "game/table/SeatPanels.h"
#include "game/table/SoundIds.h"
#include "game/table/TableView.h"
#include "platform/core/Profile.h"

#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace krel {

namespace {

// Drives the seat clock from timer ticks and decides what an expiry means: an own turn is played
// or passed, another seat's turn starts an offline check, and a phase's wait moves on to the setup
// timer. The tick handlers are told apart by the clock's m_bDriven flag, which is set for play and
// clear for the phases. Automatic play runs on its own timer and ends in the same ThrowCards and
// PassTurn as the buttons. Late timers are caught by comparing the turn stored in m_TimerTurns
// with the clock's present turn.
constexpr int kOfflineCheckMs = 3000;
constexpr int kOfflineSeconds = 99;
constexpr int kOfflineTimeoutMs = 99000;
constexpr int kAutoPlayPeriodMs = 1500;
constexpr int kSetupDelayMs = 100;
constexpr int kClockBeepFlags = 1;
constexpr int kLastBeepSeconds = 7;

// Gives 0 when there is no application object, so callers need no test of their own.
int Sound(int id, int flags) {
    CGameApp* app = GetGameApp();
    return app != nullptr ? app->PlaySound(id, flags) : 0;
}

} // namespace

// ---- timers of this part ----------------------------------------------------------------

int CTableView::CurrentTurn() {
    const CSeatClock* clock = SeatClock();
    return clock != nullptr ? clock->m_nTurn : 0;
}

// Tells whether the turn has changed since the one noted for this timer. The note is erased as it
// is read, so it answers once; with no note the answer is false and the caller has to rely on its
// other checks. If turn 12 was noted and the clock is now at 13, the result is true.
bool CTableView::TimerTurnPassed(int id) {
    const auto it = m_TimerTurns.find(id);
    if (it == m_TimerTurns.end()) {
        return false;
    }
    const int started = it->second;
    m_TimerTurns.erase(it);
    return started != CurrentTurn();
}

// Any id other than the tribute and return guards is taken as the TS_WAITING_XUANDIAN guard. The
// timer is stopped first, so it fires once, and the request goes out only if the table is still in
// the phase that the timer guards.
void CTableView::OnGuardTimer(int id) {
    CGameFormView::KillTimer(id);
    const std::uint32_t flag = id == kTimerTributeGuard  ? TS_WAITING_JINGGONG
                               : id == kTimerReturnGuard ? TS_WAITING_HUANGONG
                                                         : TS_WAITING_XUANDIAN;
    CCardGameConnection* connection = Connection();
    if (m_State.HasStatus(flag) && connection != nullptr) {
        connection->REQ_TributeTimeout();
    }
}

// The last stage of the offline check: OnOfflineCheck starts this timer, and m_nOfflineSeat at -1
// means there is no seat to report. The seat is kept as a view number and turned into a chair for
// the request.
void CTableView::OnOfflineTimeout() {
    CGameFormView::KillTimer(kTimerOffline);
    CCardGameConnection* connection = Connection();
    if (m_nOfflineSeat != -1 && connection != nullptr) {
        connection->REQ_OfflineTimeout(ViewToChair(m_nOfflineSeat));
    }
}

// ---- the clocks -------------------------------------------------------------------------

void CTableView::OnTurnClockTick() {
    // A clock already at 0 is turned away here, so an expiry is handled only on the tick that
    // reaches 0 and not again on later ticks.
    CSeatClock* clock = SeatClock();
    if (clock == nullptr || !clock->m_bDriven || clock->m_nSeconds <= 0) {
        return;
    }
    clock->Tick();
    clock->Repaint();
    // Only the own seat beeps, from 6 seconds down to 0. The remaining seconds pick the sound: at
    // 4 it is kClockBase + 4.
    if (clock->m_bBeep && clock->m_nSeconds < kLastBeepSeconds && clock->GetSeat() == kOwnView) {
        Sound(sound::kClockBase + clock->m_nSeconds, kClockBeepFlags);
    }
    if (clock->m_nSeconds == 0) {
        OnTurnTimeout();
    }
}

void CTableView::OnWaitClockTick(int id) {
    CSeatClock* clock = SeatClock();
    if (clock == nullptr) {
        return;
    }
    // A clock the turn clock drives belongs to play: the phase's wait is over.
    if (clock->m_bDriven) {
        CGameFormView::KillTimer(id);
        return;
    }
    // Unlike the decision clock, a wait clock that already stands at 0 does not return early but
    // falls through to the expiry below.
    if (clock->m_nSeconds > 0) {
        clock->Tick();
        clock->Repaint();
    }
    if (clock->m_nSeconds <= 0) {
        // The setup state is set before the short setup timer starts, so it is already 2 when that
        // timer fires.
        m_Flags.m_nSetupState = 2;
        CGameFormView::KillTimer(id);
        SetTimer(kStatusSetupTimer, kSetupDelayMs);
    }
}

void CTableView::OnDecisionClockTick() {
    CSeatClock* clock = SeatClock();
    // The reverse of the turn clock's test: a driven clock belongs to play and must not be counted
    // down here as well.
    if (clock == nullptr || clock->m_bDriven || clock->m_nSeconds <= 0) {
        return;
    }
    clock->Tick();
    clock->Repaint();
    if (clock->m_nSeconds > 0) {
        return;
    }
    // A chair of -1 means no decision is pending, so no timeout is sent, yet the setup step below
    // still follows.
    if (m_nDecisionChair != -1) {
        if (CCardGameConnection* connection = Connection()) {
            connection->REQ_SeatClockTimeout();
        }
    }
    m_Flags.m_nSetupState = 2;
    CGameFormView::KillTimer(kWaitClockTimer);
    SetTimer(kStatusSetupTimer, kSetupDelayMs);
}

// Acts on the turn whose clock has just run out. While m_bAwaitingAnswer is set, a throw or pass
// is already out and its answer will settle the turn, so nothing is started on top of it.
void CTableView::OnTurnTimeout() {
    CSeatClock* clock = SeatClock();
    if (clock == nullptr || IsOnlookerUser() || !IsTimerRunning(kClockTimerId) ||
        m_bAwaitingAnswer) {
        return;
    }
    // Another seat's expiry is not acted on at once. The seat is remembered and looked at again
    // after 3 seconds, in case its move is merely late.
    if (clock->GetSeat() != kOwnView) {
        m_nOfflineSeat = clock->GetSeat();
        StartTimer(kOfflineCheckTimer, kOfflineCheckMs);
        return;
    }
    // The own turn times out once; a later expiry of the same turn sends nothing.
    if (m_nTimedOutTurn == clock->m_nTurn) {
        return;
    }
    m_nTimedOutTurn = clock->m_nTurn;
    // The turn is copied because the throws and passes below can move the clock on. Without the
    // copy the second block could act on a turn that has just been handed over.
    const int turn = clock->m_nTurn;
    auto stillOwnTurn = [&] { return clock->m_nTurn == turn && clock->GetSeat() == kOwnView; };
    // Applies only while the must-play duty has not been started: the cards picked for it are
    // tried first, and if they do not beat the table the selection is dropped and the turn is
    // passed.
    if (m_Flags.m_bMustPlay && !m_Flags.m_bMustPlayStarted) {
        std::array<CardId, kHandSize> cards;
        m_Cards.FindAutoPlayCards(cards);
        m_Cards.SelectOnly(kOwnView,
                           std::span<const CardId>(cards.data(), CTableCards::CountCards54(cards)));
        if (CanThrow()) {
            ThrowCards(-1);
        } else {
            m_Cards.SelectAll54(kOwnView, 0);
            PassTurn(1);
        }
    }
    // Reached with the turn still open if the block above did not run or its move did not go
    // through. A leader may not pass, so the last card is thrown instead; otherwise a pass is
    // preferred, and the selection is thrown only when passing is not allowed.
    if (stillOwnTurn()) {
        if (clock->m_bLead) {
            m_Cards.SelectLastCard(kOwnView);
            ThrowCards(-1);
        } else if (CanPass()) {
            PassTurn(1);
        } else {
            ThrowCards(-1);
        }
    }
    m_State.OnAutoPlayed();
}

void CTableView::OnOfflineCheck() {
    CGameFormView::KillTimer(kOfflineCheckTimer);
    CSeatClock* clock = SeatClock();
    // Read before the tests below, so the timer's turn note is used up even when this method
    // returns early.
    const bool passed = TimerTurnPassed(kOfflineCheckTimer);
    if (clock == nullptr || passed || clock->GetSeat() != m_nOfflineSeat) {
        return;
    }
    // The clock shows 99 seconds and the timer runs 99000 ms, so the two must be changed together.
    clock->SetSeconds(kOfflineSeconds);
    clock->Repaint();
    SetTimer(kTimerOffline, kOfflineTimeoutMs);
    if (CGameApp* app = GetGameApp()) {
        char line[256];
        // The name is escaped because the line goes into the chat as markup, and snprintf cuts a
        // line that would exceed the 256 bytes.
        std::snprintf(line, sizeof line, " 玩家 %s 断线。\r\n",
                      EscapeChatText(app->GetSeatUserName(ViewToChair(m_nOfflineSeat))).c_str());
        app->AddChatMessage(line);
    }
}

void CTableView::OnPassForNext() {
    CGameFormView::KillTimer(kTimerPassForNext);
    const CSeatClock* clock = SeatClock();
    const bool passed = TimerTurnPassed(kTimerPassForNext);
    // Passes on behalf of view 0 only while that seat still has the turn for which the timer was
    // started and the turn clock runs. An onlooker sends nothing.
    if (clock == nullptr || passed || !IsTimerRunning(kClockTimerId) || IsOnlookerUser() ||
        clock->GetSeat() != 0) {
        return;
    }
    if (CCardGameConnection* connection = Connection()) {
        connection->REQ_PassForChair(ViewToChair(0));
    }
}

void CTableView::OnAutoPass() {
    m_Cards.KillAutoPassTimer();
    CGameFormView::KillTimer(kAutoPassTimer);
    const bool passed = TimerTurnPassed(kAutoPassTimer);
    if (passed || !IsTimerRunning(kClockTimerId)) {
        return;
    }
    // The argument is PassTurn's sound switch: with m_bAutoPassing at 1 the pass is silent, with
    // any other value it is heard.
    PassTurn(m_Flags.m_bAutoPassing == 1 ? 0 : 1);
}

// Called by ThrowCards and PassTurn when the turn comes straight back to the own seat. It must
// follow the clock's Start and SetMode there, since it overwrites the seconds and reads the seat.
void CTableView::ApplyTakeOverTime() {
    CSeatClock* clock = SeatClock();
    if (clock != nullptr && clock->GetSeat() == kOwnView && clock->m_bTakeOver) {
        clock->SetSeconds(m_State.GetAfterPlaySeconds());
        clock->Repaint();
    }
}

// ---- automatic play -----------------------------------------------------------------------

namespace {

// The automatic-play picture's area over the own seat panel.
TableRect AutoPlayArea(const CTableSeatPainter* seats) {
    if (seats == nullptr) {
        return {};
    }
    const TableRect seat = seats->SeatRect(kOwnView);
    // Centred on the seat by a fixed 65 pixels and placed 292 above its top: a seat at left 400,
    // top 700 and width 200 gives 400 + 100 - 65 = 435 and 700 - 292 = 408.
    return TableRect::FromSize(seat.left + seat.Width() / 2 - 65, seat.top - 292, kAutoPlayBoxWidth,
                               kAutoPlayBoxHeight);
}

} // namespace

void CTableView::OnAutoPlayButton() {
    AutoPlayOn();
}

void CTableView::OnAutoPlayOffButton() {
    Sound(sound::kClick, 5);
    AutoPlayOff();
}

void CTableView::AutoPlayOn() {
    if (IsOnlookerUser()) {
        return;
    }
    if (auto* panels = m_pSeatPanels.get()) {
        panels->SetAutoPlayMark(OwnChair(), 1);
    }
    RepaintScene(QRect(AutoPlayArea(m_pSeats).left, AutoPlayArea(m_pSeats).top, kAutoPlayBoxWidth,
                       kAutoPlayBoxHeight));
    ShowPhaseButton(Control(IDC_AUTO_ON), 0);
    ShowPhaseButton(Control(IDC_AUTO_OFF), 1);
    Sound(sound::kClick, 5);
    // ShowActionButtons reads this flag and starts the timer anew for later own turns; the
    // StartTimer below covers a turn that is already running.
    m_bAutoPlay = 1;
    StartTimer(kAutoPlayTimer, kAutoPlayPeriodMs);
    if (CCardGameConnection* connection = Connection()) {
        connection->REQ_AutoPlayOn();
    }
    m_bNoBiggler = 0;
}

void CTableView::AutoPlayOff() {
    if (auto* panels = m_pSeatPanels.get()) {
        panels->SetAutoPlayMark(OwnChair(), 0);
    }
    RepaintScene(QRect(AutoPlayArea(m_pSeats).left, AutoPlayArea(m_pSeats).top, kAutoPlayBoxWidth,
                       kAutoPlayBoxHeight));
    ShowPhaseButton(Control(IDC_AUTO_OFF), 0);
    ShowPhaseButton(Control(IDC_AUTO_ON), 1);
    m_bAutoPlay = 0;
    if (m_State.GetCurrentChair() == OwnChair()) {
        CGameFormView::KillTimer(kAutoPlayTimer);
    }
    // An idle table has no play under way, so the server is told only outside that state.
    if (!m_State.IsIdle()) {
        if (CCardGameConnection* connection = Connection()) {
            connection->REQ_AutoPlayOff();
        }
    }
}

// Plays one own turn by three routes: a lead picks its own cards, a play from a chair of the other
// parity is answered with a hint, and a play from a chair of the same parity is beaten only if the
// whole hand can go at once. Whatever is left unplayed is passed.
void CTableView::AutoPlayStep() {
    // A step that fell due in an earlier turn plays nothing.
    if (TimerTurnPassed(kAutoPlayTimer)) {
        return;
    }
    CSeatClock* clock = SeatClock();
    if (clock == nullptr || !m_State.HasStatus(TS_WAITING_THROW) || clock->GetSeat() != kOwnView ||
        m_bAwaitingAnswer) {
        return;
    }
    const int turn = clock->m_nTurn;
    auto thrown = [&] { return clock->m_nTurn != turn; };
    std::array<CardId, kHandSize> cards;
    if (clock->m_bLead) {
        m_Cards.PickLeadCards(cards);
        m_Cards.SelectOnly(kOwnView,
                           std::span<const CardId>(cards.data(), CTableCards::CountCards54(cards)));
        ThrowCards(-1);
    } else if (m_Cards.m_nTablePlayChair % 2 != OwnChair() % 2) {
        m_Cards.SelectAll54(kOwnView, 0);
        int count = 0;
        // When there is no hint the selection stays empty from the clearing above, and the
        // CanThrow test decides what follows.
        if (m_Hint.NextHint(cards, count) != 0) {
            for (int i = 0; i < count; ++i) {
                m_Cards.SelectCardOfSeat(kOwnView, cards[static_cast<std::size_t>(i)]);
            }
        }
        if (CanThrow()) {
            ThrowCards(-1);
        }
    } else {
        std::array<CardId, kHandSize> kept;
        const int keptCount = m_Cards.GetSelectedCards(kOwnView, kept);
        m_Cards.SelectAll54(kOwnView, 1);
        if (CanThrow()) {
            ThrowCards(-1);
        } else {
            m_Cards.SelectAll54(kOwnView, 0);
            m_Cards.SelectCards(kOwnView, std::span<const CardId>(kept.data(), keptCount));
        }
    }
    // The turn number is the only sign that a throw went through, because ThrowCards returns
    // nothing. PassTurn itself turns away a leader.
    if (!thrown()) {
        PassTurn(1);
    }
}

// ---- pass memory ----------------------------------------------------------------------

std::string CTableView::PassMemoryPath() {
    // The error_code overload does not throw; on failure it gives an empty path, and the result is
    // then the relative krel/KrEl.ini.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error) / "krel";
    return (folder / "KrEl.ini").string();
}

} // namespace krel
