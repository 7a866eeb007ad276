/*
 * Drives the boxes of a simulation view through their menus, signals and buttons, and checks their
 * look, their windows, the splitting of nodes and the logging. FrameRig supplies a project, a
 * parent widget and a view; a test gets a block from the view and the box from the block. For
 * logging, button 1 gets a file name from the chooser and has the block's logger open it, and from
 * then on delivered frames go to that logger. Writing happens on a thread of the log, so tests
 * call drainLog before they read a recording logger's counts. The question, file chooser and error
 * reporter are static hooks common to all boxes, so cleanup removes them after each test.
 */
#include "filesizelimit.h"
#include "modalanswerer.h"
#include "simulationtestrig.h"
#include "testregistry.h"

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationlink.h>
#include <simulation/simulationrealframe.h>
#include <simulation/simulationrootframe.h>
#include <simulation/simulationview.h>
#include <simulation/xblock.h>

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QGraphicsProxyWidget>
#include <QTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <memory>

using namespace SimulationTest;

namespace {

// Holds what a test needs around one view. The project outlives the view, so a test can drop the
// view, write to the store and build a new view from it.
struct FrameRig
{
    explicit FrameRig(int interfaceIndex = BusCan1) { build(interfaceIndex); }
    void build(int interfaceIndex)
    {
        parent.resize(1000, 600);
        // On a second call the new view would be built before the assignment deletes the old one.
        // A test that builds again therefore resets the view first, so that two views never work
        // on the store at once.
        view = std::make_unique<SimulationView>(&project, interfaceIndex, &parent);
    }
    // The view was given pointers to the project and the parent widget, so it goes first, while
    // both still exist.
    ~FrameRig() { view.reset(); }

    SimulationRootFrame *root() const
    {
        // The cast is unchecked and relies on the root block having a root frame, whichever bus
        // the rig was built for.
        return static_cast<SimulationRootFrame *>(view->rootBlock()->frame());
    }
    ProjectStoreNode *storeRoot() const { return project.projectStore()->root(); }

    IProject project{nullptr, QString()};
    QWidget parent;
    std::unique_ptr<SimulationView> view;
};

// Returns the titles in the order the frame keeps its windows, so comparisons with it also fix
// that order.
QStringList windowTitles(const SimulationFrame *frame)
{
    QStringList titles;
    for (const MdiWindow *window : frame->windows())
        titles << window->title();
    return titles;
}

// Sixteen zero bytes are enough here: the tests that use this frame count writes and do not look
// at the content.
FrameDataWrapper someFrame()
{
    FrameDataWrapper wrapper;
    wrapper.data = FrameDataPtr(new FrameData(QByteArray(16, '\0')));
    return wrapper;
}

// A received CAN 1 frame as the dispatcher makes it, with a payload that
// varies from frame to frame.
FrameDataWrapper canFrame(int i)
{
    QByteArray payload(8, '\0');
    // The cast keeps the low byte only. Frame 1 starts with 0x83 (131) and 0x94 (148); for frame 8
    // the first value is 1048 ^ 1 = 1049, which leaves 0x19.
    for (int k = 0; k < 8; ++k)
        payload[k] = char((i * 131 + k * 17) ^ (i >> 3));
    auto record = FrameDataPtr::create(QByteArray());
    // Ids run from 0x100 to 0x13F and then start again, so frame 64 has the id of frame 0. The
    // same expression sets the record's id below, and the two must agree.
    record->frame = QSharedPointer<XBusFrame>::create(BusCan1, true, 0x100 + i % 64, payload);
    record->id = quint32(0x100 + i % 64);
    record->data = payload;
    // Frames lie one millisecond apart: frame 1500 gets the time "1.500".
    record->setTimeText(QString::number(i * 0.001, 'f', 3));
    record->setChannelText(busName(BusCan1));
    record->setIdText(hexNumberString(record->id));
    record->setDirText(QStringLiteral("Rx"));
    record->setLengthText(QStringLiteral("8"));
    record->setTypeText(QStringLiteral("CAN STD"));
    return FrameDataWrapper{record, true};
}

// The working folder while it lives: the logging button proposes names
// there.
class WorkingFolder
{
public:
    // Must be declared after the temporary folder it points to. Locals are destroyed in reverse
    // order, so the process is back in its old folder before the temporary one is deleted.
    explicit WorkingFolder(const QString &path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingFolder() { QDir::setCurrent(m_old); }

private:
    const QString m_old;
};

// The user's home folder, where a project without a file of its own has
// its logs proposed, set to a scratch folder meanwhile.
class HomeFolder
{
public:
    // The old value is read before the new one is set, and the destructor puts it back. The
    // environment belongs to the whole process, so a test that left it changed would affect those
    // after it.
    explicit HomeFolder(const QString &path) : m_old(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(path)); }
    ~HomeFolder() { qputenv("HOME", m_old); }

private:
    const QByteArray m_old;
};

// A bus's own logger that notes the name it is opened with.
template <typename Logger>
class NamedLogger : public Logger
{
public:
    using Logger::Logger;
    bool open(const QString &fileName, qint64 maxFileSize, int maxBackupFiles) override
    {
        // The name is noted before the real open runs, so it is known even if the logger then
        // refuses the file. Without a target string the class behaves like the plain logger.
        if (openedFile)
            *openedFile = fileName;
        return Logger::open(fileName, maxFileSize, maxBackupFiles);
    }
    // Points to a string of the test and is not owned; the string has to live at least until the
    // last open.
    QString *openedFile = nullptr;
};

} // namespace

class SimulationFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rootFrameShowsBusDeviceAndLight();
    void framesHaveTheirFixedLook();
    void restoredWindowsKeepTheirNumbers();
    void renamingWindowEntries();
    void emptyNameDeletesTheWindowEverywhere();
    void rootSaveEmptiesItsNode();
    void realFrameMenu_data();
    void realFrameMenu();
    void pauseEntryToggles();
    void splitAndHandBack();
    void splitOfAShownNodeKeepsTheEntry();
    void removeChosenFromTheFramesOwnMenu();
    void logSizesReachTheLogger_data();
    void logSizesReachTheLogger();
    void loggingButtonSwitchesTheBlock_data();
    void loggingButtonSwitchesTheBlock();
    void refusedLoggerLeavesFrameNotLogging();
    void limitsThatAreNoNumbersStartNoLog();
    void cancelledFileDialogStartsNothing();
    void loggingSavesUnderTheFiltersEnding_data();
    void loggingSavesUnderTheFiltersEnding();
    void loggingThatFailsLaterSwitchesOff();
    void twoBoxesOnOneFile();
    void proposedNamesDiffer();
    void flatButtonRaisesUnderThePointer();
};

void SimulationFramesTest::init()
{
    // The pools of window numbers are shared by the whole process. Emptying them makes numbering
    // start at 0 again, which the expected titles such as "DataWindow_1@0" depend on.
    WindowIndexPool::dataWindows().used = 0;
    WindowIndexPool::graphicWindows().used = 0;
}

void SimulationFramesTest::cleanup()
{
    removeStubWindows();
    // The hooks hold lambdas that may refer to local variables of the finished test, so they must
    // not stay installed.
    SimulationFrame::setQuestion(nullptr);
    SimulationFrame::setLogFileChooser(nullptr);
    SimulationFrame::setErrorReporter(nullptr);
}

void SimulationFramesTest::rootFrameShowsBusDeviceAndLight()
{
    FrameRig rig;
    SimulationRootFrame *root = rig.root();
    QCOMPARE(root->nameLabel()->text(), QStringLiteral("CAN 1"));
    // 75 is QFont::Bold on the weight scale of Qt 5.
    QCOMPARE(root->nameLabel()->font().weight(), 75);
    QCOMPARE(root->captionLabel()->text(), QStringLiteral("NONE"));
    QVERIFY(root->deviceDisconnected());
    QCOMPARE(root->stateLabel()->pixmap(Qt::ReturnByValue).size(), QSize(21, 21));
    // The root box has just the middle one of the three button places, and that is the logging
    // button the later tests click.
    QVERIFY(!root->button(0) && root->button(1) && !root->button(2));
    QVERIFY(root->button(1)->isCheckable() && !root->button(1)->isChecked());
    QVERIFY(!root->isVirtual());

    emit rig.project.rootDevNameUpdate(QStringLiteral("Orvid-4"));
    // The flag says whether the device is missing: false means connected, true means disconnected.
    // It is set apart from the name, so the test changes both each time.
    root->setDeviceLight(false);
    QCOMPARE(root->captionLabel()->text(), QStringLiteral("Orvid-4"));
    QVERIFY(!root->deviceDisconnected());
    emit rig.project.rootDevNameUpdate(QStringLiteral("NONE"));
    root->setDeviceLight(true);
    QVERIFY(root->deviceDisconnected());
}

// Pins sizes, positions and pictures to exact values, so any change to the layout has to be
// repeated here.
void SimulationFramesTest::framesHaveTheirFixedLook()
{
    FrameRig rig;
    XBlock *real = rig.view->newItem(RealItem, QStringLiteral("Gateway"));
    SimulationFrame *frame = real->frame();
    QCOMPARE(frame->size(), QSize(95, 105));
    QCOMPARE(frame->nameLabel()->geometry(), QRect(0, 10, 95, 15));
    QCOMPARE(frame->captionLabel()->geometry(), QRect(0, 30, 95, 15));
    QCOMPARE(frame->captionLabel()->text(), QStringLiteral("ECU"));
    // The light and the button are centred: (95 - 21) / 2 is 37 when rounded down.
    QCOMPARE(frame->stateLabel()->geometry(), QRect(37, 50, 21, 21));
    QCOMPARE(frame->button(1)->geometry(), QRect(37, 76, 21, 21));
    QCOMPARE(frame->button(1)->objectName(), QStringLiteral("p2"));
    QCOMPARE(frame->picture(), QStringLiteral(":images/frame.jpg"));
    QCOMPARE(rig.root()->picture(), QStringLiteral(":images/gold.jpg"));
    // The pictures are our own resources.
    QVERIFY(!QPixmap(frame->picture()).isNull());
    QVERIFY(!QPixmap(rig.root()->picture()).isNull());
    QVERIFY(!QPixmap(QStringLiteral(":images/multi.jpg")).isNull());
}

// Writes window entries into the store by hand and checks which of them a newly built CAN 1 view
// takes up, and with which numbers.
void SimulationFramesTest::restoredWindowsKeepTheirNumbers()
{
    installStubWindows();
    FrameRig rig(BusCan1);
    // Restore once more from a store that the test writes.
    rig.view.reset();
    ProjectStoreNode *data = rig.storeRoot()->child(QStringLiteral("DataWindows"));
    ProjectStoreNode *graphic = rig.storeRoot()->child(QStringLiteral("GraphicWindows"));
    // Only the first name fits the root box of CAN 1. DataWindow_2@0 carries another interface
    // number, DataWindow_1 has no "@" part, and Trace_1@1 is not a data window although it lies
    // under the same node.
    for (const char *name : {"DataWindow_1@3", "DataWindow_2@0", "DataWindow_1", "Trace_1@1"})
        data->child(QLatin1String(name))->setValue(QStringLiteral("x"));
    // The second name ends in something that is no number. The window is still restored under its
    // full title, but with the index -1.
    for (const char *name : {"GraphicWindow_1@12", "GraphicWindow_1@x"})
        graphic->child(QLatin1String(name))->setValue(QStringLiteral("x"));
    rig.build(BusCan1);
    SimulationRootFrame *root = rig.root();

    QCOMPARE(windowTitles(root),
             (QStringList{"DataWindow_1@3", "GraphicWindow_1@12", "GraphicWindow_1@x"}));
    QList<int> indexes;
    // The indexes come from the part after "@": 3, 12 and, for the "x" that cannot be read, -1.
    for (const MdiWindow *window : root->windows())
        indexes << window->windowIndex();
    QCOMPARE(indexes, (QList<int>{3, 12, -1}));
    QVERIFY(entryNamed(root->dataWindowsMenu(), QStringLiteral("DataWindow_1@3")));
    QVERIFY(entryNamed(root->deleteGraphicWindowMenu(), QStringLiteral("GraphicWindow_1@12")));

    // New windows never repeat a loaded name.
    QStringList created;
    // The first argument chooses the kind of window: 1 makes a data window, 2 a graphic one. The
    // empty name asks for a generated title.
    for (int i = 0; i < 4; ++i)
        created << root->newWindow(1, QString())->title();
    // Number 3 belongs to the restored window, so the fourth new one jumps from 2 to 4.
    // DataWindow_2@0 was not loaded and therefore does not block number 0.
    QCOMPARE(created, (QStringList{"DataWindow_1@0", "DataWindow_1@1", "DataWindow_1@2",
                                   "DataWindow_1@4"}));
}

void SimulationFramesTest::renamingWindowEntries()
{
    installStubWindows();
    FrameRig rig;
    SimulationRootFrame *root = rig.root();
    MdiWindow *graphic = root->newWindow(2, QString());
    QCOMPARE(graphic->title(), QStringLiteral("GraphicWindow_1@0"));

    // The test emits the project's signal itself; the box has to pick it up and change the entry
    // in both menus as well as the window's own caption.
    emit rig.project.modifyWinName(QStringLiteral("GraphicWindow_1@0"), QStringLiteral("Speeds"));
    QVERIFY(entryNamed(root->graphicWindowsMenu(), QStringLiteral("Speeds")));
    QVERIFY(entryNamed(root->deleteGraphicWindowMenu(), QStringLiteral("Speeds")));
    QCOMPARE(graphic->windowTitle(), QStringLiteral("Speeds"));

    // A name no entry carries changes nothing.
    QCOMPARE(root->modifyWinName(*root->dataWindowsMenu(), QStringLiteral("Nope"), QStringLiteral("X")),
             -1);
    // The failed rename must not have created or dropped a window either.
    QCOMPARE(root->windows().size(), 1);
}

// A rename to an empty string means deletion. The window, its action and its entries in both menus
// have to go together, or a later click would reach a window that no longer exists.
void SimulationFramesTest::emptyNameDeletesTheWindowEverywhere()
{
    installStubWindows();
    FrameRig rig;
    SimulationRootFrame *root = rig.root();
    MdiWindow *first = root->newWindow(1, QString());
    MdiWindow *second = root->newWindow(1, QString());
    // A QPointer turns null when its object is deleted, so the check after the deletion does not
    // touch freed memory.
    QPointer<MdiWindow> watched(first);
    const int actionsBefore = root->windowActions().size();

    root->modifyWinName(QStringLiteral("DataWindow_1@0"), QString());
    QVERIFY(watched.isNull());
    // Comparing the whole list shows that the other window stayed and that the deleted one left no
    // dangling pointer behind.
    QCOMPARE(root->windows(), QList<MdiWindow *>{second});
    QCOMPARE(root->windowActions().size(), actionsBefore - 1);
    QVERIFY(!entryNamed(root->dataWindowsMenu(), QStringLiteral("DataWindow_1@0")));
    QVERIFY(!entryNamed(root->deleteDataWindowMenu(), QStringLiteral("DataWindow_1@0")));
    // Its number is free again.
    QCOMPARE(root->newWindow(1, QString())->title(), QStringLiteral("DataWindow_1@0"));
    // Hiding and showing the frame's windows touches only living ones.
    root->setWindowsVisible(false);
    root->setWindowsVisible(true);
}

void SimulationFramesTest::rootSaveEmptiesItsNode()
{
    FrameRig rig;
    SimulationRootFrame *root = rig.root();
    // An entry that the root box did not write itself; after the save the node must have no
    // children at all, this one included.
    root->configNode()->child(QStringLiteral("Stale"))->setValue(QStringLiteral("1"));
    rig.view->saveConfig();
    QVERIFY(root->configNode()->children().isEmpty());
}

void SimulationFramesTest::realFrameMenu_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("entries");
    const QStringList base{"Trace Window", "Data Window", "Graphic Window", "Pause"};
    // Mode 0 is a node seen on the bus, which has no "Remove" entry; mode 1 is one split off from
    // a box of several nodes, and gets that entry at the end of the menu.
    QTest::newRow("seen on the bus") << 0 << base;
    QTest::newRow("split off") << 1 << (base + QStringList{"Remove"});
}

void SimulationFramesTest::realFrameMenu()
{
    QFETCH(int, mode);
    QFETCH(QStringList, entries);
    FrameRig rig;
    XBlock *block = rig.view->newItem(RealItem, QStringLiteral("Gateway"), mode);
    // The cast gives null if the view made another kind of frame, so it is checked before the menu
    // is read.
    auto *frame = qobject_cast<SimulationRealFrame *>(block->frame());
    QVERIFY(frame);
    // The texts are compared as a list, so the order of the entries counts too.
    QCOMPARE(texts(frame->menu()->actions()), entries);
    QCOMPARE(frame->mode(), mode);
    QVERIFY(!frame->isPaused());
    QVERIFY(!frame->isVirtual());
}

void SimulationFramesTest::pauseEntryToggles()
{
    FrameRig rig;
    auto *frame = static_cast<SimulationRealFrame *>(
        rig.view->newItem(RealItem, QStringLiteral("Gateway"))->frame());
    // The action is handed over directly, without opening the menu. One action serves both
    // directions: its text changes to "Continue" while the box is paused and back to "Pause"
    // afterwards.
    frame->handleMenuAction(frame->pauseAction());
    QVERIFY(frame->isPaused());
    QCOMPARE(frame->pauseAction()->text(), QStringLiteral("Continue"));
    frame->handleMenuAction(frame->pauseAction());
    QVERIFY(!frame->isPaused());
    QCOMPARE(frame->pauseAction()->text(), QStringLiteral("Pause"));
}

// Follows one node out of a box that stands for several and back again, with the question before
// the removal answered first with no and then with yes.
void SimulationFramesTest::splitAndHandBack()
{
    FrameRig rig;
    // Three names give one block; it is called "Unknown", shows the picture for several nodes, and
    // its menu lists the names instead of the usual entries.
    XBlock *several = rig.view->newRealItem({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    auto *frame = static_cast<SimulationRealFrame *>(several->frame());
    QCOMPARE(several->name(), QStringLiteral("Unknown"));
    QCOMPARE(frame->nameLabel()->text(), QStringLiteral("Unknown"));
    QCOMPARE(frame->picture(), QStringLiteral(":images/multi.jpg"));
    // A box for several nodes has no logging button, so code that uses button 1 has to allow for
    // null here.
    QVERIFY(!frame->button(1));
    QCOMPARE(texts(frame->menu()->actions()), (QStringList{"A", "B", "C"}));

    frame->handleMenuAction(entryNamed(frame->menu(), QStringLiteral("B")));
    QCOMPARE(texts(frame->menu()->actions()), (QStringList{"A", "C"}));
    // A block that was split off is added at the end of the view's list, which is how the test
    // finds it.
    XBlock *split = rig.view->blocks().last();
    QCOMPARE(split->name(), QStringLiteral("B"));
    auto *splitFrame = static_cast<SimulationRealFrame *>(split->frame());
    // The split box remembers where it came from, and "Remove" uses this to hand the node back to
    // the right menu.
    QCOMPARE(splitFrame->originFrame(), frame);
    QCOMPARE(texts(splitFrame->menu()->actions()).last(), QStringLiteral("Remove"));

    // No: the node stays where it is.
    SimulationFrame::setQuestion([](const QString &, const QString &) { return false; });
    splitFrame->handleMenuAction(entryNamed(splitFrame->menu(), QStringLiteral("Remove")));
    QVERIFY(rig.view->blocks().contains(split));
    QCOMPARE(texts(frame->menu()->actions()), (QStringList{"A", "C"}));

    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });
    splitFrame->handleMenuAction(entryNamed(splitFrame->menu(), QStringLiteral("Remove")));
    // The block has been removed, so its old pointer is only compared with the list and no longer
    // followed.
    QVERIFY(!rig.view->blocks().contains(split));
    // The node returns at the end of the menu and not to its former place, hence A, C, B.
    QCOMPARE(texts(frame->menu()->actions()), (QStringList{"A", "C", "B"}));
    QCOMPARE(rig.view->realRow().size(), 1);
}

// Node A already has a box of its own when the box for A and B appears. Choosing A there must
// neither add a second block nor take the entry out of the menu.
void SimulationFramesTest::splitOfAShownNodeKeepsTheEntry()
{
    FrameRig rig;
    rig.view->newItem(RealItem, QStringLiteral("A"));
    XBlock *several = rig.view->newRealItem({QStringLiteral("A"), QStringLiteral("B")});
    auto *frame = static_cast<SimulationRealFrame *>(several->frame());
    const int blocks = rig.view->blocks().size();
    frame->handleMenuAction(entryNamed(frame->menu(), QStringLiteral("A")));
    QCOMPARE(rig.view->blocks().size(), blocks);
    QCOMPARE(texts(frame->menu()->actions()), (QStringList{"A", "B"}));
}

void SimulationFramesTest::removeChosenFromTheFramesOwnMenu()
{
    FrameRig rig;
    rig.parent.show();
    XBlock *several = rig.view->newRealItem({QStringLiteral("A"), QStringLiteral("B")});
    auto *frame = static_cast<SimulationRealFrame *>(several->frame());
    frame->handleMenuAction(entryNamed(frame->menu(), QStringLiteral("B")));
    XBlock *split = rig.view->blocks().last();
    // Watches the frame so that the test can tell when it is really deleted, both right after the
    // click and later.
    QPointer<SimulationFrame> splitFrame(split->frame());
    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });

    // The user right-clicks the frame and chooses "Remove": the frame must
    // not go while it is still handling that click.
    QMenu *menu = splitFrame->menu();
    bool opened = false;
    // The timer fires once events are processed, after the menu has popped up. With the menu as
    // its context object it is dropped if the menu is deleted first.
    QTimer::singleShot(0, menu, [menu, &opened] {
        opened = menu->isVisible();
        menu->setActiveAction(entryNamed(menu, QStringLiteral("Remove")));
        // Return triggers the entry made active just before, which takes the same way as a user's
        // choice from the open menu.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(47, 20), QPoint(100, 100));
    // sendEvent delivers the click before it returns, so the next check sees the state right after
    // the frame has handled it.
    QCoreApplication::sendEvent(splitFrame.data(), &click);
    // The menu pops up without a loop of its own: the click is handled
    // first, and the frame is still there.
    QVERIFY(splitFrame);
    QTRY_VERIFY_WITH_TIMEOUT(opened, kTryTimeoutMs);
    // These waits run the event loop, which the timer above and the later deletion of the frame
    // both need. A plain check here would fail because neither has happened yet.
    QTRY_VERIFY_WITH_TIMEOUT(splitFrame.isNull(), kTryTimeoutMs);
    QVERIFY(!rig.view->blocks().contains(split));
    QCOMPARE(texts(frame->menu()->actions()), (QStringList{"A", "B"}));
}

void SimulationFramesTest::logSizesReachTheLogger_data()
{
    QTest::addColumn<QString>("logFiles");
    QTest::addColumn<QString>("sizePerFile");
    QTest::addColumn<qint64>("maxFileSize");
    QTest::addColumn<int>("maxBackupFiles");
    // 1.5 * 1048576 is 1572864 bytes. Five files mean the one being written and four backups, so
    // the logger is given one less than the setting.
    QTest::newRow("five files of 1.5 MB") << "5" << "1.5" << qint64(1572864) << 4;
    // Zero files must not turn into -1 backups; the count stops at 0.
    QTest::newRow("zero") << "0" << "0" << qint64(0) << 0;
    // Empty settings count as zero and still let the log start, unlike text that is no number,
    // which is refused in a later test.
    QTest::newRow("missing") << "" << "" << qint64(0) << 0;
    // 0.0001 * 1048576 is 104.8576, and the fraction is cut off, not rounded up to 105.
    QTest::newRow("fraction of a byte truncated") << "1" << "0.0001" << qint64(104) << 0;
    // The writers take 64-bit sizes: 4096 MB is not cut to an int.
    QTest::newRow("beyond an int") << "2" << "4096" << qint64(4294967296LL) << 1;
    // The product is far beyond 64 bits, so it is capped at 9000000000000000000, a little below
    // the largest qint64.
    QTest::newRow("beyond any disk, capped") << "2" << "1e30" << qint64(9000000000000000000LL) << 1;
    // A negative size becomes 0, while the number of files is handled by itself: 3 files still
    // give 2 backups.
    QTest::newRow("negative size") << "3" << "-2" << qint64(0) << 2;
}

// Sets the two limits in the project, starts and stops the log, and checks what the logger was
// opened with and which frames it got.
void SimulationFramesTest::logSizesReachTheLogger()
{
    QFETCH(QString, logFiles);
    QFETCH(QString, sizePerFile);
    QFETCH(qint64, maxFileSize);
    QFETCH(int, maxBackupFiles);
    FrameRig rig;
    ProjectStoreNode *global = rig.storeRoot()->child(QStringLiteral("Global"));
    global->child(QStringLiteral("logFiles"))->setValue(logFiles);
    global->child(QStringLiteral("SizePerFile"))->setValue(sizePerFile);
    XBlock *block = rig.view->newItem(RealItem, QStringLiteral("Gateway"));
    // The test keeps this pointer to read the counters later, but does not delete the logger after
    // handing it to the block.
    auto *logger = new RecordingLogger(true);
    block->setLogger(logger);
    SimulationFrame::setLogFileChooser(
        [](const QString &, const QString &, const QString &) { return QStringLiteral("trace.blf"); });

    // The slot is called directly and not through a click, so the button has to be set to checked
    // by the box's own code.
    block->frame()->on_replayPause_clicked();
    QCOMPARE(logger->openedFile, QStringLiteral("trace.blf"));
    QCOMPARE(logger->openedSize, maxFileSize);
    QCOMPARE(logger->openedBackups, maxBackupFiles);
    QVERIFY(block->frame()->isLogging());
    QVERIFY(block->frame()->button(1)->isChecked());

    FrameDataWrapper frame = someFrame();
    block->deliverFrame(&frame, 0);
    // The frame is written by the log's thread; without this call the count could still be 0 when
    // it is read.
    block->drainLog();
    QCOMPARE(logger->writes, 1);
    block->frame()->on_replayPause_clicked();
    QVERIFY(!block->frame()->isLogging());
    QVERIFY(!block->frame()->button(1)->isChecked());
    // The file is closed by the log's thread as well, so the close too has to be waited for before
    // it is counted.
    block->drainLog();
    QCOMPARE(logger->closes, 1);
    // A frame delivered after the log was switched off must leave the count at 1.
    block->deliverFrame(&frame, 0);
    block->drainLog();
    QCOMPARE(logger->writes, 1);
}

void SimulationFramesTest::loggingButtonSwitchesTheBlock_data()
{
    QTest::addColumn<bool>("root");
    QTest::newRow("root block") << true;
    QTest::newRow("real block") << false;
}

// The box's logging button is the block's switch: while it is on, the
// frames the block delivers reach its logger, and none once it is off.
void SimulationFramesTest::loggingButtonSwitchesTheBlock()
{
    QFETCH(bool, root);
    FrameRig rig;
    // The root block exists in each view, while the real block has to be added first; the rest of
    // the test is the same for both.
    XBlock *block = root ? rig.view->rootBlock() : rig.view->newItem(RealItem, QStringLiteral("Gateway"));
    QVERIFY(block);
    auto *logger = new RecordingLogger(true);
    block->setLogger(logger);
    SimulationFrame::setLogFileChooser(
        [](const QString &, const QString &, const QString &) { return QStringLiteral("bus.blf"); });
    FrameDataWrapper frame = someFrame();

    // The logger is already set but the button is off, so this frame must not reach it.
    block->deliverFrame(&frame, 0);
    QVERIFY(!block->isLogging());
    QCOMPARE(logger->writes, 0);

    block->frame()->button(1)->click();
    QVERIFY(block->isLogging());
    block->deliverFrame(&frame, 0);
    block->deliverFrame(&frame, 1);
    block->drainLog();
    // Both delivered frames count; the one from before the click was not kept back and written
    // later.
    QCOMPARE(logger->writes, 2);

    block->frame()->button(1)->click();
    QVERIFY(!block->isLogging());
    block->drainLog();
    QCOMPARE(logger->closes, 1);
    block->deliverFrame(&frame, 0);
    block->drainLog();
    QCOMPARE(logger->writes, 2);
}

// The logger is asked to open the file and says no. The box must then be in the same state as
// before the click, with one message to the user.
void SimulationFramesTest::refusedLoggerLeavesFrameNotLogging()
{
    FrameRig rig;
    XBlock *root = rig.view->rootBlock();
    auto *logger = new RecordingLogger(false);
    root->setLogger(logger);
    QStringList errors;
    SimulationFrame::setErrorReporter([&errors](const QString &text) { errors << text; });
    SimulationFrame::setLogFileChooser(
        [](const QString &, const QString &, const QString &) { return QStringLiteral("trace.asc"); });

    root->frame()->button(1)->click();
    // Shows that the open was really tried, so the log did not stay off for some other reason.
    QCOMPARE(logger->opens, 1);
    QVERIFY(!root->frame()->isLogging());
    QVERIFY(!root->isLogging());
    // A checkable button switches itself on when clicked, so after the refusal the box has to
    // uncheck it again, or it would show a log that is not running.
    QVERIFY(!root->frame()->button(1)->isChecked());
    QCOMPARE(errors.size(), 1);
    FrameDataWrapper frame = someFrame();
    root->deliverFrame(&frame, 0);
    QCOMPARE(logger->writes, 0);
}

// A hand-edited project whose limits are no numbers never logs without a
// limit: nothing is opened and the user reads why.
void SimulationFramesTest::limitsThatAreNoNumbersStartNoLog()
{
    FrameRig rig;
    ProjectStoreNode *global = rig.storeRoot()->child(QStringLiteral("Global"));
    // Both limits are unreadable, yet the user gets a single message, and that one quotes the text
    // given for the size.
    global->child(QStringLiteral("logFiles"))->setValue(QStringLiteral("many"));
    global->child(QStringLiteral("SizePerFile"))->setValue(QStringLiteral("big"));
    XBlock *root = rig.view->rootBlock();
    auto *logger = new RecordingLogger(true);
    root->setLogger(logger);
    QStringList errors;
    SimulationFrame::setErrorReporter([&errors](const QString &text) { errors << text; });
    SimulationFrame::setLogFileChooser(
        [](const QString &, const QString &, const QString &) { return QStringLiteral("trace.blf"); });

    root->frame()->button(1)->click();
    // The chooser does offer a name, so it is the limits alone that keep the logger from being
    // opened.
    QCOMPARE(logger->opens, 0);
    QVERIFY(!root->frame()->isLogging());
    QVERIFY(!root->frame()->button(1)->isChecked());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QLatin1String("\"big\"")), qPrintable(errors.first()));
}

void SimulationFramesTest::cancelledFileDialogStartsNothing()
{
    FrameRig rig;
    XBlock *root = rig.view->rootBlock();
    auto *logger = new RecordingLogger(true);
    root->setLogger(logger);
    QString filter;
    // An empty name from the chooser stands for a cancelled dialog. The lambda also notes the
    // filter text it was offered, for the check at the end.
    SimulationFrame::setLogFileChooser(
        [&filter](const QString &, const QString &, const QString &offered) {
            filter = offered;
            return QString();
        });
    root->frame()->button(1)->click();
    QCOMPARE(logger->opens, 0);
    QVERIFY(!root->frame()->isLogging());
    QVERIFY(!root->frame()->button(1)->isChecked());
    // The order matters beyond this test: the next one selects filters by index, where 1 is the
    // ASC filter and 2 the BIN filter.
    QCOMPARE(filter, QStringLiteral("Corvane Log Files (*.blf);;Corvane Log Files (*.asc);;"
                                    "Corvane Log Files (*.bin);;All Files (*.*)"));
}

void SimulationFramesTest::loggingSavesUnderTheFiltersEnding_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<int>("filterIndex"); // -1: as offered (BLF)
    QTest::addColumn<QString>("typed");   // empty: the proposed name
    QTest::addColumn<QString>("ending");  // of the name the logger opens
    QTest::newRow("proposalOnCan1") << int(BusCan1) << -1 << QString() << "blf";
    QTest::newRow("proposalOnLin1") << int(BusLin1) << -1 << QString() << "blf";
    QTest::newRow("proposalOnFlexRay") << int(BusFlexRay1) << -1 << QString() << "blf";
    // Here only the filter is changed and the proposed name is kept, so the ending has to change
    // from blf to asc.
    QTest::newRow("proposalAfterChoosingAsc") << int(BusCan1) << 1 << QString() << "asc";
    QTest::newRow("proposalAfterChoosingBin") << int(BusCan1) << 2 << QString() << "bin";
    QTest::newRow("typedWithoutEnding") << int(BusCan1) << -1 << "mytrace" << "blf";
    QTest::newRow("typedWithoutEndingAfterChoosingAsc") << int(BusFlexRay1) << 1 << "mytrace" << "asc";
    // An ending the user typed wins over the selected filter, which is still the BLF one.
    QTest::newRow("typedWithAnotherEnding") << int(BusCan1) << -1 << "mytrace.asc" << "asc";
}

// Qt's own file dialog returns a name as it stands; the box's logging
// button proposes a name with the selected filter's ending, and gives a
// name typed without one the ending of the filter selected, so the bus's
// logger takes the file.
void SimulationFramesTest::loggingSavesUnderTheFiltersEnding()
{
    // Runs the real save dialog with the real logger of each bus and checks the name under which
    // the log is opened.
    QFETCH(int, interfaceIndex);
    QFETCH(int, filterIndex);
    QFETCH(QString, typed);
    QFETCH(QString, ending);
    QTemporaryDir dir;
    // Both folder guards come after the temporary folder, so they are undone before it is deleted.
    WorkingFolder folder(dir.path());
    HomeFolder home(dir.path());
    FrameRig rig(interfaceIndex);
    XBlock *root = rig.view->rootBlock();
    QString opened;
    // The three loggers are different types without a common base that has openedFile, so a
    // generic lambda sets it for each of them.
    auto useLogger = [&](auto *logger) {
        logger->openedFile = &opened;
        root->setLogger(logger);
    };
    // Each bus gets the logger made for it, since this test opens real files and does not just
    // record the call.
    if (interfaceIndex == BusLin1)
        useLogger(new NamedLogger<XLINFrameLogger>);
    else if (interfaceIndex == BusFlexRay1)
        useLogger(new NamedLogger<XFlexRayFrameLogger>(nullptr));
    else
        useLogger(new NamedLogger<XCANFrameLogger>);
    QStringList errors;
    SimulationFrame::setErrorReporter([&errors](const QString &text) { errors << text; });
    ModalAnswerer answerer;
    QString proposed;
    // The answer is prepared before the click, because the click does not return while the modal
    // dialog is open.
    answerer.then(ModalAnswerer::save(filterIndex, typed, &proposed));

    root->frame()->button(1)->click();
    QVERIFY(answerer.allAnswered());
    // The proposed name is "log_", fourteen digits, an optional counter such as "-1", and the blf
    // ending. The counter is allowed because names asked for at nearly the same time must differ.
    QVERIFY2(QRegularExpression(QStringLiteral("^log_\\d{14}(-\\d+)?\\.blf$")).match(proposed).hasMatch(),
             qPrintable(proposed));
    // completeBaseName drops only the last ending: "mytrace.asc" gives "mytrace", and with the
    // expected "asc" it becomes "mytrace.asc" again. For an empty typed name the proposal is the
    // base.
    const QString base = typed.isEmpty() ? QFileInfo(proposed).completeBaseName()
                                         : QFileInfo(typed).completeBaseName();
    QCOMPARE(QFileInfo(opened).fileName(), base + QLatin1Char('.') + ending);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY(root->frame()->isLogging());
    QVERIFY(root->logger()->isOpen());
    // The log is switched off while the temporary folder still exists.
    root->frame()->button(1)->click();
    QVERIFY(!root->frame()->isLogging());
}

// The disk fills while the root box logs: its button goes off by itself and
// the user hears once which file stopped and why.
void SimulationFramesTest::loggingThatFailsLaterSwitchesOff()
{
    // Uses the block's own logger and a real file, with a limit on the file size in place of a
    // full disk.
    QTemporaryDir dir;
    const QString path = dir.filePath("root.asc");
    FrameRig rig;
    XBlock *root = rig.view->rootBlock();
    QStringList errors;
    SimulationFrame::setErrorReporter([&errors](const QString &text) { errors << text; });
    SimulationFrame::setLogFileChooser(
        [&path](const QString &, const QString &, const QString &) { return path; });
    root->frame()->button(1)->click();
    QVERIFY(root->frame()->isLogging());
    // The size right after opening, before any frame; the limit below builds on it, and the file
    // must not end up smaller.
    const qint64 opened = QFileInfo(path).size();
    QVERIFY(opened > 0);
    {
        // Leaves room for 4096 bytes more. Each of the 20000 frames needs at least one byte of
        // text, so the limit is sure to be reached. The limit object lives only for this block.
        FileSizeLimit limit(rlim_t(opened + 4096));
        for (int i = 0; i < 20000; ++i) {
            FrameDataWrapper frame = canFrame(i);
            root->deliverFrame(&frame, 0);
        }
    }
    // The failure shows up on the log's thread while the button belongs to the user interface, so
    // the change arrives a little later and has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!root->frame()->isLogging(), kTryTimeoutMs);
    QVERIFY(!root->isLogging());
    QVERIFY(!root->frame()->button(1)->isChecked());
    QVERIFY(!root->logger()->isOpen());
    // Lets any further message that is still queued arrive, so that the count below really proves
    // that the user was told once.
    QCoreApplication::processEvents();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(path), qPrintable(errors.first()));
    QVERIFY(QFileInfo(path).size() >= opened);
}

// CAN 1 and CAN 2 root boxes given one file: the second is refused with a
// message naming it, and may take the file once the first is done.
void SimulationFramesTest::twoBoxesOnOneFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("both.asc");
    // Each box has a project and a view of its own, so they have nothing but the file name in
    // common.
    FrameRig can1(BusCan1);
    FrameRig can2(BusCan2);
    QStringList errors;
    SimulationFrame::setErrorReporter([&errors](const QString &text) { errors << text; });
    SimulationFrame::setLogFileChooser(
        [&path](const QString &, const QString &, const QString &) { return path; });
    SimulationFrame *first = can1.view->rootBlock()->frame();
    SimulationFrame *second = can2.view->rootBlock()->frame();
    first->button(1)->click();
    QVERIFY(first->isLogging());
    second->button(1)->click();
    QVERIFY(!second->isLogging());
    QVERIFY(!second->button(1)->isChecked());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(path), qPrintable(errors.first()));
    // The refusal of the second box must not have stopped the first one's log.
    QVERIFY(first->isLogging());

    first->button(1)->click();
    // The first box's file is finished by its log's own thread.
    can1.view->rootBlock()->drainLog();
    second->button(1)->click();
    QVERIFY(second->isLogging());
    second->button(1)->click();
    // Still the one message from the refused try; the second try and the switching off brought no
    // new one.
    QCOMPARE(errors.size(), 1);
}

void SimulationFramesTest::proposedNamesDiffer()
{
    // Two boxes' buttons clicked within one second, dialogs cancelled.
    QTemporaryDir dir;
    WorkingFolder folder(dir.path());
    HomeFolder home(dir.path());
    FrameRig can1(BusCan1);
    FrameRig can2(BusCan2);
    QStringList proposals;
    // Notes each proposed name and then cancels, so no log is opened and no file is made. The
    // second name must therefore differ without the first one being found on disk.
    SimulationFrame::setLogFileChooser(
        [&proposals](const QString &, const QString &proposed, const QString &) {
            proposals << proposed;
            return QString();
        });
    can1.view->rootBlock()->frame()->button(1)->click();
    can2.view->rootBlock()->frame()->button(1)->click();
    QCOMPARE(proposals.size(), 2);
    QVERIFY2(proposals.first() != proposals.last(), qPrintable(proposals.join(' ')));
}

// The button is flat until the pointer is over it. The test sends the enter and leave events
// itself, so it needs neither a visible window nor a real pointer.
void SimulationFramesTest::flatButtonRaisesUnderThePointer()
{
    FlatButton button;
    QVERIFY(button.isFlat());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    QVERIFY(!button.isFlat());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    QVERIFY(button.isFlat());
}

CORVANE_TEST_CLASS(SimulationFramesTest);
#include "tst_simulationframes.moc"
