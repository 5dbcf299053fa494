// The static splitter of the main frame: a grid of panes with bars between
// them that the user drags, laid out by ideal and minimum sizes (the last row
// and column take the rest). Bars and pane borders are drawn in one of five
// styles; with the skin, bars are tiled with the skin's bitmaps on a grid
// anchored at the splitter's origin.
#pragma once

#include "platform/qt/Color.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class QPainter;

class CStyledSplitterWnd : public QWidget {
public:
    // The kinds of splitter part that are drawn.
    enum ESplitType { splitBox, splitBar, splitIntersection, splitBorder };
    // Bar styles.
    static constexpr int kStyleDefault = 0;
    static constexpr int kStyleGreyFrame = 1;
    static constexpr int kStyleBitmap = 2;
    static constexpr int kStyleBitmapGrip = 3;
    static constexpr int kStyleFlat = 4;

    // Ideal, minimum and current size of a row or a column.
    struct CRowColInfo {
        int nMinSize = 0;
        int nIdealSize = 0;
        int nCurSize = 0;
    };

    explicit CStyledSplitterWnd(QWidget* parent = nullptr);
    ~CStyledSplitterWnd() override;

    // A static grid of rows x columns (each at least 1); false when invalid.
    bool CreateStatic(int rows, int cols);
    // Puts `pane` into cell (row, col) and makes it a child of the splitter;
    // `ideal` is its column's width and its row's height.
    bool SetPane(int row, int col, QWidget* pane, QSize ideal = QSize());
    QWidget* GetPane(int row, int col) const;
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return static_cast<int>(m_cols.size()); }
    void SetRowInfo(int row, int ideal, int min);
    void SetColumnInfo(int col, int ideal, int min);
    // Current and minimum size.
    bool GetRowInfo(int row, int& cur, int& min) const;
    bool GetColumnInfo(int col, int& cur, int& min) const;

    // Marks a pane window as having a sunken client edge.
    static void SetClientEdge(QWidget* pane, bool edge);
    static bool HasClientEdge(const QWidget* pane);

    void SetBarStyle(int style);
    int GetBarStyle() const { return m_nBarStyle; }
    void SetBarColor(krel::ColorRef colour);
    // The skin's bitmaps for vertical and horizontal bars (shared, not copied).
    void SetBarBitmaps(const QImage& vert, const QImage& horz);
    void SetGripBitmap(const QImage& grip);

    // Lays out panes and bars for the current size.
    virtual void RecalcLayout();
    // Draws one splitter part; without a painter only invalidates it.
    virtual void OnDrawSplitter(QPainter* dc, ESplitType type, const QRect& rect);

    // The cell of a pane (before any client-edge enlargement), and the bar
    // after column `col` / row `row`.
    QRect GetCellRect(int row, int col) const;
    QRect GetColumnBarRect(int col) const;
    QRect GetRowBarRect(int row) const;
    // The rectangle a pane was last placed at.
    QRect GetPanePlacement(int row, int col) const;

    // Geometry (pixels).
    int m_cxSplitter = 5;
    int m_cySplitter = 5;
    int m_cxSplitterGap = 5;
    int m_cySplitterGap = 5;
    int m_cxBorder = 1;
    int m_cyBorder = 1;
    int m_cxBorderShare = 0;
    int m_cyBorderShare = 0;

    // Members in declaration order.
    int m_nBarStyle = kStyleDefault;
    krel::ColorRef m_crBar;
    QImage m_bmpVert;
    QImage m_bmpHorz;
    QImage m_bmpGrip;

    // Lays out one direction: the ideal sizes with the minimums, the last
    // entry taking the rest of `size`, `gap` pixels between neighbours.
    static void LayoutRowCol(std::vector<CRowColInfo>& info, int size, int gap);
    // Tiles `bitmap` over `rect` on a grid anchored at (0, 0).
    static void TileBitmap(QPainter& dc, const QImage& bitmap, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Moves a pane window; a pane with a position rule of its own applies it.
    virtual void MovePane(QWidget* pane, const QRect& rect);

private:
    struct Cell {
        QPointer<QWidget> pane;
        QRect placed;
    };
    // The column bar (>= 0) or row bar (encoded as -2 - row) under a point;
    // -1 for none.
    int HitTestBar(const QPoint& pt) const;
    void DrawAllSplitBars(QPainter& dc);
    void TrackTo(const QPoint& pt);
    Cell& CellAt(int row, int col) {
        return m_cells[static_cast<std::size_t>(row * GetColumnCount() + col)];
    }
    const Cell& CellAt(int row, int col) const {
        return m_cells[static_cast<std::size_t>(row * GetColumnCount() + col)];
    }

    std::vector<CRowColInfo> m_rows;
    std::vector<CRowColInfo> m_cols;
    std::vector<Cell> m_cells;
    int m_nTracking = -1; // the bar being dragged, as HitTestBar gives it
    int m_nTrackOffset = 0;
    QWidget* m_pTracker = nullptr;
};
