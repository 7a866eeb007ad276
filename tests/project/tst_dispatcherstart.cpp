// Measurement > Start while the dispatcher holds records of the measurement
// before: they go on at once, told, and before any record of the new
// measurement, also one a replay's thread enters right after the Start.
#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/xframedispatcher.h>

#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// A PC clock reading whose low 16 bits are far from a wrap.
constexpr qint64 kNow = 0x18C00000000ll + 1000;

// Arrivals at the moments the test chooses: the clock stands still, so
// nothing is given up for its time.
class StillClock : public TimeLineClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return 1765000000000 + mono; }
    std::atomic<qint64> mono{kNow};
};

QByteArray receivedCan(quint32 id, quint16 deviceTime)
{
    QByteArray pdu = buildHeader(id, BusCan1, false, 0, true, 1, false);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu += QByteArray::fromHex("aa");
    pdu.append(char(8));
    pdu.append(char(deviceTime >> 8));
    pdu.append(char(deviceTime & 0xFF));
    return pdu;
}

// The records as the project would get them, in the order they went on:
// those the dispatcher routes, and those entered from another thread as
// the project routes a replayed record.
struct Routed
{
    quint8 line;
    qint64 time;
    bool entered;
};

class RoutedRecords
{
public:
    void add(const Routed &record)
    {
        QMutexLocker locker(&m_mutex);
        m_records.append(record);
    }
    QList<Routed> operator()() const
    {
        QMutexLocker locker(&m_mutex);
        return m_records;
    }

private:
    mutable QMutex m_mutex;
    QList<Routed> m_records;
};

} // namespace

class DispatcherStartTest : public QObject
{
    Q_OBJECT

private slots:
    void heldRecordsGoOnAtTheStartBeforeTheNextMeasurement_data();
    void heldRecordsGoOnAtTheStartBeforeTheNextMeasurement();
};

void DispatcherStartTest::heldRecordsGoOnAtTheStartBeforeTheNextMeasurement_data()
{
    QTest::addColumn<bool>("replayEnters");
    QTest::addColumn<bool>("deviceFrameFollows");
    QTest::newRow("nothing comes after the Start") << false << false;
    QTest::newRow("a replayed record enters right after the Start") << true << false;
    QTest::newRow("a replayed record, then a device frame") << true << true;
    QTest::newRow("a device frame of the new measurement") << false << true;
}

void DispatcherStartTest::heldRecordsGoOnAtTheStartBeforeTheNextMeasurement()
{
    QFETCH(bool, replayEnters);
    QFETCH(bool, deviceFrameFollows);
    StillClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    RoutedRecords routed;
    dispatcher.setRecordSinkForTest(
        [&](const FrameDataWrapper &w) { routed.add({w.data->timeLine, w.data->time, false}); });
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    QScopedPointer<QThread> worker(QThread::create([&] { dispatcher.doWork(); }));
    worker->start();
    const auto stop = qScopeGuard([&] {
        dispatcher.stopWork();
        worker->wait();
    });

    // A frame every 100 ms, then one a period later with the stamp of the
    // last: it may be a period on, and is held.
    for (qint64 sent = 0; sent <= 1000; sent += 100) {
        clock.mono = kNow + sent;
        dispatcher.enqueueFrame(receivedCan(0x123, quint16(sent)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), 11, kTryTimeoutMs);
    clock.mono = kNow + 1000 + 65536;
    dispatcher.enqueueFrame(receivedCan(0x123, 1000));
    QTRY_VERIFY_WITH_TIMEOUT(dispatcher.isHolding(), kTryTimeoutMs);
    const quint8 firstLine = routed().first().line;

    clock.mono += 600;
    dispatcher.requestReset();
    int expected = 12;
    if (replayEnters) {
        FrameData record{QByteArray()};
        dispatcher.enterRecord(record);
        routed.add({record.enteredTimeLine, record.enteredTime, true});
        ++expected;
    }
    if (deviceFrameFollows) {
        clock.mono += 100;
        dispatcher.enqueueFrame(receivedCan(0x123, 1100));
        ++expected;
    }
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), expected, kTryTimeoutMs);

    // The held record went on at the reading taken, told; nothing of the
    // measurement before came after one of the next.
    const QList<Routed> records = routed();
    bool nextBegan = false;
    int held = 0;
    for (int i = 0; i < records.size(); ++i) {
        const Routed &r = records.at(i);
        if (r.line != firstLine) {
            nextBegan = true;
            continue;
        }
        QVERIFY2(!nextBegan, qPrintable(QStringLiteral("record %1 (%2, at %3 ms) of the measurement before "
                                                       "after the next one began")
                                            .arg(i)
                                            .arg(r.entered ? QStringLiteral("entered") : QStringLiteral("device"))
                                            .arg(r.time)));
        if (!r.entered && r.time == 1000 + 65536)
            ++held;
    }
    QCOMPARE(held, 1);
    QCOMPARE(pastPeriod.count(), 1);
    QCOMPARE(pastPeriod.first().first().toLongLong(), qint64(1000 + 65536));
    if (deviceFrameFollows)
        QVERIFY(records.last().line != firstLine);
}

CORVANE_TEST_CLASS(DispatcherStartTest);

#include "tst_dispatcherstart.moc"
