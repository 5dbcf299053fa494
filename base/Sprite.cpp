/*
 * Turns .bmp bytes into rows of 16-bit pixels and gives bounds-checked access to them. LoadBmp
 * validates headers, palette and data length first, then calls Create for zeroed storage and
 * converts row by row into it. Create starts with Release, so dimensions, view state and both
 * planes change together. The pixel plane is stepped by the padded pitch, the alpha plane by the
 * bare width, and code that indexes either must keep them apart.
 */
#include "base/Sprite.h"

#include "base/PackReader.h"
#include "base/ZlkException.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// 54 bytes; the palette of an 8-bit file, or else the pixels, is read from right behind them.
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

// Assembling values byte by byte works at unaligned addresses and does not depend on the byte
// order of the machine.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Accepts a null item, which is then reported with an empty name.
[[noreturn]] void ThrowFormat(const CPackItem* item) {
    throw ZLK::ZLKFileException(item != nullptr ? item->GetName() : "",
                                ZLK::ZLKFileException::kCauseFormat);
}

} // namespace

CSprite565::~CSprite565() {
    Release();
}

// The scale factors go back to 1 and the key colour to -1, not to 0, matching the initial values
// in the class.
void CSprite565::Release() {
    m_pBits.reset();
    m_pAlpha.reset();
    m_nWidth = m_nHeight = m_nPitch = 0;
    m_nViewWidth = m_nViewHeight = 0;
    m_nScaleX = m_nScaleY = 1;
    m_nKeyColor = -1;
    m_rcView = SpriteRect{};
    m_nOriginX = m_nOriginY = 0;
}

// The old picture is gone before the size is checked, so a failed call leaves the sprite empty.
void CSprite565::Create(int width, int height) {
    Release();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw ZLK::ZLKSimpleException("创建位图失败!");
    // Width 3 needs 6 bytes and gets a pitch of 8, which is 4 pixels per row including one of
    // padding.
    const int pitch = (width * 2 + 3) / 4 * 4;
    const std::size_t count =
        static_cast<std::size_t>(pitch / 2) * static_cast<std::size_t>(height);
    // The trailing parentheses zero the pixels, which makes them black; nothrow lets a failed
    // allocation be reported as the module's own exception.
    m_pBits.reset(new (std::nothrow) std::uint16_t[count]());
    if (!m_pBits)
        throw ZLK::ZLKSimpleException("创建位图失败!");
    m_nWidth = m_nViewWidth = width;
    m_nHeight = m_nViewHeight = height;
    m_nPitch = pitch;
    m_rcView = SpriteRect{0, 0, width, height};
}

std::uint16_t CSprite565::PixelAt(int x, int y) const {
    if (!m_pBits || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return 0;
    return m_pBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_nPitch / 2) +
                   static_cast<std::size_t>(x)];
}

std::uint8_t CSprite565::AlphaAt(int x, int y) const {
    if (!m_pAlpha || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return 0;
    // Alpha rows have no padding: at width 3, row 1 starts at index 3 here but at index 4 in the
    // pixel plane.
    return m_pAlpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_nWidth) +
                    static_cast<std::size_t>(x)];
}

// Every check of the file comes before Create, so a rejected file leaves the previous picture in
// place. The item must live until the last row is converted, because data points to bytes it
// provides.
void CSprite565::LoadBmp(std::unique_ptr<CPackItem> item) {
    const std::uint8_t* data = item ? item->GetData() : nullptr;
    const std::size_t size = item ? item->GetSize() : 0;
    if (data == nullptr || size < kHeadersSize || data[0] != 'B' || data[1] != 'M')
        ThrowFormat(item.get());

    const auto width = static_cast<std::int32_t>(Le32(data + 18));
    const auto fileHeight = static_cast<std::int32_t>(Le32(data + 22));
    const int bits = Le16(data + 28);
    const std::uint32_t colourCount = Le32(data + 46);

    std::uint32_t palette[256] = {}; // B, G, R, reserved; unused entries black
    std::size_t pixelOffset = kHeadersSize;
    if (bits == 8) {
        const std::uint32_t entries = colourCount == 0 ? 256 : colourCount;
        // The limit of 256 protects the palette array and keeps the multiplication by 4 small.
        if (entries > 256 || size - kHeadersSize < entries * 4u)
            ThrowFormat(item.get());
        for (std::uint32_t i = 0; i < entries; ++i)
            palette[i] = Le32(data + kHeadersSize + i * 4u);
        pixelOffset += entries * 4u;
    } else if (bits != 24 && bits != 32) {
        ThrowFormat(item.get());
    }

    // Negating in 64 bits also works for the lowest 32-bit value, which has no positive
    // counterpart in 32 bits.
    const std::int64_t height64 = fileHeight < 0 ? -static_cast<std::int64_t>(fileHeight)
                                                 : static_cast<std::int64_t>(fileHeight);
    if (width <= 0 || width > kMaxSide || height64 <= 0 || height64 > kMaxSide)
        ThrowFormat(item.get());
    const int height = static_cast<int>(height64);
    // File rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, giving 103 / 32 = 3 words or
    // 12 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    // Dividing the bytes left, instead of multiplying height by row size, cannot overflow.
    if ((size - pixelOffset) / rowBytes < static_cast<std::size_t>(height))
        ThrowFormat(item.get());

    Create(width, height);
    if (bits == 32) {
        m_pAlpha.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(width) * height]());
        if (!m_pAlpha)
            throw ZLK::ZLKSimpleException("创建位图失败!");
    }

    const std::size_t rowPixels = static_cast<std::size_t>(m_nPitch / 2);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        // Bottom-up files keep their first row last; top-down files keep their order.
        const int row = fileHeight < 0 ? fileRow : height - 1 - fileRow;
        const std::uint8_t* in = data + pixelOffset + static_cast<std::size_t>(fileRow) * rowBytes;
        std::uint16_t* out = m_pBits.get() + static_cast<std::size_t>(row) * rowPixels;
        std::uint8_t* alpha =
            m_pAlpha ? m_pAlpha.get() + static_cast<std::size_t>(row) * width : nullptr;
        for (int x = 0; x < width; ++x) {
            int b = 0;
            int g = 0;
            int r = 0;
            if (bits == 8) {
                const std::uint32_t entry = palette[in[x]];
                b = static_cast<int>(entry & 0xFF);
                g = static_cast<int>((entry >> 8) & 0xFF);
                r = static_cast<int>((entry >> 16) & 0xFF);
            } else {
                const std::uint8_t* p = in + static_cast<std::size_t>(x) * (bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (alpha != nullptr)
                    alpha[x] = p[3];
            }
            // The low bits of each channel are dropped: r 255, g 128, b 0 become 31, 32, 0 and
            // pack to 0xFC00.
            out[x] = ToRgb565(r, g, b);
        }
    }
}
