/*
 * Reads and edits ini files while keeping the lines it doesn't change as they were, apart from
 * their line ends. Parse splits the file into lines_, each tagged as section, key or other, and
 * keeps the raw bytes beside the decoded name and value; lookups search that list in order, edits
 * replace, insert or erase lines in it, and Serialize joins it again. The free functions load a
 * new ProfileFile on every call, under one process-wide mutex; writes go through EditFile, which
 * holds that mutex from load to save.
 */
#include "platform/core/Profile.h"

#include "platform/core/Paths.h"
#include "platform/core/TextCodec.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace krel {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters are folded, so the bytes of multi-byte UTF-8 characters must match exactly
// and the locale plays no part.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Bytes a UTF-8 character takes in GBK: one for ASCII (and the euro sign,
// a single byte in code page 936), two otherwise.
std::size_t GbkWidth(std::string_view ch) {
    if (ch.size() == 1)
        return 1;
    if (ch == "\xE2\x82\xAC")
        return 1;
    return 2;
}

std::size_t Utf8CharLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The limit counts GBK bytes but the result is UTF-8, so it can be longer than bufferSize: two
// Chinese characters of three UTF-8 bytes each, with bufferSize 5, give room 4 and used 4, and 6
// bytes are returned.
std::string CutToBuffer(std::string_view text, std::size_t bufferSize) {
    if (bufferSize == kProfileNoLimit)
        return std::string(text);
    if (bufferSize == 0)
        return {};
    std::size_t room = bufferSize - 1;
    std::size_t used = 0, i = 0;
    while (i < text.size()) {
        std::size_t n = Utf8CharLength(static_cast<unsigned char>(text[i]));
        if (i + n > text.size())
            n = text.size() - i;
        std::size_t w = GbkWidth(text.substr(i, n));
        if (used + w > room)
            break;
        used += w;
        i += n;
    }
    return std::string(text.substr(0, i));
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

std::mutex& FileMutex() {
    static std::mutex m;
    return m;
}

bool ReadWholeFile(std::string_view path, std::string& out) {
    std::FILE* f = OpenFile(path, "rb");
    if (f == nullptr)
        return false;
    out.clear();
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

template <class Edit> bool EditFile(std::string_view file, bool create, Edit edit) {
    // Held from load to save, so two threads editing the same file can't overwrite each other's
    // change. The mutex is not recursive: edit must not call the free profile functions.
    std::lock_guard lock(FileMutex());
    // Save writes to the name it is given, so the spelling on disk is looked up first; otherwise a
    // second file in another case would appear beside the existing one.
    std::string path = ResolvePathCase(file);
    ProfileFile profile;
    if (!profile.Load(path) && !create)
        return true; // nothing to remove from a missing file
    if (!edit(profile))
        return false;
    return profile.Save(path);
}

} // namespace

void ProfileFile::Parse(std::string_view bytes) {
    lines_.clear();
    bom_ = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom_)
        bytes.remove_prefix(3);
    // The encoding is decided once for the whole file: a single invalid UTF-8 sequence makes every
    // line GBK. Pure ASCII counts as UTF-8.
    gbk_ = !IsValidUtf8(bytes);
    crlf_ = false;
    finalNewline_ = bytes.empty() || bytes.back() == '\n';
    std::size_t firstEnd = bytes.find('\n');
    // The first line end sets the style for all, since Serialize writes the same one after each
    // line.
    if (firstEnd != std::string_view::npos && firstEnd > 0 && bytes[firstEnd - 1] == '\r')
        crlf_ = true;

    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view raw = bytes.substr(pos, end - pos);
        // Stepping past the line feed means a final one ends the last line and starts no empty
        // one: a=1 plus a line feed gives one line.
        pos = end + 1;

        Line line;
        line.raw = std::string(raw);
        if (!line.raw.empty() && line.raw.back() == '\r')
            line.raw.pop_back();
        // GBK is decoded before the scan because the second byte of a GBK character can equal an
        // ASCII bracket.
        std::string text = gbk_ ? GbkToUtf8(line.raw) : line.raw;
        std::string_view t = Trim(text);
        if (!t.empty() && t.front() == '[') {
            t.remove_prefix(1);
            std::size_t close = t.find(']');
            line.kind = Kind::Section;
            line.name = std::string(Trim(t.substr(0, close)));
        } else if (!t.empty() && t.front() != ';') {
            std::size_t eq = t.find('=');
            if (eq != std::string_view::npos && eq > 0) {
                line.kind = Kind::Key;
                line.name = std::string(Trim(t.substr(0, eq)));
                std::string_view v = Trim(t.substr(eq + 1));
                // One matching pair of quotes is removed after trimming, so blanks inside the
                // quotes survive. A lone quote is kept because the size must be at least 2.
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
                    v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                line.value = std::string(v);
            }
        }
        lines_.push_back(std::move(line));
    }
}

bool ProfileFile::Load(std::string_view path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        Parse({});
        return false;
    }
    Parse(bytes);
    return true;
}

std::size_t ProfileFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section))
            return i;
    return kNone;
}

std::size_t ProfileFile::SectionEnd(std::size_t sectionLine) const {
    std::size_t i = sectionLine + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section)
        ++i;
    return i;
}

std::size_t ProfileFile::FindKey(std::size_t sectionLine, std::string_view key) const {
    std::size_t end = SectionEnd(sectionLine);
    // The search starts below the header, so keys above the first section are never found.
    for (std::size_t i = sectionLine + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key && SameName(lines_[i].name, key))
            return i;
    return kNone;
}

std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
    std::size_t s = FindSection(section);
    if (s == kNone)
        return std::nullopt;
    std::size_t k = FindKey(s, key);
    if (k == kNone)
        return std::nullopt;
    return lines_[k].value;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view def, std::size_t bufferSize) const {
    auto value = Find(section, key);
    if (value)
        return CutToBuffer(*value, bufferSize);
    while (!def.empty() && def.back() == ' ')
        def.remove_suffix(1);
    return CutToBuffer(def, bufferSize);
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int def) const {
    auto value = Find(section, key);
    if (!value || value->empty())
        return def;
    // The value -12ab gives n = 12 and then 0 - 12, so -12. Text without leading digits, such as
    // abc, gives 0 and not def. 4294967295 wraps to -1.
    std::string_view v = *value;
    while (!v.empty() && IsBlank(v.front()))
        v.remove_prefix(1);
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    std::uint32_t n = 0; // wraps like a 32-bit register
    while (!v.empty() && v.front() >= '0' && v.front() <= '9') {
        n = n * 10u + static_cast<std::uint32_t>(v.front() - '0');
        v.remove_prefix(1);
    }
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

bool ProfileFile::SetString(std::string_view section, std::string_view key,
                            std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // Each refused sign would read back differently: a key a=b would return as key a, one starting
    // with [ as a section, one starting with ; as a comment, and a section name would end at its
    // first ].
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';')
        return false;
    Line line;
    line.kind = Kind::Key;
    line.name = std::string(key);
    line.value = std::string(Trim(value));
    line.edited = true;
    line.text = std::string(key) + "=" + std::string(value);
    finalNewline_ = true;

    std::size_t s = FindSection(section);
    if (s == kNone) {
        Line head;
        head.kind = Kind::Section;
        head.name = std::string(section);
        head.edited = true;
        head.text = "[" + std::string(section) + "]";
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(line));
        return true;
    }
    std::size_t k = FindKey(s, key);
    if (k != kNone) {
        lines_[k] = std::move(line);
        return true;
    }
    // After the section's last non-blank line.
    std::size_t at = SectionEnd(s);
    // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, at goes from 3
    // to 2, so the new key joins its section and the blank line still separates the two. It never
    // passes the header.
    while (at > s + 1 && lines_[at - 1].kind == Kind::Other && Trim(lines_[at - 1].raw).empty() &&
           !lines_[at - 1].edited)
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    return true;
}

bool ProfileFile::RemoveKey(std::string_view section, std::string_view key) {
    std::size_t s = FindSection(Trim(section));
    if (s == kNone)
        return true;
    std::size_t k = FindKey(s, Trim(key));
    if (k != kNone)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
}

bool ProfileFile::RemoveSection(std::string_view section) {
    std::size_t s = FindSection(Trim(section));
    // Everything up to the next header goes, comments and blank lines included; a later section of
    // the same name stays.
    if (s != kNone)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s),
                     lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(s)));
    return true;
}

std::string ProfileFile::Serialize() const {
    std::string out;
    if (bom_)
        out = "\xEF\xBB\xBF";
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        // Untouched lines go out as raw bytes, which spares them a round trip through UTF-8;
        // edited text is converted to the file's encoding.
        if (!line.edited)
            out += line.raw;
        else
            out += gbk_ ? Utf8ToGbk(line.text) : line.text;
        if (i + 1 < lines_.size() || finalNewline_)
            out += eol;
    }
    return out;
}

bool ProfileFile::Save(std::string_view path) const {
    std::string native = NativePath(path);
    // Writing a temporary file beside the target and renaming it means a reader sees the old or
    // the new contents whole. The process id keeps two processes from sharing one temporary name.
    std::string temp = native + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::string bytes = Serialize();
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), native.c_str()) == 0)
        return true;
    std::remove(temp.c_str());
    return false;
}

std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view def,
                              std::string_view file, std::size_t bufferSize) {
    ProfileFile profile;
    {
        std::lock_guard lock(FileMutex());
        profile.Load(file);
    }
    return profile.GetString(section, key, def, bufferSize);
}

int ReadProfileInt(std::string_view section, std::string_view key, int def, std::string_view file) {
    ProfileFile profile;
    {
        std::lock_guard lock(FileMutex());
        profile.Load(file);
    }
    return profile.GetInt(section, key, def);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file) {
    return EditFile(file, true, [&](ProfileFile& p) { return p.SetString(section, key, value); });
}

bool DeleteProfileKey(std::string_view section, std::string_view key, std::string_view file) {
    // Passing false for create lets a missing file count as success and keeps it from being
    // created.
    return EditFile(file, false, [&](ProfileFile& p) { return p.RemoveKey(section, key); });
}

bool DeleteProfileSection(std::string_view section, std::string_view file) {
    return EditFile(file, false, [&](ProfileFile& p) { return p.RemoveSection(section); });
}

} // namespace krel
