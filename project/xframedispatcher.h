#pragma once

#include "framedata.h"
#include "frametimeline.h"

#include <QList>
#include <QSet>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>

class IProject;

// New sender nodes of one received CAN frame, for the node editors.
struct NodeHelper
{
    int interfaceIndex = 0;
    int kind = 1;
    QStringList names;
};

// The receive side: takes the raw device frames of bus traffic in batches,
// puts each on the measurement's time line, decodes its signals with the
// channel's database and hands the record to the project for delivery.
class XFrameDispatcher : public QObject
{
    Q_OBJECT

public:
    explicit XFrameDispatcher(IProject *project, QObject *parent = nullptr);

    // Any thread. One lock per frame here, one per batch on the other side.
    void enqueueFrame(const QByteArray &raw);
    // The next batch starts a new time line (set when a measurement starts).
    void requestReset() { m_resetRequested.store(1); }
    int resetRequested() const { return m_resetRequested.load(); }

    // For tests and benchmarks: the decoding of one frame without routing.
    // Returns the database object found, or null.
    const void *decodeFrame(FrameData &record, quint64 nowMs);

public slots:
    // Runs in the dispatcher thread until stopWork.
    void doWork();
    void stopWork();
    void resetFirstFrameTime();

signals:
    // Emitted in the dispatcher thread when a received CAN frame names
    // exactly one sender the channel's node editor does not show yet.
    void newItem(NodeHelper *record);
    void gotFrame(int count);

private:
    QList<QByteArray> takeBatch();
    void processBatch(const QList<QByteArray> &batch);
    void processFrame(const QByteArray &raw);

    const void *decodeCan(FrameData &record, const XBusFrame &frame);
    const void *decodeLin(FrameData &record, const XBusFrame &frame);
    const void *decodeFlexRay(FrameData &record, XBusFrame &frame);
    void routeToNodes(const void *message, int channel, bool isNew, bool rx,
                      FrameDataWrapper *wrapper);

    QList<QByteArray> m_queue;
    QMutex m_mutex;
    QWaitCondition m_frameAvailable;
    int m_stopRequested = 0;
    std::atomic<int> m_resetRequested{0};
    IProject *const m_project;
    NodeHelper m_newNodes;
    QSet<quint32> m_seenIds; // identifiers that had a database object, all channels
    FrameTimeLine m_timeLine;
    quint64 m_previousFrameTime = 0;
    bool m_hasPreviousFrameTime = false;
};

Q_DECLARE_METATYPE(NodeHelper *)
