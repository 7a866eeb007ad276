/*
 * Tests the diagnostic window's data pages at two levels: first the text and number rules behind
 * them, called directly, then the pages of a real window. Data travels both ways in the window
 * tests: a service's values fill the controls, and edits to the controls change the current
 * service and the request preview. Test rows carry functions, a Setup that prepares a service or a
 * PageEdit that works the controls, so one test body serves many pages. Expected requests are
 * written out as whole byte strings, service id first. An item has to be pressed before its edits
 * count, because the controls write to whichever service is current.
 */
#include "diagnosticwindowpagerig.h"
#include "testregistry.h"

#include <diagnostics/datapagetext.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <device/hextext.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using namespace PageRig;

namespace {

// Replaces the text of an editable combo box without picking a list entry. The name and text are
// captured by value, because the returned function runs long after the row that built it; the
// widget is looked up then and has to exist under that name.
PageEdit typeComboText(const QString &name, const QString &text)
{
    return [=](QWidget *root) { root->findChild<QComboBox *>(name)->setEditText(text); };
}

PageEdit click(const QString &name)
{
    // QPushButton::click() does nothing on a disabled button, so a row using this also relies on
    // the button being enabled.
    return [=](QWidget *root) { root->findChild<QPushButton *>(name)->click(); };
}

// Writes the identifier column (1) of the periodic table; column 0 holds the row number. The row
// has to exist already, so click the Add button first, as the 0x2A rows below do.
PageEdit setCell(int row, const QString &text)
{
    return [=](QWidget *root) {
        // The table takes ownership of the new item and deletes the one it replaces, so nothing
        // needs freeing here.
        root->findChild<QTableWidget *>(QStringLiteral("tblPeriodicIdentifier0x2A"))
            ->setItem(row, 1, new QTableWidgetItem(text));
    };
}

// Builds the preview text a page should show: the request id in upper-case hex without prefix or
// padding, a blank, then the request bytes. Id 0x7E0 with bytes 14 FF FF FF gives "7E0 14 FF FF
// FF".
QString previewOf(UdsServiceObject *service, const QByteArray &request)
{
    return QString::number(service->requestId(), 16).toUpper() + QLatin1Char(' ') + hexByteString(request);
}

} // namespace

// The value rules of these pages, without a window.
class DataPageTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slot ending in _data first and then the slot of the same name once for each
    // row it added. The two names have to stay in step, or the test runs without its rows.
    void hexNumbers_data();
    void hexNumbers();
    void periodicIdentifierCells_data();
    void periodicIdentifierCells();
    void dynamicIdentifierKeepsWhatTheListsCannotShow_data();
    void dynamicIdentifierKeepsWhatTheListsCannotShow();
    void ioControlRows_data();
    void ioControlRows();
};

// Rows for parsing a hex number with a width limit in bits. They pin down that the value decides
// whether a number fits, and that a number which does not fit is refused, not cut down.
void DataPageTextTest::hexNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bits");
    // 64 bits wide so that -1 stays distinct from the largest valid value: in a 32-bit int,
    // 0xFFFFFFFF would be the same as -1.
    QTest::addColumn<qint64>("value"); // -1: no number

    QTest::newRow("plain") << "F190" << 16 << qint64(0xF190);
    QTest::newRow("prefixed") << "0xF190" << 16 << qint64(0xF190);
    QTest::newRow("upper prefix") << "0XF190" << 16 << qint64(0xF190);
    QTest::newRow("blanks around") << "  f190 " << 16 << qint64(0xF190);
    // 0x1F190 is above 0xFFFF. Cutting it to 16 bits would give a plausible F190, so the answer
    // has to be no number.
    QTest::newRow("too wide for 16 bits") << "1F190" << 16 << qint64(-1);
    // Eight digits, yet the value is still 0xF190. A check that counted digits would wrongly
    // refuse it.
    QTest::newRow("leading zeros fit") << "0000F190" << 16 << qint64(0xF190);
    QTest::newRow("32 bits") << "FFFFFFFF" << 32 << qint64(0xFFFFFFFF);
    QTest::newRow("33 bits") << "1FFFFFFFF" << 32 << qint64(-1);
    // 200 digits overflow any integer type, so this fails if the parser lets the value wrap round
    // before it tests the limit.
    QTest::newRow("very long run") << QString(200, QLatin1Char('F')) << 32 << qint64(-1);
    QTest::newRow("letters") << "xyz" << 32 << qint64(-1);
    // Blanks are dropped at the ends, as "  f190 " above shows, but they may not join two groups
    // into 0x1234.
    QTest::newRow("blank inside") << "12 34" << 32 << qint64(-1);
    // Refused although Qt's own number parsing accepts a leading plus sign.
    QTest::newRow("sign") << "+5" << 32 << qint64(-1);
    QTest::newRow("prefix alone") << "0x" << 32 << qint64(-1);
    QTest::newRow("empty") << "" << 16 << qint64(-1);
}

void DataPageTextTest::hexNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, bits);
    QFETCH(qint64, value);

    const std::optional<quint32> number = DataPageText::hexNumber(text, bits);
    // Zero counts as a number, hence >= 0. The value is compared only when there is one, since
    // reading an empty optional is undefined.
    QCOMPARE(number.has_value(), value >= 0);
    if (number)
        QCOMPARE(qint64(*number), value);
}

// Rows for turning a table cell into the single byte that goes into a 0x2A request. A cell that
// gives no byte is skipped, so one bad cell does not spoil the others.
void DataPageTextTest::periodicIdentifierCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byte"); // -1: skipped

    // The low byte is kept: 0xF201 gives 0x01. The high byte is not checked here.
    QTest::newRow("full identifier gives low byte") << "F201" << 0x01;
    QTest::newRow("one byte") << "02" << 0x02;
    QTest::newRow("one digit") << "5" << 0x05;
    QTest::newRow("not hex") << "zz" << -1;
    // The 16-bit limit is applied before the low byte is taken; otherwise 0x1F201 would also give
    // 0x01.
    QTest::newRow("wider than 16 bits") << "1F201" << -1;
    QTest::newRow("empty") << "" << -1;
}

void DataPageTextTest::periodicIdentifierCells()
{
    QFETCH(QString, text);
    QFETCH(int, byte);

    const std::optional<quint8> result = DataPageText::periodicIdentifierByte(text);
    // Widened to int so that "skipped" (-1) cannot be confused with the byte 0xFF.
    QCOMPARE(result ? int(*result) : -1, byte);
}

// Rows for joining the two identifier lists of the 0x2C page into one number. The upper list gives
// the high byte (0 is F2, 1 is F3) and the lower list's index is the low byte itself. An index of
// -1 means no selection and leaves that byte of the current identifier alone.
void DataPageTextTest::dynamicIdentifierKeepsWhatTheListsCannotShow_data()
{
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("identifier");

    QTest::newRow("F3 and 0x10") << 1 << 0x10 << 0 << 0xF310;
    // With both lists set, nothing of the current 0xF3AA remains: F2 from index 0 and FF from
    // index 255 give 0xF2FF.
    QTest::newRow("F2 and 0xFF") << 0 << 0xFF << 0xF3AA << 0xF2FF;
    // The high byte 0x12 is in neither upper entry. It comes from the current 0x1200, and 0x34
    // from the lower list makes 0x1234; without this rule a change to the low byte would lose the
    // 12.
    QTest::newRow("no upper keeps high byte") << -1 << 0x34 << 0x1200 << 0x1234;
    QTest::newRow("no lower keeps low byte") << 0 << -1 << 0x12AB << 0xF2AB;
}

void DataPageTextTest::dynamicIdentifierKeepsWhatTheListsCannotShow()
{
    QFETCH(int, upper);
    QFETCH(int, lower);
    QFETCH(int, current);
    QFETCH(int, identifier);

    QCOMPARE(int(DataPageText::dynamicDataIdentifier(upper, lower, quint16(current))), identifier);
}

// Rows for which parts of the 0x2F page are on view. The state needs parameter 3, the mask needs
// its box ticked, and both need the parameter to be in use.
void DataPageTextTest::ioControlRows_data()
{
    QTest::addColumn<bool>("used");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<bool>("maskAdded");
    QTest::addColumn<QList<bool>>("rows"); // parameter, mask box, state, mask

    // Parameter 3 and a ticked mask would show everything, so this proves that the "used" flag
    // outranks both.
    QTest::newRow("not used hides all") << false << 3 << true << QList<bool>{false, false, false, false};
    QTest::newRow("short term adjustment with mask") << true << 3 << true << QList<bool>{true, true, true, true};
    QTest::newRow("freeze without mask") << true << 2 << false << QList<bool>{true, true, false, false};
    // 0xFF is not an entry of the parameter list. The mask still shows, because it depends on the
    // box and not on which parameter is chosen.
    QTest::newRow("unknown parameter with mask") << true << 0xFF << true << QList<bool>{true, true, false, true};
}

void DataPageTextTest::ioControlRows()
{
    QFETCH(bool, used);
    QFETCH(int, parameter);
    QFETCH(bool, maskAdded);
    QFETCH(QList<bool>, rows);

    const DataPageText::IoControlRows shown = DataPageText::ioControlRows(used, parameter, maskAdded);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The order of the four flags has to match the "rows" column.
    QCOMPARE((QList<bool>{shown.parameter, shown.maskBoxEnabled, shown.controlState, shown.enableMask}), rows);
}

// The clear-DTC, memory, scaling, periodic, dynamic-define, write-DID,
// IO-control and routine pages: a pressed service shows its values, edits
// reach it and its preview, and showing it never changes it.
class DiagnosticWindowDataPagesTest : public DiagnosticWindowPageRig
{
    Q_OBJECT

private slots:
    // These slots share the window held by the base class as m_window; the services they show are
    // created or added within the tests themselves.
    void fill_data();
    void fill();
    void earlyStopsKeepPreview_data();
    void earlyStopsKeepPreview();
    void pressedTwiceKeepsRequest_data();
    void pressedTwiceKeepsRequest();
    void edits_data();
    void edits();
    void periodicRowsAreNumbered();
    void periodicRowsWithoutService();
    void dynamicDefineShowsDataRecords();
    void ioControlVisibility();
    void otherClassUntouched();

};

// Each row names a service id, a function that sets values on a service of that id, and the
// control states expected once it is shown. An expectation's key is the control's object name and
// a property, such as "leDataRecord0x2E.text". The casts in the setups are not checked, so the id
// and the class in a row have to match.
void DiagnosticWindowDataPagesTest::fill_data()
{
    addFillColumns();

    QTest::newRow("0x14 all DTCs")
        << 0x14 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsClearDiagnosticInformation *>(s)->setGroupOfDtc(QByteArray::fromHex("FFFFFF"));
           })
        << Expect{{"rbPreDefinedClear0x14.checked", true},
                  {"cmbPreDefinedClearType0x14.currentIndex", 1},
                  {"cmbPreDefinedClearType0x14.currentText", "All DTCs ($FFFFFF)"},
                  {"leCustomDTCGroup0x14.text", ""},
                  {"leCustomDTCGroup0x14.enabled", false},
                  {"leServiceName0x14.text", "Clear Diagnostic Information"},
                  {"pteRawDataDisplay0x14.plainText", "7E0 14 FF FF FF"}};
    // The setup changes nothing, so a new service's own group has to match the first list entry.
    QTest::newRow("0x14 emission related")
        << 0x14 << Setup([](UdsServiceObject *) {})
        << Expect{{"rbPreDefinedClear0x14.checked", true}, {"cmbPreDefinedClearType0x14.currentIndex", 0}};
    // Differs from the "All DTCs" value in its last byte alone. A group without a list entry moves
    // the page to the custom button and enables its text field.
    QTest::newRow("0x14 custom FF FF 00")
        << 0x14 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsClearDiagnosticInformation *>(s)->setGroupOfDtc(QByteArray::fromHex("FFFF00"));
           })
        << Expect{{"rbCustomDTCGroup0x14.checked", true},
                  {"rbPreDefinedClear0x14.checked", false},
                  {"leCustomDTCGroup0x14.text", "FF FF 00"},
                  {"leCustomDTCGroup0x14.enabled", true},
                  {"pteRawDataDisplay0x14.plainText", "7E0 14 FF FF 00"}};
    // The byte after 23 packs both lengths: the size length 1 in the high half and the address
    // length 2 in the low half give 12. The list index is the length minus one, so 2 shows as
    // index 1. The count of 0 checks that showing an address does not add it to the combo box's
    // list.
    QTest::newRow("0x23 address 2 size 1")
        << 0x23 << Setup([](UdsServiceObject *s) {
               auto *m = qobject_cast<UdsReadMemoryByAddress *>(s);
               m->setMemoryAddrLength(2);
               m->setMemorySizeLength(1);
               m->setMemoryAddress(QByteArray::fromHex("1234"));
               m->setMemorySize(QByteArray::fromHex("10"));
           })
        << Expect{{"cmbMemoryAddrLength0x23.currentIndex", 1},
                  {"cmbMemorySizeLength0x23.currentIndex", 0},
                  {"cmbStartMemoryAddress0x23.currentText", "12 34"},
                  {"cmbStartMemoryAddress0x23.count", 0},
                  {"leMemorySize0x23.text", "10"},
                  {"pteRawDataDisplay0x23.plainText", "7E0 23 12 12 34 10"}};
    // A length the list does not offer has to clear the selection, not leave the entry of an
    // earlier service or pick the nearest one.
    QTest::newRow("0x23 address length 5 shows no selection")
        << 0x23 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsReadMemoryByAddress *>(s)->setMemoryAddrLength(5);
           })
        << Expect{{"cmbMemoryAddrLength0x23.currentIndex", -1}};
    QTest::newRow("0x24 F190")
        << 0x24 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsReadScalingDataByIdentifier *>(s)->setDataIdentifier(QByteArray::fromHex("F190"));
           })
        << Expect{{"leDataIdentifier0x24.text", "F1 90"}, {"pteRawDataDisplay0x24.plainText", "7E0 24 F1 90"}};
    // Mode 2 sits at index 1. The cells show the byte without padding, so 05 appears as "5", while
    // the request still carries 05.
    QTest::newRow("0x2A identifiers 05 F2")
        << 0x2A << Setup([](UdsServiceObject *s) {
               auto *p = qobject_cast<UdsReadDataByPeriodicIdentifier *>(s);
               p->setTransmissionMode(2);
               p->setPeriodicDataIdentifiers(QByteArray::fromHex("05F2"));
           })
        << Expect{{"cmbTransmissionMode0x2A.currentIndex", 1},
                  {"tblPeriodicIdentifier0x2A.rowCount", 2},
                  {"tblPeriodicIdentifier0x2A.cell:0:0", "0"},
                  {"tblPeriodicIdentifier0x2A.cell:0:1", "5"},
                  {"tblPeriodicIdentifier0x2A.cell:1:0", "1"},
                  {"tblPeriodicIdentifier0x2A.cell:1:1", "F2"},
                  {"pteRawDataDisplay0x2A.plainText", "7E0 2A 02 05 F2"}};
    // Type 3 sits at index 2. 0xF310 splits into F3 (upper index 1) and 0x10 (lower index 16). A
    // clear request takes no records, so their caption and field are hidden.
    QTest::newRow("0x2C clear F310")
        << 0x2C << Setup([](UdsServiceObject *s) {
               auto *d = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(s);
               d->setDefinitionType(3);
               d->setDynamicDataIdentifier(0xF310);
           })
        << Expect{{"cmbDefineByIdentifier0x2C.currentIndex", 2},
                  {"cmbDidNumberUpper0x2C.currentIndex", 1},
                  {"cmbDidNumberLower0x2C.currentIndex", 0x10},
                  {"lbDataRecords0x2C.shown", false},
                  {"pteDataRecords0x2C.shown", false},
                  {"pteDataRecords0x2C.plainText", ""},
                  {"pteRawDataDisplay0x2C.plainText", "7E0 2C 03 F3 10"}};
    // No type is set: a new service starts as type 1, which shows as index 0 and keeps the records
    // on view.
    QTest::newRow("0x2C define F2AB with records")
        << 0x2C << Setup([](UdsServiceObject *s) {
               auto *d = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(s);
               d->setDynamicDataIdentifier(0xF2AB);
               d->setDataRecords(QByteArray::fromHex("F19001"));
           })
        << Expect{{"cmbDefineByIdentifier0x2C.currentIndex", 0},
                  {"cmbDidNumberUpper0x2C.currentIndex", 0},
                  {"cmbDidNumberLower0x2C.currentIndex", 0xAB},
                  {"pteDataRecords0x2C.shown", true},
                  {"pteDataRecords0x2C.plainText", "F1 90 01"}};
    // Type 0 and high byte 12 have no list entry and show as -1, but the low byte still shows as
    // 0x34. Each list is filled on its own, so one unknown part does not blank the rest.
    QTest::newRow("0x2C identifier outside the lists")
        << 0x2C << Setup([](UdsServiceObject *s) {
               auto *d = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(s);
               d->setDefinitionType(0);
               d->setDynamicDataIdentifier(0x1234);
           })
        << Expect{{"cmbDefineByIdentifier0x2C.currentIndex", -1},
                  {"cmbDidNumberUpper0x2C.currentIndex", -1},
                  {"cmbDidNumberLower0x2C.currentIndex", 0x34}};
    // The identifier is shown as a lower-case number and the record as spaced upper-case bytes, so
    // the two fields need different expected texts.
    QTest::newRow("0x2E f190")
        << 0x2E << Setup([](UdsServiceObject *s) {
               auto *w = qobject_cast<UdsWriteDataByIdentifier *>(s);
               w->setDataIdentifier(0xF190);
               w->setDataRecord(QByteArray::fromHex("0102"));
           })
        << Expect{{"leDataIdentifier0x2E.text", "f190"},
                  {"leDataRecord0x2E.text", "01 02"},
                  {"pteRawDataDisplay0x2E.plainText", "7E0 2E F1 90 01 02"}};
    // The same id appears in two forms: lower case with a prefix in its own field, upper case
    // without one in the preview. No data record is set, so the request ends after the identifier.
    QTest::newRow("0x2E 29-bit request id")
        << 0x2E << Setup([](UdsServiceObject *s) {
               s->setRequestId(0x18DA10F1);
               qobject_cast<UdsWriteDataByIdentifier *>(s)->setDataIdentifier(0xF190);
           })
        << Expect{{"leReqId0x2E.text", "0x18da10f1"},
                  {"pteRawDataDisplay0x2E.plainText", "18DA10F1 2E F1 90"}};
    // The field drops leading zeros ("f1"), while the request keeps both bytes, 00 F1. With no
    // parameter in use the mask box is disabled as well as unticked.
    QTest::newRow("0x2F f1 without parameter")
        << 0x2F << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsInputOutputControlByIdentifier *>(s)->setDataIdentifier(0x00F1);
           })
        << Expect{{"leDataIdentifier0x2F.text", "f1"},
                  {"ckDataIdentifier0x2F.checked", false},
                  {"labelIoControlParameter0x2F.shown", false},
                  {"cmbIoControlParameter0x2F.shown", false},
                  {"ckControlMaskBits0x2F.checked", false},
                  {"ckControlMaskBits0x2F.enabled", false},
                  {"pteControlState0x2F.shown", false},
                  {"pteControlEnableMask0x2F.shown", false},
                  {"pteRawDataDisplay0x2F.plainText", "7E0 2F 00 F1"}};
    // Everything in use, which fixes the order of the request: identifier 00 F1, parameter 03,
    // state 01, mask FF.
    QTest::newRow("0x2F short term adjustment with mask")
        << 0x2F << Setup([](UdsServiceObject *s) {
               auto *io = qobject_cast<UdsInputOutputControlByIdentifier *>(s);
               io->setDataIdentifier(0x00F1);
               io->setIoControlParameterUsed(true);
               io->setIoControlParameter(3);
               io->setControlState(QByteArray::fromHex("01"));
               io->setControlMaskAdded(true);
               io->setControlEnableMask(QByteArray::fromHex("FF"));
           })
        << Expect{{"ckDataIdentifier0x2F.checked", true},
                  {"cmbIoControlParameter0x2F.currentIndex", 3},
                  {"cmbIoControlParameter0x2F.shown", true},
                  {"labelControlState0x2F.shown", true},
                  {"pteControlState0x2F.shown", true},
                  {"pteControlState0x2F.plainText", "01"},
                  {"ckControlMaskBits0x2F.checked", true},
                  {"ckControlMaskBits0x2F.enabled", true},
                  {"labelControlEnableMask0x2F.shown", true},
                  {"pteControlEnableMask0x2F.shown", true},
                  {"pteControlEnableMask0x2F.plainText", "FF"},
                  {"pteRawDataDisplay0x2F.plainText", "7E0 2F 00 F1 03 01 FF"}};
    // Parameter 2 carries no state, so that field is hidden. The mask box is enabled because a
    // parameter is in use, but it is not ticked, so the mask stays hidden.
    QTest::newRow("0x2F freeze shows no state")
        << 0x2F << Setup([](UdsServiceObject *s) {
               auto *io = qobject_cast<UdsInputOutputControlByIdentifier *>(s);
               io->setIoControlParameterUsed(true);
               io->setIoControlParameter(2);
           })
        << Expect{{"cmbIoControlParameter0x2F.currentIndex", 2},
                  {"pteControlState0x2F.shown", false},
                  {"pteControlState0x2F.plainText", ""},
                  {"pteControlEnableMask0x2F.shown", false},
                  {"ckControlMaskBits0x2F.enabled", true}};
    // Using the parameter without choosing one sends the service's starting value FF. The list has
    // no such entry, so it shows no selection and the request is still complete.
    QTest::newRow("0x2F parameter outside the list")
        << 0x2F << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsInputOutputControlByIdentifier *>(s)->setIoControlParameterUsed(true);
           })
        << Expect{{"cmbIoControlParameter0x2F.currentIndex", -1},
                  {"pteRawDataDisplay0x2F.plainText", "7E0 2F 00 00 FF"}};
    // Suppressing the positive response sets the top bit of the control type: 0x01 becomes 0x81 in
    // the request. The list index comes from the type without that bit.
    QTest::newRow("0x31 routine 0x203")
        << 0x31 << Setup([](UdsServiceObject *s) {
               auto *r = qobject_cast<UdsRoutineControl *>(s);
               r->setRoutineIdentifier(0x0203);
               r->setRoutineControlType(1);
               r->setRoutineControlOptionRecord(QByteArray::fromHex("AA"));
               s->setSuppressPosRes(true);
           })
        << Expect{{"leRoutineIdentifier0x31.text", "0x203"},
                  {"cmbRoutineControlType0x31.currentIndex", 1},
                  {"ckSuppressPosRes0x31.checked", true},
                  {"pteRawData0x31.plainText", "AA"},
                  {"pteRawDataDisplay0x31.plainText", "7E0 31 81 02 03 AA"}};
}

void DiagnosticWindowDataPagesTest::fill()
{
    checkFill();
}

// A length of 0 and a transmission mode outside 1 to 4 end the fill: the
// preview keeps what the service shown before left there.
void DiagnosticWindowDataPagesTest::earlyStopsKeepPreview_data()
{
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<Setup>("stop");
    // Holds the object name of the preview field, not the text expected in it.
    QTest::addColumn<QString>("preview");

    QTest::newRow("0x23 size length 0")
        << 0x23 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsReadMemoryByAddress *>(s)->setMemorySizeLength(0);
           })
        << "pteRawDataDisplay0x23";
    QTest::newRow("0x2A mode 0")
        << 0x2A << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsReadDataByPeriodicIdentifier *>(s)->setTransmissionMode(0);
           })
        << "pteRawDataDisplay0x2A";
    // Together with mode 0 above, this tests just outside both ends of the range 1 to 4.
    QTest::newRow("0x2A mode 5")
        << 0x2A << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsReadDataByPeriodicIdentifier *>(s)->setTransmissionMode(5);
           })
        << "pteRawDataDisplay0x2A";
}

void DiagnosticWindowDataPagesTest::earlyStopsKeepPreview()
{
    QFETCH(int, serviceId);
    QFETCH(Setup, stop);
    QFETCH(QString, preview);

    // Two services of one class: the first leaves its text in the preview and the second has to
    // stop before replacing it. A single service would not do, since there would be no earlier
    // text to keep.
    std::unique_ptr<UdsServiceObject> shown(createServiceObject(m_window->udsClient(), quint8(serviceId)));
    std::unique_ptr<UdsServiceObject> stopped(createServiceObject(m_window->udsClient(), quint8(serviceId)));
    shown->setRequestId(0x7E0);
    stopped->setRequestId(0x7E0);
    stop(stopped.get());
    // Taken after the stopping value is set and before the service is shown, so a later difference
    // can come only from showing it.
    const QByteArray before = stopped->rawData();
    // The order matters: the complete service goes first so that the preview holds its request
    // when the second fill stops.
    m_window->fillServiceData(shown.get());
    m_window->fillServiceData(stopped.get());
    QCOMPARE(m_window->findChild<QPlainTextEdit *>(preview)->toPlainText(), previewOf(shown.get(), shown->rawData()));
    QCOMPARE(stopped->rawData(), before);
}

// A service with values of its own, pressed twice and again after another
// service of its class was shown, keeps its request: the page's handlers,
// live for the pressed service, never hand the shown values back.
void DiagnosticWindowDataPagesTest::pressedTwiceKeepsRequest_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<Setup>("setup");

    QTest::newRow("0x14 custom group")
        << "$14 - Clear Diagnostic Information" << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsClearDiagnosticInformation *>(s)->setGroupOfDtc(QByteArray::fromHex("FFFF00"));
           });
    // The address starts with a zero byte. Passing it through a number would lose that byte; the
    // request has to stay 23 24 00 12 34 56 01 00.
    QTest::newRow("0x23 long address")
        << "$23 - Read Memory By Address" << Setup([](UdsServiceObject *s) {
               auto *m = qobject_cast<UdsReadMemoryByAddress *>(s);
               m->setMemoryAddrLength(4);
               m->setMemorySizeLength(2);
               m->setMemoryAddress(QByteArray::fromHex("00123456"));
               m->setMemorySize(QByteArray::fromHex("0100"));
           });
    QTest::newRow("0x24 identifier")
        << "$24 - Read Scaling Data By Identifier" << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsReadScalingDataByIdentifier *>(s)->setDataIdentifier(QByteArray::fromHex("F190"));
           });
    QTest::newRow("0x2A identifiers")
        << "$2A - Read Data By Periodic Identifier" << Setup([](UdsServiceObject *s) {
               auto *p = qobject_cast<UdsReadDataByPeriodicIdentifier *>(s);
               p->setTransmissionMode(3);
               p->setPeriodicDataIdentifiers(QByteArray::fromHex("01F2E3"));
           });
    // Two values the page cannot show in full: records held while the type is clear, which hides
    // their field, and 0x1234, whose high byte is in neither upper entry.
    QTest::newRow("0x2C clear with stale records")
        << "$2C - Dynamically Define Data Identifier" << Setup([](UdsServiceObject *s) {
               auto *d = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(s);
               d->setDataRecords(QByteArray::fromHex("F19001"));
               d->setDefinitionType(3);
               d->setDynamicDataIdentifier(0x1234);
           });
    QTest::newRow("0x2E record")
        << "$2E - Write Data By Identifier" << Setup([](UdsServiceObject *s) {
               auto *w = qobject_cast<UdsWriteDataByIdentifier *>(s);
               w->setDataIdentifier(0xF190);
               w->setDataRecord(QByteArray::fromHex("303132"));
           });
    // All optional parts are present, so filling passes through states where the parameter is set
    // but the mask is not. A write in between would drop bytes from 2F 41 01 03 0A 0B C0.
    QTest::newRow("0x2F state and mask")
        << "$2F - Input/Output Control By Identifier" << Setup([](UdsServiceObject *s) {
               auto *io = qobject_cast<UdsInputOutputControlByIdentifier *>(s);
               io->setDataIdentifier(0x4101);
               io->setIoControlParameterUsed(true);
               io->setIoControlParameter(3);
               io->setControlState(QByteArray::fromHex("0A0B"));
               io->setControlMaskAdded(true);
               io->setControlEnableMask(QByteArray::fromHex("C0"));
           });
    // With parameter 1 the state field is hidden although the service holds a state, so the page
    // must not write back what it has on show.
    QTest::newRow("0x2F state kept under another parameter")
        << "$2F - Input/Output Control By Identifier" << Setup([](UdsServiceObject *s) {
               auto *io = qobject_cast<UdsInputOutputControlByIdentifier *>(s);
               io->setIoControlParameterUsed(true);
               io->setIoControlParameter(1);
               io->setControlState(QByteArray::fromHex("0A0B"));
           });
    // Type 3 with the suppress bit goes out as 83. The request is 31 83 FF 00 01 02, and a fill
    // that wrote the type back without the bit would turn 83 into 03.
    QTest::newRow("0x31 option record")
        << "$31 - Routine Control" << Setup([](UdsServiceObject *s) {
               auto *r = qobject_cast<UdsRoutineControl *>(s);
               r->setRoutineControlType(3);
               r->setRoutineIdentifier(0xFF00);
               r->setRoutineControlOptionRecord(QByteArray::fromHex("0102"));
               s->setSuppressPosRes(true);
           });
}

void DiagnosticWindowDataPagesTest::pressedTwiceKeepsRequest()
{
    QFETCH(QString, menu);
    QFETCH(Setup, setup);

    ServiceTreeItem *item = addAndPressItem(menu);
    auto *service = qobject_cast<UdsServiceObject *>(item->service());
    QVERIFY(service);
    // Runs after the first press, straight on the service, so the page still shows the starting
    // values. The next press has to move the controls to the new ones while this service is
    // current, which is when a handler could write to it.
    setup(service);
    const QByteArray before = service->rawData();

    // The first of these presses changes the controls; the second finds them already set, so both
    // kinds of fill are covered.
    press(item);
    press(item);
    QCOMPARE(m_window->currentService(), item->service());
    // A second service with starting values puts the page back to those. Pressing the first again
    // has to replace them without taking them over.
    ServiceTreeItem *other = addAndPressItem(menu);
    QCOMPARE(m_window->currentService(), other->service());
    press(item);
    // Compared as hex text so that a failure prints readable bytes.
    QCOMPARE(hexByteString(service->rawData()), hexByteString(before));
    // The page's object names end in the service id with upper-case digits and a lower-case x, so
    // only the number is upper-cased: id 0x2A gives "pteRawDataDisplay0x2A".
    const QString previewName = QStringLiteral("pteRawDataDisplay0x")
        + QString::number(service->serviceId(), 16).toUpper();
    QCOMPARE(m_window->findChild<QPlainTextEdit *>(previewName)->toPlainText(), previewOf(service, before));
}

// Each row starts from a newly added service, applies one edit or a chain of them, and gives the
// whole request expected afterwards. Bytes the edit does not touch therefore show the service's
// starting values. Rows ending in "ignored" set a good value first and then a bad one, to prove
// that the good one stays.
void DiagnosticWindowDataPagesTest::edits_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<PageEdit>("edit");
    QTest::addColumn<QByteArray>("request");

    const QString clear = QStringLiteral("$14 - Clear Diagnostic Information");
    QTest::newRow("0x14 all DTCs") << clear << chooseIndex("cmbPreDefinedClearType0x14", 1)
                                   << QByteArray::fromHex("14FFFFFF");
    // The group is three bytes long, so a shorter entry is filled with zeros on the left: 1234
    // becomes 00 12 34.
    QTest::newRow("0x14 custom 1234")
        << clear
        << steps({chooseIndex("cmbPreDefinedClearType0x14", 1), check("rbCustomDTCGroup0x14", true),
                  typeLine("leCustomDTCGroup0x14", "1234")})
        << QByteArray::fromHex("14001234");
    // Four bytes do not fit the group. Nothing is cut off; the FF FF FF chosen before stays.
    QTest::newRow("0x14 custom four bytes ignored")
        << clear
        << steps({chooseIndex("cmbPreDefinedClearType0x14", 1), check("rbCustomDTCGroup0x14", true),
                  typeLine("leCustomDTCGroup0x14", "12345678")})
        << QByteArray::fromHex("14FFFFFF");
    // The custom button is not ticked here, and the typed text reaches the service all the same.
    // Emptying the field then leaves the last good group in place.
    QTest::newRow("0x14 custom empty ignored")
        << clear
        << steps({typeLine("leCustomDTCGroup0x14", "1234"), typeLine("leCustomDTCGroup0x14", "")})
        << QByteArray::fromHex("14001234");
    // Going back to the pre-defined button applies the list's current entry again, so FF FF FF
    // replaces the typed 00 12 34 without a new choice in the list.
    QTest::newRow("0x14 pre-defined again")
        << clear
        << steps({chooseIndex("cmbPreDefinedClearType0x14", 1), check("rbCustomDTCGroup0x14", true),
                  typeLine("leCustomDTCGroup0x14", "1234"), check("rbPreDefinedClear0x14", true)})
        << QByteArray::fromHex("14FFFFFF");
    QTest::newRow("0x14 no selection ignored")
        << clear << steps({chooseIndex("cmbPreDefinedClearType0x14", 1), chooseIndex("cmbPreDefinedClearType0x14", -1)})
        << QByteArray::fromHex("14FFFFFF");

    const QString memory = QStringLiteral("$23 - Read Memory By Address");
    // Index 1 means a two-byte address, so the last two of the three typed bytes are kept: 12 34
    // 56 becomes 34 56. The 12 in the request is the length byte, not the first address byte.
    QTest::newRow("0x23 address keeps last two")
        << memory
        << steps({chooseIndex("cmbMemoryAddrLength0x23", 1), chooseIndex("cmbMemorySizeLength0x23", 0),
                  typeComboText("cmbStartMemoryAddress0x23", "12 34 56"), typeLine("leMemorySize0x23", "10")})
        << QByteArray::fromHex("2312345610");
    // Index 3 is a four-byte address and index 1 a two-byte size, giving the length byte 24. The
    // values are filled on the left: 12 becomes 00 00 00 12 and 0x10 becomes 00 10. The size's
    // first zero byte is the last one of the first literal.
    QTest::newRow("0x23 short address padded")
        << memory
        << steps({chooseIndex("cmbMemoryAddrLength0x23", 3), chooseIndex("cmbMemorySizeLength0x23", 1),
                  typeComboText("cmbStartMemoryAddress0x23", "12"), typeLine("leMemorySize0x23", "0x10")})
        << QByteArray::fromHex("23240000001200" "10");
    // Had -1 been taken as index plus one, the address length would be 0. The request keeps 12 and
    // a two-byte zero address.
    QTest::newRow("0x23 no selection ignored")
        << memory << steps({chooseIndex("cmbMemoryAddrLength0x23", 1), chooseIndex("cmbMemoryAddrLength0x23", -1)})
        << QByteArray::fromHex("2312" "0000" "00");

    const QString scaling = QStringLiteral("$24 - Read Scaling Data By Identifier");
    QTest::newRow("0x24 F190") << scaling << typeLine("leDataIdentifier0x24", "F190")
                               << QByteArray::fromHex("24F190");
    // A single digit is a whole number here, so 5 is filled up to the two bytes 00 05.
    QTest::newRow("0x24 one digit") << scaling << typeLine("leDataIdentifier0x24", "5")
                                    << QByteArray::fromHex("240005");
    QTest::newRow("0x24 cleared keeps previous")
        << scaling << steps({typeLine("leDataIdentifier0x24", "F190"), typeLine("leDataIdentifier0x24", "")})
        << QByteArray::fromHex("24F190");

    const QString periodic = QStringLiteral("$2A - Read Data By Periodic Identifier");
    const QString addRow = QStringLiteral("pbAddPeriodicIdentifier0x2A");
    // Three clicks make three rows to write into. F201 gives 01, zz gives nothing, 02 gives 02;
    // after service id 2A and mode 01 (index 0) the request is 2A 01 01 02.
    QTest::newRow("0x2A F201 zz 02")
        << periodic
        << steps({chooseIndex("cmbTransmissionMode0x2A", 0), click(addRow), click(addRow), click(addRow),
                  setCell(0, "F201"), setCell(1, "zz"), setCell(2, "02")})
        << QByteArray::fromHex("2A010102");
    // Index 3 is mode 4, and with an empty table the request ends after the mode byte.
    QTest::newRow("0x2A stop sending") << periodic << chooseIndex("cmbTransmissionMode0x2A", 3)
                                       << QByteArray::fromHex("2A04");
    QTest::newRow("0x2A mode no selection ignored")
        << periodic << steps({chooseIndex("cmbTransmissionMode0x2A", 2), chooseIndex("cmbTransmissionMode0x2A", -1)})
        << QByteArray::fromHex("2A03");

    const QString define = QStringLiteral("$2C - Dynamically Define Data Identifier");
    // The two lists are set one after the other and each replaces one byte: 0000 becomes F300,
    // then F310.
    QTest::newRow("0x2C F310")
        << define << steps({chooseIndex("cmbDidNumberUpper0x2C", 1), chooseIndex("cmbDidNumberLower0x2C", 0x10)})
        << QByteArray::fromHex("2C01F310");
    QTest::newRow("0x2C clear") << define << chooseIndex("cmbDefineByIdentifier0x2C", 2)
                                << QByteArray::fromHex("2C030000");
    QTest::newRow("0x2C records")
        << define << typeText("pteDataRecords0x2C", "F1 90 01 01")
        << QByteArray::fromHex("2C010000F1900101");

    const QString write = QStringLiteral("$2E - Write Data By Identifier");
    QTest::newRow("0x2E F190") << write << typeLine("leDataIdentifier0x2E", "F190")
                               << QByteArray::fromHex("2EF190");
    QTest::newRow("0x2E 0xF190") << write << typeLine("leDataIdentifier0x2E", "0xF190")
                                 << QByteArray::fromHex("2EF190");
    // The 0x2E page refuses a number wider than 16 bits and keeps F190. The 0x2F and 0x31 pages
    // below keep the low 16 bits instead, so the parsing of these pages cannot simply be shared.
    QTest::newRow("0x2E 1F190 is no 16-bit number")
        << write << steps({typeLine("leDataIdentifier0x2E", "F190"), typeLine("leDataIdentifier0x2E", "1F190")})
        << QByteArray::fromHex("2EF190");
    QTest::newRow("0x2E record") << write << typeLine("leDataRecord0x2E", "01 02 03")
                                 << QByteArray::fromHex("2E0000010203");

    const QString io = QStringLiteral("$2F - Input/Output Control By Identifier");
    QTest::newRow("0x2F identifier f1") << io << typeLine("leDataIdentifier0x2F", "f1")
                                        << QByteArray::fromHex("2F00F1");
    // 0x1F190 cut to 16 bits is F1 90. Starting from an empty identifier shows that this value was
    // taken and not left over.
    QTest::newRow("0x2F identifier keeps low 16 bits")
        << io << typeLine("leDataIdentifier0x2F", "0x1F190") << QByteArray::fromHex("2FF190");
    QTest::newRow("0x2F identifier not hex ignored")
        << io << steps({typeLine("leDataIdentifier0x2F", "f1"), typeLine("leDataIdentifier0x2F", "xyz")})
        << QByteArray::fromHex("2F00F1");
    QTest::newRow("0x2F short term adjustment")
        << io
        << steps({check("ckDataIdentifier0x2F", true), chooseIndex("cmbIoControlParameter0x2F", 3),
                  typeText("pteControlState0x2F", "01")})
        << QByteArray::fromHex("2F0000" "03" "01");
    // The mask is typed while the box is still unticked, so it has to be held back. Ticking the
    // box alone then adds FF, without another edit of the text.
    QTest::newRow("0x2F mask ticked adds mask at once")
        << io
        << steps({check("ckDataIdentifier0x2F", true), chooseIndex("cmbIoControlParameter0x2F", 3),
                  typeText("pteControlState0x2F", "01"), typeText("pteControlEnableMask0x2F", "FF"),
                  check("ckControlMaskBits0x2F", true)})
        << QByteArray::fromHex("2F0000" "03" "01" "FF");
    // The mask text stays in its field; clearing the box is enough to take FF out. No state was
    // typed, so the request ends at the parameter 03.
    QTest::newRow("0x2F mask unticked drops mask at once")
        << io
        << steps({check("ckDataIdentifier0x2F", true), chooseIndex("cmbIoControlParameter0x2F", 3),
                  check("ckControlMaskBits0x2F", true), typeText("pteControlEnableMask0x2F", "FF"),
                  check("ckControlMaskBits0x2F", false)})
        << QByteArray::fromHex("2F0000" "03");
    // Clearing the box removes the parameter byte even though the list still stands at index 3.
    QTest::newRow("0x2F parameter unused")
        << io
        << steps({check("ckDataIdentifier0x2F", true), chooseIndex("cmbIoControlParameter0x2F", 3),
                  check("ckDataIdentifier0x2F", false)})
        << QByteArray::fromHex("2F0000");

    const QString routine = QStringLiteral("$31 - Routine Control");
    QTest::newRow("0x31 0x0203") << routine << typeLine("leRoutineIdentifier0x31", "0x0203")
                                 << QByteArray::fromHex("31000203");
    // Text without a prefix is read as hex too. Read as decimal, 203 would be 00 CB.
    QTest::newRow("0x31 203") << routine << typeLine("leRoutineIdentifier0x31", "203")
                              << QByteArray::fromHex("31000203");
    // 0x12345 needs more than 16 bits; the low part 23 45 is kept.
    QTest::newRow("0x31 12345 keeps low 16 bits") << routine << typeLine("leRoutineIdentifier0x31", "12345")
                                                  << QByteArray::fromHex("31002345");
    QTest::newRow("0x31 xyz ignored")
        << routine << steps({typeLine("leRoutineIdentifier0x31", "203"), typeLine("leRoutineIdentifier0x31", "xyz")})
        << QByteArray::fromHex("31000203");
    QTest::newRow("0x31 start routine") << routine << chooseIndex("cmbRoutineControlType0x31", 1)
                                        << QByteArray::fromHex("31010000");
    QTest::newRow("0x31 option record") << routine << typeText("pteRawData0x31", "AA BB")
                                        << QByteArray::fromHex("31000000AABB");
}

// Runs one edit row through the window and checks both ends of it: the request held by the service
// and the preview shown on its page.
void DiagnosticWindowDataPagesTest::edits()
{
    QFETCH(QString, menu);
    QFETCH(PageEdit, edit);
    QFETCH(QByteArray, request);

    ServiceTreeItem *item = addAndPressItem(menu);
    auto *service = qobject_cast<UdsServiceObject *>(item->service());
    QVERIFY(service);
    // The edits reach the current service, so a failure here means the press went wrong and not
    // the edit.
    QCOMPARE(m_window->currentService(), item->service());
    edit(m_window.get());
    QCOMPARE(hexByteString(service->rawData()), hexByteString(request));
    const QString previewName = QStringLiteral("pteRawDataDisplay0x")
        + QString::number(service->serviceId(), 16).toUpper();
    QCOMPARE(m_window->findChild<QPlainTextEdit *>(previewName)->toPlainText(), previewOf(service, request));
}

// Add puts a row below the current one (at the top without one), Delete
// removes the current row and still rebuilds; the Index column is always
// 0, 1, 2 ... and cannot be edited.
void DiagnosticWindowDataPagesTest::periodicRowsAreNumbered()
{
    ServiceTreeItem *item = addAndPressItem(QStringLiteral("$2A - Read Data By Periodic Identifier"));
    auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("tblPeriodicIdentifier0x2A"));
    auto *add = m_window->findChild<QPushButton *>(QStringLiteral("pbAddPeriodicIdentifier0x2A"));
    auto *del = m_window->findChild<QPushButton *>(QStringLiteral("pbDelPeriodicIdentifier0x2A"));
    QVERIFY(table && add && del);
    // With no current row both rows go in at the top, which leaves rows 0 and 1 ready for values.
    add->click();
    add->click();
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("01")));
    table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("03")));
    // With row 0 current the new row becomes row 1, and the 03 moves down to row 2. The request
    // then reads 01 02 03 in table order, not in the order the values were typed.
    table->setCurrentCell(0, 1);
    add->click();
    table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("F202")));
    QCOMPARE(hexByteString(item->service()->rawData()), QStringLiteral("2A 01 01 02 03"));
    for (int row = 0; row < 3; ++row) {
        // The index item has to exist in the new row too, since the page itself puts it there.
        const QTableWidgetItem *index = table->item(row, 0);
        QVERIFY(index);
        QCOMPARE(index->text(), QString::number(row));
        QVERIFY(!(index->flags() & Qt::ItemIsEditable));
        QCOMPARE(index->textAlignment(), int(Qt::AlignCenter));
    }

    // Add with no current row goes to the top and renumbers every row.
    table->setCurrentCell(-1, -1);
    add->click();
    QCOMPARE(table->rowCount(), 4);
    // A new row has no item at all in the identifier column, so code that reads the table has to
    // allow for null cells.
    QVERIFY(!table->item(0, 1));
    QCOMPARE(table->item(3, 0)->text(), QStringLiteral("3"));
    QCOMPARE(table->item(3, 1)->text(), QStringLiteral("03"));

    // Delete with no current row removes nothing.
    del->click();
    QCOMPARE(table->rowCount(), 4);
    // The empty row at the top adds no byte, so the request is the same as before the Add.
    QCOMPARE(hexByteString(item->service()->rawData()), QStringLiteral("2A 01 01 02 03"));

    // The rows are now empty, 01, 02, 03, so row 2 is the 02. Removing it leaves 01 and 03 in the
    // request and the last row renumbered from 3 to 2.
    table->setCurrentCell(2, 1);
    del->click();
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(hexByteString(item->service()->rawData()), QStringLiteral("2A 01 01 03"));
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("2"));
    QCOMPARE(m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawDataDisplay0x2A"))->toPlainText(),
             previewOf(qobject_cast<UdsServiceObject *>(item->service()), QByteArray::fromHex("2A010103")));
}

// The rows can be edited before any service is pressed.
void DiagnosticWindowDataPagesTest::periodicRowsWithoutService()
{
    // A precondition: with a service current, this test would not reach the case it is meant for.
    QVERIFY(!m_window->currentService());
    auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("tblPeriodicIdentifier0x2A"));
    m_window->findChild<QPushButton *>(QStringLiteral("pbAddPeriodicIdentifier0x2A"))->click();
    m_window->findChild<QPushButton *>(QStringLiteral("pbAddPeriodicIdentifier0x2A"))->click();
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("01")));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("1"));
    // Deleting row 0 moves the other row up, and its index has to change from 1 to 0 even though
    // there is no request to rebuild.
    table->setCurrentCell(0, 1);
    m_window->findChild<QPushButton *>(QStringLiteral("pbDelPeriodicIdentifier0x2A"))->click();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("0"));
}

// Follows the records field through all three types: hidden for clear (index 2), shown for 0 and
// 1.
void DiagnosticWindowDataPagesTest::dynamicDefineShowsDataRecords()
{
    addAndPressItem(QStringLiteral("$2C - Dynamically Define Data Identifier"));
    auto *type = m_window->findChild<QComboBox *>(QStringLiteral("cmbDefineByIdentifier0x2C"));
    auto *caption = m_window->findChild<QWidget *>(QStringLiteral("lbDataRecords0x2C"));
    auto *records = m_window->findChild<QWidget *>(QStringLiteral("pteDataRecords0x2C"));
    // Index 2 comes first because a new service already stands at 0, and setting the same index
    // again would signal no change.
    type->setCurrentIndex(2);
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false
    // whenever a parent is not on screen, so it could not tell the two cases apart.
    QVERIFY(caption->isHidden() && records->isHidden());
    type->setCurrentIndex(0);
    QVERIFY(!caption->isHidden() && !records->isHidden());
    // Back to clear first, so that index 1 has to bring the field back itself and does not just
    // inherit it from index 0.
    type->setCurrentIndex(2);
    type->setCurrentIndex(1);
    QVERIFY(!caption->isHidden() && !records->isHidden());
}

// Ticking "Use IO Control Parameter" with shortTermAdjustment shows the
// parameter, the state and (with "Add Control Mask Bits") the mask;
// unticking it hides them all and disables the mask box.
void DiagnosticWindowDataPagesTest::ioControlVisibility()
{
    ServiceTreeItem *item = addAndPressItem(QStringLiteral("$2F - Input/Output Control By Identifier"));
    QWidget *root = m_window.get();
    // Looks the widget up by name at every call and reads its own hidden flag, which does not
    // depend on whether the window is on screen.
    auto shown = [root](const char *name) { return !root->findChild<QWidget *>(QLatin1String(name))->isHidden(); };
    auto *maskBox = root->findChild<QAbstractButton *>(QStringLiteral("ckControlMaskBits0x2F"));
    QVERIFY(!shown("cmbIoControlParameter0x2F"));
    QVERIFY(!maskBox->isEnabled());

    check("ckDataIdentifier0x2F", true)(root);
    QVERIFY(shown("labelIoControlParameter0x2F") && shown("cmbIoControlParameter0x2F"));
    QVERIFY(maskBox->isEnabled());
    chooseIndex("cmbIoControlParameter0x2F", 3)(root);
    QVERIFY(shown("labelControlState0x2F") && shown("pteControlState0x2F"));
    // The mask box is enabled but not ticked yet, so choosing parameter 3 shows the state alone.
    QVERIFY(!shown("pteControlEnableMask0x2F"));
    maskBox->setChecked(true);
    QVERIFY(shown("labelControlEnableMask0x2F") && shown("pteControlEnableMask0x2F"));
    // Another parameter hides the state; going back to 3 shows it again, which leaves state and
    // mask both on view for the next step.
    chooseIndex("cmbIoControlParameter0x2F", 1)(root);
    QVERIFY(!shown("labelControlState0x2F") && !shown("pteControlState0x2F"));
    chooseIndex("cmbIoControlParameter0x2F", 3)(root);

    check("ckDataIdentifier0x2F", false)(root);
    // QVERIFY2 prints the widget's name, since the loop would otherwise not tell which of the six
    // failed.
    for (const char *name : {"labelIoControlParameter0x2F", "cmbIoControlParameter0x2F", "labelControlState0x2F",
                             "pteControlState0x2F", "labelControlEnableMask0x2F", "pteControlEnableMask0x2F"})
        QVERIFY2(!shown(name), name);
    QVERIFY(!maskBox->isEnabled());
    // Parameter, state and mask all leave the request, and the untouched identifier 00 00 remains.
    QCOMPARE(hexByteString(item->service()->rawData()), QStringLiteral("2F 00 00"));

    // Ticking it again brings back what the check box and the parameter ask.
    check("ckDataIdentifier0x2F", true)(root);
    // Needs no new choice: the list still stands at 3 and the mask box is still ticked, as
    // unticking the first box disabled the mask box without clearing it.
    QVERIFY(shown("pteControlState0x2F") && shown("pteControlEnableMask0x2F"));
}

// These pages' controls changed while a service of another class is
// current leave that service as it was.
void DiagnosticWindowDataPagesTest::otherClassUntouched()
{
    // A service that none of the pages below belongs to is made current, so a handler that failed
    // to check the class would write to the wrong one.
    ServiceObject *service = addAndPressItem(QStringLiteral("$11 - ECU Reset"))->service();
    const QByteArray before = service->rawData();
    QWidget *root = m_window.get();
    // The order counts in two places. The custom button comes before the pre-defined one so that
    // both really change, and the table row is added before its cell is written and deleted
    // afterwards.
    const QList<PageEdit> edits = {
        chooseIndex("cmbPreDefinedClearType0x14", 1), typeLine("leCustomDTCGroup0x14", "1234"),
        check("rbCustomDTCGroup0x14", true), check("rbPreDefinedClear0x14", true),
        chooseIndex("cmbMemoryAddrLength0x23", 2), chooseIndex("cmbMemorySizeLength0x23", 2),
        typeComboText("cmbStartMemoryAddress0x23", "1234"), typeLine("leMemorySize0x23", "10"),
        typeLine("leDataIdentifier0x24", "F190"), chooseIndex("cmbTransmissionMode0x2A", 2),
        click("pbAddPeriodicIdentifier0x2A"), setCell(0, "01"), click("pbDelPeriodicIdentifier0x2A"),
        chooseIndex("cmbDefineByIdentifier0x2C", 1), chooseIndex("cmbDidNumberUpper0x2C", 1),
        chooseIndex("cmbDidNumberLower0x2C", 5), typeLine("leDataIdentifier0x2E", "F190"),
        typeLine("leDataRecord0x2E", "01"), typeLine("leDataIdentifier0x2F", "F1"),
        check("ckDataIdentifier0x2F", true), chooseIndex("cmbIoControlParameter0x2F", 3),
        check("ckControlMaskBits0x2F", true), typeLine("leRoutineIdentifier0x31", "203"),
        chooseIndex("cmbRoutineControlType0x31", 2)};
    // The edits build on one another in a single window, and the request is compared once at the
    // end. To find the edit behind a failure, move the comparison into the loop.
    for (const PageEdit &edit : edits)
        edit(root);
    QCOMPARE(service->rawData(), before);
}

// Both classes are declared in a .cpp with Q_OBJECT, so their moc output has to be included below,
// after the classes are complete.
CORVANE_TEST_CLASS(DataPageTextTest);
CORVANE_TEST_CLASS(DiagnosticWindowDataPagesTest);
#include "tst_diagnosticwindowdatapages.moc"
