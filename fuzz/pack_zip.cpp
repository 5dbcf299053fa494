// Zip packages are outside input (a skin's px.zip): open, list, find and unzip
// whatever the bytes hold, and load what comes out as a sprite.
//
// The first input byte chooses the form: an even byte applies the next bytes as
// a few byte changes to a seed archive made here with minizip's zip side (so that
// the fuzzer starts from well-formed entries); an odd byte takes the rest as
// the archive itself.
#include "base/PackReader.h"
#include "base/Sprite.h"
#include "base/ZlkException.h"

#include <minizip/zip.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string SmallBmp() {
    std::string s(54 + 8, '\0');
    s[0] = 'B';
    s[1] = 'M';
    s[14] = 40;
    s[18] = 2; // 2 x 1
    s[22] = 1;
    s[26] = 1;
    s[28] = 24;
    s[54 + 2] = '\xFF'; // a red pixel, then a blue one
    s[54 + 3] = '\xFF';
    return s;
}

void AddEntry(zipFile zf, const char* name, const std::string& data, int method,
              const std::string& extra = std::string(), unsigned long madeBy = 0) {
    zip_fileinfo zi{};
    zi.tmz_date = tm_zip{1, 2, 3, 4, 5, 2020};
    zi.external_fa = madeBy != 0 ? 0100644ul << 16 : 0x20;
    if (zipOpenNewFileInZip4(zf, name, &zi, extra.empty() ? nullptr : extra.data(),
                             static_cast<uInt>(extra.size()), nullptr, 0, nullptr, method,
                             method == 0 ? 0 : 6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                             nullptr, 0, madeBy, 0) != ZIP_OK)
        return;
    zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zf);
}

const std::string& Seed() {
    static const std::string seed = [] {
        char path[] = "/tmp/krel-fuzz-pack-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return std::string();
        close(fd);
        zipFile zf = zipOpen64(path, APPEND_STATUS_CREATE);
        if (zf != nullptr) {
            const std::string ut("UT\x05\x00\x01\x00\x00\x00\x40", 9);
            AddEntry(zf, "px_z.bmp", SmallBmp(), Z_DEFLATED, ut);
            AddEntry(zf, "px_l2.bmp", SmallBmp(), 0, std::string(), 3 << 8);
            AddEntry(zf, "../../x.bmp", std::string(300, 'x'), Z_DEFLATED);
            AddEntry(zf, "dir/", std::string(), 0);
            zipClose(zf, nullptr);
        }
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(path);
        return bytes;
    }();
    return seed;
}

void LoadAsSprite(const std::uint8_t* data, std::size_t size) {
    try {
        CSprite565 sprite;
        sprite.LoadBmp(std::make_unique<CPackItem>("fuzz.bmp", data, size));
        if (sprite.GetWidth() <= 0 || sprite.GetWidth() > CSprite565::kMaxSide)
            std::abort();
    } catch (const ZLK::ZLKException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string archive;
    if ((data[0] & 1) == 0 && !Seed().empty()) {
        archive = Seed();
        // A few changes only (1 to 16), so that most archives still open.
        const std::size_t changes = 1 + (data[0] >> 4);
        for (std::size_t i = 1, n = 0; i + 2 < size && n < changes; i += 3, ++n) {
            const std::size_t at = (data[i] | (data[i + 1] << 8)) % archive.size();
            archive[at] = static_cast<char>(archive[at] ^ data[i + 2]);
        }
        if ((data[0] & 6) == 6)
            archive.resize(archive.size() - (data[size - 1] % archive.size()));
    } else {
        archive.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    }

    ZIPHANDLE* h =
        ZipOpen(archive.data(), archive.size(), kZipMemory, (data[0] & 8) != 0 ? "pw" : nullptr);
    if (h == nullptr)
        return 0;
    ZIP_ITEM_INFO info;
    ZipGetItem(h, -1, &info);
    const int count = std::min(info.index, 32);
    std::string buffer;
    for (int i = 0; i < count; ++i) {
        if (ZipGetItem(h, i, &info) != kZipOk)
            continue;
        if (std::strlen(info.name) >= sizeof info.name)
            std::abort();
        // Read in pieces, never more than 1 MiB of one entry.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(info.uncompressedSize, 1u << 20));
        buffer.assign(want, '\0');
        std::size_t total = 0;
        std::uint32_t rc = kZipMore;
        while (rc == kZipMore && total < want) {
            std::size_t got = 0;
            const std::size_t piece = std::min<std::size_t>(want - total, 4096);
            rc = ZipUnzipToMemory(h, i, buffer.data() + total, piece, &got);
            if (got > piece)
                std::abort();
            total += got;
        }
        LoadAsSprite(reinterpret_cast<const std::uint8_t*>(buffer.data()), total);
    }
    int index = -1;
    if (ZipFindItem(h, "PX_Z.BMP", true, index, &info) == kZipOk && index < 0)
        std::abort();
    char one = 0;
    ZipUnzipToMemory(h, 0, &one, 1);
    ZipClose(h);
    return 0;
}
