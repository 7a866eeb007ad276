// The candidate search runs in the GUI thread each time the bit-timing
// dialog opens: it walks every prescaler of the set, so it must stay far
// below anything a user could notice.
#include <device/canbittimingcal.h>

#include <QStringList>

#include <benchmark/benchmark.h>

#include <iterator>

namespace {

struct Request
{
    const char *set;
    uint bitRate;
    uint samplePoint;
};

// What users ask for: the common classic and CAN FD rates.
const Request kRequests[] = {
    {"flexcan_std", 500000, 875},  {"flexcan_std", 250000, 800},  {"flexcan_std", 125000, 875},
    {"flexcan_fda", 500000, 800},  {"flexcan_fda", 1000000, 800}, {"flexcan_fdd", 2000000, 750},
    {"flexcan_fdd", 4000000, 800}, {"flexcan_fdd", 5000000, 800},
};

void BM_CanBitTimingSearchCommonRates(benchmark::State &state)
{
    CANBitTimingCal cal(nullptr);
    QStringList sets;
    for (const Request &r : kRequests)
        sets << QString::fromLatin1(r.set);
    size_t found = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(kRequests); ++i) {
            const Request &r = kRequests[i];
            cal.calculate(sets.at(int(i)), r.bitRate, r.samplePoint, false, 710, 40000000);
            found += size_t(cal.candidates().size());
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(kRequests)));
}
BENCHMARK(BM_CanBitTimingSearchCommonRates)->Unit(benchmark::kMicrosecond);

} // namespace
