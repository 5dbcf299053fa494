#include "base/QbrCrc32.h"

#include <libdeflate.h>

namespace {

struct CrcTable {
    uint32_t t[256];
};

CrcTable BuildTable() {
    CrcTable c{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int b = 0; b < 8; ++b) {
            r = (r & 1) ? (r >> 1) ^ CQbrCrc32::kPolynomial : r >> 1;
        }
        c.t[i] = r;
    }
    return c;
}

} // namespace

const uint32_t* CQbrCrc32::Table() {
    static const CrcTable table = BuildTable();
    return table.t;
}

uint32_t CQbrCrc32::Update(uint32_t crc, const void* data, size_t n) {
    // libdeflate folds with carry-less multiplication where the processor has it and falls
    // back to slicing tables elsewhere; it takes and gives the same CRC as zlib.
    return n == 0 ? crc : libdeflate_crc32(crc, data, n);
}
