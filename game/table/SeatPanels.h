#pragma once

// The six seat panels of the table (name, card count, score, ready and automatic-play
// pictures), the seat clock with its digits, and the two waiting pictures of the tribute
// phases. Everything is indexed by view position (0..5, 5 the own seat); the setters that
// take a chair convert it to the view position and ignore a chair without one.

#include "framework/app/PlayerRecords.h"
#include "game/session/TableState.h"
#include "game/table/KeyedImageList.h"
#include "game/table/TableView.h"
#include "platform/qt/Color.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointer>

#include <array>
#include <functional>
#include <string>

class QPainter;

namespace krel {

class CTableCards;
class CLayoutDlg;
class CSeatPanels;

inline constexpr int kClockDigitWidth = 13;
inline constexpr int kClockDigitHeight = 23;
inline constexpr ColorRef kClockDigitKey = 0x00FF00;
inline constexpr ColorRef kSeatStripKey = 0xFF00FF;
inline constexpr ColorRef kWaitPictureKey = 0xFFFFFF;
inline constexpr ColorRef kSeatTextHighlight = 0xFFFF; // yellow
inline constexpr ColorRef kSeatTextPlain = 0xFFFFFF;   // white
inline constexpr int kReadyBoxWidth = 81;
inline constexpr int kReadyBoxHeight = 34;
inline constexpr int kAutoPlayBoxWidth = 150;
inline constexpr int kAutoPlayBoxHeight = 34;
inline constexpr int kSeatNameBytes = 32;

// Bitmap 160: ten clock digits of 13 x 23 side by side (digit d at x = 13 d) on green.
QImage MakeClockDigitStrip();

// The countdown shown at the seat whose decision is awaited.
class CSeatClock {
public:
    explicit CSeatClock(CSeatPanels* owner = nullptr) : m_pOwner(owner) {}

    void Clear();
    // Shown at the view position with the table record's think seconds; the other fields
    // stay.
    void Start(int view);
    // Everything cleared, then shown at the view position with the seconds, beeping and
    // leading, not driven by the turn clock.
    void StartFor(int view, int seconds);
    void SetSeconds(int seconds) { m_nSeconds = seconds; }
    void Tick() { --m_nSeconds; }
    void SetMode(int lead) { m_bLead = lead; }
    int GetSeat() const { return m_nSeat; }

    // The clock's place at a view position: caption "13<view>"; at the own seat moved up
    // to a 24-pixel strip 46 pixels above the region.
    TableRect GetRect(int view) const;
    // The two digits when shown, else the table beneath the clock's place.
    void Draw(QPainter& dc);
    // Paints the clock at once (its 30 x 24 pixels).
    void Repaint();
    // Paints the clock's place at a view position with the table's background only.
    void Redraw(int view);

    int m_nSeconds = 0;
    int m_nSeat = 0;
    int m_bShown = 0;
    int m_bBeep = 0;
    int m_bLead = 0;
    int m_bDriven = 0;
    int m_bTakeOver = 0;
    // Counts every Start and StartFor: each new turn of the clock has its own number.
    int m_nTurn = 0;

private:
    CSeatPanels* m_pOwner;
};

struct SeatPanel {
    int nNameX = 0;
    int nNameY = 0;
    int nScoreX = 0;
    int nScoreY = 0;
    int nUnitX = 0;
    int nUnitY = 0;
    int nUserID = 0;
    int nChair = -1;
    char szName[kSeatNameBytes] = {}; // GBK, always terminated
    std::string strText;              // the formatted name text (UTF-8)
    int bHighlight = 0;
    int nScore = 0;
    int bNotice = 0;
    int bAutoPlay = 0;
    int bKaiDian = 0;
    int bReady = 0;
    int nReadyX = 0;
    int nReadyY = 0;
    int bGeMing = 0;
    int bXuanDian = 0;
    int nZouKePlace = 0;
    int nLastScore = 0;
    int nSeriesScore = 0;
    int bPass = 0;
    int bTurn = 0;
};

// Text origins of one panel (the top-left of the text cell as the font draws it).
struct SeatTextPlaces {
    QPoint name;
    QPoint score;
    QPoint unit;
};

// Extents of a text: along the text, and its height across it.
struct TextExtent {
    int length = 0;
    int height = 0;
};

// Where the name, the score and "分" of a panel stand. Upright panels (2, 5) centre the
// name and end the score 2 pixels inside the right edge; panels 0 and 1 run downwards and
// end at the bottom, 3 and 4 run upwards and end at the top.
SeatTextPlaces ComputeSeatTextPlaces(int view, const TableRect& seat, TextExtent name,
                                     TextExtent score, TextExtent unit);

// The text escapement of a view position in tenths of a degree: 0, 2700 (downwards) or 900
// (upwards).
int SeatTextEscapement(int view);

class CSeatPanels : public CGameObjectBase, public CTableSeatPainter {
public:
    // The player record of a chair, or null.
    using PlayerSource = std::function<const PLAYERINFO*(int chair)>;

    CSeatPanels(CTableState& state, CLayoutDlg& layout, CTableCards& cards);
    ~CSeatPanels() override;
    CSeatPanels(const CSeatPanels&) = delete;
    CSeatPanels& operator=(const CSeatPanels&) = delete;

    // The view these panels paint in; they become its seat painter. Null detaches.
    void SetView(CTableView* view);
    CTableView* GetView() const { return m_pView; }
    // Where the seats' users come from; without one, the view's application seats.
    void SetPlayerSource(PlayerSource source) { m_PlayerSource = std::move(source); }

    // Pictures of the current skin: the strips and waiting pictures by name from the skin
    // library, the ready and automatic-play pictures from the skin folder (with its
    // trailing separator).
    void LoadSkinResources(const std::string& skinFolder);

    void InitSeatOrder();
    // A player sat down (name: GBK, up to `size` bytes) or left (size 0) at a chair.
    void SetSeatName(int chair, int userId, const char* name, std::size_t size);
    // Every seat's ready picture cleared.
    void ClearReady();
    bool GetSeatRect(int view, TableRect* rect) const;
    void DrawSeat(QPainter& dc, int view) override;
    void RedrawSeat(int view);
    void ClearAll();
    void SetAllFlag(int value);
    void SetSeatValue(int chair, int value);
    void MarkReady(int chair);
    void ResetForRound();
    void UpdateOwnSeat();

    void SetDecidingMark(int chair, int value);
    void SetAutoPlayMark(int chair, int value);
    void SetKaiDianMark(int chair, int value);
    int GetKaiDianMark(int chair) const;
    void SetGeMingMark(int chair, int value);
    void SetXuanDianMark(int chair, int value);
    void SetZouKePlace(int chair, int place);
    void SetPassMark(int chair, int value);
    void SetTurnMark(int chair, int value);
    void SetLastScore(int chair, int value);
    void SetSeriesScore(int chair, int value);

    void DrawWait(QPainter& dc);
    void DrawWait2(QPainter& dc);
    void HideWait();
    void HideWait2();
    void RedrawWait();
    void RedrawWait2();
    void RedrawCentre();
    void DrawMarks(int count, int group);
    void EraseMarks();

    // The view's seat painter.
    void DrawClock(QPainter& dc) override { m_Clock.Draw(dc); }
    TableRect SeatRect(int view) const override;
    TableRect ClockRect() const override { return m_Clock.GetRect(m_Clock.m_nSeat); }
    QPoint NoBigglerPosition() const override { return m_ptNoBiggler; }
    void DrawWaitPictures(QPainter& dc) override;
    void InvalidateTopStrip() override;

    const SeatPanel& Seat(int view) const { return m_Seats[static_cast<std::size_t>(view)]; }
    CSeatClock& Clock() { return m_Clock; }
    // The top-left of a seat's ready picture.
    static QPoint ReadyAnchor(int view, const TableRect& seat);
    // The text extent of a seat's name or score font.
    TextExtent MeasureName(int view, const std::string& text) const;
    TextExtent MeasureScore(int view, const std::string& text) const;
    const QFont& NameFont(int view) const { return m_NameFonts[static_cast<std::size_t>(view)]; }
    // The GBK name as UTF-8.
    std::string SeatName(int view) const;

    CSeatClock m_Clock;
    int m_bWaitShown = 0;
    int m_bWait2Shown = 0;
    int m_bMarksShown = 0;
    int m_nMarkCount = 0;
    int m_nMarkGroup = 0;
    TableRect m_rcWait;

private:
    friend class CSeatClock;
    SeatPanel* SeatOfChair(int chair);
    const SeatPanel* SeatOfChair(int chair) const;
    const QImage& StripFor(int view) const;
    bool IsOnlooker() const;
    TableRect WaitRect(const QImage& picture) const;
    void DrawWaitPicture(QPainter& dc, const QImage& picture);
    void PaintBackgroundOnly(const TableRect& rect);

    CTableState& m_State;
    CLayoutDlg& m_Layout;
    CTableCards& m_Cards;
    QPointer<CTableView> m_pView; // cleared when the view goes first
    PlayerSource m_PlayerSource;
    std::array<SeatPanel, kChairCount> m_Seats{};
    QImage m_hbmWait;
    QImage m_hbmWait2;
    QImage m_hbmWaitMing;
    QImage m_hbmClockDigits;
    std::array<QFont, kChairCount> m_NameFonts;
    std::array<QFont, kChairCount> m_ScoreFonts;
    QImage m_hbmHengZhuang;
    QImage m_hbmShuZhuang;
    QImage m_hbmHengXian;
    QImage m_hbmShuXian;
    CImageMap m_Images;
    QPoint m_ptNoBiggler;
};

} // namespace krel
