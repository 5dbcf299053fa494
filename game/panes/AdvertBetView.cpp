/*
 * Draws a strip of slanted tabs and shows either an advert page or a score list below it,
 * switching when the mouse moves over a tab. OnInitialUpdate makes the children; the game-entered
 * message then loads the advert, builds rows for the seats and restores earlier rounds, and
 * AddRoundScores adds one column per later round. m_nTab decides which child is visible, so a
 * change to it is followed by ShowByTab and update. A timer brings the advert back once the cursor
 * has left the pane.
 */
#include "game/panes/AdvertBetView.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/ui/HtmlView.h"
#include "framework/ui/ReportList.h"
#include "game/session/CardGameApp.h"
#include "platform/core/Profile.h"
#include "rules/GameRecords.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace {

constexpr int kSmallRowHeight = 16;
constexpr int kRowHeight = 24;
constexpr int kTabHeight = 24;
constexpr int kCaptionMargin = 10;
constexpr int kNameColumnWidth = 110;
constexpr int kTotalColumnWidth = 50;

const char* const kNameColumn = "用户名";
const char* const kTotalColumn = "总成绩";
const char* const kAdvertTab = "Velmora";
const char* const kScoreTab = "战绩榜";

// The sum is formed in 64 bits and held at the int limits, so INT_MAX plus 5 stays INT_MAX instead
// of overflowing.
int AddClamped(int a, int b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<int>(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX));
}

QString RoundTitle(int roundNo) {
    return QString::fromUtf8("第%1局").arg(roundNo);
}

// Left edge (top side) of each tab.
int TabLeft(const std::vector<int>& widths, int height, int index) {
    // Half a height is kept free for the slanted left side, and neighbours share one such gap.
    // With widths 50 and 40 and height 24, the tabs start at 12 and at 12 + 50 + 12 = 74.
    int x0 = height / 2;
    for (int j = 0; j < index; ++j) {
        x0 += widths[static_cast<std::size_t>(j)] + height / 2;
    }
    return x0;
}

} // namespace

CAdvertBetView::CAdvertBetView(QWidget* parent) : CGameFormView(kTemplateId, parent) {
    CGameApp* app = GetApp();
    const int rowHeight = app != nullptr && app->IsSmallScreen() ? kSmallRowHeight : kRowHeight;
    // A transparent picture one pixel wide; used as each row's icon, it makes the list rows as
    // tall as the picture without showing anything.
    m_RowHeight = QImage(1, rowHeight, QImage::Format_ARGB32);
    m_RowHeight.fill(Qt::transparent);
    // Without tracking, Qt reports moves only while a button is held, and the tabs would not react
    // to hovering.
    setMouseTracking(true);
}

CAdvertBetView::~CAdvertBetView() = default;

krel::CTableState* CAdvertBetView::TableState() const {
    auto* app = dynamic_cast<CCardGameApp*>(GetGameApp());
    // Null both when there is no application and when it is of another type, so callers have to
    // test the result.
    return app != nullptr ? &app->GetTableState() : nullptr;
}

void CAdvertBetView::OnInitialUpdate() {
    CGameFormView::OnInitialUpdate();
    // The null tests here and for the list keep a repeated call from making a second set of
    // children.
    if (m_AdvertPage == nullptr) {
        m_AdvertPage = new CGameHtmlCtrl(this);
        m_AdvertPage->setObjectName(QString::number(kAdvertStatic));
        m_AdvertPage->SetRestricted(true);
        m_AdvertPage->SetWhiteListFile(GetAdvertDomainFile().c_str());
    }
    InitTabs();
    if (m_ScoreList == nullptr) {
        m_ScoreList = new CScoreListCtrl(this);
        m_ScoreList->setObjectName(QString::number(kScoreListId));
        m_ScoreList->setRootIsDecorated(false);
        m_ScoreList->setUniformRowHeights(true);
        m_ScoreList->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_ScoreList->setSelectionMode(QAbstractItemView::SingleSelection);
        m_ScoreList->AddExtendedStyle(CReportListCtrl::LVS_EX_FULLROWSELECT);
        QPalette palette = m_ScoreList->palette();
        palette.setColor(QPalette::Base, krel::ToQColor(kListColor));
        m_ScoreList->setPalette(palette);
        m_ScoreList->setIconSize(m_RowHeight.size());
        m_ScoreList->headerItem()->setText(0, QString::fromUtf8(kNameColumn));
        m_ScoreList->setColumnWidth(0, kNameColumnWidth);
    }
    // InitTabs has already placed the children once, but the list did not exist then, so they are
    // placed again.
    PlaceChildren();
    ShowByTab();
}

void CAdvertBetView::InitTabs() {
    m_Font = font();
    m_BoldFont = m_Font;
    // The bold font must be ready before AddTab, which measures captions with it.
    m_BoldFont.setWeight(QFont::Bold);
    SetTabHeight(kTabHeight);
    AddTab(kAdvertTab);
    AddTab(kScoreTab);
    m_nTab = kTabScores;
    const std::string ini = GetApp() != nullptr ? GetApp()->GetIniPath() : std::string();
    const int seconds = krel::ReadProfileInt("GAMESET", "AdvertACSencond", 10, ini);
    // The upper limit keeps the later multiplication by 1000 within an int; negative settings
    // become 0.
    m_nAutoSeconds = std::clamp(seconds, 0, INT_MAX / 1000);
    // Counts how many more times a switch by mouse may start the return timer; OnMouseMove lowers
    // it.
    m_nAutoLeft = krel::ReadProfileInt("GAMESET", "AdvertACMaxCount", 3, ini);
    m_crSelectedTab = 0x60825C;
    m_crTab = 0x4B6B3F;
}

void CAdvertBetView::AddTab(const char* caption) {
    const QString text = QString::fromUtf8(caption != nullptr ? caption : "");
    // Widths and captions grow together, so one index serves both lists. The margin is split
    // between the two sides because captions are drawn centred.
    m_TabWidths.push_back(QFontMetrics(m_BoldFont).horizontalAdvance(text) + kCaptionMargin);
    m_TabCaptions.push_back(text);
}

void CAdvertBetView::SetTabHeight(int height) {
    m_nTabHeight = height;
    PlaceChildren();
}

// The points run from bottom left over the top to bottom right, and DrawTabs relies on that order.
// For a first tab 50 wide and 24 high they are (0,24), (12,0), (62,0) and (74,24).
QPolygon CAdvertBetView::TabShape(const std::vector<int>& widths, int height, int index) {
    if (index < 0 || index >= static_cast<int>(widths.size())) {
        return {};
    }
    const int x0 = TabLeft(widths, height, index);
    const int w = widths[static_cast<std::size_t>(index)];
    QPolygon shape;
    shape << QPoint(x0 - height / 2, height) << QPoint(x0, 0) << QPoint(x0 + w, 0)
          << QPoint(x0 + w + height / 2, height);
    return shape;
}

// Differs from TabShape at the right, where neighbouring slants cross halfway down. For the same
// tab the edge goes from (62,0) to (68,12) and back to (62,24), so the overlap below the crossing
// belongs to the next tab.
QPolygon CAdvertBetView::TabHitArea(const std::vector<int>& widths, int height, int index) {
    if (index < 0 || index >= static_cast<int>(widths.size())) {
        return {};
    }
    const int x0 = TabLeft(widths, height, index);
    const int w = widths[static_cast<std::size_t>(index)];
    QPolygon area;
    area << QPoint(x0 - height / 2, height) << QPoint(x0, 0) << QPoint(x0 + w, 0)
         << QPoint(x0 + w + height / 4, height / 2) << QPoint(x0 + w, height);
    return area;
}

// The other tabs are tested first and the current one is the fallback, even for points outside the
// strip. A move elsewhere in the pane therefore changes nothing; -1 means there are no tabs.
int CAdvertBetView::HitTestTab(int x, int y) {
    const int count = static_cast<int>(m_TabWidths.size());
    if (count == 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (i != m_nTab &&
            TabHitArea(m_TabWidths, m_nTabHeight, i).containsPoint(QPoint(x, y), Qt::OddEvenFill)) {
            return i;
        }
    }
    return m_nTab;
}

void CAdvertBetView::DrawTabs(QPainter& dc) {
    const int count = static_cast<int>(m_TabWidths.size());
    if (count == 0) {
        return;
    }
    dc.save();
    dc.setFont(m_BoldFont);
    dc.setBackgroundMode(Qt::TransparentMode);
    auto paintTab = [&](int i, krel::ColorRef fill) {
        const QPolygon shape = TabShape(m_TabWidths, m_nTabHeight, i);
        dc.setBrush(krel::ToQColor(fill));
        dc.setPen(Qt::NoPen);
        dc.drawPolygon(shape);
        const int x0 = TabLeft(m_TabWidths, m_nTabHeight, i);
        const QRect box(x0, 0, m_TabWidths[static_cast<std::size_t>(i)], m_nTabHeight);
        dc.setPen(krel::ToQColor(kTabTextColor));
        dc.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                    m_TabCaptions[static_cast<std::size_t>(i)]);
        dc.setPen(QPen(Qt::black));
        dc.setBrush(Qt::NoBrush);
        // An open line leaves the bottom edge undrawn, so the tab runs into the page beneath it.
        dc.drawPolyline(shape);
    };
    for (int i = 0; i < count; ++i) {
        if (i != m_nTab) {
            paintTab(i, m_crTab);
        }
    }
    // Painted last so that the selected tab lies over its neighbour's slanted side.
    if (m_nTab >= 0 && m_nTab < count) {
        paintTab(m_nTab, m_crSelectedTab);
    }
    dc.restore();
}

void CAdvertBetView::OnDraw(QPainter* dc) {
    // At least one pixel each way, since an empty QImage cannot be painted on.
    const int w = std::max(width(), 1);
    const int h = std::max(m_nTabHeight, 1);
    m_bmMemory = QImage(w, h, QImage::Format_RGB32);
    m_bmMemory.fill(krel::ToQColor(kStripColor));
    {
        QPainter strip(&m_bmMemory);
        DrawTabs(strip);
    }
    if (dc != nullptr) {
        dc->drawImage(0, 0, m_bmMemory);
    }
    ShowByTab();
}

void CAdvertBetView::ShowByTab() {
    // Any tab other than the advert shows the score list.
    const bool scores = m_nTab != kTabAdvert;
    if (m_ScoreList != nullptr) {
        ShowChildWindow(m_ScoreList, scores ? SW_SHOW : SW_HIDE);
    }
    if (m_AdvertPage != nullptr) {
        ShowChildWindow(m_AdvertPage, scores ? SW_HIDE : SW_SHOW);
    }
}

// Reached from SetTabHeight before the children exist, hence the null tests. A pane lower than the
// strip gives them height 0, not a negative one.
void CAdvertBetView::PlaceChildren() {
    const QRect below(0, m_nTabHeight, width(), std::max(height() - m_nTabHeight, 0));
    if (m_AdvertPage != nullptr) {
        m_AdvertPage->setGeometry(below);
    }
    if (m_ScoreList != nullptr) {
        m_ScoreList->setGeometry(below);
    }
}

bool CAdvertBetView::OnSize(int cx, int cy) {
    const bool changed = CGameFormView::OnSize(cx, cy);
    PlaceChildren();
    return changed;
}

void CAdvertBetView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter dc(this);
    OnDraw(&dc);
}

void CAdvertBetView::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
    CGameFormView::mouseMoveEvent(event);
}

void CAdvertBetView::OnMouseMove(int x, int y) {
    const int t = HitTestTab(x, y);
    // The current tab is ignored, so moving about within it neither restarts the timer nor uses up
    // a return.
    if (t < 0 || t == m_nTab) {
        return;
    }
    m_nTab = t;
    // Leaving the advert starts the timer while returns remain; at zero a hover starts no new one.
    if (t > 0 && m_nAutoLeft > 0) {
        SetTimer(kAutoTimer, m_nAutoSeconds * 1000);
        --m_nAutoLeft;
    }
    ShowByTab();
    update();
}

bool CAdvertBetView::IsCursorInPane() const {
    // The cursor is asked for directly because the timer needs its place even when no mouse event
    // reaches this widget.
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void CAdvertBetView::OnTimer(int id) {
    if (id != kAutoTimer) {
        CGameFormView::OnTimer(id);
        return;
    }
    // While the cursor is inside, the timer is left running and a later tick tries again. If the
    // advert is already showing, there is nothing to bring back and the timer stops.
    if (m_nTab != kTabAdvert) {
        if (!IsCursorInPane()) {
            m_nTab = kTabAdvert;
            // The advert is back: this return is spent.
            KillTimer(kAutoTimer);
            ShowByTab();
            update();
        }
        return;
    }
    KillTimer(kAutoTimer);
}

int CAdvertBetView::RowCount() const {
    return m_ScoreList != nullptr ? m_ScoreList->topLevelItemCount() : 0;
}

int CAdvertBetView::GetTotal(int row) const {
    // A row outside the chairs gives 0, so callers need no range test of their own.
    return row >= 0 && row < kChairs ? m_nTotals[static_cast<std::size_t>(row)] : 0;
}

void CAdvertBetView::SetCell(int row, int column, const QString& text) {
    // Cells outside the list are ignored: the column is tested here, and topLevelItem gives null
    // for a bad row.
    if (m_ScoreList == nullptr || column < 0 || column >= m_ScoreList->columnCount()) {
        return;
    }
    QTreeWidgetItem* item = m_ScoreList->topLevelItem(row);
    if (item != nullptr) {
        item->setText(column, text);
    }
}

void CAdvertBetView::SetTotalCell(int row) {
    SetCell(row, 1, QString::number(GetTotal(row)));
}

void CAdvertBetView::InsertColumn(int index, const QString& title, int width) {
    if (m_ScoreList == nullptr) {
        return;
    }
    const int count = m_ScoreList->columnCount();
    index = std::clamp(index, 0, count);
    m_ScoreList->setColumnCount(count + 1);
    QTreeWidgetItem* header = m_ScoreList->headerItem();
    // Goes from right to left so that each column is read before it is overwritten. With three
    // columns and index 2, column 2 moves to 3 and then takes the new title. Texts and widths
    // move, but icons and the user id stay in column 0.
    for (int c = count; c > index; --c) {
        header->setText(c, header->text(c - 1));
        m_ScoreList->setColumnWidth(c, m_ScoreList->columnWidth(c - 1));
        for (int r = 0; r < RowCount(); ++r) {
            QTreeWidgetItem* item = m_ScoreList->topLevelItem(r);
            item->setText(c, item->text(c - 1));
        }
    }
    header->setText(index, title);
    m_ScoreList->setColumnWidth(index, width);
    for (int r = 0; r < RowCount(); ++r) {
        m_ScoreList->topLevelItem(r)->setText(index, QString());
    }
}

void CAdvertBetView::InsertRoundColumn(int roundNo) {
    // Column 2 follows the name and the total, so the newest round stands first and older ones
    // move right.
    InsertColumn(2, RoundTitle(roundNo), m_nRoundColumnWidth);
}

void CAdvertBetView::DeleteRow(int userId) {
    if (m_ScoreList == nullptr) {
        return;
    }
    // Runs backwards because removing a row shifts those after it. Taking an item out of the tree
    // hands over its ownership, so it is deleted here.
    for (int r = RowCount() - 1; r >= 0; --r) {
        if (m_ScoreList->topLevelItem(r)->data(0, Qt::UserRole).toInt() == userId) {
            delete m_ScoreList->takeTopLevelItem(r);
        }
    }
}

void CAdvertBetView::ResetScores() {
    m_Rounds.clear();
    if (m_ScoreList == nullptr) {
        return;
    }
    // Keeps the name and total columns and drops the round columns.
    while (m_ScoreList->columnCount() > 2) {
        m_ScoreList->setColumnCount(m_ScoreList->columnCount() - 1);
    }
    for (int r = 0; r < RowCount(); ++r) {
        SetCell(r, 1, QStringLiteral("0"));
    }
}

void CAdvertBetView::AddPlayerRow(const PLAYERINFO* player) {
    if (player == nullptr || m_ScoreList == nullptr || player->nUserID == 0) {
        return;
    }
    const std::string name = PlayerUserName(*player);
    if (name.empty()) {
        return;
    }
    // Removes any row with the same id first, so adding a player twice leaves one row, now at the
    // bottom.
    DeleteRow(player->nUserID);
    auto* item = new QTreeWidgetItem();
    item->setText(0, QString::fromStdString(name));
    item->setIcon(0, QIcon(QPixmap::fromImage(m_RowHeight)));
    // The total column does not exist before OnGameEntered has inserted it.
    if (m_ScoreList->columnCount() > 1) {
        item->setText(1, QStringLiteral("0"));
    }
    // DeleteRow finds the row by this id, not by its name.
    item->setData(0, Qt::UserRole, player->nUserID);
    m_ScoreList->addTopLevelItem(item);
}

void CAdvertBetView::RemovePlayerRow(const PLAYERINFO* player) {
    // The shown scores are cleared for all rows, even when player is null.
    ResetScores();
    if (player != nullptr) {
        DeleteRow(player->nUserID);
    }
}

void CAdvertBetView::RebuildRows() {
    ResetScores();
    if (m_ScoreList != nullptr) {
        m_ScoreList->clear();
    }
    CGameApp* app = GetApp();
    if (app == nullptr) {
        return;
    }
    for (int i = 0; i < kSeatRecords; ++i) {
        AddPlayerRow(&app->m_Seats[i]);
    }
}

void CAdvertBetView::AddRoundScores(const krel::GAME_RESULT_INFO* result) {
    krel::CTableState* state = TableState();
    if (result == nullptr || state == nullptr || state->m_TableInfo.nRoundNo < 1) {
        return;
    }
    ROUND_SCORE round;
    round.nRoundNo = state->m_TableInfo.nRoundNo;
    for (int i = 0; i < kChairs; ++i) {
        const int score = result->nScores[i];
        round.nScores[i] = score;
        // The totals are updated before the cells, because SetTotalCell reads them.
        m_nTotals[static_cast<std::size_t>(i)] =
            AddClamped(m_nTotals[static_cast<std::size_t>(i)], score);
    }
    m_Rounds.push_back(round);
    // The column has to be inserted before the loop below, which writes the round's scores into
    // column 2.
    InsertRoundColumn(round.nRoundNo);
    for (int i = 0; i < std::min(RowCount(), kChairs); ++i) {
        SetTotalCell(i);
        SetCell(i, 2, QString::number(round.nScores[i]));
    }
}

// A null address leaves the page as it is; the list is still rebuilt.
void CAdvertBetView::OnGameEntered(const std::string* advertUrl) {
    if (advertUrl != nullptr && m_AdvertPage != nullptr) {
        m_AdvertPage->NavigatePost(advertUrl->c_str());
    }
    if (m_ScoreList != nullptr) {
        m_ScoreList->clear();
        // Going down to one column discards all rounds of an earlier game before the total is
        // added again.
        m_ScoreList->setColumnCount(1);
        m_ScoreList->headerItem()->setText(0, QString::fromUtf8(kNameColumn));
        m_ScoreList->setColumnWidth(0, kNameColumnWidth);
        m_ScoreList->setIconSize(m_RowHeight.size());
        InsertColumn(1, QString::fromUtf8(kTotalColumn), kTotalColumnWidth);
    }
    CGameApp* app = GetApp();
    if (app != nullptr) {
        for (int i = 0; i < kChairs; ++i) {
            AddPlayerRow(&app->m_Seats[i]);
        }
    }
    if (krel::CTableState* state = TableState()) {
        const krel::GAME_TABLE_INFO& info = state->m_TableInfo;
        // A round still being played has no score yet. In round 5 this gives 4, or 5 once the
        // table is idle.
        int finished = info.nRoundNo - (state->IsIdle() ? 0 : 1);
        // The history holds 100 rounds per chair.
        finished = std::clamp(finished, 0, krel::kScoreHistoryRounds);
        if (finished > 0) {
            for (int i = 0; i < kChairs; ++i) {
                // The totals come from the table's own record and are not summed from the history
                // shown below.
                m_nTotals[static_cast<std::size_t>(i)] = info.nScoreTotals[i];
            }
            for (int i = 0; i < std::min(RowCount(), kChairs); ++i) {
                SetTotalCell(i);
            }
            // Rounds go in from oldest to newest, each at column 2, so the latest ends up
            // leftmost. Round r is at history index r - 1.
            for (int r = 1; r <= finished; ++r) {
                InsertRoundColumn(r);
                for (int i = 0; i < std::min(RowCount(), kChairs); ++i) {
                    SetCell(i, 2, QString::number(info.nScoreHistory[i][r - 1]));
                }
            }
        }
    }
    ShowByTab();
    // This first return to the advert does not count against m_nAutoLeft.
    SetTimer(kAutoTimer, m_nAutoSeconds * 1000);
}

krel::LResult CAdvertBetView::OnMessage(std::uint32_t msg, krel::WParam wParam,
                                        krel::LParam lParam) {
    if (msg == WM_GAME_ENTERED) {
        // The message carries a string allocated with new, or null, and this handler takes
        // ownership. The sender must not use or free it afterwards, nor send the same pointer
        // twice.
        std::unique_ptr<std::string> url(reinterpret_cast<std::string*>(wParam));
        OnGameEntered(url.get());
        return 0;
    }
    if (msg == WM_GAME_ADVERT_URL) {
        std::unique_ptr<std::string> url(reinterpret_cast<std::string*>(wParam));
        if (url != nullptr && m_AdvertPage != nullptr) {
            m_AdvertPage->NavigatePost(url->c_str());
        }
        return 0;
    }
    return CGameFormView::OnMessage(msg, wParam, lParam);
}
