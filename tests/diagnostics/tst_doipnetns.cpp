/*
 * Drives a DoIP and UDS client against entity programs running in a peer network namespace, and
 * checks the same exchange from both ends. initTestCase reads the environment into a shared
 * layout, which the helpers need before they can start an entity or pick the local address. A test
 * usually starts an entity first, then lets a single request carry the client through
 * identification, connection and routing activation. Results come from the client's state, signals
 * and captured log, from the lines the entity prints, and in some tests from tshark. The last
 * tests repeat this through the settings dialog and the diagnostic window.
 */
#include "testregistry.h"
#include "doiptshark.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracemodel.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsreply.h>
#include <ecu/ecutable.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QMutex>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Two hex digits make one byte, so "62f190" becomes the three bytes 62 f1 90.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The positive answer to 22 f1 90: the service byte plus 0x40 (0x22 becomes 0x62), the identifier
// repeated, then the value from EcuTable. The tests expect this same value even where --vin gives
// the entity another VIN to announce.
QByteArray vinAnswer()
{
    return hex("62f190") + EcuTable::did(0xF190)->initial;
}

// Handed to each UDS request. The tests that expect a failure allow twice this, 6000 ms, for the
// whole call.
const int RequestTimeoutMs = 3000;
// An entity's line about what it did may reach us after its answer did.
const int EventTimeoutMs = kTryTimeoutMs;

// Where the fixture script placed us: this process in the tester's
// namespace, our entities to be started in the peer's.
struct Layout
{
    QString peer;
    QString testerInterface;
    QHostAddress tester;
    QList<QHostAddress> entities;
    // Full path of the ip tool, which is what Entity::start() really runs.
    QString ip;
    QString entityProgram;
};

// Filled once by initTestCase and only read afterwards, by Entity, Tester and the tests.
Layout g_layout;

// One of our entities as a program in the peer namespace. It hears
// identification requests on every address (broadcasts included) and serves
// TCP on its own address; what it does comes back as lines on its output.
class Entity
{
public:
    // A failed check returns from the test at once, so the destructor has to end the program. An
    // entity left running would answer the broadcasts of the next test.
    ~Entity() { stop(); }

    // options: the program's own, separated by spaces.
    QString start(const QHostAddress &address, const QString &options = QString())
    {
        // Counts are taken over the whole output, so a new start has to begin with an empty one.
        m_output.clear();
        // The two channels stay apart because standard output is parsed for event lines, while
        // standard error only explains a failed start.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // The options are split at spaces with empty parts dropped, so a leading space does no
        // harm, but a value that itself contains a space cannot be passed.
        m_process.start(g_layout.ip,
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), g_layout.peer,
                                    g_layout.entityProgram, QStringLiteral("--address"),
                                    address.toString(), QStringLiteral("--udp-address"),
                                    QStringLiteral("0.0.0.0")}
                            + options.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        // Waiting for this line means that the entity is listening before the test sends anything.
        // An empty result stands for success, and START_ENTITY relies on that.
        if (ProcessWait::forMarker(m_process, QProcess::StandardOutput, "listening on", m_output))
            return QString();
        const QString why = QString::fromLocal8Bit(m_process.readAllStandardError());
        stop();
        return QStringLiteral("the entity did not start: ") + why;
    }

    // May run more than once for one object: after a failed start() or an explicit stop, the
    // destructor calls it again.
    void stop()
    {
        ProcessWait::stop(m_process, 10000);
    }

    // Lines of its output that start with `prefix`.
    int count(const QString &prefix)
    {
        // Counts from start() onwards, not since the last call, so a second identification raises
        // the count from 1 to 2. A short prefix such as "identification request" also matches
        // lines that go on with an address.
        int n = 0;
        for (const QString &line : events())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QStringList events()
    {
        // Reading takes the bytes out of the process, so they are collected in m_output and split
        // afresh each time. A line that has arrived only in part shows up cut short and is whole
        // on a later call, which suits the polling QTRY macros.
        m_output += m_process.readAllStandardOutput();
        return QString::fromLocal8Bit(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString text() { return events().join(QLatin1Char('\n')); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The client as the program uses it: the local address chosen from the
// host's addresses, identification by broadcast to port 13400.
struct Tester
{
    // Must be declared before uds, which gets its address on construction. Members are destroyed
    // in reverse order, so uds also goes first.
    DoIPClient transport{nullptr, 0};
    UDSClient uds{&transport};

    bool chooseLocalAddress()
    {
        // The index is looked up in the refreshed list and then handed to setNetworkInterface(),
        // so the list must not be refreshed between the two steps.
        transport.refreshHostAddresses();
        const int index = transport.hostAddresses().indexOf(g_layout.tester);
        if (index < 0)
            return false;
        transport.setNetworkInterface(index);
        return true;
    }

    // Returns a UDSReply code as an int and fills `response`. The 0x7E0 does not decide the DoIP
    // target: after an announcement of 0x10F0, the entity is expected to log a message to 0x10f0.
    int request(const QByteArray &bytes, QByteArray &response)
    {
        return uds.request(0x7E0, bytes, response, false, RequestTimeoutMs);
    }
};

// Log lines of the client, for what it only logs.
QMutex g_logMutex;
// Holds the lines of the current test only, since init() empties it. Access goes through
// g_logMutex because a message handler can be called from any thread.
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;
// Needed beside g_previousHandler because null is a valid previous handler. It stays false when
// initTestCase skips or fails before installing keepLog, and cleanupTestCase then leaves the
// handler alone.
bool g_keepingLog = false;

void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // qstrcmp copes with a null category. Only the DoIP category is kept, but messages of every
    // category go on to the previous handler, after the lock has been released.
    if (qstrcmp(context.category, "corvane.uds.doip") == 0) {
        QMutexLocker lock(&g_logMutex);
        g_log << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool logged(const QString &text)
{
    // Matches a case-sensitive part of a line, so callers can look for a fragment without knowing
    // the rest of the message.
    QMutexLocker lock(&g_logMutex);
    return !g_log.filter(text).isEmpty();
}

} // namespace

// A macro and not a function, because QVERIFY2 returns from the function it stands in and so has
// to expand inside the test itself. The do-while makes it one statement.
#define START_ENTITY(entity, ...)                                                                  \
    do {                                                                                           \
        const QString why_ = (entity).start(__VA_ARGS__);                                          \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                \
    } while (false)

// A macro for the same reason as START_ENTITY. On failure it prints the address that was not among
// the host's addresses.
#define CHOOSE_LOCAL_ADDRESS(tester)                                                               \
    QVERIFY2((tester).chooseLocalAddress(), qPrintable(g_layout.tester.toString()))

// The DoIP transport between two network namespaces: our client here, our
// entities in the peer namespace behind a veth pair, found by broadcast and
// reached over TCP port 13400 as a vehicle is. The fixture script
// run-in-netns.sh makes the namespaces and runs this class inside them.
class DoIPNamespaceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readsVinAfterIdentification_data();
    void readsVinAfterIdentification();
    void programmingSessionIdentifiesAgain();
    void closedConnectionIdentifiesAgain();
    void stoppedEntityNoticedAndRestartedFound();
    void refusingEntityFailsInBoundedTime_data();
    void refusingEntityFailsInBoundedTime();
    void firstAnnouncementWins();
    void tsharkDecodesTheExchange();
    void settingDialogShowsTheAnnouncement();
    void settingDialogShowsTheEntityState();
    void windowRunsAGroupOverDoIP();
};

void DoIPNamespaceTest::initTestCase()
{
    g_layout.peer = qEnvironmentVariable("CORVANE_NETNS_PEER");
    // A skip in initTestCase skips every test of the class, so a plain run outside the namespaces
    // does not count as a failure.
    if (g_layout.peer.isEmpty())
        QSKIP("runs inside the network namespaces that run-in-netns.sh makes "
              "(the CTest test tst_diagnostics_doip_netns)");
    g_layout.testerInterface = qEnvironmentVariable("CORVANE_NETNS_TESTER_IF");
    g_layout.tester = QHostAddress(qEnvironmentVariable("CORVANE_NETNS_TESTER_ADDRESS"));
    for (const QString &a : qEnvironmentVariable("CORVANE_NETNS_PEER_ADDRESSES")
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts))
        g_layout.entities << QHostAddress(a);
    // A QHostAddress is null when the variable is unset or does not parse as an address.
    QVERIFY(!g_layout.tester.isNull());
    // firstAnnouncementWins runs two entities at once, each on an address of its own. The other
    // tests use the first address only.
    QVERIFY(g_layout.entities.size() >= 2);
    // The first search goes through PATH, which for ordinary users often lacks the sbin
    // directories. The second looks there directly.
    g_layout.ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (g_layout.ip.isEmpty())
        g_layout.ip = QStandardPaths::findExecutable(
            QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    QVERIFY2(!g_layout.ip.isEmpty(), "ip (iproute2) not found");
    g_layout.entityProgram =
        qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/corvane-doipentity");
    // Checked once here, so that a missing program gives one clear failure and not one in each
    // test.
    QVERIFY2(QFileInfo(g_layout.entityProgram).isExecutable(), qPrintable(g_layout.entityProgram));
    // Comes last, after every check that can leave this function, so the handler is replaced only
    // when the tests will run.
    g_previousHandler = qInstallMessageHandler(keepLog);
    g_keepingLog = true;
}

void DoIPNamespaceTest::init()
{
    // Runs before each test function and each data row, so that logged() cannot be satisfied by a
    // line from an earlier one.
    QMutexLocker lock(&g_logMutex);
    g_log.clear();
}

void DoIPNamespaceTest::cleanupTestCase()
{
    // The previous handler is Qt Test's own, or null for Qt's default.
    if (g_keepingLog)
        qInstallMessageHandler(g_previousHandler);
    g_keepingLog = false;
}

void DoIPNamespaceTest::readsVinAfterIdentification_data()
{
    QTest::addColumn<QString>("options");
    QTest::newRow("acknowledgement and answer in one write") << QString();
    // With single-byte writes, the client may see a message in pieces, even its 8-byte DoIP
    // header, and has to put it together before acting on it.
    QTest::newRow("writes cut into single bytes") << QStringLiteral("--write-chunk 1");
}

void DoIPNamespaceTest::readsVinAfterIdentification()
{
    QFETCH(QString, options);
    Entity entity;
    // For the first row `options` is empty and the string starts with a space, which start()
    // drops. The logical address is given in hex without a prefix: 10f0 is the 0x10F0 expected
    // below.
    START_ENTITY(entity, g_layout.entities.at(0),
                 options + QStringLiteral(" --vin WCORVANENETNS0001 --logical-address 10f0"));
    Tester tester;
    CHOOSE_LOCAL_ADDRESS(tester);
    // Both spies have to exist before the request, because identification and routing activation
    // take place while it runs.
    QSignalSpy announced(&tester.transport, &DoIPClient::sigGotUdpAnnounceMents);
    QSignalSpy ready(&tester.transport, &DoIPClient::sigEntityIsReady);

    QByteArray response;
    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NoError));
    // Compared as spaced hex so that a mismatch prints as readable bytes.
    QCOMPARE(response.toHex(' '), vinAnswer().toHex(' '));
    QVERIFY(tester.transport.isReady());
    QCOMPARE(announced.count(), 1);
    QVERIFY(!ready.isEmpty());
    // Only the last signal counts: the check does not demand that readiness was reported exactly
    // once.
    QCOMPARE(ready.last().first().toBool(), true);
    QCOMPARE(tester.transport.vin(), QByteArray("WCORVANENETNS0001"));
    QCOMPARE(tester.transport.targetAddress(), quint16(0x10F0));

    const QString from = g_layout.tester.toString();
    // The same exchange as seen by the entity. The tester's address in the prefix shows that the
    // chosen local address was really the sender, and a count of 1 shows that no step was
    // repeated.
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("identification request from ") + from),
                              1, EventTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("connection from ") + from),
                              1, EventTimeoutMs);
    // 0x0e80 is the client's own logical address, and 0x10 is the code for a successful
    // activation.
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("routing activation of 0x0e80: 0x10")),
                              1, EventTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("diagnostic message 0x0e80 -> 0x10f0: "
                                                         "22 f1 90")),
                              1, EventTimeoutMs);
}

void DoIPNamespaceTest::programmingSessionIdentifiesAgain()
{
    Entity entity;
    START_ENTITY(entity, g_layout.entities.at(0));
    Tester tester;
    CHOOSE_LOCAL_ADDRESS(tester);
    QByteArray response;
    QCOMPARE(tester.request(hex("1003"), response), int(UDSReply::NoError));
    // Created after the first request, so the signal that reported readiness is not recorded and
    // the single one expected below is the loss of it.
    QSignalSpy ready(&tester.transport, &DoIPClient::sigEntityIsReady);

    QCOMPARE(tester.request(hex("1002"), response), int(UDSReply::NoError));
    // Only the start is compared, since the answer to a session change can carry further bytes
    // after the session number.
    QVERIFY(response.startsWith(hex("5002")));
    QVERIFY(!tester.transport.isReady());
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toBool(), false);
    // Still 1 at this point: the 10 03 and 10 02 requests shared the first identification. The
    // next request brings the second one.
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("identification request")),
                              1, EventTimeoutMs);

    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response, vinAnswer());
    QVERIFY(tester.transport.isReady());
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("identification request")),
                              2, EventTimeoutMs);
    // Counts run from the entity's start, so 2 means one connection before the programming session
    // and one after it.
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("connection from")), 2, EventTimeoutMs);
}

// The entity closes the connection after each diagnostic message: the
// client notices, and its next request finds the entity again.
void DoIPNamespaceTest::closedConnectionIdentifiesAgain()
{
    Entity entity;
    START_ENTITY(entity, g_layout.entities.at(0), QStringLiteral("--close-after 1"));
    Tester tester;
    CHOOSE_LOCAL_ADDRESS(tester);
    QByteArray response;
    for (int round = 1; round <= 2; ++round) {
        QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NoError));
        QCOMPARE(response, vinAnswer());
        // The closing reaches the client some time after the answer. Without this wait, the next
        // round could start while the old connection still looks usable.
        QTRY_VERIFY_WITH_TIMEOUT(!tester.transport.isReady(), kTryTimeoutMs);
        // The count grows by one per round, 1 and then 2, so each request needed exactly one new
        // identification.
        QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("identification request")),
                                  round, EventTimeoutMs);
    }
}

void DoIPNamespaceTest::stoppedEntityNoticedAndRestartedFound()
{
    // Held by pointer so that the stopped entity can be replaced later by a new object with an
    // empty output.
    auto entity = std::make_unique<Entity>();
    START_ENTITY(*entity, g_layout.entities.at(0));
    Tester tester;
    CHOOSE_LOCAL_ADDRESS(tester);
    QByteArray response;
    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NoError));
    QSignalSpy ready(&tester.transport, &DoIPClient::sigEntityIsReady);

    entity->stop();
    // The macro runs the event loop while it polls, which lets the client handle the closed
    // connection.
    QTRY_VERIFY_WITH_TIMEOUT(!tester.transport.isReady(), kTryTimeoutMs);
    QVERIFY(!ready.isEmpty());
    QCOMPARE(ready.last().first().toBool(), false);

    // Nobody there: the request ends in bounded time, not sent, since no
    // entity became ready for it.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NotSent));
    // The limit is 2 * 3000 = 6000 ms.
    QVERIFY2(clock.elapsed() < 2 * RequestTimeoutMs, qPrintable(QString::number(clock.elapsed())));

    // The new object is made before the old one is destroyed, but the old program has already been
    // stopped, so there are never two entities on this address.
    entity = std::make_unique<Entity>();
    START_ENTITY(*entity, g_layout.entities.at(0));
    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(response, vinAnswer());
    QVERIFY(tester.transport.isReady());
    // 1 and not 2, because the replacement counts its own output only.
    QTRY_COMPARE_WITH_TIMEOUT(entity->count(QStringLiteral("identification request")),
                              1, EventTimeoutMs);
}

void DoIPNamespaceTest::refusingEntityFailsInBoundedTime_data()
{
    // The code is kept as two hex digits without a prefix because it is used in three texts: the
    // --routing-code option, the client's log line and the entity's line, the last two with "0x"
    // put in front.
    QTest::addColumn<QString>("code");
    QTest::newRow("0x00 unknown source address") << QStringLiteral("00");
    QTest::newRow("0x11 confirmation pending") << QStringLiteral("11");
}

void DoIPNamespaceTest::refusingEntityFailsInBoundedTime()
{
    QFETCH(QString, code);
    Entity entity;
    START_ENTITY(entity, g_layout.entities.at(0), QStringLiteral("--routing-code ") + code);
    Tester tester;
    CHOOSE_LOCAL_ADDRESS(tester);
    QByteArray response;
    QElapsedTimer clock;
    clock.start();
    // Never sent: routing was refused, and the request says so.
    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NotSent));
    QVERIFY2(clock.elapsed() < 2 * RequestTimeoutMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!tester.transport.isRoutingActive());
    QVERIFY(!tester.transport.isReady());
    // init() empties the log between the rows, so the line found here belongs to this row's code.
    QVERIFY(logged(QStringLiteral("response code 0x") + code));
    QTRY_COMPARE_WITH_TIMEOUT(entity.count(QStringLiteral("routing activation of 0x0e80: 0x")
                                           + code),
                              1, EventTimeoutMs);
    // Checked after the routing line has come in, so the zero is not just output that had yet to
    // arrive. The VIN request must never have reached the entity.
    QCOMPARE(entity.count(QStringLiteral("diagnostic message")), 0);
}

// Two entities answer the broadcast. Whichever answer arrives first takes
// the round: the requests go to its address and over its connection, and
// the other one's announcement is logged and ignored.
void DoIPNamespaceTest::firstAnnouncementWins()
{
    Entity first;
    Entity second;
    START_ENTITY(first, g_layout.entities.at(0),
                 QStringLiteral("--logical-address 1001 --vin WCORVANEENTITY001"));
    START_ENTITY(second, g_layout.entities.at(1),
                 QStringLiteral("--logical-address 2002 --vin WCORVANEENTITY002"));
    Tester tester;
    CHOOSE_LOCAL_ADDRESS(tester);
    QSignalSpy announced(&tester.transport, &DoIPClient::sigGotUdpAnnounceMents);

    QByteArray response;
    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NoError));
    // Both entities are expected to give the same VIN value over UDS whatever VIN they announce,
    // so this check does not depend on which of them won.
    QCOMPARE(response, vinAnswer());
    // The second announcement may arrive after the request is finished, so the log is polled. On
    // failure, the output of both entities is printed.
    QTRY_VERIFY2_WITH_TIMEOUT(logged(QStringLiteral("ignored, already announced")),
                              qPrintable(first.text() + QLatin1Char('\n') + second.text()), kTryTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(first.count(QStringLiteral("identification request")),
                              1, EventTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(second.count(QStringLiteral("identification request")),
                              1, EventTimeoutMs);
    // The ignored announcement must not raise the signal. The check is of use only here, once the
    // log shows that the second one has been received.
    QCOMPARE(announced.count(), 1);

    // Which entity answers first is not fixed, so the winner is worked out from the address the
    // client took. With 0x1001 it is `first`, and `second` must then have seen no connection.
    const quint16 target = tester.transport.targetAddress();
    QVERIFY2(target == 0x1001 || target == 0x2002, qPrintable(QString::number(target, 16)));
    const bool firstWon = target == 0x1001;
    Entity &winner = firstWon ? first : second;
    Entity &loser = firstWon ? second : first;
    const QString winnerAddress = firstWon ? QStringLiteral("0x1001") : QStringLiteral("0x2002");
    const QString loserAddress = firstWon ? QStringLiteral("0x2002") : QStringLiteral("0x1001");
    // This is the announced VIN, which differs between the two entities, so it must match the
    // address the client took.
    QCOMPARE(tester.transport.vin(),
             firstWon ? QByteArray("WCORVANEENTITY001") : QByteArray("WCORVANEENTITY002"));
    QVERIFY(logged(QStringLiteral("announcement of %1 ignored").arg(loserAddress)));
    const QString sentToWinner = QStringLiteral("diagnostic message 0x0e80 -> ") + winnerAddress;
    QTRY_VERIFY2_WITH_TIMEOUT(winner.count(sentToWinner) == 1,
                              qPrintable(first.text() + QLatin1Char('\n') + second.text()),
                              EventTimeoutMs);
    QCOMPARE(loser.count(QStringLiteral("connection from")), 0);
    QCOMPARE(loser.count(QStringLiteral("diagnostic message")), 0);

    // Later requests stay with the winner.
    QCOMPARE(tester.request(hex("3e00"), response), int(UDSReply::NoError));
    QCOMPARE(response, hex("7e00"));
    // 2 is the VIN read plus this tester present, which is answered with 0x3e + 0x40 = 0x7e.
    QTRY_COMPARE_WITH_TIMEOUT(winner.count(QStringLiteral("diagnostic message")),
                              2, EventTimeoutMs);
    QCOMPARE(loser.count(QStringLiteral("diagnostic message")), 0);
}

// The exchange as it crosses the veth pair, read by tshark's DoIP and UDS
// dissectors on the standard port.
void DoIPNamespaceTest::tsharkDecodesTheExchange()
{
    Entity entity;
    START_ENTITY(entity, g_layout.entities.at(0), QStringLiteral("--vin WCORVANENETNS0001"));
    DoIPTshark tshark;
    // The capture starts before the client sends anything, or the broadcast and the announcement
    // would be missing from it. If it cannot be started, the test is skipped, not failed.
    const QString why = tshark.start(g_layout.testerInterface, QStringLiteral("port 13400"));
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    Tester tester;
    CHOOSE_LOCAL_ADDRESS(tester);
    QByteArray response;
    QCOMPARE(tester.request(hex("22f190"), response), int(UDSReply::NoError));
    QCOMPARE(tester.request(hex("1003"), response), int(UDSReply::NoError));

    // The last answer closes the exchange.
    const QString lastAnswer = QStringLiteral(
        "doip.type=0x8001 doip.source_address=0x1001 doip.target_address=0x0e80 uds.sid=0x10");
    // tshark prints packets some time after they crossed the wire. Once the last answer is there,
    // the earlier packets have been read too, so the list below is checked without waiting.
    QTRY_VERIFY2_WITH_TIMEOUT(tshark.has(lastAnswer), qPrintable(tshark.text()), 30000);
    // In order: identification request, announcement, routing activation request and response,
    // diagnostic message, its acknowledgement, and the answer. uds.sid leaves out the reply bit,
    // so the answer 0x62 also reads as 0x22, and only the source and target addresses tell a
    // request from its answer.
    const QStringList expected{
        QStringLiteral("doip.type=0x0001 ip.dst=255.255.255.255"),
        QStringLiteral("doip.type=0x0004 doip.vin=WCORVANENETNS0001 doip.logical_address=0x1001 "
                       "ip.dst=%1").arg(g_layout.tester.toString()),
        QStringLiteral("doip.type=0x0005 doip.source_address=0x0e80"),
        QStringLiteral("doip.type=0x0006 doip.source_address=0x1001 doip.response_code=0x10"),
        QStringLiteral("doip.type=0x8001 doip.source_address=0x0e80 doip.target_address=0x1001 "
                       "uds.sid=0x22 uds.rdbi.data_identifier=0xf190"),
        QStringLiteral("doip.type=0x8002 doip.source_address=0x1001 doip.target_address=0x0e80"),
        QStringLiteral("doip.type=0x8001 doip.source_address=0x1001 doip.target_address=0x0e80 "
                       "uds.sid=0x22 uds.rdbi.data_identifier=0xf190"),
        QStringLiteral("doip.type=0x8001 doip.source_address=0x0e80 doip.target_address=0x1001 "
                       "uds.sid=0x10"),
    };
    for (const QString &packet : expected)
        QVERIFY2(tshark.has(packet), qPrintable(packet + QLatin1String(" not in\n")
                                                + tshark.text()));
}

namespace {

// The settings dialog on DoIP with the tester's address chosen in its list,
// as a user sets it up.
bool chooseTesterAddress(DiagnosticSettingDialog &dialog)
{
    // Index 1 is the DoIP entry of the transport list. The widgets are found by object name, so
    // these strings have to match the names set in the dialog.
    dialog.findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
    auto *interfaces = dialog.findChild<QComboBox *>(QStringLiteral("cmbNetWorkInterfaces"));
    const int index = interfaces->findText(g_layout.tester.toString());
    if (index < 0)
        return false;
    interfaces->setCurrentIndex(index);
    // Confirms that the choice reached the client. This relies on the list showing the addresses
    // in the order of the client's own indexes.
    return dialog.doipClient()->networkInterfaceIndex() == index;
}

QString packed(const QString &tsharkBytes)
{
    // Brings tshark's form into that of the labels, for example "0a:1b" into "0A1B". It works on a
    // copy because remove() changes the string in place.
    return QString(tsharkBytes).remove(QLatin1Char(':')).toUpper();
}

} // namespace

// "Request Vehicle Id" shows what the entity announced, field for field as
// tshark reads the announcement on the wire.
void DoIPNamespaceTest::settingDialogShowsTheAnnouncement()
{
    Entity entity;
    START_ENTITY(entity, g_layout.entities.at(0),
                 QStringLiteral("--vin WCORVANEDIALOG001 --logical-address 10f0"));
    DoIPTshark tshark;
    const QString why = tshark.start(g_layout.testerInterface, QStringLiteral("udp port 13400"));
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    DiagnosticSettingDialog dialog(nullptr, nullptr);
    QVERIFY2(chooseTesterAddress(dialog), qPrintable(g_layout.tester.toString()));
    auto *vin = dialog.findChild<QLabel *>(QStringLiteral("lbDoIPVIN"));
    dialog.findChild<QPushButton *>(QStringLiteral("pbReqVehicleId"))->click();
    // The label reads "NULL" until an announcement has been taken over.
    QTRY_VERIFY_WITH_TIMEOUT(vin->text() != QLatin1String("NULL"), EventTimeoutMs);

    const QString announcement = QStringLiteral("doip.type=0x0004");
    // The label may change before tshark has printed the packet, so the values are read only after
    // this wait.
    QTRY_VERIFY2_WITH_TIMEOUT(tshark.has(announcement), qPrintable(tshark.text()), 30000);
    QCOMPARE(vin->text(), QStringLiteral("WCORVANEDIALOG001"));
    QCOMPARE(vin->text().toLower(), tshark.value(announcement, QStringLiteral("doip.vin")));
    const QString logical = tshark.value(announcement, QStringLiteral("doip.logical_address"));
    // "0x10f0" is parsed as hex and written again with four digits and no prefix, giving "10F0". A
    // small address such as 0xf0 would become "00F0".
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbDoIPLogicAddress"))->text(),
             QStringLiteral("%1").arg(logical.toUInt(nullptr, 16), 4, 16, QLatin1Char('0')).toUpper());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbDoIPEID"))->text(),
             packed(tshark.value(announcement, QStringLiteral("doip.eid"))));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbDoIPGID"))->text(),
             packed(tshark.value(announcement, QStringLiteral("doip.gid"))));
    // The announced address is also expected in the request ID field, here with its prefix.
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("leTxReqId"))->text(), QStringLiteral("0x10F0"));
}

// The state follows routing activation, and choosing another interface
// drops it.
void DoIPNamespaceTest::settingDialogShowsTheEntityState()
{
    Entity entity;
    START_ENTITY(entity, g_layout.entities.at(0));
    DiagnosticSettingDialog dialog(nullptr, nullptr);
    QVERIFY2(chooseTesterAddress(dialog), qPrintable(g_layout.tester.toString()));
    auto *state = dialog.findChild<QLabel *>(QStringLiteral("lbDoIPRoutineActtiveStatus"));
    dialog.findChild<QPushButton *>(QStringLiteral("pbReqVehicleId"))->click();
    // The button leads to more than identification: the state turns only once routing is active,
    // which the next line confirms on the client.
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Available"), EventTimeoutMs);
    QVERIFY(dialog.doipClient()->isRoutingActive());

    auto *interfaces = dialog.findChild<QComboBox *>(QStringLiteral("cmbNetWorkInterfaces"));
    if (interfaces->count() < 2)
        QSKIP("the tester's namespace has one IPv4 address only");
    // Picks any other entry: from 0 it goes to 1, and from any other it goes to 0. The label is
    // compared right after, without waiting, so it has to change within this call.
    interfaces->setCurrentIndex(interfaces->currentIndex() == 0 ? 1 : 0);
    QCOMPARE(state->text(), QStringLiteral("Not Available"));
}

// The diagnostic window on DoIP, set up as a user does: the transport and
// the tester's address chosen in the settings dialog, the entity's logical
// address typed as Request ID, a group of session control, tester present
// and a read of the VIN launched. On the wire: the three requests in order
// from 0x0e80 to the entity, then the tester closing the connection.
void DoIPNamespaceTest::windowRunsAGroupOverDoIP()
{
    Entity entity;
    START_ENTITY(entity, g_layout.entities.at(0), QStringLiteral("--logical-address 1001"));
    DoIPTshark tshark;
    const QString why = tshark.start(g_layout.testerInterface, QStringLiteral("port 13400"));
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    // The end of the connection, which the DoIP display filter hides.
    QProcess fins;
    // A second tshark that prints the source address of each packet with the FIN flag. -f limits
    // what is captured, -Y selects what is shown, and -l flushes after each packet so that the
    // address does not sit in a buffer.
    fins.start(QStandardPaths::findExecutable(QStringLiteral("tshark")),
               {QStringLiteral("-i"), g_layout.testerInterface, QStringLiteral("-f"),
                QStringLiteral("tcp port 13400"), QStringLiteral("-l"), QStringLiteral("-Y"),
                QStringLiteral("tcp.flags.fin==1"), QStringLiteral("-T"), QStringLiteral("fields"),
                QStringLiteral("-e"), QStringLiteral("ip.src")});
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    // tshark reports on standard error that it is capturing. The loop polls for that in steps of
    // up to 500 ms, for about 60 seconds at most, and gives up early if the process has ended or
    // could not be started.
    while (!said.contains("Capture started") && clock.elapsed() < 60000
           && fins.state() != QProcess::NotRunning) {
        fins.waitForReadyRead(500);
        said += fins.readAllStandardError();
    }
    QVERIFY2(said.contains("Capture started"), said.constData());

    DiagnosticWindow window(QStringLiteral("DiagnosticWindow"), nullptr, nullptr);
    QVERIFY2(chooseTesterAddress(*window.settingDialog()), qPrintable(g_layout.tester.toString()));
    auto *requestId = window.settingDialog()->findChild<QLineEdit *>(QStringLiteral("leTxReqId"));
    requestId->setText(QStringLiteral("1001"));
    // setText() does not emit editingFinished, so the signal is sent by hand as if the user had
    // left the field. The text is read as hex: "1001" becomes 0x1001.
    emit requestId->editingFinished();
    QCOMPARE(window.settingDialog()->doipClient()->targetAddress(), quint16(0x1001));

    ServiceTreeItem *group = window.serviceModel()->groupItems().first();
    // The selected child marks where new services go. They are inserted ahead of it, which is why
    // the third one is found at child(2) below.
    window.selectTreeIndex(window.serviceModel()->indexOfItem(group->child(0)));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    for (const QString &text : {QStringLiteral("$10 - Diagnostic Session Control"),
                                QStringLiteral("$3E - Tester Present")}) {
        const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        // Stands for the user's double-click, which adds the service to the group.
        emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    }
    QStandardItemModel catalogue;
    auto *category = new QStandardItem(QStringLiteral("Identification"));
    category->appendRow(new QStandardItem(QStringLiteral("22 F1 90 - VIN")));
    catalogue.appendRow(category);
    // The catalogue has two levels, category and entry. The inner index is the category, and the
    // outer one is its first entry, the VIN.
    window.insertFromCddMenu(catalogue.index(0, 0, catalogue.index(0, 0)));
    // The three inserted services and the one that was there before.
    QCOMPARE(group->childCount(), 4);
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(group->child(2)->service());
    QVERIFY(read);
    // The ID typed in the settings dialog has reached the new service.
    QCOMPARE(read->requestId(), 0x1001u);

    // The selection was on a child for inserting. It goes back to the group before the group is
    // launched.
    window.selectTreeIndex(window.serviceModel()->indexOfItem(group));
    auto *launch = window.findChild<QPushButton *>(QStringLiteral("pbLaunchGroupServices"));
    launch->click();
    // The click returns while the group is still to run, so the button already offers to stop it.
    // The wait below runs the event loop that carries the group forward.
    QCOMPARE(launch->text(), QStringLiteral("Stop"));
    QTRY_VERIFY_WITH_TIMEOUT(window.isIdle(), 60000);
    QCOMPARE(launch->text(), QStringLiteral("Launch Group"));
    // Three requests and their three answers, one row each.
    QCOMPARE(window.traceModel()->rowCount(), 6);
    for (int row = 0; row < 6; ++row)
        QCOMPARE(window.traceModel()->index(row, UdsTraceModel::StateColumn).data().toString(),
                 QStringLiteral("Success"));
    QCOMPARE(read->dataIdentifiers().at(0).value,
             QString::fromLatin1(EcuTable::did(0xF190)->initial.toHex().toUpper()));
    // The client is no longer ready after the group. The FIN capture below checks the same on the
    // wire.
    QVERIFY(!window.settingDialog()->doipClient()->isReady());

    const QString lastRequest = QStringLiteral(
        "doip.type=0x8001 doip.source_address=0x0e80 doip.target_address=0x1001 uds.sid=0x22 "
        "uds.rdbi.data_identifier=0xf190");
    QTRY_VERIFY2_WITH_TIMEOUT(tshark.has(lastRequest), qPrintable(tshark.text()), 30000);
    QStringList sids;
    const QStringList names = DoIPTshark::fields();
    // The first line is left out, and each other line holds tab-separated values in the order of
    // fields(). Lines with too few values are passed over, because at() must not be called beyond
    // the end of the list.
    for (const QString &line : tshark.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1)) {
        const QStringList values = line.split(QLatin1Char('\t'));
        if (values.size() < names.size())
            continue;
        if (values.at(names.indexOf(QStringLiteral("doip.type"))) == QLatin1String("0x8001")
            && values.at(names.indexOf(QStringLiteral("doip.source_address"))) == QLatin1String("0x0e80")
            && values.at(names.indexOf(QStringLiteral("doip.target_address"))) == QLatin1String("0x1001"))
            sids << values.at(names.indexOf(QStringLiteral("uds.sid")));
    }
    // Compares the whole list, so a missing, repeated or reordered request fails the test.
    QCOMPARE(sids, (QStringList{"0x10", "0x3e", "0x22"}));
    QByteArray closers;
    clock.restart();
    // Either side may send a FIN, so this waits for one whose source is the tester. An address of
    // the entity alone does not end the loop.
    while (!closers.contains(g_layout.tester.toString().toLatin1()) && clock.elapsed() < 30000) {
        fins.waitForReadyRead(500);
        closers += fins.readAllStandardOutput();
    }
    // tshark is ended before the final check, so it is stopped in an orderly way even if that
    // check fails.
    fins.terminate();
    fins.waitForFinished(15000);
    QVERIFY2(closers.contains(g_layout.tester.toString().toLatin1()), closers.constData());
}

CORVANE_TEST_CLASS(DoIPNamespaceTest);

#include "tst_doipnetns.moc"
