/*
 * Converts text between UTF-8 and GBK with iconv, and cuts GBK text to byte limits without
 * splitting a character. Both directions run through Converter::Run, whose replacement argument
 * picks strict or lenient handling of bad input: the overloads with an out parameter fail, those
 * returning a string substitute. The field functions build on the lenient ones to fill and read
 * fixed-size char arrays.
 */
#include "platform/core/TextCodec.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace krel {
namespace {

// One conversion descriptor per direction and thread, opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`; on an invalid or incomplete sequence either fails
    // (replacement empty) or skips `skip(rest)` bytes and writes `replacement`.
    template <class Skip>
    bool Run(std::string_view in, std::string& out, std::string_view replacement, Skip skip) {
        out.clear();
        if (!Valid())
            return false;
        // The descriptor is reused between calls, so any state a previous, perhaps failed, run
        // left in it is cleared first.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buf[1024];
        while (left > 0) {
            char* dst = buf;
            std::size_t room = sizeof buf;
            std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            if (r != static_cast<std::size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: a bad or cut-off sequence at `src`.
            if (replacement.empty()) {
                out.clear();
                return false;
            }
            out.append(replacement);
            // skip must return between 1 and left, or the loop would stall or left would wrap
            // around.
            std::size_t n = skip(std::string_view(src, left));
            src += n;
            left -= n;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buf;
        std::size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        return true;
    }

private:
    iconv_t cd_;
};

Converter& GbkToUtf8Converter() {
    // An iconv descriptor can't be used by two threads at once, so each thread gets its own,
    // closed when the thread ends.
    thread_local Converter c("UTF-8", "GBK");
    return c;
}

Converter& Utf8ToGbkConverter() {
    thread_local Converter c("GBK", "UTF-8");
    return c;
}

// Length of the valid UTF-8 sequence at the front of `s`, 0 when invalid.
std::size_t Utf8SequenceLength(std::string_view s) {
    if (s.empty())
        return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    std::size_t n;
    // Only the second byte has a narrower range: after E0 it starts at A0 to bar overlong forms,
    // after ED it ends at 9F to bar surrogates, and the limits after F0 and F4 keep the value
    // between U+10000 and U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n)
        return 0;
    if (b(1) < lo || b(1) > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF)
            return 0;
    return n;
}

bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

} // namespace

bool GbkToUtf8(std::string_view gbk, std::string& out) {
    return GbkToUtf8Converter().Run(gbk, out, {}, [](std::string_view) { return 1; });
}

bool Utf8ToGbk(std::string_view utf8, std::string& out) {
    return Utf8ToGbkConverter().Run(utf8, out, {}, [](std::string_view) { return 1; });
}

std::string GbkToUtf8(std::string_view gbk) {
    std::string out;
    GbkToUtf8Converter().Run(gbk, out, "\xEF\xBF\xBD", [](std::string_view) { return 1; });
    return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
    std::string out;
    Utf8ToGbkConverter().Run(utf8, out, "?", [](std::string_view rest) {
        // Skipping the whole character gives one ? for a four-byte emoji instead of four; a broken
        // sequence is skipped byte by byte.
        std::size_t n = Utf8SequenceLength(rest);
        return n == 0 ? std::size_t{1} : n;
    });
    return out;
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = Utf8SequenceLength(text);
        if (n == 0)
            return false;
        text.remove_prefix(n);
    }
    return true;
}

// The scan has to start at the front, as a second byte can look like a lead byte. For one ASCII
// letter followed by two-byte characters, maxBytes 4 gives 3: i goes 0, 1, 3, and 5 would exceed
// the limit.
std::size_t GbkCutLength(std::string_view gbk, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < gbk.size()) {
        std::size_t n = IsGbkLead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
        if (i + n > maxBytes)
            break;
        i += n;
    }
    return i;
}

std::string GbkCut(std::string_view gbk, std::size_t maxBytes) {
    return std::string(gbk.substr(0, GbkCutLength(gbk, maxBytes)));
}

void Utf8ToGbkField(std::string_view utf8, char* field, std::size_t fieldSize) {
    if (field == nullptr || fieldSize == 0)
        return;
    std::string gbk = Utf8ToGbk(utf8);
    // One byte is held back for the terminator, and the memset below clears the rest so no old
    // bytes stay in the field.
    std::size_t n = GbkCutLength(gbk, fieldSize - 1);
    std::memcpy(field, gbk.data(), n);
    std::memset(field + n, 0, fieldSize - n);
}

std::size_t FieldLength(const char* field, std::size_t fieldSize) {
    if (field == nullptr)
        return 0;
    const void* nul = std::memchr(field, 0, fieldSize);
    // A field filled to the last byte has no terminator; its full size is the length.
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : fieldSize;
}

std::string GbkFieldToUtf8(const char* field, std::size_t fieldSize) {
    return GbkToUtf8(std::string_view(field, FieldLength(field, fieldSize)));
}

} // namespace krel
