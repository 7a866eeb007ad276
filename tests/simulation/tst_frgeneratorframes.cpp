/*
 * Edits a FlexRay generator through its dialog's message model, saves the project, opens it again
 * and checks that the same frames come back. FrameState snapshots carry the expected values across
 * the two project lifetimes, and buffersOf turns the logged device commands into buffer indexes
 * that can be compared. The test runs in two halves: the first edits and saves inside its own
 * scope, the second loads the saved path, connects and removes the block. The buffer index pool
 * and the frame cache are process-wide, so they are cleared around the test, and the pool's free
 * count shows whether indexes were given back.
 */
#include "blocktestrig.h"
#include "generatortestrig.h"

#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/simulationview.h>
#include <simulation/xnodeblock.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BlockTest;
using namespace GeneratorTest;

namespace {

// What the generator holds of one frame, as the dialog shows it.
struct FrameState
{
    QString name;
    quint32 slot;
    int triggering;
    bool enabled;
    QByteArray data;
    bool operator==(const FrameState &other) const
    {
        return name == other.name && slot == other.slot && triggering == other.triggering
               && enabled == other.enabled && data == other.data;
    }
};

// QCOMPARE finds this overload through the element type's namespace and prints both lists with it
// on a mismatch. The returned string is allocated by qstrdup, and QtTest releases it.
char *toString(const QList<FrameState> &states)
{
    QStringList parts;
    for (const FrameState &state : states) {
        parts.append(QStringLiteral("%1(slot %2, tx %3, en %4, %5)")
                         .arg(state.name)
                         .arg(state.slot)
                         .arg(state.triggering)
                         .arg(state.enabled)
                         .arg(QString::fromLatin1(state.data.toHex())));
    }
    return qstrdup(qPrintable(parts.join(QLatin1Char(' '))));
}

// Copies the values out of the shared frames, so the result stays usable after the block, the view
// and the project are gone.
QList<FrameState> statesOf(XBlock *block)
{
    QList<FrameState> states;
    for (const QSharedPointer<XFrameData> &frame : block->sharedFrames()) {
        states.append({frame->frameName(), frame->id(), frame->triggering(), frame->isEnabled(),
                       frame->data()});
    }
    return states;
}

// Returns the first FlexRay generator in the view, or null when there is none, which the caller
// has to check.
XBlock *generatorOf(SimulationView *view)
{
    for (XBlock *block : view->blocks()) {
        if (dynamic_cast<XFlexRayIGBlock *>(block))
            return block;
    }
    return nullptr;
}

// The buffer indexes of the entry commands placed, and of those deleted.
struct BufferCommands
{
    // A set, because writing the same buffer twice still means one placed buffer. The deletions
    // are kept in a list so that a repeated one stays visible.
    QSet<quint16> placed;
    QList<quint16> deleted;
};

BufferCommands buffersOf(const QList<QByteArray> &commands)
{
    BufferCommands buffers;
    for (const QByteArray &command : commands) {
        // The length test comes first because the bytes up to index 5 are read below.
        if (command.size() < 6 || quint8(command.at(0)) != 0xE4)
            continue;
        // The index is sent high byte first: bytes 01 02 give 0x0102, which is 258.
        const quint16 index = quint16((quint8(command.at(2)) << 8) | quint8(command.at(3)));
        // Six bytes ending in 0x10 are a deletion. A six-byte command with another last byte is
        // counted in neither group, and anything longer counts as a placement.
        if (command.size() == 6 && quint8(command.at(5)) == 0x10)
            buffers.deleted.append(index);
        else if (command.size() > 6)
            buffers.placed.insert(index);
    }
    return buffers;
}

} // namespace

// The FlexRay generator's frames as a user leaves them in its dialog: what
// is saved, what comes back with the project, what a device connection
// places again and what the generator's removal deletes are those frames.
class FlexRayGeneratorFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void dialogFramesAreSavedRestoredAndRemoved();
};

void FlexRayGeneratorFramesTest::initTestCase()
{
    QVERIFY(DataBaseManager::instance()
                ->loadFibex(CorvaneTest::dataPath(QStringLiteral("generators.xml")), BusFlexRay1)
                .loaded);
}

void FlexRayGeneratorFramesTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

void FlexRayGeneratorFramesTest::init()
{
    TxBufferIndexPool::instance()->reset();
    FrameKeyCache::instance()->clear();
}

void FlexRayGeneratorFramesTest::cleanup()
{
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void FlexRayGeneratorFramesTest::dialogFramesAreSavedRestoredAndRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("generator.pelm"));
    // Taken before any block exists, so both halves of the test can be measured against it.
    const int freeAtStart = TxBufferIndexPool::instance()->freeCount();
    // Declared outside the scope below because it is compared after the first project has been
    // destroyed.
    QList<FrameState> edited;
    {
        // Locals are destroyed in reverse order, so the view and the log go before the project
        // they point to.
        IProject project(nullptr, QString());
        CommandLog log(&project);
        SimulationView view(&project, BusFlexRay1);
        XBlock *block = view.newVirtualItem(FlexRayGeneratorItem);
        QVERIFY(block);
        auto dialog = std::make_unique<FR_XIGBlockConfig>(&project, block);
        FR_XIGBConfigMsgModel *model = dialog->messageModel();
        // The frames are picked in reverse name order, so row numbers below must not be read as
        // picking order.
        dialog->applyPickedFrame(0, zetaKey());
        dialog->applyPickedFrame(1, alphaKey());
        QCOMPARE(model->frameCount(), 2);
        using M = FR_XIGBConfigMsgModel;
        // Name order: AlphaDoor, then ZetaStatus.
        const struct
        {
            int row;
            const char *triggering;
            const char *byte;
        } edits[] = {{0, "Event Triggered", "A5"}, {1, "Time Triggered", "5A"}};
        for (const auto &edit : edits) {
            QVERIFY(model->setData(model->index(edit.row, M::TxFlagColumn),
                                   QString::fromLatin1(edit.triggering)));
            QVERIFY(model->setData(model->index(edit.row, M::FirstByteColumn + 1),
                                   QString::fromLatin1(edit.byte)));
            QVERIFY(model->setData(model->index(edit.row, M::EnableColumn), Qt::Checked,
                                   Qt::CheckStateRole));
        }
        edited = statesOf(block);
        QCOMPARE(edited.size(), 2);
        QCOMPARE(edited.at(0).triggering, int(XBusFrame::EventTriggered));
        QCOMPARE(edited.at(1).triggering, int(XBusFrame::TimeTriggered));
        QVERIFY(edited.at(0).enabled && edited.at(1).enabled);
        // FirstByteColumn + 1 is the second payload byte, hence index 1 here.
        QCOMPARE(quint8(edited.at(1).data.at(1)), quint8(0x5A));
        // The time-triggered frame went into a buffer as the dialog edited it.
        QCOMPARE(buffersOf(log.take()).placed.size(), 1);

        view.saveConfig();
        QVERIFY(project.projectStore()->save(&path));
        // The dialog was built on the view's block, so it is destroyed while that block still
        // exists.
        dialog.reset();
    }
    // With the cache emptied, the second project cannot pick up the edited frame objects from
    // memory; their state has to come from the file.
    FrameKeyCache::instance()->clear();
    QCOMPARE(TxBufferIndexPool::instance()->freeCount(), freeAtStart);

    IProject project(nullptr, path);
    CommandLog log(&project);
    SimulationView view(&project, BusFlexRay1);
    XBlock *block = generatorOf(&view);
    QVERIFY(block);
    QCOMPARE(statesOf(block), edited);

    // A device connection places the time-triggered frame; the generator's
    // removal deletes exactly the buffers it placed.
    block->onDevConnectedInternal();
    // The log has not been emptied since the view was built, so a buffer command sent during
    // loading would be counted here too.
    const BufferCommands placed = buffersOf(log.take());
    QCOMPARE(placed.placed.size(), 1);
    QVERIFY(placed.deleted.isEmpty());
    view.removeBlock(block);
    const BufferCommands removed = buffersOf(log.take());
    QVERIFY(removed.placed.isEmpty());
    QCOMPARE(QSet<quint16>(removed.deleted.cbegin(), removed.deleted.cend()), placed.placed);
    // The set comparison above hides duplicates; equal sizes prove that no index was deleted
    // twice.
    QCOMPARE(removed.deleted.size(), placed.placed.size());
    QCOMPARE(TxBufferIndexPool::instance()->freeCount(), freeAtStart);
}

CORVANE_TEST_CLASS(FlexRayGeneratorFramesTest);

#include "tst_frgeneratorframes.moc"
