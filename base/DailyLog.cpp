/*
 * Builds one stamped line at a time and appends it to the file of the current day. QbrLog formats
 * its arguments and passes the text to QbrLogWriteLine, which adds the time, trims the text, asks
 * QbrLogFilePath for the file and writes. Name, flags, clock and folder live in one shared state
 * behind one lock. That lock is recursive because these calls nest while holding it.
 */
#include "base/DailyLog.h"

#include "base/Utilities.h"
#include "platform/core/StringFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

struct LogState {
    std::string name = QBRLOG_DEFAULT_NAME;
    std::uint32_t flags = QBRLOG_DEFAULT_FLAGS;
    std::function<std::tm()> clock;
    std::string folder;
};

// A static lock, so that lines written before init or after term are safe.
std::recursive_mutex& LogMutex() {
    static std::recursive_mutex m;
    return m;
}

LogState& State() {
    // Allocated once and never deleted, so the state still exists for code that logs while static
    // objects are being destroyed.
    static LogState* state = new LogState;
    return *state;
}

std::tm Now() {
    LogState& s = State();
    if (s.clock)
        return s.clock();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Longest prefix of at most n bytes that does not end inside a UTF-8 character.
std::size_t Utf8Cut(const char* text, std::size_t length, std::size_t n) {
    if (length <= n)
        return length;
    std::size_t cut = n;
    // text[cut] is the first byte left out; while it is a continuation byte, the cut moves back.
    // With n = 4 and a two-byte character at offsets 3 and 4, the result is 3.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

bool QbrLogInit(const char* name, std::uint32_t flags) {
    std::lock_guard lock(LogMutex());
    if (name != nullptr && ::strnlen(name, kQbrMaxPath + 1) > static_cast<std::size_t>(kQbrMaxPath))
        return false;
    if (name != nullptr)
        State().name = name;
    // Zero keeps the present flags. Flags without QBRLOG_FILE turn writing off.
    if (flags != 0)
        State().flags = flags;
    return true;
}

void QbrLogTerm() {
    // The lock is static and outlives every writer: nothing to release.
}

void QbrLogSetClock(std::function<std::tm()> clock) {
    std::lock_guard lock(LogMutex());
    State().clock = std::move(clock);
}

void QbrLogSetFolder(const std::string& folder) {
    std::lock_guard lock(LogMutex());
    State().folder = folder;
}

void QbrLogReset() {
    std::lock_guard lock(LogMutex());
    // The clock and the folder stay as they were set.
    State().name = QBRLOG_DEFAULT_NAME;
    State().flags = QBRLOG_DEFAULT_FLAGS;
}

std::string QbrLogFilePath(const std::tm& date) {
    std::lock_guard lock(LogMutex());
    std::string folder = State().folder;
    if (folder.empty())
        GetModuleFolder(folder);
    return folder + State().name +
           krel::StringFormat("%04d%02d%02d.log", date.tm_year + 1900, date.tm_mon + 1,
                              date.tm_mday);
}

void QbrLogWriteLine(const char* text) {
    std::lock_guard lock(LogMutex());
    std::uint32_t flags = State().flags;
    if ((flags & QBRLOG_FILE) == 0)
        return;
    if (text == nullptr)
        text = "";
    std::tm now = Now();
    std::string line =
        krel::StringFormat("%04d/%02d/%02d  %02d:%02d:%02d  ", now.tm_year + 1900, now.tm_mon + 1,
                           now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    bool crlf = (flags & QBRLOG_CRLF) != 0;
    // The text is cut so that the stamp and the line end still fit the line.
    std::size_t room = QBRLOG_LINE_SIZE - 1 - line.size() - (crlf ? 2 : 0);
    // The stamp takes 22 bytes with a four-digit year, so with CR LF the text gets at most 4096 -
    // 1 - 22 - 2 = 4071 bytes.
    line.append(text, Utf8Cut(text, std::strlen(text), room));
    if (crlf)
        line += "\r\n";

    std::string path = QbrLogFilePath(now);
    if (path.size() > static_cast<std::size_t>(kQbrMaxPath))
        return;
    // Opening the file for each line makes the log change files by itself when the date changes,
    // and O_APPEND puts each write at the current end.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // a file that cannot be opened loses the line
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void QbrLog(const char* format, ...) {
    if (format == nullptr)
        return;
    std::lock_guard lock(LogMutex());
    char text[QBRLOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    // Longer output is cut at 4095 bytes, perhaps inside a character; QbrLogWriteLine then cuts it
    // again at a character boundary.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QbrLogWriteLine(text);
}
