// The server connection and the framework's requests against the test game
// server: bodies byte for byte, replies and their texts, time-outs, latency
// statistics, proxy settings and connecting through proxies.
#include "framework/net/GameConnection.h"

#include "gameserver/GameServer.h"
#include "peers/proxy/RealProxy.h"
#include "peers/proxy/ScriptedProxy.h"
#include "platform/core/MessageQueue.h"
#include "platform/core/TextCodec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using Script = CTestGameServer::Script;
using Bytes = std::vector<std::uint8_t>;

constexpr int kOwnId = 777;
constexpr int kOtherId = 888;
// With its closing zero it fills 32 bytes, which is why the field after it starts 32 further on in
// the bodies checked below.
const char kMachineId[] = "0123456789abcdef0123456789abcde"; // 31 characters

// Copies the bytes out because an offset in a byte vector need not be aligned for an int. A body
// that is too short fails the test and yields 0 instead of reading past the end.
std::int32_t IntAt(const Bytes& b, std::size_t offset) {
    std::int32_t v = 0;
    EXPECT_GE(b.size(), offset + 4);
    if (b.size() >= offset + 4)
        std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Writes each value as four bytes in the machine's own order, the same way IntAt reads them back.
Bytes Ints(std::initializer_list<std::int32_t> values) {
    Bytes b;
    for (std::int32_t v : values) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        b.insert(b.end(), p, p + 4);
    }
    return b;
}

// The range includes from and excludes to. It does no bounds check, so callers assert the size of
// the body first.
bool AllZero(const Bytes& b, std::size_t from, std::size_t to) {
    return std::all_of(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to),
                       [](std::uint8_t c) { return c == 0; });
}

// The application as the connection sees it. The fixed answers (room 3, table 12, chair 2, game 7)
// differ from one another so that two swapped fields show up in a body; the public members are
// switches for the tests and records of what the connection did.
class FakeApp : public CGameConnectionApp {
public:
    FakeApp() {
        // Cleared as a whole, so that every field not set below is a predictable zero when a
        // record is compared byte for byte.
        std::memset(seats, 0, sizeof seats);
        std::memset(lookOns, 0, sizeof lookOns);
        PLAYERINFO& own = seats[2];
        own.nUserID = kOwnId;
        own.nExtra04 = 0x11223344;
        own.nExtra08 = 5;
        // Names are stored in GBK in a field of fixed size, hence the conversion with the field's
        // length.
        krel::Utf8ToGbkField("张三", own.szUserName, sizeof own.szUserName);
        own.nChairNo = 2;
        own.nTableNo = 12;
        own.nScore = 99;
        PLAYERINFO& other = seats[4];
        other.nUserID = kOtherId;
        other.nChairNo = 4;
        // The size of this buffer is the limit for received table data: a longer reply must be cut
        // to 4680 bytes.
        tableData.assign(4680, 0xEE);
    }
    int GetUserID() const override { return userId; }
    int GetRoomID() const override { return 3; }
    int GetTableNo() const override { return 12; }
    int GetChairNo() const override { return 2; }
    int GetGameID() const override { return 7; }
    int IsLookOn() const override { return lookOn; }
    int GetVersionMajor() const override { return 4; }
    int GetVersionMinor() const override { return 0; }
    int GetRoomEnterParam() const override { return 0x5151; }
    int GetRoomOptions() const override { return roomOptions; }
    void SetRoomOptions(int options) override { roomOptions = options; }
    int GetGameOptions() const override { return gameOptions; }
    int GetEnterParam() override { return 0; }
    const PLAYERINFO* FindUser(int id) const override {
        return CPlayerLookup(seats, lookOns).FindUser(id);
    }
    void SetGameRestored(int r) override { restored = r; }
    std::span<std::uint8_t> GetTableDataBuffer() override { return tableData; }
    std::string GetMachineId() override { return kMachineId; }
    void BeginWaitCursor() override { ++cursorDepth; }
    void EndWaitCursor() override { --cursorDepth; }

    int userId = kOwnId;
    int lookOn = 0;
    int roomOptions = 0;
    int gameOptions = 0;
    // Starts at a value the tests never expect from a call, so -1 afterwards means that
    // SetGameRestored was not called.
    int restored = -1;
    // Goes up and down with the wait cursor; back at 0 means that each begin had its end, on
    // failing paths too.
    int cursorDepth = 0;
    Bytes tableData;
    PLAYERINFO seats[kSeatCount];
    PLAYERINFO lookOns[kLookOnCount];
};

// A connection whose time-outs a test may shorten.
class TestConnection : public CGameConnection {
public:
    using CGameConnection::CGameConnection;
    // The socket's worker calls its virtuals: it stops before this part goes.
    ~TestConnection() override { Close(); }
    int GetRequestTimeout(int id) override {
        auto it = timeouts.find(id);
        return it != timeouts.end() ? it->second : CGameConnection::GetRequestTimeout(id);
    }
    // Seconds by request id. Ids without an entry keep the time-out of the base class.
    std::map<int, int> timeouts;
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // The key is set before connecting, so that it is in place when the first packet is
        // exchanged.
        ASSERT_TRUE(conn.SetCryptKey());
        ASSERT_TRUE(conn.Connect("", "127.0.0.1", server.GetPort(), nullptr));
        // Connect returning on the client's side does not mean that the server has registered the
        // client yet, so the fixture waits for both ends.
        ASSERT_TRUE(server.WaitClients(1));
    }
    void TearDown() override { conn.Disconnect(); }

    // The body of the next request of the id at the server.
    Bytes Sent(int id) {
        // Requests are picked by id, and repeated calls for one id give successive requests. When
        // none arrives the test fails and the body comes back empty.
        CTestGameServer::Request r;
        EXPECT_TRUE(server.WaitRequest(id, &r)) << "request " << id << " did not arrive";
        return r.body;
    }

    // The common 16-byte head: user, room, table and chair, four bytes each.
    void ExpectHead(const Bytes& b) {
        EXPECT_EQ(IntAt(b, 0), kOwnId);
        EXPECT_EQ(IntAt(b, 4), 3);
        EXPECT_EQ(IntAt(b, 8), 12);
        EXPECT_EQ(IntAt(b, 12), 2);
    }

    CTestGameServer server;
    FakeApp app;
    // Declared last and so destroyed first, while the application object it points to still
    // exists.
    TestConnection conn{&app};
};

TEST_F(ConnectionTest, GreetingAndConnectionRecord) {
    const Bytes greeting = server.GetGreeting(1);
    // The length prefix 0x15 is 21: the 20 characters of the greeting and its closing zero.
    Bytes expected = {0x15, 0, 0, 0};
    const std::string hello = "Hello! Orvan Lights.";
    expected.insert(expected.end(), hello.begin(), hello.end());
    expected.push_back(0);
    EXPECT_EQ(greeting, expected);
    EXPECT_EQ(conn.GetConnectedHost(), "127.0.0.1");
    EXPECT_EQ(conn.GetConnectedPort(), server.GetPort());
    EXPECT_TRUE(conn.IsConnected());
    EXPECT_NE(conn.GetConnectionId(), 0u);
    EXPECT_EQ(app.cursorDepth, 0) << "every wait cursor ended";
}

TEST_F(ConnectionTest, VersionCheckOutcomes) {
    struct Case {
        const char* what;
        std::function<void()> script;
        bool ok;
        std::string text;
        int newMajor;
        int newMinor;
    };
    // The client is version 4.0. Only a newer server version is reported back, as the number that
    // differs: 4.1 gives 0 and 1, 5.0 gives 5 and 0. An older one means that the server is being
    // updated. The preset text "keep" shows that success leaves the text alone.
    const std::vector<Case> cases = {
        {"current", [&] { server.SetVersion(4, 0); }, true, "keep", 0, 0},
        {"newer minor", [&] { server.SetVersion(4, 1); }, false, "您的游戏程序需要更新。", 0, 1},
        {"newer major", [&] { server.SetVersion(5, 0); }, false,
         "您的游戏程序太旧了,必须下载新的程序才能玩游戏。", 5, 0},
        {"older major: server updating", [&] { server.SetVersion(3, 9); }, false,
         "服务正在更新中，请稍候再试。", 0, 0},
        {"older minor: server updating", [&] { server.SetVersion(4, -1); }, false,
         "服务正在更新中，请稍候再试。", 0, 0},
        {"short reply",
         [&] {
             // One int is four bytes, too short for the major and minor number, so it counts as a
             // busy server.
             server.SetScript(GR_REQ_CHECK_VERSION, {Script::Reply, 10, Ints({4}), 0});
         },
         false, "服务器繁忙，请稍候再试。", 0, 0},
        {"reply code not consulted",
         [&] {
             // The two numbers in the body decide; an odd reply code beside them changes nothing.
             server.SetScript(GR_REQ_CHECK_VERSION, {Script::Reply, 12345, Ints({4, 0}), 0});
         },
         true, "keep", 0, 0},
        {"no reply",
         [&] {
             // The server stays silent here, so the whole time-out passes; one second keeps the
             // test short. The case comes last, so the shortened time does not touch the others.
             conn.timeouts[GR_REQ_CHECK_VERSION] = 1;
             server.SetScript(GR_REQ_CHECK_VERSION, {Script::Silent, 0, {}, 0});
         },
         false, "服务器繁忙，请稍候再试。", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        std::string text = "keep";
        int newMajor = 0, newMinor = 0;
        EXPECT_EQ(conn.CheckVersion(text, &newMajor, &newMinor), c.ok);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(newMajor, c.newMajor);
        EXPECT_EQ(newMinor, c.newMinor);
        // Also takes this round's request, so that the next round cannot mistake it for its own.
        EXPECT_TRUE(Sent(GR_REQ_CHECK_VERSION).empty()) << "the version request has no body";
        server.ClearScript(GR_REQ_CHECK_VERSION);
    }
}

TEST_F(ConnectionTest, SendRequestResultsAndTexts) {
    {
        SCOPED_TRACE("without waiting");
        std::string text = "keep";
        // The length works both ways: in goes the size of the request body, out comes the size of
        // the reply. The odd start values show that result, length and reply are all reset when
        // nothing is waited for.
        int length = 4, result = 99;
        const Bytes body = Ints({42});
        Bytes reply = {1};
        EXPECT_TRUE(conn.SendRequest(text, 201999, length, body.data(), result, &reply, false));
        EXPECT_EQ(text, "keep");
        EXPECT_EQ(length, 0);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(Sent(201999), body);
    }
    {
        SCOPED_TRACE("no reply in time");
        conn.timeouts[201998] = 1;
        server.SetScript(201998, {Script::Silent, 0, {}, 0});
        std::string text;
        int length = 0, result = 0;
        EXPECT_FALSE(conn.SendRequest(text, 201998, length, nullptr, result, nullptr, true));
        EXPECT_EQ(result, GR_ERR_TIMEOUT);
        EXPECT_EQ(text, "请求处理超时。");
    }
    {
        SCOPED_TRACE("a late reply reaches nobody");
        conn.timeouts[201996] = 1;
        // The reply is held back for 1500 ms while the caller gives up after one second, so it
        // turns up half a second too late. It must not be taken for the answer to a later request
        // either.
        server.SetScript(201996, {Script::Reply, 555, Ints({5}), 1500});
        std::string text;
        int length = 0, result = 0;
        EXPECT_FALSE(conn.SendRequest(text, 201996, length, nullptr, result, nullptr, true));
        EXPECT_EQ(result, GR_ERR_TIMEOUT);
    }
    {
        SCOPED_TRACE("a reply with a body");
        server.SetScript(201997, {Script::Reply, 210008, Ints({1, 2, 3}), 0});
        std::string text;
        int length = 0, result = 0;
        Bytes reply;
        // True means that an answer came, not that the request succeeded: this reply carries a
        // failure code, with its text, and the body is still handed over.
        EXPECT_TRUE(conn.SendRequest(text, 201997, length, nullptr, result, &reply, true));
        EXPECT_EQ(result, 210008);
        EXPECT_EQ(length, 12);
        EXPECT_EQ(reply, Ints({1, 2, 3}));
        EXPECT_EQ(text, "用户认证失败。");
    }
    {
        SCOPED_TRACE("not connected");
        // Kept to the end because the blocks above need the connection. The same request that was
        // just answered now fails at once with its own code.
        conn.Disconnect();
        std::string text;
        int length = 0, result = 0;
        EXPECT_FALSE(conn.SendRequest(text, 201997, length, nullptr, result, nullptr, true));
        EXPECT_EQ(result, GR_ERR_DISCONNECTED);
        EXPECT_EQ(text, "与服务器连接断开。");
    }
    EXPECT_EQ(app.cursorDepth, 0);
}

TEST(ConnectionTexts, ResultCodesAndTimeouts) {
    FakeApp app;
    // Never connected: looking up texts and time-outs needs no server.
    CGameConnection conn(&app);
    const std::vector<std::pair<int, std::string>> texts = {
        {1000, "对象不存在。"},
        {1001, "对象已存在。"},
        {1010, "请求处理失败。"},
        {1030, "请求处理超时。"},
        {1031, "与服务器连接断开。"},
        {10000, "不支持的请求。"},
        {210008, "用户认证失败。"},
        {210010, "游戏还没有准备好,请稍候再旁观。"},
        {210020, "没有空余的旁观位置。"},
        {210060, "进入游戏失败，请重新开始。"},
        {210070, "进入游戏失败，请重新开始。"},
        {210078, "进入游戏失败，请重新开始。"},
    };
    for (auto& [code, want] : texts) {
        std::string text = "keep";
        conn.GetResultText(text, code);
        EXPECT_EQ(text, want) << code;
    }
    // Codes without a text leave the caller's string as it was. 210085 and 210086 belong here too,
    // since their wording comes from AskLeave.
    for (int code : {0, 10, 200500, 210030, 210085, 210086, 12345}) {
        std::string text = "keep";
        conn.GetResultText(text, code);
        EXPECT_EQ(text, "keep") << code;
    }
    const std::vector<std::pair<int, int>> timeouts = {
        {200110, 30}, {201001, 15}, {201125, 5}, {201130, 5}, {201140, 10}, {201210, 10}, {1, 10},
    };
    for (auto [id, seconds] : timeouts)
        EXPECT_EQ(conn.GetRequestTimeout(id), seconds) << id;
}

TEST_F(ConnectionTest, LatencyStatisticsResetAfterAReport) {
    // Start and end times of three requests: 100, 200 and 70000 ms. The last jump is there to go
    // over the 60000 limit.
    std::deque<std::uint64_t> ticks = {1000, 1100, 5000, 5200, 9000, 79000};
    conn.SetTickSource([&] {
        const std::uint64_t t = ticks.front();
        // The last value stays in the queue, so a further reading gets it again and front is never
        // called on an empty queue.
        if (ticks.size() > 1)
            ticks.pop_front();
        return t;
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(conn.QueryGameRunning());
    EXPECT_EQ(conn.GetLatencyCount(), 3u);
    conn.SendLatencyStats();
    // The mean uses the true times, (100 + 200 + 70000) / 3 = 23433, while the longest one is
    // limited to 60000.
    EXPECT_EQ(Sent(GR_REQ_LATENCY_STATS), Ints({kOwnId, 23433, 60000, 0}));
    EXPECT_EQ(conn.GetLatencyCount(), 0u);
    // The first report started the statistics afresh, so a second one right after it sends zeros
    // and does not divide by a count of zero.
    conn.SendLatencyStats();
    EXPECT_EQ(Sent(GR_REQ_LATENCY_STATS), Ints({kOwnId, 0, 0, 0}));

    // Requests sent without waiting are not counted.
    std::string text;
    conn.SendReady(text);
    EXPECT_EQ(conn.GetLatencyCount(), 0u);
}

TEST_F(ConnectionTest, HeadOnlyAndValueBodies) {
    std::string text;
    conn.QueryGameRunning();
    conn.FetchTableData();
    conn.SendReady(text);
    // These three share one layout: the 16-byte head followed by 16 zero bytes.
    for (int id : {GR_REQ_QUERY_PLAYING, GR_REQ_GET_TABLE_INFO, GR_REQ_READY}) {
        SCOPED_TRACE(id);
        const Bytes b = Sent(id);
        ASSERT_EQ(b.size(), 32u);
        ExpectHead(b);
        EXPECT_TRUE(AllZero(b, 16, 32));
    }
    conn.SendValue(-5);
    const Bytes v = Sent(GR_REQ_VALUE);
    // The value sits between the head and the 16 zero bytes, so the body is four bytes longer than
    // a plain one.
    ASSERT_EQ(v.size(), 36u);
    ExpectHead(v);
    EXPECT_EQ(IntAt(v, 16), -5);
    EXPECT_TRUE(AllZero(v, 20, 36));
}

TEST_F(ConnectionTest, EnterBodyWithAndWithoutTheOwnUser) {
    std::string text;
    EXPECT_TRUE(conn.EnterGame(text));
    const Bytes b = Sent(GR_REQ_ENTER_GAME);
    // Without the random-seat option the body ends after the fixed part; the user's own record is
    // appended only with it.
    ASSERT_EQ(b.size(), 108u) << "no random seats";
    EXPECT_EQ(IntAt(b, 0), kOwnId);
    EXPECT_EQ(IntAt(b, 4), 0x11223344);
    EXPECT_EQ(IntAt(b, 8), 7);
    EXPECT_EQ(IntAt(b, 12), 3);
    EXPECT_EQ(IntAt(b, 16), 12);
    EXPECT_EQ(IntAt(b, 20), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 24)), kMachineId);
    // Byte 24 + 31 is the closing zero of the machine id.
    EXPECT_EQ(b[55], 0);
    EXPECT_EQ(IntAt(b, 56), 0);
    EXPECT_TRUE(AllZero(b, 60, 72));
    EXPECT_EQ(IntAt(b, 72), 0);
    EXPECT_TRUE(AllZero(b, 76, 88));
    EXPECT_EQ(IntAt(b, 88), 0x5151);
    EXPECT_TRUE(AllZero(b, 92, 108));

    app.gameOptions = GAME_OPTION_RANDOM_SEAT;
    app.lookOn = 1;
    EXPECT_TRUE(conn.EnterGame(text));
    const Bytes r = Sent(GR_REQ_ENTER_GAME);
    // 108 bytes of fixed part and 136 for the user's record.
    ASSERT_EQ(r.size(), 244u) << "random seats";
    // Offset 56 follows the look-on switch: 0 in the first body, 1 in this one.
    EXPECT_EQ(IntAt(r, 56), 1);
    SERVERUSER own;
    ToServerUser(&own, &app.seats[2]);
    // The expected record is built with the same conversion from the same seat, so the whole block
    // can be compared at once.
    EXPECT_EQ(std::memcmp(r.data() + 108, &own, sizeof own), 0);
    EXPECT_EQ(IntAt(r, 108 + 92), 99) << "score of the own user";
}

TEST_F(ConnectionTest, EnterRepliesAndTheRestoreFlag) {
    struct Case {
        const char* what;
        Script script;
        int lookOn;
        bool ok;
        std::string text;
        int restored;
        bool filled;
    };
    // Exactly as long as the application's buffer, so a complete copy reaches the last byte.
    const Bytes table(4680, 0x3C);
    // A reply that brings table data means a game to restore. An onlooker receives the data too,
    // but the restore flag stays 0 for him. After a refusal the flag is not touched at all, and a
    // code without a text leaves the text empty.
    const std::vector<Case> cases = {
        {"fresh table", {Script::Reply, 200500, {}, 0}, 0, true, "", 0, false},
        {"restored game", {Script::Reply, 200500, table, 0}, 0, true, "", 1, true},
        {"restored, as onlooker", {Script::Reply, 200500, table, 0}, 1, true, "", 0, true},
        {"auth failed", {Script::Refuse, 210008, {}, 0}, 0, false, "用户认证失败。", -1, false},
        {"not ready",
         {Script::Refuse, 210010, {}, 0},
         1,
         false,
         "游戏还没有准备好,请稍候再旁观。",
         -1,
         false},
        {"no seat", {Script::Refuse, 210020, {}, 0}, 1, false, "没有空余的旁观位置。", -1, false},
        {"failed",
         {Script::Refuse, 210060, {}, 0},
         0,
         false,
         "进入游戏失败，请重新开始。",
         -1,
         false},
        {"failed 2",
         {Script::Refuse, 210070, {}, 0},
         0,
         false,
         "进入游戏失败，请重新开始。",
         -1,
         false},
        {"failed 3",
         {Script::Refuse, 210078, {}, 0},
         0,
         false,
         "进入游戏失败，请重新开始。",
         -1,
         false},
        {"no object", {Script::Refuse, 1000, {}, 0}, 0, false, "对象不存在。", -1, false},
        {"code without text", {Script::Refuse, 12345, {}, 0}, 0, false, "", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetScript(GR_REQ_ENTER_GAME, c.script);
        app.lookOn = c.lookOn;
        // Flag and buffer are reset in each round, or the data of an earlier case would pass for
        // that of the current one.
        app.restored = -1;
        std::fill(app.tableData.begin(), app.tableData.end(), 0);
        std::string text;
        EXPECT_EQ(conn.EnterGame(text), c.ok);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(app.restored, c.restored);
        // Looking at the last byte catches a copy that stopped short.
        EXPECT_EQ(app.tableData[4679], c.filled ? 0x3C : 0);
        Sent(GR_REQ_ENTER_GAME);
    }
}

TEST_F(ConnectionTest, EnterWithoutTheOwnRecordSendsNothing) {
    // No seat holds this id, so FindUser finds nobody and entering fails before anything is sent,
    // with the text of code 1000.
    app.userId = 12345;
    std::string text;
    EXPECT_FALSE(conn.EnterGame(text));
    EXPECT_EQ(text, "对象不存在。");
    conn.SendValue(1); // a marker: the next request the server sees
    Sent(GR_REQ_VALUE);
    // The marker travelled on the same connection after any enter request, so once it has arrived,
    // an enter request would be in this list.
    for (const auto& r : server.GetRequests())
        EXPECT_NE(r.id, GR_REQ_ENTER_GAME);
}

TEST_F(ConnectionTest, LeaveBodies) {
    conn.LeaveTable(kOwnId, 2);
    conn.LeaveTable(kOtherId, 4);
    // The two bodies come back in the order in which they were sent: own user first, then the
    // other.
    for (int other : {0, 1}) {
        SCOPED_TRACE(other ? "another user" : "the own user");
        const Bytes b = Sent(GR_REQ_LEAVE_TABLE);
        ASSERT_EQ(b.size(), 96u);
        // The first four ints describe the user who leaves. The sender's own table, chair and id
        // follow from offset 20, so that the server can tell who asked.
        EXPECT_EQ(IntAt(b, 0), other ? kOtherId : kOwnId);
        EXPECT_EQ(IntAt(b, 4), 3);
        EXPECT_EQ(IntAt(b, 8), 12);
        EXPECT_EQ(IntAt(b, 12), other ? 4 : 2);
        // A flag derived from the ids: 1 when the user who leaves is not the sender.
        EXPECT_EQ(IntAt(b, 16), other);
        EXPECT_EQ(IntAt(b, 20), 12);
        EXPECT_EQ(IntAt(b, 24), 2);
        EXPECT_EQ(IntAt(b, 28), kOwnId);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 32)), kMachineId);
        // The machine id starts at 32 and has 31 characters, so its closing zero is byte 63 and
        // belongs to the zero range.
        EXPECT_TRUE(AllZero(b, 63, 96));
    }
}

TEST_F(ConnectionTest, AskLeaveAnswers) {
    struct Case {
        const char* what;
        std::function<void()> script;
        bool refused;
        std::string text;
    };
    // AskLeave returns true when leaving is refused. Anything else, a missing answer included,
    // gives false and an empty text, so a silent server does not hold the player back.
    const std::vector<Case> cases = {
        {"wait 90 seconds", [&] { server.SetAskLeaveAnswer(210085, 90); }, true,
         "系统已经为您分配了随机桌位，\r\n\r\n必须再等 90 秒钟才能离开。"},
        {"wait, no seconds given",
         [&] {
             // A refusal without a body leaves the number of seconds at 0 in the text.
             server.SetScript(GR_REQ_ASK_LEAVE, {Script::Refuse, 210085, {}, 0});
         },
         true, "系统已经为您分配了随机桌位，\r\n\r\n必须再等 0 秒钟才能离开。"},
        {"keep playing", [&] { server.SetAskLeaveAnswer(210086); }, true,
         "生命不息，战斗不止，请继续游戏。\r\n(如果有玩家长时间不活动，请您等待2分钟后再退出)"},
        {"allowed", [&] { server.SetAskLeaveAnswer(10); }, false, ""},
        {"no answer",
         [&] {
             // The silent case lasts for the full time-out, so that is cut to one second.
             conn.timeouts[GR_REQ_ASK_LEAVE] = 1;
             server.SetScript(GR_REQ_ASK_LEAVE, {Script::Silent, 0, {}, 0});
         },
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        // Filled beforehand to show that the old text is cleared even when there is nothing to
        // say.
        std::string text = "old text";
        EXPECT_EQ(conn.AskLeave(text, kOwnId, 2), c.refused);
        EXPECT_EQ(text, c.text);
        const Bytes b = Sent(GR_REQ_ASK_LEAVE);
        ASSERT_EQ(b.size(), 96u);
        // The user asks for himself, so the flag that LeaveTable sets for another user stays 0.
        EXPECT_EQ(IntAt(b, 16), 0);
        server.ClearScript(GR_REQ_ASK_LEAVE);
    }
}

TEST_F(ConnectionTest, ChatLinesAreCutToTheLimitOnCharacters) {
    struct Case {
        const char* what;
        std::string line; // UTF-8
        std::string sent; // GBK bytes at offset 48
    };
    const std::string ascii80(80, 'x');
    std::string han40; // 80 bytes of GBK
    for (int i = 0; i < 40; ++i)
        han40 += "汉";
    // Converted before cutting, because the limit counts GBK bytes and not the UTF-8 bytes of the
    // source.
    const std::string hanGbk = krel::Utf8ToGbk(han40);
    // The limit is 61 bytes. 80 letters are cut to 61. Of the two-byte characters 30 fit, giving
    // 60, since the 31st would be split in half. With one letter in front, 1 + 60 fills the 61
    // exactly.
    const std::vector<Case> cases = {
        {"80 characters", ascii80, ascii80.substr(0, 61)},
        {"double-byte characters", han40, hanGbk.substr(0, 60)},
        {"an odd byte first", "a" + han40, "a" + hanGbk.substr(0, 60)},
        {"short", "你好", krel::Utf8ToGbk("你好")},
    };
    // Both kinds of chat line use the same body and the same cut; only the request id differs.
    for (int id : {GR_REQ_CHAT, GR_REQ_CHAT_NOECHO}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(id));
            if (id == GR_REQ_CHAT)
                conn.SendChat(c.line);
            else
                conn.SendChatNoEcho(c.line);
            const Bytes b = Sent(id);
            ASSERT_EQ(b.size(), 128u);
            ExpectHead(b);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 16)), kMachineId);
            EXPECT_EQ(
                std::string(b.begin() + 48, b.begin() + 48 + static_cast<long>(c.sent.size())),
                c.sent);
            // Starts right behind the text, so leftovers of a cut line or half a character would
            // be noticed.
            EXPECT_TRUE(AllZero(b, 48 + c.sent.size(), 128));
        }
    }
}

TEST_F(ConnectionTest, CallPlayerNamesTheChairWhenKnown) {
    conn.CallPlayer(kOtherId);
    conn.CallPlayer(4242);
    // The called user in seat 4 is found and his chair is sent. 4242 sits nowhere, so the request
    // still goes out, with chair -1.
    for (int chair : {4, -1}) {
        const Bytes b = Sent(GR_REQ_CALL_PLAYER);
        ASSERT_EQ(b.size(), 40u);
        ExpectHead(b);
        EXPECT_EQ(IntAt(b, 16), chair == 4 ? kOtherId : 4242);
        EXPECT_EQ(IntAt(b, 20), chair);
        EXPECT_TRUE(AllZero(b, 24, 40));
    }
}

TEST_F(ConnectionTest, RunningGameQueryAndTableData) {
    server.SetGameRunning(true, 0x4004);
    EXPECT_TRUE(conn.QueryGameRunning());
    // The reply's body carries the room options, which the query stores in the application as a
    // side effect.
    EXPECT_EQ(app.roomOptions, 0x4004);

    server.SetGameRunning(false);
    EXPECT_FALSE(conn.QueryGameRunning());
    EXPECT_EQ(app.roomOptions, 0x4004) << "no body, no change";

    // The code alone answers the question, so the result is true although the two-byte body cannot
    // hold the options.
    server.SetScript(GR_REQ_QUERY_PLAYING, {Script::Reply, 210030, {1, 2}, 0});
    EXPECT_TRUE(conn.QueryGameRunning());
    EXPECT_EQ(app.roomOptions, 0x4004) << "a body shorter than an int is not read";

    Bytes table(5000, 0x5A); // longer than the buffer
    server.SetTableData(table);
    std::fill(app.tableData.begin(), app.tableData.end(), 0);
    EXPECT_TRUE(conn.FetchTableData());
    // The reply of 5000 bytes is cut to the buffer, which keeps its size and is filled to its last
    // byte.
    EXPECT_EQ(app.tableData.size(), 4680u);
    EXPECT_EQ(app.tableData.back(), 0x5A);

    // A failure code counts as failure even when a full table comes with it.
    server.SetScript(GR_REQ_GET_TABLE_INFO, {Script::Reply, 1010, table, 0});
    EXPECT_FALSE(conn.FetchTableData());
    server.SetScript(GR_REQ_GET_TABLE_INFO, {Script::Reply, 10, {}, 0});
    EXPECT_FALSE(conn.FetchTableData()) << "no data came";
}

// Collects the messages a connection posts to its notify target.
class Inbox : public krel::MessageReceiver {
public:
    struct Note {
        int code = 0;
        Bytes body;
    };
    // The target needs the queue. Members are initialised in the order of their declaration, so
    // the queue must stay declared before the target.
    Inbox() : target(krel::RegisterTarget(*this, queue)) {}
    ~Inbox() override { krel::UnregisterTarget(target); }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam l) override {
        // Both records are taken before the message is looked at, so they are freed for messages
        // that are not recorded as well.
        std::unique_ptr<QBR_SOCKET_INFO> info(reinterpret_cast<QBR_SOCKET_INFO*>(w));
        std::unique_ptr<QBR_MESSAGE> m(reinterpret_cast<QBR_MESSAGE*>(l));
        if (msg == WM_QBR_MESSAGE && m) {
            Note n;
            n.code = static_cast<int>(m->head.nCode);
            // The body is copied because the message that holds it is freed when this method
            // returns.
            if (m->pBody)
                n.body.assign(m->pBody, m->pBody + m->nBodyLen);
            notes.push_back(std::move(n));
        }
        return 0;
    }
    // The next note; code -1 when none came within the time-out.
    Note Next() {
        // A dispatched message need not add a note, so the loop goes on until one is there or
        // nothing arrives for 20 seconds.
        while (notes.empty()) {
            if (!queue->DispatchOne(20000))
                return {-1, {}};
        }
        Note n = std::move(notes.front());
        notes.pop_front();
        return n;
    }
    std::shared_ptr<krel::MessageQueue> queue = std::make_shared<krel::MessageQueue>();
    krel::MessageTarget target;
    std::deque<Note> notes;
};

TEST(TestGameServer, TellsTheTableAndClosesOnCue) {
    CTestGameServer server;
    ASSERT_TRUE(server.Start());
    FakeApp appA, appB;
    appB.userId = kOtherId;
    // Declared ahead of the connections and so destroyed after them, which keeps the notify
    // targets valid as long as anything may post to them.
    Inbox inboxA, inboxB;
    CGameConnection a(&appA), b(&appB);
    for (auto [conn, inbox] : {std::pair{&a, &inboxA}, std::pair{&b, &inboxB}}) {
        conn->SetCryptKey();
        // Set before connecting, so that no message from the server can arrive without a target.
        conn->SetNotifyThread(inbox->target);
        ASSERT_TRUE(conn->Connect("", "127.0.0.1", server.GetPort(), nullptr));
    }
    // The server tells the other clients what one of them does, so both must be registered before
    // the first enters.
    ASSERT_TRUE(server.WaitClients(2));

    std::string text;
    ASSERT_TRUE(a.EnterGame(text));
    Inbox::Note sat = inboxB.Next();
    EXPECT_EQ(sat.code, 211011);
    // The same 136-byte user record that an enter request appends with random seats; table and
    // chair are at offsets 12 and 16.
    ASSERT_EQ(sat.body.size(), 136u);
    EXPECT_EQ(IntAt(sat.body, 0), kOwnId);
    EXPECT_EQ(IntAt(sat.body, 12), 12);
    EXPECT_EQ(IntAt(sat.body, 16), 2);

    // A chat line goes to the others; without echo to everybody, as a chat line.
    a.SendChat("first");
    a.SendChatNoEcho("second");
    for (const char* line : {"first", "second"}) {
        Inbox::Note n = inboxB.Next();
        EXPECT_EQ(n.code, GR_REQ_CHAT);
        ASSERT_EQ(n.body.size(), 128u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.body.data() + 48)), line);
    }
    // The first note that the sender receives is the second line. This also shows that neither his
    // own entering nor his first line was sent back to him.
    Inbox::Note own = inboxA.Next();
    EXPECT_EQ(own.code, GR_REQ_CHAT);
    ASSERT_EQ(own.body.size(), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.body.data() + 48)), "second")
        << "the sender's own line is not echoed";

    a.CallPlayer(kOtherId);
    // A call goes to everybody at the table, the caller included.
    for (Inbox* inbox : {&inboxA, &inboxB}) {
        Inbox::Note n = inbox->Next();
        EXPECT_EQ(n.code, GR_REQ_CALL_PLAYER);
        EXPECT_EQ(IntAt(n.body, 16), kOtherId);
        EXPECT_EQ(IntAt(n.body, 20), 4);
    }

    a.LeaveTable(kOwnId, 2);
    Inbox::Note left = inboxB.Next();
    EXPECT_EQ(left.code, 211010);
    EXPECT_EQ(IntAt(left.body, 0), kOwnId);
    EXPECT_EQ(IntAt(left.body, 4), 2);
    EXPECT_EQ(IntAt(left.body, 28), 12);

    // Scripted to close on a request: the client learns that the connection closed.
    server.SetScript(GR_REQ_VALUE, {Script::Close, 0, {}, 0});
    a.SendValue(1);
    // The close reaches the client as an ordinary message through its notify target, so the inbox
    // can wait for it like for a chat line.
    EXPECT_EQ(inboxA.Next().code, static_cast<int>(QBR_MSG_CLOSED));
    a.Disconnect();
    b.Disconnect();
}

TEST(ConnectionSettings, ProxySectionOfTheHallIni) {
    // Process id and test name make the folder unique, so tests running at the same time do not
    // share files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("krel-proxyini-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    const auto ini = (dir / "VuduZoza.ini").string();
    FakeApp app;
    {
        SCOPED_TRACE("missing file");
        CGameConnection conn(&app);
        // A missing file is no error: the defaults are no proxy, port 1080, SOCKS5 and an empty
        // host.
        conn.ReadProxySettings(ini);
        EXPECT_EQ(conn.NeedsProxy(), 0);
        EXPECT_EQ(conn.GetProxyPort(), 1080);
        EXPECT_EQ(conn.GetProxyType(), PROXY_SOCKS5);
        EXPECT_EQ(conn.GetProxyHost(), "");
    }
    {
        SCOPED_TRACE("values, long ones cut");
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before it is read.
        std::ofstream(ini) << "[PROXY]\nNeed=1\nPort=3128\nSock=4\nHost=proxy.test\nUser="
                           << std::string(40, 'u') << "\npwd=" << std::string(15, 'p') << "中文"
                           << "\n";
        CGameConnection conn(&app);
        conn.ReadProxySettings(ini);
        EXPECT_EQ(conn.NeedsProxy(), 1);
        EXPECT_EQ(conn.GetProxyPort(), 3128);
        EXPECT_EQ(conn.GetProxyType(), PROXY_HTTP);
        EXPECT_EQ(conn.GetProxyHost(), "proxy.test");
        // The user name is cut from 40 to 31 characters. The password, 15 letters and two Chinese
        // characters, is short enough to come through whole.
        EXPECT_EQ(conn.GetProxyUser(), std::string(31, 'u'));
        EXPECT_EQ(conn.GetProxyPassword(), std::string(15, 'p') + "中文");
    }
    std::filesystem::remove_all(dir);
}

TEST(ConnectionKey, PacketKeySetting) {
    FakeApp app;
    CGameConnection conn(&app);
    // A key must be exactly 32 hexadecimal digits: this one is too short and the next has the
    // right length but a letter outside the range. Small and capital digits may be mixed.
    EXPECT_FALSE(conn.SetPacketKey("00"));
    EXPECT_FALSE(conn.SetPacketKey(std::string(31, '0') + "g"));
    EXPECT_TRUE(conn.SetPacketKey("000102030405060708090a0b0c0d0e0F"));

    // Both ends on another key talk; the default key against it does not.
    const std::uint8_t other[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    CTestGameServer server;
    server.SetKey(other);
    ASSERT_TRUE(server.Start());
    for (bool sameKey : {true, false}) {
        SCOPED_TRACE(sameKey ? "same key" : "default key");
        TestConnection c(&app);
        if (sameKey)
            c.SetPacketKey(other);
        // With different keys the check gets no usable answer and has to run into its time-out, so
        // that is shortened.
        c.timeouts[GR_REQ_CHECK_VERSION] = 1;
        c.SetCryptKey();
        // Connecting succeeds with either key; a mismatch shows only when a request has to be
        // understood.
        ASSERT_TRUE(c.Connect("", "127.0.0.1", server.GetPort(), nullptr));
        std::string text;
        EXPECT_EQ(c.CheckVersion(text, nullptr, nullptr), sameKey) << text;
        c.Disconnect();
    }
}

// Connecting through proxies: the hall's settings come from an ini file.
class ProxyConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        dir = std::filesystem::temp_directory_path() /
              ("krel-proxyconn-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Connects with the settings and runs the version check; proxyFailed out.
    bool ConnectAndCheck(int type, int proxyPort, const std::string& user = "",
                         const std::string& password = "", const std::string& host = "127.0.0.1",
                         int* proxyFailed = nullptr) {
        // The file is rewritten on each call, so one test can try several settings in turn.
        const auto ini = (dir / "VuduZoza.ini").string();
        std::ofstream(ini) << "[PROXY]\nNeed=1\nPort=" << proxyPort << "\nSock=" << type
                           << "\nHost=127.0.0.1\nUser=" << user << "\npwd=" << password << "\n";
        TestConnection c(&app);
        c.ReadProxySettings(ini);
        c.SetCryptKey();
        // Starts at -1 so that a flag left unset can be told from 0 (proxy fine) and 1 (proxy
        // failed).
        int failed = -1;
        const bool connected = c.Connect("", host.c_str(), server.GetPort(), &failed);
        // Handed out before the early return, because the callers look at it precisely when
        // connecting failed.
        if (proxyFailed)
            *proxyFailed = failed;
        if (!connected)
            return false;
        EXPECT_EQ(failed, 0);
        std::string text;
        const bool ok = c.CheckVersion(text, nullptr, nullptr);
        EXPECT_TRUE(ok) << text;
        c.Disconnect();
        return ok;
    }

    CTestGameServer server;
    FakeApp app;
    std::filesystem::path dir;
};

TEST_F(ProxyConnectTest, RealMicrosocks) {
    {
        // The block stops this proxy before the next one, which asks for a password, is started
        // under the same name.
        KREL_START_REAL_PROXY(proxy, peers::RealProxy::Kind::Microsocks);
        EXPECT_TRUE(ConnectAndCheck(PROXY_SOCKS5, proxy.Port()));
    }
    KREL_START_REAL_PROXY(proxy, peers::RealProxy::Kind::Microsocks, "player", "secret");
    EXPECT_TRUE(ConnectAndCheck(PROXY_SOCKS5, proxy.Port(), "player", "secret"));
    int failed = 0;
    EXPECT_FALSE(
        ConnectAndCheck(PROXY_SOCKS5, proxy.Port(), "player", "wrong", "127.0.0.1", &failed));
    // A rejected password counts as a failure of the proxy, not of the game server.
    EXPECT_EQ(failed, 1);
}

TEST_F(ProxyConnectTest, RealDante) {
    KREL_START_REAL_PROXY(proxy, peers::RealProxy::Kind::Dante);
    EXPECT_TRUE(ConnectAndCheck(PROXY_SOCKS4, proxy.Port()));
    EXPECT_TRUE(ConnectAndCheck(PROXY_SOCKS5, proxy.Port()));
}

TEST_F(ProxyConnectTest, RealTinyproxy) {
    {
        KREL_START_REAL_PROXY(proxy, peers::RealProxy::Kind::Tinyproxy);
        EXPECT_TRUE(ConnectAndCheck(PROXY_HTTP, proxy.Port()));
    }
    KREL_START_REAL_PROXY(proxy, peers::RealProxy::Kind::Tinyproxy, "player", "secret");
    EXPECT_TRUE(ConnectAndCheck(PROXY_HTTP, proxy.Port(), "player", "secret"));
}

TEST_F(ProxyConnectTest, ScriptedSocks4aByNameAndRefusal) {
    using peers::ProxyStep;
    // The length is given because the reply starts with a zero byte, at which a plain string would
    // end. 0x5A is the SOCKS4 code for a granted request.
    const std::string granted("\0\x5A\0\0\0\0\0\0", 8);
    {
        // The script reads the request, grants it and then relays to the test server's port,
        // whatever host was asked for.
        peers::ScriptedProxy proxy({{ProxyStep::ReadSocks4, "", 0},
                                    {ProxyStep::Send, granted, 0},
                                    {ProxyStep::RelayToTarget, "", 0}},
                                   static_cast<std::uint16_t>(server.GetPort()));
        ASSERT_TRUE(proxy.Start());
        // Names under .invalid never resolve, so this can only succeed if the client leaves the
        // lookup to the proxy and sends the name along.
        EXPECT_TRUE(ConnectAndCheck(PROXY_SOCKS4A, proxy.Port(), "", "", "game.invalid"));
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_NE(proxy.Requests()[0].find("game.invalid"), std::string::npos);
    }
    {
        // 0x5B is the SOCKS4 code for a refusal; two bytes and six fillers make up the full
        // eight-byte reply.
        peers::ScriptedProxy proxy({{ProxyStep::ReadSocks4, "", 0},
                                    {ProxyStep::Send, std::string("\0\x5B", 2) + "xxxxxx", 0}},
                                   static_cast<std::uint16_t>(server.GetPort()));
        ASSERT_TRUE(proxy.Start());
        int failed = 0;
        EXPECT_FALSE(ConnectAndCheck(PROXY_SOCKS4, proxy.Port(), "", "", "127.0.0.1", &failed));
        EXPECT_EQ(failed, 1);
    }
}

TEST_F(ProxyConnectTest, ProxyTypeNoneConnectsDirectly) {
    // Need=1 is set, but the type says none, so the proxy port 1 is not used and the connection
    // goes straight to the server.
    EXPECT_TRUE(ConnectAndCheck(PROXY_NONE, 1));
}

TEST_F(ProxyConnectTest, UnreachableProxyIsReported) {
    std::uint16_t closedPort = 0;
    // Opens a listener only to learn a free port number; once it is closed, nothing answers there.
    int fd = peers::ListenLoopback(&closedPort);
    ASSERT_GE(fd, 0);
    ::close(fd);
    int failed = 0;
    EXPECT_FALSE(ConnectAndCheck(PROXY_SOCKS5, closedPort, "", "", "127.0.0.1", &failed));
    EXPECT_EQ(failed, 1);
    // Ports end at 65535. A larger number must be reported like an unreachable proxy and not be
    // cut down to some other valid port.
    EXPECT_FALSE(ConnectAndCheck(PROXY_SOCKS5, 70000, "", "", "127.0.0.1", &failed));
    EXPECT_EQ(failed, 1) << "a port outside the range";
}

TEST_F(ProxyConnectTest, TunnelHandleIsClosedOnce) {
    KREL_START_REAL_PROXY(proxy, peers::RealProxy::Kind::Microsocks);
    const auto ini = (dir / "VuduZoza.ini").string();
    std::ofstream(ini) << "[PROXY]\nNeed=1\nPort=" << proxy.Port() << "\nSock=3\nHost=127.0.0.1\n";
    CGameConnection c(&app);
    c.ReadProxySettings(ini);
    c.SetCryptKey();
    ASSERT_TRUE(c.Connect("", "127.0.0.1", server.GetPort(), nullptr));
    // Remembers that there is a live descriptor behind the connection; without one the check below
    // would prove nothing.
    const int tunnel = c.GetSocket();
    ASSERT_GE(tunnel, 0);
    c.Disconnect();
    EXPECT_FALSE(c.IsConnected());
    // The freed number is taken again at once; nothing may close it behind our back.
    int pipeFds[2];
    // The system hands out the lowest free descriptors, so the pipe normally receives the number
    // that the tunnel has just given up.
    ASSERT_EQ(::pipe(pipeFds), 0);
    c.Disconnect();
    // fcntl returns -1 for a closed descriptor, so a second close by the repeated Disconnect would
    // show up here.
    EXPECT_NE(::fcntl(pipeFds[0], F_GETFD), -1);
    EXPECT_NE(::fcntl(pipeFds[1], F_GETFD), -1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

} // namespace
