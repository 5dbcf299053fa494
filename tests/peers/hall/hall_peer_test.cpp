/*
 * Runs a client as a child process and judges it by the messages it sends back and by its exit
 * code. Two tests play the hall in-process: they open it, launch the probe, wait for its window,
 * send it copy-data and then close the hall. The third starts the hall program, which launches the
 * probe itself, and follows it through pipes. The tests share a fixture whose private channel
 * folder must exist before any hall opens, and whose pid tells the teardown whether a child is
 * left.
 */
#include "TestHall.h"

#include "platform/qt/HallChannel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class TestHallPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/krel-testhall-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        krel::SetHallChannelFolder(base);
        // The call above serves this process; the variable reaches the hall program, which the
        // last test spawns with this environment.
        setenv("KREL_HALL_DIR", base.c_str(), 1);
    }
    void TearDown() override {
        // A zero time-out only asks whether the child still runs. The pid > 0 test matters because
        // kill with -1 would signal every process the user may signal.
        if (pid > 0 && CTestHall::WaitExit(pid, 0) == -1) {
            kill(pid, SIGKILL);
            CTestHall::WaitExit(pid, 10000);
        }
        krel::SetHallChannelFolder("");
        unsetenv("KREL_HALL_DIR");
        std::system(("rm -rf '" + base + "'").c_str());
    }
    // The value alone tells the probe's replies apart: 0 or 1 for enter data, 100 plus the length
    // for a signature.
    static bool IsNotify(const krel::HallMessage& m, long long value) {
        return m.msg == WM_HALL_SERVER_NOTIFY && m.lParam == value;
    }
    std::string base;
    // Goes back to -1 once a test has the exit code, so that the teardown cannot kill a reused
    // process number.
    pid_t pid = -1;
};

HALLROOMINFO Room() {
    HALLROOMINFO room{};
    std::strcpy(room.szAreaName, "A");
    std::strcpy(room.szRoomName, "R");
    return room;
}

} // namespace

TEST_F(TestHallPeer, LaunchesAnswersSendsAndTheClientEndsWhenTheHallDisappears) {
    CTestHall hall;
    ASSERT_TRUE(hall.Open());
    const HALLCOMMANDLINE launch = hall.MakeLaunch(7, "127.0.0.1", 0, 3, 777, 12, 2, 0);
    pid = hall.Launch(KREL_HALL_PROBE, launch);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(hall.WaitFor(
        [](const krel::HallMessage& m) { return m.msg == WM_HALL_GAME_WINDOW; }, 30000));
    const krel::HallHandle window = hall.GameWindow();
    ASSERT_NE(window, 0u);
    // The announcement is the first message because the probe sends nothing else until copy-data
    // reaches it.
    EXPECT_EQ(hall.Messages()[0].lParam, 12); // the table number

    HALLTABLEINFO table{};
    table.nTableNo = 12;
    // Refused: the record has another chair than the command line.
    ASSERT_TRUE(hall.SendKind(
        COPYDATA_ENTER_INFO,
        CTestHall::BuildEnterInfo(Room(), table, {CTestHall::MakePlayer(777, 3, 0, "me")}, {})));
    ASSERT_TRUE(hall.WaitFor([](const krel::HallMessage& m) { return IsNotify(m, 0); }, 30000));
    // A broken payload is ignored, the next good one accepted.
    std::vector<std::uint8_t> broken =
        CTestHall::BuildEnterInfo(Room(), table, {CTestHall::MakePlayer(777, 2, 0, "me")}, {});
    std::memset(broken.data() + 20, 'x', 64); // area name without its end
    ASSERT_TRUE(hall.SendKind(COPYDATA_ENTER_INFO, broken));
    ASSERT_TRUE(hall.SendKind(COPYDATA_ENTER_INFO,
                              CTestHall::BuildEnterInfo(Room(), table,
                                                        {CTestHall::MakePlayer(777, 2, 0, "我")},
                                                        {}, "新手")));
    ASSERT_TRUE(hall.WaitFor([](const krel::HallMessage& m) { return IsNotify(m, 1); }, 30000));
    // One refusal and one acceptance make 2; a reply to the broken payload would make 3.
    int notifies = 0;
    for (const krel::HallMessage& m : hall.Messages())
        notifies += m.msg == WM_HALL_SERVER_NOTIFY;
    EXPECT_EQ(notifies, 2); // the broken one gave none

    // A signature request, answered by the hall.
    ASSERT_TRUE(hall.SendKind(COPYDATA_CUSTOM, {'s', 'i', 'g', 'n'}));
    // The default signature has 14 characters, so the probe reports 114.
    const long long answered = 100 + static_cast<long long>(std::strlen("test-signature"));
    ASSERT_TRUE(
        hall.WaitFor([&](const krel::HallMessage& m) { return IsNotify(m, answered); }, 30000));
    EXPECT_TRUE(
        hall.WaitFor([](const krel::HallMessage& m) { return m.msg == WM_HALL_GET_SIGN; }, 0));

    hall.Disappear();
    EXPECT_EQ(CTestHall::WaitExit(pid, 30000), 0);
    pid = -1;
}

TEST_F(TestHallPeer, UnansweredSignatureRequestEndsEmpty) {
    CTestHall hall;
    CTestHall::Options options;
    options.answerSignature = false;
    ASSERT_TRUE(hall.Open(options));
    // The child copies the environment when it starts, so the short wait is set just before the
    // launch and removed right after it.
    setenv("KREL_PROBE_SIGN_MS", "300", 1);
    pid = hall.Launch(KREL_HALL_PROBE, hall.MakeLaunch(7, "127.0.0.1", 0, 3, 777, 12, 2, 0));
    unsetenv("KREL_PROBE_SIGN_MS");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(hall.WaitFor(
        [](const krel::HallMessage& m) { return m.msg == WM_HALL_GAME_WINDOW; }, 30000));
    ASSERT_TRUE(hall.SendKind(COPYDATA_CUSTOM, {'s', 'i', 'g', 'n'}));
    // The request came, nothing answered it: the client goes on with an empty signature.
    ASSERT_TRUE(hall.WaitFor([](const krel::HallMessage& m) { return IsNotify(m, 100); }, 30000));
    // Tells a request left unanswered from one never made, since both would end in 100.
    EXPECT_TRUE(
        hall.WaitFor([](const krel::HallMessage& m) { return m.msg == WM_HALL_GET_SIGN; }, 0));
    EXPECT_TRUE(hall.Reports().empty());
    hall.Disappear();
    EXPECT_EQ(CTestHall::WaitExit(pid, 30000), 0);
    pid = -1;
}

TEST_F(TestHallPeer, ProgramLaunchesTheClientAndEndsWithIt) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not hold the parent's ends: with its own copy of in[1] it would never see the
    // end of its input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string prog = KREL_TEST_HALL, a1 = "--table", a2 = "4", a3 = "--chair", a4 = "1",
                a5 = "--", a6 = KREL_HALL_PROBE;
    char* argv[] = {prog.data(), a1.data(), a2.data(), a3.data(),
                    a4.data(),   a5.data(), a6.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);

    // Reads the program's output until the client has accepted the enter data.
    std::string output;
    bool accepted = false;
    // With no output, 600 polls of 100 ms give up after about 60 seconds.
    for (int i = 0; i < 600 && !accepted; ++i) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(n));
            // Searches all the text so far, as a read may stop in the middle of a line. The word
            // after the 1 keeps values such as 114 from matching.
            accepted = output.find("message 0x9107 wParam") != std::string::npos &&
                       output.find("lParam 1 kind") != std::string::npos;
        }
    }
    EXPECT_TRUE(accepted) << output;
    EXPECT_NE(output.find("message 0x9105"), std::string::npos) << output;
    // The hall program reads whole lines, so the newline is needed. Unlike "quit", this lets it
    // wait for the client and pass on its exit code.
    ASSERT_EQ(write(in[1], "disappear\n", 10), 10);
    EXPECT_EQ(CTestHall::WaitExit(pid, 30000), 0);
    pid = -1;
    // The pipes stay open until the exit because the hall program still prints a last line, and
    // writing to a pipe without a reader would raise SIGPIPE.
    close(in[1]);
    close(out[0]);
}
