// Ini profiles: any bytes parsed as a file, read by section and key, changed and
// written out and read again.
#include "platform/core/Profile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    krel::ProfileFile ini;
    ini.Parse(bytes);
    for (const char* section : {"GAMESET", "SKIN", "PROXY", "SYSTEM", "gameset", ""}) {
        for (const char* key : {"Path", "Need", "Port", "Host", "Silence", "AdvertACSencond", ""}) {
            ini.GetString(section, key, "def", 32);
            ini.GetString(section, key, "");
            ini.GetInt(section, key, -7);
            ini.Find(section, key);
        }
    }
    // A key named by the input's first bytes.
    const std::string_view name = bytes.substr(0, std::min<std::size_t>(bytes.size(), 12));
    ini.SetString("GAMESET", name, "1");
    ini.SetString(name, "Key", name);
    ini.RemoveKey("PROXY", "Host");
    krel::ProfileFile again;
    again.Parse(ini.Serialize());
    again.GetString("GAMESET", name, "");
    return 0;
}
