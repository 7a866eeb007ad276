/*
 * Checks the helpers that turn request ids, raw bytes, list positions and packed option bytes into
 * what a diagnostic page displays, and back again in places. Most checks are table driven: Qt Test
 * runs a slot ending in _data to fill the rows, then runs the matching slot once per row, which
 * fetches the columns by name and compares one or more results. The byte forms, the keystroke
 * sequence and the communication type edits run without a table. No state is kept between slots,
 * so they can run in any order or singly.
 */
#include "testregistry.h"

#include <diagnostics/diagnosticpagetext.h>

#include <QtTest>

using namespace DiagnosticPageText;

using NumberForm = QString (*)(quint64);
// Qt Test stores column values by meta type, so the function pointer type must be declared before
// it can serve as a column in numberForms_data().
Q_DECLARE_METATYPE(NumberForm)

// The text forms and value rules the service pages show and take, checked
// without a window.
class DiagnosticPageTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots purely by the _data suffix. Renaming one without the other leaves
    // QFETCH with no column to read.
    void numberForms_data();
    void numberForms();
    void byteForms();
    void rawDataText_data();
    void rawDataText();
    void rawDataKeystrokes();
    void preview_data();
    void preview();
    void comboIndex_data();
    void comboIndex();
    void funcBlockAccessType_data();
    void funcBlockAccessType();
    void communicationType_data();
    void communicationType();
    void communicationTypeEdits();
    void preDefinedClear_data();
    void preDefinedClear();
    void readDtcReports_data();
    void readDtcReports();
};

// Each value must have exactly its column's type, hence the NumberForm and quint64 casts; plain
// literals work for the QString column because Qt Test converts them. The rows fix that number
// forms drop leading zeros, so 0x00F1 gives "f1", yet zero still shows one digit.
void DiagnosticPageTextTest::numberForms_data()
{
    QTest::addColumn<NumberForm>("form");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("prefixed request id") << NumberForm(&prefixedHex) << quint64(0x7E0) << "0x7e0";
    QTest::newRow("prefixed zero") << NumberForm(&prefixedHex) << quint64(0) << "0x0";
    QTest::newRow("bare lower DID f190") << NumberForm(&bareLowerHex) << quint64(0xF190) << "f190";
    QTest::newRow("bare lower DID f1 no leading zeros") << NumberForm(&bareLowerHex) << quint64(0x00F1) << "f1";
    QTest::newRow("bare upper request id") << NumberForm(&bareUpperHex) << quint64(0x7E0) << "7E0";
    QTest::newRow("bare upper 29-bit id") << NumberForm(&bareUpperHex) << quint64(0x18DA10F1) << "18DA10F1";
    QTest::newRow("bare upper one digit") << NumberForm(&bareUpperHex) << quint64(0x05) << "5";
    QTest::newRow("prefixed upper routine 0x203") << NumberForm(&prefixedUpperHex) << quint64(0x0203) << "0x203";
}

// The function under test comes from the row, so this one body covers all the number forms.
// Another form with the same signature needs only new rows.
void DiagnosticPageTextTest::numberForms()
{
    QFETCH(NumberForm, form);
    QFETCH(quint64, value);
    QFETCH(QString, text);
    QCOMPARE(form(value), text);
}

// Byte forms, unlike the number forms, keep two digits per byte: 00 01 00 00 gives "0x00010000",
// where a number form would drop the leading zeros.
void DiagnosticPageTextTest::byteForms()
{
    QCOMPARE(packedPrefixedHex(QByteArray::fromHex("00010000")), QStringLiteral("0x00010000"));
    QCOMPARE(packedPrefixedHex(QByteArray(1, '\0')), QStringLiteral("0x00"));
    QCOMPARE(spacedLowerHex(QByteArray::fromHex("2EF190")), QStringLiteral("2e f1 90"));
    QCOMPARE(spacedLowerHex(QByteArray()), QString());
}

// With padding, an odd count gets a 0 at the end, so "123" becomes 12 30; without it the decoding
// fills up at the front and gives 01 23. Blanks don't count: "44 0" is four characters but three
// digits, and so is padded. In "0x12" the x is skipped while its 0 stays a digit, giving 00 12
// either way.
void DiagnosticPageTextTest::rawDataText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("odd padded 44 0") << "44 0" << true << QByteArray::fromHex("4400");
    QTest::newRow("odd padded 44 00 12 3") << "44 00 12 3" << true << QByteArray::fromHex("44001230");
    QTest::newRow("odd padded 123") << "123" << true << QByteArray::fromHex("1230");
    QTest::newRow("odd unpadded 123") << "123" << false << QByteArray::fromHex("0123");
    QTest::newRow("two lines") << "12\n34" << false << QByteArray::fromHex("1234");
    QTest::newRow("tabs and blanks") << " \t12  3\t4 " << true << QByteArray::fromHex("1234");
    QTest::newRow("0x12 padded") << "0x12" << true << QByteArray::fromHex("0012");
    QTest::newRow("0x12 unpadded") << "0x12" << false << QByteArray::fromHex("0012");
    QTest::newRow("lower case") << "2e f1 90" << false << QByteArray::fromHex("2EF190");
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("blanks only") << "  \n " << true << QByteArray();
    QTest::newRow("no digits") << "zz" << false << QByteArray();
    // The letter counts for the padding but is skipped by the decoding, so
    // the first digit is left alone as a byte of its own.
    QTest::newRow("odd count counts non-hex") << "1g2" << true << QByteArray::fromHex("0120");
}

void DiagnosticPageTextTest::rawDataText()
{
    QFETCH(QString, text);
    QFETCH(bool, pad);
    QFETCH(QByteArray, bytes);
    QCOMPARE(bytesFromRawDataText(text, pad), bytes);
}

// Typing a transfer-data record one digit at a time.
void DiagnosticPageTextTest::rawDataKeystrokes()
{
    // One entry per key typed. The padding puts a half-typed byte in the high digit, so "123"
    // reads 12 30 and the finished byte 12 stays put; padding at the front would shift it to 01
    // 23.
    const QList<QByteArray> expected{QByteArray::fromHex("10"), QByteArray::fromHex("12"),
                                     QByteArray::fromHex("1230"), QByteArray::fromHex("1234")};
    QString typed;
    const QString keys = QStringLiteral("1234");
    for (int i = 0; i < keys.size(); ++i) {
        typed += keys.at(i);
        QCOMPARE(bytesFromRawDataText(typed, true), expected.at(i));
    }
}

void DiagnosticPageTextTest::preview_data()
{
    QTest::addColumn<quint32>("requestId");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("text");

    QTest::newRow("session 3") << quint32(0x7E0) << QByteArray::fromHex("1003") << "7E0 10 03";
    // The separator follows the id even when there are no bytes, so the expected text ends in a
    // blank.
    QTest::newRow("no bytes keeps the blank") << quint32(0x7E0) << QByteArray() << "7E0 ";
    QTest::newRow("29-bit id") << quint32(0x18DA10F1) << QByteArray::fromHex("22F190")
                               << "18DA10F1 22 F1 90";
}

void DiagnosticPageTextTest::preview()
{
    QFETCH(quint32, requestId);
    QFETCH(QByteArray, request);
    QFETCH(QString, text);
    QCOMPARE(requestPreviewText(requestId, request), text);
}

// The index is value minus first, valid from 0 to count - 1. With first 1 and count 127, 0x7F
// gives 126, while 0x80 would give 127 and so yields -1.
void DiagnosticPageTextTest::comboIndex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");

    QTest::newRow("list from 0") << 5 << 0 << 256 << 5;
    QTest::newRow("list from 1: session 3") << 3 << 1 << 127 << 2;
    QTest::newRow("list from 1: value 0 no selection") << 0 << 1 << 127 << -1;
    QTest::newRow("past the end") << 0x80 << 1 << 127 << -1;
    QTest::newRow("last entry") << 0x7F << 1 << 127 << 126;
}

void DiagnosticPageTextTest::comboIndex()
{
    QFETCH(int, value);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, index);
    QCOMPARE(comboIndexForValue(value, first, count), index);
}

// List items stand for the odd values, so 0x7D is (125 - 1) / 2 = 62. An even value shares the
// item of the odd one before it, and 0x00 also falls on item 0.
void DiagnosticPageTextTest::funcBlockAccessType_data()
{
    QTest::addColumn<int>("accessType");
    QTest::addColumn<int>("index");

    QTest::newRow("0x00") << 0x00 << 0;
    QTest::newRow("0x01") << 0x01 << 0;
    QTest::newRow("0x02 sendKey of the first pair") << 0x02 << 0;
    QTest::newRow("0x03") << 0x03 << 1;
    QTest::newRow("0x05") << 0x05 << 2;
    QTest::newRow("0x7D last item") << 0x7D << 62;
    // Beyond the lists: shown as no selection, never written back as 0xFF.
    QTest::newRow("0x7F") << 0x7F << -1;
    QTest::newRow("0xFD") << 0xFD << -1;
    QTest::newRow("0xFF") << 0xFF << -1;
}

void DiagnosticPageTextTest::funcBlockAccessType()
{
    QFETCH(int, accessType);
    QFETCH(int, index);
    QCOMPARE(funcBlockAccessTypeIndex(quint8(accessType)), index);
    // Only odd values survive the way back: 0x00, 0x01 and 0x02 all map to index 0, which can
    // return just 0x01. Rows with index -1 have no item to convert.
    if (index >= 0 && accessType % 2 == 1)
        QCOMPARE(funcBlockAccessTypeFromIndex(index), accessType);
}

// Bit 0 is normal messages and bit 1 network management. The high four bits pick the network: 0 is
// all, 15 is this one, and 1 to 14 are specific ones listed from index 0, so 0x31 gives index 2.
// Outside the specific case the index is -1.
void DiagnosticPageTextTest::communicationType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("normal");
    QTest::addColumn<bool>("management");
    QTest::addColumn<int>("network");
    QTest::addColumn<int>("specificIndex");

    QTest::newRow("0x31 specific 3") << 0x31 << true << false
                                     << int(CommunicationTypeView::SpecificNetwork) << 2;
    QTest::newRow("0xF2 this network") << 0xF2 << false << true
                                       << int(CommunicationTypeView::ThisNetwork) << -1;
    QTest::newRow("0x03 all networks") << 0x03 << true << true
                                       << int(CommunicationTypeView::AllNetworks) << -1;
    QTest::newRow("0xE1 specific 14") << 0xE1 << true << false
                                      << int(CommunicationTypeView::SpecificNetwork) << 13;
}

void DiagnosticPageTextTest::communicationType()
{
    QFETCH(int, type);
    QFETCH(bool, normal);
    QFETCH(bool, management);
    QFETCH(int, network);
    QFETCH(int, specificIndex);
    const CommunicationTypeView view = communicationTypeView(quint8(type));
    QCOMPARE(view.normalMessages, normal);
    QCOMPARE(view.networkManagement, management);
    QCOMPARE(int(view.network), network);
    QCOMPARE(view.specificNetworkIndex, specificIndex);
}

// Each edit must leave the other bits alone. The network argument is the number placed in the high
// four bits, not the list index: 3 turns 0x01 into 0x31, which the view reports as index 2.
void DiagnosticPageTextTest::communicationTypeEdits()
{
    QCOMPARE(communicationTypeWithNetwork(0x01, 3), quint8(0x31));
    QCOMPARE(communicationTypeWithNetwork(0x33, 15), quint8(0xF3));
    QCOMPARE(communicationTypeWithNetwork(0xF3, 0), quint8(0x03));
    QCOMPARE(communicationTypeWithBit(0x31, 1, true), quint8(0x33));
    QCOMPARE(communicationTypeWithBit(0x33, 0, false), quint8(0x32));
    QCOMPARE(communicationTypeWithBit(0xF3, 1, false), quint8(0xF1));
}

// A group matches only as exactly three bytes, all 00 or all FF. Length counts as well as content,
// so four FF bytes are custom and give -1.
void DiagnosticPageTextTest::preDefinedClear_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<int>("index");

    QTest::newRow("all DTCs") << QByteArray::fromHex("FFFFFF") << 1;
    QTest::newRow("zeros") << QByteArray::fromHex("000000") << 0;
    QTest::newRow("FF FF 00 custom") << QByteArray::fromHex("FFFF00") << -1;
    QTest::newRow("four FF custom") << QByteArray::fromHex("FFFFFFFF") << -1;
    QTest::newRow("empty custom") << QByteArray() << -1;
}

void DiagnosticPageTextTest::preDefinedClear()
{
    QFETCH(QByteArray, group);
    QFETCH(int, index);
    QCOMPARE(preDefinedClearIndex(group), index);
}

// Pages don't follow the report number, and reports may share one, as 0x06 and 0x10 do. The mask
// rule also varies by report: 0x04 takes three bytes or more, 0x09 takes three but not four, and
// 0x02 accepts an empty record.
void DiagnosticPageTextTest::readDtcReports_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("maskSize");
    QTest::addColumn<bool>("fits");

    QTest::newRow("0x02 status mask") << 0x02 << 17 << 0 << true;
    QTest::newRow("0x04 three") << 0x04 << 3 << 3 << true;
    QTest::newRow("0x04 four") << 0x04 << 3 << 4 << true;
    QTest::newRow("0x04 short") << 0x04 << 3 << 2 << false;
    QTest::newRow("0x06 short") << 0x06 << 16 << 0 << false;
    QTest::newRow("0x10 three") << 0x10 << 16 << 3 << true;
    QTest::newRow("0x09 exactly three") << 0x09 << 9 << 3 << true;
    QTest::newRow("0x09 four") << 0x09 << 9 << 4 << false;
    QTest::newRow("0x18 short") << 0x18 << 6 << 2 << false;
    QTest::newRow("0x19 three") << 0x19 << 7 << 3 << true;
    QTest::newRow("0x42") << 0x42 << 10 << 0 << true;
    QTest::newRow("0x55") << 0x55 << 11 << 0 << true;
    QTest::newRow("0x14 no page") << 0x14 << 0 << 0 << true;
}

void DiagnosticPageTextTest::readDtcReports()
{
    QFETCH(int, report);
    QFETCH(int, page);
    QFETCH(int, maskSize);
    QFETCH(bool, fits);
    QCOMPARE(readDtcReportPage(quint8(report)), page);
    QCOMPARE(readDtcMaskRecordFits(quint8(report), maskSize), fits);
}

// Q_OBJECT sits in a source file here, so the moc output has to be included after the class
// definition.
CORVANE_TEST_CLASS(DiagnosticPageTextTest);
#include "tst_diagnosticpagetext.moc"
