// Frames flooded by our bus engine through the TCP link: message cutting,
// the data message's frame and HAL's classification into signals. Four
// saturated buses deliver under 100,000 frames a second in all; the link
// must carry at least 500,000.
#include <settings/settingsmanager.h>
#include <device/busengine.h>

#include "floodingengine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_busengine";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}


void BM_FloodThroughLink(benchmark::State &state)
{
    application();
    // As in a running program with the device log off.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false\ncorvane.device.info=false"));
    const qint64 frames = state.range(0);

    QProcess engine;
    const quint16 port = startFloodingEngine(engine, frames);
    if (port == 0) {
        state.SkipWithError("corvane-busengine did not start");
        return;
    }
    const LinkSettings settings(port, false);

    for (auto _ : state) {
        BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
        qint64 received = 0;
        QElapsedTimer clock;
        QObject::connect(&link, &HAL::normalFrame, [&](const QByteArray &) {
            if (received++ == 0)
                clock.start();
        });
        link.slotRefreshDevice(); // connect, register, list, open: the flood starts
        QElapsedTimer limit;
        limit.start();
        while (received < frames && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (received < frames) {
            state.SkipWithError("flood did not arrive");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * frames);

    engine.terminate();
    engine.waitForFinished(10000);
}

} // namespace

BENCHMARK(BM_FloodThroughLink)->Arg(500000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
