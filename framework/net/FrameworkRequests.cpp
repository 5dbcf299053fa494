// The framework's requests of CGameConnection.
#include "framework/net/FrameworkRequests.h"

#include "framework/net/GameConnection.h"
#include "platform/core/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Clears every byte with memset, so the byReserved fields and any member a request method doesn't
// set go out as zeros. T must be a plain record for this to be valid.
template <class T> T Zeroed() {
    T t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// Copies at most 31 bytes, and the memset before it supplies the terminating zero: a 40-byte id
// keeps its first 31 bytes, a 10-byte id is followed by 22 zeros.
void StoreMachineId(char (&field)[32], const std::string& id) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, id.data(), std::min<std::size_t>(id.size(), sizeof field - 1));
}

// Reads the leading integer of a reply in the host's byte order. A body shorter than 4 bytes gives
// 0, which callers can't tell from a sent 0.
std::int32_t FirstInt(const std::vector<std::uint8_t>& body) {
    std::int32_t v = 0;
    if (body.size() >= 4)
        std::memcpy(&v, body.data(), 4);
    return v;
}

} // namespace

REQUESTHEAD CGameConnection::MakeRequestHead() const {
    REQUESTHEAD h = Zeroed<REQUESTHEAD>();
    if (m_pApp) {
        h.nUserID = m_pApp->GetUserID();
        h.nRoomID = m_pApp->GetRoomID();
        h.nTableNo = m_pApp->GetTableNo();
        h.nChairNo = m_pApp->GetChairNo();
    }
    return h;
}

// Request's return only says that a reply came; whether the game runs is in the result code.
bool CGameConnection::QueryGameRunning() {
    auto body = Zeroed<HEADONLYREQ>();
    body.head = MakeRequestHead();
    std::string text;
    int result = 0;
    std::vector<std::uint8_t> reply;
    if (!Request(text, GR_REQ_QUERY_PLAYING, body, result, &reply, true))
        return false;
    // The options are taken over whatever the result code is; a reply under 4 bytes leaves the old
    // ones in place.
    if (reply.size() >= 4 && m_pApp)
        m_pApp->SetRoomOptions(FirstInt(reply));
    return result == GR_RES_GAME_RUNNING;
}

bool CGameConnection::FetchTableData() {
    auto body = Zeroed<HEADONLYREQ>();
    body.head = MakeRequestHead();
    std::string text;
    int result = 0;
    std::vector<std::uint8_t> reply;
    if (!Request(text, GR_REQ_GET_TABLE_INFO, body, result, &reply, true) || result != GR_RES_OK ||
        reply.empty() || !m_pApp)
        return false;
    std::span<std::uint8_t> buffer = m_pApp->GetTableDataBuffer();
    // The smaller size wins: a longer reply is cut to the buffer, a shorter one leaves the
    // buffer's tail as it was.
    std::memcpy(buffer.data(), reply.data(), std::min(buffer.size(), reply.size()));
    return true;
}

// Returns true only when both numbers match. With own version 3.5, a server at 4.1 gives
// kTextTooOld and *newMajor = 4, one at 3.7 gives kTextNeedsUpdate and *newMinor = 7, and one at
// 3.4 or 2.9 gives kTextServerUpdating. An output that doesn't apply is not written, so callers
// should preset both.
bool CGameConnection::CheckVersion(std::string& text, int* newMajor, int* newMinor) {
    WaitCursor cursor(m_pApp);
    int length = 0, result = 0;
    std::vector<std::uint8_t> reply;
    // Sent without a body. Any failure, a lost connection included, ends with the busy text in
    // place of SendRequest's own.
    if (!SendRequest(text, GR_REQ_CHECK_VERSION, length, nullptr, result, &reply, true) ||
        reply.size() < 8) {
        text = kTextServerBusy;
        return false;
    }
    std::int32_t major, minor;
    std::memcpy(&major, reply.data(), 4);
    std::memcpy(&minor, reply.data() + 4, 4);
    const int ownMajor = m_pApp ? m_pApp->GetVersionMajor() : 0;
    const int ownMinor = m_pApp ? m_pApp->GetVersionMinor() : 0;
    if (major == ownMajor && minor == ownMinor)
        return true;
    if (major > ownMajor) {
        text = kTextTooOld;
        if (newMajor)
            *newMajor = major;
    } else if (major < ownMajor) {
        text = kTextServerUpdating;
    } else if (minor > ownMinor) {
        text = kTextNeedsUpdate;
        if (newMinor)
            *newMinor = minor;
    } else {
        text = kTextServerUpdating;
    }
    return false;
}

// Needs the own user in the application's user list. Otherwise it returns false before writing
// anything, and EnterGame relies on that. It doesn't clear the reserved fields, so the caller
// passes a zeroed record.
bool CGameConnection::FillEnterRecord(ENTERGAMEREQ* record) {
    const PLAYERINFO* own = m_pApp ? m_pApp->FindUser(m_pApp->GetUserID()) : nullptr;
    if (!own)
        return false;
    record->nUserID = own->nUserID;
    record->nPlayerExtra04 = own->nExtra04;
    record->nGameID = m_pApp->GetGameID();
    record->nRoomID = m_pApp->GetRoomID();
    record->nTableNo = m_pApp->GetTableNo();
    record->nChairNo = m_pApp->GetChairNo();
    StoreMachineId(record->szMachineID, m_pApp->GetMachineId());
    record->bLookOn = m_pApp->IsLookOn();
    record->nEnterParam = m_pApp->GetEnterParam();
    record->nRoomEnterParam = m_pApp->GetRoomEnterParam();
    return true;
}

bool CGameConnection::FillOwnUserRecord(SERVERUSER* record) {
    const PLAYERINFO* own = m_pApp ? m_pApp->FindUser(m_pApp->GetUserID()) : nullptr;
    if (!own)
        return false;
    ToServerUser(record, own);
    return true;
}

bool CGameConnection::EnterGame(std::string& text) {
    struct EnterWithUser {
        ENTERGAMEREQ enter;
        SERVERUSER user;
    };
    // The user record follows the 108 bytes of ENTERGAMEREQ directly, which leaves 136 bytes for
    // it. Padding between the two would shift it on the wire.
    static_assert(sizeof(EnterWithUser) == 244);
    auto body = Zeroed<EnterWithUser>();
    FillEnterRecord(&body.enter);
    FillOwnUserRecord(&body.user);
    // The results of both fill calls are ignored; since body started zeroed, an id still 0 shows
    // that the own user was not found.
    if (body.enter.nUserID == 0) {
        text = "对象不存在。";
        return false;
    }
    const bool randomSeats = m_pApp && (m_pApp->GetGameOptions() & GAME_OPTION_RANDOM_SEAT) != 0;
    // The user record is filled in either case, but only rooms with random seats send it: 244
    // bytes with the option bit, 108 without.
    int length = randomSeats ? static_cast<int>(sizeof body) : static_cast<int>(sizeof body.enter);
    int result = 0;
    std::vector<std::uint8_t> reply;
    if (!SendRequest(text, GR_REQ_ENTER_GAME, length, &body, result, &reply, true) ||
        result != GR_RES_ENTER_OK)
        return false;
    // A body in the reply is table data and marks the game as restored, except for a user who
    // looks on: the data is stored but the mark is 0. m_pApp is set here, because FillEnterRecord
    // leaves nUserID at 0 without it.
    if (!reply.empty()) {
        m_pApp->SetGameRestored(m_pApp->IsLookOn() ? 0 : 1);
        StoreTableData(reply.data(), static_cast<int>(reply.size()));
    } else {
        m_pApp->SetGameRestored(0);
    }
    return true;
}

// Doesn't wait, so true means the message was sent, not that the server accepted it.
bool CGameConnection::SendReady(std::string& text) {
    auto body = Zeroed<HEADONLYREQ>();
    body.head = MakeRequestHead();
    int result = 0;
    return Request(text, GR_REQ_READY, body, result, nullptr, false);
}

// Without an application only the user and chair are set. The one who leaves is taken to sit at
// the own table, so nTableNo and nOwnTableNo are equal; with own id 7 and userId 9, bOther becomes
// 1.
void CGameConnection::FillLeaveRecord(LEAVETABLEREQ* record, int userId, int chair) {
    *record = Zeroed<LEAVETABLEREQ>();
    record->nUserID = userId;
    record->nChairNo = chair;
    if (!m_pApp)
        return;
    record->nRoomID = m_pApp->GetRoomID();
    record->nTableNo = m_pApp->GetTableNo();
    record->bOther = userId != m_pApp->GetUserID() ? 1 : 0;
    record->nOwnTableNo = m_pApp->GetTableNo();
    record->nOwnChairNo = m_pApp->GetChairNo();
    record->nOwnUserID = m_pApp->GetUserID();
    StoreMachineId(record->szMachineID, m_pApp->GetMachineId());
}

bool CGameConnection::LeaveTable(int userId, int chair) {
    LEAVETABLEREQ body;
    FillLeaveRecord(&body, userId, chair);
    std::string text;
    int result = 0;
    return Request(text, GR_REQ_LEAVE_TABLE, body, result, nullptr, false);
}

// True means the server gives a reason to stay, and text holds it. Any other code, and a request
// that failed or timed out, returns false with text empty.
bool CGameConnection::AskLeave(std::string& text, int userId, int chair) {
    text.clear();
    LEAVETABLEREQ body;
    FillLeaveRecord(&body, userId, chair);
    std::string ignored;
    int result = 0;
    std::vector<std::uint8_t> reply;
    if (!Request(ignored, GR_REQ_ASK_LEAVE, body, result, &reply, true))
        return false;
    if (result == GR_RES_KEEP_PLAYING) {
        text = kTextKeepPlaying;
        return true;
    }
    if (result == GR_RES_LEAVE_WAIT) {
        char line[256];
        // The first integer of the reply fills the %d of the text; a reply under 4 bytes shows 0
        // seconds.
        std::snprintf(line, sizeof line, kTextLeaveWait, static_cast<int>(FirstInt(reply)));
        text = line;
        return true;
    }
    return false;
}

// Both chat requests come through here and differ only in id. The full 128-byte record is sent
// whatever the length of the text.
bool CGameConnection::SendChatLine(int id, const std::string& text) {
    auto body = Zeroed<CHATREQ>();
    body.head = MakeRequestHead();
    if (m_pApp)
        StoreMachineId(body.szMachineID, m_pApp->GetMachineId());
    // At most 61 bytes of GBK, never half a character, and the terminating zero.
    krel::Utf8ToGbkField(text, body.szText, kChatTextMax + 1);
    std::string ignored;
    int result = 0;
    return Request(ignored, id, body, result, nullptr, false);
}

bool CGameConnection::SendChat(const std::string& text) {
    return SendChatLine(GR_REQ_CHAT, text);
}

bool CGameConnection::SendChatNoEcho(const std::string& text) {
    return SendChatLine(GR_REQ_CHAT_NOECHO, text);
}

bool CGameConnection::CallPlayer(int userId) {
    auto body = Zeroed<CALLPLAYERREQ>();
    body.head = MakeRequestHead();
    body.nCalledUserID = userId;
    // Id 0 is never looked up; like an unknown user it is sent with chair -1.
    const PLAYERINFO* called = m_pApp && userId != 0 ? m_pApp->FindUser(userId) : nullptr;
    body.nCalledChairNo = called ? called->nChairNo : -1;
    std::string text;
    int result = 0;
    return Request(text, GR_REQ_CALL_PLAYER, body, result, nullptr, false);
}

bool CGameConnection::SendValue(int value) {
    auto body = Zeroed<VALUEREQ>();
    body.head = MakeRequestHead();
    body.nValue = value;
    std::string text;
    int result = 0;
    return Request(text, GR_REQ_VALUE, body, result, nullptr, false);
}

bool CGameConnection::SendLatencyStats() {
    auto body = Zeroed<LATENCYREQ>();
    body.nUserID = m_pApp ? m_pApp->GetUserID() : 0;
    if (m_nLatencyCount > 0) {
        // The cap applies after the division, so a long sample still counts in full: 100, 200 and
        // 70000 ms give an average of 23433 and a maximum of 60000. With no samples both fields
        // stay 0.
        body.nAverageMs =
            static_cast<std::int32_t>(std::min(m_nLatencyTotal / m_nLatencyCount, kLatencyCapMs));
        body.nMaxMs = static_cast<std::int32_t>(std::min(m_nLatencyMax, kLatencyCapMs));
    }
    // Cleared before sending and whatever the outcome, so a report that fails to go out is not
    // repeated in the next one.
    m_nLatencyTotal = 0;
    m_nLatencyCount = 0;
    m_nLatencyMax = 0;
    std::string text;
    int result = 0;
    return Request(text, GR_REQ_LATENCY_STATS, body, result, nullptr, false);
}
