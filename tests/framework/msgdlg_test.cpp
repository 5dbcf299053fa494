/*
 * Runs the message box in its modal and modeless forms on a virtual clock, so countdowns of many
 * seconds pass at once. In the modal tests a zero-delay timer runs a lambda inside the box's own
 * loop, where it reads the controls, moves the clock or sends input. The modeless tests add a fake
 * main window that counts WM_CLOSE messages and an app that records signing requests, and they
 * pump the event loop until those counts settle. Pages to be opened land in a list instead of a
 * browser.
 */
#include "framework/ui/MessageDlg.h"

#include "framework/app/GameApp.h"
#include "platform/qt/Browser.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Turns the event loop until pred holds and returns false once ms have passed. The limit is real
// time from steady_clock, not the fixture's virtual clock, so waiting here never moves a
// countdown. pred is tested first, so a condition that already holds returns true without handling
// any event.
template <class Pred> bool PumpUntil(Pred pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents called outside a running loop leaves deferred deletions queued, so a box
        // that deletes itself with deleteLater would stay alive without this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The main window as the boxes see it: counts the closes they ask for.
class FakeMainWindow : public CMainWindowAccess, public krel::MessageReceiver {
public:
    // Registering gives the boxes a target to send to; the destructor takes it back so that no
    // message is delivered to a dead object.
    FakeMainWindow() { target = krel::RegisterTarget(*this); }
    ~FakeMainWindow() override { krel::UnregisterTarget(target); }
    krel::MessageTarget GetWindowTarget() const override { return target; }
    QWidget* GetWindowWidget() override { return &widget; }
    int GetTableClockTimerId() override { return 0; }
    void GetTableViewSize(int& w, int& h) override { w = h = -1; }
    void ResetTableView() override {}
    krel::MessageTarget GetChatViewTarget() override { return krel::kNoTarget; }
    int PlayTableSound(int) override { return 0; }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam, krel::LParam) override {
        // Other messages are accepted and ignored, so closes counts nothing but WM_CLOSE.
        if (msg == WM_CLOSE) {
            ++closes;
        }
        return 0;
    }
    QWidget widget;
    krel::MessageTarget target = krel::kNoTarget;
    int closes = 0;
};

class TestApp : public CGameApp {
public:
    TestApp() : CGameApp("krel", 21355, 4, 0) {}
    std::string MakeSignedUrl(const char* url, bool sign) override {
        // The flag is stored on every call, signed or not, so a test can tell "never asked" (empty
        // list) from "asked without signing" (one false). The added suffix shows whether the
        // returned string was the one opened.
        signRequests.push_back(sign);
        return sign ? std::string(url) + "?signed" : std::string(url);
    }
    std::vector<bool> signRequests;
};

class MessageDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // The comma expression runs the install as the initialiser of a static, so it happens once
        // per process however many tests use the fixture.
        static bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        // From here on box timers fire only when a test calls clock.Advance.
        krel::SetTimerBackend(&clock);
        // The launcher captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        krel::SetBrowserLauncher([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        krel::SetBrowserLauncher({});
        // The backend is a plain pointer to the clock member and must be cleared while that member
        // still exists.
        krel::SetTimerBackend(nullptr);
        CGameApp::SetMessageDialogRunner({});
    }

    // Runs the box modally; `during` runs inside its loop once it is shown.
    int RunModal(CMessageDlg& box, const std::function<void()>& during) {
        // This is a real Qt timer, not one of the virtual clock. It cannot fire before DoModal
        // starts its loop, and holding `during` by reference is fine because this function does
        // not return until DoModal does.
        QTimer::singleShot(0, [&] { during(); });
        return box.DoModal();
    }

    static QString TextOf(const CMessageDlg& box, int id) {
        // The cast is unchecked: the id must belong to a label here, and to a push button in
        // ButtonText.
        return static_cast<QLabel*>(box.GetDlgItem(id))->text();
    }
    static QString ButtonText(const CMessageDlg& box, int id) {
        return static_cast<QPushButton*>(box.GetDlgItem(id))->text();
    }

    krel::VirtualClock clock;
    std::vector<std::string> opened;
};

TEST_F(MessageDlgTest, TypeDecidesIconCancelAndHowTheCountdownAnswers) {
    struct Case {
        int type;
        bool icon;
        bool cancelEnabled;
    };
    // In this table Cancel is enabled exactly where the low four bits are not zero (33 = 32 + 1,
    // 65 = 64 + 1, and 4), and only type 4 has no icon.
    const Case cases[] = {{0, true, false},  {16, true, false}, {33, true, true},
                          {48, true, false}, {65, true, true},  {4, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CMessageDlg box;
        box.SetType(c.type);
        box.SetCountdown(3);
        std::vector<QString> shown;
        bool openBeforeEnd = false;
        const int answer = RunModal(box, [&] {
            // With a countdown of 3 the label reads 3 at 0 ms, 2 at 1000 ms and 1 at 2000 ms. At
            // 2999 ms the box is still open, and the last millisecond ends it, so 0 is never among
            // the texts collected.
            shown.push_back(TextOf(box, CMessageDlg::kCountdownId));
            clock.Advance(1000);
            shown.push_back(TextOf(box, CMessageDlg::kCountdownId));
            clock.Advance(1000);
            shown.push_back(TextOf(box, CMessageDlg::kCountdownId));
            clock.Advance(999);
            openBeforeEnd = box.isVisible() && box.IsTimerRunning();
            clock.Advance(1);
        });
        EXPECT_EQ(shown, (std::vector<QString>{"3", "2", "1"}));
        EXPECT_TRUE(openBeforeEnd);
        // Running out counts as Cancel where Cancel is allowed and as OK where it is not, so a box
        // that cannot be cancelled still ends with a valid answer.
        EXPECT_EQ(answer, c.cancelEnabled ? IDCANCEL : IDOK);
        EXPECT_EQ(box.GetCountdown(), 0);
        EXPECT_EQ(box.IsCancelEnabled(), c.cancelEnabled);
        EXPECT_EQ(box.IsCloseEnabled(), c.cancelEnabled);
        // A label without an icon returns a null pixmap.
        EXPECT_EQ(!static_cast<QLabel*>(box.GetDlgItem(CMessageDlg::kIconId))->pixmap().isNull(),
                  c.icon);
        EXPECT_FALSE(box.IsTimerRunning());
    }
}

TEST_F(MessageDlgTest, CountdownOfOneAnswersAtTheFirstTickAndNoneMeansTen) {
    CMessageDlg one;
    one.SetType(65);
    one.SetCountdown(1);
    bool openAt999 = false;
    EXPECT_EQ(RunModal(one,
                       [&] {
                           // Stopping one millisecond short proves that the box waits for the full
                           // second and does not answer as soon as it is shown.
                           clock.Advance(999);
                           openAt999 = one.isVisible();
                           clock.Advance(1);
                       }),
              IDCANCEL);
    EXPECT_TRUE(openAt999);

    // A modal box without a positive countdown still ends, after ten seconds.
    for (int seconds : {0, -5}) {
        CMessageDlg box;
        box.SetType(0);
        box.SetCountdown(seconds);
        QString first;
        bool openAt9999 = false;
        EXPECT_EQ(RunModal(box,
                           [&] {
                               // Read before the clock moves: the ten seconds already stand in the
                               // label when the box appears, in place of the 0 or -5 that was set.
                               first = TextOf(box, CMessageDlg::kCountdownId);
                               clock.Advance(9999);
                               openAt9999 = box.isVisible();
                               clock.Advance(1);
                           }),
                  IDOK);
        EXPECT_EQ(first, "10");
        EXPECT_TRUE(openAt9999);
    }
}

TEST_F(MessageDlgTest, ButtonTextsTextAndCaption) {
    TestApp app;
    // No caption is given to either box; the first one is expected to show this application title.
    std::strcpy(app.m_szTitle, "牌桌 7");
    CMessageDlg plain;
    plain.SetType(65);
    plain.SetText("你好");
    plain.SetTextColor(krel::Rgb(200, 10, 20));
    // The buttons are found by object name, which is the decimal control id: "1" is IDOK and "2"
    // is IDCANCEL.
    RunModal(plain, [&] { plain.findChild<QPushButton*>("1")->click(); });
    EXPECT_EQ(ButtonText(plain, IDOK), "确定");
    EXPECT_EQ(ButtonText(plain, IDCANCEL), "取消");
    EXPECT_EQ(TextOf(plain, CMessageDlg::kTextId), "你好");
    EXPECT_EQ(plain.windowTitle(), "牌桌 7");
    EXPECT_EQ(plain.GetDlgItem(CMessageDlg::kTextId)->palette().color(QPalette::WindowText),
              QColor(200, 10, 20));

    CMessageDlg named;
    named.SetType(65);
    named.SetButtonTexts("查看成绩", "退出");
    named.SetText("第一行\r\n第二行");
    const int answer = RunModal(named, [&] { named.findChild<QPushButton*>("2")->click(); });
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(ButtonText(named, IDOK), "查看成绩");
    EXPECT_EQ(ButtonText(named, IDCANCEL), "退出");
    // The carriage return is dropped on the way into the label, which breaks lines on the line
    // feed alone.
    EXPECT_EQ(TextOf(named, CMessageDlg::kTextId), "第一行\n第二行");
    // Neither SetCountdown nor the clock was used, so this is the untouched default.
    EXPECT_EQ(named.GetCountdown(), 10);
}

TEST_F(MessageDlgTest, TemplateLayoutAndItsGrowth) {
    struct Case {
        int extraHeight;
        int extraWidth;
    };
    // Negative values shrink the box, and the last case mixes both directions to show that height
    // and width act independently.
    const Case cases[] = {{0, 0}, {-10, 0}, {16, 0}, {0, 30}, {24, -15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extraHeight << "," << c.extraWidth);
        CMessageDlg box;
        box.SetType(0);
        // Short enough for the template's text area, so the case without extra size is not
        // enlarged to fit the text.
        box.SetText("短");
        box.SetExtraHeight(c.extraHeight);
        box.SetExtraWidth(c.extraWidth);
        QRect icon, text, ok, cancel, count;
        QSize size;
        RunModal(box, [&] {
            size = box.size();
            icon = box.GetDlgItem(CMessageDlg::kIconId)->geometry();
            text = box.GetDlgItem(CMessageDlg::kTextId)->geometry();
            ok = box.GetDlgItem(IDOK)->geometry();
            cancel = box.GetDlgItem(IDCANCEL)->geometry();
            count = box.GetDlgItem(CMessageDlg::kCountdownId)->geometry();
            // The geometry has been read by now; Return on the focused OK button only serves to
            // end the modal loop.
            box.GetDlgItem(IDOK)->setFocus();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(box.GetDlgItem(IDOK), &enter);
        });
        const int h = c.extraHeight;
        const int w = c.extraWidth;
        // The text area takes up all the extra size, while the buttons and the countdown move by
        // it and keep their own size. For {24, -15} the box is 260 by 129, the text 174 by 66, OK
        // sits at (41, 90) and the countdown at (209, 96); the icon stays where it is.
        EXPECT_EQ(size, QSize(275 + w, 105 + h));
        EXPECT_EQ(icon, QRect(11, 12, 32, 32));
        EXPECT_EQ(text, QRect(59, 17, 189 + w, 42 + h));
        EXPECT_EQ(ok, QRect(56 + w, 66 + h, 75, 27));
        EXPECT_EQ(cancel, QRect(140 + w, 66 + h, 75, 27));
        EXPECT_EQ(count, QRect(224 + w, 72 + h, 24, 12));
    }
}

TEST_F(MessageDlgTest, LongTextGrowsTheBoxByTheMissingHeightUnlessSizesAreGiven) {
    const std::string text = "一\r\n二\r\n三\r\n四\r\n五\r\n六";
    // 189 is the width of the text area in the template and 42 its height, as the layout test
    // expects them.
    const int needed = CMessageDlg::MeasureTextHeight(text, 189);
    // Should the six lines fit into 42 pixels, the growth checks below would prove nothing, so the
    // test stops here.
    ASSERT_GT(needed, 42);

    CMessageDlg fitted;
    fitted.SetType(0);
    fitted.SetText(text);
    QSize size;
    RunModal(fitted, [&] {
        size = fitted.size();
        fitted.findChild<QPushButton*>("1")->click();
    });
    // Only the missing part is added. If the text needed 96 pixels, the extra height would be 54
    // and the box 159 high.
    EXPECT_EQ(fitted.GetExtraHeight(), needed - 42);
    EXPECT_EQ(size, QSize(275, 105 + needed - 42));

    // A short text needs no growth.
    CMessageDlg shortText;
    shortText.SetType(0);
    shortText.SetText("好");
    RunModal(shortText, [&] { shortText.findChild<QPushButton*>("1")->click(); });
    EXPECT_EQ(shortText.GetExtraHeight(), 0);

    // Any extra size given: no measuring.
    CMessageDlg given;
    given.SetType(0);
    given.SetText(text);
    given.SetExtraWidth(12);
    RunModal(given, [&] {
        size = given.size();
        given.findChild<QPushButton*>("1")->click();
    });
    // An extra width alone is enough to turn the measuring off: the box becomes 287 wide but stays
    // 105 high, although the same text needs more.
    EXPECT_EQ(given.GetExtraHeight(), 0);
    EXPECT_EQ(size, QSize(287, 105));
}

TEST_F(MessageDlgTest, SingleButtonHidesCancelAndCentresOkOverTheWindowWidth) {
    CMessageDlg box;
    box.SetType(0);
    box.SetSingleButton(true);
    box.SetExtraWidth(40);
    QRect ok;
    bool cancelHidden = false;
    RunModal(box, [&] {
        ok = box.GetDlgItem(IDOK)->geometry();
        // isHidden is true only for a widget that was itself hidden, whereas isVisible would also
        // be false just because the box around it is not shown.
        cancelHidden = box.GetDlgItem(IDCANCEL)->isHidden();
        box.findChild<QPushButton*>("1")->click();
    });
    EXPECT_TRUE(cancelHidden);
    // (275 + 40 + the two frame sides of 3, less 75) / 2; centring in the client
    // area alone would give 120.
    EXPECT_EQ(ok, QRect(123, 66, 75, 27));
}

TEST_F(MessageDlgTest, EnterAndSpaceAnswerOkWhateverHasTheFocus) {
    struct Case {
        int key;
        int focus;
    };
    // Keys sent to Cancel are the telling cases: a Qt button with the focus would take Space as a
    // click on itself, so the box has to catch the key first.
    const Case cases[] = {{Qt::Key_Space, IDCANCEL},
                          {Qt::Key_Return, IDCANCEL},
                          {Qt::Key_Enter, CMessageDlg::kTextId},
                          {Qt::Key_Space, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CMessageDlg box;
        // Cancel is enabled for this type, so a key that did reach the Cancel button would show up
        // as IDCANCEL.
        box.SetType(33);
        const int answer = RunModal(box, [&] {
            QWidget* target = box.GetDlgItem(c.focus);
            target->setFocus();
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, " ");
            QCoreApplication::sendEvent(target, &press);
            // Qt buttons click when Space is released, so both halves are sent. The box may have
            // answered on the press already; its controls still exist, since the box is a local of
            // the test.
            QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, " ");
            QCoreApplication::sendEvent(target, &release);
        });
        EXPECT_EQ(answer, IDOK);
    }
}

TEST_F(MessageDlgTest, EscapeAndCloseCancelOnlyWhileCancelIsEnabled) {
    for (int type : {0, 65}) {
        SCOPED_TRACE(type);
        const bool cancelable = type == 65;
        for (bool useClose : {false, true}) {
            CMessageDlg box;
            box.SetType(type);
            box.SetCountdown(2);
            bool stillOpen = false;
            const int answer = RunModal(box, [&] {
                if (useClose) {
                    QCloseEvent close;
                    QCoreApplication::sendEvent(&box, &close);
                } else {
                    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(&box, &esc);
                }
                // Read straight after the event and before the clock moves, so a stopped timer can
                // only mean that the event itself ended the box.
                stillOpen = box.IsTimerRunning();
                // Lets a box that refused to cancel end by its countdown of 2; without this
                // DoModal would not return for type 0.
                clock.Advance(2000);
            });
            EXPECT_EQ(stillOpen, !cancelable);
            // Type 65 gives IDCANCEL from the key or the close event, type 0 gives IDOK from the
            // countdown.
            EXPECT_EQ(answer, cancelable ? IDCANCEL : IDOK);
            // Cancelled at once, or answered by the countdown.
            EXPECT_EQ(box.GetCountdown(), cancelable ? 2 : 0);
        }
    }
}

class ModelessTest : public MessageDlgTest {
protected:
    void SetUp() override {
        MessageDlgTest::SetUp();
        win = std::make_unique<FakeMainWindow>();
        app = std::make_unique<TestApp>();
        app->SetMainWindow(win.get());
    }
    void TearDown() override {
        // Live boxes still refer to the main window and the app, so they get up to two real
        // seconds to go before either is destroyed.
        PumpUntil([] { return CModelessMessageDlg::LiveCount() == 0; }, 2000);
        // The app lets go of the window first, so it never holds a pointer to a destroyed one.
        app->SetMainWindow(nullptr);
        app.reset();
        win.reset();
        MessageDlgTest::TearDown();
    }
    std::unique_ptr<FakeMainWindow> win;
    std::unique_ptr<TestApp> app;
};

TEST_F(ModelessTest, SetCountdownKeepsTenUnlessPositive) {
    // Can live on the stack because it is never created as a window; the boxes that are shown
    // delete themselves and have to come from new.
    CModelessMessageDlg box;
    for (int seconds : {0, -1}) {
        box.SetCountdown(seconds);
        // Here the setter itself refuses zero and negative values, and the previous number, the
        // default of ten, stays.
        EXPECT_EQ(box.GetCountdown(), 10);
    }
    box.SetCountdown(30);
    EXPECT_EQ(box.GetCountdown(), 30);
}

TEST_F(ModelessTest, CountdownEndsWithCancelOpensNothingAndClosesTheMainWindowOnce) {
    // Not deleted by the test: once answered, the box frees itself, and LiveCount falling to 0 is
    // the sign of it. The pointer must not be used after that.
    auto* box = new CModelessMessageDlg(&win->widget);
    box->SetType(65);
    box->SetCountdown(30);
    box->SetText("李四的银子不够了，这一桌游戏结束。");
    box->SetUrl("http://r.test/s", true);
    ASSERT_TRUE(box->Create());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(CModelessMessageDlg::LiveCount(), 1);
    clock.Advance(29999);
    EXPECT_EQ(CModelessMessageDlg::LiveCount(), 1);
    clock.Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return CModelessMessageDlg::LiveCount() == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return win->closes == 1; }));
    // A countdown that runs out is a Cancel, so the page is neither opened nor even sent for
    // signing, although both were set up.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(app->signRequests.empty());
    // One more turn of the loop gives a second close, if there were one, the chance to arrive
    // before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(win->closes, 1);
}

TEST_F(ModelessTest, OkOpensTheSignedPageOnceThenClosesTheMainWindow) {
    auto* box = new CModelessMessageDlg(&win->widget);
    box->SetType(65);
    box->SetButtonTexts("查看成绩", "退出");
    box->SetUrl("http://r.test/s", true);
    ASSERT_TRUE(box->Create());
    box->findChild<QPushButton*>("1")->click();
    // A late tick after the answer changes nothing.
    clock.Advance(20000);
    // The clock has just moved by 20 seconds, twice the default countdown, so a timer still
    // running would have answered a second time.
    ASSERT_TRUE(PumpUntil([&] { return CModelessMessageDlg::LiveCount() == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return win->closes == 1; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"http://r.test/s?signed"}));
    EXPECT_EQ(app->signRequests, (std::vector<bool>{true}));

    // Without a page OK only closes.
    auto* plain = new CModelessMessageDlg(&win->widget);
    plain->SetType(0);
    ASSERT_TRUE(plain->Create());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // The key goes to the Cancel button although this type does not allow cancelling; the box
    // still takes it as OK.
    QCoreApplication::sendEvent(plain->GetDlgItem(IDCANCEL), &space);
    // The counts in this test add up over its three boxes, which is why 2 and later 3 are awaited.
    ASSERT_TRUE(PumpUntil([&] { return win->closes == 2; }));
    EXPECT_EQ(opened.size(), 1u);

    // A page without a scheme is opened over http.
    auto* bare = new CModelessMessageDlg(&win->widget);
    bare->SetType(65);
    bare->SetUrl("www.r.test/s", false);
    ASSERT_TRUE(bare->Create());
    bare->findChild<QPushButton*>("1")->click();
    ASSERT_TRUE(PumpUntil([&] { return win->closes == 3; }));
    ASSERT_EQ(opened.size(), 2u);
    // The missing scheme is put in front; the rest of the string is left as given.
    EXPECT_EQ(opened[1], "http://www.r.test/s");
}

TEST_F(ModelessTest, SeveralBoxesEachCloseTheMainWindow) {
    for (int i = 0; i < 3; ++i) {
        auto* box = new CModelessMessageDlg(&win->widget);
        box->SetType(65);
        // The boxes get 1, 2 and 3 seconds, so the single step of 3000 ms below ends them all.
        box->SetCountdown(i + 1);
        ASSERT_TRUE(box->Create());
    }
    EXPECT_EQ(CModelessMessageDlg::LiveCount(), 3);
    clock.Advance(3000);
    // Every box sends its own close; they are not merged into one, even with all three running out
    // in the same step.
    ASSERT_TRUE(PumpUntil([&] { return win->closes == 3; }));
    ASSERT_TRUE(PumpUntil([&] { return CModelessMessageDlg::LiveCount() == 0; }));
}

TEST_F(ModelessTest, TheApplicationServiceShowsTheseBoxes) {
    InstallMessageDialogService();

    // Modal: the seconds left come back to the caller.
    int seconds = 5;
    int answer = 0;
    // The service creates the box itself, so the lambda has to be queued first and then look the
    // box up among the children of the main window's widget.
    QTimer::singleShot(0, [&] {
        clock.Advance(2000);
        auto* box = win->widget.findChild<CMessageDlg*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(TextOf(*box, CMessageDlg::kTextId), "确定退出吗？");
        EXPECT_EQ(ButtonText(*box, IDOK), "是");
        box->findChild<QPushButton*>("1")->click();
    });
    answer = app->DoMessageDialog("确定退出吗？", "是", "否", &seconds, 33);
    EXPECT_EQ(answer, IDOK);
    // 5 seconds were passed in and 2 had gone when OK was clicked, so 3 are written back.
    EXPECT_EQ(seconds, 3);

    seconds = 5;
    QTimer::singleShot(0, [&] { clock.Advance(5000); });
    answer = app->DoMessageDialog("游戏还没有结束", "确定", "取消", &seconds, 33);
    EXPECT_EQ(answer, IDCANCEL);
    // Running out writes back 0, which lets a caller tell this from a Cancel that was clicked.
    EXPECT_EQ(seconds, 0);

    // Modeless: shown at once, deleting itself and closing the main window.
    seconds = 30;
    app->ShowMessageDialogEx("本局结束", "查看成绩", "退出", "http://r.test/s", false, &seconds, 65,
                             0, 0, false, false);
    // Checked without pumping the loop: the call returns with the box already alive.
    ASSERT_EQ(CModelessMessageDlg::LiveCount(), 1);
    auto* box = win->widget.findChild<CModelessMessageDlg*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetUrl(), "http://r.test/s");
    EXPECT_EQ(box->GetCountdown(), 30);
    box->findChild<QPushButton*>("1")->click();
    ASSERT_TRUE(PumpUntil([&] { return win->closes == 1; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"http://r.test/s"}));
    // An unsigned page passes through MakeSignedUrl as well, with false, and comes back unchanged.
    EXPECT_EQ(app->signRequests, (std::vector<bool>{false}));
}

} // namespace
