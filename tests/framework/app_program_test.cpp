// The krel program as the hall starts it: one argument, the hall's command
// line. It connects to the test game server, checks the version, and ends.
#include "framework/app/HallLink.h"
#include "framework/net/FrameworkRequests.h"
#include "gameserver/GameServer.h"
#include "platform/core/Profile.h"
#include "platform/qt/HallChannel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The build folder: $KREL_TEST_BIN, else the folder above this test program's.
fs::path BuildFolder() {
    if (const char* bin = std::getenv("KREL_TEST_BIN"); bin != nullptr && *bin != '\0') {
        return bin;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path().parent_path();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path bin = BuildFolder();
        if (!fs::exists(bin / "app" / "krel")) {
            GTEST_SKIP() << "the krel program is not built";
        }
        char pattern[] = "/tmp/krel-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The program's folder holds its ini and log: run a copy from here.
        fs::copy_file(bin / "app" / "krel", folder + "/krel");
        fs::create_directories(folder + "/system");
        fs::create_directories(folder + "/hall");
        krel::WriteProfileString("SYSTEM", "ExePath", folder + "/hall/hall",
                                 folder + "/system/rowk.ini");
        krel::SetHallChannelFolder(folder + "/channel");
        handle = krel::AllocateHallHandle();
        ASSERT_TRUE(endpoint.Open(handle, [this](const krel::HallMessage& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
            return krel::LResult{1};
        }));
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        server.Stop();
        endpoint.Close();
        std::error_code ec;
        if (!folder.empty()) {
            fs::remove_all(folder, ec);
        }
    }
    void Launch(const std::string& commandLine) {
        const std::string program = folder + "/krel";
        std::vector<std::string> env = {"KREL_SYSTEM_DIR=" + folder + "/system",
                                        "KREL_HALL_DIR=" + folder + "/channel",
                                        "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + folder};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string s = *e;
            if (s.rfind("KREL_", 0) != 0 && s.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                s.rfind("XDG_RUNTIME_DIR=", 0) != 0) {
                env.push_back(s);
            }
        }
        std::vector<char*> envp;
        for (std::string& s : env) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::string arg = commandLine;
        char* argv[] = {const_cast<char*>(program.c_str()), arg.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    }
    // Waits for the program to end; its exit code, -1 when it did not end in time.
    int WaitExit(int ms = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string CommandLine(int port) const {
        return "\"7|127.0.0.1|3|" + std::to_string(handle) + "|9|777|12|2|0|0|T|" +
               std::to_string(port) + "|4|64|5\"";
    }
    std::vector<krel::HallMessage> Messages() {
        std::lock_guard lock(mutex);
        return messages;
    }

    std::string folder;
    krel::HallHandle handle = 0;
    krel::HallEndpoint endpoint;
    std::mutex mutex;
    std::vector<krel::HallMessage> messages;
    CTestGameServer server;
    pid_t pid = -1;
};

TEST_F(ProgramTest, StartedByTheHallItPassesTheVersionCheckAndEndsCleanly) {
    Launch(CommandLine(server.GetPort()));
    CTestGameServer::Request request;
    EXPECT_TRUE(server.WaitRequest(201001, &request, 20000));
    // Then the hall goes away; a client with a main window ends by its watchdog.
    endpoint.Close();
    EXPECT_EQ(WaitExit(), 0);
    for (const krel::HallMessage& m : Messages()) {
        EXPECT_NE(m.msg, krel::kWmCopyData) << "a report after a good start";
    }
    // The game's settings were written back at the exit.
    EXPECT_EQ(krel::ReadProfileInt("GAMESET", "BankerColor", 0, folder + "/krel.ini"), 16512);
}

TEST_F(ProgramTest, AnOldVersionIsReportedToTheHallWithTheNewVersion) {
    server.SetVersion(4, 1);
    Launch(CommandLine(server.GetPort()));
    // A failed start-up: a failure status and the text in the daily log.
    EXPECT_EQ(WaitExit(), 1);
    bool logged = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Game", 0) == 0 && name.size() > 4 && name.ends_with(".log")) {
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            logged = text.find(kTextNeedsUpdate) != std::string::npos;
        }
    }
    EXPECT_TRUE(logged);
    const auto received = Messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].msg, krel::kWmCopyData);
    EXPECT_EQ(received[0].dwData, static_cast<std::uint32_t>(COPYDATA_GAME_EXIT));
    ASSERT_EQ(received[0].data.size(), sizeof(HALLREPORT));
    HALLREPORT report;
    std::memcpy(&report, received[0].data.data(), sizeof report);
    EXPECT_EQ(report.values[0], 0);
    EXPECT_EQ(report.values[1], 777);
    EXPECT_EQ(report.values[4], 0);
    EXPECT_EQ(report.values[8], 1);
}

// Started by the test hall program, which prints what it receives and ends
// with the client's exit code.
TEST_F(ProgramTest, TheTestHallProgramStartsItAndItEndsCleanly) {
    const fs::path hallProgram = BuildFolder() / "tests" / "peers" / "hall" / "krel_test_hall";
    if (!fs::exists(hallProgram)) {
        GTEST_SKIP() << "the test hall is not built";
    }
    // The hall disappears as soon as it has started the client: the start-up
    // still runs to the version check, then the client ends by itself.
    const std::string command = "echo disappear | KREL_SYSTEM_DIR='" + folder +
                                "/system' KREL_HALL_DIR='" + folder +
                                "/channel2' QT_QPA_PLATFORM=offscreen '" + hallProgram.string() +
                                "' --no-enter --user 778 --port " +
                                std::to_string(server.GetPort()) + " -- '" + folder + "/krel' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        pclose(p);
    }
    CTestGameServer::Request request;
    EXPECT_TRUE(server.WaitRequest(201001, &request, 5000));
    EXPECT_NE(out.find("|778|"), std::string::npos) << out; // its command line
    EXPECT_NE(out.find("program ended with 0"), std::string::npos) << out;
}

} // namespace
