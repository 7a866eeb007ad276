/*
 * Checks the conversion between a DeviceConfigRecord and the comma-separated lines of a ".cfg"
 * file in both directions, on bytes in memory. One example exists as text and as record; the other
 * tests feed short, surplus or unreadable lines and look at which fields stay unset. Lines carry
 * no tag, their place tells what they are: two for CAN, then LIN 1 with its slave lines, LIN 2
 * with its own, and cyclic messages to the end. A wrong slave count therefore shifts the meaning
 * of the lines after it, which several tests look for.
 */
#include "testregistry.h"

#include <device/deviceconfigfile.h>

#include <QtTest>

namespace {

// The example file of the dialog's documentation: CAN 1 on, high speed,
// normal, rate 3; CAN 2 off, fault tolerant, stand-by, rate 0; LIN 1 with
// two slave rows; LIN 2 without; one cyclic message.
const QByteArray kExample = "1,0,0,3\n"
                            "0,1,1,0\n"
                            "1,1,19200,1,2\n"
                            "1,0x10,0x50,11 22\n"
                            "0,0x11,0x11,\n"
                            "0,0,9600,0,0\n"
                            "1,0,100,0,0x0123,01 02 03\n";

// The same content as kExample, field by field; a change to one needs the same change in the
// other.
DeviceConfigRecord exampleRecord()
{
    DeviceConfigRecord r;
    r.hasCan[0] = r.hasCan[1] = r.hasLin[0] = r.hasLin[1] = true;
    // With no rate recorded the line ends after its fourth field, "1,0,0,3".
    r.can[0] = {true, 0, 0, 3, false, std::nullopt, {}};
    r.can[1] = {false, 1, 1, 0, false, std::nullopt, {}};
    r.lin[0].enabled = true;
    r.lin[0].versionIndex = 1;
    r.lin[0].speed = QStringLiteral("19200");
    r.lin[0].autoChecksum = true;
    // The slave count in the text, the 2 in "1,1,19200,1,2", has no field of its own here: it
    // follows from the size of this list. The second row's data is an empty string and not unset,
    // matching the trailing comma of "0,0x11,0x11,".
    r.lin[0].slaves = {{true, QStringLiteral("0x10"), QStringLiteral("0x50"), QStringLiteral("11 22")},
                       {false, QStringLiteral("0x11"), QStringLiteral("0x11"), QString()}};
    r.lin[1].enabled = false;
    r.lin[1].versionIndex = 0;
    r.lin[1].speed = QStringLiteral("9600");
    r.lin[1].autoChecksum = false;
    // In the order of the line "1,0,100,0,0x0123,01 02 03": switch, delay, period, bus, ID, data.
    DeviceConfigRecord::Cyclic c;
    c.enabled = true;
    c.delay = QStringLiteral("0");
    c.period = QStringLiteral("100");
    c.busIndex = 0;
    c.id = QStringLiteral("0x0123");
    c.data = QStringLiteral("01 02 03");
    r.cyclic = {c};
    return r;
}

} // namespace

// The ".cfg" text apart from the dialog: written byte for byte, read back,
// and short, cut or hostile files read without reading what is not there.
class DeviceConfigFileTest : public QObject
{
    Q_OBJECT

private slots:
    void writesTheExample();
    void readsTheExample_data();
    void readsTheExample();
    void canLineWithoutTypeOrMode_data();
    void canLineWithoutTypeOrMode();
    void shortLines();
    void slaveCountBeyondTheFileEnd();
    void slaveRowsBeyondTheTenth();
    void cyclicLines();
    void emptyAndBinary_data();
    void emptyAndBinary();
};

void DeviceConfigFileTest::writesTheExample()
{
    QCOMPARE(writeDeviceConfigRecord(exampleRecord()), kExample);
    DeviceConfigRecord none;
    none.can[0].enabled = true;
    none.can[0].transceiverMode = 0;
    none.can[0].rateIndex = 3;
    // An unset type or mode is left out together with its comma, so the first line has three
    // fields: switch, mode 0, rate 3. The second has neither, and its unset rate index is written
    // as -1. Only the CAN lines are compared.
    QVERIFY(writeDeviceConfigRecord(none).startsWith("1,0,3\n0,-1\n"));
    // A line that records its rate keeps every field in place, so that a
    // reader of four fields still finds the place of the rate in the fourth.
    none.can[0].rateRecorded = true;
    none.can[0].bitRate = 500000;
    none.can[1].rateRecorded = true;
    // Now the unset type leaves an empty field and the rate index 3 stays fourth. The second line
    // ends in a comma because its rate is marked as recorded but has no value.
    QVERIFY(writeDeviceConfigRecord(none).startsWith("1,,0,3,500000\n0,,,-1,\n"));
}

// The same content with three kinds of line ending; each must give the same record.
void DeviceConfigFileTest::readsTheExample_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("LF") << kExample;
    QByteArray crlf = kExample;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF") << crlf;
    QTest::newRow("no line break at the end") << kExample.left(kExample.size() - 1);
}

void DeviceConfigFileTest::readsTheExample()
{
    QFETCH(QByteArray, bytes);
    const DeviceConfigRecord r = readDeviceConfigRecord(bytes);
    // The writer uses LF whatever was read, so each row is compared with kExample and not with its
    // own bytes.
    QCOMPARE(writeDeviceConfigRecord(r), kExample);
    QCOMPARE(r.can[1].transceiverType, std::optional<int>(1));
    QCOMPARE(r.lin[0].slaves.size(), 2);
    // The trailing comma makes the data field present but empty, which differs from a field that
    // is absent.
    QCOMPARE(r.lin[0].slaves.at(1).data, std::optional<QString>(QString()));
    QCOMPARE(r.cyclic.size(), 1);
    QCOMPARE(r.cyclic.at(0).id, std::optional<QString>(QStringLiteral("0x0123")));
}

// In the expected columns -1 stands for an unset type or mode, and -2 for an unset rate index,
// because -1 is an index that a line can hold.
void DeviceConfigFileTest::canLineWithoutTypeOrMode_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bitRate"); // -2: the line records no rate; -1: it records none
    QTest::newRow("all four") << QByteArray("1,2,4,7") << true << 2 << 4 << 7 << -2;
    // With three fields it cannot be told whether type or mode is missing, so both stay unset and
    // the last field is the rate.
    QTest::newRow("type or mode left out") << QByteArray("1,0,3") << true << -1 << -1 << 3 << -2;
    QTest::newRow("both left out") << QByteArray("0,5") << false << -1 << -1 << 5 << -2;
    QTest::newRow("switch only") << QByteArray("1") << true << -1 << -1 << -2 << -2;
    // Type 3 and mode 5 are not accepted and stay unset, while type 2 and mode 4 in the first row
    // are. A rate that is no number reads as 0.
    QTest::newRow("type and mode not digits of theirs") << QByteArray("1,3,5,x") << true << -1 << -1 << 0 << -2;
    QTest::newRow("switch not 1") << QByteArray("yes,0,0,1") << false << 0 << 0 << 1 << -2;
    QTest::newRow("the rate recorded") << QByteArray("1,0,0,7,500000") << true << 0 << 0 << 7 << 500000;
    QTest::newRow("the rate recorded, type left empty") << QByteArray("1,,3,2,250000") << true << -1 << 3 << 2
                                                        << 250000;
    QTest::newRow("no rate recorded") << QByteArray("1,0,0,-1,") << true << 0 << 0 << -1 << -1;
    QTest::newRow("a recorded rate of no number") << QByteArray("1,0,0,2,fast") << true << 0 << 0 << 2 << -1;
    QTest::newRow("a recorded rate of 0") << QByteArray("1,0,0,2,0") << true << 0 << 0 << 2 << -1;
    // 4294967296 is 2 to the power of 32, one more than 32 unsigned bits can hold.
    QTest::newRow("a recorded rate beyond 32 bits") << QByteArray("1,0,0,2,4294967296") << true << 0 << 0 << 2
                                                    << -1;
}

void DeviceConfigFileTest::canLineWithoutTypeOrMode()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, enabled);
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(int, rate);
    const DeviceConfigRecord r = readDeviceConfigRecord(line + '\n');
    QVERIFY(r.hasCan[0]);
    // Only one line was given, so CAN 2 must be marked as absent and not as switched off.
    QVERIFY(!r.hasCan[1]);
    QCOMPARE(r.can[0].enabled, std::optional<bool>(enabled));
    QCOMPARE(r.can[0].transceiverType.value_or(-1), type);
    QCOMPARE(r.can[0].transceiverMode.value_or(-1), mode);
    QCOMPARE(r.can[0].rateIndex.value_or(-2), rate);
    QFETCH(int, bitRate);
    QCOMPARE(r.can[0].rateRecorded, bitRate != -2);
    // An unset bit rate is turned into whichever negative number the row expects; whether it was
    // recorded at all is settled by the check above.
    QCOMPARE(r.can[0].bitRate ? qint64(*r.can[0].bitRate) : qint64(bitRate == -2 ? -2 : -1), qint64(bitRate));
}

void DeviceConfigFileTest::shortLines()
{
    // The third line is LIN 1 with switch and version only. Having no slave count, it claims no
    // further lines, so the fourth is LIN 2.
    const DeviceConfigRecord r = readDeviceConfigRecord("1,0,0,3\n0,1,1,0\n1,2\n0,0x10\n");
    QVERIFY(r.hasLin[0]);
    QCOMPARE(r.lin[0].enabled, std::optional<bool>(true));
    QCOMPARE(r.lin[0].versionIndex, std::optional<int>(2));
    QVERIFY(!r.lin[0].speed);
    QVERIFY(!r.lin[0].autoChecksum);
    QVERIFY(r.lin[0].slaves.isEmpty()); // no count: no slave lines
    QVERIFY(r.hasLin[1]);
    QCOMPARE(r.lin[1].versionIndex, std::optional<int>(0)); // "0x10" is no decimal number
    QVERIFY(!r.lin[1].speed);
    QVERIFY(r.cyclic.isEmpty());

    // Here the count of 1 claims the last line as a slave, and nothing is left for LIN 2.
    const DeviceConfigRecord slave = readDeviceConfigRecord("1\n1\n1,1,19200,1,1\n1,0x22\n");
    QCOMPARE(slave.lin[0].slaves.size(), 1);
    QCOMPARE(slave.lin[0].slaves.at(0).id, std::optional<QString>(QStringLiteral("0x22")));
    QVERIFY(!slave.lin[0].slaves.at(0).pid);
    QVERIFY(!slave.lin[0].slaves.at(0).data);
    QVERIFY(!slave.hasLin[1]);
}

// For 3 and 2147483647 the reader has to stop at the end of the file with the one slave that is
// there. The number of 20 digits and -5 give no slaves, so the last line is not taken as one.
void DeviceConfigFileTest::slaveCountBeyondTheFileEnd()
{
    for (const QByteArray &count : {QByteArray("3"), QByteArray("2147483647"), QByteArray("99999999999999999999"),
                                   QByteArray("-5")}) {
        const DeviceConfigRecord r = readDeviceConfigRecord("1\n1\n1,1,19200,1," + count + "\n1,0x10,0x50,\n");
        QCOMPARE(r.lin[0].slaves.size(), count.startsWith('-') || count.size() > 19 ? 0 : 1);
        // LIN 2 must be absent for the two usable counts; for the other two this check passes
        // either way.
        QVERIFY(!r.hasLin[1] || count.startsWith('-') || count.size() > 19);
    }
}

void DeviceConfigFileTest::slaveRowsBeyondTheTenth()
{
    QByteArray bytes = "1\n1\n1,1,19200,1,12\n";
    for (int i = 0; i < 12; ++i)
        bytes += "1," + QByteArray::number(i) + ",0,\n";
    bytes += "0,0,9600,0,0\n1,0,100,0,0x7,01\n";
    const DeviceConfigRecord r = readDeviceConfigRecord(bytes);
    // Twelve rows with the IDs 0 to 11 are announced and present; the first ten are kept, so the
    // last ID is 9.
    QCOMPARE(r.lin[0].slaves.size(), 10);
    QCOMPARE(r.lin[0].slaves.last().id, std::optional<QString>(QStringLiteral("9")));
    // The two lines beyond the tenth were still slave lines, not LIN 2.
    QCOMPARE(r.lin[1].speed, std::optional<QString>(QStringLiteral("9600")));
    QCOMPARE(r.cyclic.size(), 1);
}

void DeviceConfigFileTest::cyclicLines()
{
    // The four lines "1" are CAN 1, CAN 2, LIN 1 and LIN 2. The empty line after them already
    // counts as a cyclic row.
    QByteArray bytes = "1\n1\n1\n1\n\n1,5\n1,5,10\n";
    for (int i = 0; i < 20; ++i)
        bytes += "1,0,100,1,0x" + QByteArray::number(i) + ",00\n";
    const DeviceConfigRecord r = readDeviceConfigRecord(bytes);
    // 23 cyclic lines are given, three short ones and twenty full ones, and 16 are kept.
    QCOMPARE(r.cyclic.size(), 16);
    // Rows 0 and 1 come from the empty line and "1,5": with fewer than three fields they are
    // marked resetOnly. "1,5,10" has a period and is a normal row with bus and ID unset.
    QVERIFY(r.cyclic.at(0).resetOnly);
    QVERIFY(r.cyclic.at(1).resetOnly);
    QVERIFY(!r.cyclic.at(2).resetOnly);
    QCOMPARE(r.cyclic.at(2).period, std::optional<QString>(QStringLiteral("10")));
    QVERIFY(!r.cyclic.at(2).busIndex);
    QVERIFY(!r.cyclic.at(2).id);
    QCOMPARE(r.cyclic.at(3).busIndex, std::optional<int>(1));
    // Index 15 less the three short rows is i = 12, written in decimal after "0x".
    QCOMPARE(r.cyclic.last().id, std::optional<QString>(QStringLiteral("0x12")));
}

void DeviceConfigFileTest::emptyAndBinary_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line break") << QByteArray("\n");
    // The last line is LIN 2 announcing 999 slaves with no line following.
    QTest::newRow("only commas") << QByteArray(",,,,,,,,\n,,,,\n,,,,,,,\n,,,,999\n");
    QTest::newRow("NUL bytes") << QByteArray(64, '\0');
    QTest::newRow("carriage returns at a line end") << QByteArray("1,0,0,3\r\r\r\n0\r\n1,0,19\r\r\n0\n1,0,1,0,0x5,01\r\r\n");
    // Holds bytes that never occur in UTF-8 and sequences cut before their end.
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe,\x80\n\xc3\n1,\xe2\x82\n");
}

void DeviceConfigFileTest::emptyAndBinary()
{
    QFETCH(QByteArray, bytes);
    const DeviceConfigRecord r = readDeviceConfigRecord(bytes);
    QVERIFY(r.lin[0].slaves.size() <= DeviceConfigRecord::MaxSlaveRows);
    QVERIFY(r.cyclic.size() <= DeviceConfigRecord::MaxCyclicRows);
    // Whatever was read is written again in a form that reads back the same.
    const QByteArray once = writeDeviceConfigRecord(readDeviceConfigRecord(writeDeviceConfigRecord(r)));
    // Even an empty input has to give text that ends in a line break.
    QVERIFY(once.endsWith('\n'));
    // The comparison starts from text the writer produced and not from the input, since a first
    // pass may normalise damaged bytes; from then on another round must change nothing.
    QCOMPARE(writeDeviceConfigRecord(readDeviceConfigRecord(once)), once);
}

CORVANE_TEST_CLASS(DeviceConfigFileTest);

#include "tst_deviceconfigfile.moc"
