// Every item that can take a FlexRay transmit buffer, beyond the buffers
// the device has: a node, an edit in the node's window, a generator row, a
// signal panel, the car configuration and the test generator, in several
// orders and in random walks, with removals, switches, Delete All, the car
// configuration's stop, a reset and a project switch. The real main window
// on a copy of the demo whose FIBEX holds the frames, every frame our engine
// puts on the bus recorded. After each step what the program names as not
// placed is exactly what is asked for and not on the bus, each frame named
// once, and the buffers taken are those the bus shows.
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "busrecord.h"
#include "democopy.h"
#include "modalanswerer.h"
#include "starteddemo.h"

#include <app/mainwindow.h>
#include <device/devicefeatureflags.h>
#include <project/deviceentryregistry.h>
#include <project/iproject.h>
#include <simulation/carconfigsender.h>
#include <simulation/carconfigwindow.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/paneldialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/simulationwindow.h>
#include <simulation/txbufferindexpool.h>
#include <simulation/xblock.h>
#include <simulation/xnodeblock.h>
#include <simulation/xsimulator.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

// Milliseconds, handed to every wait in this test. The waits poll and end as soon as their
// condition holds, so a passing step costs far less; only a step that never settles uses it up.
const int kTimeout = 30000;
// MidECU's frames, each once every 64 cycles.
constexpr int kFirstNodeSlot = 100;
// Together with kFirstNodeSlot this gives slots 100 to 199, which must stay clear of 230 to 233
// and 250 to 251 below: the checks work on sets of slot numbers, so a shared slot would hide which
// owner it belongs to.
constexpr int kNodeFrames = 100;
// Frames no node of the scene sends: the generator's row and the panel's
// three, each in every cycle, with a signal each.
constexpr quint32 kGeneratorSlot = 230;
// The slot number is also the key into the generated FIBEX: slot 231 carries the signal Sig231,
// and the PanelAdd step builds that name from this list.
const QList<quint32> kPanelSlots{231, 232, 233};
// The car configuration's two frames, sent by its node CGW.
const QList<quint32> kCarSlots{250, 251};

// The ids derive from the slot, so the other builders can refer to them without a table:
// triggering(100, 64) makes FT100, sent in cycle 0 of every 64 and pointing at frame FR100; a
// repetition of 1 means every cycle.
QByteArray triggering(quint32 slot, int repetition)
{
    return QStringLiteral("<fx:FRAME-TRIGGERING ID=\"FT%1\"><fx:TIMINGS><fx:ABSOLUTELY-SCHEDULED-TIMING>"
                          "<fx:SLOT-ID>%1</fx:SLOT-ID><fx:BASE-CYCLE>0</fx:BASE-CYCLE>"
                          "<fx:CYCLE-REPETITION>%2</fx:CYCLE-REPETITION></fx:ABSOLUTELY-SCHEDULED-TIMING>"
                          "</fx:TIMINGS><fx:FRAME-REF ID-REF=\"FR%1\"/></fx:FRAME-TRIGGERING>\n")
        .arg(slot)
        .arg(repetition)
        .toUtf8();
}

// Builds the frame a triggering of the same slot points at through FR and the slot number. Pass
// withSignal only for slots that ownersFibex also gives an entry in its signal list, or the
// reference to S and the slot number leads nowhere.
QByteArray frame(quint32 slot, const QString &name, bool withSignal)
{
    QByteArray x = QStringLiteral("<fx:FRAME ID=\"FR%1\"><ho:SHORT-NAME>%2</ho:SHORT-NAME>"
                                  "<fx:BYTE-LENGTH>8</fx:BYTE-LENGTH><fx:FRAME-TYPE>APPLICATION</fx:FRAME-TYPE>")
                       .arg(slot)
                       .arg(name)
                       .toUtf8();
    if (withSignal) {
        x += QStringLiteral("<fx:SIGNAL-INSTANCES><fx:SIGNAL-INSTANCE ID=\"SI%1\"><fx:BIT-POSITION>0</fx:BIT-POSITION>"
                            "<fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER>"
                            "<fx:SIGNAL-REF ID-REF=\"S%1\"/></fx:SIGNAL-INSTANCE></fx:SIGNAL-INSTANCES>")
                 .arg(slot)
                 .toUtf8();
    }
    return x + "</fx:FRAME>\n";
}

// Output ports are what makes an ECU the sender of a frame. The ids hold the slot alone, so a slot
// may be listed for one ECU only, else two ports would share an id.
QByteArray outputs(const QList<quint32> &slotIds)
{
    QByteArray x;
    for (const quint32 slot : slotIds)
        x += QStringLiteral("<fx:OUTPUT-PORT ID=\"OP%1\"><fx:FRAME-TRIGGERING-REF ID-REF=\"FT%1\"/></fx:OUTPUT-PORT>")
                 .arg(slot)
                 .toUtf8();
    return x;
}

// The name becomes the short name as well as part of the ids, and it is the short name by which
// the NodeOn step asks the view for MidECU.
QByteArray ecu(const char *name, const QByteArray &ports)
{
    return QByteArray("<fx:ECU ID=\"E_") + name + "\"><ho:SHORT-NAME>" + name
           + "</ho:SHORT-NAME><fx:CONNECTORS><fx:CONNECTOR ID=\"C_" + name
           + "\"><fx:CHANNEL-REF ID-REF=\"CHA\"/><fx:OUTPUTS>" + ports
           + "</fx:OUTPUTS></fx:CONNECTOR></fx:CONNECTORS></fx:ECU>\n";
}

// MidECU sends kNodeFrames frames; OtherECU the generator's and the panel's
// frames, which no test adds as a node; CGW the car configuration's.
QByteArray ownersFibex()
{
    // Triggerings, frames and signals go to different sections of the file, so they are gathered
    // side by side here and joined at the end.
    QByteArray triggerings;
    QByteArray frames;
    QList<quint32> nodeSlots;
    for (int f = 0; f < kNodeFrames; ++f) {
        const quint32 slot = quint32(kFirstNodeSlot + f);
        nodeSlots << slot;
        triggerings += triggering(slot, 64);
        frames += frame(slot, QStringLiteral("Frame%1").arg(slot), false);
    }
    // Slots 230 to 233, each with a signal. The repetition of 1 given below has to agree with the
    // FibexFrameKey{slot, 0, 1} that the generator and panel steps use to pick these frames.
    const QList<quint32> otherSlots = QList<quint32>{kGeneratorSlot} + kPanelSlots;
    QByteArray signalList;
    for (const quint32 slot : otherSlots) {
        triggerings += triggering(slot, 1);
        frames += frame(slot, QStringLiteral("Frame%1").arg(slot), true);
        signalList += QStringLiteral("<fx:SIGNAL ID=\"S%1\"><ho:SHORT-NAME>Sig%1</ho:SHORT-NAME>"
                                     "<fx:CODING-REF ID-REF=\"C8\"/></fx:SIGNAL>\n")
                          .arg(slot)
                          .toUtf8();
    }
    // Paired with kCarSlots by position: 250 takes the first name, 251 the second. A slot added
    // there needs a name added here, since the loop runs over the slots and indexes the names.
    const QStringList carNames{CarConfigNames::cfgFrameName(), CarConfigNames::extCfgFrameName()};
    for (int i = 0; i < kCarSlots.size(); ++i) {
        triggerings += triggering(kCarSlots.at(i), 1);
        frames += frame(kCarSlots.at(i), carNames.at(i), false);
    }
    // Every signal refers to the one coding C8, eight bits unsigned, declared at the end. The ECU
    // for the car configuration takes its name from CarConfigNames, as its frames do, so the file
    // follows the program's own names.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" xmlns:ho=\"http://www.asam.net/xml\" "
           "xmlns:flexray=\"http://www.asam.net/xml/fbx/flexray\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"3.1.0\">\n"
           "<fx:ELEMENTS><fx:CLUSTERS><fx:CLUSTER ID=\"CL\" xsi:type=\"flexray:CLUSTER-TYPE\">"
           "<ho:SHORT-NAME>Owners</ho:SHORT-NAME><fx:PROTOCOL>FlexRay</fx:PROTOCOL><fx:CHANNEL-REFS>"
           "<fx:CHANNEL-REF ID-REF=\"CHA\"/></fx:CHANNEL-REFS></fx:CLUSTER></fx:CLUSTERS>\n"
           "<fx:CHANNELS><fx:CHANNEL ID=\"CHA\"><ho:SHORT-NAME>Channel_A</ho:SHORT-NAME>"
           "<fx:FRAME-TRIGGERINGS>\n"
           + triggerings + "</fx:FRAME-TRIGGERINGS></fx:CHANNEL></fx:CHANNELS>\n<fx:ECUS>\n"
           + ecu("MidECU", outputs(nodeSlots)) + ecu("OtherECU", outputs(otherSlots))
           + ecu(qPrintable(CarConfigNames::nodeName()), outputs(kCarSlots)) + "</fx:ECUS>\n<fx:FRAMES>\n"
           + frames + "</fx:FRAMES><fx:SIGNALS>\n" + signalList
           + "</fx:SIGNALS></fx:ELEMENTS>\n<fx:PROCESSING-INFORMATION><fx:CODINGS>"
             "<fx:CODING ID=\"C8\"><ho:SHORT-NAME>Bits8</ho:SHORT-NAME><ho:CODED-TYPE "
             "ho:BASE-DATA-TYPE=\"A_UINT32\" ENCODING=\"UNSIGNED\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH>"
             "</ho:CODED-TYPE></fx:CODING></fx:CODINGS></fx:PROCESSING-INFORMATION>\n</fx:FIBEX>\n";
}

// What the user does, step by step.
enum class Step {
    Press,        // the FlexRay test generator
    NodeOn,       // MidECU set up, or switched on again
    NodeOff,      // switched off
    NodeRemove,   // removed
    Edit,         // in the node's window, a frame without a buffer (else the first) ticked off and on
    GeneratorRow, // a generator's row for the generator's frame, time-triggered and ticked
    RowRemove,    // that row removed
    PanelAdd,     // a panel with the three signals, not started
    PanelStart,
    PanelStop,
    DeleteAll,    // the stopped panel's Delete All
    CarStart,     // Start CarConfig
    CarStop,
    Reset,        // Device > Reset
    Switch,       // another copy of the project opened from the recent list
};

// The table is indexed by the enum's value, so it must keep the order of Step: a step put in the
// middle of the enum needs its name at the same place here.
const char *stepName(Step step)
{
    static const char *const names[] = {"press",  "node on",     "node off",   "node removed", "edit",
                                        "row",    "row removed", "panel",      "panel start",  "panel stop",
                                        "delete all", "car start", "car stop", "reset",        "switch"};
    return names[int(step)];
}

// What the scene asks to be on the bus, as the user set it up.
struct Scene
{
    // nodeOn is true only while node is: removing the node clears both. A node that exists but is
    // switched off asks for no slot.
    bool node = false;   // exists
    bool nodeOn = false; // and switched on
    bool row = false;
    // As with the node, existing and running are apart: a panel that was added but not started
    // wants nothing on the bus. Delete All is offered only once it is stopped, so panelRunning is
    // already false when panel is cleared.
    bool panel = false;
    bool panelRunning = false;
    bool carRunning = false;
    // No step takes this back, and a project switch carries it over, so once pressed the test
    // generator's slots stay wanted to the end of the case.
    bool pressed = false;
    // A stopped panel's frames that were in the device keep their buffers,
    // placed disabled: nothing of them on the bus.
    QSet<quint32> parked;

    // The union of what the active owners ask for, whether or not there is a buffer for it;
    // verdict() splits it into named and seen. With the node on and the row set it holds 100 + 1 =
    // 101 slots. Parked slots are left out, since they are not to appear on the bus.
    QSet<quint32> wanted() const
    {
        QSet<quint32> slotIds;
        if (node && nodeOn) {
            for (int f = 0; f < kNodeFrames; ++f)
                slotIds.insert(quint32(kFirstNodeSlot + f));
        }
        if (row)
            slotIds.insert(kGeneratorSlot);
        if (panelRunning)
            slotIds.unite(QSet<quint32>(kPanelSlots.cbegin(), kPanelSlots.cend()));
        if (carRunning)
            slotIds.unite(QSet<quint32>(kCarSlots.cbegin(), kCarSlots.cend()));
        if (pressed)
            slotIds.unite(testGeneratorSlots());
        return slotIds;
    }

    // The steps that make sense now, as a user may take them.
    QList<Step> possible() const
    {
        // The random walks pick from this list by index, so its order is part of what a seed
        // means: reordering or adding entries changes the walks. It is never empty, as these three
        // are possible in any scene. A fresh scene offers seven: these, NodeOn, GeneratorRow,
        // PanelAdd and CarStart.
        QList<Step> steps{Step::Press, Step::Reset, Step::Switch};
        steps << (node ? (nodeOn ? Step::NodeOff : Step::NodeOn) : Step::NodeOn);
        if (node) {
            steps << Step::NodeRemove;
            if (nodeOn)
                steps << Step::Edit;
        }
        steps << (row ? Step::RowRemove : Step::GeneratorRow);
        if (!panel)
            steps << Step::PanelAdd;
        else if (panelRunning)
            steps << Step::PanelStop;
        else
            steps << Step::PanelStart << Step::DeleteAll;
        steps << (carRunning ? Step::CarStop : Step::CarStart);
        return steps;
    }
};

// Every "slot N" a text names, with how often.
QMap<quint32, int> namedSlots(const QString &text)
{
    // Counts rather than collects, so that a slot named by two owners shows up: a text with "slot
    // 230" twice gives 230 the count 2, which verdict() reports. A new key starts at 0 before the
    // increment.
    QMap<quint32, int> slotIds;
    static const QRegularExpression slot(QStringLiteral("slot (\\d+)"));
    auto it = slot.globalMatch(text);
    while (it.hasNext())
        ++slotIds[it.next().captured(1).toUInt()];
    return slotIds;
}

// A QSet has no fixed order, so the slots are sorted to make the failure messages readable and the
// same from run to run.
QString slotList(QSet<quint32> slotIds)
{
    QList<quint32> list = slotIds.values();
    std::sort(list.begin(), list.end());
    QStringList texts;
    for (const quint32 slot : qAsConst(list))
        texts << QString::number(slot);
    return texts.join(QLatin1Char(' '));
}

// Null when the main window has no simulation window for the first FlexRay bus, which take() turns
// into a failure text.
SimulationView *flexRayView(MainWindow &window)
{
    SimulationWindow *simulation = window.simulationWindows().value(BusFlexRay1);
    return simulation ? simulation->view() : nullptr;
}

} // namespace

// Each case opens a fresh project and then alternates take(), which does one user step and records
// in m_scene what is now asked for, with settled(), which waits until the program agrees with
// m_scene. Both return an empty string on success and a reason otherwise, so the test function can
// say which step failed. The bus engine lives for the whole class; window, directories and scene
// last for one case.
class TransmitBufferOwnersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void everyAskedSlotOnTheBusOrNamedOnce_data();
    void everyAskedSlotOnTheBusOrNamedOnce();

private:
    bool openProject();
    QString take(Step step);
    // Empty once the program's naming and buffers match the scene.
    QString settled();
    QString verdict(int mark, QSet<quint32> *named);
    bool switchProject();

    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
    // The two project copies. A QTemporaryDir deletes its directory when it is destroyed, so both
    // must outlive the window that has a project open from them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_otherDir;
    std::unique_ptr<MainWindow> m_window;
    BusRecord m_bus;
    Scene m_scene;
    // The slots named as not placed when the last step settled. PanelStop needs it to tell which
    // panel frames had a buffer at that moment.
    QSet<quint32> m_lastNamed;
    // QPointers turn null when the block is destroyed, so they do not dangle after a removal or a
    // project switch. GeneratorRow relies on it to tell whether it can use the generator again or
    // has to add one.
    QPointer<XBlock> m_node;
    QPointer<XBlock> m_generator;
    QPointer<XBlock> m_panel;
};

void TransmitBufferOwnersTest::initTestCase()
{
    // The order matters: the settings object must exist to be pointed at the engine, and the
    // engine's port is asked for only once it has started.
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void TransmitBufferOwnersTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void TransmitBufferOwnersTest::cleanup()
{
    // Runs after every data row, failed ones too. The window goes first, while the record attached
    // to its project and the directories holding its files still exist.
    m_window.reset();
    m_bus = BusRecord();
    m_dir.reset();
    m_otherDir.reset();
    m_scene = Scene();
    m_lastNamed.clear();
}

bool TransmitBufferOwnersTest::openProject()
{
    // Both copies get the same FIBEX, so after a switch the same steps find the same node, frames
    // and signals. The QFile closes as the lambda returns, which puts the text on disk before a
    // project reads it.
    const auto copy = [](QTemporaryDir &dir) {
        if (!copyDemoTo(dir.path()))
            return false;
        QFile fibex(dir.filePath(QStringLiteral("chassis_flexray.xml")));
        return fibex.open(QIODevice::WriteOnly | QIODevice::Truncate) && fibex.write(ownersFibex()) > 0;
    };
    m_dir = std::make_unique<QTemporaryDir>();
    m_otherDir = std::make_unique<QTemporaryDir>();
    if (!copy(*m_dir) || !copy(*m_otherDir))
        return false;
    // Set before the window is made, so that the other copy is in the recent list when
    // switchProject() looks for it.
    m_settings->set(QStringLiteral("recentProject"),
                    QStringList{m_otherDir->filePath(QStringLiteral("demo.pelm"))});
    m_window = openStartedProject(m_dir->filePath(QStringLiteral("demo.pelm")), m_bus, kTimeout);
    return m_window && waitForProjectDatabases(m_window->project());
}

bool TransmitBufferOwnersTest::switchProject()
{
    // The copy not open now: a second switch goes back to the first.
    const QString first = m_dir->filePath(QStringLiteral("demo.pelm"));
    const QString other = m_window->project()->filePath() == first
                              ? m_otherDir->filePath(QStringLiteral("demo.pelm"))
                              : first;
    QAction *recent = nullptr;
    // Entries are matched by the path in their data, not by the text shown. Without a match the
    // switch fails instead of opening some other project.
    for (QAction *entry : m_window->findChild<QMenu *>(QStringLiteral("menu_Recent"))->actions()) {
        if (entry->data().toString() == other)
            recent = entry;
    }
    if (!recent)
        return false;
    // Emptied so that the wait below cannot be satisfied by what the previous project's device
    // reported: protocols there afterwards were set after this point.
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    {
        ModalAnswerer answers;
        // Prepared before the trigger, because a modal box would block inside trigger() and no
        // later line could answer it.
        answers.then(ModalAnswerer::press(QMessageBox::No));
        recent->trigger();
    }
    // Fetched again, as the pointer from before the switch may no longer be the open project. The
    // path check makes sure the switch really happened.
    IProject *project = m_window->project();
    if (!project || project->filePath() != other || !project->hal())
        return false;
    // A new record, attached to the new project's device layer, so no frame sent for the old
    // project counts for the new one.
    m_bus = BusRecord();
    m_bus.attach(project->hal());
    const bool deviceOpen = QTest::qWaitFor(
        [project] {
            return project->deviceConnected() == 1 && !DeviceFeatureFlags::instance().supportedProtocols().isEmpty();
        },
        kTimeout);
    return deviceOpen && waitForProjectDatabases(project);
}

// Does the step through the program's own actions, buttons and models, and changes m_scene only to
// what the step leads to. It does not look at the bus or the buffers; that is left to settled().
// Steps rely on earlier ones having made their item, an order that possible() and the written rows
// keep.
QString TransmitBufferOwnersTest::take(Step step)
{
    MainWindow &window = *m_window;
    SimulationView *view = flexRayView(window);
    if (!view)
        return QStringLiteral("no FlexRay view");
    switch (step) {
    case Step::Press:
        window.findChild<QAction *>(QStringLiteral("actionAddCAN2REAL"))->trigger();
        m_scene.pressed = true;
        return QString();
    case Step::NodeOn:
        if (m_scene.node) {
            m_node->start();
        } else {
            // What the node picker hands over.
            m_node = view->newItem(FlexRayNodeItem, QStringLiteral("MidECU"));
            if (!m_node)
                return QStringLiteral("the node could not be added");
            // Adding the item is only half of what the picker does; the node's type is also
            // written to the configuration under its name.
            view->configNode()->child(QStringLiteral("MidECU"))->setValue(QString::number(int(FlexRayNodeItem)));
            m_scene.node = true;
        }
        m_scene.nodeOn = true;
        return QString();
    case Step::NodeOff:
        m_node->stop();
        m_scene.nodeOn = false;
        return QString();
    case Step::NodeRemove:
        view->removeBlock(m_node);
        m_scene.node = m_scene.nodeOn = false;
        return QString();
    case Step::Edit: {
        auto *box = qobject_cast<SimulationNodeFrame *>(m_node->frame());
        if (!box)
            return QStringLiteral("the node has no box");
        box->openConfiguration();
        auto *dialog = qobject_cast<FR_XIGBlockConfig *>(box->dialog());
        if (!dialog)
            return QStringLiteral("the node's window did not open");
        FR_XIGBConfigMsgModel *frames = dialog->messageModel();
        // Picks the first frame whose buffer index is 0xFFFF, meaning none was given. If rows 0 to
        // 69 have buffers and row 70 has not, row becomes 70; if all have one, it stays 0.
        int row = 0;
        for (int r = 0; r < frames->frameCount(); ++r) {
            if (frames->frameAt(r)->txBufferIndex() == 0xFFFF) {
                row = r;
                break;
            }
        }
        const QModelIndex enable = frames->index(row, FR_XIGBConfigMsgModel::EnableColumn);
        // Off and on again ends where it began, so m_scene is left alone: all the node's slots are
        // still wanted, and the frame must be on the bus or named once, not twice.
        frames->setData(enable, Qt::Unchecked, Qt::CheckStateRole);
        frames->setData(enable, Qt::Checked, Qt::CheckStateRole);
        dialog->close();
        return QString();
    }
    case Step::GeneratorRow: {
        // RowRemove takes out the row but leaves the generator, so a later GeneratorRow fills row
        // 0 of the same block rather than adding a second one.
        if (!m_generator)
            m_generator = view->newVirtualItem(FlexRayGeneratorItem);
        auto *box = m_generator ? qobject_cast<SimulationIgbFrame *>(m_generator->frame()) : nullptr;
        if (!box)
            return QStringLiteral("the generator could not be added");
        box->openConfiguration();
        auto *dialog = qobject_cast<FR_XIGBlockConfig *>(box->dialog());
        if (!dialog)
            return QStringLiteral("the generator's window did not open");
        FR_XIGBConfigMsgModel *frames = dialog->messageModel();
        dialog->applyPickedFrame(0, FibexFrameKey{kGeneratorSlot, 0, 1});
        frames->setData(frames->index(0, FR_XIGBConfigMsgModel::TxFlagColumn), QStringLiteral("Time Triggered"));
        frames->setData(frames->index(0, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked, Qt::CheckStateRole);
        frames->setActiveRow(0);
        dialog->close();
        m_scene.row = true;
        return QString();
    }
    case Step::RowRemove: {
        auto *box = qobject_cast<SimulationIgbFrame *>(m_generator->frame());
        box->openConfiguration();
        auto *dialog = qobject_cast<FR_XIGBlockConfig *>(box->dialog());
        dialog->messageModel()->removeRow(0);
        dialog->close();
        m_scene.row = false;
        return QString();
    }
    case Step::PanelAdd: {
        m_panel = view->newVirtualItem(PanelItem);
        auto *box = m_panel ? qobject_cast<SimulationPanelFrame *>(m_panel->frame()) : nullptr;
        if (!box)
            return QStringLiteral("the panel could not be added");
        box->openConfiguration();
        // The panel must have its dialog before signals can be added, hence the call above.
        // Nothing is asked for yet: the frames become wanted only with PanelStart.
        for (const quint32 slot : kPanelSlots) {
            if (!box->dialog()->addSignal(QStringLiteral("Sig%1").arg(slot), FibexFrameKey{slot, 0, 1}))
                return QStringLiteral("the panel took no signal of slot %1").arg(slot);
        }
        m_scene.panel = true;
        return QString();
    }
    case Step::PanelStart:
    case Step::PanelStop:
    case Step::DeleteAll: {
        PanelDialog *panel = qobject_cast<SimulationPanelFrame *>(m_panel->frame())->dialog();
        if (step == Step::DeleteAll) {
            // Delete All gives back the disabled buffers a stopped panel kept. With parked
            // emptied, verdict() expects that many fewer buffers taken.
            panel->deleteAllButton()->click();
            m_scene.panel = false;
            m_scene.parked.clear();
            return QString();
        }
        // One button starts and stops, so the state is read back from the panel and compared with
        // the step at the end; a click without effect fails here.
        panel->startButton()->click();
        m_scene.panelRunning = panel->isRunning();
        m_scene.parked.clear();
        if (!m_scene.panelRunning) {
            // A frame that was named had no buffer to keep. If 232 and 233 were named before the
            // stop, parked becomes {231} and one buffer is expected to stay taken. This must
            // happen before the next settled() overwrites m_lastNamed.
            for (const quint32 slot : kPanelSlots) {
                if (!m_lastNamed.contains(slot))
                    m_scene.parked.insert(slot);
            }
        }
        return m_scene.panelRunning == (step == Step::PanelStart) ? QString()
                                                                   : QStringLiteral("the panel did not change");
    }
    case Step::CarStart:
    case Step::CarStop: {
        window.project()->showCarConfig();
        CarConfigWindow *car = window.project()->carConfig();
        if (!car)
            return QStringLiteral("no car configuration window");
        m_scene.carRunning = car->sender()->toggle();
        car->hide();
        return m_scene.carRunning == (step == Step::CarStart) ? QString()
                                                               : QStringLiteral("the car configuration did not change");
    }
    case Step::Reset:
        // The scene stays as it was, parked slots included: after a reset the same slots are asked
        // for and the same number of buffers must be taken.
        return resetDeviceAsUser(window, kTimeout) ? QString() : QStringLiteral("the reset did not settle");
    case Step::Switch: {
        if (!switchProject())
            return QStringLiteral("the other project did not open");
        // Kept aside because the next line clears the whole scene: node, row, panel and car
        // configuration belonged to the project left behind.
        const bool pressed = m_scene.pressed;
        m_scene = Scene();
        // The test generator belongs to the main window and follows it.
        m_scene.pressed = pressed;
        return QString();
    }
    }
    return QString();
}

// Judges one moment and changes nothing in the program, so it can be called again and again while
// waiting. The first rule broken is returned. namedOut is filled before any return, so the caller
// gets the named slots even on a mismatch.
QString TransmitBufferOwnersTest::verdict(int mark, QSet<quint32> *namedOut)
{
    IProject *project = m_window->project();
    const QString text = project->deviceEntries().missingText();
    const QMap<quint32, int> counted = namedSlots(text);
    QSet<quint32> named;
    QSet<quint32> twice;
    for (auto it = counted.cbegin(); it != counted.cend(); ++it) {
        named.insert(it.key());
        if (it.value() > 1)
            twice.insert(it.key());
    }
    *namedOut = named;
    if (!twice.isEmpty())
        return QStringLiteral("named more than once: slots %1 (%2)").arg(slotList(twice), text);
    const QSet<quint32> wanted = m_scene.wanted();
    if (!wanted.contains(named))
        return QStringLiteral("named, yet nothing asks for it: slots %1 (%2)").arg(slotList(named - wanted), text);
    QSet<quint32> seen;
    // Only frames recorded after the mark count, so a slot that was sent before the step but has
    // stopped since is not taken as present.
    for (const OnTheBus &frame : m_bus.since(mark)) {
        if (frame.bus == BusFlexRay1)
            seen.insert(frame.id);
    }
    // Whatever is wanted and not named has to be seen. With slots 100 to 199 and 230 wanted and
    // 230 named, the whole node must appear before this set is empty.
    const QSet<quint32> missing = wanted - named - seen;
    if (!missing.isEmpty())
        return QStringLiteral("neither on the bus nor named: slots %1 (%2)").arg(slotList(missing), text);
    if (named.intersects(seen))
        return QStringLiteral("named as not placed, yet on the bus: slots %1 (%2)").arg(slotList(named & seen), text);
    // Each frame on the bus holds one buffer, a stopped panel's frames their
    // disabled ones; no other buffer is taken.
    const int held = TxBufferIndexPool::SlotCount - TxBufferIndexPool::instance()->freeCount();
    // With 101 slots wanted, one of them named, and three parked, 100 + 3 = 103 buffers must be
    // taken. More means an owner did not give its buffers back, fewer that a parked frame lost its
    // own.
    const int expected = (wanted - named).size() + m_scene.parked.size();
    if (held != expected)
        return QStringLiteral("%1 transmit buffers taken, %2 asked for").arg(held).arg(expected);
    return QString();
}

QString TransmitBufferOwnersTest::settled()
{
    // What the generator's thread and a retry once buffers free tell comes
    // through the event loop.
    QCoreApplication::processEvents();
    // Taken after the pending events are handled, so frames delivered with them do not count as
    // sent in the new state.
    const int mark = m_bus.size();
    QString why;
    QSet<quint32> named;
    // The result of the wait can be ignored: why is empty exactly when the last verdict was good,
    // and after a timeout it holds the last mismatch.
    static_cast<void>(QTest::qWaitFor([&] { return (why = verdict(mark, &named)).isEmpty(); }, kTimeout));
    m_lastNamed = named;
    return why;
}

void TransmitBufferOwnersTest::everyAskedSlotOnTheBusOrNamedOnce_data()
{
    QTest::addColumn<QList<int>>("steps");
    // The steps travel as int, since QList<int> needs no metatype declaration to be a test column;
    // the test function casts them back.
    const auto row = [](const char *name, std::initializer_list<Step> list) {
        QList<int> steps;
        for (const Step step : list)
            steps << int(step);
        QTest::newRow(name) << steps;
    };
    using S = Step;
    row("a generator row refused, then removed", {S::Press, S::NodeOn, S::GeneratorRow, S::RowRemove});
    row("a node's refused frame edited in its window", {S::Press, S::NodeOn, S::Edit});
    // Switching the node off frees its buffers, so the refused row must move from named to the bus
    // without any action on the generator; switching it on again makes both compete once more.
    row("a generator row refused, placed once the node frees buffers",
        {S::Press, S::NodeOn, S::GeneratorRow, S::NodeOff, S::NodeOn, S::Reset, S::RowRemove});
    row("a panel never started, Delete All", {S::PanelAdd, S::DeleteAll});
    row("a panel run, stopped and cleared", {S::PanelAdd, S::PanelStart, S::PanelStop, S::DeleteAll});
    row("the car configuration started and stopped", {S::CarStart, S::CarStop});
    // After the switch only the test generator's slots are wanted, so buffers still held for the
    // car configuration would make the count wrong.
    row("the car configuration running at a project switch", {S::Press, S::CarStart, S::Switch});
    row("every owner beyond the buffers, then each goes",
        {S::Press, S::NodeOn, S::GeneratorRow, S::PanelAdd, S::PanelStart, S::CarStart, S::Edit, S::Reset,
         S::CarStop, S::PanelStop, S::DeleteAll, S::RowRemove, S::NodeRemove});
    row("every owner the other way round",
        {S::CarStart, S::PanelAdd, S::PanelStart, S::GeneratorRow, S::NodeOn, S::Press, S::Edit, S::NodeOff,
         S::Reset, S::CarStop, S::NodeOn, S::PanelStop, S::NodeRemove, S::DeleteAll});
    row("every owner at a project switch",
        {S::NodeOn, S::GeneratorRow, S::PanelAdd, S::PanelStart, S::CarStart, S::Press, S::Switch, S::Reset});
    // Random walks over every step a user may take, against the scene.
    for (const quint32 seed : {11u, 29u, 47u}) {
        // Fixed seeds give the same walks on every run, so a failing row can be repeated.
        QRandomGenerator random(seed);
        Scene scene;
        QList<int> steps;
        QStringList names;
        for (int i = 0; i < 14; ++i) {
            const QList<Step> possible = scene.possible();
            // bounded() leaves out its upper limit, so the index runs from 0 to size - 1.
            const Step step = possible.at(int(random.bounded(quint32(possible.size()))));
            steps << int(step);
            names << QLatin1String(stepName(step));
            // The rows are built before any window exists, so the walk keeps its own scene. It
            // must follow the changes take() makes to m_scene, or possible() would offer steps the
            // real program cannot do. Parked slots are not tracked, as possible() does not look at
            // them.
            switch (step) {
            case S::Press: scene.pressed = true; break;
            case S::NodeOn: scene.node = scene.nodeOn = true; break;
            case S::NodeOff: scene.nodeOn = false; break;
            case S::NodeRemove: scene.node = scene.nodeOn = false; break;
            case S::GeneratorRow: scene.row = true; break;
            case S::RowRemove: scene.row = false; break;
            case S::PanelAdd: scene.panel = true; break;
            case S::PanelStart: scene.panelRunning = true; break;
            case S::PanelStop: scene.panelRunning = false; break;
            case S::DeleteAll: scene.panel = false; break;
            case S::CarStart: scene.carRunning = true; break;
            case S::CarStop: scene.carRunning = false; break;
            case S::Switch: {
                const bool pressed = scene.pressed;
                scene = Scene();
                scene.pressed = pressed;
                break;
            }
            case S::Edit:
            case S::Reset: break;
            }
        }
        QTest::addRow("random walk %u: %s", seed, qPrintable(names.join(QStringLiteral(", ")))) << steps;
    }
}

void TransmitBufferOwnersTest::everyAskedSlotOnTheBusOrNamedOnce()
{
    QFETCH(QList<int>, steps);
    QVERIFY(openProject());
    // Whatever a case before left, every buffer is free in a new project.
    QCOMPARE(settled(), QString());
    for (int i = 0; i < steps.size(); ++i) {
        const Step step = Step(steps.at(i));
        const QString done = take(step);
        // A failed check leaves the function, so later steps never run on a state that is already
        // wrong. Steps are numbered from 1 in the message.
        QVERIFY2(done.isEmpty(), qPrintable(QStringLiteral("step %1 (%2): %3").arg(i + 1).arg(stepName(step), done)));
        const QString why = settled();
        QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("after step %1 (%2): %3").arg(i + 1).arg(stepName(step), why)));
    }
}

CORVANE_TEST_CLASS(TransmitBufferOwnersTest);

#include "tst_transmitbufferowners.moc"
