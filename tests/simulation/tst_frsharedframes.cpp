#include "blocktestrig.h"

#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/frcommander.h>
#include <simulation/paneldialog.h>
#include <simulation/panelsignalform.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/xnodeblock.h>

#include <QAction>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace BlockTest;

// A FlexRay frame that several items send (node BCM of the panel fixture,
// a FlexRay generator, a signal panel) shares one record and one transmit
// buffer: one item that stops, is disabled or goes leaves the buffer to the
// others, and only the last one deletes it.
namespace {

const FibexFrameKey Lights{26, 1, 2};

enum Kind { Node, Generator, Panel };
// Stop: the node's Disable, the generator's row removed, the panel's Stop.
// A panel also lets go when, stopped, it is cleared or loses the frame's
// signal.
enum Way { Stop, Remove, StopAndDeleteAll, StopAndRemoveSignal };

// What the project sent for one buffer: entries placed on or off, and
// deletions.
struct BufferCommands
{
    int placedOn = 0;
    int placedOff = 0;
    int deleted = 0;
};

BufferCommands commandsFor(const QList<QByteArray> &commands, quint16 index)
{
    BufferCommands out;
    for (const QByteArray &raw : commands) {
        if (raw.size() < 6 || quint8(raw.at(0)) != 0xE4 || raw.at(1) != 0x10)
            continue;
        if (quint16((quint8(raw.at(2)) << 8) | quint8(raw.at(3))) != index)
            continue;
        const quint8 operation = quint8(raw.at(5));
        if (operation == 0x10)
            ++out.deleted;
        else if (operation == 0)
            ++out.placedOn;
        else
            ++out.placedOff;
    }
    return out;
}

// One item sending PanelLights, built as the user builds it.
class Sender
{
public:
    Sender(Kind kind, ViewRig &rig) : m_kind(kind)
    {
        const ASAM::FIBEX::Fibex *fibex = DataBaseManager::instance()->fibexModel(BusFlexRay1);
        switch (kind) {
        case Node:
            m_block = std::make_unique<XFlexRayNodeBlock>(rig.view.get(), QStringLiteral("BCM"), fibex);
            break;
        case Generator:
            m_block = std::make_unique<XFlexRayIGBlock>(rig.view.get(), QStringLiteral("IGBFR"));
            m_model = std::make_unique<FR_XIGBConfigMsgModel>(&rig.project, BusFlexRay1,
                                                              m_block.get(), fibex);
            m_model->appendMessage(Lights);
            // A frame new to the generator comes with its Enable box off:
            // ticked, the generator sends it.
            QVERIFY(m_model->setData(m_model->index(0, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                                     Qt::CheckStateRole));
            // An edit in the table places the frame.
            QVERIFY(m_model->setData(m_model->index(0, FR_XIGBConfigMsgModel::FirstByteColumn),
                                     QStringLiteral("5A")));
            break;
        case Panel:
            m_panel = std::make_unique<PanelDialog>(QStringLiteral("Panel5_0001"), nullptr,
                                                    &rig.project, BusFlexRay1);
            QVERIFY(m_panel->addSignal(QStringLiteral("DimLevel"), Lights));
            m_panel->on_startSignalButton_clicked();
            QVERIFY(m_panel->isRunning());
            break;
        }
    }

    void letGo(Way way)
    {
        if (way == Remove) {
            m_panel.reset();
            m_model.reset();
            m_block.reset();
            return;
        }
        switch (m_kind) {
        case Node: {
            auto *box = qobject_cast<SimulationNodeFrame *>(m_block->frame());
            QVERIFY(box);
            box->handleMenuAction(box->disableAction());
            QVERIFY(box->isDisabled());
            break;
        }
        case Generator:
            m_model->removeRow(0);
            QCOMPARE(m_model->frameCount(), 0);
            break;
        case Panel:
            m_panel->on_startSignalButton_clicked();
            QVERIFY(!m_panel->isRunning());
            if (way == StopAndDeleteAll)
                m_panel->deleteAllButton()->click();
            if (way == StopAndRemoveSignal)
                m_panel->forms().first()->deleteAction()->trigger();
            QCOMPARE(m_panel->forms().isEmpty(), way != Stop);
            break;
        }
    }

private:
    const Kind m_kind;
    std::unique_ptr<XBlock> m_block;
    std::unique_ptr<FR_XIGBConfigMsgModel> m_model;
    std::unique_ptr<PanelDialog> m_panel;
};

// The node BCM, a generator and a panel that the user switches step by
// step, each created by its first step. Steps: "node on", "node off" (its
// box), "box off", "box on" (the Enable box of the frame in the node's or,
// without node, the generator's window), "panel start", "panel stop",
// "delete all", "remove signal" (the panel's Delete All and a form's delete,
// stopped), "panel close", "generator", "row removed", "generator removed".
class Scene
{
public:
    explicit Scene(ViewRig &rig) : m_rig(rig) {}
    ~Scene()
    {
        m_panel.reset();
        m_nodeWindow.reset();
        m_generatorWindow.reset();
        m_generator.reset();
        m_node.reset();
    }

    void apply(const QString &step)
    {
        const ASAM::FIBEX::Fibex *fibex = DataBaseManager::instance()->fibexModel(BusFlexRay1);
        if (step == QLatin1String("node on") && !m_node) {
            m_node = std::make_unique<XFlexRayNodeBlock>(m_rig.view.get(), QStringLiteral("BCM"), fibex);
            m_nodeWindow = std::make_unique<FR_XIGBConfigMsgModel>(&m_rig.project, BusFlexRay1, m_node.get(), fibex);
        } else if (step == QLatin1String("node on") || step == QLatin1String("node off")) {
            auto *box = qobject_cast<SimulationNodeFrame *>(m_node->frame());
            QVERIFY(box);
            QCOMPARE(box->isDisabled(), step == QLatin1String("node on"));
            box->handleMenuAction(box->disableAction());
        } else if (step.startsWith(QLatin1String("box"))) {
            FR_XIGBConfigMsgModel *window = m_nodeWindow ? m_nodeWindow.get() : m_generatorWindow.get();
            const int row = window->rowOfFrame(lights().data());
            QVERIFY(row >= 0);
            QVERIFY(window->setData(window->index(row, FR_XIGBConfigMsgModel::EnableColumn),
                                    step == QLatin1String("box on") ? Qt::Checked : Qt::Unchecked,
                                    Qt::CheckStateRole));
        } else if (step == QLatin1String("panel start")) {
            if (!m_panel) {
                m_panel = std::make_unique<PanelDialog>(QStringLiteral("Panel5_0001"), nullptr,
                                                        &m_rig.project, BusFlexRay1);
                QVERIFY(m_panel->addSignal(QStringLiteral("DimLevel"), Lights));
            }
            QVERIFY(!m_panel->isRunning());
            m_panel->startButton()->click();
        } else if (step == QLatin1String("panel stop")) {
            QVERIFY(m_panel->isRunning());
            m_panel->startButton()->click();
        } else if (step == QLatin1String("delete all")) {
            m_panel->deleteAllButton()->click();
        } else if (step == QLatin1String("remove signal")) {
            m_panel->forms().first()->deleteAction()->trigger();
        } else if (step == QLatin1String("panel close")) {
            m_panel.reset();
        } else if (step == QLatin1String("generator")) {
            m_generator = std::make_unique<XFlexRayIGBlock>(m_rig.view.get(), QStringLiteral("IGBFR"));
            m_generatorWindow = std::make_unique<FR_XIGBConfigMsgModel>(&m_rig.project, BusFlexRay1,
                                                                        m_generator.get(), fibex);
            m_generatorWindow->appendMessage(Lights);
        } else if (step == QLatin1String("row removed")) {
            m_generatorWindow->removeRow(m_generatorWindow->rowOfFrame(lights().data()));
        } else if (step == QLatin1String("generator removed")) {
            m_generatorWindow.reset();
            m_generator.reset();
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }

    static QSharedPointer<XFrameData> lights()
    {
        return FrameKeyCache::instance()->sharedFibexFrame(
            Lights, DataBaseManager::instance()->fibexModel(BusFlexRay1), BusFlexRay1);
    }

private:
    ViewRig &m_rig;
    std::unique_ptr<XFlexRayNodeBlock> m_node;
    std::unique_ptr<FR_XIGBConfigMsgModel> m_nodeWindow;
    std::unique_ptr<XFlexRayIGBlock> m_generator;
    std::unique_ptr<FR_XIGBConfigMsgModel> m_generatorWindow;
    std::unique_ptr<PanelDialog> m_panel;
};

// What PanelLights's buffer holds after the commands: "on", "off", "gone"
// (deleted, or never placed), starting from state.
QString bufferState(const QList<QByteArray> &commands, QString state, quint16 &index)
{
    for (const QByteArray &raw : commands) {
        if (raw.size() < 6 || quint8(raw.at(0)) != 0xE4 || raw.at(1) != 0x10)
            continue;
        const quint16 at = quint16((quint8(raw.at(2)) << 8) | quint8(raw.at(3)));
        const quint8 operation = quint8(raw.at(5));
        if (operation == 0x10) {
            if (at == index)
                state = QStringLiteral("gone");
            continue;
        }
        if (raw.size() < 9 || (((quint8(raw.at(7)) & 0x07) << 8) | quint8(raw.at(8))) != Lights.slotId)
            continue;
        index = at;
        state = operation == 0 ? QStringLiteral("on") : QStringLiteral("off");
    }
    return state;
}

} // namespace

class FlexRaySharedFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void lastSenderDeletesTheBuffer_data();
    void lastSenderDeletesTheBuffer();
    void stoppedOwnerLeavesTheFrameToTheOthers_data();
    void stoppedOwnerLeavesTheFrameToTheOthers();

private:
    QSharedPointer<XFrameData> lights() const
    {
        return FrameKeyCache::instance()->sharedFibexFrame(
            Lights, DataBaseManager::instance()->fibexModel(BusFlexRay1), BusFlexRay1);
    }
};

void FlexRaySharedFramesTest::initTestCase()
{
    const DatabaseLoadResult result = DataBaseManager::instance()->loadFibex(
        CorvaneTest::dataPath(QStringLiteral("panel_frames.xml")), BusFlexRay1);
    QVERIFY2(result.loaded, qPrintable(result.error));
}

void FlexRaySharedFramesTest::init()
{
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void FlexRaySharedFramesTest::cleanup()
{
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void FlexRaySharedFramesTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

void FlexRaySharedFramesTest::lastSenderDeletesTheBuffer_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("way");
    QTest::newRow("node + generator, generator removed") << int(Node) << int(Generator) << int(Remove);
    QTest::newRow("node + generator, row removed") << int(Node) << int(Generator) << int(Stop);
    QTest::newRow("generator + node, node disabled") << int(Generator) << int(Node) << int(Stop);
    QTest::newRow("generator + node, node removed") << int(Generator) << int(Node) << int(Remove);
    QTest::newRow("node + panel, panel stopped") << int(Node) << int(Panel) << int(Stop);
    QTest::newRow("node + panel, panel closed") << int(Node) << int(Panel) << int(Remove);
    QTest::newRow("node + panel, panel cleared") << int(Node) << int(Panel) << int(StopAndDeleteAll);
    QTest::newRow("node + panel, signal removed") << int(Node) << int(Panel) << int(StopAndRemoveSignal);
    QTest::newRow("panel + node, node disabled") << int(Panel) << int(Node) << int(Stop);
    QTest::newRow("generator + panel, panel stopped") << int(Generator) << int(Panel) << int(Stop);
    QTest::newRow("panel + generator, generator removed") << int(Panel) << int(Generator) << int(Remove);
    QTest::newRow("panel + generator, row removed") << int(Panel) << int(Generator) << int(Stop);
}

// The second item lets go first: the frame stays enabled in its buffer, and
// nothing switches the buffer off or deletes it. Then the first item goes,
// and its buffer is deleted.
void FlexRaySharedFramesTest::lastSenderDeletesTheBuffer()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, way);
    ViewRig rig(BusFlexRay1);
    CommandLog log(&rig.project);
    auto keeper = std::make_unique<Sender>(Kind(first), rig);
    auto leaver = std::make_unique<Sender>(Kind(second), rig);
    if (QTest::currentTestFailed())
        return;
    const QSharedPointer<XFrameData> frame = lights();
    const quint16 index = frame->txBufferIndex();
    QVERIFY(index != FRCommander::NoBufferIndex);
    QVERIFY(commandsFor(log.take(), index).placedOn > 0);

    leaver->letGo(Way(way));
    leaver.reset();
    if (QTest::currentTestFailed())
        return;
    const BufferCommands afterOne = commandsFor(log.take(), index);
    QCOMPARE(afterOne.deleted, 0);
    QCOMPARE(afterOne.placedOff, 0);
    QVERIFY(frame->isEnabled());
    QCOMPARE(frame->txBufferIndex(), index);
    // The frame still goes out from its buffer: another edit places it there.
    FRCommander::sendFrame(frame.data(), &rig.project, true);
    QVERIFY(commandsFor(log.take(), index).placedOn > 0);

    keeper->letGo(Remove);
    keeper.reset();
    QCOMPARE(commandsFor(log.take(), index).deleted, 1);
    QCOMPARE(frame->txBufferIndex(), quint16(FRCommander::NoBufferIndex));
    QCOMPARE(FRCommander::holderCount(frame.data()), 0);
}

void FlexRaySharedFramesTest::stoppedOwnerLeavesTheFrameToTheOthers_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("buffer"); // after each step
    QTest::addColumn<bool>("ticked");        // the Enable box at the end

    const auto row = [](const char *name, const QString &steps, const QString &buffer, bool ticked) {
        QTest::newRow(name) << steps.split(QLatin1Char(',')) << buffer.split(QLatin1Char(',')) << ticked;
    };
    row("node off, panel stopped, node on", "node on,panel start,node off,panel stop,node on",
        "on,on,on,off,on", true);
    // Delete All keeps nothing of the frame: its disabled buffer goes back.
    row("node off, panel cleared, node on", "node on,panel start,node off,panel stop,delete all,node on",
        "on,on,on,off,gone,on", true);
    row("node off, the panel's signal removed, node on",
        "node on,panel start,node off,panel stop,remove signal,node on", "on,on,on,off,gone,on", true);
    row("node off, panel closed while running, node on", "node on,panel start,node off,panel close,node on",
        "on,on,on,gone,on", true);
    row("panel stopped while the node sends", "node on,panel start,panel stop", "on,on,on", true);
    row("panel stopped while the node's box is off", "node on,box off,panel start,panel stop,box on",
        "on,off,on,off,on", true);
    row("the node's box off while the panel runs", "node on,panel start,box off,panel stop,box on",
        "on,on,on,off,on", true);
    row("panel closed while the node's box is off", "node on,box off,panel start,panel close",
        "on,off,on,off", false);
    // A frame new to the generator comes with its box off.
    row("panel stopped while the generator sends", "generator,box on,panel start,panel stop,row removed",
        "gone,on,on,on,gone", true);
    row("generator's row removed while the panel runs", "generator,box on,panel start,row removed,panel stop",
        "gone,on,on,on,off", true);
    row("generator removed while the panel runs", "generator,box on,panel start,generator removed,panel stop",
        "gone,on,on,on,off", true);
    row("generator's box off while the panel runs", "generator,box on,panel start,box off,panel stop",
        "gone,on,on,on,off", false);
    row("panel cleared while node and generator send", "node on,generator,panel start,panel stop,delete all",
        "on,on,on,on,on", true);
}

// A frame that a node, a generator and a panel share goes out while any of
// them wants it, the node only while switched on and with its Enable box
// ticked: whichever stops, the frame stays with the others as they want
// it, and no stop unticks a box the user left ticked.
void FlexRaySharedFramesTest::stoppedOwnerLeavesTheFrameToTheOthers()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, buffer);
    QFETCH(bool, ticked);
    QCOMPARE(steps.size(), buffer.size());
    ViewRig rig(BusFlexRay1);
    CommandLog log(&rig.project);
    Scene scene(rig);
    QString state = QStringLiteral("gone");
    quint16 index = FRCommander::NoBufferIndex;
    for (int i = 0; i < steps.size(); ++i) {
        scene.apply(steps.at(i));
        if (QTest::currentTestFailed())
            return;
        state = bufferState(log.take(), state, index);
        QVERIFY2(state == buffer.at(i), qPrintable(QStringLiteral("after step %1 (%2): %3")
                                                       .arg(i + 1)
                                                       .arg(steps.at(i), state)));
    }
    QCOMPARE(Scene::lights()->isEnabled(), ticked);
}

CORVANE_TEST_CLASS(FlexRaySharedFramesTest);

#include "tst_frsharedframes.moc"
