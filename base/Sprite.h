// A 16-bit picture in memory: top-down RGB565 rows with an optional 8-bit
// alpha plane, filled from the .bmp bytes of a pack item. The drawing layer
// wraps the rows as its surface when it needs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CPackItem;

// Red in bits 11-15, green in bits 5-10, blue in bits 0-4.
inline constexpr std::uint16_t kSpriteRedMask = 0xF800;
inline constexpr std::uint16_t kSpriteGreenMask = 0x07E0;
inline constexpr std::uint16_t kSpriteBlueMask = 0x001F;

constexpr std::uint16_t ToRgb565(int r, int g, int b) {
    return static_cast<std::uint16_t>(((r & 0xFF) >> 3) << 11 | ((g & 0xFF) >> 2) << 5 |
                                      ((b & 0xFF) >> 3));
}

struct SpriteRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class CSprite565 {
public:
    // Largest width or height of a sprite.
    static constexpr int kMaxSide = 16384;

    CSprite565() = default;
    ~CSprite565();
    CSprite565(const CSprite565&) = delete;
    CSprite565& operator=(const CSprite565&) = delete;

    // Releases what the sprite held and makes a black picture of the size.
    // Throws ZLK::ZLKSimpleException "创建位图失败!" when it cannot be made
    // (a side not in 1..kMaxSide, or no memory).
    void Create(int width, int height);
    // Fills the sprite from the .bmp bytes of the item (8, 24 or 32 bits per
    // pixel) and deletes the item. Throws ZLK::ZLKFileException, cause 3 with the
    // item's name, for bytes that are no such file or that end too soon.
    void LoadBmp(std::unique_ptr<CPackItem> item);
    void Release();

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // Bytes per row: width * 2 rounded up to a multiple of 4.
    int GetPitch() const { return m_nPitch; }
    bool IsEmpty() const { return m_pBits == nullptr; }
    // Row-major pixels, GetPitch() bytes per row; null while empty.
    const std::uint16_t* GetBits() const { return m_pBits.get(); }
    // One byte per pixel (width * height) for 32-bit sources, else null.
    const std::uint8_t* GetAlpha() const { return m_pAlpha.get(); }
    // The pixel at (x, y); 0 outside the picture.
    std::uint16_t PixelAt(int x, int y) const;
    std::uint8_t AlphaAt(int x, int y) const;

    // Drawing state a painter starts from: the visible size, the scale
    // factors, no key colour (-1), the visible rectangle and its origin.
    int GetViewWidth() const { return m_nViewWidth; }
    int GetViewHeight() const { return m_nViewHeight; }
    int GetScaleX() const { return m_nScaleX; }
    int GetScaleY() const { return m_nScaleY; }
    int GetKeyColor() const { return m_nKeyColor; }
    const SpriteRect& GetViewRect() const { return m_rcView; }
    int GetOriginX() const { return m_nOriginX; }
    int GetOriginY() const { return m_nOriginY; }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nPitch = 0;
    int m_nViewWidth = 0;
    int m_nViewHeight = 0;
    int m_nScaleX = 1;
    int m_nScaleY = 1;
    int m_nKeyColor = -1;
    SpriteRect m_rcView;
    int m_nOriginX = 0;
    int m_nOriginY = 0;
    std::unique_ptr<std::uint16_t[]> m_pBits;
    std::unique_ptr<std::uint8_t[]> m_pAlpha;
};
