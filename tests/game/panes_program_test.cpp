// The game's panes and dialogs in the running program: the executable's own main
// window, started by the test hall against the test game server. Grabs of the
// window are checked against the skin's pictures; the see-cards request, the
// allow/forbid entry, leaving during a round, another player's leave request, the
// settings and details dialogs and the skin switch are driven as a user drives them.

#include "base/DailyLog.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/app/HallLink.h"
#include "framework/frame/GameSkin.h"
#include "framework/net/FrameworkRequests.h"
#include "framework/net/GameConnection.h"
#include "framework/ui/ChatRichEdit.h"
#include "framework/ui/IconMenu.h"
#include "framework/ui/LinkLabel.h"
#include "framework/ui/ReportList.h"
#include "framework/ui/SkinButton.h"
#include "framework/ui/SkinLibrary.h"
#include "framework/ui/SlidePopup.h"
#include "framework/ui/StyledSplitter.h"
#include "game/dialogs/ExitDlgs.h"
#include "game/dialogs/PlayerInfoDlg.h"
#include "game/dialogs/SetupDlg.h"
#include "game/panes/MainFrame.h"
#include "game/panes/OperateView.h"
#include "game/panes/SidePanes.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableView.h"
#include "gameserver/GameServer.h"
#include "hall/TestHall.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/HallChannel.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The launch command line, the hall's enter information and the requests of the other clients all
// use these ids, so the three sides agree on who sits where. The looker-on has the tester's chair
// number, because he watches that chair.
constexpr int kGame = 7;
constexpr int kRoom = 3;
constexpr int kTable = 2;
constexpr int kChair = 1;
constexpr int kUser = 501;
constexpr int kOther = 502;
constexpr int kOtherChair = 4;
constexpr int kLooker = 601;

// Cuts this source file's path at its last "/tests/game/", so /src/tests/game/x.cpp gives /src/.
// The build must pass the compiler a path that contains that part.
std::string RepoRoot() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/tests/game/")) + "/";
}

// Runs the event loop in short passes until the condition holds, and returns false when the real
// time is up. The condition is tested before the clock, so one that already holds succeeds without
// handling an event.
template <class Pred> bool PumpUntil(Pred pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents called outside a running event loop does not carry out deleteLater.
        // Without this line a popup that deletes itself would stay alive, and waiting for its
        // QPointer to become null would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A negative x selects the widget's centre. The events are sent, not posted, so the handlers run
// inside this call: when the click opens a modal dialog, Click returns only after that dialog has
// closed, and whatever is to operate the dialog must be arranged beforehand.
void Click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    if (at.x() < 0) {
        at = widget->rect().center();
    }
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // On release the left button is the cause of the event but is no longer held, hence NoButton
    // as the state of the buttons.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Gives the first visible top-level window of the type, or null. Hidden windows are passed over,
// so a dialog that is kept after closing is not mistaken for an open one.
template <class T> T* FindTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = dynamic_cast<T*>(w); t != nullptr && t->isVisible()) {
            return t;
        }
    }
    return nullptr;
}

// Runs `action` on the next pass of the event loop that a modal window or a menu runs.
void WhenShown(std::function<bool()> action) {
    // The timer polls every 20 ms until the action returns true, then stops and deletes itself.
    // Call this before the call that blocks in the modal loop. An action returns false while its
    // window is not there yet, and what it captures by reference must live until it has returned
    // true.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (action()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Chooses the entry at `position` of the menu popup that is open next.
void ChooseMenuEntry(int position) {
    // Positions count from 0. The popup may not exist on the first passes, in which case the
    // action returns false and is tried again.
    WhenShown([position] {
        auto* popup = FindTopLevel<CIconMenuPopup>();
        if (popup == nullptr) {
            return false;
        }
        Click(popup, popup->ItemRect(position).center());

        return true;
    });
}

// The pixels of `shot` inside `rect` (frame coordinates).
QImage Region(const QImage& shot, const QRect& rect) {
    // Both sides of an image comparison need the same format, since QImage treats images of
    // different formats as different.
    return shot.copy(rect).convertToFormat(QImage::Format_RGB32);
}

// A state cell of a four-state picture, drawn to a size as the skin library draws it.
QImage DrawnCell(const QImage& picture, int state, const QSize& size) {
    QImage out(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; the black ground gives the transparent parts of a cell
    // a fixed colour.
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawImage(out.rect(), CSkinLibrary::StateCell(picture, state));
    // The painter has to finish before the image it paints on is handed out.
    p.end();
    return out;
}

// Copies the four bytes in the machine's own byte order, which works at any offset, aligned or
// not. A body that ends before at + 4 gives 0 instead of a read past its end.
std::int32_t IntAt(const Bytes& b, std::size_t at) {
    std::int32_t v = 0;
    if (b.size() >= at + 4) {
        std::memcpy(&v, b.data() + at, 4);
    }
    return v;
}

// Another user's own client: a second connection to the server with his records.
class OtherClientApp : public CGameConnectionApp {
public:
    // The name must fit the record's field together with its closing zero, because strcpy does not
    // check the length. The fields not set here stay zero through the member's initialiser.
    OtherClientApp(int userId, int chair, int lookOn, const char* name) {
        record.nUserID = userId;
        std::strcpy(record.szUserName, name);
        record.nChairNo = chair;
        record.bLookOn = lookOn;
    }
    int GetUserID() const override { return record.nUserID; }
    int GetRoomID() const override { return kRoom; }
    int GetTableNo() const override { return kTable; }
    int GetChairNo() const override { return record.nChairNo; }
    int GetGameID() const override { return kGame; }
    int IsLookOn() const override { return record.bLookOn; }
    int GetVersionMajor() const override { return 4; }
    int GetVersionMinor() const override { return 0; }
    int GetRoomEnterParam() const override { return 0; }
    int GetRoomOptions() const override { return 0; }
    void SetRoomOptions(int) override {}
    // The enter request carries the user's record, so the others learn his name.
    int GetGameOptions() const override { return GAME_OPTION_RANDOM_SEAT; }
    int GetEnterParam() override { return 0; }
    const PLAYERINFO* FindUser(int userId) const override {
        // This client knows only its own user; any other id gives null.
        return userId == record.nUserID ? &record : nullptr;
    }
    void SetGameRestored(int) override {}
    std::span<std::uint8_t> GetTableDataBuffer() override { return {}; }
    std::string GetMachineId() override { return "other-machine"; }
    PLAYERINFO record{};
};

// That user's client enters the table.
std::unique_ptr<CGameConnection> EnterWith(OtherClientApp& other, int port) {
    // The connection is given a pointer to the caller's object, so that object has to outlive the
    // connection.
    auto connection = std::make_unique<CGameConnection>(&other);
    int proxyFailed = 0;
    connection->SetCryptKey();
    std::string text;
    // EnterGame is tried only after a successful Connect. The text comes from EnterGame, so it is
    // empty in the failure message when the connection itself failed.
    if (!connection->Connect("other", "127.0.0.1", port, &proxyFailed) ||
        !connection->EnterGame(text)) {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and the null result tells the caller to stop.
        ADD_FAILURE() << "the other client did not enter: " << text;
        return nullptr;
    }
    return connection;
}

class ProgramTest : public ::testing::Test {
protected:
    // The screen the test runs on. SetUp uses it both for the screen override and for the window's
    // geometry, so a derived fixture that overrides this one method gets the whole program at
    // another size.
    virtual krel::ScreenInfo Screen() const {
        return krel::ScreenInfo{1024, 768, 96, 96, QRect(0, 0, 1024, 768)};
    }

    void SetUp() override {
        krel::test::EnsureQtApp();
        // The static makes the installation happen once per process, although SetUp runs for each
        // test; the comma expression merely gives the variable a value.
        static const bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        ASSERT_TRUE(dir.isValid());
        // The closing slash matters: the paths below are built by appending to this string.
        folder = dir.path().toStdString() + "/";
        // The program folder holds the default skins, as the run command sets it up.
        std::filesystem::copy(RepoRoot() + "res/skins", folder + "skins",
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder + "system");
        std::filesystem::create_directories(folder + "hall");
        // The folder overrides are in place before the application object is created, so the
        // skins, the ini file and the logs of a test belong to its own temporary folder.
        SetExeFolderOverride(folder);
        SetSystemFolderOverride(folder + "system/");
        krel::WriteProfileString("SYSTEM", "ExePath", folder + "hall/hall",
                                 folder + "system/rowk.ini");
        QbrLogSetFolder(folder);
        krel::SetHallChannelFolder(folder + "channel");
        krel::SetScreenOverride(Screen());
        server.EnableTables({});
        // The server has to be listening before the launch data is made, since its port goes into
        // the command line.
        ASSERT_TRUE(server.Start());

        HALLROOMINFO room{};
        std::strcpy(room.szAreaName, "Test");
        std::strcpy(room.szRoomName, "Room");
        HALLTABLEINFO table{};
        table.nTableNo = kTable;
        std::vector<PLAYERINFO> players = {CTestHall::MakePlayer(kUser, kChair, 0, "tester"),
                                           CTestHall::MakePlayer(kOther, kOtherChair, 0, "other")};
        std::vector<PLAYERINFO> lookOns = {CTestHall::MakePlayer(kLooker, kChair, 1, "looker")};
        // MakePlayer takes no table number, so it is filled in here for the players and below for
        // the looker-on.
        for (PLAYERINFO& p : players) {
            p.nTableNo = kTable;
        }
        lookOns[0].nTableNo = kTable;
        CTestHall::Options options;
        // The hall sends this room, table and user list when the game announces itself; the three
        // rows awaited at the end of SetUp come from it.
        options.enterOnAnnounce = CTestHall::BuildEnterInfo(room, table, players, lookOns);
        ASSERT_TRUE(hall.Open(options));
        // Message boxes are collected and answered with Cancel instead of being shown, so none can
        // block a test. Tests can look in `boxes` to see which questions came.
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            boxes.push_back(p.text);
            return IDCANCEL;
        });

        app = std::make_unique<CCardGameApp>();
        // The factory has to be installed before InitInstance, which has the main window made; the
        // window then belongs to `holder`.
        InstallMainFrameFactory(holder);
        const HALLCOMMANDLINE launch =
            hall.MakeLaunch(kGame, "127.0.0.1", server.GetPort(), kRoom, kUser, kTable, kChair, 0);
        app->SetCommandLine(CTestHall::CommandLine(launch));
        ASSERT_TRUE(app->InitInstance());
        // A plain pointer to the window that `holder` owns, kept to spare the tests the cast.
        frame = dynamic_cast<CMainFrame*>(holder.get());
        ASSERT_NE(frame, nullptr);
        // The offscreen screen has a size of its own: the window takes the
        // chosen screen's work area, as it does when maximised there.
        frame->setWindowState(Qt::WindowNoState);
        frame->setGeometry(Screen().workArea);
        QCoreApplication::processEvents();
        // The tests compare pixels and edges for this size, so a window of another size ends the
        // test here.
        ASSERT_EQ(frame->size(), Screen().workArea.size());
        // Entered: the player list holds both players and the looker-on.
        ASSERT_TRUE(PumpUntil([this] { return Players()->GetRowCount() == 3; }));
    }

    void TearDown() override {
        // A test that stops at an ASSERT leaves its virtual clock installed. The clock is a local
        // of that test and is gone by now, so the default timers come back before anything else is
        // taken down.
        krel::SetTimerBackend(nullptr);
        // The extra clients exist only in the tests that needed them; they hang up while the
        // server is still running.
        for (auto* other : {looker.get(), player.get()}) {
            if (other != nullptr) {
                other->Disconnect();
            }
        }
        // TearDown also runs when SetUp stopped at a failed ASSERT, so the application may not
        // have been created.
        if (app) {
            app->ExitInstance();
        }
        // The window is destroyed before the application, the reverse of the order in which they
        // were made.
        holder.reset();
        app.reset();
        server.Stop();
        // The runner captured this fixture and must not stay installed after it. The overrides
        // that follow are process-wide as well and would otherwise carry over into the next test.
        CGameApp::SetMessageDialogRunner({});
        krel::SetScreenOverride(std::nullopt);
        krel::SetHallChannelFolder("");
        QbrLogSetFolder("");
        SetSystemFolderOverride("");
        SetExeFolderOverride("");
    }

    CPlayerView* Players() const { return dynamic_cast<CPlayerView*>(frame->GetPlayerView()); }
    CChatView* Chat() const { return dynamic_cast<CChatView*>(frame->GetChatView()); }
    std::string ChatText() const { return Chat()->GetChatLog()->toPlainText().toStdString(); }
    CCardGameConnection* Connection() const {
        return dynamic_cast<CCardGameConnection*>(app->GetConnection());
    }
    QImage Shot() const { return frame->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Turns a rectangle in a widget's own coordinates into one in the frame's, which are the
    // coordinates of the pictures taken by Shot. Only the corner is mapped, as the size stays the
    // same.
    QRect InFrame(QWidget* widget, const QRect& rect) const {
        return QRect(widget->mapTo(frame, rect.topLeft()), rect.size());
    }

    // Requests of an id the server got so far.
    std::vector<CTestGameServer::Request> Requests(int id) {
        // The result holds copies in the order of the server's own list, so index 0 is the
        // earliest request with this id.
        std::vector<CTestGameServer::Request> out;
        for (const auto& r : server.GetRequests()) {
            if (r.id == id) {
                out.push_back(r);
            }
        }
        return out;
    }
    bool WaitRequests(int id, std::size_t count) {
        // Satisfied by `count` or more requests; a test that must rule out a surplus one compares
        // the size itself.
        return PumpUntil([&] { return Requests(id).size() >= count; });
    }

    // The looker-on enters with his own connection.
    void LookerEnters() {
        looker = EnterWith(lookerApp, server.GetPort());
        ASSERT_NE(looker, nullptr);
    }
    // The looker-on asks to see the cards (request 221050, the watched chair's player gets it).
    void LookerAsksToSeeCards() {
        // The head names the sender but the chair he watches, which is how the request finds the
        // player at that chair.
        REQUESTHEAD head{kLooker, kRoom, kTable, kChair};
        std::string text;
        int length = static_cast<int>(sizeof head);
        int result = 0;
        // The result is not looked at here: the test waits for the popup that the request raises.
        looker->SendRequest(text, 221050, length, &head, result, nullptr, false);
    }

    // The own hand of 30 cards, as the server replaces a hand (401008).
    void GiveOwnHand() {
        // The body is the chair number at +0, 64 card slots of four bytes from +4 up to +260, a
        // value at +260 that is set to -1, and four bytes left at zero: 4 + 256 + 4 + 4 = 268.
        Bytes update(268, 0);
        for (int i = 0; i < 64; ++i) {
            // The first 30 slots get the codes 0 to 29; -1 marks the remaining 34 as empty.
            const int code = i < 30 ? i : -1;
            std::memcpy(update.data() + 4 + 4 * i, &code, 4);
        }
        const int own = kChair;
        const int none = -1;
        std::memcpy(update.data(), &own, 4);
        std::memcpy(update.data() + 260, &none, 4);
        ASSERT_TRUE(server.Notify(401008, update));
        // The notification arrives through the event loop, so the hand is there only once the
        // table view counts cards at seat 5, where the own hand is shown.
        ASSERT_TRUE(
            PumpUntil([this] { return frame->TableView()->Cards().CountSeatCards(5) > 0; }));
    }

    // Members are destroyed in reverse order, so the temporary folder, declared first, is removed
    // after everything that may still have files in it.
    QTemporaryDir dir;
    std::string folder;
    CTestGameServer server;
    CTestHall hall;
    std::unique_ptr<CCardGameApp> app;
    std::unique_ptr<CGameFrameWnd> holder;
    CMainFrame* frame = nullptr;
    // Each client object stands before the connection that points to it, so the connection is
    // destroyed first.
    OtherClientApp lookerApp{kLooker, kChair, 1, "looker"};
    std::unique_ptr<CGameConnection> looker;
    OtherClientApp playerApp{kOther, kOtherChair, 0, "other"};
    std::unique_ptr<CGameConnection> player;
    // Texts of the message boxes that came up, in their order.
    std::vector<std::string> boxes;
};

// ---- the skinned window ----

TEST_F(ProgramTest, TheWindowShowsTheSkinsBarsButtonsFaceIconAndListColumns) {
    CSkinLibrary& skin = GetSkinLibrary();
    ASSERT_TRUE(skin.IsLoaded());
    // One grab serves all the pixel checks of this test, so they see the same state of the window.
    const QImage shot = Shot();

    // Splitter bars: the skin's bar pictures tiled from each splitter's origin.
    // The panes' edges lie one pixel over each side of a bar.
    const auto checkBar = [&](CStyledSplitterWnd* splitter, QRect bar, const QImage& tile) {
        // Takes one pixel off each side, where the panes' edges cover the bar.
        bar = bar.adjusted(1, 1, -1, -1);
        ASSERT_FALSE(bar.isEmpty());
        ASSERT_FALSE(tile.isNull());
        const QImage drawn = Region(shot, InFrame(splitter, bar));
        int mismatches = 0;
        for (int y = 0; y < bar.height(); ++y) {
            for (int x = 0; x < bar.width(); ++x) {
                // The tile is indexed by the position in the splitter, not in the bar: with a tile
                // 8 wide, a bar that starts at x = 201 begins with tile column 201 % 8 = 1.
                const QRgb want =
                    tile.pixel((bar.left() + x) % tile.width(), (bar.top() + y) % tile.height());
                // The mask drops the alpha byte, which carries no meaning in these pictures.
                // Mismatches are counted, so a wrong bar gives one failure and not one for each
                // pixel.
                mismatches += (drawn.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF);
            }
        }
        EXPECT_EQ(mismatches, 0);
    };
    checkBar(frame->OuterSplitter(), frame->OuterSplitter()->GetColumnBarRect(0),
             skin.GetBitmapRes("SplitterVerBK"));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        checkBar(frame->InnerSplitter(), frame->InnerSplitter()->GetRowBarRect(row),
                 skin.GetBitmapRes("SplitterHorBK"));
    }

    // The operation bar's buttons: each its own picture's normal state.
    COperateView* bar = frame->OperateView();
    for (int id = COperateView::kButtonRules; id <= COperateView::kButtonClose; ++id) {
        SCOPED_TRACE(id);
        QPushButton* button = bar->Button(id);
        // The picture's name ends in the button's id, for example OperateBtn1001 for the rules
        // button.
        const QImage picture = skin.GetBitmapRes("OperateBtn" + std::to_string(id));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(Region(shot, InFrame(button, button->rect())),
                  DrawnCell(picture, CSkinLibrary::kStateNormal, button->size()));
    }

    // The chat's face button shows icon 152 with its transparency.
    const QImage icon(QStringLiteral(":/icons/152.png"));
    ASSERT_FALSE(icon.isNull());
    CSkinButton* face = Chat()->GetFaceButton();
    ASSERT_NE(face, nullptr);
    const QImage button = Region(shot, InFrame(face, face->rect()));
    // The icon's place on the button is not assumed: it is tried at each offset where it fits
    // completely. On a button of 24 x 20, an icon of 16 x 16 would be tried at x 0 to 8 and y 0 to
    // 4. An icon larger than the button is tried nowhere and counts as not found.
    bool found = false;
    for (int oy = 0; oy + icon.height() <= button.height() && !found; ++oy) {
        for (int ox = 0; ox + icon.width() <= button.width() && !found; ++ox) {
            bool all = true;
            for (int y = 0; y < icon.height() && all; ++y) {
                for (int x = 0; x < icon.width() && all; ++x) {
                    const QRgb p = icon.pixel(x, y);
                    // Fully transparent icon pixels match whatever the button shows there; the
                    // others must appear with their exact colour.
                    all = qAlpha(p) == 0 ||
                          (button.pixel(ox + x, oy + y) & 0xFFFFFF) == (p & 0xFFFFFF);
                }
            }
            found = all;
        }
    }
    EXPECT_TRUE(found) << "icon 152 is not on the face button";

    // The player list is a report list with the ordinary room's columns.
    CReportListCtrl* list = Players()->GetList();
    // An ASSERT, because the loop below reads the titles and widths of exactly five columns.
    ASSERT_EQ(list->GetColumnCount(), 5);
    const std::vector<std::pair<std::string, int>> columns = {
        {"用户名", 140}, {"级别", 60}, {"积分", 80}, {"银子", 60}, {"旁观对象", 100}};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list->GetColumnTitle(c), columns[static_cast<std::size_t>(c)].first);
        EXPECT_EQ(list->columnWidth(c), columns[static_cast<std::size_t>(c)].second);
    }
    // Column 4 names the player being watched: the looker-on has chair 1, which is the tester's.
    EXPECT_EQ(Players()->GetCellText(Players()->FindRow(kLooker), 4), "tester");
    EXPECT_TRUE(list->header()->isVisible());
}

// The operation bar keeps its four buttons inside its width on every screen size.
struct SmallScreenTest : ProgramTest {
    // SetUp calls this through the virtual method, so the window is already this size when the
    // test body starts.
    krel::ScreenInfo Screen() const override {
        return krel::ScreenInfo{800, 600, 96, 96, QRect(0, 0, 800, 600)};
    }
};
struct WideScreenTest : ProgramTest {
    krel::ScreenInfo Screen() const override {
        return krel::ScreenInfo{1280, 1024, 96, 96, QRect(0, 0, 1280, 1024)};
    }
};

void ExpectButtonsInsideTheBar(CMainFrame* frame, const QImage& shot) {
    COperateView* bar = frame->OperateView();
    ASSERT_GT(bar->width(), 0);
    // Starts at -1 so that the first button may begin at column 0; from then on each button has to
    // begin to the right of the one before.
    int lastRight = -1;
    for (int id = COperateView::kButtonRules; id <= COperateView::kButtonClose; ++id) {
        const QRect r = bar->Button(id)->geometry();
        EXPECT_GE(r.left(), 0) << id;
        EXPECT_LE(r.right(), bar->width() - 1) << id;
        EXPECT_GT(r.left(), lastRight) << id;
        EXPECT_GT(r.width(), 0) << id;
        lastRight = r.right();
        QPushButton* button = bar->Button(id);
        const QImage picture = GetSkinLibrary().GetBitmapRes("OperateBtn" + std::to_string(id));
        // The geometry alone would not show a button that is covered or drawn in the wrong state,
        // so the pixels are compared too, with the picture scaled to the size the button was
        // given.
        EXPECT_EQ(Region(shot, QRect(button->mapTo(frame, QPoint(0, 0)), button->size())),
                  DrawnCell(picture, CSkinLibrary::kStateNormal, button->size()))
            << id;
    }
}

TEST_F(ProgramTest, OperationBarButtonsFitAt1024) {
    ExpectButtonsInsideTheBar(frame, Shot());
}
TEST_F(SmallScreenTest, OperationBarButtonsFitAt800) {
    ExpectButtonsInsideTheBar(frame, Shot());
}
TEST_F(WideScreenTest, OperationBarButtonsFitAt1280) {
    ExpectButtonsInsideTheBar(frame, Shot());
}

// The server's players update (211030): the user id stands at +16 of each record.
TEST_F(ProgramTest, APlayersUpdateFromTheServerRefreshesTheListedRows) {
    CTestGameServer::PlayerUpdate other;
    other.userId = kOther;
    other.score = 777;
    other.silver = 888;
    other.levelId = 3;
    // Names travel in GBK; the list hands its cells out in UTF-8, so the checks below use the
    // plain literals.
    other.levelNameGbk = krel::Utf8ToGbk("高手");
    CTestGameServer::PlayerUpdate own;
    own.userId = kUser;
    own.score = -5;
    own.silver = 12;
    own.levelId = 1;
    own.levelNameGbk = krel::Utf8ToGbk("新手");
    // The records are sent in the opposite order to the players in SetUp, so an update that went
    // by position instead of user id would fill the wrong rows.
    ASSERT_TRUE(server.NotifyPlayersUpdate({other, own}));
    CPlayerView* players = Players();
    // Looks up row and column afresh on each call, so the checks do not depend on the order of the
    // list.
    const auto cell = [players](int user, const char* column) {
        return players->GetCellText(players->FindRow(user), players->FindColumn(column));
    };
    // Both records come in one notification, so waiting for one cell is enough before the others
    // are read.
    ASSERT_TRUE(PumpUntil([&] { return cell(kOther, "积分") == "777"; }));
    EXPECT_EQ(cell(kOther, "银子"), "888");
    EXPECT_EQ(cell(kOther, "级别"), "高手");
    EXPECT_EQ(cell(kUser, "积分"), "-5");
    EXPECT_EQ(cell(kUser, "级别"), "新手");
    // The application's own user record has to follow the update as well, not only the visible
    // cells.
    EXPECT_EQ(app->FindUser(kOther)->nLevelID, 3);
}

// ---- seeing the cards ----

TEST_F(ProgramTest, ALookerOnsRequestRaisesThePopupAndItsAnswerReachesTheServer) {
    LookerEnters();
    LookerAsksToSeeCards();
    CLookCardDlg* popup = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (popup = FindTopLevel<CLookCardDlg>()) != nullptr; }));
    // The popup deletes itself after the answer. The QPointer turns null at that moment, while the
    // raw pointer must not be used any more.
    QPointer<CLookCardDlg> alive(popup);
    EXPECT_EQ(popup->m_nUserId, kLooker);
    EXPECT_EQ(popup->GetNameLabel()->text(), QStringLiteral("looker"));
    // It stands at the main window's right edge, 160 + 10 pixels in.
    EXPECT_EQ(popup->GetLeft(), frame->frameGeometry().right() + 1 - 170);

    // A click on "同意" answers; the looker-on may now see the cards.
    Click(popup->GetAgreeLabel(), QPoint(2, 2));
    ASSERT_TRUE(WaitRequests(221052, 1));
    const Bytes body = Requests(221052)[0].body;
    // In this body the answering player's id stands at +0, the looker-on's id at +16 and the
    // answer at +20, where 1 allows and 0 forbids.
    ASSERT_EQ(body.size(), 40u);
    EXPECT_EQ(IntAt(body, 0), kUser);
    EXPECT_EQ(IntAt(body, 16), kLooker);
    EXPECT_EQ(IntAt(body, 20), 1);
    EXPECT_TRUE(Players()->IsWatchAllowed(kLooker));
    EXPECT_NE(ChatText().find("tester允许looker看牌"), std::string::npos) << ChatText();
    // The popup slides away.
    EXPECT_TRUE(PumpUntil([&] { return alive.isNull(); }));
}

TEST_F(ProgramTest, AllowingAndForbiddingThroughTheMenuTogglesTheEntryAndWritesTheLines) {
    CPlayerView* players = Players();
    const int row = players->FindRow(kLooker);
    ASSERT_GE(row, 0);
    // Builds the menu anew on each call, because its text and state are fixed when it is built.
    // Writes the entry's text to the argument and returns its position, -1 if it is absent, and
    // whether it is enabled.
    const auto entry = [&](std::string& text) {
        std::unique_ptr<CIconMenu> menu = players->BuildUserMenu(row);
        CIconMenu* popup = menu->GetSubMenu(0);
        popup->GetMenuText(IDM_ALLOW_WATCH, text, CIconMenu::MF_BYCOMMAND);
        int position = -1;
        for (int pos = 0; pos < popup->GetMenuItemCount(); ++pos) {
            if (popup->GetMenuItemID(pos) == static_cast<unsigned>(IDM_ALLOW_WATCH)) {
                position = pos;
            }
        }
        const unsigned state = popup->GetMenuState(IDM_ALLOW_WATCH, CIconMenu::MF_BYCOMMAND);
        return std::make_pair(position, (state & CIconMenu::MF_GRAYED) == 0);
    };
    std::string text;
    // Without cards in the own hand the entry is greyed.
    EXPECT_FALSE(entry(text).second);
    GiveOwnHand();
    // The position is kept for the two menu choices below; only the entry's text changes between
    // them.
    auto [position, enabled] = entry(text);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(text, "允许looker看牌");

    // Through the list's own context menu, as the user opens it on the row.
    CReportListCtrl* list = players->GetList();
    const QRect rowRect = list->visualItemRect(list->topLevelItem(row));
    // A point in the middle of the looker-on's row, 20 pixels in from its left edge, converted to
    // screen coordinates as a context menu event carries them.
    const QPoint point =
        list->viewport()->mapToGlobal(QPoint(rowRect.left() + 20, rowRect.center().y()));
    // Has to be armed first: OnContextMenu runs the menu and comes back only when an entry was
    // chosen or the menu closed.
    ChooseMenuEntry(position);
    players->OnContextMenu(point, false);
    ASSERT_TRUE(WaitRequests(221052, 1));
    EXPECT_EQ(IntAt(Requests(221052)[0].body, 20), 1);
    EXPECT_TRUE(players->IsWatchAllowed(kLooker));
    entry(text);
    EXPECT_EQ(text, "禁止looker看牌");

    ChooseMenuEntry(position);
    players->OnContextMenu(point, false);
    ASSERT_TRUE(WaitRequests(221052, 2));
    EXPECT_EQ(IntAt(Requests(221052)[1].body, 16), kLooker);
    // The same entry now sends 0: the second choice takes back what the first one allowed.
    EXPECT_EQ(IntAt(Requests(221052)[1].body, 20), 0);
    EXPECT_FALSE(players->IsWatchAllowed(kLooker));
    entry(text);
    EXPECT_EQ(text, "允许looker看牌");
    const std::string chat = ChatText();
    const auto allowed = chat.find("tester允许looker看牌");
    ASSERT_NE(allowed, std::string::npos) << chat;
    // The search starts at the line found before, so the test also checks that the two lines stand
    // in the right order.
    EXPECT_NE(chat.find("tester禁止looker看牌", allowed), std::string::npos) << chat;
}

// ---- leaving ----

TEST_F(ProgramTest, ClosingDuringARoundSendsTheExitRequestOnceAndKeepsTheWindow) {
    // The start button's part: ready, with one leave request for the game.
    krel::SetExitRequestsLeft(1);
    std::string error;
    ASSERT_TRUE(Connection()->REQ_Ready(error, nullptr));
    // The server answers the ready request by starting the round; closing leads to the exit
    // request dialog only while the table is not idle.
    ASSERT_TRUE(PumpUntil([this] { return app->GetTableState().IsIdle() == 0; }));
    EXPECT_NE(ChatText().find("【第1局】基础分"), std::string::npos) << ChatText();

    // Closing asks through the exit request dialog; the request goes with its reason.
    bool seen = false;
    // Armed before the close message, which is handled synchronously: SendMessageTo returns only
    // after the modal dialog has ended.
    WhenShown([&] {
        auto* dialog = dynamic_cast<CExitRequestDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return false;
        }
        seen = true;
        // The number in brackets is the count of leave requests still left, set to 1 above.
        EXPECT_EQ(dialog->RequestButton()->text(), QStringLiteral("请求退出(1)"));
        dialog->ReasonEdit()->setText(QStringLiteral("家里有事"));
        Click(dialog->RequestButton());
        return true;
    });
    krel::SendMessageTo(frame->GetWindowTarget(), WM_CLOSE, 0, 0);
    // Shows that the dialog really came up; the checks inside the action would be skipped silently
    // if it had not.
    EXPECT_TRUE(seen);
    ASSERT_TRUE(WaitRequests(401040, 1));
    const Bytes body = Requests(401040)[0].body;
    // 276 bytes: the reason is a GBK text field of 256 bytes that starts at +20.
    ASSERT_EQ(body.size(), 276u);
    EXPECT_EQ(IntAt(body, 0), kUser);
    EXPECT_EQ(krel::GbkFieldToUtf8(reinterpret_cast<const char*>(body.data() + 20), 256),
              "家里有事");
    EXPECT_TRUE(frame->isVisible());
    // Sending the request used up the only one, so the next dialog has to show 0 and a disabled
    // button.
    EXPECT_EQ(krel::GetExitRequestsLeft(), 0);

    // A second attempt: no request left; continuing keeps the window.
    seen = false;
    WhenShown([&] {
        auto* dialog = dynamic_cast<CExitRequestDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return false;
        }
        seen = true;
        EXPECT_EQ(dialog->RequestButton()->text(), QStringLiteral("请求退出(0)"));
        EXPECT_FALSE(dialog->RequestButton()->isEnabled());
        Click(dialog->ContinueButton());
        return true;
    });
    krel::SendMessageTo(frame->GetWindowTarget(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(frame->isVisible());
    // Still the one request from the first attempt: continuing sends nothing.
    EXPECT_EQ(Requests(401040).size(), 1u);
    EXPECT_TRUE(boxes.empty()); // no force-quit question came
}

TEST_F(ProgramTest, AnotherPlayersLeaveRequestSlidesInAndGoesAwayAtTheEndOfItsTime) {
    // The popup's timers run on a virtual clock from here on.
    krel::VirtualClock clock;
    // Installed before the popup exists, so that its timers are made on this clock. PumpUntil
    // measures real time and keeps working while the virtual clock stands still.
    krel::SetTimerBackend(&clock);
    // The other player's client asks to leave; the server asks the table (401030).
    player = EnterWith(playerApp, server.GetPort());
    ASSERT_NE(player, nullptr);
    // The zero filling ends the reason text and clears the bytes between the head and +20.
    Bytes leave(276, 0);
    const REQUESTHEAD head{kOther, kRoom, kTable, kOtherChair};
    std::memcpy(leave.data(), &head, sizeof head);
    const std::string reason = krel::Utf8ToGbk("有急事");
    std::memcpy(leave.data() + 20, reason.data(), reason.size());
    std::string text;
    int length = static_cast<int>(leave.size());
    int result = 0;
    ASSERT_TRUE(player->SendRequest(text, 401040, length, leave.data(), result, nullptr, false));

    CExitReplyDlg* popup = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        // Unlike FindTopLevel, this search also accepts a popup that is not visible yet, since its
        // slide depends on the virtual clock.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = dynamic_cast<CExitReplyDlg*>(w)) {
                popup = p;
            }
        }
        return popup != nullptr;
    }));
    QPointer<CExitReplyDlg> alive(popup);
    EXPECT_EQ(popup->m_pText->text().toStdString(), "[other]请求退出,是否同意?\r\n\r\n有急事\r\n");
    EXPECT_EQ(popup->GetShowTime(), 30000);
    // At once the server learns that the request is on screen (answer 2).
    ASSERT_TRUE(WaitRequests(401050, 1));
    // The answer names the player who asks and his chair, then the number of the request and the
    // kind of answer, at +16, +20, +24 and +28.
    const Bytes shown = Requests(401050)[0].body;
    EXPECT_EQ(IntAt(shown, 16), kOther);
    EXPECT_EQ(IntAt(shown, 20), kOtherChair);
    EXPECT_EQ(IntAt(shown, 24), 1); // the server's number of the request
    EXPECT_EQ(IntAt(shown, 28), krel::kLeaveShown);

    // It rises, stays 30 seconds and slides away by itself, answering nothing more.
    for (int ms = 0; ms < 2000 && !alive.isNull(); ms += 20) {
        clock.Advance(20);
    }
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(alive->isVisible());
    // Uses up the whole showing time in one step; the loop that follows gives the popup two more
    // virtual seconds to slide out.
    clock.Advance(30000);
    for (int ms = 0; ms < 2000 && !alive.isNull(); ms += 20) {
        clock.Advance(20);
        // No event loop runs here, so the popup's deleteLater has to be carried out by hand or
        // `alive` would never become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(alive.isNull());
    // The clock is a local variable, so the default timers must be back before the test returns.
    krel::SetTimerBackend(nullptr);
    QCoreApplication::processEvents();
    // Still only the "shown" answer: running out of time counts as neither yes nor no.
    EXPECT_EQ(Requests(401050).size(), 1u);
}

// ---- the small dialogs ----

TEST_F(ProgramTest, SettingsDialogChangesItsFourBoxesAndWritesGameset) {
    // The sort flag and the banker colour have no box in the dialog. They get distinctive values
    // so that the test notices if OK overwrites them.
    app->Settings().nSortFlag = 2;
    app->Settings().nBankerColor = 16512;
    app->Settings().nSelectSame = 1;
    bool seen = false;
    WhenShown([&] {
        auto* dialog = dynamic_cast<CSetupDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return false;
        }
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置"));
        EXPECT_TRUE(dialog->CheckBox(CSetupDlg::IDC_SELECT_SAME)->isChecked());
        EXPECT_FALSE(dialog->CheckBox(CSetupDlg::IDC_SILENCE)->isChecked());
        // The boxes and buttons are the skin library's.
        EXPECT_TRUE(CSkinLibrary::IsSkinned(dialog->CheckBox(CSetupDlg::IDC_SILENCE)));
        EXPECT_TRUE(CSkinLibrary::IsSkinned(dialog->OkButton()));
        // Each click flips a box: silence and reject go from 0 to 1, select-same from 1 to 0, and
        // the fourth box is left alone to show that it keeps its 0.
        Click(dialog->CheckBox(CSetupDlg::IDC_SILENCE));
        Click(dialog->CheckBox(CSetupDlg::IDC_REJECT_KANPAI));
        Click(dialog->CheckBox(CSetupDlg::IDC_SELECT_SAME));
        Click(dialog->OkButton());
        return true;
    });
    // The operation bar's settings button opens it.
    Click(frame->OperateView()->Button(COperateView::kButtonSettings));
    EXPECT_TRUE(seen);
    const GAMESETTINGS& s = app->Settings();
    EXPECT_EQ(s.nSilence, 1);
    EXPECT_EQ(s.nRejectKanPaiAsk, 1);
    EXPECT_EQ(s.nSelectSame, 0);
    EXPECT_EQ(s.nSilenceForPass, 0);
    EXPECT_EQ(s.nBankerColor, 16512);
    EXPECT_EQ(s.nSortFlag, 2);
    app->WriteSettings();
    const std::string ini = app->GetIniPath();
    // The default of -1 is none of the expected values, so a key that was not written cannot pass
    // for a written one.
    EXPECT_EQ(krel::ReadProfileInt("GAMESET", "Silence", -1, ini), 1);
    EXPECT_EQ(krel::ReadProfileInt("GAMESET", "RejectKanPaiAsk", -1, ini), 1);
    EXPECT_EQ(krel::ReadProfileInt("GAMESET", "SelectSame", -1, ini), 0);
    EXPECT_EQ(krel::ReadProfileInt("GAMESET", "BankerColor", -1, ini), 16512);
    EXPECT_EQ(krel::ReadProfileInt("GAMESET", "SortFlag", -1, ini), 2);

    // Cancelling changes nothing.
    WhenShown([&] {
        auto* dialog = dynamic_cast<CSetupDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return false;
        }
        // The box is flipped before cancelling; without that change the test could not tell Cancel
        // from OK.
        Click(dialog->CheckBox(CSetupDlg::IDC_SILENCE));
        Click(dialog->CancelButton());
        return true;
    });
    Click(frame->OperateView()->Button(COperateView::kButtonSettings));
    EXPECT_EQ(app->Settings().nSilence, 1);
}

TEST_F(ProgramTest, DetailsOfAPlayerWithoutGamesComeFromTheHallWithTheirRates) {
    CPlayerView* players = Players();
    players->OnUserDblClick(players->FindRow(kOther));
    // The double click does not open the dialog by itself: the program first asks the hall for the
    // user, whose id travels in lParam, and shows the dialog when the record comes back.
    ASSERT_TRUE(hall.WaitFor(
        [](const krel::HallMessage& m) {
            return m.msg == WM_HALL_USERINFO && static_cast<int>(m.lParam) == kOther;
        },
        5000));
    // The hall answers with the player's record (kind 7).
    PLAYERINFO record = CTestHall::MakePlayer(kOther, kOtherChair, 0, "other");
    record.nSilver = 1600;
    record.nScore = 42;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    // The record goes over as its raw bytes, so the hall and the game have to share the same
    // struct layout.
    ASSERT_TRUE(hall.SendKind(COPYDATA_SHOW_PLAYER, Bytes(bytes, bytes + sizeof record)));
    CPlayerInfoDlg* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (dialog = FindTopLevel<CPlayerInfoDlg>()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("详细信息"));
    EXPECT_EQ(dialog->FieldText(CPlayerInfoDlg::IDC_NAME), "other");
    // A record without games gives 0.00% for breaking off but 100% for winning; the table in
    // PlayerInfoRates has the same case.
    EXPECT_EQ(dialog->FieldText(CPlayerInfoDlg::IDC_BREAKOFF), "0.00%");
    EXPECT_EQ(dialog->FieldText(CPlayerInfoDlg::IDC_WINRATE), "100%");
    EXPECT_EQ(dialog->FieldText(CPlayerInfoDlg::IDC_WEALTH), "主管");
    EXPECT_EQ(dialog->FieldText(CPlayerInfoDlg::IDC_SILVER), "1600两");
    EXPECT_EQ(dialog->FieldText(CPlayerInfoDlg::IDC_SCORE), "42");
    // Beside the player list: its right edge 5 pixels left of the list.
    const int listLeft = players->mapToGlobal(QPoint(0, 0)).x();
    // right() + 1 is the first column past the dialog, so exactly five columns lie between it and
    // the list.
    EXPECT_EQ(dialog->frameGeometry().right() + 1, listLeft - 5);
    // "关闭" hides it; it is kept for the next showing.
    Click(dialog->CloseLink(), QPoint(2, 2));
    EXPECT_FALSE(dialog->isVisible());
    // Closing only hides the window: the frame still holds the very same dialog object.
    EXPECT_EQ(frame->PlayerInfoDialog()->Window(), dialog);
}

// ---- the skin ----

TEST_F(ProgramTest, SwitchingTheSkinFromItsMenuRepaintsInTheOtherSkin) {
    const QImage before = Shot();
    // The skin menu under its button: the installed skins, the current one checked.
    ChooseMenuEntry(1); // the second skin
    Click(frame->SkinMenuButton());
    ASSERT_TRUE(
        PumpUntil([] { return GetSkinLibrary().LoadedPath().find("skin2") != std::string::npos; }));
    // The window's state can change during the switch. Once it is not minimised it is put back to
    // the same work area as in SetUp, so both pictures have the same size and the same points can
    // be compared.
    ASSERT_TRUE(PumpUntil([this] { return !frame->isMinimized(); }));
    frame->setWindowState(Qt::WindowNoState);
    frame->setGeometry(Screen().workArea);
    QCoreApplication::processEvents();
    const QImage after = Shot();
    CSkinLibrary& skin = GetSkinLibrary();
    EXPECT_EQ(app->GetSkin()->GetPath(), folder + "skins/skin2/skin.ini");
    // The choice is also written to the ini file, not only held in the loaded skin.
    EXPECT_EQ(krel::ReadProfileString("SKIN", "Path", "", app->GetIniPath()),
              folder + "skins/skin2/skin.ini");
    // Bars and operation-bar buttons now come from the second skin.
    const QPoint inBar = frame->OuterSplitter()->GetColumnBarRect(0).center();
    // The same point twice: `inBar` in the splitter's coordinates, which index the tile, and `at`
    // in the frame's, which index the pictures.
    const QPoint at = frame->OuterSplitter()->mapTo(frame, inBar);
    const QImage tile = skin.GetBitmapRes("SplitterVerBK");
    EXPECT_EQ(after.pixel(at) & 0xFFFFFF,
              tile.pixel(inBar.x() % tile.width(), inBar.y() % tile.height()) & 0xFFFFFF);
    // Rules out that the check above passes because both skins have the same colour at this point.
    EXPECT_NE(before.pixel(at), after.pixel(at));
    QPushButton* rules = frame->OperateView()->Button(COperateView::kButtonRules);
    EXPECT_EQ(
        Region(after, InFrame(rules, rules->rect())),
        DrawnCell(skin.GetBitmapRes("OperateBtn1001"), CSkinLibrary::kStateNormal, rules->size()));
    EXPECT_NE(Region(before, InFrame(rules, rules->rect())),
              Region(after, InFrame(rules, rules->rect())));
}

// Both rates are shares of win + loss + draw, printed with two decimals; with no games at all they
// are fixed texts.
TEST(PlayerInfoRates, RatesOfTheRecord) {
    struct Case {
        int win, loss, draw, breakOff;
        const char* breakRate;
        const char* winRate;
    };
    // For 3 wins, 1 loss and 1 break-off the total is 4, which gives 1 / 4 = 25.00% and 3 / 4 =
    // 75.00%. In the last case the sum is 2 * 2147483647 + 2 = 4294967296, one more than 32 bits
    // can hold, so the total has to be formed in a wider type to give 50.00%.
    for (const Case& c : {Case{0, 0, 0, 0, "0.00%", "100%"}, Case{3, 1, 0, 1, "25.00%", "75.00%"},
                          Case{1, 1, 1, 0, "0.00%", "33.33%"},
                          Case{0x7FFFFFFF, 0x7FFFFFFF, 2, 0, "0.00%", "50.00%"}}) {
        PLAYERINFO p{};
        p.nWin = c.win;
        p.nLoss = c.loss;
        p.nDraw = c.draw;
        p.nBreakOff = c.breakOff;
        EXPECT_EQ(CPlayerInfoDlg::BreakOffRate(p), c.breakRate);
        EXPECT_EQ(CPlayerInfoDlg::WinRate(p), c.winRate);
    }
}

} // namespace
