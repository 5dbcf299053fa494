#pragma once
// The skin manager: which skins are installed (one folder with a skin.ini
// under "skins/" of the program folder), which one is current, the skin menu,
// and the readers of the current skin.ini.

#include "platform/qt/Color.h"

#include <QIcon>
#include <QPoint>

#include <map>
#include <string>
#include <vector>

class QWidget;

// Skin-menu commands.
constexpr int kSkinCommandMore = 20000;
constexpr int kSkinCommandFirst = 20001;
constexpr int kSkinCommandLast = 20064; // the highest the frame accepts
// The skin menu's resource.
constexpr unsigned kSkinMenuId = 131;

// Defaults of colours the panes read with ReadColor.
constexpr krel::ColorRef kDefaultTableColor = krel::Rgb(0, 64, 0);
constexpr krel::ColorRef kDefaultWaitBarFg = krel::Rgb(46, 70, 26);
constexpr krel::ColorRef kDefaultWaitBarBg = krel::Rgb(115, 148, 66);

// One entry of the skin menu.
struct SkinMenuEntry {
    int command = 0; // 0 for the separator
    std::string text;
    bool checked = false;
    bool separator = false;
};

class CGameSkin {
public:
    explicit CGameSkin(std::string appName = "krel");
    virtual ~CGameSkin();

    virtual int Load();
    virtual void Unload();
    virtual void Enumerate();
    virtual void SetPath(const char* skinIni);
    virtual bool HasSkin();
    virtual bool IsCurrent(const char* skinIni);
    virtual int GetCurrentIndex();
    virtual int TrackMenu(int x, int y, QWidget* owner);
    virtual std::string GetPath();
    virtual std::string GetFolder();
    virtual std::string GetJpgResource(const char* key);
    virtual std::string GetBitmapResource(const char* key);
    virtual std::string GetSkinName(const char* skinIni);
    virtual QIcon LoadSkinIcon(const char* skinIni);
    virtual krel::ColorRef ReadColor(const char* section, const char* key, krel::ColorRef def);
    virtual int GetDlgBarBkLeftWidth();
    virtual int GetAdvertLeft();
    virtual int GetAdvertTop();
    virtual int GetButtonWidth();
    virtual int GetButtonHeight();
    virtual int GetSplitterVerWidth();
    virtual int GetSplitterHorHeight();
    virtual void GetFrameColors(krel::ColorRef out[4]);

    // The entries TrackMenu shows, in order.
    std::vector<SkinMenuEntry> BuildMenuModel();
    // The skin.ini of an installed skin by index, "" when there is none.
    std::string GetSkinIni(int index) const;
    int GetSkinCount() const { return static_cast<int>(m_mapSkins.size()); }
    // "skins/" of the program folder.
    std::string GetSkinsFolder() const;
    // Reads an integer key of the current skin.ini.
    int ReadInt(const char* section, const char* key, int def);
    // Reads a text key of the current skin.ini, trimmed (at most 257 bytes).
    std::string ReadText(const char* section, const char* key);

    std::string m_strSkinPath;
    std::string m_strPendingPath;
    std::map<int, std::string> m_mapSkins;

protected:
    std::string ResourcePath(const char* section, const char* key);
    std::string m_strAppName;
};
