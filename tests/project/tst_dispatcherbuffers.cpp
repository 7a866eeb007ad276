/*
 * Sends the same frame through a dispatcher twice, once while another holder shares its buffer and
 * once without one, and compares addresses to see where the payload ended up. routed() does the
 * sending, either as a batch handed over or through the queue, and collects the records from the
 * dispatcher's test sink. The databases are loaded once for the whole class, since the records
 * compared include decoded signals.
 */
#include "receivedpdus.h"
#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/xframedispatcher.h>

#include <QtTest>

// The dispatcher keeps a frame's payload in the buffer the frame arrived in
// when nothing else holds that buffer, by each way frames come in; a buffer
// someone else holds is never written. Either way the records read alike.
class DispatcherBuffersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void payloadStaysInTheBufferItCameIn_data();
    void payloadStaysInTheBufferItCameIn();
};

namespace {

// Three bytes follow the data, so the payload lies inside the buffer and a record that keeps it
// there has to refer to a part of the buffer.
QByteArray receivedCan(quint32 id, const QByteArray &data, bool extended = false)
{
    QByteArray pdu = buildHeader(id, BusCan1, false, 0, true, 1, extended);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu += data;
    pdu.append(char(8));
    pdu.append(char(0x12));
    pdu.append(char(0x34));
    return pdu;
}

QByteArray receivedCanFd(quint32 id, const QByteArray &data)
{
    QByteArray pdu = buildHeader(id, BusCan1, true, 0, true, 1);
    pdu += data;
    pdu.append(char(8));
    return pdu;
}

// What a record says of its frame, signals included.
QStringList described(const FrameData &record)
{
    QStringList lines{QString::number(record.id, 16), QString::fromLatin1(record.data.toHex()),
                      QString::fromLatin1(record.frame->data().toHex()), record.name,
                      QString::number(record.status)};
    for (int i = 0; i < record.signalValues.size(); ++i) {
        lines.append(record.signalValues.keyAt(i) + QLatin1Char('=')
                     + QString::number(record.signalValues.entryAt(i).rawValue));
    }
    return lines;
}

enum class WayIn { HandedOverBatch, Queue };

// The records routed for the frame, which comes in the given way in a
// buffer of its own (*buffer); with holder given, another holder keeps that
// buffer meanwhile, and gets it back.
QList<FrameDataPtr> routed(const QByteArray &pdu, WayIn way, const char **buffer,
                           QByteArray *holder = nullptr)
{
    XFrameDispatcher dispatcher(nullptr);
    QList<FrameDataPtr> records;
    dispatcher.setRecordSinkForTest([&](const FrameDataWrapper &w) { records.append(w.data); });
    // Copies the bytes into a new buffer, so the test's own pdu does not count as another holder.
    // The address is noted before the frame is given away.
    QByteArray own(pdu.constData(), pdu.size());
    *buffer = own.constData();
    // Sharing raises the reference count, and the buffer then has a second holder for as long as
    // the caller keeps it.
    if (holder)
        *holder = own;
    if (way == WayIn::HandedOverBatch) {
        QList<QByteArray> batch{own};
        // Without letting go here, this local variable would itself be another holder during
        // processing.
        own = QByteArray();
        dispatcher.processBatch(std::move(batch));
    } else {
        dispatcher.enqueueFrame(own);
        own = QByteArray();
        // doWork runs on this same thread and has to return. With the stop requested beforehand it
        // still handles the queued frame, as the callers expect one record.
        dispatcher.stopWork();
        dispatcher.doWork();
    }
    return records;
}

// Both ends count as inside: in a buffer of 16 bytes at 100, five bytes at 105 end at 110 and lie
// within 100 to 116.
bool liesWithin(const QByteArray &bytes, const char *begin, int size)
{
    return bytes.constData() >= begin && bytes.constData() + bytes.size() <= begin + size;
}

} // namespace

void DispatcherBuffersTest::initTestCase()
{
    // DataBaseManager is one shared instance, so these databases stay loaded until
    // cleanupTestCase. If a check below fails, Qt Test does not run the test functions.
    DataBaseManager *registry = DataBaseManager::instance();
    registry->loadDbc(CorvaneTest::dataPath(QStringLiteral("dispatcher.dbc")), BusCan1);
    registry->loadLdf(CorvaneTest::dataPath(QStringLiteral("dispatcher.ldf")), BusLin1);
    registry->loadFibex(CorvaneTest::dataPath(QStringLiteral("dispatcher.xml")), BusFlexRay1);
    QVERIFY(registry->dbcNetwork(BusCan1));
    QVERIFY(registry->ldfNetwork(BusLin1));
    QVERIFY(registry->fibexModel(BusFlexRay1));
}

void DispatcherBuffersTest::cleanupTestCase()
{
    DataBaseManager *registry = DataBaseManager::instance();
    registry->unloadDbc(BusCan1);
    registry->unloadLdf(BusLin1);
    registry->unloadFibex(BusFlexRay1);
}

// carriesBytes is false for frames without payload bytes, where an address would say nothing.
void DispatcherBuffersTest::payloadStaysInTheBufferItCameIn_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<bool>("carriesBytes");

    const QByteArray eight = QByteArray::fromHex("0102030405060708");
    QTest::newRow("CAN message") << receivedCan(0x123, eight) << true;
    QTest::newRow("CAN 29-bit message") << receivedCan(0x123, QByteArray::fromHex("a1b2"), true) << true;
    QTest::newRow("CAN without database object") << receivedCan(0x7ff, eight) << true;
    QTest::newRow("CAN FD 64 bytes") << receivedCanFd(0x123, QByteArray(64, '\x5a')) << true;
    QTest::newRow("CAN no bytes") << receivedCan(0x100, QByteArray()) << false;
    QTest::newRow("CAN remote") << QByteArray::fromHex("5223a10408") << false;
    QTest::newRow("LIN frame") << receivedLin(BusLin1, 0x21, QByteArray::fromHex("3c01")) << true;
    QTest::newRow("FlexRay frame") << receivedFlexRay(3, 2, QByteArray::fromHex("0a0b0c0d")) << true;
}

void DispatcherBuffersTest::payloadStaysInTheBufferItCameIn()
{
    QFETCH(QByteArray, pdu);
    QFETCH(bool, carriesBytes);

    for (WayIn way : {WayIn::HandedOverBatch, WayIn::Queue}) {
        const char *copiedBuffer = nullptr;
        QByteArray holder;
        const QList<FrameDataPtr> copied = routed(pdu, way, &copiedBuffer, &holder);
        QCOMPARE(copied.size(), 1);
        // The holder must still see the bytes as they were sent, which shows that the shared
        // buffer was not written.
        QCOMPARE(holder, pdu);
        // The holder is still alive here, so its memory cannot have been given out again and a
        // payload at that address would really be the shared buffer.
        QVERIFY(!liesWithin(copied.first()->data, copiedBuffer, pdu.size())
                || copied.first()->data.isEmpty());

        const char *ownBuffer = nullptr;
        const QList<FrameDataPtr> taken = routed(pdu, way, &ownBuffer);
        QCOMPARE(taken.size(), 1);
        // Kept in place or copied, the payload must lead to the same id, bytes, name, status and
        // signals.
        QCOMPARE(described(*taken.first()), described(*copied.first()));
        if (carriesBytes) {
            QVERIFY(liesWithin(taken.first()->data, ownBuffer, pdu.size()));
            QCOMPARE(taken.first()->frame->data(), taken.first()->data);
        }
    }
}

CORVANE_TEST_CLASS(DispatcherBuffersTest);

#include "tst_dispatcherbuffers.moc"
