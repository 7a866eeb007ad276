// A live trace window shown (offscreen) while a bus floods it at 100,000
// frames a second, as its block hands it batches from another thread, with
// the window's log switch off and logging to ASC and to BLF. What the user
// feels is the event loop: the longest time it did not come round (a
// window that does not paint meanwhile) and the memory the process takes.
// Logging must keep both within half again of the window without a log.
//
// The slow-disk cases log 40,000 frames a second to ASC, which needs about
// 3.2 MB/s, on a disk that takes 1 MB/s (writes to the log file are held
// back to that rate), and on the normal disk for comparison: memory must
// stay bounded, the loop must keep coming round, and Log off must answer.
//
// The ending cases go on from the slow disk's: while the flood runs, Log off
// and Log on to a second file on the normal disk (the first still being
// finished), a second more of flood, then the window closed while its log
// is far behind, as a box deleted, another project opened or Quit close it.
// The pulse runs throughout: the longest gap is what the user felt of the
// switch and of the close; finish_ms is how long the files took behind.
//
// The box-log case floods the receive path itself: the dispatcher takes a
// millisecond's device frames at a time (processBatch, in a thread of its
// own) while the CAN 1 root box logs ASC to the slow disk. What the user
// feels is every window and log behind the receive path: the longest one
// batch took (longest_batch_ms) and how far the path fell behind the bus at
// worst (lag_max_ms). A box log must hold neither to the disk's pace. Its
// cost on the receive path, in instructions a frame, is that of the case
// with the box logging on the normal disk less that of the box not logging
// (frames_fed frames each run):
//   valgrind --tool=callgrind --toggle-collect='XFrameDispatcher::processBatch*'
//       bench_tracewindowlog --benchmark_filter='BoxLog.*/boxlog:1'
//
// Run alone per case for a clean memory figure, e.g.
//   taskset -c 2,3 bench_tracewindowlog --benchmark_filter='/log:2'
#include "qtbenchmain.h"
#include "measurebounds.h"

#include "loadaverage.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <project/framedata.h>
#include <project/xframedispatcher.h>
#include <settings/settingsmanager.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

// The slow disk: writes to a file whose name ends in kSlowSuffix are held
// back to kSlowDiskBytesPerSecond, wherever in the program they are made.
namespace {

const char kSlowSuffix[] = ".slowdisk.asc";
constexpr double kSlowDiskBytesPerSecond = 1024 * 1024;
std::atomic<bool> g_slowDisk{false};
std::atomic<qint64> g_slowBytes{0};
std::chrono::steady_clock::time_point g_slowStart;

bool isSlowFile(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    const size_t suffix = sizeof kSlowSuffix - 1;
    return n > ssize_t(suffix) && std::memcmp(target + n - suffix, kSlowSuffix, suffix) == 0;
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (g_slowDisk.load() && fd > 2 && isSlowFile(fd)) {
        const qint64 total = g_slowBytes.fetch_add(qint64(count)) + qint64(count);
        const auto due = g_slowStart + std::chrono::microseconds(
                                           qint64(double(total) * 1e6 / kSlowDiskBytesPerSecond));
        std::this_thread::sleep_until(due);
    }
    return real(fd, buffer, count);
}

namespace {

constexpr int BatchesPerSecond = 1000;

// The resident set of the process, in MB.
double residentMb()
{
    return qMax<qint64>(0, statusKiB("VmRSS:")) / 1024.0;
}

// Frames as the dispatcher makes them: texts derived from the numbers on
// request, the time in ms of the measurement's time line.
FrameDataWrapper busFrame(quint64 n, qint64 timeMs, qint64 lineStartMs)
{
    QByteArray payload(8, '\0');
    for (int b = 0; b < 8; ++b)
        payload[b] = char(n >> (b * 4));
    const quint32 id = 0x100 + quint32(n % 200);
    auto record = FrameDataPtr::create(QByteArray());
    record->frame = QSharedPointer<XBusFrame>::create(BusCan1, false, id, payload);
    record->id = id;
    record->data = payload;
    record->time = timeMs;
    record->timeLine = 1;
    record->timeLineStartMs = lineStartMs;
    record->markDecoded();
    return FrameDataWrapper{record, true};
}

// A flood from a thread of its own, a tick a millisecond: each tick hands
// on the frames due by then, so that a late tick makes up its frames (the
// bus does not wait). feed(from, to, due, begin) runs in that thread.
class PacedFlood
{
public:
    using Clock = std::chrono::steady_clock;
    using Feed = std::function<void(quint64 from, quint64 to, Clock::time_point due, Clock::time_point begin)>;

    PacedFlood(int framesPerSecond, Feed feed) : m_framesPerSecond(framesPerSecond), m_feed(std::move(feed)) {}
    ~PacedFlood() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    quint64 fed() const { return m_fed.load(); }

private:
    void run()
    {
        const auto begin = Clock::now();
        quint64 n = 0;
        for (int tick = 1; !m_stop; ++tick) {
            const auto due = begin + std::chrono::microseconds(tick * 1000000 / BatchesPerSecond);
            std::this_thread::sleep_until(due);
            const quint64 wanted = quint64(tick) * quint64(m_framesPerSecond) / BatchesPerSecond;
            m_feed(n, wanted, due, begin);
            n = wanted;
            m_fed = n;
        }
    }

    const int m_framesPerSecond;
    const Feed m_feed;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_fed{0};
};

// Each tick's frames go to the window in one batch, handed over by a
// queued call as a block does.
PacedFlood::Feed feedWindow(TraceWindow *window)
{
    const qint64 lineStart = QDateTime::currentMSecsSinceEpoch();
    return [window, lineStart](quint64 from, quint64 to, PacedFlood::Clock::time_point,
                               PacedFlood::Clock::time_point begin) {
        FrameBatch batch;
        batch.reserve(int(to - from));
        const qint64 ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(PacedFlood::Clock::now() - begin).count();
        for (quint64 n = from; n < to; ++n)
            batch.append(busFrame(n, ms, lineStart));
        QMetaObject::invokeMethod(window, [window, batch] { window->appendFrames(batch); }, Qt::QueuedConnection);
    };
}

void BM_TraceWindowLog(benchmark::State &state)
{
    const int log = int(state.range(0)); // 0 none, 1 ASC, 2 BLF
    const int seconds = int(state.range(1));
    const int framesPerSecond = int(state.range(2)) * 1000;
    const bool slowDisk = state.range(3) != 0;
    const bool ending = state.range(4) != 0;
    QTemporaryDir dir;
    for (auto _ : state) {
        const double rssBefore = residentMb();
        auto *window = new TraceWindow(nullptr, BusCan1, QStringLiteral("Bench@0"));
        window->resize(1200, 700);
        window->show();
        const QString path = dir.filePath(log == 2 ? QStringLiteral("trace.blf")
                                          : slowDisk ? QStringLiteral("trace") + QLatin1String(kSlowSuffix)
                                                     : QStringLiteral("trace.asc"));
        g_slowBytes = 0;
        g_slowStart = std::chrono::steady_clock::now();
        g_slowDisk = slowDisk;
        window->setSaveFileChooser(
            [path](QWidget *, const QString &, const QString &, const QString &) { return path; });
        window->setErrorReporter([](QWidget *, const QString &text) {
            qWarning("%s", qPrintable(text));
        });
        if (log != 0) {
            window->logAction()->setChecked(true);
            window->on_actionLogMessages_triggered();
        }
        QCoreApplication::processEvents();

        // The event loop's pulse: a 1 ms timer whose longest pause is the
        // longest the window could not paint.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longestGapNs = 0;
        double rssMax = rssBefore;
        int samples = 0;
        QTimer pulse;
        pulse.setTimerType(Qt::PreciseTimer);
        pulse.setInterval(1);
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGapNs = qMax(longestGapNs, now - last);
            last = now;
            if (++samples % 100 == 0)
                rssMax = qMax(rssMax, residentMb());
        });
        PacedFlood flood(framesPerSecond, feedWindow(window));
        last = clock.nsecsElapsed();
        pulse.start();
        flood.start();
        while (clock.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Every frame the window took in is logged: nothing is filtered.
        quint64 taken = 0;
        for (const FrameInfo &info : qAsConst(window->traceModel()->frameInfos()))
            taken += quint64(info.count);
        qint64 switchNs = 0;
        qint64 closeNs = 0;
        qint64 finishNs = 0;
        const QString secondPath = dir.filePath(QStringLiteral("second.asc"));
        if (ending) {
            // Log off and Log on to a file on the normal disk while the
            // first is still being finished.
            window->setSaveFileChooser([secondPath](QWidget *, const QString &, const QString &, const QString &) {
                return secondPath;
            });
            QElapsedTimer switching;
            switching.start();
            window->logAction()->setChecked(false);
            window->on_actionLogMessages_triggered();
            window->logAction()->setChecked(true);
            window->on_actionLogMessages_triggered();
            switchNs = switching.nsecsElapsed();
            const qint64 until = clock.elapsed() + 1000;
            while (clock.elapsed() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            flood.stop();
            QElapsedTimer closing;
            closing.start();
            delete window;
            window = nullptr;
            closeNs = closing.nsecsElapsed();
            // The files are finished behind, the loop going round.
            while (LogFileRegistry::isHeld(path) || LogFileRegistry::isHeld(secondPath))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            finishNs = closing.nsecsElapsed();
            // The pulse comes round once more after the close: a close that
            // held the loop shows as its gap.
            const qint64 after = clock.elapsed() + 100;
            while (clock.elapsed() < after)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        flood.stop();
        pulse.stop();
        rssMax = qMax(rssMax, residentMb());

        qint64 logOffNs = switchNs;
        if (window) {
            QElapsedTimer closing;
            closing.start();
            if (log != 0) {
                window->logAction()->setChecked(false);
                window->on_actionLogMessages_triggered();
                logOffNs = closing.nsecsElapsed();
            }
            // The file is finished at the disk's own pace, not the test's.
            g_slowDisk = false;
            delete window;
            QCoreApplication::processEvents();
            closeNs = closing.nsecsElapsed();
            // The file is finished behind the window; its size counts then.
            while (LogFileRegistry::isHeld(path))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        g_slowDisk = false;
        state.counters["log_off_ms"] = double(logOffNs) / 1e6;
        state.counters["longest_gap_ms"] = double(longestGapNs) / 1e6;
        state.counters["rss_max_mb"] = rssMax;
        state.counters["rss_growth_mb"] = rssMax - rssBefore;
        state.counters["close_ms"] = double(closeNs) / 1e6;
        if (ending)
            state.counters["finish_ms"] = double(finishNs) / 1e6;
        state.counters["frames_per_s"] = double(flood.fed()) / seconds;
        state.counters["frames_taken"] = double(taken);
        state.counters["log_mb"] = log != 0 ? double(QFile(path).size()) / 1e6 : 0.0;
    }
}
BENCHMARK(BM_TraceWindowLog)
    ->ArgNames({"log", "seconds", "kfps", "slowdisk", "ending"})
    ->Args({0, 5, 100, 0, 0})
    ->Args({1, 5, 100, 0, 0})
    ->Args({2, 5, 100, 0, 0})
    ->Args({1, 30, 40, 0, 0})
    ->Args({1, 30, 40, 1, 0})
    ->Args({1, 10, 40, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A received CAN 1 data frame as the link cuts it, numbered in its payload,
// with the device's millisecond stamp.
QByteArray receivedCan1Frame(quint64 n, quint16 stampMs)
{
    QByteArray pdu = buildHeader(0x100 + quint32(n % 200), BusCan1, false, 0, true, 1);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    for (int b = 0; b < 8; ++b)
        pdu.append(char(n >> (b * 8)));
    pdu.append(char(8));
    pdu.append(char(stampMs >> 8));
    pdu.append(char(stampMs));
    return pdu;
}

// What the user feels of the receive path: the longest one batch took,
// and how far it fell behind the bus at worst.
struct ReceivePathTimes
{
    std::atomic<qint64> longestBatchNs{0};
    std::atomic<qint64> longestLagNs{0};
};

// Each tick's frames go through processBatch in the flood's thread.
PacedFlood::Feed feedReceivePath(XFrameDispatcher *dispatcher, ReceivePathTimes *times)
{
    return [dispatcher, times](quint64 from, quint64 to, PacedFlood::Clock::time_point due,
                               PacedFlood::Clock::time_point begin) {
        using Clock = PacedFlood::Clock;
        const auto start = Clock::now();
        const qint64 lagNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start - due).count();
        times->longestLagNs = qMax(times->longestLagNs.load(), lagNs);
        const auto ms = quint16(std::chrono::duration_cast<std::chrono::milliseconds>(start - begin).count());
        QList<QByteArray> batch;
        batch.reserve(int(to - from));
        for (quint64 n = from; n < to; ++n)
            batch.append(receivedCan1Frame(n, ms));
        dispatcher->processBatch(batch);
        const qint64 tookNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        times->longestBatchNs = qMax(times->longestBatchNs.load(), tookNs);
    };
}

void BM_BoxLogSlowDisk(benchmark::State &state)
{
    const int seconds = int(state.range(0));
    const int framesPerSecond = int(state.range(1)) * 1000;
    const int boxLog = int(state.range(2)); // 0 none, 1 normal disk, 2 slow disk
    const bool slowDisk = boxLog == 2;
    QTemporaryDir dir;
    // Settings of the benchmark's own: no device is looked for.
    SettingsManager settings;
    settings.setSettings(new QSettings(dir.filePath(QStringLiteral("config_cv.ini")), QSettings::IniFormat));
    SettingsManager::setValue(QStringLiteral("autoConnect"), false);
    for (auto _ : state) {
        MainWindow window{QString()};
        SimulationWindow *simulation = window.simulationWindows().value(BusCan1);
        XBlock *root = simulation ? simulation->view()->rootBlock() : nullptr;
        const QString path = dir.filePath(slowDisk ? QStringLiteral("box") + QLatin1String(kSlowSuffix)
                                                   : QStringLiteral("box.asc"));
        g_slowBytes = 0;
        g_slowStart = std::chrono::steady_clock::now();
        g_slowDisk = slowDisk;
        if (!root || !root->frame() || (boxLog != 0 && !root->frame()->startLogging(path))) {
            g_slowDisk = false;
            state.SkipWithError("the box did not log");
            return;
        }
        XFrameDispatcher dispatcher(window.project());
        ReceivePathTimes times;
        PacedFlood flood(framesPerSecond, feedReceivePath(&dispatcher, &times));
        QElapsedTimer clock;
        clock.start();
        flood.start();
        while (clock.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer switching;
        switching.start();
        root->frame()->stopLogging();
        const qint64 logOffNs = switching.nsecsElapsed();
        flood.stop();
        // The file is finished at the disk's own pace, not the benchmark's.
        g_slowDisk = false;
        while (LogFileRegistry::isHeld(path))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.counters["longest_batch_ms"] = double(times.longestBatchNs.load()) / 1e6;
        state.counters["lag_max_ms"] = double(times.longestLagNs.load()) / 1e6;
        state.counters["log_off_ms"] = double(logOffNs) / 1e6;
        state.counters["frames_per_s"] = double(flood.fed()) / seconds;
        state.counters["frames_fed"] = double(flood.fed());
        state.counters["log_mb"] = boxLog != 0 ? double(QFile(path).size()) / 1e6 : 0.0;
        state.counters["load"] = loadAverage();
    }
}
BENCHMARK(BM_BoxLogSlowDisk)
    ->ArgNames({"seconds", "kfps", "boxlog"})
    ->Args({10, 40, 0})
    ->Args({10, 40, 1})
    ->Args({10, 40, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       QString::fromLatin1(CorvaneBench::kProgramLogRules));
}
