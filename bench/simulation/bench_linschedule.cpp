// How evenly the LIN master spaces its headers: a schedule table of one
// frame slot, run against a project that notes when each header is handed
// to its send path. The slot delay is the only pacing, so the spacing is
// the delay (or the 12 ms floor) plus what building and handing over a
// header costs, plus the sleep's overshoot.

#include "qtbenchmain.h"
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <simulation/linsendframethread.h>
#include <simulation/scheduletablemodel.h>

#include <ldfcore/ldfnetwork.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <time.h>
#include <vector>

namespace {

// The monotonic clock does not jump when the wall clock is set, so differences between two
// readings are true intervals.
qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Records a timestamp per header on the sending thread while the benchmark thread polls count()
// and later copies times(); the mutex guards the vector between them.
class TimingProject : public IProject
{
public:
    TimingProject() : IProject(nullptr, QString()) { setRunState(IProject::Running); }
    void sendFrame(const XBusFrame *frame) override
    {
        {
            // The lock ends before the base class call, so forwarding a frame never holds up a
            // reader. The time is taken first, which keeps this header's own forwarding out of its
            // timestamp.
            QMutexLocker locker(&m_mutex);
            m_times.push_back(monotonicNs());
        }
        IProject::sendFrame(frame);
    }
    std::vector<qint64> times()
    {
        QMutexLocker locker(&m_mutex);
        return m_times;
    }
    size_t count()
    {
        QMutexLocker locker(&m_mutex);
        return m_times.size();
    }

private:
    QMutex m_mutex;
    std::vector<qint64> m_times;
};

// Door, a slave, publishes the only frame, so the master sends just its header. The stream is
// destroyed before the file and flushes its text into it.
bool writeLdf(const QString &path, int delay)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "LIN_description_file;\nLIN_protocol_version = \"2.1\";\n"
           "LIN_language_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
           "Nodes {\n  Master: BCM, 5 ms, 0.1 ms;\n  Slaves: Door;\n}\n"
           "Signals {\n  Door_Lock: 8, 0, Door, BCM;\n}\n"
           "Frames {\n  Door_Status: 0x21, Door, 1 {\n    Door_Lock, 0;\n  }\n}\n"
           "Schedule_tables {\n  Run {\n    Door_Status delay "
        << delay << " ms;\n  }\n}\n";
    return true;
}

// Arg: the slot delay in ms. 200 headers.
void BM_HeaderSpacing(benchmark::State &state)
{
    const int delay = int(state.range(0));
    const size_t headers = 200;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spacing.ldf"));
    if (!writeLdf(path, delay)) {
        state.SkipWithError("cannot write the LDF");
        return;
    }
    DataBaseManager::instance()->loadLdf(path, BusLin1);
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(BusLin1);
    if (!network) {
        state.SkipWithError("the LDF did not load");
        return;
    }
    for (auto _ : state) {
        // Declared before the model, so it is destroyed after it and outlives the model's use of
        // it.
        TimingProject project;
        ScheduleTableModel model(&project, BusLin1);
        model.addScheduleTable(network->scheduleTables.first());
        model.startSchedule();
        // 200 gaps need 201 timestamps. Polling every 5 ms can let a few more in, so the figures
        // below use the real sizes.
        while (project.count() < headers + 1)
            QThread::msleep(5);
        model.stopSchedule();
        // Once the thread has ended no more headers are added, and the copy below is complete.
        model.thread()->wait();
        const std::vector<qint64> times = project.times();
        std::vector<double> gaps;
        for (size_t k = 1; k < times.size(); ++k)
            gaps.push_back(double(times[k] - times[k - 1]) / 1e6);
        double sum = 0.0;
        for (double gap : gaps)
            sum += gap;
        const double mean = sum / double(gaps.size());
        double squares = 0.0;
        for (double gap : gaps)
            squares += (gap - mean) * (gap - mean);
        // The minimum, percentile and maximum are read by position and need sorted gaps; the mean
        // and squares above do not depend on order.
        std::sort(gaps.begin(), gaps.end());
        state.counters["meanMs"] = mean;
        state.counters["sdMs"] = std::sqrt(squares / double(gaps.size() - 1));
        state.counters["minMs"] = gaps.front();
        // With 200 gaps the index is 200 * 99 / 100 = 198, so only one gap ranks above it.
        state.counters["p99Ms"] = gaps[gaps.size() * 99 / 100];
        state.counters["maxMs"] = gaps.back();
        state.counters["headers"] = double(gaps.size());
    }
    // Unloaded only after the loop, because each iteration takes its table from the network.
    DataBaseManager::instance()->unloadLdf(BusLin1);
}

void quietInfo(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // One "send frame" line per header would be all the output.
    if (type == QtInfoMsg || type == QtDebugMsg)
        return;
    fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

// One iteration already holds 200 gaps, about 2.4 s at 12 ms and 10 s at 50 ms. Real time is used
// because the waiting is mostly sleep, which CPU time would miss.
BENCHMARK(BM_HeaderSpacing)->ArgName("delayMs")->Arg(12)->Arg(50)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Core,
                                       QString(), [] { qInstallMessageHandler(quietInfo); });
}
