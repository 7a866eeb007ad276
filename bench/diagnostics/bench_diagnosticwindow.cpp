// Opening the diagnostic window: the form with its 32 pages, the generated
// value lists, the validators, the models and the empty service tree.

#include "qtbenchmain.h"
#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/udscomboitems.h>
#include <project/projectstore.h>

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_DiagnosticWindowConstruction(benchmark::State &state)
{
    QTemporaryDir dir;
    ProjectStore store(dir.filePath(QStringLiteral("empty.pelm")));
    ProjectStoreNode *node = store.root()->child(QStringLiteral("DiagnosticWindow"));
    for (auto _ : state) {
        DiagnosticWindow window(QStringLiteral("DiagnosticWindow"), node, nullptr);
        benchmark::DoNotOptimize(&window);
    }
}
BENCHMARK(BM_DiagnosticWindowConstruction)->Unit(benchmark::kMillisecond);

// The lists alone, without the combo boxes they go into.
void BM_DiagnosticComboItemsBuild(benchmark::State &state)
{
    for (auto _ : state) {
        UdsComboItems items = UdsComboItems::build();
        benchmark::DoNotOptimize(items.codes.size());
    }
}
BENCHMARK(BM_DiagnosticComboItemsBuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       QString(), [] { CddData::instance()->clearServiceLists(); });
}
