// Named files of a zip package (or of a folder) held in memory, and the small
// zip front end beneath: open an archive, find an entry by name, unzip it and
// close the archive, with a process-wide last-error value.
//
// Archives are outside input: every size and count is bounded, entry names are
// made safe before they are reported, and nothing is read past the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// ---------------------------------------------------------------------------
// Pack items and the pack reader

class CPackItem {
public:
    static constexpr std::size_t kNameSize = 260;

    CPackItem() = default;
    // Owning: data holds size + 1 bytes, the last one 0.
    CPackItem(const char* name, std::unique_ptr<std::uint8_t[]> data, std::size_t size);
    // Not owning: the size bytes at data must outlive the item.
    CPackItem(const char* name, const std::uint8_t* data, std::size_t size);
    ~CPackItem();
    CPackItem(const CPackItem&) = delete;
    CPackItem& operator=(const CPackItem&) = delete;

    // Gives up the data (deleting it when owned); the item is then empty.
    void FreeData();

    const char* GetName() const { return m_szName; }
    std::size_t GetSize() const { return m_nSize; }
    const std::uint8_t* GetData() const { return m_pData; }
    bool OwnsData() const { return m_bOwnsData; }

    // Copies up to n bytes from the read position on and moves the position
    // past them; returns the bytes copied.
    std::size_t Read(void* dst, std::size_t n);
    std::size_t GetPosition() const { return m_nPosition; }

private:
    char m_szName[kNameSize] = {};
    std::size_t m_nSize = 0;
    const std::uint8_t* m_pData = nullptr;
    std::size_t m_nPosition = 0;
    bool m_bOwnsData = false;
    std::unique_ptr<std::uint8_t[]> m_pOwned;
};

class CPackReader {
public:
    static constexpr std::size_t kPathSize = 260;
    // Largest file handed out; a bigger entry or file is refused.
    static constexpr std::size_t kMaxItemSize = 64u * 1024u * 1024u;

    CPackReader() = default;

    // Folder read from when no package is set (with its trailing separator).
    void SetFolder(const char* folder);
    // Package and password, each cut to 259 bytes; returns the password's
    // length + 1.
    int SetZip(const char* zipPath, const char* password);

    // The named file of the package, or of the folder without one. Throws
    // ZLK::ZLKFileException (cause 1) naming the entry, the file or the package
    // when it cannot be delivered whole. The package is closed on every path.
    std::unique_ptr<CPackItem> Open(const char* name) const;

    const char* GetFolder() const { return m_szFolder; }
    const char* GetZip() const { return m_szZip; }

private:
    std::unique_ptr<CPackItem> OpenFromZip(const char* name) const;
    std::unique_ptr<CPackItem> OpenFromFolder(const char* name) const;

    char m_szFolder[kPathSize] = {};
    char m_szZip[kPathSize] = {};
    std::string m_strPassword;
};

// ---------------------------------------------------------------------------
// Zip front end

// Results, also kept as the last error of the latest front-end call.
inline constexpr std::uint32_t kZipOk = 0;
inline constexpr std::uint32_t kZipNoArchive = 0x200;     // cannot open, or no zip archive
inline constexpr std::uint32_t kZipNotFound = 0x500;      // no such entry
inline constexpr std::uint32_t kZipMore = 0x600;          // the buffer was too small
inline constexpr std::uint32_t kZipBadHeader = 0x700;     // a damaged entry header
inline constexpr std::uint32_t kZipReadError = 0x800;     // the archive could not be read
inline constexpr std::uint32_t kZipPassword = 0x1000;     // wrong or missing password
inline constexpr std::uint32_t kZipBadArgument = 0x10000; // null handle, index out of range
inline constexpr std::uint32_t kZipWrongKind = 0x80000;
inline constexpr std::uint32_t kZipAlreadyOpen = 0x1000000;
inline constexpr std::uint32_t kZipNoSeek = 0x2000000;
inline constexpr std::uint32_t kZipInflate = 0x5000000; // inflate or checksum error

// Sources of ZipOpen and targets of ZipUnzip.
inline constexpr int kZipHandle = 1; // an open file descriptor: pass the address of the int
inline constexpr int kZipName = 2;   // a file name
inline constexpr int kZipMemory = 3; // a memory block (not copied: it must outlive the handle)

// Attribute bits of an entry, as the desktop platform numbers them.
inline constexpr std::uint32_t kZipAttrReadOnly = 0x01;
inline constexpr std::uint32_t kZipAttrHidden = 0x02;
inline constexpr std::uint32_t kZipAttrSystem = 0x04;
inline constexpr std::uint32_t kZipAttrDirectory = 0x10;
inline constexpr std::uint32_t kZipAttrArchive = 0x20;

// A file time: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using ZipFileTime = std::int64_t;
ZipFileTime ZipFileTimeFromUnix(std::int64_t seconds);
std::int64_t ZipFileTimeToUnix(ZipFileTime time);

// Room for an entry name; longer names are cut without splitting a character.
inline constexpr std::size_t kZipNameSize = 260;

struct ZIP_ITEM_INFO {
    int index = -1;
    char name[kZipNameSize] = {}; // as stored, made safe (see ZipSafeName)
    std::uint32_t attributes = 0;
    ZipFileTime accessTime = 0;
    ZipFileTime creationTime = 0;
    ZipFileTime modificationTime = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

class CZipArchive;

struct ZIPHANDLE {
    int kind = 0; // 1: an archive opened for reading
    CZipArchive* archive = nullptr;
};

inline constexpr int kZipHandleRead = 1;

// An entry name that cannot leave the target folder: a drive letter with its
// colon and leading separators are removed, everything up to and including a
// "/../" (with either separator) is dropped, repeatedly, and so is a leading
// "../".
std::string ZipSafeName(const char* name);

std::uint32_t ZipGetLastError();

// The archive at path; null on failure (see the last error). An empty or null
// password means none.
ZIPHANDLE* ZipOpenFile(const char* path, const char* password);
ZIPHANDLE* ZipOpen(const void* source, std::size_t length, int kind, const char* password);

// The entry's record; index -1 gives the number of entries in info->index.
std::uint32_t ZipGetItem(ZIPHANDLE* handle, int index, ZIP_ITEM_INFO* info);
// Finds the entry by name (ignoring ASCII case when asked); index -1 and
// kZipNotFound when missing. info may be null.
std::uint32_t ZipFindItem(ZIPHANDLE* handle, const char* name, bool ignoreCase, int& index,
                          ZIP_ITEM_INFO* info);

// Unzips the entry. Kind 3: up to length bytes into target; *written (when
// given) receives the bytes delivered; kZipMore when more remain, and the next
// call for the same entry goes on where this one stopped. Kind 1: into the
// descriptor at target. Kind 2: into the file named by target, a relative path
// below the archive's base folder (missing folders created; absolute names and
// ".." refused).
std::uint32_t ZipUnzip(ZIPHANDLE* handle, int index, void* target, std::size_t length, int kind,
                       std::size_t* written = nullptr);
std::uint32_t ZipUnzipToMemory(ZIPHANDLE* handle, int index, void* buffer, std::size_t length,
                               std::size_t* written = nullptr);

// Closes the archive and frees it and the handle. A clean close leaves the
// last error as the call before it left it.
std::uint32_t ZipClose(ZIPHANDLE* handle);
