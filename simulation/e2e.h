#pragma once

#include <cstdint>

// End-to-end protection after the AUTOSAR E2E library, Profiles 1 and 2:
// free functions over caller-owned records and buffers. They keep no state,
// allocate nothing and report through their return value; a check's verdict
// is in the receiver state's Status. Callers sharing a record between
// threads serialise the calls themselves.

enum : std::uint8_t {
    E2E_E_OK = 0x00,
    E2E_E_INPUTERR_NULL = 0x13,
    E2E_E_INPUTERR_WRONG = 0x17,
};

// How the data id enters the Profile 1 CRC. Any value other than BOTH and
// LOW acts as ALT.
enum E2E_P01DataIDMode : std::uint32_t {
    E2E_P01_DATAID_BOTH = 0, // low byte, then high byte
    E2E_P01_DATAID_ALT = 1,  // low byte for an even counter, high byte for an odd one
    E2E_P01_DATAID_LOW = 2,  // low byte only
};

enum E2E_ReceiverStatusType : std::uint32_t {
    E2E_STATUS_OK = 0x00,
    E2E_STATUS_NONEWDATA = 0x01,
    E2E_STATUS_WRONGCRC = 0x02,
    E2E_STATUS_INITIAL = 0x04,
    E2E_STATUS_REPEATED = 0x08,
    E2E_STATUS_OKSOMELOST = 0x20,
    E2E_STATUS_WRONGSEQUENCE = 0x40,
};

struct E2E_P01ConfigType
{
    std::uint16_t CounterOffset; // bits; a multiple of 4
    std::uint16_t CRCOffset;     // bits; a multiple of 8
    std::uint16_t DataID;        // mixed into the CRC, never written
    E2E_P01DataIDMode DataIDMode;
    std::uint16_t DataLength; // bits; a multiple of 8, at most 240
    std::uint8_t MaxDeltaCounterInit;
};

struct E2E_P02ConfigType
{
    std::uint16_t DataLength; // bits; a multiple of 8, 16 to 2048
    std::uint8_t DataIDList[16];
    std::uint8_t MaxDeltaCounterInit;
};

// The receiver's record, the same for both profiles.
struct E2E_ReceiverStateType
{
    std::uint8_t LastValidCounter;
    std::uint8_t MaxDeltaCounter;
    std::uint8_t WaitForFirstData;
    std::uint8_t NewDataAvailable; // set by the caller before each check
    std::uint8_t LostData;
    E2E_ReceiverStatusType Status;
};

// Writes the counter (0-14) and the CRC into data and advances the counter.
// data holds DataLength / 8 bytes.
std::uint8_t E2E_P01Protect(const E2E_P01ConfigType *config, std::uint8_t *counter,
                            std::uint8_t *data);
std::uint8_t E2E_P01Check(const E2E_P01ConfigType *config, E2E_ReceiverStateType *state,
                          const std::uint8_t *data);
// Advances the counter (0-15) first, then writes it and the CRC into data.
std::uint8_t E2E_P02Protect(const E2E_P02ConfigType *config, std::uint8_t *counter,
                            std::uint8_t *data);
std::uint8_t E2E_P02Check(const E2E_P02ConfigType *config, E2E_ReceiverStateType *state,
                          const std::uint8_t *data);

// Typed CRCs: one register from the start value unchanged, multi-byte values
// least significant byte first. The CRC-8 SAE J1850 routines return the
// register itself, the CRC-8H2F routines the register XOR 0xFF.
std::uint8_t E2E_CRC8u8(std::uint8_t value, std::uint8_t start);
std::uint8_t E2E_CRC8u16(std::uint16_t value, std::uint8_t start);
std::uint8_t E2E_CRC8u32(std::uint32_t value, std::uint8_t start);
std::uint8_t E2E_CRC8u8Array(const std::uint8_t *data, std::uint32_t length, std::uint8_t start);
std::uint8_t E2E_CRC8u16Array(const std::int16_t *values, std::uint32_t count, std::uint8_t start);
std::uint8_t E2E_CRC8u32Array(const std::int32_t *values, std::uint32_t count, std::uint8_t start);
std::uint8_t E2E_CRC8H2Fu8(std::uint8_t value, std::uint8_t start);
std::uint8_t E2E_CRC8H2Fu16(std::uint16_t value, std::uint8_t start);
std::uint8_t E2E_CRC8H2Fu32(std::uint32_t value, std::uint8_t start);
std::uint8_t E2E_CRC8H2Fu8Array(const std::uint8_t *data, std::uint32_t length, std::uint8_t start);
std::uint8_t E2E_CRC8H2Fu16Array(const std::int16_t *values, std::uint32_t count,
                                 std::uint8_t start);
std::uint8_t E2E_CRC8H2Fu32Array(const std::int32_t *values, std::uint32_t count,
                                 std::uint8_t start);
