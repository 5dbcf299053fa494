// Card pictures and the card painter: picture sizes and masks, which picture each card
// takes, the same-value counts, bomb sizes, the centre card, stacking order and the
// layers of the repaints at once.

#include "game/table/CardPainter.h"
#include "game/table/CardPictures.h"
#include "platform/qt/Color.h"
#include "platform/qt/qt_test_app.h"
#include "table_test_util.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace krel {
namespace {

using namespace tabletest;

// Background colour of the test images; a pixel that still has it counts as unpainted.
constexpr QRgb kCloth = qRgb(0, 64, 0);

// Loads the pictures once and shares them read-only between the tests. The Qt application is set
// up first, inside the initialiser, so a caller need not do it.
const CCardPictures& Pack() {
    static CCardPictures pictures = [] {
        test::EnsureQtApp();
        CCardPictures p;
        p.Load();
        return p;
    }();
    return pictures;
}

QImage Cloth(int w = 1000, int h = 700) {
    // Without an alpha channel the stored colours are opaque, so painted pixels can be compared
    // exactly.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kCloth);
    return image;
}

// True when the block at (x, y) of the image shows the picture through its mask: the
// picture where the mask is black, the cloth where it is white (unless cardOnly, for a card
// whose open corners show the cards beneath).
bool ShowsPicture(const QImage& image, int x, int y, int pictureId, int maskId,
                  bool cardOnly = false) {
    const QImage& pic = Pack().Get(pictureId);
    const QImage& mask = Pack().Get(maskId);
    if (pic.isNull() || mask.isNull()) {
        return false;
    }
    // Walks the mask's size, so the picture must be at least as large as its mask and the block
    // must lie inside the image.
    for (int dy = 0; dy < mask.height(); ++dy) {
        for (int dx = 0; dx < mask.width(); ++dx) {
            // The masks are black and white, so the red channel alone tells card from open corner.
            const bool onCard = qRed(mask.pixel(dx, dy)) == 0;
            if (cardOnly && !onCard) {
                continue;
            }
            const QRgb want = onCard ? pic.pixel(dx, dy) : kCloth;
            // Compares the colour bytes and leaves out alpha, which may differ between image
            // formats.
            if ((image.pixel(x + dx, y + dy) & 0xFFFFFF) != (want & 0xFFFFFF)) {
                return false;
            }
        }
    }
    return true;
}

int CountColour(const QImage& image, const QRect& rect, QRgb colour) {
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The rectangle
    // must lie within the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
        }
    }
    return n;
}

bool Untouched(const QImage& image, const QRect& rect) {
    // One pixel of another colour makes the count fall short of the area.
    return CountColour(image, rect, kCloth) == rect.width() * rect.height();
}

// A digit strip whose digit d is a solid block of its own colour.
QRgb DigitColour(int d) {
    // Red alone tells the digits apart: 0 gives 10, 5 gives 110 and 9 gives 190. None of these
    // colours equals the cloth or the strip's magenta.
    return qRgb(20 * d + 10, 200, 100);
}
QImage DigitStrip() {
    QImage strip(330, 33, QImage::Format_RGB32);
    strip.fill(qRgb(255, 0, 255));
    QPainter p(&strip);
    for (int d = 0; d < 10; ++d) {
        // Each cell is 33 pixels wide with its block at 4 to 28, so digit 5 fills x 169 to 193.
        // The magenta border around it shows whether the key colour is left out.
        p.fillRect(33 * d + 4, 4, 25, 25, QColor(DigitColour(d)));
    }
    return strip;
}

// The painter is tied to the fixture's cards, which the base class builds first. Tests may change
// the cards afterwards and the painter shows the new state.
struct PaintFixture : TableFixture {
    PaintFixture() : painter(cards, Pack()) {}
    // Makes a shown slot; x and y are offsets from the corner of the rectangle the card is drawn
    // in.
    CARD_SLOT Slot(CardId card, int faceUp = 1, int x = 0, int y = 0) const {
        CARD_SLOT s;
        s.nCard = card;
        s.bShow = 1;
        s.bFaceUp = faceUp;
        s.nX = x;
        s.nY = y;
        return s;
    }
    CCardPainter painter;
};

TEST(CardPicturesTest, EveryPictureOfThePackHasItsSizeAndMasksLeaveTheCornersOpen) {
    const CCardPictures& pack = Pack();
    struct Range {
        int first;
        int count;
        int w;
        int h;
    };
    // First id, number of ids, width and height. A full set has 54 faces, indexes 0 to 53, so the
    // large faces run from 28600 to 28653; the two ids from 28714 are the side jokers for the
    // other way round.
    const Range ranges[] = {
        {28600, 54, 71, 96}, {28660, 54, 68, 50}, {28714, 2, 68, 50}, {28720, 54, 50, 68},
        {28597, 1, 71, 96},  {28598, 1, 68, 50},  {28599, 1, 50, 68}, {28788, 1, 71, 96},
        {28789, 1, 68, 50},  {28790, 1, 50, 68},  {28792, 1, 50, 68},
    };
    for (const Range& r : ranges) {
        for (int id = r.first; id < r.first + r.count; ++id) {
            const QImage& image = pack.Get(id);
            ASSERT_FALSE(image.isNull()) << id;
            EXPECT_EQ(image.width(), r.w) << id;
            EXPECT_EQ(image.height(), r.h) << id;
        }
    }
    // These are checked for presence only, without a size.
    for (int id : {28596, 28785, 28786, 28787, 28791}) {
        EXPECT_TRUE(pack.Has(id)) << id;
    }
    EXPECT_FALSE(pack.Has(28601 + 200));
    for (int id : {kLargeMask, kSideMask, kSmallMask}) {
        const QImage& m = pack.Get(id);
        const int w = m.width() - 1;
        const int h = m.height() - 1;
        for (QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)}) {
            // White is open and black is card. The centre and the middle of the top edge are black
            // as well, so the opening is limited to the corners and does not run along the edge.
            EXPECT_EQ(m.pixel(corner) & 0xFFFFFF, 0xFFFFFFu) << id;
        }
        EXPECT_EQ(m.pixel(w / 2, h / 2) & 0xFFFFFF, 0u) << id;
        EXPECT_EQ(m.pixel(w / 2, 0) & 0xFFFFFF, 0u) << id;
    }
    // Faces differ from each other, and the other-way jokers from the ordinary ones.
    EXPECT_NE(pack.Get(28600), pack.Get(28601));
    EXPECT_NE(pack.Get(28713), pack.Get(28715));
    EXPECT_NE(pack.Get(28712), pack.Get(28714));
}

TEST(CardPicturesTest, FolderSourceLoadsWhatItHasAndLeavesTheRestEmpty) {
    test::EnsureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file name is the picture id. PNG keeps pixels exactly, so the loaded picture can be
    // compared for equality.
    ASSERT_TRUE(Pack().Get(28600).save(dir.filePath("28600.png")));
    CCardPictures pictures;
    EXPECT_EQ(pictures.Load(dir.path().toStdString()), 1);
    EXPECT_EQ(pictures.Get(28600), Pack().Get(28600));
    EXPECT_TRUE(pictures.Get(28601).isNull());
    CCardPictures none;
    // A folder that does not exist counts as one without pictures: the result is 0, with no other
    // sign of failure.
    EXPECT_EQ(none.Load(dir.filePath("missing").toStdString()), 0);
}

TEST(CardPicturesTest, GeneratorReproducesTheBuiltInPack) {
    test::EnsureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string root = __FILE__;
    // Cuts the path of this source file before /tests/game/ to get the project root, where the
    // generator is found under tools.
    root = root.substr(0, root.rfind("/tests/game/")) + "/";
    // The paths are quoted for the shell in case they contain spaces, and the script's output is
    // dropped; its exit code decides whether the test goes on.
    const std::string command = "python3 '" + root + "tools/make_cards.py' '" +
                                dir.path().toStdString() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    CCardPictures made;
    // The count is checked before the pictures, so an incomplete set is reported as such.
    EXPECT_EQ(made.Load(dir.path().toStdString()),
              static_cast<int>(CCardPictures::PictureIds().size()));
    for (int id : CCardPictures::PictureIds()) {
        EXPECT_EQ(made.Get(id), Pack().Get(id)) << id;
    }
}

TEST(CardPicturesTest, PictureIdsByTypeAndIndex) {
    struct Case {
        int type;
        int k;
        bool alt;
        int face;
    };
    // A face id is the first id of the type plus k, such as 28720 + 7 = 28727. The alternative
    // flag matters for side jokers alone: 53 becomes 28714 + 1 = 28715, while side card 51 and the
    // small and large jokers keep their ids. An index outside 0 to 53 or an unknown type gives -1.
    const Case cases[] = {
        {kPaintSide, 0, false, 28660},
        {kPaintSide, 53, false, 28713},
        {kPaintSide, 53, true, 28715},
        {kPaintSide, 52, true, 28714},
        {kPaintSide, 51, true, 28711},
        {kPaintSmall, 53, true, 28773},
        {kPaintSmall, 7, false, 28727},
        {kPaintLarge, 52, true, 28652},
        {kPaintLarge, 54, false, -1},
        {kPaintLarge, -1, false, -1},
        {3, 0, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCardPictures::FaceId(c.type, c.k, c.alt), c.face) << c.type << " " << c.k;
    }
    EXPECT_EQ(CCardPictures::BackId(kPaintSide), 28789);
    EXPECT_EQ(CCardPictures::BackId(kPaintSmall), 28790);
    EXPECT_EQ(CCardPictures::BackId(kPaintLarge), 28788);
    EXPECT_EQ(CCardPictures::MaskId(kPaintSide), 28598);
    EXPECT_EQ(CCardPictures::MaskId(kPaintSmall), 28599);
    EXPECT_EQ(CCardPictures::MaskId(kPaintLarge), 28597);
}

TEST(CardPicturesTest, FlyingCardSetHoldsTheLargeFacesAndMask) {
    test::EnsureQtApp();
    CCardBitmaps bitmaps;
    EXPECT_EQ(bitmaps.m_nCurrentPath, -1);
    bitmaps.Load();
    EXPECT_EQ(bitmaps.m_Faces[0], Pack().Get(28600));
    EXPECT_EQ(bitmaps.m_Faces[53], Pack().Get(28653));
    // The second entry of this pair is the large mask.
    EXPECT_EQ(bitmaps.m_Pair1[1], Pack().Get(28597));
    for (const auto& size : bitmaps.m_Size) {
        EXPECT_EQ(size[0], 71);
        EXPECT_EQ(size[1], 96);
    }
}

TEST(CardPainterTest, CardsTakeThePictureOfTheirTypeThroughItsMask) {
    struct Case {
        const char* what;
        int type;
        CardId card;
        int faceUp;
        bool alt;
        int picture;
        int mask;
    };
    // The hundreds of a code are dropped to find the face: 313 is index 13, giving 28660 + 13 =
    // 28673, and 253 is index 53, the big joker. A face-down card takes the back of its type
    // whatever its code and direction.
    const Case cases[] = {
        {"large face", kPaintLarge, 105, 1, false, 28605, 28597},
        {"large back", kPaintLarge, 105, 0, false, 28788, 28597},
        {"side face", kPaintSide, 313, 1, false, 28673, 28598},
        {"side big joker", kPaintSide, 253, 1, false, 28713, 28598},
        {"side big joker other way", kPaintSide, 253, 1, true, 28715, 28598},
        {"side back", kPaintSide, 3, 0, true, 28789, 28598},
        {"small face", kPaintSmall, 52, 1, true, 28772, 28599},
        {"small back", kPaintSmall, 52, 0, false, 28790, 28599},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        QImage image = Cloth();
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&image);
            f.painter.DrawCard(p, TableRect{100, 200, 300, 400}, c.type,
                               f.Slot(c.card, c.faceUp, 7, 9), c.alt);
        }
        // The slot's offset is added to the rectangle's corner: 100 + 7 and 200 + 9.
        EXPECT_TRUE(ShowsPicture(image, 107, 209, c.picture, c.mask)) << c.what;
    }
}

TEST(CardPainterTest, HiddenSlotsAndCodesOfNoCardPaintNothing) {
    PaintFixture f;
    QImage image = Cloth();
    {
        QPainter p(&image);
        CARD_SLOT hidden = f.Slot(5);
        hidden.bShow = 0;
        f.painter.DrawCard(p, TableRect{10, 10, 90, 110}, kPaintLarge, hidden, false);
        // Codes 54 and 99 lie past the last index of a deck. Code 600 would be index 0 by its last
        // two digits, so it is refused for its hundreds, as is 12345.
        for (CardId bad : {-1, -2, 54, 99, 600, 12345}) {
            f.painter.DrawCard(p, TableRect{10, 10, 90, 110}, kPaintLarge, f.Slot(bad), false);
        }
        // The card is valid here, but 7 is not a paint type.
        f.painter.DrawCard(p, TableRect{10, 10, 90, 110}, 7, f.Slot(5), false);
    }
    EXPECT_TRUE(Untouched(image, QRect(0, 0, 200, 200)));
}

TEST(CardPainterTest, ViewsThreeAndFourTakeTheOtherWayJokers) {
    for (int view : {0, 1, 2, 3, 4}) {
        PaintFixture f;
        f.cards.m_HandSlots[view][0] = f.Slot(53);
        QImage image = Cloth();
        {
            QPainter p(&image);
            f.painter.DrawSeatHand(p, view, TableRect{50, 60, 400, 400});
        }
        const int type = CCardPainter::TypeOfView(view);
        // The same big joker gives three pictures: 28773 in the small set for view 2, 28715 for
        // views 3 and 4, and 28713 for views 0 and 1.
        const int face = view == 2 ? 28773 : (view >= 3 ? 28715 : 28713);
        EXPECT_EQ(type, view == 2 ? kPaintSmall : kPaintSide);
        EXPECT_TRUE(ShowsPicture(image, 50, 60, face, CCardPictures::MaskId(type))) << view;
    }
    EXPECT_EQ(CCardPainter::TypeOfView(5), kPaintLarge);
}

TEST(CardPainterTest, SameValueCountIsPrintedOnlyOnLargeFacesWithACount) {
    // The painter's colour constant is converted through ToQColor() so that it can be compared
    // with image pixels.
    const QRgb green = ToQColor(kSameCountColor).rgb();
    struct Case {
        int sameCount;
        bool printed;
    };
    for (const Case& c : {Case{1, true}, Case{3, true}, Case{0, false}}) {
        PaintFixture f;
        CARD_SLOT slot = f.Slot(Card(F7, S));
        slot.nSameCount = c.sameCount;
        QImage image = Cloth();
        {
            QPainter p(&image);
            f.painter.DrawCard(p, TableRect{100, 100, 400, 400}, kPaintLarge, slot, false);
            // The same slot is drawn small with a count of 2, so a missing number there comes from
            // the type and not from a zero count.
            slot.nSameCount = 2;
            f.painter.DrawCard(p, TableRect{300, 100, 600, 400}, kPaintSmall, slot, false);
        }
        // The text stands at (corner x + 2, corner y + 75), below the face's own marks.
        EXPECT_EQ(CountColour(image, QRect(102, 175, 30, 20), green) > 0, c.printed) << c.sameCount;
        // Searches the whole small card, since no count may appear anywhere on it.
        EXPECT_EQ(CountColour(image, QRect(300, 100, 50, 68), green), 0);
    }
}

TEST(CardPainterTest, OwnHandCountsMarkTheFirstCardOfEachValue) {
    PaintFixture f;
    f.SetOwnHand({Card(F9, D), Card(F9, S), Card(F9, H), Card(FK, C)});
    f.cards.UpdateSameCounts();
    std::vector<int> counts;
    for (const CARD_SLOT& s : f.cards.m_HandSlots[kOwnView]) {
        if (s.bShow) {
            counts.push_back(s.nSameCount);
        }
    }
    // Sorted or not, exactly one card per value carries its count.
    std::sort(counts.begin(), counts.end());
    // Three nines give 3 on one card and 0 on the other two, and the single king gives 1. A value
    // held once is counted too.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 3}));
}

TEST(CardPainterTest, BombSizeIsPrintedFromTheDigitStrip) {
    struct Case {
        int cards;
        std::vector<int> digits;
    };
    // Number of equal cards and the digits expected. A size is printed from five cards on, so 3
    // and 4 give none; 12 gives a 1 in the first cell and a 2 in the next.
    const Case cases[] = {{4, {}}, {5, {5}}, {9, {9}}, {12, {1, 2}}, {3, {}}};
    for (const Case& c : cases) {
        PaintFixture f;
        f.painter.SetDigits(DigitStrip());
        f.cards.SetPlay(1, c.cards, List(Many(F8, c.cards)));
        TableRect r;
        f.cards.GetPlayBounds(1, r);
        // A play without bounds has no place for digits, so the test stops here instead of
        // checking cells at a meaningless position.
        ASSERT_FALSE(r.IsEmpty());
        QImage image = Cloth();
        {
            QPainter p(&image);
            f.painter.DrawPlayCount(p, 1);
        }
        // Looks at three cells although two digits are the most expected, so a surplus digit is
        // noticed.
        for (int i = 0; i < 3; ++i) {
            const QRect cell(r.left + 2 + 33 * i, r.top + 60, 33, 33);
            if (i < static_cast<int>(c.digits.size())) {
                // The centre is 16 pixels into the cell, inside the block at 4 to 28, while the
                // top left corner lies in the magenta border.
                EXPECT_EQ(image.pixel(cell.center()) & 0xFFFFFF,
                          DigitColour(c.digits[i]) & 0xFFFFFF)
                    << c.cards << " digit " << i;
                // The key colour of the strip leaves the table as it was.
                EXPECT_EQ(image.pixel(cell.topLeft()) & 0xFFFFFF, kCloth & 0xFFFFFF);
            } else {
                EXPECT_TRUE(Untouched(image, cell)) << c.cards << " digit " << i;
            }
        }
    }
}

TEST(CardPainterTest, MixedPlaysAndNoDigitsPrintNoSize) {
    PaintFixture f;
    // Five cards are enough for a size, but their values differ, so this is no bomb.
    f.cards.SetPlay(0, 5, List({Card(F3), Card(F4), Card(F5), Card(F6), Card(F7)}));
    f.painter.SetDigits(DigitStrip());
    QImage image = Cloth();
    {
        QPainter p(&image);
        f.painter.DrawPlayCount(p, 0);
        f.painter.SetDigits(QImage());
        // Six queens would print a 6; an empty strip is what keeps the number away.
        f.cards.SetPlay(2, 6, List(Many(FQ, 6)));
        f.painter.DrawPlayCount(p, 2);
        // Face-down plays have no kind.
        f.painter.SetDigits(DigitStrip());
        f.cards.SetPlay(4, 6, List(std::vector<CardId>(6, kFaceDownCard)));
        // Makes sure that six cards really lie there, so that nothing printed is not just the
        // result of an empty play.
        ASSERT_EQ(f.cards.CountPlayCards(4), 6);
        f.painter.DrawPlayCount(p, 4);
    }
    EXPECT_TRUE(Untouched(image, image.rect()));
}

TEST(CardPainterTest, CentreCardByModeAndFace) {
    struct Case {
        const char* what;
        int large;
        int faceUp;
        int picture; // 0: nothing painted
        int mask;
        int dx;
        int dy;
    };
    // In small mode the card stands 10 pixels right and 14 down from the rectangle's corner and is
    // painted only face down; turned up, it leaves the table bare. In large mode it fills the
    // rectangle from its corner, and card 40 gives picture 28640.
    const Case cases[] = {
        {"small face down", 0, 0, 28792, 28599, 10, 14},
        {"small face up", 0, 1, 0, 0, 10, 14},
        {"large face up", 1, 1, 28600 + 40, 28597, 0, 0},
        {"large face down", 1, 0, 28788, 28597, 0, 0},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        f.cards.SetCentreCard(40);
        f.cards.ShowCentreCard(1);
        f.cards.SetShowMode(c.large);
        f.cards.SetCentreCardFaceUp(c.faceUp);
        // The rectangle is asked for after the mode and face are set, so it belongs to the state
        // being painted.
        TableRect r;
        f.cards.GetCentreCardRect(r);
        QImage image = Cloth();
        {
            QPainter p(&image);
            f.painter.DrawCentreCards(p);
        }
        if (c.picture == 0) {
            EXPECT_TRUE(Untouched(image, image.rect())) << c.what;
        } else {
            EXPECT_TRUE(ShowsPicture(image, r.left + c.dx, r.top + c.dy, c.picture, c.mask))
                << c.what;
        }
    }
}

TEST(CardPainterTest, DealPilePaintsItsFaceDownSlotsWithSlotZeroOnTop) {
    PaintFixture f;
    // Empties the pile first, so that the three slots set below are all there is to paint.
    for (CARD_SLOT& s : f.cards.m_DeckSlots) {
        s = CARD_SLOT{};
    }
    f.cards.m_DeckSlots[0] = f.Slot(1, 0, 0, 0);
    f.cards.m_DeckSlots[1] = f.Slot(2, 0, 20, 0);
    f.cards.m_DeckSlots[2] = f.Slot(3, 1, 60, 60); // face up: not part of the pile
    TableRect r;
    f.cards.GetDeckRect(r);
    QImage image = Cloth();
    {
        QPainter p(&image);
        f.painter.DrawTableCentre(p);
    }
    // Checks the card area alone, because slot 1 shows through the open corners on the right of
    // slot 0.
    EXPECT_TRUE(ShowsPicture(image, r.left, r.top, 28792, 28599, true));
    EXPECT_FALSE(ShowsPicture(image, r.left + 20, r.top, 28792, 28599, true)); // under slot 0
    // Slot 0 covers x 0 to 49 and slot 1 covers 20 to 69, so the last column of slot 1, at 20 + 49
    // = 69, is still visible.
    EXPECT_EQ(image.pixel(r.left + 20 + 49, r.top + 30), Pack().Get(28792).pixel(49, 30));
    // Slot 2 would reach from 60 to 109 across and from 60 to 127 down. This part of it lies clear
    // of the other two cards, so it must still be cloth.
    EXPECT_TRUE(Untouched(image, QRect(r.left + 60 + 30, r.top + 60 + 20, 20, 40)));
}

TEST(CardPainterTest, PlayedCardsWithTheGreaterXLieOnTopInEveryView) {
    for (int view : {0, 1, 2, 3, 4, 5}) {
        PaintFixture f;
        f.cards.SetPlay(view, 2, List({Card(F3, D), Card(FA, S)}));
        TableRect area;
        f.cards.GetSeatPanelRect(view, area);
        // Finds the shown slot with the greatest x by position instead of assuming where SetPlay()
        // puts each card; at equal x the first one stays.
        int right = -1;
        for (const CARD_SLOT& s : f.cards.m_PlaySlots[view]) {
            if (s.bShow && (right < 0 || s.nX > f.cards.m_PlaySlots[view][right].nX)) {
                // The loop variable is a reference into the slot array, so the difference of the
                // addresses is the slot's index.
                right = static_cast<int>(&s - f.cards.m_PlaySlots[view].data());
            }
        }
        ASSERT_GE(right, 0);
        const CARD_SLOT& top = f.cards.m_PlaySlots[view][right];
        QImage image = Cloth();
        {
            QPainter p(&image);
            f.painter.DrawThrownCards(p, view);
        }
        // The open corners may show the card beneath, so they are left out of the comparison.
        EXPECT_TRUE(ShowsPicture(image, area.left + top.nX, area.top + top.nY,
                                 28600 + CardIndexInDeck(top.nCard), 28597, true))
            << view;
    }
}

// A canvas that paints into a picture of the table and records what was asked.
struct RecordingCanvas : CCardCanvas {
    void PaintNow(const TableRect& rect, const std::function<void(QPainter&)>& layers) override {
        rects.push_back(rect);
        QPainter p(&image);
        // Clipping keeps the rest of the picture as it was, and the fill wipes what was inside.
        // Whatever should still be seen in the rectangle must be painted again by the layers.
        p.setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
        p.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), QColor(kCloth));
        layers(p);
    }
    TableRect SeatPanelRect(int view) const override {
        // Views other than 0 and 2 get an empty rectangle, and so do these two until a test gives
        // them a panel.
        return view == 0 ? panel0 : (view == 2 ? panel2 : TableRect{});
    }
    void DrawSeatPanel(QPainter& dc, int view) override {
        panels.push_back(view);
        (void)dc;
    }
    void InvalidateSeatPanelStrip() override { ++strips; }

    QImage image = Cloth();
    std::vector<TableRect> rects;
    std::vector<int> panels;
    TableRect panel0;
    TableRect panel2;
    int strips = 0;
};

TEST(CardPainterTest, RepaintsAtOnceNeedACanvasAndSomethingToShow) {
    PaintFixture f;
    // These three calls come before SetCanvas() and must return quietly, without a place to paint.
    f.painter.RepaintCentre();
    f.painter.RepaintPlay(1);
    f.painter.RedrawSeat(5);
    RecordingCanvas canvas;
    f.painter.SetCanvas(&canvas);
    f.painter.RepaintPlay(1);    // nothing played
    f.painter.RemovePlayArea(1); // likewise
    // View 9 and seat -1 do not exist; like a view with nothing played, they must not lead to a
    // repaint.
    f.painter.RepaintPlay(9);
    f.painter.RedrawSeat(-1);
    EXPECT_TRUE(canvas.rects.empty());
    f.painter.RepaintCentre();
    TableRect centre;
    f.cards.GetCentreCardRect(centre);
    ASSERT_EQ(canvas.rects.size(), 1u);
    // The centre is repainted although this test has put no card there, and with exactly the
    // centre card's rectangle.
    EXPECT_EQ(canvas.rects[0], centre);
}

TEST(CardPainterTest, RepaintPlayShowsTheCardsAndAsksForTheSeatStrip) {
    PaintFixture f;
    RecordingCanvas canvas;
    f.painter.SetCanvas(&canvas);
    f.cards.SetPlay(1, 1, List({Card(FK, H)}));
    TableRect bounds;
    f.cards.GetPlayBounds(1, bounds);
    f.painter.RepaintPlay(1);
    ASSERT_EQ(canvas.rects.size(), 1u);
    // The bounds of a single card begin at the card itself, so the picture is looked for at their
    // corner.
    EXPECT_EQ(canvas.rects[0], bounds);
    EXPECT_TRUE(ShowsPicture(canvas.image, bounds.left, bounds.top,
                             28600 + CardIndexInDeck(Card(FK, H)), 28597));
    EXPECT_EQ(canvas.strips, 1);
}

TEST(CardPainterTest, RemovePlayAreaClearsTheViewsCardsButKeepsOthersBeneath) {
    PaintFixture f;
    RecordingCanvas canvas;
    f.painter.SetCanvas(&canvas);
    // Views 0 and 1 lie on the same side; put view 0's card where view 1's card is.
    f.cards.SetPlay(1, 1, List({Card(FK, H)}));
    TableRect b1;
    f.cards.GetPlayBounds(1, b1);
    TableRect a0;
    f.cards.GetSeatPanelRect(0, a0);
    f.cards.SetPlay(0, 1, List({Card(F5, C)}));
    // Slot positions count from the seat's panel, so the panel's corner is subtracted. The extra
    // 30 pixels leave a strip of view 1's card uncovered and let the two overlap in the rest of
    // its 71.
    f.cards.m_PlaySlots[0][0].nX = b1.left - a0.left + 30;
    f.cards.m_PlaySlots[0][0].nY = b1.top - a0.top;
    {
        QPainter p(&canvas.image);
        // View 1 is painted first, so its card lies beneath. Both are on the image before the
        // removal, which gives the repaint something to clear.
        f.painter.DrawThrownCards(p, 1);
        f.painter.DrawThrownCards(p, 0);
    }
    f.painter.RemovePlayArea(1);
    ASSERT_EQ(canvas.rects.size(), 1u);
    EXPECT_EQ(canvas.rects[0], b1);
    // The rest of view 0's card is painted again; view 1's card is gone.
    EXPECT_TRUE(ShowsPicture(canvas.image, b1.left + 30, b1.top,
                             28600 + CardIndexInDeck(Card(F5, C)), 28597));
    // This piece lies left of the 30-pixel shift, where only the removed card had been.
    EXPECT_TRUE(Untouched(canvas.image, QRect(b1.left + 4, b1.top + 4, 20, 80)));
}

TEST(CardPainterTest, RedrawSeatOfTheOwnHandCountsValuesAndPaintsTheNearPanels) {
    PaintFixture f;
    RecordingCanvas canvas;
    f.painter.SetCanvas(&canvas);
    f.SetOwnHand({Card(F9, D), Card(F9, S)});
    TableRect own;
    f.cards.GetSeatCardRect(kOwnView, own);
    // The first panel covers the hand's own rectangle, while the second is a tiny one in the
    // table's corner. Only the panel touched by the repaint is expected to be drawn.
    canvas.panel0 = own.Offset(0, 0);
    canvas.panel2 = TableRect{0, 0, 5, 5};
    for (CARD_SLOT& s : f.cards.m_HandSlots[kOwnView]) {
        // A wrong count is planted on purpose; if RedrawSeat() painted without counting again, the
        // 7 would survive.
        s.nSameCount = 7;
    }
    f.painter.RedrawSeat(kOwnView);
    ASSERT_EQ(canvas.rects.size(), 1u);
    EXPECT_EQ(canvas.rects[0], own);
    EXPECT_EQ(canvas.panels, (std::vector<int>{0}));
    int marked = 0;
    for (const CARD_SLOT& s : f.cards.m_HandSlots[kOwnView]) {
        if (s.bShow) {
            // Of the two nines one carries the 2, so exactly one shown slot adds to the sum.
            marked += s.nSameCount == 2 ? 1 : 0;
            EXPECT_NE(s.nSameCount, 7);
        }
    }
    EXPECT_EQ(marked, 1);
    const CARD_SLOT& first = f.cards.m_HandSlots[kOwnView][f.cards.FirstShown(kOwnView)];
    TableRect hand;
    f.cards.GetSeatCardRect(kOwnView, hand);
    // The first card is covered on its right by the second; its left strip shows the face.
    const QImage& face = Pack().Get(28600 + CardIndexInDeck(first.nCard));
    // Row 40 is above the printed count, which begins 75 pixels down, so the plain face is
    // expected here.
    EXPECT_EQ(canvas.image.pixel(hand.left + first.nX + 8, hand.top + first.nY + 40),
              face.pixel(8, 40));
}

TEST(CardPainterTest, RedrawSeatDuringTributeUsesAllSixtyFourSlots) {
    PaintFixture f;
    RecordingCanvas canvas;
    f.painter.SetCanvas(&canvas);
    // The status is set before the slots are prepared and filled, so that the hand is handled as
    // one in tribute from the start.
    f.state.SetStatus(TS_WAITING_JINGGONG);
    f.cards.InitOwnHandSlots();
    f.cards.SetSeatHand64(kOwnView, 1, List({Card(F4, H)}));
    for (int i = 0; i < kHandSlots; ++i) {
        f.cards.m_HandSlots[kOwnView][i].bShow = 0;
    }
    // The card goes in after the loop that hides slots. At index 60 it is counted and painted only
    // if both steps go that far.
    CARD_SLOT& late = f.cards.m_HandSlots[kOwnView][60];
    late = f.Slot(Card(F4, H), 1, 100, 40);
    f.painter.RedrawSeat(kOwnView);
    ASSERT_EQ(canvas.rects.size(), 1u);
    // Slot() sets no count, so the 1 comes from the counting done by RedrawSeat() and shows that
    // it reached slot 60.
    EXPECT_EQ(late.nSameCount, 1);
    TableRect hand;
    f.cards.GetSeatCardRect(kOwnView, hand);
    // The face above the printed count, and the count in its colour below.
    const QImage& face = Pack().Get(28600 + CardIndexInDeck(Card(F4, H)));
    // All three points are at most 60 pixels down, clear of the count printed from 75 on.
    for (QPoint at : {QPoint(35, 30), QPoint(10, 20), QPoint(60, 60)}) {
        EXPECT_EQ(canvas.image.pixel(hand.left + 100 + at.x(), hand.top + 40 + at.y()),
                  face.pixel(at));
    }
    // The count stands 2 right and 75 below the card's corner; with the card at 100 and 40 that
    // makes 102 and 115.
    EXPECT_GT(CountColour(canvas.image, QRect(hand.left + 102, hand.top + 115, 20, 20),
                          ToQColor(kSameCountColor).rgb()),
              0);
}

} // namespace
} // namespace krel
