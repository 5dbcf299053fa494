// The advert and score pane: under a strip of two drawn tabs it shows either
// the advert page or the score board (one row per player: name, total, one
// column per finished round with the newest first). Hovering a tab selects it;
// a timer brings the advert back from the score board a limited number of
// times.
#pragma once

#include "framework/ui/ReportList.h"
#include "framework/views/GameFormView.h"
#include "platform/qt/Color.h"

#include <QFont>
#include <QImage>
#include <QPolygon>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CGameHtmlCtrl;
struct PLAYERINFO;
namespace krel {
struct GAME_RESULT_INFO;
class CTableState;
} // namespace krel

// One finished round of the score board.
struct ROUND_SCORE {
    int nRoundNo = 0;
    int nScores[6] = {};
};

// The score board's list. The report list control takes this place once the
// control kit has it; until then the plain tree widget shows the same columns.
using CScoreListCtrl = CReportListCtrl;

class CAdvertBetView : public CGameFormView {
public:
    static constexpr int kTemplateId = 132;
    static constexpr int kAdvertStatic = 135;
    static constexpr int kScoreListId = 1;
    static constexpr int kAutoTimer = 1;
    static constexpr int kTabAdvert = 0;
    static constexpr int kTabScores = 1;
    static constexpr int kChairs = 6;
    static constexpr int kSeatRecords = 8;
    static constexpr std::uint32_t WM_GAME_ADVERT_URL = 0x85BA;
    static constexpr krel::ColorRef kStripColor = 0x4D6D40;
    static constexpr krel::ColorRef kTabTextColor = 0x183016;
    static constexpr krel::ColorRef kListColor = 0xFFFFF0;

    explicit CAdvertBetView(QWidget* parent = nullptr);
    ~CAdvertBetView() override;

    void OnInitialUpdate() override;
    void OnDraw(QPainter* dc);

    // Operations in their order.
    virtual void DrawTabs(QPainter& dc);
    virtual void AddTab(const char* caption);
    virtual int HitTestTab(int x, int y);
    virtual void SetTabHeight(int height);
    virtual void InitTabs();
    virtual void ResetScores();
    virtual void AddRoundScores(const krel::GAME_RESULT_INFO* result);
    virtual void AddPlayerRow(const PLAYERINFO* player);
    virtual void RemovePlayerRow(const PLAYERINFO* player);
    virtual void RebuildRows();

    // After entering the table: the advert page (a heap copy of its address,
    // or null), the score board from the table record, the timer.
    void OnGameEntered(const std::string* advertUrl);
    void OnMouseMove(int x, int y);

    // Tab shapes: drawn trapezoid and hit area of tab `index` for the widths.
    static QPolygon TabShape(const std::vector<int>& widths, int height, int index);
    static QPolygon TabHitArea(const std::vector<int>& widths, int height, int index);

    int GetTab() const { return m_nTab; }
    int GetTabHeight() const { return m_nTabHeight; }
    int GetAutoSeconds() const { return m_nAutoSeconds; }
    int GetAutoLeft() const { return m_nAutoLeft; }
    const std::vector<int>& GetTabWidths() const { return m_TabWidths; }
    const std::vector<QString>& GetTabCaptions() const { return m_TabCaptions; }
    const std::vector<ROUND_SCORE>& GetRounds() const { return m_Rounds; }
    int GetTotal(int row) const;
    CScoreListCtrl* ScoreList() const { return m_ScoreList; }
    CGameHtmlCtrl* AdvertPage() const { return m_AdvertPage; }
    QImage TabStrip() const { return m_bmMemory; }

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

protected:
    bool OnSize(int cx, int cy) override;
    void OnTimer(int id) override;
    // True while the cursor lies inside the pane's window rectangle.
    virtual bool IsCursorInPane() const;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    krel::CTableState* TableState() const;
    void ShowByTab();
    void PlaceChildren();
    void SetTotalCell(int row);
    void InsertRoundColumn(int roundNo);
    void InsertColumn(int index, const QString& title, int width);
    void DeleteRow(int userId);
    void SetCell(int row, int column, const QString& text);
    int RowCount() const;

    // Members in declaration order.
    CScoreListCtrl* m_ScoreList = nullptr;
    CGameHtmlCtrl* m_AdvertPage = nullptr;
    int m_nTab = kTabScores;
    QImage m_RowHeight;
    int m_nAutoSeconds = 10;
    int m_nAutoLeft = 3;
    std::array<int, kChairs> m_nTotals{};
    std::vector<ROUND_SCORE> m_Rounds;
    int m_nRoundColumnWidth = 50;
    int m_nTabHeight = 20;
    QFont m_BoldFont;
    QFont m_Font;
    krel::ColorRef m_crSelectedTab = 0x60825C;
    krel::ColorRef m_crTab = 0x4B6B3F;
    std::vector<int> m_TabWidths;
    std::vector<QString> m_TabCaptions;
};
