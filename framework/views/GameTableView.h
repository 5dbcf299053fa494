// The base of the card-table pane: a background picture stretched to the
// pane (or a fill colour without one), three cursors chosen by a mode, and
// the one-second clock timer of a round, whose id tells the rest of the
// client whether a round is running.
#pragma once

#include "framework/views/GameFormView.h"
#include "platform/qt/Color.h"

#include <QCursor>
#include <QImage>

struct PLAYERINFO;
class QPainter;

class CGameTableView : public CGameFormView {
public:
    static constexpr int kClockTimerId = 1000;
    static constexpr int kClockPeriodMs = 1000;
    // Cursor modes.
    static constexpr int kCursorArrow = 0;
    static constexpr int kCursorHand = 1;
    static constexpr int kCursorSizeAll = 2;

    explicit CGameTableView(int templateId, QWidget* parent = nullptr);
    ~CGameTableView() override;

    // Operations a game may change, in this order.
    // Restarts the clock timer 1000 (period 1000 ms) and keeps its id.
    virtual void StartClock();
    // Stops the clock timer; the id becomes 0.
    virtual void StopClock();
    // A player sat down.
    virtual void OnPlayerEnter(const PLAYERINFO* player);
    // A seated player left.
    virtual void OnPlayerLeave(const PLAYERINFO* player);
    // The player was moved to a random table.
    virtual void OnRandomTable();
    // The table is given up (game aborted, leaving, lost connection, exit).
    virtual void ResetTable();
    // Paints the background of a rectangle for the game's drawing.
    virtual void PaintBackground(QPainter* dc, const QRect* rect);

    int GetViewWidth() const { return m_nLastWidth; }
    int GetViewHeight() const { return m_nLastHeight; }
    // Stretches the background picture to the stored size; false without one.
    bool StretchBackground();
    // Copies the rectangle from the stretched background, or fills it with
    // the background colour when there is none.
    void DrawBackground(QPainter* dc, const QRect* rect);
    int GetClockTimerId() const { return m_nClockTimerId; }
    const QImage& GetStretchedBackground() const { return m_hbmStretched; }

    // Members in declaration order.
    int m_nCursorMode = kCursorArrow;
    krel::ColorRef m_crBackground = 0;
    QImage m_hbmBackground;
    QImage m_hbmStretched;
    QCursor m_hHandCursor;
    QCursor m_hArrowCursor;
    QCursor m_hSizeAllCursor;
    int m_nClockTimerId = 0;

protected:
    bool OnSize(int cx, int cy) override;
    // Shows the cursor of the mode; modes other than 0, 1, 2 leave it. The
    // cursor always counts as set.
    virtual bool OnSetCursor();
    bool event(QEvent* event) override;
};
