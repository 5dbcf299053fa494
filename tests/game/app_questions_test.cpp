// The game's two timed questions with the framework's real timed box: each
// answers by itself when its countdown runs out, and the first box is moved
// over the middle of the table.
#include "game/session/CardGameApp.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/ui/MessageDlg.h"
#include "platform/qt/Sound.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class SilentSink : public krel::SoundSink {
public:
    bool PlayWave(const QByteArray&, int) override { return true; }
    bool IsPlaying() const override { return false; }
    void Stop() override {}
};

class TableFrame : public CMainWindowAccess {
public:
    krel::MessageTarget GetWindowTarget() const override { return krel::kNoTarget; }
    QWidget* GetWindowWidget() override { return nullptr; }
    int GetTableClockTimerId() override { return 0; }
    void GetTableViewSize(int& w, int& h) override {
        w = 819;
        h = 700;
    }
    void ResetTableView() override {}
    krel::MessageTarget GetChatViewTarget() override { return krel::kNoTarget; }
    int PlayTableSound(int) override { return 1; }
};

class QuestionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        SetExeFolderOverride(dir.path().toStdString() + "/");
        krel::SetSoundSink(&sink);
        krel::SetTimerBackend(&clock);
        InstallMessageDialogService();
        app = std::make_unique<CCardGameApp>();
        app->SetMainWindow(&frame);
    }
    void TearDown() override {
        app->SetMainWindow(nullptr);
        app.reset();
        CGameApp::SetMessageDialogRunner({});
        krel::SetTimerBackend(nullptr);
        krel::SetSoundSink(nullptr);
        SetExeFolderOverride("");
    }
    // Once the box is up, lets `ms` pass on the clock and notes what was seen.
    void WhileOpen(std::int64_t ms, std::function<void(QDialog*)> look = {}) {
        QTimer::singleShot(0, [this, ms, look] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            boxPos = box->pos();
            boxSize = box->size();
            if (look) {
                look(box);
            }
            clock.Advance(ms);
            if (box == QApplication::activeModalWidget() && box->isVisible()) {
                stillOpen = true;
                box->reject(); // do not hang the test
            }
        });
    }

    QTemporaryDir dir;
    SilentSink sink;
    krel::VirtualClock clock;
    TableFrame frame;
    std::unique_ptr<CCardGameApp> app;
    QPoint boxPos;
    QSize boxSize;
    bool stillOpen = false;
};

TEST_F(QuestionsTest, TheDeclareQuestionAnswersByItselfAfterFifteenSeconds) {
    bool spaceSwallowed = false;
    WhileOpen(14999, [&](QDialog* box) {
        // Space while the question is open does nothing.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(box, &press);
        spaceSwallowed = box->isVisible();
    });
    const int early = app->AskDeclareOppositeNoOpen();
    EXPECT_TRUE(stillOpen) << "answered before its time";
    EXPECT_TRUE(spaceSwallowed);
    EXPECT_EQ(early, IDCANCEL);
    CCardGameApp::SetQuestionOpen(false);

    stillOpen = false;
    WhileOpen(15000);
    const int answer = app->AskDeclareOppositeNoOpen();
    CCardGameApp::SetQuestionOpen(false);
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(answer, IDCANCEL); // type 4 keeps Cancel ("否"), which the countdown chooses
    // Centred over the table, 130 pixels lower, as the hook placed it.
    EXPECT_EQ(boxPos, QPoint((819 - boxSize.width()) / 2, (700 - boxSize.height()) / 2 + 130));
}

TEST_F(QuestionsTest, TheThrowWarningAnswersByItselfWithTheCallersCountdown) {
    WhileOpen(7999);
    EXPECT_EQ(app->ConfirmThrowWithoutOpen(8, 3), IDCANCEL);
    EXPECT_TRUE(stillOpen) << "answered before its time";
    stillOpen = false;
    WhileOpen(8000);
    EXPECT_EQ(app->ConfirmThrowWithoutOpen(8, 3), IDCANCEL);
    EXPECT_FALSE(stillOpen);
    EXPECT_FALSE(app->IsBoxHookInstalled());
}

} // namespace
