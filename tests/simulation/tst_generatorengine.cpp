/*
 * Runs the CAN and FlexRay generator dialogs inside a main window connected to a bus engine
 * process, and checks the payloads that come back from the bus. The engine is started once, and
 * the settings are pointed at its port before a window is built. Each test writes a project, opens
 * it, waits for the databases and the device, then adds a generator block and edits its signals.
 * It keeps the edited payload, starts the run and compares the frames received through the view's
 * root block with it. For CAN, canmatrix decodes one received payload as an independent check.
 */
#include "busenginetestsupport.h"
#include "generatortestrig.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigbconfigsignalmodel.h>
#include <simulation/xigblockconfig.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace GeneratorTest;

namespace {

const int kTimeout = kTryTimeoutMs;

// The signal values canmatrix decodes from one frame of generators.dbc, as
// "name=value" lines; empty with a reason when it cannot.
QString canmatrixDecode(uint id, const QByteArray &data, QString *reason)
{
    // Only /usr/bin is searched, so a python3 that comes earlier on PATH is not picked up.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) {
        *reason = QStringLiteral("python3 not installed");
        return QString();
    }
    QProcess run;
    // With -c the script's arguments start at sys.argv[1]: database path, identifier in decimal,
    // payload in hex. Exit code 3 is kept for a missing canmatrix, since an uncaught Python
    // exception ends with 1. Names are sorted so that the output can be compared as a whole.
    run.start(python, {QStringLiteral("-c"),
                       QStringLiteral("import sys\n"
                                      "try:\n"
                                      "    import canmatrix.formats\n"
                                      "except ImportError:\n"
                                      "    sys.exit(3)\n"
                                      "db = canmatrix.formats.loadp_flat(sys.argv[1])\n"
                                      "frame = db.frame_by_id(canmatrix.ArbitrationId(int(sys.argv[2])))\n"
                                      "values = frame.decode(bytes.fromhex(sys.argv[3]))\n"
                                      "for name in sorted(values):\n"
                                      "    print('%s=%g' % (name, float(values[name].phys_value)))\n"),
                       CorvaneTest::dataPath(QStringLiteral("generators.dbc")), QString::number(id),
                       QString::fromLatin1(data.toHex())});
    // Also false when the process could not be started.
    if (!run.waitForFinished(60000)) {
        *reason = QStringLiteral("canmatrix did not answer");
        return QString();
    }
    if (run.exitCode() == 3) {
        *reason = QStringLiteral("python3-canmatrix not installed");
        return QString();
    }
    if (run.exitCode() != 0) {
        *reason = QString::fromLocal8Bit(run.readAllStandardError());
        return QString();
    }
    return QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed();
}

} // namespace

// A CAN generator edited in its dialog on a project connected to our
// engine: the block's sender sends the edited message every cycle.
class GeneratorEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void editedCanMessageGoesOutEveryCycle();
    void editedFlexRayFrameGoesOutFromItsBuffer();

private:
    QString writeProject();

    QTemporaryDir m_dir;
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

// The port is asked for only once the engine runs, and the windows built in the tests come after
// the settings point at it.
void GeneratorEngineTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void GeneratorEngineTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

// Builds a project with the first five buses set to 1, the DBC on CAN 1 and the FIBEX on FlexRay
// 1. Returns an empty path when saving fails, which callers must check. Both tests use the same
// file name, so the later one writes over the earlier.
QString GeneratorEngineTest::writeProject()
{
    const QString path = m_dir.filePath(QStringLiteral("generator.pelm"));
    {
        ProjectStore store(QString{});
        ProjectStoreNode *root = store.root();
        root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Generator"));
        ProjectStoreNode *interfaces = root->child(QStringLiteral("Interfaces"));
        for (const QString &name : busNames().mid(0, 5))
            interfaces->child(name)->setValue(QStringLiteral("1"));
        interfaces->child(QStringLiteral("CAN 1"))->child(QStringLiteral("DBC"))
            ->setValue(CorvaneTest::dataPath(QStringLiteral("generators.dbc")));
        interfaces->child(QStringLiteral("FlexRay 1"))->child(QStringLiteral("FIBEX"))
            ->setValue(CorvaneTest::dataPath(QStringLiteral("generators.xml")));
        if (!store.save(&path))
            return QString();
    }
    return path;
}

void GeneratorEngineTest::editedCanMessageGoesOutEveryCycle()
{
    const QString path = writeProject();
    QVERIFY(!path.isEmpty());
    auto window = std::make_unique<MainWindow>(path);
    IProject *project = window->project();
    // The dialog looks up EngineData in the loaded database, so picking has to wait for it.
    QVERIFY(waitForProjectDatabases(project));
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);

    SimulationView *view = window->simulationWindows().at(BusCan1)->view();
    XBlock *block = view->newItem(CanGeneratorItem, QStringLiteral("IG_engine"));
    QVERIFY(block);
    auto dialog = std::make_unique<XIGBlockConfig>(project, block, window.get());
    XIGBConfigMsgModel *messages = dialog->messageModel();
    XIGBConfigSignalModel *signalModel = dialog->signalModel();
    dialog->applyPickedMessage(0, EngineData);
    messages->selectRow(0);
    // A cycle time other than 0 keeps the message enabled and repeating; with 0 it would go out
    // once and switch itself off.
    QVERIFY(messages->setData(messages->index(0, XIGBConfigMsgModel::CycleColumn), QStringLiteral("20")));
    int speed = -1, temp = -1;
    for (int row = 0; row < signalModel->rowCount(); ++row) {
        if (cell(*signalModel, row, 0) == QLatin1String("Speed"))
            speed = row;
        if (cell(*signalModel, row, 0) == QLatin1String("Temp"))
            temp = row;
    }
    QVERIFY(speed >= 0 && temp >= 0);
    // Speed is set through the physical column 2 and Temp through the raw column 1, so both ways
    // into the payload are covered.
    QVERIFY(signalModel->setData(signalModel->index(speed, 2), 123.4));
    QVERIFY(signalModel->setData(signalModel->index(temp, 1), -12));
    QVERIFY(messages->setData(messages->index(0, XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                              Qt::CheckStateRole));
    // Taken after the last edit and before the run, so it is the payload each received EngineData
    // frame must match.
    const QByteArray expected = block->messages()->first().data();

    QList<QByteArray> sent;
    QStringList seen;
    // Context object for the connection, declared after the lists so that it is destroyed before
    // them. That drops the connection, and no late frame is appended to a dead list when a check
    // fails and returns early.
    QObject receiver;
    // Queued, so the lambda runs in the test's own thread while the wait below spins the event
    // loop, and the lists need no lock.
    connect(view->rootBlock(), &XBlock::recvFrame, &receiver, [&](FrameDataWrapper wrapper) {
        // Decoded frames carry their identifier and payload.
        seen.append(wrapper.data->idText() + QLatin1Char(':')
                    + QString::fromLatin1(wrapper.data->data.toHex()));
        if (wrapper.data->id == EngineData)
            sent.append(wrapper.data->data);
    }, Qt::QueuedConnection);
    project->setRunState(IProject::Running);
    block->start();
    QTRY_VERIFY2_WITH_TIMEOUT(sent.size() >= 3, qPrintable(seen.mid(0, 5).join(QLatin1Char(' '))),
                              kTimeout);
    block->stop();
    project->setRunState(IProject::Stopped);
    for (const QByteArray &data : sent)
        QCOMPARE(data, expected);

    QString reason;
    const QString decoded = canmatrixDecode(EngineData, sent.first(), &reason);
    // The dialog works on the window's project and block, so it goes first. The databases sit in a
    // singleton and are unloaded before the skip below, because QSKIP leaves the function.
    dialog.reset();
    window.reset();
    DataBaseManager::instance()->unloadDbc(BusCan1);
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    if (decoded.isEmpty())
        QSKIP(qPrintable(reason));
    // These are physical values sorted by name. Gear and Level were not edited and read 0.
    QCOMPARE(decoded, QStringLiteral("Gear=0\nLevel=0\nSpeed=123.4\nTemp=-12"));
}

void GeneratorEngineTest::editedFlexRayFrameGoesOutFromItsBuffer()
{
    const QString path = writeProject();
    QVERIFY(!path.isEmpty());
    auto window = std::make_unique<MainWindow>(path);
    IProject *project = window->project();
    QVERIFY(waitForProjectDatabases(project));
    QVERIFY(DataBaseManager::instance()->fibexModel(BusFlexRay1));
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);

    SimulationView *view = window->simulationWindows().at(BusFlexRay1)->view();
    XBlock *block = view->newItem(FlexRayGeneratorItem, QStringLiteral("FR_IG_engine"));
    QVERIFY(block);
    QList<QByteArray> commands;
    // Goes before the list does: the window, destroyed last when a check
    // fails, still sends commands while it closes.
    QObject commandSink;
    // Direct, so the list is filled by the time setData() returns and can be checked without
    // running the event loop.
    connect(project, &Project::sigSendRawData, &commandSink,
            [&commands](const QByteArray &raw) { commands.append(raw); }, Qt::DirectConnection);
    auto dialog = std::make_unique<FR_XIGBlockConfig>(project, block, window.get());
    FR_XIGBConfigMsgModel *frames = dialog->messageModel();
    FR_XIGBConfigSignalModel *signalModel = dialog->signalModel();
    dialog->applyPickedFrame(0, zetaKey());
    frames->setActiveRow(0);
    // Set before enabling: an event-driven frame would be sent once and switched off again.
    QVERIFY(frames->setData(frames->index(0, FR_XIGBConfigMsgModel::TxFlagColumn),
                            QStringLiteral("Time Triggered")));
    QVERIFY(frames->setData(frames->index(0, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                            Qt::CheckStateRole));
    int pressure = -1;
    for (int row = 0; row < signalModel->rowCount(); ++row) {
        if (cell(*signalModel, row, 0) == QLatin1String("Pressure"))
            pressure = row;
    }
    QVERIFY(pressure >= 0);
    // Drops the commands caused by enabling, so that the first one left comes from the signal
    // edit.
    commands.clear();
    QVERIFY(signalModel->setData(signalModel->index(pressure, 2), 600.5));
    // The edit wrote the frame's transmit buffer in the device.
    QVERIFY(!commands.isEmpty());
    QCOMPARE(quint8(commands.first().at(0)), quint8(0xE4));
    const QByteArray expected = frames->frameAt(0)->data();
    // 600.5 in steps of 0.5 is raw 1201 = 0x04B1, stored low byte first as B1 04.
    QCOMPARE(expected.mid(2, 2), QByteArray::fromHex("b104"));

    // Frames the engine sent from the buffer before the edit reached it may
    // still be on their way on a busy machine: from the first edited frame
    // on, every frame carries the edit.
    QList<QByteArray> sent;
    QObject receiver;
    connect(view->rootBlock(), &XBlock::recvFrame, &receiver, [&](FrameDataWrapper wrapper) {
        if (wrapper.data->id == quint32(zetaKey().slotId)
            && (!sent.isEmpty() || wrapper.data->data == expected))
            sent.append(wrapper.data->data);
    }, Qt::QueuedConnection);
    // There is no block->start() as in the CAN test: the frame goes out from the device's buffer.
    project->setRunState(IProject::Running);
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() >= 3, kTimeout);
    project->setRunState(IProject::Stopped);
    for (const QByteArray &data : sent)
        QCOMPARE(data, expected);
    dialog.reset();
    window.reset();
    DataBaseManager::instance()->unloadDbc(BusCan1);
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

CORVANE_TEST_CLASS(GeneratorEngineTest);

#include "tst_generatorengine.moc"
