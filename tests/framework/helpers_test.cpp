/*
 * Calls the free helpers for text, addresses, titles, scaling, tiling, machine id, folders and
 * sounds directly and compares the results with fixed values. Several of them depend on
 * process-wide settings, so their tests install an override (screen, folder, adapter source, web
 * root or sound sink), call the helpers and clear the override at the end, or it would leak into
 * the next test. The tests that need files work in a temporary folder, which a guard object
 * removes when the test leaves its scope.
 */
#include "../platform/qt/qt_test_app.h"
#include "framework/app/FrameworkHelpers.h"
#include "platform/core/Profile.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Sound.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// mkdtemp writes the final name over the X's, so the pattern must be a writable array. The slash
// is added so callers can append a file name directly; a failure gives an empty string.
std::string MakeTempFolder() {
    char pattern[] = "/tmp/krel-helpers-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string();
}

// Owns one folder per object: made on construction and removed with all its content on
// destruction, also when a failed ASSERT returns early. Do not copy it, since each copy would
// remove the same folder.
struct FolderGuard {
    std::string path = MakeTempFolder();
    ~FolderGuard() { std::system(("rm -rf '" + path + "'").c_str()); }
};

class RecordingSink : public krel::SoundSink {
public:
    // Models a single channel: a wave is refused only if it asks for no-stop while another plays.
    // Refused waves are not recorded, so the size of played counts the accepted ones. Nothing ends
    // by itself; playing stays set until Stop.
    bool PlayWave(const QByteArray& wave, int flags) override {
        if ((flags & krel::kSndNoStop) && playing)
            return false;
        played.push_back({wave, flags});
        playing = true;
        return true;
    }
    bool IsPlaying() const override { return playing; }
    void Stop() override { playing = false; }
    std::vector<std::pair<QByteArray, int>> played;
    bool playing = false;
};

} // namespace

TEST(Helpers, TrimSpacesRemovesOnlyBlanksAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the blank character counts: "\ta " loses its last blank but keeps the tab, and blanks
    // between words stay.
    for (const Case c : {Case{"   ", ""}, Case{"", ""}, Case{"  a b  ", "a b"}, Case{"\ta ", "\ta"},
                         Case{"x", "x"}}) {
        // The pointer overload takes a non-const char*, so the literal is first copied to writable
        // memory. A new case must fit in 31 characters plus the NUL.
        char buffer[32];
        std::strcpy(buffer, c.in);
        EXPECT_STREQ(TrimSpaces(buffer), c.out) << '"' << c.in << '"';
        EXPECT_EQ(TrimSpaces(std::string(c.in)), c.out);
    }
    EXPECT_EQ(TrimSpaces(static_cast<char*>(nullptr)), nullptr);
}

TEST(Helpers, ParseRgbReadsBlankSeparatedComponents) {
    struct Case {
        const char* text;
        krel::ColorRef expected;
    };
    // A default unlike every other expected colour, so a fallback cannot be mistaken for a parsed
    // value.
    const krel::ColorRef def = 0x123456;
    // The last component given fills the missing ones, and a fourth is ignored. Each is cut to a
    // byte: 300 - 256 = 44, and -1 becomes 255. Red is the low byte: 46 + 70 * 256 + 26 * 65536 =
    // 1721902. A tab does not separate, so "10\t20" yields only 10. Text without digits gives 0,
    // while empty or blank text gives the default.
    for (const Case c : {Case{"7", krel::Rgb(7, 7, 7)}, Case{"10 20", krel::Rgb(10, 20, 20)},
                         Case{"300", krel::Rgb(44, 44, 44)}, Case{" 0  64   0 ", 16384},
                         Case{"46 70 26", 1721902}, Case{"", def}, Case{"   ", def},
                         Case{"10\t20", krel::Rgb(10, 10, 10)}, Case{"1 2 3 4", krel::Rgb(1, 2, 3)},
                         Case{"x y", 0}, Case{"-1 0 0", krel::Rgb(255, 0, 0)}}) {
        EXPECT_EQ(ParseRGB(c.text, def), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(ParseRGB(nullptr, def), def);
}

TEST(Helpers, UrlHelpers) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The prefix is recognised in any case and https counts too. "http:/x" has one slash too few,
    // so it is treated as a bare address and gets the full prefix in front.
    for (const Case c :
         {Case{"HTTP://x", "HTTP://x"}, Case{"x", "http://x"}, Case{"http://a/b", "http://a/b"},
          Case{"https://x", "https://x"}, Case{"HTTPS://x", "HTTPS://x"}, Case{"", "http://"},
          Case{"http:/x", "http://http:/x"}}) {
        std::string url = c.in;
        EnsureHttpPrefix(url);
        EXPECT_EQ(url, c.out);
    }
    for (const auto& [url, scheme] :
         std::vector<std::pair<std::string, bool>>{{"www.x.com", false},
                                                   {"www.x.com:8080/a", false},
                                                   {"www.x.com:8080", false},
                                                   {"http://x", true},
                                                   {"javascript:alert(1)", true},
                                                   {"file:///etc/passwd", true},
                                                   {"vqrapp:run", true},
                                                   {"a.b:x", true},
                                                   {"1x:y", false},
                                                   {"", false}}) {
        EXPECT_EQ(HasUrlScheme(url), scheme) << url;
    }
    // The joining character depends on the address: "&" if it already has a "?", otherwise "?". An
    // empty query adds nothing, not even the "?".
    EXPECT_EQ(AppendUrlQuery("http://a/b?x=2", "u=1"), "http://a/b?x=2&u=1");
    EXPECT_EQ(AppendUrlQuery("http://a/b", "u=1"), "http://a/b?u=1");
    EXPECT_EQ(AppendUrlQuery("http://a/b", ""), "http://a/b");
    EXPECT_EQ(IntToText(-42), "-42");
}

TEST(Helpers, WealthTitlesByPowersOfTwo) {
    struct Case {
        int silver;
        const char* title;
    };
    // The steps are 100 times a power of two: 6400 = 100 * 2^6, 819200 = 100 * 2^13 and 26214400 =
    // 100 * 2^18. Pairs such as 819199 and 819200 pin down that a step belongs to the higher
    // title. Any debt tried has the same title.
    for (const Case c :
         {Case{-1, "负债"}, Case{-2000000, "负债"}, Case{0, "待业"}, Case{99, "待业"},
          Case{100, "临时工"}, Case{199, "临时工"}, Case{200, "合同工"}, Case{6400, "经理"},
          Case{819199, "副董事长"}, Case{819200, "董事长"}, Case{26214399, "超级大富豪"},
          Case{26214400, "世界首富"}, Case{2147483647, "世界首富"}}) {
        EXPECT_EQ(GetWealthTitle(c.silver), c.title) << c.silver;
    }
    // Three bytes of text and the closing NUL fill this buffer exactly.
    char small[4];
    GetWealthTitle(100, small, sizeof small);
    EXPECT_STREQ(small, "临"); // cut to the buffer: one 3-byte character
}

TEST(Helpers, ScaleFollowsTheScreenReadOnce) {
    struct Case {
        int dpi, value, expected;
    };
    // The factor is dpi / 96 and the result is cut towards zero: 160 * 120 / 96 = 200, -7 * 1.25 =
    // -8.75 gives -8, and 3 * 1.5 = 4.5 gives 4.
    for (const Case c :
         {Case{96, 160, 160}, Case{120, 160, 200}, Case{120, -7, -8}, Case{144, 3, 4}}) {
        krel::SetScreenOverride(krel::ScreenInfo{1024, 768, c.dpi, c.dpi, {}});
        // Needed after each override, because the factor from the previous round would otherwise
        // still be in use.
        ResetScaleFactors();
        EXPECT_EQ(ScaleX(c.value), c.expected) << c.dpi;
        EXPECT_EQ(ScaleY(c.value), c.expected) << c.dpi;
    }
    // Kept: a later change of the screen does not move the factor.
    krel::SetScreenOverride(krel::ScreenInfo{1024, 768, 96, 96, {}});
    // Still the 144 dpi of the last round: 100 * 144 / 96 = 150.
    EXPECT_EQ(ScaleX(100), 150);
    ResetScaleFactors();
    EXPECT_EQ(ScaleX(100), 100);
    krel::SetScreenOverride(std::nullopt);
    ResetScaleFactors();
}

TEST(Helpers, TileBitmapAnchorsAtTheOrigin) {
    krel::test::EnsureQtApp();
    QImage tile(8, 1, QImage::Format_RGB32);
    // Each column's red value is its own x, so a pixel read back tells which tile column was drawn
    // there.
    for (int x = 0; x < 8; ++x)
        tile.setPixel(x, 0, qRgb(x, 0, 0));
    QImage canvas(220, 4, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        // The pattern starts at x 0, not at the rectangle: 203 = 25 * 8 + 3 shows column 3, and
        // 208 starts a new tile.
        TileBitmap(p, QRect(203, 1, 10, 2), &tile, 0);
    }
    EXPECT_EQ(qRed(canvas.pixel(203, 1)), 3); // 203 mod 8
    EXPECT_EQ(qRed(canvas.pixel(207, 2)), 7);
    EXPECT_EQ(qRed(canvas.pixel(208, 2)), 0);
    EXPECT_EQ(canvas.pixel(202, 1), qRgb(255, 255, 255)); // clipped to the rectangle
    EXPECT_EQ(canvas.pixel(213, 1), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(205, 0), qRgb(255, 255, 255));
    {
        QPainter p(&canvas);
        p.translate(5, 0); // logical x -3 is device x 2
        TileBitmap(p, QRect(-3, 0, 4, 1), &tile, 0);
        // Without a tile the rectangle is filled with the colour; logical x 10 is device x 15
        // here.
        TileBitmap(p, QRect(10, 3, 4, 1), nullptr, krel::Rgb(0, 0, 255));
    }
    EXPECT_EQ(qRed(canvas.pixel(2, 0)), 5); // a negative start takes the floor modulo: -3 mod 8
    EXPECT_EQ(qRed(canvas.pixel(4, 0)), 7);
    EXPECT_EQ(qRed(canvas.pixel(5, 0)), 0);
    EXPECT_EQ(canvas.pixel(15, 3), qRgb(0, 0, 255));
}

TEST(Helpers, MachineIdFromAdaptersOrTheSystemIni) {
    FolderGuard system;
    SetSystemFolderOverride(system.path + "sys");
    // The source writes the addresses to out and returns how many there are; 0 means none and -1 a
    // failed query.
    SetEthernetSource([](unsigned char* out, int) {
        const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        std::memcpy(out, mac, 6);
        return 1;
    });
    // The six bytes become twelve lower-case hex digits, and zeros fill the rest.
    EXPECT_EQ(GetMachineId(), "001a2b3c4d5e0000000000000000000");

    // No adapters and no stored id: a new random one, stored and returned again.
    SetEthernetSource([](unsigned char*, int) { return 0; });
    const std::string fresh = GetMachineId();
    EXPECT_EQ(fresh.size(), 30u);
    EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(krel::ReadProfileString("SYSTEM", "UniqueID", "", GetSystemIniPath()), fresh);
    EXPECT_EQ(GetMachineId(), fresh);

    // A list that cannot be read uses the stored id too; a long stored id is cut to 31.
    krel::WriteProfileString("SYSTEM", "UniqueID", "  " + std::string(40, 'z') + " ",
                             GetSystemIniPath());
    SetEthernetSource([](unsigned char*, int) { return -1; });
    // The blanks around the stored id go before the cut; otherwise the two leading ones would take
    // places and leave only 29 letters.
    EXPECT_EQ(GetMachineId(), std::string(31, 'z'));
    SetEthernetSource(nullptr);
    SetSystemFolderOverride("");
}

TEST(Helpers, FoldersAndIniPaths) {
    FolderGuard root;
    SetExeFolderOverride(root.path + "prog");
    SetSystemFolderOverride(root.path + "sys");
    EXPECT_EQ(GetExeFolder(), root.path + "prog/");
    EXPECT_EQ(GetIniPath("krel"), root.path + "prog/krel.ini");
    std::system(("mkdir -p '" + root.path + "prog'").c_str());
    // The test itself makes only prog, so the temp folder checked next has to come from the
    // helper.
    EXPECT_EQ(GetTempFolder(), root.path + "prog/temp/");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(root.path + "prog/temp")));
    EXPECT_EQ(GetSkinPath("krel"), "");
    krel::WriteProfileString("SKIN", "Path", "/x/skin.ini", GetIniPath("krel"));
    EXPECT_EQ(GetSkinPath("krel"), "/x/skin.ini");

    // The hall folder comes from the hall program's path in the system ini.
    std::system(("mkdir -p '" + root.path + "sys'").c_str());
    krel::WriteProfileString("SYSTEM", "ExePath", "/opt/hall/bin/hall.exe", GetSystemIniPath());
    EXPECT_EQ(GetHallExePath(), "/opt/hall/bin/hall.exe");
    // The folder is the program path without its file name, and the paths checked below are built
    // on it.
    EXPECT_EQ(GetHallFolder(), "/opt/hall/bin/");
    EXPECT_EQ(GetHallIniPath(), "/opt/hall/bin/VuduZoza.ini");
    EXPECT_EQ(GetPortraitFolder(), "/opt/hall/bin/Share/Image/portrait/");
    EXPECT_EQ(GetFaceFolder(), "/opt/hall/bin/Share/Image/face/");
    EXPECT_EQ(GetAdvertDomainFile(), "/opt/hall/bin/Share/advert/domain.dat");

    SetWebRootOverride("http://w.test");
    EXPECT_EQ(GetSkinUrl("krel"), "http://w.test/skin/krel/");
    EXPECT_EQ(GetAdvertUrl("krel", "http://ad.test", 7), "http://ad.test/advert/window/7/pz.htm");
    // An address in the program's own ini replaces the whole built address, including the base and
    // the number 7, and is trimmed.
    krel::WriteProfileString("ADVERT", "WWW3", "  http://own.test/a  ", GetIniPath("krel"));
    EXPECT_EQ(GetAdvertUrl("krel", "http://ad.test", 7), "http://own.test/a");
    SetWebRootOverride("");
    SetExeFolderOverride("");
    SetSystemFolderOverride("");
}

TEST(Helpers, ResourceSoundsPlayWithoutStoppingOthers) {
    krel::test::EnsureQtApp();
    FolderGuard sounds;
    // The length is given because the text contains NULs; without it the array would end after
    // "RIFF$".
    QByteArray wave("RIFF\x24\0\0\0WAVEfmt ", 16);
    // A sound resource is looked up as its number plus ".wav" in the sound folder.
    QFile file(QString::fromStdString(sounds.path + "29010.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wave);
    file.close();
    SetSoundFolderOverride(sounds.path);
    RecordingSink sink;
    krel::SetSoundSink(&sink);
    EXPECT_TRUE(PlaySoundRes(29010));
    ASSERT_EQ(sink.played.size(), 1u);
    EXPECT_EQ(sink.played[0].first, wave);
    EXPECT_EQ(sink.played[0].second,
              krel::kSndAsync | krel::kSndNoStop | krel::kSndMemory | krel::kSndNoDefault);
    EXPECT_FALSE(PlaySoundRes(29010));                   // one plays: the new one is dropped
    EXPECT_TRUE(PlaySoundResEx(29010, krel::kSndAsync)); // without no-stop it replaces
    // The memory and no-default flags are added to whatever the caller passes, but no-stop is not.
    EXPECT_EQ(sink.played.back().second, krel::kSndAsync | krel::kSndMemory | krel::kSndNoDefault);
    EXPECT_FALSE(PlaySoundRes(12345)); // no such resource
    EXPECT_EQ(sink.played.size(), 2u);
    // The sink is a local object, so it must be detached before it goes out of scope.
    krel::SetSoundSink(nullptr);
    SetSoundFolderOverride("");
}
