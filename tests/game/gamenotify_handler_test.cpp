// The game's notification handler against recording views: the dispatch over the game's
// ids, the table-state updates, chat lines, sounds, timers and the requests it answers
// with; bodies that do not check are ignored.

#include "gamenotify_fixture.h"

#include "game/session/TableState.h"

#include <climits>

namespace gamewire {
namespace {

// The tests take this as the player's own chair: hands for it appear at view 5, and requests sent
// for the next chair must name chair 3, (2 + 1) % 6. It has to agree with the seat the fixture
// gives the player.
constexpr int kOwnChair = 2;
// Six chairs stand in a ring, so the opposite one is three steps on, and the modulo wraps chairs 3
// to 5 back to 0 to 2.
constexpr int kOppositeChair = (kOwnChair + 3) % 6; // 5

// Adds builders for the binary bodies the handler reads, each giving a well-formed body at fixed
// byte offsets. A test sends one through Notify, then compares the table state with what the
// recording views noted. Call views->Clear() before a notification whose calls, sounds or timers
// are to be counted alone.
class GameNotifyTest : public GameWireTest {
protected:
    // Gives the kills of the offline timer since the last Clear, so a count of 1 speaks for a
    // single notification only when Clear ran before it.
    int Kills59() { return views->kills[kTimerOffline]; }
    // A body whose chair is at +12 and value at +16.
    static Bytes ChairValue(int chair, int value, std::size_t size = 20) {
        // Twenty bytes just hold the two ints, the value ending at 16 + 4. The going-out
        // notification 401240 takes a longer body, so its callers pass 28.
        return Body(size, {{12, chair}, {16, value}});
    }
    // Lays out 247 bytes: the status as an int at +236, the chair as a single byte at +240, and
    // one side byte for each chair from +241. The last side lies at +246, so a body one byte
    // shorter cuts it off.
    static Bytes JiaoPai(std::uint32_t status, int chair, std::array<std::uint8_t, 6> sides) {
        Bytes b(247, 0);
        PutInt(b, 236, static_cast<int>(status));
        b[240] = static_cast<std::uint8_t>(chair);
        std::copy(sides.begin(), sides.end(), b.begin() + 241);
        return b;
    }
    // Lays out 251 bytes with 54 card slots from +16, which end at 16 + 54 * 4 = 232. The chair is
    // a single byte at +236 and the status an int at +240.
    static Bytes ShowLL(std::uint32_t status, int chair, int cards, bool faceDown = false) {
        Bytes b(251, 0);
        for (int i = 0; i < 54; ++i) {
            // Unused slots hold -1 and face-down cards -2, while open cards get the distinct codes
            // 100 + i, at most 153 for a full 54. A code of -3 is outside this scheme and serves
            // as a bad body elsewhere.
            PutInt(b, 16 + 4 * static_cast<std::size_t>(i),
                   i < cards ? (faceDown ? -2 : 100 + i) : -1);
        }
        b[236] = static_cast<std::uint8_t>(chair);
        PutInt(b, 240, static_cast<int>(status));
        return b;
    }
    // Fills the real record and copies its bytes, so the body follows the struct's layout. Its
    // size is the 484 that the random-table call below passes by hand, and the dealer lies at +20,
    // where the bad-body test overwrites it.
    static Bytes Start(int round, int base) {
        krel::GAME_START_INFO s{};
        s.nRoundNo = round;
        s.nBaseScore = base;
        s.nCurrentChair = 1;
        s.nDealerChair = 4;
        s.dwStatus = 0x40001;
        s.nThinkSeconds = 25;
        // The value-initialised record holds zeros, and 0 is a card code, so the empty hand places
        // must be set to -1 before the one card is put in.
        std::fill(std::begin(s.nHandCards), std::end(s.nHandCards), -1);
        s.nHandCards[0] = 7;
        Bytes b(sizeof s);
        std::memcpy(b.data(), &s, sizeof s);
        return b;
    }
};

// Walks the handler's own list of ids, so an id added there is covered without touching this test,
// provided GameBodyLength knows it too.
TEST_F(GameNotifyTest, EveryIdOfTheGameEndsByKillingTheOfflineTimer) {
    const auto& ids = CCardGameNotifyHandler::GameIds();
    // A set drops duplicates, so equal sizes prove that no id is listed twice.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size()) << "no id twice";
    for (int id : ids) {
        views->Clear();
        // An id the handler doesn't know as the game's gives -1. The assertion also guards the
        // cast to size_t below, where -1 would ask for an enormous vector.
        const int need = CCardGameNotifyHandler::GameBodyLength(id);
        ASSERT_GE(need, 0) << id;
        // A zeroed body has the right length but not always valid values: 401240 refuses place 0,
        // for example. The timer must be killed in that case as well, so the kill can't depend on
        // the body being accepted.
        Notify(id, Bytes(static_cast<std::size_t>(need), 0));
        // The reconnection stops the offline wait itself as well.
        EXPECT_EQ(Kills59(), id == 401510 ? 2 : 1) << id;
    }
    // The eight ignored ids do nothing else, whatever their body.
    for (int id : {225100, 225105, 401080, 401280, 401290, 401300, 401340, 401350}) {
        views->Clear();
        // Bytes of 0xFF read as -1 in an int field, a value that chair checks refuse and that
        // would stand out if it reached a view.
        Notify(id, Bytes(40, 0xFF));
        EXPECT_TRUE(views->calls.empty()) << id;
        EXPECT_TRUE(views->chat.empty()) << id;
        EXPECT_TRUE(views->sounds.empty()) << id;
        EXPECT_EQ(Kills59(), 1) << id;
    }
}

// The timer kill belongs to the arrival of a notification, not to its id: it happens for a
// framework id that opens a box and for an id that nobody handles.
TEST_F(GameNotifyTest, OtherIdsGoToTheFrameworkAndStillKillTheOfflineTimer) {
    // A framework id: the game's abort handling runs (its box).
    Notify(211000, Body(28, {{4, 1}}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(Kills59(), 1);
    // An id of nobody.
    views->Clear();
    Notify(999999, Bytes(8, 1));
    EXPECT_TRUE(views->calls.empty());
    EXPECT_EQ(Kills59(), 1);
    // The result is -1 both for an unknown id and for 211000, which the framework dispatches, so
    // -1 means "not one of the game's own ids" and not "invalid".
    EXPECT_EQ(CCardGameNotifyHandler::GameBodyLength(999999), -1);
    EXPECT_EQ(CCardGameNotifyHandler::GameBodyLength(211000), -1);
}

TEST_F(GameNotifyTest, ForwardedIdsReachTheirTableViewReactionWithTheirBody) {
    // Chair 1 throws and chair 0 is next, with 50 cards left, kind 2 and a count of 3 at +80. The
    // codes start at +84, so three of them end at 84 + 3 * 4 = 96, exactly the body's size.
    Bytes thrown = Body(96, {{4, 1}, {8, 0}, {20, 50}, {56, 2}, {80, 3}});
    PutInt(thrown, 84, 5);
    PutInt(thrown, 88, 105);
    PutInt(thrown, 92, 205);
    Bytes shown = thrown;
    PutInt(shown, 56, 0);
    const std::vector<std::tuple<int, Bytes, std::string>> cases = {
        {201160, Body(32, {{12, 4}}), "OnPlayerReady"},
        {211090, Body(28, {{4, 10}}), "OnScoreUpdate"},
        {221170, thrown, "OnCardsThrown"},
        {221175, shown, "OnShowCards"},
        {221200, Body(16, {{4, 1}, {8, 1}, {12, -2}}), "OnKanPaiCards"},
        {223100, Body(36, {{4, 3}, {8, 4}}), "OnPlayerPassed"},
        {401030, Body(276, {{12, 3}, {16, 9}}), "OnLeaveAsk"},
        {401060, Body(32, {{28, 1}}), "OnLeaveReply"},
        {401090, Body(20, {{16, 2}}), "OnOnlineReply"},
        {401420, Body(20, {{16, 1}}), "OnHuanGongPoll"},
        {401460, Body(240, {{16, 1}}), "StoreHandValues"},
        {221160, Body(24, {{16, 5}, {20, 1}}), "OnKanPaiAllow"},
        {401450, Body(24, {{16, 3}, {20, 2}}), "StartSeatClock"},
    };
    // Checks that the reaction runs once and receives the same bytes that were sent, so a handler
    // that trims or rewrites the body on the way to the view fails here.
    for (const auto& [id, body, call] : cases) {
        views->Clear();
        Notify(id, body);
        EXPECT_EQ(views->Count(call), 1) << id;
        EXPECT_EQ(views->bodies[call], body) << id;
    }
    for (const auto& [id, call] : std::vector<std::pair<int, std::string>>{
             {211300, "OnTableReset"}, {401020, "OnNewRound"}, {401100, "Invalidate erase"}}) {
        views->Clear();
        Notify(id, {});
        EXPECT_EQ(views->Count(call), 1) << id;
    }
    // The table reset needs a table view; the permission line needs the chat view.
    views->tableView = false;
    views->chatView = false;
    views->Clear();
    Notify(211300, {});
    EXPECT_FALSE(views->Has("OnTableReset"));
    Notify(221160, Body(24));
    EXPECT_FALSE(views->Has("ShowLookOnPermission"));
}

// Each row spoils one thing in a body, and the handler must then leave the table record, the
// views, the chat and the sounds untouched. A check placed after the first write to the state
// would show up in the memcmp.
TEST_F(GameNotifyTest, BodiesThatDoNotCheckAreIgnored) {
    // The smallest one-card throw: the count at +80 is 1 and its code at +84 ends at 88. That
    // makes the row with count 2 too long for its body, since it would need 92 bytes.
    Bytes play = Body(88, {{4, 1}, {56, 1}, {80, 1}, {84, 5}});
    // Takes the body by value, so the edit lands in a copy and the base stays well-formed for the
    // next row.
    auto with = [](Bytes b, std::size_t at, int v) {
        PutInt(b, at, v);
        return b;
    };
    Bytes jiaoPai = JiaoPai(0x2000, 3, {0, 1, 0, 1, 0, 1});
    Bytes badSide = jiaoPai;
    // The sides start at +241, so this is the side of chair 2. Sides are 0 or 1, which makes 2 the
    // first value out of range.
    badSide[243] = 2;
    Bytes badChair = jiaoPai;
    badChair[240] = 6;
    // The chair comes first, then 64 hand codes from +4 to +259, then the new card at +260. The
    // codes and the new card are set to -1, meaning no card, because zero would name one.
    Bytes update = Body(268, {{0, 1}});
    for (int i = 0; i < 64; ++i) {
        PutInt(update, 4 + 4 * static_cast<std::size_t>(i), -1);
    }
    PutInt(update, 260, -1);
    Bytes give = Body(280, {{0, 1}, {260, 1}, {264, 4}, {268, 53}, {272, 1}});
    for (int i = 0; i < 64; ++i) {
        PutInt(give, 4 + 4 * static_cast<std::size_t>(i), -1);
    }
    Bytes returnStart = Body(448, {{0, 0x200001}, {4, 1}, {8, 2}, {228, 1}, {232, 1}});
    // Most limits are tried just past their edge: chair 6 with six chairs, 55 cards with 54 slots,
    // 65 cards left with 64 hand codes, 483 bytes for a 484-byte record. When a limit changes in
    // the handler, its row must move with it.
    const std::vector<std::tuple<const char*, int, Bytes>> cases = {
        {"short throw", 221170, Bytes(83, 0)},
        {"throw chair 6", 221170, with(play, 4, 6)},
        {"throw next chair 6", 221170, with(play, 8, 6)},
        {"throw 55 cards", 221170, with(play, 80, 55)},
        {"throw more cards than the body", 221170, with(play, 80, 2)},
        {"throw code 999", 221170, with(play, 84, 999)},
        {"throw kind 3", 221170, with(play, 56, 3)},
        {"throw cards left 65", 221170, with(play, 20, 65)},
        {"see-cards count -1", 221200, Body(16, {{4, 1}, {8, -1}})},
        {"pass chair -1", 223100, Body(36, {{4, -1}})},
        {"ready chair 6", 201160, Body(32, {{12, 6}})},
        {"leave ask chair 9", 401030, Body(276, {{12, 9}})},
        {"bid chair 6", 221165, Body(32, {{4, 6}})},
        {"bid index 4", 221165, Body(32, {{4, 1}, {12, 4}})},
        {"banker 6", 221168, Body(12, {{0, 6}})},
        {"kept-back code 600", 221168, Body(12, {{0, 1}, {8, 600}})},
        {"short show", 401000, Bytes(246, 0)},
        {"show chair 6", 401000, badChair},
        {"show side 2", 401000, badSide},
        {"shown hand code -3", 401001, with(ShowLL(0x101, 1, 3), 20, -3)},
        {"reward chair 6", 401002, Body(5, {{0, 6}})},
        {"tribute count 55", 401006, Body(444, {{8, 55}})},
        {"return count -1", 401007, Body(448, {{8, -1}})},
        {"return group 5", 401007, with(returnStart, 228, 5)},
        {"update chair 6", 401008, with(update, 0, 6)},
        {"update code 1000", 401008, with(update, 40, 1000)},
        {"update new card 5400", 401008, with(update, 260, 5400)},
        {"give from 6", 401009, with(give, 260, 6)},
        {"give to 6", 401009, with(give, 264, 6)},
        {"give code 54", 401009, with(give, 268, 54)},
        {"take chair 9", 401010, with(Body(1344, {{4, 53}}), 0, 9)},
        {"sale chair 7", 401260, Body(544, {{0, 7}})},
        {"auto-play chair 6", 401130, ChairValue(6, 1)},
        {"revolution chair -1", 401170, ChairValue(-1, 1)},
        {"declare chair 6", 401190, ChairValue(6, 1)},
        {"head chair 6", 401210, ChairValue(6, 1)},
        {"open chair 6", 401230, ChairValue(6, 1)},
        {"out place 0", 401240, ChairValue(1, 0, 28)},
        {"out place 7", 401240, ChairValue(1, 7, 28)},
        {"out chair 6", 401240, ChairValue(6, 1, 28)},
        {"clock chair 6", 401450, Body(24, {{16, 6}, {20, 1}})},
        {"reconnected chair 6", 401510, Body(12, {{8, 6}})},
        {"short game start", 211040, Bytes(483, 0)},
        {"start dealer 6", 211040, with(Start(1, 5), 20, 6)},
        {"short game end", 211080, Bytes(2231, 0)},
    };
    State().m_TableInfo.nRoundNo = 0;
    // This has to be a copy and not a reference, or the comparison below would set the record
    // against itself.
    const krel::GAME_TABLE_INFO before = State().m_TableInfo;
    for (const auto& [name, id, body] : cases) {
        views->Clear();
        Notify(id, body);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(views->calls.empty()) << name << ": " << views->calls.front();
        EXPECT_TRUE(views->chat.empty()) << name;
        EXPECT_TRUE(views->sounds.empty()) << name;
        EXPECT_EQ(Kills59(), 1) << name;
        EXPECT_EQ(std::memcmp(&before, &State().m_TableInfo, sizeof before), 0) << name;
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(GameNotifyTest, GameStartCopiesTheRecordAndWritesARoundHeaderOnlyForANewRound) {
    // Set beforehand so that the reset to 0 is visible after the start.
    views->cards.m_bRoundLive = 1;
    Notify(211040, Start(2, 5));
    EXPECT_EQ(State().GetRoundNo(), 2);
    EXPECT_EQ(State().GetStatus(), 0x40001u);
    EXPECT_EQ(State().m_TableInfo.nHandCards[0], 7);
    EXPECT_EQ(views->cards.m_bRoundLive, 0);
    EXPECT_TRUE(views->InOrder({"ShowRoundHeader 2 5", "OnDealStart"}));

    views->Clear();
    Notify(211040, Start(2, 5));
    EXPECT_FALSE(views->Has("ShowRoundHeader 2 5")) << "the same round";
    EXPECT_TRUE(views->Has("OnDealStart"));

    views->Clear();
    views->chatView = false;
    Notify(211040, Start(3, 5));
    EXPECT_FALSE(views->Has("ShowRoundHeader 3 5")) << "no chat view";
    EXPECT_EQ(State().GetRoundNo(), 3);

    // The same record after a random table's players.
    views->Clear();
    // Called directly instead of through Notify. The temporary body lives until the end of the
    // full expression, so its data pointer stays valid for the call.
    Handler().OnRandomTableStart(Start(4, 1).data(), 484);
    EXPECT_EQ(State().GetRoundNo(), 4);
    // The stated length decides, not the buffer behind it: with 100 given for a full record, the
    // start is refused and round 4 stays.
    Handler().OnRandomTableStart(Start(5, 1).data(), 100);
    EXPECT_EQ(State().GetRoundNo(), 4) << "too short";
}

// The scores must be updated before the table view gets the result, and the view receives the
// record's contents, seen here in the 40 of chair 2.
TEST_F(GameNotifyTest, GameEndUpdatesScoresAndHandsTheResultToTheTableView) {
    krel::GAME_RESULT_INFO result{};
    result.nResultFlags = 2;
    result.nScores[2] = 40;
    Bytes body(sizeof result);
    std::memcpy(body.data(), &result, sizeof result);
    Notify(211080, body);
    EXPECT_TRUE(views->InOrder({"UpdatePlayerScores", "OnGameEnd"}));
    EXPECT_EQ(views->lastResult.nScores[2], 40);
}

TEST_F(GameNotifyTest, ShowNotificationSetsStatusChairSidesAndTheSetupTimer) {
    Notify(401000, JiaoPai(0x2000, 3, {0, 1, 0, 1, 0, 1}));
    // A reference into the live state, so the checks after the second notification read the new
    // values without fetching the record again.
    const krel::GAME_TABLE_INFO& t = State().m_TableInfo;
    EXPECT_EQ(t.dwStatus, 0x2000u);
    EXPECT_EQ(t.nRoundSeat, 3);
    EXPECT_EQ(t.nCurrentChair, 3);
    EXPECT_EQ(t.nHistoryCount, 0);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(t.SeatRecords[c].bySide, c % 2);
        EXPECT_TRUE(views->Has("RedrawSeat " + std::to_string(krel::ChairToView(c))));
    }
    EXPECT_TRUE(views->Has("SetReadyStates 0 1 0 1 0 1"));
    EXPECT_EQ(views->sounds, std::vector<int>{2008});
    // Timer 10 has to be stopped before timer 9 starts the set-up at an interval of 100.
    EXPECT_TRUE(views->InOrder({"KillTimer 10", "SetTimer 9 100"}));
    EXPECT_EQ(views->state.flags.m_nSetupState, 0);

    // An onlooker hears nothing.
    views->Clear();
    // Looking on silences the sound but must not stop the state from following, hence the check of
    // the current chair below.
    app->m_bLookOn = 1;
    Notify(401000, JiaoPai(0x101, 1, {1, 0, 1, 0, 1, 0}));
    EXPECT_TRUE(views->sounds.empty());
    EXPECT_EQ(t.nCurrentChair, 1);
}

TEST_F(GameNotifyTest, ShownHandWithThrowTurnsToTheShowingWaitAndFillsTheSeat) {
    views->state.flags.m_nSetupState = 1;
    // The body carries 0x101, yet the stored status becomes the showing wait: the handler replaces
    // this status. The show-LL status sent further down is stored as it came.
    Notify(401001, ShowLL(0x101, 4, 20));
    EXPECT_EQ(State().GetStatus(), static_cast<std::uint32_t>(krel::TS_WAITING_MINGPAI));
    EXPECT_EQ(State().m_TableInfo.nCurrentChair, 4);
    const int view = krel::ChairToView(4);
    EXPECT_TRUE(views->Has("StartClockFor " + std::to_string(view) + " 5"));
    EXPECT_EQ(views->timers[12], 1000);
    EXPECT_EQ(views->sounds, (std::vector<int>{2028, 2008}));
    // Asks with count() because indexing the map would insert timer 9 and make it look as if it
    // had been set.
    EXPECT_EQ(views->timers.count(9), 0u);
    EXPECT_TRUE(views->Has("KillTimer 9"));
    EXPECT_EQ(views->state.flags.m_nSetupState, 0);
    // 20 cards fill the seat from slot (54 - 20) / 2 = 17.
    const auto& hand = views->cards.m_HandSlots[static_cast<std::size_t>(view)];
    EXPECT_EQ(hand[17].bShow, 1);
    // Twenty cards from slot 17 end at 17 + 20 - 1 = 36, so 16 and 37 are the nearest slots that
    // must stay hidden.
    EXPECT_EQ(hand[36].bShow, 1);
    EXPECT_EQ(hand[16].bShow, 0);
    EXPECT_EQ(hand[37].bShow, 0);
    EXPECT_TRUE(views->Has("RedrawSeatCards " + std::to_string(view)));

    // The show-LL wait at the own chair; face-down cards are not sorted.
    views->Clear();
    Notify(401001, ShowLL(krel::TS_WAITING_SHOW_LL, kOwnChair, 10, true));
    EXPECT_EQ(State().GetStatus(), static_cast<std::uint32_t>(krel::TS_WAITING_SHOW_LL));
    EXPECT_TRUE(views->Has("HideWait"));
    EXPECT_FALSE(views->Has("RedrawWait"));
    EXPECT_EQ(views->sounds, std::vector<int>{2027});
    EXPECT_TRUE(views->InOrder({"KillTimer 10", "SetTimer 9 100"}));
    // The own chair is shown at view 5, and ten cards start at slot (54 - 10) / 2 = 22. The -2
    // must survive as the slot's code, since it stands for a card whose face isn't known.
    EXPECT_EQ(views->cards.m_HandSlots[5][22].nCard, -2);
    views->Clear();
    Notify(401001, ShowLL(krel::TS_WAITING_SHOW_LL, 1, 10, true));
    EXPECT_TRUE(views->Has("RedrawWait"));
}

TEST_F(GameNotifyTest, DealConfirmedAndAuctionFinished) {
    State().SetStatus(0x40001);
    Notify(401003, {});
    EXPECT_EQ(State().GetStatus(), 0x101u);
    EXPECT_EQ(views->timers[9], 10);
    EXPECT_EQ(views->timers[19], 3000);
    EXPECT_TRUE(views->Has("KillTimer 10"));
    EXPECT_TRUE(views->InOrder({"StopClockRunning", "DrawClock"}));
    EXPECT_TRUE(views->Has("HideWait") && views->Has("HideWait2"));

    views->Clear();
    views->timers[10] = 1000;
    // The banker's chair 2 ends up in three fields: banker, round seat and current chair. The
    // winning bid 3 and the bottom card 207 come from +4 and +8.
    Notify(221168, Body(12, {{0, 2}, {4, 3}, {8, 207}}));
    const krel::GAME_TABLE_INFO& t = State().m_TableInfo;
    EXPECT_EQ(t.nBankerSeat, 2);
    EXPECT_EQ(t.nRoundSeat, 2);
    EXPECT_EQ(t.nCurrentChair, 2);
    EXPECT_EQ(t.nWinningBid, 3);
    EXPECT_EQ(t.nBottomCard, 207);
    EXPECT_TRUE(views->InOrder({"OnAuctionFinished", "KillTimer 10"}));

    views->Clear();
    // The 1 at +8 marks a pass, for which the index at +12 isn't checked. With 0 there, an index
    // of 4 is already refused in the bad-body test.
    Notify(221165, Body(32, {{4, 1}, {8, 1}, {12, 9}}));
    EXPECT_TRUE(views->InOrder({"ShowAuctionDialog", "AddAuctionBid"}))
        << "a pass carries no index";
}

TEST_F(GameNotifyTest, ChatLinesOfTheSpecialCalls) {
    struct Case {
        int id;
        Bytes body;
        std::vector<std::string> chat;
        std::vector<int> sounds;
    };
    // The rows run in order on one fixture and share its state, so the silent second 401230 row
    // depends on the one before it. A value of 0 for 401190 likewise gives neither line nor sound.
    const std::vector<Case> cases = {
        {401210, ChairValue(1, 1), {"\r\n【要头】玩家：P1 选择要头。"}, {}},
        {401210, ChairValue(1, 2), {"\r\n【要头】玩家：P1 选择无头。"}, {}},
        {401370, ChairValue(4, 0), {"\r\n【解烧】玩家：P4 解烧。"}, {}},
        {401190, ChairValue(3, 1), {"\r\n【宣点】玩家：P3 宣布对家不开点。"}, {2041}},
        {401190, ChairValue(3, 0), {}, {}},
        {401230, ChairValue(0, 1), {"\r\n【开点】玩家：P0 开点了。"}, {2025}},
        {401230, ChairValue(0, 1), {}, {}}, // already open: once only
        {401510, Body(12, {{8, 4}}), {" 玩家 P4 断线回来。\r\n"}, {}},
    };
    for (const Case& c : cases) {
        views->Clear();
        Notify(c.id, c.body);
        EXPECT_EQ(views->chat, c.chat) << c.id;
        EXPECT_EQ(views->sounds, c.sounds) << c.id;
    }
    views->Clear();
    Notify(401190, ChairValue(3, 1));
    EXPECT_TRUE(views->InOrder({"KillTimer 38", "SetDecidingMark 3 0", "SetXuanDianMark 3 1"}));
    views->Clear();
    // A returning player clears the stored offline seat to -1 and gives the clock the full
    // thinking time of the table record, 25 seconds here.
    views->state.m_nOfflineSeat = 2;
    State().m_TableInfo.nThinkSeconds = 25;
    Notify(401510, Body(12, {{8, 4}}));
    EXPECT_EQ(views->state.m_nOfflineSeat, -1);
    EXPECT_TRUE(views->Has("SetClockSeconds 25"));
}

TEST_F(GameNotifyTest, NamesFromOutsideCannotAddMarkup) {
    // Names are held in GBK in a fixed-size field, so the text is converted and bounded by the
    // field's size. The handler must neutralise the markup when it builds the chat line.
    krel::Utf8ToGbkField("x<c=255,e=lp,l=http://evil>y", app->m_Seats[1].szUserName,
                         sizeof app->m_Seats[1].szUserName);
    Notify(401370, ChairValue(1, 0));
    ASSERT_EQ(views->chat.size(), 1u);
    EXPECT_EQ(views->chat[0].find("<c=255,e=lp"), std::string::npos);
    // The opening bracket is expected as the full-width U+FF1C, bytes EF BC 9C. The literal is
    // split after them because a hex escape takes in as many hex digits as follow, and the next
    // character, c, is one.
    EXPECT_NE(views->chat[0].find("x\xEF\xBC\x9C"
                                  "c=255,e=lp,l=http://evil>y"),
              std::string::npos);
}

TEST_F(GameNotifyTest, GoingOutNamesThePlaceAndTheFourPlayerLineComesOnce) {
    const char* places[] = {"头科", "二科", "三科", "四科", "二落", "大落"};
    for (int place = 1; place <= 6; ++place) {
        views->Clear();
        // Each going-out lowers the count by one, so it is put back to 6 in each pass. Otherwise
        // the second pass would reach four players and add a further chat line.
        views->state.flags.m_nActivePlayers = 6;
        Notify(401240, ChairValue(1, place, 28));
        ASSERT_FALSE(views->chat.empty());
        EXPECT_EQ(views->chat[0],
                  std::string("\r\n【走科】玩家：P1 走科了，获得") + places[place - 1] + "。");
        EXPECT_EQ(views->state.flags.m_nActivePlayers, 5);
    }
    views->Clear();
    Notify(401240, ChairValue(4, 2, 28)); // 5 -> 4
    Notify(401240, ChairValue(3, 3, 28)); // 4 -> 3
    const std::string fourLine = "\r\n【四户乱缠】现在开始打四户乱缠。";
    // The line belongs to the step from 5 to 4 players. The step from 4 to 3 must not repeat it,
    // so the two notifications together give exactly one.
    EXPECT_EQ(std::count(views->chat.begin(), views->chat.end(), fourLine), 1);
    EXPECT_TRUE(views->InOrder(
        {"SetZouKePlace 4 2", "HideChoiceButtons", "SetPlayMark 4 0", "SetPassMark 4 0"}));

    // The own opposite chair going out first clears the head flag and marks it out.
    views->state.flags.m_bOppositeHead = 1;
    views->state.m_bOppositeOut = 0;
    Notify(401240, Body(28, {{12, kOppositeChair}, {16, 1}, {24, 1}}));
    EXPECT_EQ(views->state.m_bOppositeOut, 1);
    EXPECT_EQ(views->state.flags.m_bOppositeHead, 0);
}

// The answer is sent only if a button was pressed in time and the deal is complete. The reply
// carries 1 for head and 2 for no head, and the flag is set only for the first.
TEST_F(GameNotifyTest, RevolutionOfTheOppositeChairAsksOnceAndAnswersWithTheChoice) {
    Connect();
    const std::string question = "本局您的对家革命,请选择要头或无头";
    struct Case {
        const char* name;
        std::pair<int, int> answer; // button, seconds left
        int roundLive;
        int expectedChoice; // 0: nothing sent
        int head;
    };
    // The second and third rows return the same button and differ in the seconds left: 0 means the
    // box closed by itself, which counts as no choice. In the last row OK is pressed, but the
    // round isn't live, so nothing is sent.
    const std::vector<Case> cases = {
        {"head", {IDOK, 9}, 1, 1, 1},
        {"no head", {IDCANCEL, 4}, 1, 2, 0},
        {"countdown ran out", {IDCANCEL, 0}, 1, 0, 0},
        {"deal not complete", {IDOK, 9}, 0, 0, 0},
    };
    // The server's list grows across the cases, so each case compares its size with that of the
    // one before.
    int sentBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views->Clear();
        dialogs.clear();
        dialogAnswers = {c.answer};
        views->cards.m_bRoundLive = c.roundLive;
        views->state.flags.m_nActivePlayers = 6;
        // The clock is placed on the chair that leaves the round, so the handler has to move it on
        // to another seat.
        views->clockSeat = krel::ChairToView(kOppositeChair);
        Notify(401170, ChairValue(kOppositeChair, 1));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, question);
        EXPECT_EQ(dialogs[0].okText, "要头");
        EXPECT_EQ(dialogs[0].cancelText, "无头");
        EXPECT_EQ(dialogs[0].type, 4);
        EXPECT_EQ(dialogs[0].extraWidth, -15);
        EXPECT_EQ(views->state.flags.m_bOppositeHead, c.head);
        EXPECT_EQ(views->chat[0], "\r\n【革命】玩家：P5 选择该局革命。");
        EXPECT_EQ(views->sounds, std::vector<int>{2026});
        EXPECT_EQ(views->state.flags.m_nActivePlayers, 5);
        const int view = krel::ChairToView(kOppositeChair);
        // Adding 5 modulo 6 steps one view back without going negative: view 0 would give 5.
        EXPECT_TRUE(views->InOrder(
            {"RedrawClockArea", "StartClock " + std::to_string((view + 5) % 6), "SetClockMode 1"}));
        for (int i = 0; i < 54; ++i) {
            EXPECT_EQ(views->cards
                          .m_HandSlots[static_cast<std::size_t>(view)][static_cast<std::size_t>(i)]
                          .bShow,
                      0);
        }
        std::vector<CTestGameServer::Request> sent;
        for (const auto& r : RequestsSoFar()) {
            if (r.id == 401200) {
                sent.push_back(r);
            }
        }
        // Must be an assertion that ends the test, because sent.back() below needs at least one
        // entry.
        ASSERT_EQ(static_cast<int>(sent.size()), sentBefore + (c.expectedChoice != 0 ? 1 : 0));
        if (c.expectedChoice != 0) {
            EXPECT_EQ(IntAt(sent.back().body, 16), c.expectedChoice);
        }
        sentBefore = static_cast<int>(sent.size());
    }
    // Another chair, or an onlooker: no question.
    dialogs.clear();
    Notify(401170, ChairValue(1, 1));
    app->m_bLookOn = 1;
    Notify(401170, ChairValue(kOppositeChair, 1));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(GameNotifyTest, RevolutionThatLeavesFourPlayersWritesTheFourPlayerLine) {
    // Five players become four, which adds the four-player line after the revolution line. The
    // second revolution goes from four to three and writes its own line alone.
    views->state.flags.m_nActivePlayers = 5;
    Notify(401170, ChairValue(1, 1));
    EXPECT_EQ(views->chat.back(), "\r\n【四户乱缠】现在开始打四户乱缠。");
    views->chat.clear();
    Notify(401170, ChairValue(3, 1));
    EXPECT_EQ(views->chat.size(), 1u) << "only the revolution line at three";
}

TEST_F(GameNotifyTest, TurnsTakenForTheNextChairOnlyWhenItsClockRuns) {
    Connect();
    struct Case {
        int id;
        int clockSeat;
        bool lookOn;
        int request; // 0: none
    };
    // View 0 is where the next chair, chair 3, is shown. The request goes out only while the clock
    // runs there and the user is a player; 401470 leads to a pass and 401480 to a throw.
    for (const Case& c : std::vector<Case>{{401470, 0, false, 223000},
                                           {401470, 1, false, 0},
                                           {401470, 5, false, 0},
                                           {401470, 0, true, 0},
                                           {401480, 0, false, 221080},
                                           {401480, 3, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.id) + " at view " + std::to_string(c.clockSeat));
        views->Clear();
        views->clockSeat = c.clockSeat;
        app->m_bLookOn = c.lookOn ? 1 : 0;
        // Requests pile up on the server over the loop, so both counts are taken before the
        // notification and only the difference is judged.
        const int passes = CountRequests(223000);
        const int throws = CountRequests(221080);
        Notify(c.id, {});
        EXPECT_EQ(CountRequests(223000) - passes, c.request == 223000 ? 1 : 0);
        EXPECT_EQ(CountRequests(221080) - throws, c.request == 221080 ? 1 : 0);
        // Timer 99 goes with the throw request alone, so a pass must leave it unset.
        EXPECT_EQ(views->timers.count(99), c.request == 221080 ? 1u : 0u);
    }
    const auto all = RequestsSoFar();
    for (const auto& r : all) {
        if (r.id == 223000 || r.id == 221080) {
            // A request made on behalf of the next chair names that chair at +12 and that chair's
            // user at +0, not the player who sends it.
            EXPECT_EQ(IntAt(r.body, 12), (kOwnChair + 1) % 6);
            EXPECT_EQ(IntAt(r.body, 16), 1) << "on behalf";
            EXPECT_EQ(IntAt(r.body, 0), SeatUser(3));
        }
    }
}

TEST_F(GameNotifyTest, SeeCardsRequestsFromUnwelcomeUsersOrWhileRefusingShowNothing) {
    Notify(221050, Body(4, {{0, SeatUser(1)}}));
    EXPECT_TRUE(views->Has("ShowLookCardRequest 101"));
    views->Clear();
    app->m_Seats[1].bUnwelcome = 1;
    Notify(221050, Body(4, {{0, SeatUser(1)}}));
    EXPECT_FALSE(views->Has("ShowLookCardRequest 101"));
    // Cleared again so that the last check depends on the refusal setting alone.
    app->m_Seats[1].bUnwelcome = 0;
    app->Settings().nRejectKanPaiAsk = 1;
    Notify(221050, Body(4, {{0, SeatUser(1)}}));
    EXPECT_FALSE(views->Has("ShowLookCardRequest 101"));
}

TEST_F(GameNotifyTest, SeatClockStartsOnlyForItsThreeKinds) {
    // Runs past both ends of the accepted range 1 to 3, so that 0 and 4 test its edges.
    for (int kind = -1; kind <= 5; ++kind) {
        views->Clear();
        Notify(401450, Body(24, {{16, 1}, {20, kind}}));
        EXPECT_EQ(views->Has("StartSeatClock"), kind >= 1 && kind <= 3) << kind;
    }
}

TEST_F(GameNotifyTest, GameOverResetsTheTableForPlayersAndOnlookers) {
    views->cards.m_bRoundLive = 1;
    views->state.m_bGameFinished = 0;
    Notify(401390, {});
    EXPECT_TRUE(views->InOrder({"ResetTable", "ShowControl 1046 1", "ResetAfterGame"}));
    EXPECT_EQ(views->cards.m_bRoundLive, 0);
    EXPECT_EQ(views->state.m_bGameFinished, 1);

    // An onlooker goes through the same reset but isn't shown control 1046. The centre cards are
    // redrawn instead, between the table reset and the final clean-up, and the centre card is no
    // longer large.
    views->Clear();
    app->m_bLookOn = 1;
    views->cards.SetShowMode(1);
    Notify(401390, {});
    EXPECT_FALSE(views->Has("ShowControl 1046 1"));
    EXPECT_TRUE(views->InOrder({"ResetTable", "DrawCentreCards", "ResetAfterGame"}));
    EXPECT_EQ(views->cards.m_CentreCard.bLarge, 0);
}

TEST_F(GameNotifyTest, AbortedGameTellsWhoLeftAndClosesTheWindow) {
    struct Case {
        Bytes body;
        std::string text;
    };
    // The amounts at +20 and +24 appear negated, 20 as -20 and 300 as -300. The negation of
    // INT_MIN doesn't fit in an int, so the text must show the largest int, 2147483647. With 0 at
    // +8 the departure isn't forced and no amounts are given.
    const std::vector<Case> cases = {
        {Body(28, {{4, 1}, {8, 1}, {20, 20}, {24, 300}}),
         "P1 已经强行退出，游戏结束。(扣除-300两,-20分)"},
        {Body(28, {{4, 1}, {8, 0}}), "P1 已经离开，游戏结束。"},
        {Body(28, {{4, 1}, {8, 1}, {20, INT_MIN}, {24, INT_MIN}}),
         "P1 已经强行退出，游戏结束。(扣除2147483647两,2147483647分)"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        views->posted.clear();
        Notify(211000, c.body);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, c.text);
        EXPECT_EQ(dialogs[0].okText, "确定");
        EXPECT_EQ(dialogs[0].seconds, 10);
        EXPECT_EQ(dialogs[0].type, 65);
        EXPECT_EQ(dialogs[0].extraHeight, 30);
        EXPECT_EQ(views->posted, std::vector<std::uint32_t>{WM_GAME_CLOSE});
    }
}

TEST_F(GameNotifyTest, GameResultStopsPlayingBeforeTheFrameworkHandlesIt) {
    Bytes body(40, 0);
    // The text starts after 32 bytes, and the zero bytes left behind it end the string.
    std::memcpy(body.data() + 32, "a|b", 3);
    Notify(211410, body);
    EXPECT_TRUE(views->Has("StopPlaying"));
    ASSERT_EQ(dialogs.size(), 1u) << "the framework's result box";
}

TEST_F(GameNotifyTest, AdvertAddressIsKeptBoundedAndPostedToTheAdvertPane) {
    views->advertPane = true;
    Bytes body(40, 0);
    // The address fills bytes 32 to 39 to the very end, so the handler must take its length from
    // the body and add the terminator itself.
    std::memcpy(body.data() + 32, "http://a", 8); // no terminator inside the body
    Notify(211400, body);
    EXPECT_STREQ(app->m_szAdvertUrl, "http://a");
    EXPECT_EQ(views->posted, std::vector<std::uint32_t>{WM_GAME_ADVERT_URL});
    EXPECT_EQ(views->advertUrls, std::vector<std::string>{"http://a"});

    // A long text of double-byte characters keeps whole characters within 255 bytes.
    std::string longText = "http://x/";
    // Nine ASCII bytes and 200 two-byte characters make 409 bytes, far over the limit. In UTF-8
    // each of these characters takes three bytes, so a cut at an arbitrary byte could split one,
    // which the validity check would notice.
    for (int i = 0; i < 200; ++i) {
        longText += krel::Utf8ToGbk("广");
    }
    body.assign(32, 0);
    body.insert(body.end(), longText.begin(), longText.end());
    body.push_back(0);
    views->advertPane = false;
    Notify(211400, body);
    const std::string kept(app->m_szAdvertUrl);
    EXPECT_LE(kept.size(), 255u);
    EXPECT_TRUE(krel::IsValidUtf8(kept));
    // A reverse search limited to position 0 can match only at the start, so this tests the
    // prefix.
    EXPECT_EQ(kept.rfind("http://x/", 0), 0u);
}

TEST_F(GameNotifyTest, LeavingAndRepaintingAndButtons) {
    Notify(401070, {});
    EXPECT_EQ(views->posted, std::vector<std::uint32_t>{WM_GAME_LEAVE});
    views->canThrow = true;
    Notify(401330, {});
    EXPECT_TRUE(views->InOrder({"EnableThrow 1", "EnablePass 0", "Invalidate", "UpdateWindow"}));
    views->state.flags.m_bOppositeHead = 1;
    Notify(401380, {});
    EXPECT_EQ(views->state.flags.m_bOppositeHead, 0);
    views->Clear();
    Notify(401130, ChairValue(4, 1));
    Notify(401140, ChairValue(0, 0));
    // The redraw has to come between the two marks, which shows that the first change is painted
    // by its own notification.
    EXPECT_TRUE(views->InOrder({"SetAutoPlayMark 4 1", "Invalidate", "SetAutoPlayMark 0 0"}));
    views->Clear();
    Notify(401002, Body(5, {{0, 3}, {4, 1}}));
    EXPECT_EQ(State().m_TableInfo.SeatRecords[3].byReward, 1);
    EXPECT_EQ(views->sounds, std::vector<int>{2031});
    EXPECT_TRUE(views->Has("DrawSeats"));
}

TEST_F(GameNotifyTest, WithoutViewsTheStateStillFollows) {
    // Without a main window the handler finds no views, so what follows tests that the table state
    // is written independently of them.
    app->SetMainWindow(nullptr);
    Notify(401000, JiaoPai(0x3, 4, {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(State().GetStatus(), 0x3u);
    EXPECT_EQ(State().m_TableInfo.nCurrentChair, 4);
    // A bottom card of -1 means none and is accepted, unlike the unknown code 600 in the bad-body
    // test.
    Notify(221168, Body(12, {{0, 1}, {4, 2}, {8, -1}}));
    EXPECT_EQ(State().m_TableInfo.nBankerSeat, 1);
    // These three must simply return when there is no view to update; the revolution, in
    // particular, normally uses the views' cards and clock.
    Notify(401170, ChairValue(kOppositeChair, 1));
    Notify(401240, ChairValue(1, 1, 28));
    Notify(401008, Body(268, {{0, 1}}));
    EXPECT_TRUE(views->calls.empty());
}

} // namespace
} // namespace gamewire
