// What the player does on the table: the start button, selecting cards with the mouse, the
// throw and pass with their checks and requests, the hint, the select and sort buttons, the
// show answers, an onlooker's request to see a hand and the count note over a hovered card.

#include "framework/app/GameApp.h"
#include "framework/ui/ChatMarkup.h"
#include "framework/ui/SkinLibrary.h"
#include "game/dialogs/ExitDlgs.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/QtGeometry.h"
#include "game/table/SeatPanels.h"
#include "game/table/SoundIds.h"
#include "game/table/TableView.h"
#include "platform/core/MessageCore.h"
#include "platform/qt/Drawing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace krel {

namespace {

// Turns the player's clicks and pointer moves into card selections, throws, passes and requests.
// Selection lives in m_Cards; after a change the hand is redrawn and the throw button is enabled
// again by CanThrow. ThrowCards and PassTurn send a request with m_bAwaitingAnswer set, then apply
// the answer in a fixed order: own hand, clock, the next seat's play area and, if the turn
// returns, the buttons. A refused request ends in ResyncTable instead of a local guess. The hover
// note has its own small cycle of two timers, one to show it and one to take it away.
constexpr int kClickFlags = 5;
constexpr int kHoverNoteWidth = 50;
constexpr int kHoverNoteHeight = 30;
constexpr int kHoverDelayMs = 500;
constexpr int kHoverNoteMs = 1500;
constexpr int kPassEnableDelayMs = 1000;
constexpr int kSeeHandColour = 2906200;
constexpr int kIconInformation = 0x40;

// Null both when there is no application and when it is of another type, so one test in the caller
// covers the two cases.
CCardGameApp* GameApp() {
    return dynamic_cast<CCardGameApp*>(GetGameApp());
}

int Sound(int id, int flags) {
    CGameApp* app = GetGameApp();
    return app != nullptr ? app->PlaySound(id, flags) : 0;
}

} // namespace

// ---- helpers --------------------------------------------------------------------------

bool CTableView::IsOnlookerUser() const {
    // With no application object the user counts as a player, not an onlooker.
    const CGameApp* app = GetGameApp();
    return app != nullptr && app->IsLookOn() != 0;
}

int CTableView::OwnChair() const {
    const CGameApp* app = GetGameApp();
    // Gives -1 without an application object, which is no valid chair.
    return app != nullptr ? app->GetChairNo() : -1;
}

CSeatClock* CTableView::SeatClock() {
    // The clock belongs to the seat panels, so it is null as long as they do not exist, and
    // callers have to test for that.
    return m_pSeatPanels != nullptr ? &m_pSeatPanels->Clock() : nullptr;
}

// Meant to run once: each further call would add a second connection, and a click would then run
// its handler twice.
void CTableView::ConnectPlayControls() {
    setMouseTracking(true); // the count note follows the pointer without a button down
    // The form's buttons carry their captions (no skin picture paints them here).
    static const std::pair<int, const char*> kCaptions[] = {
        {IDC_START, "开始"},        {IDC_THROW, "出牌"},        {IDC_PASS, "不出"},
        {IDC_HINT, "提示"},         {IDC_LOOKCARD, "看牌"},     {IDC_AUTO_ON, "托管"},
        {IDC_AUTO_OFF, "取消托管"}, {IDC_SELECT_SINGLES, "单"}, {IDC_SELECT_PAIRS, "对"},
        {IDC_SELECT_TRIPLES, "三"}, {IDC_SELECT_BOMBS, "炸"},   {IDC_SORT_B, "正序"},
        {IDC_SORT_A, "倒序"},       {IDC_SORT_C, "张数"},       {IDC_SHOW, "亮牌"},
        {IDC_NOSHOW, "不亮"},       {IDC_SHOW_LL, "亮牌"},      {IDC_NOSHOW_LL, "不亮"},
        {IDC_TRIBUTE, "进贡"},      {IDC_RETURN, "还贡"}};
    for (const auto& [id, caption] : kCaptions) {
        // The cast gives null for a missing control and for one that is no push button; both are
        // skipped, so a form may lack some of these buttons.
        if (auto* button = qobject_cast<QPushButton*>(Control(id))) {
            button->setText(QString::fromUtf8(caption));
        }
    }
    auto connect = [this](int id, void (CTableView::*handler)()) {
        if (auto* button = qobject_cast<QPushButton*>(Control(id))) {
            // The view is given as context object, so Qt drops the connection when the view is
            // destroyed and the lambda cannot run on a dead view.
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, handler] { (this->*handler)(); });
        }
    };
    connect(IDC_START, &CTableView::OnReady);
    connect(IDC_THROW, &CTableView::OnThrowButton);
    connect(IDC_PASS, &CTableView::OnPassButton);
    connect(IDC_HINT, &CTableView::OnHint);
    connect(IDC_SELECT_SINGLES, &CTableView::OnSelectSingles);
    connect(IDC_SELECT_PAIRS, &CTableView::OnSelectPairs);
    connect(IDC_SELECT_TRIPLES, &CTableView::OnSelectTriples);
    connect(IDC_SELECT_BOMBS, &CTableView::OnSelectBombs);
    connect(IDC_SORT_B, &CTableView::OnSortMode0);
    connect(IDC_SORT_A, &CTableView::OnSortMode1);
    connect(IDC_SORT_C, &CTableView::OnSortMode2);
    connect(IDC_SHOW, &CTableView::OnJiaoPaiShow);
    connect(IDC_NOSHOW, &CTableView::OnJiaoPaiHide);
    connect(IDC_SHOW_LL, &CTableView::OnJiaoPaiLLShow);
    connect(IDC_NOSHOW_LL, &CTableView::OnJiaoPaiLLHide);
    connect(IDC_LOOKCARD, &CTableView::OnKanPaiAsk);
    connect(IDC_AUTO_ON, &CTableView::OnAutoPlayButton);
    connect(IDC_AUTO_OFF, &CTableView::OnAutoPlayOffButton);
    connect(IDC_TRIBUTE, &CTableView::OnJinGong);
    connect(IDC_RETURN, &CTableView::OnHuangong);
}

// ---- checks and buttons ---------------------------------------------------------------

bool CTableView::CanThrow() {
    const CSeatClock* clock = SeatClock();
    if (clock == nullptr) {
        return false;
    }
    // The selection is judged for the seat the clock stands on, not for the own view, so the
    // answer changes with the turn as well as with the selection.
    return m_Cards.SelectionBeatsTable(clock->GetSeat(), clock->m_bLead) != 0;
}

bool CTableView::CanPass() {
    const CSeatClock* clock = SeatClock();
    return clock != nullptr && m_Cards.PassAllowed(clock->m_bLead) != 0;
}

// Showing is refused for an onlooker but hiding is not, so callers can hide buttons without asking
// who is watching.
void CTableView::ShowPhaseButton(QWidget* button, int show) {
    if (button == nullptr) {
        return;
    }
    if (show) {
        if (!IsOnlookerUser()) {
            button->show();
        }
        return;
    }
    // The skin library has to prepare the button while it is still visible, so this comes before
    // the hide.
    GetSkinLibrary().PrepareHide(button);
    button->hide();
}

void CTableView::ShowActionButtons(int show) {
    if (IsOnlookerUser()) {
        return;
    }
    if (!show) {
        for (int id : {IDC_PASS, IDC_THROW, IDC_HINT}) {
            ShowPhaseButton(Control(id), 0);
        }
        return;
    }
    ShowPhaseButton(Control(IDC_PASS), 1);
    ShowPhaseButton(Control(IDC_THROW), 1);
    // The hint button appears only when there is a play to beat. The lead flag is read from the
    // clock, so the clock must already stand on the new turn when this is called.
    const CSeatClock* clock = SeatClock();
    const bool lead = clock != nullptr && clock->m_bLead != 0;
    ShowPhaseButton(Control(IDC_HINT), lead ? 0 : 1);
    // Gives the automatic step its delay for this turn; without the restart automatic play would
    // rest on whatever timer an earlier turn left behind.
    if (m_bAutoPlay) {
        StartTimer(kAutoPlayTimer, 1500);
    }
}

void CTableView::PlaceActionButtons(int lead) {
    const int w = m_nLastWidth;
    const int y = m_nLastHeight - 232;
    if (QWidget* pass = Control(IDC_PASS)) {
        // At a width of 1000 a leader gets pass at 439 and throw at 521, 18 pixels apart.
        // Otherwise they stand at 389 and 571, which leaves 118 pixels free between them.
        pass->setGeometry(lead ? w / 2 - 61 : w / 2 - 111, y, 64, 30);
    }
    if (QWidget* thrower = Control(IDC_THROW)) {
        thrower->setGeometry(lead ? w / 2 + 21 : w / 2 + 71, y, 64, 30);
    }
}

void CTableView::EnableThrowButton() {
    if (QWidget* button = Control(IDC_THROW)) {
        // Has to follow each change of the selection or of the turn, because the button keeps its
        // old state until then.
        button->setEnabled(CanThrow());
    }
}

void CTableView::OnPassEnableTimer() {
    CGameFormView::KillTimer(kPassEnableTimer);
    if (QWidget* button = Control(IDC_PASS)) {
        // Asks again when the delay is over, since the turn or the lead may have changed during
        // that second.
        button->setEnabled(CanPass());
    }
}

void CTableView::EnablePassButton() {
    // With fewer than 5 active players the button follows CanPass at once; from 5 on, the answer
    // waits one second. OnReady sets the count to 6, so a new round begins with the delay.
    if (m_Flags.m_nActivePlayers < 5) {
        if (QWidget* button = Control(IDC_PASS)) {
            button->setEnabled(CanPass());
        }
        return;
    }
    StartTimer(kPassEnableTimer, kPassEnableDelayMs);
}

void CTableView::ShowSortButtons(int show) {
    constexpr int kAll[] = {IDC_SELECT_SINGLES, IDC_SELECT_PAIRS, IDC_SELECT_TRIPLES,
                            IDC_SELECT_BOMBS,   IDC_SORT_C,       IDC_SORT_A,
                            IDC_SORT_B};
    if (!show) {
        for (int id : kAll) {
            if (QWidget* w = Control(id)) {
                GetSkinLibrary().PrepareHide(w);
                w->hide();
            }
        }
        return;
    }
    for (int id :
         {IDC_SELECT_SINGLES, IDC_SELECT_PAIRS, IDC_SELECT_TRIPLES, IDC_SELECT_BOMBS, IDC_SORT_C}) {
        if (QWidget* w = Control(id)) {
            w->show();
        }
    }
    CCardGameApp* app = GameApp();
    const int sortFlag = app != nullptr ? app->Settings().nSortFlag : 0;
    // The two order buttons share one role, and only the one that leads to the other order is
    // shown. Flag 1, reversed order, shows IDC_SORT_B; flags 0 and 2 show IDC_SORT_A.
    QWidget* shown = Control(sortFlag == 1 ? IDC_SORT_B : IDC_SORT_A);
    QWidget* hidden = Control(sortFlag == 1 ? IDC_SORT_A : IDC_SORT_B);
    if (hidden != nullptr) {
        GetSkinLibrary().PrepareHide(hidden);
        hidden->hide();
    }
    if (shown != nullptr) {
        shown->show();
    }
}

// ---- start, throw and pass ------------------------------------------------------------

void CTableView::OnReady() {
    CCardGameApp* app = GameApp();
    if (!m_bPlayAllowed || app == nullptr || IsOnlookerUser()) {
        return;
    }
    // Both automatic-play buttons go before the request is sent, so neither is left over from the
    // round before.
    for (int id : {IDC_AUTO_ON, IDC_AUTO_OFF}) {
        ShowPhaseButton(Control(id), 0);
    }
    krel::SetExitRequestsLeft(1); // the leave dialogs' counter
    m_Flags.m_nActivePlayers = 6;
    // The record is 32 zeroed bytes with four ints at its start, in the order user, room, table,
    // chair. With 4-byte ints they fill bytes 0 to 15 and the rest stays zero; a changed order
    // would change what the server reads.
    std::uint8_t record[32] = {};
    const int fields[4] = {app->GetUserID(), app->GetRoomID(), app->GetTableNo(),
                           app->GetChairNo()};
    std::memcpy(record, fields, sizeof fields);
    CCardGameConnection* connection = Connection();
    std::string error;
    // Without a connection the error text stays empty, but the outcome is the same as for a
    // refused request: the message box, then the main window closes.
    if (connection == nullptr || !connection->REQ_Ready(error, record)) {
        app->ShowSystemMessageBox(error, kIconInformation);
        app->CloseMainWindow();
        return;
    }
    Sound(sound::kClick, kClickFlags);
    // The start button goes and the seat is marked only after the request has succeeded.
    ShowPhaseButton(Control(IDC_START), 0);
    if (auto* panels = m_pSeatPanels.get()) {
        panels->MarkReady(app->GetChairNo());
        panels->RedrawSeat(kOwnView);
    }
    update();
}

void CTableView::OnThrowButton() {
    ThrowCards(-1);
    // A move made by hand sets the count of automatic plays back. Timers call ThrowCards directly
    // and so leave that count alone.
    m_State.ResetAutoPlayCount();
}

void CTableView::OnPassButton() {
    PassTurn(1);
    m_State.ResetAutoPlayCount();
}

// Sends the selected cards and, once accepted, carries the table over to the next turn. It returns
// nothing: callers that need to know the outcome look at the clock's turn. kind is only passed on
// to the request. The CanThrow test is made here again, because timers and the right mouse button
// come this way too.
void CTableView::ThrowCards(int kind) {
    if (!m_bPlayAllowed || IsOnlookerUser() || m_bAwaitingAnswer || !CanThrow()) {
        return;
    }
    CSeatClock* clock = SeatClock();
    CCardGameConnection* connection = Connection();
    if (clock == nullptr || connection == nullptr) {
        return;
    }
    // The note is tied to a slot of the present hand, which is about to change.
    EraseHoverNote();
    std::array<CardId, kHandSize> cards;
    const int count = m_Cards.GetSelectedCards(kOwnView, cards);
    if (count == 0) {
        return;
    }
    TableViewFlags& f = m_Flags;
    f.m_bMustPlayEnded = 0;
    // A must-play duty that has begun ends with a throw that holds no joker and leaves cards in
    // the hand: 3 plain cards out of 10 end it, while the same 3 as the last cards do not.
    if (f.m_bMustPlay && f.m_bMustPlayStarted && m_Cards.CountJokers(cards, count) == 0 &&
        count < m_Cards.CountSeatCards(kOwnView)) {
        f.m_bMustPlay = 0;
        f.m_bMustPlayStarted = 0;
        f.m_bMustPlayEnded = 1;
    }
    m_bOppositeOut = 0;
    // Kept apart from lead, which the request can overwrite with the next seat's lead. The old
    // value is needed further down to clear the other plays.
    const int leading = clock->m_bLead;
    std::array<CardId, kHandSize> corrected;
    corrected.fill(kNoCard);
    int next = -1;
    int lead = leading;
    // Blocks a second throw, a pass, the turn timeout and the automatic step while the request is
    // out. It is cleared directly after the call, before any return, because the repeated throw
    // below would otherwise be turned away.
    m_bAwaitingAnswer = 1;
    const bool sent = connection->REQ_ThrowCards(cards, corrected, next, lead, kind);
    m_bAwaitingAnswer = 0;
    // An answer that names no seat at this table counts as a refusal, even if the request itself
    // succeeded.
    if (!sent || ChairToView(next) < 0) {
        const int fixes = CTableCards::CountCards54(corrected);
        // The counter is 1 during the nested call, so a second refusal skips this branch and goes
        // to ResyncTable instead of repeating without end.
        if (fixes > 0 && m_nThrowCorrections == 0) {
            // The server names the cards it takes: throw exactly those, once.
            m_Cards.SelectOnly(kOwnView, std::span<const CardId>(corrected.data(), fixes));
            RedrawSeat(kOwnView);
            Sound(sound::kOwnThrow, 4);
            ++m_nThrowCorrections;
            ThrowCards(-1);
            --m_nThrowCorrections;
            return;
        }
        ResyncTable();
        return;
    }
    m_Flags.m_bPassedInTrick = 0;
    ShowActionButtons(0);
    // Set only after an accepted throw, and after the ending test above, so the throw that begins
    // the duty can never be the one that ends it.
    if (f.m_bMustPlay && !f.m_bMustPlayStarted) {
        f.m_bMustPlayStarted = 1;
    }
    // The new hand is what was not selected, so the selection must stay untouched from the reading
    // of the thrown cards up to this point.
    std::array<CardId, kHandSize> rest;
    const int left = m_Cards.GetUnselectedCards(kOwnView, rest);
    m_Cards.SetSeatHand(kOwnView, left, rest);
    RedrawSeat(kOwnView);
    if (auto* panels = m_pSeatPanels.get()) {
        panels->RedrawSeat(kOwnView);
    }
    // The leader's play opens a new round on the table, so what the other seats still show is
    // taken away.
    if (leading) {
        m_Cards.RemoveOtherPlays(kOwnView);
    }
    clock->Redraw(kOwnView);
    m_Cards.SetPlay(kOwnView, count, cards);
    m_Painter.RepaintPlay(kOwnView);
    const int nextView = ChairToView(next);
    // The clock moves before the buttons are shown, since ShowActionButtons, CanThrow and CanPass
    // read their seat and lead from it.
    clock->Start(nextView);
    clock->SetMode(lead);
    clock->Repaint();
    m_State.m_TableInfo.nCurrentChair = next; // the table's copy follows the turn
    // The next seat's earlier play goes as its turn begins, so its area stands empty until it
    // acts.
    m_Cards.RemovePlay(nextView);
    m_Painter.RemovePlayArea(nextView);
    // Scoring and sound take an array of full hand length, so the thrown cards go to the front and
    // the rest is kNoCard.
    std::array<CardId, kHandSize> padded;
    padded.fill(kNoCard);
    std::copy_n(cards.begin(), count, padded.begin());
    m_Logic.AddCardPoints(OwnChair(), padded.data(), kHandSize);
    // Read only after the cards have been added, so that the redraw below shows the points with
    // this throw included.
    m_State.m_nTrickPoints = m_Logic.GetTrickPoints();
    RedrawPointsArea();
    m_Cards.PlayPlaySound(padded, 5);
    // The turn can come straight back to the thrower. The buttons hidden above are then shown
    // again and checked against the new state.
    if (nextView == kOwnView && !IsOnlookerUser()) {
        m_Cards.RemoveOtherPlays(kOwnView);
        ShowActionButtons(1);
        EnableThrowButton();
        EnablePassButton();
        ApplyTakeOverTime();
    }
}

// Clears the selection and the hover note first, even if the pass is then refused by the tests
// below. A leader cannot pass, and a pass is sent only from the own turn with no other request
// out. withSound at 0 silences both the click and the pass sound.
void CTableView::PassTurn(int withSound) {
    EraseHoverNote();
    m_Cards.KillAutoPassTimer();
    m_Cards.SelectAll54(kOwnView, 0);
    RedrawSeat(kOwnView);
    CSeatClock* clock = SeatClock();
    CCardGameConnection* connection = Connection();
    if (IsOnlookerUser() || clock == nullptr || connection == nullptr || m_bAwaitingAnswer ||
        clock->GetSeat() != kOwnView || clock->m_bLead) {
        return;
    }
    TableViewFlags& f = m_Flags;
    f.m_bMustPlayEnded = 0;
    // Passing before the must-play duty has begun gives it up. Once it has begun a pass leaves it
    // in force, and ThrowCards decides when it ends.
    if (f.m_bMustPlay && !f.m_bMustPlayStarted) {
        f.m_bMustPlay = 0;
        f.m_bMustPlayStarted = 0;
        f.m_bMustPlayEnded = 1;
    }
    int next = -1;
    int lead = 0;
    // As in ThrowCards, the flag keeps timers and clicks from starting another move until the
    // answer is in.
    m_bAwaitingAnswer = 1;
    const bool sent = connection->REQ_PassCards(next, lead);
    m_bAwaitingAnswer = 0;
    // Nothing on the table has been moved yet, so a refused pass can go straight to the resync.
    if (!sent || ChairToView(next) < 0) {
        ResyncTable();
        return;
    }
    ShowActionButtons(0);
    m_bOppositeOut = 0;
    if (withSound) {
        Sound(sound::kClick, 4);
    }
    clock->Redraw(kOwnView);
    const int nextView = ChairToView(next);
    clock->Start(nextView);
    clock->SetMode(lead);
    clock->Repaint();
    m_State.m_TableInfo.nCurrentChair = next;
    m_Cards.RemovePlay(nextView);
    m_Painter.RemovePlayArea(nextView);
    // Written only for a pass the server has accepted.
    WritePassMemory(1);
    if (nextView == kOwnView && !IsOnlookerUser()) {
        ShowActionButtons(1);
        EnableThrowButton();
        EnablePassButton();
        ApplyTakeOverTime();
    }
    if (withSound) {
        Sound(sound::kPass, 5);
    }
    m_bNoBiggler = 0;
}

// ---- hint, select, sort ---------------------------------------------------------------

void CTableView::OnHint() {
    EraseHoverNote();
    // The old selection is dropped first, so what is selected afterwards is the hint alone.
    m_Cards.SelectAll54(kOwnView, 0);
    std::array<CardId, kHandSize> codes;
    int count = 0;
    if (m_Hint.NextHint(codes, count) != 0 && count > 0) {
        Sound(sound::kClick, kClickFlags);
        for (int i = 0; i < count; ++i) {
            const CardId card = codes[static_cast<std::size_t>(i)];
            // The first own slot that holds the card and is not chosen yet.
            for (int slot = 0; slot < kHandSize; ++slot) {
                const CARD_SLOT& s = m_Cards.m_HandSlots[kOwnView][static_cast<std::size_t>(slot)];
                // The test for slots already chosen matters when a hint names the same card twice:
                // the first copy takes one slot, and the second must move on to another slot that
                // holds it.
                if (s.bShow && s.nCard == card && !s.bSelected) {
                    m_Cards.SetSelected(kOwnView, slot, 1);
                    break;
                }
            }
        }
        EnableThrowButton();
    } else {
        // Having no hint means having nothing to play, so the button acts as a pass, including its
        // reset of the automatic-play count.
        OnPassButton();
    }
    RedrawSeat(kOwnView);
}

// Each group button works as a switch: the first press selects the group, the next only clears the
// selection. Index 0 to 2 select cards held once, twice or three times, so index 1 asks for a
// count of 2; index 3 stands for the bombs.
void CTableView::OnSelectGroup(int index) {
    if (index < 0 || index > 3) {
        return;
    }
    Sound(sound::kClick, kClickFlags);
    m_Cards.SelectAll54(kOwnView, 0);
    // A reference, so the flip near the end writes into the array. The loop below skips this entry
    // for the same reason.
    auto& toggle = m_bSelectToggle[static_cast<std::size_t>(index)];
    if (toggle == 0) {
        if (index == 3) {
            m_Cards.SelectBombCards(kOwnView);
        } else {
            m_Cards.SelectCountOf(kOwnView, index + 1);
        }
        for (int k = 0; k < 4; ++k) {
            if (k != index) {
                m_bSelectToggle[static_cast<std::size_t>(k)] = 0;
            }
        }
    }
    RedrawSeat(kOwnView);
    toggle = toggle ? 0 : 1;
    EnableThrowButton();
}

// Hides its own button and shows the one for the reversed order, the same pairing that
// ShowSortButtons rebuilds from nSortFlag.
void CTableView::OnSortMode0() {
    Sound(sound::kClick, kClickFlags);
    m_Cards.SortByWeight();
    ShowPhaseButton(Control(IDC_SORT_B), 0);
    if (QWidget* other = Control(IDC_SORT_A)) {
        other->show();
    }
    if (CCardGameApp* app = GameApp()) {
        app->Settings().nSortFlag = 0;
    }
    RedrawSeat(kOwnView);
}

void CTableView::OnSortMode1() {
    Sound(sound::kClick, kClickFlags);
    m_Cards.SortByWeightReversed();
    ShowPhaseButton(Control(IDC_SORT_A), 0);
    if (QWidget* other = Control(IDC_SORT_B)) {
        other->show();
    }
    if (CCardGameApp* app = GameApp()) {
        app->Settings().nSortFlag = 1;
    }
    RedrawSeat(kOwnView);
}

void CTableView::OnSortMode2() {
    Sound(sound::kClick, kClickFlags);
    m_Cards.SortByCount(kOwnView);
    if (CCardGameApp* app = GameApp()) {
        // The two order buttons stay as they are; with flag 2 ShowSortButtons later offers
        // IDC_SORT_A.
        app->Settings().nSortFlag = 2;
    }
    RedrawSeat(kOwnView);
}

// ---- show answers and the onlooker's request ------------------------------------------

void CTableView::AnswerShow(int id, int show) {
    CCardGameConnection* connection = Connection();
    if (connection == nullptr) {
        return;
    }
    // The two LL buttons use a request of their own, and only the pair that was asked is hidden
    // afterwards.
    const bool last = id == IDC_SHOW_LL || id == IDC_NOSHOW_LL;
    const bool sent = last ? connection->REQ_JiaoPaiLL(show) : connection->REQ_JiaoPai(show);
    // On a failed request the buttons and the clock stay, so the player can answer again.
    if (!sent) {
        return;
    }
    for (int button : last ? std::array<int, 2>{IDC_SHOW_LL, IDC_NOSHOW_LL}
                           : std::array<int, 2>{IDC_SHOW, IDC_NOSHOW}) {
        ShowPhaseButton(Control(button), 0);
    }
    // The wait clock is stopped so that its expiry cannot start the setup step after the answer
    // has been given.
    CGameFormView::KillTimer(kWaitClockTimer);
    CSeatClock* clock = SeatClock();
    if (clock != nullptr) {
        clock->Redraw(clock->GetSeat());
    }
    m_Flags.m_nSetupState = 0;
    // Only IDC_NOSHOW also hides the clock; IDC_NOSHOW_LL leaves it shown.
    if (id == IDC_NOSHOW && clock != nullptr) {
        clock->m_bShown = 0;
        clock->Redraw(clock->GetSeat());
    }
}

void CTableView::OnKanPaiAsk() {
    CGameApp* app = GetGameApp();
    if (app == nullptr || !IsOnlookerUser()) {
        return;
    }
    // There is nothing to ask for when the seat holds no cards or its hand already lies face up.
    if (m_Cards.CountSeatCards(kOwnView) == 0 || m_Cards.IsFirstFaceUp(kOwnView)) {
        return;
    }
    Sound(sound::kClick, kClickFlags);
    // The button is disabled before the request goes out, and the timer started below limits how
    // soon it can be asked again.
    if (QWidget* button = Control(IDC_LOOKCARD)) {
        button->setEnabled(false);
    }
    SetTimer(kLookCardTimer, kLookCardPeriod);
    if (CCardGameConnection* connection = Connection()) {
        connection->REQ_KanPaiAsk();
    }
    char line[512];
    // The line carries chat markup for its colour, so the name has to be escaped or its characters
    // could be read as markup too.
    std::snprintf(line, sizeof line, " <c=%d>请求%s给我看牌\r\n", kSeeHandColour,
                  EscapeChatText(app->GetSeatDisplayName(app->GetChairNo())).c_str());
    app->AddChatMessage(line);
}

// ---- mouse ----------------------------------------------------------------------------

void CTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown(event->position().toPoint());
    } else if (event->button() == Qt::RightButton) {
        OnRButtonDown(event->position().toPoint());
    }
}

void CTableView::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event->position().toPoint());
}

void CTableView::ClearOwnSelection(bool slots64) {
    // Counted before the clearing, as the count decides whether there was anything to click away.
    // With nothing selected there is no sound and no redraw, but the group switches are reset all
    // the same.
    const int selected =
        slots64 ? m_Cards.CountSelected64(kOwnView) : m_Cards.CountSelected(kOwnView);
    if (slots64) {
        m_Cards.SetAllSlots(kOwnView, 0);
    } else {
        m_Cards.SelectAll54(kOwnView, 0);
    }
    if (selected > 0) {
        Sound(sound::kClick, kClickFlags);
        RedrawSeat(kOwnView);
        if (QWidget* button = Control(IDC_THROW)) {
            button->setEnabled(false);
        }
    }
    m_bSelectToggle.fill(0);
}

void CTableView::OnLButtonDown(QPoint at) {
    if (IsOnlookerUser()) {
        return;
    }
    // A left click takes control back from automatic play, even if it then misses the cards.
    AutoPlayOff();
    EraseHoverNote();
    TableRect area;
    m_Cards.GetSeatCardRect(kOwnView, area);
    if (!area.Contains(at.x(), at.y())) {
        return;
    }
    // The hit test works in coordinates of the hand's own area, hence the subtraction. A negative
    // slot means the point lies on no card.
    const int slot = m_Cards.HitTestOwnHand(at.x() - area.left, at.y() - area.top);
    if (slot < 0) {
        return;
    }
    if (m_Cards.IsSelected(kOwnView, slot)) {
        m_Cards.SetSelected(kOwnView, slot, 0);
    } else {
        CCardGameApp* app = GameApp();
        m_Cards.SetSelected(kOwnView, slot, 1);
        // With this setting a click selects all cards of the same face along with the one hit.
        // Taking a card back always affects that one card.
        if (app != nullptr && app->Settings().nSelectSame != 0) {
            m_Cards.SelectSameFace(kOwnView, slot, 1);
        }
    }
    Sound(sound::kClick, kClickFlags);
    RedrawSeat(kOwnView);
    EnableThrowButton();
    // In the tribute phases the choice must have exact size: with m_nReturnGroupCount at 2, the
    // button is off at 1 and at 3 cards. A tribute must in addition be the strongest selection.
    if (m_State.HasStatus(TS_WAITING_HUANGONG)) {
        if (QWidget* button = Control(IDC_RETURN)) {
            button->setEnabled(m_Cards.CountSelected64(kOwnView) == m_nReturnGroupCount);
        }
    } else if (m_State.HasStatus(TS_WAITING_JINGGONG)) {
        if (QWidget* button = Control(IDC_TRIBUTE)) {
            button->setEnabled(m_Cards.CountSelected64(kOwnView) == m_nTributeCount &&
                               m_Cards.SelectionIsStrongest() != 0);
        }
    }
}

void CTableView::OnRButtonDown(QPoint at) {
    AutoPlayOff();
    EraseHoverNote();
    TableRect area;
    m_Cards.GetSeatCardRect(kOwnView, area);
    // The tribute phases count and clear through the 64-slot methods, play through the 54-card
    // ones, so the phase is settled before anything is cleared.
    const bool tribute =
        m_State.HasStatus(TS_WAITING_JINGGONG) || m_State.HasStatus(TS_WAITING_HUANGONG);
    if (area.Contains(at.x(), at.y())) {
        const int slot = m_Cards.HitTestOwnHand(at.x() - area.left, at.y() - area.top);
        if (slot < 0) {
            ClearOwnSelection(tribute);
            if (m_State.HasStatus(TS_WAITING_HUANGONG)) {
                if (QWidget* button = Control(IDC_RETURN)) {
                    button->setEnabled(false);
                }
            }
            return;
        }
        QWidget* thrower = Control(IDC_THROW);
        // A right click on a card is a shortcut for the throw button and works only when that
        // button could be pressed itself. Beside the cards a right click clears the selection.
        if (thrower != nullptr && thrower->isEnabled() && thrower->isVisible()) {
            OnThrowButton();
        }
        return;
    }
    ClearOwnSelection(tribute);
}

void CTableView::OnMouseMove(QPoint at) {
    TableRect area;
    m_Cards.GetSeatCardRect(kOwnView, area);
    if (!area.Contains(at.x(), at.y())) {
        m_nCursorMode = kCursorArrow;
        CGameFormView::KillTimer(kHoverTimer);
        // All three go back to -1, so that coming back to the same card shows its note again.
        m_nHoverSlot = m_nShownHoverSlot = m_nHoverValue = -1;
        return;
    }
    const int slot = m_Cards.HitTestOwnHand(at.x() - area.left, at.y() - area.top);
    m_nCursorMode = slot >= 0 ? kCursorHand : kCursorArrow;
    // Notes are for hands that do not fit one row: with m_nRowCards at 20 a hand of 21 qualifies,
    // one of 20 does not. The half-second wait starts only when the slot changes, so small moves
    // on one card do not put it off.
    if (m_Cards.CountSeatCards(kOwnView) > m_Cards.m_nRowCards && slot != m_nHoverSlot) {
        m_nHoverSlot = slot;
        SetTimer(kHoverTimer, kHoverDelayMs);
    }
}

void CTableView::OnHoverTimer(int id) {
    if (id == kHoverTimer) {
        OnHoverRest();
        return;
    }
    // Any other id is the note's own timer: its time is over, so it stops and the note goes.
    CGameFormView::KillTimer(id);
    EraseHoverNote();
}

void CTableView::OnHoverRest() {
    if (m_nHoverSlot >= 0 && m_nHoverSlot != m_nShownHoverSlot) {
        EraseHoverNote();
        ShowHoverNote();
    }
    // Stored even when no note came up, so a rest on the same card does not try again.
    m_nShownHoverSlot = m_nHoverSlot;
    CGameFormView::KillTimer(kHoverTimer);
}

void CTableView::EraseHoverNote() {
    if (m_rcHoverNote.isEmpty()) {
        return;
    }
    const QRect note = m_rcHoverNote;
    // The rectangle is emptied before the repaint, because DrawHoverNote draws as long as it is
    // not empty. The copy keeps the area that has to be restored.
    m_rcHoverNote = QRect();
    RepaintScene(note);
}

void CTableView::ShowHoverNote() {
    if (m_nHoverSlot < 0 || m_nHoverSlot >= kHandSlots) {
        return;
    }
    const CARD_SLOT& hovered =
        m_Cards.m_HandSlots[kOwnView][static_cast<std::size_t>(m_nHoverSlot)];
    const int v = static_cast<int>(m_Cards.Rules().GetValue(hovered.nCard));
    if (v == m_nHoverValue) {
        return;
    }
    m_nHoverValue = v;
    const int k = m_Cards.CountSameValue(kOwnView, hovered.nCard);
    std::array<CardId, kHandSize> list;
    const int c = m_Cards.GetSeatCards(kOwnView, list);
    // With 30 cards and 20 to a row j starts at 30 - 20 + 3 = 13. The test below keeps it inside
    // the hand arrays before it is used as an index.
    int j = c - m_Cards.m_nRowCards + 3;
    if (j < 0 || j >= kHandSize) {
        return;
    }
    const int w = static_cast<int>(
        m_Cards.Rules().GetValue(m_Cards.m_HandSlots[kOwnView][static_cast<std::size_t>(j)].nCard));
    int n = c - j;
    while (j + 1 < n && j + 1 < c &&
           static_cast<int>(m_Cards.Rules().GetValue(list[static_cast<std::size_t>(j + 1)])) == w) {
        ++j;
        --n;
    }
    // A note needs at least 4 cards of the value and a slot not beyond j: with j at 13 slot 13
    // still gets one, slot 14 does not.
    if (k <= 3 || j < m_nHoverSlot) {
        return;
    }
    TableRect area;
    m_Cards.GetSeatCardRect(kOwnView, area);
    // Slot positions are relative to the hand's area. The note starts 15 pixels left of the card
    // and, being 30 high, ends right at the card's top edge.
    m_rcHoverNote = QRect(area.left + hovered.nX - 15, area.top + hovered.nY - 30, kHoverNoteWidth,
                          kHoverNoteHeight);
    // Set before the repaint, which draws the number from this field.
    m_nHoverNoteCount = k;
    RepaintScene(m_rcHoverNote);
    SetTimer(kHoverNoteTimer, kHoverNoteMs);
}

void CTableView::DrawHoverNote(QPainter& dc) {
    if (m_rcHoverNote.isEmpty()) {
        return;
    }
    const int x = m_rcHoverNote.x();
    const int y = m_rcHoverNote.y();
    // Without the picture the text is still drawn on its own.
    if (!m_hbmNote.isNull()) {
        DrawTransparent(dc, x, y, kHoverNoteWidth, kHoverNoteHeight, m_hbmNote, 0, 0,
                        kTableKeyColor);
    }
    // "%d张": the digits and one double-byte character.
    const std::string digits = std::to_string(m_nHoverNoteCount);
    // Longer text starts further left, one pixel for each byte: one digit gives 3 and an offset of
    // 14, two digits give 4 and 13.
    const int bytes = static_cast<int>(digits.size()) + 2;
    auto* panels = m_pSeatPanels.get();
    const QFont font = panels != nullptr ? panels->NameFont(kOwnView) : m_ButtonFont;
    dc.save();
    dc.setFont(font);
    dc.setPen(Qt::black);
    // drawText takes the baseline, so the font's ascent is added to put the top of the text 5
    // pixels below the note's edge.
    dc.drawText(x + 17 - bytes, y + 5 + QFontMetrics(font).ascent(),
                QString::fromStdString(digits) + QStringLiteral("张"));
    dc.restore();
}

// Redraws the table as it stands now inside one rectangle, so callers change their state first and
// repaint afterwards.
void CTableView::RepaintScene(const QRect& rect) {
    PaintNow(ToTableRect(rect), [this](QPainter& dc) { DrawTableNow(dc); });
}

} // namespace krel
