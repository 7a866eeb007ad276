#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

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
    void cleanup() { restorePhases(); }
    void applyWritesOnlyTheEdit_data();
    void applyWritesOnlyTheEdit();
};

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

CORVANE_TEST_CLASS(DeviceConfigLateRepliesEngineTest);

#include "tst_deviceconfig_latereplies_engine.moc"
