/*
 * Puts prepared UDS service objects into the diagnostic window with fillServiceData() and compares
 * the page widgets, found by object name, with what each service holds. A widget's name ends in
 * its service id, so one table row can state the id, a setup for the service and the widget values
 * that must follow. Other tests fill several services in a row, because fills of the same service
 * id share one page and the contents left by one fill are what the next must replace or keep. The
 * request preview is compared as text: the request id, then the request bytes in hex. The base
 * class supplies the window and the table-driven check.
 */
#include "diagnosticwindowpagerig.h"
#include "testregistry.h"

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <device/hextext.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QtTest>

#include <functional>
#include <memory>

using namespace PageRig;

// A service pressed in the tree shows its values on its page, with the
// request preview; the fill itself never changes the service.
class DiagnosticWindowFillTest : public DiagnosticWindowPageRig
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots and runs a slot once per row of the slot
    // with the same name plus _data, so the two names must stay in step.
    void pages_data();
    void pages();
    void fillKeepsService_data();
    void fillKeepsService();
    void earlyStopKeepsPreview();
    void rawPagePreviewWithoutParameters_data();
    void rawPagePreviewWithoutParameters();
    void groupShowsNameAndDelay();

};

void DiagnosticWindowFillTest::pages_data()
{
    // The inherited helper declares the columns, and Qt Test needs them before the first newRow().
    // The rows stream a service id, a Setup and an Expect, in that order.
    addFillColumns();

    // Session type 3 is expected at combo index 2, so the entries start at type 1. The preview
    // ends in 83 because suppressing the positive response sets bit 7 of the sub-function: 0x03 |
    // 0x80 = 0x83.
    QTest::newRow("0x10 session 3")
        << 0x10 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsDiagSessionCtrl *>(s)->setSessionType(3);
               s->setRequestId(0x7E0);
               s->setSuppressPosRes(true);
           })
        << Expect{{"cmbDiagSession0x10.currentIndex", 2},
                  {"ckSuppressPosRes0x10.checked", true},
                  {"leReqId0x10.text", "0x7e0"},
                  {"rbPhysicalRequest0x10.checked", true},
                  {"pteRawDataDisplay0x10.plainText", "7E0 10 83"}};
    // Here the reset type and the combo index are equal, unlike the session combo, where the index
    // is one less.
    QTest::newRow("0x11 reset 3 functional")
        << 0x11 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsEcuReset *>(s)->setResetType(3);
               s->setPhysicalRequest(false);
           })
        << Expect{{"cmbResetType0x11.currentIndex", 3}, {"rbFunctionalRequest0x11.checked", true}};
    // An odd access type requests a seed, an even one sends a key. The page has one size box and
    // one text field for both, so this row expects the seed size and the data record there, while
    // the next one expects the key size and the key.
    QTest::newRow("0x27 request seed shows record")
        << 0x27 << Setup([](UdsServiceObject *s) {
               auto *a = qobject_cast<UdsSecurityAccess *>(s);
               a->setAccessType(3);
               a->setSeedSize(4);
               a->setSecurityAccessDataRecord(QByteArray::fromHex("AB01"));
           })
        << Expect{{"cmbAccessType0x27.currentIndex", 3},
                  {"spSizeOfKeyAndSeed0x27.value", 4},
                  {"leSeedAndKey0x27.text", "AB 01"}};
    QTest::newRow("0x27 send key shows key")
        << 0x27 << Setup([](UdsServiceObject *s) {
               auto *a = qobject_cast<UdsSecurityAccess *>(s);
               a->setAccessType(2);
               a->setKeySize(2);
               a->setSecurityKey(QByteArray::fromHex("1234"));
           })
        << Expect{{"cmbAccessType0x27.currentIndex", 2},
                  {"spSizeOfKeyAndSeed0x27.value", 2},
                  {"leSeedAndKey0x27.text", "12 34"}};
    // The type byte in the row's name is built from the three setters: bit 0 for normal messages,
    // bit 1 for network management, the high four bits for the network number. Normal messages on
    // network 3 give 0x31; in the rows below, management on 15 gives 0xF2 and both on 0 give 0x03.
    QTest::newRow("0x28 type 0x31 network 3")
        << 0x28 << Setup([](UdsServiceObject *s) {
               auto *c = qobject_cast<UdsCommunicationCtrl *>(s);
               c->setNormalCommunicationMessages(true);
               c->setNetworkManagementMessages(false);
               c->setNetworkNumber(3);
           })
        << Expect{{"cbNormalComm0x28.checked", true},
                  {"cbNetworkManagement0x28.checked", false},
                  {"rbSpecificNetwork0x28.checked", true},
                  {"cbSpecificNetwork0x28.currentText", "3"}};
    QTest::newRow("0x28 type 0xF2 this network")
        << 0x28 << Setup([](UdsServiceObject *s) {
               auto *c = qobject_cast<UdsCommunicationCtrl *>(s);
               c->setNormalCommunicationMessages(false);
               c->setNetworkManagementMessages(true);
               c->setNetworkNumber(15);
           })
        << Expect{{"rbThisNetwork0x28.checked", true}, {"cbNetworkManagement0x28.checked", true}};
    QTest::newRow("0x28 type 0x03 all networks")
        << 0x28 << Setup([](UdsServiceObject *s) {
               auto *c = qobject_cast<UdsCommunicationCtrl *>(s);
               c->setNormalCommunicationMessages(true);
               c->setNetworkManagementMessages(true);
               c->setNetworkNumber(0);
           })
        << Expect{{"rbAllNetworks0x28.checked", true},
                  {"cbNormalComm0x28.checked", true},
                  {"cbNetworkManagement0x28.checked", true}};
    // The row sets no request id, so the 7E0 in the preview has to come from outside its setup.
    // Sub-function 0 with the suppress bit gives 80.
    QTest::newRow("0x3E sub-function 0")
        << 0x3E << Setup([](UdsServiceObject *s) { s->setSuppressPosRes(true); })
        << Expect{{"cmbSubFunction0x3E.currentIndex", 0}, {"ckSuppressPosRes0x3E.checked", true},
                  {"pteRawDataDisplay0x3E.plainText", "7E0 3E 80"}};
    QTest::newRow("0x85 setting off")
        << 0x85 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsControlDTCSetting *>(s)->setDtcSettingType(2);
           })
        << Expect{{"cmbDTCSettingType0x85.currentIndex", 2}};
    // The parameter field leaves out the service id: 14 00 is shown, not 3D 14 00.
    QTest::newRow("0x3D parameters")
        << 0x3D << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsCustomizedDataService *>(s)->setRequestParameters(QByteArray::fromHex("1400"));
           })
        << Expect{{"pteRawData0x3D.plainText", "14 00"}};
    QTest::newRow("0x35 parameters")
        << 0x35 << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsRequestUpload *>(s)->setRequestParameters(QByteArray::fromHex("001122"));
           })
        << Expect{{"pteRawData0x35.plainText", "00 11 22"}};
    // The customized service takes the whole request, its first byte 2E included. Its edit field
    // is expected in lower case, while the preview of other pages is in upper case.
    QTest::newRow("0xFF 2e f1 90")
        << 0xFF << Setup([](UdsServiceObject *s) {
               qobject_cast<UdsCustomizedService *>(s)->parseRawData(QByteArray::fromHex("2EF190"));
           })
        << Expect{{"pteRawData0xFF.plainText", "2e f1 90"}};
    // The same id is written in two ways: lower case with 0x in the edit field, upper case without
    // a prefix in the preview. Changing one format must not change the other.
    QTest::newRow("29-bit preview")
        << 0x22 << Setup([](UdsServiceObject *s) {
               s->setRequestId(0x18DA10F1);
               qobject_cast<UdsReadDataByIdentifier *>(s)->setDataIdentifiers({DidEntry{0xF190, QString()}});
           })
        << Expect{{"leReqId0x22.text", "0x18da10f1"},
                  {"pteRawDataDisplay0x22.plainText", "18DA10F1 22 F1 90"}};
}

void DiagnosticWindowFillTest::pages()
{
    // The inherited helper does the whole check from the current row, so a new case needs a row
    // and no code here.
    checkFill();
}

// Pressing a service twice (or pressing another of its class in between)
// leaves its request exactly as it was.
void DiagnosticWindowFillTest::fillKeepsService_data()
{
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QByteArray>("parameters");

    // These services carry free parameters, and each gets the same six bytes. The ids in the
    // second loop get an empty array and are tested with the state the factory gives them.
    for (int id : {0x34, 0x35, 0x36, 0x37, 0x3D, 0x83, 0x84, 0x86, 0x87})
        QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(id, 2, 16)))
            << id << QByteArray::fromHex("440012345678");
    for (int id : {0x10, 0x11, 0x27, 0x28, 0x3E, 0x85, 0xFF})
        QTest::newRow(qPrintable(QStringLiteral("0x%1 defaults").arg(id, 2, 16))) << id << QByteArray();
}

void DiagnosticWindowFillTest::fillKeepsService()
{
    QFETCH(int, serviceId);
    QFETCH(QByteArray, parameters);

    // The test owns both objects and hands the window plain pointers. Both have the same service
    // id and so land on the same page.
    std::unique_ptr<UdsServiceObject> service(createServiceObject(m_window->udsClient(), quint8(serviceId)));
    std::unique_ptr<UdsServiceObject> other(createServiceObject(m_window->udsClient(), quint8(serviceId)));
    QVERIFY(service && other);
    service->setRequestId(0x7E0);
    other->setRequestId(0x7E0);
    // The setter is reached through the concrete class, and the first cast that fits is used.
    // qobject_cast gives null for other classes, so a service that fits none of them keeps its
    // default request.
    if (auto *custom = qobject_cast<UdsCustomizedDataService *>(service.get()))
        custom->setRequestParameters(parameters);
    else if (auto *download = qobject_cast<UdsRequestDownload *>(service.get()))
        download->setRequestParameters(parameters);
    else if (auto *upload = qobject_cast<UdsRequestUpload *>(service.get()))
        upload->setRequestParameters(parameters);
    else if (auto *transfer = qobject_cast<UdsTransferData *>(service.get()))
        transfer->setRequestParameters(parameters);
    else if (auto *exit = qobject_cast<UdsReqTransferExit *>(service.get()))
        exit->setRequestParameters(parameters);
    // Taken before the first fill, so a change made by any of the four fills shows up in the
    // comparison.
    const QByteArray before = service->rawData();

    // The order covers both cases: another object of the same id in between, then the same object
    // twice running. The other object gets no parameters, so if a fill wrote page contents back
    // into a service, the first one would lose its bytes.
    m_window->fillServiceData(service.get());
    m_window->fillServiceData(other.get());
    m_window->fillServiceData(service.get());
    m_window->fillServiceData(service.get());
    QCOMPARE(service->rawData(), before);
    // Only the digits are put in upper case, as in 0x3E; upper-casing the whole name would turn
    // the x into X and the widget would not be found.
    auto *preview = m_window->findChild<QPlainTextEdit *>(
        QStringLiteral("pteRawDataDisplay0x") + QString::number(serviceId, 16).toUpper());
    QVERIFY(preview);
    // Of the rows without parameters, 0x10, 0x11, 0x27 and 0x28 lie below 0x34 and have their
    // preview compared; for 0x3E, 0x85 and 0xFF just the unchanged request is checked.
    if (!parameters.isEmpty() || serviceId < 0x34)
        QCOMPARE(preview->toPlainText(), QStringLiteral("7E0 ") + hexByteString(before));
}

// Session type 0 has no entry: the combo and the preview keep what the
// service shown before left there.
void DiagnosticWindowFillTest::earlyStopKeepsPreview()
{
    std::unique_ptr<UdsServiceObject> shown(createServiceObject(m_window->udsClient(), 0x10));
    std::unique_ptr<UdsServiceObject> zero(createServiceObject(m_window->udsClient(), 0x10));
    shown->setRequestId(0x7E0);
    zero->setRequestId(0x7E0);
    qobject_cast<UdsDiagSessionCtrl *>(shown.get())->setSessionType(3);
    qobject_cast<UdsDiagSessionCtrl *>(zero.get())->setSessionType(0);
    // The session 3 fill must come first, since its index 2 and its preview are what the second
    // fill has to leave alone. The preview ends in 03, not 83, as the suppress bit is not set
    // here.
    m_window->fillServiceData(shown.get());
    m_window->fillServiceData(zero.get());
    QCOMPARE(m_window->findChild<QComboBox *>(QStringLiteral("cmbDiagSession0x10"))->currentIndex(), 2);
    QCOMPARE(m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawDataDisplay0x10"))->toPlainText(),
             QStringLiteral("7E0 10 03"));
}

void DiagnosticWindowFillTest::rawPagePreviewWithoutParameters_data()
{
    QTest::addColumn<int>("serviceId");
    // The same ids as the rows with parameters in fillKeepsService_data(); a service added to one
    // list belongs in the other too.
    for (int id : {0x34, 0x35, 0x36, 0x37, 0x3D, 0x83, 0x84, 0x86, 0x87})
        QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(id, 2, 16))) << id;
}

// A raw-data service without parameters shown after one with them: the
// preview shows its own request, never the one shown before.
void DiagnosticWindowFillTest::rawPagePreviewWithoutParameters()
{
    QFETCH(int, serviceId);

    std::unique_ptr<UdsServiceObject> before(createServiceObject(m_window->udsClient(), quint8(serviceId)));
    std::unique_ptr<UdsServiceObject> bare(createServiceObject(m_window->udsClient(), quint8(serviceId)));
    QVERIFY(before && bare);
    before->setRequestId(0x7E0);
    bare->setRequestId(0x7E0);
    // parseRawData() takes a full request, so the service id goes in front: for 0x34 the bytes are
    // 34 44 00 12 34 56 78.
    before->parseRawData(QByteArray(1, char(serviceId)) + QByteArray::fromHex("440012345678"));
    // If both requests were equal, the last comparison would also pass with the old preview still
    // on the page.
    QVERIFY(before->rawData() != bare->rawData());
    m_window->fillServiceData(before.get());
    m_window->fillServiceData(bare.get());
    const QString id = QString::number(serviceId, 16).toUpper();
    QCOMPARE(m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawDataDisplay0x") + id)->toPlainText(),
             QStringLiteral("7E0 ") + hexByteString(bare->rawData()));
}

void DiagnosticWindowFillTest::groupShowsNameAndDelay()
{
    // A group has no service id, so its widgets have plain names. The delay is a number in the
    // object and decimal text on the page.
    GroupServiceObject group(QStringLiteral("Flash"), 20);
    m_window->fillServiceData(&group);
    QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("leGroupServiceName"))->text(), QStringLiteral("Flash"));
    QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("leGroupServicesDelay"))->text(), QStringLiteral("20"));
}

// Q_OBJECT is used in a .cpp here, so the moc output has to be included below, after the class.
CORVANE_TEST_CLASS(DiagnosticWindowFillTest);
#include "tst_diagnosticwindowfill.moc"
