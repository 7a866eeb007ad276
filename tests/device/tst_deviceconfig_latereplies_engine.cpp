#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <devicedialogs/connectdialog.h>
#include <devicedialogs/deviceconfig.h>
#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QtTest>

using DeviceConfigRigSupport::demoProject;
using DeviceConfigRigSupport::linkToEngine;
using DeviceConfigRigSupport::restorePhases;
using DeviceConfigRigSupport::withEngineDialog;

namespace {

const DeviceConfig::PageFlag kPages[] = {DeviceConfig::FilledCan1, DeviceConfig::FilledCan2, DeviceConfig::FilledLin1,
                                         DeviceConfig::FilledLin2, DeviceConfig::FilledIp};

QStringList hexFrames(const QSignalSpy &spy)
{
    QStringList frames;
    for (const QList<QVariant> &call : spy)
        frames << QString::fromLatin1(call.at(0).toByteArray().toHex(' '));
    return frames;
}

bool allPagesRead(const DeviceConfig &dialog)
{
    return std::all_of(std::begin(kPages), std::end(kPages), [&dialog](int page) { return dialog.pageFilled(page); });
}

} // namespace

// The dialog against our engine answering late, with the real fill delay:
// Apply writes only what the user changed, whenever the replies come.
class DeviceConfigLateRepliesEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void applyWritesOnlyTheEdit_data();
    void applyWritesOnlyTheEdit();
    void slowDevice_data();
    void slowDevice();
};

void DeviceConfigLateRepliesEngineTest::cleanup()
{
    restorePhases();
    ConnectDialog::queryDelayMs = 150;
    ConnectDialog::responseTimeoutMs = BusEngine::DefaultReplyTimeoutMs;
}

void DeviceConfigLateRepliesEngineTest::applyWritesOnlyTheEdit_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("delay");
    QTest::newRow("PELMO answering at once") << "PELMO" << int(DeviceFeatureFlags::Pelmo) << 0;
    QTest::newRow("PELMO answering after 200 ms") << "PELMO" << int(DeviceFeatureFlags::Pelmo) << 200;
    QTest::newRow("PELMO answering after 1500 ms") << "PELMO" << int(DeviceFeatureFlags::Pelmo) << 1500;
    QTest::newRow("TALMOR answering after 200 ms") << "TALMOR" << int(DeviceFeatureFlags::Talmor) << 200;
}

void DeviceConfigLateRepliesEngineTest::applyWritesOnlyTheEdit()
{
    QFETCH(QString, family);
    QFETCH(int, code);
    QFETCH(int, delay);
    const QStringList arguments{QStringLiteral("--family"), family, QStringLiteral("--reply-delay"),
                                QString::number(delay)};
    withEngineDialog(quint8(code), code != DeviceFeatureFlags::Pelmo, arguments, [](IProject &project, DeviceConfig &dialog) {
        DeviceConfig::fillDelayMs = 100;
        QSignalSpy sent(&project, &Project::sigSendRawData);
        // What one Apply writes, before the query cycle that follows it.
        auto apply = [&dialog, &sent] {
            sent.clear();
            dialog.applySettings();
            const QStringList frames = hexFrames(sent);
            dialog.reloadFromDevice();
            return frames;
        };

        // Pressed before any reply, then again once the fill step has run,
        // whether or not the replies came by then.
        dialog.refreshForDevice();
        QCOMPARE(apply(), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.fillStepDone(), kTryTimeoutMs);
        QCOMPARE(apply(), QStringList());

        // Every page read: untouched, nothing is written.
        QTRY_VERIFY_WITH_TIMEOUT(allPagesRead(dialog), kTryTimeoutMs);
        QCOMPARE(apply(), QStringList());

        // An edit on one page writes exactly that edit, and reads back.
        QTRY_VERIFY_WITH_TIMEOUT(allPagesRead(dialog), kTryTimeoutMs);
        auto *speed = dialog.findChild<QLineEdit *>(QStringLiteral("linSpeed1"));
        const bool at9600 = speed->text() == QLatin1String("9600");
        speed->setText(at9600 ? QStringLiteral("19200") : QStringLiteral("9600"));
        QCOMPARE(apply(), QStringList{at9600 ? QStringLiteral("b4 02 01 92") : QStringLiteral("b4 02 00 96")});
        // The replies of the cycle before may come first: the page follows
        // each reply until the value written is read back.
        QTRY_VERIFY_WITH_TIMEOUT(allPagesRead(dialog), kTryTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(speed->text(), at9600 ? QStringLiteral("19200") : QStringLiteral("9600"),
                                  kTryTimeoutMs);

        auto *port = dialog.findChild<QLineEdit *>(QStringLiteral("le_port"));
        const bool at9000 = port->text() == QLatin1String("9000");
        const QString newPort = at9000 ? QStringLiteral("9001") : QStringLiteral("9000");
        port->setText(newPort);
        QCOMPARE(apply(), QStringList{at9000 ? QStringLiteral("08 c6 23 29") : QStringLiteral("08 c6 23 28")});
        QTRY_VERIFY_WITH_TIMEOUT(allPagesRead(dialog), kTryTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(port->text(), newPort, kTryTimeoutMs);
        QCOMPARE(apply(), QStringList());
    });
}

void DeviceConfigLateRepliesEngineTest::slowDevice_data()
{
    // Our engine holds every reply back for 6 s; the waits of the connect
    // dialog and of the configuration dialog are far shorter.
    QTest::addColumn<int>("connectWaitMs");
    QTest::addColumn<bool>("familyKnown"); // the connect dialog had the version reply when the dialog opened
    QTest::newRow("replies after the dialog's wait") << 60000 << true;
    QTest::newRow("version reply after the connect dialog's wait") << 300 << false;
}

// A slow device: the pages are shown as not read and the user is told so
// until the replies come; they are read when they come (after a Refresh
// when the device's family was not known when the dialog read it).
void DeviceConfigLateRepliesEngineTest::slowDevice()
{
    QFETCH(int, connectWaitMs);
    QFETCH(bool, familyKnown);
    using namespace BusEngineTestSupport;
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    TestSettings settings;
    EngineProcess engine;
    QVERIFY2(engine.start({"--no-demo", "--family", "PELMO", "--reply-delay", "6000"}), "our bus engine did not start");
    settings.pointAt(engine.port(), false);
    restorePhases();
    DeviceConfig::fillDelayMs = 0;
    DeviceConfig::replyWindowMs = 300;
    ConnectDialog::queryDelayMs = 0;
    ConnectDialog::responseTimeoutMs = connectWaitMs;
    {
        IProject project(nullptr, demoProject());
        BusEngine *link = linkToEngine(project);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, kTryTimeoutMs);
        ConnectDialog connectDialog(&project);
        connectDialog.updateDeviceConnState(link->currentDevice(), true);
        auto *info = connectDialog.findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"));
        QTRY_VERIFY_WITH_TIMEOUT(!info->toPlainText().isEmpty(), kTryTimeoutMs);
        QCOMPARE(DeviceFeatureFlags::instance().isFamily(DeviceFeatureFlags::Pelmo), familyKnown);

        DeviceConfig dialog(&project);
        QSignalSpy sent(&project, &Project::sigSendRawData);
        dialog.refreshForDevice();
        QTRY_VERIFY_WITH_TIMEOUT(familyKnown ? dialog.replyWindowClosed() : true, kTryTimeoutMs);
        auto *stack = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        const int canPage = DeviceConfig::pageNames().indexOf(QStringLiteral("CAN 1"));
        QVERIFY(!dialog.pageFilled(DeviceConfig::FilledCan1));
        QVERIFY(!stack->widget(canPage)->isEnabled());
        const QString told = familyKnown ? QStringLiteral("The device's replies did not come within 0.3 s for: CAN 1, CAN 2, "
                                                          "LIN 1, LIN 2")
                                         : QStringLiteral("The device has not told what it is");
        QVERIFY2(dialog.statusText().startsWith(told), qPrintable(dialog.statusText()));

        // Apply writes nothing for pages not read, and says so.
        sent.clear();
        dialog.applySettings();
        QCOMPARE(sent.size(), 0);
        QVERIFY2(dialog.statusText().startsWith(
                     QStringLiteral("Apply wrote nothing.\nNot written, as not read from the device: CAN 1, CAN 2, "
                                    "LIN 1, LIN 2")),
                 qPrintable(dialog.statusText()));
        const QString applyNote = dialog.statusText().section(QLatin1Char('\n'), 0, 1);

        if (!familyKnown) {
            // The late version reply tells the family; a Refresh reads the channels.
            QTRY_VERIFY_WITH_TIMEOUT(dialog.statusText().endsWith(
                                         QStringLiteral("The device has answered since: press Refresh to read them.")),
                                     kTryTimeoutMs);
            QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnRefresh_clicked"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(allPagesRead(dialog), kTryTimeoutMs);
        QVERIFY(stack->widget(canPage)->isEnabled());
        // Read now; the note of the last Apply stays until a Refresh.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), familyKnown ? applyNote : QString(), kTryTimeoutMs);
        dialog.close();
    }
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(DeviceConfigLateRepliesEngineTest);

#include "tst_deviceconfig_latereplies_engine.moc"
