// The pack reader over zip packages and folders, and the zip front end under it:
// finding entries, safe names, attributes and times, partial and damaged reads,
// passwords, and the package closed on every path.

#include "base/PackReader.h"
#include "base/Sprite.h"
#include "base/ZlkException.h"
#include "base/pack_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using packtest::TempDir;
using packtest::WriteZip;
using packtest::ZipEntry;

// Repeatable data, so a test can build the expected bytes again instead of keeping them. The i >>
// 5 term stops the pattern from repeating every 256 bytes: with seed 1, byte 0 is 7 and byte 256
// is 15.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 5)) & 0xFF);
    return s;
}

// The size is passed along, so zero bytes inside the data are kept.
std::string AsString(const CPackItem& item) {
    return std::string(reinterpret_cast<const char*>(item.GetData()), item.GetSize());
}

// Counts this process's open descriptors through /proc. The directory iterator holds one itself,
// but it does so in each count, so comparing two counts is still exact.
int OpenDescriptorCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Gives each test a package with a deflated, a stored, a nested and an empty entry.
class PackZip : public ::testing::Test {
protected:
    void SetUp() override {
        // TempDir leaves its path empty when the folder could not be made; the package path would
        // then point into the root folder.
        ASSERT_FALSE(dir.Path().empty());
        zipPath = dir.File("px.zip");
        ZipEntry stored{"px_l2.bmp", Pattern(300, 1)};
        // Method 0 stores the bytes unpacked, so the package covers both ways of holding an entry.
        stored.method = 0;
        ASSERT_TRUE(WriteZip(zipPath, {
                                          {"px_z.bmp", Pattern(5000, 2)},
                                          stored,
                                          {"sub/deep.bmp", Pattern(77, 3)},
                                          {"empty.bmp", ""},
                                      }));
    }

    TempDir dir;
    std::string zipPath;
};

TEST_F(PackZip, OpenFindsTheEntryIgnoringCaseAndBackslashes) {
    CPackReader reader;
    EXPECT_EQ(reader.SetZip(zipPath.c_str(), ""), 1);
    const struct {
        const char* asked;
        std::string content;
    } cases[] = {
        {"Px_Z.BMP", Pattern(5000, 2)},
        {"px_l2.bmp", Pattern(300, 1)},
        {"SUB\\Deep.bmp", Pattern(77, 3)},
        {"sub/deep.bmp", Pattern(77, 3)},
        {"empty.bmp", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        std::unique_ptr<CPackItem> item = reader.Open(c.asked);
        ASSERT_NE(item, nullptr);
        // The item carries the name as it was asked for, not the spelling in the package.
        EXPECT_STREQ(item->GetName(), c.asked);
        EXPECT_TRUE(item->OwnsData());
        EXPECT_EQ(AsString(*item), c.content);
        // The extra zero lies beyond GetSize, so even the empty entry has one readable byte.
        EXPECT_EQ(item->GetData()[item->GetSize()], 0); // one zero after the data
    }
}

TEST_F(PackZip, MissingEntryOrPackageThrowsCauseOneAndClosesThePackage) {
    CPackReader reader;
    reader.SetZip(zipPath.c_str(), "");
    // Taken once the reader is set up but before it opens anything; the count after the loop must
    // be the same.
    const int before = OpenDescriptorCount();
    try {
        reader.Open("nope.bmp");
        ADD_FAILURE() << "no exception";
    } catch (const ZLK::ZLKFileException& e) {
        EXPECT_EQ(e.m_nCause, 1);
        EXPECT_STREQ(e.m_szFileName, "nope.bmp");
        EXPECT_STREQ(e.GetErrorText(), "打开文件 nope.bmp 失败");
    }
    // The last error still tells of the failed search, so closing the package on the way out must
    // not overwrite it.
    EXPECT_EQ(ZipGetLastError(), kZipNotFound);
    // Twenty rounds of one success and one failure make a descriptor left open on either path add
    // up visibly.
    for (int i = 0; i < 20; ++i) {
        reader.Open("px_z.bmp");
        EXPECT_THROW(reader.Open("sub\\nope.bmp"), ZLK::ZLKFileException);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);

    const std::string missing = dir.File("missing.zip");
    CPackReader none;
    none.SetZip(missing.c_str(), "");
    try {
        none.Open("px_z.bmp");
        ADD_FAILURE() << "no exception";
    } catch (const ZLK::ZLKFileException& e) {
        EXPECT_EQ(e.m_nCause, 1);
        // When the package itself cannot be opened, the exception names the package and not the
        // entry. The cause is 1 in both cases, so the last error is what tells a missing entry
        // from a missing archive.
        EXPECT_EQ(std::string(e.m_szFileName), missing);
    }
    EXPECT_EQ(ZipGetLastError(), kZipNoArchive);
}

TEST_F(PackZip, PackageThatIsNoArchiveThrowsNamingIt) {
    const std::string bogus = dir.File("bogus.zip");
    // The bytes begin like a local entry header, but a zip archive is found through the directory
    // at its end, which is absent here.
    packtest::WriteFile(bogus, "PK\x03\x04 not really a zip archive at all");
    const std::string truncated = dir.File("cut.zip");
    const std::string whole = packtest::ReadFile(zipPath);
    // The end record of a zip archive without a comment takes 22 bytes, so cutting 30 removes it
    // whole.
    packtest::WriteFile(truncated, whole.substr(0, whole.size() - 30));
    const std::string folder = dir.File("folder.zip");
    // A folder may carry a .zip name too, and has to be refused in the same way.
    std::filesystem::create_directories(folder);
    for (const std::string& path : {bogus, truncated, folder}) {
        SCOPED_TRACE(path);
        CPackReader reader;
        reader.SetZip(path.c_str(), "");
        try {
            reader.Open("px_z.bmp");
            ADD_FAILURE() << "no exception";
        } catch (const ZLK::ZLKFileException& e) {
            EXPECT_EQ(std::string(e.m_szFileName), path);
        }
        EXPECT_EQ(ZipGetLastError(), kZipNoArchive);
    }
}

TEST(PackFolder, ForwardAndBackSlashesReadTheSameFile) {
    TempDir dir;
    packtest::WriteFile(dir.File("Skin/Sub/x.bmp"), "picture bytes");
    CPackReader reader;
    reader.SetFolder((dir.Path() + "/").c_str());
    // The third spelling differs from the disk in case. On a case-sensitive file system the reader
    // has to match the names itself.
    for (const char* name : {"Skin/Sub/x.bmp", "Skin\\Sub\\x.bmp", "skin/sub/X.BMP"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<CPackItem> item = reader.Open(name);
        EXPECT_EQ(AsString(*item), "picture bytes");
        EXPECT_EQ(item->GetData()[item->GetSize()], 0);
        EXPECT_STREQ(item->GetName(), name);
    }
    // "Skin/Sub" exists but is a folder, and must fail just like a missing file. In folder mode
    // the exception names the requested entry.
    for (const char* name : {"Skin/none.bmp", "Skin/Sub"}) {
        SCOPED_TRACE(name);
        try {
            reader.Open(name);
            ADD_FAILURE() << "no exception";
        } catch (const ZLK::ZLKFileException& e) {
            EXPECT_EQ(e.m_nCause, 1);
            EXPECT_STREQ(e.m_szFileName, name);
        }
    }
}

TEST(PackItem, ReadMovesThePositionAndFreeDataEmptiesTheItem) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    // The item borrows the array instead of owning it, so the array has to outlive the item's use
    // of it.
    CPackItem item("b.bin", bytes, sizeof bytes);
    EXPECT_FALSE(item.OwnsData());
    std::uint8_t out[4] = {};
    EXPECT_EQ(item.Read(out, 3), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(item.GetPosition(), 3u);
    // Only two bytes are left of the four asked. The read is cut short, and the next one returns
    // 0.
    EXPECT_EQ(item.Read(out, 4), 2u);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(item.Read(out, 4), 0u);
    // The data here is a local array, so FreeData may only let go of it and must not release it.
    item.FreeData();
    EXPECT_EQ(item.GetSize(), 0u);
    EXPECT_EQ(item.GetData(), nullptr);
    EXPECT_EQ(item.Read(out, 1), 0u);
}

TEST(ZipNames, EntriesCannotLeaveTheTargetFolder) {
    // Drive letters, leading separators and everything up to a ".." step are removed, whichever
    // slash is used. Only a whole ".." component counts: "..name/x" and "a..b/c" stay as they are.
    // Backslashes in what remains are not converted.
    const struct {
        const char* stored;
        const char* safe;
    } cases[] = {
        {"../../x.bmp", "x.bmp"},
        {"D:\\x.bmp", "x.bmp"},
        {"d:x.bmp", "x.bmp"},
        {"a/../b.bmp", "b.bmp"},
        {"a\\..\\b.bmp", "b.bmp"},
        {"a/..\\b/../c.bmp", "c.bmp"},
        {"/etc/passwd", "etc/passwd"},
        {"\\\\server\\share\\x", "server\\share\\x"},
        {"../x.bmp", "x.bmp"},
        {"..\\..\\x.bmp", "x.bmp"},
        {"C:/../../y", "y"},
        {"ok/name.bmp", "ok/name.bmp"},
        {"..name/x", "..name/x"},
        {"a..b/c", "a..b/c"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipSafeName(c.stored), c.safe) << c.stored;
}

class ZipFrontEnd : public ::testing::Test {
protected:
    // Writes the entries to a new archive and opens it. The file name stays in path, so a test can
    // hand the same archive to a CPackReader later. The caller closes the handle.
    ZIPHANDLE* OpenArchive(const std::vector<ZipEntry>& entries, const char* password = nullptr) {
        // The number gives each call its own file, so a second archive does not overwrite one that
        // may still be open.
        path = dir.File("t" + std::to_string(++serial) + ".zip");
        // ASSERT macros need a function returning void, so this one uses EXPECT and the callers
        // check the handle themselves.
        EXPECT_TRUE(WriteZip(path, entries));
        ZIPHANDLE* h = ZipOpenFile(path.c_str(), password);
        EXPECT_NE(h, nullptr);
        return h;
    }

    TempDir dir;
    std::string path;
    int serial = 0;
};

TEST_F(ZipFrontEnd, ItemRecordsReportSafeNamesAndTheEntryCount) {
    ZIPHANDLE* h = OpenArchive({{"../../x.bmp", "a"}, {"D:\\x.bmp", "bb"}, {"ok.bmp", "ccc"}});
    ASSERT_NE(h, nullptr);
    ZIP_ITEM_INFO info;
    // Index -1 asks about the archive as a whole, and the index field then holds the number of
    // entries.
    EXPECT_EQ(ZipGetItem(h, -1, &info), kZipOk);
    EXPECT_EQ(info.index, 3);
    const char* expected[] = {"x.bmp", "x.bmp", "ok.bmp"};
    // Forwards, then backwards, which steps from the first entry again.
    for (int i : {0, 1, 2, 1, 0, 2}) {
        ASSERT_EQ(ZipGetItem(h, i, &info), kZipOk) << i;
        EXPECT_EQ(info.index, i);
        EXPECT_STREQ(info.name, expected[i]);
        // The contents are one, two and three bytes long, so the size tells the two entries apart
        // that share the safe name "x.bmp".
        EXPECT_EQ(info.uncompressedSize, static_cast<std::uint64_t>(i + 1));
    }
    // With three entries, 3 is the first index past the end; of the negative values tried, only -1
    // has a meaning.
    EXPECT_EQ(ZipGetItem(h, 3, &info), kZipBadArgument);
    EXPECT_EQ(ZipGetLastError(), kZipBadArgument);
    EXPECT_EQ(ZipGetItem(h, -2, &info), kZipBadArgument);
    EXPECT_EQ(ZipClose(h), kZipOk);
}

TEST_F(ZipFrontEnd, FindHonoursTheCaseChoice) {
    ZIPHANDLE* h = OpenArchive({{"a.bmp", "1"}, {"Px_L3.bmp", "22"}});
    ASSERT_NE(h, nullptr);
    // The starting value 99 proves that a failed search sets the index to -1 rather than leaving
    // it alone.
    int index = 99;
    ZIP_ITEM_INFO info;
    EXPECT_EQ(ZipFindItem(h, "px_l3.BMP", false, index, &info), kZipNotFound);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(ZipGetLastError(), kZipNotFound);
    EXPECT_EQ(ZipFindItem(h, "px_l3.BMP", true, index, &info), kZipOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(info.index, 1);
    EXPECT_STREQ(info.name, "Px_L3.bmp");
    EXPECT_EQ(info.uncompressedSize, 2u);
    // The record is optional: null asks for the index alone.
    EXPECT_EQ(ZipFindItem(h, "Px_L3.bmp", false, index, nullptr), kZipOk);
    // A success replaces the earlier kZipNotFound, so the last error always belongs to the latest
    // of these calls.
    EXPECT_EQ(ZipGetLastError(), kZipOk);
    ZipClose(h);
}

TEST_F(ZipFrontEnd, ArgumentsAndHandlesAreChecked) {
    ZIPHANDLE* h = OpenArchive({{"a.bmp", "1"}});
    ASSERT_NE(h, nullptr);
    int index = 0;
    char buf[4];
    EXPECT_EQ(ZipFindItem(nullptr, "a.bmp", true, index, nullptr), kZipBadArgument);
    EXPECT_EQ(ZipUnzipToMemory(nullptr, 0, buf, sizeof buf), kZipBadArgument);
    EXPECT_EQ(ZipUnzipToMemory(h, 1, buf, sizeof buf), kZipBadArgument);
    EXPECT_EQ(ZipUnzipToMemory(h, -1, buf, sizeof buf), kZipBadArgument);
    // 7 is not one of the accepted target kinds.
    EXPECT_EQ(ZipUnzip(h, 0, buf, sizeof buf, 7), kZipBadArgument);
    EXPECT_EQ(ZipFindItem(h, nullptr, true, index, nullptr), kZipBadArgument);
    const int kind = h->kind;
    // Changes the kind to make the handle look foreign. The refused ZipClose must leave it intact,
    // because it is closed properly once the old kind is back.
    h->kind = 2;
    EXPECT_EQ(ZipFindItem(h, "a.bmp", true, index, nullptr), kZipWrongKind);
    EXPECT_EQ(ZipClose(h), kZipWrongKind);
    h->kind = kind;
    EXPECT_EQ(ZipClose(h), kZipOk);
    EXPECT_EQ(ZipClose(nullptr), kZipBadArgument);
    EXPECT_EQ(ZipOpen(nullptr, 0, kZipMemory, nullptr), nullptr);
    EXPECT_EQ(ZipGetLastError(), kZipBadArgument);
}

TEST_F(ZipFrontEnd, ShortBufferLeavesMoreDataAndTheNextCallGoesOn) {
    const std::string data = Pattern(40000, 9); // more than the 16 KB unzip buffer
    ZIPHANDLE* h = OpenArchive({{"first.bin", "x"}, {"big.bin", data}});
    ASSERT_NE(h, nullptr);
    std::string out(data.size(), '\0');
    std::size_t written = 0;
    // One byte short on purpose. The handle remembers its place inside entry 1, and asking for the
    // same index again continues from there.
    EXPECT_EQ(ZipUnzipToMemory(h, 1, out.data(), data.size() - 1, &written), kZipMore);
    EXPECT_EQ(written, data.size() - 1);
    EXPECT_EQ(ZipGetLastError(), kZipMore);
    char last = 0;
    // kZipOk, not kZipMore, marks the end of the entry, so a caller can loop until the result
    // changes.
    EXPECT_EQ(ZipUnzipToMemory(h, 1, &last, 1, &written), kZipOk);
    EXPECT_EQ(written, 1u);
    out[data.size() - 1] = last;
    EXPECT_EQ(out, data);

    // A fresh read of the entry starts from its beginning; so does one after
    // another entry was read.
    std::string again(data.size() + 10, '\0');
    EXPECT_EQ(ZipUnzipToMemory(h, 1, again.data(), again.size(), &written), kZipOk);
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(again.substr(0, written), data);
    char one = 0;
    EXPECT_EQ(ZipUnzipToMemory(h, 0, &one, 1, &written), kZipOk);
    EXPECT_EQ(one, 'x');
    // Entry 0 was read in between, so this starts entry 1 from its first byte; 100 of its 40000
    // bytes fit, hence kZipMore.
    EXPECT_EQ(ZipUnzipToMemory(h, 1, again.data(), 100, &written), kZipMore);
    EXPECT_EQ(again.substr(0, 100), data.substr(0, 100));
    ZipClose(h);
}

TEST_F(ZipFrontEnd, DamagedEntriesFailAndThePackReaderRefusesThem) {
    const std::string data = Pattern(1000, 4);
    const std::string packed = packtest::Deflate(data);
    // Builds an entry from bytes that are already deflated. Size and CRC are written as given, so
    // they can contradict the content.
    auto raw = [&](const char* name, unsigned long size, unsigned long crc,
                   const std::string& bytes) {
        ZipEntry e{name, bytes};
        e.raw = true;
        e.rawSize = size;
        e.rawCrc = crc;
        return e;
    };
    std::string broken = packed;
    // Flips bits in the middle and keeps the length, so only the content of the stream is wrong.
    broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x55);
    ZIPHANDLE* h = OpenArchive({
        raw("good.bin", 1000, packtest::Crc32(data), packed),
        raw("badcrc.bin", 1000, packtest::Crc32(data) ^ 1, packed),
        raw("longer.bin", 1200, packtest::Crc32(data), packed), // claims more than it holds
        raw("shorter.bin", 800, packtest::Crc32(data), packed), // claims less than it holds
        raw("garbled.bin", 1000, packtest::Crc32(data), broken),
    });
    ASSERT_NE(h, nullptr);
    std::string out(1200, '\0');
    std::size_t written = 0;
    EXPECT_EQ(ZipUnzipToMemory(h, 0, out.data(), 1000, &written), kZipOk);
    EXPECT_EQ(out.substr(0, 1000), data);
    // The bytes unpack in full, but the CRC differs in its lowest bit, which shows only when the
    // end is reached.
    EXPECT_EQ(ZipUnzipToMemory(h, 1, out.data(), 1000, &written), kZipInflate);
    // The front end accepts a stream that ends early and reports how much it wrote. A caller has
    // to compare that with the claimed size; the pack reader below refuses this entry.
    EXPECT_EQ(ZipUnzipToMemory(h, 2, out.data(), 1200, &written), kZipOk);
    EXPECT_EQ(written, 1000u); // the end came before the claimed size
    // Filling a buffer of the claimed 800 bytes is not enough for success when the stream holds
    // 1000.
    EXPECT_EQ(ZipUnzipToMemory(h, 3, out.data(), 800, &written), kZipInflate);
    // Only failure is required, because where the damage is noticed depends on what the flipped
    // bits happen to mean.
    EXPECT_NE(ZipUnzipToMemory(h, 4, out.data(), 1000, &written), kZipOk);
    ZipClose(h);

    CPackReader reader;
    reader.SetZip(path.c_str(), "");
    // The temporary item lives until the end of the full expression, long enough for AsString to
    // copy its bytes.
    EXPECT_EQ(AsString(*reader.Open("good.bin")), data);
    for (const char* name : {"badcrc.bin", "longer.bin", "shorter.bin", "garbled.bin"}) {
        SCOPED_TRACE(name);
        try {
            reader.Open(name);
            ADD_FAILURE() << "no exception";
        } catch (const ZLK::ZLKFileException& e) {
            EXPECT_STREQ(e.m_szFileName, name);
        }
    }
}

TEST_F(ZipFrontEnd, EntryLargerThanThePackLimitIsRefusedWithoutReading) {
    // A stored entry that claims 1 GiB.
    ZipEntry e{"huge.bmp", "tiny"};
    e.method = 0;
    e.raw = true;
    // The directory claims 1073741824 bytes while four are stored, so the test archive stays tiny.
    e.rawSize = 1ul << 30;
    e.rawCrc = 0;
    ZIPHANDLE* h = OpenArchive({e});
    // The oversized claim does not stop the archive from opening; only reading the entry through
    // the pack reader fails.
    ASSERT_NE(h, nullptr);
    ZipClose(h);
    CPackReader reader;
    reader.SetZip(path.c_str(), "");
    EXPECT_THROW(reader.Open("huge.bmp"), ZLK::ZLKFileException);
}

TEST_F(ZipFrontEnd, EncryptedEntryNeedsItsPassword) {
    const std::string data = Pattern(500, 5);
    auto encrypted = [&](const char* name, int method) {
        // Encryption covers the bytes as stored, so the data is deflated first and encrypted
        // afterwards. The CRC is that of the plain data.
        ZipEntry e{name,
                   packtest::EncryptTraditional("pw", packtest::Crc32(data),
                                                method == 0 ? data : packtest::Deflate(data))};
        e.method = method;
        // Raw mode makes minizip write the prepared bytes unchanged; the flag below then marks
        // them as encrypted for the reader.
        e.raw = true;
        e.flags = 1;
        // The plain size, without the 12-byte encryption header: the stored variant takes 512
        // bytes in the archive but reports 500.
        e.rawSize = data.size();
        e.rawCrc = packtest::Crc32(data);
        return e;
    };
    ASSERT_TRUE(WriteZip(
        dir.File("enc.zip"),
        {encrypted("secret.bmp", Z_DEFLATED), {"plain.bmp", "open"}, encrypted("stored.bmp", 0)}));
    const std::string enc = dir.File("enc.zip");
    // Null and "" both count as no password, and "px" is a wrong one. The encryption header
    // carries a single check byte, so another wrong password could match it by chance. A change to
    // the data or to "px" may need a new choice here.
    const struct {
        const char* password;
        std::uint32_t result;
    } cases[] = {{nullptr, kZipPassword}, {"", kZipPassword}, {"px", kZipPassword}, {"pw", kZipOk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password ? c.password : "(null)");
        ZIPHANDLE* h = ZipOpenFile(enc.c_str(), c.password);
        ASSERT_NE(h, nullptr);
        std::string out(data.size(), '\0');
        std::size_t written = 0;
        EXPECT_EQ(ZipUnzipToMemory(h, 0, out.data(), out.size(), &written), c.result);
        if (c.result == kZipOk) {
            EXPECT_EQ(out, data);
        }
        char plain[4];
        // A refused password must not spoil the handle: the plain entry stays readable whatever
        // password was given.
        EXPECT_EQ(ZipUnzipToMemory(h, 1, plain, 4, &written), kZipOk);
        EXPECT_EQ(std::string(plain, 4), "open");
        // The stored one, in two reads.
        std::string stored(data.size(), '\0');
        // Reads 200 and then 300 of the 500 bytes. The decryption state has to carry over between
        // the two calls, or the second part would come out wrong.
        const std::uint32_t first = ZipUnzipToMemory(h, 2, stored.data(), 200, &written);
        if (c.result == kZipOk) {
            EXPECT_EQ(first, kZipMore);
            EXPECT_EQ(ZipUnzipToMemory(h, 2, stored.data() + 200, 300, &written), kZipOk);
            EXPECT_EQ(stored, data);
        } else {
            EXPECT_EQ(first, c.result);
        }
        ZipClose(h);
    }
    CPackReader reader;
    reader.SetZip(enc.c_str(), "");
    EXPECT_THROW(reader.Open("secret.bmp"), ZLK::ZLKFileException);
    // The same reader is set up again, this time with the password; the result is 3 where an empty
    // password gave 1 for the package above.
    EXPECT_EQ(reader.SetZip(enc.c_str(), "pw"), 3);
    EXPECT_EQ(AsString(*reader.Open("SECRET.BMP")), data);
}

TEST_F(ZipFrontEnd, AttributesFollowTheHostThatMadeTheEntry) {
    auto entry = [](const char* name, unsigned long host, unsigned long external) {
        ZipEntry e{name, "z"};
        // The host goes into the high byte, from which the front end decides how to read the
        // external attributes.
        e.versionMadeBy = host << 8 | 20;
        e.externalAttributes = external;
        return e;
    };
    // For the DOS-like hosts the low bits are the attributes themselves: 0x21 is 0x01 read-only
    // plus 0x20 archive, and 0xFFFF0001 keeps just its 1. For host 3 the Unix mode sits in the
    // upper 16 bits. 0100644 has the owner's write bit, 0100444 lacks it and becomes read-only,
    // and 040755 is a directory; the archive bit is set in all three. Host 19 with 0 has no write
    // bit, so it is read-only too.
    const struct {
        ZipEntry entry;
        std::uint32_t attributes;
    } cases[] = {
        {entry("dos", 0, 0x21), kZipAttrArchive | kZipAttrReadOnly},
        {entry("dos-hidden-system", 0, 0x06), kZipAttrHidden | kZipAttrSystem},
        {entry("ntfs", 11, 0x10), kZipAttrDirectory},
        {entry("vfat", 14, 0x20), kZipAttrArchive},
        {entry("os2-high-bits-dropped", 7, 0xFFFF0001), kZipAttrReadOnly},
        {entry("unix-rw", 3, 0100644ul << 16), kZipAttrArchive},
        {entry("unix-ro", 3, 0100444ul << 16), kZipAttrArchive | kZipAttrReadOnly},
        {entry("unix-dir", 3, 040755ul << 16), kZipAttrArchive | kZipAttrDirectory},
        {entry("mac-ro", 19, 0), kZipAttrArchive | kZipAttrReadOnly},
    };
    // Copied in table order, so entry i of the archive belongs to case i.
    std::vector<ZipEntry> entries;
    for (const auto& c : cases)
        entries.push_back(c.entry);
    ZIPHANDLE* h = OpenArchive(entries);
    ASSERT_NE(h, nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZIP_ITEM_INFO info;
        ASSERT_EQ(ZipGetItem(h, static_cast<int>(i), &info), kZipOk);
        EXPECT_EQ(info.attributes, cases[i].attributes) << cases[i].entry.name;
    }
    ZipClose(h);
}

TEST_F(ZipFrontEnd, TimesComeFromTheDosStampOrTheUnixExtraField) {
    // The same moment as the default date of ZipEntry, where month 5 is also June. A DOS stamp has
    // no time zone, so the expected value comes from local time and the test holds in any zone.
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_min = 30;
    // -1 lets mktime work out itself whether daylight saving time applies.
    local.tm_isdst = -1;
    const std::int64_t dos = std::mktime(&local);

    ZipEntry all{"all.bmp", "a"};
    // The flag bits are 1 for modification, 2 for access and 4 for creation, and the times follow
    // in that order; 7 announces all three.
    all.localExtra = packtest::UnixTimeExtra(7, {1000000000, 1100000000, 1200000000});
    ZipEntry modOnly{"mod.bmp", "b"};
    modOnly.localExtra = packtest::UnixTimeExtra(1, {1300000000});
    // A lone access time must not be taken for the modification time, which stays with the DOS
    // stamp.
    ZipEntry accessOnly{"access.bmp", "c"};
    accessOnly.localExtra = packtest::UnixTimeExtra(2, {1400000000});
    ZipEntry shortField{"short.bmp", "d"};
    // The field ends after one time, so the reader has to go by its length as well as its flags.
    // The two absent times fall back to the DOS stamp.
    shortField.localExtra = packtest::UnixTimeExtra(7, {1500000000}); // flags promise three
    ZipEntry other{"other.bmp", "e"};
    // A foreign field of two data bytes comes first, and the search has to step over its 4 + 2
    // bytes to reach "UT". The explicit length 6 is needed because the literal contains a zero
    // byte.
    other.localExtra =
        std::string("\x01\x02\x02\x00zz", 6) + packtest::UnixTimeExtra(1, {1600000000});
    ZIPHANDLE* h = OpenArchive({{"dos.bmp", "x"}, all, modOnly, accessOnly, shortField, other});
    ASSERT_NE(h, nullptr);
    const struct {
        const char* name;
        std::int64_t modification, access, creation;
    } cases[] = {
        {"dos.bmp", dos, dos, dos},          {"all.bmp", 1000000000, 1100000000, 1200000000},
        {"mod.bmp", 1300000000, dos, dos},   {"access.bmp", dos, 1400000000, dos},
        {"short.bmp", 1500000000, dos, dos}, {"other.bmp", 1600000000, dos, dos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int index = -1;
        ZIP_ITEM_INFO info;
        ASSERT_EQ(ZipFindItem(h, c.name, true, index, &info), kZipOk);
        EXPECT_EQ(ZipFileTimeToUnix(info.modificationTime), c.modification);
        EXPECT_EQ(ZipFileTimeToUnix(info.accessTime), c.access);
        EXPECT_EQ(ZipFileTimeToUnix(info.creationTime), c.creation);
    }
    // The file-time epoch is 1601: the Unix epoch lies 11644473600 s later.
    EXPECT_EQ(ZipFileTimeFromUnix(0), 116444736000000000LL);
    ZipClose(h);
}

TEST_F(ZipFrontEnd, ArchivesOpenFromMemoryAndFromDescriptors) {
    ZIPHANDLE* h = OpenArchive({{"m.bmp", "memory"}});
    ASSERT_NE(h, nullptr);
    ZipClose(h);
    const std::string bytes = packtest::ReadFile(path);

    h = ZipOpen(bytes.data(), bytes.size(), kZipMemory, nullptr);
    ASSERT_NE(h, nullptr);
    char out[6];
    EXPECT_EQ(ZipUnzipToMemory(h, 0, out, 6), kZipOk);
    EXPECT_EQ(std::string(out, 6), "memory");
    ZipClose(h);
    // The first half lacks the directory at the end, so it is refused at opening and not at the
    // first read.
    EXPECT_EQ(ZipOpen(bytes.data(), bytes.size() / 2, kZipMemory, nullptr), nullptr);
    EXPECT_EQ(ZipGetLastError(), kZipNoArchive);
    EXPECT_EQ(ZipOpen("PK", 2, kZipMemory, nullptr), nullptr);

    // A descriptor keeps its own offset and stays open.
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Starts away from 0 to show that the archive is found whatever the offset is, and that
    // reading does not move it. The lseek after ZipClose would return -1 if closing the handle had
    // closed the descriptor too.
    ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
    h = ZipOpen(&fd, 0, kZipHandle, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZipUnzipToMemory(h, 0, out, 6), kZipOk);
    EXPECT_EQ(std::string(out, 6), "memory");
    ZipClose(h);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
    ::close(fd);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // A pipe cannot seek, which reading a zip directory requires; it gets an error of its own
    // instead of kZipNoArchive.
    EXPECT_EQ(ZipOpen(&pipeFds[0], 0, kZipHandle, nullptr), nullptr);
    EXPECT_EQ(ZipGetLastError(), kZipNoSeek);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(ZipFrontEnd, UnzipIntoFilesStaysBelowTheBaseFolder) {
    const std::string data = Pattern(20000, 6);
    // The trailing slash and the directory mode make this a folder entry, so unpacking creates a
    // folder and no file.
    ZipEntry folder{"deep/", ""};
    folder.versionMadeBy = 3 << 8;
    folder.externalAttributes = 040755ul << 16;
    ZipEntry file{"f.bin", data};
    file.localExtra = packtest::UnixTimeExtra(3, {1234567890, 1234567000});
    path = dir.File("x.zip");
    ASSERT_TRUE(WriteZip(path, {folder, file}));

    const auto cwd = std::filesystem::current_path();
    // The working folder is changed only while the archive is opened. Later relative targets still
    // land in the test folder, so the handle must take its base folder at opening. It is changed
    // back before the assertion, so a failure cannot leave the process inside a folder about to be
    // removed.
    std::filesystem::current_path(dir.Path());
    ZIPHANDLE* h = ZipOpenFile(path.c_str(), nullptr);
    std::filesystem::current_path(cwd);
    ASSERT_NE(h, nullptr);

    // The target name is used, not the name in the archive, and missing parent folders are
    // created. ZipUnzip takes a writable pointer, hence the array.
    char folderName[] = "made/deep";
    EXPECT_EQ(ZipUnzip(h, 0, folderName, 0, kZipName), kZipOk);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("made/deep")));
    char fileName[] = "out/a/b/f.bin";
    EXPECT_EQ(ZipUnzip(h, 1, fileName, 0, kZipName), kZipOk);
    // The times are read before the content, because reading the file may change its access time.
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("out/a/b/f.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_EQ(st.st_atime, 1234567000);
    EXPECT_EQ(packtest::ReadFile(dir.File("out/a/b/f.bin")), data);

    // Covers climbing out directly and after a step down, an absolute path and an empty name.
    // "a\\..\\x" would stay inside, yet is refused: a ".." step in a target is an error here, not
    // something to resolve.
    for (const char* bad :
         {"../escape.bin", "a/../../escape.bin", "/tmp/escape.bin", "a\\..\\x", ""}) {
        SCOPED_TRACE(bad);
        std::string target = bad;
        EXPECT_EQ(ZipUnzip(h, 1, target.data(), 0, kZipName), kZipBadArgument);
    }
    // The refusal must come before the file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.File("../escape.bin")));

    const std::string copy = dir.File("copy.bin");
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // With a descriptor as target the caller opens and closes the file; the call only writes to
    // it.
    EXPECT_EQ(ZipUnzip(h, 1, &fd, 0, kZipHandle), kZipOk);
    ::close(fd);
    EXPECT_EQ(packtest::ReadFile(copy), data);
    ZipClose(h);
}

TEST_F(PackZip, SpritesLoadFromThePackage) {
    // One row of two pixels. Bgr lists blue first, so {0, 0, 255} is red and {255, 0, 0} is blue.
    const std::string bmp = packtest::MakeBmp({{{0, 0, 255, 0}, {255, 0, 0, 0}}}, 24);
    // Replaces the package from SetUp, which no reader has opened yet.
    ASSERT_TRUE(WriteZip(zipPath, {{"px_sz.bmp", bmp}, {"px_3d2.bmp", "not a bitmap"}}));
    CPackReader reader;
    reader.SetZip(zipPath.c_str(), "");
    CSprite565 sprite;
    sprite.LoadBmp(reader.Open("PX_SZ.bmp"));
    // In 5-6-5 bits full red is 31 << 11 = 0xF800 and full blue is 31 = 0x001F.
    EXPECT_EQ(sprite.PixelAt(0, 0), 0xF800);
    EXPECT_EQ(sprite.PixelAt(1, 0), 0x001F);
    try {
        CSprite565 other;
        // The entry itself reads without error; the sprite refuses its content and takes the name
        // in the message from the item.
        other.LoadBmp(reader.Open("px_3d2.bmp"));
        ADD_FAILURE() << "no exception";
    } catch (const ZLK::ZLKException& e) {
        EXPECT_STREQ(e.GetErrorText(), "文件 px_3d2.bmp 格式无效");
    }
}

} // namespace
