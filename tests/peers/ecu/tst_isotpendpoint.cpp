/*
 * Exercises an ISO 15765-2 endpoint with raw frames and no bus: time is passed into each send,
 * receiveFrame and poll call, so timeouts and separation times run in simulated time. In the table
 * tests a harness feeds timed frames in, and its sinks turn what the endpoint sends or reports
 * into lists that are compared with the row's expectations. Later tests wire endpoints by hand,
 * once as a pair exchanging frames through a queue and once as a lone sender polled at uneven
 * times. The sinks only record, so the loops decide when an endpoint sees the next frame or poll.
 */
#include "testregistry.h"

#include <ecu/isotpendpoint.h>

#include <QtTest>

namespace {

// Runs one endpoint on a millisecond counter (the endpoint counts
// microseconds): frames arrive at their times, poll runs every millisecond,
// and what the endpoint sends is written down as "time:hex" ("fc" marks its
// flow control frames).
struct Harness
{
    // The sinks capture this, so a harness has to stay where it was built and must not be copied.
    // A send made before run is stamped 0, because now starts at 0.
    explicit Harness(const IsoTpSettings &settings)
        : endpoint(settings)
    {
        endpoint.setFrameSink([this](const QByteArray &payload, bool flowControl) {
            out.append(QStringLiteral("%1:%2%3").arg(now).arg(QString::fromLatin1(payload.toHex()),
                                                           flowControl ? QStringLiteral(" fc") : QString()));
        });
        endpoint.setMessageSink([this](const QByteArray &m) { messages.append(m); });
        endpoint.setSendResultSink([this](IsoTpEndpoint::Result r) { results.append(int(r)); });
        endpoint.setReceiveErrorSink([this](IsoTpEndpoint::Result r) { errors.append(int(r)); });
    }

    // Inputs "time:hex" in time order; runs until `until`.
    void run(const QStringList &inputs, qint64 until)
    {
        int next = 0;
        for (now = 0; now <= until; ++now) {
            // A loop rather than a single test, so that several inputs with the same time all
            // arrive in that millisecond. An input out of time order is never matched and holds
            // back those after it.
            while (next < inputs.size() && inputs.at(next).section(':', 0, 0).toLongLong() == now) {
                // Frames go in before the poll of the same millisecond, which is why a flow
                // control at 2 can bring out a consecutive frame also stamped 2.
                endpoint.receiveFrame(QByteArray::fromHex(inputs.at(next).section(':', 1).toLatin1()), now * 1000);
                ++next;
            }
            endpoint.poll(now * 1000);
        }
    }

    IsoTpEndpoint endpoint;
    // Milliseconds. After run it stands at until + 1, since the last millisecond is polled too.
    qint64 now = 0;
    QStringList out;
    QList<QByteArray> messages;
    QList<int> results;
    QList<int> errors;
};

// Data frames and flow control get different padding bytes, so an expected frame such as
// 3000005555555555 also shows which of the two was used.
IsoTpSettings plain()
{
    IsoTpSettings s;
    s.paddingValue = 0xCC;
    s.flowControlPaddingValue = 0x55;
    return s;
}

// Byte i holds i mod 256, so the expected frames can be read off: a message of 10 is 00 to 09, six
// bytes in the first frame 100a000102030405 and four in 2106070809.
QByteArray counting(int size)
{
    QByteArray m(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        m[i] = char(i & 0xFF);
    return m;
}

} // namespace

// Needed for settings to travel in a test table column; it has to stand outside the namespaces and
// before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(IsoTpSettings)

using Result = IsoTpEndpoint::Result;

// The ISO 15765-2 endpoint, frame by frame on a counted clock.
class IsoTpEndpointTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs its partner once per row, so each
    // row starts with a new endpoint.
    void receiving_data();
    void receiving();
    void sending_data();
    void sending();
    void refusedSends();
    void endpointsTalkToEachOther_data();
    void endpointsTalkToEachOther();
    void consecutiveFramesNeverBeforeStMin_data();
    void consecutiveFramesNeverBeforeStMin();
};

void IsoTpEndpointTest::receiving_data()
{
    QTest::addColumn<IsoTpSettings>("settings");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("message"); // empty: none delivered
    QTest::addColumn<int>("error");          // -1: none

    const IsoTpSettings s = plain();
    // The first byte gives a length of 3: 22f190 is the message and the aa bytes behind it are
    // dropped as padding.
    QTest::newRow("single frame") << s << QStringList{"0:0322f190aaaaaaaa"} << QStringList{}
                                  << QByteArray::fromHex("22f190") << -1;
    QTest::newRow("single frame of length 0 is ignored") << s << QStringList{"0:00aabbcc"}
                                                         << QStringList{} << QByteArray() << -1;
    QTest::newRow("single frame of length 8 is ignored") << s << QStringList{"0:080102030405060708"}
                                                         << QStringList{} << QByteArray() << -1;
    QTest::newRow("single frame shorter than its length") << s << QStringList{"0:0522f1"} << QStringList{}
                                                          << QByteArray() << -1;
    // Length 0x00a is 10: six bytes come with the first frame, four with the consecutive frame,
    // and the trailing cc bytes are cut off.
    QTest::newRow("first and consecutive frames")
        << s << QStringList{"0:100a000102030405", "1:2106070809cccccc"}
        << QStringList{"0:3000005555555555 fc"} << counting(10) << -1;
    // 0x1b is 27 bytes, that is 6 + 7 + 7 + 7. The second consecutive frame fills the block at 7
    // and brings the next flow control; the third completes the message, so no flow control
    // follows it. The bytes 30 02 05 carry the block size and STmin set here.
    IsoTpSettings blocks = s;
    blocks.blockSize = 2;
    blocks.stMin = 5;
    QTest::newRow("flow control after each block")
        << blocks
        << QStringList{"0:101b000102030405", "1:21060708090a0b0c", "7:220d0e0f10111213",
                       "13:231415161718191a"}
        << QStringList{"0:3002055555555555 fc", "7:3002055555555555 fc"} << counting(27) << -1;
    QTest::newRow("wrong sequence number gives up")
        << s << QStringList{"0:100a000102030405", "1:2206070809"} << QStringList{"0:3000005555555555 fc"}
        << QByteArray() << int(Result::WrongSequenceNumber);
    // 0x065 is 101, one more than accepted. The refusal goes to the sender as flow status 2, and
    // no receive error is reported on this side.
    IsoTpSettings small = s;
    small.maxLength = 100;
    QTest::newRow("longer than accepted: overflow") << small << QStringList{"0:1065000102030405"}
                                                    << QStringList{"0:3200005555555555 fc"} << QByteArray() << -1;
    QTest::newRow("first frame cut short is ignored") << s << QStringList{"0:100a0001"} << QStringList{}
                                                      << QByteArray() << -1;
    // Seven bytes fit a single frame, so a first frame that announces them draws no flow control.
    // The sending table shows the other side of the limit: 8 bytes go out with a first frame.
    QTest::newRow("first frame of a single frame's length is ignored")
        << s << QStringList{"0:1007000102030405"} << QStringList{} << QByteArray() << -1;
    QTest::newRow("consecutive frame alone is ignored") << s << QStringList{"0:2101020304050607"}
                                                        << QStringList{} << QByteArray() << -1;
    // The short 21 at 1 must not advance the sequence number, or the full 21 at 2 would count as
    // wrong. The last frame needs only the 3 bytes still outstanding (16 - 6 - 7), so its four
    // bytes are enough.
    QTest::newRow("consecutive frame cut short is not taken")
        << s << QStringList{"0:1010000102030405", "1:210607", "2:21060708090a0b0c", "3:220d0e0f"}
        << QStringList{"0:3000005555555555 fc"} << counting(16) << -1;
    QTest::newRow("sender stops: N_Cr gives up after 1000 ms")
        << s << QStringList{"0:1010000102030405", "1:21060708090a0b0c"} << QStringList{"0:3000005555555555 fc"}
        << QByteArray() << int(Result::ConsecutiveTimeout);
    // Two things are expected at once: the unfinished message is reported as aborted, and the new
    // one is still delivered.
    QTest::newRow("a new single frame replaces an unfinished message")
        << s << QStringList{"0:1010000102030405", "1:023e00"} << QStringList{"0:3000005555555555 fc"}
        << QByteArray::fromHex("3e00") << int(Result::Aborted);
    // The frame that starts with f0 leaves no trace; the one with f1 loses that byte before it is
    // read as a single frame of two bytes.
    IsoTpSettings extension = s;
    extension.rxExtension = 0xF1;
    QTest::newRow("extension byte checked and removed")
        << extension << QStringList{"0:f0023e00", "1:f1023e01"} << QStringList{} << QByteArray::fromHex("3e01")
        << -1;
    // Two waits 10 ms apart, at 0 and 10, put the clear to send at 20; the sender's frame at 21
    // comes after it.
    IsoTpSettings waits = s;
    waits.flowControlWaits = 2;
    waits.waitMs = 10;
    QTest::newRow("wait frames before clear to send")
        << waits << QStringList{"0:100a000102030405", "21:2106070809"}
        << QStringList{"0:3100005555555555 fc", "10:3100005555555555 fc", "20:3000005555555555 fc"}
        << counting(10) << -1;
}

void IsoTpEndpointTest::receiving()
{
    QFETCH(IsoTpSettings, settings);
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, message);
    QFETCH(int, error);

    Harness h(settings);
    // Long enough for the 1000 ms timeout counted from a frame at 1 to run out.
    h.run(inputs, 1500);
    QCOMPARE(h.out, sent);
    QCOMPARE(h.messages, message.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{message});
    QCOMPARE(h.errors, error < 0 ? QList<int>{} : QList<int>{error});
    // Whatever the row did, the endpoint must end idle with no timer left; a deadline of -1 means
    // that nothing is due.
    QVERIFY(!h.endpoint.isReceiving());
    QCOMPARE(h.endpoint.nextDeadline(), qint64(-1));
}

void IsoTpEndpointTest::sending_data()
{
    QTest::addColumn<IsoTpSettings>("settings");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("inputs");   // flow control from the receiver
    QTest::addColumn<QStringList>("sent");     // "time:first byte" of each frame
    QTest::addColumn<int>("result");

    const IsoTpSettings s = plain();
    QTest::newRow("single frame") << s << 7 << QStringList{} << QStringList{"0:07"} << int(Result::Ok);
    QTest::newRow("no flow control: N_Bs gives up after 1000 ms")
        << s << 8 << QStringList{} << QStringList{"0:10"} << int(Result::FlowControlTimeout);
    QTest::newRow("overflow") << s << 100 << QStringList{"3:320000"} << QStringList{"0:10"}
                              << int(Result::Overflow);
    QTest::newRow("invalid flow status") << s << 100 << QStringList{"3:330000"} << QStringList{"0:10"}
                                         << int(Result::InvalidFlowStatus);
    // 20 bytes are 6 + 7 + 7. With STmin 0 and no block limit, both consecutive frames leave in
    // the millisecond of the flow control.
    QTest::newRow("clear to send at once") << s << 20 << QStringList{"2:300000"}
                                           << QStringList{"0:10", "2:21", "2:22"} << int(Result::Ok);
    QTest::newRow("STmin 10 ms between consecutive frames")
        << s << 27 << QStringList{"2:30000a"} << QStringList{"0:10", "2:21", "12:22", "22:23"} << int(Result::Ok);
    // 0xf5 stands for 500 us, so the second frame is due at 2.5 ms and the poll at 3 is the first
    // to find it due.
    QTest::newRow("STmin of 500 us: the next millisecond's poll")
        << s << 20 << QStringList{"2:3000f5"} << QStringList{"0:10", "2:21", "3:22"} << int(Result::Ok);
    QTest::newRow("reserved STmin waits 127 ms")
        << s << 20 << QStringList{"2:300080"} << QStringList{"0:10", "2:21", "129:22"} << int(Result::Ok);
    // The receiver asks for 0x50, 80 ms, which would put the second frame at 82; the override of 3
    // puts it at 5.
    IsoTpSettings overriding = s;
    overriding.stMinOverride = 3;
    QTest::newRow("own STmin overrides the receiver's")
        << overriding << 20 << QStringList{"2:300050"} << QStringList{"0:10", "2:21", "5:22"} << int(Result::Ok);
    // 34 bytes are 6 + 4 * 7, so the four consecutive frames make two blocks, and the second
    // starts only with the flow control at 50.
    QTest::newRow("block size 2 waits for the next flow control")
        << s << 34 << QStringList{"1:300200", "50:300200"}
        << QStringList{"0:10", "1:21", "1:22", "50:23", "50:24"} << int(Result::Ok);
    // Each wait has to restart the 1000 ms timeout: the gaps are 899 and 900 ms, but the clear to
    // send comes 1800 ms after the first frame.
    QTest::newRow("wait, then clear to send")
        << s << 13 << QStringList{"1:310000", "900:310000", "1800:300000"}
        << QStringList{"0:10", "1800:21"} << int(Result::Ok);
    // One wait is tolerated, and the second ends the transfer at once instead of restarting the
    // timeout.
    IsoTpSettings fewWaits = s;
    fewWaits.maxWaitFrames = 1;
    QTest::newRow("too many waits") << fewWaits << 13 << QStringList{"1:310000", "2:310000"}
                                    << QStringList{"0:10"} << int(Result::WaitLimit);
    QTest::newRow("flow control after the end is ignored")
        << s << 13 << QStringList{"1:300000", "2:300000"} << QStringList{"0:10", "1:21"} << int(Result::Ok);
}

void IsoTpEndpointTest::sending()
{
    QFETCH(IsoTpSettings, settings);
    QFETCH(int, size);
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, sent);
    QFETCH(int, result);

    Harness h(settings);
    QVERIFY(h.endpoint.send(counting(size), 0));
    h.run(inputs, 2000);
    QStringList firstBytes;
    for (const QString &line : qAsConst(h.out)) {
        // A sender has no business answering with flow control, so any frame marked as such fails
        // the row.
        QVERIFY2(!line.endsWith(QLatin1String(" fc")), qPrintable(line));
        QCOMPARE(line.section(':', 1).size(), 16); // padded to 8 bytes
        // Keeps the time, the colon and two hex digits, as in "129:22". The low digit of a
        // consecutive frame is its sequence number, so the order is checked along with the time.
        firstBytes.append(line.left(line.indexOf(':') + 3));
    }
    QCOMPARE(firstBytes, sent);
    // Comparing the whole list also catches a result that is reported twice.
    QCOMPARE(h.results, QList<int>{result});
    QVERIFY(!h.endpoint.isSending());
}

// 4095 is the largest length that the 12 bits of a first frame can hold, so 4096 is refused, as is
// an empty message. The 100-byte message stays in progress because no flow control arrives.
void IsoTpEndpointTest::refusedSends()
{
    Harness h(plain());
    QVERIFY(!h.endpoint.send(QByteArray(), 0));
    QVERIFY(!h.endpoint.send(QByteArray(4096, 'x'), 0));
    QVERIFY(h.endpoint.send(QByteArray(100, 'x'), 0));
    QVERIFY(!h.endpoint.send(QByteArray(3, 'x'), 0)); // busy until the first has ended
    QCOMPARE(h.out.size(), 1);
}

void IsoTpEndpointTest::endpointsTalkToEachOther_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("stMin");
    QTest::addColumn<bool>("padding");
    QTest::addColumn<bool>("extension");
    QTest::newRow("one byte") << 1 << 0 << 0 << true << false;
    QTest::newRow("seven bytes, unpadded") << 7 << 0 << 0 << false << false;
    QTest::newRow("eight bytes") << 8 << 0 << 0 << true << false;
    // 200 bytes leave 194 after the first frame, hence 28 consecutive frames; their four-bit
    // number goes from 15 back to 0 on the way.
    QTest::newRow("sixteen sequence numbers wrap") << 200 << 0 << 0 << true << false;
    QTest::newRow("largest, blocks of 8, 1 ms apart") << 4095 << 8 << 1 << true << false;
    QTest::newRow("extended addressing, unpadded") << 300 << 4 << 0 << false << true;
}

// Two endpoints joined by a queue, as the engine joins them on a bus.
void IsoTpEndpointTest::endpointsTalkToEachOther()
{
    QFETCH(int, size);
    QFETCH(int, blockSize);
    QFETCH(int, stMin);
    QFETCH(bool, padding);
    QFETCH(bool, extension);

    IsoTpSettings s = plain();
    s.padding = padding;
    s.flowControlPadding = padding;
    s.blockSize = quint8(blockSize);
    s.stMin = quint8(stMin);
    IsoTpSettings senderSettings = s;
    IsoTpSettings receiverSettings = s;
    // The extensions are crossed: what one side puts in front of its frames is what the other
    // checks for.
    if (extension) {
        senderSettings.txExtension = 0x10;
        senderSettings.rxExtension = 0x20;
        receiverSettings.txExtension = 0x20;
        receiverSettings.rxExtension = 0x10;
    }
    IsoTpEndpoint sender(senderSettings);
    IsoTpEndpoint receiver(receiverSettings);
    // The sinks only queue frames, so neither endpoint is called from inside the other's callback.
    QList<QPair<bool, QByteArray>> bus; // true: to the receiver
    sender.setFrameSink([&](const QByteArray &p, bool) {
        // On failure this returns from the lambda only: the test is marked as failed and the
        // oversized frame stays off the bus.
        QVERIFY(p.size() <= IsoTpEndpoint::FrameSize);
        bus.append({true, p});
    });
    receiver.setFrameSink([&](const QByteArray &p, bool) { bus.append({false, p}); });
    QList<QByteArray> got;
    receiver.setMessageSink([&](const QByteArray &m) { got.append(m); });
    QList<int> results;
    sender.setSendResultSink([&](IsoTpEndpoint::Result r) { results.append(int(r)); });

    const QByteArray message = counting(size);
    QVERIFY(sender.send(message, 0));
    // A result alone does not end the loop, because the last frame may still be queued when the
    // sender reports success. The limit of 10000 ms stops an exchange that never finishes.
    for (qint64 now = 0; now < 10000 && (results.isEmpty() || !bus.isEmpty()); ++now) {
        while (!bus.isEmpty()) {
            // The frame is taken off the queue before delivery, since receiveFrame may append an
            // answer to the same queue. That answer is then handled in this same millisecond.
            const auto frame = bus.takeFirst();
            (frame.first ? receiver : sender).receiveFrame(frame.second, now * 1000);
        }
        sender.poll(now * 1000);
        receiver.poll(now * 1000);
    }
    QCOMPARE(results, QList<int>{int(Result::Ok)});
    QCOMPARE(got, QList<QByteArray>{message});
}

void IsoTpEndpointTest::consecutiveFramesNeverBeforeStMin_data()
{
    QTest::addColumn<int>("stMin");   // the raw byte of the flow control
    QTest::addColumn<int>("minimumUs");
    QTest::newRow("1 ms") << 0x01 << 1000;
    QTest::newRow("7 ms") << 0x07 << 7000;
    QTest::newRow("100 us") << 0xF1 << 100;
    QTest::newRow("500 us") << 0xF5 << 500;
    QTest::newRow("900 us") << 0xF9 << 900;
    QTest::newRow("reserved 0xFA as 127 ms") << 0xFA << 127000;
}

// Polled at uneven times on a microsecond clock, as a busy engine polls: no
// consecutive frame leaves sooner than STmin after the one before it, and
// none waits much longer than the next poll.
void IsoTpEndpointTest::consecutiveFramesNeverBeforeStMin()
{
    QFETCH(int, stMin);
    QFETCH(int, minimumUs);

    IsoTpEndpoint sender(plain());
    qint64 now = 0;
    QList<qint64> sentAt;
    sender.setFrameSink([&](const QByteArray &, bool) { sentAt.append(now); });
    QList<int> results;
    sender.setSendResultSink([&](IsoTpEndpoint::Result r) { results.append(int(r)); });
    QVERIFY(sender.send(counting(60), now));
    // Clear to send with block size 0, so this one flow control covers the whole message and STmin
    // alone sets the pace.
    sender.receiveFrame(QByteArray::fromHex("3000").append(char(stMin)), now);
    // Steps of 37 to 333 us: never in step with STmin.
    for (int step = 0; results.isEmpty() && now < 10000000; ++step) {
        // 97 and 297 share no factor, so the steps take each length from 37 to 333 once before
        // they repeat: 37, 134, 231, 328, 128 and so on.
        now += 37 + (step * 97) % 297;
        sender.poll(now);
    }
    QCOMPARE(results, QList<int>{int(IsoTpEndpoint::Result::Ok)});
    QCOMPARE(sentAt.size(), 1 + 8); // first frame, then 54 bytes in 8 consecutive frames
    // Starts at 2 because STmin applies between consecutive frames; the gap from the first frame
    // (0) to the first consecutive frame (1) is not bound by it.
    for (int i = 2; i < sentAt.size(); ++i) {
        const qint64 gap = sentAt.at(i) - sentAt.at(i - 1);
        QVERIFY2(gap >= minimumUs, qPrintable(QStringLiteral("frame %1 after %2 us").arg(i).arg(gap)));
        // A poll just before the due time is followed by another at most 333 us later, so a frame
        // that leaves on the first poll at or after its due time stays below this bound.
        QVERIFY2(gap < minimumUs + 334, qPrintable(QStringLiteral("frame %1 after %2 us").arg(i).arg(gap)));
    }
}

CORVANE_TEST_CLASS(IsoTpEndpointTest);

#include "tst_isotpendpoint.moc"
