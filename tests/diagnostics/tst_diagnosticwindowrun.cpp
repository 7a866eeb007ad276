#include "diagnosticwindowenginerig.h"
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udssendthread.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

const int RunTimeout = 30000;

struct Row
{
    QString dir;
    QString state;
    QString data;
};

} // namespace

// Runs from the diagnostic window through ISO 15765-2 to the ECU of our bus
// engine: the services added as a user adds them, Launch pressed, the trace
// and the read values as the user sees them.
class DiagnosticWindowRunTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void groupRunsInOrder();
    void silentDidEndsInTimeout();
    void tenLaunchesTraceEachResponseOnce();
    void stopLeavesTheRestUnsent();
    void stopEndsTheRunForGood_data();
    void stopEndsTheRunForGood();
    void secondChannelAnsweredAfterDeviceReread();

private:
    void addStandard(const QString &text);
    void addFromCatalogue(const QString &text);
    QList<Row> rows();
    // The rows as "Dir State Data", trimmed.
    QStringList rowTexts();
    // Waits until the send thread has left every item; what it logged on
    // the way has then reached the trace.
    void waitUntilSendThreadLeft();
    QPushButton *button(const char *name) { return m_window->findChild<QPushButton *>(QLatin1String(name)); }
    // Presses the button and waits until the run has ended.
    void launchAndWait(QPushButton *launch);

    QTreeView *m_tree = nullptr;
};

void DiagnosticWindowRunTest::initTestCase()
{
    startEngine();
}

void DiagnosticWindowRunTest::cleanupTestCase()
{
    stopEngine();
}

void DiagnosticWindowRunTest::init()
{
    openEcuWindow();
    if (QTest::currentTestFailed())
        return;
    m_tree = serviceTree();
    QVERIFY(m_tree);
}

void DiagnosticWindowRunTest::addStandard(const QString &text)
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    QVERIFY(list);
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
}

void DiagnosticWindowRunTest::addFromCatalogue(const QString &text)
{
    auto *view = m_window->findChild<QTreeView *>(QStringLiteral("udsCddMenuServiceView"));
    QVERIFY(view && view->model());
    const QModelIndexList found = view->model()->match(
        view->model()->index(1, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    emit view->doubleClicked(found.first());
}

QList<Row> DiagnosticWindowRunTest::rows()
{
    UdsTraceModel *trace = m_window->traceModel();
    QList<Row> out;
    for (int row = 0; row < trace->rowCount(); ++row) {
        out.append({trace->index(row, UdsTraceModel::DirColumn).data().toString(),
                    trace->index(row, UdsTraceModel::StateColumn).data().toString(),
                    trace->index(row, UdsTraceModel::DataColumn).data().toString()});
    }
    return out;
}

QStringList DiagnosticWindowRunTest::rowTexts()
{
    QStringList texts;
    for (const Row &row : rows())
        texts << (row.dir + QLatin1Char(' ') + row.state + QLatin1Char(' ') + row.data).trimmed();
    return texts;
}

void DiagnosticWindowRunTest::waitUntilSendThreadLeft()
{
    UdsSendThread *thread = m_window->serviceModel()->sendThread();
    QTRY_VERIFY_WITH_TIMEOUT(!thread->currentItem() && thread->state() == UdsSendThread::Idle, RunTimeout);
    // Records travel through two queued hops: the model, then the window.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void DiagnosticWindowRunTest::launchAndWait(QPushButton *launch)
{
    QVERIFY(launch);
    QVERIFY(m_window->isIdle());
    launch->click();
    QCOMPARE(launch->text(), QStringLiteral("Stop"));
    QVERIFY(!m_tree->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle(), RunTimeout);
    QVERIFY(m_tree->isEnabled());
}

void DiagnosticWindowRunTest::groupRunsInOrder()
{
    ModalBoxCatcher boxes;
    m_window->settingDialog()->loadCddFromPath(CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd")));
    press(group()->child(0));
    addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    addStandard(QStringLiteral("$3E - Tester Present"));
    addFromCatalogue(QStringLiteral("22 F1 90 - VIN"));
    QCOMPARE(group()->childCount(), 4);
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(group()->child(2)->service());
    QVERIFY(read);
    QCOMPARE(read->requestId(), EcuTable::PhysicalRequestId);
    QCOMPARE(read->responseId(), EcuTable::ResponseId);

    press(group());
    launchAndWait(button("pbLaunchGroupServices"));
    QCOMPARE(button("pbLaunchGroupServices")->text(), QStringLiteral("Launch Group"));
    const QList<Row> trace = rows();
    QStringList texts;
    for (const Row &row : trace)
        texts << row.dir + QLatin1Char(' ') + row.state + QLatin1Char(' ') + row.data;
    const QByteArray vin = EcuTable::did(0xF190)->initial;
    const QString vinHex = QString::fromLatin1(vin.toHex(' ').toUpper());
    QCOMPARE(texts.size(), 6);
    QCOMPARE(texts.at(0), QStringLiteral("TX Success 10 01"));
    QVERIFY2(texts.at(1).startsWith(QStringLiteral("RX Success 50 01")), qPrintable(texts.at(1)));
    QCOMPARE(texts.at(2), QStringLiteral("TX Success 3E 00"));
    QCOMPARE(texts.at(3), QStringLiteral("RX Success 7E 00"));
    QCOMPARE(texts.at(4), QStringLiteral("TX Success 22 F1 90"));
    QCOMPARE(texts.at(5), QStringLiteral("RX Success 62 F1 90 ") + vinHex);
    QCOMPARE(read->dataIdentifiers().at(0).value, QString::fromLatin1(vin.toHex().toUpper()));
}

void DiagnosticWindowRunTest::silentDidEndsInTimeout()
{
    press(group()->child(0));
    addStandard(QStringLiteral("$22 - Read Data By Identifier"));
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(group()->child(0)->service());
    QVERIFY(read);
    read->setDataIdentifiers({DidEntry{0x0300, QString()}});
    press(group()->child(0));
    launchAndWait(button("pbLaunchService0x22"));
    QCOMPARE(button("pbLaunchService0x22")->text(), QStringLiteral("Launch"));
    const QList<Row> trace = rows();
    QCOMPARE(trace.size(), 2);
    QCOMPARE(trace.at(0).data, QStringLiteral("22 03 00"));
    QCOMPARE(trace.at(1).state, QStringLiteral("Timeout"));
    QCOMPARE(read->dataIdentifiers().at(0).value, QString());
}

void DiagnosticWindowRunTest::tenLaunchesTraceEachResponseOnce()
{
    press(group()->child(0));
    addStandard(QStringLiteral("$3E - Tester Present"));
    press(group()->child(0));
    for (int i = 0; i < 10; ++i) {
        launchAndWait(button("pbLaunchService0x3E"));
        // Records of the run may still be on their way after its end.
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 2, RunTimeout);
        const QList<Row> trace = rows();
        QCOMPARE(trace.size(), 2);
        QCOMPARE(trace.at(0).data, QStringLiteral("3E 00"));
        QCOMPARE(trace.at(1).data, QStringLiteral("7E 00"));
    }
}

void DiagnosticWindowRunTest::stopLeavesTheRestUnsent()
{
    press(group()->child(0));
    addStandard(QStringLiteral("@FE - Delay"));
    addStandard(QStringLiteral("$3E - Tester Present"));
    static_cast<UdsDelayService *>(group()->child(0)->service())->setDelay(800);
    press(group());
    QPushButton *launch = button("pbLaunchGroupServices");
    launch->click();
    QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty(), RunTimeout);
    launch->click();
    QVERIFY(m_window->isIdle());
    QCOMPARE(launch->text(), QStringLiteral(" Launch Group "));
    QVERIFY(m_tree->isEnabled());
    // The delay ends in the send thread; what would follow it is not sent.
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 2, RunTimeout);
    waitUntilSendThreadLeft();
    for (const Row &row : rows())
        QVERIFY2(!row.data.startsWith(QLatin1String("3E")), qPrintable(row.data));
}

void DiagnosticWindowRunTest::stopEndsTheRunForGood_data()
{
    QTest::addColumn<QString>("stopped"); // the job the Stop cuts short
    QTest::addColumn<QString>("then");    // what the user does at once
    QTest::addColumn<QStringList>("trace");

    const QString vin = QString::fromLatin1(EcuTable::did(0xF190)->initial.toHex(' ').toUpper());
    QTest::newRow("delay stopped, Remove All") << "delay" << "remove all" << QStringList{"TX Success"};
    QTest::newRow("unanswered DID stopped, Remove Service")
        << "silent DID" << "remove service" << QStringList{"TX Success 22 03 00"};
    QTest::newRow("delay stopped, another group launched")
        << "delay" << "launch other"
        << QStringList{"TX Success 22 F1 90", "RX Success 62 F1 90 " + vin};
}

// Stop cuts the running job short (a delay wakes, a reply wait ends), the
// rest of its group is never sent, and what the user does at once neither
// frees what the send thread still uses nor lets the stopped group go on.
void DiagnosticWindowRunTest::stopEndsTheRunForGood()
{
    QFETCH(QString, stopped);
    QFETCH(QString, then);
    QFETCH(QStringList, trace);

    press(group()->child(0));
    if (stopped == QLatin1String("delay")) {
        addStandard(QStringLiteral("@FE - Delay"));
        // Far longer than any wait below: only a wake-up at Stop ends it.
        static_cast<UdsDelayService *>(group()->child(0)->service())->setDelay(600000);
        addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
        static_cast<UdsDiagSessionCtrl *>(group()->child(1)->service())->setSessionType(1);
    } else {
        addStandard(QStringLiteral("$22 - Read Data By Identifier"));
        static_cast<UdsReadDataByIdentifier *>(group()->child(0)->service())
            ->setDataIdentifiers({DidEntry{0x0300, QString()}});
    }
    addStandard(QStringLiteral("$3E - Tester Present"));
    ServiceTreeItem *first = group();
    ServiceTreeItem *other = nullptr;
    if (then == QLatin1String("launch other")) {
        m_window->addNewServiceGroup();
        other = m_window->serviceModel()->groupItems().at(1);
        press(other->child(0));
        addStandard(QStringLiteral("$22 - Read Data By Identifier"));
        static_cast<UdsReadDataByIdentifier *>(other->child(0)->service())
            ->setDataIdentifiers({DidEntry{0xF190, QString()}});
    }

    press(first);
    QPushButton *launch = button("pbLaunchGroupServices");
    launch->click();
    QCOMPARE(launch->text(), QStringLiteral("Stop"));
    // The first job has begun: its request row is in the trace.
    QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty(), RunTimeout);
    launch->click();
    QVERIFY(m_window->isIdle());

    if (then == QLatin1String("remove all")) {
        MessageBoxAnswer box;
        box.arm(QMessageBox::Yes);
        m_window->removeAllServices();
        QCOMPARE(first->childCount(), 1); // the placeholder only
    } else if (then == QLatin1String("remove service")) {
        press(first->child(0));
        m_window->removeService();
        QCOMPARE(first->childCount(), 2);
        QCOMPARE(first->child(0)->service()->serviceId(), 0x3E);
    } else {
        press(other->child(0));
        launchAndWait(button("pbLaunchService0x22"));
    }
    waitUntilSendThreadLeft();
    // The row of the wait cut short ("Stopped") goes with its removed job,
    // or with the trace cleared by the next launch, whichever comes first.
    QStringList texts = rowTexts();
    texts.removeAll(QStringLiteral("RX Stopped"));
    QCOMPARE(texts, trace);
}

// The device's protocol set read again after a run on CAN 1 already holds
// CAN 1's ISO-TP class; CAN 2 still needs its own registered.
void DiagnosticWindowRunTest::secondChannelAnsweredAfterDeviceReread()
{
    press(group()->child(0));
    addStandard(QStringLiteral("$3E - Tester Present"));
    press(group()->child(0));
    QPushButton *launch = button("pbLaunchService0x3E");
    const QStringList answered{QStringLiteral("TX Success 3E 00"), QStringLiteral("RX Success 7E 00")};
    launchAndWait(launch);
    QCOMPARE(rowTexts(), answered);

    // Device Config opened again: the set is read anew, and the window puts
    // the ISO-TP parameters in force once more.
    const QByteArray protocols = UdsEngineSupport::queryProtocols(m_project.get());
    QVERIFY(protocols.contains(char(0xC0)));
    QVERIFY(!protocols.contains(char(0xC8)));
    DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    launchAndWait(launch);
    QCOMPARE(rowTexts(), answered);

    auto *channel = m_window->settingDialog()->findChild<QComboBox *>(QStringLiteral("cmbInterface"));
    QVERIFY(channel);
    channel->setCurrentIndex(1);
    launchAndWait(launch);
    QCOMPARE(rowTexts(), answered);
}

CORVANE_TEST_CLASS(DiagnosticWindowRunTest);

#include "tst_diagnosticwindowrun.moc"
