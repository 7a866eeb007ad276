#include "diagnosticwindowenginerig.h"
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracemodel.h>
#include <diagnostics/udswritedidsfunctionblock.h>
#include <ecu/ecutable.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

const int RunTimeout = 30000;

QString spacedHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// The DID lists of the window against the simulated ECU of our bus engine,
// over ISO 15765-2: the lists made as a user makes them, Launch pressed,
// the values as the page shows them.
class DidListsEngineTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void readPageFillsTheValueCells();
    void writeListFromCsvIsWrittenAndReadsBack();

private:
    UdsServiceObject *add(const QString &menuText);
    // Null presses the group.
    void press(ServiceObject *service);
    QStandardItemModel *table(const char *name);
};

void DidListsEngineTest::initTestCase()
{
    startEngine();
}

void DidListsEngineTest::cleanupTestCase()
{
    stopEngine();
}

void DidListsEngineTest::init()
{
    openEcuWindow();
}

UdsServiceObject *DidListsEngineTest::add(const QString &menuText)
{
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(m_window->serviceModel()->indexOfItem(group()->child(group()->childCount() - 1)));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    const QList<QListWidgetItem *> items = list->findItems(menuText, Qt::MatchExactly);
    if (items.size() != 1)
        return nullptr;
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    return qobject_cast<UdsServiceObject *>(group()->child(group()->childCount() - 2)->service());
}

void DidListsEngineTest::press(ServiceObject *service)
{
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    if (!service) {
        emit tree->pressed(m_window->serviceModel()->indexOfItem(group()));
        return;
    }
    for (int row = 0; row < group()->childCount(); ++row) {
        if (group()->child(row)->service() == service)
            emit tree->pressed(m_window->serviceModel()->indexOfItem(group()->child(row)));
    }
}

QStandardItemModel *DidListsEngineTest::table(const char *name)
{
    return qobject_cast<QStandardItemModel *>(m_window->findChild<QTableView *>(QLatin1String(name))->model());
}

void DidListsEngineTest::readPageFillsTheValueCells()
{
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(add(QStringLiteral("$22 - Read Data By Identifier")));
    QVERIFY(read);
    press(read);
    const QList<quint16> dids{0xF187, 0xF189, 0xF18C};
    QStandardItemModel *model = table("tblViewDataIdentifierList0x22");
    for (int row = 0; row < dids.size(); ++row) {
        m_window->findChild<QPushButton *>(QStringLiteral("pb_AddDataIdentifier_RDByIdentifier"))->click();
        model->setData(model->index(row, 1), QString::number(dids.at(row), 16));
    }
    QCOMPARE(read->rawData(), QByteArray::fromHex("22F187F189F18C"));
    ModalBoxCatcher boxes;
    launchAndWait(QStringLiteral("pbLaunchService0x22"), RunTimeout);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(model->rowCount(), dids.size());
    for (int row = 0; row < dids.size(); ++row) {
        QCOMPARE(model->index(row, 1).data().toString(),
                 QStringLiteral("0x") + QString::number(dids.at(row), 16).toUpper());
        QCOMPARE(model->index(row, 2).data().toString(), spacedHex(EcuTable::did(dids.at(row))->initial));
    }
}

// In the extended session a list of two records for the configuration DID,
// loaded from a CSV file as the read-DID export writes it, is written in
// order; the read that follows finds the last one.
void DidListsEngineTest::writeListFromCsvIsWrittenAndReadsBack()
{
    auto *session = qobject_cast<UdsDiagSessionCtrl *>(add(QStringLiteral("$10 - Diagnostic Session Control")));
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(
        add(QStringLiteral("@FB - Write Data By Identifier Function Block")));
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(add(QStringLiteral("$22 - Read Data By Identifier")));
    QVERIFY(session && block && read);
    session->setSessionType(EcuTable::ExtendedSession);
    read->setDataIdentifiers({DidEntry{0x0100, QString()}});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("writes.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\"DID\",\"Data\"\r\n\"0x0100\",\"A1 B2 C3 D4\"\r\n\"0x0100\",\"11 22 33 44\"\r\n");
    file.close();
    press(block);
    ModalBoxCatcher boxes;
    m_window->importWriteDataIdentifiers(path);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(block->dataIdentifiers().size(), 2);
    QCOMPARE(table("tblViewDataIdentifierList0xFB")->index(1, 2).data().toString(),
             QStringLiteral("11 22 33 44"));

    press(nullptr);
    launchAndWait(QStringLiteral("pbLaunchGroupServices"), RunTimeout);
    QStringList trace;
    UdsTraceModel *model = m_window->traceModel();
    for (int row = 0; row < model->rowCount(); ++row)
        trace << model->index(row, UdsTraceModel::DirColumn).data().toString() + QLatin1Char(' ')
                     + model->index(row, UdsTraceModel::StateColumn).data().toString() + QLatin1Char(' ')
                     + model->index(row, UdsTraceModel::DataColumn).data().toString();
    QVERIFY2(trace.contains(QStringLiteral("TX Success 2E 01 00 A1 B2 C3 D4")), qPrintable(trace.join('\n')));
    QVERIFY2(trace.contains(QStringLiteral("TX Success 2E 01 00 11 22 33 44")), qPrintable(trace.join('\n')));
    QCOMPARE(read->dataIdentifiers().first().value, QStringLiteral("11223344"));
    press(read);
    QCOMPARE(table("tblViewDataIdentifierList0x22")->index(0, 2).data().toString(),
             QStringLiteral("11 22 33 44"));
}

CORVANE_TEST_CLASS(DidListsEngineTest);

#include "tst_didlists_engine.moc"
