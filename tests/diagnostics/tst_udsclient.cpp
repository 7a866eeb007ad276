#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/iso15765.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsrun.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace UdsTestSupport;

Q_DECLARE_METATYPE(QList<Answer>)

namespace {

// A frame the device sends the host after delayMs; a job that must not end
// before it comes (the device's word that the request left) is marked.
struct DeviceFrame
{
    int delayMs = 0;
    QByteArray frame;
    bool endsNoSooner = false;
};

// A frame the device sends the host delayMs after it was handed the
// request with that number (1 the first).
struct AfterRequest
{
    int request = 1;
    int delayMs = 0;
    QByteArray frame;
};

// The ISO-TP transport before a device that tells when it has sent a
// request, and the client on it.
struct IsoTpBench
{
    explicit IsoTpBench(int stMinOverwrite = -1)
    {
        ISO15765Config config;
        config.rxId = 0x7E8;
        config.rxFcId = 0x7E8;
        config.txFcId = 0x7E0;
        config.isOverwriteRxFcStMin = stMinOverwrite >= 0;
        config.stMinValue = quint8(qMax(0, stMinOverwrite));
        transport.setParameters(config, true);
    }
    // The request frames handed to the device so far.
    int requestFrames() const
    {
        int count = 0;
        for (const QByteArray &frame : project.frames)
            count += !frame.isEmpty() && quint8(frame.at(0)) == 0xC0;
        return count;
    }
    void play(const QList<DeviceFrame> &frames)
    {
        for (const DeviceFrame &f : frames) {
            // Precise: coarse timers of seconds may swap frames 5 ms apart.
            QTimer::singleShot(f.delayMs, Qt::PreciseTimer, &project, [this, f] {
                if (f.endsNoSooner)
                    ++awaitedFramesPlayed;
                project.inject(f.frame);
            });
        }
    }
    RecordingProject project;
    ISO15765 transport{&project, 0};
    UDSClient client{&transport};
    int awaitedFramesPlayed = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<DeviceFrame>)
Q_DECLARE_METATYPE(QList<AfterRequest>)

// The request queue against a transport that answers from a script. Short
// request timeouts keep the suite fast; the 3000 ms wait after a pending
// reply is fixed, so the tests that rely on it leave wide margins.
class UdsClientTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void responseParsing_data();
    void responseParsing();
    void requestsAreServedOneAfterAnother();
    void pendingReplyRestartsTheWaitWithThreeSeconds();
    void suppressedRequestGoesThroughTheTransportsSend();
    void suppressedRequestEndsOnceSentAndUnrefused_data();
    void suppressedRequestEndsOnceSentAndUnrefused();
    void suppressedRequestEndsWhenTheDeviceHasSentIt_data();
    void suppressedRequestEndsWhenTheDeviceHasSentIt();
    void nextRequestGoesOutOnceTheDeviceHasSentTheLast_data();
    void nextRequestGoesOutOnceTheDeviceHasSentTheLast();
    void sendStatusesAnswerTheOldestRequestOwedOne_data();
    void sendStatusesAnswerTheOldestRequestOwedOne();
    void refusedRequestsNeverReachTheQueue_data();
    void refusedRequestsNeverReachTheQueue();
    void lateAnswerAfterTimeoutIsShownNotTaken();
    void stopEndsTheRequestInFlight();
    void requestFromAnotherThread();
    void switchingTheTransport();
};

void UdsClientTest::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("pendings");
    // Answers reported as taken by no request.
    QTest::addColumn<int>("unmatched");

    const int timeout = int(UDSReply::ResponseTimeout);
    QTest::newRow("positive") << hex("1003") << QList<Answer>{{5, hex("5003003201f4")}} << 0
                              << hex("5003003201f4") << 0 << 0;
    QTest::newRow("negative ends the request without error")
        << hex("1002") << QList<Answer>{{5, hex("7f1022")}} << 0 << hex("7f1022") << 0 << 0;
    QTest::newRow("one-byte positive") << hex("3e") << QList<Answer>{{5, hex("7e")}} << 0 << hex("7e") << 0 << 0;
    QTest::newRow("no answer") << hex("22f190") << QList<Answer>{} << timeout << QByteArray() << 0 << 0;
    QTest::newRow("answer to another service is not taken")
        << hex("22f190") << QList<Answer>{{5, hex("5003003201f4")}} << timeout << QByteArray() << 0 << 1;
    QTest::newRow("send status never ends a request")
        << hex("1003")
        << QList<Answer>{{1, hex("00"), NetworkNotification_t::SendStatus, 0}, {10, hex("5003")}} << 0
        << hex("5003") << 0 << 0;
    QTest::newRow("failed send status ends the request as not sent")
        << hex("1003")
        << QList<Answer>{{1, hex("03"), NetworkNotification_t::SendStatus, NetworkNotification_t::SendFailed}}
        << int(UDSReply::NotSent) << hex("03") << 0 << 0;
    QTest::newRow("empty and cut negative answers are skipped")
        << hex("1003") << QList<Answer>{{1, QByteArray()}, {2, hex("7f10")}, {10, hex("5003")}} << 0
        << hex("5003") << 0 << 0;
    QTest::newRow("pending twice then the result")
        << hex("31010203")
        << QList<Answer>{{5, hex("7f3178")}, {10, hex("7f3178")}, {15, hex("7101020300")}} << 0
        << hex("7101020300") << 2 << 0;
    QTest::newRow("a copy of the answer to another DID is not taken")
        << hex("22f18c") << QList<Answer>{{5, hex("62f1903132")}, {10, hex("62f18c3334")}} << 0
        << hex("62f18c3334") << 0 << 1;
    QTest::newRow("the answer to another routine is not taken")
        << hex("31010203") << QList<Answer>{{5, hex("7101020400")}, {10, hex("7101020300")}} << 0
        << hex("7101020300") << 0 << 1;
    QTest::newRow("a pending of another service restarts nothing")
        << hex("3e00") << QList<Answer>{{5, hex("7f3178")}} << timeout << QByteArray() << 0 << 1;
    QTest::newRow("suppress bit of the request is not echoed")
        << hex("1083") << QList<Answer>{{5, hex("5003003201f4")}} << 0 << hex("5003003201f4") << 0 << 0;
    QTest::newRow("pending then a negative result")
        << hex("31010203") << QList<Answer>{{5, hex("7f3178")}, {10, hex("7f3122")}} << 0 << hex("7f3122") << 1 << 0;
}

void UdsClientTest::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<Answer>, answers);
    QFETCH(int, error);
    QFETCH(QByteArray, response);
    QFETCH(int, pendings);
    QFETCH(int, unmatched);

    ScriptedTransport transport;
    transport.script.append(answers);
    UDSClient client(&transport);
    QSignalSpy pending(&client, &UDSClient::negativePendingReceived);
    QSignalSpy others(&client, &UDSClient::sigUnmatchedAnswer);
    QByteArray got;
    QCOMPARE(client.request(0x7E0, request, got, false, 300), error);
    QCOMPARE(got, response);
    QCOMPARE(pending.count(), pendings);
    QCOMPARE(others.count(), unmatched);
    for (const UdsLogFormat &record : records(others))
        QCOMPARE(record.status, int(UdsLogFormat::Unexpected));
    QCOMPARE(transport.sent.size(), 1);
    QCOMPARE(transport.sent.first().id, 0x7E0);
    QCOMPARE(transport.sent.first().bytes, request);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), UDSClient::Idle, kTryTimeoutMs);
}

void UdsClientTest::responseParsing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<int>("sid");
    QTest::addColumn<int>("nrc");

    QTest::newRow("empty") << QByteArray() << false << false << 0 << 0;
    QTest::newRow("one byte positive") << hex("7e") << true << false << 0x3E << 0;
    QTest::newRow("positive") << hex("6702aabb") << true << false << 0x27 << 0;
    QTest::newRow("negative") << hex("7f2735") << true << true << 0x27 << 0x35;
    QTest::newRow("negative without code") << hex("7f27") << false << false << 0 << 0;
    QTest::newRow("byte below 0x40 wraps") << hex("10") << true << false << 0xD0 << 0;
}

void UdsClientTest::responseParsing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(bool, negative);
    QFETCH(int, sid);
    QFETCH(int, nrc);
    const UDSResponse response(bytes);
    QCOMPARE(response.valid, valid);
    QCOMPARE(response.negative, negative);
    QCOMPARE(int(response.sid), sid);
    QCOMPARE(int(response.nrc), nrc);
}

void UdsClientTest::requestsAreServedOneAfterAnother()
{
    ScriptedTransport transport;
    UDSClient client(&transport);
    QPointer<UDSReply> first = client.enqueue(0x7E0, hex("1003"), 200);
    QPointer<UDSReply> second = client.enqueue(0x7E1, hex("3e00"), 200);
    QCOMPARE(client.queueSize(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(transport.sent.size(), 1, kTryTimeoutMs);
    QCOMPARE(transport.sent.first().bytes, hex("1003"));
    // The second leaves only once the first has ended.
    transport.inject({0, hex("5003")});
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), kTryTimeoutMs);
    QCOMPARE(first->response(), hex("5003"));
    QTRY_COMPARE_WITH_TIMEOUT(transport.sent.size(), 2, kTryTimeoutMs);
    QCOMPARE(transport.sent.at(1).id, 0x7E1);
    QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), kTryTimeoutMs);
    QCOMPARE(second->error(), UDSReply::ResponseTimeout);
    QCOMPARE(second->errorString(), QStringLiteral("Response timeout."));
    delete first;
    delete second;

    // A request whose reply is gone before its turn is skipped.
    UDSReply *dropped = client.enqueue(0x7E0, hex("1001"), 200);
    UDSReply *kept = client.enqueue(0x7E0, hex("1101"), 200);
    delete dropped;
    QTRY_COMPARE_WITH_TIMEOUT(transport.sent.size(), 3, kTryTimeoutMs);
    QCOMPARE(transport.sent.last().bytes, hex("1101"));
    transport.inject({0, hex("5101")});
    QTRY_VERIFY_WITH_TIMEOUT(kept->isFinished(), kTryTimeoutMs);
    delete kept;
}

void UdsClientTest::pendingReplyRestartsTheWaitWithThreeSeconds()
{
    ScriptedTransport transport;
    // Without the restart the request would end after 100 ms.
    transport.script.append({{20, hex("7f3178")}, {600, hex("71010203")}});
    UDSClient client(&transport);
    QByteArray response;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(client.request(0x7E0, hex("31010203"), response, false, 100), 0);
    QCOMPARE(response, hex("71010203"));
    QVERIFY(clock.elapsed() >= 600);

    // And the restarted wait is 3000 ms whatever the request's own timeout.
    transport.script.append({{20, hex("7f3178")}});
    clock.restart();
    QCOMPARE(client.request(0x7E0, hex("31010203"), response, false, 100),
             int(UDSReply::ResponseTimeout));
    QVERIFY2(clock.elapsed() >= UDSClient::PendingTimeoutMs, qPrintable(QString::number(clock.elapsed())));
}

// A suppressed request is framed like every other request (an ISO-TP
// request through the device, a diagnostic message over DoIP); only the wait
// is skipped.
void UdsClientTest::suppressedRequestGoesThroughTheTransportsSend()
{
    ScriptedTransport transport;
    UDSClient client(&transport);
    client.setSuppressedAnswerWait(10);
    QByteArray response = hex("aa");
    QCOMPARE(client.request(0x7DF, hex("3e80"), response, true, 3000), 0);
    QVERIFY(response.isEmpty()); // no answer came: nothing of an earlier one
    QCOMPARE(transport.sent.size(), 1);
    QCOMPARE(transport.sent.first().id, 0x7DF);
    QCOMPARE(transport.sent.first().bytes, hex("3e80"));
    QVERIFY(transport.raw.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), UDSClient::Idle, kTryTimeoutMs);
    QCOMPARE(client.queueSize(), 0);
}

// A request that asks for no positive answer is done once the transport
// has it on its way and no negative answer came in the short wait after;
// an answer that comes is its own, and a transport that cannot send it
// says why.
void UdsClientTest::suppressedRequestEndsOnceSentAndUnrefused_data()
{
    QTest::addColumn<bool>("confirms");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("reason");

    const Answer sent{5, QByteArray(), NetworkNotification_t::SendStatus};
    QTest::newRow("no answer") << false << QList<Answer>{} << 0 << QByteArray() << QString();
    QTest::newRow("refused") << false << QList<Answer>{{1, hex("7f1022")}} << 0 << hex("7f1022") << QString();
    QTest::newRow("pending, then the final answer")
        << false << QList<Answer>{{1, hex("7f1078")}, {5, hex("5002003201f4")}} << 0 << hex("5002003201f4")
        << QString();
    QTest::newRow("sent, no answer") << true << QList<Answer>{sent} << 0 << QByteArray() << QString();
    QTest::newRow("sent, then refused")
        << true << QList<Answer>{sent, {10, hex("7f1022")}} << 0 << hex("7f1022") << QString();
    QTest::newRow("transport could not send it")
        << true
        << QList<Answer>{{5, QByteArray(), NetworkNotification_t::SendStatus, NetworkNotification_t::SendFailed,
                          QStringLiteral("no DoIP entity was ready within 2500 ms")}}
        << int(UDSReply::NotSent) << QByteArray() << QStringLiteral("no DoIP entity was ready within 2500 ms");
    QTest::newRow("never sent within the timeout")
        << true << QList<Answer>{} << int(UDSReply::NotSent) << QByteArray()
        << QStringLiteral("the transport did not send the request within 200 ms");
}

void UdsClientTest::suppressedRequestEndsOnceSentAndUnrefused()
{
    QFETCH(bool, confirms);
    QFETCH(QList<Answer>, answers);
    QFETCH(int, error);
    QFETCH(QByteArray, response);
    QFETCH(QString, reason);

    ScriptedTransport transport;
    transport.confirms = confirms;
    transport.script.append(answers);
    UDSClient client(&transport);
    // Long enough for every scripted answer on a busy machine.
    client.setSuppressedAnswerWait(2000);
    bool confirmedBeforeEnd = !confirms;
    connect(&transport, &UDSTPLayerBase::indication, this, [&](const NetworkNotification_t &notify) {
        if (notify.type == NetworkNotification_t::SendStatus)
            confirmedBeforeEnd = true;
    });
    QByteArray got = hex("aa");
    QString why;
    QCOMPARE(client.request(0x7E0, hex("1082"), got, true, 200, &why), error);
    QCOMPARE(got, response);
    QCOMPARE(why, reason);
    QVERIFY(confirmedBeforeEnd || error != 0);
    QCOMPARE(transport.sent.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), UDSClient::Idle, 5000);
}

// The device tells when it has sent a request, which takes long when the
// request is long and paced slowly: a request asking for no positive
// answer is done only then, plus the wait for a refusal; a failed send
// ends it as not sent, whenever the device reports it.
void UdsClientTest::suppressedRequestEndsWhenTheDeviceHasSentIt_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("stMinOverwrite");
    QTest::addColumn<QList<DeviceFrame>>("device");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("reason");

    // Later than the wait for a refusal (500 ms), well within the answer
    // wait.
    const int late = 800;
    const DeviceFrame sent{late, hex("c4ee00"), true};
    const QByteArray routine = hex("31810201");
    QByteArray longRoutine = hex("31810999");
    for (int i = 0; longRoutine.size() < 154; ++i)
        longRoutine.append(char(i));

    QTest::newRow("sent after the wait for a refusal, none came")
        << routine << -1 << QList<DeviceFrame>{sent} << 0 << QByteArray() << QString();
    QTest::newRow("sent late, then refused")
        << routine << -1 << QList<DeviceFrame>{sent, {late + 5, hex("c007e87f313100")}} << 0 << hex("7f3131")
        << QString();
    QTest::newRow("send failed after the wait for a refusal")
        << routine << -1 << QList<DeviceFrame>{{late, hex("c4ee01"), true}} << int(UDSReply::NotSent) << hex("01")
        << QStringLiteral("the device could not send the request (send status 0x01)");
    QTest::newRow("the other channel's send status is not this request's")
        << routine << -1 << QList<DeviceFrame>{{5, hex("ccee01")}, sent} << 0 << QByteArray() << QString();
    QTest::newRow("never told")
        << routine << -1 << QList<DeviceFrame>{} << int(UDSReply::NotSent) << QByteArray()
        << QStringLiteral("the transport did not send the request within 1000 ms");
    // 22 consecutive frames 127 ms apart: told after 2.8 s, beyond the
    // answer wait, and still within the time such a send may take (the
    // ECU may hold the first flow control back with WAIT frames for 11 s).
    QTest::newRow("long request paced at 127 ms, refused once sent")
        << longRoutine << 0x7F
        << QList<DeviceFrame>{{2800, hex("c4ee00"), true}, {2805, hex("c007e87f313100")}} << 0 << hex("7f3131")
        << QString();
    QTest::newRow("long request paced at 127 ms, never told")
        << longRoutine << 0x7F << QList<DeviceFrame>{} << int(UDSReply::NotSent) << QByteArray()
        << QStringLiteral("the transport did not send the request within 14816 ms");
}

void UdsClientTest::suppressedRequestEndsWhenTheDeviceHasSentIt()
{
    QFETCH(QByteArray, request);
    QFETCH(int, stMinOverwrite);
    QFETCH(QList<DeviceFrame>, device);
    QFETCH(int, error);
    QFETCH(QByteArray, response);
    QFETCH(QString, reason);

    IsoTpBench bench(stMinOverwrite);
    bench.client.setSuppressedAnswerWait(500);
    bench.play(device);
    int awaited = 0;
    for (const DeviceFrame &f : device)
        awaited += f.endsNoSooner;
    QByteArray got;
    QString why;
    QCOMPARE(bench.client.request(0x7E0, request, got, true, 1000, &why), error);
    QCOMPARE(bench.awaitedFramesPlayed, awaited);
    QCOMPARE(got, response);
    QCOMPARE(why, reason);
    QCOMPARE(bench.requestFrames(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.client.state(), UDSClient::Idle, kTryTimeoutMs);
}

// The device refuses a request while it still sends the one before: the
// next request is handed over only once the device has told how the last
// send ended, whatever ended its request. A failure told after the request
// ended is still shown.
void UdsClientTest::nextRequestGoesOutOnceTheDeviceHasSentTheLast_data()
{
    QTest::addColumn<bool>("suppress");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("error");
    // The note shown for a failure told after the first request ended.
    QTest::addColumn<QString>("notice");

    QTest::newRow("answered request whose wait ran out")
        << false << hex("c4ee00") << int(UDSReply::ResponseTimeout) << QString();
    QTest::newRow("suppressed request") << true << hex("c4ee00") << 0 << QString();
    // The answer is awaited from the device's word that the request went:
    // one that never went is not sent, not unanswered.
    QTest::newRow("answered request told as not sent")
        << false << hex("c4ee01") << int(UDSReply::NotSent) << QString();
    QTest::newRow("suppressed request told as not sent") << true << hex("c4ee01") << int(UDSReply::NotSent) << QString();
}

void UdsClientTest::nextRequestGoesOutOnceTheDeviceHasSentTheLast()
{
    QFETCH(bool, suppress);
    QFETCH(QByteArray, status);
    QFETCH(int, error);
    QFETCH(QString, notice);

    // 154 bytes paced 127 ms apart: seconds on the wire, the device tells
    // after 600 ms here, beyond the first request's answer wait.
    QByteArray first = hex(suppress ? "31810201" : "31010201");
    for (int i = 0; first.size() < 154; ++i)
        first.append(char(i));
    IsoTpBench bench(0x7F);
    bench.client.setSuppressedAnswerWait(100);
    QSignalSpy others(&bench.client, &UDSClient::sigUnmatchedAnswer);
    int framesWhenTold = -1;
    QTimer::singleShot(600, &bench.project, [&] {
        framesWhenTold = bench.requestFrames();
        bench.project.inject(status);
    });
    QPointer<UDSReply> one = bench.client.enqueue(0x7E0, first, 100, suppress);
    QPointer<UDSReply> two = bench.client.enqueue(0x7E0, hex("3e00"), 100);
    QTRY_VERIFY_WITH_TIMEOUT(one->isFinished(), kTryTimeoutMs);
    QCOMPARE(int(one->error()), error);
    QTRY_COMPARE_WITH_TIMEOUT(bench.requestFrames(), 2, kTryTimeoutMs);
    QCOMPARE(framesWhenTold, 1);
    bench.project.inject(hex("c4ee00"));
    bench.project.inject(hex("c007e87e0000"));
    QTRY_VERIFY_WITH_TIMEOUT(two->isFinished(), kTryTimeoutMs);
    QCOMPARE(two->error(), UDSReply::NoError);
    QCOMPARE(two->response(), hex("7e00"));
    QList<QString> notes;
    for (const UdsLogFormat &record : records(others))
        notes << record.note;
    QCOMPARE(notes, notice.isEmpty() ? QList<QString>() : QList<QString>{notice});
    delete one;
    delete two;
}

// The device gives one send status per request, in order, however late:
// a status answers the oldest request still owed one. Past the guard (the
// answer wait plus the time the send may take: 1000 ms for a single frame
// here) the request is told as unconfirmed, and the next waits for the
// status, at most as long again, so a late status is never taken for the
// next request's. A suppressed routine start follows the first request.
void UdsClientTest::sendStatusesAnswerTheOldestRequestOwedOne_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QList<AfterRequest>>("device");
    QTest::addColumn<int>("firstError");
    QTest::addColumn<QString>("firstReason");
    // Notices of statuses whose request had ended.
    QTest::addColumn<QStringList>("notices");
    // Requests handed over when each device frame came.
    QTest::addColumn<QList<int>>("handedOver");

    const QByteArray read = hex("22f190");
    const QString unconfirmed = QStringLiteral("the transport did not send the request within 1000 ms");
    const QString failed = QStringLiteral("the device could not send the request (send status 0x01)");
    const AfterRequest secondSent{2, 10, hex("c4ee00")};
    QByteArray longRoutine = hex("31010201");
    for (int i = 0; longRoutine.size() < 154; ++i)
        longRoutine.append(char(i));

    QTest::newRow("failed status after the guard")
        << read << QList<AfterRequest>{{1, 1500, hex("c4ee01")}, secondSent} << int(UDSReply::NotSent) << unconfirmed
        << QStringList{QStringLiteral("Not sent, told after its request had ended: ") + failed} << QList<int>{1, 2};
    QTest::newRow("good status after the guard")
        << read << QList<AfterRequest>{{1, 1500, hex("c4ee00")}, secondSent} << int(UDSReply::NotSent) << unconfirmed
        << QStringList{QStringLiteral("Sent after all, told after its request had ended unconfirmed")}
        << QList<int>{1, 2};
    QTest::newRow("answered at once, its status late")
        << hex("22f18c") << QList<AfterRequest>{{1, 5, hex("c007e862f18c3100")}, {1, 1500, hex("c4ee00")}, secondSent}
        << 0 << QString() << QStringList() << QList<int>{1, 1, 2};
    QTest::newRow("failed status within the guard")
        << read << QList<AfterRequest>{{1, 100, hex("c4ee01")}, secondSent} << int(UDSReply::NotSent) << failed
        << QStringList() << QList<int>{1, 2};
    QTest::newRow("status never told: taken as lost")
        << read << QList<AfterRequest>{secondSent} << int(UDSReply::NotSent) << unconfirmed << QStringList()
        << QList<int>{2};
    // 22 consecutive frames 127 ms apart: the answer wait of 1000 ms runs
    // from the status.
    QTest::newRow("long request answered after its last frame")
        << longRoutine
        << QList<AfterRequest>{{1, 1300, hex("c4ee00")}, {1, 1350, hex("c007e8710102010000")}, secondSent} << 0
        << QString() << QStringList() << QList<int>{1, 1, 2};
}

void UdsClientTest::sendStatusesAnswerTheOldestRequestOwedOne()
{
    QFETCH(QByteArray, first);
    QFETCH(QList<AfterRequest>, device);
    QFETCH(int, firstError);
    QFETCH(QString, firstReason);
    QFETCH(QStringList, notices);
    QFETCH(QList<int>, handedOver);

    IsoTpBench bench(0x7F);
    bench.client.setSuppressedAnswerWait(100);
    QSignalSpy others(&bench.client, &UDSClient::sigUnmatchedAnswer);
    QList<int> handedWhenPlayed;
    connect(&bench.project, &Project::sigSendRawData, this, [&](const QByteArray &raw) {
        if (raw.isEmpty() || quint8(raw.at(0)) != 0xC0)
            return;
        const int request = bench.requestFrames();
        for (const AfterRequest &step : device) {
            if (step.request != request)
                continue;
            QTimer::singleShot(step.delayMs, Qt::PreciseTimer, &bench.project, [&bench, &handedWhenPlayed, step] {
                handedWhenPlayed.append(bench.requestFrames());
                bench.project.inject(step.frame);
            });
        }
    });
    QPointer<UDSReply> one = bench.client.enqueue(0x7E0, first, 1000);
    QPointer<UDSReply> two = bench.client.enqueue(0x7E0, hex("31810201"), 300, true);
    QTRY_VERIFY_WITH_TIMEOUT(one->isFinished() && two->isFinished(), kTryTimeoutMs);
    QCOMPARE(int(one->error()), firstError);
    QCOMPARE(one->error() == UDSReply::NotSent ? one->errorString() : QString(), firstReason);
    QCOMPARE(two->error(), UDSReply::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(handedWhenPlayed.size(), device.size(), kTryTimeoutMs);
    QCOMPARE(handedWhenPlayed, handedOver);
    QStringList told;
    for (const UdsLogFormat &record : records(others))
        told << record.note;
    QCOMPARE(told, notices);
    QTRY_COMPARE_WITH_TIMEOUT(bench.client.state(), UDSClient::Idle, kTryTimeoutMs);
    delete one;
    delete two;
}

void UdsClientTest::refusedRequestsNeverReachTheQueue_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("suppress");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("empty, suppressed") << QByteArray() << true;
    QTest::newRow("longer than the transport carries") << QByteArray(4096, char(0x36)) << false;
    QTest::newRow("too long, suppressed") << QByteArray(4096, char(0x36)) << true;
}

void UdsClientTest::refusedRequestsNeverReachTheQueue()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, suppress);
    ScriptedTransport transport(4095);
    UDSClient client(&transport);
    QByteArray response;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(client.request(0x7E0, request, response, suppress, 3000), int(UDSReply::RequestRefused));
    QVERIFY(clock.elapsed() < 3000); // at once, not after a timeout
    QCOMPARE(client.state(), UDSClient::Idle);
    QCOMPARE(client.queueSize(), 0);
    // A send queued to the client's thread would go out here.
    QCoreApplication::sendPostedEvents();
    QVERIFY(transport.sent.isEmpty());
}

void UdsClientTest::lateAnswerAfterTimeoutIsShownNotTaken()
{
    ScriptedTransport transport;
    UDSClient client(&transport);
    QByteArray response;
    QCOMPARE(client.request(0x7E0, hex("1003"), response, false, 50), int(UDSReply::ResponseTimeout));
    QSignalSpy others(&client, &UDSClient::sigUnmatchedAnswer);
    transport.inject({0, hex("5003")}); // arrives while nothing waits
    transport.script.append({{5, hex("5001")}});
    QCOMPARE(client.request(0x7E0, hex("1001"), response, false, 300), 0);
    QCOMPARE(response, hex("5001"));
    // Shown as the late answer of the request that timed out, whenever it came.
    QTRY_COMPARE_WITH_TIMEOUT(others.count(), 1, kTryTimeoutMs);
    const UdsLogFormat late = records(others).first();
    QCOMPARE(late.status, int(UdsLogFormat::LateAnswer));
    QCOMPARE(late.data, hex("5003"));
    QCOMPARE(late.note, QStringLiteral("Late answer to the timed-out request"));
}

// Stop ends the request in flight, also one the ECU keeps pending: its
// later answers are shown as late and never taken or counted as pending by
// the next request, which goes out without waiting for them.
void UdsClientTest::stopEndsTheRequestInFlight()
{
    ScriptedTransport transport;
    transport.script.append({{5, hex("7f3178")}});
    UDSClient client(&transport);
    QSignalSpy pending(&client, &UDSClient::negativePendingReceived);
    QSignalSpy others(&client, &UDSClient::sigUnmatchedAnswer);
    UdsRun run(1);
    int error = -1;
    QByteArray response;
    QThread *worker = QThread::create([&] {
        UdsRun::Scope scope(&run);
        error = client.request(0x7E0, hex("31010203"), response, false, 3000);
    });
    worker->start();
    QTRY_COMPARE_WITH_TIMEOUT(pending.count(), 1, kTryTimeoutMs);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), kTryTimeoutMs);
    delete worker;
    QCOMPARE(error, int(UDSReply::RequestStopped));
    // The routine's wait of 3 s after its pending reply is over at once.
    QCoreApplication::sendPostedEvents();
    QVERIFY(client.state() != UDSClient::Waiting);

    // Its later answers, before and while the next request waits.
    transport.inject({0, hex("7f3178")});
    transport.script.append({{5, hex("7f3178")}, {10, hex("7101020300")}, {15, hex("7e00")}});
    QCOMPARE(client.request(0x7E0, hex("3e00"), response, false, 3000), 0);
    QCOMPARE(response, hex("7e00"));
    QCOMPARE(pending.count(), 1);
    QCOMPARE(transport.sent.size(), 2);
    QCOMPARE(transport.sent.last().bytes, hex("3e00"));
    QTRY_COMPARE_WITH_TIMEOUT(others.count(), 3, kTryTimeoutMs);
    QList<QByteArray> late;
    for (const UdsLogFormat &record : records(others)) {
        QCOMPARE(record.status, int(UdsLogFormat::LateAnswer));
        QCOMPARE(record.note, QStringLiteral("Late answer to the stopped request"));
        late.append(record.data);
    }
    QCOMPARE(late, (QList<QByteArray>{hex("7f3178"), hex("7f3178"), hex("7101020300")}));

    // The final answer closed the stopped request: a copy of it is unexpected.
    transport.inject({0, hex("7101020300")});
    QTRY_COMPARE_WITH_TIMEOUT(others.count(), 4, kTryTimeoutMs);
    QCOMPARE(records(others).last().status, int(UdsLogFormat::Unexpected));
}

// The send thread calls request; the client, its timers and the transport
// stay in the client's thread.
void UdsClientTest::requestFromAnotherThread()
{
    ScriptedTransport transport;
    transport.script.append({{5, hex("7f1078")}, {10, hex("5003003201f4")}});
    UDSClient client(&transport);
    QThread *clientThread = client.thread();
    QList<QThread *> pendingThreads;
    connect(&client, &UDSClient::negativePendingReceived, &client,
            [&](const QByteArray &) { pendingThreads.append(QThread::currentThread()); },
            Qt::DirectConnection);
    int error = -1;
    QByteArray response;
    QThread *worker = QThread::create([&] { error = client.request(0x7E0, hex("1003"), response, false, 1000); });
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), kTryTimeoutMs);
    delete worker;
    QCOMPARE(error, 0);
    QCOMPARE(response, hex("5003003201f4"));
    QCOMPARE(pendingThreads, QList<QThread *>{clientThread});

    // Suppressed from a worker: handed to the transport in the client's thread.
    QThread *sender = QThread::create([&] { client.request(0x7DF, hex("3e80"), response, true, 3000); });
    sender->start();
    QTRY_VERIFY_WITH_TIMEOUT(sender->isFinished(), kTryTimeoutMs);
    delete sender;
    QTRY_COMPARE_WITH_TIMEOUT(transport.sent.size(), 2, kTryTimeoutMs);
    QCOMPARE(transport.sent.last().bytes, hex("3e80"));
}

void UdsClientTest::switchingTheTransport()
{
    ScriptedTransport first;
    ScriptedTransport second;
    UDSClient client(&first);
    client.setTransportLayer(&second);
    QCOMPARE(client.transportLayer(), &second);
    second.script.append({{5, hex("5003")}});
    first.inject({1, hex("5001")}); // the old transport is no longer heard
    QByteArray response;
    QCOMPARE(client.request(0x7E0, hex("1003"), response, false, 300), 0);
    QCOMPARE(response, hex("5003"));
    QVERIFY(first.sent.isEmpty());
}

CORVANE_TEST_CLASS(UdsClientTest);

#include "tst_udsclient.moc"
