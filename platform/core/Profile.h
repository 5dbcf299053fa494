// Ini profile files read and written like the platform's profile calls:
// sections and keys compared without case (ASCII), the first match wins,
// values trimmed and cut to the caller's buffer size, a missing file reads as
// defaults, writing creates the file and the section. Files are UTF-8 text; a
// file that is not valid UTF-8 is read (and written back) as GBK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krel {

inline constexpr std::size_t kProfileNoLimit = SIZE_MAX;

class ProfileFile {
public:
    // False when the file is missing or unreadable; the profile is then empty.
    bool Load(std::string_view path);
    // Parses text held in memory (UTF-8, or GBK when not valid UTF-8).
    void Parse(std::string_view bytes);

    // The value of the first matching key of the first matching section.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // The value or the default (trailing blanks removed), cut so that it fits a
    // buffer of bufferSize bytes with its terminator: at most bufferSize - 1
    // bytes counted as GBK, never inside a character.
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t bufferSize = kProfileNoLimit) const;
    // Decimal value with optional sign, read up to the first non-digit; the
    // default when the key is missing or empty.
    int GetInt(std::string_view section, std::string_view key, int def) const;

    // False for names or values that would break the file's lines.
    bool SetString(std::string_view section, std::string_view key, std::string_view value);
    bool RemoveKey(std::string_view section, std::string_view key);
    bool RemoveSection(std::string_view section);

    // The file's bytes in its own encoding and line ends.
    std::string Serialize() const;
    bool Save(std::string_view path) const;

    bool IsGbk() const { return gbk_; }

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        Kind kind = Kind::Other;
        std::string name;  // section or key name (UTF-8)
        std::string value; // key value (UTF-8), trimmed and unquoted
        std::string raw;   // original bytes without the line end; empty when edited
        bool edited = false;
        std::string text; // UTF-8 text of an edited line
    };

    std::size_t FindSection(std::string_view section) const;
    std::size_t FindKey(std::size_t sectionLine, std::string_view key) const;
    std::size_t SectionEnd(std::size_t sectionLine) const;

    std::vector<Line> lines_;
    bool gbk_ = false;
    bool bom_ = false;
    bool crlf_ = false;
    bool finalNewline_ = true;
};

std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view def,
                              std::string_view file, std::size_t bufferSize = kProfileNoLimit);
int ReadProfileInt(std::string_view section, std::string_view key, int def, std::string_view file);
// Creates the file (not its folder) and the section as needed.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file);
bool DeleteProfileKey(std::string_view section, std::string_view key, std::string_view file);
bool DeleteProfileSection(std::string_view section, std::string_view file);

} // namespace krel
