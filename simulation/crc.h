#pragma once

#include <cstdint>

// Table-driven CRCs in the form of the AUTOSAR CRC library, one table
// lookup per byte, no state and no allocation.
//
// isFirstCall differs from the AUTOSAR routines on purpose: when it is zero
// the register starts at startValue unchanged (AUTOSAR first XORs it with
// the final XOR value). To continue a CRC-8, CRC-8H2F or CRC-32 over more
// bytes, pass the previous result XOR 0xFF (XOR 0xFFFFFFFF); for CRC-16 the
// previous result itself. A null data pointer gives 0; a length of 0 gives
// the starting register with the final XOR applied.

// CRC-8 SAE J1850: polynomial 0x1D, first register 0xFF, final XOR 0xFF.
std::uint8_t Crc_CalculateCRC8(const std::uint8_t *data, std::uint32_t length,
                               std::uint8_t startValue, std::uint8_t isFirstCall);
// CRC-8H2F: polynomial 0x2F, first register 0xFF, final XOR 0xFF.
std::uint8_t Crc_CalculateCRC8H2F(const std::uint8_t *data, std::uint32_t length,
                                  std::uint8_t startValue, std::uint8_t isFirstCall);
// CRC-16 CCITT: polynomial 0x1021, first register 0xFFFF, no final XOR.
std::uint16_t Crc_CalculateCRC16(const std::uint8_t *data, std::uint32_t length,
                                 std::uint16_t startValue, std::uint8_t isFirstCall);
// CRC-32 IEEE 802.3: reflected polynomial 0xEDB88320, first register
// 0xFFFFFFFF, final XOR 0xFFFFFFFF.
std::uint32_t Crc_CalculateCRC32(const std::uint8_t *data, std::uint32_t length,
                                 std::uint32_t startValue, std::uint8_t isFirstCall);

namespace CrcDetail {
// The register steps without first-call or final-XOR handling, shared with
// the E2E routines.
std::uint8_t crc8Step(std::uint8_t crc, const std::uint8_t *data, std::uint32_t length);
std::uint8_t crc8H2FStep(std::uint8_t crc, const std::uint8_t *data, std::uint32_t length);
} // namespace CrcDetail
