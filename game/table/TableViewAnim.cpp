// The table's three animations: cards flying from seat to seat or to the table (painted
// step by step while the thread waits between the steps), the waiting picture that grows
// while the table waits for players, and the "NoBiggler" notice fading in and out.

#include "framework/app/GameApp.h"
#include "game/table/QtGeometry.h"
#include "game/table/SeatPanels.h"
#include "game/table/SoundIds.h"
#include "game/table/TableView.h"
#include "platform/qt/Wait.h"

#include <QPainter>

#include <array>

namespace krel {

namespace {

constexpr int kWaitingPeriodMs = 500;
constexpr int kNoBigglerPeriodMs = 200;
constexpr int kNoBigglerWidth = 111;
constexpr int kNoBigglerHeight = 16;
constexpr int kFlyGroupStep = 14;
constexpr std::array<float, 16> kFade = {0.0F, 0.2F, 0.4F, 0.6F, 0.8F, 1.0F, 1.0F, 1.0F,
                                         1.0F, 1.0F, 1.0F, 0.8F, 0.6F, 0.4F, 0.2F, 0.0F};
// How much of the waiting picture shows at each of its four frames.
constexpr std::array<int, 4> kWaitingWidths = {260, 272, 284, 295};

} // namespace

// ---- flying cards -------------------------------------------------------------------------

void CTableView::AnimateGivenCards(const ANIMATE_INFO& info) {
    FlyCards(info, kPlaySlots);
}

void CTableView::AnimateGivenCardsEx(const ANIMATE_INFO& info) {
    FlyCards(info, kHandSlots);
}

namespace {

// One shown card in the first slot of a group.
std::array<CARD_SLOT, kHandSlots> OneCardGroup(CardId card) {
    std::array<CARD_SLOT, kHandSlots> group{};
    for (CARD_SLOT& slot : group) {
        slot.nCard = kNoCard;
    }
    group[0].nCard = card;
    group[0].bShow = 1;
    group[0].bFaceUp = 1;
    return group;
}

} // namespace

namespace {

// A one-card flight from one rectangle's corner to another's, its last step left to the
// table's own repaint.
ANIMATE_INFO OneCardFlight(const TableRect& from, const TableRect& to, const CARD_SLOT* group) {
    ANIMATE_INFO info;
    info.nStartX = from.left;
    info.nStartY = from.top;
    info.nEndX = to.left;
    info.nEndY = to.top;
    info.pSlots = group;
    info.bDrawLastStep = 0;
    return info;
}

} // namespace

void CTableView::AnimateGivenCards(CardId card, const TableRect& from, const TableRect& to) {
    const std::array<CARD_SLOT, kHandSlots> group = OneCardGroup(card);
    AnimateGivenCards(OneCardFlight(from, to, group.data()));
}

void CTableView::AnimateGivenCardsEx(CardId card, const TableRect& from, const TableRect& to) {
    const std::array<CARD_SLOT, kHandSlots> group = OneCardGroup(card);
    AnimateGivenCardsEx(OneCardFlight(from, to, group.data()));
}

void CTableView::AnimateCardFlight(int view) {
    RedrawSeat(view);
}

void CTableView::DrawFlyingStep(QPainter& dc, const ANIMATE_INFO& info, int slotCount, bool last,
                                const TableRect& area) {
    const FLYPATH& path = m_FlyingCard.Path(0);
    if (!last || info.bDrawLastStep) {
        int k = 0;
        for (int i = 0; i < slotCount; ++i) {
            const CARD_SLOT& slot = info.pSlots[i];
            if (!slot.bShow || !IsValidCard(slot.nCard)) {
                continue;
            }
            m_FlyingCard.SetPosition(path.nCurrentX + kFlyGroupStep * k, path.nCurrentY);
            m_FlyingCard.SetCard(CardIndexInDeck(slot.nCard));
            m_FlyingCard.Draw(dc);
            ++k;
        }
    }
    const bool tribute = slotCount == kHandSlots;
    for (int v = 0; v < kSeatViews; ++v) {
        TableRect hand;
        m_Cards.GetSeatCardRect(v, hand);
        if (info.bHandsOver && hand.Intersects(area)) {
            if (tribute) {
                m_Painter.DrawSeatHand64(dc, v, hand);
            } else {
                m_Painter.DrawSeatHand(dc, v, hand);
            }
        }
        if (m_pSeats != nullptr && m_pSeats->SeatRect(v).Intersects(area)) {
            m_pSeats->DrawSeat(dc, v);
        }
    }
}

void CTableView::FlyCards(const ANIMATE_INFO& info, int slotCount) {
    if (info.pSlots == nullptr || m_nLastWidth <= 0 || m_nLastHeight <= 0) {
        return;
    }
    if (CGameApp* app = GetGameApp()) {
        app->PlaySound(sound::kCardFly, 5);
    }
    FLYPATH& path = m_FlyingCard.Path(0);
    InitFlyPath(path, info.nStartX, info.nStartY, info.nEndX, info.nEndY, kFlySteps, "", "", 0, 0);
    m_FlyingCard.m_nCurrentPath = 0;
    m_FlyingCard.SetCard(0);
    // The memory picture brought up to date once; each step repaints only its area.
    OnDraw(nullptr);
    for (int step = 0; step < kFlySteps; ++step) {
        int g = 0;
        for (int i = 0; i < slotCount; ++i) {
            if (info.pSlots[i].bShow && IsValidCard(info.pSlots[i].nCard)) {
                ++g;
            }
        }
        m_FlyingCard.SetWidth(kCardWidth + kFlyGroupStep * (g > 0 ? g - 1 : 0));
        m_FlyingCard.SetHeight(kCardHeight);
        TableRect area;
        m_FlyingCard.Step(&area);
        const bool last = step == kFlySteps - 1;
        // The table as it stands, then the group over it, inside the area it moves through.
        PaintNow(area, [&](QPainter& dc) {
            DrawTableNow(dc);
            DrawFlyingStep(dc, info, slotCount, last, area);
        });
        path.nStep = last ? -1 : step + 1;
        BlockingPause(kFlyPauseMs);
    }
    m_FlyingCard.m_nCurrentPath = -1;
    update();
}

// ---- waiting picture ----------------------------------------------------------------------

QRect CTableView::WaitingRect() const {
    const int w = m_nLastWidth;
    const int h = m_nLastHeight;
    return QRect(QPoint(w / 2 - 147, h * 3 / 4 - 14), QPoint(w / 2 + 148 - 1, h * 3 / 4 + 14 - 1));
}

void CTableView::OnWaitingTimer() {
    ++m_nWaitFrame;
    update(WaitingRect());
}

void CTableView::SetWaiting(int on) {
    m_bWaiting = on ? 1 : 0;
    CGameFormView::KillTimer(kWaitingTimer);
    m_nWaitTimer = 0;
    if (m_bWaiting) {
        m_nWaitFrame = 0;
        SetTimer(kWaitingTimer, kWaitingPeriodMs);
        m_nWaitTimer = kWaitingTimer;
    }
    update(WaitingRect());
}

void CTableView::DrawWaitingPicture(QPainter& dc) {
    if (!m_bWaiting || m_imgWaitSolo.isNull()) {
        return;
    }
    const QRect rect = WaitingRect();
    const int shown = kWaitingWidths[static_cast<std::size_t>(m_nWaitFrame % 4)];
    dc.drawImage(rect.topLeft(), m_imgWaitSolo,
                 QRect(0, 0, std::min(shown, m_imgWaitSolo.width()), m_imgWaitSolo.height()));
}

// ---- the "NoBiggler" fade -----------------------------------------------------------------

void CTableView::StartNoBigglerFade() {
    // A fade that runs goes on from its step.
    if (!IsTimerRunning(kNoBigglerTimer)) {
        SetTimer(kNoBigglerTimer, kNoBigglerPeriodMs);
    }
}

void CTableView::OnNoBigglerTimer() {
    if (m_nFadeStep >= static_cast<int>(kFade.size())) {
        CGameFormView::KillTimer(kNoBigglerTimer);
        m_nFadeStep = 0;
        return;
    }
    m_fNoBigglerAlpha = kFade[static_cast<std::size_t>(m_nFadeStep)];
    ++m_nFadeStep;
    const QPoint at = m_pSeats != nullptr ? m_pSeats->NoBigglerPosition() : QPoint();
    RepaintScene(QRect(at, QSize(kNoBigglerWidth, kNoBigglerHeight)));
}

} // namespace krel
