/*
 * Tests how the ISO-TP pages show the option blocks a device reports and which bytes Apply sends
 * back. Channel 0 uses the header 0xC4 and fields ending in 1, channel 1 uses 0xCC and fields
 * ending in 2; the next byte selects the transmitter (06), receiver (07) or flow-control (08)
 * block. The table-driven tests open a new Rig for each row, then either read the fields or set
 * them and compare the frames returned by Apply. Two more tests cover the update signal and an
 * Apply that comes before the fields are filled.
 */
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace DeviceConfigRigSupport;

namespace {

// "name=value": a line edit gets the text, a button is checked for "1".
void setWidgets(const Rig &rig, const QStringList &settings)
{
    // The settings are applied in list order through the widgets themselves, as if typed or
    // clicked.
    for (const QString &setting : settings) {
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        // This takes everything after the first "=". For "le_STmin_Tx1=" that is an empty text,
        // which clears the field; the row for an empty STmin depends on it.
        const QString value = setting.section(QLatin1Char('='), 1);
        // Check boxes and radio buttons are both QAbstractButton, so one branch serves them. QFAIL
        // returns from this helper only: the test is marked as failed, but the caller still runs
        // on.
        if (auto *edit = rig.dialog->findChild<QLineEdit *>(name))
            edit->setText(value);
        else if (auto *button = rig.dialog->findChild<QAbstractButton *>(name))
            button->setChecked(value == QLatin1String("1"));
        else
            QFAIL(qPrintable(QStringLiteral("no widget ") + name));
    }
}

// Gives the value in the same form that setWidgets takes. A wrong name yields a text that matches
// no expected value, so the comparison fails instead of a null pointer being used.
QString widgetValue(const Rig &rig, const QString &name)
{
    if (auto *edit = rig.dialog->findChild<QLineEdit *>(name))
        return edit->text();
    if (auto *button = rig.dialog->findChild<QAbstractButton *>(name))
        return button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QStringLiteral("<no widget>");
}

// The name must belong to an existing line edit, because the result of findChild is used at once.
bool isRed(const Rig &rig, const QString &name)
{
    return rig.dialog->findChild<QLineEdit *>(name)->palette().color(QPalette::Base) == Qt::red;
}

} // namespace

// The ISO 15765-2 pages: option blocks read from replies, the fields
// checked and the three blocks written with exact bytes.
class DeviceConfigIsotpTest : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void apply_data();
    void apply();
    void applyEmitsUpdate();
    void applyBeforeFillSendsNoBlocks();
};

void DeviceConfigIsotpTest::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QStringList>("shown"); // name=value after the fill
    // After the command come the options 01 for padding, the STmin 00 and the id 07E8 in two
    // bytes.
    QTest::newRow("transmitter, padding, 11-bit id")
        << QList<QByteArray>{hex("c406010007e8")}
        << QStringList{"cb_PadWith0x00_Tx1=1", "le_ReceiverFlwCtrID_Tx1=0x7E8", "cb_OverideSTmin_Tx1=0"};
    // A 29-bit id takes four bytes with the top bit set as a marker: 0x98DA00F1 without bit 31 is
    // 0x18DA00F1.
    QTest::newRow("transmitter, 29-bit id loses its marker")
        << QList<QByteArray>{hex("c406010098da00f1")} << QStringList{"le_ReceiverFlwCtrID_Tx1=0x18DA00F1"};
    // Options 07 are padding 01, STmin override 02 and extended byte 04. STmin 0A shows as 0xA
    // without a leading zero, and the extended byte 55 comes after the id.
    QTest::newRow("transmitter with extended byte and STmin override")
        << QList<QByteArray>{hex("cc06070a07e855")}
        << QStringList{"cb_IncludeExtendedId_Tx2=1", "cb_OverideSTmin_Tx2=1", "le_STmin_Tx2=0xA",
                       "le_RevFlwCtrlExtendedId_Tx2=0x55", "le_ReceiverFlwCtrID_Tx2=0x7E8"};
    // Counted after the command bytes: options, STmin, a two-byte id and four bytes too many. The
    // padding box must stay clear as well, so nothing of the block is used.
    QTest::newRow("transmitter block of 8 bytes is ignored")
        << QList<QByteArray>{hex("c406010007e800000000")} << QStringList{"le_ReceiverFlwCtrID_Tx1=0x0", "cb_PadWith0x00_Tx1=0"};
    // Options 05 are 01 for the ISO-TP-only display and 04 for extended addressing. The extended
    // byte F1 sits between the id and the mask, and its own mask FF comes last, seven bytes in
    // all.
    QTest::newRow("receiver with extended addressing")
        << QList<QByteArray>{hex("cc070507e0f107ffff")}
        << QStringList{"le_ReceiveID_Rx2=0x7E0", "le_ReceiveIDMask_Rx2=0x7FF", "cb_ReceiveExtendID_Rx2=1",
                       "le_ReceiveExtendID_Rx2=0xF1", "le_ReceiveExtendedIDMask_Rx2=0xFF",
                       "rb_OnlyISOTPMsgDisplay_Rx2=1"};
    // The id carries the marker bit, the mask does not: 1FFFFFFF is sent and shown as it is.
    QTest::newRow("receiver, 29-bit id and mask")
        << QList<QByteArray>{hex("cc070098daf1001fffffff")}
        << QStringList{"le_ReceiveID_Rx2=0x18DAF100", "le_ReceiveIDMask_Rx2=0x1FFFFFFF", "cb_ReceiveExtendID_Rx2=0"};
    // Without extended addressing the short form has five bytes, 1 + 2 + 2. The sixth makes the
    // length wrong, and the id stays 0x0.
    QTest::newRow("receiver block of 6 bytes is ignored")
        << QList<QByteArray>{hex("c4070007e007ff00")} << QStringList{"le_ReceiveID_Rx1=0x0"};
    // Options 05 are padding 01 and wait 04, followed by block size 08, STmin 14 and the id 07E0.
    QTest::newRow("flow control, wait, block size 8")
        << QList<QByteArray>{hex("c40805081407e0")}
        << QStringList{"cb_FlowControlPadWith0x00_Rx1=1", "rb_WaitToSendCF_Rx1=1", "le_BlockSize_Rx1=0x8",
                       "le_STmin_Rx1=0x14", "le_FlowControlID_Rx1=0x7E0", "cb_FlwCtrlExtendedId_Rx1=0"};
    // The options are 00, so no bit announces the extended byte. It is the one byte left after the
    // four-byte id.
    QTest::newRow("flow control, 29-bit id and extended byte")
        << QList<QByteArray>{hex("c408000000" "98da00f1" "f1")}
        << QStringList{"le_FlowControlID_Rx1=0x18DA00F1", "cb_FlwCtrlExtendedId_Rx1=1", "le_FlowCtrlExtendedId_Rx1=0xF1"};
    // The single byte 01 would mean padding, so a clear box shows that it was not taken.
    QTest::newRow("one byte is rejected by the parser") << QList<QByteArray>{hex("c40801")}
                                                       << QStringList{"cb_FlowControlPadWith0x00_Rx1=0"};
}

void DeviceConfigIsotpTest::replies()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, shown);
    Rig rig;
    QVERIFY(rig.open(replies));
    for (const QString &expected : shown) {
        const QString name = expected.section(QLatin1Char('='), 0, 0);
        // The name is put in front of both sides so that a failure tells which field was wrong.
        QCOMPARE(name + QLatin1Char('=') + widgetValue(rig, name), expected);
    }
}

void DeviceConfigIsotpTest::apply_data()
{
    QTest::addColumn<int>("chn");
    QTest::addColumn<QStringList>("settings");
    // The entries stand in the order transmitter, receiver, flow control. An empty list, as in the
    // rows with a bad field, means that the channel sends no block at all.
    QTest::addColumn<QStringList>("expected"); // "": the block is the device's and is not sent
    QTest::addColumn<QString>("red");          // a field that must turn red
    QTest::addColumn<QString>("warning");
    QTest::newRow("padding, flow-control id 0x7E8")
        << 0 << QStringList{"cb_PadWith0x00_Tx1=1", "le_ReceiverFlwCtrID_Tx1=7E8"}
        << QStringList{"c406010007e8", "", ""} << "" << "";
    // Options 05 are padding 01 plus extended byte 04. Field texts are hexadecimal with or without
    // 0x: this row uses the prefix, the one above does not.
    QTest::newRow("extended addressing byte 0x55")
        << 0
        << QStringList{"cb_PadWith0x00_Tx1=1", "le_ReceiverFlwCtrID_Tx1=0x7E8", "cb_IncludeExtendedId_Tx1=1",
                       "le_RevFlwCtrlExtendedId_Tx1=55"}
        << QStringList{"c406050007e855", "", ""} << "" << "";
    QTest::newRow("29-bit flow-control id") << 0 << QStringList{"le_ReceiverFlwCtrID_Tx1=18DA00F1"}
                                            << QStringList{"c406000098da00f1", "", ""} << "" << "";
    // Options 02 ask for the override. The id was not set and goes out as 0000.
    QTest::newRow("STmin override") << 0 << QStringList{"cb_OverideSTmin_Tx1=1", "le_STmin_Tx1=0a"}
                                    << QStringList{"c406020a0000", "", ""} << "" << "";
    QTest::newRow("receiver 0x7E0 / 0x7FF on CAN 2")
        << 1 << QStringList{"le_ReceiveID_Rx2=7E0", "le_ReceiveIDMask_Rx2=7FF"}
        << QStringList{"", "cc070007e007ff", ""} << "" << "";
    QTest::newRow("receiver 29-bit id and mask")
        << 1 << QStringList{"le_ReceiveID_Rx2=18DAF100", "le_ReceiveIDMask_Rx2=1FFFFFFF"}
        << QStringList{"", "cc070098daf1001fffffff", ""} << "" << "";
    // The wider of the two decides the size. 7E0 becomes 000007E0 without the marker bit, so here
    // the length of the block shows the four-byte form.
    QTest::newRow("11-bit id with a 29-bit mask: both in four bytes")
        << 1 << QStringList{"le_ReceiveID_Rx2=7E0", "le_ReceiveIDMask_Rx2=1FFFFFFF"}
        << QStringList{"", "cc0700000007e01fffffff", ""} << "" << "";
    // The other way round: the id has its marker, 98DAF100, and the mask 7FF is widened to
    // 000007FF.
    QTest::newRow("29-bit id with an 11-bit mask: both in four bytes")
        << 1 << QStringList{"le_ReceiveID_Rx2=18DAF100", "le_ReceiveIDMask_Rx2=7FF"}
        << QStringList{"", "cc070098daf100000007ff", ""} << "" << "";
    QTest::newRow("receiver with extended addressing")
        << 1
        << QStringList{"le_ReceiveID_Rx2=7E0", "le_ReceiveIDMask_Rx2=7FF", "cb_ReceiveExtendID_Rx2=1",
                       "le_ReceiveExtendID_Rx2=F1", "le_ReceiveExtendedIDMask_Rx2=FF", "rb_OnlyISOTPMsgDisplay_Rx2=1"}
        << QStringList{"", "cc070507e0f107ffff", ""} << "" << "";
    QTest::newRow("prefix in capitals") << 0 << QStringList{"le_ReceiveID_Rx1=0X7e0"}
                                        << QStringList{"", "c4070007e00000", ""} << "" << "";
    QTest::newRow("flow control, clear to send")
        << 0
        << QStringList{"cb_FlowControlPadWith0x00_Rx1=1", "le_BlockSize_Rx1=8", "le_STmin_Rx1=14",
                       "le_FlowControlID_Rx1=7E0", "rb_ClearToSendCF_Rx1=1"}
        << QStringList{"", "", "c40801081407e0"} << "" << "";
    // Same fields as the row above except for the radio button, which adds 04 to the options: 01
    // becomes 05.
    QTest::newRow("flow control, wait to send")
        << 0
        << QStringList{"cb_FlowControlPadWith0x00_Rx1=1", "le_BlockSize_Rx1=8", "le_STmin_Rx1=14",
                       "le_FlowControlID_Rx1=7E0", "rb_WaitToSendCF_Rx1=1"}
        << QStringList{"", "", "c40805081407e0"} << "" << "";
    QTest::newRow("flow control with extended byte")
        << 0 << QStringList{"le_FlowControlID_Rx1=7E0", "cb_FlwCtrlExtendedId_Rx1=1", "le_FlowCtrlExtendedId_Rx1=F1"}
        << QStringList{"", "", "c40800000007e0f1"} << "" << "";
    // In both STmin rows the field turns red, a message appears and no block of the channel is
    // sent. The bad fields in the rows after them turn red without a message.
    QTest::newRow("STmin override empty: warning") << 0 << QStringList{"cb_OverideSTmin_Tx1=1", "le_STmin_Tx1="}
                                                   << QStringList{} << "le_STmin_Tx1"
                                                   << "Please input the correct value STmin_Tx";
    QTest::newRow("STmin override above 0xFF: warning") << 0 << QStringList{"cb_OverideSTmin_Tx1=1", "le_STmin_Tx1=100"}
                                                        << QStringList{} << "le_STmin_Tx1"
                                                        << "Please input the correct value STmin_Tx";
    QTest::newRow("receive id zz: red, no message") << 0 << QStringList{"le_ReceiveID_Rx1=zz"} << QStringList{}
                                                    << "le_ReceiveID_Rx1" << "";
    // The largest 29-bit id is 1FFFFFFF; 20000000 is the next value.
    QTest::newRow("receive id above 29 bits") << 0 << QStringList{"le_ReceiveID_Rx1=20000000"} << QStringList{}
                                              << "le_ReceiveID_Rx1" << "";
    // Cut to one byte, 1FF would be FF, a valid block size that the user never entered.
    QTest::newRow("block size 1FF is not cut to FF") << 1 << QStringList{"le_BlockSize_Rx2=1FF"} << QStringList{}
                                                     << "le_BlockSize_Rx2" << "";
    // In the same way 155 must not be sent as 55.
    QTest::newRow("extended byte above 0xFF")
        << 1 << QStringList{"cb_IncludeExtendedId_Tx2=1", "le_RevFlwCtrlExtendedId_Tx2=155"} << QStringList{}
        << "le_RevFlwCtrlExtendedId_Tx2" << "";
}

void DeviceConfigIsotpTest::apply()
{
    QFETCH(int, chn);
    QFETCH(QStringList, settings);
    QFETCH(QStringList, expected);
    QFETCH(QString, red);
    QFETCH(QString, warning);
    Rig rig;
    QVERIFY(rig.open());
    setWidgets(rig, settings);
    const QList<QByteArray> sent = rig.apply();
    const quint8 h = chn == 0 ? 0xC4 : 0xCC;
    const QList<QByteArray> blocks = Rig::only(sent, {h});
    // Drops the "" entries, leaving the frames that must be sent, in order.
    QStringList changed;
    for (const QString &block : expected) {
        if (!block.isEmpty())
            changed << block;
    }
    QCOMPARE(blocks, hexList(changed));
    // The other channel, untouched, sends nothing.
    QCOMPARE(Rig::only(sent, {quint8(chn == 0 ? 0xCC : 0xC4)}), QList<QByteArray>{});
    if (!red.isEmpty())
        QVERIFY(isRed(rig, red));
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(DeviceConfigRigSupport::warnings().first().title, QStringLiteral("ISOTP Configure"));
        QCOMPARE(DeviceConfigRigSupport::warnings().first().text, warning);
    }
}

void DeviceConfigIsotpTest::applyEmitsUpdate()
{
    Rig rig;
    // Channel 0 runs, with its three blocks read.
    QVERIFY(rig.open({hex("08a35058d0"), hex("c4060000" "0000"), hex("c40700" "0000" "0000"), hex("c408000000" "0000")}));
    // The signal counts below rely on this state, with ISO-TP on for channel 0 and off for channel
    // 1.
    QVERIFY(rig.widget<QAbstractButton>("cb_Isotp1")->isChecked());
    QVERIFY(!rig.widget<QAbstractButton>("cb_Isotp2")->isChecked());
    // Created after open(), so that signals from the opening are not counted.
    QSignalSpy updated(rig.project.get(), &IProject::devConfigIsotpUpdated);
    rig.apply();
    QCOMPARE(updated.count(), 0); // nothing changed, nothing sent
    // Channel 0 gets a good change and channel 1 a bad one in the same Apply. The bad field must
    // stop its own channel without holding back the other.
    rig.widget<QLineEdit>("le_ReceiveID_Rx1")->setText(QStringLiteral("7E0"));
    rig.widget<QLineEdit>("le_ReceiveID_Rx2")->setText(QStringLiteral("zz"));
    rig.apply();
    QCOMPARE(updated.count(), 1); // channel 0 only
    // A good field turns white again.
    rig.widget<QLineEdit>("le_ReceiveID_Rx2")->setText(QStringLiteral("7E0"));
    rig.apply();
    QVERIFY(!isRed(rig, QStringLiteral("le_ReceiveID_Rx2")));
    // The count goes from 1 to 3, so this Apply adds two signals, although the only field edited
    // since the last one belongs to channel 1.
    QCOMPARE(updated.count(), 3);
}

// Before the fill step the fields show the form's texts, not the device's
// blocks: they are not written.
void DeviceConfigIsotpTest::applyBeforeFillSendsNoBlocks()
{
    // open() is not used here. The delay of 600000 ms, ten minutes, is set before the refresh so
    // that the fill step does not come during the test, and the reply is then passed in by hand.
    Rig rig;
    DeviceConfig::fillDelayMs = 600000;
    rig.dialog->refreshForDevice();
    rig.reply(hex("08a35058d0d8"));
    // Blocks of both channels are checked, since neither may write the texts the form started
    // with.
    QCOMPARE(Rig::only(rig.apply(), {0xC4, 0xCC}), QList<QByteArray>{});
}

CORVANE_TEST_CLASS(DeviceConfigIsotpTest);

#include "tst_deviceconfig_isotp.moc"
