/*
 * Opens real main windows in the test process, works them through their menu actions against one
 * running bus engine, and compares titles, menus, boxes, saved files and decoded traffic. A modal
 * box blocks the call that raises it, so a test queues its answers first, triggers the action, and
 * then looks at what the answerer has seen. The engine, the settings and the temporary folder last
 * for the whole class, and the database manager and the window number pools are shared by the
 * process; cleanup() unloads the databases and empties the recent list between tests. To stand for
 * a restart of the program, a test lets one window go at the end of a scope and opens another on
 * the same file.
 */
#include "testregistry.h"
#include "projecttestsupport.h"
#include "busenginetestsupport.h"
#include "modalanswerer.h"
#include "timerorder.h"

#include <app/mainwindow.h>
#include <config/projectconfigdialog.h>
#include <config/sscreenconfigdialog.h>
#include <devicedialogs/connectdialog.h>
#include <devicedialogs/devtracedialog.h>
#include <devicedialogs/tprogressdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <device/framekeycache.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationrootframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xdialogobjselect.h>
#include <views/datawindow.h>
#include <views/graphicwindow.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>
#include <views/tvfilter.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMdiArea>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

#include <views/graphicwindowplot.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace BusEngineTestSupport;

namespace {

// Upper limit for waits on the engine, the device and queued menu updates. These waits end as soon
// as their condition holds, so a larger value costs time only when a test fails.
const int kTimeout = kTryTimeoutMs;
// How long the window waits for the device's reply to a reset (a coarse timer).
const int kResetWaitMs = 2000;

// cleanPath folds the ".." segments by text alone and leaves no slash at the end, which is why
// callers append names that start with "/".
QString demoFolder()
{
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
}

// Builds the smallest project the tests need through the program's own ProjectStore. The path
// comes back on success and an empty string when the save fails, so a result used directly as a
// path also carries the failure to the checks that follow.
QString writeProject(const QString &path, const QString &name, const QString &dbc = QString())
{
    // The folder is shared by the whole class and names such as bench.pelm and kept.pelm are used
    // by several tests, so what an earlier one saved there must go first.
    QFile::remove(path);
    ProjectStore store(QString{});
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(name);
    ProjectStoreNode *interfaces = root->child(QStringLiteral("Interfaces"));
    interfaces->child(QStringLiteral("CAN 1"))->setValue(QStringLiteral("1"));
    // Without a database no DBC entry is made at all. A given path is stored just as it was passed
    // in, absolute for the tests here.
    if (!dbc.isEmpty())
        interfaces->child(QStringLiteral("CAN 1"))->child(QStringLiteral("DBC"))->setValue(dbc);
    return store.save(&path) ? path : QString();
}

// Looks an action up by its object name, anywhere below the window. The result is null for an
// unknown name and callers use it unchecked, so renaming an action in the window means changing
// the strings here as well.
QAction *action(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The same lookup for menus. Tests ask for the menu's actions again after the recent list has
// changed instead of keeping old QAction pointers, since the entries may be rebuilt.
QMenu *menu(MainWindow &window, const char *name)
{
    return window.findChild<QMenu *>(QLatin1String(name));
}

// The bus constants serve as list positions: BusCan1 is 0, as the "0:EngineData" expected in
// checkDemoDecodes shows. An index outside the list gives a null window that is dereferenced at
// once, so pass bus constants only.
SimulationRootFrame *rootBox(MainWindow &window, int interfaceIndex)
{
    return qobject_cast<SimulationRootFrame *>(
        window.simulationWindows().value(interfaceIndex)->view()->rootBlock()->frame());
}

// The trace window of a root box, opened as from its menu.
TraceWindow *openTrace(SimulationRootFrame *box)
{
    // Goes through the box's own menu entry, found by its visible text, so the handling of the
    // menu is covered too. If no entry has that text nothing is opened here, and the lookup below
    // then gives callers a null they check.
    for (QAction *entry : box->menu()->actions()) {
        if (entry->text() == QLatin1String("Trace Window"))
            box->handleMenuAction(entry);
    }
    return qobject_cast<TraceWindow *>(box->window(SimulationFrame::TraceWindowKind));
}

// Picks the windows of one class out of a box's list and keeps their order. With MdiWindow as the
// type it returns the whole list, which some tests use to show that a box has no window of any
// kind.
template <typename Window>
QList<Window *> windowsOf(SimulationRootFrame *box)
{
    QList<Window *> found;
    for (MdiWindow *window : box->windows()) {
        if (auto *typed = qobject_cast<Window *>(window))
            found.append(typed);
    }
    return found;
}

// The time of the newest point of a curve; -1 without points.
double lastPointTime(const GraphicWindow *window, const QString &key)
{
    // A missing curve and an empty one both give -1, so in "later than before" comparisons the
    // first point to arrive already counts as progress.
    const QCPGraph *curve = window->curve(key);
    if (!curve || curve->data()->isEmpty())
        return -1;
    // The plot's data container keeps its points sorted by key, and the key is the time, so the
    // last element is the newest. Stepping back from constEnd() needs the container to be filled,
    // which the check above ensures.
    return (curve->data()->constEnd() - 1)->key;
}

// Chooses the row of a name in a picker's tree, as the user would, once the
// picker's modal loop runs; rejects the picker when the tree has no such row.
void chooseInPickerSoon(XDialogObjSelect *picker, const QString &name)
{
    // The timer fires with the first turn of the event loop, which by then is the picker's own
    // modal loop. With the picker as context object, the call is dropped if the picker is
    // destroyed first.
    QTimer::singleShot(0, picker, [picker, name] {
        QAbstractItemModel *model = picker->treeView()->model();
        // Searches all levels from the first row and stops at one hit. The match is exact, so
        // "Engine" does not find "EngineSpeed". A view without a model is treated like a name that
        // was not found.
        const QModelIndexList found =
            model ? model->match(model->index(0, 0), Qt::DisplayRole, name, 1,
                                 Qt::MatchExactly | Qt::MatchRecursive)
                  : QModelIndexList();
        // Rejecting ends the modal loop, so a missing row shows up as a failed row count in the
        // test and not as a hang.
        if (found.isEmpty()) {
            picker->reject();
            return;
        }
        picker->treeView()->setCurrentIndex(found.first());
        picker->accept();
    });
}

// Hidden entries are listed too. Where a menu may keep hidden actions, as in
// recentFileThatIsGoneIsToldAndLeavesTheList, filter by isVisible() instead.
QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    for (const QAction *entry : menu->actions())
        texts << entry->text();
    return texts;
}

// The link to the engine comes up some time after the window has opened. Tests that start the bus
// or reset the device wait here first, because without a device those actions raise boxes of their
// own.
bool waitForDevice(MainWindow &window)
{
    return QTest::qWaitFor([&] { return window.project()->deviceConnected() == 1; }, kTimeout);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and cleanup() after each data row
// as well as after each plain test. A slot named with _data fills the table for its partner; the
// column names there and the QFETCH names must agree exactly.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void formAndTitle();
    void runActionsFollowRunState_data();
    void runActionsFollowRunState();
    void startWithoutDeviceRunsConnectDialog();
    void modalAnswererAnswersEveryShowing_data();
    void modalAnswererAnswersEveryShowing();
    void recentProjectsNewestFirst();
    void recentListHoldsOneEntryPerFile_data();
    void recentListHoldsOneEntryPerFile();
    void recentFileThatIsGoneIsToldAndLeavesTheList();
    void openRecentAsksToSaveChanges();
    void projectNameReachesTheTitleWithOkOnly_data();
    void projectNameReachesTheTitleWithOkOnly();
    void closeQuestion_data();
    void closeQuestion();
    void closeWithoutAskingSavesNothing_data();
    void closeWithoutAskingSavesNothing();
    void deviceResetWithoutDevice();
    void deviceResetAcknowledged();
    void deviceResetUnanswered();
    void windowsOnDemand();
    void browserGetsDatabaseAsOnlyArgument();
    void missingBrowserIsReported();
    void demoProjectDecodesTrafficAfterStart();
    void nonProjectFileIsNeverOpened_data();
    void nonProjectFileIsNeverOpened();
    void nonProjectFileOnTheCommandLine();
    void newProjectHasNoDatabasesOfTheOldOne();
    void demoSavedAsElsewhereDecodesAsBefore();
    void windowSettingsComeBackAfterSaveAndReopen();
    void windowsReceiveWhateverTabIsShown();
    void dataWindowPicksSignalsOfItsBus_data();
    void dataWindowPicksSignalsOfItsBus();
    void windowMenuListsWindowsOfShownInterface();
    void everySaveSavesWhatSaveSaves_data();
    void everySaveSavesWhatSaveSaves();
    void saveAsMovesTheProject();
    void saveAsNamedWithoutEndingIsAProjectFile();
    void windowsWithoutSignalsComeBackWithTheirNumbers_data();
    void windowsWithoutSignalsComeBackWithTheirNumbers();

private:
    // Starts the project and waits until every bus of the demo decodes.
    void checkDemoDecodes(MainWindow &window);
    // Names may contain a subfolder, as "elsewhere/renamed.pelm" does, but the folder is not
    // created here; the caller has to make it.
    QString projectPath(const QString &name) const { return m_dir.filePath(name); }
    // The caller owns the window. Letting the pointer go destroys the window inside the running
    // process, while singletons such as the database manager stay as they are.
    std::unique_ptr<MainWindow> openWindow(const QString &path) { return openMainWindow(path); }

    // Holds the project files of the class and is deleted with the test object. Files stay from
    // one test to the next, so a test that needs a name unused removes it first.
    QTemporaryDir m_dir;
    // Made in initTestCase and dropped in cleanupTestCase, so the program's settings are replaced
    // for just as long as the tests run.
    std::unique_ptr<TestSettings> m_settings;
    // One process serves the whole class. A test that stops or redirects it has to put things
    // back, or the tests after it find no device.
    EngineProcess m_engine;
};

void MainWindowTest::initTestCase()
{
    // The settings object has to exist before the engine's port can be written into it, and both
    // have to be in place before the first window opens.
    m_settings = std::make_unique<TestSettings>();
    // The engine plays its demo scenario: the demo project test decodes it.
    QVERIFY2(m_engine.start({}), "our bus engine did not start");
    // A window takes its port from the settings while it opens.
    // startWithoutDeviceRunsConnectDialog relies on that: it changes the port back right after
    // opening, and its window still has no device.
    m_settings->pointAt(m_engine.port());
}

void MainWindowTest::cleanupTestCase()
{
    // Any text that stop() returns fails the class and is printed by the comparison. The settings
    // are then released by the member's destructor, since a failed QCOMPARE leaves the function
    // before the reset.
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void MainWindowTest::cleanup()
{
    // Databases belong to the process-wide manager and outlive the window that loaded them. Left
    // in place they would let a later test find a DBC its own project does not name.
    for (int bus = BusCan1; bus <= BusCan2; ++bus)
        DataBaseManager::instance()->unloadDbc(bus);
    DataBaseManager::instance()->unloadAll();
    // Opening a project adds to this list, and several tests compare it as a whole, so it has to
    // be empty when the next test starts.
    m_settings->set(QStringLiteral("recentProject"), QStringList());
}

void MainWindowTest::formAndTitle()
{
    const QString path = writeProject(projectPath(QStringLiteral("bench.pelm")), QStringLiteral("Bench"));
    auto window = openWindow(path);
    QCOMPARE(window->windowTitle(), QStringLiteral("Corvane: Bench"));

    // Three quarters of the available height, 850:600.
    const int height = 3 * window->screen()->availableGeometry().height() / 4;
    // Integer arithmetic, multiplied before divided: 1080 available pixels give 3 * 1080 / 4 = 810
    // high and 810 * 850 / 600 = 1147 wide. Dividing 850 by 600 first would give 1 and a square
    // window.
    QCOMPARE(window->size(), QSize(height * 850 / 600, height));

    QCOMPARE(window->centralWidget(), window->findChild<QMdiArea *>(QStringLiteral("mdiArea")));
    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    // Pause is in the Action menu only; the tool bar ends with the
    // interface selector, a separator and Device Reset.
    const QList<QAction *> tools = toolBar->actions();
    QVERIFY(!tools.contains(action(*window, "actionPause_pelui")));
    QVERIFY(menu(*window, "menuAction")->actions().contains(action(*window, "actionPause_pelui")));
    QCOMPARE(tools.last(), action(*window, "actionDeviceReset"));
    QVERIFY(tools.at(tools.size() - 2)->isSeparator());
    // A widget put on a tool bar is wrapped in an action, so the combo box is reached by asking
    // the bar which widget belongs to the third action from the end.
    QVERIFY(qobject_cast<QComboBox *>(toolBar->widgetForAction(tools.at(tools.size() - 3))));
    QCOMPARE(action(*window, "actionStart_pelui")->shortcut(), QKeySequence(Qt::Key_F9));
    QCOMPARE(action(*window, "actionStop_pelui")->shortcut(), QKeySequence(Qt::Key_Escape));
    QVERIFY(!action(*window, "actionStart_pelui")->icon().isNull());
    // rootBox and checkDemoDecodes index this list with the bus constants, so its length and order
    // are part of what the other tests rest on.
    QCOMPARE(window->simulationWindows().size(), 6);
}

void MainWindowTest::runActionsFollowRunState_data()
{
    // The states are set one after the other and the three flags are compared only after the last,
    // so a row can describe how a state is reached as well as the state itself.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<bool>("stop");
    // Goes through running first. A new window is already stopped, so setting 0 alone would pass
    // even if the actions did not react.
    QTest::newRow("stopped") << QList<int>{1, 0} << true << false << false;
    QTest::newRow("running") << QList<int>{1} << false << true << true;
    QTest::newRow("paused") << QList<int>{1, 2} << true << false << true;
    // 7 is none of the states the other rows use. Coming after 1, it has to leave the actions as
    // running set them: Start off, Pause and Stop on.
    QTest::newRow("unknown state changes nothing") << QList<int>{1, 7} << false << true << true;
}

void MainWindowTest::runActionsFollowRunState()
{
    QFETCH(QList<int>, states);
    QFETCH(bool, start);
    QFETCH(bool, pause);
    QFETCH(bool, stop);

    auto window = openWindow(QString());
    QVERIFY(action(*window, "actionStart_pelui")->isEnabled());
    QVERIFY(!action(*window, "actionPause_pelui")->isEnabled());
    QVERIFY(!action(*window, "actionStop_pelui")->isEnabled());
    // The state is set straight on the project, so no device is needed and only the link from run
    // state to actions is exercised.
    for (int state : states)
        window->project()->setRunState(state);
    QCOMPARE(action(*window, "actionStart_pelui")->isEnabled(), start);
    QCOMPARE(action(*window, "actionPause_pelui")->isEnabled(), pause);
    QCOMPARE(action(*window, "actionStop_pelui")->isEnabled(), stop);
}

void MainWindowTest::startWithoutDeviceRunsConnectDialog()
{
    // A link that finds no engine: the device stays closed.
    m_settings->set(QStringLiteral("remoteServerPort"), 1);
    auto window = openWindow(QString());
    // The window has already taken its port. Setting the engine's port back here, before the first
    // check that can return early, keeps a failure in this test from leaving later ones without a
    // device.
    m_settings->pointAt(m_engine.port());
    ModalAnswerer answers;
    // Has to be queued before the trigger: trigger() does not return until the connect dialog is
    // closed.
    answers.then(ModalAnswerer::reject());
    action(*window, "actionStart_pelui")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.seenClasses, QStringList{QStringLiteral("ConnectDialog")});
    // Giving up on the connection must not leave the project half started, so the run state and
    // both actions have to be as they were before the click.
    QCOMPARE(window->project()->runState(), int(IProject::Stopped));
    QVERIFY(action(*window, "actionStart_pelui")->isEnabled());
    QVERIFY(!action(*window, "actionStop_pelui")->isEnabled());
}

void MainWindowTest::recentProjectsNewestFirst()
{
    // Five projects are opened and the list is expected to hold four, so A, the oldest, has to
    // drop out.
    QStringList paths;
    for (const char *name : {"A", "B", "C", "D", "E"})
        paths << writeProject(projectPath(QLatin1String(name) + QStringLiteral(".pelm")), QLatin1String(name));
    auto window = openWindow(paths.first());
    ModalAnswerer answers;
    // Starts at B because A was given to the window when it was opened.
    for (const QString &path : paths.mid(1)) {
        answers.then(ModalAnswerer::chooseFile(path));
        action(*window, "actionOpen_Project")->trigger();
        QCOMPARE(answers.stuck, QStringList());
        QCOMPARE(window->project()->filePath(), path);
    }
    // Opened in the order A, B, C, D, E, so the list reads E, D, C, B.
    QCOMPARE(window->recentProjects(),
             (QStringList{paths.at(4), paths.at(3), paths.at(2), paths.at(1)}));
    const QList<QAction *> entries = menu(*window, "menu_Recent")->actions();
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.first()->text(), QStringLiteral("E.pelm"));

    // Choosing C moves it to the front.
    entries.at(2)->trigger();
    QCOMPARE(window->project()->filePath(), paths.at(2));
    // From E, D, C, B the choice of C gives C, E, D, B: the entry is moved, not added a second
    // time, and nothing drops off the end.
    QCOMPARE(window->recentProjects(),
             (QStringList{paths.at(2), paths.at(4), paths.at(3), paths.at(1)}));

    // The entry of the open project does nothing.
    IProject *open = window->project();
    menu(*window, "menu_Recent")->actions().first()->trigger();
    // Comparing the pointers shows that the project was not loaded again; opening another file
    // puts a new object in place, as saveAsMovesTheProject checks.
    QCOMPARE(window->project(), open);
    QVERIFY(answers.allAnswered());
}

void MainWindowTest::recentListHoldsOneEntryPerFile_data()
{
    QTest::addColumn<QString>("firstName");
    // A relative name is looked up from the current folder, which the test sets to the temporary
    // folder before it opens the window.
    QTest::newRow("relative to the folder the program started in") << QStringLiteral("bench.pelm");
    QTest::newRow("with dot segments") << QStringLiteral("./sub/../bench.pelm");
    QTest::newRow("through a link") << QStringLiteral("link.pelm");
}

// The program is started with one form of the project's path, then the
// project is opened again by its plain absolute path.
void MainWindowTest::recentListHoldsOneEntryPerFile()
{
    QFETCH(QString, firstName);
    const QString path = writeProject(projectPath(QStringLiteral("bench.pelm")), QStringLiteral("Bench"));
    // The path "./sub/../bench.pelm" is walked by the file system, which needs "sub" to exist even
    // though the path leaves it again.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    // QFile::link fails when the name is taken, and the test runs once for each row in the same
    // folder.
    QFile::remove(projectPath(QStringLiteral("link.pelm")));
    QVERIFY(QFile::link(path, projectPath(QStringLiteral("link.pelm"))));
    // The canonical path is the common form of all three spellings. It also resolves links in the
    // temporary folder's own path, which comparing with the plain path would trip over.
    const QString entry = QFileInfo(path).canonicalFilePath();
    const QString startFolder = QDir::currentPath();
    // The current folder belongs to the whole process. The guard puts it back even when a check
    // leaves the test early.
    const auto backHome = qScopeGuard([&startFolder] { QDir::setCurrent(startFolder); });
    QVERIFY(QDir::setCurrent(m_dir.path()));

    auto window = openWindow(firstName);
    QCOMPARE(window->recentProjects(), QStringList{entry});
    QVERIFY(QFileInfo(window->recentProjects().first()).isAbsolute());
    // Its entry is the project already open.
    IProject *open = window->project();
    menu(*window, "menu_Recent")->actions().first()->trigger();
    QCOMPARE(window->project(), open);

    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(path));
    action(*window, "actionOpen_Project")->trigger();
    QVERIFY(answers.allAnswered());
    // Both sides are made canonical because the project may keep the path in the form it was
    // opened with; only the list entry has to be in the canonical form.
    QCOMPARE(QFileInfo(window->project()->filePath()).canonicalFilePath(), entry);
    QCOMPARE(window->recentProjects(), QStringList{entry});
    // Valid from any folder.
    QVERIFY(QDir::setCurrent(startFolder));
    // The entry's text is just the file name, as in "E.pelm"; the full path that is opened sits in
    // the action's data. An absolute path there does not depend on the current folder.
    QCOMPARE(menu(*window, "menu_Recent")->actions().first()->data().toString(), entry);
}

void MainWindowTest::recentFileThatIsGoneIsToldAndLeavesTheList()
{
    const QString kept = writeProject(projectPath(QStringLiteral("kept.pelm")), QStringLiteral("Kept"));
    const QString gone = writeProject(projectPath(QStringLiteral("gone.pelm")), QStringLiteral("Gone"));
    // Written before the window opens so that its menu starts with both entries, the one about to
    // vanish in front.
    m_settings->set(QStringLiteral("recentProject"), QStringList{gone, kept});
    auto window = openWindow(QString());
    // Deleted only now, after the menu was built, so that the entry is still there to be chosen.
    QVERIFY(QFile::remove(gone));

    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    IProject *open = window->project();
    menu(*window, "menu_Recent")->actions().first()->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.seenClasses, QStringList{QStringLiteral("QMessageBox")});
    QVERIFY2(answers.seenTexts.first().contains(QDir::toNativeSeparators(gone)),
             qPrintable(answers.seenTexts.first()));
    // The open project stays: the missing file is noticed before anything is closed.
    QCOMPARE(window->project(), open);
    QCOMPARE(window->recentProjects(), QStringList{kept});
    // Only visible entries are compared, since the menu may keep a hidden action for a row it no
    // longer needs.
    QStringList shown;
    for (const QAction *entry : menu(*window, "menu_Recent")->actions()) {
        if (entry->isVisible())
            shown << entry->text();
    }
    QCOMPARE(shown, QStringList{QStringLiteral("kept.pelm")});
}

void MainWindowTest::projectNameReachesTheTitleWithOkOnly_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("ok") << int(QDialogButtonBox::Ok) << QStringLiteral("Renamed");
    QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("Bench");
}

void MainWindowTest::projectNameReachesTheTitleWithOkOnly()
{
    QFETCH(int, button);
    QFETCH(QString, name);
    auto window = openWindow(writeProject(projectPath(QStringLiteral("bench.pelm")), QStringLiteral("Bench")));
    QString shownNext;
    ModalAnswerer answers;
    // Both rows type the same new name and differ only in the button. With Cancel the typed text
    // must reach neither the title nor the project.
    answers.then([button](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("projectName"))->setText(QStringLiteral("Renamed"));
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::StandardButton(button))
            ->click();
    });
    action(*window, "actionProject_Settings")->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("Corvane: ") + name);
    QCOMPARE(window->project()->projectName(), name);

    // Opens the settings again and reads the field as it is first shown. After Cancel it has to
    // say "Bench": a dialog that kept the typed text would hand "Renamed" to the next Ok.
    answers.then([&shownNext](QWidget *dialog) {
        shownNext = dialog->findChild<QLineEdit *>(QStringLiteral("projectName"))->text();
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
    action(*window, "actionProject_Settings")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(shownNext, name);
    QCOMPARE(window->project()->projectName(), name);
    QCOMPARE(window->windowTitle(), QStringLiteral("Corvane: ") + name);
}

void MainWindowTest::modalAnswererAnswersEveryShowing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("one dialog shown twice") << QStringLiteral("kept");
    QTest::newRow("a new dialog at the address of the last") << QStringLiteral("stack");
    QTest::newRow("a dialog up before the answerer") << QStringLiteral("before");
}

void MainWindowTest::modalAnswererAnswersEveryShowing()
{
    QFETCH(QString, how);
    // Held by pointer because the last case has to create the answerer after its dialog is already
    // up.
    std::unique_ptr<ModalAnswerer> answers;
    if (how == QLatin1String("kept")) {
        answers = std::make_unique<ModalAnswerer>();
        // The same object is run three times. An answerer that remembered a dialog as done would
        // leave the second exec() waiting.
        QDialog kept;
        for (int i = 0; i < 3; ++i) {
            answers->then(ModalAnswerer::reject());
            QCOMPARE(kept.exec(), int(QDialog::Rejected));
        }
    } else if (how == QLatin1String("stack")) {
        // A new dialog is made in each round, normally at the address of the one just destroyed,
        // so telling dialogs apart by address would take it for one already answered.
        answers = std::make_unique<ModalAnswerer>();
        for (int i = 0; i < 3; ++i) {
            answers->then(ModalAnswerer::reject());
            QDialog onStack; // the same address each time round
            QCOMPARE(onStack.exec(), int(QDialog::Rejected));
        }
    } else {
        // show() on a modal dialog returns at once and runs no loop of its own, so the dialog is
        // up before the answerer exists and the wait below has to turn the event loop.
        QDialog early;
        early.setModal(true);
        early.show();
        answers = std::make_unique<ModalAnswerer>();
        answers->then(ModalAnswerer::reject());
        QTRY_VERIFY_WITH_TIMEOUT(!early.isVisible(), kTimeout);
    }
    QVERIFY(answers->allAnswered());
    QCOMPARE(answers->stuck, QStringList());
}

void MainWindowTest::openRecentAsksToSaveChanges()
{
    const QString first = writeProject(projectPath(QStringLiteral("first.pelm")), QStringLiteral("First"));
    const QString second = writeProject(projectPath(QStringLiteral("second.pelm")), QStringLiteral("Second"));
    // Opening the second project puts it in front of this entry, so the first one is at position 1
    // when the test picks it.
    m_settings->set(QStringLiteral("recentProject"), QStringList{first});
    auto window = openWindow(second);
    // Writing a value into the store is enough to mark the project as changed, and without a
    // change no question would come.
    window->project()->projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("42"));
    QVERIFY(window->project()->isModified());

    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::Cancel));
    IProject *open = window->project();
    menu(*window, "menu_Recent")->actions().at(1)->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.seenTexts, QStringList{QStringLiteral("Do you want to save this project?")});
    // Cancel has to stop the switch altogether: the same project object stays open and its change
    // is still unsaved.
    QCOMPARE(window->project(), open);
    QVERIFY(window->project()->isModified());
}

void MainWindowTest::closeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("closes");
    QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("discard closes") << int(QMessageBox::Discard) << true << true;
    QTest::newRow("save writes and closes") << int(QMessageBox::Save) << true << true;
    // Without a file Save has to ask for a name. When that dialog is cancelled nothing was saved,
    // so the window must not close and lose the settings.
    QTest::newRow("a cancelled save keeps the window") << int(QMessageBox::Save) << false << false;
}

void MainWindowTest::closeQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, withFile);
    QFETCH(bool, closes);

    const QString path = withFile ? writeProject(projectPath(QStringLiteral("close.pelm")), QStringLiteral("Close"))
                                  : QString();
    auto window = openWindow(path);
    // The window has to be on screen first, or the visibility check after close() would say
    // nothing.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The value serves twice: it marks the project as changed so that the question comes, and it
    // is what the test looks for in the file afterwards.
    window->project()->projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("77"));

    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::StandardButton(answer)));
    if (!withFile)
        answers.then(ModalAnswerer::reject()); // the save dialog
    // close() returns after the question, and the save dialog if there is one, has been answered;
    // its result is false when the window refused to close.
    const bool closed = window->close();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.seenTexts.first(),
             QStringLiteral("The running project is going to be closed, current settings will be lost.<br>"
                            "Do you want to save the settings?"));
    QCOMPARE(closed, closes);
    QCOMPARE(window->isVisible(), !closes);
    // The file is read afresh from disk. 77 may be there only after Save; Discard and Cancel both
    // have to leave it out.
    if (withFile) {
        const QSettings file(path, QSettings::IniFormat);
        const bool saved = file.value(QStringLiteral("Global/MsgPerTrace")).toString() == QLatin1String("77");
        QCOMPARE(saved, answer == QMessageBox::Save);
    }
}

// TERM, INT and HUP: the window closes whatever box is open at that moment,
// asks nothing more, and the changed project is not written.
void MainWindowTest::closeWithoutAskingSavesNothing_data()
{
    QTest::addColumn<QString>("openBox"); // what the user started before the signal
    QTest::newRow("nothing open") << QString();
    QTest::newRow("the quit question open") << QStringLiteral("close");
    // Other than "close", the value is the object name of the action that raises the box, so a new
    // row with another action needs no change in the test.
    QTest::newRow("the save question of New Project open") << QStringLiteral("actionNew_Project");
}

void MainWindowTest::closeWithoutAskingSavesNothing()
{
    QFETCH(QString, openBox);
    const QString path = writeProject(projectPath(QStringLiteral("signal.pelm")), QStringLiteral("Signal"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes are kept for comparison at the end; comparing single settings would miss a file
    // that was rewritten with the same values.
    const QByteArray original = file.readAll();
    file.close();
    auto window = openWindow(path);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->project()->projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("77"));

    // The signal comes while the box is up: it is taken in the box's loop.
    QStringList boxes;
    QTimer watch;
    MainWindow *shown = window.get();
    // Runs every 10 ms, also inside the loop of an open message box, which is how the close gets
    // in while the box is up. The texts are collected without repeats: one box seen on several
    // ticks counts once, while a further question with other words would count as a second.
    connect(&watch, &QTimer::timeout, this, [&boxes, shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (!boxes.contains(box->text()))
                boxes << box->text();
            shown->closeWithoutAsking();
        }
    });
    watch.start(10);
    // The first two branches return only after their box is gone, which the timer brings about.
    // With nothing open the close is called directly.
    if (openBox == QLatin1String("close"))
        window->close();
    else if (!openBox.isEmpty())
        action(*window, qPrintable(openBox))->trigger();
    else
        window->closeWithoutAsking();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kTryTimeoutMs);
    watch.stop();

    // One box at most: the one the user had raised. A second text would mean that the close asked
    // something itself.
    QCOMPARE(boxes.size(), openBox.isEmpty() ? 0 : 1);
    QVERIFY(window->project());
    // Still marked as changed: the value 77 was neither written nor taken back on the way out.
    QVERIFY(window->project()->isModified());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
}

void MainWindowTest::deviceResetWithoutDevice()
{
    // As in startWithoutDeviceRunsConnectDialog, only this window is opened against a port without
    // the engine, and the shared setting is put right straight after.
    m_settings->set(QStringLiteral("remoteServerPort"), 1);
    auto window = openWindow(QString());
    m_settings->pointAt(m_engine.port());
    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::Cancel));
    action(*window, "actionDeviceReset")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.seenTexts, QStringList{QStringLiteral("The device has not been connected.")});
}

void MainWindowTest::deviceResetAcknowledged()
{
    auto window = openWindow(QString());
    QVERIFY(waitForDevice(*window));
    ModalAnswerer answers;
    // Only the question gets an answer. The progress dialog is expected to go away by itself,
    // which the check for an active modal widget at the end confirms.
    answers.then(ModalAnswerer::press(QMessageBox::Yes));
    action(*window, "actionDeviceReset")->trigger();
    // The engine acknowledges: the one-second wait, and no complaint after
    // the two seconds of the reset wait.
    QVERIFY(QTest::qWaitFor([&] { return answers.seenClasses.contains(QLatin1String("TProgressDialog")); }, kTimeout));
    // The complaint would come from a coarse timer of this length inside the window. kResetWaitMs
    // therefore has to match the window's own wait; with a shorter one the list below could be
    // compared before a late complaint had its chance.
    QVERIFY(CorvaneTest::timersStartedBeforeFired(kResetWaitMs, Qt::CoarseTimer));
    QCOMPARE(answers.seenClasses,
             (QStringList{QStringLiteral("QMessageBox"), QStringLiteral("TProgressDialog")}));
    QVERIFY(!QApplication::activeModalWidget());
}

void MainWindowTest::deviceResetUnanswered()
{
    auto window = openWindow(QString());
    QVERIFY(waitForDevice(*window));
    // A stopped engine keeps its connection but answers nothing.
    QCOMPARE(::kill(pid_t(m_engine.pid()), SIGSTOP), 0);
    // The engine serves the whole class, so it has to run again even when a check below leaves the
    // test early; while stopped it would answer no later test either.
    auto resume = qScopeGuard([this] { ::kill(pid_t(m_engine.pid()), SIGCONT); });
    ModalAnswerer answers;
    // Two answers in order: Yes to the reset question, then Ok to the complaint, which comes only
    // after the reset wait has run out.
    answers.then(ModalAnswerer::press(QMessageBox::Yes));
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    action(*window, "actionDeviceReset")->trigger();
    // The action returns before the complaint appears, so the test waits for the second answer to
    // be used. kTimeout has to be longer than kResetWaitMs for that.
    QVERIFY(QTest::qWaitFor([&] { return answers.allAnswered(); }, kTimeout));
    QCOMPARE(answers.seenTexts.last(),
             QStringLiteral("There is no response from the device, maybe you connect with one which "
                            "doesn't support reset command."));
    QVERIFY(!answers.seenClasses.contains(QLatin1String("TProgressDialog")));
}

void MainWindowTest::windowsOnDemand()
{
    auto window = openWindow(QString());
    IProject *project = window->project();
    ProjectStoreNode *root = project->projectStore()->root();
    // Taken before the window is asked for. The entry in the store must come with the first
    // request, so a project whose user never opened the window does not carry it.
    QStringList before;
    root->childNames(before);
    QVERIFY(!before.contains(QLatin1String("DiagnosticWindow")));

    project->showDiagnosticWindow();
    DiagnosticWindow *diagnostic = project->diagnosticWindow();
    QVERIFY(diagnostic);
    project->showDiagnosticWindow();
    // Asking twice gives the same diagnostic window, in contrast to the device trace below, where
    // two requests give two dialogs.
    QCOMPARE(project->diagnosticWindow(), diagnostic);
    QStringList after;
    root->childNames(after);
    QVERIFY(after.contains(QLatin1String("DiagnosticWindow")));

    // Every device trace request adds one more dialog.
    const QList<QAction *> actions = window->actions();
    QAction *devTrace = nullptr;
    // Found by its shortcut among the actions added to the window itself; the shortcut is thereby
    // checked as well.
    for (QAction *action : actions) {
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+Shift+R")))
            devTrace = action;
    }
    QVERIFY(devTrace);
    devTrace->trigger();
    DevTraceDialog *first = project->latestDevTrace();
    devTrace->trigger();
    DevTraceDialog *second = project->latestDevTrace();
    QVERIFY(first && second && first != second);
    // findChildren searches all levels, so this also shows that both dialogs belong to the window
    // and go when it goes.
    QCOMPARE(window->findChildren<DevTraceDialog *>().size(), 2);
    QVERIFY(first->isVisible() && second->isVisible() && !second->isModal());

    project->showScreenConfig();
    QVERIFY(project->screenConfig() && project->screenConfig()->isVisible());
}

void MainWindowTest::browserGetsDatabaseAsOnlyArgument()
{
    // A stand-in browser on the PATH records its arguments.
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("args.txt"));
    // The script takes the very name the window starts, so it is found in place of the real
    // browser.
    const QString script = bin.filePath(QString::fromLatin1(MainWindow::DbBrowserProgram));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes one argument to a line, so a file name split at its blanks would give several
        // lines. The list goes to a temporary name and is moved into place when complete: the test
        // waits only for the file to exist and would otherwise be able to read half of it.
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                                  "mv '%1.tmp' '%1'\n").arg(record).toUtf8());
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });

    // A file name a shell would take apart.
    const QString dbc = m_dir.filePath(QStringLiteral("body; rm -rf x $(y).dbc"));
    QVERIFY(QFile::copy(demoFolder() + QStringLiteral("/powertrain_can1.dbc"), dbc));
    const QString path = writeProject(projectPath(QStringLiteral("browse.pelm")), QStringLiteral("Browse"), dbc);
    auto window = openWindow(path);
    // The browser is handed the database loaded for the channel, so without this check a failed
    // load would look like a fault in starting the program.
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan1));
    action(*window, "actionDB_Editor")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), kTimeout);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), dbc + QLatin1Char('\n'));
}

void MainWindowTest::missingBrowserIsReported()
{
    const QByteArray oldPath = qgetenv("PATH");
    // The whole PATH is replaced so that an installed browser cannot be found either. The guard
    // below brings it back for the rest of the process.
    qputenv("PATH", "/nonexistent");
    auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
    auto window = openWindow(QString());
    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    action(*window, "actionLavorin")->trigger();
    QVERIFY(answers.allAnswered());
    QVERIFY2(answers.seenTexts.value(0).startsWith(QLatin1String("Lavorin has not been found")),
             qPrintable(answers.seenTexts.value(0)));
}

void MainWindowTest::demoProjectDecodesTrafficAfterStart()
{
    // The demo's databases are named relative to the project file.
    auto window = openWindow(demoFolder() + QStringLiteral("/demo.pelm"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Corvane: Corvane Demo"));
    DataBaseManager *registry = DataBaseManager::instance();
    // One check for each kind of database the demo names: DBC for both CAN buses, LDF for LIN and
    // FIBEX for FlexRay. A path resolved against the wrong folder shows here, before any traffic
    // is awaited.
    QVERIFY(registry->dbcFile(BusCan1));
    QVERIFY(registry->dbcFile(BusCan2));
    QVERIFY(registry->ldfFile(BusLin1));
    QVERIFY(registry->fibexModel(BusFlexRay1));
    checkDemoDecodes(*window);
}

// A failed check in here returns only from this helper and not from the test that called it, so
// call it as a test's last step.
void MainWindowTest::checkDemoDecodes(MainWindow &window)
{
    QVERIFY(waitForDevice(window));
    // Every channel's lamp is on.
    for (int i = BusCan1; i <= BusAll; ++i)
        QVERIFY(!rootBox(window, i)->deviceDisconnected());
    // Declared before the receiver and so destroyed after it: by the time the list goes, no
    // connection is left that could append to it.
    QStringList names;
    // Returns a slot for one interface that notes frames as "index:name", for example
    // "0:EngineData". The index is copied into the slot, so the four connections stay apart; a
    // frame that comes without data is passed over.
    auto collect = [&names](int interfaceIndex) {
        return [&names, interfaceIndex](FrameDataWrapper wrapper) {
            if (wrapper.data)
                names.append(QStringLiteral("%1:%2").arg(interfaceIndex).arg(wrapper.data->name));
        };
    };
    // The frames come queued from the dispatcher's thread; those still on
    // their way when this returns go with the receiver, not to a list that
    // is gone.
    QObject receiver;
    const QList<SimulationWindow *> windows = window.simulationWindows();
    for (int i : {BusCan1, BusCan2, BusLin1, BusFlexRay1})
        connect(windows.at(i)->view()->rootBlock(), &XBlock::recvFrame, &receiver, collect(i), Qt::QueuedConnection);

    action(window, "actionStart_pelui")->trigger();
    QCOMPARE(window.project()->runState(), int(IProject::Running));
    // One frame name per bus, so a single bus that does not decode is enough to let the wait run
    // out. The prefix also shows that the frame reached the box of its own interface.
    QTRY_VERIFY_WITH_TIMEOUT(names.contains(QLatin1String("0:EngineData"))
                                 && names.contains(QLatin1String("1:TrailerStatus"))
                                 && names.contains(QLatin1String("2:DoorStatus"))
                                 && names.contains(QLatin1String("4:VehicleDynamics")),
                             kTimeout);
    action(window, "actionStop_pelui")->trigger();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

void MainWindowTest::nonProjectFileIsNeverOpened_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a text file") << QByteArray("Notes of the test drive\nline two\n");
    // The length is given because the bytes contain zeros, at which a plain literal would end. The
    // literal is split after the first escape because the E that follows is a hex digit and would
    // be read as part of it.
    QTest::newRow("a binary file") << QByteArray("\x7f" "ELF\x02\x01\x00\x00\xff\xfe", 10);
    // A well-formed settings file, so being readable as one is not enough to be taken for a
    // project.
    QTest::newRow("settings of another program") << QByteArray("[General]\ncolour=blue\n");
    // The file exists but holds nothing. That differs from a path with no file behind it, which
    // nonProjectFileOnTheCommandLine shows does open.
    QTest::newRow("an empty file") << QByteArray();
}

// The file is refused with a message; the open project stays, and a later
// save writes the project's own file, never the refused one.
void MainWindowTest::nonProjectFileIsNeverOpened()
{
    QFETCH(QByteArray, content);
    const QString project = writeProject(projectPath(QStringLiteral("kept.pelm")), QStringLiteral("Kept"));
    const QString other = projectPath(QStringLiteral("other.pelm"));
    {
        // The inner scope closes the file, which writes its content out before the window reads
        // it.
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    auto window = openWindow(project);
    IProject *open = window->project();

    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(other));
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    action(*window, "actionOpen_Project")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.stuck, QStringList());
    // The file dialog and the refusal, in that order, which is why the text is looked for at
    // position 1.
    QCOMPARE(answers.seenTexts.size(), 2);
    QVERIFY2(answers.seenTexts.at(1).contains(QLatin1String("cannot be opened as a project")),
             qPrintable(answers.seenTexts.at(1)));
    QCOMPARE(window->project(), open);
    QCOMPARE(window->project()->filePath(), project);
    // The refused file must not enter the list either, or it would be offered again at the next
    // start.
    QCOMPARE(window->recentProjects(), QStringList{project});

    // A change to save, so that the file written below can be told from the one written at the
    // start.
    window->project()->projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("33"));
    action(*window, "actionSave")->trigger();
    QFile file(other);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    QCOMPARE(QSettings(project, QSettings::IniFormat).value(QStringLiteral("Global/MsgPerTrace")).toString(),
             QStringLiteral("33"));
}

void MainWindowTest::nonProjectFileOnTheCommandLine()
{
    const QString other = projectPath(QStringLiteral("notes.txt"));
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a project\n");
    }
    // Made before the window, because the refusal comes up while the window is still being opened.
    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    auto window = openWindow(other);
    QVERIFY(answers.allAnswered());
    // After the refusal the window is on an empty project without a path, so a later Save cannot
    // land in the refused file.
    QVERIFY(window->project()->filePath().isEmpty());
    QVERIFY(!window->project()->projectStore()->hasFile());
    QVERIFY(window->recentProjects().isEmpty());

    // A path that names no file yet opens empty, but is no recent project.
    const QString missing = projectPath(QStringLiteral("not yet.pelm"));
    auto second = openWindow(missing);
    // The path is kept although no file is there, which gives the project a place to be saved to;
    // hasFile() tells the two cases apart.
    QCOMPARE(second->project()->filePath(), missing);
    QVERIFY(!second->project()->projectStore()->hasFile());
    QVERIFY(second->recentProjects().isEmpty());
}

void MainWindowTest::newProjectHasNoDatabasesOfTheOldOne()
{
    const QString dbc = demoFolder() + QStringLiteral("/powertrain_can1.dbc");
    const QString path = writeProject(projectPath(QStringLiteral("withdb.pelm")), QStringLiteral("WithDb"), dbc);
    auto window = openWindow(path);
    // Needed for the last check to mean anything: a database that was not loaded in the first
    // place would also be missing afterwards.
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan1));

    ModalAnswerer answers;
    // Cancelling the settings dialog does not bring the old project back; the new one is there
    // without a path and without databases.
    answers.then(ModalAnswerer::reject()); // the new project's settings
    action(*window, "actionNew_Project")->trigger();
    QVERIFY(answers.allAnswered());
    QVERIFY(window->project()->filePath().isEmpty());
    QVERIFY(!DataBaseManager::instance()->dbcFile(BusCan1));
}

// The demo's databases are named relative to its file; saved under another
// name in another folder, the project still finds them.
void MainWindowTest::demoSavedAsElsewhereDecodesAsBefore()
{
    const QString copy = projectPath(QStringLiteral("elsewhere/renamed.pelm"));
    // The chosen folder has to exist beforehand, as it would for a user picking it in a file
    // dialog.
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    {
        auto window = openWindow(demoFolder() + QStringLiteral("/demo.pelm"));
        ModalAnswerer answers;
        answers.then(ModalAnswerer::chooseFile(copy));
        action(*window, "actionSave_as")->trigger();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.stuck, QStringList());
    }
    QVERIFY(QFile::exists(copy));
    const QSettings saved(copy, QSettings::IniFormat);
    // The project takes its name from the file it was saved as, without the ending.
    QCOMPARE(saved.value(QStringLiteral("IProject/name")).toString(), QStringLiteral("renamed"));
    const QString dbc = saved.value(QStringLiteral("CAN 1/DBC")).toString();
    // The stored path has to stay relative but not unchanged: the copy lies in another folder, so
    // the way to the database is a different one. Resolving it from the copy's folder must lead to
    // the demo's own file.
    QVERIFY2(QDir::isRelativePath(dbc), qPrintable(dbc));
    QCOMPARE(QFileInfo(QFileInfo(copy).dir(), dbc).canonicalFilePath(),
             QFileInfo(demoFolder() + QStringLiteral("/powertrain_can1.dbc")).canonicalFilePath());
    // The entry of a channel without a database is plain text and not a path, so it has to come
    // through the move as it is instead of being rewritten relative to the new folder.
    QCOMPARE(saved.value(QStringLiteral("LIN 2/LDF")).toString(), QStringLiteral("Not Configured"));

    auto window = openWindow(copy);
    QVERIFY(!window->project()->projectConfigDialog()->loadReport());
    checkDemoDecodes(*window);
}

// What the user set in the trace, data and graphic windows of a channel is
// in the saved file and back when the project is opened again.
void MainWindowTest::windowSettingsComeBackAfterSaveAndReopen()
{
    const QString dbc = demoFolder() + QStringLiteral("/powertrain_can1.dbc");
    const QString path = writeProject(projectPath(QStringLiteral("windows.pelm")), QStringLiteral("Windows"), dbc);
    // Kept outside the scope below, so that the titles the first window gave can be compared with
    // those read from the file.
    QString dataTitle;
    QString graphicTitle;
    {
        auto window = openWindow(path);
        SimulationRootFrame *box = rootBox(*window, BusCan1);
        QVERIFY(box);
        TraceWindow *trace = openTrace(box);
        QVERIFY(trace);
        TVFilter *filter = trace->traceModel()->filter();
        filter->mode = TVFilter::IncludeMode;
        // A small identifier and one with all 29 low bits set, compared later as a list, so both
        // their values and their order have to come back.
        filter->addInclude(0x100);
        filter->addInclude(0x1FFFFFFF);

        auto *data = qobject_cast<DataWindow *>(box->newWindow(SimulationFrame::DataWindowKind, QString()));
        QVERIFY(data);
        dataTitle = data->title();
        for (const char *name : {"OilPressure", "EngineSpeed"}) {
            // The signal goes into the table and its entry in the window's settings is set to "1",
            // the value dataWindowPicksSignalsOfItsBus finds after a signal was picked by hand.
            data->addSignal(QLatin1String(name), QString());
            data->configNode()->child(QLatin1String(name))->setValue(QStringLiteral("1"));
        }
        // A second data window, deleted again: it does not come back.
        auto *gone = box->newWindow(SimulationFrame::DataWindowKind, QString());
        // The box offers its windows for deletion in a menu; the entry is matched by title so that
        // the window with the signals is not hit by mistake.
        const QList<QAction *> deleteEntries = box->deleteDataWindowMenu()->actions();
        QAction *deleteGone = nullptr;
        for (QAction *entry : deleteEntries) {
            if (entry->text() == gone->title())
                deleteGone = entry;
        }
        QVERIFY(deleteGone);
        box->removeMdiWindowHelp(deleteGone);

        auto *graphic = qobject_cast<GraphicWindow *>(box->newWindow(SimulationFrame::GraphicWindowKind, QString()));
        QVERIFY(graphic);
        graphicTitle = graphic->title();
        // 256 is the identifier of EngineData on CAN 1, taken from the loaded database, so the
        // curve is bound to a real frame definition.
        graphic->addPickedSignal(QStringLiteral("EngineSpeed"),
                                 FrameKeyCache::instance()->sharedDbcFrame(
                                     256, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1),
                                 BusCan1, QString());
        action(*window, "actionSave")->trigger();
        // Saving must not itself leave a change behind; otherwise closing straight after a save
        // would ask again.
        QVERIFY(!window->project()->isModified());
    }

    auto window = openWindow(path);
    SimulationRootFrame *box = rootBox(*window, BusCan1);
    const QList<DataWindow *> data = windowsOf<DataWindow>(box);
    // Two were made and one deleted, so a count of 2 would mean that the deleted window's settings
    // were still written.
    QCOMPARE(data.size(), 1);
    QCOMPARE(data.first()->title(), dataTitle);
    QCOMPARE(data.first()->table()->rowCount(), 2);
    QStringList listed;
    for (int row = 0; row < 2; ++row)
        listed << data.first()->table()->item(row, DataWindow::NameColumn)->text();
    // OilPressure was added first, yet the rows are expected by name, so the order in which
    // signals were added is not what comes back.
    QCOMPARE(listed, (QStringList{"EngineSpeed", "OilPressure"}));
    QCOMPARE(box->dataWindowsMenu()->actions().last()->text(), dataTitle);

    const QList<GraphicWindow *> graphics = windowsOf<GraphicWindow>(box);
    QCOMPARE(graphics.size(), 1);
    QCOMPARE(graphics.first()->title(), graphicTitle);
    QCOMPARE(graphics.first()->curveEntries().size(), 1);
    // Other interfaces got none of them.
    QVERIFY(windowsOf<MdiWindow>(rootBox(*window, BusCan2)).isEmpty());

    TraceWindow *trace = openTrace(box);
    QVERIFY(trace);
    const TVFilter *filter = trace->traceModel()->filter();
    QCOMPARE(filter->mode, int(TVFilter::IncludeMode));
    QCOMPARE(filter->includeList, (QList<quint64>{0x100, 0x1FFFFFFF}));

    // A window made now takes a number the restored ones do not have.
    MdiWindow *fresh = box->newWindow(SimulationFrame::DataWindowKind, QString());
    // The number pool has to know the numbers of restored windows, or two windows of the project
    // would share a title and with it a place in the file.
    QVERIFY(fresh->title() != dataTitle);
}

// A window follows its own interface: while the user looks at another tab
// (the mixed bus included) the CAN 1 data window, the CAN 1 and LIN 1 curves
// and the mixed-bus curve all keep receiving.
void MainWindowTest::windowsReceiveWhateverTabIsShown()
{
    auto window = openWindow(demoFolder() + QStringLiteral("/demo.pelm"));
    QVERIFY(waitForDevice(*window));
    SimulationRootFrame *can = rootBox(*window, BusCan1);
    SimulationRootFrame *lin = rootBox(*window, BusLin1);
    SimulationRootFrame *all = rootBox(*window, BusAll);
    const QSharedPointer<XFrameData> engineData = FrameKeyCache::instance()->sharedDbcFrame(
        256, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1);

    auto *data = qobject_cast<DataWindow *>(can->newWindow(SimulationFrame::DataWindowKind, QString()));
    QVERIFY(data);
    data->addSignal(QStringLiteral("EngineSpeed"), QString());
    auto *canCurve = qobject_cast<GraphicWindow *>(can->newWindow(SimulationFrame::GraphicWindowKind, QString()));
    auto *linCurve = qobject_cast<GraphicWindow *>(lin->newWindow(SimulationFrame::GraphicWindowKind, QString()));
    auto *allCurve = qobject_cast<GraphicWindow *>(all->newWindow(SimulationFrame::GraphicWindowKind, QString()));
    QVERIFY(canCurve && linCurve && allCurve);
    canCurve->addPickedSignal(QStringLiteral("EngineSpeed"), engineData, BusCan1, QString());
    // The LIN signal is added without a frame definition, by its name and bus alone, and its curve
    // still has to receive.
    linCurve->addPickedSignal(QStringLiteral("DoorCounter"), {}, BusLin1, QString());
    // The mixed bus carries the signals of all interfaces, so here the pick also names bus, node,
    // frame and signal as a path.
    allCurve->addPickedSignal(QStringLiteral("EngineSpeed"), engineData, BusCan1,
                              GraphicWindow::signalPath(BusCan1, QStringLiteral("Engine"),
                                                        QStringLiteral("EngineData"),
                                                        QStringLiteral("EngineSpeed")));
    // The "%1" belongs to the key and is compared as it stands; no arg() fills it in.
    const QString key = QStringLiteral("EngineSpeed%1");
    const QString linKey = QStringLiteral("DoorCounter%1");
    QCOMPARE(allCurve->curveKeys(), QStringList{key});

    action(*window, "actionStart_pelui")->trigger();
    // The mixed bus comes first and once more at the end, so coming back to a tab is covered as
    // well as leaving it.
    for (int shown : {int(BusAll), int(BusCan1), int(BusLin1), int(BusAll)}) {
        window->tabChanged(shown);
        // Setting a null item deletes the cell, so any item found there afterwards was written
        // while this tab was shown. The three curve times noted next do the same for the plots.
        data->table()->setItem(0, DataWindow::ValueColumn, nullptr);
        const double canSince = lastPointTime(canCurve, key);
        const double linSince = lastPointTime(linCurve, linKey);
        const double allSince = lastPointTime(allCurve, key);
        // All four windows must move on within one wait. In the first round a curve without points
        // starts from -1, so its first point is enough.
        QTRY_VERIFY2_WITH_TIMEOUT(data->table()->item(0, DataWindow::ValueColumn)
                                      && lastPointTime(canCurve, key) > canSince
                                      && lastPointTime(linCurve, linKey) > linSince
                                      && lastPointTime(allCurve, key) > allSince,
                                  qPrintable(QStringLiteral("tab %1").arg(shown)), kTimeout);
    }
    action(*window, "actionStop_pelui")->trigger();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

void MainWindowTest::dataWindowPicksSignalsOfItsBus_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("pickerClass");
    QTest::addColumn<QString>("signal");
    // The expected class shows which picker the window chose for its bus: DBC signals for CAN, LDF
    // signals for LIN.
    QTest::newRow("CAN 1: a DBC signal") << int(BusCan1) << "XDialogDbcSignalSelect" << "EngineSpeed";
    QTest::newRow("LIN 1: an LDF signal") << int(BusLin1) << "XDialogLdfSignalSelect" << "DoorCounter";
}

// "Add Signal" offers the signals of the window's own bus, and the value of
// the signal picked follows the demo's frames.
void MainWindowTest::dataWindowPicksSignalsOfItsBus()
{
    QFETCH(int, bus);
    QFETCH(QString, pickerClass);
    QFETCH(QString, signal);
    auto window = openWindow(demoFolder() + QStringLiteral("/demo.pelm"));
    QVERIFY(waitForDevice(*window));
    window->tabChanged(bus);
    auto *data = qobject_cast<DataWindow *>(rootBox(*window, bus)->newWindow(SimulationFrame::DataWindowKind, QString()));
    QVERIFY(data);
    XDialogObjSelect *picker = data->signalPicker();
    QVERIFY(picker);
    QCOMPARE(QString::fromLatin1(picker->metaObject()->className()), pickerClass);
    // Arranged before onAddSignal(), which does not return until the picker is closed.
    chooseInPickerSoon(picker, signal);
    data->onAddSignal();
    QCOMPARE(data->table()->rowCount(), 1);
    QCOMPARE(data->table()->item(0, DataWindow::NameColumn)->text(), signal);
    // The pick is written to the window's settings at once, and that entry is what a later save
    // puts in the file.
    QCOMPARE(data->configNode()->child(signal)->value, QStringLiteral("1"));

    action(*window, "actionStart_pelui")->trigger();
    QSet<QString> rawValues;
    // The macro evaluates the expression anew on each try, so each try samples the cell and the
    // set gathers the different texts. Three of them show that the value changes with the traffic;
    // the cell may still be empty before the first frame.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (const QTableWidgetItem *raw = data->table()->item(0, DataWindow::RawColumn))
                rawValues.insert(raw->text());
            return rawValues.size() >= 3;
        }(),
        kTimeout);
    action(*window, "actionStop_pelui")->trigger();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

// Window > Trace Windows, Data Windows and Graphic Windows list the windows
// of the interface shown, follow windows that come, go or are renamed, and
// choosing an entry brings its window up.
void MainWindowTest::windowMenuListsWindowsOfShownInterface()
{
    const QString path = writeProject(projectPath(QStringLiteral("menus.pelm")), QStringLiteral("Menus"));
    auto window = openWindow(path);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QMenu *traces = menu(*window, "menuTrace");
    QMenu *datas = menu(*window, "menuData");
    QMenu *graphics = menu(*window, "menuGraphic");
    SimulationRootFrame *can = rootBox(*window, BusCan1);
    TraceWindow *firstTrace = openTrace(can);
    // Created directly with a title of its own, since the box's menu gives access to one trace
    // window only through openTrace.
    MdiWindow *secondTrace = can->createWindow(SimulationFrame::TraceWindowKind, QStringLiteral("Second_1@0"));
    MdiWindow *data = can->newWindow(SimulationFrame::DataWindowKind, QString());
    QVERIFY(firstTrace && secondTrace && data);
    TraceWindow *linTrace = openTrace(rootBox(*window, BusLin1));
    QVERIFY(linTrace);

    // The menus catch up with new windows a little later, hence the wait. Once the trace entries
    // are right the other two menus are compared without one.
    QTRY_COMPARE_WITH_TIMEOUT(entryTexts(traces),
                              (QStringList{firstTrace->windowTitle(), secondTrace->windowTitle()}), kTimeout);
    QCOMPARE(entryTexts(datas), QStringList{data->windowTitle()});
    QVERIFY(entryTexts(graphics).isEmpty());

    // Choosing an entry shows the window and puts it on top.
    QMdiArea *area = window->findChild<QMdiArea *>(QStringLiteral("mdiArea"));
    data->hideWidget();
    // Another window is made the active one first, so that choosing the entry really has to bring
    // the hidden window back and to the front.
    area->setActiveSubWindow(firstTrace);
    QCOMPARE(area->currentSubWindow(), static_cast<QMdiSubWindow *>(firstTrace));
    datas->actions().first()->trigger();
    QVERIFY(data->isVisible());
    QCOMPARE(area->currentSubWindow(), static_cast<QMdiSubWindow *>(data));

    // Renamed, the entry follows; deleted, it goes.
    const QString oldTitle = data->windowTitle();
    // The rename is announced by the project's signal, sent here directly in place of the dialog
    // that would raise it.
    emit window->project()->modifyWinName(oldTitle, QStringLiteral("Engine values"));
    QTRY_COMPARE_WITH_TIMEOUT(entryTexts(datas), QStringList{QStringLiteral("Engine values")}, kTimeout);
    MdiWindow *graphic = can->newWindow(SimulationFrame::GraphicWindowKind, QString());
    QTRY_COMPARE_WITH_TIMEOUT(entryTexts(graphics), QStringList{graphic->windowTitle()}, kTimeout);
    // The graphic window made just before is the only one on CAN 1, so the first entry of the
    // delete menu is that window.
    can->removeMdiWindowHelp(can->deleteGraphicWindowMenu()->actions().first());
    QTRY_VERIFY_WITH_TIMEOUT(entryTexts(graphics).isEmpty(), kTimeout);

    // Another tab, another interface's windows.
    window->tabChanged(BusLin1);
    // No wait here: changing the tab has to fill the menus before it returns, or the user could
    // open them with the old interface's windows.
    QCOMPARE(entryTexts(traces), QStringList{linTrace->windowTitle()});
    QVERIFY(entryTexts(datas).isEmpty());
    window->tabChanged(BusCan1);
    QCOMPARE(entryTexts(traces), (QStringList{firstTrace->windowTitle(), secondTrace->windowTitle()}));
    QCOMPARE(entryTexts(datas), QStringList{QStringLiteral("Engine values")});
}

// A curve added since the last Save is in the file Save As writes, and in
// the file Yes writes when another project is about to open, as it would be
// in the file Save writes.
void MainWindowTest::everySaveSavesWhatSaveSaves_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("Save As") << true;
    QTest::newRow("Yes before another project opens") << false;
}

void MainWindowTest::everySaveSavesWhatSaveSaves()
{
    QFETCH(bool, saveAs);
    const QString dbc = demoFolder() + QStringLiteral("/powertrain_can1.dbc");
    const QString other = writeProject(projectPath(QStringLiteral("other.pelm")), QStringLiteral("Other"));
    const QString first = writeProject(projectPath(QStringLiteral("curves.pelm")), QStringLiteral("Curves"), dbc);
    const QString copy = projectPath(QStringLiteral("curves copy.pelm"));
    QFile::remove(copy);
    // Put in the list before the window opens, so that opening the first project moves it to
    // position 1, where the second row picks it.
    m_settings->set(QStringLiteral("recentProject"), QStringList{other});
    QString title;
    {
        auto window = openWindow(first);
        SimulationRootFrame *box = rootBox(*window, BusCan1);
        auto *graphic = qobject_cast<GraphicWindow *>(box->newWindow(SimulationFrame::GraphicWindowKind, QString()));
        QVERIFY(graphic);
        title = graphic->title();
        // Saved with the graphic window but without its curve. Only the save under test can bring
        // the curve into a file.
        action(*window, "actionSave")->trigger();
        graphic->addPickedSignal(QStringLiteral("EngineSpeed"),
                                 FrameKeyCache::instance()->sharedDbcFrame(
                                     256, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1),
                                 BusCan1, QString());
        ModalAnswerer answers;
        if (saveAs) {
            answers.then(ModalAnswerer::chooseFile(copy));
            action(*window, "actionSave_as")->trigger();
        } else {
            // The question comes only for a changed project, so a stored value is changed to make
            // sure that it is asked.
            window->project()->projectStore()->root()->child(QStringLiteral("Global"))
                ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("42"));
            answers.then(ModalAnswerer::press(QMessageBox::Yes));
            QAction *recent = menu(*window, "menu_Recent")->actions().at(1);
            // Makes sure the entry leads to the other project; picking the open one would do
            // nothing and ask nothing.
            QCOMPARE(recent->data().toString(), other);
            recent->trigger();
            QCOMPARE(window->project()->filePath(), other);
        }
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.stuck, QStringList());
    }
    // Save As has written the copy, while Yes has written the project's own file, so the curve is
    // looked for in a different place for each row.
    auto window = openWindow(saveAs ? copy : first);
    const QList<GraphicWindow *> graphics = windowsOf<GraphicWindow>(rootBox(*window, BusCan1));
    QCOMPARE(graphics.size(), 1);
    QCOMPARE(graphics.first()->title(), title);
    QCOMPARE(graphics.first()->curveEntries().size(), 1);
    QCOMPARE(graphics.first()->curveEntries().first()->key, QStringLiteral("EngineSpeed%1"));
}

// After Save As the project is the new file: its path, its title and the
// recent list; the old file is another project, which Open Recent opens.
void MainWindowTest::saveAsMovesTheProject()
{
    const QString first = writeProject(projectPath(QStringLiteral("before.pelm")), QStringLiteral("before"));
    const QString moved = projectPath(QStringLiteral("after.pelm"));
    // Removed so that its existence after Save As proves it was written in this test.
    QFile::remove(moved);
    auto window = openWindow(first);
    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(moved));
    action(*window, "actionSave_as")->trigger();
    QVERIFY(answers.allAnswered());
    QVERIFY(QFile::exists(moved));
    QCOMPARE(window->project()->filePath(), moved);
    QCOMPARE(window->windowTitle(), QStringLiteral("Corvane: after"));
    // The new file goes to the front and the old one keeps its place behind it, as with any two
    // projects opened in turn.
    QCOMPARE(window->recentProjects(), (QStringList{moved, first}));

    // The new file is where Save writes now.
    window->project()->projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("55"));
    action(*window, "actionSave")->trigger();
    QCOMPARE(QSettings(moved, QSettings::IniFormat).value(QStringLiteral("Global/MsgPerTrace")).toString(),
             QStringLiteral("55"));
    // The old file must stay as it was: a store still bound to it would have put 55 here.
    QVERIFY(QSettings(first, QSettings::IniFormat).value(QStringLiteral("Global/MsgPerTrace")).toString()
            != QLatin1String("55"));

    IProject *open = window->project();
    QAction *old = menu(*window, "menu_Recent")->actions().at(1);
    QCOMPARE(old->data().toString(), first);
    old->trigger();
    // Opening the old file really loads a project, whereas choosing the entry of the open project
    // would leave the pointer as it is.
    QVERIFY(window->project() != open);
    QCOMPARE(window->project()->filePath(), first);
    QCOMPARE(window->windowTitle(), QStringLiteral("Corvane: before"));
}

// Qt's own file dialog returns a name as typed: a project saved under a
// name without an ending is a ".pelm" file, which the open dialog shows.
void MainWindowTest::saveAsNamedWithoutEndingIsAProjectFile()
{
    const QString first = writeProject(projectPath(QStringLiteral("named.pelm")), QStringLiteral("named"));
    const QString typed = projectPath(QStringLiteral("renamed"));
    // Both spellings are removed, so the two existence checks at the end speak only of what this
    // save wrote.
    QFile::remove(typed);
    QFile::remove(typed + QStringLiteral(".pelm"));
    auto window = openWindow(first);
    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(typed));
    action(*window, "actionSave_as")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(window->project()->filePath(), typed + QStringLiteral(".pelm"));
    QVERIFY(QFile::exists(typed + QStringLiteral(".pelm")));
    QVERIFY(!QFile::exists(typed));
}

void MainWindowTest::windowsWithoutSignalsComeBackWithTheirNumbers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("base");
    QTest::newRow("data windows") << int(SimulationFrame::DataWindowKind) << "DataWindow";
    QTest::newRow("graphic windows") << int(SimulationFrame::GraphicWindowKind) << "GraphicWindow";
}

// Two new windows on CAN 2, the first deleted, the project saved and opened
// again in a fresh program: the second comes back without a signal and with
// its number, the first does not, and new windows take numbers it has not.
void MainWindowTest::windowsWithoutSignalsComeBackWithTheirNumbers()
{
    QFETCH(int, kind);
    QFETCH(QString, base);
    // A reference to the process-wide pool, so assigning a new WindowIndexPool to it below frees
    // all numbers for the windows made afterwards.
    WindowIndexPool &pool = kind == SimulationFrame::DataWindowKind ? WindowIndexPool::dataWindows()
                                                                     : WindowIndexPool::graphicWindows();
    const QString path = writeProject(projectPath(QStringLiteral("kept.pelm")), QStringLiteral("Kept"));
    // A title is the kind, the interface counted from 1 and the window's number counted from 0:
    // the first data window on CAN 2 is "DataWindow_2@0", although BusCan2 itself is 1.
    const QString first = base + QStringLiteral("_2@0");
    const QString second = base + QStringLiteral("_2@1");
    // Windows made by earlier tests in this process have used up numbers; without the reset the
    // titles expected here would depend on which tests ran before.
    pool = WindowIndexPool();
    {
        auto window = openWindow(path);
        SimulationRootFrame *box = rootBox(*window, BusCan2);
        QCOMPARE(box->newWindow(kind, QString())->title(), first);
        QCOMPARE(box->newWindow(kind, QString())->title(), second);
        QMenu *deleteMenu = kind == SimulationFrame::DataWindowKind ? box->deleteDataWindowMenu()
                                                                    : box->deleteGraphicWindowMenu();
        QCOMPARE(deleteMenu->actions().first()->text(), first);
        box->removeMdiWindowHelp(deleteMenu->actions().first());
        action(*window, "actionSave")->trigger();
        QVERIFY(!window->project()->isModified());
    }
    QSettings saved(path, QSettings::IniFormat);
    saved.beginGroup(base + QLatin1Char('s'));
    // The group, "DataWindows" for data windows, has the titles as its keys. A window without a
    // signal must still have its key, and the deleted one must have none.
    QCOMPARE(saved.childKeys(), QStringList{second});

    // A fresh program: no number is taken yet.
    pool = WindowIndexPool();
    auto window = openWindow(path);
    SimulationRootFrame *box = rootBox(*window, BusCan2);
    QList<MdiWindow *> restored;
    // The list is fetched again on each try and kept from the one that succeeded, so the checks
    // after the wait use the windows that ended it.
    QTRY_VERIFY_WITH_TIMEOUT(!(restored = windowsOf<MdiWindow>(box)).isEmpty(), kTimeout);
    QCOMPARE(restored.size(), 1);
    QCOMPARE(restored.first()->title(), second);
    QCOMPARE(restored.first()->kind(), kind);
    // The number comes from the title in the file, "@1", and not from the order of restoring,
    // which would have given 0.
    QCOMPARE(restored.first()->windowIndex(), 1);
    // Number 0 is free because the first window did not come back, and 1 belongs to the restored
    // one, so the next two windows take 0 and then 2.
    QCOMPARE(box->newWindow(kind, QString())->title(), first);
    QCOMPARE(box->newWindow(kind, QString())->title(), base + QStringLiteral("_2@2"));
}

// Adds the class to the shared test program. Since the Q_OBJECT class is declared in a source file
// and not in a header, its generated moc code has to be included after it, or the program would
// not link.
CORVANE_TEST_CLASS(MainWindowTest);

#include "tst_mainwindow.moc"
