/*
 * Describes the device's commands as rows of data, and uses those rows to read requests and put
 * replies together. matchDeviceCommand() finds the row, channel and index for raw command bytes,
 * splitCommandFields() turns the field bytes into named values, joinCommandFields() turns values
 * back into bytes, and buildDeviceReply() puts the header and opcode in front. Many settings use
 * one field list for both writing and reading back, so the two layouts stay equal. The first
 * fitting row wins, which makes the order of rows part of the behaviour.
 */
#include "devicecommandtable.h"

#include "xcmdframe.h"

namespace {

// Starting point of the other field makers. It sets name and width and leaves the rest to
// CommandField's own defaults; the width is in bytes.
CommandField field(const char *name, int width = 1)
{
    CommandField f;
    f.name = QString::fromLatin1(name);
    f.width = width;
    return f;
}

// Width 0 marks a field that takes whatever bytes remain, possibly none. It has to be the last in
// its list, since nothing is left for a field behind it.
CommandField rest(const char *name)
{
    return field(name, 0);
}

// A single byte with a fixed value. Splitting demands it and joining writes it, but it never
// appears among the named values.
CommandField constant(const char *name, quint8 value)
{
    CommandField f = field(name);
    f.constant = value;
    return f;
}

// A single byte that may be missing at the end of the input. It belongs last in its list: joining
// skips it when it has no value, and a later field would then move into its place.
CommandField optional(const char *name)
{
    CommandField f = field(name);
    f.optional = true;
    return f;
}

using Fields = QVector<CommandField>;

// Collects one table row through chained calls. The constructor sets the values of a plain command
// without index, selector or reply, so a row in the table spells out only where it differs.
struct RowBuilder
{
    DeviceCommandInfo row;

    RowBuilder(const char *name, CommandScope scope, quint8 op, CommandRole role)
    {
        row.name = QString::fromLatin1(name);
        row.scope = scope;
        row.op = op;
        // A count of 1 makes the row answer to exactly one opcode.
        row.indexCount = 1;
        // Any negative value means no selector; matching tests for 0 and above, as 0x00 is a real
        // selector.
        row.selector = -1;
        row.role = role;
        row.replyKind = CmdResponseNone;
        row.replyShape = ReplyShape::None;
        // Starts as the request's own opcode; replyOp() replaces it.
        row.replyOp = op;
    }
    // Lets the row cover count opcodes in a run, the distance from the first being the entry's
    // index. With 16 from 0x70 the row covers 0x70 to 0x7F.
    RowBuilder &indexed(quint8 count) { row.indexCount = count; return *this; }
    // The byte that must follow the opcode. It is not part of the row's arguments, because
    // matching strips it before the fields are split.
    RowBuilder &selector(quint8 value) { row.selector = value; return *this; }
    RowBuilder &setting(const char *name) { row.setting = QString::fromLatin1(name); return *this; }
    RowBuilder &args(const Fields &fields) { row.arguments = fields; return *this; }
    // Sets kind, fields and shape together, so a row without this call keeps the "no reply" values
    // of the constructor.
    RowBuilder &replies(int kind, const Fields &fields, ReplyShape shape = ReplyShape::Single)
    {
        row.replyKind = kind;
        row.reply = fields;
        row.replyShape = shape;
        return *this;
    }
    RowBuilder &replyOp(quint8 op) { row.replyOp = op; return *this; }
    RowBuilder &note(const char *text) { row.note = QString::fromLatin1(text); return *this; }
    // The implicit conversion lets a finished chain stand directly as an element of the table's
    // initializer list.
    operator DeviceCommandInfo() const { return row; }
};

// The three starters query, set and action differ only in the role they record; matching a command
// does not look at the role.
RowBuilder query(const char *name, CommandScope scope, quint8 op)
{
    return RowBuilder(name, scope, op, CommandRole::Query);
}

RowBuilder set(const char *name, CommandScope scope, quint8 op)
{
    return RowBuilder(name, scope, op, CommandRole::Set);
}

RowBuilder action(const char *name, CommandScope scope, quint8 op)
{
    return RowBuilder(name, scope, op, CommandRole::Action);
}

const CommandScope Dev = CommandScope::Device;
const CommandScope Can = CommandScope::Can;
const CommandScope Lin = CommandScope::Lin;

// Lists the rows in matching order. A row with a selector or with no arguments has to stand before
// a looser row of the same opcode. For example, opcode 0x70 followed by 0x70 asks for the periodic
// messages, but would also pass as a one-byte status for buildDeviceCmdSwitchPeriodicMsg, which
// therefore comes later.
QVector<DeviceCommandInfo> buildTable()
{
    // Serves both the set command and the reply to the query. The fixed part is 4 bytes, so
    // shorter input does not match.
    const Fields periodicMessage{field("status"), field("period", 2), field("busHeader"),
                                 rest("frameBytes")};
    // Travels behind the byte 0xA0 in both directions: as the selector of the set command and as a
    // constant in front of the reply.
    const Fields periodicDelay{field("delay", 2)};
    // The second byte has to be 0x03, or the set command is not recognized. The filter rows cover
    // 15 opcodes from 0xD0, up to 0xDE, which leaves 0xDF to the filter mode.
    const Fields filter{field("enable"), constant("kind", 0x03), field("busHeader"),
                        rest("filterBytes")};
    // Four bytes, shared by both directions of opcode 0x10 and by the reply of 0x11. The set
    // command of 0x11 takes just the first two.
    const Fields canFd{field("fdEnable"), field("brsEnable"), field("arbitrationRow"),
                       field("dataRow")};
    // Fifteen bytes, used for the nominal and the data bit timing alike. There is no open or
    // optional field, so any other size is refused.
    const Fields bitTiming{field("mode"),    field("prs"),     field("ps1"),
                           field("ps2"),     field("brp", 2),  field("sjw"),
                           field("bitRate", 4), field("samplePoint", 2), field("div8"),
                           field("reserved")};
    // Five fixed bytes, then the message bytes up to the end of the command.
    const Fields screenMessage{field("index"), field("cycleTime", 2), field("delayTime", 2),
                               rest("messageBytes")};
    // Five single bytes and four 8-byte values, 37 bytes in total with no slack.
    const Fields screenSignal{field("index"),     field("startBit"),   field("bitLength"),
                              field("byteOrder"), field("valueType"),  field("factor", 8),
                              field("offset", 8), field("rawMinimum", 8),
                              field("rawMaximum", 8)};
    // Widgets and monitor items end with a length-prefixed name; the table
    // keeps that part as one remainder, which the screen parsers read.
    const Fields screenWidget{field("index"), rest("widget")};
    // Sent by the delete commands and the read-back commands, each of which names its entry with
    // this one byte.
    const Fields screenIndex{field("index")};

    // A read-back reply repeats the subcommand that would set the entry, followed by the entry's
    // fields. The query with selector 0x02 is thus answered with 0x00 and a screen message.
    auto screenReply = [](quint8 setSub, const Fields &stored) {
        Fields reply{constant("subCommand", setSub)};
        reply += stored;
        return reply;
    };

    // Reading rows stand before writing rows whose only field is a remainder, because a remainder
    // may be empty: opcode 0xA3 without arguments would otherwise match
    // buildDeviceCmdSetProtocols. In the LIN rows the selector 0xFF comes first for the same
    // reason, so 0x11 with 0xFF means the whole table and not frame id 0xFF.
    return {
        // Device identity and management.
        query("buildDeviceCmdGetVersion", Dev, 0x92)
            .replies(CmdResponseVersion, {rest("text")})
            .note("the firmware version text; the program takes the device family from its "
                  "first word and the version from after its last ':'"),
        query("buildDeviceCmdGetInfo", Dev, 0xA5).replies(CmdResponseInfo, {rest("text")}),
        action("buildDeviceCmdSave", Dev, 0xC0),
        action("buildDeviceCmdRestore", Dev, 0xC1),
        action("buildDeviceCmdReboot", Dev, 0x80).replies(CmdResponseReset, {}),
        query("buildDeviceCmdGetProtocols", Dev, 0xA3)
            .setting("protocols")
            .replies(CmdResponseProtocols, {rest("protocols")}),
        set("buildDeviceCmdSetProtocols", Dev, 0xA3).setting("protocols").args({rest("protocols")}),
        query("buildDeviceCmdGetEthernetAddress", Dev, 0xC5)
            .setting("ethernetAddress")
            .replies(CmdResponseEthernetAddress,
                     {field("address", 4), field("mask", 4), field("gateway", 4), field("dhcp")}),
        set("buildDeviceCmdSetEthernetAddress", Dev, 0xC5)
            .setting("ethernetAddress")
            .args({field("address", 4), field("mask", 4), field("gateway", 4)}),
        query("buildDeviceCmdGetEthernetPort", Dev, 0xC6)
            .setting("ethernetPort")
            .replies(CmdResponseEthernetPort, {field("port", 2)}),
        set("buildDeviceCmdSetEthernetPort", Dev, 0xC6)
            .setting("ethernetPort")
            .args({field("port", 2)}),

        // Periodic messages 0-15: the queries go to opcode 0x70 and bring one
        // reply per defined message, its op 0x70 + n.
        query("buildDeviceCmdGetPeriodicMsgs", Dev, 0x70)
            .selector(0x70)
            .setting("periodicMessage")
            .replies(CmdResponsePeriodicMsg, periodicMessage, ReplyShape::PerEntry)
            .note("one reply per defined message n, op 0x70 + n"),
        query("buildDeviceCmdGetPeriodicMsgDelays", Dev, 0x70)
            .selector(0xA1)
            .setting("periodicMessageDelay")
            .replies(CmdResponsePeriodicMsgDelay,
                     Fields{constant("subCommand", 0xA0)} + periodicDelay, ReplyShape::PerEntry)
            .note("one reply per message n with a delay, op 0x70 + n"),
        set("buildDeviceCmdSetPeriodicMsgDelay", Dev, 0x70)
            .indexed(16)
            .selector(0xA0)
            .setting("periodicMessageDelay")
            .args(periodicDelay),
        action("buildDeviceCmdDeletePeriodicMsg", Dev, 0x70)
            .indexed(16)
            .selector(0x10)
            .setting("periodicMessage")
            .note("removes message n"),
        set("buildDeviceCmdSwitchPeriodicMsg", Dev, 0x70)
            .indexed(16)
            .setting("periodicMessage")
            .args({field("status")})
            .note("changes only the status field of message n: 0 on, 1 off"),
        set("buildDeviceCmdSetPeriodicMsg", Dev, 0x70)
            .indexed(16)
            .setting("periodicMessage")
            .args(periodicMessage),

        // Receive filters 0-14 and the filter mode.
        set("buildDeviceCmdSetFilterMode", Dev, 0xDF).setting("filterMode").args({field("mode")}),
        action("buildDeviceCmdDeleteAllFilters", Dev, 0xD0)
            .selector(0x03)
            .setting("filter")
            .note("removes every filter"),
        query("buildDeviceCmdGetFilter", Dev, 0xD0)
            .indexed(15)
            .selector(0x00)
            .setting("filter")
            .replies(CmdResponseFilter, Fields{constant("subCommand", 0x01)} + filter),
        set("buildDeviceCmdSetFilter", Dev, 0xD0)
            .indexed(15)
            .selector(0x01)
            .setting("filter")
            .args(filter),
        action("buildDeviceCmdDeleteFilter", Dev, 0xD0)
            .indexed(15)
            .selector(0x02)
            .setting("filter")
            .note("removes filter n"),

        // CAN channels.
        query("buildCanCmdGetBaudRate", Can, 0x01)
            .setting("canBaudRate")
            .replies(CmdResponseCanBaudRate, {field("code", 2)}),
        set("buildCanCmdSetBaudRate", Can, 0x01)
            .setting("canBaudRate")
            .args({field("code", 2)})
            .note("also buildCanCmdSetBaudRateRaw; the code is a register code of the "
                  "classic CAN rate table"),
        set("buildCanCmdSetParam02", Can, 0x02).setting("canParam02").args({field("value")}),
        query("buildCanCmdGetTransceiver", Can, 0x04)
            .setting("canTransceiver")
            .replies(CmdResponseCanTransceiver, {field("type"), field("mode")}),
        set("buildCanCmdSetTransceiver", Can, 0x04)
            .setting("canTransceiver")
            .args({field("type"), optional("mode")}),
        query("buildCanCmdGetFdOptions", Can, 0x10)
            .setting("canFd")
            .replies(CmdResponseCanFdOptions, canFd),
        set("buildCanCmdSetFdOptions", Can, 0x10).setting("canFd").args(canFd),
        query("buildCanCmdGetFdEnable", Can, 0x11)
            .setting("canFd")
            .replies(CmdResponseCanFdEnable, canFd)
            .note("answered with the four bytes of the FD options"),
        set("buildCanCmdSetFdEnable", Can, 0x11)
            .setting("canFd")
            .args({field("fdEnable"), field("brsEnable")}),
        query("buildCanCmdGetBitTiming", Can, 0x12)
            .setting("canBitTiming")
            .replies(CmdResponseCanBitTiming, bitTiming),
        set("buildCanCmdSetBitTiming", Can, 0x12).setting("canBitTiming").args(bitTiming),
        query("buildCanCmdGetDataBitTiming", Can, 0x13)
            .setting("canDataBitTiming")
            .replies(CmdResponseCanDataBitTiming, bitTiming),
        set("buildCanCmdSetDataBitTiming", Can, 0x13).setting("canDataBitTiming").args(bitTiming),
        query("buildCanCmdGetCanType", Can, 0x20)
            .setting("canType")
            .replies(CmdResponseCanType, {field("type")}),
        set("buildCanCmdSetCanType", Can, 0x20).setting("canType").args({field("type")}),

        // LIN channels.
        query("buildLinCmdGetVersion", Lin, 0x01)
            .setting("linVersion")
            .replies(CmdResponseLinVersion, {field("version")}),
        set("buildLinCmdSetVersion", Lin, 0x01).setting("linVersion").args({field("version")}),
        query("buildLinCmdGetBaudRate", Lin, 0x02)
            .setting("linBaudRate")
            .replies(CmdResponseLinBaudRate, {rest("bcd")}),
        set("buildLinCmdSetBaudRate", Lin, 0x02)
            .setting("linBaudRate")
            .args({rest("bcd")})
            .note("baud / 100 as packed BCD, at least two bytes"),
        query("buildLinCmdGetChecksumMode", Lin, 0x03)
            .setting("linChecksumMode")
            .replies(CmdResponseLinChecksumMode, {field("mode")}),
        set("buildLinCmdSetChecksumMode", Lin, 0x03)
            .setting("linChecksumMode")
            .args({field("mode")}),
        set("buildLinCmdSetSstEntry", Lin, 0x10)
            .setting("linSst")
            .args({field("frameId"), rest("dataAndChecksum")})
            .note("one entry per frame id; a new entry starts enabled"),
        action("buildLinCmdDeleteAllSst", Lin, 0x11).selector(0xFF).setting("linSst"),
        action("buildLinCmdDeleteSstEntry", Lin, 0x11).setting("linSst").args({field("frameId")}),
        set("buildLinCmdEnableAllSst", Lin, 0x12)
            .selector(0xFF)
            .setting("linSst")
            .args({optional("enable")})
            .note("enable is 1 when given, else 0"),
        set("buildLinCmdEnableSstEntry", Lin, 0x12)
            .setting("linSst")
            .args({field("frameId"), field("enable")}),
        query("buildLinCmdGetSstAll", Lin, 0x13)
            .selector(0xFF)
            .setting("linSst")
            .replies(CmdResponseLinSstEntry,
                     {field("frameId"), field("enable"), field("dataLength"),
                      rest("dataAndChecksum")},
                     ReplyShape::PerEntry)
            .note("one reply per entry, dataLength the number of data bytes; closed by a "
                  "reply whose payload is the single byte FF"),

        // FlexRay: selector 0 cluster, 1 node parameters.
        query("buildFlexRayCmdGetParamAll", CommandScope::FlexRay, 0x03)
            .setting("flexRayParams")
            .args({field("selector")})
            .replies(CmdResponseFlexRayParam, {field("selector"), rest("parameters")})
            .note("the layout of the parameters is the device configuration's"),
        set("buildFlexRayCmdSetParam", CommandScope::FlexRay, 0x03)
            .setting("flexRayParams")
            .args({field("selector"), field("parameterId"), rest("value")})
            .note("value of 1, 2 or 4 bytes by XCmdFrame::flexRayParamWidth; none for an id "
                  "that is not supported"),

        // ISO 15765 transport option blocks over CAN 1 / CAN 2.
        query("buildIsotpCmdGetTxOptions", CommandScope::IsoTp, 0x06)
            .setting("isotpTxOptions")
            .replies(CmdResponseIsotpTxOptions, {rest("options")})
            .note("an option block has at least two bytes"),
        query("buildIsotpCmdGetRxOptions", CommandScope::IsoTp, 0x07)
            .setting("isotpRxOptions")
            .replies(CmdResponseIsotpRxOptions, {rest("options")}),
        query("buildIsotpCmdGetFlowControlOptions", CommandScope::IsoTp, 0x08)
            .setting("isotpFlowControlOptions")
            .replies(CmdResponseIsotpFlowControlOptions, {rest("options")}),

        // On-board screen, keyed by the index field. The read-back commands
        // (index FF for all) are built by the screen configuration.
        set("buildScreenCmdSetMessage", Dev, 0xF0)
            .selector(0x00)
            .setting("screenMessage")
            .args(screenMessage),
        action("buildScreenCmdDeleteMessage", Dev, 0xF0)
            .selector(0x01)
            .setting("screenMessage")
            .args(screenIndex),
        query("screenReadMessages", Dev, 0xF0)
            .selector(0x02)
            .setting("screenMessage")
            .args(screenIndex)
            .replies(CmdResponseScreen, screenReply(0x00, screenMessage), ReplyShape::PerEntry),
        set("buildScreenCmdSetSignal", Dev, 0xF0)
            .selector(0x10)
            .setting("screenSignal")
            .args(screenSignal),
        action("buildScreenCmdDeleteSignal", Dev, 0xF0)
            .selector(0x11)
            .setting("screenSignal")
            .args(screenIndex),
        query("screenReadSignals", Dev, 0xF0)
            .selector(0x12)
            .setting("screenSignal")
            .args(screenIndex)
            .replies(CmdResponseScreen, screenReply(0x10, screenSignal), ReplyShape::PerEntry),
        set("buildScreenCmdSetHotkeyWidget", Dev, 0xF0)
            .selector(0x20)
            .setting("screenHotkey")
            .args(screenWidget),
        query("screenReadHotkeys", Dev, 0xF0)
            .selector(0x22)
            .setting("screenHotkey")
            .args(screenIndex)
            .replies(CmdResponseScreen, screenReply(0x20, screenWidget), ReplyShape::PerEntry),
        set("buildScreenCmdSetCheckboxWidget", Dev, 0xF0)
            .selector(0x30)
            .setting("screenCheckbox")
            .args(screenWidget),
        query("screenReadCheckboxes", Dev, 0xF0)
            .selector(0x32)
            .setting("screenCheckbox")
            .args(screenIndex)
            .replies(CmdResponseScreen, screenReply(0x30, screenWidget), ReplyShape::PerEntry),
        set("buildScreenCmdSetSliderWidget", Dev, 0xF0)
            .selector(0x40)
            .setting("screenSlider")
            .args(screenWidget),
        query("screenReadSliders", Dev, 0xF0)
            .selector(0x42)
            .setting("screenSlider")
            .args(screenIndex)
            .replies(CmdResponseScreen, screenReply(0x40, screenWidget), ReplyShape::PerEntry),
        set("buildScreenCmdSetMonitorItem", Dev, 0xF0)
            .selector(0x80)
            .setting("screenMonitorItem")
            .args(screenWidget),
        query("screenReadMonitorItems", Dev, 0xF0)
            .selector(0x82)
            .setting("screenMonitorItem")
            .args(screenIndex)
            .replies(CmdResponseScreen, screenReply(0x80, screenWidget), ReplyShape::PerEntry),
    };
}

// Compares the size with the smallest and largest total the fields allow, without looking at the
// bytes. A type with an optional mode accepts 1 or 2 bytes.
bool fitsFields(const QVector<CommandField> &fields, int size)
{
    int minimum = 0;
    int maximum = 0;
    bool open = false;
    for (const CommandField &f : fields) {
        // A remainder adds nothing to the minimum and lifts the upper limit.
        if (f.width == 0) {
            open = true;
            continue;
        }
        maximum += f.width;
        if (!f.optional)
            minimum += f.width;
    }
    return size >= minimum && (open || size <= maximum);
}

// Reads bus and zero-based channel from the first byte of a command. On false, scope and channel
// are left as they were, so the caller must not use the scope then.
bool scopeFromHeader(quint8 first, CommandScope &scope, int &channel)
{
    // Compared as a whole byte before the bit test below, since device commands are not sorted by
    // bus kind.
    if (first == DeviceFrameHeader::DeviceCommand) {
        scope = CommandScope::Device;
        channel = 0;
        return true;
    }
    // Without the command bit the byte does not start a channel command, even if its kind names a
    // known bus.
    if (!(first & DeviceFrameHeader::ChannelCommand))
        return false;
    // Classic and FD headers of one CAN channel lead to the same scope and channel, so later steps
    // cannot tell which of them was used.
    switch (DeviceFrameHeader::kind(first)) {
    case DeviceFrameHeader::Can1:
    case DeviceFrameHeader::CanFd1:
        scope = CommandScope::Can;
        channel = 0;
        return true;
    case DeviceFrameHeader::Can2:
    case DeviceFrameHeader::CanFd2:
        scope = CommandScope::Can;
        channel = 1;
        return true;
    case DeviceFrameHeader::Lin1:
        scope = CommandScope::Lin;
        channel = 0;
        return true;
    case DeviceFrameHeader::Lin2:
        scope = CommandScope::Lin;
        channel = 1;
        return true;
    case DeviceFrameHeader::FlexRay:
        scope = CommandScope::FlexRay;
        channel = 0;
        return true;
    case DeviceFrameHeader::IsoTp1:
        scope = CommandScope::IsoTp;
        channel = 0;
        return true;
    case DeviceFrameHeader::IsoTp2:
        scope = CommandScope::IsoTp;
        channel = 1;
        return true;
    default:
        return false;
    }
}

} // namespace

// Built on the first call and constant from then on, so pointers to its rows stay valid while the
// program runs. Initialization of a local static is thread-safe in C++.
const QVector<DeviceCommandInfo> &deviceCommandTable()
{
    static const QVector<DeviceCommandInfo> table = buildTable();
    return table;
}

// Compares exactly, including case, and returns a pointer into the shared table, which the caller
// must not delete. An unknown name gives null.
const DeviceCommandInfo *deviceCommandByName(const QString &name)
{
    for (const DeviceCommandInfo &row : deviceCommandTable()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// Finds the first row whose scope, opcode range, selector and field sizes fit and whose constants
// agree. A device command with opcode 0x73 and the byte 0x10 passes over the rows for 0x70 alone
// and the selector 0xA0, then matches buildDeviceCmdDeletePeriodicMsg with index 3 and empty
// arguments. Without a fitting row, the default match is returned.
DeviceCommandMatch matchDeviceCommand(const QByteArray &command)
{
    DeviceCommandMatch match;
    // Header and opcode are the least a command can have; the arguments may be empty.
    if (command.size() < 2)
        return match;
    // Left without a value on purpose of the check below: it is read only after scopeFromHeader()
    // has set it.
    CommandScope scope;
    int channel = 0;
    if (!scopeFromHeader(quint8(command.at(0)), scope, channel))
        return match;
    const quint8 op = quint8(command.at(1));
    const QByteArray arguments = command.mid(2);
    for (const DeviceCommandInfo &row : deviceCommandTable()) {
        // The opcode must lie in the row's run. Testing for a smaller opcode first means the
        // distance is never negative when it is compared.
        if (row.scope != scope || op < row.op || op - row.op >= row.indexCount)
            continue;
        QByteArray fieldBytes = arguments;
        if (row.selector >= 0) {
            if (arguments.isEmpty() || quint8(arguments.at(0)) != row.selector)
                continue;
            // From here on the selector is gone, from the field check as well as from
            // match.arguments.
            fieldBytes = arguments.mid(1);
        }
        // Only the success of the split matters here and the values are dropped. A caller gets
        // them by splitting match.arguments again with the row's argument list.
        QHash<QString, QByteArray> values;
        if (!splitCommandFields(row.arguments, fieldBytes, values))
            continue;
        match.info = &row;
        match.channel = channel;
        match.index = op - row.op;
        match.arguments = fieldBytes;
        return match;
    }
    return match;
}

// Cuts bytes into named values in field order. The caller's hash is replaced on success and
// untouched on failure. With a type and an optional mode, the single byte 02 yields just the type.
bool splitCommandFields(const QVector<CommandField> &fields, const QByteArray &bytes,
                        QHash<QString, QByteArray> &values)
{
    // Settles the overall size; the loop still has to check where each field falls and what the
    // constants hold.
    if (!fitsFields(fields, bytes.size()))
        return false;
    QHash<QString, QByteArray> result;
    int pos = 0;
    for (const CommandField &f : fields) {
        const int width = f.width == 0 ? bytes.size() - pos : f.width;
        // Too few bytes left for this field. That is fine for an optional one, which ends the
        // list, and an error for a required one.
        if (pos + width > bytes.size()) {
            if (f.optional)
                break;
            return false;
        }
        const QByteArray value = bytes.mid(pos, width);
        pos += width;
        if (f.constant >= 0) {
            // Constants are one byte wide, so the value has a first byte to compare. A mismatch
            // rejects the whole input, which lets matching go on to another row.
            if (quint8(value.at(0)) != f.constant)
                return false;
            continue;
        }
        result.insert(f.name, value);
    }
    // Bytes that no field has taken mean that the list does not describe this input.
    if (pos != bytes.size())
        return false;
    values = result;
    return true;
}

// The reverse of splitting, written in field order. Constants come from the list itself, so the
// caller need not supply them. Names in values that the list does not know are ignored.
QByteArray joinCommandFields(const QVector<CommandField> &fields,
                             const QHash<QString, QByteArray> &values)
{
    QByteArray out;
    for (const CommandField &f : fields) {
        if (f.constant >= 0) {
            out.append(char(f.constant));
            continue;
        }
        const auto it = values.constFind(f.name);
        if (f.width == 0) {
            // A remainder goes out at its stored length, without cutting or padding; when it is
            // missing, nothing is written.
            if (it != values.constEnd())
                out.append(*it);
            continue;
        }
        // A missing required field is filled with zero bytes so that the fields behind it keep
        // their positions. A missing optional one is left out.
        if (it == values.constEnd()) {
            if (!f.optional)
                out.append(QByteArray(f.width, '\0'));
            continue;
        }
        // A stored value of another width is cut or padded at the front,
        // as a number would be.
        QByteArray value = it->right(f.width);
        // For a 2-byte field, a stored 05 becomes 00 05, while 01 02 03 has already been cut to 02
        // 03.
        if (value.size() < f.width)
            value.prepend(QByteArray(f.width - value.size(), '\0'));
        out.append(value);
    }
    return out;
}

// Puts header and opcode in front of a finished payload. The opcode is written as given, so the
// caller adds the index for a numbered entry, and a subcommand byte has to be in the payload
// already. CAN on channel 1 with opcode 0x12 starts with 5C 12.
QByteArray buildDeviceReply(CommandScope scope, int channel, quint8 op, const QByteArray &payload)
{
    // This value stands for the device scope; the other scopes replace it below.
    quint8 header = DeviceFrameHeader::DeviceCommand;
    // Any channel other than 0 counts as the second. The device and FlexRay scopes have one header
    // each and ignore it.
    const bool second = channel != 0;
    switch (scope) {
    case CommandScope::Device:
        break;
    case CommandScope::Can:
        // One header per CAN channel, whether the request came with a classic or an FD header.
        header = second ? 0x5C : 0x54;
        break;
    case CommandScope::Lin:
        header = second ? 0xBC : 0xB4;
        break;
    case CommandScope::FlexRay:
        header = 0xE4;
        break;
    case CommandScope::IsoTp:
        header = second ? 0xCC : 0xC4;
        break;
    }
    QByteArray out;
    out.append(char(header));
    out.append(char(op));
    out.append(payload);
    return out;
}
