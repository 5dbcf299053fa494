/*
 * Shows, hides and paints the wait pop-up from two sides: ordinary events and timers, and Pump,
 * which the slice hook calls while the thread blocks. Pump turns mailbox items into ShowText or
 * HideDialog calls, compares the hide time with the clock, steps the bar and repaints. Both sides
 * share m_hideTimer and end in OnTimer, so whichever comes first hides the dialog and cancels the
 * other. Showing and hiding start and stop the bar, and the skin supplies the background picture
 * and the bar's colours.
 */
#include "framework/ui/WaitDialog.h"

#include "framework/app/FrameworkHelpers.h"
#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/qt/Color.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Wait.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace {

krel::DialogBaseUnits TemplateUnits() {
    return krel::BaseUnitsForFont("宋体", 9);
}

} // namespace

CWaitDlg::CWaitDlg(std::shared_ptr<CWaitTextMailbox> mailbox)
    // In the foreground: a window manager stacks it above the main window too.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowStaysOnTopHint),
      m_mailbox(std::move(mailbox)), m_timers([this](int id) { OnTimer(id); }) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents); // a disabled pop-up takes no input
    // paintEvent covers the whole rectangle, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QString());

    const krel::DialogBaseUnits units = TemplateUnits();
    const QRect client = krel::DluRectToPixels(0, 0, 207, 45, units);
    setFixedSize(client.size());
    setFont(krel::MakeLogicalFont("宋体", -12));

    m_text = new QLabel(this);
    m_text->setObjectName(QString::number(kTextId));
    m_text->setGeometry(krel::DluRectToPixels(17, 12, 174, 18, units));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setAutoFillBackground(false);
    m_text->setAttribute(Qt::WA_TranslucentBackground);

    m_bar = new CWaitBar(this);
    m_bar->setObjectName(QString::number(kBarId));
    m_bar->setGeometry(krel::DluRectToPixels(5, 32, 197, 9, units));
    m_bar->SetColors(kDefaultBarPeak, kDefaultBarBackground);

    // The target is registered once the label and the bar exist, because a message to it can run
    // Pump, which uses both.
    if (m_mailbox) {
        m_target = krel::RegisterTarget(*this);
        m_mailbox->SetReceiver(m_target);
    }
    m_sliceHook = krel::AddWaitSliceHook([this] { Pump(); });
}

CWaitDlg::~CWaitDlg() {
    // The hook goes first because its lambda holds this. The mailbox must let go of the target
    // before it is unregistered, or it would keep an id that no longer leads to a receiver.
    krel::RemoveWaitSliceHook(m_sliceHook);
    if (m_mailbox) {
        m_mailbox->SetReceiver(krel::kNoTarget);
    }
    if (m_target != krel::kNoTarget) {
        krel::UnregisterTarget(m_target);
    }
    m_timers.KillAllTimers();
    m_hideTimer = 0;
}

void CWaitDlg::InitDialog(const std::string& skinIniPath) {
    m_bar->Start(kBarPeriodMs);
    SetSkinPath(skinIniPath);
}

void CWaitDlg::Center() {
    const krel::ScreenInfo screen = krel::GetScreenInfo();
    QRect area = screen.workArea;
    // Without a usable work area the dialog is centred on the whole screen.
    if (area.isEmpty()) {
        area = QRect(0, 0, screen.width, screen.height);
    }
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void CWaitDlg::ShowText(const std::string& text, int seconds) {
    update();
    m_text->setText(QString::fromStdString(text));
    Center();
    raise();
    show();
    if (seconds > 0) {
        // The same delay is kept twice: 3 seconds give a 3000 ms timer for the event loop and a
        // due time of now plus 3000 for Pump, which also works when timer events are not
        // delivered.
        m_hideTimer = m_timers.SetTimer(kHideTimerId, seconds * 1000);
        m_hideDue = m_timers.Backend().NowMs() + static_cast<std::int64_t>(seconds) * 1000;
    }
}

void CWaitDlg::HideDialog() {
    hide();
}

void CWaitDlg::OnTimer(int id) {
    if (id == kHideTimerId) {
        HideDialog();
        // The timer is killed and m_hideTimer zeroed after one firing, so Pump does not hide a
        // later text by the old due time.
        m_timers.KillTimer(kHideTimerId);
        m_hideTimer = 0;
    }
}

void CWaitDlg::Pump() {
    if (m_mailbox) {
        for (CWaitTextMailbox::Item& item : m_mailbox->TakeAll()) {
            // An item without text is a request to hide. Items are applied in the order taken, so
            // the last one decides whether the dialog stays visible.
            if (item.text) {
                ShowText(*item.text, item.seconds);
            } else {
                HideDialog();
            }
        }
    }
    if (m_hideTimer != 0 && m_timers.Backend().NowMs() >= m_hideDue) {
        OnTimer(kHideTimerId);
    }
    m_bar->Advance();
    if (isVisible()) {
        // On a real window system a window shown while this thread blocks is
        // painted only after its expose event has been handled, and that event
        // waits in the queue with everything else. The dialog's own window
        // counts as exposed once shown, and is painted at every slice: a paint
        // made before the server has mapped the window is lost, the next one
        // stays. Nothing else of the queue is delivered.
        if (!testAttribute(Qt::WA_Mapped)) {
            setAttribute(Qt::WA_Mapped);
        }
        repaint();
        if (m_repainted) {
            m_repainted();
        }
    }
}

std::string CWaitDlg::GetText() const {
    return m_text->text().toStdString();
}

void CWaitDlg::SetSkinPath(const std::string& skinIniPath) {
    m_skinPath = skinIniPath;
    LoadSkin();
    update();
}

krel::LResult CWaitDlg::OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam) {
    switch (msg) {
    case WM_COMM_WAITTEXT:
        Pump();
        return 0;
    case WM_SKIN_COMMAND: {
        // wParam is a string allocated with new, and its ownership passes to the dialog: the
        // unique_ptr frees it on return. A null pointer is ignored.
        std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(wParam));
        if (path) {
            SetSkinPath(*path);
        }
        return 0;
    }
    default:
        return 0;
    }
}

void CWaitDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_background.isNull()) {
        p.drawImage(rect(), m_background);
    } else {
        p.fillRect(rect(), krel::ToQColor(kButtonFace));
    }
}

void CWaitDlg::showEvent(QShowEvent* event) {
    // hideEvent stops the bar, so it is started again with a full period at every showing.
    m_bar->Start(kBarPeriodMs);
    QWidget::showEvent(event);
}

void CWaitDlg::hideEvent(QHideEvent* event) {
    m_bar->Stop();
    QWidget::hideEvent(event);
}

void CWaitDlg::LoadSkin() {
    // Cleared first so that a skin without a picture falls back to the plain face colour instead
    // of keeping the previous skin's picture.
    m_background = QImage();
    std::string peak;
    std::string background;
    if (!m_skinPath.empty()) {
        krel::ProfileFile ini;
        ini.Load(m_skinPath);
        const std::string name = ini.GetString("BitmapResource", "CommDlgBK", "", 258);
        if (!name.empty()) {
            // The picture's name is taken relative to the folder that holds the skin's ini.
            const std::string file =
                krel::ResolvePathCase(krel::JoinPath(krel::FolderOf(m_skinPath), name));
            if (krel::FileExists(file)) {
                m_background = QImage(QString::fromStdString(file));
            }
        }
        peak = ini.GetString("CommColors", "WaitBarfg", "", 258);
        background = ini.GetString("CommColors", "WaitBarbg", "", 258);
    }
    m_bar->SetColors(ParseRGB(peak.c_str(), kDefaultBarPeak),
                     ParseRGB(background.c_str(), kDefaultBarBackground));
}
