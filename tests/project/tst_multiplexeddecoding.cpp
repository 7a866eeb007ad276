#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/xframedispatcher.h>

#include <QtTest>

namespace {

constexpr quint64 kNow = 0x18C00000000ull + 1000;

QByteArray receivedCan2(quint32 id, const QByteArray &data)
{
    // With the time-stamp bit: status and device time follow the data.
    QByteArray pdu = buildHeader(id, BusCan2, false, 0, true, 1);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu += data;
    pdu.append(char(8));
    pdu.append(char(0));
    pdu.append(char(0));
    return pdu;
}

} // namespace

// A received multiplexed message decodes only the signals its multiplexor
// value selects: a signal of another value is not in the record at all, so
// no window shows it with another signal's bits. A value description keyed
// -1 names an unsigned signal's all-ones value.
class MultiplexedDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onlyTheSelectedGroupIsDecoded_data();
    void onlyTheSelectedGroupIsDecoded();
    void negativeDescriptionNamesAllBitsSet();
};

void MultiplexedDecodingTest::initTestCase()
{
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("multiplexed.dbc")), BusCan2);
    QVERIFY(DataBaseManager::instance()->dbcNetwork(BusCan2));
}

void MultiplexedDecodingTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadDbc(BusCan2);
}

void MultiplexedDecodingTest::onlyTheSelectedGroupIsDecoded_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<double>("groupRaw");
    QTest::newRow("multiplexor0SelectsA") << QByteArray::fromHex("003412") << QStringList{"a_m0", "mux"} << 4660.0;
    QTest::newRow("multiplexor1SelectsB") << QByteArray::fromHex("01e110") << QStringList{"b_m1", "mux"} << 4321.0;
    QTest::newRow("multiplexorOfNoGroupSelectsNone") << QByteArray::fromHex("05e110") << QStringList{"mux"} << 0.0;
}

void MultiplexedDecodingTest::onlyTheSelectedGroupIsDecoded()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, names);
    QFETCH(double, groupRaw);
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(receivedCan2(0x200, payload));
    QVERIFY(dispatcher.decodeFrame(record, kNow));
    QCOMPARE(record.signalValues.keys(), names);
    if (names.size() > 1)
        QCOMPARE(record.signalValues.value(names.first()).rawValue, groupRaw);
    QCOMPARE(record.signalValues.value(QStringLiteral("mux")).rawValue, double(quint8(payload.at(0))));
}

void MultiplexedDecodingTest::negativeDescriptionNamesAllBitsSet()
{
    XFrameDispatcher dispatcher(nullptr);
    FrameData record(receivedCan2(0x201, QByteArray::fromHex("ff")));
    QVERIFY(dispatcher.decodeFrame(record, kNow));
    QCOMPARE(record.signalValues.value(QStringLiteral("Mode")).valueText(), QStringLiteral("SNA"));
}

CORVANE_TEST_CLASS(MultiplexedDecodingTest);

#include "tst_multiplexeddecoding.moc"
