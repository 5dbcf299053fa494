/*
 * Runs the daily log against a temporary folder and a clock the test sets, then compares the day
 * files byte for byte. Folder, clock, name and flags are set through free functions and outlive a
 * single test, so the fixture resets them before and after each one. A line is the time stamp, two
 * spaces, the text and, unless the flags leave it out, "\r\n".
 */
#include "base/DailyLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Takes calendar values and converts them to the tm counting, where years start at 1900 and months
// at 0: 2026 and 12 become 126 and 11.
std::tm At(int year, int month, int day, int h, int m, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

class DailyLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "krel-log-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so after this call pattern holds the
        // real folder name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The log puts the file name straight after the folder, so the slash has to be part of it.
        dir = pattern + "/";
        QbrLogReset();
        QbrLogSetFolder(dir);
        SetTime(At(2026, 12, 17, 23, 59, 59));
    }
    void TearDown() override {
        QbrLogTerm();
        // The clock function captures this fixture, so it must be replaced before the fixture is
        // destroyed.
        QbrLogSetClock({});
        QbrLogSetFolder("");
        QbrLogReset();
        fs::remove_all(dir);
    }
    void SetTime(std::tm t) {
        now = t;
        QbrLogSetClock([this] { return now; });
    }
    std::string Read(const std::string& name) {
        // Binary mode keeps "\r\n" as written, which the comparisons depend on.
        std::ifstream in(dir + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t FileCount() {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }

    std::string dir;
    std::tm now{};
};

} // namespace

TEST_F(DailyLogTest, LinesGoToTheFileOfTheirDay) {
    ASSERT_TRUE(QbrLogInit("Game", 0xA001D));
    QbrLog("a");
    // Only the clock moves, two seconds past midnight. The log is not set up again, so the file
    // must be chosen anew for each line.
    SetTime(At(2026, 12, 18, 0, 0, 1));
    QbrLog("%s %d", "b", 7);
    EXPECT_EQ(Read("Game20261217.log"), "2026/12/17  23:59:59  a\r\n");
    EXPECT_EQ(Read("Game20261218.log"), "2026/12/18  00:00:01  b 7\r\n");
    SetTime(At(2026, 12, 18, 9, 5, 3));
    QbrLogWriteLine("c");
    EXPECT_EQ(Read("Game20261218.log"), "2026/12/18  00:00:01  b 7\r\n2026/12/18  09:05:03  c\r\n");
    // The path follows the time passed in, not the clock.
    EXPECT_EQ(QbrLogFilePath(At(2027, 1, 2, 0, 0, 0)), dir + "Game20270102.log");
}

TEST_F(DailyLogTest, DefaultsAndFlags) {
    QbrLog("default");
    EXPECT_EQ(Read("QBRLog20261217.log"), "2026/12/17  23:59:59  default\r\n");
    // A null name leads to the default file again, and the new line is appended to what is there.
    ASSERT_TRUE(QbrLogInit(nullptr, 0x80000)); // without the line end
    QbrLog("x");
    EXPECT_EQ(Read("QBRLog20261217.log"),
              "2026/12/17  23:59:59  default\r\n2026/12/17  23:59:59  x");
    for (std::uint32_t flags : {0x2001Du, 0x8u, ~QBRLOG_FILE}) {
        ASSERT_TRUE(QbrLogInit("Quiet", flags));
        QbrLog("nothing");
        QbrLogWriteLine("nothing");
        EXPECT_FALSE(fs::exists(dir + "Quiet20261217.log")) << flags;
    }
    // The single file is the default one; the quiet rounds created none.
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(DailyLogTest, LongTextIsCutSoTheLineEndFits) {
    ASSERT_TRUE(QbrLogInit("Game", 0xA001D));
    std::string text(5000, 'x');
    QbrLogWriteLine(text.c_str());
    std::string line = Read("Game20261217.log");
    // 4095 is 22 for the time stamp, 4071 of text and 2 for the line end. The text gives way,
    // never the line end.
    ASSERT_EQ(line.size(), 4095u);
    EXPECT_EQ(line.substr(0, 22), "2026/12/17  23:59:59  ");
    EXPECT_EQ(line.substr(4093), "\r\n");
    EXPECT_EQ(line.substr(22, 4071), std::string(4071, 'x'));

    // QbrLog formats into the same bound; a multi-byte character is never split.
    fs::remove(dir + "Game20261217.log");
    // The leading "a" shifts the three-byte characters by one. A plain cut at 4071 bytes would
    // keep "a", 1356 whole characters and two bytes of the next.
    std::string wide = "a";
    for (int i = 0; i < 2000; ++i)
        wide += "中";
    QbrLog("%s", wide.c_str());
    line = Read("Game20261217.log");
    EXPECT_LE(line.size(), 4095u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    std::string body = line.substr(22, line.size() - 24);
    EXPECT_EQ(body.size() % 3, 1u); // "a" and whole characters
    EXPECT_GT(body.size(), 4060u);
}

TEST_F(DailyLogTest, RefusesOverlongNameAndLosesLinesItCannotWrite) {
    ASSERT_TRUE(QbrLogInit("Game", 0xA001D));
    // A refused name leaves the earlier setup in force, so the next line still goes to the Game
    // file with its line end.
    EXPECT_FALSE(QbrLogInit(std::string(260, 'n').c_str(), 0));
    QbrLog("kept name");
    EXPECT_TRUE(fs::exists(dir + "Game20261217.log"));
    // The log does not create a missing folder; the line is dropped without an error to the
    // caller.
    QbrLogSetFolder(dir + "missing/");
    QbrLog("lost");
    EXPECT_EQ(Read("Game20261217.log"), "2026/12/17  23:59:59  kept name\r\n");
}

TEST_F(DailyLogTest, ThreadsWriteWholeLines) {
    ASSERT_TRUE(QbrLogInit("Game", 0xA001D));
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread has its own letter and length, from 100 times 'a' to 250 times 'd', so a
            // line mixed from two threads cannot match.
            std::string text(100 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                QbrLog("%s", text.c_str());
        });
    for (auto& t : threads)
        t.join();
    std::istringstream in(Read("Game20261217.log"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.back(), '\r');
        // getline removes '\n' but leaves '\r', hence 23: the 22 of the time stamp and one for
        // '\r'.
        std::string body = line.substr(22, line.size() - 23);
        int t = body[0] - 'a';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(body, std::string(100 + t * 50, body[0]));
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}
