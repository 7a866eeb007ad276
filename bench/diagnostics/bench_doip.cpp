// The DoIP client's receive path: 100 MB of diagnostic messages of 4 KB each,
// arriving in 1,460-byte TCP segments, taken apart and handed on as UDS
// answers. Buffering must stay linear: a few hundred MB/s at least.
#include <diagnostics/doipclient.h>
#include <diagnostics/doipmessage.h>

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

namespace {

const int MessageSize = 4096;
const qint64 StreamSize = 100LL * 1000 * 1000;
const int SegmentSize = 1460;

void DoIPClient_Receive100MBIn1460ByteSegments(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.uds.*=false"));
    QByteArray uds(MessageSize - DoIP::HeaderLength - 4, '\x5A');
    uds[0] = char(0x76); // positive answer to a transfer of data
    const QByteArray message = DoIP::diagnosticMessage(0x1001, 0x0E80, uds);
    // A window of whole messages, cut into segments across message borders.
    QByteArray window;
    for (int i = 0; i < SegmentSize; ++i)
        window += message;
    QList<QByteArray> segments;
    for (int at = 0; at < window.size(); at += SegmentSize)
        segments << window.mid(at, SegmentSize);

    qint64 total = 0;
    for (auto _ : state) {
        DoIPClient client(nullptr, 0);
        // Answers count only on a connection whose routing is active.
        client.setTargetAddress(0x1001);
        client.parseReceivedData(
            DoIP::encode(DoIP::RoutingActivationResponse, QByteArray::fromHex("0e80100110")));
        qint64 answers = 0;
        QObject::connect(&client, &UDSTPLayerBase::indication,
                         [&answers](const NetworkNotification_t &) { ++answers; });
        qint64 fed = 0;
        while (fed < StreamSize) {
            for (const QByteArray &segment : segments)
                client.parseReceivedData(segment);
            fed += window.size();
        }
        benchmark::DoNotOptimize(answers);
        state.counters["answers"] = double(answers);
        total += fed;
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(DoIPClient_Receive100MBIn1460ByteSegments)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
