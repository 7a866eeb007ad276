/*
 * Runs the read-DID page in one network namespace against a DoIP entity program started in
 * another, and compares the Value cells with EcuTable's initial bytes. initTestCase() takes the
 * peer's name and both addresses from the environment, and skips the class when no peer is named.
 * The test then starts the entity, sets up the transport in the settings dialog, builds the DID
 * list through the page and launches it. cleanup() stops the entity however the test ended.
 */
#include "modalboxcatcher.h"
#include "processwait.h"
#include "testregistry.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <ecu/ecutable.h>

#include <QComboBox>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

// The read-DID page over DoIP, against our entity in the peer namespace
// that run-in-netns.sh makes (the CTest test tst_didlists_doip_netns): the
// same read as over ISO 15765-2, the Value cells filled from the answer.
class DidListsNetnsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readPageFillsTheValueCells();

private:
    QString startEntity();

    QString m_ip;
    QString m_peer;
    QHostAddress m_tester;
    QHostAddress m_entity;
    QString m_entityProgram;
    // A member rather than a local, so that cleanup() can still reach the entity when a failed
    // check leaves the test early.
    QProcess m_process;
};

void DidListsNetnsTest::initTestCase()
{
    m_peer = qEnvironmentVariable("CORVANE_NETNS_PEER");
    if (m_peer.isEmpty())
        QSKIP("runs inside the network namespaces that run-in-netns.sh makes "
              "(the CTest test tst_didlists_doip_netns)");
    m_tester = QHostAddress(qEnvironmentVariable("CORVANE_NETNS_TESTER_ADDRESS"));
    // An unset or empty variable gives an empty list here, so the check below has to come before
    // first().
    const QStringList peers
        = qEnvironmentVariable("CORVANE_NETNS_PEER_ADDRESSES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVERIFY(!m_tester.isNull() && !peers.isEmpty());
    m_entity = QHostAddress(peers.first());
    // Looks along PATH first, then in the sbin directories, which an ordinary user's PATH often
    // lacks.
    m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (m_ip.isEmpty())
        m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    QVERIFY2(!m_ip.isEmpty(), "ip (iproute2) not found");
    m_entityProgram = qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/corvane-doipentity");
    QVERIFY2(QFileInfo(m_entityProgram).isExecutable(), qPrintable(m_entityProgram));
}

void DidListsNetnsTest::cleanup()
{
    testerPresentCyclicInstance->stopTimer();
    testerPresentCyclicInstance->setEnabled(false);
    ProcessWait::stop(m_process, 10000);
}

// Empty when the entity listens; else why not.
QString DidListsNetnsTest::startEntity()
{
    // "ip netns exec" runs the program in the peer namespace while this process stays in its own.
    // The logical address 1001 has to agree with the target address entered in the test.
    m_process.start(m_ip, {QStringLiteral("netns"), QStringLiteral("exec"), m_peer, m_entityProgram,
                           QStringLiteral("--address"), m_entity.toString(), QStringLiteral("--udp-address"),
                           QStringLiteral("0.0.0.0"), QStringLiteral("--logical-address"),
                           QStringLiteral("1001")});
    QByteArray output;
    // Waits for the text the program prints when it listens, so that the window does not send its
    // first request too early.
    if (ProcessWait::forMarker(m_process, QProcess::StandardOutput, "listening on", output))
        return QString();
    return QStringLiteral("the entity did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
}

void DidListsNetnsTest::readPageFillsTheValueCells()
{
    const QString why = startEntity();
    QVERIFY2(why.isEmpty(), qPrintable(why));

    DiagnosticWindow window(QStringLiteral("DiagnosticWindow"), nullptr, nullptr);
    DiagnosticSettingDialog &dialog = *window.settingDialog();
    // Picked by position: another order of the transport list would select a different transport.
    dialog.findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
    auto *interfaces = dialog.findChild<QComboBox *>(QStringLiteral("cmbNetWorkInterfaces"));
    // findText() gives -1 when the address is not listed, so the tester's address has to belong to
    // an interface the dialog offers.
    const int index = interfaces->findText(m_tester.toString());
    QVERIFY2(index >= 0, qPrintable(m_tester.toString()));
    interfaces->setCurrentIndex(index);
    auto *requestId = dialog.findChild<QLineEdit *>(QStringLiteral("leTxReqId"));
    requestId->setText(QStringLiteral("1001"));
    // setText() does not emit editingFinished(), which QLineEdit sends on Return or loss of focus,
    // so it is emitted by hand. The text is read as hex: "1001" becomes 0x1001.
    emit requestId->editingFinished();
    QCOMPARE(dialog.doipClient()->targetAddress(), quint16(0x1001));

    ServiceTreeItem *group = window.serviceModel()->groupItems().first();
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    // In a new window child 0 is the row used for adding; after the double click the new service
    // has taken that index, so the same index is pressed again below to select the service.
    emit tree->pressed(window.serviceModel()->indexOfItem(group->child(0)));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    const QList<QListWidgetItem *> items
        = list->findItems(QStringLiteral("$22 - Read Data By Identifier"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(group->child(0)->service());
    QVERIFY(read);
    emit tree->pressed(window.serviceModel()->indexOfItem(group->child(0)));

    const QList<quint16> dids{0xF187, 0xF189, 0xF18C};
    auto *model = qobject_cast<QStandardItemModel *>(
        window.findChild<QTableView *>(QStringLiteral("tblViewDataIdentifierList0x22"))->model());
    auto *add = window.findChild<QPushButton *>(QStringLiteral("pb_AddDataIdentifier_RDByIdentifier"));
    for (int row = 0; row < dids.size(); ++row) {
        add->click();
        model->setData(model->index(row, 1), QString::number(dids.at(row), 16));
    }
    QCOMPARE(read->rawData(), QByteArray::fromHex("22F187F189F18C"));

    ModalBoxCatcher boxes;
    window.findChild<QPushButton *>(QStringLiteral("pbLaunchService0x22"))->click();
    // The answer arrives through the event loop, which this macro keeps running until the window
    // is idle or 60 seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(window.isIdle(), 60000);
    QCOMPARE(boxes.titles, QStringList());
    for (int row = 0; row < dids.size(); ++row)
        QCOMPARE(model->index(row, 2).data().toString(),
                 QString::fromLatin1(EcuTable::did(dids.at(row))->initial.toHex(' ').toUpper()));
}

CORVANE_TEST_CLASS(DidListsNetnsTest);

#include "tst_didlists_netns.moc"
