/*
 * Tests how CGameSkin finds, remembers, lists and reads skins. The fixture points the program
 * folder at a temporary tree and registers a recording library, so a test can see which ini files
 * the manager asks for. The chosen path is kept in krel.ini in that tree, and the tests read it
 * back through the profile functions. Choosing a skin in the manager and loading its pictures in
 * the library are separate steps, and a switch needs both.
 */
#include "../platform/qt/qt_test_app.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/frame/GameSkin.h"
#include "platform/core/Profile.h"
#include "skin_fixture.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace skintest;

namespace {

// The skin member is built before SetUp names the program folder, so these tests depend on the
// manager looking that folder up when it is used, not when it is constructed.
class SkinManager : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        SetExeFolderOverride(dir.path);
        SetSkinLibrary(&library);
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the global pointer is cleared while the
        // library still exists.
        SetSkinLibrary(nullptr);
        SetExeFolderOverride("");
    }
    std::string Ini() const { return dir.path + "krel.ini"; }
    std::string SkinIni(const std::string& name) const {
        return dir.path + "skins/" + name + "/skin.ini";
    }
    // The folder name fixes the path and the sort order, while the other name is the one shown in
    // the menu.
    void MakeSkin(const std::string& folder, const std::string& name) {
        WriteFile(SkinIni(folder), "[SKIN]\nName=" + name + "\n");
    }

    TempFolder dir;
    RecordingSkinLibrary library;
    CGameSkin skin{"krel"};
};

} // namespace

TEST_F(SkinManager, NoPathAndNoDefaultSkinLoadsNothing) {
    EXPECT_EQ(skin.Load(), 0);
    EXPECT_FALSE(skin.HasSkin());
    EXPECT_TRUE(library.loads.empty());
    skin.Unload();
    // With nothing loaded, Unload does not reach the library, and the index stays at -1.
    EXPECT_EQ(library.unloads, 0);
    EXPECT_EQ(skin.GetCurrentIndex(), -1);
}

// The ini names a skin that is not on disk. Load then takes skins/skin1/skin.ini and stores that
// path in place of the old one.
TEST_F(SkinManager, MissingPathFallsBackToTheDefaultSkinAndWritesIt) {
    MakeSkin("skin1", "默认");
    krel::WriteProfileString("SKIN", "Path", dir.path + "skins/gone/skin.ini", Ini());
    EXPECT_EQ(skin.Load(), 1);
    EXPECT_EQ(skin.GetPath(), SkinIni("skin1"));
    EXPECT_EQ(krel::ReadProfileString("SKIN", "Path", "", Ini()), SkinIni("skin1"));
    // Exactly one load: the missing path is never handed to the library.
    ASSERT_EQ(library.loads.size(), 1u);
    EXPECT_EQ(library.loads[0], SkinIni("skin1"));
    EXPECT_EQ(skin.GetFolder(), dir.path + "skins/skin1/");
    skin.Unload();
    EXPECT_EQ(library.unloads, 1);
    EXPECT_FALSE(skin.HasSkin());
}

TEST_F(SkinManager, ExistingPathIsUsedWithoutWritingIt) {
    MakeSkin("skin1", "一");
    MakeSkin("other", "二");
    krel::WriteProfileString("SKIN", "Path", SkinIni("other"), Ini());
    // Read back through the same function as later, so the two strings can be compared directly.
    const std::string before = krel::ReadProfileString("SKIN", "Path", "", Ini());
    EXPECT_EQ(skin.Load(), 1);
    EXPECT_EQ(skin.GetPath(), SkinIni("other"));
    EXPECT_EQ(krel::ReadProfileString("SKIN", "Path", "", Ini()), before);
    EXPECT_EQ(skin.GetCurrentIndex(), 0); // "other" sorts before "skin1"
    std::string upper = SkinIni("other");
    // Changes the whole path, folders included. The cast matters because toupper is undefined for
    // negative char values.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(skin.IsCurrent(upper.c_str())); // the comparison ignores case
    EXPECT_FALSE(skin.IsCurrent(SkinIni("skin1").c_str()));
}

TEST_F(SkinManager, EnumerationIsCaseInsensitiveAndSkipsFoldersWithoutSkinIni) {
    MakeSkin("beta", "B");
    MakeSkin("Alpha", "A");
    MakeSkin("gamma", "G");
    // Three entries that must not count as skins: a folder without skin.ini, a plain file among
    // the folders, and a folder that is itself called skin.ini.
    WriteFile(dir.path + "skins/empty/readme.txt", "no skin here");
    WriteFile(dir.path + "skins/notafolder", "x");
    WriteFile(dir.path + "skins/fake/skin.ini/x", "a folder named skin.ini");
    skin.Enumerate();
    ASSERT_EQ(skin.GetSkinCount(), 3);
    EXPECT_EQ(skin.GetSkinIni(0), SkinIni("Alpha"));
    EXPECT_EQ(skin.GetSkinIni(1), SkinIni("beta"));
    EXPECT_EQ(skin.GetSkinIni(2), SkinIni("gamma"));
    // One past the end gives an empty string.
    EXPECT_EQ(skin.GetSkinIni(3), "");
}

TEST_F(SkinManager, MenuModelListsSkinsWithTheCurrentCheckedThenMore) {
    // With no skins there is just the last entry, without a separator above it.
    std::vector<SkinMenuEntry> none = skin.BuildMenuModel();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].command, 20000);
    EXPECT_EQ(none[0].text, "更多皮肤...");
    EXPECT_FALSE(none[0].separator);

    MakeSkin("a", "甲方案");
    WriteFile(SkinIni("b"), "[OTHER]\nx=1\n"); // no name: the default
    skin.Enumerate();
    // Makes skin a current without loading it, which is enough for the check mark.
    skin.SetPath(SkinIni("a").c_str());
    const std::vector<SkinMenuEntry> menu = skin.BuildMenuModel();
    // Two skins, the separator and the last entry. The command of a skin is 20001 plus its index,
    // and 20000 is kept for the last entry.
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].command, 20001);
    EXPECT_EQ(menu[0].text, "甲方案");
    EXPECT_TRUE(menu[0].checked);
    EXPECT_EQ(menu[1].command, 20002);
    EXPECT_EQ(menu[1].text, "方案");
    EXPECT_FALSE(menu[1].checked);
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].command, 20000);
    // SetPath writes the choice into the program ini.
    EXPECT_EQ(krel::ReadProfileString("SKIN", "Path", "", Ini()), SkinIni("a"));
}

TEST_F(SkinManager, SwitchingChangesTheCurrentSkinAndItsBitmaps) {
    MakeSkin("skin1", "一");
    WritePicture(dir.path + "skins/skin1/TableCloth.png", 4, 4, QColor(1, 1, 1));
    MakeSkin("skin2", "二");
    WritePicture(dir.path + "skins/skin2/TableCloth.png", 4, 4, QColor(2, 2, 2));
    ASSERT_EQ(skin.Load(), 1);
    // No path was stored, so Load took skin1, and its picture is the one served.
    EXPECT_EQ(GetSkinLibrary().GetBitmapRes("TableCloth").pixelColor(0, 0), QColor(1, 1, 1));
    const std::string next = skin.GetSkinIni(1);
    ASSERT_FALSE(skin.IsCurrent(next.c_str()));
    // SetPath moves the manager's choice, and SwitchSkin below changes the pictures. Leaving out
    // either one would let the menu and the bitmaps disagree.
    skin.SetPath(next.c_str());
    ASSERT_EQ(GetSkinLibrary().SwitchSkin(next, 1), 1);
    EXPECT_TRUE(skin.IsCurrent(next.c_str()));
    EXPECT_EQ(skin.GetCurrentIndex(), 1);
    EXPECT_EQ(GetSkinLibrary().GetBitmapRes("TableCloth").pixelColor(0, 0), QColor(2, 2, 2));
    const std::vector<SkinMenuEntry> menu = skin.BuildMenuModel();
    EXPECT_FALSE(menu[0].checked);
    EXPECT_TRUE(menu[1].checked);
}

// Reads the fallback values from a nearly empty ini, then rewrites the ini and reads again.
TEST_F(SkinManager, ReadersAndTheirDefaults) {
    WriteFile(SkinIni("skin1"), "[SKIN]\nName=x\n");
    ASSERT_EQ(skin.Load(), 1);
    EXPECT_EQ(skin.GetSplitterVerWidth(), 8);
    EXPECT_EQ(skin.GetSplitterHorHeight(), 6);
    EXPECT_EQ(skin.GetAdvertLeft(), 3);
    EXPECT_EQ(skin.GetAdvertTop(), 3);
    EXPECT_EQ(skin.GetButtonWidth(), 0);
    EXPECT_EQ(skin.GetButtonHeight(), 0);
    EXPECT_EQ(skin.GetDlgBarBkLeftWidth(), 0);
    krel::ColorRef frame[4];
    skin.GetFrameColors(frame);
    EXPECT_EQ(frame[0], krel::Rgb(0, 0, 0));
    EXPECT_EQ(frame[1], krel::Rgb(128, 128, 128));
    EXPECT_EQ(frame[2], krel::Rgb(212, 208, 200));
    EXPECT_EQ(frame[3], krel::Rgb(255, 255, 255));
    EXPECT_EQ(skin.ReadColor("CommColors", "TableColor", kDefaultTableColor), 0x4000u);
    // An unknown key leaves the skin folder alone, with its final slash, and not an empty string.
    EXPECT_EQ(skin.GetBitmapResource("Missing"), dir.path + "skins/skin1/");
    EXPECT_EQ(skin.GetJpgResource("Missing"), dir.path + "skins/skin1/");

    // The file changes under a loaded skin and Load is not called again, so the new values show
    // that the readers go back to the file.
    WriteFile(SkinIni("skin1"),
              "[DLGBAR]\nBTNWidth=70\nAdvertTop=9\n[SPLITTER]\nVerWidth=12\n"
              "[FRAMECOLOR]\nLeftIn=10 20\n[CommColors]\nTableColor= 0  64   0 \n"
              "WaitBarfg=300\n[BitmapResource]\nCommDlgBK= p.png \nUp=..\\..\\etc\\x.png\n"
              "Abs=/etc/passwd\nSub=pics\\a.png\n[JPGResource]\nBack=back.jpg\n");
    EXPECT_EQ(skin.GetButtonWidth(), 70);
    EXPECT_EQ(skin.GetAdvertTop(), 9);
    EXPECT_EQ(skin.GetSplitterVerWidth(), 12);
    skin.GetFrameColors(frame);
    // LeftIn has only two numbers, 10 and 20. The missing third repeats the second.
    EXPECT_EQ(frame[0], krel::Rgb(10, 20, 20));
    // Extra spaces do not matter: 0 64 0 is 64 in the green byte, and 64 * 256 is 16384.
    EXPECT_EQ(skin.ReadColor("CommColors", "TableColor", 1), 16384u);
    // A single number fills all three parts, and each keeps its low eight bits: 300 - 256 = 44.
    EXPECT_EQ(skin.ReadColor("CommColors", "WaitBarfg", 1), krel::Rgb(44, 44, 44));
    // The spaces around the file name are dropped.
    EXPECT_EQ(skin.GetBitmapResource("CommDlgBK"), dir.path + "skins/skin1/p.png");
    // The backslash of the ini value becomes a forward slash.
    EXPECT_EQ(skin.GetBitmapResource("Sub"), dir.path + "skins/skin1/pics/a.png");
    // Names that leave the skin folder are refused.
    EXPECT_EQ(skin.GetBitmapResource("Up"), dir.path + "skins/skin1/");
    EXPECT_EQ(skin.GetBitmapResource("Abs"), dir.path + "skins/skin1/");
    EXPECT_EQ(skin.GetJpgResource("Back"), dir.path + "skins/skin1/back.jpg");
    // The rewritten ini has no SKIN section, so the name falls back to the default.
    EXPECT_EQ(skin.GetSkinName(SkinIni("skin1").c_str()), "方案");
    EXPECT_TRUE(skin.LoadSkinIcon(SkinIni("skin1").c_str()).isNull());
}
