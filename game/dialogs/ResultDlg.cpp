/*
 * Turns a round record into positioned lines of text and paints them in a skin-shaped window.
 * ShowResult copies the record and builds the window; each paint then goes through DrawTable,
 * BuildResultTexts and ArrangeResultRows, so rows and sums are worked out anew from the copy. The
 * button ends in OnContinue, which drops the window and calls the table's callback. m_bShown ties
 * this together: it refuses a second window, lets DrawTable paint and makes OnContinue act once.
 * LoadSkin has to come before ShowResult for the skin bitmap to give the window its size and
 * outline.
 */
#include "game/dialogs/ResultDlg.h"

#include "base/Saturating.h"
#include "framework/app/GameApp.h"
#include "framework/ui/SkinLibrary.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/Drawing.h"
#include "platform/qt/Fonts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

const std::array<const char*, 6> g_PlaceNames = {"头游", "二游", "三游", "四游", "五游", "末游"};

namespace krel {

// The range test lets any place value be passed in; BuildResultTexts takes the empty string as a
// sign to leave out the place column.
std::string ResultPlaceName(int place) {
    if (place < 0 || place >= static_cast<int>(g_PlaceNames.size()))
        return {};
    return g_PlaceNames[static_cast<std::size_t>(place)];
}

// The value is widened before taking its absolute value because the negation of INT_MIN does not
// fit an int. The sign has no effect on the position: -250 has magnitude 250 and gives 405, just
// as 250 does.
int ResultScoreX(int score) {
    const long long magnitude = std::llabs(static_cast<long long>(score));
    if (magnitude < 100)
        return 395;
    if (magnitude < 10000)
        return 405;
    return 415;
}

ResultRows ArrangeResultRows(const GAME_RESULT_INFO& result) {
    std::vector<int> winners;
    std::vector<int> others;
    ResultRows rows;
    for (int chair = 0; chair < kRecordChairs; ++chair) {
        const bool winner = result.SeatRecords[chair].byWinner != 0;
        (winner ? winners : others).push_back(chair);
        // The reference picks the side's total, so a chair that later finds no row among the first
        // three still counts in the sum.
        int& sum = winner ? rows.winnerSum : rows.otherSum;
        sum = krel::SatAdd(sum, result.nChairPoints[chair]);
    }
    // The chair number breaks ties, which makes the order fixed although std::sort is not stable.
    // Winners 0, 2 and 4 with 40, 60 and 40 points fill the rows as 2, 0, 4.
    auto byPoints = [&](int a, int b) {
        if (result.nChairPoints[a] != result.nChairPoints[b])
            return result.nChairPoints[a] > result.nChairPoints[b];
        return a < b;
    };
    std::sort(winners.begin(), winners.end(), byPoints);
    std::sort(others.begin(), others.end(), byPoints);
    // Each group has three rows; a group of more chairs shows its first three.
    for (std::size_t k = 0; k < 3; ++k) {
        if (k < winners.size())
            rows.chair[k] = winners[k];
        if (k < others.size())
            rows.chair[k + 3] = others[k];
    }
    rows.allTaken = true;
    for (std::size_t k = 0; k < 3; ++k) {
        const int chair = rows.chair[k];
        // The chair test comes first because -1 must not index SeatRecords. A winning side of two
        // chairs leaves row 2 at -1 and so cannot count as having taken all.
        if (chair < 0 || result.SeatRecords[chair].byPlace > 2)
            rows.allTaken = false;
    }
    return rows;
}

namespace {
std::string Format(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

// Works without a painter or window. An empty userName function is allowed and gives blank names.
std::vector<ResultTextRun> BuildResultTexts(const GAME_RESULT_INFO& result,
                                            const std::function<std::string(int chair)>& userName) {
    std::vector<ResultTextRun> runs;
    const ResultRows rows = ArrangeResultRows(result);
    for (int k = 0; k < 6; ++k) {
        const int chair = rows.chair[static_cast<std::size_t>(k)];
        if (chair < 0)
            continue;
        // The row number sets the height, so a skipped row leaves a gap instead of moving later
        // rows up. Row 0 is at 90, row 3 at 168 and row 5 at 220.
        const int y = 90 + 26 * k;
        const ColorRef colour = k < 3 ? kResultWinColour : kResultLoseColour;
        runs.push_back({35, y, colour, userName ? userName(chair) : std::string()});
        const std::string place = ResultPlaceName(result.SeatRecords[chair].byPlace);
        if (!place.empty())
            runs.push_back({160, y, colour, place});
        runs.push_back({235, y, colour, Format("%3d", result.nChairPoints[chair])});
        const int score = result.nScores[chair];
        runs.push_back({ResultScoreX(score), y, colour, Format("%6d", score)});
    }
    // The heights 116 and 194 are those of rows 1 and 4, the middle row of each group. When all is
    // taken, one text replaces both sums.
    if (rows.allTaken) {
        runs.push_back({325, 116, kResultWinColour, "全扣"});
    } else {
        runs.push_back({325, 116, kResultWinColour, Format("%3d", rows.winnerSum)});
        runs.push_back({325, 194, kResultLoseColour, Format("%3d", rows.otherSum)});
    }
    return runs;
}

} // namespace krel

using namespace krel;

// Forwards painting and resizing to the dialog object, whose state it reads by reference; that
// object must outlive any event delivered here.
class CResultDlg::ResultWindow : public QWidget {
public:
    ResultWindow(CResultDlg& dlg, QWidget* parent) : QWidget(parent), m_dlg(dlg) {
        setObjectName(QStringLiteral("ResultDlg%1").arg(kResultDlgTemplate));
        // Closing must not free the window, since CResultDlg deletes it itself.
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The table goes into an off-screen picture first, which also serves the
        // skin as the window's background.
        QImage& memory = m_dlg.m_memory;
        memory = QImage(500, 294, QImage::Format_RGB32);
        memory.fill(Qt::black);
        {
            QPainter off(&memory);
            m_dlg.DrawTable(off);
        }
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), memory, rect());
        GetSkinLibrary().SetBackgroundDC(this, memory);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_dlg.OnSize(width(), height());
    }
    // The whole window drags.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            m_dragFrom = event->position().toPoint();
            m_dragging = true;
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Positions are relative to the window, so the difference from the grabbed point is the
        // distance to move. Grabbed at (20, 10) and now at (25, 13), the window shifts by (5, 3).
        if (m_dragging && (event->buttons() & Qt::LeftButton))
            move(pos() + event->position().toPoint() - m_dragFrom);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    CResultDlg& m_dlg;
    QPoint m_dragFrom;
    bool m_dragging = false;
};

CResultDlg::CResultDlg(QWidget* owner, std::function<void()> continueNextGame, NameSource names)
    : m_pOwner(owner), m_continue(std::move(continueNextGame)), m_names(std::move(names)) {
    // The application is looked up when a name is needed, not here, so the dialog may be
    // constructed before the application object exists.
    if (!m_names) {
        m_names = [](int chair) {
            CGameApp* app = GetGameApp();
            return app ? app->GetSeatUserName(chair) : std::string();
        };
    }
}

CResultDlg::~CResultDlg() {
    // The guarded pointer is null if the owner has already destroyed its child window, and
    // deleting null does nothing.
    delete m_window.data();
}

void CResultDlg::LoadSkin() {
    m_bmpResult = GetSkinLibrary().GetBitmapRes("Result");
    std::string path;
    if (CGameApp* app = GetGameApp())
        path = app->GetSkinPath();
    // The folder is the path without its file name "skin.ini".
    m_images.SetFolder(path.size() >= 8 ? path.substr(0, path.size() - 8) : std::string());
}

bool CResultDlg::ShowResult(int x, int y, const GAME_RESULT_INFO* result) {
    if (result == nullptr || m_bShown != 0)
        return false;
    m_Result = *result;

    auto* window = new ResultWindow(*this, m_pOwner);
    // With an owner the window is its child and x, y are in the owner's coordinates; without one
    // it is a top-level window placed on the screen.
    window->setWindowFlags(m_pOwner ? Qt::Widget : (Qt::Tool | Qt::FramelessWindowHint));
    m_window = window;
    // The window's shape follows the skin bitmap's key colour.
    if (!m_bmpResult.isNull()) {
        const QRegion shape = GetSkinLibrary().CreateRgnFromFile(m_bmpResult, kResultKeyColour);
        if (!shape.isEmpty())
            window->setMask(shape);
    }
    m_pButton = new QPushButton(window);
    m_pButton->setObjectName(QStringLiteral("%1").arg(kResultContinueButton));
    GetSkinLibrary().SetNoDrawText(m_pButton, 1);
    QObject::connect(m_pButton, &QPushButton::clicked, window, [this] { OnContinue(); });
    m_font = MakeLogicalFont("宋体", -14, 400);

    int width = 0;
    int height = 0;
    if (!m_bmpResult.isNull()) {
        GetSkinLibrary().GetBitmapSize(m_bmpResult, &width, &height);
    } else {
        const DialogBaseUnits units = BaseUnitsForFont("宋体", 9);
        width = DluToPixelsX(281, units);
        height = DluToPixelsY(195, units);
    }
    // Set before the window is shown, because DrawTable paints nothing while this is 0.
    m_bShown = 1;
    window->setGeometry(x - width / 2, y - height / 2, width, height);
    // Qt holds back the resize event of a hidden widget, so the size and the button are set
    // directly.
    OnSize(width, height);
    window->show();
    window->raise();
    window->update();
    return true;
}

void CResultDlg::OnSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
    if (m_pButton != nullptr)
        m_pButton->setGeometry((width - 130) / 2, height - 42, 125, 29);
}

void CResultDlg::OnContinue() {
    if (m_bShown == 0)
        return;
    // All state is cleared before the callback runs, so the callback can call ShowResult again at
    // once.
    m_bShown = 0;
    QWidget* window = m_window.data();
    m_window = nullptr;
    m_pButton = nullptr;
    if (window != nullptr) {
        window->hide();
        // This runs inside the button's own clicked signal; deleting the window now would destroy
        // the sender in mid-call.
        window->deleteLater();
    }
    if (m_continue)
        m_continue();
}

void CResultDlg::DrawTable(QPainter& painter) {
    if (m_bShown == 0)
        return;
    // The fill goes first because the skin's key-coloured pixels are left out and let it show
    // through.
    painter.fillRect(0, 0, m_nWidth, m_nHeight, ToQColor(kResultFill));
    if (!m_bmpResult.isNull())
        DrawTransparent(painter, 0, 0, m_bmpResult.width(), m_bmpResult.height(), m_bmpResult, 0, 0,
                        kResultKeyColour);
    painter.save();
    painter.setFont(m_font);
    const QFontMetrics metrics(m_font);
    for (const ResultTextRun& run : BuildResultTexts(m_Result, m_names)) {
        painter.setPen(ToQColor(run.colour));
        const QString text = QString::fromStdString(run.text);
        painter.drawText(QRect(run.x, run.y, metrics.horizontalAdvance(text) + 2, metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }
    painter.restore();
}
