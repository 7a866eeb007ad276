/*
 * Opens the dialog on a virtual PELMO with a project, lets it query the device, and then presses
 * Apply without having changed anything. The labels and check boxes show that replies reached the
 * pages; a signal spy on the project shows what Apply sends. The order matters: Apply is pressed
 * only after the CAN 1 page is filled, and the spy is created just before it, so frames of the
 * first query are not counted.
 */
#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

using namespace BusEngineTestSupport;
using DeviceConfigRigSupport::restorePhases;
using DeviceConfigRigSupport::withEngineDialog;

namespace {

// In milliseconds. It is an upper limit: the QTRY macros keep the event loop running and go on as
// soon as the condition holds.
constexpr int kTimeout = 30000;

} // namespace

// The whole query cycle against our engine's virtual PELMO, opened with the
// demo project.
class DeviceConfigEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheDeviceAndAppliesNothingUnchanged();
};

void DeviceConfigEngineTest::readsTheDeviceAndAppliesNothingUnchanged()
{
    // A failing check inside the lambda returns from the lambda only, so restorePhases() after the
    // call still runs.
    withEngineDialog(DeviceFeatureFlags::Pelmo, false, {}, [](IProject &project, DeviceConfig &dialog) {
        // Read before refreshForDevice(), so the interface list must be there without the query
        // cycle started below.
        QTreeWidgetItem *interfaces = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"))->topLevelItem(4);
        QStringList names;
        for (int i = 0; i < interfaces->childCount(); ++i)
            names << interfaces->child(i)->text(0);
        QCOMPARE(names, (QStringList{"CAN 1", "CAN 2", "LIN 1", "LIN 2", "FlexRay 1"}));

        dialog.refreshForDevice();
        auto *name = dialog.findChild<QLabel *>(QStringLiteral("lblDeviceName"));
        auto *serial = dialog.findChild<QLabel *>(QStringLiteral("lblSerialNumber"));
        QTRY_COMPARE_WITH_TIMEOUT(name->text(), QStringLiteral("PELMO"), kTimeout);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblSoftwareVersion"))->text(), QStringLiteral("V1.0.0"));
        QTRY_VERIFY_WITH_TIMEOUT(serial->text().contains(QLatin1String(" S/N VB")), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        // The fill came after the protocol reply: the device runs both CAN
        // and both LIN channels.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QCheckBox *>(QStringLiteral("cbLIN2Enable"))->isChecked(), kTimeout);
        QVERIFY(dialog.findChild<QCheckBox *>(QStringLiteral("cbCAN1Enable"))->isChecked());

        QSignalSpy sent(&project, &Project::sigSendRawData);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnApply_clicked"));
        // invokeMethod calls the slot directly within the same thread, so the spy already holds
        // what the click sent at once. A bare 08a3 of two bytes is allowed; with further bytes
        // behind it, it counts as a setting sent although nothing changed.
        for (const QList<QVariant> &call : qAsConst(sent)) {
            const QByteArray frame = call.at(0).toByteArray();
            QVERIFY2(!(frame.startsWith(QByteArray::fromHex("08a3")) && frame.size() > 2),
                     frame.toHex(' ').constData());
        }
        QVERIFY(!sent.isEmpty()); // the cycle after Apply
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
    });
    restorePhases();
}

CORVANE_TEST_CLASS(DeviceConfigEngineTest);

#include "tst_deviceconfig_engine.moc"
