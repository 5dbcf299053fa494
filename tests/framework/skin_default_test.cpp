/*
 * Checks the committed default skin against literal values, then checks that the generator script
 * still yields the committed files. The first test loads the skin below res/ through a
 * CSkinLibrary and a CGameSkin and compares picture sizes, corner pixels, colours and side files.
 * The second runs the script into a temporary folder and compares the two trees by name and
 * content. Both find their input through RepoRoot, so the source tree has to be in place when they
 * run.
 */
#include "../platform/qt/qt_test_app.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/frame/GameSkin.h"
#include "framework/ui/SkinLibrary.h"
#include "skin_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <string>

using namespace skintest;

namespace {

// The repository root, from this file's place in it.
std::string RepoRoot() {
    const std::string file = __FILE__;
    // Cuts before the last match, so /src/krel/tests/framework/x.cpp gives /src/krel/. Callers
    // append res/ or tools/ directly and rely on the final slash.
    return file.substr(0, file.rfind("/tests/framework/")) + "/";
}

struct Expected {
    const char* name;
    int width;
    int height;
    bool magentaCorner; // the key colour shows at the top-left pixel
};

// The sizes are exact, so a picture redrawn at another size needs its row changed too. A strip of
// four states divides by its width: Button, 96 by 22, has cells 24 wide.
const Expected kBitmaps[] = {
    {"SplitterVerBK", 8, 64, false},
    {"SplitterHorBK", 64, 6, false},
    {"OperateBK", 64, 64, false},
    {"CornerRightTop", 40, 24, true},
    {"Result", 500, 294, true},
    {"TableCloth", 64, 64, false},
    {"boutfen", 24, 24, true},
    {"digital_fen", 220, 30, true},
    {"score", 200, 52, false},
    {"Note", 50, 30, true},
    {"NoBiggler", 111, 16, true},
    {"wait", 100, 40, false},
    {"wait2", 100, 40, false},
    {"waitming", 100, 40, false},
    {"hengzhuang", 201, 24, true},
    {"hengxian", 201, 24, true},
    {"shuzhuang", 24, 201, true},
    {"shuxian", 24, 201, true},
    {"data", 330, 33, true},
    // Controls the skin library paints: four states side by side.
    {"Button", 96, 22, false},
    {"CheckBox", 52, 13, false},
    {"OperateBtn1001", 176, 40, false},
    {"OperateBtn1002", 176, 40, false},
    {"OperateBtn1003", 176, 40, false},
    {"OperateBtn1004", 176, 40, false},
};

} // namespace

TEST(SkinDefault, LoadsAndServesEveryNamedBitmap) {
    krel::test::EnsureQtApp();
    // Comes before Enumerate, which looks for the skins below this folder.
    SetExeFolderOverride(RepoRoot() + "res/");
    CSkinLibrary library;
    SetSkinLibrary(&library);
    CGameSkin skin("krel");
    // Load() would write the default path into res/krel.ini; read the skin directly.
    skin.Enumerate();
    ASSERT_GE(skin.GetSkinCount(), 1);
    const std::string path = skin.GetSkinIni(0);
    EXPECT_EQ(path, RepoRoot() + "res/skins/skin1/skin.ini");
    ASSERT_EQ(library.LoadSkin(path, 1), 1);
    // Points the readers below at this skin, as Load() is not called here.
    skin.m_strSkinPath = path;
    for (const Expected& e : kBitmaps) {
        const QImage image = library.GetBitmapRes(e.name);
        ASSERT_FALSE(image.isNull()) << e.name;
        EXPECT_EQ(image.size(), QSize(e.width, e.height)) << e.name;
        // Compares two truth values, so a bitmap marked false fails if its corner does turn out
        // magenta.
        EXPECT_EQ(image.pixelColor(0, 0) == QColor(255, 0, 255), e.magentaCorner) << e.name;
    }
    // "wait" and "wait2" are keyed on white.
    EXPECT_EQ(library.GetBitmapRes("wait").pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(skin.GetSkinName(path.c_str()), "经典绿");
    // The fallback 0 differs from the expected colours, so a missing key cannot pass.
    EXPECT_EQ(skin.ReadColor("CommColors", "TableColor", 0), 0x4000u);
    EXPECT_EQ(skin.ReadColor("CommColors", "WaitBarfg", 0), 1721902u);
    EXPECT_EQ(skin.ReadColor("CommColors", "WaitBarbg", 0), 4363379u);
    // The operation bar's pictures hold four states of the skin's button size.
    EXPECT_EQ(4 * skin.GetButtonWidth(), library.GetBitmapRes("OperateBtn1001").width());
    // The height is not multiplied, since the states lie side by side: a picture of 176 by 40
    // means a button of 44 by 40.
    EXPECT_EQ(skin.GetButtonHeight(), library.GetBitmapRes("OperateBtn1001").height());
    const std::string commDlg = skin.GetBitmapResource("CommDlgBK");
    // GetBitmapResource returns a file path, not a picture. A file that fails to load gives a null
    // image of size 0 by 0, so the size check also covers a missing file.
    EXPECT_EQ(QImage(QString::fromStdString(commDlg)).size(), QSize(311, 68));
    EXPECT_FALSE(skin.LoadSkinIcon(path.c_str()).isNull());
    // Pictures the game reads by file name from the skin folder.
    struct File {
        const char* name;
        int width;
        int height;
    };
    for (const File f : {File{"Ready.png", 81, 34}, File{"tuoguanzhong.png", 150, 34},
                         File{"digit_jifang.png", 130, 20}, File{"digit_duifang.png", 130, 20},
                         File{"waitsolo.png", 295, 28}}) {
        EXPECT_EQ(QImage(QString::fromStdString(skin.GetFolder() + f.name)).size(),
                  QSize(f.width, f.height))
            << f.name;
    }
    // QFileInfo reports size 0 for a file that does not exist, so this covers both absence and an
    // empty archive.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(skin.GetFolder() + "px.zip")).size() > 0);
    SetSkinLibrary(nullptr);
    SetExeFolderOverride("");
}

TEST(SkinDefault, GeneratorReproducesTheCommittedSkinsAndIcons) {
    krel::test::EnsureQtApp();
    TempFolder out;
    // The single quotes keep paths with spaces in one piece. The script gets the skins folder
    // first and the icons folder second.
    const std::string command = "python3 '" + RepoRoot() + "tools/make_default_skin.py' '" +
                                out.path + "skins' '" + out.path + "icons' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* folder : {"skins/skin1", "skins/skin2", "icons"}) {
        SCOPED_TRACE(folder);
        const QDir committed(QString::fromStdString(RepoRoot() + "res/" + folder));
        const QDir made(QString::fromStdString(out.path + folder));
        const QStringList files = made.entryList(QDir::Files, QDir::Name);
        // Both lists are sorted by name, so a file missing on either side or an extra one shows as
        // a difference.
        EXPECT_EQ(committed.entryList(QDir::Files, QDir::Name), files);
        // Two empty folders would compare equal, and the loop below would then check nothing.
        ASSERT_FALSE(files.isEmpty());
        for (const QString& name : files) {
            // Pictures are compared by pixels and other files byte by byte. Archives are covered
            // by the name lists alone.
            if (name.endsWith(QLatin1String(".png"))) {
                // Same pixels (the compressed bytes may differ between zlib versions).
                const QImage a(committed.filePath(name));
                const QImage b(made.filePath(name));
                ASSERT_FALSE(a.isNull()) << name.toStdString();
                // Both sides go to one format first, because images stored with different pixel
                // formats do not compare equal.
                EXPECT_EQ(a.convertToFormat(QImage::Format_ARGB32),
                          b.convertToFormat(QImage::Format_ARGB32))
                    << name.toStdString();
            } else if (!name.endsWith(QLatin1String(".zip"))) {
                QFile fa(committed.filePath(name)), fb(made.filePath(name));
                ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
                EXPECT_EQ(fa.readAll(), fb.readAll()) << name.toStdString();
            }
        }
    }
}
