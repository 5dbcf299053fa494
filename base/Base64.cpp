/*
 * Turns bytes into base64 text and back, with one shared encoder and one shared decoder behind the
 * string and byte-array overloads. Encoding works from the alphabet string alone, while decoding
 * looks each character up in a 256-entry table that belongs to the object and is built on first
 * use. Decoding stops at the first '=' or at the end of the input, and each call replaces what its
 * output held before.
 */
#include "base/Base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kSkip = 254;
constexpr std::uint8_t kInvalid = 255;
constexpr std::size_t kLineLength = 72;

std::string EncodeText(const std::vector<std::uint8_t>& data, bool lineBreaks) {
    std::string out;
    // 54 bytes fill one line of 72 characters, so an input of 54 bytes reserves 72 + 4 = 76
    // characters, of which 74 are used with line breaks.
    out.reserve((data.size() + 2) / 3 * 4 + (data.size() / 54 + 1) * 2);
    std::size_t onLine = 0;
    auto put = [&](char c) {
        out.push_back(c);
        // The counter moves only when line breaks are wanted, because lineBreaks is tested first.
        if (lineBreaks && ++onLine == kLineLength) {
            out += "\r\n";
            onLine = 0;
        }
    };
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put(kAlphabet[v & 63]);
    }
    std::size_t left = data.size() - i;
    if (left > 0) {
        // One byte left gives two characters and "==", two give three characters and "=". The
        // missing low bits are zero: the single byte 0x4D yields the indexes 19 and 16, so "TQ==".
        std::uint32_t v = data[i] << 16 | (left == 2 ? data[i + 1] << 8 : 0);
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(left == 2 ? kAlphabet[v >> 6 & 63] : '=');
        put('=');
    }
    return out;
}

} // namespace

void CBase64Coder::InitDecodeTable() {
    // Every entry starts as invalid, so the loops that enter the alphabet and the whitespace have
    // to come after this one.
    for (auto& e : table_)
        e = kInvalid;
    for (int i = 0; i < 64; ++i)
        table_[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    for (unsigned char c : {'\t', '\n', '\r', ' '})
        table_[c] = kSkip;
    tableReady_ = true;
}

std::uint8_t CBase64Coder::DecodeTableEntry(unsigned char c) {
    if (!tableReady_)
        InitDecodeTable();
    return table_[c];
}

bool CBase64Coder::DecodeBytes(const std::uint8_t* text, std::size_t n,
                               std::vector<std::uint8_t>& out) {
    out.clear();
    if (!tableReady_)
        InitDecodeTable();
    std::uint8_t group[4];
    std::size_t have = 0;
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = text[i];
        if (c == '=') {
            // Ends the text: the characters before it give what bytes they can.
            if (have >= 2)
                out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
            // Two characters hold 12 bits, enough for one byte; three hold 18, enough for two.
            if (have >= 3)
                out.push_back(static_cast<std::uint8_t>(group[1] << 4 | group[2] >> 2));
            return true;
        }
        std::uint8_t v = table_[c];
        if (v == kSkip)
            continue;
        if (v == kInvalid) {
            out.clear();
            return false;
        }
        any = true;
        group[have++] = v;
        if (have == 4) {
            out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
            out.push_back(static_cast<std::uint8_t>(group[1] << 4 | group[2] >> 2));
            out.push_back(static_cast<std::uint8_t>(group[2] << 6 | group[3]));
            have = 0;
        }
    }
    // Without a '=' the text must end on a full group: six characters decode one group, then fail
    // here and lose its three bytes too.
    if (!any || have != 0) {
        out.clear();
        return false;
    }
    return true;
}

bool CBase64Coder::Decode(const std::string& text, std::vector<std::uint8_t>& out) {
    return DecodeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
}

bool CBase64Coder::Decode(const std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& out) {
    return DecodeBytes(text.data(), text.size(), out);
}

bool CBase64Coder::Encode(const std::vector<std::uint8_t>& data, std::string& out) {
    out = EncodeText(data, true);
    return true;
}

bool CBase64Coder::Encode(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out) {
    std::string text = EncodeText(data, false);
    out.assign(text.begin(), text.end());
    return true;
}
