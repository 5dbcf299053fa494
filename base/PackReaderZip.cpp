// The zip front end over minizip's unzip routines.
#include "base/PackReader.h"

#include "base/ZlkException.h"
#include "platform/core/Paths.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// One code serves the whole process, so calls on other handles or from other threads overwrite it.
// Relaxed ordering is enough because the code publishes no other data.
std::atomic<std::uint32_t> g_nLastError{kZipOk};

// Hands the code back so that a public function can record and return its result in one statement.
std::uint32_t SetLastZipError(std::uint32_t code) {
    g_nLastError.store(code, std::memory_order_relaxed);
    return code;
}

constexpr std::int64_t kFileTimeUnixOffset = 11644473600LL; // seconds from 1601 to 1970
constexpr std::int64_t kFileTimeTicks = 10000000LL;         // 100 ns ticks per second
// Shared size of the copy buffer made by Buffer() and of the input buffer for enciphered deflate
// data.
constexpr std::size_t kUnzipBufferSize = 16 * 1024;
// More bytes than this are never written to a file from one entry.
constexpr std::uint64_t kMaxExtractSize = 1ull << 30;
constexpr std::uint32_t kExtraUnixTime = 0x5455; // "UT"

// What minizip reads through: a descriptor or a memory block, with a position
// of our own, so that a caller's descriptor keeps its offset.
struct ArchiveSource {
    int fd = -1;
    // Set just for a file opened by name; Close() leaves a caller's descriptor open.
    bool ownsFd = false;
    // Borrowed, not copied, so the caller's block must outlive the open archive. When it is null,
    // reads go to fd instead.
    const std::uint8_t* memory = nullptr;
    // Taken once at open. Reads and seeks are bounded by it, even if the file grows later.
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    // Stays set after a failed pread until the source is replaced, and is what SourceError reports
    // to minizip.
    bool failed = false;
};

// The opaque pointer is the ArchiveSource itself. Returning it makes it the stream argument of the
// other callbacks, so nothing is opened or allocated here.
voidpf SourceOpen(voidpf opaque, const void* /*name*/, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return opaque;
}

// Returns a short count at the end of the source, as fread would, and moves the position just by
// what was delivered.
uLong SourceRead(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<ArchiveSource*>(stream);
    if (s->position >= s->size)
        return 0;
    const std::uint64_t left = s->size - s->position;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    if (s->memory != nullptr) {
        std::memcpy(buf, s->memory + s->position, want);
        s->position += want;
        return static_cast<uLong>(want);
    }
    std::size_t done = 0;
    while (done < want) {
        // pread takes an explicit offset, which leaves the descriptor's own offset alone. It may
        // return fewer bytes than asked for, hence the loop.
        const ssize_t n = pread(s->fd, static_cast<char*>(buf) + done, want - done,
                                static_cast<off_t>(s->position + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before the recorded size. That gives a short read without the
        // error flag, while a negative result sets it.
        if (n <= 0) {
            if (n < 0)
                s->failed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    s->position += done;
    return static_cast<uLong>(done);
}

uLong SourceWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T SourceTell(voidpf /*opaque*/, voidpf stream) {
    return static_cast<ArchiveSource*>(stream)->position;
}

// Offsets are unsigned, so a seek can only go forward from its base, and from the end only an
// offset of 0 is accepted.
long SourceSeek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<ArchiveSource*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->size;
        break;
    default:
        return -1;
    }
    // The sum is tested by subtraction so that it cannot wrap. With size 100 and base 60, offset
    // 40 passes (60 > 60 is false) and lands at the end, while offset 50 fails (60 > 50).
    if (offset > s->size || base > s->size - offset)
        return -1;
    s->position = base + offset;
    return 0;
}

// Nothing is released here, because CZipArchive::Close() closes an owned descriptor itself once
// minizip is done with it.
int SourceClose(voidpf, voidpf) {
    return 0;
}

int SourceError(voidpf /*opaque*/, voidpf stream) {
    return static_cast<ArchiveSource*>(stream)->failed ? 1 : 0;
}

// Built byte by byte, so it works at any alignment and on any host byte order. The caller must
// have checked that two bytes are there; the bytes 'U' (0x55), 'T' (0x54) give 0x5455.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The DOS date and time of an entry, taken as local time, in UTC.
ZipFileTime DosTimeToFileTime(const tm_unz& d) {
    std::tm t{};
    t.tm_sec = static_cast<int>(d.tm_sec);
    t.tm_min = static_cast<int>(d.tm_min);
    t.tm_hour = static_cast<int>(d.tm_hour);
    t.tm_mday = static_cast<int>(d.tm_mday);
    t.tm_mon = static_cast<int>(d.tm_mon);
    // minizip gives the full year but a month counted from 0, so only the year needs adjusting for
    // std::tm.
    t.tm_year = static_cast<int>(d.tm_year) - 1900;
    // A negative value lets mktime work out whether daylight saving applied on that date.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    if (seconds == static_cast<std::time_t>(-1))
        return 0;
    return ZipFileTimeFromUnix(seconds);
}

// The Windows attribute bits of an entry.
std::uint32_t EntryAttributes(const unz_file_info64& fi) {
    // The high byte of "version made by" names the host system, which decides how the external
    // attributes are to be read.
    const unsigned host = (fi.version >> 8) & 0xFF;
    const auto external = static_cast<std::uint32_t>(fi.external_fa);
    if (host == 0 || host == 7 || host == 11 || host == 14)
        return external & (kZipAttrReadOnly | kZipAttrHidden | kZipAttrSystem | kZipAttrDirectory |
                           kZipAttrArchive);
    // For the other hosts the upper 16 bits are taken as a Unix mode: 0x40000000 is the directory
    // bit (octal 040000) and 0x00800000 the owner's write bit (octal 0200). A file of mode 0100644
    // gives 0x81A40000 and so the archive bit alone; mode 0100444 gives 0x81240000, which adds
    // read-only.
    std::uint32_t attributes = kZipAttrArchive;
    if (external & 0x40000000u)
        attributes |= kZipAttrDirectory;
    if ((external & 0x00800000u) == 0)
        attributes |= kZipAttrReadOnly;
    return attributes;
}

// Applies an "UT" extended time stamp of a local extra field to the record.
void ApplyUnixTimes(const std::uint8_t* extra, std::size_t size, ZIP_ITEM_INFO& info) {
    std::size_t pos = 0;
    // pos never passes size, so the unsigned subtraction cannot wrap. The length check below keeps
    // that true.
    while (size - pos >= 4) {
        const std::uint32_t id = Le16(extra + pos);
        const std::size_t len = Le16(extra + pos + 2);
        pos += 4;
        if (len > size - pos)
            return;
        if (id == kExtraUnixTime && len >= 1) {
            // Bits 0, 1 and 2 announce the modification, access and creation times, stored in that
            // order with no gaps. With flags 3 and a length of 9, modification is read at offset 1
            // and access at offset 5, and creation is left as it was.
            const std::uint8_t flags = extra[pos];
            std::size_t at = 1;
            ZipFileTime* targets[3] = {&info.modificationTime, &info.accessTime,
                                       &info.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if ((flags & (1u << bit)) == 0)
                    continue;
                // The flags may announce more times than the block holds, so the remaining length
                // decides.
                if (len - at < 4)
                    break;
                // The value is signed, so times before 1970 come out right.
                const auto seconds = static_cast<std::int32_t>(Le32(extra + pos + at));
                *targets[bit] = ZipFileTimeFromUnix(seconds);
                at += 4;
            }
            return;
        }
        pos += len;
    }
}

// The traditional zip encryption, only to check a password against an entry's
// 12-byte header before it is read.
class TraditionalKeys {
public:
    // Runs the password through the key update, which leaves the state ready for the first byte of
    // the 12-byte header.
    explicit TraditionalKeys(const char* password) {
        for (const char* p = password; *p != '\0'; ++p)
            Update(static_cast<std::uint8_t>(*p));
    }
    // The keys advance with each deciphered byte, so bytes must be passed once each and in order
    // from the start of the header. ReadEncrypted goes on with the same state for the entry's
    // data.
    std::uint8_t Decrypt(std::uint8_t c) {
        const std::uint32_t temp = (m_k[2] | 2u) & 0xFFFFu;
        const auto plain = static_cast<std::uint8_t>(c ^ ((temp * (temp ^ 1u)) >> 8));
        Update(plain);
        return plain;
    }

private:
    static std::uint32_t Crc(std::uint32_t crc, std::uint8_t b) {
        return static_cast<std::uint32_t>(get_crc_table()[(crc ^ b) & 0xFFu]) ^ (crc >> 8);
    }
    void Update(std::uint8_t c) {
        m_k[0] = Crc(m_k[0], c);
        m_k[1] = (m_k[1] + (m_k[0] & 0xFFu)) * 134775813u + 1u;
        m_k[2] = Crc(m_k[2], static_cast<std::uint8_t>(m_k[1] >> 24));
    }
    std::uint32_t m_k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Splits at both kinds of slash and compares whole components, so "a/../b" and "a\.." match but
// "a..b" does not.
bool HasDotDotComponent(std::string_view path) {
    std::size_t start = 0;
    // The equality lets a last, possibly empty, component be looked at. After it start is size + 1
    // and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Unix time 0 becomes 116444736000000000, the number of 100 ns ticks from 1601 to 1970.
ZipFileTime ZipFileTimeFromUnix(std::int64_t seconds) {
    return (seconds + kFileTimeUnixOffset) * kFileTimeTicks;
}

// Drops the fraction of a second, since the division is done on whole ticks first.
std::int64_t ZipFileTimeToUnix(ZipFileTime time) {
    return time / kFileTimeTicks - kFileTimeUnixOffset;
}

// Strips a drive prefix, leading slashes and leading "../", and cuts everything up to and
// including an inner "/../". For example, "C:\..\x/../y.txt" becomes "\..\x/../y.txt", then
// "..\x/../y.txt", then "x/../y.txt", and finally "y.txt". A null name gives an empty string.
std::string ZipSafeName(const char* name) {
    std::string s = name != nullptr ? name : "";
    if (s.size() >= 2 && s[1] == ':' &&
        ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        s.erase(0, 2);
    // One removal can bring another pattern to the front, so the passes repeat until one changes
    // nothing. Each change shortens the string, which ends the loop.
    bool changed = true;
    while (changed) {
        changed = false;
        const std::size_t lead = s.find_first_not_of("/\\");
        if (!s.empty() && lead != 0) {
            // A name made of slashes alone has no other character to stop at and is emptied.
            s.erase(0, lead == std::string::npos ? s.size() : lead);
            changed = true;
        }
        if (s.size() >= 3 && s[0] == '.' && s[1] == '.' && (s[2] == '/' || s[2] == '\\')) {
            s.erase(0, 3);
            changed = true;
        }
        for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
            const bool sepBefore = s[i] == '/' || s[i] == '\\';
            const bool sepAfter = s[i + 3] == '/' || s[i + 3] == '\\';
            if (sepBefore && sepAfter && s[i + 1] == '.' && s[i + 2] == '.') {
                s.erase(0, i + 4);
                changed = true;
                break;
            }
        }
    }
    return s;
}

// Reads one archive through one minizip handle, which stands on one entry at a time. OpenEntry
// moves to an entry and opens it, ReadEntry delivers it in pieces, and the end of the data, an
// error or CloseEntry ends the reading. m_nCurrentIndex and m_nOpenIndex mirror minizip's state
// and must be updated with each call that moves or closes it. Copying is disabled because minizip
// holds the address of m_Source.
class CZipArchive {
public:
    CZipArchive() = default;
    ~CZipArchive() { Close(); }
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    std::uint32_t Open(const void* source, std::size_t length, int kind, const char* password);
    std::uint32_t GetItem(int index, ZIP_ITEM_INFO* info);
    std::uint32_t Find(const char* name, bool ignoreCase, int& index, ZIP_ITEM_INFO* info);
    std::uint32_t UnzipToMemory(int index, void* buffer, std::size_t length, std::size_t* written);
    std::uint32_t UnzipToDescriptor(int index, int fd);
    std::uint32_t UnzipToFile(int index, const char* name);
    std::uint32_t Close();

private:
    std::uint32_t StepTo(int index);
    std::uint32_t FillInfo(int index, ZIP_ITEM_INFO& info);
    std::uint32_t OpenEntry(int index);
    void CloseEntry();
    std::uint32_t ReadEntry(std::uint8_t* buffer, std::size_t length, std::size_t* written);
    std::uint32_t OpenEncrypted(const unz_file_info64& fi);
    // Reads of an encrypted entry: 0 at its end, -1 while more remain, or an error.
    std::uint32_t ReadEncrypted(std::uint8_t* buffer, std::size_t length, std::size_t& done,
                                bool& end);
    std::uint32_t CopyEntryTo(int index, int fd);
    std::uint8_t* Buffer();

    unzFile m_hUnzip = nullptr;
    int m_nOpenIndex = -1;    // entry open for reading
    int m_nCurrentIndex = -1; // entry minizip stands on
    // Last record that FillInfo produced, valid only while m_nCachedIndex is not -1.
    ZIP_ITEM_INFO m_CachedInfo;
    int m_nCachedIndex = -1;
    // Null when no password or an empty one was given; encrypted entries then fail with
    // kZipPassword.
    std::unique_ptr<char[]> m_pPassword;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    // Working directory at the time of Open, with a trailing slash. UnzipToFile puts its files
    // below it even if the process changes directory later.
    std::string m_strBaseFolder;
    // minizip reads through a pointer to this member, so it must stay valid until unzClose has
    // run.
    ArchiveSource m_Source;
    std::uint64_t m_nEntries = 0;

    // minizip here reads no encrypted entries, so those are read raw,
    // deciphered and inflated here.
    struct Encrypted {
        // Tells ReadEntry to take the encrypted path instead of letting minizip inflate.
        bool active = false;
        std::optional<TraditionalKeys> keys;
        bool deflated = false;
        // Set only after inflateInit2 succeeded, so that CloseEntry calls inflateEnd exactly when
        // it is owed.
        bool inflating = false;
        z_stream zs{};
        std::unique_ptr<std::uint8_t[]> input;
        std::uint64_t rawLeft = 0; // enciphered bytes not yet read
        std::uint64_t outLeft = 0; // bytes the entry claims that are not yet delivered
        std::uint32_t expectedCrc = 0;
        std::uint32_t crc = 0;
        bool streamEnd = false;
    } m_Encrypted;
};

// Builds the source for the given kind, then hands it to minizip. The length counts for kZipMemory
// alone; for kZipHandle the source points to an int descriptor, and for kZipName to a path.
std::uint32_t CZipArchive::Open(const void* source, std::size_t length, int kind,
                                const char* password) {
    if (m_hUnzip != nullptr)
        return kZipAlreadyOpen;
    if (source == nullptr)
        return kZipBadArgument;
    ArchiveSource src;
    switch (kind) {
    case kZipHandle: {
        const int fd = *static_cast<const int*>(source);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0)
            return kZipNoArchive;
        // A pipe or socket fails the lseek, and only regular files have a size that the reads can
        // rely on.
        if (lseek(fd, 0, SEEK_CUR) < 0 || !S_ISREG(st.st_mode))
            return kZipNoSeek;
        src.fd = fd;
        src.size = static_cast<std::uint64_t>(st.st_size);
        break;
    }
    case kZipName: {
        const std::string path =
            krel::ResolvePathCase(krel::NativePath(static_cast<const char*>(source)));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return kZipNoArchive;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return kZipNoArchive;
        }
        src.fd = fd;
        src.ownsFd = true;
        src.size = static_cast<std::uint64_t>(st.st_size);
        break;
    }
    case kZipMemory:
        src.memory = static_cast<const std::uint8_t*>(source);
        src.size = length;
        break;
    default:
        return kZipBadArgument;
    }
    // Must come before unzOpen2_64, which already reads through m_Source. From here on Close() is
    // what releases a descriptor opened above.
    m_Source = src;

    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = SourceOpen;
    funcs.zread_file = SourceRead;
    funcs.zwrite_file = SourceWrite;
    funcs.ztell64_file = SourceTell;
    funcs.zseek64_file = SourceSeek;
    funcs.zclose_file = SourceClose;
    funcs.zerror_file = SourceError;
    funcs.opaque = &m_Source;
    // The name is just a placeholder, as SourceOpen ignores it.
    m_hUnzip = unzOpen2_64("archive", &funcs);
    unz_global_info64 global{};
    if (m_hUnzip == nullptr || unzGetGlobalInfo64(m_hUnzip, &global) != UNZ_OK) {
        Close();
        return kZipNoArchive;
    }
    m_nEntries = global.number_entry;
    // minizip stands on the first entry after opening.
    m_nCurrentIndex = 0;
    if (password != nullptr && password[0] != '\0') {
        const std::size_t n = std::strlen(password);
        m_pPassword.reset(new char[n + 1]);
        std::memcpy(m_pPassword.get(), password, n + 1);
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
        m_strBaseFolder = cwd;
        if (m_strBaseFolder.empty() || m_strBaseFolder.back() != '/')
            m_strBaseFolder += '/';
    }
    return kZipOk;
}

// Can be called more than once: after the first call the handle is null and the source is reset,
// so the destructor's call has nothing left to release.
std::uint32_t CZipArchive::Close() {
    if (m_hUnzip != nullptr) {
        // The entry is closed while the handle still exists, and the descriptor is closed only
        // after unzClose, since minizip may use it until then.
        CloseEntry();
        unzClose(m_hUnzip);
        m_hUnzip = nullptr;
    }
    if (m_Source.ownsFd && m_Source.fd >= 0)
        ::close(m_Source.fd);
    m_Source = ArchiveSource{};
    m_pPassword.reset();
    m_pBuffer.reset();
    m_nOpenIndex = -1;
    m_nCurrentIndex = -1;
    m_nCachedIndex = -1;
    m_nEntries = 0;
    return kZipOk;
}

// Allocated on first use and kept until Close(), so opening an archive just to list it costs no
// buffer.
std::uint8_t* CZipArchive::Buffer() {
    if (!m_pBuffer)
        m_pBuffer.reset(new std::uint8_t[kUnzipBufferSize]);
    return m_pBuffer.get();
}

// Does nothing when no entry is open, so callers need not check first. The partial position is
// lost, and the next OpenEntry of the same index starts from the beginning.
void CZipArchive::CloseEntry() {
    if (m_nOpenIndex >= 0) {
        unzCloseCurrentFile(m_hUnzip);
        m_nOpenIndex = -1;
    }
    if (m_Encrypted.inflating)
        inflateEnd(&m_Encrypted.zs);
    m_Encrypted.active = false;
    m_Encrypted.inflating = false;
    m_Encrypted.keys.reset();
}

// minizip can only step forward or go back to the first entry. From entry 5, a request for 8 takes
// three steps, while one for 3 restarts at 0 and takes three steps from there.
std::uint32_t CZipArchive::StepTo(int index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_nEntries)
        return kZipBadArgument;
    if (m_nCurrentIndex < 0 || index < m_nCurrentIndex) {
        if (unzGoToFirstFile(m_hUnzip) != UNZ_OK) {
            // With the position unknown, -1 forces the next call to start again at the first
            // entry.
            m_nCurrentIndex = -1;
            return kZipBadHeader;
        }
        m_nCurrentIndex = 0;
    }
    while (m_nCurrentIndex < index) {
        if (unzGoToNextFile(m_hUnzip) != UNZ_OK) {
            m_nCurrentIndex = -1;
            return kZipBadHeader;
        }
        ++m_nCurrentIndex;
    }
    return kZipOk;
}

// Describes the entry minizip stands on; index is only stored in the record, so StepTo or a search
// must have come first. Opening the entry raw ends whatever reading minizip had in progress, which
// is why GetItem and Find call CloseEntry before this.
std::uint32_t CZipArchive::FillInfo(int index, ZIP_ITEM_INFO& info) {
    unz_file_info64 fi{};
    if (unzGetCurrentFileInfo64(m_hUnzip, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return kZipBadHeader;
    // The first query gives just the length. The extra zero byte is kept out of the size passed
    // below, so the name is terminated whatever minizip copies.
    std::vector<char> name(fi.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(m_hUnzip, &fi, name.data(), name.size() - 1, nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return kZipBadHeader;
    info = ZIP_ITEM_INFO{};
    info.index = index;
    ZLK::CopyTextField(info.name, sizeof info.name, ZipSafeName(name.data()).c_str());
    info.attributes = EntryAttributes(fi);
    info.modificationTime = DosTimeToFileTime(fi.tmu_date);
    info.accessTime = info.modificationTime;
    info.creationTime = info.modificationTime;
    info.compressedSize = fi.compressed_size;
    info.uncompressedSize = fi.uncompressed_size;

    // The local extra field may carry Unix times; it is read with the entry
    // opened raw, which needs neither the password nor inflating.
    int method = 0;
    // A failure here is not an error: the record keeps the DOS times set above.
    if (unzOpenCurrentFile2(m_hUnzip, &method, nullptr, 1) == UNZ_OK) {
        const int size = unzGetLocalExtrafield(m_hUnzip, nullptr, 0);
        if (size > 0) {
            std::vector<std::uint8_t> extra(static_cast<std::size_t>(size));
            const int got =
                unzGetLocalExtrafield(m_hUnzip, extra.data(), static_cast<unsigned>(extra.size()));
            if (got > 0)
                ApplyUnixTimes(extra.data(), static_cast<std::size_t>(got), info);
        }
        unzCloseCurrentFile(m_hUnzip);
    }
    return kZipOk;
}

// An index of -1 asks about the archive itself: the record comes back empty except for its index,
// which holds the number of entries.
std::uint32_t CZipArchive::GetItem(int index, ZIP_ITEM_INFO* info) {
    if (info == nullptr)
        return kZipBadArgument;
    if (index == -1) {
        *info = ZIP_ITEM_INFO{};
        info->index = m_nEntries > static_cast<std::uint64_t>(INT_MAX)
                          ? INT_MAX
                          : static_cast<int>(m_nEntries);
        return kZipOk;
    }
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_nEntries)
        return kZipBadArgument;
    // A cached record is returned without touching minizip, so a read in progress goes on
    // undisturbed. Asking for another entry ends that read.
    if (index == m_nCachedIndex) {
        *info = m_CachedInfo;
        return kZipOk;
    }
    CloseEntry();
    std::uint32_t rc = StepTo(index);
    if (rc == kZipOk)
        rc = FillInfo(index, m_CachedInfo);
    if (rc != kZipOk) {
        // FillInfo writes straight into the cache and may have stopped halfway, so the cached
        // record no longer counts.
        m_nCachedIndex = -1;
        return rc;
    }
    m_nCachedIndex = index;
    *info = m_CachedInfo;
    return kZipOk;
}

// Matches the names as stored in the archive, not as ZipSafeName returns them in a record. The
// index stays -1 on each failure.
std::uint32_t CZipArchive::Find(const char* name, bool ignoreCase, int& index,
                                ZIP_ITEM_INFO* info) {
    index = -1;
    if (name == nullptr)
        return kZipBadArgument;
    CloseEntry();
    // minizip takes 1 for a case-sensitive comparison and 2 for one that ignores case.
    const int rc = unzLocateFile(m_hUnzip, name, ignoreCase ? 2 : 1);
    if (rc != UNZ_OK) {
        // The failed search leaves minizip on no entry.
        m_nCurrentIndex = -1;
        return kZipNotFound;
    }
    unz64_file_pos pos{};
    // The range check keeps the index within what GetItem and OpenEntry accept.
    if (unzGetFilePos64(m_hUnzip, &pos) != UNZ_OK || pos.num_of_file >= m_nEntries) {
        m_nCurrentIndex = -1;
        return kZipBadHeader;
    }
    m_nCurrentIndex = static_cast<int>(pos.num_of_file);
    ZIP_ITEM_INFO found;
    if (m_nCurrentIndex == m_nCachedIndex) {
        found = m_CachedInfo;
    } else {
        const std::uint32_t filled = FillInfo(m_nCurrentIndex, found);
        if (filled != kZipOk)
            return filled;
        m_CachedInfo = found;
        m_nCachedIndex = m_nCurrentIndex;
    }
    index = m_nCurrentIndex;
    if (info != nullptr)
        *info = found;
    return kZipOk;
}

// Opens the entry minizip stands on and checks the password. It closes the entry itself on
// failure, because m_nOpenIndex is not yet set and CloseEntry would pass over it.
std::uint32_t CZipArchive::OpenEncrypted(const unz_file_info64& fi) {
    if (!m_pPassword)
        return kZipPassword;
    if (fi.compression_method != 0 && fi.compression_method != Z_DEFLATED)
        return kZipBadHeader;
    // The compressed size includes the 12-byte encryption header.
    if (fi.compressed_size < 12)
        return kZipBadHeader;
    int method = 0;
    // Raw mode returns the stored bytes unchanged, still enciphered and compressed.
    const int opened = unzOpenCurrentFile2(m_hUnzip, &method, nullptr, 1);
    if (opened != UNZ_OK)
        return opened == UNZ_ERRNO ? kZipReadError : kZipBadHeader;
    std::uint8_t head[12];
    const int got = unzReadCurrentFile(m_hUnzip, head, sizeof head);
    if (got != static_cast<int>(sizeof head)) {
        unzCloseCurrentFile(m_hUnzip);
        return kZipReadError;
    }
    TraditionalKeys keys(m_pPassword.get());
    std::uint8_t check = 0;
    // Only the last byte is compared, but all twelve must be deciphered to bring the keys to the
    // start of the data.
    for (std::uint8_t b : head)
        check = keys.Decrypt(b);
    // With a trailing data descriptor the check byte is the time's high byte.
    const std::uint8_t expected = (fi.flag & 8u) != 0
                                      ? static_cast<std::uint8_t>((fi.dosDate >> 8) & 0xFFu)
                                      : static_cast<std::uint8_t>((fi.crc >> 24) & 0xFFu);
    // One byte lets about 1 in 256 wrong passwords through; those are left to inflate and the CRC
    // check in ReadEncrypted.
    if (check != expected) {
        unzCloseCurrentFile(m_hUnzip);
        return kZipPassword;
    }
    Encrypted& e = m_Encrypted;
    // Overwriting the old state is possible only because OpenEntry has called CloseEntry, which
    // ends an earlier inflate stream.
    e = Encrypted{};
    e.keys.emplace(keys);
    e.deflated = fi.compression_method == Z_DEFLATED;
    // A compressed size of 112 leaves 100 bytes of data after the header.
    e.rawLeft = fi.compressed_size - 12;
    e.outLeft = fi.uncompressed_size;
    e.expectedCrc = static_cast<std::uint32_t>(fi.crc);
    e.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    if (e.deflated) {
        // Negative window bits select raw deflate, as zip data has no zlib header or trailer.
        if (inflateInit2(&e.zs, -MAX_WBITS) != Z_OK) {
            unzCloseCurrentFile(m_hUnzip);
            return kZipInflate;
        }
        e.inflating = true;
        e.input.reset(new std::uint8_t[kUnzipBufferSize]);
    }
    e.active = true;
    return kZipOk;
}

// If the entry is already open it is left where it is, which is how repeated reads of one index
// continue. Otherwise the open entry is closed first, so only one can be read at a time.
std::uint32_t CZipArchive::OpenEntry(int index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_nEntries)
        return kZipBadArgument;
    if (m_nOpenIndex == index)
        return kZipOk;
    CloseEntry();
    std::uint32_t rc = StepTo(index);
    if (rc != kZipOk)
        return rc;
    unz_file_info64 fi{};
    if (unzGetCurrentFileInfo64(m_hUnzip, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return kZipBadHeader;
    // Bit 0 of the general purpose flags marks an encrypted entry.
    if ((fi.flag & 1u) != 0) {
        rc = OpenEncrypted(fi);
        if (rc != kZipOk)
            return rc;
    } else {
        const int opened = unzOpenCurrentFile(m_hUnzip);
        if (opened == UNZ_ERRNO)
            return kZipReadError;
        if (opened != UNZ_OK)
            return kZipBadHeader;
    }
    // Set only after success, so a failed open is never taken for an entry in progress.
    m_nOpenIndex = index;
    return kZipOk;
}

// Reads raw bytes, deciphers them in place and, for deflate, inflates them straight into the
// caller's buffer. For a stored entry of 100 bytes read with a 64-byte buffer, the first call
// delivers 64 and leaves end false; the second delivers 36, sets end and compares the CRC.
std::uint32_t CZipArchive::ReadEncrypted(std::uint8_t* buffer, std::size_t length,
                                         std::size_t& done, bool& end) {
    Encrypted& e = m_Encrypted;
    auto readRaw = [&](std::uint8_t* into, std::size_t want) -> int {
        const int n = unzReadCurrentFile(m_hUnzip, into, static_cast<unsigned>(want));
        // Callers ask only while rawLeft is above 0, so a read of nothing means the data is cut
        // short and counts as an error.
        if (n <= 0)
            return n < 0 ? n : -1;
        for (int i = 0; i < n; ++i)
            into[i] = e.keys->Decrypt(into[i]);
        e.rawLeft -= static_cast<std::uint64_t>(n);
        return n;
    };
    while (done < length && e.outLeft > 0) {
        // Limited to the space left, the bytes the entry still claims, and 1 GiB so that the count
        // fits zlib's and minizip's 32-bit sizes.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>({length - done, e.outLeft, std::uint64_t{1} << 30}));
        std::size_t produced = 0;
        if (!e.deflated) {
            if (e.rawLeft == 0)
                break;
            const int n = readRaw(
                buffer + done, static_cast<std::size_t>(std::min<std::uint64_t>(want, e.rawLeft)));
            if (n < 0)
                return kZipReadError;
            produced = static_cast<std::size_t>(n);
        } else {
            if (e.streamEnd)
                break;
            // New input is read only once the old is used up, since next_in points into the same
            // buffer.
            if (e.zs.avail_in == 0) {
                if (e.rawLeft == 0)
                    return kZipInflate; // the stream ends too soon
                const int n = readRaw(
                    e.input.get(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(kUnzipBufferSize, e.rawLeft)));
                if (n < 0)
                    return kZipReadError;
                e.zs.next_in = e.input.get();
                e.zs.avail_in = static_cast<uInt>(n);
            }
            e.zs.next_out = buffer + done;
            e.zs.avail_out = static_cast<uInt>(want);
            const int z = inflate(&e.zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible this time; the loop then
            // supplies more input or ends.
            if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR)
                return kZipInflate;
            produced = want - e.zs.avail_out;
            if (z == Z_STREAM_END)
                e.streamEnd = true;
        }
        e.crc =
            static_cast<std::uint32_t>(crc32(e.crc, buffer + done, static_cast<uInt>(produced)));
        done += produced;
        e.outLeft -= produced;
    }
    // Besides the claimed size, the end of the deflate stream or of the stored bytes also ends the
    // entry. The CRC then shows whether the data is complete.
    end = e.outLeft == 0 || e.streamEnd || (!e.deflated && e.rawLeft == 0);
    if (end && e.crc != e.expectedCrc)
        return kZipInflate;
    return kZipOk;
}

// Fills the buffer as far as the entry allows and returns kZipMore while data remains, or kZipOk
// at the end. The entry is closed at the end and on an error, so a further read of that index
// starts over. The count written is reported on errors too.
std::uint32_t CZipArchive::ReadEntry(std::uint8_t* buffer, std::size_t length,
                                     std::size_t* written) {
    std::size_t done = 0;
    std::uint32_t rc = kZipOk;
    bool end = false;
    if (m_Encrypted.active) {
        rc = ReadEncrypted(buffer, length, done, end);
    } else {
        while (done < length) {
            // unzReadCurrentFile returns its count as an int, so a request must stay below 2 GiB.
            const auto chunk =
                static_cast<unsigned>(std::min<std::size_t>(length - done, 1u << 30));
            const int n = unzReadCurrentFile(m_hUnzip, buffer + done, chunk);
            if (n < 0) {
                rc = n == UNZ_ERRNO ? kZipReadError : kZipInflate;
                break;
            }
            if (n == 0) {
                end = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (rc == kZipOk && !end)
            end = unzeof(m_hUnzip) == 1;
    }
    if (written != nullptr)
        *written = done;
    if (rc != kZipOk || end) {
        const bool plain = !m_Encrypted.active;
        int closed = UNZ_OK;
        if (plain) {
            // minizip compares the CRC when an entry is closed after being read in full, so damage
            // in plain entries shows up only here. Encrypted entries are opened raw, which skips
            // that check, and are compared in ReadEncrypted.
            closed = unzCloseCurrentFile(m_hUnzip);
            m_nOpenIndex = -1;
        } else {
            CloseEntry();
        }
        if (rc == kZipOk && closed == UNZ_CRCERROR)
            rc = kZipInflate;
        return rc;
    }
    return kZipMore;
}

// Can be called again with the same index while it returns kZipMore, each call continuing where
// the last one stopped.
std::uint32_t CZipArchive::UnzipToMemory(int index, void* buffer, std::size_t length,
                                         std::size_t* written) {
    if (written != nullptr)
        *written = 0;
    if (buffer == nullptr && length > 0)
        return kZipBadArgument;
    const std::uint32_t rc = OpenEntry(index);
    if (rc != kZipOk)
        return rc;
    return ReadEntry(static_cast<std::uint8_t*>(buffer), length, written);
}

// Copies in pieces of 16 KiB until ReadEntry returns something other than kZipMore. The descriptor
// stays open and belongs to the caller.
std::uint32_t CZipArchive::CopyEntryTo(int index, int fd) {
    std::uint32_t rc = OpenEntry(index);
    if (rc != kZipOk)
        return rc;
    std::uint64_t total = 0;
    for (;;) {
        std::size_t got = 0;
        rc = ReadEntry(Buffer(), kUnzipBufferSize, &got);
        total += got;
        // Counts the bytes actually produced rather than the size the entry claims, and is tested
        // before the write, so the limit is never exceeded on disk.
        if (total > kMaxExtractSize) {
            CloseEntry();
            return kZipInflate;
        }
        std::size_t put = 0;
        while (put < got) {
            const ssize_t n = ::write(fd, Buffer() + put, got - put);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                CloseEntry();
                return kZipReadError;
            }
            put += static_cast<std::size_t>(n);
        }
        // Checked after the write because the last piece arrives together with the final kZipOk.
        if (rc != kZipMore)
            return rc;
    }
}

// A directory entry has no data, so it succeeds without writing anything.
std::uint32_t CZipArchive::UnzipToDescriptor(int index, int fd) {
    ZIP_ITEM_INFO info;
    std::uint32_t rc = GetItem(index, &info);
    if (rc != kZipOk)
        return rc;
    if (info.attributes & kZipAttrDirectory)
        return kZipOk;
    return CopyEntryTo(index, fd);
}

// The target name comes from the caller, not from the archive. It must be relative and free of
// ".." components, because it is appended to the base folder.
std::uint32_t CZipArchive::UnzipToFile(int index, const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\' ||
        HasDotDotComponent(name))
        return kZipBadArgument;
    ZIP_ITEM_INFO info;
    std::uint32_t rc = GetItem(index, &info);
    if (rc != kZipOk)
        return rc;
    const std::string path = m_strBaseFolder + krel::NativePath(name);
    // Missing folders below the base folder.
    const bool isFolder = (info.attributes & kZipAttrDirectory) != 0;
    // Starts behind the base folder, so only folders below it are made. For "a/b/c.txt" that is
    // "a", then "a/b"; one that exists already is accepted.
    for (std::size_t at = m_strBaseFolder.size(); at < path.size(); ++at) {
        if (path[at] != '/')
            continue;
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return kZipReadError;
    }
    if (isFolder) {
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return kZipReadError;
        return kZipOk;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return kZipReadError;
    rc = CopyEntryTo(index, fd);
    // Times are set after the last write, which would otherwise change the modification time
    // again. A failure to set them does not affect the result.
    if (rc == kZipOk) {
        timespec times[2];
        times[0].tv_sec = static_cast<time_t>(ZipFileTimeToUnix(info.accessTime));
        times[0].tv_nsec = 0;
        times[1].tv_sec = static_cast<time_t>(ZipFileTimeToUnix(info.modificationTime));
        times[1].tv_nsec = 0;
        futimens(fd, times);
    }
    ::close(fd);
    return rc;
}

// ---------------------------------------------------------------------------

namespace {

// Shared check of the public functions, made before the archive pointer is used.
std::uint32_t CheckHandle(ZIPHANDLE* handle) {
    if (handle == nullptr || handle->archive == nullptr)
        return kZipBadArgument;
    if (handle->kind != kZipHandleRead)
        return kZipWrongKind;
    return kZipOk;
}

} // namespace

std::uint32_t ZipGetLastError() {
    return g_nLastError.load(std::memory_order_relaxed);
}

ZIPHANDLE* ZipOpenFile(const char* path, const char* password) {
    return ZipOpen(path, 0, kZipName, password);
}

// On failure the unique_ptr destroys the archive, and null is returned with the reason left in
// ZipGetLastError. On success the handle takes over the archive, and ZipClose must free both.
ZIPHANDLE* ZipOpen(const void* source, std::size_t length, int kind, const char* password) {
    auto archive = std::make_unique<CZipArchive>();
    const std::uint32_t rc = archive->Open(source, length, kind, password);
    SetLastZipError(rc);
    if (rc != kZipOk)
        return nullptr;
    auto* handle = new ZIPHANDLE;
    handle->kind = kZipHandleRead;
    handle->archive = archive.release();
    return handle;
}

std::uint32_t ZipGetItem(ZIPHANDLE* handle, int index, ZIP_ITEM_INFO* info) {
    std::uint32_t rc = CheckHandle(handle);
    if (rc == kZipOk)
        rc = handle->archive->GetItem(index, info);
    return SetLastZipError(rc);
}

std::uint32_t ZipFindItem(ZIPHANDLE* handle, const char* name, bool ignoreCase, int& index,
                          ZIP_ITEM_INFO* info) {
    // Set before the handle check, so that a bad handle also leaves -1.
    index = -1;
    std::uint32_t rc = CheckHandle(handle);
    if (rc == kZipOk)
        rc = handle->archive->Find(name, ignoreCase, index, info);
    return SetLastZipError(rc);
}

// The kind decides what target is: a pointer to an int descriptor, a file name, or a buffer of
// length bytes. Only the memory kind reports a count in written; for the others it stays 0.
std::uint32_t ZipUnzip(ZIPHANDLE* handle, int index, void* target, std::size_t length, int kind,
                       std::size_t* written) {
    if (written != nullptr)
        *written = 0;
    std::uint32_t rc = CheckHandle(handle);
    if (rc == kZipOk) {
        switch (kind) {
        case kZipHandle:
            rc = target == nullptr
                     ? kZipBadArgument
                     : handle->archive->UnzipToDescriptor(index, *static_cast<int*>(target));
            break;
        case kZipName:
            rc = handle->archive->UnzipToFile(index, static_cast<const char*>(target));
            break;
        case kZipMemory:
            rc = handle->archive->UnzipToMemory(index, target, length, written);
            break;
        default:
            rc = kZipBadArgument;
            break;
        }
    }
    return SetLastZipError(rc);
}

std::uint32_t ZipUnzipToMemory(ZIPHANDLE* handle, int index, void* buffer, std::size_t length,
                               std::size_t* written) {
    return ZipUnzip(handle, index, buffer, length, kZipMemory, written);
}

// Frees the handle as well as the archive, so the pointer must not be used afterwards. A handle
// that fails the check is not freed.
std::uint32_t ZipClose(ZIPHANDLE* handle) {
    std::uint32_t rc = CheckHandle(handle);
    if (rc != kZipOk)
        return SetLastZipError(rc);
    rc = handle->archive->Close();
    delete handle->archive;
    delete handle;
    // A clean close keeps the result of the call before it, so that a caller
    // that closes after a failure still sees why it failed.
    return rc == kZipOk ? rc : SetLastZipError(rc);
}
