#include "testregistry.h"
#include "busenginetestsupport.h"

#include <device/busengine.h>

#include <QFile>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

using namespace BusEngineTestSupport;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const int LinkTimeout = kTryTimeoutMs;

// The frame without its 2-byte device time stamp, which the test cannot know.
QByteArray withoutTimeStamp(const QByteArray &pdu)
{
    return pdu.left(pdu.size() - 2);
}

// Running and not a zombie: a process whose parent is gone may wait a
// moment for its new parent to reap it.
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

} // namespace

// Our bus engine program against the real client.
class BusEngineProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void framesReflectedAndWired_data();
    void framesReflectedAndWired();
    void demoTrafficOnEveryBus();
    void engineKilledAndRestarted();
    void secondClientIsRefused();
    void malformedClientIsDropped();
    void endsWithTheProcessItWatches_data();
    void endsWithTheProcessItWatches();

private:
    void openLink(BusEngine &link);
    void stopEngine();

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
    // The rows of framesReflectedAndWired share one engine and link: each
    // row's marker frame tells its frames from those of the rows before.
    std::unique_ptr<BusEngine> m_sharedLink;
    QByteArray m_lastSharedRow;
};

void BusEngineProgramTest::init()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    if (m_sharedLink)
        return; // a later row of framesReflectedAndWired
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
}

void BusEngineProgramTest::cleanup()
{
    // The shared engine stays for the next row; a failed row ends it, so
    // that the rows after it start afresh.
    if (m_sharedLink && !QTest::currentTestFailed() && QTest::currentDataTag() != m_lastSharedRow)
        return;
    stopEngine();
}

void BusEngineProgramTest::cleanupTestCase()
{
    // When only some rows of framesReflectedAndWired ran.
    if (m_engine)
        stopEngine();
}

void BusEngineProgramTest::stopEngine()
{
    m_sharedLink.reset();
    const QString errors = m_engine->stop();
    m_engine.reset();
    m_settings.reset();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

void BusEngineProgramTest::openLink(BusEngine &link)
{
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, LinkTimeout);
    QCOMPARE(link.currentDevice(), QStringLiteral("VirtualBus-1"));
}

void BusEngineProgramTest::framesReflectedAndWired_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QList<QByteArray>>("received"); // without time stamps

    QTest::newRow("CAN 1 to CAN 2")
        << hex("520123" "01ff00ff")
        << QList<QByteArray>{hex("530123" "01ff00ff" "08"), hex("590123" "01ff00ff" "08")};
    QTest::newRow("CAN 2 extended to CAN 1")
        << hex("5a98ff1234" "0102")
        << QList<QByteArray>{hex("5b98ff1234" "0102" "08"), hex("5198ff1234" "0102" "08")};
    QTest::newRow("CAN FD 1 to CAN FD 2")
        << hex("d20200") + QByteArray(12, char(0xFF))
        << QList<QByteArray>{hex("d30200") + QByteArray(12, char(0xFF)) + hex("08"),
                             hex("d90200") + QByteArray(12, char(0xFF)) + hex("08")};
    QTest::newRow("CAN 1 29-bit identifier below 0x800 keeps its form")
        << hex("5280000123" "0102")
        << QList<QByteArray>{hex("5380000123" "0102" "08"), hex("5980000123" "0102" "08")};
    QTest::newRow("CAN 1 remote frame: mark and DLC, no bytes")
        << hex("5223a1" "04")
        << QList<QByteArray>{hex("5323a1" "04" "08"), hex("5923a1" "04" "08")};
    QTest::newRow("CAN 2 29-bit remote frame")
        << hex("5aa1234567" "02")
        << QList<QByteArray>{hex("5ba1234567" "02" "08"), hex("51a1234567" "02" "08")};
    QTest::newRow("remote frame with bytes: rejected") << hex("5223a1" "0401") << QList<QByteArray>();
    QTest::newRow("CAN FD remote frame: rejected") << hex("d223a1" "04") << QList<QByteArray>();
    QTest::newRow("LIN 1: header nobody answers")
        << hex("b23c") << QList<QByteArray>{hex("b33c" "00" "01")};
    QTest::newRow("device command: not answered yet") << hex("0880") << QList<QByteArray>();
    m_lastSharedRow = "classic CAN with 9 bytes: rejected";
    QTest::newRow(m_lastSharedRow.constData())
        << hex("520123" "010203040506070809") << QList<QByteArray>();
}

void BusEngineProgramTest::framesReflectedAndWired()
{
    QFETCH(QByteArray, sent);
    QFETCH(QList<QByteArray>, received);

    if (!m_sharedLink) {
        QVERIFY(m_engine->start({QStringLiteral("--no-demo")}));
        m_settings->pointAt(m_engine->port());
        m_sharedLink = std::make_unique<BusEngine>(nullptr, QStringLiteral("127.0.0.1"));
        openLink(*m_sharedLink);
    }
    BusEngine &link = *m_sharedLink;
    QSignalSpy frames(&link, &HAL::normalFrame);

    link.sendRawData(sent);
    // A marker frame after it: once its echo is back, everything before it is.
    link.sendRawData(hex("b27f"));
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty()
                                 && frames.last().at(0).toByteArray().startsWith(hex("b37f")),
                             LinkTimeout);
    QList<QByteArray> got;
    for (int i = 0; i + 1 < frames.size(); ++i)
        got.append(withoutTimeStamp(frames.at(i).at(0).toByteArray()));
    QCOMPARE(got, received);
}

void BusEngineProgramTest::demoTrafficOnEveryBus()
{
    QVERIFY(m_engine->start({}));
    m_settings->pointAt(m_engine->port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSet<int> buses;
    QMap<int, QByteArray> firstPayload;
    bool changed = false;
    QObject sink; // destroyed before the values the slot below writes to
    connect(&link, &HAL::normalFrame, &sink, [&](const QByteArray &pdu) {
        const XBusFrame frame(pdu, false);
        QVERIFY2(frame.isValid(), pdu.toHex().constData());
        QVERIFY(frame.hasTimeStamp());
        const int key = frame.busId() * 0x10000 + int(frame.id() & 0xFFFF);
        buses.insert(frame.isFd() ? frame.busId() + 10 : frame.busId());
        if (!firstPayload.contains(key))
            firstPayload.insert(key, frame.data());
        else if (firstPayload.value(key) != frame.data())
            changed = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(buses.size() >= 5 && changed, LinkTimeout);
    QVERIFY(buses.contains(BusCan1));
    QVERIFY(buses.contains(BusCan2));
    QVERIFY(buses.contains(BusCan1 + 10)); // CAN FD on channel 1
    QVERIFY(buses.contains(BusLin1));
    QVERIFY(buses.contains(BusFlexRay1));
}

void BusEngineProgramTest::engineKilledAndRestarted()
{
    QVERIFY(m_engine->start({}));
    const quint16 port = m_engine->port();
    m_settings->pointAt(port);
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSignalSpy frames(&link, &HAL::normalFrame);
    QSignalSpy states(&link, &HAL::updateDeviceConnState);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 10, LinkTimeout);

    // Killed mid-traffic: the link notices and keeps trying.
    m_engine->kill();
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDown, LinkTimeout);
    QCOMPARE(states.last().at(1).toBool(), false);
    // A few failed attempts: each one starts connecting the link's socket.
    auto *socket = link.findChild<QTcpSocket *>();
    QVERIFY(socket);
    int attempts = 0;
    const QMetaObject::Connection counting = connect(
        socket, &QAbstractSocket::stateChanged, this, [&attempts](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ConnectingState)
                ++attempts;
        });
    QTRY_VERIFY_WITH_TIMEOUT(attempts >= 3, LinkTimeout);
    disconnect(counting);
    QCOMPARE(link.linkState(), int(LinkDown));

    m_engine = std::make_unique<EngineProcess>();
    QVERIFY(m_engine->start({}, port));
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, LinkTimeout);
    QCOMPARE(states.last().at(0).toString(), QStringLiteral("VirtualBus-1"));
    QCOMPARE(states.last().at(1).toBool(), true);
    frames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 10, LinkTimeout);
}

void BusEngineProgramTest::secondClientIsRefused()
{
    QVERIFY(m_engine->start({QStringLiteral("--no-demo")}));
    m_settings->pointAt(m_engine->port(), false);
    BusEngine first(nullptr, QStringLiteral("127.0.0.1"));
    first.slotRefreshDevice();
    openLink(first);

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, m_engine->port());
    QVERIFY(second.waitForConnected(5000));
    second.write(BusEngineMessage::encode(BusEngineMessage::ConnectToDevice, "VirtualBus-1"));
    QTRY_VERIFY_WITH_TIMEOUT(second.bytesAvailable() >= 6, kTryTimeoutMs);
    QCOMPARE(second.readAll(), QByteArray::fromHex("0600000004ff"));
}

void BusEngineProgramTest::malformedClientIsDropped()
{
    QVERIFY(m_engine->start({QStringLiteral("--no-demo")}));
    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, m_engine->port());
    QVERIFY(bad.waitForConnected(5000));
    bad.write(QByteArray::fromHex("ffffff7f06"));
    QTRY_VERIFY_WITH_TIMEOUT(bad.state() == QAbstractSocket::UnconnectedState, LinkTimeout);

    // The engine still serves others.
    m_settings->pointAt(m_engine->port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
}

void BusEngineProgramTest::endsWithTheProcessItWatches_data()
{
    QTest::addColumn<bool>("watchesItsParent");
    QTest::newRow("its parent is killed") << true;
    QTest::newRow("another process is killed") << false;
}

void BusEngineProgramTest::endsWithTheProcessItWatches()
{
    QFETCH(bool, watchesItsParent);
    // A shell stands for a test process that dies without cleaning up.
    QProcess shell;
    qint64 enginePid = 0;
    QProcess engine;
    if (watchesItsParent) {
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("\"$0\" --port 0 --no-demo --exit-with $$ >/dev/null & echo $!; wait"),
                     engineProgram()});
        QVERIFY(shell.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(shell.canReadLine(), LinkTimeout);
        enginePid = shell.readLine().trimmed().toLongLong();
    } else {
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 60")});
        QVERIFY(shell.waitForStarted(10000));
        engine.start(engineProgram(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-demo"),
                                       QStringLiteral("--exit-with"), QString::number(shell.processId())});
        QVERIFY(engine.waitForStarted(10000));
        QVERIFY(engine.waitForReadyRead(LinkTimeout));
        enginePid = engine.processId();
    }
    QVERIFY(enginePid > 0);
    // Whatever happens below, no engine outlives the test.
    auto cleanup = qScopeGuard([enginePid] { ::kill(pid_t(enginePid), SIGKILL); });
    QTRY_VERIFY_WITH_TIMEOUT(processRuns(enginePid), LinkTimeout);

    ::kill(pid_t(shell.processId()), SIGKILL);
    QVERIFY(shell.waitForFinished(kTryTimeoutMs));
    if (watchesItsParent) {
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(enginePid), LinkTimeout);
    } else {
        QVERIFY(engine.waitForFinished(LinkTimeout));
        QCOMPARE(engine.exitStatus(), QProcess::NormalExit);
        QCOMPARE(engine.exitCode(), 0);
    }
}

CORVANE_TEST_CLASS(BusEngineProgramTest);
#include "tst_busengine_engine.moc"
