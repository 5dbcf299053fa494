// The table view's side of a game's life: entering the table, the deal, the status set-up
// on timer 9, the auction, the banker's hand, tribute and its return, the decision clock,
// the end of a game with its result, the resets, leave requests and the resync.

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/frame/GameFrameWnd.h"
#include "game/dialogs/AuctionDlg.h"
#include "game/dialogs/ExitDlgs.h"
#include "game/dialogs/ResultDlg.h"
#include "game/panes/AdvertBetView.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "platform/core/MessageCore.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Wait.h"
#include "rules/PlayAnalysis.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace krel {

namespace {

constexpr int kSoundMingPai = 2028;
constexpr int kSoundPhase = 2008;
constexpr int kSoundLeaveAsk = 29015;
// StatusSetup compares these with the whole status word, not bit by bit, so a status carrying one
// further bit matches none of them.
constexpr std::uint32_t kPlayStates[] = {TS_WAITING_THROW, TS_PLAYING | TS_WAITING_THROW, 0x301};
// Flags are indexed by hand value. The loops that fill them accept 1 to 16, so index 0 stays 0 in
// what is sent.
constexpr int kHandValueCount = 17;

// Copies byte by byte, so the offset need not be aligned. Nothing is bounds-checked here: the
// caller must know that offset + 4 bytes exist, which is why the message handlers test the length
// first.
std::int32_t IntAt(const void* body, int offset) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(body) + offset, sizeof value);
    return value;
}

template <std::size_t N> std::int32_t IntIn(const std::array<std::uint8_t, N>& body, int offset) {
    return IntAt(body.data(), offset);
}

// Writes four bytes in place and does not check the range, so offset + 4 must fit in the record.
template <std::size_t N> void PutIn(std::array<std::uint8_t, N>& body, int offset, int value) {
    std::memcpy(body.data() + offset, &value, sizeof value);
}

// Entries of the return-start record's group list (one per card to return, at most 54).
int ReturnCount(const std::array<std::uint8_t, 448>& info) {
    // The count is read from the record itself, so it is clamped before any loop uses it. At the
    // limit of 54 the list covers bytes 228 to 443 and ends just before the separate int at 444
    // that StatusSetup reads.
    return std::clamp(IntIn(info, 8), 0, kHandSize);
}

int GroupAt(const std::array<std::uint8_t, 448>& info, int i) {
    return IntIn(info, 228 + 4 * i);
}

// The occurrences of group g in the list; 0 when it does not occur.
int GroupSize(const std::array<std::uint8_t, 448>& info, int g) {
    int n = 0;
    for (int i = 0; i < ReturnCount(info); ++i) {
        n += GroupAt(info, i) == g ? 1 : 0;
    }
    return n;
}

// The first group number from `from` up to 4 that occurs in the list; 0 when none.
int NextGroup(const std::array<std::uint8_t, 448>& info, int from) {
    // Group 0 is never looked up, which leaves 0 free to mean "none". With the list 1, 1, 3 a
    // search from 1 gives 1, from 2 gives 3, and from 4 gives 0; a start above 4 gives 0 without a
    // look.
    for (int g = std::max(from, 1); g <= 4; ++g) {
        if (GroupSize(info, g) > 0) {
            return g;
        }
    }
    return 0;
}

} // namespace

// ---- entering, ready, the deal -------------------------------------------------------------

LResult CTableView::OnMessage(std::uint32_t msg, WParam wParam, LParam lParam) {
    if (msg == WM_GAME_ENTERED) {
        OnGameEntered();
        return 0;
    }
    return CGameTableView::OnMessage(msg, wParam, lParam);
}

// Takes one of two ways in. A restored game or an onlooker rebuilds the table from the table info
// already held in m_State; a player entering afresh gets a full deck and either starts waiting at
// once or is offered the Start button.
void CTableView::OnGameEntered() {
    CCardGameApp* app = CardApp();
    m_pSeatPanels->InitSeatOrder();
    m_Cards.InitPlaySlots();
    const bool onlooker = IsOnlooker();
    const bool restored = app != nullptr && app->IsGameRestored() != 0;
    if (restored || onlooker) {
        const GAME_TABLE_INFO& info = m_State.m_TableInfo;
        // The ints at offset 4 decide in StatusSetup whether the own seat has tribute to give or
        // cards to return. They are filled from the table info so that a game picked up midway
        // takes the right branch there.
        PutIn(m_JinGongInfo, 4, info.nTributeDue);
        PutIn(m_HuanGongInfo, 4, info.nReturnDue);
        m_Hint.AttachRoundState(m_Cards.RoundState());
        m_Cards.RestoreAfterReconnect();
        m_pSeatPanels->UpdateOwnSeat();
        if (info.nBaseScore != 0) {
            AppendChat(
                StringFormat("【第%d局】基础分<c=255>%d<>分\r\n", info.nRoundNo, info.nBaseScore));
        }
    }
    if (!onlooker && !restored) {
        m_Cards.LayoutDeck();
        m_Cards.FillDeck();
        // Waiting starts by itself only in an auto-start room that was not relaunched. Every other
        // case, a missing app included, falls back to the Start button.
        if (app != nullptr && app->IsAutoStartRoom() && app->IsRelaunched() == 0) {
            StartWaiting();
        } else {
            StopWaiting();
            Control(IDC_START)->show();
            Control(IDC_START)->setEnabled(true);
        }
    }
    if (onlooker) {
        Control(IDC_LOOKCARD)->show();
        Control(IDC_AUTO_ON)->hide();
        Control(IDC_AUTO_OFF)->hide();
    }
    LayoutSeatPanels();
    RepaintAll();
}

void CTableView::OnPlayerReady(const void* body, int length) {
    // The last field read is the int at 12, hence the minimum of 16 bytes. A shorter body is
    // dropped without touching the seats.
    if (body == nullptr || length < 16) {
        return;
    }
    m_pSeatPanels->MarkReady(IntAt(body, 12));
    RepaintAll();
}

void CTableView::SetReadyStates(const std::uint8_t (&sides)[6]) {
    // The parameter is a reference to an array of exactly six, so the size of the source is
    // checked at compile time; m_Sides must have room for six entries.
    std::copy(std::begin(sides), std::end(sides), m_Sides.begin());
}

// Brings the table from waiting to a running deal. The old cards, marks, scores and pass flags are
// cleared around StartDeal, and the rule tables are built first, in the same round state that the
// hint is attached to at the end.
void CTableView::OnDealStart() {
    m_Cards.RoundState().m_Rules.BuildStandardTables();
    m_Cards.ClearDeck();
    for (int v = 0; v < kSeatViews; ++v) {
        for (CARD_SLOT& slot : m_Cards.m_HandSlots[static_cast<std::size_t>(v)]) {
            slot = CARD_SLOT{};
            // An empty slot is marked by kNoCard, so the card is set explicitly after the reset to
            // defaults.
            slot.nCard = kNoCard;
        }
    }
    m_Cards.ShowCentreCard(0);
    m_pSeatPanels->Clock().m_bShown = 0;
    m_Flags.m_nActivePlayers = 6;
    m_Flags.m_bPassedInTrick = 0;
    m_Flags.m_bOppositeHead = 1;
    m_bOppositeOut = 0;
    StopWaiting();
    m_pSeatPanels->ResetForRound();
    m_Cards.StartDeal();
    Control(IDC_POINTS)->show();
    RedrawPointsArea();
    m_Flags.m_nOwnTeamScore = 0;
    m_Flags.m_nOtherTeamScore = 0;
    m_Flags.m_bScoreBoxShown = 1;
    RepaintAll();
    m_Hint.AttachRoundState(m_Cards.RoundState());
}

// ---- the status set-up (timer 9) -----------------------------------------------------------

void CTableView::StatusSetup() {
    CTableState& st = m_State;
    CSeatClock& clock = m_pSeatPanels->Clock();
    const bool onlooker = IsOnlooker();
    if (m_Flags.m_nSetupState == 2) {
        // Both timers stop before any phase is wound up, so a branch that needs a further tick has
        // to start its own timer.
        CGameFormView::KillTimer(kWaitClockTimer);
        CGameFormView::KillTimer(kStatusSetupTimer);
        clock.m_bShown = 0;
        clock.Repaint();
        // Applies only while the clock stands at the own seat. The status bit is removed before
        // the handler for the hide choice runs, and the tick ends there.
        if (st.HasStatus(TS_WAITING_SHOW) && clock.GetSeat() == kOwnView) {
            st.RemoveStatus(TS_WAITING_SHOW);
            OnJiaoPaiHide();
            return;
        }
        if (st.HasStatus(TS_WAITING_SHOW_LL) && clock.GetSeat() == kOwnView) {
            st.RemoveStatus(TS_WAITING_SHOW_LL);
            OnJiaoPaiLLHide();
            return;
        }
        if (st.HasStatus(TS_WAITING_MINGPAI)) {
            // SetStatus replaces the whole word, whereas the branch below removes one bit and adds
            // another. With the state back at 0 the play phase can then be set up by a later tick.
            st.SetStatus(TS_WAITING_THROW);
            PlaySound(kSoundMingPai, 5);
            BlockingPause(100);
            PlaySound(kSoundPhase, 5);
            m_Cards.ShowCentreCard(0);
            m_Cards.SetCentreCardFaceUp(0);
            m_Painter.RepaintCentre();
            ShowBankerHand();
            m_Flags.m_nSetupState = 0;
            return;
        }
        if (st.HasStatus(TS_WAITING_MINGPAI_HAND)) {
            st.RemoveStatus(TS_WAITING_MINGPAI_HAND);
            st.AddStatus(TS_WAITING_THROW);
            // All six play areas are cleared first and then painted in one pass over their common
            // rectangle, not seat by seat.
            TableRect all{};
            for (int v = 0; v < kSeatViews; ++v) {
                m_Cards.ClearPlay(v);
                TableRect r;
                m_Cards.GetSeatPanelRect(v, r);
                // The first seat's rectangle seeds the union. Starting from the default rectangle
                // instead could stretch the area to a place no seat covers.
                all = v == 0 ? r : all.Union(r);
            }
            PaintNow(all, [this](QPainter& dc) {
                for (int v = 0; v < kSeatViews; ++v) {
                    m_Painter.DrawThrownCards(dc, v);
                }
            });
            PlaySound(kSoundMingPai, 5);
            BlockingPause(100);
            PlaySound(kSoundPhase, 5);
            m_Flags.m_nSetupState = 0;
            return;
        }
        if (st.HasStatus(TS_WAITING_JINGGONG)) {
            m_Flags.m_nSetupState = 0;
            // Time is up with tribute still due: the cards are picked anew, replacing whatever the
            // player had selected, and sent through OnJinGong.
            if (IntIn(m_JinGongInfo, 4) != 0 && !onlooker) {
                std::array<CardId, kHandSize> cards;
                m_Cards.PickTributeCards(std::clamp(IntIn(m_JinGongInfo, 8), 0, kHandSize), cards);
                m_Cards.SelectOnly(kOwnView, cards);
                // OnJinGong refuses to send unless the number selected equals this count, so it is
                // taken from the cards actually picked and not from the number asked for.
                m_nTributeCount = CTableCards::CountCards54(cards);
                RedrawSeat(kOwnView);
                OnJinGong();
            }
            SetTimer(kTributeGuardTimer, 40000);
            m_nDecisionChair = -1;
            return;
        }
        // Unlike the branches above, this one does not return. The state is 0 again and the status
        // still stands, so the return set-up further down runs in the same tick.
        if (st.HasStatus(TS_WAITING_HUANGONG)) {
            Control(IDC_RETURN)->setEnabled(false);
            m_Flags.m_nSetupState = 0;
            if (IntIn(m_HuanGongInfo, 4) != 0 && !onlooker) {
                // The delay grows with the chair number, so the seats do not all step at the same
                // moment: chair 1 gets 200, chair 5 gets 1000.
                SetTimer(kReturnStepTimer, GetOwnChair() * 200);
                SetTimer(kReturnPollTimer, 4000);
            }
            SetTimer(kReturnGuardTimer, 40000);
            m_nDecisionChair = -1;
        }
    }

    // B: the first set-up that runs marks the status as set up.
    int& state = m_Flags.m_nSetupState;
    const std::uint32_t status = st.GetStatus();
    const int current = ChairToView(st.GetCurrentChair());
    bool ran = false;
    // No status means no phase to set up, so the tick stops its own timer.
    if (state == 0 && status == 0) {
        CGameFormView::KillTimer(kStatusSetupTimer);
        return;
    }
    if (state == 0 && st.HasStatus(TS_WAITING_JINGGONG)) {
        state = 1;
        ran = true;
        clock.Repaint();
        CGameFormView::KillTimer(kStatusSetupTimer);
        // The running count of returned cards is cleared here, in the tribute phase, ahead of the
        // return that adds to it in OnHuangong and HuanGongStep.
        m_nReturnedCount = 0;
        // Only a seated player who owes tribute gets the clock, the button and a ready-made
        // selection; everyone else sees the waiting notice.
        if (IntIn(m_JinGongInfo, 4) != 0 && !onlooker) {
            clock.StartFor(kOwnView, st.GetWaitSeconds(TS_WAITING_JINGGONG));
            SetTimer(kWaitClockTimer, 1000);
            m_Cards.SelectAll54(kOwnView, 0);
            std::array<CardId, kHandSize> cards;
            m_Cards.PickTributeCards(std::clamp(IntIn(m_JinGongInfo, 8), 0, kHandSize), cards);
            m_Cards.SelectOnly(kOwnView, cards);
            m_nTributeCount = CTableCards::CountCards54(cards);
            RedrawSeat(kOwnView);
            if (CCardGameApp* app = CardApp()) {
                app->ShowControl(Control(IDC_TRIBUTE), true);
            }
            Control(IDC_TRIBUTE)->setEnabled(true);
            m_pSeatPanels->HideWait();
            // The picked tribute is sent straight away. OnJinGong hides the button only if the
            // request succeeded, so after a failure it is still there for the player to try again.
            OnJinGong();
        } else {
            m_pSeatPanels->m_bWaitShown = 1;
            m_pSeatPanels->RedrawWait();
        }
    }
    if (state == 0 && st.HasStatus(TS_WAITING_HUANGONG)) {
        state = 1;
        ran = true;
        st.RemoveStatus(TS_WAITING_JINGGONG);
        m_pSeatPanels->HideWait();
        // The guard timer started when tribute time ran out has no more use once the return phase
        // begins.
        CGameFormView::KillTimer(kTributeGuardTimer);
        clock.Repaint();
        CGameFormView::KillTimer(kStatusSetupTimer);
        if (IntIn(m_HuanGongInfo, 4) != 0 && !onlooker) {
            // A non-zero int at 444 shortens the return to 10 seconds; otherwise it gets the time
            // set for the tribute status.
            const int seconds =
                IntIn(m_HuanGongInfo, 444) != 0 ? 10 : st.GetWaitSeconds(TS_WAITING_JINGGONG);
            clock.StartFor(kOwnView, seconds);
            SetTimer(kWaitClockTimer, 1000);
            m_Cards.SetAllSlots(kOwnView, 0);
            if (CCardGameApp* app = CardApp()) {
                app->ShowControl(Control(IDC_RETURN), true);
            }
            // Cards go back group by group, starting with the lowest group number in the list. The
            // group and its size are kept in members because OnHuangong checks the selection
            // against them and moves them on.
            m_nReturnGroup = NextGroup(m_HuanGongInfo, 1);
            m_nReturnGroupCount = GroupSize(m_HuanGongInfo, m_nReturnGroup);
            // The same equality is tested at the start of OnHuangong, so the button is enabled
            // only for a selection that method would accept.
            Control(IDC_RETURN)
                ->setEnabled(m_Cards.CountSelected64(kOwnView) == m_nReturnGroupCount);
            m_pSeatPanels->HideWait2();
            m_pSeatPanels->m_bMarksShown = 1;
            m_pSeatPanels->m_nMarkCount = m_nReturnGroupCount;
            m_pSeatPanels->m_nMarkGroup = m_nReturnGroup;
            m_pSeatPanels->DrawMarks(m_nReturnGroupCount, m_nReturnGroup);
        } else {
            m_pSeatPanels->m_bWait2Shown = 1;
            m_pSeatPanels->RedrawWait2();
            clock.m_bShown = 0;
            clock.Repaint();
        }
    }
    if (state == 0 && st.HasStatus(TS_WAITING_SHOW)) {
        state = 1;
        ran = true;
        // This question puts the clock on the own seat whoever the current chair is. The
        // TS_WAITING_SHOW_LL branch below follows the current chair instead and shows its buttons
        // only when that is the own seat.
        clock.StartFor(kOwnView, st.GetWaitSeconds(TS_WAITING_SHOW));
        clock.Repaint();
        SetTimer(kWaitClockTimer, 1000);
        if (CCardGameApp* app = CardApp()) {
            app->ShowControl(Control(IDC_SHOW), true);
            app->ShowControl(Control(IDC_NOSHOW), true);
        }
    }
    if (state == 0 && st.HasStatus(TS_WAITING_SHOW_LL)) {
        state = 1;
        ran = true;
        RedrawClockArea();
        // Uses the waiting time of TS_WAITING_SHOW, so both questions last equally long.
        clock.StartFor(current, st.GetWaitSeconds(TS_WAITING_SHOW));
        clock.Repaint();
        SetTimer(kWaitClockTimer, 1000);
        const bool own = current == kOwnView;
        if (CCardGameApp* app = CardApp()) {
            app->ShowControl(Control(IDC_SHOW_LL), own);
            app->ShowControl(Control(IDC_NOSHOW_LL), own);
        }
    }
    if (state == 0 && st.HasStatus(TS_WAITING_MINGPAI)) {
        state = 1;
        ran = true;
        clock.StartFor(current, kShownMingPaiSeconds);
    }
    if (state == 0 && st.HasStatus(TS_WAITING_MINGPAI_HAND | TS_WAITING_THROW)) {
        state = 1;
        ran = true;
        for (int v = 0; v < kSeatViews; ++v) {
            m_Cards.ClearPlay(v);
            m_Painter.RepaintPlay(v);
        }
        clock.StartFor(current, kShownMingPaiSeconds);
        // The clock is started and then hidden: it still times the phase, but players do not see
        // it.
        clock.m_bShown = 0;
        SetTimer(kWaitClockTimer, 1000);
    }
    if (state == 0 && std::find(std::begin(kPlayStates), std::end(kPlayStates), status) !=
                          std::end(kPlayStates)) {
        state = 1;
        ran = true;
        clock.Start(current);
        clock.m_bDriven = 1;
        clock.Repaint();
        m_Painter.RepaintCentre();
        m_pSeatPanels->HideWait2();
        StartClock();
        // The phase clock's tick and the set-up tick both end here; during play the clock is run
        // by StartClock.
        CGameFormView::KillTimer(kWaitClockTimer);
        CGameFormView::KillTimer(kStatusSetupTimer);
        for (int id : {IDC_START, IDC_SHOW, IDC_NOSHOW, IDC_SHOW_LL, IDC_NOSHOW_LL}) {
            Control(id)->hide();
        }
        // An empty history means that the seat to move leads. The mode is set before the buttons
        // are placed, because their placement depends on m_bLead.
        clock.SetMode(st.IsHistoryEmpty());
        clock.Repaint();
        // Onlookers never get the action buttons, even when the seat they watch at the own
        // position is to move.
        if (current == kOwnView && !onlooker) {
            ShowActionButtons(true);
            PlaceActionButtons(clock.m_bLead != 0);
            Control(IDC_THROW)->setEnabled(CanThrow());
            Control(IDC_PASS)->setEnabled(CanPass());
        }
    }
    if (state == 0 && st.HasStatus(TS_WAITING_AUCTION)) {
        state = 1;
        ran = true;
        ShowAuctionDialog();
        if (m_pAuctionDlg != nullptr) {
            // Bids that came before this tick stay in the list.
            if (m_nAuctionBids == 0) {
                PrepareAuctionDialog();
            }
            m_pAuctionDlg->show();
            m_pAuctionDlg->raise();
            m_pAuctionDlg->activateWindow();
        }
    }
    // Once set up (or with nothing to set up) later ticks change nothing until the next
    // status word, which starts the timer again: it stops here instead of running on.
    if (!ran || state == 1) {
        CGameFormView::KillTimer(kStatusSetupTimer);
    }
}

// ---- the auction and the banker's hand -----------------------------------------------------

void CTableView::DestroyAuctionDialog() {
    if (m_pAuctionDlg != nullptr) {
        CAuctionDlg* dialog = m_pAuctionDlg;
        // The member is cleared before the dialog is stopped and deleted, so code reached from
        // those calls sees no dialog and a nested call here does nothing.
        m_pAuctionDlg = nullptr;
        dialog->StopCountdown();
        dialog->hide();
        delete dialog;
    }
}

void CTableView::ShowAuctionDialog() {
    if (m_pAuctionDlg != nullptr) {
        return;
    }
    CCardGameApp* app = CardApp();
    if (app == nullptr) {
        return;
    }
    // The dialog is built on this host, so the host must outlive it. It is replaced only when no
    // dialog exists, as the test at the top ensures. The connection is looked up for each bid, and
    // without one the bid reports failure.
    m_pAuctionHost = std::make_unique<CAppAuctionHost>(*app, m_Cards, [this](int pass, int bid) {
        CCardGameConnection* c = Connection();
        return c != nullptr && c->REQ_AuctionBanker(pass, bid);
    });
    m_pAuctionDlg = new CAuctionDlg(*m_pAuctionHost, window());
    // The view owns the dialog and deletes it in DestroyAuctionDialog. Qt must not delete it on
    // close as well, or m_pAuctionDlg would dangle.
    m_pAuctionDlg->setAttribute(Qt::WA_DeleteOnClose, false);
    m_pAuctionDlg->OnInitDialog();
    m_nAuctionBids = 0;
    PrepareAuctionDialog();
}

void CTableView::PrepareAuctionDialog() {
    const int lowest = m_State.GetAuctionMinimum();
    // kAuctionStartValue stands for "no minimum yet" and is passed on as 0; any other value is
    // handed over unchanged.
    m_pAuctionDlg->SetLowestAtStart(lowest == kAuctionStartValue ? 0 : lowest);
    m_pAuctionDlg->SetCountdownSeconds(m_State.m_TableInfo.nAuctionSeconds);
    m_pAuctionDlg->SetFirstBidder(m_State.GetCurrentChair());
    m_pAuctionDlg->Reset();
}

void CTableView::AddAuctionBid(const void* body, int length) {
    if (m_pAuctionDlg != nullptr && body != nullptr && length > 0) {
        // StatusSetup reads this count: from the first bid on it no longer prepares the dialog
        // again, which would reset it.
        ++m_nAuctionBids;
        m_pAuctionDlg->AddBid(body, static_cast<std::size_t>(length));
    }
}

void CTableView::OnAuctionFinished() {
    DestroyAuctionDialog();
    m_Cards.SetShowMode(1);
    m_Cards.ShowCentreCard(1);
    m_Painter.RepaintCentre();
    m_pSeatPanels->HideWait();
    m_Painter.RepaintCentre();
    PlaySound(kSoundMingPai, 5);
    GAME_TABLE_INFO& info = m_State.m_TableInfo;
    // Every chair is written, not just the one that changes, so no side from an earlier round
    // survives: nRoundSeat gets 1 and the others 0.
    for (int chair = 0; chair < kChairCount; ++chair) {
        info.SeatRecords[chair].bySide = chair == info.nRoundSeat ? 1 : 0;
    }
    m_State.SetStatus(TS_WAITING_MINGPAI);
    CSeatClock& clock = m_pSeatPanels->Clock();
    clock.StartFor(ChairToView(m_State.GetCurrentChair()), kShownMingPaiSeconds);
    clock.m_bShown = 0;
    m_pSeatPanels->RedrawSeat(ChairToView(info.nRoundSeat));
    m_State.RepaintTable();
    SetTimer(kShowClockTimer, 1000);
}

// Lays the banker's cards out again around the middle of the row and refreshes all the seats. A
// banker chair that maps to no view is ignored.
void CTableView::ShowBankerHand() {
    const int view = ChairToView(m_State.m_TableInfo.nBankerSeat);
    if (view < 0) {
        return;
    }
    std::array<CardId, kHandSize> cards;
    const int count = m_Cards.GetSeatCards(view, cards);
    int faceDown = 0;
    for (int i = 0; i < count; ++i) {
        faceDown += cards[static_cast<std::size_t>(i)] == kFaceDownCard ? 1 : 0;
    }
    // Half of the unused slots go in front, which centres the hand: with 54 slots and 30 cards it
    // starts at slot 12.
    m_Cards.FillSlots54((kHandSize - count) / 2, view, std::span(cards).first(count));
    // A single face-down card is enough to skip sorting, since its value is not known.
    if (faceDown == 0) {
        m_Cards.SortSeatCards(view);
    }
    RedrawSeat(view);
    RepaintAll();
    for (int v = 0; v < kSeatViews; ++v) {
        m_pSeatPanels->RedrawSeat(v);
    }
}

// ---- tribute and its return ----------------------------------------------------------------

void CTableView::OnJinGong() {
    // Sends nothing unless exactly the due number of cards is selected. StatusSetup selects first
    // and then calls this, both when the phase starts and when its time runs out.
    if (m_Cards.CountSelected(kOwnView) != m_nTributeCount) {
        return;
    }
    std::array<CardId, kHandSize> cards;
    const int n = m_Cards.GetSelectedCards(kOwnView, cards);
    // Spreads the seats' requests by chair number: chair 0 does not wait, chair 5 pauses for 50.
    BlockingPause(GetOwnChair() * 10);
    CCardGameConnection* c = Connection();
    if (c != nullptr && c->REQ_JinGong(cards, n)) {
        Control(IDC_TRIBUTE)->hide();
        m_Cards.SelectAll54(kOwnView, 0);
        RedrawSeat(kOwnView);
    }
}

// Returns one group per call. After a successful send it either prepares the next group for the
// player or, when the list is used up, closes the return; in both cases the hand values are
// reported at the end.
void CTableView::OnHuangong() {
    if (m_Cards.CountSelected64(kOwnView) != m_nReturnGroupCount) {
        return;
    }
    std::array<CardId, kHandSlots> cards;
    // The request always carries kHandSize entries however many are selected, so the unused ones
    // must hold kNoCard.
    std::fill(cards.begin(), cards.end(), kNoCard);
    const int n = m_Cards.GetSelectedCardsN(kOwnView, cards, kHandSlots);
    m_nReturnedCount += n;
    // With the list 1, 1, 3, 3 the first call brings the count to 2 of 4, so group 3 comes next;
    // the second brings it to 4 and is sent as final.
    const bool final = m_nReturnedCount >= ReturnCount(m_HuanGongInfo);
    CCardGameConnection* c = Connection();
    const bool sent = c != nullptr && c->REQ_HuanGong(std::span(cards).first(kHandSize), kHandSize,
                                                      final ? 1 : 0, m_nReturnGroupCount);
    if (sent) {
        const int next = final ? 0 : NextGroup(m_HuanGongInfo, m_nReturnGroup + 1);
        if (next != 0) {
            m_pSeatPanels->HideWait2();
            m_nReturnGroup = next;
            m_nReturnGroupCount = GroupSize(m_HuanGongInfo, next);
            m_pSeatPanels->EraseMarks();
            m_pSeatPanels->m_bMarksShown = 1;
            m_pSeatPanels->m_nMarkCount = m_nReturnGroupCount;
            m_pSeatPanels->m_nMarkGroup = m_nReturnGroup;
            m_pSeatPanels->DrawMarks(m_nReturnGroupCount, m_nReturnGroup);
            m_Cards.SetAllSlots(kOwnView, 0);
            RepaintAll();
        } else {
            Control(IDC_RETURN)->hide();
            m_pSeatPanels->EraseMarks();
            m_pSeatPanels->m_bWait2Shown = 1;
            m_pSeatPanels->RedrawWait2();
            CGameFormView::KillTimer(kReturnStepTimer);
            // The connection cannot be null here, because a send only succeeds with one.
            c->REQ_HuanGongFinish();
            m_pSeatPanels->Clock().m_bShown = 0;
            m_pSeatPanels->Clock().Repaint();
            m_Cards.SetAllSlots(kOwnView, 0);
            RepaintAll();
        }
    }
    m_Cards.SelectAll54(kOwnView, 0);
    // The hand values after the return: a value counts when the hand still holds a card
    // of it that was not just returned.
    std::array<int, kHandValueCount> values{};
    for (const CARD_SLOT& slot : m_Cards.m_HandSlots[kOwnView]) {
        if (!slot.bShow || !IsValidCard(slot.nCard) ||
            CTableCards::IsListed(std::span(cards).first(static_cast<std::size_t>(n)),
                                  slot.nCard)) {
            continue;
        }
        const int v = ToInt(GetValueIndex(slot.nCard));
        if (v >= 1 && v < kHandValueCount) {
            values[static_cast<std::size_t>(v)] = 1;
        }
    }
    // Values 15 and 16 are reported as held whatever the hand contains.
    values[15] = values[16] = 1;
    if (c != nullptr) {
        c->REQ_HandValues(values);
    }
}

// Finishes the return for the player: it picks all the cards still owed, whatever their group, and
// sends them in one go through OnHuangong. If nothing is owed or nothing can be picked, it just
// reports the finish and stops its timer.
void CTableView::HuanGongStep() {
    const int remaining = ReturnCount(m_HuanGongInfo) - m_nReturnedCount;
    CCardGameConnection* c = Connection();
    if (remaining > 0) {
        m_nReturnGroupCount = remaining;
        std::array<CardId, kHandSize> cards;
        m_Cards.PickReturnCards(remaining, cards);
        m_Cards.SetAllSlots(kOwnView, 0);
        m_Cards.SelectOnly64(kOwnView, cards, kHandSlots);
        m_nReturnGroupCount = m_Cards.CountSelected64(kOwnView);
        if (m_nReturnGroupCount > 0) {
            // Set back so that the addition in OnHuangong lands exactly on the total and the send
            // counts as final. With 6 owed, 2 returned and 4 picked it is 6 - 4 = 2, then 2 + 4 =
            // 6. Had only 3 been picked, it would be 3 + 3 = 6.
            m_nReturnedCount = ReturnCount(m_HuanGongInfo) - m_nReturnGroupCount;
            OnHuangong();
            return;
        }
    }
    if (c != nullptr) {
        c->REQ_HuanGongFinish();
    }
    Control(IDC_RETURN)->hide();
    CGameFormView::KillTimer(kReturnStepTimer);
}

void CTableView::OnHuanGongPoll(const void* body, int length) {
    if (body == nullptr || length < 20) {
        return;
    }
    // A non-zero answer ends the polling. On zero the timer goes on, and a confirmation is sent
    // once the own seat has returned everything it owed.
    if (IntAt(body, 16) != 0) {
        CGameFormView::KillTimer(kReturnPollTimer);
        return;
    }
    if (IntIn(m_HuanGongInfo, 4) != 0 && m_nReturnedCount >= ReturnCount(m_HuanGongInfo)) {
        if (CCardGameConnection* c = Connection()) {
            c->REQ_HuanGongConfirm();
        }
    }
}

// Reports the same flags as the end of OnHuangong, but from the hand as it stands, with no
// just-returned cards to leave out.
void CTableView::SendHandValues() {
    std::array<int, kHandValueCount> values{};
    for (const CARD_SLOT& slot : m_Cards.m_HandSlots[kOwnView]) {
        if (slot.bShow && IsValidCard(slot.nCard)) {
            const int v = ToInt(GetValueIndex(slot.nCard));
            if (v >= 1 && v < kHandValueCount) {
                values[static_cast<std::size_t>(v)] = 1;
            }
        }
    }
    values[15] = values[16] = 1;
    if (CCardGameConnection* c = Connection()) {
        c->REQ_HandValues(values);
    }
}

void CTableView::StoreHandValues(const void* body, int length) {
    // The server's answer holds the 17 flags from +16 (the layout of the request).
    m_HandValues.fill(0);
    if (body == nullptr || length < 16 + 4 * kHandValueCount) {
        return;
    }
    for (int v = 0; v < kHandValueCount; ++v) {
        m_HandValues[static_cast<std::size_t>(v)] = IntAt(body, 16 + 4 * v) != 0 ? 1 : 0;
    }
}

void CTableView::StartSeatClock(const void* body, int length) {
    if (body == nullptr || length < 20) {
        return;
    }
    const int chair = IntAt(body, 16);
    const int view = ChairToView(chair);
    // An unknown chair is dropped before m_nDecisionChair, the clock or the mark changes.
    if (view < 0) {
        return;
    }
    m_nDecisionChair = chair;
    m_pSeatPanels->Clock().StartFor(view, 99);
    SetTimer(kDecisionClockTimer, 1000);
    m_pSeatPanels->SetDecidingMark(chair, 1);
    m_pSeatPanels->RedrawSeat(view);
    RepaintAll();
}

void CTableView::HideChoiceButtons() {
    for (int id : {IDC_SHOW, IDC_NOSHOW, IDC_SHOW_LL, IDC_NOSHOW_LL}) {
        Control(id)->hide();
    }
}

// ---- the end of a game ---------------------------------------------------------------------

void CTableView::OnGameEnd(const GAME_RESULT_INFO& result) {
    // The reset comes first because it ends the phase, the clocks and any auction dialog; the
    // final hands are laid out on the table it leaves.
    ResetTable();
    for (int chair = 0; chair < kChairCount; ++chair) {
        const int view = ChairToView(chair);
        if (view < 0) {
            continue;
        }
        std::array<CardId, kHandSize> cards;
        int n = 0;
        for (int i = 0; i < kHandSize; ++i) {
            const CardId card = result.nAllHands[chair][i];
            if (IsValidCard(card)) {
                // Valid cards are packed to the front, so gaps in the result's list do not become
                // gaps in the hand; n ends up as the number of real cards.
                cards[static_cast<std::size_t>(n++)] = card;
            }
        }
        std::fill(cards.begin() + n, cards.end(), kNoCard);
        m_Cards.SetSeatHand(view, n, std::span(cards).first(static_cast<std::size_t>(n)));
        m_Cards.SortSeatCards(view);
        m_Cards.SetFaceUpAll(view, 0);
        m_Cards.SetSeatSpacing(view, 0);
        RedrawSeat(view);
    }
    RepaintAll();
    m_Cards.ShowCentreCard(1);
    m_Painter.RepaintCentre();
    auto* frame = dynamic_cast<CMainFrame*>(window());
    if (CAdvertBetView* advert = frame != nullptr ? frame->AdvertView() : nullptr) {
        advert->AddRoundScores(&result);
    }
    const int own = GetOwnChair();
    // The game counts as unfinished only when the result flag is 1 and the own chair is not marked
    // done. The chair's range is tested before it is used as an index, and an own chair outside it
    // counts as finished.
    m_bGameFinished =
        (result.nResultFlags == 1 && own >= 0 && own < kChairCount && result.bChairDone[own] == 0)
            ? 0
            : 1;
    ShowResultDialog(result);
}

void CTableView::ShowResultDialog(const GAME_RESULT_INFO& result) {
    // A result still on show is continued first, because the dialog was given a pointer to
    // m_LastResult, which is about to be overwritten.
    if (m_pResultDlg->IsShown()) {
        m_pResultDlg->OnContinue();
    }
    // Kept in m_State so that the pointer handed to the dialog stays valid after the caller's
    // result is gone.
    m_State.m_LastResult = result;
    m_pResultDlg->ShowResult(m_nLastWidth / 2, m_nLastHeight / 2, &m_State.m_LastResult);
}

void CTableView::ContinueNextGame() {
    CGameApp* app = GetGameApp();
    // A running turn clock means that play is still going on, so nothing may be reset.
    if (app == nullptr || app->GetMainWnd() == nullptr || IsTimerRunning(kTurnClockTimer)) {
        return;
    }
    if (IsOnlooker()) {
        m_Cards.ShowCentreCard(0);
        m_Painter.RepaintCentre();
    } else if (m_State.m_TableInfo.bySeriesMode != 1) {
        HideStartButton();
    } else if (m_State.m_TableInfo.byRoundStarted == 0) {
        return;
    }
    // Has to follow the tests above: it clears m_TableInfo, which they read.
    ResetAfterGame();
    OnReady();
}

// ---- resets --------------------------------------------------------------------------------

void CTableView::ResetTable() {
    AutoPlayOff();
    Control(IDC_AUTO_ON)->hide();
    Control(IDC_AUTO_OFF)->hide();
    // With state and status both 0, a StatusSetup tick still to come finds nothing to set up and
    // only stops its timer.
    m_Flags.m_nSetupState = 0;
    m_State.SetStatus(0);
    StopClock();
    m_Cards.KillAutoPassTimer();
    // The phase clocks and polls end with the table.
    for (int id : {kStatusSetupTimer, kWaitClockTimer, kShowClockTimer, kReturnStepTimer,
                   kReturnPollTimer, kDecisionClockTimer, kOfflineCheckTimer, kPassEnableTimer}) {
        CGameFormView::KillTimer(id);
    }
    m_pSeatPanels->Clock().Clear();
    ShowActionButtons(false);
    ShowSortButtons(false);
    // The trick points are held both here and in m_Logic, so they must be cleared together or the
    // two would disagree.
    m_State.m_nTrickPoints = 0;
    m_Logic.SetTrickPoints(0);
    RedrawPointsArea();
    m_bSelectToggle.fill(0);
    DestroyAuctionDialog();
    m_pSeatPanels->ClearAll();
    m_pSeatPanels->SetAllFlag(0);
    m_bNoBiggler = 0;
    m_fNoBigglerAlpha = 0.0F;
    CGameFormView::KillTimer(kNoBigglerTimer);
}

// Clears the table for the next game, including the whole table info. While the turn clock runs it
// leaves all that alone and resets only the count of dealt cards.
void CTableView::ResetAfterGame() {
    if (!IsTimerRunning(kTurnClockTimer)) {
        m_Cards.LayoutDeck();
        m_Cards.FillDeck();
        m_Cards.InitPlaySlots();
        m_Cards.InitOwnHandSlots();
        // Covers the views numbered below the own one; the own hand was set up by InitOwnHandSlots
        // just before.
        for (int v = 0; v < kOwnView; ++v) {
            for (CARD_SLOT& slot : m_Cards.m_HandSlots[static_cast<std::size_t>(v)]) {
                slot.bShow = 0;
            }
        }
        m_Cards.ClearCentreCard();
        m_pSeatPanels->Clock().Clear();
        m_pSeatPanels->ClearAll();
        RedrawPointsArea();
        auto* frame = dynamic_cast<CMainFrame*>(window());
        if (CAdvertBetView* advert = frame != nullptr ? frame->AdvertView() : nullptr) {
            advert->update();
        }
        m_State.m_TableInfo = GAME_TABLE_INFO{};
        m_Flags.m_bScoreBoxShown = 0;
        // -1 means that no slot or value is under the pointer; an old index could point at a card
        // that is gone.
        m_nHoverSlot = m_nShownHoverSlot = m_nHoverValue = -1;
        RepaintAll();
    }
    m_Cards.m_nDealt = 0;
}

void CTableView::OnTableReset() {
    ResetAfterGame();
    HideStartButton();
    m_pSeatPanels->SetAllFlag(0);
    m_pSeatPanels->ClearAll();
    m_pSeatPanels->ClearReady();
    StartWaiting();
}

// ---- leave requests, the online reply, the resync ------------------------------------------

void CTableView::OnLeaveAsk(const void* body, int length) {
    CExitReplyDlg::Actions actions;
    // The reply is sent when the player answers, so the connection is looked up then and not
    // captured now. Without one the callback returns false.
    actions.sendReply = [this](int user, int value, int answer) {
        CCardGameConnection* c = Connection();
        return c != nullptr && c->REQ_LeaveReply(user, value, answer);
    };
    ShowLeaveAskPopup(this, body, length, std::move(actions));
}

void CTableView::OnLeaveReply(const void* body, int length) {
    // The int at 28 is the last field read, so 32 bytes are needed.
    if (body == nullptr || length < 32) {
        return;
    }
    CCardGameApp* app = CardApp();
    if (app == nullptr) {
        return;
    }
    const std::string replier = app->GetUserName(IntAt(body, 0));
    const std::string asker = app->GetUserName(IntAt(body, 16));
    // The chat text uses tags such as <c=...>, so names pass through MarkupSafe to keep their own
    // characters from being read as markup. The temporary strings behind c_str() live until the
    // whole call is done.
    AppendChat(StringFormat("\r\n<c=%d>%s%s%s中途退出!\r\n", 2906200, MarkupSafe(replier).c_str(),
                            IntAt(body, 28) != 0 ? "允许" : "拒绝", MarkupSafe(asker).c_str()));
}

void CTableView::OnOnlineReply(const void* body, int length) {
    if (body == nullptr || length < 20) {
        return;
    }
    if (CCardGameApp* app = CardApp()) {
        app->ShowSystemMessageBox(IntAt(body, 16) == GetOwnChair() ? "回复在线" : "不需要回复", 0);
    }
}

// Clears the table and asks for its state again. If the request succeeds, the cards are restored
// in place; if not, the program is marked for relaunch, disconnected and closed.
void CTableView::ResyncTable() {
    ResetTable();
    CCardGameConnection* c = Connection();
    if (c != nullptr && c->REQ_GetTableInfo()) {
        m_Cards.RestoreAfterReconnect();
        // The own seat is refreshed only when the status is non-zero, that is, when a phase is
        // under way.
        if (m_State.GetStatus() != 0) {
            m_pSeatPanels->UpdateOwnSeat();
        }
        RepaintAll();
        return;
    }
    CGameApp* app = GetGameApp();
    if (app != nullptr) {
        // The mark is set before the connection drops and the window closes, so it is already in
        // place for whatever those two steps set off.
        app->SetRelaunch(1);
        if (CGameConnection* connection = app->GetConnection()) {
            connection->Disconnect();
        }
        if (CMainWindowAccess* main = app->GetMainWnd()) {
            // The close is posted, not sent, so it is handled after this method has returned and
            // the view is not destroyed while still running it.
            PostMessageTo(main->GetWindowTarget(), WM_CLOSE, 0, 0);
        }
    }
}

} // namespace krel
