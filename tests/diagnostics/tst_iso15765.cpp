/*
 * Checks the bytes an ISO 15765 transport exchanges with its device, with no device attached. Most
 * tests build a RecordingProject and a transport on it, apply a configuration or send a request,
 * and compare the frames the project collected; the receive tests go the other way, injecting a
 * frame and watching the indication signal. The protocol classes the device reports sit in the
 * DeviceFeatureFlags singleton, which outlives a single test, so a test that depends on them sets
 * them before it configures the transport, and cleanup() empties them afterwards. While that set
 * is empty no protocol command is sent, and the recorded frames are parameters and requests only.
 */
#include "testregistry.h"
#include "udstestsupport.h"

#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>

#include <QSignalSpy>
#include <QtTest>

using namespace UdsTestSupport;

namespace {

// Differs from a default ISO15765Config in the three ids alone, so padding, STmin or extension
// bytes in an expected command come from the test row itself.
ISO15765Config ecuConfig()
{
    ISO15765Config c;
    c.rxFcId = 0x7E8;
    c.rxId = 0x7E8;
    c.txFcId = 0x7E0;
    return c;
}

// Drops order and repeats, because the order in which a protocol set is written out is not fixed.
// A caller that must rule out repeated bytes compares the size as well.
QSet<quint8> byteSet(const QByteArray &bytes)
{
    QSet<quint8> set;
    for (const char b : bytes)
        set.insert(quint8(b));
    return set;
}

} // namespace

// The ISO 15765-2 transport against a project that records raw frames.
class Iso15765Test : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // Qt Test pairs each function with its _data() slot by name and runs it once per row. Renaming
    // only one of the two leaves QFETCH without its columns.
    void requestFrames_data();
    void requestFrames();
    void emptyAndOverlongRequestsSendNothing_data();
    void emptyAndOverlongRequestsSendNothing();
    void configurationCommands_data();
    void configurationCommands();
    void receivedFrames_data();
    void receivedFrames();
    void longestSendCountsThePacedFrames_data();
    void longestSendCountsThePacedFrames();
    void configureRegistersTheChannelClass_data();
    void configureRegistersTheChannelClass();
    void channelSwitchRegistersItsClass();
    void setParametersSendsOnlyWhatChanged();
    void parametersAfterAProtocolRewriteRegisterTheClassAgain();
    void initProtocolsConfiguresOnlyWhenConnected();
    void resetDeviceIsSetUpFromWhatItReportsThen_data();
    void resetDeviceIsSetUpFromWhatItReportsThen();
};

// Qt Test calls this after every row, also after a failed one. Without it the protocol set of one
// row would add a protocol command to the frames of the next.
void Iso15765Test::cleanup()
{
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
}

void Iso15765Test::requestFrames_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("extension");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("standard id on CAN 1") << 0 << 0x7E0 << false << hex("1003") << hex("c007e01003");
    QTest::newRow("functional id") << 0 << 0x7DF << false << hex("3e00") << hex("c007df3e00");
    // A 29-bit id travels in four bytes with the top bit set: 0x18DA10F1 becomes 98da10f1. The
    // header is c8 on channel index 1 instead of c0, and the extension byte 55 stands between id
    // and request.
    QTest::newRow("29-bit id with extension on CAN 2")
        << 1 << 0x18DA10F1 << true << hex("22f190") << hex("c898da10f1" "55" "22f190");
    // The value of the id selects the long form, not a separate flag: 0x7FF is the largest that
    // fits two bytes, so 0x800 goes out as 80000800.
    QTest::newRow("id above 11 bits") << 0 << 0x800 << false << hex("10") << hex("c0" "80000800" "10");
    const QByteArray longest(ISO15765::MaxMessageLength, char(0x36));
    QTest::newRow("4095 bytes") << 0 << 0x7E0 << false << longest << hex("c007e0") + longest;
}

void Iso15765Test::requestFrames()
{
    QFETCH(int, channel);
    QFETCH(int, id);
    QFETCH(bool, extension);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, frame);

    RecordingProject project;
    ISO15765 transport(&project, channel);
    ISO15765Config config;
    config.isTxExtIdIncluded = extension;
    // Set in every row, so the rows without extension also prove that the byte stays out of the
    // frame while isTxExtIdIncluded is false.
    config.txExtId = 0x55;
    transport.setParameters(config, true);
    // The forced setParameters() has just recorded its configuration commands; they must go before
    // the request frame can be compared alone.
    project.frames.clear();

    transport.send(id, request);
    QCOMPARE(project.frames, QList<QByteArray>{frame});
}

void Iso15765Test::emptyAndOverlongRequestsSendNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("4096 bytes") << QByteArray(ISO15765::MaxMessageLength + 1, char(0x36));
}

// Through the device an empty request would be a frame without a service,
// and one over 4095 bytes cannot be said in a first frame.
void Iso15765Test::emptyAndOverlongRequestsSendNothing()
{
    QFETCH(QByteArray, request);
    RecordingProject project;
    // No parameters are applied here, so a recorded frame could only come from send().
    ISO15765 transport(&project, 0);
    transport.send(0x7E0, request);
    QVERIFY(project.frames.isEmpty());
    QCOMPARE(transport.maxRequestLength(), ISO15765::MaxMessageLength);
}

void Iso15765Test::configurationCommands_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<ISO15765Config>("config");
    QTest::addColumn<QList<QByteArray>>("commands");

    // Five commands in a fixed order: 06 for received flow control, 07 for received data, 08 for
    // sent flow control, then 09 twice for the padding values. An id of 0 still takes two bytes,
    // and an extension byte is absent while its flag is off.
    QTest::newRow("defaults on CAN 1")
        << 0 << ISO15765Config()
        << QList<QByteArray>{hex("c406010000" "00"), hex("c40700" "0000" "07ff"),
                             hex("c40801" "0000" "0000"), hex("c4090100" "00"), hex("c4090200" "00")};

    // Distinct values show where each field lands: block size 08 and STmin 02 precede the id 07e0
    // in command 08, while the padding values cc and aa fill different positions of the two 09
    // commands.
    ISO15765Config ecu = ecuConfig();
    ecu.isTxFramePadding = true;
    ecu.txFramingPaddingValue = 0xCC;
    ecu.txFcPaddingValue = 0xAA;
    ecu.txFcBlockSize = 8;
    ecu.txFcStMin = 2;
    QTest::newRow("ECU ids on CAN 2")
        << 1 << ecu
        << QList<QByteArray>{hex("cc060100" "07e8"), hex("cc0700" "07e8" "07ff"),
                             hex("cc080108" "02" "07e0"), hex("cc0901cc00"), hex("cc090200aa")};

    // The mask follows the width of rxId: the default 07ff is widened to 800007ff, top bit
    // included, because a two-byte mask would not line up with a four-byte id.
    ISO15765Config extended;
    extended.rxId = 0x18DAF110;
    extended.rxFcId = 0x18DAF110;
    extended.txFcId = 0x18DA10F1;
    QTest::newRow("29-bit rxId sends the mask in four bytes")
        << 0 << extended
        << QList<QByteArray>{hex("c4060100" "98daf110"), hex("c40700" "98daf110" "800007ff"),
                             hex("c40801" "0000" "98da10f1"), hex("c4090100" "00"), hex("c4090200" "00")};

    // With the extension flags on, each extension byte follows its id: 07e8 33, 07e8 44 and 07e0
    // 66. In command 07 the mask of the extension byte, f0, comes last, after the id mask 07ff.
    ISO15765Config flags = ecuConfig();
    flags.isTxFramePadding = false;
    flags.isOverwriteRxFcStMin = true;
    flags.stMinValue = 0x14;
    flags.isTxExtIdIncluded = true;
    flags.isTxOnlyIsotpMsgDisplayed = true;
    flags.isRxFcExtIdIncluded = true;
    flags.rxFcExtId = 0x33;
    flags.isRxExtIdIncluded = true;
    flags.rxExtId = 0x44;
    flags.rxExtIdMask = 0xF0;
    flags.isRxOnlyIsotpMsgDisplayed = true;
    flags.isTxFcPadding = false;
    flags.txFcFsValue = 1;
    flags.isTxFcExtIdIncluded = true;
    flags.txFcExtId = 0x66;
    QTest::newRow("every flag and extension byte")
        << 0 << flags
        << QList<QByteArray>{hex("c4060e14" "07e8" "33"), hex("c40705" "07e8" "44" "07ff" "f0"),
                             hex("c40804" "0000" "07e0" "66"), hex("c4090100" "00"), hex("c4090200" "00")};
}

void Iso15765Test::configurationCommands()
{
    QFETCH(int, channel);
    QFETCH(ISO15765Config, config);
    QFETCH(QList<QByteArray>, commands);

    RecordingProject project;
    ISO15765 transport(&project, channel);
    transport.setParameters(config, true);
    QCOMPARE(project.frames, commands);
    // The transport must also keep what it sent, since later calls compare new parameters with the
    // configuration in force.
    QCOMPARE(transport.config(), config);
}

void Iso15765Test::receivedFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("rxExtension");
    QTest::addColumn<quint32>("rxId");
    QTest::addColumn<bool>("indicated");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("data");

    // Copied to int because Qt Test checks a row's value against the exact type of its column; the
    // u suffix on the ids below serves the quint32 column in the same way.
    const int data = NetworkNotification_t::Data;
    const int status = NetworkNotification_t::SendStatus;
    QTest::newRow("positive response")
        << hex("c007e8" "5003003201f4" "00") << false << 0x7E8u << true << data << 0
        << hex("5003003201f4");
    // Bit 0 of the header announces a two-byte time stamp at the very end. Both it and the further
    // byte before it must be cut off, or 00 1234 would be taken for response data.
    QTest::newRow("time stamp after the further byte")
        << hex("c107e8" "6702" "00" "1234") << false << 0x7E8u << true << data << 0 << hex("6702");
    QTest::newRow("29-bit id") << hex("c098daf110" "7e00" "00") << false << 0x18DAF110u << true << data
                               << 0 << hex("7e00");
    QTest::newRow("extension byte skipped") << hex("c007e8" "44" "7e00" "00") << true << 0x7E8u << true
                                            << data << 0 << hex("7e00");
    // An empty payload is still indicated as long as the further byte is there; without that byte,
    // as in the row with header and id only, the frame is dropped.
    QTest::newRow("no UDS bytes") << hex("c007e8" "00") << false << 0x7E8u << true << data << 0
                                  << QByteArray();
    QTest::newRow("send status ok") << hex("c4ee00") << false << 0x7E8u << true << status << 0 << hex("00");
    // The bytes after the status are ignored: only 03 arrives as data, and any failure is reported
    // as SendFailed.
    QTest::newRow("send status failed") << hex("c4ee03" "ffff") << false << 0x7E8u << true << status
                                        << int(NetworkNotification_t::SendFailed) << hex("03");
    // It tells of a send of CAN 2's client: taken here, it would end CAN 1's request.
    QTest::newRow("status of CAN 2 is not CAN 1's") << hex("ccee01") << false << 0x7E8u << false << 0 << 0
                                                    << QByteArray();

    QTest::newRow("header and id only: no further byte") << hex("c007e8") << false << 0x7E8u << false
                                                         << 0 << 0 << QByteArray();
    QTest::newRow("time stamp missing") << hex("c107e8" "00") << false << 0x7E8u << false << 0 << 0
                                        << QByteArray();
    // With the extension on, two bytes must follow the id, the extension and the further byte. The
    // single 00 here cannot be both.
    QTest::newRow("extension byte missing") << hex("c007e8" "00") << true << 0x7E8u << false << 0 << 0
                                            << QByteArray();
    QTest::newRow("29-bit id cut") << hex("c098daf1") << false << 0x18DAF110u << false << 0 << 0
                                   << QByteArray();
    QTest::newRow("header alone") << hex("c0") << false << 0x7E8u << false << 0 << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << 0x7E8u << false << 0 << 0 << QByteArray();
    QTest::newRow("other id") << hex("c007e9" "7e00" "00") << false << 0x7E8u << false << 0 << 0
                              << QByteArray();
    QTest::newRow("other channel") << hex("c807e8" "7e00" "00") << false << 0x7E8u << false << 0 << 0
                                   << QByteArray();
    // Bit 1 of the header marks the program's own frame. The id matches rxId, so only this bit
    // keeps it from being read as a response.
    QTest::newRow("sent by this program") << hex("c207e8" "7e00" "00") << false << 0x7E8u << false << 0
                                          << 0 << QByteArray();
    QTest::newRow("status with another marker") << hex("c4ef00") << false << 0x7E8u << false << 0 << 0
                                                << QByteArray();
    QTest::newRow("status without its byte") << hex("c4ee") << false << 0x7E8u << false << 0 << 0
                                             << QByteArray();
    QTest::newRow("CAN frame") << hex("5007e8" "0102") << false << 0x7E8u << false << 0 << 0
                               << QByteArray();
}

// How long the device may take to send a request before the client gives
// up waiting for its word: nothing for a single frame, else the first flow
// control wait and every consecutive frame at its separation time.
void Iso15765Test::longestSendCountsThePacedFrames_data()
{
    // The length counts request bytes without the extension byte; an stMinOverwrite of -1 means
    // that STmin is left to the ECU.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("extension");
    QTest::addColumn<int>("stMinOverwrite");
    QTest::addColumn<int>("ms");

    // The first flow control may come after 10 WAIT frames, each up to
    // N_Bs (1000 ms) after the one before.
    const int flowControl = 11 * 1000;
    // A single frame holds 7 bytes and waits for no flow control, hence 0.
    QTest::newRow("single frame") << 7 << false << -1 << 0;
    // The first frame takes 6 of the 8 bytes, leaving one consecutive frame. With no overwrite the
    // ECU may ask for up to 127 ms, and each frame counts 1 ms on top of its separation time: 128.
    QTest::newRow("first frame and one consecutive frame, at the longest STmin")
        << 8 << false << -1 << flowControl + 128;
    // The extension byte takes one place in every frame: 6 bytes fit a single frame and 5 a first
    // frame, so the 2 bytes left need one consecutive frame.
    QTest::newRow("extension byte: 7 bytes no longer fit one frame") << 7 << true << -1 << flowControl + 128;
    // 154 - 6 = 148 bytes remain, and at 7 per frame that makes 22 consecutive frames, the last
    // one partly filled.
    QTest::newRow("overwritten STmin 0x7F") << 154 << false << 0x7F << flowControl + 22 * 128;
    // 500 us is rounded up to 1 ms before the extra millisecond is added, giving 2 ms per frame.
    QTest::newRow("overwritten STmin of 500 us") << 154 << false << 0xF5 << flowControl + 22 * 2;
    QTest::newRow("reserved STmin counts as the longest") << 154 << false << 0x80 << flowControl + 22 * 128;
    // 4095 - 6 = 4089 bytes need 585 consecutive frames; even with STmin 0 each counts 1 ms.
    QTest::newRow("4095 bytes") << 4095 << false << 0 << flowControl + 585 * 1;
}

void Iso15765Test::longestSendCountsThePacedFrames()
{
    QFETCH(int, length);
    QFETCH(bool, extension);
    QFETCH(int, stMinOverwrite);
    QFETCH(int, ms);
    // The calculation needs only the configuration, so the transport has to accept forced
    // parameters without a project.
    ISO15765 transport(nullptr, 0);
    ISO15765Config config;
    config.isTxExtIdIncluded = extension;
    config.isOverwriteRxFcStMin = stMinOverwrite >= 0;
    // Keeps the -1 of "no overwrite" from wrapping to 0xFF in the byte.
    config.stMinValue = quint8(qMax(0, stMinOverwrite));
    transport.setParameters(config, true);
    QVERIFY(transport.confirmsSend());
    QCOMPARE(transport.longestSendMs(length), ms);
}

void Iso15765Test::receivedFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, rxExtension);
    QFETCH(quint32, rxId);
    QFETCH(bool, indicated);
    QFETCH(int, type);
    QFETCH(int, result);
    QFETCH(QByteArray, data);

    RecordingProject project;
    ISO15765 transport(&project, 0);
    ISO15765Config config = ecuConfig();
    config.rxId = rxId;
    config.isRxExtIdIncluded = rxExtension;
    config.rxExtId = 0x44;
    transport.setParameters(config, true);
    QSignalSpy spy(&transport, &UDSTPLayerBase::indication);

    project.inject(frame);
    // A dropped frame must raise no signal at all. The early return below also keeps first() from
    // being called on an empty spy.
    QCOMPARE(spy.count(), indicated ? 1 : 0);
    if (!indicated)
        return;
    const auto notify = spy.first().first().value<NetworkNotification_t>();
    QCOMPARE(notify.type, type);
    QCOMPARE(notify.result, result);
    QCOMPARE(notify.data, data);
    // A send status carries no CAN id, so its notification reports 0.
    QCOMPARE(notify.id, type == NetworkNotification_t::Data ? rxId : 0u);
}

void Iso15765Test::configureRegistersTheChannelClass_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("deviceProtocols");
    QTest::addColumn<QByteArray>("sentSet"); // empty: nothing sent

    QTest::newRow("class already there") << 0 << hex("50c0") << QByteArray();
    QTest::newRow("CAN 1 adds C0") << 0 << hex("50") << hex("50c0");
    QTest::newRow("CAN 2 adds C8") << 1 << hex("5058b0") << hex("5058b0c8");
    QTest::newRow("CAN 2 does not count C0") << 1 << hex("c0") << hex("c0c8");
    // Before the device reported its protocols there is nothing to compare.
    QTest::newRow("no report yet") << 0 << QByteArray() << QByteArray();
}

void Iso15765Test::configureRegistersTheChannelClass()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, deviceProtocols);
    QFETCH(QByteArray, sentSet);

    DeviceFeatureFlags::instance().setSupportedProtocols(deviceProtocols);
    RecordingProject project;
    ISO15765 transport(&project, channel);
    // configure() deals with the protocol class alone; the five parameter commands belong to
    // setParameters().
    transport.configure();
    if (sentSet.isEmpty()) {
        QVERIFY(project.frames.isEmpty());
    } else {
        QCOMPARE(project.frames.size(), 1);
        const QByteArray command = project.frames.first();
        QCOMPARE(command.left(2), hex("08a3"));
        // The command replaces the device's whole list, so it must hold the reported classes as
        // well as the new one.
        QCOMPARE(command.size(), 2 + sentSet.size()); // each byte once
        QCOMPARE(byteSet(command.mid(2)), byteSet(sentSet));
        QCOMPARE(transport.registeredProtocols(), byteSet(sentSet));
    }
}

// The set read again after CAN 1's class was registered, then CAN 2 chosen:
// CAN 2's class is registered too.
void Iso15765Test::channelSwitchRegistersItsClass()
{
    DeviceFeatureFlags::instance().setSupportedProtocols(hex("50"));
    RecordingProject project;
    ISO15765 transport(&project, 0);
    transport.configure();
    QCOMPARE(project.frames.size(), 1);
    // Plays the device's new report. The second configure() finds C0 in it and must stay silent.
    DeviceFeatureFlags::instance().setSupportedProtocols(hex("50c0"));
    transport.configure();
    QCOMPARE(project.frames.size(), 1);
    transport.setChannel(1);
    transport.configure();
    QCOMPARE(project.frames.size(), 2);
    QCOMPARE(project.frames.last().left(2), hex("08a3"));
    QCOMPARE(byteSet(project.frames.last().mid(2)), byteSet(hex("50c0c8")));
}

void Iso15765Test::setParametersSendsOnlyWhatChanged()
{
    // C0 is already reported, so the counts below are parameter commands without a protocol
    // command.
    DeviceFeatureFlags::instance().setSupportedProtocols(hex("50c0"));
    RecordingProject project;
    ISO15765 transport(&project, 0);

    transport.setParameters(ISO15765Config(), false); // equal to the defaults in force
    QVERIFY(project.frames.isEmpty());
    transport.setParameters(ecuConfig(), false);
    // Only the ids differ from the defaults, yet all five commands go out, the padding ones
    // included: a change anywhere sends the whole set.
    QCOMPARE(project.frames.size(), 5);
    project.frames.clear();
    transport.setParameters(ecuConfig(), false);
    QVERIFY(project.frames.isEmpty());
    // The second argument forces sending even when nothing changed.
    transport.setParameters(ecuConfig(), true);
    QCOMPARE(project.frames.size(), 5);
}

// The device configuration's Apply writes the protocol list from its own
// page, which may lack the ISO-TP classes; the next parameters put them back.
void Iso15765Test::parametersAfterAProtocolRewriteRegisterTheClassAgain()
{
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setSupportedProtocols(hex("5058"));
    RecordingProject project;
    ISO15765 transport(&project, 0);
    transport.setParameters(ecuConfig(), true);
    // The protocol command comes before the parameters of the class it registers.
    QCOMPARE(byteSet(project.frames.first().mid(2)), byteSet(hex("5058c0")));

    flags.setSupportedProtocols(hex("5058c0")); // the device reports what we wrote
    project.frames.clear();
    transport.setParameters(ecuConfig(), true);
    QCOMPARE(project.frames.size(), 5); // the class is there: no protocol command

    flags.setSupportedProtocols(hex("5058b0")); // an Apply dropped it
    project.frames.clear();
    transport.setParameters(ecuConfig(), true);
    // One protocol command and the five parameter commands. The new set is built on the latest
    // report, so b0 is kept although the transport never wrote it.
    QCOMPARE(project.frames.size(), 6);
    QCOMPARE(project.frames.first().left(2), hex("08a3"));
    QCOMPARE(byteSet(project.frames.first().mid(2)), byteSet(hex("5058b0c0")));
}

void Iso15765Test::initProtocolsConfiguresOnlyWhenConnected()
{
    DeviceFeatureFlags::instance().setSupportedProtocols(hex("50"));
    RecordingProject project;
    ISO15765 transport(&project, 0);
    transport.initProtocols(false);
    QVERIFY(project.frames.isEmpty());
    // The single frame is the protocol command; no parameters follow.
    transport.initProtocols(true);
    QCOMPARE(project.frames.size(), 1);
}

// A reset device comes back with its saved protocol set: the set it
// reported before (with the class the program added) no longer holds. The
// program asks again, and registers the class from the answer; without an
// answer the transport is not registered, which a launch tells.
void Iso15765Test::resetDeviceIsSetUpFromWhatItReportsThen_data()
{
    QTest::addColumn<QByteArray>("reportedBefore");
    QTest::addColumn<QByteArray>("reportedAfter"); // "none": no answer to the question
    QTest::addColumn<QByteArray>("sentSet");       // protocol set written after the answer; empty: none
    QTest::addColumn<bool>("registered");

    // The usual case: the class was not saved in the device.
    QTest::newRow("class lost with the reset") << hex("5058c0") << hex("5058") << hex("5058c0") << true;
    QTest::newRow("class saved in the device") << hex("5058c0") << hex("5058c0") << QByteArray() << true;
    // Shows that the set is rebuilt from the answer: 50 and 58 from before the reset must not be
    // written back.
    QTest::newRow("other saved set") << hex("5058c0") << hex("b0") << hex("b0c0") << true;
    QTest::newRow("no answer") << hex("5058c0") << QByteArray("none") << QByteArray() << false;
}

void Iso15765Test::resetDeviceIsSetUpFromWhatItReportsThen()
{
    QFETCH(QByteArray, reportedBefore);
    QFETCH(QByteArray, reportedAfter);
    QFETCH(QByteArray, sentSet);
    QFETCH(bool, registered);

    DeviceFeatureFlags::instance().setSupportedProtocols(reportedBefore);
    // Declared before the transport and so destroyed after it; the transport works on a pointer to
    // this project.
    RecordingProject project;
    ISO15765 transport(&project, 0);
    transport.setParameters(ecuConfig(), true);
    QVERIFY(transport.isProtocolRegistered());
    // Whoever sets the transport up again does so when the answer is in.
    QObject::connect(&project, &Project::sigDeviceProtocolsRead, &transport,
                     [&transport] { transport.setParameters(ecuConfig(), true); });
    project.frames.clear();

    project.deviceWasReset();
    // The reset itself sends nothing but the question. Parameters sent now would be based on a
    // protocol set that no longer holds.
    QCOMPARE(project.frames, QList<QByteArray>{XCmdFrame::buildDeviceCmdGetProtocols()});
    QVERIFY(!transport.isProtocolRegistered());
    project.frames.clear();
    // Another command's reply is no answer.
    emit project.halCmdFrameResponse(hex("0880"));
    QVERIFY(project.frames.isEmpty());
    // The answer has the same head, 08a3, as the command that writes the set. The emit runs the
    // connected setParameters() before it returns, so the checks below need no waiting.
    if (reportedAfter != "none")
        emit project.halCmdFrameResponse(hex("08a3") + reportedAfter);

    QCOMPARE(transport.isProtocolRegistered(), registered);
    if (!registered) {
        // Without a set there is nothing to register; the parameters are
        // sent at the launch, which tells the transport is not registered.
        QVERIFY(project.frames.isEmpty());
        transport.setParameters(ecuConfig(), true);
        QVERIFY(!transport.isProtocolRegistered());
        return;
    }
    // Five parameter commands in any case, plus one protocol command first when the answer lacked
    // the class.
    QCOMPARE(project.frames.size(), (sentSet.isEmpty() ? 0 : 1) + 5);
    if (!sentSet.isEmpty()) {
        QCOMPARE(project.frames.first().left(2), hex("08a3"));
        QCOMPARE(byteSet(project.frames.first().mid(2)), byteSet(sentSet));
    }
    // A later answer of the same kind is no longer taken as the reset's.
    project.frames.clear();
    // If this answer were taken again, the connected setParameters(), which forces sending, would
    // record at least five frames.
    emit project.halCmdFrameResponse(hex("08a3") + reportedAfter);
    QVERIFY(project.frames.isEmpty());
}

CORVANE_TEST_CLASS(Iso15765Test);

#include "tst_iso15765.moc"
