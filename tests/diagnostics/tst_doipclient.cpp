#include "testregistry.h"
#include "doiptshark.h"
#include "scripteddoipentity.h"

#include <diagnostics/doipclient.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsreply.h>
#include <doip/doipentity.h>
#include <ecu/ecutable.h>

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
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

QByteArray vinOf(quint16 address)
{
    // 17 bytes
    return QStringLiteral("CORVANE-VIN-%1").arg(address, 5, 16, QLatin1Char('0')).toUpper()
        .toLatin1();
}

// A vehicle announcement cut to `size` payload bytes (33: with sync status).
QByteArray announcement(int size, quint16 address)
{
    QByteArray payload = vinOf(address);
    payload.append(char(address >> 8)).append(char(address & 0xFF));
    payload += hex("02000000c0de") + hex("02000000beef") + hex("0000");
    return DoIP::encode(DoIP::VehicleAnnouncement, payload.left(size));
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
    void announcementsOfOneRound_data();
    void announcementsOfOneRound();
    void failedConnectIdentifiesAgain();
    void closeConnectionDropsWaitingRequest();
    void suppressedRequestIsOutBeforeTheClose_data();
    void suppressedRequestIsOutBeforeTheClose();
    void tsharkDecodesTheExchange();
    void answerSentTwiceIsTakenOnce();
    void aliveCheckIsAnswered();
    void forgedAnswersAreNotTaken_data();
    void forgedAnswersAreNotTaken();
    void wrongPatternIsAnsweredWithNack_data();
    void wrongPatternIsAnsweredWithNack();
    void entitysRefusalEndsTheRequestAtOnce_data();
    void entitysRefusalEndsTheRequestAtOnce();
    void refusalAfterTheAckEndsNothing_data();
    void refusalAfterTheAckEndsNothing();

private:
    // A transport and a UDS client aimed at the scripted entity.
    struct ScriptedBench
    {
        explicit ScriptedBench(ScriptedDoIPEntity &entity)
            : transport(nullptr, 0)
            , uds(&transport)
        {
            transport.setLocalAddress(QHostAddress::LocalHost, 0);
            transport.setIdentificationTarget(QHostAddress::LocalHost, entity.udpPort());
            transport.setTcpPort(entity.tcpPort());
        }
        int request(const QByteArray &bytes, QByteArray &response)
        {
            return uds.request(0x7E0, bytes, response, false, RequestTimeoutMs);
        }
        DoIPClient transport;
        UDSClient uds;
    };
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
    QTRY_VERIFY_WITH_TIMEOUT(!bench.transport->isReady(), kTryTimeoutMs);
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
    // Never sent, and told so before the wait for its answer would end.
    QString reason;
    QCOMPARE(bench.uds->request(0x7E0, hex("22f190"), response, false, RequestTimeoutMs, &reason),
             int(UDSReply::NotSent));
    QCOMPARE(reason, QStringLiteral("no DoIP entity was ready within %1 ms").arg(DoIPClient::ReadyTimeoutMs));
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
    QTRY_COMPARE_WITH_TIMEOUT(second.identificationRequests(), 1, kTryTimeoutMs);

    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(bench.transport->targetAddress(), quint16(0x1001));
    QCOMPARE(second.diagnosticMessages(), 0);
    QCOMPARE(bench.entity->diagnosticMessages(), 2);
}

void DoIPClientTest::announcementsOfOneRound_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("logical");

    QTest::newRow("32 bytes announce and choose the ECU")
        << QList<int>{32} << QList<int>{0x10F0} << true << 0x10F0 << 0x10F0;
    QTest::newRow("31 bytes keep the fields and choose nothing")
        << QList<int>{31} << QList<int>{0x10F0} << false << 0 << 0x10F0;
    QTest::newRow("the first complete one of a round wins")
        << QList<int>{33, 33} << QList<int>{0x10F0, 0x2002} << true << 0x10F0 << 0x10F0;
    QTest::newRow("a short one first does not take the round")
        << QList<int>{31, 32} << QList<int>{0x2002, 0x10F0} << true << 0x10F0 << 0x10F0;
    QTest::newRow("a short one after the winner changes nothing")
        << QList<int>{32, 31} << QList<int>{0x10F0, 0x2002} << true << 0x10F0 << 0x10F0;
}

// Announcements answering one identification request, all in one datagram
// so that they are handled in one go: what the client keeps and where it
// connects.
void DoIPClientTest::announcementsOfOneRound()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, addresses);
    QFETCH(bool, announced);
    QFETCH(int, target);
    QFETCH(int, logical);

    QUdpSocket entity;
    QVERIFY(entity.bind(QHostAddress::LocalHost, 0));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    DoIPClient transport(nullptr, 0);
    transport.setLocalAddress(QHostAddress::LocalHost, 0);
    transport.setIdentificationTarget(QHostAddress::LocalHost, entity.localPort());
    transport.setTcpPort(server.serverPort());
    QSignalSpy got(&transport, &DoIPClient::sigGotUdpAnnounceMents);

    transport.sendVehicleIdentificationRequest();
    QTRY_VERIFY_WITH_TIMEOUT(entity.hasPendingDatagrams(), kTryTimeoutMs);
    const QNetworkDatagram request = entity.receiveDatagram();
    QCOMPARE(request.data(), DoIP::vehicleIdentificationRequest());
    QByteArray answers;
    for (int i = 0; i < sizes.size(); ++i)
        answers += announcement(sizes.at(i), quint16(addresses.at(i)));
    entity.writeDatagram(answers, request.senderAddress(), quint16(request.senderPort()));

    QTRY_VERIFY_WITH_TIMEOUT(!transport.vin().isEmpty(), kTryTimeoutMs);
    QCOMPARE(got.count(), announced ? 1 : 0);
    QCOMPARE(transport.isAnnounced(), announced);
    QCOMPARE(int(transport.targetAddress()), target);
    QCOMPARE(int(DoIP::readU16(transport.logicalAddress(), 0)), logical);
    QCOMPARE(transport.vin(), vinOf(quint16(logical)));
    QCOMPARE(transport.eid(), hex("02000000c0de"));
    if (announced)
        QTRY_VERIFY_WITH_TIMEOUT(transport.isTcpConnected(), kTryTimeoutMs);
    else
        QVERIFY(!transport.isTcpConnected());
}

// An entity that announces itself but refuses the connection: the failed
// connect clears the announcement, so the client identifies again while the
// request waits, and the request ends with the timeout status.
void DoIPClientTest::failedConnectIdentifiesAgain()
{
    QUdpSocket entity;
    QVERIFY(entity.bind(QHostAddress::LocalHost, 0));
    int requests = 0;
    connect(&entity, &QUdpSocket::readyRead, this, [&entity, &requests] {
        while (entity.hasPendingDatagrams()) {
            const QNetworkDatagram d = entity.receiveDatagram();
            ++requests;
            entity.writeDatagram(announcement(33, 0x10F0), d.senderAddress(),
                                 quint16(d.senderPort()));
        }
    });
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        closedPort = gone.serverPort();
    }
    DoIPClient transport(nullptr, 0);
    transport.setLocalAddress(QHostAddress::LocalHost, 0);
    transport.setIdentificationTarget(QHostAddress::LocalHost, entity.localPort());
    transport.setTcpPort(closedPort);
    QSignalSpy got(&transport, &DoIPClient::sigGotUdpAnnounceMents);
    UDSClient uds(&transport);

    QByteArray response;
    // No entity became ready, and the request says so.
    QString reason;
    QCOMPARE(uds.request(0x7E0, hex("22f190"), response, false, RequestTimeoutMs, &reason),
             int(UDSReply::NotSent));
    QCOMPARE(reason, QStringLiteral("no DoIP entity was ready within %1 ms").arg(DoIPClient::ReadyTimeoutMs));
    QVERIFY2(requests >= 2, qPrintable(QString::number(requests)));
    QVERIFY(got.count() >= 2);
    QVERIFY(!transport.isAnnounced());
    QVERIFY(!transport.isTcpConnected());
}

// A request that asks for no answer, the last of a run: once it returns,
// the run's end may close the connection at once, and the entity still has
// it, however many came before it on the connection.
void DoIPClientTest::suppressedRequestIsOutBeforeTheClose_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::newRow("alone, on a new connection") << QStringList();
    QTest::newRow("after an answered request") << QStringList{QStringLiteral("1003")};
}

void DoIPClientTest::suppressedRequestIsOutBeforeTheClose()
{
    QFETCH(QStringList, before);
    ScriptedDoIPEntity entity;
    QVERIFY(entity.start());
    entity.answers.insert(hex("1003"), hex("5003003201f4"));
    ScriptedBench bench(entity);
    bench.uds.setSuppressedAnswerWait(0);
    QStringList expected;
    for (const QString &request : before) {
        QByteArray response;
        QCOMPARE(bench.request(QByteArray::fromHex(request.toLatin1()), response), 0);
        expected << request;
    }
    QByteArray response;
    QCOMPARE(bench.uds.request(0x7E0, hex("1181"), response, true, RequestTimeoutMs), 0);
    QVERIFY(response.isEmpty());
    bench.transport.closeConnection();
    expected << QStringLiteral("1181");
    auto received = [&entity] {
        QStringList got;
        for (const QByteArray &request : qAsConst(entity.received))
            got << QString::fromLatin1(request.toHex());
        return got;
    };
    QTRY_COMPARE_WITH_TIMEOUT(received(), expected, kTryTimeoutMs);
}

void DoIPClientTest::closeConnectionDropsWaitingRequest()
{
    // Nobody answers identification: a request waits, then closing the
    // connection (the run stopped) ends the wait; the request was not sent,
    // and says why.
    DoIPClient transport(nullptr, 0);
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    transport.setLocalAddress(QHostAddress::LocalHost, 0);
    transport.setIdentificationTarget(QHostAddress::LocalHost, silent.localPort());
    UDSClient uds(&transport);
    QTimer::singleShot(200, &transport, &DoIPClient::closeConnection);
    QByteArray response;
    QString reason;
    QCOMPARE(uds.request(0x7E0, hex("22f190"), response, false, 1000, &reason), int(UDSReply::NotSent));
    QCOMPARE(reason, QStringLiteral("the DoIP connection was closed before the request could be sent"));
    QVERIFY(!transport.isReady());
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingDatagrams(), kTryTimeoutMs);
    const QByteArray datagram = silent.receiveDatagram().data();
    QCOMPARE(datagram, DoIP::vehicleIdentificationRequest());
}

// What goes over the wire, read by tshark's DoIP and UDS dissectors as it
// passes loopback.
void DoIPClientTest::tsharkDecodesTheExchange()
{
    Bench bench;
    const QString udp = QString::number(bench.entity->udpPort());
    const QString tcp = QString::number(bench.entity->tcpPort());
    DoIPTshark tshark;
    const QString why = tshark.start(QStringLiteral("lo"),
                                     QStringLiteral("udp port %1 or tcp port %2").arg(udp, tcp),
                                     {QStringLiteral("udp.port==%1,doip").arg(udp),
                                      QStringLiteral("tcp.port==%1,doip").arg(tcp)});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    QByteArray response;
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    // The answer is the last packet of the exchange; the dissector gives its
    // service id without the reply bit.
    const QString answer = QStringLiteral(
        "doip.type=0x8001 doip.source_address=0x1001 doip.target_address=0x0e80 uds.sid=0x22");
    QTRY_VERIFY2_WITH_TIMEOUT(tshark.has(answer), qPrintable(tshark.text()), 30000);
    const QStringList expected{
        QStringLiteral("doip.type=0x0001"),
        QStringLiteral("doip.type=0x0004 doip.logical_address=0x1001"),
        QStringLiteral("doip.type=0x0005 doip.source_address=0x0e80"),
        QStringLiteral("doip.type=0x0006 doip.source_address=0x1001 doip.response_code=0x10"),
        QStringLiteral("doip.type=0x8001 doip.source_address=0x0e80 doip.target_address=0x1001 "
                       "uds.sid=0x22 uds.rdbi.data_identifier=0xf190"),
        QStringLiteral("doip.type=0x8002 doip.source_address=0x1001 doip.target_address=0x0e80"),
    };
    for (const QString &packet : expected)
        QVERIFY2(tshark.has(packet), qPrintable(packet + QLatin1String(" not in\n")
                                                + tshark.text()));
}

// An entity that sends each answer twice, as a group reads two DIDs: each
// request takes its own answer, the copies are reported and taken by none.
void DoIPClientTest::answerSentTwiceIsTakenOnce()
{
    ScriptedDoIPEntity entity;
    const QByteArray vin = hex("62f190") + QByteArray("CORVANE-SCRIPTED1");
    const QByteArray serial = hex("62f18c") + QByteArray("SN-0042");
    entity.answers.insert(hex("22f190"), vin);
    entity.answers.insert(hex("22f18c"), serial);
    entity.copies = 2;
    QVERIFY(entity.start());
    ScriptedBench bench(entity);
    QSignalSpy others(&bench.uds, &UDSClient::sigUnmatchedAnswer);

    QByteArray response;
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response, vin);
    QCOMPARE(bench.request(hex("22f18c"), response), int(UDSReply::NoError));
    QCOMPARE(response, serial);
    QTRY_COMPARE_WITH_TIMEOUT(others.count(), 2, kTryTimeoutMs);
    QList<QByteArray> copies;
    for (const QList<QVariant> &args : others) {
        const UdsLogFormat record = args.first().value<UdsLogFormat>();
        QCOMPARE(record.status, int(UdsLogFormat::Unexpected));
        copies.append(record.data);
    }
    QCOMPARE(copies, (QList<QByteArray>{vin, serial}));
}

// An entity that checks after routing activation that the tester is alive
// and closes a silent tester's connection: answered with our address, the
// connection stays and a group of three tester presents is answered on it.
void DoIPClientTest::aliveCheckIsAnswered()
{
    ScriptedDoIPEntity entity;
    entity.answers.insert(hex("3e00"), hex("7e00"));
    entity.aliveCheckWaitMs = 500;
    QVERIFY(entity.start());
    ScriptedBench bench(entity);

    QByteArray response;
    QCOMPARE(bench.request(hex("3e00"), response), int(UDSReply::NoError));
    QCOMPARE(response, hex("7e00"));
    // The group's later services come after the entity's decision.
    QTRY_VERIFY_WITH_TIMEOUT(entity.aliveCheckSettled(), kTryTimeoutMs);
    for (int i = 0; i < 2; ++i) {
        response.clear();
        QCOMPARE(bench.request(hex("3e00"), response), int(UDSReply::NoError));
        QCOMPARE(response, hex("7e00"));
    }
    QCOMPARE(entity.closedForSilence, 0);
    QCOMPARE(entity.connections, 1);
    QCOMPARE(entity.aliveResponses, QList<QByteArray>{hex("0e80")});
}

void DoIPClientTest::forgedAnswersAreNotTaken_data()
{
    QTest::addColumn<int>("forgery");
    QTest::addColumn<QString>("note");
    QTest::newRow("diagnostic message over UDP from another socket")
        << int(ScriptedDoIPEntity::Forgery::OverUdp)
        << QStringLiteral("DoIP payload type 0x8001 over UDP from 127.0.0.1: not taken");
    QTest::newRow("diagnostic message for another tester")
        << int(ScriptedDoIPEntity::Forgery::OtherTester)
        << QStringLiteral("DoIP diagnostic message for tester 0x0E99, not this tester (0x0E80): "
                          "not taken");
    QTest::newRow("diagnostic message from another ECU")
        << int(ScriptedDoIPEntity::Forgery::OtherEcu)
        << QStringLiteral("DoIP diagnostic message from 0x2002, not the ECU asked (0x1001): "
                          "not taken");
}

// A forged answer arrives before the true one, which the entity holds back
// until the forgery has been reported: the request takes the true answer
// and the forgery shows in the trace as unexpected.
void DoIPClientTest::forgedAnswersAreNotTaken()
{
    QFETCH(int, forgery);
    QFETCH(QString, note);
    ScriptedDoIPEntity entity;
    const QByteArray vin = hex("62f190") + QByteArray("CORVANE-SCRIPTED1");
    entity.answers.insert(hex("22f190"), vin);
    entity.forgery = ScriptedDoIPEntity::Forgery(forgery);
    entity.forgedAnswer = hex("62f190") + QByteArray("FORGED-FORGED-VIN");
    QVERIFY(entity.start());
    ScriptedBench bench(entity);
    QList<UdsLogFormat> unmatched;
    connect(&bench.uds, &UDSClient::sigUnmatchedAnswer, this, [&](UdsLogFormat record) {
        unmatched << record;
        entity.releaseAnswer();
    });

    QByteArray response;
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response, vin);
    QCOMPARE(unmatched.size(), 1);
    QCOMPARE(unmatched.first().status, int(UdsLogFormat::Unexpected));
    QCOMPARE(unmatched.first().note, note);
    QCOMPARE(unmatched.first().data, entity.forgedAnswer);
    QVERIFY(bench.transport.isReady());
}

void DoIPClientTest::wrongPatternIsAnsweredWithNack_data()
{
    QTest::addColumn<bool>("onConnection");
    QTest::newRow("on the diagnostic connection") << true;
    QTest::newRow("in a datagram") << false;
}

// A header whose version and inverse do not match gets a generic NACK
// "incorrect pattern format" and is dropped; on the connection the stream
// is lost, so the tester closes it and the next request connects afresh.
void DoIPClientTest::wrongPatternIsAnsweredWithNack()
{
    QFETCH(bool, onConnection);
    ScriptedDoIPEntity entity;
    const QByteArray vin = hex("62f190") + QByteArray("CORVANE-SCRIPTED1");
    entity.answers.insert(hex("22f190"), vin);
    entity.forgedAnswer = hex("62f190") + QByteArray("FORGED-FORGED-VIN");
    QVERIFY(entity.start());
    ScriptedBench bench(entity);
    QSignalSpy unmatched(&bench.uds, &UDSClient::sigUnmatchedAnswer);
    const QByteArray nack = hex("00");
    QByteArray response;

    if (onConnection) {
        entity.forgery = ScriptedDoIPEntity::Forgery::WrongPattern;
        QCOMPARE(bench.uds.request(0x7E0, hex("22f190"), response, false, 1000),
                 int(UDSReply::ResponseTimeout));
        QVERIFY(response.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(entity.closedByTester, 1, kTryTimeoutMs);
        QCOMPARE(entity.nacks, QList<QByteArray>{nack});
        QVERIFY(!bench.transport.isReady());
        entity.forgery = ScriptedDoIPEntity::Forgery::None;
    } else {
        QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
        QByteArray bytes = DoIP::diagnosticMessage(ScriptedDoIPEntity::Address, 0x0E80,
                                                   entity.forgedAnswer);
        bytes[0] = char(0x12);
        entity.sendAsStranger(bytes);
        QTRY_COMPARE_WITH_TIMEOUT(entity.strangerReceived.size(), 1, kTryTimeoutMs);
        QCOMPARE(entity.strangerReceived.first(), DoIP::genericNack(0x00));
        QVERIFY(entity.nacks.isEmpty());
        QVERIFY(bench.transport.isReady());
    }
    QTRY_COMPARE_WITH_TIMEOUT(unmatched.count(), 1, kTryTimeoutMs);
    const UdsLogFormat record = unmatched.first().first().value<UdsLogFormat>();
    QCOMPARE(record.status, int(UdsLogFormat::Unexpected));
    QVERIFY2(record.note.contains(QLatin1String("wrong version pattern: answered with a generic NACK")),
             qPrintable(record.note));

    response.clear();
    QCOMPARE(bench.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response, vin);
    QCOMPARE(entity.connections, onConnection ? 2 : 1);
}

using Refusal = ScriptedDoIPEntity::Refusal;
Q_DECLARE_METATYPE(ScriptedDoIPEntity::Refusal)

static Refusal nack(quint16 type, quint8 code, const QByteArray &quoted = QByteArray(),
                    quint16 source = ScriptedDoIPEntity::Address, int target = -1)
{
    Refusal refusal;
    refusal.type = type;
    refusal.code = code;
    refusal.quoted = quoted;
    refusal.source = source;
    refusal.target = target;
    return refusal;
}

void DoIPClientTest::entitysRefusalEndsTheRequestAtOnce_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("suppress");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<int>("error");
    // The request's reason, or the note of the refusal shown as unexpected.
    QTest::addColumn<QString>("reason");

    const int notSent = int(UDSReply::NotSent);
    const int timeout = int(UDSReply::ResponseTimeout);
    const Refusal unreachable = nack(DoIP::DiagnosticMessageNack, 0x06);
    const QString unreachableReason =
        QStringLiteral("the DoIP entity did not pass the request on: diagnostic message NACK 0x06 (target unreachable)");
    const Refusal outOfMemory = nack(DoIP::GenericNack, 0x03);
    const QString outOfMemoryReason = QStringLiteral("the DoIP entity refused the message: generic NACK 0x03 (out of memory)");
    QTest::newRow("answered, target unreachable") << hex("1101") << false << unreachable << notSent << unreachableReason;
    QTest::newRow("suppressed, target unreachable") << hex("1181") << true << unreachable << notSent << unreachableReason;
    QTest::newRow("answered, unknown target, quoting the request")
        << hex("22f190") << false << nack(DoIP::DiagnosticMessageNack, 0x03, hex("22f1")) << notSent
        << QStringLiteral("the DoIP entity did not pass the request on: diagnostic message NACK 0x03 (unknown target address)");
    QTest::newRow("answered, generic NACK") << hex("1101") << false << outOfMemory << notSent << outOfMemoryReason;
    QTest::newRow("suppressed, generic NACK") << hex("1181") << true << outOfMemory << notSent << outOfMemoryReason;
    QTest::newRow("NACK quoting another request is not taken")
        << hex("1101") << false << nack(DoIP::DiagnosticMessageNack, 0x06, hex("3e00")) << timeout
        << QStringLiteral("Refuses no request in flight: ") + unreachableReason;
    QTest::newRow("NACK from another ECU is not taken")
        << hex("1101") << false << nack(DoIP::DiagnosticMessageNack, 0x06, QByteArray(), 0x2002) << timeout
        << QStringLiteral("DoIP diagnostic message NACK from 0x2002, not the ECU asked (0x1001): not taken");
    QTest::newRow("NACK for another tester is not taken")
        << hex("1101") << false << nack(DoIP::DiagnosticMessageNack, 0x06, QByteArray(), ScriptedDoIPEntity::Address, 0x0E99)
        << timeout << QStringLiteral("DoIP diagnostic message NACK for tester 0x0E99, not this tester (0x0E80): not taken");
}

// An entity that does not pass a request on to its ECU says so with a
// NACK; the request, answered or not, ends then as not sent with the
// entity's code, rather than after the answer wait or as a success. A NACK
// that is not this tester's, or quotes another request, is only shown.
void DoIPClientTest::entitysRefusalEndsTheRequestAtOnce()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, suppress);
    QFETCH(Refusal, refusal);
    QFETCH(int, error);
    QFETCH(QString, reason);

    ScriptedDoIPEntity entity;
    QVERIFY(entity.start());
    entity.refusals.insert(request, refusal);
    entity.answers.insert(hex("3e00"), hex("7e00"));
    ScriptedBench bench(entity);
    // Longer than the refusal can take on a busy machine.
    bench.uds.setSuppressedAnswerWait(RequestTimeoutMs);
    QSignalSpy unmatched(&bench.uds, &UDSClient::sigUnmatchedAnswer);
    QByteArray response;
    QString why;
    QCOMPARE(bench.uds.request(0x7E0, request, response, suppress, error == int(UDSReply::NotSent) ? RequestTimeoutMs : 500,
                               &why),
             error);
    QVERIFY(response.isEmpty());
    if (error == int(UDSReply::NotSent)) {
        QCOMPARE(why, reason);
        QCOMPARE(unmatched.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(unmatched.count(), 1, kTryTimeoutMs);
        const UdsLogFormat record = unmatched.first().first().value<UdsLogFormat>();
        QCOMPARE(record.status, int(UdsLogFormat::Unexpected));
        QCOMPARE(record.note, reason);
    }
    QCOMPARE(entity.received, QList<QByteArray>{request});

    // The connection stays, and the next request is answered.
    QCOMPARE(bench.request(hex("3e00"), response), int(UDSReply::NoError));
    QCOMPARE(response, hex("7e00"));
    QCOMPARE(entity.connections, 1);
}

void DoIPClientTest::refusalAfterTheAckEndsNothing_data()
{
    // Sent before the request the refusal comes after, suppressed; none:
    // the refusal follows the ACK of the only request.
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<bool>("ackQuotes");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("note");

    const Refusal unreachable = nack(DoIP::DiagnosticMessageNack, 0x06);
    const QString unreachableNote = QStringLiteral(
        "Refuses no request in flight: the DoIP entity did not pass the request on: diagnostic message NACK 0x06 "
        "(target unreachable)");
    const Refusal outOfMemory = nack(DoIP::GenericNack, 0x03);
    const QString outOfMemoryNote =
        QStringLiteral("Refuses no request in flight: the DoIP entity refused the message: generic NACK 0x03 (out of memory)");
    const QByteArray readMemory = hex("2312004008");

    QTest::newRow("ACK, then a NACK quoting nothing") << QByteArray() << false << unreachable << unreachableNote;
    QTest::newRow("ACK, then a generic NACK") << QByteArray() << false << outOfMemory << outOfMemoryNote;
    QTest::newRow("ACK quoting the request, then a NACK quoting nothing")
        << QByteArray() << true << unreachable << unreachableNote;
    QTest::newRow("earlier suppressed request refused late, quoting nothing")
        << readMemory << false << unreachable << unreachableNote;
    QTest::newRow("earlier suppressed request refused late, generic NACK")
        << readMemory << false << outOfMemory << outOfMemoryNote;
    QTest::newRow("earlier suppressed request refused late, quoting it")
        << readMemory << false << nack(DoIP::DiagnosticMessageNack, 0x06, readMemory.left(2)) << unreachableNote;
}

// An entity acknowledges a request it passes on and refuses one it does
// not, each once. A refusal that comes after the ACK of the request in
// flight (an earlier request's, come late, say 700 ms after both were
// acknowledged) ends nothing: the request waits for its answer, takes it,
// and the connection stays. A refusal before the ACK ends the request (see
// entitysRefusalEndsTheRequestAtOnce).
void DoIPClientTest::refusalAfterTheAckEndsNothing()
{
    QFETCH(QByteArray, earlier);
    QFETCH(bool, ackQuotes);
    QFETCH(Refusal, refusal);
    QFETCH(QString, note);

    const QByteArray request = hex("22f18c");
    const QByteArray answer = hex("62f18c") + QByteArray("SERIAL-0042");
    ScriptedDoIPEntity entity;
    QVERIFY(entity.start());
    entity.ackQuotes = ackQuotes;
    entity.answers.insert(request, answer);
    entity.refusalsAfterAck.insert(request, refusal);
    ScriptedBench bench(entity);
    QSignalSpy unmatched(&bench.uds, &UDSClient::sigUnmatchedAnswer);
    QByteArray response;
    QString why;
    if (!earlier.isEmpty()) {
        QCOMPARE(bench.uds.request(0x7E0, earlier, response, true, RequestTimeoutMs, &why), int(UDSReply::NoError));
        QVERIFY(response.isEmpty());
    }

    QCOMPARE(bench.uds.request(0x7E0, request, response, false, RequestTimeoutMs, &why), int(UDSReply::NoError));
    QCOMPARE(response, answer);
    QTRY_COMPARE_WITH_TIMEOUT(unmatched.count(), 1, kTryTimeoutMs);
    const UdsLogFormat record = unmatched.first().first().value<UdsLogFormat>();
    QCOMPARE(record.status, int(UdsLogFormat::Unexpected));
    QCOMPARE(record.note, note);
    QCOMPARE(entity.received.size(), earlier.isEmpty() ? 1 : 2);
    QCOMPARE(entity.connections, 1);
    QCOMPARE(entity.closedByTester, 0);
}

CORVANE_TEST_CLASS(DoIPClientTest);

#include "tst_doipclient.moc"
