/*
 * Checks CGameApp in isolation: a temporary folder tree takes the place of the installation, and a
 * fake frame takes the place of the main window. The fixture installs process-wide overrides for
 * folders, log and browser before a test and puts them back afterwards, once the application
 * object is gone. Tests build the application with MakeApp, attach a frame where messages have to
 * arrive, and start the communication thread where the wait dialog or an address is involved.
 * Results of that thread arrive later, so these tests pump Qt events until a condition holds, and
 * a frame is detached before it goes out of scope.
 */
#include "framework/app/GameApp.h"

#include "base/DailyLog.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/net/CommThread.h"
#include "framework/ui/WaitDialog.h"
#include "platform/core/MessageQueue.h"
#include "platform/core/Profile.h"
#include "platform/qt/Browser.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// The condition is tested before the clock, so one that already holds returns true without
// handling an event. It runs on the calling thread between rounds of events and may therefore read
// widgets; false means that the time ran out first.
template <class Pred> bool PumpUntil(Pred pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // The limit of 5 ms brings control back to the condition and the deadline even when events
        // keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The main window as the application sees it, with a chat view and the
// frame's message target on the user-interface thread.
class FakeFrame : public CMainWindowAccess, public krel::MessageReceiver {
public:
    // Both targets are registered in the body, when chatReceiver has been constructed, and the
    // destructor's body unregisters them before that member is destroyed. No message can thus be
    // routed to a receiver that is gone.
    FakeFrame() {
        target = krel::RegisterTarget(*this);
        chat = krel::RegisterTarget(chatReceiver);
    }
    ~FakeFrame() override {
        krel::UnregisterTarget(target);
        krel::UnregisterTarget(chat);
    }
    krel::MessageTarget GetWindowTarget() const override { return target; }
    QWidget* GetWindowWidget() override { return nullptr; }
    int GetTableClockTimerId() override { return clock; }
    void GetTableViewSize(int& w, int& h) override { w = h = -1; }
    void ResetTableView() override { ++resets; }
    krel::MessageTarget GetChatViewTarget() override { return chat; }
    int PlayTableSound(int) override { return 0; }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam) override {
        if (msg == WM_URL_OPENED) {
            // The message hands over a heap record: the handler becomes its owner and frees it on
            // leaving, so the address and the window are copied out first.
            std::unique_ptr<URLOPENPARAM> param(reinterpret_cast<URLOPENPARAM*>(w));
            opened.push_back(param->url);
            openedTo = param->hWnd;
        }
        return 0;
    }
    struct ChatReceiver : krel::MessageReceiver {
        krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam) override {
            if (msg == WM_CHAT_APPEND) {
                // Here the pointer is only borrowed, unlike the record of WM_URL_OPENED: the text
                // is copied and not freed, and the sender has to keep it alive during the call.
                lines.push_back(*reinterpret_cast<const std::string*>(w));
            }
            return 0;
        }
        std::vector<std::string> lines;
    } chatReceiver;
    krel::MessageTarget target = krel::kNoTarget;
    krel::MessageTarget chat = krel::kNoTarget;
    int clock = 0;
    int resets = 0;
    std::vector<std::string> opened;
    krel::MessageTarget openedTo = krel::kNoTarget;
};

class GameAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        krel::InstallQtDispatcher();
        ASSERT_TRUE(dir.isValid());
        // The closing slash matters, as paths are made by plain concatenation, such as folder +
        // "system/".
        folder = dir.path().toStdString() + "/";
        SetExeFolderOverride(folder);
        SetSystemFolderOverride(folder + "system/");
        std::filesystem::create_directories(folder + "system");
        std::filesystem::create_directories(folder + "hall/Share/Image/portrait");
        // The value names the hall's program file, so the hall's folder is the part before the
        // last slash; the portrait folder made above lies beneath it. The program file itself is
        // not created.
        krel::WriteProfileString("SYSTEM", "ExePath", folder + "hall/hall",
                                 folder + "system/rowk.ini");
        QbrLogSetFolder(folder);
        // The launcher records the address in place of starting a browser. Tests read the list
        // under the same mutex, since the call may come from another thread.
        krel::SetBrowserLauncher([this](const std::string& url) {
            std::lock_guard lock(mutex);
            browsed.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The application goes first, while the overrides it was built under still apply. The
        // launchers are emptied next, because the browser's captures this fixture.
        app.reset();
        krel::SetBrowserLauncher({});
        CGameApp::SetSignedHostFilter({});
        CGameApp::SetProcessLauncher({});
        QbrLogSetFolder("");
        SetSystemFolderOverride("");
        SetExeFolderOverride("");
        krel::SetScreenOverride(std::nullopt);
    }
    // Assignment builds the new application before it destroys an old one, so a test that needs a
    // second one calls app.reset() first.
    void MakeApp() { app = std::make_unique<CGameApp>("krel", 21355, 4, 0); }

    // Declared first and so destroyed last: the folder outlasts the other members.
    QTemporaryDir dir;
    std::string folder;
    std::unique_ptr<CGameApp> app;
    std::mutex mutex;
    std::vector<std::string> browsed;
};

TEST_F(GameAppTest, AScreenOfAtMost600PixelsIsSmall) {
    const std::pair<int, int> cases[] = {{600, 1}, {601, 0}, {480, 1}, {1080, 0}};
    for (const auto& [height, small] : cases) {
        krel::ScreenInfo screen;
        screen.height = height;
        krel::SetScreenOverride(screen);
        MakeApp();
        EXPECT_EQ(app->IsSmallScreen(), small) << height;
        app.reset();
    }
}

TEST_F(GameAppTest, ConstructionSetsTheGivenValuesAndNoSeat) {
    MakeApp();
    EXPECT_EQ(GetGameApp(), app.get());
    EXPECT_EQ(app->GetAppName(), "krel");
    EXPECT_EQ(app->m_nDefaultPort, 21355);
    EXPECT_EQ(app->GetTableNo(), -1);
    EXPECT_EQ(app->GetChairNo(), -1);
    EXPECT_EQ(app->GetServerPort(), 0);
    EXPECT_EQ(app->m_szAdvertUrl[0], '\0');
    EXPECT_EQ(app->GetNotifyHandler(), nullptr);
    EXPECT_EQ(app->GetSkin(), nullptr);
    EXPECT_EQ(app->GetConnection(), nullptr);
    EXPECT_TRUE(app->GetTableDataBuffer().empty());
    EXPECT_EQ(app->GetClockTimerId(), 0);
    FakeFrame frame;
    frame.clock = 1000;
    app->SetMainWindow(&frame);
    // The number is asked of the frame at each call: 0 without a window, 1000 once the frame is
    // attached.
    EXPECT_EQ(app->GetClockTimerId(), 1000);
    app->SetMainWindow(nullptr);
    app.reset();
    EXPECT_EQ(GetGameApp(), nullptr);
}

TEST_F(GameAppTest, StatusServicesDoNothingWithoutTheThreadAndReachTheWaitDialogWithIt) {
    MakeApp();
    app->ShowStatus("x", true);
    app->ShowStatusFor("x", 3);
    app->StopCommThread();
    EXPECT_EQ(app->GetWaitDialog(), nullptr);

    ASSERT_TRUE(app->StartCommThread());
    ASSERT_NE(g_pCommThread, nullptr);
    // The pointer is good only until StopCommThread, after which GetWaitDialog returns null again.
    CWaitDlg* dlg = app->GetWaitDialog();
    ASSERT_NE(dlg, nullptr);
    app->ShowStatus("正在连接游戏服务器......", true);
    EXPECT_TRUE(PumpUntil(
        [&] { return dlg->isVisible() && dlg->GetText() == "正在连接游戏服务器......"; }));
    app->ShowStatus(nullptr, false);
    EXPECT_TRUE(PumpUntil([&] { return !dlg->isVisible(); }));
    app->ShowStatusFor("过一会儿", 2);
    EXPECT_TRUE(PumpUntil([&] { return dlg->isVisible() && dlg->IsHideTimerRunning(); }));

    app->StopCommThread();
    EXPECT_EQ(g_pCommThread, nullptr);
    EXPECT_EQ(app->GetWaitDialog(), nullptr);
    app->StopCommThread(); // a second call does nothing
}

TEST_F(GameAppTest, OpenUrlShowsTheFirst32CharactersAndOpensOnlyWebPages) {
    MakeApp();
    FakeFrame frame;
    app->SetMainWindow(&frame);
    ASSERT_TRUE(app->StartCommThread());
    const std::string url = "http://a.test/0123456789abcdefghijklmnopqrstu"; // 46 characters
    app->OpenUrl(url.c_str(), false);
    CWaitDlg* dlg = app->GetWaitDialog();
    EXPECT_TRUE(PumpUntil([&] { return dlg->isVisible(); }));
    EXPECT_EQ(dlg->GetText(), "正在打开" + url.substr(0, 32) + "...");
    EXPECT_TRUE(dlg->IsHideTimerRunning());
    EXPECT_TRUE(PumpUntil([&] { return frame.opened.size() == 1; }));
    EXPECT_EQ(frame.opened[0], url);
    EXPECT_EQ(frame.openedTo, frame.target);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(browsed, std::vector<std::string>{url});
    }

    // Hidden by hand, so that a visible dialog below could only come from one of the refused
    // addresses.
    dlg->HideDialog();
    for (const char* bad :
         {"file:///etc/passwd", "javascript:alert(1)", "vqrapp:run", "", "http://"}) {
        app->OpenUrl(bad, false);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible());
    // A good address opened after them is the next and only one to arrive.
    const std::string second = "https://b.test/";
    app->OpenUrl(second.c_str(), false);
    EXPECT_TRUE(PumpUntil([&] { return frame.opened.size() == 2; }));
    EXPECT_EQ(frame.opened[1], second);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(browsed, (std::vector<std::string>{url, second}));
    }

    // An address longer than the record holds is cut to 1,023 bytes.
    const std::string longUrl = "http://c.test/" + std::string(1100, 'x');
    app->OpenUrl(longUrl.c_str(), false);
    // The address has 14 + 1,100 = 1,114 bytes; the cut keeps the first 14 and 1,009 of the x's.
    EXPECT_TRUE(PumpUntil([&] { return frame.opened.size() == 3; }));
    EXPECT_EQ(frame.opened[2], longUrl.substr(0, 1023));

    // An address without a scheme (a "www." link of the chat or a notice) is
    // opened as a web page; other schemes stay refused.
    app->OpenUrl("ftp://d.test/", false);
    // The colon before the port must not be taken for the end of a scheme. Had the ftp address got
    // through, it would hold place 3 in the list.
    app->OpenUrl("www.e.test:8080/x", false);
    EXPECT_TRUE(PumpUntil([&] { return frame.opened.size() == 4; }));
    EXPECT_EQ(frame.opened[3], "http://www.e.test:8080/x");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(browsed.back(), "http://www.e.test:8080/x");
    }
    app->SetMainWindow(nullptr);
}

TEST_F(GameAppTest, AddChatMessageGoesToTheChatView) {
    MakeApp();
    app->AddChatMessage("nobody listens"); // no main window
    FakeFrame frame;
    app->SetMainWindow(&frame);
    app->AddChatMessage("<c=255>你好<>");
    // Read without pumping events: the line has arrived when AddChatMessage returns. The earlier
    // line was dropped, not kept for a later window.
    EXPECT_EQ(frame.chatReceiver.lines, std::vector<std::string>{"<c=255>你好<>"});
    app->SetMainWindow(nullptr);
}

TEST_F(GameAppTest, PortraitsLoadOncePerNumberWithTheIconInPlaceOfAMissingFile) {
    // The format has no alpha channel, so a transparent pixel in the loaded portrait can only come
    // from the mask colour.
    QImage bmp(32, 32, QImage::Format_RGB32);
    bmp.fill(QColor(200, 100, 50));
    bmp.setPixelColor(0, 0, QColor(0, 0x80, 0x80)); // the mask colour
    ASSERT_TRUE(
        bmp.save(QString::fromStdString(folder + "hall/Share/Image/portrait/5_0.bmp"), "BMP"));
    MakeApp();
    app->LoadPortrait(5);
    app->LoadPortrait(5);
    app->LoadPortrait(9); // no such file
    ASSERT_EQ(app->GetLargePortraits().size(), 2u);
    ASSERT_EQ(app->GetSmallPortraits().size(), 2u);
    // Indexes follow the order of loading: 5 got 0, its second load added nothing, and 9 got 1
    // although it only shows the icon.
    EXPECT_EQ(app->GetPortraitIndex(5), 0);
    EXPECT_EQ(app->GetPortraitIndex(9), 1);
    EXPECT_EQ(app->GetPortraitIndex(6), -1);
    const QImage& large = app->GetLargePortraits()[0];
    EXPECT_EQ(large.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0);
    EXPECT_EQ(large.pixelColor(5, 5), QColor(200, 100, 50));
    EXPECT_EQ(app->GetSmallPortraits()[1].size(), QSize(16, 16));
    EXPECT_NE(app->GetLargePortraits()[1], large);

    // Seats: only those with a user, in chair order; a number loaded already adds nothing.
    app->m_Seats[0].nUserID = 11;
    app->m_Seats[0].nPortrait = 7;
    app->m_Seats[3].nUserID = 12;
    app->m_Seats[3].nPortrait = 5;
    app->m_Seats[4].nPortrait = 8; // no user
    app->LoadSeatPortraits();
    // Chair 0 adds portrait 7 at index 2, chair 3 finds 5 already loaded, and chair 4 is passed
    // over, which leaves three entries.
    EXPECT_EQ(app->GetPortraitIndex(7), 2);
    EXPECT_EQ(app->GetPortraitIndex(8), -1);
    EXPECT_EQ(app->GetLargePortraits().size(), 3u);
    // This is the portrait's number, not its index in the lists; an unknown user gives 0.
    EXPECT_EQ(app->GetUserPortrait(12), 5);
    EXPECT_EQ(app->GetUserPortrait(99), 0);
}

TEST_F(GameAppTest, SoundFoldersAreSortedByTheirFirstCharacter) {
    for (const char* name : {"0classic", "1voice", "0b", "2other", "x0"}) {
        std::filesystem::create_directories(folder + "Sound/" + name);
    }
    // A plain file whose name would fit the first list: only folders may be listed.
    std::ofstream(folder + "Sound/0file");
    MakeApp();
    std::vector<std::string> first;
    std::vector<std::string> second;
    app->ListSoundFolders(first, second);
    // "0" leads to the first list and "1" to the second, while "2other" and "x0" land in neither.
    // The names come sorted, not in the order of creation.
    EXPECT_EQ(first, (std::vector<std::string>{"0b", "0classic"}));
    EXPECT_EQ(second, std::vector<std::string>{"1voice"});
}

TEST_F(GameAppTest, LaunchSelfStartsTheOwnProgramAsAWatcherNoMore) {
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    CGameApp::SetProcessLauncher(
        [&](const std::string& program, const std::vector<std::string>& args) {
            started.emplace_back(program, args);
            return true;
        });
    MakeApp();
    app->m_bLookOn = 1;
    app->SetProgramPath("/opt/krel/krel");
    app->LaunchSelf("\"a|b\"");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "/opt/krel/krel");
    // The whole command line travels as one argument with its quotes kept.
    EXPECT_EQ(started[0].second, std::vector<std::string>{"\"a|b\""});
    EXPECT_EQ(app->IsRelaunched(), 1);
    EXPECT_EQ(app->IsLookOn(), 0);
}

} // namespace

namespace {

TEST_F(GameAppTest, SignedAddressesOnlyForAllowedHosts) {
    MakeApp();
    app->m_nUserID = 777;
    // No white list: never signed, not even with the sign flag.
    EXPECT_EQ(app->MakeSignedUrl("http://a.test/p?x=1", true), "http://a.test/p?x=1");
    CGameApp::SetSignedHostFilter(
        [](const std::string& url) { return url.rfind("http://a.test/", 0) == 0; });
    // The parameters are joined with "&" when the address already has a "?", and with "?"
    // otherwise.
    const std::pair<const char*, const char*> cases[] = {
        // Without a hall window the signature is empty.
        {"http://a.test/p?x=1", "http://a.test/p?x=1&uid=777&sign="},
        {"http://a.test/p", "http://a.test/p?uid=777&sign="},
        {"http://b.test/p", "http://b.test/p"}, // not on the list
    };
    for (const auto& [url, signedUrl] : cases) {
        EXPECT_EQ(app->MakeSignedUrl(url, true), signedUrl) << url;
        EXPECT_EQ(app->MakeSignedUrl(url, false), url) << url;
    }
}

} // namespace
