#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"
#include "warningrecorder.h"

#include <devicedialogs/deviceconfig.h>
#include <devicedialogs/deviceconfigprompts.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>
#include <project/iproject.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using DeviceConfigRigSupport::restorePhases;
using DeviceConfigRigSupport::withEngineDialog;

namespace {

bool channelPagesRead(const DeviceConfig &dialog)
{
    for (int page : {DeviceConfig::FilledCan1, DeviceConfig::FilledCan2, DeviceConfig::FilledLin1,
                     DeviceConfig::FilledLin2}) {
        if (!dialog.pageFilled(page))
            return false;
    }
    return true;
}

// A protocol list as a sorted hex text, so that lists compare as sets.
QString listText(const QByteArray &bytes)
{
    QByteArray sorted = bytes;
    std::sort(sorted.begin(), sorted.end(), [](char a, char b) { return quint8(a) < quint8(b); });
    return QString::fromLatin1(sorted.toHex(' '));
}

// The payload of the last protocol-list reply of the device seen so far.
QByteArray lastProtocolList(const QSignalSpy &replies)
{
    for (int i = replies.size() - 1; i >= 0; --i) {
        const XCmdFrame frame(replies.at(i).at(0).toByteArray());
        if (frame.header() == DeviceFrameHeader::DeviceCommand && frame.responseType() == CmdResponseProtocols
            && !frame.data().isEmpty())
            return frame.data();
    }
    return QByteArray();
}

} // namespace

// The device configuration dialog against our engine: what a configuration
// file and an Apply hold is what the device runs, whatever the device's
// pace and whoever else placed protocols on it.
class DeviceConfigDeviceStateEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void noFileOfPagesNotRead_data();
    void noFileOfPagesNotRead();
    void applyKeepsProtocolsOthersPlaced_data();
    void applyKeepsProtocolsOthersPlaced();
};

void DeviceConfigDeviceStateEngineTest::cleanup()
{
    restorePhases();
    DeviceConfigPrompts::reset();
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
}

void DeviceConfigDeviceStateEngineTest::noFileOfPagesNotRead_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("code");
    QTest::newRow("PELMO answering 5 s late") << "PELMO" << int(DeviceFeatureFlags::Pelmo);
    QTest::newRow("TALMOR answering 5 s late") << "TALMOR" << int(DeviceFeatureFlags::Talmor);
}

// Download Settings while the channel pages wait for the device's replies
// writes no file of stand-ins; once they are read it saves what the device
// runs.
void DeviceConfigDeviceStateEngineTest::noFileOfPagesNotRead()
{
    QFETCH(QString, family);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.cfg"));
    DeviceConfigPrompts::saveFileName = [path](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    };
    WarningRecorder recorder;
    const QStringList arguments{QStringLiteral("--family"), family, QStringLiteral("--reply-delay"),
                                QStringLiteral("5000")};
    withEngineDialog(quint8(code), code != DeviceFeatureFlags::Pelmo, arguments, [&](IProject &, DeviceConfig &dialog) {
        const QString refused = QStringLiteral("Download Settings/Nothing saved, as not read from the device: CAN 1, "
                                               "CAN 2, LIN 1, LIN 2.");
        dialog.refreshForDevice();
        // At once, then once the pages show as not read.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnSaveConfig_clicked"));
        QVERIFY2(!QFileInfo::exists(path), "a file was saved before the pages were read");
        QTRY_VERIFY_WITH_TIMEOUT(dialog.fillStepDone(), kTryTimeoutMs);
        QVERIFY(!channelPagesRead(dialog));
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnSaveConfig_clicked"));
        QVERIFY2(!QFileInfo::exists(path), "a file was saved before the pages were read");
        QCOMPARE(WarningRecorder::lines().size(), 2);
        for (const QString &line : WarningRecorder::lines())
            QVERIFY2(line.startsWith(refused), qPrintable(line));

        // Read: the file holds the device's settings.
        WarningRecorder::lines().clear();
        QTRY_VERIFY_WITH_TIMEOUT(channelPagesRead(dialog), kTryTimeoutMs);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnSaveConfig_clicked"));
        QCOMPARE(WarningRecorder::lines(), QStringList());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.size() >= 4);
        for (int n = 0; n < 2; ++n) {
            const QList<QByteArray> f = lines.at(n).split(',');
            QCOMPARE(f.size(), 5);
            QVERIFY2(f.at(3) != "-1" && !f.at(4).isEmpty(), lines.at(n).constData());
        }
    });
}

void DeviceConfigDeviceStateEngineTest::applyKeepsProtocolsOthersPlaced_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("channel");     // of the diagnostic window's ISO-TP
    QTest::addColumn<bool>("beforeRead"); // registered before the dialog read the list
    QTest::newRow("PELMO, ISO-TP on CAN 1 registered while the dialog is open")
        << "PELMO" << int(DeviceFeatureFlags::Pelmo) << 0 << false;
    QTest::newRow("TALMOR, ISO-TP on CAN 1 registered while the dialog is open")
        << "TALMOR" << int(DeviceFeatureFlags::Talmor) << 0 << false;
    QTest::newRow("TALMOR, ISO-TP on CAN 2 registered while the dialog is open")
        << "TALMOR" << int(DeviceFeatureFlags::Talmor) << 1 << false;
    QTest::newRow("PELMO, ISO-TP on CAN 1 registered before the dialog read")
        << "PELMO" << int(DeviceFeatureFlags::Pelmo) << 0 << true;
}

// The diagnostic window registers its ISO-TP class while the dialog is
// open; an Apply of an unrelated change (LIN 2 switched) keeps the class on
// the device.
void DeviceConfigDeviceStateEngineTest::applyKeepsProtocolsOthersPlaced()
{
    QFETCH(QString, family);
    QFETCH(int, code);
    QFETCH(int, channel);
    QFETCH(bool, beforeRead);
    const QStringList arguments{QStringLiteral("--family"), family};
    withEngineDialog(quint8(code), code != DeviceFeatureFlags::Pelmo, arguments, [&](IProject &project,
                                                                                      DeviceConfig &dialog) {
        QSignalSpy replies(&project, &Project::halCmdFrameResponse);
        dialog.refreshForDevice();
        QTRY_VERIFY_WITH_TIMEOUT(channelPagesRead(dialog), kTryTimeoutMs);
        const QByteArray before = lastProtocolList(replies);
        QVERIFY(!before.isEmpty());

        const quint8 cls = channel == 0 ? 0xC0 : 0xC8;
        ISO15765 transport(&project, channel);
        transport.configure();
        QVERIFY(transport.isProtocolRegistered());
        QByteArray withClass = before;
        withClass.append(char(cls));
        if (beforeRead) {
            QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnRefresh_clicked"));
            QTRY_VERIFY_WITH_TIMEOUT(channelPagesRead(dialog), kTryTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(listText(lastProtocolList(replies)), listText(withClass), kTryTimeoutMs);
        }

        auto *lin2 = dialog.findChild<QCheckBox *>(QStringLiteral("cbLIN2Enable"));
        const bool lin2On = lin2->isChecked();
        lin2->setChecked(!lin2On);
        QByteArray expected = withClass;
        if (lin2On)
            expected.remove(expected.indexOf(char(0xB8)), 1);
        else
            expected.append(char(0xB8));
        replies.clear();
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnApply_clicked"));
        // The cycle after Apply reads the list back.
        QTRY_COMPARE_WITH_TIMEOUT(listText(lastProtocolList(replies)), listText(expected), kTryTimeoutMs);
    });
}

CORVANE_TEST_CLASS(DeviceConfigDeviceStateEngineTest);

#include "tst_deviceconfig_devicestate_engine.moc"
