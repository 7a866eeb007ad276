// A read-DID answer split into the values of the DIDs asked: a plain
// answer of 20 DIDs, and answers of 64 KiB whose every byte pair is a DID
// of the list, near the cap on the places where a DID could begin, with
// lengths unknown or one of them known.

#include <diagnostics/readdidvalues.h>

#include <benchmark/benchmark.h>

namespace {

QList<DidEntry> didList(const QList<quint16> &dids)
{
    QList<DidEntry> entries;
    for (quint16 did : dids)
        entries.append({did, QString()});
    return entries;
}

void BM_TwentyDids(benchmark::State &state)
{
    QList<quint16> dids;
    QByteArray answer(1, char(0x62));
    for (int i = 0; i < 20; ++i) {
        const quint16 did = quint16(0xF180 + i);
        dids.append(did);
        answer.append(char(did >> 8)).append(char(did & 0xFF)).append("\x10\x20\x30\x40", 4);
    }
    const QList<DidEntry> entries = didList(dids);
    for (auto _ : state)
        benchmark::DoNotOptimize(readDidValues(answer, entries));
}
BENCHMARK(BM_TwentyDids)->Unit(benchmark::kMicrosecond);

// 0x62 and 65,535 bytes 0x01: every place holds DID 0x0101, four times in
// the list.
void BM_RepeatedBytes(benchmark::State &state)
{
    const bool oneKnown = state.range(0) != 0;
    const QByteArray answer = QByteArray(1, char(0x62)) + QByteArray(65535, char(0x01));
    QHash<quint16, int> lengths;
    if (oneKnown)
        lengths.insert(0x0101, 1000);
    const QList<DidEntry> entries = didList({0x0101, 0x0101, 0x0101, 0x0101});
    for (auto _ : state)
        benchmark::DoNotOptimize(readDidValues(answer, entries, lengths));
}
BENCHMARK(BM_RepeatedBytes)->ArgName("lengthKnown")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
