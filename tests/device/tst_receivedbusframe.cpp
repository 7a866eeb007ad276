#include "testregistry.h"

#include <device/receivedbusframe.h>
#include <device/xbusframe.h>

#include <QtTest>

// A received device frame read by takeReceivedBusFrame (or readReceived into
// a frame used before) reads exactly as XBusFrame(pdu, false) reads it; a
// buffer nothing else holds keeps the payload in place, one that is shared is
// never written.
class ReceivedBusFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void readsAsACopyWould_data();
    void readsAsACopyWould();
};

namespace {

void compareFrames(const XBusFrame &taken, const XBusFrame &copied)
{
    QCOMPARE(taken.isValid(), copied.isValid());
    QCOMPARE(taken.header(), copied.header());
    QCOMPARE(taken.busByte(), copied.busByte());
    QCOMPARE(taken.id(), copied.id());
    QCOMPARE(taken.data(), copied.data());
    QCOMPARE(taken.data().isNull(), copied.data().isNull());
    QCOMPARE(taken.flags(), copied.flags());
    QCOMPARE(taken.status(), copied.status());
    QCOMPARE(taken.timestamp(), copied.timestamp());
    QCOMPARE(taken.triggering(), copied.triggering());
    QCOMPARE(taken.linChecksumByte(), copied.linChecksumByte());
    QCOMPARE(taken.slotId(), copied.slotId());
    QCOMPARE(taken.cycleCount(), copied.cycleCount());
    QCOMPARE(taken.channelBits(), copied.channelBits());
}

bool liesWithin(const QByteArray &bytes, const char *begin, int size)
{
    return bytes.constData() >= begin && bytes.constData() + bytes.size() <= begin + size;
}

} // namespace

void ReceivedBusFrameTest::readsAsACopyWould_data()
{
    QTest::addColumn<QByteArray>("pdu");
    // The frame is valid and has a payload (of no bytes, too): the buffer
    // is left holding it, and its bytes stay where they are.
    QTest::addColumn<bool>("payloadTaken");

    QTest::newRow("CAN with time stamp") << QByteArray::fromHex("51012" "3aa001234") << true;
    QTest::newRow("CAN 2 extended, sent") << QByteArray::fromHex("5a81234567010208") << true;
    QTest::newRow("CAN FD 64 bytes")
        << (QByteArray::fromHex("d10100") + QByteArray(64, '\x5a') + QByteArray::fromHex("08ffff"))
        << true;
    QTest::newRow("CAN no data") << QByteArray::fromHex("50070008") << true;
    QTest::newRow("CAN remote, DLC 4") << QByteArray::fromHex("5223a10408") << false;
    QTest::newRow("LIN with checksum and time stamp")
        << QByteArray::fromHex("b17d0102" "fc" "00" "0010") << true;
    QTest::newRow("FlexRay with time stamp")
        << QByteArray::fromHex("e1" "31" "23" "02" "05" "00" "aabb" "00" "0102") << true;
    QTest::newRow("device command") << QByteArray::fromHex("090a01021234") << true;
    QTest::newRow("channel command reply") << QByteArray::fromHex("5403ff") << true;
    QTest::newRow("ISO-TP") << QByteArray::fromHex("c80102") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("unknown kind") << QByteArray::fromHex("60010203") << false;
    QTest::newRow("CAN one id byte") << QByteArray::fromHex("5001") << false;
    QTest::newRow("CAN time stamp missing") << QByteArray::fromHex("51012300") << false;
    QTest::newRow("LIN no checksum") << QByteArray::fromHex("b03c00") << false;
    QTest::newRow("FlexRay no status") << QByteArray::fromHex("e020010203ff") << false;
}

void ReceivedBusFrameTest::readsAsACopyWould()
{
    QFETCH(QByteArray, pdu);
    QFETCH(bool, payloadTaken);
    const XBusFrame copied(pdu, false);

    // Handed over: a buffer of exactly its size (ASan sees any read past it)
    // that nothing else holds.
    QByteArray own(pdu.constData(), pdu.size());
    if (pdu.isNull())
        own = QByteArray();
    const char *buffer = own.constData();
    const QSharedPointer<XBusFrame> taken = takeReceivedBusFrame(own);
    QVERIFY(taken);
    compareFrames(*taken, copied);
    if (payloadTaken) {
        QCOMPARE(own, copied.data());
        QCOMPARE(own.constData(), taken->dataRef().constData());
        if (!own.isEmpty())
            QVERIFY(liesWithin(taken->dataRef(), buffer, pdu.size()));
    } else {
        QCOMPARE(own, pdu);
        QCOMPARE(own.isNull(), pdu.isNull());
    }

    // Read into a frame that held another before: nothing of that one stays.
    QByteArray again(pdu.constData(), pdu.size());
    if (pdu.isNull())
        again = QByteArray();
    XBusFrame reused(QByteArray::fromHex("db81234567") + QByteArray(64, '\x5a')
                         + QByteArray::fromHex("08ffff"),
                     false);
    reused.setTriggering(XBusFrame::CanRemoteFrame);
    reused.setAutoDelete(true);
    reused.readReceived(again);
    compareFrames(reused, copied);
    QCOMPARE(reused.isFd(), copied.isFd());
    QCOMPARE(reused.isExtended(), copied.isExtended());
    QCOMPARE(reused.autoDelete(), copied.autoDelete());
    QCOMPARE(again, own);

    // Shared: the other holder's bytes stay as they were.
    const QByteArray other(pdu.constData(), pdu.size());
    QByteArray shared = other;
    const QSharedPointer<XBusFrame> fromShared = takeReceivedBusFrame(shared);
    compareFrames(*fromShared, copied);
    QCOMPARE(other, pdu);
    QCOMPARE(shared, pdu);
    QCOMPARE(shared.constData(), other.constData());
    if (!fromShared->dataRef().isEmpty())
        QVERIFY(!liesWithin(fromShared->dataRef(), other.constData(), other.size()));
}

CORVANE_TEST_CLASS(ReceivedBusFrameTest);

#include "tst_receivedbusframe.moc"
