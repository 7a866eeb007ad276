// The ISO 15765-2 reassembly our engine's device and ECU run for every
// multi-frame message, and whole UDS exchanges one at a time through the
// client, the ISO 15765-2 transport, the device link, our engine and its
// ECU. The client's 2 ms queue steps bound the exchanges near 400 a second;
// a tester needs at least 150.
#include <diagnostics/iso15765.h>
#include <diagnostics/udsclient.h>
#include <ecu/isotpendpoint.h>

#include "enginelink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {

QCoreApplication &application()
{
    return BenchEngineLink::application("bench_isotp");
}

// The CAN frames of one message as a sender emits them, flow control
// answered at once.
QList<QByteArray> framesOf(const QByteArray &message)
{
    IsoTpEndpoint sender;
    QList<QByteArray> frames;
    sender.setFrameSink([&frames](const QByteArray &payload, bool) { frames.append(payload); });
    sender.send(message, 0);
    sender.receiveFrame(QByteArray::fromHex("3000000000000000"), 0);
    return frames;
}

void BM_IsoTpReassembly(benchmark::State &state)
{
    QByteArray message(int(state.range(0)), Qt::Uninitialized);
    for (int i = 0; i < message.size(); ++i)
        message[i] = char(i * 31 + 7);
    const QList<QByteArray> frames = framesOf(message);
    IsoTpEndpoint receiver;
    qint64 delivered = 0;
    receiver.setFrameSink([](const QByteArray &, bool) {});
    receiver.setMessageSink([&delivered](const QByteArray &m) { delivered += m.size(); });
    for (auto _ : state) {
        for (const QByteArray &frame : frames)
            receiver.receiveFrame(frame, 0);
    }
    if (delivered != qint64(state.iterations()) * message.size())
        state.SkipWithError("messages lost");
    state.counters["frames/s"] = benchmark::Counter(double(frames.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(qint64(state.iterations()) * message.size());
}
BENCHMARK(BM_IsoTpReassembly)->Arg(20)->Arg(1027)->Arg(4095);

void BM_ClientRoundTrip(benchmark::State &state)
{
    application();
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.*.debug=false\ncorvane.*.info=false"));
    const QByteArray request = state.range(0) == 0 ? QByteArray::fromHex("3e00")
                                                   : QByteArray::fromHex("22f190");
    BenchEngineLink::EngineLink link;
    if (link.error()) {
        state.SkipWithError(link.error());
        return;
    }

    ISO15765 transport(link.project(), 0);
    const ISO15765Config config = BenchEngineLink::ecuAddressing(0x7E0, 0x7E8);
    transport.setParameters(config, true);
    UDSClient client(&transport);
    QByteArray response;
    int failures = 0;
    for (auto _ : state) {
        if (client.request(0x7E0, request, response, false, 3000) != 0 || response.isEmpty())
            ++failures;
    }
    if (failures)
        state.SkipWithError("exchanges failed");
    state.counters["exchanges/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ClientRoundTrip)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
