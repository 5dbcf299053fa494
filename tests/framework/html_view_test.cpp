#include "framework/ui/HtmlView.h"

#include "base/QbrAes.h"
#include "platform/core/TextCodec.h"
#include "tests/framework/html_fixture.h"

#include <QBuffer>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using krel::test::PumpPosted;
using krel::test::PumpUntil;
using krel::test::TestHttpServer;
using krel::test::WriteWhiteList;

// Keeps what the view reports in order of arrival. An error adds to both errors and statuses, so
// equal positions belong together.
class RecordingView : public CGameHtmlCtrl {
public:
    void OnDocumentComplete(const std::string& url) override { completed.push_back(url); }
    void OnNavigateError(const std::string& url, int status) override {
        errors.push_back(url);
        statuses.push_back(status);
    }
    std::vector<std::string> completed;
    std::vector<std::string> errors;
    std::vector<int> statuses;
};

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // A function-level static is initialised once, so the dispatcher is installed for the
        // first test and not again for the others.
        static bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        ASSERT_TRUE(m_dir.isValid());
    }
    // The key is static state; a test that changed it would otherwise make the lists of later
    // tests unreadable.
    void TearDown() override { CFixHtmlView::ResetWhiteListKey(); }

    // Enciphers with the key in force at the call, so a test that changes the key must do so
    // first. A second call with the same name overwrites the file.
    std::string ListFile(const std::vector<std::string>& hosts, const char* name = "domain.dat") {
        const QString path = m_dir.filePath(name);
        WriteWhiteList(path, hosts);
        return path.toStdString();
    }
    std::string Missing() const { return m_dir.filePath("absent.dat").toStdString(); }

    QTemporaryDir m_dir;
};

TEST_F(HtmlViewTest, HostRulesOfTheWhiteList) {
    struct Case {
        const char* url;
        std::vector<std::string> list; // empty: no list file at all
        bool allowed;
    };
    // A listed host matches itself and anything ending in a dot plus that host: "c.d" covers
    // a.b.c.d, but "b.c" is not at the end and "good.com" does not cover notgood.com. Case is
    // ignored. Script addresses pass with any list or none, while an empty host is refused.
    const Case cases[] = {
        {"http://a.b.c.d/x", {"a.b.c.d"}, true},
        {"http://a.b.c.d/x", {"b.c.d"}, true},
        {"http://a.b.c.d/x", {"c.d"}, true},
        {"http://a.b.c.d/x", {"b.c"}, false},
        {"http://A.B.C.D/", {"a.b.c.d"}, true},
        {"HTTP://www.good.com", {"x.org", "good.com"}, true},
        {"http://good.com/", {"good.com"}, true},
        {"http://notgood.com/", {"good.com"}, false},
        // The scheme's text is the host of any address not beginning with "http://".
        {"https://a.com/", {"a.com"}, false},
        {"https://a.com/", {"https:"}, true},
        {"vqrapp://h/", {"h"}, false},
        {"file:///etc/passwd", {"etc"}, false},
        // A port is part of the host.
        {"http://a.com:8080/", {"a.com"}, false},
        {"http://a.com:8080/", {"a.com:8080"}, true},
        {"http:///x", {"a.com"}, false},
        {"", {"a.com"}, false},
        {"JavaScript:void(0)", {}, true},
        {"javascript:alert(1)", {"a.com"}, true},
        // Addresses whose text names a listed host but whose loader would go elsewhere.
        {"http://evil.com#.good.com/", {"good.com"}, false},
        {"http://evil.com?.good.com/", {"good.com"}, false},
        {"http://evil.com\\.good.com/", {"good.com"}, false},
        {"http://x.good.com@evil.com/", {"good.com"}, false},
        {"http://evil.com .good.com/", {"good.com"}, false},
        {"http://a.com/", {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Each list gets its own file name, l0, l1 and so on; a case with no hosts points to a
        // file that does not exist.
        const std::string file =
            c.list.empty() ? Missing() : ListFile(c.list, ("l" + std::to_string(n++)).c_str());
        EXPECT_EQ(CFixHtmlView::IsUrlAllowedBy(c.url, file), c.allowed);
        CFixHtmlView view;
        // The same question goes through a view with this file set, so the static and the member
        // check must agree.
        view.SetWhiteListFile(file.c_str());
        EXPECT_EQ(view.IsUrlAllowed(c.url), c.allowed);
    }
    EXPECT_EQ(CFixHtmlView::HostOfUrl("http://a.com:81/p/q"), "a.com:81");
    EXPECT_EQ(CFixHtmlView::HostOfUrl("https://a.com/"), "https:");
}

TEST_F(HtmlViewTest, ListFileIsReadInWholeBlocksEachBoundToItsBlock) {
    // Each host takes one 64-byte block, so this file has 128 bytes before the tail is added.
    const std::string two = ListFile({"One.Example.com", "two.org"});
    {
        QFile f(QString::fromStdString(two));
        f.open(QIODevice::Append);
        f.write("xy"); // 130 bytes: the tail is no block
    }
    std::vector<std::string> hosts;
    EXPECT_EQ(CFixHtmlView::ReadWhiteList(two, hosts), 2);
    // Hosts come back in lower case, which the comparison without regard to case can rely on.
    EXPECT_EQ(hosts, (std::vector<std::string>{"one.example.com", "two.org"}));

    const QString shortPath = m_dir.filePath("short.dat");
    {
        QFile f(shortPath);
        f.open(QIODevice::WriteOnly);
        // One byte short of a block, so the file exists but holds no host.
        f.write(QByteArray(63, 'a'));
    }
    CFixHtmlView view;
    view.SetWhiteListFile(shortPath.toStdString().c_str());
    hosts.clear();
    EXPECT_EQ(view.LoadWhiteList(hosts), 0);
    EXPECT_TRUE(hosts.empty());
    EXPECT_FALSE(view.IsUrlAllowed("http://a.com/"));

    hosts.clear();
    // The static reader tells a missing file (-1) from one without hosts (0); the member loader
    // below gives 0 for both.
    EXPECT_EQ(CFixHtmlView::ReadWhiteList(Missing(), hosts), -1);
    view.SetWhiteListFile(Missing().c_str());
    EXPECT_EQ(view.LoadWhiteList(hosts), 0);

    // A block without its NUL gives a host of the block's 64 bytes, nothing more.
    std::uint8_t plain[64];
    std::fill(std::begin(plain), std::end(plain), static_cast<std::uint8_t>('k'));
    std::uint8_t block[64];
    CQbrAes aes;
    // The block is built by hand with the default key, which is in force here because no earlier
    // step of this test sets another.
    aes.SetKey(CFixHtmlView::kDefaultWhiteListKey.data(), 128);
    // The cipher works on 16 bytes at a time, so the 64-byte block takes four independent calls.
    for (int i = 0; i < 64; i += 16) {
        aes.EncryptBlock(plain + i, block + i);
    }
    const QString fullPath = m_dir.filePath("full.dat");
    {
        QFile f(fullPath);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(block), 64);
    }
    hosts.clear();
    EXPECT_EQ(CFixHtmlView::ReadWhiteList(fullPath.toStdString(), hosts), 1);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0], std::string(64, 'k'));
}

TEST_F(HtmlViewTest, KeySettingDecidesHowTheListIsRead) {
    const std::string withDefault = ListFile({"good.com"}, "default.dat");
    // Eight digits are too few, and the next key has the right length but is not hex. Both are
    // refused and leave the old key in place, as the check after them shows.
    EXPECT_FALSE(CFixHtmlView::SetWhiteListKey("00112233"));
    EXPECT_FALSE(CFixHtmlView::SetWhiteListKey("zz112233445566778899aabbccddeeff"));
    EXPECT_TRUE(CFixHtmlView::IsUrlAllowedBy("http://good.com/", withDefault));

    // A key is 32 hex digits for 128 bits; capital letters are accepted.
    ASSERT_TRUE(CFixHtmlView::SetWhiteListKey("00112233445566778899AABBCCDDEEFF"));
    // With another key the same bytes decipher to other text, so the host is simply not found and
    // the address is refused.
    EXPECT_FALSE(CFixHtmlView::IsUrlAllowedBy("http://good.com/", withDefault));
    const std::string withOther = ListFile({"good.com"}, "other.dat");
    EXPECT_TRUE(CFixHtmlView::IsUrlAllowedBy("http://good.com/", withOther));

    CFixHtmlView::ResetWhiteListKey();
    // The file was never changed, so it works again as soon as its key is back.
    EXPECT_TRUE(CFixHtmlView::IsUrlAllowedBy("http://good.com/", withDefault));
}

TEST_F(HtmlViewTest, RestrictedViewLoadsListedHostsAndNeverContactsOthers) {
    TestHttpServer server;
    server.Serve("/a.htm", {200, "text/html", "<p>listed page</p>", ""});
    RecordingView view;
    view.SetRestricted(true);
    // The listed host includes the port, since a port is part of the host in the comparison.
    view.SetWhiteListFile(ListFile({server.Host()}).c_str());

    const std::string refused = "http://localhost:" + std::to_string(server.Port()) + "/a.htm";
    view.NavigatePost(refused.c_str());
    // The refusal is decided within the call, so no events need pumping before this check.
    EXPECT_FALSE(view.IsBusy());

    view.NavigatePost(server.Url("/a.htm").c_str());
    ASSERT_TRUE(PumpUntil([&] { return !view.completed.empty(); }));
    EXPECT_EQ(view.completed, std::vector<std::string>{server.Url("/a.htm")});
    EXPECT_EQ(view.GetLocationUrl(), server.Url("/a.htm"));
    EXPECT_TRUE(view.toPlainText().contains("listed page"));
    // Only the listed load connected; the refused one would have made this 2.
    EXPECT_EQ(server.connections, 1);

    // Without the restriction the same refused address loads.
    RecordingView open;
    open.NavigatePost(refused.c_str());
    ASSERT_TRUE(PumpUntil([&] { return !open.completed.empty(); }));
    EXPECT_EQ(server.connections, 2);
}

TEST_F(HtmlViewTest, RedirectsAndClickedLinksPassTheFilterAgain) {
    TestHttpServer server;
    const std::string other = "http://localhost:" + std::to_string(server.Port());
    server.Serve("/page.htm",
                 {200, "text/html",
                  "<a href=\"/next.htm\">next</a> <a href=\"" + other + "/next.htm\">away</a>",
                  ""});
    server.Serve("/next.htm", {200, "text/html", "<p>second</p>", ""});
    server.Serve("/moved", {302, "text/html", "", "/next.htm"});
    server.Serve("/moved-away", {302, "text/html", "", other + "/next.htm"});
    RecordingView view;
    view.SetRestricted(true);
    view.SetWhiteListFile(ListFile({server.Host()}).c_str());

    view.NavigatePost(server.Url("/moved").c_str());
    ASSERT_TRUE(PumpUntil([&] { return !view.completed.empty(); }));
    // The view reports the address it ended at, not the one it was given, with the relative target
    // resolved against the server.
    EXPECT_EQ(view.completed.back(), server.Url("/next.htm"));
    EXPECT_TRUE(view.toPlainText().contains("second"));

    const int before = server.connections;
    view.NavigatePost(server.Url("/moved-away").c_str());
    // The first address is listed, so one connection is expected. Waiting for the view to be idle
    // as well gives it time to receive and judge the redirect.
    ASSERT_TRUE(PumpUntil([&] { return server.connections == before + 1 && !view.IsBusy(); }));
    PumpPosted();
    EXPECT_EQ(server.connections, before + 1); // the redirect target was never contacted
    // A refused redirect leaves the page shown before it.
    EXPECT_TRUE(view.toPlainText().contains("second"));

    view.NavigatePost(server.Url("/page.htm").c_str());
    // Waits for the text because completed already holds an entry from the first load.
    ASSERT_TRUE(PumpUntil([&] { return view.toPlainText().contains("away"); }));
    // Both counts are taken after the page is up, so later differences come from the clicks alone.
    const std::size_t shown = view.completed.size();
    const int connections = server.connections;
    view.ClickLinkByText("away");
    PumpPosted();
    EXPECT_FALSE(view.IsBusy());
    EXPECT_EQ(server.connections, connections);
    // The link's relative address is resolved against the page, which puts it on the listed host.
    view.ClickLinkByText("next");
    ASSERT_TRUE(PumpUntil([&] { return view.completed.size() == shown + 1; }));
    EXPECT_EQ(view.completed.back(), server.Url("/next.htm"));
}

TEST_F(HtmlViewTest, PostDataHeadersAndPageCharacterSets) {
    TestHttpServer server;
    server.Serve("/form", {200, "text/html; charset=utf-8", "<p>ok</p>", ""});
    server.Serve("/gbk", {200, "text/html; charset=gb2312", krel::Utf8ToGbk("<p>你好</p>"), ""});
    server.Serve("/meta", {200, "text/html",
                           "<html><head><meta charset=\"gbk\"></head><body>" +
                               krel::Utf8ToGbk("欢迎") + "</body></html>",
                           ""});
    RecordingView view;

    // A length of 0 with post text sends the whole text, as the body recorded below shows.
    view.NavigatePost(server.Url("/form").c_str(), 0, nullptr, "X-Test: yes\r\n", "a=1&b=2", 0);
    ASSERT_TRUE(PumpUntil([&] { return view.completed.size() == 1; }));
    // A length of 3 sends only "a=1".
    view.NavigatePost(server.Url("/form").c_str(), 0, nullptr, nullptr, "a=1&b=2", 3);
    ASSERT_TRUE(PumpUntil([&] { return view.completed.size() == 2; }));
    view.NavigatePost(server.Url("/form").c_str());
    ASSERT_TRUE(PumpUntil([&] { return view.completed.size() == 3; }));
    // Stops the test here if a request is absent, before the entries are indexed.
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_EQ(server.requests[0].method, "POST");
    EXPECT_EQ(server.requests[0].body, "a=1&b=2");
    EXPECT_NE(server.requests[0].headers.find("X-Test: yes"), std::string::npos);
    EXPECT_EQ(server.requests[1].body, "a=1");
    EXPECT_EQ(server.requests[2].method, "GET");

    // The answer's header names the character set here; in the next page only the meta tag inside
    // the document does.
    view.NavigatePost(server.Url("/gbk").c_str());
    ASSERT_TRUE(PumpUntil([&] { return view.completed.size() == 4; }));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("你好")));
    view.NavigatePost(server.Url("/meta").c_str());
    ASSERT_TRUE(PumpUntil([&] { return view.completed.size() == 5; }));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("欢迎")));

    view.NavigatePost(server.Url("/missing").c_str());
    // An error status arrives through the error callback, so waiting for completed would not do.
    // The page shown before stays.
    ASSERT_TRUE(PumpUntil([&] { return !view.errors.empty(); }));
    EXPECT_EQ(view.statuses, std::vector<int>{404});
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("欢迎")));
}

TEST_F(HtmlViewTest, OnlyWebPagesAreFetchedAndBlankClears) {
    // The file really exists, so a refusal below cannot be explained by a failed read.
    QFile local(m_dir.filePath("local.htm"));
    local.open(QIODevice::WriteOnly);
    local.write("<p>local secret</p>");
    local.close();
    RecordingView view;
    view.setHtml("<p>before</p>");
    const std::string fileUrl = "file://" + local.fileName().toStdString();
    // The view is not restricted, so these addresses are turned down by their scheme and not by a
    // white list.
    for (const std::string& url : {fileUrl, std::string("javascript:alert(1)"),
                                   std::string("vqrapp://h/"), std::string("ftp://h/x")}) {
        view.NavigatePost(url.c_str());
        PumpPosted();
        EXPECT_FALSE(view.IsBusy()) << url;
    }
    EXPECT_TRUE(view.completed.empty());
    EXPECT_TRUE(view.toPlainText().contains("before"));

    // Blank is handled within the call, with no pumping, and recognised in any case. The callback
    // gets the address as it was written.
    view.NavigatePost("About:Blank");
    EXPECT_EQ(view.completed, std::vector<std::string>{"About:Blank"});
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

TEST_F(HtmlViewTest, ControlTakesThePlaceOfItsStatic) {
    QWidget form;
    auto* placeholder = new QLabel(&form);
    // The object name is the control's number in decimal, which is how the number 1010 finds it.
    placeholder->setObjectName("1010");
    placeholder->setGeometry(12, 34, 200, 100);
    // A QPointer turns null when its object is deleted, which shows later that the label is gone
    // and not just hidden.
    QPointer<QLabel> watch(placeholder);

    CHtmlCtrl missing;
    EXPECT_FALSE(missing.CreateFromStatic(1011, &form));
    EXPECT_FALSE(missing.CreateFromStatic(1010, nullptr));

    // Made with new because the form becomes its parent and deletes it.
    auto* ctrl = new CHtmlCtrl;
    ASSERT_TRUE(ctrl->CreateFromStatic(1010, &form));
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(ctrl->parentWidget(), &form);
    EXPECT_EQ(ctrl->geometry(), QRect(12, 34, 200, 100));
    EXPECT_EQ(ctrl->objectName(), "1010");
    // isVisible would be false here, as the form itself is never shown; isHidden asks about the
    // control alone.
    EXPECT_FALSE(ctrl->isHidden());
}

TEST_F(HtmlViewTest, PicturesComeOnlyFromAllowedHosts) {
    TestHttpServer server;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const std::string other = "http://localhost:" + std::to_string(server.Port());
    server.Serve("/pic.png", {200, "image/png", png.toStdString(), ""});
    // Three pictures: one on the page's own host, one on the unlisted name of the same server, and
    // a local file.
    server.Serve("/page.htm", {200, "text/html",
                               "<img src=\"/pic.png\"><img src=\"" + other +
                                   "/pic.png?away\"><img src=\"file:///etc/hostname\">",
                               ""});
    RecordingView view;
    view.SetRestricted(true);
    view.SetWhiteListFile(ListFile({server.Host()}).c_str());
    view.resize(200, 100);
    view.show();
    view.NavigatePost(server.Url("/page.htm").c_str());
    ASSERT_TRUE(PumpUntil([&] { return server.requests.size() >= 2; }));
    // The server records the request before the view has the answer, so the decoded picture needs
    // a wait of its own. It is stored under the address as written in the page.
    ASSERT_TRUE(PumpUntil([&] {
        return view.document()->resource(QTextDocument::ImageResource, QUrl("/pic.png")).isValid();
    }));
    const QImage shown =
        view.document()->resource(QTextDocument::ImageResource, QUrl("/pic.png")).value<QImage>();
    EXPECT_EQ(shown.size(), QSize(8, 6));
    // Gives a late request for the other pictures the chance to reach the server before the list
    // is compared.
    PumpPosted();
    std::vector<std::string> paths;
    // The recorded path keeps its query, so a request for the refused picture would appear as
    // "/pic.png?away".
    for (const auto& request : server.requests) {
        paths.push_back(request.path);
    }
    // The picture of the refused host was never asked for.
    EXPECT_EQ(paths, (std::vector<std::string>{"/page.htm", "/pic.png"}));
}

} // namespace
