#include "testregistry.h"
#include "udsenginefixture.h"
#include "udstestsupport.h"

#include <device/busengine.h>
#include <device/xbusframe.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QSignalSpy>
#include <QtTest>

using namespace BusEngineTestSupport;
using namespace UdsEngineSupport;
using namespace UdsTestSupport;

namespace {

ISO15765Config ecuConfig()
{
    ISO15765Config c;
    c.rxFcId = EcuTable::ResponseId;
    c.rxId = EcuTable::ResponseId;
    c.txFcId = EcuTable::PhysicalRequestId;
    c.isTxFramePadding = true;
    c.txFramingPaddingValue = 0xCC;
    c.isTxFcPadding = true;
    c.txFcPaddingValue = 0x55;
    return c;
}

} // namespace

// Jobs through the client, the ISO 15765-2 transport, the device link and
// our bus engine's ISO-TP engine to the simulated ECU and back.
class UdsEngineTest : public UdsEngineSupport::EngineFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sessionRequestAndItsChannelTraffic();
    void negativeResponsesOfTheEcuTable_data();
    void negativeResponsesOfTheEcuTable();
    void silentIdentifierTimesOut();
    void pendingRoutineLogsEachPendingReply();
    void multiFrameExchanges_data();
    void multiFrameExchanges();
    void suppressedRequestReachesTheEcu();
    void functionalRequest();
    void exchangeAfterTheProtocolListWasRewritten();
    void tsharkReassemblesTheChannelTraffic();
    void secondChannelHasItsOwnEcu();
    void deviceRefusesWhatItCannotSend();
    void functionalRequestTheDeviceCannotSend();
    void ecuPacesConsecutiveFramesByStMin_data();
    void ecuPacesConsecutiveFramesByStMin();
    void ecuAnswersRawCanFrames();

private:
    int run(const QByteArray &request, QByteArray &response, int id = EcuTable::PhysicalRequestId);
};

// One engine for the suite; every test starts from an ECU after power-on
// and the transport's parameters.
void UdsEngineTest::initTestCase()
{
    startEngineLink();
}

void UdsEngineTest::init()
{
    // What the connect dialog does on every connection.
    DeviceFeatureFlags::instance().setSupportedProtocols(queryProtocols());
    QVERIFY(!DeviceFeatureFlags::instance().supportedProtocols().isEmpty());
    m_transport->setParameters(ecuConfig(), true);
    QByteArray response;
    QCOMPARE(run(QByteArray::fromHex("1101"), response), 0);
}

void UdsEngineTest::cleanupTestCase()
{
    stopEngineLink();
}

int UdsEngineTest::run(const QByteArray &request, QByteArray &response, int id)
{
    RawJob job(m_client.get(), request);
    job.setRequestId(quint32(id));
    job.setResponseId(EcuTable::ResponseId);
    response.clear();
    return job.sendCmd(response);
}

void UdsEngineTest::sessionRequestAndItsChannelTraffic()
{
    RawJob job(m_client.get(), hex("1003"));
    job.setRequestId(EcuTable::PhysicalRequestId);
    QSignalSpy log(&job, &UdsServiceObject::sigServiceLog);
    m_project->traffic.clear();
    QByteArray response;
    QCOMPARE(job.sendCmd(response), 0);
    QCOMPARE(response, hex("5003003201f4"));
    QCOMPARE(log.count(), 2);

    // The CAN frames of the exchange, as the device reports them (less the
    // status byte and time stamp): padded with what setParameters wrote.
    QTRY_COMPARE_WITH_TIMEOUT(m_project->traffic.size(), 2, kTryTimeoutMs);
    QCOMPARE(m_project->traffic.at(0).left(11), hex("53" "07e0" "021003cccccccccc"));
    QCOMPARE(m_project->traffic.at(1).left(11), hex("51" "07e8" "065003003201f4aa"));
}

void UdsEngineTest::negativeResponsesOfTheEcuTable_data()
{
    QTest::addColumn<int>("index");
    const QList<EcuTable::Example> &examples = EcuTable::examples();
    for (int i = 0; i < examples.size(); ++i) {
        if (examples.at(i).nrc != 0)
            QTest::newRow(examples.at(i).name) << i;
    }
}

void UdsEngineTest::negativeResponsesOfTheEcuTable()
{
    QFETCH(int, index);
    const EcuTable::Example &example = EcuTable::examples().at(index);
    QByteArray response;
    QByteArray seed;
    quint8 seedLevel = 0;
    for (const EcuTable::Step &step : example.setup) {
        QByteArray request = step.request;
        if (step.keyForLastSeed)
            request += EcuTable::securityKey(seedLevel, seed);
        run(request, response);
        if (response.size() == 2 + EcuTable::SeedSize && quint8(response.at(0)) == 0x67) {
            seedLevel = quint8(response.at(1));
            seed = response.mid(2);
        }
    }
    RawJob job(m_client.get(), example.request.request);
    job.setRequestId(EcuTable::PhysicalRequestId);
    QSignalSpy log(&job, &UdsServiceObject::sigServiceLog);
    QCOMPARE(job.sendCmd(response), int(UdsLogFormat::ProtocolError));
    QCOMPARE(response, QByteArray().append(char(0x7F)).append(example.request.request.at(0)).append(char(example.nrc)));
    QCOMPARE(records(log).last().status, int(UdsLogFormat::ProtocolError));
    QCOMPARE(job.state(), ServiceObject::Failed);
}

void UdsEngineTest::silentIdentifierTimesOut()
{
    QByteArray response;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run(hex("220300"), response), int(UdsLogFormat::Timeout));
    QVERIFY(clock.elapsed() >= UdsServiceObject::RequestTimeoutMs);
    QVERIFY(response.isEmpty());
}

void UdsEngineTest::pendingRoutineLogsEachPendingReply()
{
    const EcuTable::Routine *routine = EcuTable::routine(0x0203);
    QVERIFY(routine && routine->kind == EcuTable::RoutineKind::Pending);
    RawJob job(m_client.get(), hex("31010203"), 0x31);
    job.setRequestId(EcuTable::PhysicalRequestId);
    QSignalSpy log(&job, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(job.sendCmd(response), 0);
    QCOMPARE(response, hex("71010203") + routine->result);
    const QList<UdsLogFormat> entries = records(log);
    QCOMPARE(entries.size(), 2 + routine->pendingReplies);
    for (int i = 1; i <= routine->pendingReplies; ++i) {
        QCOMPARE(entries.at(i).status, int(UdsLogFormat::Pending));
        QCOMPARE(entries.at(i).data, hex("7f3178"));
    }
    QCOMPARE(entries.last().status, 0);
}

void UdsEngineTest::multiFrameExchanges_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("stMin");
    QTest::addColumn<bool>("wait");
    QTest::newRow("no block limit") << 0 << 0 << false;
    QTest::newRow("blocks of 3, 1 ms apart") << 3 << 1 << false;
    QTest::newRow("a wait before each clear to send") << 8 << 0 << true;
}

void UdsEngineTest::multiFrameExchanges()
{
    QFETCH(int, blockSize);
    QFETCH(int, stMin);
    QFETCH(bool, wait);
    ISO15765Config config = ecuConfig();
    config.txFcBlockSize = quint8(blockSize);
    config.txFcStMin = quint8(stMin);
    config.txFcFsValue = wait ? 1 : 0;
    m_transport->setParameters(config, true);
    m_project->traffic.clear();

    // A reply of many consecutive frames.
    QByteArray response;
    QCOMPARE(run(hex("220200"), response), 0);
    QCOMPARE(response, hex("620200") + EcuTable::did(0x0200)->initial);

    // A request of many consecutive frames, read back whole.
    QByteArray data(600, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    QCOMPARE(run(hex("1003"), response), 0);
    QCOMPARE(run(hex("3d22" "2000" "0258") + data, response), 0);
    QCOMPARE(response, hex("7d22" "2000" "0258"));
    QCOMPARE(run(hex("2322" "2000" "0258"), response), 0);
    QCOMPARE(response, hex("63") + data);

    // The device's flow control as it went out on the bus.
    QList<QByteArray> flowControl;
    for (const QByteArray &pdu : qAsConst(m_project->traffic)) {
        if (pdu.startsWith(hex("5307e0")) && (quint8(pdu.at(3)) & 0xF0) == 0x30)
            flowControl.append(pdu.mid(3, 3));
    }
    QVERIFY(!flowControl.isEmpty());
    QCOMPARE(flowControl.first(), QByteArray().append(char(wait ? 0x31 : 0x30)).append(char(blockSize)).append(char(stMin)));
    QCOMPARE(flowControl.contains(hex("31") + flowControl.last().mid(1)), wait);
}

// Sent without waiting for its positive answer, the request still goes
// through the device's ISO-TP engine, so the ECU understands it; no answer
// comes, and none is shown.
void UdsEngineTest::suppressedRequestReachesTheEcu()
{
    RawJob job(m_client.get(), hex("1083"));
    job.setRequestId(EcuTable::PhysicalRequestId);
    job.setSuppressPosRes(true);
    QSignalSpy log(&job, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(job.sendCmd(response), 0);
    QVERIFY(response.isEmpty());
    QVERIFY(m_client->state() != UDSClient::Waiting);
    QCOMPARE(m_client->queueSize(), 0);
    QCOMPARE(records(log).last().suppressPosRes, true);
    QCOMPARE(records(log).last().direction, int(UdsLogFormat::Notice));

    QCOMPARE(run(hex("22f186"), response), 0);
    QCOMPARE(response, hex("62f18603"));
}

void UdsEngineTest::functionalRequest()
{
    QByteArray response;
    QCOMPARE(run(hex("3e00"), response, EcuTable::FunctionalRequestId), 0);
    QCOMPARE(response, hex("7e00"));
    // Not supported, asked functionally: the ECU keeps quiet.
    RawJob job(m_client.get(), hex("2901"));
    job.setRequestId(EcuTable::FunctionalRequestId);
    job.setPhysicalRequest(false);
    QCOMPARE(job.sendCmd(response), 0);
    QCOMPARE(job.state(), ServiceObject::Successed);
}

// The device configuration's Apply writes a protocol list without the
// ISO-TP classes; the next setParameters registers them again.
void UdsEngineTest::exchangeAfterTheProtocolListWasRewritten()
{
    m_project->sendRawData(XCmdFrame::buildDeviceCmdSetProtocols(hex("5058b0b8e0")));
    const QByteArray reported = queryProtocols();
    QVERIFY(!reported.contains(char(0xC0)));
    DeviceFeatureFlags::instance().setSupportedProtocols(reported);

    m_transport->setParameters(ecuConfig(), true);
    QVERIFY(queryProtocols().contains(char(0xC0)));
    QByteArray response;
    QCOMPARE(run(hex("1003"), response), 0);
    QCOMPARE(response, hex("5003003201f4"));
}

// An outside check of the segmentation: Wireshark's ISO 15765-2 dissector
// reassembles the CAN frames our engine reported into the same messages.
void UdsEngineTest::tsharkReassemblesTheChannelTraffic()
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        QSKIP("tshark is not installed");

    ISO15765Config config = ecuConfig();
    config.txFcBlockSize = 5;
    m_transport->setParameters(config, true);
    QByteArray data(300, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const QList<QByteArray> requests{hex("1003"), hex("220200"), hex("3d22" "2100" "012c") + data,
                                     hex("2322" "2100" "012c")};
    m_project->traffic.clear();
    QList<QByteArray> expected;
    for (const QByteArray &request : requests) {
        QByteArray response;
        QCOMPARE(run(request, response), 0);
        expected << request << response;
    }

    // SocketCAN capture (link type 227): big-endian id, length, 3 pad bytes, data.
    QTemporaryDir dir;
    QFile capture(dir.filePath(QStringLiteral("exchange.pcap")));
    QVERIFY(capture.open(QIODevice::WriteOnly));
    QByteArray file;
    const auto le32 = [&file](quint32 v) { char b[4]; qToLittleEndian(v, b); file.append(b, 4); };
    const auto le16 = [&file](quint16 v) { char b[2]; qToLittleEndian(v, b); file.append(b, 2); };
    le32(0xA1B2C3D4); le16(2); le16(4); le32(0); le32(0); le32(65535); le32(227);
    int frames = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!m_project->traffic.isEmpty(), kTryTimeoutMs);
    for (const QByteArray &pdu : qAsConst(m_project->traffic)) {
        const XBusFrame frame(pdu, false);
        if (!frame.isValid() || frame.busId() != BusCan1)
            continue;
        QByteArray packet(8, '\0');
        qToBigEndian(quint32(frame.id()), packet.data());
        packet[4] = char(frame.dataLength());
        packet.append(frame.data());
        le32(1); le32(quint32(frames++)); le32(quint32(packet.size())); le32(quint32(packet.size()));
        file.append(packet);
    }
    capture.write(file);
    capture.close();
    QVERIFY(frames > 100);

    QProcess process;
    process.start(tshark, {QStringLiteral("-r"), capture.fileName(), QStringLiteral("-o"),
                           QStringLiteral("iso15765.can.ids:2016,2024"), QStringLiteral("-T"),
                           QStringLiteral("fields"), QStringLiteral("-e"), QStringLiteral("iso15765.message_type"),
                           QStringLiteral("-e"), QStringLiteral("iso15765.reassembled.length"),
                           QStringLiteral("-e"), QStringLiteral("data.data")});
    QVERIFY(process.waitForFinished(60000));
    QList<QByteArray> messages;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3)
            continue;
        const bool single = fields.at(0) == "0x00";
        const bool lastFragment = fields.at(0) == "0x02" && !fields.at(1).isEmpty();
        if (single || lastFragment)
            messages.append(QByteArray::fromHex(fields.at(2)));
    }
    QCOMPARE(messages.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(messages.at(i).toHex(), expected.at(i).toHex());
}

void UdsEngineTest::secondChannelHasItsOwnEcu()
{
    // The protocol list as the device now reports it, CAN 1's class included.
    DeviceFeatureFlags::instance().setSupportedProtocols(queryProtocols());
    ISO15765 second(m_project.get(), 1);
    second.setParameters(ecuConfig(), true);
    UDSClient client(&second);
    QByteArray response;
    QCOMPARE(client.request(EcuTable::PhysicalRequestId, hex("1003"), response, false, 3000), 0);
    QCOMPARE(response, hex("5003003201f4"));
    // CAN 1's ECU stayed in its default session.
    QCOMPARE(run(hex("22f186"), response), 0);
    QCOMPARE(response, hex("62f18601"));
    QCOMPARE(client.request(EcuTable::PhysicalRequestId, hex("22f186"), response, false, 3000), 0);
    QCOMPARE(response, hex("62f18603"));
}

void UdsEngineTest::deviceRefusesWhatItCannotSend()
{
    QList<QByteArray> statuses;
    QList<QByteArray> answers;
    QObject scope; // the connection ends with this test, however it ends
    connect(m_project.get(), &Project::halIsotpResponse, &scope, [&](const QByteArray &pdu) {
        (pdu.startsWith(char(0xC4)) ? statuses : answers).append(pdu);
    });
    m_project->sendRawData(XCmdFrame::buildDeviceCmdSetProtocols(hex("5058c0")));
    m_project->sendRawData(hex("c007e0") + hex("2e0200") + QByteArray(100, 'x'));
    // No UDS bytes.
    m_project->sendRawData(hex("c007e0"));
    // CAN 2's class is not in the device's protocol set: the frame is dropped.
    m_project->sendRawData(hex("c807e0" "3e00"));
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, LinkTimeout);
    QCOMPARE(statuses, (QList<QByteArray>{hex("c4ee00"), hex("c4ee01")}));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, LinkTimeout);
    QCOMPARE(answers.first().mid(3, 3), hex("7f2e7f")); // 0x2E in the default session
    // Nothing more comes, CAN 2's frame included: a last exchange on CAN 1 shows it.
    QByteArray response;
    QCOMPARE(run(hex("3e00"), response), 0);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(statuses.size(), 3);
}

// The ECU takes functional requests of one frame only: it answers the first
// frame of a longer one with an overflow, and the device reports the send
// failed. The request fails at once with the device's status, and the trace
// says it was not sent, whatever the addressing.
void UdsEngineTest::functionalRequestTheDeviceCannotSend()
{
    RawJob job(m_client.get(), hex("2ef190") + QByteArray(17, 'V'), 0x2E);
    job.setRequestId(EcuTable::FunctionalRequestId);
    job.setResponseId(EcuTable::ResponseId);
    job.setPhysicalRequest(false);
    UdsTraceModel trace;
    connect(&job, &UdsServiceObject::sigServiceLog, &trace, &UdsTraceModel::handleUdsLogInfo);
    QByteArray response;
    QCOMPARE(job.sendCmd(response), int(UDSReply::NotSent));
    QCOMPARE(job.state(), ServiceObject::Failed);
    QCOMPARE(trace.rowCount(), 2);
    const auto cell = [&trace](int column) { return trace.data(trace.index(1, column)).toString(); };
    QCOMPARE(cell(UdsTraceModel::DirColumn), QStringLiteral("TX"));
    QCOMPARE(cell(UdsTraceModel::StateColumn), QStringLiteral("Not sent"));
    QCOMPARE(cell(UdsTraceModel::IdColumn), QStringLiteral("0x7df"));
    QCOMPARE(cell(UdsTraceModel::DescriptionColumn),
             QStringLiteral("Not sent: the device could not send the request (send status 0x03)"));

    // The next request is not held up by it.
    QCOMPARE(run(hex("3e00"), response), 0);
    QCOMPARE(response, hex("7e00"));
}

void UdsEngineTest::ecuPacesConsecutiveFramesByStMin_data()
{
    QTest::addColumn<int>("stMin"); // the raw byte of our flow control
    QTest::addColumn<int>("minimumUs");
    QTest::newRow("1 ms") << 0x01 << 1000;
    QTest::newRow("3 ms") << 0x03 << 3000;
    QTest::newRow("100 us") << 0xF1 << 100;
    QTest::newRow("900 us") << 0xF9 << 900;
}

// The ECU's consecutive frames as the device stamped them (milliseconds of
// its own clock): between any two, at least STmin per gap has passed. Whole
// milliseconds of a true gap g show as at least floor(g) on the stamps.
void UdsEngineTest::ecuPacesConsecutiveFramesByStMin()
{
    QFETCH(int, stMin);
    QFETCH(int, minimumUs);
    ISO15765Config config = ecuConfig();
    config.txFcStMin = quint8(stMin);
    m_transport->setParameters(config, true);

    QByteArray data(600, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QByteArray response;
    QCOMPARE(run(hex("1003"), response), 0);
    QCOMPARE(run(hex("3d22" "2000" "0258") + data, response), 0);
    m_project->traffic.clear();
    QCOMPARE(run(hex("2322" "2000" "0258"), response), 0);
    QCOMPARE(response, hex("63") + data);

    QList<int> stamps;
    for (const QByteArray &pdu : qAsConst(m_project->traffic)) {
        if (pdu.size() == 14 && pdu.startsWith(hex("5107e8")) && (quint8(pdu.at(3)) & 0xF0) == 0x20)
            stamps.append(quint8(pdu.at(12)) << 8 | quint8(pdu.at(13)));
    }
    QCOMPARE(stamps.size(), 85); // 601 bytes: 6 in the first frame, 595 in consecutive frames
    for (int i = 0; i < stamps.size(); ++i) {
        for (int j = i + 1; j < stamps.size(); ++j) {
            const int elapsed = (stamps.at(j) - stamps.at(i)) & 0xFFFF;
            const int least = (j - i) * minimumUs / 1000;
            QVERIFY2(elapsed >= least, qPrintable(QStringLiteral("frames %1 and %2: %3 ms apart, at least %4 due")
                                                      .arg(i).arg(j).arg(elapsed).arg(least)));
        }
    }
}

// The ECU sits on the bus: a single frame typed by hand reaches it too.
void UdsEngineTest::ecuAnswersRawCanFrames()
{
    m_project->traffic.clear();
    m_project->sendRawData(hex("52" "07e0" "023e00aaaaaaaaaa"));
    QTRY_VERIFY_WITH_TIMEOUT(m_project->traffic.size() >= 3, LinkTimeout);
    QCOMPARE(m_project->traffic.at(0).left(11), hex("53" "07e0" "023e00aaaaaaaaaa")); // sent
    QCOMPARE(m_project->traffic.at(1).left(11), hex("59" "07e0" "023e00aaaaaaaaaa")); // wired to CAN 2
    QCOMPARE(m_project->traffic.at(2).left(11), hex("51" "07e8" "027e00aaaaaaaaaa")); // the ECU's answer
}

CORVANE_TEST_CLASS(UdsEngineTest);

#include "tst_udsengine.moc"
