// The game's request senders, seen at the test game server byte for byte: bodies, waiting,
// the replies they read and what they answer.

#include "gamenotify_fixture.h"

#include "game/session/TableState.h"

namespace gamewire {
namespace {

using Script = CTestGameServer::Script;
// Differs from chairs 3 and 4, which the tests act for, so that acting for another seat can be
// told from acting for oneself.
constexpr int kOwnChair = 2;

class GameConnTest : public GameWireTest {
protected:
    void SetUp() override {
        GameWireTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it has to be
        // checked before connecting.
        if (!HasFatalFailure()) {
            Connect();
        }
    }

    // What the client must send, built here from the layouts.
    Bytes Head(std::size_t size) {
        // The common start of most bodies: own user, room, table and own chair as ints at 0, 4, 8
        // and 12.
        return Body(size, {{0, kOwnUser}, {4, kRoom}, {8, kTable}, {12, kOwnChair}});
    }
    // The start of a throw or pass. Offsets 0 to 12 name the seat that acts, 16 tells whether it
    // is someone else's, and 20 to 28 name the sender. Action(3) has seat 3's user at 0, 3 at 12,
    // 1 at 16, and still chair 2 at 24.
    Bytes Action(int chair) {
        const bool behalf = chair != kOwnChair;
        Bytes b = Body(96, {{0, behalf ? SeatUser(chair) : kOwnUser},
                            {4, kRoom},
                            {8, kTable},
                            {12, chair},
                            {16, behalf ? 1 : 0},
                            {20, kTable},
                            {24, kOwnChair},
                            {28, kOwnUser}});
        const std::string machine = app->GetMachineId();
        // An empty id would leave nothing to compare in this field.
        EXPECT_FALSE(machine.empty());
        // At most 47 bytes are copied from offset 32, so the last one is at 78. Byte 79 stays as
        // Body() left it, and the field at 80 isn't touched.
        std::memcpy(b.data() + 32, machine.data(), std::min<std::size_t>(machine.size(), 47));
        return b;
    }
    // The next request of the id as the server received it.
    CTestGameServer::Request Next(int id) {
        // EXPECT is used because ASSERT can't stand in a function that returns a value. On a
        // time-out the caller gets a default request and its own checks go on.
        CTestGameServer::Request r;
        EXPECT_TRUE(server.WaitRequest(id, &r)) << "request " << id << " did not arrive";
        return r;
    }
};

TEST_F(GameConnTest, RequestsThatDoNotWaitArriveAsTheirLayoutsSay) {
    State().SetStatus(krel::TS_WAITING_HUANGONG | krel::TS_WAITING_XUANDIAN);
    // The seat clock request takes its chair from here, so its expected body is Action(4).
    views->state.m_nDecisionChair = 4;
    std::vector<int> values(17);
    for (int i = 0; i < 17; ++i) {
        values[static_cast<std::size_t>(i)] = i % 2;
    }
    // The list has 54 int slots from offset 16 to 231. The 17 values fill the first ones and the
    // rest hold -1.
    Bytes handValues = Head(240);
    for (int i = 0; i < 54; ++i) {
        PutInt(handValues, 16 + 4 * static_cast<std::size_t>(i), i < 17 ? i % 2 : -1);
    }
    // The call passes three cards but a count of 2, so 5 and 105 go out and 9 is left behind, its
    // slot holding -1.
    Bytes jinGong = Head(240);
    for (int i = 0; i < 54; ++i) {
        PutInt(jinGong, 16 + 4 * static_cast<std::size_t>(i), i == 0 ? 5 : i == 1 ? 105 : -1);
    }
    // Same layout as the tribute, with a single card 7. The last two arguments, 1 and 3, go behind
    // the list at 232 and 236.
    Bytes huanGong = jinGong;
    PutInt(huanGong, 16, 7);
    PutInt(huanGong, 20, -1);
    PutInt(huanGong, 232, 1);
    PutInt(huanGong, 236, 3);
    Bytes throwFor = Action(3);
    // Eight bytes longer than a pass. 104 is also the size of a throw without cards.
    throwFor.resize(104, 0);
    Bytes leaveReply = Head(48);
    PutInt(leaveReply, 16, SeatUser(4));
    // The call gives only the user, the value and the answer; chair 4 has to be found from the
    // user.
    PutInt(leaveReply, 20, 4);
    PutInt(leaveReply, 24, 9);
    PutInt(leaveReply, 28, 2);
    Bytes show = Head(568);
    PutInt(show, 232, 1);
    // This body has its own order: room and table come before the user, so Head() can't build it.
    // The chair that timed out is at 20.
    const Bytes offline =
        Body(36, {{0, kRoom}, {4, kTable}, {8, kOwnUser}, {12, kOwnChair}, {20, 4}});

    struct Case {
        const char* name;
        std::function<bool()> send;
        int id;
        Bytes body;
    };
    // The order matters: "show", "show LL" and "deal ok" clear the status word when they are sent,
    // so the requests after them run with status 0. The argument of REQ_DEALOK doesn't appear in
    // its 16 bytes.
    const std::vector<Case> cases = {
        {"ready",
         [&] {
             // Starts with old text to prove that a successful request empties the message.
             std::string error = "old";
             const bool ok = Connection().REQ_Ready(error, nullptr);
             EXPECT_EQ(error, "");
             return ok;
         },
         201160, Head(32)},
        {"see cards", [&] { return Connection().REQ_KanPaiAsk(); }, 221050, Head(32)},
        {"allow seeing", [&] { return Connection().REQ_KanPaiAllow(55, 1); }, 221052,
         Body(40, {{0, kOwnUser}, {4, kRoom}, {8, kTable}, {12, kOwnChair}, {16, 55}, {20, 1}})},
        {"show", [&] { return Connection().REQ_JiaoPai(1); }, 401000, show},
        {"show LL", [&] { return Connection().REQ_JiaoPaiLL(0); }, 401001, Head(568)},
        {"deal ok", [&] { return Connection().REQ_DEALOK(1); }, 401003, Head(16)},
        {"tribute",
         [&] {
             return Connection().REQ_JinGong(std::vector<krel::CardId>{5, 105, 9}, 2);
         },
         401004, jinGong},
        {"return", [&] { return Connection().REQ_HuanGong(std::vector<krel::CardId>{7}, 1, 1, 3); },
         401005, huanGong},
        {"leave reply", [&] { return Connection().REQ_LeaveReply(SeatUser(4), 9, 2); }, 401050,
         leaveReply},
        {"auto play on", [&] { return Connection().REQ_AutoPlayOn(); }, 401110, Head(20)},
        {"declare", [&] { return Connection().REQ_XuanDian(1); }, 401180,
         Body(20, {{0, kOwnUser}, {4, kRoom}, {8, kTable}, {12, kOwnChair}, {16, 1}})},
        {"head", [&] { return Connection().REQ_YaoTou(2); }, 401200,
         Body(20, {{0, kOwnUser}, {4, kRoom}, {8, kTable}, {12, kOwnChair}, {16, 2}})},
        {"return finish", [&] { return Connection().REQ_HuanGongFinish(); }, 401400, Head(16)},
        {"return confirm", [&] { return Connection().REQ_HuanGongConfirm(); }, 401410, Head(16)},
        {"return poll", [&] { return Connection().REQ_HuanGongPoll(); }, 401420, Head(20)},
        {"hand values", [&] { return Connection().REQ_HandValues(values); }, 401460, handValues},
        {"offline", [&] { return Connection().REQ_OfflineTimeout(4); }, 401500, offline},
        {"pass for chair", [&] { return Connection().REQ_PassForChair(3); }, 223000, Action(3)},
        {"throw for chair", [&] { return Connection().REQ_ThrowForChair(3); }, 221080, throwFor},
        {"seat clock", [&] { return Connection().REQ_SeatClockTimeout(); }, 401440, Action(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.send()) << "a request that left reports success";
        CTestGameServer::Request r = Next(c.id);
        // The server must see these marked as needing no reply, since the sender doesn't wait for
        // one.
        EXPECT_FALSE(r.needReply);
        EXPECT_EQ(r.body, c.body);
    }
    // Sent while the status word is not 0; the tribute time-out names the last phase set.
    State().SetStatus(krel::TS_WAITING_HUANGONG | krel::TS_WAITING_XUANDIAN);
    // The status is set again just before because the loop has cleared it, and with status 0 this
    // request would not leave.
    EXPECT_TRUE(Connection().REQ_AutoPlayOff());
    EXPECT_EQ(Next(401120).body, Head(20));
    // When several bits are set the later phase wins: tribute and return together give 2, return
    // and declare give 3. With no bit set the request still goes out, with phase 0.
    for (const auto& [status, phase] : std::vector<std::pair<std::uint32_t, int>>{
             {krel::TS_WAITING_JINGGONG, 1},
             {krel::TS_WAITING_HUANGONG, 2},
             {krel::TS_WAITING_HUANGONG | krel::TS_WAITING_XUANDIAN, 3},
             {krel::TS_WAITING_JINGGONG | krel::TS_WAITING_HUANGONG, 2},
             {0u, 0}}) {
        State().SetStatus(status);
        EXPECT_TRUE(Connection().REQ_TributeTimeout());
        Bytes expected = Head(24);
        // The phase is at 20; the int at 16 keeps what Head() gave it.
        PutInt(expected, 20, phase);
        EXPECT_EQ(Next(401430).body, expected) << "status " << status;
    }
}

TEST_F(GameConnTest, ShowAndDealRequestsClearTheStatusOnlyWhenSent) {
    for (const auto& [name, send] : std::vector<std::pair<const char*, std::function<bool()>>>{
             {"show", [&] { return Connection().REQ_JiaoPai(1); }},
             {"show LL", [&] { return Connection().REQ_JiaoPaiLL(1); }},
             {"deal ok", [&] { return Connection().REQ_DEALOK(1); }}}) {
        SCOPED_TRACE(name);
        // Set anew for each request, because the one before has cleared it. It only has to differ
        // from 0 for the clearing to show.
        State().SetStatus(0x40001);
        ASSERT_TRUE(send());
        EXPECT_EQ(State().GetStatus(), 0u);
    }
    // From here on no request can leave, so the same calls show the failing path.
    Connection().Disconnect();
    connected = false;
    for (const auto& [name, send] : std::vector<std::pair<const char*, std::function<bool()>>>{
             {"show", [&] { return Connection().REQ_JiaoPai(1); }},
             {"deal ok", [&] { return Connection().REQ_DEALOK(1); }},
             {"tribute", [&] { return Connection().REQ_JinGong(std::vector<krel::CardId>{5}, 1); }},
             {"return",
              [&] { return Connection().REQ_HuanGong(std::vector<krel::CardId>{5}, 1, 1, 1); }},
             {"hand values", [&] { return Connection().REQ_HandValues(std::vector<int>(17, 1)); }},
             {"pass for", [&] { return Connection().REQ_PassForChair(3); }}}) {
        SCOPED_TRACE(name);
        State().SetStatus(0x40001);
        EXPECT_FALSE(send()) << "a request that did not leave reports failure";
        // The status has to survive a failed send, or the table would go on as if the request had
        // been made.
        EXPECT_EQ(State().GetStatus(), 0x40001u);
        EXPECT_EQ(Connection().GetLastResult(), GR_ERR_DISCONNECTED);
    }
}

TEST_F(GameConnTest, NothingLeavesWithoutADecisionClockOrWhileIdle) {
    State().SetStatus(0);
    // With status 0 there is no phase to leave auto play in, and the call reports failure.
    EXPECT_FALSE(Connection().REQ_AutoPlayOff());
    views->state.m_nDecisionChair = -1;
    // Without a decision chair this returns true although nothing is sent, so true doesn't prove
    // here that a request left.
    EXPECT_TRUE(Connection().REQ_SeatClockTimeout());
    // Chair numbers 6 and -1 are refused before a body is built for the server.
    EXPECT_FALSE(Connection().REQ_PassForChair(6));
    EXPECT_FALSE(Connection().REQ_ThrowForChair(-1));
    EXPECT_TRUE(RequestsSoFar().empty());
}

TEST_F(GameConnTest, ThrowBodyCarriesTheKindTheCardsAndTheTableViewsFlags) {
    // The script has to be in place before the call, because REQ_ThrowCards waits for the answer.
    // The reply holds the next chair, 4, and the lead flag, 1.
    server.SetScript(221080, {Script::Reply, 10, Body(8, {{0, 4}, {4, 1}}), 0});
    // The hand has 54 slots, with -1 for an empty one.
    std::vector<krel::CardId> cards(54, -1);
    cards[0] = 5;
    cards[3] = 105; // gaps are skipped, the order kept
    cards[7] = 205;
    // 77, like the -9 in the next two variables, is a marker that the reply doesn't contain, so an
    // unwanted write would show.
    std::vector<krel::CardId> corrected(54, 77);
    int next = -9;
    int lead = -9;
    ASSERT_TRUE(Connection().REQ_ThrowCards(cards, corrected, next, lead, -1));
    EXPECT_EQ(next, 4);
    EXPECT_EQ(lead, 1);
    EXPECT_EQ(corrected[0], 77) << "no correction, no change";
    CTestGameServer::Request r = Next(221080);
    EXPECT_TRUE(r.needReply);
    Bytes expected = Action(kOwnChair);
    // Three cards of four bytes follow the fixed 104 bytes, which makes 116.
    expected.resize(116, 0);
    PutInt(expected, 80, 4); // a triple
    // The last argument of the call, the mode, is copied here unchanged, even when it is -1.
    PutInt(expected, 84, -1);
    // The count comes before the cards, which start at 104 and close up: slots 0, 3 and 7 become
    // entries 0, 1 and 2.
    PutInt(expected, 100, 3);
    PutInt(expected, 104, 5);
    PutInt(expected, 108, 105);
    PutInt(expected, 112, 205);
    EXPECT_EQ(r.body, expected);

    // No cards: the head alone.
    std::vector<krel::CardId> none(54, -1);
    Connection().REQ_ThrowCards(none, corrected, next, lead, 0);
    EXPECT_EQ(Next(221080).body.size(), 104u);

    // The first six fields set up the table state and the mode; the last three are the ints
    // expected at those offsets of the body.
    struct Flags {
        int mode, passKind2, active, oppositeHead, oppositeOut, mustEnded;
        int at88, at92, at96;
    };
    // In these rows 88 holds the own chair for modes 1 and 2 and 0 otherwise, and 92 holds 5 only
    // where mustEnded is set. At 96, oppositeOut gives 7, also when oppositeHead is set, and
    // oppositeHead alone gives 3; with four active players it is 0 despite both flags.
    for (const Flags& f : std::vector<Flags>{{2, 1, 6, 1, 0, 0, kOwnChair, 0, 3},
                                             {-1, 1, 6, 1, 1, 1, 0, 5, 7},
                                             {0, 0, 6, 0, 1, 0, 0, 0, 7},
                                             {1, 1, 4, 1, 1, 0, kOwnChair, 0, 0},
                                             {-1, 1, 5, 0, 0, 0, 0, 0, 0}}) {
        // Held at 0 for all rows, so it can't account for a difference between them.
        views->state.flags.m_bPassedInTrick = 0;
        views->state.m_bPassKind2 = f.passKind2;
        views->state.flags.m_nActivePlayers = f.active;
        views->state.flags.m_bOppositeHead = f.oppositeHead;
        views->state.m_bOppositeOut = f.oppositeOut;
        views->state.flags.m_bMustPlayEnded = f.mustEnded;
        // The result is ignored; only the body that reached the server counts here.
        Connection().REQ_ThrowCards(cards, corrected, next, lead, f.mode);
        const Bytes body = Next(221080).body;
        SCOPED_TRACE("mode " + std::to_string(f.mode) + " active " + std::to_string(f.active));
        EXPECT_EQ(IntAt(body, 84), f.mode);
        EXPECT_EQ(IntAt(body, 88), f.at88);
        EXPECT_EQ(IntAt(body, 92), f.at92);
        EXPECT_EQ(IntAt(body, 96), f.at96);
    }
}

TEST_F(GameConnTest, ThrowRepliesGiveTheNextChairACorrectionOrFailure) {
    std::vector<krel::CardId> cards(54, -1);
    cards[0] = 5;
    struct Reply {
        const char* name;
        int code;
        Bytes body;
        bool ok;
        std::vector<krel::CardId> corrected; // the first entries of the list afterwards
    };
    // A correction has its card count at 16 and the cards from 20 on.
    Bytes correction = Body(28, {{16, 2}, {20, 205}, {24, 105}});
    // The body has 24 bytes, so only one card fits behind the count. The claimed 60 must not make
    // the reader run past the end.
    Bytes tooMany = Body(24, {{16, 60}, {20, 205}}); // says 60, holds one
    // 999 and -2 are dropped and 53 moves up to the first entry, so a bad code leaves no gap.
    Bytes badCodes = Body(32, {{16, 3}, {20, 999}, {24, -2}, {28, 53}});
    const std::vector<Reply> replies = {
        {"next chair", 10, Body(8, {{0, 3}, {4, 0}}), true, {}},
        {"too short for a next chair", 10, Body(4, {{0, 3}}), false, {}},
        {"correction", 221100, correction, false, {205, 105, -1}},
        {"correction cut to the body", 221100, tooMany, false, {205, -1}},
        {"codes that name no card dropped", 221100, badCodes, false, {53, -1}},
        {"refused", 1010, {}, false, {}},
    };
    for (const Reply& reply : replies) {
        SCOPED_TRACE(reply.name);
        server.SetScript(221080, {Script::Reply, reply.code, reply.body, 0});
        // Refilled with the marker for each reply, so nothing is carried over from the row before.
        std::vector<krel::CardId> corrected(54, 77);
        int next = -9;
        int lead = -9;
        EXPECT_EQ(Connection().REQ_ThrowCards(cards, corrected, next, lead, -1), reply.ok);
        // The reply's code is kept as it came. The short reply therefore returns false while the
        // last result is 10, so the return value decides, not the code.
        EXPECT_EQ(Connection().GetLastResult(), reply.code);
        if (reply.ok) {
            EXPECT_EQ(next, 3);
            EXPECT_EQ(lead, 0);
        } else {
            // A failed throw must leave the caller's next chair as it was.
            EXPECT_EQ(next, -9);
        }
        for (std::size_t i = 0; i < reply.corrected.size(); ++i) {
            EXPECT_EQ(corrected[i], reply.corrected[i]) << "entry " << i;
        }
        if (!reply.corrected.empty()) {
            // A correction rewrites the whole list: the slots behind its cards become -1 and no
            // old entry remains.
            EXPECT_EQ(std::count(corrected.begin(), corrected.end(), 77), 0);
        }
    }
}

TEST_F(GameConnTest, PassBodyAndReply) {
    // These fields feed the body: the auto-pass flag goes to 80, the value worked out from the
    // opposite seat's state to 88, and the ended flag shows as 5 at 92. In a throw that middle
    // value is at 96 instead.
    views->state.flags.m_bAutoPassing = 1;
    views->state.m_bPassKind2 = 1;
    views->state.flags.m_nActivePlayers = 5;
    views->state.flags.m_bOppositeHead = 1;
    views->state.flags.m_bMustPlayEnded = 1;
    server.SetScript(223000, {Script::Reply, 10, Body(8, {{0, 1}, {4, 1}}), 0});
    int next = -1;
    int lead = -1;
    ASSERT_TRUE(Connection().REQ_PassCards(next, lead));
    EXPECT_EQ(next, 1);
    EXPECT_EQ(lead, 1);
    CTestGameServer::Request r = Next(223000);
    EXPECT_TRUE(r.needReply);
    Bytes expected = Action(kOwnChair);
    PutInt(expected, 80, 1);
    PutInt(expected, 88, 3);
    PutInt(expected, 92, 5);
    EXPECT_EQ(r.body, expected);

    // Only the player count and the auto-pass flag change. The opposite head flag is still set, so
    // the 0 at 88 comes from the four players.
    views->state.flags.m_nActivePlayers = 4;
    views->state.flags.m_bAutoPassing = 0;
    server.SetScript(223000, {Script::Reply, 1010, {}, 0});
    EXPECT_FALSE(Connection().REQ_PassCards(next, lead));
    const Bytes body = Next(223000).body;
    EXPECT_EQ(IntAt(body, 80), 0);
    EXPECT_EQ(IntAt(body, 88), 0) << "four players left";
}

TEST_F(GameConnTest, WaitedRequestsSucceedOnlyWithResultTen) {
    // The second argument of the bid, 2, is at offset 20.
    Bytes bid = Body(40, {{0, kOwnUser}, {4, kRoom}, {8, kTable}, {12, kOwnChair}, {20, 2}});
    Bytes leave = Head(276);
    // The caller passes UTF-8, but the body carries the reason in GBK from offset 20, so the
    // expected bytes are converted here.
    const std::string reason = krel::Utf8ToGbk("有事先走");
    std::memcpy(leave.data() + 20, reason.data(), reason.size());
    for (const auto& [code, ok] : std::vector<std::pair<int, bool>>{{10, true}, {1010, false}}) {
        SCOPED_TRACE(code);
        // Both rows use the same kind of script and differ only in the code, which shows that the
        // number alone decides success.
        server.SetScript(221070, {Script::Refuse, code, {}, 0});
        server.SetScript(401040, {Script::Refuse, code, {}, 0});
        EXPECT_EQ(Connection().REQ_AuctionBanker(0, 2), ok);
        CTestGameServer::Request r = Next(221070);
        EXPECT_TRUE(r.needReply);
        EXPECT_EQ(r.body, bid);
        EXPECT_EQ(Connection().GR_REQ_LEAVE("有事先走"), ok);
        r = Next(401040);
        EXPECT_TRUE(r.needReply);
        EXPECT_EQ(r.body, leave);
    }
    // The waiting time depends on the request id: a throw gets 10, while entering the game and the
    // version check get longer.
    EXPECT_EQ(Connection().GetRequestTimeout(221080), 10);
    EXPECT_EQ(Connection().GetRequestTimeout(GR_REQ_ENTER_GAME), 30);
    EXPECT_EQ(Connection().GetRequestTimeout(GR_REQ_CHECK_VERSION), 15);
}

TEST_F(GameConnTest, TableInfoReplyReplacesTheTableRecordWhenWhole) {
    krel::GAME_TABLE_INFO record{};
    record.nRoundNo = 9;
    record.dwStatus = 0x101;
    record.nCurrentChair = 4;
    // Empty hand slots are -1, whereas the zero initialisation would have left 0 in them.
    std::fill(std::begin(record.nHandCards), std::end(record.nHandCards), -1);
    record.nHandCards[0] = 53;
    record.nHandCards[1] = 999; // names no card
    // The reply body is the record's raw memory, so its size must equal sizeof record to count as
    // whole.
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    server.SetScript(201140, {Script::Reply, 10, bytes, 0});
    ASSERT_TRUE(Connection().REQ_GetTableInfo());
    EXPECT_EQ(Next(201140).body, Head(32));
    EXPECT_EQ(State().GetRoundNo(), 9);
    EXPECT_EQ(State().GetStatus(), 0x101u);
    EXPECT_EQ(State().m_TableInfo.nHandCards[0], 53);
    // Unlike in a throw correction, a bad code here turns into -1 in its own slot and the other
    // cards keep their places.
    EXPECT_EQ(State().m_TableInfo.nHandCards[1], -1);

    for (const auto& [name, code, body] : std::vector<std::tuple<const char*, int, Bytes>>{
             {"short", 10, Bytes(100, 1)}, {"refused", 1010, bytes}}) {
        SCOPED_TRACE(name);
        // The first row has the right code but only 100 bytes, the second a whole record with a
        // refusing code. Either one alone is enough to reject the reply.
        server.SetScript(201140, {Script::Reply, code, body, 0});
        EXPECT_FALSE(Connection().REQ_GetTableInfo());
        EXPECT_EQ(State().GetRoundNo(), 9) << "the record stays";
    }
}

// A connection whose sends of one id fail.
class FailingConnection : public CCardGameConnection {
public:
    using CCardGameConnection::CCardGameConnection;
    // Takes the place of the real send, so nothing reaches the server. The outputs are cleared,
    // and the return value alone tells success from failure.
    bool SendRequest(std::string& text, int id, int& length, const void* data, int& result,
                     std::vector<std::uint8_t>* reply, bool wait) override {
        (void)data;
        (void)reply;
        (void)wait;
        // Recorded before the outcome is decided, so failed attempts are listed as well.
        sent.push_back(id);
        length = 0;
        result = 0;
        text.clear();
        return id != failing;
    }
    // The id whose sends fail; 0 matches none of the requests used here, so they all succeed.
    int failing = 0;
    std::vector<int> sent;
};

TEST_F(GameConnTest, ThrowForAChairFallsBackToAPassWhenItCannotLeave) {
    FailingConnection conn(app.get());
    conn.failing = 221080;
    // The result is false although the pass that follows the failed throw does go out: it reports
    // on the throw, not on the fallback.
    EXPECT_FALSE(conn.REQ_ThrowForChair(3));
    EXPECT_EQ(conn.sent, (std::vector<int>{221080, 223000}));
    conn.sent.clear();
    conn.failing = 0;
    EXPECT_TRUE(conn.REQ_ThrowForChair(3));
    // Once the throw has left, no pass may follow, or the chair would act twice.
    EXPECT_EQ(conn.sent, (std::vector<int>{221080}));
}

} // namespace
} // namespace gamewire
