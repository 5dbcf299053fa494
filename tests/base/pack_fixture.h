#pragma once
// Test fixtures for the pack reader and the sprite: zip archives written with
// minizip's zip side, .bmp bytes built by hand, and unique temporary folders.

#include <minizip/zip.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace packtest {

// A folder of its own under the temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "krel-pack-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr)
            m_path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ZipEntry {
    std::string name;
    std::string data;
    int method = Z_DEFLATED; // 0 stores
    const char* password = nullptr;
    unsigned long versionMadeBy = 0; // host in the high byte
    unsigned long externalAttributes = 0;
    std::string localExtra;
    tm_zip date{0, 30, 12, 15, 5, 2021}; // 2021-06-15 12:30:00
    // Raw entries take data as the stored bytes with the size and CRC below;
    // flags go into the entry's general purpose bits (1: encrypted).
    bool raw = false;
    unsigned long flags = 0;
    unsigned long rawSize = 0;
    unsigned long rawCrc = 0;
};

inline unsigned long Crc32(const std::string& data) {
    return crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
}

// Writes the entries into a new archive at path; false when minizip refuses.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zf == nullptr)
        return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo zi{};
        zi.tmz_date = e.date;
        zi.external_fa = e.externalAttributes;
        const int rc = zipOpenNewFileInZip4(
            zf, e.name.c_str(), &zi, e.localExtra.empty() ? nullptr : e.localExtra.data(),
            static_cast<uInt>(e.localExtra.size()), nullptr, 0, nullptr, e.method,
            e.method == 0 ? 0 : Z_DEFAULT_COMPRESSION, e.raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
            Z_DEFAULT_STRATEGY, e.password, e.password != nullptr ? Crc32(e.data) : 0,
            e.versionMadeBy, e.flags);
        if (rc != ZIP_OK) {
            ok = false;
            break;
        }
        if (!e.data.empty() &&
            zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) != ZIP_OK)
            ok = false;
        const int closed =
            e.raw ? zipCloseFileInZipRaw(zf, e.rawSize, e.rawCrc) : zipCloseFileInZip(zf);
        if (closed != ZIP_OK)
            ok = false;
    }
    if (zipClose(zf, nullptr) != ZIP_OK)
        ok = false;
    return ok;
}

// Raw deflate of data, as a zip entry stores it.
inline std::string Deflate(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                 Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The traditional zip encryption of an entry's stored bytes: the 12-byte
// header whose last byte is the CRC's high byte, then the bytes.
inline std::string EncryptTraditional(const char* password, unsigned long crc,
                                      const std::string& bytes) {
    std::uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    const z_crc_t* table = get_crc_table();
    auto c32 = [&](std::uint32_t c, std::uint8_t b) {
        return static_cast<std::uint32_t>(table[(c ^ b) & 0xFFu]) ^ (c >> 8);
    };
    auto update = [&](std::uint8_t p) {
        k[0] = c32(k[0], p);
        k[1] = (k[1] + (k[0] & 0xFFu)) * 134775813u + 1u;
        k[2] = c32(k[2], static_cast<std::uint8_t>(k[1] >> 24));
    };
    auto encode = [&](std::uint8_t p) {
        const std::uint32_t t = (k[2] | 2u) & 0xFFFFu;
        const auto c = static_cast<std::uint8_t>(p ^ ((t * (t ^ 1u)) >> 8));
        update(p);
        return static_cast<char>(c);
    };
    for (const char* p = password; *p != '\0'; ++p)
        update(static_cast<std::uint8_t>(*p));
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += encode(static_cast<std::uint8_t>(i * 37 + 11));
    out += encode(static_cast<std::uint8_t>((crc >> 16) & 0xFF));
    out += encode(static_cast<std::uint8_t>((crc >> 24) & 0xFF));
    for (char ch : bytes)
        out += encode(static_cast<std::uint8_t>(ch));
    return out;
}

// An "UT" extended time stamp with the given flags and times, in order.
inline std::string UnixTimeExtra(std::uint8_t flags, const std::vector<std::int32_t>& times) {
    std::string s;
    const std::size_t len = 1 + 4 * times.size();
    s += 'U';
    s += 'T';
    s += static_cast<char>(len & 0xFF);
    s += static_cast<char>(len >> 8);
    s += static_cast<char>(flags);
    for (std::int32_t t : times)
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((static_cast<std::uint32_t>(t) >> (8 * i)) & 0xFF);
    return s;
}

// ---------------------------------------------------------------------------
// .bmp bytes

struct Bgr {
    std::uint8_t b, g, r, a;
};

inline void Put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The two headers: "BM", file size, pixel offset; a 40-byte information
// header with the size, 1 plane, the depth and the colour count.
inline std::string BmpHeaders(std::int32_t width, std::int32_t height, int bits,
                              std::uint32_t colours, std::size_t pixelOffset,
                              std::size_t fileSize) {
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, static_cast<std::uint32_t>(fileSize));
    Put32(s, 10, static_cast<std::uint32_t>(pixelOffset));
    Put32(s, 14, 40);
    Put32(s, 18, static_cast<std::uint32_t>(width));
    Put32(s, 22, static_cast<std::uint32_t>(height));
    Put16(s, 26, 1);
    Put16(s, 28, static_cast<std::uint16_t>(bits));
    Put32(s, 46, colours);
    return s;
}

// A 24- or 32-bit file of the rows as they stand in the file (the first row
// given is the file's first row), each row padded to 4 bytes.
inline std::string MakeBmp(const std::vector<std::vector<Bgr>>& fileRows, int bits,
                           bool topDown = false) {
    const auto height = static_cast<std::int32_t>(fileRows.size());
    const auto width = static_cast<std::int32_t>(fileRows.empty() ? 0 : fileRows[0].size());
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    std::string s = BmpHeaders(width, topDown ? -height : height, bits, 0, 54,
                               54 + rowBytes * static_cast<std::size_t>(height));
    for (const auto& row : fileRows) {
        std::string bytes(rowBytes, '\0');
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::size_t at = x * static_cast<std::size_t>(bits / 8);
            bytes[at] = static_cast<char>(row[x].b);
            bytes[at + 1] = static_cast<char>(row[x].g);
            bytes[at + 2] = static_cast<char>(row[x].r);
            if (bits == 32)
                bytes[at + 3] = static_cast<char>(row[x].a);
        }
        s += bytes;
    }
    return s;
}

// An 8-bit file with the palette (colour count written as given) and the
// index rows in file order.
inline std::string MakeBmp8(const std::vector<Bgr>& palette, std::uint32_t colourCount,
                            const std::vector<std::vector<std::uint8_t>>& fileRows) {
    const auto height = static_cast<std::int32_t>(fileRows.size());
    const auto width = static_cast<std::int32_t>(fileRows.empty() ? 0 : fileRows[0].size());
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 8 + 31) / 32 * 4;
    std::string s = BmpHeaders(width, height, 8, colourCount, 54 + palette.size() * 4,
                               54 + palette.size() * 4 + rowBytes * fileRows.size());
    for (const Bgr& c : palette) {
        s += static_cast<char>(c.b);
        s += static_cast<char>(c.g);
        s += static_cast<char>(c.r);
        s += '\0';
    }
    for (const auto& row : fileRows) {
        std::string bytes(rowBytes, '\0');
        for (std::size_t x = 0; x < row.size(); ++x)
            bytes[x] = static_cast<char>(row[x]);
        s += bytes;
    }
    return s;
}

} // namespace packtest
