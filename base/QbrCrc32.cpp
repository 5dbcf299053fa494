#include "base/QbrCrc32.h"

namespace {

// tables[0] is the byte table; tables[k][i] is the CRC of byte i followed by k zero
// bytes, which lets the loop take eight bytes a step.
struct CrcTables {
    uint32_t t[8][256];
};

CrcTables BuildTables() {
    CrcTables c{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int b = 0; b < 8; ++b) {
            r = (r & 1) ? (r >> 1) ^ CQbrCrc32::kPolynomial : r >> 1;
        }
        c.t[0][i] = r;
    }
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t prev = c.t[k - 1][i];
            c.t[k][i] = (prev >> 8) ^ c.t[0][prev & 0xFF];
        }
    }
    return c;
}

const CrcTables& Tables() {
    static const CrcTables tables = BuildTables();
    return tables;
}

} // namespace

const uint32_t* CQbrCrc32::Table() {
    return Tables().t[0];
}

uint32_t CQbrCrc32::Update(uint32_t crc, const void* data, size_t n) {
    const CrcTables& c = Tables();
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t r = ~crc;
    while (n >= 8) {
        const uint32_t lo = r ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                 uint32_t{p[3]} << 24);
        r = c.t[7][lo & 0xFF] ^ c.t[6][(lo >> 8) & 0xFF] ^ c.t[5][(lo >> 16) & 0xFF] ^
            c.t[4][lo >> 24] ^ c.t[3][p[4]] ^ c.t[2][p[5]] ^ c.t[1][p[6]] ^ c.t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        r = (r >> 8) ^ c.t[0][(r ^ *p++) & 0xFF];
    }
    return ~r;
}
