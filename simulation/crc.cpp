/*
 * Computes CRC-8, CRC-8H2F, CRC-16 and CRC-32 one byte at a time from tables built at compile
 * time. Each public function picks the start register, runs the bytes through its table and
 * applies the final XOR where its CRC has one. The two CRC-8 loops stand apart, without start
 * value or final XOR, so that the E2E code can chain several pieces through one register.
 */
#include "crc.h"

#include <array>

namespace {

// The table of a polynomial: the CRC of each byte value, most significant
// bit first.
template <typename Register>
constexpr std::array<Register, 256> forwardTable(Register polynomial)
{
    constexpr int width = int(sizeof(Register)) * 8;
    constexpr Register top = Register(Register(1) << (width - 1));
    std::array<Register, 256> table = {};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // The byte enters at the top of the register. With polynomial 0x1D, byte 1 reaches 0x80
        // after seven shifts; the eighth drops that bit and XORs the polynomial, so table[1] is
        // 0x1D. The casts cut off the bits that int arithmetic would keep above the register.
        Register crc = Register(Register(byte) << (width - 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & top) ? Register(Register(crc << 1) ^ polynomial) : Register(crc << 1);
        table[byte] = crc;
    }
    return table;
}

// The mirror image of forwardTable(): the low bit leaves first. Byte 0x80 reaches bit 0 after
// seven shifts and the eighth yields the polynomial, so table[128] is 0xEDB88320.
constexpr std::array<std::uint32_t, 256> reflectedTable(std::uint32_t polynomial)
{
    std::array<std::uint32_t, 256> table = {};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ polynomial : crc >> 1;
        table[byte] = crc;
    }
    return table;
}

constexpr auto Crc8Table = forwardTable<std::uint8_t>(0x1D);
constexpr auto Crc8H2FTable = forwardTable<std::uint8_t>(0x2F);
constexpr auto Crc16Table = forwardTable<std::uint16_t>(0x1021);
constexpr auto Crc32Table = reflectedTable(0xEDB88320u);

} // namespace

namespace CrcDetail {

// The register is one byte wide, so the table entry replaces it whole. With length 0 data is not
// read and crc comes back unchanged.
std::uint8_t crc8Step(std::uint8_t crc, const std::uint8_t *data, std::uint32_t length)
{
    for (std::uint32_t i = 0; i < length; ++i)
        crc = Crc8Table[crc ^ data[i]];
    return crc;
}

std::uint8_t crc8H2FStep(std::uint8_t crc, const std::uint8_t *data, std::uint32_t length)
{
    for (std::uint32_t i = 0; i < length; ++i)
        crc = Crc8H2FTable[crc ^ data[i]];
    return crc;
}

} // namespace CrcDetail

std::uint8_t Crc_CalculateCRC8(const std::uint8_t *data, std::uint32_t length,
                               std::uint8_t startValue, std::uint8_t isFirstCall)
{
    if (!data)
        return 0;
    const std::uint8_t crc = isFirstCall ? 0xFF : startValue;
    return std::uint8_t(CrcDetail::crc8Step(crc, data, length) ^ 0xFF);
}

std::uint8_t Crc_CalculateCRC8H2F(const std::uint8_t *data, std::uint32_t length,
                                  std::uint8_t startValue, std::uint8_t isFirstCall)
{
    if (!data)
        return 0;
    // One byte 0xFE on a first call: index 0xFF ^ 0xFE = 1, entry 0x2F, result 0x2F ^ 0xFF = 0xD0.
    const std::uint8_t crc = isFirstCall ? 0xFF : startValue;
    return std::uint8_t(CrcDetail::crc8H2FStep(crc, data, length) ^ 0xFF);
}

std::uint16_t Crc_CalculateCRC16(const std::uint8_t *data, std::uint32_t length,
                                 std::uint16_t startValue, std::uint8_t isFirstCall)
{
    if (!data)
        return 0;
    std::uint16_t crc = isFirstCall ? 0xFFFF : startValue;
    // The top byte selects the entry, and the cast drops what the shift pushes out. One byte 0xFF
    // on a first call gives index 0 and the result 0xFF00.
    for (std::uint32_t i = 0; i < length; ++i)
        crc = std::uint16_t((crc << 8) ^ Crc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::uint32_t Crc_CalculateCRC32(const std::uint8_t *data, std::uint32_t length,
                                 std::uint32_t startValue, std::uint8_t isFirstCall)
{
    if (!data)
        return 0;
    std::uint32_t crc = isFirstCall ? 0xFFFFFFFFu : startValue;
    // In the reflected form the low byte selects the entry and the register moves right.
    for (std::uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ Crc32Table[(crc ^ data[i]) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}
