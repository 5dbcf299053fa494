/*
 * Checks the wait dialog as a user would see it: its geometry, automatic hiding, turning bar, skin
 * and texts, largely by reading pixels from grabbed images. Texts arrive either through a direct
 * ShowText call or through the shared mailbox, whose nudge is handled when the Qt event loop runs.
 * Timing tests install a virtual clock and advance it by hand. The last test joins the parts: the
 * communication thread fills the mailbox while the user-interface thread sits in a blocking wait.
 */
#include "framework/ui/WaitDialog.h"

#include "platform/core/MessageQueue.h"
#include "platform/qt/Color.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Timers.h"
#include "platform/qt/Wait.h"
#include "platform/qt/qt_test_app.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

#include <set>

namespace {

// Enough for this file, since its tests send the thread wait texts and a quit message but no
// socket records.
void NoRecords(krel::WParam, krel::LParam) {}

class WaitDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs an application object before the first widget is created, so this comes ahead
        // of the dialogs.
        krel::test::EnsureQtApp();
        krel::InstallQtDispatcher();
        mailbox = std::make_shared<CWaitTextMailbox>();
    }
    std::shared_ptr<CWaitTextMailbox> mailbox;
};

TEST_F(WaitDialogTest, TemplateGeometryInPixels) {
    CWaitDlg dlg(mailbox);
    EXPECT_EQ(dlg.size(), QSize(311, 68));
    EXPECT_EQ(dlg.Bar().geometry(), QRect(8, 48, 296, 14));
    // The text control is looked up by its object name, which is its numeric id written in
    // decimal.
    auto* text = dlg.findChild<QWidget*>(QString::number(CWaitDlg::kTextId));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->geometry(), QRect(26, 18, 261, 27));
}

TEST_F(WaitDialogTest, AutoHideKeepsItsTimeWhenAStayingTextFollows) {
    krel::VirtualClock clock;
    krel::SetTimerBackend(&clock);
    {
        // The inner block destroys the dialog while the virtual clock is still installed, so its
        // timers never outlive the clock they run on.
        CWaitDlg dlg(mailbox);
        dlg.InitDialog("");
        dlg.ShowText("a", 3);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.Bar().IsRunning());
        clock.Advance(1000);
        // Zero seconds sets no new hide time and leaves the running one alone. The first text was
        // due to hide at 3000 ms: 1000 + 1999 = 2999 is still visible, and one more millisecond
        // hides the dialog.
        dlg.ShowText("b", 0);
        EXPECT_EQ(dlg.GetText(), "b");
        clock.Advance(1999);
        EXPECT_TRUE(dlg.isVisible());
        clock.Advance(1);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(dlg.IsHideTimerRunning());
        EXPECT_FALSE(dlg.Bar().IsRunning());

        // A staying text stays.
        dlg.ShowText("c", 0);
        clock.Advance(60000);
        EXPECT_TRUE(dlg.isVisible());
        dlg.HideDialog();
        EXPECT_FALSE(dlg.isVisible());
    }
    krel::SetTimerBackend(nullptr);
}

TEST_F(WaitDialogTest, BarTurnsEveryPeriodWhileShown) {
    krel::VirtualClock clock;
    krel::SetTimerBackend(&clock);
    {
        CWaitDlg dlg(mailbox);
        dlg.InitDialog("");
        dlg.ShowText("x", 0);
        EXPECT_EQ(dlg.Bar().GetPeakCell(), 3);
        // One period is 200 ms and moves the peak by one cell, from 3 to 4. The next 400 ms are
        // two periods: 5, then round to 0.
        clock.Advance(200);
        EXPECT_EQ(dlg.Bar().GetPeakCell(), 4);
        clock.Advance(400);
        EXPECT_EQ(dlg.Bar().GetPeakCell(), 0);
    }
    krel::SetTimerBackend(nullptr);
}

TEST_F(WaitDialogTest, WithoutABackgroundPictureTheDialogIsFaceColoured) {
    CWaitDlg dlg(mailbox);
    dlg.InitDialog("");
    EXPECT_FALSE(dlg.HasBackground());
    const QImage img = dlg.grab().toImage();
    // Both sample points lie outside the text (x 26 to 286) and the bar (y 48 to 61), so they show
    // pure background.
    EXPECT_EQ(krel::FromQRgb(img.pixel(2, 2)), CWaitDlg::kButtonFace);
    EXPECT_EQ(krel::FromQRgb(img.pixel(305, 30)), CWaitDlg::kButtonFace);
}

TEST_F(WaitDialogTest, MailboxTextsAreShownByTheEventLoopNudge) {
    CWaitDlg dlg(mailbox);
    dlg.InitDialog("");
    mailbox->Push(std::string("第一"), 0);
    // Pushing only posts a nudge; the text is fetched and shown when the event loop handles it.
    EXPECT_FALSE(dlg.isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.GetText(), "第一");
    // An item without text is the request to hide the dialog.
    mailbox->Push(std::nullopt, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(WaitDialogTest, SkinGivesTheBackgroundPictureAndTheBarColours) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/skin1/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // Much smaller than the 311 by 68 dialog, so the far sample point tells stretching from mere
    // placing.
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(folder + "wait.bmp")));
    {
        // The block closes the stream, which writes the file out before the dialog reads it. The
        // blank after the picture's name is deliberate: the name must be trimmed, or the file
        // would not be found.
        std::ofstream ini(folder + "skin.ini");
        ini << "[BitmapResource]\nCommDlgBK = wait.bmp \n[CommColors]\nWaitBarfg=200 0 0\n"
               "WaitBarbg=0 0 0\n";
    }
    {
        std::ofstream ini(folder + "plain.ini");
        ini << "[SKIN]\nName=plain\n";
    }
    CWaitDlg dlg(mailbox);
    dlg.InitDialog(folder + "skin.ini");
    EXPECT_TRUE(dlg.HasBackground());
    EXPECT_EQ(dlg.Bar().GetPeak(), krel::Rgb(200, 0, 0));
    EXPECT_EQ(dlg.Bar().GetBackground(), krel::Rgb(0, 0, 0));
    const QImage img = dlg.grab().toImage();
    // Stretched over the whole client area, also where the picture is smaller.
    EXPECT_EQ(krel::FromQRgb(img.pixel(2, 2)), krel::Rgb(10, 200, 30));
    EXPECT_EQ(krel::FromQRgb(img.pixel(305, 30)), krel::Rgb(10, 200, 30));

    // A skin without the key: the plain face colour and the default bar.
    dlg.SetSkinPath(folder + "plain.ini");
    EXPECT_FALSE(dlg.HasBackground());
    EXPECT_EQ(dlg.Bar().GetPeak(), CWaitDlg::kDefaultBarPeak);
    EXPECT_EQ(krel::FromQRgb(dlg.grab().toImage().pixel(2, 2)), CWaitDlg::kButtonFace);
}

// The user-interface thread blocks; a status text sent meanwhile through the
// communication thread appears, and the bar keeps turning, in grabs made
// between the slices of the wait.
TEST_F(WaitDialogTest, TextAndBarChangeOnScreenWhileTheThreadBlocks) {
    // Thread and dialog share one mailbox, which is the only path the second text takes to the
    // screen.
    auto thread = CGameCommThread::Begin(mailbox, NoRecords);
    ASSERT_TRUE(thread);
    CWaitDlg dlg(mailbox);
    dlg.InitDialog("");
    dlg.ShowText("甲", 0);

    const QRect textArea(26, 18, 261, 27);
    const QImage first = dlg.grab().toImage();
    const QImage firstText = first.copy(textArea);
    bool sentSecond = false;
    bool textChanged = false;
    std::set<int> peaks;
    dlg.SetRepaintObserver([&] {
        const QImage now = dlg.grab().toImage();
        // The bar's first cell colour tells where the peak is.
        peaks.insert(dlg.Bar().GetPeakCell());
        // The bar starts at (8, 48), so this pixel lies 2 across and 7 down inside its first cell,
        // which is 296 / 6 = 49 pixels wide.
        EXPECT_EQ(krel::FromQRgb(now.pixel(10, 55)), dlg.Bar().GetCell(0));
        // The text is sent from the first repaint, when the wait is already running, so it cannot
        // have been delivered by anything before the wait.
        if (!sentSecond) {
            sentSecond = true;
            krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_WAITTEXT,
                                reinterpret_cast<krel::WParam>(new std::string("乙乙乙乙")), 0,
                                CGameCommThread::ReleaseWaitText);
        } else if (dlg.GetText() == "乙乙乙乙" && now.copy(textArea) != firstText) {
            textChanged = true;
        }
    });
    // Ends early once the new text is visible in the pixels and three different peak positions
    // were seen; ten seconds is the upper limit.
    const bool done = krel::BlockingWait(10000, [&] { return textChanged && peaks.size() >= 3; });
    // The observer refers to locals declared after the dialog, which are destroyed before it, so
    // it is removed here.
    dlg.SetRepaintObserver({});
    EXPECT_TRUE(done);
    EXPECT_TRUE(textChanged);
    EXPECT_GE(peaks.size(), 3u);

    krel::PostMessageTo(thread->GetThreadTarget(), WM_COMM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForExit(5000));
}

} // namespace
