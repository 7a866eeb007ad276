/*
 * Drives the settings dialog against a real settings file and a real engine file, checking which
 * server port and address it shows and what Ok or Cancel then stores. Before each test or data row
 * a fresh ini file is put behind the static SettingsManager calls, and the engine's file is
 * removed. A test writes its starting values, builds the dialog, edits the line edits and clicks a
 * button. It then compares the dialog's result, the two stored keys and, where there is a project,
 * the count of its server-changed signals.
 */
#include "testregistry.h"

#include <settings/appfolders.h>
#include <app/settingsdialog.h>
#include <settings/settingsmanager.h>
#include <project/project.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void accept_data();
    void accept();
    void cancelStoresNothing();
    void workingDirectoryFileIsNotRead();

private:
    static QString hxPath();
    static void writeEnginePort(int port);
    static QLineEdit *field(SettingsDialog &dialog, const char *name);
    static void press(SettingsDialog &dialog, QDialogButtonBox::StandardButton which);

    // Declared before the manager, so that the manager, whose ini file lies in this folder, is
    // destroyed first even without cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsManager> m_manager;
};

void SettingsDialogTest::initTestCase()
{
    // From here on QStandardPaths gives test locations, so paths derived from it do not reach the
    // user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

void SettingsDialogTest::cleanupTestCase()
{
    // The switch holds for the whole process, so it must not stay on for whatever runs afterwards.
    QStandardPaths::setTestModeEnabled(false);
}

void SettingsDialogTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_manager = std::make_unique<SettingsManager>();
    m_manager->setSettings(
        new QSettings(m_dir->filePath(QStringLiteral("config_cv.ini")), QSettings::IniFormat));
    // The engine's file is not in the temporary folder, so one left by an interrupted run would
    // otherwise supply a port to the "no engine file" rows.
    QFile::remove(hxPath());
}

void SettingsDialogTest::cleanup()
{
    QFile::remove(hxPath());
    // The manager goes before the folder that holds its ini file.
    m_manager.reset();
    m_dir.reset();
}

QString SettingsDialogTest::hxPath()
{
    return QDir(velkDataFolder()).filePath(QStringLiteral("config_hx.ini"));
}

void SettingsDialogTest::writeEnginePort(int port)
{
    // The local QSettings writes its changes out when it is destroyed, so the file is complete
    // once this function returns.
    QSettings file(hxPath(), QSettings::IniFormat);
    file.setValue(QStringLiteral("serverPort"), port);
}

// Finds a line edit by object name. The result is null for an unknown name and callers use it
// unchecked, so the names must match the dialog's.
QLineEdit *SettingsDialogTest::field(SettingsDialog &dialog, const char *name)
{
    return dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
}

// Clicks without running the dialog's event loop: click() emits its signals directly, so callers
// can read result() straight afterwards.
void SettingsDialogTest::press(SettingsDialog &dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    box->button(which)->click();
}

void SettingsDialogTest::accept_data()
{
    // Stored values: an invalid QVariant means the key is absent. Typed
    // values: a null string means the field is left as shown.
    QTest::addColumn<QVariant>("storedPort");
    QTest::addColumn<QVariant>("storedAddress");
    QTest::addColumn<int>("enginePort"); // 0: no "config_hx.ini"
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<QString>("shownAddress");
    QTest::addColumn<QString>("typedPort");
    QTest::addColumn<QString>("typedAddress");
    QTest::addColumn<QVariant>("expectedPort");
    QTest::addColumn<QVariant>("expectedAddress");
    QTest::addColumn<int>("changes");

    const QVariant unset;
    const QString same;
    const QString local = QStringLiteral("127.0.0.1");

    QTest::newRow("defaults, no edit")
        << unset << unset << 0 << "8000" << local << same << same << unset << unset << 0;
    QTest::newRow("port of the engine's file, no edit")
        << unset << unset << 8123 << "8123" << local << same << same << unset << unset << 0;
    // A stored 0 counts as no port of its own: 8123 is shown, yet accepting leaves the 0 in place.
    QTest::newRow("stored 0 shows the engine's port")
        << QVariant(0) << unset << 8123 << "8123" << local << same << same << QVariant(0) << unset
        << 0;
    QTest::newRow("stored values, no edit")
        << QVariant(9000) << QVariant(QStringLiteral("10.0.0.7")) << 8123 << "9000" << "10.0.0.7"
        << same << same << QVariant(9000) << QVariant(QStringLiteral("10.0.0.7")) << 0;
    QTest::newRow("port typed")
        << QVariant(9000) << unset << 0 << "9000" << local << "9001" << same << QVariant(9001)
        << unset << 1;
    // Setting 9000 over 9000 is no change, so no signal is expected.
    QTest::newRow("port retyped as shown")
        << QVariant(9000) << unset << 0 << "9000" << local << "9000" << same << QVariant(9000)
        << unset << 0;
    // Only the address key may appear. Storing the shown 8123 as well would pin the port and stop
    // it following the engine's file.
    QTest::newRow("address typed, port keeps following the engine's file")
        << unset << unset << 8123 << "8123" << local << same << "192.168.1.20" << unset
        << QVariant(QStringLiteral("192.168.1.20")) << 1;
    // Two edited fields still make one signal, not one each.
    QTest::newRow("both typed")
        << QVariant(9000) << unset << 0 << "9000" << local << "7000" << "10.1.1.1" << QVariant(7000)
        << QVariant(QStringLiteral("10.1.1.1")) << 1;
    // "90x1" does not convert as a whole, so 0 is stored rather than the leading 90; the old 9000
    // is not kept.
    QTest::newRow("port not a number stores 0")
        << QVariant(9000) << unset << 0 << "9000" << local << "90x1" << same << QVariant(0) << unset
        << 1;
    // A QVariant holding a null QString is still valid, so this row expects the address key to
    // exist.
    QTest::newRow("empty address stored as it reads")
        << unset << unset << 0 << "8000" << local << same << "" << unset << QVariant(QString())
        << 1;
}

// Runs one row. The stored values and the engine's file must be in place before the dialog is
// built, as the shown texts are checked right after construction.
void SettingsDialogTest::accept()
{
    QFETCH(QVariant, storedPort);
    QFETCH(QVariant, storedAddress);
    QFETCH(int, enginePort);
    QFETCH(QString, shownPort);
    QFETCH(QString, shownAddress);
    QFETCH(QString, typedPort);
    QFETCH(QString, typedAddress);
    QFETCH(QVariant, expectedPort);
    QFETCH(QVariant, expectedAddress);
    QFETCH(int, changes);

    const QString portKey = QStringLiteral("remoteServerPort");
    const QString addressKey = QStringLiteral("remoteServerIp");
    if (storedPort.isValid())
        SettingsManager::setValue(portKey, storedPort);
    if (storedAddress.isValid())
        SettingsManager::setValue(addressKey, storedAddress);
    if (enginePort)
        writeEnginePort(enginePort);

    Project project(nullptr);
    QSignalSpy serverChanged(&project, &Project::sigServerChanged);
    SettingsDialog dialog(&project);
    QCOMPARE(field(dialog, "leServerPort")->text(), shownPort);
    QCOMPARE(field(dialog, "leServerAddress")->text(), shownAddress);

    // Tests for null, not empty, so that a row can also type an empty text.
    if (!typedPort.isNull())
        field(dialog, "leServerPort")->setText(typedPort);
    if (!typedAddress.isNull())
        field(dialog, "leServerAddress")->setText(typedAddress);
    press(dialog, QDialogButtonBox::Ok);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(serverChanged.count(), changes);
    // A missing key also reads as 0 through toInt(), so only contains() tells "unset" from a
    // stored 0.
    QCOMPARE(SettingsManager::contains(portKey), expectedPort.isValid());
    if (expectedPort.isValid())
        QCOMPARE(SettingsManager::value(portKey).toInt(), expectedPort.toInt());
    QCOMPARE(SettingsManager::contains(addressKey), expectedAddress.isValid());
    if (expectedAddress.isValid())
        QCOMPARE(SettingsManager::value(addressKey).toString(), expectedAddress.toString());
}

void SettingsDialogTest::cancelStoresNothing()
{
    Project project(nullptr);
    QSignalSpy serverChanged(&project, &Project::sigServerChanged);
    SettingsDialog dialog(&project);
    field(dialog, "leServerPort")->setText(QStringLiteral("9100"));
    field(dialog, "leServerAddress")->setText(QStringLiteral("10.0.0.9"));
    press(dialog, QDialogButtonBox::Cancel);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(serverChanged.count(), 0);
    QVERIFY(!SettingsManager::contains(QStringLiteral("remoteServerPort")));
    QVERIFY(!SettingsManager::contains(QStringLiteral("remoteServerIp")));
}

// The port shown must be the one the link connects to, so only the engine's
// file in the data folder counts, whatever the working directory holds.
void SettingsDialogTest::workingDirectoryFileIsNotRead()
{
    const QString oldDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // The decoy: a relative name resolves against the current directory, and the temporary
    // QSettings writes it out at the end of the statement. Its 7777 differs from the 8124 below,
    // so the port shown tells which file was read.
    QSettings(QStringLiteral("config_hx.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("serverPort"), 7777);
    writeEnginePort(8124);

    SettingsDialog dialog(nullptr);
    // Put back only after the dialog is built, so that it is built with the decoy in reach, but
    // before the first check that could leave the test early.
    QDir::setCurrent(oldDir);
    QCOMPARE(field(dialog, "leServerPort")->text(), QStringLiteral("8124"));

    // Accepting without a project must not crash; nothing was edited.
    press(dialog, QDialogButtonBox::Ok);
    QVERIFY(!SettingsManager::contains(QStringLiteral("remoteServerPort")));
}

CORVANE_TEST_CLASS(SettingsDialogTest);
#include "tst_settingsdialog.moc"
