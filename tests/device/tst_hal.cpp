/*
 * Drives HAL without a real transport, checking the bytes it writes for outgoing frames and the
 * signals it emits for incoming ones. RecordingLink stands at the write end and keeps the escaped
 * bytes, which the send tests compare with hand-written hex. The receive tests pass bytes in and
 * check which signals come out, in which order and with which payload. Both directions share one
 * framing: FF inside a frame is doubled and FF 00 ends it. The unescaper is also tested alone,
 * with streams cut at different places.
 */
#include "testregistry.h"

#include <device/deviceframeunescaper.h>
#include <device/hal.h>

#include <QtTest>

namespace {

// A link whose transport only records what it is asked to write.
class RecordingLink : public HAL
{
public:
    // No parent is passed, because the tests keep the link on the stack and its scope ends its
    // life.
    RecordingLink()
        : HAL(nullptr, QStringLiteral("recording"))
    {
    }
    QList<QByteArray> written;

protected:
    // One list entry per call, so comparing the whole list also checks that a frame goes out in a
    // single write, terminator included.
    void writeRawBytes(const QByteArray &escaped) override { written.append(escaped); }
};

// Tells whether it was deleted.
class WatchedFrame : public XBusFrame
{
public:
    // The flag belongs to the caller and must outlive the frame, since the destructor writes
    // through the pointer.
    WatchedFrame(int bus, quint32 id, const QByteArray &data, bool *deleted)
        : XBusFrame(bus, false, id, data)
        , m_deleted(deleted)
    {
    }
    ~WatchedFrame() override { *m_deleted = true; }

private:
    bool *m_deleted;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// Qt Test runs the slot with the _data suffix first, then the matching slot once per row. QFETCH
// finds a column by its name, so the name and type there must match the addColumn call.
class HalTest : public QObject
{
    Q_OBJECT

private slots:
    void sendFrame_data();
    void sendFrame();
    void sendRawData_data();
    void sendRawData();
    void autoDeleteFrame_data();
    void autoDeleteFrame();
    void decodeRxFrame_data();
    void decodeRxFrame();
    void unescaper_data();
    void unescaper();
    void unescaperDropsOversizedFrame();
    void decodeRxStream();
};

void HalTest::sendFrame_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("remoteDlc"); // -1: a data frame
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("written"); // empty: nothing sent

    // Header 52, identifier 0123, then the data 01 FF with its FF doubled, then the FF 00
    // terminator.
    QTest::newRow("CAN 1, FF escaped") << int(BusCan1) << false << false << -1 << quint32(0x123)
                                       << hex("01ff") << hex("52012301ffffff00");
    // The extended flag is false here, yet 0x12345 does not fit in 11 bits, so the long form is
    // expected: four identifier bytes with the top bit set, 0x80012345.
    QTest::newRow("CAN FD 2 extended") << int(BusCan2) << true << false << -1
                                       << quint32(0x12345) << hex("ff00")
                                       << hex("da80012345ffff00ff00");
    // The flag alone must select the long form: 0x123 goes out as 80 00 01 23 and not as the two
    // bytes 01 23.
    QTest::newRow("29-bit identifier below 0x800 keeps its form")
        << int(BusCan1) << false << true << -1 << quint32(0x123) << hex("0102")
        << hex("52800001230102ff00");
    QTest::newRow("29-bit CAN FD identifier 0 keeps its form")
        << int(BusCan2) << true << true << -1 << quint32(0) << hex("01") << hex("da8000000001ff00");
    // The remote mark is 0x2000 in a two-byte identifier, so 0x3A1 becomes 23 A1, and the DLC 4
    // follows in place of data.
    QTest::newRow("remote frame: mark and DLC, no bytes")
        << int(BusCan1) << false << false << 4 << quint32(0x3A1) << QByteArray()
        << hex("5223a104ff00");
    // In the four-byte form both marks are set: 0x1234567 with 0xA0000000 gives A1 23 45 67.
    QTest::newRow("29-bit remote frame") << int(BusCan2) << false << true << 2
                                         << quint32(0x1234567) << QByteArray()
                                         << hex("5aa123456702ff00");
    // 0x7FF with the remote mark is 27 FF, so escaping applies to identifier bytes too: 27 FF FF,
    // then DLC 00.
    QTest::newRow("remote frame with DLC 0") << int(BusCan1) << false << false << 0
                                             << quint32(0x7FF) << QByteArray() << hex("5227ffff00ff00");
    QTest::newRow("CAN FD remote frame: nothing sent")
        << int(BusCan1) << true << false << 8 << quint32(0x100) << QByteArray() << QByteArray();
    // The identifier goes out with the LIN parity bits: for 0x3D, P0 is 1 and P1 is 0, which gives
    // 0x7D.
    QTest::newRow("LIN 1") << int(BusLin1) << false << false << -1 << quint32(0x3D) << hex("0102")
                           << hex("b27d0102ff00");
    QTest::newRow("bus without table row: data only")
        << 9 << false << false << -1 << quint32(0x10) << hex("3031") << hex("3031ff00");
}

void HalTest::sendFrame()
{
    QFETCH(int, bus);
    QFETCH(bool, fd);
    QFETCH(bool, extended);
    QFETCH(int, remoteDlc);
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, written);
    const QList<QByteArray> expected =
        written.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{written};

    RecordingLink link;
    QSignalSpy traced(&link, &HAL::pduCatched);
    XBusFrame frame(bus, false, id, data);
    frame.setData(data);
    frame.setId(id);
    frame.setFd(fd);
    frame.setExtended(extended);
    // Zero is a valid DLC for a remote frame, so only a negative value means a data frame.
    if (remoteDlc >= 0)
        frame.setRemote(quint8(remoteDlc));
    link.sendFrame(&frame);
    QCOMPARE(link.written, expected);
    QCOMPARE(traced.count(), 0); // bus frames that are sent are not traced

    // The copy that crosses threads is encoded the same way.
    link.written.clear();
    link.sendBusFrame(frame);
    QCOMPARE(link.written, expected);
}

void HalTest::sendRawData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("traced");

    QTest::newRow("device command") << hex("0880") << hex("0880ff00") << true;
    QTest::newRow("channel command") << hex("5401ff") << hex("5401ffffff00") << true;
    QTest::newRow("bus frame") << hex("520123") << hex("520123ff00") << false;
    // An empty frame still writes the bare terminator, but it is not traced.
    QTest::newRow("empty") << QByteArray() << hex("ff00") << false;
}

void HalTest::sendRawData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, written);
    QFETCH(bool, traced);

    RecordingLink link;
    QSignalSpy spy(&link, &HAL::pduCatched);
    link.sendRawData(bytes);
    QCOMPARE(link.written, QList<QByteArray>{written});
    QCOMPARE(spy.count(), traced ? 1 : 0);
    if (traced) {
        // The trace carries the bytes before escaping and without the terminator; the second
        // argument is false for the sending direction.
        QCOMPARE(spy.at(0).at(0).toByteArray(), bytes);
        QCOMPARE(spy.at(0).at(1).toBool(), false);
    }
}

void HalTest::autoDeleteFrame_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("auto-delete") << int(BusCan1) << true;
    QTest::newRow("auto-delete, no table row") << 9 << true;
    QTest::newRow("sender keeps it") << int(BusCan1) << false;
}

void HalTest::autoDeleteFrame()
{
    QFETCH(int, bus);
    QFETCH(bool, autoDelete);

    RecordingLink link;
    bool deleted = false;
    auto *frame = new WatchedFrame(bus, 0x7FF, hex("01"), &deleted);
    frame->setAutoDelete(autoDelete);
    link.sendFrame(frame);
    // The deletion must have happened by the time sendFrame returns, also for bus 9, which is
    // written as data only.
    QCOMPARE(deleted, autoDelete);
    QCOMPARE(link.written.size(), 1);
    if (!autoDelete)
        delete frame;
}

void HalTest::decodeRxFrame_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QStringList>("emitted");

    const QStringList normal{"pdu", "normal"};
    QTest::newRow("CAN") << hex("51012301000812") << normal;
    QTest::newRow("LIN") << hex("b13c01c3001234") << normal;
    QTest::newRow("FlexRay") << hex("e1200a0201000108001234") << normal;
    QTest::newRow("all buses kind") << hex("f0") << normal;
    // The first byte alone does not make a command reply: 08 by itself counts as a normal frame,
    // while 08 80 00 below is a reply.
    QTest::newRow("one-byte command") << hex("08") << normal;
    QTest::newRow("device command reply") << hex("088000") << QStringList{"pdu", "cmd"};
    QTest::newRow("channel command reply") << hex("540100") << QStringList{"pdu", "cmd"};
    QTest::newRow("ISO-TP message") << hex("c0020110") << QStringList{"pdu", "isotp"};
    QTest::newRow("ISO-TP channel command reply")
        << hex("c40600") << QStringList{"pdu", "isotp", "cmd"};
    // 7C and 78 differ only in bit 2. Without that bit the frame is traced but reaches none of the
    // other three signals.
    QTest::newRow("upgrade reply") << hex("7c0100") << QStringList{"pdu", "upgrade"};
    QTest::newRow("upgrade frame without command bit") << hex("780100") << QStringList{"pdu"};
    QTest::newRow("empty") << QByteArray() << QStringList();
}

void HalTest::decodeRxFrame()
{
    QFETCH(QByteArray, pdu);
    QFETCH(QStringList, emitted);

    RecordingLink link;
    QStringList seen;
    QList<QByteArray> payloads;
    // Builds a slot that notes the signal's name and payload. The name is captured by value
    // because the parameter is gone when the slot runs; the two lists are locals of the test and
    // are captured by reference.
    auto record = [&](const QString &name) {
        return [&, name](const QByteArray &bytes) {
            seen << name;
            payloads << bytes;
        };
    };
    connect(&link, &HAL::pduCatched, this, [&](const QByteArray &bytes, bool rx) {
        QVERIFY(rx);
        seen << QStringLiteral("pdu");
        payloads << bytes;
    });
    connect(&link, &HAL::normalFrame, this, record(QStringLiteral("normal")));
    connect(&link, &HAL::cmdFrameResponse, this, record(QStringLiteral("cmd")));
    connect(&link, &HAL::isotpFrameResponse, this, record(QStringLiteral("isotp")));
    connect(&link, &HAL::upgradeFrameResponse, this, record(QStringLiteral("upgrade")));

    link.decodeRxFrame(pdu);
    QCOMPARE(seen, emitted);
    for (const QByteArray &bytes : qAsConst(payloads))
        QCOMPARE(bytes, pdu); // every signal carries the frame as received
}

void HalTest::unescaper_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("frames");

    QTest::newRow("one frame") << hex("500123ff00") << QList<QByteArray>{hex("500123")};
    QTest::newRow("doubled FF") << hex("50ffff01ff00") << QList<QByteArray>{hex("50ff01")};
    // FF 00 inside a payload escapes to FF FF 00: it must not end the frame.
    QTest::newRow("payload FF 00") << hex("50ffff00ff00") << QList<QByteArray>{hex("50ff00")};
    QTest::newRow("two frames") << hex("5001ff005802ff00")
                                << QList<QByteArray>{hex("5001"), hex("5802")};
    // FF 58 is neither a doubled FF nor a terminator: it closes 50 01, and 58 becomes the first
    // byte of the next frame.
    QTest::newRow("FF then other byte starts the next frame")
        << hex("5001ff5802ff00") << QList<QByteArray>{hex("5001"), hex("5802")};
    QTest::newRow("empty frames skipped") << hex("ff00ff005001ff00") << QList<QByteArray>{hex("5001")};
    QTest::newRow("unfinished frame waits") << hex("5001ff") << QList<QByteArray>();
}

void HalTest::unescaper()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, frames);

    // Whole, and one byte at a time: the result must not depend on the cut.
    for (int chunk : {stream.size(), 1}) {
        // A new unescaper for each pass, so that bytes left from one cut cannot leak into the
        // next.
        DeviceFrameUnescaper unescaper;
        QList<QByteArray> got;
        for (int pos = 0; pos < stream.size(); pos += chunk) {
            unescaper.feed(stream.mid(pos, chunk),
                           [&](const QByteArray &frame) { got.append(frame); });
        }
        QCOMPARE(got, frames);
    }
}

void HalTest::unescaperDropsOversizedFrame()
{
    DeviceFrameUnescaper unescaper;
    QList<QByteArray> got;
    const auto collect = [&](const QByteArray &frame) { got.append(frame); };
    // No FF among these bytes, so the frame never ends and grows past the limit; what is held must
    // stay bounded all the same.
    unescaper.feed(QByteArray(DeviceFrameUnescaper::MaxFrameSize + 10, char(0x11)), collect);
    QVERIFY(unescaper.pendingSize() <= DeviceFrameUnescaper::MaxFrameSize);
    // The first FF 00 only closes the oversized frame, which is dropped and counted once. The
    // frame after it must arrive intact.
    unescaper.feed(hex("ff005001ff00"), collect);
    QCOMPARE(got, QList<QByteArray>{hex("5001")});
    QCOMPARE(unescaper.droppedFrames(), 1);
}

void HalTest::decodeRxStream()
{
    RecordingLink link;
    QSignalSpy normal(&link, &HAL::normalFrame);
    QSignalSpy commands(&link, &HAL::cmdFrameResponse);
    // The cut falls inside a run of three FF. The first two are one payload FF, and the third
    // pairs with the 00 of the next call, so the link has to keep its unescaping state between
    // calls.
    link.decodeRxStream(hex("5001ffff"));
    link.decodeRxStream(hex("ff00088000ff00"));
    QCOMPARE(normal.count(), 1);
    QCOMPARE(normal.at(0).at(0).toByteArray(), hex("5001ff"));
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toByteArray(), hex("088000"));
}

CORVANE_TEST_CLASS(HalTest);
#include "tst_hal.moc"
