// Paths on this platform: native separators, the program's folder, and a
// case-insensitive fallback for files named with a different case.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace krel {

inline constexpr char kPathSeparator = '/';
// Longest path (in bytes) the program accepts, as its fixed path buffers allow.
inline constexpr std::size_t kMaxPathLength = 259;

// Turns a path written with backslashes ("%sskins\%s\skin.ini") into a native
// one; runs of separators collapse into one. A trailing separator stays.
std::string NativePath(std::string_view path);

// folder + name with exactly one native separator between them (none is added
// when folder is empty). Backslashes in either part become native separators.
std::string JoinPath(std::string_view folder, std::string_view name);

// Folder part including its trailing separator ("" when there is none).
std::string FolderOf(std::string_view path);

// Folder of the running executable, ending with a separator ("" when unknown).
std::string ExecutableFolder();

// `path` made native, with each component that exists under another case
// spelled as it is on disk (an exact match is preferred). Components from the
// first one that matches nothing stay as given.
std::string ResolvePathCase(std::string_view path);

// fopen of ResolvePathCase(path): a file named with another case is found, and
// a new file goes into the existing folder of another case.
std::FILE* OpenFile(std::string_view path, const char* mode);

bool FileExists(std::string_view path);   // exists and is not a folder
bool FolderExists(std::string_view path); // exists and is a folder

} // namespace krel
