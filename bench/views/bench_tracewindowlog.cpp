// A live trace window shown (offscreen) while a bus floods it at 100,000
// frames a second, as its block hands it batches from another thread, with
// the window's log switch off and logging to ASC and to BLF. What the user
// feels is the event loop: the longest time it did not come round (a
// window that does not paint meanwhile) and the memory the process takes.
// Logging must keep both within half again of the window without a log.
//
// Run alone per case for a clean memory figure, e.g.
//   taskset -c 2,3 bench_tracewindowlog --benchmark_filter='/log:2'
#include "qtbenchmain.h"

#include <device/xbusframe.h>
#include <project/framedata.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int FramesPerSecond = 100000;
constexpr int BatchesPerSecond = 1000;

// The resident set of the process, in MB.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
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

// Feeds the window from its own thread in batches of a millisecond's
// frames, each handed over by a queued call as a block does.
class Flood
{
public:
    explicit Flood(TraceWindow *window) : m_window(window) {}
    ~Flood() { stop(); }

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
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        const qint64 lineStart = QDateTime::currentMSecsSinceEpoch();
        quint64 n = 0;
        for (int tick = 1; !m_stop; ++tick) {
            const auto due = begin + std::chrono::microseconds(tick * 1000000 / BatchesPerSecond);
            std::this_thread::sleep_until(due);
            // A late tick makes up its frames: the bus does not wait.
            const quint64 wanted = quint64(tick) * FramesPerSecond / BatchesPerSecond;
            FrameBatch batch;
            batch.reserve(int(wanted - n));
            const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
            for (; n < wanted; ++n)
                batch.append(busFrame(n, ms, lineStart));
            m_fed = n;
            TraceWindow *window = m_window;
            QMetaObject::invokeMethod(window, [window, batch] { window->appendFrames(batch); },
                                      Qt::QueuedConnection);
        }
    }

    TraceWindow *m_window;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_fed{0};
};

void BM_TraceWindowAt100kFramesPerSecond(benchmark::State &state)
{
    const int log = int(state.range(0)); // 0 none, 1 ASC, 2 BLF
    const int seconds = int(state.range(1));
    QTemporaryDir dir;
    for (auto _ : state) {
        const double rssBefore = residentMb();
        auto *window = new TraceWindow(nullptr, BusCan1, QStringLiteral("Bench@0"));
        window->resize(1200, 700);
        window->show();
        const QString path = dir.filePath(log == 1 ? QStringLiteral("trace.asc") : QStringLiteral("trace.blf"));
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
        Flood flood(window);
        last = clock.nsecsElapsed();
        pulse.start();
        flood.start();
        while (clock.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        flood.stop();
        pulse.stop();
        rssMax = qMax(rssMax, residentMb());

        // Every frame the window took in is logged: nothing is filtered.
        quint64 taken = 0;
        for (const FrameInfo &info : qAsConst(window->traceModel()->frameInfos()))
            taken += quint64(info.count);
        QElapsedTimer closing;
        closing.start();
        if (log != 0) {
            window->logAction()->setChecked(false);
            window->on_actionLogMessages_triggered();
        }
        delete window;
        QCoreApplication::processEvents();
        state.counters["longest_gap_ms"] = double(longestGapNs) / 1e6;
        state.counters["rss_max_mb"] = rssMax;
        state.counters["rss_growth_mb"] = rssMax - rssBefore;
        state.counters["close_ms"] = double(closing.nsecsElapsed()) / 1e6;
        state.counters["frames_per_s"] = double(flood.fed()) / seconds;
        state.counters["frames_taken"] = double(taken);
        state.counters["log_mb"] = log != 0 ? double(QFile(path).size()) / 1e6 : 0.0;
    }
}
BENCHMARK(BM_TraceWindowAt100kFramesPerSecond)
    ->ArgNames({"log", "seconds"})
    ->Args({0, 5})
    ->Args({1, 5})
    ->Args({2, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       QString::fromLatin1(CorvaneBench::kProgramLogRules));
}
