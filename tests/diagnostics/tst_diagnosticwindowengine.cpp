#include "diagnosticwindowenginerig.h"
#include "testregistry.h"

#include <device/xcmdframe.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/iso15765.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The window on a project linked to our bus engine: what the device holds
// of the ISO 15765-2 parameters after the project asks for them again, and
// what the window hands the link when the device goes.
class DiagnosticWindowEngineTest : public DiagnosticWindowEngineRig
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
};

void DiagnosticWindowEngineTest::initTestCase()
{
    linkEngine();
    if (QTest::currentTestFailed())
        return;
    openWindow();
}

void DiagnosticWindowEngineTest::cleanupTestCase()
{
    stopEngine();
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
        // An unanswered query shows as "no answer" in the comparison below.
        (void)QTest::qWaitFor([&answered] { return answered; }, LinkTimeout);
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
