#include "busenginetestsupport.h"
#include "lingeneratortestrig.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/hal.h>
#include <device/xcmdframe.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/xframedispatcher.h>
#include <simulation/lin_xigbconfigmsgmodel.h>
#include <simulation/lin_xigbconfigsignalmodel.h>
#include <simulation/lin_xigblockconfig.h>
#include <simulation/simulationview.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/simulationwindow.h>
#include <simulation/xlinblocks.h>

#include <QAction>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace LinGeneratorTest;
using MsgModel = Lin_XIGBConfigMsgModel;

namespace {

const int kTimeout = kTryTimeoutMs;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One entry of the device's slave send table as the engine reports it, as
// "id:enable:data:checksum", the checksum marked when it is not the
// enhanced checksum of the protected identifier and the data.
QString entryText(quint8 id, quint8 enable, const QByteArray &data, quint8 checksum)
{
    QString text = QStringLiteral("%1:%2:%3").arg(id, 2, 16, QLatin1Char('0')).arg(enable)
                       .arg(QString::fromLatin1(data.toHex()));
    if (checksum != enhancedChecksum(id, data))
        text += QStringLiteral(":bad checksum %1").arg(checksum, 2, 16, QLatin1Char('0'));
    return text;
}

// What the table shows of a node's messages, in the same form.
QStringList shownEntries(const QList<XFrameData> &messages)
{
    QStringList out;
    for (const XFrameData &message : messages)
        out << entryText(quint8(message.id()), message.isEnabled() ? 1 : 0, message.data(),
                         enhancedChecksum(quint8(message.id()), message.data()));
    out.sort();
    return out;
}

} // namespace

// The LIN generator dialog on a project connected to our engine: the
// engine's slave send table holds what the table shows, and nothing once
// the dialog is gone.
class LinGeneratorEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void slaveSendTableFollowsTheDialog_data();
    void slaveSendTableFollowsTheDialog();
    void disableSwitchesTheNodeOff();
    void slaveResponsesComeBackWithTheDevice();
    void demoDoorModuleAnswersTheMastersHeaders();

private:
    QString writeProject(int bus, const QString &ldf = QStringLiteral("lingenerator.ldf"));
    // The engine's slave send table of a LIN channel (0 or 1), sorted.
    QStringList readTable(IProject *project, int channel, bool *complete);

    // The project of a main window on LIN 1 with a node Climate whose
    // generator window was opened, as a double-click opens it.
    struct NodeWindow
    {
        std::unique_ptr<MainWindow> window;
        IProject *project = nullptr;
        XLinNodeBlock *node = nullptr;
        SimulationNodeFrame *box = nullptr;
    };
    void openNodeWindow(NodeWindow &opened, const QString &ldf = QStringLiteral("lingenerator.ldf"),
                        const QString &node = QStringLiteral("Climate"));

    QTemporaryDir m_dir;
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
};

void LinGeneratorEngineTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine->port());
}

void LinGeneratorEngineTest::cleanupTestCase()
{
    QCOMPARE(m_engine->stop(), QString());
    m_settings.reset();
}

void LinGeneratorEngineTest::openNodeWindow(NodeWindow &opened, const QString &ldf,
                                            const QString &node)
{
    const QString path = writeProject(BusLin1, ldf);
    QVERIFY(!path.isEmpty());
    opened.window = std::make_unique<MainWindow>(path);
    opened.project = opened.window->project();
    QVERIFY(waitForProjectDatabases(opened.project));
    QTRY_VERIFY_WITH_TIMEOUT(opened.project->deviceConnected() == 1, kTimeout);
    SimulationView *view = opened.window->simulationWindows().at(BusLin1)->view();
    opened.node = qobject_cast<XLinNodeBlock *>(view->newItem(LinNodeItem, node));
    QVERIFY(opened.node && opened.node->node());
    opened.box = qobject_cast<SimulationNodeFrame *>(opened.node->frame());
    QVERIFY(opened.box);
    opened.box->openConfiguration();
    QVERIFY(opened.box->dialog());
}

QString LinGeneratorEngineTest::writeProject(int bus, const QString &ldf)
{
    const QString path = m_dir.filePath(QStringLiteral("lin%1.pelm").arg(bus));
    ProjectStore store(QString{});
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("LinGenerator"));
    ProjectStoreNode *interfaces = root->child(QStringLiteral("Interfaces"));
    for (const QString &name : busNames().mid(0, 5))
        interfaces->child(name)->setValue(QStringLiteral("1"));
    interfaces->child(busNames().at(bus))->child(QStringLiteral("LDF"))
        ->setValue(CorvaneTest::dataPath(ldf));
    return store.save(&path) ? path : QString();
}

QStringList LinGeneratorEngineTest::readTable(IProject *project, int channel, bool *complete)
{
    QStringList entries;
    bool done = false;
    QObject receiver;
    connect(project, &Project::halCmdFrameResponse, &receiver, [&](const QByteArray &pdu) {
        const XCmdFrame frame(pdu);
        if (done || frame.responseType() != CmdResponseLinSstEntry)
            return;
        int replyChannel = -1;
        quint8 id = 0, enable = 0, length = 0, checksum = 0;
        QByteArray data;
        if (frame.parseCmdResponseLinGetSstEntry(replyChannel, id, enable, length, data, checksum) != 0
            || replyChannel != channel)
            return;
        if (id == 0xFF)
            done = true;
        else
            entries << entryText(id, enable, data, checksum);
    });
    project->sendRawData(XCmdFrame::buildLinCmdGetSstAll(channel));
    *complete = QTest::qWaitFor([&done] { return done; }, kTimeout);
    entries.sort();
    return entries;
}

void LinGeneratorEngineTest::slaveSendTableFollowsTheDialog_data()
{
    QTest::addColumn<int>("bus");
    QTest::newRow("LIN 1") << int(BusLin1);
    QTest::newRow("LIN 2") << int(BusLin2);
}

void LinGeneratorEngineTest::slaveSendTableFollowsTheDialog()
{
    QFETCH(int, bus);
    const int channel = bus - BusLin1;
    const QString path = writeProject(bus);
    QVERIFY(!path.isEmpty());
    auto window = std::make_unique<MainWindow>(path);
    IProject *project = window->project();
    QVERIFY(waitForProjectDatabases(project));
    QVERIFY(DataBaseManager::instance()->ldfNetwork(bus));
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);

    QList<QByteArray> commands;
    // Goes before the list does: the window, destroyed last when a check
    // fails, still sends commands while it closes.
    QObject commandSink;
    connect(project, &Project::sigSendRawData, &commandSink,
            [&commands](const QByteArray &raw) { commands.append(raw); }, Qt::DirectConnection);
    SimulationView *view = window->simulationWindows().at(bus)->view();
    auto node = std::make_unique<XLinNodeBlock>(view, QStringLiteral("Climate"),
                                                DataBaseManager::instance()->ldfNetwork(bus));
    auto dialog = std::make_unique<Lin_XIGBlockConfig>(project, node.get(), window.get());
    QCOMPARE(hexTexts(commands),
             hexTexts({setEntry(bus, StatusId, hex("00 01")), enableEntry(bus, StatusId, true),
                       setEntry(bus, ModeId, hex("00 00")), enableEntry(bus, ModeId, true),
                       setEntry(bus, AirId, hex("00 28")), enableEntry(bus, AirId, true)}));
    const QList<XFrameData> &messages = node->linMessages();
    bool complete = false;
    QCOMPARE(readTable(project, channel, &complete), shownEntries(messages));
    QVERIFY(complete);
    // The other LIN channel's table is untouched.
    QCOMPARE(readTable(project, 1 - channel, &complete), QStringList());
    QVERIFY(complete);

    // A byte edit, an Enable change and Disable All reach the device.
    MsgModel *model = dialog->messageModel();
    QVERIFY(model->setData(model->index(0, MsgModel::FirstByteColumn), "A8"));
    QVERIFY(model->setData(model->index(1, MsgModel::EnableColumn), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(readTable(project, channel, &complete), shownEntries(messages));
    QVERIFY(complete);
    QVERIFY(readTable(project, channel, &complete).contains(QStringLiteral("22:0:0000")));
    dialog->findChild<QAction *>(QStringLiteral("actionDisableAll"))->trigger();
    QCOMPARE(readTable(project, channel, &complete), shownEntries(messages));
    QVERIFY(complete);
    QVERIFY(readTable(project, channel, &complete).contains(QStringLiteral("21:0:a801")));
    dialog->findChild<QAction *>(QStringLiteral("actionEnableAll"))->trigger();
    // A signal edit is encoded and sent as the new slave response.
    Lin_XIGBConfigSignalModel *signalModel = dialog->signalModel();
    model->selectRow(2);
    QVERIFY(signalModel->setData(signalModel->index(0, 2), 75.5)); // Humidity
    QCOMPARE(messages.at(2).data(), hex("00 97"));
    QCOMPARE(readTable(project, channel, &complete), shownEntries(messages));
    QVERIFY(complete);

    dialog.reset();
    QCOMPARE(readTable(project, channel, &complete), QStringList());
    QVERIFY(complete);
    node.reset();
    window.reset();
    DataBaseManager::instance()->unloadLdf(bus);
}

// Disable switches every slave response of the node off in the device;
// Enable switches on those the table shows enabled.
void LinGeneratorEngineTest::disableSwitchesTheNodeOff()
{
    NodeWindow opened;
    openNodeWindow(opened);
    if (QTest::currentTestFailed())
        return;
    auto *dialog = qobject_cast<Lin_XIGBlockConfig *>(opened.box->dialog());
    QVERIFY(dialog);
    MsgModel *model = dialog->messageModel();
    // One message the user switched off stays off through Enable.
    QVERIFY(model->setData(model->index(1, MsgModel::EnableColumn), Qt::Unchecked, Qt::CheckStateRole));
    const QList<XFrameData> &messages = opened.node->linMessages();
    bool complete = false;
    const QStringList shown = shownEntries(messages);
    QCOMPARE(readTable(opened.project, 0, &complete), shown);
    QVERIFY(complete);

    opened.box->handleMenuAction(opened.box->disableAction());
    QVERIFY(opened.box->isDisabled());
    QCOMPARE(readTable(opened.project, 0, &complete),
             (QStringList{QStringLiteral("21:0:0001"), QStringLiteral("22:0:0000"),
                          QStringLiteral("23:0:0028")}));
    QVERIFY(complete);

    opened.box->handleMenuAction(opened.box->disableAction());
    QVERIFY(!opened.box->isDisabled());
    QCOMPARE(readTable(opened.project, 0, &complete), shown);
    QVERIFY(complete);
    opened.window.reset();
    DataBaseManager::instance()->unloadLdf(BusLin1);
}

// The engine ended and started again on its port stands for a device
// unplugged and plugged in: once the program has relinked by itself, the
// new device answers for the node as the old one did, and a disabled node
// stays silent.
void LinGeneratorEngineTest::slaveResponsesComeBackWithTheDevice()
{
    NodeWindow opened;
    openNodeWindow(opened);
    if (QTest::currentTestFailed())
        return;
    const quint16 port = m_engine->port();
    auto restartEngine = [&] {
        QCOMPARE(m_engine->stop(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(opened.project->deviceConnected() != 1, kTimeout);
        m_engine = std::make_unique<EngineProcess>();
        QVERIFY2(m_engine->start({QStringLiteral("--no-demo")}, port), "our bus engine did not start again");
        QTRY_VERIFY_WITH_TIMEOUT(opened.project->deviceConnected() == 1, kTimeout);
    };
    const QList<XFrameData> &messages = opened.node->linMessages();
    bool complete = false;
    const QStringList shown = shownEntries(messages);
    QCOMPARE(readTable(opened.project, 0, &complete), shown);

    restartEngine();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readTable(opened.project, 0, &complete), shown);
    QVERIFY(complete);

    opened.box->handleMenuAction(opened.box->disableAction());
    restartEngine();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readTable(opened.project, 0, &complete),
             (QStringList{QStringLiteral("21:0:0001"), QStringLiteral("22:0:0000"),
                          QStringLiteral("23:0:0028")}));
    QVERIFY(complete);
    opened.window.reset();
    DataBaseManager::instance()->unloadLdf(BusLin1);
}

// The demo's body cluster with its door module simulated: the headers the
// program sends as master come back answered with the node's response, and
// the program decodes them as the door module's frame.
void LinGeneratorEngineTest::demoDoorModuleAnswersTheMastersHeaders()
{
    NodeWindow opened;
    openNodeWindow(opened, QStringLiteral("../../../demo/body_lin1.ldf"), QStringLiteral("DoorModule"));
    if (QTest::currentTestFailed())
        return;
    auto *dialog = qobject_cast<Lin_XIGBlockConfig *>(opened.box->dialog());
    QVERIFY(dialog);
    MsgModel *model = dialog->messageModel();
    QVERIFY(model->setData(model->index(0, MsgModel::FirstByteColumn), "2A")); // DoorCounter
    QVERIFY(model->setData(model->index(0, MsgModel::FirstByteColumn + 3), "02")); // LockState Safe
    bool complete = false;
    // Earlier tests' nodes may have left entries of their own frames.
    const QStringList table = readTable(opened.project, 0, &complete);
    QVERIFY(complete);
    QVERIFY2(table.contains(entryText(0x10, 1, hex("2a000002"), enhancedChecksum(0x10, hex("2a000002")))),
             qPrintable(table.join(QLatin1Char(' '))));
    QVERIFY(!table.join(QLatin1Char(' ')).contains(QStringLiteral("11:")));

    QList<QByteArray> frames;
    QObject sink;
    connect(opened.project->hal(), &HAL::normalFrame, &sink,
            [&frames](const QByteArray &pdu) { frames.append(pdu); });
    // Headers as the link sends them for the schedule table's master.
    for (quint32 id : {0x10u, 0x11u})
        opened.project->sendRawData(buildHeader(id, BusLin1, false, 0, false, 1));
    QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 2, kTimeout);

    XFrameDispatcher dispatcher(nullptr);
    FrameData answered(frames.at(0));
    QVERIFY(dispatcher.decodeFrame(answered, 0x18C00000000ull));
    QCOMPARE(answered.name, QStringLiteral("DoorStatus"));
    QCOMPARE(answered.data, hex("2a000002"));
    QCOMPARE(answered.infoText(), QStringLiteral("Success"));
    QCOMPARE(answered.signalValues.value(QStringLiteral("LockState")).valueText(), QStringLiteral("Safe"));
    const XBusFrame sent(frames.at(0), false);
    QCOMPARE(sent.linChecksumByte(), enhancedChecksum(0x10, hex("2a000002")));

    // Nobody publishes 0x11.
    FrameData silent(frames.at(1));
    dispatcher.decodeFrame(silent, 0x18C00000000ull);
    QCOMPARE(silent.idText(), QStringLiteral("0x11"));
    QCOMPARE(silent.lengthText(), QStringLiteral("0"));
    QCOMPARE(silent.infoText(), QStringLiteral("SlaveNotResponding"));
    opened.window.reset();
    DataBaseManager::instance()->unloadLdf(BusLin1);
}

CORVANE_TEST_CLASS(LinGeneratorEngineTest);

#include "tst_lingeneratorengine.moc"
