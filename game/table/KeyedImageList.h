#pragma once

// Pictures of the current skin (PNG or BMP files) kept under small integer keys
// and drawn with a transparent colour, optionally with one alpha value for the
// whole picture, or drawn in part.

#include "platform/qt/Color.h"

#include <QImage>

#include <cstddef>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

class QPainter;

namespace krel {

// The keys in use and their files.
inline constexpr int kImageReady = 13;       // "Ready.png", seat panels
inline constexpr int kImageAutoPlay = 14;    // "tuoguanzhong.png", seat panels
inline constexpr int kImageOwnDigits = 15;   // "digit_jifang.png", own side's score digits
inline constexpr int kImageOtherDigits = 16; // "digit_duifang.png", other side's score digits

class CImageMap {
public:
    static constexpr std::size_t kFolderSize = 260;
    // Longest folder + file name loaded.
    static constexpr std::size_t kMaxPath = 519;
    // Pictures with a larger side are not loaded.
    static constexpr int kMaxSide = 8192;

    CImageMap() = default;
    virtual ~CImageMap();
    CImageMap(const CImageMap&) = delete;
    CImageMap& operator=(const CImageMap&) = delete;

    // The folder prefix of the file names, with its trailing separator (cut to
    // 259 bytes).
    void SetFolder(std::string_view folder);
    const char* GetFolder() const { return m_szFolder; }

    // Loads folder + file name (the format read from the file) under the key,
    // replacing what the key held. A file that cannot be loaded leaves the map
    // as it was. Returns whether the picture was stored.
    bool Load(std::string_view fileName, int key);
    int Has(int key) const;
    // The picture under the key, or null.
    const QImage* Get(int key) const;
    void Remove(int key);
    int GetCount() const { return m_nCount; }

    // Draws the whole picture at (x, y) in the size cx x cy (a negative size keeps
    // the picture's own) without smoothing; pixels of the transparent colour are
    // left out. An alpha in 0..255 blends the picture with that one value; any
    // other alpha draws it opaque. The picture is drawn as 24-bit colour: any
    // alpha of the file itself is dropped.
    void Draw(QPainter& dc, int key, int x, int y, int cx, int cy, ColorRef transparentColour,
              int alpha);
    // Draws the part of the picture from (srcX, srcY), width x height, that lies
    // inside the picture, at (x, y) in its own size.
    void DrawPart(QPainter& dc, int key, int x, int y, int srcX, int srcY, int width, int height,
                  ColorRef transparentColour);

private:
    // A picture and what drawing it at a size with a key colour made of it, composed on
    // its first draw and kept while the picture stays.
    struct Entry {
        std::unique_ptr<QImage> image;
        std::map<std::tuple<int, int, ColorRef>, QImage> ready;
    };
    static constexpr std::size_t kMaxReadyPerPicture = 8;
    Entry* Find(int key);

    std::map<int, Entry> m_Images;
    char m_szFolder[kFolderSize] = {};
    int m_nCount = 0;
};

} // namespace krel
