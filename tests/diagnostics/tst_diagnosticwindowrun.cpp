#include "diagnosticwindowenginerig.h"
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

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

private:
    void addStandard(const QString &text);
    void addFromCatalogue(const QString &text);
    QList<Row> rows();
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
    QTest::qWait(500);
    for (const Row &row : rows())
        QVERIFY2(!row.data.startsWith(QLatin1String("3E")), qPrintable(row.data));
}

CORVANE_TEST_CLASS(DiagnosticWindowRunTest);

#include "tst_diagnosticwindowrun.moc"
