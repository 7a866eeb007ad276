// E2E protection and CRCs per frame: what protecting or checking one payload
// costs. The FlexRay payload builder protects every frame it sends with
// Profile 1 over 8 to 64 bytes; 150,000 frames a second is the budget.
#include <simulation/crc.h>
#include <simulation/e2e.h>

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace {

// The fixed seed makes the bytes the same on every run, so timings compare between runs. The 256
// bytes cover the longest length registered below.
std::array<std::uint8_t, 256> randomPayload()
{
    std::mt19937 random(7);
    std::array<std::uint8_t, 256> data;
    for (std::uint8_t &byte : data)
        byte = std::uint8_t(random());
    return data;
}

// Times one routine over the first length bytes of the payload. The routine is a template
// parameter, so the compiler can inline the lambda and no indirect call is added to the measured
// cost.
template <typename Routine>
void crcPerFrame(benchmark::State &state, Routine routine)
{
    auto data = randomPayload();
    const auto length = std::uint32_t(state.range(0));
    std::uint32_t sink = 0;
    for (auto _ : state) {
        sink += routine(data.data(), length);
        // Feeding the low byte of the running sum back in makes each call depend on the one
        // before, so the compiler cannot hoist the call out of the loop.
        data[0] = std::uint8_t(sink); // a new payload each time
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * length);
}

void BM_Crc8PerFrame(benchmark::State &state)
{
    // In the AUTOSAR CRC interface the last argument marks a first call, for which the start value
    // 0 is ignored, so each pass computes a complete CRC.
    crcPerFrame(state, [](const std::uint8_t *d, std::uint32_t n) { return Crc_CalculateCRC8(d, n, 0, 1); });
}
void BM_Crc8H2FPerFrame(benchmark::State &state)
{
    crcPerFrame(state, [](const std::uint8_t *d, std::uint32_t n) { return Crc_CalculateCRC8H2F(d, n, 0, 1); });
}
void BM_Crc16PerFrame(benchmark::State &state)
{
    crcPerFrame(state, [](const std::uint8_t *d, std::uint32_t n) { return Crc_CalculateCRC16(d, n, 0, 1); });
}
void BM_Crc32PerFrame(benchmark::State &state)
{
    crcPerFrame(state, [](const std::uint8_t *d, std::uint32_t n) { return Crc_CalculateCRC32(d, n, 0, 1); });
}

// The FlexRay payload builder's configuration: counter in byte 1, CRC in
// byte 0, both data-id bytes.
void BM_E2EP01ProtectPerFrame(benchmark::State &state)
{
    auto data = randomPayload();
    // Offsets and length are in bits: counter offset 8 is byte 1, and an argument of 30 gives 30 *
    // 8 = 240.
    const E2E_P01ConfigType config = {8, 0, 0x1234, E2E_P01_DATAID_BOTH,
                                      std::uint16_t(state.range(0) * 8), 5};
    // Lives outside the loop so that the sender's counter carries over from frame to frame.
    std::uint8_t counter = 0;
    for (auto _ : state) {
        E2E_P01Protect(&config, &counter, data.data());
        benchmark::DoNotOptimize(data[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_E2EP01CheckPerFrame(benchmark::State &state)
{
    auto data = randomPayload();
    const E2E_P01ConfigType config = {8, 0, 0x1234, E2E_P01_DATAID_BOTH,
                                      std::uint16_t(state.range(0) * 8), 5};
    std::uint8_t counter = 0;
    // Protected once, outside the timing, so the check gets a valid CRC. The buffer then stays as
    // it is, so passes after the first see a counter already received.
    E2E_P01Protect(&config, &counter, data.data());
    E2E_ReceiverStateType receiver = {0, 0, 1, 1, 0, E2E_STATUS_NONEWDATA};
    for (auto _ : state) {
        E2E_P01Check(&config, &receiver, data.data());
        benchmark::DoNotOptimize(receiver.Status);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_E2EP02ProtectPerFrame(benchmark::State &state)
{
    auto data = randomPayload();
    E2E_P02ConfigType config = {std::uint16_t(state.range(0) * 8), {}, 5};
    // Profile 2 picks a data id by counter value, so all 16 entries are filled. They run from 0 to
    // 15 * 17 = 255, which still fits a byte.
    for (int i = 0; i < 16; ++i)
        config.DataIDList[i] = std::uint8_t(i * 17);
    std::uint8_t counter = 0;
    for (auto _ : state) {
        E2E_P02Protect(&config, &counter, data.data());
        benchmark::DoNotOptimize(data[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_E2EP02CheckPerFrame(benchmark::State &state)
{
    auto data = randomPayload();
    E2E_P02ConfigType config = {std::uint16_t(state.range(0) * 8), {}, 5};
    for (int i = 0; i < 16; ++i)
        config.DataIDList[i] = std::uint8_t(i * 17);
    std::uint8_t counter = 0;
    E2E_P02Protect(&config, &counter, data.data());
    E2E_ReceiverStateType receiver = {0, 0, 1, 1, 0, E2E_STATUS_NONEWDATA};
    for (auto _ : state) {
        E2E_P02Check(&config, &receiver, data.data());
        benchmark::DoNotOptimize(receiver.Status);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Crc8PerFrame)->Arg(8)->Arg(64);
BENCHMARK(BM_Crc8H2FPerFrame)->Arg(8)->Arg(64);
BENCHMARK(BM_Crc16PerFrame)->Arg(8)->Arg(64);
BENCHMARK(BM_Crc32PerFrame)->Arg(8)->Arg(64);
// 30 bytes are 240 bits, the longest data Profile 1 allows.
BENCHMARK(BM_E2EP01ProtectPerFrame)->Arg(8)->Arg(30);
BENCHMARK(BM_E2EP01CheckPerFrame)->Arg(8)->Arg(30);
// 256 bytes use the whole payload buffer; a larger argument needs a larger array in randomPayload.
BENCHMARK(BM_E2EP02ProtectPerFrame)->Arg(8)->Arg(64)->Arg(256);
BENCHMARK(BM_E2EP02CheckPerFrame)->Arg(8)->Arg(64)->Arg(256);
