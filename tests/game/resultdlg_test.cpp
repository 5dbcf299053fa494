/*
 * Checks the result dialog from plain data up to the window. The first tests feed made-up results
 * to the functions that arrange rows, name places, choose score columns and build text runs, none
 * of which needs a window. The later ones show, paint and close a real CResultDlg on a bitmap
 * drawn in code, and check how its skin is found. Those tests change process-wide state, the skin
 * library pointer and the folder override, and must put it back before the objects behind it go
 * away.
 */
#include "framework/app/FrameworkHelpers.h"
#include "framework/ui/SkinLibrary.h"
#include "game/dialogs/ResultDlg.h"
#include "game/session/CardGameApp.h"
#include "platform/qt/Color.h"
#include "platform/qt/qt_test_app.h"

#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>

using namespace krel;

namespace {

// Input for one chair. A place counts from 0, and 255 is used for a chair without a place. An
// empty entry means a loser with place, points and score all 0.
struct SeatSpec {
    bool winner;
    int place;
    int points;
    int score;
};

// The index in seats is the chair number. The result starts zeroed, so fields not set here are 0.
GAME_RESULT_INFO MakeResult(const std::array<SeatSpec, 6>& seats) {
    GAME_RESULT_INFO result{};
    for (int c = 0; c < 6; ++c) {
        result.SeatRecords[c].byWinner = seats[c].winner ? 1 : 0;
        result.SeatRecords[c].byPlace = static_cast<uint8_t>(seats[c].place);
        result.nChairPoints[c] = seats[c].points;
        result.nScores[c] = seats[c].score;
    }
    return result;
}

std::string NameOf(int chair) {
    return "P" + std::to_string(chair);
}

TEST(ResultDlgRows, UsualSplitListsEveryChairOnceWinnersFirstByPointsThenChair) {
    // Chairs 1, 3, 5 won; chairs 3 and 5 tie on points, chair 0 and 4 tie too.
    const auto result = MakeResult({{{false, 1, 40, -10},
                                     {true, 0, 20, 10},
                                     {false, 4, 5, -10},
                                     {true, 2, 30, 10},
                                     {false, 5, 40, -10},
                                     {true, 3, 30, 10}}});
    // Rows 0 to 2 belong to the winners and rows 3 to 5 to the others. Chairs 3 and 5 both have 30
    // points, so the lower chair number goes first, and chair 1 follows with 20. The winners' sum
    // is 20 + 30 + 30 = 80.
    const ResultRows rows = ArrangeResultRows(result);
    EXPECT_EQ(rows.chair, (std::array<int, 6>{3, 5, 1, 0, 4, 2}));
    EXPECT_EQ(rows.winnerSum, 80);
    EXPECT_EQ(rows.otherSum, 85);
    EXPECT_FALSE(rows.allTaken); // the winning side holds place 3
    std::array<int, 6> sorted = rows.chair;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
}

TEST(ResultDlgRows, UnevenSplitsLeaveRowsEmptyOrShowThreeAndSumTheWholeGroup) {
    // One winner (a special start hand): rows 1 and 2 have no chair.
    auto one = MakeResult({{{false, 255, 1, 0},
                            {false, 255, 2, 0},
                            {true, 255, 3, 0},
                            {false, 255, 4, 0},
                            {false, 255, 5, 0},
                            {false, 255, 6, 0}}});
    // Five chairs compete for the three lower rows, so only the best three (6, 5 and 4 points) are
    // listed. The sum still covers the whole group: 1 + 2 + 4 + 5 + 6 = 18.
    ResultRows rows = ArrangeResultRows(one);
    EXPECT_EQ(rows.chair, (std::array<int, 6>{2, -1, -1, 5, 4, 3}));
    EXPECT_EQ(rows.winnerSum, 3);
    EXPECT_EQ(rows.otherSum, 18);
    EXPECT_FALSE(rows.allTaken);

    // Nobody won: the winning rows stay empty and no 全扣 is claimed.
    auto none = one;
    none.SeatRecords[2].byWinner = 0;
    rows = ArrangeResultRows(none);
    EXPECT_EQ(rows.chair, (std::array<int, 6>{-1, -1, -1, 5, 4, 3}));
    EXPECT_EQ(rows.winnerSum, 0);
    EXPECT_FALSE(rows.allTaken);
}

// The winners hold places 0, 2 and 1, in no particular chair order. The 10 points on the losing
// side do not prevent the take-all.
TEST(ResultDlgRows, WinnersInTheFirstThreePlacesTakeAll) {
    const auto result = MakeResult({{{true, 0, 50, 30},
                                     {false, 255, 0, -30},
                                     {true, 2, 20, 30},
                                     {false, 255, 10, -30},
                                     {true, 1, 30, 30},
                                     {false, 3, 0, -30}}});
    EXPECT_TRUE(ArrangeResultRows(result).allTaken);
}

TEST(ResultDlgLayout, PlaceNamesAndScoreColumns) {
    const struct {
        int place;
        const char* name;
    } places[] = {{0, "头游"}, {1, "二游"}, {2, "三游"}, {3, "四游"}, {4, "五游"},
                  {5, "末游"}, {6, ""},     {255, ""},   {-1, ""}};
    for (const auto& p : places)
        EXPECT_EQ(ResultPlaceName(p.place), p.name) << p.place;

    // The column depends on the size of the score without its sign, with steps at 100 and 10000.
    // INT_MIN is listed because its positive counterpart does not fit in an int, so a plain
    // negation would overflow.
    const struct {
        int score;
        int x;
    } scores[] = {{0, 395},      {99, 395},      {-99, 395},    {100, 405},
                  {-100, 405},   {9999, 405},    {-9999, 405},  {10000, 415},
                  {-10000, 415}, {INT_MAX, 415}, {INT_MIN, 415}};
    for (const auto& s : scores)
        EXPECT_EQ(ResultScoreX(s.score), s.x) << s.score;
}

TEST(ResultDlgLayout, TextRunsOfARoundWithSums) {
    const auto result = MakeResult({{{true, 0, 40, 120},
                                     {false, 255, 10, -120},
                                     {true, 3, 20, 120},
                                     {false, 1, 15, -120},
                                     {true, 4, 5, 12000},
                                     {false, 2, 10, -5}}});
    const std::vector<ResultTextRun> runs = BuildResultTexts(result, NameOf);
    // The comparison includes the order of the runs: row by row, with the two sums last. Rows are
    // 26 apart from y 90, and each sum stands beside the middle row of its group, at 116 and 194.
    // Points are padded to three characters and scores to six.
    const std::vector<ResultTextRun> expected = {
        {35, 90, kResultWinColour, "P0"},
        {160, 90, kResultWinColour, "头游"},
        {235, 90, kResultWinColour, " 40"},
        {405, 90, kResultWinColour, "   120"},
        {35, 116, kResultWinColour, "P2"},
        {160, 116, kResultWinColour, "四游"},
        {235, 116, kResultWinColour, " 20"},
        {405, 116, kResultWinColour, "   120"},
        {35, 142, kResultWinColour, "P4"},
        {160, 142, kResultWinColour, "五游"},
        {235, 142, kResultWinColour, "  5"},
        {415, 142, kResultWinColour, " 12000"},
        {35, 168, kResultLoseColour, "P3"},
        {160, 168, kResultLoseColour, "二游"},
        {235, 168, kResultLoseColour, " 15"},
        {405, 168, kResultLoseColour, "  -120"},
        // Chair 1 (place 255) before chair 5 on equal points; no place column.
        {35, 194, kResultLoseColour, "P1"},
        {235, 194, kResultLoseColour, " 10"},
        {405, 194, kResultLoseColour, "  -120"},
        {35, 220, kResultLoseColour, "P5"},
        {160, 220, kResultLoseColour, "三游"},
        {235, 220, kResultLoseColour, " 10"},
        {395, 220, kResultLoseColour, "    -5"},
        {325, 116, kResultWinColour, " 65"},
        {325, 194, kResultLoseColour, " 35"},
    };
    EXPECT_EQ(runs, expected);
}

TEST(ResultDlgLayout, TakeAllReplacesTheSumsAndEmptyRowsDrawNothing) {
    auto result = MakeResult({{{true, 0, 50, 30},
                               {false, 255, 0, -30},
                               {true, 2, 20, 30},
                               {false, 255, 10, -30},
                               {true, 1, 30, 30},
                               {false, 3, 0, -30}}});
    auto runs = BuildResultTexts(result, NameOf);
    // One text at x 325 stands in for both sums, so the losers' 10 points are not shown as a sum
    // either.
    EXPECT_EQ(runs.back(), (ResultTextRun{325, 116, kResultWinColour, "全扣"}));
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](auto& r) { return r.x == 325; }), 1);

    // Only chair 0 on the winning side: rows 1 and 2 (y 116, 142) draw no name.
    for (int c : {2, 4})
        result.SeatRecords[c].byWinner = 0;
    // One winner and the best three of five others leave four names at x 35.
    runs = BuildResultTexts(result, NameOf);
    for (const auto& run : runs)
        if (run.x == 35) {
            EXPECT_TRUE(run.y != 116 && run.y != 142) << run.text;
        }
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](auto& r) { return r.x == 35; }), 4);
}

// A skin whose "Result" bitmap is 300 x 200: key colour in the left 20
// columns, a solid colour elsewhere.
class ResultSkin : public CSkinLibrary {
public:
    ResultSkin() {
        bitmap = QImage(300, 200, QImage::Format_RGB32);
        bitmap.fill(ToQColor(0x102030));
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 20; ++x)
                bitmap.setPixelColor(x, y, ToQColor(kResultKeyColour));
    }
    // Answers to one name only; a request for another bitmap gets a null image.
    QImage GetBitmapRes(const std::string& name) override {
        return name == "Result" ? bitmap : QImage();
    }
    QImage bitmap;
};

class ResultDlgWindow : public ::testing::Test {
protected:
    // The Qt application must exist before the first widget, and the skin library must be set
    // before LoadSkin runs.
    void SetUp() override {
        test::EnsureQtApp();
        SetSkinLibrary(&skin);
        owner = std::make_unique<QWidget>();
        owner->resize(800, 600);
        dlg = std::make_unique<CResultDlg>(
            owner.get(), [this] { ++continues; }, NameOf);
        dlg->LoadSkin();
    }
    // The shown window is a child of owner, so the dialog goes first, before Qt deletes the
    // children along with owner. The library pointer is cleared while skin, a member of the
    // fixture, is still alive.
    void TearDown() override {
        dlg.reset();
        owner.reset();
        SetSkinLibrary(nullptr);
    }
    ResultSkin skin;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<CResultDlg> dlg;
    int continues = 0;
};

TEST_F(ResultDlgWindow, ShowsCentredOnceAndContinueClosesAndGoesOn) {
    EXPECT_FALSE(dlg->ShowResult(400, 300, nullptr));
    EXPECT_FALSE(dlg->IsShown());

    auto first = MakeResult({{{true, 0, 1, 1}, {}, {true, 1, 2, 2}, {}, {true, 2, 3, 3}, {}}});
    ASSERT_TRUE(dlg->ShowResult(400, 300, &first));
    ASSERT_NE(dlg->Window(), nullptr);
    // The given point is the centre: 400 - 300 / 2 = 250 and 300 - 200 / 2 = 200.
    EXPECT_EQ(dlg->Window()->geometry(), QRect(250, 200, 300, 200));
    EXPECT_EQ(dlg->Window()->parentWidget(), owner.get());
    auto* button = dlg->Window()->findChild<QPushButton*>(QStringLiteral("316"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(85, 158, 125, 29));

    // A second result while one is shown is ignored.
    auto second = first;
    second.nScores[0] = 999;
    EXPECT_FALSE(dlg->ShowResult(100, 100, &second));
    EXPECT_EQ(dlg->Result().nScores[0], 1);

    button->click();
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(dlg->Window(), nullptr);
    EXPECT_EQ(continues, 1);
    dlg->OnContinue(); // hidden: nothing
    EXPECT_EQ(continues, 1);

    ASSERT_TRUE(dlg->ShowResult(100, 100, &second));
    EXPECT_EQ(dlg->Result().nScores[0], 999);
    // The position is not held inside the owner: 100 - 150 gives a left edge of -50.
    EXPECT_EQ(dlg->Window()->geometry(), QRect(-50, 0, 300, 200));
}

TEST_F(ResultDlgWindow, PaintsFillUnderTheKeyColourAndTheBitmapElsewhere) {
    auto result = MakeResult({{{true, 0, 1, 1}, {}, {true, 1, 2, 2}, {}, {true, 2, 3, 3}, {}}});
    ASSERT_TRUE(dlg->ShowResult(400, 300, &result));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&picture);
        dlg->DrawTable(painter);
    }
    EXPECT_EQ(FromQRgb(picture.pixel(5, 5)), kResultFill);
    EXPECT_EQ(FromQRgb(picture.pixel(290, 10)), 0x102030u);
    // Some text in the winners' colour stands in row 0.
    bool found = false;
    // Row 0 holds chair 4, which has the most points, and its name starts at x 35, y 90. This area
    // lies right of the key-coloured columns, so a pixel that differs from the bitmap's solid
    // colour must come from the text.
    for (int y = 90; y < 110 && !found; ++y)
        for (int x = 35; x < 80 && !found; ++x)
            found = FromQRgb(picture.pixel(x, y)) != 0x102030u;
    EXPECT_TRUE(found);

    // The window's shape leaves out the key-coloured columns.
    EXPECT_FALSE(dlg->Window()->mask().contains(QPoint(5, 5)));
    EXPECT_TRUE(dlg->Window()->mask().contains(QPoint(100, 100)));

    // Hidden: nothing is drawn.
    dlg->OnContinue();
    QImage after(50, 50, QImage::Format_RGB32);
    after.fill(Qt::black);
    {
        QPainter painter(&after);
        dlg->DrawTable(painter);
    }
    EXPECT_EQ(FromQRgb(after.pixel(5, 5)), 0u);
}

} // namespace

namespace {

TEST(ResultDlgSkin, PicturesComeFromTheSkinFolderAndTheResultBitmap) {
    test::EnsureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    SetExeFolderOverride(folder);
    const struct {
        const char* path;
        const char* imageFolder;
    } cases[] = {{"/opt/krel/skins/blue/skin.ini", "/opt/krel/skins/blue/"},
                 {"skin.ini", ""},
                 {"a.ini", ""}};
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the application object is created.
        std::ofstream(folder + "krel.ini") << "[SKIN]\nPath=" << c.path << "\n";
        ResultSkin skin;
        SetSkinLibrary(&skin);
        {
            // Both objects end with this block, before the library pointer is cleared and skin is
            // destroyed. The image folder is the path up to and including its last slash, or empty
            // when there is none.
            CCardGameApp app;
            CResultDlg dlg(
                nullptr, [] {}, NameOf);
            dlg.LoadSkin();
            EXPECT_EQ(dlg.ImageFolder(), c.imageFolder) << c.path;
            EXPECT_EQ(dlg.SkinBitmap().size(), QSize(300, 200));
        }
        SetSkinLibrary(nullptr);
    }
    // The override is process-wide and would otherwise still name the temporary folder after
    // QTemporaryDir has removed it.
    SetExeFolderOverride("");
}

} // namespace
