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

using Edit = std::function<void(QWidget *)>;
Q_DECLARE_METATYPE(Edit)

namespace {

Edit setIndex(const QString &name, int index)
{
    return [=](QWidget *root) { root->findChild<QComboBox *>(name)->setCurrentIndex(index); };
}

Edit setChecked(const QString &name, bool checked)
{
    return [=](QWidget *root) { root->findChild<QAbstractButton *>(name)->setChecked(checked); };
}

Edit setText(const QString &name, const QString &text)
{
    return [=](QWidget *root) { root->findChild<QPlainTextEdit *>(name)->setPlainText(text); };
}

} // namespace

// Edits on a page reach the pressed service and its preview; a page's
// controls never write into a service of another class.
class DiagnosticWindowEditTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void edits_data();
    void edits();
    void transferDataKeystrokes();
    void otherClassUntouched();

private:
    ServiceObject *addAndPress(const QString &menuText);
    std::unique_ptr<DiagnosticWindow> m_window;
};

void DiagnosticWindowEditTest::init()
{
    m_window.reset(new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), nullptr, nullptr));
}

void DiagnosticWindowEditTest::cleanup()
{
    testerPresentCyclicInstance->stopTimer();
    testerPresentCyclicInstance->setEnabled(false);
    m_window.reset();
}

ServiceObject *DiagnosticWindowEditTest::addAndPress(const QString &menuText)
{
    QStringListModel list({menuText});
    m_window->insertFromStandardMenu(list.index(0));
    ServiceTreeItem *group = m_window->currentGroupItem();
    ServiceTreeItem *item = group->child(group->childCount() - 2);
    // As the user's press: the page comes to the front and is filled.
    QMetaObject::invokeMethod(m_window.get(), "on_udsServiceManageTreeView_pressed",
                              Q_ARG(QModelIndex, m_window->serviceModel()->indexOfItem(item)));
    return item->service();
}

void DiagnosticWindowEditTest::edits_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("previewName");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("session item 0 is session 1")
        << "$10 - Diagnostic Session Control" << setIndex("cmbDiagSession0x10", 0)
        << "pteRawDataDisplay0x10" << QByteArray::fromHex("1001");
    QTest::newRow("session item 4 is session 5")
        << "$10 - Diagnostic Session Control" << setIndex("cmbDiagSession0x10", 4)
        << "pteRawDataDisplay0x10" << QByteArray::fromHex("1005");
    QTest::newRow("session no selection ignored")
        << "$10 - Diagnostic Session Control" << setIndex("cmbDiagSession0x10", -1)
        << "pteRawDataDisplay0x10" << QByteArray::fromHex("1001");
    QTest::newRow("reset 3") << "$11 - ECU Reset" << setIndex("cmbResetType0x11", 3)
                             << "pteRawDataDisplay0x11" << QByteArray::fromHex("1103");
    QTest::newRow("tester present 0") << "$3E - Tester Present" << setIndex("cmbSubFunction0x3E", 0)
                                      << "pteRawDataDisplay0x3E" << QByteArray::fromHex("3E00");
    QTest::newRow("DTC setting 2") << "$85 - Control DTC Setting" << setIndex("cmbDTCSettingType0x85", 2)
                                   << "pteRawDataDisplay0x85" << QByteArray::fromHex("8502");
    QTest::newRow("communication 0x33")
        << "$28 - Communication Control"
        << Edit([](QWidget *root) {
               setChecked("cbNormalComm0x28", true)(root);
               setChecked("cbNetworkManagement0x28", true)(root);
               setIndex("cbSpecificNetwork0x28", 2)(root);
               setChecked("rbSpecificNetwork0x28", true)(root);
           })
        << "pteRawDataDisplay0x28" << QByteArray::fromHex("280033");
    QTest::newRow("communication 0xF3")
        << "$28 - Communication Control"
        << Edit([](QWidget *root) {
               setChecked("cbNormalComm0x28", true)(root);
               setChecked("cbNetworkManagement0x28", true)(root);
               setChecked("rbThisNetwork0x28", true)(root);
           })
        << "pteRawDataDisplay0x28" << QByteArray::fromHex("2800F3");
    QTest::newRow("communication 0x03")
        << "$28 - Communication Control"
        << Edit([](QWidget *root) {
               setChecked("cbNormalComm0x28", true)(root);
               setChecked("cbNetworkManagement0x28", true)(root);
               setChecked("rbThisNetwork0x28", true)(root);
               setChecked("rbAllNetworks0x28", true)(root);
           })
        << "pteRawDataDisplay0x28" << QByteArray::fromHex("280003");
    QTest::newRow("download 44 00 12 3 padded") << "$34 - Request Download"
                                                << setText("pteRawData0x34", "44 11 12 3")
                                                << "pteRawDataDisplay0x34" << QByteArray::fromHex("3444111230");
    QTest::newRow("upload 123 unpadded") << "$35 - Request Upload" << setText("pteRawData0x35", "123")
                                         << "pteRawDataDisplay0x35" << QByteArray::fromHex("350123");
    QTest::newRow("0x12 on write memory") << "$3D - Write Memory By Address" << setText("pteRawData0x3D", "0x12")
                                          << "pteRawDataDisplay0x3D" << QByteArray::fromHex("3D0012");
    QTest::newRow("link control two lines") << "$87 - Link Control" << setText("pteRawData0x87", "12\n34")
                                            << "pteRawDataDisplay0x87" << QByteArray::fromHex("871234");
}

void DiagnosticWindowEditTest::edits()
{
    QFETCH(QString, menu);
    QFETCH(Edit, edit);
    QFETCH(QString, previewName);
    QFETCH(QByteArray, request);

    ServiceObject *service = addAndPress(menu);
    QVERIFY(service);
    QCOMPARE(m_window->currentService(), service);
    edit(m_window.get());
    QCOMPARE(hexByteString(service->rawData()), hexByteString(request));
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    auto *preview = m_window->findChild<QPlainTextEdit *>(previewName);
    QVERIFY(uds && preview);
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
    const QList<QByteArray> requests{initial, initial, QByteArray::fromHex("361230"),
                                     QByteArray::fromHex("361234")};
    QString typed;
    for (int i = 0; i < 4; ++i) {
        typed += QString::number(i + 1);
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
    m_window->findChild<QComboBox *>(QStringLiteral("cmbDiagSession0x10"))->setCurrentIndex(3);
    m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawData0x3D"))->setPlainText(QStringLiteral("AA"));
    m_window->findChild<QAbstractButton *>(QStringLiteral("rbThisNetwork0x28"))->setChecked(true);
    QCOMPARE(service->rawData(), before);
}

CORVANE_TEST_CLASS(DiagnosticWindowEditTest);
#include "tst_diagnosticwindowedit.moc"
