// The slide-in popup on a stepped clock: rising 5 px every 20 ms, the stay,
// the fall and its self-deletion, the hooks, the left edge of further popups,
// an early hide, the gradient; and the see-cards request popup with its
// portrait, name, link colours and the one answer it posts to its owner.

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/ui/LinkLabel.h"
#include "framework/ui/SkinButton.h"
#include "framework/ui/SlidePopup.h"
#include "platform/core/MessageQueue.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Sound.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs slide-in popups on a virtual clock and checks window geometry, timers, hooks and posted
// answers after exact numbers of steps. PopupTest installs the clock and a made-up screen before a
// popup is built, and its teardown runs the clock on until whatever is showing has slid away.
// TestSlide reports hook calls and its own destruction through pointers supplied by the test.
// LookCardTest adds a temporary folder tree, an application with one seated player, a recording
// sound sink and a message owner. A press on a link there travels through the message queue, so
// the owner sees it only after the test dispatches.
constexpr QRect kWorkArea(0, 0, 1920, 1040);

// A popup with a blank template 1 that writes down its hooks.
class TestSlide : public CSlideMsgDlg {
public:
    // Both pointers are borrowed and either may be null. A non-null one must outlive the popup,
    // because the hooks and the destructor write through it.
    TestSlide(std::vector<std::string>* log, bool* gone) : m_log(log), m_gone(gone) {}
    ~TestSlide() override {
        if (m_gone != nullptr)
            *m_gone = true;
    }
    void OnRiseHalf() override { Note("riseHalf"); }
    void OnRiseComplete() override { Note("riseComplete"); }
    void OnFallTwoThirds() override { Note("fallTwoThirds"); }
    void OnFallHalf() override { Note("fallHalf"); }

protected:
    // Succeeds for id 1 alone, which lets a test ask for id 2 to make ShowPopup fail.
    bool CreateTemplate(unsigned id) override { return id == 1; }

private:
    // Adds the window height at the moment of the call, so an entry such as "riseHalf@60" proves
    // both which hook ran and at which step.
    void Note(const char* what) {
        if (m_log != nullptr)
            m_log->push_back(std::string(what) + "@" + std::to_string(GetWindowRect().Height()));
    }
    std::vector<std::string>* m_log;
    bool* m_gone;
};

class PopupTest : public ::testing::Test {
protected:
    // The clock and screen go in before any popup exists, since a popup already knows its left
    // edge before ShowPopup is called.
    void SetUp() override {
        krel::test::EnsureQtApp();
        krel::SetTimerBackend(&clock);
        krel::ScreenInfo screen;
        screen.width = 1920;
        screen.height = 1080;
        // The work area ends at 1040 while the screen ends at 1080, so a popup placed against the
        // wrong one of the two would fail the geometry checks.
        screen.workArea = kWorkArea;
        krel::SetScreenOverride(screen);
    }
    // The order matters: the popups need the virtual clock to finish sliding and delete
    // themselves, so it is detached last. One minute outlasts the longest case here, a 30 s stay
    // plus a rise and a fall of 320 ms each.
    void TearDown() override {
        // Whatever is still up slides away.
        clock.Advance(60000);
        krel::SetScreenOverride(std::nullopt);
        krel::SetTimerBackend(nullptr);
    }
    // One tick is one movement step, 20 ms and 5 px, so n ticks move the edge by 5 * n pixels.
    void Tick(int n = 1) { clock.Advance(CSlideMsgDlg::kMovePeriodMs * n); }

    krel::VirtualClock clock;
};

// Follows the default size through its whole life: 120 / 5 = 24 steps up, a stay of 3000 ms, then
// 24 steps down.
TEST_F(PopupTest, RisesStaysFallsAndDeletesItself) {
    std::vector<std::string> log;
    bool gone = false;
    const int before = CSlideMsgDlg::GetOpenCount();
    // Allocated with new because a shown popup deletes itself; the QPointer turns null when that
    // happens, so the test can look without touching freed memory.
    QPointer<TestSlide> popup = new TestSlide(&log, &gone);
    // With a width of 240 this leaves a gap of 10 px at the right of the screen.
    EXPECT_EQ(popup->GetLeft(), 1920 - 250);
    ASSERT_TRUE(popup->ShowPopup(1, nullptr));
    EXPECT_EQ(CSlideMsgDlg::GetOpenCount(), before + 1);
    // ShowPopup only starts the movement; the window appears with the first step, when it has a
    // height.
    EXPECT_FALSE(popup->isVisible());
    for (int tick = 1; tick <= 23; ++tick) {
        Tick();
        ASSERT_EQ(popup->GetWindowRect().Height(), 5 * tick) << tick;
        // The bottom edge stays at 1040 while the top climbs: at tick 3 the top is 1025 and the
        // height 15.
        EXPECT_EQ(popup->geometry(), QRect(1670, 1040 - 5 * tick, 240, 5 * tick)) << tick;
        EXPECT_TRUE(popup->isVisible());
        // The half-way hook belongs to step 12, where 12 * 5 = 60 is half of 120.
        EXPECT_EQ(log.size(), tick < 12 ? 0u : 1u) << tick;
    }
    EXPECT_EQ(log, std::vector<std::string>{"riseHalf@60"});
    Tick(); // the 24th step reaches the full height: the stay begins
    EXPECT_EQ(log.back(), "riseComplete@120");
    EXPECT_EQ(popup->geometry(), QRect(1670, 920, 240, 120));
    EXPECT_TRUE(popup->IsTimerRunning(CSlideMsgDlg::kStayTimer));
    EXPECT_FALSE(popup->IsTimerRunning(CSlideMsgDlg::kMoveTimer));
    // Stopping 1 ms short and then adding it pins the default stay to exactly 3000 ms.
    clock.Advance(2999);
    // IsRising stays true through the whole stay; it changes only when the fall begins.
    EXPECT_TRUE(popup->IsRising());
    clock.Advance(1);
    EXPECT_FALSE(popup->IsRising());
    // The end of the stay only turns the direction. The first loss of height comes one tick later,
    // 120 - 5 = 115.
    for (int j = 1; j <= 23; ++j) {
        Tick();
        ASSERT_FALSE(popup.isNull()) << j;
        EXPECT_EQ(popup->GetWindowRect().Height(), 120 - 5 * j) << j;
    }
    // On the way down the hooks come at 80, two thirds of 120, and at 60, and each is logged once
    // although the height keeps falling past it.
    EXPECT_EQ(log, (std::vector<std::string>{"riseHalf@60", "riseComplete@120", "fallTwoThirds@80",
                                             "fallHalf@60"}));
    // The 24th falling step brings the height to 0, which ends the popup's life.
    Tick();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(CSlideMsgDlg::GetOpenCount(), before);
}

// The left edge is settled at construction from the popups open then: with none open it is 1670,
// with one open 1660. A popup built earlier keeps its place even if another shows first.
TEST_F(PopupTest, FurtherPopupsStandTenPixelsFurtherLeft) {
    auto* first = new TestSlide(nullptr, nullptr);
    auto* early = new TestSlide(nullptr, nullptr); // made before the first shows
    ASSERT_TRUE(first->ShowPopup(1, nullptr));
    auto* second = new TestSlide(nullptr, nullptr);
    EXPECT_EQ(early->GetLeft(), 1670);
    EXPECT_EQ(second->GetLeft(), 1660);
    ASSERT_TRUE(second->ShowPopup(1, nullptr));
    Tick();
    EXPECT_EQ(second->geometry().left(), 1660);
    delete early; // never shown: the caller's to delete, and it counts nothing
    EXPECT_EQ(CSlideMsgDlg::GetOpenCount(), 2);
    // Ten seconds cover a whole default life of 480 + 3000 + 480 = 3960 ms.
    clock.Advance(10000);
    EXPECT_EQ(CSlideMsgDlg::GetOpenCount(), 0);
}

TEST_F(PopupTest, BeginHideDuringTheRiseTurnsAtOnce) {
    std::vector<std::string> log;
    bool gone = false;
    auto* popup = new TestSlide(&log, &gone);
    ASSERT_TRUE(popup->ShowPopup(1, nullptr));
    Tick(10);
    ASSERT_EQ(popup->GetWindowRect().Height(), 50);
    // The fall starts from the height reached, so the next step gives 50 - 5 = 45 and not a jump
    // to full height.
    popup->BeginHide();
    Tick();
    EXPECT_EQ(popup->GetWindowRect().Height(), 45);
    EXPECT_FALSE(popup->IsTimerRunning(CSlideMsgDlg::kStayTimer));
    // Eight more steps leave 45 - 40 = 5 px, so the popup must still exist; the ninth brings it to
    // 0.
    Tick(8);
    EXPECT_FALSE(gone);
    Tick();
    EXPECT_TRUE(gone);
    // Neither the half-way rise nor the stay came; the fall's hooks came at once.
    EXPECT_EQ(log, (std::vector<std::string>{"fallTwoThirds@45", "fallHalf@45"}));
}

TEST_F(PopupTest, SizeLeftRaisedBottomAndShowTimeAreKept) {
    auto* popup = new TestSlide(nullptr, nullptr);
    popup->SetSize(160, 80);
    popup->SetLeft(100);
    popup->RaiseBottom(20);
    // Raises add up: 1040 - 20 - 10 = 1010.
    popup->RaiseBottom(10);
    // The setter takes seconds, the getter gives milliseconds.
    popup->SetShowTime(30);
    EXPECT_EQ(popup->GetShowTime(), 30000);
    ASSERT_TRUE(popup->ShowPopup(1, nullptr));
    EXPECT_EQ(popup->GetWindowRect().bottom, 1010);
    // A height of 80 needs 80 / 5 = 16 steps, and its top then stands at 1010 - 80 = 930.
    Tick(16);
    EXPECT_EQ(popup->geometry(), QRect(100, 930, 160, 80));
    // One millisecond before the 30 s are over the popup must neither have turned nor moved. The
    // teardown lets it finish.
    clock.Advance(29999);
    EXPECT_TRUE(popup->IsRising());
    EXPECT_EQ(popup->geometry(), QRect(100, 930, 160, 80));
}

TEST_F(PopupTest, AFailedTemplateStartsNothing) {
    // It can live on the stack because a popup that was never shown does not delete itself and
    // remains the caller's.
    TestSlide popup(nullptr, nullptr);
    const int before = CSlideMsgDlg::GetOpenCount();
    EXPECT_FALSE(popup.ShowPopup(2, nullptr));
    EXPECT_EQ(CSlideMsgDlg::GetOpenCount(), before);
    EXPECT_FALSE(popup.IsTimerRunning(CSlideMsgDlg::kMoveTimer));
    // Asking an unshown popup to hide must not start the movement either, since that would end in
    // self-deletion.
    popup.BeginHide();
    EXPECT_FALSE(popup.IsTimerRunning(CSlideMsgDlg::kMoveTimer));
}

TEST_F(PopupTest, TheUpperHalfIsTheMainColourAndTheLowerHalfFadesToTheBottomColour) {
    auto* popup = new TestSlide(nullptr, nullptr);
    popup->SetSize(160, 80);
    // Colours are stored as 0x00BBGGRR, so 0x808000 means blue 128, green 128, red 0, which is
    // qRgb(0, 128, 128) below.
    popup->SetMainColor(0x808000);
    popup->SetBottomColor(0xFFFFFF);
    ASSERT_TRUE(popup->ShowPopup(1, nullptr));
    Tick(16);
    const QImage img = popup->grab().toImage();
    ASSERT_EQ(img.size(), QSize(160, 80));
    const int f = CSlideMsgDlg::kFrame;
    const int h = 80 - 2 * f; // the client's height
    // The first and the last row of the upper half: both must be the plain main colour, with no
    // fade yet.
    for (int y : {0, h / 2 - 1})
        EXPECT_EQ(img.pixel(f + 50, f + y), qRgb(0, 128, 128)) << y;
    const QRgb low = img.pixel(f + 50, f + h - 1);
    EXPECT_GT(qRed(low), 240);
    EXPECT_GT(qBlue(low), 240);
    // Three quarters down is the middle of the fade. Red runs from 0 to 255 there, so it should be
    // near 128, and the wide bounds leave room for the way the fade is stepped.
    const QRgb mid = img.pixel(f + 50, f + 3 * h / 4);
    EXPECT_GT(qRed(mid), 60);
    EXPECT_LT(qRed(mid), 200);
    // The modal frame around it.
    EXPECT_EQ(img.pixel(0, 0), krel::ToQColor(krel::GetSysColor(krel::COLOR_3DLIGHT)).rgb());
    EXPECT_EQ(img.pixel(159, 79), krel::ToQColor(krel::GetSysColor(krel::COLOR_3DDKSHADOW)).rgb());
}

// ---- the see-cards request popup ----

class TestApp : public CGameApp {
public:
    TestApp() : CGameApp("krel", 21355, 4, 0) {}
};

// Keeps the wave bytes instead of playing them, so a test can compare which sound was asked for
// and how often.
class RecordingSink : public krel::SoundSink {
public:
    bool PlayWave(const QByteArray& wave, int) override {
        played.push_back(wave);
        return true;
    }
    bool IsPlaying() const override { return false; }
    void Stop() override {}
    std::vector<QByteArray> played;
};

// Stands in for the window that opened the popup. The user's id arrives in wParam and the
// decision, 1 or 0, in lParam.
class Owner : public krel::MessageReceiver {
public:
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override {
        answers.push_back({msg, static_cast<int>(wParam), static_cast<int>(lParam)});
        return 0;
    }
    struct Answer {
        std::uint32_t msg;
        int user;
        int allow;
        bool operator==(const Answer&) const = default;
    };
    std::vector<Answer> answers;
};

QByteArray TinyWave() {
    // The length is given explicitly because the literal contains zero bytes, at which a plain C
    // string would end.
    QByteArray w("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
                 "data\0\0\0\0",
                 44);
    return w;
}

class LookCardTest : public PopupTest {
protected:
    // The base setup comes first, then the folder overrides, then the application, so that the
    // application is built with the temporary folders already in force.
    void SetUp() override {
        PopupTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        const std::string root = dir.path().toStdString() + "/";
        SetSystemFolderOverride(root + "system/");
        QDir().mkpath(dir.filePath("system"));
        QDir().mkpath(dir.filePath("hall/Share/Image/portrait"));
        QDir().mkpath(dir.filePath("sounds"));
        // The hall program is not created; the path only has to lead to the hall folder, under
        // which WritePortrait puts its pictures.
        krel::WriteProfileString("SYSTEM", "ExePath", root + "hall/hall.exe",
                                 root + "system/rowk.ini");
        QFile wave(dir.filePath("sounds/29010.wav"));
        ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
        wave.write(TinyWave());
        wave.close();
        SetSoundFolderOverride(root + "sounds/");
        krel::SetSoundSink(&sink);
        app = std::make_unique<TestApp>();
        PLAYERINFO& seat = app->m_Seats[2];
        std::memset(&seat, 0, sizeof seat);
        // Open(3) finds this seat by its user id; the chair number 2 and the portrait number 5
        // differ from it, so mixing them up would show.
        seat.nUserID = 3;
        seat.nChairNo = 2;
        seat.nPortrait = 5;
        krel::Utf8ToGbkField("张三", seat.szUserName, sizeof seat.szUserName);
        queue = std::make_shared<krel::MessageQueue>();
        target = krel::RegisterTarget(owner, queue);
    }
    // The base teardown runs first because popups still sliding away may need the application, the
    // sink and the target, which are taken down after it.
    void TearDown() override {
        PopupTest::TearDown();
        krel::UnregisterTarget(target);
        app.reset();
        krel::SetSoundSink(nullptr);
        SetSoundFolderOverride("");
        SetSystemFolderOverride("");
    }
    // Portrait 5 becomes 5_0.bmp. Call it before Open, so that the file is there when the popup
    // looks for it.
    void WritePortrait(int number, QRgb colour) {
        QImage img(32, 32, QImage::Format_RGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(
            dir.filePath(QString("hall/Share/Image/portrait/%1_0.bmp").arg(number)), "BMP"));
    }
    // Returns the popup at full height, 16 steps for 80 px, with a 30 s stay ahead, so it cannot
    // vanish while a test examines it. It deletes itself later.
    CLookCardDlg* Open(int userId) {
        auto* dlg = new CLookCardDlg(target);
        dlg->m_nUserId = userId;
        dlg->SetMainColor(0x808000);
        dlg->SetBottomColor(0x808000);
        dlg->SetSize(160, 80);
        dlg->SetShowTime(30);
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(dlg->ShowPopup(CLookCardDlg::kTemplateId, nullptr));
        Tick(16);
        return dlg;
    }
    // Sends a press without a release, and sendEvent delivers it before returning, so the link
    // must act on the press itself.
    static void Press(QWidget* w) {
        const QPoint at(3, 3);
        QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }

    QTemporaryDir dir;
    RecordingSink sink;
    std::unique_ptr<TestApp> app;
    std::shared_ptr<krel::MessageQueue> queue;
    Owner owner;
    krel::MessageTarget target = krel::kNoTarget;
};

TEST_F(LookCardTest, ShowsTheRequesterAndPostsOneAnswer) {
    WritePortrait(5, qRgb(200, 10, 10));
    QPointer<CLookCardDlg> dlg = Open(3);
    EXPECT_EQ(dlg->GetNameLabel()->text(), QString::fromUtf8("张三"));
    EXPECT_EQ(dlg->GetPortrait().pixel(4, 4), qRgb(200, 10, 10));
    EXPECT_EQ(dlg->GetDlgItem(CLookCardDlg::IDC_PORTRAIT)->geometry().topLeft(), QPoint(3, 3));
    EXPECT_EQ(dlg->GetDlgItem(CLookCardDlg::IDC_AGREE)->geometry(), QRect(50, 42, 33, 12));
    EXPECT_EQ(dlg->GetDlgItem(CLookCardDlg::IDC_REFUSE)->geometry(), QRect(111, 42, 33, 12));
    EXPECT_EQ(dlg->GetDlgItem(CLookCardDlg::IDC_NAME)->geometry(), QRect(41, 12, 128, 12));

    Press(dlg->GetAgreeLabel());
    // The answer is posted, not sent, so the owner receives it only when the queue is run.
    queue->DispatchPending();
    ASSERT_EQ(owner.answers.size(), 1u);
    EXPECT_EQ(owner.answers[0], (Owner::Answer{WM_LOOKCARD_ANSWER, 3, 1}));
    ASSERT_EQ(sink.played.size(), 1u);
    EXPECT_EQ(sink.played[0], TinyWave());
    EXPECT_FALSE(dlg->IsRising());
    // A second click while it slides away answers nothing more.
    Press(dlg->GetRefuseLabel());
    // Falling from 80 px takes 16 * 20 = 320 ms, so a second is enough for the popup to go.
    clock.Advance(1000);
    queue->DispatchPending();
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(owner.answers.size(), 1u);
}

// The seat names portrait 5 but no such file is written, so the built-in picture has to take its
// place.
TEST_F(LookCardTest, RefuseWithoutAPortraitFile) {
    QPointer<CLookCardDlg> dlg = Open(3);
    EXPECT_EQ(dlg->GetPortrait(), CLookCardDlg::DefaultPortrait());
    Press(dlg->GetRefuseLabel());
    queue->DispatchPending();
    EXPECT_EQ(owner.answers, (std::vector<Owner::Answer>{{WM_LOOKCARD_ANSWER, 3, 0}}));
}

TEST_F(LookCardTest, ARunOutStaySendsNothingAndAGoneOwnerIsNoFault) {
    QPointer<CLookCardDlg> dlg = Open(9); // not at the table: no name, default portrait
    EXPECT_TRUE(dlg->GetNameLabel()->text().isEmpty());
    // Longer than the 30 s stay and the 320 ms fall together, with no link pressed.
    clock.Advance(40000);
    queue->DispatchPending();
    EXPECT_TRUE(dlg.isNull());
    EXPECT_TRUE(owner.answers.empty());

    dlg = Open(3);
    // The owner leaves while the popup is still up; the press must then be harmless and reach
    // nobody.
    krel::UnregisterTarget(target);
    Press(dlg->GetAgreeLabel());
    queue->DispatchPending();
    EXPECT_TRUE(owner.answers.empty());
}

TEST_F(LookCardTest, LinkColoursAndCursors) {
    CLookCardDlg* dlg = Open(3);
    for (CLinkLabel* link : {dlg->GetAgreeLabel(), dlg->GetRefuseLabel()}) {
        EXPECT_EQ(link->GetTextColour(), 0u);
        EXPECT_EQ(link->m_crHover, 0xFFFFFFu);
        EXPECT_TRUE(link->HasLinkCursor());
    }
    CLinkLabel* name = dlg->GetNameLabel();
    // One colour for every state and no link cursor make the name look like plain text, though it
    // is a link label too.
    EXPECT_EQ(name->m_crLink, 0xFFFFFFu);
    EXPECT_EQ(name->m_crVisited, 0xFFFFFFu);
    EXPECT_EQ(name->m_crHover, 0xFFFFFFu);
    EXPECT_FALSE(name->HasLinkCursor());
    dlg->BeginHide();
}

} // namespace
