/*
 * Draws the cards on the table from the slots kept in m_Cards and repaints the parts that have
 * changed. The card-drawing methods place each slot relative to its area and end in Blit, which
 * leaves out pictures outside the current repaint. The Repaint, Redraw and Remove methods work out
 * a rectangle and give the canvas a callback that draws what belongs there, with later items on
 * top. They do nothing while m_pCanvas is null.
 */
#include "game/table/CardPainter.h"

#include "base/PackReader.h"
#include "base/ZlkException.h"
#include "framework/ui/SkinLibrary.h"
#include "platform/qt/Drawing.h"
#include "platform/qt/Fonts.h"
#include "rules/CardId.h"

#include <QPainter>
#include <QStaticText>

#include <vector>

namespace krel {

namespace {

bool IsView(int view) {
    return view >= 0 && view < kSeatViews;
}

} // namespace

CCardPainter::CCardPainter(CTableCards& cards, const CCardPictures& pictures)
    : m_Cards(cards), m_Pictures(pictures), m_CountFont(MakeLogicalFont("楷体_GB2312", -16, 700)) {}

// The old sprites are released before the folder is checked, so an empty or overlong folder leaves
// them empty. The limit counts the six characters of px.zip: a folder of 249 characters gives 255
// and passes, one of 250 is refused.
void CCardPainter::LoadSprites(const std::string& skinFolder) {
    m_hDigits = GetSkinLibrary().GetBitmapRes("data");
    for (CSprite565& sprite : m_Sprites) {
        sprite.Release();
    }
    if (skinFolder.empty() || skinFolder.size() + 6 >= 256) {
        return;
    }
    try {
        CPackReader pack;
        pack.SetZip((skinFolder + "px.zip").c_str(), "");
        for (std::size_t i = 0; i < m_Sprites.size(); ++i) {
            m_Sprites[i].LoadBmp(pack.Open(kSpriteFiles[i]));
        }
    } catch (...) {
        // A package or file that fails ends the loading; the rest stay empty.
    }
}

int CCardPainter::TypeOfView(int view) {
    if (view == 2) {
        return kPaintSmall;
    }
    return view == kOwnView ? kPaintLarge : kPaintSide;
}

// Only the outermost scope reads the clip: DrawRow raises the depth from 0 to 1 and stores it, and
// each DrawCard inside goes to 2 and reuses it. Nested calls must therefore draw with the same
// painter.
CCardPainter::AreaScope::AreaScope(CCardPainter& painter, const QPainter& dc) : m_Painter(painter) {
    if (m_Painter.m_nAreaDepth++ == 0) {
        m_Painter.m_rcPainted = PaintedArea(dc);
    }
}

CCardPainter::AreaScope::~AreaScope() {
    if (--m_Painter.m_nAreaDepth == 0) {
        m_Painter.m_rcPainted = QRect();
    }
}

// A null rectangle stands for a painter without clipping. Rounding goes outwards, so an edge from
// 10.4 to 20.2 becomes 10 to 21 and a card touching the rim still counts as inside.
QRect CCardPainter::PaintedArea(const QPainter& dc) {
    // A repaint of one region clips to it: what lies outside is not drawn at all.
    return dc.hasClipping() ? dc.clipBoundingRect().toAlignedRect() : QRect();
}

void CCardPainter::Blit(QPainter& dc, int x, int y, int pictureId, int maskId) {
    const QImage& ready = m_Pictures.Ready(pictureId, maskId);
    if (ready.isNull()) {
        return;
    }
    if (Outside(QRect(QPoint(x, y), ready.size()))) {
        return;
    }
    dc.drawImage(x, y, ready);
}

// Slot positions are offsets into the area: with area.left 100 and nX 15 the card starts at 115. A
// face-down card needs no valid number, while a face-up one with an invalid number draws nothing.
// The type test relies on kPaintSide being the lowest type and kPaintLarge the highest.
void CCardPainter::DrawCard(QPainter& dc, const TableRect& area, int type, const CARD_SLOT& slot,
                            bool altJokers) {
    if (!slot.bShow || type < kPaintSide || type > kPaintLarge) {
        return;
    }
    const AreaScope scope(*this, dc);
    const int x = area.left + slot.nX;
    const int y = area.top + slot.nY;
    const int mask = CCardPictures::MaskId(type);
    if (!slot.bFaceUp) {
        Blit(dc, x, y, CCardPictures::BackId(type), mask);
        return;
    }
    const int k = IsValidCard(slot.nCard) ? CardIndexInDeck(slot.nCard) : -1;
    if (k < 0) {
        return;
    }
    Blit(dc, x, y, CCardPictures::FaceId(type, k, altJokers), mask);
    const QRect text(x + 2, y + 75, 64, 32);
    if (type == kPaintLarge && slot.nSameCount > 0 && !Outside(text)) {
        auto it = m_CountTexts.find(slot.nSameCount);
        if (it == m_CountTexts.end()) {
            // Laid out once per count and font.
            QStaticText laid(QString::number(slot.nSameCount));
            laid.setTextFormat(Qt::PlainText);
            laid.prepare(QTransform(), m_CountFont);
            it = m_CountTexts.emplace(slot.nSameCount, laid).first;
        }
        dc.save();
        dc.setFont(m_CountFont);
        dc.setPen(ToQColor(kSameCountColor));
        dc.setBackgroundMode(Qt::TransparentMode);
        dc.drawStaticText(text.topLeft(), it->second);
        dc.restore();
    }
}

// slotCount alone bounds the index, so it must not exceed the row's length. Slots are drawn from 0
// upwards, and where cards overlap the higher slot lies on top.
void CCardPainter::DrawRow(QPainter& dc, int view, int type, const TableRect& area, int slotCount) {
    if (!IsView(view)) {
        return;
    }
    const AreaScope scope(*this, dc);
    const bool alt = view == 2 || view == 3 || view == 4;
    const auto& row = m_Cards.m_HandSlots[static_cast<std::size_t>(view)];
    for (int i = 0; i < slotCount; ++i) {
        const CARD_SLOT& slot = row[static_cast<std::size_t>(i)];
        DrawCard(dc, area, type, slot, alt && slot.bFaceUp);
    }
}

void CCardPainter::DrawHandRow(QPainter& dc, int view, int type, const TableRect& area) {
    DrawRow(dc, view, type, area, kHandSize);
}

void CCardPainter::DrawHandRow64(QPainter& dc, int view, int type, const TableRect& area) {
    DrawRow(dc, view, type, area, kHandSlots);
}

void CCardPainter::DrawSeatHand(QPainter& dc, int view, const TableRect& area) {
    DrawHandRow(dc, view, TypeOfView(view), area);
}

void CCardPainter::DrawSeatHand64(QPainter& dc, int view, const TableRect& area) {
    if (view == kOwnView) {
        DrawHandRow64(dc, view, kPaintLarge, area);
    } else {
        DrawSeatHand(dc, view, area);
    }
}

void CCardPainter::DrawThrownCards(QPainter& dc, int view) {
    if (!IsView(view)) {
        return;
    }
    const AreaScope scope(*this, dc);
    TableRect area;
    m_Cards.GetSeatPanelRect(view, area);
    const auto& row = m_Cards.m_PlaySlots[static_cast<std::size_t>(view)];
    // These two views are drawn from the last slot down, so slot 0 ends up on top; in the other
    // views the last slot does.
    if (view == 3 || view == 4) {
        for (int i = kPlaySlots - 1; i >= 0; --i) {
            DrawCard(dc, area, kPaintLarge, row[static_cast<std::size_t>(i)], false);
        }
    } else {
        for (const CARD_SLOT& slot : row) {
            DrawCard(dc, area, kPaintLarge, slot, false);
        }
    }
}

// Collects the shown cards of a play and asks the rules for its highest type; a number appears
// only for types 15 to 31. The early return also keeps an empty list away from AnalyzePlays.
void CCardPainter::DrawPlayCount(QPainter& dc, int view) {
    if (!IsView(view)) {
        return;
    }
    std::vector<CardId> ids;
    for (const CARD_SLOT& slot : m_Cards.m_PlaySlots[static_cast<std::size_t>(view)]) {
        if (slot.bShow) {
            ids.push_back(slot.nCard);
        }
    }
    const int n = static_cast<int>(ids.size());
    if (n == 0 || m_hDigits.isNull()) {
        return;
    }
    CCardRuleBase& rules = m_Cards.RoundState().m_Rules;
    PlayList list;
    rules.AnalyzePlays(n, ids.data(), list);
    const int kind = ToInt(rules.HighestPowerType(list));
    if (kind <= 14 || kind > 31) {
        return;
    }
    TableRect r;
    m_Cards.GetPlayBounds(view, r);
    int x = r.left + 2;
    const int y = r.top + 60;
    auto digit = [&](int d) {
        DrawTransparent(dc, x, y, kBombDigitSize, kBombDigitSize, m_hDigits, kBombDigitSize * d, 0,
                        kDigitKeyColor);
    };
    // For 12 cards this draws 12 / 10 % 10 = 1, moves right by one digit width and leaves the 2 to
    // the last call; for 8 cards only the last call draws.
    if (n >= 10) {
        digit(n / 10 % 10);
        x += kBombDigitSize;
    }
    digit(n % 10);
}

// Two flags choose the picture: face up and large gives the card's face, face down gives the large
// back or the pile back, and a small face-up card draws nothing.
void CCardPainter::DrawCentreCards(QPainter& dc) {
    const CARD_SLOT& slot = m_Cards.m_CentreCard;
    if (!slot.bShow) {
        return;
    }
    const AreaScope scope(*this, dc);
    TableRect r;
    m_Cards.GetCentreCardRect(r);
    const int x = r.left + slot.nX;
    const int y = r.top + slot.nY;
    if (slot.bFaceUp) {
        if (!slot.bLarge) {
            return;
        }
        const int k = IsValidCard(slot.nCard) ? CardIndexInDeck(slot.nCard) : -1;
        if (k >= 0) {
            Blit(dc, x, y, kLargeFaceFirst + k, kLargeMask);
        }
        return;
    }
    if (slot.bLarge) {
        Blit(dc, x, y, kLargeBack, kLargeMask);
    } else {
        Blit(dc, x, y, kPileBack, kSmallMask);
    }
}

void CCardPainter::DrawTableCentre(QPainter& dc) {
    const AreaScope scope(*this, dc);
    TableRect r;
    m_Cards.GetDeckRect(r);
    for (int i = kDeckSlots - 1; i >= 0; --i) {
        const CARD_SLOT& slot = m_Cards.m_DeckSlots[static_cast<std::size_t>(i)];
        if (slot.bShow && !slot.bFaceUp) {
            Blit(dc, r.left + slot.nX, r.top + slot.nY, kPileBack, kSmallMask);
        }
    }
}

TableRect CCardPainter::HandBounds(int view) const {
    TableRect r;
    m_Cards.GetHandBounds(view, r);
    return r;
}

// Hands are tested by HandBounds but drawn from the seat rectangle, because slot positions count
// from there. Passing -1 as `except` leaves no hand out.
void CCardPainter::DrawHandsMeeting(QPainter& dc, const TableRect& rect, int except) {
    for (int v = 0; v < kSeatViews; ++v) {
        if (v != except && HandBounds(v).Intersects(rect)) {
            TableRect area;
            m_Cards.GetSeatCardRect(v, area);
            DrawSeatHand(dc, v, area);
        }
    }
}

void CCardPainter::DrawPanelsMeeting(QPainter& dc, const TableRect& rect) {
    if (m_pCanvas == nullptr) {
        return;
    }
    for (int v : {0, 2}) {
        if (m_pCanvas->SeatPanelRect(v).Intersects(rect)) {
            m_pCanvas->DrawSeatPanel(dc, v);
        }
    }
}

void CCardPainter::RepaintCentre() {
    if (m_pCanvas == nullptr) {
        return;
    }
    TableRect rect;
    m_Cards.GetCentreCardRect(rect);
    m_pCanvas->PaintNow(rect, [this](QPainter& dc) { DrawCentreCards(dc); });
}

// The callback draws from bottom to top: hands, played cards, count. With empty bounds the method
// returns early, and the seat panel strip is not invalidated either.
void CCardPainter::RepaintPlay(int view) {
    if (m_pCanvas == nullptr || !IsView(view)) {
        return;
    }
    TableRect rect;
    m_Cards.GetPlayBounds(view, rect);
    if (rect.IsEmpty()) {
        return;
    }
    m_pCanvas->PaintNow(rect, [this, view, rect](QPainter& dc) {
        DrawHandsMeeting(dc, rect, -1);
        DrawThrownCards(dc, view);
        DrawPlayCount(dc, view);
    });
    m_pCanvas->InvalidateSeatPanelStrip();
}

// The cards vanish by omission: the callback redraws what else meets the rectangle but not this
// view's own play. GetPlayBounds must still report the old place at this call, because an empty
// rectangle ends the method.
void CCardPainter::RemovePlayArea(int view) {
    if (m_pCanvas == nullptr || !IsView(view)) {
        return;
    }
    TableRect rect;
    m_Cards.GetPlayBounds(view, rect);
    if (rect.IsEmpty()) {
        return;
    }
    m_pCanvas->PaintNow(rect, [this, view, rect](QPainter& dc) {
        for (int v = 0; v < kSeatViews; ++v) {
            TableRect bounds;
            m_Cards.GetPlayBounds(v, bounds);
            if (v != view && bounds.Intersects(rect)) {
                DrawThrownCards(dc, v);
            }
        }
        DrawHandsMeeting(dc, rect, -1);
        TableRect deck;
        m_Cards.GetDeckRect(deck);
        if (deck.Intersects(rect)) {
            DrawTableCentre(dc);
        }
        TableRect centre;
        m_Cards.GetCentreCardRect(centre);
        if (centre.Intersects(rect)) {
            DrawCentreCards(dc);
        }
    });
}

// In the tribute phase the own hand goes to RedrawOwnHand64, which comes back here only for other
// views, so the two cannot call each other endlessly.
void CCardPainter::RedrawSeat(int view, const TableRect* area) {
    if (m_pCanvas == nullptr || !IsView(view)) {
        return;
    }
    if (view == kOwnView && m_Cards.TableState().InTributePhase()) {
        RedrawOwnHand64(view, area);
        return;
    }
    if (view == kOwnView) {
        // DrawCard reads nSameCount, so the counts are brought up to date before the painting.
        m_Cards.UpdateSameCounts();
    }
    TableRect rect;
    if (area != nullptr) {
        rect = *area;
    } else {
        m_Cards.GetSeatCardRect(view, rect);
    }
    m_pCanvas->PaintNow(rect, [this, view, rect](QPainter& dc) {
        for (int v = 0; v < kOwnView; ++v) {
            TableRect played;
            m_Cards.GetSeatPanelRect(v, played);
            if (played.Intersects(rect)) {
                DrawThrownCards(dc, v);
                DrawPlayCount(dc, v);
            }
        }
        // The seat being redrawn is left out here and drawn further down, so that its cards lie
        // over the other hands.
        DrawHandsMeeting(dc, rect, view);
        if (view == kOwnView) {
            DrawPanelsMeeting(dc, rect);
        }
        // The hand is drawn where its cards lie; the rectangle only limits the repaint.
        TableRect hand;
        m_Cards.GetSeatCardRect(view, hand);
        DrawSeatHand(dc, view, hand);
        TableRect own;
        m_Cards.GetSeatCardRect(kOwnView, own);
        // The hand of view 0 or 4 has just been drawn and may cover part of the own hand, so the
        // own hand is drawn once more on top.
        if ((view == 0 || view == 4) && own.Intersects(rect)) {
            DrawSeatHand(dc, kOwnView, own);
        }
        TableRect ownPlayed;
        m_Cards.GetSeatPanelRect(kOwnView, ownPlayed);
        if (ownPlayed.Intersects(rect)) {
            DrawThrownCards(dc, kOwnView);
        }
    });
}

// Follows RedrawSeat for the own hand, but with kHandSlots slots and counts from
// UpdateSameCounts64. Other hands and the panels come first, so the own cards end up on top.
void CCardPainter::RedrawOwnHand64(int view, const TableRect* area) {
    if (view != kOwnView) {
        RedrawSeat(view, area);
        return;
    }
    if (m_pCanvas == nullptr) {
        return;
    }
    TableRect rect;
    if (area != nullptr) {
        rect = *area;
    } else {
        m_Cards.GetSeatCardRect(kOwnView, rect);
    }
    m_Cards.UpdateSameCounts64();
    m_pCanvas->PaintNow(rect, [this, rect](QPainter& dc) {
        DrawHandsMeeting(dc, rect, kOwnView);
        DrawPanelsMeeting(dc, rect);
        TableRect hand;
        m_Cards.GetSeatCardRect(kOwnView, hand);
        DrawSeatHand64(dc, kOwnView, hand);
    });
}

} // namespace krel
