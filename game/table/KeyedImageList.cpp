/*
 * Keeps pictures under integer keys and draws them with a transparent key colour, whole, resized
 * or in part. SetFolder comes before Load, which joins folder and file name. Draw keeps the
 * composed copies with the picture's entry, so repeated draws of one size and colour skip the
 * work, while DrawPart composes anew at each call.
 */
#include "game/table/KeyedImageList.h"

#include "platform/core/Paths.h"
#include "platform/qt/Drawing.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <string>

namespace krel {

namespace {

// Pictures are drawn as 24-bit colour, as the image kit raises them.
void RaiseTo24Bits(QImage& image) {
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
}

// Largest size one draw produces.
constexpr long long kMaxDrawnPixels = 4096LL * 4096LL;

} // namespace

CImageMap::~CImageMap() = default;

// Cuts a folder that does not fit, leaving room for the final zero.
void CImageMap::SetFolder(std::string_view folder) {
    std::size_t n = std::min(folder.size(), kFolderSize - 1);
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to that
    // character's first byte.
    while (n > 0 && n < folder.size() && (static_cast<unsigned char>(folder[n]) & 0xC0) == 0x80)
        --n; // never split a character
    std::memcpy(m_szFolder, folder.data(), n);
    std::memset(m_szFolder + n, 0, kFolderSize - n);
}

bool CImageMap::Load(std::string_view fileName, int key) {
    // No separator is put in between, so the folder must end with its own.
    std::string path = m_szFolder;
    path.append(fileName);
    if (path.size() > kMaxPath)
        return false;
    QImageReader reader(QString::fromStdString(ResolvePathCase(NativePath(path))));
    reader.setDecideFormatFromContent(true);
    // The size comes from the file's header, which refuses a huge picture before its pixels are
    // decoded. Some formats cannot tell it in advance, hence the second test after reading.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        return false;
    auto image = std::make_unique<QImage>();
    if (!reader.read(image.get()) || image->isNull() || image->width() > kMaxSide ||
        image->height() > kMaxSide)
        return false;
    // Done after the read has succeeded, so a failed load leaves the old picture in place. Remove
    // also lowers m_nCount, which keeps the count right when a key is loaded twice.
    Remove(key);
    m_Images[key].image = std::move(image);
    ++m_nCount;
    return true;
}

int CImageMap::Has(int key) const {
    return m_Images.count(key) != 0 ? 1 : 0;
}

// The map still owns the picture: the pointer ends when the key is removed or loaded again.
const QImage* CImageMap::Get(int key) const {
    const auto it = m_Images.find(key);
    return it != m_Images.end() ? it->second.image.get() : nullptr;
}

CImageMap::Entry* CImageMap::Find(int key) {
    const auto it = m_Images.find(key);
    return it != m_Images.end() ? &it->second : nullptr;
}

void CImageMap::Remove(int key) {
    const auto it = m_Images.find(key);
    if (it == m_Images.end())
        return;
    m_Images.erase(it);
    --m_nCount;
}

void CImageMap::Draw(QPainter& dc, int key, int x, int y, int cx, int cy,
                     ColorRef transparentColour, int alpha) {
    Entry* entry = Find(key);
    if (entry == nullptr || !dc.isActive())
        return;
    QImage& image = *entry->image;
    if (image.format() != QImage::Format_RGB32) {
        RaiseTo24Bits(image);
        entry->ready.clear();
    }
    // A negative size means the picture's own; zero draws nothing.
    const int w = cx < 0 ? image.width() : cx;
    const int h = cy < 0 ? image.height() : cy;
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxDrawnPixels)
        return;
    const auto size = std::make_tuple(w, h, transparentColour);
    auto it = entry->ready.find(size);
    if (it == entry->ready.end()) {
        // Limits the memory of a picture drawn in ever-changing sizes: all its copies are dropped
        // at once and composed again as needed.
        if (entry->ready.size() >= kMaxReadyPerPicture)
            entry->ready.clear();
        // Fast scaling repeats existing pixels and mixes no colours, so the key colour stays exact
        // and still matches afterwards.
        const QImage sized =
            w == image.width() && h == image.height()
                ? image
                : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        it = entry->ready.emplace(size, ComposeKeyedCopy(sized, 0, 0, w, h, transparentColour))
                 .first;
    }
    const QImage& keyed = it->second;
    // An alpha outside 0 to 255 means no constant alpha: the keyed copy is drawn as it is.
    if (alpha >= 0 && alpha <= 255)
        DrawAlpha(dc, QRect(x, y, w, h), keyed, keyed.rect(), alpha);
    else
        dc.drawImage(x, y, keyed);
}

void CImageMap::DrawPart(QPainter& dc, int key, int x, int y, int srcX, int srcY, int width,
                         int height, ColorRef transparentColour) {
    Entry* entry = Find(key);
    if (entry == nullptr || !dc.isActive() || width <= 0 || height <= 0)
        return;
    QImage* image = entry->image.get();
    // The crop keeps what lies inside the picture (computed wide: no overflow).
    const long long left = std::max<long long>(srcX, 0);
    const long long top = std::max<long long>(srcY, 0);
    // In a picture 100 wide, srcX 90 with width 20 gives 90 to 100, so ten columns are drawn.
    const long long right =
        std::min<long long>(static_cast<long long>(srcX) + width, image->width());
    const long long bottom =
        std::min<long long>(static_cast<long long>(srcY) + height, image->height());
    if (right <= left || bottom <= top)
        return;
    RaiseTo24Bits(*image);
    dc.drawImage(x, y,
                 KeyedCopy(*image, static_cast<int>(left), static_cast<int>(top),
                           static_cast<int>(right - left), static_cast<int>(bottom - top),
                           transparentColour));
}

} // namespace krel
