// Base64 with the standard alphabet and '=' padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CBase64Coder {
public:
    CBase64Coder() = default;
    virtual ~CBase64Coder() = default;

    // Builds the decode table: 0-63 for the alphabet, 254 for skipped
    // whitespace (tab, LF, CR, blank), 255 for everything else.
    virtual void InitDecodeTable();
    // The decoded bytes; false with an empty result for a character outside the
    // alphabet, a group cut short at the end, or an empty text.
    virtual bool Decode(const std::string& text, std::vector<std::uint8_t>& out);
    virtual bool Decode(const std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& out);
    // Text form: CR LF after every 72 characters (also at the very end).
    virtual bool Encode(const std::vector<std::uint8_t>& data, std::string& out);
    // Byte form: the same text without line breaks.
    virtual bool Encode(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out);

    std::uint8_t DecodeTableEntry(unsigned char c);

private:
    bool DecodeBytes(const std::uint8_t* text, std::size_t n, std::vector<std::uint8_t>& out);

    bool tableReady_ = false;
    std::uint8_t table_[256] = {};
};
