#include "testregistry.h"
#include "busenginetestsupport.h"

#include <device/busengine.h>
#include <project/project.h>

#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace BusEngineTestSupport;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const int LinkTimeout = kTryTimeoutMs;

// Records what the link reports to the project, in the project's thread.
class RecordingProject : public Project
{
public:
    RecordingProject()
        : Project(nullptr)
    {
    }
    void updateDeviceConnState(const QString &devName, bool isConnected) override
    {
        QCOMPARE(QThread::currentThread(), thread());
        lastDevice = devName;
        connected = isConnected;
    }
    void handleFrame(const QByteArray &pdu) override
    {
        QCOMPARE(QThread::currentThread(), thread());
        frames.append(pdu);
    }
    QString lastDevice;
    bool connected = false;
    QList<QByteArray> frames;
};

class WatchedFrame : public XBusFrame
{
public:
    WatchedFrame(quint32 id, const QByteArray &data, bool *deleted)
        : XBusFrame(BusCan1, false, id, data)
        , m_deleted(deleted)
    {
    }
    ~WatchedFrame() override { *m_deleted = true; }

private:
    bool *m_deleted;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class BusEngineLaunchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusesToStart_data();
    void refusesToStart();
    void startedEngineIsFound();
    void startedEngineListensWhereTheLinkConnects();
    void sendPathsIgnoreRunState_data();
    void sendPathsIgnoreRunState();
    void linkInItsOwnThread();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void BusEngineLaunchTest::init()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
}

void BusEngineLaunchTest::cleanup()
{
    m_settings.reset();
}

void BusEngineLaunchTest::refusesToStart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("plainFile");
    // A bare name would be looked up relative to the working directory.
    QTest::newRow("relative") << "corvane-busengine" << false;
    QTest::newRow("missing") << "/nonexistent/corvane-busengine" << false;
    QTest::newRow("not executable") << "" << true;
    QTest::newRow("folder") << QDir::tempPath() << false;
}

void BusEngineLaunchTest::refusesToStart()
{
    QFETCH(QString, path);
    QFETCH(bool, plainFile);
    QTemporaryFile file;
    if (plainFile) {
        QVERIFY(file.open());
        path = file.fileName();
    }
    QVERIFY(!startBusEngineAt(path));
}

void BusEngineLaunchTest::startedEngineIsFound()
{
    // The engine takes its port from its own connection file.
    QTemporaryDir dataHome;
    QVERIFY(QDir().mkpath(dataHome.filePath(QStringLiteral("VelkProject"))));
    const quint16 port = freePort();
    {
        QSettings file(dataHome.filePath(QStringLiteral("VelkProject/config_hx.ini")),
                       QSettings::IniFormat);
        file.setValue(QStringLiteral("serverPort"), port);
    }
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    qint64 pid = 0;
    const bool started = startBusEngineAt(engineProgram(), &pid, exitWithThisProcess());
    qputenv("XDG_DATA_HOME", oldDataHome);
    QVERIFY(started);
    QVERIFY(pid > 0);
    // Stopped however the test ends.
    const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGTERM); });

    const QList<qint64> before = runningBusEngines();
    QVERIFY(before.contains(pid));
    QVERIFY(launchBusEngine()); // found running: nothing more is started
    // Other suites start and stop engines of their own meanwhile, so only an
    // engine started from where launchBusEngine would start one counts.
    const QString ownEngine = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QLatin1String(BusEngineExecutableName));
    for (qint64 other : runningBusEngines()) {
        if (before.contains(other))
            continue;
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(other)).symLinkTarget();
        QVERIFY2(program != ownEngine, qPrintable(program));
    }

    // It serves on the port of its file, once it has got that far: the
    // process runs before it listens, and a busy machine can hold it there.
    QTcpSocket socket;
    const auto connected = [&socket, port] {
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(1000);
    };
    QTRY_VERIFY_WITH_TIMEOUT(connected(), LinkTimeout);
    socket.write(BusEngineMessage::encode(BusEngineMessage::RegisterClient, "test"));
    QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() >= 5, LinkTimeout);
    QCOMPARE(socket.readAll(), hex("0500000000"));

    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!runningBusEngines().contains(pid), LinkTimeout);
}

// The port remembered in the application settings differs from the one of
// the engine's own connection file: the engine the program starts takes the
// port the link connects to, and is found listening there.
void BusEngineLaunchTest::startedEngineListensWhereTheLinkConnects()
{
    QTemporaryDir dataHome;
    QVERIFY(QDir().mkpath(dataHome.filePath(QStringLiteral("VelkProject"))));
    // The engine reads its file from there; the port stays taken, so that
    // nothing else can answer there.
    QTcpServer fileHolder;
    QVERIFY(fileHolder.listen(QHostAddress::LocalHost, 0));
    {
        QSettings file(dataHome.filePath(QStringLiteral("VelkProject/config_hx.ini")),
                       QSettings::IniFormat);
        file.setValue(QStringLiteral("serverPort"), fileHolder.serverPort());
    }
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const auto restore = qScopeGuard([&oldDataHome] { qputenv("XDG_DATA_HOME", oldDataHome); });
    const quint16 remembered = freePort();
    m_settings->pointAt(remembered);
    QCOMPARE(BusEngine::serverPort(), remembered);

    // The tests live apart from the programs: the engine is found through
    // the configured install folder.
    const QString programs = QFileInfo(engineProgram()).canonicalPath();
    QSettings().setValue(QStringLiteral("InstallPath"), programs);
    const auto forget = qScopeGuard([] { QSettings().remove(QStringLiteral("InstallPath")); });
    qint64 pid = 0;
    QVERIFY(startOwnBusEngine(&pid, exitWithThisProcess()));
    QVERIFY(pid > 0);
    const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGTERM); });
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(),
             QDir(programs).filePath(QLatin1String(BusEngineExecutableName)));

    // The link's own connection finds it.
    RecordingProject project;
    project.setHAL(new BusEngine(&project, QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(project.connected, LinkTimeout);
    QVERIFY(busEngineListeningPorts().contains(remembered));
}

void BusEngineLaunchTest::sendPathsIgnoreRunState_data()
{
    QTest::addColumn<int>("runState");
    QTest::newRow("stopped") << 0;
    QTest::newRow("running") << 1;
    QTest::newRow("paused") << 2;
}

void BusEngineLaunchTest::sendPathsIgnoreRunState()
{
    QFETCH(int, runState);
    Project project(nullptr);
    project.setRunState(runState);
    QSignalSpy raw(&project, &Project::sigSendRawData);
    QSignalSpy frames(&project, &Project::sigSendFrame);
    project.sendRawData(hex("0880"));
    bool deleted = false;
    auto *frame = new WatchedFrame(0x100, hex("01"), &deleted);
    frame->setAutoDelete(true);
    project.sendFrame(frame);
    QCOMPARE(raw.count(), 1);
    QCOMPARE(frames.count(), 1);
    QCOMPARE(frames.at(0).at(0).value<XBusFrame>().id(), quint32(0x100));
    QVERIFY(deleted); // an auto-delete frame is freed once copied
    QCOMPARE(project.runState(), runState);
    QVERIFY(!project.linkThread());
}

void BusEngineLaunchTest::linkInItsOwnThread()
{
    EngineProcess engine;
    QVERIFY(engine.start({QStringLiteral("--no-demo")}));
    m_settings->pointAt(engine.port());
    {
        RecordingProject project;
        QSignalSpy commands(&project, &Project::halCmdFrameResponse);
        project.ensureHal();
        project.ensureHal();
        QCOMPARE(project.links().size(), 1);
        QVERIFY(project.linkThread());
        QVERIFY(project.linkThread()->isRunning());
        QCOMPARE(project.hal()->thread(), project.linkThread());
        QCOMPARE(project.hal()->name(), QStringLiteral("busengine"));

        QTRY_VERIFY_WITH_TIMEOUT(project.connected, LinkTimeout);
        QCOMPARE(project.lastDevice, QStringLiteral("VirtualBus-1"));

        // The sender frees its frame at once; the link sends its copy.
        auto *frame = new XBusFrame(BusCan1, false, 0x123, hex("01ff"));
        project.sendFrame(frame);
        delete frame;
        QTRY_COMPARE_WITH_TIMEOUT(project.frames.size(), 2, LinkTimeout);
        QCOMPARE(project.frames.at(0).left(6), hex("53012301ff08"));
        QCOMPARE(project.frames.at(1).left(6), hex("59012301ff08"));
        QVERIFY(commands.isEmpty());
    }
    // The project quit and waited for the link thread.
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(BusEngineLaunchTest);
#include "tst_busengine_launch.moc"
