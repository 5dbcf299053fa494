/*
 * Runs a chat pane with a read-only log above, an input box and a face button below, and a pop-up
 * face picker. Lines the user sends and lines made from table events or received texts are
 * formatted as markup and reach the log by one path: AppendLine, a WM_CHAT_APPEND message, then
 * OnMessage. Text and faces share one sending interval, kept in m_dwLastSend and m_bEverSent.
 * OnInitialUpdate has to create the controls first; until then layout and log output do nothing.
 */
#include "framework/views/ChatView.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/net/FrameworkRequests.h"
#include "framework/net/GameConnection.h"
#include "framework/ui/ChatMarkup.h"
#include "framework/ui/ChatRichEdit.h"
#include "framework/ui/FacePicker.h"
#include "framework/ui/SkinButton.h"
#include "platform/core/Paths.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Timers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>

#include <cstring>

namespace {

constexpr int kEchoColour = 8421440;
constexpr int kWelcomeColour = 10715996;
constexpr int kLookerColour = 2906200;
constexpr int kCallColour = 32768;
constexpr int kTableColour = 255;
constexpr int kSystemTextPlain = 2;
constexpr int kSystemTextChat = 8;
// In a system text body the sender's id is at byte 0, the type at byte 8 and the text from byte 36
// to the end.
constexpr std::size_t kSystemTypeAt = 8;
constexpr std::size_t kSystemTextAt = 36;

std::int32_t ReadInt(const void* body, std::size_t at) {
    std::int32_t value = 0;
    // Copying the bytes allows a number at any offset, aligned or not. The caller must have
    // checked that four bytes exist there.
    std::memcpy(&value, static_cast<const char*>(body) + at, sizeof value);
    return value;
}

// A name from the player records, made safe for markup.
std::string NameOf(CGameApp* app, int userId) {
    return app != nullptr ? krel::EscapeChatText(app->GetUserName(userId)) : std::string();
}

} // namespace

CGameChatPane::CGameChatPane(int templateId, QWidget* parent) : CGameChatView(templateId, parent) {}

CGameChatPane::~CGameChatPane() {
    delete m_wndFace;
}

// ---- set-up ----

void CGameChatPane::OnInitialUpdate() {
    CGameChatView::OnInitialUpdate();
    // The log is the form's control of its id; a form without one gets it here.
    m_ctlChatLog =
        findChild<CChatRichEdit*>(QString::number(m_nChatLogId), Qt::FindDirectChildrenOnly);
    if (m_ctlChatLog == nullptr) {
        m_ctlChatLog = new CChatRichEdit(this);
        m_ctlChatLog->Create(CChatRichEdit::WS_VISIBLE, QRect(0, 0, width(), height()), this,
                             m_nChatLogId);
    }
    CreateChatFont();
    CreateFaceButton();
    CreateInputBox();
    // Like CreateInputBox and CreateFaceButton, this checks for an existing object, so running the
    // set-up again does not create a second one.
    if (m_wndFace == nullptr) {
        m_wndFace = new CFaceWnd(this);
    }
    m_wndFace->SetOwner(GetTarget());
    m_ctlChatLog->setReadOnly(true);
    SetMaxFontHeight(kLogMaxHeight);
    m_ctlChatLog->SetDefaultFont();
    m_ctlChatLog->EnableLinks(false);
    m_ctlChatLog->SetLinkHandler([this](const std::string& run) {
        std::string text = run;
        // The message carries the address of this local copy, so the handler must be done with it
        // when the send returns.
        krel::SendMessageTo(GetTarget(), WM_CHAT_LINK, reinterpret_cast<krel::WParam>(&text), 0);
    });
    m_ctlInput->setFont(m_fontChat);
    m_btnFace->setFont(m_fontChat);
    m_ctlInput->setFocus();
    SetFacePath(GetFaceFolder().c_str());
    // Layout comes last because it returns without effect until the log, the input box and the
    // button all exist.
    Layout();
}

void CGameChatPane::CreateChatFont() {
    m_fontChat = krel::MakeLogicalFont("宋体", 12);
}

void CGameChatPane::CreateInputBox() {
    if (m_ctlInput != nullptr) {
        return;
    }
    m_ctlInput = new QComboBox(this);
    m_ctlInput->setObjectName(QString::number(kInputId));
    m_ctlInput->setEditable(true);
    // Lines go into the list when they are sent, never by the box itself.
    m_ctlInput->setInsertPolicy(QComboBox::NoInsert);
    // The list is held to about 200 pixels: a font height of 16 gives 12 entries. The max guards
    // against dividing by a height of 0.
    m_ctlInput->setMaxVisibleItems(200 / std::max(1, m_ctlInput->fontMetrics().height()));
    m_ctlInput->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QObject::connect(m_ctlInput->lineEdit(), &QLineEdit::returnPressed, this,
                     [this] { SendInputNoEcho(); });
    m_ctlInput->hide(); // shown when the table is entered
}

void CGameChatPane::CreateFaceButton() {
    if (m_btnFace != nullptr) {
        return;
    }
    m_btnFace = new CSkinButton(this);
    m_btnFace->setObjectName(QString::number(kFaceButtonId));
    m_btnFace->setText(QString());
    QObject::connect(m_btnFace, &QPushButton::clicked, this, [this] { OpenFacePicker(); });
    m_btnFace->show();
}

void CGameChatPane::SetMaxFontHeight(int twips) {
    if (m_ctlChatLog != nullptr) {
        m_ctlChatLog->SetMaxFontHeight(twips);
    }
}

void CGameChatPane::SetFaceButtonIcon(int iconId) {
    if (m_btnFace != nullptr) {
        m_btnFace->SetIcon(static_cast<unsigned>(iconId), static_cast<unsigned>(iconId));
    }
}

void CGameChatPane::SetFacePath(const char* folder) {
    // A null folder counts as an empty path. Picker and log get the same folder, so that a face
    // number means the same picture in both.
    const std::string path = folder != nullptr ? folder : "";
    if (m_wndFace != nullptr) {
        m_wndFace->SetFacePath(path);
    }
    if (m_ctlChatLog != nullptr) {
        m_ctlChatLog->SetFacePath(path);
    }
}

void CGameChatPane::LoadPhrases(const char* file) {
    if (file == nullptr || m_ctlInput == nullptr) {
        return;
    }
    QFile in(QString::fromStdString(krel::ResolvePathCase(file)));
    if (!in.open(QIODevice::ReadOnly)) {
        return;
    }
    while (!in.atEnd()) {
        // Reading is bounded, so a line longer than the limit comes in pieces, each of which
        // becomes an entry of its own.
        QByteArray line = in.readLine(kPhraseLineMax + 1);
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        std::string text = line.toStdString();
        // The encoding is decided line by line: valid UTF-8, plain ASCII included, is kept, and
        // only the rest is converted from GBK. Converting text that is already UTF-8 would garble
        // it.
        if (!krel::IsValidUtf8(text)) {
            text = krel::GbkToUtf8(text);
        }
        m_ctlInput->addItem(QString::fromStdString(TrimSpaces(text)));
    }
}

void CGameChatPane::EnableLinks(bool on) {
    if (m_ctlChatLog == nullptr) {
        return;
    }
    m_ctlChatLog->EnableLinks(on);
    m_ctlChatLog->EnableAutoUrlDetect(on);
    // ENM_LINK is added and the other event bits are kept. Turning links off leaves this bit set.
    m_ctlChatLog->SetEventMask(m_ctlChatLog->GetEventMask() | CChatRichEdit::ENM_LINK);
}

void CGameChatPane::ShowFaceButton(bool show) {
    m_bShowFaceButton = show ? 1 : 0;
    Layout();
}

// ---- layout and painting ----

bool CGameChatPane::OnSize(int cx, int cy) {
    const bool changed = CGameChatView::OnSize(cx, cy);
    Layout();
    return changed;
}

void CGameChatPane::Layout() {
    const int cx = width();
    const int cy = height();
    // A resize can arrive before the controls exist or while the pane has no area; there is
    // nothing to place then.
    if (cx == 0 || cy == 0 || m_ctlChatLog == nullptr || m_ctlInput == nullptr ||
        m_btnFace == nullptr) {
        return;
    }
    int h = m_ctlInput->height();
    if (h <= 0) {
        h = kDefaultInputHeight;
    }
    // In a pane of 300 x 200 with an input height of 24, the log gets 300 x 176, the box 276 x 24
    // at y 176, and the button the 24 x 24 square to its right.
    m_ctlChatLog->setGeometry(0, 0, cx, cy - h);
    if (m_bShowFaceButton != 0) {
        m_ctlInput->setGeometry(0, cy - h, cx - h, h);
        m_btnFace->setGeometry(cx - h, cy - h, h, h);
    } else {
        m_ctlInput->setGeometry(0, cy - h, cx, h);
        // The button is not hidden but shrunk to nothing at the right edge, while the box takes
        // the full width.
        m_btnFace->setGeometry(cx, cy - h, 0, 0);
    }
}

void CGameChatPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

// ---- sending ----

bool CGameChatPane::MaySend() const {
    // The first send is allowed outright, since m_dwLastSend holds no send time yet. After that
    // kSendIntervalMs must have passed since the last line or face.
    return !m_bEverSent || krel::CurrentTimerBackend().NowMs() - m_dwLastSend >= kSendIntervalMs;
}

void CGameChatPane::KeepSentLine(const std::string& text) {
    // The first item added to an empty list would become the current one and
    // fill the box again: add it, then leave no item chosen and the box empty.
    m_ctlInput->addItem(QString::fromStdString(text));
    m_ctlInput->setCurrentIndex(-1);
    m_ctlInput->setEditText(QString());
}

bool CGameChatPane::TakeInput(std::string& text) {
    if (m_ctlInput == nullptr) {
        return false;
    }
    // The limit counts GBK bytes, not characters. When the line is refused for coming too early,
    // the box keeps its text and the user can send it again.
    text = krel::CutToGbkBytes(m_ctlInput->currentText().toStdString(), kInputMaxBytes);
    return !text.empty() && MaySend();
}

void CGameChatPane::SendInput() {
    std::string text;
    if (!TakeInput(text)) {
        return;
    }
    CGameApp* app = GetApp();
    // Without a connection nothing is sent, but the line is still logged, kept in the list and
    // counted for the sending interval.
    if (app != nullptr && app->GetConnection() != nullptr) {
        app->GetConnection()->SendChat(text);
    }
    AppendLine(krel::StringFormat(" 我说：%s%s<>\r\n",
                                  krel::StringFormat("<c=%d>", kEchoColour).c_str(), text.c_str()));
    KeepSentLine(text);
    m_dwLastSend = krel::CurrentTimerBackend().NowMs();
    m_bEverSent = true;
}

void CGameChatPane::SendInputNoEcho() {
    std::string text;
    if (!TakeInput(text)) {
        return;
    }
    CGameApp* app = GetApp();
    if (app != nullptr && app->GetConnection() != nullptr) {
        app->GetConnection()->SendChatNoEcho(text);
    }
    KeepSentLine(text);
    m_dwLastSend = krel::CurrentTimerBackend().NowMs();
    m_bEverSent = true;
}

void CGameChatPane::SendFace(int face) {
    if (!MaySend()) {
        return;
    }
    // A face travels as ordinary chat text: face 5 becomes a string with the tag z=5, and the same
    // string is logged. The input box is left alone.
    const std::string text = krel::StringFormat("<><z=%d>", face);
    CGameApp* app = GetApp();
    if (app != nullptr && app->GetConnection() != nullptr) {
        app->GetConnection()->SendChat(text);
    }
    AppendLine(krel::StringFormat(" 我说：%s\r\n", text.c_str()));
    m_dwLastSend = krel::CurrentTimerBackend().NowMs();
    m_bEverSent = true;
}

// ---- lines written into the log ----

void CGameChatPane::AppendLine(const std::string& markup) {
    std::string text = markup;
    // wParam points to a local copy that OnMessage only reads, so the append must be finished when
    // the send returns. ShowNotice depends on this too.
    krel::SendMessageTo(GetTarget(), WM_CHAT_APPEND, reinterpret_cast<krel::WParam>(&text), 0);
}

void CGameChatPane::OnGameEntered() {
    if (m_ctlInput != nullptr) {
        m_ctlInput->show();
        Layout();
    }
    CGameApp* app = GetApp();
    if (app == nullptr) {
        return;
    }
    // Table numbers count from 0 and are shown plus 1, so table 0 appears as 1. The area and room
    // names are escaped so that they cannot act as markup.
    AppendLine(krel::StringFormat(" 欢迎来到<s=180,c=%d,e=b>%s\r\n<> 您的位置：%s 第%d桌\r\n",
                                  kWelcomeColour, krel::EscapeChatText(app->GetAreaName()).c_str(),
                                  krel::EscapeChatText(app->GetRoomName()).c_str(),
                                  app->GetTableNo() + 1));
    if (auto* frame = dynamic_cast<CGameFrameWnd*>(app->GetMainWnd())) {
        frame->StartNoticeDownload();
    }
}

void CGameChatPane::ShowNotice(const char* text) {
    if (text == nullptr || m_ctlChatLog == nullptr) {
        return;
    }
    // The notice's height limit and the links must be on while its text is being appended. Both
    // are set back right after it, so that later chat lines do not get them.
    SetMaxFontHeight(kNoticeMaxHeight);
    EnableLinks(true);
    AppendLine(text);
    EnableLinks(false);
    SetMaxFontHeight(kLogMaxHeight);
}

void CGameChatPane::OnLookerEnter(const PLAYERINFO* player) {
    if (player != nullptr) {
        AppendLine(krel::StringFormat(" <c=%d>%s进入旁观 \r\n", kLookerColour,
                                      NameOf(GetApp(), player->nUserID).c_str()));
    }
}

void CGameChatPane::OnLookerLeave(const PLAYERINFO* player) {
    if (player != nullptr) {
        AppendLine(krel::StringFormat(" <c=%d>%s退出旁观 \r\n", kLookerColour,
                                      NameOf(GetApp(), player->nUserID).c_str()));
    }
}

void CGameChatPane::OnUserChat(const CHATREQ* chat) {
    CGameApp* app = GetApp();
    // A line from a user the app does not know is dropped before its text is decoded.
    if (chat == nullptr || app == nullptr || app->FindUser(chat->head.nUserID) == nullptr) {
        return;
    }
    const std::string text = krel::GbkFieldToUtf8(chat->szText, sizeof chat->szText);
    AppendLine(krel::StringFormat(" %s说：%s%s\r\n", NameOf(app, chat->head.nUserID).c_str(),
                                  krel::StringFormat("<c=%d>", kEchoColour).c_str(), text.c_str()));
}

void CGameChatPane::OnSystemText(const void* body, int length) {
    CGameApp* app = GetApp();
    // At least 36 bytes cover both numbers read below; a length of 36 leaves 0 bytes of text, 46
    // leaves 10. The check must come first because the subtraction below is unsigned and would
    // wrap to a huge size for a shorter body.
    if (body == nullptr || app == nullptr || length < static_cast<int>(kSystemTextAt)) {
        return;
    }
    const int type = ReadInt(body, kSystemTypeAt);
    const std::string text = krel::GbkFieldToUtf8(static_cast<const char*>(body) + kSystemTextAt,
                                                  static_cast<std::size_t>(length) - kSystemTextAt);
    if (type == kSystemTextPlain) {
        AppendLine(text);
    } else if (type == kSystemTextChat) {
        const int sender = ReadInt(body, 0);
        std::string name;
        // The user's own id is shown as 我, a known sender by name, and a line from an unknown
        // sender is dropped.
        if (sender == app->GetUserID()) {
            name = "我";
        } else if (app->FindUser(sender) != nullptr) {
            name = NameOf(app, sender);
        } else {
            return;
        }
        AppendLine(krel::StringFormat(" %s说：%s", name.c_str(), text.c_str()));
    }
}

void CGameChatPane::OnCallPlayer(const CALLPLAYERREQ* call) {
    if (call != nullptr) {
        CGameApp* app = GetApp();
        AppendLine(krel::StringFormat(" %s呼叫 <c=%d>%s\r\n",
                                      NameOf(app, call->head.nUserID).c_str(), kCallColour,
                                      NameOf(app, call->nCalledUserID).c_str()));
    }
}

void CGameChatPane::OnPlayerEnter(const PLAYERINFO* player) {
    if (player != nullptr) {
        AppendLine(krel::StringFormat(" <c=%d>%s进入第%d桌 \r\n", kTableColour,
                                      NameOf(GetApp(), player->nUserID).c_str(),
                                      player->nTableNo + 1));
    }
}

void CGameChatPane::OnPlayerLeave(const PLAYERINFO* player) {
    if (player != nullptr) {
        AppendLine(krel::StringFormat(" <c=%d>%s离开第%d桌 \r\n", kTableColour,
                                      NameOf(GetApp(), player->nUserID).c_str(),
                                      player->nTableNo + 1));
    }
}

void CGameChatPane::OnRandomTable() {
    CGameApp* app = GetApp();
    if (app != nullptr) {
        AppendLine(
            krel::StringFormat(" <c=255>您已经被随机分配到第%d桌\r\n", app->GetTableNo() + 1));
    }
}

// ---- the face picker and links ----

void CGameChatPane::OpenFacePicker() {
    if (m_wndFace == nullptr || m_btnFace == nullptr) {
        return;
    }
    // The picker is created at the first click instead of with the pane, under the wait cursor.
    // Its face count is tested only after that.
    if (!m_wndFace->IsCreated()) {
        CGameApp* app = GetApp();
        if (app != nullptr) {
            app->BeginWaitCursor();
        }
        m_wndFace->Create();
        if (app != nullptr) {
            app->EndWaitCursor();
        }
    }
    if (m_wndFace->GetFaceCount() == 0) {
        return; // nothing to pick
    }
    const QRect anchor(m_btnFace->mapToGlobal(QPoint(0, 0)), m_btnFace->size());
    m_wndFace->ShowAbove(anchor);
}

void CGameChatPane::OnLinkClicked(const std::string& runText) {
    // A widget that grabs the mouse receives all mouse input, so the grab is released before the
    // address is opened.
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    CGameApp* app = GetApp();
    if (app == nullptr || m_ctlChatLog == nullptr) {
        return;
    }
    int signedFlag = 0;
    std::string target = m_ctlChatLog->LookupLink(runText, &signedFlag);
    // When the log has no target for this run, the clicked text itself is taken as the address.
    if (target.empty()) {
        target = runText;
    }
    target = TrimSpaces(target);
    app->BeginWaitCursor();
    app->OpenUrl(target.c_str(), signedFlag != 0);
    app->EndWaitCursor();
}

krel::LResult CGameChatPane::OnMessage(std::uint32_t msg, krel::WParam wParam,
                                       krel::LParam lParam) {
    // In the append, set-input and link messages wParam is the address of a string that stays the
    // sender's: it is read here but not freed, and 0 is ignored.
    switch (msg) {
    case WM_GAME_ENTERED:
        OnGameEntered();
        return 0;
    case WM_CHAT_CLEAR:
        if (m_ctlChatLog != nullptr) {
            m_ctlChatLog->clear();
        }
        return 0;
    case WM_CHAT_APPEND:
        if (m_ctlChatLog != nullptr && wParam != 0) {
            m_ctlChatLog->AppendMarkup(*reinterpret_cast<const std::string*>(wParam));
        }
        return 0;
    case WM_CHAT_SETINPUT:
        if (m_ctlInput != nullptr && wParam != 0) {
            // This replaces what the user has typed but sends nothing.
            m_ctlInput->setEditText(
                QString::fromStdString(*reinterpret_cast<const std::string*>(wParam)));
        }
        return 0;
    case WM_FACE_SELECTED:
        // Here wParam is the face number itself and not an address, so 0 is passed on as well.
        SendFace(static_cast<int>(wParam));
        return 0;
    case WM_CHAT_LINK:
        if (wParam != 0) {
            OnLinkClicked(*reinterpret_cast<const std::string*>(wParam));
        }
        return 0;
    default:
        return CGameChatView::OnMessage(msg, wParam, lParam);
    }
}
