/*
 * Turns the facts of a card table and the state of its round into fixed-layout records for table
 * state, round start and round result, and reads such records back from bytes. The typed fillers
 * set the fields, while the raw-buffer overloads fill a local record and then copy as much of it
 * as the buffer holds. In the table and start records the viewer's own hand goes in only for a
 * chair in play and only when withoutHand is false. Building a start record also changes the
 * round. The result filler keeps the leading part that is already there and writes only what
 * follows it.
 */
#include "rules/GameRecords.h"

#include "platform/core/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace krel {

namespace {

// The records are cleared with memset and moved with memcpy, which is defined only for trivially
// copyable types. A member such as std::string would stop the build here.
static_assert(std::is_trivially_copyable_v<GAME_TABLE_INFO> &&
              std::is_trivially_copyable_v<GAME_START_INFO> &&
              std::is_trivially_copyable_v<GAME_RESULT_INFO>);

// A count outside 1 to kRecordChairs falls back to kRecordChairs, so loops and chair tests built
// on this stay inside the record arrays and the modulo by the count never divides by zero.
int ChairCount(const GameRecordFacts& facts) {
    return facts.nChairCount >= 1 && facts.nChairCount <= kRecordChairs ? facts.nChairCount
                                                                        : kRecordChairs;
}

// Has to hold before At is called or a seat is used as an index, because neither checks its range.
// A viewer without a chair, such as -1, fails it.
bool IsChairOf(const GameRecordFacts& facts, int chair) {
    return chair >= 0 && chair < ChairCount(facts);
}

int32_t At(const ChairInts& values, int chair) {
    return values[static_cast<std::size_t>(chair)];
}

// Gives 1 as soon as one chair in play carries the flag; flags stored beyond the chair count are
// not looked at.
int32_t TakeOver(const GameRecordFacts& facts) {
    for (int i = 0; i < ChairCount(facts); ++i) {
        if ((facts.dwUserFlags[static_cast<std::size_t>(i)] & kTakeOverUserFlag) != 0) {
            return 1;
        }
    }
    return 0;
}

// N is deduced from both arguments, so a record field and a facts array of different lengths do
// not compile.
template <std::size_t N> void Copy(int32_t (&dst)[N], const std::array<int32_t, N>& src) {
    std::copy(src.begin(), src.end(), dst);
}

void CopySeats(SeatRecord (&dst)[kRecordChairs], const CRoundStateBase& round) {
    std::copy(round.m_Seats.begin(), round.m_Seats.end(), dst);
}

void FillHand(int32_t (&dst)[kHandSize], const CRoundStateBase& round, int seat) {
    round.GetHand(seat, dst, kHandSize);
}

// Replaces a number that is neither kNoCard nor a valid card by kNoCard, so later code has only
// those two cases to handle.
template <std::size_t N> void NormalizeCards(int32_t (&cards)[N]) {
    for (int32_t& c : cards) {
        if (c != kNoCard && !IsValidCard(c)) {
            c = kNoCard;
        }
    }
}

void NormalizeCard(int32_t& c) {
    if (c != kNoCard && !IsValidCard(c)) {
        c = kNoCard;
    }
}

template <std::size_t N> void Terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// Clears out first, so a null or short input returns false with a record of zeros. Longer input is
// accepted and its tail ignored.
template <class Record> bool ReadRecord(const void* data, std::size_t size, Record& out) {
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    if (data == nullptr || size < sizeof out) {
        return false;
    }
    std::memcpy(static_cast<void*>(&out), data, sizeof out);
    return true;
}

// Clears the whole buffer, then copies as much of the record as fits and returns the bytes copied.
// A buffer 40 bytes longer than the record gets 40 zero bytes at its end and the record's size as
// result; a shorter one gets only the record's beginning.
template <class Record> int WriteRecord(const Record& record, void* out, std::size_t size) {
    if (out == nullptr) {
        return 0;
    }
    std::memset(out, 0, size);
    const std::size_t n = std::min(size, sizeof record);
    std::memcpy(out, &record, n);
    return static_cast<int>(n);
}

} // namespace

// Fields that do not apply to this viewer keep the zeros of the memset. The round is only read
// here, so the record can be built again at any moment of play.
void FillGameTableInfo(GAME_TABLE_INFO& out, const GameRecordFacts& facts,
                       const CRoundStateBase& round, int chair, bool withoutHand) {
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    const int chairs = ChairCount(facts);
    const bool seated = IsChairOf(facts, chair);

    out.nRoundNo = facts.nRoundNo;
    out.nRoundCount = facts.nRoundCount;
    out.nStakeUnit = facts.nStakeUnit;
    out.nBaseScore = facts.nBaseScore;
    out.nCurrentChair = facts.nCurrentChair;
    out.dwStatus = facts.dwStatus;
    out.nDealerChair = facts.nDealerChair;
    out.nRoundSeat = round.m_chCurrentSeat;
    out.nAuctionSeconds = facts.nAuctionSeconds;
    out.nThinkSeconds = facts.nThinkSeconds;
    out.nAutoPlayLimit = facts.nAutoPlayLimit;
    out.nAfterPlaySeconds = facts.nAfterPlaySeconds;
    out.nShowSeconds = 10;
    out.bTakeOver = TakeOver(facts);

    out.nHistoryCount = round.CountPlays(0);
    out.nLastResult = round.GetLastResult(0);
    out.nLastPlayKind = facts.nLastPlayKind;
    // Entries that GetLastPlay leaves unwritten then read as kNoCard instead of the 0 from the
    // memset.
    std::fill(std::begin(out.nLastPlayCards), std::end(out.nLastPlayCards), kNoCard);
    round.GetLastPlay(0, out.nLastPlayCards);

    for (int i = 0; i < chairs; ++i) {
        out.nCardsLeft[i] = round.CountHand(i);
    }
    if (seated && !withoutHand) {
        FillHand(out.nHandCards, round, chair);
    }

    // A shown seat's hand goes to every viewer, in the row of that seat. A seat out of range is
    // recorded as -1 and has no hand copied.
    for (std::size_t k = 0; k < 2; ++k) {
        const int s = facts.nShownSeats[k];
        out.nShownSeats[k] = IsChairOf(facts, s) ? s : -1;
        if (!IsChairOf(facts, s)) {
            continue;
        }
        FillHand(out.nShownHands[s], round, s);
        // A seated viewer on the same side as the shown seat also gets the hand two seats further
        // on. With four chairs and s = 3, t is 5 % 4 = 1, so row 1 is filled too.
        if (seated && !withoutHand &&
            round.m_Seats[static_cast<std::size_t>(chair)].bySide ==
                round.m_Seats[static_cast<std::size_t>(s)].bySide) {
            const int t = (s + 2) % chairs;
            FillHand(out.nShownHands[t], round, t);
        }
    }

    out.nTrickPoints = facts.nTrickPoints;
    Copy(out.nChairPoints, facts.nChairPoints);
    Copy(out.nChairValues, facts.nChairValues);
    Copy(out.nLastScores, facts.nLastScores);
    Copy(out.nSeriesScores, facts.nSeriesScores);
    Copy(out.bAutoPlay, facts.bAutoPlay);
    Copy(out.bGeMing, facts.bGeMing);
    Copy(out.bXuanDian, facts.bXuanDian);
    Copy(out.bKaiDian, facts.bKaiDian);
    out.nActivePlayers = facts.nActivePlayers;
    out.nBankerSeat = round.m_chCurrentSeat;
    CopySeats(out.SeatRecords, round);
    out.nWinningBid = facts.nWinningBid;
    out.nBottomCard = facts.nBottomCard;
    // These values concern the viewer alone, and chair is a proper index only when seated is true.
    if (seated) {
        out.nExitRequestsLeft = At(facts.nExitRequestsLeft, chair);
        out.bOppositeHead = At(facts.bOppositeHead, chair);
        out.bMustPlay = At(facts.bMustPlay, chair);
        out.bMustPlayStarted = At(facts.bMustPlayStarted, chair);
        out.bMustPlayEnded = At(facts.bMustPlayEnded, chair);
        out.bOwnAutoPlay = At(facts.bAutoPlay, chair);
        out.nOwnValue2224 = At(facts.nOwnValue2224, chair);
        out.nKaiDianValue = At(facts.nKaiDianValue, chair);
        out.nTributeDue = At(facts.nTributeDue, chair);
        out.nReturnDue = At(facts.nReturnDue, chair);
    }
    out.nFirstCard = round.m_nFirstCard;
    out.nFirstCardOwner = round.m_nFirstCardSeat;
    out.byTributeSeconds = 25;
    out.bySeriesMode = round.m_bySeriesMode;
    out.byRoundStarted = round.m_byRoundStarted;
    Copy(out.nScoreTotals, facts.nScoreTotals);
    for (std::size_t k = 0; k < kRecordChairs; ++k) {
        Copy(out.nScoreHistory[k], facts.nScoreHistory[k]);
    }
}

// Takes the round by non-const reference because it resets the series mode and refreshes the card
// counts in the seats. Both changes outlast the call and show in records built afterwards.
void FillGameStartInfo(GAME_START_INFO& out, const GameRecordFacts& facts, CRoundStateBase& round,
                       int chair, bool withoutHand) {
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    // Done before the copy into the record further down, so a start record carries series mode 0.
    round.m_bySeriesMode = 0;

    out.nRoundNo = facts.nRoundNo;
    out.nStakeUnit = facts.nStakeUnit;
    out.nBaseScore = facts.nBaseScore;
    out.nCurrentChair = round.m_chCurrentSeat;
    out.nBankerSeat = round.m_chCurrentSeat;
    out.nDealerChair = facts.nDealerChair;
    out.nRoundSeat = round.m_chCurrentSeat;
    // Fixed at 15 here, whereas the table record takes its auction seconds from the facts.
    out.nAuctionSeconds = 15;
    out.nThinkSeconds = facts.nThinkSeconds;
    out.nAutoPlayLimit = facts.nAutoPlayLimit;
    out.nAfterPlaySeconds = facts.nAfterPlaySeconds;
    out.nShowSeconds = 10;
    out.bTakeOver = TakeOver(facts);
    out.nRoundCount = facts.nRoundCount;

    for (int i = 0; i < kSeatCount; ++i) {
        // The counts must be refreshed before CopySeats, or the record would carry the old ones.
        // The cap matters because the field is one byte: 256 would otherwise be stored as 0.
        round.m_Seats[static_cast<std::size_t>(i)].byCardCount =
            static_cast<uint8_t>(std::min(round.CountHand(i), 255));
    }
    CopySeats(out.SeatRecords, round);

    out.dwStatus = facts.dwStatus;
    out.nBottomCard = facts.nBottomCard;
    out.nStartKind = 2;
    out.nFirstCard = round.m_nFirstCard;
    out.nFirstCardOwner = round.m_nFirstCardSeat;
    out.byTributeSeconds = 20;
    if (IsChairOf(facts, chair)) {
        out.nTributeDue = At(facts.nTributeDue, chair);
        out.nReturnDue = At(facts.nReturnDue, chair);
    }
    out.bySeriesMode = round.m_bySeriesMode;
    out.byRoundStarted = round.m_byRoundStarted;

    // A viewer who may not see a hand gets kNoCard in each place rather than zeros.
    std::fill(std::begin(out.nHandCards), std::end(out.nHandCards), kNoCard);
    if (IsChairOf(facts, chair) && !withoutHand) {
        FillHand(out.nHandCards, round, chair);
    }
    Copy(out.nChairPoints, facts.nChairPoints);
}

void FillGameResultPart(GAME_RESULT_INFO& out, const GameRecordFacts& facts,
                        const CRoundStateBase& round, int chair) {
    auto* bytes = reinterpret_cast<unsigned char*>(&out);
    // Clears only from kGameResultGamePart onwards; the bytes before it belong to the caller and
    // must survive.
    std::memset(bytes + kGameResultGamePart, 0, sizeof out - kGameResultGamePart);
    out.nResultFlags = 2;

    out.nRoundCount = facts.nRoundCount;
    // The hands of all record chairs go in, whoever the viewer is; chair only decides the tribute
    // and return values below.
    for (int i = 0; i < kRecordChairs; ++i) {
        FillHand(out.nAllHands[i], round, i);
    }
    Copy(out.nChairPoints6, facts.nChairPoints);
    Copy(out.nChairValues1928, facts.nChairValues1928);
    Copy(out.nChairValues1976, facts.nChairValues1976);
    CopySeats(out.SeatRecords, round);
    const std::string_view outcome(facts.szOutcome);
    // The limit is one below the field size, so the zero left by the memset ends the text.
    const std::size_t len = GbkCutLength(outcome, kOutcomeTextSize - 1);
    if (len > 0) {
        std::memcpy(out.szOutcome, outcome.data(), len);
    }
    out.nResultValue2176 = facts.nResultValue2176;
    Copy(out.nResultValues2180, facts.nResultValues2180);
    out.nFirstCard = round.m_nFirstCard;
    out.nFirstCardOwner = round.m_nFirstCardSeat;
    out.byTributeSeconds = 25;
    if (IsChairOf(facts, chair)) {
        out.nTributeDue = At(facts.nTributeDue, chair);
        out.nReturnDue = At(facts.nReturnDue, chair);
    }
    out.bySeriesMode = round.m_bySeriesMode;
    out.byRoundStarted = round.m_byRoundStarted;
    out.byBankerSeat = static_cast<uint8_t>(round.m_chCurrentSeat);
}

// Adds one finished round to the running totals, so it must be called once per round: a second
// call would add the scores again, though the history entry would merely be rewritten.
void AddRoundScores(GameRecordFacts& facts, const GAME_RESULT_INFO& result) {
    for (std::size_t k = 0; k < kRecordChairs; ++k) {
        // Summed in 64 bits and then clamped, since a 32-bit sum could overflow. A total of
        // 2,147,483,600 plus 100 stays at 2,147,483,647.
        const int64_t total = static_cast<int64_t>(facts.nScoreTotals[k]) + result.nScores[k];
        facts.nScoreTotals[k] =
            static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
        // Rounds count from 1, so round 1 goes to index 0. A round number outside the history
        // still counts in the totals but leaves no entry. The entry is the round's own score, not
        // the total.
        if (result.nRoundNo >= 1 && result.nRoundNo <= kScoreHistoryRounds) {
            facts.nScoreHistory[k][static_cast<std::size_t>(result.nRoundNo - 1)] =
                result.nScores[k];
        }
    }
}

int FillGameTableInfo(void* out, std::size_t size, const GameRecordFacts& facts,
                      const CRoundStateBase& round, int chair, bool withoutHand) {
    GAME_TABLE_INFO record;
    FillGameTableInfo(record, facts, round, chair, withoutHand);
    return WriteRecord(record, out, size);
}

// The round is changed even when out is null and 0 is returned, because the record is filled
// before the buffer is looked at.
int FillGameStartInfo(void* out, std::size_t size, const GameRecordFacts& facts,
                      CRoundStateBase& round, int chair, bool withoutHand) {
    GAME_START_INFO record;
    FillGameStartInfo(record, facts, round, chair, withoutHand);
    return WriteRecord(record, out, size);
}

int FillGameResultPart(void* out, std::size_t size, const GameRecordFacts& facts,
                       const CRoundStateBase& round, int chair) {
    // Tested here and not left to WriteRecord, because the buffer is read before it is written.
    if (out == nullptr) {
        return 0;
    }
    GAME_RESULT_INFO record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    // Saves the caller's leading part before WriteRecord clears the buffer. If the buffer is
    // shorter than that part, the rest of it stays zero.
    std::memcpy(static_cast<void*>(&record), out, std::min(size, kGameResultGamePart));
    FillGameResultPart(record, facts, round, chair);
    return WriteRecord(record, out, size);
}

// On false the record is all zeros and its card fields have not been set to kNoCard, so the result
// must be checked before the cards are used.
bool ReadGameTableInfo(const void* data, std::size_t size, GAME_TABLE_INFO& out) {
    if (!ReadRecord(data, size, out)) {
        return false;
    }
    NormalizeCards(out.nLastPlayCards);
    NormalizeCards(out.nHandCards);
    for (auto& row : out.nShownHands) {
        NormalizeCards(row);
    }
    NormalizeCard(out.nBottomCard);
    NormalizeCard(out.nFirstCard);
    return true;
}

bool ReadGameStartInfo(const void* data, std::size_t size, GAME_START_INFO& out) {
    if (!ReadRecord(data, size, out)) {
        return false;
    }
    NormalizeCards(out.nHandCards);
    NormalizeCard(out.nBottomCard);
    NormalizeCard(out.nFirstCard);
    return true;
}

bool ReadGameResultInfo(const void* data, std::size_t size, GAME_RESULT_INFO& out) {
    if (!ReadRecord(data, size, out)) {
        return false;
    }
    for (auto& row : out.nAllHands) {
        NormalizeCards(row);
    }
    // Text from outside may fill its field without an ending zero; forcing one into the last byte
    // keeps string functions inside the field, at the cost of that last character.
    for (auto& name : out.szLevelNames) {
        Terminate(name);
    }
    Terminate(out.szOutcome);
    NormalizeCard(out.nFirstCard);
    return true;
}

} // namespace krel
