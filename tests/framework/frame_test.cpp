// The main frame against the test game server and a stand-in for the hall:
// entering the table, the socket-message filter and its one-at-a-time rule,
// lost connections, player exits, the closing paths, notices from a local
// HTTP server, skin switching, and a grab of the frame after entering.
#include "framework/frame/GameFrameWnd.h"

#include "base/DailyLog.h"
#include "base/QbrWire.h"
#include "frame_fixture.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/frame/GameSkin.h"
#include "framework/net/CommThread.h"
#include "framework/ui/MessageDlg.h"
#include "framework/ui/SkinLibrary.h"
#include "framework/ui/WaitDialog.h"
#include "gameserver/GameServer.h"
#include "platform/core/Profile.h"
#include "platform/qt/Browser.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/Wait.h"
#include "platform/qt/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace frametest;

// Request ids as the test server lists them, so the order of requests can be compared as plain
// numbers.
constexpr int kEnterGame = 200110;
constexpr int kLatency = 201020;
constexpr int kLeaveTable = 201120;
constexpr int kAskLeave = 201125;
constexpr int kQueryPlaying = 201130;

std::string RepoRoot() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/tests/framework/")) + "/";
}

std::int32_t IntOf(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::int32_t v = 0;
    // A body too short for the four bytes gives 0 and is not read past its end. An expected 0
    // therefore does not prove that the field was there.
    if (offset + 4 <= bytes.size()) {
        std::memcpy(&v, bytes.data() + offset, 4);
    }
    return v;
}

// A dispatcher that notes when each notification starts and ends; one id
// runs a nested event loop, as a modal box inside a handler does.
class NestingHandler : public CGameNotifyHandler {
public:
    // The hook runs between the begin line and the base class's handling. A notification
    // dispatched from inside the hook would put its own begin before this one's end, which is how
    // the log shows nesting.
    void OnNotify(int id, const void* body, int length) override {
        log.push_back("begin " + std::to_string(id));
        // Both conditions must hold, so a test without a hook gets the plain dispatcher with a log
        // around it.
        if (id == nestingId && onNest) {
            onNest();
        }
        CGameNotifyHandler::OnNotify(id, body, length);
        log.push_back("end " + std::to_string(id));
    }
    int nestingId = 0;
    std::function<void()> onNest;
    std::vector<std::string> log;
};

// Virtual time for the timers; a blocked thread also lets a little real time
// pass in each slice, so other threads (the communication thread) get on.
class SlicedClock : public krel::VirtualClock {
public:
    void SleepBlocked(int ms) override {
        // A slice costs about one millisecond of real time whatever ms says, so long virtual
        // pauses pass quickly and the other threads still get to run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Block(ms);
    }
};

// Gives each test a client that is connected to the test server and known to the hall but has not
// entered a table; Enter() does that step. Frames are replaced by NewFrame() when a test needs
// several, while server, hall and application stay.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        krel::InstallQtDispatcher();
        // Set before the frame is made, because the frame starts its watchdog timer on creation
        // and the tests expect to drive it with clock.Advance().
        krel::SetTimerBackend(&clock);
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        // The overrides point the program's folders into the temporary directory, so settings,
        // log, skins and the hall's channel stay apart from a real installation and go with the
        // test.
        SetExeFolderOverride(folder);
        SetSystemFolderOverride(folder + "system/");
        std::filesystem::create_directories(folder + "system");
        std::filesystem::create_directories(folder + "hall");
        krel::WriteProfileString("SYSTEM", "ExePath", folder + "hall/hall",
                                 folder + "system/rowk.ini");
        QbrLogSetFolder(folder);
        krel::SetHallChannelFolder(folder + "channel");
        // No browser is started: the addresses are collected in opened, and true reports success.
        krel::SetBrowserLauncher([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Hall and server come before the application, which needs the hall's handle and the
        // server's port below.
        hall = std::make_unique<FakeHall>();
        ASSERT_TRUE(server.Start());

        app = std::make_unique<TestApp>();
        app->handler = &handler;
        // The tests depend on these values: user 10 sits at table 3, chair 0, EnterInfo()
        // describes the same seat, and game 7 appears in the notice's path and file name.
        app->m_nGameID = 7;
        app->m_nRoomID = 1;
        app->m_nUserID = 10;
        app->m_nTableNo = 3;
        app->m_nChairNo = 0;
        app->m_hHallWnd = static_cast<int>(hall->handle);
        std::strcpy(app->m_szServerAddr, "127.0.0.1");
        app->m_nServerPort = server.GetPort();
        ASSERT_TRUE(app->StartCommThread());
        ASSERT_TRUE(app->ConnectServer());

        NewFrame();
        // Waits until the hall has heard of the window, so tests start with the registration
        // behind them.
        ASSERT_TRUE(hall->WaitFor(WM_HALL_GAME_WINDOW));
    }
    // A fresh main window, registered with the application and the hall.
    void NewFrame() {
        if (frame != nullptr) {
            // The application lets go of its main window before the delete, so it holds no pointer
            // to a frame that is gone.
            app->SetMainWindow(nullptr);
            delete frame;
            // Cleared after the delete, so calls recorded while the old frame goes are dropped
            // too, and Entered() does not answer for the old frame.
            journal.calls.clear();
        }
        frame = new TestFrame(journal);
        ASSERT_TRUE(frame->Create());
        app->SetMainWindow(frame);
        app->RegisterMainWindow(frame->GetWindowTarget());
        // Boxes are recorded and answered by the test.
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            // The parameters are copied and the answer is read from boxAnswer at the time of the
            // box, so a test can change it between boxes. No modal loop runs.
            boxes.push_back(p);
            return boxAnswer;
        });
    }
    void TearDown() override {
        // Takes the runner away first, as it captures this fixture. The null checks on app below
        // are for a SetUp that stopped before the application was made.
        CGameApp::SetMessageDialogRunner({});
        if (app) {
            app->SetMainWindow(nullptr);
        }
        // The frame goes before ExitInstance() and the application, after the application has been
        // told that it has no main window. Server and hall are taken down after the client that
        // talks to them.
        delete frame;
        frame = nullptr;
        if (app) {
            app->ExitInstance();
        }
        app.reset();
        server.Stop();
        hall.reset();
        krel::SetBrowserLauncher({});
        QbrLogSetFolder("");
        SetExeFolderOverride("");
        SetSystemFolderOverride("");
        // clock is a member of this fixture, so the timers must let go of its address before the
        // fixture is destroyed.
        krel::SetTimerBackend(nullptr);
    }

    static HALLROOMINFO Room(int noticeInterval = 0, std::uint32_t roomOptions = 0,
                             std::uint32_t gameOptions = 0) {
        HALLROOMINFO room{};
        // Notice number 3 and game 7 make the local file name 3_7.txt. The area A and the room R
        // set below appear as A_R in the text of a lost connection.
        room.nNoticeNo = 3;
        room.nNoticeInterval = noticeInterval;
        room.dwRoomOptions = roomOptions;
        room.dwGameOptions = gameOptions;
        krel::Utf8ToGbkField("A", room.szAreaName, sizeof room.szAreaName);
        krel::Utf8ToGbkField("R", room.szRoomName, sizeof room.szRoomName);
        return room;
    }
    std::vector<std::uint8_t> EnterInfo(const HALLROOMINFO& room, int lookOn = 0) {
        // The block is the room, the table, then the players and then the lookers, one after
        // another without gaps; the two counts in the table record say where the players end. User
        // 10 is in exactly one of the lists: with lookOn 0 there are two players and no looker,
        // otherwise one of each.
        HALLTABLEINFO table{};
        table.nTableNo = 3;
        std::vector<PLAYERINFO> players = {MakePlayer(5, 3, 1, "李四")};
        std::vector<PLAYERINFO> lookers;
        PLAYERINFO me = MakePlayer(10, 3, 0, "我", "", lookOn);
        (lookOn != 0 ? lookers : players).push_back(me);
        // Counted after user 10 has been put in a list, since the counts must match the records
        // appended below.
        table.nPlayerCount = static_cast<int>(players.size());
        table.nLookOnCount = static_cast<int>(lookers.size());
        std::vector<std::uint8_t> out;
        auto append = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        append(&room, sizeof room);
        append(&table, sizeof table);
        for (const PLAYERINFO& p : players) {
            append(&p, sizeof p);
        }
        for (const PLAYERINFO& p : lookers) {
            append(&p, sizeof p);
        }
        return out;
    }
    bool Entered() const {
        // Reads the journal, so a test that enters a second time on the same frame must clear it
        // first, or the earlier entry answers true at once.
        for (const PaneCall& c : journal.calls) {
            if (c.pane == "table" && c.what == "WM_GAME_ENTERED") {
                return true;
            }
        }
        return false;
    }
    // The hall's enter data; true when the panes heard of the entered table.
    bool Enter(const HALLROOMINFO& room, int lookOn = 0) {
        // The flag on the application and the list chosen in EnterInfo() come from the same
        // lookOn, so the client and the hall's data agree about user 10.
        app->m_bLookOn = lookOn;
        // A new table: no records of the last one.
        std::memset(app->m_Seats, 0, sizeof app->m_Seats);
        std::memset(app->m_LookOns, 0, sizeof app->m_LookOns);
        // If the hall cannot deliver the data the result is false at once, without waiting for
        // panes that will not be told.
        return hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_ENTER_INFO,
                              EnterInfo(room, lookOn)) &&
               PumpUntil([&] { return Entered(); });
    }
    // Requests the server received since `from`, in order.
    std::vector<int> RequestIdsSince(std::size_t from) {
        // A waited request settles every request sent before it.
        app->GetConnection()->QueryGameRunning();
        std::vector<int> ids;
        // from is an index into the list of requests since the server started, so callers take
        // GetRequests().size() before the step they test.
        const auto all = server.GetRequests();
        for (std::size_t i = from; i < all.size(); ++i) {
            ids.push_back(all[i].id);
        }
        ids.pop_back(); // the settling request
        return ids;
    }
    std::vector<krel::HallMessage> Reports() {
        std::vector<krel::HallMessage> out;
        // Keeps the copy data messages and leaves out others such as the announcement of the
        // window. back() is the newest report.
        for (const krel::HallMessage& m : hall->Messages()) {
            if (m.msg == krel::kWmCopyData) {
                out.push_back(m);
            }
        }
        return out;
    }
    bool ClosesAfter(std::size_t reportsBefore) {
        // Waits for both signs because the report arrives on the hall endpoint's thread, apart
        // from the frame's closing. reportsBefore must be taken before the close, or an earlier
        // report would count. The frame object itself still exists afterwards; NewFrame() or
        // TearDown() deletes it.
        return PumpUntil([&] { return frame->IsDestroyed() && Reports().size() > reportsBefore; });
    }
    // A socket message as the communication thread relays it.
    void PostSocketMessage(std::uint32_t connectionId, int code,
                           const std::vector<std::uint8_t>& body) {
        // Goes past the real connection and the communication thread, so a test can choose the
        // connection id and send messages that the server would not send at that moment.
        auto info = std::make_unique<QBR_SOCKET_INFO>();
        info->nConnectionId = connectionId;
        auto message = std::make_unique<QBR_MESSAGE>();
        message->head.nCode = static_cast<std::uint32_t>(code);
        SetQbrMessageBody(*message, body.data(), body.size());
        // Both records are moved into the post, so they are no longer owned here.
        ASSERT_TRUE(krel::PostRecords(frame->GetWindowTarget(), WM_QBR_MESSAGE, std::move(info),
                                      std::move(message)));
    }

    // Declared first and so destroyed last among the members.
    SlicedClock clock;
    QTemporaryDir dir;
    std::string folder;
    CTestGameServer server;
    std::unique_ptr<FakeHall> hall;
    std::unique_ptr<TestApp> app;
    NestingHandler handler;
    // Owned by the fixture although it is a plain pointer: NewFrame() and TearDown() delete it. It
    // stays valid after the window is closed.
    TestFrame* frame = nullptr;
    Journal journal;
    std::vector<MessageDialogParams> boxes;
    int boxAnswer = IDOK;
    std::vector<std::string> opened;
};

TEST_F(FrameTest, EnteringTellsThePanesAndStartsTheLatencyReports) {
    // The watchdog runs from the frame's creation, before any table is entered.
    ASSERT_TRUE(frame->IsTimerRunning(CGameFrameWnd::kWatchdogTimer));
    EXPECT_EQ(frame->GetTimerPeriod(CGameFrameWnd::kWatchdogTimer), 1000);
    ASSERT_TRUE(Enter(Room(30)));
    CTestGameServer::Request enter;
    ASSERT_TRUE(server.WaitRequest(kEnterGame, &enter));
    EXPECT_EQ(IntOf(enter.body, 0), 10);
    std::vector<std::string> entered;
    // Other calls may be recorded while entering, so just the entry messages are kept, in their
    // order.
    for (const std::string& n : journal.Names()) {
        if (n.find("WM_GAME_ENTERED") != std::string::npos) {
            entered.push_back(n);
        }
    }
    EXPECT_EQ(entered, (std::vector<std::string>{"table.WM_GAME_ENTERED", "chat.WM_GAME_ENTERED",
                                                 "players.WM_GAME_ENTERED"}));
    // The room gives its interval in seconds and the timer counts milliseconds: 30 becomes 30000.
    EXPECT_EQ(frame->GetTimerPeriod(CGameFrameWnd::kNoticeTimer), 30000);
    EXPECT_EQ(frame->GetTimerPeriod(CGameFrameWnd::kLatencyTimer), 60000);
    EXPECT_EQ(app->m_RoomInfo.nNoticeInterval, 30);
    // The seated players' portraits are loaded before the enter request.
    EXPECT_GE(app->GetPortraitIndex(0), 0);

    // No latency report before a minute has passed, then one a minute.
    clock.Advance(59999);
    EXPECT_EQ(RequestIdsSince(server.GetRequests().size()), std::vector<int>{});
    const std::size_t before = server.GetRequests().size();
    // 59999 + 1 completes the first 60000 ms, so the first report is due now; the 60000 further
    // down brings the second. That is why the list from before holds two.
    clock.Advance(1);
    CTestGameServer::Request latency;
    ASSERT_TRUE(server.WaitRequest(kLatency, &latency));
    EXPECT_EQ(IntOf(latency.body, 0), 10);
    clock.Advance(60000);
    EXPECT_EQ(RequestIdsSince(before), (std::vector<int>{kLatency, kLatency}));
}

TEST_F(FrameTest, ANoticeIntervalOfZeroOrLessMeansNoNotices) {
    for (int interval : {0, -5}) {
        SCOPED_TRACE(interval);
        // The same frame enters twice. Without this, Entered() would find the first round's record
        // and the second round would not wait.
        journal.calls.clear();
        ASSERT_TRUE(Enter(Room(interval)));
        EXPECT_FALSE(frame->IsTimerRunning(CGameFrameWnd::kNoticeTimer));
    }
}

TEST_F(FrameTest, ARefusedEnterShowsItsTextForThreeSecondsThenCloses) {
    // The server answers the enter request with a refusal, so the frame takes the failure path
    // although the hall's data is sound.
    CTestGameServer::Script refuse;
    refuse.mode = CTestGameServer::Script::Refuse;
    refuse.code = 210060;
    server.SetScript(kEnterGame, refuse);
    // What the wait dialog shows while the thread pauses, and since when.
    std::int64_t firstSeen = -1;
    std::int64_t lastSeen = -1;
    // The pause blocks the main thread, so the test's own code cannot look at the dialog
    // meanwhile. The hook is called in the slices of the wait and notes the virtual time of the
    // first and the last sight of the text.
    const int hook = krel::AddWaitSliceHook([&] {
        if (app->GetWaitDialog() != nullptr &&
            app->GetWaitDialog()->GetText() == "进入游戏失败，请重新开始。") {
            if (firstSeen < 0) {
                firstSeen = clock.NowMs();
            }
            lastSeen = clock.NowMs();
        }
    });
    const std::size_t reports = Reports().size();
    const std::size_t from = server.GetRequests().size();
    // Sent directly and not through Enter(), which waits for the panes to hear of the table; here
    // they must not.
    ASSERT_TRUE(
        hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_ENTER_INFO, EnterInfo(Room())));
    ASSERT_TRUE(ClosesAfter(reports));
    krel::RemoveWaitSliceHook(hook);
    EXPECT_FALSE(Entered());
    ASSERT_GE(firstSeen, 0);
    // The text is seen at slices, not at the exact start and end of the pause, so the measured
    // span may fall a little short of 3000. The 2900 leaves room for that.
    EXPECT_GE(lastSeen - firstSeen, 2900);
    EXPECT_FALSE(frame->IsTimerRunning(CGameFrameWnd::kLatencyTimer));
    // The normal closing path followed: the running question, the leave, a report.
    EXPECT_EQ(RequestIdsSince(from), (std::vector<int>{kEnterGame, kQueryPlaying, kLeaveTable}));
    EXPECT_EQ(Reports().back().dwData, 2u);
}

TEST_F(FrameTest, ClosingPathsSendWhatTheRoomAndTheGameAsk) {
    // Each case sets the room, the server and the box's answer, then names the requests that
    // closing must send and whether the window goes. An empty boxText means that no box may
    // appear, and boxType is then not compared.
    struct Case {
        const char* name;
        int lookOn;
        std::uint32_t roomOptions;
        std::uint32_t gameOptions;
        bool running;
        int askLeaveCode;
        int answer;
        std::vector<int> requests;
        bool closes;
        std::string boxText;
        int boxType;
    };
    // The question put to a seated player whose game still runs; the two last cases differ in the
    // answer to it.
    const std::string leaveText = "游戏还没有结束，现在退出要扣你分，还要扣你银子。确定退出吗？";
    // With 0x40 in the game options the frame asks with kAskLeave, where 10 lets it go and 210086
    // keeps it; without it, it sends kLeaveTable. Bit 14 of the room options forbids leaving a
    // running game, so no leave is sent. A looker goes with kLeaveTable alone, even while a game
    // runs, and is not asked.
    const std::vector<Case> cases = {
        {"seated, no game", 0, 0, 0, false, 10, IDOK, {kQueryPlaying, kLeaveTable}, true, "", 0},
        {"random room, allowed",
         0,
         0,
         0x40,
         false,
         10,
         IDOK,
         {kQueryPlaying, kAskLeave},
         true,
         "",
         0},
        {"random room, refused",
         0,
         0,
         0x40,
         false,
         210086,
         IDOK,
         {kQueryPlaying, kAskLeave},
         false,
         kTextKeepPlaying,
         0},
        {"looking on", 1, 0, 0, true, 10, IDOK, {kLeaveTable}, true, "", 0},
        {"running, leaving forbidden",
         0,
         1u << 14,
         0,
         true,
         10,
         IDOK,
         {kQueryPlaying},
         false,
         kTextKeepPlaying,
         0},
        {"running, the countdown ends",
         0,
         0,
         0,
         true,
         10,
         IDCANCEL,
         {kQueryPlaying},
         false,
         leaveText,
         33},
        {"running, confirmed",
         0,
         0,
         0,
         true,
         10,
         IDOK,
         {kQueryPlaying, kLeaveTable},
         true,
         leaveText,
         33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh frame on the same connection.
        if (frame->IsDestroyed() || !journal.calls.empty()) {
            // A closed frame cannot be entered again, and one with recorded calls would satisfy
            // Entered() too early; NewFrame() cures both. The communication thread is started
            // again first, since a close came before.
            ASSERT_TRUE(app->StartCommThread());
            NewFrame();
        }
        // The server and the hall's room data below get the same room options, so the result does
        // not depend on which of the two the frame reads.
        server.SetGameRunning(c.running, static_cast<int>(c.roomOptions));
        server.SetAskLeaveAnswer(c.askLeaveCode);
        ASSERT_TRUE(Enter(Room(0, c.roomOptions, c.gameOptions), c.lookOn))
            << ::testing::PrintToString(RequestIdsSince(0));
        // Emptied after entering, so what is counted later comes from the closing alone.
        boxes.clear();
        boxAnswer = c.answer;
        // Both counts are taken right before the close is posted; requests and reports from
        // entering must not be mixed in.
        const std::size_t from = server.GetRequests().size();
        const std::size_t reports = Reports().size();
        ASSERT_TRUE(krel::PostMessageTo(frame->GetWindowTarget(), WM_CLOSE, 0, 0));
        if (c.closes) {
            ASSERT_TRUE(ClosesAfter(reports));
            const krel::HallMessage report = Reports().back();
            EXPECT_EQ(report.dwData, 2u);
            // The report comes from this case's window, and the user id stands at offset 4 of its
            // data.
            EXPECT_EQ(report.wParam, app->GetMainWindowHallHandle());
            EXPECT_EQ(IntOf(report.data, 4), 10);
        } else {
            // A refused close leaves no closed window to wait for, so the box is the sign that the
            // decision was made. One more round of events gives a wrong close the chance to show.
            ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
            QCoreApplication::processEvents();
            EXPECT_FALSE(frame->IsDestroyed());
            EXPECT_EQ(Reports().size(), reports);
        }
        EXPECT_EQ(RequestIdsSince(from), c.requests);
        if (c.boxText.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.boxText);
            EXPECT_EQ(boxes[0].type, c.boxType);
            EXPECT_EQ(boxes[0].seconds, 5);
            EXPECT_FALSE(boxes[0].modeless);
        }
    }
}

TEST_F(FrameTest, ALostConnectionShowsItsTextAndTheReportSaysWhetherARoundRan) {
    // kind is the report's dwData. offline is expected twice, in m_bOfflineInGame and at offset 24
    // of the report's data: 1000 when the connection was lost during a round, else 0.
    struct Case {
        bool inRound;
        std::string text;
        int extraHeight;
        std::uint32_t kind;
        int offline;
    };
    const Case cases[] = {
        {false, "与服务器连接断开。", 0, 2, 0},
        {true, "断线了！请尽快重入房间续玩。\r\n\r\n您的位置【A_R】。", 16, 5, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (frame->IsDestroyed()) {
            // Keeps the cases independent of their order: a mark left by a round that was cut off
            // would otherwise reach the next report.
            app->m_bOfflineInGame = 0;
            ASSERT_TRUE(app->StartCommThread());
            // Unlike the closing paths, this test has the server drop its clients, so the next
            // case needs a new connection as well as a new frame.
            ASSERT_TRUE(app->ConnectServer());
            NewFrame();
        }
        ASSERT_TRUE(Enter(Room()));
        if (c.inRound) {
            // A running table clock is what makes the frame treat the loss as one during a round.
            frame->table->StartClock();
        }
        boxes.clear();
        // Connecting and earlier cases may already have counted, so the test looks for an increase
        // and not for a fixed number.
        const int disconnects = app->connection.disconnects;
        server.CloseClients();
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].extraHeight, c.extraHeight);
        EXPECT_EQ(boxes[0].seconds, 30);
        EXPECT_EQ(boxes[0].type, 65);
        // This box is modeless, unlike the question on closing, so the frame goes on handling
        // messages while it is shown.
        EXPECT_TRUE(boxes[0].modeless);
        EXPECT_EQ(app->m_bOfflineInGame, c.offline);
        EXPECT_GT(app->connection.disconnects, disconnects);
        EXPECT_NE(
            std::find(journal.calls.begin(), journal.calls.end(), PaneCall{"table", "ResetTable"}),
            journal.calls.end());
        // The box's end closes the window; the report tells the hall.
        const std::size_t reports = Reports().size();
        // The recorded box has no end of its own, so the test posts the close that the real one
        // would bring.
        ASSERT_TRUE(krel::PostMessageTo(frame->GetWindowTarget(), WM_CLOSE, 0, 0));
        ASSERT_TRUE(ClosesAfter(reports));
        const krel::HallMessage report = Reports().back();
        EXPECT_EQ(report.dwData, c.kind);
        EXPECT_EQ(IntOf(report.data, 24), c.offline);
        frame->table->StopClock();
    }
}

TEST_F(FrameTest, OnlyTheLiveConnectionsMessagesReachTheDispatcher) {
    ASSERT_TRUE(Enter(Room()));
    // Puts user 5 on chair 1, so the text of the box can name the player.
    app->m_Seats[1] = MakePlayer(5, 3, 1, "李四");
    const std::uint32_t live = app->GetConnection()->GetConnectionId();
    const std::vector<std::uint8_t> body = Body(4).Int(0, 5).bytes;
    // The first two messages carry ids of other connections. If the filter let them through, the
    // first would add lines to the handler's log and the second would raise the box of a lost
    // connection.
    PostSocketMessage(live + 100, 211110, body);
    PostSocketMessage(live - 1, QBR_MSG_CLOSED, {});
    PostSocketMessage(live, 211130, body);
    // The live message was posted last, so once its box is there the two before it have been dealt
    // with, and one box in total shows that they were dropped.
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "李四的积分不够了，这一桌游戏结束。");
    EXPECT_EQ(handler.log, (std::vector<std::string>{"begin 211130", "end 211130"}));
}

TEST_F(FrameTest, NotificationsAreHandledOneAtATimeInOrder) {
    ASSERT_TRUE(Enter(Room()));
    const std::uint32_t live = app->GetConnection()->GetConnectionId();
    handler.nestingId = 211200;
    // Runs inside the handling of 211200. The two posts are delivered by the nested loop while
    // that handling is unfinished, so the frame has to hold them back.
    handler.onNest = [&] {
        PostSocketMessage(live, 211020, Body(4).Int(0, 1).bytes);
        PostSocketMessage(live, 211025, Body(4).Int(0, 2).bytes);
        // A modal box's loop runs here and delivers what was posted.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        handler.log.push_back("nested loop done");
    };
    PostSocketMessage(live, 211200, Body(40).Int(8, 2).bytes);
    // Three begin and end pairs plus the hook's own line make seven. "nested loop done" standing
    // before "begin 211020" proves that the held messages waited.
    ASSERT_TRUE(PumpUntil([&] { return handler.log.size() >= 7; }));
    EXPECT_EQ(handler.log, (std::vector<std::string>{"begin 211200", "nested loop done",
                                                     "end 211200", "begin 211020", "end 211020",
                                                     "begin 211025", "end 211025"}));
}

// A lost connection does not wait behind the notifications queued while a box runs:
// they came from the connection that is gone and are dropped; the loss comes next.
TEST_F(FrameTest, ALostConnectionOvertakesTheQueuedNotificationsAndDropsThem) {
    ASSERT_TRUE(Enter(Room()));
    const std::uint32_t live = app->GetConnection()->GetConnectionId();
    handler.nestingId = 211200;
    handler.onNest = [&] {
        // Fifty notifications go in ahead of the loss and one behind it, so both the queued ones
        // and a later one from the same connection are covered.
        for (int i = 0; i < 50; ++i) {
            PostSocketMessage(live, 211020, Body(4).Int(0, 1).bytes);
        }
        PostSocketMessage(live, QBR_MSG_CLOSED, {});
        PostSocketMessage(live, 211025, Body(4).Int(0, 2).bytes);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        handler.log.push_back("nested loop done");
    };
    boxes.clear();
    PostSocketMessage(live, 211200, Body(40).Int(8, 2).bytes);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    // The box is already there; these rounds give any notification that was kept by mistake the
    // time to reach the log before it is compared.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(boxes[0].text, "与服务器连接断开。");
    EXPECT_EQ(handler.log,
              (std::vector<std::string>{"begin 211200", "nested loop done", "end 211200"}));
}

TEST_F(FrameTest, APlayersExitReportedByTheHallClosesAfterThreeSeconds) {
    ASSERT_TRUE(Enter(Room()));
    // The values are the hall's handle, the user, the table and the chair. Table 4 is not the
    // client's table 3, so this exit must change nothing; the single ResetTable below confirms it.
    HALLPLAYEREXIT other{static_cast<int>(hall->handle), 5, 4, 1}; // another table
    ASSERT_TRUE(hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_PLAYER_EXIT,
                               Body(16).Raw(0, &other, 16).bytes));
    HALLPLAYEREXIT exit{static_cast<int>(hall->handle), 5, 3, 1};
    const std::size_t from = server.GetRequests().size();
    ASSERT_TRUE(hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_PLAYER_EXIT,
                               Body(16).Raw(0, &exit, 16).bytes));
    ASSERT_TRUE(PumpUntil([&] { return frame->IsTimerRunning(CGameFrameWnd::kAutoCloseTimer); }));
    CTestGameServer::Request leave;
    ASSERT_TRUE(server.WaitRequest(kLeaveTable, &leave));
    EXPECT_EQ(IntOf(leave.body, 0), 5);  // the one who leaves
    EXPECT_EQ(IntOf(leave.body, 12), 1); // its chair
    EXPECT_EQ(IntOf(leave.body, 16), 1); // another user
    EXPECT_EQ(
        std::count(journal.calls.begin(), journal.calls.end(), PaneCall{"table", "ResetTable"}), 1);
    // The text is set for a dialog that needs pumping, so the condition pumps it before each look.
    EXPECT_TRUE(PumpUntil([&] {
        app->GetWaitDialog()->Pump();
        return app->GetWaitDialog()->GetText() == "李四已经退出,游戏结束。";
    }));

    const std::size_t reports = Reports().size();
    // One millisecond short of the three seconds the window must still be open; the next
    // Advance(1) completes 3000 and closes it.
    clock.Advance(2999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->IsDestroyed());
    clock.Advance(1);
    ASSERT_TRUE(ClosesAfter(reports));
    // The first leave was sent for user 5 when the exit was reported. The question and the second
    // leave belong to the frame's own normal closing three seconds later.
    EXPECT_EQ(RequestIdsSince(from), (std::vector<int>{kLeaveTable, kQueryPlaying, kLeaveTable}));
}

TEST_F(FrameTest, AfterAnAbortedGameThePlayersExitNoLongerCloses) {
    ASSERT_TRUE(Enter(Room()));
    PostSocketMessage(app->GetConnection()->GetConnectionId(), 211000, Body(28).bytes);
    // Message 211000 clears m_bAutoClose. Waiting for that first matters: an exit handled earlier
    // would still start the timer.
    ASSERT_TRUE(PumpUntil([&] { return frame->m_bAutoClose == 0; }));
    HALLPLAYEREXIT exit{static_cast<int>(hall->handle), 5, 3, 1};
    ASSERT_TRUE(hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_PLAYER_EXIT,
                               Body(16).Raw(0, &exit, 16).bytes));
    // Well past the three seconds after which the window would close if the exit had started the
    // timer.
    clock.Advance(5000);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(frame->IsTimerRunning(CGameFrameWnd::kAutoCloseTimer));
    EXPECT_FALSE(frame->IsDestroyed());
}

TEST_F(FrameTest, LookersOnJoiningAndOtherHallKinds) {
    ASSERT_TRUE(Enter(Room()));
    // Drops the calls from entering, so the comparison below sees the looker's two calls alone.
    journal.calls.clear();
    PLAYERINFO looker = MakePlayer(41, 3, 1, "看客", "", 1);
    ASSERT_TRUE(hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_LOOKON_JOIN,
                               Body(sizeof looker).Raw(0, &looker, sizeof looker).bytes));
    ASSERT_TRUE(PumpUntil([&] { return journal.calls.size() >= 2; }));
    EXPECT_EQ(journal.Names(),
              (std::vector<std::string>{"players.AddLooker", "chat.OnLookerEnter"}));
    // The looker is also added to the application's records, not just announced to the panes.
    EXPECT_EQ(app->FindUser(41)->bLookOn, 1);

    PLAYERINFO shown = MakePlayer(5, 3, 1, "李四");
    ASSERT_TRUE(hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_SHOW_PLAYER,
                               Body(sizeof shown).Raw(0, &shown, sizeof shown).bytes));
    ASSERT_TRUE(hall->SendKind(app->GetMainWindowHallHandle(), COPYDATA_CUSTOM,
                               std::vector<std::uint8_t>(20, 1)));
    // The custom data was sent after the player to show, so its arrival means that the earlier
    // message has been handled too.
    ASSERT_TRUE(PumpUntil([&] { return !frame->customData.empty(); }));
    EXPECT_EQ(frame->shownPlayers, std::vector<int>{5});
    EXPECT_EQ(frame->customData, std::vector<int>{32}); // padded as enciphered
}

// python3's http.server on loopback, serving a folder.
class HttpServer {
public:
    bool Start(const std::string& root) {
        process.setProgram("python3");
        // Port 0 lets the system pick a free one, so parallel runs do not collide. With -u python
        // does not hold back the line that names the port.
        process.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                              QString::fromStdString(root)});
        // The channels stay apart because standard output carries the port and standard error the
        // log of requests.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        process.start();
        if (!process.waitForStarted(10000)) {
            return false;
        }
        QByteArray out;
        // Output may arrive in pieces. Waiting for the text behind the number as well makes sure
        // the port is complete and not cut after a few digits.
        while (!out.contains("port ") || !out.contains(" (http")) {
            if (!process.waitForReadyRead(10000)) {
                return false;
            }
            out += process.readAllStandardOutput();
        }
        // From "port 40123 (http" the five characters of "port " are skipped and the digits up to
        // the next blank are taken: 40123. Text that is no number gives 0, and Start() then fails.
        const int at = static_cast<int>(out.indexOf("port ")) + 5;
        port = out.mid(at, out.indexOf(' ', at) - at).toInt();
        return port > 0;
    }
    std::string Log() {
        // Reading takes the text out of the process's buffer, so it is added to log; a second call
        // still returns the earlier lines.
        log += process.readAllStandardError().toStdString();
        return log;
    }
    ~HttpServer() {
        // The server would run on by itself, so it is killed and waited for before QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
    int port = 0;
    std::string log;
};

TEST_F(FrameTest, NoticesFromTheHostAreShownOnlyWhenTheyBeginWithTheTag) {
    const std::string root = folder + "www/";
    std::filesystem::create_directories(root + "notify/game");
    HttpServer http;
    ASSERT_TRUE(http.Start(root)) << "python3 http.server did not start";
    HALLROOMINFO room = Room();
    const std::string host = "127.0.0.1:" + std::to_string(http.port);
    krel::Utf8ToGbkField(host, room.szNoticeHost, sizeof room.szNoticeHost);
    ASSERT_TRUE(Enter(room));

    struct Case {
        std::string body;
        bool shown;
    };
    // 8 + 5000 + 3 = 5011 bytes. The word at the end shows that a long notice arrives whole.
    const std::string big = "<notify>" + std::string(5000, 'n') + "end";
    // The tag counts in either case but must stand at the very beginning, and a body shorter than
    // the tag is not shown.
    const Case cases[] = {{"<notify>欢迎光临", true},
                          {"<NOTIFY>hi", true},
                          {"<no", false},
                          {"hello world, <notify>", false},
                          {big, true}};
    const std::string local = GetNoticeFolder() + "3_7.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 20));
        {
            // The inner block closes the file before the download starts, so the server sees the
            // complete body.
            QFile file(QString::fromStdString(root + "notify/game/7.txt"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.body.data(), static_cast<qint64>(c.body.size()));
        }
        journal.calls.clear();
        // The count grows with each finished download, so waiting for more than the earlier value
        // waits for this case's own.
        const int finished = frame->GetFinishedNoticeCount();
        frame->StartNoticeDownload();
        ASSERT_TRUE(PumpUntil([&] { return frame->GetFinishedNoticeCount() > finished; }, 20000));
        std::vector<std::string> notices;
        for (const PaneCall& call : journal.calls) {
            if (call.what == "ShowNotice") {
                notices.push_back(call.text);
            }
        }
        if (c.shown) {
            // The notice is handed on with its tag still in front; nothing is cut off.
            EXPECT_EQ(notices, std::vector<std::string>{c.body});
        } else {
            EXPECT_TRUE(notices.empty());
        }
        EXPECT_FALSE(std::filesystem::exists(local)) << "the local file stays";
    }
    // Host and path are joined with '/', and the path begins with one.
    EXPECT_NE(http.Log().find("\"GET //notify/game/7.txt HTTP/1.0\" 200"), std::string::npos)
        << http.Log();
    // lstat describes the entry itself, so a link in place of the folder would not pass for it.
    // Mode 0700 gives access to the owner alone.
    struct stat st {};
    ASSERT_EQ(lstat(GetNoticeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Finished downloads stay in the list until FreeNoticeJobs(), so there is one job for each
    // case.
    EXPECT_EQ(frame->GetNoticeJobCount(), std::size(cases));
}

TEST_F(FrameTest, ANoticeFileThatIsALinkIsNotFollowed) {
    const std::string root = folder + "www/";
    std::filesystem::create_directories(root + "notify/game");
    {
        QFile file(QString::fromStdString(root + "notify/game/7.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<notify>x");
    }
    HttpServer http;
    ASSERT_TRUE(http.Start(root));
    HALLROOMINFO room = Room();
    krel::Utf8ToGbkField("http://127.0.0.1:" + std::to_string(http.port), room.szNoticeHost,
                         sizeof room.szNoticeHost);
    // Entered before the link is made, so the link is in place for the one download started below.
    ASSERT_TRUE(Enter(room));
    // Someone put a link where the notice goes.
    const std::string victim = folder + "victim.txt";
    {
        QFile file(QString::fromStdString(victim));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const std::string local = GetNoticeFolder() + "3_7.txt";
    ASSERT_EQ(symlink(victim.c_str(), local.c_str()), 0);
    journal.calls.clear();
    frame->StartNoticeDownload();
    // Nothing is shown in this test, so the count of finished downloads is the sign that the
    // attempt is over. Only then is the target file compared.
    ASSERT_TRUE(PumpUntil([&] { return frame->GetFinishedNoticeCount() == 1; }, 20000));
    QFile file(QString::fromStdString(victim));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(journal.calls.empty());
}

// A host that never answers: the ticks that come meanwhile start no second download,
// and the frame's end cancels the one that runs.
TEST_F(FrameTest, OneNoticeDownloadAtATime) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one; getsockname then reads back the number that goes
    // into the room's notice host.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0); // taken in by the kernel, never answered
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len), 0);
    HALLROOMINFO room = Room();
    krel::Utf8ToGbkField("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), room.szNoticeHost,
                         sizeof room.szNoticeHost);
    ASSERT_TRUE(Enter(room));
    // The host accepts the connection but sends nothing, so the first download is still running
    // when the other two calls come.
    for (int i = 0; i < 3; ++i) {
        frame->StartNoticeDownload();
    }
    EXPECT_EQ(frame->GetNoticeJobCount(), 1u);
    EXPECT_EQ(frame->GetFinishedNoticeCount(), 0);
    frame->FreeNoticeJobs(); // cancels and joins the running download
    EXPECT_EQ(frame->GetNoticeJobCount(), 0u);
    ::close(listener);
}

TEST_F(FrameTest, SkinCommandsSwitchToAnotherSkinOnlyAndMoreOpensTheSkinPage) {
    // Two installed skins: the default one and a copy of it.
    const std::string skins = folder + "skins/";
    std::filesystem::create_directories(skins);
    // The exe folder was set to the temporary folder, so the skins copied below it are the
    // installed ones for this test.
    std::filesystem::copy(RepoRoot() + "res/skins/skin1", skins + "skin1",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(RepoRoot() + "res/skins/skin1", skins + "skin2",
                          std::filesystem::copy_options::recursive);
    CGameSkin skin("krel");
    app->skin = &skin;
    skin.Load();
    ASSERT_EQ(skin.GetSkinCount(), 2);
    const std::string current = skin.GetPath();
    const int currentIndex = skin.GetCurrentIndex();
    ASSERT_GE(currentIndex, 0);

    // The current skin again: nothing.
    frame->OnMessage(WM_SKIN_COMMAND, static_cast<krel::WParam>(20001 + currentIndex), 0);
    EXPECT_FALSE(frame->IsTimerRunning(CGameFrameWnd::kSkinTimer));
    // A command outside the skins: nothing.
    frame->OnMessage(WM_SKIN_COMMAND, 20065, 0);
    EXPECT_FALSE(frame->IsTimerRunning(CGameFrameWnd::kSkinTimer));

    // With two skins the indices are 0 and 1, and 1 - index gives the one not in use. A skin's
    // command is 20001 plus its index; 20000 is the entry for more skins.
    const int other = 1 - currentIndex;
    frame->OnMessage(WM_SKIN_COMMAND, static_cast<krel::WParam>(20001 + other), 0);
    ASSERT_TRUE(frame->IsTimerRunning(CGameFrameWnd::kSkinTimer));
    // The command just notes the new skin and starts a short timer; the switch itself follows when
    // that fires. Until then the path is pending.
    EXPECT_EQ(skin.m_strPendingPath, skin.GetSkinIni(other));
    clock.Advance(10);
    EXPECT_FALSE(frame->IsTimerRunning(CGameFrameWnd::kSkinTimer));
    // The switch has to reach four places: the frame's own hook, the skin manager, the skin
    // library and the wait dialog.
    EXPECT_EQ(frame->skinChanges, 1);
    EXPECT_TRUE(skin.IsCurrent(skin.GetSkinIni(other).c_str()));
    EXPECT_EQ(GetSkinLibrary().LoadedPath(), skin.GetSkinIni(other));
    EXPECT_EQ(app->GetWaitDialog()->GetSkinPath(), skin.GetSkinIni(other));

    frame->OnMessage(WM_SKIN_COMMAND, 20000, 0);
    ASSERT_TRUE(PumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{app->GetSkinUrl()});
    EXPECT_EQ(app->signRequests, std::vector<bool>{false});
    // skin is local to this test, so the application must drop its pointer before the test ends;
    // the loaded skin is taken out of the shared library as well.
    app->skin = nullptr;
    GetSkinLibrary().UnloadSkin();
}

TEST_F(FrameTest, AGrabAfterEnteringShowsTheSkinnedFrameAndThePaneBackgrounds) {
    ASSERT_EQ(GetSkinLibrary().LoadSkin(RepoRoot() + "res/skins/skin1/skin.ini", 0), 1);
    const QImage cloth = GetSkinLibrary().GetBitmapRes("TableCloth");
    ASSERT_FALSE(cloth.isNull());
    frame->table->m_hbmBackground = cloth;
    ASSERT_TRUE(Enter(Room()));
    frame->resize(400, 260);
    frame->show();
    // The view is placed 300 wide and reports 302, its one-pixel border on both sides included.
    // Waiting for that width means the layout is done before the grab.
    ASSERT_TRUE(PumpUntil([&] { return frame->table->GetViewWidth() == 302; }));
    const QImage shot = frame->grab().toImage();
    // The table pane: the skin's cloth stretched over it (at 0,0 less the border).
    const QImage stretched = cloth.scaled(302, 202, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Points near two opposite corners and in the middle: a background that is shifted or
    // stretched to a wrong size differs at one of them.
    for (const QPoint p : {QPoint(10, 10), QPoint(150, 100), QPoint(290, 190)}) {
        // The cloth starts one pixel outside the visible pane at the left and top, so what is seen
        // at (10, 10) is the stretched picture's (11, 11).
        const QPoint inPane = p + QPoint(1, 1);
        EXPECT_EQ(QColor(shot.pixel(p)), QColor(stretched.pixel(inPane))) << p.x() << "," << p.y();
    }
    // Below the panes the frame shows the skin's frame colour (28 64 36).
    EXPECT_EQ(QColor(shot.pixel(200, 240)), QColor(28, 64, 36));
    shot.save(QString::fromStdString(folder + "frame.png"));
    GetSkinLibrary().UnloadSkin();
}

// A skin manager whose menu answers at once, recording where it was opened.
class MenuSkin : public CGameSkin {
public:
    MenuSkin() : CGameSkin("krel") {}
    int TrackMenu(int x, int y, QWidget* owner) override {
        calls.push_back({x, y});
        owners.push_back(owner);
        // The command of the chosen entry, or 0 when nothing was chosen.
        return answer;
    }
    std::vector<std::pair<int, int>> calls;
    std::vector<QWidget*> owners;
    int answer = 0;
};

TEST_F(FrameTest, TheSkinMenuOpensAtTheFramesRightEdgeBelowTheBarAndPostsTheChoice) {
    MenuSkin skin;
    app->skin = &skin;
    // The frame's right edge is at 100 + 400 = 500, and the bar's lower edge at 50 + 30 = 80. A
    // screen 450 wide holds x at 450.
    frame->setGeometry(100, 50, 400, 300);
    const QRect bar(0, 0, 400, 30);
    struct Case {
        int screenWidth;
        int answer;
        int x;
    };
    // The right edge, but never beyond the screen; only a chosen entry is posted.
    const Case cases[] = {{1280, 0, 500}, {450, 20000, 450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenWidth);
        krel::ScreenInfo screen;
        screen.width = c.screenWidth;
        krel::SetScreenOverride(screen);
        skin.calls.clear();
        skin.answer = c.answer;
        opened.clear();
        // w is the address of the bar's rectangle, which lives in this test and outlasts the
        // direct call.
        frame->OnMessage(WM_SKIN_MENU, reinterpret_cast<krel::WParam>(&bar), 0);
        ASSERT_EQ(skin.calls.size(), 1u);
        EXPECT_EQ(skin.calls[0], std::make_pair(c.x, 80));
        EXPECT_EQ(skin.owners[0], frame->GetDialogBar());
        // Gives a command that was posted by mistake the time to be handled before opened is
        // checked.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        if (c.answer == 20000) {
            ASSERT_TRUE(PumpUntil([&] { return !opened.empty(); }));
            EXPECT_EQ(opened, std::vector<std::string>{app->GetSkinUrl()});
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
    // The override outlives the test otherwise and would change the screen for the ones that
    // follow.
    krel::SetScreenOverride(std::nullopt);
    app->skin = nullptr;
}

TEST_F(FrameTest, AnOpenedPageFreesItsRecordAndHidesTheStatus) {
    app->ShowStatus("正在打开http://a.test/...", true);
    // The status must be seen on the screen first, or the wait for its disappearance below would
    // succeed without any page having been opened.
    ASSERT_TRUE(PumpUntil([&] {
        app->GetWaitDialog()->Pump();
        return app->GetWaitDialog()->isVisible();
    }));
    auto param = std::make_unique<URLOPENPARAM>();
    param->url = "http://a.test/";
    // release() hands the record over to the message; the function passed along knows how to
    // delete it, since w is just a number to the queue.
    ASSERT_TRUE(krel::PostMessageTo(
        frame->GetWindowTarget(), WM_URL_OPENED, reinterpret_cast<krel::WParam>(param.release()), 0,
        [](krel::WParam w, krel::LParam) { delete reinterpret_cast<URLOPENPARAM*>(w); }));
    EXPECT_TRUE(PumpUntil([&] {
        app->GetWaitDialog()->Pump();
        return !app->GetWaitDialog()->isVisible();
    }));
}

TEST_F(FrameTest, WhenTheHallWindowGoesTheWatchdogEndsTheMessageLoop) {
    bool hallStillThere = false;
    // Qt's own timers run in real time and start with the loop below, while the frame's timers
    // move with clock.Advance().
    QTimer::singleShot(0, [&] {
        // Three periods of the watchdog with the hall present. If one of them ended the loop, the
        // inner step would not run and hallStillThere would stay false.
        clock.Advance(3000); // the hall is there: the loop goes on
        QTimer::singleShot(0, [&] {
            hallStillThere = true;
            // The hall's endpoint closes here, and the next tick one second later has to notice
            // it.
            hall.reset();
            clock.Advance(1000);
        });
    });
    // A guard in real time: if the watchdog does not end the loop, this does with 99, and the test
    // fails instead of hanging.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(hallStillThere);
}

} // namespace
