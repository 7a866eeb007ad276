/*
 * Drives ProjectConfigDialog against project files written into a temporary folder and checks the
 * project store, the database registry, the widgets and the load report afterwards. A case usually
 * writes a project with writeInterfaces() or writeProject(), opens it as an IProject, builds the
 * dialog, which starts the loading, and waits in finishLoading() before it clicks anything. The
 * file and missing-database prompts are replaced for the whole class by functions that record each
 * question and answer from members, which init() resets before every case. The registry is one
 * shared instance, so cleanup() empties it after each case.
 */
#include "localerows.h"
#include "poolgate.h"
#include "testregistry.h"

#include <config/databaseloadreport.h>
#include <config/projectconfigdialog.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectdatabases.h>
#include <project/projectstore.h>
#include <settings/typednumber.h>
#include <views/tracewindow.h>

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <tuple>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtTest>

namespace {

// Stands for a load that was tried, so attempted is set here whatever the outcome. A row about an
// interface without a database uses a default-constructed result instead.
DatabaseLoadResult result(int bus, DatabaseLoadResult::Kind kind, const QString &path, bool loaded,
                          const QString &error = QString(), const QStringList &warnings = QStringList())
{
    DatabaseLoadResult r;
    r.kind = kind;
    r.channel = bus;
    r.path = path;
    r.attempted = true;
    r.loaded = loaded;
    r.error = error;
    r.warnings = warnings;
    return r;
}

// Works from the top down: the parent's index comes first by recursion, then the item's row within
// that parent. The first child of the third top-level item becomes row 0 under row 2.
QModelIndex indexOf(QTreeWidget *tree, QTreeWidgetItem *item)
{
    QTreeWidgetItem *parent = item->parent();
    if (!parent)
        return tree->model()->index(tree->indexOfTopLevelItem(item), 0);
    return tree->model()->index(parent->indexOfChild(item), 0, indexOf(tree, parent));
}

} // namespace

// What the user is told when the project's databases are loaded.
// The project's databases load off the GUI thread: these cases look at
// what the dialog did once they have arrived and been reported.
static bool finishLoading(ProjectConfigDialog &dialog)
{
    const QFuture<QList<DatabaseLoadResult>> loading = dialog.databaseLoading();
    // qWaitFor keeps the event loop running, so work that the loading hands to the GUI thread can
    // go on while the test waits. After 30 seconds the caller gets false, and its QVERIFY ends the
    // case.
    if (!QTest::qWaitFor([&loading] { return loading.isFinished(); }, 30000))
        return false;
    // A finished future does not mean that calls queued for the GUI thread have run. They are
    // delivered here, so that callers see the registry, the labels and the report in their final
    // state.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

// QtTest runs the private slots as cases, calls init() and cleanup() around each case and each
// data row, and takes the rows from the slot of the same name ending in _data. The class is
// declared in a .cpp file, so the generated .moc has to be included at the end.
class ProjectConfigDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reportLines_data();
    void reportLines();
    void failedDatabaseIsReportedAndLeavesNoDatabase();
    void cleanLoadShowsNoReport();
    void closingWhileLoadingLeavesNoDatabase();
    void choiceMadeWhileLoadingWins_data();
    void choiceMadeWhileLoadingWins();
    void closingDuringFibexLoadOfOkLeavesNextProjectWithout();

    void newProjectGetsDefaultsWithoutBeingModified();
    void pagesAreReadFromTheStoreAndWrittenOnOk();
    void logLimitsTypedInTheUsersLanguage_data();
    void logLimitsTypedInTheUsersLanguage();
    void logLimitsStoredInAnyLanguage_data();
    void logLimitsStoredInAnyLanguage();
    void textThatIsNoNumberIsRefused_data();
    void textThatIsNoNumberIsRefused();
    void absentInterfaceHasNoItemAndNoDatabase();
    void okLoadsOnlyChangedFilesOnce();
    void choiceBeforeCancelIsDroppedByIt();
    void cancelShowsTheStoredSettingsAgain_data();
    void cancelShowsTheStoredSettingsAgain();
    void cancelledFileDialogChangesNoLabel();
    void unloadActsAtOnceAndSurvivesCancel();
    void unloadWithoutDatabaseDoesNothing();
    void missingFileReplacedThroughTheWarning();
    void missingFileDeclinedKeepsItsPath();
    void uncheckedInterfaceStillLoaded();
    void sixInterfacesAnnounced();
    void treeShowsThePageOfTheClickedItem();
    void fibexChosenOnOkLoadsInThePoolAndIsReported();
    void reportOfAnOkNamesEveryFile();
    void screenshot();

private:
    // A project file in the temporary folder with these interfaces
    // (name, enabled, database path or empty).
    QString writeInterfaces(const QList<std::tuple<QString, QString, QString>> &interfaces,
                            const QString &name = QStringLiteral("Bench"));
    QString copyData(const QString &name);
    // Finds a widget by object name and type together and gives null when no child matches both.
    // The names used in the cases must therefore equal the dialog's object names exactly.
    template<typename T>
    static T *child(QObject *dialog, const char *name)
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
    static void pressOk(ProjectConfigDialog &dialog);

    // What the replaced prompts were asked and will answer.
    QStringList m_missingAsked;
    // Answer to every missing-database question of a case: true goes on to choose another file,
    // false declines.
    bool m_confirmMissing = false;
    // Paths handed out by the replaced file dialog, one for each time it opens, from the front. An
    // empty list stands for a cancelled dialog.
    QStringList m_fileAnswers;
    // One "caption|filter" entry for each file dialog opened, so the size also tells how often the
    // user was asked.
    QStringList m_fileCaptions;

    // A project file in the temporary folder naming these databases,
    // relative to it.
    QString writeProject(const QString &can1, const QString &can2, const QString &lin1);

    // One folder serves the whole class, so files of an earlier case are still there in the next
    // one. The helpers remove a target before they write it for that reason.
    QTemporaryDir m_dir;
};

void ProjectConfigDialogTest::initTestCase()
{
    // The prompts are set on the class, not on one dialog, so they have to be in place before the
    // first dialog is built: a missing file can be asked about during its first load.
    ProjectConfigDialog::Prompts prompts;
    prompts.confirmMissing = [this](QWidget *, const QString &title, const QString &text) {
        // Title and text are joined with a bar, so a case can compare both in one string.
        m_missingAsked.append(title + QLatin1Char('|') + text);
        return m_confirmMissing;
    };
    prompts.openFile = [this](QWidget *, const QString &caption, const QString &, const QString &filter) {
        m_fileCaptions.append(caption + QLatin1Char('|') + filter);
        // Each answer is used up by the dialog that takes it. Several choices in one case need
        // their answers in the order of the clicks.
        return m_fileAnswers.isEmpty() ? QString() : m_fileAnswers.takeFirst();
    };
    ProjectConfigDialog::setPrompts(prompts);
}

void ProjectConfigDialogTest::cleanupTestCase()
{
    // The replaced prompts hold a pointer to this test object, so they must be gone before it is.
    ProjectConfigDialog::resetPrompts();
}

// Runs before each data row as well. An answer that one case left unused would otherwise be taken
// by the next file dialog of another case.
void ProjectConfigDialogTest::init()
{
    m_missingAsked.clear();
    m_confirmMissing = false;
    m_fileAnswers.clear();
    m_fileCaptions.clear();
}

void ProjectConfigDialogTest::cleanup()
{
    // Many cases check that a bus has no database. One left behind by the case before would make
    // them fail, or let a check for a loaded database pass without any load.
    DataBaseManager::instance()->unloadAll();
}

// Each row gives a list of load results, the lines the report should hold and the text for the
// status line. Lines come in the order of the results, and a file that loaded without warnings
// gets none.
void ProjectConfigDialogTest::reportLines_data()
{
    QTest::addColumn<QList<DatabaseLoadResult>>("results");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");

    QTest::newRow("clean load: nothing to tell")
        << QList<DatabaseLoadResult>{result(BusCan1, DatabaseLoadResult::Dbc, "/p/a.dbc", true)}
        << QStringList() << QString();
    // Left as constructed, which is what a bus without a configured database looks like: neither a
    // success nor a failure to report.
    DatabaseLoadResult notConfigured;
    QTest::newRow("an interface without database: nothing to tell")
        << QList<DatabaseLoadResult>{notConfigured} << QStringList() << QString();
    QTest::newRow("failure names interface, file and reason")
        << QList<DatabaseLoadResult>{result(BusCan2, DatabaseLoadResult::Dbc, "/p/b.dbc", false,
                                            "the file does not exist")}
        << QStringList{"CAN 2 (DBC): /p/b.dbc was not loaded: the file does not exist"}
        << "1 database(s) could not be loaded";
    // The lines count per file, 2 and 1, while the status adds them up to 3.
    QTest::newRow("warnings are counted per file")
        << QList<DatabaseLoadResult>{result(BusLin1, DatabaseLoadResult::Ldf, "/p/c.ldf", true, QString(),
                                            {"line 3: skipped", "line 9: skipped"}),
                                     result(BusFlexRay1, DatabaseLoadResult::Fibex, "/p/d.xml", true, QString(),
                                            {"a note"})}
        << QStringList{"LIN 1 (LDF): /p/c.ldf was loaded with 2 warning(s)",
                       "FlexRay 1 (FIBEX): /p/d.xml was loaded with 1 warning(s)"}
        << "Databases loaded with 3 warning(s)";
    // Both files get a line, but the status speaks only of the one failure and leaves the warning
    // out.
    QTest::newRow("a failure outweighs warnings in the status")
        << QList<DatabaseLoadResult>{result(BusCan1, DatabaseLoadResult::Dbc, "/p/a.dbc", false, "line 2: broken"),
                                     result(BusLin1, DatabaseLoadResult::Ldf, "/p/c.ldf", true, QString(), {"w"})}
        << QStringList{"CAN 1 (DBC): /p/a.dbc was not loaded: line 2: broken",
                       "LIN 1 (LDF): /p/c.ldf was loaded with 1 warning(s)"}
        << "1 database(s) could not be loaded";
}

void ProjectConfigDialogTest::reportLines()
{
    QFETCH(QList<DatabaseLoadResult>, results);
    QFETCH(QStringList, lines);
    QFETCH(QString, status);
    // Both texts are worked out from the list alone, so no project, dialog or registry is needed
    // here.
    QCOMPARE(DatabaseLoadReport::lines(results), lines);
    QCOMPARE(DatabaseLoadReport::statusText(results), status);
}

// Saves a project with CAN 1, CAN 2 and LIN 1 enabled and puts the data files beside it, so that
// plain file names resolve against the project's folder. "Not Configured" may be passed for a bus
// without a database. The result is an empty string when saving fails.
QString ProjectConfigDialogTest::writeProject(const QString &can1, const QString &can2, const QString &lin1)
{
    const QString path = m_dir.filePath(QStringLiteral("report.pelm"));
    QFile::remove(path);
    for (const char *name : {"good.dbc", "warning.ldf", "broken.dbc"}) {
        // QFile::copy() does not overwrite, so a copy left by an earlier case has to go first.
        QFile::remove(m_dir.filePath(QLatin1String(name)));
        QFile::copy(CorvaneTest::dataPath(QLatin1String(name)), m_dir.filePath(QLatin1String(name)));
    }
    ProjectStore store{QString()};
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Report"));
    ProjectStoreNode *interfaces = root->child(QStringLiteral("Interfaces"));
    const QList<QPair<int, QString>> databases{{BusCan1, can1}, {BusCan2, can2}, {BusLin1, lin1}};
    for (const auto &database : databases) {
        ProjectStoreNode *node = interfaces->child(busName(database.first));
        node->setValue(QStringLiteral("1"));
        // The key under an interface depends on its kind of bus: LDF for LIN 1, DBC for the two
        // CAN buses.
        node->child(database.first == BusLin1 ? QStringLiteral("LDF") : QStringLiteral("DBC"))
            ->setValue(database.second);
    }
    return store.save(&path) ? path : QString();
}

void ProjectConfigDialogTest::failedDatabaseIsReportedAndLeavesNoDatabase()
{
    // One file for each outcome: CAN 1 loads cleanly, CAN 2 fails and LIN 1 loads with a warning.
    const QString path = writeProject(QStringLiteral("good.dbc"), QStringLiteral("broken.dbc"),
                                      QStringLiteral("warning.ldf"));
    QVERIFY(!path.isEmpty());
    DataBaseManager *registry = DataBaseManager::instance();
    // A database of a project before must not survive as CAN 2's.
    registry->loadDbc(CorvaneTest::dataPath(QStringLiteral("good.dbc")), BusCan2);
    // Makes sure there is a database to lose. Without it, the later check that CAN 2 has none
    // would prove nothing about clearing.
    QVERIFY(registry->dbcFile(BusCan2));

    IProject project(nullptr, path);
    // Connected before the dialog is built, because building it starts the loading and with it the
    // messages.
    QSignalSpy status(&project, &IProject::showMessage);
    ProjectConfigDialog dialog(&project);
    // The files load off the GUI thread; the report follows the last one.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.lastLoadResults().size(), 3, kTryTimeoutMs);

    QVERIFY(registry->dbcFile(BusCan1));
    // The failed load must also clear what the bus held before, or CAN 2 would be decoded with
    // another project's database.
    QVERIFY(!registry->dbcFile(BusCan2));
    QVERIFY(registry->ldfFile(BusLin1));
    QCOMPARE(dialog.lastLoadResults().size(), 3);

    QMessageBox *report = dialog.loadReport();
    QVERIFY(report);
    QVERIFY(report->isVisible());
    // The report must not block: the test goes on while the box is open, and so can the user.
    QVERIFY(!report->isModal());
    QCOMPARE(report->icon(), QMessageBox::Warning);
    const QStringList lines = report->text().split(QLatin1Char('\n'));
    // Three files but two lines, since good.dbc on CAN 1 has nothing to tell.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("CAN 2 (DBC): %1 was not loaded: ")
                                        .arg(m_dir.filePath(QStringLiteral("broken.dbc")))),
             qPrintable(lines.at(0)));
    // broken.dbc exists and only its content fails, so the question about missing files must not
    // come up.
    QVERIFY(m_missingAsked.isEmpty());
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("LIN 1 (LDF): %1 was loaded with 1 warning")
                                        .arg(m_dir.filePath(QStringLiteral("warning.ldf")))),
             qPrintable(lines.at(1)));
    // The warnings themselves are in the details, each file named without its folder, while the
    // main text gives the full path.
    QVERIFY2(report->detailedText().startsWith(QLatin1String("warning.ldf: ")), qPrintable(report->detailedText()));
    // The failure on CAN 2 decides the final status, although LIN 1 also had a warning.
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("1 database(s) could not be loaded"));

    // Shot for a look at what the user sees.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        report->grab().save(QDir(shot).filePath(QStringLiteral("database-report.png")));
}

void ProjectConfigDialogTest::cleanLoadShowsNoReport()
{
    // "Not Configured" counts as no database, so only CAN 1 yields a load result.
    const QString path = writeProject(QStringLiteral("good.dbc"), QStringLiteral("Not Configured"),
                                      QStringLiteral("Not Configured"));
    IProject project(nullptr, path);
    QSignalSpy status(&project, &IProject::showMessage);
    ProjectConfigDialog dialog(&project);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.lastLoadResults().size(), 1, kTryTimeoutMs);
    QVERIFY(!dialog.loadReport());
    // The progress of the loading, then the line cleared: nothing to report,
    // and nothing left saying a database is still loading.
    QVERIFY(!status.isEmpty());
    // Stops one short of the end: every message but the last must report progress, and the last
    // one is compared on its own below.
    for (int i = 0; i + 1 < status.size(); ++i)
        QVERIFY2(status.at(i).at(0).toString().startsWith(QLatin1String("Loading database")),
                 qPrintable(status.at(i).at(0).toString()));
    QCOMPARE(status.last().at(0).toString(), QString());
}

// A project closed while its databases load: closing waits for the file
// being read, so none of them lands in the registry after it was emptied for
// the next project.
void ProjectConfigDialogTest::closingWhileLoadingLeavesNoDatabase()
{
    const QString path = writeProject(QStringLiteral("good.dbc"), QStringLiteral("good.dbc"),
                                      QStringLiteral("warning.ldf"));
    DataBaseManager *registry = DataBaseManager::instance();
    // Starts from an empty registry, so whatever is found at the end can only have come from this
    // project.
    registry->unloadAll();
    {
        IProject project(nullptr, path);
        // The dialog is destroyed right after it was built, and before the project, since locals
        // go in reverse order. No event loop runs in between, so the loading is given no time to
        // be reported.
        ProjectConfigDialog dialog(&project);
    }
    registry->unloadAll();
    // Lets everything still in the pool finish before the registry is checked. A late load would
    // otherwise arrive after the checks and go unnoticed.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QVERIFY(!registry->dbcFile(BusCan1));
    QVERIFY(!registry->dbcFile(BusCan2));
    QVERIFY(!registry->ldfFile(BusLin1));
}

// Both rows change CAN 1 while its first load is held back: one ends with another database, the
// other with none.
void ProjectConfigDialogTest::choiceMadeWhileLoadingWins_data()
{
    QTest::addColumn<bool>("unload");
    QTest::newRow("another file chosen and OK pressed") << false;
    QTest::newRow("unloaded") << true;
}

// The project's first load of CAN 1 is still running when the user replaces
// or unloads that database: the registry ends with what the settings name,
// and the outdated load is not reported.
void ProjectConfigDialogTest::choiceMadeWhileLoadingWins()
{
    QFETCH(bool, unload);
    const QString first = copyData(QStringLiteral("good.dbc"));
    const QString chosen = m_dir.filePath(QStringLiteral("chosen.dbc"));
    QFile::remove(chosen);
    // The same content under a second name: both files load well, so only path and pointer tell
    // which one is in the registry.
    QVERIFY(QFile::copy(first, chosen));
    DataBaseManager *registry = DataBaseManager::instance();
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", first}}));
    // Made before the dialog, so that the load started by building the dialog is held until open()
    // is called.
    PoolGate gate;
    ProjectConfigDialog dialog(&project);
    // The dialog waits for its loading when it goes: the gate opens first.
    const auto openGate = qScopeGuard([&gate] { gate.open(); });
    // Shows that the first load is really pending. If it had finished already, the case would not
    // test a choice made during loading.
    QVERIFY(!dialog.databaseLoading().isFinished());

    if (unload) {
        // Unloading needs no OK, unlike the choice of a file in the other branch.
        child<QPushButton>(&dialog, "unloadDB1")->click();
    } else {
        m_fileAnswers << chosen;
        child<QPushButton>(&dialog, "assignCANDBC1")->click();
        pressOk(dialog);
    }
    // Kept only to compare identity later. The gate is still shut here, so a chosen DBC must have
    // been loaded by OK itself and not by the held loading.
    const void *named = registry->dbcFile(BusCan1);
    QCOMPARE(named != nullptr, !unload);
    gate.open();
    QVERIFY(finishLoading(dialog));

    // The same pointer after the gate opened means that the outdated load neither replaced nor
    // removed the user's choice. For the unload row, both are null.
    QCOMPARE(static_cast<const void *>(registry->dbcFile(BusCan1)), named);
    QCOMPARE(project.projectStore()->root()->child("Interfaces")->child("CAN 1")->child("DBC")->value,
             unload ? QStringLiteral("Not Configured") : QStringLiteral("chosen.dbc"));
    // An empty list is fine here too. What must not appear is a result for the file that was
    // replaced or unloaded.
    for (const DatabaseLoadResult &result : dialog.lastLoadResults())
        QVERIFY2(result.path != first, qPrintable(result.path));
    QVERIFY(!dialog.loadReport());
}

// A FIBEX file chosen on OK loads in the pool; the project is closed and
// the next one opened before it has been read: the next project gets no
// FIBEX database of the old one.
void ProjectConfigDialogTest::closingDuringFibexLoadOfOkLeavesNextProjectWithout()
{
    const QString fibex = CorvaneTest::dataPath(QStringLiteral("../../../demo/chassis_flexray.xml"));
    QVERIFY(QFile::exists(fibex));
    DataBaseManager *registry = DataBaseManager::instance();
    {
        // Declared outside the inner block, so the first project and its dialog close while the
        // gate is still shut.
        PoolGate gate;
        {
            IProject project(nullptr, writeInterfaces({{"FlexRay 1", "1", ""}}));
            ProjectConfigDialog dialog(&project);
            // Returns although the gate is shut: FlexRay 1 names no file, so there is nothing to
            // read. The same holds for the next project further down.
            QVERIFY(finishLoading(dialog));
            m_fileAnswers << fibex;
            child<QPushButton>(&dialog, "pbLoadFR1Db")->click();
            // Queues the FIBEX load, which then waits behind the gate until the next project is
            // open.
            pressOk(dialog);
        }
        // What the main window does when it closes a project.
        registry->unloadAll();
        // Reuses the same settings file name. That works because the first project has been closed
        // by now.
        IProject next(nullptr, writeInterfaces({{"CAN 1", "1", ""}}, QStringLiteral("Next")));
        ProjectConfigDialog dialog(&next);
        QVERIFY(finishLoading(dialog));
        // From here the order matters: the old load may run, the pool is waited for, and posted
        // events are delivered. Only then would a late FIBEX result have reached the registry, so
        // only then is its absence worth checking.
        gate.open();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!registry->fibexModel(BusFlexRay1));
    }
    // The file itself loads well.
    QVERIFY(registry->loadFibex(fibex, BusFlexRay1).loaded);
}

// Copies a test data file into the temporary folder under its own name and returns the full path
// there. The project file lies in the same folder, which is why a file chosen from it is stored by
// its bare name.
QString ProjectConfigDialogTest::copyData(const QString &name)
{
    const QString target = m_dir.filePath(name);
    QFile::remove(target);
    QFile::copy(CorvaneTest::dataPath(name), target);
    return target;
}

// Only the interfaces listed are written, so one left out is absent from the project and not
// merely disabled. Every call writes the same settings.pelm, replacing the one before. The result
// is an empty string when saving fails.
QString ProjectConfigDialogTest::writeInterfaces(const QList<std::tuple<QString, QString, QString>> &interfaces,
                                                 const QString &name)
{
    const QString path = m_dir.filePath(QStringLiteral("settings.pelm"));
    QFile::remove(path);
    ProjectStore store{QString()};
    ProjectStoreNode *root = store.root();
    // With an empty name no name is written at all, which is not the same as storing an empty one.
    if (!name.isEmpty())
        root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(name);
    ProjectStoreNode *node = root->child(QStringLiteral("Interfaces"));
    for (const auto &interface : interfaces) {
        const QString bus = std::get<0>(interface);
        node->child(bus)->setValue(std::get<1>(interface));
        // The kind of the bus decides the key: "CAN 1" stores its path under DBC, "LIN 1" under
        // LDF and "FlexRay 1" under FIBEX.
        DatabaseLoadResult::Kind kind = DatabaseLoadResult::Dbc;
        ProjectDatabases::kindOfBus(busIdFromName(bus), &kind);
        // Without a path, no database key is written. The dialog then meets an interface that has
        // never had one.
        if (!std::get<2>(interface).isEmpty())
            node->child(bus)->child(ProjectDatabases::storeKey(kind))->setValue(std::get<2>(interface));
    }
    return store.save(&path) ? path : QString();
}

// Clicks the real button, so the checks made on OK run as for a user. click() works on a dialog
// that was never shown and returns when the handlers are done. A FIBEX file is still loading in
// the pool at that point.
void ProjectConfigDialogTest::pressOk(ProjectConfigDialog &dialog)
{
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
}

void ProjectConfigDialogTest::newProjectGetsDefaultsWithoutBeingModified()
{
    // No path means a new project, so the values checked below come from the defaults and not from
    // a file.
    IProject project(nullptr, QString());
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    ProjectStoreNode *root = project.projectStore()->root();
    // Filling in the defaults must not count as a change, or a new project would look modified
    // before the user touched it.
    QCOMPARE(project.projectStore()->modified, 0);
    // Keys are written as "group/name" and split at the slash below. The names contain spaces but
    // no slash, so there are always two parts.
    const QList<QPair<QString, QString>> defaults{
        {"IProject/name", "New IProject"}, {"IProject/driver", "0"},      {"Global/logFiles", "0"},
        {"Global/MsgPerFile", "10000"},    {"Global/MsgPerTrace", "1000"}, {"Global/SizePerFile", "0"},
        {"Interfaces/CAN 1", "1"},         {"Interfaces/CAN 2", "1"},     {"Interfaces/LIN 1", "1"},
        {"Interfaces/LIN 2", "1"},         {"Interfaces/FlexRay 1", "1"}};
    for (const auto &key : defaults) {
        const QStringList parts = key.first.split(QLatin1Char('/'));
        QCOMPARE(root->child(parts.at(0))->child(parts.at(1))->value, key.second);
    }
    QCOMPARE(child<QSpinBox>(&dialog, "msg_per_trace")->value(), 1000);
    QCOMPARE(child<QLineEdit>(&dialog, "projectName")->text(), QStringLiteral("New IProject"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("IProject Settings"));
    // All five labels exist from the start and say "Not Configured", and none of these buses leads
    // to a question about a missing file.
    for (const char *label : {"lblCAN1DbName", "lblCAN2DbName", "lblLIN1DbName", "lblLIN2DbName", "lblFR1DbName"})
        QCOMPARE(child<QLabel>(&dialog, label)->text(), QStringLiteral("Not Configured"));
    QVERIFY(m_missingAsked.isEmpty());
}

void ProjectConfigDialogTest::pagesAreReadFromTheStoreAndWrittenOnOk()
{
    const QString path = writeInterfaces({{"CAN 1", "1", ""}});
    IProject project(nullptr, path);
    ProjectStoreNode *root = project.projectStore()->root();
    // Set in the opened store before the dialog is built, because the dialog reads its fields from
    // there. Text that is no number ends up as 0 in the spin box.
    root->child(QStringLiteral("Global"))->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("not a number"));
    root->child(QStringLiteral("Global"))->child(QStringLiteral("SizePerFile"))->setValue(QStringLiteral("2.5"));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    QCOMPARE(child<QSpinBox>(&dialog, "msg_per_trace")->value(), 0);
    QCOMPARE(child<QLineEdit>(&dialog, "size_per_file")->text(), QStringLiteral("2.5"));
    // isHidden() and not isVisible(): the dialog is never shown here, so isVisible() would be
    // false for every widget and prove nothing.
    QVERIFY(child<QSpinBox>(&dialog, "msg_per_file")->isHidden());

    child<QLineEdit>(&dialog, "projectName")->setText(QStringLiteral("Renamed"));
    child<QPlainTextEdit>(&dialog, "projectDescription")->setPlainText(QStringLiteral("two\nlines"));
    child<QSpinBox>(&dialog, "total_logfiles")->setValue(7);
    child<QSpinBox>(&dialog, "msg_per_trace")->setValue(99999);
    child<QLineEdit>(&dialog, "size_per_file")->setText(QStringLiteral("12"));
    // Cleared so that the flag checked after OK can only have been set by OK.
    project.projectStore()->modified = 0;
    pressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(project.projectStore()->modified != 0);
    ProjectStoreNode *node = root->child(QStringLiteral("IProject"));
    QCOMPARE(node->child(QStringLiteral("name"))->value, QStringLiteral("Renamed"));
    QCOMPARE(node->child(QStringLiteral("description"))->value, QStringLiteral("two\nlines"));
    // The driver was not touched on any page, so OK must leave its default.
    QCOMPARE(node->child(QStringLiteral("driver"))->value, QStringLiteral("0"));
    node = root->child(QStringLiteral("Global"));
    QCOMPARE(node->child(QStringLiteral("logFiles"))->value, QStringLiteral("7"));
    QCOMPARE(node->child(QStringLiteral("MsgPerTrace"))->value, QStringLiteral("99999"));
    QCOMPARE(node->child(QStringLiteral("SizePerFile"))->value, QStringLiteral("12"));
    // CAN 1 had no DBC key in the file. OK writes the text for no database instead of leaving the
    // key out.
    QCOMPARE(root->child(QStringLiteral("Interfaces"))->child(QStringLiteral("CAN 1"))->child(QStringLiteral("DBC"))->value,
             QStringLiteral("Not Configured"));
}

void ProjectConfigDialogTest::logLimitsTypedInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("size");
    for (const QString locale : {"de_DE", "fr_FR", "C"}) {
        // The comma row exists only for a language that writes one. The decimal point is tried in
        // every language, since users type it there too.
        if (LocaleRows::writesDecimalComma(locale))
            QTest::addRow("%s, decimal comma", qPrintable(locale)) << locale << "0,5";
        QTest::addRow("%s, decimal point", qPrintable(locale)) << locale << "0.5";
    }
}

// Typed as a user would, key by key, and stored by OK: the loggers of every
// window get the size and count typed.
void ProjectConfigDialogTest::logLimitsTypedInTheUsersLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, size);
    // Set before the project and the dialog are made, so that the fields are built under this
    // language.
    const LocaleRows::ScopedLocale language(locale);
    // The row is skipped, not failed, when the language cannot be set on this machine.
    if (!language.problem().isEmpty())
        QSKIP(qPrintable(language.problem()));
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    auto *sizeField = child<QLineEdit>(&dialog, "size_per_file");
    sizeField->clear();
    // Typed key by key so that each character passes the field's validator, which setText() would
    // bypass. The comparison below shows that no key was refused.
    QTest::keyClicks(sizeField, size);
    QCOMPARE(sizeField->text(), size);
    auto *files = child<QSpinBox>(&dialog, "total_logfiles");
    // Selects the present number so that the typed 3 replaces it. Without this the digit would be
    // added to what is already there.
    files->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(files, QStringLiteral("3"));
    QCOMPARE(files->value(), 3);
    pressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const TraceWindow::LogLimits limits = TraceWindow::logLimits(project.projectStore()->root());
    // Half a megabyte: 0.5 * 1024 * 1024 = 524288 bytes.
    QCOMPARE(limits.maxFileSize, qint64(524288));
    // Three log files in total are the one being written and two backups.
    QCOMPARE(limits.maxBackupFiles, 2);
}

void ProjectConfigDialogTest::logLimitsStoredInAnyLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("storedFiles");
    for (const QString locale : {"de_DE", "fr_FR", "C"}) {
        QTest::addRow("%s reads a decimal comma", qPrintable(locale)) << locale << "0,5" << "3";
        QTest::addRow("%s reads a decimal point", qPrintable(locale)) << locale << "0.5" << "3";
        // Blanks around the size and a count such as "3,0" must still read as 0.5 and 3, the same
        // values as in the plain rows.
        QTest::addRow("%s reads a whole count written with a decimal", qPrintable(locale))
            << locale << " 0.5 " << "3,0";
    }
}

// A project file saved under another language: the loggers get what it
// means, and the dialog shows it so that OK keeps it.
void ProjectConfigDialogTest::logLimitsStoredInAnyLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, stored);
    QFETCH(QString, storedFiles);
    const LocaleRows::ScopedLocale language(locale);
    if (!language.problem().isEmpty())
        QSKIP(qPrintable(language.problem()));
    const QString path = m_dir.filePath(QStringLiteral("limits.pelm"));
    QFile::remove(path);
    {
        // Written through a store of its own, which is gone before the project opens the file. The
        // values therefore really come from disk.
        ProjectStore store{QString()};
        ProjectStoreNode *root = store.root();
        root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Limits"));
        root->child(QStringLiteral("Global"))->child(QStringLiteral("SizePerFile"))->setValue(stored);
        root->child(QStringLiteral("Global"))->child(QStringLiteral("logFiles"))->setValue(storedFiles);
        QVERIFY(store.save(&path));
    }
    IProject project(nullptr, path);
    // Read once before any dialog exists: the loggers must understand the stored text by
    // themselves, without an OK that rewrites it first.
    const TraceWindow::LogLimits opened = TraceWindow::logLimits(project.projectStore()->root());
    QCOMPARE(opened.maxFileSize, qint64(524288));
    QCOMPARE(opened.maxBackupFiles, 2);

    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    QCOMPARE(child<QSpinBox>(&dialog, "total_logfiles")->value(), 3);
    // The size may be shown in another notation than it was stored, so only its being readable is
    // checked. The limits after OK prove that the value stayed the same.
    QVERIFY(TypedNumber::read(child<QLineEdit>(&dialog, "size_per_file")->text()));
    pressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const TraceWindow::LogLimits saved = TraceWindow::logLimits(project.projectStore()->root());
    QCOMPARE(saved.maxFileSize, qint64(524288));
    QCOMPARE(saved.maxBackupFiles, 2);
}

// Covers the size field and both spin boxes. Digits with a group separator are refused, not
// guessed at, since "1,000" could mean one or a thousand depending on the language.
void ProjectConfigDialogTest::textThatIsNoNumberIsRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");   // put into the field as a paste or the project file would
    QTest::addColumn<QString>("reason"); // words of the hint shown
    QTest::newRow("a word as size") << "size_per_file" << "big" << "\"big\" is no log file size";
    QTest::newRow("grouped digits as size") << "size_per_file" << "1,000.5" << "is no log file size";
    QTest::newRow("a negative size") << "size_per_file" << "-1" << "is no log file size";
    QTest::newRow("no size at all") << "size_per_file" << "" << "log file size is missing";
    QTest::newRow("grouped digits as file count") << "total_logfiles" << "1,000" << "is no whole number";
    QTest::newRow("grouped digits as trace lines") << "msg_per_trace" << "1 000" << "is no whole number";
}

// Nothing is stored, the dialog stays open on its page and says why; the
// loggers keep the limits stored before.
void ProjectConfigDialogTest::textThatIsNoNumberIsRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", ""}}));
    ProjectStoreNode *global = project.projectStore()->root()->child(QStringLiteral("Global"));
    // The value that has to survive the refused OK, both in the store and in the limits of the
    // loggers.
    global->child(QStringLiteral("SizePerFile"))->setValue(QStringLiteral("2"));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget *widget = dialog.findChild<QWidget *>(field);
    QVERIFY(widget);
    // The size field is a line edit itself, while a spin box holds one as a child. Either way the
    // case gets the editor that takes the text.
    QLineEdit *edit = qobject_cast<QLineEdit *>(widget) ? qobject_cast<QLineEdit *>(widget)
                                                        : widget->findChild<QLineEdit *>();
    // setText() does not ask the validator, so the bad text stays in the field until OK checks it.
    edit->setText(text);
    pressOk(dialog);
    QVERIFY(dialog.isVisible());
    // Rejected is also the result of a dialog that has not been closed yet. Together with
    // isVisible() it tells that OK did not accept and that the dialog is still open.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Page 1 holds the log settings, so the dialog has moved there from its first page to show the
    // refused field.
    QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex(), 1);
    QVERIFY2(TypedNumber::shownHint(&dialog).contains(reason), qPrintable(TypedNumber::shownHint(&dialog)));
    QCOMPARE(global->child(QStringLiteral("SizePerFile"))->value, QStringLiteral("2"));
    // The stored 2 still gives 2 * 1024 * 1024 = 2097152 bytes.
    QCOMPARE(TraceWindow::logLimits(project.projectStore()->root()).maxFileSize, qint64(2) * 1024 * 1024);

    // A letter typed is refused at once, with the reason.
    if (field == QLatin1String("size_per_file")) {
        // Starts from a valid text, so the only thing to refuse is the letter typed next. The
        // field must keep "1" unchanged.
        edit->setText(QStringLiteral("1"));
        QTest::keyClicks(edit, QStringLiteral("x"));
        QCOMPARE(edit->text(), QStringLiteral("1"));
        QVERIFY2(TypedNumber::shownHint(&dialog).contains(QStringLiteral("Type a number from 0")),
                 qPrintable(TypedNumber::shownHint(&dialog)));
    }
    dialog.reject();
}

void ProjectConfigDialogTest::absentInterfaceHasNoItemAndNoDatabase()
{
    const QString dbc = copyData(QStringLiteral("good.dbc"));
    const QString ldf = copyData(QStringLiteral("warning.ldf"));
    // CAN 2 and LIN 2 are left out on purpose. FlexRay 1 is listed without a file, to show that an
    // interface needs no database to get its item.
    const QString path = writeInterfaces({{"CAN 1", "1", dbc}, {"LIN 1", "1", ldf}, {"FlexRay 1", "1", ""}});
    IProject project(nullptr, path);
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    // The third top-level item holds the interfaces as children, in bus order and without gaps for
    // absent ones.
    QTreeWidgetItem *databases = child<QTreeWidget>(&dialog, "treeWidget")->topLevelItem(2);
    QStringList items;
    for (int i = 0; i < databases->childCount(); ++i)
        items.append(databases->child(i)->text(0));
    QCOMPARE(items, (QStringList{"CAN 1", "LIN 1", "FlexRay 1"}));
    DataBaseManager *registry = DataBaseManager::instance();
    QVERIFY(registry->dbcFile(BusCan1));
    QVERIFY(!registry->dbcFile(BusCan2));
    QVERIFY(registry->ldfFile(BusLin1));
    QCOMPARE(child<QLabel>(&dialog, "lblCAN1DbName")->text(), dbc);
    // The label exists on its page even when the tree has no item leading there, so it must not
    // show anything stale.
    QCOMPARE(child<QLabel>(&dialog, "lblCAN2DbName")->text(), QStringLiteral("Not Configured"));
}

void ProjectConfigDialogTest::okLoadsOnlyChangedFilesOnce()
{
    const QString dbc = copyData(QStringLiteral("good.dbc"));
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", ""}, {"CAN 2", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    // Connected once the first loading is over, so only the loads caused by OK are counted.
    QSignalSpy updates(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated);
    pressOk(dialog);
    // An OK without any change must not load a database again.
    QCOMPARE(updates.count(), 0);

    m_fileAnswers << dbc;
    child<QPushButton>(&dialog, "assignCANDBC2")->click();
    QCOMPARE(updates.count(), 0); // a choice is pending until OK
    QCOMPARE(m_fileCaptions, (QStringList{"Open DBC file|Database files (*.dbc);;Database files (*.arxml);;All files(*.*)"}));
    pressOk(dialog);
    pressOk(dialog);
    // Two presses of OK but one signal: the first OK uses up the pending choice, and the second
    // finds nothing changed.
    QCOMPARE(updates.count(), 1);
    // The second argument of the signal is the bus, so this also shows that the file went to CAN 2
    // and not to CAN 1.
    QCOMPARE(updates.first().at(1).toInt(), int(BusCan2));
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan2));
    // Beside the project: kept relative to it, shown whole.
    QCOMPARE(project.projectStore()->root()->child("Interfaces")->child("CAN 2")->child("DBC")->value,
             QStringLiteral("good.dbc"));
    QCOMPARE(child<QLabel>(&dialog, "lblCAN2DbName")->text(), dbc);
    QVERIFY(!dialog.loadReport());
}

void ProjectConfigDialogTest::choiceBeforeCancelIsDroppedByIt()
{
    const QString ldf = copyData(QStringLiteral("warning.ldf"));
    IProject project(nullptr, writeInterfaces({{"LIN 2", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    m_fileAnswers << ldf;
    child<QPushButton>(&dialog, "assignLIN2Db")->click();
    QVERIFY(m_fileCaptions.value(0).startsWith(QLatin1String("Open LDF file|Database files (*.ldf)")));
    // The label shows the choice at once, although nothing is loaded or stored before OK.
    QCOMPARE(child<QLabel>(&dialog, "lblLIN2DbName")->text(), ldf);
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!DataBaseManager::instance()->ldfFile(BusLin2));
    // Nothing was ever written for LIN 2, so its value reads as an empty string. Cancel must not
    // add one.
    QCOMPARE(project.projectStore()->root()->child("Interfaces")->child("LIN 2")->child("LDF")->value, QString());
    QCOMPARE(child<QLabel>(&dialog, "lblLIN2DbName")->text(), QStringLiteral("Not Configured"));

    // An OK given later for something else loads nothing the user gave up.
    QSignalSpy updates(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated);
    pressOk(dialog);
    QVERIFY(!DataBaseManager::instance()->ldfFile(BusLin2));
    // OK may write that there is no database here, so the check only excludes the path that was
    // given up.
    QVERIFY(project.projectStore()->root()->child("Interfaces")->child("LIN 2")->child("LDF")->value != ldf);
    QCOMPARE(updates.count(), 0);
    QVERIFY(!dialog.loadReport());
}

// Most rows give the object name of a widget. "CAN 1" is the exception: it stands for the check
// box of a tree item.
void ProjectConfigDialogTest::cancelShowsTheStoredSettingsAgain_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("project name") << QStringLiteral("projectName");
    QTest::newRow("description") << QStringLiteral("projectDescription");
    QTest::newRow("log files") << QStringLiteral("total_logfiles");
    QTest::newRow("trace lines") << QStringLiteral("msg_per_trace");
    QTest::newRow("log file size") << QStringLiteral("size_per_file");
    QTest::newRow("interface unchecked") << QStringLiteral("CAN 1");
    QTest::newRow("database chosen") << QStringLiteral("lblCAN1DbName");
}

// Each field is changed, the dialog cancelled, and it is opened again.
void ProjectConfigDialogTest::cancelShowsTheStoredSettingsAgain()
{
    QFETCH(QString, field);
    const QString stored = copyData(QStringLiteral("good.dbc"));
    // Serves only as a path that differs from the stored one. It is an LDF file chosen for a CAN
    // bus, which does not matter because Cancel drops it before any load.
    const QString other = copyData(QStringLiteral("warning.ldf"));
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", stored}}));
    ProjectStoreNode *root = project.projectStore()->root();
    // These values differ from the defaults of a new project, so a dialog that went back to
    // defaults on Cancel would be noticed.
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("description"))->setValue(QStringLiteral("kept"));
    root->child(QStringLiteral("Global"))->child(QStringLiteral("logFiles"))->setValue(QStringLiteral("3"));
    root->child(QStringLiteral("Global"))->child(QStringLiteral("SizePerFile"))->setValue(QStringLiteral("1.5"));
    root->child(QStringLiteral("Global"))->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("500"));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    QTreeWidgetItem *can1 = child<QTreeWidget>(&dialog, "treeWidget")->topLevelItem(2)->child(0);
    QCOMPARE(can1->text(0), QStringLiteral("CAN 1"));

    // What the fields show, and what the store holds, one line each.
    const auto shown = [&] {
        return QStringList{child<QLineEdit>(&dialog, "projectName")->text(),
                           child<QPlainTextEdit>(&dialog, "projectDescription")->toPlainText(),
                           QString::number(child<QSpinBox>(&dialog, "total_logfiles")->value()),
                           QString::number(child<QSpinBox>(&dialog, "msg_per_trace")->value()),
                           child<QLineEdit>(&dialog, "size_per_file")->text(),
                           can1->checkState(0) == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"),
                           child<QLabel>(&dialog, "lblCAN1DbName")->text()};
    };
    const auto storedValues = [root] {
        ProjectStoreNode *global = root->child(QStringLiteral("Global"));
        ProjectStoreNode *can = root->child(QStringLiteral("Interfaces"))->child(QStringLiteral("CAN 1"));
        return QStringList{root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->value,
                           root->child(QStringLiteral("IProject"))->child(QStringLiteral("description"))->value,
                           global->child(QStringLiteral("logFiles"))->value,
                           global->child(QStringLiteral("MsgPerTrace"))->value,
                           global->child(QStringLiteral("SizePerFile"))->value,
                           can->value,
                           can->child(QStringLiteral("DBC"))->value};
    };
    const QStringList before = shown();
    // Fields and store have to agree before anything is changed, or the later comparisons with
    // this list would mean nothing.
    QCOMPARE(before, storedValues());

    if (field == QLatin1String("projectName"))
        child<QLineEdit>(&dialog, "projectName")->setText(QStringLiteral("CancelledName"));
    else if (field == QLatin1String("projectDescription"))
        child<QPlainTextEdit>(&dialog, "projectDescription")->setPlainText(QStringLiteral("gone"));
    else if (field == QLatin1String("total_logfiles"))
        child<QSpinBox>(&dialog, "total_logfiles")->setValue(9);
    else if (field == QLatin1String("msg_per_trace"))
        child<QSpinBox>(&dialog, "msg_per_trace")->setValue(4242);
    else if (field == QLatin1String("size_per_file"))
        child<QLineEdit>(&dialog, "size_per_file")->setText(QStringLiteral("77"));
    else if (field == QLatin1String("CAN 1"))
        can1->setCheckState(0, Qt::Unchecked);
    else {
        m_fileAnswers << other;
        child<QPushButton>(&dialog, "assignCANDBC1")->click();
    }
    // Proves that the edit reached the dialog. A change without effect would let the rest of the
    // case pass for nothing.
    QVERIFY(shown() != before);

    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
    // Cancel must leave the store alone and also put the fields back, since the same dialog object
    // is used again.
    QCOMPARE(storedValues(), before);
    QCOMPARE(shown(), before);

    // The next OK stores what was shown.
    QSignalSpy updates(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated);
    pressOk(dialog);
    // The unchanged database keeps its full path as the project file gave it. Only a newly chosen
    // file is stored relative to the project.
    QCOMPARE(storedValues(), before);
    QCOMPARE(updates.count(), 0);
    QVERIFY(m_missingAsked.isEmpty());
}

void ProjectConfigDialogTest::cancelledFileDialogChangesNoLabel()
{
    const QString dbc = copyData(QStringLiteral("good.dbc"));
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", dbc}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    child<QPushButton>(&dialog, "assignCANDBC1")->click(); // no answer: cancelled
    // The dialog was really opened once, so the unchanged label comes from the cancelled choice
    // and not from a button that did nothing.
    QCOMPARE(m_fileCaptions.size(), 1);
    QCOMPARE(child<QLabel>(&dialog, "lblCAN1DbName")->text(), dbc);
    QSignalSpy updates(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated);
    pressOk(dialog);
    // No load on OK: a cancelled file dialog must not leave a pending choice behind.
    QCOMPARE(updates.count(), 0);
}

void ProjectConfigDialogTest::unloadActsAtOnceAndSurvivesCancel()
{
    const QString dbc = copyData(QStringLiteral("good.dbc"));
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", dbc}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan1));
    QSignalSpy updates(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated);
    child<QPushButton>(&dialog, "unloadDB1")->click();
    // Unloading is not a pending choice: rejecting the dialog does not bring the database back.
    dialog.reject();
    QCOMPARE(updates.count(), 1);
    QVERIFY(!DataBaseManager::instance()->dbcFile(BusCan1));
    QCOMPARE(child<QLabel>(&dialog, "lblCAN1DbName")->text(), QStringLiteral("Not Configured"));
    // Already stored although OK has not been pressed, so the store agrees with the emptied
    // registry.
    QCOMPARE(project.projectStore()->root()->child("Interfaces")->child("CAN 1")->child("DBC")->value,
             QStringLiteral("Not Configured"));
    pressOk(dialog); // nothing left to load
    QCOMPARE(updates.count(), 1);
}

void ProjectConfigDialogTest::unloadWithoutDatabaseDoesNothing()
{
    IProject project(nullptr, writeInterfaces({{"CAN 2", "1", ""}, {"LIN 1", "1", ""}, {"FlexRay 1", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    // Cleared because opening the dialog may have touched the flag. Afterwards it can only change
    // through the buttons.
    project.projectStore()->modified = 0;
    QSignalSpy updates(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated);
    for (const char *button : {"unloadDB2", "unloadLIN1Db", "pbUnloadFR1Db"})
        child<QPushButton>(&dialog, button)->click();
    // With nothing loaded, the unload buttons must neither announce a change of database nor mark
    // the project as modified.
    QCOMPARE(updates.count(), 0);
    QCOMPARE(project.projectStore()->modified, 0);
}

void ProjectConfigDialogTest::missingFileReplacedThroughTheWarning()
{
    const QString dbc = copyData(QStringLiteral("good.dbc"));
    const QString path = writeInterfaces({{"CAN 1", "1", QStringLiteral("gone.dbc")}});
    // Question and file dialog both come up while the databases load, so the answers have to be
    // ready before the dialog is built.
    m_confirmMissing = true;
    m_fileAnswers << dbc;
    IProject project(nullptr, path);
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    QCOMPARE(m_missingAsked.size(), 1);
    // The project stores only "gone.dbc", but the question names the full path, so the user knows
    // where to put the file.
    QCOMPARE(m_missingAsked.first(),
             QStringLiteral("Database is missing|The database for interface CAN 1 is missing, please put it at<br>%1"
                            "<br>or select another one.")
                 .arg(m_dir.filePath(QStringLiteral("gone.dbc"))));
    QCOMPARE(project.projectStore()->root()->child("Interfaces")->child("CAN 1")->child("DBC")->value,
             QStringLiteral("good.dbc"));
    // The replacement is written to the store without an OK, so the project counts as modified and
    // can be saved.
    QVERIFY(project.projectStore()->modified != 0);
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan1));
    QCOMPARE(child<QLabel>(&dialog, "lblCAN1DbName")->text(), dbc);
    // The chosen file loaded cleanly, and the missing one was dealt with by the question, so there
    // is nothing left to report.
    QVERIFY(!dialog.loadReport());
}

// Declining keeps the path in the store and on the label, so an OK given for
// something else does not throw it away; the question was the file's report.
void ProjectConfigDialogTest::missingFileDeclinedKeepsItsPath()
{
    const QString good = copyData(QStringLiteral("good.dbc"));
    const QString path = writeInterfaces({{"CAN 1", "1", QStringLiteral("gone.dbc")}, {"CAN 2", "1", good},
                                          {"LIN 1", "1", QStringLiteral("<b>gone</b>.ldf")}});
    // CAN 1 already holds a database, to check that a declined missing file still clears what
    // another project left there.
    DataBaseManager::instance()->loadDbc(good, BusCan1);
    IProject project(nullptr, path);
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    // CAN 1 and LIN 1 are asked about, while CAN 2 exists and is loaded without a question.
    QCOMPARE(m_missingAsked.size(), 2);
    // The question contains <br> tags, so it is shown as rich text. Markup characters in a file
    // name must be escaped, or part of the path would vanish from the message.
    QVERIFY2(m_missingAsked.at(1).contains(QLatin1String("&lt;b&gt;gone&lt;/b&gt;.ldf")), qPrintable(m_missingAsked.at(1)));
    // Declining must not go on to the file dialog.
    QVERIFY(m_fileCaptions.isEmpty());
    QVERIFY(!DataBaseManager::instance()->dbcFile(BusCan1));
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan2));
    QVERIFY(!dialog.loadReport());
    QVERIFY(dialog.lastLoadResults().isEmpty() || !dialog.lastLoadResults().first().failed());
    QCOMPARE(child<QLabel>(&dialog, "lblCAN1DbName")->text(), m_dir.filePath(QStringLiteral("gone.dbc")));
    pressOk(dialog);
    // Label and store differ on purpose: the label shows the full path, the store keeps the
    // relative one from the project file.
    QCOMPARE(project.projectStore()->root()->child("Interfaces")->child("CAN 1")->child("DBC")->value,
             QStringLiteral("gone.dbc"));
}

void ProjectConfigDialogTest::uncheckedInterfaceStillLoaded()
{
    const QString dbc = copyData(QStringLiteral("good.dbc"));
    // "0" marks CAN 1 as unchecked. That decides only the check box in the tree, and its database
    // is loaded all the same.
    IProject project(nullptr, writeInterfaces({{"CAN 1", "0", dbc}, {"CAN 2", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan1));
    QTreeWidgetItem *databases = child<QTreeWidget>(&dialog, "treeWidget")->topLevelItem(2);
    QCOMPARE(databases->child(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(databases->child(1)->checkState(0), Qt::Checked);
    databases->child(1)->setCheckState(0, Qt::Unchecked);
    // OK writes the check states back: CAN 1 keeps its "0", and CAN 2 turns from "1" to "0".
    pressOk(dialog);
    ProjectStoreNode *interfaces = project.projectStore()->root()->child("Interfaces");
    QCOMPARE(interfaces->child("CAN 1")->value, QStringLiteral("0"));
    QCOMPARE(interfaces->child("CAN 2")->value, QStringLiteral("0"));
}

void ProjectConfigDialogTest::sixInterfacesAnnounced()
{
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", ""}}, QStringLiteral("Bench")));
    QSignalSpy announced(&project, &IProject::updateBusList);
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    // Exactly one announcement, even though the project lists only CAN 1.
    QCOMPARE(announced.count(), 1);
    const auto interfaces = announced.first().at(0).value<IntStringPairList>();
    // Five buses and the entry "ALL" at the end, numbered 0 to 5. The list does not depend on
    // which interfaces the project contains.
    QCOMPARE(interfaces.size(), 6);
    for (int bus = 0; bus < 6; ++bus)
        QCOMPARE(interfaces.at(bus), qMakePair(bus, busName(bus)));
    QCOMPARE(interfaces.last().second, QStringLiteral("ALL"));
    QCOMPARE(announced.first().at(1).toString(), QStringLiteral("Bench"));
}

void ProjectConfigDialogTest::treeShowsThePageOfTheClickedItem()
{
    // CAN 2 and both LIN buses are absent, so FlexRay 1 is the second child here. It must still
    // lead to page 7, which shows that the page follows the interface and not the row.
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", ""}, {"FlexRay 1", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    auto *tree = child<QTreeWidget>(&dialog, "treeWidget");
    auto *pages = child<QStackedWidget>(&dialog, "stackedWidget");
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(pages->count(), 8);
    QTreeWidgetItem *databases = tree->topLevelItem(2);
    // The order matters: the parent item is clicked while page 7 is showing, so staying there can
    // be told apart from a jump to another page.
    const QList<QPair<QTreeWidgetItem *, int>> clicks{{tree->topLevelItem(1), 1},
                                                      {databases->child(1), 7},
                                                      {databases, 7}, // names no page
                                                      {databases->child(0), 3},
                                                      {tree->topLevelItem(0), 0}};
    for (const auto &click : clicks) {
        // The signal is emitted directly, so the dialog does not have to be shown or the mouse
        // moved to an item.
        emit tree->clicked(indexOf(tree, click.first));
        QCOMPARE(pages->currentIndex(), click.second);
    }
}

void ProjectConfigDialogTest::fibexChosenOnOkLoadsInThePoolAndIsReported()
{
    IProject project(nullptr, writeInterfaces({{"FlexRay 1", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    // A file that does not exist gives a quick and certain failure, which is enough to follow the
    // path through the pool to the report.
    const QString missing = m_dir.filePath(QStringLiteral("no such cluster.xml"));
    m_fileAnswers << missing;
    child<QPushButton>(&dialog, "pbLoadFR1Db")->click();
    QVERIFY(m_fileCaptions.value(0).startsWith(QLatin1String("Open FIBEX file|Database files (*.xml)")));
    QSignalSpy finished(&dialog, &ProjectConfigDialog::sigFibexLoadFinished);
    pressOk(dialog);
    // Beside the project: kept relative to it.
    QCOMPARE(project.projectStore()->root()->child("Interfaces")->child("FlexRay 1")->child("FIBEX")->value,
             QStringLiteral("no such cluster.xml"));
    // wait() sees only a signal that comes after it has started. The case relies on the result
    // being delivered by the event loop and not within pressOk().
    QVERIFY(finished.wait(20000));
    // Only the files loaded by this OK are in the results, not those of the first loading.
    QCOMPARE(dialog.lastLoadResults().size(), 1);
    QVERIFY(dialog.lastLoadResults().first().failed());
    QVERIFY(dialog.loadReport());
}

// One OK replaces several databases, FIBEX among them, which loads last in
// the pool: the report that follows names each file, not only the FIBEX one.
void ProjectConfigDialogTest::reportOfAnOkNamesEveryFile()
{
    const QString broken = copyData(QStringLiteral("broken.dbc"));
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", ""}, {"LIN 1", "1", ""}, {"FlexRay 1", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    // The answers are taken in the order of the buttons clicked below, so each file reaches the
    // bus of its kind.
    m_fileAnswers << broken << m_dir.filePath(QStringLiteral("gone.ldf")) << m_dir.filePath(QStringLiteral("gone.xml"));
    for (const char *button : {"assignCANDBC1", "assignLIN1Db", "pbLoadFR1Db"})
        child<QPushButton>(&dialog, button)->click();
    QSignalSpy finished(&dialog, &ProjectConfigDialog::sigFibexLoadFinished);
    pressOk(dialog);
    // The FIBEX load ends last, so once its signal has come the results of the other two files are
    // in as well.
    QVERIFY(finished.wait(20000));

    QCOMPARE(dialog.lastLoadResults().size(), 3);
    QMessageBox *report = dialog.loadReport();
    QVERIFY(report);
    const QStringList lines = report->text().split(QLatin1Char('\n'));
    // All three files fail, each on a different kind of bus, so each must have its line. The order
    // is CAN, LIN, FlexRay.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith(QLatin1String("CAN 1 (DBC): ")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).startsWith(QLatin1String("LIN 1 (LDF): ")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).startsWith(QLatin1String("FlexRay 1 (FIBEX): ")), qPrintable(lines.at(2)));
}

void ProjectConfigDialogTest::screenshot()
{
    // Runs only when a folder for the pictures is given in the environment. Without one the case
    // is skipped and changes nothing.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (shot.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR not set");
    const QString dbc = copyData(QStringLiteral("good.dbc"));
    // All five interfaces are present, one of them unchecked, so the pictures show the complete
    // tree.
    IProject project(nullptr, writeInterfaces({{"CAN 1", "1", dbc}, {"CAN 2", "0", ""}, {"LIN 1", "1", ""},
                                               {"LIN 2", "1", ""}, {"FlexRay 1", "1", ""}}));
    ProjectConfigDialog dialog(&project);
    QVERIFY(finishLoading(dialog));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(QDir(shot).filePath(QStringLiteral("project-settings-basic.png")));
    auto *tree = child<QTreeWidget>(&dialog, "treeWidget");
    // The first item below the third top-level one is CAN 1, which brings up its page for the next
    // picture.
    emit tree->clicked(indexOf(tree, tree->topLevelItem(2)->child(0)));
    dialog.grab().save(QDir(shot).filePath(QStringLiteral("project-settings-can1.png")));
    emit tree->clicked(indexOf(tree, tree->topLevelItem(1)));
    dialog.grab().save(QDir(shot).filePath(QStringLiteral("project-settings-log.png")));
    // A size that is no number, refused by OK: the hint is a window of its
    // own beside the field.
    child<QLineEdit>(&dialog, "size_per_file")->setText(QStringLiteral("1,000.5"));
    // The dialog stays open after this OK, so the page with the refused size can still be grabbed.
    pressOk(dialog);
    dialog.grab().save(QDir(shot).filePath(QStringLiteral("project-settings-refused.png")));
    // grab() on the dialog does not include other windows, so the hint is saved as a picture of
    // its own when there is one.
    if (auto *hint = dialog.findChild<QLabel *>(QStringLiteral("typedNumberHint")))
        hint->grab().save(QDir(shot).filePath(QStringLiteral("project-settings-refused-hint.png")));
}

CORVANE_TEST_CLASS(ProjectConfigDialogTest);

#include "tst_projectconfigdialog.moc"
