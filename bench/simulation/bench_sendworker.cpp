// The cyclic sender: the cost of one pass over a block's messages and of
// each hand-over to the project, the accuracy of its 1 ms pacing over ten
// seconds (with and without SCHED_FIFO), and what twenty idle senders cost.
#include "qtbenchmain.h"
#include <device/xframedata.h>
#include <project/iproject.h>
#include <simulation/xblock.h>
#include <simulation/xsendworker.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec at = {};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
}

qint64 cpuNs(clockid_t clock)
{
    timespec at = {};
    clock_gettime(clock, &at);
    return qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
}

XFrameData message(quint32 id, int cycle, int limit = 0)
{
    XFrameData frame;
    frame.setId(id);
    frame.setData(QByteArray(8, char(id)));
    frame.setEnabled(true);
    FrameSendTiming timing;
    timing.cycleTime = cycle;
    timing.sendLimit = limit;
    frame.sendTimings().append(timing);
    return frame;
}

// Stands in for the device link: a receiver in a thread of its own that
// takes the queued copies the project emits, as HAL does.
class LinkSink : public QObject
{
public:
    std::atomic<qint64> received{0};
    void take(const XBusFrame &) { received.fetch_add(1, std::memory_order_relaxed); }
};

struct ProjectWithLink
{
    ProjectWithLink()
    {
        project.setRunState(IProject::Running);
        sink.moveToThread(&thread);
        QObject::connect(&project, &Project::sigSendFrame, &sink, &LinkSink::take, Qt::QueuedConnection);
        thread.start();
    }
    ~ProjectWithLink()
    {
        thread.quit();
        thread.wait();
    }
    IProject project{nullptr, QString()};
    LinkSink sink;
    QThread thread;
};

// A block of 300 messages with the cycle times of a typical body network;
// each pass moves time by one tick, as the loop does.
void BM_SendPass300Messages(benchmark::State &state)
{
    ProjectWithLink link;
    XBlock block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock);
    const int cycles[] = {10, 20, 50, 100, 200, 500, 1000};
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) {
        XFrameData frame = message(quint32(0x100 + i), cycles[i % 7]);
        frame.sendTimings().first().elapsed = qint64(random() % quint32(cycles[i % 7]));
        block.messages()->append(frame);
    }
    XSendWorker worker(block.messages(), &link.project, &block);
    qint64 handedOver = 0;
    for (auto _ : state) {
        QMutexLocker locker(block.messageMutex());
        handedOver += worker.sendDue(XSendWorker::tickPeriodMs());
    }
    state.counters["handOversPerPass"] = double(handedOver) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// The walk alone: 300 messages, none due.
void BM_SendPass300MessagesNothingDue(benchmark::State &state)
{
    IProject project(nullptr, QString());
    XBlock block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock);
    for (int i = 0; i < 300; ++i)
        block.messages()->append(message(quint32(0x100 + i), 1 << 30));
    XSendWorker worker(block.messages(), &project, &block);
    for (auto _ : state) {
        QMutexLocker locker(block.messageMutex());
        benchmark::DoNotOptimize(worker.sendDue(XSendWorker::tickPeriodMs()));
    }
    state.SetItemsProcessed(state.iterations() * 300);
}

// Every message due on every pass: the per-frame cost of a hand-over,
// through the project's copy and the queued signal to the link's thread.
void BM_SendHandOverPerFrame(benchmark::State &state)
{
    ProjectWithLink link;
    XBlock block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock);
    for (int i = 0; i < 300; ++i)
        block.messages()->append(message(quint32(0x100 + i), 0));
    XSendWorker worker(block.messages(), &link.project, &block);
    qint64 handedOver = 0;
    for (auto _ : state) {
        QMutexLocker locker(block.messageMutex());
        handedOver += worker.sendDue(XSendWorker::tickPeriodMs());
        // Let the link keep up, so the queue stays as short as in the program.
        state.PauseTiming();
        while (link.sink.received.load() < handedOver)
            QThread::yieldCurrentThread();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(handedOver);
}

// Notes the time of every hand-over, per message.
class TimingProject : public IProject
{
public:
    explicit TimingProject(const std::vector<quint32> &ids) : IProject(nullptr, QString())
    {
        for (quint32 id : ids) {
            m_ids.push_back(id);
            m_times.emplace_back();
            m_times.back().reserve(20000);
        }
    }
    void sendFrame(const XBusFrame *frame) override
    {
        const qint64 now = monotonicNs();
        for (size_t i = 0; i < m_ids.size(); ++i) {
            if (m_ids[i] == frame->id() && m_times[i].size() < m_times[i].capacity())
                m_times[i].push_back(now);
        }
    }
    const std::vector<qint64> &times(size_t index) const { return m_times[index]; }

private:
    std::vector<quint32> m_ids;
    std::vector<std::vector<qint64>> m_times;
};

class RunningSender
{
public:
    RunningSender(XBlock *block, IProject *project, bool realtime)
    {
        m_worker = new XSendWorker(block->messages(), project, block);
        m_worker->setRealtimeWanted(realtime);
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, m_worker, &XSendWorker::run);
        QObject::connect(m_worker, &XSendWorker::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
    }
    ~RunningSender()
    {
        QMetaObject::invokeMethod(m_worker, "stopThread", Qt::QueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool isRealtime() const { return m_worker && m_worker->isRealtime(); }

private:
    QThread m_thread;
    QPointer<XSendWorker> m_worker;
};

// One block for ten seconds with messages of 1, 10 and 100 ms: the error of
// each period (p50, p99, max) and the mean period against the cycle.
void BM_PacingOneBlockTenSeconds(benchmark::State &state)
{
    const bool realtime = state.range(0) != 0;
    const int cycles[] = {1, 10, 100};
    for (auto _ : state) {
        TimingProject project({1, 10, 100});
        XBlock block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock);
        for (int cycle : cycles)
            block.messages()->append(message(quint32(cycle), cycle));
        bool granted = false;
        {
            RunningSender sender(&block, &project, realtime);
            QThread::msleep(100);
            granted = sender.isRealtime();
            QThread::sleep(10);
        }
        state.counters["fifo"] = granted ? 1 : 0;
        for (size_t i = 0; i < 3; ++i) {
            const std::vector<qint64> &times = project.times(i);
            if (times.size() < 3)
                continue;
            const qint64 cycleNs = qint64(cycles[i]) * 1000000;
            std::vector<qint64> errors;
            for (size_t k = 1; k < times.size(); ++k)
                errors.push_back(std::llabs(times[k] - times[k - 1] - cycleNs));
            std::sort(errors.begin(), errors.end());
            const std::string name = "c" + std::to_string(cycles[i]) + "ms_";
            state.counters[name + "p50us"] = double(errors[errors.size() / 2]) / 1000.0;
            state.counters[name + "p99us"] = double(errors[errors.size() * 99 / 100]) / 1000.0;
            state.counters[name + "maxus"] = double(errors.back()) / 1000.0;
            const double mean = double(times.back() - times.front()) / double(times.size() - 1);
            state.counters[name + "meanErrPct"] = (mean - double(cycleNs)) / double(cycleNs) * 100.0;
        }
    }
}

// Twenty blocks' senders with nothing due: what their 1 ms wakes cost.
void BM_TwentyIdleSendersCpu(benchmark::State &state)
{
    for (auto _ : state) {
        IProject project(nullptr, QString());
        std::vector<std::unique_ptr<XBlock>> blocks;
        std::vector<std::unique_ptr<RunningSender>> senders;
        for (int b = 0; b < 20; ++b) {
            blocks.push_back(std::make_unique<XBlock>(nullptr, QStringLiteral("Block%1").arg(b),
                                                      XBlock::GeneratorBlock));
            for (int m = 0; m < 30; ++m)
                blocks.back()->messages()->append(message(quint32(m), 24 * 3600 * 1000));
            senders.push_back(std::make_unique<RunningSender>(blocks.back().get(), &project, true));
        }
        QThread::msleep(200);
        const qint64 cpuBefore = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        const qint64 wallBefore = monotonicNs();
        QThread::sleep(3);
        const double cpu = double(cpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore);
        const double wall = double(monotonicNs() - wallBefore);
        senders.clear();
        state.counters["cpuPctOfOneCore"] = cpu / wall * 100.0;
        state.counters["usPerSenderTick"] = cpu / 20.0 / (wall / 1e6) / 1000.0;
    }
}

} // namespace

BENCHMARK(BM_SendPass300Messages);
BENCHMARK(BM_SendPass300MessagesNothingDue);
BENCHMARK(BM_SendHandOverPerFrame);
BENCHMARK(BM_PacingOneBlockTenSeconds)->ArgName("fifo")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyIdleSendersCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Core,
                                       QStringLiteral("corvane.*.debug=false"));
}
