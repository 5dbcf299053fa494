#pragma once

// CTableBase: the generic model of one game table as a game server keeps it. Chairs and the
// users on them, lookers-on per chair, teams, a state word with time stamps, the current
// chair with per-chair think time, the start of a game with its admission checks, the
// round's outcome and the settlement of scores and stakes into a result record. It knows
// nothing of cards (CCardTableBase adds them).

#include "base/Locks.h"
#include "rules/TableEnv.h"
#include "rules/TableHelpers.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel {

inline constexpr int kMaxChairs = 8;

// StartGame's refusal codes.
inline constexpr int kStartRefusedEmptyChair = -10010;
inline constexpr int kStartRefusedBalance = -10001;
inline constexpr int kStartRefusedScoreLow = -10100;
inline constexpr int kStartRefusedScoreHigh = -10200;
inline constexpr int kStartRefusedGameCount = -10300;
inline constexpr int kStartRefusedRoundLimit = -10400;

// State word bits of the framework.
inline constexpr int kStatePlaying = 0x1;
inline constexpr int kStateAuction = 0x2;
inline constexpr int kStatePlayPhase = 0x100;
inline constexpr int kStateBeat = 0x200;
inline constexpr int kStateModeBit = 0x1000;
inline constexpr int kStateDealing = 0x40000;

// Outcome codes of the framework.
inline constexpr int kOutcomeStartTeamWon = 0x1;
inline constexpr int kOutcomeDraw = 2;
inline constexpr int kOutcomeOtherWon = 4;
inline constexpr int kOutcomeOtherWonFlagged = 8;

// Per-chair flag bits (sixth per-chair table).
inline constexpr int kChairSeatedCounted = 1;
inline constexpr int kChairReady = 2;

// User flag bits tested by the framework.
inline constexpr int kUserFlag2 = 2;
inline constexpr int kUserFlagStake = 4;
inline constexpr int kUserFlagTakeOver = 0x4000;

// Option bits of the framework.
inline constexpr int kOptionNoStakeCheck = 0x400000;
inline constexpr int kOptionStakeFromOwnEntry = 0x4000000;

// The server's record of one user. Its layout is ours: nothing outside the server reads it.
struct TableUser {
    int userId = 0;
    int connectionKey = 0;
    std::string name;
    int score = 0;
    int balance = 0;
    int level = 0;
    int gamesAtTable = 0;
    int flags = 0;  // user flag bits (2, 4 stake, 0x4000 take-over, ...)
    int flags2 = 0; // second flag word
    int value = 0;  // a value the server reports with the user
    int seedA = 0;  // two values that seed the table's randomness
    int seedB = 0;
    int playSecondsTotal = 0; // playing time summed over the rounds
    bool isPlayer = false;
    int chair = -1;
};

// The 15 values given to StartGame.
struct TableStartValues {
    int stakeValue = 0;      // s1: source of the stake unit
    int minBalance = 0;      // s2
    int value3 = 0;          // s3
    int lossCap = 0;         // s4: most a loss may take, 0 none
    int lossFeePercent = 0;  // s5
    int value6 = 0;          // s6
    int feeMode = 0;         // s7
    int feeRate = 0;         // s8
    int feeCap = 0;          // s9
    int playTimeCap = 0;     // s10: cap of the playing-time seconds
    int baseScoreValue = 0;  // s11: the base score when positive
    int minScore = INT_MIN;  // s12
    int maxScore = INT_MAX;  // s13
    int maxGames = INT_MAX;  // s14: games a user may play at this table
    int maxRounds = INT_MAX; // s15
};

// The framework's table-information record (444 bytes).
struct TableBaseInfo {
    int32_t baseValue;
    int32_t levelUnit;
    int32_t chairCount;
    int32_t optionBits;
    int32_t eventLimit;
    int32_t chairValues[8];
    int32_t userFlags[8];
    int32_t allHave[3];
    int32_t startValues[5];
    int32_t reserved116;
    int32_t seriesCount;
    int32_t roundNo;
    int32_t startChair;
    int32_t teams[8];
    int32_t dice[4];
    int32_t state;
    int32_t currentChair;
    int32_t thinkTimes[8];
    int32_t chairTable2[8];
    int32_t chairTable3[8];
    int32_t chairFlags[8];
    int32_t baseScore;
    int32_t stakeUnit;
    int32_t outcome;
    int32_t points[8];
    int32_t units[8];
    int32_t eventCounts[8];
    int32_t clockMs;
    int32_t preparedValue;
    int32_t lookerOnValue;
    int32_t reserved436[2];
};
static_assert(sizeof(TableBaseInfo) == 444);
static_assert(offsetof(TableBaseInfo, seriesCount) == 120);
static_assert(offsetof(TableBaseInfo, state) == 180);
static_assert(offsetof(TableBaseInfo, chairFlags) == 284);
static_assert(offsetof(TableBaseInfo, points) == 328);
static_assert(offsetof(TableBaseInfo, clockMs) == 424);

// The framework's result record (560 bytes), the head of every result record.
struct TableResultInfo {
    int32_t outcome;
    int32_t resultFlags;
    int32_t chairCount;
    int32_t roundNo;
    int32_t startChair;
    int32_t teams[8];
    int32_t resultValue;
    int32_t resultExtra[8];
    int32_t chairPoints[8];
    int32_t chairUnits[8];
    int32_t baseScore;
    int32_t stakeUnit;
    int32_t userScores[8];
    int32_t userBalances[8];
    int32_t unitScores[8];
    int32_t unitStakes[8];
    int32_t scores[8];
    int32_t stakes[8];
    int32_t fees[8];
    int32_t newLevels[8];
    char levelNames[8][16];
    int32_t settledStakeUnit;
    uint8_t reserved548[12];
};
static_assert(sizeof(TableResultInfo) == 560);
static_assert(offsetof(TableResultInfo, resultValue) == 52);
static_assert(offsetof(TableResultInfo, chairPoints) == 88);
static_assert(offsetof(TableResultInfo, baseScore) == 152);
static_assert(offsetof(TableResultInfo, scores) == 288);
static_assert(offsetof(TableResultInfo, newLevels) == 384);
static_assert(offsetof(TableResultInfo, levelNames) == 416);
static_assert(offsetof(TableResultInfo, settledStakeUnit) == 544);

// One row of the server's report of a settled round.
struct TableUserRow {
    int connectionKey = 0;
    int tableNumber = 0;
    int chair = -1;
    int score = 0;   // before the round
    int balance = 0; // before the round
    int roundScore = 0;
    int stake = 0;
    int newLevel = 0;
    int fee = 0;
    int mark = 0; // 1 positive, -1 negative, 0 zero round score
    int playSeconds = 0;
    int value = 0;
    char levelName[16] = {};
};

// The head of that report.
struct TableResultHeader {
    int chairCount = 0;
    int tableNumber = 0;
    int value = 0;
    int startValue = 0;
    int flags = 0; // bit 1 and bit 2 from two option tests
};

// One row of ListSeatedUsers.
struct TableSeatedRow {
    int value = 0;
    int chair = -1;
    int score = 0;
    int balance = 0;
    int level = 0;
    char levelName[16] = {};
};

class CTableBase {
public:
    // tableNumber, base value, level unit, chair count (1..8), option bits, a kept value,
    // per-chair event limit; env supplies the clock and the random numbers.
    CTableBase(int tableNumber, int baseValue, int levelUnit, int chairCount, int optionBits,
               int keptValue, int eventLimit, TableEnv& env = DefaultTableEnv());
    virtual ~CTableBase();
    CTableBase(const CTableBase&) = delete;
    CTableBase& operator=(const CTableBase&) = delete;

    // 1. Resets.
    virtual void Reset(bool full);
    virtual void ResetTable() { Reset(true); }
    virtual void ClearChair(int chair);
    virtual void ResetRound();

    // 2. Users. SeatPlayer and AddLookerOn are how a server puts users at the table.
    virtual int SeatPlayer(int chair, const TableUser& user);
    virtual int AddLookerOn(int chair, const TableUser& user);
    virtual void RemoveUser(int userId, int chair);
    virtual void RemoveUserEverywhere(int userId, bool withRecord);
    virtual int RemovePlayerByKey(int key, bool withRecord);
    virtual bool IsPlayer(int userId) const;
    virtual bool IsLookerOn(int userId) const;
    virtual bool IsValidChair(int chair) const { return chair >= 0 && chair < m_chairCount; }
    virtual TableUser* FindPlayer(int userId) const;
    virtual TableUser* FindLookerOn(int userId) const;
    TableUser* PlayerAt(int chair) const;

    // 3. Start.
    virtual void PrepareRound();
    virtual int OnRoundPrepared() { return 1; }
    virtual void RollDice();
    virtual int StartGame(int* outChair, const TableStartValues& values);
    virtual void PrepareRoundFor(const void* record, int x);
    virtual void MarkChairReady(int chair);

    // 4. Records.
    virtual int GetTableInfoSize() const { return 444; }
    virtual int GetTableInfo(void* out, int size, int chair, int x);
    virtual int GetGameTableInfoSize() const { return 0; }
    virtual int GetGameTableInfo(void* out, int size, int chair, int x);
    virtual int GetGameStartInfoSize() const { return 0; }
    virtual int GetGameStartInfo(void* out, int size, int chair, int x);
    virtual int GetResultInfoSize() const { return 560; }
    // Fills the result record for one chair. The round is settled once, on the first call
    // after it ended: later calls (one per recipient) copy the settled record and change only
    // what differs between chairs.
    virtual int GetResultInfo(void* out, int size, int chair);
    virtual int ResultFlagHook1() { return 0; }
    virtual int ResultFlagHook2() { return 0; }
    bool IsResultSettled() const { return m_resultSettled; }

    // 5. Teams and chairs.
    virtual bool IsIdle() const { return (m_state & kStatePlaying) == 0; }
    virtual int CountTeams() const;
    virtual int TeamSize(int team) const;
    virtual int CountOthers(int team) const;
    virtual int PrevChairOfTeam(int chair, int team) const;
    virtual int PrevChairNotOfTeam(int chair, int team) const;
    virtual int AssignTeams();
    virtual bool SameValue(int a, int b) const { return a == b; }
    virtual void UpdateRoundCount();
    virtual int GetSeriesCount(const void* record, int x) const;
    virtual int GetCurrentChair() const { return m_currentChair; }
    virtual void SetCurrentChair(int chair);
    virtual void StampTurnTick();
    virtual int PrevChair(int chair) const;
    virtual int NextChair(int chair) const;
    virtual void SetCurrentToStartChair() { SetCurrentChair(m_startChair); }
    virtual int ChooseFirstChair();
    virtual int ChooseFirstChairFor(const void* record, int x);

    // 6. State word.
    virtual void SetStateFlags(int bits);
    virtual void ClearStateFlags(int bits);
    virtual void SetStateWord(int value);
    virtual void SetPlayingState() { SetStateFlags(kStatePlaying); }
    virtual void StampStateTick();
    virtual void SetModeBit() { SetStateFlags(kStateModeBit); }
    virtual void ClearModeBit() { ClearStateFlags(kStateModeBit); }
    int GetStateWord() const { return m_state; }

    // 7. Outcome and settlement.
    virtual int IsChairWinner(const void* record, int y, int chair) const;
    virtual int AwardPoints() { return 1; }
    virtual int CountChairEvent(int chair);
    virtual void SetOutcomeWin(int x, bool flag);
    virtual void SetOutcomeDraw() { m_outcome = kOutcomeDraw; }
    virtual int ComputeBaseScore(int value);
    virtual int ComputeStakeUnit(int value);
    virtual int LevelOf(int score, int unit) const { return LevelOfScore(score, unit); }
    virtual void ComputeLevels(const int* values, const int* deltas, int* out) const;
    virtual int LowestLevelCoefficient(const int* values, int x) const;
    virtual int LowestScoreCoefficient(const int* values, int x) const;
    virtual void CopyLevelNames(TableResultInfo& record, int x, const LevelNameMap& levels) const;
    virtual void StoreStakeValue(TableResultInfo& record);
    virtual int SumChairs(const int* values) const;
    virtual int SettleStakes(const int* values, int* stakes);
    virtual int ChargeFee(int* scores, int* fees);
    virtual int FeeDivisor() const { return 5; }
    virtual void CheckNoLoss(int* values, int* values2, int x);
    virtual void WriteBackScores(const TableResultInfo& record);
    virtual void ClearResultScores(TableResultInfo& record);
    virtual int BuildUserRows(const TableResultInfo& record, int x,
                              std::vector<TableUserRow>& rows) const;
    virtual int PlayingTime(int& seconds, int& minutes);
    virtual int ScoreRound(void* record, int x, int* scores, int* stakes);
    virtual void AddScores(const int* scores, const int* stakes, int* totals,
                           int* stakeTotals) const;

    // 8. Play-time checks and options.
    virtual bool IsPlaying() const { return (m_state & kStatePlaying) != 0; }
    virtual int IsRecentlyStarted(int chair, int seconds);
    virtual int CheckTurnTimeout(int chair, int seconds);
    virtual int TeamRelation(int a, int b, int c) const;
    virtual int Negate(int a) const { return a == INT_MIN ? INT_MAX : -a; }
    virtual int LimitLoss(int chair, int loss, int& fee) const;
    virtual int ShareOf(int chair, int other, int amount) const;
    virtual int ListSeatedUsers(std::vector<TableSeatedRow>& out, const LevelNameMap& levels) const;
    virtual int IsRestrictedTable() const;
    virtual int IsStakeFree() const;
    virtual int IsValueLimitReached() const;
    virtual int AnyHasFlag1024() const;
    virtual int AnyHasFlag80000() const;
    virtual int AnyHasFlag512() const;
    virtual int AnyHasSecondFlag1() const;
    virtual bool HasUsers() const { return !m_users.empty(); }
    virtual int HasSecondFlag1() const { return AnyHasSecondFlag1(); }
    virtual bool IsBeforeFirstRound() const { return m_roundNo == 0; }

    // 9. Saving and restoring results.
    virtual int ApplyResult(void* record, int size, int chair, bool clear,
                            const LevelNameMap& levels);
    virtual int BuildResultHeader(int x, int y, int value, TableResultHeader& header,
                                  std::vector<TableUserRow>& rows) const;
    virtual void AddRowTotals(const std::vector<TableUserRow>& rows);
    virtual int ApplySavedResult(const std::vector<TableUserRow>& rows, const LevelNameMap& levels);
    virtual int GetUserValueByKey(int key) const;
    virtual int IsWithinSecondsOfStart(int seconds);
    void SaveResult(const void* record, int size);

    // Plain accessors.
    int GetTableNumber() const { return m_tableNumber; }
    int GetChairCount() const { return m_chairCount; }
    int GetRoundNumber() const { return m_roundNo; }
    int GetSeriesCountValue() const { return m_seriesCount; }
    int GetStartChair() const { return m_startChair; }
    int GetTeam(int chair) const { return IsValidChair(chair) ? m_team[chair] : -1; }
    int GetThinkTime(int chair) const { return IsValidChair(chair) ? m_chairTables[1][chair] : 0; }
    int GetChairPoints(int chair) const { return IsValidChair(chair) ? m_points[chair] : 0; }
    int GetBaseScore() const { return m_baseScore; }
    int GetStakeUnit() const { return m_stakeUnit; }
    int GetOutcome() const { return m_outcome; }
    const TableStartValues& GetStartValues() const { return m_start; }
    const std::string& GetGameId() const { return m_gameId; }
    CQbrCriticalSection& Lock() { return m_lock; }
    TableEnv& Env() { return m_env; }

protected:
    uint32_t Now() { return m_env.clock.TickMs(); }
    // Fills the record of the round as it is settled once (steps of the framework).
    virtual void SettleResult(uint8_t* out, int size);
    // Changes a copy of the settled record for one recipient.
    virtual void FinishResultForChair(uint8_t* out, int size, int chair);
    void ClearRoundFields();
    bool AllPlayersHave(int mask) const;
    void CollectUserFlags(int* flags) const;

    TableEnv& m_env;
    int m_tableNumber;
    CQbrCriticalSection m_lock; // taken by callers that share the table between threads
    int m_baseValue;
    int m_levelUnit;
    int m_chairCount;
    int m_optionBits;
    int m_keptValue;
    int m_eventLimit;

    std::map<int, std::unique_ptr<TableUser>> m_users;
    std::map<int, TableUser*> m_lookersOn[kMaxChairs];
    TableUser* m_players[kMaxChairs] = {};

    int m_chairValues[kMaxChairs] = {};
    int m_userFlags[kMaxChairs] = {};
    int m_userFlags2[kMaxChairs] = {};
    int m_allHave2 = 0;
    int m_allHave4 = 0;
    int m_allHave4000 = 0;
    TableStartValues m_start;

    int m_seriesCount = 0;
    int m_roundNo = 0;
    int m_startChair = 0;
    int m_team[kMaxChairs];
    int m_preparedValue = 0;
    int m_roundTableA[kMaxChairs] = {};
    int m_roundTableB[kMaxChairs] = {};
    int m_dice[4] = {};

    int m_state = 0;
    uint32_t m_stateTick = 0;
    int m_currentChair = -1;
    uint32_t m_turnTick = 0;
    uint32_t m_chairTick = 0;
    uint32_t m_startTick = 0;
    int m_chairTables[6][kMaxChairs] = {};

    int m_baseScore = 0;
    int m_stakeUnit = 0;
    int m_outcome = 0;
    int m_points[kMaxChairs] = {};
    int m_units[kMaxChairs] = {};
    int m_eventCounts[kMaxChairs] = {};
    uint32_t m_resetTick = 0;

    std::vector<uint8_t> m_savedResult;
    int m_savedValue = -1;
    int m_savedFlag = 0;

    std::string m_gameId;

    bool m_resultSettled = false;
    std::vector<uint8_t> m_settledRecord;
};

} // namespace krel
