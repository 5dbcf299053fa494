/*
 * Checks the game's link to the hall: reading and rebuilding the command line, the cipher for copy
 * data, the decoding of payloads, and live traffic between windows. Payload bytes are built the
 * way the hall sends them: EnterData or Bytes lays out the records, Padded fills the last 16-byte
 * block and Encrypt enciphers the result. In the live tests FakeHall plays the hall and FrameInbox
 * the game's frame, and the HallLink fixture provides a temporary channel folder. FakeHall's
 * message list is filled by its endpoint's callback while the test waits, so access to it goes
 * through a mutex.
 */
#include "../platform/qt/qt_test_app.h"
#include "framework/app/HallLink.h"
#include "platform/core/MessageQueue.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the object's memory as it stands, so it suits plain records without pointers.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

// Rounds the size up to whole cipher blocks with zero bytes: 17 becomes 32, while 16 and 0 stay as
// they are.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> v) {
    v.resize((v.size() + 15) / 16 * 16, 0);
    return v;
}

// Expects whole 16-byte blocks, so records go through Padded first. A refusal by the cipher marks
// the running test as failed, but the buffer is still returned.
std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& plain) {
    std::vector<std::uint8_t> out(plain.size());
    EXPECT_TRUE(EncryptCopyData(static_cast<int>(plain.size()), out.data(), plain.data()));
    return out;
}

// The record starts zeroed and the copy leaves out the last byte of the name field, so the name
// ends with a terminator even when it is cut.
PLAYERINFO Player(int userId, int chair, int lookOn, const char* name) {
    PLAYERINFO p{};
    p.nUserID = userId;
    p.nChairNo = chair;
    p.bLookOn = lookOn;
    std::strncpy(p.szUserName, name, sizeof p.szUserName - 1);
    return p;
}

// Enter data: room, table, seated players, lookers-on and an optional level list.
std::vector<std::uint8_t> EnterData(const std::vector<PLAYERINFO>& players,
                                    const std::vector<PLAYERINFO>& lookOns,
                                    const char* levels = nullptr) {
    HALLROOMINFO room{};
    std::strcpy(room.szAreaName, "Area");
    std::strcpy(room.szRoomName, "Room");
    room.nNoticeInterval = 60;
    // This flag tells the decoder whether a level list follows the player records; it has to agree
    // with the block appended at the end.
    room.bLevelNames = levels ? 1 : 0;
    HALLTABLEINFO table{};
    table.nTableNo = 12;
    // The counts are the decoder's only guide to where the seated players end and the lookers-on
    // begin, so they are taken from the same vectors that are appended below.
    table.nPlayerCount = static_cast<int>(players.size());
    table.nLookOnCount = static_cast<int>(lookOns.size());
    std::vector<std::uint8_t> data = Bytes(&room, sizeof room);
    auto append = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    };
    append(&table, sizeof table);
    for (const PLAYERINFO& p : players)
        append(&p, sizeof p);
    for (const PLAYERINFO& p : lookOns)
        append(&p, sizeof p);
    if (levels) {
        // The list has a fixed size whatever its text. The text must be shorter than the block, so
        // that a zero is left to end it.
        char list[kHallLevelListSize] = {};
        std::memcpy(list, levels, std::strlen(levels));
        append(list, sizeof list);
    }
    return data;
}

// A hall of our own in this process: records what reaches its window.
class FakeHall {
public:
    // The callback captures this, so the object must stay at its address while the endpoint is
    // open; tests that need to end it early hold it by pointer or close the endpoint.
    FakeHall() {
        handle = krel::AllocateHallHandle();
        open = endpoint.Open(handle, [this](const krel::HallMessage& m) {
            // The answer given to a sender when the test has set no handler.
            krel::LResult result = 1;
            if (onMessage)
                result = onMessage(m);
            // The lock is taken after the handler has run, so a handler may send messages of its
            // own without holding it. A message therefore counts as received once its handler has
            // finished.
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
            cv.notify_all();
            return result;
        });
    }
    // Blocks until at least n messages are recorded and returns false after 20 seconds. It handles
    // no messages itself, so the callback has to run on another thread.
    bool WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return messages.size() >= n; });
    }
    // Returns a copy made under the lock, which the test can index while further messages arrive.
    std::vector<krel::HallMessage> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    // Read by the callback without the lock, so it has to be set before the first message can
    // arrive.
    std::function<krel::LResult(const krel::HallMessage&)> onMessage;
    krel::HallHandle handle = 0;
    bool open = false;
    krel::HallEndpoint endpoint;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<krel::HallMessage> messages;
};

// Points the channel folder, a process-wide setting, at a new temporary directory for each test,
// so that endpoints of different tests or runs do not meet.
class HallLink : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/krel-halllink-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        krel::SetHallChannelFolder(base);
    }
    void TearDown() override {
        // The setting is changed before the directory is removed, so it does not go on naming a
        // deleted folder.
        krel::SetHallChannelFolder("");
        std::system(("rm -rf '" + base + "'").c_str());
    }
    std::string base;
};

// Collects what CHallLink posts to the frame.
class FrameInbox : public krel::MessageReceiver {
public:
    // lParam carries a heap object whose ownership passes to the receiver; the unique_ptr frees it
    // once the contents are copied. wParam repeats the kind, and both must agree. This runs while
    // the test dispatches the queue, so the received list needs no lock.
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override {
        EXPECT_EQ(msg, krel::kWmCopyData);
        std::unique_ptr<HallCopyData> data(reinterpret_cast<HallCopyData*>(lParam));
        EXPECT_EQ(static_cast<int>(wParam), data->kind);
        received.push_back(*data);
        return 0;
    }
    std::vector<HallCopyData> received;
};

} // namespace

// Fields are separated by '|' and at least nine are required. Counting from 0, the game id is
// field 0, the address 1, table and chair 6 and 7, looking on 8, relaunched 9, title 10, port 11,
// and the two option sets and the room value 12 to 14.
TEST(HallCommandLine, FieldsAndDefaults) {
    struct Case {
        const char* line;
        bool ok;
        int gameId, table, chair, lookOn, relaunched, port;
        const char* address;
        const char* title;
        std::uint32_t roomOptions, gameOptions;
        int roomValue;
    };
    // Surrounding quotes are optional. Text where a number belongs reads as 0 and is no reason for
    // refusal, as the row of letters shows, whereas a number outside its range refuses the whole
    // line.
    const Case cases[] = {
        {"\"7|10.0.0.5|3|1234|9|777|12|2|0\"", true, 7, 12, 2, 0, 0, 21355, "10.0.0.5", "", 0, 0,
         0},
        {"7|10.0.0.5|3|1234|9|777|12|2|0", true, 7, 12, 2, 0, 0, 21355, "10.0.0.5", "", 0, 0, 0},
        {"7|10.0.0.5|3|1234|9|777|12|2|1|0|T|0|4|64|5", true, 7, 12, 2, 1, 0, 21355, "10.0.0.5",
         "T", 4, 64, 5},
        {"\"8|h|1|2|3|4|5|6|0|1|标题|4000|16388|66|9\"", true, 8, 5, 6, 0, 1, 4000, "h", "标题",
         16388, 66, 9},
        {"7|x|3|1234|9|777|12|2", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"\"\"", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"a|b|c|d|e|f|g|h|i", true, 0, 0, 0, 0, 0, 21355, "b", "", 0, 0, 0},
        // Chairs 0 to 7, tables from 0, ports 1 to 65535 (0: the default).
        {"7|h|3|1234|9|777|0|7|0|0|T|65535", true, 7, 0, 7, 0, 0, 65535, "h", "T", 0, 0, 0},
        {"7|h|3|1234|9|777|12|9|0", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"7|h|3|1234|9|777|12|8|0", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"7|h|3|1234|9|777|12|-1|0", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"7|h|3|1234|9|777|-1|2|0", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"7|h|3|1234|9|777|12|2|0|0|T|65536", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
        {"7|h|3|1234|9|777|12|2|0|0|T|-5", false, 0, -1, -1, 0, 0, 0, "", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        HALLCOMMANDLINE launch;
        EXPECT_EQ(ParseHallCommandLine(c.line, kDefaultServerPort, launch), c.ok) << c.line;
        // The remaining columns of a refused row are placeholders and are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(launch.nGameID, c.gameId) << c.line;
        EXPECT_EQ(launch.nTableNo, c.table) << c.line;
        EXPECT_EQ(launch.nChairNo, c.chair) << c.line;
        EXPECT_EQ(launch.bLookOn, c.lookOn) << c.line;
        EXPECT_EQ(launch.bRelaunched, c.relaunched) << c.line;
        EXPECT_EQ(launch.nServerPort, c.port) << c.line;
        EXPECT_STREQ(launch.szServerAddr, c.address) << c.line;
        EXPECT_STREQ(launch.szTitle, c.title) << c.line;
        EXPECT_EQ(launch.dwRoomOptions, c.roomOptions) << c.line;
        EXPECT_EQ(launch.dwGameOptions, c.gameOptions) << c.line;
        EXPECT_EQ(launch.nRoomValue, c.roomValue) << c.line;
    }
    // Missing fields keep what the members held.
    HALLCOMMANDLINE kept;
    kept.bRelaunched = 1;
    std::strcpy(kept.szTitle, "old");
    // Nine fields end with the looking-on flag, so the relaunch flag and the title are absent
    // here.
    ASSERT_TRUE(ParseHallCommandLine("1|a|2|3|4|5|6|1|0", 21355, kept));
    EXPECT_EQ(kept.bRelaunched, 1);
    EXPECT_STREQ(kept.szTitle, "old");

    // Texts longer than their fields are cut on a character boundary.
    const std::string address(40, 'a');
    std::string title;
    for (int i = 0; i < 50; ++i)
        title += "桌"; // 3 bytes each
    HALLCOMMANDLINE cut;
    ASSERT_TRUE(ParseHallCommandLine("1|" + address + "|2|3|4|5|6|1|0|0|" + title, 21355, cut));
    // The address field holds 31 characters and a terminator. The title field has room for 127
    // bytes, and 42 characters of 3 bytes make 126; a 43rd would need 129.
    EXPECT_EQ(std::string(cut.szServerAddr), std::string(31, 'a'));
    EXPECT_EQ(std::strlen(cut.szTitle), 126u);
    EXPECT_TRUE(krel::IsValidUtf8(cut.szTitle));

    // A GBK command line is read as GBK.
    HALLCOMMANDLINE gbk;
    // The member holds UTF-8 whatever the encoding of the line, so the result is compared with the
    // UTF-8 literal.
    ASSERT_TRUE(ParseHallCommandLine("1|a|2|3|4|5|6|1|0|0|" + krel::Utf8ToGbk("游戏"), 21355, gbk));
    EXPECT_STREQ(gbk.szTitle, "游戏");

    char arg0[] = "krel";
    char arg1[] = "\"1|a\"";
    char* argv[] = {arg0, arg1, nullptr};
    // The program name is left out and the quotes are kept, since the parser accepts them. With
    // the program name alone the result is empty.
    EXPECT_EQ(JoinProcessArguments(2, argv), "\"1|a\"");
    EXPECT_EQ(JoinProcessArguments(1, argv), "");
}

TEST(HallCommandLine, RelaunchFormIsExactAndNeverCut) {
    HALLCOMMANDLINE launch;
    ASSERT_TRUE(ParseHallCommandLine("7|10.0.0.5|3|1234|9|777|12|2|1|0|T|0|4|64|5", 21355, launch));
    // The looking-on flag goes out as 0 although the line said 1, and the relaunch flag as 1. The
    // port is written as resolved: the 0 that was read has become 21355.
    EXPECT_EQ(BuildRelaunchCommandLine(launch, launch.nServerPort, 4, 64, 5),
              "\"7|10.0.0.5|3|1234|9|777|12|2|0|1|T|21355|4|64|5\"");
    // The room block's values as they then are, negative bits as signed numbers.
    EXPECT_EQ(BuildRelaunchCommandLine(launch, 4000, 0x80000004u, 2, -1),
              "\"7|10.0.0.5|3|1234|9|777|12|2|0|1|T|4000|-2147483644|2|-1\"");

    // Fills the address and the title to their limits and uses long numbers, so that the rebuilt
    // line passes 255 characters. The closing quote and a second parse show that nothing was lost
    // from its end.
    HALLCOMMANDLINE longest;
    const std::string line = "2147483647|" + std::string(31, 'h') +
                             "|2147483647|2147483647|2147483647|2147483647|2147483647|"
                             "7|1|0|" +
                             std::string(127, 't') + "|65535|-1|-1|-2147483647";
    ASSERT_TRUE(ParseHallCommandLine(line, 21355, longest));
    const std::string relaunch =
        BuildRelaunchCommandLine(longest, longest.nServerPort, longest.dwRoomOptions,
                                 longest.dwGameOptions, longest.nRoomValue);
    EXPECT_GT(relaunch.size(), 255u);
    EXPECT_EQ(relaunch.back(), '"');
    HALLCOMMANDLINE again;
    ASSERT_TRUE(ParseHallCommandLine(relaunch, 21355, again));
    EXPECT_EQ(std::string(again.szTitle), std::string(127, 't'));
    EXPECT_EQ(again.nRoomValue, -2147483647);
    EXPECT_EQ(again.bRelaunched, 1);
    // The first line asked for looking on; the relaunch form drops that, so the second parse finds
    // 0.
    EXPECT_EQ(again.bLookOn, 0);
}

TEST(HallCipher, AesEcbUnderTheHallKey) {
    // The key is shared by the whole process, so the test starts from the default key and puts it
    // back at the end for the tests that follow.
    ResetHallMessageKey();
    std::vector<std::uint8_t> plain(32);
    for (int i = 0; i < 32; ++i)
        plain[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> cipher = Encrypt(plain);
    // A fixed expected text pins the key and the mode; a round trip alone would also succeed if
    // both directions changed together.
    const char* golden = "d36b0019f3c72074b10060410e2bf8ec09ff81ace3253247da2355402b01955b";
    std::string hex;
    for (std::uint8_t b : cipher) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    EXPECT_EQ(hex, golden);
    std::vector<std::uint8_t> back(32);
    EXPECT_TRUE(DecryptCopyData(32, back.data(), cipher.data()));
    EXPECT_EQ(back, plain);

    // Sizes that are zero, negative, not a multiple of 16 or above the cap must be refused before
    // any byte is touched. The last size is far larger than both buffers, and the 0xAA filling
    // shows that the output was left alone.
    for (int bad : {0, 15, 17, -16, static_cast<int>(krel::kMaxHallCopyData) + 16}) {
        std::vector<std::uint8_t> out(64, 0xAA);
        EXPECT_FALSE(DecryptCopyData(bad, out.data(), cipher.data())) << bad;
        EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0xAA));
    }
    EXPECT_FALSE(SetHallMessageKeyHex("zz"));
    ASSERT_TRUE(SetHallMessageKeyHex("000102030405060708090a0b0c0d0e0f"));
    // Shows that the new key is really in use: the same plain bytes now give a different result.
    EXPECT_NE(Encrypt(plain), cipher);
    ResetHallMessageKey();
    EXPECT_EQ(Encrypt(plain), cipher);
}

// Decodes one good block, then a series of copies with one defect each. The decoder must refuse
// counts, chairs, missing terminators and sizes that do not fit, instead of returning part of the
// data.
TEST(HallPayloads, EnterInfoGoodAndBad) {
    const std::vector<PLAYERINFO> players = {Player(777, 2, 0, "me"), Player(55, 5, 0, "other")};
    const std::vector<PLAYERINFO> lookOns = {Player(99, 2, 1, "watcher")};
    // The hall writes GBK.
    const std::string levels = krel::Utf8ToGbk("新手|入门||高手");
    const std::vector<std::uint8_t> good = EnterData(players, lookOns, levels.c_str());
    auto info = DecodeEnterInfo(good.data(), good.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->players.size(), 2u);
    EXPECT_EQ(info->lookOns.size(), 1u);
    // An empty name ends the list, so the name after the double bar is not taken.
    EXPECT_EQ(info->levelNames, (std::map<int, std::string>{{0, "新手"}, {1, "入门"}}));

    // Padding from the cipher's blocks is allowed.
    const std::vector<std::uint8_t> padded = Padded(good);
    EXPECT_TRUE(DecodeEnterInfo(padded.data(), padded.size()).has_value());

    // Works on a fresh copy each time, so a row fails for its own defect and not for an earlier
    // one.
    auto mutate = [&](auto change) {
        std::vector<std::uint8_t> v = good;
        change(v);
        return v;
    };
    // Copies the bytes because the offset within the vector need not be aligned for an int.
    auto setInt = [](std::vector<std::uint8_t>& v, std::size_t at, std::int32_t value) {
        std::memcpy(&v[at], &value, 4);
    };
    const std::size_t tableAt = sizeof(HALLROOMINFO);
    const std::size_t firstPlayer = kHallEnterHeadSize;
    struct Bad {
        const char* what;
        std::vector<std::uint8_t> data;
    };
    // The offsets follow the record layout: the table's counts are at 8 and 12, a player's name is
    // at 20 and the chair at 144, and records are 320 bytes apart. With the count raised to 3, the
    // looker-on would be taken as a player and the data would end one record too soon.
    const Bad bad[] = {
        {"shorter than the head", std::vector<std::uint8_t>(good.begin(), good.begin() + 619)},
        {"one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"9 players", mutate([&](auto& v) { setInt(v, tableAt + 8, 9); })},
        {"negative players", mutate([&](auto& v) { setInt(v, tableAt + 8, -1); })},
        {"65 lookers-on", mutate([&](auto& v) { setInt(v, tableAt + 12, 65); })},
        {"more players than sent", mutate([&](auto& v) { setInt(v, tableAt + 8, 3); })},
        {"chair 8", mutate([&](auto& v) { setInt(v, firstPlayer + 144, 8); })},
        {"chair -1", mutate([&](auto& v) { setInt(v, firstPlayer + 320 + 144, -1); })},
        {"area name unterminated", mutate([&](auto& v) { std::memset(&v[20], 'A', 64); })},
        {"player name unterminated",
         mutate([&](auto& v) { std::memset(&v[firstPlayer + 20], 'n', 32); })},
        {"level list unterminated",
         mutate([&](auto& v) { std::memset(&v[v.size() - 360], 'x', 360); })},
        {"over the cap", std::vector<std::uint8_t>(krel::kMaxHallCopyData + 16, 0)},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(DecodeEnterInfo(b.data.data(), b.data.size()).has_value()) << b.what;
    // A null pointer is refused even when the size given would be acceptable.
    EXPECT_FALSE(DecodeEnterInfo(nullptr, 1000).has_value());

    // No level list: none expected, none read.
    const std::vector<std::uint8_t> plain = EnterData(players, {});
    auto noLevels = DecodeEnterInfo(plain.data(), plain.size());
    ASSERT_TRUE(noLevels.has_value());
    EXPECT_TRUE(noLevels->levelNames.empty());
}

// SetEnterInfo returns true if the own user is found with the expected chair and looking-on flag.
// User 777 sits on chair 2, so chair 3 is refused, and so is the same chair as a looker-on.
TEST(HallPayloads, SetEnterInfoFindsTheOwnUserWithItsChairAndFlag) {
    const std::vector<std::uint8_t> data = EnterData(
        {Player(777, 2, 0, "me"), Player(55, 5, 0, "other")}, {Player(99, 2, 1, "w")}, "A|B");
    const auto info = DecodeEnterInfo(data.data(), data.size());
    ASSERT_TRUE(info.has_value());
    struct Case {
        int user, lookOn, chair;
        bool accepted;
    };
    for (const Case c : {Case{777, 0, 2, true}, Case{777, 0, 3, false}, Case{777, 1, 2, false},
                         Case{99, 1, 2, true}, Case{1234, 0, 2, false}}) {
        HALLROOMINFO room{};
        HALLTABLEINFO table{};
        PLAYERINFO seats[kSeatCount] = {};
        PLAYERINFO lookOns[kLookOnCount] = {};
        seats[0] = Player(11, 0, 0, "kept");
        lookOns[5] = Player(12, 0, 1, "kept too");
        std::map<int, std::string> levels;
        HallEnterTarget target{&room, &table, seats, lookOns, &levels, c.user, c.lookOn, c.chair};
        // The checks below run for refused cases too: the target is filled whatever the result
        // says.
        EXPECT_EQ(SetEnterInfo(*info, target), c.accepted) << c.user << " " << c.chair;
        // Seated players are stored by chair number, so chair 2 goes to index 2. Lookers-on are
        // stored from slot 0 in the order sent: user 99 watches chair 2 but lands in slot 0.
        EXPECT_EQ(seats[2].nUserID, 777);
        EXPECT_EQ(seats[5].nUserID, 55);
        EXPECT_EQ(seats[0].nUserID, 11); // a seat not named keeps its record
        EXPECT_EQ(lookOns[0].nUserID, 99);
        EXPECT_EQ(lookOns[5].nUserID, 12);
        EXPECT_EQ(table.nTableNo, 12);
        EXPECT_STREQ(room.szRoomName, "Room");
        EXPECT_EQ(levels, (std::map<int, std::string>{{0, "A"}, {1, "B"}}));
    }
}

TEST(HallPayloads, LevelNamesSplitByCharactersNotBytes) {
    // "亅" is 0x81 0x7C in GBK: its second byte is '|'.
    const std::string list = krel::Utf8ToGbk("亅甲|乙");
    // The size passed includes the terminator. A split by bytes would cut the first character in
    // half and yield three names.
    EXPECT_EQ(ParseLevelNames(list.c_str(), list.size() + 1),
              (std::map<int, std::string>{{0, "亅甲"}, {1, "乙"}}));
    std::string many;
    for (int i = 0; i < 70; ++i)
        many += "n|";
    const auto names = ParseLevelNames(many.c_str(), many.size() + 1);
    // Of the 70 names sent the first 60 are kept; the surplus is dropped without refusing the
    // list.
    EXPECT_EQ(names.size(), 60u);
    // An empty first name ends the list at once, so the name behind it is not read.
    EXPECT_TRUE(ParseLevelNames("|a", 3).empty());
    EXPECT_TRUE(ParseLevelNames("", 1).empty());
}

TEST(HallPayloads, OtherKinds) {
    const PLAYERINFO joined = Player(321, 1, 1, "new");
    const auto decoded = DecodePlayerInfo(&joined, sizeof joined);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->nUserID, 321);
    // One byte less than the record is refused.
    EXPECT_FALSE(DecodePlayerInfo(&joined, 319).has_value());
    PLAYERINFO badName = joined;
    // Fills the field to its last byte, so that no terminator is left in it.
    std::memset(badName.szNickName, 'x', sizeof badName.szNickName);
    EXPECT_FALSE(DecodePlayerInfo(&badName, sizeof badName).has_value());
    PLAYERINFO badWatch = joined;
    std::memset(badWatch.szWatchText, 'x', sizeof badWatch.szWatchText);
    EXPECT_FALSE(DecodePlayerInfo(&badWatch, sizeof badWatch).has_value());

    // Kind 4: the first free slot; all 64 taken changes nothing.
    PLAYERINFO lookOns[kLookOnCount] = {};
    lookOns[0].nUserID = 5;
    // A user id of 0 marks a free slot. Slot 0 is taken, so the new looker-on goes to slot 1, and
    // that index is the result.
    EXPECT_EQ(AddLookOn(joined, lookOns), 1);
    // Occupies the slots that are still free and leaves the two users already there.
    for (PLAYERINFO& p : lookOns)
        p.nUserID = p.nUserID ? p.nUserID : 6;
    EXPECT_EQ(AddLookOn(Player(999, 0, 1, "late"), lookOns), -1);
    for (const PLAYERINFO& p : lookOns)
        EXPECT_NE(p.nUserID, 999);

    // Kind 6.
    const HALLPLAYEREXIT exit{1234, 55, 12, 5};
    const auto ex = DecodePlayerExit(&exit, sizeof exit);
    ASSERT_TRUE(ex.has_value());
    EXPECT_TRUE(IsPlayerExitForTable(*ex, 12, 1234));
    EXPECT_FALSE(IsPlayerExitForTable(*ex, 11, 1234));
    EXPECT_FALSE(IsPlayerExitForTable(*ex, 12, 1235));
    EXPECT_FALSE(DecodePlayerExit(&exit, 15).has_value());

    // Kind 14.
    SIGNREPLY reply{};
    reply.nUserID = 777;
    std::strcpy(reply.szSign, "S");
    reply.nRequestToken = 3;
    EXPECT_TRUE(DecodeSignReply(&reply, sizeof reply).has_value());
    EXPECT_FALSE(DecodeSignReply(&reply, 271).has_value());
    // A text filling all 256 bytes is cut to 255, not dropped; a double-byte
    // character across the cut goes whole.
    std::memset(reply.szSign, 's', sizeof reply.szSign);
    auto full = DecodeSignReply(&reply, sizeof reply);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(std::string(full->szSign), std::string(255, 's'));
    // 0xB0 at index 254 is the first half of a double-byte character. Cutting to 255 bytes would
    // keep that half alone, so the text ends at 254.
    reply.szSign[254] = '\xB0';
    reply.szSign[255] = '\xA1';
    full = DecodeSignReply(&reply, sizeof reply);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(std::string(full->szSign), std::string(254, 's'));
}

// Sends two reports and withholds a third. The report crosses as plain bytes, without the cipher,
// as 47 ints of which the first nine carry values.
TEST_F(HallLink, ReportsTheirKindsAndTheRelaunchSilence) {
    FakeHall hall;
    ASSERT_TRUE(hall.open);
    HallReportValues values;
    values.mainWindow = 4242;
    values.userId = 777;
    values.tableNo = 12;
    values.chairNo = 2;
    values.newVersionMajor = 5;
    values.lookOn = 0;
    values.offlineInGame = 1000;
    values.gameId = 7;
    values.newVersionMinor = 1;
    EXPECT_TRUE(ReportToHall(hall.handle, values, false));
    values.offlineInGame = 0;
    values.mainWindow = 0; // a failed start-up
    EXPECT_TRUE(ReportToHall(hall.handle, values, false));
    // The result is false and nothing is sent, which is why exactly two messages are expected
    // below.
    EXPECT_FALSE(ReportToHall(hall.handle, values, true)); // relaunching: none
    ASSERT_TRUE(hall.WaitFor(2));
    const auto messages = hall.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The order of these values is the wire order of the report, which differs from the order in
    // which the members are set above.
    const int expected[9] = {4242, 777, 12, 2, 5, 0, 1000, 7, 1};
    EXPECT_EQ(messages[0].msg, krel::kWmCopyData);
    EXPECT_EQ(messages[0].dwData, 5u);
    EXPECT_EQ(messages[0].wParam, 4242u);
    ASSERT_EQ(messages[0].data.size(), 188u);
    HALLREPORT report;
    std::memcpy(&report, messages[0].data.data(), sizeof report);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(report.values[i], expected[i]) << i;
    for (int i = 9; i < 47; ++i)
        EXPECT_EQ(report.values[i], 0) << i;
    // The second report, with neither a main window nor an offline value, goes out as kind 2,
    // where the first was kind 5.
    EXPECT_EQ(messages[1].dwData, 2u);
    EXPECT_EQ(messages[1].wParam, 0u);
    hall.endpoint.Close();
    EXPECT_FALSE(ReportToHall(hall.handle, values, false)); // no hall window: skipped
}

// The three calls share one form: the game's window in wParam and the number in lParam. The
// announcement is sent, so the caller waits for the hall, while the other two are posted; the sent
// flag tells them apart.
TEST_F(HallLink, WindowMessagesToTheHall) {
    FakeHall hall;
    ASSERT_TRUE(hall.open);
    EXPECT_TRUE(AnnounceGameWindow(hall.handle, 4242, 12));
    EXPECT_TRUE(PostHallServerNotify(hall.handle, 4242, 7));
    EXPECT_TRUE(PostHallUserInfo(hall.handle, 4242, 55));
    ASSERT_TRUE(hall.WaitFor(3));
    const auto m = hall.Messages();
    EXPECT_EQ(m[0].msg, WM_HALL_GAME_WINDOW);
    EXPECT_TRUE(m[0].sent);
    EXPECT_EQ(m[0].wParam, 4242u);
    EXPECT_EQ(m[0].lParam, 12);
    EXPECT_EQ(m[1].msg, WM_HALL_SERVER_NOTIFY);
    EXPECT_FALSE(m[1].sent);
    EXPECT_EQ(m[1].lParam, 7);
    EXPECT_EQ(m[2].msg, WM_HALL_USERINFO);
    EXPECT_EQ(m[2].lParam, 55);
    hall.endpoint.Close();
    EXPECT_FALSE(AnnounceGameWindow(hall.handle, 4242, 12));
}

// Nine blocks go to the link's main window and five must come out at the frame, in order. The
// other four are dropped by the link without any message to the frame.
TEST_F(HallLink, CopyDataReachesTheFrameDecipheredAndBadOnesAreIgnored) {
    auto queue = std::make_shared<krel::MessageQueue>();
    FrameInbox inbox;
    const krel::MessageTarget frame = krel::RegisterTarget(inbox, queue);
    CHallLink link;
    ASSERT_TRUE(link.Open(frame));
    const krel::HallHandle window = link.MainWindowHandle();
    ASSERT_NE(window, 0u);
    EXPECT_NE(window, link.WaitWindowHandle());

    const PLAYERINFO player = Player(321, 1, 1, "p");
    const std::vector<std::uint8_t> enter = Padded(EnterData({Player(777, 2, 0, "me")}, {}));
    const std::vector<std::uint8_t> one = Padded(Bytes(&player, sizeof player));
    const HALLPLAYEREXIT exit{1, 2, 3, 4};
    const std::vector<std::uint8_t> six = Padded(Bytes(&exit, sizeof exit));
    const std::vector<std::uint8_t> custom(48, 0x5A);
    struct Send {
        int kind;
        std::vector<std::uint8_t> bytes;
        bool encipher;
    };
    // The two rows that are not enciphered have sizes the cipher does not take, so their bytes are
    // sent raw.
    const std::vector<Send> sends = {
        {COPYDATA_ENTER_INFO, enter, true},
        {COPYDATA_LOOKON_JOIN, one, true},
        {COPYDATA_PLAYER_EXIT, six, true},
        {COPYDATA_SHOW_PLAYER, one, true},
        {COPYDATA_CUSTOM, custom, true},
        {COPYDATA_LOOKON_JOIN, std::vector<std::uint8_t>(321, 1), false}, // not a multiple of 16
        {COPYDATA_PLAYER_EXIT, {}, false},                                // empty
        {3, std::vector<std::uint8_t>(32, 1), true},                      // a kind we do not read
        {COPYDATA_SIGN_REPLY, std::vector<std::uint8_t>(272, 1), true},   // for the wait window
    };
    for (const Send& s : sends) {
        const std::vector<std::uint8_t> wire = s.encipher ? Encrypt(s.bytes) : s.bytes;
        // Delivery succeeds for the bad rows as well: the sender is not told that the link ignored
        // the contents.
        EXPECT_TRUE(krel::HallSendCopyData(window, 1234, static_cast<std::uint32_t>(s.kind),
                                           wire.data(), wire.size(), 5000));
    }
    // Waits for up to 200 turns of 50 ms, about 10 seconds. The final dispatch then empties the
    // queue, so that a sixth message passed on by mistake would be counted.
    for (int i = 0; i < 200 && inbox.received.size() < 5; ++i)
        queue->DispatchOne(50);
    queue->DispatchPending();
    ASSERT_EQ(inbox.received.size(), 5u);
    EXPECT_EQ(inbox.received[0].kind, COPYDATA_ENTER_INFO);
    // The frame gets the deciphered bytes still with their zero padding; decoding the record is
    // left to the receiver.
    EXPECT_EQ(inbox.received[0].data, enter);
    EXPECT_EQ(inbox.received[1].data, one);
    EXPECT_EQ(inbox.received[2].data, six);
    EXPECT_EQ(inbox.received[3].kind, COPYDATA_SHOW_PLAYER);
    EXPECT_EQ(inbox.received[4].data, custom);
    // The link is closed before its target is unregistered, since it posts to that target as long
    // as it is open.
    link.Close();
    EXPECT_FALSE(krel::HallWindowExists(window));
    krel::UnregisterTarget(frame);
}

TEST_F(HallLink, SignatureAnsweredWrongUserUnknownTokenAndLateReply) {
    CHallLink link;
    auto queue = std::make_shared<krel::MessageQueue>();
    FrameInbox inbox;
    const krel::MessageTarget frame = krel::RegisterTarget(inbox, queue);
    ASSERT_TRUE(link.Open(frame));
    FakeHall hall;
    ASSERT_TRUE(hall.open);
    // Atomic because the test changes these between requests while the hall's handler reads them
    // on the endpoint's thread.
    std::atomic<int> replyUser{777};
    std::atomic<std::uint32_t> tokenShift{0};
    std::atomic<bool> fullField{false};
    // Answers a signature request from inside the handler: the reply goes to the window named in
    // wParam and carries the token from lParam, by which the waiting side finds its request. A
    // shift of 100 turns that token into one that was not given out.
    hall.onMessage = [&](const krel::HallMessage& m) -> krel::LResult {
        if (m.msg != WM_HALL_GET_SIGN)
            return 0;
        SIGNREPLY reply{};
        reply.nUserID = replyUser;
        std::strcpy(reply.szSign, "sig-abc");
        if (fullField) {
            std::memset(reply.szSign, 'q', sizeof reply.szSign); // no terminator
        }
        reply.nRequestToken = static_cast<std::uint32_t>(m.lParam) + tokenShift;
        const std::vector<std::uint8_t> wire = Encrypt(Padded(Bytes(&reply, sizeof reply)));
        krel::HallSendCopyData(static_cast<krel::HallHandle>(m.wParam), 0, COPYDATA_SIGN_REPLY,
                               wire.data(), wire.size(), 5000);
        return 0;
    };
    CSignRequestList& requests = link.SignRequests();
    EXPECT_EQ(RequestSignature(hall.handle, link.WaitWindowHandle(), 777, requests), "sig-abc");
    // A signature filling its whole field arrives cut to 255 bytes.
    fullField = true;
    EXPECT_EQ(RequestSignature(hall.handle, link.WaitWindowHandle(), 777, requests),
              std::string(255, 'q'));
    fullField = false;
    // Another user's reply ends the wait with an empty text.
    replyUser = 55;
    EXPECT_EQ(RequestSignature(hall.handle, link.WaitWindowHandle(), 777, requests), "");
    // Finished requests stay in the list, so it counts the good, the cut and the wrong-user
    // request alike.
    EXPECT_EQ(requests.Size(), 3u);

    // A reply naming no request of ours changes nothing; the wait runs out
    // (on the virtual clock, at once).
    replyUser = 777;
    tokenShift = 100;
    {
        krel::VirtualClock clock;
        // The wait then runs on the virtual clock. The backend is a global pointer to a local
        // object, so it must be reset before the block ends.
        krel::SetTimerBackend(&clock);
        EXPECT_EQ(RequestSignature(hall.handle, link.WaitWindowHandle(), 777, requests), "");
        EXPECT_GE(clock.NowMs(), kSignatureWaitMs);
        krel::SetTimerBackend(nullptr);
    }
    // Its records stay; a reply after the wait leaves them as they were.
    SIGNREPLY late{};
    late.nUserID = 777;
    std::strcpy(late.szSign, "late");
    // Token 4 belongs to the fourth request, the one whose wait ran out. Once that wait has ended
    // its reply is turned down just like one with an unknown token.
    late.nRequestToken = 4;
    EXPECT_FALSE(requests.HandleReply(late));
    SIGNREPLY unknown = late;
    unknown.nRequestToken = 999;
    EXPECT_FALSE(requests.HandleReply(unknown));

    // Without a hall window: at once, and no request is made.
    hall.endpoint.Close();
    EXPECT_EQ(RequestSignature(hall.handle, link.WaitWindowHandle(), 777, requests), "");
    // Still the four from before: the missing hall is noticed before a request is recorded.
    EXPECT_EQ(requests.Size(), 4u);
    link.Close();
    krel::UnregisterTarget(frame);
}

TEST_F(HallLink, WatchdogEndsTheLoopWhenTheHallDisappears) {
    krel::test::EnsureQtApp();
    // Held by pointer so that the hall can be destroyed while the event loop runs; its handle is
    // copied first, because the checks go on after it is gone.
    auto hall = std::make_unique<FakeHall>();
    ASSERT_TRUE(hall->open);
    const krel::HallHandle handle = hall->handle;
    int quits = 0;
    // While the hall exists the result is true and the callback is not run.
    EXPECT_TRUE(CheckHallAlive(handle, [&] { ++quits; }));
    EXPECT_EQ(quits, 0);

    // The frame's timer checks the hall; when the hall goes, the loop ends with 0.
    QEventLoop loop;
    int checks = 0;
    krel::TimerTable timers([&](int id) {
        EXPECT_EQ(id, 1);
        ++checks;
        CheckHallAlive(handle, [&] { loop.exit(0); });
    });
    timers.SetTimer(1, 20);
    // The checks come every 20 ms. Those in the first 100 ms find the hall; the first one after
    // its end calls the callback, which leaves the loop with 0.
    QTimer::singleShot(100, [&] { hall.reset(); });
    QTimer::singleShot(20000, [&] { loop.exit(99); }); // only when the watchdog failed
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_GE(checks, 1);
    // With the hall gone the result is false and the callback runs once for this call.
    EXPECT_FALSE(CheckHallAlive(handle, [&] { ++quits; }));
    EXPECT_EQ(quits, 1);
}
