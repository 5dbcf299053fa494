/*
 * Builds the strip of four skinned buttons, keeps them spread over its width and turns a click or
 * a WM_COMMAND message into a call on the main window. The constructor makes the buttons under
 * their command ids; LoadSkin later brings the pictures and the button size, and SetSkin stores
 * them. Placement needs both that size and the pane's width, so SetSkin and OnSize each run
 * PlaceButtons, and whichever comes last settles the layout. Clicks and messages meet in
 * OnCommand, which finds its targets at the moment of the call and does nothing when they are
 * absent.
 */
#include "game/panes/OperateView.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/frame/GameSkin.h"
#include "framework/ui/SkinLibrary.h"
#include "framework/views/GameTableView.h"
#include "game/panes/MainFrame.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <string>

namespace {
constexpr std::uint32_t kCommandMessage = 0x0111; // WM_COMMAND: wParam's low word the id
} // namespace

// Button k gets the id kButtonRules + k, so the third one is 1003. The id is also its object name,
// which DoDataExchange searches for afterwards; a changed name would leave that place in m_Buttons
// null.
COperateView::COperateView(QWidget* parent) : CGameFormView(kTemplateId, parent) {
    for (int k = 0; k < kButtonCount; ++k) {
        auto* button = new QPushButton(this);
        const int id = kButtonRules + k;
        button->setObjectName(QString::number(id));
        // Without a focus policy a click leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        // The button is also the context object of the connection, so the connection ends with the
        // button.
        QObject::connect(button, &QPushButton::clicked, button, [this, id] { OnCommand(id); });
        // Painted by the skin library from the skin's picture of the button.
        CSkinLibrary::SetButtonPicture(button, "OperateBtn" + std::to_string(id));
        GetSkinLibrary().SkinControl(button);
        m_Buttons[static_cast<std::size_t>(k)] = button;
    }
    DoDataExchange();
}

COperateView::~COperateView() = default;

void COperateView::DoDataExchange() {
    // The buttons are the controls 1001 to 1004 by their object names.
    for (int k = 0; k < kButtonCount; ++k) {
        // Direct children only, so a widget of the same name deeper down is not taken. A control
        // that is not found leaves null, which PlaceButtons skips.
        m_Buttons[static_cast<std::size_t>(k)] =
            findChild<QPushButton*>(QString::number(kButtonRules + k), Qt::FindDirectChildrenOnly);
    }
}

void COperateView::OnInitialUpdate() {
    CGameFormView::OnInitialUpdate();
}

void COperateView::LoadSkin() {
    CSkinLibrary& library = GetSkinLibrary();
    CGameApp* app = GetApp();
    CGameSkin* skin = app != nullptr ? app->GetSkin() : nullptr;
    // Without an application or a skin the size is 0 by 0, which gives the buttons empty
    // rectangles until a real size arrives.
    SetSkin(library.GetBitmapRes("OperateBK"), library.GetBitmapRes("CornerRightTop"),
            skin != nullptr ? skin->GetButtonWidth() : 0,
            skin != nullptr ? skin->GetButtonHeight() : 0);
}

// The size members must be set before PlaceButtons, which reads them. While the pane has no width
// yet nothing is placed, and the first OnSize with a width uses the values stored here.
void COperateView::SetSkin(const QImage& background, const QImage& corner, int buttonWidth,
                           int buttonHeight) {
    m_hBackground = background;
    m_hCorner = corner;
    m_nButtonWidth = buttonWidth;
    m_nButtonHeight = buttonHeight;
    PlaceButtons();
    update();
}

// With width 400 and buttons 60 wide the gap is (400 - 240) / 5 = 32 and the buttons start at 32,
// 124, 216 and 308. With width 200 and buttons of 60 x 30 the room is 190, so they shrink to 47 x
// 23 and start at 2, 51, 100 and 149.
std::array<QRect, COperateView::kButtonCount>
COperateView::LayoutButtons(int width, int height, int buttonWidth, int buttonHeight) {
    std::array<QRect, kButtonCount> places{};
    // Buttons wider than the bar allows are narrowed (and lowered as much) so
    // that all four stand inside it with a gap of at least kMinGap.
    const int room = width - (kButtonCount + 1) * kMinGap;
    // The test for a positive width also guards the division below: in a bar under 10 pixels the
    // room is negative, and a zero width would pass the second test.
    if (buttonWidth > 0 && kButtonCount * buttonWidth > room) {
        const int narrowed = std::max(room / kButtonCount, 0);
        // The height has to be scaled before buttonWidth is overwritten, and multiplying first
        // keeps the integer division from losing the ratio.
        buttonHeight = buttonHeight * narrowed / buttonWidth;
        buttonWidth = narrowed;
    }
    // A button taller than the bar is cut to the bar's height, so top cannot become negative.
    buttonHeight = std::min(buttonHeight, height);
    const int gap = (width - kButtonCount * buttonWidth) / (kButtonCount + 1);
    const int top = (height - buttonHeight) / 2;
    for (int k = 0; k < kButtonCount; ++k) {
        places[static_cast<std::size_t>(k)] =
            QRect(gap * (k + 1) + buttonWidth * k, top, buttonWidth, buttonHeight);
    }
    return places;
}

void COperateView::PlaceButtons() {
    if (width() == 0 || m_Buttons[0] == nullptr) {
        return;
    }
    const auto places = LayoutButtons(width(), height(), m_nButtonWidth, m_nButtonHeight);
    for (int k = 0; k < kButtonCount; ++k) {
        QPushButton* button = m_Buttons[static_cast<std::size_t>(k)];
        if (button == nullptr) {
            continue;
        }
        button->setGeometry(places[static_cast<std::size_t>(k)]);
        button->update();
    }
}

bool COperateView::OnSize(int cx, int cy) {
    const bool changed = CGameFormView::OnSize(cx, cy);
    update();
    // A width of zero leaves the buttons at their last places.
    if (cx != 0) {
        PlaceButtons();
    }
    return changed;
}

// The colour is asked for at each painting, so a change of the table's background shows at the
// next one. Without a frame or a table view it is 0, black.
krel::ColorRef COperateView::FallbackColor() const {
    auto* frame = dynamic_cast<CGameFrameWnd*>(window());
    CGameTableView* table = frame != nullptr ? frame->GetTableView() : nullptr;
    return table != nullptr ? table->m_crBackground : 0;
}

void COperateView::OnEraseBkgnd(QPainter& dc) {
    const QRect client = rect();
    TileBitmap(dc, client, m_hBackground.isNull() ? nullptr : &m_hBackground, FallbackColor());
    if (m_hCorner.width() > 0) {
        // QRect::right() is the last column inside, hence the + 1: in a pane 200 wide the corner
        // starts at 195. It is drawn after the background, whose pixels show through where the
        // corner has the key colour.
        DrawTransparent(dc, client.right() + 1 - kCornerInset, 0, m_hCorner.width(),
                        m_hCorner.height(), m_hCorner, 0, 0, kCornerKey);
    }
}

void COperateView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter dc(this);
    OnEraseBkgnd(dc);
}

void COperateView::OnCommand(int id) {
    auto* frame = dynamic_cast<CMainFrame*>(window());
    switch (id) {
    case kButtonRules:
        if (frame != nullptr) {
            frame->OnRules();
        }
        break;
    case kButtonSettings:
        if (frame != nullptr) {
            frame->OnSettings();
        }
        break;
    // Closing goes as WM_CLOSE to the main window's message target, while the two commands above
    // call the frame directly.
    case kButtonClose: {
        CGameApp* app = GetApp();
        CMainWindowAccess* main = app != nullptr ? app->GetMainWnd() : nullptr;
        if (main != nullptr) {
            krel::SendMessageTo(main->GetWindowTarget(), WM_CLOSE, 0, 0, nullptr);
        }
        break;
    }
    default:
        break;
    }
}

QPushButton* COperateView::Button(int id) const {
    if (id < kButtonRules || id >= kButtonRules + kButtonCount) {
        return nullptr;
    }
    return m_Buttons[static_cast<std::size_t>(id - kButtonRules)];
}

krel::LResult COperateView::OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) {
    if (msg == kCommandMessage) {
        // The high word of a WM_COMMAND wParam can carry a notification code, so it is masked off.
        OnCommand(static_cast<int>(wParam & 0xFFFF));
        return 0;
    }
    // Answered here, so the base class does not get this message.
    if (msg == WM_GAME_ENTERED) {
        return 0;
    }
    return CGameFormView::OnMessage(msg, wParam, lParam);
}
