/*
 * Maps play types to their GBK names and back through one constant table. Both directions go
 * through NameOf, which yields null for a type without an entry, and each caller checks for that
 * before it touches the text. Nothing is allocated: names are copied into the caller's buffer.
 */
#include "rules/PlayKinds.h"

#include <cstring>
#include <string_view>

namespace krel {

namespace {

struct TypeName {
    PlayType type;
    const char* text; // GBK
};

// Types 9 and 10 share one text, so a name does not always lead back to the type it came from.
constexpr TypeName kTypeNames[] = {
    {PT_INVALID, "\xce\xde\xd0\xa7"},                                   // 无效
    {PT_SINGLE, "\xb5\xa5\xd5\xc5"},                                    // 单张
    {PT_PAIR, "\xb6\xd4\xd7\xd3"},                                      // 对子
    {PT_TWO_WITH_ONE, "\xb6\xfe\xb4\xf8\xd2\xbb"},                      // 二带一
    {PT_PAIR_RUN, "\xc1\xac\xb6\xd4"},                                  // 连对
    {PT_TRIPLE, "\xcd\xac\xc8\xfd\xd5\xc5"},                            // 同三张
    {PT_SUITED_TRIPLE, "\xcd\xac\xc8\xfd\xcd\xac\xbb\xa8"},             // 同三同花
    {PT_SUITED_TRIPLE_RUN, "\xc1\xac\xcd\xac\xc8\xfd\xcd\xac\xbb\xa8"}, // 连同三同花
    {PT_TRIPLE_RUN, "\xc1\xac\xc8\xfd"},                                // 连三
    {PT_TRIPLE_WITH_PAIR, "\xc8\xfd\xb4\xf8\xb6\xfe"},                  // 三带二
    {PT_TRIPLE_WITH_SINGLE, "\xc8\xfd\xb4\xf8\xb6\xfe"},                // 三带二
    {PT_BUTTERFLY, "\xba\xfb\xb5\xfb"},                                 // 蝴蝶
    {PT_TRIPLE_RUN_WITH_SINGLES, "\xc1\xac\xc8\xfd\xb4\xf8\xd2\xbb"},   // 连三带一
    {PT_STRAIGHT, "\xcb\xb3\xd7\xd3"},                                  // 顺子
    {PT_BOMB, "\xd5\xa8\xb5\xaf"},                                      // 炸弹
    {PT_BOMB_RUN, "\xc1\xac\xd5\xa8"},                                  // 连炸
    {PT_KING_BOMB, "\xcc\xec\xcd\xf5\xd5\xa8"},                         // 天王炸
};

const char* NameOf(PlayType type) {
    for (const auto& entry : kTypeNames) {
        if (entry.type == type) {
            return entry.text;
        }
    }
    return nullptr;
}

} // namespace

// The result is 0 on every path, so a caller that may pass an unnamed type, such as 15, has to
// initialise the buffer itself.
int GetPlayTypeName(char* buffer, std::size_t size, PlayType type) {
    const char* name = NameOf(type);
    if (name == nullptr || buffer == nullptr || size == 0) {
        return 0;
    }
    // Every name is made of double-byte characters: cut on an even length.
    std::size_t len = std::strlen(name);
    // With size 6 an eight-byte name is cut to 4 bytes, two whole characters, plus the terminator;
    // size 1 leaves just the terminator.
    if (len > size - 1) {
        len = (size - 1) & ~static_cast<std::size_t>(1);
    }
    std::memcpy(buffer, name, len);
    buffer[len] = '\0';
    return 0;
}

PlayType GetPlayTypeByName(const char* text) {
    if (text == nullptr) {
        return PT_INVALID;
    }
    const std::string_view wanted(text);
    // Counting upwards settles shared names: the text of types 9 and 10 returns 9. The null check
    // must come first, as comparing with a null name would read through it.
    for (int t = 0; t < 110; ++t) {
        const char* name = NameOf(PlayType{t});
        if (name != nullptr && wanted == name) {
            return PlayType{t};
        }
    }
    return PT_INVALID;
}

} // namespace krel
