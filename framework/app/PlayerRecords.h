// Player and table records: PLAYERINFO (as the hall sends it), SERVERUSER (as
// the server sends it), TABLEPLAYERS, their conversions and the look-ups over
// the application's seat and looker-on records. Texts in the records are GBK;
// the look-ups answer in UTF-8.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "records are read and written in place as little-endian bytes");

constexpr int kSeatCount = 8;
constexpr int kLookOnCount = 64;
constexpr int kTablePlayersMax = 8;

struct PLAYERINFO {
    std::int32_t nUserID; // 0 marks a free seat or looker-on slot
    std::int32_t nExtra04;
    std::int32_t nExtra08;
    char byReserved12[8];
    char szUserName[32];
    char szNickName[16];
    std::int32_t nExtra68;
    std::int32_t nPortrait;
    std::int32_t nExtra76;
    std::int32_t nSilver;
    std::int32_t nLevelID;
    char szLevelName[16];
    std::int32_t nScore;
    std::int32_t nExperience; // minutes
    std::int32_t nBreakOff;
    std::int32_t nNetSpeed;
    std::int32_t nWin;
    std::int32_t nLoss;
    std::int32_t nDraw;
    std::int32_t nExtra132;
    std::int32_t nExpSeconds;
    std::int32_t nTableNo;
    std::int32_t nChairNo; // for a looker-on: the chair watched
    std::int32_t bLookOn;
    char byReserved152[8];
    std::int32_t bFriend;
    std::int32_t bUnwelcome;
    std::int32_t bKnown;
    char byReserved172[20];
    char szWatchText[128];
};

struct SERVERUSER {
    std::int32_t nUserID;
    std::int32_t nExtra04;
    std::int32_t nExtra08;
    std::int32_t nTableNo;
    std::int32_t nChairNo;
    std::int32_t nExtra20;
    std::int32_t nPortrait;
    std::int32_t nNetSpeed;
    std::int32_t nExtra32;
    char szUserName[32];
    char szNickName[16];
    std::int32_t nSilver;
    std::int32_t nLevelID;
    std::int32_t nScore;
    std::int32_t nBreakOff;
    std::int32_t nWin;
    std::int32_t nLoss;
    std::int32_t nDraw;
    std::int32_t nExtra112;
    std::int32_t nExpSeconds;
    char byReserved120[16];
};

// The fixed part of the table-players body and up to eight users. On the wire
// the users are nPlayerCount records long and a record of the game follows
// them (see ParseTablePlayers).
struct TABLEPLAYERS {
    std::int32_t nReserved;
    std::int32_t nTableNo;
    std::int32_t nPlayerCount;
    std::int32_t nUserIDs[13];
    SERVERUSER users[kTablePlayersMax];
};

static_assert(sizeof(PLAYERINFO) == 320);
static_assert(offsetof(PLAYERINFO, szUserName) == 20);
static_assert(offsetof(PLAYERINFO, nExtra68) == 68);
static_assert(offsetof(PLAYERINFO, szLevelName) == 88);
static_assert(offsetof(PLAYERINFO, nScore) == 104);
static_assert(offsetof(PLAYERINFO, nExpSeconds) == 136);
static_assert(offsetof(PLAYERINFO, bLookOn) == 148);
static_assert(offsetof(PLAYERINFO, bFriend) == 160);
static_assert(offsetof(PLAYERINFO, szWatchText) == 192);
static_assert(sizeof(SERVERUSER) == 136);
static_assert(offsetof(SERVERUSER, szUserName) == 36);
static_assert(offsetof(SERVERUSER, nSilver) == 84);
static_assert(offsetof(SERVERUSER, nExpSeconds) == 116);
static_assert(offsetof(TABLEPLAYERS, users) == 64);

// Level id -> level name (UTF-8, empty when the id is not in the hall's list).
using LevelNameLookup = std::function<std::string(int levelId)>;

// PLAYERINFO -> SERVERUSER: every field the two forms share. `out` is cleared first.
void ToServerUser(SERVERUSER* out, const PLAYERINFO* in);

// SERVERUSER -> PLAYERINFO: the shared fields, the level name by `levelName`
// and the experience in whole minutes (truncated toward zero). Fields that
// SERVERUSER lacks keep their content. Names are cut to 31 and 15 bytes on a
// character boundary.
void FromServerUser(PLAYERINFO* out, const SERVERUSER* in, const LevelNameLookup& levelName);

// Reads a SERVERUSER from outside bytes; false when fewer than 136 bytes.
// Texts are terminated within their fields.
bool ReadServerUser(const void* data, std::size_t size, SERVERUSER* out);

// Reads a table-players body: false when it is shorter than its head and its
// users, or lists more than eight users or fewer than none. On success
// *gameRecordOffset (when given) is where the game's record begins.
bool ParseTablePlayers(const void* data, std::size_t size, TABLEPLAYERS* out,
                       std::size_t* gameRecordOffset = nullptr);

// "name[nickname]" when the nickname is not empty, else the name (UTF-8).
std::string PlayerDisplayName(const PLAYERINFO& p);
std::string PlayerUserName(const PLAYERINFO& p);

// Look-ups over the application's 8 seats (index = chair) and 64 looker-on
// slots: seats are searched first, then the looker-on slots; the first record
// of the user id wins. User id 0 (a free slot) is never found.
class CPlayerLookup {
public:
    CPlayerLookup(const PLAYERINFO* seats, const PLAYERINFO* lookOns)
        : seats_(seats), lookOns_(lookOns) {}

    const PLAYERINFO* FindUser(int userId) const;
    const PLAYERINFO* GetSeat(int chair) const; // null outside 0..7
    int GetSeatUserID(int chair) const;
    std::string GetSeatUserName(int chair) const;
    std::string GetSeatDisplayName(int chair) const;
    std::string GetUserName(int userId) const;
    std::string GetUserDisplayName(int userId) const;
    int GetUserChair(int userId) const; // -1 when absent
    int GetUserPortrait(int userId) const;
    int IsUnwelcome(int userId) const;
    bool IsLookOnUser(int userId) const;

private:
    const PLAYERINFO* seats_;
    const PLAYERINFO* lookOns_;
};

// Rebuilds the seats from a table-players record: the own chair becomes the
// position of the own user id when listed (else it stays), the table number
// is taken, all 8 seats are cleared and seat i is filled from user i.
void ApplyTablePlayers(const TABLEPLAYERS& table, int ownUserId, int* chairNo, int* tableNo,
                       PLAYERINFO* seats, const LevelNameLookup& levelName);
