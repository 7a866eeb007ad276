#include "busenginetestsupport.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/iso15765.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const int LinkTimeout = 15000;

} // namespace

// The window on a project linked to our bus engine: what the device holds
// of the ISO 15765-2 parameters after the project asks for them again, and
// what the window hands the link when the device goes.
class DiagnosticWindowEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void parametersReachTheDevice();
    void deviceLossSendsTheDefaults();

private:
    // The ISO-TP options the engine holds for CAN 1, in the order of the
    // transmit, receive and flow-control queries.
    QList<QByteArray> engineOptions();
    void type(const char *field, const QString &text);

    std::unique_ptr<BusEngineTestSupport::TestSettings> m_settings;
    std::unique_ptr<BusEngineTestSupport::EngineProcess> m_engine;
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<DiagnosticWindow> m_window;
};

void DiagnosticWindowEngineTest::initTestCase()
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
    ProjectStoreNode *node = m_project->projectStore()->root()->child(QStringLiteral("DiagnosticWindow"));
    m_window = std::make_unique<DiagnosticWindow>(QStringLiteral("DiagnosticWindow"), node,
                                                  m_project.get(), nullptr, 0);
    QVERIFY(m_window->isDeviceConnected());
}

void DiagnosticWindowEngineTest::cleanupTestCase()
{
    m_window.reset();
    m_project.reset();
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    const QString errors = m_engine ? m_engine->stop() : QString();
    m_engine.reset();
    m_settings.reset();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

void DiagnosticWindowEngineTest::type(const char *field, const QString &text)
{
    auto *edit = m_window->settingDialog()->findChild<QLineEdit *>(QLatin1String(field));
    QVERIFY2(edit, field);
    edit->setText(text);
    emit edit->editingFinished();
}

QList<QByteArray> DiagnosticWindowEngineTest::engineOptions()
{
    const QList<QPair<QByteArray, int>> queries = {
        {XCmdFrame::buildIsotpCmdGetTxOptions(0), CmdResponseIsotpTxOptions},
        {XCmdFrame::buildIsotpCmdGetRxOptions(0), CmdResponseIsotpRxOptions},
        {XCmdFrame::buildIsotpCmdGetFlowControlOptions(0), CmdResponseIsotpFlowControlOptions}};
    QList<QByteArray> options;
    for (const auto &query : queries) {
        QByteArray answer;
        bool answered = false;
        const QMetaObject::Connection c = connect(
            m_project.get(), &Project::halCmdFrameResponse, this, [&](const QByteArray &pdu) {
                const XCmdFrame frame(pdu);
                int bus = -1;
                if (frame.responseType() == query.second
                    && frame.parseCmdResponseIsotpGetOptions(bus, answer) == 0 && bus == 0)
                    answered = true;
            });
        m_project->sendRawData(query.first);
        QTest::qWaitFor([&answered] { return answered; }, LinkTimeout);
        disconnect(c);
        options.append(answered ? answer : QByteArray("no answer"));
    }
    return options;
}

// The dialog's record, sent again when the project asks, is what the
// device then holds.
void DiagnosticWindowEngineTest::parametersReachTheDevice()
{
    type("leTxReqId", QStringLiteral("7E0"));
    type("leRxId", QStringLiteral("7E8"));
    type("leTxFcBlockSize", QStringLiteral("8"));
    type("leTxFcStMin", QStringLiteral("14"));
    const ISO15765Config config = *m_window->settingDialog()->iso15765Config();
    QCOMPARE(config.txFcId, 0x7E0u);
    QCOMPARE(config.txFcStMin, quint8(0x14));

    emit m_project->devConfigIsotpUpdated();
    const QList<QByteArray> commands = ISO15765::configurationCommands(config, 0);
    QList<QByteArray> expected;
    for (int i = 0; i < 3; ++i)
        expected.append(commands.at(i).mid(2));
    QCOMPARE(engineOptions(), expected);
    // The flow control block: padding, block size 8, STmin 0x14, id 7E0.
    QCOMPARE(expected.at(2), QByteArray::fromHex("01081407e0"));
}

// When the device goes the window hands the default parameters to the
// link; with the device closed the link sends none of them on.
void DiagnosticWindowEngineTest::deviceLossSendsTheDefaults()
{
    QSignalSpy handed(m_project.get(), &Project::sigSendRawData);
    const ISO15765Config before = *m_window->settingDialog()->iso15765Config();
    emit m_project->sigCloseDevice();
    QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 0, LinkTimeout);
    QVERIFY(!m_window->isDeviceConnected());
    QList<QByteArray> frames;
    for (const QList<QVariant> &arguments : qAsConst(handed))
        frames.append(arguments.at(0).toByteArray());
    const QList<QByteArray> defaults = ISO15765::configurationCommands(ISO15765Config(), 0);
    for (const QByteArray &command : defaults)
        QVERIFY2(frames.contains(command), command.toHex().constData());
    QCOMPARE(m_window->settingDialog()->iso15765()->config(), ISO15765Config());
    // The dialog's record stays as the user left it.
    QVERIFY(*m_window->settingDialog()->iso15765Config() == before);
}

CORVANE_TEST_CLASS(DiagnosticWindowEngineTest);
#include "tst_diagnosticwindowengine.moc"
