/*
 * Sends notification ids with hand-built byte bodies to the handler and checks what comes out on
 * the other side. The fixture seats a small cast of users and joins the handler to an app and a
 * frame; pane calls land in a shared journal, dialogs in a vector, and sounds and disconnects are
 * counted on the app. Bodies are filled at fixed byte offsets, so the numbers in the tests spell
 * out the layout that the handler reads. Several tests send an almost right body first and the
 * right one after it, so that a silent drop can be told from a handler that never acts.
 */
#include "framework/net/NotifyHandler.h"

#include "frame_fixture.h"
#include "framework/app/FrameworkHelpers.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace frametest;

// A dispatcher that records what reached the game's hook.
class TestHandler : public CGameNotifyHandler {
public:
    // Only the pointer is kept, not the bytes, so a test must read startData while the memory
    // behind it is still alive; the random-table test holds its body in a local until it has done
    // so.
    void OnRandomTableStart(const void* data, int length) override {
        startData = data;
        startLength = length;
        ++starts;
    }
    const void* startData = nullptr;
    // Starts at -1 so that a call with an empty record, length 0, would differ from no call at
    // all.
    int startLength = -1;
    int starts = 0;
};

// Holds one app, one frame and one handler per test. The own user is 10, in chair 0 of table 3; 5
// and 6 sit in chairs 1 and 2, and 40 is a looker-on at chair 1. The tests use these ids and
// chairs as literals, so a change to the cast has to be followed through their bodies.
class NotifyTest : public ::testing::Test {
protected:
    // The order matters: the Qt application, the dispatcher and the timer backend have to be in
    // place before the frame is created, and the app needs its records before a notification looks
    // a user up.
    void SetUp() override {
        krel::test::EnsureQtApp();
        krel::InstallQtDispatcher();
        // With the virtual clock as backend, timers follow the test's clock and not real time, so
        // a slow machine cannot make one fall due in the middle of a check.
        krel::SetTimerBackend(&clock);
        ASSERT_TRUE(dir.isValid());
        // The channel lives in a directory of its own for each test, which keeps messages apart
        // from those of other processes and other tests.
        krel::SetHallChannelFolder(dir.path().toStdString() + "/channel");
        app = std::make_unique<TestApp>();
        app->handler = &handler;
        app->m_nUserID = 10;
        app->m_nTableNo = 3;
        app->m_nChairNo = 0;
        app->m_Seats[0] = MakePlayer(10, 3, 0, "我自己");
        app->m_Seats[1] = MakePlayer(5, 3, 1, "李四");
        // The one record with a second name; the test of a watched player leaving expects it in
        // square brackets after the first name.
        app->m_Seats[2] = MakePlayer(6, 3, 2, "张三", "小张");
        app->m_LookOns[0] = MakePlayer(40, 3, 1, "看客", "", 1);
        frame = std::make_unique<TestFrame>(journal);
        ASSERT_TRUE(frame->Create());
        app->SetMainWindow(frame.get());
        // Boxes are recorded, not shown.
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            // The parameters are copied, so they can be checked after the box's caller has
            // returned. IDOK answers at once, as if the user had pressed the first button.
            boxes.push_back(p);
            return IDOK;
        });
    }
    void TearDown() override {
        // The runner captured the fixture, so it has to go before the fixture does.
        CGameApp::SetMessageDialogRunner({});
        app->SetMainWindow(nullptr);
        // The frame records into the journal, which is declared after it and would therefore be
        // destroyed first. Resetting the frame here keeps the journal alive for as long as the
        // frame is.
        frame.reset();
        app.reset();
        // The clock is a member of the fixture, so the global backend must let go of it, and does
        // so after the frame and the app are gone.
        krel::SetTimerBackend(nullptr);
    }

    void Notify(int id, const std::vector<std::uint8_t>& body) {
        // The length passed is exactly the vector's size, which lets a test choose how many bytes
        // the handler may read.
        handler.OnNotify(id, body.data(), static_cast<int>(body.size()));
    }
    // Anything the notification changed that these tests can see.
    std::size_t Effects() const { return journal.calls.size() + boxes.size() + app->sounds.size(); }

    krel::VirtualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<TestFrame> frame;
    TestHandler handler;
    Journal journal;
    std::vector<MessageDialogParams> boxes;
};

TEST_F(NotifyTest, TableEndBoxesShowTheirTextsAndCountdownsAndCloseTheWindow) {
    Body outOfHours(92);
    // The number of periods stands at 8, the starts from 28 and the ends from 60, four bytes
    // apart. Times are hours times 100 plus minutes: 900 to 1130 is shown as 9点00分 ~ 11点30分.
    outOfHours.Int(8, 2).Int(28, 900).Int(32, 1800).Int(60, 1130).Int(64, 2400);
    Body manyPeriods(92);
    // Eight starts fill 28 to 59 and eight ends fill 60 to 91, the last byte of the body. A ninth
    // period would take its start from the first end and its end from beyond the body, so the
    // count of 12 has to be cut.
    manyPeriods.Int(8, 12);
    for (int i = 0; i < 8; ++i) {
        manyPeriods.Int(28 + 4 * i, 800 + i).Int(60 + 4 * i, 900 + i);
    }
    // One notification and the box it should open. Only the case that lists opening periods asks
    // for extra height, one scaled 12 for each of its two lines.
    struct Case {
        int id;
        std::vector<std::uint8_t> body;
        std::string text;
        int seconds;
        int extraHeight;
    };
    const std::vector<Case> cases = {
        {211110, Body(4).Int(0, 5).bytes, "李四的银子不够了，这一桌游戏结束。", 30, 0},
        {211130, Body(4).Int(0, 5).bytes, "李四的积分不够了，这一桌游戏结束。", 30, 0},
        {211132, Body(4).Int(0, 5).bytes, "李四的积分超出限制，这一桌游戏结束。", 30, 0},
        {211134, Body(16).Int(0, 5).Int(12, 50).bytes,
         "李四的总局数超出限制(50局)，这一桌游戏结束。", 30, 0},
        // A user who is not at the table has an empty name.
        {211110, Body(4).Int(0, 999).bytes, "的银子不够了，这一桌游戏结束。", 30, 0},
        {211136, Body(12).Int(8, 50).bytes, "这一桌的局数超出限制(50局)，游戏结束。", 30, 0},
        {211137, Body(92).bytes, "已超出限定时间，不能继续游戏。", 60, 0},
        {211137, outOfHours.bytes,
         "已超出限定时间，不能继续游戏。下列时间段开放：\r\n\r\n9点00分 ~ 11点30分\r\n18点00分 ~ "
         "24点00分\r\n",
         60, 2 * ScaleY(12)},
        {211138, Body(40).Text(8, Gbk("服务器将在十分钟后维护")).bytes, "服务器将在十分钟后维护",
         60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case, so the size check below counts the boxes of this notification
        // alone.
        boxes.clear();
        Notify(c.id, c.body);
        ASSERT_EQ(boxes.size(), 1u);
        const MessageDialogParams& box = boxes[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.seconds, c.seconds);
        EXPECT_EQ(box.extraHeight, c.extraHeight);
        EXPECT_EQ(box.okText, "确定");
        EXPECT_EQ(box.cancelText, "取消");
        EXPECT_EQ(box.type, 65);
        EXPECT_TRUE(box.modeless);
        EXPECT_EQ(box.extraWidth, 0);
        EXPECT_FALSE(box.singleButton);
        EXPECT_FALSE(box.focusOK);
    }

    // A count above the body's eight periods shows the eight.
    int periods = 0;
    // Called directly, since the number of periods used is returned through a pointer and is not
    // among the box's parameters. The last pair, 807 and 907, proves that the eighth period is
    // still included.
    const std::string text = OutOfHoursText(manyPeriods.bytes.data(),
                                            static_cast<int>(manyPeriods.bytes.size()), &periods);
    EXPECT_EQ(periods, 8);
    EXPECT_NE(text.find("8点07分 ~ 9点07分\r\n"), std::string::npos);

    // Without a main window no box is shown.
    boxes.clear();
    // TearDown clears the main window again, so leaving it unset here does no harm.
    app->SetMainWindow(nullptr);
    Notify(211110, Body(4).Int(0, 5).bytes);
    EXPECT_TRUE(boxes.empty());
}

// Pins the shortest accepted length per id. Each body is sent first without its last byte, which
// must change nothing, and then whole, which must leave a trace; a limit one byte too strict or
// too loose fails one of the two.
TEST_F(NotifyTest, BodiesShorterThanTheirHandlerReadsAreDropped) {
    CHATREQ chat{};
    chat.head.nUserID = 5;
    std::strcpy(chat.szText, "hi");
    CALLPLAYERREQ call{};
    call.head.nUserID = 5;
    call.nCalledUserID = 10;
    SERVERUSER sitter{};
    // User 77 and chair 4 are not in the fixture's cast, so the whole body finds a free seat to
    // fill.
    sitter.nUserID = 77;
    sitter.nTableNo = 3;
    sitter.nChairNo = 4;
    // A count of zero users makes the 64-byte header a complete body.
    std::vector<std::uint8_t> random = Body(64).Int(4, 3).Int(8, 0).bytes;
    struct Case {
        int id;
        std::vector<std::uint8_t> body;
    };
    // The cases run in this order on one fixture with no reset between them, so records changed by
    // an earlier entry stay changed: user 6 has already left when the later ones arrive. The
    // checks compare counts, not texts, and so do not depend on who is still seated.
    const std::vector<Case> cases = {
        {201200, Body(sizeof call).Raw(0, &call, sizeof call).bytes},
        {201210, Body(sizeof chat).Raw(0, &chat, sizeof chat).bytes},
        {211000, Body(28).bytes},
        {211010, Body(32).Int(0, 6).Int(4, 2).Int(28, 3).bytes},
        {211011, Body(sizeof sitter).Raw(0, &sitter, sizeof sitter).bytes},
        {211020, Body(4).Int(0, 40).bytes},
        {211028, random},
        {211030, Body(4 + 52).Int(0, 1).Int(4 + 16, 5).bytes},
        {211110, Body(4).Int(0, 5).bytes},
        {211130, Body(4).Int(0, 5).bytes},
        {211132, Body(4).Int(0, 5).bytes},
        {211134, Body(16).Int(0, 5).bytes},
        {211136, Body(12).bytes},
        {211137, Body(92).bytes},
        {211138, Body(9).bytes},
        {211200, Body(37).bytes},
        {211410, Body(33).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::uint8_t> shorter(c.body.begin(), c.body.end() - 1);
        // Taken before the short body and used for both checks: the first demands the same count,
        // the second a higher one.
        const std::size_t before = Effects();
        Notify(c.id, shorter);
        EXPECT_EQ(Effects(), before) << "a short body changed something";
        Notify(c.id, c.body);
        EXPECT_GT(Effects(), before) << "the whole body changed nothing";
    }
    // Not the framework's ids: nothing.
    const std::size_t before = Effects();
    // The body is far longer than those above, so shortness cannot be the reason these ids are
    // ignored.
    for (int id : {201160, 211040, 12345, 1}) {
        Notify(id, Body(4096).bytes);
    }
    EXPECT_EQ(Effects(), before);
}

TEST_F(NotifyTest, PlayersUpdateSetsTheRecordsOfKnownUsersThenTheList) {
    const std::string longName = Gbk("一二三四五六七八"); // 16 bytes, no terminator
    ASSERT_EQ(longName.size(), 16u);
    // A count, then records of 52 bytes, here at 4, 56 and 108. Within a record the user id is at
    // 16, the score at 24, the silver at 28, the level at 32 and its 16-byte name at 36.
    Body body(4 + 3 * 52);
    body.Int(0, 3);
    body.Int(4 + 16, 5)
        .Int(4 + 24, 1200)
        .Int(4 + 28, 3400)
        .Int(4 + 32, 2)
        .Text(4 + 36, Gbk("高手"));
    // The unknown user stands in the middle on purpose: the record after it must still be applied.
    body.Int(56 + 16, 999).Int(56 + 24, 1); // not at the table
    // This name fills bytes 144 to 159, the end of the body, so no zero follows that could stop a
    // careless read. A negative score has to survive as well.
    body.Int(108 + 16, 40)
        .Int(108 + 24, -5)
        .Int(108 + 28, 7)
        .Int(108 + 32, 9)
        .Text(108 + 36, longName);
    Notify(211030, body.bytes);
    const PLAYERINFO& li = app->m_Seats[1];
    EXPECT_EQ(li.nScore, 1200);
    EXPECT_EQ(li.nSilver, 3400);
    EXPECT_EQ(li.nLevelID, 2);
    EXPECT_EQ(krel::GbkFieldToUtf8(li.szLevelName, 16), "高手");
    // Seven characters take 14 bytes and leave room for the zero. The eighth would need all 16,
    // and a plain cut at 15 would split it.
    const PLAYERINFO& looker = app->m_LookOns[0];
    EXPECT_EQ(looker.nScore, -5);
    EXPECT_EQ(looker.nSilver, 7);
    // Cut to the field with its terminator, on a character boundary.
    EXPECT_EQ(krel::GbkFieldToUtf8(looker.szLevelName, 16), "一二三四五六七");
    ASSERT_EQ(journal.Names(), (std::vector<std::string>{"players.UpdatePlayers"}));
    // The pane is handed the body at its full length, not just the records that matched.
    EXPECT_EQ(journal.calls[0].length, static_cast<int>(body.bytes.size()));

    // A count the body cannot hold changes nothing.
    journal.calls.clear();
    // Two records need 108 bytes and there are 56. The first record is complete and names a known
    // user, yet its score of 1 must not be stored: the body is refused as a whole.
    Body lying(4 + 52);
    lying.Int(0, 2).Int(4 + 16, 5).Int(4 + 24, 1);
    Notify(211030, lying.bytes);
    EXPECT_EQ(app->m_Seats[1].nScore, 1200);
    EXPECT_TRUE(journal.calls.empty());
    Notify(211030, Body(4).Int(0, -1).bytes);
    EXPECT_TRUE(journal.calls.empty());
}

TEST_F(NotifyTest, ChatCallAndSystemTextsGoToTheChatPane) {
    CHATREQ chat{};
    chat.head.nUserID = 5;
    std::memset(chat.szText, 'x', sizeof chat.szText); // no terminator
    Notify(201210, Body(sizeof chat).Raw(0, &chat, sizeof chat).bytes);
    ASSERT_EQ(journal.calls.size(), 1u);
    EXPECT_EQ(journal.calls[0].what, "OnUserChat");
    // The field was filled to its last byte, so the text has to be bounded by the field; 79
    // characters are expected to come through.
    EXPECT_EQ(journal.calls[0].text, std::string(79, 'x'));

    CALLPLAYERREQ call{};
    call.head.nUserID = 5;
    call.nCalledUserID = 6; // another user: the line only
    Notify(201200, Body(sizeof call).Raw(0, &call, sizeof call).bytes);
    EXPECT_TRUE(app->sounds.empty());
    call.nCalledUserID = 10; // the own user: and the sound
    Notify(201200, Body(sizeof call).Raw(0, &call, sizeof call).bytes);
    // Two calls were sent and one sound is expected, from the call that named the own user.
    EXPECT_EQ(app->sounds, (std::vector<std::pair<int, int>>{{29012, 1}}));

    Notify(211200, Body(50).Int(8, 2).Text(36, "notice").bytes);
    EXPECT_EQ(journal.Names(),
              (std::vector<std::string>{"chat.OnUserChat", "chat.OnCallPlayer", "chat.OnCallPlayer",
                                        "chat.OnSystemText"}));
    // The chat pane gets a call even when it is meant for somebody else, and learns who was
    // called.
    EXPECT_EQ(journal.calls[1].userId, 6);
    EXPECT_EQ(journal.calls[3].length, 50);
}

TEST_F(NotifyTest, GameAbortedStopsTheAutoCloseResetsTheTableAndCloses) {
    // Asserted first, so that the 0 below shows a change and not a starting value.
    ASSERT_EQ(frame->m_bAutoClose, 1);
    Notify(211000, Body(28).Int(4, 2).Int(8, 1).bytes);
    EXPECT_EQ(frame->m_bAutoClose, 0);
    EXPECT_EQ(journal.Names(), (std::vector<std::string>{"table.ResetTable"}));
    EXPECT_EQ(app->connection.disconnects, 1);
}

// The text at 32 is split at its first bar: the part before it is the message, the rest the
// address. A later bar stays in the address, and a text without a bar is taken as an address with
// an empty message.
TEST_F(NotifyTest, GameResultDisconnectsFirstThenOffersThePage) {
    struct Case {
        std::string text;
        std::string message;
        std::string url;
    };
    const Case cases[] = {{"本局结束|http://r.test/s?a=1|b", "本局结束", "http://r.test/s?a=1|b"},
                          {"http://r.test/only", "", "http://r.test/only"},
                          {"|http://r.test/x", "", "http://r.test/x"}};
    int disconnectsAtBox = -1;
    // Replaces the fixture's runner to note the number of disconnects at the moment the box opens.
    // It captures a local by reference, so no box may open between the end of this test and
    // TearDown.
    CGameApp::SetMessageDialogRunner([&](MessageDialogParams& p) {
        disconnectsAtBox = app->connection.disconnects;
        boxes.push_back(p);
        return IDOK;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        const int disconnects = app->connection.disconnects;
        // Sized by the UTF-8 length, which is never below the GBK one: the four characters of the
        // first message take 12 bytes in the one and 8 in the other. So the text fits with a zero
        // after it.
        Notify(211410, Body(32 + c.text.size() + 1).Text(32, Gbk(c.text)).bytes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(disconnectsAtBox, disconnects + 1) << "the box came before the disconnect";
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].url, c.url);
        EXPECT_TRUE(boxes[0].signUrl);
        EXPECT_EQ(boxes[0].okText, "查看成绩");
        EXPECT_EQ(boxes[0].cancelText, "退出");
        EXPECT_EQ(boxes[0].seconds, 60);
        EXPECT_EQ(boxes[0].type, 65);
        EXPECT_TRUE(boxes[0].modeless);
    }
    // A text that runs to the body's end is read within it.
    boxes.clear();
    // The four characters fill bytes 32 to 35 exactly, leaving no terminator inside the body.
    Notify(211410, Body(36).Text(32, "a|bc").bytes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].url, "bc");
}

TEST_F(NotifyTest, SitFillsTheSeatUnlessARoundRunsOrTheChairNamesNoSeat) {
    SERVERUSER user{};
    user.nUserID = 77;
    user.nTableNo = 3;
    user.nChairNo = 4;
    user.nPortrait = 12;
    user.nScore = 88;
    krel::Utf8ToGbkField("王五", user.szUserName, sizeof user.szUserName);
    app->m_Seats[4].nSilver = 123; // cleared before it is filled
    // Captures the user by reference, so each call builds the body from the chair number set last.
    auto body = [&] { return Body(sizeof user).Raw(0, &user, sizeof user).bytes; };

    // A running table clock stands for a round in progress; the sit is then dropped, not kept for
    // later.
    frame->table->StartClock();
    Notify(211011, body());
    EXPECT_EQ(app->m_Seats[4].nUserID, 0);
    frame->table->StopClock();

    for (int chair : {-1, 8, 1000}) {
        user.nChairNo = chair;
        Notify(211011, body());
    }
    // Covers the sit during the round as well as the three bad chairs.
    EXPECT_TRUE(journal.calls.empty());

    user.nChairNo = 4;
    Notify(211011, body());
    const PLAYERINFO& seat = app->m_Seats[4];
    EXPECT_EQ(seat.nUserID, 77);
    EXPECT_EQ(seat.nScore, 88);
    // The 123 left in the seat must not pass to the new player.
    EXPECT_EQ(seat.nSilver, 0);
    EXPECT_EQ(krel::GbkFieldToUtf8(seat.szUserName, 32), "王五");
    EXPECT_GE(app->GetPortraitIndex(12), 0);
    EXPECT_EQ(journal.Names(), (std::vector<std::string>{"chat.OnPlayerEnter", "players.AddPlayer",
                                                         "table.OnPlayerEnter"}));
    EXPECT_EQ(journal.calls[0].text, "王五");
}

TEST_F(NotifyTest, LeaveActsOnlyOnTheMatchingRecord) {
    struct Case {
        int user;
        int chair;
        int table;
    };
    // Another chair, another table, an unknown user.
    for (const Case& c : {Case{6, 1, 3}, Case{6, 2, 4}, Case{999, 2, 3}}) {
        Notify(211010, Body(32).Int(0, c.user).Int(4, c.chair).Int(28, c.table).bytes);
    }
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_EQ(app->m_Seats[2].nUserID, 6);

    frame->table->StartClock();
    Notify(211010, Body(32).Int(0, 6).Int(4, 2).Int(28, 3).bytes);
    EXPECT_EQ(app->m_Seats[2].nUserID, 6); // dropped while the round's clock runs
    frame->table->StopClock();

    // The same body as the dropped one, now accepted, which shows that the clock was the sole
    // obstacle.
    Notify(211010, Body(32).Int(0, 6).Int(4, 2).Int(28, 3).bytes);
    EXPECT_EQ(journal.Names(),
              (std::vector<std::string>{"chat.OnPlayerLeave", "players.RemovePlayer",
                                        "table.OnPlayerLeave"}));
    EXPECT_EQ(app->m_Seats[2].nUserID, 0);
    EXPECT_TRUE(boxes.empty()); // the own user is seated, not watching
}

TEST_F(NotifyTest, AWatchedPlayerLeavingEndsTheWatching) {
    // Looking on with chair 2 as the own chair means watching user 6, who sits there.
    app->m_bLookOn = 1;
    app->m_nChairNo = 2;
    Notify(211010, Body(32).Int(0, 6).Int(4, 2).Int(28, 3).bytes);
    ASSERT_EQ(boxes.size(), 1u);
    // The text still carries both names although the record is empty afterwards, so it has to be
    // put together before the record is cleared.
    EXPECT_EQ(boxes[0].text, "张三[小张] 已经离开，旁观结束。");
    EXPECT_EQ(boxes[0].seconds, 30);
    EXPECT_EQ(boxes[0].type, 65);
    EXPECT_EQ(app->m_Seats[2].nUserID, 0);
}

TEST_F(NotifyTest, LookOnLeaveRemovesTheLookerAndClearsItsRecord) {
    // An unknown looker reaches neither pane.
    Notify(211020, Body(4).Int(0, 999).bytes);
    EXPECT_TRUE(journal.calls.empty());
    Notify(211020, Body(4).Int(0, 40).bytes);
    EXPECT_EQ(journal.Names(),
              (std::vector<std::string>{"chat.OnLookerLeave", "players.RemovePlayer"}));
    EXPECT_EQ(app->m_LookOns[0].nUserID, 0);
    EXPECT_EQ(app->FindUser(40), nullptr);
}

TEST_F(NotifyTest, RandomTableRebuildsTheSeatsAndHandsOnTheGameRecord) {
    const int n = 2;
    // A 64-byte header, 136 bytes per user and 484 bytes for the game. With two users the game's
    // part starts at 336 and the body is 820 bytes long.
    Body body(64 + 136 * n + 484);
    body.Int(4, 9).Int(8, n).Int(12, 55).Int(16, 10);
    SERVERUSER users[n] = {};
    users[0].nUserID = 55;
    users[0].nChairNo = 0;
    users[0].nPortrait = 3;
    krel::Utf8ToGbkField("甲", users[0].szUserName, sizeof users[0].szUserName);
    users[1].nUserID = 10;
    users[1].nChairNo = 1;
    // Copied as the structures lie in memory, so SERVERUSER has to be 136 bytes for the records to
    // meet the offsets used here.
    body.Raw(64, users, sizeof users);
    body.Int(64 + 136 * n, 0x1234);
    Notify(211028, body.bytes);
    EXPECT_EQ(app->m_Seats[0].nUserID, 55);
    EXPECT_EQ(app->m_Seats[1].nUserID, 10);
    // Seat 2 held user 6 before; a seat the new table does not fill has to be emptied.
    EXPECT_EQ(app->m_Seats[2].nUserID, 0);
    // The own user moves from chair 0 to chair 1, found by its id among the new records.
    EXPECT_EQ(app->GetChairNo(), 1);
    EXPECT_GE(app->GetPortraitIndex(3), 0);
    EXPECT_EQ(journal.Names(),
              (std::vector<std::string>{"chat.OnRandomTable", "players.ReloadSeatedPlayers",
                                        "table.OnRandomTable"}));
    // Asserted because the copy below reads through startData, which is null if the hook was not
    // called.
    ASSERT_EQ(handler.starts, 1);
    EXPECT_EQ(handler.startLength, 484);
    std::int32_t first = 0;
    std::memcpy(&first, handler.startData, 4);
    EXPECT_EQ(first, 0x1234);

    // More users than seats, or fewer bytes than the users: nothing.
    journal.calls.clear();
    // All the bytes for nine users are there, so the count alone is refused. The next body has an
    // acceptable count but 100 of the 136 bytes.
    Notify(211028, Body(64 + 136 * 9).Int(8, 9).bytes);
    Notify(211028, Body(64 + 100).Int(8, 1).bytes);
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_EQ(handler.starts, 1);
}

TEST_F(NotifyTest, HallNotifyReachesTheHallWithTheMainWindow) {
    FakeHall hall;
    app->m_hHallWnd = static_cast<int>(hall.handle);
    ASSERT_TRUE(app->GetHallLink().Open(frame->GetWindowTarget()));
    Notify(211025, Body(4).Int(0, 7).bytes);
    // The message travels through the hall channel and may arrive after Notify has returned, hence
    // the wait.
    ASSERT_TRUE(hall.WaitFor(WM_HALL_SERVER_NOTIFY));
    const krel::HallMessage m = hall.Messages().back();
    EXPECT_EQ(m.wParam, app->GetMainWindowHallHandle());
    EXPECT_NE(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 7);
    // The link is closed while the hall it talks to still exists, as hall is a local of this test.
    app->GetHallLink().Close();
}

} // namespace
