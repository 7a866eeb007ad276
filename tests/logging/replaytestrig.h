/*
 * Lets a test write a small log, replay it and check which frames came out at which tick. The
 * test's thread calls ReplayRig, which posts changes to the worker and wakes it through the shared
 * TickFeed. Frames come back through the project's signal or the record sink, and note() stores
 * them under a mutex until the test asks for them. Their time is m_now, which only tick() moves.
 */
#pragma once

// A replay worker in a thread of its own, paced by ticks the test hands out
// one wake at a time, with the frames it sends (at the project's send path)
// and routes (offline records) noted with the test time of their tick.

#include "../simulation/sendertestrig.h"
#include "logtestrecords.h"

#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/csvlogparser.h>
#include <logging/logparser.h>
#include <logging/replayfilter.h>
#include <logging/xreplayworker.h>

#include <QFile>
#include <QSignalSpy>

namespace ReplayTest {

using SenderTest::FedTicks;
using SenderTest::TickFeed;
constexpr int WaitMs = SenderTest::WaitMs;

enum Format { Asc, Blf, Bin, Csv };

// The names are indexed by Format and must keep its order; a value outside 0 to 3 is not allowed.
inline QString suffix(int format)
{
    static const char *const names[] = {"asc", "blf", "bin", "csv"};
    return QLatin1String(names[format]);
}

struct LogFrame
{
    qint64 ms;
    quint32 id;
    QByteArray data;
    int bus = BusCan1;
    bool tx = false;
    bool fd = false;
};

// Writes the frames with our own writers (CSV as the conversion writes its
// rows: time in field 1, direction 5, channel 7, identifier 9, data from 12).
inline bool writeLog(const QString &path, int format, const QList<LogFrame> &frames)
{
    if (format == Csv) {
        // The conversion's header takes the first lines.
        QByteArray out;
        for (int i = 0; i < CSVLogParser::HeaderLines; ++i)
            out += "header\n";
        for (const LogFrame &f : frames) {
            // Time goes in as seconds, 1500 ms as 1.500. Only CAN 2 has a channel text of its own;
            // any other bus is written as HS CAN, and fd has no field here.
            out += "0," + QByteArray::number(double(f.ms) / 1000.0, 'f', 3) + ",a,b,c,"
                + (f.tx ? "T" : "R") + ",d," + (f.bus == BusCan2 ? "MS CAN" : "HS CAN") + ",e,"
                + QByteArray::number(f.id, 16) + ",f,g";
            for (char byte : f.data)
                out += ',' + QByteArray::number(quint8(byte), 16).rightJustified(2, '0');
            out += ",,,\n";
        }
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
    }
    std::unique_ptr<LogWriter> writer;
    if (format == Asc)
        writer = std::make_unique<CANASCLogWriter>(path, 0, 0);
    else if (format == Blf)
        writer = std::make_unique<CANBlfLogWritter>(path, 0, 0);
    else
        writer = std::make_unique<BINLogWriter>(path, 0, 0);
    for (const LogFrame &f : frames) {
        LogTest::Frame record;
        record.bus = f.bus;
        record.id = f.id;
        record.data = f.data;
        record.tx = f.tx;
        record.fd = f.fd;
        record.time = QString::number(double(f.ms) / 1000.0, 'f', 3);
        writer->write(LogTest::record(record).data());
    }
    writer->close();
    return QFile::exists(path);
}

// What left the worker, with the test time (in ticks) it left at.
struct Handed
{
    qint64 at;
    quint32 id;
    int bus;
    QByteArray data;
    bool fd;
    bool tx;
    FrameDataPtr record; // offline only
    bool rx = true;      // offline only
};

class SendingProject : public IProject
{
public:
    SendingProject() : IProject(nullptr, QString()) { setRunState(IProject::Running); }
};

class ReplayRig
{
public:
    ReplayRig()
    {
        // Direct, so that the note is taken on the emitting thread during the wake itself. A
        // queued call would need an event loop on the test's thread and would read m_now too late.
        QObject::connect(&m_project, &Project::sigSendFrame, &m_project,
                         [this](const XBusFrame &frame) {
                             note({m_now.load(), frame.id(), frame.busId(), frame.data(),
                                   frame.isFd(), frame.isTx(), {}});
                         },
                         Qt::DirectConnection);
        m_worker = new XReplayWorker(&m_project, nullptr);
        // The worker is set up while it still belongs to the test's thread; after moveToThread()
        // such changes go through post().
        m_worker->setTickSource(std::make_unique<FedTicks>(m_feed));
        m_worker->setRealtimeWanted(false);
        m_worker->setRecordSink([this](int, FrameDataWrapper *wrapper) {
            const XBusFrame &frame = *wrapper->data->frame;
            Handed handed{m_now.load(), frame.id(), frame.busId(), frame.data(),
                          frame.isFd(), frame.isTx(), wrapper->data};
            handed.rx = wrapper->rx;
            note(handed);
        });
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, m_worker, &XReplayWorker::run);
        // The worker is deleted in its own thread, so m_worker must not be used after that thread
        // has ended.
        QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_filter.setDirection(ReplayFilter::Both);
        m_filter.setExclude(true);
    }
    ~ReplayRig()
    {
        // Stop is asked for first, then a wake without ticks lets a waiting worker notice it, and
        // only then is the thread's loop ended. The wait keeps the project, filter and notes alive
        // until the worker can no longer reach them.
        if (m_thread.isRunning()) {
            m_worker->handleStopWork();
            m_feed->deliver(0);
            m_thread.quit();
            m_thread.wait();
        }
    }

    XReplayWorker *worker() const { return m_worker; }
    ReplayFilter *filter() { return &m_filter; }
    qint64 now() const { return m_now.load(); }

    // Comes before any other call that wakes the worker: until the thread runs, nobody takes
    // posted calls or ticks.
    bool start()
    {
        m_thread.start();
        return m_feed->settle();
    }

    // Posts a call to the worker and wakes it, without moving time, until
    // the call has run.
    template<typename Call>
    bool post(Call call, std::function<bool()> done)
    {
        QMetaObject::invokeMethod(m_worker, call, Qt::QueuedConnection);
        // The bound ends the wait for a call that never takes effect; false means that, or a wake
        // that was not delivered.
        for (int wakes = 0; wakes < 8; ++wakes) {
            if (!m_feed->deliver(0))
                return false;
            if (done())
                return true;
        }
        return done();
    }

    // expected is the number of frames in the worker's list once reading has ended. The worker
    // gets a pointer to m_filter, which lives as long as the rig.
    bool load(const QString &path, int expected)
    {
        XReplayWorker *worker = m_worker;
        ReplayFilter *filter = &m_filter;
        if (!post([worker, path, filter] { worker->loadFramesFromFile(path, filter, 1); },
                  [worker, path] { return worker->fileName() == path; }))
            return false;
        return waitForReader(expected);
    }
    // Until the reader has read the whole (small) log.
    bool waitForReader(int expected)
    {
        LogParser *parser = m_worker->parser();
        // No parser counts as success only when no frames were expected.
        if (!parser)
            return expected == 0;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < WaitMs) {
            {
                // End and size are read under one lock, as the reader works in parallel; the sleep
                // comes after the lock is released so that the reader can go on. The bound is wall
                // time, not ticks.
                QMutexLocker locker(parser->listMutex());
                if (parser->atEnd() && m_worker->frames()->size() == expected)
                    return true;
            }
            QThread::msleep(1);
        }
        return false;
    }

    // This and the two setters after it post the change, then read the value back from the worker
    // to learn that it took effect.
    bool setState(ReplayState state)
    {
        XReplayWorker *worker = m_worker;
        return post([worker, state] { worker->setReplayState(state); },
                    [worker, state] { return worker->state() == state; });
    }
    bool setRadix(int radix)
    {
        XReplayWorker *worker = m_worker;
        return post([worker, radix] { worker->setReplayRadix(radix); },
                    [worker, radix] { return worker->radix() == radix; });
    }
    bool setOnline(bool online)
    {
        XReplayWorker *worker = m_worker;
        return post([worker, online] { worker->replayModeChanged(online); },
                    [worker, online] { return worker->isOnline() == online; });
    }

    // count wakes of one tick each.
    bool tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Time moves before the wake, so frames sent during it bear the new tick: from 0,
            // tick(3) makes wakes at 1, 2 and 3.
            m_now.fetch_add(1);
            if (!m_feed->deliver(1))
                return false;
        }
        return true;
    }

    QList<Handed> handed()
    {
        QMutexLocker locker(&m_mutex);
        return m_handed;
    }
    QList<qint64> times()
    {
        QList<qint64> out;
        for (const Handed &h : handed())
            out << h.at;
        return out;
    }
    QList<quint32> ids()
    {
        QList<quint32> out;
        for (const Handed &h : handed())
            out << h.id;
        return out;
    }
    // Drops the notes only; m_now runs on, so later frames are not counted from 0 again.
    void forget()
    {
        QMutexLocker locker(&m_mutex);
        m_handed.clear();
    }

private:
    void note(const Handed &handed)
    {
        QMutexLocker locker(&m_mutex);
        m_handed.append(handed);
    }

    SendingProject m_project;
    std::shared_ptr<TickFeed> m_feed = std::make_shared<TickFeed>();
    QThread m_thread;
    XReplayWorker *m_worker;
    ReplayFilter m_filter;
    std::atomic<qint64> m_now{0};
    QMutex m_mutex;
    QList<Handed> m_handed;
};

} // namespace ReplayTest
