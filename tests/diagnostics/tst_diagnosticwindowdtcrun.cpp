/*
 * Runs a data-driven round trip for service 0x19: a row edits the page, and its expected bytes are
 * then compared with the preview, the transmitted trace row and, if a Python is found, a scapy
 * decoding. The engine is started once and shared by the rows, while the window is opened and
 * destroyed around each one. Within a row the order is fixed: add the service, make it current,
 * edit, launch, read the trace.
 */
#include "diagnosticwindowenginerig.h"
#include "diagnosticwindowpagerig.h"
#include "scapyuds.h"
#include "testregistry.h"

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udstracemodel.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

using namespace PageRig;

namespace {

// Limit for the launch itself; the wait for the trace rows afterwards has its own, LinkTimeout.
const int RunTimeout = 30000;

} // namespace

// Read-DTC requests composed on the 0x19 page, through the linked widgets of
// its sub-pages, launched through ISO 15765-2 to the ECU of our bus engine:
// the trace's request is exactly the page's preview, the ECU answers it, and
// scapy's UDS layer reads the request as the page shows it.
class DiagnosticWindowDtcRunTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void launchedAsPreviewed_data();
    void launchedAsPreviewed();
};

void DiagnosticWindowDtcRunTest::initTestCase()
{
    startEngine();
}

void DiagnosticWindowDtcRunTest::cleanupTestCase()
{
    stopEngine();
}

void DiagnosticWindowDtcRunTest::init()
{
    openEcuWindow();
    // A failed check inside openEcuWindow returns only from that helper, so the failure has to be
    // looked up before the window is used.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(serviceTree());
}

void DiagnosticWindowDtcRunTest::cleanup()
{
    // The next row then composes its request in a new window, not on widgets this row has changed.
    m_window.reset();
}

void DiagnosticWindowDtcRunTest::launchedAsPreviewed_data()
{
    QTest::addColumn<PageEdit>("edit");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("decoded");

    // The combo index is the report byte itself: index 0x02 gives 02. Bit 3 alone makes the mask 1
    // << 3 = 0x08.
    QTest::newRow("status bit 3 on the master row")
        << steps({chooseIndex("cmbSubFunction0x19", 0x02), check("cbDTCStatusMaskBit3")})
        << QByteArray::fromHex("190208") << "UDS_RDTCI service=25 reportType=2 DTCStatusMask=8";
    // The mask is set while 0x42 is selected and must survive the switch to 0x01; 0x2F reads 47 in
    // the decoded text.
    QTest::newRow("status mask chosen on the 0x42 sub-page, sent as report 0x01")
        << steps({chooseIndex("cmbSubFunction0x19", 0x42), chooseIndex("cmbDTCStatusMask0x42_0x19", 0x2F),
                  chooseIndex("cmbSubFunction0x19", 0x01)})
        << QByteArray::fromHex("19012F") << "UDS_RDTCI service=25 reportType=1 DTCStatusMask=47";
    // All four fields are filled before report 0x04 is selected, so the row fails if the sub-pages
    // are not linked. DTC 01 01 17 and record 01 follow the report byte.
    QTest::newRow("snapshot by DTC through the 0x18 sub-page")
        << steps({chooseIndex("cmbSubFunction0x19", 0x18), chooseIndex("cmbDTCBytesHigh0x18_0x19", 0x01),
                  chooseIndex("cmbDTCBytesMedium0x18_0x19", 0x01), chooseIndex("cmbDTCBytesLow0x18_0x19", 0x17),
                  chooseIndex("cmbDTCSnapShotRecord0x18_0x19", 0x01), chooseIndex("cmbSubFunction0x19", 0x04)})
        << QByteArray::fromHex("190401011701")
        << "UDS_RDTCI service=25 reportType=4 DTCHighByte=1 DTCMiddleByte=1 DTCLowByte=23 DTCSnapshotRecordNumber=1";
    // Only the record number crosses sub-pages here; the DTC bytes are chosen after the switch to
    // 0x06. The record still comes last in the request, whatever the order of editing.
    QTest::newRow("extended data by DTC, record chosen on the 0x16 sub-page")
        << steps({chooseIndex("cmbSubFunction0x19", 0x16), chooseIndex("cmbDTCExtendedDataRecord0x02_0x19", 0x01),
                  chooseIndex("cmbSubFunction0x19", 0x06), chooseIndex("cmbDTCBytesHighExtDataRecord0x19", 0xC0),
                  chooseIndex("cmbDTCBytesMediumExtDataRecord0x19", 0x73),
                  chooseIndex("cmbDTCBytesLowExtDataRecord0x19", 0x88)})
        << QByteArray::fromHex("1906C0738801")
        << "UDS_RDTCI service=25 reportType=6 DTCHighByte=192 DTCMiddleByte=115 DTCLowByte=136 "
           "DTCExtendedDataRecordNumber=1";
    // Reports 0x03 and 0x0A are sent without parameters, so these requests are two bytes long.
    QTest::newRow("snapshot identification") << chooseIndex("cmbSubFunction0x19", 0x03) << QByteArray::fromHex("1903")
                                             << "UDS_RDTCI service=25 reportType=3";
    QTest::newRow("supported DTCs") << chooseIndex("cmbSubFunction0x19", 0x0A) << QByteArray::fromHex("190A")
                                    << "UDS_RDTCI service=25 reportType=10";
}

void DiagnosticWindowDtcRunTest::launchedAsPreviewed()
{
    QFETCH(PageEdit, edit);
    QFETCH(QByteArray, request);
    QFETCH(QString, decoded);

    press(group()->child(0));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    QVERIFY(list);
    const QList<QListWidgetItem *> items = list->findItems(QStringLiteral("$19 - Read DTC Information"),
                                                           Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    // Emits the view's signal directly with the matched item's index, so no mouse event has to be
    // simulated.
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    press(group()->child(0));
    QCOMPARE(m_window->currentService()->serviceId(), 0x19);

    edit(m_window.get());
    const QString preview = m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawDataDisplay0x19"))->toPlainText();
    const QString bytes = QString::fromLatin1(request.toHex(' ').toUpper());
    QCOMPARE(preview, QStringLiteral("7E0 ") + bytes);

    launchAndWait(QStringLiteral("pbLaunchService0x19"), RunTimeout);
    if (QTest::currentTestFailed())
        return;
    UdsTraceModel *trace = m_window->traceModel();
    // Keeps processing events until both rows are there: the request and its answer.
    QTRY_COMPARE_WITH_TIMEOUT(trace->rowCount(), 2, LinkTimeout);
    auto cell = [trace](int row, int column) { return trace->index(row, column).data().toString(); };
    QCOMPARE(cell(0, UdsTraceModel::DirColumn), QStringLiteral("TX"));
    QCOMPARE(cell(0, UdsTraceModel::DataColumn), bytes);
    QCOMPARE(cell(1, UdsTraceModel::DirColumn), QStringLiteral("RX"));
    QCOMPARE(cell(1, UdsTraceModel::StateColumn), QStringLiteral("Success"));
    // A positive answer starts with the service id plus 0x40 and the report type. mid(3, 2) cuts
    // the second byte out of the spaced text, so 19 02 08 expects 59 02; what follows is not
    // compared.
    const QString positive = QStringLiteral("59 ") + bytes.mid(3, 2);
    QVERIFY2(cell(1, UdsTraceModel::DataColumn).startsWith(positive), qPrintable(cell(1, UdsTraceModel::DataColumn)));

    QString missing;
    const QString python = ScapyUds::python(&missing);
    // Without Python the row is reported as skipped, but only after the comparisons above have
    // run.
    if (python.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral("; the request and its answer were checked")));
    QList<QByteArray> lines;
    ScapyUds::decode(python, {request}, lines);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QString::fromLatin1(lines.join('\n')), decoded);
}

// The class is declared in a .cpp file, so its moc output has to be included below for the
// Q_OBJECT members to be defined.
CORVANE_TEST_CLASS(DiagnosticWindowDtcRunTest);
#include "tst_diagnosticwindowdtcrun.moc"
