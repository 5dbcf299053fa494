#include "framework/views/PlayerView.h"

#include "framework/app/GameApp.h"
#include "framework/app/HallLink.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/net/GameConnection.h"
#include "framework/ui/ChatRichEdit.h"
#include "framework/views/ChatView.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/HallChannel.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include "framework/ui/IconMenu.h"
#include "framework/ui/ReportList.h"
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Notes who was called and reports success, so nothing has to be connected.
class FakeConnection : public CGameConnection {
public:
    explicit FakeConnection(CGameConnectionApp* app) : CGameConnection(app) {}
    bool CallPlayer(int userId) override {
        calls.push_back(userId);
        return true;
    }
    std::vector<int> calls;
};

class TestApp : public CGameApp {
public:
    // The base application is complete by the time connection is built, so handing it this is
    // allowed.
    TestApp() : CGameApp("krel", 21355, 4, 0), connection(this) {}
    CGameConnection* GetConnection() override { return &connection; }
    FakeConnection connection;
};

// The main window as far as the pane uses it: the chat view's target.
class FakeMainWindow : public CMainWindowAccess, public krel::MessageReceiver {
public:
    // Registration gives the object an address for messages. It is withdrawn in the destructor, so
    // that nothing is delivered to a window that no longer exists.
    FakeMainWindow() : target(krel::RegisterTarget(*this)) {}
    ~FakeMainWindow() override { krel::UnregisterTarget(target); }
    // The window itself cannot be reached by message; the chat target below is the one address
    // that tests listen on.
    krel::MessageTarget GetWindowTarget() const override { return krel::kNoTarget; }
    QWidget* GetWindowWidget() override { return nullptr; }
    int GetTableClockTimerId() override { return 0; }
    void GetTableViewSize(int& width, int& height) override { width = height = 0; }
    void ResetTableView() override {}
    krel::MessageTarget GetChatViewTarget() override { return target; }
    int PlayTableSound(int) override { return 0; }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam) override {
        if (msg == WM_CHAT_SETINPUT) {
            // wParam carries the address of the sender's string. It is copied at once, because the
            // sender may drop the string as soon as the call returns.
            inputs.push_back(*reinterpret_cast<const std::string*>(wParam));
        }
        return 0;
    }
    krel::MessageTarget target;
    std::vector<std::string> inputs;
};

// Replaces the blocking popup with a record of what it would have shown, and picks the entry that
// the test chose.
class RecordingPane : public CGamePlayerPane {
public:
    RecordingPane() : CGamePlayerPane(132) {}
    // The command id that the menu reports as picked; 0 means that it was dismissed.
    int answer = 0;
    std::vector<int> menuRows;
    std::vector<std::vector<std::pair<int, std::string>>> menus;

protected:
    int TrackMenu(CIconMenu* menu, const QPoint&) override {
        // Read while the menu is open, so the test sees whether the row was remembered before the
        // popup and not after it.
        menuRows.push_back(GetMenuRow());
        std::vector<std::pair<int, std::string>> entries;
        // Texts are copied out, since the menu belongs to the caller and may be gone when the test
        // looks.
        for (const Entry& e : Entries(*menu)) {
            entries.emplace_back(e.id, e.text);
        }
        menus.push_back(entries);
        return answer;
    }

public:
    // A menu entry reduced to values, usable after the menu is destroyed.
    struct Entry {
        int id;
        std::string text;
        bool enabled;
    };
    // The entries of a popup that are not separators.
    static std::vector<Entry> Entries(const CIconMenu& menu) {
        std::vector<Entry> out;
        for (int pos = 0; pos < menu.GetMenuItemCount(); ++pos) {
            const unsigned id = menu.GetMenuItemID(pos);
            // Such a position carries no command of its own, so it is left out, and indexes into
            // the result differ from menu positions.
            if (id == 0 || id == CIconMenu::kNoItem) {
                continue;
            }
            const CIconMenuData* data = menu.GetItemData(pos);
            // Queried by position, because pos is an index and would otherwise be taken for a
            // command id.
            const unsigned state =
                menu.GetMenuState(static_cast<unsigned>(pos), CIconMenu::MF_BYPOSITION);
            out.push_back({static_cast<int>(id), data->pwszText.toStdString(),
                           (state & (CIconMenu::MF_GRAYED | CIconMenu::MF_DISABLED)) == 0});
        }
        return out;
    }
};

// Derives the figures from the user id, which makes a cell traceable to its player: user 3 has a
// score of 30 and 300 silver. Names are stored as GBK, as the records hold them.
void SetPlayer(PLAYERINFO& p, int userId, const char* name, int chair, bool lookOn = false) {
    // Also makes an uninitialised local record usable, as the test with a late player needs.
    std::memset(&p, 0, sizeof p);
    p.nUserID = userId;
    krel::Utf8ToGbkField(name, p.szUserName, sizeof p.szUserName);
    krel::Utf8ToGbkField("新手", p.szLevelName, sizeof p.szLevelName);
    p.nScore = 10 * userId;
    p.nSilver = 100 * userId;
    p.nChairNo = chair;
    p.bLookOn = lookOn ? 1 : 0;
}

// Three of the five filled records earn a row: the own user 1, user 3 in chair 2, and the looker
// 7. The row numbers 0, 1 and 2 in the tests mean these three, in that order.
class PlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // A static initialiser runs once per process, so later tests of this fixture do not
        // install the dispatcher again.
        static bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        window = std::make_unique<FakeMainWindow>();
        app = std::make_unique<TestApp>();
        app->SetMainWindow(window.get());
        app->m_nUserID = 1;
        app->m_nChairNo = 0;
        SetPlayer(app->m_Seats[0], 1, "我", 0);
        SetPlayer(app->m_Seats[2], 3, "张三", 2);
        // Has a name but id 0, while the next seat has an id but no name: each of the two
        // conditions is tested by itself.
        SetPlayer(app->m_Seats[4], 0, "空", 4); // a free seat
        SetPlayer(app->m_Seats[5], 6, "", 5);   // no name
        // Its chair is the one being watched, so this looker belongs to user 3.
        SetPlayer(app->m_LookOns[0], 7, "李四", 2, true);
        pane = std::make_unique<RecordingPane>();
        // Given a size and shown, so that rows have real rectangles for the tests that work with
        // mouse positions.
        pane->resize(400, 300);
        pane->show();
    }
    void TearDown() override {
        // Taken down in the reverse of the building order: the pane works on the app's records,
        // and the app must forget the window before the window is destroyed.
        pane.reset();
        app->SetMainWindow(nullptr);
        app.reset();
        window.reset();
    }
    // Makes the pane rebuild columns and rows from the app's current state. A test that changes
    // the room options calls it again to see the effect.
    void Enter() { krel::SendMessageTo(pane->GetTarget(), WM_GAME_ENTERED, 0, 0); }
    // Looks the column up by title, so a check on values holds whichever order the room kind gives
    // the columns.
    std::vector<std::string> Column(const char* title) {
        std::vector<std::string> cells;
        for (int row = 0; row < pane->GetRowCount(); ++row) {
            cells.push_back(pane->GetCellText(row, pane->FindColumn(title)));
        }
        return cells;
    }
    QStringList Header() {
        QStringList titles;
        for (int i = 0; i < pane->GetList()->columnCount(); ++i) {
            titles.push_back(pane->GetList()->headerItem()->text(i));
        }
        return titles;
    }

    std::unique_ptr<FakeMainWindow> window;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<RecordingPane> pane;
};

TEST_F(PlayerViewTest, ColumnsFollowTheRoomKind) {
    Enter();
    EXPECT_EQ(Header(), (QStringList{"用户名", "级别", "积分", "银子", "旁观对象"}));
    std::vector<int> widths;
    for (int i = 0; i < 5; ++i) {
        widths.push_back(pane->GetList()->columnWidth(i));
    }
    EXPECT_EQ(widths, (std::vector<int>{140, 60, 80, 60, 100}));

    // Bit 2 of the options, value 4, moves the silver column from fourth to second place and
    // widens it from 60 to 80.
    app->m_RoomInfo.dwRoomOptions |= 1u << 2;
    Enter();
    // Five titles and not ten: entering again replaces the columns and does not add to them.
    EXPECT_EQ(Header(), (QStringList{"用户名", "银子", "级别", "积分", "旁观对象"}));
    EXPECT_EQ(pane->GetList()->columnWidth(1), 80);
    EXPECT_EQ(pane->FindColumn("银子"), 1);
    EXPECT_EQ(pane->FindColumn("none"), -1);
    EXPECT_EQ(Column("银子"), (std::vector<std::string>{"100", "300", "700"}));
}

TEST_F(PlayerViewTest, RowsOfSeatsThenLookersOn) {
    Enter();
    EXPECT_EQ(Column("用户名"), (std::vector<std::string>{"我", "张三", "李四"}));
    EXPECT_EQ(Column("级别"), (std::vector<std::string>{"新手", "新手", "新手"}));
    EXPECT_EQ(Column("积分"), (std::vector<std::string>{"10", "30", "70"}));
    // The last column names the player being watched. The looker's chair is 2, so it shows the
    // name from seat 2; seated players leave it empty.
    EXPECT_EQ(Column("旁观对象"), (std::vector<std::string>{"", "", "张三"}));
    EXPECT_EQ(pane->GetRowUserId(2), 7);
    // Bold marks the own user's row.
    EXPECT_TRUE(pane->GetList()->topLevelItem(0)->font(3).bold());
    EXPECT_FALSE(pane->GetList()->topLevelItem(1)->font(0).bold());

    // A player who sits down later, or is added again, is the last row.
    PLAYERINFO late;
    SetPlayer(late, 9, "王五", 3);
    pane->AddPlayer(&late);
    // User 3 already has a row. Adding it again moves that row to the end and does not make a
    // second one.
    pane->AddPlayer(&app->m_Seats[2]);
    EXPECT_EQ(Column("用户名"), (std::vector<std::string>{"我", "李四", "王五", "张三"}));

    pane->RemovePlayer(&late);
    EXPECT_EQ(pane->FindRow(9), -1);
    PLAYERINFO looker = app->m_LookOns[0];
    // Unlike RemovePlayer, this also empties the record it was given.
    pane->RemoveLooker(&app->m_LookOns[0]);
    EXPECT_EQ(pane->FindRow(7), -1);
    EXPECT_EQ(app->m_LookOns[0].nUserID, 0); // the record is cleared
    (void)looker;

    // Rebuilt from the seat records alone: lookers are left out, and the late player was never
    // stored in a seat.
    pane->ReloadSeatedPlayers();
    EXPECT_EQ(Column("用户名"), (std::vector<std::string>{"我", "张三"}));
}

// Covers two server bodies with different rules: the one after a game carries the new values
// itself, while the players update merely says whose rows to read again from the records.
TEST_F(PlayerViewTest, ScoresAfterAGameAndPlayerUpdates) {
    Enter();
    // Tables of four-byte values indexed by chair, eight to a table, then level names of 16 bytes
    // from 416. The names of three players end the body at 464.
    std::vector<char> end(416 + 16 * 3, 0);
    const auto put = [&end](std::size_t at, std::int32_t v) { std::memcpy(&end[at], &v, 4); };
    put(8, 3);
    // Chair 2 stands at 8 in each table. Its new score is the value at 160 plus the change at 288,
    // 100 + 5 = 105; its silver is 192 plus 320, 1000 - 50 = 950.
    put(160 + 8, 100);
    put(288 + 8, 5);
    put(192 + 8, 1000);
    put(320 + 8, -50);
    put(384 + 8, 4);
    const std::string level = krel::Utf8ToGbk("高手");
    // The third name: 416 + 2 * 16.
    std::memcpy(&end[416 + 32], level.data(), level.size());
    pane->UpdateScores(end.data(), static_cast<int>(end.size()));
    // Row 0 drops to 0, because chair 0 is within the count and its values are zero. The looker
    // keeps 70, having no chair in these tables.
    EXPECT_EQ(Column("积分"), (std::vector<std::string>{"0", "105", "70"}));
    EXPECT_EQ(Column("银子"), (std::vector<std::string>{"0", "950", "700"}));
    EXPECT_EQ(Column("级别")[1], "高手");
    // The seat record is updated too, so a later rebuild shows the same values.
    EXPECT_EQ(app->m_Seats[2].nLevelID, 4);

    // A count the body cannot hold changes nothing; a count above the seats is cut.
    put(8, 4);
    put(160 + 8, 7);
    pane->UpdateScores(end.data(), static_cast<int>(end.size()));
    EXPECT_EQ(Column("积分")[1], "105");
    // Room for all eight names, 544 bytes. The count of 1000 is therefore cut to the seats instead
    // of refused, and the score becomes 7 + 5 = 12.
    std::vector<char> big(416 + 16 * 8, 0);
    std::memcpy(big.data(), end.data(), end.size());
    const std::int32_t many = 1000;
    std::memcpy(&big[8], &many, 4);
    pane->UpdateScores(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(Column("积分")[1], "12");
    // Ten bytes end inside the count itself, which stands at 8 to 11; the call has to return
    // without reading it.
    pane->UpdateScores(end.data(), 10);

    // Players-update body: the records already hold the new values; the user
    // id of record k stands at 4 + 52k + 16 (the server's bytes are checked in
    // the game's main-window tests).
    app->m_LookOns[0].nScore = 77;
    std::vector<char> update(4 + 52 * 2, 0);
    const std::int32_t two = 2, uid7 = 7, uid1 = 1;
    std::memcpy(&update[0], &two, 4);
    // A decoy: read as the id of the first record, it would give user 1 and leave the looker's row
    // untouched.
    std::memcpy(&update[4], &uid1, 4); // +0 is not the user id
    std::memcpy(&update[4 + 16], &uid7, 4);
    std::memcpy(&update[56 + 16], &uid1, 4);
    pane->UpdatePlayers(update.data(), static_cast<int>(update.size()));
    // The body holds no score, so the 77 can only come from the record.
    EXPECT_EQ(Column("积分")[2], "77");
    app->m_LookOns[0].nScore = 88;
    // One byte short for two records, so the row keeps 77 although the record already says 88.
    pane->UpdatePlayers(update.data(), static_cast<int>(update.size()) - 1);
    EXPECT_EQ(Column("积分")[2], "77");
}

TEST_F(PlayerViewTest, MenuTextsOrderGreyingAndDefault) {
    Enter();
    using Entry = RecordingPane::Entry;
    // Builds the menu without opening it and returns copies of its entries. These sit in the first
    // submenu, which is gone with the menu when the lambda returns.
    const auto entries = [this](int row) {
        std::unique_ptr<CIconMenu> menu = pane->BuildUserMenu(row);
        EXPECT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetSubMenu(0)->GetDefaultItem(), 1901u);
        return RecordingPane::Entries(*menu->GetSubMenu(0));
    };
    std::vector<int> ids;
    std::vector<std::string> texts;
    for (const Entry& e : entries(1)) {
        ids.push_back(e.id);
        texts.push_back(e.text);
    }
    // The game's see-cards entry stays greyed in the framework's pane.
    EXPECT_EQ(ids, (std::vector<int>{1900, 1901, 1902, 1903, 1904, 1905, 32782}));
    EXPECT_EQ(texts, (std::vector<std::string>{"张三", "详细信息", "级别：新手", "积分：30分",
                                               "银子：300两", "呼叫玩家", "允许看牌"}));
    EXPECT_FALSE(entries(1).back().enabled);

    // The call entry is grey on the own row, on a looker's row, and on anyone's row while the own
    // user is looking on; calling a seated player is what remains.
    struct Case {
        int row;
        bool ownLookingOn;
        bool callEnabled;
    };
    for (const Case& c : {Case{0, false, false}, Case{2, false, false}, Case{1, true, false},
                          Case{1, false, true}}) {
        SCOPED_TRACE(c.row);
        app->m_bLookOn = c.ownLookingOn ? 1 : 0;
        // Index 5 is the call entry, id 1905, in the order checked above.
        EXPECT_EQ(entries(c.row)[5].enabled, c.callEnabled);
    }
    app->m_bLookOn = 0;

    app->m_RoomInfo.dwRoomOptions |= 1u << 2;
    Enter();
    ids.clear();
    for (const Entry& e : entries(1)) {
        ids.push_back(e.id);
    }
    // The silver line, 1904, moves ahead of level and score, just as its column does in this kind
    // of room.
    EXPECT_EQ(ids, (std::vector<int>{1900, 1901, 1904, 1902, 1903, 1905, 32782}));
}

TEST_F(PlayerViewTest, ClicksAndCommandsReachTheChatAndTheServer) {
    Enter();
    pane->OnUserClick(1);
    // A single click puts the user's name and a comma into the chat input, ready to address them.
    EXPECT_EQ(window->inputs, std::vector<std::string>{"张三,"});

    // A mouse menu on a row remembers it, and its commands act on that user.
    CReportListCtrl* list = pane->GetList();
    const QRect r = list->visualItemRect(list->topLevelItem(1));
    const QPoint global = list->viewport()->mapToGlobal(r.center());
    // The recorded menu reports this entry as picked, so one context menu goes through opening,
    // choice and command, and the name is sent a second time.
    pane->answer = IDM_USER_NAME;
    pane->OnContextMenu(global, false);
    EXPECT_EQ(pane->menuRows, std::vector<int>{1});
    EXPECT_EQ(pane->GetMenuUserId(), 3);
    EXPECT_EQ(window->inputs.back(), "张三,");

    pane->OnCommand(IDM_USER_CALL);
    EXPECT_EQ(app->connection.calls, std::vector<int>{3});
    // A user who left the table is not called.
    pane->RemovePlayer(&app->m_Seats[2]);
    std::memset(&app->m_Seats[2], 0, sizeof(PLAYERINFO));
    pane->OnCommand(IDM_USER_CALL);
    pane->OnCommand(IDM_USER_NAME);
    // The remembered id is still 3, but with no row for it neither command acts. The two inputs
    // are those of the click and of the menu.
    EXPECT_EQ(app->connection.calls.size(), 1u);
    EXPECT_EQ(window->inputs.size(), 2u);
}

TEST_F(PlayerViewTest, WhereAContextMenuOpens) {
    Enter();
    CReportListCtrl* list = pane->GetList();
    // Keyboard without a selected row: nothing.
    list->clearSelection();
    // A keyboard request has no mouse position, so the point is meaningless and the selected row
    // decides.
    pane->OnContextMenu(QPoint(-1, -1), true);
    EXPECT_TRUE(pane->menus.empty());
    // The header: nothing.
    QHeaderView* header = list->header();
    // Tried both ways: as a real event sent to the header widget, and as a direct call with the
    // same point.
    QContextMenuEvent onHeader(QContextMenuEvent::Mouse, QPoint(5, 5),
                               header->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(header, &onHeader);
    pane->OnContextMenu(header->mapToGlobal(QPoint(5, 5)), false);
    EXPECT_TRUE(pane->menus.empty());
    // Below the last row: nothing.
    pane->OnContextMenu(list->viewport()->mapToGlobal(QPoint(5, 250)), false);
    EXPECT_TRUE(pane->menus.empty());
    // Keyboard with a selected row: that row's menu.
    list->setCurrentItem(list->topLevelItem(2));
    pane->OnContextMenu(QPoint(-1, -1), true);
    ASSERT_EQ(pane->menus.size(), 1u);
    // The first entry is the user's name, which tells whose menu was opened.
    EXPECT_EQ(pane->menus[0][0].second, "李四");
    // Outside the list: the selection goes, no menu.
    list->setGeometry(0, 0, 200, 150);
    pane->OnContextMenu(pane->mapToGlobal(QPoint(300, 200)), false);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(pane->menus.size(), 1u);
}

TEST_F(PlayerViewTest, DoubleClickAndDetailsAskTheHall) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/krel-playerview-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // Set before the endpoint opens, so that both ends use the same private folder.
    krel::SetHallChannelFolder(folder);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<krel::HallMessage> received;
    // Declared after the mutex, the condition and the vector that its callback uses. If an
    // assertion leaves the test early, the endpoint is destroyed before them.
    krel::HallEndpoint hall;
    const krel::HallHandle handle = krel::AllocateHallHandle();
    ASSERT_TRUE(hall.Open(handle, [&](const krel::HallMessage& m) {
        // The callback may run on another thread than the test, so the vector is touched only
        // under the lock.
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(m);
        cv.notify_all();
        return krel::LResult(0);
    }));
    app->m_hHallWnd = static_cast<int>(handle);
    Enter();

    pane->OnUserDblClick(1);
    EXPECT_EQ(pane->GetMenuRow(), 1);
    EXPECT_EQ(pane->GetMenuUserId(), 3);
    // The details entry asks for the remembered user while that user has a row.
    pane->OnCommand(IDM_USER_INFO);
    pane->RemovePlayer(&app->m_Seats[2]);
    pane->OnCommand(IDM_USER_INFO);
    // Sent after the request that should do nothing. Had that one gone out, it would be third in
    // the list with user 3, and the check for user 1 would fail.
    pane->OnUserDblClick(0);
    {
        // Held while the messages are read. The inner block ends before the endpoint is closed, so
        // a callback still running is not kept waiting for the mutex.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return received.size() >= 3; }));
        ASSERT_EQ(received.size(), 3u);
        for (const krel::HallMessage& m : received) {
            EXPECT_EQ(m.msg, WM_HALL_USERINFO);
            EXPECT_EQ(m.wParam, app->GetMainWindowHallHandle());
        }
        EXPECT_EQ(received[0].lParam, 3);
        EXPECT_EQ(received[1].lParam, 3);
        EXPECT_EQ(received[2].lParam, 1);
    }
    // Closed before the folder is removed, since the endpoint works in it.
    hall.Close();
    krel::SetHallChannelFolder("");
    std::system(("rm -rf '" + folder + "'").c_str());
}

// A main window holding the real chat and player panes.
class PanesFrame : public CGameFrameWnd {
public:
    CGameChatView* GetChatView() override { return chat; }
    CGamePlayerView* GetPlayerView() override { return players; }
    // Plain pointers, null until the client is created. The panes belong to the client widget
    // through their Qt parent and are destroyed with it.
    CGameChatPane* chat = nullptr;
    CGamePlayerPane* players = nullptr;

protected:
    bool OnCreateClient() override {
        auto* client = new QWidget(this);
        // Both panes are children of one client widget, the list in the upper 200 pixels and the
        // chat below it. The frame then takes the client over as its central widget.
        chat = new CGameChatPane(131, client);
        players = new CGamePlayerPane(132, client);
        players->MoveWindow(0, 0, 300, 200);
        chat->MoveWindow(0, 200, 300, 200);
        setCentralWidget(client);
        return true;
    }
};

// Runs the same click and call with nothing faked between the two panes, so the list's message has
// to be understood by the real chat input.
TEST_F(PlayerViewTest, CallAndClickReachTheRealChatPane) {
    krel::VirtualClock clock; // the frame's watchdog never falls due
    krel::SetTimerBackend(&clock);
    auto frame = std::make_unique<PanesFrame>();
    ASSERT_TRUE(frame->Create());
    // Called by hand here, before any text is sent to the pane.
    frame->chat->OnInitialUpdate();
    app->SetMainWindow(frame.get());
    krel::SendMessageTo(frame->players->GetTarget(), WM_GAME_ENTERED, 0, 0);
    ASSERT_EQ(frame->players->GetRowCount(), 3);

    frame->players->OnUserClick(1);
    EXPECT_EQ(frame->chat->GetInputBox()->currentText(), QStringLiteral("张三,"));

    // Remember the row as a menu would, then call.
    frame->players->OnUserDblClick(1);
    frame->players->OnCommand(IDM_USER_CALL);
    // A call has two effects: the request to the server, and a line in the own chat log naming
    // caller and called.
    EXPECT_EQ(app->connection.calls, std::vector<int>{3});
    EXPECT_TRUE(frame->chat->GetChatLog()->toPlainText().contains(QStringLiteral("我呼叫 张三")))
        << frame->chat->GetChatLog()->toPlainText().toStdString();
    // The app lets go of the frame before it is destroyed, and the timer backend goes last, while
    // the local clock still exists.
    app->SetMainWindow(nullptr);
    frame.reset();
    krel::SetTimerBackend(nullptr);
}

} // namespace
