/*
 * Takes the data and graphic windows of node editor items through saving, reopening, removal and
 * renaming, and checks that their signals stay with the item that opened them. An Editor holds a
 * project and a SimulationView on it; its helpers find an item by name, trigger its menu entry and
 * answer the signal picker. The tests fill windows in one Editor, call saveConfig() and then the
 * store's save(), let that Editor go out of scope and read the file with another. The database,
 * window creators and index pools are shared by the tests, so they are set up and reset around
 * them.
 */
#include "testregistry.h"

#include <device/framekeycache.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/xblock.h>
#include <simulation/xdialogobjselect.h>
#include <views/datawindow.h>
#include <views/graphicwindow.h>

#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The item's window of a kind, opened through its menu as the user does.
template <typename Window>
Window *openWindow(SimulationFrame *frame, const QString &entry)
{
    // An unknown item name arrives as null from item() and leaves as null.
    if (!frame)
        return nullptr;
    for (QAction *action : frame->menu()->actions()) {
        if (action->text() == entry)
            frame->handleMenuAction(action);
    }
    // Any entry other than "Data Window" is looked up as a graphic window, so the entry and the
    // Window type have to agree: on a mismatch the cast gives null.
    return qobject_cast<Window *>(frame->window(entry == QLatin1String("Data Window")
                                                    ? SimulationFrame::DataWindowKind
                                                    : SimulationFrame::GraphicWindowKind));
}

// One interface's node editor with the items the traffic of Engine and
// Gateway brings, on a project new or read from a file.
struct Editor
{
    // The view gets the project's address, so the project has to be declared before it: members
    // are built in the order of declaration.
    explicit Editor(const QString &path = QString(), bool traffic = true)
        : project(nullptr, path), view(std::make_unique<SimulationView>(&project, BusCan1))
    {
        // Without traffic the items come from the file or from the test itself, so a restored item
        // cannot be mistaken for one made here.
        if (!traffic)
            return;
        view->newItem(RealItem, QStringLiteral("Engine"));
        view->newItem(RealItem, QStringLiteral("Gateway"));
    }
    // The view points to the project, so it has to go first.
    ~Editor() { view.reset(); }

    SimulationFrame *item(const QString &name) const
    {
        // Names are compared afresh on each call, so a renamed or re-added item is found under its
        // present name.
        for (XBlock *block : view->blocks()) {
            if (block->name() == name)
                return block->frame();
        }
        return nullptr;
    }

    DataWindow *dataWindow(const QString &name) const
    {
        return openWindow<DataWindow>(item(name), QStringLiteral("Data Window"));
    }
    GraphicWindow *graphicWindow(const QString &name) const
    {
        return openWindow<GraphicWindow>(item(name), QStringLiteral("Graphic Window"));
    }

    void pick(DataWindow *window, const QString &signal)
    {
        XDialogDbcSignalSelect picker(&project);
        // The signal has to be one of frame 291, the same frame bodyStatus() looks up for the
        // curves.
        picker.setSelectedSignal(signal, 291, FibexFrameKey(), BusCan1);
        // Queued before the call below, because a zero timer fires only once events are processed:
        // it accepts the picker while addSignalFromPicker() is waiting for it. With the picker as
        // context, the timer is dropped if the picker is gone first.
        QTimer::singleShot(0, &picker, &QDialog::accept);
        window->addSignalFromPicker(&picker);
    }

    IProject project;
    std::unique_ptr<SimulationView> view;
};

QStringList rows(const DataWindow *window)
{
    QStringList names;
    // Names come in table order, and each row is expected to have an item in the name column.
    for (int row = 0; row < window->table()->rowCount(); ++row)
        names << window->table()->item(row, DataWindow::NameColumn)->text();
    return names;
}

QSharedPointer<XFrameData> bodyStatus()
{
    // The frame is looked up through the network loaded at the moment of the call, so call this
    // while the database is loaded.
    return FrameKeyCache::instance()->sharedDbcFrame(
        291, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1);
}

} // namespace

// The data and graphic windows the items of a node editor open: each has
// an entry of its own in the project, whatever item opened it.
class ItemWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // The database and the creators stay in place for the whole run of the class, while init()
    // restarts the window numbers before each test.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void eachItemKeepsItsOwnWindows();
    void removedItemTakesItsWindowsAlong();
    void signalsWaitForTheirDatabase();
    void renamedItemKeepsItsWindows();
};

void ItemWindowsTest::initTestCase()
{
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("graphicwindow.dbc")),
                                         BusCan1);
    // If this fails, Qt Test skips the test functions, which depend on the signals of this
    // database.
    QVERIFY(DataBaseManager::instance()->dbcNetwork(BusCan1));
    // openWindow() casts to the classes created here, so a kind and its class have to be changed
    // in both places.
    SimulationFrame::setWindowCreator(
        SimulationFrame::DataWindowKind,
        [](IProject *project, int interfaceIndex, const QString &title) -> MdiWindow * {
            return new DataWindow(project, interfaceIndex, title);
        });
    SimulationFrame::setWindowCreator(
        SimulationFrame::GraphicWindowKind,
        [](IProject *project, int interfaceIndex, const QString &title) -> MdiWindow * {
            return new GraphicWindow(project, interfaceIndex, title);
        });
}

void ItemWindowsTest::cleanupTestCase()
{
    // Creators and database would outlive the test object, so they are taken back before another
    // test class runs in this process.
    SimulationFrame::setWindowCreator(SimulationFrame::DataWindowKind, nullptr);
    SimulationFrame::setWindowCreator(SimulationFrame::GraphicWindowKind, nullptr);
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

void ItemWindowsTest::init()
{
    // Window numbers end up in the names of project entries. Without the reset, the name with
    // number 1 expected in renamedItemKeepsItsWindows() would depend on the tests run before it.
    WindowIndexPool::dataWindows().used = 0;
    WindowIndexPool::graphicWindows().used = 0;
}

void ItemWindowsTest::eachItemKeepsItsOwnWindows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("items.pelm"));
    {
        Editor editor;
        DataWindow *engine = editor.dataWindow(QStringLiteral("Engine"));
        QVERIFY(engine);
        editor.pick(engine, QStringLiteral("Speed"));

        DataWindow *gateway = editor.dataWindow(QStringLiteral("Gateway"));
        QVERIFY(gateway);
        QVERIFY(gateway->title() != engine->title());
        // Opened after Engine's window was filled, so a shared entry would show up here as a Speed
        // row.
        QVERIFY(rows(gateway).isEmpty());
        editor.pick(gateway, QStringLiteral("Temp"));
        editor.pick(gateway, QStringLiteral("Speed"));
        // Rows are now Temp at 0 and Speed at 1, so row 1 removes Speed. Engine shows a signal of
        // the same name, which makes a removal that reaches too far visible in its rows and in its
        // config node.
        gateway->table()->setCurrentCell(1, 0);
        gateway->onRemoveSignal();
        QCOMPARE(rows(gateway), QStringList{"Temp"});
        QCOMPARE(rows(engine), QStringList{"Speed"});
        QCOMPARE(engine->configNode()->child(QStringLiteral("Speed"))->value, QStringLiteral("1"));

        // Curves of one frame in both items' graphic windows.
        GraphicWindow *engineCurves = editor.graphicWindow(QStringLiteral("Engine"));
        QVERIFY(engineCurves);
        engineCurves->addPickedSignal(QStringLiteral("Speed"), bodyStatus(), BusCan1, QString());
        GraphicWindow *gatewayCurves = editor.graphicWindow(QStringLiteral("Gateway"));
        QVERIFY(gatewayCurves);
        QVERIFY(gatewayCurves->curveKeys().isEmpty());
        gatewayCurves->addPickedSignal(QStringLiteral("Temp"), bodyStatus(), BusCan1, QString());

        // saveConfig() goes before save(), so that the view's state is in the project when the
        // file is written.
        editor.view->saveConfig();
        QVERIFY(editor.project.projectStore()->save(&path));
    }

    Editor reopened(path);
    // The root leaves the items' windows to the items.
    QVERIFY(reopened.view->rootBlock()->frame()->windows().isEmpty());
    // These windows are new objects; the rows can only have come from the file.
    QCOMPARE(rows(reopened.dataWindow(QStringLiteral("Engine"))), QStringList{"Speed"});
    QCOMPARE(rows(reopened.dataWindow(QStringLiteral("Gateway"))), QStringList{"Temp"});
    QCOMPARE(reopened.graphicWindow(QStringLiteral("Engine"))->curveKeys(), QStringList{"Speed%1"});
    QCOMPARE(reopened.graphicWindow(QStringLiteral("Gateway"))->curveKeys(), QStringList{"Temp%1"});
}

void ItemWindowsTest::removedItemTakesItsWindowsAlong()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("removed.pelm"));
    {
        Editor editor;
        editor.pick(editor.dataWindow(QStringLiteral("Engine")), QStringLiteral("Speed"));
        editor.pick(editor.dataWindow(QStringLiteral("Gateway")), QStringLiteral("Temp"));
        editor.view->saveConfig();
        QVERIFY(editor.project.projectStore()->save(&path));
    }
    // Removed in a later session, before its window was opened again.
    Editor editor(path);
    // The constructor has added Engine again, but its window is still closed, so the removal has
    // to find the stored entry without a window's help. The new Engine has the same name and would
    // pick up anything left behind.
    editor.view->removeBlock(editor.item(QStringLiteral("Engine"))->block());
    editor.view->newItem(RealItem, QStringLiteral("Engine"));
    QVERIFY(rows(editor.dataWindow(QStringLiteral("Engine"))).isEmpty());
    // Gateway's entry has to survive the removal of its neighbour.
    QCOMPARE(rows(editor.dataWindow(QStringLiteral("Gateway"))), QStringList{"Temp"});

    // And with its window open.
    editor.pick(editor.dataWindow(QStringLiteral("Engine")), QStringLiteral("Gear"));
    editor.view->removeBlock(editor.item(QStringLiteral("Engine"))->block());
    editor.view->newItem(RealItem, QStringLiteral("Engine"));
    // Neither Speed from the file nor Gear from the open window may come back.
    QVERIFY(rows(editor.dataWindow(QStringLiteral("Engine"))).isEmpty());
}

// Opened and saved while the database is missing, the windows keep what
// they showed; it is all there once the database is loaded again.
void ItemWindowsTest::signalsWaitForTheirDatabase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("waiting.pelm"));
    {
        Editor editor;
        editor.pick(editor.dataWindow(QStringLiteral("Engine")), QStringLiteral("Speed"));
        editor.graphicWindow(QStringLiteral("Engine"))
            ->addPickedSignal(QStringLiteral("Speed"), bodyStatus(), BusCan1, QString());
        editor.view->saveConfig();
        QVERIFY(editor.project.projectStore()->save(&path));
    }

    // The first Editor has left its scope, so none of its windows is open when the database goes.
    DataBaseManager::instance()->unloadDbc(BusCan1);
    bool saved = false;
    // Starts at -1 so that a count that was never taken is not mistaken for the expected 0.
    int curvesWhileMissing = -1;
    {
        Editor missing(path);
        // Opened for its effect alone: the window has to be there, without its database, when the
        // configuration is saved.
        missing.dataWindow(QStringLiteral("Engine"));
        curvesWhileMissing = missing.graphicWindow(QStringLiteral("Engine"))->curveKeys().size();
        missing.view->saveConfig();
        // Without a path, save() writes back to the file the project was read from, which the last
        // Editor opens.
        saved = missing.project.projectStore()->save();
    }
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("graphicwindow.dbc")),
                                         BusCan1);
    // Checked only after the reload: a failing QVERIFY leaves the function at once and would leave
    // the later tests without a database.
    QVERIFY(saved);
    QCOMPARE(curvesWhileMissing, 0);

    Editor back(path);
    QCOMPARE(rows(back.dataWindow(QStringLiteral("Engine"))), QStringList{"Speed"});
    GraphicWindow *curves = back.graphicWindow(QStringLiteral("Engine"));
    QCOMPARE(curves->curveKeys(), QStringList{"Speed%1"});
    // A curve that came back as a bare key would pass the line before, so its unit is compared
    // too.
    QCOMPARE(curves->curveEntryOf(QStringLiteral("Speed%1"))->unit, QStringLiteral("km/h"));
}

// A simulated item renamed, with its windows closed or open, finds its
// windows' entries under its new name.
void ItemWindowsTest::renamedItemKeepsItsWindows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("renamed.pelm"));
    {
        Editor editor(QString(), false);
        // This kind of item gives the SimulationVirtualFrame that rename() is called on below.
        QVERIFY(editor.view->newItem(CanNodeItem, QStringLiteral("Engine")));
        // Listed as the editor lists an item added from its menu.
        editor.view->configNode()->child(QStringLiteral("Engine"))->setValue(QString::number(int(CanNodeItem)));
        editor.pick(editor.dataWindow(QStringLiteral("Engine")), QStringLiteral("Speed"));
        editor.graphicWindow(QStringLiteral("Engine"))
            ->addPickedSignal(QStringLiteral("Speed"), bodyStatus(), BusCan1, QString());
        editor.view->saveConfig();
        QVERIFY(editor.project.projectStore()->save(&path));
    }
    {
        // No traffic here, so Engine is found only if the file brought it back.
        Editor editor(path, false);
        auto *engine = qobject_cast<SimulationVirtualFrame *>(editor.item(QStringLiteral("Engine")));
        QVERIFY(engine);
        // First rename, with both windows still closed: just the stored entries can follow the
        // item to Motor.
        QVERIFY(engine->rename(QStringLiteral("Motor")));
        QCOMPARE(rows(editor.dataWindow(QStringLiteral("Motor"))), QStringList{"Speed"});
        QCOMPARE(editor.graphicWindow(QStringLiteral("Motor"))->curveKeys(), QStringList{"Speed%1"});
        // Second rename, with both windows open. The frame stays the same object through both, so
        // the pointer remains usable.
        QVERIFY(engine->rename(QStringLiteral("Drive")));
        editor.view->saveConfig();
        QVERIFY(editor.project.projectStore()->save());
    }
    Editor reopened(path, false);
    QCOMPARE(rows(reopened.dataWindow(QStringLiteral("Drive"))), QStringList{"Speed"});
    QCOMPARE(reopened.graphicWindow(QStringLiteral("Drive"))->curveKeys(), QStringList{"Speed%1"});
    const ProjectStoreNode *windows = reopened.project.projectStore()->root()->child(QStringLiteral("DataWindows"));
    // Comparing the whole key list also shows that no entry is left under Engine or Motor.
    QCOMPARE(windows->children().keys(), QStringList{"Drive_DataWindow_1@-1"});
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp file.
CORVANE_TEST_CLASS(ItemWindowsTest);

#include "tst_itemwindows.moc"
