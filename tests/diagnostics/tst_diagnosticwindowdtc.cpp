/*
 * Drives the read-DTC page of a DiagnosticWindow and checks that widgets, request bytes and
 * preview text agree. Expected states are built as maps from "objectName.property" to a value, put
 * together by small helpers and compared with the live window in one call. A test either fills the
 * page straight from a service object or adds a service to the tree and presses it, then edits
 * widgets and reads the service back. Values have to be set on a service before it is shown, and
 * change counting has to start after that, or the fill itself would be counted.
 */
#include "diagnosticwindowpagerig.h"
#include "testregistry.h"

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <device/hextext.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringListModel>
#include <QtTest>

#include <functional>
#include <memory>

using DtcSetup = std::function<void(UdsReadDTCInformation *)>;
using DtcValue = std::function<QByteArray(UdsReadDTCInformation *)>;
// QtTest keeps the cells of a data table as meta-type values, so a std::function can only be a
// column once its type is declared here. The two aliases have different signatures and therefore
// count as two types.
Q_DECLARE_METATYPE(DtcSetup)
Q_DECLARE_METATYPE(DtcValue)

using namespace PageRig;

namespace {

// The entry text that addAndPress hands to addItem. It decides which service is created, and the
// cast in addAndPress gives null if that turns out to be another class.
const QString readDtcMenu = QStringLiteral("$19 - Read DTC Information");

// The widgets of one linked parameter, all showing one index.
Expect groupShows(const QStringList &combos, int index)
{
    // In these tests a combo's index is the byte value itself, so index 0x29 stands for the value
    // 0x29 and -1 for no selection. One index is expected of the whole list, which is how a
    // partner that failed to follow gets noticed.
    Expect expect;
    for (const QString &combo : combos)
        expect.insert(combo + QStringLiteral(".currentIndex"), index);
    // For the snapshot combos and index 0x11 this holds two entries,
    // cmbDTCSnapShotRecord0x19.currentIndex and cmbDTCSnapShotRecord0x18_0x19.currentIndex, both
    // 17.
    return expect;
}

// The eight bit boxes of each row named by a pattern with %1 for the bit.
Expect bitsShow(const QStringList &rowPatterns, int mask)
{
    // Cleared bits are expected too, not only set ones. Mask 0x29 is 0010 1001, so boxes 0, 3 and
    // 5 must be checked and the other five unchecked. The cast to bool gives the stored value the
    // same type as the checked property.
    Expect expect;
    for (const QString &pattern : rowPatterns) {
        // The bit number replaces %1 wherever it stands in the name: bit 3 in
        // "cbDTCStatusMaskBit%1_0x17_0x19" gives "cbDTCStatusMaskBit3_0x17_0x19".
        for (int bit = 0; bit < 8; ++bit)
            expect.insert(pattern.arg(bit) + QStringLiteral(".checked"), bool((mask >> bit) & 1));
    }
    return expect;
}

// Joins partial expectations into one map, so that a single compareExpect call covers a whole page
// state. The parts passed by the tests here don't repeat a key, so their order has no effect.
Expect merged(std::initializer_list<Expect> parts)
{
    Expect all;
    for (const Expect &part : parts) {
        for (auto it = part.cbegin(); it != part.cend(); ++it)
            all.insert(it.key(), it.value());
    }
    return all;
}

// The first combo is the master, the others are its partners on the severity, 0x17 and 0x42
// sub-pages. A new status combo on the page belongs in this list, or the tests won't notice when
// it stops following.
const QStringList statusCombos = {"cmbDTCStatusMask0x19", "cmbDTCStatusMaskSeverity0x19",
                                  "cmbDTCStatusMask0x17_0x19", "cmbDTCStatusMask0x42_0x19"};
// The order differs from statusCombos, with the severity row last. That does no harm, because each
// list is expanded by itself and never paired with the other by position.
const QStringList statusRows = {"cbDTCStatusMaskBit%1", "cbDTCStatusMaskBit%1_0x17_0x19",
                                "cbDTCStatusMaskBit%1_0x42_0x19", "cbDTCStatusMaskSeverityBit%1"};
// Severity is shown on two sub-pages only, the one shared by reports 0x07 and 0x08 and the one of
// report 0x42. The first combo is the master.
const QStringList severityCombos = {"cmbDTCSeverityMask0x19", "cmbDTCSeverityMask0x42_0x19"};
const QStringList severityRows = {"cbDTCSeverityMaskBit%1", "cbDTCSeverityMaskBit%1_0x42"};
// These are name endings, not widget names. bytesAt puts "cmbDTCBytes" and a position in front, so
// "0x18_0x19" becomes "cmbDTCBytesHigh0x18_0x19". links_data also reads the start of each ending
// to choose a report type, so a new row needs a look there as well.
const QStringList bytesRows = {"0x04_0x19", "0x18_0x19", "0x19_0x19", "ExtDataRecord0x19", "Severity0x19"};
const QStringList snapshotCombos = {"cmbDTCSnapShotRecord0x19", "cmbDTCSnapShotRecord0x18_0x19"};
const QStringList memoryCombos = {"cmbMemorySelection0x17_0x19", "cmbMemorySelection0x18_0x19",
                                  "cmbMemorySelection0x19_0x19"};
// The 0x02 in the last name is not a report type: links_data edits that combo under report 0x16,
// whose sub-page has index 2.
const QStringList extCombos = {"cmbDTCExtendedDataRecord0x19", "cmbDTCExtendedDataRecord0x19_0x19",
                               "cmbDTCExtendedDataRecord0x02_0x19"};
const QStringList groupCombos = {"cmbFunctionalGroupIdentifier0x42_0x19", "cmbFunctionalGroupIdentifier0x55_0x19"};

// The DTC byte combos of every row at one position (High, Medium, Low).
QStringList bytesAt(const QString &position)
{
    // The result has one name per row in bytesRows, in the same order, so groupShows can treat one
    // byte position as a linked parameter of its own.
    QStringList names;
    for (const QString &row : bytesRows)
        names << QStringLiteral("cmbDTCBytes") + position + row;
    return names;
}

// Three positions on five rows make fifteen combos that must agree. Passing -1 expects a position
// without a selection, as after a mask record that is too short.
Expect bytesShow(int high, int medium, int low)
{
    return merged({groupShows(bytesAt("High"), high), groupShows(bytesAt("Medium"), medium),
                   groupShows(bytesAt("Low"), low)});
}

// The page number is the index in the stacked widget and has no fixed relation to the report type:
// report 0x04 is on index 3, report 0x02 on index 17. The preview is the request id followed by
// the request bytes, all in hex.
Expect subPage(int page, const QString &preview)
{
    return {{"stkWidgetReadDTC.currentIndex", page}, {"pteRawDataDisplay0x19.plainText", preview}};
}

// Builds a setup that chooses the report type first and then runs the further values, if there are
// some. With the default empty function only the type is set, which suits reports without
// parameters such as 0x14.
DtcSetup report(int type, const DtcSetup &more = {})
{
    // The captures are copies. The setup is stored in the test table and runs long after the
    // arguments of this call are gone, so capturing by reference would leave it dangling.
    return [=](UdsReadDTCInformation *s) {
        s->setSubFunction(unsigned(type));
        if (more)
            more(s);
    };
}

// Status 0x29, severity 0x60, DTC 12 34 56, snapshot 0x11, stored record
// 0x22, extended record 0x33, memory 0x44, functional group 0x55.
void setEveryParameter(UdsReadDTCInformation *s)
{
    // Each parameter gets a value of its own, so a byte written to the wrong place shows up in the
    // request. Report 0x42, for example, must give 55 29 60 after its type and in no other order.
    s->setDtcStatusMask(0x29);
    s->setDtcSeverityMask(0x60);
    s->setDtcMaskRecord(QByteArray::fromHex("123456"));
    s->setDtcSnapshotRecordNumber(0x11);
    s->setDtcStoredDataRecordNumber(0x22);
    s->setDtcExtDataRecordNumber(0x33);
    s->setMemorySelection(0x44);
    s->setFunctionalGroupIdentifier(0x55);
}

// Turns a number into a one-byte array, so that masks and record numbers fit the same column as
// the three-byte mask record. Only the low eight bits survive, which is enough for the byte values
// used here.
QByteArray byteOf(int value)
{
    return QByteArray(1, char(value));
}

// Counts every change of every combo and check box of the 0x19 page.
class PageChangeCounter
{
public:
    // Counting starts here. Build the counter after the service has been pressed and before the
    // edit, or the changes made by the fill would be counted against the edit.
    explicit PageChangeCounter(QWidget *page)
    {
        // findChildren searches the whole tree below the page, so widgets on hidden sub-pages are
        // watched as well. qOverload picks the int form of the signal where the combo box has more
        // than one.
        for (QComboBox *combo : page->findChildren<QComboBox *>())
            m_spies.emplace_back(combo->objectName(),
                                 new QSignalSpy(combo, qOverload<int>(&QComboBox::currentIndexChanged)));
        for (QCheckBox *box : page->findChildren<QCheckBox *>())
            m_spies.emplace_back(box->objectName(), new QSignalSpy(box, &QCheckBox::toggled));
    }
    // Names of widgets that changed more often than the edits made.
    QStringList changedMoreThan(int edits) const
    {
        // An empty list means success. Otherwise an entry such as "cmbDTCStatusMask0x19 x3" tells
        // which widget changed and how often, which points to a link that echoes its own edit.
        QStringList names;
        for (const auto &spy : m_spies) {
            if (spy.second->count() > edits)
                names << QStringLiteral("%1 x%2").arg(spy.first).arg(spy.second->count());
        }
        return names;
    }

private:
    // A QSignalSpy is a QObject and can't be copied or moved, so the vector holds it by pointer
    // and can still grow. The pointer also deletes the spy together with the counter.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

} // namespace

// The ReadDTCInformation page: the fill by report type with its mask-record
// guards, the sub-page switch, the mask bit boxes, and the widgets that show
// one parameter on several sub-pages, linked so that an edit on any of them
// reaches the service through its master.
class DiagnosticWindowDtcTest : public DiagnosticWindowPageRig
{
    Q_OBJECT

private slots:
    // QtTest runs a private slot as a test, once for each row of the slot with the same name plus
    // _data, or just once where there is none. The pairs are matched by name, so both have to be
    // renamed together.
    void fill_data();
    void fill();
    void wrongSizeMaskRecordShowsItsOwnRequest_data();
    void wrongSizeMaskRecordShowsItsOwnRequest();
    void pressedTwiceKeepsRequest_data();
    void pressedTwiceKeepsRequest();
    void reportSubPages_data();
    void reportSubPages();
    void switchedReportShowsItsRequest_data();
    void switchedReportShowsItsRequest();
    void maskBitsFollowMaster_data();
    void maskBitsFollowMaster();
    void links_data();
    void links();
    void linksWithoutServiceOnlyMoveWidgets();
    void otherClassUntouched();
    void noSelectionNeverWritten();
    void screenshots();

private:
    // Returns null when the new item holds no UdsReadDTCInformation. Tests that go on to use the
    // service check for that first.
    UdsReadDTCInformation *addAndPress(const DtcSetup &setup = {});
    // Limits the change counter and the screenshots to the read-DTC page, leaving the widgets of
    // other services' pages out.
    QWidget *page() const { return m_window->findChild<QWidget *>(QStringLiteral("page_22")); }
};

// Adds a read-DTC service, gives it the values of the setup and presses it,
// as the user would: the page comes to the front and is filled.
UdsReadDTCInformation *DiagnosticWindowDtcTest::addAndPress(const DtcSetup &setup)
{
    // The item comes first, then its service: the values below go straight into the service
    // object, without touching a widget.
    ServiceTreeItem *item = addItem(readDtcMenu);
    auto *service = qobject_cast<UdsReadDTCInformation *>(item->service());
    if (!service)
        return nullptr;
    // This id is the leading 7E0 in the expected previews. It is set before the setup runs, so a
    // setup could still replace it.
    service->setRequestId(0x7E0);
    if (setup)
        setup(service);
    // The press has to come last. Values set after it would be in the service, but the page would
    // not have been filled with them.
    press(item);
    return service;
}

void DiagnosticWindowDtcTest::fill_data()
{
    // The column names must equal the variable names in the QFETCH lines of fill(), and each row
    // streams its cells in column order.
    QTest::addColumn<DtcSetup>("setup");
    QTest::addColumn<Expect>("expect");

    // The preview reads as service id 19, report type 02, status mask 29. Although only sub-page
    // 17 is in front, the combos and bit boxes of the hidden sub-pages must hold 0x29 too.
    QTest::newRow("0x02 status mask on every status row")
        << report(0x02, [](UdsReadDTCInformation *s) { s->setDtcStatusMask(0x29); })
        << merged({{{"cmbSubFunction0x19.currentIndex", 0x02}, {"ckSuppressPosRes0x19.checked", false},
                    {"leReqId0x19.text", "0x7e0"}, {"rbPhysicalRequest0x19.checked", true}},
                   groupShows(statusCombos, 0x29), bitsShow(statusRows, 0x29), subPage(17, "7E0 19 02 29")});
    QTest::newRow("0x01 suppressed")
        << report(0x01, [](UdsReadDTCInformation *s) {
               // With 0xFF all eight boxes of each row are ticked. Suppressing the positive
               // response sets the top bit of the report byte, so type 0x01 goes out as 0x81 while
               // the mask byte is unaffected.
               s->setDtcStatusMask(0xFF);
               s->setSuppressPosRes(true);
           })
        << merged({{{"ckSuppressPosRes0x19.checked", true}, {"cmbDTCStatusMask0x19.currentText", "$FF:"}},
                   bitsShow(statusRows, 0xFF), subPage(17, "7E0 19 81 FF")});
    QTest::newRow("0x04 record and snapshot")
        << report(0x04, [](UdsReadDTCInformation *s) {
               s->setDtcMaskRecord(QByteArray::fromHex("123456"));
               s->setDtcSnapshotRecordNumber(0x01);
           })
        << merged({bytesShow(0x12, 0x34, 0x56), groupShows(snapshotCombos, 0x01),
                   subPage(3, "7E0 19 04 12 34 56 01")});
    QTest::newRow("0x04 record longer than three bytes")
        << report(0x04, [](UdsReadDTCInformation *s) {
               // Four bytes where the page has room for three: the combos show 12 34 56, but the
               // preview still carries the 78. Filling must not cut the stored record down to what
               // can be shown.
               s->setDtcMaskRecord(QByteArray::fromHex("12345678"));
               s->setDtcSnapshotRecordNumber(0x02);
           })
        << merged({bytesShow(0x12, 0x34, 0x56), subPage(3, "7E0 19 04 12 34 56 78 02")});
    QTest::newRow("0x05 stored data record")
        << report(0x05, [](UdsReadDTCInformation *s) { s->setDtcStoredDataRecordNumber(0x07); })
        << merged({{{"cmbDTCStoredDataRecordNumber0x19.currentIndex", 0x07}}, subPage(4, "7E0 19 05 07")});
    QTest::newRow("0x06 record and extended data record")
        << report(0x06, [](UdsReadDTCInformation *s) {
               s->setDtcMaskRecord(QByteArray::fromHex("ABCDEF"));
               s->setDtcExtDataRecordNumber(0xFF);
           })
        << merged({bytesShow(0xAB, 0xCD, 0xEF), groupShows(extCombos, 0xFF),
                   subPage(16, "7E0 19 06 AB CD EF FF")});
    // Same sub-page as report 0x06, index 16, with the same parameters in the same order. Only the
    // report byte of the request tells the two apart.
    QTest::newRow("0x10 shares the extended data sub-page")
        << report(0x10, [](UdsReadDTCInformation *s) {
               s->setDtcMaskRecord(QByteArray::fromHex("010203"));
               s->setDtcExtDataRecordNumber(0x05);
           })
        << merged({bytesShow(0x01, 0x02, 0x03), groupShows(extCombos, 0x05),
                   subPage(16, "7E0 19 10 01 02 03 05")});
    QTest::newRow("0x07 severity and status")
        << report(0x07, [](UdsReadDTCInformation *s) {
               // Severity comes before status in this request, so 0x20 and 0x08 appear as 20 08.
               // Different values are needed here to notice a swap.
               s->setDtcSeverityMask(0x20);
               s->setDtcStatusMask(0x08);
           })
        << merged({groupShows(severityCombos, 0x20), bitsShow(severityRows, 0x20),
                   {{"cmbDTCSeverityMask0x19.currentText", "$20: "}}, groupShows(statusCombos, 0x08),
                   bitsShow(statusRows, 0x08), subPage(8, "7E0 19 07 20 08")});
    QTest::newRow("0x08 shares the severity sub-page")
        << report(0x08, [](UdsReadDTCInformation *s) {
               s->setDtcSeverityMask(0xE0);
               s->setDtcStatusMask(0x01);
           })
        << merged({groupShows(severityCombos, 0xE0), groupShows(statusCombos, 0x01),
                   subPage(8, "7E0 19 08 E0 01")});
    QTest::newRow("0x09 record")
        << report(0x09, [](UdsReadDTCInformation *s) { s->setDtcMaskRecord(QByteArray::fromHex("C0FFEE")); })
        << merged({bytesShow(0xC0, 0xFF, 0xEE), subPage(9, "7E0 19 09 C0 FF EE")});
    QTest::newRow("0x16 extended data record")
        << report(0x16, [](UdsReadDTCInformation *s) { s->setDtcExtDataRecordNumber(0x90); })
        << merged({groupShows(extCombos, 0x90), subPage(2, "7E0 19 16 90")});
    QTest::newRow("0x17 status and memory selection")
        << report(0x17, [](UdsReadDTCInformation *s) {
               s->setDtcStatusMask(0x08);
               s->setMemorySelection(0x02);
           })
        << merged({groupShows(statusCombos, 0x08), bitsShow(statusRows, 0x08), groupShows(memoryCombos, 0x02),
                   subPage(5, "7E0 19 17 08 02")});
    // The request order is record, snapshot number, memory selection: 11 22 33, then 44, then 55.
    // Each of them is also shown on at least one other sub-page, so the partners are checked as
    // well.
    QTest::newRow("0x18 record, snapshot, memory selection")
        << report(0x18, [](UdsReadDTCInformation *s) {
               s->setDtcMaskRecord(QByteArray::fromHex("112233"));
               s->setDtcSnapshotRecordNumber(0x44);
               s->setMemorySelection(0x55);
           })
        << merged({bytesShow(0x11, 0x22, 0x33), groupShows(snapshotCombos, 0x44), groupShows(memoryCombos, 0x55),
                   subPage(6, "7E0 19 18 11 22 33 44 55")});
    QTest::newRow("0x19 record, extended data, memory selection")
        << report(0x19, [](UdsReadDTCInformation *s) {
               s->setDtcMaskRecord(QByteArray::fromHex("665544"));
               s->setDtcExtDataRecordNumber(0x33);
               s->setMemorySelection(0x22);
           })
        << merged({bytesShow(0x66, 0x55, 0x44), groupShows(extCombos, 0x33), groupShows(memoryCombos, 0x22),
                   subPage(7, "7E0 19 19 66 55 44 33 22")});
    QTest::newRow("0x42 functional group, status, severity")
        << report(0x42, [](UdsReadDTCInformation *s) {
               // The order here is group, status, severity, giving 33 2F 40. Report 0x07 puts
               // severity before status, so the two layouts can't share an order.
               s->setFunctionalGroupIdentifier(0x33);
               s->setDtcStatusMask(0x2F);
               s->setDtcSeverityMask(0x40);
           })
        << merged({groupShows(groupCombos, 0x33), groupShows(statusCombos, 0x2F), bitsShow(statusRows, 0x2F),
                   groupShows(severityCombos, 0x40), bitsShow(severityRows, 0x40),
                   {{"cmbSubFunction0x19.currentIndex", 0x42}}, subPage(10, "7E0 19 42 33 2F 40")});
    QTest::newRow("0x55 functional group")
        << report(0x55, [](UdsReadDTCInformation *s) { s->setFunctionalGroupIdentifier(0xFE); })
        << merged({groupShows(groupCombos, 0xFE), subPage(11, "7E0 19 55 FE")});
    // This report has no parameters. The request ends after the report byte and the stack shows
    // its empty sub-page at index 0.
    QTest::newRow("0x14 has the empty sub-page")
        << report(0x14) << merged({{{"cmbSubFunction0x19.currentIndex", 0x14}}, subPage(0, "7E0 19 14")});
    // A type above 0x7F has no entry in the combo, so no selection is expected rather than the one
    // left by the service shown before. The low seven bits of 0x80 are zero, hence the 00 in the
    // preview.
    QTest::newRow("report outside the list shows no selection")
        << report(0x80) << merged({{{"cmbSubFunction0x19.currentIndex", -1}}, subPage(0, "7E0 19 00")});
}

void DiagnosticWindowDtcTest::fill()
{
    QFETCH(DtcSetup, setup);
    QFETCH(Expect, expect);

    // A page filled for another service first: the fill must replace what
    // that one left on the sub-pages it shares.
    std::unique_ptr<UdsServiceObject> before(createServiceObject(m_window->udsClient(), 0x19));
    // These values differ from what the rows expect, so a widget that the fill skips is noticed.
    // For the 0x42 row, 0xD0 is the exact complement of the expected 0x2F: all eight status boxes
    // have to flip.
    auto *previous = qobject_cast<UdsReadDTCInformation *>(before.get());
    previous->setSubFunction(0x42);
    previous->setDtcStatusMask(0xD0);
    previous->setDtcSeverityMask(0x1F);
    previous->setFunctionalGroupIdentifier(0x99);
    m_window->fillServiceData(previous);

    // This service is not in the tree. The test owns it and hands it to fillServiceData directly,
    // which checks the fill without the selection handling of a press.
    std::unique_ptr<UdsServiceObject> created(createServiceObject(m_window->udsClient(), 0x19));
    auto *service = qobject_cast<UdsReadDTCInformation *>(created.get());
    QVERIFY(service);
    service->setRequestId(0x7E0);
    setup(service);
    // Taken before the fill and compared again at the end. Setting widgets can trigger their
    // change handlers, and if one of those wrote back during the fill, the service would end up
    // with other bytes than it came with.
    const QByteArray request = service->rawData();
    m_window->fillServiceData(service);
    compareExpect(m_window.get(), expect);
    QCOMPARE(service->rawData(), request);
}

// A mask record of the wrong size for its report (from a project or a
// description): the page shows this service's report, sub-page and request,
// never the service shown before; the DTC bytes show its first three bytes,
// or no selection.
void DiagnosticWindowDtcTest::wrongSizeMaskRecordShowsItsOwnRequest_data()
{
    QTest::addColumn<int>("reportType");
    QTest::addColumn<QByteArray>("maskRecord");
    QTest::addColumn<int>("page");
    QTest::addColumn<QList<int>>("bytes");

    // Index -1 on all three positions. Two bytes are not enough to show a record, so the High and
    // Medium combos must not show the 12 and 34 either.
    const QList<int> none{-1, -1, -1};
    QTest::newRow("0x04 two bytes") << 0x04 << QByteArray::fromHex("1234") << 3 << none;
    QTest::newRow("0x06 empty") << 0x06 << QByteArray() << 16 << none;
    QTest::newRow("0x10 two bytes") << 0x10 << QByteArray::fromHex("1234") << 16 << none;
    // Too long is handled differently from too short: the first three bytes are shown and the
    // fourth exists only in the request.
    QTest::newRow("0x09 four bytes") << 0x09 << QByteArray::fromHex("12345678") << 9
                                     << QList<int>{0x12, 0x34, 0x56};
    QTest::newRow("0x18 two bytes") << 0x18 << QByteArray::fromHex("1234") << 6 << none;
    QTest::newRow("0x19 four bytes") << 0x19 << QByteArray::fromHex("12345678") << 7
                                     << QList<int>{0x12, 0x34, 0x56};
}

void DiagnosticWindowDtcTest::wrongSizeMaskRecordShowsItsOwnRequest()
{
    QFETCH(int, reportType);
    QFETCH(QByteArray, maskRecord);
    QFETCH(int, page);
    QFETCH(QList<int>, bytes);

    // Both services stay alive for the whole test, so the page never refers to a deleted one while
    // the second is being shown.
    std::unique_ptr<UdsServiceObject> shownFirst(createServiceObject(m_window->udsClient(), 0x19));
    std::unique_ptr<UdsServiceObject> created(createServiceObject(m_window->udsClient(), 0x19));
    // The service shown first has a complete record, AB CD EF, and another report type. If the
    // second fill gave up early because of the record's size, those bytes and sub-page 11 would
    // still be there.
    auto *first = qobject_cast<UdsReadDTCInformation *>(shownFirst.get());
    auto *service = qobject_cast<UdsReadDTCInformation *>(created.get());
    first->setRequestId(0x7E0);
    first->setSubFunction(0x55);
    first->setFunctionalGroupIdentifier(0x12);
    first->setDtcMaskRecord(QByteArray::fromHex("ABCDEF"));
    m_window->fillServiceData(first);
    service->setRequestId(0x7E0);
    service->setSubFunction(unsigned(reportType));
    service->setDtcMaskRecord(maskRecord);
    // The expected preview is built from the service's own bytes. The test thus fixes that the
    // page shows this request, not how a record of the wrong size is put into it.
    const QByteArray request = service->rawData();
    m_window->fillServiceData(service);
    compareExpect(m_window.get(),
                  merged({{{"cmbSubFunction0x19.currentIndex", reportType}},
                          subPage(page, QStringLiteral("7E0 ") + hexByteString(request)),
                          bytesShow(bytes.at(0), bytes.at(1), bytes.at(2))}));
    QCOMPARE(service->rawData(), request);
}

// Pressing a read-DTC service twice, with another one pressed in between,
// leaves its request exactly as it was.
void DiagnosticWindowDtcTest::pressedTwiceKeepsRequest_data()
{
    QTest::addColumn<DtcSetup>("setup");

    // All parameters are set, also those the report doesn't send, so the page has values to mix
    // up. The suppress bit is on as well: with report 0x02 the request is 19 82 29, and losing the
    // bit would turn 82 into 02.
    auto all = [](UdsReadDTCInformation *s) {
        setEveryParameter(s);
        s->setSuppressPosRes(true);
    };
    // The number is written with two hex digits and a leading zero, so the rows are called "report
    // 0x02", "report 0x10" and so on.
    for (int type : {0x02, 0x04, 0x05, 0x06, 0x07, 0x09, 0x10, 0x16, 0x17, 0x18, 0x19, 0x42, 0x55, 0x14})
        QTest::newRow(qPrintable(QStringLiteral("report 0x%1").arg(type, 2, 16, QLatin1Char('0'))))
            << report(type, all);
    // These two rows have a record that the three byte combos can't hold exactly. Writing the
    // combos back on a press would cut the long record or fill up the short one.
    QTest::newRow("0x04 four-byte record") << report(0x04, [](UdsReadDTCInformation *s) {
        s->setDtcMaskRecord(QByteArray::fromHex("12345678"));
    });
    QTest::newRow("0x18 short record") << report(0x18, [](UdsReadDTCInformation *s) {
        s->setDtcMaskRecord(QByteArray::fromHex("12"));
    });
}

void DiagnosticWindowDtcTest::pressedTwiceKeepsRequest()
{
    QFETCH(DtcSetup, setup);

    // The service in between uses values that setEveryParameter doesn't, such as FF EE DD and
    // 0x99. If a value leaked from one service to the other, one of the two requests compared at
    // the end would change.
    UdsReadDTCInformation *other = addAndPress(report(0x06, [](UdsReadDTCInformation *s) {
        s->setDtcMaskRecord(QByteArray::fromHex("FFEEDD"));
        s->setDtcExtDataRecordNumber(0x99);
    }));
    UdsReadDTCInformation *service = addAndPress(setup);
    QVERIFY(other && service);
    const QByteArray request = service->rawData();
    const QByteArray otherRequest = other->rawData();
    const QModelIndex index = m_window->currentIndex();
    // New services go in before the group's last child. The newest is therefore at childCount() -
    // 2, and the one added before it, the other service, at childCount() - 3.
    const QModelIndex otherIndex = m_window->serviceModel()->indexOfItem(
        m_window->currentGroupItem()->child(m_window->currentGroupItem()->childCount() - 3));
    // The order covers three cases: pressing the service that is already current, leaving it for
    // the other and coming back, and pressing it again at once. The slot is called by name and
    // runs directly, since window and test share a thread.
    for (const QModelIndex &press : {index, otherIndex, index, index})
        QMetaObject::invokeMethod(m_window.get(), "on_udsServiceManageTreeView_pressed", Q_ARG(QModelIndex, press));
    QCOMPARE(m_window->currentService(), service);
    // Compared as hex text, so a failure prints readable bytes.
    QCOMPARE(hexByteString(service->rawData()), hexByteString(request));
    QCOMPARE(hexByteString(other->rawData()), hexByteString(otherRequest));
}

// Choosing a report type shows its sub-page and rebuilds the request.
void DiagnosticWindowDtcTest::reportSubPages_data()
{
    // The service begins as report 0x14 with no parameter set, so each parameter byte of the new
    // request is zero. Its length shows which parameters the report sends.
    QTest::addColumn<int>("reportType");
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("0x02") << 0x02 << 17 << QByteArray::fromHex("190200");
    QTest::newRow("0x0F") << 0x0F << 17 << QByteArray::fromHex("190F00");
    // Two bytes for service and report, three for the DTC record and one for the snapshot number
    // make six.
    QTest::newRow("0x04") << 0x04 << 3 << QByteArray::fromHex("190400000000");
    QTest::newRow("0x05") << 0x05 << 4 << QByteArray::fromHex("190500");
    QTest::newRow("0x06") << 0x06 << 16 << QByteArray::fromHex("190600000000");
    QTest::newRow("0x08") << 0x08 << 8 << QByteArray::fromHex("19080000");
    QTest::newRow("0x09") << 0x09 << 9 << QByteArray::fromHex("1909000000");
    QTest::newRow("0x16") << 0x16 << 2 << QByteArray::fromHex("191600");
    QTest::newRow("0x17") << 0x17 << 5 << QByteArray::fromHex("19170000");
    // One byte longer than report 0x04: after the record and the snapshot number comes the memory
    // selection, seven bytes in all.
    QTest::newRow("0x18") << 0x18 << 6 << QByteArray::fromHex("19180000000000");
    QTest::newRow("0x19") << 0x19 << 7 << QByteArray::fromHex("19190000000000");
    QTest::newRow("0x42") << 0x42 << 10 << QByteArray::fromHex("1942000000");
    QTest::newRow("0x55") << 0x55 << 11 << QByteArray::fromHex("195500");
    // Reports without parameters of their own send just two bytes and share the empty sub-page at
    // index 0.
    QTest::newRow("0x03 empty sub-page") << 0x03 << 0 << QByteArray::fromHex("1903");
    QTest::newRow("0x56 empty sub-page") << 0x56 << 0 << QByteArray::fromHex("1956");
    QTest::newRow("0x7F empty sub-page") << 0x7F << 0 << QByteArray::fromHex("197F");
}

void DiagnosticWindowDtcTest::reportSubPages()
{
    QFETCH(int, reportType);
    QFETCH(int, page);
    QFETCH(QByteArray, request);

    // Report 0x14 puts the stack on index 0, so the rows with another page need a real switch.
    UdsReadDTCInformation *service = addAndPress(report(0x14));
    QVERIFY(service);
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("stkWidgetReadDTC"));
    QSignalSpy stackChanges(stack, &QStackedWidget::currentChanged);
    // Changing the index in code emits the same change signal as a choice by the user, so the
    // page's own handlers do the work. The index is the report type.
    m_window->findChild<QComboBox *>(QStringLiteral("cmbSubFunction0x19"))->setCurrentIndex(reportType);
    QCOMPARE(stack->currentIndex(), page);
    // The switch has to be silent: the stack is on the new page by now, yet currentChanged must
    // not have been emitted.
    QCOMPARE(stackChanges.count(), 0);
    QCOMPARE(hexByteString(service->rawData()), hexByteString(request));
    QCOMPARE(widgetValue(m_window.get(), "pteRawDataDisplay0x19.plainText").toString(),
             QStringLiteral("7E0 ") + hexByteString(request));
}

// Another service shown before with other values everywhere; the shown
// service then switched to another report type: every widget of the new
// sub-page shows what its request now carries.
void DiagnosticWindowDtcTest::switchedReportShowsItsRequest_data()
{
    QTest::addColumn<int>("reportType");
    QTest::addColumn<Expect>("expect");

    // The service was pressed as report 0x02, which sends only the status mask. Severity and group
    // come from what the service already held, and the request puts them around the status as 55
    // 29 60.
    QTest::newRow("0x42 status, severity and group")
        << 0x42 << merged({groupShows(statusCombos, 0x29), groupShows(severityCombos, 0x60),
                           bitsShow(severityRows, 0x60), groupShows(groupCombos, 0x55),
                           subPage(10, "7E0 19 42 55 29 60")});
    QTest::newRow("0x07 severity and status")
        << 0x07 << merged({groupShows(severityCombos, 0x60), groupShows(statusCombos, 0x29),
                           subPage(8, "7E0 19 07 60 29")});
    QTest::newRow("0x04 DTC bytes and snapshot")
        << 0x04 << merged({bytesShow(0x12, 0x34, 0x56), groupShows(snapshotCombos, 0x11),
                           subPage(3, "7E0 19 04 12 34 56 11")});
    QTest::newRow("0x05 stored data record")
        << 0x05 << merged({{{"cmbDTCStoredDataRecordNumber0x19.currentIndex", 0x22}}, subPage(4, "7E0 19 05 22")});
    QTest::newRow("0x19 DTC bytes, extended record, memory")
        << 0x19 << merged({bytesShow(0x12, 0x34, 0x56), groupShows(extCombos, 0x33), groupShows(memoryCombos, 0x44),
                           subPage(7, "7E0 19 19 12 34 56 33 44")});
}

void DiagnosticWindowDtcTest::switchedReportShowsItsRequest()
{
    QFETCH(int, reportType);
    QFETCH(Expect, expect);

    // Fills the page with another value for each parameter first. A widget that isn't refreshed on
    // the later switch would show, for example, severity 0x1F where 0x60 is expected.
    addAndPress(report(0x42, [](UdsReadDTCInformation *s) {
        s->setDtcStatusMask(0xD0);
        s->setDtcSeverityMask(0x1F);
        s->setDtcMaskRecord(QByteArray::fromHex("FFEEDD"));
        s->setDtcSnapshotRecordNumber(0x99);
        s->setDtcStoredDataRecordNumber(0x98);
        s->setDtcExtDataRecordNumber(0x97);
        s->setMemorySelection(0x96);
        s->setFunctionalGroupIdentifier(0x95);
    }));
    // Report 0x02 uses one of the eight values set here. The rest stay in the service and must
    // come to light when the report type changes.
    UdsReadDTCInformation *service = addAndPress(report(0x02, setEveryParameter));
    QVERIFY(service);
    m_window->findChild<QComboBox *>(QStringLiteral("cmbSubFunction0x19"))->setCurrentIndex(reportType);
    compareExpect(m_window.get(), expect);
}

// A mask value chosen in a master shows in its row of bit boxes.
void DiagnosticWindowDtcTest::maskBitsFollowMaster_data()
{
    QTest::addColumn<QString>("master");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("row");

    // The masks cover several bits at once, the highest bit and the lowest bit, so a shifted or
    // reversed row of boxes would fail at least one row.
    QTest::newRow("status 0x29") << "cmbDTCStatusMask0x19" << 0x29 << "cbDTCStatusMaskBit%1";
    QTest::newRow("status 0x80") << "cmbDTCStatusMask0x19" << 0x80 << "cbDTCStatusMaskBit%1";
    QTest::newRow("severity 0xE0") << "cmbDTCSeverityMask0x19" << 0xE0 << "cbDTCSeverityMaskBit%1";
    QTest::newRow("severity 0x01") << "cmbDTCSeverityMask0x19" << 0x01 << "cbDTCSeverityMaskBit%1";
}

void DiagnosticWindowDtcTest::maskBitsFollowMaster()
{
    QFETCH(QString, master);
    QFETCH(int, mask);
    QFETCH(QString, row);

    auto *combo = m_window->findChild<QComboBox *>(master);
    // Ticks all eight boxes first. The following change then has to clear boxes as well as keep
    // some: for 0x29, five go off and bits 0, 3 and 5 stay on. No service is pressed here, so the
    // combo alone drives the boxes.
    combo->setCurrentIndex(0xFF);
    combo->setCurrentIndex(mask);
    compareExpect(m_window.get(), bitsShow({row}, mask));
}

// An edit on any widget of a linked parameter: every partner follows, each
// widget changes at most once, and the master writes the value into the
// service, whose preview shows it.
void DiagnosticWindowDtcTest::links_data()
{
    QTest::addColumn<int>("reportType");
    QTest::addColumn<PageEdit>("edit");
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<DtcValue>("value");
    QTest::addColumn<QByteArray>("expected");
    // The limit is for changes per widget, not for the edits of the row in total. Ticking and
    // unticking one box allows 2, while choosing two different combos, each changed once, allows
    // 1.
    QTest::addColumn<int>("edits");

    // These functions read the value from the service, so a row proves that the edit arrived there
    // and not just in the partner widgets.
    const DtcValue statusMask = [](UdsReadDTCInformation *s) { return byteOf(s->dtcStatusMask()); };
    const DtcValue severityMask = [](UdsReadDTCInformation *s) { return byteOf(s->dtcSeverityMask()); };
    const DtcValue record = [](UdsReadDTCInformation *s) { return s->dtcMaskRecord(); };

    // Bit 3 is worth 1 << 3 = 0x08. The edit is on a partner row, so it has to reach the master
    // combo first and from there the service and the other rows.
    QTest::newRow("status bit 3 ticked on the 0x17 sub-page")
        << 0x17 << check("cbDTCStatusMaskBit3_0x17_0x19", true)
        << merged({groupShows(statusCombos, 0x08), bitsShow(statusRows, 0x08)}) << statusMask << byteOf(0x08) << 1;
    // The second click takes the mask from 0x08 back to 0, so the end state equals the start. Only
    // the limit of two changes per widget shows whether the path in between was free of echoes.
    QTest::newRow("status bit 3 ticked and unticked again")
        << 0x17 << both(check("cbDTCStatusMaskBit3_0x17_0x19", true), check("cbDTCStatusMaskBit3_0x17_0x19", false))
        << merged({groupShows(statusCombos, 0), bitsShow(statusRows, 0)}) << statusMask << byteOf(0) << 2;
    QTest::newRow("status bit 7 on the master row")
        << 0x02 << check("cbDTCStatusMaskBit7", true)
        << merged({groupShows(statusCombos, 0x80), bitsShow(statusRows, 0x80)}) << statusMask << byteOf(0x80) << 1;
    QTest::newRow("status bit 0 on the severity sub-page")
        << 0x07 << check("cbDTCStatusMaskSeverityBit0", true)
        << merged({groupShows(statusCombos, 0x01), bitsShow(statusRows, 0x01)}) << statusMask << byteOf(0x01) << 1;
    QTest::newRow("status 0x2F chosen on the 0x42 sub-page")
        << 0x42 << chooseIndex("cmbDTCStatusMask0x42_0x19", 0x2F)
        << merged({groupShows(statusCombos, 0x2F), bitsShow(statusRows, 0x2F)}) << statusMask << byteOf(0x2F) << 1;
    QTest::newRow("status 0x2F chosen on the 0x17 sub-page")
        << 0x17 << chooseIndex("cmbDTCStatusMask0x17_0x19", 0x2F)
        << merged({groupShows(statusCombos, 0x2F), bitsShow(statusRows, 0x2F)}) << statusMask << byteOf(0x2F) << 1;
    QTest::newRow("status 0x41 chosen in the master")
        << 0x02 << chooseIndex("cmbDTCStatusMask0x19", 0x41)
        << merged({groupShows(statusCombos, 0x41), bitsShow(statusRows, 0x41)}) << statusMask << byteOf(0x41) << 1;
    QTest::newRow("severity bit 5 ticked on the 0x42 sub-page")
        << 0x42 << check("cbDTCSeverityMaskBit5_0x42", true)
        << merged({groupShows(severityCombos, 0x20), bitsShow(severityRows, 0x20)}) << severityMask
        << byteOf(0x20) << 1;
    QTest::newRow("severity 0xC0 chosen on the 0x42 sub-page")
        << 0x42 << chooseIndex("cmbDTCSeverityMask0x42_0x19", 0xC0)
        << merged({groupShows(severityCombos, 0xC0), bitsShow(severityRows, 0xC0)}) << severityMask
        << byteOf(0xC0) << 1;
    QTest::newRow("severity bit 7 on the master row")
        << 0x08 << check("cbDTCSeverityMaskBit7", true)
        << merged({groupShows(severityCombos, 0x80), bitsShow(severityRows, 0x80)}) << severityMask
        << byteOf(0x80) << 1;
    // Each row of DTC bytes is edited on the High and on the Low side, the two ends of the record,
    // so a swapped byte order can't pass.
    for (const QString &row : bytesRows) {
        // Picks a report whose sub-page contains the row, so the edit happens where a user could
        // make it: "ExtDataRecord0x19" goes with 0x06, "Severity0x19" with 0x09, and the plain
        // 0x04 row is the fallback.
        const int type = row.startsWith("0x18") ? 0x18 : row.startsWith("0x19") ? 0x19
                       : row.startsWith("Ext") ? 0x06 : row.startsWith("Sev") ? 0x09 : 0x04;
        // One combo is edited, but the whole record is written. The two untouched positions stand
        // at 0, so High 0xAB becomes AB 00 00.
        QTest::newRow(qPrintable(QStringLiteral("DTC High byte on row %1").arg(row)))
            << type << chooseIndex(QStringLiteral("cmbDTCBytesHigh") + row, 0xAB) << bytesShow(0xAB, 0, 0)
            << record << QByteArray::fromHex("AB0000") << 1;
        QTest::newRow(qPrintable(QStringLiteral("DTC Low byte on row %1").arg(row)))
            << type << chooseIndex(QStringLiteral("cmbDTCBytesLow") + row, 0x0C) << bytesShow(0, 0, 0x0C)
            << record << QByteArray::fromHex("00000C") << 1;
    }
    // The second edit must keep the result of the first: Medium 0x12 gives 00 12 00, then Low 0x34
    // gives 00 12 34. Two widgets change once each, hence the limit of 1.
    QTest::newRow("DTC bytes one after another on the 0x18 sub-page")
        << 0x18
        << both(chooseIndex("cmbDTCBytesMedium0x18_0x19", 0x12), chooseIndex("cmbDTCBytesLow0x18_0x19", 0x34))
        << bytesShow(0, 0x12, 0x34) << record << QByteArray::fromHex("001234") << 1;
    // The lambda is wrapped in DtcValue because a table cell must have exactly the type of its
    // column, and a bare lambda has a type of its own.
    QTest::newRow("snapshot record on the 0x18 sub-page")
        << 0x18 << chooseIndex("cmbDTCSnapShotRecord0x18_0x19", 0x21) << groupShows(snapshotCombos, 0x21)
        << DtcValue([](UdsReadDTCInformation *s) { return byteOf(s->dtcSnapshotRecordNumber()); }) << byteOf(0x21) << 1;
    QTest::newRow("memory selection on the 0x19 sub-page")
        << 0x19 << chooseIndex("cmbMemorySelection0x19_0x19", 0x03) << groupShows(memoryCombos, 0x03)
        << DtcValue([](UdsReadDTCInformation *s) { return byteOf(s->memorySelection()); }) << byteOf(0x03) << 1;
    QTest::newRow("memory selection on the 0x18 sub-page")
        << 0x18 << chooseIndex("cmbMemorySelection0x18_0x19", 0x7E) << groupShows(memoryCombos, 0x7E)
        << DtcValue([](UdsReadDTCInformation *s) { return byteOf(s->memorySelection()); }) << byteOf(0x7E) << 1;
    QTest::newRow("extended data record on the 0x16 sub-page")
        << 0x16 << chooseIndex("cmbDTCExtendedDataRecord0x02_0x19", 0xFE) << groupShows(extCombos, 0xFE)
        << DtcValue([](UdsReadDTCInformation *s) { return byteOf(s->dtcExtDataRecordNumber()); }) << byteOf(0xFE) << 1;
    QTest::newRow("extended data record on the 0x19 sub-page")
        << 0x19 << chooseIndex("cmbDTCExtendedDataRecord0x19_0x19", 0x10) << groupShows(extCombos, 0x10)
        << DtcValue([](UdsReadDTCInformation *s) { return byteOf(s->dtcExtDataRecordNumber()); }) << byteOf(0x10) << 1;
    QTest::newRow("functional group on the 0x55 sub-page")
        << 0x55 << chooseIndex("cmbFunctionalGroupIdentifier0x55_0x19", 0x33) << groupShows(groupCombos, 0x33)
        << DtcValue([](UdsReadDTCInformation *s) { return byteOf(s->functionalGroupIdentifier()); })
        << byteOf(0x33) << 1;
    // This parameter has one combo and no partners. The row checks the plain way from widget to
    // service and preview.
    QTest::newRow("stored data record")
        << 0x05 << chooseIndex("cmbDTCStoredDataRecordNumber0x19", 0x0F)
        << Expect{{"cmbDTCStoredDataRecordNumber0x19.currentIndex", 0x0F}}
        << DtcValue([](UdsReadDTCInformation *s) { return byteOf(s->dtcStoredDataRecordNumber()); })
        << byteOf(0x0F) << 1;
}

void DiagnosticWindowDtcTest::links()
{
    QFETCH(int, reportType);
    QFETCH(PageEdit, edit);
    QFETCH(Expect, expect);
    QFETCH(DtcValue, value);
    QFETCH(QByteArray, expected);
    QFETCH(int, edits);

    // Nothing but the report type is set, so the parameters start from zero and the expected
    // values come from the edit alone.
    UdsReadDTCInformation *service = addAndPress(report(reportType));
    QVERIFY(service);
    // Built after the press on purpose, so only the changes caused by the edit below are counted.
    PageChangeCounter counter(page());
    edit(m_window.get());
    compareExpect(m_window.get(), expect);
    // Linked widgets set one another. Without a stop, a partner's change would come back to the
    // widget that was edited, and this count is where that becomes visible.
    QCOMPARE(counter.changedMoreThan(edits), QStringList());
    QCOMPARE(hexByteString(value(service)), hexByteString(expected));
    // The preview is compared with the bytes the service gives now, which catches an edit that is
    // stored without the text being refreshed.
    QCOMPARE(widgetValue(m_window.get(), "pteRawDataDisplay0x19.plainText").toString(),
             QStringLiteral("7E0 ") + hexByteString(service->rawData()));
    // An edit of a parameter must not move the report type, which would change the sub-page under
    // the user's hands.
    QCOMPARE(widgetValue(m_window.get(), "cmbSubFunction0x19.currentIndex").toInt(), reportType);
}

// Without a pressed service the links still bring the partners along, and
// the sub-page follows the report type.
void DiagnosticWindowDtcTest::linksWithoutServiceOnlyMoveWidgets()
{
    // The rest of the test means something only while no service is current, so that is checked
    // first.
    QVERIFY(!m_window->currentService());
    // Bit 2 is worth 0x04. The click is on a partner row, so the value still has to travel through
    // the master to reach the other rows.
    check("cbDTCStatusMaskBit2_0x42_0x19", true)(m_window.get());
    compareExpect(m_window.get(), merged({groupShows(statusCombos, 0x04), bitsShow(statusRows, 0x04)}));
    chooseIndex("cmbDTCBytesMediumSeverity0x19", 0x77)(m_window.get());
    compareExpect(m_window.get(), groupShows(bytesAt("Medium"), 0x77));
    // Called directly to show that committing is possible with no service to write to. Nothing is
    // compared afterwards; the call just has to return.
    m_window->commitDtcMaskRecord();
    chooseIndex("cmbSubFunction0x19", 0x42)(m_window.get());
    QCOMPARE(widgetValue(m_window.get(), "stkWidgetReadDTC.currentIndex").toInt(), 10);
    // With no service there is no request to show, so the text stays empty even after the report
    // type was chosen.
    QCOMPARE(widgetValue(m_window.get(), "pteRawDataDisplay0x19.plainText").toString(), QString());
}

// The page's widgets changed while a service of another class is current
// leave that service as it was.
void DiagnosticWindowDtcTest::otherClassUntouched()
{
    // A one-entry model gives insertFromStandardMenu the index it takes, without opening the real
    // menu. The model must live as long as that index is used.
    QStringListModel list({QStringLiteral("$14 - Clear Diagnostic Information")});
    m_window->insertFromStandardMenu(list.index(0));
    ServiceTreeItem *group = m_window->currentGroupItem();
    // The new service is the last but one child, because one child stays at the end of the group.
    ServiceTreeItem *item = group->child(group->childCount() - 2);
    QMetaObject::invokeMethod(m_window.get(), "on_udsServiceManageTreeView_pressed",
                              Q_ARG(QModelIndex, m_window->serviceModel()->indexOfItem(item)));
    ServiceObject *clear = m_window->currentService();
    QVERIFY(qobject_cast<UdsClearDiagnosticInformation *>(clear));
    // The reference for the comparison after the edits. The service was already pressed, so the
    // fill of its own page is not part of what is tested.
    const QByteArray before = clear->rawData();

    // The edits touch the report type, both masks, the DTC bytes and the numbered parameters, so
    // each kind of write to the service is tried while a service of another class is current.
    chooseIndex("cmbSubFunction0x19", 0x04)(m_window.get());
    check("cbDTCStatusMaskBit1", true)(m_window.get());
    check("cbDTCSeverityMaskBit1", true)(m_window.get());
    chooseIndex("cmbDTCBytesHigh0x04_0x19", 0x11)(m_window.get());
    chooseIndex("cmbDTCBytesLowExtDataRecord0x19", 0x22)(m_window.get());
    for (const char *name : {"cmbDTCSnapShotRecord0x19", "cmbDTCStoredDataRecordNumber0x19",
                                "cmbDTCExtendedDataRecord0x19", "cmbMemorySelection0x17_0x19",
                                "cmbFunctionalGroupIdentifier0x42_0x19"})
        chooseIndex(name, 0x05)(m_window.get());
    // The record is also committed directly, because this route doesn't depend on a widget having
    // changed.
    m_window->commitDtcMaskRecord();
    QCOMPARE(clear->rawData(), before);

    // The group's page is shown for a group: nothing reaches it either.
    QMetaObject::invokeMethod(m_window.get(), "on_udsServiceManageTreeView_pressed",
                              Q_ARG(QModelIndex, m_window->serviceModel()->indexOfItem(group)));
    // A group is current now, a third kind of object next to the two service classes. The calls
    // below have no value to compare; they must simply get through with it.
    QVERIFY(qobject_cast<GroupServiceObject *>(m_window->currentService()));
    check("cbDTCStatusMaskBit6", true)(m_window.get());
    m_window->commitDtcMaskRecord();
}

// A combo left without a selection is never written: the service keeps
// its value and the partners keep theirs.
void DiagnosticWindowDtcTest::noSelectionNeverWritten()
{
    // The three parameters of report 0x18 get values other than zero, so writing an empty combo as
    // 0 or as 0xFF, the low byte of -1, would change the request.
    UdsReadDTCInformation *service = addAndPress(report(0x18, [](UdsReadDTCInformation *s) {
        s->setDtcMaskRecord(QByteArray::fromHex("112233"));
        s->setMemorySelection(0x09);
        s->setDtcSnapshotRecordNumber(0x08);
    }));
    QVERIFY(service);
    const QByteArray request = service->rawData();
    // Some of these combos are on the sub-page in front, others on hidden ones, and both masters
    // and partners are among them. The status and severity combos matter as well, although report
    // 0x18 doesn't send those masks.
    for (const char *name : {"cmbDTCBytesHigh0x18_0x19", "cmbDTCBytesLow0x04_0x19", "cmbMemorySelection0x18_0x19",
                                "cmbDTCSnapShotRecord0x18_0x19", "cmbDTCStatusMask0x42_0x19",
                                "cmbDTCSeverityMask0x42_0x19", "cmbDTCBytesMediumExtDataRecord0x19"})
        chooseIndex(name, -1)(m_window.get());
    QCOMPARE(hexByteString(service->rawData()), hexByteString(request));
    // Only the partners of the cleared combos are checked here. High was cleared on the 0x18 row,
    // so the 0x04 and 0x19 rows must still show 0x11.
    compareExpect(m_window.get(), merged({groupShows({"cmbDTCBytesHigh0x04_0x19", "cmbDTCBytesHigh0x19_0x19"}, 0x11),
                                       groupShows({"cmbMemorySelection0x17_0x19"}, 0x09),
                                       groupShows({"cmbDTCSnapShotRecord0x19"}, 0x08)}));
    // The report type follows the same rule with one difference: the stack goes to the empty
    // sub-page, while the service keeps 0x18.
    chooseIndex("cmbSubFunction0x19", -1)(m_window.get());
    QCOMPARE(service->subFunction(), 0x18u);
    QCOMPARE(widgetValue(m_window.get(), "stkWidgetReadDTC.currentIndex").toInt(), 0);
}

// The filled page on every sub-page a report uses, for a look by eye; only
// where CORVANE_SCREENSHOT_DIR names a folder.
void DiagnosticWindowDtcTest::screenshots()
{
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // An unset variable and an empty one both skip the test, so an ordinary run writes no images.
    if (shot.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR not set");
    QDir().mkpath(shot);
    m_window->show();
    // The window has to be on screen before it is grabbed, so that layout and sizes are final. If
    // it doesn't appear in time the test fails here.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const DtcSetup values = [](UdsReadDTCInformation *s) {
        s->setDtcStatusMask(0x29);
        s->setDtcSeverityMask(0x60);
        s->setDtcMaskRecord(QByteArray::fromHex("123456"));
        s->setDtcSnapshotRecordNumber(0x01);
        s->setDtcStoredDataRecordNumber(0x02);
        s->setDtcExtDataRecordNumber(0x03);
        s->setMemorySelection(0x04);
        s->setFunctionalGroupIdentifier(0x33);
    };
    // Each of these types leads to a different sub-page. Types that share one, such as 0x08 with
    // 0x07 or 0x10 with 0x06, would add no new picture. The services pile up in the one window as
    // the loop runs.
    for (int type : {0x02, 0x04, 0x05, 0x06, 0x07, 0x09, 0x14, 0x16, 0x17, 0x18, 0x19, 0x42, 0x55}) {
        QVERIFY(addAndPress(report(type, values)));
        // Lets pending layout and paint events run, so the picture shows the service just pressed.
        QCoreApplication::processEvents();
        // The sub-page index is read from the window, not taken from a table: report 0x04 gives
        // "report-0x04-subpage-3.png".
        const QString name = QStringLiteral("report-0x%1-subpage-%2.png")
                                 .arg(type, 2, 16, QLatin1Char('0'))
                                 .arg(widgetValue(m_window.get(), "stkWidgetReadDTC.currentIndex").toInt());
        QVERIFY(m_window->grab().save(QDir(shot).filePath(QStringLiteral("window-") + name)));
        // The page scrolls in the window: its whole content, preview included.
        auto *scroll = page()->findChild<QScrollArea *>();
        // Grabbing the scroll area itself would give just the visible part. If there is no scroll
        // area or it has no content, the page as a whole is used.
        QWidget *content = scroll && scroll->widget() ? scroll->widget() : page();
        QVERIFY(content->grab().save(QDir(shot).filePath(QStringLiteral("page-") + name)));
    }
}

// The .moc file is included below because the class with Q_OBJECT is declared in a .cpp file; its
// meta-object code has to be compiled together with it.
CORVANE_TEST_CLASS(DiagnosticWindowDtcTest);
#include "tst_diagnosticwindowdtc.moc"
