// One edit of a raw-parameter field holding a full 4,095-byte request:
// the text decoded, the request rebuilt by the service and the preview
// text made, without any widget.

#include <device/hextext.h>
#include <diagnostics/diagnosticpagetext.h>
#include <diagnostics/udsrawservices.h>

#include <benchmark/benchmark.h>

namespace {

void BM_RawDataTextEdit(benchmark::State &state)
{
    QByteArray bytes(4094, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    const QString text = hexByteString(bytes) + QStringLiteral(" 5");
    UdsWriteMemoryByAddress service(nullptr);
    service.setRequestId(0x7E0);
    for (auto _ : state) {
        service.setRequestParameters(DiagnosticPageText::bytesFromRawDataText(text, true));
        const QString preview = DiagnosticPageText::requestPreviewText(service.requestId(), service.rawData());
        benchmark::DoNotOptimize(preview.constData());
    }
}
BENCHMARK(BM_RawDataTextEdit)->Unit(benchmark::kMicrosecond);

} // namespace
