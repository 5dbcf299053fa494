// The game's main window: the pane layout for the screen, the broadcast after
// entering, the closing paths (looking on, idle, the exit request, take-over),
// the operation bar's commands and the player details dialog's place.

#include "game/panes/MainFrame.h"
#include "mainframe_fixture.h"

#include "framework/ui/ChatRichEdit.h"
#include "framework/ui/SlidePopup.h"
#include "framework/views/ChatView.h"
#include "framework/views/PlayerView.h"
#include "game/panes/AdvertBetView.h"
#include "game/panes/OperateView.h"
#include "game/table/TableView.h"
#include "platform/qt/Browser.h"

#include "framework/ui/StyledSplitter.h"
#include "game/panes/SidePanes.h"
#include "gameserver/GameServer.h"

#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using mainframetest::AppFixture;

// The current size of a column or a row of a splitter.
int Size(const CStyledSplitterWnd& splitter, bool column, int index) {
    // The splitter fills in both the current and the minimum size; the minimum is dropped.
    int cur = 0;
    int min = 0;
    if (column) {
        splitter.GetColumnInfo(index, cur, min);
    } else {
        splitter.GetRowInfo(index, cur, min);
    }
    return cur;
}

// The row heights follow the small flag alone, while the table width depends on the flag and the
// screen width: 1024 gives 819 normally and 839 when small. The 1023 case stands just below 1024,
// where the table drops from 819 to 738.
TEST(MainFrameLayout, TableWidthAndRowsFollowTheScreen) {
    struct Case {
        int width;
        bool small;
        int table;
        std::array<int, 3> rows;
    };
    for (const Case& c :
         {Case{1024, false, 819, {50, 212, 264}}, Case{800, true, 597, {50, 164, 152}},
          Case{1280, false, 924, {50, 212, 264}}, Case{1024, true, 839, {50, 164, 152}},
          Case{1023, false, 738, {50, 212, 264}}}) {
        const MAINFRAMELAYOUT layout = CMainFrame::ComputeLayout(c.width, c.small);
        EXPECT_EQ(layout.nTableWidth, c.table) << c.width << " " << c.small;
        EXPECT_EQ(layout.nRowHeights, c.rows) << c.width << " " << c.small;
    }
}

// The dialog's right edge keeps a gap of 5 from the player list and its top lines up with the
// table: x = 830 - 5 - 300 = 525, y = 40.
TEST(MainFrameLayout, DetailsDialogStandsLeftOfThePlayerList) {
    EXPECT_EQ(
        CMainFrame::PlayerInfoPosition(QRect(830, 300, 190, 264), 300, QRect(0, 40, 819, 700)),
        QPoint(525, 40));
}

// Panes that record the messages they receive, in order.
std::vector<std::string>* g_log = nullptr;
// Records just the entering message, and does nothing while no fixture has set the log. Panes can
// therefore receive other messages without disturbing the expected order.
void Log(const char* pane, std::uint32_t msg) {
    if (g_log != nullptr && msg == WM_GAME_ENTERED) {
        g_log->push_back(pane);
    }
}

// Each spy notes the message first and then passes it to its base class, so the real pane still
// does its work and effects such as the advert timer can be checked as well.
class SpyChat : public CGameChatView {
public:
    using CGameChatView::CGameChatView;
    krel::LResult OnMessage(std::uint32_t m, krel::WParam w, krel::LParam l) override {
        Log("chat", m);
        return CGameChatView::OnMessage(m, w, l);
    }
};
class SpyPlayer : public CGamePlayerView {
public:
    using CGamePlayerView::CGamePlayerView;
    krel::LResult OnMessage(std::uint32_t m, krel::WParam w, krel::LParam l) override {
        Log("player", m);
        return CGamePlayerView::OnMessage(m, w, l);
    }
};
class SpyOperate : public COperateView {
public:
    using COperateView::COperateView;
    krel::LResult OnMessage(std::uint32_t m, krel::WParam w, krel::LParam l) override {
        Log("operate", m);
        return COperateView::OnMessage(m, w, l);
    }
};
class SpyAdvert : public CAdvertBetView {
public:
    using CAdvertBetView::CAdvertBetView;
    krel::LResult OnMessage(std::uint32_t m, krel::WParam w, krel::LParam l) override {
        if (m == WM_GAME_ENTERED) {
            Log("advert", m);
            // The message carries a pointer to a string in its first parameter. The text is copied
            // here, so the test can read it after the sender has returned.
            url = w != 0 ? *reinterpret_cast<std::string*>(w) : "(none)";
        }
        return CAdvertBetView::OnMessage(m, w, l);
    }
    std::string url;
};
class SpyTable : public krel::CTableView {
public:
    using krel::CTableView::CTableView;
    krel::LResult OnMessage(std::uint32_t m, krel::WParam w, krel::LParam l) override {
        Log("table", m);
        return krel::CTableView::OnMessage(m, w, l);
    }
};

// Replaces the frame's pane factories, so that Create builds recording panes or, by flag, none.
// The factories read the flags when they run, so a test sets them before calling Create or Make.
class TestFrame : public CMainFrame {
public:
    bool chatFails = false;
    bool blankFails = false;
    bool playerFails = false;
    bool gamePlayer = false; // the game's player list instead of a recording one

protected:
    krel::CTableView* CreateTableView(QWidget* parent) override {
        // The table view needs the application's table state, so the application must exist before
        // the frame is created. The base fixture sees to that.
        auto* app = dynamic_cast<CCardGameApp*>(GetGameApp());
        return new SpyTable(app->GetTableState(), parent);
    }
    COperateView* CreateOperateView(QWidget* parent) override { return new SpyOperate(parent); }
    CAdvertBetView* CreateAdvertView(QWidget* parent) override { return new SpyAdvert(parent); }
    CGamePlayerView* CreatePlayerView(QWidget* parent) override {
        // Tested before playerFails, so gamePlayer wins if both are set.
        if (gamePlayer) {
            return new CPlayerView(parent);
        }
        return playerFails ? nullptr : new SpyPlayer(kPlayerTemplate, parent);
    }
    CGameChatView* CreateChatView(QWidget* parent) override {
        return chatFails ? nullptr : new SpyChat(kChatTemplate, parent);
    }
    CGameFormView* CreateBlankChatView(QWidget* parent) override {
        // Uses the real blank pane unless told to fail, since the tests check its template id.
        return blankFails ? nullptr : CMainFrame::CreateBlankChatView(parent);
    }
};

struct FrameFixture : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        g_log = &log;
    }
    // The frame installs the real boxes; tests answer them here instead.
    void RecordBoxes() {
        // Each box is recorded and answered with 2, which the exit question takes as cancel, so no
        // test waits for a user.
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            boxes.push_back(p.text);
            boxSeconds.push_back(p.seconds);
            boxTypes.push_back(p.type);
            return 2;
        });
    }
    // Called from the base TearDown while the application still exists. The frame goes first, then
    // the static hooks are cleared: they hold lambdas that capture locals of the finished test and
    // would otherwise reach the next one.
    void DestroyWidgets() override {
        frame.reset();
        g_log = nullptr;
        CMainFrame::SetExitRequestRunner({});
        CMainFrame::SetSetupDialogRunner({});
        CMainFrame::SetPlayerInfoDialogMaker({});
        CMainFrame::SetWebRoot("");
        krel::SetBrowserLauncher({});
    }
    // Keeps a frame the test has already made, with its flags set, and otherwise makes a default
    // one. Returns false if creation fails, before the application is told of the window.
    bool Make() {
        if (!frame) {
            frame = std::make_unique<TestFrame>();
        }
        if (!frame->Create()) {
            return false;
        }
        app->SetMainWindow(frame.get());
        // Has to follow Create, because the frame installs its own boxes there and would replace a
        // runner set earlier.
        RecordBoxes();
        return true;
    }

    std::unique_ptr<TestFrame> frame;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
    std::vector<int> boxSeconds;
    std::vector<int> boxTypes;
};

TEST_F(FrameFixture, PanesStandInTheirPlaces) {
    ASSERT_TRUE(Make());
    // Given a real size and shown so that the splitters are laid out before their sizes are read.
    frame->resize(1024, 740);
    frame->show();
    CStyledSplitterWnd* outer = frame->OuterSplitter();
    CStyledSplitterWnd* inner = frame->InnerSplitter();
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(outer->GetRowCount(), 1);
    ASSERT_EQ(outer->GetColumnCount(), 2);
    ASSERT_EQ(inner->GetRowCount(), 4);
    ASSERT_EQ(inner->GetColumnCount(), 1);
    EXPECT_EQ(outer->GetPane(0, 0), frame->TableView());
    // The right column is itself a splitter, placed as a pane of the outer one.
    EXPECT_EQ(outer->GetPane(0, 1), inner);
    EXPECT_EQ(inner->GetPane(0, 0), frame->OperateView());
    EXPECT_EQ(inner->GetPane(1, 0), frame->AdvertView());
    EXPECT_EQ(inner->GetPane(2, 0), frame->GetPlayerView());
    EXPECT_EQ(inner->GetPane(3, 0), frame->GetChatView());
    EXPECT_EQ(Size(*outer, true, 0), 819);
    EXPECT_EQ(Size(*inner, false, 0), 50);
    EXPECT_EQ(Size(*inner, false, 1), 212);
    EXPECT_EQ(Size(*inner, false, 2), 264);
    // The three rows above have set heights, 526 together. The chat takes what is left, so it is
    // just checked to be present.
    EXPECT_GT(Size(*inner, false, 3), 0);
    EXPECT_EQ(frame->GetTableView(), frame->TableView());
    EXPECT_EQ(frame->GetSkin(), app->GetSkin());
    EXPECT_EQ(frame->GetConnection(), app->GetConnection());
    EXPECT_EQ(frame->GetNotifyHandler(), app->GetNotifyHandler());
    ASSERT_NE(frame->GetDialogBar(), nullptr);
    EXPECT_EQ(frame->GetDialogBar()->objectName(), QString("141"));
}

TEST_F(FrameFixture, ThePlainFrameMakesTheFrameworkPanes) {
    // A frame without the test overrides, so that the default factories are covered too.
    auto plain = std::make_unique<CMainFrame>();
    ASSERT_TRUE(plain->Create());
    EXPECT_NE(dynamic_cast<CGameChatPane*>(plain->GetChatView()), nullptr);
    EXPECT_NE(dynamic_cast<CGamePlayerPane*>(plain->GetPlayerView()), nullptr);
    EXPECT_EQ(plain->GetChatView()->GetTemplateId(), CMainFrame::kChatTemplate);
    EXPECT_EQ(plain->GetPlayerView()->GetTemplateId(), CMainFrame::kPlayerTemplate);
    EXPECT_EQ(plain->GetChatViewTarget(), plain->GetChatView()->GetTarget());
    app->SetMainWindow(plain.get());
    krel::SendMessageTo(plain->GetWindowTarget(), WM_GAME_ENTERED, 0, 0);
    EXPECT_TRUE(plain->AdvertView()->IsTimerRunning(CAdvertBetView::kAutoTimer));
    // The frame is a local and goes before the application, which must not keep a pointer to it.
    app->SetMainWindow(nullptr);
}

// The size is set in the constructor because the base SetUp reads it when it installs the screen
// override; a change after SetUp would come too late.
struct SmallFrameFixture : FrameFixture {
    SmallFrameFixture() {
        screenWidth = 800;
        screenHeight = 600;
    }
};

TEST_F(SmallFrameFixture, SmallScreenRowsAndTable) {
    ASSERT_TRUE(Make());
    frame->resize(800, 560);
    frame->show();
    // The same numbers as the small 800 case of ComputeLayout, here read from the live splitters.
    EXPECT_EQ(Size(*frame->OuterSplitter(), true, 0), 597);
    EXPECT_EQ(Size(*frame->InnerSplitter(), false, 0), 50);
    EXPECT_EQ(Size(*frame->InnerSplitter(), false, 1), 164);
    EXPECT_EQ(Size(*frame->InnerSplitter(), false, 2), 152);
}

TEST_F(FrameFixture, MissingChatGetsTheBlankPaneAndOtherMissingPanesFail) {
    // Made by hand so that the flag is in place before Make calls Create.
    frame = std::make_unique<TestFrame>();
    frame->chatFails = true;
    ASSERT_TRUE(Make());
    // The blank pane fills the row but does not count as a chat view. Code that wants the chat
    // must expect null here, and kNoTarget as its message target.
    EXPECT_EQ(frame->GetChatView(), nullptr);
    ASSERT_NE(frame->ChatPlace(), nullptr);
    EXPECT_EQ(frame->ChatPlace()->GetTemplateId(), CMainFrame::kBlankChatTemplate);
    EXPECT_EQ(frame->InnerSplitter()->GetPane(3, 0), frame->ChatPlace());
    EXPECT_EQ(frame->GetChatViewTarget(), krel::kNoTarget);

    // Round 0 refuses both the chat and its blank substitute; round 1 refuses the player list
    // alone, which has no substitute. Either way Create reports failure.
    for (int which = 0; which < 2; ++which) {
        frame = std::make_unique<TestFrame>();
        frame->chatFails = which == 0;
        frame->blankFails = which == 0;
        frame->playerFails = which == 1;
        EXPECT_FALSE(frame->Create()) << which;
    }
}

TEST_F(FrameFixture, EnteringReachesThePanesInOrder) {
    std::strcpy(app->m_RoomInfo.szAdvertWeb, "http://ads.example/");
    ASSERT_TRUE(Make());
    // The send returns after the panes have handled the message, so the log can be read at once.
    krel::SendMessageTo(frame->GetWindowTarget(), WM_GAME_ENTERED, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"chat", "operate", "player", "table", "advert"}));
    auto* advert = static_cast<SpyAdvert*>(frame->AdvertView());
    EXPECT_EQ(advert->url, app->GetAdvertUrl());
    EXPECT_TRUE(advert->IsTimerRunning(CAdvertBetView::kAutoTimer));

    log.clear();
    frame = std::make_unique<TestFrame>();
    frame->chatFails = true;
    ASSERT_TRUE(Make());
    krel::SendMessageTo(frame->GetWindowTarget(), WM_GAME_ENTERED, 0, 0);
    // Without a chat the broadcast skips that place and the other panes keep their order.
    EXPECT_EQ(log, (std::vector<std::string>{"operate", "player", "table", "advert"}));
}

// Looking on closes at once even with the status and unfinished flag that otherwise lead to the
// request. For a seated player, the idle status with a finished game also skips it, but the idle
// status with an unfinished game does not. Once asked, the window closes on kForceQuit and stays
// open on 1 or 2.
TEST_F(FrameFixture, ClosingAsksForTheExitRequestOnlyWhileAGameRuns) {
    struct Case {
        const char* name;
        int lookOn;
        std::uint32_t status;
        int finished;
        int answer;
        bool asked;
        bool closes;
    };
    for (const Case& c : {Case{"looking on", 1, 0x101, 0, 0, false, true},
                          Case{"before the first game", 0, 0, 1, 0, false, true},
                          Case{"force quit", 0, 0x101, 0, CMainFrame::kForceQuit, true, true},
                          Case{"request sent", 0, 0x101, 0, 1, true, false},
                          Case{"cancelled", 0, 0x101, 0, 2, true, false},
                          Case{"idle but unfinished", 0, 0, 0, 2, true, false}}) {
        // A fresh frame for each case, because some cases destroy theirs.
        frame = std::make_unique<TestFrame>();
        ASSERT_TRUE(Make()) << c.name;
        app->m_bLookOn = c.lookOn;
        State().m_TableInfo.dwStatus = c.status;
        // The table view exists only after Make, so this state is set afterwards.
        frame->TableView()->m_bGameFinished = c.finished;
        bool asked = false;
        CMainFrame::SetExitRequestRunner([&](QWidget* owner) {
            // True only if the request ran and was given the frame as its owner.
            asked = owner == frame.get();
            return c.answer;
        });
        krel::SendMessageTo(frame->GetWindowTarget(), WM_CLOSE, 0, 0);
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(frame->IsDestroyed(), c.closes) << c.name;
    }
}

TEST_F(FrameFixture, TakeOverKeepsThePlayerAtTheTable) {
    ASSERT_TRUE(Make());
    // With this flag set, ConfirmExit shows its own box and refuses without going on to the
    // framework's question.
    State().m_TableInfo.bTakeOver = 1;
    EXPECT_FALSE(frame->ConfirmExit());
    ASSERT_EQ(boxes.size(), 1u) << "only the take-over box, not the framework's question";
    EXPECT_EQ(boxes[0], "生命不息，战斗不止，请继续游戏。\r\n"
                        "(如果游戏中有玩家长时间不出牌，请您等待2分钟后再退出。)");
    EXPECT_EQ(boxTypes[0], 0);
    EXPECT_EQ(boxSeconds[0], 5);

    boxes.clear();
    // The counter-case: without the flag the ordinary question appears, and the runner's answer of
    // 2 makes ConfirmExit return false.
    State().m_TableInfo.bTakeOver = 0;
    EXPECT_FALSE(frame->ConfirmExit()) << "the framework's question, answered with cancel";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("确定退出吗"), std::string::npos);
}

TEST_F(FrameFixture, GameCloseAndLeaveCloseWithoutTheExitRequest) {
    for (std::uint32_t msg : {CMainFrame::WM_GAME_CLOSE, CMainFrame::WM_GAME_LEAVE}) {
        frame = std::make_unique<TestFrame>();
        ASSERT_TRUE(Make());
        // Seated, with this status and an unfinished game, WM_CLOSE would bring up the exit
        // request, so its absence below is due to the message itself.
        State().m_TableInfo.dwStatus = 0x101;
        frame->TableView()->m_bGameFinished = 0;
        bool asked = false;
        CMainFrame::SetExitRequestRunner([&](QWidget*) {
            asked = true;
            // This answer would keep the window open, so a destroyed frame also shows that no
            // request was consulted.
            return 2;
        });
        krel::SendMessageTo(frame->GetWindowTarget(), msg, 0, 0);
        EXPECT_FALSE(asked) << msg;
        EXPECT_TRUE(frame->IsDestroyed()) << msg;
    }
}

TEST_F(FrameFixture, OperationBarButtonsRunTheFrameCommands) {
    // The launcher may be called from another thread, so the list of addresses is guarded and the
    // test waits for a signal.
    std::mutex mutex;
    std::condition_variable opened;
    std::vector<std::string> urls;
    krel::SetBrowserLauncher([&](const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex);
        urls.push_back(url);
        opened.notify_all();
        return true;
    });
    CMainFrame::SetWebRoot("http://h/");
    ASSERT_TRUE(Make());
    frame->OperateView()->Button(1001)->click();
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a launch that happened before the wait began. The 30 seconds are
        // just an upper limit; the wait ends as soon as an address arrives.
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(30), [&] { return !urls.empty(); }));
        // The page path is appended directly to the web root, which is why the root above ends in
        // a slash.
        EXPECT_EQ(urls[0], "http://h/rules/krel.html");
    }

    // Settings: the dialog works on a copy, written back only with OK.
    app->Settings().nSortFlag = 1;
    int answer = 2;
    CMainFrame::SetSetupDialogRunner([&](GAMESETTINGS& s, QWidget*) {
        // Changes the settings whatever the answer is. With answer 2 the application must keep 1;
        // with answer 1 it takes over 7. The answer is captured by reference, so the test can
        // switch it between clicks.
        s.nSortFlag = 7;
        return answer;
    });
    frame->OperateView()->Button(1002)->click();
    EXPECT_EQ(app->Settings().nSortFlag, 1);
    answer = 1;
    frame->OperateView()->Button(1002)->click();
    EXPECT_EQ(app->Settings().nSortFlag, 7);

    frame->OperateView()->Button(1003)->click();
    EXPECT_FALSE(frame->IsDestroyed());
    // Close: seated before the first game, so the window goes at once.
    frame->OperateView()->Button(1004)->click();
    EXPECT_TRUE(frame->IsDestroyed());
}

// Stands in for the details dialog. It has a fixed size of 300 x 200 for the placement check, and
// it copies each record so that the test can inspect what was shown after the call.
class FakeDetails : public IPlayerInfoDialog {
public:
    FakeDetails() { widget.resize(300, 200); }
    QWidget* Window() override { return &widget; }
    void ShowPlayer(const PLAYERINFO& record) override { shown.push_back(record); }
    QWidget widget;
    std::vector<PLAYERINFO> shown;
};

TEST_F(FrameFixture, SeeCardsPermissionChangesOnlyWhenItsRequestLeavesAndWithoutAChat) {
    frame = std::make_unique<TestFrame>();
    frame->chatFails = true;
    // The real player list is needed, as the cast to CPlayerView below would give null for the
    // recording pane.
    frame->gamePlayer = true;
    ASSERT_TRUE(Make());
    ASSERT_EQ(frame->GetChatView(), nullptr);
    auto* players = dynamic_cast<CPlayerView*>(frame->GetPlayerView());
    ASSERT_NE(players, nullptr);
    // Not connected: the request cannot go, nothing changes.
    krel::SendMessageTo(players->GetTarget(), WM_LOOKCARD_ANSWER, 9, 1);
    EXPECT_FALSE(players->IsWatchAllowed(9));

    // Connected: the permission changes although no chat takes its line.
    CTestGameServer server;
    ASSERT_TRUE(server.Start());
    CGameConnection* connection = app->GetConnection();
    connection->SetCryptKey();
    int proxyFailed = 0;
    ASSERT_TRUE(connection->Connect("", "127.0.0.1", server.GetPort(), &proxyFailed));
    // The same message as before, so the connection alone makes the difference. The permission is
    // checked without waiting for the server: sending the request is enough.
    krel::SendMessageTo(players->GetTarget(), WM_LOOKCARD_ANSWER, 9, 1);
    EXPECT_TRUE(players->IsWatchAllowed(9));
    CTestGameServer::Request request;
    ASSERT_TRUE(server.WaitRequest(221052, &request, 5000));
    ASSERT_EQ(request.body.size(), 40u);
    int user = 0;
    int allow = 0;
    // The body is 40 bytes, with the user id at offset 16 and the permission at offset 20, each
    // four bytes. Copying them out avoids relying on the buffer's alignment.
    std::memcpy(&user, request.body.data() + 16, 4);
    std::memcpy(&allow, request.body.data() + 20, 4);
    EXPECT_EQ(user, 9);
    EXPECT_EQ(allow, 1);
    krel::SendMessageTo(players->GetTarget(), WM_LOOKCARD_ANSWER, 9, 0);
    EXPECT_FALSE(players->IsWatchAllowed(9));
    // The connection belongs to the application, which outlives the local server, so it is closed
    // before the server stops.
    connection->Disconnect();
    server.Stop();
}

TEST_F(FrameFixture, PermissionLinesAndTheRoundHeaderEscapeNames) {
    ASSERT_TRUE(Make());
    CChatView chat;
    chat.resize(200, 300);
    chat.OnInitialUpdate();
    // The seats supply the names for the ids 31 and 32. The first name contains text shaped like a
    // colour tag, to show that a name cannot act as markup.
    Seat(0, 31, "a<c=255>b");
    Seat(1, 32, "look");
    // Six 32-bit values, 24 bytes in all. The player's id comes first, the onlooker's id fifth,
    // and the last value of 0 gives the line that forbids looking. A length of 23 is one byte
    // short and must add no line.
    std::int32_t record[6] = {31, 0, 0, 0, 32, 0};
    chat.ShowLookOnPermission(record, sizeof record);
    chat.ShowLookOnPermission(record, 23); // too short: nothing
    chat.ShowRoundHeader(3, 50);
    const std::string text = chat.GetChatLog()->toPlainText().toStdString();
    // The opening bracket of the name comes out as a full-width one, and the rest of the tag stays
    // visible as plain text.
    EXPECT_NE(text.find("a＜c=255>b禁止look看牌"), std::string::npos) << text;
    EXPECT_NE(text.find("【第3局】基础分50分"), std::string::npos) << text;
    // Searches again from just past the first match. Finding nothing shows that the short record
    // added no second line.
    EXPECT_EQ(text.find("看牌", text.find("看牌") + 1), std::string::npos) << text;
}

TEST_F(FrameFixture, DetailsDialogIsMadeOnceAndPlacedBesideThePlayerList) {
    int made = 0;
    FakeDetails* details = nullptr;
    // Counts how often a dialog is made. The frame receives ownership, and details is a plain
    // pointer for looking into the dialog while the frame keeps it.
    CMainFrame::SetPlayerInfoDialogMaker([&](QWidget*) {
        ++made;
        auto dialog = std::make_unique<FakeDetails>();
        details = dialog.get();
        return dialog;
    });
    ASSERT_TRUE(Make());
    frame->resize(1024, 740);
    frame->show();
    // Lets the pending show and layout events run, so that the panes have their final screen
    // positions before the dialog is placed beside them.
    QCoreApplication::processEvents();
    Seat(2, 42, "watched");
    PLAYERINFO looker{};
    looker.nUserID = 9;
    looker.bLookOn = 1;
    // Chair 2 is the seat of "watched". The frame looks that name up for an onlooker and writes it
    // into the caller's own record, not just into what the dialog gets.
    looker.nChairNo = 2;
    krel::SendMessageTo(frame->GetWindowTarget(), WM_SHOW_PLAYER_INFO,
                        reinterpret_cast<krel::WParam>(&looker), 0);
    EXPECT_STREQ(looker.szWatchText, "watched");
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->shown.size(), 1u);
    EXPECT_STREQ(details->shown[0].szWatchText, "watched");
    EXPECT_TRUE(details->widget.isVisible());
    const QPoint player = frame->GetPlayerView()->mapToGlobal(QPoint(0, 0));
    const QPoint table = frame->TableView()->mapToGlobal(QPoint(0, 0));
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the edge. It lies
    // 5 to the left of the player list, the same gap as in the layout test.
    EXPECT_EQ(details->widget.frameGeometry().right() + 1, player.x() - 5)
        << details->widget.frameGeometry().width() << " " << details->widget.width();
    EXPECT_EQ(details->widget.frameGeometry().top(), table.y());

    PLAYERINFO seated{};
    seated.nUserID = 5;
    // This record is not an onlooker's, so its text must stay as it is. The second showing also
    // reuses the first dialog, which keeps the count of made dialogs at 1.
    std::strcpy(seated.szWatchText, "kept");
    frame->ShowPlayerInfo(&seated);
    EXPECT_EQ(made, 1);
    ASSERT_EQ(details->shown.size(), 2u);
    EXPECT_STREQ(seated.szWatchText, "kept");
}

} // namespace
