/*
 * Protects messages with a CRC and a running counter in the manner of AUTOSAR E2E profiles 1 and
 * 2, and checks them on reception. Protect writes the counter, then the CRC over it; Check
 * recomputes the CRC and, if it matches, lets judgeCounter() compare the counter with the last one
 * accepted. The sender's counter and the receiver's state belong to the caller and carry over
 * between calls. Return codes report only bad arguments; the verdict on a message is in the
 * state's Status. The functions at the end compute CRC-8 over single values and arrays.
 */
#include "e2e.h"

#include "crc.h"

using CrcDetail::crc8H2FStep;
using CrcDetail::crc8Step;

namespace {

std::uint8_t p01ConfigError(const E2E_P01ConfigType *config)
{
    if (!config)
        return E2E_E_INPUTERR_NULL;
    const int length = config->DataLength;
    const int counterOffset = config->CounterOffset;
    const int crcOffset = config->CRCOffset;
    // Length and offsets are in bits, at most 240 (30 bytes). The CRC fills a whole byte and the
    // counter a nibble, both inside the data and in different bytes, so the shortest accepted
    // length is 16. The functions below index data by these offsets without checking again.
    if (length > 240 || length % 8 != 0 || counterOffset % 4 != 0 || crcOffset % 8 != 0
        || crcOffset + 7 >= length || counterOffset + 3 >= length
        || crcOffset / 8 == counterOffset / 8) {
        return E2E_E_INPUTERR_WRONG;
    }
    return E2E_E_OK;
}

// The data ID goes in first, then the data without its CRC byte. The register starts at 0 and gets
// no final XOR.
std::uint8_t p01Crc(const E2E_P01ConfigType &config, std::uint8_t counter, const std::uint8_t *data)
{
    const std::uint8_t low = std::uint8_t(config.DataID & 0xFF);
    const std::uint8_t high = std::uint8_t(config.DataID >> 8);
    std::uint8_t crc = 0x00;
    switch (config.DataIDMode) {
    case E2E_P01_DATAID_BOTH:
        crc = crc8Step(crc, &low, 1);
        crc = crc8Step(crc, &high, 1);
        break;
    case E2E_P01_DATAID_LOW:
        crc = crc8Step(crc, &low, 1);
        break;
    default:
        // One ID byte per message, chosen by the counter's parity: for ID 0x1234 an even counter
        // takes 0x34, an odd one 0x12.
        crc = crc8Step(crc, counter % 2 == 0 ? &low : &high, 1);
        break;
    }
    const std::uint32_t crcByte = config.CRCOffset / 8;
    const std::uint32_t lastByte = config.DataLength / 8 - 1;
    // The bytes before and after the CRC byte. With 64 bits and CRCOffset 8, byte 0 goes in, then
    // the six bytes 2 to 7. A CRC in byte 0 makes the first part empty; one in the last byte
    // leaves out the second.
    crc = crc8Step(crc, data, crcByte);
    if (crcByte < lastByte)
        crc = crc8Step(crc, data + crcByte + 1, lastByte - crcByte);
    return crc;
}

std::uint8_t p01Counter(const E2E_P01ConfigType &config, const std::uint8_t *data)
{
    const std::uint8_t byte = data[config.CounterOffset / 8];
    // Offset 8 reads the low nibble of byte 1, offset 12 its high nibble.
    return config.CounterOffset % 8 == 0 ? byte & 0x0F : byte >> 4;
}

std::uint8_t p02ConfigError(const E2E_P02ConfigType *config)
{
    if (!config)
        return E2E_E_INPUTERR_NULL;
    const int length = config->DataLength;
    // Byte 0 holds the CRC and byte 1 the counter, hence at least 16 bits.
    if (length % 8 != 0 || length < 16 || length > 2048)
        return E2E_E_INPUTERR_WRONG;
    return E2E_E_OK;
}

std::uint8_t p02Crc(const E2E_P02ConfigType &config, std::uint8_t counter, const std::uint8_t *data)
{
    // Starts after the CRC byte. The ID byte for this counter value goes in last, so DataIDList
    // needs an entry for each index from 0 to 15.
    std::uint8_t crc = crc8H2FStep(0xFF, data + 1, config.DataLength / 8 - 1u);
    crc = crc8H2FStep(crc, &config.DataIDList[counter & 0x0F], 1);
    return std::uint8_t(crc ^ 0xFF);
}

// The sequence verdict shared by both profiles, after a good CRC.
void judgeCounter(E2E_ReceiverStateType *state, std::uint8_t received, std::uint8_t modulus,
                  std::uint8_t maxDeltaCounterInit)
{
    // The first good message only sets the reference for later ones. The caller must have set
    // WaitForFirstData for this to happen.
    if (state->WaitForFirstData) {
        state->WaitForFirstData = 0;
        state->MaxDeltaCounter = maxDeltaCounterInit;
        state->LastValidCounter = received;
        state->Status = E2E_STATUS_INITIAL;
        return;
    }
    const int last = state->LastValidCounter;
    // Steps forward from the last accepted counter, around the modulus. With modulus 15, last 14
    // and received 0 give 1; last 13 and received 1 give 1 + 15 - 13 = 3, so two messages were
    // lost.
    const int delta = received >= last ? received - last : received + modulus - last;
    if (delta == 1) {
        state->MaxDeltaCounter = maxDeltaCounterInit;
        state->LastValidCounter = received;
        state->LostData = 0;
        state->Status = E2E_STATUS_OK;
    } else if (delta == 0) {
        // A repeat leaves the reference and the allowed gap as they are.
        state->Status = E2E_STATUS_REPEATED;
    } else if (delta <= state->MaxDeltaCounter) {
        state->MaxDeltaCounter = maxDeltaCounterInit;
        state->LastValidCounter = received;
        state->LostData = std::uint8_t(delta - 1);
        state->Status = E2E_STATUS_OKSOMELOST;
    } else {
        // The reference stays at the last accepted message. As each check widens the allowed gap,
        // a later message can fit again.
        state->Status = E2E_STATUS_WRONGSEQUENCE;
    }
}

} // namespace

std::uint8_t E2E_P01Protect(const E2E_P01ConfigType *config, std::uint8_t *counter,
                            std::uint8_t *data)
{
    // Any non-zero code counts as an error, which relies on E2E_E_OK being 0.
    if (const std::uint8_t error = p01ConfigError(config))
        return error;
    if (!counter || !data)
        return E2E_E_INPUTERR_NULL;
    // Only the counter's nibble is replaced; the other nibble of that byte keeps its data.
    std::uint8_t &counterByte = data[config->CounterOffset / 8];
    const std::uint8_t value = *counter & 0x0F;
    if (config->CounterOffset % 8 == 0)
        counterByte = std::uint8_t((counterByte & 0xF0) | value);
    else
        counterByte = std::uint8_t((counterByte & 0x0F) | (value << 4));
    // Computed after the counter is in place, because the CRC covers it. The counter then moves on
    // for the next message, 14 being followed by 0, so a caller starting at 0 sends 0 first.
    data[config->CRCOffset / 8] = p01Crc(*config, *counter, data);
    *counter = std::uint8_t((*counter + 1) % 15);
    return E2E_E_OK;
}

std::uint8_t E2E_P01Check(const E2E_P01ConfigType *config, E2E_ReceiverStateType *state,
                          const std::uint8_t *data)
{
    if (const std::uint8_t error = p01ConfigError(config))
        return error;
    if (!state || !data)
        return E2E_E_INPUTERR_NULL;
    // The allowed gap widens by one per call, even without new data or with a bad CRC, up to 14,
    // the largest step modulo 15. With MaxDeltaCounterInit 1, the check right after an accepted
    // message allows 2, so one lost message passes.
    if (state->MaxDeltaCounter <= 13)
        ++state->MaxDeltaCounter;
    // The flag is read but not cleared here; keeping it up to date is the caller's part.
    if (!state->NewDataAvailable) {
        state->Status = E2E_STATUS_NONEWDATA;
        return E2E_E_OK;
    }
    const std::uint8_t received = p01Counter(*config, data);
    if (data[config->CRCOffset / 8] != p01Crc(*config, received, data)) {
        state->Status = E2E_STATUS_WRONGCRC;
        return E2E_E_OK;
    }
    judgeCounter(state, received, 15, config->MaxDeltaCounterInit);
    return E2E_E_OK;
}

std::uint8_t E2E_P02Protect(const E2E_P02ConfigType *config, std::uint8_t *counter,
                            std::uint8_t *data)
{
    if (const std::uint8_t error = p02ConfigError(config))
        return error;
    if (!counter || !data)
        return E2E_E_INPUTERR_NULL;
    *counter = std::uint8_t((*counter + 1) & 0x0F);
    // Unlike profile 1, the counter has been stepped before use: a caller starting at 0 sends 1
    // first, and 15 is followed by 0. The CRC comes last because it covers this byte.
    data[1] = std::uint8_t((data[1] & 0xF0) | *counter);
    data[0] = p02Crc(*config, *counter, data);
    return E2E_E_OK;
}

std::uint8_t E2E_P02Check(const E2E_P02ConfigType *config, E2E_ReceiverStateType *state,
                          const std::uint8_t *data)
{
    if (const std::uint8_t error = p02ConfigError(config))
        return error;
    if (!state || !data)
        return E2E_E_INPUTERR_NULL;
    // The same widening as in profile 1, capped at 15, the largest step modulo 16.
    if (state->MaxDeltaCounter <= 14)
        ++state->MaxDeltaCounter;
    if (!state->NewDataAvailable) {
        state->Status = E2E_STATUS_NONEWDATA;
        return E2E_E_OK;
    }
    const std::uint8_t received = data[1] & 0x0F;
    if (data[0] != p02Crc(*config, received, data)) {
        state->Status = E2E_STATUS_WRONGCRC;
        return E2E_E_OK;
    }
    judgeCounter(state, received, 16, config->MaxDeltaCounterInit);
    return E2E_E_OK;
}

namespace {

using Step = std::uint8_t (*)(std::uint8_t, const std::uint8_t *, std::uint32_t);

// The low byte goes first whatever the host's byte order: 0x1234 is fed as 0x34, 0x12. The step
// function decides the polynomial.
std::uint8_t feed16(Step step, std::uint8_t crc, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    return step(crc, bytes, 2);
}

std::uint8_t feed32(Step step, std::uint8_t crc, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8),
                                   std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
    return step(crc, bytes, 4);
}

std::uint8_t feed16Array(Step step, std::uint8_t crc, const std::int16_t *values, std::uint32_t count)
{
    // A null array or a count of 0 leaves the register unchanged. The cast keeps the bit pattern
    // of negative values: -2 is fed as 0xFE, 0xFF.
    for (std::uint32_t i = 0; values && i < count; ++i)
        crc = feed16(step, crc, std::uint16_t(values[i]));
    return crc;
}

std::uint8_t feed32Array(Step step, std::uint8_t crc, const std::int32_t *values, std::uint32_t count)
{
    for (std::uint32_t i = 0; values && i < count; ++i)
        crc = feed32(step, crc, std::uint32_t(values[i]));
    return crc;
}

} // namespace

// No final XOR, so a result can be passed as the start of the next call to continue over more
// data. Value 1 with start 0 gives 0x1D.
std::uint8_t E2E_CRC8u8(std::uint8_t value, std::uint8_t start)
{
    return crc8Step(start, &value, 1);
}

std::uint8_t E2E_CRC8u16(std::uint16_t value, std::uint8_t start)
{
    return feed16(crc8Step, start, value);
}

std::uint8_t E2E_CRC8u32(std::uint32_t value, std::uint8_t start)
{
    return feed32(crc8Step, start, value);
}

std::uint8_t E2E_CRC8u8Array(const std::uint8_t *data, std::uint32_t length, std::uint8_t start)
{
    return data ? crc8Step(start, data, length) : start;
}

std::uint8_t E2E_CRC8u16Array(const std::int16_t *values, std::uint32_t count, std::uint8_t start)
{
    return feed16Array(crc8Step, start, values, count);
}

std::uint8_t E2E_CRC8u32Array(const std::int32_t *values, std::uint32_t count, std::uint8_t start)
{
    return feed32Array(crc8Step, start, values, count);
}

// The H2F functions XOR their result with 0xFF but take start as it is, so to continue from an
// earlier result pass it XOR 0xFF. Value 0 with start 0 gives 0xFF.
std::uint8_t E2E_CRC8H2Fu8(std::uint8_t value, std::uint8_t start)
{
    return std::uint8_t(crc8H2FStep(start, &value, 1) ^ 0xFF);
}

std::uint8_t E2E_CRC8H2Fu16(std::uint16_t value, std::uint8_t start)
{
    return std::uint8_t(feed16(crc8H2FStep, start, value) ^ 0xFF);
}

std::uint8_t E2E_CRC8H2Fu32(std::uint32_t value, std::uint8_t start)
{
    return std::uint8_t(feed32(crc8H2FStep, start, value) ^ 0xFF);
}

std::uint8_t E2E_CRC8H2Fu8Array(const std::uint8_t *data, std::uint32_t length, std::uint8_t start)
{
    // Null data still gets the final XOR: the result is start XOR 0xFF.
    return std::uint8_t((data ? crc8H2FStep(start, data, length) : start) ^ 0xFF);
}

std::uint8_t E2E_CRC8H2Fu16Array(const std::int16_t *values, std::uint32_t count, std::uint8_t start)
{
    return std::uint8_t(feed16Array(crc8H2FStep, start, values, count) ^ 0xFF);
}

std::uint8_t E2E_CRC8H2Fu32Array(const std::int32_t *values, std::uint32_t count, std::uint8_t start)
{
    return std::uint8_t(feed32Array(crc8H2FStep, start, values, count) ^ 0xFF);
}
