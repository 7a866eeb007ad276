#include "busenginetestsupport.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <devicedialogs/connectdialog.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>
#include <utilbase/base.h>

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

constexpr int kTimeout = 30000;

struct Learned
{
    int family;
    bool canFd;
    bool bitTiming;
    bool ethernet;
    QString version;
    QString rootName;
    QString info;
};

// tshark on loopback, printing the payload of what goes to the engine's port
// as it captures it.
class LoopbackCapture
{
public:
    ~LoopbackCapture() { stop(); }

    // Empty on success, else why there is no capture.
    QString start(quint16 port)
    {
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        if (tshark.isEmpty())
            return QStringLiteral("tshark is not installed");
        m_process.start(tshark, {"-i", "lo", "-f", QStringLiteral("tcp dst port %1").arg(port), "-l", "-T",
                                 "fields", "-e", "tcp.payload"});
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        // "Capture started" follows once packets are really taken.
        while (!err.contains("Capture started") && clock.elapsed() < 20000) {
            if (!m_process.waitForReadyRead(200) && m_process.state() != QProcess::Running)
                break;
            err += m_process.readAllStandardError();
        }
        if (!err.contains("Capture started"))
            return QStringLiteral("capturing on loopback is not permitted: %1").arg(QString::fromLocal8Bit(err.trimmed()));
        return QString();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The TCP payload bytes captured so far, in capture order.
    QByteArray sentBytes()
    {
        m_text += m_process.readAllStandardOutput();
        QByteArray bytes;
        for (const QByteArray &line : m_text.split('\n'))
            bytes += QByteArray::fromHex(QByteArray(line).replace(":", "").replace(",", ""));
        return bytes;
    }

private:
    QProcess m_process;
    QByteArray m_text;
};

// Whether the queries stand in the bytes in their order.
bool inOrder(const QByteArray &bytes, const QList<QByteArray> &queries)
{
    int from = 0;
    for (const QByteArray &query : queries) {
        from = bytes.indexOf(query, from);
        if (from < 0)
            return false;
        from += query.size();
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Learned)

// What a connect learns from our engine's virtual devices, end to end:
// queries through the link to the engine and the replies back.
class ConnectDialogEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void profiles_data();
    void profiles();
};

void ConnectDialogEngineTest::init()
{
    // The queries wait for nothing once the link reports the device open;
    // the reply window stays as it is, the rows measure against it.
    ConnectDialog::queryDelayMs = 0;
}

void ConnectDialogEngineTest::cleanup()
{
    ConnectDialog::queryDelayMs = 150;
}

void ConnectDialogEngineTest::profiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Learned>("learned");
    const QString none;
    // Only the CAN FD families answer the CAN FD options query.
    QTest::newRow("default: PELMO, classic CAN, answering the other two")
        << QStringList{} << Learned{32, false, true, true, "1.0.0", "PELMO", "PELMO Software Version Number: V1.0.0"};
    QTest::newRow("TALMOR answering all three")
        << QStringList{"--family", "TALMOR"}
        << Learned{48, true, true, true, "1.0.0", "TALMOR", "TALMOR Software Version Number: V1.0.0"};
    QTest::newRow("TALMOR without CAN FD answers")
        << QStringList{"--family", "TALMOR", "--silent-queries", "fd"}
        << Learned{48, false, true, true, "1.0.0", "TALMOR", "TALMOR Software Version Number: V1.0.0"};
    QTest::newRow("TALMOR2 answering none of the three")
        << QStringList{"--family", "talmor2", "--silent-queries", "fd,bittiming,ip"}
        << Learned{49, false, false, false, "1.0.0", "TALMOR", "TALMOR2 Software Version Number: V1.0.0"};
    QTest::newRow("ORVID: a code but no name")
        << QStringList{"--family", "ORVID"}
        << Learned{16, false, true, true, "1.0.0", none, "ORVID Software Version Number: V1.0.0"};
    QTest::newRow("no family word")
        << QStringList{"--family", "none"}
        << Learned{0, false, true, true, "1.0.0", none, "VirtualBus Software Version Number: V1.0.0"};
    QTest::newRow("replies held back within the window")
        << QStringList{"--family", "TALMOR", "--reply-delay", "300"}
        << Learned{48, true, true, true, "1.0.0", "TALMOR", "TALMOR Software Version Number: V1.0.0"};
    QTest::newRow("a slow device: replies after a second, within the link's timeout")
        << QStringList{"--family", "TALMOR", "--reply-delay", "1300"}
        << Learned{48, true, true, true, "1.0.0", "TALMOR", "TALMOR Software Version Number: V1.0.0"};
    // Known late rather than never: the replies after the time-out still count.
    QTest::newRow("replies held back past the link's timeout")
        << QStringList{"--family", "TALMOR", "--reply-delay", QString::number(BusEngine::DefaultReplyTimeoutMs + 500)}
        << Learned{48, true, true, true, "1.0.0", "TALMOR",
                   "Error to get Device Version!\nTALMOR Software Version Number: V1.0.0"};
}

void ConnectDialogEngineTest::profiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(Learned, learned);
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");

    TestSettings settings;
    EngineProcess engine;
    const QString commandLog = QDir(settings.folder()).filePath(QStringLiteral("commands.log"));
    QVERIFY2(engine.start(QStringList{QStringLiteral("--no-demo"), QStringLiteral("--command-log"), commandLog}
                          + arguments),
             "our bus engine did not start");
    // No automatic reconnection: the device opens only when the test asks.
    settings.pointAt(engine.port(), false);
    {
        IProject project(nullptr, QString());
        auto *link = new BusEngine(&project, QStringLiteral("127.0.0.1"));
        project.setHAL(link);
        emit project.sigServerChanged();
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, kTimeout);
        const QString device = link->currentDevice();
        QVERIFY(!device.isEmpty());

        ConnectDialog dialog(&project);
        connect(link, &HAL::updateDeviceConnState, &dialog, &ConnectDialog::updateDeviceConnState);
        QSignalSpy named(&project, &IProject::rootDevNameUpdate);
        emit project.sigCloseDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!named.isEmpty(), kTimeout);
        QCOMPARE(named.takeFirst().at(0).toString(), QStringLiteral("NONE"));
        auto *info = dialog.findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"));

        DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
        flags.setFamilyCode(0);
        flags.setSupportedProtocols(QByteArray());
        Utils::Base::deviceVersion.clear();
        QSignalSpy sent(&project, &Project::sigSendRawData);
        LoopbackCapture capture;
        // One profile on the wire is enough.
        const QString noCapture = arguments.isEmpty() ? capture.start(engine.port()) : QStringLiteral("-");
        dialog.tryOpen(device);
        QTRY_COMPARE_WITH_TIMEOUT(info->toPlainText(), learned.info, kTimeout);

        QCOMPARE(int(flags.familyCode()), learned.family);
        QCOMPARE(flags.canFdSupported(), learned.canFd);
        QCOMPARE(flags.bitTimingCmdSupported(), learned.bitTiming);
        QCOMPARE(flags.ethernetSupported(), learned.ethernet);
        QCOMPARE(Utils::Base::deviceVersion, learned.version);
        QVERIFY(!flags.supportedProtocols().isEmpty());
        QCOMPARE(named.isEmpty() ? QString() : named.last().at(0).toString(), learned.rootName);

        // The six queries leave in their order; other frames may come between.
        const QList<QByteArray> expected{QByteArray::fromHex("5410"), QByteArray::fromHex("5c10"),
                                         QByteArray::fromHex("08a3"), QByteArray::fromHex("5412"),
                                         QByteArray::fromHex("08c5"), QByteArray::fromHex("0892")};
        QList<QByteArray> queries;
        for (const QList<QVariant> &call : sent) {
            if (expected.contains(call.at(0).toByteArray()))
                queries << call.at(0).toByteArray();
        }
        QCOMPARE(queries, expected);

        // The engine received them in that order too.
        QFile log(commandLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QList<QByteArray> logged;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QByteArray bytes = QByteArray::fromHex(line.split(' ').value(1));
            if (expected.contains(bytes))
                logged << bytes;
        }
        QCOMPARE(logged, expected);

        if (noCapture.isEmpty()) {
            // On the wire: each query's bytes, in order, in what went to the engine.
            QTRY_VERIFY_WITH_TIMEOUT(inOrder(capture.sentBytes(), expected), kTimeout);
        } else if (arguments.isEmpty()) {
            qInfo("no loopback capture: %s", qPrintable(noCapture));
        }
    }
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(ConnectDialogEngineTest);

#include "tst_connectdialog_engine.moc"
