/*
 * Checks three functions of UdsAnswers on plain byte arrays, with no device or transport: whether
 * an answer belongs to a request, whether it carries a zero seed, and how long a positive answer
 * must be at least. Each slot ending in _data fills a table, and Qt Test runs the slot of the same
 * name once per row, so column names and types have to agree between the two. The rows are the
 * specification here: a changed rule shows up as the named row that fails.
 */
#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/udsanswers.h>

#include <QtTest>

using namespace UdsTestSupport;

// Which answer belongs to which request, as ISO 14229-1 has the answer echo
// its request.
class UdsAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void echoes_data();
    void echoes();
    void zeroSeed_data();
    void zeroSeed();
    void shortestPositiveAnswer_data();
    void shortestPositiveAnswer();
};

// A positive answer starts with the request's service identifier plus 0x40, so 22 is answered by
// 62. After it come the echoed bytes, whose number depends on the service: one for a sub-function,
// two for a data identifier, three for a routine.
void UdsAnswersTest::echoes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("answers");

    // One row that matches and one that does not for every service whose
    // answer echoes something.
    QTest::newRow("$10 session type") << hex("1003") << hex("5003003201f4") << true;
    QTest::newRow("$10 another session") << hex("1003") << hex("5002003201f4") << false;
    // 83 is session type 03 with the suppress bit 0x80 set; the bit must be masked off before 03
    // is compared with 03.
    QTest::newRow("$10 suppress bit is not echoed") << hex("1083") << hex("5003003201f4") << true;
    QTest::newRow("$11 reset type") << hex("1101") << hex("5101") << true;
    QTest::newRow("$11 another reset") << hex("1101") << hex("5103") << false;
    QTest::newRow("$19 report type") << hex("1902ff") << hex("5902ff") << true;
    QTest::newRow("$19 another report") << hex("1902ff") << hex("590a") << false;
    QTest::newRow("$22 data identifier") << hex("22f18c") << hex("62f18c3132") << true;
    QTest::newRow("$22 a copy for another DID") << hex("22f18c") << hex("62f1903132") << false;
    // The answer reads f190, 31, f18c, 32. Where the second identifier stands depends on the
    // length of the first one's data, so only the first can be compared.
    QTest::newRow("$22 several DIDs: the first is echoed") << hex("22f190f18c") << hex("62f19031f18c32") << true;
    QTest::newRow("$24 data identifier") << hex("24f190") << hex("64f19001") << true;
    QTest::newRow("$24 another DID") << hex("24f190") << hex("64f18c01") << false;
    QTest::newRow("$27 access type") << hex("2701") << hex("670111223344") << true;
    QTest::newRow("$27 the answer to a key") << hex("2701") << hex("6702") << false;
    // 82 without the suppress bit is 02. The key bytes aa bb are not echoed.
    QTest::newRow("$27 key with suppress bit") << hex("2782aabb") << hex("6702") << true;
    QTest::newRow("$28 control type") << hex("280301") << hex("6803") << true;
    QTest::newRow("$28 another control type") << hex("280301") << hex("6800") << false;
    QTest::newRow("$29 authentication task") << hex("2908") << hex("6908") << true;
    QTest::newRow("$2C definition type") << hex("2c03f300") << hex("6c03f300") << true;
    QTest::newRow("$2C another definition") << hex("2c03f300") << hex("6c01f300") << false;
    QTest::newRow("$2E data identifier") << hex("2ef19041") << hex("6ef190") << true;
    QTest::newRow("$2E another DID") << hex("2ef19041") << hex("6ef18c") << false;
    QTest::newRow("$2F data identifier") << hex("2f010003") << hex("6f010003") << true;
    QTest::newRow("$2F another DID") << hex("2f010003") << hex("6f020003") << false;
    // 01 02 03 is echoed; the final 00 is the routine's own data and takes no part.
    QTest::newRow("$31 routine") << hex("31010203") << hex("7101020300") << true;
    QTest::newRow("$31 another routine") << hex("31010203") << hex("7101020400") << false;
    QTest::newRow("$31 another control type") << hex("31010203") << hex("7103020300") << false;
    QTest::newRow("$31 suppress bit is not echoed") << hex("31810203") << hex("71010203") << true;
    QTest::newRow("$36 block counter") << hex("3602aabb") << hex("7602") << true;
    // A late answer to block 1 must not pass as the answer to block 2.
    QTest::newRow("$36 the previous block") << hex("3602aabb") << hex("7601") << false;
    QTest::newRow("$38 mode of operation") << hex("380100") << hex("7801") << true;
    // The last byte is 01 in the answer and aa in the request, and the two still match: it is not
    // compared.
    QTest::newRow("$3D format identifier") << hex("3d1420001000aa") << hex("7d142000100001") << true;
    QTest::newRow("$3D another format") << hex("3d1420001000aa") << hex("7d2400001000") << false;
    QTest::newRow("$3E zero sub-function") << hex("3e00") << hex("7e00") << true;
    QTest::newRow("$3E another sub-function") << hex("3e00") << hex("7e01") << false;
    // The identifiers from 0x83 up follow the same rule: 83 plus 40 is c3.
    QTest::newRow("$83 access type") << hex("8301") << hex("c301") << true;
    QTest::newRow("$85 DTC setting type") << hex("8502") << hex("c502") << true;
    QTest::newRow("$85 the other setting") << hex("8502") << hex("c501") << false;
    QTest::newRow("$85 suppress bit is not echoed") << hex("8582") << hex("c502") << true;
    QTest::newRow("$86 event type") << hex("8605") << hex("c605") << true;
    QTest::newRow("$87 link control type") << hex("870113") << hex("c701") << true;

    // Services that echo nothing: the service identifier decides.
    QTest::newRow("$14 clear") << hex("14ffffff") << hex("54") << true;
    // The 20 after 74 describes the size of the block length that follows. Comparing it with the
    // request's 00 would refuse a proper answer.
    QTest::newRow("$34 download") << hex("34004420001000") << hex("74200fff") << true;
    QTest::newRow("$37 exit") << hex("37") << hex("77") << true;

    // Negative answers name the service only.
    QTest::newRow("negative of the service") << hex("22f18c") << hex("7f2231") << true;
    QTest::newRow("pending of the service") << hex("31010203") << hex("7f3178") << true;
    // The same bytes as in the row above, but they name service 31, so a tester present sent
    // beside a pending routine does not take them as its own.
    QTest::newRow("negative of another service") << hex("3e00") << hex("7f3178") << false;
    QTest::newRow("another service") << hex("3e00") << hex("7101020300") << false;

    // Bytes missing on either side are not compared.
    QTest::newRow("one-byte answer") << hex("3e00") << hex("7e") << true;
    QTest::newRow("request without its DID") << hex("22") << hex("62f190") << true;
    QTest::newRow("answer cut within the routine id") << hex("31010203") << hex("710102") << true;
    // Being short is no excuse: 03 is present and differs from the request's 02.
    QTest::newRow("cut where it differs") << hex("31010203") << hex("710103") << false;
    // The service byte itself cannot be left out: with either side empty there is no match.
    QTest::newRow("empty answer") << hex("3e00") << QByteArray() << false;
    QTest::newRow("no request") << QByteArray() << hex("7e00") << false;
}

void UdsAnswersTest::echoes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(bool, answers);
    QCOMPARE(UdsAnswers::answers(request, answer), answers);
}

// A zero seed needs service 67, an odd access type, which stands for a seed request, and at least
// one seed byte, all of them 00.
void UdsAnswersTest::zeroSeed_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("zero");

    QTest::newRow("all-zero seed") << hex("670100000000") << true;
    QTest::newRow("zero seed of the programming level") << hex("67110000") << true;
    QTest::newRow("a seed") << hex("670100000100") << false;
    // Type 02 is even and so answers a key; the 00 behind it is no seed.
    QTest::newRow("answer to a key") << hex("670200") << false;
    // "All bytes are zero" would hold for no bytes too, so the empty seed has to be excluded on
    // its own.
    QTest::newRow("no seed bytes") << hex("6701") << false;
    QTest::newRow("negative") << hex("7f2700") << false;
    QTest::newRow("another service") << hex("620100000000") << false;
}

void UdsAnswersTest::zeroSeed()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, zero);
    QCOMPARE(UdsAnswers::isZeroSeed(answer), zero);
}

// The result is a least length, not the length of the answer given: many rows pass an answer that
// is shorter than the number expected.
void UdsAnswersTest::shortestPositiveAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    // The fewest bytes the answer needs; 0 when it is no positive answer to
    // the request's service.
    QTest::addColumn<int>("needed");

    QTest::newRow("$22: DID and one data byte") << hex("22f190") << hex("62f1") << 4;
    // The answer has 7 bytes, yet 4 are enough: 62, the first identifier and one data byte.
    QTest::newRow("$22 of two DIDs: the first one's") << hex("22f190f191") << hex("62f19041f19142") << 4;
    QTest::newRow("$10: the echoed session type") << hex("1083") << hex("50") << 2;
    QTest::newRow("$11 reset type") << hex("1101") << hex("5101") << 2;
    QTest::newRow("$31: control type and routine id") << hex("31010203") << hex("710102") << 4;
    QTest::newRow("$2E: the DID") << hex("2ef19041") << hex("6ef190") << 3;
    // 67, the access type and one seed byte make 3. The key in the next row gets no data back,
    // which leaves 2.
    QTest::newRow("$27 seed request: a seed") << hex("2701") << hex("6701") << 3;
    QTest::newRow("$27 key: no data") << hex("2702aabb") << hex("6702") << 2;
    // Nothing is echoed, so 63 and one byte suffice; the size in the request does not raise the
    // minimum.
    QTest::newRow("$23: memory data") << hex("23120000ff") << hex("63") << 2;
    QTest::newRow("$24: a scaling byte") << hex("24f190") << hex("64f190") << 4;
    // The high nibble of 20 announces a block length of 2 bytes: 74, 20 and those two make 4.
    QTest::newRow("$34: block length of the format's size")
        << hex("3400440000000000001000") << hex("742004") << 4;
    // With the format byte still missing, one byte of block length is assumed: 1 + 1 + 1 = 3.
    QTest::newRow("$34 without the format byte") << hex("34004400") << hex("74") << 3;
    // 59, the report type, mask and format are 4 bytes, and the count takes 2 more.
    QTest::newRow("$19 01: mask, format, count") << hex("190108") << hex("5901ff") << 6;
    // No DTC has to follow the mask, since a report may find none.
    QTest::newRow("$19 02: the availability mask") << hex("1902ff") << hex("5902") << 3;
    // 59 and 04, three bytes of DTC and one of status: 2 + 3 + 1 = 6.
    QTest::newRow("$19 04: DTC and status") << hex("1904123456ff") << hex("5904123456") << 6;
    QTest::newRow("$19 14: no data needed") << hex("1914") << hex("5914") << 2;
    QTest::newRow("$3E: the zero sub-function") << hex("3e80") << hex("7e00") << 2;
    QTest::newRow("$85 no echo of the suppress bit") << hex("8582") << hex("c502") << 2;
    // No identifier in the request means none is counted, leaving 62 and one data byte.
    QTest::newRow("request without its DID") << hex("22") << hex("62") << 2;
    // 0 means "not a positive answer to this request", so a caller must not read it as a length
    // that every answer reaches.
    QTest::newRow("negative answer") << hex("22f190") << hex("7f2231") << 0;
    QTest::newRow("answer of another service") << hex("22f190") << hex("6e") << 0;
    QTest::newRow("no request") << QByteArray() << hex("62") << 0;
    QTest::newRow("no answer") << hex("22f190") << QByteArray() << 0;
}

void UdsAnswersTest::shortestPositiveAnswer()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, needed);
    QCOMPARE(UdsAnswers::shortestPositiveAnswer(request, answer), needed);
}

CORVANE_TEST_CLASS(UdsAnswersTest);

#include "tst_udsanswers.moc"
