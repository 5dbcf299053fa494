/*
 * Turns paths written with either slash into native ones and finds files whose names differ from
 * the disk only in case. NativePath does the text work for the others; ResolvePathCase adds disk
 * lookups, and OpenFile, FileExists and FolderExists go through it before touching the file.
 * Nothing is cached, so each call sees the disk as it is at that moment.
 */
#include "platform/core/Paths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace krel {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool StatPath(const std::string& path, bool& isFolder) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    isFolder = S_ISDIR(st.st_mode);
    return true;
}

bool Exists(const std::string& path) {
    bool folder = false;
    return StatPath(path, folder);
}

// Entry of `folder` named `name` ignoring ASCII case; empty when none.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    // An empty folder is the start of a relative path, which means the current directory.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return {};
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        // If several entries differ only in case, the first one readdir returns wins.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

std::string NativePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (IsSeparator(c)) {
            // Looking at the output, not the input, also collapses mixed runs: a\/b becomes a/b.
            if (!out.empty() && out.back() == kPathSeparator)
                continue;
            out.push_back(kPathSeparator);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return NativePath(name);
    std::string out(folder);
    out.push_back(kPathSeparator);
    out.append(name);
    return NativePath(out);
}

std::string FolderOf(std::string_view path) {
    std::size_t i = path.find_last_of("/\\");
    if (i == std::string_view::npos)
        return {};
    return NativePath(path.substr(0, i + 1));
}

std::string ExecutableFolder() {
    std::vector<char> buf(4096);
    // readlink adds no terminator, so the length n alone marks the end of the text.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    return FolderOf(std::string_view(buf.data(), static_cast<std::size_t>(n)));
}

// Given Skins\Red\a.ini where only skins/red exists, the walk turns resolved into skins/ and then
// skins/red/; a.ini matches nothing, so skins/red/a.ini is returned and OpenFile can create it
// there.
std::string ResolvePathCase(std::string_view path) {
    std::string native = NativePath(path);
    if (native.empty() || Exists(native))
        return native;
    // Walk the components; keep the existing prefix, match the rest ignoring case.
    std::string resolved;
    std::size_t pos = 0;
    if (native[0] == kPathSeparator) {
        resolved = "/";
        pos = 1;
    }
    while (pos < native.size()) {
        std::size_t end = native.find(kPathSeparator, pos);
        if (end == std::string::npos)
            end = native.size();
        std::string part = native.substr(pos, end - pos);
        std::string candidate = resolved + part;
        if (!Exists(candidate)) {
            std::string match = FindEntryIgnoringCase(resolved, part);
            if (match.empty())
                return resolved + native.substr(pos); // the rest does not exist
            candidate = resolved + match;
        }
        resolved = candidate;
        // The separator is put back only where the input had one, so a trailing one survives and
        // the next candidate can be formed by plain appending.
        if (end < native.size())
            resolved.push_back(kPathSeparator);
        pos = end + 1;
    }
    return resolved;
}

std::FILE* OpenFile(std::string_view path, const char* mode) {
    if (path.empty() || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // An exact name is preferred; otherwise the file (or, for a new file, its
    // folder) as cased on disk.
    return std::fopen(ResolvePathCase(path).c_str(), mode);
}

bool FileExists(std::string_view path) {
    bool folder = false;
    return StatPath(ResolvePathCase(path), folder) && !folder;
}

bool FolderExists(std::string_view path) {
    bool folder = false;
    return StatPath(ResolvePathCase(path), folder) && folder;
}

} // namespace krel
