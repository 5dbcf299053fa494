/*
 * Checks how link addresses with their own schemes are taken from the HTML view and carried out. A
 * claimed command waits in the message queue until PumpPosted delivers it; then the app signs the
 * plain http address, and it goes to the browser for vqrnew or back to the same view for vqrold.
 * Other addresses stay with the view and its white list. The browser launcher and the filter of
 * signed hosts are process-wide, so the fixture clears both after each test.
 */
#include "framework/app/LinkCommands.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/ui/HtmlView.h"
#include "platform/qt/Browser.h"
#include "tests/framework/html_fixture.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using krel::test::PumpPosted;
using krel::test::PumpUntil;
using krel::test::TestHttpServer;

// Gives signing a fixed, visible result and notes each request, so a test can tell whether and
// with which address a command asked for a signature.
class TestApp : public CGameApp {
public:
    TestApp() : CGameApp("krel", 21355, 4, 0) {}
    std::string MakeSignedUrl(const char* url, bool sign) override {
        signRequests.emplace_back(url, sign);
        return sign ? std::string(url) + "?signed=1" : std::string(url);
    }
    std::vector<std::pair<std::string, bool>> signRequests;
};

// Records what the view is asked to fetch, fetching nothing.
class RecordingCtrl : public CGameHtmlCtrl {
public:
    std::vector<std::string> fetched;

protected:
    // Only the last step is replaced. Claiming and the white list still run before it, so an
    // address in the list is one that the view really let through.
    void DoNavigate(const std::string& url, const std::string&, const QByteArray&, bool) override {
        fetched.push_back(url);
    }
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // The static makes the dispatcher go in once per process, however many tests use the
        // fixture.
        static bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        // The launcher stands in for the real browser and returns true for "opened". It captures
        // this fixture, so TearDown has to remove it before the fixture is gone. The lock allows
        // it to be called from another thread.
        krel::SetBrowserLauncher([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        krel::SetBrowserLauncher({});
        CGameApp::SetSignedHostFilter({});
    }
    // Returns a copy made under the lock, so a test can compare it while the launcher may still
    // add to the list.
    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

TEST_F(LinkTest, SchemesAndTheirHttpAddress) {
    struct Case {
        const char* url;
        bool oldScheme, newScheme, blank, http, app;
        const char* httpUrl;
    };
    // The http address is "http" followed by everything from the first colon, whatever the scheme
    // was: "vqrold:x" gives "http:x". Without a colon only "http" is left. Schemes match in any
    // case and need just the colon, while about:blank has to match as a whole.
    const Case cases[] = {
        {"vqrold:x", true, false, false, false, false, "http:x"},
        {"VqrOld://h/p?q=1", true, false, false, false, false, "http://h/p?q=1"},
        {"vqrnew://h/p", false, true, false, false, false, "http://h/p"},
        {"VQRNEW://h/p", false, true, false, false, false, "http://h/p"},
        {"vqrapp://h/", false, false, false, false, true, "http://h/"},
        {"about:blank", false, false, true, false, false, "http:blank"},
        {"ABOUT:BLANK", false, false, true, false, false, "http:BLANK"},
        {"about:blanks", false, false, false, false, false, "http:blanks"},
        {"HTTP://a/", false, false, false, true, false, "http://a/"},
        {"https://a/", false, false, false, false, false, "http://a/"},
        {"vqrne", false, false, false, false, false, "http"},
        {"abc", false, false, false, false, false, "http"},
        {"", false, false, false, false, false, "http"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CLinkCommand command(c.url, nullptr);
        EXPECT_EQ(command.IsOldScheme(), c.oldScheme);
        EXPECT_EQ(command.IsNewScheme(), c.newScheme);
        EXPECT_EQ(command.IsBlank(), c.blank);
        EXPECT_EQ(command.IsHttp(), c.http);
        EXPECT_EQ(command.IsAppScheme(), c.app);
        EXPECT_EQ(command.GetHttpUrl(), c.httpUrl);
    }
}

TEST_F(LinkTest, OwnSchemesAreClaimedAndRunOnTheView) {
    TestApp app;
    RecordingCtrl view;
    // The list file does not exist, so a restricted view has no permitted host and refuses each
    // address that reaches its filter.
    view.SetRestricted(true);
    view.SetWhiteListFile("/nonexistent/domain.dat");

    // vqrnew: the browser opens the signed plain address; the view stays.
    view.NavigatePost("VQRNEW://h/p");
    EXPECT_TRUE(view.fetched.empty());
    EXPECT_TRUE(app.signRequests.empty()); // runs only when the message arrives
    PumpPosted();
    // Delivering the message is not enough here: the browser may be started a little later, so the
    // test waits for the launcher.
    ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), std::vector<std::string>{"http://h/p?signed=1"});
    EXPECT_EQ(app.signRequests, (std::vector<std::pair<std::string, bool>>{{"http://h/p", true}}));

    // vqrold: the same view navigates to the signed address, through its filter
    // (here an unlisted host, so nothing is fetched).
    app.signRequests.clear();
    view.NavigatePost("vqrold://h/q");
    PumpPosted();
    // The signature is asked for before the filter decides, so the request is recorded although
    // the fetch is refused.
    EXPECT_EQ(app.signRequests, (std::vector<std::pair<std::string, bool>>{{"http://h/q", true}}));
    EXPECT_TRUE(view.fetched.empty());
    view.SetRestricted(false);
    view.NavigatePost("vqrold://h/q");
    PumpPosted();
    EXPECT_EQ(view.fetched, std::vector<std::string>{"http://h/q?signed=1"});

    // Other schemes are not claimed: the white list decides.
    view.fetched.clear();
    app.signRequests.clear();
    view.SetRestricted(true);
    for (const char* url : {"vqrapp://h/", "http://h/x", "about:blank"}) {
        CLinkCommand command(url, &view);
        // A refused claim leaves the command with its caller, which is why it may live on the
        // stack here. A claimed one is freed elsewhere and has to come from new.
        EXPECT_FALSE(command.Claim()) << url;
    }
    view.NavigatePost("vqrapp://h/");
    view.SetRestricted(false);
    view.NavigatePost("vqrapp://h/");
    PumpPosted();
    // The same address was sent twice, and only the unrestricted call got through. It arrives
    // unchanged: neither turned into http nor signed.
    EXPECT_EQ(view.fetched, std::vector<std::string>{"vqrapp://h/"});
    EXPECT_TRUE(app.signRequests.empty());
    EXPECT_EQ(Opened().size(), 1u);
}

TEST_F(LinkTest, ClaimedCommandOfAViewThatIsGoneIsFreed) {
    TestApp app;
    auto view = std::make_unique<RecordingCtrl>();
    view->NavigatePost("vqrnew://h/p");
    view.reset(); // the queued command goes with its target
    PumpPosted();
    EXPECT_TRUE(app.signRequests.empty());
    EXPECT_TRUE(Opened().empty());
    // A command without a view is claimed and freed at once.
    auto* orphan = new CLinkCommand("vqrold:x", nullptr);
    EXPECT_TRUE(orphan->Claim());
    PumpPosted();
    EXPECT_TRUE(app.signRequests.empty());
}

TEST_F(LinkTest, PageLinksClickedByTheirText) {
    TestApp app;
    TestHttpServer server;
    server.Serve("/ad.htm", {200, "text/html",
                             "<a href=\"vqrnew://h/a\">go</a> <a href=\"/two.htm\"><b>g</b>o</a> "
                             "<a href=\"/three.htm\">gone</a> <a href=\"/four.htm\">Go</a>",
                             ""});
    server.Serve("/two.htm", {200, "text/html", "<p>two</p>", ""});
    CGameHtmlCtrl view;
    view.NavigatePost(server.Url("/ad.htm").c_str());
    ASSERT_TRUE(PumpUntil([&] { return view.toPlainText().contains("gone"); }));

    // Each link whose whole text is exactly "go" is clicked. Tags inside the link do not count, so
    // "<b>g</b>o" matches, while "gone" and "Go" do not. One match goes to the browser and the
    // other loads in the view.
    view.ClickLinkByText("go");
    ASSERT_TRUE(PumpUntil([&] { return view.toPlainText().contains("two"); }));
    ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), std::vector<std::string>{"http://h/a?signed=1"});
    std::vector<std::string> paths;
    for (const auto& request : server.requests) {
        paths.push_back(request.path);
    }
    // The exact list shows that the pages of the two other links were never requested.
    EXPECT_EQ(paths, (std::vector<std::string>{"/ad.htm", "/two.htm"}));
}

TEST_F(LinkTest, SignatureOnlyForHostsOfTheWhiteList) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath("domain.dat");
    krel::test::WriteWhiteList(list, {"good.com"});
    CGameApp app("krel", 21355, 4, 0);
    // Without a filter nothing is signed.
    EXPECT_EQ(app.MakeSignedUrl("http://www.good.com/p", true), "http://www.good.com/p");
    InstallWhiteListSignFilter(list.toStdString());
    const std::string signedUrl = app.MakeSignedUrl("http://www.good.com/p", true);
    EXPECT_NE(signedUrl.find("sign="), std::string::npos) << signedUrl;
    EXPECT_EQ(signedUrl.rfind("http://www.good.com/p?", 0), 0u) << signedUrl;
    // The host ends at "#" or "?", so the first three all belong to evil.com even where the text
    // goes on with ".good.com". The https address has a listed host but is not signed either.
    for (const char* url : {"http://evil.com/", "http://evil.com#.good.com/",
                            "http://evil.com?.good.com/", "https://www.good.com/"}) {
        EXPECT_EQ(app.MakeSignedUrl(url, true), url);
    }
    EXPECT_EQ(app.MakeSignedUrl("http://www.good.com/p", false), "http://www.good.com/p");
}

TEST_F(LinkTest, DefaultListIsTheHallsAdvertDomainFileFoundAtEachCheck) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("system");
    QDir(dir.path()).mkpath("hall/Share/advert");
    QFile ini(dir.filePath("system/rowk.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[SYSTEM]\nExePath=" + dir.filePath("hall/hall.exe").toStdString() + "\n").c_str());
    // Closing writes the buffered text to disk, where the path lookup below has to find it.
    ini.close();
    SetSystemFolderOverride(dir.filePath("system/").toStdString());
    // The path comes from ExePath: the program name is dropped from hall/hall.exe, and
    // Share/advert/domain.dat is added to the folder.
    ASSERT_EQ(GetAdvertDomainFile(), dir.filePath("hall/Share/advert/domain.dat").toStdString());

    CGameApp app("krel", 21355, 4, 0);
    InstallWhiteListSignFilter();
    EXPECT_EQ(app.MakeSignedUrl("http://good.com/", true), "http://good.com/"); // no list yet
    // The list is written after the filter was installed and after a first check without it. The
    // next call already signs, so the file is looked up anew and its absence is not remembered.
    krel::test::WriteWhiteList(QString::fromStdString(GetAdvertDomainFile()), {"good.com"});
    EXPECT_NE(app.MakeSignedUrl("http://good.com/", true), "http://good.com/");
    EXPECT_EQ(app.MakeSignedUrl("http://bad.com/", true), "http://bad.com/");
    // The override is process-wide and points into the temporary folder, which is deleted when the
    // test ends.
    SetSystemFolderOverride("");
}

} // namespace
