// The table view's reactions within a trick: plays, passes, a new trick, a shown hand, the
// scores, an onlooker's view of a hand and its permission, and the own turn's preparation.

#include "base/Saturating.h"
#include "game/session/CardGameApp.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "platform/core/StringFormat.h"
#include "platform/qt/Wait.h"

#include <algorithm>
#include <cstring>

namespace krel {

namespace {

constexpr int kSoundPass = 2012;
constexpr int kSoundShown = 2005;
constexpr int kSoundScore = 2011;
constexpr int kSoundSeeCards = 2009;

// Copies the bytes out, so the offset needs no alignment. It checks no bounds: callers compare the
// record length with what they read before calling it.
std::int32_t IntAt(const void* body, int offset) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(body) + offset, sizeof value);
    return value;
}

// The played cards of a play record: count at +80, cards from +84, padded with -1.
int ReadPlay(const void* body, int length, std::array<CardId, kHandSize>& out) {
    // Needs a length of at least 84, or the upper bound of the clamp could fall below 0. The
    // stated count is cut to the integers that really follow: with length 100, (100 - 84) / 4 = 4,
    // so a count of 9 reads 4.
    out.fill(kNoCard);
    const int n = std::clamp(IntAt(body, 80), 0, std::min(kHandSize, (length - 84) / 4));
    int k = 0;
    // Invalid ids are skipped and the valid ones close up, so the result can be smaller than the
    // stated count: 5, invalid, 9 becomes 5, 9 and returns 2.
    for (int i = 0; i < n; ++i) {
        const CardId card = IntAt(body, 84 + 4 * i);
        if (IsValidCard(card)) {
            out[static_cast<std::size_t>(k++)] = card;
        }
    }
    return k;
}

} // namespace

// The chat notice of a seat that went offline or came back, once each way.
static void OfflineNotice(CTableView& view, CSeatPanels& seats, int tv, bool offline) {
    if (tv < 0) {
        return;
    }
    const SeatPanel& seat = seats.Seat(tv);
    if (offline && seat.bNotice == 0) {
        seats.SetDecidingMark(ViewToChair(tv), 1);
        view.AppendChat(
            StringFormat("\r\n玩家:<c=255>%s<>断线!", MarkupSafe(seats.SeatName(tv)).c_str()));
    } else if (!offline && seat.bNotice != 0) {
        view.AppendChat(
            StringFormat("\r\n玩家:<c=255>%s<>连接上了!", MarkupSafe(seats.SeatName(tv)).c_str()));
        seats.SetDecidingMark(ViewToChair(tv), 0);
    }
}

void CTableView::FlushStatusSetup() {
    // A set-up still waiting for its tick belongs to an earlier status than this play: it
    // runs first, or it would later put the clock back to the round's first chair.
    if (IsTimerRunning(kStatusSetupTimer) && m_Flags.m_nSetupState == 0) {
        StatusSetup();
    }
}

// Handles a play record: player's chair at +4, next chair at +8, clock mode at +12, cards left at
// +20, kind of play at +56. A player without a view ends the handler, while a next chair without
// one just leaves the clock's seat as it is and skips clearing that seat's old play.
void CTableView::OnCardsThrown(const void* body, int length) {
    if (body == nullptr || length < 84) {
        return;
    }
    FlushStatusSetup();
    ShowActionButtons(false);
    const int tv = ChairToView(IntAt(body, 4));
    const int nv = ChairToView(IntAt(body, 8));
    if (tv < 0) {
        return;
    }
    OfflineNotice(*this, *m_pSeatPanels, tv, IntAt(body, 64) == 1);
    CSeatClock& clock = m_pSeatPanels->Clock();
    clock.Redraw(tv);
    if (nv >= 0) {
        clock.Start(nv);
    }
    clock.SetMode(IntAt(body, 12));

    std::array<CardId, kHandSize> played;
    const int n = ReadPlay(body, length, played);
    // The table play and its kind must be stored before PrepareOwnTurn at the end, whose hint
    // search takes them as the play to beat.
    m_Cards.m_TablePlay = played;
    if (nv >= 0) {
        m_Cards.RemovePlay(nv);
    }
    m_Cards.m_nTablePlayKind = IntAt(body, 56);
    m_Cards.m_nTablePlayChair = IntAt(body, 4);

    const int left = std::clamp(IntAt(body, 20), 0, kHandSize);
    std::array<CardId, kHandSize> remaining;
    remaining.fill(kNoCard);
    // For a face-up hand the played cards are first selected in the old hand and shown during a
    // pause; SetSeatHand replaces the hand afterwards. A face-down hand has nothing to show and
    // gets its new list at once.
    if (m_Cards.IsFirstFaceUp(tv)) {
        m_Cards.GetRemainingAfter(tv, remaining, std::span(played).first(n));
        m_Cards.SelectCards(tv, std::span(played).first(n));
        RedrawSeat(tv);
        BlockingPause(500);
    } else {
        m_Cards.MakeFaceDownList(tv, remaining, std::span(played).first(n));
    }
    m_Cards.SetSeatHand(tv, left, remaining);
    if (tv == kOwnView && IsOnlooker()) {
        m_Cards.SortHand();
    } else {
        m_Cards.SortSeatCards(tv);
    }
    // Measured after the hand has changed. Seats whose card area overlaps this one are redrawn
    // too, and the seat itself follows them.
    TableRect hand;
    m_Cards.GetSeatCardRect(tv, hand);
    for (int v = 0; v < kSeatViews; ++v) {
        TableRect other;
        m_Cards.GetSeatCardRect(v, other);
        if (v != tv && other.Intersects(hand)) {
            RedrawSeat(v);
        }
    }
    RedrawSeat(tv);
    m_pSeatPanels->RedrawSeat(tv);
    // Other plays are cleared before this one is set when +60 is 1, and after it when +76 is 5.
    if (IntAt(body, 60) == 1) {
        m_Cards.RemoveOtherPlays(tv);
    }
    RemovePlayArea(tv);
    m_Cards.SetPlay(tv, n, played);
    m_Painter.RepaintPlay(tv);
    m_Cards.PlayPlaySound(std::span(played).first(n), 4);
    m_Flags.m_bAutoPassing = 0;
    if (IntAt(body, 76) == 5) {
        m_Cards.RemoveOtherPlays(tv);
    }
    // m_Logic keeps the running trick total; m_State gets a copy of it for RedrawPointsArea.
    m_Logic.AddCardPoints(IntAt(body, 4), played.data(), kHandSize);
    m_State.m_nTrickPoints = m_Logic.GetTrickPoints();
    RedrawPointsArea();
    // Both tests count: with no next view the clock was not restarted and may still stand on the
    // own seat from before. Onlookers never get a turn.
    if (clock.GetSeat() == kOwnView && nv == kOwnView && !IsOnlooker()) {
        PrepareOwnTurn();
    }
}

void CTableView::OnPlayerPassed(const void* body, int length) {
    if (body == nullptr || length < 36) {
        return;
    }
    FlushStatusSetup();
    const int tv = ChairToView(IntAt(body, 4));
    if (IntAt(body, 24) != 1) {
        PlaySound(kSoundPass, 5);
    }
    // A pass record marks the offline state with 2 at +28, where a play record uses 1 at +64. tv
    // may be negative here; OfflineNotice checks that itself.
    OfflineNotice(*this, *m_pSeatPanels, tv, IntAt(body, 28) == 2);
    const int nv = ChairToView(IntAt(body, 8));
    CSeatClock& clock = m_pSeatPanels->Clock();
    if (tv >= 0) {
        clock.Redraw(tv);
    }
    if (nv >= 0) {
        clock.Start(nv);
        clock.SetMode(IntAt(body, 12));
        clock.Repaint();
        m_Cards.RemovePlay(nv);
        m_Painter.RepaintPlay(nv);
    }
    m_bPassKind2 = IntAt(body, 32) == 2 ? 1 : 0;
    if (clock.GetSeat() == kOwnView && nv == kOwnView && !IsOnlooker()) {
        PrepareOwnTurn();
    }
}

// Expects the clock to stand on the own seat already. A lead clears the others' plays and needs no
// hint; otherwise the hand is searched for cards that beat the table play, and an automatic pass
// may follow.
void CTableView::PrepareOwnTurn() {
    CSeatClock& clock = m_pSeatPanels->Clock();
    m_bOppositeOut = 0;
    const bool lead = clock.m_bLead != 0;
    Control(IDC_THROW)->setEnabled(CanThrow());
    EnablePassButton();
    ShowActionButtons(true);
    PlaceActionButtons(lead);
    if (lead) {
        m_Cards.RemoveOtherPlays(kOwnView);
        for (int v = 0; v < kOwnView; ++v) {
            m_Painter.RepaintPlay(v);
        }
    } else {
        std::array<CardId, kHandSize> hand;
        m_Cards.GetSeatCards(kOwnView, hand);
        m_Hint.Prepare(m_Cards.m_TablePlay, m_Cards.m_nTablePlayKind, hand);
        // Nothing beats the table play: the flag is set and a short timer started, except under
        // auto play.
        if (m_Hint.HasCandidates() == 0 && !m_bAutoPlay) {
            m_bNoBiggler = 1;
            SetTimer(kNoBigglerTimer, 200);
        }
        // With more than four active players, someone who has already passed in this trick passes
        // again at once. The flag is up just for the PassTurn call, and the return skips the
        // auto-pass scheduling and the clock change below.
        if (m_Flags.m_bPassedInTrick && m_Flags.m_nActivePlayers > 4) {
            m_Flags.m_bAutoPassing = 1;
            PassTurn(false);
            m_Flags.m_bAutoPassing = 0;
            return;
        }
        m_Cards.ScheduleAutoPass();
    }
    if (clock.m_bTakeOver) {
        clock.SetSeconds(m_State.GetAfterPlaySeconds());
    }
}

void CTableView::OnNewRound() {
    m_Flags.m_bPassedInTrick = 0;
    m_bPassKind2 = 0;
    WritePassMemory(0);
    m_Cards.RemoveOtherPlays(kOwnView);
    m_Cards.RemovePlay(kOwnView);
    for (int v = 0; v < kSeatViews; ++v) {
        m_Painter.RepaintPlay(v);
    }
    // Both copies must go to 0: OnCardsThrown reads the total back from m_Logic, so a value left
    // there would return with the next play.
    m_State.m_nTrickPoints = 0;
    m_Logic.SetTrickPoints(0);
    RedrawPointsArea();
}

// The record has its chair, count and cards where a play record has them, so ReadPlay serves here
// too. The pause comes last, after the cards have been repainted.
void CTableView::OnShowCards(const void* body, int length) {
    if (body == nullptr || length < 84) {
        return;
    }
    const int v = ChairToView(IntAt(body, 4));
    if (v < 0) {
        return;
    }
    m_Cards.RemoveOtherPlays(v);
    RemovePlayArea(v);
    std::array<CardId, kHandSize> cards;
    const int n = ReadPlay(body, length, cards);
    m_Cards.SetPlay(v, n, cards);
    m_Painter.RepaintPlay(v);
    PlaySound(kSoundShown, 4);
    BlockingPause(2000);
}

void CTableView::OnScoreUpdate(const void* body, int length) {
    if (body == nullptr || length < 28) {
        return;
    }
    PlaySound(kSoundScore, 4);
    m_State.m_nTrickPoints = 0;
    m_Logic.SetTrickPoints(0);
    // The team totals are rebuilt from each record, so they start at 0 or the scores would add up
    // over several updates.
    m_Flags.m_nOwnTeamScore = 0;
    m_Flags.m_nOtherTeamScore = 0;
    for (int chair = 0; chair < kChairCount; ++chair) {
        const int score = IntAt(body, 4 + 4 * chair);
        m_pSeatPanels->SetSeatValue(chair, score);
        const int view = ChairToView(chair);
        if (view >= 0) {
            // Odd views count for the own team, even ones for the other: 10 at view 1 and 20 at
            // view 3 give the own team 30. A chair without a view keeps its seat value but joins
            // neither total.
            int& total = view % 2 == 1 ? m_Flags.m_nOwnTeamScore : m_Flags.m_nOtherTeamScore;
            total = SatAdd(total, score);
        }
    }
    PaintNow(TableRect::FromSize(m_nLastWidth - 200, 0, 200, 52),
             [this](QPainter& dc) { DrawScoreBox(dc); });
    for (int v = 0; v < kSeatViews; ++v) {
        m_pSeatPanels->RedrawSeat(v);
    }
    RedrawPointsArea();
    auto* frame = window();
    if (frame != nullptr) {
        frame->update();
    }
}

// Accepts a hand just for an onlooker and for the chair being watched, and when its count matches
// the cards that seat already holds.
void CTableView::OnKanPaiCards(const void* body, int length) {
    if (body == nullptr || length < 12 || !IsOnlooker()) {
        return;
    }
    const int chair = IntAt(body, 4);
    if (chair != GetOwnChair()) {
        return;
    }
    const int v = ChairToView(chair);
    const int count = IntAt(body, 8);
    // The range of count is tested before the length, so 4 * count stays small. Five cards need 12
    // + 20 = 32 bytes.
    if (v < 0 || count != m_Cards.CountSeatCards(v) || count < 0 || count > kHandSize ||
        length < 12 + 4 * count) {
        return;
    }
    std::array<CardId, kHandSize> cards;
    cards.fill(kNoCard);
    for (int i = 0; i < count; ++i) {
        const CardId card = IntAt(body, 12 + 4 * i);
        // An invalid id keeps its place as kNoCard, unlike in ReadPlay. The hand is then sorted
        // only if the seat still counts the full number.
        cards[static_cast<std::size_t>(i)] = IsValidCard(card) ? card : kNoCard;
    }
    m_Cards.SetHandCards(v, cards);
    if (m_Cards.CountSeatCards(v) == count) {
        m_Cards.SortHand();
    }
    // 0 goes with a shown hand and visible sort buttons; OnKanPaiAllow passes 1 when it takes both
    // away.
    m_Cards.SetFaceUpAll(v, 0);
    RedrawSeat(v);
    PlaySound(kSoundSeeCards, 5);
    ShowSortButtons(true);
}

// Answers a request to see a hand, if the user id at +16 is the own one. Nonzero at +20 merely
// sorts and redraws, as the cards come through OnKanPaiCards; zero turns a shown hand back and
// clears its selection. The null test on app must precede GetUserID.
void CTableView::OnKanPaiAllow(const void* body, int length) {
    CCardGameApp* app = CardApp();
    if (body == nullptr || length < 24 || !IsOnlooker() || app == nullptr ||
        IntAt(body, 16) != app->GetUserID()) {
        return;
    }
    if (IntAt(body, 20) != 0) {
        m_Cards.SortHand();
        RedrawSeat(kOwnView);
        return;
    }
    if (m_Cards.IsFirstFaceUp(kOwnView)) {
        m_Cards.SetFaceUpAll(kOwnView, 1);
        m_Cards.SelectAll54(kOwnView, 0);
        RedrawSeat(kOwnView);
        PlaySound(kSoundSeeCards, 5);
        ShowSortButtons(false);
    }
}

} // namespace krel
