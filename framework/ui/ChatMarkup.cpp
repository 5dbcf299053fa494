/*
 * Chat markup is split at each '<' into pieces, and each piece becomes a segment of text with its
 * own character format and, if its tag names one, a face number. ParseChatMarkup drives this: it
 * starts every piece from the plain format, lets ParseChatTag change that, and keeps the text
 * after the tag. Nothing carries over from one segment to the next. Beside it stand helpers that
 * neutralise '<' in plain text, cut UTF-8 to a limit counted in GBK bytes, and find web addresses.
 */
#include "framework/ui/ChatMarkup.h"

#include "platform/core/TextCodec.h"

#include <climits>

namespace krel {

namespace {

constexpr std::string_view kNoValue{};

// Where the value of `key` starts in the tag, or npos: the key's first
// occurrence counts only after '<', ',' or a blank.
std::size_t FindKey(std::string_view tag, std::string_view key) {
    // Only the first occurrence is examined, so in "<fs=1,s=12>" the key "s=" is found inside
    // "fs=", rejected because of the 'f', and the later "s=12" is never reached.
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos || at == 0)
        return std::string_view::npos;
    const char before = tag[at - 1];
    if (before != '<' && before != ',' && before != ' ')
        return std::string_view::npos;
    return at + key.size();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The decimal number at the start of `text` as the C library reads it:
// leading blanks, an optional sign, digits up to the first non-digit; 0 when
// there is none; saturated at the int range.
int ReadNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 keeps long digit strings from overflowing, yet still
        // lets the negated value reach INT_MIN exactly. A positive value held there is brought
        // down to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The value of a text key: from its start to the next ',' of the tag or to
// the tag's closing '>'.
std::string_view TextValue(std::string_view tag, std::size_t start) {
    // The tag must not be empty, or this subtraction would wrap; ParseChatTag has checked that. In
    // "<f=Arial,s=12>" the value starts at 3 and stops at the comma at 8, giving "Arial".
    const std::size_t close = tag.size() - 1; // the tag ends with its '>'
    if (start >= close)
        return kNoValue;
    std::size_t stop = tag.find(',', start);
    if (stop == std::string_view::npos || stop > close)
        stop = close;
    return tag.substr(start, stop - start);
}

// Continuation bytes and invalid leads count as 1, so a caller stepping through broken text still
// moves forward. A lead of 0xE4 gives 3.
std::size_t Utf8CharLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

bool IsAddressEnd(unsigned char c) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so Chinese text directly after
    // an address ends it. The parameter is unsigned because a signed char would make those bytes
    // negative and they would compare as control characters.
    return c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '"';
}

// The prefix must be lower case, since only the text is folded. `at` must not lie beyond the end
// of the text, or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::vector<std::string_view> SplitChatMarkup(std::string_view markup) {
    std::vector<std::string_view> pieces;
    std::size_t begin = markup.find('<');
    // The text before the first '<' is always the first piece, even when empty: "<b>c" gives ""
    // and "<b>c". The pieces are views, so the markup must outlive them.
    pieces.push_back(markup.substr(0, begin));
    while (begin != std::string_view::npos) {
        const std::size_t next = markup.find('<', begin + 1);
        pieces.push_back(
            markup.substr(begin, next == std::string_view::npos ? next : next - begin));
        begin = next;
    }
    return pieces;
}

CHATFORMAT PlainChatFormat(const ChatCharFormat& controlDefault) {
    CHATFORMAT format;
    format.cf = controlDefault;
    format.cf.dwMask = kChatMaskRun;
    format.cf.dwEffects = kChatEffectsCleared;
    format.cf.bCharSet = kChatCharsetGb2312;
    return format;
}

// The result tells whether the tag names a face, not whether it was understood. A tag without "z="
// returns false with the format filled in, while a malformed one returns false with the format
// untouched.
bool ParseChatTag(std::string_view tag, int maxHeight, bool links, CHATFORMAT& format, int& face) {
    face = -1;
    if (tag.size() < 2 || tag.front() != '<' || tag.back() != '>')
        return false;
    int height = kChatDefaultHeight;
    std::uint32_t colour = kChatDefaultColor;
    std::string_view faceName = kChatDefaultFace;
    std::string_view link;
    std::string_view effects;

    if (const std::size_t at = FindKey(tag, "s="); at != std::string_view::npos)
        height = ReadNumber(tag.substr(at));
    if (height > maxHeight)
        height = maxHeight;
    if (const std::size_t at = FindKey(tag, "c="); at != std::string_view::npos)
        colour = static_cast<std::uint32_t>(ReadNumber(tag.substr(at)));
    if (const std::size_t at = FindKey(tag, "f="); at != std::string_view::npos)
        faceName = TextValue(tag, at);
    if (const std::size_t at = FindKey(tag, "l="); at != std::string_view::npos)
        link = TextValue(tag, at);
    if (const std::size_t at = FindKey(tag, "e="); at != std::string_view::npos)
        effects = TextValue(tag, at);

    format.cf.yHeight = height;
    format.cf.crTextColor = colour;
    format.bSigned = effects.find('p') != std::string_view::npos ? 1 : 0;
    format.cf.szFaceName = CutToGbkBytes(faceName, kChatMaxFaceBytes);
    format.szLink = CutToGbkBytes(link, kChatMaxLinkBytes);
    // The effects are single letters in any order, so "e=bu" sets bold and underline. They are
    // only added, which relies on the caller having passed a format with its effects cleared.
    if (effects.find('u') != std::string_view::npos)
        format.cf.dwEffects |= kChatEffectUnderline;
    if (effects.find('b') != std::string_view::npos)
        format.cf.dwEffects |= kChatEffectBold;
    if (effects.find('i') != std::string_view::npos)
        format.cf.dwEffects |= kChatEffectItalic;
    if (links && effects.find('l') != std::string_view::npos)
        format.cf.dwEffects |= kChatEffectLink;

    const std::size_t at = FindKey(tag, "z=");
    if (at == std::string_view::npos)
        return false;
    // The number is read from at most kChatFaceDigits characters. A "z=" with no digits after it
    // still counts as a face, number 0.
    face = ReadNumber(tag.substr(at, kChatFaceDigits));
    return true;
}

std::vector<ChatSegment> ParseChatMarkup(std::string_view markup,
                                         const ChatCharFormat& controlDefault, int maxHeight,
                                         bool links) {
    std::vector<ChatSegment> segments;
    for (std::string_view piece : SplitChatMarkup(markup)) {
        if (piece.empty())
            continue;
        ChatSegment segment;
        segment.format = PlainChatFormat(controlDefault);
        // A '<' with no '>' before the next '<' is ordinary text: "a < b" gives the segments "a "
        // and "< b", both in the plain format.
        const std::size_t close = piece.front() == '<' ? piece.find('>') : std::string_view::npos;
        if (close != std::string_view::npos) {
            segment.hasTag = true;
            segment.hasFace = ParseChatTag(piece.substr(0, close + 1), maxHeight, links,
                                           segment.format, segment.face);
            segment.text = std::string(piece.substr(close + 1));
        } else {
            segment.text = std::string(piece);
        }
        segments.push_back(std::move(segment));
    }
    return segments;
}

// Replacing '<' is enough, because a piece can only become a tag by starting with it. Each one
// grows from one byte to three, so the result may be longer than the input.
std::string EscapeChatText(std::string_view text) {
    static constexpr std::string_view kFullWidthLess = "\xEF\xBC\x9C"; // U+FF1C
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out.append(kFullWidthLess);
        else
            out.push_back(c);
    }
    return out;
}

std::string CutToGbkBytes(std::string_view utf8, std::size_t maxBytes) {
    std::size_t used = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t length = Utf8CharLength(static_cast<unsigned char>(utf8[at]));
        if (length > utf8.size() - at)
            length = 1;
        // A broken sequence counts byte by byte, each byte as its '?'.
        if (length > 1 && !IsValidUtf8(utf8.substr(at, length)))
            length = 1;
        std::size_t gbkBytes = 1;
        if (length > 1) {
            std::string gbk;
            if (Utf8ToGbk(utf8.substr(at, length), gbk) && !gbk.empty())
                gbkBytes = gbk.size();
        }
        // A character that would pass the limit is left out whole. With a limit of 3, "ab中" uses 1
        // + 1 bytes, the last character needs 2 more, and "ab" is returned.
        if (used + gbkBytes > maxBytes)
            break;
        used += gbkBytes;
        at += length;
    }
    return std::string(utf8.substr(0, at));
}

std::vector<TextRange> FindWebAddresses(std::string_view text) {
    std::vector<TextRange> found;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t prefix = 0;
        // An address may not begin in the middle of a word, so a prefix directly after an ASCII
        // letter or digit is ignored.
        if (at == 0 || !IsAsciiAlnum(text[at - 1])) {
            if (StartsWithNoCase(text, at, "http://"))
                prefix = 7;
            else if (StartsWithNoCase(text, at, "https://"))
                prefix = 8;
            else if (StartsWithNoCase(text, at, "www."))
                prefix = 4;
        }
        if (prefix == 0) {
            ++at;
            continue;
        }
        std::size_t end = at + prefix;
        while (end < text.size() && !IsAddressEnd(static_cast<unsigned char>(text[end])))
            ++end;
        while (end > at + prefix &&
               std::string_view(".,;:!?").find(text[end - 1]) != std::string_view::npos)
            --end;
        if (end > at + prefix) {
            found.push_back({at, end});
            at = end;
        } else {
            at += prefix;
        }
    }
    return found;
}

} // namespace krel
