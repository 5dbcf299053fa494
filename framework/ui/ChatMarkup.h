// The chat markup: plain text with inline tags that set the size, colour,
// face and effects of the text that follows, mark link runs and insert face
// pictures. This reader is toolkit-free; the chat log control renders what it
// returns.
//
//   "<c=255>red<>plain"   "<s=180,c=16711680,e=b>bold blue"   "<><z=12>"
//
// The text is cut at every '<'. A piece that starts with '<' and holds a '>'
// starts with a tag (up to the first '>'); the rest of the piece is its text.
// Each tag starts from the defaults and changes only what its keys name; text
// without a tag gets the plain format. Keys are found at their first
// occurrence in the tag and count only after '<', ',' or a blank.
//
// Markup is outside input (the server and other players write it). Texts
// from elsewhere that are put into markup go through EscapeChatText so they
// cannot add tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krel {

// Mask and effect bits of a run's character format.
inline constexpr std::uint32_t kChatMaskBold = 0x1;
inline constexpr std::uint32_t kChatMaskItalic = 0x2;
inline constexpr std::uint32_t kChatMaskUnderline = 0x4;
inline constexpr std::uint32_t kChatMaskLink = 0x20;
inline constexpr std::uint32_t kChatMaskCharset = 0x08000000;
inline constexpr std::uint32_t kChatMaskFace = 0x20000000;
inline constexpr std::uint32_t kChatMaskColor = 0x40000000;
inline constexpr std::uint32_t kChatMaskSize = 0x80000000;
// Size, colour, face, character set, link, underline, italic and bold.
inline constexpr std::uint32_t kChatMaskRun = 0xE8000027;

inline constexpr std::uint32_t kChatEffectBold = 0x1;
inline constexpr std::uint32_t kChatEffectItalic = 0x2;
inline constexpr std::uint32_t kChatEffectUnderline = 0x4;
inline constexpr std::uint32_t kChatEffectLink = 0x20;
inline constexpr std::uint32_t kChatEffectAutoColor = 0x40000000;
// Every effect bit set except automatic colour, link, underline, italic and
// bold (the bits outside the mask have no effect).
inline constexpr std::uint32_t kChatEffectsCleared = 0xBFFFFFD8;

inline constexpr int kChatCharsetGb2312 = 134;
// Defaults of a tag: 180 twips (9 points), black, 宋体.
inline constexpr int kChatDefaultHeight = 180;
inline constexpr std::uint32_t kChatDefaultColor = 0;
inline constexpr const char* kChatDefaultFace = "宋体";
// The default upper bound of s=, in twips.
inline constexpr int kChatDefaultMaxHeight = 2000;
// Limits of the kept values, in bytes of the wire's code page (GBK).
inline constexpr std::size_t kChatMaxFaceBytes = 31;
inline constexpr std::size_t kChatMaxLinkBytes = 255;
// z= reads the number at the start of its next 3 bytes.
inline constexpr std::size_t kChatFaceDigits = 3;

// The character format of a run, in the rich edit's terms.
struct ChatCharFormat {
    std::uint32_t dwMask = 0;
    std::uint32_t dwEffects = 0;
    int yHeight = kChatDefaultHeight; // twips
    int yOffset = 0;
    std::uint32_t crTextColor = kChatDefaultColor; // COLORREF 0x00BBGGRR
    int bCharSet = kChatCharsetGb2312;
    int bPitchAndFamily = 0;
    std::string szFaceName = kChatDefaultFace; // UTF-8, at most 31 GBK bytes

    bool HasEffect(std::uint32_t effect) const {
        return (dwMask & effect) != 0 && (dwEffects & effect) != 0;
    }
    bool IsBold() const { return HasEffect(kChatEffectBold); }
    bool IsItalic() const { return HasEffect(kChatEffectItalic); }
    bool IsUnderline() const { return HasEffect(kChatEffectUnderline); }
    bool IsLink() const { return HasEffect(kChatEffectLink); }
};

} // namespace krel

// The format of one run of text with its link target.
struct CHATFORMAT {
    krel::ChatCharFormat cf;
    std::string szLink; // UTF-8, at most 255 GBK bytes; empty when none
    int bSigned = 0;    // 1: open the link as a signed address
};

namespace krel {

// One piece of a marked-up text, in order: an optional face picture, then
// the text in its format.
struct ChatSegment {
    bool hasTag = false;
    bool hasFace = false; // a face picture stands before the text
    int face = -1;        // its number
    std::string text;     // UTF-8; "\r\n" kept as written
    CHATFORMAT format;
};

// The pieces of a marked-up text, cut at every '<' (the first may be empty).
std::vector<std::string_view> SplitChatMarkup(std::string_view markup);

// The format a tag-less piece gets: the control's default format with bold,
// italic, underline, link and automatic colour off, character set 134.
CHATFORMAT PlainChatFormat(const ChatCharFormat& controlDefault);

// Reads the keys of a tag ("<...>", first '>' included) into `format`, which
// starts from the plain format: s= (capped at maxHeight), c=, f=, l=, e=.
// True when the tag names a face picture (z=); its number goes to `face`.
bool ParseChatTag(std::string_view tag, int maxHeight, bool links, CHATFORMAT& format, int& face);

// A whole marked-up text as pieces in order (empty pieces are left out).
std::vector<ChatSegment> ParseChatMarkup(std::string_view markup,
                                         const ChatCharFormat& controlDefault, int maxHeight,
                                         bool links);

// Text from elsewhere (a name, a typed line, a server text) made safe to put
// into markup: every '<' becomes the full-width '＜', so it cannot start a
// tag. Everything else stays.
std::string EscapeChatText(std::string_view text);

// The longest prefix of a UTF-8 text that takes at most maxBytes bytes in
// GBK (a character GBK cannot hold counts as one byte, as its '?').
std::string CutToGbkBytes(std::string_view utf8, std::size_t maxBytes);

// Web addresses in a text: [begin, end) byte ranges of "http://", "https://"
// and "www." addresses, each ending before a blank, a control character,
// '<', '>', '"' or a non-ASCII byte, without trailing ".,;:!?".
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<TextRange> FindWebAddresses(std::string_view text);

} // namespace krel
