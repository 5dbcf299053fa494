/*
 * Runs the card table's window: it places the controls, paints the table, handles the timers and
 * passes requests on to the application and the connection. A size change only marks the layout as
 * pending; the next OnDraw lays it out, paints the table into m_bmMemory and copies that picture
 * to the screen. Smaller updates go through PaintNow, which repaints one rectangle of the same
 * picture and shows it at once. Region positions come from m_Layout, which the cards and seat
 * panels share. The application and connection are looked up on each use and may be absent.
 */
#include "game/table/TableView.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameSkin.h"
#include "framework/ui/SkinLibrary.h"
#include "game/dialogs/AuctionDlg.h"
#include "game/dialogs/ExitDlgs.h"
#include "game/dialogs/ResultDlg.h"
#include "game/panes/AdvertBetView.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/QtGeometry.h"
#include "game/table/QtGeometry.h"
#include "game/table/SeatPanels.h"
#include "platform/core/Profile.h"
#include "platform/qt/Drawing.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Screen.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace krel {

namespace {

// CreateControls makes one hidden button for each id here. Code that uses Control(IDC_AUTO_ON) or
// Control(IDC_AUTO_OFF) without a null test relies on both being in this list.
constexpr int kButtonIds[] = {
    IDC_START,        IDC_THROW,    IDC_PASS,           IDC_HINT,         IDC_LOOKCARD,
    IDC_AUTO_ON,      IDC_AUTO_OFF, IDC_SELECT_SINGLES, IDC_SELECT_PAIRS, IDC_SELECT_TRIPLES,
    IDC_SELECT_BOMBS, IDC_SORT_A,   IDC_SORT_B,         IDC_SORT_C,       IDC_SHOW,
    IDC_NOSHOW,       IDC_SHOW_LL,  IDC_NOSHOW_LL,      IDC_TRIBUTE,      IDC_RETURN};
constexpr int kFontButtons[] = {IDC_START,  IDC_THROW,   IDC_PASS,     IDC_LOOKCARD, IDC_TRIBUTE,
                                IDC_RETURN, IDC_AUTO_ON, IDC_AUTO_OFF, IDC_HINT};
constexpr int kStaticIds[] = {IDC_POINTS, IDC_AUTO_MARK, IDC_RETURN_MARK};

} // namespace

// The cards get the same 800 pixel limit that LayoutTemplateForScreen uses, so the small-screen
// mode and template 275 go together. The layout itself is still empty here; SetupLayout creates
// its placeholders.
CTableView::CTableView(CTableState& state, QWidget* parent)
    : CGameTableView(kTableFormTemplate, parent), m_State(state),
      m_Cards(state, GetScreenInfo().width <= 800), m_Painter(m_Cards, m_Pictures),
      m_bSmallScreen(GetScreenInfo().width <= 800) {
    // Qt does not clear the widget before paintEvent with this attribute, so painting has to cover
    // the whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_ButtonFont = MakeLogicalFont("楷体_GB2312", -16, 700);
    m_Pictures.Load();
    m_Cards.SetHost(this);
    m_Cards.SetLayout(&m_Layout);
    m_Painter.SetCanvas(this);
    m_Painter.SetCountFont(MakeLogicalFont("楷体_GB2312", -16, 700));
    m_crBackground = kDefaultTableCloth;
    CreateControls();
    m_pSeatPanels = std::make_unique<CSeatPanels>(state, m_Layout, m_Cards);
    m_pSeatPanels->SetView(this);
    // The callback holds a bare pointer to the view, so the dialog must not outlive it; the
    // destructor releases it explicitly.
    m_pResultDlg = std::make_unique<CResultDlg>(this, [this] { ContinueNextGame(); });
}

// The clock is stopped while the seat panels still exist. The dialog and the panels are released
// in the body, before the members are destroyed, because the panels were built on m_Layout and
// m_Cards.
CTableView::~CTableView() {
    StopClock();
    DestroyAuctionDialog();
    m_pResultDlg.reset();
    m_pSeatPanels.reset();
}

// Gives null both when there is no application and when it is of another type, so callers test the
// result.
CCardGameApp* CTableView::CardApp() const {
    return dynamic_cast<CCardGameApp*>(GetGameApp());
}

CCardGameConnection* CTableView::Connection() const {
    CCardGameApp* app = CardApp();
    return app != nullptr ? dynamic_cast<CCardGameConnection*>(app->GetConnection()) : nullptr;
}

int CTableView::ClockSeat() const {
    return m_pSeatPanels->Clock().GetSeat();
}

int CTableView::ClockLead() const {
    return m_pSeatPanels->m_Clock.m_bLead;
}

// The widgets are children of the view, so Qt deletes them with it and m_Controls only refers to
// them. They start hidden, and the play controls are connected last, when each id has its widget.
void CTableView::CreateControls() {
    for (int id : kButtonIds) {
        auto* button = new QPushButton(this);
        button->hide();
        m_Controls[id] = button;
    }
    for (int id : kStaticIds) {
        auto* label = new QLabel(this);
        // Statics show their text in yellow on the table.
        label->setStyleSheet(QStringLiteral("color: #ffff00; background: transparent;"));
        // Without this a visible label would take the clicks meant for the table beneath it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->hide();
        m_Controls[id] = label;
    }
    ConnectPlayControls();
}

// Looks up with find because operator[] would add an empty entry for an unknown id, and is not
// allowed in a const method.
QWidget* CTableView::Control(int id) const {
    const auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

void CTableView::OnInitialUpdate() {
    CGameTableView::OnInitialUpdate();
    SetupLayout();
    for (int id : kFontButtons) {
        if (QWidget* w = Control(id)) {
            w->setFont(m_ButtonFont);
        }
    }
    m_FlyingCard.Load();
    m_SoundPlayer.Load();
    m_Cards.ClearDeck();
    m_Cards.ClearCentreCard();
    m_Cards.InitOwnHandSlots();
    m_Cards.InitPlaySlots();
    m_pSeatPanels->Clock().Clear();
    // Used without a null test, since CreateControls has made both buttons.
    for (int id : {IDC_AUTO_ON, IDC_AUTO_OFF}) {
        Control(id)->hide();
    }
    m_pSeatPanels->SetAutoPlayMark(GetOwnChair(), 0);
    m_pSeatPanels->RedrawSeat(kOwnView);
}

// Loads the pictures and colours of the current skin and hands its folder on to the painter and
// the seat panels. Without a skin the default cloth colour is used.
void CTableView::LoadSkinResources() {
    CGameApp* app = GetApp();
    CGameSkin* skin = app != nullptr ? app->GetSkin() : nullptr;
    m_crBackground = skin != nullptr
                         ? skin->ReadColor("CommColors", "TableColor", kDefaultTableCloth)
                         : kDefaultTableCloth;
    CSkinLibrary& library = GetSkinLibrary();
    m_hbmBackground = library.GetBitmapRes("TableCloth");
    m_hbmStretched = QImage(); // a skin without a cloth shows the table colour
    StretchBackground();
    m_hbmBoutFen = library.GetBitmapRes("boutfen");
    m_hbmDigitalFen = library.GetBitmapRes("digital_fen");
    m_hbmScore = library.GetBitmapRes("score");
    m_hbmNote = library.GetBitmapRes("Note");
    m_hbmNoBiggler = library.GetBitmapRes("NoBiggler");
    m_hbmWait = library.GetBitmapRes("wait");
    m_hbmWait2 = library.GetBitmapRes("wait2");
    // Read from the skin1 folder whichever skin is current.
    m_imgWaitSolo = QImage(QString::fromStdString(GetExeFolder() + "skins/skin1/waitsolo.png"));
    // The skin's folder: its ini path without "skin.ini".
    std::string folder = skin != nullptr ? skin->GetPath() : library.LoadedPath();
    // "skin.ini" has 8 characters, so "skins/skin1/skin.ini" is cut to "skins/skin1/". The
    // separator stays because file names are appended directly. A shorter path gives an empty
    // folder.
    folder = folder.size() >= 8 ? folder.substr(0, folder.size() - 8) : std::string();
    // Index 0 holds the digits for the own team's score and index 1 those for the other team's;
    // DrawScoreBox relies on this order.
    m_ScoreDigits[0] = QImage(QString::fromStdString(folder + "digit_jifang.png"));
    m_ScoreDigits[1] = QImage(QString::fromStdString(folder + "digit_duifang.png"));
    m_Painter.LoadSprites(folder);
    m_pSeatPanels->LoadSkinResources(folder);
    m_pResultDlg->LoadSkin();
}

// Can be called again at will: the placeholders are built once, and setting the same anchors twice
// changes nothing. LayoutSeatPanels uses it to lay out again after changing base rectangles.
void CTableView::SetupLayout() {
    if (!m_Layout.IsCreated()) {
        m_Layout.Create(LayoutTemplateForScreen(GetScreenInfo().width));
    }
    // In a 1000 x 900 view region "105" moves from 268, 674 to 398, 872, so with its height of 28
    // it still ends at the bottom edge.
    for (const char* code : {"105", "115", "125", "135"}) {
        m_Layout.SetCentreX(code, 1);
        m_Layout.SetAnchorBottom(code, 1);
    }
    for (const char* code : {"102", "112", "122", "132"}) {
        m_Layout.SetCentreX(code, 1);
    }
    for (const char* code : {"100", "110", "120", "130", "101", "111", "121", "131"}) {
        m_Layout.SetScaleY(code, 1);
    }
    // These follow the right edge. Region "103" spans 714 to 740 at the base width, and 974 to
    // 1000 in a view 1000 wide.
    for (const char* code : {"103", "113", "123", "133", "104", "114", "124", "134"}) {
        m_Layout.SetScaleY(code, 1);
        m_Layout.SetAnchorRight(code, 1);
    }
    // Regions "140" to "145" get no anchor here, so Relayout leaves them where they are.
    m_Layout.SetCentreX("150", 1);
    m_Layout.SetCentreY("150", 1);
    m_Layout.Relayout(0, 0, m_nLastWidth, m_nLastHeight);
}

// Changes a region's width with one line held still: the left edge for keep 0, the right edge for
// 1, the centre otherwise. A region from 100 to 200 set to width 60 becomes 100 to 160, 140 to 200
// or 120 to 180.
void CTableView::MoveRegionWidth(const char* code, int width, int keep) {
    TableRect r;
    if (!m_Layout.GetControlRect(code, r)) {
        return;
    }
    TableRect moved = r;
    if (keep == 0) {
        moved.right = r.left + width;
    } else if (keep == 1) {
        moved.left = r.right - width;
    } else {
        const int centre = r.left + r.Width() / 2;
        moved.left = centre - width / 2;
        moved.right = moved.left + width;
    }
    m_Layout.MoveControl(code, moved);
    // Without this the next Relayout would bring back the old width.
    m_Layout.UpdateControlRect(code);
}

void CTableView::LayoutSeatPanels() {
    auto count = [this](int view) {
        // The count is limited to what a hand can hold, so a value out of range cannot produce a
        // negative or oversized region.
        return std::clamp(m_State.GetSeatCardCount(ViewToChair(view)), 0, kHandSlots);
    };
    TableRect panel;
    TableRect hand;
    if (m_Layout.GetControlRect("105", panel) && m_Layout.GetControlRect("115", hand)) {
        const int n = count(kOwnView);
        // Room for the overlapped cards plus a fixed remainder: 10 cards need 10 * 15 + 56 = 206
        // pixels, or 188 on a small screen.
        const int width = m_bSmallScreen ? n * 13 + 58 : n * 15 + 56;
        // Centred on the own seat panel "105", not on the hand's former place, so the hand stays
        // in line with the panel as cards are played.
        const int left = panel.left + panel.Width() / 2 - width / 2;
        m_Layout.MoveControl("115", TableRect{left, hand.top, left + width, hand.bottom});
        m_Layout.UpdateControlRect("115");
    }
    // The fixed edge is the one nearer the side of the table, so a longer hand grows inwards: to
    // the left for "123" and "124", to the right for "120" and "121". With 20 cards the width is
    // 337.
    const int side4 = count(4) * 14 + 57;
    MoveRegionWidth("123", side4, 1);
    MoveRegionWidth("124", side4, 1);
    const int side0 = count(0) * 14 + 57;
    MoveRegionWidth("120", side0, 0);
    MoveRegionWidth("121", side0, 0);
    MoveRegionWidth("122", count(1) * 14 + 57, 2);
    MoveRegionWidth("125", count(kOwnView) * 14 + 57, 2);
    SetupLayout();
}

bool CTableView::OnSize(int cx, int cy) {
    // Set before the base class is asked, so the next draw lays out again even when this method
    // returns false.
    m_bRelayoutPending = 1;
    if (!CGameTableView::OnSize(cx, cy)) {
        return false;
    }
    m_Cards.SetViewSize(cx, cy);
    PlaceButtons(cx, cy);
    return true;
}

// Some buttons share a place and must not be shown together: start, tribute and return; the two of
// sort A and B; the auto-play pair and the look-card button. In a 1000 x 700 view the action row
// lies at y 468, with pass from 389, hint from 480 and throw from 571.
void CTableView::PlaceButtons(int w, int h) {
    const int d = w / 2;
    const int e = h - 232;
    auto place = [this](int id, int x, int y, int cx, int cy) {
        if (QWidget* c = Control(id)) {
            c->setGeometry(x, y, cx, cy);
        }
    };
    place(IDC_START, d - 35, e, 76, 30);
    place(IDC_TRIBUTE, d - 35, e, 71, 30);
    place(IDC_RETURN, d - 35, e, 71, 30);
    place(IDC_PASS, d - 111, e, 64, 30);
    place(IDC_THROW, d + 71, e, 64, 30);
    place(IDC_HINT, d - 20, e, 64, 30);
    place(IDC_SHOW, d - 81, e, 71, 30);
    // The LL pair sits the other way round: its "no" button takes the place of IDC_SHOW and its
    // "yes" button that of IDC_NOSHOW.
    place(IDC_NOSHOW_LL, d - 81, e, 71, 30);
    place(IDC_NOSHOW, d + 10, e, 71, 30);
    place(IDC_SHOW_LL, d + 10, e, 71, 30);
    place(IDC_POINTS, d - 45, h / 2 - 15, 90, 30);
    for (int id : {IDC_AUTO_ON, IDC_AUTO_OFF, IDC_LOOKCARD}) {
        place(id, 0, h - 27, 64, 27);
    }
    place(IDC_SORT_B, w - 192, h - 23, 32, 23);
    place(IDC_SORT_A, w - 192, h - 23, 32, 23);
    place(IDC_SORT_C, w - 160, h - 23, 32, 23);
    const int select[] = {IDC_SELECT_SINGLES, IDC_SELECT_PAIRS, IDC_SELECT_TRIPLES,
                          IDC_SELECT_BOMBS};
    for (int k = 0; k < 4; ++k) {
        // Four buttons of 32 pixels fill the last 128, so the fourth ends exactly at the right
        // edge, next to the sort buttons.
        place(select[k], w - 128 + 32 * k, h - 23, 32, 23);
    }
}

// The waiting picture counts as background, so a partial repaint by PaintNow restores it too.
void CTableView::PaintBackground(QPainter* dc, const QRect* rect) {
    DrawBackground(dc, rect);
    if (dc != nullptr) {
        DrawWaitingPicture(*dc);
    }
}

// Paints the whole table into the memory picture and copies it to dc. With a null dc only the
// memory picture is brought up to date, which PaintNow uses.
void CTableView::OnDraw(QPainter* dc) {
    try {
        if (m_bRelayoutPending && m_Layout.IsCreated()) {
            m_Layout.Relayout(0, 0, m_nLastWidth, m_nLastHeight);
            m_bRelayoutPending = 0;
        }
        const QRect client(0, 0, m_nLastWidth, m_nLastHeight);
        // The skin library lets go of the last picture first, so the memory picture is
        // painted in place while its size stays.
        GetSkinLibrary().SetBackgroundDC(this, QImage());
        // A painter cannot open on a picture of zero size, so an empty view drops the memory
        // picture and stops here.
        if (client.isEmpty()) {
            m_bmMemory = QImage();
            return;
        }
        if (m_bmMemory.size() != client.size()) {
            m_bmMemory = QImage(client.size(), QImage::Format_RGB32);
        }
        QPainter mem(&m_bmMemory);
        PaintBackground(&mem, &client);
        DrawTableNow(mem);
        // The painter has to be closed before the picture is copied to the screen and shared with
        // the library.
        mem.end();
        m_bDrawn = true;
        if (dc != nullptr) {
            dc->drawImage(0, 0, m_bmMemory);
        }
        GetSkinLibrary().SetBackgroundDC(this, m_bmMemory);
    } catch (...) {
        qWarning("on draw error");
    }
}

// The order is the stacking order, with later layers covering earlier ones. The hands of the seats
// are finished before any thrown cards, so no hand can hide the cards another seat has played.
// Without m_pSeats the clock, seats and wait pictures are left out.
void CTableView::DrawTableNow(QPainter& dc) {
    m_Painter.DrawTableCentre(dc);
    m_Painter.DrawCentreCards(dc);
    const bool tribute = m_State.InTributePhase();
    for (int v = 0; v < kSeatViews; ++v) {
        TableRect area;
        m_Cards.GetSeatCardRect(v, area);
        if (tribute) {
            m_Painter.DrawSeatHand64(dc, v, area);
        } else {
            m_Painter.DrawSeatHand(dc, v, area);
        }
    }
    for (int v = 0; v < kSeatViews; ++v) {
        m_Painter.DrawThrownCards(dc, v);
        m_Painter.DrawPlayCount(dc, v);
    }
    if (m_pSeats != nullptr) {
        m_pSeats->DrawClock(dc);
    }
    DrawPointsBox(dc);
    DrawScoreBox(dc);
    if (m_pSeats != nullptr) {
        for (int v = 0; v < kSeatViews; ++v) {
            m_pSeats->DrawSeat(dc, v);
        }
    }
    DrawNoBiggler(dc);
    DrawTableSlots(dc);
    DrawHoverNote(dc);
    if (m_pSeats != nullptr && m_State.InTributePhase()) {
        m_pSeats->DrawWaitPictures(dc);
    }
}

void CTableView::DrawNoBiggler(QPainter& dc) {
    if (!m_bNoBiggler || m_hbmNoBiggler.width() <= 0) {
        return;
    }
    const QPoint at = m_pSeats != nullptr ? m_pSeats->NoBigglerPosition() : QPoint();
    // Turns an opacity of 0 to 1 into 0 to 255 with rounding: 0.5 gives 128. The clamp catches a
    // fade step that runs past either end.
    const int alpha = std::clamp(static_cast<int>(m_fNoBigglerAlpha * 255.0F + 0.5F), 0, 255);
    const QImage keyed = KeyedCopy(m_hbmNoBiggler, 0, 0, m_hbmNoBiggler.width(),
                                   m_hbmNoBiggler.height(), kTableKeyColor);
    DrawAlpha(dc, QRect(at, keyed.size()), keyed, keyed.rect(), alpha);
}

// The slots overlap, 20 pixels apart from the left edge of region "150": at the base size x is
// 320, 340 and 360. If the region is missing the rectangle keeps its default, so DrawTableSlots
// checks for it first.
TablePoint CTableView::GetTableSlotPosition(int slot) const {
    TableRect laid;
    m_Layout.GetControlRect("150", laid);
    return TablePoint{laid.left + 20 * slot, laid.top};
}

void CTableView::DrawTableSlots(QPainter& dc) {
    if (m_Layout.FindControl("150") == CLayoutDlg::kNoControl) {
        return;
    }
    const QImage& mask = m_FlyingCard.m_Pair1[1];
    for (int k = 0; k < 3; ++k) {
        const CARD_SLOT& slot = m_Cards.m_TableSlots[static_cast<std::size_t>(k)];
        const int index = IsValidCard(slot.nCard) ? CardIndexInDeck(slot.nCard) : -1;
        // A slot is drawn only when it is marked as shown and holds a valid card; the index -1
        // keeps an invalid card from reaching the face array.
        if (slot.bShow <= 0 || index < 0) {
            continue;
        }
        const QImage& face = m_FlyingCard.m_Faces[index];
        if (!face.isNull() && !mask.isNull()) {
            const TablePoint at = GetTableSlotPosition(k);
            krel::DrawMasked(dc, at.x, at.y, mask.width(), mask.height(), face, mask, 0, 0);
        }
    }
}

// Uses the label only for its position, and draws the number from a strip of digits 22 pixels
// wide. With no points nothing is drawn.
void CTableView::DrawPointsBox(QPainter& dc) {
    const int points = m_State.m_nTrickPoints;
    QWidget* box = Control(IDC_POINTS);
    if (points <= 0 || box == nullptr || m_hbmDigitalFen.isNull()) {
        return;
    }
    const QRect r = box->geometry();
    const int l = r.left();
    const int t = r.top();
    auto digit = [&](int x, int d) {
        krel::DrawTransparent(dc, x, t, 22, 30, m_hbmDigitalFen, 22 * d, 0, kTableKeyColor);
    };
    int last = 22;
    if (points >= 100) {
        digit(l, points / 100 % 10);
        digit(l + 22, points / 10 % 10);
        digit(l + 44, points % 10);
        last = 44;
    } else if (points >= 10) {
        digit(l + 11, points / 10);
        digit(l + 33, points % 10);
        last = 33;
    } else {
        digit(l + 22, points);
    }
    if (!m_hbmBoutFen.isNull()) {
        const int right = r.left() + r.width();
        // Places the picture right behind the last digit. For 45 points in the 90 pixel box the
        // digits stand at 11 and 33, and the picture at 90 + 33 - 68 = 55, which is 33 plus one
        // digit width.
        krel::DrawTransparent(dc, right + last - 68, t + 6, 24, 24, m_hbmBoutFen, 0, 0,
                              kTableKeyColor);
    }
}

void CTableView::DrawScoreBox(QPainter& dc) {
    if (!m_Flags.m_bScoreBoxShown) {
        return;
    }
    const int w = m_nLastWidth;
    if (!m_hbmScore.isNull()) {
        dc.drawImage(w - 200, 0, m_hbmScore, 0, 0, 200, 52);
    }
    auto total = [&](const QImage& digits, int value, const int(&x)[3][3]) {
        if (digits.isNull()) {
            return;
        }
        value = std::clamp(value, 0, 999);
        const int n = value >= 100 ? 3 : (value >= 10 ? 2 : 1);
        // Leading zeros are skipped by starting at index 3 - n: 45 gives places 0, 4, 5 and n = 2,
        // so drawing begins with the 4.
        const int places[3] = {value / 100 % 10, value / 10 % 10, value % 10};
        for (int i = 0; i < n; ++i) {
            krel::DrawTransparent(dc, w + x[n - 1][i], 18, 13, 20, digits, 13 * places[3 - n + i],
                                  0, kTableKeyColor);
        }
    };
    // Row n - 1 holds the offsets for n digits, measured from the right edge of the view; the
    // zeros in the shorter rows are not read.
    const int own[3][3] = {{-135, 0, 0}, {-140, -127, 0}, {-146, -133, -120}};
    const int other[3][3] = {{-73, 0, 0}, {-81, -68, 0}, {-91, -78, -65}};
    total(m_ScoreDigits[0], m_Flags.m_nOwnTeamScore, own);
    total(m_ScoreDigits[1], m_Flags.m_nOtherTeamScore, other);
}

// Repaints one rectangle of the memory picture and shows it immediately. The background wipes the
// rectangle first, so layers has to draw whatever should remain visible there; anything left out
// is missing until the next full draw.
void CTableView::PaintNow(const TableRect& rect, const std::function<void(QPainter&)>& layers) {
    if (m_nLastWidth <= 0 || m_nLastHeight <= 0 || rect.IsEmpty()) {
        return;
    }
    // Only the rectangle is repainted below, so the rest of the picture must already be complete
    // and of the current size.
    if (!m_bDrawn || m_bmMemory.size() != QSize(m_nLastWidth, m_nLastHeight)) {
        OnDraw(nullptr);
    }
    const QRect r = ToQRect(rect);
    // Painted in place: the skin library lets go of the picture meanwhile.
    GetSkinLibrary().SetBackgroundDC(this, QImage());
    {
        // The block closes the painter before the picture is shared with the library again.
        QPainter mem(&m_bmMemory);
        mem.setClipRect(r);
        PaintBackground(&mem, &r);
        layers(mem);
    }
    GetSkinLibrary().SetBackgroundDC(this, m_bmMemory);
    m_bCopyOnly = true;
    // repaint calls paintEvent before it returns, so the copy-only flag is in force for just this
    // event. A queued update would arrive after the flag was cleared and redraw the whole table.
    repaint(r);
    m_bCopyOnly = false;
}

namespace {

// Clears the array and then copies as much of the body as fits. A short body leaves zeros behind
// it, a long one is cut at N bytes, and a null or empty one leaves only zeros, so nothing of an
// earlier message remains.
template <std::size_t N>
void CopyBody(std::array<std::uint8_t, N>& to, const void* body, int length) {
    to.fill(0);
    if (body != nullptr && length > 0) {
        // The cast to an unsigned size is sound only because the length was tested to be positive;
        // a negative one would turn into a huge count.
        std::memcpy(to.data(), body, std::min<std::size_t>(N, static_cast<std::size_t>(length)));
    }
}

} // namespace

void CTableView::SetJinGongInfo(const void* body, int length) {
    CopyBody(m_JinGongInfo, body, length);
}

void CTableView::SetHuanGongInfo(const void* body, int length) {
    CopyBody(m_HuanGongInfo, body, length);
}

// The empty rectangle returned without seats makes PaintNow do nothing.
TableRect CTableView::SeatPanelRect(int view) const {
    return m_pSeats != nullptr ? m_pSeats->SeatRect(view) : TableRect{};
}

void CTableView::DrawSeatPanel(QPainter& dc, int view) {
    if (m_pSeats != nullptr) {
        m_pSeats->DrawSeat(dc, view);
    }
}

void CTableView::InvalidateSeatPanelStrip() {
    if (m_pSeats != nullptr) {
        m_pSeats->InvalidateTopStrip();
    }
}

void CTableView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (m_bCopyOnly && !m_bmMemory.isNull()) {
        // During PaintNow the picture is already up to date, so just the exposed part is copied.
        // Other paint events draw the table anew.
        p.drawImage(event->rect(), m_bmMemory, event->rect());
        return;
    }
    OnDraw(&p);
}

void CTableView::RepaintDeckArea(const TableRect& rect, int topSlot) {
    (void)topSlot;
    PaintNow(rect, [this](QPainter& dc) { m_Painter.DrawTableCentre(dc); });
}

// The whole seat is redrawn, whichever slot the card went to.
void CTableView::PaintDealtCard(int view, int slot) {
    (void)slot;
    m_Painter.RedrawSeat(view);
}

void CTableView::RedrawPointsArea() {
    QWidget* box = Control(IDC_POINTS);
    if (box == nullptr) {
        return;
    }
    // When the points are back at zero DrawPointsBox draws nothing, so the same call also wipes
    // the old number.
    PaintNow(ToTableRect(box->geometry()), [this](QPainter& dc) { DrawPointsBox(dc); });
}

void CTableView::RedrawClockArea() {
    CGameFormView::KillTimer(kWaitClockTimer);
    if (m_pSeats != nullptr) {
        // The layer function is empty on purpose: repainting the background alone erases the
        // clock.
        PaintNow(m_pSeats->ClockRect(), [](QPainter&) {});
    }
}

void CTableView::RedrawHoverNote() {
    // Only queues a repaint, which later goes through OnDraw, unlike the immediate PaintNow.
    update(m_rcHoverNote);
}

// Sends each timer to its handler. The cases that kill their id here run once per start; the
// others leave stopping the timer to the method they call.
void CTableView::OnTimer(int id) {
    switch (id) {
    case kLookCardTimer:
        CGameFormView::KillTimer(id);
        if (QWidget* w = Control(IDC_LOOKCARD)) {
            w->setEnabled(true);
        }
        break;
    case kRepaintTimer:
        CGameFormView::KillTimer(id);
        update();
        break;
    case kDealOkTimer:
        CGameFormView::KillTimer(id);
        break;
    case kTurnClockTimer:
        OnTurnClockTick();
        break;
    case kAutoPassTimer:
        OnAutoPass();
        break;
    case kStatusSetupTimer:
        StatusSetup();
        break;
    case kWaitClockTimer:
    case kShowClockTimer:
        OnWaitClockTick(id);
        break;
    case kAutoPlayTimer:
        // Killed before the step, so that a timer started again during the step is not stopped by
        // this line.
        CGameFormView::KillTimer(id);
        if (m_bAutoPlay) {
            AutoPlayStep();
        }
        break;
    case kReturnStepTimer:
        HuanGongStep();
        break;
    case kPassEnableTimer:
        OnPassEnableTimer();
        break;
    case kReturnPollTimer:
        // Without a connection the tick passes with no effect.
        if (CCardGameConnection* c = Connection()) {
            c->REQ_HuanGongPoll();
        }
        break;
    case kTributeGuardTimer:
    case kReturnGuardTimer:
    case kDeclareGuardTimer:
        OnGuardTimer(id);
        break;
    case kDecisionClockTimer:
        OnDecisionClockTick();
        break;
    case kOfflineCheckTimer:
        OnOfflineCheck();
        break;
    case kOfflineTimeoutTimer:
        OnOfflineTimeout();
        break;
    case kPassForNextTimer:
        OnPassForNext();
        break;
    case kWaitingTimer:
        OnWaitingTimer();
        break;
    case kHoverTimer:
    case kHoverNoteTimer:
        OnHoverTimer(id);
        break;
    case kNoBigglerTimer:
        OnNoBigglerTimer();
        break;
    default:
        // No other id is started; an unknown one changes nothing.
        break;
    }
}

// ---- framework slots --------------------------------------------------------------------

namespace {

// Gives null when the view's top-level window is not the main frame or has no advert pane, so the
// callers skip their row updates.
CAdvertBetView* AdvertPane(QWidget* view) {
    auto* frame = dynamic_cast<CMainFrame*>(view->window());
    return frame != nullptr ? frame->AdvertView() : nullptr;
}

} // namespace

void CTableView::OnPlayerEnter(const PLAYERINFO* player) {
    if (player == nullptr) {
        return;
    }
    // The name is stored by chair and set before the redraw, which goes by view. The size passed
    // is that of the field, not the length of the name in it.
    m_pSeatPanels->SetSeatName(player->nChairNo, player->nUserID, player->szUserName,
                               sizeof player->szUserName);
    m_pSeatPanels->RedrawSeat(ChairToView(player->nChairNo));
    if (CAdvertBetView* advert = AdvertPane(this)) {
        advert->AddPlayerRow(player);
    }
}

void CTableView::OnPlayerLeave(const PLAYERINFO* player) {
    if (player == nullptr) {
        return;
    }
    // User id 0 with an empty name marks the chair as vacant, and the redraw then shows it so.
    m_pSeatPanels->SetSeatName(player->nChairNo, 0, "", 0);
    m_pSeatPanels->RedrawSeat(ChairToView(player->nChairNo));
    if (CAdvertBetView* advert = AdvertPane(this)) {
        advert->RemovePlayerRow(player);
    }
}

void CTableView::OnRandomTable() {
    StopWaiting();
    // The seat order is set up before the advert rows are rebuilt.
    m_pSeatPanels->InitSeatOrder();
    if (CAdvertBetView* advert = AdvertPane(this)) {
        advert->RebuildRows();
    }
}

// ---- the card table's host ---------------------------------------------------------------

bool CTableView::IsOnlooker() const {
    CCardGameApp* app = CardApp();
    // Without an application the user counts as a player, not as an onlooker.
    return app != nullptr && app->IsLookOn() != 0;
}

int CTableView::PlaySound(int id, int flags) {
    CCardGameApp* app = CardApp();
    return app != nullptr ? app->PlaySound(id, flags) : 0;
}

int CTableView::GetSortFlag() const {
    CCardGameApp* app = CardApp();
    return app != nullptr ? app->Settings().nSortFlag : 0;
}

std::string CTableView::GetDisplayName(int chair) const {
    CCardGameApp* app = CardApp();
    return app != nullptr ? app->GetSeatDisplayName(chair) : std::string();
}

void CTableView::AppendChat(const std::string& text) {
    if (CCardGameApp* app = CardApp()) {
        app->AddChatMessage(text.c_str());
    }
}

void CTableView::WritePassMemory(int passed) {
    // The folder may not be there yet.
    const std::string path = PassMemoryPath();
    std::error_code error;
    // The error_code form reports a failure without throwing, so a folder that cannot be created
    // does not interrupt the game; the write is tried in either case.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    WriteProfileString("GAMESET", "BITSET0", passed != 0 ? "1" : "0", path);
}

int CTableView::ReadPassMemory() const {
    // The default is 0, and any other number is reduced to 1, matching the two values
    // WritePassMemory stores.
    return ReadProfileInt("GAMESET", "BITSET0", 0, PassMemoryPath()) != 0 ? 1 : 0;
}

// The application does the hiding when there is one; otherwise the button is hidden directly.
void CTableView::HideStartButton() {
    if (CCardGameApp* app = CardApp()) {
        app->ShowControl(Control(IDC_START), false);
    } else if (QWidget* w = Control(IDC_START)) {
        w->hide();
    }
}

void CTableView::PlaceLeadButtons() {
    PlaceActionButtons(true);
}

// Both buttons have the same place, so one is shown and the other hidden: with auto-play running
// the off button is visible. Onlookers get neither from here.
void CTableView::ShowAutoPlayButton() {
    if (IsOnlooker()) {
        return;
    }
    Control(m_bAutoPlay ? IDC_AUTO_OFF : IDC_AUTO_ON)->show();
    Control(m_bAutoPlay ? IDC_AUTO_ON : IDC_AUTO_OFF)->hide();
}

void CTableView::RedrawSeatPanel(int view) {
    m_pSeatPanels->RedrawSeat(view);
}

void CTableView::RefreshReadyMarks() {
    // The own seat is brought up to date before the loop draws the seats.
    m_pSeatPanels->UpdateOwnSeat();
    for (int v = 0; v < kSeatViews; ++v) {
        m_pSeatPanels->RedrawSeat(v);
    }
}

void CTableView::RestoreSeatValues(int view, const SeatRestoreValues& values) {
    // The values arrive by view but the setters take a chair, so the view is converted once for
    // them.
    const int chair = ViewToChair(view);
    m_pSeatPanels->SetSeatValue(chair, values.nPoints);
    m_pSeatPanels->SetLastScore(chair, values.nLastScore);
    m_pSeatPanels->SetSeriesScore(chair, values.nSeriesScore);
    m_pSeatPanels->SetGeMingMark(chair, values.bGeMing);
    m_pSeatPanels->SetKaiDianMark(chair, values.bKaiDian);
    m_pSeatPanels->SetXuanDianMark(chair, values.bXuanDian);
}

void CTableView::HideWaitMarks() {
    m_pSeatPanels->HideWait();
    m_pSeatPanels->HideWait2();
    m_pSeatPanels->EraseMarks();
}

void CTableView::SetExitRequestsLeft(int count) {
    // The qualifier is needed: the bare name would find this method first and call it without end.
    krel::SetExitRequestsLeft(count);
}

void CTableView::ShowDeclareControl() {
    // The declaration has no control of its own on this table: the question asks it.
}

int CTableView::AskDeclareOppositeNoOpen() {
    CCardGameApp* app = CardApp();
    return app != nullptr ? app->AskDeclareOppositeNoOpen() : 0;
}

void CTableView::SendDealOk(int value) {
    // Like the other send methods, it drops the request when there is no connection.
    if (CCardGameConnection* c = Connection()) {
        c->REQ_DEALOK(value);
    }
}

void CTableView::SendHuanGongConfirm() {
    if (CCardGameConnection* c = Connection()) {
        c->REQ_HuanGongConfirm();
    }
}

void CTableView::SendXuanDian(int value) {
    if (CCardGameConnection* c = Connection()) {
        c->REQ_XuanDian(value);
    }
}

} // namespace krel
