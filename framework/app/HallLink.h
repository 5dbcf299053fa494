#pragma once
// Everything that crosses between the hall and the client: the hall's command
// line and the form in which the client starts itself again, the room and
// table blocks, the hall's copy-data messages (enciphered from the hall, each
// checked before use), the status report back to the hall, the hall's window
// messages, the signature exchange and the watchdog.
//
// Window handles that the hall sees are krel::HallHandle numbers, each a
// local endpoint of the hall channel (platform/qt/HallChannel.h).

#include "framework/app/PlayerRecords.h"
#include "platform/core/MessageCore.h"
#include "platform/qt/HallChannel.h"
#include "platform/qt/Wait.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- window messages and copy-data kinds ----

constexpr std::uint32_t WM_HALL_GAME_WINDOW = 0x9105;
constexpr std::uint32_t WM_HALL_SERVER_NOTIFY = 0x9107;
constexpr std::uint32_t WM_HALL_USERINFO = 0x9108;
constexpr std::uint32_t WM_HALL_GET_SIGN = 0x910C;

constexpr int COPYDATA_ENTER_INFO = 1;
constexpr int COPYDATA_GAME_EXIT = 2;
constexpr int COPYDATA_LOOKON_JOIN = 4;
constexpr int COPYDATA_GAME_EXIT_OFFLINE = 5;
constexpr int COPYDATA_PLAYER_EXIT = 6;
constexpr int COPYDATA_SHOW_PLAYER = 7;
constexpr int COPYDATA_CUSTOM = 13;
constexpr int COPYDATA_SIGN_REPLY = 14;

// Sends to the hall wait at most this long; the signature at most 6 seconds.
constexpr int kHallSendTimeoutMs = 5000;
constexpr int kSignatureWaitMs = 6000;
// The default game-server port when the command line gives 0.
constexpr int kDefaultServerPort = 21355;

// ---- records (little-endian, laid out byte for byte) ----

struct HALLROOMINFO {
    char byReserved0[12];
    std::int32_t nNoticeNo;
    std::uint32_t dwRoomOptions; // bit 2 silver room, bit 14 leaving a running game forbidden
    char szAreaName[64];
    char szAdvertWeb[64];
    char szNoticeHost[64];
    char szRoomName[64];
    char byReserved276[4];
    std::int32_t nNoticeInterval;
    char byReserved284[8];
    std::uint32_t dwGameOptions; // bit 1 automatic start, bit 6 random seats
    char byReserved296[8];
    std::int32_t nEnterParam;
    std::int32_t nRoomValue;
    char byReserved312[8];
    std::int32_t bLevelNames;
    char byReserved324[120];
};
static_assert(sizeof(HALLROOMINFO) == 444);
static_assert(offsetof(HALLROOMINFO, szAreaName) == 20);
static_assert(offsetof(HALLROOMINFO, szRoomName) == 212);
static_assert(offsetof(HALLROOMINFO, nNoticeInterval) == 280);
static_assert(offsetof(HALLROOMINFO, dwGameOptions) == 292);
static_assert(offsetof(HALLROOMINFO, nEnterParam) == 304);
static_assert(offsetof(HALLROOMINFO, bLevelNames) == 320);

struct HALLTABLEINFO {
    std::int32_t nTableNo;
    std::int32_t nReserved4;
    std::int32_t nPlayerCount;
    std::int32_t nLookOnCount;
    char byReserved16[160];
};
static_assert(sizeof(HALLTABLEINFO) == 176);

constexpr std::size_t kHallLevelListSize = 360;
constexpr int kHallMaxLevelNames = 60;
// Room and table blocks: the fixed head of the enter data.
constexpr std::size_t kHallEnterHeadSize = sizeof(HALLROOMINFO) + sizeof(HALLTABLEINFO);

struct HALLREPORT {
    std::int32_t values[47];
};
static_assert(sizeof(HALLREPORT) == 188);

struct HALLPLAYEREXIT {
    std::int32_t hHallWnd;
    std::int32_t nUserID;
    std::int32_t nTableNo;
    std::int32_t nChairNo;
};
static_assert(sizeof(HALLPLAYEREXIT) == 16);

// The hall's answer to a signature request. The request is named by a 32-bit
// token that the client posted and the hall gives back unchanged.
struct SIGNREPLY {
    std::int32_t nUserID;
    std::int32_t nReserved4;
    char szSign[256];
    std::int32_t nReserved264;
    std::uint32_t nRequestToken;
};
static_assert(sizeof(SIGNREPLY) == 272);
static_assert(offsetof(SIGNREPLY, nRequestToken) == 268);

// The hall's command line: 15 fields separated by '|'. Texts are UTF-8.
struct HALLCOMMANDLINE {
    int nGameID = 0;
    char szServerAddr[32] = {};
    int nRoomID = 0;
    int hHallWnd = 0;
    int nHallValue = 0;
    int nUserID = 0;
    int nTableNo = -1;
    int nChairNo = -1;
    int bLookOn = 0;
    int bRelaunched = 0;
    char szTitle[128] = {};
    int nServerPort = 0;
    std::uint32_t dwRoomOptions = 0;
    std::uint32_t dwGameOptions = 0;
    int nRoomValue = 0;
};

// ---- command line ----

// The process's command line from its arguments (argv[1..] joined by blanks).
std::string JoinProcessArguments(int argc, char** argv);

// Reads the command line: surrounding quotes are dropped, fields split at
// '|'. False with fewer than 9 fields (the caller then offers to start the
// hall). Fields 9 to 14 are read only when present; members of absent fields
// keep their values; a port of 0 (or none) becomes defaultPort. Texts longer
// than their fields are cut without splitting a character.
bool ParseHallCommandLine(std::string_view commandLine, int defaultPort, HALLCOMMANDLINE& launch);

// The relaunch form "\"%d|%s|...|%d\"": fields 0 to 7 from launch, 8 as 0, 9 as
// 1, the caption, the port in use and the room block's three values. Built
// without a fixed buffer, so it is never cut.
std::string BuildRelaunchCommandLine(const HALLCOMMANDLINE& launch, int portInUse,
                                     std::uint32_t roomOptions, std::uint32_t gameOptions,
                                     int roomValue);

// ---- the hall's key and the cipher ----

// The hall-message key: $KREL_HALL_KEY (32 hex digits) when set, else the
// shared default. It is never logged.
bool SetHallMessageKeyHex(std::string_view hex);
void ResetHallMessageKey();
// A payload length the hall can have enciphered: a positive multiple of 16
// within the cap.
bool IsValidEncipheredLength(std::size_t length);
// Deciphers (AES-128, ECB) a payload into a buffer of the same length; false
// (and nothing written) for an invalid length.
bool DecryptCopyData(int length, void* out, const void* in);
// The hall's direction, for the test hall.
bool EncryptCopyData(int length, void* out, const void* in);

// ---- payloads, checked at the boundary ----

struct HALLENTERINFO {
    HALLROOMINFO room;
    HALLTABLEINFO table;
    std::vector<PLAYERINFO> players;       // at most 8, each for its own chair 0..7
    std::vector<PLAYERINFO> lookOns;       // at most 64
    std::map<int, std::string> levelNames; // level id -> name (UTF-8)
};

// Decoders answer nothing for a payload that is too short, has counts or
// chairs outside their arrays, or texts not terminated within their fields.
std::optional<HALLENTERINFO> DecodeEnterInfo(const void* data, std::size_t length);
std::optional<PLAYERINFO> DecodePlayerInfo(const void* data, std::size_t length);
std::optional<HALLPLAYEREXIT> DecodePlayerExit(const void* data, std::size_t length);
std::optional<SIGNREPLY> DecodeSignReply(const void* data, std::size_t length);
bool IsRoomInfoValid(const HALLROOMINFO& room);
bool IsPlayerInfoValid(const PLAYERINFO& player);

// Level names from the 360-byte list (GBK, '|'-separated, NUL-ended): name i
// under id i, at most 60, stopping at the first empty name.
std::map<int, std::string> ParseLevelNames(const char* list, std::size_t size);

// Where the enter data goes: the application's records and its launch values.
struct HallEnterTarget {
    HALLROOMINFO* room;
    HALLTABLEINFO* table;
    PLAYERINFO* seats;   // kSeatCount records
    PLAYERINFO* lookOns; // kLookOnCount records
    std::map<int, std::string>* levelNames;
    int ownUserId;
    int lookOn;
    int chairNo;
};

// Copies the enter data into the records (seats by their own chair, others
// kept; lookers-on from slot 0; level names when the room says so) and answers
// whether the own user is there with the expected chair and onlooker flag.
bool SetEnterInfo(const HALLENTERINFO& info, const HallEnterTarget& target);

// A new looker-on into the first free slot; its index, -1 when all are taken.
int AddLookOn(const PLAYERINFO& player, PLAYERINFO* lookOns);

// Whether a player-exit message is for this table of this hall.
bool IsPlayerExitForTable(const HALLPLAYEREXIT& exit, int tableNo, int hallWnd);

// ---- reports and messages to the hall ----

struct HallReportValues {
    int mainWindow = 0; // 0 when start-up failed before a window existed
    int userId = 0;
    int tableNo = 0;
    int chairNo = 0;
    int newVersionMajor = 0;
    int lookOn = 0;
    int offlineInGame = 0;
    int gameId = 0;
    int newVersionMinor = 0;
};
HALLREPORT MakeHallReport(const HallReportValues& values);
// Kind 5 after a connection lost in a round, else 2.
int HallReportKind(int offlineInGame);
// Sends the report as WM_COPYDATA (wParam the window) when the hall window
// exists; nothing when relaunching. True when the hall took it.
bool ReportToHall(krel::HallHandle hall, const HallReportValues& values, bool relaunching);

// WM_HALL_GAME_WINDOW, sent with a 5-second time-out while the hall exists.
bool AnnounceGameWindow(krel::HallHandle hall, krel::HallHandle window, int tableNo);
// WM_HALL_SERVER_NOTIFY and WM_HALL_USERINFO, posted.
bool PostHallServerNotify(krel::HallHandle hall, krel::HallHandle window, int value);
bool PostHallUserInfo(krel::HallHandle hall, krel::HallHandle window, int userId);

// The watchdog: false when the hall window is gone; `quit` then runs
// (by default the event loop is told to end with exit code 0).
bool CheckHallAlive(krel::HallHandle hall, const std::function<void()>& quit = {});

// ---- signature requests ----

struct SIGNREQUEST {
    int nUserID = 0;
    std::uint32_t nToken = 0;
    char szSign[256] = {};
    krel::WaitSignal event;
    bool bWaiting = false; // the event is open for replies
};

// Every request posted to the hall, kept for the application's life so a late
// reply finds its record; a reply to a request no longer waited for changes
// nothing.
class CSignRequestList {
public:
    SIGNREQUEST* Create(int userId);
    // The hall's reply (kind 14): true when it named a waiting request of ours.
    bool HandleReply(const SIGNREPLY& reply);
    // Waits up to timeoutMs with the blocking wait; the text, "" on time-out.
    std::string Wait(SIGNREQUEST* request, int timeoutMs);
    std::size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<SIGNREQUEST>> m_requests;
    std::uint32_t m_nextToken = 1;
};

// The hall's signature for the own user: "" at once without a hall window,
// else posts WM_HALL_GET_SIGN (wParam the wait window, lParam the token) and
// waits up to 6 seconds.
std::string RequestSignature(krel::HallHandle hall, krel::HallHandle waitWindow, int userId,
                             CSignRequestList& requests, int timeoutMs = kSignatureWaitMs);

// ---- our windows as the hall sees them ----

// A copy-data payload from the hall, deciphered, as it reaches the frame.
struct HallCopyData {
    int kind = 0;
    std::vector<std::uint8_t> data;
};

// The two endpoints of the client: the main window (copy data of kinds 1, 4,
// 6, 7 and 13 are checked, deciphered and posted to the frame's target as
// kWmCopyData with wParam = kind and lParam = a HallCopyData the receiver
// owns) and the wait dialog (kind 14 is handled on the endpoint's own thread,
// so the reply arrives while the user-interface thread waits for it).
class CHallLink {
public:
    CHallLink();
    ~CHallLink();
    bool Open(krel::MessageTarget frameTarget);
    void Close();
    krel::HallHandle MainWindowHandle() const { return m_main.Handle(); }
    krel::HallHandle WaitWindowHandle() const { return m_wait.Handle(); }
    CSignRequestList& SignRequests() { return m_requests; }

private:
    krel::LResult OnMainWindow(const krel::HallMessage& message);
    krel::LResult OnWaitWindow(const krel::HallMessage& message);

    krel::MessageTarget m_frameTarget = krel::kNoTarget;
    CSignRequestList m_requests;
    krel::HallEndpoint m_main;
    krel::HallEndpoint m_wait;
};
