/*
 * Checks how chat markup is cut at '<', how each piece becomes a formatted segment, and how text
 * is escaped or searched for web addresses. Most parser tests go through Parse, which turns
 * segments into short strings so that a whole result can be compared and a failure read at once.
 * The remaining tests inspect the segments or call the helper functions directly.
 */
#include "framework/ui/ChatMarkup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace krel;

namespace {

// One segment as a line: 'text' height colour face [effects] ->target signed
// z<face>, with "plain" for a segment without a tag.
std::string Describe(const ChatSegment& s) {
    std::ostringstream out;
    out << "'" << s.text << "' " << s.format.cf.yHeight << " c" << s.format.cf.crTextColor << " "
        << s.format.cf.szFaceName;
    std::string effects;
    if (s.format.cf.IsBold())
        effects += 'b';
    if (s.format.cf.IsItalic())
        effects += 'i';
    if (s.format.cf.IsUnderline())
        effects += 'u';
    if (s.format.cf.IsLink())
        effects += 'l';
    if (!effects.empty())
        out << " [" << effects << "]";
    if (!s.format.szLink.empty())
        out << " ->" << s.format.szLink;
    if (s.format.bSigned)
        out << " signed";
    if (s.hasFace)
        out << " z" << s.face;
    if (!s.hasTag)
        out << " plain";
    return out.str();
}

// Starts from a default-constructed control format, so plain and tagged text both show 180, colour
// 0 and 宋体 unless a tag changes them.
std::vector<std::string> Parse(const std::string& markup, int cap = kChatDefaultMaxHeight,
                               bool links = true) {
    std::vector<std::string> out;
    for (const ChatSegment& s : ParseChatMarkup(markup, ChatCharFormat{}, cap, links))
        out.push_back(Describe(s));
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

// Each '<' opens a new piece and stays at its head, while '>' never splits. The text before the
// first '<' is a piece even when empty, so "<x" gives "" and "<x".
TEST(ChatMarkup, SplitsAtEveryLessThan) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {""}},
        {"abc", {"abc"}},
        {"<x", {"", "<x"}},
        {"ab<c<d>", {"ab", "<c", "<d>"}},
        {"<<c=1>x", {"", "<", "<c=1>x"}},
        {"a>b<c>d>e", {"a>b", "<c>d>e"}},
    };
    for (const auto& [markup, expected] : cases) {
        std::vector<std::string> pieces;
        // The pieces are views, so they are copied into strings for the comparison with the
        // expected list.
        for (std::string_view piece : SplitChatMarkup(markup))
            pieces.emplace_back(piece);
        EXPECT_EQ(pieces, expected) << markup;
    }
}

// A tag replaces the whole format and inherits nothing: in "<c=255>a<s=300>b" the b is back to
// colour 0. Heights are limited by cap, so 5000 becomes 2000 by default and 300 with a cap of 300,
// while 250 stays. Unknown tags such as <notify> simply reset the format. Empty markup yields no
// segment, but "<>" yields an empty one.
TEST(ChatMarkup, EveryTagStartsFromTheDefaults) {
    struct Case {
        std::string markup;
        Lines expected;
        int cap = kChatDefaultMaxHeight;
    };
    const std::vector<Case> cases = {
        {"abc<c=255>red<>plain",
         {"'abc' 180 c0 宋体 plain", "'red' 180 c255 宋体", "'plain' 180 c0 宋体"}},
        {"<c=255>a<s=300>b", {"'a' 180 c255 宋体", "'b' 300 c0 宋体"}},
        {"<s=5000>x", {"'x' 2000 c0 宋体"}},
        {"<s=5000>x", {"'x' 300 c0 宋体"}, 300},
        {"<s=250>x", {"'x' 250 c0 宋体"}, 300},
        {"</c>x<notify>y", {"'x' 180 c0 宋体", "'y' 180 c0 宋体"}},
        {"<s=180,c=10715996,e=b>A", {"'A' 180 c10715996 宋体 [b]"}},
        {"<c=16711680,e=ui>t", {"'t' 180 c16711680 宋体 [iu]"}},
        {"<f=Arial,c=255>x", {"'x' 180 c255 Arial"}},
        {"", {}},
        {"<>", {"'' 180 c0 宋体"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.markup, c.cap), c.expected) << c.markup;
}

// A piece with no '>' is not a tag, so "<y" keeps its bracket as text. Only the first '>' closes a
// tag; later ones belong to the text. A tag at the very end still produces a segment with empty
// text.
TEST(ChatMarkup, TextWithoutATagIsPlainAndStrayBracketsAreText) {
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"x<y", {"'x' 180 c0 宋体 plain", "'<y' 180 c0 宋体 plain"}},
        {"<c=255>a>b", {"'a>b' 180 c255 宋体"}},
        {"a>b<c=255>", {"'a>b' 180 c0 宋体 plain", "'' 180 c255 宋体"}},
        {"<<c=255>x", {"'<' 180 c0 宋体 plain", "'x' 180 c255 宋体"}},
    };
    for (const auto& [markup, expected] : cases)
        EXPECT_EQ(Parse(markup), expected) << markup;
}

TEST(ChatMarkup, PlainTextTakesTheControlsDefaultFormatWithEffectsOff) {
    ChatCharFormat control;
    control.szFaceName = "Arial";
    control.yHeight = 240;
    control.crTextColor = 0x123456;
    // Both effects are set so that the checks below can show them being dropped from the plain
    // segment, while face, height and colour are kept.
    control.dwEffects = kChatEffectBold | kChatEffectAutoColor;
    const auto segments = ParseChatMarkup("a<>b", control, kChatDefaultMaxHeight, true);
    ASSERT_EQ(segments.size(), 2u);
    const ChatCharFormat& plain = segments[0].format.cf;
    EXPECT_EQ(plain.szFaceName, "Arial");
    EXPECT_EQ(plain.yHeight, 240);
    EXPECT_EQ(plain.crTextColor, 0x123456u);
    EXPECT_EQ(plain.dwMask, kChatMaskRun);
    EXPECT_EQ(plain.dwEffects, kChatEffectsCleared);
    EXPECT_EQ(plain.bCharSet, kChatCharsetGb2312);
    EXPECT_FALSE(plain.IsBold());
    // A tag gives the tag defaults, not the control's.
    EXPECT_EQ(Describe(segments[1]), "'b' 180 c0 宋体");
}

// Only the first place where a key's letter and '=' occur is considered. In "l=a?c=1,c=255" that
// place follows '?', so the colour stays 0 although a proper c= comes later. A face name runs on
// to a comma or the closing '>', blanks included, so "f=A c=255" sets the face "A c=255" and also
// the colour. Keys are case-sensitive. Numbers stop at the first non-digit: 300x reads as 300 and
// abc as 0. Negative heights pass unchanged.
TEST(ChatMarkup, KeysCountAtTheirFirstOccurrenceAfterLessThanCommaOrBlank) {
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"<ss=300>x", {"'x' 180 c0 宋体"}},
        {"<s=300 c=255>x", {"'x' 300 c255 宋体"}},
        {"< c=255>x", {"'x' 180 c255 宋体"}},
        {"<f=A c=255>x", {"'x' 180 c255 A c=255"}},
        {"<e=l,l=a?c=1,c=255>x", {"'x' 180 c0 宋体 [l] ->a?c=1"}},
        {"<C=255,S=300>x", {"'x' 180 c0 宋体"}},
        {"<s=abc>x", {"'x' 0 c0 宋体"}},
        {"<s=-5>x", {"'x' -5 c0 宋体"}},
        {"<s=300x,c=255y>x", {"'x' 300 c255 宋体"}},
        {"<f=>x", {"'x' 180 c0 "}},
        {"<f=Arial>a,b", {"'a,b' 180 c0 Arial"}},
    };
    for (const auto& [markup, expected] : cases)
        EXPECT_EQ(Parse(markup), expected) << markup;
}

// The value of e= is read letter by letter, so "bold" switches on b and also l. Turning links off
// removes only the link effect; the target is still stored. A target without the letter l is
// likewise kept but not marked as a link, and p marks the segment as signed.
TEST(ChatMarkup, LinksNeedTheLetterLAndLinksEnabled) {
    struct Case {
        std::string markup;
        bool links;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"<e=l,l=p1>go", false, {"'go' 180 c0 宋体 ->p1"}},
        {"<e=l,l=p1>go", true, {"'go' 180 c0 宋体 [l] ->p1"}},
        {"<e=bold>x", true, {"'x' 180 c0 宋体 [bl]"}},
        {"<e=bold>x", false, {"'x' 180 c0 宋体 [b]"}},
        {"<e=lp,l=http://h/p>x", true, {"'x' 180 c0 宋体 [l] ->http://h/p signed"}},
        {"<e=l>x", true, {"'x' 180 c0 宋体 [l]"}},
        {"<l=http://h/>x", true, {"'x' 180 c0 宋体 ->http://h/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.markup, kChatDefaultMaxHeight, c.links), c.expected)
            << c.markup << " links " << c.links;
}

// At most three bytes are taken, so 1234 gives 123, and a shorter value ends at the '>' or comma.
// In <az=3> the z follows another letter and is not a key.
TEST(ChatMarkup, FacePictureReadsThreeBytes) {
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"<z=12>hi", {"'hi' 180 c0 宋体 z12"}},
        {"<z=1234>", {"'' 180 c0 宋体 z123"}},
        {"<z=7>", {"'' 180 c0 宋体 z7"}},
        {"<><z=12>", {"'' 180 c0 宋体", "'' 180 c0 宋体 z12"}},
        {"<c=255,z=3>x", {"'x' 180 c255 宋体 z3"}},
        {"<az=3>x", {"'x' 180 c0 宋体"}},
    };
    for (const auto& [markup, expected] : cases)
        EXPECT_EQ(Parse(markup), expected) << markup;
}

// A face name holds at most 31 bytes and a link target 255, counted as GBK and not as the UTF-8 of
// the strings.
TEST(ChatMarkup, FaceNamesAndTargetsAreCutInWireBytes) {
    const std::string face40(40, 'F');
    auto segments = ParseChatMarkup("<f=" + face40 + ">x", {}, kChatDefaultMaxHeight, true);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].format.cf.szFaceName, std::string(31, 'F'));

    // 20 double-byte characters: 15 fit in 31 bytes, the 16th would not.
    std::string han;
    for (int i = 0; i < 20; ++i)
        han += "汉";
    segments = ParseChatMarkup("<f=" + han + ">x", {}, kChatDefaultMaxHeight, true);
    ASSERT_EQ(segments.size(), 1u);
    std::string fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen += "汉";
    EXPECT_EQ(segments[0].format.cf.szFaceName, fifteen);

    // 9 + 300 = 309 bytes, well over the limit. All of them are ASCII, so a plain substr gives the
    // expected cut.
    const std::string target = "http://h/" + std::string(300, 'a');
    segments = ParseChatMarkup("<e=l,l=" + target + ">x", {}, kChatDefaultMaxHeight, true);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].format.szLink, target.substr(0, 255));
}

// Input and output are UTF-8 but the limit counts GBK bytes: 汉 takes three bytes in the string and
// two towards the limit. With a limit of 3, "汉字" keeps only 汉, because 字 would bring the count to
// 4. The "\xC3" literals are split because A and B are hex digits and would otherwise join the
// escape.
TEST(ChatMarkup, CutToGbkBytesKeepsWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abc", 2, "ab"},
        {"汉字", 3, "汉"},
        {"汉字", 4, "汉字"},
        {"a汉", 2, "a"},
        // A character GBK cannot hold counts as its one-byte '?'.
        {"\xF0\x9F\x98\x80x", 2, "\xF0\x9F\x98\x80x"},
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
        // A broken sequence is cut byte by byte.
        {"\xC3"
         "AB",
         2,
         "\xC3"
         "A"},
        {"", 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutToGbkBytes(c.text, c.bytes), c.expected) << c.text << " " << c.bytes;
}

TEST(ChatMarkup, EscapedTextCannotAddTags) {
    const std::vector<std::string> hostile = {"<c=255>red", "<e=l,l=http://evil/>x", "a<z=1>b", "<",
                                              "<<>>",       "名字<s=2000>"};
    for (const std::string& text : hostile) {
        const std::string escaped = EscapeChatText(text);
        EXPECT_EQ(escaped.find('<'), std::string::npos) << text;
        // With no '<' left the splitter has nowhere to cut, so the whole text must come back as
        // one plain segment.
        const auto segments = ParseChatMarkup(escaped, {}, kChatDefaultMaxHeight, true);
        ASSERT_EQ(segments.size(), 1u) << text;
        EXPECT_FALSE(segments[0].hasTag);
        EXPECT_FALSE(segments[0].hasFace);
        EXPECT_FALSE(segments[0].format.cf.IsLink());
        // Put after a writer's own tag, it stays that tag's text.
        const auto tagged = ParseChatMarkup("<c=255>" + escaped, {}, kChatDefaultMaxHeight, true);
        ASSERT_EQ(tagged.size(), 1u) << text;
        // The writer's tag has already ended at its own '>', so a '>' inside the escaped text
        // stays ordinary text.
        EXPECT_EQ(tagged[0].text, escaped);
    }
    // A three-byte character takes the place of '<'. The literal is split because the b would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(EscapeChatText("<b>"), "\xEF\xBC\x9C"
                                     "b>");
    // Nothing but '<' can open a tag, so '>' and commas pass through unchanged.
    EXPECT_EQ(EscapeChatText("plain 文字, a>b"), "plain 文字, a>b");
}

TEST(ChatMarkup, FindsWebAddressesOnly) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"see www.x.com now", {"www.x.com"}},
        {"  www.x.com ", {"www.x.com"}},
        {"http://a.b/c?d=1,e", {"http://a.b/c?d=1,e"}},
        {"HTTPS://A.B.", {"HTTPS://A.B"}},
        {"访问www.x.com欢迎", {"www.x.com"}},
        {"a http://x.com<b>", {"http://x.com"}},
        {"www.a.com\r\nwww.b.com", {"www.a.com", "www.b.com"}},
        {"xwww.a.com 1http://b.c", {}},
        {"go to http:// now", {}},
        {"file:///etc/passwd ftp://x mailto:a@b", {}},
        {"\"http://q.r\"", {"http://q.r"}},
    };
    for (const auto& [text, expected] : cases) {
        std::vector<std::string> found;
        // The range holds byte offsets with an exclusive end, so end - begin is the length.
        for (const TextRange& r : FindWebAddresses(text))
            found.push_back(text.substr(r.begin, r.end - r.begin));
        EXPECT_EQ(found, expected) << text;
    }
}
