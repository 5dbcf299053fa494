// The round-result window: a skin-shaped, borderless window over the table with
// one row per chair (name, finishing place, points, score), the two sides' point
// sums or "全扣", and one button that closes it and lets the table go on.
#pragma once

#include "game/table/KeyedImageList.h"
#include "platform/qt/Color.h"
#include "rules/GameRecords.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QPushButton;

// Finishing-place names, index = place 0..5.
extern const std::array<const char*, 6> g_PlaceNames;

namespace krel {

inline constexpr int kResultDlgTemplate = 315;
inline constexpr int kResultContinueButton = 316;
inline constexpr ColorRef kResultFill = 0x36490C;
inline constexpr ColorRef kResultWinColour = 0x75FAFC;
inline constexpr ColorRef kResultLoseColour = 0x77E36F;
inline constexpr ColorRef kResultKeyColour = 0xFF00FF;

// The place name of a finishing place; empty for 255 and any other value.
std::string ResultPlaceName(int place);
// The x of a round score: 395 below 100 in absolute value, 405 below 10,000, else 415.
int ResultScoreX(int score);

// Row order of the table: chairs of the winning side fill rows 0..2, the others
// rows 3..5; within a group more points first, then the lower chair. A row
// without a chair holds -1. Sums are over each whole group.
struct ResultRows {
    std::array<int, 6> chair{-1, -1, -1, -1, -1, -1};
    int winnerSum = 0;
    int otherSum = 0;
    bool allTaken = false; // rows 0..2 are filled and took places 0, 1 and 2
};
ResultRows ArrangeResultRows(const GAME_RESULT_INFO& result);

// One text run of the table, in window coordinates (top-left of the text).
struct ResultTextRun {
    int x = 0;
    int y = 0;
    ColorRef colour = 0;
    std::string text; // UTF-8
    bool operator==(const ResultTextRun&) const = default;
};
// The texts of the table for a result; userName gives a chair's name.
std::vector<ResultTextRun> BuildResultTexts(const GAME_RESULT_INFO& result,
                                            const std::function<std::string(int chair)>& userName);

} // namespace krel

class CResultDlg {
public:
    using NameSource = std::function<std::string(int chair)>;

    // owner: the table view (parent of the window); continueNextGame: the table
    // view's ContinueNextGame; names: the seated players' user names (default:
    // the application's seats).
    CResultDlg(QWidget* owner, std::function<void()> continueNextGame, NameSource names = {});
    ~CResultDlg();
    CResultDlg(const CResultDlg&) = delete;
    CResultDlg& operator=(const CResultDlg&) = delete;

    // The skin bitmap "Result" and the picture folder from the skin path.
    void LoadSkin();
    // Shows the result centred at (x, y) of the owner; false when ignored (no
    // record, or one is already shown) or the window could not be made.
    bool ShowResult(int x, int y, const krel::GAME_RESULT_INFO* result);
    // Closes the window and lets the table go on; nothing while hidden.
    void OnContinue();

    bool IsShown() const { return m_bShown != 0; }
    QWidget* Window() const { return m_window.data(); }
    const krel::GAME_RESULT_INFO& Result() const { return m_Result; }
    std::string ImageFolder() const { return m_images.GetFolder(); }
    const QImage& SkinBitmap() const { return m_bmpResult; }
    // Draws the table into a painter covering the window (only while shown).
    void DrawTable(QPainter& painter);

private:
    class ResultWindow;
    friend class ResultWindow;
    void OnSize(int width, int height);

    QImage m_bmpResult;
    QFont m_font;
    krel::GAME_RESULT_INFO m_Result{};
    int m_bShown = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    QImage m_memory;          // the off-screen picture handed to the skin
    krel::CImageMap m_images; // the skin's pictures

    QWidget* m_pOwner;
    std::function<void()> m_continue;
    NameSource m_names;
    QPointer<QWidget> m_window;
    QPushButton* m_pButton = nullptr;
};
