#include "testregistry.h"
#include "projecttestsupport.h"
#include "busenginetestsupport.h"
#include "modalanswerer.h"

#include <app/mainwindow.h>
#include <config/projectconfigdialog.h>
#include <device/hextext.h>
#include <device/xbusframe.h>
#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectpaths.h>
#include <project/projectstore.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const char *const DemoFiles[] = {"demo.pelm", "powertrain_can1.dbc", "chassis_can2.dbc", "body_lin1.ldf",
                                 "chassis_flexray.xml", "ecu_firmware.s19"};
// The keys of the demo's four databases, as the project file holds them.
const char *const DatabaseKeys[] = {"CAN 1/DBC", "CAN 2/DBC", "LIN 1/LDF", "FlexRay 1/FIBEX"};

QString demoFolder()
{
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
}

QString cddFixture()
{
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../diagnostics/data/ecu_full.cdd")));
}

QAction *action(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The demo project with its four databases beside it (the databases named
// relative to the project), in a folder of its own.
bool copyDemo(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const char *name : DemoFiles) {
        const QString target = QDir(folder).filePath(QLatin1String(name));
        QFile::remove(target);
        if (!QFile::copy(QDir(demoFolder()).filePath(QLatin1String(name)), target))
            return false;
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

// The UDS configuration of a project as earlier versions wrote it: the CDD
// file and a download block's firmware image by absolute path, the only
// group of the window.
void putDiagnostics(ProjectStoreNode *root, const QString &cdd, const QString &image)
{
    ProjectStoreNode *window = root->child(QStringLiteral("DiagnosticWindow"));
    // In place of the demo's own groups.
    const QString groups = QStringLiteral("UDS_GROUPS");
    window->removeChild(&groups);
    ProjectStoreNode *general = window->child(QStringLiteral("UDS_GeneralSetting"));
    general->child(QStringLiteral("CddFilePath"))->setValue(cdd);
    general->child(QStringLiteral("Interface"))->setValue(QStringLiteral("0"));
    ProjectStoreNode *group = window->child(QStringLiteral("UDS_GROUPS"))->child(QStringLiteral("UDS_GROUP_0000"));
    group->child(QStringLiteral("GROUP_NAME"))->setValue(QStringLiteral("Flashing"));
    group->child(QStringLiteral("INTERVALS"))->setValue(QStringLiteral("0"));
    ProjectStoreNode *service = group->child(QStringLiteral("UDS_SERVICE_0000"));
    service->child(QStringLiteral("SERVICE_ID"))->setValue(QStringLiteral("0xfd"));
    // Format 0x44: four address bytes, four size bytes, then the path.
    const QByteArray request = QByteArray::fromHex("FD00440000100000000040") + image.toUtf8();
    service->child(QStringLiteral("RAWDATA"))->setValue(hexByteString(request));
    service->child(QStringLiteral("SERVICE_NAME"))->setValue(QStringLiteral("Flash"));
    service->child(QStringLiteral("ENABLED"))->setValue(QStringLiteral("1"));
}

QString savedValue(const QString &projectFile, const char *key)
{
    return QSettings(projectFile, QSettings::IniFormat).value(QLatin1String(key)).toString();
}

// The file a value of the project file names, taken from the project's
// folder as the program takes it.
QString namedFile(const QString &projectFile, const QString &stored)
{
    return ProjectPaths::resolve(stored, ProjectPaths::canonicalFile(projectFile));
}

template<typename Block>
Block *firstBlock(DiagnosticWindow *window)
{
    for (ServiceTreeItem *group : window->serviceModel()->groupItems()) {
        for (ServiceTreeItem *item : group->children()) {
            if (auto *block = qobject_cast<Block *>(item->service()))
                return block;
        }
    }
    return nullptr;
}

// The saved form of the first service of that id in a project file.
QByteArray savedService(const QString &projectFile, quint8 serviceId)
{
    QSettings file(projectFile, QSettings::IniFormat);
    for (const QString &group : file.childGroups()) {
        if (!group.startsWith(QLatin1String("UDS_SERVICE_")))
            continue;
        if ((file.value(group + QStringLiteral("/SERVICE_ID")).toString().toUInt(nullptr, 16) & 0xFF) == serviceId)
            return bytesFromHexString(file.value(group + QStringLiteral("/RAWDATA")).toString());
    }
    return QByteArray();
}

UdsDownloadFuncBlock *firstDownloadBlock(DiagnosticWindow *window)
{
    return firstBlock<UdsDownloadFuncBlock>(window);
}

} // namespace

// The files a project names, when the project is reached through a link,
// moved with its folder, or saved under another name.
class ProjectFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void projectReachedThroughALinkFindsItsDatabases();
    void settingsOkAfterSaveAsChangesNothing();
    void movedFolderKeepsItsDiagnosticFiles();
    void missingDiagnosticFilesAreToldWhenTheProjectOpens();
    void deepKeyLibraryIsLoadedAndNeverRenamedByACopy();

private:
    // Below the temporary folder with links resolved: what the program
    // shows for a project file it found there.
    QString path(const QString &name) const
    {
        return QDir(QFileInfo(m_dir.path()).canonicalFilePath()).filePath(name);
    }
    std::unique_ptr<MainWindow> openWindow(const QString &path) { return openMainWindow(path); }

    QTemporaryDir m_dir;
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
    // The "Database is missing" questions asked; each is declined.
    QStringList m_missingAsked;
};

void ProjectFilesTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
    ProjectConfigDialog::Prompts prompts;
    prompts.confirmMissing = [this](QWidget *, const QString &, const QString &text) {
        m_missingAsked.append(text);
        return false;
    };
    prompts.openFile = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
    ProjectConfigDialog::setPrompts(prompts);
}

void ProjectFilesTest::cleanupTestCase()
{
    ProjectConfigDialog::resetPrompts();
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void ProjectFilesTest::init()
{
    m_missingAsked.clear();
}

void ProjectFilesTest::cleanup()
{
    DataBaseManager::instance()->unloadAll();
    m_settings->set(QStringLiteral("recentProject"), QStringList());
}

// A link to the project in another folder: the databases beside the real
// file load, and Save As elsewhere names files that exist.
void ProjectFilesTest::projectReachedThroughALinkFindsItsDatabases()
{
    const QString real = path(QStringLiteral("linked/proj"));
    QVERIFY(copyDemo(real));
    const QString link = path(QStringLiteral("linked/shortcuts/demo.pelm"));
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(QDir(real).filePath(QStringLiteral("demo.pelm")), link));
    const QString copy = path(QStringLiteral("linked/copy/demo copy.pelm"));
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));

    auto window = openWindow(link);
    QCOMPARE(m_missingAsked, QStringList());
    DataBaseManager *registry = DataBaseManager::instance();
    QVERIFY(registry->dbcFile(BusCan1));
    QVERIFY(registry->dbcFile(BusCan2));
    QVERIFY(registry->ldfFile(BusLin1));
    QVERIFY(!window->project()->projectConfigDialog()->loadReport());

    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(copy));
    action(*window, "actionSave_as")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.stuck, QStringList());
    for (const char *key : DatabaseKeys) {
        const QString stored = savedValue(copy, key);
        QVERIFY2(QDir::isRelativePath(stored), qPrintable(stored));
        QVERIFY2(QFileInfo::exists(namedFile(copy, stored)), qPrintable(stored));
    }
    // The link still leads to the project it was made for.
    QVERIFY(QFileInfo(link).isSymLink());
}

// Saved into a sibling folder, the project holds the paths rewritten for
// its new file: Project Settings shows them, and OK without a change
// unloads nothing and keeps them for the next save.
void ProjectFilesTest::settingsOkAfterSaveAsChangesNothing()
{
    const QString first = path(QStringLiteral("sibling/proj"));
    QVERIFY(copyDemo(first));
    const QString copy = path(QStringLiteral("sibling/other/copy.pelm"));
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    auto window = openWindow(QDir(first).filePath(QStringLiteral("demo.pelm")));

    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(copy));
    QString shownName;
    QString shownCan1;
    answers.then([&](QWidget *dialog) {
        shownName = dialog->findChild<QLineEdit *>(QStringLiteral("projectName"))->text();
        shownCan1 = dialog->findChild<QLabel *>(QStringLiteral("lblCAN1DbName"))->text();
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
    QSignalSpy updates(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated);
    action(*window, "actionSave_as")->trigger();
    QStringList afterSaveAs;
    for (const char *key : DatabaseKeys)
        afterSaveAs << savedValue(copy, key);
    action(*window, "actionProject_Settings")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.stuck, QStringList());
    action(*window, "actionSave")->trigger();

    QCOMPARE(shownName, QStringLiteral("copy"));
    QCOMPARE(shownCan1, QDir(first).filePath(QStringLiteral("powertrain_can1.dbc")));
    QCOMPARE(updates.count(), 0);
    DataBaseManager *registry = DataBaseManager::instance();
    QVERIFY(registry->dbcFile(BusCan1));
    QVERIFY(registry->dbcFile(BusCan2));
    QVERIFY(registry->ldfFile(BusLin1));
    QStringList afterSave;
    for (const char *key : DatabaseKeys) {
        afterSave << savedValue(copy, key);
        QVERIFY2(QFileInfo::exists(namedFile(copy, afterSave.last())), qPrintable(afterSave.last()));
    }
    QCOMPARE(afterSave, afterSaveAs);
    QCOMPARE(afterSave.first(), QStringLiteral("../proj/powertrain_can1.dbc"));
    QCOMPARE(savedValue(copy, "IProject/name"), QStringLiteral("copy"));
}

// A project written by an earlier version names its CDD file and firmware
// image by absolute path: it opens as before, a save keeps them relative to
// the project, and the folder moved elsewhere still has them.
void ProjectFilesTest::movedFolderKeepsItsDiagnosticFiles()
{
    const QString before = path(QStringLiteral("moved/before"));
    QVERIFY(copyDemo(before));
    const QString cdd = QDir(before).filePath(QStringLiteral("ecu.cdd"));
    QVERIFY(QFile::copy(cddFixture(), cdd));
    const QString image = QDir(before).filePath(QStringLiteral("app.bin"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\x5A'));
    }
    const QString project = QDir(before).filePath(QStringLiteral("demo.pelm"));
    {
        ProjectStore store(project);
        putDiagnostics(store.root(), cdd, image);
        QVERIFY(store.save());
    }

    {
        auto window = openWindow(project);
        QVERIFY(!window->findChild<QMessageBox *>(QStringLiteral("missingFilesReport")));
        window->project()->showDiagnosticWindow();
        DiagnosticWindow *diagnostics = window->project()->diagnosticWindow();
        QVERIFY(CddData::instance()->isLoaded());
        QCOMPARE(firstDownloadBlock(diagnostics)->totalBytes(), qint64(64));
        action(*window, "actionSave")->trigger();
    }
    QCOMPARE(savedValue(project, "UDS_GeneralSetting/CddFilePath"), QStringLiteral("ecu.cdd"));
    QVERIFY(savedValue(project, "UDS_SERVICE_0000/RAWDATA")
                .endsWith(hexByteString(QByteArrayLiteral("app.bin"))));

    const QString after = path(QStringLiteral("moved/after"));
    QVERIFY(QDir().rename(before, after));
    auto window = openWindow(QDir(after).filePath(QStringLiteral("demo.pelm")));
    QCOMPARE(m_missingAsked, QStringList());
    QVERIFY(!window->findChild<QMessageBox *>(QStringLiteral("missingFilesReport")));
    QVERIFY(DataBaseManager::instance()->dbcFile(BusCan1));
    window->project()->showDiagnosticWindow();
    DiagnosticWindow *diagnostics = window->project()->diagnosticWindow();
    QCOMPARE(diagnostics->settingDialog()->cddFilePath(), QDir(after).filePath(QStringLiteral("ecu.cdd")));
    QVERIFY(CddData::instance()->isLoaded());
    UdsDownloadFuncBlock *block = firstDownloadBlock(diagnostics);
    QVERIFY(block);
    QCOMPARE(block->firmwareFilePath(), QDir(after).filePath(QStringLiteral("app.bin")));
    QCOMPARE(block->totalBytes(), qint64(64));
    QCOMPARE(block->errorString(), QString());
}

// The diagnostic files are read only when their window opens; that one is
// missing is told as the project opens, one line each, without blocking.
void ProjectFilesTest::missingDiagnosticFilesAreToldWhenTheProjectOpens()
{
    const QString folder = path(QStringLiteral("missing"));
    QVERIFY(copyDemo(folder));
    const QString project = QDir(folder).filePath(QStringLiteral("demo.pelm"));
    {
        ProjectStore store(project);
        putDiagnostics(store.root(), QStringLiteral("gone.cdd"), QStringLiteral("images/gone.bin"));
        QVERIFY(store.save());
    }
    auto window = openWindow(project);
    auto *report = window->findChild<QMessageBox *>(QStringLiteral("missingFilesReport"));
    QVERIFY(report);
    QVERIFY(report->isVisible());
    QVERIFY(!report->isModal());
    QCOMPARE(report->text().split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("CDD file: %1 is missing").arg(QDir(folder).filePath(QStringLiteral("gone.cdd"))),
                          QStringLiteral("Firmware image of Flash: %1 is missing")
                              .arg(QDir(folder).filePath(QStringLiteral("images/gone.bin")))}));
    // Shot for a look at what the user sees.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        report->grab().save(QDir(shot).filePath(QStringLiteral("missing-files-report.png")));
}

// The demo names its key library beside itself, relative to the project. In
// a folder so deep that the library's full path passes 255 bytes, the page
// shows that full path and Enter loads it. Saved as a copy in another
// folder, the form can hold the path from there neither whole nor relative:
// the user is told, and the copy names no library rather than the one of
// that name beside it. The firmware image's path is rewritten as before.
void ProjectFilesTest::deepKeyLibraryIsLoadedAndNeverRenamedByACopy()
{
    const QString deep = path(QStringLiteral("deep/%1/%2/%3")
                                  .arg(QString(90, QLatin1Char('a')), QString(90, QLatin1Char('b')),
                                       QString(60, QLatin1Char('c'))));
    QVERIFY(copyDemo(deep));
    const QString library = QDir(deep).filePath(QStringLiteral("libcorvane-demokey.so"));
    QVERIFY(QFile::copy(QStringLiteral(CORVANE_DEMO_KEYLIB), library));
    QVERIFY(library.toUtf8().size() > 255);
    // Another library of the same name beside the copy.
    const QString copy = path(QStringLiteral("shallow/copy.pelm"));
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    QVERIFY(QFile::copy(QStringLiteral(CORVANE_DEMO_KEYLIB),
                        QDir(QFileInfo(copy).path()).filePath(QStringLiteral("libcorvane-demokey.so"))));

    auto window = openWindow(QDir(deep).filePath(QStringLiteral("demo.pelm")));
    window->project()->showDiagnosticWindow();
    DiagnosticWindow *diagnostics = window->project()->diagnosticWindow();
    auto *unlock = firstBlock<UdsSecurityAccessFuncBlock>(diagnostics);
    QVERIFY(unlock);
    QCOMPARE(unlock->keyLibraryPath(), library);
    QVERIFY(!unlock->isKeyLibraryLoaded());
    ServiceTreeItem *item = nullptr;
    for (ServiceTreeItem *group : diagnostics->serviceModel()->groupItems()) {
        for (ServiceTreeItem *child : group->children()) {
            if (child->service() == unlock)
                item = child;
        }
    }
    QVERIFY(item);
    auto *tree = diagnostics->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(diagnostics->serviceModel()->indexOfItem(item));
    auto *field = diagnostics->findChild<QLineEdit *>(QStringLiteral("leScriptFileName0xFC"));
    QCOMPARE(field->text(), library);
    {
        // Relative to the project the path fits: nothing to tell.
        ModalAnswerer answers;
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(answers.seenTexts, QStringList());
    }
    QVERIFY(unlock->isKeyLibraryLoaded());
    QCOMPARE(diagnostics->findChild<QLabel *>(QStringLiteral("labelParseState"))->text(),
             QStringLiteral("Load Success"));

    ModalAnswerer answers;
    answers.then(ModalAnswerer::chooseFile(copy));
    answers.then(ModalAnswerer::press(QMessageBox::Ok));
    action(*window, "actionSave_as")->trigger();
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.stuck, QStringList());
    QCOMPARE(answers.seenTexts.size(), 2);
    const QString told = answers.seenTexts.last();
    QVERIFY2(told.contains(QStringLiteral("Key library of Unlock Programming"))
                 && told.contains(QStringLiteral("the project can keep at most 255")),
             qPrintable(told));

    const QByteArray unlockSaved = savedService(copy, UdsSecurityAccessFuncBlock::ServiceId);
    QVERIFY(!unlockSaved.isEmpty());
    QCOMPARE(UdsSecurityAccessFuncBlock::keyLibraryPathOf(unlockSaved), QString());
    const QString image = UdsDownloadFuncBlock::firmwarePathOf(savedService(copy, UdsDownloadFuncBlock::ServiceId));
    QCOMPARE(QFileInfo(namedFile(copy, image)).canonicalFilePath(),
             QFileInfo(QDir(deep).filePath(QStringLiteral("ecu_firmware.s19"))).canonicalFilePath());
}

CORVANE_TEST_CLASS(ProjectFilesTest);

#include "tst_projectfiles.moc"
