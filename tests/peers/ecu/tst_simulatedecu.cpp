/*
 * Sends raw UDS requests to a simulated ECU and compares the raw answers, passing the time with
 * each request so that session timeouts, lockouts and busy periods need no waiting. The tests
 * build their own ECU, but within a test its session, unlock level, open transfer and memory carry
 * over from one request to the next, so the order of requests matters. Unlocking takes a seed
 * request followed by a key worked out from the seed the ECU last gave. The last test replaces
 * chosen requests by a repeatable stream of random ones and checks only the form of the answers.
 */
#include "testregistry.h"

#include <ecu/ecutable.h>
#include <ecu/simulatedecu.h>

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Literals written side by side are joined before they get here, which lets a request be split
// into its fields, such as address and length.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The last answer to a request, empty when there is none.
QByteArray ask(SimulatedEcu &ecu, const QByteArray &request, qint64 now = 0, bool functional = false)
{
    // Earlier replies, such as response pending, are dropped here; a test that cares about them
    // calls handle itself.
    const QList<SimulatedEcu::Reply> replies = ecu.handle(request, functional, now);
    return replies.isEmpty() ? QByteArray() : replies.last().data;
}

// Runs the steps of an example, keys included; returns the answer to the last.
QByteArray runSteps(SimulatedEcu &ecu, const QList<EcuTable::Step> &steps, qint64 now = 0)
{
    QByteArray answer;
    // Answers before the last are not checked, so a setup step that was refused shows only in what
    // the test asks afterwards.
    for (const EcuTable::Step &step : steps) {
        QByteArray request = step.request;
        // The key cannot be written into the table, as it depends on the seed from the step
        // before; the step holds just the service and sub-function, and the key is appended when
        // its turn comes.
        if (step.keyForLastSeed)
            request += EcuTable::securityKey(ecu.lastSeedLevel(), ecu.lastSeed());
        answer = ask(ecu, request, now);
    }
    return answer;
}

// A negative response is 7f, the service id of the request and the reason: negative(0x27, 0x35)
// gives 7f2735.
QByteArray negative(quint8 sid, quint8 nrc)
{
    return QByteArray().append(char(0x7F)).append(char(sid)).append(char(nrc));
}

} // namespace

// The simulated ECU as a UDS server, on a counted clock.
class SimulatedEcuTest : public QObject
{
    Q_OBJECT

private slots:
    void examplesOfTheTable_data();
    void examplesOfTheTable();
    void sessionFallsBackAfterS3_data();
    void sessionFallsBackAfterS3();
    void lockoutEndsAfterItsDelay();
    void seedOfAnUnlockedLevelIsZero();
    void suppressedAndFunctionalAnswers_data();
    void suppressedAndFunctionalAnswers();
    void pendingRoutineKeepsTheEcuBusy();
    void downloadThenUploadRoundTrip();
    void flashDownload();
    void clearedTroubleCodes();
    void writtenIdentifierSurvivesAReset();
    void anyRequestGetsAWellFormedAnswer_data();
    void anyRequestGetsAWellFormedAnswer();
};

void SimulatedEcuTest::examplesOfTheTable_data()
{
    // The row carries only an index into the table, so the example type does not have to be known
    // to the meta-type system.
    QTest::addColumn<int>("index");
    const QList<EcuTable::Example> &examples = EcuTable::examples();
    for (int i = 0; i < examples.size(); ++i)
        QTest::newRow(examples.at(i).name) << i;
}

void SimulatedEcuTest::examplesOfTheTable()
{
    QFETCH(int, index);
    const EcuTable::Example &example = EcuTable::examples().at(index);
    SimulatedEcu ecu;
    runSteps(ecu, example.setup);
    QByteArray request = example.request.request;
    // The request under test may need a key too, made from the seed that the setup left behind.
    if (example.request.keyForLastSeed)
        request += EcuTable::securityKey(ecu.lastSeedLevel(), ecu.lastSeed());
    const QByteArray answer = ask(ecu, request);
    // An nrc of 0 marks an example that expects a positive answer. Only its beginning is compared
    // then, while a negative answer has to match in full.
    if (example.nrc) {
        QCOMPARE(answer.toHex(), negative(quint8(request.at(0)), example.nrc).toHex());
    } else {
        QVERIFY2(answer.startsWith(example.positive),
                 qPrintable(answer.toHex() + " lacks " + example.positive.toHex()));
    }
}

void SimulatedEcuTest::sessionFallsBackAfterS3_data()
{
    QTest::addColumn<qint64>("lastRequest");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<int>("session");
    QTest::newRow("just before") << qint64(0) << qint64(EcuTable::S3Ms - 1) << int(EcuTable::ExtendedSession);
    QTest::newRow("at the timeout") << qint64(0) << qint64(EcuTable::S3Ms) << int(EcuTable::DefaultSession);
    // At S3Ms + 3000 the session request is too old, but the tester present at 4000 is only S3Ms -
    // 1000 old, so the session lasts only if that request restarted the timer.
    QTest::newRow("a tester present keeps it") << qint64(4000) << qint64(EcuTable::S3Ms + 3000)
                                               << int(EcuTable::ExtendedSession);
}

void SimulatedEcuTest::sessionFallsBackAfterS3()
{
    QFETCH(qint64, lastRequest);
    QFETCH(qint64, at);
    QFETCH(int, session);
    SimulatedEcu ecu;
    // After the session number come the two response times: 0x0032 is 50 ms, and 0x01f4 is 500
    // units of 10 ms.
    QCOMPARE(ask(ecu, hex("1003"), 0), hex("5003003201f4"));
    // A lastRequest of 0 means that the session request itself was the last one.
    if (lastRequest > 0)
        QCOMPARE(ask(ecu, hex("3e00"), lastRequest), hex("7e00"));
    QCOMPARE(int(ecu.session(at)), session);
    // Reading f186 returns the active session. The request arrives at the very time under test, so
    // it must not bring back a session that has already run out.
    QCOMPARE(ask(ecu, hex("22f186"), at), hex("62f186") + QByteArray(1, char(session)));
}

void SimulatedEcuTest::lockoutEndsAfterItsDelay()
{
    SimulatedEcu ecu;
    ask(ecu, hex("1003"));
    // Counts from 1 so that i * 100 is the time of the attempt. Each wrong key is preceded by its
    // own seed request, because a key without a seed would be refused for its sequence instead.
    for (int i = 1; i <= EcuTable::MaxKeyAttempts; ++i) {
        QVERIFY(ask(ecu, hex("2701"), i * 100).startsWith(hex("6701")));
        // The last permitted attempt already answers 0x36, too many attempts; the ones before it
        // get 0x35, invalid key.
        const quint8 nrc = i < EcuTable::MaxKeyAttempts ? 0x35 : 0x36;
        QCOMPARE(ask(ecu, hex("270200000000"), i * 100), negative(0x27, nrc));
    }
    // The delay runs from the last wrong key, which was sent at this time.
    const qint64 locked = EcuTable::MaxKeyAttempts * 100;
    // Tester presents keep the session while the delay runs.
    for (qint64 t = locked + 4000; t < locked + EcuTable::LockoutMs; t += 4000)
        ask(ecu, hex("3e00"), t);
    // One millisecond before the end a seed is still refused with 0x37; at the exact end it is
    // given again.
    QCOMPARE(ask(ecu, hex("2701"), locked + EcuTable::LockoutMs - 1), negative(0x27, 0x37));
    QVERIFY(ask(ecu, hex("2701"), locked + EcuTable::LockoutMs).startsWith(hex("6701")));
    const QByteArray key = EcuTable::securityKey(0x01, ecu.lastSeed());
    QCOMPARE(ask(ecu, hex("2702") + key, locked + EcuTable::LockoutMs), hex("6702"));
    // The level carries the number of the seed request, 0x01, not that of the key request, 0x02.
    QCOMPARE(int(ecu.unlockedLevel()), 0x01);
}

void SimulatedEcuTest::seedOfAnUnlockedLevelIsZero()
{
    SimulatedEcu ecu;
    runSteps(ecu, {{hex("1003"), false}, {hex("2701"), false}, {hex("2702"), true}});
    // A seed of zeros tells the tester that the level is already open. It does not count as a seed
    // waiting for its key, which is why the key sent next is out of sequence.
    QCOMPARE(ask(ecu, hex("2701")), hex("670100000000"));
    // A key without a seed is out of sequence.
    QCOMPARE(ask(ecu, hex("270211223344")), negative(0x27, 0x24));
}

void SimulatedEcuTest::suppressedAndFunctionalAnswers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("functional");
    QTest::addColumn<QByteArray>("answer");
    // 0x83 is session 0x03 with the top bit set, which asks for no positive answer. The next row
    // sets the same bit on session 0x04 and still gets its refusal.
    QTest::newRow("suppressed positive") << hex("1083") << false << QByteArray();
    QTest::newRow("suppressed, but negative") << hex("1084") << false << negative(0x10, 0x12);
    QTest::newRow("functional, supported") << hex("22f190") << true << hex("62f190") + "CORVANE0SIMECU001";
    // To a functional request the ECU keeps quiet about what it does not support: service,
    // sub-function or identifier. A wrong length is still reported, as a row below shows.
    QTest::newRow("functional, service not supported") << hex("2901") << true << QByteArray();
    QTest::newRow("functional, sub-function not supported") << hex("1004") << true << QByteArray();
    QTest::newRow("functional, unknown identifier") << hex("221234") << true << QByteArray();
    QTest::newRow("functional, wrong length still answered") << hex("10") << true << negative(0x10, 0x13);
    QTest::newRow("identifier never answered") << hex("220300") << false << QByteArray();
    // One silent identifier silences the whole request, although f190 alone would be answered.
    QTest::newRow("never answered among others") << hex("22f1900300") << false << QByteArray();
    QTest::newRow("empty request") << QByteArray() << false << QByteArray();
}

void SimulatedEcuTest::suppressedAndFunctionalAnswers()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, functional);
    QFETCH(QByteArray, answer);
    SimulatedEcu ecu;
    const QList<SimulatedEcu::Reply> replies = ecu.handle(request, functional, 0);
    // Counts the replies as well, so an empty reply is not mistaken for no reply.
    QCOMPARE(replies.size(), answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty())
        QCOMPARE(replies.first().data, answer);
    // Only the answer is suppressed, not the effect: the session must have changed all the same.
    if (request == hex("1083"))
        QCOMPARE(int(ecu.session(0)), int(EcuTable::ProgrammingSession) + 1); // extended
}

void SimulatedEcuTest::pendingRoutineKeepsTheEcuBusy()
{
    const EcuTable::Routine *routine = EcuTable::routine(0x0203);
    SimulatedEcu ecu;
    // Starts at 1000 rather than 0, so that a busy time counted from the clock's zero instead of
    // from the request would be noticed.
    const QList<SimulatedEcu::Reply> replies = ecu.handle(hex("31010203"), false, 1000);
    QCOMPARE(replies.size(), routine->pendingReplies + 1);
    for (int i = 0; i < routine->pendingReplies; ++i) {
        QCOMPARE(replies.at(i).data, negative(0x31, 0x78));
        // Delays count from the request, not from the reply before: the first pending reply is due
        // at once, the next after one interval. handle returns them all together and leaves the
        // spacing to the caller.
        QCOMPARE(replies.at(i).delayMs, i * routine->pendingIntervalMs);
    }
    const int done = routine->pendingReplies * routine->pendingIntervalMs;
    QCOMPARE(replies.last().delayMs, done);
    // Until the final answer is due, other requests get 0x21, busy; from that very millisecond on
    // they are served.
    QCOMPARE(ask(ecu, hex("3e00"), 1000 + done - 1), negative(0x3E, 0x21));
    QCOMPARE(ask(ecu, hex("3e00"), 1000 + done), hex("7e00"));
}

void SimulatedEcuTest::downloadThenUploadRoundTrip()
{
    SimulatedEcu ecu;
    runSteps(ecu, {{hex("1003"), false}, {hex("1002"), false}, {hex("2711"), false}, {hex("2712"), true}});
    QCOMPARE(int(ecu.unlockedLevel()), 0x11);

    QByteArray image(1100, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 3 + 1);
    // Format 44 means four bytes of address and four of length: 0x3000 and 0x44c, which is 1100.
    // The answer's 20 announces a two-byte block length, 0x0202 or 514.
    QCOMPARE(ask(ecu, hex("34004400003000" "0000044c")), hex("74200202"));
    // The block length includes the service id and the counter, so 514 leaves 512 data bytes, and
    // the image goes out as 512, 512 and 76 under counters 1 to 3.
    const int block = EcuTable::MaxBlockLength - 2;
    quint8 counter = 1;
    for (int at = 0; at < image.size(); at += block, ++counter) {
        const QByteArray request = hex("36") + QByteArray(1, char(counter)) + image.mid(at, block);
        QCOMPARE(ask(ecu, request), hex("76") + QByteArray(1, char(counter)));
        // The same block again (its answer was lost) is acknowledged, not written twice.
        QCOMPARE(ask(ecu, request), hex("76") + QByteArray(1, char(counter)));
    }
    // After block 3 the ECU can accept a repeated 3 or a new 4; 5 is neither and gets 0x73. The
    // transfer stays open, as the 37 that follows is still accepted.
    QCOMPARE(ask(ecu, hex("3605") + QByteArray(1, 'x')), negative(0x36, 0x73));
    QCOMPARE(ask(ecu, hex("37")), hex("77"));
    // A repeated block that had been written twice would have shifted the data behind it, and this
    // comparison would show it.
    QCOMPARE(ecu.memory().mid(0x3000, image.size()), image);
    QCOMPARE(ask(ecu, hex("3601aa")), negative(0x36, 0x24)); // no transfer open

    QCOMPARE(ask(ecu, hex("35004400003000" "0000044c")), hex("75200202"));
    QByteArray uploaded;
    // Has no count of its own: it asks for blocks until the ECU refuses one because the whole
    // length has been read. mid(2) strips the service id and the counter from each answer.
    for (quint8 c = 1;; ++c) {
        const QByteArray answer = ask(ecu, hex("36") + QByteArray(1, char(c)));
        if (!answer.startsWith(hex("76")))
            break;
        uploaded += answer.mid(2);
    }
    QCOMPARE(uploaded, image);
    QCOMPARE(ask(ecu, hex("37")), hex("77"));

    // Erasing takes the same level.
    QCOMPARE(ask(ecu, hex("3101ff00" "44" "00003000" "00000010")), hex("7101ff0000"));
    // The erase request named 0x10 bytes from 0x3000, and erased memory reads as ff.
    QCOMPARE(ecu.memory().mid(0x3000, 16), QByteArray(16, char(0xFF)));
}

// The program flash takes downloads in blocks of 1024 data bytes, never an
// upload, and nothing past its end.
void SimulatedEcuTest::flashDownload()
{
    SimulatedEcu ecu;
    runSteps(ecu, {{hex("1003"), false}, {hex("1002"), false}, {hex("2711"), false}, {hex("2712"), true}});
    QVERIFY(ecu.flash().isEmpty());
    QCOMPARE(ask(ecu, hex("35004408000000" "00000010")), negative(0x35, 0x31));
    // One byte at 0x08200000, the first address past the end. The next request starts inside but
    // needs 0x11 bytes from 0x081ffff0, which ends at 0x08200001, one byte too far.
    QCOMPARE(ask(ecu, hex("34004408200000" "00000001")), negative(0x34, 0x31));
    QCOMPARE(ask(ecu, hex("340044081ffff0" "00000011")), negative(0x34, 0x31));

    QByteArray image(2000, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 5 + 3);
    // 0x7d0 is 2000 bytes. The block length 0x0402 is 1026, of which 1024 are data.
    QCOMPARE(ask(ecu, hex("34004408000100" "000007d0")), hex("74200402"));
    // One byte too many is refused for its length and must not use up counter 1, because the next
    // request sends block 1 again in its proper size.
    QCOMPARE(ask(ecu, hex("3601") + image.left(1025)), negative(0x36, 0x13));
    QCOMPARE(ask(ecu, hex("3601") + image.left(1024)), hex("7601"));
    QCOMPARE(ask(ecu, hex("3602") + image.mid(1024)), hex("7602"));
    QCOMPARE(ask(ecu, hex("37")), hex("77"));
    // The first download brings the flash into being at full size, not just the image: address
    // 0x08000100 lies at offset 0x100, and the bytes before it read as erased.
    QCOMPARE(ecu.flash().size(), int(EcuTable::FlashSize));
    QCOMPARE(ecu.flash().mid(0x100, image.size()), image);
    QCOMPARE(ecu.flash().left(0x100), QByteArray(0x100, char(0xFF)));
    ecu.powerOn();
    QVERIFY(ecu.flash().isEmpty());
}

void SimulatedEcuTest::clearedTroubleCodes()
{
    SimulatedEcu ecu;
    // Clears the single code 010117. Of the remaining codes only c07388, with status 2f, has bit
    // 08 of the mask set.
    QCOMPARE(ask(ecu, hex("14010117")), hex("54"));
    QCOMPARE(ask(ecu, hex("190208")), hex("5902ff" "c073882f"));
    QCOMPARE(ask(ecu, hex("14ffffff")), hex("54"));
    // Clearing does not remove codes: three are still counted. Their status 0x50 has no bit in
    // common with 08, so the same query as before now lists none.
    QCOMPARE(ask(ecu, hex("1901ff")), hex("5901ff01" "0003")); // all 0x50 now
    QCOMPARE(ask(ecu, hex("190208")), hex("5902ff"));
    // The answer ends after the code and its status: the snapshot record that was asked for is
    // gone as well.
    QCOMPARE(ask(ecu, hex("190401011701")), hex("590401011750"));
    QCOMPARE(ask(ecu, hex("14123456")), negative(0x14, 0x31));
}

void SimulatedEcuTest::writtenIdentifierSurvivesAReset()
{
    SimulatedEcu ecu;
    runSteps(ecu, {{hex("1003"), false}, {hex("2701"), false}, {hex("2702"), true}});
    QCOMPARE(ask(ecu, hex("2ef190") + "CORVANE0SIMECU999"), hex("6ef190"));
    QCOMPARE(ask(ecu, hex("1101")), hex("5101"));
    // The reset locks the ECU again but keeps the written identifier; powerOn below brings back
    // the initial one. Use powerOn where a test needs a fresh ECU.
    QCOMPARE(int(ecu.unlockedLevel()), 0);
    QCOMPARE(ask(ecu, hex("22f190")), hex("62f190") + "CORVANE0SIMECU999");
    ecu.powerOn();
    QCOMPARE(ask(ecu, hex("22f190")), hex("62f190") + "CORVANE0SIMECU001");
}

void SimulatedEcuTest::anyRequestGetsAWellFormedAnswer_data()
{
    QTest::addColumn<int>("session");
    QTest::newRow("default session") << int(EcuTable::DefaultSession);
    QTest::newRow("extended session") << int(EcuTable::ExtendedSession);
    QTest::newRow("programming, unlocked") << int(EcuTable::ProgrammingSession);
}

// Malformed requests of every service: an answer that names the request's
// service (or none), never a crash or a read past the request.
void SimulatedEcuTest::anyRequestGetsAWellFormedAnswer()
{
    QFETCH(int, session);
    SimulatedEcu ecu;
    QList<EcuTable::Step> setup;
    if (session == EcuTable::ExtendedSession)
        setup = {{hex("1003"), false}};
    if (session == EcuTable::ProgrammingSession)
        setup = {{hex("1003"), false}, {hex("1002"), false}, {hex("2711"), false}, {hex("2712"), true}};
    // A fixed seed gives the same requests in each run, so a failure can be repeated.
    QRandomGenerator random(0xC0FFEE);
    qint64 now = 0;
    for (int round = 0; round < 6000; ++round) {
        // Random requests can change the session or lock the ECU, so it is put back into the row's
        // state every 200 rounds. The setup runs at the current time; at time 0 its session could
        // have timed out already.
        if (round % 200 == 0) {
            ecu.powerOn();
            runSteps(ecu, setup, now);
        }
        // bounded leaves out its upper limit, so sizes run from 1 to 8, and to 40 in every third
        // round. A request is never empty, which the reads of byte 0 below rely on.
        const int size = 1 + int(random.bounded(round % 3 == 0 ? 40u : 8u));
        QByteArray request(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            request[i] = char(random.bounded(256u));
        // The 3000 even rounds go through the 256 service ids more than eleven times; odd rounds
        // keep a random first byte.
        if (round % 2 == 0)
            request[0] = char(round / 2 % 256); // every service id in turn
        const quint8 sid = quint8(request.at(0));
        now += 10;
        for (const SimulatedEcu::Reply &reply : ecu.handle(request, round % 5 == 0, now)) {
            QVERIFY(!reply.data.isEmpty());
            // 4095 bytes is the most that an ISO-TP message with a 12-bit length can carry.
            QVERIFY(reply.data.size() <= 4095);
            if (quint8(reply.data.at(0)) == 0x7F) {
                QCOMPARE(reply.data.size(), 3);
                QCOMPARE(quint8(reply.data.at(1)), sid);
            } else {
                // A positive answer starts with the service id plus 0x40, as 22 is answered by 62.
                // The cast wraps the sum to one byte for ids from 0xc0 up.
                QCOMPARE(quint8(reply.data.at(0)), quint8(sid + 0x40));
            }
        }
    }
}

CORVANE_TEST_CLASS(SimulatedEcuTest);

#include "tst_simulatedecu.moc"
