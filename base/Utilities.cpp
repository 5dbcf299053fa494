/*
 * Helpers for strings, paths, hex text, random ids, network adapters and IPv4 sockets, written on
 * Linux and POSIX calls. Most functions stand alone and report failure through their return value.
 * Two pieces of state outlive a call: a socket error kept per thread, which MakeSockAddr sets on
 * failure, and a mutex-guarded table of connect times. NoteSocketConnected and ForgetSocket
 * maintain that table, and GetSocketConnectTime reads it after asking the system whether the
 * socket has a peer.
 */
#include "base/Utilities.h"

#include "platform/core/Paths.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

// Results outside the shift range are fixed: 1 for n up to 0, and 0 from 32 on, where the shift
// would be undefined. For n = 31 only the sign bit is set, so the result is negative.
int PowerOfTwo(int n) {
    if (n <= 0)
        return 1;
    if (n >= 32)
        return 0;
    return static_cast<int>(std::uint32_t{1} << n);
}

// With n = -1 the whole string and its terminator are copied. With a positive n, strncpy fills up
// with zeros after a shorter source, but writes no terminator when the source has n or more
// characters.
void CopyStringN(char* dst, const char* src, int n) {
    if (dst == nullptr || src == nullptr)
        return;
    if (n == -1) {
        std::strcpy(dst, src);
        return;
    }
    if (n <= 0)
        return;
    std::strncpy(dst, src, static_cast<std::size_t>(n));
}

// Cuts the path into four views and joins the requested ones in fixed order. "C:\dir\a.b.txt"
// gives "C:", "\dir\", "a.b" and ".txt". The path must not point into out, which is cleared first.
bool SplitPathParts(const char* path, int parts, std::string& out) {
    out.clear();
    if (path == nullptr)
        return false;
    // Scanning one character past the limit is enough to tell a path of the maximum length from a
    // longer one.
    std::size_t len = ::strnlen(path, kQbrMaxPath + 1);
    if (len > static_cast<std::size_t>(kQbrMaxPath))
        return false;
    std::string_view p(path, len);
    std::string_view drive;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        drive = p.substr(0, 2);
        p.remove_prefix(2);
    }
    std::size_t sep = p.find_last_of("/\\");
    std::string_view folder =
        sep == std::string_view::npos ? std::string_view{} : p.substr(0, sep + 1);
    std::string_view file = p.substr(folder.size());
    // Searching only behind the last separator keeps a dot in a folder name from counting as the
    // extension.
    std::size_t dot = file.rfind('.');
    std::string_view name = dot == std::string_view::npos ? file : file.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : file.substr(dot);
    if (parts & QBR_PATH_DRIVE)
        out += drive;
    if (parts & QBR_PATH_FOLDER)
        out += folder;
    if (parts & QBR_PATH_NAME)
        out += name;
    if (parts & QBR_PATH_EXT)
        out += ext;
    return true;
}

bool PathExists(const char* path, bool wantFolder) {
    if (path == nullptr || *path == '\0')
        return false;
    return wantFolder ? krel::FolderExists(path) : krel::FileExists(path);
}

bool GetModuleFolder(std::string& out) {
    out = krel::ExecutableFolder();
    return !out.empty();
}

// Appends two lowercase digits per byte and keeps what out already holds.
void BytesToHex(const void* data, int n, std::string& out) {
    if (data == nullptr || n <= 0)
        return;
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < n; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 15]);
    }
}

// Needs exactly two digits per byte, in either case: "4F" gives 4 and 15, so 79. A bad digit stops
// the loop, with the bytes before it already written.
bool HexToBytes(std::string_view hex, std::uint8_t* out, std::size_t n) {
    if (out == nullptr || hex.size() != 2 * n)
        return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = digit(hex[2 * i]);
        const int lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool GetOsVersionFlags(std::uint32_t* flags) {
    if (flags == nullptr)
        return false;
    *flags = QBR_OS_NT_ABOVE6 | QBR_OS_WORKSTATION;
    return true;
}

bool FillRandomBytes(void* dst, int n) {
    if (n <= 0)
        return true;
    if (dst == nullptr)
        return false;
    auto* p = static_cast<unsigned char*>(dst);
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop advances by what it got; an
        // interrupted call is simply repeated.
        ssize_t got = ::getrandom(p, left, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        left -= static_cast<std::size_t>(got);
    }
    return true;
}

// Returns false when an id is already there, which is kept. A new id is 30 hex digits, taken from
// the first 15 random bytes, plus a terminator.
bool MakeIdIfEmpty(char id[32]) {
    if (id == nullptr || id[0] != '\0')
        return false;
    unsigned char random[32];
    if (!FillRandomBytes(random, sizeof random))
        return true; // the id stays as it was: empty
    std::string hex;
    BytesToHex(random, sizeof random, hex);
    std::memcpy(id, hex.data(), 30);
    id[30] = '\0';
    return true;
}

// Splits in place: each '|' reached becomes a terminator and the fields point into text, so text
// must outlive them. "a|b|c" with max 2 gives "a" and "b" and sets rest to "c"; with "a|b" rest
// stays null. An empty text counts as one empty field.
int SplitFields(char* text, char* fields[], int max, char** rest) {
    if (rest != nullptr)
        *rest = nullptr;
    if (text == nullptr || fields == nullptr || max <= 0)
        return 0;
    int count = 0;
    char* p = text;
    for (;;) {
        fields[count++] = p;
        while (*p != '\0' && *p != '|')
            ++p;
        if (*p == '\0')
            return count;
        *p++ = '\0';
        if (count == max) {
            if (rest != nullptr)
                *rest = p;
            return count;
        }
    }
}

namespace {

struct Adapter {
    bool physical;
    std::string name;
    std::vector<unsigned char> address;
};

} // namespace

// Packs the addresses back to back into out and returns how many were written, not the bytes, or
// -1 when the interfaces cannot be listed.
int GetEthernetAddresses(unsigned char* out, int capacity) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return -1;
    std::vector<Adapter> adapters;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An interface may have no address at all, so the null test must come before its family is
        // read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET || a->ifa_name == nullptr)
            continue;
        if (a->ifa_flags & IFF_LOOPBACK)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // sll_addr has room for 8 bytes; a greater length would make the copy below read past it.
        if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen == 0 || ll->sll_halen > 8)
            continue;
        Adapter adapter;
        adapter.name = a->ifa_name;
        adapter.address.assign(ll->sll_addr, ll->sll_addr + ll->sll_halen);
        struct stat st {};
        std::string device = "/sys/class/net/" + adapter.name + "/device";
        // In sysfs, an interface backed by a device has this entry, while purely virtual ones such
        // as bridges lack it.
        adapter.physical = ::stat(device.c_str(), &st) == 0;
        adapters.push_back(std::move(adapter));
    }
    ::freeifaddrs(list);
    // Device-backed adapters come first, then names decide, so the result does not depend on the
    // order the system lists them in.
    std::sort(adapters.begin(), adapters.end(), [](const Adapter& x, const Adapter& y) {
        if (x.physical != y.physical)
            return x.physical;
        return x.name < y.name;
    });
    int count = 0;
    std::size_t used = 0;
    for (const Adapter& a : adapters) {
        // Stops at the first address that does not fit whole: with capacity 10 and two 6-byte
        // addresses, one is written.
        if (out == nullptr || capacity < 0 ||
            used + a.address.size() > static_cast<std::size_t>(capacity))
            break;
        std::memcpy(out + used, a.address.data(), a.address.size());
        used += a.address.size();
        ++count;
    }
    return count;
}

bool RegisterSocketWindowClass() {
    return true;
}

void UnregisterSocketWindowClass() {}

namespace {
// One value per thread, so a failure on one thread does not overwrite the error another is about
// to read.
thread_local int t_socketError = 0;
} // namespace

int GetQbrSocketError() {
    return t_socketError;
}

void SetQbrSocketError(int error) {
    t_socketError = error;
}

// An empty host means any local address, a numeric one is parsed directly, and other names go to
// the resolver, which can block.
bool MakeSockAddr(const char* host, int port, sockaddr_in* address) {
    if (address == nullptr)
        return false;
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(port));
    if (host == nullptr || *host == '\0') {
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (::strnlen(host, kQbrMaxHost + 1) > static_cast<std::size_t>(kQbrMaxHost)) {
        SetQbrSocketError(EINVAL);
        return false;
    }
    if (::inet_pton(AF_INET, host, &address->sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        SetQbrSocketError(EINVAL);
        return false;
    }
    // The hints ask for IPv4 only, which makes this cast valid; the address is copied out before
    // the list is freed.
    address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

namespace {

std::mutex& ConnectTimesMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold ConnectTimesMutex while they use the reference. The map is never deleted, so
// it still exists for calls made during program exit.
std::unordered_map<int, std::chrono::steady_clock::time_point>& ConnectTimes() {
    static auto* times = new std::unordered_map<int, std::chrono::steady_clock::time_point>;
    return *times;
}

} // namespace

void NoteSocketConnected(int socket) {
    std::lock_guard lock(ConnectTimesMutex());
    ConnectTimes()[socket] = std::chrono::steady_clock::now();
}

// Descriptor numbers are reused by the system, so an entry left behind would lend its old time to
// a later socket with the same number.
void ForgetSocket(int socket) {
    std::lock_guard lock(ConnectTimesMutex());
    ConnectTimes().erase(socket);
}

// Gives whole seconds since the connection was noted, -1 without a connected peer, and 0 for a
// connected socket that was never noted. IsSocketConnected relies on -1 meaning only "not
// connected".
int GetSocketConnectTime(int socket) {
    if (socket == -1 || socket == 0)
        return -1;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return -1;
    std::lock_guard lock(ConnectTimesMutex());
    auto it = ConnectTimes().find(socket);
    if (it == ConnectTimes().end())
        return 0;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - it->second);
    return static_cast<int>(seconds.count());
}

bool IsSocketConnected(int socket) {
    return GetSocketConnectTime(socket) != -1;
}
