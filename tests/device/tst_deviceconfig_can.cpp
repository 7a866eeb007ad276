/*
 * Drives the CAN pages of the DeviceConfig dialog without hardware. A test feeds raw reply frames
 * through the project's halCmdFrameResponse signal, waits until the dialog has filled its pages,
 * changes widgets by object name, applies, and compares the raw frames a signal spy caught on
 * sigSendRawData. Most tests start with open(), which builds a new project, spy and dialog and
 * empties the spy, so what sentCan() returns afterwards comes from the test's own steps. The
 * delays and the warning hook are statics of DeviceConfig: init() sets them and cleanup() puts
 * them back around each row.
 */
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <devicedialogs/bittimingdialog.h>
#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Upper limit in milliseconds for the waits on the event loop. QTRY_VERIFY_WITH_TIMEOUT returns as
// soon as its condition holds, so a generous value costs time only in a failing run.
constexpr int kTimeout = 20000;

using DeviceConfigRigSupport::DebugCapture;
using DeviceConfigRigSupport::hex;

// Builds a raw frame as the device sends it: one header byte for the channel, 0x54 for CAN 1 and
// 0x5C for CAN 2, then the opcode and its payload from the hex text. canReply(1, "2001") gives 5c
// 20 01. Commands the dialog sends carry the same two header bytes, which is how sentCan() picks
// them out.
QByteArray canReply(int ch, const char *opAndPayload)
{
    return QByteArray(1, char(ch == 0 ? 0x54 : 0x5C)) + hex(opAndPayload);
}

// CAN pages are tested without the Ethernet page.
void setFlags(quint8 family, bool fd)
{
    DeviceConfigRigSupport::setFlags(family, fd, false);
}

// What a family-48 device with both channels at their predefined rows
// answers: FD off, arbitration row 2, data row 4, both timings predefined,
// high speed transceiver in normal mode, Turbo traffic.
const QList<QByteArray> &settledReplies()
{
    // Nominal timing as an example of the layout: 12, mode 00, PRS 08, PS1 08, PS2 03, BRP 0004,
    // SJW 02, rate 0007a120 (500000), sample point 0352 (850, in tenths of a percent), DIV8 00 and
    // a last 00. At 40 MHz that is 40000000 / (4 * (1 + 8 + 8 + 3)) = 500000, sampled at 17/20 =
    // 85.0%. Multi-byte values are big endian.
    static const QList<QByteArray> replies{
        canReply(0, "1000000204"), canReply(0, "1100000204"), canReply(0, "0400 00"),
        canReply(0, "1200080803000402 0007a120 0352 00 00"), canReply(0, "13000f0202000102001e8480 0320 00 00"),
        canReply(0, "2004"),
        canReply(1, "1000000204"), canReply(1, "1100000204"), canReply(1, "040000"),
        canReply(1, "1200080803000402 0007a120 0352 00 00"), canReply(1, "13000f0202000102001e8480032000 00"),
        canReply(1, "2004"),
    };
    // Handed out by const reference and shared by several tests. A test that needs another reply
    // copies the list and appends to the copy, as transceiverCommand() does.
    return replies;
}


} // namespace

// The CAN pages against replies the test makes; the commands an Apply
// sends stay in the spy.
class DeviceConfigCanTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void replies_data();
    void replies();
    void transceiverModesPerType_data();
    void transceiverModesPerType();
    void transceiverCommand_data();
    void transceiverCommand();
    void unchangedFamily48SendsNothing();
    void trafficModeInvalid();
    void family32RateCode_data();
    void family32RateCode();
    void family32CustomisedSendsOnlyAChange();
    void family32ListsTheClassicRows_data();
    void family32ListsTheClassicRows();
    void family48WithoutFdReplySendsNoFdOptions();
    void customisedNominalCommandBytes();
    void family48Customised_data();
    void family48Customised();
    void protocolBytesAddedOnce();
    void fillShowsTheDevice_data();
    void fillShowsTheDevice();
    void customisedBeforeAnyTimingReplyKeepsTexts();
    void getListInPredefinedModeOpensNothing();
    void candidateFillsThePage_data();
    void candidateFillsThePage();

private:
    void open(quint8 family, bool fd, const QList<QByteArray> &replies);
    // Emitting the project's own signal takes the same way into the dialog as a frame from a real
    // device, so the dialog's parsing is tested along with its pages.
    void reply(const QByteArray &raw) { emit m_project->halCmdFrameResponse(raw); }
    QList<QByteArray> sentCan();
    template<typename T>
    T *widget(const QString &name) const
    {
        T *w = m_dialog->findChild<T *>(name);
        if (!w)
            qWarning("no widget %s", qPrintable(name));
        // Callers use the pointer straight away, so the warning above is what tells which object
        // name was not found, for example after a rename in the form.
        return w;
    }

    // The dialog is built on a raw pointer to the project and the spy listens to it, so both are
    // reset before the project goes.
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<DeviceConfig> m_dialog;
    std::unique_ptr<QSignalSpy> m_sent;
    DeviceConfig::WarningFunction m_previousWarning = nullptr;
    QByteArray m_rowsShareDialog; // the function whose rows reuse one dialog
};

// Runs before every data row, not just once per test function. It either keeps the dialog of the
// previous row, when that row asked for sharing and belongs to the same function, or clears
// everything and starts with a new project and spy.
void DeviceConfigCanTest::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    // No delay before a fill, and a reply window three times as long as kTimeout, so the window
    // cannot run out while open() is still waiting for the pages.
    DeviceConfig::fillDelayMs = 0;
    DeviceConfig::replyWindowMs = 60000;
    m_previousWarning = DeviceConfig::showWarning;
    // Warnings are recorded in a list instead of opening a message box, which would block the run.
    // The list is emptied here alone, so within one row the warnings add up: a test may see 0
    // after a first Apply and 1 after a second.
    DeviceConfig::showWarning = &DeviceConfigRigSupport::recordWarning;
    DeviceConfigRigSupport::warnings().clear();
    // m_rowsShareDialog holds the name of the function that set it, so the first row of the next
    // function does not match and gets a new dialog, even though cleanup() left the old one alive.
    if (m_dialog && m_rowsShareDialog == QTest::currentTestFunction()) {
        m_sent->clear();
        return;
    }
    // Called here as an ordinary helper too: it drops a dialog that a sharing function left behind
    // after its last row.
    cleanupTestCase();
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_project->updateDeviceState(false);
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
}

// Undoes init() after each row. The delays, the warning hook and the device flags live outside
// this object, so values left behind would reach the next test that runs.
void DeviceConfigCanTest::cleanup()
{
    DeviceConfig::showWarning = m_previousWarning;
    // Rows that look only at what a refresh resets share the first row's
    // dialog, unless a row fails.
    if (m_rowsShareDialog.isEmpty() || QTest::currentTestFailed())
        cleanupTestCase();
    DeviceConfig::fillDelayMs = 100;
    DeviceConfig::replyWindowMs = 2000;
    setFlags(0, false);
}

// The order matters: spy and dialog go first, because both refer to the project. The sharing mark
// is cleared with them, so no later init() takes a missing dialog for a shared one.
void DeviceConfigCanTest::cleanupTestCase()
{
    m_rowsShareDialog.clear();
    m_sent.reset();
    m_dialog.reset();
    m_project.reset();
}

// Opens the dialog on a device of that family, answers the query cycle
// with the replies and waits for the fill.
void DeviceConfigCanTest::open(quint8 family, bool fd, const QList<QByteArray> &replies)
{
    // A fresh project: its store has no interface nodes yet, so no refill
    // of defaults runs before the replies' fill.
    m_sent.reset();
    // The old dialog goes before the assignment below destroys the old project it points to.
    m_dialog.reset();
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_project->updateDeviceState(false);
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
    // The flags are set before the dialog is built and refreshed, so that both already see the
    // family under test.
    setFlags(family, fd);
    m_dialog = std::make_unique<DeviceConfig>(m_project.get());
    m_dialog->refreshForDevice();
    // The test's replies come after the rig's defaults and are sent in list order, so where both
    // hold the same opcode for a channel the later one decides what the page shows.
    for (const QByteArray &raw : DeviceConfigRigSupport::Rig::defaultReplies() + replies)
        reply(raw);
    // Waits for the CAN 2 page, then empties the spy: the queries sent while the dialog refreshed
    // would otherwise be counted as commands of the first Apply.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->pageFilled(DeviceConfig::FilledCan2), kTimeout);
    m_sent->clear();
}

// The CAN channel commands sent since the last look.
QList<QByteArray> DeviceConfigCanTest::sentCan()
{
    // Returns the frames in the order they were sent, both channels mixed, and leaves out traffic
    // with any other header byte. Reading also empties the spy, so a second call straight after
    // gives an empty list; a test that needs the frames twice has to keep the result.
    QList<QByteArray> list;
    // qAsConst keeps the range loop from detaching, that is copying, the spy's list.
    for (const QList<QVariant> &call : qAsConst(*m_sent)) {
        const QByteArray frame = call.at(0).toByteArray();
        if (!frame.isEmpty() && (quint8(frame.at(0)) == 0x54 || quint8(frame.at(0)) == 0x5C))
            list << frame;
    }
    m_sent->clear();
    return list;
}

void DeviceConfigCanTest::replies_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("expected"); // the record after the reply

    // The whole record of one channel as text. A row patches only the part its reply may change,
    // so it also checks that all other fields stay at their defaults. Traffic mode starts at 4,
    // the rest at 0.
    const QString defaults = QStringLiteral("code 0 type 0/0 traffic 4 fd 0/0 rows 0/0 modes 0/0 "
                                            "nominal 0 0 0 0 0 0 0 0 data 0 0 0 0 0 0 0 0");
    // mid(6) cuts off the leading "code 0", which the row replaces. The code is two bytes, high
    // byte first: c9 39 is 201 * 256 + 57 = 51513.
    QTest::newRow("17: bit-rate code") << canReply(0, "01c939") << 0 << "code 51513" + defaults.mid(6);
    QTest::newRow("17 on CAN 2") << canReply(1, "01842a") << 1 << "code 33834" + defaults.mid(6);
    QTest::newRow("17 on the CAN FD header: ignored") << hex("d401c939") << 0 << defaults;
    QTest::newRow("17 short: ignored") << canReply(0, "01c9") << 0 << defaults;
    QTest::newRow("18: transceiver") << canReply(0, "040203") << 0 << QString(defaults).replace("type 0/0", "type 2/3");
    QTest::newRow("18 short: ignored") << canReply(0, "0402") << 0 << defaults;
    // Payload order is FD enable, BRS enable, arbitration row, data row: 01 01 03 05 becomes fd
    // 1/1 and rows 3/5.
    QTest::newRow("19: FD options") << canReply(1, "1001010305") << 1
                                    << QString(defaults).replace("fd 0/0 rows 0/0", "fd 1/1 rows 3/5");
    QTest::newRow("19 short: ignored") << canReply(1, "10010103") << 1 << defaults;
    QTest::newRow("20: FD enable") << canReply(0, "1101000000") << 0 << QString(defaults).replace("fd 0/0", "fd 1/0");
    QTest::newRow("20 short: ignored") << canReply(0, "110100") << 0 << defaults;
    // The text lists prs, ps1, ps2, brp, sjw, div8, rate and sample point, while in the frame DIV8
    // comes after the sample point. Here 06 07 02 0005 02 0007a120 036b 00 reads as 6 7 2 5 2 0
    // 500000 875.
    QTest::newRow("21: nominal timing") << canReply(0, "1201060702000502 0007a120 036b 00 00") << 0
                                        << QString(defaults)
                                               .replace("modes 0/0", "modes 1/0")
                                               .replace("nominal 0 0 0 0 0 0 0 0", "nominal 6 7 2 5 2 0 500000 875");
    QTest::newRow("22: data timing, DIV8 kept") << canReply(1, "1301030402000102003d0900 0320 01 00") << 1
                                                << QString(defaults)
                                                       .replace("modes 0/0", "modes 0/1")
                                                       .replace("data 0 0 0 0 0 0 0 0", "data 3 4 2 1 2 1 4000000 800");
    QTest::newRow("21 short: ignored") << canReply(0, "12010607") << 0 << defaults;
    QTest::newRow("23: traffic mode") << canReply(1, "2001") << 1 << QString(defaults).replace("traffic 4", "traffic 1");
    QTest::newRow("23 empty: ignored") << canReply(1, "20") << 1 << defaults;
}

// Feeds one reply to a refreshed dialog and compares the record it leaves in sysConfRead(),
// without waiting for the pages to fill. That is why it can do without open() and share one dialog
// between its rows.
void DeviceConfigCanTest::replies()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, channel);
    QFETCH(QString, expected);
    setFlags(48, true);
    if (!m_dialog)
        m_dialog = std::make_unique<DeviceConfig>(m_project.get());
    // Set before the checks, so cleanup() finds it and keeps the dialog for the next row. If a
    // check fails, cleanup() drops both dialog and mark, and the next row builds its own.
    m_rowsShareDialog = QTest::currentTestFunction();
    // Puts the records back to their defaults; without it a row would still see the values of the
    // row before.
    m_dialog->refreshForDevice();
    reply(raw);
    const CanChannelConf &c = m_dialog->sysConfRead().canConf[channel];
    const CanBitTiming &n = c.nominalTiming;
    const CanBitTiming &d = c.dataTiming;
    const QString got = QStringLiteral("code %1 type %2/%3 traffic %4 fd %5/%6 rows %7/%8 modes %9/%10 ")
                            .arg(c.baudCode)
                            .arg(c.canType)
                            .arg(c.trcvMode)
                            .arg(c.trafficMode)
                            .arg(c.fdEnable)
                            .arg(c.brsEnable)
                            .arg(c.arbRateIndex)
                            .arg(c.dataRateIndex)
                            .arg(c.nominalMode)
                            .arg(c.dataMode)
        + QStringLiteral("nominal %1 %2 %3 %4 %5 %6 %7 %8 ")
              .arg(n.prs).arg(n.ps1).arg(n.ps2).arg(n.brp).arg(n.sjw).arg(n.div8).arg(n.bitRate).arg(n.samplePoint)
        + QStringLiteral("data %1 %2 %3 %4 %5 %6 %7 %8")
              .arg(d.prs).arg(d.ps1).arg(d.ps2).arg(d.brp).arg(d.sjw).arg(d.div8).arg(d.bitRate).arg(d.samplePoint);
    QCOMPARE(got, expected);
    // The other channel's record is untouched.
    QCOMPARE(m_dialog->sysConfRead().canConf[1 - channel].baudCode, quint16(0));
    // 4 is the default traffic mode, not 0, so an untouched record is not all zero.
    QCOMPARE(m_dialog->sysConfRead().canConf[1 - channel].trafficMode, quint8(4));
}

void DeviceConfigCanTest::transceiverModesPerType_data()
{
    QTest::addColumn<QString>("typeButton");
    QTest::addColumn<QList<bool>>("enabled"); // Normal, Stand By, Sleep, High Speed, High Voltage
    QTest::newRow("high speed") << "radioTTypeHCAN" << QList<bool>{true, true, false, false, false};
    QTest::newRow("fault tolerant") << "radioTTypeFTCAN" << QList<bool>{true, false, true, false, false};
    QTest::newRow("single wire") << "radioTTypeSCAN" << QList<bool>{true, false, true, true, true};
}

// Clicking a transceiver type decides which mode buttons can be used. Both channels are checked in
// one dialog, so the buttons of CAN 1 and CAN 2 have to follow their own type.
void DeviceConfigCanTest::transceiverModesPerType()
{
    QFETCH(QString, typeButton);
    QFETCH(QList<bool>, enabled);
    open(48, true, {});
    for (int n = 1; n <= 2; ++n) {
        widget<QRadioButton>(typeButton + QString::number(n))->click();
        QList<bool> got;
        for (const char *mode : {"radioTModeNormal", "radioTModeStandby", "radioTModeSleep", "radioTModeHighSpeed",
                                 "radioTModeHighVol"})
            got << widget<QRadioButton>(QLatin1String(mode) + QString::number(n))->isEnabled();
        QCOMPARE(got, enabled);
    }
}

// The command is opcode 04, type, mode. Types are 0 for high speed, 1 for fault tolerant and 2 for
// single wire. The mode number depends on the type: Normal is 0 for high speed but 3 for the other
// two, and 1 means Stand By for high speed but High Speed for single wire.
void DeviceConfigCanTest::transceiverCommand_data()
{
    QTest::addColumn<QByteArray>("deviceReply"); // type, mode the device reported
    QTest::addColumn<QString>("typeButton");
    QTest::addColumn<QString>("modeButton");
    QTest::addColumn<QByteArray>("expected"); // after the header; empty: none
    QTest::newRow("single wire, High Voltage") << hex("0000") << "radioTTypeSCAN" << "radioTModeHighVol" << hex("040202");
    QTest::newRow("fault tolerant, Normal") << hex("0000") << "radioTTypeFTCAN" << "radioTModeNormal" << hex("040103");
    QTest::newRow("high speed, Stand By") << hex("0000") << "radioTTypeHCAN" << "radioTModeStandby" << hex("040001");
    QTest::newRow("single wire Normal reported, High Speed picked")
        << hex("0203") << QString() << "radioTModeHighSpeed" << hex("040201");
    // The device reports high speed with Stand By (00 01). Fault tolerant has no Stand By, so
    // after the click the checked mode does not belong to the type and no command can be formed
    // from the two.
    QTest::newRow("fault tolerant over a checked Stand By: no valid pair")
        << hex("0001") << "radioTTypeFTCAN" << QString() << QByteArray();
    QTest::newRow("the pair the device reported: nothing") << hex("0103") << QString() << QString() << QByteArray();
    QTest::newRow("unknown type reported: no button, nothing") << hex("0703") << QString() << QString() << QByteArray();
}

void DeviceConfigCanTest::transceiverCommand()
{
    QFETCH(QByteArray, deviceReply);
    QFETCH(QString, typeButton);
    QFETCH(QString, modeButton);
    QFETCH(QByteArray, expected);
    for (int ch = 0; ch < 2; ++ch) {
        QList<QByteArray> replies = settledReplies();
        // Appended after the settled 04 00 00 of the same channel, so this later pair is the one
        // the page shows and Apply compares with.
        replies << QByteArray(1, char(ch == 0 ? 0x54 : 0x5C)) + hex("04") + deviceReply;
        open(48, true, replies);
        const QString n = QString::number(ch + 1);
        if (!typeButton.isEmpty())
            widget<QRadioButton>(typeButton + n)->click();
        if (!modeButton.isEmpty())
            widget<QRadioButton>(modeButton + n)->click();
        if (deviceReply == hex("0001") && typeButton == QLatin1String("radioTTypeFTCAN")) {
            // Stand By stays checked, now disabled.
            QVERIFY(widget<QRadioButton>("radioTModeStandby" + n)->isChecked());
            QVERIFY(!widget<QRadioButton>("radioTModeStandby" + n)->isEnabled());
        }
        m_dialog->applySettings();
        QList<QByteArray> transceiver;
        // The filter looks at the opcode alone and not at the channel, so a transceiver command
        // sent by the other channel would also land in the list and fail the comparison.
        for (const QByteArray &frame : sentCan()) {
            if (frame.at(1) == 0x04)
                transceiver << frame;
        }
        const QByteArray header(1, char(ch == 0 ? 0x54 : 0x5C));
        QCOMPARE(transceiver, expected.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{header + expected});
    }
}

// Apply sends differences from what the device reported. The first Apply follows no change and
// sends nothing; the second sends just the two settings that were changed, each on its own
// channel.
void DeviceConfigCanTest::unchangedFamily48SendsNothing()
{
    open(48, true, settledReplies());
    QVERIFY(widget<QRadioButton>("rbCan1TurBoMode")->isChecked());
    QVERIFY(widget<QRadioButton>("rbCan2StdRatePdv")->isChecked());
    QCOMPARE(widget<QComboBox>("canFreq1")->currentIndex(), 2);
    QCOMPARE(widget<QComboBox>("fdDataFreq2")->currentIndex(), 4);
    m_dialog->applySettings();
    QCOMPARE(sentCan(), QList<QByteArray>{});

    // The user turns FD on for CAN 2 and picks FIFO on CAN 1.
    widget<QRadioButton>("rbCan1FIFOMode")->click();
    widget<QGroupBox>("gpFdEnable2")->setChecked(true);
    widget<QCheckBox>("fdBrsEnable2")->setChecked(true);
    m_dialog->applySettings();
    // 54 20 01 is FIFO on CAN 1 (Turbo is 4). 5c 10 01 01 02 04 is FD on and BRS on for CAN 2,
    // with rows 2 and 4 as reported: the options travel as a whole even when only the first two
    // bytes changed.
    QCOMPARE(sentCan(), (QList<QByteArray>{hex("542001"), hex("5c1001010204")}));
}

void DeviceConfigCanTest::trafficModeInvalid()
{
    // Created before open(), because the message is written while the pages fill.
    DebugCapture capture;
    // Mode 2 is neither FIFO (1) nor Turbo (4), so no button of CAN 1 gets checked.
    open(48, true, {canReply(0, "2002")});
    QCOMPARE(capture.count(QStringLiteral("Traffic Mode Invalid!")), 1); // CAN 2 kept its Turbo default
    QVERIFY(!widget<QRadioButton>("rbCan1TurBoMode")->isChecked());
    QVERIFY(!widget<QRadioButton>("rbCan1FIFOMode")->isChecked());
    QVERIFY(widget<QRadioButton>("rbCan2TurBoMode")->isChecked());
    // Neither mode is chosen on CAN 1 and CAN 2 keeps the device's: no
    // traffic mode is written.
    m_dialog->applySettings();
    for (const QByteArray &frame : sentCan())
        QVERIFY2(quint8(frame.at(1)) != 0x20, frame.toHex(' ').constData());
}

// Family 32 reports and takes its bit rate as a two-byte code under opcode 01. The same code
// stands for a rate in both directions: dd3e is 125 kBaud here as a command and in
// fillShowsTheDevice_data() as a reply.
void DeviceConfigCanTest::family32RateCode_data()
{
    QTest::addColumn<bool>("fd");
    QTest::addColumn<QString>("reportedCode");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<QString>("shownRate");
    QTest::addColumn<QString>("pick"); // the item's name; empty: leave
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("classic list, 500 kBaud reported: nothing") << false << "c939" << 7 << "500000" << QString()
                                                               << QByteArray();
    QTest::newRow("classic list, 1 MBaud chosen") << false << "c939" << 7 << "500000" << "1 MBaud" << hex("5401842a");
    // 33.33 kBaud runs the controller at an eighth of the clock.
    QTest::newRow("classic list, DIV8 row shows its own rate") << false << "8daf" << 0 << "33482" << QString()
                                                               << QByteArray();
    // A device that answers the CAN FD query still runs the classic rows at
    // its 75 MHz clock: the same list, the same codes.
    QTest::newRow("answering the CAN FD query, 500 kBaud reported: nothing")
        << true << "c939" << 7 << "500000" << QString() << QByteArray();
    QTest::newRow("answering the CAN FD query, 1 MBaud chosen")
        << true << "c939" << 7 << "500000" << "1 MBaud" << hex("5401842a");
    QTest::newRow("answering the CAN FD query, 125 kBaud chosen")
        << true << "c939" << 7 << "500000" << "125 kBaud" << hex("5401dd3e");
}

void DeviceConfigCanTest::family32RateCode()
{
    QFETCH(bool, fd);
    QFETCH(QString, reportedCode);
    QFETCH(int, shownIndex);
    QFETCH(QString, shownRate);
    QFETCH(QString, pick);
    QFETCH(QByteArray, expected);
    // The reply is put together from the opcode and the row's code, so c939 arrives as 54 01 c9
    // 39.
    open(32, fd, {canReply(0, "01") + QByteArray::fromHex(reportedCode.toLatin1()), canReply(0, "040000")});
    auto *freq = widget<QComboBox>("canFreq1");
    QCOMPARE(freq->currentIndex(), shownIndex);
    QCOMPARE(widget<QComboBox>("cbCan1BtRate")->currentText(), shownRate);
    // An empty pick leaves the list alone, which is how a row checks that Apply without a change
    // sends nothing.
    if (!pick.isEmpty())
        freq->setCurrentIndex(freq->findText(pick));
    m_dialog->applySettings();
    // Frames of CAN 2 are left out, since the row gives replies and picks for CAN 1 alone.
    QList<QByteArray> can1;
    for (const QByteArray &frame : sentCan()) {
        if (quint8(frame.at(0)) == 0x54)
            can1 << frame;
    }
    // Family 32 sends no traffic mode, FD options or bit timing here.
    QCOMPARE(can1, expected.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{expected});
}

void DeviceConfigCanTest::family32CustomisedSendsOnlyAChange()
{
    open(32, true, {canReply(0, "1201060702000502 0007a120 036b 00 00"), canReply(0, "040000")});
    // The mode byte 01 in the timing reply is what selects "customised" on the page.
    QVERIFY(widget<QRadioButton>("rbCan1StdRateCtv")->isChecked());
    // The rate shown, and sent, is the record's timing at 75 MHz.
    // As the device reported it: nothing; one segment changed: the whole
    // timing with it.
    m_dialog->applySettings();
    QCOMPARE(sentCan(), QList<QByteArray>{});
    widget<QLineEdit>("leCan1BtPrs")->setText(QStringLiteral("5"));
    m_dialog->applySettings();
    // 0e4e1c is 937500 = 75000000 / (5 * (1 + 6 + 7 + 2)), the rate of the segments as reported,
    // not the 500000 in the reply. Editing PROP_SEG to 5 does not recompute the rate or sample
    // point fields, so they go out as shown, next to the new segment.
    QCOMPARE(sentCan(), QList<QByteArray>{hex("54120105070200050200 0e4e1c 036b 0000")});
}

// Checks the full byte layout of the nominal timing command on CAN 2, with every field typed in.
// The numbers fit together at 40 MHz: 40000000 / (5 * (1 + 6 + 7 + 2)) = 500000, with the sample
// point at 14/16 = 87.5%, sent in tenths as 875 or 036b.
void DeviceConfigCanTest::customisedNominalCommandBytes()
{
    open(48, true, settledReplies());
    widget<QRadioButton>("rbCan2StdRateCtv")->click();
    widget<QComboBox>("cbCan2BtRate")->setCurrentText(QStringLiteral("500000"));
    widget<QLineEdit>("leCan2BtSpt")->setText(QStringLiteral("87.5"));
    widget<QLineEdit>("leCan2BtPrs")->setText(QStringLiteral("6"));
    widget<QLineEdit>("leCan2BtPs1")->setText(QStringLiteral("7"));
    widget<QLineEdit>("leCan2BtPs2")->setText(QStringLiteral("2"));
    widget<QLineEdit>("leCan2BtBrp")->setText(QStringLiteral("5"));
    widget<QLineEdit>("leCan2BtSjw")->setText(QStringLiteral("2"));
    widget<QLineEdit>("leCan2BtDiv8")->setText(QStringLiteral("0"));
    m_dialog->applySettings();
    QList<QByteArray> timing;
    for (const QByteArray &frame : sentCan()) {
        // Looks at opcode 12 alone, so the test does not depend on what else leaves in the same
        // Apply.
        if (frame.at(1) == 0x12)
            timing << frame;
    }
    QCOMPARE(timing, (QList<QByteArray>{QByteArray::fromHex("5c12010607020005020007a120036b0000")}));
    QCOMPARE(timing.first().size(), 17);
}

void DeviceConfigCanTest::family48Customised_data()
{
    // A change is written as "name=value" for a line edit, "name=off" for a group box, or a bare
    // name for a radio button to click. Values ending in "x" or "%" are taken as refused input,
    // for which the test expects exactly one warning, so a new row with valid input must not end
    // in either.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<QByteArray>>("expected");
    // The device reports both phases customised with these values.
    QTest::newRow("nothing changed: nothing") << QString() << QList<QByteArray>{};
    // Only PROP_SEG differs from the report (07 instead of 06); rate 07a120 and sample point 036b
    // are sent as the page still shows them.
    QTest::newRow("PROP_SEG edited: nominal command with mode 1")
        << "leCan1BtPrs=7" << QList<QByteArray>{hex("54120107070200050200 07a120 036b 0000")};
    // Never written as 0: the timing stays as the device has it, and the
    // user is told.
    QTest::newRow("not a number: no nominal command")
        << "leCan1BtSjw=x" << QList<QByteArray>{};
    QTest::newRow("a sample point of no number: no nominal command")
        << "leCan1BtSpt=87.5%" << QList<QByteArray>{};
    // The list shows row 0 (5 MBaud), the device keeps row 4: the row goes
    // out in the options, its own timing (not the customised fields) as the
    // data timing, and the customised nominal timing after the options.
    QTest::newRow("data phase back to predefined: its row and the row's timing, no DIV8")
        << "rbCan1FDRatePdv"
        << QList<QByteArray>{hex("541001010200"), hex("54120106070200050200 07a120 036b 0000"),
                             hex("54130003020200010200 4c4b40 02ee 0000")};
    // Opcode 11 takes the two switches alone: FD 00 and BRS 01, the latter kept as reported.
    QTest::newRow("FD switched off: FD enable command, no FD options")
        << "gpFdEnable1=off" << QList<QByteArray>{hex("54110001")};
}

void DeviceConfigCanTest::family48Customised()
{
    QFETCH(QString, change);
    QFETCH(QList<QByteArray>, expected);
    // Here the replies set FD and BRS on and both phases to customised. The sample point arrives
    // in tenths (0320 is 800) and is shown with one decimal as 80.0.
    open(48, true,
         {canReply(0, "1001010204"), canReply(0, "1101010204"),
          canReply(0, "1201060702000502 0007a120 036b 00 00"), canReply(0, "1301030402000102003d0900 0320 00 00"),
          canReply(0, "2004"), canReply(0, "040000")});
    QVERIFY(widget<QRadioButton>("rbCan1FDRateCtv")->isChecked());
    QCOMPARE(widget<QLineEdit>("leCan1FDBtSpt")->text(), QStringLiteral("80.0"));
    QCOMPARE(widget<QComboBox>("cbCan1FDBtRate")->currentText(), QStringLiteral("4000000"));
    if (change.contains(QLatin1Char('='))) {
        const QString name = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        // Asks the dialog directly and not through widget(), because a miss is normal here: it
        // means the name belongs to a line edit.
        if (auto *box = m_dialog->findChild<QGroupBox *>(name))
            box->setChecked(value != QLatin1String("off"));
        else
            widget<QLineEdit>(name)->setText(value);
    } else if (!change.isEmpty()) {
        widget<QRadioButton>(change)->click();
    }
    m_dialog->applySettings();
    QList<QByteArray> can1;
    // CAN 2 is left out; for CAN 1 the whole list is compared, so the order of the commands counts
    // as well as their bytes.
    for (const QByteArray &frame : sentCan()) {
        if (quint8(frame.at(0)) == 0x54)
            can1 << frame;
    }
    QCOMPARE(can1, expected);
    const bool refused = change.endsWith(QLatin1Char('x')) || change.endsWith(QLatin1Char('%'));
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), refused ? 1 : 0);
    if (refused)
        QVERIFY2(DeviceConfigRigSupport::warnings().first().detail.contains(QLatin1String("not sent")),
                 qPrintable(DeviceConfigRigSupport::warnings().first().detail));
}

// Apply enters protocol bytes into a fixed array of slots. Applying three times shows that an
// entry already there is found and not added again, which would use up the slots.
void DeviceConfigCanTest::protocolBytesAddedOnce()
{
    open(48, true, settledReplies());
    widget<QCheckBox>("cbCAN1Enable")->setChecked(true);
    widget<QGroupBox>("gpFdEnable1")->setChecked(true);
    // ISO-TP off on CAN 1 would take 0xD0 out again.
    widget<QCheckBox>("cb_Isotp1")->setChecked(true);
    for (int i = 0; i < 3; ++i)
        m_dialog->applySettings();
    const quint8 *protocols = m_dialog->sysConfWrite().protocols;
    QCOMPARE(std::count(protocols, protocols + kProtocolSlots, quint8(0x50)), 1L);
    QCOMPARE(std::count(protocols, protocols + kProtocolSlots, quint8(0xD0)), 1L);
    // CAN 2's FD box was not touched, so this byte must not turn up along with the 0xD0 of CAN 1.
    QCOMPARE(std::count(protocols, protocols + kProtocolSlots, quint8(0xD8)), 0L);
}

void DeviceConfigCanTest::fillShowsTheDevice_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<QList<QByteArray>>("replies");
    // In this list SJW comes before BRP, the other way round from the timing frames.
    QTest::addColumn<QStringList>("fields"); // rate, spt, prs, ps1, ps2, sjw, brp, div8
    QTest::addColumn<QStringList>("dataFields");
    // Rows 4 and 9 in the options reply. Nominal: 40000000 / (8 * (1 + 8 + 7 + 4)) = 250000,
    // sampled at 16/20. Data: 40000000 / (2 * (1 + 29 + 5 + 5)) = 500000, sampled at 35/40.
    QTest::newRow("family 48 predefined: row at 40 MHz")
        << 48 << true << QList<QByteArray>{canReply(0, "1000000409")}
        << QStringList{"250000", "80.0", "8", "7", "4", "2", "8", "0"}
        << QStringList{"500000", "87.5", "29", "5", "5", "2", "2"};
    // The reported sample point 0370 (88.0) differs on purpose from the 14/16 = 87.5% its segments
    // would give, and DIV8 is 1 although the rate is 500000. That tells a page showing the report
    // from one computing its own values.
    QTest::newRow("family 48 customised: the reported rate and sample point")
        << 48 << true
        << QList<QByteArray>{canReply(0, "1000000409"), canReply(0, "1201060702000502 0007a120 0370 01 00"),
                             canReply(0, "1301030402000102003d0900 0320 00 00")}
        << QStringList{"500000", "88.0", "6", "7", "2", "2", "5", "1"}
        << QStringList{"4000000", "80.0", "3", "4", "2", "2", "1"};
    QTest::newRow("family 32 predefined: matched by the code's rate, no data values")
        << 32 << false << QList<QByteArray>{canReply(0, "01dd3e"), canReply(0, "1000000409")}
        << QStringList{"125000", "80.0", "7", "8", "4", "4", "30", "0"}
        << QStringList{"", "", "", "", "", "", ""};
    // The reply carries rate 0 and sample point 0, so the numbers shown have to come from the
    // segments: 75000000 / (30 * (1 + 7 + 8 + 4)) = 125000, sampled at 16/20 = 80.0%.
    QTest::newRow("family 32 customised: computed from the record at 75 MHz")
        << 32 << false << QList<QByteArray>{canReply(0, "1201070804001e04 00000000 0000 00 00")}
        << QStringList{"125000", "80.0", "7", "8", "4", "4", "30", "0"}
        << QStringList{"", "", "", "", "", "", ""};
    QTest::newRow("family 32 code no row has: the first row stays")
        << 32 << false << QList<QByteArray>{canReply(0, "011234")}
        << QStringList{"33482", "85.0", "7", "9", "3", "3", "14", "1"}
        << QStringList{"", "", "", "", "", "", ""};
}

// Reads back each field of CAN 1 after the fill, nominal and data phase, then checks that exactly
// one way of setting the nominal rate is open: the list of rows or the group of customised fields.
void DeviceConfigCanTest::fillShowsTheDevice()
{
    QFETCH(int, family);
    QFETCH(bool, fd);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, dataFields);
    open(quint8(family), fd, replies);
    QStringList got{widget<QComboBox>("cbCan1BtRate")->currentText()};
    for (const char *name : {"leCan1BtSpt", "leCan1BtPrs", "leCan1BtPs1", "leCan1BtPs2", "leCan1BtSjw", "leCan1BtBrp",
                             "leCan1BtDiv8"})
        got << widget<QLineEdit>(QLatin1String(name))->text();
    QCOMPARE(got, fields);
    QStringList data{widget<QComboBox>("cbCan1FDBtRate")->currentText()};
    for (const char *name : {"leCan1FDBtSpt", "leCan1FDBtPrs", "leCan1FDBtPs1", "leCan1FDBtPs2", "leCan1FDBtSjw",
                             "leCan1FDBtBrp"})
        data << widget<QLineEdit>(QLatin1String(name))->text();
    QCOMPARE(data, dataFields);
    const bool customised = widget<QRadioButton>("rbCan1StdRateCtv")->isChecked();
    QCOMPARE(widget<QGroupBox>("gpCan1BtConfig")->isEnabled(), customised);
    QCOMPARE(widget<QComboBox>("canFreq1")->isEnabled(), !customised);
}

// "Use Customized Value" with a record the device never filled (all zero)
// has no bit time to compute: the fields keep what they show.
void DeviceConfigCanTest::customisedBeforeAnyTimingReplyKeepsTexts()
{
    // Arbitration row 2 is the 500000 row, with PRS 8 and BRP 4; those are the texts that have to
    // survive the switch.
    open(48, true, {canReply(0, "1000000209")});
    QCOMPARE(widget<QComboBox>("cbCan1BtRate")->currentText(), QStringLiteral("500000"));
    widget<QRadioButton>("rbCan1StdRateCtv")->click();
    QVERIFY(widget<QGroupBox>("gpCan1BtConfig")->isEnabled());
    QCOMPARE(widget<QComboBox>("cbCan1BtRate")->currentText(), QStringLiteral("500000"));
    QCOMPARE(widget<QLineEdit>("leCan1BtPrs")->text(), QStringLiteral("8"));
    QCOMPARE(widget<QLineEdit>("leCan1BtBrp")->text(), QStringLiteral("4"));
    // And back: the predefined row shows again.
    widget<QComboBox>("canFreq1")->setCurrentIndex(4);
    widget<QRadioButton>("rbCan1StdRatePdv")->click();
    QCOMPARE(widget<QComboBox>("cbCan1BtRate")->currentText(), QStringLiteral("250000"));
}

// The list buttons open a candidate window in customised mode only. A modal window would block the
// slot call, so a timer started beforehand closes any that appears; the test then fails on the
// flag instead of hanging.
void DeviceConfigCanTest::getListInPredefinedModeOpensNothing()
{
    open(48, true, settledReplies());
    bool opened = false;
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, this, [&opened] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    watchdog.start(10);
    for (const char *button : {"btnCan1BtList", "btnCan2BtList", "btnCan1FDBtList", "btnCan2FDBtList"})
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), (QByteArray("on_") + button + "_clicked").constData()));
    // A window shown by the buttons, at once or from the event loop, is up
    // by the watchdog's second look.
    QSignalSpy looks(&watchdog, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(looks.count() >= 2, kTimeout);
    QVERIFY(!opened);
}

// The first two rows ask for the same 500000 at 87.5% and differ in FD alone. The classic set
// answers with prescaler 5 and 16 quanta, the arbitration set with prescaler 2 and 40 quanta (1 +
// 15 + 19 + 5); at 40 MHz both give the rate.
void DeviceConfigCanTest::candidateFillsThePage_data()
{
    QTest::addColumn<int>("ch");
    QTest::addColumn<bool>("dataPhase");
    QTest::addColumn<bool>("fdOn");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("spt");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("fields"); // rate, spt, prs, ps1, ps2, sjw, brp[, div8]
    QTest::newRow("CAN 1 nominal, classic set") << 0 << false << false << "500000" << "87.5" << 0
                                               << QStringList{"500000", "87.5", "6", "7", "2", "2", "5", "0"};
    QTest::newRow("CAN 2 nominal, FD on: the arbitration set") << 1 << false << true << "500000" << "87.5" << 0
                                                              << QStringList{"500000", "87.5", "15", "19", "5", "2",
                                                                             "2", "0"};
    QTest::newRow("CAN 1 data phase") << 0 << true << true << "4000000" << "80" << 0
                                      << QStringList{"4000000", "80.0", "3", "4", "2", "2", "1"};
    // The search finds one candidate, so index 1 lies past the end. The fields keep their "x" and
    // the sample point stays "80" as typed, where a chosen candidate would have written "80.0".
    QTest::newRow("CAN 2 data phase, second candidate of none: nothing") << 1 << true << true << "4000000" << "80"
                                                                         << 1
                                                                         << QStringList{"4000000", "80", "x", "x", "x",
                                                                                        "x", "x"};
}

// Types a rate and sample point, opens the candidate list for one channel and phase, picks a row
// and checks that the page took it over.
void DeviceConfigCanTest::candidateFillsThePage()
{
    QFETCH(int, ch);
    QFETCH(bool, dataPhase);
    QFETCH(bool, fdOn);
    QFETCH(QString, rate);
    QFETCH(QString, spt);
    QFETCH(int, row);
    QFETCH(QStringList, fields);
    open(48, true, settledReplies());
    const QString n = QString::number(ch + 1);
    const QString fdPart = dataPhase ? QStringLiteral("FD") : QString();
    widget<QGroupBox>("gpFdEnable" + n)->setChecked(fdOn);
    // Customised mode has to come before the list is opened: in predefined mode the button opens
    // nothing, as getListInPredefinedModeOpensNothing() checks.
    widget<QRadioButton>(QStringLiteral("rbCan%1%2RateCtv").arg(n, dataPhase ? "FD" : "Std"))->click();
    widget<QComboBox>(QStringLiteral("cbCan%1%2BtRate").arg(n, fdPart))->setCurrentText(rate);
    widget<QLineEdit>(QStringLiteral("leCan%1%2BtSpt").arg(n, fdPart))->setText(spt);
    QStringList names{"Prs", "Ps1", "Ps2", "Sjw", "Brp"};
    if (!dataPhase)
        names << QStringLiteral("Div8");
    // "x" cannot come from a candidate, so any field still showing it afterwards was not filled.
    for (const QString &name : names)
        widget<QLineEdit>(QStringLiteral("leCan%1%2Bt%3").arg(n, fdPart, name))->setText(QStringLiteral("x"));

    DebugCapture capture;
    int rows = -1;
    // Has to be queued before the slot is called, because the slot does not return while the
    // dialog is open; the lambda then runs inside the dialog's own event loop. If some other
    // window or none is up, rows stays -1 and the check after the call fails.
    QTimer::singleShot(0, this, [&rows, row] {
        auto *dialog = qobject_cast<BitTimingDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        rows = dialog->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->rowCount();
        QMetaObject::invokeMethod(dialog, "on_tableWidget_cellDoubleClicked", Q_ARG(int, row), Q_ARG(int, 3));
        // An index without a candidate leaves the dialog open, and it has to be closed here or the
        // slot call would not return.
        if (dialog->isVisible())
            dialog->reject();
    });
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(),
                                      QStringLiteral("on_btnCan%1%2BtList_clicked").arg(n, fdPart).toLatin1().constData()));
    QVERIFY(rows >= 1);
    QStringList got{widget<QComboBox>(QStringLiteral("cbCan%1%2BtRate").arg(n, fdPart))->currentText(),
                    widget<QLineEdit>(QStringLiteral("leCan%1%2BtSpt").arg(n, fdPart))->text()};
    for (const QString &name : names)
        got << widget<QLineEdit>(QStringLiteral("leCan%1%2Bt%3").arg(n, fdPart, name))->text();
    QCOMPARE(got, fields);
    // The message is expected once for a row that exists and not at all for one past the end. It
    // names the phase and the channel counted from 0, so a choice handed to the wrong page is
    // noticed too.
    const bool chosen = row < rows;
    QCOMPARE(capture.count(QStringLiteral("action_canBitTimingSelected %1 %2")
                               .arg(dataPhase ? "true" : "false")
                               .arg(ch)),
             chosen ? 1 : 0);
    // Nothing goes to the device before Apply.
    QCOMPARE(sentCan(), QList<QByteArray>{});
}

// A family 16 to 32 device runs the classic rows at 75 MHz whether or not
// it answers the CAN FD query: a rate it reports is shown as it runs it, the
// CAN FD list's rates, which it has no code for, are not offered, and its
// CAN FD box, which it takes no setting of, is greyed with the reason.
void DeviceConfigCanTest::family32ListsTheClassicRows_data()
{
    QTest::addColumn<bool>("fd");
    QTest::addColumn<QString>("reportedCode");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("shownRate");
    QTest::addColumn<QString>("rateField"); // what its segments give at 75 MHz
    // The item keeps its nominal 95200 as data while the rate field shows 95663, what the segments
    // really give. For the DIV8 row below, the item's data is already the computed 33482, though
    // its text reads 33.33 kBaud.
    QTest::newRow("95.2 kBaud reported") << false << "f03a" << "95.2 kBaud" << 95200 << "95663";
    QTest::newRow("95.2 kBaud reported, CAN FD answered") << true << "f03a" << "95.2 kBaud" << 95200 << "95663";
    QTest::newRow("33.33 kBaud of the DIV8 row reported, CAN FD answered")
        << true << "8daf" << "33.33 kBaud" << 33482 << "33482";
}

void DeviceConfigCanTest::family32ListsTheClassicRows()
{
    QFETCH(bool, fd);
    QFETCH(QString, reportedCode);
    QFETCH(QString, shown);
    QFETCH(int, shownRate);
    QFETCH(QString, rateField);
    open(32, fd, {canReply(0, "01") + QByteArray::fromHex(reportedCode.toLatin1())});
    auto *freq = widget<QComboBox>("canFreq1");
    QCOMPARE(freq->currentText(), shown);
    QCOMPARE(freq->currentData().toInt(), shownRate);
    QCOMPARE(widget<QComboBox>("cbCan1BtRate")->currentText(), rateField);
    // The same nine rows with and without the CAN FD answer; the rates searched for below are ones
    // that must not be offered here.
    QCOMPARE(freq->count(), 9);
    for (const char *rate : {"800 kBaud", "400 kBaud", "160 kBaud", "80 kBaud", "62.5 kBaud", "50 kBaud", "40 kBaud"})
        QVERIFY2(freq->findText(QLatin1String(rate)) < 0, rate);
    auto *fdBox = widget<QGroupBox>("gpFdEnable1");
    // isHidden() and not isVisible(): a child of a window that is not on screen counts as not
    // visible in any case, while isHidden() tells whether the box itself was hidden. Without the
    // CAN FD answer the box is hidden; with it, the box is shown but disabled, with a tooltip.
    QCOMPARE(!fdBox->isHidden(), fd);
    QVERIFY(!fdBox->isEnabled());
    QCOMPARE(fdBox->toolTip().isEmpty(), !fd);
    m_dialog->applySettings();
    QCOMPARE(sentCan(), QList<QByteArray>{});
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), 0);
}

// Without the device's CAN FD options the page has no data row and no FD
// state of the device: no FD options leave, whatever the nominal row. The
// rows listed are those of the 40 MHz clock all the same.
void DeviceConfigCanTest::family48WithoutFdReplySendsNoFdOptions()
{
    open(48, false, {});
    m_dialog->applySettings();
    QCOMPARE(sentCan(), QList<QByteArray>{});
    auto *freq = widget<QComboBox>("canFreq1");
    QCOMPARE(freq->count(), 15);
    // Nor does it answer the bit timing query: a rate it runs is not known,
    // and one chosen cannot be written, which the user is told.
    QCOMPARE(freq->currentIndex(), -1);
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), 0);
    freq->setCurrentIndex(freq->findText(QStringLiteral("250 kBaud")));
    m_dialog->applySettings();
    // Opcodes 10, 11 and 12 are the FD options, FD enable and nominal timing; other commands are
    // not judged here.
    for (const QByteArray &frame : sentCan())
        QVERIFY2(quint8(frame.at(1)) != 0x10 && quint8(frame.at(1)) != 0x11 && quint8(frame.at(1)) != 0x12,
                 frame.toHex(' ').constData());
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), 1);
    // The text names the row, which also proves that the pick found "250 kBaud": a failed search
    // would have set the index back to -1.
    QVERIFY2(DeviceConfigRigSupport::warnings().first().detail.contains(QLatin1String("250 kBaud was not sent")),
             qPrintable(DeviceConfigRigSupport::warnings().first().detail));
}

CORVANE_TEST_CLASS(DeviceConfigCanTest);

#include "tst_deviceconfig_can.moc"
