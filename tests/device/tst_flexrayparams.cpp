/*
 * Covers the FlexRay parameters from their tables to the bytes sent. The tables map an id to a
 * name, unit and description; one selector stands for cluster parameters and another for node
 * parameters. Read-all replies are parsed into a configuration struct, from which values can be
 * fetched again by id. Set commands write a value in the width that belongs to its id, and that
 * width must agree with the one the parameter set reports.
 */
#include "testregistry.h"

#include <device/flexrayparams.h>
#include <device/xcmdframe.h>

#include <QtTest>

// The FlexRay parameter set: tables, widths, the read-all reply parsers and
// the set command built for each width.
class FlexRayParamsTest : public QObject
{
    Q_OBJECT

private slots:
    void tablesInIdOrder();
    void widthsMatchTheCommandBuilder();
    void clusterReply_data();
    void clusterReply();
    void nodeReply_data();
    void nodeReply();
    void setCommand_data();
    void setCommand();
};

void FlexRayParamsTest::tablesInIdOrder()
{
    // The size fits ids 0x00 to 0x09, 0x10 to 0x19 and 0x20 to 0x23: 10 + 10 + 4.
    QCOMPARE(clusterParamTable.size(), 24);
    QCOMPARE(nodeParamTable.size(), 25);
    // Keys come back in rising order, so a position shows where the gaps are: index 9 is 0x09 and
    // index 10 is already 0x10.
    const QList<quint8> clusterIds = clusterParamTable.keys();
    QCOMPARE(clusterIds.first(), quint8(0x00));
    QCOMPARE(clusterIds.at(9), quint8(0x09));
    QCOMPARE(clusterIds.at(10), quint8(0x10));
    QCOMPARE(clusterIds.last(), quint8(0x23));
    QCOMPARE(clusterParamTable.value(0x09).name, QStringLiteral("gdWakeupSymbolRxIdle"));
    QCOMPARE(clusterParamTable.value(0x10).name, QStringLiteral("gdWakeupSymbolRxLow"));
    QCOMPARE(clusterParamTable.value(0x02).unit, QStringLiteral("gdBit"));
    QVERIFY(clusterParamTable.value(0x02).description.isEmpty());
    for (quint8 id : {0x0A, 0x0F, 0x1A, 0x1F})
        QVERIFY(!clusterParamTable.contains(id));
    const QList<quint8> nodeIds = nodeParamTable.keys();
    QCOMPARE(nodeParamTable.first().name, QStringLiteral("pAllowHaltDueToClock"));
    // Looking at the neighbour of 0x07 shows that 0x08 is skipped without a shift in the ids that
    // follow; 0x25 is treated alike below.
    QCOMPARE(nodeIds.at(nodeIds.indexOf(0x07) + 1), quint8(0x09));
    QCOMPARE(nodeIds.at(nodeIds.indexOf(0x24) + 1), quint8(0x26));
    QCOMPARE(nodeParamTable.value(0x26).name, QStringLiteral("pPayloadLengthDynMax"));
    QVERIFY(!nodeParamTable.contains(0x08));
    QVERIFY(!nodeParamTable.contains(0x25));
    QCOMPARE(nodeParamTable.value(0x16).description, nodeParamTable.value(0x15).description);
    // Without this, two missing descriptions would also count as equal.
    QVERIFY(!nodeParamTable.value(0x16).description.isEmpty());
}

void FlexRayParamsTest::widthsMatchTheCommandBuilder()
{
    int wide = 0;
    for (quint8 selector : {quint8(FlexRayCluster), quint8(FlexRayNode)}) {
        // The range also runs over ids that are in neither table, where the two functions must
        // still agree.
        for (int id = 0; id < 0x30; ++id) {
            const int bits = flexRayParamBits(selector, quint8(id));
            QCOMPARE(bits, 8 * XCmdFrame::flexRayParamWidth(selector, quint8(id)));
            wide += bits > 8 ? 1 : 0;
        }
    }
    // Counts the ids wider than one byte over both selectors, so the test can't pass by both
    // functions reporting 8 bits throughout.
    QCOMPARE(wide, 6 + 7);
}

void FlexRayParamsTest::clusterReply_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("stored");
    QTest::newRow("33 bytes are stored") << 33 << true;
    QTest::newRow("32 bytes are refused") << 32 << false;
    QTest::newRow("empty is refused") << 0 << false;
    QTest::newRow("longer is stored") << 64 << true;
}

void FlexRayParamsTest::clusterReply()
{
    QFETCH(int, size);
    QFETCH(bool, stored);
    QByteArray data(size, '\0');
    // Each byte holds its own offset, so an expected value names the place it was read from: 22
    // comes from byte 22, and 13 << 8 | 14 from bytes 13 and 14, high byte first.
    for (int i = 1; i < size; ++i)
        data[i] = char(i);
    // Bytes 7 and 8 become 0x012C, which is 300. The size check keeps the empty reply from being
    // written to.
    if (size > 8) {
        data[7] = char(0x01);
        data[8] = char(0x2C);
    }
    FlexRayClusterConf conf;
    // A value the reply can't contain, used to show that a refused reply leaves the struct as it
    // was.
    conf.gColdstartAttempts = 99;
    // Has to come before the call that logs. It also makes the test fail if the warning is not
    // given.
    if (!stored)
        QTest::ignoreMessage(QtWarningMsg, "parseCmdResponseFrGetClusterAll parse error");
    QCOMPARE(parseCmdResponseFrGetClusterAll(data, conf), stored);
    if (!stored) {
        QCOMPARE(conf.gColdstartAttempts, quint8(99));
        return;
    }
    QCOMPARE(conf.gColdstartAttempts, quint8(1));
    QCOMPARE(conf.gdStaticSlot, quint16(300));
    QCOMPARE(conf.gdWakeupSymbolRxWindow, quint16(13 << 8 | 14));
    QCOMPARE(conf.gNetworkManagementVectorLength, quint8(22));
    QCOMPARE(conf.gMacroPerCycle, quint16(23 << 8 | 24));
    QCOMPARE(conf.gOffsetCorrectionStart, quint16(29 << 8 | 30));
    QCOMPARE(flexRayClusterValue(conf, 0x06), quint64(300));
    // Id 0x23 is the last in the table but is read from byte 22, ahead of other fields, so the
    // reply does not follow id order.
    QCOMPARE(flexRayClusterValue(conf, 0x23), quint64(22));
}

void FlexRayParamsTest::nodeReply_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("stored");
    QTest::newRow("41 bytes are stored") << 41 << true;
    QTest::newRow("40 bytes are refused") << 40 << false;
}

void FlexRayParamsTest::nodeReply()
{
    QFETCH(int, size);
    QFETCH(bool, stored);
    QByteArray data(size, '\0');
    data[0] = char(0x01);
    // Offsets are raised by 0x80 so that each byte has its top bit set; a parser that widened
    // signed chars would give wrong values.
    for (int i = 1; i < size; ++i)
        data[i] = char(0x80 + i);
    // Bytes 9 to 12 form one 32-bit number, high byte first: 0x0009C440 is 640064.
    data.replace(9, 4, QByteArray::fromHex("0009c440"));
    FlexRayNodeConf conf;
    if (!stored)
        QTest::ignoreMessage(QtWarningMsg, "parseCmdResponseFrGetNodeAll parse error");
    QCOMPARE(parseCmdResponseFrGetNodeAll(data, conf), stored);
    if (!stored) {
        QCOMPARE(conf.pdListenTimeout, quint32(0));
        return;
    }
    QCOMPARE(conf.pAllowHaltDueToClock, quint8(0x81));
    QCOMPARE(conf.pdListenTimeout, quint32(640064));
    QCOMPARE(conf.pKeySlotId, quint16(0x8F90));
    QCOMPARE(conf.pMicroPerCycle, quint32(0x999A9B9C));
    QCOMPARE(conf.pPayloadLengthDynMax, quint8(0x80 + 36));
    QCOMPARE(flexRayNodeValue(conf, 0x26), quint64(0x80 + 36));
    // Id 0x25 is not in the node table, and the lookup answers 0 for it.
    QCOMPARE(flexRayNodeValue(conf, 0x25), quint64(0));
}

void FlexRayParamsTest::setCommand_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("id");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("gdStaticSlot 300") << 0 << 0x06 << quint64(300) << QByteArray::fromHex("e4030006012c");
    // After two bytes common to all rows come the selector, the id and the value, high byte first.
    // 70000 is 0x00011170 and takes four bytes here, while 300 in the row above takes two.
    QTest::newRow("pdListenTimeout 70000") << 1 << 0x07 << quint64(70000) << QByteArray::fromHex("e403010700011170");
    QTest::newRow("gColdstartAttempts 8") << 0 << 0x00 << quint64(8) << QByteArray::fromHex("e403000008");
    QTest::newRow("pKeySlotId 0x123") << 1 << 0x11 << quint64(0x123) << QByteArray::fromHex("e40301110123");
}

void FlexRayParamsTest::setCommand()
{
    QFETCH(int, selector);
    QFETCH(int, id);
    QFETCH(quint64, value);
    QFETCH(QByteArray, bytes);
    // Compared as hex text so that a failure prints readable bytes.
    QCOMPARE(XCmdFrame::buildFlexRayCmdSetParam(quint8(selector), quint8(id), value).toHex(), bytes.toHex());
}

CORVANE_TEST_CLASS(FlexRayParamsTest);

#include "tst_flexrayparams.moc"
