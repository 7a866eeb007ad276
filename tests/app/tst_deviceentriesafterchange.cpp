// What the bus carries of every kind of item the program keeps in or sends
// through the device, after each change that clears the device or hands it
// to another project: Device > Reset (acknowledged at once, or after the two
// seconds the program waits for it), a reopened project whose device opens
// before its databases have loaded, a project switch followed by a reset. The
// real main window on a copy of the demo, every frame our engine puts on the
// bus recorded.
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "busrecord.h"
#include "starteddemo.h"
#include "democopy.h"
#include "modalanswerer.h"
#include "poolgate.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>
#include <project/iproject.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/paneldialog.h>
#include <simulation/scheduletabledialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/simulationscheduleframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xsimulator.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = 30000;
// Enough of an item's frames to tell the bus carries it.
constexpr int kEnough = 10;

// The demo's frames: EngineData of the CAN node Engine every 100 ms;
// DoorStatus of the LIN node DoorModule in the schedule's headers; the
// ChassisECU's BrakeStatus (slot 20, E2E-protected) and BodyStatus (slot
// 30); VehicleDynamics (slot 10, YawRate among its signals), which no node
// sends.
constexpr quint32 kEngineData = 0x100;
constexpr quint32 kDoorStatus = 0x10;
constexpr quint32 kBrakeSlot = 20;
constexpr quint32 kBodySlot = 30;
const FibexFrameKey kDynamics{10, 0, 1};

enum class Kind { CanCyclic, E2E, LinSlave, ScheduleTable, FlexRayNode, FlexRayGenerator, TestGenerator, Panel, IsoTp };
enum class Change { Reset, SlowReset, ReopenDeviceFirst, SwitchThenReset };
// How late the slow engine's device answers every command: beyond the
// two seconds the reset acknowledgement is waited for.
const QString kSlowReplyMs = QStringLiteral("2500");

// How many frames of the item the bus carried; E2E counts the counter
// values seen, since one value alone is a frame placed without its
// variants.
int carried(Kind kind, const QList<OnTheBus> &frames)
{
    switch (kind) {
    case Kind::CanCyclic:
        return countOf(frames, BusCan1, kEngineData);
    case Kind::E2E: {
        QSet<int> counters;
        for (const OnTheBus &frame : frames) {
            if (frame.bus == BusFlexRay1 && frame.id == kBrakeSlot && frame.data.size() > 1)
                counters.insert(quint8(frame.data.at(1)) & 0x0F);
        }
        return counters.size() >= 3 ? kEnough : 0;
    }
    case Kind::LinSlave:
        return countOf(frames, BusLin1, kDoorStatus, true);
    case Kind::ScheduleTable:
        return countOf(frames, BusLin1, kDoorStatus);
    case Kind::FlexRayNode:
        return countOf(frames, BusFlexRay1, kBodySlot);
    case Kind::FlexRayGenerator:
    case Kind::Panel:
        return countOf(frames, BusFlexRay1, kDynamics.slotId);
    case Kind::IsoTp:
        return 0; // asked of the ECU, not counted on the bus
    case Kind::TestGenerator: {
        const QSet<quint32> slotIds = testGeneratorSlots();
        int count = 0;
        for (const OnTheBus &frame : frames)
            count += frame.bus == BusFlexRay1 && slotIds.contains(frame.id) ? 1 : 0;
        return count;
    }
    }
    return 0;
}

QAction *action(QWidget *owner, const char *name)
{
    return owner->findChild<QAction *>(QLatin1String(name));
}

SimulationView *viewOf(MainWindow &window, int interfaceIndex)
{
    SimulationWindow *simulation = window.simulationWindows().value(interfaceIndex);
    return simulation ? simulation->view() : nullptr;
}

// The block of that type, the first one the view holds.
template<typename Frame>
Frame *frameOf(SimulationView *view)
{
    for (XBlock *block : view->blocks()) {
        if (auto *frame = qobject_cast<Frame *>(block->frame()))
            return frame;
    }
    return nullptr;
}

} // namespace

class DeviceEntriesAfterChangeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void everyItemIsOnTheBusAfterTheChange_data();
    void everyItemIsOnTheBusAfterTheChange();
    void resetFromTheMenuIsToldAsTheProgramsOwn_data();
    void resetFromTheMenuIsToldAsTheProgramsOwn();

private:
    // The demo copy in the main window, the device open and the project
    // running.
    bool openDemo();
    // Adds the item as the user adds it; the status text a reset then
    // shows, empty when the item could not be added.
    QString addItem(Kind kind);
    // What the user starts by hand again in a project just opened: the LIN
    // node's window (it answers while open), the schedule, the panel.
    bool startAgain(Kind kind);
    // Empty once the bus carries the item: kEnough of it after the mark.
    QString waitCarried(Kind kind, int mark);
    // Empty once the ECU answered a request sent as a bare ISO-TP frame,
    // with nothing set up before it: the device must hold the set-up.
    QString ecuAnswersWithoutSetUp();
    // Saved, then opened again from the recent list as another file; the
    // databases held back until the device has opened when asked.
    bool switchProject(bool deviceFirst);
    QString statusText() const;

    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
    EngineProcess m_slowEngine;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    BusRecord m_bus;
};

void DeviceEntriesAfterChangeTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    QVERIFY2(m_slowEngine.start({QStringLiteral("--no-demo"), QStringLiteral("--reply-delay"), kSlowReplyMs}),
             "our slow bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void DeviceEntriesAfterChangeTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    QCOMPARE(m_slowEngine.stop(), QString());
    m_settings.reset();
}

void DeviceEntriesAfterChangeTest::cleanup()
{
    m_window.reset();
    m_bus = BusRecord();
    m_dir.reset();
    m_settings->pointAt(m_engine.port());
}

bool DeviceEntriesAfterChangeTest::openDemo()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!copyDemoTo(m_dir->path()))
        return false;
    m_settings->set(QStringLiteral("recentProject"), QStringList{m_dir->filePath(QStringLiteral("other.pelm"))});
    m_window = openStartedProject(m_dir->filePath(QStringLiteral("demo.pelm")), m_bus, kTimeout);
    return m_window != nullptr;
}

QString DeviceEntriesAfterChangeTest::addItem(Kind kind)
{
    MainWindow &window = *m_window;
    const QString nothing = QStringLiteral("The device was reset: the program keeps nothing in it to place again.");
    const auto placed = [](const QString &what) {
        return QStringLiteral("The device was reset; placed in it again: %1.").arg(what);
    };
    // What the node picker hands over.
    const auto pickNode = [&window](int interfaceIndex, ItemType type, const QString &name) {
        SimulationView *view = viewOf(window, interfaceIndex);
        XBlock *block = view ? view->newItem(type, name) : nullptr;
        if (block)
            view->configNode()->child(name)->setValue(QString::number(int(type)));
        return block;
    };
    switch (kind) {
    case Kind::CanCyclic:
        return pickNode(BusCan1, CanNodeItem, QStringLiteral("Engine")) ? nothing : QString();
    case Kind::E2E:
    case Kind::FlexRayNode:
        return pickNode(BusFlexRay1, FlexRayNodeItem, QStringLiteral("ChassisECU"))
                   ? placed(QStringLiteral("ChassisECU on FlexRay 1"))
                   : QString();
    case Kind::LinSlave:
        if (!pickNode(BusLin1, LinNodeItem, QStringLiteral("DoorModule")))
            return QString();
        if (!viewOf(window, BusLin1)->newVirtualItem(ScheduleTableItem))
            return QString();
        return startAgain(kind) ? placed(QStringLiteral("DoorModule on LIN 1")) : QString();
    case Kind::ScheduleTable:
        if (!viewOf(window, BusLin1)->newVirtualItem(ScheduleTableItem))
            return QString();
        return startAgain(kind) ? nothing : QString();
    case Kind::FlexRayGenerator: {
        XBlock *generator = viewOf(window, BusFlexRay1)->newVirtualItem(FlexRayGeneratorItem);
        auto *box = generator ? qobject_cast<SimulationIgbFrame *>(generator->frame()) : nullptr;
        if (!box)
            return QString();
        box->openConfiguration();
        auto *dialog = qobject_cast<FR_XIGBlockConfig *>(box->dialog());
        if (!dialog)
            return QString();
        FR_XIGBConfigMsgModel *frames = dialog->messageModel();
        dialog->applyPickedFrame(0, kDynamics);
        frames->setData(frames->index(0, FR_XIGBConfigMsgModel::TxFlagColumn), QStringLiteral("Time Triggered"));
        frames->setData(frames->index(0, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked, Qt::CheckStateRole);
        frames->setActiveRow(0);
        dialog->close();
        return placed(QStringLiteral("%1 on FlexRay 1").arg(generator->name()));
    }
    case Kind::TestGenerator:
        action(&window, "actionAddCAN2REAL")->trigger();
        return placed(QStringLiteral("the FlexRay test generator's transmit buffers"));
    case Kind::Panel: {
        XBlock *panel = viewOf(window, BusFlexRay1)->newVirtualItem(PanelItem);
        auto *box = panel ? qobject_cast<SimulationPanelFrame *>(panel->frame()) : nullptr;
        if (!box)
            return QString();
        box->openConfiguration();
        if (!box->dialog() || !box->dialog()->addSignal(QStringLiteral("YawRate"), kDynamics))
            return QString();
        return startAgain(kind) ? placed(QStringLiteral("%1 on FlexRay 1").arg(panel->name())) : QString();
    }
    case Kind::IsoTp:
        return startAgain(kind) ? placed(QStringLiteral("the diagnostic window's ISO-TP set-up")) : QString();
    }
    return QString();
}

bool DeviceEntriesAfterChangeTest::startAgain(Kind kind)
{
    MainWindow &window = *m_window;
    switch (kind) {
    case Kind::LinSlave: {
        auto *node = frameOf<SimulationNodeFrame>(viewOf(window, BusLin1));
        if (!node)
            return false;
        // A LIN node answers from the device's slave send table while its
        // window is open.
        node->openConfiguration();
        if (!node->dialog() || !node->dialog()->isVisible())
            return false;
    }
        Q_FALLTHROUGH();
    case Kind::ScheduleTable: {
        auto *table = frameOf<SimulationScheduleFrame>(viewOf(window, BusLin1));
        if (!table || !table->dialog())
            return false;
        table->dialog()->startSchedule();
        return true;
    }
    case Kind::Panel: {
        auto *box = frameOf<SimulationPanelFrame>(viewOf(window, BusFlexRay1));
        if (!box)
            return false;
        box->openConfiguration();
        PanelDialog *panel = box->dialog();
        if (!panel || panel->forms().isEmpty())
            return false;
        if (!panel->isRunning())
            panel->startButton()->click();
        return panel->isRunning();
    }
    case Kind::IsoTp:
        window.project()->showDiagnosticWindow();
        return window.project()->diagnosticWindow() != nullptr;
    default:
        return true;
    }
}

QString DeviceEntriesAfterChangeTest::waitCarried(Kind kind, int mark)
{
    if (kind == Kind::IsoTp)
        return ecuAnswersWithoutSetUp();
    if (QTest::qWaitFor([&] { return carried(kind, m_bus.since(mark)) >= kEnough; }, kTimeout))
        return QString();
    const QList<OnTheBus> seen = m_bus.since(mark);
    return QStringLiteral("%1 of the item in %2 frames on the bus (EngineData %3)")
        .arg(carried(kind, seen))
        .arg(seen.size())
        .arg(countOf(seen, BusCan1, kEngineData));
}

QString DeviceEntriesAfterChangeTest::ecuAnswersWithoutSetUp()
{
    Project *project = m_window->project();
    bool answered = false;
    const QMetaObject::Connection c =
        connect(project, &Project::halIsotpResponse, this, [&answered](const QByteArray &raw) {
            const ISO15765::ParsedFrame frame = ISO15765::parseFrame(raw, false);
            if (frame.kind == ISO15765::ParsedFrame::Response && frame.data.startsWith("\x50\x03"))
                answered = true;
        });
    // The engine drops a request the device's ISO-TP set-up does not take:
    // asked again each second, as the set-up may reach the device after
    // the first request on a slow machine.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kTimeout) {
        project->sendRawData(ISO15765::requestFrame(ISO15765Config(), 0, 0x7E0, QByteArray::fromHex("1003")));
        if (QTest::qWaitFor([&answered] { return answered; }, 1000))
            break;
    }
    disconnect(c);
    return answered ? QString() : QStringLiteral("the ECU did not answer 10 03");
}

bool DeviceEntriesAfterChangeTest::switchProject(bool deviceFirst)
{
    IProject *former = m_window->project();
    if (former->save(false))
        return false;
    const QString other = m_dir->filePath(QStringLiteral("other.pelm"));
    if (!QFile::copy(former->filePath(), other))
        return false;
    QAction *recent = nullptr;
    for (QAction *entry : m_window->findChild<QMenu *>(QStringLiteral("menu_Recent"))->actions()) {
        if (entry->data().toString() == other)
            recent = entry;
    }
    if (!recent)
        return false;
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    std::unique_ptr<PoolGate> databasesHeld;
    if (deviceFirst)
        databasesHeld = std::make_unique<PoolGate>();
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::No));
        recent->trigger();
    }
    IProject *project = m_window->project();
    if (!project || project->filePath() != other)
        return false;
    // The new link's frames from its first on.
    m_bus = BusRecord();
    if (!project->hal())
        return false;
    m_bus.attach(project->hal());
    const bool deviceOpen = QTest::qWaitFor(
        [project] {
            return project->deviceConnected() == 1 && !DeviceFeatureFlags::instance().supportedProtocols().isEmpty();
        },
        kTimeout);
    if (!deviceOpen)
        return false;
    if (databasesHeld) {
        // The databases are surely still on their way: the gate holds them.
        if (project->projectConfigDialog()->databaseLoading().isFinished())
            return false;
        databasesHeld->open();
    }
    return waitForProjectDatabases(project);
}

QString DeviceEntriesAfterChangeTest::statusText() const
{
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
        if (label->text().contains(QLatin1String("The device was reset")))
            return label->text().trimmed();
    }
    return QString();
}

void DeviceEntriesAfterChangeTest::everyItemIsOnTheBusAfterTheChange_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("change");
    const QList<QPair<Kind, const char *>> kinds = {
        {Kind::CanCyclic, "CAN node's cyclic frames"},
        {Kind::E2E, "E2E frame's counter variants"},
        {Kind::LinSlave, "LIN slave answering the schedule"},
        {Kind::ScheduleTable, "LIN master's schedule table"},
        {Kind::FlexRayNode, "FlexRay node's slots"},
        {Kind::FlexRayGenerator, "FlexRay generator's frame"},
        {Kind::TestGenerator, "FlexRay test generator's buffers"},
        {Kind::Panel, "running panel's frame"},
        {Kind::IsoTp, "diagnostic window's ISO-TP set-up"},
    };
    const QList<QPair<Change, const char *>> changes = {
        {Change::Reset, "after Device > Reset"},
        {Change::SlowReset, "after Device > Reset acknowledged late"},
        {Change::ReopenDeviceFirst, "after a reopen whose device opens before its databases"},
        {Change::SwitchThenReset, "after a project switch and Device > Reset"},
    };
    for (const auto &change : changes) {
        for (const auto &kind : kinds) {
            QTest::addRow("%s %s", kind.second, change.second) << int(kind.first) << int(change.first);
        }
    }
}

// The device holds nothing of the program's after a reset, and the device a
// project opens holds nothing of it either: every item is on the bus again
// all the same, and a reset's status text names exactly what went back. A
// device that acknowledges its reset late is told slow, not unable to reset.
void DeviceEntriesAfterChangeTest::everyItemIsOnTheBusAfterTheChange()
{
    QFETCH(int, kind);
    QFETCH(int, change);
    const auto item = Kind(kind);
    const bool reset = Change(change) != Change::ReopenDeviceFirst;
    const bool slow = Change(change) == Change::SlowReset;
    if (slow)
        m_settings->pointAt(m_slowEngine.port());
    QVERIFY(openDemo());
    // The CAN node is every row's clock.
    if (item != Kind::CanCyclic)
        QVERIFY(!addItem(Kind::CanCyclic).isEmpty());
    const QString told = addItem(item);
    QVERIFY2(!told.isEmpty(), "the item could not be added");
    QCOMPARE(waitCarried(item, 0), QString());

    if (Change(change) == Change::ReopenDeviceFirst || Change(change) == Change::SwitchThenReset) {
        QVERIFY(switchProject(Change(change) == Change::ReopenDeviceFirst));
        QVERIFY(startAgain(item));
    }
    QStringList boxes;
    QSignalSpy messages(m_window->project(), &IProject::showMessage);
    if (reset) {
        if (Change(change) == Change::SwitchThenReset)
            QCOMPARE(waitCarried(item, 0), QString());
        QVERIFY(resetDeviceAsUser(*m_window, kTimeout, &boxes));
    }
    QCOMPARE(waitCarried(item, m_bus.size()), QString());
    if (reset)
        QCOMPARE(statusText(), told);
    if (slow) {
        QVERIFY2(!boxes.join(QLatin1Char('\n')).contains(QLatin1String("doesn't support reset")), qPrintable(boxes.join(QLatin1Char('\n'))));
        QStringList shown;
        for (const QList<QVariant> &message : qAsConst(messages))
            shown << message.at(0).toString();
        QVERIFY2(shown.filter(QStringLiteral("The device was slow: it acknowledged the reset after")).size() == 1,
                 qPrintable(shown.join(QLatin1Char('\n'))));
    }
}

void DeviceEntriesAfterChangeTest::resetFromTheMenuIsToldAsTheProgramsOwn_data()
{
    QTest::addColumn<bool>("slow");
    QTest::newRow("acknowledged at once") << false;
    QTest::newRow("acknowledged late") << true;
}

// The device's time stamps start again at Device > Reset: the status bar
// tells it as the reset the program made, never as one it was not told of,
// whenever the acknowledgement comes; the frames after it are on the bus.
void DeviceEntriesAfterChangeTest::resetFromTheMenuIsToldAsTheProgramsOwn()
{
    QFETCH(bool, slow);
    if (slow)
        m_settings->pointAt(m_slowEngine.port());
    QVERIFY(openDemo());
    // The CAN node's frames carry the device's time stamps across the reset.
    QVERIFY(!addItem(Kind::CanCyclic).isEmpty());
    QCOMPARE(waitCarried(Kind::CanCyclic, 0), QString());
    QSignalSpy messages(m_window->project(), &IProject::showMessage);
    const auto shown = [&messages](const QString &words) {
        QStringList found;
        for (const QList<QVariant> &message : qAsConst(messages)) {
            if (message.at(0).toString().contains(words))
                found << message.at(0).toString();
        }
        return found;
    };
    const QString ours = QStringLiteral("after the reset the program made");
    const QString untold = QStringLiteral("as after a reset the program was not told of");
    QVERIFY(resetDeviceAsUser(*m_window, kTimeout));
    const int mark = m_bus.size();
    QCOMPARE(waitCarried(Kind::CanCyclic, mark), QString());
    // Frames well after the reset are handed on: whatever was to be told of
    // it has been. Whether the restart is found among the frames at all
    // depends on whether the device's first frames after it come before
    // its acknowledgement; where found, it is the program's reset.
    QCOMPARE(waitCarried(Kind::CanCyclic, m_bus.size()), QString());
    QCoreApplication::processEvents();
    QCOMPARE(shown(untold), QStringList());
    QVERIFY2(shown(ours).size() <= 1, qPrintable(shown(ours).join(QLatin1Char('\n'))));
}

CORVANE_TEST_CLASS(DeviceEntriesAfterChangeTest);

#include "tst_deviceentriesafterchange.moc"
