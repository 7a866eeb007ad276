/*
 * Tests the TCP client link of BusEngine against a scripted server in the same process, along with
 * its message cutter and its parsing and settings helpers. The socket tests point the settings at
 * the server's port before they build the link. The link then connects by its own timer or by a
 * slot call, while ScriptedServer records the bytes it gets and answers them. Results are read
 * from the link's state and signals on one side and from the server's record on the other. That
 * record covers the current connection and starts empty after a reconnect. Both ends share the
 * test's event loop, so waiting is done with QTRY macros or qWaitFor, which keep that loop
 * running.
 */
#include "testregistry.h"
#include "busenginetestsupport.h"

#include <settings/appfolders.h>
#include <device/busengine.h>

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace BusEngineTestSupport;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Builds the bytes by shifting, so the least significant comes first on a host of either byte
// order: 258 gives 02 01 00 00.
QByteArray le32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A message as the bus engine frames it, built by hand.
QByteArray message(quint8 code, const QByteArray &payload = QByteArray())
{
    // The length counts its own four bytes and the code byte besides the payload. An empty message
    // therefore has length 5, and code 4 with "DevA" starts with 09 00 00 00 04.
    return le32(quint32(payload.size() + 5)) + char(code) + payload;
}

// Code 6 carries the connection id, the frame's size and the frame. A 7-byte frame makes a message
// of 5 + 4 + 4 + 7 = 20 bytes, a size several tests below rely on when they cut one into pieces.
QByteArray dataMessage(qint32 connId, const QByteArray &frame)
{
    return message(6, le32(quint32(connId)) + le32(quint32(frame.size())) + frame);
}

// One message cut from the record, with its length field dropped; an empty payload is normal, as
// in an acknowledgement.
struct ReceivedMessage
{
    quint8 code;
    QByteArray payload;
};

// Plays the bus engine from a script: it records every byte the client
// sends and, when answering, replies to registration, device list requests
// and opens the way the client relies on.
class ScriptedServer : public QObject
{
public:
    ScriptedServer()
    {
        // Port 0 lets the system pick a free port, which port() then reports, so parallel runs do
        // not compete for a fixed number.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained; the last one taken becomes the current peer.
            while (QTcpSocket *peer = m_server.nextPendingConnection()) {
                if (m_peer)
                    m_peer->deleteLater();
                // The replaced socket is released with deleteLater, since one of its own signals
                // may still be on the call stack.
                m_peer = peer;
                ++connections;
                // Emptying the record makes messages() describe the new connection alone. Tests
                // that look at messages after a reconnect depend on this.
                received.clear();
                // A fast reconnect clears this flag before a waiting test may have seen it set.
                // Tests whose link reconnects by itself therefore wait for "peerClosed or a second
                // connection".
                peerClosed = false;
                connect(peer, &QTcpSocket::readyRead, this, [this, peer] { onRead(peer); });
                // The socket is captured so that a late signal from a replaced peer can be told
                // from one of the current peer and does not mark the new connection as closed.
                connect(peer, &QTcpSocket::disconnected, this, [this, peer] {
                    if (peer == m_peer)
                        peerClosed = true;
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    // Needs a connected client; without one the running test is marked as failed and nothing is
    // written. The flush hands the bytes to the system at once instead of on the next turn of the
    // event loop.
    void send(const QByteArray &bytes)
    {
        QVERIFY(m_peer);
        m_peer->write(bytes);
        m_peer->flush();
    }
    void closePeer()
    {
        if (m_peer)
            m_peer->disconnectFromHost();
    }

    // Messages of the current connection.
    QList<ReceivedMessage> messages() const
    {
        // Cuts the whole record again from its start on each call and leaves an incomplete tail
        // for a later call. Positions in the list therefore stay stable while a connection lasts,
        // unless a test clears the record.
        QList<ReceivedMessage> list;
        int pos = 0;
        while (received.size() - pos >= 5) {
            const int length = int(le32Value(received.constData() + pos));
            // A length below 5 ends the walk, because a step of 0 would loop forever. Lengths
            // above the signed range turn negative in the cast and stop here too.
            if (length < 5 || length > received.size() - pos)
                break;
            list.append({quint8(received.at(pos + 4)), received.mid(pos + 5, length - 5)});
            pos += length;
        }
        return list;
    }
    QList<ReceivedMessage> messages(quint8 code) const
    {
        QList<ReceivedMessage> list;
        for (const ReceivedMessage &m : messages()) {
            if (m.code == code)
                list.append(m);
        }
        return list;
    }

    // When false the server only records, and the test sends the replies itself, one step of the
    // handshake at a time.
    bool answer = true;
    bool answerRegistration = true;
    bool answerDeviceList = true;
    // Pairs of a name and a second value; the closing zero byte is added when the list is sent. An
    // empty list thus goes out as a single zero byte.
    QByteArray deviceList = QByteArray("DevA,1,DevB,2");
    int refusals = 0; // opens to refuse before accepting
    // Sent as one byte in the open reply. The value -1 would go out as ff, the byte used for a
    // refusal.
    qint8 connId = 2;
    int connections = 0;
    bool peerClosed = false;
    // Tests may clear this between steps to compare just the bytes that follow.
    QByteArray received;

private:
    static quint32 le32Value(const char *p)
    {
        // Reading through uchar prevents sign extension: as a signed char, a byte ff would widen
        // to ffffffff and spoil the upper bytes.
        const auto *u = reinterpret_cast<const uchar *>(p);
        return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
    }

    void onRead(QTcpSocket *peer)
    {
        // Bytes from a replaced socket must not mix with the record of the current connection.
        if (peer != m_peer)
            return;
        // Messages complete before this read have been answered already. If one was complete and
        // the read finishes a second, the loop starts at index 1 and answers just that one,
        // however the bytes were split.
        const int before = messages().size();
        received += peer->readAll();
        if (!answer)
            return;
        const QList<ReceivedMessage> all = messages();
        for (int i = before; i < all.size(); ++i) {
            switch (all.at(i).code) {
            case 0:
                if (answerRegistration)
                    send(message(0));
                break;
            case 3:
                if (answerDeviceList)
                    send(message(3, deviceList + '\0'));
                break;
            case 4:
                // Counts down per open request: with refusals at 2, the first two opens get ff and
                // the third gets the connection id.
                if (refusals > 0) {
                    --refusals;
                    send(message(4, hex("ff")));
                } else {
                    send(message(4, QByteArray(1, char(connId))));
                }
                break;
            default:
                break;
            }
        }
    }

    QTcpServer m_server;
    // The socket is a child of m_server, which deletes it at the end if no later connection
    // replaced it.
    QTcpSocket *m_peer = nullptr;
};

const int LinkTimeout = kTryTimeoutMs;

// Sends the stream in pieces, each once the link has read the one before,
// so that every piece arrives as a read of its own.
bool sendInPieces(ScriptedServer &server, BusEngine &link, const QByteArray &stream, int chunk)
{
    // The link must be connected already, because its socket is looked up among its children;
    // otherwise the helper reports failure without sending.
    auto *socket = link.findChild<QTcpSocket *>();
    if (!socket)
        return false;
    int reads = 0;
    const QMetaObject::Connection counting =
        QObject::connect(socket, &QIODevice::readyRead, socket, [&reads] { ++reads; });
    bool allRead = true;
    for (int pos = 0; pos < stream.size() && allRead; pos += chunk) {
        // The count is taken before sending, so the wait is for a read caused by this piece. A
        // 20-byte message in chunks of 5 takes four such rounds; a shorter last piece is sent as
        // it is.
        const int before = reads;
        server.send(stream.mid(pos, chunk));
        allRead = QTest::qWaitFor([&] { return reads > before; }, kTryTimeoutMs);
    }
    // The lambda refers to a local variable, so it must be disconnected before the function
    // returns.
    QObject::disconnect(counting);
    return allRead;
}

// Counts the ticks of the link's own periodic timer: idle or streaming time
// measured in the link's work, which is what could drop it.
class LinkTicks
{
public:
    // Hooks onto the repeating timer among the link's children and skips single-shot ones. The
    // link must exist first, and found() tells whether there was such a timer, without which
    // count() would stay at 0.
    explicit LinkTicks(BusEngine &link)
    {
        for (QTimer *timer : link.findChildren<QTimer *>()) {
            if (!timer->isSingleShot())
                m_connection = QObject::connect(timer, &QTimer::timeout, timer, [this] { ++m_count; });
        }
    }
    ~LinkTicks() { QObject::disconnect(m_connection); }
    // The connected lambda holds the address of this object, so a copy would not be counted into,
    // and its destructor would cut the original's connection.
    LinkTicks(const LinkTicks &) = delete;
    LinkTicks &operator=(const LinkTicks &) = delete;
    bool found() const { return bool(m_connection); }
    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
};

} // namespace

// Qt Test runs the slots in the order declared. A slot ending in _data supplies the rows for the
// slot of the same name, and init() and cleanup() run around each row.
class BusEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messageCutter_data();
    void messageCutter();
    void badLengths_data();
    void badLengths();
    void parseDeviceList_data();
    void parseDeviceList();
    void deviceListChanged_data();
    void deviceListChanged();
    void configuredServerPort_data();
    void configuredServerPort();
    void switchesWrittenBack();

    void handshakeAndFramesBothWays();
    void splitAndMergedReads_data();
    void splitAndMergedReads();
    void refusedOpenRetriesOnTimer();
    void strayDeviceReplyKeepsTheOpenDevice_data();
    void strayDeviceReplyKeepsTheOpenDevice();
    void deviceListUpdates();
    void deviceSwitch();
    void framesDroppedWhileNoDeviceOpen();
    void connectionLossReconnects_data();
    void connectionLossReconnects();
    void malformedMessagesDropConnection_data();
    void malformedMessagesDropConnection();
    void silentEngineDropsAndReconnects_data();
    void silentEngineDropsAndReconnects();
    void quietHealthyLinkStaysUp();

private:
    // Opens DevA through the timer-driven handshake.
    void openByTimer(ScriptedServer &server, BusEngine &link);

    // Lives for one test row, so each starts from newly created test settings. The socket tests
    // use it to point a link at their server.
    std::unique_ptr<TestSettings> m_settings;
};

void BusEngineTest::init()
{
    m_settings = std::make_unique<TestSettings>();
}

void BusEngineTest::cleanup()
{
    m_settings.reset();
}

void BusEngineTest::messageCutter_data()
{
    QTest::addColumn<int>("chunk");
    // Every chunk size from byte-by-byte to all in one read.
    for (int chunk : {1, 2, 3, 4, 5, 7, 13, 1000})
        QTest::newRow(qPrintable(QStringLiteral("chunk %1").arg(chunk))) << chunk;
}

void BusEngineTest::messageCutter()
{
    QFETCH(int, chunk);
    // The messages take 5, 17, 6 and 11 bytes, 39 in total. The zero in the last literal is not
    // part of it, because the conversion from a C string stops there.
    const QList<QByteArray> sent{message(0), dataMessage(2, hex("500123ff")), message(7, "x"),
                                 message(3, "DevA,1\0")};
    QByteArray stream;
    for (const QByteArray &m : sent)
        stream += m;

    BusEngineMessageCutter cutter;
    QList<QByteArray> cut;
    for (int pos = 0; pos < stream.size(); pos += chunk) {
        cutter.append(stream.mid(pos, chunk));
        QByteArray m;
        BusEngineMessageCutter::Result result;
        // One piece may complete several messages: with chunk 1000 this loop yields all four after
        // a single append. After each piece the cutter must end by asking for more, not by
        // reporting an error.
        while ((result = cutter.next(&m)) == BusEngineMessageCutter::Message)
            cut.append(m);
        QCOMPARE(result, BusEngineMessageCutter::NeedMore);
    }
    QCOMPARE(cut, sent);
    QCOMPARE(cutter.bufferedSize(), 0);

    // A 4-byte remainder waits.
    cutter.append(le32(9));
    QByteArray m;
    // The length alone, though complete and valid, is not enough to deliver a message.
    QCOMPARE(cutter.next(&m), BusEngineMessageCutter::NeedMore);
}

void BusEngineTest::badLengths_data()
{
    QTest::addColumn<QByteArray>("stream");
    // Five bytes are given so that the header is complete and the length itself is what gets
    // judged. Values below 5 cannot even cover that header.
    QTest::newRow("0") << le32(0) + char(6);
    QTest::newRow("4") << le32(4) + char(6);
    QTest::newRow("just over the limit") << le32(BusEngineMessage::MaxSize + 1) + char(6);
    QTest::newRow("huge") << le32(0xFFFFFFFF) + char(6);
    QTest::newRow("after a good message") << message(0) + le32(3) + "xxxx";
}

void BusEngineTest::badLengths()
{
    QFETCH(QByteArray, stream);
    BusEngineMessageCutter cutter;
    cutter.append(stream);
    QByteArray m;
    BusEngineMessageCutter::Result result;
    // Valid messages ahead of the bad length are still delivered. In the last row the loop takes
    // one message and then stops at the length 3.
    while ((result = cutter.next(&m)) == BusEngineMessageCutter::Message) {
    }
    QCOMPARE(result, BusEngineMessageCutter::BadLength);
}

void BusEngineTest::parseDeviceList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two pairs") << "DevA,1,DevB,2" << QStringList{"DevA", "DevB"};
    // A name counts once its second value is there, so the unpaired DevB is dropped.
    QTest::newRow("last name without partner") << "DevA,1,DevB" << QStringList{"DevA"};
    // Empty text must give no names at all, while the next row shows that an empty name with a
    // partner is kept.
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("empty name kept") << ",1" << QStringList{""};
}

void BusEngineTest::parseDeviceList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QCOMPARE(BusEngine::parseDeviceList(text), names);
}

void BusEngineTest::deviceListChanged_data()
{
    QTest::addColumn<QStringList>("oldList");
    QTest::addColumn<QStringList>("newList");
    QTest::addColumn<bool>("changed");
    QTest::newRow("same") << QStringList{"A", "B"} << QStringList{"A", "B"} << false;
    // The order does not matter, but case does: "a" and "A" below are different devices.
    QTest::newRow("reordered") << QStringList{"A", "B"} << QStringList{"B", "A"} << false;
    QTest::newRow("grown") << QStringList{"A"} << QStringList{"A", "B"} << true;
    QTest::newRow("replaced") << QStringList{"A", "B"} << QStringList{"A", "C"} << true;
    QTest::newRow("case differs") << QStringList{"a"} << QStringList{"A"} << true;
    QTest::newRow("from empty") << QStringList() << QStringList{"A"} << true;
}

void BusEngineTest::deviceListChanged()
{
    QFETCH(QStringList, oldList);
    QFETCH(QStringList, newList);
    QFETCH(bool, changed);
    QCOMPARE(BusEngine::deviceListChanged(oldList, newList), changed);
    QVERIFY(!BusEngine::deviceListChanged(oldList, oldList));
}

void BusEngineTest::configuredServerPort_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("port");
    // An invalid QVariant stands for a missing key; the test then removes the key instead of
    // writing it.
    QTest::newRow("no key") << QVariant() << 8000;
    QTest::newRow("set") << QVariant(9123) << 9123;
    QTest::newRow("not a number") << QVariant("abc") << 8000;
    // 70000 exceeds the 16-bit port range. It must fall back to 8000 rather than be truncated to
    // 70000 - 65536 = 4464.
    QTest::newRow("out of range") << QVariant(70000) << 8000;
}

void BusEngineTest::configuredServerPort()
{
    QFETCH(QVariant, value);
    QFETCH(int, port);
    const QString path = QDir(velkDataFolder()).filePath(QStringLiteral("config_hx.ini"));
    {
        // The block ends the life of this QSettings, and its destructor writes the change out
        // before the port is read.
        QSettings file(path, QSettings::IniFormat);
        if (value.isValid())
            file.setValue(QStringLiteral("serverPort"), value);
        else
            file.remove(QStringLiteral("serverPort"));
    }
    QCOMPARE(int(BusEngine::configuredServerPort()), port);
    // Removes the key again so that the written port does not reach later rows or tests.
    QSettings(path, QSettings::IniFormat).remove(QStringLiteral("serverPort"));
}

void BusEngineTest::switchesWrittenBack()
{
    m_settings->set(QStringLiteral("autoConnect"), false);
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    QCOMPARE(SettingsManager::value(QStringLiteral("loopDebugOn")).toBool(), false);
    // Reading a value as false does not show that it was stored; this check does. The link's
    // constructor has to write the switch back.
    QVERIFY(SettingsManager::contains(QStringLiteral("loopDebugOn")));
    QCOMPARE(SettingsManager::value(QStringLiteral("autoConnect")).toBool(), false);
    // Building the link does not open a connection by itself.
    QCOMPARE(link.linkState(), int(LinkDown));
}

void BusEngineTest::openByTimer(ScriptedServer &server, BusEngine &link)
{
    // Requires settings that leave connecting to the timer and a server that answers. The spy is
    // set up before the wait, so the signal of the opening cannot be missed.
    QSignalSpy opened(&link, &HAL::updateDeviceConnState);
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, LinkTimeout);
    QVERIFY(!server.messages(4).isEmpty());
    QCOMPARE(server.messages(4).last().payload, QByteArray("DevA"));
    QVERIFY(!opened.isEmpty());
    QCOMPARE(opened.last().at(0).toString(), QStringLiteral("DevA"));
    QCOMPARE(opened.last().at(1).toBool(), true);
}

void BusEngineTest::handshakeAndFramesBothWays()
{
    ScriptedServer server;
    // The test plays the engine by hand here, so that each state between connecting and an open
    // device can be checked.
    server.answer = false;
    m_settings->pointAt(server.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    QSignalSpy lists(&link, &HAL::updateDeviceList);
    QSignalSpy states(&link, &HAL::updateDeviceConnState);
    QSignalSpy frames(&link, &HAL::normalFrame);

    // The first tick connects and registers with the host name.
    const QByteArray host = QHostInfo::localHostName().toLatin1();
    // Registration is code 0 with the host name as payload. Comparing the whole record also proves
    // that nothing else was sent before it.
    QTRY_COMPARE_WITH_TIMEOUT(server.received, le32(quint32(5 + host.size())) + '\0' + host,
                              LinkTimeout);
    QCOMPARE(link.linkState(), int(LinkConnected));

    // Acknowledged: the next tick asks for the device list.
    server.received.clear();
    server.send(hex("0500000000"));
    // Only the start is compared, since a further tick may repeat the request before the test
    // looks.
    QTRY_VERIFY_WITH_TIMEOUT(server.received.startsWith(hex("0500000003")), LinkTimeout);
    QCOMPARE(link.linkState(), int(LinkRegistered));

    // A new list opens its first device.
    server.received.clear();
    // The explicit size keeps the bytes behind the text: 13 characters, a zero and an "x" make 15.
    // The list must end at the zero, so the "x" may not show up in a name.
    server.send(message(3, QByteArray("DevA,1,DevB,2\0x", 15)));
    QTRY_VERIFY_WITH_TIMEOUT(!server.messages(4).isEmpty(), kTryTimeoutMs);
    QCOMPARE(server.messages(4).first().payload, QByteArray("DevA"));
    QVERIFY(server.received.contains(hex("0900000004") + "DevA"));
    QCOMPARE(lists.count(), 1);
    QCOMPARE(lists.at(0).at(0).toStringList(), (QStringList{"DevA", "DevB"}));

    // Length 6, code 4 and connection id 2; the id is checked next and must head the data messages
    // sent afterwards.
    server.send(hex("060000000402"));
    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), kTryTimeoutMs);
    QCOMPARE(link.connId(), 2);
    QCOMPARE(states.last().at(0).toString(), QStringLiteral("DevA"));
    QCOMPARE(states.last().at(1).toBool(), true);

    // Out: one data message with the escaped frame.
    server.received.clear();
    link.sendBusFrame(XBusFrame(BusCan1, false, 0x123, hex("01ff")));
    // The length 0x15 is 21: 5 header bytes, 4 for the connection id, 4 for the count and 8 for
    // the frame. The data 01 ff goes out as 01 ff ff ff 00.
    QTRY_COMPARE_WITH_TIMEOUT(server.received, hex("15000000" "06" "02000000" "08000000" "52012301ffffff00"), kTryTimeoutMs);

    // In: the frame as sent, not escaped; codes 7 and unknown ones change nothing.
    const QByteArray pdu = hex("51012301ff0812" "34");
    // The data message comes last, so once its frame has arrived the two before it have been
    // handled and the state check covers them.
    server.send(message(7) + message(9, "zz") + dataMessage(2, pdu));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, kTryTimeoutMs);
    QCOMPARE(frames.at(0).at(0).toByteArray(), pdu);
    QCOMPARE(link.linkState(), int(LinkDeviceOpen));
}

void BusEngineTest::splitAndMergedReads_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("one byte a write") << 1;
    QTest::newRow("4-byte pieces") << 4;
    QTest::newRow("7-byte pieces") << 7;
    // Zero marks the row that writes the stream in one call instead of through sendInPieces.
    QTest::newRow("all in one write") << 0;
}

void BusEngineTest::splitAndMergedReads()
{
    QFETCH(int, chunk);
    ScriptedServer server;
    m_settings->pointAt(server.port(), false);
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    link.slotOpenDevice(QStringLiteral("DevA"));
    // The device must be open before the pieces go out, because sending needs the server's peer
    // and sendInPieces needs the link's socket.
    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), kTryTimeoutMs);

    QSignalSpy frames(&link, &HAL::normalFrame);
    const QList<QByteArray> pdus{hex("510123aa081234"), hex("59800000010102030408ffff"),
                                 hex("b13c01c3000001")};
    // The messages take 20, 25 and 20 bytes. In 7-byte pieces the third piece ends one byte into
    // the second message's length field, so both a header and a payload get split.
    QByteArray stream;
    for (const QByteArray &pdu : pdus)
        stream += dataMessage(2, pdu);
    if (chunk == 0)
        server.send(stream);
    else
        QVERIFY(sendInPieces(server, link, stream, chunk));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), pdus.size(), kTryTimeoutMs);
    for (int i = 0; i < pdus.size(); ++i)
        QCOMPARE(frames.at(i).at(0).toByteArray(), pdus.at(i));
}

void BusEngineTest::refusedOpenRetriesOnTimer()
{
    ScriptedServer server;
    // The server refuses the first two opens and accepts the third.
    server.refusals = 2;
    m_settings->pointAt(server.port(), false);
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    link.updateCurrentDevice(QStringLiteral("DevA"));
    QElapsedTimer clock;
    clock.start();
    link.slotOpenDevice(QStringLiteral("DevA"));

    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), LinkTimeout);
    // Two refusals, two retries: never a burst of opens.
    QCOMPARE(server.messages(4).size(), 3);
    // A new connection would have emptied the record, so three opens in it also show that a
    // refusal leaves the connection standing.
    for (const ReceivedMessage &m : server.messages(4))
        QCOMPARE(m.payload, QByteArray("DevA"));
    // The retries waited for the timer (a lower bound, which a slow machine
    // cannot break).
    QVERIFY(clock.elapsed() >= 2 * 400);
}

void BusEngineTest::strayDeviceReplyKeepsTheOpenDevice_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("asked"); // the reply answers a second open of the open device
    QTest::addColumn<QString>("warning");
    QTest::newRow("unasked refusal") << hex("ff") << false << QStringLiteral("nobody asked for");
    // Connection 5 differs from the open connection 2, so adopting it would send later frames to
    // the wrong id.
    QTest::newRow("unasked other connection id") << hex("05") << false
                                                 << QStringLiteral("nobody asked for");
    QTest::newRow("second open of the open device refused")
        << hex("ff") << true << QStringLiteral("refused to open DevA again");
}

// While DevA is open on connection 2, a device reply that takes its
// connection away must change nothing: the link stays open and frames go
// on going out on connection 2.
void BusEngineTest::strayDeviceReplyKeepsTheOpenDevice()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, asked);
    QFETCH(QString, warning);
    ScriptedServer server;
    m_settings->pointAt(server.port(), false);
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    link.updateCurrentDevice(QStringLiteral("DevA"));
    link.slotOpenDevice(QStringLiteral("DevA"));
    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), kTryTimeoutMs);
    QSignalSpy states(&link, &HAL::updateDeviceConnState);
    QSignalSpy frames(&link, &HAL::normalFrame);

    // Must be set before the reply is provoked. Qt Test also fails the test if the expected
    // warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    if (asked) {
        // In this branch the server itself produces the ff when the second open reaches it; the
        // reply column is not used.
        server.refusals = 1;
        link.slotOpenDevice(QStringLiteral("DevA"));
        // The server records a request and answers it in the same call. Once the second open is
        // seen here, its refusal is already on the stream ahead of the frame sent below.
        QTRY_COMPARE_WITH_TIMEOUT(server.messages(4).size(), 2, kTryTimeoutMs);
    } else {
        server.send(message(4, reply));
    }
    // A frame behind the reply on the same stream: once it is in, the
    // reply has been handled.
    const QByteArray pdu = hex("510123aa081234");
    server.send(dataMessage(2, pdu));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, kTryTimeoutMs);
    QCOMPARE(link.linkState(), int(LinkDeviceOpen));
    QCOMPARE(link.connId(), 2);
    // No state signal may be emitted, not even a brief closed and open again.
    QVERIFY(states.isEmpty());

    link.sendBusFrame(XBusFrame(BusCan1, false, 0x123, hex("01")));
    QTRY_COMPARE_WITH_TIMEOUT(server.messages(6).size(), 1, kTryTimeoutMs);
    QVERIFY(server.messages(6).first().payload.startsWith(hex("02000000")));
    // A silent reconnect would also end with an open device, so the connection count has to rule
    // that out.
    QCOMPARE(server.connections, 1);
}

void BusEngineTest::deviceListUpdates()
{
    ScriptedServer server;
    m_settings->pointAt(server.port(), false);
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    QSignalSpy lists(&link, &HAL::updateDeviceList);
    link.slotRefreshDevice();
    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), kTryTimeoutMs);
    QCOMPARE(lists.last().at(0).toStringList(), (QStringList{"DevA", "DevB"}));
    // Taken as a base because the test does not depend on how many lists were announced during the
    // opening.
    const int emitted = lists.count();

    // Reordered: nothing; a new name: a new list, the open device stays.
    server.send(message(3, "DevB,2,DevA,1"));
    // Both lists travel on one stream in order, so exactly one more announcement shows that the
    // reordered list before this one caused none.
    server.send(message(3, "DevA,1,DevB,2,DevC,3"));
    QTRY_COMPARE_WITH_TIMEOUT(lists.count(), emitted + 1, kTryTimeoutMs);
    QCOMPARE(lists.last().at(0).toStringList(), (QStringList{"DevA", "DevB", "DevC"}));
    QCOMPARE(server.messages(4).size(), 1);

    // No devices any more: the device is closed with its connection id.
    server.send(message(3, QByteArray(1, '\0')));
    // Waiting for the flag alone works as no timer-driven reconnect is expected with these
    // settings; one could clear it again.
    QTRY_VERIFY_WITH_TIMEOUT(server.peerClosed, kTryTimeoutMs);
    // The record outlives the connection until a new one arrives, so the close request can still
    // be read here.
    QCOMPARE(server.messages(5).size(), 1);
    QCOMPARE(server.messages(5).first().payload, hex("02000000"));
    QCOMPARE(link.linkState(), int(LinkDown));
    QVERIFY(lists.last().at(0).toStringList().isEmpty());
}

void BusEngineTest::deviceSwitch()
{
    ScriptedServer server;
    m_settings->pointAt(server.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openByTimer(server, link);
    QSignalSpy lists(&link, &HAL::updateDeviceList);

    link.updateCurrentDevice(QStringLiteral("DevB"));
    // Checked without waiting: choosing another device takes the link down within the call.
    QCOMPARE(link.linkState(), int(LinkDown));
    QTRY_VERIFY_WITH_TIMEOUT(server.peerClosed || server.connections == 2, kTryTimeoutMs);

    // The timer reconnects; the fresh list puts DevB first and opens it.
    QTRY_VERIFY_WITH_TIMEOUT(server.connections == 2 && link.linkState() == LinkDeviceOpen,
                             LinkTimeout);
    QCOMPARE(server.messages(4).last().payload, QByteArray("DevB"));
    // The server still lists DevA first, so the new order comes from the link, which moves the
    // chosen device to the front.
    QCOMPARE(lists.last().at(0).toStringList(), (QStringList{"DevB", "DevA"}));
}

void BusEngineTest::framesDroppedWhileNoDeviceOpen()
{
    ScriptedServer server;
    // With no device to open, the link stops at the registered state, where sending must have no
    // effect on the wire.
    server.deviceList.clear();
    m_settings->pointAt(server.port(), false);
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    link.sendRawData(hex("0880")); // not connected at all
    link.slotRefreshDevice();
    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkRegistered), kTryTimeoutMs);
    link.sendRawData(hex("0880"));
    link.sendBusFrame(XBusFrame(BusCan1, false, 0x1, hex("01")));
    // A later request goes out on the same stream: once the engine has it,
    // anything sent before it would have arrived too.
    const int requests = server.messages(3).size();
    link.slotRefreshDevice(0);
    QTRY_COMPARE_WITH_TIMEOUT(server.messages(3).size(), requests + 1, kTryTimeoutMs);
    QVERIFY(server.messages(6).isEmpty());
}

void BusEngineTest::connectionLossReconnects_data()
{
    QTest::addColumn<bool>("closeMessage");
    QTest::newRow("code 8 from the engine") << true;
    QTest::newRow("engine drops the connection") << false;
}

void BusEngineTest::connectionLossReconnects()
{
    QFETCH(bool, closeMessage);
    ScriptedServer server;
    m_settings->pointAt(server.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openByTimer(server, link);
    QSignalSpy states(&link, &HAL::updateDeviceConnState);

    if (closeMessage)
        server.send(message(8));
    else
        server.closePeer();
    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDown), kTryTimeoutMs);
    // The first signal is taken because the reconnect adds further ones, the last of which reports
    // the device open again.
    QCOMPARE(states.first().at(1).toBool(), false);
    QCOMPARE(link.connId(), -1);

    QTRY_VERIFY_WITH_TIMEOUT(server.connections == 2 && link.linkState() == LinkDeviceOpen,
                             LinkTimeout);
    QCOMPARE(server.messages(4).last().payload, QByteArray("DevA"));
    QCOMPARE(states.last().at(1).toBool(), true);
}

void BusEngineTest::malformedMessagesDropConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The first four rows carry a length outside the permitted range. The last three are framed
    // correctly and fail on their payload, for example a count of 255 followed by two bytes.
    QTest::newRow("length 0") << le32(0) + hex("06000000");
    QTest::newRow("length 4") << le32(4) + hex("06");
    QTest::newRow("length 0x7fffffff") << le32(0x7FFFFFFF) + hex("06");
    QTest::newRow("length 2 MiB") << le32(2u << 20) + hex("06");
    QTest::newRow("open reply without connection id") << message(4);
    QTest::newRow("data count beyond the message") << message(6, le32(2) + le32(255) + "ab");
    QTest::newRow("data message without count") << message(6, le32(2));
}

void BusEngineTest::malformedMessagesDropConnection()
{
    QFETCH(QByteArray, bytes);
    ScriptedServer server;
    m_settings->pointAt(server.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openByTimer(server, link);
    QSignalSpy frames(&link, &HAL::normalFrame);

    // The pattern is anchored at the end, so the warning has to close with these words whatever
    // the reason named before them.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("closing the connection$")));
    server.send(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(server.peerClosed || server.connections == 2, kTryTimeoutMs);
    QVERIFY(frames.isEmpty());
    // The timer brings the link back by itself.
    QTRY_VERIFY_WITH_TIMEOUT(server.connections == 2 && link.linkState() == LinkDeviceOpen,
                             LinkTimeout);
    // A good frame after the reconnect shows that no bytes of the malformed message stayed in the
    // link's buffer.
    const QByteArray pdu = hex("510123aa081234");
    server.send(dataMessage(2, pdu));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, kTryTimeoutMs);
    QCOMPARE(frames.at(0).at(0).toByteArray(), pdu);
}

// An engine that accepts and then falls silent, before an answer or inside
// a message, is dropped after the reply timeout with a warning, and the 500 ms
// timer reconnects. The link never blocks on the silence: a timer of the
// test's own keeps firing meanwhile. Rows with a short timeout use the seam;
// one row keeps the built-in five seconds.
void BusEngineTest::silentEngineDropsAndReconnects_data()
{
    QTest::addColumn<int>("timeoutMs"); // 0: the built-in timeout
    QTest::addColumn<bool>("answerRegistration");
    QTest::addColumn<bool>("answerDeviceList");
    QTest::addColumn<QByteArray>("partial"); // sent once the device is open
    QTest::addColumn<QString>("warning");
    QTest::newRow("registration never answered")
        << 300 << false << true << QByteArray() << QStringLiteral("did not answer the registration");
    QTest::newRow("registration never answered, built-in timeout")
        << 0 << false << true << QByteArray() << QStringLiteral("did not answer the registration");
    QTest::newRow("device list never answered")
        << 300 << true << false << QByteArray() << QStringLiteral("did not answer the device-list");
    // Nine of the 20 bytes: the length, the code and the connection id, so the message breaks off
    // before its count.
    QTest::newRow("half a message, then silence")
        << 300 << true << true << dataMessage(2, hex("510123aa081234")).left(9)
        << QStringLiteral("left a message unfinished");
    // The first two bytes of the length 20 (0x14), so not even the size of the message is known.
    QTest::newRow("half a length field, then silence")
        << 300 << true << true << hex("1400") << QStringLiteral("left a message unfinished");
}

void BusEngineTest::silentEngineDropsAndReconnects()
{
    QFETCH(int, timeoutMs);
    QFETCH(bool, answerRegistration);
    QFETCH(bool, answerDeviceList);
    QFETCH(QByteArray, partial);
    QFETCH(QString, warning);

    ScriptedServer server;
    server.answerRegistration = answerRegistration;
    server.answerDeviceList = answerDeviceList;
    m_settings->pointAt(server.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    // Pins the built-in value, which the row with timeout 0 then waits out in full.
    QCOMPARE(link.replyTimeout(), 5000);
    if (timeoutMs > 0)
        link.setReplyTimeout(timeoutMs);
    const int limit = link.replyTimeout();

    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning + QStringLiteral(".*closing the connection$")));
    QTRY_COMPARE_WITH_TIMEOUT(server.connections, 1, LinkTimeout);
    if (!partial.isEmpty()) {
        // The torn message is sent only after the handshake, so the silence falls inside a message
        // and not on an unanswered request.
        QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), LinkTimeout);
        server.send(partial);
    }
    // From here the test's own ticker must advance. At 10 ms a tick, even the 300 ms timeout
    // leaves room for about 30, so asking for 3 tolerates a slow machine.
    const int ticksBefore = ticks;
    // Dropped after the timeout (allowing for a slow machine), then
    // reconnected by the timer.
    QTRY_VERIFY_WITH_TIMEOUT(server.peerClosed || server.connections >= 2, limit + LinkTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(server.connections >= 2, LinkTimeout);
    QVERIFY2(ticks - ticksBefore >= 3, "the event loop stalled while the engine was silent");
    if (!partial.isEmpty()) {
        // The fresh connection starts clean: nothing of the torn message
        // is cut into it, and the device opens again.
        QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), LinkTimeout);
        QSignalSpy frames(&link, &HAL::normalFrame);
        const QByteArray pdu = hex("510123aa081234");
        server.send(dataMessage(2, pdu));
        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, kTryTimeoutMs);
        QCOMPARE(frames.at(0).at(0).toByteArray(), pdu);
    } else {
        // The server stays just as silent on the second connection, so the link cannot get as far
        // as an open device.
        QVERIFY(link.linkState() != LinkDeviceOpen);
    }
}

// Idle time with nothing asked and a stream delivered in small pieces over
// longer than the timeout are both healthy: the link stays up.
void BusEngineTest::quietHealthyLinkStaysUp()
{
    ScriptedServer server;
    m_settings->pointAt(server.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    // Short enough for idle time and the stream below to outlast it several times over.
    link.setReplyTimeout(500);
    QTRY_COMPARE_WITH_TIMEOUT(link.linkState(), int(LinkDeviceOpen), LinkTimeout);

    // The link's tick is as long as the timeout: three of them idle.
    LinkTicks ticks(link);
    QVERIFY(ticks.found());
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, LinkTimeout);
    QCOMPARE(link.linkState(), int(LinkDeviceOpen));

    // Messages in 5-byte pieces, each piece read on its own, until the
    // stream has lasted three more ticks and at least 80 messages.
    QSignalSpy frames(&link, &HAL::normalFrame);
    // Twenty bytes, so pieces of 5 make four reads and leave the message unfinished three times.
    const QByteArray one = dataMessage(2, hex("510123aa081234"));
    const int ticksBefore = ticks.count();
    int count = 0;
    // Both conditions must be met: the ticks ensure that the stream outlasts the timeout on a fast
    // machine, and the 80 messages, 320 pieces, ensure enough traffic on a slow one.
    while (count < 80 || ticks.count() < ticksBefore + 3) {
        QVERIFY(sendInPieces(server, link, one, 5));
        ++count;
        QVERIFY(link.linkState() == LinkDeviceOpen);
    }
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), count, kTryTimeoutMs);
    // Together with the state check, this shows that the link stayed up throughout rather than
    // dropping and coming back.
    QCOMPARE(server.connections, 1);
    QCOMPARE(link.linkState(), int(LinkDeviceOpen));
}

// The include after this line brings in the meta-object code, which is needed because a class with
// Q_OBJECT is defined in a source file.
CORVANE_TEST_CLASS(BusEngineTest);
#include "tst_busengine.moc"
