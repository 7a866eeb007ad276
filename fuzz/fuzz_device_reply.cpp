// Any reply the device sends must classify, word and parse without reading
// past its payload; any command bytes must match a table row or none.
#include <device/devicecommandtable.h>
#include <device/xcmdframe.h>

#include <cstdint>

// The same bytes serve twice: first as a reply given to every parser in turn, then as a command
// looked up in the table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const XCmdFrame frame(bytes);
    (void)frame.responseType();
    (void)frame.responseText(CmdResponseAny);

    // These only receive output. Several parsers reuse the same ones, and nothing below reads them
    // back, so a parser that refuses the reply may leave them unset.
    int n, index, bus, channel, baud;
    bool enabled;
    quint8 b1, b2, b3, b4, b5, b6, b7, b8, b9, b10;
    quint16 w1, w2, w3;
    quint32 d1;
    quint64 q1, q2;
    qint32 s1, s2, s3;
    qint8 s8;
    qint16 s16;
    double f1, f2;
    QByteArray a1;
    // No call is guarded by the response type or by an earlier result, so each parser also meets
    // replies of other kinds, cut short or empty, and must check the length itself.
    frame.parseCmdResponsePeriodicMsg(n, enabled, w1, b1, a1);
    frame.parseCmdResponsePeriodicMsgDelay(n, w1);
    frame.parseCmdResponseFilter(b1, a1);
    frame.parseCmdResponseDeviceGetEthernetAddress(s1, s2, s3, s8);
    frame.parseCmdResponseDeviceGetEthernetPort(s16);
    frame.parseCmdResponseScreenMessage(index, w1, w2, b1, a1);
    frame.parseCmdResponseScreenSignal(index, b1, b2, b3, b4, f1, f2, q1, q2);
    frame.parseCmdResponseScreenHotkeyWidget(index, b1, b2, b3, b4, a1, q1);
    frame.parseCmdResponseScreenCheckboxWidget(index, b1, b2, b3, b4, a1, q1, q2);
    frame.parseCmdResponseScreenSliderWidget(index, b1, b2, b3, b4, a1, b5, q1);
    frame.parseCmdResponseScreenMonitorItem(index, b1, b2, b3, b4, b5, f1, f2, d1, b6, a1);
    frame.parseCmdResponseCanGetBaudRate(b1, bus, w1);
    frame.parseCmdResponseCanGetTransceiver(bus, b1, b2);
    frame.parseCmdResponseCanGetFdOptions(b1, bus, b2, b3, b4, b5);
    frame.parseCmdResponseCanGetFdEnable(b1, bus, b2, b3);
    frame.parseCmdResponseCanGetBitTiming(b1, bus, b2, b3, b4, b5, w1, b6, d1, w3, b7, b8);
    frame.parseCmdResponseCanGetCanType(bus, b1);
    frame.parseCmdResponseLinGetVersion(channel, b1);
    frame.parseCmdResponseLinGetBaudRate(channel, baud);
    frame.parseCmdResponseLinGetChecksumMode(channel, b1);
    frame.parseCmdResponseLinGetSstEntry(channel, b1, b2, b9, a1, b10);
    frame.parseCmdResponseIsotpGetOptions(bus, a1);
    // The second argument of copyDataTo is the array's size; change both together. The reply may
    // hold fewer or more than 16 bytes.
    quint8 list[16];
    frame.copyDataTo(list, 16);

    // A null info means no row matched, and then there is no layout to split by.
    const DeviceCommandMatch match = matchDeviceCommand(bytes);
    if (match.info) {
        QHash<QString, QByteArray> fields;
        // Splitting must come first: it fills the hash that the join then takes its reply fields
        // from.
        splitCommandFields(match.info->arguments, match.arguments, fields);
        (void)joinCommandFields(match.info->reply, fields);
    }
    return 0;
}
