// Ids, result codes and bodies of the framework's requests to the game
// server. Bodies are little-endian records laid out byte for byte as on the
// wire; texts in them are GBK.
#pragma once

#include <cstddef>
#include <cstdint>

// Request ids.
constexpr int GR_REQ_ENTER_GAME = 200110;
constexpr int GR_REQ_CHECK_VERSION = 201001;
constexpr int GR_REQ_LATENCY_STATS = 201020;
constexpr int GR_REQ_LEAVE_TABLE = 201120;
constexpr int GR_REQ_ASK_LEAVE = 201125;
constexpr int GR_REQ_QUERY_PLAYING = 201130;
constexpr int GR_REQ_GET_TABLE_INFO = 201140;
constexpr int GR_REQ_READY = 201160;
constexpr int GR_REQ_VALUE = 201180;
constexpr int GR_REQ_CALL_PLAYER = 201200;
constexpr int GR_REQ_CHAT = 201210;
constexpr int GR_REQ_CHAT_NOECHO = 201211;

// Result codes.
constexpr int GR_RES_OK = 10;
constexpr int GR_ERR_OBJECT_NOT_EXIST = 1000;
constexpr int GR_ERR_OBJECT_EXIST = 1001;
constexpr int GR_ERR_REQUEST_FAILED = 1010;
constexpr int GR_ERR_TIMEOUT = 1030;      // set by the client
constexpr int GR_ERR_DISCONNECTED = 1031; // set by the client
constexpr int GR_ERR_UNSUPPORTED = 10000;
constexpr int GR_RES_ENTER_OK = 200500;
constexpr int GR_ERR_AUTH_FAILED = 210008;
constexpr int GR_ERR_GAME_NOT_READY = 210010;
constexpr int GR_ERR_NO_LOOKON_SEAT = 210020;
constexpr int GR_RES_GAME_RUNNING = 210030;
constexpr int GR_ERR_ENTER_FAILED = 210060;
constexpr int GR_ERR_ENTER_FAILED2 = 210070;
constexpr int GR_ERR_ENTER_FAILED3 = 210078;
constexpr int GR_RES_LEAVE_WAIT = 210085;
constexpr int GR_RES_KEEP_PLAYING = 210086;

// Texts of the requests (UTF-8).
inline constexpr const char kTextSendFailed[] = "请求发送失败。";
inline constexpr const char kTextTimeout[] = "请求处理超时。";
inline constexpr const char kTextDisconnected[] = "与服务器连接断开。";
inline constexpr const char kTextServerBusy[] = "服务器繁忙，请稍候再试。";
inline constexpr const char kTextTooOld[] = "您的游戏程序太旧了,必须下载新的程序才能玩游戏。";
inline constexpr const char kTextServerUpdating[] = "服务正在更新中，请稍候再试。";
inline constexpr const char kTextNeedsUpdate[] = "您的游戏程序需要更新。";
inline constexpr const char kTextKeepPlaying[] =
    "生命不息，战斗不止，请继续游戏。\r\n(如果有玩家长时间不活动，请您等待2分钟后再退出)";
inline constexpr const char kTextLeaveWait[] =
    "系统已经为您分配了随机桌位，\r\n\r\n必须再等 %d 秒钟才能离开。";

// Longest chat line in GBK bytes.
constexpr std::size_t kChatTextMax = 61;

struct REQUESTHEAD {
    std::int32_t nUserID;
    std::int32_t nRoomID;
    std::int32_t nTableNo;
    std::int32_t nChairNo;
};

// The body of requests that carry only the head.
struct HEADONLYREQ {
    REQUESTHEAD head;
    char byReserved[16];
};

struct ENTERGAMEREQ {
    std::int32_t nUserID;
    std::int32_t nPlayerExtra04; // the own PLAYERINFO's second int, as it stands
    std::int32_t nGameID;
    std::int32_t nRoomID;
    std::int32_t nTableNo;
    std::int32_t nChairNo;
    char szMachineID[32];
    std::int32_t bLookOn;
    char byReserved60[12];
    std::int32_t nEnterParam;
    char byReserved76[12];
    std::int32_t nRoomEnterParam;
    char byReserved92[16];
};

struct LEAVETABLEREQ {
    std::int32_t nUserID; // the one who leaves
    std::int32_t nRoomID;
    std::int32_t nTableNo;
    std::int32_t nChairNo; // the chair of the one who leaves
    std::int32_t bOther;   // 1 when the one who leaves is not the own user
    std::int32_t nOwnTableNo;
    std::int32_t nOwnChairNo;
    std::int32_t nOwnUserID;
    char szMachineID[32];
    char byReserved64[32];
};

struct CHATREQ {
    REQUESTHEAD head;
    char szMachineID[32];
    char szText[80]; // at most 61 bytes and a terminating zero
};

struct CALLPLAYERREQ {
    REQUESTHEAD head;
    std::int32_t nCalledUserID;
    std::int32_t nCalledChairNo; // -1 when the user is not known
    char byReserved[16];
};

struct LATENCYREQ {
    std::int32_t nUserID;
    std::int32_t nAverageMs;
    std::int32_t nMaxMs;
    std::int32_t nReserved;
};

struct VALUEREQ {
    REQUESTHEAD head;
    std::int32_t nValue;
    char byReserved[16];
};

struct VERSIONREPLY {
    std::int32_t nMajor;
    std::int32_t nMinor;
    char byReserved[20];
};

static_assert(sizeof(REQUESTHEAD) == 16);
static_assert(sizeof(HEADONLYREQ) == 32);
static_assert(sizeof(ENTERGAMEREQ) == 108);
static_assert(offsetof(ENTERGAMEREQ, szMachineID) == 24);
static_assert(offsetof(ENTERGAMEREQ, bLookOn) == 56);
static_assert(offsetof(ENTERGAMEREQ, nEnterParam) == 72);
static_assert(offsetof(ENTERGAMEREQ, nRoomEnterParam) == 88);
static_assert(sizeof(LEAVETABLEREQ) == 96);
static_assert(offsetof(LEAVETABLEREQ, szMachineID) == 32);
static_assert(sizeof(CHATREQ) == 128);
static_assert(offsetof(CHATREQ, szText) == 48);
static_assert(sizeof(CALLPLAYERREQ) == 40);
static_assert(sizeof(LATENCYREQ) == 16);
static_assert(sizeof(VALUEREQ) == 36);
static_assert(sizeof(VERSIONREPLY) == 28);
