// Start-up of the application against the test game server and a stand-in
// for the hall: the command line, the connection (directly and through a real
// proxy), the version check, and what each failure shows and reports.
#include "framework/app/GameApp.h"

#include "base/DailyLog.h"
#include "base/QbrWire.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/app/HallLink.h"
#include "framework/net/CommThread.h"
#include "framework/ui/WaitDialog.h"
#include "gameserver/GameServer.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Color.h"
#include "platform/qt/HallChannel.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Timers.h"
#include "platform/qt/Wait.h"
#include "platform/qt/qt_test_app.h"
#include "proxy/RealProxy.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The request code of the version check. Its arrival at the test server shows that the client got
// through the connection stage.
constexpr int kCheckVersion = 201001;

// A loopback port on which nothing listens.
int ClosedPort() {
    // The port in the zeroed address is 0, which asks the system to pick a free one at bind;
    // getsockname then tells which. Since the socket never listens and is closed here, a later
    // connection attempt to that port is refused at once instead of running into a timeout.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The framework's application with a connection of its own, as a game supplies one.
class TestApp : public CGameApp {
public:
    // The connection gets a pointer to the application when the base part is already complete. It
    // is also destroyed before the base part, and in the base's destructor GetConnection no longer
    // reaches the override below.
    TestApp() : CGameApp("krel", 21355, 4, 0), m_connection(this) {}
    CGameConnection* GetConnection() override { return &m_connection; }

private:
    CBlockingWaitConnection m_connection;
};

// The hall as the client sees it: an endpoint that records the reports.
class FakeHall {
public:
    FakeHall() {
        handle = krel::AllocateHallHandle();
        endpoint.Open(handle, [this](const krel::HallMessage& m) {
            // The signature is sent from within the handler, before the request is recorded and
            // before the lock is taken, so a slow send does not hold up Messages(). With an empty
            // signature the request is only recorded.
            if (m.msg == WM_HALL_GET_SIGN && !signature.empty()) {
                // The hall's answer goes to the window named in wParam, enciphered.
                SIGNREPLY reply{};
                reply.nUserID = 777;
                // One byte less than the field is copied, so the last zero of the initialised
                // record stays as the terminator.
                std::strncpy(reply.szSign, signature.c_str(), sizeof reply.szSign - 1);
                // The token from the request goes back in the reply, which ties the answer to its
                // question.
                reply.nRequestToken = static_cast<std::uint32_t>(m.lParam);
                std::uint8_t cipher[sizeof reply];
                // The cipher text is as long as the plain record, so one size serves for both
                // buffers and for the send.
                EncryptCopyData(sizeof reply, cipher, &reply);
                krel::HallSendCopyData(static_cast<krel::HallHandle>(m.wParam), handle,
                                       COPYDATA_SIGN_REPLY, cipher, sizeof cipher, 5000);
            }
            std::lock_guard lock(mutex);
            messages.push_back(m);
            cv.notify_all();
            return krel::LResult{1};
        });
    }
    // The endpoint's thread pushes into the members below: it ends first.
    ~FakeHall() { endpoint.Close(); }
    // Returns a copy made under the lock, so a test can walk through it while the endpoint's
    // thread adds more.
    std::vector<krel::HallMessage> Messages() {
        std::lock_guard lock(mutex);
        return messages;
    }
    krel::HallHandle handle = 0;
    // Set this before the client asks: the endpoint's thread reads it outside the lock.
    std::string signature; // answers signature requests when not empty
    krel::HallEndpoint endpoint;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<krel::HallMessage> messages;
};

// Runs the start-up of a TestApp between a test game server and a FakeHall. A test writes its
// settings and the command line, calls RunStartup or InitInstance, then looks at the server's
// requests, the hall's messages and the texts seen in the wait dialog.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        krel::InstallQtDispatcher();
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        SetExeFolderOverride(folder);
        SetSystemFolderOverride(folder + "system/");
        std::filesystem::create_directories(folder + "system");
        std::filesystem::create_directories(folder + "hall");
        krel::WriteProfileString("SYSTEM", "ExePath", folder + "hall/hall",
                                 folder + "system/rowk.ini");
        // The proxy tests write their settings here before the start-up; the other tests leave the
        // file alone and connect directly.
        hallIni = folder + "hall/VuduZoza.ini";
        QbrLogSetFolder(folder);
        // Set before the FakeHall is made, because its constructor opens an endpoint in this
        // channel folder.
        krel::SetHallChannelFolder(folder + "channel");
        hall = std::make_unique<FakeHall>();
        ASSERT_TRUE(server.Start());
        // Records the question and answers it with boxAnswer, so no real message box can block the
        // test.
        CGameApp::SetMessageBoxRunner([this](const std::string& text, int type) {
            boxes.emplace_back(text, type);
            return boxAnswer;
        });
        CGameApp::SetProcessLauncher(
            [this](const std::string& program, const std::vector<std::string>&) {
                started.push_back(program);
                return true;
            });
        app = std::make_unique<TestApp>();
    }
    void TearDown() override {
        // The relaunch tests destroy the application themselves, hence the check. In the other
        // tests ExitInstance runs while the server and the hall still exist.
        if (app) {
            app->ExitInstance();
        }
        app.reset();
        server.Stop();
        hall.reset();
        // The runner and the launcher capture this fixture, so they must not outlive it.
        CGameApp::SetMessageBoxRunner({});
        CGameApp::SetProcessLauncher({});
        QbrLogSetFolder("");
        SetSystemFolderOverride("");
        SetExeFolderOverride("");
    }
    // Fifteen fields within one pair of quotes. The tests rely on these: the hall's handle is the
    // fourth, the user 777 the sixth, then 12, the chair 2, two flags, a title, the server's port,
    // the room options 4 and the game options 64.
    std::string CommandLine(int port) const {
        return "\"7|127.0.0.1|3|" + std::to_string(hall->handle) + "|9|777|12|2|0|0|T|" +
               std::to_string(port) + "|4|64|5\"";
    }
    // Runs the start-up and records every text the wait dialog shows on screen
    // meanwhile, with the time it was seen.
    bool RunStartup() {
        bool result = false;
        auto& clock = krel::CurrentTimerBackend();
        const std::int64_t begin = clock.NowMs();
        // The dialog exists once the thread runs; observe it from the first slice on.
        const int hook = krel::AddWaitSliceHook([&] {
            if (CWaitDlg* dlg = app->GetWaitDialog(); dlg != nullptr && dlg->isVisible()) {
                const std::string text = dlg->GetText();
                // A text is entered once per change, with the time it was first seen, while
                // lastSeenMs moves on with each slice in which the dialog is visible. A text seen
                // from 200 ms to 3,100 ms gives one entry with 200 and a lastSeenMs of 3,100.
                if (seen.empty() || seen.back().first != text) {
                    seen.emplace_back(text, clock.NowMs() - begin);
                }
                lastSeenMs = clock.NowMs() - begin;
            }
        });
        result = app->InitInstance();
        elapsedMs = clock.NowMs() - begin;
        // The hook refers to locals of this function, so it is removed before they go.
        krel::RemoveWaitSliceHook(hook);
        return result;
    }
    // The report the hall received: kind and the 47 ints.
    bool TakeReport(int& kind, HALLREPORT& report) {
        for (const krel::HallMessage& m : hall->Messages()) {
            // The size is part of the match, which keeps the memcpy below within the received
            // bytes. The first match wins, and without one the two outputs stay as the caller set
            // them.
            if (m.msg == krel::kWmCopyData && m.data.size() == sizeof(HALLREPORT)) {
                kind = static_cast<int>(m.dwData);
                std::memcpy(&report, m.data.data(), sizeof report);
                return true;
            }
        }
        return false;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line. Call
    // it after RunStartup, which fills the times and texts compared here.
    void ExpectFailureShownAndReported(const std::string& text, int newMajor) {
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().first, text);
        // Shown through the pause of three seconds (the real clock runs here:
        // the text reaches the dialog through the communication thread), then
        // reported.
        EXPECT_GE(elapsedMs, CGameApp::kFailurePauseMs);
        // The second of tolerance covers the way of the text through the thread: with a pause of
        // 3,000 ms, a text seen from 200 ms to 3,100 ms counts 2,900 and passes the limit of
        // 2,000.
        EXPECT_GE(lastSeenMs - seen.back().second, CGameApp::kFailurePauseMs - 1000);
        // The text was still on screen near the end, so nothing hid it early in the pause.
        EXPECT_GE(lastSeenMs, elapsedMs - 1000);
        int kind = 0;
        HALLREPORT report{};
        ASSERT_TRUE(TakeReport(kind, report));
        EXPECT_EQ(kind, COPYDATA_GAME_EXIT);
        EXPECT_EQ(report.values[0], 0); // no window yet
        // These values repeat fields of the command line: the user, 12, the chair, and in place 7
        // the first field.
        EXPECT_EQ(report.values[1], 777);
        EXPECT_EQ(report.values[2], 12);
        EXPECT_EQ(report.values[3], 2);
        // The server's major version after a failed version check, 0 when the start-up failed
        // before it.
        EXPECT_EQ(report.values[4], newMajor);
        EXPECT_EQ(report.values[7], 7);
    }

    QTemporaryDir dir;
    std::string folder;
    std::string hallIni;
    std::unique_ptr<FakeHall> hall;
    CTestGameServer server;
    std::unique_ptr<TestApp> app;
    std::vector<std::pair<std::string, int>> boxes;
    int boxAnswer = IDNO;
    std::vector<std::string> started;
    std::vector<std::pair<std::string, std::int64_t>> seen;
    std::int64_t lastSeenMs = 0;
    std::int64_t elapsedMs = 0;
};

TEST_F(StartupTest, ConnectsChecksTheVersionAndHidesTheStatus) {
    app->SetCommandLine(CommandLine(server.GetPort()));
    EXPECT_TRUE(RunStartup());
    CTestGameServer::Request request;
    EXPECT_TRUE(server.WaitRequest(kCheckVersion, &request, 5000));
    EXPECT_TRUE(app->GetConnection()->IsConnected());
    EXPECT_EQ(app->GetServerPort(), server.GetPort());
    EXPECT_EQ(app->GetRoomOptions(), 4);
    EXPECT_EQ(app->GetGameOptions(), 64);
    // The status text was shown, then hidden.
    CWaitDlg* dlg = app->GetWaitDialog();
    ASSERT_NE(dlg, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The empty text is tested too: a dialog that has not been shown yet is also invisible, and
    // the loop would end before the status arrived.
    while ((dlg->GetText().empty() || dlg->isVisible()) && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(dlg->GetText(), "正在连接游戏服务器......");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(hall->Messages().empty()); // nothing reported on success
}

// While the version check waits for its late reply, the wait dialog's text
// changes (a new status arrives through the communication thread) and its bar
// turns, seen in grabs of the widget made between the slices of the wait.
TEST_F(StartupTest, TheWaitDialogKeepsPaintingWhileARequestWaits) {
    // Holding the reply back for 1.5 seconds keeps the client inside one request long enough for
    // the hook to see many slices.
    CTestGameServer::Script late;
    late.delayMs = 1500;
    server.SetScript(kCheckVersion, late);
    app->SetCommandLine(CommandLine(server.GetPort()));

    // Only this part is compared for the text, so the turning bar, sampled at height 55 and thus
    // below it, cannot pass for a changed text.
    const QRect textArea(26, 18, 261, 27);
    QImage firstText;
    bool posted = false;
    bool textChanged = false;
    std::set<int> peaks;
    std::set<krel::ColorRef> firstCellColours;
    const int hook = krel::AddWaitSliceHook([&] {
        CWaitDlg* dlg = app->GetWaitDialog();
        if (dlg == nullptr || !dlg->isVisible() || server.GetRequests().empty()) {
            return; // not yet inside the waited request
        }
        const QImage now = dlg->grab().toImage();
        firstCellColours.insert(krel::FromQRgb(now.pixel(10, 55)));
        peaks.insert(dlg->Bar().GetPeakCell());
        if (!posted) {
            // Set before the call so that the new status is sent once. The first grab is kept as
            // the picture to compare with, and the change can only show in a later slice, after
            // the communication thread has passed the text on.
            posted = true;
            firstText = now.copy(textArea);
            app->ShowStatus("服务器正在检查版本", true);
        } else if (dlg->GetText() == "服务器正在检查版本" && now.copy(textArea) != firstText) {
            textChanged = true;
        }
    });
    EXPECT_TRUE(app->InitInstance());
    krel::RemoveWaitSliceHook(hook);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(textChanged);
    // 1,500 ms hold about seven steps of 200 ms, so asking for three leaves room for a slow
    // machine.
    EXPECT_GE(peaks.size(), 3u);            // 1.5 s of 200 ms steps
    EXPECT_GE(firstCellColours.size(), 2u); // and the grabs show it
}

TEST_F(StartupTest, AnOldClientShowsTheVersionTextAndReportsTheNewVersion) {
    server.SetVersion(5, 0);
    app->SetCommandLine(CommandLine(server.GetPort()));
    EXPECT_FALSE(RunStartup());
    ExpectFailureShownAndReported("您的游戏程序太旧了,必须下载新的程序才能玩游戏。", 5);
    EXPECT_EQ(app->m_nNewVersionMajor, 5);
}

TEST_F(StartupTest, AnUnreachableServerShowsItsText) {
    // Nothing answers at this port, so the version check is never reached and the reported new
    // version stays 0.
    app->SetCommandLine(CommandLine(ClosedPort()));
    EXPECT_FALSE(RunStartup());
    ExpectFailureShownAndReported("无法连接游戏服务器，请稍后再试。", 0);
}

TEST_F(StartupTest, AnUnreachableProxyIsNamedInTheText) {
    // The game server is running and its port is valid, so the failure can only come from the
    // proxy.
    krel::WriteProfileString("PROXY", "Need", "1", hallIni);
    krel::WriteProfileString("PROXY", "Host", "127.0.0.1", hallIni);
    krel::WriteProfileString("PROXY", "Port", std::to_string(ClosedPort()), hallIni);
    app->SetCommandLine(CommandLine(server.GetPort()));
    EXPECT_FALSE(RunStartup());
    ExpectFailureShownAndReported("无法连接代理服务器【127.0.0.1】，请检查设置是否正确。", 0);
    // No request arrived, so the client did not fall back to a direct connection.
    EXPECT_TRUE(server.GetRequests().empty());
}

TEST_F(StartupTest, ConnectsThroughARealSocksProxy) {
    peers::RealProxy proxy(peers::RealProxy::Kind::Microsocks);
    // A proxy that is not installed skips the test; one that is installed but does not run fails
    // it.
    if (proxy.GetOutcome() == peers::RealProxy::Outcome::Missing) {
        GTEST_SKIP() << proxy.Message();
    }
    ASSERT_EQ(proxy.GetOutcome(), peers::RealProxy::Outcome::Running) << proxy.Message();
    krel::WriteProfileString("PROXY", "Need", "1", hallIni);
    krel::WriteProfileString("PROXY", "Sock", "3", hallIni);
    krel::WriteProfileString("PROXY", "Host", "127.0.0.1", hallIni);
    krel::WriteProfileString("PROXY", "Port", std::to_string(proxy.Port()), hallIni);
    app->SetCommandLine(CommandLine(server.GetPort()));
    EXPECT_TRUE(RunStartup());
    CTestGameServer::Request request;
    EXPECT_TRUE(server.WaitRequest(kCheckVersion, &request, 5000));
    EXPECT_TRUE(hall->Messages().empty());
}

TEST_F(StartupTest, WithoutACommandLineTheHallIsOfferedAndStartUpFails) {
    // Each pair holds the answer given and the number of programs it must start: none for no, the
    // hall for yes.
    const std::pair<int, std::size_t> answers[] = {{IDNO, 0}, {IDYES, 1}};
    for (const auto& [answer, hallsStarted] : answers) {
        // Both lists only grow, so they are emptied to let each round count from zero.
        boxes.clear();
        started.clear();
        boxAnswer = answer;
        app->SetCommandLine("\"7|127.0.0.1|3|1|9|777|12|2\""); // eight fields
        EXPECT_FALSE(app->InitInstance());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, "该程序必须从游戏大厅中启动,是否启动游戏大厅？");
        EXPECT_EQ(boxes[0].second, MB_YESNO | MB_ICONQUESTION);
        ASSERT_EQ(started.size(), hallsStarted);
        if (hallsStarted != 0) {
            // The path is the ExePath entry that SetUp wrote to the system's ini file.
            EXPECT_EQ(started[0], folder + "hall/hall");
        }
        // The start-up gave up before the communication thread was made, which is why the hall and
        // the server hear nothing either.
        EXPECT_EQ(app->GetCommThread(), nullptr);
    }
    EXPECT_TRUE(server.GetRequests().empty());
    EXPECT_TRUE(hall->Messages().empty());
}

TEST_F(StartupTest, ARelaunchStartsTheProgramAgainWithTheRestartCommandLine) {
    std::vector<std::vector<std::string>> args;
    // Takes the place of the fixture's launcher to keep the arguments as well. The launch comes
    // with app.reset() below, while the local list still exists.
    CGameApp::SetProcessLauncher(
        [&](const std::string& program, const std::vector<std::string>& a) {
            started.push_back(program);
            args.push_back(a);
            return true;
        });
    app->SetCommandLine("\"7|10.0.0.5|3|" + std::to_string(hall->handle) +
                        "|9|777|12|2|1|0|T|0|4|64|5\"");
    ASSERT_TRUE(app->ParseHallCommandLine());
    app->SetProgramPath("/opt/krel/krel");
    app->SetRelaunch(1);
    app->ReportToHall(0); // suppressed while relaunching
    // Destroying the application is what starts the program again; SetRelaunch only marks it.
    app.reset();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], "/opt/krel/krel");
    // Three fields differ from the line given: the flags 1 and 0 become 0 and 1, so the new
    // process no longer watches and knows it was relaunched, and the port 0 is replaced by the
    // default 21355 from the constructor.
    EXPECT_EQ(args[0], std::vector<std::string>{"\"7|10.0.0.5|3|" + std::to_string(hall->handle) +
                                                "|9|777|12|2|0|1|T|21355|4|64|5\""});
    EXPECT_TRUE(hall->Messages().empty());
}

// A frame stand-in on the user-interface thread that takes relayed socket messages.
class RecordingFrame : public CMainWindowAccess, public krel::MessageReceiver {
public:
    RecordingFrame() { target = krel::RegisterTarget(*this); }
    ~RecordingFrame() override { krel::UnregisterTarget(target); }
    krel::MessageTarget GetWindowTarget() const override { return target; }
    QWidget* GetWindowWidget() override { return nullptr; }
    int GetTableClockTimerId() override { return 0; }
    void GetTableViewSize(int& w, int& h) override { w = h = -1; }
    void ResetTableView() override { ++resets; }
    krel::MessageTarget GetChatViewTarget() override { return krel::kNoTarget; }
    int PlayTableSound(int) override { return 0; }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam l) override {
        if (msg == WM_QBR_MESSAGE) {
            // Both parameters carry heap records that now belong to this handler, and both are
            // taken over at once so that each is freed on leaving.
            std::unique_ptr<QBR_SOCKET_INFO> info(reinterpret_cast<QBR_SOCKET_INFO*>(w));
            std::unique_ptr<QBR_MESSAGE> message(reinterpret_cast<QBR_MESSAGE*>(l));
            // The body is read by its length, not up to a zero byte, so binary content would
            // arrive whole.
            notifications.emplace_back(
                static_cast<int>(message->head.nCode),
                std::string(reinterpret_cast<char*>(message->pBody), message->nBodyLen));
            connectionIds.push_back(info->nConnectionId);
        }
        return 0;
    }
    krel::MessageTarget target = krel::kNoTarget;
    int resets = 0;
    std::vector<std::pair<int, std::string>> notifications;
    std::vector<std::uint32_t> connectionIds;
};

TEST_F(StartupTest, ServerNotificationsReachTheMainWindowThroughTheCommunicationThread) {
    app->SetCommandLine(CommandLine(server.GetPort()));
    ASSERT_TRUE(RunStartup());
    RecordingFrame frame;
    // Two steps are needed: the first gives the application its access to the frame, the second
    // registers the frame's target, gives it a hall handle and announces that handle to the hall.
    app->SetMainWindow(&frame);
    app->RegisterMainWindow(frame.target);
    EXPECT_NE(app->GetMainWindowHallHandle(), 0u);
    // The hall heard of the window.
    bool announced = false;
    for (const krel::HallMessage& m : hall->Messages()) {
        announced = announced || (m.msg == WM_HALL_GAME_WINDOW &&
                                  m.wParam == app->GetMainWindowHallHandle() && m.lParam == 12);
    }
    EXPECT_TRUE(announced);

    ASSERT_TRUE(server.Notify(211200, {'a', 'b', 'c'}));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The notification is received on the communication thread and relayed to a target on this
    // one, so it arrives only while events are handled here.
    while (frame.notifications.empty() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(frame.notifications.size(), 1u);
    EXPECT_EQ(frame.notifications[0], std::make_pair(211200, std::string("abc")));
    EXPECT_EQ(frame.connectionIds[0], app->GetConnection()->GetConnectionId());

    // Leaving: the leave request for the own user and chair, the table reset,
    // the connection closed.
    app->LeaveGame();
    CTestGameServer::Request leave;
    ASSERT_TRUE(server.WaitRequest(201120, &leave, 5000));
    // Checked before the copy below, which reads four 32-bit values, 16 bytes.
    ASSERT_GE(leave.body.size(), 16u);
    std::int32_t head[4];
    std::memcpy(head, leave.body.data(), sizeof head);
    EXPECT_EQ(head[0], 777);
    EXPECT_EQ(head[3], 2);
    EXPECT_EQ(frame.resets, 1);
    EXPECT_FALSE(app->GetConnection()->IsConnected());
    // The frame ends with this test, but the application lives on until TearDown and must not keep
    // a pointer to it.
    app->SetMainWindow(nullptr);
}

TEST_F(StartupTest, TablePlayersRebuildTheSeatsAndFindTheOwnChair) {
    // The start-up is left out: the fields a command line would fill are set directly. Chair 2 is
    // wrong on purpose for the table below, where 777 sits at index 1.
    app->m_nUserID = 777;
    app->m_nChairNo = 2;
    app->m_mapLevelNames[3] = "高手";
    app->m_Seats[5].nUserID = 99; // cleared by the new table
    TABLEPLAYERS table{};
    table.nTableNo = 31;
    table.nPlayerCount = 2;
    // The ids and the user records are parallel arrays indexed by chair, so both are filled for
    // each player.
    table.nUserIDs[0] = 501;
    table.nUserIDs[1] = 777;
    table.users[0].nUserID = 501;
    table.users[0].nLevelID = 3;
    table.users[1].nUserID = 777;
    app->SetTablePlayers(&table);
    EXPECT_EQ(app->GetChairNo(), 1);
    EXPECT_EQ(app->GetTableNo(), 31);
    EXPECT_EQ(app->m_TableInfo.nTableNo, 31);
    EXPECT_EQ(app->m_TableInfo.nPlayerCount, 2);
    EXPECT_EQ(app->GetSeatUserID(0), 501);
    EXPECT_EQ(app->GetSeatUserID(5), 0);
    // The level name is looked up by the user's nLevelID, 3, and stored in the seat as GBK, while
    // the map holds UTF-8.
    EXPECT_EQ(std::string(app->m_Seats[0].szLevelName), krel::Utf8ToGbk("高手"));

    // A table without the own user leaves the chair as it was.
    table.nUserIDs[1] = 778;
    table.users[1].nUserID = 778;
    app->SetTablePlayers(&table);
    EXPECT_EQ(app->GetChairNo(), 1);
}

TEST_F(StartupTest, ARelaunchRunsTheProgramFileWithTheQuotedCommandLineAlone) {
    CGameApp::SetProcessLauncher({}); // the real start of a process
    const std::string script = folder + "relaunched.sh";
    const std::string out = folder + "args.txt";
    {
        // The inner block closes the file before it is run, as Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream f(script);
        // Writes the number of arguments and then one per line. The output goes to a temporary
        // name and is renamed when complete, so the test, which waits for the final name, cannot
        // read half a file.
        f << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out << ".tmp' && mv '" << out
          << ".tmp' '" << out << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    app->SetCommandLine("\"7|10.0.0.5|3|1|9|777|12|2|1|0|标题|2100|4|64|5\"");
    ASSERT_TRUE(app->ParseHallCommandLine());
    app->SetProgramPath(script);
    app->SetRelaunch(1);
    app.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The started program runs on its own, so the only sign of its end is the file it leaves.
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(out);
    std::string count;
    std::string line;
    std::getline(in, count);
    std::getline(in, line);
    // One argument, although the line contains quotes and a title outside ASCII: no shell has
    // split or unquoted it.
    EXPECT_EQ(count, "1");
    // The flags change as in a relaunch with port 0, but the given port 2100 is kept.
    EXPECT_EQ(line, "\"7|10.0.0.5|3|1|9|777|12|2|0|1|标题|2100|4|64|5\"");
}

TEST_F(StartupTest, AnAllowedAddressIsSignedWithTheHallsAnswer) {
    hall->signature = "S1";
    app->SetCommandLine(CommandLine(server.GetPort()));
    ASSERT_TRUE(app->ParseHallCommandLine());
    RecordingFrame frame;
    // Gives the window its hall handle, the address to which the hall sends the signature.
    app->RegisterMainWindow(frame.target);
    CGameApp::SetSignedHostFilter(
        [](const std::string& url) { return url.find("a.test") != std::string::npos; });
    // The hall gets the request in the middle of this call, and its deciphered answer S1 ends the
    // address. The user id comes from the command line parsed above.
    EXPECT_EQ(app->MakeSignedUrl("http://a.test/p", true), "http://a.test/p?uid=777&sign=S1");
    EXPECT_EQ(app->MakeSignedUrl("http://b.test/p", true), "http://b.test/p");
    // The filter is shared by the whole process and this fixture's TearDown does not reset it, so
    // the test clears it itself.
    CGameApp::SetSignedHostFilter({});
}

} // namespace
