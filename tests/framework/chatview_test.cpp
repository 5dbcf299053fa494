/*
 * Runs a chat pane against a fake connection, a virtual clock and a recording browser launcher,
 * and checks what it sends, what it writes to its log and how it lays itself out. Input goes from
 * the box or the face picker through the pane to FakeConnection, while lines for the log pass
 * through RecordingPane as WM_CHAT_APPEND before the base class handles them. Sending is held to
 * one line per 2000 ms of the virtual clock, so tests must advance it between sends. Addresses are
 * opened on other threads, so their record is locked and has to be waited for.
 */
#include "framework/views/ChatView.h"

#include "framework/app/GameApp.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/net/FrameworkRequests.h"
#include "framework/net/GameConnection.h"
#include "framework/ui/ChatRichEdit.h"
#include "framework/ui/FacePicker.h"
#include "framework/ui/SkinButton.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Browser.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Keeps each line with a number that tells which of the two methods was called, 201210 for the one
// with echo and 201211 for the one without. Both report success, so the pane goes on as after a
// real send.
class FakeConnection : public CGameConnection {
public:
    explicit FakeConnection(CGameConnectionApp* app) : CGameConnection(app) {}
    bool SendChat(const std::string& text) override {
        sent.emplace_back(201210, text);
        return true;
    }
    bool SendChatNoEcho(const std::string& text) override {
        sent.emplace_back(201211, text);
        return true;
    }
    std::vector<std::pair<int, std::string>> sent;
};

class TestApp : public CGameApp {
public:
    TestApp() : CGameApp("krel", 21355, 4, 0), connection(this) {}
    CGameConnection* GetConnection() override { return &connection; }
    // The suffix makes it visible in the opened address whether signing was asked for.
    std::string MakeSignedUrl(const char* url, bool sign) override {
        return sign ? std::string(url) + "?signed" : std::string(url);
    }
    FakeConnection connection;
};

// Records what reaches the log, and whether links were on at that moment.
class RecordingPane : public CGameChatPane {
public:
    RecordingPane() : CGameChatPane(131) {}
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override {
        // wParam holds the address of the sender's string, so the line is copied here. The log's
        // settings are read before the message is passed on, which gives the state the line is
        // going to be written under.
        if (msg == WM_CHAT_APPEND) {
            lines.push_back(*reinterpret_cast<const std::string*>(wParam));
            linksOn.push_back(GetChatLog()->AreLinksEnabled());
            maxHeights.push_back(GetChatLog()->GetMaxFontHeight());
        }
        return CGameChatPane::OnMessage(msg, wParam, lParam);
    }
    std::vector<std::string> lines;
    std::vector<bool> linksOn;
    std::vector<int> maxHeights;
};

// Everything not set here is zero. The name is converted from UTF-8 to GBK and has to fit the
// fixed field.
void SetPlayer(PLAYERINFO& p, int userId, const char* name, int table, int chair) {
    std::memset(&p, 0, sizeof p);
    p.nUserID = userId;
    krel::Utf8ToGbkField(name, p.szUserName, sizeof p.szUserName);
    p.nTableNo = table;
    p.nChairNo = chair;
}

class ChatViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // The static makes this run once for the whole process, though SetUp runs for each test.
        static bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        // From here on time moves only when a test calls clock.Advance.
        krel::SetTimerBackend(&clock);
        // The pane calls this from threads of its own, hence the lock around the list.
        krel::SetBrowserLauncher([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(mutex);
            opened.push_back(url);
            return true;
        });
        app = std::make_unique<TestApp>();
        // The same id as in seat 0, which makes that player the user.
        app->m_nUserID = 100;
        // Tables count from 0 but are shown from 1, so table 4 reads "第5桌" in the log.
        app->m_nTableNo = 4;
        SetPlayer(app->m_Seats[0], 100, "我自己", 4, 0);
        SetPlayer(app->m_Seats[1], 101, "甲", 4, 1);
        // A name that looks like a tag, to see that it cannot change the format of a line.
        SetPlayer(app->m_Seats[2], 102, "乙<c=1>", 4, 2);
        SetPlayer(app->m_LookOns[0], 200, "丙", 4, 1);
        pane = std::make_unique<RecordingPane>();
        pane->resize(200, 300);
        pane->OnInitialUpdate();
    }
    void TearDown() override {
        // The pane goes before the app it works with. The launcher and the timer backend refer to
        // members of this fixture, so both are taken out before those members are destroyed.
        pane.reset();
        app.reset();
        krel::SetBrowserLauncher({});
        krel::SetTimerBackend(nullptr);
    }
    // Replaces the whole text in one go without key events; TypeAndEnter is the way that goes
    // through the keyboard.
    void Type(const std::string& text) {
        pane->GetInputBox()->setEditText(QString::fromStdString(text));
    }
    // Returns a copy taken under the lock, so the caller can look at it while other threads still
    // add to the list.
    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    std::vector<std::pair<int, std::string>>& Sent() { return app->connection.sent; }

    krel::VirtualClock clock;
    // Guards `opened` only.
    std::mutex mutex;
    std::vector<std::string> opened;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<RecordingPane> pane;
};

TEST_F(ChatViewTest, LinesAreThrottledCutAndKeptInTheList) {
    clock.Advance(5000);
    Type("a");
    pane->SendInputNoEcho();
    clock.Advance(1999);
    Type("b");
    pane->SendInputNoEcho();
    EXPECT_EQ(pane->GetInputBox()->currentText(), "b"); // dropped, text stays
    // This makes exactly 2000 ms since "a" was sent; at 1999 the line was still refused.
    clock.Advance(1);
    pane->SendInputNoEcho();
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, std::string>>{{201211, "a"}, {201211, "b"}}));
    EXPECT_TRUE(pane->lines.empty()); // no echo
    EXPECT_TRUE(pane->GetInputBox()->currentText().isEmpty());

    // Empty input sends nothing and does not start the interval.
    clock.Advance(2000);
    Type("");
    pane->SendInputNoEcho();
    Type(std::string(70, 'x'));
    // Sent without moving the clock again, which shows that the empty line just before did not
    // count as a send.
    pane->SendInputNoEcho();
    // 31 two-byte characters are 62 bytes: 30 of them fit.
    clock.Advance(2000);
    std::string wide;
    for (int i = 0; i < 31; ++i) {
        wide += "字";
    }
    Type(wide);
    pane->SendInputNoEcho();
    ASSERT_EQ(Sent().size(), 4u);
    EXPECT_EQ(Sent()[2].second, std::string(61, 'x'));
    // The limit is 61 bytes in GBK, where each of these characters takes two; in UTF-8 each takes
    // three, hence 30 * 3.
    EXPECT_EQ(Sent()[3].second, wide.substr(0, 30 * 3));
    QComboBox* box = pane->GetInputBox();
    // Only lines that went out are kept: "a", "b", the cut run of x and the cut wide line.
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(0), "a");
    EXPECT_EQ(box->itemText(2).toStdString(), std::string(61, 'x'));

    // The first line of all goes at once, whatever the clock says.
    RecordingPane fresh;
    fresh.resize(200, 300);
    fresh.OnInitialUpdate();
    fresh.GetInputBox()->setEditText("first");
    fresh.SendInputNoEcho();
    EXPECT_EQ(Sent().back(), (std::pair<int, std::string>{201211, "first"}));
}

// Keys into the input box as a user types them, then Enter.
void TypeAndEnter(QComboBox* box, const QString& text) {
    // Only an editable box has a line edit; on any other box this would be null.
    QLineEdit* edit = box->lineEdit();
    edit->setFocus();
    for (const QChar c : text) {
        // The line edit inserts the event's text, so the key code can stay 0 even for characters
        // that have no key.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
}

TEST_F(ChatViewTest, TypedLinesLeaveTheBoxEmptyAfterEverySend) {
    QComboBox* box = pane->GetInputBox();
    // No time has passed yet, and the first line needs none.
    TypeAndEnter(box, "one");
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, std::string>>{{201211, "one"}}));
    EXPECT_TRUE(box->currentText().isEmpty()); // the first send too
    EXPECT_EQ(box->count(), 1);
    clock.Advance(2000);
    TypeAndEnter(box, "two");
    EXPECT_TRUE(box->currentText().isEmpty());
    // Enter on the empty box sends nothing.
    clock.Advance(2000);
    TypeAndEnter(box, "");
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, std::string>>{{201211, "one"}, {201211, "two"}}));
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(1), "two");
}

TEST_F(ChatViewTest, EchoedLinesAndFaces) {
    Type("hi");
    pane->SendInput();
    clock.Advance(1000);
    // Faces share the interval with typed lines: "hi" went out only 1000 ms ago.
    pane->SendFace(12); // too soon
    clock.Advance(1000);
    Type("keep");
    krel::SendMessageTo(pane->GetTarget(), WM_FACE_SELECTED, 12, 0);
    EXPECT_EQ(Sent(),
              (std::vector<std::pair<int, std::string>>{{201210, "hi"}, {201210, "<><z=12>"}}));
    EXPECT_EQ(pane->lines,
              (std::vector<std::string>{" 我说：<c=8421440>hi<>\r\n", " 我说：<><z=12>\r\n"}));
    // Sending a face leaves a half-typed line in the box.
    EXPECT_EQ(pane->GetInputBox()->currentText(), "keep");
}

TEST_F(ChatViewTest, AnnouncementsWrittenIntoTheLog) {
    PLAYERINFO looker = app->m_LookOns[0];
    PLAYERINFO leaver = app->m_Seats[1];
    // The table named in the message comes from the record passed in, here 2, shown as "第3桌", and
    // not from the seat, which still says 4.
    leaver.nTableNo = 2;
    CALLPLAYERREQ call{};
    call.head.nUserID = 101;
    call.nCalledUserID = 102;
    CHATREQ chat{};
    chat.head.nUserID = 101;
    krel::Utf8ToGbkField("你好<c=255>", chat.szText, sizeof chat.szText);
    CHATREQ stranger = chat;
    // Nobody at the table has this id, so the line is dropped: eight calls below give seven lines.
    stranger.head.nUserID = 999;

    pane->OnLookerEnter(&looker);
    pane->OnLookerLeave(&looker);
    pane->OnPlayerEnter(&app->m_Seats[1]);
    pane->OnPlayerLeave(&leaver);
    pane->OnCallPlayer(&call);
    pane->OnUserChat(&chat);
    pane->OnUserChat(&stranger);
    pane->OnRandomTable();
    // The "<" of a name is swapped for its full-width form, while tags in the chat text itself are
    // left in place.
    EXPECT_EQ(pane->lines, (std::vector<std::string>{
                               " <c=2906200>丙进入旁观 \r\n",
                               " <c=2906200>丙退出旁观 \r\n",
                               " <c=255>甲进入第5桌 \r\n",
                               " <c=255>甲离开第3桌 \r\n",
                               // A name cannot add tags.
                               " 甲呼叫 <c=32768>乙＜c=1>\r\n",
                               " 甲说：<c=8421440>你好<c=255>\r\n",
                               " <c=255>您已经被随机分配到第5桌\r\n",
                           }));
}

TEST_F(ChatViewTest, SystemTextsByType) {
    const auto body = [](int sender, int type, const std::string& text) {
        // Sender at byte 0, type at byte 8, text in GBK from byte 36. The zeros left behind the
        // text end it, so it has to be shorter than 64 bytes.
        std::vector<char> b(36 + 64, 0);
        std::memcpy(b.data(), &sender, 4);
        std::memcpy(b.data() + 8, &type, 4);
        const std::string gbk = krel::Utf8ToGbk(text);
        std::memcpy(b.data() + 36, gbk.data(), gbk.size());
        return b;
    };
    const auto plain = body(0, 2, "<c=255>公告\r\n");
    const auto own = body(100, 8, "好");
    const auto other = body(101, 8, "嗨");
    const auto stranger = body(999, 8, "x");
    const auto unknown = body(101, 3, "y");
    // Type 2 is written as it stands, without a name. Type 8 gets a speaker in front: "我说" for the
    // user's own id, else the name of the player. An unknown sender or another type writes
    // nothing.
    pane->OnSystemText(plain.data(), static_cast<int>(plain.size()));
    pane->OnSystemText(own.data(), static_cast<int>(own.size()));
    pane->OnSystemText(other.data(), static_cast<int>(other.size()));
    pane->OnSystemText(stranger.data(), static_cast<int>(stranger.size()));
    pane->OnSystemText(unknown.data(), static_cast<int>(unknown.size()));
    pane->OnSystemText(plain.data(), 20); // too short to hold its text
    // A text that fills the body to its end is bounded by the body.
    std::vector<char> full(40, 'z');
    const int two = 2;
    std::memcpy(full.data() + 8, &two, 4);
    pane->OnSystemText(full.data(), static_cast<int>(full.size()));
    EXPECT_EQ(pane->lines,
              (std::vector<std::string>{"<c=255>公告\r\n", " 我说：好", " 甲说：嗨", "zzzz"}));
}

TEST_F(ChatViewTest, WelcomeShowsTheInputBox) {
    krel::Utf8ToGbkField("华东区", app->m_RoomInfo.szAreaName, sizeof app->m_RoomInfo.szAreaName);
    krel::Utf8ToGbkField("新手房", app->m_RoomInfo.szRoomName, sizeof app->m_RoomInfo.szRoomName);
    EXPECT_TRUE(pane->GetInputBox()->isHidden());
    krel::SendMessageTo(pane->GetTarget(), WM_GAME_ENTERED, 0, 0);
    // isHidden reflects the box's own state, so it can be checked though the pane itself is not
    // shown.
    EXPECT_FALSE(pane->GetInputBox()->isHidden());
    EXPECT_EQ(pane->lines, std::vector<std::string>{" 欢迎来到<s=180,c=10715996,e=b>华东区\r\n<> "
                                                    "您的位置：新手房 第5桌\r\n"});
}

TEST_F(ChatViewTest, LayoutWithAndWithoutTheFaceButton) {
    // The layout keeps the box's height and sets the rest from it: the log gets 300 - 22 = 278,
    // the face button is a 22 pixel square, and the box takes the remaining 178 of the width.
    pane->GetInputBox()->resize(100, 22);
    pane->Layout();
    EXPECT_EQ(pane->GetChatLog()->geometry(), QRect(0, 0, 200, 278));
    EXPECT_EQ(pane->GetInputBox()->geometry(), QRect(0, 278, 178, 22));
    EXPECT_EQ(pane->GetFaceButton()->geometry(), QRect(178, 278, 22, 22));
    pane->ShowFaceButton(false);
    EXPECT_EQ(pane->GetInputBox()->geometry(), QRect(0, 278, 200, 22));
    EXPECT_EQ(pane->GetFaceButton()->size(), QSize(0, 0));
    pane->ShowFaceButton(true);
    pane->show(); // a size change of a shown pane lays it out again
    pane->resize(300, 100);
    // Delivers any pending resize before the new places are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->GetChatLog()->geometry(), QRect(0, 0, 300, 78));
    EXPECT_EQ(pane->GetFaceButton()->geometry(), QRect(278, 78, 22, 22));
}

TEST_F(ChatViewTest, NoticeTurnsLinksOnOnlyForItsOwnText) {
    pane->ShowNotice("<l=http://a.com/>notice<>");
    Type("x");
    pane->SendInput();
    // The notice is written with links on and a higher size cap; both are back for the user's own
    // line, so what players type cannot make links.
    EXPECT_EQ(pane->linksOn, (std::vector<bool>{true, false}));
    EXPECT_EQ(pane->maxHeights, (std::vector<int>{3000, 300}));
    EXPECT_FALSE(pane->GetChatLog()->AreLinksEnabled());
    EXPECT_FALSE(pane->GetChatLog()->IsAutoUrlDetect());
    // The link event stays on, so that links already in the log can still be clicked.
    EXPECT_NE(pane->GetChatLog()->GetEventMask() & CChatRichEdit::ENM_LINK, 0u);
}

TEST_F(ChatViewTest, LinkWithoutTargetOpensItsOwnTrimmedText) {
    // The message carries the address of this string, which lives to the end of the test.
    std::string run = "  http://www.x.com/ ";
    krel::SendMessageTo(pane->GetTarget(), WM_CHAT_LINK, reinterpret_cast<krel::WParam>(&run), 0);
    QElapsedTimer timer;
    timer.start();
    // The address is opened on another thread, so events are run until it arrives, for ten seconds
    // at most.
    while (Opened().empty() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Opened(), std::vector<std::string>{"http://www.x.com/"});

    // Runs of a notice open their targets, signed when the run says so; the
    // click comes from the log itself.
    pane->ShowNotice("<e=lp,l=http://h/s>signed<> <e=l,l= http://h/u >plain<>\r\n");
    // Anchors are numbered in the order the link runs were stored, so 0 is the signed one and 1
    // the plain one.
    pane->GetChatLog()->ClickLinkRun(CChatRichEdit::LinkAnchor(0));
    pane->GetChatLog()->ClickLinkRun(CChatRichEdit::LinkAnchor(1));
    timer.restart();
    while (Opened().size() < 3 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
    }
    // Each address is opened on a thread of its own: the order may vary.
    std::vector<std::string> opened = Opened();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened,
              (std::vector<std::string>{"http://h/s?signed", "http://h/u", "http://www.x.com/"}));
}

TEST_F(ChatViewTest, PhrasesFillTheList) {
    QTemporaryDir dir;
    const QString path = dir.filePath("phrases.txt");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("  hello  \r\n\r\n");
    out.write(QByteArray::fromStdString(krel::Utf8ToGbk("世界") + "\n"));
    // This last line has no line end and is still read.
    out.write(QByteArray(1100, 'p'));
    out.close();
    pane->LoadPhrases(path.toStdString().c_str());
    QComboBox* box = pane->GetInputBox();
    ASSERT_EQ(box->count(), 5);
    EXPECT_EQ(box->itemText(0), "hello");
    // An empty line is kept as an empty entry, not skipped.
    EXPECT_EQ(box->itemText(1), "");
    EXPECT_EQ(box->itemText(2), QStringLiteral("世界"));
    EXPECT_EQ(box->itemText(3).size(), 1023); // a long line is split
    EXPECT_EQ(box->itemText(4).size(), 1100 - 1023);
}

TEST_F(ChatViewTest, FacePickerRowsNumbersAndPlacement) {
    QTemporaryDir dir;
    const auto bmp = [&](const QString& name) {
        QImage picture(20, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // One white corner on red shows later that white turns transparent and the other colour
        // does not.
        picture.setPixel(0, 0, qRgb(255, 255, 255));
        ASSERT_TRUE(picture.save(dir.filePath(name), "BMP"));
    };
    for (int n = 1; n <= 10; ++n) {
        bmp(QString("%1.bmp").arg(n + 10));
    }
    bmp("007.bmp");
    bmp("0.bmp");    // not a positive number
    bmp("face.bmp"); // no number
    bmp("300.bmp");  // beyond the faces there are
    bmp("5.bmp");
    // Done after the picture is written, as the file could not be written afterwards. A read-only
    // picture is left out of the picker.
    QFile::setPermissions(dir.filePath("5.bmp"), QFileDevice::ReadOwner); // read-only
    QFile broken(dir.filePath("9.bmp"));
    broken.open(QIODevice::WriteOnly);
    broken.write("not a picture");
    broken.close();
    QFile ini(dir.filePath("face.ini"));
    ini.open(QIODevice::WriteOnly);
    // The remark is filed under the number, 7, not under the file name "007".
    ini.write("[Remark]\n7=smile\n");
    ini.close();

    pane->SetFacePath((dir.path() + "/").toStdString().c_str());
    pane->show();
    pane->OpenFacePicker();
    CFaceWnd* picker = pane->GetFacePicker();
    // Ten files from 11 to 20 plus "007". The rest fall out by number, by being read-only or by
    // not being a picture. The indexes up to 10 used below depend on this count.
    ASSERT_EQ(picker->GetFaceCount(), 11);
    // Cells are 24 pixels square, ten to a row: eleven faces need two rows, so 240 by 48, and face
    // 10 starts the second row.
    EXPECT_EQ(picker->size(), QSize(240, 48));
    EXPECT_TRUE(picker->isVisible());
    // Names in order ignoring case: "007" first, then 11 to 20.
    EXPECT_EQ(picker->GetFaceNumber(0), 7);
    EXPECT_EQ(picker->GetFaceNumber(10), 20);
    EXPECT_EQ(picker->GetFaceButton(10)->geometry(), QRect(0, 24, 24, 24));
    EXPECT_EQ(picker->GetFaceButton(1)->geometry(), QRect(24, 0, 24, 24));
    EXPECT_EQ(picker->GetFaceButton(0)->GetTooltipText(), "smile");
    EXPECT_EQ(picker->GetFaceButton(0)->objectName(), "7");
    const QRect button(pane->GetFaceButton()->mapToGlobal(QPoint(0, 0)),
                       pane->GetFaceButton()->size());
    EXPECT_EQ(picker->geometry().right(), button.right());
    // QRect::bottom is the last row inside the rectangle, so one more is the top of the button
    // right below.
    EXPECT_EQ(picker->geometry().bottom() + 1, button.top());
    // The white of a picture shows through.
    ASSERT_EQ(picker->GetImageList().size(), 11u);
    EXPECT_EQ(qAlpha(picker->GetImageList()[0].pixel(0, 0)), 0);
    EXPECT_EQ(picker->GetImageList()[0].pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(picker->GetImageList()[0].size(), QSize(20, 20));

    clock.Advance(5000);
    picker->GetFaceButton(0)->click();
    // Choosing a face closes the picker and sends the face at once.
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, std::string>>{{201210, "<><z=7>"}}));
    picker->OnFaceCommand(257); // outside the commands
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(CFaceWnd::LeadingNumber("007.bmp"), 7);
    // Digits count only at the start of the name; without them the result is 0, which is no face.
    EXPECT_EQ(CFaceWnd::LeadingNumber("x1.bmp"), 0);
}

} // namespace
