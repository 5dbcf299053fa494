#pragma once

// The three game records that carry a table's state from the server's table logic to the
// client: GAME_TABLE_INFO (the whole table as one chair may see it), GAME_START_INFO (the
// start of a game) and GAME_RESULT_INFO (the end of a game). They cross the wire as they
// stand: little-endian, ints 4-byte aligned, every gap an explicit zero member. Texts are
// GBK bytes.
//
// The fillers build a record for one chair from the table logic's values (GameRecordFacts)
// and its round state. A record built for one chair never carries another chair's hand
// except the shown hands that the rules grant it.

#include "rules/CardId.h"
#include "rules/RoundState.h"

#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace krel {

static_assert(std::endian::native == std::endian::little, "the records are little-endian");

inline constexpr int kRecordChairs = 6;
inline constexpr int kScoreHistoryRounds = 100;
inline constexpr int kOutcomeTextSize = 15;
inline constexpr int kTakeOverUserFlag = 0x4000;

struct GAME_TABLE_INFO {
    int32_t nRoundNo;
    int32_t nRoundCount;
    int32_t nStakeUnit;
    int32_t nBaseScore;
    int32_t nCurrentChair;
    uint32_t dwStatus;
    int32_t nDealerChair;
    int32_t nRoundSeat;
    int32_t nAuctionSeconds;
    int32_t nThinkSeconds;
    int32_t nAutoPlayLimit;
    int32_t nAfterPlaySeconds;
    int32_t nShowSeconds;
    int32_t bTakeOver;
    int32_t nHistoryCount;
    int32_t nLastResult;
    int32_t nLastPlayKind;
    int32_t nLastPlayCards[kHandSize];
    int32_t nCardsLeft[kRecordChairs];
    int32_t nHandCards[kHandSize];
    int32_t nShownSeats[2];
    int32_t nShownHands[kRecordChairs][kHandSize];
    int32_t nTrickPoints;
    int32_t nChairPoints[kRecordChairs];
    int32_t nChairValues[kRecordChairs];
    int32_t nLastScores[kRecordChairs];
    int32_t nSeriesScores[kRecordChairs];
    int32_t nExitRequestsLeft;
    int32_t bAutoPlay[kRecordChairs];
    int32_t bGeMing[kRecordChairs];
    int32_t bXuanDian[kRecordChairs];
    int32_t bKaiDian[kRecordChairs];
    int32_t bOppositeHead;
    int32_t bMustPlay;
    int32_t bMustPlayStarted;
    int32_t bMustPlayEnded;
    int32_t nActivePlayers;
    int32_t nBankerSeat;
    int32_t nReserved2052;
    SeatRecord SeatRecords[kRecordChairs];
    int32_t nWinningBid;
    int32_t nReserved2204;
    int32_t nBottomCard;
    uint8_t byReserved2212[8];
    int32_t bOwnAutoPlay;
    int32_t nOwnValue2224;
    int32_t nKaiDianValue;
    int32_t nFirstCard;
    int32_t nFirstCardOwner;
    uint8_t byTributeSeconds;
    uint8_t byReserved2241[3];
    int32_t nTributeDue;
    int32_t nReturnDue;
    uint8_t bySeriesMode;
    uint8_t byRoundStarted;
    uint8_t byReserved2254[2];
    int32_t nScoreTotals[kRecordChairs];
    int32_t nScoreHistory[kRecordChairs][kScoreHistoryRounds];
};

static_assert(sizeof(GAME_TABLE_INFO) == 4680);
static_assert(offsetof(GAME_TABLE_INFO, dwStatus) == 20);
static_assert(offsetof(GAME_TABLE_INFO, nAuctionSeconds) == 32);
static_assert(offsetof(GAME_TABLE_INFO, bTakeOver) == 52);
static_assert(offsetof(GAME_TABLE_INFO, nHistoryCount) == 56);
static_assert(offsetof(GAME_TABLE_INFO, nLastPlayKind) == 64);
static_assert(offsetof(GAME_TABLE_INFO, nLastPlayCards) == 68);
static_assert(offsetof(GAME_TABLE_INFO, nCardsLeft) == 284);
static_assert(offsetof(GAME_TABLE_INFO, nHandCards) == 308);
static_assert(offsetof(GAME_TABLE_INFO, nShownSeats) == 524);
static_assert(offsetof(GAME_TABLE_INFO, nShownHands) == 532);
static_assert(offsetof(GAME_TABLE_INFO, nTrickPoints) == 1828);
static_assert(offsetof(GAME_TABLE_INFO, nChairPoints) == 1832);
static_assert(offsetof(GAME_TABLE_INFO, nChairValues) == 1856);
static_assert(offsetof(GAME_TABLE_INFO, nLastScores) == 1880);
static_assert(offsetof(GAME_TABLE_INFO, nSeriesScores) == 1904);
static_assert(offsetof(GAME_TABLE_INFO, nExitRequestsLeft) == 1928);
static_assert(offsetof(GAME_TABLE_INFO, bAutoPlay) == 1932);
static_assert(offsetof(GAME_TABLE_INFO, bGeMing) == 1956);
static_assert(offsetof(GAME_TABLE_INFO, bXuanDian) == 1980);
static_assert(offsetof(GAME_TABLE_INFO, bKaiDian) == 2004);
static_assert(offsetof(GAME_TABLE_INFO, bOppositeHead) == 2028);
static_assert(offsetof(GAME_TABLE_INFO, bMustPlayEnded) == 2040);
static_assert(offsetof(GAME_TABLE_INFO, nActivePlayers) == 2044);
static_assert(offsetof(GAME_TABLE_INFO, nBankerSeat) == 2048);
static_assert(offsetof(GAME_TABLE_INFO, SeatRecords) == 2056);
static_assert(offsetof(GAME_TABLE_INFO, nWinningBid) == 2200);
static_assert(offsetof(GAME_TABLE_INFO, nBottomCard) == 2208);
static_assert(offsetof(GAME_TABLE_INFO, bOwnAutoPlay) == 2220);
static_assert(offsetof(GAME_TABLE_INFO, nOwnValue2224) == 2224);
static_assert(offsetof(GAME_TABLE_INFO, nKaiDianValue) == 2228);
static_assert(offsetof(GAME_TABLE_INFO, nFirstCard) == 2232);
static_assert(offsetof(GAME_TABLE_INFO, nFirstCardOwner) == 2236);
static_assert(offsetof(GAME_TABLE_INFO, byTributeSeconds) == 2240);
static_assert(offsetof(GAME_TABLE_INFO, nTributeDue) == 2244);
static_assert(offsetof(GAME_TABLE_INFO, nReturnDue) == 2248);
static_assert(offsetof(GAME_TABLE_INFO, bySeriesMode) == 2252);
static_assert(offsetof(GAME_TABLE_INFO, byRoundStarted) == 2253);
static_assert(offsetof(GAME_TABLE_INFO, nScoreTotals) == 2256);
static_assert(offsetof(GAME_TABLE_INFO, nScoreHistory) == 2280);

struct GAME_START_INFO {
    int32_t nRoundNo;
    int32_t nStakeUnit;
    int32_t nBaseScore;
    int32_t nCurrentChair;
    int32_t nBankerSeat;
    int32_t nDealerChair;
    int32_t nRoundSeat;
    int32_t nAuctionSeconds;
    int32_t nThinkSeconds;
    int32_t nAutoPlayLimit;
    int32_t nAfterPlaySeconds;
    int32_t nShowSeconds;
    int32_t bTakeOver;
    int32_t nRoundCount;
    int32_t nHandCards[kHandSize];
    int32_t nChairPoints[kRecordChairs];
    SeatRecord SeatRecords[kRecordChairs];
    uint32_t dwStatus;
    uint8_t byReserved444[8];
    int32_t nBottomCard;
    int32_t nStartKind;
    int32_t nFirstCard;
    int32_t nFirstCardOwner;
    uint8_t byTributeSeconds;
    uint8_t byReserved469[3];
    int32_t nTributeDue;
    int32_t nReturnDue;
    uint8_t bySeriesMode;
    uint8_t byRoundStarted;
    uint8_t byReserved482[2];
};

static_assert(sizeof(GAME_START_INFO) == 484);
static_assert(offsetof(GAME_START_INFO, nBankerSeat) == 16);
static_assert(offsetof(GAME_START_INFO, nRoundCount) == 52);
static_assert(offsetof(GAME_START_INFO, nHandCards) == 56);
static_assert(offsetof(GAME_START_INFO, nChairPoints) == 272);
static_assert(offsetof(GAME_START_INFO, SeatRecords) == 296);
static_assert(offsetof(GAME_START_INFO, dwStatus) == 440);
static_assert(offsetof(GAME_START_INFO, nBottomCard) == 452);
static_assert(offsetof(GAME_START_INFO, nStartKind) == 456);
static_assert(offsetof(GAME_START_INFO, nFirstCard) == 460);
static_assert(offsetof(GAME_START_INFO, byTributeSeconds) == 468);
static_assert(offsetof(GAME_START_INFO, nTributeDue) == 472);
static_assert(offsetof(GAME_START_INFO, nReturnDue) == 476);
static_assert(offsetof(GAME_START_INFO, bySeriesMode) == 480);
static_assert(offsetof(GAME_START_INFO, byRoundStarted) == 481);

// The start record's bytes 460..483 are laid out as the table record's 2232..2255.
static_assert(offsetof(GAME_TABLE_INFO, byRoundStarted) - offsetof(GAME_TABLE_INFO, nFirstCard) ==
              offsetof(GAME_START_INFO, byRoundStarted) - offsetof(GAME_START_INFO, nFirstCard));

struct GAME_RESULT_INFO {
    // The framework's part (604 bytes).
    int32_t nOutcome;
    int32_t nResultFlags;
    int32_t nChairCount;
    int32_t nRoundNo;
    int32_t nStartChair;
    int32_t nTeams[8];
    int32_t nResultValue;
    int32_t nResultExtra[8];
    int32_t nChairPoints[8];
    int32_t nChairUnits[8];
    int32_t nBaseScore;
    int32_t nStakeUnit;
    int32_t nUserScores[8];
    int32_t nUserBalances[8];
    int32_t nUnitScores[8];
    int32_t nUnitStakes[8];
    int32_t nScores[8];
    int32_t nStakes[8];
    int32_t nFees[8];
    int32_t nNewLevels[8];
    char szLevelNames[8][16];
    int32_t nSettledStakeUnit;
    uint8_t byReserved548[32];
    int32_t nFirstFinished;
    int32_t nLastChair;
    uint8_t byReserved588[16];
    // The game's part.
    int32_t nRoundCount;
    int32_t nAllHands[kRecordChairs][kHandSize];
    int32_t nChairPoints6[kRecordChairs];
    int32_t nChairValues1928[kRecordChairs];
    int32_t bChairDone[kRecordChairs];
    int32_t nChairValues1976[kRecordChairs];
    uint8_t byReserved2000[16];
    SeatRecord SeatRecords[kRecordChairs];
    char szOutcome[kOutcomeTextSize];
    uint8_t byReserved2175;
    int32_t nResultValue2176;
    int32_t nResultValues2180[7];
    int32_t nFirstCard;
    int32_t nFirstCardOwner;
    uint8_t byTributeSeconds;
    uint8_t byReserved2217[3];
    int32_t nTributeDue;
    int32_t nReturnDue;
    uint8_t bySeriesMode;
    uint8_t byRoundStarted;
    uint8_t byBankerSeat;
    uint8_t byReserved2231;
};

inline constexpr std::size_t kGameResultGamePart = 604; // offset of the game's part

static_assert(sizeof(GAME_RESULT_INFO) == 2232);
static_assert(offsetof(GAME_RESULT_INFO, nTeams) == 20);
static_assert(offsetof(GAME_RESULT_INFO, nResultValue) == 52);
static_assert(offsetof(GAME_RESULT_INFO, nChairPoints) == 88);
static_assert(offsetof(GAME_RESULT_INFO, nBaseScore) == 152);
static_assert(offsetof(GAME_RESULT_INFO, nUserScores) == 160);
static_assert(offsetof(GAME_RESULT_INFO, nScores) == 288);
static_assert(offsetof(GAME_RESULT_INFO, nStakes) == 320);
static_assert(offsetof(GAME_RESULT_INFO, nFees) == 352);
static_assert(offsetof(GAME_RESULT_INFO, nNewLevels) == 384);
static_assert(offsetof(GAME_RESULT_INFO, szLevelNames) == 416);
static_assert(offsetof(GAME_RESULT_INFO, nSettledStakeUnit) == 544);
static_assert(offsetof(GAME_RESULT_INFO, nFirstFinished) == 580);
static_assert(offsetof(GAME_RESULT_INFO, nLastChair) == 584);
static_assert(offsetof(GAME_RESULT_INFO, nRoundCount) == kGameResultGamePart);
static_assert(offsetof(GAME_RESULT_INFO, nAllHands) == 608);
static_assert(offsetof(GAME_RESULT_INFO, nChairPoints6) == 1904);
static_assert(offsetof(GAME_RESULT_INFO, nChairValues1928) == 1928);
static_assert(offsetof(GAME_RESULT_INFO, bChairDone) == 1952);
static_assert(offsetof(GAME_RESULT_INFO, nChairValues1976) == 1976);
static_assert(offsetof(GAME_RESULT_INFO, SeatRecords) == 2016);
static_assert(offsetof(GAME_RESULT_INFO, szOutcome) == 2160);
static_assert(offsetof(GAME_RESULT_INFO, nResultValue2176) == 2176);
static_assert(offsetof(GAME_RESULT_INFO, nResultValues2180) == 2180);
static_assert(offsetof(GAME_RESULT_INFO, nFirstCard) == 2208);
static_assert(offsetof(GAME_RESULT_INFO, nFirstCardOwner) == 2212);
static_assert(offsetof(GAME_RESULT_INFO, byTributeSeconds) == 2216);
static_assert(offsetof(GAME_RESULT_INFO, nTributeDue) == 2220);
static_assert(offsetof(GAME_RESULT_INFO, nReturnDue) == 2224);
static_assert(offsetof(GAME_RESULT_INFO, bySeriesMode) == 2228);
static_assert(offsetof(GAME_RESULT_INFO, byRoundStarted) == 2229);
static_assert(offsetof(GAME_RESULT_INFO, byBankerSeat) == 2230);

inline constexpr int kGameTableInfoSize = 4680;
inline constexpr int kGameStartInfoSize = 484;
inline constexpr int kGameResultInfoSize = 2232;

using ChairInts = std::array<int32_t, kRecordChairs>;

// What the table logic knows beyond its round state. The defaults are those of a table
// after a full reset.
struct GameRecordFacts {
    int32_t nChairCount = kRecordChairs; // 1..6; other values count as 6
    int32_t nRoundNo = 0;
    int32_t nRoundCount = 0;
    int32_t nStakeUnit = 0;
    int32_t nBaseScore = 0;
    int32_t nCurrentChair = -1;
    uint32_t dwStatus = 0;
    int32_t nDealerChair = -1;
    int32_t nAuctionSeconds = 15;
    int32_t nThinkSeconds = 25;
    int32_t nAutoPlayLimit = INT_MAX;
    int32_t nAfterPlaySeconds = 2;
    std::array<uint32_t, 8> dwUserFlags{}; // bit 0x4000 on any chair: take-over
    int32_t nLastPlayKind = 0;
    std::array<int32_t, 2> nShownSeats{-1, -1};
    int32_t nTrickPoints = 0;
    ChairInts nChairPoints{};
    ChairInts nChairValues{};
    ChairInts nLastScores{};
    ChairInts nSeriesScores{};
    ChairInts nExitRequestsLeft{1, 1, 1, 1, 1, 1};
    ChairInts bAutoPlay{};
    ChairInts bGeMing{};
    ChairInts bXuanDian{};
    ChairInts bKaiDian{};
    ChairInts bOppositeHead{1, 1, 1, 1, 1, 1};
    ChairInts bMustPlay{};
    ChairInts bMustPlayStarted{};
    ChairInts bMustPlayEnded{};
    int32_t nActivePlayers = 6;
    int32_t nWinningBid = 0;
    int32_t nBottomCard = -1;
    ChairInts nOwnValue2224{};
    ChairInts nKaiDianValue{4, 4, 4, 4, 4, 4};
    ChairInts nTributeDue{};
    ChairInts nReturnDue{};
    ChairInts nScoreTotals{};
    std::array<std::array<int32_t, kScoreHistoryRounds>, kRecordChairs> nScoreHistory{};
    // The result record's own values.
    std::string szOutcome; // GBK, cut to 14 bytes on a character boundary
    ChairInts nChairValues1928{-1, -1, -1, -1, -1, -1};
    ChairInts nChairValues1976{};
    int32_t nResultValue2176 = 0;
    std::array<int32_t, 7> nResultValues2180{};
};

// Fill the table record for chair from the facts and the round state. withoutHand leaves
// the hand zero and switches off the shown hand of the chair's side. A chair outside the
// table gets no hand and no chair entries. The caller sets its own show seconds to 10 (the
// record carries 10).
void FillGameTableInfo(GAME_TABLE_INFO& out, const GameRecordFacts& facts,
                       const CRoundStateBase& round, int chair, bool withoutHand);

// Fill the start record. It clears the round state's mode byte and recounts each seat's
// cards into its seat record. The caller sets its current chair and its settled start
// chair to the round state's current seat, its show seconds to 10 and its auction seconds
// to 15 (the record carries those values).
void FillGameStartInfo(GAME_START_INFO& out, const GameRecordFacts& facts, CRoundStateBase& round,
                       int chair, bool withoutHand);

// Fill the game's part of a result record (from offset 604) and its result flags (2); the
// framework's part is left as it is.
void FillGameResultPart(GAME_RESULT_INFO& out, const GameRecordFacts& facts,
                        const CRoundStateBase& round, int chair);

// Adds a settled round's scores to the totals and, for rounds 1 to 100, to the history
// column of the round. Call it once per round, not once per recipient.
void AddRoundScores(GameRecordFacts& facts, const GAME_RESULT_INFO& result);

// The same fillers on a caller's buffer of size bytes: zero-fill size bytes, fill, and copy
// no more than size bytes of the record. They return the bytes of the record written.
// The result filler reads the framework's part that the buffer holds and keeps it.
int FillGameTableInfo(void* out, std::size_t size, const GameRecordFacts& facts,
                      const CRoundStateBase& round, int chair, bool withoutHand);
int FillGameStartInfo(void* out, std::size_t size, const GameRecordFacts& facts,
                      CRoundStateBase& round, int chair, bool withoutHand);
int FillGameResultPart(void* out, std::size_t size, const GameRecordFacts& facts,
                       const CRoundStateBase& round, int chair);

// Records received from outside: false when fewer bytes than the record arrived (out is
// then zeroed). Card codes that name no card become -1 and the texts are terminated within
// their fields; chairs and counts are left for the reader to check before indexing.
bool ReadGameTableInfo(const void* data, std::size_t size, GAME_TABLE_INFO& out);
bool ReadGameStartInfo(const void* data, std::size_t size, GAME_START_INFO& out);
bool ReadGameResultInfo(const void* data, std::size_t size, GAME_RESULT_INFO& out);

} // namespace krel
