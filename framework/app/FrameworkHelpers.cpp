/*
 * Answers where the program's folders, ini files and web addresses are, and offers small helpers
 * for text, scaling, drawing and sound. Most locations are worked out on each call: an override
 * set at run time comes first, then an environment variable or ini entry, then a default. Folder
 * results end with a slash, so callers append names directly. The overrides, the address source
 * and the cached screen resolution are shared state behind one mutex, which is not recursive. The
 * drawing functions mostly pass on to the platform layer.
 */
#include "framework/app/FrameworkHelpers.h"

#include "base/Utilities.h"
#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/qt/Drawing.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Sound.h"

#include <QFile>
#include <QFontMetrics>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace {

// Guards the variables below it. No function here may call another one that locks it while holding
// it, or the thread would block itself.
std::mutex g_mutex;
std::string g_exeFolder;
std::string g_systemFolder;
std::string g_webRoot;
std::string g_soundFolder;
EthernetSource g_ethernet;
std::optional<int> g_dpiX;
std::optional<int> g_dpiY;

const char* const kDefaultWebRoot = "http://www.krel-game.invalid/";

// Takes a reference so that the copy is made while the lock is held. With a parameter by value the
// copy would be made before the lock.
std::string Locked(const std::string& value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return value;
}

// An empty text stays empty and does not become "/". The setters rely on this: an empty override
// means none.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// A variable that is set but empty counts as not set. The result ends with a slash in all three
// cases.
std::string ConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return WithSlash(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return WithSlash(home) + ".config/";
    return "/tmp/";
}

bool IsBlank(char c) {
    return c == ' ';
}

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// atoi: optional blanks, sign and digits.
int LeadingNumber(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Creates a folder and its missing parents (owner-only).
void MakeFolders(const std::string& folder) {
    // Starts at 1 to pass over a leading slash. "/a/b/" makes "/a", then "/a/b", then tries
    // "/a/b/". Folders that exist make mkdir fail, which is ignored.
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
            mkdir(folder.substr(0, i).c_str(), 0700);
}

// Multiplies in 64 bits so that large values do not overflow, and cuts towards zero: 10 at 120 dpi
// is 1200 / 96 = 12.
int Scaled(int value, int dpi) {
    return static_cast<int>(static_cast<long long>(value) * dpi / 96);
}

} // namespace

std::string GetExeFolder() {
    const std::string folder = Locked(g_exeFolder);
    return folder.empty() ? krel::ExecutableFolder() : folder;
}

void SetExeFolderOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_exeFolder = WithSlash(folder);
}

std::string GetIniPath(const std::string& appName) {
    return GetExeFolder() + appName + ".ini";
}

// Tries to create the folder on each call; if it exists already, mkdir changes nothing.
std::string GetTempFolder() {
    const std::string folder = GetExeFolder() + "temp/";
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::string GetSkinPath(const std::string& appName) {
    return krel::ReadProfileString("SKIN", "Path", "", GetIniPath(appName), 260);
}

// Only names the folder and does not create it. GetMachineId makes it before it writes there.
std::string GetSystemFolder() {
    std::string folder = Locked(g_systemFolder);
    if (folder.empty()) {
        if (const char* env = std::getenv("KREL_SYSTEM_DIR"); env && *env)
            folder = WithSlash(env);
        else
            folder = ConfigFolder() + "krel/system/";
    }
    return folder;
}

void SetSystemFolderOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_systemFolder = WithSlash(folder);
}

std::string GetSystemIniPath() {
    return GetSystemFolder() + "rowk.ini";
}

std::string GetHallExePath() {
    return krel::NativePath(
        krel::ReadProfileString("SYSTEM", "ExePath", "", GetSystemIniPath(), 260));
}

// The folder of the program named in the system ini wins over KREL_HALL_FOLDER. The ini is asked
// again on every call, so a changed entry takes effect at once.
std::string GetHallFolder() {
    const std::string exe = GetHallExePath();
    if (!exe.empty())
        return krel::FolderOf(exe);
    if (const char* env = std::getenv("KREL_HALL_FOLDER"); env && *env)
        return WithSlash(env);
    return ConfigFolder() + "krel/hall/";
}

std::string GetHallIniPath() {
    return GetHallFolder() + "VuduZoza.ini";
}

std::string GetPortraitFolder() {
    return GetHallFolder() + "Share/Image/portrait/";
}

std::string GetFaceFolder() {
    return GetHallFolder() + "Share/Image/face/";
}

std::string GetAdvertDomainFile() {
    return GetHallFolder() + "Share/advert/domain.dat";
}

std::string GetWebRoot() {
    std::string root = Locked(g_webRoot);
    if (root.empty()) {
        const char* env = std::getenv("KREL_WEB_ROOT");
        root = env && *env ? env : kDefaultWebRoot;
    }
    // The slash is added here and not in the setter, so that an override, the variable and the
    // default are treated alike.
    return WithSlash(root);
}

void SetWebRootOverride(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_webRoot = root;
}

std::string GetSkinUrl(const std::string& appName) {
    return GetWebRoot() + "skin/" + appName + "/";
}

// A WWW3 entry in the program's ini replaces the whole address. Otherwise the game's number
// becomes part of the path, as in advertWeb + "/advert/window/7/pz.htm".
std::string GetAdvertUrl(const std::string& appName, const std::string& advertWeb, int gameId) {
    const std::string url =
        TrimSpaces(krel::ReadProfileString("ADVERT", "WWW3", "", GetIniPath(appName), 260));
    if (!url.empty())
        return url;
    return advertWeb + "/advert/window/" + std::to_string(gameId) + "/pz.htm";
}

// An empty source makes GetMachineId ask GetEthernetAddresses again.
void SetEthernetSource(EthernetSource source) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ethernet = std::move(source);
}

// Fills all 32 bytes of out: at most 31 characters, then zeros. The id comes from the network
// addresses, else from the saved UniqueID, else from a new one that is saved for the next run.
void GetMachineId(char out[32]) {
    std::memset(out, 0, 32);
    unsigned char addresses[128] = {};
    EthernetSource source;
    {
        // Copies the source and calls it without the lock, so it may itself use functions that
        // take the lock.
        std::lock_guard<std::mutex> lock(g_mutex);
        source = g_ethernet;
    }
    const int count = source ? source(addresses, sizeof addresses)
                             : GetEthernetAddresses(addresses, sizeof addresses);
    std::string id;
    if (count > 0) {
        // Converts the whole buffer, not just count bytes. It starts zeroed, so parts that were
        // not written give the same digits each time.
        BytesToHex(addresses, sizeof addresses, id);
        id.resize(31);
    } else {
        id = TrimSpaces(krel::ReadProfileString("SYSTEM", "UniqueID", "", GetSystemIniPath(), 32));
    }
    std::memcpy(out, id.data(), std::min<std::size_t>(id.size(), 31));
    if (out[0] == '\0' && MakeIdIfEmpty(out)) {
        // The ini file's folder may not exist yet on the first run, and it has to be there before
        // the id is written.
        MakeFolders(GetSystemFolder());
        krel::WriteProfileString("SYSTEM", "UniqueID", out, GetSystemIniPath());
    }
    out[31] = '\0';
}

std::string GetMachineId() {
    char id[32];
    GetMachineId(id);
    return id;
}

// Trims in place and answers the same pointer, also when it is null. Only the space character
// counts; tabs stay.
char* TrimSpaces(char* text) {
    if (!text)
        return text;
    std::size_t length = std::strlen(text);
    while (length > 0 && IsBlank(text[length - 1]))
        text[--length] = '\0';
    std::size_t start = 0;
    while (start < length && IsBlank(text[start]))
        ++start;
    if (start > 0)
        std::memmove(text, text + start, length - start + 1);
    return text;
}

std::string TrimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Reads up to three numbers divided by spaces. A missing one repeats the last: "10 20" gives 10,
// 20, 20. Null or blank text gives def.
krel::ColorRef ParseRGB(const char* text, krel::ColorRef def) {
    std::string rest = TrimSpaces(std::string(text ? text : ""));
    if (rest.empty())
        return def;
    int parts[3];
    int last = LeadingNumber(rest);
    parts[0] = last;
    for (int i = 1; i < 3; ++i) {
        const std::size_t blank = rest.find(' ');
        if (blank != std::string::npos) {
            rest = TrimSpaces(rest.substr(blank + 1));
            last = LeadingNumber(rest);
        } else {
            rest.clear();
        }
        parts[i] = last;
    }
    // Keeps the low 8 bits, so 256 becomes 0 and 300 becomes 44.
    return krel::Rgb(parts[0] & 0xFF, parts[1] & 0xFF, parts[2] & 0xFF);
}

bool HasUrlScheme(const std::string& url) {
    // "scheme:" with a letter first; "host:8080" (digits up to the path) is a port.
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    std::size_t end = colon + 1;
    while (end < url.size() && std::isdigit(static_cast<unsigned char>(url[end])))
        ++end;
    const bool port = end > colon + 1 && (end == url.size() || url[end] == '/');
    return !port;
}

void EnsureHttpPrefix(std::string& url) {
    if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))
        return;
    url.insert(0, "http://");
}

// Joins with "?" or, if the address has one already, with "&": "a?x=1" and "y=2" give "a?x=1&y=2".
std::string AppendUrlQuery(const std::string& url, const std::string& query) {
    if (query.empty())
        return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

std::string IntToText(int value) {
    return std::to_string(value);
}

std::string GetWealthTitle(int silver) {
    static const char* const kTitles[] = {"临时工", "合同工",   "正式工",     "副主管",  "主管",
                                          "副经理", "经理",     "副总经理",   "总经理",  "副总裁",
                                          "总裁",   "董事",     "副董事长",   "董事长",  "富豪",
                                          "大富豪", "超级富豪", "超级大富豪", "世界首富"};
    if (silver < 0)
        return "负债";
    if (silver < 100)
        return "待业";
    // Each title covers twice the range of the one before: 100 to 199 is index 0, 200 to 399 index
    // 1. The limit of 18 is the last of the 19 titles, reached at 26214400.
    int index = 0;
    long long bound = 200;
    while (index < 18 && silver >= bound) {
        ++index;
        bound *= 2;
    }
    return kTitles[index];
}

// outSize counts bytes and includes the terminating zero; a longer title is cut.
void GetWealthTitle(int silver, char* out, std::size_t outSize) {
    if (!out || outSize == 0)
        return;
    const std::string title = GetWealthTitle(silver);
    const std::size_t n = std::min(title.size(), outSize - 1);
    std::memcpy(out, title.data(), n);
    out[n] = '\0';
}

// Reads the resolution on the first call and keeps it until ResetScaleFactors. GetScreenInfo runs
// under the lock, so it must not call back into functions that take it.
int ScaleX(int value) {
    int dpi;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_dpiX)
            g_dpiX = krel::GetScreenInfo().dpiX;
        dpi = *g_dpiX;
    }
    return Scaled(value, dpi);
}

int ScaleY(int value) {
    int dpi;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_dpiY)
            g_dpiY = krel::GetScreenInfo().dpiY;
        dpi = *g_dpiY;
    }
    return Scaled(value, dpi);
}

void ResetScaleFactors() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dpiX.reset();
    g_dpiY.reset();
}

QSize MeasureText(const QFont& font, const std::string& text) {
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height());
}

void DrawHLine(QPainter& dc, krel::ColorRef color, int x1, int x2, int y) {
    krel::DrawHorizontalLine(dc, color, x1, x2, y);
}

void DrawTransparent(QPainter& dest, int x, int y, int w, int h, const QImage& src, int srcX,
                     int srcY, krel::ColorRef key) {
    krel::DrawTransparent(dest, x, y, w, h, src, srcX, srcY, key);
}

void DrawMasked(QPainter& dest, int x, int y, int w, int h, const QImage& src, const QImage& mask,
                int srcX, int srcY) {
    krel::DrawMasked(dest, x, y, w, h, src, mask, srcX, srcY);
}

// Lays the tiles on a grid that starts at the painter's origin and not at the rectangle, so
// neighbouring areas join without a seam. Without a usable bitmap the area is filled with the
// colour.
void TileBitmap(QPainter& dc, const QRect& rect, const QImage* bitmap, krel::ColorRef fill) {
    if (rect.isEmpty())
        return;
    if (!bitmap || bitmap->isNull() || bitmap->width() <= 0 || bitmap->height() <= 0) {
        dc.fillRect(rect, krel::ToQColor(fill));
        return;
    }
    const int bw = bitmap->width();
    const int bh = bitmap->height();
    // The % of a negative number is negative in C++. For left = -5 and a width of 16 this gives 11
    // and a start of -16; a plain % would start at 0 and leave the left edge bare.
    auto floorMod = [](int a, int b) { return ((a % b) + b) % b; };
    dc.save();
    dc.setClipRect(rect, Qt::IntersectClip);
    const int startX = rect.left() - floorMod(rect.left(), bw);
    const int startY = rect.top() - floorMod(rect.top(), bh);
    for (int y = startY; y <= rect.bottom(); y += bh)
        for (int x = startX; x <= rect.right(); x += bw)
            dc.drawImage(x, y, *bitmap);
    dc.restore();
}

void SetSoundFolderOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_soundFolder = WithSlash(folder);
}

QByteArray LoadSoundResource(int id) {
    // A sound folder set for tests comes first; ids it lacks fall back to the built-in
    // sounds, then to the program folder's "sounds".
    const std::string override = Locked(g_soundFolder);
    const std::string name = std::to_string(id) + ".wav";
    if (!override.empty()) {
        QFile file(QString::fromStdString(override + name));
        // A file that opens ends the search even when it is empty; only one that cannot be opened
        // leads to the next place.
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    QFile resource(QStringLiteral(":/sounds/%1.wav").arg(id));
    if (resource.open(QIODevice::ReadOnly))
        return resource.readAll();
    QFile file(QString::fromStdString(GetExeFolder() + "sounds/" + name));
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    return QByteArray();
}

bool PlaySoundRes(int id) {
    return PlaySoundResEx(id, krel::kSndAsync | krel::kSndNoStop);
}

// Answers false without playing when no sound is found. The memory flag is added for every caller,
// since the sound is passed as bytes and not as a file name.
bool PlaySoundResEx(int id, int flags) {
    const QByteArray wave = LoadSoundResource(id);
    if (wave.isEmpty())
        return false;
    return krel::PlayWaveBytes(wave, flags | krel::kSndMemory | krel::kSndNoDefault);
}
