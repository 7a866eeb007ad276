/*
 * Builds the byte sequences of device commands and reads the replies to them, with the tables that
 * translate rates, versions, errors and warnings. The builders are static and return bytes, so
 * sending needs no frame object. A reply is wrapped in an XCmdFrame; responseType() tells its
 * kind, and then responseText() words it or the parse method for that kind fills the caller's
 * variables. Where a parser returns a status, test it before using the outputs. Channels, bus
 * numbers and table rows are counted differently, so do not pass one for another.
 */
#pragma once

#include "xbusframe.h"
#include "linchecksum.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Reply kinds of command frames. The dialogs compare against these numbers,
// so they never change.
enum CmdResponseType : int {
    // A frame that responseType() cannot place gets this value too, so it does not by itself mean
    // that the frame is invalid.
    CmdResponseNone = 0,
    CmdResponseError = 1,              // 08 51: device error or CRC report
    CmdResponseTimeStampOff = 2,       // 08 86
    CmdResponseTimeStampOn = 3,        // 08 87
    CmdResponseVersion = 4,            // 08 92: firmware version text
    CmdResponseWarning = 5,            // 08 A1: operation warning
    CmdResponsePeriodicMsg = 6,        // 08 70-7F, payload not 3 bytes
    CmdResponseReset = 7,              // 08 80
    CmdResponseInfo = 8,               // 08 A5: device information text
    CmdResponseProtocols = 9,          // 08 A3
    CmdResponsePeriodicMsgDelay = 10,  // 08 70-7F, payload of 3 bytes
    CmdResponseScreen = 11,            // 08 F0
    CmdResponseFilter = 12,            // 08 D0-DF
    // From here on the bus kind of the frame decides before the operation code does: code 01 on
    // CAN is 17, the same code on LIN is 33.
    CmdResponseCanBaudRate = 17,
    CmdResponseCanTransceiver = 18,
    CmdResponseCanFdOptions = 19,
    CmdResponseCanFdEnable = 20,
    CmdResponseCanBitTiming = 21,
    CmdResponseCanDataBitTiming = 22,
    CmdResponseCanType = 23,
    CmdResponseLinVersion = 33,
    CmdResponseLinBaudRate = 34,
    CmdResponseLinChecksumMode = 35,
    CmdResponseLinSstEntry = 36,
    CmdResponseEthernetAddress = 41,
    CmdResponseEthernetPort = 42,
    CmdResponseFlexRayParam = 49,
    // These three are reached in two ways, under the device header and from an ISO-TP command
    // frame, both times with codes 06, 07 and 08.
    CmdResponseIsotpTxOptions = 65,
    CmdResponseIsotpRxOptions = 66,
    CmdResponseIsotpFlowControlOptions = 67,
    CmdResponseAny = 255,              // responseText: the text of whatever kind
};

// Bit timing of one rate or of a channel as the device reports it. Segment
// lengths are counts of time quanta, not register values.
struct CanBitTiming
{
    // A bit lasts 1 + prs + ps1 + ps2 quanta. The 1 is CAN's fixed sync segment, which is not
    // stored; 8, 8 and 3 thus make 20 quanta.
    quint8 prs = 0;  // PROP_SEG
    quint8 ps1 = 0;  // PHASE_SEG1
    quint8 ps2 = 0;  // PHASE_SEG2
    // Clocks per quantum: 20 quanta at prescaler 4 are 80 clocks, which is 500 kBit/s from a 40
    // MHz clock.
    quint16 brp = 0; // prescaler
    quint8 sjw = 0;
    // Used as a flag. When it is 1, a bit takes eight times the clocks: the classic 33482 row
    // needs 20 x 14 x 8 = 2240.
    quint8 div8 = 0; // the controller clock divided by 8
    quint8 reserved = 0;
    quint32 bitRate = 0;     // bit/s
    // The bit is sampled at the end of ps1, so 8, 8 and 3 give (1 + 8 + 8) / 20, or 850. Rows of
    // the rate tables leave this and bitRate at 0.
    quint32 samplePoint = 0; // per mille
};

// One row of a rate table. rateRow() fills it by position in braces, so members cannot be
// reordered or inserted without changing that function. The key repeats the row's position in its
// table; lookups go by position, rate or code and do not read it.
struct CanRateEntry
{
    qint32 key;
    qint32 rate;
    QString name;
    CanBitTiming timing;
    // Held as bytes so that canBaudCodeBytes() can copy them out in this order on any host: 0xC939
    // is C9 39.
    quint8 code[2]; // classic table only: bit-rate register code, high byte first
};

struct LinVersionEntry
{
    // Wider than the byte it is compared with: a value above 255 could not be found by
    // linVersionName(), and linVersionCode() would cut it.
    qint32 code;
    QString name;
};

struct DeviceErrorText
{
    quint8 code;
    QString text;
};

// A single code is written with first equal to last. commandReplyText() stops at the first hit, so
// in overlapping ranges the earlier row would hide the later one.
struct DeviceWarningRange
{
    quint8 first;
    quint8 last;
    QString text;
};

using RateItemList = QList<QPair<QString, int>>;

// Each table is a static inside its function, built on the first call, so the initialisers of
// other static objects can use it too. The returned references stay valid after the call.
const QVector<CanRateEntry> &canBaudRateTable();
const QVector<CanRateEntry> &canFdArbitrationRateTable();
const QVector<CanRateEntry> &canFdDataRateTable();
const QVector<LinVersionEntry> &linVersionTable();
const QVector<DeviceErrorText> &deviceErrorTable();
const QVector<DeviceWarningRange> &deviceWarningRanges();

// Lookups: a miss leaves the output untouched.
QByteArray canBaudCodeBytes(int bitRate);
int canBaudRateFromCode(quint16 code);
int canBaudIndexFromCode(quint16 code);
bool canBaudRateAt(uint index, int &rate);
bool canBitTimingAt(uint index, CanBitTiming &timing);
bool canBaudCodeAt(uint index, quint16 &code);
bool canFdArbitrationRateAt(uint index, int &rate);
bool canFdArbitrationBitTimingAt(uint index, CanBitTiming &timing);
bool canFdArbitrationBitTimingForRate(int bitRate, CanBitTiming &timing);
bool canFdDataRateAt(uint index, int &rate);
bool canFdDataBitTimingAt(uint index, CanBitTiming &timing);
bool canFdDataBitTimingForRate(int bitRate, CanBitTiming &timing);
QString linVersionName(quint8 code);
// Returns 0 for an unknown name, a value that no listed version has, so test for it before using
// the result. Spelling and case must match exactly.
quint8 linVersionCode(const QString &name);
QString linVersionText(quint8 code);
// A LIN 1.x cluster checks the classic checksum on every frame; LIN 2.x and
// SAE J2602 ones the enhanced checksum.
bool linVersionChecksClassic(quint8 code);

// One device command or its reply. Channel commands take `channel`: 0 for
// the first channel of their kind, anything else for the second.
class XCmdFrame : public XBusFrame
{
public:
    explicit XCmdFrame(const QByteArray &deviceFrame);
    ~XCmdFrame() override;

    // Since the destructor and these copies are declared, the compiler adds no move operations;
    // moving a frame copies it.
    XCmdFrame(const XCmdFrame &) = default;
    XCmdFrame &operator=(const XCmdFrame &) = default;

    int responseType() const;
    // The text of this reply when its kind is `type` (any kind for 255).
    QString responseText(int type) const;
    // These three supply the wording alone and do not test whether the frame is valid or of the
    // requested kind. Go through responseText() unless that is already settled.
    QString commandReplyText() const;
    QString canReplyText() const;
    QString linReplyText() const;
    static QString periodicMsgText(quint8 opcode, const QByteArray &payload);

    static RateItemList canBaudRateItems();
    static RateItemList canFdArbitrationRateItems();
    static RateItemList canFdDataRateItems();
    // Position i still matches row i of the classic table, because the row left out is the last
    // one.
    static QStringList canRateValueTexts();
    static QStringList canFdArbitrationRateNames();
    static QStringList canFdDataRateNames();

    // Device commands.
    static QByteArray buildDeviceCmdGetVersion();
    static QByteArray buildDeviceCmdGetInfo();
    static QByteArray buildDeviceCmdSave();
    static QByteArray buildDeviceCmdRestore();
    static QByteArray buildDeviceCmdReboot();
    static QByteArray buildDeviceCmdGetProtocols();
    static QByteArray buildDeviceCmdSetProtocols(const QByteArray &protocols);
    // protocols is a non-const reference, so the call can change the caller's set, while added is
    // only read. Pass a copy if the old set is still needed.
    static QByteArray buildDeviceCmdSetProtocolSet(QSet<quint8> &protocols,
                                                   const QSet<quint8> &added);
    static QByteArray buildDeviceCmdSetDefaultProtocols();
    static QByteArray buildDeviceCmdGetEthernetAddress();
    // All three arguments have one type, so the compiler does not notice a wrong order.
    static QByteArray buildDeviceCmdSetEthernetAddress(quint32 address, quint32 mask,
                                                       quint32 gateway);
    static QByteArray buildDeviceCmdGetEthernetPort();
    static QByteArray buildDeviceCmdSetEthernetPort(quint16 port);

    // Periodic messages 0-15.
    static QByteArray buildDeviceCmdGetPeriodicMsgs();
    static QByteArray buildDeviceCmdGetPeriodicMsgDelays();
    static QByteArray buildDeviceCmdSetPeriodicMsg(quint8 n, bool enabled, quint16 periodMs,
                                                   int busId, const QByteArray &frameBytes,
                                                   bool fd);
    // Sixteen bits of milliseconds reach 65535. A larger int is cut without an error: 70000
    // arrives as 4464.
    static QByteArray buildDeviceCmdSetPeriodicMsgDelay(quint8 n, quint16 delayMs);
    // Here true means on, although the status byte that periodicMsgText() reads means on when it
    // is 0.
    static QByteArray buildDeviceCmdSwitchPeriodicMsg(quint8 n, bool on);
    static QByteArray buildDeviceCmdDeletePeriodicMsg(quint8 n);

    // Receive filters. An empty result means nothing is to be sent.
    static QByteArray buildDeviceCmdGetFilter(quint8 n);
    static QByteArray buildDeviceCmdSetFilter(quint8 n, quint8 enable, int busIndex,
                                              const QByteArray &filterBytes);
    static QByteArray buildDeviceCmdDeleteFilter(quint8 n);
    static QByteArray buildDeviceCmdDeleteAllFilters();
    static QByteArray buildDeviceCmdSetFilterMode(int mode);

    // CAN channels.
    static QByteArray buildCanCmdGetBaudRate(int channel);
    static QByteArray buildCanCmdSetBaudRate(int channel, int bitRate);
    static QByteArray buildCanCmdSetBaudRateRaw(int channel, const QByteArray &codeBytes);
    static QByteArray buildCanCmdSetParam02(int channel, quint8 value);
    static QByteArray buildCanCmdGetTransceiver(int channel);
    static QByteArray buildCanCmdSetTransceiver(int channel, quint8 type, quint8 mode);
    static QByteArray buildCanCmdGetFdOptions(int channel);
    static QByteArray buildCanCmdSetFdOptions(int channel, quint8 fdEnable, quint8 brsEnable,
                                              quint8 arbitrationRow, quint8 dataRow);
    static QByteArray buildCanCmdGetFdEnable(int channel);
    static QByteArray buildCanCmdSetFdEnable(int channel, quint8 fdEnable, quint8 brsEnable);
    static QByteArray buildCanCmdGetBitTiming(int channel);
    // The order differs from CanBitTiming, where div8 and reserved come before bitRate. The
    // integer types convert into each other silently, so a swapped pair still compiles.
    // samplePoint has 16 bits here and 32 there, which loses nothing for per mille values up to
    // 1000.
    static QByteArray buildCanCmdSetBitTiming(int channel, quint8 mode, quint8 prs, quint8 ps1,
                                              quint8 ps2, quint16 brp, quint8 sjw,
                                              quint32 bitRate, quint16 samplePoint, quint8 div8,
                                              quint8 reserved);
    static QByteArray buildCanCmdGetDataBitTiming(int channel);
    static QByteArray buildCanCmdSetDataBitTiming(int channel, quint8 mode, quint8 prs,
                                                  quint8 ps1, quint8 ps2, quint16 brp,
                                                  quint8 sjw, quint32 bitRate,
                                                  quint16 samplePoint, quint8 div8,
                                                  quint8 reserved);
    static QByteArray buildCanCmdGetCanType(int channel);
    static QByteArray buildCanCmdSetCanType(int channel, quint8 type);

    // LIN channels.
    static QByteArray buildLinCmdGetVersion(int channel);
    static QByteArray buildLinCmdSetVersion(int channel, quint8 version);
    static QByteArray buildLinCmdGetBaudRate(int channel);
    static QByteArray buildLinCmdSetBaudRate(int channel, int baudRate);
    static QByteArray buildLinCmdGetChecksumMode(int channel);
    static QByteArray buildLinCmdSetChecksumMode(int channel, quint8 value);
    // The checksum of the slave response follows the cluster's model; the
    // short form takes a LIN 2.x cluster's.
    static QByteArray buildLinCmdSetSstEntry(int channel, quint8 frameId, const QByteArray &data);
    // The model decides what the checksum covers: classic sums the data bytes only, enhanced adds
    // the protected identifier. For data 01 02 classic gives FC; with frame id 0x10, whose
    // protected form is 0x50, enhanced gives AC.
    static QByteArray buildLinCmdSetSstEntry(int channel, quint8 frameId, const QByteArray &data,
                                             LinChecksumModel model);
    static QByteArray buildLinCmdDeleteSstEntry(int channel, quint8 frameId);
    static QByteArray buildLinCmdDeleteAllSst(int channel);
    static QByteArray buildLinCmdEnableSstEntry(int channel, quint8 frameId, quint8 enable);
    static QByteArray buildLinCmdEnableAllSst(int channel, bool enable);
    static QByteArray buildLinCmdGetSstAll(int channel);

    // FlexRay: selector 0 cluster, anything else node parameters.
    static QByteArray buildFlexRayCmdGetParamAll(quint8 selector);
    // One 64-bit type takes the values of all parameters; flexRayParamWidth() tells how many bytes
    // an id has and whether it is supported.
    static QByteArray buildFlexRayCmdSetParam(quint8 selector, quint8 parameterId, quint64 value);
    // Width in bytes of a parameter's value; 0 when the id is not supported.
    static int flexRayParamWidth(quint8 selector, quint8 parameterId);

    // ISO 15765 transport over CAN channel 0 or 1.
    static QByteArray buildIsotpCmdGetTxOptions(int channel);
    static QByteArray buildIsotpCmdGetRxOptions(int channel);
    static QByteArray buildIsotpCmdGetFlowControlOptions(int channel);

    // On-board screen. Names longer than 255 UTF-8 bytes are cut at a
    // character boundary so that their one-byte length stays true.
    static QByteArray buildScreenCmdSetMessage(quint8 index, quint16 cycleTime, quint16 delayTime,
                                               const QByteArray &messageBytes);
    static QByteArray buildScreenCmdDeleteMessage(quint8 index);
    static QByteArray buildScreenCmdSetSignal(quint8 index, quint8 startBit, quint8 bitLength,
                                              quint8 byteOrder, quint8 valueType, double factor,
                                              double offset, quint64 rawMinimum,
                                              quint64 rawMaximum);
    static QByteArray buildScreenCmdDeleteSignal(quint8 index);
    static QByteArray buildScreenCmdSetHotkeyWidget(quint8 index, quint8 mode,
                                                    quint8 messageIndex, quint8 signalIndex,
                                                    const QString &name, quint64 rawValue);
    static QByteArray buildScreenCmdSetCheckboxWidget(quint8 index, quint8 mode,
                                                      quint8 messageIndex, quint8 signalIndex,
                                                      const QString &name, quint64 onRawValue,
                                                      quint64 offRawValue);
    static QByteArray buildScreenCmdSetSliderWidget(quint8 index, quint8 mode,
                                                    quint8 messageIndex, quint8 signalIndex,
                                                    const QString &name, quint8 position,
                                                    quint64 rawValue);
    static QByteArray buildScreenCmdSetMonitorItem(quint8 index, quint8 p1, quint8 startBit,
                                                   quint8 bitLength, quint8 byteOrder,
                                                   quint8 valueType, double factor,
                                                   double offset, quint32 messageId,
                                                   quint8 byteAfterId, const QString &name);
    // The UTF-8 form of a name, at most 255 bytes, never ending inside a
    // character.
    static QByteArray screenNameBytes(const QString &name);

    // Reply parsers: 0 on success, -1 when the payload is too short or
    // malformed; after -1 the outputs are untouched unless stated.
    int parseCmdResponsePeriodicMsg(int &n, bool &enabled, quint16 &periodMs, quint8 &header,
                                    QByteArray &frameBytes) const;
    int parseCmdResponsePeriodicMsgDelay(int &n, quint16 &delayMs) const;
    int parseCmdResponseFilter(quint8 &filterNumber, QByteArray &payload) const;
    int filterSubCommand() const;
    int subCommand() const;
    // A raw pointer carries no size, so length is the only bound this method is given for the
    // buffer.
    int copyDataTo(quint8 *buffer, int length) const;
    // Returns no status, so give the outputs a known value beforehand. They are signed while the
    // setter takes quint32: 0x80000000 reads as -2147483648 until it is cast back.
    void parseCmdResponseDeviceGetEthernetAddress(qint32 &address, qint32 &mask,
                                                  qint32 &gateway, qint8 &flag) const;
    // Signed as well: port 50000 reads as -15536 until it is cast to quint16.
    void parseCmdResponseDeviceGetEthernetPort(qint16 &port) const;

    int parseCmdResponseScreenMessage(int &index, quint16 &cycleTime, quint16 &delayTime,
                                      quint8 &headerByte, QByteArray &messageBytes) const;
    int parseCmdResponseScreenSignal(int &index, quint8 &startBit, quint8 &bitLength,
                                     quint8 &byteOrder, quint8 &valueType, double &factor,
                                     double &offset, quint64 &rawMinimum,
                                     quint64 &rawMaximum) const;
    // The name comes back as bytes and not as a QString; UTF-8 is the encoding that
    // screenNameBytes() produces for names.
    int parseCmdResponseScreenHotkeyWidget(int &index, quint8 &mode, quint8 &messageIndex,
                                           quint8 &signalIndex, quint8 &nameLength,
                                           QByteArray &name, quint64 &rawValue) const;
    int parseCmdResponseScreenCheckboxWidget(int &index, quint8 &mode, quint8 &messageIndex,
                                             quint8 &signalIndex, quint8 &nameLength,
                                             QByteArray &name, quint64 &onRawValue,
                                             quint64 &offRawValue) const;
    int parseCmdResponseScreenSliderWidget(int &index, quint8 &mode, quint8 &messageIndex,
                                           quint8 &signalIndex, quint8 &nameLength,
                                           QByteArray &name, quint8 &position,
                                           quint64 &rawValue) const;
    // Unlike the widget parsers it has no name length among its outputs; take it from name.size().
    int parseCmdResponseScreenMonitorItem(int &index, quint8 &p1, quint8 &startBit,
                                          quint8 &bitLength, quint8 &byteOrder,
                                          quint8 &valueType, double &factor, double &offset,
                                          quint32 &messageId, quint8 &byteAfterId,
                                          QByteArray &name) const;

    // code is a register code and not a rate. canBaudRateFromCode() translates it, and gives -1 if
    // it is not in the classic table.
    int parseCmdResponseCanGetBaudRate(quint8 &header, int &busId, quint16 &code) const;
    int parseCmdResponseCanGetTransceiver(int &busId, quint8 &type, quint8 &mode) const;
    int parseCmdResponseCanGetFdOptions(quint8 &header, int &busId, quint8 &fdEnable,
                                        quint8 &brsEnable, quint8 &arbitrationRow,
                                        quint8 &dataRow) const;
    int parseCmdResponseCanGetFdEnable(quint8 &header, int &busId, quint8 &fdEnable,
                                       quint8 &brsEnable) const;
    // After header and busId the outputs stand in the order in which buildCanCmdSetBitTiming()
    // takes them, which helps when one value is to be changed and the rest sent back.
    int parseCmdResponseCanGetBitTiming(quint8 &header, int &busId, quint8 &mode, quint8 &prs,
                                        quint8 &ps1, quint8 &ps2, quint16 &brp, quint8 &sjw,
                                        quint32 &bitRate, quint16 &samplePoint, quint8 &div8,
                                        quint8 &reserved) const;
    int parseCmdResponseCanGetCanType(int &busId, quint8 &canType) const;

    int parseCmdResponseLinGetVersion(int &channel, quint8 &version) const;
    int parseCmdResponseLinGetBaudRate(int &channel, int &baudRate) const;
    int parseCmdResponseLinGetChecksumMode(int &channel, quint8 &mode) const;
    // Writes channel and frame id before its later checks can fail.
    int parseCmdResponseLinGetSstEntry(int &channel, quint8 &frameId, quint8 &enable,
                                       quint8 &dataLength, QByteArray &data,
                                       quint8 &checksum) const;

    // The outputs do not tell transmit, receive and flow control options apart, so keep the value
    // of responseType() with them.
    int parseCmdResponseIsotpGetOptions(int &busId, QByteArray &options) const;

private:
    // LIN bus numbers start at 2, so bus 2 is channel 0 and bus 3 is channel 1. A lower bus number
    // gives a negative result, so call this on LIN frames only.
    int linChannel() const { return busId() - 2; }
};
