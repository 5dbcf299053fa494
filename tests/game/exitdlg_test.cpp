/*
 * Checks both sides of asking to leave a running game: the window that sends a request with a
 * reason, the text built from that reason, and the popup that answers it. The first fixture sets
 * the shared count of requests left around each test and gives the window a sender that records
 * reasons. The second builds the popup with callbacks that record replies, sounds and hides.
 * Popups go away through deferred deletion, so a test flushes those events before it checks that
 * one is gone.
 */
#include "framework/ui/LinkLabel.h"
#include "game/dialogs/ExitDlgs.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/qt_test_app.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace krel;

namespace {

class ExitRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureQtApp();
        // The count is kept outside the dialogs, so it has to be set for each test and put back in
        // TearDown, or one test's request would change the next.
        SetExitRequestsLeft(1);
    }
    void TearDown() override { SetExitRequestsLeft(0); }

    // Runs the modal window and presses a button once it is up.
    int RunAndPress(CExitRequestDlg& dlg, QPushButton* button, const QString& reason = {}) {
        // The zero timer fires only once exec() runs its event loop, so the click reaches a window
        // that is already modal. With dlg as context, the callback is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, &dlg, [&dlg, button, reason] {
            dlg.ReasonEdit()->setText(reason);
            button->click();
        });
        return dlg.exec();
    }

    std::vector<std::string> sent;
    // What the sender reports back; a test sets it to false to play a failed send.
    bool sendResult = true;
    // The callable holds a pointer to the fixture, so it must not be called after the test ends.
    // It copies the reason into a string because a string_view doesn't own its characters.
    std::function<bool(std::string_view)> Sender() {
        return [this](std::string_view reason) {
            sent.emplace_back(reason);
            return sendResult;
        };
    }
};

TEST_F(ExitRequestTest, RequestSendsTheReasonUsesTheRequestUpAndStaysInTheGame) {
    CExitRequestDlg dlg(Sender());
    EXPECT_EQ(RunAndPress(dlg, dlg.RequestButton(), QStringLiteral("家里有事")), QDialog::Accepted);
    EXPECT_EQ(sent, std::vector<std::string>{"家里有事"});
    EXPECT_EQ(GetExitRequestsLeft(), 0);

    // A second close attempt in the same game: the count is 0 and the button is off.
    CExitRequestDlg again(Sender());
    // Called directly instead of through exec(), so the button's text and state can be checked
    // without a modal loop.
    again.OnInitDialog();
    EXPECT_EQ(again.RequestButton()->text(), QStringLiteral("请求退出(0)"));
    EXPECT_FALSE(again.RequestButton()->isEnabled());
    // Calling OnOK() goes past the disabled button: the count of 0 must stop the request by
    // itself. The sender still has one entry afterwards and the count doesn't drop below 0.
    again.OnOK();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(GetExitRequestsLeft(), 0);
}

TEST_F(ExitRequestTest, ButtonTextShowsTheRequestsLeft) {
    CExitRequestDlg dlg(Sender());
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.RequestButton()->text(), QStringLiteral("请求退出(1)"));
    EXPECT_TRUE(dlg.RequestButton()->isEnabled());
}

TEST_F(ExitRequestTest, AFailedRequestStillEndsTheWindowAndUsesTheCountUp) {
    // The sender's false answer changes neither the result code nor the count: the one request is
    // spent all the same.
    sendResult = false;
    CExitRequestDlg dlg(Sender());
    EXPECT_EQ(RunAndPress(dlg, dlg.RequestButton()), QDialog::Accepted);
    // An empty reason goes out empty (the sender sends a field of zeros).
    EXPECT_EQ(sent, std::vector<std::string>{""});
    EXPECT_EQ(GetExitRequestsLeft(), 0);
}

TEST_F(ExitRequestTest, ContinueAndForceQuitSendNothing) {
    {
        CExitRequestDlg dlg(Sender());
        // The typed "x" must be discarded, since this button closes the window without calling the
        // sender.
        EXPECT_EQ(RunAndPress(dlg, dlg.ContinueButton(), QStringLiteral("x")), QDialog::Rejected);
    }
    {
        CExitRequestDlg dlg(Sender());
        EXPECT_EQ(RunAndPress(dlg, dlg.ForceQuitButton()), kExitForceQuit);
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(GetExitRequestsLeft(), 1);
}

TEST_F(ExitRequestTest, ReasonHoldsAtMostSixtyGbkBytesWithoutSplittingACharacter) {
    const struct {
        std::string typed;
        std::string kept;
    } cases[] = {
        {std::string(60, 'a'), std::string(60, 'a')},
        {std::string(61, 'a'), std::string(60, 'a')},
    };
    for (const auto& c : cases) {
        CExitRequestDlg dlg(Sender());
        // The limit also holds for text set from code, not just for typed keys. An ASCII letter
        // takes one GBK byte, so 61 letters lose the last one.
        dlg.ReasonEdit()->setText(QString::fromStdString(c.typed));
        EXPECT_EQ(dlg.ReasonEdit()->text().toStdString(), c.kept);
        EXPECT_EQ(dlg.Reason(), c.kept);
    }
    // Thirty characters at two GBK bytes each fill the 60 bytes exactly. In these UTF-8 strings
    // each takes three bytes, hence the 29 * 3 in the cuts below.
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += "字";
    // With "ab" in front, 2 + 29 * 2 gives exactly 60 bytes, so the last character is dropped
    // whole.
    const struct {
        std::string typed;
        std::string kept;
    } wide[] = {
        {thirty, thirty},
        {thirty + "字", thirty},
        {"a" + thirty, "a" + thirty.substr(0, 29 * 3)}, // 59 bytes: the 30th character would split
        {"ab" + thirty, "ab" + thirty.substr(0, 29 * 3)},
    };
    for (const auto& c : wide) {
        CExitRequestDlg dlg(Sender());
        dlg.ReasonEdit()->setText(QString::fromStdString(c.typed));
        EXPECT_EQ(dlg.Reason(), c.kept);
        EXPECT_LE(Utf8ToGbk(dlg.Reason()).size(), 60u);
        dlg.OnInitDialog();
        dlg.OnOK();
        // Stops the test here if nothing was sent, because back() on an empty vector is undefined.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), c.kept);
        // OnOK() used up the single request; without this the next row would send nothing.
        SetExitRequestsLeft(1);
    }
}

TEST(ExitTexts, LeaveAskTextCutsTheReasonTo64GbkBytes) {
    EXPECT_EQ(MakeLeaveAskText("张三", "有事"), "[张三]请求退出,是否同意?\r\n\r\n有事\r\n");
    std::string longReason;
    for (int i = 0; i < 40; ++i)
        longReason += "字";
    // The limit applies to the reason alone, since the name and the fixed text come on top of it.
    // The reason offered is 1 + 40 * 2 = 81 bytes, and 1 + 31 * 2 = 63 are kept.
    const std::string text = MakeLeaveAskText("a", "b" + longReason);
    // "b" and 31 double-byte characters fit into 64 bytes; the 32nd would split.
    EXPECT_EQ(text, "[a]请求退出,是否同意?\r\n\r\nb" + longReason.substr(0, 31 * 3) + "\r\n");
}

class ExitReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureQtApp();
        owner = std::make_unique<QWidget>();
    }

    // Builds a popup for user 77 and value 9. The fields are set before OnInitDialog(), as the
    // mode decides the link texts. The QPointer turns null once the popup is deleted, which lets
    // tests watch its lifetime.
    QPointer<CExitReplyDlg> Make(int mode) {
        CExitReplyDlg::Actions actions;
        actions.sendReply = [this](int user, int value, int answer) {
            replies.emplace_back(user, value, answer);
            return true;
        };
        actions.playSound = [this](int id) { sounds.push_back(id); };
        // Closes the popup at once, so a test has no hiding step to wait for.
        actions.beginHide = [this](CExitReplyDlg& popup) {
            ++hides;
            popup.close();
        };
        auto* popup = new CExitReplyDlg(owner.get(), std::move(actions));
        popup->m_nUserId = 77;
        popup->m_nValue = 9;
        popup->m_nReplyMode = mode;
        popup->OnInitDialog();
        return popup;
    }
    // No event loop runs in these tests, so deferred deletions stay queued until they are
    // delivered here.
    static void DeleteLater() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<QWidget> owner;
    std::vector<std::tuple<int, int, int>> replies;
    std::vector<int> sounds;
    int hides = 0;
};

TEST_F(ExitReplyTest, AgreeAndRefuseAnswerTheRequestAndThePopupGoesAway) {
    const struct {
        int control;
        int answer;
    } cases[] = {{kExitReplyAgree, kLeaveAgree}, {kExitReplyRefuse, kLeaveRefuse}};
    for (const auto& c : cases) {
        replies.clear();
        sounds.clear();
        hides = 0;
        QPointer<CExitReplyDlg> popup = Make(1);
        popup->show();
        // The links carry their control number, written in decimal, as object name.
        auto* label = popup->findChild<CLinkLabel*>(QString::number(c.control));
        ASSERT_NE(label, nullptr);
        // A press on the link answers.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2),
                          label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent() delivers the press before it returns, so the reply can be checked straight
        // away. No release is needed.
        QCoreApplication::sendEvent(label, &press);
        EXPECT_EQ(replies, (std::vector<std::tuple<int, int, int>>{{77, 9, c.answer}}));
        EXPECT_EQ(sounds, std::vector<int>{kExitReplySound});
        EXPECT_EQ(hides, 1);
        DeleteLater();
        EXPECT_TRUE(popup.isNull());
    }
}

TEST_F(ExitReplyTest, NoticeModeRenamesTheLinksAndSendsNothing) {
    QPointer<CExitReplyDlg> popup = Make(0);
    EXPECT_EQ(popup->m_pAgree->text(), QStringLiteral("确 定"));
    EXPECT_EQ(popup->m_pRefuse->text(), QStringLiteral("取 消"));
    // In mode 0 the link still plays the sound and hides the popup; only the reply is left out.
    popup->OnAgree();
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(sounds, std::vector<int>{kExitReplySound});
    EXPECT_EQ(hides, 1);
    DeleteLater();
    EXPECT_TRUE(popup.isNull());

    popup = Make(0);
    popup->OnRefuse();
    EXPECT_TRUE(replies.empty());
    DeleteLater();
}

TEST_F(ExitReplyTest, ReplyModeKeepsTheLinkTextsAndColours) {
    QPointer<CExitReplyDlg> popup = Make(1);
    EXPECT_EQ(popup->m_pAgree->text(), QStringLiteral("同意"));
    EXPECT_EQ(popup->m_pRefuse->text(), QStringLiteral("拒绝"));
    EXPECT_EQ(popup->m_pAgree->m_crLink, 0u);
    EXPECT_EQ(popup->m_pAgree->m_crHover, 0xFFFFFFu);
    EXPECT_EQ(popup->m_pText->m_crLink, 0xFFFFFFu);
    // The message is a link label too, but must not show the link cursor as the two answers do.
    EXPECT_FALSE(popup->m_pText->HasLinkCursor());
    EXPECT_TRUE(popup->m_pAgree->HasLinkCursor());
    popup->SetText("[a]请求退出,是否同意?\r\n\r\n");
    EXPECT_EQ(popup->m_pText->text(), QStringLiteral("[a]请求退出,是否同意?\r\n\r\n"));
    // Closing without an answer must also lead to deletion, which is flushed next.
    popup->close();
    DeleteLater();
}

} // namespace
