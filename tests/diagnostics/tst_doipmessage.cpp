/*
 * Checks DoIP bytes on two levels: first the encoding functions, StreamBuffer and
 * parseAnnouncement, then DoIPClient handed raw bytes through parseReceivedData. Small helpers
 * build payloads from hex text and cut a stream into reads of a chosen size. Tables pair input
 * bytes with the expected messages, status, answers or notes, and the slot of the same name runs
 * once per row. Client tests that need an active routing call route() first and attach their
 * signal spies after it, so the activation itself is not counted. clientRoutingResponse goes
 * without route(), because activation is what it checks.
 */
#include "testregistry.h"

#include <diagnostics/doipclient.h>
#include <diagnostics/doipmessage.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

// fromHex skips characters that are not hex digits, so spaces in the literals only group fields. A
// mistyped character is skipped too and shortens the result.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The result is an 8-byte header, two 2-byte addresses and the UDS data: "62f190414243" gives 8 +
// 4 + 6 = 18 bytes. The left-over counts in the stream table build on this size.
QByteArray diag(quint16 source, const char *uds)
{
    return DoIP::diagnosticMessage(source, DoIP::DefaultTesterAddress, hex(uds));
}

// The full payload is 17 bytes of VIN, 2 of address (high byte first), 6, 6 and 2, together 33.
// Cutting from the end lets size choose which fields survive; a size above 33 still gives 33
// bytes.
QByteArray announcementPayload(int size, quint16 address = 0x10F0)
{
    QByteArray p = QByteArray("VINVINVINVINVIN17").leftJustified(17, 'X');
    p.append(char(address >> 8)).append(char(address & 0xFF));
    p += hex("a1a2a3a4a5a6") + hex("b1b2b3b4b5b6") + hex("0000");
    return p.left(size);
}

// Five payload bytes: the tester address, the entity address 0x1001 and the code 0x10, with no
// reserved bytes after it.
QByteArray routingResponse(quint16 tester = DoIP::DefaultTesterAddress)
{
    QByteArray payload;
    payload.append(char(tester >> 8)).append(char(tester & 0xFF));
    return DoIP::encode(DoIP::RoutingActivationResponse, payload + hex("100110"));
}

// A client whose routing to the ECU 0x1001 is active, as after the
// connection's activation.
void route(DoIPClient &client)
{
    // This must be the source address used in the rows that expect an answer, since a diagnostic
    // message from another source is reported as unexpected instead.
    client.setTargetAddress(0x1001);
    client.parseReceivedData(routingResponse());
    QVERIFY(client.isRoutingActive());
}

// Cuts bytes into pieces of `chunk` (0: one piece).
QList<QByteArray> cut(const QByteArray &bytes, int chunk)
{
    QList<QByteArray> pieces;
    if (chunk <= 0) {
        pieces << bytes;
        return pieces;
    }
    // mid() stops at the end of the data, so the last piece may be shorter: 13 bytes in chunks of
    // 5 give 5, 5 and 3.
    for (int at = 0; at < bytes.size(); at += chunk)
        pieces << bytes.mid(at, chunk);
    return pieces;
}

} // namespace

// DoIP messages as bytes: what the tester sends, and how a received stream
// is cut into messages whatever the peer announces.
class DoIPMessageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a table by its name, the test slot's name plus _data, so the two must be
    // renamed together.
    void encodesMessages_data();
    void encodesMessages();
    void cutsStreams_data();
    void cutsStreams();
    void readsAnnouncements_data();
    void readsAnnouncements();

    void clientHandlesStreams_data();
    void clientHandlesStreams();
    void clientRoutingResponse_data();
    void clientRoutingResponse();
    void clientClosesOnBrokenHeader_data();
    void clientClosesOnBrokenHeader();
    void answersEndingRouting_data();
    void answersEndingRouting();
};

void DoIPMessageTest::encodesMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");
    // The header is two version bytes, a 2-byte type and a 4-byte length that counts the payload
    // alone, hence zero for a request without payload.
    QTest::newRow("vehicle identification request")
        << DoIP::vehicleIdentificationRequest() << hex("02fd000100000000");
    // Length 0x0b is 11: 2 bytes of address, 1 of activation type, 4 zero bytes and 4 bytes of ff.
    QTest::newRow("routing activation of tester 0x0E80")
        << DoIP::routingActivationRequest(0x0E80)
        << hex("02fd0005 0000000b 0e80 00 00000000 ffffffff");
    QTest::newRow("read VIN from 0x1001")
        << DoIP::diagnosticMessage(0x0E80, 0x1001, hex("22f190"))
        << hex("02fd8001000000070e80100122f190");
    QTest::newRow("empty diagnostic message still carries addresses")
        << DoIP::diagnosticMessage(0x0E80, 0x1001, QByteArray()) << hex("02fd800100000004 0e801001");
}

void DoIPMessageTest::encodesMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    QCOMPARE(message.toHex(' '), expected.toHex(' '));
}

void DoIPMessageTest::cutsStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<int>>("types");
    // A value's type must match its column exactly, so the status enumerators go in as int and are
    // fetched as int.
    QTest::addColumn<int>("endStatus");
    QTest::addColumn<int>("leftOver");

    const QByteArray ack = DoIP::encode(DoIP::DiagnosticMessageAck, hex("10010e8000"));
    const QByteArray answer = diag(0x1001, "62f190414243");
    const int need = DoIP::StreamBuffer::NeedMore;
    QTest::newRow("one message") << answer << 0 << QList<int>{0x8001} << need << 0;
    QTest::newRow("two messages in one read")
        << ack + answer << 0 << QList<int>{0x8002, 0x8001} << need << 0;
    QTest::newRow("split at every byte")
        << ack + answer << 1 << QList<int>{0x8002, 0x8001} << need << 0;
    // Chunks of 5 end inside the 8-byte header, so its type and length fields arrive in separate
    // reads.
    QTest::newRow("split inside the header")
        << answer + answer << 5 << QList<int>{0x8001, 0x8001} << need << 0;
    QTest::newRow("truncated header waits") << answer.left(7) << 0 << QList<int>() << need << 7;
    // The first message is taken and the second keeps its 17 of 18 bytes, header included, in the
    // buffer until the rest arrives.
    QTest::newRow("truncated payload waits")
        << ack + answer.left(answer.size() - 1) << 0 << QList<int>{0x8002} << need
        << answer.size() - 1;
    QTest::newRow("zero length payload")
        << DoIP::encode(0x0007) << 0 << QList<int>{0x0007} << need << 0;
    // In 32 bits, 0xFFFFFFFF plus the 8 header bytes would wrap to 7, and the 10 bytes present
    // would then pass for a whole message.
    QTest::newRow("length 0xFFFFFFFF does not wrap")
        << hex("02fd8001ffffffff0e80") << 0 << QList<int>() << int(DoIP::StreamBuffer::Oversized)
        << 10;
    // 0x00010005 is 65541. Just the header is given, so the refusal must come from the length
    // field without waiting for any payload.
    QTest::newRow("length one above the maximum")
        << hex("02fd800100010005") << 0 << QList<int>() << int(DoIP::StreamBuffer::Oversized) << 8;
    QTest::newRow("message before an oversized one is still delivered")
        << answer + hex("02fd8001f0000000") << 3 << QList<int>{0x8001}
        << int(DoIP::StreamBuffer::Oversized) << 8;
    const int bad = DoIP::StreamBuffer::BadPattern;
    // The second byte must be the bitwise inverse of the first: 02 needs fd, not fc. All 12 bytes
    // stay pending because a refused header is not consumed.
    QTest::newRow("inverse that does not match") << hex("02fc800100000004 10010e80") << 0
                                                 << QList<int>() << bad << 12;
    // fb is the correct inverse of 04, so this row fails on the version number alone.
    QTest::newRow("version 4 is none we speak") << hex("04fb800100000004 10010e80") << 0
                                                << QList<int>() << bad << 12;
    QTest::newRow("version 0") << hex("00ff800100000000") << 0 << QList<int>() << bad << 8;
    // fd and 02 are inverses of each other, yet fd is no accepted version. With one byte per read,
    // the 8 bytes left over also show that the pattern is judged once the whole header is in, not
    // after two bytes.
    QTest::newRow("message before a wrong pattern is still delivered")
        << answer + hex("fd02800100000000") << 1 << QList<int>{0x8001} << bad << 8;
    QTest::newRow("version 1 (2010)") << hex("01fe000700000000") << 0 << QList<int>{0x0007} << need << 0;
    QTest::newRow("version 3 (2019)") << hex("03fc000700000000") << 0 << QList<int>{0x0007} << need << 0;
    // ff with its inverse 00 is accepted as a version next to 1, 2 and 3.
    QTest::newRow("default version of identification requests")
        << hex("ff00000100000000") << 0 << QList<int>{0x0001} << need << 0;
}

void DoIPMessageTest::cutsStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, chunk);
    QFETCH(QList<int>, types);
    QFETCH(int, endStatus);
    QFETCH(int, leftOver);

    DoIP::StreamBuffer buffer;
    QList<int> seen;
    // Offset in the stream where the next message should begin; it advances by the re-encoded
    // size, so a wrongly cut message makes the comparison fail.
    int at = 0;
    int status = DoIP::StreamBuffer::NeedMore;
    for (const QByteArray &piece : cut(stream, chunk)) {
        buffer.append(piece);
        DoIP::Message message;
        // One read can complete several messages, so the buffer is drained until it returns
        // something other than Complete. That last status is kept for the checks after the loop.
        while ((status = buffer.next(message)) == DoIP::StreamBuffer::Complete) {
            seen << message.type;
            // What came out is the stream itself, message for message (the
            // version bytes aside, which encode() writes as 02 FD).
            const QByteArray encoded = DoIP::encode(message.type, message.payload);
            // Both sides skip two bytes, which lets the rows with versions 1, 3 and ff compare
            // equal from the type field onwards.
            QCOMPARE(stream.mid(at + 2, encoded.size() - 2), encoded.mid(2));
            at += encoded.size();
        }
        // Stops feeding after a refusal, so status and the pending count are those of the moment
        // the header was refused.
        if (status == DoIP::StreamBuffer::Oversized || status == DoIP::StreamBuffer::BadPattern)
            break;
    }
    QCOMPARE(seen, types);
    QCOMPARE(status, endStatus);
    QCOMPARE(buffer.pending(), leftOver);
}

void DoIPMessageTest::readsAnnouncements_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("vinSize");
    QTest::addColumn<quint16>("address");
    QTest::addColumn<int>("gidSize");
    QTest::newRow("32 bytes: complete") << 32 << true << 17 << quint16(0x10F0) << 6;
    QTest::newRow("33 bytes with sync status") << 33 << true << 17 << quint16(0x10F0) << 6;
    // The fields with content end at 17 + 2 + 6 + 6 = 31 bytes, so all of them can be read, but
    // complete needs the 32nd byte as well.
    QTest::newRow("31 bytes: fields but incomplete") << 31 << false << 17 << quint16(0x10F0) << 6;
    // The 18th byte is half of the address. A partial field is not used, so the address reads as
    // 0.
    QTest::newRow("18 bytes: VIN only") << 18 << false << 17 << quint16(0) << 0;
    QTest::newRow("16 bytes: nothing") << 16 << false << 0 << quint16(0) << 0;
    QTest::newRow("empty") << 0 << false << 0 << quint16(0) << 0;
}

void DoIPMessageTest::readsAnnouncements()
{
    QFETCH(int, size);
    QFETCH(bool, complete);
    QFETCH(int, vinSize);
    QFETCH(quint16, address);
    QFETCH(int, gidSize);
    const DoIP::Announcement a = DoIP::parseAnnouncement(announcementPayload(size));
    QCOMPARE(a.complete, complete);
    QCOMPARE(a.vin.size(), vinSize);
    QCOMPARE(a.address(), address);
    QCOMPARE(a.gid.size(), gidSize);
}

void DoIPMessageTest::clientHandlesStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QStringList>("unexpected"); // the start of each note

    const QByteArray ack = DoIP::encode(DoIP::DiagnosticMessageAck, hex("10010e8000"));
    const QByteArray answer = diag(0x1001, "62f190414243");
    const QList<QByteArray> one{hex("62f190414243")};
    const QList<QByteArray> none;
    // The acknowledgement shows up in neither list: it is no answer and gives no note.
    QTest::newRow("acknowledgement and answer in one read") << ack + answer << 0 << one << QStringList();
    QTest::newRow("answer cut into three reads") << answer << 5 << one << QStringList();
    QTest::newRow("answer byte by byte") << ack + answer << 1 << one << QStringList();
    QTest::newRow("two answers in one read")
        << answer + diag(0x1001, "7f2278") << 0 << QList<QByteArray>{hex("62f190414243"), hex("7f2278")}
        << QStringList();
    // A valid answer follows the refused message here and in several rows below, which proves that
    // a refusal skips one message and leaves the stream in step.
    QTest::newRow("unknown type not taken")
        << DoIP::encode(0x4242, hex("0102")) + answer << 0 << one
        << QStringList{"DoIP payload type 0x4242 on the diagnostic connection"};
    QTest::newRow("announcement on the connection not taken")
        << DoIP::encode(DoIP::VehicleAnnouncement, announcementPayload(32)) << 0 << none
        << QStringList{"DoIP payload type 0x0004 on the diagnostic connection"};
    // The two addresses take 4 bytes, so 3 cannot hold them. Exactly 4, as in the next row, is a
    // valid message with empty data.
    QTest::newRow("diagnostic payload of 3 bytes not taken")
        << DoIP::encode(DoIP::DiagnosticMessage, hex("100100")) + answer << 0 << one
        << QStringList{"DoIP diagnostic message of 3 bytes"};
    QTest::newRow("empty UDS data is still an answer")
        << DoIP::encode(DoIP::DiagnosticMessage, hex("10010e80")) << 0 << QList<QByteArray>{QByteArray()}
        << QStringList();
    QTest::newRow("answer for another tester")
        << DoIP::diagnosticMessage(0x1001, 0x0E99, hex("62f190464f524745")) + answer << 0 << one
        << QStringList{"DoIP diagnostic message for tester 0x0E99, not this tester (0x0E80)"};
    QTest::newRow("answer from another ECU")
        << diag(0x2002, "62f190464f524745") + answer << 0 << one
        << QStringList{"DoIP diagnostic message from 0x2002, not the ECU asked (0x1001)"};
    QTest::newRow("routing response for another tester")
        << routingResponse(0x0E99) << 0 << none
        << QStringList{"DoIP routing activation response for tester 0x0E99"};
}

// A client whose routing is active, fed a TCP stream: what it takes as
// answers and what it reports as unexpected.
void DoIPMessageTest::clientHandlesStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, chunk);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QStringList, unexpected);

    DoIPClient client(nullptr, 0);
    route(client);
    QList<QByteArray> seen;
    QStringList notes;
    // No event loop runs in this test, so the checks below rely on the signal arriving while
    // parseReceivedData is still running.
    connect(&client, &UDSTPLayerBase::indication, this, [&](NetworkNotification_t n) {
        if (n.type == NetworkNotification_t::Unexpected) {
            notes << n.note;
            return;
        }
        QCOMPARE(n.id, quint32(0x1001));
        QCOMPARE(n.type, int(NetworkNotification_t::Data));
        seen << n.data;
    });
    for (const QByteArray &piece : cut(stream, chunk))
        client.parseReceivedData(piece);
    QCOMPARE(seen, answers);
    // Must come before the loop, which uses the index of notes to read unexpected.
    QCOMPARE(notes.size(), unexpected.size());
    for (int i = 0; i < notes.size(); ++i)
        QVERIFY2(notes.at(i).startsWith(unexpected.at(i)), qPrintable(notes.at(i)));
    // None of the refused messages may end the routing, not even a routing response meant for
    // another tester.
    QVERIFY(client.isRoutingActive());
}

void DoIPMessageTest::clientRoutingResponse_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("active");
    QTest::newRow("0x10 activates") << hex("0e80100110 00000000") << true;
    QTest::newRow("0x10 without reserved bytes") << hex("0e80100110") << true;
    QTest::newRow("0x00 unknown source refused") << hex("0e80100100 00000000") << false;
    QTest::newRow("0x11 confirmation pending refused") << hex("0e80100111 00000000") << false;
    // The response code is the fifth byte, so a payload of 4 bytes has none and cannot activate
    // anything.
    QTest::newRow("4 bytes dropped") << hex("0e801001") << false;
}

void DoIPMessageTest::clientRoutingResponse()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, active);
    DoIPClient client(nullptr, 0);
    QSignalSpy ready(&client, &DoIPClient::sigEntityIsReady);
    QSignalSpy deviceReady(&client, &DoIPClient::sigDeviceIsReady);
    client.parseReceivedData(DoIP::encode(DoIP::RoutingActivationResponse, payload));
    QCOMPARE(client.isRoutingActive(), active);
    QCOMPARE(deviceReady.count(), active ? 1 : 0);
    // For a refused or dropped response the number of emissions is left open, but none may report
    // readiness. Success must emit exactly once.
    for (const QList<QVariant> &emitted : ready)
        QCOMPARE(emitted.first().toBool(), active);
    if (active)
        QCOMPARE(ready.count(), 1);
}

void DoIPMessageTest::clientClosesOnBrokenHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("note");
    QTest::newRow("oversized length") << hex("02fd8001ffffffff")
                                      << QStringLiteral("above the maximum");
    // The length of 7 is acceptable, so the version pattern is the sole reason for refusal.
    QTest::newRow("wrong version pattern") << hex("02fc800100000007")
                                           << QStringLiteral("wrong version pattern");
}

// A header that cannot be trusted loses the stream: nothing after it is
// taken, the routing ends, and the header is reported.
void DoIPMessageTest::clientClosesOnBrokenHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, note);
    DoIPClient client(nullptr, 0);
    route(client);
    QSignalSpy indications(&client, &UDSTPLayerBase::indication);
    QSignalSpy ready(&client, &DoIPClient::sigEntityIsReady);
    // A valid answer follows in the same read. The single indication expected below shows that it
    // is discarded with the broken header.
    client.parseReceivedData(header + diag(0x1001, "62f190"));
    QCOMPARE(indications.count(), 1);
    const auto refused = indications.first().first().value<NetworkNotification_t>();
    QCOMPARE(refused.type, int(NetworkNotification_t::Unexpected));
    // The report carries the 8 header bytes and nothing of what came after them.
    QCOMPARE(refused.data, header);
    QVERIFY2(refused.note.contains(note), qPrintable(refused.note));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toBool(), false);
    QVERIFY(!client.isRoutingActive());
    // A fresh stream is read again from its start.
    route(client);
    // This can succeed only if the refused bytes are gone from the client's buffer; left there,
    // they would be read again as the next header.
    client.parseReceivedData(diag(0x1001, "62f190"));
    QCOMPARE(indications.count(), 2);
    QCOMPARE(indications.last().first().value<NetworkNotification_t>().type,
             int(NetworkNotification_t::Data));
}

void DoIPMessageTest::answersEndingRouting_data()
{
    QTest::addColumn<QByteArray>("uds");
    QTest::addColumn<bool>("routingEnds");
    QTest::newRow("programming session 50 02") << hex("5002 0032 01f4") << true;
    QTest::newRow("ECU reset 51 01") << hex("5101") << true;
    QTest::newRow("ECU reset with power-down time 51 04") << hex("510400") << true;
    // Same service as the 50 02 row but another session, so the second byte decides whether
    // routing ends.
    QTest::newRow("extended session 50 03 keeps routing") << hex("5003 0032 01f4") << false;
    // 7f marks a refusal, so the requested session was not entered, although service 10 is named
    // in the answer.
    QTest::newRow("refused programming session 7f 10 22") << hex("7f1022") << false;
    QTest::newRow("read VIN keeps routing") << hex("62f190 41") << false;
}

// A programming session or a reset ends the entity's routing: readiness is
// cleared, and the answer still reaches the UDS client.
void DoIPMessageTest::answersEndingRouting()
{
    QFETCH(QByteArray, uds);
    QFETCH(bool, routingEnds);
    DoIPClient client(nullptr, 0);
    route(client);
    QSignalSpy ready(&client, &DoIPClient::sigEntityIsReady);
    QSignalSpy indications(&client, &UDSTPLayerBase::indication);

    client.parseReceivedData(DoIP::diagnosticMessage(0x1001, 0x0E80, uds));
    QCOMPARE(indications.count(), 1);
    // The data must arrive unchanged in both cases, since ending the routing must not swallow the
    // answer that caused it.
    QCOMPARE(indications.first().first().value<NetworkNotification_t>().data, uds);
    QCOMPARE(client.isRoutingActive(), !routingEnds);
    // Readiness is signalled on a change only: one emission carrying false when routing ends, none
    // when it stays.
    QCOMPARE(ready.count(), routingEnds ? 1 : 0);
    if (routingEnds)
        QCOMPARE(ready.first().first().toBool(), false);
}

CORVANE_TEST_CLASS(DoIPMessageTest);

#include "tst_doipmessage.moc"
