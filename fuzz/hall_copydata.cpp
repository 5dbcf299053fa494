// The hall's copy-data payloads: byte 0 picks the kind, the rest is the payload, taken
// both as it arrives enciphered and as plain bytes, into every decoder and, for the
// enter data, into the application's records.
#include "framework/app/HallLink.h"
#include "framework/app/PlayerRecords.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

void Decode(int kind, const std::uint8_t* data, std::size_t size) {
    switch (kind % 5) {
    case 0:
        if (auto info = DecodeEnterInfo(data, size)) {
            HALLROOMINFO room{};
            HALLTABLEINFO table{};
            PLAYERINFO seats[kSeatCount]{};
            PLAYERINFO lookOns[kLookOnCount]{};
            std::map<int, std::string> levels;
            const int own = info->players.empty() ? 0 : info->players[0].nUserID;
            HallEnterTarget target{&room, &table, seats, lookOns, &levels, own, 0, 0};
            SetEnterInfo(*info, target);
        }
        break;
    case 1:
        if (auto player = DecodePlayerInfo(data, size)) {
            PLAYERINFO lookOns[kLookOnCount]{};
            AddLookOn(*player, lookOns);
        }
        break;
    case 2:
        if (auto exit = DecodePlayerExit(data, size)) {
            IsPlayerExitForTable(*exit, 3, 1234);
        }
        break;
    case 3:
        DecodeSignReply(data, size);
        break;
    default:
        ParseLevelNames(reinterpret_cast<const char*>(data), size);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int kind = data[0];
    const std::uint8_t* payload = data + 1;
    const std::size_t n = size - 1;
    Decode(kind, payload, n);
    if (IsValidEncipheredLength(n)) {
        std::vector<std::uint8_t> plain(n);
        if (DecryptCopyData(static_cast<int>(n), plain.data(), payload)) {
            Decode(kind, plain.data(), plain.size());
        }
    }
    return 0;
}
