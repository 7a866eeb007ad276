/*
 * Checks the values a read-DTC page derives from a service, without building a widget. The view
 * table feeds one report type and one mask record per row into viewOf and compares the list index,
 * the completeness flag, the sub-page and the parameters that come back. The second table drives
 * the helper that sets or clears one bit of a mask. In both, -1 is the value for nothing: no list
 * entry, a hidden parameter or no mask chosen.
 */
#include "testregistry.h"

#include <diagnostics/readdtcpageview.h>

#include <QtTest>

using namespace ReadDtcPage;

// What the read-DTC page shows of a service, checked without a window: the
// report entry, the mask-record guard and which parameters a report shows.
class ReadDtcPageViewTest : public QObject
{
    Q_OBJECT

private slots:
    void view_data();
    void view();
    void maskWithBit_data();
    void maskWithBit();
};

// A row's letters in the last column decide which parameters must carry their value; the
// parameters left out must come back as -1. A new parameter therefore needs a letter here and a
// matching check in view().
void ReadDtcPageViewTest::view_data()
{
    QTest::addColumn<uint>("reportType");
    QTest::addColumn<QByteArray>("maskRecord");
    QTest::addColumn<int>("reportIndex");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("subPage");
    // Shown parameters: s status, v severity, d DTC bytes, n snapshot,
    // t stored data, e extended data, m memory selection, f functional group.
    QTest::addColumn<QString>("shown");

    const QByteArray three = QByteArray::fromHex("123456");
    QTest::newRow("status report") << 0x02u << three << 0x02 << true << 17 << "s";
    QTest::newRow("snapshot by DTC") << 0x04u << three << 0x04 << true << 3 << "dn";
    QTest::newRow("snapshot by DTC, four bytes") << 0x04u << QByteArray::fromHex("12345678") << 0x04 << true << 3
                                                 << "dn";
    // Two bytes are too few for a DTC, so the view is incomplete and hides the snapshot number as
    // well as the DTC bytes. The report entry and sub-page 3 are still given.
    QTest::newRow("snapshot by DTC, two bytes") << 0x04u << QByteArray::fromHex("1234") << 0x04 << false << 3 << "";
    // This report takes no DTC, so an empty mask record still counts as complete.
    QTest::newRow("stored data") << 0x05u << QByteArray() << 0x05 << true << 4 << "t";
    QTest::newRow("extended data by DTC") << 0x10u << three << 0x10 << true << 16 << "de";
    QTest::newRow("severity") << 0x08u << three << 0x08 << true << 8 << "sv";
    // The same four bytes that pass for report 0x04 make this report incomplete, so the accepted
    // length depends on the report type.
    QTest::newRow("severity of DTC, four bytes") << 0x09u << QByteArray::fromHex("12345678") << 0x09 << false << 9
                                                 << "";
    QTest::newRow("extended data by number") << 0x16u << QByteArray() << 0x16 << true << 2 << "e";
    QTest::newRow("user memory status") << 0x17u << QByteArray() << 0x17 << true << 5 << "sm";
    QTest::newRow("user memory snapshot") << 0x18u << three << 0x18 << true << 6 << "dnm";
    QTest::newRow("user memory extended data") << 0x19u << three << 0x19 << true << 7 << "dem";
    QTest::newRow("WWH-OBD by mask") << 0x42u << QByteArray() << 0x42 << true << 10 << "svf";
    QTest::newRow("WWH-OBD permanent") << 0x55u << QByteArray() << 0x55 << true << 11 << "f";
    QTest::newRow("fault detection counter") << 0x14u << QByteArray() << 0x14 << true << 0 << "";
    // A report type without a list entry gives index -1 and sub-page 0, yet stays complete: there
    // is no parameter that could be missing.
    QTest::newRow("above the list") << 0x80u << QByteArray() << -1 << true << 0 << "";
    QTest::newRow("far above a byte") << 0x142u << three << -1 << true << 0 << "";
}

void ReadDtcPageViewTest::view()
{
    QFETCH(uint, reportType);
    QFETCH(QByteArray, maskRecord);
    QFETCH(int, reportIndex);
    QFETCH(bool, complete);
    QFETCH(int, subPage);
    QFETCH(QString, shown);

    // Each field gets a value of its own, so a parameter copied from the wrong field shows up as a
    // mismatch.
    ServiceValues values;
    values.reportType = reportType;
    values.maskRecord = maskRecord;
    values.statusMask = 0x11;
    values.severityMask = 0x22;
    values.snapshotRecordNumber = 0x33;
    values.storedDataRecordNumber = 0x44;
    values.extDataRecordNumber = 0x55;
    values.memorySelection = 0x66;
    values.functionalGroupIdentifier = 0x77;
    // The second argument, 128, equals 0x80, the lowest report type in the table that is expected
    // to have no list entry.
    const View view = viewOf(values, 128);
    QCOMPARE(view.reportIndex, reportIndex);
    QCOMPARE(view.complete, complete);
    QCOMPARE(view.subPage, subPage);
    // Turns the letters into expected values. With shown "dn", key 'd' gives 0x12 for the first
    // DTC byte, while key 's' gives -1 for the status mask.
    auto expected = [&](char key, int value) { return shown.contains(QLatin1Char(key)) ? value : -1; };
    QCOMPARE(view.statusMask, expected('s', 0x11));
    QCOMPARE(view.severityMask, expected('v', 0x22));
    // For the four-byte record 12345678 the first three bytes are expected, just as for 123456.
    QCOMPARE(view.dtcBytes[0], expected('d', 0x12));
    QCOMPARE(view.dtcBytes[1], expected('d', 0x34));
    QCOMPARE(view.dtcBytes[2], expected('d', 0x56));
    QCOMPARE(view.snapshotRecordNumber, expected('n', 0x33));
    QCOMPARE(view.storedDataRecordNumber, expected('t', 0x44));
    QCOMPARE(view.extDataRecordNumber, expected('e', 0x55));
    QCOMPARE(view.memorySelection, expected('m', 0x66));
    QCOMPARE(view.functionalGroupIdentifier, expected('f', 0x77));
}

void ReadDtcPageViewTest::maskWithBit_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("result");

    QTest::newRow("set bit 3") << 0x00 << 3 << true << 0x08;
    QTest::newRow("set a set bit") << 0x29 << 0 << true << 0x29;
    QTest::newRow("clear bit 7") << 0xFF << 7 << false << 0x7F;
    QTest::newRow("clear a clear bit") << 0x10 << 1 << false << 0x10;
    // A mask of -1 has all bits set in an int, so using it as it is would leave -1. Counting it as
    // zero gives 0x00 with bit 5 set, which is 0x20.
    QTest::newRow("no selection counts as zero") << -1 << 5 << true << 0x20;
}

void ReadDtcPageViewTest::maskWithBit()
{
    QFETCH(int, mask);
    QFETCH(int, bit);
    QFETCH(bool, on);
    QFETCH(int, result);

    // The namespace has to be written out, because the test method of the same name hides the
    // function here. The cast gives both sides of QCOMPARE the same type.
    QCOMPARE(int(ReadDtcPage::maskWithBit(mask, bit, on)), result);
}

CORVANE_TEST_CLASS(ReadDtcPageViewTest);
#include "tst_readdtcpageview.moc"
