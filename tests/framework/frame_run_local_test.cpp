// The README's command for trying the client on a local table, run as a
// newcomer would on a virtual display: the test hall launches the client,
// which enters the table and shows its window; without a display the command
// says so.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string RepoRoot() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/tests/framework/")) + "/";
}

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The build folder: $KREL_TEST_BIN, else the folder above this test program's.
std::string BuildFolder() {
    if (const char* bin = std::getenv("KREL_TEST_BIN"); bin != nullptr && *bin != '\0') {
        return bin;
    }
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

// A process that runs (a zombie has ended).
bool Alive(int pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Runs a shell command; its exit status.
int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RunLocalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/krel-run-local-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(RunLocalTest, WithoutADisplayItSaysSo) {
    const fs::path err = folder / "err.txt";
    const int code = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY bash '" + RepoRoot() +
                              "scripts/run-local.sh' >/dev/null 2>'" + err.string() + "'");
    EXPECT_EQ(code, 2);
    const std::string text = ReadFile(err);
    EXPECT_NE(text.find("there is no display"), std::string::npos) << text;
    EXPECT_NE(text.find("xvfb-run -a bash scripts/run-local.sh"), std::string::npos) << text;
}

TEST_F(RunLocalTest, OnAVirtualDisplayTheClientEntersTheTableAndShowsItsWindow) {
    const std::string bin = BuildFolder();
    if (!OnPath("xvfb-run") || !OnPath("xwininfo")) {
        GTEST_SKIP() << "xvfb-run or xwininfo is not installed (scripts/setup.sh installs them)";
    }
    const fs::path out = folder / "out.txt";
    const fs::path seen = folder / "seen.txt";
    const fs::path ended = folder / "ended.txt";
    const fs::path driver = folder / "drive.sh";
    {
        std::ofstream d(driver);
        d << "unset QT_QPA_PLATFORM\n"
          << "export KREL_BUILD_DIR='" << bin << "'\n"
          << "export KREL_HALL_DIR='" << (folder / "hall").string() << "'\n"
          << "export KREL_SYSTEM_DIR='" << (folder / "system").string() << "'\n"
          << "bash '" << RepoRoot() << "scripts/run-local.sh' >'" << out.string() << "' 2>&1 &\n"
          << "run=$!\n"
          // Until the server saw the enter and the window is on the display.
          << "for i in $(seq 1 1200); do\n"
          << "  if grep -q 'server got request 200110' '" << out.string() << "' &&\n"
          << "     xwininfo -name 'krel - local table' 2>/dev/null | grep -q IsViewable; then\n"
          << "    xwininfo -name 'krel - local table' >'" << seen.string() << "' 2>&1\n"
          << "    break\n"
          << "  fi\n"
          << "  kill -0 $run 2>/dev/null || break\n"
          << "  sleep 0.1\n"
          << "done\n"
          << "kill -TERM $run 2>/dev/null\n"
          << "wait $run\n"
          << "echo \"run ended $?\" >'" << ended.string() << "'\n";
    }
    const int code = RunShell("timeout 600 xvfb-run -a -s '-screen 0 1280x1024x24' bash '" +
                              driver.string() + "' >/dev/null 2>&1");
    EXPECT_EQ(code, 0);
    const std::string output = ReadFile(out);
    const std::string window = ReadFile(seen);
    EXPECT_NE(output.find("server got request 201001"), std::string::npos) << output;
    EXPECT_NE(output.find("server got request 200110"), std::string::npos) << output;
    // The client announced its window to the hall.
    EXPECT_NE(output.find("message 0x9105"), std::string::npos) << output;
    EXPECT_NE(window.find("\"krel - local table\""), std::string::npos) << window << output;
    EXPECT_NE(window.find("Map State: IsViewable"), std::string::npos) << window;
    // Stopped, the command ends.
    EXPECT_NE(ReadFile(ended).find("run ended"), std::string::npos) << output;

    // Once the command has ended, the client it launched ends too.
    const std::string marker = " launched ";
    const std::size_t at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << output;
    const int pid = std::atoi(output.c_str() + at + marker.size());
    ASSERT_GT(pid, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Alive(pid) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(Alive(pid)) << "the client still runs";
}

} // namespace
