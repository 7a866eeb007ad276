/*
 * Tests how settings are shared within one run and kept from one run to the next. The first class
 * hands QSettings objects on temporary INI files to a SettingsManager, uses them through its
 * static accessors from the test's thread and from others, and looks at what remains afterwards.
 * The second class points the user's settings paths to a temporary folder before it makes an
 * AppConfig, then lets short-lived instances stand for successive runs. Several checks depend on
 * destructors, so the end of an inner block is often the very step under test.
 */
#include "testregistry.h"

#include <settings/appconfig.h>
#include <settings/appfolders.h>
#include <settings/saveconfiginterface.h>
#include <settings/settingsmanager.h>
#include <project/projectstore.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

class SettingsManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void withoutSettings();
    void secondSettingsReplaceFirst();
    void destructionWritesOut();
    void useFromAnotherThread();
    void unwritableFileIsToldOnce_data();
    void unwritableFileIsToldOnce();

private:
    QSettings *makeSettings(const QString &name) const;

    // Made anew for each test, so a file name used by several tests, such as config_cv.ini, starts
    // out without a file every time.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The object has no parent, so the caller must pass it on: the manager that receives it deletes
// it, either when another one replaces it or at its own end.
QSettings *SettingsManagerTest::makeSettings(const QString &name) const
{
    auto *settings = new QSettings(m_dir->filePath(name), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

void SettingsManagerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void SettingsManagerTest::cleanup()
{
    m_dir.reset();
}

// With no settings installed, a read returns the caller's default and a write is dropped:
// contains() still says no after setValue().
void SettingsManagerTest::withoutSettings()
{
    SettingsManager manager;
    QVERIFY(!SettingsManager::settings());
    QCOMPARE(SettingsManager::value(QStringLiteral("autoConnect"), true), QVariant(true));
    SettingsManager::setValue(QStringLiteral("autoConnect"), false);
    QVERIFY(!SettingsManager::contains(QStringLiteral("autoConnect")));
}

void SettingsManagerTest::secondSettingsReplaceFirst()
{
    SettingsManager manager;
    // QPointer turns null when its object is deleted, which is how the test sees that the manager
    // disposed of the replaced settings.
    QPointer<QSettings> first = makeSettings(QStringLiteral("first.ini"));
    manager.setSettings(first);
    QCOMPARE(SettingsManager::settings(), first.data());

    QSettings *second = makeSettings(QStringLiteral("second.ini"));
    manager.setSettings(second);
    QVERIFY(first.isNull());
    QCOMPARE(SettingsManager::settings(), second);
    // Written through the accessor but read from the object itself, which shows that the accessors
    // follow the replacement.
    SettingsManager::setValue(QStringLiteral("remoteServerPort"), 8001);
    QCOMPARE(second->value(QStringLiteral("remoteServerPort")).toInt(), 8001);
}

void SettingsManagerTest::destructionWritesOut()
{
    const QString file = m_dir->filePath(QStringLiteral("config_cv.ini"));
    QPointer<QSettings> settings;
    {
        SettingsManager manager;
        settings = makeSettings(QStringLiteral("config_cv.ini"));
        manager.setSettings(settings);
        // Set on the object itself and without a sync(): the end of the manager's scope has to
        // bring the value into the file.
        settings->setValue(QStringLiteral("remoteServerIp"), QStringLiteral("10.0.0.7"));
    }
    QVERIFY(settings.isNull());
    QVERIFY(!SettingsManager::settings());
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("remoteServerIp")).toString(),
             QStringLiteral("10.0.0.7"));
}

// The device link reads and writes through the accessors while the GUI uses
// the settings object itself; neither may lose the other's values.
// The file cannot be written (its folder is a file: a read-only home for a
// test that runs as root too): the log and the user are told once, not at
// every write.
void SettingsManagerTest::unwritableFileIsToldOnce_data()
{
    QTest::addColumn<bool>("fromAnotherThread");
    QTest::newRow("written in the GUI thread") << false;
    QTest::newRow("written in the device link's thread") << true;
}

void SettingsManagerTest::unwritableFileIsToldOnce()
{
    QFETCH(bool, fromAnotherThread);
    const QString blocker = m_dir->filePath(QStringLiteral("home"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SettingsManager manager;
    manager.setSettings(new QSettings(blocker + QStringLiteral("/config_cv.ini"), QSettings::IniFormat));
    QStringList told;
    // With this as the context, a signal emitted in another thread is queued to the test's thread,
    // so told is touched in one thread alone. That is also why the first check below waits instead
    // of comparing at once.
    connect(&manager, &SettingsManager::sigWriteFailed, this, [&told](const QString &text) { told << text; });
    // Each write from outside gets a new thread and is waited for, so the two writes keep their
    // order. A note of having told the user that was kept per thread would therefore show up as
    // two reports.
    auto write = [fromAnotherThread](const QString &key) {
        if (!fromAnotherThread) {
            SettingsManager::setValue(key, 1);
            return;
        }
        QThread *thread = QThread::create([key] { SettingsManager::setValue(key, 1); });
        thread->start();
        thread->wait();
        delete thread;
    };

    // One call covers one message and has to come before the writes; the test fails if the warning
    // never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be written")));
    write(QStringLiteral("recentProject"));
    write(QStringLiteral("autoConnect"));
    QTRY_COMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QDir::toNativeSeparators(blocker)), qPrintable(told.first()));
    // Keeps the event loop running a little longer, so that a second report still in the queue
    // would be delivered and counted.
    QTest::qWait(50);
    QCOMPARE(told.size(), 1);
}

// Two writers work at once: the link thread stores link/k0 to link/k299 through the accessors,
// this thread gui/k0 to gui/k299 on the object. The link thread must see its own writes at once,
// the GUI's object must see them when the thread has ended, and the file must hold both sets.
void SettingsManagerTest::useFromAnotherThread()
{
    const QString file = m_dir->filePath(QStringLiteral("config_cv.ini"));
    constexpr int rounds = 300;
    {
        SettingsManager manager;
        QSettings *settings = makeSettings(QStringLiteral("config_cv.ini"));
        manager.setSettings(settings);

        // A plain int is enough, as the link thread alone changes it and it is read after wait()
        // has succeeded. Mismatches are counted because a failing QCOMPARE in the lambda would
        // merely return from the lambda.
        int mismatches = 0;
        std::unique_ptr<QThread> link(QThread::create([&mismatches] {
            for (int i = 0; i < rounds; ++i) {
                const QString key = QStringLiteral("link/k%1").arg(i);
                SettingsManager::setValue(key, i);
                if (!SettingsManager::contains(key) || SettingsManager::value(key).toInt() != i)
                    ++mismatches;
                (void)SettingsManager::value(QStringLiteral("gui/k%1").arg(i / 2));
            }
        }));
        link->start();
        // Each side also reads the other's keys at half its own index: at i = 100 this loop writes
        // gui/k100 and reads link/k50. Timing decides whether that key is there yet, so the result
        // is ignored; the point is that reads and writes overlap.
        for (int i = 0; i < rounds; ++i) {
            settings->setValue(QStringLiteral("gui/k%1").arg(i), i);
            (void)settings->value(QStringLiteral("link/k%1").arg(i / 2));
        }
        QVERIFY(link->wait(60000));
        QCOMPARE(mismatches, 0);
        for (int i = 0; i < rounds; ++i)
            QCOMPARE(settings->value(QStringLiteral("link/k%1").arg(i)).toInt(), i);
        link.reset(); // the thread's own settings object goes with it
    }
    // Read when both writers are gone: had one side written out its own view of the file over the
    // other's, keys would be missing here.
    QSettings written(file, QSettings::IniFormat);
    for (int i = 0; i < rounds; ++i) {
        QCOMPARE(written.value(QStringLiteral("link/k%1").arg(i)).toInt(), i);
        QCOMPARE(written.value(QStringLiteral("gui/k%1").arg(i)).toInt(), i);
    }
}

CORVANE_TEST_CLASS(SettingsManagerTest);

// ---------------------------------------------------------------------------

class AppConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void defaultsOfTheMoment();
    void remembersAcrossRuns();
    void logFolderNobodyChoseIsNotRemembered();
    void dataFolder();
    void defaultRemoveConfigLeavesStore();

private:
    QString nativeFile() const;

    // Has to last for the whole class because the settings paths point into it; init() removes the
    // settings file between tests instead.
    std::unique_ptr<QTemporaryDir> m_native;
    QString m_workingDir;
};

void AppConfigTest::initTestCase()
{
    // Never touch the real user's settings.
    m_native = std::make_unique<QTemporaryDir>();
    QVERIFY(m_native->isValid());
    // setPath() holds for the whole process but leaves existing QSettings objects as they are, so
    // it must run before the first AppConfig.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_native->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_native->path());
    m_workingDir = QDir::currentPath();
}

void AppConfigTest::cleanupTestCase()
{
    QDir::setCurrent(m_workingDir);
}

// AppConfig takes defaults from the current folder, and a test that fails halfway returns before
// it restores that folder, so both the file and the folder are reset here.
void AppConfigTest::init()
{
    QFile::remove(nativeFile());
    QDir::setCurrent(m_workingDir);
}

// On Unix, QSettings keeps a user's native settings in organisation/application.conf below the
// path set in initTestCase().
QString AppConfigTest::nativeFile() const
{
    return m_native->filePath(QStringLiteral("VELK/Corvane.conf"));
}

void AppConfigTest::defaultsOfTheMoment()
{
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    {
        AppConfig config;
        QCOMPARE(config.organisationName, QStringLiteral("VELK"));
        QCOMPARE(config.applicationName, QStringLiteral("Corvane"));
        // Compared with currentPath(), not elsewhere.path(), because the system may report the
        // temporary folder with its links resolved.
        QCOMPARE(config.projectConfigPath, QDir::currentPath());
        QCOMPARE(config.dbcFilePath, QDir::currentPath());
        QCOMPARE(config.cddFilePath, QDir::currentPath());
        QCOMPARE(config.logFilePath, QDir::homePath());
    }
    // Leaves the temporary folder before elsewhere deletes it.
    QDir::setCurrent(m_workingDir);
}

void AppConfigTest::remembersAcrossRuns()
{
    const QString chosen = QStringLiteral("/data/proj/a.pelm");
    {
        AppConfig config;
        // path() merely splits the text, giving /data/proj, so the file need not exist.
        config.projectConfigPath = QFileInfo(chosen).path();
        config.logFilePath = QStringLiteral("/data/logs");
        config.downloadFuncBlockFilePath = QStringLiteral("/images");
        // Nothing is written before the instance goes.
        QVERIFY(!QFileInfo::exists(nativeFile()));
    }
    QSettings stored(nativeFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("UDS/PROJECT_CONFIG_PATH")).toString(), QStringLiteral("/data/proj"));
    QCOMPARE(stored.value(QStringLiteral("UDS/LOG_FILE_PATH")).toString(), QStringLiteral("/data/logs"));
    QCOMPARE(stored.value(QStringLiteral("UDS/DOWNLOAD_FUNCBLOCK_FILE_PATH")).toString(), QStringLiteral("/images"));
    // Three folders were set but eight keys are stored, so entries this test left alone are
    // written as well.
    QCOMPARE(stored.allKeys().size(), 8);

    AppConfig nextRun;
    QCOMPARE(nextRun.projectConfigPath, QStringLiteral("/data/proj"));
    QCOMPARE(nextRun.logFilePath, QStringLiteral("/data/logs"));
    QCOMPARE(nextRun.ldfFilePath, QDir::currentPath());
}

// The home folder logFilePath holds by default is where a dialog opens, not
// a folder the user chose: it is not stored, so that the next run still
// proposes its first log beside the project. A folder chosen, even home,
// is.
void AppConfigTest::logFolderNobodyChoseIsNotRemembered()
{
    {
        AppConfig config;
        QVERIFY(config.lastLogFolder().isEmpty());
        QCOMPARE(config.logFilePath, QDir::homePath());
    }
    QSettings stored(nativeFile(), QSettings::IniFormat);
    QVERIFY(!stored.contains(QStringLiteral("UDS/LOG_FILE_PATH")));
    {
        AppConfig secondRun;
        QVERIFY(secondRun.lastLogFolder().isEmpty());
        // The same path as the default: if storing depended on a comparison with home, this choice
        // would be lost and the third run would start with none.
        secondRun.setLastLogFolder(QDir::homePath());
        QCOMPARE(secondRun.lastLogFolder(), QDir::homePath());
    }
    AppConfig thirdRun;
    QCOMPARE(thirdRun.lastLogFolder(), QDir::homePath());
    // A folder set directly, as the log viewer's dialog does, counts too.
    thirdRun.logFilePath = QStringLiteral("/data/logs");
    QCOMPARE(thirdRun.lastLogFolder(), QStringLiteral("/data/logs"));
}

void AppConfigTest::dataFolder()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = velkDataFolder();
    // Switched off before the checks, since a failing QCOMPARE returns at once and would leave
    // test mode on for the tests that follow.
    QStandardPaths::setTestModeEnabled(false);
    QCOMPARE(QFileInfo(folder).fileName(), QStringLiteral("VelkProject"));
    QVERIFY(QFileInfo(folder).isDir());
}

void AppConfigTest::defaultRemoveConfigLeavesStore()
{
    // Window does not override removeConfig(), so the call below runs the inherited version, which
    // must neither drop the window's node nor mark the store as modified.
    struct Window : SaveConfigInterface
    {
        explicit Window(ProjectStoreNode *node) : node(node) {}
        void loadConfig() override {}
        void saveConfig() override { node->child(QStringLiteral("k"))->setValue(QStringLiteral("v")); }
        ProjectStoreNode *node;
    };
    // The braces matter: with QString() this line would declare a function instead of a store.
    ProjectStore store(QString{});
    ProjectStoreNode *node = store.root()->child(QStringLiteral("Windows"))->child(QStringLiteral("W"));
    {
        Window window(node);
        window.saveConfig();
        // Cleared after the save, so that a value other than 0 at the end can come only from
        // removeConfig() or the window's destruction.
        store.modified = 0;
        SaveConfigInterface &config = window;
        config.removeConfig();
    }
    QCOMPARE(store.modified, 0);
    // The one child is k, which saveConfig() created.
    QCOMPARE(node->children().size(), 1);
}

CORVANE_TEST_CLASS(AppConfigTest);
#include "tst_settings.moc"
