// A game application with a main window whose views record every call the game's
// notification handler and request senders make, a real card table, the chat lines and
// the sounds; and, when a test wants one, the test game server with the application's
// connection on it.
#pragma once

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/session/CardGameNotifyHandler.h"
#include "game/session/CardGameViews.h"
#include "game/table/TableCards.h"
#include "gameserver/GameServer.h"
#include "platform/core/MessageQueue.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/qt_test_app.h"
#include "rules/GameRecords.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gamewire {

using Bytes = std::vector<std::uint8_t>;

// Grows the body with zeros when the int would not fit: offset 20 in a 16-byte body makes it 24
// bytes. A test that depends on an exact length therefore has to keep its offsets inside. memcpy
// lets the offset be unaligned, and the bytes are in host order.
inline void PutInt(Bytes& b, std::size_t offset, std::int32_t v) {
    if (b.size() < offset + 4) {
        b.resize(offset + 4, 0);
    }
    std::memcpy(b.data() + offset, &v, 4);
}

// A body too short for the int reads as 0, so a result of 0 does not tell a stored zero from an
// absent field. Check the size as well where that matters.
inline std::int32_t IntAt(const Bytes& b, std::size_t offset) {
    std::int32_t v = 0;
    if (b.size() >= offset + 4) {
        std::memcpy(&v, b.data() + offset, 4);
    }
    return v;
}

// A body of `size` zero bytes with ints set at offsets.
inline Bytes Body(std::size_t size, std::initializer_list<std::pair<std::size_t, int>> ints = {}) {
    Bytes b(size, 0);
    // Pairs are applied in order, so a repeated offset keeps its last value.
    for (const auto& [offset, value] : ints) {
        PutInt(b, offset, value);
    }
    return b;
}

// Main window and views that record what is asked of them.
class RecordingViews : public CMainWindowAccess,
                       public CCardGameViews,
                       public krel::MessageReceiver {
public:
    // Members are initialised in the order of their declaration, not of this list. The queue must
    // stay declared before chatTarget, which registers with it, and chatTarget before
    // windowTarget, which copies it.
    explicit RecordingViews(krel::CTableState& state)
        : cards(state, false), queue(std::make_shared<krel::MessageQueue>()),
          chatTarget(krel::RegisterTarget(*this, queue)), windowTarget(chatTarget) {}
    // Runs before the members are destroyed, so the queue still exists when the target is
    // withdrawn. windowTarget is the same target and needs no second call.
    ~RecordingViews() override { krel::UnregisterTarget(chatTarget); }

    // What the window receives: chat lines, posted messages.
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam) override {
        // The text is copied and the string left to its sender. Chat lines do not enter `posted`;
        // a chat message with a null pointer does, through the last branch.
        if (msg == WM_CHAT_APPEND && w != 0) {
            chat.push_back(*reinterpret_cast<const std::string*>(w));
        } else if (msg == WM_GAME_ADVERT_URL && w != 0) {
            // The pane owns the posted copy.
            std::unique_ptr<std::string> url(reinterpret_cast<std::string*>(w));
            advertUrls.push_back(*url);
            posted.push_back(msg);
        } else {
            posted.push_back(msg);
        }
        return 0;
    }

    // The main window.
    krel::MessageTarget GetWindowTarget() const override { return windowTarget; }
    QWidget* GetWindowWidget() override { return nullptr; }
    int GetTableClockTimerId() override { return 0; }
    void GetTableViewSize(int& w, int& h) override {
        w = 819;
        h = 700;
    }
    void ResetTableView() override {}
    krel::MessageTarget GetChatViewTarget() override { return chatTarget; }
    int PlayTableSound(int id) override {
        sounds.push_back(id);
        return 1;
    }

    // The views.
    bool HasTableView() override { return tableView; }
    // Hands out pointers into `state`, so what the handler writes can be read there at once.
    // Several neighbours are pointers to int, so a swapped order would still compile and mix up
    // the fields. Without a table view the result is empty.
    CARDVIEWSTATE GetViewState() override {
        if (!tableView) {
            return {};
        }
        return {&state.flags,          &state.m_bOppositeOut,
                &state.m_bPassKind2,   &state.m_nDecisionChair,
                &state.m_nOfflineSeat, &state.m_bGameFinished};
    }
    // Null while tableView is off, in step with HasTableView and GetViewState.
    krel::CTableCards* GetTableCards() override { return tableView ? &cards : nullptr; }
    // The map keeps the latest interval for an id, while the log keeps each setting as its own
    // call.
    void SetViewTimer(int id, int ms) override {
        timers[id] = ms;
        Log("SetTimer " + std::to_string(id) + " " + std::to_string(ms));
    }
    // Removes the timer from `timers`, so the map lists those still running. Kills of
    // kTimerOffline are counted in `kills` but kept out of the log, so a test that expects no
    // calls is not disturbed by them.
    void KillViewTimer(int id) override {
        timers.erase(id);
        if (id != kTimerOffline) {
            Log("KillTimer " + std::to_string(id));
        }
        ++kills[id];
    }
    void Invalidate(bool erase) override { Log(erase ? "Invalidate erase" : "Invalidate"); }
    void UpdateWindow() override { Log("UpdateWindow"); }
    void OnPlayerReady(const void* b, int n) override { Body("OnPlayerReady", b, n); }
    void OnScoreUpdate(const void* b, int n) override { Body("OnScoreUpdate", b, n); }
    void OnTableReset() override { Log("OnTableReset"); }
    void OnCardsThrown(const void* b, int n) override { Body("OnCardsThrown", b, n); }
    void OnShowCards(const void* b, int n) override { Body("OnShowCards", b, n); }
    void OnKanPaiCards(const void* b, int n) override { Body("OnKanPaiCards", b, n); }
    void OnPlayerPassed(const void* b, int n) override { Body("OnPlayerPassed", b, n); }
    void OnNewRound() override { Log("OnNewRound"); }
    void OnLeaveAsk(const void* b, int n) override { Body("OnLeaveAsk", b, n); }
    void OnLeaveReply(const void* b, int n) override { Body("OnLeaveReply", b, n); }
    void OnOnlineReply(const void* b, int n) override { Body("OnOnlineReply", b, n); }
    void OnHuanGongPoll(const void* b, int n) override { Body("OnHuanGongPoll", b, n); }
    void StoreHandValues(const void* b, int n) override { Body("StoreHandValues", b, n); }
    void OnKanPaiAllow(const void* b, int n) override { Body("OnKanPaiAllow", b, n); }
    void StartSeatClock(const void* b, int n) override { Body("StartSeatClock", b, n); }
    void ShowAuctionDialog() override { Log("ShowAuctionDialog"); }
    void AddAuctionBid(const void* b, int n) override { Body("AddAuctionBid", b, n); }
    void SetJinGongInfo(const void* b, int n) override { Body("SetJinGongInfo", b, n); }
    void SetHuanGongInfo(const void* b, int n) override { Body("SetHuanGongInfo", b, n); }
    void OnDealStart() override { Log("OnDealStart"); }
    // The result is copied, so a test can read it after the notification has returned.
    void OnGameEnd(const krel::GAME_RESULT_INFO& r) override {
        Log("OnGameEnd");
        lastResult = r;
    }
    void OnAuctionFinished() override { Log("OnAuctionFinished"); }
    void SendHandValues() override { Log("SendHandValues"); }
    void HideChoiceButtons() override { Log("HideChoiceButtons"); }
    // The answer is whatever the test put in canThrow. EnableThrowButton just logs and does not
    // change it; the pass pair works the same way.
    bool CanThrow() override { return canThrow; }
    bool CanPass() override { return canPass; }
    void EnableThrowButton(bool on) override {
        Log(std::string("EnableThrow ") + (on ? "1" : "0"));
    }
    void EnablePassButton(bool on) override { Log(std::string("EnablePass ") + (on ? "1" : "0")); }
    void ShowControl(int id, bool show) override {
        Log("ShowControl " + std::to_string(id) + (show ? " 1" : " 0"));
    }
    void ResetTable() override { Log("ResetTable"); }
    void ResetAfterGame() override { Log("ResetAfterGame"); }
    void StopPlaying() override { Log("StopPlaying"); }
    void LayoutSeatPanels() override { Log("LayoutSeatPanels"); }
    void RedrawClockArea() override { Log("RedrawClockArea"); }
    void RedrawSeatCards(int v) override { Log("RedrawSeatCards " + std::to_string(v)); }
    void DrawCentreCards() override { Log("DrawCentreCards"); }
    void SetCardsSelectable(int s) override { Log("SetCardsSelectable " + std::to_string(s)); }
    // The rectangles are left out of the log, so tests can check which card flies but not its
    // path.
    void AnimateGivenCards(krel::CardId c, const krel::TableRect&,
                           const krel::TableRect&) override {
        Log("AnimateGivenCards " + std::to_string(c));
    }
    void AnimateGivenCardsEx(krel::CardId c, const krel::TableRect&,
                             const krel::TableRect&) override {
        Log("AnimateGivenCardsEx " + std::to_string(c));
    }
    void AnimateCardFlight(int v) override { Log("AnimateCardFlight " + std::to_string(v)); }
    // A fixed formula that tests can calculate with: slot 0 lies at x 300, slot 2 at 340, both at
    // y 200.
    krel::TablePoint GetTableSlotPosition(int slot) override {
        return krel::TablePoint{300 + 20 * slot, 200};
    }
    void SetReadyStates(const std::uint8_t (&s)[6]) override {
        std::string text = "SetReadyStates";
        for (std::uint8_t v : s) {
            // to_string promotes the byte to int, so a state of 1 is logged as the digit 1 and not
            // as a control character.
            text += " " + std::to_string(v);
        }
        Log(text);
    }
    void RedrawSeat(int v) override { Log("RedrawSeat " + std::to_string(v)); }
    void DrawSeats() override { Log("DrawSeats"); }
    void HideWait() override { Log("HideWait"); }
    void HideWait2() override { Log("HideWait2"); }
    void RedrawWait() override { Log("RedrawWait"); }
    void DrawWait() override { Log("DrawWait"); }
    void DrawWait2() override { Log("DrawWait2"); }
    void EraseMarks() override { Log("EraseMarks"); }
    void SetAutoPlayMark(int c, int v) override { Pair("SetAutoPlayMark", c, v); }
    void SetGeMingMark(int c, int v) override { Pair("SetGeMingMark", c, v); }
    void SetDecidingMark(int c, int v) override { Pair("SetDecidingMark", c, v); }
    void SetXuanDianMark(int c, int v) override { Pair("SetXuanDianMark", c, v); }
    // Answers from the chairs that SetKaiDianMark has stored, so the handler can read back a mark
    // it set earlier.
    int GetKaiDianMark(int c) override { return kaiDian.count(c) ? 1 : 0; }
    void SetKaiDianMark(int c, int v) override {
        Pair("SetKaiDianMark", c, v);
        // A zero is logged but leaves the set as it is.
        if (v != 0) {
            kaiDian.insert(c);
        }
    }
    void SetZouKePlace(int c, int p) override { Pair("SetZouKePlace", c, p); }
    void SetPlayMark(int c, int v) override { Pair("SetPlayMark", c, v); }
    void SetPassMark(int c, int v) override { Pair("SetPassMark", c, v); }
    // Set by the test; the StartClock calls are logged and do not move it.
    int GetClockSeat() override { return clockSeat; }
    void StartClockFor(int v, int s) override { Pair("StartClockFor", v, s); }
    void StartClock(int v) override { Log("StartClock " + std::to_string(v)); }
    void SetClockMode(int l) override { Log("SetClockMode " + std::to_string(l)); }
    void SetClockSeconds(int s) override { Log("SetClockSeconds " + std::to_string(s)); }
    void StopClockRunning() override { Log("StopClockRunning"); }
    void DrawClock() override { Log("DrawClock"); }
    void RepaintClock() override { Log("RepaintClock"); }
    bool HasChatView() override { return chatView; }
    void ShowRoundHeader(int r, int b) override { Pair("ShowRoundHeader", r, b); }
    void ShowLookOnPermission(const void* b, int n) override { Body("ShowLookOnPermission", b, n); }
    void UpdatePlayerScores(const void* b, int n) override { Body("UpdatePlayerScores", b, n); }
    void ShowLookCardRequest(int user) override {
        Log("ShowLookCardRequest " + std::to_string(user));
    }
    // Off by default, so the handler sees no pane until a test sets advertPane.
    krel::MessageTarget GetAdvertPaneTarget() override {
        return advertPane ? chatTarget : krel::kNoTarget;
    }

    // The recording.
    void Log(const std::string& call) { calls.push_back(call); }
    // Logs the name without the data and keeps a copy of the bytes under it, which outlives the
    // handler's buffer. A second call with the same name replaces the first body. Inside this
    // class the name hides the free function Body.
    void Body(const char* name, const void* b, int n) {
        Log(name);
        const auto* p = static_cast<const std::uint8_t*>(b);
        bodies[name] = Bytes(p, p + n);
    }
    void Pair(const char* name, int a, int b) {
        Log(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    // Compares whole strings, so "KillTimer 1" does not match "KillTimer 10", and a call with
    // arguments has to be given with them.
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    bool Has(const std::string& call) const { return Count(call) > 0; }
    // Index of the first call at or after `from`, -1 when none.
    int Find(const std::string& call, int from = 0) const {
        for (int i = std::max(from, 0); i < static_cast<int>(calls.size()); ++i) {
            if (calls[static_cast<std::size_t>(i)] == call) {
                return i;
            }
        }
        return -1;
    }
    // True when the calls come in this order (others may stand between them).
    bool InOrder(std::initializer_list<std::string> sequence) const {
        int at = 0;
        for (const std::string& call : sequence) {
            // Each search starts behind the previous hit, so a name listed twice needs two
            // separate calls. Taking the earliest hit leaves the most room for the rest.
            at = Find(call, at);
            if (at < 0) {
                return false;
            }
            ++at;
        }
        return true;
    }
    // Empties the recording but not the simulated view: cards, state, kaiDian, the switches,
    // lastResult and advertUrls stay. Timers go too, so a later check sees just those set since.
    void Clear() {
        calls.clear();
        chat.clear();
        sounds.clear();
        posted.clear();
        kills.clear();
        bodies.clear();
        timers.clear();
    }
    // Delivers what was posted to the window.
    void Pump() { queue->DispatchPending(); }

    // The view's own state.
    struct State {
        krel::TableViewFlags flags;
        int m_bOppositeOut = 0;
        int m_bPassKind2 = 0;
        // Chair and seat fields use -1 for none, because 0 is a valid chair.
        int m_nDecisionChair = -1;
        int m_nOfflineSeat = -1;
        // The view starts as if no game were running.
        int m_bGameFinished = 1;
    };
    krel::CTableCards cards;
    State state;
    // Switches that a test sets to take the table view, chat view or advert pane away from the
    // handler or give it one.
    bool tableView = true;
    bool chatView = true;
    bool advertPane = false;
    bool canThrow = false;
    bool canPass = false;
    int clockSeat = -1;
    std::set<int> kaiDian;
    krel::GAME_RESULT_INFO lastResult{};

    std::vector<std::string> calls;
    std::vector<std::string> chat;
    std::vector<int> sounds;
    std::vector<std::uint32_t> posted;
    std::vector<std::string> advertUrls;
    std::map<int, int> timers;
    std::map<int, int> kills;
    std::map<std::string, Bytes> bodies;

    std::shared_ptr<krel::MessageQueue> queue;
    krel::MessageTarget chatTarget;
    krel::MessageTarget windowTarget;
};

inline constexpr int kOwnUser = 1001;
inline constexpr int kRoom = 7;
inline constexpr int kTable = 3;

// The seat user id and name of a chair in the fixture.
inline int SeatUser(int chair) {
    // Chairs 0 to 5 get 100 to 105, well apart from kOwnUser.
    return 100 + chair;
}
inline std::string SeatName(int chair) {
    return "P" + std::to_string(chair);
}

class GameWireTest : public ::testing::Test {
protected:
    // The folder is redirected before the application is created, so paths it takes from there
    // lead into the temporary directory. The views come after the application because they are
    // built on its table state.
    void SetUp() override {
        krel::test::EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        SetExeFolderOverride(dir.path().toStdString() + "/");
        app = std::make_unique<CCardGameApp>();
        SeatPlayers(2);
        views = std::make_unique<RecordingViews>(app->GetTableState());
        app->SetMainWindow(views.get());
        // The runner is static and captures this fixture, so TearDown has to replace it before the
        // object goes away.
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            // Stored before the answer is written, so `dialogs` shows the seconds the box was
            // opened with, not those left.
            dialogs.push_back(p);
            // A box for which no answer is queued is cancelled, with its seconds unchanged.
            if (dialogAnswers.empty()) {
                return IDCANCEL;
            }
            const auto [answer, secondsLeft] = dialogAnswers.front();
            dialogAnswers.pop_front();
            p.seconds = secondsLeft;
            return answer;
        });
    }
    // Also runs when SetUp stopped at a failed assertion, hence the test for app. The order
    // matters: the client disconnects before the server stops, and the application lets go of the
    // window before the views are destroyed. The views go before the application that owns their
    // table state.
    void TearDown() override {
        if (connected) {
            Connection().Disconnect();
        }
        server.Stop();
        if (app) {
            app->SetMainWindow(nullptr);
        }
        views.reset();
        app.reset();
        CGameApp::SetMessageDialogRunner({});
        SetExeFolderOverride("");
    }

    // The own user at a chair of table 3 in room 7; seats 0..5 filled.
    void SeatPlayers(int ownChair) {
        app->m_nUserID = kOwnUser;
        app->m_nRoomID = kRoom;
        app->m_nTableNo = kTable;
        app->m_nChairNo = ownChair;
        for (int c = 0; c < 6; ++c) {
            PLAYERINFO& p = app->m_Seats[c];
            // Clears fields left by an earlier seating, since a test may call this again with
            // another chair.
            std::memset(&p, 0, sizeof p);
            p.nUserID = c == ownChair ? kOwnUser : SeatUser(c);
            p.nTableNo = kTable;
            p.nChairNo = c;
            // The seat record holds its name in GBK, while the tests write UTF-8. The field size
            // is passed along to bound the copy.
            krel::Utf8ToGbkField(SeatName(c), p.szUserName, sizeof p.szUserName);
        }
    }

    CCardGameConnection& Connection() {
        return *dynamic_cast<CCardGameConnection*>(app->GetConnection());
    }
    CCardGameNotifyHandler& Handler() {
        return *dynamic_cast<CCardGameNotifyHandler*>(app->GetNotifyHandler());
    }
    krel::CTableState& State() { return app->GetTableState(); }
    // An empty body arrives as a null pointer with length 0. Messages posted by the handler are
    // delivered before this returns, so tests can check `posted` and `chat` right away.
    void Notify(int id, const Bytes& body) {
        Handler().OnNotify(id, body.empty() ? nullptr : body.data(), static_cast<int>(body.size()));
        views->Pump();
    }

    // The application's connection on the test game server.
    void Connect() {
        // A failed assertion leaves just this helper; the test that called it carries on.
        ASSERT_TRUE(server.Start());
        Connection().SetCryptKey();
        ASSERT_TRUE(Connection().Connect("", "127.0.0.1", server.GetPort(), nullptr));
        // Set before waiting for the server's side, so TearDown disconnects even when WaitClients
        // fails.
        connected = true;
        ASSERT_TRUE(server.WaitClients(1));
    }
    // Every request the server received up to now (a latency report marks the end, so
    // that all requests sent before have arrived).
    std::vector<CTestGameServer::Request> RequestsSoFar() {
        // Needs Connect first. Requests travel over one connection in order, so once the report
        // has arrived, those sent before it have too. This also makes it possible to prove that a
        // request was not sent.
        EXPECT_TRUE(Connection().SendLatencyStats());
        CTestGameServer::Request mark;
        EXPECT_TRUE(server.WaitRequest(GR_REQ_LATENCY_STATS, &mark));
        std::vector<CTestGameServer::Request> all = server.GetRequests();
        std::vector<CTestGameServer::Request> out;
        for (const auto& r : all) {
            // Drops this marker and those of earlier calls, so they do not show up as requests of
            // the test.
            if (r.id != GR_REQ_LATENCY_STATS) {
                out.push_back(r);
            }
        }
        return out;
    }
    // Counts from the server's start, including requests that WaitRequest has already handed out.
    // Views->Clear has no effect on it.
    int CountRequests(int id) {
        int n = 0;
        for (const auto& r : RequestsSoFar()) {
            n += r.id == id ? 1 : 0;
        }
        return n;
    }

    // Removed with its contents when the fixture is destroyed, which comes after TearDown has
    // released the application.
    QTemporaryDir dir;
    std::unique_ptr<CCardGameApp> app;
    std::unique_ptr<RecordingViews> views;
    CTestGameServer server;
    bool connected = false;
    std::vector<MessageDialogParams> dialogs;
    // Answers of the timed boxes in order: button and seconds left.
    std::deque<std::pair<int, int>> dialogAnswers;
};

} // namespace gamewire
