// What the bus carries of simulated items after the user changes something
// under them, in the real main window on a copy of the demo with every frame
// our engine puts on the bus recorded: a device reset, and a node switched
// off in its box or in its window.
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "busrecord.h"
#include "starteddemo.h"
#include "democopy.h"
#include "modalanswerer.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/devicefeatureflags.h>
#include <device/fibexframekey.h>
#include <device/hal.h>
#include <device/xbusframe.h>
#include <device/xcmdframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/lin_xigbconfigmsgmodel.h>
#include <simulation/paneldialog.h>
#include <simulation/scheduletabledialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/simulationscheduleframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = 30000;

// The demo's frames: DoorStatus of the LIN node DoorModule, answered in the
// schedule's headers; the ChassisECU's FlexRay slots; the CAN node Engine's
// EngineData every 100 ms.
constexpr quint32 kDoorStatus = 0x10;
const QList<quint32> kChassisSlots = {20, 30};
constexpr quint32 kEngineData = 0x100;
// Enough of each to tell the bus carries the item.
constexpr int kEnough = 10;

// What the bus carries of one item, counted over frames.
struct Carried
{
    int sent = 0;       // LIN: headers answered; FlexRay: frames in the node's slots
    int clockTicks = 0; // the frames that mark time meanwhile
};

enum class Kind { LinNode, FlexRayNode, CanNode };

Carried carried(Kind kind, const QList<OnTheBus> &frames)
{
    Carried result;
    switch (kind) {
    case Kind::LinNode:
        result.sent = countOf(frames, BusLin1, kDoorStatus, true);
        result.clockTicks = countOf(frames, BusLin1, kDoorStatus);
        break;
    case Kind::FlexRayNode:
        for (quint32 slot : kChassisSlots)
            result.sent += countOf(frames, BusFlexRay1, slot);
        result.clockTicks = countOf(frames, BusCan1, kEngineData);
        break;
    case Kind::CanNode:
        result.sent = countOf(frames, BusCan1, kEngineData);
        result.clockTicks = result.sent;
        break;
    }
    return result;
}

QAction *action(QWidget *owner, const char *name)
{
    return owner->findChild<QAction *>(QLatin1String(name));
}

XBlock *pickedNode(MainWindow &window, int interfaceIndex, ItemType type, const QString &name)
{
    SimulationView *view = window.simulationWindows().value(interfaceIndex)->view();
    // What the node picker hands over.
    XBlock *block = view->newItem(type, name);
    if (block)
        view->configNode()->child(name)->setValue(QString::number(int(type)));
    return block;
}

} // namespace

class SimulationAfterChangeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void deviceResetPutsBackWhatEachItemPlaced_data();
    void deviceResetPutsBackWhatEachItemPlaced();
    void nodeSwitchedOffStaysOffWhicheverControlIsTouched_data();
    void nodeSwitchedOffStaysOffWhicheverControlIsTouched();
    void nodeSwitchedBackOnSendsTheFramesAPanelStoppedOn();

private:
    // The demo copy in the main window, the device open and the project
    // running, with the items of kind on the bus.
    bool open(Kind kind);
    // Empty once the bus carries the item again: kEnough of it after mark.
    QString waitCarried(Kind kind, int mark);
    // Empty when, once the change has reached the bus, the item stays off
    // it for kEnough ticks of the bus's clock.
    QString checkSilent(Kind kind);
    void resetDevice();
    // Empty when, once the change has reached the bus, each of the node's
    // slots is carried (kEnough of it) or silent over kEnough ticks of the
    // bus's clock, as onTheBus says.
    QString checkSlots(const QMap<quint32, bool> &onTheBus);

    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    BusRecord m_bus;
    SimulationNodeFrame *m_box = nullptr;
    QDialog *m_nodeWindow = nullptr;
};

void SimulationAfterChangeTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void SimulationAfterChangeTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void SimulationAfterChangeTest::cleanup()
{
    m_box = nullptr;
    m_nodeWindow = nullptr;
    m_window.reset();
    m_bus = BusRecord();
    m_dir.reset();
}

bool SimulationAfterChangeTest::open(Kind kind)
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!copyDemoTo(m_dir->path()))
        return false;
    m_window = openStartedProject(m_dir->filePath(QStringLiteral("demo.pelm")), m_bus, kTimeout);
    if (!m_window)
        return false;
    MainWindow &window = *m_window;

    // The CAN node is every row's clock.
    if (!pickedNode(window, BusCan1, CanNodeItem, QStringLiteral("Engine")))
        return false;
    XBlock *node = nullptr;
    if (kind == Kind::LinNode) {
        node = pickedNode(window, BusLin1, LinNodeItem, QStringLiteral("DoorModule"));
        XBlock *schedule = window.simulationWindows().value(BusLin1)->view()->newVirtualItem(ScheduleTableItem);
        auto *table = schedule ? qobject_cast<SimulationScheduleFrame *>(schedule->frame()) : nullptr;
        if (!table || !table->dialog())
            return false;
        table->dialog()->startSchedule();
    } else if (kind == Kind::FlexRayNode) {
        node = pickedNode(window, BusFlexRay1, FlexRayNodeItem, QStringLiteral("ChassisECU"));
    } else {
        return true;
    }
    m_box = node ? qobject_cast<SimulationNodeFrame *>(node->frame()) : nullptr;
    if (!m_box)
        return false;
    // The node's window, as a double-click opens it: a LIN node answers
    // from the device's slave send table while it is open.
    m_box->openConfiguration();
    m_nodeWindow = m_box->dialog();
    return m_nodeWindow && m_nodeWindow->isVisible();
}

QString SimulationAfterChangeTest::waitCarried(Kind kind, int mark)
{
    if (QTest::qWaitFor([&] { return carried(kind, m_bus.since(mark)).sent >= kEnough; }, kTimeout))
        return QString();
    const Carried seen = carried(kind, m_bus.since(mark));
    return QStringLiteral("%1 on the bus in %2 ticks").arg(seen.sent).arg(seen.clockTicks);
}

QString SimulationAfterChangeTest::checkSilent(Kind kind)
{
    // Frames the device took before the change may still be on their way:
    // two ticks later the change has reached the device, as the clock's
    // frames travel behind it.
    const int start = m_bus.size();
    if (!QTest::qWaitFor([&] { return carried(kind, m_bus.since(start)).clockTicks >= 2; }, kTimeout))
        return QStringLiteral("the bus's clock stopped");
    const int mark = m_bus.size();
    if (!QTest::qWaitFor([&] { return carried(kind, m_bus.since(mark)).clockTicks >= kEnough; }, kTimeout))
        return QStringLiteral("the bus's clock stopped");
    const Carried seen = carried(kind, m_bus.since(mark));
    if (seen.sent == 0)
        return QString();
    return QStringLiteral("%1 on the bus in %2 ticks").arg(seen.sent).arg(seen.clockTicks);
}

QString SimulationAfterChangeTest::checkSlots(const QMap<quint32, bool> &onTheBus)
{
    const int start = m_bus.size();
    if (!QTest::qWaitFor([&] { return countOf(m_bus.since(start), BusCan1, kEngineData) >= 2; }, kTimeout))
        return QStringLiteral("the bus's clock stopped");
    const int mark = m_bus.size();
    const auto settled = [&] {
        const QList<OnTheBus> frames = m_bus.since(mark);
        if (countOf(frames, BusCan1, kEngineData) < kEnough)
            return false;
        for (auto it = onTheBus.cbegin(); it != onTheBus.cend(); ++it) {
            if (it.value() && countOf(frames, BusFlexRay1, it.key()) < kEnough)
                return false;
        }
        return true;
    };
    // A slot still missing then is told below.
    if (!QTest::qWaitFor(settled, kTimeout) && countOf(m_bus.since(mark), BusCan1, kEngineData) < kEnough)
        return QStringLiteral("the bus's clock stopped");
    const QList<OnTheBus> frames = m_bus.since(mark);
    QStringList faults;
    for (auto it = onTheBus.cbegin(); it != onTheBus.cend(); ++it) {
        const int count = countOf(frames, BusFlexRay1, it.key());
        if (it.value() ? count < kEnough : count > 0)
            faults.append(QStringLiteral("slot %1: %2 frames").arg(it.key()).arg(count));
    }
    if (faults.isEmpty())
        return QString();
    return faults.join(QLatin1String(", "))
           + QStringLiteral(" in %1 ticks").arg(countOf(frames, BusCan1, kEngineData));
}

// Device > Reset, Yes; back once the device has told its protocols again.
void SimulationAfterChangeTest::resetDevice()
{
    QSignalSpy replies(m_window->project(), &Project::halCmdFrameResponse);
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::Yes));
        action(m_window.get(), "actionDeviceReset")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return answers.seenClasses.contains(QLatin1String("TProgressDialog")); },
                                kTimeout));
        QVERIFY(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, kTimeout));
    }
    QVERIFY(QTest::qWaitFor(
        [&replies] {
            for (const QList<QVariant> &reply : replies) {
                if (XCmdFrame(reply.at(0).toByteArray()).responseType() == CmdResponseProtocols)
                    return true;
            }
            return false;
        },
        kTimeout));
}

void SimulationAfterChangeTest::deviceResetPutsBackWhatEachItemPlaced_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("LIN node answering the schedule's headers") << int(Kind::LinNode);
    QTest::newRow("FlexRay node in its slots") << int(Kind::FlexRayNode);
    QTest::newRow("CAN node's cyclic frames") << int(Kind::CanNode);
}

// The device comes back from a reset with its saved settings only: slave
// responses and transmit buffers the items placed are gone until the
// program places them again.
void SimulationAfterChangeTest::deviceResetPutsBackWhatEachItemPlaced()
{
    QFETCH(int, kind);
    const auto item = Kind(kind);
    QVERIFY(open(item));
    QCOMPARE(waitCarried(item, 0), QString());

    resetDevice();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(waitCarried(item, m_bus.size()), QString());
    bool told = false;
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
        if (label->text().contains(QLatin1String("The device was reset")))
            told = true;
    }
    QVERIFY2(told, "the status bar does not say what the reset did");
}

void SimulationAfterChangeTest::nodeSwitchedOffStaysOffWhicheverControlIsTouched_data()
{
    // Steps: "box" toggles the box's Disable/Enable, "all on" and "all off"
    // press the window's EnableAll and DisableAll; after each the bus
    // carries the node's frames or not.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("onTheBus");
    QTest::addColumn<QList<bool>>("boxDisabled");

    const QStringList offInBox = {QStringLiteral("box"), QStringLiteral("all on"), QStringLiteral("box")};
    const QStringList offInWindow = {QStringLiteral("all off"), QStringLiteral("box"), QStringLiteral("box"),
                                     QStringLiteral("all on")};
    QTest::newRow("LIN: disabled in the box, EnableAll in the window")
        << int(Kind::LinNode) << offInBox << QList<bool>{false, false, true} << QList<bool>{true, true, false};
    QTest::newRow("FlexRay: disabled in the box, EnableAll in the window")
        << int(Kind::FlexRayNode) << offInBox << QList<bool>{false, false, true}
        << QList<bool>{true, true, false};
    QTest::newRow("LIN: DisableAll in the window, the box off and on")
        << int(Kind::LinNode) << offInWindow << QList<bool>{false, false, false, true}
        << QList<bool>{false, true, false, false};
    QTest::newRow("FlexRay: DisableAll in the window, the box off and on")
        << int(Kind::FlexRayNode) << offInWindow << QList<bool>{false, false, false, true}
        << QList<bool>{false, true, false, false};
}

// The box switches the node; the window's Enable boxes choose its frames.
// The bus carries a frame only while both say so, and each control shows
// its own state: the box its switch, the window its boxes and, while the
// node is off, that it is.
void SimulationAfterChangeTest::nodeSwitchedOffStaysOffWhicheverControlIsTouched()
{
    QFETCH(int, kind);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, onTheBus);
    QFETCH(QList<bool>, boxDisabled);
    const auto item = Kind(kind);
    QVERIFY(open(item));
    QCOMPARE(waitCarried(item, 0), QString());
    auto *notice = m_nodeWindow->findChild<QLabel *>(QStringLiteral("nodeSwitchNotice"));
    QVERIFY(notice);

    auto *table = m_nodeWindow->findChild<QTableView *>(QStringLiteral("m_tblMessage"));
    QVERIFY(table);
    const int enableColumn = item == Kind::LinNode ? Lin_XIGBConfigMsgModel::EnableColumn
                                                   : FR_XIGBConfigMsgModel::EnableColumn;
    const auto checkedRows = [table, enableColumn] {
        QAbstractItemModel *model = table->model();
        QList<bool> checked;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariant state = model->index(row, enableColumn).data(Qt::CheckStateRole);
            if (state.isValid())
                checked.append(state.toInt() == Qt::Checked);
        }
        return checked;
    };
    QVERIFY(!checkedRows().isEmpty());

    bool windowOn = true;
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        const int mark = m_bus.size();
        if (step == QLatin1String("box")) {
            m_box->handleMenuAction(m_box->disableAction());
        } else {
            windowOn = step == QLatin1String("all on");
            action(m_nodeWindow, windowOn ? "actionEnableAll" : "actionDisableAll")->trigger();
        }
        const QString where = QStringLiteral("after step %1 (%2)").arg(i + 1).arg(step);
        const QString fault = onTheBus.at(i) ? waitCarried(item, mark) : checkSilent(item);
        QVERIFY2(fault.isEmpty(), qPrintable(where + QLatin1String(": ") + fault));
        QVERIFY2(m_box->isDisabled() == boxDisabled.at(i), qPrintable(where));
        QVERIFY2(notice->isVisibleTo(m_nodeWindow) == boxDisabled.at(i), qPrintable(where));
        QVERIFY2(!checkedRows().contains(!windowOn), qPrintable(where));
    }
}

// ChassisECU sends slots 20 and 30; a panel sends InteriorTemp of slot 30
// as well. The node switched off leaves slot 30 to the running panel, the
// panel stopped leaves it to nobody; the node switched on again sends both
// slots, and its window shows every frame as the user left it: enabled.
void SimulationAfterChangeTest::nodeSwitchedBackOnSendsTheFramesAPanelStoppedOn()
{
    QVERIFY(open(Kind::FlexRayNode));
    QCOMPARE(waitCarried(Kind::FlexRayNode, 0), QString());
    SimulationView *view = m_window->simulationWindows().value(BusFlexRay1)->view();
    XBlock *block = view->newVirtualItem(PanelItem);
    auto *panelBox = block ? qobject_cast<SimulationPanelFrame *>(block->frame()) : nullptr;
    QVERIFY(panelBox && panelBox->dialog());
    PanelDialog *panel = panelBox->dialog();
    QVERIFY(panel->addSignal(QStringLiteral("InteriorTemp"), FibexFrameKey{30, 1, 2}));

    auto *table = m_nodeWindow->findChild<QTableView *>(QStringLiteral("m_tblMessage"));
    QVERIFY(table);
    const auto enableBoxes = [table] {
        QStringList boxes;
        QAbstractItemModel *model = table->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariant state = model->index(row, FR_XIGBConfigMsgModel::EnableColumn).data(Qt::CheckStateRole);
            if (state.isValid()) {
                boxes.append(model->index(row, FR_XIGBConfigMsgModel::NameColumn).data().toString()
                             + (state.toInt() == Qt::Checked ? QLatin1String(" on") : QLatin1String(" off")));
            }
        }
        return boxes;
    };
    const QStringList boxesBefore = enableBoxes();
    QCOMPARE(boxesBefore.size(), kChassisSlots.size());
    QVERIFY2(boxesBefore.filter(QStringLiteral(" off")).isEmpty(), qPrintable(boxesBefore.join(", ")));

    const QList<std::pair<QString, QMap<quint32, bool>>> steps = {
        {QStringLiteral("panel started"), {{20, true}, {30, true}}},
        {QStringLiteral("node off"), {{20, false}, {30, true}}},
        {QStringLiteral("panel stopped"), {{20, false}, {30, false}}},
        {QStringLiteral("node on"), {{20, true}, {30, true}}},
    };
    for (const auto &step : steps) {
        if (step.first.startsWith(QLatin1String("panel")))
            panel->startButton()->click();
        else
            m_box->handleMenuAction(m_box->disableAction());
        const QString fault = checkSlots(step.second);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("after %1: %2").arg(step.first, fault)));
        QCOMPARE(enableBoxes(), boxesBefore);
    }
    QVERIFY(!m_box->isDisabled());
}

CORVANE_TEST_CLASS(SimulationAfterChangeTest);

#include "tst_simulationafterchange.moc"
