#include "busenginetestsupport.h"
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracemodel.h>
#include <diagnostics/udswritedidsfunctionblock.h>
#include <ecu/ecutable.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QFileInfo>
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

const int LinkTimeout = 15000;
const int RunTimeout = 30000;

QString spacedHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// The DID lists of the window against the simulated ECU of our bus engine,
// over ISO 15765-2: the lists made as a user makes them, Launch pressed,
// the values as the page shows them.
class DidListsEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void readPageFillsTheValueCells();
    void writeListFromCsvIsWrittenAndReadsBack();

private:
    void type(const char *field, const QString &text);
    UdsServiceObject *add(const QString &menuText);
    // Null presses the group.
    void press(ServiceObject *service);
    QStandardItemModel *table(const char *name);
    void launchAndWait(const char *button);
    ServiceTreeItem *group() { return m_window->serviceModel()->groupItems().first(); }

    std::unique_ptr<BusEngineTestSupport::TestSettings> m_settings;
    std::unique_ptr<BusEngineTestSupport::EngineProcess> m_engine;
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<DiagnosticWindow> m_window;
};

void DidListsEngineTest::initTestCase()
{
    using namespace BusEngineTestSupport;
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY(m_engine->start({QStringLiteral("--no-demo")}));
    m_settings->pointAt(m_engine->port());
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, LinkTimeout);
    QByteArray protocols;
    connect(m_project.get(), &Project::halCmdFrameResponse, this, [&protocols](const QByteArray &pdu) {
        const XCmdFrame frame(pdu);
        if (frame.responseType() == CmdResponseProtocols)
            protocols = frame.data();
    });
    m_project->sendRawData(XCmdFrame::buildDeviceCmdGetProtocols());
    QTRY_VERIFY_WITH_TIMEOUT(!protocols.isEmpty(), LinkTimeout);
    DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    disconnect(m_project.get(), &Project::halCmdFrameResponse, this, nullptr);
}

void DidListsEngineTest::cleanupTestCase()
{
    m_window.reset();
    m_project.reset();
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    const QString errors = m_engine ? m_engine->stop() : QString();
    m_engine.reset();
    m_settings.reset();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

void DidListsEngineTest::init()
{
    m_window.reset();
    ProjectStoreNode *node = m_project->projectStore()->root()->child(QStringLiteral("DiagnosticWindow"));
    m_window = std::make_unique<DiagnosticWindow>(QStringLiteral("DiagnosticWindow"), node,
                                                  m_project.get(), nullptr, 0);
    QVERIFY(m_window->isDeviceConnected());
    type("leTxReqId", QStringLiteral("7E0"));
    type("leRxId", QStringLiteral("7E8"));
}

void DidListsEngineTest::type(const char *field, const QString &text)
{
    auto *edit = m_window->settingDialog()->findChild<QLineEdit *>(QLatin1String(field));
    QVERIFY2(edit, field);
    edit->setText(text);
    emit edit->editingFinished();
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

void DidListsEngineTest::launchAndWait(const char *name)
{
    auto *launch = m_window->findChild<QPushButton *>(QLatin1String(name));
    QVERIFY2(launch, name);
    QVERIFY(m_window->isIdle());
    launch->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle(), RunTimeout);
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
    launchAndWait("pbLaunchService0x22");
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
    launchAndWait("pbLaunchGroupServices");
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
