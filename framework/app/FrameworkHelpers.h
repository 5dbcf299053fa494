#pragma once
// Where the client finds its files, how it names the machine, and small text,
// drawing and sound routines shared by the panes and dialogs.
// Folder texts end with a separator. Texts are UTF-8.

#include "platform/qt/Color.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- folders and files ----

// The program folder: the executable's folder unless a test set another.
std::string GetExeFolder();
void SetExeFolderOverride(const std::string& folder); // "" restores the default
// "%s%s.ini": program folder and the short name.
std::string GetIniPath(const std::string& appName);
// "%stemp/" in the program folder, created (owner-only) when missing.
std::string GetTempFolder();
// "SKIN"/"Path" of the program ini (at most 259 characters, "" by default).
std::string GetSkinPath(const std::string& appName);
// The folder of the system ini: $KREL_SYSTEM_DIR, else <config>/krel/system/,
// where <config> is $XDG_CONFIG_HOME or ~/.config.
std::string GetSystemFolder();
void SetSystemFolderOverride(const std::string& folder);
// "%s/rowk.ini" in the system folder.
std::string GetSystemIniPath();
// "SYSTEM"/"ExePath" of the system ini (at most 259 characters).
std::string GetHallExePath();
// The folder of the hall program; when no hall program is set, $KREL_HALL_FOLDER
// or <config>/krel/hall/.
std::string GetHallFolder();
// "%s%s.ini" with the hall folder and "VuduZoza".
std::string GetHallIniPath();
std::string GetPortraitFolder();   // "%sShare/Image/portrait/"
std::string GetFaceFolder();       // "%sShare/Image/face/"
std::string GetAdvertDomainFile(); // "%sShare/advert/domain.dat"
// The maker's web root, ending with "/": $KREL_WEB_ROOT or a built-in default.
std::string GetWebRoot();
void SetWebRootOverride(const std::string& root);
// "%sskin/%s/" with the web root and the short name.
std::string GetSkinUrl(const std::string& appName);
// "ADVERT"/"WWW3" of the program ini, trimmed; when empty
// "%s/advert/window/%d/pz.htm" with the room's advert web base and the game id.
std::string GetAdvertUrl(const std::string& appName, const std::string& advertWeb, int gameId);

// ---- machine identity ----

// The machine id text (at most 31 characters) into out[32]: the hex of the
// Ethernet addresses, else "SYSTEM"/"UniqueID" of the system ini, else a new
// random id of 30 hex digits that is stored there.
void GetMachineId(char out[32]);
std::string GetMachineId();
// Tests replace the adapter list: the source fills a 128-byte buffer and
// returns the number of adapters (-1 when the list cannot be read).
using EthernetSource = std::function<int(unsigned char* out, int capacity)>;
void SetEthernetSource(EthernetSource source); // empty restores the system's

// ---- text ----

// Removes blanks (the space character only) at both ends, in place.
char* TrimSpaces(char* text);
std::string TrimSpaces(const std::string& text);
// Reads "r g b" (blank separated decimal numbers; a missing one repeats the
// last; each keeps its low 8 bits); empty text gives def.
krel::ColorRef ParseRGB(const char* text, krel::ColorRef def);
// Prefixes "http://" unless the address already begins with "http://" or
// "https://" (ignoring case).
void EnsureHttpPrefix(std::string& url);
// Whether the address names its scheme ("http:", "vqrapp:", "file:"); a host
// with a port ("www.x.com:8080/") names none.
bool HasUrlScheme(const std::string& url);
// The URL alone when the query is empty; else URL, '?' or '&', query.
std::string AppendUrlQuery(const std::string& url, const std::string& query);
std::string IntToText(int value);
// The title of a silver amount ("负债" below 0 ... "世界首富").
std::string GetWealthTitle(int silver);
void GetWealthTitle(int silver, char* out, std::size_t outSize);

// ---- scaling and measuring ----

// value * dots per inch / 96, truncated toward zero; the factors are read
// from the screen once and kept.
int ScaleX(int value);
int ScaleY(int value);
// Forgets the kept factors (tests that change the screen).
void ResetScaleFactors();
// Extent of a text (UTF-8) in a font: width and the font's height.
QSize MeasureText(const QFont& font, const std::string& text);

// ---- drawing ----

// A one-pixel solid line at y from x1 to x2 (the end point excluded).
void DrawHLine(QPainter& dc, krel::ColorRef color, int x1, int x2, int y);
void DrawTransparent(QPainter& dest, int x, int y, int w, int h, const QImage& src, int srcX,
                     int srcY, krel::ColorRef key);
void DrawMasked(QPainter& dest, int x, int y, int w, int h, const QImage& src, const QImage& mask,
                int srcX, int srcY);
// Tiles the bitmap over the rectangle, anchored at the painter's origin;
// without a bitmap fills the rectangle with `fill`.
void TileBitmap(QPainter& dc, const QRect& rect, const QImage* bitmap, krel::ColorRef fill);

// ---- resource sounds ----

// The program's sound resource by id: "<id>.wav" in the override folder when one
// is set, else ":/sounds/<id>.wav" of the program's built-in resources, else
// "<id>.wav" in <program folder>sounds/.
QByteArray LoadSoundResource(int id);
// A folder whose sounds come before the built-in ones (tests); empty for none.
void SetSoundFolderOverride(const std::string& folder);
// Plays the resource asynchronously, without the default sound and without
// stopping a sound that plays (the new one is then dropped).
bool PlaySoundRes(int id);
// The same with the caller's flags plus memory and no default sound.
bool PlaySoundResEx(int id, int flags);
