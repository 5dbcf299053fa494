#pragma once

// One table's cards for one round: the 324-card deck with who holds each card, six seat
// records, a play history and the round fields, with the rules object that answers every
// card question. The table logic reads and writes the fields directly. Seats are numbered
// 0 to 5 like chairs.

#include "rules/CardId.h"
#include "rules/CardRule.h"
#include "rules/PlayKinds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace krel {

inline constexpr int kSeatCount = 6;

// One card of the deck.
struct DeckSlot {
    CardId id = kNoCard;
    uint8_t held = 0;  // kSlotFresh, kSlotHeld or kSlotReleased
    uint8_t owner = 0; // the seat that holds or held the card
    uint8_t spare[6] = {};
};

inline constexpr uint8_t kSlotFresh = 0;
inline constexpr uint8_t kSlotHeld = 1;
inline constexpr uint8_t kSlotReleased = 255;
inline constexpr uint8_t kPlaceNone = 255; // finishing place of a seat still playing

// The per-seat record (24 bytes); the same bytes are copied into the game records.
struct SeatRecord {
    int32_t nSeat = 0;      // 0  the seat's own number
    uint8_t byMark4 = 0;    // 4  255 at the start of a round
    uint8_t byWinner = 0;   // 5  1 on the side that won the round
    uint8_t byPlace = 0;    // 6  finishing place 0..5, 255 while playing
    uint8_t bySide = 0;     // 7  0 for the even seats, 1 for the odd ones after a reset
    uint8_t byFinished = 0; // 8  1 once the seat has played its last card
    uint8_t byMark9 = 0;    // 9  255 at the start of a round
    uint8_t bySpare10[2] = {};
    int32_t nValue12 = 0;    // 12
    int32_t nBid = 0;        // 16 the seat's value for the banker auction
    uint8_t byReward = 0;    // 20 reward mark
    uint8_t byCardCount = 0; // 21 cards the seat holds, counted by the table logic
    uint8_t byLevel = 0;     // 22 strength level of the seat's team
    uint8_t bySpare23 = 0;
};
static_assert(sizeof(SeatRecord) == 24);
static_assert(offsetof(SeatRecord, byMark4) == 4);
static_assert(offsetof(SeatRecord, byPlace) == 6);
static_assert(offsetof(SeatRecord, bySide) == 7);
static_assert(offsetof(SeatRecord, byMark9) == 9);
static_assert(offsetof(SeatRecord, nValue12) == 12);
static_assert(offsetof(SeatRecord, nBid) == 16);
static_assert(offsetof(SeatRecord, byReward) == 20);
static_assert(offsetof(SeatRecord, byCardCount) == 21);
static_assert(offsetof(SeatRecord, byLevel) == 22);

// One play of the history (220 bytes): its cards, then the result in the low byte and the
// seat in the second byte of nInfo (both signed).
struct PlayHistoryEntry {
    std::array<CardId, kHandSize> cards;
    int32_t nInfo = 0;

    PlayHistoryEntry() { cards.fill(kNoCard); }

    int Result() const { return static_cast<int8_t>(static_cast<uint32_t>(nInfo) & 0xFF); }
    int Seat() const { return static_cast<int8_t>((static_cast<uint32_t>(nInfo) >> 8) & 0xFF); }
    static int32_t MakeInfo(int result, int seat) {
        return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(result))) |
                                    (static_cast<uint32_t>(static_cast<uint8_t>(seat)) << 8));
    }
};
static_assert(sizeof(PlayHistoryEntry) == 220);

class CRoundStateBase {
public:
    CRoundStateBase();
    virtual ~CRoundStateBase() = default;

    CRoundStateBase(const CRoundStateBase&) = default;
    CRoundStateBase& operator=(const CRoundStateBase&) = default;

    // Virtual operations, in the order of the class's table.
    virtual void NextTurn(); // level advance between rounds: every level stays 1, no effect
    virtual void ResetSeatFlags();
    virtual void Reset();
    virtual void SetTeams();

    void SetShuffleSeed(int32_t seed) { m_nShuffleSeed = seed; }

    // The listed codes become held by the seat (codes the deck does not hold are skipped).
    int AssignCards(int seat, const CardId* ids, int n);
    // The listed codes (other than -1) become released; the seat is not looked at.
    int ReleaseCards(int seat, const CardId* ids, int n);
    // Writes -1 over out[0..len), then the seat's cards in deck order with the threes last;
    // writes at most len codes and returns how many.
    int GetHand(int seat, CardId* out, int len) const;
    int CountHand(int seat) const;
    // The type of the first n codes (at most 54), or 0.
    PlayType AnalyzeHand(int n, const CardId* ids);

    // History of one seat: the result byte of its newest entry (-1 when none), the number
    // of its entries, and the cards of its newest entry (only out[0] = -1 when none).
    int GetLastResult(int seat) const;
    int CountPlays(int seat) const;
    void GetLastPlay(int seat, CardId* out) const;

    CCardRule m_Rules;

    // Round fields, cleared by Reset.
    uint8_t m_byRoundCounter = 0; // raised by one at each StartRound
    uint8_t m_byRoundStarted = 0; // 1 after StartRound
    int8_t m_chCurrentSeat = 0;
    int8_t m_chLeadSeat = 0;
    std::array<uint8_t, kSeatCount> m_byLevelOrder{};
    uint8_t m_bySeriesMode = 1; // set to 1 by construction, Reset and StartRound
    int32_t m_nFirstCard = 0;   // the card drawn at StartRound
    int32_t m_nFirstCardSeat = 0;
    uint8_t m_byKept = 0;

    std::array<SeatRecord, kSeatCount> m_Seats{};
    std::vector<PlayHistoryEntry> m_History;
    std::vector<DeckSlot> m_Deck;
    int32_t m_nShuffleSeed = 0;

protected:
    void ClearRoundFields();
};

class CRoundState : public CRoundStateBase {
public:
    // Seconds of the clock that seeds the shuffle; the system clock unless set.
    using Clock = std::function<int64_t()>;

    CRoundState();

    void ResetSeatFlags() override;
    void Reset() override;

    // Reset, shuffle and deal 54 cards to each seat, and draw the first card at random.
    virtual void StartRound();

    void SetClock(Clock clock);

private:
    void BuildDeck();
    void DealCards();

    Clock m_Clock;
};

} // namespace krel
