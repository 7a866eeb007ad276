#include "diagnosticwindowenginerig.h"
#include "testregistry.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/udssessionservices.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QListWidget>
#include <QProcess>
#include <QtTest>

// The demo project's diagnostic window against our bus engine: a first
// service, added as a new user adds it, is answered by the engine's ECU.
class DemoDiagnosticsTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void cleanup();
    void firstServiceIsAnswered();
    void engineHelpNamesTheEcuIds();
};

void DemoDiagnosticsTest::cleanup()
{
    stopEngine();
}

void DemoDiagnosticsTest::firstServiceIsAnswered()
{
    UdsEngineSupport::startEngine(m_settings, m_engine);
    if (QTest::currentTestFailed())
        return;
    // Read only: nothing here saves the project.
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo/demo.pelm")));
    QVERIFY(QFileInfo::exists(demo));
    m_project = std::make_unique<IProject>(nullptr, demo);
    m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, LinkTimeout);
    const QByteArray protocols = UdsEngineSupport::queryProtocols(m_project.get());
    QVERIFY2(!protocols.isEmpty(), "the engine did not report its protocols");
    DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    openWindow();
    if (QTest::currentTestFailed())
        return;

    // The settings the user finds address the ECU.
    const QString requestText = QStringLiteral("0x") + QString::number(EcuTable::PhysicalRequestId, 16);
    const QString responseText = QStringLiteral("0x") + QString::number(EcuTable::ResponseId, 16);
    QCOMPARE(m_window->settingDialog()->findChild<QLineEdit *>(QStringLiteral("leTxReqId"))->text(), requestText);
    QCOMPARE(m_window->settingDialog()->findChild<QLineEdit *>(QStringLiteral("leRxId"))->text(), responseText);

    press(group()->child(0));
    auto *standard = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    QVERIFY(standard);
    const QList<QListWidgetItem *> items =
        standard->findItems(QStringLiteral("$10 - Diagnostic Session Control"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit standard->doubleClicked(standard->model()->index(standard->row(items.first()), 0));
    auto *session = qobject_cast<UdsDiagSessionCtrl *>(group()->child(0)->service());
    QVERIFY(session);
    QCOMPARE(session->requestId(), EcuTable::PhysicalRequestId);
    QCOMPARE(session->responseId(), EcuTable::ResponseId);

    press(group()->child(0));
    launchAndWait(QStringLiteral("pbLaunchService0x10"), 30000);
    UdsTraceModel *trace = m_window->traceModel();
    QCOMPARE(trace->rowCount(), 2);
    const auto cell = [trace](int row, int column) { return trace->index(row, column).data().toString(); };
    QCOMPARE(cell(0, UdsTraceModel::DataColumn), QStringLiteral("10 01"));
    QCOMPARE(cell(1, UdsTraceModel::DirColumn), QStringLiteral("RX"));
    QCOMPARE(cell(1, UdsTraceModel::StateColumn), QStringLiteral("Success"));
    QVERIFY2(cell(1, UdsTraceModel::DataColumn).startsWith(QLatin1String("50 01")),
             qPrintable(cell(1, UdsTraceModel::DataColumn)));
}

// A user setting up a project of their own learns the ECU's ids from the
// engine itself.
void DemoDiagnosticsTest::engineHelpNamesTheEcuIds()
{
    QProcess engine;
    engine.start(BusEngineTestSupport::engineProgram(), {QStringLiteral("--help")});
    QVERIFY(engine.waitForFinished(30000));
    const QString help = QString::fromLocal8Bit(engine.readAllStandardOutput());
    const auto hex = [](quint32 id) { return QStringLiteral("0x") + QString::number(id, 16).toUpper(); };
    QVERIFY2(help.contains(QStringLiteral("requests on %1").arg(hex(EcuTable::PhysicalRequestId))), qPrintable(help));
    QVERIFY2(help.contains(QStringLiteral("responses on %1").arg(hex(EcuTable::ResponseId))), qPrintable(help));
    QVERIFY2(help.contains(hex(EcuTable::FunctionalRequestId)), qPrintable(help));
}

CORVANE_TEST_CLASS(DemoDiagnosticsTest);

#include "tst_demodiagnostics.moc"
