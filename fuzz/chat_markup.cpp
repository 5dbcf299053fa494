// Chat markup from the server and other players through the markup reader,
// the escape and the address finder. The reader is toolkit-free; it is built
// into this target directly because fuzz targets link no toolkit library.
#include "framework/ui/ChatMarkup.cpp"

#include "platform/core/TextCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::size_t GbkBytes(const std::string& utf8) {
    return krel::Utf8ToGbk(utf8).size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the size cap and whether links are on.
    const int cap = 100 + (data[0] & 0x7F) * 20;
    const bool links = (data[0] & 0x80) != 0;
    const std::string_view markup(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::size_t textBytes = 0;
    for (const krel::ChatSegment& s :
         krel::ParseChatMarkup(markup, krel::ChatCharFormat{}, cap, links)) {
        Check(s.format.cf.yHeight <= cap || !s.hasTag);
        Check(GbkBytes(s.format.cf.szFaceName) <= krel::kChatMaxFaceBytes || !s.hasTag);
        Check(GbkBytes(s.format.szLink) <= krel::kChatMaxLinkBytes);
        Check(!s.format.cf.IsLink() || links);
        Check(s.hasFace ? (s.face >= -99 && s.face <= 999) : s.face == -1);
        Check(s.text.size() <= markup.size());
        textBytes += s.text.size();
    }
    Check(textBytes <= markup.size());

    const std::string escaped = krel::EscapeChatText(markup);
    Check(escaped.find('<') == std::string::npos);
    const auto plain = krel::ParseChatMarkup(escaped, krel::ChatCharFormat{}, cap, true);
    if (markup.empty())
        Check(plain.empty());
    else
        Check(plain.size() == 1 && !plain[0].hasTag && plain[0].text == escaped);

    std::size_t last = 0;
    for (const krel::TextRange& r : krel::FindWebAddresses(markup)) {
        Check(r.begin >= last && r.begin < r.end && r.end <= markup.size());
        last = r.end;
    }

    const std::size_t limit = data[0];
    const std::string cut = krel::CutToGbkBytes(markup, limit);
    Check(markup.substr(0, cut.size()) == cut);
    return 0;
}
