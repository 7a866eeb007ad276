#include "testregistry.h"

#include <diagnostics/doipclient.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsreply.h>
#include <doip/doipentity.h>
#include <ecu/ecutable.h>

#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const int RequestTimeoutMs = 3000;

// Our entity on loopback with free ports, and a client aimed at it.
struct Bench
{
    std::unique_ptr<DoIPEntity> entity;
    std::unique_ptr<DoIPClient> transport;
    std::unique_ptr<UDSClient> uds;

    explicit Bench(const DoIPEntity::Options &base = DoIPEntity::Options())
    {
        DoIPEntity::Options options = base;
        options.udpPort = 0;
        options.tcpPort = 0;
        entity.reset(new DoIPEntity(options));
        QString error;
        if (!entity->start(&error))
            qFatal("entity did not start: %s", qPrintable(error));
        transport.reset(new DoIPClient(nullptr, 0));
        transport->setLocalAddress(QHostAddress::LocalHost, 0);
        transport->setIdentificationTarget(QHostAddress::LocalHost, entity->udpPort());
        transport->setTcpPort(entity->tcpPort());
        uds.reset(new UDSClient(transport.get()));
    }

    int request(const QByteArray &bytes, QByteArray &response)
    {
        return uds->request(0x7E0, bytes, response, false, RequestTimeoutMs);
    }
};

QByteArray vinAnswer()
{
    return hex("62f190") + EcuTable::did(0xF190)->initial;
}

} // namespace

// The DoIP transport end to end: our client through the UDS client against
// our entity and its simulated ECU, on loopback.
class DoIPClientTest : public QObject
{
    Q_OBJECT

private slots:
    void readsVinThroughEntity_data();
    void readsVinThroughEntity();
    void programmingSessionIdentifiesAgain();
    void noticesStoppedEntityAndFindsRestartedOne();
    void refusedRoutingFailsInBoundedTime();
    void laterAnnouncementDoesNotRedirect();
    void closeConnectionDropsWaitingRequest();
    void tsharkDecodesTheExchange();
};

void DoIPClientTest::readsVinThroughEntity_data()
{
    QTest::addColumn<int>("writeChunk");
    QTest::newRow("acknowledgement and answer in one write") << 0;
    QTest::newRow("writes cut into single bytes") << 1;
    QTest::newRow("writes cut into 5 bytes") << 5;
}

void DoIPClientTest::readsVinThroughEntity()
{
    QFETCH(int, writeChunk);
    DoIPEntity::Options options;
    options.writeChunk = writeChunk;
    options.logicalAddress = 0x10F0;
    Bench bench(options);
    QSignalSpy announced(bench.transport.get(), &DoIPClient::sigGotUdpAnnounceMents);
    QSignalSpy entityUds(bench.entity.get(), &DoIPEntity::sigDiagnosticMessage);

    QByteArray response;
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response.toHex(' '), vinAnswer().toHex(' '));
    QVERIFY(bench.transport->isReady());
    QCOMPARE(announced.count(), 1);
    QCOMPARE(bench.transport->vin(), options.vin);
    QCOMPARE(bench.transport->eid(), options.eid);
    QCOMPARE(bench.transport->gid(), options.gid);
    // The target address is the announced one, and the entity saw our request.
    QCOMPARE(bench.transport->targetAddress(), quint16(0x10F0));
    QCOMPARE(entityUds.count(), 1);
    QCOMPARE(entityUds.first().first().toByteArray(), hex("22f190"));

    // Connected: the next request goes straight out.
    QCOMPARE(bench.request(hex("3e00"), response), int(UDSReply::NoError));
    QCOMPARE(response, hex("7e00"));
    QCOMPARE(bench.entity->identificationRequests(), 1);
}

void DoIPClientTest::programmingSessionIdentifiesAgain()
{
    Bench bench;
    QByteArray response;
    QCOMPARE(bench.request(hex("1003"), response), int(UDSReply::NoError));
    QCOMPARE(bench.entity->identificationRequests(), 1);
    QCOMPARE(bench.request(hex("1002"), response), int(UDSReply::NoError));
    QVERIFY(response.startsWith(hex("5002")));
    QVERIFY(!bench.transport->isReady());

    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response, vinAnswer());
    QCOMPARE(bench.entity->identificationRequests(), 2);
    QVERIFY(bench.transport->isReady());
}

void DoIPClientTest::noticesStoppedEntityAndFindsRestartedOne()
{
    Bench bench;
    QByteArray response;
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    const quint16 udpPort = bench.entity->udpPort();
    const quint16 tcpPort = bench.entity->tcpPort();

    QSignalSpy ready(bench.transport.get(), &DoIPClient::sigEntityIsReady);
    bench.entity->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.transport->isReady(), 5000);
    QVERIFY(!ready.isEmpty());
    QCOMPARE(ready.last().first().toBool(), false);

    DoIPEntity::Options options = bench.entity->options();
    options.udpPort = udpPort;
    options.tcpPort = tcpPort;
    DoIPEntity restarted(options);
    QString error;
    if (!restarted.start(&error))
        QSKIP(qPrintable(QStringLiteral("the entity's ports were taken meanwhile: ") + error));
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response, vinAnswer());
    QCOMPARE(restarted.identificationRequests(), 1);
}

void DoIPClientTest::refusedRoutingFailsInBoundedTime()
{
    DoIPEntity::Options options;
    options.routingResponseCode = 0x00; // unknown source address
    Bench bench(options);
    QByteArray response;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::ResponseTimeout));
    QVERIFY(clock.elapsed() < 2 * RequestTimeoutMs);
    QVERIFY(!bench.transport->isRoutingActive());
    QVERIFY(!bench.transport->isReady());
    QCOMPARE(bench.entity->diagnosticMessages(), 0);
}

void DoIPClientTest::laterAnnouncementDoesNotRedirect()
{
    Bench bench;
    QByteArray response;
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));

    // A second entity with another address.
    DoIPEntity::Options other;
    other.udpPort = other.tcpPort = 0;
    other.logicalAddress = 0x2002;
    DoIPEntity second(other);
    QVERIFY(second.start());
    // The client asks it (a new round while connected): its announcement
    // arrives and must be ignored.
    bench.transport->setIdentificationTarget(QHostAddress::LocalHost, second.udpPort());
    bench.transport->sendVehicleIdentificationRequest();
    QTRY_COMPARE_WITH_TIMEOUT(second.identificationRequests(), 1, 5000);

    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(bench.transport->targetAddress(), quint16(0x1001));
    QCOMPARE(second.diagnosticMessages(), 0);
    QCOMPARE(bench.entity->diagnosticMessages(), 2);
}

void DoIPClientTest::closeConnectionDropsWaitingRequest()
{
    // Nobody answers identification: a request waits, then closing the
    // connection (the run stopped) ends the wait; the request times out.
    DoIPClient transport(nullptr, 0);
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    transport.setLocalAddress(QHostAddress::LocalHost, 0);
    transport.setIdentificationTarget(QHostAddress::LocalHost, silent.localPort());
    UDSClient uds(&transport);
    QTimer::singleShot(200, &transport, &DoIPClient::closeConnection);
    QByteArray response;
    QCOMPARE(uds.request(0x7E0, hex("22f190"), response, false, 1000),
             int(UDSReply::ResponseTimeout));
    QVERIFY(!transport.isReady());
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingDatagrams(), 5000);
    const QByteArray datagram = silent.receiveDatagram().data();
    QCOMPARE(datagram, DoIP::vehicleIdentificationRequest());
}

// What goes over the wire, read by tshark's DoIP and UDS dissectors from a
// capture on loopback.
void DoIPClientTest::tsharkDecodesTheExchange()
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        QSKIP("tshark is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString capture = dir.filePath(QStringLiteral("doip.pcapng"));
    Bench bench;
    const QString udp = QString::number(bench.entity->udpPort());
    const QString tcp = QString::number(bench.entity->tcpPort());

    QProcess capturer;
    capturer.setProcessChannelMode(QProcess::MergedChannels);
    capturer.start(tshark, {QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-f"),
                            QStringLiteral("udp port %1 or tcp port %2").arg(udp, tcp),
                            QStringLiteral("-w"), capture});
    QByteArray said;
    while (!said.contains("Capture started") && capturer.state() != QProcess::NotRunning
           && capturer.waitForReadyRead(15000)) {
        said += capturer.readAll();
    }
    if (!said.contains("Capture started")) {
        capturer.kill();
        capturer.waitForFinished();
        QSKIP(qPrintable(QStringLiteral("tshark cannot capture on loopback: ")
                         + QString::fromLocal8Bit(said).trimmed()));
    }

    QByteArray response;
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    bench.transport->closeConnection();
    QTest::qWait(300); // let the last segments reach the capture before it stops
    capturer.terminate();
    QVERIFY(capturer.waitForFinished(15000));

    QProcess reader;
    reader.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-d"),
                          QStringLiteral("udp.port==%1,doip").arg(udp), QStringLiteral("-d"),
                          QStringLiteral("tcp.port==%1,doip").arg(tcp), QStringLiteral("-T"),
                          QStringLiteral("fields"), QStringLiteral("-e"), QStringLiteral("doip.type"),
                          QStringLiteral("-e"), QStringLiteral("doip.source_address"),
                          QStringLiteral("-e"), QStringLiteral("doip.target_address"),
                          QStringLiteral("-e"), QStringLiteral("uds.sid"), QStringLiteral("-Y"),
                          QStringLiteral("doip")});
    QVERIFY(reader.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(reader.readAllStandardOutput()).toLower()
                        + QString::fromLocal8Bit(reader.readAllStandardError());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One packet may carry several messages: its fields hold comma lists.
    auto has = [&lines](const char *type, const char *source, const char *target,
                        const char *sid) {
        for (const QString &line : lines) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() >= 4 && f[0].contains(QLatin1String(type))
                && f[1].contains(QLatin1String(source)) && f[2].contains(QLatin1String(target))
                && f[3].contains(QLatin1String(sid))) {
                return true;
            }
        }
        return false;
    };
    QVERIFY2(has("0x0001", "", "", ""), qPrintable(out));
    QVERIFY2(has("0x0004", "", "", ""), qPrintable(out));
    QVERIFY2(has("0x0005", "0x0e80", "", ""), qPrintable(out));
    QVERIFY2(has("0x0006", "0x1001", "", ""), qPrintable(out));
    // The request, its acknowledgement and the answer (alone or sharing a
    // segment; the dissector gives the answer's service id without the
    // reply bit).
    QVERIFY2(has("0x8001", "0x0e80", "0x1001", "0x22"), qPrintable(out));
    QVERIFY2(has("0x8002", "0x1001", "0x0e80", ""), qPrintable(out));
    QVERIFY2(has("0x8001", "0x1001", "0x0e80", "0x22"), qPrintable(out));
}

CORVANE_TEST_CLASS(DoIPClientTest);

#include "tst_doipclient.moc"
