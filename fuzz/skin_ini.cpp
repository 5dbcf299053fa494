// skin.ini of a skin folder: any bytes as the file, read by the skin manager and
// loaded by the skin library (bitmap names from the file, kept inside the folder).
#include "framework/app/FrameworkHelpers.h"
#include "framework/frame/GameSkin.h"
#include "framework/ui/SkinLibrary.h"
#include "platform/qt/QtSetup.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The first call does the whole setup and later calls return the same path, so all inputs in a
// process share one folder and one application object. That object has to exist before the skin
// code runs.
std::string SkinIni() {
    static const std::string path = [] {
        // The last argument 0 keeps a platform already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QGuiApplication keeps references to argc and argv for its whole life, so they are
        // static.
        static int argc = 1;
        static char name[] = "fuzz_skin_ini";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        char pattern[] = "/tmp/krel-fuzz-skin-XXXXXX";
        const std::string folder = std::string(mkdtemp(pattern)) + "/";
        SetExeFolderOverride(folder);
        std::filesystem::create_directories(folder + "skins/skin1");
        return folder + "skins/skin1/skin.ini";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string ini = SkinIni();
    {
        // The inner block closes the stream, so the bytes are on disk before the skin manager
        // reads them; truncation drops the tail of a longer previous input.
        std::ofstream out(ini, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CGameSkin skin;
    skin.SetPath(ini.c_str());
    skin.Enumerate();
    skin.GetSkinName(ini.c_str());
    skin.LoadSkinIcon(ini.c_str());
    for (const char* key : {"CommDlgBK", "MainFrame", "DlgBarBK", "..", ""}) {
        skin.GetBitmapResource(key);
        skin.GetJpgResource(key);
    }
    skin.ReadColor("CommColors", "TableColor", kDefaultTableColor);
    skin.ReadColor("CommColors", "WaitBarfg", kDefaultWaitBarFg);
    skin.GetDlgBarBkLeftWidth();
    skin.GetAdvertLeft();
    skin.GetAdvertTop();
    skin.GetButtonWidth();
    skin.GetButtonHeight();
    skin.GetSplitterVerWidth();
    skin.GetSplitterHorHeight();
    krel::ColorRef colors[4];
    skin.GetFrameColors(colors);
    skin.BuildMenuModel();
    // Nonzero counts as loaded. The library outlives this call, so it is unloaded before the next
    // input.
    if (GetSkinLibrary().LoadSkin(ini, 1) != 0) {
        GetSkinLibrary().GetBitmapRes("commdlg");
        GetSkinLibrary().UnloadSkin();
    }
    return 0;
}
