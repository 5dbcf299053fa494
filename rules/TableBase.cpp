/*
 * Runs one table from seating to settlement. m_users owns the user records, while m_players and
 * m_lookersOn hold plain pointers into it, so a record may go only after its pointers. StartGame
 * checks the seated players against the start values and opens the round; SetCurrentChair then
 * keeps the turn and thinking clocks. GetResultInfo settles the round once and caches the record,
 * and ApplyResult writes it back to the players. Reset(false) clears one round, Reset(true) the
 * whole table.
 */
#include "rules/TableBase.h"

#include "base/Utilities.h"
#include "platform/core/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace krel {

namespace {

// Sums and products are formed in 64 bits throughout and pass through here on the way back, so an
// extreme amount sticks at the int limit instead of wrapping to the other sign.
int ClampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Zero stands for "not running" in the stored ticks, so a clock that happens to read 0 is stored
// as 1.
uint32_t NonZeroTick(uint32_t t) {
    return t == 0 ? 1u : t;
}

// The game id: made once, by the base library's random id.
void MakeGameIdIfEmpty(std::string& id) {
    char text[32] = {};
    // At most 31 bytes are copied, so the zeroed buffer keeps its terminator.
    std::memcpy(text, id.data(), std::min<size_t>(id.size(), sizeof text - 1));
    if (MakeIdIfEmpty(text)) {
        id.assign(text, FieldLength(text, sizeof text));
    }
}

} // namespace

// The chair count is held to 1..kMaxChairs. The per-chair arrays and the modulo in PrevChair and
// NextChair rely on this: no index runs past the arrays and no division is by zero.
CTableBase::CTableBase(int tableNumber, int baseValue, int levelUnit, int chairCount,
                       int optionBits, int keptValue, int eventLimit, TableEnv& env)
    : m_env(env), m_tableNumber(tableNumber), m_baseValue(baseValue), m_levelUnit(levelUnit),
      m_chairCount(std::clamp(chairCount, 1, kMaxChairs)), m_optionBits(optionBits),
      m_keptValue(keptValue), m_eventLimit(eventLimit) {
    std::fill(std::begin(m_team), std::end(m_team), -1);
    CTableBase::Reset(true);
}

CTableBase::~CTableBase() {
    CTableBase::Reset(true);
}

// ---------------------------------------------------------------------------------------
// Resets

void CTableBase::ClearRoundFields() {
    m_start = TableStartValues{};
    m_baseScore = 0;
    m_stakeUnit = 0;
    m_state = 0;
    m_stateTick = Now();
    m_currentChair = -1;
    m_turnTick = 0;
    m_chairTick = 0;
    m_outcome = 0;
    m_savedResult.clear();
    m_savedValue = -1;
    m_savedFlag = 0;
    m_resultSettled = false;
    m_settledRecord.clear();
    std::fill(std::begin(m_roundTableA), std::end(m_roundTableA), 0);
    std::fill(std::begin(m_roundTableB), std::end(m_roundTableB), 0);
    std::fill(std::begin(m_dice), std::end(m_dice), 0);
    std::fill(std::begin(m_units), std::end(m_units), 0);
    std::fill(std::begin(m_eventCounts), std::end(m_eventCounts), 0);
}

void CTableBase::Reset(bool full) {
    if (full) {
        // The looker-on maps and the chair pointers go before m_users, which deletes the records
        // they point at.
        for (auto& m : m_lookersOn) {
            m.clear();
        }
        std::fill(std::begin(m_players), std::end(m_players), nullptr);
        m_users.clear();
        std::fill(std::begin(m_chairValues), std::end(m_chairValues), 0);
        std::fill(std::begin(m_userFlags), std::end(m_userFlags), 0);
        std::fill(std::begin(m_userFlags2), std::end(m_userFlags2), 0);
        m_allHave2 = m_allHave4 = m_allHave4000 = 0;
        m_seriesCount = 0;
        m_roundNo = 0;
        m_startChair = 0;
        std::fill(std::begin(m_team), std::end(m_team), -1);
        m_preparedValue = 0;
        m_startTick = 0;
        for (auto& t : m_chairTables) {
            std::fill(std::begin(t), std::end(t), 0);
        }
        std::fill(std::begin(m_points), std::end(m_points), 0);
        m_gameId.clear();
        m_resetTick = Now();
    }
    ClearRoundFields();
}

// Empties the chair's side of the seating: pointer, copied flags and value, and its column in
// every chair table, thinking time and ready mark included. The user record itself is left to the
// caller.
void CTableBase::ClearChair(int chair) {
    if (!IsValidChair(chair)) {
        return;
    }
    m_players[chair] = nullptr;
    m_chairValues[chair] = 0;
    m_userFlags[chair] = 0;
    m_userFlags2[chair] = 0;
    for (auto& t : m_chairTables) {
        t[chair] = 0;
    }
}

void CTableBase::ResetRound() {
    Reset(false);
}

// ---------------------------------------------------------------------------------------
// Users

TableUser* CTableBase::PlayerAt(int chair) const {
    return IsValidChair(chair) ? m_players[chair] : nullptr;
}

// Seats a user and returns 1, or 0 when the chair is bad or taken or the user already plays. A
// looker-on may sit down: the watching entries are dropped and a fresh record replaces the old
// one.
int CTableBase::SeatPlayer(int chair, const TableUser& user) {
    if (!IsValidChair(chair) || m_players[chair]) {
        return 0;
    }
    auto it = m_users.find(user.userId);
    if (it != m_users.end() && it->second->isPlayer) {
        return 0; // already seated elsewhere
    }
    // This has to come before the assignment into m_users below, which destroys an old looker-on
    // record these maps may still point at. It also keeps the rule that a seated user is in no
    // looker-on map.
    for (auto& m : m_lookersOn) {
        m.erase(user.userId);
    }
    auto rec = std::make_unique<TableUser>(user);
    rec->isPlayer = true;
    rec->chair = chair;
    TableUser* p = rec.get();
    m_users[user.userId] = std::move(rec);
    m_players[chair] = p;
    // The chair arrays are copies taken at seating. The flag checks read these copies, so a later
    // change to the user record alone does not reach them.
    m_userFlags[chair] = p->flags;
    m_userFlags2[chair] = p->flags2;
    m_chairValues[chair] = p->value;
    // ListSeatedUsers reports nothing until every chair carries this bit.
    m_chairTables[5][chair] |= kChairSeatedCounted;
    return 1;
}

// One record serves a user at however many chairs they watch. On a second call the stored record
// is kept, with its first chair, and the new user data is not used.
int CTableBase::AddLookerOn(int chair, const TableUser& user) {
    if (!IsValidChair(chair)) {
        return 0;
    }
    auto it = m_users.find(user.userId);
    if (it != m_users.end() && it->second->isPlayer) {
        return 0;
    }
    if (it == m_users.end()) {
        auto rec = std::make_unique<TableUser>(user);
        rec->isPlayer = false;
        rec->chair = chair;
        it = m_users.emplace(user.userId, std::move(rec)).first;
    }
    m_lookersOn[chair][user.userId] = it->second.get();
    return 1;
}

void CTableBase::RemoveUser(int userId, int chair) {
    if (IsValidChair(chair)) {
        m_lookersOn[chair].erase(userId);
    }
    // The record is deleted: no chair and no other looker-on map may keep pointing at it.
    RemoveUserEverywhere(userId, true);
}

// Without withRecord the user merely stops watching and the record stays in m_users. With it, a
// chair the user holds is emptied too.
void CTableBase::RemoveUserEverywhere(int userId, bool withRecord) {
    for (auto& m : m_lookersOn) {
        m.erase(userId);
    }
    if (!withRecord) {
        return;
    }
    auto it = m_users.find(userId);
    if (it == m_users.end()) {
        return;
    }
    // The chairs are compared with the record's address, so this runs while the record still
    // exists.
    for (int c = 0; c < m_chairCount; ++c) {
        if (m_players[c] == it->second.get()) {
            ClearChair(c);
        }
    }
    m_users.erase(it);
}

// Frees the first chair whose player has this connection key and returns its number, or -1 when
// none matches. If the record is kept, the user turns into a non-player with chair -1, so
// IsLookerOn answers true although no looker-on map lists them.
int CTableBase::RemovePlayerByKey(int key, bool withRecord) {
    for (int c = 0; c < m_chairCount; ++c) {
        TableUser* p = m_players[c];
        if (!p || p->connectionKey != key) {
            continue;
        }
        // Copied out first, because erasing the record would destroy the id while it is in use as
        // the key.
        int userId = p->userId;
        m_players[c] = nullptr;
        if (withRecord) {
            // No looker-on map needs cleaning: SeatPlayer takes players out of them and
            // AddLookerOn refuses players.
            m_users.erase(userId);
        } else {
            p->isPlayer = false;
            p->chair = -1;
        }
        ClearChair(c);
        return c;
    }
    return -1;
}

bool CTableBase::IsPlayer(int userId) const {
    auto it = m_users.find(userId);
    return it != m_users.end() && it->second->isPlayer;
}

bool CTableBase::IsLookerOn(int userId) const {
    auto it = m_users.find(userId);
    return it != m_users.end() && !it->second->isPlayer;
}

TableUser* CTableBase::FindPlayer(int userId) const {
    auto it = m_users.find(userId);
    return it != m_users.end() && it->second->isPlayer ? it->second.get() : nullptr;
}

TableUser* CTableBase::FindLookerOn(int userId) const {
    auto it = m_users.find(userId);
    return it != m_users.end() && !it->second->isPlayer ? it->second.get() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Start

void CTableBase::PrepareRound() {
    m_startChair = ChooseFirstChair();
}

void CTableBase::RollDice() {
    RollTwoDice(m_env, m_dice[0], m_dice[1], 0);
    RollTwoDice(m_env, m_dice[2], m_dice[3], 1);
}

bool CTableBase::AllPlayersHave(int mask) const {
    int flags[kMaxChairs];
    CollectUserFlags(flags);
    return AllHaveFlag(flags, m_chairCount, mask) != 0;
}

void CTableBase::CollectUserFlags(int* flags) const {
    for (int c = 0; c < m_chairCount; ++c) {
        flags[c] = m_userFlags[c];
    }
}

// Returns 1 when the round is open, otherwise a refusal code. For a refusal tied to a chair,
// outChair names the first chair that fails; for the round limit it is left untouched.
int CTableBase::StartGame(int* outChair, const TableStartValues& s) {
    auto refuse = [&](int code, int chair) {
        if (outChair && chair >= 0) {
            *outChair = chair;
        }
        return code;
    };
    // This check comes before any change and lets the later loops use m_players[c] without a null
    // test. The refusals further down happen with the round number, start tick and start values
    // already set.
    for (int c = 0; c < m_chairCount; ++c) {
        if (!m_players[c]) {
            return refuse(kStartRefusedEmptyChair, c);
        }
    }
    ++m_roundNo;
    m_startTick = NonZeroTick(Now());
    // ComputeStakeUnit reads m_start and m_allHave2, so both have to be in place before it is
    // called.
    m_start = s;
    m_baseScore = ComputeBaseScore(s.baseScoreValue);
    int flags[kMaxChairs];
    CollectUserFlags(flags);
    m_allHave2 = AllHaveFlag2(flags, m_chairCount);
    m_allHave4 = AllHaveFlag4(flags, m_chairCount);
    m_allHave4000 = AllHaveFlag4000(flags, m_chairCount);
    // Stakes count only when every player carries flag 4 and the option does not switch them off;
    // then each balance must reach minBalance, and equality is enough.
    if (m_allHave4 && (m_optionBits & kOptionNoStakeCheck) == 0) {
        m_stakeUnit = ComputeStakeUnit(s.stakeValue);
        for (int c = 0; c < m_chairCount; ++c) {
            if (m_players[c]->balance < s.minBalance) {
                return refuse(kStartRefusedBalance, c);
            }
        }
    }
    for (int c = 0; c < m_chairCount; ++c) {
        if (m_players[c]->score < s.minScore) {
            return refuse(kStartRefusedScoreLow, c);
        }
    }
    for (int c = 0; c < m_chairCount; ++c) {
        if (m_players[c]->score > s.maxScore) {
            return refuse(kStartRefusedScoreHigh, c);
        }
    }
    for (int c = 0; c < m_chairCount; ++c) {
        TableUser* p = m_players[c];
        if (p->gamesAtTable < INT_MAX) {
            ++p->gamesAtTable;
        }
        // The count includes the round being started: with maxGames 10 the tenth game passes and
        // the eleventh is refused.
        if (p->gamesAtTable > s.maxGames) {
            return refuse(kStartRefusedGameCount, c);
        }
    }
    if (m_roundNo > s.maxRounds) {
        return refuse(kStartRefusedRoundLimit, -1);
    }
    // A new round: nothing of the previous one's settlement carries over.
    m_outcome = 0;
    m_resultSettled = false;
    m_settledRecord.clear();
    std::fill(std::begin(m_roundTableA), std::end(m_roundTableA), 0);
    std::fill(std::begin(m_roundTableB), std::end(m_roundTableB), 0);

    RollDice();
    // The start chair has to be chosen before the turn is handed to it below.
    PrepareRound();
    OnRoundPrepared();
    SetPlayingState();
    SetCurrentToStartChair();
    AssignTeams();
    UpdateRoundCount();
    // An id that already exists is kept, so the rounds of a series share one until Reset(true)
    // clears it.
    MakeGameIdIfEmpty(m_gameId);
    return 1;
}

// Picks the start chair and then clears the round. The order is harmless to the choice because
// Reset(false) does not touch m_startChair.
void CTableBase::PrepareRoundFor(const void* record, int x) {
    m_startChair = ChooseFirstChairFor(record, x);
    m_preparedValue = 0;
    Reset(false);
}

void CTableBase::MarkChairReady(int chair) {
    if (IsValidChair(chair)) {
        m_chairTables[5][chair] |= kChairReady;
    }
}

// ---------------------------------------------------------------------------------------
// Records

int CTableBase::GetTableInfo(void* out, int size, int chair, int x) {
    (void)chair;
    if (!out || size < static_cast<int>(sizeof(TableBaseInfo))) {
        return 0;
    }
    // The whole buffer is zeroed, not just the base part, so a caller with a longer record gets
    // zeros behind it.
    std::memset(out, 0, static_cast<size_t>(size));
    TableBaseInfo r{};
    r.baseValue = m_baseValue;
    r.levelUnit = m_levelUnit;
    r.chairCount = m_chairCount;
    r.optionBits = m_optionBits;
    r.eventLimit = m_eventLimit;
    for (int c = 0; c < kMaxChairs; ++c) {
        r.chairValues[c] = m_chairValues[c];
        r.userFlags[c] = m_userFlags[c];
        r.teams[c] = m_team[c];
        r.thinkTimes[c] = m_chairTables[1][c];
        r.chairTable2[c] = m_chairTables[2][c];
        r.chairTable3[c] = m_chairTables[3][c];
        r.chairFlags[c] = m_chairTables[5][c];
        r.points[c] = m_points[c];
        r.units[c] = m_units[c];
        r.eventCounts[c] = m_eventCounts[c];
    }
    r.allHave[0] = m_allHave2;
    r.allHave[1] = m_allHave4;
    r.allHave[2] = m_allHave4000;
    r.startValues[0] = m_start.stakeValue;
    r.startValues[1] = m_start.minBalance;
    r.startValues[2] = m_start.value3;
    r.startValues[3] = m_start.lossCap;
    r.startValues[4] = m_start.lossFeePercent;
    r.seriesCount = m_seriesCount;
    r.roundNo = m_roundNo;
    r.startChair = m_startChair;
    for (int i = 0; i < 4; ++i) {
        r.dice[i] = m_dice[i];
    }
    r.state = m_state;
    r.currentChair = m_currentChair;
    r.baseScore = m_baseScore;
    r.stakeUnit = m_stakeUnit;
    r.outcome = m_outcome;
    // A clock is reported only while a chair is on turn; otherwise clockMs stays 0.
    if (IsValidChair(m_currentChair) && m_chairTick != 0) {
        r.clockMs = static_cast<int32_t>(Now() - m_chairTick);
    }
    r.preparedValue = m_preparedValue;
    r.lookerOnValue = IsLookerOn(x) ? 1 : 0;
    std::memcpy(out, &r, sizeof r);
    return 1;
}

// The base has no data of its own here: it zeroes the buffer and reports success, even when there
// is no buffer.
int CTableBase::GetGameTableInfo(void* out, int size, int, int) {
    if (out && size > 0) {
        std::memset(out, 0, static_cast<size_t>(size));
    }
    return 1;
}

int CTableBase::GetGameStartInfo(void* out, int size, int, int) {
    if (out && size > 0) {
        std::memset(out, 0, static_cast<size_t>(size));
    }
    return 1;
}

// The first call settles the round and keeps the record; later calls copy the same figures, so
// every chair sees one settlement even after scores have been written back. StartGame and
// ClearRoundFields drop the kept record.
int CTableBase::GetResultInfo(void* out, int size, int chair) {
    int need = GetResultInfoSize();
    if (!out || size < need) {
        return 0;
    }
    if (!m_resultSettled) {
        m_settledRecord.assign(static_cast<size_t>(need), 0);
        SettleResult(m_settledRecord.data(), need);
        m_resultSettled = true;
    }
    std::memset(out, 0, static_cast<size_t>(size));
    std::memcpy(out, m_settledRecord.data(), m_settledRecord.size());
    FinishResultForChair(static_cast<uint8_t*>(out), size, chair);
    return 1;
}

// Builds the record in steps: table values, unit amounts, the game's own scoring, then stake
// limits and fee, and last the levels, which need the final scores. Three units at a base score of
// 200 start a chair at 600.
void CTableBase::SettleResult(uint8_t* out, int) {
    TableResultInfo r{};
    r.outcome = m_outcome;
    r.chairCount = m_chairCount;
    r.roundNo = m_roundNo;
    r.startChair = m_startChair;
    for (int c = 0; c < kMaxChairs; ++c) {
        r.teams[c] = m_team[c];
        r.chairPoints[c] = m_points[c];
        r.chairUnits[c] = m_units[c];
    }
    r.baseScore = m_baseScore;
    r.stakeUnit = m_stakeUnit;
    for (int c = 0; c < m_chairCount; ++c) {
        if (TableUser* p = m_players[c]) {
            r.userScores[c] = p->score;
            r.userBalances[c] = p->balance;
        }
        r.unitScores[c] = ClampInt(int64_t{m_units[c]} * m_baseScore);
        r.unitStakes[c] = ClampInt(int64_t{m_units[c]} * m_stakeUnit);
    }
    AddScores(r.unitScores, r.unitStakes, r.scores, r.stakes);
    // The record is written out once before ScoreRound so that the game finds the base values in
    // it.
    std::memcpy(out, &r, sizeof r);
    // The game's scoring fills the two arrays and may write its own part of the record.
    ScoreRound(out, 0, r.scores, r.stakes);
    // The order matters: losses are first cut to what players can pay, the fee comes off the
    // result, and CheckNoLoss then weighs both together.
    if (m_allHave4 && m_stakeUnit != 0) {
        SettleStakes(r.userBalances, r.stakes);
        int totalFee = ChargeFee(r.stakes, r.fees);
        CheckNoLoss(r.stakes, r.fees, totalFee);
    }
    ComputeLevels(r.userScores, r.scores, r.newLevels);
    r.resultFlags |= ResultFlagHook1() | ResultFlagHook2();
    // This second copy overwrites the whole base part, so what ScoreRound writes into out survives
    // only behind TableResultInfo; changes to scores and stakes go through the two arrays.
    std::memcpy(out, &r, sizeof r);
}

// Adds the one value that differs from chair to chair. IsChairWinner reads the outcome from the
// first int of the record, so outcome must stay the first member of TableResultInfo.
void CTableBase::FinishResultForChair(uint8_t* out, int, int chair) {
    int32_t v = IsChairWinner(out, 0, chair);
    std::memcpy(out + offsetof(TableResultInfo, resultValue), &v, sizeof v);
}

// ---------------------------------------------------------------------------------------
// Teams and chairs

int CTableBase::CountTeams() const {
    std::set<int> teams;
    for (int c = 0; c < m_chairCount; ++c) {
        if (m_team[c] >= 0) {
            teams.insert(m_team[c]);
        }
    }
    return static_cast<int>(teams.size());
}

int CTableBase::TeamSize(int team) const {
    int n = 0;
    for (int c = 0; c < m_chairCount; ++c) {
        if (m_team[c] == team) {
            ++n;
        }
    }
    return n;
}

// Chairs without a team count as others too.
int CTableBase::CountOthers(int team) const {
    return m_chairCount - TeamSize(team);
}

// Walks backwards round the table and never returns the starting chair itself. With teams 0, 1, 0,
// 1, starting at chair 1 for team 1 passes chair 0 and returns chair 3. The result is -1 when no
// other chair fits.
int CTableBase::PrevChairOfTeam(int chair, int team) const {
    if (!IsValidChair(chair)) {
        return -1;
    }
    int c = chair;
    for (int step = 1; step < m_chairCount; ++step) {
        c = PrevChair(c);
        if (m_team[c] == team) {
            return c;
        }
    }
    return -1;
}

int CTableBase::PrevChairNotOfTeam(int chair, int team) const {
    if (!IsValidChair(chair)) {
        return -1;
    }
    int c = chair;
    for (int step = 1; step < m_chairCount; ++step) {
        c = PrevChair(c);
        if (m_team[c] != team) {
            return c;
        }
    }
    return -1;
}

// By default each chair is a team of its own.
int CTableBase::AssignTeams() {
    for (int c = 0; c < m_chairCount; ++c) {
        m_team[c] = c;
    }
    return 1;
}

void CTableBase::UpdateRoundCount() {
    if (m_roundNo == 1) {
        m_seriesCount = 1;
    }
}

int CTableBase::GetSeriesCount(const void*, int) const {
    return m_seriesCount;
}

// Hands the turn over and adds the leaving chair's time to table 1, which GetTableInfo reports as
// thinkTimes: a turn from tick 5000 to 8000 adds 3000. An invalid chair ends the turn and leaves
// nobody current.
void CTableBase::SetCurrentChair(int chair) {
    // Naming the current chair again must not restart its clocks.
    if (chair == m_currentChair) {
        return;
    }
    uint32_t now = NonZeroTick(Now());
    if (IsValidChair(m_currentChair) && m_chairTick != 0) {
        int64_t total = int64_t{m_chairTables[1][m_currentChair]} + (now - m_chairTick);
        m_chairTables[1][m_currentChair] = ClampInt(total);
    }
    m_currentChair = IsValidChair(chair) ? chair : -1;
    m_turnTick = now;
    m_chairTick = now;
}

// Restarts only the turn limit. m_chairTick runs on, so the thinking time added by SetCurrentChair
// still covers the whole turn.
void CTableBase::StampTurnTick() {
    m_turnTick = NonZeroTick(Now());
}

int CTableBase::PrevChair(int chair) const {
    // Brings any number into range first, since % keeps the sign of a negative one: with six
    // chairs, -1 becomes 5 and the result is 4.
    int c = ((chair % m_chairCount) + m_chairCount) % m_chairCount;
    return (c + m_chairCount - 1) % m_chairCount;
}

int CTableBase::NextChair(int chair) const {
    int c = ((chair % m_chairCount) + m_chairCount) % m_chairCount;
    return (c + 1) % m_chairCount;
}

int CTableBase::ChooseFirstChair() {
    return RandomIndex(m_env, m_chairCount);
}

int CTableBase::ChooseFirstChairFor(const void*, int) {
    return RandomIndex(m_env, m_chairCount);
}

// ---------------------------------------------------------------------------------------
// State word

void CTableBase::SetStateFlags(int bits) {
    m_state |= bits;
    m_stateTick = Now();
}

void CTableBase::ClearStateFlags(int bits) {
    m_state &= ~bits;
    m_stateTick = Now();
}

void CTableBase::SetStateWord(int value) {
    m_state = value;
    m_stateTick = Now();
}

void CTableBase::StampStateTick() {
    m_stateTick = Now();
}

// ---------------------------------------------------------------------------------------
// Outcome and settlement

int CTableBase::IsChairWinner(const void* record, int, int chair) const {
    if (!IsValidChair(chair)) {
        return 0;
    }
    int outcome = m_outcome;
    if (record) {
        std::memcpy(&outcome, record, sizeof outcome);
    }
    int startTeam = IsValidChair(m_startChair) ? m_team[m_startChair] : -1;
    if (outcome & kOutcomeStartTeamWon) {
        return m_team[chair] == startTeam ? 1 : 0;
    }
    if (outcome & (kOutcomeOtherWon | kOutcomeOtherWonFlagged)) {
        return m_team[chair] != startTeam ? 1 : 0;
    }
    return 0;
}

// Uses up one event and returns 1 while the chair is below the limit, then 0. With a limit of 3
// the third call still gets 1 and the fourth 0.
int CTableBase::CountChairEvent(int chair) {
    if (!IsValidChair(chair) || m_eventCounts[chair] >= m_eventLimit) {
        return 0;
    }
    ++m_eventCounts[chair];
    return 1;
}

// Replaces the outcome instead of adding a bit. Both values mean that the chairs outside the start
// team won; the flag only selects which one is stored.
void CTableBase::SetOutcomeWin(int, bool flag) {
    m_outcome = flag ? kOutcomeOtherWonFlagged : kOutcomeOtherWon;
}

// A positive value is used as given; otherwise the base score is derived from the players' scores,
// with an empty chair counting as 0.
int CTableBase::ComputeBaseScore(int value) {
    if (value > 0) {
        return value;
    }
    int scores[kMaxChairs] = {};
    for (int c = 0; c < m_chairCount; ++c) {
        scores[c] = m_players[c] ? m_players[c]->score : 0;
    }
    return LowestLevelCoefficient(scores, m_baseValue);
}

int CTableBase::ComputeStakeUnit(int value) {
    int balances[kMaxChairs] = {};
    for (int c = 0; c < m_chairCount; ++c) {
        balances[c] = m_players[c] ? m_players[c]->balance : 0;
    }
    // When all players have flag 2 the unit is 0. Otherwise a value of 20 with a coefficient of 50
    // gives 1000, which a feeCap of 600 cuts to 600 in fee modes 0 and 1. A cap of 0 or less means
    // no cap.
    int64_t unit = m_allHave2 ? 0 : int64_t{value} * LowestScoreCoefficient(balances, m_baseValue);
    if ((m_start.feeMode == 0 || m_start.feeMode == 1) && m_start.feeCap > 0 &&
        m_start.feeCap < unit) {
        unit = m_start.feeCap;
    }
    return ClampInt(unit);
}

void CTableBase::ComputeLevels(const int* values, const int* deltas, int* out) const {
    for (int c = 0; c < m_chairCount; ++c) {
        out[c] = LevelOf(ClampInt(int64_t{values[c]} + deltas[c]), m_levelUnit);
    }
}

int CTableBase::LowestLevelCoefficient(const int* values, int x) const {
    // The qualified name is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return ::krel::LowestLevelCoefficient(values, 0, m_chairCount, x);
}

int CTableBase::LowestScoreCoefficient(const int* values, int x) const {
    return ::krel::LowestScoreCoefficient(values, x, m_chairCount);
}

void CTableBase::CopyLevelNames(TableResultInfo& record, int, const LevelNameMap& levels) const {
    if (AnyHasSecondFlag1()) {
        return;
    }
    for (int c = 0; c < m_chairCount; ++c) {
        FindLevelName(levels, record.newLevels[c], record.levelNames[c],
                      sizeof record.levelNames[c]);
    }
}

// Works from the balances as they are now, so after WriteBackScores the result can differ from the
// m_stakeUnit the round was played with.
void CTableBase::StoreStakeValue(TableResultInfo& record) {
    record.settledStakeUnit = ComputeStakeUnit(m_start.stakeValue);
}

int CTableBase::SumChairs(const int* values) const {
    return SumInts(values, m_chairCount);
}

// Limits each loser to the balance in values and takes the missing amount from the winners in
// proportion. With stakes -500, 300, 200 and a loser who has 400, 100 is missing; the winners lose
// 60 and 40, leaving -400, 240, 160. Returns the new sum.
int CTableBase::SettleStakes(const int* values, int* stakes) {
    int64_t shortfall = 0;
    int64_t winnings = 0;
    for (int c = 0; c < m_chairCount; ++c) {
        if (stakes[c] < 0) {
            // With this option set losses are not limited, so no shortfall arises and the winners
            // keep their stakes.
            if ((m_optionBits & kOptionStakeFromOwnEntry) == 0) {
                int64_t canPay = std::max(values[c], 0);
                if (-int64_t{stakes[c]} > canPay) {
                    shortfall += -int64_t{stakes[c]} - canPay;
                    stakes[c] = ClampInt(-canPay);
                }
            }
        } else if (stakes[c] > 0) {
            winnings += stakes[c];
        }
    }
    if (shortfall > 0 && winnings > 0) {
        for (int c = 0; c < m_chairCount; ++c) {
            if (stakes[c] <= 0) {
                continue;
            }
            // The shortfall of several losers times one stake can exceed 64 bits, so the product
            // is formed in 128.
            __extension__ using Wide = __int128;
            int64_t cut =
                static_cast<int64_t>((Wide{shortfall} * stakes[c] + winnings - 1) / winnings);
            stakes[c] = ClampInt(std::max<int64_t>(stakes[c] - cut, 0));
        }
    }
    return SumChairs(stakes);
}

// Takes the fee off scores, records it per chair in fees and returns the total. Mode 6 charges
// winners by amount, mode 1 charges every chair a flat feeRate; other modes leave both arrays
// alone and return 0.
int CTableBase::ChargeFee(int* scores, int* fees) {
    int64_t total = 0;
    if (m_start.feeMode == 6) {
        for (int c = 0; c < m_chairCount; ++c) {
            int64_t s = scores[c];
            int64_t fee = 0;
            // Losers and results up to 100 pay nothing; above that the fee counts full hundreds.
            if (s > 100) {
                fee = int64_t{m_start.feeRate} * (s / 100);
                if (s > 100000) {
                    fee *= 5;
                } else if (s > 10000) {
                    // With feeRate 2 and a score of 30000 the fee is 2 x 300 = 600, and the factor
                    // (150000 + 99999) / 100000 = 2 makes it 1200. At 100000 the factor reaches 5,
                    // which is also the fixed factor above that.
                    fee *= (s * 5 + 99999) / 100000; // ceil(s x 0.00005)
                }
                fee = std::min(fee, int64_t{FeeDivisor()} * (s / 100));
                fee = std::max<int64_t>(fee, 0);
            }
            scores[c] = ClampInt(s - fee);
            fees[c] = ClampInt(fee);
            total += fee;
        }
    } else if (m_start.feeMode == 1) {
        int64_t shortfall = 0;
        for (int c = 0; c < m_chairCount; ++c) {
            int64_t balance = m_players[c] ? m_players[c]->balance : 0;
            // A chair pays no more than its balance after this result. With feeRate 50, a balance
            // of 120 and a result of -100 it pays 20, and 30 goes into the shortfall.
            int64_t fee = std::min<int64_t>(int64_t{scores[c]} + balance, m_start.feeRate);
            fee = std::max<int64_t>(fee, 0);
            shortfall += std::max<int64_t>(int64_t{m_start.feeRate} - fee, 0);
            scores[c] = ClampInt(scores[c] - fee);
            fees[c] = ClampInt(fee);
            total += fee;
        }
        // What some chairs could not pay is taken from the winners in chair order, each giving up
        // to its whole remaining gain before the next is asked.
        for (int c = 0; c < m_chairCount && shortfall > 0; ++c) {
            if (scores[c] <= 0) {
                continue;
            }
            int64_t take = std::min<int64_t>(shortfall, scores[c]);
            scores[c] = ClampInt(scores[c] - take);
            fees[c] = ClampInt(int64_t{fees[c]} + take);
            shortfall -= take;
            total += take;
        }
    }
    return ClampInt(total);
}

// A positive sum means the winners and the fee would receive more than the losers pay. Then all
// results and fees are set to zero: 300 and -200 with no fee leave 100, so nothing is paid. A sum
// of zero or less passes.
void CTableBase::CheckNoLoss(int* values, int* values2, int x) {
    int64_t sum = x;
    for (int c = 0; c < m_chairCount; ++c) {
        sum += values[c];
    }
    if (sum > 0) {
        for (int c = 0; c < m_chairCount; ++c) {
            values[c] = 0;
            values2[c] = 0;
        }
    }
}

void CTableBase::WriteBackScores(const TableResultInfo& record) {
    bool stakes = m_allHave4 && m_stakeUnit != 0;
    for (int c = 0; c < m_chairCount; ++c) {
        TableUser* p = m_players[c];
        if (!p) {
            continue;
        }
        // The score is rebuilt from the one kept in the record, so repeating it gives the same
        // value. The balance below starts from what the user holds at this moment, so each call
        // moves it again.
        p->score = ClampInt(int64_t{record.userScores[c]} + record.scores[c]);
        p->level = record.newLevels[c];
        if (stakes) {
            // A balance is never written below zero.
            p->balance = ClampInt(std::max<int64_t>(int64_t{p->balance} + record.stakes[c], 0));
        }
    }
}

// Voids the round's results in the record for the occupied chairs; the new level falls back to the
// one the player already has.
void CTableBase::ClearResultScores(TableResultInfo& record) {
    for (int c = 0; c < m_chairCount; ++c) {
        if (TableUser* p = m_players[c]) {
            record.scores[c] = 0;
            record.stakes[c] = 0;
            record.newLevels[c] = p->level;
        }
    }
}

// Makes one row for each occupied chair from the record's figures. The return value is the chair
// count, even when empty chairs leave fewer rows.
int CTableBase::BuildUserRows(const TableResultInfo& record, int,
                              std::vector<TableUserRow>& rows) const {
    int seconds = 0;
    int minutes = 0;
    // Without a positive limit in the start values, 60000 is used; PlayingTime applies the same
    // rule.
    int cap = m_start.playTimeCap > 0 ? m_start.playTimeCap : 60000;
    ElapsedSince(m_env.clock, m_startTick, seconds, minutes, cap);
    rows.clear();
    for (int c = 0; c < m_chairCount; ++c) {
        TableUser* p = m_players[c];
        if (!p) {
            continue;
        }
        TableUserRow row;
        row.connectionKey = p->connectionKey;
        row.tableNumber = m_tableNumber;
        row.chair = c;
        row.score = record.userScores[c];
        row.balance = record.userBalances[c];
        row.roundScore = record.scores[c];
        row.stake = record.stakes[c];
        row.newLevel = record.newLevels[c];
        row.fee = record.fees[c];
        row.mark = record.scores[c] > 0 ? 1 : (record.scores[c] < 0 ? -1 : 0);
        row.playSeconds = seconds;
        std::memcpy(row.levelName, record.levelNames[c], sizeof row.levelName);
        // The name is copied as raw bytes, so the last one is forced to zero to end the text.
        row.levelName[sizeof row.levelName - 1] = 0;
        rows.push_back(row);
    }
    return m_chairCount;
}

int CTableBase::PlayingTime(int& seconds, int& minutes) {
    int cap = m_start.playTimeCap > 0 ? m_start.playTimeCap : 60000;
    int has = ElapsedSince(m_env.clock, m_startTick, seconds, minutes, cap);
    // The times are filled in either way, but from the eleventh round on the answer is 0.
    return has && m_roundNo <= 10 ? 1 : 0;
}

// By default the game adds nothing, so the amounts SettleResult made from the units stand.
int CTableBase::ScoreRound(void*, int, int*, int*) {
    return 0;
}

void CTableBase::AddScores(const int* scores, const int* stakes, int* totals,
                           int* stakeTotals) const {
    for (int c = 0; c < m_chairCount; ++c) {
        totals[c] = ClampInt(int64_t{totals[c]} + scores[c]);
        stakeTotals[c] = ClampInt(int64_t{stakeTotals[c]} + stakes[c]);
    }
}

// ---------------------------------------------------------------------------------------
// Play-time checks and options

int CTableBase::IsRecentlyStarted(int chair, int seconds) {
    if ((m_roundTableA[5] & 1) != 0 || m_roundNo != 0 || !m_allHave2 || !IsValidChair(chair)) {
        return 0;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
    // 512 milliseconds.
    uint32_t age = Now() - static_cast<uint32_t>(m_roundTableA[chair]);
    return int64_t{age} < int64_t{seconds} * 1000 ? 1 : 0;
}

// Returns the chair on turn when another chair asks and the turn has lasted longer than the limit,
// otherwise the asking chair. With 15 seconds, 15000 ms is still in time and 15001 is not.
int CTableBase::CheckTurnTimeout(int chair, int seconds) {
    if (chair != m_currentChair && int64_t{Now() - m_turnTick} > int64_t{seconds} * 1000) {
        return m_currentChair;
    }
    return chair;
}

// Gives 1 for chairs of different teams and 0 for the same team or a bad chair. Equal numbers are
// handled first, before any range check, and answer through c.
int CTableBase::TeamRelation(int a, int b, int c) const {
    if (a == b) {
        return Negate(c);
    }
    if (!IsValidChair(a) || !IsValidChair(b)) {
        return 0;
    }
    return m_team[a] != m_team[b] ? 1 : 0;
}

// A negative loss is a number of units to pay. With -5 units at 100 each, a balance of 400 and a
// lossCap of 300, the -500 becomes -400 and then -300; at 10 percent the fee is 30. Gains are not
// limited, and an empty chair gives 0 for both.
int CTableBase::LimitLoss(int chair, int loss, int& fee) const {
    fee = 0;
    TableUser* p = PlayerAt(chair);
    if (!p) {
        return 0;
    }
    int64_t limited = int64_t{loss} * m_stakeUnit;
    if (limited < 0) {
        limited = std::max<int64_t>(limited, -std::max<int64_t>(p->balance, 0));
        if (m_start.lossCap > 0) {
            limited = std::max<int64_t>(limited, -int64_t{m_start.lossCap});
        }
    }
    fee = ClampInt(limited * m_start.lossFeePercent / -100);
    return ClampInt(limited);
}

// Splits an amount of chair other among the chairs outside its team. The remainder goes to the
// first such chair counting back, so nothing is lost: 100 among three is 33 each, and that chair
// gets 34.
int CTableBase::ShareOf(int chair, int other, int amount) const {
    if (chair == other || !IsValidChair(other)) {
        return 0;
    }
    int team = m_team[other];
    int outside = CountOthers(team);
    if (outside <= 0) {
        return 0;
    }
    int share = amount / outside;
    if (chair == PrevChairNotOfTeam(other, team)) {
        share += amount % outside;
    }
    return share;
}

int CTableBase::ListSeatedUsers(std::vector<TableSeatedRow>& out,
                                const LevelNameMap& levels) const {
    out.clear();
    // All or nothing: one empty or unmarked chair gives 0 and an empty list, and the loop below
    // can then use every player without a test.
    for (int c = 0; c < m_chairCount; ++c) {
        if ((m_chairTables[5][c] & kChairSeatedCounted) == 0 || !m_players[c]) {
            return 0;
        }
    }
    for (int c = 0; c < m_chairCount; ++c) {
        const TableUser* p = m_players[c];
        TableSeatedRow row;
        row.value = p->value;
        row.chair = c;
        row.score = p->score;
        row.balance = p->balance;
        row.level = p->level;
        FindLevelName(levels, p->level, row.levelName, sizeof row.levelName);
        out.push_back(row);
    }
    return m_chairCount;
}

int CTableBase::IsRestrictedTable() const {
    return (m_optionBits & 0x1000000) || AnyHasFlag(m_userFlags, m_chairCount, 0x100000) ? 1 : 0;
}

// Reads the flags of the moment, whereas settlement uses m_allHave4 as fixed by StartGame, so the
// two can differ if a seat changes in between.
int CTableBase::IsStakeFree() const {
    return AllHaveFlag4(m_userFlags, m_chairCount) ? 0 : 1;
}

int CTableBase::IsValueLimitReached() const {
    // Without the option bit, or with a kept value of zero or less, there is no limit. Otherwise
    // one chair that reaches the value is enough.
    if ((m_optionBits & 0x2000000) == 0 || m_keptValue <= 0) {
        return 0;
    }
    for (int c = 0; c < m_chairCount; ++c) {
        if (m_chairValues[c] >= m_keptValue) {
            return 1;
        }
    }
    return 0;
}

int CTableBase::AnyHasFlag1024() const {
    return AnyHasFlag(m_userFlags, m_chairCount, 1024);
}

int CTableBase::AnyHasFlag80000() const {
    return AnyHasFlag(m_userFlags, m_chairCount, 0x80000);
}

int CTableBase::AnyHasFlag512() const {
    return AnyHasFlag(m_userFlags, m_chairCount, 512);
}

int CTableBase::AnyHasSecondFlag1() const {
    return AnyHasFlag(m_userFlags2, m_chairCount, 1);
}

// ---------------------------------------------------------------------------------------
// Saving and restoring results

int CTableBase::ApplyResult(void* record, int size, int chair, bool clear,
                            const LevelNameMap& levels) {
    if (!GetResultInfo(record, size, chair)) {
        return 0;
    }
    TableResultInfo r;
    std::memcpy(&r, record, sizeof r);
    if (clear) {
        ClearResultScores(r);
    } else {
        WriteBackScores(r);
    }
    CopyLevelNames(r, 0, levels);
    // Has to follow the write-back, because it computes the unit from the players' balances.
    StoreStakeValue(r);
    std::memcpy(record, &r, sizeof r);
    return 1;
}

int CTableBase::BuildResultHeader(int, int, int value, TableResultHeader& header,
                                  std::vector<TableUserRow>& rows) const {
    header.chairCount = m_chairCount;
    header.tableNumber = m_tableNumber;
    header.value = value;
    header.startValue = m_start.stakeValue;
    header.flags = (IsRestrictedTable() ? 1 : 0) | (IsStakeFree() ? 2 : 0);
    // Before a settlement the rows are built from this zeroed record, so their scores, balances
    // and levels are 0.
    TableResultInfo r{};
    if (m_resultSettled && m_settledRecord.size() >= sizeof r) {
        std::memcpy(&r, m_settledRecord.data(), sizeof r);
    }
    int n = BuildUserRows(r, 0, rows);
    for (auto& row : rows) {
        row.tableNumber = m_tableNumber;
        row.value = value;
    }
    return n;
}

void CTableBase::AddRowTotals(const std::vector<TableUserRow>& rows) {
    for (const auto& row : rows) {
        if (TableUser* p = PlayerAt(row.chair)) {
            p->playSecondsTotal = ClampInt(int64_t{p->playSecondsTotal} + row.playSeconds);
        }
    }
}

// Keeps the whole record, the part behind TableResultInfo included, for ApplySavedResult. A null
// or too short record just clears the saved one.
void CTableBase::SaveResult(const void* record, int size) {
    m_savedResult.clear();
    if (record && size >= static_cast<int>(sizeof(TableResultInfo))) {
        auto p = static_cast<const uint8_t*>(record);
        m_savedResult.assign(p, p + size);
    }
}

// Replaces the per-chair figures of the saved record by those in the rows and writes them to the
// players. It needs a saved record and one row per chair, otherwise it returns 0.
int CTableBase::ApplySavedResult(const std::vector<TableUserRow>& rows,
                                 const LevelNameMap& levels) {
    if (m_savedResult.size() < sizeof(TableResultInfo) ||
        static_cast<int>(rows.size()) != m_chairCount) {
        return 0;
    }
    TableResultInfo r;
    std::memcpy(&r, m_savedResult.data(), sizeof r);
    // All chairs are checked before anything is written, so a refused call leaves the players and
    // the saved record unchanged.
    for (const auto& row : rows) {
        if (!IsValidChair(row.chair)) {
            return 0;
        }
    }
    for (const auto& row : rows) {
        int c = row.chair;
        r.userScores[c] = row.score;
        r.userBalances[c] = row.balance;
        r.scores[c] = row.roundScore;
        r.stakes[c] = row.stake;
        r.newLevels[c] = row.newLevel;
        r.fees[c] = row.fee;
    }
    WriteBackScores(r);
    r.resultFlags |= ResultFlagHook1() | ResultFlagHook2();
    StoreStakeValue(r);
    // The players have just received the levels from the rows; the levels kept in the saved record
    // are worked out again from the scores.
    ComputeLevels(r.userScores, r.scores, r.newLevels);
    CopyLevelNames(r, 0, levels);
    std::memcpy(m_savedResult.data(), &r, sizeof r);
    return 1;
}

// Looks through players and lookers-on alike; 0 is returned both for an unknown key and for a user
// whose value is 0.
int CTableBase::GetUserValueByKey(int key) const {
    for (const auto& [id, user] : m_users) {
        if (user->connectionKey == key) {
            return user->value;
        }
    }
    return 0;
}

int CTableBase::IsWithinSecondsOfStart(int seconds) {
    // Tick 0 means no round has started since the full reset, which is why StartGame never stores
    // 0.
    if (m_startTick == 0) {
        return 0;
    }
    return int64_t{Now() - m_startTick} < int64_t{seconds} * 1000 ? 1 : 0;
}

} // namespace krel
