/*
 * Deals the 324-card deck and answers who holds what. StartRound clears the round through Reset,
 * builds the deck, gives every slot an owner and draws the card whose owner leads. No hand is
 * stored as such: it is the set of m_Deck slots marked held for a seat, which AssignCards and
 * ReleaseCards change and GetHand and CountHand read back. GetLastResult and GetLastPlay search
 * m_History from its newest entry.
 */
#include "rules/RoundState.h"

#include <algorithm>
#include <ctime>
#include <random>

namespace krel {

namespace {

bool IsSeat(int seat) {
    return seat >= 0 && seat < kSeatCount;
}

// Slot i goes to seat kDealOrder[i % 6], so the deal runs down the seat numbers: slots 0, 1 and 2
// go to seats 0, 5 and 4, and slot 6 is seat 0 again.
constexpr int kDealOrder[kSeatCount] = {0, 5, 4, 3, 2, 1};

} // namespace

CRoundStateBase::CRoundStateBase() {
    ClearRoundFields();
    for (int i = 0; i < kSeatCount; ++i) {
        m_Seats[static_cast<std::size_t>(i)].nSeat = i;
    }
}

void CRoundStateBase::ClearRoundFields() {
    m_byRoundCounter = 0;
    m_byRoundStarted = 0;
    m_chCurrentSeat = 0;
    m_chLeadSeat = 0;
    m_byLevelOrder.fill(0);
    m_bySeriesMode = 1;
    m_nFirstCard = 0;
    m_nFirstCardSeat = 0;
    m_byKept = 0;
    m_Seats.fill(SeatRecord{});
}

void CRoundStateBase::NextTurn() {}

void CRoundStateBase::ResetSeatFlags() {}

void CRoundStateBase::Reset() {
    ClearRoundFields();
    // ClearRoundFields has just replaced every record by a blank one with nSeat 0, so the seat
    // numbers must be written again.
    for (int i = 0; i < kSeatCount; ++i) {
        SeatRecord& seat = m_Seats[static_cast<std::size_t>(i)];
        seat.nSeat = i;
        seat.byLevel = 0;
        seat.byPlace = kPlaceNone;
    }
    SetTeams();
}

void CRoundStateBase::SetTeams() {
    for (int i = 0; i < kSeatCount; ++i) {
        m_Seats[static_cast<std::size_t>(i)].bySide = static_cast<uint8_t>(i % 2);
    }
    // Virtual: in CRoundState this sets every m_byLevelOrder entry to 1. It has to follow
    // ClearRoundFields, which zeroes the same array.
    ResetSeatFlags();
}

int CRoundStateBase::AssignCards(int seat, const CardId* ids, int n) {
    if (!IsSeat(seat) || ids == nullptr) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (!IsValidCard(ids[i])) {
            continue;
        }
        // A slot has one owner, so a card that another seat holds moves to this seat, and a
        // released card becomes held again.
        for (DeckSlot& slot : m_Deck) {
            if (slot.id == ids[i]) {
                slot.held = kSlotHeld;
                slot.owner = static_cast<uint8_t>(seat);
                break;
            }
        }
    }
    return 0;
}

int CRoundStateBase::ReleaseCards(int /*seat*/, const CardId* ids, int n) {
    if (ids == nullptr) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (!IsValidCard(ids[i])) {
            continue;
        }
        for (DeckSlot& slot : m_Deck) {
            if (slot.id == ids[i]) {
                // The owner is left in place, so the slot still tells who held the card; the hand
                // queries skip it because it is no longer kSlotHeld.
                slot.held = kSlotReleased;
                break;
            }
        }
    }
    return 0;
}

int CRoundStateBase::GetHand(int seat, CardId* out, int len) const {
    if (out == nullptr || len <= 0) {
        return 0;
    }
    std::fill(out, out + len, kNoCard);
    if (!IsSeat(seat)) {
        return 0;
    }
    int count = 0;
    // The first pass takes every value but the threes, the second only the threes, both in deck
    // order. A full buffer ends either pass.
    for (const bool threes : {false, true}) {
        for (const DeckSlot& slot : m_Deck) {
            if (count >= len) {
                return count;
            }
            if (slot.held != kSlotHeld || slot.owner != seat) {
                continue;
            }
            if ((m_Rules.GetValue(slot.id) == kThreeValue) == threes) {
                out[count++] = slot.id;
            }
        }
    }
    return count;
}

int CRoundStateBase::CountHand(int seat) const {
    if (!IsSeat(seat)) {
        return 0;
    }
    return static_cast<int>(std::count_if(m_Deck.begin(), m_Deck.end(), [seat](const DeckSlot& s) {
        return s.held == kSlotHeld && s.owner == seat;
    }));
}

PlayType CRoundStateBase::AnalyzeHand(int n, const CardId* ids) {
    PlayList list;
    m_Rules.AnalyzePlays(std::min(n, kHandSize), ids, list);
    return list.empty() ? PT_INVALID : list.front().type;
}

int CRoundStateBase::GetLastResult(int seat) const {
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it) {
        if (it->Seat() == seat) {
            return it->Result();
        }
    }
    return -1;
}

int CRoundStateBase::CountPlays(int seat) const {
    return static_cast<int>(
        std::count_if(m_History.begin(), m_History.end(),
                      [seat](const PlayHistoryEntry& e) { return e.Seat() == seat; }));
}

void CRoundStateBase::GetLastPlay(int seat, CardId* out) const {
    if (out == nullptr) {
        return;
    }
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it) {
        if (it->Seat() == seat) {
            // All kHandSize codes are copied, the kNoCard filling included, so out needs room for
            // 54 codes even when the play was a single card.
            std::copy(it->cards.begin(), it->cards.end(), out);
            return;
        }
    }
    out[0] = kNoCard;
}

CRoundState::CRoundState() : m_Clock([] { return static_cast<int64_t>(std::time(nullptr)); }) {}

void CRoundState::ResetSeatFlags() {
    m_byLevelOrder.fill(1);
}

void CRoundState::Reset() {
    CRoundStateBase::Reset();
}

void CRoundState::SetClock(Clock clock) {
    // An empty function is ignored and the former clock stays, because calling an empty
    // std::function would throw in BuildDeck.
    if (clock) {
        m_Clock = std::move(clock);
    }
}

void CRoundState::BuildDeck() {
    m_Deck.clear();
    m_Deck.reserve(kCardCount);
    // The same clock second and shuffle seed give the same deck: clock 100 with seed 3 starts the
    // generator at 3100. The unsigned arithmetic wraps instead of overflowing.
    const uint32_t seed =
        static_cast<uint32_t>(m_Clock()) + static_cast<uint32_t>(m_nShuffleSeed) * 1000u;
    std::mt19937 random(seed);
    std::array<bool, kCardCount> taken{};
    // An index that was already taken is drawn again, so no card enters twice and the loop ends
    // with exactly kCardCount slots.
    while (m_Deck.size() < static_cast<std::size_t>(kCardCount)) {
        const auto i = static_cast<std::size_t>(random() % kCardCount);
        if (taken[i]) {
            continue;
        }
        taken[i] = true;
        DeckSlot slot;
        slot.id = LinearIndexToCardId(LinearIndex{static_cast<int32_t>(i)});
        m_Deck.push_back(slot);
    }
}

void CRoundState::DealCards() {
    for (std::size_t i = 0; i < m_Deck.size(); ++i) {
        m_Deck[i].held = kSlotHeld;
        m_Deck[i].owner = static_cast<uint8_t>(kDealOrder[i % kSeatCount]);
    }
}

void CRoundState::StartRound() {
    Reset();
    for (SeatRecord& seat : m_Seats) {
        seat.byLevel = 1;
    }
    ++m_byRoundCounter;
    m_byRoundStarted = 1;
    m_Rules.BuildStandardTables();
    BuildDeck();
    DealCards();

    std::mt19937 random(static_cast<uint32_t>(m_Clock()));
    const DeckSlot& first = m_Deck[random() % m_Deck.size()];
    m_nFirstCard = first.id;
    m_nFirstCardSeat = first.owner;
    m_chCurrentSeat = static_cast<int8_t>(first.owner);
    m_chLeadSeat = static_cast<int8_t>(first.owner);
    m_bySeriesMode = 1;

    m_History.clear();

    // bySide is not written here, so the sides that Reset gave through SetTeams stay in force.
    for (SeatRecord& seat : m_Seats) {
        seat.byMark4 = 255;
        seat.byWinner = 0;
        seat.byPlace = kPlaceNone;
        seat.byFinished = 0;
        seat.byMark9 = 255;
        seat.nValue12 = 0;
        seat.nBid = 0;
        seat.byCardCount = 0;
        seat.byLevel = 1;
    }
}

} // namespace krel
