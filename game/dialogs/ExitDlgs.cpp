/*
 * Handles both sides of leaving a running game. CExitRequestDlg collects a reason, cuts it to the
 * length limit and ends with a result telling the caller whether the player asked, stayed or
 * forced the quit; asking uses up one of a shared count of requests. ShowLeaveAskPopup takes
 * another player's request apart, fills a CExitReplyDlg and reports that it is on screen. A click
 * on one of the popup's links then goes through Answer, which starts hiding the popup and sends
 * the decision.
 */
#include "game/dialogs/ExitDlgs.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/ui/LinkLabel.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Fonts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <cstring>

namespace krel {

namespace {
// One count for the whole process, not per dialog: the request window reads it when it is
// initialised and lowers it when a request is made.
int g_nExitRequestsLeft = 0;
} // namespace

int GetExitRequestsLeft() {
    return g_nExitRequestsLeft;
}
void SetExitRequestsLeft(int count) {
    g_nExitRequestsLeft = count;
}

std::string MakeLeaveAskText(const std::string& userName, const std::string& reason) {
    // The reason is cut again here because it comes from another player's message, whose field can
    // hold far more than 64 bytes.
    return "[" + userName + "]请求退出,是否同意?\r\n\r\n" + CutToGbkBytes(reason, 64) + "\r\n";
}

} // namespace krel

using namespace krel;

CExitRequestDlg::CExitRequestDlg(std::function<bool(std::string_view)> sendLeave, QWidget* parent)
    : QDialog(parent), m_sendLeave(std::move(sendLeave)) {
    setObjectName(QStringLiteral("ExitRequestDlg%1").arg(kExitRequestTemplate));
    setWindowTitle(QStringLiteral("请求退出"));
    setModal(true);
    setFont(MakeLogicalFont("宋体", -13));

    auto* note = new QLabel(QStringLiteral("游戏还没有结束，强退操作将扣除大量的积分。输入理由请求"
                                           "其他玩家同意。（最多30个汉字，每局最多请求1次）"),
                            this);
    note->setWordWrap(true);
    note->setGeometry(12, 10, 316, 48);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(kExitReasonEdit));
    m_pEdit->setGeometry(12, 64, 316, 24);
    // Runs on typing, pasting and setText alike, so the limit holds however the text gets in.
    connect(m_pEdit, &QLineEdit::textChanged, this, [this] { OnReasonEdited(); });

    m_pRequest = new QPushButton(this);
    m_pRequest->setObjectName(QStringLiteral("1"));
    m_pRequest->setGeometry(12, 100, 100, 26);
    m_pContinue = new QPushButton(QStringLiteral("继续游戏"), this);
    m_pContinue->setObjectName(QStringLiteral("2"));
    m_pContinue->setGeometry(120, 100, 100, 26);
    m_pForce = new QPushButton(QStringLiteral("我要强退"), this);
    m_pForce->setObjectName(QString::number(kExitForceQuit));
    m_pForce->setGeometry(228, 100, 100, 26);
    m_pRequest->setDefault(true);
    connect(m_pRequest, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pContinue, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pForce, &QPushButton::clicked, this, [this] { OnForceQuit(); });
    setFixedSize(340, 138);
}

void CExitRequestDlg::showEvent(QShowEvent* event) {
    // Initialisation waits for the first showing, so the button displays the count of that moment
    // and not of construction. Later showings of the same object skip it.
    if (!m_bInitDone)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CExitRequestDlg::OnInitDialog() {
    m_bInitDone = true;
    const int left = GetExitRequestsLeft();
    m_pRequest->setText(QStringLiteral("请求退出(%1)").arg(left));
    // With one request left the button reads 请求退出(1) and can be pressed. At 0 it is disabled,
    // leaving the choice between playing on and forcing the quit.
    m_pRequest->setEnabled(left != 0);
}

void CExitRequestDlg::OnReasonEdited() {
    // At most 60 bytes as the server reads the reason (GBK).
    const std::string text = m_pEdit->text().toStdString();
    const std::string cut = CutToGbkBytes(text, kExitReasonMaxBytes);
    // Both sizes are UTF-8 bytes, so a difference means something was cut. Thirty-one Chinese
    // characters take 62 GBK bytes; 30 are kept, and the sizes compared are 93 and 90.
    if (cut.size() != text.size()) {
        // Without the blocker, setText would emit textChanged and enter this method again.
        const QSignalBlocker block(m_pEdit);
        m_pEdit->setText(QString::fromStdString(cut));
    }
    m_strReason = cut;
}

void CExitRequestDlg::OnOK() {
    // OnOK is public and can be called without a click, so the disabled state is checked here too.
    if (!m_pRequest->isEnabled())
        return;
    // Taken afresh from the edit field and stored before the dialog ends, so Reason() gives the
    // sent text after exec returns.
    m_strReason = CutToGbkBytes(m_pEdit->text().toStdString(), kExitReasonMaxBytes);
    if (m_sendLeave)
        m_sendLeave(m_strReason);
    // The request is used up whatever sendLeave returned, and even when no callback was given.
    SetExitRequestsLeft(GetExitRequestsLeft() - 1);
    done(QDialog::Accepted);
}

void CExitRequestDlg::OnForceQuit() {
    // This code differs from Accepted and Rejected, so exec's caller can tell a forced quit from
    // the other two ways out. Qt emits finished for it, but neither accepted nor rejected.
    done(kExitForceQuit);
}

CExitReplyDlg::CExitReplyDlg(QWidget* owner, Actions actions)
    : m_pOwner(owner), m_actions(std::move(actions)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ExitReplyDlg%1").arg(kExitReplyTemplate));
    setWindowTitle(QStringLiteral("请求退出"));
    SetSize(kLeaveAskWidth, kLeaveAskHeight);
    // Filling in the two defaults here lets Answer call playSound and beginHide without a check.
    // sendReply has no default and may stay empty.
    if (!m_actions.playSound)
        m_actions.playSound = [](int id) { PlaySoundRes(id); };
    if (!m_actions.beginHide)
        m_actions.beginHide = [](CExitReplyDlg& popup) { popup.BeginHide(); };

    // Template 276 on the popup's client area.
    QWidget* client = GetClient();
    m_pIcon = new QLabel(client);
    m_pIcon->setObjectName(QString::number(kExitReplyIcon));
    m_pIcon->setGeometry(6, 24, 32, 32);
    m_pIcon->setPixmap(QPixmap::fromImage(CLookCardDlg::DefaultPortrait()));
    m_pText = new CLinkLabel(client);
    m_pText->setObjectName(QString::number(kExitReplyText));
    m_pText->SetDlgCtrlID(kExitReplyText);
    m_pText->setWordWrap(true);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setGeometry(42, 8, 148, 100);
    m_pRefuse = new CLinkLabel(client);
    m_pRefuse->setObjectName(QString::number(kExitReplyRefuse));
    m_pRefuse->SetDlgCtrlID(kExitReplyRefuse);
    m_pRefuse->setText(QStringLiteral("拒绝"));
    m_pRefuse->setGeometry(118, 116, 60, 20);
    m_pAgree = new CLinkLabel(client);
    m_pAgree->setObjectName(QString::number(kExitReplyAgree));
    m_pAgree->SetDlgCtrlID(kExitReplyAgree);
    m_pAgree->setText(QStringLiteral("同意"));
    m_pAgree->setGeometry(38, 116, 60, 20);
    // One handler serves both links and tells them apart by control id, so the ids set above must
    // match the constants tested here. Notifications other than a click are ignored.
    auto command = [this](int id, int code) {
        if (code != CLinkLabel::STN_CLICKED)
            return;
        if (id == kExitReplyAgree)
            OnAgree();
        else if (id == kExitReplyRefuse)
            OnRefuse();
    };
    m_pAgree->SetCommandHandler(command);
    m_pRefuse->SetCommandHandler(command);
}

bool CExitReplyDlg::CreateTemplate(unsigned templateId) {
    // The controls are already built in the constructor, so this just confirms that the expected
    // template was asked for.
    return templateId == static_cast<unsigned>(kExitReplyTemplate);
}

bool CExitReplyDlg::OnInitDialog() {
    // If the base class fails, the links are left unstyled and the failure is passed on.
    if (!CSlideMsgDlg::OnInitDialog())
        return false;
    m_pAgree->SetColours(0, 0, 0xFFFFFF);
    m_pRefuse->SetColours(0, 0, 0xFFFFFF);
    m_pText->SetColours(0xFFFFFF, 0xFFFFFF, 0xFFFFFF);
    m_pAgree->PreSubclassWindow();
    m_pRefuse->PreSubclassWindow();
    m_pText->PreSubclassWindow();
    m_pText->SetLinkCursor(nullptr);
    // The mode is read at this point, so m_nReplyMode must be set before the popup is initialised.
    // A plain notice gets confirm and cancel captions in place of agree and refuse.
    if (m_nReplyMode == 0) {
        m_pAgree->setText(QStringLiteral("确 定"));
        m_pRefuse->setText(QStringLiteral("取 消"));
    }
    return true;
}

void CExitReplyDlg::SetText(const std::string& text) {
    m_pText->setText(QString::fromStdString(text));
}

void CExitReplyDlg::OnAgree() {
    Answer(kLeaveAgree);
}

void CExitReplyDlg::OnRefuse() {
    Answer(kLeaveRefuse);
}

void CExitReplyDlg::Answer(int answer) {
    // A mouse grab still held by a link would keep taking mouse input while the popup goes away,
    // so it is released first.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    m_actions.playSound(kExitReplySound);
    // The popup may be on its way out after beginHide; the answer uses copies.
    const int mode = m_nReplyMode;
    const int userId = m_nUserId;
    const int value = m_nValue;
    auto send = m_actions.sendReply;
    m_actions.beginHide(*this);
    // Just a real request is answered. In mode 0 either link plays the sound and hides the popup,
    // and nothing is sent.
    if (mode == 1 && send)
        send(userId, value, answer);
}

CExitReplyDlg* ShowLeaveAskPopup(QWidget* owner, const void* body, int length,
                                 CExitReplyDlg::Actions actions) {
    // A body of exactly 276 bytes is enough: the reason starts at 20 and takes the remaining 256.
    // A shorter one is dropped before any sound or window.
    if (body == nullptr || length < kLeaveAskBodySize)
        return nullptr;
    const auto* bytes = static_cast<const char*>(body);
    // memcpy reads the integers without requiring the body to be aligned.
    const auto at = [bytes](std::size_t offset) {
        std::int32_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };
    const int userId = at(0);
    const int chair = at(12);
    const int value = at(16);
    CGameApp* app = GetGameApp();
    // Without an application object the name is empty and the text begins with "[]".
    const std::string name = app != nullptr ? app->GetSeatUserName(chair) : std::string();
    const std::string reason = GbkFieldToUtf8(bytes + 20, kLeaveAskBodySize - 20);
    // Both callbacks are copied now because actions is moved into the popup below and must not be
    // used afterwards.
    auto send = actions.sendReply;
    auto sound = actions.playSound ? actions.playSound : [](int id) { PlaySoundRes(id); };
    sound(kLeaveAskSound);
    auto* popup = new CExitReplyDlg(owner, std::move(actions));
    popup->SetMainColor(kLeaveAskColour);
    popup->SetBottomColor(kLeaveAskColour);
    popup->SetShowTime(kLeaveAskSeconds);
    popup->SetSize(kLeaveAskWidth, kLeaveAskHeight);
    // The user id and value are kept in the popup so that the later answer names the same request.
    // They are set before showing, since a click can follow at once.
    popup->m_nUserId = userId;
    popup->m_nValue = value;
    popup->m_nReplyMode = 1;
    popup->SetText(MakeLeaveAskText(name, reason));
    if (!popup->ShowPopup(kExitReplyTemplate, QApplication::activeWindow())) {
        // A popup that could not be shown is freed here, and no shown message goes out for it.
        delete popup;
        return nullptr;
    }
    // Sent after ShowPopup succeeded, so the asker's request is not reported as visible when it is
    // not. The player's own answer follows separately from Answer.
    if (send)
        send(userId, value, kLeaveShown);
    return popup;
}
