/*
 * Checks how windows are created, titled, numbered, shown and deleted through a block's frame, by
 * building a simulation view over an empty project and driving its menus and creation calls. Trace
 * windows are the real class, while the data and graphic kinds are stubs that a test must register
 * with installStubs before it creates one. The number pools, the stub's destruction counter and
 * the creators outlive a single test, so init clears the first two and cleanup removes the
 * creators. Frames go in through the block and reach its windows only once the event loop runs.
 */
#include "testregistry.h"
#include "tracetestframes.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationrootframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <views/mdiwindow.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>
#include <views/tvfilter.h>

#include <QMenu>
#include <QImage>
#include <QLabel>
#include <QtTest>

namespace {

// Stands in for the data and graphic windows: records what it is given.
class StubWindow : public MdiWindow
{
public:
    // The kind selects the settings group handed to the base class: DataKind gives "DataWindows",
    // any other value "GraphicWindows".
    StubWindow(int kind, IProject *project, int interfaceIndex, const QString &title)
        : MdiWindow(kind, nullptr, project, interfaceIndex,
                    kind == DataKind ? QStringLiteral("DataWindows")
                                     : QStringLiteral("GraphicWindows"),
                    title)
    {
    }
    // Counted in a static, because the object itself is gone by the time a test wants to look.
    ~StubWindow() override { ++destroyed; }
    void addSignal(const QString &, const QString &) override {}
    void writeSettings() override {}
    QWidget *createContentWidget() override { return nullptr; }
    // The count shows which windows a delivered frame has reached.
    void processFrame(const FrameDataWrapper &) override { ++frames; }
    void updateSignalValue(const QString &, const DecodedSignalEntry *, quint64) override {}
    void customMenuRequested(QPoint) override {}
    // Gives the number back to the pool of the window's own kind. newDataWindowsAndDelete depends
    // on it: without the release, the third window could not take number 0 again.
    void releaseWindowIndex() override
    {
        WindowIndexPool &pool = kind() == DataKind ? WindowIndexPool::dataWindows()
                                                   : WindowIndexPool::graphicWindows();
        pool.release(unsigned(windowIndex()));
    }
    void removeConfig() override { ++removedConfig; }

    int frames = 0;
    int removedConfig = 0;
    static int destroyed;
};
int StubWindow::destroyed = 0;

// Registers a stub creator for kinds 1 and 2. The lambda captures the kind by value, since it is
// called long after the loop variable is gone. The creators stay registered until cleanup takes
// them out.
void installStubs()
{
    for (int kind : {1, 2}) {
        SimulationFrame::setWindowCreator(
            kind, [kind](IProject *project, int interfaceIndex, const QString &name) {
                return new StubWindow(kind, project, interfaceIndex, name);
            });
    }
}

// Returns the first entry whose text matches exactly, or null when there is none; tests use the
// null result to prove that an entry has disappeared.
QAction *entryNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Declared in a source file, so its moc output has to be included at the end. Qt Test runs the
// private slots as tests, with init and cleanup around each run and each "_data" slot supplying
// the rows of the test it is named after.
class WindowFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void traceWindowFromMenuOnce();
    void traceWindowGetsBlockFrames();
    void rootMenu_data();
    void rootMenu();
    void dataAndGraphicKindsNeedACreator();
    void newDataWindowsAndDelete();
    void graphicWindowRestoredByName_data();
    void graphicWindowRestoredByName();
    void realBoxWindowsAreNotNumbered();
    void blockWindowsFollowTheTab();
    void rootSaveWritesTraceFilter();
    void deviceLampFollowsDeviceState();
};

void WindowFactoryTest::init()
{
    // A pool is a bit mask in which bit n marks number n as taken, so 0 frees all the numbers.
    // Numbers left over from an earlier test would shift the titles expected here.
    WindowIndexPool::dataWindows().used = 0;
    WindowIndexPool::graphicWindows().used = 0;
    StubWindow::destroyed = 0;
}

void WindowFactoryTest::cleanup()
{
    // Removing the creators keeps the tests independent of their order:
    // dataAndGraphicKindsNeedACreator expects to find none.
    SimulationFrame::setWindowCreator(1, nullptr);
    SimulationFrame::setWindowCreator(2, nullptr);
}

// The menu entry must create the trace window the first time and only reveal it afterwards.
void WindowFactoryTest::traceWindowFromMenuOnce()
{
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan2);
    SimulationFrame *root = view.rootBlock()->frame();
    QMenu *menu = root->menu();
    QAction *trace = entryNamed(menu, QStringLiteral("Trace Window"));
    QVERIFY(trace);
    root->handleMenuAction(trace);
    auto *window = qobject_cast<TraceWindow *>(root->window(SimulationFrame::TraceWindowKind));
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("PELMO_2@0"));
    QCOMPARE(window->interfaceIndex(), int(BusCan2));
    // A trace window holds no pool number, even though its title ends in "@0".
    QCOMPARE(window->windowIndex(), -1);
    QVERIFY(window->isVisible());

    // With the window hidden, the same entry must bring back the same object: the pointer is
    // unchanged and the frame still has one window and one action for it.
    window->hideWidget();
    root->handleMenuAction(trace);
    QCOMPARE(root->window(SimulationFrame::TraceWindowKind), window);
    QCOMPARE(root->windows().size(), 1);
    QVERIFY(window->isVisible());
    QCOMPARE(root->windowActions().size(), 1);
    QCOMPARE(root->windowActions().first()->text(), window->title());
    QCOMPARE(root->windowActions().first()->kind(), 0);
}

void WindowFactoryTest::traceWindowGetsBlockFrames()
{
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan1);
    XBlock *block = view.rootBlock();
    auto *window = qobject_cast<TraceWindow *>(block->frame()->createWindow(0, QString()));
    QVERIFY(window);
    // The same frame goes in twice, so the identifier 0x101 must reach a count of 2 and the model
    // must show two rows rather than merge them.
    FrameDataWrapper frame = TraceTest::frame(BusCan1, 0x101, TraceTest::bytes(8));
    block->deliverFrame(&frame, 0);
    block->deliverFrame(&frame, 0);
    // Queued as one batch: nothing arrives before the event loop runs, and
    // the window takes the batch in at its tick.
    QVERIFY(window->traceModel()->frameInfos().isEmpty());
    // Attached after both deliveries and still in time, because the signal is emitted only when
    // the event loop runs. One emission for two frames proves the batching.
    QSignalSpy batches(block, &XBlock::recvFrames);
    QCoreApplication::processEvents();
    QCOMPARE(batches.count(), 1);
    // Called directly so that the test does not have to wait for the window's own tick.
    window->refreshTick();
    QCOMPARE(window->traceModel()->frameInfos().value(0x101).count, 2);
    QCOMPARE(window->traceModel()->rowCount(), 2);
}

void WindowFactoryTest::rootMenu_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("channel") << int(BusCan1)
                             << QStringList{"Device Settings", "Trace Window", "Data Windows",
                                            "Graphic Windows"};
    // The view of all buses offers no "Data Windows" entry, unlike that of a single channel.
    QTest::newRow("all buses") << int(BusAll)
                               << QStringList{"Device Settings", "Trace Window", "Graphic Windows"};
}

void WindowFactoryTest::rootMenu()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QStringList, entries);
    IProject project(nullptr, QString());
    SimulationView view(&project, interfaceIndex);
    QStringList texts;
    for (QAction *action : view.rootBlock()->frame()->menu()->actions())
        texts << action->text();
    // Comparing whole lists also catches extra entries and a changed order.
    QCOMPARE(texts, entries);
}

void WindowFactoryTest::dataAndGraphicKindsNeedACreator()
{
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan1);
    auto *root = static_cast<SimulationRootFrame *>(view.rootBlock()->frame());
    // With no creator registered, kinds 1 and 2 must yield null instead of a half-built window;
    // kind 3 has none either.
    QVERIFY(!root->newWindow(1, QString()));
    QVERIFY(!root->newWindow(2, QString()));
    QVERIFY(!root->createWindow(3, QString()));
    QVERIFY(root->windows().isEmpty());
    // Nothing was numbered for windows that were not built.
    QCOMPARE(WindowIndexPool::dataWindows().used, quint64(0));
}

void WindowFactoryTest::newDataWindowsAndDelete()
{
    installStubs();
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan1);
    auto *root = static_cast<SimulationRootFrame *>(view.rootBlock()->frame());
    // An empty name asks for a fresh window, which takes the lowest free number: the first gets 0
    // and the second 1, as the part after '@' shows.
    MdiWindow *first = root->newWindow(1, QString());
    MdiWindow *second = root->newWindow(1, QString());
    QVERIFY(first && second);
    QCOMPARE(first->title(), QStringLiteral("DataWindow_1@0"));
    QCOMPARE(second->title(), QStringLiteral("DataWindow_1@1"));
    QCOMPARE(first->windowIndex(), 0);
    QVERIFY(entryNamed(root->dataWindowsMenu(), QStringLiteral("DataWindow_1@1")));

    QAction *deleteFirst = entryNamed(root->deleteDataWindowMenu(), QStringLiteral("DataWindow_1@0"));
    QVERIFY(deleteFirst);
    deleteFirst->trigger();
    // Checked without running the event loop, so the window must be destroyed within the trigger
    // call and not by a deferred delete.
    QCOMPARE(StubWindow::destroyed, 1);
    QCOMPARE(root->windows(), QList<MdiWindow *>{second});
    // The deleted window must vanish from both menus, the one that lists it and the one that
    // deletes it.
    QVERIFY(!entryNamed(root->dataWindowsMenu(), QStringLiteral("DataWindow_1@0")));
    QVERIFY(!entryNamed(root->deleteDataWindowMenu(), QStringLiteral("DataWindow_1@0")));

    // The freed number is taken again.
    MdiWindow *third = root->newWindow(1, QString());
    QCOMPARE(third->title(), QStringLiteral("DataWindow_1@0"));

    // A deleted window no longer gets the block's frames.
    FrameDataWrapper frame = TraceTest::frame(BusCan1, 0x101, TraceTest::bytes(8));
    view.rootBlock()->deliverFrame(&frame, 0);
    QCoreApplication::processEvents();
    // One frame was delivered, so both remaining windows count exactly one.
    QCOMPARE(static_cast<StubWindow *>(second)->frames, 1);
    QCOMPARE(static_cast<StubWindow *>(third)->frames, 1);
}

void WindowFactoryTest::graphicWindowRestoredByName_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("one digit") << 2 << "GraphicWindow_2@7" << 7;
    // The whole number: taking its last digit would give a second window
    // the name, and the project keys, of the first.
    QTest::newRow("two digits") << 2 << "GraphicWindow_2@12" << 12;
    // A name without a usable number still gives a window under that name, but with index -1 and
    // no bit taken in the pool.
    QTest::newRow("no digit") << 2 << "GraphicWindow_2@x" << -1;
    // The pool's mask has 64 bits, so 63 is the highest number and 64 counts as none.
    QTest::newRow("beyond the pool") << 2 << "GraphicWindow_2@64" << -1;
    QTest::newRow("a data window keeps its number too") << 1 << "DataWindow_2@3" << 3;
}

void WindowFactoryTest::graphicWindowRestoredByName()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(int, index);
    installStubs();
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan2);
    auto *root = static_cast<SimulationRootFrame *>(view.rootBlock()->frame());
    // Passing a name restores a saved window: the title is kept as it is and the number is read
    // from it.
    MdiWindow *window = root->newWindow(kind, name);
    QVERIFY(window);
    QCOMPARE(window->title(), name);
    QCOMPARE(window->windowIndex(), index);
    if (kind == 2)
        QCOMPARE(window->geometry(), QRect(100, 100, 1000, 600));
    const WindowIndexPool &pool = kind == 2 ? WindowIndexPool::graphicWindows() : WindowIndexPool::dataWindows();
    // Exactly one bit may be set: index 12 gives 1 << 12 = 4096. A negative index is sorted out
    // first, as shifting by it would be undefined.
    QCOMPARE(pool.used, index < 0 ? quint64(0) : quint64(1) << index);
}

// Windows of a single item take their titles from the item and must leave both pools untouched, so
// they use up none of the numbers of the root's windows.
void WindowFactoryTest::realBoxWindowsAreNotNumbered()
{
    installStubs();
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan1);
    view.newItem(RealItem, QStringLiteral("Node_0001"));
    // The item just added is the last block of the view.
    SimulationFrame *box = view.blocks().last()->frame();
    QCOMPARE(box->kind(), int(SimulationFrame::RealKind));
    QVERIFY(entryNamed(box->menu(), QStringLiteral("Data Window")));
    MdiWindow *trace = box->createWindow(0, QString());
    MdiWindow *data = box->createWindow(1, QString());
    QCOMPARE(trace->title(), QStringLiteral("Node_0001_1@0"));
    // Unnumbered, and named after the item: no other item's window shares
    // its saved entry.
    QCOMPARE(data->title(), QStringLiteral("Node_0001_DataWindow_1@-1"));
    QCOMPARE(box->createWindow(2, QString())->title(), QStringLiteral("Node_0001_GraphicWindow_1@-1"));
    QCOMPARE(WindowIndexPool::graphicWindows().used, quint64(0));
    QCOMPARE(WindowIndexPool::dataWindows().used, quint64(0));
}

void WindowFactoryTest::blockWindowsFollowTheTab()
{
    IProject project(nullptr, QString());
    SimulationWindow simulation(&project, BusCan1, QStringLiteral("CAN 1"));
    SimulationFrame *root = simulation.view()->rootBlock()->frame();
    MdiWindow *window = root->createWindow(0, QString());
    // Hiding and showing go through the simulation window, which must pass both on to windows
    // created by its blocks.
    simulation.hideBlockWindows();
    QVERIFY(!window->isVisible());
    simulation.showBlockWindows();
    QVERIFY(window->isVisible());
}

void WindowFactoryTest::rootSaveWritesTraceFilter()
{
    IProject project(nullptr, QString());
    SimulationWindow simulation(&project, BusCan1, QStringLiteral("CAN 1"));
    SimulationFrame *root = simulation.view()->rootBlock()->frame();
    auto *window = qobject_cast<TraceWindow *>(root->createWindow(0, QString()));
    // 0x7FF is stored as decimal text, hence the "2047" expected below.
    window->traceModel()->filter()->addExclude(0x7FF);
    // Saving starts at the simulation window and must get as far as the trace window's own node.
    simulation.saveConfig();
    QCOMPARE(window->configNode()->child(QStringLiteral("BlockFilters"))->value,
             QStringLiteral("2047"));
}

// The root frame shows its light from the device state: off (grey) while no
// device is open, on (green) while one is.
void WindowFactoryTest::deviceLampFollowsDeviceState()
{
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan1);
    auto *root = static_cast<SimulationRootFrame *>(view.rootBlock()->frame());
    // Renders the frame and samples the middle of the lamp, so the test judges what is painted and
    // not a stored flag.
    auto lampColour = [root]() {
        const QImage image = root->grab().toImage();
        return image.pixelColor(root->stateLabel()->geometry().center());
    };
    QVERIFY(root->deviceDisconnected());
    const QColor off = lampColour();
    // The argument means "disconnected", so false turns the lamp on and true turns it off.
    root->setDeviceLight(false);
    const QColor on = lampColour();
    root->setDeviceLight(true);
    const QColor offAgain = lampColour();

    // Margins instead of exact colours leave room for shading: green must lead red and blue by
    // more than 60, while grey allows green and red to differ by less than 40 and must not be
    // plain white.
    QVERIFY2(on.green() > on.red() + 60 && on.green() > on.blue() + 60, qPrintable(on.name()));
    QVERIFY2(qAbs(off.green() - off.red()) < 40 && off != QColor(Qt::white), qPrintable(off.name()));
    QCOMPARE(offAgain, off);
}

CORVANE_TEST_CLASS(WindowFactoryTest);
#include "tst_windowfactory.moc"
