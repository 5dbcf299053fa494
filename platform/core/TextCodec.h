// Conversion between UTF-8 (used inside the program) and GBK (code page 936,
// used on the wire, by the hall and in fixed char arrays of records).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace krel {

// Strict conversions: false (and `out` cleared) on bytes that are not valid
// in the source encoding or characters the target cannot hold.
bool GbkToUtf8(std::string_view gbk, std::string& out);
bool Utf8ToGbk(std::string_view utf8, std::string& out);

// Lossy conversions for display and for outside input: an invalid GBK byte
// becomes U+FFFD; a character GBK cannot hold (or a bad UTF-8 byte) becomes '?'.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

bool IsValidUtf8(std::string_view text);

// Length of the longest prefix of `gbk` of at most `maxBytes` bytes that does
// not end inside a double-byte character.
std::size_t GbkCutLength(std::string_view gbk, std::size_t maxBytes);
std::string GbkCut(std::string_view gbk, std::size_t maxBytes);

// Writes `utf8` as GBK into a fixed field of `fieldSize` bytes: cut to at most
// fieldSize - 1 bytes on a character boundary, always terminated, the rest of
// the field zeroed. Nothing happens when fieldSize is 0.
void Utf8ToGbkField(std::string_view utf8, char* field, std::size_t fieldSize);

// Reads a fixed GBK field that may lack its terminator (bounded by fieldSize)
// and returns it as UTF-8 (lossy).
std::string GbkFieldToUtf8(const char* field, std::size_t fieldSize);

// Bounded length of a fixed char field: the bytes before the first NUL, at
// most fieldSize.
std::size_t FieldLength(const char* field, std::size_t fieldSize);

} // namespace krel
