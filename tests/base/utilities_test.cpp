/*
 * Checks the shared helper functions one by one, from powers of two and string, path and hex
 * handling to random ids, network addresses and socket state. Many tests run a table of inputs and
 * expected results through one function, then try its limits: null pointers, zero or negative
 * counts and lengths just past the maximum. Output buffers are often filled with a marker first,
 * so that a missing write or a write too far shows. The tests share no state, but the calls within
 * one build on each other, most of all in the socket test at the end.
 */
#include "base/Utilities.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Utilities, PowerOfTwo) {
    // Negative exponents give 1, as 0 does, and those from 32 up give 0, so no shift goes past the
    // width of an int.
    struct {
        int n, value;
    } cases[] = {{-3, 1}, {0, 1}, {1, 2}, {10, 1024}, {30, 1 << 30}, {32, 0}, {40, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PowerOfTwo(c.n), c.value) << c.n;
    // Bit 31 is the sign bit of an int, so the result is compared as unsigned.
    EXPECT_EQ(static_cast<unsigned>(PowerOfTwo(31)), 0x80000000u);
}

TEST(Utilities, CopyStringNBehavesLikeStrncpy) {
    char d[8];
    std::memset(d, '#', sizeof d);
    CopyStringN(d, "abcdef", 3);
    EXPECT_EQ(std::string(d, 8), "abc#####"); // no terminator added
    std::memset(d, '#', sizeof d);
    CopyStringN(d, "ab", 5);
    // The explicit length of 8 keeps the zeros inside the expected text; without it the string
    // would end after "ab".
    EXPECT_EQ(std::string(d, 8), std::string("ab\0\0\0###", 8)); // padded with zeros
    std::memset(d, '#', sizeof d);
    // A negative count copies the whole string with its terminator: four bytes here, and the fifth
    // keeps its marker.
    CopyStringN(d, "abc", -1);
    EXPECT_EQ(std::string(d, 5), std::string("abc\0#", 5));
    // A null on either side leaves the target alone, so d still holds the result of the copy
    // before.
    CopyStringN(nullptr, "abc", 3);
    CopyStringN(d, nullptr, 3);
    EXPECT_EQ(std::string(d, 5), std::string("abc\0#", 5));
}

TEST(Utilities, SplitPathParts) {
    // The flags pick parts, which are joined in path order; 15 sets all four and gives the path
    // back. The extension starts at the last dot, so "px.tar.zip" has the name "px.tar", and a dot
    // in a folder name, as in "dir.d/file", does not count.
    struct {
        const char* path;
        int parts;
        const char* out;
    } cases[] = {
        {"/opt/krel/krel.ini", QBR_PATH_DRIVE | QBR_PATH_FOLDER, "/opt/krel/"},
        {"/opt/krel/krel.ini", QBR_PATH_NAME, "krel"},
        {"/opt/krel/krel.ini", QBR_PATH_EXT, ".ini"},
        {"/opt/krel/krel.ini", QBR_PATH_NAME | QBR_PATH_EXT, "krel.ini"},
        {"C:\\Games\\krel\\px.tar.zip", 15, "C:\\Games\\krel\\px.tar.zip"},
        {"C:\\Games\\krel\\px.tar.zip", QBR_PATH_DRIVE, "C:"},
        {"C:\\Games\\krel\\px.tar.zip", QBR_PATH_NAME, "px.tar"},
        {"skins\\blue\\", QBR_PATH_FOLDER, "skins\\blue\\"},
        {"skins\\blue\\", QBR_PATH_NAME | QBR_PATH_EXT, ""},
        {"noext", QBR_PATH_NAME | QBR_PATH_EXT, "noext"},
        {"noext", QBR_PATH_FOLDER, ""},
        {"dir.d/file", QBR_PATH_EXT, ""},
    };
    for (const auto& c : cases) {
        // The old text must be replaced even when the requested part is empty.
        std::string out = "stale";
        EXPECT_TRUE(SplitPathParts(c.path, c.parts, out)) << c.path;
        EXPECT_EQ(out, c.out) << c.path << " " << c.parts;
    }
    std::string out = "stale";
    EXPECT_TRUE(SplitPathParts(std::string(259, 'a').c_str(), QBR_PATH_NAME, out));
    EXPECT_EQ(out.size(), 259u);
    // 259 characters is the longest path accepted. One more fails and also clears the output, so a
    // caller cannot go on with an old value.
    EXPECT_FALSE(SplitPathParts(std::string(260, 'a').c_str(), QBR_PATH_NAME, out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(SplitPathParts(nullptr, 3, out));
}

TEST(Utilities, PathExistsAndModuleFolder) {
    std::string folder;
    ASSERT_TRUE(GetModuleFolder(folder));
    EXPECT_EQ(folder.back(), '/');
    // The test program must be built under this name, since the checks below look for it in its
    // own folder.
    EXPECT_TRUE(fs::exists(folder + "krel_base_tests"));
    // The second argument asks for a folder when true and for a file when false; an entry of the
    // other kind counts as missing.
    EXPECT_TRUE(PathExists(folder.c_str(), true));
    EXPECT_FALSE(PathExists(folder.c_str(), false));
    std::string exe = folder + "krel_base_tests";
    EXPECT_TRUE(PathExists(exe.c_str(), false));
    EXPECT_FALSE(PathExists(exe.c_str(), true));
    std::string upper = folder + "KREL_BASE_TESTS";
    EXPECT_TRUE(PathExists(upper.c_str(), false)); // found ignoring case
    std::string missing = folder + "no-such-file";
    EXPECT_FALSE(PathExists(missing.c_str(), false));
    EXPECT_FALSE(PathExists(missing.c_str(), true));
    EXPECT_FALSE(PathExists(nullptr, false));
}

TEST(Utilities, BytesToHexAppends) {
    std::string out = ">";
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x9c};
    BytesToHex(bytes, 4, out);
    EXPECT_EQ(out, ">0aff009c");
    // Zero and negative counts and a null source append nothing, so the text stays as the first
    // call left it.
    BytesToHex(bytes, 0, out);
    BytesToHex(bytes, -1, out);
    BytesToHex(nullptr, 4, out);
    EXPECT_EQ(out, ">0aff009c");
}

TEST(Utilities, HexToBytesTakesExactlyTwoDigitsPerByte) {
    std::uint8_t out[4] = {};
    EXPECT_TRUE(HexToBytes("0aFF009c", out, 4));
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[3], 0x9C);
    // In turn: one digit short, one byte too many, a space, a letter beyond f, and no digits at
    // all. The length has to be exactly twice the byte count.
    for (const char* bad : {"0aff009", "0aff009c00", "0aff00 c", "0agf009c", ""}) {
        EXPECT_FALSE(HexToBytes(bad, out, 4)) << bad;
    }
    EXPECT_FALSE(HexToBytes("00", nullptr, 1));
}

TEST(Utilities, OsVersionIsModernNtFamily) {
    std::uint32_t flags = 0;
    ASSERT_TRUE(GetOsVersionFlags(&flags));
    EXPECT_GE(flags, 0x10u);
    EXPECT_TRUE(flags & QBR_OS_NT_ABOVE6);
    EXPECT_FALSE(GetOsVersionFlags(nullptr));
}

TEST(Utilities, RandomBytesAndIds) {
    unsigned char a[37] = {}, b[37] = {};
    ASSERT_TRUE(FillRandomBytes(a, sizeof a));
    ASSERT_TRUE(FillRandomBytes(b, sizeof b));
    // Two draws of 37 bytes agree by chance about once in 2^296, so equality means that the buffer
    // was not filled.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);

    char kept[32] = "abc";
    // False here means that nothing was made: an id that is already there is kept.
    EXPECT_FALSE(MakeIdIfEmpty(kept));
    EXPECT_STREQ(kept, "abc");

    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        char id[32];
        // The buffer is full of 'x' behind the empty string, so the terminator at index 30 must
        // have been written by the call. The check comes before the std::string is built, which
        // would otherwise read on.
        std::memset(id, 'x', sizeof id);
        id[0] = '\0';
        ASSERT_TRUE(MakeIdIfEmpty(id));
        ASSERT_EQ(id[30], '\0');
        std::string s(id);
        EXPECT_EQ(s.size(), 30u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        ids.insert(s);
    }
    EXPECT_EQ(ids.size(), 3u);
}

// The limit counts fields, and what lies beyond it comes back unsplit in rest. "a|b" with a limit
// of 2 leaves rest null, while "a|b|" leaves an empty string: a separator was found, but nothing
// follows it.
TEST(Utilities, SplitFields) {
    struct {
        const char* text;
        int max;
        std::vector<std::string> fields;
        const char* rest; // null: no rest
    } cases[] = {
        {"1|2|3", 30, {"1", "2", "3"}, nullptr},
        {"", 30, {""}, nullptr},
        {"a||b", 30, {"a", "", "b"}, nullptr},
        {"a|b|c", 2, {"a", "b"}, "c"},
        {"a|b|c|d", 1, {"a"}, "b|c|d"},
        {"a|b", 2, {"a", "b"}, nullptr},
        {"x|80|2|", 30, {"x", "80", "2", ""}, nullptr},
        {"a|b|", 2, {"a", "b"}, ""},
    };
    for (const auto& c : cases) {
        // The split writes into the text and the fields point into it, so each case works on its
        // own copy, which must live as long as the fields are used.
        std::string buffer = c.text;
        char* fields[32];
        // Starts as a non-null value that must not be read, so a null afterwards proves that the
        // function set it.
        char* rest = reinterpret_cast<char*>(1);
        int n = SplitFields(buffer.data(), fields, c.max, &rest);
        ASSERT_EQ(n, static_cast<int>(c.fields.size())) << c.text;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(fields[i], c.fields[static_cast<std::size_t>(i)]) << c.text;
        if (c.rest == nullptr)
            EXPECT_EQ(rest, nullptr) << c.text;
        else
            EXPECT_STREQ(rest, c.rest) << c.text;
    }
    char* fields[4];
    char* rest = nullptr;
    EXPECT_EQ(SplitFields(nullptr, fields, 4, &rest), 0);
    char text[] = "a|b";
    EXPECT_EQ(SplitFields(text, fields, 0, &rest), 0);
    // With room for no field the text must stay uncut.
    EXPECT_STREQ(text, "a|b");
}

TEST(Utilities, EthernetAddressesAreStableAndBounded) {
    unsigned char all[128];
    // The result counts addresses of six bytes each, while the capacity is given in bytes. A
    // machine without network cards may give 0, so the later checks depend on n.
    int n = GetEthernetAddresses(all, sizeof all);
    ASSERT_GE(n, 0);
    unsigned char again[128];
    EXPECT_EQ(GetEthernetAddresses(again, sizeof again), n);
    EXPECT_EQ(std::memcmp(all, again, static_cast<std::size_t>(n) * 6), 0);
    if (n > 0) {
        unsigned char small[6];
        EXPECT_EQ(GetEthernetAddresses(small, 5), 0); // the first would pass the capacity
        // Exactly six bytes hold one address, even if the machine has more; the surplus is left
        // out and is not an error.
        EXPECT_EQ(GetEthernetAddresses(small, 6), 1);
        EXPECT_EQ(std::memcmp(small, all, 6), 0);
    }
}

TEST(Utilities, WindowClassCallsAreNoOps) {
    EXPECT_TRUE(RegisterSocketWindowClass());
    UnregisterSocketWindowClass();
}

TEST(Utilities, MakeSockAddr) {
    sockaddr_in a{};
    ASSERT_TRUE(MakeSockAddr("", 21355, &a));
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(a.sin_addr.s_addr, 0u);
    const auto* port = reinterpret_cast<const unsigned char*>(&a.sin_port);
    // The port is looked at byte by byte to prove network order on any machine: 21355 is 0x536B.
    EXPECT_EQ(port[0], 0x53);
    EXPECT_EQ(port[1], 0x6B);
    ASSERT_TRUE(MakeSockAddr(nullptr, 1, &a));
    EXPECT_EQ(a.sin_addr.s_addr, 0u);
    ASSERT_TRUE(MakeSockAddr("10.0.0.5", 80, &a));
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0x0A000005u);
    ASSERT_TRUE(MakeSockAddr("localhost", 80, &a));
    // Only the top byte is compared, since the whole of 127.x.x.x is loopback.
    EXPECT_EQ(ntohl(a.sin_addr.s_addr) >> 24, 127u);

    // Cleared before each failing call, so that an error left by the first cannot pass for the
    // second.
    SetQbrSocketError(0);
    EXPECT_FALSE(MakeSockAddr("nonexistent.invalid", 80, &a));
    EXPECT_EQ(GetQbrSocketError(), EINVAL);
    SetQbrSocketError(0);
    // A host of 128 characters is refused with the same error as a name that cannot be resolved.
    std::string longHost(128, 'a');
    EXPECT_FALSE(MakeSockAddr(longHost.c_str(), 80, &a));
    EXPECT_EQ(GetQbrSocketError(), EINVAL);
}

TEST(Utilities, ConnectTimeOfSockets) {
    EXPECT_EQ(GetSocketConnectTime(-1), -1);
    EXPECT_EQ(GetSocketConnectTime(0), -1);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname then puts the chosen port into addr
    // for the connect below.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(GetSocketConnectTime(client), -1); // not connected
    EXPECT_FALSE(IsSocketConnected(client));
    // The backlog lets the connect complete without an accept on the listener.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A connected socket has a time even before NoteSocketConnected was called for it; -1 is kept
    // for sockets that are not connected.
    EXPECT_EQ(GetSocketConnectTime(client), 0);
    NoteSocketConnected(client);
    EXPECT_GE(GetSocketConnectTime(client), 0);
    EXPECT_TRUE(IsSocketConnected(client));
    // Forgotten before the close, because the system may give the same descriptor number to the
    // next socket, which would then inherit the noted time.
    ForgetSocket(client);
    ::close(client);
    ::close(listener);
}
