// Offline replay in the replay thread, stepped without pacing: a log far
// denser than any real bus (200000 CAN frames 5 us apart, 500 identifiers
// of a 500-message DBC on CAN 1) is read by its reader thread, and every
// frame is taken from the list, decoded and delivered to a root block, as
// the tick loop does when its clock has run ahead. One iteration plays the
// log from its first frame to the end, the rewind included.
#include "qtbenchmain.h"
#include "canbinlog.h"

#include <device/hextext.h>
#include <logging/binlogwriter.h>
#include <logging/xreplayworker.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <simulation/xblock.h>


#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 200000;

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

QString denseLog()
{
    const QString path = dir().filePath(QStringLiteral("dense.bin"));
    if (QFile::exists(path))
        return path;
    // 5 us apart: 200 frames to each millisecond of the log's clock.
    writeCanBinLog(
        path, kFrames, [](int i) { return quint32(0x100 + (i * 7) % 500); },
        [](int i) { return QString::number(double(i / 200) / 1000.0, 'f', 3); });
    return path;
}

void loadDbc()
{
    const QString path = dir().filePath(QStringLiteral("bench.dbc"));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("VERSION \"\"\n\nBS_:\n\nBU_: Node\n\n");
        for (int m = 0; m < 500; ++m) {
            f.write(QStringLiteral("BO_ %1 Msg%1: 8 Node\n").arg(0x100 + m).toLatin1());
            for (int s = 0; s < 4; ++s) {
                f.write(QStringLiteral(" SG_ S%1_%2 : %3|16@1+ (0.5,0) [0|32767] \"unit\" Node\n")
                            .arg(m).arg(s).arg(s * 16).toLatin1());
            }
            f.write("\n");
        }
    }
    DataBaseManager::instance()->loadDbc(path, BusCan1);
}

void BM_OfflineReplayDecodeAndRoute(benchmark::State &state)
{
    const QString path = denseLog();
    loadDbc();
    XBlock root(nullptr, QStringLiteral("Network"), XBlock::RootBlock);
    qint64 routed = 0;
    qint64 signalCount = 0;
    XReplayWorker worker(nullptr, nullptr);
    worker.setRecordSink([&](int, FrameDataWrapper *wrapper) {
        signalCount += wrapper->data->signalValues.size();
        root.deliverFrame(wrapper, 0);
        ++routed;
    });
    ReplayFilter filter;
    filter.setDirection(ReplayFilter::Both);
    filter.setExclude(true);
    worker.loadFramesFromFile(path, &filter, 1);
    qint64 frames = 0;
    for (auto _ : state) {
        const qint64 before = routed;
        worker.setReplayState(ReplayStart);
        // Ends when the log's end has stopped and rewound the replay.
        while (worker.state() == ReplayStart)
            worker.replayStep(1);
        if (routed - before != kFrames) {
            state.SkipWithError(qPrintable(QStringLiteral("the log was not replayed whole: %1").arg(routed - before)));
            break;
        }
        frames += routed - before;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["signals/frame"] = routed ? double(signalCount) / double(routed) : 0.0;
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

// The project's send path, timed: what an online replay hands over, when.
class TimingProject : public IProject
{
public:
    TimingProject() : IProject(nullptr, QString()) { setRunState(IProject::Running); }
    void sendFrame(const XBusFrame *frame) override
    {
        const qint64 now = m_clock.nsecsElapsed();
        {
            QMutexLocker locker(&m_mutex);
            m_sent.append({frame->timestamp(), now});
        }
        IProject::sendFrame(frame);
    }
    QVector<QPair<qint64, qint64>> sent()
    {
        QMutexLocker locker(&m_mutex);
        return m_sent;
    }
    QElapsedTimer m_clock;

private:
    QMutex m_mutex;
    QVector<QPair<qint64, qint64>> m_sent;
};

// A measured run, not a test: 5000 frames 1 ms apart replayed online at
// 1,000 frames/s by the real tick loop (timerfd, SCHED_FIFO when allowed).
// Reports how far each send lies from the log's spacing, counted from the
// first frame's send.
void BM_OnlineReplayThousandPerSecond(benchmark::State &state)
{
    constexpr int kOnline = 5000;
    const QString path = dir().filePath(QStringLiteral("online.bin"));
    if (!QFile::exists(path)) {
        BINLogWriter writer(path, 0, 0);
        for (int i = 0; i < kOnline; ++i) {
            auto r = FrameDataPtr::create(QByteArray());
            r->frame = QSharedPointer<XBusFrame>::create(BusCan1, true, 0x123, QByteArray(8, char(i)));
            r->setTimeText(QString::number(i * 0.001, 'f', 3));
            r->id = 0x123;
            r->data = r->frame->data();
            r->setChannelText(busName(BusCan1));
            r->setIdText(hexNumberString(0x123));
            r->setDirText(QStringLiteral("Rx"));
            r->setLengthText(QStringLiteral("8"));
            r->setTypeText(r->frame->frameTypeName());
            writer.write(r.data());
        }
        writer.close();
    }
    std::vector<double> errorsUs;
    for (auto _ : state) {
        TimingProject project;
        project.m_clock.start();
        QThread thread;
        auto *worker = new XReplayWorker(&project, nullptr);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, worker, &XReplayWorker::run);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        ReplayFilter filter;
        filter.setDirection(ReplayFilter::Both);
        filter.setExclude(true);
        thread.start();
        QMetaObject::invokeMethod(worker, [worker, path, &filter] {
            worker->loadFramesFromFile(path, &filter, 1);
        }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(worker, [worker] { worker->replayModeChanged(true); },
                                  Qt::QueuedConnection);
        QMetaObject::invokeMethod(worker, [worker] { worker->setReplayState(ReplayStart); },
                                  Qt::QueuedConnection);
        QElapsedTimer waited;
        waited.start();
        while (project.sent().size() < kOnline && waited.elapsed() < 60000)
            QThread::msleep(50);
        worker->handleStopWork();
        thread.quit();
        thread.wait();
        const auto sent = project.sent();
        if (sent.size() != kOnline) {
            state.SkipWithError(qPrintable(QStringLiteral("not every frame was sent: %1").arg(sent.size())));
            break;
        }
        for (int i = 1; i < sent.size(); ++i)
            errorsUs.push_back(double(sent[i].second - sent[0].second) / 1000.0 - double(i) * 1000.0);
    }
    if (errorsUs.empty())
        return;
    std::vector<double> magnitudes;
    for (double e : errorsUs)
        magnitudes.push_back(std::abs(e));
    std::sort(magnitudes.begin(), magnitudes.end());
    const auto at = [&](double q) { return magnitudes[size_t(q * double(magnitudes.size() - 1))]; };
    state.counters["|error| p50 us"] = at(0.5);
    state.counters["|error| p99 us"] = at(0.99);
    state.counters["|error| max us"] = magnitudes.back();
}

} // namespace

BENCHMARK(BM_OnlineReplayThousandPerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineReplayDecodeAndRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Core,
                                       QStringLiteral("corvane.*.debug=false"));
}
