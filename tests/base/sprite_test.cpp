// The 16-bit sprite read from .bmp bytes, and the error reports it throws.

#include "base/PackReader.h"
#include "base/Sprite.h"
#include "base/ZlkException.h"
#include "base/pack_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using packtest::Bgr;
using packtest::MakeBmp;
using packtest::MakeBmp8;

// Wraps the bytes as a pack item. One extra zero is stored behind them but not counted in the
// size, so the reader must stop at the size; the extra byte also gives an empty string a real
// buffer.
std::unique_ptr<CPackItem> Item(const std::string& bytes, const char* name = "x.bmp") {
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size() + 1]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    return std::make_unique<CPackItem>(name, std::move(data), bytes.size());
}

// Reads through PixelAt, so the padding at the end of a stored row does not show up in the
// comparison.
std::vector<std::uint16_t> Row(const CSprite565& s, int y) {
    std::vector<std::uint16_t> row;
    for (int x = 0; x < s.GetWidth(); ++x)
        row.push_back(s.PixelAt(x, y));
    return row;
}

// The fields are in file order: blue, green, red, then alpha.
constexpr Bgr kRed{0, 0, 255, 0};
constexpr Bgr kGreen{0, 255, 0, 0};
constexpr Bgr kBlue{255, 0, 0, 0};
// The smallest values that survive the cut to 5, 6 and 5 bits: 8 >> 3, 4 >> 2 and 8 >> 3 are each
// 1, which packs to 0x0800 + 0x0020 + 0x0001 = 0x0821. A swapped or wrongly shifted channel would
// change the result.
constexpr Bgr kOdd{8, 4, 8, 0}; // red 8, green 4, blue 8
constexpr Bgr kBlack{0, 0, 0, 0};
constexpr Bgr kWhite{255, 255, 255, 0};

// File row 0: red, green, blue; file row 1: (8, 4, 8), black, white.
const std::vector<std::vector<Bgr>> kThreeByTwo = {{kRed, kGreen, kBlue}, {kOdd, kBlack, kWhite}};

TEST(SpriteBmp, TwentyFourBitRowsArePaddedAndTurnedTopDown) {
    const std::string bmp = MakeBmp(kThreeByTwo, 24);
    // The headers take 14 + 40 = 54 bytes, and file rows are padded to a multiple of four.
    ASSERT_EQ(bmp.size(), 54u + 2 * 12); // 9 bytes a row plus 3 of padding
    CSprite565 sprite;
    sprite.LoadBmp(Item(bmp));
    EXPECT_EQ(sprite.GetWidth(), 3);
    EXPECT_EQ(sprite.GetHeight(), 2);
    EXPECT_EQ(sprite.GetPitch(), 8); // 6 rounded up to 8
    // The file's first row is the sprite's last.
    EXPECT_EQ(Row(sprite, 0), (std::vector<std::uint16_t>{0x0821, 0x0000, 0xFFFF}));
    EXPECT_EQ(Row(sprite, 1), (std::vector<std::uint16_t>{0xF800, 0x07E0, 0x001F}));
    // A 24-bit file has no alpha, and the sprite shows this by a null plane, not by a plane filled
    // with one value.
    EXPECT_EQ(sprite.GetAlpha(), nullptr);
    // The rows are stored with the pitch: row 1 starts 4 pixels after row 0.
    EXPECT_EQ(sprite.GetBits()[4], 0xF800);
}

TEST(SpriteBmp, TopDownFileKeepsItsRowOrder) {
    CSprite565 sprite;
    // A top-down BMP carries a negative height, so the loader has to use its magnitude as the
    // height and its sign for the row order.
    sprite.LoadBmp(Item(MakeBmp(kThreeByTwo, 24, /*topDown=*/true)));
    EXPECT_EQ(sprite.GetHeight(), 2);
    EXPECT_EQ(Row(sprite, 0), (std::vector<std::uint16_t>{0xF800, 0x07E0, 0x001F}));
    EXPECT_EQ(Row(sprite, 1), (std::vector<std::uint16_t>{0x0821, 0x0000, 0xFFFF}));
}

TEST(SpriteBmp, ThirtyTwoBitPixelsFillTheAlphaPlaneInTheSameOrder) {
    // File row 0: a red pixel with alpha 0x80 and a blue one with 0x10; row 1:
    // green with 0xFF and white with 0x00.
    const std::vector<std::vector<Bgr>> rows = {{{0, 0, 0xFF, 0x80}, {0xFF, 0, 0, 0x10}},
                                                {{0, 0xFF, 0, 0xFF}, {0xFF, 0xFF, 0xFF, 0}}};
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        CSprite565 sprite;
        sprite.LoadBmp(Item(MakeBmp(rows, 32, topDown)));
        ASSERT_NE(sprite.GetAlpha(), nullptr);
        // The sprite row that holds file row 0: the last one for a bottom-up file, the first for a
        // top-down one. 1 - redRow is then the other row. Alpha must be flipped together with the
        // colours, or it would belong to the wrong pixels.
        const int redRow = topDown ? 0 : 1;
        EXPECT_EQ(sprite.PixelAt(0, redRow), 0xF800);
        EXPECT_EQ(sprite.AlphaAt(0, redRow), 0x80);
        EXPECT_EQ(sprite.PixelAt(1, redRow), 0x001F);
        EXPECT_EQ(sprite.AlphaAt(1, redRow), 0x10);
        EXPECT_EQ(sprite.PixelAt(0, 1 - redRow), 0x07E0);
        EXPECT_EQ(sprite.AlphaAt(0, 1 - redRow), 0xFF);
        EXPECT_EQ(sprite.AlphaAt(1, 1 - redRow), 0x00);
    }
}

TEST(SpriteBmp, EightBitPixelsComeFromThePalette) {
    // Two colours declared; index 7 lies beyond them and reads as black.
    const std::vector<Bgr> palette = {kBlue, {0x40, 0x80, 0xC0, 0}};
    CSprite565 sprite;
    sprite.LoadBmp(Item(MakeBmp8(palette, 2, {{0, 1, 7}})));
    EXPECT_EQ(Row(sprite, 0),
              (std::vector<std::uint16_t>{0x001F, ToRgb565(0xC0, 0x80, 0x40), 0x0000}));

    // A colour count of 0 means 256 entries, and the rows start after all of them.
    std::vector<Bgr> full(256, kBlack);
    // Index 255 is the last entry, so it reads as white only if all 256 were taken from the file.
    // The same sprite is loaded again here, and the new picture replaces the old one.
    full[255] = kWhite;
    full[3] = kRed;
    sprite.LoadBmp(Item(MakeBmp8(full, 0, {{255, 3}, {3, 0}})));
    EXPECT_EQ(Row(sprite, 0), (std::vector<std::uint16_t>{0xF800, 0x0000}));
    EXPECT_EQ(Row(sprite, 1), (std::vector<std::uint16_t>{0xFFFF, 0xF800}));
}

TEST(SpriteBmp, BytesThatAreNoSupportedFileThrowCauseThreeNamingTheItem) {
    const std::string good = MakeBmp(kThreeByTwo, 24);
    // Writes v low byte first over the given number of bytes in a copy, so the good file stays
    // usable for the next case. Offset 18 is the width, 22 the height and 28 the bits per pixel.
    auto with = [](std::string s, std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Each case breaks one thing. 53 bytes is one short of the headers, and a height of 0x80000000
    // is INT_MIN, whose magnitude does not fit an int. A height of 16000 needs 16000 * 12 = 192000
    // bytes of pixels where the file has 24, so the size must be compared before the rows are
    // read.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"starts with BX", with(good, 1, 'X', 1)},
        {"16 bits", with(good, 28, 16, 2)},
        {"4 bits", with(good, 28, 4, 2)},
        {"1 bit", with(good, 28, 1, 2)},
        {"257 colours", MakeBmp8(std::vector<Bgr>(256, kBlack), 257, {{0}})},
        {"palette cut short", MakeBmp8(std::vector<Bgr>(2, kBlack), 16, {{0}})},
        {"headers cut short", good.substr(0, 53)},
        {"pixels one byte short", good.substr(0, good.size() - 1)},
        {"width 0", with(good, 18, 0, 4)},
        {"negative width", with(good, 18, static_cast<std::uint32_t>(-3), 4)},
        {"height 0", with(good, 22, 0, 4)},
        {"height INT_MIN", with(good, 22, 0x80000000u, 4)},
        {"width above the limit", with(good, 18, CSprite565::kMaxSide + 1, 4)},
        {"huge height, few bytes", with(good, 22, 16000, 4)},
        {"empty", std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSprite565 sprite;
        try {
            sprite.LoadBmp(Item(c.bytes, "px_z.bmp"));
            ADD_FAILURE() << "no exception";
        } catch (const ZLK::ZLKFileException& e) {
            // Cause 3 selects the text for an invalid format, and the report names the item, so a
            // bad picture can be found from the message alone.
            EXPECT_EQ(e.m_nCause, 3);
            EXPECT_STREQ(e.m_szFileName, "px_z.bmp");
            EXPECT_STREQ(e.GetErrorText(), "文件 px_z.bmp 格式无效");
        }
    }
    CSprite565 sprite;
    // A null item ends in the same exception type, so a caller needs no second kind of handling
    // for it.
    EXPECT_THROW(sprite.LoadBmp(nullptr), ZLK::ZLKFileException);
}

TEST(SpriteBmp, FailedLoadKeepsThePictureItHad) {
    CSprite565 sprite;
    sprite.LoadBmp(Item(MakeBmp(kThreeByTwo, 24)));
    // "BM" passes as a signature but is far too short for the headers. The load must finish its
    // checks before it touches the old picture; Create, in contrast, releases first.
    EXPECT_THROW(sprite.LoadBmp(Item("BM")), ZLK::ZLKFileException);
    EXPECT_EQ(sprite.GetWidth(), 3);
    EXPECT_EQ(sprite.PixelAt(0, 1), 0xF800);
}

TEST(Sprite, CreateSetsTheDrawingStateAndReleaseClearsIt) {
    CSprite565 sprite;
    EXPECT_TRUE(sprite.IsEmpty());
    EXPECT_EQ(sprite.GetScaleX(), 1);
    EXPECT_EQ(sprite.GetScaleY(), 1);
    EXPECT_EQ(sprite.GetKeyColor(), -1);

    sprite.Create(5, 3);
    EXPECT_FALSE(sprite.IsEmpty());
    // 5 pixels take 10 bytes, rounded up to 12.
    EXPECT_EQ(sprite.GetPitch(), 12);
    EXPECT_EQ(sprite.GetViewWidth(), 5);
    EXPECT_EQ(sprite.GetViewHeight(), 3);
    EXPECT_EQ(sprite.GetViewRect().right, 5);
    EXPECT_EQ(sprite.GetViewRect().bottom, 3);
    EXPECT_EQ(sprite.PixelAt(4, 2), 0);
    // Column 5 is the padding pixel of a row that has room for six, so the check has to go by the
    // width and not by the pitch.
    EXPECT_EQ(sprite.PixelAt(5, 0), 0); // outside
    EXPECT_EQ(sprite.AlphaAt(0, 0), 0);

    sprite.Release();
    EXPECT_TRUE(sprite.IsEmpty());
    EXPECT_EQ(sprite.GetWidth(), 0);
    EXPECT_EQ(sprite.GetPitch(), 0);
    EXPECT_EQ(sprite.GetViewRect().right, 0);
    // The key colour goes back to -1, a value no 16-bit pixel can have.
    EXPECT_EQ(sprite.GetKeyColor(), -1);
}

TEST(Sprite, CreateRefusesSidesItCannotMake) {
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {CSprite565::kMaxSide + 1, 1}}) {
        CSprite565 sprite;
        // Gives the sprite something to lose, so that IsEmpty below tells a release from a sprite
        // that was empty all along.
        sprite.Create(2, 2);
        try {
            sprite.Create(w, h);
            ADD_FAILURE() << w << "x" << h;
        } catch (const ZLK::ZLKSimpleException& e) {
            EXPECT_STREQ(e.GetErrorText(), "创建位图失败!");
        }
        // What it held is released first.
        EXPECT_TRUE(sprite.IsEmpty());
    }
}

TEST(ZlkExceptions, TextsOfEachKind) {
    EXPECT_STREQ(ZLK::ZLKException().GetErrorText(), "发生严重错误");
    EXPECT_STREQ(ZLK::ZLKSimpleException("创建DC失败!").GetErrorText(), "创建DC失败!");

    const struct {
        int cause;
        const char* text;
    } causes[] = {
        {0, "使用文件 a.bmp 时发生错误"},
        {1, "打开文件 a.bmp 失败"},
        {2, "写文件 a.bmp 失败"},
        {3, "文件 a.bmp 格式无效"},
    };
    for (const auto& c : causes)
        EXPECT_STREQ(ZLK::ZLKFileException("a.bmp", c.cause).GetErrorText(), c.text);

    // An unknown cause leaves the report as the last one printed on this thread.
    EXPECT_STREQ(ZLK::ZLKFileException("b.bmp", 1).GetErrorText(), "打开文件 b.bmp 失败");
    // The c.bmp object returns the text about b.bmp, so the text lives in a buffer shared between
    // exception objects. Use or copy it before the next report is printed.
    EXPECT_STREQ(ZLK::ZLKFileException("c.bmp", 4).GetErrorText(), "打开文件 b.bmp 失败");
    EXPECT_STREQ(ZLK::ZLKFileException("c.bmp", -1).GetErrorText(), "打开文件 b.bmp 失败");

    // Caught through the base, as the one catcher does.
    try {
        throw ZLK::ZLKFileException("d.bmp", 3);
    } catch (const ZLK::ZLKException& e) {
        // The file text comes out through a base reference, so GetErrorText is virtual. Catching
        // by value would slice off the file name and cause.
        EXPECT_STREQ(e.GetErrorText(), "文件 d.bmp 格式无效");
    }
}

TEST(ZlkExceptions, LongTextsAreCutWithoutSplittingACharacter) {
    const std::string ascii(200, 'a');
    ZLK::ZLKFileException file(ascii.c_str(), 1);
    // 200 characters are cut to 127, which leaves one byte of a 128-byte field for the terminator.
    EXPECT_EQ(std::strlen(file.m_szFileName), 127u);

    // 42 three-byte characters and one more: 129 bytes, cut to 126 (42 whole).
    std::string chinese;
    for (int i = 0; i < 43; ++i)
        chinese += "文";
    ZLK::ZLKSimpleException simple(chinese.c_str());
    // A plain cut at 127 would leave the first byte of the 43rd character behind, which is not
    // valid UTF-8.
    EXPECT_EQ(std::strlen(simple.m_szText), 126u);
    EXPECT_EQ(std::string(simple.m_szText), chinese.substr(0, 126));

    ZLK::ZLKSimpleException none(nullptr);
    EXPECT_STREQ(none.GetErrorText(), "");
}

} // namespace
