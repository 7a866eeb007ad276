/*
 * Checks that saving a project opened from an installed demo leaves the installation untouched.
 * One bus engine serves the whole class, while each test row gets a fresh demo copy in a temporary
 * folder below the program's share folder. The tests open that copy or one in another layout,
 * change one setting, trigger a save action with the dialog answers queued beforehand, then
 * compare dialogs, file contents and the window's state. Digests taken before the window opens
 * show whether the installed file was written.
 */
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "democopy.h"
#include "modalanswerer.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <project/installedshare.h>
#include <project/iproject.h>
#include <project/projectpaths.h>
#include <project/projectstore.h>

#include <QAction>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

// A file that can't be opened gives an empty array, whereas an empty file still gives a 32-byte
// hash.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void changeSomething(IProject *project)
{
    project->projectStore()->root()->child(QStringLiteral("Global"))->child(QStringLiteral("MsgPerTrace"))
        ->setValue(QStringLiteral("55"));
}

// Reads the file from disk as INI, apart from the open project, so it shows what was really saved.
// A missing key gives an empty string.
QString savedMsgPerTrace(const QString &path)
{
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("Global/MsgPerTrace")).toString();
}

} // namespace

// The demo as a package installs it, in share/corvane beside the program's
// folder: Project > Save never writes into it, whoever the user is (root
// may write there, and the next upgrade would drop the work), but asks for
// a file of the user's own, as Save As does.
class InstalledDemoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void saveAsksForAFileOfTheUsersOwn_data();
    void saveAsksForAFileOfTheUsersOwn();
    void saveIntoTheInstallationIsRefused();

private:
    // Points into m_installed, so it is good only between init() and cleanup().
    QString m_installedDemo;
    std::unique_ptr<QTemporaryDir> m_installed;
    // Lives as long as the test object, so files saved by one row are still there in the next.
    QTemporaryDir m_home;
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void InstalledDemoTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    // The port is known only once the engine has started, so this comes after start().
    m_settings->pointAt(m_engine.port());
}

void InstalledDemoTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void InstalledDemoTest::init()
{
    // This program's own share folder, as an install lays it out.
    const QString share = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/corvane"));
    // QTemporaryDir doesn't create missing parent folders; mkpath also succeeds when the folder
    // exists.
    QVERIFY(QDir().mkpath(share));
    m_installed = std::make_unique<QTemporaryDir>(QDir(share).filePath(QStringLiteral("demo-XXXXXX")));
    QVERIFY(m_installed->isValid());
    QVERIFY(copyDemoTo(m_installed->path()));
    m_installedDemo = m_installed->filePath(QStringLiteral("demo.pelm"));
    // Precondition of both tests: unless the copy counts as installed, Save would have no reason
    // to ask.
    QVERIFY(InstalledShare::holds(m_installedDemo));
}

void InstalledDemoTest::cleanup()
{
    // Deletes the copied demo from disk, so the recent project list is emptied as well.
    m_installed.reset();
    m_settings->set(QStringLiteral("recentProject"), QStringList());
}

void InstalledDemoTest::saveAsksForAFileOfTheUsersOwn_data()
{
    QTest::addColumn<QString>("installation");
    QTest::newRow("this program's share folder") << "own";
    // A package's demo opened by a Corvane installed elsewhere (/opt).
    QTest::newRow("another prefix's share folder") << "prefix";
    QTest::newRow("a data folder the system lists") << "data";
}

void InstalledDemoTest::saveAsksForAFileOfTheUsersOwn()
{
    QFETCH(QString, installation);
    QTemporaryDir other;
    QString folder = m_installed->path();
    const QByteArray oldDataDirs = qgetenv("XDG_DATA_DIRS");
    // A failing QVERIFY or QCOMPARE returns at once; the guard puts the variable back on those
    // paths too, so later rows don't see this one's folder.
    const auto restore = qScopeGuard([&oldDataDirs] { qputenv("XDG_DATA_DIRS", oldDataDirs); });
    if (installation == QLatin1String("prefix")) {
        QVERIFY(QDir(other.path()).mkpath(QStringLiteral("bin")));
        // An empty file with the owner's execute bit plays the program: bin/corvane and
        // share/corvane then lie under one prefix.
        QFile program(other.filePath(QStringLiteral("bin/corvane")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));
        folder = other.filePath(QStringLiteral("share/corvane/demo"));
    } else if (installation == QLatin1String("data")) {
        // The list is separated by colons and the new folder goes first: with /tmp/x in front, the
        // demo lies in /tmp/x/corvane/demo.
        qputenv("XDG_DATA_DIRS", other.path().toLocal8Bit() + ':' + oldDataDirs);
        folder = other.filePath(QStringLiteral("corvane/demo"));
    }
    // For the "own" row init() has already copied the demo.
    if (folder != m_installed->path()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(copyDemoTo(folder));
    }
    const QString demo = QDir(folder).filePath(QStringLiteral("demo.pelm"));
    const QByteArray installed = digestOf(demo);
    const QString mine = m_home.filePath(QStringLiteral("my-demo.pelm"));
    // The row before left its copy here with 66 in it; without removal the file dialog would meet
    // an existing file.
    QFile::remove(mine);
    auto window = openMainWindow(demo);
    changeSomething(window->project());

    ModalAnswerer answers;
    // Queued before the trigger, since trigger() returns only after the modal dialog has been
    // answered.
    answers.then(ModalAnswerer::chooseFile(mine));
    window->findChild<QAction *>(QStringLiteral("actionSave"))->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.seenClasses, QStringList{QStringLiteral("QFileDialog")});
    QVERIFY2(answers.seenTexts.value(0).contains(QLatin1String("Folder of Your Own")),
             qPrintable(answers.seenTexts.value(0)));

    // The change must be in the new file alone: the installed digest stays, the copy holds 55, and
    // the window has moved on to the copy.
    QCOMPARE(digestOf(demo), installed);
    QCOMPARE(savedMsgPerTrace(mine), QStringLiteral("55"));
    QCOMPARE(window->project()->filePath(), mine);
    QCOMPARE(window->windowTitle(), QStringLiteral("Corvane: my-demo"));
    // The demo's databases are still found from the user's copy.
    const QString stored = QSettings(mine, QSettings::IniFormat).value(QStringLiteral("CAN 1/DBC")).toString();
    QCOMPARE(QFileInfo(ProjectPaths::resolve(stored, mine)).canonicalFilePath(),
             QFileInfo(QDir(folder).filePath(QStringLiteral("powertrain_can1.dbc"))).canonicalFilePath());
    // So is the key library the demo names beside itself (it is not copied
    // here: the path alone is kept).
    const QByteArray unlock = QByteArray::fromHex(
        QSettings(mine, QSettings::IniFormat).value(QStringLiteral("UDS_SERVICE_0002/RAWDATA")).toString().toLatin1());
    // The expected path is the canonical folder plus the name, because canonicalFilePath() of a
    // file that doesn't exist is empty.
    QCOMPARE(ProjectPaths::resolve(UdsSecurityAccessFuncBlock::keyLibraryPathOf(unlock), mine),
             QFileInfo(folder).canonicalFilePath() + QStringLiteral("/libcorvane-demokey.so"));

    // The copy is the user's: Save writes it without asking.
    window->project()->projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("66"));
    // No answers are queued; it only records, so any dialog would show up in seenClasses. The
    // value 66 differs from the earlier 55, which proves a second write.
    ModalAnswerer none;
    window->findChild<QAction *>(QStringLiteral("actionSave"))->trigger();
    QCOMPARE(none.seenClasses, QStringList());
    QCOMPARE(savedMsgPerTrace(mine), QStringLiteral("66"));
}

// Save As into the installed folder itself: the file dialog is answered with a path there, and a
// message box must then refuse it.
void InstalledDemoTest::saveIntoTheInstallationIsRefused()
{
    const QByteArray installed = digestOf(m_installedDemo);
    const QString inside = m_installed->filePath(QStringLiteral("mine.pelm"));
    auto window = openMainWindow(m_installedDemo);
    changeSomething(window->project());

    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(inside));
    // The order counts: the file dialog comes first, the refusal second, hence seenTexts.value(1)
    // below.
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    window->findChild<QAction *>(QStringLiteral("actionSave_as"))->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.seenClasses, (QStringList{QStringLiteral("QFileDialog"), QStringLiteral("QMessageBox")}));
    QVERIFY2(answers.seenTexts.value(1).contains(QLatin1String("folder of the installation")),
             qPrintable(answers.seenTexts.value(1)));
    QVERIFY(!QFile::exists(inside));
    QCOMPARE(digestOf(m_installedDemo), installed);
    // After a refusal the project keeps its old path and stays modified, so the user's change is
    // still there to be saved elsewhere.
    QCOMPARE(window->project()->filePath(), m_installedDemo);
    QVERIFY(window->project()->isModified());
}

CORVANE_TEST_CLASS(InstalledDemoTest);

#include "tst_installeddemo.moc"
