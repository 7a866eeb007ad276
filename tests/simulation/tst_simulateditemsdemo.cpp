/*
 * Drives the real main window on a temporary copy of the demo project, with a bus engine started
 * for the test. Items are added to the simulation views, configured and saved, then a second
 * window opens the same file and the item names are compared with those noted before. The engine
 * and the settings that point to it must be ready before a window is created. The question and
 * error hooks and the loaded databases outlive a window, so they are reset between windows or
 * after a test.
 */
#include "busenginetestsupport.h"
#include "testregistry.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectdatabases.h>
#include <project/projectstore.h>
#include <simulation/paneldialog.h>
#include <simulation/replaydialog.h>
#include <simulation/panelsignalform.h>
#include <simulation/scheduletabledialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/simulationreplayframe.h>
#include <simulation/simulationscheduleframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xdialogobjselect.h>
#include <simulation/xlinblocks.h>

#include "projecttestsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

struct Item
{
    // Used both as the position in simulationWindows() and as the bus number, so the two have to
    // stay in step.
    int interfaceIndex;
    int type;
    // Database nodes come from the picker; the others get generated names.
    QString node;
};

// The adding loop and the check after reopening both walk this list, so a new row is covered by
// both. The order is the order in which the items are added.
const QList<Item> &demoItems()
{
    static const QList<Item> items{
        {BusCan1, CanNodeItem, QStringLiteral("Engine")},
        {BusCan1, CanGeneratorItem, QString()},
        {BusCan1, ReplayItem, QString()},
        {BusLin1, LinNodeItem, QStringLiteral("DoorModule")},
        {BusLin1, LinGeneratorItem, QString()},
        {BusLin1, ScheduleTableItem, QString()},
        {BusFlexRay1, FlexRayNodeItem, QStringLiteral("ChassisECU")},
        {BusFlexRay1, FlexRayGeneratorItem, QString()},
        {BusFlexRay1, ReplayItem, QString()},
        {BusFlexRay1, PanelItem, QString()},
    };
    return items;
}

QStringList itemNames(SimulationView *view)
{
    QStringList names;
    for (XBlock *block : view->blocks()) {
        // The root block belongs to the view and is not one of the added items.
        if (block != view->rootBlock())
            names.append(block->name());
    }
    // Sorting makes the comparison independent of the order in which a view builds its blocks,
    // which may differ after reopening.
    names.sort();
    return names;
}

QDialog *dialogOf(SimulationFrame *frame)
{
    if (auto *node = qobject_cast<SimulationNodeFrame *>(frame))
        return node->dialog();
    if (auto *generator = qobject_cast<SimulationIgbFrame *>(frame))
        return generator->dialog();
    if (auto *panel = qobject_cast<SimulationPanelFrame *>(frame))
        return panel->dialog();
    if (auto *schedule = qobject_cast<SimulationScheduleFrame *>(frame))
        return schedule->dialog();
    if (auto *replay = qobject_cast<SimulationReplayFrame *>(frame))
        return replay->dialog();
    // Frames of other kinds are searched for a dialog among their children. The result is null if
    // there is none, so callers check it before use.
    return frame->findChild<QDialog *>();
}

// A copy of the demo project in dir; its path.
QString copyDemo(const QTemporaryDir &dir)
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    // Just the files directly in the demo folder are copied, not those in subfolders. An empty
    // path tells the caller that a copy failed, which also happens if the target already exists.
    for (const QString &file : QDir(demo).entryList(QDir::Files)) {
        if (!QFile::copy(demo + QLatin1Char('/') + file, dir.filePath(file)))
            return QString();
    }
    return dir.filePath(QStringLiteral("demo.pelm"));
}

// "New Pre-defined Node" on the view, with the user picking the node of
// that name in the node picker.
XBlock *pickNode(SimulationView *view, const QString &node)
{
    XDialogObjSelect *picker = view->project()->objectPickers().value(0);
    if (!picker)
        return nullptr;
    // The choice is queued first because newVirtualItem() does not return until the picker is
    // closed. The zero timer fires once the event loop runs, and with the picker as its context it
    // is dropped if the picker is destroyed.
    QTimer::singleShot(0, picker, [picker, node] {
        const QModelIndexList rows = picker->treeView()->model()->match(
            picker->treeView()->model()->index(0, 0), Qt::DisplayRole, node, 1,
            Qt::MatchExactly | Qt::MatchRecursive);
        // Without a match the picker is accepted with its selection untouched. With one,
        // ClearAndSelect drops the earlier pick, so a second call does not carry the first one
        // along.
        if (!rows.isEmpty()) {
            picker->treeView()->selectionModel()->select(
                rows.first(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        picker->accept();
    });
    return view->newVirtualItem(CanNodeItem);
}

void unloadDatabases()
{
    // The loop counts on BusCan1 to BusCan2 being consecutive numbers. The manager is a single
    // instance that outlives the windows, so without this a reopened project would meet databases
    // left over from the last one.
    for (int bus = BusCan1; bus <= BusCan2; ++bus)
        DataBaseManager::instance()->unloadDbc(bus);
    DataBaseManager::instance()->unloadLdf(BusLin1);
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

} // namespace

// The demo project as a user works it: every simulated item kind is added
// on its interfaces, configured, disabled and enabled where offered,
// renamed where offered, one is removed, and after saving and reopening the
// project the items come back as left. With CORVANE_SCREENSHOT_DIR set, the
// node editors and the dialogs are written there as PNGs.
class SimulatedItemsDemoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyItemKindRoundTrips();
    void aPickedNodeNameInUseIsRefused();

private:
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

// The project's device is our engine on a port of its own, never whatever
// listens on the default one.
void SimulatedItemsDemoTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    // The port is asked for after the engine has started, and the settings must carry it before
    // the first MainWindow is made.
    m_settings->pointAt(m_engine.port());
}

void SimulatedItemsDemoTest::cleanupTestCase()
{
    // stop() returns a text that is empty when all went well. Comparing it, and not just testing
    // it, prints the text on failure.
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void SimulatedItemsDemoTest::cleanup()
{
    SimulationFrame::setQuestion(nullptr);
    // Qt Test runs cleanup() even after a failed check has left the test early. That matters here
    // because a reporter may hold a reference to a local list of the test, which is gone by then.
    SimulationFrame::setErrorReporter(nullptr);
    unloadDatabases();
}

void SimulatedItemsDemoTest::everyItemKindRoundTrips()
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : QDir(demo).entryList(QDir::Files))
        QVERIFY(QFile::copy(demo + QLatin1Char('/') + file, dir.filePath(file)));
    const QString path = dir.filePath(QStringLiteral("demo.pelm"));
    const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // Calls without a screenshot folder still count, as the pending events are handled before the
    // folder is looked at. Leaving a call out would change the timing of the test.
    auto shoot = [&shots](QWidget *widget, const QString &name) {
        // What the last step queued (layouts, updates, closing) is done
        // before the picture, and before the test goes on.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (!shots.isEmpty() && widget)
            widget->grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    // Every question is answered with yes, so removing an item does not stop at a message box.
    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });

    QMap<int, QStringList> expected;
    {
        auto window = std::make_unique<MainWindow>(path);
        window->resize(1400, 800);
        window->show();
        // The node pickers list the databases' nodes once they have loaded.
        QTRY_VERIFY_WITH_TIMEOUT(ProjectDatabases::lastLoading().isFinished(), 20000);
        // These pointers belong to the window and are invalid once it is reset below. The second
        // window needs a list of its own.
        const QList<SimulationWindow *> windows = window->simulationWindows();
        for (const Item &item : demoItems()) {
            SimulationView *view = windows.at(item.interfaceIndex)->view();
            XBlock *block = nullptr;
            if (item.node.isEmpty()) {
                block = view->newVirtualItem(ItemType(item.type));
            } else {
                // What the node picker hands over.
                block = view->newItem(ItemType(item.type), item.node);
                // The kind of the item goes into the store node of its name as decimal text.
                view->configNode()->child(item.node)->setValue(QString::number(item.type));
            }
            QVERIFY2(block, qPrintable(QStringLiteral("type %1").arg(item.type)));
            SimulationFrame *frame = block->frame();
            frame->openConfiguration();
            QDialog *dialog = dialogOf(frame);
            // openConfiguration() returns while the dialog is still open, so the test can work on
            // the dialog and close it itself.
            QVERIFY2(dialog && dialog->isVisible(), qPrintable(block->name()));
            if (auto *panel = qobject_cast<PanelDialog *>(dialog)) {
                PanelSignalEntry speed{QStringLiteral("VehicleDynamics"), QStringLiteral("Speed"),
                                       {QStringLiteral("0")}, QStringLiteral("km/h"), 0, 250};
                // The two signals become the two forms counted after reopening. They are placed at
                // heights 20 and 110 so that they have different positions.
                panel->addSignal(speed)->move(20, 20);
                PanelSignalEntry brake{QStringLiteral("VehicleDynamics"),
                                       QStringLiteral("Brake_UB"), {QStringLiteral("0")}, QStringLiteral("Unitless"), 0, 1};
                panel->addSignal(brake)->move(20, 110);
            }
            shoot(dialog, QStringLiteral("dialog_%1_%2").arg(item.interfaceIndex + 1).arg(block->name()));
            dialog->close();
            if (auto *node = qobject_cast<SimulationNodeFrame *>(frame)) {
                node->handleMenuAction(node->disableAction());
                QVERIFY(node->isDisabled());
                shoot(windows.at(item.interfaceIndex), QStringLiteral("disabled_%1").arg(item.interfaceIndex + 1));
                // The same action works as a switch: the first call disables the node, the second
                // enables it again. The nodes are therefore saved in the enabled state.
                node->handleMenuAction(node->disableAction());
                QVERIFY(!node->isDisabled());
            }
            auto *virtualFrame = qobject_cast<SimulationVirtualFrame *>(frame);
            QVERIFY(virtualFrame);
            // Kinds that cannot be renamed have no such action. Among the others the panel becomes
            // Cockpit and the rest get Schedule_Body, so a further renamable kind on the same
            // interface would need its own name, since a name in use is refused.
            if (virtualFrame->renameAction()) {
                const QString newName = item.type == PanelItem ? QStringLiteral("Cockpit")
                                                               : QStringLiteral("Schedule_Body");
                QVERIFY(virtualFrame->rename(newName));
            }
        }
        // One more generator, removed again: it must not come back.
        SimulationView *can1 = windows.at(BusCan1)->view();
        XBlock *extra = can1->newVirtualItem(CanGeneratorItem);
        QVERIFY(extra);
        // The block is gone after this call, so extra must not be used again.
        qobject_cast<SimulationVirtualFrame *>(extra->frame())->handleMenuAction(
            qobject_cast<SimulationVirtualFrame *>(extra->frame())->removeAction());

        for (int bus : {BusCan1, BusLin1, BusFlexRay1})
            expected[bus] = itemNames(windows.at(bus)->view());
        QVERIFY(expected[BusFlexRay1].contains(QStringLiteral("Cockpit")));
        QVERIFY(expected[BusLin1].contains(QStringLiteral("Schedule_Body")));
        // The three are the Engine node, the generator and the replay item. A fourth name would be
        // the generator that was just removed.
        QCOMPARE(expected[BusCan1].size(), 3);
        for (int bus : {BusCan1, BusLin1, BusFlexRay1})
            shoot(windows.at(bus), QStringLiteral("interface%1_items").arg(bus + 1));
        QAction *save = window->findChild<QAction *>(QStringLiteral("actionSave"));
        QVERIFY(save);
        save->trigger();
        // The project counts as unmodified once it has been saved, so this shows that the save
        // action went through.
        QVERIFY(!window->project()->isModified());
        // The window goes first and its databases after it. From here on the items can come back
        // from the file alone.
        window.reset();
        unloadDatabases();
    }

    auto reopened = std::make_unique<MainWindow>(path);
    reopened->resize(1400, 800);
    reopened->show();
    const QList<SimulationWindow *> windows = reopened->simulationWindows();
    // The items are built once the project's databases have loaded.
    for (int bus : {BusCan1, BusLin1, BusFlexRay1})
        QTRY_COMPARE_WITH_TIMEOUT(itemNames(windows.at(bus)->view()), expected.value(bus), 20000);
    // The nodes come back with what their databases say they send.
    for (const Item &item : demoItems()) {
        if (item.node.isEmpty())
            continue;
        XBlock *block = nullptr;
        for (XBlock *each : windows.at(item.interfaceIndex)->view()->blocks()) {
            if (each->name() == item.node)
                block = each;
        }
        QVERIFY2(block, qPrintable(item.node));
        // A LIN node keeps its frames in linMessages() and leaves messages() empty, so it has to
        // be checked by its own list.
        if (auto *lin = qobject_cast<XLinNodeBlock *>(block))
            QVERIFY2(!lin->linMessages().isEmpty(), qPrintable(item.node));
        else
            QVERIFY2(!block->messages()->isEmpty(), qPrintable(item.node));
    }
    for (XBlock *block : windows.at(BusFlexRay1)->view()->blocks()) {
        auto *panel = qobject_cast<SimulationPanelFrame *>(block->frame());
        // Skipping other frames could pass without having seen a panel, but the name comparison
        // above has already shown that Cockpit is there.
        if (!panel)
            continue;
        QCOMPARE(panel->nameLabel()->text(), QStringLiteral("Cockpit"));
        QCOMPARE(panel->dialog()->forms().size(), 2);
        panel->openConfiguration();
        shoot(panel->dialog(), QStringLiteral("panel_reopened"));
        panel->dialog()->close();
    }
    shoot(windows.at(BusFlexRay1), QStringLiteral("interface5_reopened"));
    reopened.reset();
}

// Picking a node that already has an item is refused as a rename to a name
// in use is: the two would share one store node, which the removal of one
// frees under the other's next save.
void SimulatedItemsDemoTest::aPickedNodeNameInUseIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = copyDemo(dir);
    QVERIFY(!path.isEmpty());
    QStringList errors;
    // The reporter collects the texts where a message box would otherwise hold up the test. It
    // refers to the local list, so it must not stay installed after this function.
    SimulationFrame::setErrorReporter([&errors](const QString &text) { errors.append(text); });
    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });
    QStringList expected;
    {
        auto window = std::make_unique<MainWindow>(path);
        // The picker can offer Engine only after the databases have loaded.
        QVERIFY(waitForProjectDatabases(window->project()));
        SimulationView *view = window->simulationWindows().at(BusCan1)->view();
        // Taken before any pick, so that a refused pick and a removal together have to lead back
        // to exactly this list.
        const QStringList before = itemNames(view);
        XBlock *engine = pickNode(view, QStringLiteral("Engine"));
        QVERIFY(engine);
        QCOMPARE(engine->name(), QStringLiteral("Engine"));
        XBlock *again = pickNode(view, QStringLiteral("Engine"));
        // One of them removed, then saved: a second item of the name would
        // save through the node the removal freed.
        auto *frame = qobject_cast<SimulationVirtualFrame *>(engine->frame());
        frame->handleMenuAction(frame->removeAction());
        QAction *save = window->findChild<QAction *>(QStringLiteral("actionSave"));
        QVERIFY(save);
        save->trigger();
        QVERIFY(!window->project()->isModified());
        // The second pick is judged here, and not right after it was made, so that the removal and
        // the save also run in the case where a second item did appear.
        QVERIFY(!again);
        // Exactly one text is expected: the first pick must not report anything, and the refused
        // one reports once.
        QCOMPARE(errors, QStringList{QStringLiteral("The name \"Engine\" is already used by another item.")});
        QCOMPARE(itemNames(view), before);

        // The name is free again.
        engine = pickNode(view, QStringLiteral("Engine"));
        QVERIFY(engine);
        // The new item is filled from the database again, so it is a complete node and not just a
        // name.
        QVERIFY(!engine->messages()->isEmpty());
        save->trigger();
        QVERIFY(!window->project()->isModified());
        expected = itemNames(view);
        window.reset();
        unloadDatabases();
    }
    SimulationFrame::setErrorReporter(nullptr);
    auto reopened = std::make_unique<MainWindow>(path);
    QVERIFY(waitForProjectDatabases(reopened->project()));
    SimulationView *view = reopened->simulationWindows().at(BusCan1)->view();
    // After the wait above the items exist, so the names are compared at once, where the other
    // test polls for them.
    QCOMPARE(itemNames(view), expected);
    // The reopened names equal this list, so one Engine here means one Engine in the reopened
    // project as well.
    QCOMPARE(expected.count(QStringLiteral("Engine")), 1);
    reopened.reset();
}

CORVANE_TEST_CLASS(SimulatedItemsDemoTest);
#include "tst_simulateditemsdemo.moc"
