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

CORVANE_TEST_CLASS(FlexRaySharedFramesTest);

#include "tst_frsharedframes.moc"
