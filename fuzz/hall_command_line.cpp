// The hall's command line: parsed, then the relaunch form built from what was read
// and parsed again.
#include "framework/app/HallLink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    HALLCOMMANDLINE launch{};
    if (!ParseHallCommandLine(line, 27000, launch)) {
        return 0;
    }
    const std::string again = BuildRelaunchCommandLine(launch, 27001, 0x11, 0x22, 3);
    HALLCOMMANDLINE second{};
    if (!ParseHallCommandLine(again, 27000, second)) {
        __builtin_trap(); // the relaunch form must read back
    }
    return 0;
}
