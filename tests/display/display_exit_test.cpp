// How the real program ends when it cannot start or its session fails: a
// failure status and a line in its daily log. A command line that is missing,
// short, or names a chair, table or port out of range gets the hall prompt
// (answered No here, by a key on the X display).
#include "display_fixture.h"

#include "gameserver/GameServer.h"
#include "platform/qt/HallChannel.h"

namespace {

using namespace display;

void SetEnvironment(const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        const std::size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

TEST(ProgramExit, AnUnusableCommandLineGetsTheHallPromptAndFails) {
    std::string why;
    XServer x;
    if (!x.Start(XServer::Wm::None, why) || !OnPath("xdotool")) {
        GTEST_SKIP() << (why.empty() ? "xdotool is not installed" : why);
    }
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"none", ""},
        {"eight fields", "\"7|127.0.0.1|3|1|9|777|12|2\""},
        {"chair 9", "\"7|127.0.0.1|3|1|9|777|12|9|0|0|T|21355\""},
        {"table -1", "\"7|127.0.0.1|3|1|9|777|-1|2|0|0|T|21355\""},
        {"port 70000", "\"7|127.0.0.1|3|1|9|777|12|2|0|0|T|70000\""},
    };
    for (const auto& c : cases) {
        ProgramFolder program;
        ASSERT_TRUE(program.Make(why)) << why;
        std::vector<std::string> args = {(program.folder / "krel").string()};
        if (!c.line.empty()) {
            args.push_back(c.line);
        }
        pid_t pid = Spawn(args, program.Environment(x.Display()));
        ASSERT_GT(pid, 0);
        // The question box comes up; No (Escape) answers it.
        const std::string find = "DISPLAY=" + x.Display() +
                                 " xdotool search --onlyvisible --name '^krel$' >/dev/null 2>&1";
        const std::string key = "DISPLAY=" + x.Display() +
                                " xdotool search --onlyvisible --name '^krel$' windowfocus "
                                "key Escape >/dev/null 2>&1";
        bool asked = false;
        int code = -1;
        for (int i = 0; i < 100 && (code = WaitStatus(pid, 200)) == -1; ++i) {
            if (std::system(find.c_str()) == 0) {
                asked = true;
                (void)std::system(key.c_str());
            }
        }
        if (code == -1) {
            Stop(pid);
        }
        EXPECT_TRUE(asked) << c.name << ": no question box";
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_NE(program.DailyLog().find("该程序必须从游戏大厅中启动"), std::string::npos)
            << c.name << ": " << program.DailyLog();
        // No answered: no hall was started.
        EXPECT_FALSE(fs::exists(program.folder / "hall" / "started")) << c.name;
    }
}

TEST(ProgramExit, ALostConnectionEndsTheSessionWithAFailure) {
    std::string why;
    ProgramFolder program;
    ASSERT_TRUE(program.Make(why)) << why;
    CTestGameServer server;
    ASSERT_TRUE(server.Start());
    std::vector<std::string> env = program.Environment("");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    SetEnvironment(env);
    krel::SetHallChannelFolder((program.folder / "channel").string());
    CTestHall hall;
    CTestHall::Options options;
    HALLROOMINFO room{};
    HALLTABLEINFO table{};
    table.nTableNo = 12;
    PLAYERINFO me = CTestHall::MakePlayer(777, 2, 0, "tester");
    me.nTableNo = 12;
    options.enterOnAnnounce = CTestHall::BuildEnterInfo(room, table, {me}, {});
    ASSERT_TRUE(hall.Open(options));
    const pid_t pid =
        hall.Launch((program.folder / "krel").string(),
                    hall.MakeLaunch(7, "127.0.0.1", server.GetPort(), 3, 777, 12, 2, 0));
    ASSERT_GT(pid, 0);
    CTestGameServer::Request request;
    ASSERT_TRUE(server.WaitRequest(200110, &request, 20000));
    server.CloseClients();
    bool logged = false;
    for (int i = 0; i < 200 && !logged; ++i) {
        logged = program.DailyLog().find("与服务器连接断开。") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(logged) << program.DailyLog();
    // The box of the lost connection stands; the hall going away ends the program.
    hall.Disappear();
    int code = CTestHall::WaitExit(pid, 20000);
    if (code == -1) {
        kill(pid, SIGKILL);
        CTestHall::WaitExit(pid, 5000);
    }
    EXPECT_EQ(code, 1);
}

} // namespace
