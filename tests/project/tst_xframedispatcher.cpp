#include "receivedpdus.h"
#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/xframedispatcher.h>

#include <QtTest>

#include <atomic>

namespace {

// A PC clock reading whose low 16 bits are far from a wrap.
constexpr quint64 kNow = 0x18C00000000ull + 1000;

// Arrivals at the moments a test chooses.
class ManualClock : public TimeLineClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return 1765000000000 + mono; }
    std::atomic<qint64> mono{qint64(kNow)};
};

// A received device frame: header with the time-stamp bit, the bus bytes,
// then status and the 16-bit device time.
QByteArray receivedCan(quint32 id, const QByteArray &data, quint16 deviceTime, quint8 status = 8,
                       bool extended = false)
{
    QByteArray pdu = buildHeader(id, BusCan1, false, 0, true, 1, extended);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu += data;
    pdu.append(char(status));
    pdu.append(char(deviceTime >> 8));
    pdu.append(char(deviceTime & 0xFF));
    return pdu;
}

// The times of the records a dispatcher working in another thread routes.
class RoutedTimes
{
public:
    explicit RoutedTimes(XFrameDispatcher &dispatcher)
    {
        dispatcher.setRecordSinkForTest([this](const FrameDataWrapper &w) {
            QMutexLocker locker(&m_mutex);
            m_times.append(w.data->time);
        });
    }
    QList<qint64> operator()() const
    {
        QMutexLocker locker(&m_mutex);
        return m_times;
    }

private:
    mutable QMutex m_mutex;
    QList<qint64> m_times;
};

// A dispatcher's worker thread for one test: stopped and joined on every
// way out, a failed comparison that returns at once included.
class DispatcherWorker
{
public:
    explicit DispatcherWorker(XFrameDispatcher &dispatcher)
        : m_dispatcher(dispatcher)
        , m_thread(QThread::create([&dispatcher] { dispatcher.doWork(); }))
    {
        m_thread->start();
    }
    ~DispatcherWorker()
    {
        m_dispatcher.stopWork();
        m_thread->wait(kTryTimeoutMs);
    }

private:
    XFrameDispatcher &m_dispatcher;
    QScopedPointer<QThread> m_thread;
};

// Hands a frame to the worker and waits until it took it, so that the
// worker never sees the test's clock run seconds past a frame it has yet
// to take.
void enqueueTaken(XFrameDispatcher &dispatcher, const QByteArray &raw)
{
    dispatcher.enqueueFrame(raw);
    const QDeadlineTimer guard(kTryTimeoutMs);
    while (dispatcher.queuedFrames() > 0 && !guard.hasExpired())
        QThread::yieldCurrentThread();
}

} // namespace

class XFrameDispatcherTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void recordTextsOfACanFrame();
    void timeLineOfDeviceWrap();
    void heldUpFramesKeepTheirDeviceTimes_data();
    void heldUpFramesKeepTheirDeviceTimes();
    void restartOfTheCounterIsTold();
    void framesBeforeARestartAfterAQuietBusKeepTheirTimes_data();
    void framesBeforeARestartAfterAQuietBusKeepTheirTimes();
    void aFrameStampedBeforeTheFirstStandsAtZeroAfterTheHold();
    void shortPayloadsDecodeOnlyWhatTheyCarry_data();
    void shortPayloadsDecodeOnlyWhatTheyCarry();
    void eachIdentifierFormHasItsOwnMessage_data();
    void eachIdentifierFormHasItsOwnMessage();
    void remoteFrameHasNoBytesAndNoSignals();
    void frameWithoutDatabaseObject();
    void invalidFramesAreDropped();
    void linFrameAndEventTriggeredFrame_data();
    void linFrameAndEventTriggeredFrame();
    void flexRayCycleTest_data();
    void flexRayCycleTest();
    void flexRayShortPayloadsDecodeOnlyWhatTheyCarry_data();
    void flexRayShortPayloadsDecodeOnlyWhatTheyCarry();
    void queueDrainsBeforeStop();
    void fastLinkWaitsForRoom_data();
    void fastLinkWaitsForRoom();
    void framesNothingSettlesGoOnWhenNoneFollow();
    void aFrameBetweenARestartAndADrainIsToldAsSuch();
    void framesAfterAGiveUpAndAQuietBusKeepTheirDeviceTimes_data();
    void framesAfterAGiveUpAndAQuietBusKeepTheirDeviceTimes();
    void framesGivenUpAsTheyRunAheadAPeriodBackStandThere();
    void framesADoubtLeavesUndecidedGoOnTold_data();
    void framesADoubtLeavesUndecidedGoOnTold();
    void handOnThenRunsWhereItWasCalled_data();
    void handOnThenRunsWhereItWasCalled();
    void framesHeldWhenANewMeasurementStartsGoOnTold();
};

void XFrameDispatcherTest::initTestCase()
{
    DataBaseManager *registry = DataBaseManager::instance();
    registry->loadDbc(CorvaneTest::dataPath(QStringLiteral("dispatcher.dbc")), BusCan1);
    registry->loadLdf(CorvaneTest::dataPath(QStringLiteral("dispatcher.ldf")), BusLin1);
    registry->loadFibex(CorvaneTest::dataPath(QStringLiteral("dispatcher.xml")), BusFlexRay1);
    QVERIFY(registry->dbcNetwork(BusCan1));
    QVERIFY(registry->ldfNetwork(BusLin1));
    QVERIFY(registry->fibexModel(BusFlexRay1));
}

void XFrameDispatcherTest::cleanupTestCase()
{
    DataBaseManager *registry = DataBaseManager::instance();
    registry->unloadDbc(BusCan1);
    registry->unloadLdf(BusLin1);
    registry->unloadFibex(BusFlexRay1);
}

void XFrameDispatcherTest::recordTextsOfACanFrame()
{
    XFrameDispatcher dispatcher(nullptr);
    // DoorOpen 1, Speed 1234 (123.4 km/h), Temp -5.
    FrameData record(receivedCan(0x123, QByteArray::fromHex("01d204fb00000000"), 100));
    QVERIFY(dispatcher.decodeFrame(record, kNow));

    QCOMPARE(record.timeText(), QStringLiteral("0.000"));
    QCOMPARE(record.channelText(), QStringLiteral("CAN 1"));
    QCOMPARE(record.id, 0x123u);
    QCOMPARE(record.idText(), QStringLiteral("0x0123"));
    QCOMPARE(record.name, QStringLiteral("BodyStatus"));
    QCOMPARE(record.dirText(), QStringLiteral("Rx"));
    QCOMPARE(record.lengthText(), QStringLiteral("8"));
    QCOMPARE(record.infoText(), QStringLiteral("Success"));
    QCOMPARE(record.typeText(), QStringLiteral("CAN STD"));
    QCOMPARE(record.data, QByteArray::fromHex("01d204fb00000000"));
    QVERIFY(record.frame);

    QCOMPARE(record.signalValues.keys(), QStringList({"DoorOpen", "Speed", "Temp"}));
    const DecodedSignalEntry door = record.signalValues.value(QStringLiteral("DoorOpen"));
    QCOMPARE(door.rawValue, 1.0);
    QCOMPARE(door.valueText(), QStringLiteral("Open"));
    const DecodedSignalEntry speed = record.signalValues.value(QStringLiteral("Speed"));
    QCOMPARE(speed.rawValue, 1234.0);
    QCOMPARE(speed.phyValue, 123.4);
    QCOMPARE(speed.unit(), QStringLiteral("km/h"));
    QCOMPARE(record.signalValues.value(QStringLiteral("Temp")).phyValue, -5.0);
}

void XFrameDispatcherTest::timeLineOfDeviceWrap()
{
    XFrameDispatcher dispatcher(nullptr);
    FrameData first(receivedCan(0x123, QByteArray::fromHex("aa"), 65530));
    FrameData second(receivedCan(0x123, QByteArray::fromHex("aa"), 2));
    dispatcher.decodeFrame(first, kNow);
    dispatcher.decodeFrame(second, kNow + 8);
    QCOMPARE(first.timeText(), QStringLiteral("0.000"));
    QCOMPARE(second.time, qint64(8));
    QCOMPARE(second.timeText(), QStringLiteral("0.008"));
}

void XFrameDispatcherTest::heldUpFramesKeepTheirDeviceTimes_data()
{
    QTest::addColumn<qint64>("holdFromMs");
    QTest::addColumn<qint64>("holdMs");
    QTest::addColumn<double>("catchUp");
    QTest::newRow("held up 3 s, what waited comes at once") << qint64(1000) << qint64(3000) << 0.0;
    QTest::newRow("held up 70 s, past the counter's period") << qint64(1000) << qint64(70000) << 0.0;
    QTest::newRow("held up 65.5 s, about a period, caught up at 2x") << qint64(1000) << qint64(65500) << 2.0;
    QTest::newRow("held up 65.5 s, caught up at 1.2x") << qint64(1000) << qint64(65500) << 1.2;
    QTest::newRow("held up 3 s from the first frame, what waited comes at once")
        << qint64(0) << qint64(3000) << 0.0;
    QTest::newRow("held up 3 s from the first frame, caught up at 1.2x") << qint64(0) << qint64(3000) << 1.2;
}

// The link held the frames while the device sent one every 100 ms, then
// let them come at once or faster than they came: each frame reaches the
// windows and logs at the time its device stamped, the first ones after a
// hold of about the counter's period too, and nothing is told. Also where
// the first frame of the measurement waited.
void XFrameDispatcherTest::heldUpFramesKeepTheirDeviceTimes()
{
    QFETCH(qint64, holdFromMs);
    QFETCH(qint64, holdMs);
    QFETCH(double, catchUp);
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    QList<qint64> times;
    dispatcher.setRecordSinkForTest([&](const FrameDataWrapper &w) { times.append(w.data->time); });
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    QSignalSpy restarted(&dispatcher, &XFrameDispatcher::sigCounterRestarted);
    const qint64 kHoldFrom = holdFromMs;
    const qint64 holdEnd = kHoldFrom + holdMs;
    const qint64 caughtUp = catchUp > 0 ? qint64(double(holdMs) * catchUp / (catchUp - 1.0)) : holdMs;
    QList<qint64> sentTimes;
    // Batches as the link brings them: one per arrival.
    QMap<qint64, QList<QByteArray>> batches;
    for (qint64 sent = 0; sent <= kHoldFrom + caughtUp + 20000; sent += 100) {
        qint64 arrival = sent;
        if (sent >= kHoldFrom && sent < kHoldFrom + caughtUp)
            arrival = holdEnd + (catchUp > 0 ? qint64(double(sent - kHoldFrom) / catchUp) : 0);
        batches[arrival].append(receivedCan(0x123, QByteArray::fromHex("aa"), quint16(sent + 40000)));
        sentTimes.append(sent);
    }
    for (auto it = batches.cbegin(); it != batches.cend(); ++it) {
        clock.mono = qint64(kNow) + it.key();
        dispatcher.processBatch(it.value());
    }
    QCOMPARE(times, sentTimes);
    QCOMPARE(pastPeriod.count(), 0);
    QCOMPARE(restarted.count(), 0);
}

// The measurement's first frame, then a frame every 100 ms that waits in
// the link until 65.6 s, with one of another queue stamped 150 ms before
// the first of them, before the first frame: the held frames settle a
// period back, and that one reaches the windows and logs at 0, never before
// the line's start.
void XFrameDispatcherTest::aFrameStampedBeforeTheFirstStandsAtZeroAfterTheHold()
{
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    QList<qint64> times;
    dispatcher.setRecordSinkForTest([&](const FrameDataWrapper &w) { times.append(w.data->time); });
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    constexpr qint64 kReleased = 65600;
    QList<qint64> expected;
    QMap<qint64, QList<QByteArray>> batches;
    const auto send = [&](qint64 sent, qint64 early) {
        const qint64 arrival = sent > 0 && sent < kReleased ? kReleased : sent;
        batches[arrival].append(receivedCan(0x123, QByteArray::fromHex("aa"), quint16(sent - early + 40000)));
        expected.append(qMax<qint64>(0, sent - early));
    };
    for (qint64 sent = 0; sent <= kReleased + 20000; sent += 100) {
        send(sent, 0);
        if (sent == 100)
            send(sent, 150);
    }
    for (auto it = batches.cbegin(); it != batches.cend(); ++it) {
        clock.mono = qint64(kNow) + it.key();
        dispatcher.processBatch(it.value());
    }
    QCOMPARE(times, expected);
    QCOMPARE(pastPeriod.count(), 0);
}

// The device's stamps go back 5 s, as after a reset nobody told of: the
// line goes on from there, and says so once, with the time it goes on at.
void XFrameDispatcherTest::restartOfTheCounterIsTold()
{
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    QList<qint64> times;
    dispatcher.setRecordSinkForTest([&](const FrameDataWrapper &w) { times.append(w.data->time); });
    QSignalSpy restarted(&dispatcher, &XFrameDispatcher::sigCounterRestarted);
    const qint64 start = clock.mono;
    for (qint64 at = 0; at <= 10000; at += 100) {
        clock.mono = start + at;
        const quint16 stamp = quint16(at < 8000 ? 20000 + at : 15000 + at);
        dispatcher.processBatch({receivedCan(0x123, QByteArray::fromHex("aa"), stamp)});
    }
    QCOMPARE(times.size(), 101);
    QCOMPARE(times.last(), qint64(10000));
    QCOMPARE(restarted.count(), 1);
    QCOMPARE(restarted.first().first().toLongLong(), qint64(8000));
}

void XFrameDispatcherTest::framesBeforeARestartAfterAQuietBusKeepTheirTimes_data()
{
    QTest::addColumn<qint64>("quietMs");
    QTest::addColumn<int>("restartAheadMs");
    QTest::newRow("quiet 70 s, the restart 20 s ahead") << qint64(70000) << 20000;
    QTest::newRow("quiet 70 s, the restart 60 s ahead") << qint64(70000) << 60000;
    QTest::newRow("quiet 3 h, the restart 40 s ahead") << qint64(3 * 3600000) << 40000;
}

// A frame every 100 ms; the bus goes quiet for a period or more, and three
// frames after the quiet the device restarts, nobody telling, its stamps
// then as far ahead as a backlog a period older would bring them. The
// frames after the quiet reach the windows and logs at their device's
// times, not a period early, once the restarted counter's frames have
// kept to the device's pace; the restart is told.
void XFrameDispatcherTest::framesBeforeARestartAfterAQuietBusKeepTheirTimes()
{
    QFETCH(qint64, quietMs);
    QFETCH(int, restartAheadMs);
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    QList<qint64> times;
    dispatcher.setRecordSinkForTest([&](const FrameDataWrapper &w) { times.append(w.data->time); });
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    QSignalSpy restarted(&dispatcher, &XFrameDispatcher::sigCounterRestarted);
    const qint64 start = clock.mono;
    const auto send = [&](qint64 at, quint16 stamp) {
        clock.mono = start + at;
        dispatcher.processBatch({receivedCan(0x123, QByteArray::fromHex("aa"), stamp)});
    };
    QList<qint64> expected;
    for (qint64 at = 0; at <= 5000; at += 100) {
        send(at, quint16(at));
        expected.append(at);
    }
    const qint64 wake = 5000 + quietMs;
    for (qint64 at = wake; at < wake + 300; at += 100) {
        send(at, quint16(at));
        expected.append(at);
    }
    const quint16 restartStamp = quint16(wake + 300 + restartAheadMs);
    for (qint64 at = wake + 300; at <= wake + 15300; at += 100)
        send(at, quint16(restartStamp + (at - wake - 300)));
    QCOMPARE(times.size(), expected.size() + 151);
    QCOMPARE(times.mid(0, expected.size()), expected);
    QCOMPARE(restarted.count(), 1);
    QCOMPARE(pastPeriod.count(), 0);
}

void XFrameDispatcherTest::shortPayloadsDecodeOnlyWhatTheyCarry_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("signalNames");
    QTest::newRow("no data bytes") << QByteArray() << QStringList();
    QTest::newRow("one byte of eight") << QByteArray::fromHex("01") << QStringList{"DoorOpen"};
    QTest::newRow("half of Speed") << QByteArray::fromHex("0102") << QStringList{"DoorOpen"};
    QTest::newRow("up to Temp") << QByteArray::fromHex("010203") << QStringList{"DoorOpen", "Speed"};
    QTest::newRow("four bytes of eight") << QByteArray::fromHex("01020304")
                                         << QStringList{"DoorOpen", "Speed", "Temp"};
}

void XFrameDispatcherTest::shortPayloadsDecodeOnlyWhatTheyCarry()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, signalNames);
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(receivedCan(0x123, QByteArray(payload.constData(), payload.size()), 1));
    QVERIFY(dispatcher.decodeFrame(record, kNow));
    QCOMPARE(record.signalValues.keys(), signalNames);
}

void XFrameDispatcherTest::eachIdentifierFormHasItsOwnMessage_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("signalNames");

    QTest::newRow("11-bit 0x123") << quint32(0x123) << false << "BodyStatus"
                                  << QStringList{"DoorOpen", "Speed", "Temp"};
    QTest::newRow("29-bit 0x123") << quint32(0x123) << true << "BodyStatusExt"
                                  << QStringList{"Gear"};
    QTest::newRow("11-bit 0x100") << quint32(0x100) << false << "PairShort"
                                  << QStringList{"ShortValue"};
    QTest::newRow("29-bit 0x100") << quint32(0x100) << true << "PairLong"
                                  << QStringList{"LongValue"};
    QTest::newRow("29-bit 0x7FF: no message") << quint32(0x7FF) << true << "" << QStringList();
}

// The trace, data and graphic windows show what the dispatcher decoded.
// The two forms alternate on one dispatcher, so that what it keeps of one
// form never stands in for the other.
void XFrameDispatcherTest::eachIdentifierFormHasItsOwnMessage()
{
    QFETCH(quint32, id);
    QFETCH(bool, extended);
    QFETCH(QString, name);
    QFETCH(QStringList, signalNames);

    XFrameDispatcher dispatcher(nullptr);
    for (bool other : {true, false, true}) {
        const bool form = other ? !extended : extended;
        FrameData record(receivedCan(id, QByteArray::fromHex("0102030405060708"), 1, 8, form));
        dispatcher.decodeFrame(record, kNow);
        QVERIFY(record.frame);
        QCOMPARE(record.frame->isExtended(), form);
        if (other)
            continue;
        QCOMPARE(record.name, name);
        QCOMPARE(record.signalValues.keys(), signalNames);
    }
}

void XFrameDispatcherTest::remoteFrameHasNoBytesAndNoSignals()
{
    XFrameDispatcher dispatcher(nullptr);
    // A received remote frame: the remote mark, its DLC, status.
    QByteArray pdu = buildHeader(0x123, BusCan1, false, 0, true, 0);
    pdu.append(char(8));
    pdu.append(char(8));
    FrameData record(pdu);
    QVERIFY(dispatcher.decodeFrame(record, kNow));
    QVERIFY(record.frame && record.frame->isRemote());
    QCOMPARE(record.name, QStringLiteral("BodyStatus"));
    QCOMPARE(record.lengthText(), QStringLiteral("8"));
    QVERIFY(record.data.isEmpty());
    QVERIFY(record.signalValues.isEmpty());
}

void XFrameDispatcherTest::frameWithoutDatabaseObject()
{
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(receivedCan(0x7FF, QByteArray::fromHex("0102"), 1, 0x30));
    QVERIFY(!dispatcher.decodeFrame(record, kNow));
    QVERIFY(record.name.isEmpty());
    QVERIFY(record.signalValues.isEmpty());
    QCOMPARE(record.idText(), QStringLiteral("0x07FF"));
    QCOMPARE(record.infoText(), QStringLiteral("OutofOrder"));
    QCOMPARE(record.lengthText(), QStringLiteral("2"));
}

void XFrameDispatcherTest::invalidFramesAreDropped()
{
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(QByteArray::fromHex("5001"));
    QVERIFY(!dispatcher.decodeFrame(record, kNow));
    QVERIFY(!record.frame);
}

void XFrameDispatcherTest::linFrameAndEventTriggeredFrame_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("windowPos");
    QTest::addColumn<QString>("lockText");

    QTest::newRow("unconditional frame") << 0x21 << QByteArray::fromHex("4001") << "DoorStatus"
                                         << 64.0 << "Locked";
    // The event-triggered frame carries the answering frame's protected
    // identifier (0x21 with its parity bits) in its first byte.
    QTest::newRow("event-triggered frame")
        << 0x3A << (QByteArray(1, char(linProtectedId(0x21))) + QByteArray::fromHex("00"))
        << "DoorEvent" << double(linProtectedId(0x21)) << "Unlocked";
    // An answer without bytes carries no signal: no value, no text.
    QTest::newRow("no data bytes") << 0x21 << QByteArray() << "DoorStatus" << 0.0 << "";
}

void XFrameDispatcherTest::linFrameAndEventTriggeredFrame()
{
    QFETCH(int, id);
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QFETCH(double, windowPos);
    QFETCH(QString, lockText);
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(receivedLin(BusLin1, quint8(id), data));
    QVERIFY(dispatcher.decodeFrame(record, kNow));
    QCOMPARE(record.name, name);
    QCOMPARE(record.channelText(), QStringLiteral("LIN 1"));
    QCOMPARE(record.signalValues.value(QStringLiteral("WindowPos")).rawValue, windowPos);
    QCOMPARE(record.signalValues.value(QStringLiteral("LockState")).valueText(), lockText);
}

void XFrameDispatcherTest::flexRayCycleTest_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("cycle");
    QTest::addColumn<QString>("name");
    QTest::newRow("slot 3, cycle 4 of repetition 2") << 3 << 4 << "Wheel";
    QTest::newRow("slot 3, odd cycle") << 3 << 5 << "";
    QTest::newRow("slot 5, cycle 5: base 1 repetition 4") << 5 << 5 << "Odd";
    QTest::newRow("slot 5, cycle 0") << 5 << 0 << "";
}

void XFrameDispatcherTest::flexRayCycleTest()
{
    QFETCH(int, slot);
    QFETCH(int, cycle);
    QFETCH(QString, name);
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(receivedFlexRay(quint16(slot), quint8(cycle), QByteArray::fromHex("c8000700")));
    const bool found = dispatcher.decodeFrame(record, kNow) != nullptr;
    QCOMPARE(found, !name.isEmpty());
    QCOMPARE(record.name, name);
    if (name == QLatin1String("Wheel")) {
        QCOMPARE(record.signalValues.value(QStringLiteral("Speed")).phyValue, 100.0);
        QCOMPARE(record.frame->repetition(), quint8(2));
    }
}

// Wheel is four bytes: Speed in bytes 0 and 1, Angle in byte 2.
void XFrameDispatcherTest::flexRayShortPayloadsDecodeOnlyWhatTheyCarry_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("signalNames");
    QTest::newRow("whole frame") << QByteArray::fromHex("c8000700") << QStringList{"Angle", "Speed"};
    QTest::newRow("up to Angle") << QByteArray::fromHex("c800") << QStringList{"Speed"};
    QTest::newRow("half of Speed") << QByteArray::fromHex("c8") << QStringList();
}

void XFrameDispatcherTest::flexRayShortPayloadsDecodeOnlyWhatTheyCarry()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, signalNames);
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(receivedFlexRay(3, 4, payload));
    QVERIFY(dispatcher.decodeFrame(record, kNow));
    QCOMPARE(record.name, QStringLiteral("Wheel"));
    QCOMPARE(record.signalValues.keys(), signalNames);
}

void XFrameDispatcherTest::queueDrainsBeforeStop()
{
    // Without a project the dispatcher decodes and drops; what counts here
    // is that stopWork lets doWork return after the queue ran empty.
    XFrameDispatcher dispatcher(nullptr);
    for (int i = 0; i < 100; ++i)
        dispatcher.enqueueFrame(receivedCan(0x123, QByteArray(8, char(i)), quint16(i)));
    dispatcher.stopWork();
    dispatcher.doWork();
}

void XFrameDispatcherTest::fastLinkWaitsForRoom_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("the dispatcher takes the frames") << false;
    QTest::newRow("the dispatcher stops") << true;
}

// A link faster than the dispatcher finds the backlog full and waits: the
// backlog never holds more than its bound, no frame is dropped, and the
// program learns that it fell behind.
void XFrameDispatcherTest::fastLinkWaitsForRoom()
{
    QFETCH(bool, stop);
    const int frames = XFrameDispatcher::MaxBacklog + 10;
    XFrameDispatcher dispatcher(nullptr);
    QSignalSpy fellBehind(&dispatcher, &XFrameDispatcher::sigFellBehind);
    const QByteArray raw = receivedCan(0x123, QByteArray(8, '\x01'), 1);
    std::atomic<int> enqueued{0};
    QScopedPointer<QThread> link(QThread::create([&] {
        for (int i = 0; i < frames; ++i) {
            dispatcher.enqueueFrame(raw);
            ++enqueued;
        }
    }));
    link->start();
    QTRY_COMPARE_WITH_TIMEOUT(dispatcher.linkWaits(), qint64(1), kTryTimeoutMs);
    QCOMPARE(dispatcher.queuedFrames(), XFrameDispatcher::MaxBacklog);
    QCOMPARE(enqueued.load(), XFrameDispatcher::MaxBacklog);

    if (stop) {
        // A stopping dispatcher lets a waiting link go.
        dispatcher.stopWork();
        QVERIFY(link->wait(kTryTimeoutMs));
        QCOMPARE(enqueued.load(), frames);
        return;
    }
    QScopedPointer<QThread> worker(QThread::create([&] { dispatcher.doWork(); }));
    worker->start();
    QVERIFY(link->wait(kTryTimeoutMs));
    QCOMPARE(enqueued.load(), frames);
    dispatcher.stopWork();
    QVERIFY(worker->wait(kTryTimeoutMs));
    QCOMPARE(dispatcher.queuedFrames(), 0);
    QCOMPARE(fellBehind.count(), 1);
    QCOMPARE(fellBehind.first().first().toLongLong(), qint64(1));
}

// A frame comes a period after the ones before, as after a quiet bus or
// a held link, and no frame follows to tell which: the dispatcher holds it
// while it may still move, then lets it go on at the reading taken, and
// tells that it may stand a period off.
void XFrameDispatcherTest::framesNothingSettlesGoOnWhenNoneFollow()
{
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    RoutedTimes routed(dispatcher);
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    QScopedPointer<QThread> worker(QThread::create([&] { dispatcher.doWork(); }));
    worker->start();
    const qint64 start = clock.mono;
    for (qint64 sent = 0; sent <= 1000; sent += 100) {
        clock.mono = start + sent;
        dispatcher.enqueueFrame(receivedCan(0x123, QByteArray::fromHex("aa"), quint16(sent)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), 11, kTryTimeoutMs);
    clock.mono = start + 1000 + 65536;
    dispatcher.enqueueFrame(receivedCan(0x123, QByteArray::fromHex("aa"), quint16(1000)));
    // Held while frames may still come: the worker wakes now and then.
    QTest::qWait(1000);
    QCOMPARE(routed().size(), 11);
    clock.mono = start + 1000 + 65536 + XFrameDispatcher::HoldWithoutFramesMs;
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), 12, kTryTimeoutMs);
    QCOMPARE(routed().last(), qint64(1000 + 65536));
    QTRY_COMPARE_WITH_TIMEOUT(pastPeriod.count(), 1, kTryTimeoutMs);
    QCOMPARE(pastPeriod.first().first().toLongLong(), qint64(1000 + 65536));
    dispatcher.stopWork();
    QVERIFY(worker->wait(kTryTimeoutMs));
}

// A slow bus taken up from a burst and settled on one step; the next frame
// runs 1.93 s ahead of the clock, as a restart of the counter or the
// burst's frames still draining would, and none follows to tell which:
// given up, it goes on at the restart's reading, and the words say that,
// not that it may stand a period off.
void XFrameDispatcherTest::aFrameBetweenARestartAndADrainIsToldAsSuch()
{
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    RoutedTimes routed(dispatcher);
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    QSignalSpy restartOrDrain(&dispatcher, &XFrameDispatcher::sigHeldUpAtARestartOrADrain);
    QScopedPointer<QThread> worker(QThread::create([&] { dispatcher.doWork(); }));
    worker->start();
    const qint64 start = clock.mono;
    const struct
    {
        qint64 arrival;
        quint16 stamp;
    } frames[] = {{0, 1000}, {1, 1000}, {3605, 4561}, {5198, 8121}};
    for (const auto &f : frames) {
        clock.mono = start + f.arrival;
        dispatcher.enqueueFrame(receivedCan(0x123, QByteArray::fromHex("aa"), f.stamp));
    }
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), 3, kTryTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(routed().size(), 3);
    clock.mono = start + 5198 + XFrameDispatcher::HoldWithoutFramesMs;
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), 4, kTryTimeoutMs);
    QCOMPARE(routed().last(), qint64(5191));
    QTRY_COMPARE_WITH_TIMEOUT(restartOrDrain.count(), 1, kTryTimeoutMs);
    QCOMPARE(restartOrDrain.first().first().toLongLong(), qint64(5191));
    QCOMPARE(pastPeriod.count(), 0);
    dispatcher.stopWork();
    QVERIFY(worker->wait(kTryTimeoutMs));
}

void XFrameDispatcherTest::framesAfterAGiveUpAndAQuietBusKeepTheirDeviceTimes_data()
{
    QTest::addColumn<qint64>("quietMs");
    QTest::newRow("quiet 70 s") << qint64(70000);
    QTest::newRow("quiet 130 s") << qint64(130000);
    QTest::newRow("quiet 200 s") << qint64(200000);
}

// A frame every 100 ms; the frames sent from 2.1 to 2.5 s wait in the link
// 67 s, and the bus goes quiet after them: the dispatcher holds them, and
// gives up 2 s after the last, told once. The frames that come promptly
// after the quiet are held until they tell which reading is theirs, and
// reach the windows and logs at their device's times.
void XFrameDispatcherTest::framesAfterAGiveUpAndAQuietBusKeepTheirDeviceTimes()
{
    QFETCH(qint64, quietMs);
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    RoutedTimes routed(dispatcher);
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    const DispatcherWorker worker(dispatcher);
    const qint64 start = clock.mono;
    QList<qint64> sent;
    const auto send = [&](qint64 at) {
        enqueueTaken(dispatcher, receivedCan(0x123, QByteArray::fromHex("aa"), quint16(at)));
        sent.append(at);
    };
    for (qint64 at = 0; at <= 2000; at += 100) {
        clock.mono = start + at;
        send(at);
    }
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), 21, kTryTimeoutMs);
    clock.mono = start + 69100;
    for (qint64 at = 2100; at <= 2500; at += 100)
        send(at);
    clock.mono = start + 69100 + XFrameDispatcher::HoldWithoutFramesMs;
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), 26, kTryTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(pastPeriod.count(), 1, kTryTimeoutMs);
    const qint64 wake = 2500 + quietMs;
    for (qint64 at = wake; at <= wake + 15000; at += 100) {
        clock.mono = start + at;
        send(at);
    }
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), sent.size(), kTryTimeoutMs);
    QCOMPARE(routed(), sent);
    QCOMPARE(pastPeriod.count(), 1);
}

// A frame every 100 ms, then 2.5 h of quiet after which the device's
// stamps run 5 s ahead of the PC's clock (within the drift allowed). Two
// frames come promptly and are given up 2 s later; the frames after them
// wait in the link two periods less 11 s and come at once: read two
// periods on, ahead of the clock within the drift, they run ahead of it a
// period back as they drain, and nothing tells one period from two before
// the bus goes quiet again. They are given up, told, a period back of the
// first reading: a period off, not two, and never untold.
void XFrameDispatcherTest::framesGivenUpAsTheyRunAheadAPeriodBackStandThere()
{
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    RoutedTimes routed(dispatcher);
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    const DispatcherWorker worker(dispatcher);
    const qint64 start = clock.mono;
    const auto send = [&](qint64 device) {
        enqueueTaken(dispatcher, receivedCan(0x123, QByteArray::fromHex("aa"), quint16(device)));
    };
    QList<qint64> expected;
    for (qint64 at = 0; at <= 2000; at += 100) {
        clock.mono = start + at;
        send(at);
        expected.append(at);
    }
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), expected.size(), kTryTimeoutMs);
    const qint64 wake = 9000000;
    const qint64 lead = 5000;
    for (qint64 at = wake; at <= wake + 100; at += 100) {
        clock.mono = start + at;
        send(at + lead);
        expected.append(at + lead);
    }
    clock.mono = start + wake + 100 + XFrameDispatcher::HoldWithoutFramesMs;
    QTRY_COMPARE_WITH_TIMEOUT(pastPeriod.count(), 1, kTryTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), expected.size(), kTryTimeoutMs);
    const qint64 held = 2 * 65536 - 11000;
    clock.mono = start + wake + 200 + held;
    for (qint64 at = wake + 200; at <= wake + 40000; at += 100) {
        send(at + lead);
        expected.append(at + lead + 65536);
    }
    clock.mono += XFrameDispatcher::HoldWithoutFramesMs;
    QTRY_COMPARE_WITH_TIMEOUT(pastPeriod.count(), 2, kTryTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(routed().size(), expected.size(), kTryTimeoutMs);
    QCOMPARE(routed(), expected);
}

// A frame every 100 ms; the bus is quiet two periods and a second, and its
// first frames after the quiet wait 18 s: read behind the clock, they may
// have waited a period more, and are held. Then, before any frame of their
// counter tells where they belong, either the device restarts, nobody
// telling, and its frames come promptly (once they have kept to its pace
// the restart is taken), or the bus goes quiet again two periods and more,
// a gap the frames after it cannot see past. Either way no frame is left to
// decide the held ones: they go on told, at the reading taken for now (a
// period back), never settled untold.
// Or the measurement's first frame sets a clock that is a guess (it may
// have waited); the bus is quiet two periods less 3.4 s, and three frames
// read a period back of where they stand, 3.6 s ahead of that clock; 4.2 s
// later comes a frame stamped 64 ms before their latest, too late to be
// another queue's, whose reading a period on stands on the clock: after a
// quiet of a period, or it waited as the one taken up did. It ends their
// doubt without deciding it: they go on told.
// Or the first frame waited 20 s, unknown to the line; the bus is quiet a
// period and its frames come promptly, read a period back of where they
// stand, 20 s ahead of that clock; after 2 s of them the device restarts,
// nobody telling, and its first frame leaps 10 s ahead of them, still
// behind the clock: a backlog brings the frames between, so the restart
// is taken, and the frames before it go on told.
// Or frames held about a period and read a period or two behind the clock
// are followed, less than a second later, by a frame stamped a little
// before their latest, as another queue's would be, whose reading two
// periods on stands on the clock, where theirs could not a moment before:
// it came after a quiet bus, and ends their doubt undecided.
namespace {
enum class DoubtLeftBy { UnseenRestart, QuietTwoPeriods, QuietInTheDoubt, LeapInALeadDoubt, OnTheClockTwoPeriodsOn };
}

void XFrameDispatcherTest::framesADoubtLeavesUndecidedGoOnTold_data()
{
    QTest::addColumn<int>("leftBy");

    QTest::newRow("the counter restarts unseen") << int(DoubtLeftBy::UnseenRestart);
    QTest::newRow("a quiet bus of two periods again") << int(DoubtLeftBy::QuietTwoPeriods);
    QTest::newRow("a frame after a quiet of a period, against a clock a take-up guessed")
        << int(DoubtLeftBy::QuietInTheDoubt);
    QTest::newRow("a frame leaping ahead of frames that kept the pace a period ahead of a guessed clock")
        << int(DoubtLeftBy::LeapInALeadDoubt);
    QTest::newRow("a frame stamped a little back, two periods on the clock, after a quiet of a period less a second")
        << int(DoubtLeftBy::OnTheClockTwoPeriodsOn);
}

void XFrameDispatcherTest::framesADoubtLeavesUndecidedGoOnTold()
{
    QFETCH(int, leftBy);
    const bool restart = leftBy == int(DoubtLeftBy::UnseenRestart);
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    QList<qint64> times;
    dispatcher.setRecordSinkForTest([&](const FrameDataWrapper &w) { times.append(w.data->time); });
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    QSignalSpy restarted(&dispatcher, &XFrameDispatcher::sigCounterRestarted);
    const qint64 start = clock.mono;
    const auto send = [&](qint64 at, quint16 stamp) {
        clock.mono = start + at;
        dispatcher.processBatch({receivedCan(0x123, QByteArray::fromHex("aa"), stamp)});
    };
    if (leftBy == int(DoubtLeftBy::QuietInTheDoubt)) {
        // The device stands 3.6 s ahead of the clock the first frame set.
        const auto device = [](qint64 at) { return quint16(at + 3600); };
        send(0, device(-3600));
        for (qint64 at = 127000; at <= 127200; at += 100)
            send(at, device(at));
        send(131400, quint16(device(127200) - 64));
        send(131400, device(127300));
        for (qint64 at = 131500; at <= 150000; at += 100)
            send(at, device(at - 4100));
        QCOMPARE(restarted.count(), 0);
        QCOMPARE(pastPeriod.count(), 1);
        QCOMPARE(pastPeriod.first().first().toLongLong(), qint64(130600 - 65536));
        QCOMPARE(times.mid(0, 5), (QList<qint64>{0, 130600 - 65536, 130700 - 65536, 130800 - 65536, 130800 - 64}));
        return;
    }
    if (leftBy == int(DoubtLeftBy::LeapInALeadDoubt)) {
        const qint64 waited = 20000;
        send(0, 0);
        for (qint64 at = 67000; at <= 69000; at += 100)
            send(at, quint16(at + waited));
        for (qint64 at = 69100; at <= 72000; at += 100)
            send(at, quint16(at + waited + 10000));
        const qint64 read = 67000 + waited - 65536;
        QCOMPARE(restarted.count(), 1);
        QCOMPARE(pastPeriod.count(), 1);
        QCOMPARE(pastPeriod.first().first().toLongLong(), read);
        QCOMPARE(times.mid(0, 4), (QList<qint64>{0, read, read + 100, read + 200}));
        QCOMPARE(times.size(), 1 + 21 + 30);
        return;
    }
    if (leftBy == int(DoubtLeftBy::OnTheClockTwoPeriodsOn)) {
        // Sent at 66.0 to 66.2 s, held until 130.75 s: a period or two
        // behind the clock. The bus is quiet a period less 0.8 s after
        // them; its next frame, stamped 0.3 s before their latest, comes
        // 0.69 s after them, promptly, as does the bus after it.
        send(0, 0);
        for (qint64 at = 66000; at <= 66200; at += 100)
            send(130750, quint16(at));
        for (qint64 at = 131436; at <= 150000; at += 100)
            send(at, quint16(at));
        QCOMPARE(restarted.count(), 0);
        QCOMPARE(pastPeriod.count(), 1);
        QCOMPARE(times.mid(0, 6), (QList<qint64>{0, 66000 - 65536, 66100 - 65536, 66200 - 65536, 131436, 131536}));
        return;
    }
    for (qint64 at = 0; at <= 2000; at += 100)
        send(at, quint16(at));
    const qint64 wake = 2000 + 2 * 65536 + 1000;
    for (qint64 at = wake; at <= wake + 200; at += 100)
        send(wake + 200 + 18000, quint16(at));
    QCOMPARE(times.size(), 21);
    const qint64 after = restart ? wake + 18300 : wake + 200 + 18000 + 2 * 65536 + 1000;
    for (qint64 at = after; at <= after + 15000; at += 100)
        send(at, restart ? quint16(30000 + at - after) : quint16(at));
    QCOMPARE(restarted.count(), restart ? 1 : 0);
    QCOMPARE(pastPeriod.count(), 1);
    QCOMPARE(pastPeriod.first().first().toLongLong(), wake - 65536);
    QVERIFY(times.size() >= 21 + 3);
    QCOMPARE(times.mid(21, 3), (QList<qint64>{wake - 65536, wake - 65436, wake - 65336}));
    if (restart)
        QCOMPARE(times.size(), 21 + 3 + 151);
}

void XFrameDispatcherTest::handOnThenRunsWhereItWasCalled_data()
{
    QTest::addColumn<bool>("held"); // the time line holds frames at the call
    QTest::addColumn<bool>("stop"); // then the routing ends
    QTest::newRow("nothing held: at once, in its place") << false << false;
    QTest::newRow("held, nothing follows: once they go on") << true << false;
    QTest::newRow("held, the routing ends") << true << true;
}

// What waits for the frames that came before it (a log switched off) runs
// after every one of them went on and before any that came after it, also
// when the time line held them, however it lets them go.
void XFrameDispatcherTest::handOnThenRunsWhereItWasCalled()
{
    QFETCH(bool, held);
    QFETCH(bool, stop);
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    QMutex mutex;
    QList<int> routed; // the frames' numbers, from their first byte
    int routedAtCall = -1;
    dispatcher.setRecordSinkForTest([&](const FrameDataWrapper &w) {
        QMutexLocker locker(&mutex);
        routed.append(quint8(w.data->data.at(0)));
    });
    const auto routedSoFar = [&] {
        QMutexLocker locker(&mutex);
        return routed.size();
    };
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    QScopedPointer<QThread> worker(QThread::create([&] { dispatcher.doWork(); }));
    worker->start();
    const qint64 start = clock.mono;
    int n = 0;
    const auto send = [&](qint64 arrival, quint16 stamp) {
        clock.mono = start + arrival;
        dispatcher.enqueueFrame(receivedCan(0x123, QByteArray(1, char(n++)), stamp));
    };
    for (qint64 sent = 0; sent <= 1000; sent += 100)
        send(sent, quint16(sent));
    QTRY_COMPARE_WITH_TIMEOUT(routedSoFar(), n, kTryTimeoutMs);
    qint64 arrival = 1000;
    if (held) {
        // A period after the frames before, as after a quiet bus or a held
        // link: the line cannot tell which yet.
        arrival += 65536;
        send(arrival, 1000);
        send(arrival + 10, 1010);
        QTRY_VERIFY_WITH_TIMEOUT(dispatcher.isHolding(), kTryTimeoutMs);
    }
    const int before = n;
    QVERIFY(dispatcher.handOnThen([&] {
        QMutexLocker locker(&mutex);
        routedAtCall = routed.size();
    }));
    send(arrival + 20, quint16(arrival + 20));
    if (!held) {
        QTRY_COMPARE_WITH_TIMEOUT(routedSoFar(), n, kTryTimeoutMs);
    } else if (!stop) {
        clock.mono = start + arrival + 20 + XFrameDispatcher::HoldWithoutFramesMs;
        QTRY_COMPARE_WITH_TIMEOUT(routedSoFar(), n, kTryTimeoutMs);
    }
    dispatcher.stopWork();
    QVERIFY(worker->wait(kTryTimeoutMs));
    QCOMPARE(routedSoFar(), n);
    QCOMPARE(routedAtCall, before);
    for (int i = 0; i < routed.size(); ++i)
        QCOMPARE(routed.at(i), i);
    QCOMPARE(pastPeriod.count(), held ? 1 : 0);
    // Once the routing ended nothing would run it.
    QVERIFY(!dispatcher.handOnThen([] {}));
}

// Start again while the time line holds frames of the measurement before,
// which its own frames can no longer settle: they go on at the reading
// taken for now, before the new measurement's first frame, and that is
// told, as when nothing comes to settle them.
void XFrameDispatcherTest::framesHeldWhenANewMeasurementStartsGoOnTold()
{
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    QList<QPair<quint8, qint64>> routed; // time line and time
    dispatcher.setRecordSinkForTest(
        [&](const FrameDataWrapper &w) { routed.append({w.data->timeLine, w.data->time}); });
    QSignalSpy pastPeriod(&dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod);
    const qint64 start = clock.mono;
    for (qint64 sent = 0; sent <= 1000; sent += 100) {
        clock.mono = start + sent;
        dispatcher.processBatch({receivedCan(0x123, QByteArray::fromHex("aa"), quint16(sent))});
    }
    clock.mono = start + 1000 + 65536;
    dispatcher.processBatch({receivedCan(0x123, QByteArray::fromHex("aa"), 1000)});
    QCOMPARE(routed.size(), 11);
    const quint8 firstLine = routed.first().first;
    dispatcher.resetFirstFrameTime();
    clock.mono += 100;
    dispatcher.processBatch({receivedCan(0x123, QByteArray::fromHex("aa"), 1100)});
    QCOMPARE(routed.size(), 13);
    QCOMPARE(routed.at(11), qMakePair(firstLine, qint64(1000 + 65536)));
    QVERIFY(routed.at(12).first != firstLine);
    QCOMPARE(routed.at(12).second, qint64(0));
    QCOMPARE(pastPeriod.count(), 1);
    QCOMPARE(pastPeriod.first().first().toLongLong(), qint64(1000 + 65536));
}

CORVANE_TEST_CLASS(XFrameDispatcherTest);

#include "tst_xframedispatcher.moc"
