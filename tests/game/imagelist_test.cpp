// The keyed image list: loading and replacing skin pictures by key, and drawing
// them whole, stretched, with one alpha, or in part.

#include "game/table/KeyedImageList.h"
#include "platform/qt/qt_test_app.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krel {
namespace {

// Red and blue are both 255 and green is 0, so this value means the same colour whichever end of
// the number holds red. It therefore matches kKeyRgb without any conversion.
constexpr ColorRef kKey = 0xFF00FF;
constexpr QRgb kKeyRgb = qRgb(255, 0, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kCloth = qRgb(0, 64, 0);

// Forces the alpha byte to 255. The qRgb constants carry full alpha, so a pixel can then be
// compared with them directly, whatever the image holds in that byte.
QRgb At(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

// The dark green differs from each colour in the test pictures, so an untouched pixel can be told
// from a drawn one.
QImage Cloth(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kCloth);
    return image;
}

class ImageList : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        // QTemporaryDir::path() has no slash at its end, and the tests pass bare file names to
        // Load.
        folder = dir.path().toStdString() + "/";
        // "Ready.png" 3 x 2: red, key, green / blue, red, key.
        QImage ready(3, 2, QImage::Format_RGB32);
        // Indexed as [y][x]. The key stands in a different column in each row, so a picture drawn
        // transposed or shifted fails the pixel checks.
        const QRgb pixels[2][3] = {{kRed, kKeyRgb, kGreen}, {kBlue, kRed, kKeyRgb}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                ready.setPixel(x, y, pixels[y][x]);
        // PNG is lossless, which the exact colour comparisons below depend on.
        ASSERT_TRUE(ready.save(dir.filePath("Ready.png"), "PNG"));
        QImage wide(5, 1, QImage::Format_RGB32);
        wide.fill(kGreen);
        ASSERT_TRUE(wide.save(dir.filePath("wide.bmp"), "BMP"));
        // A PNG under a .bmp name: the format comes from the file.
        ASSERT_TRUE(wide.save(dir.filePath("named.bmp"), "PNG"));
        // Alpha of the file: a fully transparent red pixel.
        QImage clear(1, 1, QImage::Format_ARGB32);
        // ARGB32 is not premultiplied, so the red survives beside an alpha of 0. A premultiplied
        // format would store black here and the 24-bit test could not find red again.
        clear.setPixel(0, 0, qRgba(255, 0, 0, 0));
        ASSERT_TRUE(clear.save(dir.filePath("clear.png"), "PNG"));
        QFile broken(dir.filePath("broken.png"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The bytes begin with the PNG signature, so the file exists and looks like a PNG but has
        // no image data to decode. That is a different failure from a missing file.
        broken.write("\x89PNG\r\n\x1a\n not a picture");
        // QFile buffers its writes; closing puts the bytes on disk before a test loads the file.
        broken.close();
        map.SetFolder(folder);
    }

    QTemporaryDir dir;
    std::string folder;
    CImageMap map;
};

// The pictures are told apart by width: 3 for Ready.png and 5 for wide.bmp.
TEST_F(ImageList, LoadReplacesUnderTheSameKeyAndFailuresKeepTheOldPicture) {
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.Has(kImageReady), 0);
    EXPECT_EQ(map.Get(kImageReady), nullptr);

    EXPECT_TRUE(map.Load("Ready.png", kImageReady));
    EXPECT_EQ(map.Has(kImageReady), 1);
    EXPECT_EQ(map.Get(kImageReady)->width(), 3);
    EXPECT_TRUE(map.Load("wide.bmp", kImageReady));
    // The second load under the same key replaces the entry, so the count stays 1 while the width
    // goes from 3 to 5.
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.Get(kImageReady)->width(), 5);

    for (const char* bad : {"missing.png", "broken.png", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(map.Load(bad, kImageReady));
        EXPECT_EQ(map.GetCount(), 1);
        // An assertion, not an expectation, because the next line dereferences the pointer.
        ASSERT_NE(map.Get(kImageReady), nullptr);
        EXPECT_EQ(map.Get(kImageReady)->width(), 5);
    }
    // A failed load under an unused key must not leave an empty entry behind.
    EXPECT_FALSE(map.Load("broken.png", kImageAutoPlay));
    EXPECT_EQ(map.Has(kImageAutoPlay), 0);

    EXPECT_TRUE(map.Load("named.bmp", kImageAutoPlay));
    EXPECT_TRUE(map.Load("READY.PNG", kImageOwnDigits)); // a name of another case
    EXPECT_EQ(map.GetCount(), 3);
    map.Remove(kImageAutoPlay);
    // Nothing was loaded under 99, so this changes nothing: the count goes from 3 to 2 through the
    // first removal alone.
    map.Remove(99);
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.Has(kImageAutoPlay), 0);
    EXPECT_EQ(map.Has(kImageOwnDigits), 1);
}

TEST_F(ImageList, PathsAreBounded) {
    // Sized from the folder, so that folder and name together come to 600 characters wherever the
    // temporary directory lies.
    const std::string longName(600 - folder.size(), 'a');
    EXPECT_FALSE(map.Load(longName, 1));
    EXPECT_EQ(map.GetCount(), 0);

    CImageMap other;
    other.SetFolder(std::string(300, 'f'));
    // 300 characters go in and the first 259 are kept.
    EXPECT_EQ(std::string(other.GetFolder()), std::string(259, 'f'));
    // A cut never splits a character: 86 three-byte characters are 258 bytes.
    std::string chinese;
    for (int i = 0; i < 90; ++i)
        chinese += "文";
    // 90 characters of three bytes make 270 bytes. A plain cut at 259 would keep one byte of the
    // 87th character, so the cut moves back to 258.
    other.SetFolder(chinese);
    EXPECT_EQ(std::string(other.GetFolder()), chinese.substr(0, 258));
}

TEST_F(ImageList, DrawLeavesTheKeyOutAndStretchesWithoutSmoothing) {
    ASSERT_TRUE(map.Load("Ready.png", kImageReady));
    QImage dest = Cloth(8, 6);
    {
        // The inner block ends the painter before the image is read or assigned again.
        QPainter p(&dest);
        // A width and height of -1 draw the picture at its own 3 x 2, and an alpha of -1 draws it
        // opaque.
        map.Draw(p, kImageReady, 1, 1, -1, -1, kKey, -1);
        map.Draw(p, kImageAutoPlay, 0, 0, -1, -1, kKey, -1); // unset: nothing
    }
    EXPECT_EQ(At(dest, 0, 0), kCloth);
    EXPECT_EQ(At(dest, 1, 1), kRed);
    EXPECT_EQ(At(dest, 2, 1), kCloth);
    EXPECT_EQ(At(dest, 3, 1), kGreen);
    EXPECT_EQ(At(dest, 1, 2), kBlue);
    EXPECT_EQ(At(dest, 3, 2), kCloth);
    // The first column past the right edge, since the picture covers x = 1 to 3.
    EXPECT_EQ(At(dest, 4, 1), kCloth);

    // Twice the size: every pixel becomes a 2 x 2 block, the key ones too.
    dest = Cloth(8, 6);
    {
        QPainter p(&dest);
        map.Draw(p, kImageReady, 0, 0, 6, 4, kKey, -1);
    }
    // The source picture with the key pixels replaced by the cloth. Halving the coordinates finds
    // the source pixel: (3, 2) gives want[1][1], which is red. Smoothing would mix colours at the
    // block edges and fail the exact comparison.
    const QRgb want[2][3] = {{kRed, kCloth, kGreen}, {kBlue, kRed, kCloth}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(At(dest, x, y), want[y / 2][x / 2]) << x << "," << y;
    EXPECT_EQ(At(dest, 6, 0), kCloth);
}

TEST_F(ImageList, AlphaInsideTheRangeBlendsAndOutsideItDrawsOpaque) {
    ASSERT_TRUE(map.Load("Ready.png", kImageReady));
    const struct {
        int alpha;
        int weight; // of the picture, out of 255
    } cases[] = {{-1, 255}, {256, 255}, {1000, 255}, {255, 255}, {128, 128}, {0, 0}};
    // For alpha 128 the red channel should be near 128 and the green near (255 - 128) * 64 / 255 =
    // 31. The tolerance of 1 allows for rounding in the blend.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        QImage dest = Cloth(3, 2);
        {
            QPainter p(&dest);
            map.Draw(p, kImageReady, 0, 0, -1, -1, kKey, c.alpha);
        }
        const QRgb got = At(dest, 0, 0); // red over the cloth
        EXPECT_NEAR(qRed(got), c.weight, 1);
        EXPECT_NEAR(qGreen(got), (255 - c.weight) * 64 / 255, 1);
        EXPECT_EQ(At(dest, 1, 0), kCloth); // the key at any alpha
    }
}

TEST_F(ImageList, PicturesDrawAsTwentyFourBitColour) {
    ASSERT_TRUE(map.Load("clear.png", 1));
    QImage dest = Cloth(1, 1);
    {
        QPainter p(&dest);
        map.Draw(p, 1, 0, 0, -1, -1, kKey, -1);
    }
    // The file's own alpha of 0 is ignored. If it were honoured, the cloth would still show here.
    EXPECT_EQ(At(dest, 0, 0), kRed);
}

TEST_F(ImageList, DrawPartDrawsWhatTheCropYieldsAtItsOwnSize) {
    ASSERT_TRUE(map.Load("Ready.png", kImageReady));
    // The crop is clipped to the 3 x 2 picture and what remains is drawn from (2, 1) without
    // scaling. A crop at column 2 of size 5 x 5 leaves one column of two rows. One that starts at
    // -2 with width 3 leaves just column 0, and that pixel still lands at x = 2, not moved right
    // by the clipped part.
    const struct {
        const char* what;
        int srcX, srcY, width, height;
        // What lands at (2, 1) onwards, row by row (the cloth where the key is).
        std::vector<std::vector<QRgb>> drawn;
    } cases[] = {
        {"inside", 0, 1, 2, 1, {{kBlue, kRed}}},
        {"with the key", 1, 0, 2, 2, {{kCloth, kGreen}, {kRed, kCloth}}},
        {"past the right and bottom", 2, 0, 5, 5, {{kGreen}, {kCloth}}},
        {"before the left", -2, 0, 3, 1, {{kRed}}},
        {"past the bottom", 0, 1, 1, 9, {{kBlue}}},
        {"outside", 3, 0, 2, 2, {}},
        {"empty", 0, 0, 0, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage dest = Cloth(8, 6);
        {
            QPainter p(&dest);
            map.DrawPart(p, kImageReady, 2, 1, c.srcX, c.srcY, c.width, c.height, kKey);
        }
        // Checks the whole destination, so a stray pixel outside the expected area fails too.
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                QRgb want = kCloth;
                const int row = y - 1;
                const int col = x - 2;
                // The row is tested first because the column test indexes drawn with it; for the
                // cases with no rows, the cloth is expected everywhere.
                if (row >= 0 && row < static_cast<int>(c.drawn.size()) && col >= 0 &&
                    col < static_cast<int>(c.drawn[static_cast<std::size_t>(row)].size()))
                    want = c.drawn[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
                EXPECT_EQ(At(dest, x, y), want) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace krel
