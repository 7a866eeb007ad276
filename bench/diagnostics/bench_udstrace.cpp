// The UDS trace on its two roads: records appended to the trace model while
// a table view shows it, and the records of whole group runs (0 ms delay
// jobs, no client) travelling from the send thread through the service
// model's queued signals into the trace.
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracefeed.h>
#include <diagnostics/udstracemodel.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTableView>

#include <thread>

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_udstrace";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

UdsLogFormat readRecord(int i)
{
    UdsLogFormat log;
    log.time = QDateTime::currentDateTime();
    log.direction = i & 1;
    log.id = (i & 1) ? 0x7E8 : 0x7E0;
    log.serviceId = 0x22;
    log.data = (i & 1) ? QByteArray::fromHex("62F19057565744") : QByteArray::fromHex("22F190");
    return log;
}

void BM_TraceAppendWithView(benchmark::State &state)
{
    application();
    UdsTraceModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(800, 400);
    view.show();
    int i = 0;
    for (auto _ : state) {
        model.handleUdsLogInfo(readRecord(i++));
        if ((i & 1023) == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_TraceAppendWithView)->Unit(benchmark::kMicrosecond)->Iterations(200000);

// 50 groups of 20 zero-length delay jobs, each group launched when the last
// has ended; every job logs a start and an end record.
void BM_GroupRunsIntoTrace(benchmark::State &state)
{
    application();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    qint64 records = 0;
    for (auto _ : state) {
        ServiceModel model(nullptr);
        UdsTraceModel trace;
        QObject::connect(&model, &ServiceModel::sighandleServiceLogInfo, &trace,
                         &UdsTraceModel::handleUdsLogInfo, Qt::QueuedConnection);
        QList<ServiceTreeItem *> groups;
        for (int g = 0; g < 50; ++g) {
            ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G%1").arg(g), 0);
            for (int s = 0; s < 20; ++s) {
                ServiceRecord record;
                record.serviceId = 0xFE;
                record.name = QStringLiteral("Delay");
                model.insertService(record, group, group->childCount() - 1);
                static_cast<UdsDelayService *>(group->child(s)->service())->setDelay(0);
            }
            groups.append(group);
        }
        QEventLoop loop;
        int next = 0;
        QObject::connect(&model, &ServiceModel::allServiceSent, &loop, [&] {
            if (next < groups.size())
                model.launchItem(groups.at(next++));
            else
                loop.quit();
        });
        model.launchItem(groups.at(next++));
        loop.exec();
        QCoreApplication::processEvents();
        records += trace.rowCount();
    }
    state.SetItemsProcessed(records);
    state.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GroupRunsIntoTrace)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 100,000 records of a read-DID service's run as the diagnostic window takes
// them: posted from another thread, as the send thread's records are, into
// the trace row, the DID value and the shown table that follows the last
// row. The event loop takes what has arrived in each turn; the table
// scrolls (and repaints) once per turn, not once per record.
void BM_WindowTraceRecords(benchmark::State &state)
{
    application();
    const int count = 100000;
    qint64 records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        UdsTraceModel model;
        QTableView view;
        view.setModel(&model);
        view.resize(800, 400);
        view.show();
        UdsTraceFeed feed(&model, &view);
        UdsReadDataByIdentifier service(nullptr);
        service.setDataIdentifiers({DidEntry{0xF190, QString()}});
        QCoreApplication::processEvents();
        state.ResumeTiming();
        std::thread sender([&feed, &service, count] {
            for (int i = 0; i < count; ++i) {
                UdsLogFormat log = readRecord(i);
                log.service = &service;
                QMetaObject::invokeMethod(&feed, [&feed, log] { feed.handleRecord(log); },
                                          Qt::QueuedConnection);
            }
        });
        while (model.rowCount() < count || feed.follower()->isPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        sender.join();
        records += model.rowCount();
        if (service.dataIdentifiers().at(0).value != QLatin1String("57565744"))
            state.SkipWithError("the DID value did not arrive");
        state.counters["scrolls"] = feed.follower()->scrollCount();
    }
    state.SetItemsProcessed(records);
}
BENCHMARK(BM_WindowTraceRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
