#include "deviceconfigrig.h"
#include "testregistry.h"

#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QtTest>

using DeviceConfigRigSupport::hex;
using DeviceConfigRigSupport::Rig;

namespace {

constexpr int kTimeout = 20000;

QByteArray versionReply(const char *text)
{
    return hex("0892") + QByteArray(text);
}

// The device's replies in their default state, with FlexRay in the protocol
// list: Apply adds it when it is missing.
QList<QByteArray> deviceReplies()
{
    return Rig::defaultReplies() << hex("08a35058e0");
}

} // namespace

// The line under the pages: what an Apply wrote, which pages are not read
// from the device and why. The replies are the test's own.
class DeviceConfigStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void applyTellsWhatItWrote_data();
    void applyTellsWhatItWrote();
    void repliesAfterTheWait();
    void unknownFamily();
};

void DeviceConfigStatusTest::applyTellsWhatItWrote_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("lin2Replies"); // the LIN 2 replies came
    QTest::addColumn<QString>("speed");    // typed into LIN 1's baud rate; empty: untouched
    QTest::addColumn<QString>("note");
    QTest::newRow("nothing changed") << true << true << ""
                                     << "Apply wrote nothing: no setting differs from what the device reported.";
    QTest::newRow("one setting changed") << true << true << "9600" << "Apply wrote 1 command to the device.";
    QTest::newRow("changed back to what the device holds")
        << true << true << "19200" << "Apply wrote nothing: no setting differs from what the device reported.";
    QTest::newRow("a page not read") << true << false << ""
                                     << "Apply wrote nothing.\nNot written, as not read from the device: LIN 2.";
    QTest::newRow("a page not read, another changed")
        << true << false << "9600"
        << "Apply wrote 1 command to the device.\nNot written, as not read from the device: LIN 2.";
    QTest::newRow("no device connected") << false << true << "" << "No device connected: nothing is read from or written to a device.";
}

void DeviceConfigStatusTest::applyTellsWhatItWrote()
{
    QFETCH(bool, connected);
    QFETCH(bool, lin2Replies);
    QFETCH(QString, speed);
    QFETCH(QString, note);
    Rig rig(48, true, false);
    rig.project->updateDeviceState(!connected);
    rig.dialog->refreshForDevice();
    for (const QByteArray &raw : deviceReplies()) {
        if (lin2Replies || !raw.startsWith(char(0xbc)))
            rig.reply(raw);
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.dialog->fillStepDone(), kTimeout);
    if (!speed.isEmpty())
        rig.widget<QLineEdit>("linSpeed1")->setText(speed);
    QVERIFY(rig.click("on_btnApply_clicked"));
    // The note stays through the read-back that follows the Apply.
    QVERIFY2(rig.dialog->statusText().startsWith(note + QLatin1Char('\n'))
                 || rig.dialog->statusText() == note,
             qPrintable(rig.dialog->statusText()));
    // Shown again, the dialog starts without the note.
    rig.dialog->refreshForDevice();
    QVERIFY(!rig.dialog->statusText().contains(QStringLiteral("Apply")));
}

// Replies later than the wait: the pages show as not read, the user is told
// which, and the replies fill them when they come.
void DeviceConfigStatusTest::repliesAfterTheWait()
{
    Rig rig(48, true, false);
    DeviceConfig::replyWindowMs = 0;
    rig.dialog->refreshForDevice();
    QCOMPARE(rig.dialog->statusText(), QStringLiteral("Reading the device..."));
    QList<QByteArray> late;
    for (const QByteArray &raw : Rig::defaultReplies()) {
        if (raw.startsWith(char(0xb4)) || raw.startsWith(char(0xbc)))
            late << raw;
        else
            rig.reply(raw);
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.dialog->fillStepDone() && rig.dialog->replyWindowClosed(), kTimeout);
    QCOMPARE(rig.dialog->statusText(),
             QStringLiteral("The device's replies did not come within 0 s for: LIN 1, LIN 2. These pages show as "
                            "not read and Apply leaves them unchanged; they are filled when the replies come."));
    auto *stack = rig.widget<QStackedWidget>("stackedWidget");
    for (const int page : {7, 8}) // LIN 1, LIN 2
        QVERIFY(!stack->widget(page)->isEnabled());
    QVERIFY(stack->widget(5)->isEnabled()); // CAN 1 was read
    QVERIFY(!rig.dialog->pageFilled(DeviceConfig::FilledLin1));

    for (const QByteArray &raw : late)
        rig.reply(raw);
    QVERIFY(rig.dialog->pageFilled(DeviceConfig::FilledLin1));
    QVERIFY(rig.dialog->pageFilled(DeviceConfig::FilledLin2));
    QVERIFY(stack->widget(7)->isEnabled());
    QCOMPARE(rig.widget<QLineEdit>("linSpeed1")->text(), QStringLiteral("19200"));
    QCOMPARE(rig.dialog->statusText(), QString());
}

// A device that did not tell its family at connect gets no channel queries:
// its channel pages are never shown as read, and the user is told why and,
// once the device has answered, that a Refresh reads them.
void DeviceConfigStatusTest::unknownFamily()
{
    Rig rig(0, false, false);
    rig.dialog->refreshForDevice();
    for (const QByteArray &raw : deviceReplies())
        rig.reply(raw);
    const QString unknown = QStringLiteral(
        "The device has not told what it is (its version reply did not come): its CAN, LIN, ISO 15765-2 and IP "
        "settings are not read, and Apply leaves them unchanged.");
    QCOMPARE(rig.dialog->statusText(), unknown);
    auto *stack = rig.widget<QStackedWidget>("stackedWidget");
    for (const int page : {5, 6, 7, 8, 11, 12}) {
        QVERIFY2(!stack->widget(page)->isEnabled(), qPrintable(DeviceConfig::pageNames().at(page)));
        QVERIFY(!stack->widget(page)->toolTip().isEmpty());
    }
    QVERIFY(stack->widget(2)->isEnabled()); // the filters are read from every device
    QVERIFY(rig.click("on_btnApply_clicked"));
    QVERIFY2(rig.dialog->statusText().startsWith(
                 QStringLiteral("Apply wrote nothing.\nNot written, as not read from the device: CAN 1, CAN 2, "
                                "LIN 1, LIN 2, Over CAN1, Over CAN2.\n")),
             qPrintable(rig.dialog->statusText()));

    // The connect dialog learns the family from the late version reply.
    DeviceFeatureFlags::instance().setFamilyCode(DeviceFeatureFlags::Pelmo);
    rig.reply(versionReply("PELMO Software Version Number: V1.0.0"));
    QVERIFY2(rig.dialog->statusText().endsWith(
                 unknown + QStringLiteral(" The device has answered since: press Refresh to read them.")),
             qPrintable(rig.dialog->statusText()));

    // Refresh reads the channels now.
    rig.spy->clear();
    QVERIFY(rig.click("on_btnRefresh_clicked"));
    QVERIFY(rig.sent().contains(hex("5401")));
    QCOMPARE(rig.dialog->statusText(), QStringLiteral("Reading the device..."));
    for (const QByteArray &raw : Rig::defaultReplies())
        rig.reply(raw);
    QTRY_VERIFY_WITH_TIMEOUT(rig.dialog->pageFilled(DeviceConfig::FilledCan1), kTimeout);
    QVERIFY(stack->widget(5)->isEnabled());
    QCOMPARE(rig.dialog->statusText(), QString());
}

CORVANE_TEST_CLASS(DeviceConfigStatusTest);

#include "tst_deviceconfig_status.moc"
