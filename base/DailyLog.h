// The process-wide daily log: time-stamped lines appended to a file of the
// day ("<name>YYYYMMDD.log") in the program's folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

inline constexpr std::uint32_t QBRLOG_CRLF = 0x8;     // end each line with "\r\n"
inline constexpr std::uint32_t QBRLOG_FILE = 0x80000; // append lines to the day's file
inline constexpr std::uint32_t QBRLOG_DEFAULT_FLAGS = 0x80008;
inline constexpr const char* QBRLOG_DEFAULT_NAME = "QBRLog";
inline constexpr std::size_t QBRLOG_LINE_SIZE = 4096; // a line holds at most 4095 bytes

// A non-null name (at most 259 characters) replaces the name, non-zero flags
// replace the flags. False, with nothing changed, for a longer name.
bool QbrLogInit(const char* name, std::uint32_t flags);
void QbrLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void QbrLogWriteLine(const char* text);
void QbrLogTerm();

// Local time of the clock the log stamps lines with; tests set their own
// (an empty function restores the system clock).
void QbrLogSetClock(std::function<std::tm()> clock);
// Folder of the day's files, with its trailing separator; "" restores the
// program's folder.
void QbrLogSetFolder(const std::string& folder);
// Name and flags back to their defaults (for tests).
void QbrLogReset();
// Path of the day's file for the given local date.
std::string QbrLogFilePath(const std::tm& date);
