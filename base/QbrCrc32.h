// CRC-32 of ISO 3309 / ITU-T V.42 (as zlib and zip compute it): reflected polynomial
// 0xEDB88320, initial value 0xFFFFFFFF, final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

class CQbrCrc32 {
public:
    static constexpr uint32_t kPolynomial = 0xEDB88320u;

    // CRC of a whole buffer.
    static uint32_t Compute(const void* data, size_t n) { return Update(0, data, n); }
    // Continues a CRC returned by Compute or Update (0 to start) over more bytes.
    static uint32_t Update(uint32_t crc, const void* data, size_t n);
    // The 256-entry table: entry i is the reflected CRC of the byte i.
    static const uint32_t* Table();
};
