/*
 * Drives a notification window that slides up from the bottom of the screen and back down, and a
 * card-request variant with two clickable answers. ShowPopup places a zero-height window, has the
 * subclass build and fill its controls, then starts a repeating timer; from there OnTimer moves
 * the top edge while the bottom edge stays put. Width, colours, position and the requester's id
 * have to be set before ShowPopup, because it reads them. After a successful ShowPopup the object
 * ends by deleting itself, so it must live on the heap and a caller's pointer goes stale once the
 * fall is over.
 */
#include "framework/ui/SlidePopup.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/ui/LinkLabel.h"
#include "framework/ui/SkinButton.h"
#include "platform/core/Paths.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Screen.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <string>

namespace {

// Raised by a successful ShowPopup and lowered by the destructor; the constructor reads it to
// offset a new popup to the left.
int g_openPopups = 0;

// The popup's client area: the gradient shows through its static controls.
class SlideClient : public QWidget {
public:
    SlideClient(CSlideMsgDlg* owner) : QWidget(owner), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_owner->PaintBackground(painter);
    }

private:
    CSlideMsgDlg* m_owner;
};

void Draw3dRect(QPainter& dc, const QRect& r, krel::ColorRef topLeft, krel::ColorRef bottomRight) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The top and left edges stop one pixel short, so the top-right and bottom-left corners take
    // the bottomRight colour.
    dc.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), krel::ToQColor(topLeft));
    dc.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), krel::ToQColor(topLeft));
    dc.fillRect(QRect(r.right(), r.top(), 1, r.height()), krel::ToQColor(bottomRight));
    dc.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), krel::ToQColor(bottomRight));
}

SLIDERECT WorkArea() {
    const krel::ScreenInfo screen = krel::GetScreenInfo();
    QRect area = screen.workArea;
    if (!area.isValid())
        area = QRect(0, 0, screen.width, screen.height);
    // QRect::right() is left + width - 1, so the excluded edges are computed from the sizes: left
    // 0 and width 1920 give right 1920, not 1919.
    return SLIDERECT{area.left(), area.top(), area.left() + area.width(),
                     area.top() + area.height()};
}

} // namespace

CSlideMsgDlg::CSlideMsgDlg()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_rcWorkArea(WorkArea()), m_timers([this](int id) { OnTimer(id); }) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // With the default width of 240 this leaves a 10 pixel margin, and each popup already shown
    // shifts the new one 10 pixels further left. With the work area ending at 1920, the first
    // starts at 1670 and the next at 1660. The count rises in ShowPopup, so two popups constructed
    // before either is shown get the same position.
    m_nLeft = m_rcWorkArea.right - 10 * g_openPopups - 250;
    m_client = new SlideClient(this);
    m_client->setFont(krel::MakeLogicalFont("宋体", -12));
}

CSlideMsgDlg::~CSlideMsgDlg() {
    // The timer callback captures this object, so the timers stop before anything else goes.
    m_timers.KillAllTimers();
    // A popup that was never shown, or whose ShowPopup failed, added nothing to the count and so
    // takes nothing off.
    if (m_bCounted) {
        m_bCounted = false;
        --g_openPopups;
    }
}

int CSlideMsgDlg::GetOpenCount() {
    return g_openPopups;
}

void CSlideMsgDlg::SetSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
}

bool CSlideMsgDlg::CreateTemplate(unsigned) {
    // ShowPopup fails on the plain base class; a subclass has to override this to have something
    // to show.
    return false;
}

bool CSlideMsgDlg::OnInitDialog() {
    return true;
}

void CSlideMsgDlg::OnFallTwoThirds() {}
void CSlideMsgDlg::OnRiseHalf() {}
void CSlideMsgDlg::OnRiseComplete() {}
void CSlideMsgDlg::OnFallHalf() {}

bool CSlideMsgDlg::ShowPopup(unsigned templateId, QWidget* foreground) {
    if (m_bCounted)
        return false; // already shown
    const int bottom = BottomLine();
    // Top equals bottom, so the height starts at zero. The width is fixed here; a later SetSize
    // changes just the height the rise aims for.
    m_rcWindow = SLIDERECT{m_nLeft, bottom, m_nLeft + m_nWidth, bottom};
    m_gradient.m_nDirection = CGradientFill::kTopToBottom;
    m_gradient.SetColours({m_crMain, m_crMain, m_crBottom});
    // The controls come first because OnInitDialog fills them in. A failure in either step leaves
    // before the timer and the count are touched.
    if (!CreateTemplate(templateId) || !OnInitDialog())
        return false;
    if (foreground != nullptr && foreground->window() != QApplication::activeWindow())
        foreground->window()->activateWindow();
    m_bRising = true;
    // At 5 pixels per 20 ms tick, the default height of 120 takes 24 ticks, about half a second.
    m_timers.SetTimer(kMoveTimer, kMovePeriodMs);
    m_bCounted = true;
    ++g_openPopups;
    return true;
}

void CSlideMsgDlg::BeginHide() {
    if (m_bDestroying || !m_bCounted)
        return;
    // The move timer is idle during the stay, so it is armed again. During the rise, clearing
    // m_bRising turns the motion round from whatever height has been reached.
    m_timers.KillTimer(kStayTimer);
    m_timers.SetTimer(kMoveTimer, kMovePeriodMs);
    m_bRising = false;
}

void CSlideMsgDlg::MoveAndShow() {
    const int h = m_rcWindow.Height();
    if (h <= 0 || m_rcWindow.Width() <= 0) {
        hide();
        return;
    }
    setGeometry(m_rcWindow.left, m_rcWindow.top, m_rcWindow.Width(), h);
    // On the first tick the window is 5 pixels high but the frame needs 6, so the client height is
    // held at 0 instead of going to -1.
    m_client->setGeometry(kFrame, kFrame, std::max(0, m_rcWindow.Width() - 2 * kFrame),
                          std::max(0, h - 2 * kFrame));
    if (!isVisible())
        show();
    update();
}

void CSlideMsgDlg::OnTimer(int id) {
    if (id == kStayTimer) {
        // Timers repeat until killed; the stay must end just once.
        m_timers.KillTimer(kStayTimer);
        m_timers.SetTimer(kMoveTimer, kMovePeriodMs);
        m_bRising = false;
        return;
    }
    if (id != kMoveTimer)
        return;
    if (m_bRising) {
        m_rcWindow.top -= kStepPixels;
        // Tested before the half-way hook, so a popup no taller than one step goes straight to
        // OnRiseComplete without OnRiseHalf.
        if (m_rcWindow.top <= m_rcWindow.bottom - m_nHeight) {
            // Fully up: shown at its full height for the stay.
            m_rcWindow.top = m_rcWindow.bottom - m_nHeight;
            m_timers.KillTimer(kMoveTimer);
            m_timers.SetTimer(kStayTimer, m_nShowTime);
            MoveAndShow();
            OnRiseComplete();
            return;
        }
        if (m_rcWindow.Height() >= m_nHeight / 2 && !m_bRiseHalfDone) {
            m_bRiseHalfDone = true;
            OnRiseHalf();
        }
        MoveAndShow();
        return;
    }
    m_rcWindow.top += kStepPixels;
    if (m_rcWindow.top >= m_rcWindow.bottom) {
        m_rcWindow.top = m_rcWindow.bottom;
        m_timers.KillTimer(kMoveTimer);
        // This normally deletes the object, so no member may be touched after the call.
        DestroyWindow();
        return;
    }
    const int visible = m_rcWindow.Height();
    // With a height of 120 this hook runs at 80 visible pixels and the next one at 60. If
    // BeginHide cut the rise short at 30 pixels, both run on the first falling tick, in this
    // order.
    if (visible <= 2 * m_nHeight / 3 && !m_bFallTwoThirdsDone) {
        m_bFallTwoThirdsDone = true;
        OnFallTwoThirds();
    }
    if (visible <= m_nHeight / 2 && !m_bFallHalfDone) {
        m_bFallHalfDone = true;
        OnFallHalf();
    }
    MoveAndShow();
}

void CSlideMsgDlg::DestroyWindow() {
    if (m_bDestroying)
        return;
    // Set before hiding and deleting, so a BeginHide or a second DestroyWindow reached from there
    // does nothing.
    m_bDestroying = true;
    m_timers.KillAllTimers();
    hide();
    PostNcDestroy();
}

void CSlideMsgDlg::PostNcDestroy() {
    // The count goes down in the destructor, after the object is gone.
    delete this;
}

void CSlideMsgDlg::PaintBackground(QPainter& painter) {
    const QRect client(0, 0, m_client->width(), m_client->height());
    if (client.isEmpty())
        return;
    m_gradient.Draw(painter, client, 0, -1, 0);
}

void CSlideMsgDlg::paintEvent(QPaintEvent*) {
    // The dialog's modal frame.
    QPainter dc(this);
    const QRect r = rect();
    // Three nested one-pixel rings fill the kFrame margin that MoveAndShow leaves around the
    // client, so the ring count and kFrame must change together.
    Draw3dRect(dc, r, krel::GetSysColor(krel::COLOR_3DLIGHT),
               krel::GetSysColor(krel::COLOR_3DDKSHADOW));
    Draw3dRect(dc, r.adjusted(1, 1, -1, -1), krel::GetSysColor(krel::COLOR_BTNHIGHLIGHT),
               krel::GetSysColor(krel::COLOR_BTNSHADOW));
    Draw3dRect(dc, r.adjusted(2, 2, -2, -2), krel::GetSysColor(krel::COLOR_BTNFACE),
               krel::GetSysColor(krel::COLOR_BTNFACE));
}

// ---- the see-cards request popup ----

QImage CLookCardDlg::DefaultPortrait() {
    // A plain figure on the portraits' teal mask colour.
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(QColor(0x00, 0x80, 0x80));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(QRectF(10, 4, 12, 12));
    p.drawRoundedRect(QRectF(5, 17, 22, 13), 6, 6);
    return img;
}

CLookCardDlg::CLookCardDlg(krel::MessageTarget owner)
    : m_pOwner(owner), m_bmpDefault(DefaultPortrait()) {}

CLookCardDlg::~CLookCardDlg() = default;

// Known ids also give null until CreateTemplate has built the controls.
QWidget* CLookCardDlg::GetDlgItem(int id) const {
    switch (id) {
    case IDC_NAME:
        return m_stName;
    case IDC_PORTRAIT:
        return m_portrait;
    case IDC_AGREE:
        return m_stAgree;
    case IDC_REFUSE:
        return m_stRefuse;
    default:
        return nullptr;
    }
}

bool CLookCardDlg::CreateTemplate(unsigned templateId) {
    // A second build is refused, as it would put a duplicate set of controls on the client.
    if (templateId != kTemplateId || m_stName != nullptr)
        return false;
    const krel::DialogBaseUnits units = krel::BaseUnitsForFont("宋体", 9);
    QWidget* client = GetClient();
    m_portrait = new QLabel(client);
    m_portrait->setGeometry(krel::DluRectToPixels(2, 2, 15, 14, units));
    m_portrait->setObjectName(QString::number(IDC_PORTRAIT));
    m_label = new QLabel(QStringLiteral("请求\n看牌"), client);
    m_label->setGeometry(krel::DluRectToPixels(4, 25, 16, 16, units));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines of the substituted face may be a little taller than the template's.
    m_label->resize(m_label->width(), std::max(m_label->height(), m_label->sizeHint().height()));
    m_stName = new CLinkLabel(client);
    m_stName->setGeometry(krel::DluRectToPixels(27, 8, 85, 8, units));
    m_stAgree = new CLinkLabel(client);
    m_stAgree->setText(QStringLiteral("同意"));
    m_stAgree->setGeometry(krel::DluRectToPixels(33, 28, 22, 8, units));
    m_stRefuse = new CLinkLabel(client);
    m_stRefuse->setText(QStringLiteral("拒绝"));
    m_stRefuse->setGeometry(krel::DluRectToPixels(74, 28, 22, 8, units));
    const std::pair<CLinkLabel*, int> links[] = {
        {m_stName, IDC_NAME}, {m_stAgree, IDC_AGREE}, {m_stRefuse, IDC_REFUSE}};
    for (const auto& [label, id] : links) {
        label->SetDlgCtrlID(id);
        label->setObjectName(QString::number(id));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->PreSubclassWindow();
    }
    m_stAgree->SetCommandHandler([this](int, int code) {
        if (code == CLinkLabel::STN_CLICKED)
            OnAgree();
    });
    m_stRefuse->SetCommandHandler([this](int, int code) {
        if (code == CLinkLabel::STN_CLICKED)
            OnRefuse();
    });
    return true;
}

bool CLookCardDlg::OnInitDialog() {
    if (!CSlideMsgDlg::OnInitDialog())
        return false;
    CGameApp* app = GetGameApp();
    // The requester's portrait, else the default one.
    m_portraitImage = QImage();
    if (app != nullptr) {
        // Portrait number 7, for example, is looked up as 7_0.bmp in the portrait folder.
        const std::string file =
            app->GetPortraitFolder() + std::to_string(app->GetUserPortrait(m_nUserId)) + "_0.bmp";
        if (krel::FileExists(file))
            m_portraitImage = QImage(QString::fromStdString(krel::ResolvePathCase(file)));
    }
    // Covers a missing application object, a missing file, and a file that exists but does not
    // load as an image.
    if (m_portraitImage.isNull())
        m_portraitImage = m_bmpDefault;
    m_portrait->setPixmap(QPixmap::fromImage(m_portraitImage));
    // The label takes the picture's own size in place of the template rectangle, so a larger
    // portrait is not cut off.
    m_portrait->resize(m_portraitImage.size());

    const krel::ColorRef black = 0;
    const krel::ColorRef white = 0xFFFFFF;
    m_stAgree->SetColours(black, black, white);
    m_stRefuse->SetColours(black, black, white);
    m_stName->SetColours(white, white, white);
    m_stName->SetLinkCursor(nullptr);
    m_stName->setText(app != nullptr ? QString::fromStdString(app->GetUserName(m_nUserId))
                                     : QString());
    return true;
}

void CLookCardDlg::OnAgree() {
    Answer(1);
}

void CLookCardDlg::OnRefuse() {
    Answer(0);
}

void CLookCardDlg::Answer(int allow) {
    // The links stay live while the popup slides away: one answer only.
    if (m_bAnswered)
        return;
    m_bAnswered = true;
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    PlaySoundRes(kClickSound);
    // This just rearms the timer and the deletion comes on a later tick, so the members read below
    // still exist.
    BeginHide();
    // When the stay runs out without a click nothing is posted, so the owner cannot count on a
    // reply.
    krel::PostMessageTo(m_pOwner, WM_LOOKCARD_ANSWER, static_cast<krel::WParam>(m_nUserId), allow);
}
