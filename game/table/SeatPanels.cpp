/*
 * Paints the seat panels around the table with their names, scores and marks, the countdown beside
 * a seat, and the waiting pictures in the centre. Callers store flags and scores by chair;
 * SeatOfChair turns the chair into a view, which is the index of the seat array, the fonts and the
 * layout controls. The plain setters store without painting, so a change shows once DrawSeat runs,
 * through RedrawSeat or the view. Immediate painting needs a view from SetView, and
 * LoadSkinResources has to supply the pictures. The clock works through its owner's state, layout
 * and view.
 */
#include "game/table/SeatPanels.h"

#include "framework/app/GameApp.h"
#include "framework/ui/SkinLibrary.h"
#include "game/table/DrawHelpers.h"
#include "game/table/QtGeometry.h"
#include "game/table/TableCards.h"
#include "game/table/TableLayout.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Drawing.h"
#include "platform/qt/Fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace krel {

namespace {

bool IsView(int view) {
    return view >= 0 && view < kChairCount;
}

std::string CodeOf(const char* prefix, int view) {
    return std::string(prefix) + std::to_string(view);
}

std::size_t GbkLength(const std::string& utf8) {
    return Utf8ToGbk(utf8).size();
}

// Texts of the panels laid out once per font and text (the panels paint the same few names
// and scores over and over), and their widths; bounded, dropped when full. Painting runs on
// the user-interface thread only.
constexpr std::size_t kMaxLaidTexts = 256;

// The control character keeps font and text apart, so that two different pairs do not run together
// into the same key.
QString LaidKey(const QFont& font, const std::string& text) {
    return font.key() + QChar(0x1F) + QString::fromStdString(text);
}

// The reference holds until a later call finds the map full and clears it, so it is meant for use
// at once. Adding an entry does not move the others.
const QStaticText& LaidText(const QFont& font, const std::string& text) {
    // Never destroyed: laid-out texts must not outlive the application's fonts at exit.
    static auto& laid = *new std::unordered_map<QString, QStaticText>;
    const QString key = LaidKey(font, text);
    auto it = laid.find(key);
    if (it == laid.end()) {
        if (laid.size() >= kMaxLaidTexts) {
            laid.clear();
        }
        QStaticText st(QString::fromStdString(text));
        // Without this Qt guesses the format, and a player name that looks like markup would be
        // laid out as rich text.
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), font);
        it = laid.emplace(key, st).first;
    }
    return it->second;
}

// The length is the advance width along the baseline and the height is that of the font, so texts
// in one font share a height whatever their letters.
TextExtent MeasureText(const QFont& font, const std::string& text) {
    static auto& measured = *new std::unordered_map<QString, TextExtent>;
    const QString key = LaidKey(font, text);
    auto it = measured.find(key);
    if (it == measured.end()) {
        if (measured.size() >= kMaxLaidTexts) {
            measured.clear();
        }
        const QFontMetrics fm(font);
        it = measured
                 .emplace(key, TextExtent{fm.horizontalAdvance(QString::fromStdString(text)),
                                          fm.height()})
                 .first;
    }
    return it->second;
}

// Draws text with its cell's top-left (as the font sees it) at the origin, turned by the
// escapement.
void DrawTurnedText(QPainter& dc, const QFont& font, int escapement, QPoint origin, ColorRef colour,
                    const std::string& text) {
    dc.save();
    dc.setFont(font);
    dc.setPen(ToQColor(colour));
    dc.translate(origin);
    // The escapement counts tenths of a degree anticlockwise, while Qt turns clockwise for
    // positive angles, so 2700 (270 degrees anticlockwise) becomes a turn by +90. The translation
    // comes first, so the origin itself is not turned.
    if (escapement == 2700) {
        dc.rotate(90.0);
    } else if (escapement == 900) {
        dc.rotate(-90.0);
    }
    dc.drawStaticText(QPointF(0, 0), LaidText(font, text));
    dc.restore();
}

} // namespace

QImage MakeClockDigitStrip() {
    QImage strip(kClockDigitWidth * 10, kClockDigitHeight, QImage::Format_RGB32);
    strip.fill(ToQColor(kClockDigitKey));
    QPainter p(&strip);
    QFont font = MakeLogicalFont("Arial", -22, 700);
    // Smoothed edges would mix the digit colour with the key colour; such pixels no longer equal
    // the key and would stay as a fringe when the clock is drawn.
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(QColor(255, 220, 0));
    for (int d = 0; d < 10; ++d) {
        // Digit d fills the cell starting at kClockDigitWidth * d, the same offset the clock's
        // Draw cuts out.
        p.drawText(QRect(kClockDigitWidth * d, 0, kClockDigitWidth, kClockDigitHeight),
                   Qt::AlignCenter, QString::number(d));
    }
    return strip;
}

// ---- seat clock --------------------------------------------------------------------------

void CSeatClock::Clear() {
    // The turn counter m_nTurn is left alone, so it goes on rising across clears.
    m_nSeconds = 0;
    m_nSeat = 0;
    m_bShown = 0;
    m_bBeep = 0;
    m_bLead = 0;
    m_bDriven = 0;
    m_bTakeOver = 0;
}

void CSeatClock::Start(int view) {
    // The beep, lead and driven flags keep their values here, unlike in StartFor, which clears the
    // clock first. Without an owner the count begins at 0.
    ++m_nTurn;
    m_bShown = 1;
    m_nSeat = view;
    m_nSeconds = m_pOwner != nullptr ? m_pOwner->m_State.GetThinkSeconds() : 0;
}

void CSeatClock::StartFor(int view, int seconds) {
    Clear();
    ++m_nTurn;
    m_nSeat = view;
    m_nSeconds = seconds;
    m_bShown = 1;
    m_bBeep = 1;
    m_bLead = 1;
    m_bDriven = 0;
}

TableRect CSeatClock::GetRect(int view) const {
    // The control's id is "13" followed by the view, so view 2 asks for "132". A bad view, a
    // missing control or no owner gives a default rectangle.
    TableRect rect;
    if (m_pOwner == nullptr || !IsView(view) ||
        !m_pOwner->m_Layout.GetControlRect(CodeOf("13", view), rect)) {
        return {};
    }
    if (view == kOwnView) {
        // The own clock sits above its control in a band 24 high: a control top of 500 gives 454
        // to 478.
        const int top = rect.top;
        rect.top = top - 46;
        rect.bottom = top - 22;
    }
    return rect;
}

void CSeatClock::Draw(QPainter& dc) {
    if (m_pOwner == nullptr) {
        return;
    }
    const TableRect rect = GetRect(m_nSeat);
    if (m_bShown) {
        const QImage& digits = m_pOwner->m_hbmClockDigits;
        char text[16];
        // Two characters are drawn, which suits counts of 0 to 99: 7 becomes "07". For -5 the sign
        // is skipped and the 5 stands in the second cell.
        std::snprintf(text, sizeof text, "%02d", m_nSeconds);
        for (int i = 0; i < 2; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                continue; // a negative count shows no sign
            }
            krel::DrawTransparent(dc, rect.left + 14 * i, rect.top, kClockDigitWidth,
                                  kClockDigitHeight, digits, kClockDigitWidth * (c - '0'), 0,
                                  kClockDigitKey);
        }
        return;
    }
    CTableView* view = m_pOwner->m_pView.data();
    if (view == nullptr || rect.IsEmpty()) {
        return;
    }
    // The table beneath the clock: background, pile, centre cards, hands and plays.
    const QRect r = ToQRect(rect);
    // With the clock hidden its spot is rebuilt from back to front. The clip keeps this inside the
    // clock's rectangle, and the restore at the end gives the painter its former clip back.
    dc.save();
    dc.setClipRect(r, Qt::IntersectClip);
    view->PaintBackground(&dc, &r);
    CCardPainter& painter = view->Painter();
    painter.DrawTableCentre(dc);
    painter.DrawCentreCards(dc);
    const bool tribute = m_pOwner->m_State.InTributePhase();
    for (int v = 0; v < kChairCount; ++v) {
        TableRect area;
        view->Cards().GetSeatCardRect(v, area);
        if (tribute) {
            painter.DrawSeatHand64(dc, v, area);
        } else {
            painter.DrawSeatHand(dc, v, area);
        }
    }
    // A second loop, so that plays and their counts lie over the hands of the other seats too; in
    // a single loop a later hand could cover an earlier play.
    for (int v = 0; v < kChairCount; ++v) {
        painter.DrawThrownCards(dc, v);
        painter.DrawPlayCount(dc, v);
    }
    dc.restore();
}

void CSeatClock::Repaint() {
    if (m_pOwner == nullptr || m_pOwner->m_pView == nullptr) {
        return;
    }
    const TableRect rect = GetRect(m_nSeat);
    if (rect.IsEmpty()) {
        return;
    }
    // Draw reads m_bShown when it runs, so the same call shows the digits or rebuilds the table
    // beneath. It works on m_nSeat, which Clear sets to 0; to wipe a seat after Clear, use Redraw
    // with its view.
    m_pOwner->m_pView->PaintNow(TableRect::FromSize(rect.left, rect.top, 30, 24),
                                [this](QPainter& dc) { Draw(dc); });
}

void CSeatClock::Redraw(int view) {
    if (m_pOwner != nullptr) {
        m_pOwner->PaintBackgroundOnly(GetRect(view));
    }
}

// ---- text places -------------------------------------------------------------------------

int SeatTextEscapement(int view) {
    // Views 0 and 1 read downwards, 3 and 4 upwards, the others level.
    switch (view) {
    case 0:
    case 1:
        return 2700;
    case 3:
    case 4:
        return 900;
    default:
        return 0;
    }
}

SeatTextPlaces ComputeSeatTextPlaces(int view, const TableRect& seat, TextExtent name,
                                     TextExtent score, TextExtent unit) {
    const int l = seat.left;
    const int t = seat.top;
    const int r = seat.right;
    const int b = seat.bottom;
    const int w = seat.Width();
    const int h = seat.Height();
    SeatTextPlaces out;
    switch (SeatTextEscapement(view)) {
    case 2700:
        // Text turned this way runs down and its height extends left of the origin, so x is the
        // right edge: a panel 30 wide and text 16 high give l + 23, covering l + 7 to l + 23. y is
        // the upper end; score and unit stack against the bottom with 2 to spare.
        out.name = QPoint(l + (w + name.height) / 2, b - h / 2 - name.length / 2);
        out.score = QPoint(l + (w + score.height) / 2, b - unit.length - score.length - 2);
        out.unit = QPoint(l + (w + unit.height) / 2, b - unit.length - 2);
        break;
    case 900:
        // Here text runs up and its height extends to the right, so x is the left edge and y the
        // lower end. The unit ends 2 below the top; the score starts farther down and runs up to
        // the unit's start.
        out.name = QPoint(l + (w - name.height) / 2, b - (h - name.length) / 2);
        out.score = QPoint(l + (w - score.height) / 2, t + unit.length + score.length + 2);
        out.unit = QPoint(l + (w - unit.height) / 2, t + unit.length + 2);
        break;
    default:
        // Level text: with r = 200, a score 24 long and a unit 16 long, the score starts at 158
        // and the unit at 182, ending 2 before the edge.
        out.name = QPoint(l + (w - name.length) / 2, t + h / 2 - name.height / 2);
        out.score = QPoint(r - unit.length - score.length - 2, t + (h - score.height) / 2);
        out.unit = QPoint(r - unit.length - 2, t + (h - unit.height) / 2);
        break;
    }
    return out;
}

// ---- panels ------------------------------------------------------------------------------

CSeatPanels::CSeatPanels(CTableState& state, CLayoutDlg& layout, CTableCards& cards)
    : m_Clock(this), m_State(state), m_Layout(layout), m_Cards(cards) {
    m_hbmClockDigits = MakeClockDigitStrip();
    for (int v = 0; v < kChairCount; ++v) {
        m_NameFonts[static_cast<std::size_t>(v)] = MakeLogicalFont("宋体", -16, 400);
        m_ScoreFonts[static_cast<std::size_t>(v)] = MakeLogicalFont("宋体", -16, 400);
    }
    // Until InitSeatOrder runs, view i stands for chair i.
    for (std::size_t i = 0; i < m_Seats.size(); ++i) {
        m_Seats[i].nChair = static_cast<int>(i);
    }
}

CSeatPanels::~CSeatPanels() {
    // Takes this object out of the view, which would otherwise keep a pointer to a destroyed
    // painter.
    SetView(nullptr);
}

void CSeatPanels::SetView(CTableView* view) {
    // The former view is released before the new one is stored; passing the same view just
    // registers again.
    if (m_pView != nullptr && m_pView != view) {
        m_pView->SetSeatPainter(nullptr);
    }
    m_pView = view;
    if (m_pView != nullptr) {
        m_pView->SetSeatPainter(this);
    }
}

void CSeatPanels::LoadSkinResources(const std::string& skinFolder) {
    CSkinLibrary& library = GetSkinLibrary();
    m_hbmWait = library.GetBitmapRes("wait");
    m_hbmWait2 = library.GetBitmapRes("wait2");
    m_hbmWaitMing = library.GetBitmapRes("waitming");
    m_hbmHengZhuang = library.GetBitmapRes("hengzhuang");
    m_hbmShuZhuang = library.GetBitmapRes("shuzhuang");
    m_hbmHengXian = library.GetBitmapRes("hengxian");
    m_hbmShuXian = library.GetBitmapRes("shuxian");
    // Load keeps the old picture when a file fails, so both keys are emptied first; otherwise a
    // skin lacking a file would show the previous skin's picture. SetFolder must precede Load,
    // which joins the folder to the file name.
    m_Images.Remove(kImageReady);
    m_Images.Remove(kImageAutoPlay);
    m_Images.SetFolder(skinFolder);
    m_Images.Load("Ready.png", kImageReady);
    m_Images.Load("tuoguanzhong.png", kImageAutoPlay);
}

void CSeatPanels::InitSeatOrder() {
    const int own = GetOwnChair();
    for (int i = 0; i < kChairCount; ++i) {
        SeatPanel& seat = m_Seats[static_cast<std::size_t>(i)];
        // Views run on from the chair after the own one, so the own chair comes last: with six
        // chairs and own chair 2, views 0 to 5 get 3, 4, 5, 0, 1, 2. An unknown own chair gives -1
        // and leaves the names empty.
        seat.nChair = IsView(own) ? (own + i + 1) % kChairCount : -1;
        const PLAYERINFO* player = nullptr;
        if (seat.nChair >= 0) {
            // A player source, if set, takes the place of the application's seat table.
            if (m_PlayerSource) {
                player = m_PlayerSource(seat.nChair);
            } else if (m_pView != nullptr && m_pView->GetApp() != nullptr) {
                player = m_pView->GetApp()->GetSeat(seat.nChair);
            }
        }
        // Zeroing the whole field gives the copy below its terminator and wipes a longer former
        // name; a chair without a player ends up with user 0 and no name.
        std::memset(seat.szName, 0, sizeof seat.szName);
        seat.nUserID = 0;
        if (player != nullptr) {
            seat.nUserID = player->nUserID;
            // The record's field may lack its terminator: copy at most 31 bytes.
            const std::size_t n = strnlen(player->szUserName, sizeof player->szUserName);
            std::memcpy(seat.szName, player->szUserName, std::min(n, sizeof seat.szName - 1));
        }
    }
}

void CSeatPanels::SetSeatName(int chair, int userId, const char* name, std::size_t size) {
    SeatPanel* seat = SeatOfChair(chair);
    if (seat == nullptr) {
        return;
    }
    std::memset(seat->szName, 0, sizeof seat->szName);
    seat->nUserID = userId;
    // A null name or a size of 0 leaves the name empty but still stores the user id. The name
    // needs no terminator, as strnlen stops at size.
    if (name != nullptr && size > 0) {
        const std::size_t n = strnlen(name, size);
        std::memcpy(seat->szName, name, std::min(n, sizeof seat->szName - 1));
    }
}

void CSeatPanels::ClearReady() {
    for (SeatPanel& seat : m_Seats) {
        seat.bReady = 0;
    }
}

bool CSeatPanels::GetSeatRect(int view, TableRect* rect) const {
    if (rect == nullptr || !IsView(view)) {
        return false;
    }
    // Seat controls have the id "10" plus the view, so view 5 is "105".
    return m_Layout.GetControlRect(CodeOf("10", view), *rect);
}

TableRect CSeatPanels::SeatRect(int view) const {
    TableRect rect;
    GetSeatRect(view, &rect);
    return rect;
}

std::string CSeatPanels::SeatName(int view) const {
    if (!IsView(view)) {
        return {};
    }
    const SeatPanel& seat = m_Seats[static_cast<std::size_t>(view)];
    // The field holds GBK bytes; they become UTF-8 here because measuring and drawing take UTF-8
    // text.
    return GbkFieldToUtf8(seat.szName, sizeof seat.szName);
}

TextExtent CSeatPanels::MeasureName(int view, const std::string& text) const {
    // A bad view borrows the font of view 0, which keeps the index in range.
    return MeasureText(m_NameFonts[static_cast<std::size_t>(IsView(view) ? view : 0)], text);
}

TextExtent CSeatPanels::MeasureScore(int view, const std::string& text) const {
    return MeasureText(m_ScoreFonts[static_cast<std::size_t>(IsView(view) ? view : 0)], text);
}

const QImage& CSeatPanels::StripFor(int view) const {
    // Two choices select one of four strips: the side (1, 3 and 5 are the own side) and the
    // direction (2 and 5 lie level). View 3 thus gets m_hbmShuZhuang and view 2 m_hbmHengXian.
    const bool ownSide = view == 1 || view == 3 || view == 5;
    const bool across = view == 2 || view == 5;
    if (ownSide) {
        return across ? m_hbmHengZhuang : m_hbmShuZhuang;
    }
    return across ? m_hbmHengXian : m_hbmShuXian;
}

bool CSeatPanels::IsOnlooker() const {
    if (m_pView == nullptr) {
        return false;
    }
    // The application's answer wins; the host interface is asked when the view has no application.
    if (CGameApp* app = m_pView->GetApp()) {
        return app->IsLookOn() != 0;
    }
    return static_cast<const CTableCardsHost*>(m_pView.data())->IsOnlooker();
}

QPoint CSeatPanels::ReadyAnchor(int view, const TableRect& rc) {
    const int w = rc.Width();
    const int h = rc.Height();
    // Views 0 and 1 take a fixed x and view 2 a fixed y; the remaining coordinates follow the
    // panel and move with the layout. The own view's picture starts 210 above its panel.
    switch (view) {
    case 0:
    case 1:
        return QPoint(109, rc.top + h / 2 - 21);
    case 2:
        return QPoint(rc.right - w / 2 - 39, 132);
    case 3:
    case 4:
        return QPoint(rc.right - 189, rc.bottom - h / 2 - 21);
    default:
        return QPoint(rc.right - w / 2 - 39, rc.top - 210);
    }
}

void CSeatPanels::DrawSeat(QPainter& dc, int view) {
    TableRect rc;
    if (!GetSeatRect(view, &rc)) {
        return;
    }
    SeatPanel& seat = m_Seats[static_cast<std::size_t>(view)];
    const int l = rc.left;
    const int t = rc.top;
    const int w = rc.Width();
    const int h = rc.Height();

    // The strip goes down first, since the texts are drawn over it.
    const QImage& strip = StripFor(view);
    DrawBitmap(dc, l, t, w, h, strip, 0, 0, strip.width(), strip.height(), kSeatStripKey);

    const std::string name = SeatName(view);
    const int cards = m_Cards.CountSeatCards(view);
    char buffer[64];
    // The card count is part of the drawn name: 12 cards append "(12)", while an empty hand leaves
    // the name alone.
    if (cards > 0) {
        std::snprintf(buffer, sizeof buffer, "(%d)", cards);
        seat.strText = name + buffer;
    } else {
        seat.strText = name;
    }
    std::snprintf(buffer, sizeof buffer, "%d", seat.nScore);
    const std::string scoreText = buffer;
    const std::string unitText = "分";

    TextExtent nameExt = MeasureName(view, seat.strText);
    // The length is in GBK bytes, two per Chinese character, and includes the card count. The
    // larger extent shifts the start of the name: on a level panel 200 wide, a name 100 long with
    // 40 of score and unit starts at 30 instead of 50.
    if (seat.nScore > 0 && GbkLength(seat.strText) > 11) {
        // A long name makes room for the score after it.
        nameExt = MeasureName(view, seat.strText + scoreText + unitText);
    }
    const TextExtent scoreExt = MeasureScore(view, scoreText);
    const TextExtent unitExt = MeasureName(view, unitText);
    const SeatTextPlaces places = ComputeSeatTextPlaces(view, rc, nameExt, scoreExt, unitExt);
    seat.nNameX = places.name.x();
    seat.nNameY = places.name.y();
    seat.nScoreX = places.score.x();
    seat.nScoreY = places.score.y();
    seat.nUnitX = places.unit.x();
    seat.nUnitY = places.unit.y();

    const int escapement = SeatTextEscapement(view);
    const QFont& nameFont = m_NameFonts[static_cast<std::size_t>(view)];
    DrawTurnedText(dc, nameFont, escapement, places.name,
                   seat.bHighlight ? kSeatTextHighlight : kSeatTextPlain, seat.strText);
    // A score of 0 is not shown; a negative one is, though it does not shift a long name above.
    if (seat.nScore != 0) {
        DrawTurnedText(dc, m_ScoreFonts[static_cast<std::size_t>(view)], escapement, places.score,
                       kSeatTextHighlight, scoreText);
        DrawTurnedText(dc, nameFont, escapement, places.unit, kSeatTextHighlight, unitText);
    }

    // The auto-play picture belongs to the player's own view and is left out for an onlooker.
    // Alpha -1 lies outside 0..255 and so draws it opaque.
    if (view == kOwnView && seat.bAutoPlay && !IsOnlooker()) {
        m_Images.Draw(dc, kImageAutoPlay, l + w / 2 - 65, t - 292, kAutoPlayBoxWidth,
                      kAutoPlayBoxHeight, kSeatStripKey, -1);
    }
    if (seat.bReady) {
        const QPoint at = ReadyAnchor(view, rc);
        seat.nReadyX = at.x();
        seat.nReadyY = at.y();
        m_Images.Draw(dc, kImageReady, seat.nReadyX, seat.nReadyY, kReadyBoxWidth, kReadyBoxHeight,
                      kSeatStripKey, -1);
    }
    // Worked out anew with the own panel, so the point matches the layout as of that panel's last
    // drawing.
    if (view == kOwnView) {
        m_ptNoBiggler = QPoint(l + w / 2 - 55, t - 173);
    }
}

void CSeatPanels::RedrawSeat(int view) {
    if (m_pView == nullptr || !IsView(view)) {
        return;
    }
    // Covers the panel's own rectangle; a picture standing outside it, such as the ready picture,
    // needs a box of its own, as in MarkReady.
    m_pView->PaintNow(SeatRect(view), [this, view](QPainter& dc) { DrawSeat(dc, view); });
}

SeatPanel* CSeatPanels::SeatOfChair(int chair) {
    // The seat array is indexed by view, so a chair number must pass through here first. A chair
    // without a view gives null, which the setters below test for and ignore.
    const int view = ChairToView(chair);
    return IsView(view) ? &m_Seats[static_cast<std::size_t>(view)] : nullptr;
}

const SeatPanel* CSeatPanels::SeatOfChair(int chair) const {
    const int view = ChairToView(chair);
    return IsView(view) ? &m_Seats[static_cast<std::size_t>(view)] : nullptr;
}

void CSeatPanels::ClearAll() {
    // Ready, highlight, score and place survive this; ResetForRound resets them separately.
    for (SeatPanel& seat : m_Seats) {
        seat.bNotice = 0;
        seat.bAutoPlay = 0;
        seat.bKaiDian = 0;
        seat.bGeMing = 0;
        seat.bXuanDian = 0;
        seat.bPass = 0;
        seat.bTurn = 0;
    }
}

void CSeatPanels::SetAllFlag(int value) {
    for (SeatPanel& seat : m_Seats) {
        seat.bHighlight = value;
    }
}

void CSeatPanels::SetSeatValue(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->nScore = value;
    }
}

void CSeatPanels::MarkReady(int chair) {
    SeatPanel* seat = SeatOfChair(chair);
    if (seat == nullptr) {
        return;
    }
    // Both flags must be set before painting, because DrawSeat reads them. Without a view they are
    // still stored for a later drawing.
    seat->bHighlight = 1;
    seat->bReady = 1;
    const int view = ChairToView(chair);
    RedrawSeat(view);
    if (m_pView == nullptr) {
        return;
    }
    // The ready picture stands beside the panel: paint its box too.
    const QPoint at = ReadyAnchor(view, SeatRect(view));
    const TableRect box = TableRect::FromSize(at.x(), at.y(), kReadyBoxWidth, kReadyBoxHeight);
    m_pView->PaintNow(box, [this, view](QPainter& dc) { DrawSeat(dc, view); });
}

void CSeatPanels::ResetForRound() {
    ClearAll();
    SetAllFlag(1);
    for (int chair = 0; chair < kChairCount; ++chair) {
        // Carries the points of the table info over to the panels; DrawSeat leaves the score out
        // for a chair at 0.
        SetSeatValue(chair, m_State.m_TableInfo.nChairPoints[chair]);
    }
    for (SeatPanel& seat : m_Seats) {
        seat.nZouKePlace = 0;
        seat.bReady = 0;
    }
    if (m_pView != nullptr) {
        m_pView->StartClock();
    }
}

void CSeatPanels::UpdateOwnSeat() {
    // Sets the highlight of every seat, not just the own one, once the status is no longer 0.
    if (m_State.GetStatus() != 0) {
        SetAllFlag(1);
    }
}

void CSeatPanels::SetDecidingMark(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->bNotice = value;
    }
}

void CSeatPanels::SetAutoPlayMark(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        // DrawSeat looks at this flag for the own view alone.
        seat->bAutoPlay = value;
    }
}

void CSeatPanels::SetKaiDianMark(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->bKaiDian = value;
    }
}

int CSeatPanels::GetKaiDianMark(int chair) const {
    const SeatPanel* seat = SeatOfChair(chair);
    // A chair without a view also answers 0, so 0 does not prove that the chair exists.
    return seat != nullptr ? seat->bKaiDian : 0;
}

void CSeatPanels::SetGeMingMark(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->bGeMing = value;
    }
}

void CSeatPanels::SetXuanDianMark(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->bXuanDian = value;
    }
}

void CSeatPanels::SetZouKePlace(int chair, int place) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->nZouKePlace = place;
    }
}

void CSeatPanels::SetPassMark(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->bPass = value;
    }
}

void CSeatPanels::SetTurnMark(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->bTurn = value;
    }
}

void CSeatPanels::SetLastScore(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->nLastScore = value;
    }
}

void CSeatPanels::SetSeriesScore(int chair, int value) {
    if (SeatPanel* seat = SeatOfChair(chair)) {
        seat->nSeriesScore = value;
    }
}

// ---- waiting pictures and return marks ---------------------------------------------------

TableRect CSeatPanels::WaitRect(const QImage& picture) const {
    TableRect played;
    if (!m_Layout.GetControlRect("125", played)) {
        return {};
    }
    // Centres the picture on the control raised by 10: a control 300 wide at 200 and a picture 100
    // wide give x = 300. A null picture has width and height 0, and so has its rectangle.
    played = played.Offset(0, -10);
    const int x = played.left + (played.Width() - picture.width()) / 2;
    const int y = played.top + (played.Height() - picture.height()) / 2;
    return TableRect::FromSize(x, y, picture.width(), picture.height());
}

void CSeatPanels::DrawWaitPicture(QPainter& dc, const QImage& picture) {
    const TableRect rect = WaitRect(picture);
    if (rect.IsEmpty()) {
        return;
    }
    krel::DrawTransparent(dc, rect.left, rect.top, rect.Width(), rect.Height(), picture, 0, 0,
                          kWaitPictureKey);
    // Both waiting pictures share this rectangle, so the hide calls and RedrawCentre wipe the
    // place of whichever was drawn last.
    m_rcWait = rect;
}

void CSeatPanels::DrawWait(QPainter& dc) {
    if (m_bWaitShown && !m_hbmWait.isNull() && !IsOnlooker()) {
        DrawWaitPicture(dc, m_hbmWait);
    }
}

void CSeatPanels::DrawWait2(QPainter& dc) {
    // The second picture also gives way to the marks. EraseMarks lowers that flag without
    // repainting, so the picture can return with the next draw.
    if (m_bWait2Shown && !m_hbmWait2.isNull() && !IsOnlooker() && !m_bMarksShown) {
        DrawWaitPicture(dc, m_hbmWait2);
    }
}

void CSeatPanels::DrawWaitPictures(QPainter& dc) {
    // The second picture is drawn later and lies on top if both are shown.
    DrawWait(dc);
    DrawWait2(dc);
}

void CSeatPanels::PaintBackgroundOnly(const TableRect& rect) {
    if (m_pView != nullptr) {
        // The callback draws nothing, so what a former callback had put in this rectangle is not
        // drawn again.
        m_pView->PaintNow(rect, [](QPainter&) {});
    }
}

void CSeatPanels::HideWait() {
    // The flag falls before the repaint, so a DrawWait from here on leaves the picture out.
    m_bWaitShown = 0;
    PaintBackgroundOnly(m_rcWait);
}

void CSeatPanels::HideWait2() {
    m_bWait2Shown = 0;
    PaintBackgroundOnly(m_rcWait);
}

void CSeatPanels::RedrawWait() {
    if (m_bWaitShown && m_pView != nullptr) {
        m_pView->PaintNow(WaitRect(m_hbmWait), [this](QPainter& dc) { DrawWait(dc); });
    }
}

void CSeatPanels::RedrawWait2() {
    if (m_bWait2Shown && m_pView != nullptr) {
        m_pView->PaintNow(WaitRect(m_hbmWait2), [this](QPainter& dc) { DrawWait2(dc); });
    }
}

void CSeatPanels::RedrawCentre() {
    PaintBackgroundOnly(m_rcWait);
}

void CSeatPanels::DrawMarks(int count, int group) {
    if (count <= 0 || group <= 0 || group >= 5 || !m_bMarksShown) {
        return;
    }
    // The skin supplies no mark pictures: there is nothing to draw.
}

void CSeatPanels::EraseMarks() {
    m_bMarksShown = 0;
}

void CSeatPanels::InvalidateTopStrip() {
    if (m_pView != nullptr) {
        // Asks Qt for a later paint event over view 2's panel, where the other redraws go through
        // PaintNow.
        m_pView->update(ToQRect(SeatRect(2)));
    }
}

} // namespace krel
