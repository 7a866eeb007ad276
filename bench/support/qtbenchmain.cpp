/*
 * Builds the Qt application, applies the log rules and runs the caller's preparation, then passes
 * the command line to Google Benchmark and runs what is registered.
 */
#include "qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>

#include <memory>

namespace CorvaneBench {

int runBenchmarks(int argc, char **argv, ApplicationKind kind, const QString &logRules,
                  const std::function<void()> &prepare)
{
    std::unique_ptr<QCoreApplication> application;
    if (kind == ApplicationKind::Widgets) {
        // Must precede the QApplication constructor, which picks the platform plugin.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (!logRules.isEmpty())
        QLoggingCategory::setFilterRules(logRules);
    if (prepare)
        prepare();

    // Qt's constructor has already removed its own options from argc and argv, so they are not
    // reported as unrecognized below.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace CorvaneBench
