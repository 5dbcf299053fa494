/*
 * Loads a whole named file into memory, from a zip package when one is set and otherwise from a
 * folder, and hands it out as an item with its own read position. The package or file is opened
 * and closed again within each Open call, so the item does not depend on the reader afterwards. A
 * source that cannot be opened or read in full ends in a ZLKFileException instead of a partial
 * item.
 */
#include "base/PackReader.h"

#include "base/ZlkException.h"
#include "platform/core/Paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// data is tested for null before it is moved, because m_pOwned is declared after m_nSize and
// m_bOwnsData and members are initialised in declaration order. Declaring m_pOwned earlier would
// leave the size 0.
CPackItem::CPackItem(const char* name, std::unique_ptr<std::uint8_t[]> data, std::size_t size)
    : m_nSize(data ? size : 0), m_bOwnsData(data != nullptr), m_pOwned(std::move(data)) {
    ZLK::CopyTextField(m_szName, sizeof m_szName, name);
    m_pData = m_pOwned.get();
}

CPackItem::CPackItem(const char* name, const std::uint8_t* data, std::size_t size)
    : m_nSize(data ? size : 0), m_pData(data) {
    ZLK::CopyTextField(m_szName, sizeof m_szName, name);
}

CPackItem::~CPackItem() = default;

void CPackItem::FreeData() {
    m_pOwned.reset();
    m_pData = nullptr;
    m_nSize = 0;
    m_nPosition = 0;
    m_bOwnsData = false;
}

std::size_t CPackItem::Read(void* dst, std::size_t n) {
    if (dst == nullptr || m_pData == nullptr)
        return 0;
    // The position stays within the size, so the difference cannot wrap.
    n = std::min(n, m_nSize - m_nPosition);
    if (n > 0)
        std::memcpy(dst, m_pData + m_nPosition, n);
    m_nPosition += n;
    return n;
}

void CPackReader::SetFolder(const char* folder) {
    ZLK::CopyTextField(m_szFolder, sizeof m_szFolder, folder);
}

int CPackReader::SetZip(const char* zipPath, const char* password) {
    ZLK::CopyTextField(m_szZip, sizeof m_szZip, zipPath);
    char cut[kPathSize];
    ZLK::CopyTextField(cut, sizeof cut, password);
    m_strPassword = cut;
    return static_cast<int>(m_strPassword.size()) + 1;
}

std::unique_ptr<CPackItem> CPackReader::Open(const char* name) const {
    if (name == nullptr)
        name = "";
    // A non-empty package path wins, and the folder is then not tried even when the entry is
    // missing.
    return m_szZip[0] != '\0' ? OpenFromZip(name) : OpenFromFolder(name);
}

namespace {

// Closes the package on every way out.
struct ZipCloser {
    ZIPHANDLE* handle;
    ~ZipCloser() {
        // The handle is null when the open failed, since the closer is built before the handle is
        // checked.
        if (handle != nullptr)
            ZipClose(handle);
    }
};

} // namespace

std::unique_ptr<CPackItem> CPackReader::OpenFromZip(const char* name) const {
    char entry[kPathSize];
    ZLK::CopyTextField(entry, sizeof entry, name);
    // Names may come with backslashes; the lookup is done with '/' and ignores ASCII case.
    std::replace(entry, entry + std::strlen(entry), '\\', '/');

    ZipCloser package{ZipOpenFile(m_szZip, m_strPassword.c_str())};
    if (package.handle == nullptr)
        throw ZLK::ZLKFileException(m_szZip, ZLK::ZLKFileException::kCauseOpen);

    int index = -1;
    ZIP_ITEM_INFO info;
    // The limit is tested before the allocation, so an entry that states more than 64 MiB reserves
    // no memory and size + 1 cannot wrap.
    if (ZipFindItem(package.handle, entry, true, index, &info) != kZipOk ||
        info.uncompressedSize > kMaxItemSize)
        throw ZLK::ZLKFileException(entry, ZLK::ZLKFileException::kCauseOpen);

    const auto size = static_cast<std::size_t>(info.uncompressedSize);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size + 1]);
    if (!data)
        throw ZLK::ZLKFileException(entry, ZLK::ZLKFileException::kCauseOpen);
    std::size_t written = 0;
    // The entry must deliver exactly the size its record states, or no item is made.
    if (ZipUnzipToMemory(package.handle, index, data.get(), size, &written) != kZipOk ||
        written != size)
        throw ZLK::ZLKFileException(entry, ZLK::ZLKFileException::kCauseOpen);
    data[size] = 0;
    return std::make_unique<CPackItem>(name, std::move(data), size);
}

std::unique_ptr<CPackItem> CPackReader::OpenFromFolder(const char* name) const {
    std::string path = std::string(m_szFolder) + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    std::FILE* file = krel::OpenFile(krel::NativePath(path), "rb");
    if (file == nullptr)
        throw ZLK::ZLKFileException(name, ZLK::ZLKFileException::kCauseOpen);
    struct FileCloser {
        std::FILE* f;
        ~FileCloser() { std::fclose(f); }
    } closer{file};

    // fstat looks at the file that is already open, and S_ISREG turns away directories and
    // devices.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxItemSize)
        throw ZLK::ZLKFileException(name, ZLK::ZLKFileException::kCauseOpen);
    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size + 1]);
    // An empty file passes: fread returns 0, which equals size, and the buffer holds just the
    // final 0.
    if (!data || std::fread(data.get(), 1, size, file) != size)
        throw ZLK::ZLKFileException(name, ZLK::ZLKFileException::kCauseOpen);
    data[size] = 0;
    return std::make_unique<CPackItem>(name, std::move(data), size);
}
