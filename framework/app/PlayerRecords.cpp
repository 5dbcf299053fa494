/*
 * Converts player records between the server's layout and the client's, and answers questions
 * about the players held. Raw bytes are checked and copied by ParseTablePlayers, then
 * ApplyTablePlayers rewrites the seats through FromServerUser; CPlayerLookup searches those seats
 * and the lookers-on. User and nick names stay GBK inside the records and become UTF-8 only when a
 * name is asked for.
 */
#include "framework/app/PlayerRecords.h"

#include "platform/core/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies a GBK text field into another as a terminated text of at most
// dstSize - 1 bytes, cut on a character boundary; the rest is zeroed.
template <std::size_t D, std::size_t S> void CopyText(char (&dst)[D], const char (&src)[S]) {
    // The length is bounded by the field, so a source without a terminator is not read past its
    // end. The two fields must not overlap, because the target is cleared before the copy.
    const std::string_view text(src, krel::FieldLength(src, S));
    const std::size_t n = krel::GbkCutLength(text, D - 1);
    std::memset(dst, 0, D);
    std::memcpy(dst, text.data(), n);
}

template <std::size_t N> void Terminate(char (&field)[N]) {
    const std::size_t n = krel::FieldLength(field, N);
    if (n == N) {
        // Only a completely full field gets here. With N = 8 and four two-byte characters the
        // limit is 7, the cut falls at 6, and bytes 6 and 7 become zero, so the last character is
        // dropped whole.
        const std::size_t cut = krel::GbkCutLength(std::string_view(field, N), N - 1);
        std::memset(field + cut, 0, N - cut);
    }
}

void TerminateTexts(SERVERUSER* u) {
    Terminate(u->szUserName);
    Terminate(u->szNickName);
}

} // namespace

// The nExtra numbers differ between the two records: 68 goes to 20, 76 to 32 and 132 to 112.
// FromServerUser uses the same pairs in reverse, so change both together. The level name and
// nExperience are not carried over.
void ToServerUser(SERVERUSER* out, const PLAYERINFO* in) {
    std::memset(out, 0, sizeof *out);
    out->nUserID = in->nUserID;
    out->nExtra04 = in->nExtra04;
    out->nExtra08 = in->nExtra08;
    out->nTableNo = in->nTableNo;
    out->nChairNo = in->nChairNo;
    out->nExtra20 = in->nExtra68;
    out->nPortrait = in->nPortrait;
    out->nNetSpeed = in->nNetSpeed;
    out->nExtra32 = in->nExtra76;
    CopyText(out->szUserName, in->szUserName);
    CopyText(out->szNickName, in->szNickName);
    out->nSilver = in->nSilver;
    out->nLevelID = in->nLevelID;
    out->nScore = in->nScore;
    out->nBreakOff = in->nBreakOff;
    out->nWin = in->nWin;
    out->nLoss = in->nLoss;
    out->nDraw = in->nDraw;
    out->nExtra112 = in->nExtra132;
    out->nExpSeconds = in->nExpSeconds;
}

// Unlike ToServerUser this does not clear the target first, so members it does not assign, such as
// bUnwelcome, keep their old values.
void FromServerUser(PLAYERINFO* out, const SERVERUSER* in, const LevelNameLookup& levelName) {
    out->nUserID = in->nUserID;
    out->nExtra04 = in->nExtra04;
    out->nExtra08 = in->nExtra08;
    out->nTableNo = in->nTableNo;
    out->nChairNo = in->nChairNo;
    out->nExtra68 = in->nExtra20;
    out->nPortrait = in->nPortrait;
    out->nNetSpeed = in->nNetSpeed;
    out->nExtra76 = in->nExtra32;
    out->nSilver = in->nSilver;
    out->nLevelID = in->nLevelID;
    out->nScore = in->nScore;
    out->nBreakOff = in->nBreakOff;
    out->nWin = in->nWin;
    out->nLoss = in->nLoss;
    out->nDraw = in->nDraw;
    out->nExtra132 = in->nExtra112;
    out->nExpSeconds = in->nExpSeconds;
    CopyText(out->szUserName, in->szUserName);
    CopyText(out->szNickName, in->szNickName);
    // Without a lookup function the level name is written from an empty text.
    krel::Utf8ToGbkField(levelName ? levelName(in->nLevelID) : std::string(), out->szLevelName,
                         sizeof out->szLevelName);
    out->nExperience = in->nExpSeconds / 60; // C++ division truncates toward zero
}

// The bytes are copied, so data needs no particular alignment. Bytes beyond one record are
// ignored, and on false the output is untouched.
bool ReadServerUser(const void* data, std::size_t size, SERVERUSER* out) {
    if (data == nullptr || size < sizeof(SERVERUSER))
        return false;
    std::memcpy(out, data, sizeof *out);
    TerminateTexts(out);
    return true;
}

bool ParseTablePlayers(const void* data, std::size_t size, TABLEPLAYERS* out,
                       std::size_t* gameRecordOffset) {
    constexpr std::size_t head = offsetof(TABLEPLAYERS, users);
    if (data == nullptr || size < head)
        return false;
    // The table is built in a local copy, so *out changes only after each check has passed; user
    // slots beyond the count stay zero.
    TABLEPLAYERS t;
    std::memset(&t, 0, sizeof t);
    std::memcpy(&t, data, head);
    // The count comes from the input and must be checked before it is turned into an unsigned size
    // and used to index users.
    if (t.nPlayerCount < 0 || t.nPlayerCount > kTablePlayersMax)
        return false;
    const std::size_t n = static_cast<std::size_t>(t.nPlayerCount);
    if (size < head + n * sizeof(SERVERUSER))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i)
        ReadServerUser(bytes + head + i * sizeof(SERVERUSER), sizeof(SERVERUSER), &t.users[i]);
    *out = t;
    // The game record follows the users actually sent, not the full users array: with 3 players it
    // starts at head plus three records.
    if (gameRecordOffset)
        *gameRecordOffset = head + n * sizeof(SERVERUSER);
    return true;
}

std::string PlayerUserName(const PLAYERINFO& p) {
    return krel::GbkFieldToUtf8(p.szUserName, sizeof p.szUserName);
}

// A user "u1" with the nick "n1" gives "u1[n1]"; without a nick the brackets are left out.
std::string PlayerDisplayName(const PLAYERINFO& p) {
    std::string name = PlayerUserName(p);
    const std::string nick = krel::GbkFieldToUtf8(p.szNickName, sizeof p.szNickName);
    if (!nick.empty())
        name += "[" + nick + "]";
    return name;
}

// Id 0 marks an empty record, so it is refused before the search, which would otherwise return the
// first free seat. Seats are searched first and win over a looker-on record with the same id.
const PLAYERINFO* CPlayerLookup::FindUser(int userId) const {
    if (userId == 0)
        return nullptr;
    for (int i = 0; i < kSeatCount; ++i) {
        if (seats_[i].nUserID == userId)
            return &seats_[i];
    }
    for (int i = 0; i < kLookOnCount; ++i) {
        if (lookOns_[i].nUserID == userId)
            return &lookOns_[i];
    }
    return nullptr;
}

// An empty seat still gives a non-null record, with user id 0; null means only that the chair is
// out of range.
const PLAYERINFO* CPlayerLookup::GetSeat(int chair) const {
    if (chair < 0 || chair >= kSeatCount)
        return nullptr;
    return &seats_[chair];
}

int CPlayerLookup::GetSeatUserID(int chair) const {
    const PLAYERINFO* p = GetSeat(chair);
    return p ? p->nUserID : 0;
}

std::string CPlayerLookup::GetSeatUserName(int chair) const {
    const PLAYERINFO* p = GetSeat(chair);
    return p ? PlayerUserName(*p) : std::string();
}

std::string CPlayerLookup::GetSeatDisplayName(int chair) const {
    const PLAYERINFO* p = GetSeat(chair);
    return p ? PlayerDisplayName(*p) : std::string();
}

std::string CPlayerLookup::GetUserName(int userId) const {
    const PLAYERINFO* p = FindUser(userId);
    return p ? PlayerUserName(*p) : std::string();
}

std::string CPlayerLookup::GetUserDisplayName(int userId) const {
    const PLAYERINFO* p = FindUser(userId);
    return p ? PlayerDisplayName(*p) : std::string();
}

// Unknown users give -1, because 0 is a real chair.
int CPlayerLookup::GetUserChair(int userId) const {
    const PLAYERINFO* p = FindUser(userId);
    return p ? p->nChairNo : -1;
}

int CPlayerLookup::GetUserPortrait(int userId) const {
    const PLAYERINFO* p = FindUser(userId);
    return p ? p->nPortrait : 0;
}

int CPlayerLookup::IsUnwelcome(int userId) const {
    const PLAYERINFO* p = FindUser(userId);
    return p ? p->bUnwelcome : 0;
}

// A user who holds a seat is not a looker-on, even when a looker-on record with the same id
// exists.
bool CPlayerLookup::IsLookOnUser(int userId) const {
    if (userId == 0)
        return false;
    for (int i = 0; i < kSeatCount; ++i) {
        if (seats_[i].nUserID == userId)
            return false;
    }
    for (int i = 0; i < kLookOnCount; ++i) {
        if (lookOns_[i].nUserID == userId)
            return true;
    }
    return false;
}

// A player's position in the list serves as the chair, both for the own user and for the seats;
// nChairNo inside the records is not consulted. When the own id is 0 or not listed, *chairNo keeps
// its value, while *tableNo is always set.
void ApplyTablePlayers(const TABLEPLAYERS& table, int ownUserId, int* chairNo, int* tableNo,
                       PLAYERINFO* seats, const LevelNameLookup& levelName) {
    const int n = std::clamp(table.nPlayerCount, 0, kTablePlayersMax);
    for (int i = 0; i < n; ++i) {
        if (ownUserId != 0 && table.nUserIDs[i] == ownUserId) {
            *chairNo = i;
            break;
        }
    }
    *tableNo = table.nTableNo;
    // All kSeatCount records are cleared, not just the first n, so players who have left vanish
    // and members that FromServerUser does not assign start at zero.
    std::memset(seats, 0, sizeof(PLAYERINFO) * kSeatCount);
    for (int i = 0; i < n; ++i)
        FromServerUser(&seats[i], &table.users[i], levelName);
}
