/*
 * Runs the configuration dialog against the engine's virtual device, so that values travel through
 * real frames and come back. A value counts as applied, saved or restored only when the dialog
 * shows it after reading the device again. The tests therefore act, wait for the replies of the
 * following read cycle, and only then compare. Each run of the helper gives its body a project and
 * a dialog, and the second test uses two such runs to carry a setting from one device to another
 * through a file.
 */
#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"
#include "warningrecorder.h"

#include <device/busengine.h>
#include <devicedialogs/deviceconfig.h>
#include <devicedialogs/deviceconfigprompts.h>
#include <device/devicefeatureflags.h>
#include <device/flexrayparams.h>
#include <project/databasemanager.h>
#include <project/iproject.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace BusEngineTestSupport;
using DeviceConfigRigSupport::restorePhases;
using DeviceConfigRigSupport::saveShot;
using DeviceConfigRigSupport::withEngineDialog;

namespace {

// Upper limit in milliseconds for each polling wait, passed in full only on failure.
constexpr int kTimeout = 30000;


// Looks the page up by name, so the order of pageNames has to match the stacked pages. An unknown
// name gives -1, which leaves the current page showing.
void showPage(DeviceConfig &dialog, const char *name)
{
    dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
        ->setCurrentIndex(DeviceConfig::pageNames().indexOf(QLatin1String(name)));
}

} // namespace

// Save, restore, reboot, FlexRay parameters and configuration files against
// our engine's virtual device: what the device keeps shows after a reload.
class DeviceConfigManagementEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void flexRayParametersSaveRestoreReboot();
    void configFileFromOneRunEndsSavedInAnother();

private:
    void withDialog(const std::function<void(IProject &, DeviceConfig &)> &body);
};

void DeviceConfigManagementEngineTest::init()
{
    // Our engine saves, restores and reboots at once: the waits a real
    // device needs only hold the test up.
    DeviceConfig::waitDialogMs = 100;
    DeviceConfig::reloadAfterResetMs = 0;
}

// Puts back the prompts and the static delays, which outlive this test object.
void DeviceConfigManagementEngineTest::cleanup()
{
    DeviceConfigPrompts::reset();
    restorePhases();
    DeviceConfig::waitDialogMs = 1000;
    DeviceConfig::reloadAfterResetMs = 500;
}

void DeviceConfigManagementEngineTest::withDialog(const std::function<void(IProject &, DeviceConfig &)> &body)
{
    withEngineDialog(DeviceFeatureFlags::Pelmo, false, {}, [&](IProject &project, DeviceConfig &dialog) {
        // A page whose replies come after the fill step is filled when they
        // come, and every check waits for the page: no need to hold each
        // cycle for the generous fill delay.
        DeviceConfig::fillDelayMs = 100;
        // Gives the pictures taken of the dialog the same size in every run.
        dialog.resize(900, 760);
        body(project, dialog);
    });
}

// Follows one parameter through the device's working and stored settings: applied only, it is lost
// in a reboot; applied and saved, it survives; restore brings back the factory value 0.
void DeviceConfigManagementEngineTest::flexRayParametersSaveRestoreReboot()
{
    WarningRecorder recorder;
    // A reference to the recorder's list, so later reads see warnings added in the meantime.
    const QStringList &warnings = WarningRecorder::lines();
    withDialog([&](IProject &project, DeviceConfig &dialog) {
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tblFR1Protocol"));
        int staticSlot = 0;
        int listenTimeout = 0;
        // Runs the action and waits for the node reply of the cycle after it.
        auto cycle = [&](const std::function<void()> &action) {
            // Listens before the action starts, because the reply can arrive while the action is
            // still running.
            QSignalSpy replies(&project, &Project::halCmdFrameResponse);
            action();
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(replies.cbegin(), replies.cend(),
                                                 [](const QList<QVariant> &r) {
                                                     return r.at(0).toByteArray().startsWith(
                                                         QByteArray::fromHex("e40301"));
                                                 }),
                                     kTimeout);
            // The node reply alone is not enough: the CAN 1 page has to be filled again before the
            // cycle counts as finished.
            QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        };
        // Returns a function instead of clicking at once, so that cycle can start listening before
        // the click.
        auto press = [&](const char *slot) {
            return [&dialog, slot] { QVERIFY(QMetaObject::invokeMethod(&dialog, slot)); };
        };
        // Column 1 holds the value for the device, beside the name in column 0 and the database
        // value in column 2.
        auto custom = [&](int row) { return table->item(row, 1)->text(); };

        // The demo's FlexRay database fills column "Database".
        DataBaseManager::instance()->loadFibex(
            QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo/chassis_flexray.xml"))), 4);
        QVERIFY(DataBaseManager::instance()->fibexFile(4));
        cycle([&] { dialog.refreshForDevice(); });
        // The database was loaded before the refresh, so this first fill already shows its value.
        QCOMPARE(table->item(clusterParamTable.value(0x15).row, 2)->text(), QStringLiteral("5000"));
        // The fill has placed the parameters.
        staticSlot = clusterParamTable.value(0x06).row;
        // The rows come from the parameter tables and not from fixed numbers, so the test follows
        // a change in their order.
        listenTimeout = nodeParamTable.value(0x07).row;
        QCOMPARE(table->item(staticSlot, 0)->text(), QStringLiteral("gdStaticSlot"));
        QCOMPARE(custom(staticSlot), QStringLiteral("0")); // the engine's factory value
        showPage(dialog, "FlexRay 1");
        saveShot(&dialog, QStringLiteral("flexray1_read"));
        showPage(dialog, "Management");
        saveShot(&dialog, QStringLiteral("management"));

        table->item(staticSlot, 1)->setText(QStringLiteral("123"));
        // 70000 is above 65535, so it comes back whole only if more than 16 bits are carried.
        table->item(listenTimeout, 1)->setText(QStringLiteral("70000"));
        cycle(press("on_btnApply_clicked"));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('|'))));
        // The page has been read again since Apply, so this is the device's value and not the
        // typed one.
        QCOMPARE(custom(staticSlot), QStringLiteral("123"));
        QCOMPARE(custom(listenTimeout), QStringLiteral("70000"));
        showPage(dialog, "FlexRay 1");
        saveShot(&dialog, QStringLiteral("flexray1_applied"));

        // Applied but not saved: gone after a reboot.
        QTimer::singleShot(DeviceConfig::waitDialogMs / 2, &dialog, [] {
            // Runs in the event loop of the wait dialog, halfway through its 100 ms. It has to be
            // scheduled before the reboot click, which blocks until that dialog has closed. If no
            // modal window is open, no picture is taken.
            if (QWidget *wait = QApplication::activeModalWidget())
                saveShot(wait, QStringLiteral("wait_dialog"));
        });
        cycle(press("on_btnReboot_clicked"));
        QCOMPARE(custom(staticSlot), QStringLiteral("0"));

        // Saved: kept across a reboot.
        table->item(staticSlot, 1)->setText(QStringLiteral("124"));
        // 124 differs from the earlier 123, so a leftover of the first round cannot pass for it.
        cycle(press("on_btnApply_clicked"));
        QCOMPARE(custom(staticSlot), QStringLiteral("124"));
        // Pressed without cycle, because Save starts no reload and there would be no reply to wait
        // for.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnSave_clicked"));
        cycle(press("on_btnReboot_clicked"));
        QCOMPARE(custom(staticSlot), QStringLiteral("124"));

        // Restore: the factory settings again.
        cycle(press("on_btnRestore_clicked"));
        // The saved 124 is gone too, so restore replaces the stored settings and not only the
        // working ones.
        QCOMPARE(custom(staticSlot), QStringLiteral("0"));
    });
    // The database manager is a single shared instance, so what was loaded under 4 has to be taken
    // out for later tests.
    DataBaseManager::instance()->unloadFibex(4);
    QCOMPARE(warnings, QStringList());
}

// The first run changes a rate in the dialog and saves the file without applying it. The second
// run loads that file and must end with the rate stored in its own device, which a reboot then
// proves.
void DeviceConfigManagementEngineTest::configFileFromOneRunEndsSavedInAnother()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.cfg"));
    // The path is captured by value, since the function is kept in a static member until cleanup
    // resets it.
    DeviceConfigPrompts::saveFileName = [path](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    };
    DeviceConfigPrompts::openFileName = DeviceConfigPrompts::saveFileName;
    WarningRecorder recorder;
    const QStringList &warnings = WarningRecorder::lines();

    withDialog([&](IProject &, DeviceConfig &dialog) {
        dialog.refreshForDevice();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        auto *freq = dialog.findChild<QComboBox *>(QStringLiteral("canFreq1"));
        QCOMPARE(freq->currentText(), QStringLiteral("500 kBaud"));
        // Selected by its text, so the test does not depend on the place in the list.
        freq->setCurrentIndex(freq->findText(QStringLiteral("250 kBaud")));
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnSaveConfig_clicked"));
    });
    QVERIFY(QFileInfo(path).size() > 0);

    withDialog([&](IProject &project, DeviceConfig &dialog) {
        dialog.refreshForDevice();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        auto *freq = dialog.findChild<QComboBox *>(QStringLiteral("canFreq1"));
        QCOMPARE(freq->currentText(), QStringLiteral("500 kBaud")); // a fresh device
        // Made after the first fill, so that it holds only frames caused by loading the file.
        QSignalSpy sent(&project, &Project::sigSendRawData);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnLoadConfig_clicked"));
        // 08c0 is the save command. Nobody presses Save here: loading a file applies it and then
        // saves by itself.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(sent.cbegin(), sent.cend(),
                                             [](const QList<QVariant> &c) {
                                                 return c.at(0).toByteArray() == QByteArray::fromHex("08c0");
                                             }),
                                 kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        QCOMPARE(freq->currentText(), QStringLiteral("250 kBaud"));
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnReboot_clicked"));
        // First waits for the page to be marked as not filled. Otherwise the state from before the
        // reboot would satisfy the next wait at once and the old text would be compared.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        QCOMPARE(freq->currentText(), QStringLiteral("250 kBaud")); // saved in the device
    });
    QCOMPARE(warnings, QStringList());
}

CORVANE_TEST_CLASS(DeviceConfigManagementEngineTest);

#include "tst_deviceconfig_management_engine.moc"
