// Sprite bitmaps are outside input (entries of a skin's px.zip). The first
// input byte chooses the form: an even byte lays the next bytes over the
// header fields of a small valid file (depth, sizes, colour count) and keeps
// the rest as pixels; an odd byte takes the rest as the whole file.
#include "base/PackReader.h"
#include "base/Sprite.h"
#include "base/ZlkException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string bytes;
    if ((data[0] & 1) == 0) {
        bytes.assign(54, '\0');
        bytes[0] = 'B';
        bytes[1] = 'M';
        bytes[14] = 40;
        bytes[26] = 1;
        // Width, height, depth and colour count from the input.
        static const std::size_t fields[] = {18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 46, 47};
        std::size_t at = 1;
        for (std::size_t f : fields) {
            if (at >= size)
                break;
            bytes[f] = static_cast<char>(data[at++]);
        }
        bytes.append(reinterpret_cast<const char*>(data) + at, size - at);
    } else {
        bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    }
    try {
        CSprite565 sprite;
        sprite.LoadBmp(std::make_unique<CPackItem>(
            "fuzz.bmp", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        const int w = sprite.GetWidth();
        const int h = sprite.GetHeight();
        if (w <= 0 || h <= 0 || w > CSprite565::kMaxSide || h > CSprite565::kMaxSide ||
            sprite.GetPitch() < 2 * w || sprite.GetPitch() % 4 != 0)
            std::abort();
        // Touch the corners of the pixels and of the alpha plane.
        volatile std::uint32_t sum =
            sprite.PixelAt(0, 0) + sprite.PixelAt(w - 1, h - 1) + sprite.AlphaAt(w - 1, h - 1);
        (void)sum;
    } catch (const ZLK::ZLKException&) {
    }
    return 0;
}
