/*
 * Keeps the card slots of a card table, one row per seat for the hand and one for the cards
 * played, and answers questions about them. Fill methods write codes and visibility into fixed
 * slot arrays, layout methods give each slot an offset, and the rectangle methods add the seat's
 * origin from the layout. Selection is a flag on the hand slots, which the list methods turn into
 * card arrays for the rule checks. A hidden slot can keep its old code, so readers test bShow
 * before trusting nCard. Seats are addressed by view, the player's own hand being kOwnView, and a
 * view is checked before it is used as an index.
 */
#include "game/table/TableCards.h"

#include "rules/PlayAnalysis.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace krel {

namespace {

constexpr int kPlayRightX = (kPlaySlots - 1) * kPlayStepX; // 742: views 3 and 4 fill leftwards

CARD_SLOT EmptyTableSlot() {
    return CARD_SLOT{-1, -1, -1, -1, -1, -1, -1, -1, -1};
}

// An entry of a card list that fills a slot: a card of the six decks or the face-down mark.
bool FillsSlot(CardId code) {
    return IsValidCard(code) || code == kFaceDownCard;
}

// The number of entries that may be read: the shorter of the list and the limit. The limit must
// not be negative, since the cast to an unsigned type would make it huge and only the list's own
// length would still bound the loop.
int Entries(std::span<const CardId> list, int limit) {
    return static_cast<int>(std::min<std::size_t>(list.size(), static_cast<std::size_t>(limit)));
}

int Entries(std::span<CardId> list, int limit) {
    return static_cast<int>(std::min<std::size_t>(list.size(), static_cast<std::size_t>(limit)));
}

// Writes cards into out from its start and pads the rest of the first `limit` entries.
int Collect(std::span<CardId> out, int limit, const std::vector<CardId>& cards) {
    const int n = Entries(out, limit);
    int written = 0;
    for (int i = 0; i < n; ++i) {
        if (i < static_cast<int>(cards.size())) {
            out[static_cast<std::size_t>(i)] = cards[static_cast<std::size_t>(i)];
            ++written;
        } else {
            out[static_cast<std::size_t>(i)] = kNoCard;
        }
    }
    return written;
}

std::string RegionCode(int code) {
    return std::to_string(code);
}

} // namespace

// Only the play slots get their positions here; those of the hands come from InitOwnHandSlots,
// which needs m_nRowCards to be set first.
CTableCards::CTableCards(CTableState& state, bool smallScreen)
    : m_State(state), m_bSmallScreen(smallScreen) {
    m_RoundState.m_Rules.BuildStandardTables();
    m_TableSlots.fill(EmptyTableSlot());
    m_TablePlay.fill(kNoCard);
    InitPlaySlots();
    m_nRowCards = smallScreen ? kRowCardsSmall : kRowCardsLarge;
    // One step for each card of a full row plus 56, which is the same as the steps between the
    // cards plus 71 for the last one when the step is 15. GetSeatCardRect centres the own hand
    // with this width, even if fewer cards are shown.
    m_nOwnHandWidth = kOwnStepX * m_nRowCards + 56;
}

void CTableCards::SetViewSize(int width, int height) {
    m_nViewWidth = width;
    m_nViewHeight = height;
}

// During the tribute phase a hand can reach into the slots past kHandSize, so the hit test has to
// look at those too.
int CTableCards::SlotLimit() const {
    return m_State.InTributePhase() ? kHandSlots : kHandSize;
}

// The count comes from the game state, not from the shown slots, so the two can differ while a
// hand is being changed. Clamping keeps the layout sums in range when the state reports a negative
// or oversized count.
int CTableCards::SeatCount(int view) const {
    const int count = m_State.GetSeatCardCount(ViewToChair(view));
    return std::clamp(count, 0, kHandSlots);
}

// Layout regions are looked up by their number written as decimal text: 110 plus the view for the
// hand, 120 plus the view for the played cards. Without a layout the result is false and out is
// untouched.
bool CTableCards::RegionRect(int code, TableRect& out) const {
    return m_pLayout != nullptr && m_pLayout->GetControlRect(RegionCode(code), out);
}

// ---------------------------------------------------------------------------------------
// Construction and reset

void CTableCards::InitPlaySlots() {
    for (int view = 0; view < kSeatViews; ++view) {
        for (int i = 0; i < kPlaySlots; ++i) {
            CARD_SLOT& slot = m_PlaySlots[view][i];
            slot = CARD_SLOT{};
            slot.nCard = kNoCard;
            slot.bFaceUp = 1;
            // Slot 0 of views 3 and 4 lies at the right end and the last slot at 0. These offsets
            // stay fixed from here on, because ClearPlay resets only the code and the visibility.
            slot.nX = (view == 3 || view == 4) ? kPlayRightX - kPlayStepX * i : kPlayStepX * i;
            slot.nY = 0;
        }
    }
}

// Resets the hand slots of all views, so cards and selection are lost. The own hand gets two rows,
// with x starting again at 0 for the second one; the other seats get the compact spacing.
void CTableCards::InitOwnHandSlots() {
    for (auto& row : m_HandSlots) {
        row.fill(CARD_SLOT{});
    }
    // An onlooker must not see the cards of the seat being watched, so its slots start face down.
    const int faceUp = IsOnlooker() ? 0 : 1;
    for (int i = 0; i < kHandSlots; ++i) {
        CARD_SLOT& slot = m_HandSlots[kOwnView][i];
        const bool firstRow = i < m_nRowCards;
        slot.nX = kOwnStepX * (firstRow ? i : i - m_nRowCards);
        slot.nY = firstRow ? 14 : 62;
        slot.bSelected = 0;
        slot.bClickable = 1;
        slot.bFaceUp = faceUp;
    }
    for (int view = 0; view < kOwnView; ++view) {
        SetSeatSpacing(view, 1);
    }
}

// Puts the first row at the height of the lower one, 62, for a hand that fits in one row. It also
// drops the selection flags, because the new height is the unselected one and a flag left set
// would later lower the card too far.
void CTableCards::UseSingleRow() {
    for (int i = 0; i < m_nRowCards && i < kHandSlots; ++i) {
        CARD_SLOT& slot = m_HandSlots[kOwnView][i];
        slot.nX = kOwnStepX * i;
        slot.nY = 62;
        slot.bSelected = 0;
    }
}

void CTableCards::SetSeatSpacing(int view, int compact) {
    if (view < 0 || view >= kOwnView) {
        return;
    }
    // The step is stored because later fills lay the seat out again with it. Compact spacing is 2
    // pixels on both screen sizes; otherwise it is 10 on a small screen and 12 on a large one.
    m_SeatStep[static_cast<std::size_t>(view)] = compact == 1 ? 2 : (m_bSmallScreen ? 10 : 12);
    LaySeatSlots(view, kHandSlots);
}

void CTableCards::SetSeatSpacing64(int view, int compact) {
    SetSeatSpacing(view, compact);
}

// The slots of another seat, laid from the first shown slot (0 when none) with the stored
// step; with a fill from slot 0 this is the plain layout of the seat.
void CTableCards::LaySeatSlots(int view, int slots) {
    if (view < 0 || view >= kOwnView) {
        return;
    }
    const int step = m_SeatStep[static_cast<std::size_t>(view)];
    int first = FirstShown64(view);
    if (first < 0) {
        first = 0;
    }
    const int n = SeatCount(view);
    for (int i = 0; i < slots && i < kHandSlots; ++i) {
        CARD_SLOT& slot = m_HandSlots[view][i];
        // Positions count from the first shown slot, so a hand centred in the array still starts
        // at offset 0. Slots before it get a k below 0, which does no harm to the picture as they
        // are hidden.
        const int k = i - first;
        if (view == 0 || view == 1) {
            slot.nX = 0;
            slot.nY = k * step;
        } else if (view == 2) {
            // View 2 runs from right to left. With 5 cards, step 12 and the first shown slot at
            // 24, slot 24 gets (5 - 1 - 0) * 12 = 48 and slot 28 gets 0. The remaining views below
            // use the same sum from bottom to top.
            slot.nX = (n - 1 - k) * step;
            slot.nY = 0;
        } else {
            slot.nX = 0;
            slot.nY = (n - 1 - k) * step;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Filling slots

void CTableCards::SetSeatHandN(int view, int count, std::span<const CardId> cards, int slots) {
    if (!IsView(view)) {
        return;
    }
    count = std::clamp(count, 0, slots);
    for (int i = 0; i < slots; ++i) {
        m_HandSlots[view][i].bSelected = 0;
        // Hiding every slot first is what removes the old hand. The codes stay behind, so a slot
        // counts as empty by bShow and not by its code.
        m_HandSlots[view][i].bShow = 0;
    }
    int start = (slots - count) / 2;
    if (view == kOwnView) {
        if (m_nRowCards >= count) {
            UseSingleRow();
            // Centres the hand within the visible row rather than within the whole array. With a
            // row of 30 and 12 cards it starts at slot 9 and leaves 9 free on each side.
            start = (m_nRowCards - count) / 2;
        } else {
            // A hand of two rows lies in both rows, also after a hand of one row.
            for (int i = 0; i < slots; ++i) {
                m_HandSlots[view][i].nY = i < m_nRowCards ? 14 : 62;
            }
            // Two rows have to start at slot 0, because the row break is tied to the slot index
            // m_nRowCards.
            start = 0;
        }
    }
    int slot = start;
    const int n = Entries(cards, slots);
    for (int i = 0; i < n && slot < slots; ++i) {
        const CardId code = cards[static_cast<std::size_t>(i)];
        if (!FillsSlot(code)) {
            // Unusable entries are skipped without using up a slot, so gaps in the list don't
            // become gaps in the hand.
            continue;
        }
        m_HandSlots[view][slot].nCard = code;
        m_HandSlots[view][slot].bShow = 1;
        ++slot;
    }
    if (view != kOwnView && m_SeatStep[static_cast<std::size_t>(view)] > 0) {
        // The first shown slot has probably moved, and the offsets are measured from it. A seat
        // with no positive step keeps its old positions.
        LaySeatSlots(view, kHandSlots);
    }
}

void CTableCards::SetSeatHand(int view, int count, std::span<const CardId> cards) {
    SetSeatHandN(view, count, cards, kHandSize);
}

// A hand that fits in kHandSize is centred over that shorter range, which keeps it within reach of
// the many methods that scan only kHandSize slots. Only a larger hand uses all kHandSlots.
void CTableCards::SetSeatHand64(int view, int count, std::span<const CardId> cards) {
    if (count <= kHandSize) {
        SetSeatHand(view, count, cards);
        return;
    }
    SetSeatHandN(view, count, cards, kHandSlots);
}

// Adds cards from a given slot on without hiding or deselecting the others, so a hand can be built
// up in several calls. A start at or beyond the slot limit writes nothing. Each card's face
// follows its code: the face-down mark shows a back, a real card its face.
void CTableCards::FillSlots(int start, int view, std::span<const CardId> cards, int slots) {
    if (!IsView(view) || start < 0) {
        return;
    }
    int slot = start;
    const int n = Entries(cards, slots);
    for (int i = 0; i < n && slot < slots; ++i) {
        const CardId code = cards[static_cast<std::size_t>(i)];
        if (!FillsSlot(code)) {
            continue;
        }
        CARD_SLOT& s = m_HandSlots[view][slot];
        s.nCard = code;
        s.bShow = 1;
        s.bFaceUp = code == kFaceDownCard ? 0 : 1;
        ++slot;
    }
    if (view != kOwnView && m_SeatStep[static_cast<std::size_t>(view)] > 0) {
        LaySeatSlots(view, kHandSlots);
    }
}

void CTableCards::FillSlots54(int start, int view, std::span<const CardId> cards) {
    FillSlots(start, view, cards, kHandSize);
}

void CTableCards::FillSlots64(int start, int view, std::span<const CardId> cards) {
    FillSlots(start, view, cards, kHandSlots);
}

// Swaps the cards of a hand already on show and keeps its first slot, which is also the result.
// With nothing shown there is no position to keep, so it returns -1 and changes nothing. Selection
// flags and offsets stay as they are.
int CTableCards::SetHandCards(int view, std::span<const CardId> cards) {
    const int first = FirstShown(view);
    if (first < 0) {
        return -1;
    }
    for (int i = 0; i < kHandSize; ++i) {
        m_HandSlots[view][i].nCard = kNoCard;
    }
    int slot = first;
    const int n = Entries(cards, kHandSize);
    for (int i = 0; i < n && slot < kHandSize; ++i) {
        const CardId code = cards[static_cast<std::size_t>(i)];
        if (!FillsSlot(code)) {
            continue;
        }
        // Cards that would run past kHandSize are dropped; the list is not wrapped round to the
        // free slots before the first one.
        m_HandSlots[view][slot++].nCard = code;
    }
    // A slot without a card is not shown.
    for (int i = 0; i < kHandSize; ++i) {
        m_HandSlots[view][i].bShow = m_HandSlots[view][i].nCard == kNoCard ? 0 : 1;
    }
    return first;
}

// Shared by both play setters. It indexes the slots by view without a check and needs a count of 0
// or more, both of which its callers ensure. The result is the slot after the last one filled, or
// the start when nothing was usable.
int CTableCards::SetPlayFrom(int view, int start, std::span<const CardId> cards, int count) {
    ClearPlay(view);
    int slot = std::clamp(start, 0, kPlaySlots);
    const int n = Entries(cards, std::min(count, kPlaySlots));
    for (int i = 0; i < n && slot < kPlaySlots; ++i) {
        const CardId code = cards[static_cast<std::size_t>(i)];
        if (!FillsSlot(code)) {
            continue;
        }
        CARD_SLOT& s = m_PlaySlots[view][slot++];
        s.nCard = code;
        s.bShow = 1;
        s.bFaceUp = code == kFaceDownCard ? 0 : 1;
    }
    return slot;
}

int CTableCards::SetPlay(int view, int count, std::span<const CardId> cards) {
    if (!IsView(view)) {
        return -1;
    }
    count = std::clamp(count, 0, kPlaySlots);
    // Only view 2 and the own view are centred; the others begin at slot 0, which is the left or
    // the right end depending on the view. The count serves for centring only, as the whole list
    // is then read up to kPlaySlots.
    const int start = (view == 2 || view == kOwnView) ? (kPlaySlots - count) / 2 : 0;
    return SetPlayFrom(view, start, cards, kPlaySlots);
}

// Centres views 1 and 3 instead of view 2 and the own view. Here the cards are counted from the
// list, so empty entries don't shift the centre, and the count limits how many entries are read.
int CTableCards::SetPlayCentredSide(int view, std::span<const CardId> cards, int count) {
    if (!IsView(view)) {
        return -1;
    }
    count = std::clamp(count, 0, kPlaySlots);
    int n = 0;
    for (int i = 0; i < Entries(cards, count); ++i) {
        if (FillsSlot(cards[static_cast<std::size_t>(i)])) {
            ++n;
        }
    }
    const int start = (view == 1 || view == 3) ? (kPlaySlots - n) / 2 : 0;
    return SetPlayFrom(view, start, cards, count);
}

void CTableCards::ClearPlay(int view) {
    if (!IsView(view)) {
        return;
    }
    for (CARD_SLOT& slot : m_PlaySlots[view]) {
        slot.bShow = 0;
        slot.nCard = kNoCard;
    }
}

void CTableCards::RemovePlay(int view) {
    if (CountPlayCards(view) == 0) {
        return;
    }
    if (m_pHost != nullptr) {
        // The host is told while the slots are still shown, so GetPlayBounds can still give the
        // area that the cards cover. After ClearPlay it would be empty.
        m_pHost->RemovePlayArea(view);
    }
    ClearPlay(view);
}

// A view that matches no seat, such as -1, removes the plays of all seats.
void CTableCards::RemoveOtherPlays(int view) {
    for (int v = 0; v < kSeatViews; ++v) {
        if (v != view) {
            RemovePlay(v);
        }
    }
}

void CTableCards::SetSlotFlag54(int view, CardId card, int show) {
    if (!IsView(view)) {
        return;
    }
    for (int i = 0; i < kHandSize; ++i) {
        // Hidden slots are matched as well; otherwise a card hidden through this method could not
        // be shown again by it.
        if (m_HandSlots[view][i].nCard == card) {
            m_HandSlots[view][i].bShow = show;
        }
    }
}

void CTableCards::SetSlotFlag64(int view, CardId card, int show) {
    if (!IsView(view)) {
        return;
    }
    for (CARD_SLOT& slot : m_HandSlots[view]) {
        if (slot.nCard == card) {
            slot.bShow = show;
        }
    }
}

// The parameter is the opposite of the method's name: a nonzero value turns the cards face down, 0
// turns them face up.
void CTableCards::SetFaceUpAll(int view, int faceDown) {
    if (!IsView(view)) {
        return;
    }
    for (int i = 0; i < kHandSize; ++i) {
        m_HandSlots[view][i].bFaceUp = faceDown ? 0 : 1;
    }
}

void CTableCards::ClearCentreCard() {
    m_CentreCard = CARD_SLOT{};
    m_CentreCard.nCard = kNoCard;
}

// An invalid code, the face-down mark included if it is not a valid card, is stored as no card.
// Visibility is separate and set with ShowCentreCard.
void CTableCards::SetCentreCard(CardId card) {
    m_CentreCard.nCard = IsValidCard(card) ? card : kNoCard;
}

void CTableCards::ShowCentreCard(int show) {
    m_CentreCard.bShow = show;
}

void CTableCards::SetCentreCardFaceUp(int faceUp) {
    m_CentreCard.bFaceUp = faceUp;
}

// Switches size, face and offset of the centre card together: large means face up at the origin,
// small means face down at 10, 14. Values other than 0 and 1 change nothing.
void CTableCards::SetShowMode(int large) {
    if (large == 1) {
        m_CentreCard.bLarge = 1;
        m_CentreCard.bFaceUp = 1;
        m_CentreCard.nX = 0;
        m_CentreCard.nY = 0;
    } else if (large == 0) {
        m_CentreCard.bLarge = 0;
        m_CentreCard.bFaceUp = 0;
        m_CentreCard.nX = 10;
        m_CentreCard.nY = 14;
    }
}

// ---------------------------------------------------------------------------------------
// Selection

void CTableCards::SetSelected(int view, int slot, int on) {
    if (!IsView(view) || slot < 0 || slot >= kHandSlots) {
        return;
    }
    CARD_SLOT& s = m_HandSlots[view][slot];
    // Brings other nonzero values to 1, so the comparison with the stored flag below works.
    on = on ? 1 : 0;
    if (view == kOwnView) {
        // In the own hand a selected card is also raised, so flag and height must change together.
        // Without this early return, selecting a card twice would raise it twice and deselecting
        // it once would leave it too high.
        if (s.bSelected == on) {
            return;
        }
        s.nY += on ? -kSelectRise : kSelectRise;
    }
    s.bSelected = on;
}

void CTableCards::SelectAll54(int view, int on) {
    for (int i = 0; i < kHandSize; ++i) {
        SetSelected(view, i, on);
    }
}

void CTableCards::SetAllSlots(int view, int on) {
    for (int i = 0; i < kHandSlots; ++i) {
        SetSelected(view, i, on);
    }
}

// Adds to the present selection and clears nothing. Each shown slot with a listed code is
// selected, so one list entry can match several slots.
void CTableCards::SelectCards(int view, std::span<const CardId> cards) {
    if (!IsView(view)) {
        return;
    }
    for (int i = 0; i < kHandSize; ++i) {
        const CARD_SLOT& s = m_HandSlots[view][i];
        if (s.bShow && s.nCard != kNoCard && IsListed(cards, s.nCard)) {
            SetSelected(view, i, 1);
        }
    }
}

void CTableCards::SelectOnly(int view, std::span<const CardId> cards) {
    SelectAll54(view, 0);
    SelectCards(view, cards);
}

// The count limits the slots searched, starting from slot 0, and not the length of the list. For a
// hand that starts further in, it must reach past the last card wanted. The old selection is
// cleared over all slots whatever the count.
void CTableCards::SelectOnly64(int view, std::span<const CardId> cards, int count) {
    if (!IsView(view)) {
        return;
    }
    SetAllSlots(view, 0);
    const std::span<const CardId> list =
        cards.first(static_cast<std::size_t>(Entries(cards, kHandSlots)));
    count = std::clamp(count, 0, kHandSlots);
    for (int i = 0; i < count; ++i) {
        const CARD_SLOT& s = m_HandSlots[view][i];
        if (s.bShow && s.nCard != kNoCard &&
            std::find(list.begin(), list.end(), s.nCard) != list.end()) {
            SetSelected(view, i, 1);
        }
    }
}

void CTableCards::SelectCardOfSeat(int view, CardId card) {
    if (!IsView(view) || card == kNoCard) {
        return;
    }
    // The own hand is searched over all kHandSlots and only the first match is selected. Other
    // seats go through SelectCards, which covers kHandSize slots and takes every match.
    if (view == kOwnView) {
        for (int i = 0; i < kHandSlots; ++i) {
            if (m_HandSlots[view][i].bShow && m_HandSlots[view][i].nCard == card) {
                SetSelected(view, i, 1);
                return;
            }
        }
        return;
    }
    const CardId list[] = {card};
    SelectCards(view, list);
}

// Finds the cards with the same face as the given slot, whatever their suit. Slots already
// selected are skipped and not counted, so with on set to 1 the result is the number of cards
// newly selected, the given one included if it was shown and unselected.
int CTableCards::SelectSameFace(int view, int slot, int on) {
    if (!IsView(view) || slot < 0 || slot >= kHandSize) {
        return 0;
    }
    const CardId card = m_HandSlots[view][slot].nCard;
    if (!IsValidCard(card)) {
        return 0;
    }
    const bool joker = CardSuit(card) == kJokerSuit;
    const Face face = CardFace(card);
    int count = 0;
    for (int i = 0; i < kHandSize; ++i) {
        const CARD_SLOT& s = m_HandSlots[view][i];
        if (!s.bShow || s.bSelected || !IsValidCard(s.nCard)) {
            continue;
        }
        // Jokers are compared only with jokers, so a joker and a plain card with equal face
        // numbers don't count as the same.
        if ((CardSuit(s.nCard) == kJokerSuit) == joker && CardFace(s.nCard) == face) {
            SetSelected(view, i, on);
            ++count;
        }
    }
    return count;
}

void CTableCards::SelectBombCards(int view) {
    if (!IsView(view)) {
        return;
    }
    for (int i = 0; i < kHandSize; ++i) {
        const CARD_SLOT& s = m_HandSlots[view][i];
        // A value needs at least four shown cards. Codes without a value are left out first, as
        // they would otherwise be grouped together.
        if (s.bShow && Rules().GetValue(s.nCard) != kNoValue &&
            CountSameValue(view, s.nCard) >= 4) {
            SetSelected(view, i, 1);
        }
    }
}

// Looks for exactly three cards equal in both value and suit. Three such copies each count 3 and
// all get selected, while four copies count 4 and none does. Selecting inside the loop is
// harmless, because the counting doesn't read the flag or the height that SetSelected changes.
void CTableCards::SelectTriples() {
    const auto& row = m_HandSlots[kOwnView];
    for (int i = 0; i < kHandSize; ++i) {
        if (!row[i].bShow || !IsValidCard(row[i].nCard)) {
            continue;
        }
        const CardValue value = Rules().GetValue(row[i].nCard);
        const int suit = CardSuit(row[i].nCard);
        int same = 0;
        for (int j = 0; j < kHandSize; ++j) {
            if (row[j].bShow && IsValidCard(row[j].nCard) &&
                Rules().GetValue(row[j].nCard) == value && CardSuit(row[j].nCard) == suit) {
                ++same;
            }
        }
        if (same == 3) {
            SetSelected(kOwnView, i, 1);
        }
    }
}

void CTableCards::SelectCountOf(int view, int n) {
    if (!IsView(view)) {
        return;
    }
    for (int i = 0; i < kHandSize; ++i) {
        const CARD_SLOT& s = m_HandSlots[view][i];
        if (s.bShow && Rules().GetValue(s.nCard) != kNoValue &&
            CountSameValue(view, s.nCard) == n) {
            SetSelected(view, i, 1);
        }
    }
}

void CTableCards::SelectLastCard(int view) {
    SelectAll54(view, 0);
    // With no card shown the slot is -1, which SetSelected ignores, so the hand just ends up with
    // nothing selected.
    SetSelected(view, PickLastSlot(view), 1);
}

int CTableCards::IsSelected(int view, int slot) const {
    if (!IsView(view) || slot < 0 || slot >= kHandSlots) {
        return 0;
    }
    return m_HandSlots[view][slot].bSelected;
}

int CTableCards::CountSelected(int view) const {
    if (!IsView(view)) {
        return 0;
    }
    int n = 0;
    for (int i = 0; i < kHandSize; ++i) {
        n += m_HandSlots[view][i].bShow && m_HandSlots[view][i].bSelected ? 1 : 0;
    }
    return n;
}

int CTableCards::CountSelected64(int view) const {
    if (!IsView(view)) {
        return 0;
    }
    int n = 0;
    for (const CARD_SLOT& s : m_HandSlots[view]) {
        n += s.bShow && s.bSelected ? 1 : 0;
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// Queries and card lists

int CTableCards::GetSeatCards(int view, std::span<CardId> out) const {
    std::vector<CardId> cards;
    if (IsView(view)) {
        for (int i = 0; i < kHandSize; ++i) {
            if (m_HandSlots[view][i].bShow) {
                cards.push_back(m_HandSlots[view][i].nCard);
            }
        }
    }
    return Collect(out, kHandSize, cards);
}

int CTableCards::GetSelectedCards(int view, std::span<CardId> out) const {
    return GetSelectedCardsN(view, out, kHandSize);
}

// Here n bounds both the slots searched and the part of out that is written and padded, so entries
// from n on keep their old content.
int CTableCards::GetSelectedCardsN(int view, std::span<CardId> out, int n) const {
    n = std::clamp(n, 0, kHandSlots);
    std::vector<CardId> cards;
    if (IsView(view)) {
        for (int i = 0; i < n; ++i) {
            if (m_HandSlots[view][i].bShow && m_HandSlots[view][i].bSelected) {
                cards.push_back(m_HandSlots[view][i].nCard);
            }
        }
    }
    return Collect(out, n, cards);
}

int CTableCards::GetUnselectedCards(int view, std::span<CardId> out) const {
    std::vector<CardId> cards;
    if (IsView(view)) {
        for (int i = 0; i < kHandSize; ++i) {
            if (m_HandSlots[view][i].bShow && !m_HandSlots[view][i].bSelected) {
                cards.push_back(m_HandSlots[view][i].nCard);
            }
        }
    }
    return Collect(out, kHandSize, cards);
}

// The result counts the unselected cards; the selected ones can be counted from their padded list.
int CTableCards::SplitSelection(int view, std::span<CardId> selected,
                                std::span<CardId> unselected) const {
    GetSelectedCards(view, selected);
    return GetUnselectedCards(view, unselected);
}

// Takes the played cards out of a copy of the shown hand; the slots themselves don't change.
// Entries stay at their slot index, so out can have gaps and the result tells how many cards are
// left in it.
int CTableCards::GetRemainingAfter(int view, std::span<CardId> out,
                                   std::span<const CardId> played) const {
    const int n = Entries(out, kHandSize);
    for (int i = 0; i < n; ++i) {
        const CARD_SLOT* s = IsView(view) ? &m_HandSlots[view][i] : nullptr;
        out[static_cast<std::size_t>(i)] = s != nullptr && s->bShow ? s->nCard : kNoCard;
    }
    for (int p = 0; p < Entries(played, kHandSize); ++p) {
        const CardId card = played[static_cast<std::size_t>(p)];
        if (card == kNoCard) {
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (out[static_cast<std::size_t>(i)] == card) {
                out[static_cast<std::size_t>(i)] = kNoCard;
                // One played entry removes one card, so equal codes are taken one at a time. From
                // 5, 9, 5 with 5 played, the first entry becomes kNoCard, 9 and 5 remain and the
                // result is 2.
                break;
            }
        }
    }
    int left = 0;
    for (int i = 0; i < n; ++i) {
        left += out[static_cast<std::size_t>(i)] != kNoCard ? 1 : 0;
    }
    return left;
}

// Builds a list that shows only how many cards a seat has left. With 10 shown and 4 played, six
// entries become 0 and the rest kNoCard. The result is the plain difference, so it can exceed the
// entries written, and it is negative when more cards were played than are shown.
int CTableCards::MakeFaceDownList(int view, std::span<CardId> out,
                                  std::span<const CardId> played) const {
    ClearList(out);
    const int k = CountSeatCards(view) - CountCards54(played);
    const int n = std::min(k, Entries(out, kHandSize));
    for (int i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = 0;
    }
    return k;
}

int CTableCards::CountSeatCards(int view) const {
    if (!IsView(view)) {
        return 0;
    }
    int n = 0;
    for (int i = 0; i < kHandSize; ++i) {
        n += m_HandSlots[view][i].bShow ? 1 : 0;
    }
    return n;
}

int CTableCards::CountSeatCards64(int view) const {
    if (!IsView(view)) {
        return 0;
    }
    int n = 0;
    for (const CARD_SLOT& s : m_HandSlots[view]) {
        n += s.bShow ? 1 : 0;
    }
    return n;
}

int CTableCards::CountPlayCards(int view) const {
    if (!IsView(view)) {
        return 0;
    }
    int n = 0;
    for (const CARD_SLOT& s : m_PlaySlots[view]) {
        n += s.bShow ? 1 : 0;
    }
    return n;
}

int CTableCards::CountValueInSeat(int view, CardValue value) const {
    if (!IsView(view)) {
        return 0;
    }
    int n = 0;
    for (int i = 0; i < kHandSize; ++i) {
        const CARD_SLOT& s = m_HandSlots[view][i];
        n += s.bShow && Rules().GetValue(s.nCard) == value ? 1 : 0;
    }
    return n;
}

// The check keeps cards without a value from being counted as a group of their own, which
// CountValueInSeat would do if asked for kNoValue.
int CTableCards::CountSameValue(int view, CardId card) const {
    const CardValue value = Rules().GetValue(card);
    return value == kNoValue ? 0 : CountValueInSeat(view, value);
}

int CTableCards::FindSlotByCard(int view, CardId card) const {
    if (!IsView(view)) {
        return -1;
    }
    for (int i = 0; i < kHandSize; ++i) {
        if (m_HandSlots[view][i].bShow && m_HandSlots[view][i].nCard == card) {
            return i;
        }
    }
    return -1;
}

// Looks only at the first kHandSize slots, so a hand lying wholly beyond them counts as empty
// here; FirstShown64 covers the full row.
int CTableCards::FirstShown(int view) const {
    if (!IsView(view)) {
        return -1;
    }
    for (int i = 0; i < kHandSize; ++i) {
        if (m_HandSlots[view][i].bShow) {
            return i;
        }
    }
    return -1;
}

int CTableCards::LastShown(int view) const {
    if (!IsView(view)) {
        return -1;
    }
    for (int i = kHandSize - 1; i >= 0; --i) {
        if (m_HandSlots[view][i].bShow) {
            return i;
        }
    }
    return -1;
}

int CTableCards::FirstShown64(int view) const {
    if (!IsView(view)) {
        return -1;
    }
    for (int i = 0; i < kHandSlots; ++i) {
        if (m_HandSlots[view][i].bShow) {
            return i;
        }
    }
    return -1;
}

int CTableCards::LastShown64(int view) const {
    if (!IsView(view)) {
        return -1;
    }
    for (int i = kHandSlots - 1; i >= 0; --i) {
        if (m_HandSlots[view][i].bShow) {
            return i;
        }
    }
    return -1;
}

int CTableCards::IsFirstFaceUp(int view) const {
    const int first = FirstShown(view);
    return first >= 0 && m_HandSlots[view][first].bFaceUp ? 1 : 0;
}

int CTableCards::PickLastSlot(int view) const {
    return LastShown(view);
}

int CTableCards::HoldsMoreThanThree(CardId card) const {
    return CountSameValue(kOwnView, card) > 3 ? 1 : 0;
}

int CTableCards::IsListed(std::span<const CardId> list, CardId card) {
    const int n = Entries(list, kHandSize);
    for (int i = 0; i < n; ++i) {
        if (list[static_cast<std::size_t>(i)] == card) {
            return 1;
        }
    }
    return 0;
}

int CTableCards::IsInArray(std::span<const int> values, int value, int count) {
    const int n = static_cast<int>(std::min<std::size_t>(values.size(), std::max(count, 0)));
    for (int i = 0; i < n; ++i) {
        if (values[static_cast<std::size_t>(i)] == value) {
            return 1;
        }
    }
    return 0;
}

// Counts every entry except kNoCard, so face-down marks count as cards too.
int CTableCards::CountCards54(std::span<const CardId> list) {
    int n = 0;
    for (int i = 0; i < Entries(list, kHandSize); ++i) {
        n += list[static_cast<std::size_t>(i)] != kNoCard ? 1 : 0;
    }
    return n;
}

void CTableCards::ClearList(std::span<CardId> list) {
    FillMinusOne(list, kHandSize);
}

void CTableCards::FillMinusOne(std::span<CardId> list, int n) {
    // A negative n is raised to 0 before it is turned into an unsigned number, where it would
    // otherwise become a huge limit.
    const int count = static_cast<int>(std::min<std::size_t>(list.size(), std::max(n, 0)));
    for (int i = 0; i < count; ++i) {
        list[static_cast<std::size_t>(i)] = kNoCard;
    }
}

int CTableCards::CountValueInList(std::span<const CardId> list, int n, CardValue value) const {
    const int count = static_cast<int>(std::min<std::size_t>(list.size(), std::max(n, 0)));
    int found = 0;
    for (int i = 0; i < count; ++i) {
        found += Rules().GetValue(list[static_cast<std::size_t>(i)]) == value ? 1 : 0;
    }
    return found;
}

int CTableCards::CountJokers(std::span<const CardId> list, int n) const {
    return CountSmallJokers(list, n) + CountBigJokers(list, n);
}

int CTableCards::CountBigJokers(std::span<const CardId> list, int n) const {
    return CountValueInList(list, n, kBigJokerValue);
}

int CTableCards::CountSmallJokers(std::span<const CardId> list, int n) const {
    return CountValueInList(list, n, kSmallJokerValue);
}

int CTableCards::CountTwos(std::span<const CardId> list, int n) const {
    return CountValueInList(list, n, kTwoValue);
}

// ---------------------------------------------------------------------------------------
// Rule checks and turn helpers

bool CTableCards::BeatsTable(std::span<const CardId> cards) const {
    std::array<CardId, kHandSize> mine;
    mine.fill(kNoCard);
    std::copy_n(cards.begin(), Entries(cards, kHandSize), mine.begin());
    PlayAnalysis own;
    PlayAnalysis table;
    AnalyzePlay(kHandSize, mine.data(), own);
    AnalyzePlay(kHandSize, m_TablePlay.data(), table);
    return ComparePlays(kHandSize, mine.data(), own, m_TablePlay.data(), table) > 0;
}

// Works on the own hand only and gives 0 when nothing is selected. With analyseOnly set the table
// is ignored and the result is the number of ways to read the selection, which can be more than 1.
int CTableCards::SelectionBeatsTable(int view, int analyseOnly) {
    if (view != kOwnView) {
        return 0;
    }
    std::array<CardId, kHandSize> selected;
    if (GetSelectedCards(kOwnView, selected) == 0) {
        return 0;
    }
    if (analyseOnly) {
        PlayList readings;
        m_RoundState.m_Rules.AnalyzePlays(kHandSize, selected.data(), readings);
        return static_cast<int>(readings.size());
    }
    return BeatsTable(selected) ? 1 : 0;
}

// Tells whether no card left in the own hand outweighs a selected one, by comparing the weakest
// selected card with the strongest unselected one. Weights of 14 and 15 selected against a best of
// 14 left give 1, as a tie is enough. If no weakest card is found the answer is 0; if nothing is
// left over it is 1.
int CTableCards::SelectionIsStrongest() const {
    std::array<CardId, kHandSize> selected;
    std::array<CardId, kHandSize> unselected;
    const int nUnselected = SplitSelection(kOwnView, selected, unselected);
    const CardId weakest = Rules().GetWeakestCard(selected.data(), kHandSize);
    if (weakest == kNoCard) {
        return 0;
    }
    if (nUnselected == 0) {
        return 1;
    }
    const CardId strongest = Rules().GetStrongestCard(unselected.data(), kHandSize);
    const CardKeyTable& table = Rules().WorkingTable();
    return CCardRuleBase::GetWeightIn(table, weakest) >=
                   CCardRuleBase::GetWeightIn(table, strongest)
               ? 1
               : 0;
}

void CTableCards::KillAutoPassTimer() {
    if (m_nAutoPassTimer != 0 && m_pHost != nullptr) {
        m_pHost->KillTimer(m_nAutoPassTimer);
    }
    // An id of 0 means that no timer runs. Clearing it even without a host makes a second call do
    // nothing.
    m_nAutoPassTimer = 0;
}

// The leading player has to play. For the others the view flags decide: m_bMustPlay forbids a pass
// until m_bMustPlayStarted is set. Without flags a pass is allowed.
int CTableCards::PassAllowed(int leading) const {
    if (leading != 0) {
        return 0;
    }
    const TableViewFlags* flags = Flags();
    if (flags == nullptr) {
        return 1;
    }
    return flags->m_bMustPlay == 0 || flags->m_bMustPlayStarted != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Rectangles

TablePoint CTableCards::HandOrigin(int view) const {
    TableRect rect;
    GetSeatCardRect(view, rect);
    return TablePoint{rect.left, rect.top};
}

void CTableCards::GetSeatCardRect(int view, TableRect& out) const {
    if (view == kOwnView) {
        // The own hand is centred at the bottom and needs no layout region. In a view 600 high it
        // reaches from 414 to 572.
        const int left = m_nViewWidth / 2 - m_nOwnHandWidth / 2;
        out = TableRect{left, m_nViewHeight - 24 - 162, left + m_nOwnHandWidth,
                        m_nViewHeight - 24 - 4};
        return;
    }
    if (!IsView(view) || !RegionRect(110 + view, out)) {
        return;
    }
    const int n = SeatCount(view);
    const auto& row = m_HandSlots[view];
    if (view == 2) {
        // The step is measured from two neighbouring slots, so the rectangle follows whatever
        // spacing LaySeatSlots last applied. The absolute value is needed because this view's
        // offsets fall as the slot index rises.
        const int s = std::abs(row[1].nX - row[0].nX);
        const int width = s * (n - 1) + 50;
        // Centres the hand in its region. With step 12 and 27 cards the width is 12 * 26 + 50 =
        // 362; in a region from 100 to 900 the left edge is 500 - 181 = 319 and the right edge
        // 681. The side seats do the same with their height.
        out.left = out.left + (out.right - out.left) / 2 - width / 2;
        out.right = out.left + width;
        out.bottom = out.top + 68;
        return;
    }
    const int s = std::abs(row[1].nY - row[0].nY);
    const int height = s * (n - 1) + 50;
    out.top = out.top + (out.bottom - out.top) / 2 - height / 2;
    out.bottom = out.top + height;
    if (view == 0 || view == 1) {
        out.right = out.left + kSideCardWidth;
    }
}

// Gives the strip that a full row of played cards would need; the play slots' x offsets are
// measured from its left edge. Without a region out keeps its old content.
void CTableCards::GetSeatPanelRect(int area, TableRect& out) const {
    TableRect region;
    if (!IsView(area) || !RegionRect(120 + area, region)) {
        return;
    }
    if (area == kOwnView) {
        region = region.Offset(0, -10);
    }
    int left = region.left;
    if (area == 3 || area == 4) {
        // These views fill from the right, so the strip is set against the region's right edge and
        // slot 0 lands there.
        left = region.right - kFullPlayWidth;
    } else if (area == 2 || area == kOwnView) {
        left = region.left + region.Width() / 2 - kFullPlayWidth / 2;
    }
    out = TableRect{left, region.top, left + kFullPlayWidth, region.bottom};
}

// The smallest rectangle around a seat's shown played cards, or an empty one when there are none.
// If the layout has no region for the view, the slot offsets are taken from 0, 0.
void CTableCards::GetPlayBounds(int view, TableRect& out) const {
    out = TableRect{};
    if (!IsView(view)) {
        return;
    }
    TableRect area{};
    GetSeatPanelRect(view, area);
    for (const CARD_SLOT& s : m_PlaySlots[view]) {
        if (s.bShow) {
            out = out.Union(
                TableRect::FromSize(area.left + s.nX, area.top + s.nY, kCardWidth, kCardHeight));
        }
    }
}

// A false result means that no card is shown and out is empty. In the own hand a selected card
// counts at its raised position, so the bounds grow upwards with it.
bool CTableCards::GetHandBounds(int view, TableRect& out) const {
    out = TableRect{};
    if (!IsView(view)) {
        return false;
    }
    const TablePoint origin = HandOrigin(view);
    bool any = false;
    for (const CARD_SLOT& s : m_HandSlots[view]) {
        if (s.bShow) {
            out = out.Union(
                TableRect::FromSize(origin.x + s.nX, origin.y + s.nY, kCardWidth, kCardHeight));
            any = true;
        }
    }
    return any;
}

void CTableCards::GetCardRect(int view, CardId card, int slots, TableRect& out) const {
    out = TableRect{};
    if (!IsView(view)) {
        return;
    }
    int found = -1;
    for (int i = 0; i < slots; ++i) {
        if (m_HandSlots[view][i].bShow && m_HandSlots[view][i].nCard == card) {
            // The search goes on after a match, so with equal codes the last slot wins.
            found = i;
        }
    }
    if (found < 0) {
        return;
    }
    const TablePoint origin = HandOrigin(view);
    const CARD_SLOT& s = m_HandSlots[view][found];
    out = TableRect::FromSize(origin.x + s.nX, origin.y + s.nY, kCardWidth, kCardHeight);
}

void CTableCards::GetCardRect54(int view, CardId card, TableRect& out) const {
    GetCardRect(view, card, kHandSize, out);
}

void CTableCards::GetCardRect64(int view, CardId card, TableRect& out) const {
    GetCardRect(view, card, kHandSlots, out);
}

void CTableCards::GetCentreCardRect(TableRect& out) const {
    const int w = m_nViewWidth / 2;
    const int h = m_nViewHeight / 2;
    // The area is 71 by 96 and lies 20 pixels above the middle. A view of 800 by 600 gives 365,
    // 232 to 436, 328.
    out = TableRect{w - 35, h - 68, w + 36, h + 28};
}

void CTableCards::GetDeckRect(TableRect& out) const {
    // Moves the deck up by 20, or down by 10 on a small screen. In a view 600 high it reaches from
    // 166 to 395 on a large screen and from 196 to 425 on a small one.
    const int d = m_bSmallScreen ? -10 : 20;
    const int left = m_nViewWidth / 2 - 54;
    const int h = m_nViewHeight / 2;
    out = TableRect{left, h - d - 114, left + 108, h - d + 115};
}

// A strip of 88 by 22 at the top edge, placed 106 to the right of region 102. Without that region
// out is not written.
void CTableCards::GetTopHotRect(TableRect& out) const {
    TableRect panel;
    if (!RegionRect(102, panel)) {
        return;
    }
    out = TableRect{panel.right + 106, 0, panel.right + 194, 22};
}

// The sums equal one step between cards plus 71 for the last card: 15 * n + 56 is 15 * (n - 1) +
// 71, so 27 own cards on a large screen take 461. For other seats the wide steps 12 and 10 are
// used, even if the seat is laid out compactly.
TableSize CTableCards::GetHandExtent(int view) const {
    const int n = SeatCount(view);
    int width = 0;
    if (view == kOwnView) {
        width = m_bSmallScreen ? 13 * n + 58 : 15 * n + 56;
    } else {
        width = m_bSmallScreen ? 10 * n + 61 : 12 * n + 59;
    }
    return TableSize{width, kCardHeight};
}

TableSize CTableCards::GetPlayExtent(int view) const {
    return TableSize{kPlayStepX * SeatCount(view) + 57, kCardHeight};
}

// ---------------------------------------------------------------------------------------
// Hit test and sounds

int CTableCards::HitTestOwnHand(int x, int y) const {
    for (int i = SlotLimit() - 1; i >= 0; --i) {
        const CARD_SLOT& s = m_HandSlots[kOwnView][i];
        if (s.bShow && s.bClickable == 1 &&
            TableRect::FromSize(s.nX, s.nY, kCardWidth, kCardHeight).Contains(x, y)) {
            return i;
        }
    }
    return -1;
}

// Chooses a sound by the number of cards, ignoring empty entries; an empty list gives 0, which
// PlayPlaySound treats as no sound. The value of the first card alone decides whether the play
// counts as jokers.
int CTableCards::PlaySoundForCards(const CCardRuleBase& rules, std::span<const CardId> cards) {
    int n = 0;
    CardId first = kNoCard;
    for (int i = 0; i < Entries(cards, kHandSize); ++i) {
        const CardId card = cards[static_cast<std::size_t>(i)];
        if (card == kNoCard) {
            continue;
        }
        if (n == 0) {
            first = card;
        }
        ++n;
    }
    const CardValue value = rules.GetValue(first);
    // Jokers sound like a larger play. Four count as 7 and give 2021; five count as 9 and six as
    // 11, and both give 2043. Up to three jokers keep their number and give 2001 like any small
    // play.
    if (value == kSmallJokerValue || value == kBigJokerValue) {
        if (n == 4) {
            n = 7;
        } else if (n == 5) {
            n = 9;
        } else if (n == 6) {
            n = 11;
        }
    }
    if (n <= 0) {
        return 0;
    }
    if (n <= 3) {
        return 2001;
    }
    switch (n) {
    case 4:
        return 2018;
    case 5:
        return 2019;
    case 6:
        return 2020;
    case 7:
        return 2021;
    case 8:
        return 2042;
    default:
        return n <= 12 ? 2043 : 2044;
    }
}

void CTableCards::PlayPlaySound(std::span<const CardId> cards, int flags) {
    const int id = PlaySoundForCards(Rules(), cards);
    if (id != 0 && m_pHost != nullptr) {
        m_pHost->PlaySound(id, flags);
    }
}

// Puts the size of each value group on its first shown slot and 0 on the others, so a count
// appears once per group. Shown values 3, 3, 3, 4 get 3, 0, 0, 1. Hidden slots keep their old
// count, so it means something only while the slot is shown.
void CTableCards::UpdateSameCounts() {
    auto& row = m_HandSlots[kOwnView];
    for (int i = 0; i < kHandSize; ++i) {
        if (row[i].bShow) {
            row[i].nSameCount = 0;
        }
    }
    std::vector<CardValue> seen;
    for (int i = 0; i < kHandSize; ++i) {
        if (!row[i].bShow) {
            continue;
        }
        const CardValue value = Rules().GetValue(row[i].nCard);
        // Cards without a value form no group and keep the 0 set above.
        if (value == kNoValue || std::find(seen.begin(), seen.end(), value) != seen.end()) {
            continue;
        }
        seen.push_back(value);
        row[i].nSameCount = CountValueInSeat(kOwnView, value);
    }
}

void CTableCards::UpdateSameCounts64() {
    auto& row = m_HandSlots[kOwnView];
    for (CARD_SLOT& s : row) {
        if (s.bShow) {
            s.nSameCount = 0;
        }
    }
    std::vector<CardValue> seen;
    for (CARD_SLOT& s : row) {
        if (!s.bShow) {
            continue;
        }
        const CardValue value = Rules().GetValue(s.nCard);
        if (value == kNoValue || std::find(seen.begin(), seen.end(), value) != seen.end()) {
            continue;
        }
        seen.push_back(value);
        int count = 0;
        // Counts over the whole row itself, because CountValueInSeat stops at kHandSize and would
        // miss the cards beyond.
        for (const CARD_SLOT& other : row) {
            count += other.bShow && Rules().GetValue(other.nCard) == value ? 1 : 0;
        }
        s.nSameCount = count;
    }
}

} // namespace krel
