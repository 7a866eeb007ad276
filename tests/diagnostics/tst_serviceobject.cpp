/*
 * Runs single diagnostic jobs against a scripted transport and compares the returned status, the
 * final state and the log records they emit. A test queues the answers, builds a client on the
 * transport and a job on the client, attaches a signal spy and then calls sendCmd, so the spy must
 * be in place before the request goes out. Other tests skip the exchange: they call the logging
 * methods directly or emit the client's pending signal by hand. The rest covers state texts, a
 * group's ownership of its entries and delivery of log records through a queued connection.
 */
#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/serviceobject.h>
#include <diagnostics/udsclient.h>

#include <QSignalSpy>
#include <QtTest>

using namespace UdsTestSupport;

// QTest columns and QFETCH go through QVariant, which needs the list type declared as a metatype.
Q_DECLARE_METATYPE(QList<Answer>)

// One job's run: what it logs, the status it returns and the state it ends in.
class ServiceObjectTest : public QObject
{
    Q_OBJECT

private slots:
    void oneRun_data();
    void oneRun();
    void logResponseReadsTheReply_data();
    void logResponseReadsTheReply();
    void requestNotSentIsLoggedUnderItsOwnIdentifier();
    void pendingReachesOnlyTheRunningJob();
    void jobsNotConnectedToPending_data();
    void jobsNotConnectedToPending();
    void aJobGoneBeforeTheClientTakesItsHandlerAlong();
    void stateTexts_data();
    void stateTexts();
    void groupRunsItsOwnListAndLogsNothing();
    void suppressFlagRebuildsTheRequest();
    void logRecordCrossesThreadsByName();
};

// Every row ends in one returned status and one state, but the logged statuses are a separate
// list, because a record may carry a finer reason than the status that sendCmd returns.
void ServiceObjectTest::oneRun_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<bool>("physical");
    QTest::addColumn<bool>("suppress");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("state");
    // Status of each response record after the request record.
    QTest::addColumn<QList<int>>("logged");
    // The note of the notice that ends the log instead of a response; empty
    // when there is none.
    QTest::addColumn<QString>("notice");

    const int ok = ServiceObject::Successed;
    const int failed = ServiceObject::Failed;
    QTest::newRow("positive") << hex("1003") << QList<Answer>{{1, hex("5003003201f4")}} << true << false
                              << 0 << ok << QList<int>{0} << QString();
    QTest::newRow("negative gives status 6") << hex("1002") << QList<Answer>{{1, hex("7f1022")}} << true
                                             << false << 6 << failed << QList<int>{6} << QString();
    QTest::newRow("timeout, physical") << hex("22f190") << QList<Answer>{} << true << false << 5 << failed
                                       << QList<int>{5} << QString();
    // Silence after a functional request is no error: the status is 0 and the request record
    // stands alone in the log. The row above has the same request and silence with physical
    // addressing and fails with 5.
    QTest::newRow("timeout, functional: no entry, success")
        << hex("22f190") << QList<Answer>{} << false << false << 0 << ok << QList<int>{} << QString();
    // With the positive response suppressed, silence is the expected outcome. The log then ends
    // with a notice instead of a response, so the reader sees why no answer follows.
    QTest::newRow("suppressed: nothing awaited") << hex("1083") << QList<Answer>{} << true << true << 0
                                                 << ok << QList<int>{} << QStringLiteral("No Response Message Requested");
    // Each 7F xx 78 reply gets a record of its own with status 8 and the wait goes on. The final
    // 71 reply adds the 0, so four records exist with the request.
    QTest::newRow("pending replies are logged one each")
        << hex("31010203")
        << QList<Answer>{{1, hex("7f3178")}, {5, hex("7f3178")}, {10, hex("7101020300")}} << true << false
        << 0 << ok << QList<int>{8, 8, 0} << QString();
    QTest::newRow("empty request is refused") << QByteArray() << QList<Answer>{} << true << false
                                              << int(UDSReply::RequestRefused) << failed
                                              << QList<int>{int(UDSReply::RequestRefused)} << QString();
    // The two statuses differ on purpose: sendCmd returns the general refusal, while the record
    // says that the length was the reason. The empty request above is logged with the general
    // refusal.
    QTest::newRow("over-long request is refused, and logged so")
        << QByteArray(4096, char(0x10)) << QList<Answer>{} << true << false << int(UDSReply::RequestRefused)
        << failed << QList<int>{int(UdsLogFormat::RefusedTooLong)} << QString();
    // Suppression covers positive answers alone, so a negative one still arrives, is logged and
    // fails the job.
    QTest::newRow("suppressed, refused: a negative answer fails it")
        << hex("1082") << QList<Answer>{{1, hex("7f1022")}} << true << true << 6 << failed << QList<int>{6}
        << QString();
    // A pending reply announces a final answer even though suppression was asked for, so that
    // answer is awaited and logged, and no notice is written.
    QTest::newRow("suppressed, answered after pending replies")
        << hex("3181ff00") << QList<Answer>{{1, hex("7f3178")}, {5, hex("7101ff0000")}} << true << true << 0 << ok
        << QList<int>{8, 0} << QString();
    // The reply has the right service byte but just two bytes. The job must fail although the
    // answer is positive; the returned status is ShortAnswer and the record says Failed.
    QTest::newRow("positive answer shorter than the service needs")
        << hex("22f190") << QList<Answer>{{1, hex("62f1")}} << true << false << int(UdsServiceObject::ShortAnswer)
        << failed << QList<int>{int(UdsLogFormat::Failed)} << QString();
    // The counterpart at the limit: four bytes, one of them data after the echoed identifier, are
    // enough for success.
    QTest::newRow("positive answer of just the needed length")
        << hex("22f190") << QList<Answer>{{1, hex("62f19041")}} << true << false << 0 << ok << QList<int>{0}
        << QString();
}

void ServiceObjectTest::oneRun()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, physical);
    QFETCH(bool, suppress);
    QFETCH(int, status);
    QFETCH(int, state);
    QFETCH(QList<int>, logged);
    QFETCH(QString, notice);

    // Transport, client and job are declared in the order in which they depend on each other. They
    // are destroyed in reverse, so no object outlives the one it was given.
    ScriptedTransport transport;
    // The script takes one list of answers for each request sent. An empty list stands for a
    // request that meets silence.
    transport.script.append(answers);
    UDSClient client(&transport);
    RawJob job(&client, request);
    job.setRequestId(0x7E0);
    job.setResponseId(0x7E8);
    job.setPhysicalRequest(physical);
    job.setSuppressPosRes(suppress);
    QSignalSpy spy(&job, &UdsServiceObject::sigServiceLog);

    QByteArray response;
    QCOMPARE(job.sendCmd(response), status);
    QCOMPARE(int(job.state()), state);

    const QList<UdsLogFormat> log = records(spy);
    // One request record, then the responses, then the notice if there is one. The row with two
    // pending replies gives 1 + 3 + 0 = 4, the suppressed row 1 + 0 + 1 = 2.
    QCOMPARE(log.size(), 1 + logged.size() + (notice.isEmpty() ? 0 : 1));
    const UdsLogFormat &sent = log.first();
    QCOMPARE(sent.direction, int(UdsLogFormat::Request));
    QCOMPARE(sent.status, 0);
    QCOMPARE(sent.id, 0x7E0);
    QCOMPARE(sent.data, request);
    // The request record does not carry the suppress flag, even in rows where the job has it set;
    // the response records below do.
    QCOMPARE(sent.suppressPosRes, false);
    QCOMPARE(sent.service, &job);
    // The service id comes from the job and not from the request bytes: it is 0x10 here even for
    // the request 22f190.
    QCOMPARE(int(sent.serviceId), 0x10);
    for (int i = 0; i < logged.size(); ++i) {
        const UdsLogFormat &r = log.at(1 + i);
        QCOMPARE(r.direction, int(UdsLogFormat::Response));
        QCOMPARE(r.status, logged.at(i));
        QCOMPARE(r.id, 0x7E8);
        QCOMPARE(r.suppressPosRes, suppress);
    }
    // Index 0 is the request, so the index equal to the number of responses is the last one.
    // Pending replies before it must not end up in the caller's buffer.
    if (!logged.isEmpty())
        QCOMPARE(log.at(logged.size()).data, response);
    if (!notice.isEmpty()) {
        // No answer came: no response record, and nothing in the response.
        const UdsLogFormat &last = log.last();
        QCOMPARE(last.direction, int(UdsLogFormat::Notice));
        QCOMPARE(last.status, int(UdsLogFormat::Success));
        QCOMPARE(last.note, notice);
        QVERIFY(last.data.isEmpty());
        QVERIFY(response.isEmpty());
    }
}

// The method both reads and corrects the status it is handed, so each row has a status going in
// and one coming out.
void ServiceObjectTest::logResponseReadsTheReply_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("statusIn");
    QTest::addColumn<int>("statusOut");
    QTest::addColumn<int>("state");
    // A negative response needs three bytes: 7F, the service and a code. With two there is no code
    // to read, so the status that came in is kept.
    QTest::newRow("two-byte 7F reply keeps success") << hex("7f22") << 0 << 0 << int(ServiceObject::Successed);
    QTest::newRow("7F 10 22 is a negative response") << hex("7f1022") << 0 << 6 << int(ServiceObject::Failed);
    QTest::newRow("a timeout stays a timeout") << QByteArray() << 5 << 5 << int(ServiceObject::Failed);
    QTest::newRow("refused stays refused") << QByteArray() << 4 << 4 << int(ServiceObject::Failed);
}

void ServiceObjectTest::logResponseReadsTheReply()
{
    QFETCH(QByteArray, response);
    QFETCH(int, statusIn);
    QFETCH(int, statusOut);
    QFETCH(int, state);
    RawJob job(nullptr, hex("1002"));
    QSignalSpy spy(&job, &UdsServiceObject::sigServiceLog);
    int status = statusIn;
    // The qualified call runs the base class version directly, even if the job class overrides it.
    // No client is needed, since nothing is sent.
    job.UdsServiceObject::logResponse(response, &status);
    QCOMPARE(status, statusOut);
    QCOMPARE(int(job.state()), state);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(records(spy).first().status, statusOut);
    QCOMPARE(records(spy).first().data, response);

    // A subject that is not a UDS job makes no entry.
    GroupServiceObject group(QStringLiteral("G"), 0);
    job.UdsServiceObject::logResponse(response, &status, &group);
    job.logRequest(&group);
    QCOMPARE(spy.count(), 1);
}

// The device reports it could not send the request: the row is the
// request's, with the identifier it was to go out with, never the one an
// answer would have come from.
void ServiceObjectTest::requestNotSentIsLoggedUnderItsOwnIdentifier()
{
    ScriptedTransport transport;
    // This answer is no diagnostic reply but a send status from the device, whose single byte 03
    // must turn up in the note of the record.
    transport.script.append({{1, hex("03"), NetworkNotification_t::SendStatus, NetworkNotification_t::SendFailed}});
    UDSClient client(&transport);
    RawJob job(&client, hex("2ef190") + QByteArray(17, 'V'), 0x2E);
    job.setRequestId(0x7DF);
    job.setResponseId(0x7E8);
    // Functional addressing turns mere silence into success, so this also shows that a failed send
    // is not mistaken for silence.
    job.setPhysicalRequest(false);
    QSignalSpy spy(&job, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(job.sendCmd(response), int(UDSReply::NotSent));
    QCOMPARE(job.state(), ServiceObject::Failed);
    const QList<UdsLogFormat> log = records(spy);
    QCOMPARE(log.size(), 2);
    const UdsLogFormat &notSent = log.at(1);
    QCOMPARE(notSent.status, int(UdsLogFormat::NotSent));
    QCOMPARE(notSent.direction, int(UdsLogFormat::Request));
    QCOMPARE(notSent.id, 0x7DF);
    QCOMPARE(notSent.data, job.rawData());
    QVERIFY(notSent.note.contains(QStringLiteral("send status 0x03")));
}

// Both jobs listen to the same client, so the client's pending signal reaches both. A job has to
// look at its own state to tell whether the reply belongs to it.
void ServiceObjectTest::pendingReachesOnlyTheRunningJob()
{
    ScriptedTransport transport;
    UDSClient client(&transport);
    RawJob running(&client, hex("31010203"));
    RawJob idle(&client, hex("1003"));
    QSignalSpy runningLog(&running, &UdsServiceObject::sigServiceLog);
    QSignalSpy idleLog(&idle, &UdsServiceObject::sigServiceLog);
    transport.script.append({{1, hex("7f3178")}, {5, hex("7101020300")}});
    QByteArray response;
    QCOMPARE(running.sendCmd(response), 0);
    // Three records: the request, the pending reply and the final answer.
    QCOMPARE(runningLog.count(), 3);
    QCOMPARE(records(runningLog).at(1).status, int(UdsLogFormat::Pending));
    QCOMPARE(records(runningLog).at(1).data, hex("7f3178"));
    QCOMPARE(running.state(), ServiceObject::Successed); // a pending reply changes no state
    QCOMPARE(idleLog.count(), 0);
}

// Some jobs must stay deaf to the client's pending signal. Tester present is recognised by id and
// name together, the blocks by their id.
void ServiceObjectTest::jobsNotConnectedToPending_data()
{
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("connected");
    QTest::newRow("ordinary job") << 0x31 << QStringLiteral("Routine") << true;
    QTest::newRow("cyclic tester present") << 0x3E << QStringLiteral("TesterPresentCyclic") << false;
    // The name is compared with regard to case, so this spelling counts as an ordinary job and
    // stays connected.
    QTest::newRow("name differs in case") << 0x3E << QStringLiteral("testerpresentcyclic") << true;
    QTest::newRow("write-DIDs block") << 0xFB << QStringLiteral("Block") << false;
    QTest::newRow("security block") << 0xFC << QStringLiteral("Block") << false;
    QTest::newRow("download block") << 0xFD << QStringLiteral("Block") << false;
    // The id next to the three block ids is an ordinary job here, which guards against treating
    // the whole range as blocks.
    QTest::newRow("delay") << 0xFE << QStringLiteral("Delay") << true;
}

void ServiceObjectTest::jobsNotConnectedToPending()
{
    QFETCH(int, serviceId);
    QFETCH(QString, name);
    QFETCH(bool, connected);
    ScriptedTransport transport;
    UDSClient client(&transport);
    RawJob job(&client, hex("3101"), serviceId, name);
    // An idle job ignores pending replies anyway. Without this line a count of 0 would not prove
    // that the connection is missing.
    job.setState(ServiceObject::Running);
    QSignalSpy spy(&job, &UdsServiceObject::sigServiceLog);
    emit client.negativePendingReceived(hex("7f3178"));
    QCOMPARE(spy.count(), connected ? 1 : 0);
}

void ServiceObjectTest::aJobGoneBeforeTheClientTakesItsHandlerAlong()
{
    ScriptedTransport transport;
    UDSClient client(&transport);
    auto *job = new RawJob(&client, hex("3101"));
    // In the running state the handler would act on the signal, so a connection that outlived the
    // job would touch freed memory.
    job->setState(ServiceObject::Running);
    delete job;
    emit client.negativePendingReceived(hex("7f3178")); // must not reach the deleted job
}

// Two sources of text are compared: column 1 of the job, which can show progress, and the static
// stateText, which knows the state number alone.
void ServiceObjectTest::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QString>("column1");
    QTest::addColumn<QString>("treeText");
    QTest::newRow("stopped") << 0 << false << "Stopped" << "Stopped";
    QTest::newRow("running") << 1 << false << "Running" << "Running";
    QTest::newRow("running with progress") << 1 << true << "42%" << "Running";
    QTest::newRow("successed") << 2 << false << "Successed" << "Successed";
    // The two texts differ in case for a failed job, so one cannot stand in for the other.
    QTest::newRow("failed") << 3 << false << "Failed" << "FAILED";
    // A number outside the known states gives a fallback word in the column but an empty string
    // from stateText.
    QTest::newRow("unknown") << 7 << false << "unkonwn" << "";
}

void ServiceObjectTest::stateTexts()
{
    QFETCH(int, state);
    QFETCH(bool, progress);
    QFETCH(QString, column1);
    QFETCH(QString, treeText);
    RawJob job(nullptr, hex("10"));
    job.setName(QStringLiteral("Session"));
    job.setState(ServiceObject::ServiceState(state));
    job.showProgress(progress, 42);
    QCOMPARE(job.data(0).toString(), QStringLiteral("Session"));
    QCOMPARE(job.data(1).toString(), column1);
    QVERIFY(!job.data(2).isValid());
    QCOMPARE(ServiceObject::stateText(state), treeText);
}

void ServiceObjectTest::groupRunsItsOwnListAndLogsNothing()
{
    ScriptedTransport transport;
    transport.script.append({{1, hex("5003")}});
    transport.script.append({{1, hex("7f1122")}});
    UDSClient client(&transport);
    // The group is on the heap because deleting it is part of the test: it owns its entries and
    // frees them in its destructor.
    auto *group = new GroupServiceObject(QStringLiteral("Group"), 20);
    // A QPointer turns null when its object is deleted, which is how the last check sees that both
    // jobs are gone.
    QPointer<RawJob> first = new RawJob(&client, hex("1003"));
    QPointer<RawJob> second = new RawJob(&client, hex("1101"));
    group->append(first);
    // A null entry is kept and counted, giving size 3, but it is passed over during the run.
    group->append(nullptr);
    group->append(second);
    QCOMPARE(group->serviceId(), 0);
    QCOMPARE(group->interval(), 20);
    QCOMPARE(group->size(), 3);
    QByteArray response;
    // The second job gets the negative reply 7f1122 and ends Failed, yet the group returns 0 and
    // stays Stopped. Callers have to ask the entries for their results.
    QCOMPARE(group->sendCmd(response), 0); // the entries' results do not count
    QCOMPARE(transport.sent.size(), 2);
    QCOMPARE(second->state(), ServiceObject::Failed);
    QCOMPARE(group->state(), ServiceObject::Stopped);
    delete group;
    QVERIFY(!first && !second);
}

void ServiceObjectTest::suppressFlagRebuildsTheRequest()
{
    RawJob job(nullptr, hex("1003"));
    // Taken after construction, so builds made by the constructor do not count. Setting the flag
    // must cause exactly one more.
    const int before = job.builds;
    job.setSuppressPosRes(true);
    QVERIFY(job.suppressPosRes());
    QCOMPARE(job.builds, before + 1);
}

void ServiceObjectTest::logRecordCrossesThreadsByName()
{
    // A queued connection stores a copy of its argument and needs the type registered with Qt's
    // metatype system. Otherwise the signal is not delivered.
    QVERIFY(QMetaType::type("UdsLogFormat") != QMetaType::UnknownType);
    ScriptedTransport transport;
    UDSClient client(&transport);
    RawJob job(&client, QByteArray());
    QList<UdsLogFormat> got;
    QObject receiver;
    connect(&job, &UdsServiceObject::sigServiceLog, &receiver,
            [&got](const UdsLogFormat &r) { got.append(r); }, Qt::QueuedConnection);
    // The record is only queued at this point. It arrives when the wait below runs the event loop.
    job.logRequest();
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, kTryTimeoutMs);
    QCOMPARE(got.first().service, &job);
}

CORVANE_TEST_CLASS(ServiceObjectTest);

#include "tst_serviceobject.moc"
