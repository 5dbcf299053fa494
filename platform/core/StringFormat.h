// printf-style formatting into std::string.
#pragma once

#include <cstdarg>
#include <string>

namespace krel {

std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace krel
