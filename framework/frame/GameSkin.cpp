/*
 * Keeps track of the installed skins and the chosen one, builds and shows the menu for switching,
 * and answers questions about the chosen skin's texts, numbers, colours and pictures. Load settles
 * the chosen path first, numbers the installed skins with Enumerate, then hands the path to the
 * skin library. The readers and the menu's check mark depend on m_strSkinPath, where an empty
 * string means that no skin is chosen. SetPath only records a choice, in memory and in the
 * program's ini, and does not make the skin library load it.
 */
#include "framework/frame/GameSkin.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/ui/IconMenu.h"
#include "framework/ui/SkinLibrary.h"
#include "platform/core/Paths.h"
#include "platform/core/Profile.h"

#include <QDir>

#include <algorithm>
#include <cctype>

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter: std::tolower is undefined for negative char values, which bytes of non-ASCII paths
// can be.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A file name from skin.ini stays inside the skin folder: absolute names and
// names that climb out are refused.
bool IsInsideName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    // Each piece between separators is compared as a whole: "img/../x" is refused at its second
    // piece, while "a..b" passes.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

CGameSkin::CGameSkin(std::string appName) : m_strAppName(std::move(appName)) {}

CGameSkin::~CGameSkin() = default;

std::string CGameSkin::GetSkinsFolder() const {
    return GetExeFolder() + "skins/";
}

// Returns 0 when no skin is found, otherwise the skin library's answer. A configured skin.ini that
// no longer exists counts as not configured.
int CGameSkin::Load() {
    const std::string configured = krel::NativePath(
        krel::ReadProfileString("SKIN", "Path", "", GetIniPath(m_strAppName), 260));
    if (!configured.empty() && krel::FileExists(configured)) {
        m_strSkinPath = configured;
    } else {
        // The fallback goes through SetPath, so it also replaces the setting in the ini and is the
        // configured skin at the next start.
        const std::string fallback = GetSkinsFolder() + "skin1/skin.ini";
        if (krel::FileExists(fallback))
            SetPath(fallback.c_str());
    }
    Enumerate();
    if (m_strSkinPath.empty())
        return 0;
    return GetSkinLibrary().LoadSkin(m_strSkinPath, 1);
}

// Forgets the path in memory only. The ini keeps its setting, so a later Load finds the same skin
// again.
void CGameSkin::Unload() {
    if (m_strSkinPath.empty())
        return;
    GetSkinLibrary().UnloadSkin();
    m_strSkinPath.clear();
}

void CGameSkin::Enumerate() {
    // Numbering starts again at 0, so an index or menu command obtained earlier may now mean
    // another skin.
    m_mapSkins.clear();
    const std::string folder = GetSkinsFolder();
    QDir dir(QString::fromStdString(folder));
    // The file system's order differs between systems; a case-insensitive
    // order keeps the indexes (and the menu commands) stable.
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names that differ only in case, such as "Blue" and "blue", compare as 0 here; the exact
        // comparison then gives them a fixed order.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    int index = 0;
    for (const QString& name : names) {
        const std::string ini = folder + name.toStdString() + "/skin.ini";
        // The index advances only for folders that hold a skin.ini: of a, b and c with none in b,
        // a gets 0 and c gets 1.
        if (krel::FileExists(ini))
            m_mapSkins[index++] = ini;
    }
}

void CGameSkin::SetPath(const char* skinIni) {
    // Null clears the choice and writes an empty setting.
    m_strSkinPath = skinIni ? skinIni : "";
    krel::WriteProfileString("SKIN", "Path", m_strSkinPath, GetIniPath(m_strAppName));
}

bool CGameSkin::HasSkin() {
    return !m_strSkinPath.empty();
}

bool CGameSkin::IsCurrent(const char* skinIni) {
    // Null is compared as an empty path, so it matches exactly when no skin is chosen.
    return EqualNoCase(skinIni ? skinIni : "", m_strSkinPath);
}

// Answers -1 when the chosen path is not among the enumerated ones, for example a configured
// skin.ini outside the skins folder.
int CGameSkin::GetCurrentIndex() {
    for (const auto& [index, path] : m_mapSkins)
        if (EqualNoCase(path, m_strSkinPath))
            return index;
    return -1;
}

std::vector<SkinMenuEntry> CGameSkin::BuildMenuModel() {
    std::vector<SkinMenuEntry> entries;
    for (const auto& [index, path] : m_mapSkins) {
        SkinMenuEntry entry;
        // Index 0 becomes 20001 and index 2 becomes 20003; subtracting kSkinCommandFirst gives
        // back the index GetSkinIni takes.
        entry.command = kSkinCommandFirst + index;
        entry.text = GetSkinName(path.c_str());
        entry.checked = IsCurrent(path.c_str());
        entries.push_back(entry);
    }
    // Without skins the separator is left out, so the menu does not begin with one.
    if (!m_mapSkins.empty()) {
        SkinMenuEntry separator;
        separator.separator = true;
        entries.push_back(separator);
    }
    SkinMenuEntry more;
    more.command = kSkinCommandMore;
    more.text = "更多皮肤...";
    entries.push_back(more);
    return entries;
}

// Returns the chosen command rather than acting on it, and 0 when the menu cannot be loaded.
int CGameSkin::TrackMenu(int x, int y, QWidget* owner) {
    // Menu 131: one popup holding a placeholder that the skins replace.
    static const bool registered = [] {
        // Runs once per process, as the initialiser of a static; later calls reuse the registered
        // template.
        RegisterMenuResource(
            kSkinMenuId,
            MakeMenuTemplate({MenuTemplateEntry{
                "皮肤", 0, 0, {MenuTemplateEntry{"皮肤", kSkinCommandFirst, 0, {}}}}}));
        return true;
    }();
    (void)registered;
    CIconMenu menu;
    if (!menu.LoadMenu(kSkinMenuId) || menu.GetSubMenu(0) == nullptr) {
        return 0;
    }
    CIconMenu* popup = menu.GetSubMenu(0);
    for (const SkinMenuEntry& entry : BuildMenuModel()) {
        if (entry.separator) {
            popup->AppendItem(CIconMenu::MF_SEPARATOR, 0, nullptr);
            continue;
        }
        popup->AppendItem(entry.checked ? CIconMenu::MF_CHECKED : 0u,
                          static_cast<unsigned>(entry.command), entry.text.c_str());
    }
    // The placeholder carries the same command as the first skin, so it is removed by position. It
    // still stands at 0 because the real entries were appended behind it.
    popup->RemoveMenu(0, CIconMenu::MF_BYPOSITION);
    // The menu's right edge stands at x, its top at y.
    return popup->TrackPopupMenu(CIconMenu::TPM_RIGHTALIGN | CIconMenu::TPM_RETURNCMD, x, y, owner);
}

std::string CGameSkin::GetPath() {
    return m_strSkinPath;
}

std::string CGameSkin::GetFolder() {
    return krel::FolderOf(m_strSkinPath);
}

std::string CGameSkin::ReadText(const char* section, const char* key) {
    // Without a skin the answer is empty, and no profile is read under an empty file name.
    if (m_strSkinPath.empty())
        return std::string();
    return TrimSpaces(krel::ReadProfileString(section, key, "", m_strSkinPath, 258));
}

// Joins the skin's folder and the file name under the key: "img/bk.jpg" in ".../blue/skin.ini"
// gives ".../blue/img/bk.jpg". A missing key or a refused name gives the folder alone, so the
// result need not name a file.
std::string CGameSkin::ResourcePath(const char* section, const char* key) {
    const std::string value = krel::NativePath(ReadText(section, key));
    if (!IsInsideName(value))
        return GetFolder();
    return GetFolder() + value;
}

std::string CGameSkin::GetJpgResource(const char* key) {
    return ResourcePath("JPGResource", key);
}

std::string CGameSkin::GetBitmapResource(const char* key) {
    return ResourcePath("BitmapResource", key);
}

std::string CGameSkin::GetSkinName(const char* skinIni) {
    // Reads the given skin.ini, not the chosen one, so the menu can name skins that are not
    // loaded.
    return krel::ReadProfileString("SKIN", "Name", "方案", skinIni ? skinIni : "", 256);
}

QIcon CGameSkin::LoadSkinIcon(const char* skinIni) {
    const std::string icon = krel::FolderOf(krel::NativePath(skinIni ? skinIni : "")) + "skin.ico";
    if (!krel::FileExists(icon))
        return QIcon();
    QIcon result(QString::fromStdString(icon));
    // A QIcon built from an undecodable file is not null but offers no sizes; it is exchanged for
    // a null icon so that callers can test isNull().
    return result.availableSizes().isEmpty() ? QIcon() : result;
}

krel::ColorRef CGameSkin::ReadColor(const char* section, const char* key, krel::ColorRef def) {
    // A missing key, or no skin, reaches ParseRGB as an empty text together with def.
    return ParseRGB(ReadText(section, key).c_str(), def);
}

int CGameSkin::ReadInt(const char* section, const char* key, int def) {
    // Gives the size getters below their defaults when no skin is chosen.
    if (m_strSkinPath.empty())
        return def;
    return krel::ReadProfileInt(section, key, def, m_strSkinPath);
}

int CGameSkin::GetDlgBarBkLeftWidth() {
    return ReadInt("BitmapResource", "DlgBarBKLeftWidth", 0);
}
int CGameSkin::GetAdvertLeft() {
    return ReadInt("DLGBAR", "AdvertLeft", 3);
}
int CGameSkin::GetAdvertTop() {
    return ReadInt("DLGBAR", "AdvertTop", 3);
}
int CGameSkin::GetButtonWidth() {
    return ReadInt("DLGBAR", "BTNWidth", 0);
}
int CGameSkin::GetButtonHeight() {
    return ReadInt("DLGBAR", "BTNHeight", 0);
}
int CGameSkin::GetSplitterVerWidth() {
    return ReadInt("SPLITTER", "VerWidth", 8);
}
int CGameSkin::GetSplitterHorHeight() {
    return ReadInt("SPLITTER", "HorHeight", 6);
}

// The caller supplies room for four colours, filled in the order left inner, left outer, right
// inner, right outer.
void CGameSkin::GetFrameColors(krel::ColorRef out[4]) {
    out[0] = ReadColor("FRAMECOLOR", "LeftIn", krel::Rgb(0, 0, 0));
    out[1] = ReadColor("FRAMECOLOR", "LeftOut", krel::Rgb(128, 128, 128));
    out[2] = ReadColor("FRAMECOLOR", "RightIn", krel::Rgb(212, 208, 200));
    out[3] = ReadColor("FRAMECOLOR", "RightOut", krel::Rgb(255, 255, 255));
}

std::string CGameSkin::GetSkinIni(int index) const {
    // Uses find because operator[] would add an empty entry for an unknown index, which would then
    // count as a skin.
    auto it = m_mapSkins.find(index);
    return it == m_mapSkins.end() ? std::string() : it->second;
}
