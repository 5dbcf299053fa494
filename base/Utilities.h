// Small services of the base library: strings, paths, fields, identity,
// random bytes, addresses and socket helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>

// Longest path and host name the fixed buffers of callers hold.
inline constexpr int kQbrMaxPath = 259;
inline constexpr int kQbrMaxHost = 127;

// Version flags (GetOsVersionFlags).
inline constexpr std::uint32_t QBR_OS_WIN32S = 0x1;
inline constexpr std::uint32_t QBR_OS_WIN95 = 0x2;
inline constexpr std::uint32_t QBR_OS_WIN98 = 0x4;
inline constexpr std::uint32_t QBR_OS_WINME = 0x8;
inline constexpr std::uint32_t QBR_OS_NT4 = 0x10;
inline constexpr std::uint32_t QBR_OS_NT50 = 0x20;
inline constexpr std::uint32_t QBR_OS_NT51 = 0x40;
inline constexpr std::uint32_t QBR_OS_NT60 = 0x80;
inline constexpr std::uint32_t QBR_OS_NT61 = 0x100;
inline constexpr std::uint32_t QBR_OS_NT62 = 0x200;
inline constexpr std::uint32_t QBR_OS_NT_ABOVE6 = 0x10000000;
inline constexpr std::uint32_t QBR_OS_PRODUCT_WINNT = 0x10000;
inline constexpr std::uint32_t QBR_OS_WORKSTATION = 0x20000;
inline constexpr std::uint32_t QBR_OS_SERVER = 0x40000;
inline constexpr std::uint32_t QBR_OS_DOMAIN_CONTROLLER = 0x80000;

// 1 << n; 1 for n <= 0, 0 once the bit leaves 32 bits.
int PowerOfTwo(int n);

// Nothing when either pointer is null; n = -1 copies the whole string with its
// terminator; otherwise exactly strncpy(dst, src, n): no terminator is added
// when src has n or more characters, so readers of dst must be bounded.
void CopyStringN(char* dst, const char* src, int n);

// Parts of a path (at most kQbrMaxPath characters; '\\' and '/' both separate):
// bits 1 drive ("C:"), 2 folder with its trailing separator, 4 name,
// 8 extension with its dot. out gets the chosen parts in that order. False and
// an empty out for a null or longer path.
inline constexpr int QBR_PATH_DRIVE = 1;
inline constexpr int QBR_PATH_FOLDER = 2;
inline constexpr int QBR_PATH_NAME = 4;
inline constexpr int QBR_PATH_EXT = 8;
bool SplitPathParts(const char* path, int parts, std::string& out);

// True when the path exists and is a folder (wantFolder) or is not a folder.
// A name that differs in case only is found too.
bool PathExists(const char* path, bool wantFolder);

// Folder of the running program, ending with a separator.
bool GetModuleFolder(std::string& out);

// Appends two lower-case hex digits per byte; nothing for n <= 0.
void BytesToHex(const void* data, int n, std::string& out);

// Reads exactly 2 * n hex digits (either case) into n bytes; false on any other text.
bool HexToBytes(std::string_view hex, std::uint8_t* out, std::size_t n);

// This platform answers as a modern system of the NT family: NT above 6, workstation.
bool GetOsVersionFlags(std::uint32_t* flags);

// n bytes from the system's random source; false when it fails.
bool FillRandomBytes(void* dst, int n);

// When id is empty: a new random id of 30 lower-case hex digits, true.
// Otherwise false and the id is kept.
bool MakeIdIfEmpty(char id[32]);

// Splits text in place at '|' into at most max fields; returns the count.
// rest: the text after the last '|' consumed when max fields were counted
// before the end, else null. A null text gives 0 fields.
int SplitFields(char* text, char* fields[], int max, char** rest);

// Hardware addresses of this machine's Ethernet adapters (loopback excluded):
// physical adapters first, then virtual ones, each group by name. An address
// that would pass the capacity ends the list. Count written, -1 on failure.
int GetEthernetAddresses(unsigned char* out, int capacity);

// The socket worker windows need no class here: both succeed and do nothing.
bool RegisterSocketWindowClass();
void UnregisterSocketWindowClass();

// Socket error of the calling thread (errno values, e.g. EINVAL).
int GetQbrSocketError();
void SetQbrSocketError(int error);

// host: null or "" = any address, a dotted address, or a name resolved to its
// first IPv4 address. False (socket error EINVAL) for a name that does not
// resolve or a host longer than kQbrMaxHost characters.
bool MakeSockAddr(const char* host, int port, sockaddr_in* address);

// Seconds since the socket connected (0 when the time was not noted), -1 for
// no socket (-1 or 0) or a socket that is not connected.
int GetSocketConnectTime(int socket);
bool IsSocketConnected(int socket);
// The socket code notes when a connection stands and when the socket closes.
void NoteSocketConnected(int socket);
void ForgetSocket(int socket);
