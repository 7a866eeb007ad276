#include "testregistry.h"

#include <config/databaseloadreport.h>
#include <config/projectconfigdialog.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QMessageBox>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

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

} // namespace

// What the user is told when the project's databases are loaded.
class ProjectConfigDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void reportLines_data();
    void reportLines();
    void failedDatabaseIsReportedAndLeavesNoDatabase();
    void cleanLoadShowsNoReport();
    void closingWhileLoadingLeavesNoDatabase();

private:
    // A project file in the temporary folder naming these databases,
    // relative to it.
    QString writeProject(const QString &can1, const QString &can2, const QString &lin1);

    QTemporaryDir m_dir;
};

void ProjectConfigDialogTest::cleanup()
{
    DataBaseManager::instance()->unloadAll();
}

void ProjectConfigDialogTest::reportLines_data()
{
    QTest::addColumn<QList<DatabaseLoadResult>>("results");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");

    QTest::newRow("clean load: nothing to tell")
        << QList<DatabaseLoadResult>{result(BusCan1, DatabaseLoadResult::Dbc, "/p/a.dbc", true)}
        << QStringList() << QString();
    DatabaseLoadResult notConfigured;
    QTest::newRow("an interface without database: nothing to tell")
        << QList<DatabaseLoadResult>{notConfigured} << QStringList() << QString();
    QTest::newRow("failure names interface, file and reason")
        << QList<DatabaseLoadResult>{result(BusCan2, DatabaseLoadResult::Dbc, "/p/b.dbc", false,
                                            "the file does not exist")}
        << QStringList{"CAN 2 (DBC): /p/b.dbc was not loaded: the file does not exist"}
        << "1 database(s) could not be loaded";
    QTest::newRow("warnings are counted per file")
        << QList<DatabaseLoadResult>{result(BusLin1, DatabaseLoadResult::Ldf, "/p/c.ldf", true, QString(),
                                            {"line 3: skipped", "line 9: skipped"}),
                                     result(BusFlexRay1, DatabaseLoadResult::Fibex, "/p/d.xml", true, QString(),
                                            {"a note"})}
        << QStringList{"LIN 1 (LDF): /p/c.ldf was loaded with 2 warning(s)",
                       "FlexRay 1 (FIBEX): /p/d.xml was loaded with 1 warning(s)"}
        << "Databases loaded with 3 warning(s)";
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
    QCOMPARE(DatabaseLoadReport::lines(results), lines);
    QCOMPARE(DatabaseLoadReport::statusText(results), status);
}

QString ProjectConfigDialogTest::writeProject(const QString &can1, const QString &can2, const QString &lin1)
{
    const QString path = m_dir.filePath(QStringLiteral("report.pelm"));
    QFile::remove(path);
    for (const char *name : {"good.dbc", "warning.ldf", "broken.dbc"}) {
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
        node->child(database.first == BusLin1 ? QStringLiteral("LDF") : QStringLiteral("DBC"))
            ->setValue(database.second);
    }
    return store.save(&path) ? path : QString();
}

void ProjectConfigDialogTest::failedDatabaseIsReportedAndLeavesNoDatabase()
{
    const QString path = writeProject(QStringLiteral("good.dbc"), QStringLiteral("moved away.dbc"),
                                      QStringLiteral("warning.ldf"));
    QVERIFY(!path.isEmpty());
    DataBaseManager *registry = DataBaseManager::instance();
    // A database of a project before must not survive as CAN 2's.
    registry->loadDbc(CorvaneTest::dataPath(QStringLiteral("good.dbc")), BusCan2);
    QVERIFY(registry->dbcFile(BusCan2));

    IProject project(nullptr, path);
    QSignalSpy status(&project, &IProject::showMessage);
    ProjectConfigDialog dialog(&project);
    // The files load off the GUI thread; the report follows the last one.
    QTRY_COMPARE(dialog.lastLoadResults().size(), 3);

    QVERIFY(registry->dbcFile(BusCan1));
    QVERIFY(!registry->dbcFile(BusCan2));
    QVERIFY(registry->ldfFile(BusLin1));
    QCOMPARE(dialog.lastLoadResults().size(), 3);

    QMessageBox *report = dialog.loadReport();
    QVERIFY(report);
    QVERIFY(report->isVisible());
    QVERIFY(!report->isModal());
    QCOMPARE(report->icon(), QMessageBox::Warning);
    const QStringList lines = report->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("CAN 2 (DBC): %1 was not loaded: the file does not exist")
                              .arg(m_dir.filePath(QStringLiteral("moved away.dbc"))));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("LIN 1 (LDF): %1 was loaded with 1 warning")
                                        .arg(m_dir.filePath(QStringLiteral("warning.ldf")))),
             qPrintable(lines.at(1)));
    QVERIFY2(report->detailedText().startsWith(QLatin1String("warning.ldf: ")), qPrintable(report->detailedText()));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("1 database(s) could not be loaded"));

    // Shot for a look at what the user sees.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        report->grab().save(QDir(shot).filePath(QStringLiteral("database-report.png")));
}

void ProjectConfigDialogTest::cleanLoadShowsNoReport()
{
    const QString path = writeProject(QStringLiteral("good.dbc"), QStringLiteral("Not Configured"),
                                      QStringLiteral("Not Configured"));
    IProject project(nullptr, path);
    QSignalSpy status(&project, &IProject::showMessage);
    ProjectConfigDialog dialog(&project);
    QTRY_COMPARE(dialog.lastLoadResults().size(), 1);
    QVERIFY(!dialog.loadReport());
    // Only the progress of the loading, nothing to report.
    for (const QList<QVariant> &message : qAsConst(status))
        QVERIFY2(message.at(0).toString().startsWith(QLatin1String("Loading database")),
                 qPrintable(message.at(0).toString()));
}

// A project closed while its databases load: closing waits for the file
// being read, so none of them lands in the registry after it was emptied for
// the next project.
void ProjectConfigDialogTest::closingWhileLoadingLeavesNoDatabase()
{
    const QString path = writeProject(QStringLiteral("good.dbc"), QStringLiteral("good.dbc"),
                                      QStringLiteral("warning.ldf"));
    DataBaseManager *registry = DataBaseManager::instance();
    registry->unloadAll();
    {
        IProject project(nullptr, path);
        ProjectConfigDialog dialog(&project);
    }
    registry->unloadAll();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QVERIFY(!registry->dbcFile(BusCan1));
    QVERIFY(!registry->dbcFile(BusCan2));
    QVERIFY(!registry->ldfFile(BusLin1));
}

CORVANE_TEST_CLASS(ProjectConfigDialogTest);

#include "tst_projectconfigdialog.moc"
