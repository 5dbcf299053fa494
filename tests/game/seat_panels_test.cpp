// The seat panels: text places by orientation, the seat clock record and its digits, the
// seat order and names, chair setters, the round reset, and the panel, ready, automatic-play
// and waiting pictures as painted in the table view.

#include "framework/ui/SkinLibrary.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel {
namespace {

// Each test picture is one flat colour, and the colours differ from one another, from the cloth
// and from the text colours. Counting exact matches in a rectangle therefore tells which picture
// was painted there.
constexpr QRgb kCloth = qRgb(0, 64, 0);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kStripColour = qRgb(90, 40, 10);
constexpr QRgb kReadyColour = qRgb(0, 0, 200);
constexpr QRgb kAutoColour = qRgb(0, 200, 200);
constexpr QRgb kWaitColour = qRgb(200, 0, 0);
constexpr QRgb kWait2Colour = qRgb(200, 0, 200);

// The alpha byte is dropped because qRgb sets it to 255 while a pixel read from another image
// format may differ in it. Comparisons need the same mask on both sides.
QRgb Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// Right and bottom are exclusive and the rectangle is clipped to the image. A full match is thus
// width times height, and a rectangle outside the image counts 0.
int CountColour(const QImage& image, const TableRect& r, QRgb colour) {
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(image.height(), r.bottom); ++y) {
        for (int x = std::max(0, r.left); x < std::min(image.width(), r.right); ++x) {
            n += Rgb(image, x, y) == (colour & 0xFFFFFF) ? 1 : 0;
        }
    }
    return n;
}

QImage Solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A skin library that serves pictures from a map.
class FakeSkin : public CSkinLibrary {
public:
    QImage GetBitmapRes(const std::string& name) override {
        // find is used so that a name without a picture gives a null image and adds no entry to
        // the map.
        const auto it = pictures.find(name);
        return it == pictures.end() ? QImage() : it->second;
    }
    std::map<std::string, QImage> pictures;
};

PLAYERINFO Player(int id, const std::string& utf8Name) {
    PLAYERINFO p{};
    p.nUserID = id;
    // The record stores the name as GBK bytes in a field of fixed size, so the UTF-8 text is
    // converted and bounded by that size. The panels give it back as UTF-8.
    Utf8ToGbkField(utf8Name, p.szUserName, sizeof p.szUserName);
    return p;
}

// ---- text places -------------------------------------------------------------------------

TEST(SeatTextPlaces, FollowTheOrientationOfEachSeat) {
    const TextExtent name{70, 16};
    const TextExtent score{20, 16};
    const TextExtent unit{16, 16};
    struct Case {
        int view;
        TableRect seat;
        QPoint name, score, unit;
    };
    // Strip across: the name is centred at 300 + (201 - 70) / 2 = 365. The unit ends 2 pixels
    // before the right edge 501, so it starts at 501 - 2 - 16 = 483, and the score stands before
    // it at 463.
    const TableRect across = TableRect::FromSize(300, 650, 201, 24);
    // On the left, text runs down and the name starts at 501 - 100 - 35 = 366. On the right it
    // runs up from 501 - 65 = 436, and the unit starts at 300 + 2 + 16 = 318, so that score and
    // unit end near the top.
    const TableRect left = TableRect::FromSize(0, 300, 24, 201);
    const TableRect right = TableRect::FromSize(976, 300, 24, 201);
    const std::vector<Case> cases = {
        {5, across, {365, 654}, {463, 654}, {483, 654}},
        {2, across, {365, 654}, {463, 654}, {483, 654}},
        {0, left, {20, 366}, {20, 463}, {20, 483}},
        {1, left, {20, 366}, {20, 463}, {20, 483}},
        {3, right, {980, 436}, {980, 338}, {980, 318}},
        {4, right, {980, 436}, {980, 338}, {980, 318}},
    };
    for (const Case& c : cases) {
        const SeatTextPlaces p = ComputeSeatTextPlaces(c.view, c.seat, name, score, unit);
        EXPECT_EQ(p.name, c.name) << "view " << c.view;
        EXPECT_EQ(p.score, c.score) << "view " << c.view;
        EXPECT_EQ(p.unit, c.unit) << "view " << c.view;
    }
    // Angles are in tenths of a degree: 2700 turns the text to run down, 900 to run up, and 0
    // leaves it level.
    EXPECT_EQ(SeatTextEscapement(0), 2700);
    EXPECT_EQ(SeatTextEscapement(4), 900);
    EXPECT_EQ(SeatTextEscapement(5), 0);
}

TEST(SeatTextPlaces, HalvesTruncateTowardZero) {
    // A name wider than its strip: (201 - 206) / 2 is -2, not -3.
    const SeatTextPlaces across =
        ComputeSeatTextPlaces(5, TableRect::FromSize(0, 0, 201, 24), {206, 17}, {}, {});
    EXPECT_EQ(across.name.x(), -2);
    EXPECT_EQ(across.name.y(), 12 - 8); // 17 / 2 is 8
    // Here 24 + 15 is 39 and its half is 19. The name starts at 201 - 100 - 103 = -2, the strip's
    // height and the name's length being halved separately; halving their difference first would
    // give another result for odd sizes.
    const SeatTextPlaces down =
        ComputeSeatTextPlaces(0, TableRect::FromSize(0, 0, 24, 201), {207, 15}, {}, {});
    EXPECT_EQ(down.name.x(), (24 + 15) / 2);
    EXPECT_EQ(down.name.y(), 201 - 100 - 103);
}

// ---- the fixture over a table view ---------------------------------------------------------

struct SeatFixture : ::testing::Test {
    // The panels under test are built by the fixture over the view's layout and cards and attached
    // with SetView, so the view paints them in OnDraw. The screen, the timer backend and the
    // own-chair source are set before the view exists, because its start-up may use them.
    // InitSeatOrder comes last, as it reads the players and the own chair.
    void SetUp() override {
        test::EnsureQtApp();
        SetScreenOverride(ScreenInfo{1280, 1024, 96, 96, QRect(0, 0, 1280, 1024)});
        // Timers run on a virtual clock, so a test can ask whether a timer is running without real
        // time moving it on.
        SetTimerBackend(&clock);
        // The source reads the member at each call, so a test may change ownChair at will. Names
        // and ids follow only after InitSeatOrder is called again.
        SetOwnChairSource([this] { return ownChair; });
        view = std::make_unique<CTableView>(state);
        view->resize(1000, 700);
        view->show();
        view->OnInitialUpdate();
        panels = std::make_unique<CSeatPanels>(state, view->Layout(), view->Cards());
        panels->SetView(view.get());
        for (int c = 0; c < kChairCount; ++c) {
            // The user id is 100 plus the chair, so an id found in a seat tells directly which
            // chair was put there.
            players[static_cast<std::size_t>(c)] = Player(100 + c, "玩家" + std::to_string(c));
        }
        panels->SetPlayerSource([this](int chair) -> const PLAYERINFO* {
            return chair >= 0 && chair < kChairCount ? &players[static_cast<std::size_t>(chair)]
                                                     : nullptr;
        });
        ASSERT_TRUE(dir.isValid());
        // The ready and automatic-play pictures are read as files from the skin folder, while the
        // strips and waiting pictures come by name from the skin library. Both sources must be
        // filled before LoadSkinResources.
        Solid(81, 34, kReadyColour).save(dir.filePath("Ready.png"));
        Solid(150, 34, kAutoColour).save(dir.filePath("tuoguanzhong.png"));
        skin.pictures["hengzhuang"] = Solid(201, 24, kStripColour);
        skin.pictures["hengxian"] = Solid(201, 24, kStripColour);
        skin.pictures["shuzhuang"] = Solid(24, 201, kStripColour);
        skin.pictures["shuxian"] = Solid(24, 201, kStripColour);
        QImage wait = Solid(40, 20, kWaitColour);
        // The painter is a temporary that ends with this statement, so the image is no longer
        // being painted on when it is copied into the map.
        QPainter(&wait).fillRect(0, 0, 40, 2, Qt::white); // white is see-through
        skin.pictures["wait"] = wait;
        skin.pictures["wait2"] = Solid(40, 20, kWait2Colour);
        SetSkinLibrary(&skin);
        panels->LoadSkinResources((dir.path() + "/").toStdString());
        // The library is needed only while loading. Clearing it here shows that later painting
        // works from the pictures the panels hold.
        SetSkinLibrary(nullptr);
        panels->InitSeatOrder();
    }
    void TearDown() override {
        panels.reset();
        view.reset();
        // The source captures this fixture and the backend points at its clock, so both are
        // withdrawn before those members are destroyed.
        SetOwnChairSource(nullptr);
        SetTimerBackend(nullptr);
        SetScreenOverride(std::nullopt);
    }
    // Forces a full paint and returns the result. Tests that want to see what a setter repainted
    // by itself take view->Snapshot() without this call.
    QImage Paint() {
        view->OnDraw(nullptr);
        return view->Snapshot();
    }
    void ShowCards(int view, int count) {
        // The parameter hides the member of the same name, hence this->view. The first count slots
        // are shown with numbers from 0 to 51, and the rest are hidden and emptied with -1.
        auto& row = this->view->Cards().m_HandSlots[static_cast<std::size_t>(view)];
        for (int i = 0; i < static_cast<int>(row.size()); ++i) {
            row[static_cast<std::size_t>(i)].bShow = i < count ? 1 : 0;
            row[static_cast<std::size_t>(i)].nCard = i < count ? i % 52 : -1;
        }
    }

    int ownChair = 0;
    VirtualClock clock;
    // The state stands before view and panels, which refer to it, so it is destroyed after them.
    CTableState state;
    std::unique_ptr<CTableView> view;
    std::unique_ptr<CSeatPanels> panels;
    std::array<PLAYERINFO, kChairCount> players{};
    QTemporaryDir dir;
    FakeSkin skin;
};

TEST_F(SeatFixture, SeatOrderStartsAfterTheOwnChairAndEndsWithIt) {
    // View v holds chair (own + 1 + v) modulo 6. For own chair 4 that gives 5, 0, 1, 2, 3 and then
    // 4 itself at view 5.
    ownChair = 4;
    // A record name that fills its field without a terminator.
    std::memset(players[1].szUserName, 'a', sizeof players[1].szUserName);
    panels->InitSeatOrder();
    const int chairs[] = {5, 0, 1, 2, 3, 4};
    for (int v = 0; v < kChairCount; ++v) {
        EXPECT_EQ(panels->Seat(v).nChair, chairs[v]) << v;
        EXPECT_EQ(panels->Seat(v).nUserID, 100 + chairs[v]) << v;
    }
    EXPECT_EQ(panels->SeatName(0), "玩家5");
    EXPECT_EQ(panels->SeatName(5), "玩家4");
    // Chair 1 sits at view 2. Its field has no end mark, so the read must stop by the field's
    // size, here after 31 characters.
    EXPECT_EQ(panels->SeatName(2), std::string(31, 'a'));
    // A chair without a record leaves an empty seat.
    panels->SetPlayerSource([](int) -> const PLAYERINFO* { return nullptr; });
    panels->InitSeatOrder();
    // The ids from the earlier call must not remain: a missing record clears the seat to id 0 and
    // an empty name.
    EXPECT_EQ(panels->Seat(3).nUserID, 0);
    EXPECT_EQ(panels->SeatName(3), "");
}

TEST_F(SeatFixture, ChairSettersReachTheViewPositionAndIgnoreChairsWithoutOne) {
    ownChair = 1;
    using Setter = std::function<void(int chair)>;
    using Getter = std::function<int(const SeatPanel&)>;
    struct Case {
        const char* name;
        Setter set;
        Getter get;
    };
    CSeatPanels& p = *panels;
    // Each entry pairs a setter that takes a chair with the seat field it must reach. The value 7
    // is used for the marks as well, which shows that they are stored as given and not reduced to
    // 0 or 1.
    const std::vector<Case> cases = {
        {"score", [&](int c) { p.SetSeatValue(c, 7); },
         [](const SeatPanel& s) { return s.nScore; }},
        {"deciding", [&](int c) { p.SetDecidingMark(c, 7); },
         [](const SeatPanel& s) { return s.bNotice; }},
        {"auto", [&](int c) { p.SetAutoPlayMark(c, 7); },
         [](const SeatPanel& s) { return s.bAutoPlay; }},
        {"kaidian", [&](int c) { p.SetKaiDianMark(c, 7); },
         [](const SeatPanel& s) { return s.bKaiDian; }},
        {"geming", [&](int c) { p.SetGeMingMark(c, 7); },
         [](const SeatPanel& s) { return s.bGeMing; }},
        {"xuandian", [&](int c) { p.SetXuanDianMark(c, 7); },
         [](const SeatPanel& s) { return s.bXuanDian; }},
        {"place", [&](int c) { p.SetZouKePlace(c, 7); },
         [](const SeatPanel& s) { return s.nZouKePlace; }},
        {"pass", [&](int c) { p.SetPassMark(c, 7); }, [](const SeatPanel& s) { return s.bPass; }},
        {"last", [&](int c) { p.SetLastScore(c, 7); },
         [](const SeatPanel& s) { return s.nLastScore; }},
        {"series", [&](int c) { p.SetSeriesScore(c, 7); },
         [](const SeatPanel& s) { return s.nSeriesScore; }},
    };
    for (const Case& c : cases) {
        // These chairs have no view position, so the calls must leave the field at 0 in all six
        // seats; a missing range check would write outside the seat array or into a wrong seat.
        for (int chair : {-1, 6, 99}) {
            c.set(chair);
        }
        for (int v = 0; v < kChairCount; ++v) {
            EXPECT_EQ(c.get(p.Seat(v)), 0) << c.name << " view " << v;
        }
        c.set(4); // own chair 1: chair 4 is the partner at view 2
        for (int v = 0; v < kChairCount; ++v) {
            EXPECT_EQ(c.get(p.Seat(v)), v == 2 ? 7 : 0) << c.name << " view " << v;
        }
    }
    EXPECT_EQ(p.GetKaiDianMark(4), 7);
    EXPECT_EQ(p.GetKaiDianMark(1), 0);
    EXPECT_EQ(p.GetKaiDianMark(-1), 0);
    EXPECT_EQ(p.GetKaiDianMark(6), 0);
}

TEST_F(SeatFixture, RoundResetTakesTheChairPointsAndStartsTheTurnClock) {
    ownChair = 2;
    for (int c = 0; c < kChairCount; ++c) {
        // The points differ by chair and none is 0, so a seat that took another chair's value, or
        // none, is noticed. With own chair 2, view 0 is chair 3 and must show 31.
        state.m_TableInfo.nChairPoints[c] = 10 * c + 1;
        panels->SetAutoPlayMark(c, 1);
        panels->SetPassMark(c, 1);
        panels->SetZouKePlace(c, c + 1);
    }
    panels->MarkReady(3);
    EXPECT_EQ(panels->Seat(0).bReady, 1);
    EXPECT_EQ(panels->Seat(0).bHighlight, 1);
    EXPECT_EQ(panels->Seat(1).bHighlight, 0);
    // Marking a seat ready lights that seat but does not start the turn clock's timer; the reset
    // below is what starts it.
    EXPECT_FALSE(view->IsTimerRunning(1000));

    panels->ResetForRound();
    for (int v = 0; v < kChairCount; ++v) {
        const SeatPanel& s = panels->Seat(v);
        const int chair = ViewToChair(v);
        EXPECT_EQ(s.nScore, 10 * chair + 1) << v;
        EXPECT_EQ(s.bHighlight, 1) << v;
        EXPECT_EQ(s.bReady, 0) << v;
        EXPECT_EQ(s.bAutoPlay, 0) << v;
        EXPECT_EQ(s.bPass, 0) << v;
        EXPECT_EQ(s.nZouKePlace, 0) << v;
    }
    EXPECT_TRUE(view->IsTimerRunning(1000));

    // The reset left every seat lit, so the flags are cleared first. UpdateOwnSeat then lights
    // nothing at status 0, while during a throw it lights the own seat and view 0 as well.
    panels->SetAllFlag(0);
    state.SetStatus(0);
    panels->UpdateOwnSeat();
    EXPECT_EQ(panels->Seat(5).bHighlight, 0);
    state.SetStatus(TS_WAITING_THROW);
    panels->UpdateOwnSeat();
    EXPECT_EQ(panels->Seat(5).bHighlight, 1);
    EXPECT_EQ(panels->Seat(0).bHighlight, 1);
}

// ---- the seat clock ------------------------------------------------------------------------

TEST_F(SeatFixture, ClockRecordStartsAndClears) {
    CSeatClock& c = panels->Clock();
    state.m_TableInfo.nThinkSeconds = 25;
    // Set beforehand so that the checks below prove that StartFor clears both marks, and not
    // merely that they began at 0.
    c.m_bTakeOver = 1;
    c.m_bDriven = 1;
    c.StartFor(3, 10);
    EXPECT_EQ(c.GetSeat(), 3);
    EXPECT_EQ(c.m_nSeconds, 10);
    EXPECT_EQ(c.m_bShown, 1);
    EXPECT_EQ(c.m_bBeep, 1);
    EXPECT_EQ(c.m_bLead, 1);
    EXPECT_EQ(c.m_bDriven, 0);
    EXPECT_EQ(c.m_bTakeOver, 0);

    c.m_bDriven = 1;
    // SetMode(0) is what turns the lead mark off, and Start leaves it so. Start also takes its
    // time from the table's thinking seconds, 25 here, where StartFor is given the seconds by its
    // caller.
    c.SetMode(0);
    c.Start(2); // keeps beep, lead and driven
    EXPECT_EQ(c.GetSeat(), 2);
    EXPECT_EQ(c.m_nSeconds, 25);
    EXPECT_EQ(c.m_bBeep, 1);
    EXPECT_EQ(c.m_bLead, 0);
    EXPECT_EQ(c.m_bDriven, 1);
    c.Tick();
    EXPECT_EQ(c.m_nSeconds, 24);

    c.Clear();
    EXPECT_EQ(c.m_nSeconds + c.m_nSeat + c.m_bShown + c.m_bBeep + c.m_bLead + c.m_bDriven +
                  c.m_bTakeOver,
              0);
}

TEST_F(SeatFixture, ClockStandsAtItsRegionAndAboveTheOwnSeat) {
    CSeatClock& c = panels->Clock();
    for (int v = 0; v < 5; ++v) {
        TableRect region;
        // Views 0 to 4 have layout regions of their own, "130" to "134", and the clock fills them
        // exactly.
        ASSERT_TRUE(view->Layout().GetControlRect("13" + std::to_string(v), region)) << v;
        const TableRect r = c.GetRect(v);
        EXPECT_EQ(r.left, region.left) << v;
        EXPECT_EQ(r.top, region.top) << v;
        EXPECT_EQ(r.right, region.right) << v;
        EXPECT_EQ(r.bottom, region.bottom) << v;
    }
    TableRect own;
    ASSERT_TRUE(view->Layout().GetControlRect("135", own));
    const TableRect r = c.GetRect(5);
    EXPECT_EQ(r.left, own.left);
    EXPECT_EQ(r.right, own.right);
    // For the own seat, region "135" gives the left and right edges only. The clock is lifted
    // above it, from 46 to 22 pixels over its top, which makes it 24 high.
    EXPECT_EQ(r.top, own.top - 46);
    EXPECT_EQ(r.bottom, own.top - 22);
    EXPECT_TRUE(c.GetRect(-1).IsEmpty());
    EXPECT_TRUE(c.GetRect(6).IsEmpty());
}

TEST_F(SeatFixture, ClockShowsTwoDigitsFromTheStrip) {
    const QImage strip = MakeClockDigitStrip();
    ASSERT_EQ(strip.size(), QSize(130, 23));
    // Each digit cell holds some digit colour and some green.
    for (int d = 0; d < 10; ++d) {
        const TableRect cell = TableRect::FromSize(13 * d, 0, 13, 23);
        EXPECT_GT(CountColour(strip, cell, qRgb(0, 255, 0)), 0) << d;
        // A cell that was wholly green would hold no digit. Green is the key colour that drawing
        // leaves out, so it must be present but not fill the cell.
        EXPECT_LT(CountColour(strip, cell, qRgb(0, 255, 0)), 13 * 23) << d;
    }
    struct Case {
        int seconds;
        int first, second; // digits shown, -1 for none
    };
    // A value below ten shows a leading 0. For -3 the first place stays empty and the second shows
    // 3, so a clock that ran past zero draws no cell from outside the strip.
    const std::vector<Case> cases = {{7, 0, 7}, {42, 4, 2}, {0, 0, 0}, {-3, -1, 3}};
    CSeatClock& c = panels->Clock();
    for (const Case& k : cases) {
        c.StartFor(2, k.seconds);
        QImage canvas = Solid(1000, 700, qRgb(0, 0, 0));
        {
            // The braces end the painter before the canvas is read.
            QPainter p(&canvas);
            c.Draw(p);
        }
        const TableRect r = c.GetRect(2);
        const int digits[2] = {k.first, k.second};
        for (int i = 0; i < 2; ++i) {
            int mismatches = 0;
            for (int y = 0; y < 23; ++y) {
                for (int x = 0; x < 13; ++x) {
                    // The second digit starts 14 pixels after the first: a cell of 13 and a gap of
                    // 1.
                    const QRgb got = Rgb(canvas, r.left + 14 * i + x, r.top + y);
                    QRgb want = 0;
                    if (digits[i] >= 0) {
                        const QRgb src = Rgb(strip, 13 * digits[i] + x, y);
                        // A green pixel of the strip is not drawn, so the black of the canvas must
                        // still be there. For an empty place, want stays 0 and the whole cell must
                        // be black.
                        want = src == 0x00FF00 ? 0 : src;
                    }
                    mismatches += got == want ? 0 : 1;
                }
            }
            EXPECT_EQ(mismatches, 0) << k.seconds << " digit " << i;
        }
    }
}

TEST_F(SeatFixture, HiddenClockShowsTheTableBeneath) {
    CSeatClock& c = panels->Clock();
    c.StartFor(2, 30);
    QImage shown = Paint();
    const TableRect r = c.GetRect(2);
    EXPECT_GT(CountColour(shown, TableRect::FromSize(r.left, r.top, 27, 23), kCloth), 0);
    // The two digits cover 13 + 1 + 13 = 27 pixels. Some cloth must show between the strokes, but
    // not over the whole area.
    EXPECT_LT(CountColour(shown, TableRect::FromSize(r.left, r.top, 27, 23), kCloth), 27 * 23);
    c.m_bShown = 0;
    // Repaint alone has to restore the table under the digits, so the picture is taken with
    // Snapshot and not with a full Paint.
    c.Repaint();
    const QImage hidden = view->Snapshot();
    EXPECT_EQ(CountColour(hidden, TableRect::FromSize(r.left, r.top, 27, 23), kCloth), 27 * 23);
}

// ---- painted panels -------------------------------------------------------------------------

TEST_F(SeatFixture, PanelNameShowsTheCardCountAndScoreInTheirColours) {
    ShowCards(2, 27);
    ShowCards(0, 0);
    Paint();
    // With own chair 0, view 2 is chair 3. The card count follows the name in brackets, and a seat
    // without cards shows the bare name.
    EXPECT_EQ(panels->Seat(2).strText, "玩家3(27)");
    EXPECT_EQ(panels->Seat(0).strText, "玩家1");
    ShowCards(2, 0); // keep card faces out of the colour counts below

    struct Case {
        int highlight;
        int score;
        bool yellow, white;
    };
    // The name is white on an unlit seat and yellow on a lit one, while a score other than 0 is
    // yellow in both. Unlit with score 5 therefore shows both colours, and a score of 0 is not
    // drawn.
    const std::vector<Case> cases = {
        {0, 0, false, true}, {1, 0, true, false}, {0, 5, true, true}, {1, -5, true, false}};
    for (const Case& k : cases) {
        for (int chair = 0; chair < kChairCount; ++chair) {
            panels->SetSeatValue(chair, k.score);
        }
        panels->SetAllFlag(k.highlight);
        const QImage image = Paint();
        // Takes one strip that runs down, one that runs up and the two level ones, so all three
        // text directions are covered.
        for (int v : {0, 2, 3, 5}) {
            const TableRect r = panels->SeatRect(v);
            ASSERT_FALSE(r.IsEmpty()) << v;
            EXPECT_GT(CountColour(image, r, kStripColour), 0) << v;
            EXPECT_EQ(CountColour(image, r, kYellow) > 0, k.yellow)
                << "view " << v << " highlight " << k.highlight << " score " << k.score;
            EXPECT_EQ(CountColour(image, r, kWhite) > 0, k.white)
                << "view " << v << " highlight " << k.highlight << " score " << k.score;
        }
    }
}

TEST_F(SeatFixture, ScoreAndUnitEndInsideTheStripsFarEnd) {
    for (int chair = 0; chair < kChairCount; ++chair) {
        panels->SetSeatValue(chair, 12);
    }
    Paint();
    for (int v = 0; v < kChairCount; ++v) {
        const SeatPanel& s = panels->Seat(v);
        const TableRect r = panels->SeatRect(v);
        // The lengths come from the panels' own measuring, so the expected places hold whatever
        // font the machine provides.
        const TextExtent unit = panels->MeasureName(v, "分");
        const TextExtent score = panels->MeasureScore(v, "12");
        if (v == 2 || v == 5) {
            EXPECT_EQ(s.nUnitX, r.right - unit.length - 2) << v;
            EXPECT_EQ(s.nScoreX, r.right - unit.length - score.length - 2) << v;
        } else if (v <= 1) {
            // Views 0 and 1 run downwards, so the unit ends 2 pixels before the bottom. Views 3
            // and 4 run upwards and end the same distance below the top, which is why the sign
            // turns round.
            EXPECT_EQ(s.nUnitY, r.bottom - unit.length - 2) << v;
        } else {
            EXPECT_EQ(s.nUnitY, r.top + unit.length + 2) << v;
        }
    }
}

TEST_F(SeatFixture, LongNamesMakeRoomForTheScore) {
    players[3] = Player(103, "abcdefghijkl"); // 12 bytes: longer than 11
    players[4] = Player(104, "abcdefghijk");  // 11 bytes
    ownChair = 0;
    panels->InitSeatOrder();
    for (int chair = 0; chair < kChairCount; ++chair) {
        panels->SetSeatValue(chair, 50);
    }
    Paint();
    // Centres a given text in the strip. For a name over 11 bytes with a score, the measured text
    // is name, score and unit together, so the name starts further left and leaves room for the
    // score.
    const auto nameX = [&](int v, const std::string& measured) {
        const TableRect r = panels->SeatRect(v);
        return r.left + (r.Width() - panels->MeasureName(v, measured).length) / 2;
    };
    EXPECT_EQ(panels->Seat(2).nNameX, nameX(2, "abcdefghijkl50分"));
    // Chair 4 is at view 3, which runs upwards; its name is measured alone.
    const TableRect r3 = panels->SeatRect(3);
    EXPECT_EQ(panels->Seat(3).nNameY,
              r3.bottom - (r3.Height() - panels->MeasureName(3, "abcdefghijk").length) / 2);
    // Without a score the long name is measured alone.
    panels->SetSeatValue(3, 0);
    Paint();
    EXPECT_EQ(panels->Seat(2).nNameX, nameX(2, "abcdefghijkl"));
}

TEST_F(SeatFixture, ReadyAndAutoPlayPicturesStandByTheirSeats) {
    ownChair = 0;
    for (int chair = 0; chair < kChairCount; ++chair) {
        panels->MarkReady(chair);
    }
    panels->SetAutoPlayMark(0, 1);
    const QImage image = Paint();
    for (int v = 0; v < kChairCount; ++v) {
        const TableRect r = panels->SeatRect(v);
        // ReadyAnchor gives the picture's top left corner. The count below takes 79 by 32 pixels
        // from inside the picture of 81 by 34, leaving out a border of one pixel.
        const QPoint at = CSeatPanels::ReadyAnchor(v, r);
        EXPECT_EQ(panels->Seat(v).nReadyX, at.x()) << v;
        EXPECT_EQ(panels->Seat(v).nReadyY, at.y()) << v;
        EXPECT_EQ(
            CountColour(image, TableRect::FromSize(at.x() + 1, at.y() + 1, 79, 32), kReadyColour),
            79 * 32)
            << v;
    }
    const TableRect r2 = panels->SeatRect(2);
    EXPECT_EQ(CSeatPanels::ReadyAnchor(2, r2), QPoint(r2.right - r2.Width() / 2 - 39, 132));
    // Above the partner's seat the height is fixed at 132: moving the strip by 300 pixels leaves
    // it as it was, while the horizontal place follows the strip's middle.
    EXPECT_EQ(CSeatPanels::ReadyAnchor(2, r2.Offset(50, 300)).y(), 132);
    EXPECT_EQ(CSeatPanels::ReadyAnchor(0, TableRect::FromSize(0, 300, 24, 201)),
              QPoint(109, 300 + 100 - 21));
    // The right side is reckoned from the bottom edge, 501 - 100 - 21 = 380, the left from the
    // top, 300 + 100 - 21 = 379. Half of 201 is cut to 100, so the two sides differ by one pixel.
    EXPECT_EQ(CSeatPanels::ReadyAnchor(3, TableRect::FromSize(976, 300, 24, 201)),
              QPoint(1000 - 189, 501 - 100 - 21));

    const TableRect own = panels->SeatRect(5);
    // The automatic-play picture belongs to the own seat: it starts 65 pixels left of the strip's
    // middle and 292 above its top.
    const int l = own.left + own.Width() / 2 - 65;
    EXPECT_EQ(CountColour(image, TableRect::FromSize(l, own.top - 292, 150, 34), kAutoColour),
              150 * 34);
    EXPECT_EQ(panels->NoBigglerPosition(), QPoint(own.left + own.Width() / 2 - 55, own.top - 173));
    // Another seat's automatic play shows no picture.
    panels->SetAutoPlayMark(0, 0);
    panels->SetAutoPlayMark(1, 1);
    EXPECT_EQ(CountColour(Paint(), TableRect::FromSize(l, own.top - 292, 150, 34), kAutoColour), 0);
}

TEST_F(SeatFixture, ReadyMarkAppearsAtOnce) {
    ownChair = 0;
    Paint();
    panels->MarkReady(3); // view 2
    // Snapshot without Paint: MarkReady has to repaint the picture's area by itself, and the whole
    // 81 by 34 must be there.
    const QImage image = view->Snapshot();
    const QPoint at = CSeatPanels::ReadyAnchor(2, panels->SeatRect(2));
    EXPECT_EQ(CountColour(image, TableRect::FromSize(at.x(), at.y(), 81, 34), kReadyColour),
              81 * 34);
}

// ---- waiting pictures -----------------------------------------------------------------------

TEST_F(SeatFixture, WaitingPicturesAreCentredInTheOwnPlayAreaWhileShown) {
    state.SetStatus(TS_WAITING_JINGGONG);
    TableRect played;
    ASSERT_TRUE(view->Layout().GetControlRect("125", played));
    // The waiting pictures are centred in the own play region moved up by 10 pixels, so the
    // expected place starts from the moved rectangle.
    played = played.Offset(0, -10);
    const int x = played.left + (played.Width() - 40) / 2;
    const int y = played.top + (played.Height() - 20) / 2;
    // The first two rows of the test picture are white, the see-through colour, so they are
    // checked apart from the 18 solid rows below.
    const TableRect body = TableRect::FromSize(x, y + 2, 40, 18);
    const TableRect top = TableRect::FromSize(x, y, 40, 2);

    EXPECT_EQ(CountColour(Paint(), body, kWaitColour), 0);
    panels->m_bWaitShown = 1;
    QImage image = Paint();
    EXPECT_EQ(CountColour(image, body, kWaitColour), 40 * 18);
    EXPECT_EQ(CountColour(image, top, kWhite), 0); // the white rows are see-through
    // Painting stores the rectangle it used, and HideWait can then clear the picture without a
    // full paint.
    EXPECT_EQ(panels->m_rcWait.left, x);
    EXPECT_EQ(panels->m_rcWait.top, y);

    panels->HideWait();
    EXPECT_EQ(panels->m_bWaitShown, 0);
    EXPECT_EQ(CountColour(view->Snapshot(), body, kWaitColour), 0);

    // "wait2" stays hidden while the return marks are up.
    panels->m_bWait2Shown = 1;
    panels->m_bMarksShown = 1;
    EXPECT_EQ(CountColour(Paint(), body, kWait2Colour), 0);
    panels->EraseMarks();
    EXPECT_EQ(panels->m_bMarksShown, 0);
    // Erasing the marks frees the place, and RedrawWait2 then paints the picture, whose own flag
    // stayed set all along.
    panels->RedrawWait2();
    EXPECT_EQ(CountColour(view->Snapshot(), body, kWait2Colour), 40 * 18);
    panels->HideWait2();
    EXPECT_EQ(CountColour(view->Snapshot(), body, kWait2Colour), 0);
}

TEST_F(SeatFixture, DetachedPanelsPaintNothingInTheView) {
    panels->SetView(nullptr);
    state.SetStatus(TS_WAITING_JINGGONG);
    panels->m_bWaitShown = 1;
    // With no view attached the panels have no part in the view's paint, so neither strip nor
    // waiting picture appears, although the status and the flag ask for it.
    const QImage image = Paint();
    const TableRect r = panels->SeatRect(5);
    EXPECT_EQ(CountColour(image, r, kStripColour), 0);
    panels->MarkReady(2); // no view: nothing to repaint, no crash
    EXPECT_EQ(panels->Seat(ChairToView(2)).bReady, 1);
}

TEST_F(SeatFixture, PanelsOutliveTheirView) {
    view.reset();
    // The panels must notice by themselves that the view is gone. The calls below would otherwise
    // repaint or start a timer through a dead pointer, while their changes to the seat records
    // still take effect.
    EXPECT_EQ(panels->GetView(), nullptr);
    panels->MarkReady(1);
    panels->ResetForRound();
    panels->Clock().Repaint();
    EXPECT_EQ(panels->Seat(0).bReady, 0);
    // The table record was never filled in this test, so the reset takes 0 points for the chair.
    EXPECT_EQ(panels->Seat(0).nScore, 0);
}

} // namespace
} // namespace krel
