/*
 * Checks that widget edits end up in the raw bytes of the current service and, with the request id
 * in front, in the page's preview. The table covers combo boxes, check boxes, radio buttons and
 * free hex text; two further tests cover text that grows digit by digit and widgets of pages that
 * do not belong to the current service. addAndPress comes before the edits, because they act on
 * the service it makes current. Nothing is launched here.
 */
#include "diagnosticwindowpagerig.h"
#include "testregistry.h"

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <device/hextext.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QtTest>

#include <functional>
#include <memory>

using namespace PageRig;

// Edits on a page reach the pressed service and its preview; a page's
// controls never write into a service of another class.
class DiagnosticWindowEditTest : public DiagnosticWindowPageRig
{
    Q_OBJECT

private slots:
    void edits_data();
    void edits();
    void transferDataKeystrokes();
    void otherClassUntouched();
};

void DiagnosticWindowEditTest::edits_data()
{
    // A row must stream exactly these types. Qt Test turns string literals into QString, but a
    // lambda has to be wrapped in PageEdit explicitly.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<PageEdit>("edit");
    QTest::addColumn<QString>("previewName");
    QTest::addColumn<QByteArray>("request");

    // The session byte is the index plus 1: item 0 gives 01 and item 4 gives 05.
    QTest::newRow("session item 0 is session 1")
        << "$10 - Diagnostic Session Control" << chooseIndex("cmbDiagSession0x10", 0)
        << "pteRawDataDisplay0x10" << QByteArray::fromHex("1001");
    QTest::newRow("session item 4 is session 5")
        << "$10 - Diagnostic Session Control" << chooseIndex("cmbDiagSession0x10", 4)
        << "pteRawDataDisplay0x10" << QByteArray::fromHex("1005");
    // Index -1 clears the combo box. Taken with the offset it would give session 0, but the
    // request must stay 10 01.
    QTest::newRow("session no selection ignored")
        << "$10 - Diagnostic Session Control" << chooseIndex("cmbDiagSession0x10", -1)
        << "pteRawDataDisplay0x10" << QByteArray::fromHex("1001");
    // Index and byte are equal from here on, without the offset: 3 gives 11 03, 0 gives 3E 00 and
    // 2 gives 85 02.
    QTest::newRow("reset 3") << "$11 - ECU Reset" << chooseIndex("cmbResetType0x11", 3)
                             << "pteRawDataDisplay0x11" << QByteArray::fromHex("1103");
    QTest::newRow("tester present 0") << "$3E - Tester Present" << chooseIndex("cmbSubFunction0x3E", 0)
                                      << "pteRawDataDisplay0x3E" << QByteArray::fromHex("3E00");
    QTest::newRow("DTC setting 2") << "$85 - Control DTC Setting" << chooseIndex("cmbDTCSettingType0x85", 2)
                                   << "pteRawDataDisplay0x85" << QByteArray::fromHex("8502");
    // In the last byte the two ticked boxes make up the low nibble, 3, and the network the high
    // one. Network item 2 counts as 3, so the byte is 0x30 + 0x03 = 0x33.
    QTest::newRow("communication 0x33")
        << "$28 - Communication Control"
        << PageEdit([](QWidget *root) {
               check("cbNormalComm0x28", true)(root);
               check("cbNetworkManagement0x28", true)(root);
               chooseIndex("cbSpecificNetwork0x28", 2)(root);
               check("rbSpecificNetwork0x28", true)(root);
           })
        << "pteRawDataDisplay0x28" << QByteArray::fromHex("280033");
    // This network is high nibble F: 0xF0 + 0x03 = 0xF3.
    QTest::newRow("communication 0xF3")
        << "$28 - Communication Control"
        << PageEdit([](QWidget *root) {
               check("cbNormalComm0x28", true)(root);
               check("cbNetworkManagement0x28", true)(root);
               check("rbThisNetwork0x28", true)(root);
           })
        << "pteRawDataDisplay0x28" << QByteArray::fromHex("2800F3");
    QTest::newRow("communication 0x03")
        << "$28 - Communication Control"
        << PageEdit([](QWidget *root) {
               check("cbNormalComm0x28", true)(root);
               check("cbNetworkManagement0x28", true)(root);
               // Selects another network first, so the high nibble has to go back from F to 0.
               check("rbThisNetwork0x28", true)(root);
               check("rbAllNetworks0x28", true)(root);
           })
        << "pteRawDataDisplay0x28" << QByteArray::fromHex("280003");
    // An odd digit at the end is padded on the right: the last 3 becomes 30.
    QTest::newRow("download 44 00 12 3 padded") << "$34 - Request Download"
                                                << typeText("pteRawData0x34", "44 11 12 3")
                                                << "pteRawDataDisplay0x34" << QByteArray::fromHex("3444111230");
    // Here an odd count is filled at the front instead: 123 becomes 01 23, not 12 30.
    QTest::newRow("upload 123 unpadded") << "$35 - Request Upload" << typeText("pteRawData0x35", "123")
                                         << "pteRawDataDisplay0x35" << QByteArray::fromHex("350123");
    // The 0x is not removed as a prefix: its zero counts as a digit, so the digits 0, 1, 2 become
    // 00 12.
    QTest::newRow("0x12 on write memory") << "$3D - Write Memory By Address" << typeText("pteRawData0x3D", "0x12")
                                          << "pteRawDataDisplay0x3D" << QByteArray::fromHex("3D0012");
    // The line break is dropped, and the digits on both sides form one run of bytes.
    QTest::newRow("link control two lines") << "$87 - Link Control" << typeText("pteRawData0x87", "12\n34")
                                            << "pteRawDataDisplay0x87" << QByteArray::fromHex("871234");
}

void DiagnosticWindowEditTest::edits()
{
    QFETCH(QString, menu);
    QFETCH(PageEdit, edit);
    QFETCH(QString, previewName);
    QFETCH(QByteArray, request);

    ServiceObject *service = addAndPress(menu);
    QVERIFY(service);
    // The edit goes to the current service, so this must hold before the edit is applied.
    QCOMPARE(m_window->currentService(), service);
    edit(m_window.get());
    // Compared as hex text, so that a failure prints readable bytes.
    QCOMPARE(hexByteString(service->rawData()), hexByteString(request));
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    auto *preview = m_window->findChild<QPlainTextEdit *>(previewName);
    QVERIFY(uds && preview);
    // The expected id is read from the service, so the row does not depend on a particular ECU
    // address.
    QCOMPARE(preview->toPlainText(),
             QString::number(uds->requestId(), 16).toUpper() + QLatin1Char(' ') + hexByteString(request));
}

// Transfer Data takes no single byte: the request changes from the third
// keystroke on.
void DiagnosticWindowEditTest::transferDataKeystrokes()
{
    ServiceObject *service = addAndPress(QStringLiteral("$36 - Transfer Data"));
    auto *field = m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawData0x36"));
    QVERIFY(service && field);
    const QByteArray initial = service->rawData();
    // Expected after "1", "12", "123" and "1234". Two digits already form a byte but still leave
    // the request alone; the third is padded on the right, to 12 30.
    const QList<QByteArray> requests{initial, initial, QByteArray::fromHex("361230"),
                                     QByteArray::fromHex("361234")};
    QString typed;
    for (int i = 0; i < 4; ++i) {
        typed += QString::number(i + 1);
        // Replaces the whole text each time, so the page sees the digits typed so far and not just
        // the new one.
        field->setPlainText(typed);
        QCOMPARE(hexByteString(service->rawData()), hexByteString(requests.at(i)));
    }
}

// A page's widgets changed while a service of another class is current
// leave that service as it was.
void DiagnosticWindowEditTest::otherClassUntouched()
{
    ServiceObject *service = addAndPress(QStringLiteral("$11 - ECU Reset"));
    const QByteArray before = service->rawData();
    // The widgets of other pages can be found and changed while ECU Reset is current. One combo
    // box, one text field and one radio button are tried, each from a different page.
    m_window->findChild<QComboBox *>(QStringLiteral("cmbDiagSession0x10"))->setCurrentIndex(3);
    m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawData0x3D"))->setPlainText(QStringLiteral("AA"));
    m_window->findChild<QAbstractButton *>(QStringLiteral("rbThisNetwork0x28"))->setChecked(true);
    // One comparison after all three changes is enough, since a write by any of them would have to
    // leave the bytes different from the copy taken before.
    QCOMPARE(service->rawData(), before);
}

CORVANE_TEST_CLASS(DiagnosticWindowEditTest);
#include "tst_diagnosticwindowedit.moc"
