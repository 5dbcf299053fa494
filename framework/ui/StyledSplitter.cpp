/*
 * Lays out a grid of child panes separated by bars that the user can drag, and paints the bars and
 * pane borders in several styles. Each row and column has an ideal, a minimum and a current size:
 * callers and drags change the ideal, LayoutRowCol derives the current sizes from it, and cell
 * rectangles, bar rectangles, painting and hit testing all read the current ones. CreateStatic has
 * to come first, since the pane and size setters check their indexes against the grid. Those
 * setters just store values; RecalcLayout, called directly or by a resize, puts them into effect.
 */
#include "framework/ui/StyledSplitter.h"

#include "framework/ui/SkinButton.h"
#include "framework/views/GameFormView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>

namespace {

// Dynamic property that carries the edge flag on the pane itself, so the flag needs no entry in
// the grid. A pane without the property counts as having no edge.
constexpr const char* kClientEdgeProperty = "krelClientEdge";

QColor Sys(int index) {
    return krel::ToQColor(krel::GetSysColor(index));
}

// A frame with one colour on the top and left edges and another on the
// bottom and right edges.
void Draw3dRect(QPainter& dc, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The top and left strips are one pixel short, which leaves the top-right and bottom-left
    // corners to the second colour.
    dc.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    dc.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    dc.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    dc.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

void FrameRect(QPainter& dc, const QRect& r, const QColor& colour) {
    Draw3dRect(dc, r, colour, colour);
}

// C++ keeps the sign of the dividend, so -3 % 8 is -3; this gives 5, a usable offset into a tile.
// It expects b to be positive.
int PositiveMod(int a, int b) {
    const int m = a % b;
    return m < 0 ? m + b : m;
}

// The tracker shown while a bar is dragged.
class SplitTracker : public QWidget {
public:
    explicit SplitTracker(QWidget* parent) : QWidget(parent) {
        // The tracker lies on top of the bar, so mouse events have to pass through it to the
        // splitter.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The dense pattern leaves gaps between its dots, so the panes stay visible under the
        // moving bar.
        p.fillRect(rect(), QBrush(QColor(0, 0, 0, 160), Qt::Dense4Pattern));
    }
};

} // namespace

CStyledSplitterWnd::CStyledSplitterWnd(QWidget* parent)
    : QWidget(parent), m_crBar(krel::GetSysColor(krel::COLOR_BTNSHADOW)) {
    // Without tracking, moves arrive just while a button is held, and the cursor would not change
    // when hovering over a bar.
    setMouseTracking(true);
}

CStyledSplitterWnd::~CStyledSplitterWnd() = default;

bool CStyledSplitterWnd::CreateStatic(int rows, int cols) {
    // A size outside 1 to 16 is refused before anything is touched, so an existing grid stays as
    // it was. A valid call resets all sizes and cells.
    if (rows < 1 || cols < 1 || rows > 16 || cols > 16)
        return false;
    m_rows.assign(static_cast<std::size_t>(rows), CRowColInfo{});
    m_cols.assign(static_cast<std::size_t>(cols), CRowColInfo{});
    m_cells.assign(static_cast<std::size_t>(rows * cols), Cell{});
    return true;
}

bool CStyledSplitterWnd::SetPane(int row, int col, QWidget* pane, QSize ideal) {
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount() || pane == nullptr)
        return false;
    pane->setParent(this);
    Cell& cell = CellAt(row, col);
    cell.pane = pane;
    // Forgetting the old placement makes the next RecalcLayout move the new pane even if the
    // cell's rectangle has not changed.
    cell.placed = QRect();
    // The ideal size belongs to the whole column and row, so the last pane set with a valid size
    // decides it. An invalid QSize leaves the sizes alone.
    if (ideal.isValid()) {
        m_cols[static_cast<std::size_t>(col)].nIdealSize = ideal.width();
        m_rows[static_cast<std::size_t>(row)].nIdealSize = ideal.height();
    }
    // Qt hides a widget when its parent changes, so it has to be shown again.
    pane->show();
    return true;
}

QWidget* CStyledSplitterWnd::GetPane(int row, int col) const {
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount())
        return nullptr;
    return CellAt(row, col).pane;
}

void CStyledSplitterWnd::SetRowInfo(int row, int ideal, int min) {
    if (row < 0 || row >= GetRowCount())
        return;
    m_rows[static_cast<std::size_t>(row)].nIdealSize = ideal;
    m_rows[static_cast<std::size_t>(row)].nMinSize = min;
}

void CStyledSplitterWnd::SetColumnInfo(int col, int ideal, int min) {
    if (col < 0 || col >= GetColumnCount())
        return;
    m_cols[static_cast<std::size_t>(col)].nIdealSize = ideal;
    m_cols[static_cast<std::size_t>(col)].nMinSize = min;
}

bool CStyledSplitterWnd::GetRowInfo(int row, int& cur, int& min) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    // This is the size from the last layout, not the ideal one; when the row is out of range both
    // outputs stay untouched.
    cur = m_rows[static_cast<std::size_t>(row)].nCurSize;
    min = m_rows[static_cast<std::size_t>(row)].nMinSize;
    return true;
}

bool CStyledSplitterWnd::GetColumnInfo(int col, int& cur, int& min) const {
    if (col < 0 || col >= GetColumnCount())
        return false;
    cur = m_cols[static_cast<std::size_t>(col)].nCurSize;
    min = m_cols[static_cast<std::size_t>(col)].nMinSize;
    return true;
}

void CStyledSplitterWnd::SetClientEdge(QWidget* pane, bool edge) {
    if (pane != nullptr)
        pane->setProperty(kClientEdgeProperty, edge);
}

bool CStyledSplitterWnd::HasClientEdge(const QWidget* pane) {
    return pane != nullptr && pane->property(kClientEdgeProperty).toBool();
}

void CStyledSplitterWnd::SetBarStyle(int style) {
    m_nBarStyle = style;
    update();
}

void CStyledSplitterWnd::SetBarColor(krel::ColorRef colour) {
    m_crBar = colour;
    update();
}

void CStyledSplitterWnd::SetBarBitmaps(const QImage& vert, const QImage& horz) {
    m_bmpVert = vert;
    m_bmpHorz = horz;
    update();
}

void CStyledSplitterWnd::SetGripBitmap(const QImage& grip) {
    m_bmpGrip = grip;
    update();
}

// ---- layout ----

void CStyledSplitterWnd::LayoutRowCol(std::vector<CRowColInfo>& info, int size, int gap) {
    if (info.empty())
        return;
    if (size < 0)
        size = 0;
    const std::size_t n = info.size();
    // The last entry is left out because its ideal size is not used. The 0 is stored in the ideal
    // itself, so a pane collapsed this way stays collapsed when the window grows, until a new
    // ideal is set.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // An ideal size below the minimum is too small to see.
        if (info[i].nIdealSize < info[i].nMinSize)
            info[i].nIdealSize = 0;
        info[i].nCurSize = info[i].nIdealSize;
    }
    info[n - 1].nCurSize = INT_MAX; // the last one takes the rest
    // Hands out the space from first to last. With size 300, gap 6 and a first ideal of 100, the
    // first entry gets 100, the bar 6 and the last one the remaining 194.
    for (std::size_t i = 0; i < n; ++i) {
        if (size == 0) {
            info[i].nCurSize = 0;
            continue;
        }
        if (size < info[i].nMinSize && i != 0) {
            // Too small to show: the previous one takes the room, bar included.
            info[i].nCurSize = 0;
            // With size 110, gap 6, a first ideal of 100 and a minimum of 10, 4 pixels are left
            // for the second entry. It collapses, and the first becomes 100 + 4 + 6 = 110. The
            // first entry has no predecessor, so it keeps whatever there is, even below its
            // minimum.
            info[i - 1].nCurSize += size + gap;
            size = 0;
        } else if (info[i].nCurSize <= 0) {
            // A collapsed entry takes no room, but the gap for its bar is still taken off below,
            // so the bar can be dragged open again.
            info[i].nCurSize = 0;
        } else if (size < info[i].nCurSize) {
            info[i].nCurSize = size;
            size = 0;
        } else {
            size -= info[i].nCurSize;
        }
        if (i + 1 != n) {
            if (size > gap) {
                size -= gap;
            } else {
                // No room for a bar and another pane: this one takes what is left.
                info[i].nCurSize += size;
                size = 0;
            }
        }
    }
}

QRect CStyledSplitterWnd::GetCellRect(int row, int col) const {
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount())
        return {};
    // Each earlier column adds its size and one gap: with border 1, a first column of 100 and gap
    // 6, column 1 starts at 107.
    int x = m_cxBorder;
    for (int c = 0; c < col; ++c)
        x += m_cols[static_cast<std::size_t>(c)].nCurSize + m_cxSplitterGap;
    int y = m_cyBorder;
    for (int r = 0; r < row; ++r)
        y += m_rows[static_cast<std::size_t>(r)].nCurSize + m_cySplitterGap;
    return QRect(x, y, m_cols[static_cast<std::size_t>(col)].nCurSize,
                 m_rows[static_cast<std::size_t>(row)].nCurSize);
}

QRect CStyledSplitterWnd::GetColumnBarRect(int col) const {
    if (col < 0 || col + 1 >= GetColumnCount())
        return {};
    int left = m_cxBorder;
    // Walks the same way as GetCellRect but splits each gap into share, bar and share. The two
    // agree as long as m_cxSplitterGap equals m_cxSplitter plus twice m_cxBorderShare.
    for (int c = 0; c <= col; ++c) {
        left += m_cols[static_cast<std::size_t>(c)].nCurSize + m_cxBorderShare;
        if (c < col)
            left += m_cxSplitter + m_cxBorderShare;
    }
    return QRect(left, 0, m_cxSplitter, height());
}

QRect CStyledSplitterWnd::GetRowBarRect(int row) const {
    if (row < 0 || row + 1 >= GetRowCount())
        return {};
    int top = m_cyBorder;
    for (int r = 0; r <= row; ++r) {
        top += m_rows[static_cast<std::size_t>(r)].nCurSize + m_cyBorderShare;
        if (r < row)
            top += m_cySplitter + m_cyBorderShare;
    }
    return QRect(0, top, width(), m_cySplitter);
}

QRect CStyledSplitterWnd::GetPanePlacement(int row, int col) const {
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount())
        return {};
    // The rectangle last given to the pane, including the extra pixel per side that RecalcLayout
    // adds for some panes.
    return CellAt(row, col).placed;
}

void CStyledSplitterWnd::RecalcLayout() {
    if (m_cells.empty())
        return;
    // Columns and rows are laid out before the loop, because GetCellRect reads the sizes this
    // stores.
    const QRect inside = rect().adjusted(m_cxBorder, m_cyBorder, -m_cxBorder, -m_cyBorder);
    LayoutRowCol(m_cols, inside.width(), m_cxSplitterGap);
    LayoutRowCol(m_rows, inside.height(), m_cySplitterGap);
    for (int row = 0; row < GetRowCount(); ++row) {
        for (int col = 0; col < GetColumnCount(); ++col) {
            Cell& cell = CellAt(row, col);
            if (cell.pane == nullptr)
                continue;
            QRect r = GetCellRect(row, col);
            // A sunken edge (or a nested splitter's border) lies under the bars.
            if (HasClientEdge(cell.pane) ||
                dynamic_cast<CStyledSplitterWnd*>(cell.pane.data()) != nullptr)
                r.adjust(-1, -1, 1, 1);
            // Panes whose rectangle is unchanged are not moved again. A pane moved by other code
            // therefore stays there until its cell changes.
            if (r != cell.placed) {
                cell.placed = r;
                MovePane(cell.pane, r);
            }
        }
    }
    update();
}

void CStyledSplitterWnd::MovePane(QWidget* pane, const QRect& rect) {
    if (auto* form = dynamic_cast<CGameFormView*>(pane))
        form->MoveWindow(rect);
    else
        pane->setGeometry(rect);
}

void CStyledSplitterWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RecalcLayout();
}

// ---- drawing ----

void CStyledSplitterWnd::TileBitmap(QPainter& dc, const QImage& bitmap, const QRect& rect) {
    const int bw = bitmap.width();
    const int bh = bitmap.height();
    if (bw <= 0 || bh <= 0 || rect.isEmpty())
        return;
    int y = rect.top();
    // The tile offset comes from the widget coordinates, not from the bar's own corner, so the
    // pattern does not shift with the bar. With a tile 8 wide and a bar starting at x 13, the
    // first piece takes source columns 5 to 7 and later pieces start at 0.
    int sy = PositiveMod(rect.top(), bh);
    while (y <= rect.bottom()) {
        // QRect::bottom() is the last row inside, so the + 1 is needed to paint it.
        const int h = std::min(bh - sy, rect.bottom() + 1 - y);
        int x = rect.left();
        int sx = PositiveMod(rect.left(), bw);
        while (x <= rect.right()) {
            const int w = std::min(bw - sx, rect.right() + 1 - x);
            dc.drawImage(QPoint(x, y), bitmap, QRect(sx, sy, w, h));
            x += w;
            sx = 0;
        }
        y += h;
        sy = 0;
    }
}

void CStyledSplitterWnd::OnDrawSplitter(QPainter* dc, ESplitType type, const QRect& rect) {
    // Without a painter the call is a request to repaint the area later.
    if (dc == nullptr) {
        update(rect);
        return;
    }
    switch (type) {
    case splitBorder:
        switch (m_nBarStyle) {
        case kStyleDefault:
            Draw3dRect(*dc, rect, Sys(krel::COLOR_BTNSHADOW), Sys(krel::COLOR_BTNHIGHLIGHT));
            break;
        case kStyleGreyFrame:
            Draw3dRect(*dc, rect, Sys(krel::COLOR_GRAYTEXT), Sys(krel::COLOR_BTNHIGHLIGHT));
            break;
        case kStyleFlat:
            FrameRect(*dc, rect, krel::ToQColor(m_crBar));
            break;
        // The bitmap styles draw no pane border.
        default:
            break;
        }
        return;
    case splitBar:
        // The face colour goes down first, so a bitmap style whose image is empty still shows a
        // plain bar.
        dc->fillRect(rect, Sys(krel::COLOR_BTNFACE));
        switch (m_nBarStyle) {
        case kStyleGreyFrame:
        case kStyleFlat:
            dc->fillRect(rect, krel::ToQColor(m_crBar));
            break;
        case kStyleBitmap:
        case kStyleBitmapGrip: {
            // The bar's shape tells its direction; a square one counts as vertical.
            const QImage& bitmap = rect.width() > rect.height() ? m_bmpHorz : m_bmpVert;
            TileBitmap(*dc, bitmap, rect);
            if (m_nBarStyle == kStyleBitmapGrip && !m_bmpGrip.isNull())
                dc->drawImage(rect.topLeft(), m_bmpGrip);
            break;
        }
        default:
            break;
        }
        return;
    case splitBox: {
        QRect r = rect;
        Draw3dRect(*dc, r, Sys(krel::COLOR_BTNFACE), Sys(krel::COLOR_WINDOWFRAME));
        r.adjust(1, 1, -1, -1);
        Draw3dRect(*dc, r, Sys(krel::COLOR_BTNHIGHLIGHT), Sys(krel::COLOR_BTNSHADOW));
        r.adjust(1, 1, -1, -1);
        dc->fillRect(r, Sys(krel::COLOR_BTNFACE));
        return;
    }
    case splitIntersection:
        dc->fillRect(rect, Sys(krel::COLOR_BTNFACE));
        return;
    }
}

void CStyledSplitterWnd::DrawAllSplitBars(QPainter& dc) {
    const int insideRight = width() - m_cxBorder;
    const int insideBottom = height() - m_cyBorder;
    for (int col = 0; col + 1 < GetColumnCount(); ++col) {
        const QRect bar = GetColumnBarRect(col);
        // Bars run from left to right, so once one lies past the inner edge the later ones do too.
        if (bar.left() > insideRight)
            break;
        OnDrawSplitter(&dc, splitBar, bar);
    }
    // Row bars are painted after column bars and cover them where they cross.
    for (int row = 0; row + 1 < GetRowCount(); ++row) {
        const QRect bar = GetRowBarRect(row);
        if (bar.top() > insideBottom)
            break;
        OnDrawSplitter(&dc, splitBar, bar);
    }
}

void CStyledSplitterWnd::paintEvent(QPaintEvent* event) {
    QPainter dc(this);
    dc.setClipRegion(event->region());
    if (m_cells.empty()) {
        dc.fillRect(rect(), Sys(krel::COLOR_BTNFACE));
        return;
    }
    DrawAllSplitBars(dc);
    // The border around every pane.
    int x = 0;
    for (int col = 0; col < GetColumnCount(); ++col) {
        // The border rectangle is the cell grown by the border on both sides. Taking 2 *
        // m_cxBorder off again in the step below moves x on by the column size plus one gap, in
        // line with GetCellRect.
        const int cx = m_cols[static_cast<std::size_t>(col)].nCurSize + 2 * m_cxBorder;
        int y = 0;
        for (int row = 0; row < GetRowCount(); ++row) {
            const int cy = m_rows[static_cast<std::size_t>(row)].nCurSize + 2 * m_cyBorder;
            OnDrawSplitter(&dc, splitBorder, QRect(x, y, cx, cy));
            y += cy + m_cySplitterGap - 2 * m_cyBorder;
        }
        x += cx + m_cxSplitterGap - 2 * m_cxBorder;
    }
}

// ---- dragging ----

int CStyledSplitterWnd::HitTestBar(const QPoint& pt) const {
    // Returns 0 and up for column bars, -2 and down for row bars, and -1 for none. Row 1 gives -3,
    // and -2 - (-3) gives back 1. Columns are tested first, so they win where bars cross.
    for (int col = 0; col + 1 < GetColumnCount(); ++col) {
        if (GetColumnBarRect(col).contains(pt))
            return col;
    }
    for (int row = 0; row + 1 < GetRowCount(); ++row) {
        if (GetRowBarRect(row).contains(pt))
            return -2 - row;
    }
    return -1;
}

void CStyledSplitterWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    const int bar = event->button() == Qt::LeftButton ? HitTestBar(pt) : -1;
    if (bar == -1) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_nTracking = bar;
    const QRect r = bar >= 0 ? GetColumnBarRect(bar) : GetRowBarRect(-2 - bar);
    // Remembers where inside the bar it was grabbed, so the bar does not jump to the pointer on
    // the first move.
    m_nTrackOffset = bar >= 0 ? pt.x() - r.left() : pt.y() - r.top();
    if (m_pTracker == nullptr)
        m_pTracker = new SplitTracker(this);
    m_pTracker->setGeometry(r);
    m_pTracker->raise();
    m_pTracker->show();
    event->accept();
}

void CStyledSplitterWnd::TrackTo(const QPoint& pt) {
    if (m_nTracking == -1 || m_pTracker == nullptr)
        return;
    QRect r = m_pTracker->geometry();
    if (m_nTracking >= 0) {
        // std::clamp needs its upper limit to be no less than the lower one, hence the max for a
        // widget narrower than the bar.
        const int left =
            std::clamp(pt.x() - m_nTrackOffset, 0, std::max(0, width() - m_cxSplitter));
        r.moveLeft(left);
    } else {
        const int top =
            std::clamp(pt.y() - m_nTrackOffset, 0, std::max(0, height() - m_cySplitter));
        r.moveTop(top);
    }
    m_pTracker->setGeometry(r);
}

void CStyledSplitterWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    // During a drag just the tracker moves; the panes keep their places until the button is
    // released.
    if (m_nTracking != -1) {
        TrackTo(pt);
        event->accept();
        return;
    }
    const int bar = HitTestBar(pt);
    if (bar >= 0)
        setCursor(Qt::SplitHCursor);
    else if (bar < -1)
        setCursor(Qt::SplitVCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void CStyledSplitterWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (m_nTracking == -1 || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    TrackTo(event->position().toPoint());
    const int bar = m_nTracking;
    // -1 marks that no drag is running; it is reset before the layout so that later mouse moves go
    // back to hovering.
    m_nTracking = -1;
    const QRect tracked = m_pTracker->geometry();
    m_pTracker->hide();
    // The pane before the bar ends where the bar was let go.
    if (bar >= 0) {
        CRowColInfo& info = m_cols[static_cast<std::size_t>(bar)];
        const int size = tracked.left() - GetCellRect(0, bar).left();
        // With the cell starting at 1 and a minimum of 10, a bar dropped at 151 gives 150, while
        // one dropped at 6 gives 5 and collapses the column. The other ideal sizes stay, so the
        // last column absorbs the difference.
        info.nIdealSize = size < info.nMinSize ? 0 : std::max(0, size);
    } else {
        CRowColInfo& info = m_rows[static_cast<std::size_t>(-2 - bar)];
        const int size = tracked.top() - GetCellRect(-2 - bar, 0).top();
        info.nIdealSize = size < info.nMinSize ? 0 : std::max(0, size);
    }
    // A size too large for the window is cut down here by LayoutRowCol.
    RecalcLayout();
    event->accept();
}
