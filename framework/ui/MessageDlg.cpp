/*
 * Runs message boxes that answer themselves when a countdown ends, either modal or modeless.
 * RunMessageDialog copies the parameters into a box, then DoModal or Create calls OnInitDialog,
 * which applies them, starts the timer and fits the layout. Buttons, keys, window closing and the
 * timer all lead to OnOK or OnCancel, where m_bAnswered lets only the first answer through. The
 * modal box ends its event loop with that answer; the modeless one may open a web address, then
 * deletes itself and posts WM_CLOSE to the main window.
 */
#include "framework/ui/MessageDlg.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/ui/SkinLibrary.h"
#include "platform/core/MessageCore.h"
#include "platform/qt/Browser.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <atomic>

namespace {

std::atomic<int> g_modelessCount{0};

// The template's font: 宋体 9 points.
const krel::DialogBaseUnits& TemplateUnits() {
    // Measured once, on the first call, and shared by all later boxes.
    static const krel::DialogBaseUnits units = krel::BaseUnitsForFont("宋体", 9);
    return units;
}

QFont TemplateFont() {
    return krel::MakeLogicalFont("宋体", -12);
}

// A device context of a window holds the system font until another is
// selected: on this platform the Song face at the system font's 16 pixels.
QFont DeviceContextFont() {
    return krel::MakeLogicalFont("宋体", -16);
}

// Line ends of the messages are "\r\n"; the widgets break lines at '\n'.
QString DisplayText(const std::string& text) {
    QString s = QString::fromStdString(text);
    // Pairs must go first: "a\r\nb" becomes "a\nb", whereas replacing single '\r' first would
    // leave two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

bool IsAnswerKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Space;
}

// Null while there is no application or main window; a box is then created without a parent.
QWidget* MainWindowWidget() {
    CGameApp* app = GetGameApp();
    if (app == nullptr || app->GetMainWnd() == nullptr) {
        return nullptr;
    }
    return app->GetMainWnd()->GetWindowWidget();
}

} // namespace

CMessageDlg::CMessageDlg(QWidget* parent)
    : QDialog(parent), m_timers([this](int id) { OnTimer(id); }) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFont(TemplateFont());
    setWindowTitle(QStringLiteral("游戏"));
    BuildTemplate();
    // Its buttons in the skin's look.
    GetSkinLibrary().SkinChildren(this);
}

CMessageDlg::~CMessageDlg() {
    KillCountdown();
}

// Lays out the controls in dialog units, converted to pixels by the template font. The Grow
// methods and CenterSingleButton later shift these rectangles, so they rely on this starting
// layout.
void CMessageDlg::BuildTemplate() {
    const krel::DialogBaseUnits& u = TemplateUnits();
    const QRect client = krel::DluRectToPixels(0, 0, 183, 70, u);
    setFixedSize(client.size());

    m_icon = new QLabel(this);
    m_icon->setGeometry(krel::DluRectToPixels(7, 8, 21, 21, u));
    m_message = new QLabel(this);
    m_message->setGeometry(krel::DluRectToPixels(39, 11, 126, 28, u));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setWordWrap(true);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setGeometry(krel::DluRectToPixels(37, 44, 50, 18, u));
    m_ok->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setGeometry(krel::DluRectToPixels(93, 44, 50, 18, u));
    m_cancel->setAutoDefault(false);
    m_countdown = new QLabel(QStringLiteral("10"), this);
    m_countdown->setGeometry(krel::DluRectToPixels(149, 48, 16, 8, u));
    m_countdown->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_controls = {{kIconId, m_icon},
                  {kTextId, m_message},
                  {kOkId, m_ok},
                  {kCancelId, m_cancel},
                  {kCountdownId, m_countdown}};
    // A key press goes to the control with the focus, so each control needs the filter as well as
    // the dialog itself.
    for (auto& [id, w] : m_controls) {
        w->setObjectName(QString::number(id));
        w->installEventFilter(this);
    }
    installEventFilter(this);

    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

QWidget* CMessageDlg::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

bool CMessageDlg::IsCancelEnabled() const {
    return m_cancel->isEnabled();
}

// Wraps the text at the given width and returns the height it takes; the rectangle's zero height
// sets no limit. It measures with the 16-pixel font, not the 12-pixel template font, so the result
// can be more than the label's own text takes.
int CMessageDlg::MeasureTextHeight(const std::string& text, int width) {
    const QFontMetrics fm(DeviceContextFont());
    const QRect r =
        fm.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap | Qt::AlignLeft, DisplayText(text));
    return r.height();
}

int CMessageDlg::DoModal() {
    setWindowModality(Qt::ApplicationModal);
    if (!OnInitDialog()) {
        return kCancelId;
    }
    const int result = exec();
    // Whatever is not OK counts as Cancel, so callers see just these two values.
    return result == kOkId ? kOkId : kCancelId;
}

// Fills the controls from the fields set beforehand, so setters must be called before DoModal or
// Create. The layout steps at the end depend on their order: FitText decides the extra height that
// GrowHeight uses, and CenterSingleButton needs the final width.
bool CMessageDlg::OnInitDialog() {
    m_bInitialised = true;
    m_bAnswered = false;
    // A countdown that could never run out would leave the box open for good.
    if (m_nCountdown <= 0) {
        m_nCountdown = kDefaultCountdown;
    }
    if (CGameApp* app = GetGameApp()) {
        setWindowTitle(QString::fromStdString(app->GetGameTitle()));
    }

    // SP_CustomBase serves as the "no icon" mark: an unlisted type keeps it, which clears the
    // picture and leaves Cancel enabled.
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    bool disable = false;
    switch (m_nType) {
    case 0:
        icon = QStyle::SP_MessageBoxInformation;
        disable = true;
        break;
    case 16:
        icon = QStyle::SP_MessageBoxCritical;
        disable = true;
        break;
    case 33:
        icon = QStyle::SP_MessageBoxQuestion;
        break;
    case 48:
        icon = QStyle::SP_MessageBoxWarning;
        disable = true;
        break;
    case 65:
        icon = QStyle::SP_MessageBoxInformation;
        break;
    default:
        break;
    }
    if (disable) {
        DisableCancel();
    }
    if (icon != QStyle::SP_CustomBase) {
        const QSize size = m_icon->size();
        m_icon->setPixmap(style()->standardIcon(icon).pixmap(size));
    } else {
        m_icon->clear();
    }

    m_message->setText(DisplayText(m_strText));
    QPalette pal = m_message->palette();
    pal.setColor(QPalette::WindowText, krel::ToQColor(m_crText));
    m_message->setPalette(pal);
    // An empty text keeps the template's caption.
    if (!m_strOK.empty()) {
        m_ok->setText(QString::fromStdString(m_strOK));
    }
    if (!m_strCancel.empty()) {
        m_cancel->setText(QString::fromStdString(m_strCancel));
    }

    // The returned id is kept because OnTimer ignores ticks of any other id and KillCountdown
    // needs it.
    m_nTimerId = m_timers.SetTimer(kCountdownTimer, kTickMs);
    m_countdown->setText(QString::number(m_nCountdown));

    FitText();
    GrowHeight();
    GrowWidth();
    CenterSingleButton();

    if (m_bFocusOK) {
        m_ok->setFocus();
    }
    PlaySoundRes(kOpenSound);
    return true;
}

void CMessageDlg::DisableCancel() {
    m_cancel->setEnabled(false);
    m_bCloseEnabled = false;
    // Qt hides a visible window when its flags change, so this belongs before the box is shown.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
}

// Grows the box only when the caller gave no extra size; a preset width alone also turns the
// fitting off. With a label 40 pixels high and a text needing 64, m_nExtraHeight becomes 24.
void CMessageDlg::FitText() {
    if (m_nExtraHeight != 0 || m_nExtraWidth != 0) {
        return;
    }
    const int needed = MeasureTextHeight(m_strText, m_message->width());
    if (needed > m_message->height()) {
        m_nExtraHeight = needed - m_message->height();
    }
}

void CMessageDlg::MoveControl(int id, int dx, int dy, int dw, int dh) {
    QWidget* w = GetDlgItem(id);
    if (w == nullptr) {
        return;
    }
    const QRect r = w->geometry();
    w->setGeometry(r.x() + dx, r.y() + dy, r.width() + dw, r.height() + dh);
}

// Makes room below the text: with an extra height of 24 the window and the text get 24 pixels
// taller, and both buttons and the countdown move down 24. The icon stays.
void CMessageDlg::GrowHeight() {
    if (m_nExtraHeight == 0) {
        return;
    }
    setFixedSize(width(), height() + m_nExtraHeight);
    MoveControl(kOkId, 0, m_nExtraHeight, 0, 0);
    MoveControl(kCancelId, 0, m_nExtraHeight, 0, 0);
    MoveControl(kCountdownId, 0, m_nExtraHeight, 0, 0);
    MoveControl(kTextId, 0, 0, 0, m_nExtraHeight);
}

// The text widens while the buttons and countdown move right by the full extra width, keeping
// their distance from the right edge.
void CMessageDlg::GrowWidth() {
    if (m_nExtraWidth == 0) {
        return;
    }
    setFixedSize(width() + m_nExtraWidth, height());
    MoveControl(kTextId, 0, 0, m_nExtraWidth, 0);
    MoveControl(kCountdownId, m_nExtraWidth, 0, 0, 0);
    MoveControl(kOkId, m_nExtraWidth, 0, 0, 0);
    MoveControl(kCancelId, m_nExtraWidth, 0, 0, 0);
}

// Computes x afresh from the final width, discarding any shift by GrowWidth, so it must come after
// it. Cancel is hidden but not disabled: its enabled state still decides what a time-out or Escape
// answers.
void CMessageDlg::CenterSingleButton() {
    if (!m_bSingleButton) {
        return;
    }
    m_cancel->hide();
    // The window's width with its frame, placed in client coordinates.
    const int windowWidth = width() + 2 * kDialogFrame;
    const QRect r = m_ok->geometry();
    m_ok->setGeometry((windowWidth - r.width()) / 2, r.y(), r.width(), r.height());
}

// Clearing the id makes repeated calls harmless; answering, destroying and the destructor may each
// call this for the same box.
void CMessageDlg::KillCountdown() {
    if (m_nTimerId != 0) {
        m_timers.KillTimer(m_nTimerId);
        m_nTimerId = 0;
    }
}

// Counts down one step per tick and answers on the tick that finds 1. From 10, nine ticks show 9
// to 1; the tenth leaves m_nCountdown at 0 without showing it, then answers Cancel if that is
// enabled, otherwise OK.
void CMessageDlg::OnTimer(int id) {
    if (id != m_nTimerId || m_nTimerId == 0) {
        return;
    }
    const int before = m_nCountdown;
    --m_nCountdown;
    if (before != 1) {
        m_countdown->setText(QString::number(m_nCountdown));
        return;
    }
    if (m_cancel->isEnabled()) {
        OnCancel();
    } else {
        OnOK();
    }
}

void CMessageDlg::OnOK() {
    if (m_bAnswered) {
        return;
    }
    m_bAnswered = true;
    KillCountdown();
    // The qualified call matters: this class's done() leads back to OnOK, which would return at
    // m_bAnswered and leave the box open.
    QDialog::done(kOkId);
}

void CMessageDlg::OnCancel() {
    if (m_bAnswered) {
        return;
    }
    m_bAnswered = true;
    KillCountdown();
    QDialog::done(kCancelId);
}

void CMessageDlg::accept() {
    OnOK();
}

void CMessageDlg::reject() {
    // Escape and the window's Close count as Cancel only while Cancel may answer.
    if (m_cancel->isEnabled()) {
        OnCancel();
    }
}

// Results from outside go through the same guards: anything but kOkId is a reject, which does
// nothing while Cancel is disabled.
void CMessageDlg::done(int result) {
    if (result == kOkId) {
        OnOK();
    } else {
        reject();
    }
}

void CMessageDlg::closeEvent(QCloseEvent* event) {
    // Qt must not close the window by itself; OnCancel does it, and only if closing is enabled and
    // no answer was given.
    event->ignore();
    if (m_bCloseEnabled && !m_bAnswered) {
        OnCancel();
    }
}

// Enter and Space answer OK whichever control has the focus, even Cancel. Returning true consumes
// the key, so a focused button does not click as well.
bool CMessageDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsAnswerKey(key)) {
            OnOK();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the modeless box ----

CModelessMessageDlg::CModelessMessageDlg(QWidget* parent) : CMessageDlg(parent) {
    ++g_modelessCount;
}

CModelessMessageDlg::~CModelessMessageDlg() {
    --g_modelessCount;
}

int CModelessMessageDlg::LiveCount() {
    return g_modelessCount.load();
}

// Zero or a negative number keeps the countdown the box already has.
void CModelessMessageDlg::SetCountdown(int seconds) {
    if (seconds > 0) {
        m_nCountdown = seconds;
    }
}

// Shows the box and returns at once. After false the box is already due for deletion, so the
// caller must not use it further.
bool CModelessMessageDlg::Create() {
    setWindowModality(Qt::NonModal);
    if (!OnInitDialog()) {
        DestroyWindow();
        return false;
    }
    show();
    return true;
}

bool CModelessMessageDlg::OnInitDialog() {
    if (!CMessageDlg::OnInitDialog()) {
        return false;
    }
    if (QWidget* main = parentWidget() != nullptr ? parentWidget() : MainWindowWidget()) {
        const QRect m = main->frameGeometry();
        // Runs after the base set-up because the size is final only then. A 300 by 140 box over a
        // window centred at (500, 400) goes to (350, 330).
        move(m.center() - QPoint(width() / 2, height() / 2));
    }
    return true;
}

// Opens the address, if there is one, before the box goes. The prefix is added to a copy ahead of
// MakeSignedUrl, so signing sees the complete address; without an application object the address
// opens as it is.
void CModelessMessageDlg::OnOK() {
    if (m_bAnswered) {
        return;
    }
    m_bAnswered = true;
    KillCountdown();
    if (!m_strUrl.empty()) {
        std::string url = m_strUrl;
        if (!HasUrlScheme(url)) {
            EnsureHttpPrefix(url); // "www.x.com/a" is a web page
        }
        if (CGameApp* app = GetGameApp()) {
            url = app->MakeSignedUrl(url.c_str(), m_bSignUrl);
        }
        krel::OpenInBrowser(url);
    }
    DestroyWindow();
}

void CModelessMessageDlg::OnCancel() {
    if (m_bAnswered) {
        return;
    }
    m_bAnswered = true;
    KillCountdown();
    DestroyWindow();
}

// The flag keeps the steps below to one run per box, so WM_CLOSE is posted and deletion requested
// just once.
void CModelessMessageDlg::DestroyWindow() {
    if (m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    KillCountdown();
    hide();
    PostNcDestroy();
}

// Runs after OK, Cancel and a time-out alike, so the end of a modeless box asks the main window to
// close whatever the answer was.
void CModelessMessageDlg::PostNcDestroy() {
    CGameApp* app = GetGameApp();
    if (app != nullptr && app->GetMainWnd() != nullptr) {
        krel::PostMessageTo(app->GetMainWnd()->GetWindowTarget(), WM_CLOSE, 0, 0);
    }
    // Deletion waits for the event loop because a button's click, the key filter or the timer
    // callback may still be running in this box.
    deleteLater();
}

// ---- the application's box service ----

namespace {

// Runs one box from the parameters. A modeless box is left to delete itself and 0 is returned
// immediately; a modal one blocks, returns kOkId or kCancelId and writes the remaining count back
// to params.seconds, 0 after a time-out.
int RunMessageDialog(MessageDialogParams& params) {
    QWidget* parent = MainWindowWidget();
    if (params.modeless) {
        auto* box = new CModelessMessageDlg(parent);
        // The box ends through PostNcDestroy, so Qt must not delete it on close too.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->SetText(params.text);
        box->SetButtonTexts(params.okText, params.cancelText);
        box->SetUrl(params.url, params.signUrl);
        box->SetCountdown(params.seconds);
        box->SetType(params.type);
        box->SetExtraHeight(params.extraHeight);
        box->SetExtraWidth(params.extraWidth);
        box->SetSingleButton(params.singleButton);
        box->SetFocusOK(params.focusOK);
        box->Create();
        return 0;
    }
    CMessageDlg box(parent);
    box.SetText(params.text);
    box.SetButtonTexts(params.okText, params.cancelText);
    box.SetCountdown(params.seconds);
    box.SetType(params.type);
    box.SetExtraHeight(params.extraHeight);
    box.SetExtraWidth(params.extraWidth);
    box.SetSingleButton(params.singleButton);
    box.SetFocusOK(params.focusOK);
    box.SetTextColor(0);
    const int answer = box.DoModal();
    params.seconds = box.GetCountdown();
    return answer;
}

} // namespace

// Hands RunMessageDialog to CGameApp, which lets the application ask for boxes through the runner
// without calling these dialog classes.
void InstallMessageDialogService() {
    CGameApp::SetMessageDialogRunner(RunMessageDialog);
}
