/*
 * Runs a group of four services, three delays and one routine control, against a bus engine
 * process while the cyclic tester present is active. The model hands the jobs to UDSClient, which
 * works over ISO15765, the project and its BusEngine; the outcome comes back as rows in a
 * UdsTraceModel. Setup is strictly ordered: engine, settings, connection, supported protocols,
 * transport, client. The rows are then read from top to bottom to see where the tester presents
 * fell among the jobs.
 */
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "udstestsupport.h"

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace BusEngineTestSupport;
using namespace UdsTestSupport;

namespace {

const int LinkTimeout = kTryTimeoutMs;

// Remembers the last connection state passed to it, so that the test can poll the flag before it
// sends anything.
class LinkProject : public Project
{
    Q_OBJECT

public:
    LinkProject()
        : Project(nullptr)
    {
    }
    void updateDeviceConnState(const QString &, bool isConnected) override { connected = isConnected; }

    bool connected = false;
};

// Flow control shares the identifiers of the data: the ECU's frames come in on ResponseId, ours go
// out on PhysicalRequestId.
ISO15765Config ecuConfig()
{
    ISO15765Config c;
    c.rxFcId = EcuTable::ResponseId;
    c.rxId = EcuTable::ResponseId;
    c.txFcId = EcuTable::PhysicalRequestId;
    return c;
}

} // namespace

// A group run in the send thread against our engine's ECU, with the cyclic
// tester present riding on the jobs' responses.
class ServiceTreeEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void groupWithCyclicTesterPresent();
};

void ServiceTreeEngineTest::groupWithCyclicTesterPresent()
{
    if (!QFileInfo::exists(engineProgram()))
        QSKIP("corvane-busengine is not built");
    TestSettings settings;
    EngineProcess engine;
    QVERIFY(engine.start({QStringLiteral("--no-demo")}));
    settings.pointAt(engine.port());
    LinkProject project;
    project.setHAL(new BusEngine(&project, QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(project.connected, LinkTimeout);
    QByteArray protocols;
    // Connected before the request goes out, so the answer cannot be missed. Frames with another
    // response type are ignored, which keeps the wait below on the protocol list alone.
    connect(&project, &Project::halCmdFrameResponse, this, [&protocols](const QByteArray &pdu) {
        const XCmdFrame frame(pdu);
        if (frame.responseType() == CmdResponseProtocols)
            protocols = frame.data();
    });
    project.sendRawData(XCmdFrame::buildDeviceCmdGetProtocols());
    QTRY_VERIFY_WITH_TIMEOUT(!protocols.isEmpty(), LinkTimeout);
    // The flags are one shared instance: what is set here outlives the local objects and is
    // replaced by an empty list at the end.
    DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    ISO15765 transport(&project, 0);
    transport.setParameters(ecuConfig(), true);
    UDSClient client(&transport);

    {
        // The block destroys the trace and the model while the client, the transport and the
        // project they depend on still exist.
        ServiceModel model(&client);
        UdsTraceModel trace;
        // Queued, so the rows are added in the thread that owns the trace, whichever thread emits
        // the signal, and only once that thread handles its events.
        connect(&model, &ServiceModel::sighandleServiceLogInfo, &trace, &UdsTraceModel::handleUdsLogInfo,
                Qt::QueuedConnection);
        ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
        // With childCount() - 1 as the index the delays take places 0, 1 and 2, and the routine
        // after them takes place 3. The checks below rely on these places.
        for (int i = 0; i < 3; ++i) {
            ServiceRecord delay;
            delay.serviceId = 0xFE;
            delay.name = QStringLiteral("Delay");
            model.insertService(delay, group, group->childCount() - 1);
            // A static_cast checks nothing at run time: it holds only as long as a record with id
            // 0xFE makes a UdsDelayService.
            static_cast<UdsDelayService *>(group->child(i)->service())->setDelay(300);
        }
        ServiceRecord routine;
        routine.serviceId = 0x31;
        routine.name = QStringLiteral("LongCheck");
        // Hex text without the service identifier. The model puts 0x31 from serviceId in front,
        // giving 31 01 02 03: control type 01, routine 0203.
        routine.rawData = "010203";
        routine.requestId = EcuTable::PhysicalRequestId;
        routine.responseId = EcuTable::ResponseId;
        model.insertService(routine, group, group->childCount() - 1);
        QCOMPARE(group->child(3)->service()->rawData(), hex("31010203"));

        UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
        tester->setEnabled(true);
        tester->setPhysicalRequest(true);
        tester->setRequestId(EcuTable::PhysicalRequestId);
        tester->setResponseId(EcuTable::ResponseId);
        tester->setInterval(100);
        QSignalSpy sent(&model, &ServiceModel::allServiceSent);
        model.launchItem(group);
        tester->startTimer();
        // Waiting runs the event loop, so queued trace rows are handled meanwhile; the result is
        // false when 30 seconds pass without the signal.
        QVERIFY(sent.wait(30000));
        tester->stopTimer();
        tester->setEnabled(false);
        // The trace rows may come after the run's end: wait for the last
        // job's answer and for every delay's end.
        const auto rowsOf = [&trace](const QString &description, const QString &state) {
            // Each matching row adds a bool, so 1. An empty state accepts a row whatever its state
            // column says.
            int count = 0;
            for (int row = 0; row < trace.rowCount(); ++row)
                count += trace.data(trace.index(row, 5)).toString() == description
                         && (state.isEmpty() || trace.data(trace.index(row, 2)).toString() == state);
            return count;
        };
        // Asking for Success keeps a pending row of the routine from ending the wait too early.
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf(QStringLiteral("Routine Control"), QStringLiteral("Success")) > 0
                                     && rowsOf(QStringLiteral("Delay End"), QString()) >= 3,
                                 kTryTimeoutMs);

        for (int i = 0; i < 4; ++i)
            QCOMPARE(group->child(i)->service()->state(), ServiceObject::Successed);

        // Each job's rows, then at most one tester present exchange.
        QStringList descriptions;
        QStringList states;
        int testerRequests = 0;
        int testerSinceResponse = 0;
        for (int row = 0; row < trace.rowCount(); ++row) {
            const QString description = trace.data(trace.index(row, 5)).toString();
            const QString dir = trace.data(trace.index(row, 1)).toString();
            descriptions << description;
            states << trace.data(trace.index(row, 2)).toString();
            // Only sent tester presents are counted; a received one neither counts nor resets.
            // Delay Start, TX, RX, Delay End, TX gives 1, 1, 1, 0, 1 and passes, while TX, RX, TX
            // reaches 2 and fails.
            if (description == QLatin1String("Tester Present") && dir == QLatin1String("TX")) {
                ++testerRequests;
                QVERIFY2(++testerSinceResponse <= 1, qPrintable(descriptions.join(", ")));
            } else if (description != QLatin1String("Tester Present")) {
                testerSinceResponse = 0;
            }
        }
        // Without this check a run that sent no tester present at all would satisfy the limit
        // above.
        QVERIFY2(testerRequests >= 1, qPrintable(descriptions.join(", ")));
        QCOMPARE(descriptions.count(QStringLiteral("Delay Start")), 3);
        QCOMPARE(descriptions.count(QStringLiteral("Delay End")), 3);
        QVERIFY(descriptions.contains(QStringLiteral("Routine Control")));
        QVERIFY(states.contains(QStringLiteral("Pending")));
        QCOMPARE(states.count(QStringLiteral("Timeout")), 0);
        QCOMPARE(states.count(QStringLiteral("Protocol Error")), 0);
    }
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    const QString errors = engine.stop();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

CORVANE_TEST_CLASS(ServiceTreeEngineTest);

#include "tst_servicetreeengine.moc"
