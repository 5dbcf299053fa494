/*
 * Carries the traffic between the hall program and the game: the launch command line, enciphered
 * copy-data records, reports and signature requests. Incoming data arrives at one of CHallLink's
 * two hall windows, is checked for length and deciphered; the main window's records are posted on
 * to the frame, while signature replies go straight to the request list. The decoders turn
 * deciphered bytes into checked records before SetEnterInfo copies them into the application's
 * tables. The message key and the request list each have their own mutex. A signature request must
 * be recorded before it is posted, because the reply finds it by token.
 */
#include "framework/app/HallLink.h"

#include "base/QbrAes.h"
#include "base/Utilities.h"
#include "platform/core/TextCodec.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

namespace {

const char* const kDefaultHallKey = "C3B0A5D8E14F7296B8D1E6A0F35C4927";

// Guards g_keySet and g_key together, so that no caller copies a key that is only half replaced.
std::mutex g_keyMutex;
bool g_keySet = false;
std::array<std::uint8_t, 16> g_key{};

bool ParseHex16(std::string_view hex, std::array<std::uint8_t, 16>& out) {
    return HexToBytes(hex, out.data(), out.size());
}

// Settles the key on first use and hands out a copy, so the cipher runs without holding the lock.
// The environment variable wins if it parses as 16 bytes; otherwise the built-in key fills g_key.
// Later calls don't look at the environment again until ResetHallMessageKey clears the flag.
std::array<std::uint8_t, 16> CurrentKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    if (!g_keySet) {
        const char* env = std::getenv("KREL_HALL_KEY");
        if (!(env && ParseHex16(env, g_key)))
            ParseHex16(kDefaultHallKey, g_key);
        g_keySet = true;
    }
    return g_key;
}

// Shared body of DecryptCopyData and EncryptCopyData. The output is exactly as long as the input,
// so `out` must have room for `length` bytes. A length of 48 runs at offsets 0, 16 and 32; 40 or 0
// is refused before anything is written. The negative test comes first because the cast to size_t
// would turn -1 into a huge number.
bool Cipher(int length, void* out, const void* in, bool decrypt) {
    if (length < 0 || !IsValidEncipheredLength(static_cast<std::size_t>(length)) || !out || !in)
        return false;
    const std::array<std::uint8_t, 16> key = CurrentKey();
    CQbrAes aes;
    if (!aes.SetKey(key.data(), 128))
        return false;
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    // Each result is built here and copied afterwards, so `in` and `out` may be the same buffer.
    std::uint8_t block[16];
    for (int offset = 0; offset < length; offset += 16) {
        if (decrypt)
            aes.DecryptBlock(src + offset, block);
        else
            aes.EncryptBlock(src + offset, block);
        std::memcpy(dst + offset, block, 16);
    }
    return true;
}

// The search stays inside the field, so a text that fills it without a zero byte is reported
// rather than read past its end.
bool Terminated(const char* field, std::size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

// The longest prefix of a UTF-8 text that fits `maxBytes` without splitting a character.
std::string Utf8Cut(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // text[n] is the first byte to be dropped; while it is a continuation byte, the cut would fall
    // inside a character. With one ASCII letter followed by a three-byte character and a limit of
    // 3, n goes from 3 to 2 to 1, and only the letter remains.
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// The last byte is kept back for the terminator, and the whole field is cleared first, so no
// remains of a longer earlier text stay behind the new one. `size` must be at least 1.
void CopyText(const std::string& text, char* field, std::size_t size) {
    const std::string cut = Utf8Cut(text, size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, cut.data(), cut.size());
}

// Text that doesn't start with a number gives 0, so an empty field and a "0" look the same to the
// caller.
int ToInt(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Parsed in 64 bits and then narrowed, so both spellings of a flag word give the same bits:
// "-2147483648" and "2147483648" both become 0x80000000.
std::uint32_t ToBits(const std::string& text) {
    return static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

} // namespace

// Puts back together a command line that was split at spaces, for instance inside the game's
// title. The program name, argument 0, is left out.
std::string JoinProcessArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

// Splits the line at '|' and fills `launch` by position. The first nine fields are required; an
// absent later field leaves the caller's value in place, so pass a freshly initialised block. A
// false result from the range checks at the end comes after `launch` has been filled, so its
// contents must not be used then.
bool ParseHallCommandLine(std::string_view commandLine, int defaultPort, HALLCOMMANDLINE& launch) {
    std::string line(commandLine);
    // Conversion has to come before the split: the second byte of a GBK character can equal '|',
    // which would cut a title in two.
    if (!krel::IsValidUtf8(line))
        line = krel::GbkToUtf8(line);
    // An opening quote is taken as a sign of a closing one, so the last character is dropped
    // without being looked at.
    if (!line.empty() && line.front() == '"') {
        line.erase(0, 1);
        if (!line.empty())
            line.pop_back();
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        if (fields.size() == 29) { // at most 30 fields: the rest is the last
            fields.push_back(line.substr(start));
            break;
        }
        const std::size_t bar = line.find('|', start);
        if (bar == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    // Leaves before the first assignment, so `launch` is still as the caller passed it.
    if (fields.size() < 9)
        return false;
    launch.nGameID = ToInt(fields[0]);
    CopyText(fields[1], launch.szServerAddr, sizeof launch.szServerAddr);
    launch.nRoomID = ToInt(fields[2]);
    launch.hHallWnd = ToInt(fields[3]);
    launch.nHallValue = ToInt(fields[4]);
    launch.nUserID = ToInt(fields[5]);
    launch.nTableNo = ToInt(fields[6]);
    launch.nChairNo = ToInt(fields[7]);
    launch.bLookOn = ToInt(fields[8]);
    if (fields.size() > 9)
        launch.bRelaunched = ToInt(fields[9]);
    if (fields.size() > 10)
        CopyText(fields[10], launch.szTitle, sizeof launch.szTitle);
    if (fields.size() > 11)
        launch.nServerPort = ToInt(fields[11]);
    // Runs after field 11 has been read, so it covers both a missing port and one given as 0, and
    // the range check below sees the final value.
    if (launch.nServerPort == 0)
        launch.nServerPort = defaultPort;
    if (fields.size() > 12)
        launch.dwRoomOptions = ToBits(fields[12]);
    if (fields.size() > 13)
        launch.dwGameOptions = ToBits(fields[13]);
    if (fields.size() > 14)
        launch.nRoomValue = ToInt(fields[14]);
    // A chair the seat records cannot hold, a negative table or a port that is
    // no port make the command line as unusable as a missing field.
    if (launch.nChairNo < 0 || launch.nChairNo >= kSeatCount || launch.nTableNo < 0 ||
        launch.nServerPort < 1 || launch.nServerPort > 0xFFFF)
        return false;
    return true;
}

// The counterpart of ParseHallCommandLine: it writes 15 fields in one pair of quotes, with the
// port actually in use in place of the one the hall gave.
std::string BuildRelaunchCommandLine(const HALLCOMMANDLINE& launch, int portInUse,
                                     std::uint32_t roomOptions, std::uint32_t gameOptions,
                                     int roomValue) {
    auto field = [](long long v) { return std::to_string(v); };
    // strnlen bounds the read by the field's size, so a text without a terminator ends at the
    // field's edge.
    const std::string address(launch.szServerAddr,
                              strnlen(launch.szServerAddr, sizeof launch.szServerAddr));
    const std::string title(launch.szTitle, strnlen(launch.szTitle, sizeof launch.szTitle));
    std::string line = "\"";
    // The order must match the indexes the parser reads. Fields 8 and 9 are fixed at 0 and 1: the
    // new process starts as a player, not a looker-on, and is marked as relaunched. The option
    // words go out as signed decimals, which ToBits turns back into the same bits.
    line += field(launch.nGameID) + "|" + address + "|" + field(launch.nRoomID) + "|" +
            field(launch.hHallWnd) + "|" + field(launch.nHallValue) + "|" + field(launch.nUserID) +
            "|" + field(launch.nTableNo) + "|" + field(launch.nChairNo) + "|0|1|" + title + "|" +
            field(portInUse) + "|" + field(static_cast<std::int32_t>(roomOptions)) + "|" +
            field(static_cast<std::int32_t>(gameOptions)) + "|" + field(roomValue);
    line += "\"";
    return line;
}

bool SetHallMessageKeyHex(std::string_view hex) {
    // Parsed into a local first, so a bad text leaves the key in use untouched.
    std::array<std::uint8_t, 16> key{};
    if (!ParseHex16(hex, key))
        return false;
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_key = key;
    g_keySet = true;
    return true;
}

void ResetHallMessageKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    // Only the flag is cleared; the next CurrentKey call overwrites the bytes when it chooses a
    // key anew.
    g_keySet = false;
}

// Accepts whole 16-byte blocks only, at least one and at most the hall channel's limit. Both
// window handlers ask this before they allocate a buffer of the sender's size.
bool IsValidEncipheredLength(std::size_t length) {
    return length > 0 && length % 16 == 0 && length <= krel::kMaxHallCopyData;
}

bool DecryptCopyData(int length, void* out, const void* in) {
    return Cipher(length, out, in, true);
}

bool EncryptCopyData(int length, void* out, const void* in) {
    return Cipher(length, out, in, false);
}

bool IsRoomInfoValid(const HALLROOMINFO& room) {
    return Terminated(room.szAreaName, sizeof room.szAreaName) &&
           Terminated(room.szAdvertWeb, sizeof room.szAdvertWeb) &&
           Terminated(room.szNoticeHost, sizeof room.szNoticeHost) &&
           Terminated(room.szRoomName, sizeof room.szRoomName);
}

bool IsPlayerInfoValid(const PLAYERINFO& player) {
    return Terminated(player.szUserName, sizeof player.szUserName) &&
           Terminated(player.szNickName, sizeof player.szNickName) &&
           Terminated(player.szLevelName, sizeof player.szLevelName) &&
           Terminated(player.szWatchText, sizeof player.szWatchText);
}

// Numbers the names from 0 in list order and ends at the first empty one: "A|B||C" gives 0 = A and
// 1 = B, and C is never reached. It also stops once kHallMaxLevelNames names are stored. The text
// is read as GBK and stored as UTF-8.
std::map<int, std::string> ParseLevelNames(const char* list, std::size_t size) {
    std::map<int, std::string> names;
    if (!list)
        return names;
    const std::size_t length = strnlen(list, size);
    std::size_t start = 0;
    std::size_t i = 0;
    auto take = [&](std::size_t end) {
        if (end == start || static_cast<int>(names.size()) >= kHallMaxLevelNames)
            return false;
        const int id = static_cast<int>(names.size());
        names[id] = krel::GbkToUtf8(std::string_view(list + start, end - start));
        return true;
    };
    while (i < length) {
        const auto byte = static_cast<unsigned char>(list[i]);
        // A lead byte that is the very last byte fails the length test and is stepped over singly,
        // so `i` can't jump past the end.
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < length) {
            i += 2; // a double-byte character: its second byte may be '|'
            continue;
        }
        if (list[i] == '|') {
            if (!take(i))
                return names;
            start = i + 1;
        }
        ++i;
    }
    // Stores the last name, which has no '|' after it. If the list ends in '|', this piece is
    // empty and take() refuses it.
    take(length);
    return names;
}

// Reads the room and table blocks, then the seated players, then the lookers-on, then the optional
// level list. One bad part rejects the whole message, so a caller never gets a partly filled
// record.
std::optional<HALLENTERINFO> DecodeEnterInfo(const void* data, std::size_t length) {
    if (!data || length < kHallEnterHeadSize || length > krel::kMaxHallCopyData)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    HALLENTERINFO info;
    // Copied rather than cast, because the byte buffer need not be aligned for these structures.
    std::memcpy(&info.room, bytes, sizeof info.room);
    std::memcpy(&info.table, bytes + sizeof info.room, sizeof info.table);
    const int players = info.table.nPlayerCount;
    const int lookOns = info.table.nLookOnCount;
    // Must precede the size sum below: a negative count cast to size_t would make `need`
    // meaningless. The upper bounds also keep the lists within the seat and looker-on arrays.
    if (players < 0 || players > kSeatCount || lookOns < 0 || lookOns > kLookOnCount)
        return std::nullopt;
    if (!IsRoomInfoValid(info.room))
        return std::nullopt;
    std::size_t need =
        kHallEnterHeadSize + sizeof(PLAYERINFO) * static_cast<std::size_t>(players + lookOns);
    if (info.room.bLevelNames != 0)
        need += kHallLevelListSize;
    // Extra bytes are accepted, since enciphered data comes in whole blocks: a record of 100 bytes
    // arrives as 112.
    if (length < need)
        return std::nullopt;
    std::size_t offset = kHallEnterHeadSize;
    for (int i = 0; i < players + lookOns; ++i) {
        PLAYERINFO player;
        std::memcpy(&player, bytes + offset, sizeof player);
        offset += sizeof player;
        if (!IsPlayerInfoValid(player))
            return std::nullopt;
        if (i < players) {
            // Only a seated player's chair serves as an array index later, in SetEnterInfo;
            // lookers-on are stored by their position in the list.
            if (player.nChairNo < 0 || player.nChairNo >= kSeatCount)
                return std::nullopt;
            info.players.push_back(player);
        } else {
            info.lookOns.push_back(player);
        }
    }
    if (info.room.bLevelNames != 0) {
        const char* list = reinterpret_cast<const char*>(bytes + offset);
        if (!Terminated(list, kHallLevelListSize))
            return std::nullopt;
        info.levelNames = ParseLevelNames(list, kHallLevelListSize);
    }
    return info;
}

std::optional<PLAYERINFO> DecodePlayerInfo(const void* data, std::size_t length) {
    if (!data || length < sizeof(PLAYERINFO) || length > krel::kMaxHallCopyData)
        return std::nullopt;
    PLAYERINFO player;
    std::memcpy(&player, data, sizeof player);
    if (!IsPlayerInfoValid(player))
        return std::nullopt;
    return player;
}

std::optional<HALLPLAYEREXIT> DecodePlayerExit(const void* data, std::size_t length) {
    if (!data || length < sizeof(HALLPLAYEREXIT) || length > krel::kMaxHallCopyData)
        return std::nullopt;
    HALLPLAYEREXIT exit;
    std::memcpy(&exit, data, sizeof exit);
    return exit;
}

std::optional<SIGNREPLY> DecodeSignReply(const void* data, std::size_t length) {
    if (!data || length < sizeof(SIGNREPLY) || length > krel::kMaxHallCopyData)
        return std::nullopt;
    SIGNREPLY reply;
    std::memcpy(&reply, data, sizeof reply);
    // A text that fills its whole field is cut to 255 bytes, never split inside
    // a double-byte character.
    if (!Terminated(reply.szSign, sizeof reply.szSign)) {
        // Walks from the start because a byte's role depends on the ones before it. If a lead byte
        // sits at 254, the step of 2 would pass 255, so the loop stops and the terminator replaces
        // that lead byte.
        std::size_t cut = sizeof reply.szSign - 1;
        std::size_t at = 0;
        while (at < cut) {
            const std::size_t step = static_cast<unsigned char>(reply.szSign[at]) >= 0x81 ? 2 : 1;
            if (at + step > cut)
                break;
            at += step;
        }
        reply.szSign[at] = '\0';
    }
    return reply;
}

// Merges the message into the application's arrays and then looks for the user's own record, seats
// before lookers-on. Seats that the message doesn't name keep what they had. The target has
// already been changed when the answer is false, which means that the own record is absent or
// disagrees with the launch parameters on chair or looker-on state.
bool SetEnterInfo(const HALLENTERINFO& info, const HallEnterTarget& target) {
    *target.room = info.room;
    *target.table = info.table;
    for (const PLAYERINFO& player : info.players)
        target.seats[player.nChairNo] = player; // chairs were checked at decoding
    for (std::size_t i = 0; i < info.lookOns.size() && i < static_cast<std::size_t>(kLookOnCount);
         ++i)
        target.lookOns[i] = info.lookOns[i];
    if (info.room.bLevelNames != 0 && target.levelNames) {
        for (const auto& [id, name] : info.levelNames)
            (*target.levelNames)[id] = name;
    }
    const PLAYERINFO* own = nullptr;
    for (int c = 0; c < kSeatCount && !own; ++c)
        if (target.seats[c].nUserID == target.ownUserId)
            own = &target.seats[c];
    for (int i = 0; i < kLookOnCount && !own; ++i)
        if (target.lookOns[i].nUserID == target.ownUserId)
            own = &target.lookOns[i];
    // An unused slot has user id 0 and would match an own id of 0, hence the separate test.
    return own && target.ownUserId != 0 && own->bLookOn == target.lookOn &&
           own->nChairNo == target.chairNo;
}

// Takes the first slot with user id 0 and returns its index, or -1 when all are taken. `lookOns`
// must point to kLookOnCount records.
int AddLookOn(const PLAYERINFO& player, PLAYERINFO* lookOns) {
    for (int i = 0; i < kLookOnCount; ++i) {
        if (lookOns[i].nUserID == 0) {
            lookOns[i] = player;
            return i;
        }
    }
    return -1;
}

bool IsPlayerExitForTable(const HALLPLAYEREXIT& exit, int tableNo, int hallWnd) {
    return exit.nTableNo == tableNo && exit.hHallWnd == hallWnd;
}

// The slot numbers are the layout the hall receives; the two halves of the new version sit apart,
// in slots 4 and 8.
HALLREPORT MakeHallReport(const HallReportValues& v) {
    HALLREPORT report{};
    report.values[0] = v.mainWindow;
    report.values[1] = v.userId;
    report.values[2] = v.tableNo;
    report.values[3] = v.chairNo;
    report.values[4] = v.newVersionMajor;
    report.values[5] = v.lookOn;
    report.values[6] = v.offlineInGame;
    report.values[7] = v.gameId;
    report.values[8] = v.newVersionMinor;
    return report;
}

int HallReportKind(int offlineInGame) {
    return offlineInGame != 0 ? COPYDATA_GAME_EXIT_OFFLINE : COPYDATA_GAME_EXIT;
}

// Sends nothing during a relaunch, so the hall gets no exit report for a game that is about to
// start again. The send is bounded by a timeout, so a hall that doesn't answer can't hold up the
// exit for good.
bool ReportToHall(krel::HallHandle hall, const HallReportValues& values, bool relaunching) {
    if (relaunching || !krel::HallWindowExists(hall))
        return false;
    const HALLREPORT report = MakeHallReport(values);
    return krel::HallSendCopyData(hall, static_cast<std::uint32_t>(values.mainWindow),
                                  static_cast<std::uint32_t>(HallReportKind(values.offlineInGame)),
                                  &report, sizeof report, kHallSendTimeoutMs);
}

bool AnnounceGameWindow(krel::HallHandle hall, krel::HallHandle window, int tableNo) {
    if (!krel::HallWindowExists(hall))
        return false;
    return krel::HallSendMessage(hall, WM_HALL_GAME_WINDOW, window, tableNo, kHallSendTimeoutMs);
}

bool PostHallServerNotify(krel::HallHandle hall, krel::HallHandle window, int value) {
    return krel::HallPostMessage(hall, WM_HALL_SERVER_NOTIFY, window, value);
}

bool PostHallUserInfo(krel::HallHandle hall, krel::HallHandle window, int userId) {
    return krel::HallPostMessage(hall, WM_HALL_USERINFO, window, userId);
}

// A false result means that quitting has already been set going, by the caller's function if
// given, otherwise by ending the Qt event loop with code 0.
bool CheckHallAlive(krel::HallHandle hall, const std::function<void()>& quit) {
    if (krel::HallWindowExists(hall))
        return true;
    if (quit)
        quit();
    else if (QCoreApplication::instance())
        QCoreApplication::exit(0);
    return false;
}

// The returned pointer stays valid as the list grows, because the list holds owning pointers and
// not the records themselves. The list keeps ownership; the caller must not delete it.
SIGNREQUEST* CSignRequestList::Create(int userId) {
    auto request = std::make_unique<SIGNREQUEST>();
    request->nUserID = userId;
    request->bWaiting = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    request->nToken = m_nextToken++;
    // Token 0 is skipped when the counter wraps, so no request ever carries it.
    if (m_nextToken == 0)
        m_nextToken = 1;
    m_requests.push_back(std::move(request));
    return m_requests.back().get();
}

// Finds the request by token and wakes its waiter. A reply for another user leaves the text alone
// but still sets the event, so the waiter returns at once instead of running into its timeout.
bool CSignRequestList::HandleReply(const SIGNREPLY& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& request : m_requests) {
        if (request->nToken != reply.nRequestToken)
            continue;
        if (!request->bWaiting)
            return false; // its wait is over: the record keeps what it had
        if (reply.nUserID == request->nUserID) {
            const std::size_t n = strnlen(reply.szSign, 255);
            std::memcpy(request->szSign, reply.szSign, n);
            request->szSign[n] = '\0';
        }
        request->event.Set();
        return true;
    }
    return false;
}

std::string CSignRequestList::Wait(SIGNREQUEST* request, int timeoutMs) {
    if (!request)
        return std::string();
    // The wait runs without the lock, since HandleReply needs that lock to store the text and set
    // the event.
    const bool signalled = krel::BlockingWait(timeoutMs, request->event);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Closes the request under the lock, so a later reply can't write into it. A reply that slips
    // in between the timeout and this point is dropped as well: `signalled` is already false and
    // the result is empty.
    request->bWaiting = false;
    return signalled ? std::string(request->szSign) : std::string();
}

std::size_t CSignRequestList::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

std::string RequestSignature(krel::HallHandle hall, krel::HallHandle waitWindow, int userId,
                             CSignRequestList& requests, int timeoutMs) {
    if (!krel::HallWindowExists(hall))
        return std::string();
    // Created before the post, so that even an immediate reply finds its record. The token travels
    // with the message and comes back in the reply.
    SIGNREQUEST* request = requests.Create(userId);
    if (!krel::HallPostMessage(hall, WM_HALL_GET_SIGN, waitWindow, request->nToken)) {
        // A wait of 0 ms serves only to mark the request as finished.
        requests.Wait(request, 0);
        return std::string();
    }
    return requests.Wait(request, timeoutMs);
}

CHallLink::CHallLink() = default;

CHallLink::~CHallLink() {
    Close();
}

// Opens both windows or neither. Closing first makes a repeated call start afresh, with new
// handles.
bool CHallLink::Open(krel::MessageTarget frameTarget) {
    Close();
    // Set before the main window opens, because its handler posts to this target.
    m_frameTarget = frameTarget;
    if (!m_main.Open(krel::AllocateHallHandle(),
                     [this](const krel::HallMessage& m) { return OnMainWindow(m); }))
        return false;
    if (!m_wait.Open(krel::AllocateHallHandle(),
                     [this](const krel::HallMessage& m) { return OnWaitWindow(m); })) {
        m_main.Close();
        return false;
    }
    return true;
}

void CHallLink::Close() {
    m_main.Close();
    m_wait.Close();
}

// Passes on only the five kinds listed, deciphered but not yet decoded, so the receiver must still
// run the matching decoder. Anything else is dropped, and the hall gets 0 either way.
krel::LResult CHallLink::OnMainWindow(const krel::HallMessage& message) {
    if (message.msg != krel::kWmCopyData)
        return 0;
    const int kind = static_cast<int>(message.dwData);
    if (kind != COPYDATA_ENTER_INFO && kind != COPYDATA_LOOKON_JOIN &&
        kind != COPYDATA_PLAYER_EXIT && kind != COPYDATA_SHOW_PLAYER && kind != COPYDATA_CUSTOM)
        return 0;
    if (!IsValidEncipheredLength(message.data.size()))
        return 0;
    auto record = std::make_unique<HallCopyData>();
    record->kind = kind;
    record->data.resize(message.data.size());
    if (!DecryptCopyData(static_cast<int>(message.data.size()), record->data.data(),
                         message.data.data()))
        return 0;
    // Ownership of the record moves into the post; it must not be touched here afterwards.
    krel::PostRecord(m_frameTarget, krel::kWmCopyData, static_cast<krel::WParam>(kind),
                     std::move(record));
    return 0;
}

// Handles the signature reply on the spot rather than through the frame's queue, because
// HandleReply sets the very event that RequestSignature is waiting for.
krel::LResult CHallLink::OnWaitWindow(const krel::HallMessage& message) {
    if (message.msg != krel::kWmCopyData ||
        static_cast<int>(message.dwData) != COPYDATA_SIGN_REPLY ||
        !IsValidEncipheredLength(message.data.size()))
        return 0;
    std::vector<std::uint8_t> plain(message.data.size());
    if (!DecryptCopyData(static_cast<int>(plain.size()), plain.data(), message.data.data()))
        return 0;
    if (const std::optional<SIGNREPLY> reply = DecodeSignReply(plain.data(), plain.size()))
        m_requests.HandleReply(*reply);
    return 0;
}
