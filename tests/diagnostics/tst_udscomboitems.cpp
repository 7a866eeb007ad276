/*
 * Pins down the text lists that UdsComboItems builds and the names it gives to security access
 * values. Both tests are table-driven: the _data method fills the rows, and Qt Test runs the
 * method of the same name once per row. A list row carries a pointer to member, so one test body
 * serves fifteen rows over different fields. No state passes from row to row, as lists() builds
 * its items afresh on each run.
 */
#include "testregistry.h"

#include <diagnostics/udscomboitems.h>

#include <QtTest>

// Qt's meta-type system has to know this pointer-to-member type before addColumn and QFETCH can
// carry it in a data column.
Q_DECLARE_METATYPE(QStringList UdsComboItems::*)

// The generated value lists without any widget: each list starts right
// after the form's own entries, so index and value stay in step.
class UdsComboItemsTest : public QObject
{
    Q_OBJECT

private slots:
    void lists_data();
    void lists();
    void securityAccessNames_data();
    void securityAccessNames();
};

void UdsComboItemsTest::lists_data()
{
    using List = QStringList UdsComboItems::*;
    QTest::addColumn<List>("list");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // The counts follow from the end values: $06 to $7F gives 0x7F - 0x06 + 1 = 122 entries, and
    // the odd values $01 to $7D give (0x7D - 0x01) / 2 + 1 = 63. A trailing space in a text is
    // part of the comparison.
    QTest::newRow("codes") << &UdsComboItems::codes << 256 << "$00:" << "$FF:";
    QTest::newRow("bare bytes") << &UdsComboItems::bareBytes << 256 << "00" << "FF";
    QTest::newRow("codes with space") << &UdsComboItems::codesWithSpace << 256 << "$00: " << "$FF: ";
    QTest::newRow("prefixed codes") << &UdsComboItems::prefixedCodes << 256 << "0x00:" << "0xFF:";
    QTest::newRow("tester present after $00") << &UdsComboItems::testerPresent << 127 << "$01: " << "$7F: ";
    QTest::newRow("security access after $00") << &UdsComboItems::securityAccess << 127
                                               << "$01: requestSeed" << "$7F: ";
    QTest::newRow("request seed odd without $7F") << &UdsComboItems::requestSeed << 63
                                                  << "$01: requestSeed" << "$7D: ";
    QTest::newRow("send key even") << &UdsComboItems::sendKey << 63 << "$02: sendKey" << "$7E: ";
    QTest::newRow("DTC setting after $02") << &UdsComboItems::dtcSettingType << 125 << "$03: " << "$7F: ";
    QTest::newRow("IO control after $03") << &UdsComboItems::ioControlParameter << 124 << "$04: " << "$7F: ";
    QTest::newRow("routine control after $03") << &UdsComboItems::routineControlType << 124 << "$04: "
                                               << "$7F: ";
    QTest::newRow("session after $05") << &UdsComboItems::diagnosticSession << 122 << "$06: " << "$7F: ";
    QTest::newRow("reset after $05") << &UdsComboItems::resetType << 122 << "$06: " << "$7F: ";
    QTest::newRow("communication after $05") << &UdsComboItems::communicationControl << 122 << "$06: "
                                             << "$7F: ";
    QTest::newRow("report type after $19") << &UdsComboItems::readDtcReportType << 102 << "$1A: " << "$7F: ";
}

void UdsComboItemsTest::lists()
{
    using List = QStringList UdsComboItems::*;
    QFETCH(List, list);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);

    const UdsComboItems items = UdsComboItems::build();
    const QStringList &entries = items.*list;
    // Comes before first() and last(), which must not be called on an empty list: a wrong size
    // ends the test here.
    QCOMPARE(entries.size(), count);
    QCOMPARE(entries.first(), first);
    QCOMPARE(entries.last(), last);
}

void UdsComboItemsTest::securityAccessNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");

    // The rows sit on both sides of each change of name: 0x42 to 0x43 and 0x5E to 0x5F.
    QTest::newRow("first seed") << 0x01 << "requestSeed";
    QTest::newRow("last plain key") << 0x42 << "sendKey";
    QTest::newRow("first reserved seed") << 0x43 << "ISOSAEReserved requestSeed";
    QTest::newRow("last reserved key") << 0x5E << "ISOSAEReserved sendKey";
    QTest::newRow("unnamed") << 0x5F << "";
    QTest::newRow("last value") << 0x7F << "";
}

void UdsComboItemsTest::securityAccessNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(UdsComboItems::securityAccessName(value), name);
}

CORVANE_TEST_CLASS(UdsComboItemsTest);
#include "tst_udscomboitems.moc"
