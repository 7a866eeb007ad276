/*
 * Checks that leaving a project through New Project, Open, Open Recent or Exit asks about saving
 * when an edit would be lost, and stays quiet otherwise. One bus engine serves the whole class,
 * while each test row gets its own temporary folder, puts a project there, opens it in a real
 * MainWindow and edits it through the program's own windows and dialogs. ModalAnswerer is loaded
 * with answers before an action is triggered, because the dialogs block until answered, and its
 * record of what appeared is then compared. The database manager and the settings outlive a single
 * test, so cleanup resets them.
 */
#include "busenginetestsupport.h"
#include "modalanswerer.h"
#include "projecttestsupport.h"
#include "testregistry.h"

#include <app/mainwindow.h>
#include <device/framekeycache.h>
#include <diagnostics/diagnosticwindow.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectdatabases.h>
#include <project/projectstore.h>
#include <simulation/lin_xigbconfigmsgmodel.h>
#include <simulation/lin_xigblockconfig.h>
#include <simulation/simulationrootframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigblockconfig.h>
#include <views/graphicwindow.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace BusEngineTestSupport;

namespace {

// Both questions are compared as whole strings, markup included, so a change of wording in the
// program has to be repeated here.
const QString kSaveQuestion = QStringLiteral("Do you want to save this project?");
const QString kQuitQuestion = QStringLiteral(
    "The running project is going to be closed, current settings will be lost.<br>"
    "Do you want to save the settings?");
// Message ids given to the generator's rows; kEngineData also finds the frame that addEngineSpeed
// takes its signal from.
constexpr uint kEngineData = 256;
constexpr uint kDriveTrainFd = 512;

// The demo project lies outside the test data folder; cleanPath folds the ".." parts away so that
// file names can be appended to a plain path.
QString demoFolder()
{
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
}

// Looks the action up by object name, not by its visible text. An unknown name gives null, and the
// callers trigger the result at once, so the name must match the one set in the window.
QAction *action(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The index must belong to an existing simulation window: value() gives null for one out of range,
// and the result is used straight away.
SimulationView *viewOf(MainWindow &window, int interfaceIndex)
{
    return window.simulationWindows().value(interfaceIndex)->view();
}

SimulationRootFrame *rootBox(MainWindow &window, int interfaceIndex)
{
    return qobject_cast<SimulationRootFrame *>(viewOf(window, interfaceIndex)->rootBlock()->frame());
}

// Returns the first block with that name, or null. A null may be passed on to editInDialog, which
// then reports the edit as not made.
XBlock *itemNamed(MainWindow &window, int interfaceIndex, const QString &name)
{
    for (XBlock *block : viewOf(window, interfaceIndex)->blocks()) {
        if (block->name() == name)
            return block;
    }
    return nullptr;
}

// The configuration window of an item, opened as from its menu.
template <typename Dialog>
Dialog *openedDialog(XBlock *block)
{
    // A null block and a block whose frame is not a virtual one end the same way, with a null
    // dialog.
    auto *frame = block ? qobject_cast<SimulationVirtualFrame *>(block->frame()) : nullptr;
    if (!frame)
        return nullptr;
    // The configuration has to be opened before dialog() is read below. The two frame types each
    // have their own accessor, and a dialog of another type than the one asked for comes back as
    // null.
    frame->openConfiguration();
    if (auto *node = qobject_cast<SimulationNodeFrame *>(frame))
        return qobject_cast<Dialog *>(node->dialog());
    if (auto *generator = qobject_cast<SimulationIgbFrame *>(frame))
        return qobject_cast<Dialog *>(generator->dialog());
    return nullptr;
}

// An edit made in an item's configuration window, closed afterwards.
template <typename Dialog, typename Edit>
bool editInDialog(XBlock *block, Edit edit)
{
    // The Dialog type is named by the caller, while Edit is deduced from the lambda, which may
    // therefore take its dialog as auto.
    auto *dialog = openedDialog<Dialog>(block);
    if (!dialog)
        return false;
    // The edit's result is kept until the dialog is closed, so a failed edit doesn't leave the
    // window open for the steps that follow.
    const bool made = edit(dialog);
    dialog->close();
    return made;
}

void addEngineSpeed(GraphicWindow *graphic)
{
    graphic->addPickedSignal(QStringLiteral("EngineSpeed"),
                             FrameKeyCache::instance()->sharedDbcFrame(
                                 kEngineData, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1),
                             BusCan1, QString());
}

// What the user set up and saved before the edit, and the edit. Both work
// on the demo project, whose databases have loaded.
struct EditCase
{
    // Either function returns false when it could not do its work, which fails the test there
    // instead of letting it go on with a project that was never changed.
    std::function<bool(MainWindow &)> setUp;
    std::function<bool(MainWindow &)> edit;
};

const QString kGenerator = QStringLiteral("Generator");
const QString kLinNode = QStringLiteral("DoorModule");

// Adds a generator, names it and fills row 0 through its dialog. The final size check proves that
// the picked message reached the item itself and not just the dialog.
bool addGeneratorWithOneRow(MainWindow &window)
{
    XBlock *generator = viewOf(window, BusCan1)->newVirtualItem(CanGeneratorItem);
    if (!generator)
        return false;
    auto *frame = qobject_cast<SimulationVirtualFrame *>(generator->frame());
    // The edit runs later and finds the generator again by this name, so a failed rename must stop
    // the set-up.
    if (!frame || !frame->rename(kGenerator))
        return false;
    return editInDialog<XIGBlockConfig>(generator, [](auto *dialog) {
               dialog->applyPickedMessage(0, kEngineData);
               return true;
           })
           && generator->messages()->size() == 1;
}

bool addLinNode(MainWindow &window)
{
    SimulationView *view = viewOf(window, BusLin1);
    // What the node picker hands over.
    if (!view->newItem(LinNodeItem, kLinNode))
        return false;
    // The node's entry in the store is filled in here too: the item type, as decimal text, under
    // the node's name.
    view->configNode()->child(kLinNode)->setValue(QString::number(LinNodeItem));
    return true;
}

// The table is keyed by row name. The data function passes only the names through QtTest, and the
// test builds the table again to look up the functions, so both sides see the same keys.
QMap<QString, EditCase> editCases()
{
    QMap<QString, EditCase> cases;
    const auto nothing = [](MainWindow &) { return true; };
    cases[QStringLiteral("a generator row's data byte typed")] = {
        addGeneratorWithOneRow, [](MainWindow &window) {
            return editInDialog<XIGBlockConfig>(itemNamed(window, BusCan1, kGenerator), [](auto *dialog) {
                XIGBConfigMsgModel *model = dialog->messageModel();
                return model->setData(model->index(0, XIGBConfigMsgModel::FirstByteColumn),
                                      QStringLiteral("5A"));
            });
        }};
    // Set-up has filled row 0, so picking into row 1 adds a second message instead of replacing
    // the saved one.
    cases[QStringLiteral("a row picked in a generator")] = {
        addGeneratorWithOneRow, [](MainWindow &window) {
            return editInDialog<XIGBlockConfig>(itemNamed(window, BusCan1, kGenerator), [](auto *dialog) {
                dialog->applyPickedMessage(1, kDriveTrainFd);
                return true;
            });
        }};
    cases[QStringLiteral("a LIN node's data byte typed")] = {
        addLinNode, [](MainWindow &window) {
            return editInDialog<Lin_XIGBlockConfig>(itemNamed(window, BusLin1, kLinNode), [](auto *dialog) {
                Lin_XIGBConfigMsgModel *model = dialog->messageModel();
                // A node without rows makes the edit fail here, before an index into an empty
                // model is asked for.
                return model->rowCount() > 0
                       && model->setData(model->index(0, Lin_XIGBConfigMsgModel::FirstByteColumn),
                                         QStringLiteral("5A"));
            });
        }};
    cases[QStringLiteral("a new data window")] = {
        nothing, [](MainWindow &window) {
            return rootBox(window, BusCan1)->newWindow(SimulationFrame::DataWindowKind, QString());
        }};
    cases[QStringLiteral("a new graphic window")] = {
        nothing, [](MainWindow &window) {
            return rootBox(window, BusCan1)->newWindow(SimulationFrame::GraphicWindowKind, QString());
        }};
    // The graphic window is made and saved during set-up, so the signal is the sole difference
    // left when the question is due.
    cases[QStringLiteral("a signal added to a graphic window")] = {
        [](MainWindow &window) {
            return rootBox(window, BusCan1)->newWindow(SimulationFrame::GraphicWindowKind, QString());
        },
        [](MainWindow &window) {
            const QList<MdiWindow *> windows = rootBox(window, BusCan1)->windows();
            // The windows come as a mixed list; the first graphic one takes the signal, and
            // finding none counts as a failed edit.
            for (MdiWindow *each : windows) {
                if (auto *graphic = qobject_cast<GraphicWindow *>(each)) {
                    addEngineSpeed(graphic);
                    return true;
                }
            }
            return false;
        }};
    cases[QStringLiteral("a diagnostic service group")] = {
        [](MainWindow &window) {
            // Opened during set-up, so that showing the diagnostic window is already covered by
            // the save and the new service group is the one change after it.
            window.project()->showDiagnosticWindow();
            return window.project()->diagnosticWindow() != nullptr;
        },
        [](MainWindow &window) {
            window.project()->diagnosticWindow()->createServiceGroup(QStringLiteral("Doors"), 50);
            return true;
        }};
    return cases;
}

} // namespace

// Every way of leaving a project asks before something the user made would
// be lost, and asks nothing when nothing would be.
class UnsavedChangesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyEditIsAskedAboutOnOpen_data();
    void everyEditIsAskedAboutOnOpen();
    void leavingAsksOnlyWhenSomethingWouldBeLost_data();
    void leavingAsksOnlyWhenSomethingWouldBeLost();
    void aNewProjectLeftAsItCameAsksNothing();
    void aSecondWayOutWaitsForTheFirst();

private:
    // Builds the main window on a project and returns once its items can be used. An empty path is
    // passed on as it is. A database wait that fails gives just a warning, leaving the test's own
    // checks to decide.
    std::unique_ptr<MainWindow> openWindow(const QString &path)
    {
        auto window = std::make_unique<MainWindow>(path);
        if (!waitForProjectDatabases(window->project()))
            qWarning("the project's databases did not finish loading");
        // The items are built once the databases have arrived.
        QCoreApplication::sendPostedEvents();
        // A second pass handles events that the posted ones have queued in turn.
        QCoreApplication::processEvents();
        return window;
    }
    QString copyDemo();
    QString writeProject(const QString &name);

    // The folder is replaced for each test row; the settings and the engine live as long as the
    // class runs.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void UnsavedChangesTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    // Without the demo option the engine has to be running before its port can be read and written
    // to the settings below.
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void UnsavedChangesTest::cleanupTestCase()
{
    // stop() reports trouble as text, so anything but an empty string fails the run. The settings
    // go last, after the engine that they point at.
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

// QtTest calls this before each data row, so files written by one row are never seen by the next.
void UnsavedChangesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The tests hold their window in a local pointer, so it is already destroyed here and the shared
// databases can be unloaded. The recent list is emptied because its entry points into the folder
// about to be removed.
void UnsavedChangesTest::cleanup()
{
    DataBaseManager::instance()->unloadAll();
    m_settings->set(QStringLiteral("recentProject"), QStringList());
    m_dir.reset();
}

QString UnsavedChangesTest::copyDemo()
{
    // Copies the files at the top level of the demo folder. QFile::copy refuses to overwrite,
    // which suits the fresh folder, and the first failure gives an empty path that the caller
    // checks.
    for (const QString &file : QDir(demoFolder()).entryList(QDir::Files)) {
        if (!QFile::copy(demoFolder() + QLatin1Char('/') + file, m_dir->filePath(file)))
            return QString();
    }
    return m_dir->filePath(QStringLiteral("demo.pelm"));
}

// Writes a small project with a name and one interface entry, and returns its path, or an empty
// string if saving fails. The store starts without a file and gets its path at save time.
QString UnsavedChangesTest::writeProject(const QString &name)
{
    const QString path = m_dir->filePath(name + QStringLiteral(".pelm"));
    ProjectStore store{QString()};
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(name);
    root->child(QStringLiteral("Interfaces"))->child(QStringLiteral("CAN 1"))->setValue(QStringLiteral("1"));
    return store.save(&path) ? path : QString();
}

void UnsavedChangesTest::everyEditIsAskedAboutOnOpen_data()
{
    QTest::addColumn<QString>("edit");
    for (const QString &name : editCases().keys())
        QTest::newRow(qPrintable(name)) << name;
}

// The items hand their state to the store only when it is saved; the
// question compares what a save would write with the file all the same.
void UnsavedChangesTest::everyEditIsAskedAboutOnOpen()
{
    QFETCH(QString, edit);
    const EditCase change = editCases().value(edit);
    const QString path = copyDemo();
    QVERIFY(!path.isEmpty());
    auto window = openWindow(path);
    // Loading alone must not count as a change, or the checks below would prove nothing about the
    // edit.
    QVERIFY(!window->project()->isModified());
    QVERIFY(change.setUp(*window));
    action(*window, "actionSave")->trigger();
    // With the set-up now in the file, a modified state further down can come from the edit alone.
    QVERIFY(!window->project()->isModified());

    QVERIFY(change.edit(*window));
    QVERIFY(window->project()->isModified());
    IProject *open = window->project();
    ModalAnswerer answers;
    // Queued before the trigger, which does not return until the question has been answered.
    answers.then(ModalAnswerer::press(QMessageBox::Cancel));
    action(*window, "actionOpen_Project")->trigger();
    QVERIFY(answers.allAnswered());
    // The whole list is compared, so a second dialog, such as the file dialog coming up in spite
    // of Cancel, fails as well.
    QCOMPARE(answers.seenTexts, QStringList{kSaveQuestion});
    // The same object is still open and still modified: Cancel has neither replaced the project
    // nor saved it behind the user's back.
    QCOMPARE(window->project(), open);
    QVERIFY(window->project()->isModified());
}

void UnsavedChangesTest::leavingAsksOnlyWhenSomethingWouldBeLost_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("asked");
    const QStringList ways{QStringLiteral("New Project"), QStringLiteral("Open"),
                           QStringLiteral("Open Recent"), QStringLiteral("Exit")};
    // Four ways out times three states gives twelve rows; a question is expected in the "changed"
    // state alone.
    for (const QString &way : ways) {
        QTest::addRow("%s, nothing changed", qPrintable(way)) << way << QStringLiteral("unchanged") << false;
        QTest::addRow("%s, a window added", qPrintable(way)) << way << QStringLiteral("changed") << true;
        QTest::addRow("%s, a window added and saved", qPrintable(way)) << way << QStringLiteral("saved") << false;
    }
}

void UnsavedChangesTest::leavingAsksOnlyWhenSomethingWouldBeLost()
{
    QFETCH(QString, way);
    QFETCH(QString, state);
    QFETCH(bool, asked);
    const QString other = writeProject(QStringLiteral("Other"));
    const QString path = writeProject(QStringLiteral("Left"));
    // Stored before the window is created, so the entry is there whenever the window reads its
    // recent list.
    m_settings->set(QStringLiteral("recentProject"), QStringList{other});
    auto window = openWindow(path);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Both "changed" and "saved" add a data window; they differ just in the save that follows.
    if (state != QLatin1String("unchanged"))
        QVERIFY(rootBox(*window, BusCan1)->newWindow(SimulationFrame::DataWindowKind, QString()));
    if (state == QLatin1String("saved"))
        action(*window, "actionSave")->trigger();

    IProject *open = window->project();
    ModalAnswerer answers;
    // Asked: Cancel keeps the project. Not asked: what comes next (the
    // open dialog, the new project's settings) is cancelled.
    answers.then(asked ? ModalAnswerer::press(QMessageBox::Cancel) : ModalAnswerer::reject());
    bool closed = false;
    if (way == QLatin1String("New Project")) {
        action(*window, "actionNew_Project")->trigger();
    } else if (way == QLatin1String("Open")) {
        action(*window, "actionOpen_Project")->trigger();
    } else if (way == QLatin1String("Open Recent")) {
        for (QAction *entry : window->findChild<QMenu *>(QStringLiteral("menu_Recent"))->actions()) {
            // File names are compared instead of full paths, since the same file can be spelled
            // with different paths.
            if (QFileInfo(entry->data().toString()).fileName() == QFileInfo(other).fileName())
                entry->trigger();
        }
    } else {
        closed = window->close();
    }
    // Lets work queued by the way out finish before its outcome is judged.
    QCoreApplication::processEvents();
    const QString question = way == QLatin1String("Exit") ? kQuitQuestion : kSaveQuestion;
    // Tests for the question's presence, not the whole list, because the unasked ways may bring up
    // other dialogs whose texts are recorded too.
    QCOMPARE(answers.seenTexts.contains(question), asked);
    if (asked) {
        QVERIFY(answers.allAnswered());
        QCOMPARE(window->project(), open);
        QVERIFY(window->isVisible());
    } else if (way == QLatin1String("Exit")) {
        QVERIFY(closed);
    } else if (way != QLatin1String("Open")) {
        // New Project and Open Recent must have put another project in place. Open is left out,
        // since its file dialog was rejected and no file was chosen.
        QVERIFY(window->project() != open);
    }
}

// New Project gives a project with the default settings and the empty node
// editors; leaving it untouched loses nothing.
void UnsavedChangesTest::aNewProjectLeftAsItCameAsksNothing()
{
    auto window = openWindow(QString());
    QVERIFY(!window->project()->isModified());
    ModalAnswerer answers;
    answers.then(ModalAnswerer::reject()); // the new project's settings
    action(*window, "actionNew_Project")->trigger();
    QVERIFY(answers.allAnswered());
    // The settings dialog is the one window that appeared, so no save question came before it.
    QCOMPARE(answers.seenClasses, QStringList{QStringLiteral("ProjectConfigDialog")});
    QVERIFY(!window->project()->isModified());
}

// A way out taken while another one asks (a click already queued when its
// question closed): the second does nothing, and the first saves and
// opens the other project as answered, never on a project closed under it.
void UnsavedChangesTest::aSecondWayOutWaitsForTheFirst()
{
    const QString other = writeProject(QStringLiteral("Other"));
    const QString path = writeProject(QStringLiteral("Left"));
    // The file's bytes before the edit, kept to show at the end that the save really wrote
    // something new.
    QByteArray written;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    }
    m_settings->set(QStringLiteral("recentProject"), QStringList{other});
    auto window = openWindow(path);
    QVERIFY(rootBox(*window, BusCan1)->newWindow(SimulationFrame::DataWindowKind, QString()));
    QVERIFY(window->project()->isModified());

    ModalAnswerer answers;
    // Runs while the save question is still up: New Project is triggered from inside it, and only
    // then is Yes pressed.
    answers.then([&window](QWidget *question) {
        action(*window, "actionNew_Project")->trigger();
        ModalAnswerer::press(QMessageBox::Yes)(question);
    });
    // What the second way out would ask, were it taken.
    answers.then(ModalAnswerer::press(QMessageBox::No));
    // These two answers are spares that should stay unused, which is why allAnswered is not
    // checked in this test.
    answers.then(ModalAnswerer::reject());
    for (QAction *entry : window->findChild<QMenu *>(QStringLiteral("menu_Recent"))->actions()) {
        if (QFileInfo(entry->data().toString()).fileName() == QFileInfo(other).fileName())
            entry->trigger();
    }
    QCoreApplication::processEvents();
    // A single question means the nested New Project stopped before asking its own.
    QCOMPARE(answers.seenTexts, QStringList{kSaveQuestion});
    QCOMPARE(QFileInfo(window->project()->filePath()).fileName(), QFileInfo(other).fileName());
    // The first way out saved what it was told to: the data window too.
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() != written);
}

// The class has Q_OBJECT in a source file, so its generated moc code is included below, where the
// class is already fully defined.
CORVANE_TEST_CLASS(UnsavedChangesTest);

#include "tst_unsavedchanges.moc"
