#pragma once

// Paints the card table's slots: one card in one of three sizes, a hand, a group of played
// cards with the size of a bomb printed on it, the centre card and the deal pile; and
// repaints single regions of the table at once through the table view's canvas.

#include "base/Sprite.h"
#include "game/table/CardPictures.h"
#include "game/table/Geometry.h"
#include "game/table/TableCards.h"
#include "platform/qt/Color.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QStaticText>

#include <array>
#include <functional>
#include <map>
#include <string>

class QPainter;

namespace krel {

// What the painter needs of the table view for a repaint at once.
class CCardCanvas {
public:
    virtual ~CCardCanvas() = default;
    // Paints the view's background for the rectangle, then the layers clipped to it, and
    // shows the rectangle in one block.
    virtual void PaintNow(const TableRect& rect, const std::function<void(QPainter&)>& layers) = 0;
    // The seat panel of a view and its rectangle (empty when there is none).
    virtual TableRect SeatPanelRect(int view) const {
        (void)view;
        return {};
    }
    virtual void DrawSeatPanel(QPainter& dc, int view) {
        (void)dc;
        (void)view;
    }
    // The seat panels' top strip must be painted again.
    virtual void InvalidateSeatPanelStrip() {}
};

inline constexpr ColorRef kSameCountColor = 0x008000;
inline constexpr ColorRef kDigitKeyColor = 0xFF00FF;
inline constexpr int kBombDigitSize = 33;

class CCardPainter {
public:
    CCardPainter(CTableCards& cards, const CCardPictures& pictures);

    void SetCanvas(CCardCanvas* canvas) { m_pCanvas = canvas; }
    // The font of the same-value counts (the table view's button font).
    void SetCountFont(const QFont& font) {
        m_CountFont = font;
        m_CountTexts.clear();
    }
    // The digit strip of bomb sizes.
    void SetDigits(const QImage& digits) { m_hDigits = digits; }
    const QImage& Digits() const { return m_hDigits; }
    // The digit strip from the skin ("data").
    // The skin bitmap "data" and the five sprites of "px.zip" in the skin's folder (with
    // its trailing separator); a missing package or file leaves those sprites empty.
    void LoadSprites(const std::string& skinFolder = {});
    static constexpr std::array<const char*, 5> kSpriteFiles{"px_l2.bmp", "px_l3.bmp", "px_3d2.bmp",
                                                             "px_sz.bmp", "px_z.bmp"};
    const CSprite565& Sprite(int i) const { return m_Sprites[static_cast<std::size_t>(i)]; }

    // The painting type of a view: 0 sideways (0, 1, 3, 4), 1 small (2), 2 large (5).
    static int TypeOfView(int view);

    void DrawCard(QPainter& dc, const TableRect& area, int type, const CARD_SLOT& slot,
                  bool altJokers);
    void DrawHandRow(QPainter& dc, int view, int type, const TableRect& area);
    void DrawHandRow64(QPainter& dc, int view, int type, const TableRect& area);
    void DrawSeatHand(QPainter& dc, int view, const TableRect& area);
    void DrawSeatHand64(QPainter& dc, int view, const TableRect& area);
    void DrawThrownCards(QPainter& dc, int view);
    void DrawPlayCount(QPainter& dc, int view);
    void DrawCentreCards(QPainter& dc);
    void DrawTableCentre(QPainter& dc);

    // Repaints at once; nothing without a canvas.
    void RepaintCentre();
    void RepaintPlay(int view);
    void RemovePlayArea(int view);
    void RedrawSeat(int view, const TableRect* area = nullptr);
    void RedrawOwnHand64(int view, const TableRect* area = nullptr);

private:
    // While a drawing operation runs: the rectangle its painter clips to (null: all).
    class AreaScope {
    public:
        AreaScope(CCardPainter& painter, const QPainter& dc);
        ~AreaScope();
        AreaScope(const AreaScope&) = delete;
        AreaScope& operator=(const AreaScope&) = delete;

    private:
        CCardPainter& m_Painter;
    };
    static QRect PaintedArea(const QPainter& dc);
    bool Outside(const QRect& r) const {
        return !m_rcPainted.isNull() && !m_rcPainted.intersects(r);
    }
    // One ready picture (the picture through the mask) in one call.
    void Blit(QPainter& dc, int x, int y, int pictureId, int maskId);
    void DrawRow(QPainter& dc, int view, int type, const TableRect& area, int slotCount);
    void DrawHandsMeeting(QPainter& dc, const TableRect& rect, int except);
    void DrawPanelsMeeting(QPainter& dc, const TableRect& rect);
    TableRect HandBounds(int view) const;

    CTableCards& m_Cards;
    const CCardPictures& m_Pictures;
    CCardCanvas* m_pCanvas = nullptr;
    QFont m_CountFont;
    QImage m_hDigits;
    QRect m_rcPainted;
    std::map<int, QStaticText> m_CountTexts;
    int m_nAreaDepth = 0;
    std::array<CSprite565, 5> m_Sprites;
};

} // namespace krel
