/*
 * Plays the device side of the configuration protocol: command bytes go in, and settings, reply
 * frames and change marks come out. handle() matches a command against the shared command table,
 * splits its arguments into named fields and passes them on by role, as a set, query or action.
 * Settings live in one store, keyed by scope, channel and setting name, then by entry, then by
 * field name, so a query answers from what the sets left there. A second copy holds what a save
 * command kept and a reboot brings back. The remaining readers turn stored fields into periodic
 * messages and LIN responses.
 */
#include "devicecommandpeer.h"

#include <device/xcmdframe.h>

#include <QSet>

#include <algorithm>
#include <iterator>

namespace {

// Settings the code treats apart from the generic path; the texts must equal the setting names in
// the command table, or the special cases no longer apply.
const QString LinSst = QStringLiteral("linSst");
const QString FlexRayParams = QStringLiteral("flexRayParams");
const QString MessageSetting = QStringLiteral("periodicMessage");
const QString DelaySetting = QStringLiteral("periodicMessageDelay");

// Entry-wide settings: periodic messages and filters are numbered by the
// opcode, slave-table entries by their frame id, screen items by their index.
const QStringList KeyFields{QStringLiteral("index"), QStringLiteral("frameId")};
// As a key in a command this value selects every entry; as the only byte of a slave-table reply it
// marks the end of the table.
const int AllEntries = 0xFF;

// An ISO-TP option block as the device configuration writes it is 4 to 11
// bytes; anything far outside that is not an option block.
const int IsoTpBlockMin = 2;
// Both bounds are inclusive and leave out the lead byte and the op, so handleIsoTpWrite takes
// commands of 4 to 18 bytes.
const int IsoTpBlockMax = 16;

// The LIN frame ids a slave-table entry may carry; 0xFF closes the table in
// the replies and must not name an entry.
const int LinFrameIdMax = 0x3F;
// Data bytes only: the stored response also carries its checksum, so it may be 9 bytes long.
const int LinResponseMax = 8;

// Order of the parameters in the FlexRay read-back replies, after the
// selector byte; the widths are those of the set command. The replies are
// padded to the length the device configuration requires.
const quint8 ClusterLayout[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x17, 0x21, 0x22, 0x23,
                                0x15, 0x18, 0x19, 0x20};
// An id missing here, such as 0x08 or 0x25, is refused by the set as well, since no reply could
// show it.
const quint8 NodeLayout[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09,
                             0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                             0x19, 0x20, 0x21, 0x22, 0x23, 0x24, 0x26};
// flexRayReply takes one off both sizes, because the selector travels as a field of its own.
const int ClusterReplySize = 33; // selector included
const int NodeReplySize = 41;

// Folds every nonzero selector into group 1, so that sets and queries meet in the same two store
// entries.
int flexRaySelector(quint8 selector)
{
    return selector == 0 ? 0 : 1;
}

// Keeps the store to parameters that the read-back also sends.
bool inFlexRayLayout(int selector, quint8 id)
{
    if (selector == 0)
        return std::find(std::begin(ClusterLayout), std::end(ClusterLayout), id) != std::end(ClusterLayout);
    return std::find(std::begin(NodeLayout), std::end(NodeLayout), id) != std::end(NodeLayout);
}

// What the table says about a setting as a whole.
struct SettingShape
{
    // A setting with neither this mark nor a key field holds a single value.
    bool indexed = false;     // entries numbered by the opcode
    QString keyField;         // entries named by this argument field
    // The measure for whether a set command may create an entry or only change one
    // (coversSetting).
    QSet<QString> fullFields; // the fields of its widest set command
};

// Derives how a setting's entries are named from the rows of the command table, once, at the first
// call. Later calls only look up, so the returned reference stays valid; a setting the table does
// not know gets the empty shape.
const SettingShape &settingShape(const QString &setting)
{
    static QHash<QString, SettingShape> shapes;
    if (shapes.isEmpty()) {
        for (const DeviceCommandInfo &row : deviceCommandTable()) {
            if (row.setting.isEmpty())
                continue;
            SettingShape &shape = shapes[row.setting];
            // Rows of every role count here: a query row may have one opcode only while the set
            // row spans many, and the setting is indexed all the same.
            if (row.indexCount > 1)
                shape.indexed = true;
            if (row.role != CommandRole::Set)
                continue;
            QSet<QString> names;
            for (const CommandField &f : row.arguments) {
                // Fields with a fixed value carry nothing the sender chooses, so they do not count
                // towards a complete entry.
                if (f.constant < 0)
                    names.insert(f.name);
                if (KeyFields.contains(f.name))
                    shape.keyField = f.name;
            }
            // Only a larger set replaces the one found, so of two equally wide commands the
            // earlier row decides.
            if (names.size() > shape.fullFields.size())
                shape.fullFields = names;
        }
    }
    static const SettingShape none;
    const auto it = shapes.constFind(setting);
    return it == shapes.constEnd() ? none : *it;
}

// True when the row carries at least the fields of the setting's widest set command. Constant
// fields are counted here too, which does no harm, as extra names do not affect the test.
bool coversSetting(const DeviceCommandInfo &row)
{
    QSet<QString> names;
    for (const CommandField &f : row.arguments)
        names.insert(f.name);
    return names.contains(settingShape(row.setting).fullFields);
}

// handleAction compares the returned address with the matched row, so this must lead to the same
// table rows the matcher hands out.
const DeviceCommandInfo *namedRow(const char *name)
{
    return deviceCommandByName(QString::fromLatin1(name));
}

// High byte first: 01 F4 gives 500. A missing field or one of another width reads as 0.
quint16 readUInt16(const QByteArray &bytes)
{
    return bytes.size() == 2 ? quint16(quint8(bytes.at(0)) << 8 | quint8(bytes.at(1))) : 0;
}

} // namespace

// The factory settings also become the saved ones, so a reboot before any save command has
// something to return to.
DeviceCommandPeer::DeviceCommandPeer(const QString &versionText, const QString &infoText)
    : m_versionText(versionText)
    , m_infoText(infoText)
{
    applyFactoryDefaults();
    m_saved = m_store;
}

// The bit timing defaults depend on the family, so a change rebuilds both the live and the saved
// settings and drops whatever was set before. Calling it with the present value keeps everything.
void DeviceCommandPeer::setCanFd(bool canFd)
{
    if (canFd == m_canFd)
        return;
    m_canFd = canFd;
    applyFactoryDefaults();
    m_saved = m_store;
}

// Looks at the first byte alone; true does not mean that handle() knows the command.
bool DeviceCommandPeer::isCommand(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return false;
    const quint8 first = quint8(pdu.at(0));
    return DeviceFrameHeader::kind(first) == DeviceFrameHeader::DeviceCommand
        || (first & DeviceFrameHeader::ChannelCommand);
}

// Joins the three parts with slashes, so equal setting names on different channels or scopes stay
// apart.
QString DeviceCommandPeer::storeKey(CommandScope scope, int channel, const QString &setting)
{
    return QStringLiteral("%1/%2/%3").arg(int(scope)).arg(channel).arg(setting);
}

// Returns an empty result for a command that is unknown or refused; the sender gets no error
// reply.
DeviceCommandPeer::Result DeviceCommandPeer::handle(const QByteArray &command)
{
    Result result;
    const DeviceCommandMatch match = matchDeviceCommand(command);
    if (!match.info) {
        // Writes of ISO-TP option blocks match no table row and are recognised by their shape
        // instead. They are not answered, so the outcome is not needed here.
        handleIsoTpWrite(command);
        return result;
    }
    Fields fields;
    if (!splitCommandFields(match.info->arguments, match.arguments, fields))
        return result; // the matcher checked this already
    switch (match.info->role) {
    case CommandRole::Set:
        handleSet(match, fields, result);
        break;
    case CommandRole::Query:
        handleQuery(match, fields, result);
        break;
    case CommandRole::Action:
        handleAction(match, fields, result);
        break;
    }
    return result;
}

// Finds which entries a command means: by opcode for indexed settings, by the key field for keyed
// ones. For a single-value setting the selection stays as constructed.
DeviceCommandPeer::EntrySelection DeviceCommandPeer::selectEntries(const DeviceCommandInfo &row,
                                                                   const DeviceCommandMatch &match,
                                                                   const Fields &fields) const
{
    EntrySelection selection;
    const SettingShape &shape = settingShape(row.setting);
    if (shape.indexed) {
        // The queries of periodic messages go to the first opcode and mean all.
        if (row.indexCount > 1)
            selection.key = match.index;
        else
            selection.all = true;
    } else if (!shape.keyField.isEmpty()) {
        const QByteArray key = fields.value(shape.keyField);
        // A command without the key field means all entries, just as 0xFF does.
        if (key.size() != 1 || quint8(key.at(0)) == AllEntries)
            selection.all = true;
        else
            selection.key = quint8(key.at(0));
    }
    return selection;
}

// Checks the values that the field widths cannot rule out. It runs before anything is stored, so a
// refused command leaves the store untouched.
bool DeviceCommandPeer::validSet(const DeviceCommandInfo &row, const Fields &fields) const
{
    if (row.setting == LinSst) {
        const auto id = fields.constFind(QStringLiteral("frameId"));
        // This also refuses 0xFF. A command that has no frame id at all passes, and selectEntries
        // then applies it to the whole table.
        if (id != fields.constEnd() && quint8(id->at(0)) > LinFrameIdMax)
            return false;
        const auto response = fields.constFind(QStringLiteral("dataAndChecksum"));
        // At least one data byte and the checksum, at most eight data bytes and the checksum: 2 to
        // 9 bytes.
        if (response != fields.constEnd()
            && (response->size() < 2 || response->size() > LinResponseMax + 1))
            return false;
    }
    const SettingShape &shape = settingShape(row.setting);
    if (shape.keyField == QLatin1String("index")) {
        const QByteArray index = fields.value(shape.keyField);
        if (index.size() == 1 && quint8(index.at(0)) == AllEntries)
            return false; // 0xFF reads every item back, it cannot name one
    }
    return true;
}

// Merges the command's fields into the selected entries: fields it names are overwritten, the
// others keep their values. The fields come by value because left-out optional ones are filled in
// first.
void DeviceCommandPeer::handleSet(const DeviceCommandMatch &match, Fields fields, Result &result)
{
    const DeviceCommandInfo &row = *match.info;
    // FlexRay parameters are stored one by one under their number, which the generic merge by
    // field name cannot do: each set would overwrite the parameter before it.
    if (row.setting == FlexRayParams) {
        handleFlexRaySet(fields);
        return;
    }
    if (!validSet(row, fields))
        return;
    // An optional field the command leaves out reads as 0: switching every
    // slave-table entry without the enable byte switches them off.
    for (const CommandField &f : row.arguments) {
        if (f.optional && !fields.contains(f.name))
            fields.insert(f.name, QByteArray(f.width, '\0'));
    }

    // The subscript creates the setting when it is missing; without entries it reads the same as
    // an absent one.
    Entries &entries = m_store[storeKey(row.scope, match.channel, row.setting)];
    const EntrySelection selection = selectEntries(row, match, fields);
    const SettingShape &shape = settingShape(row.setting);
    if (selection.all) {
        for (Fields &entry : entries) // switch every slave-table entry
            entry.insert(fields);
    } else {
        auto it = entries.find(selection.key);
        if (it == entries.end()) {
            // A command that changes part of an entry (switch a message, enable
            // a slave response) needs the entry; a complete one makes it.
            const bool keyed = shape.indexed || !shape.keyField.isEmpty();
            // Without this, switching a message that was never defined would leave an entry
            // holding a status but no frame.
            if (keyed && !coversSetting(row))
                return;
            it = entries.insert(selection.key, Fields());
            // Put in before the merge below, so that an enable byte in the command itself still
            // wins.
            if (row.setting == LinSst)
                it->insert(QStringLiteral("enable"), QByteArray(1, '\1')); // a new entry starts enabled
        }
        it->insert(fields);
    }
    // Marks the two settings periodicMessages() is built from; a refused command has returned
    // above without the mark.
    if (row.setting == MessageSetting || row.setting == DelaySetting)
        result.periodicChanged = true;
}

// Answers from the store without changing it. Rows without a setting ask for identity texts,
// FlexRay rows for a whole parameter group, and the others for one or more stored entries.
void DeviceCommandPeer::handleQuery(const DeviceCommandMatch &match, const Fields &fields,
                                    Result &result) const
{
    const DeviceCommandInfo &row = *match.info;
    if (row.setting.isEmpty()) {
        // Identity texts: zero-terminated, as the device's firmware sends them.
        QString text;
        if (row.replyKind == CmdResponseVersion)
            text = m_versionText;
        else if (row.replyKind == CmdResponseInfo)
            text = m_infoText;
        else
            return;
        result.replies.append(buildDeviceReply(row.scope, match.channel, row.replyOp,
                                               text.toLatin1() + '\0'));
        return;
    }
    if (row.setting == FlexRayParams) {
        const QByteArray selector = fields.value(QStringLiteral("selector"));
        if (selector.size() != 1)
            return;
        result.replies.append(buildDeviceReply(row.scope, match.channel, row.replyOp,
                                               flexRayReply(flexRaySelector(quint8(selector.at(0))))));
        return;
    }

    // value() yields an empty table for a setting never stored, where a subscript would have to
    // create it.
    const Entries entries = m_store.value(storeKey(row.scope, match.channel, row.setting));
    const bool indexed = settingShape(row.setting).indexed;
    const EntrySelection selection = selectEntries(row, match, fields);
    auto reply = [&](int key, Fields values) {
        if (row.setting == LinSst) {
            // The length is derived rather than stored: 9 bytes with checksum report 8, and an
            // entry without a response reports 0 instead of -1.
            const int dataLength = qMax(0, values.value(QStringLiteral("dataAndChecksum")).size() - 1);
            values.insert(QStringLiteral("dataLength"), QByteArray(1, char(dataLength)));
        }
        // Indexed settings carry the entry number in the opcode, so entry 3 answers with replyOp +
        // 3; the others answer with replyOp itself.
        const quint8 op = quint8(row.replyOp + (indexed ? key : 0));
        result.replies.append(buildDeviceReply(row.scope, match.channel, op,
                                               joinCommandFields(row.reply, values)));
    };

    if (row.replyShape == ReplyShape::PerEntry) {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            // A key that names no stored entry produces no entry reply.
            if (selection.all || it.key() == selection.key)
                reply(it.key(), it.value());
        }
        // Sent after a query for one entry too, and also when the table is empty.
        if (row.setting == LinSst) // end of the table
            result.replies.append(buildDeviceReply(row.scope, match.channel, row.replyOp,
                                                   QByteArray(1, char(AllEntries))));
        return;
    }
    // A single value: an entry that was never set (an empty filter slot) is
    // not answered.
    const int key = selection.all ? 0 : selection.key;
    const auto it = entries.constFind(key);
    if (it != entries.constEnd())
        reply(key, it.value());
}

// Save, restore and reboot are recognised by their table row, as they concern the whole store; any
// other action that names a setting deletes its selected entries.
void DeviceCommandPeer::handleAction(const DeviceCommandMatch &match, const Fields &fields,
                                     Result &result)
{
    const DeviceCommandInfo &row = *match.info;
    if (&row == namedRow("buildDeviceCmdSave")) {
        m_saved = m_store;
        return;
    }
    if (&row == namedRow("buildDeviceCmdRestore")) {
        // The saved copy stays as it was: a reboot without a save after the restore brings the
        // earlier saved settings back.
        applyFactoryDefaults();
        result.periodicChanged = true;
        return;
    }
    if (&row == namedRow("buildDeviceCmdReboot")) {
        // The notice goes out first; the device comes back with what was saved.
        if (row.replyKind != CmdResponseNone)
            result.replies.append(buildDeviceReply(row.scope, match.channel, row.replyOp,
                                                   joinCommandFields(row.reply, Fields())));
        // Everything set since the last save is lost here, periodic messages included, hence both
        // marks below.
        m_store = m_saved;
        result.rebooted = true;
        result.periodicChanged = true;
        return;
    }
    if (row.setting.isEmpty())
        return;
    const QString key = storeKey(row.scope, match.channel, row.setting);
    const auto it = m_store.find(key);
    if (it == m_store.end())
        return;
    const EntrySelection selection = selectEntries(row, match, fields);
    // The setting itself stays in the store with no entries, so queries find nothing to report.
    if (selection.all)
        it->clear();
    else
        it->remove(selection.key);
    if (row.setting == MessageSetting || row.setting == DelaySetting)
        result.periodicChanged = true;
}

// Stores one parameter, or ignores the command when selector, id or value does not fit. All
// FlexRay settings lie under channel 0.
void DeviceCommandPeer::handleFlexRaySet(const Fields &fields)
{
    const QByteArray selectorByte = fields.value(QStringLiteral("selector"));
    const QByteArray id = fields.value(QStringLiteral("parameterId"));
    const QByteArray value = fields.value(QStringLiteral("value"));
    if (selectorByte.size() != 1 || id.size() != 1)
        return;
    const int selector = flexRaySelector(quint8(selectorByte.at(0)));
    const quint8 parameter = quint8(id.at(0));
    const int width = XCmdFrame::flexRayParamWidth(quint8(selector), parameter);
    // The width must match exactly, since the replies have no lengths and each parameter is found
    // by its position.
    if (width == 0 || value.size() != width || !inFlexRayLayout(selector, parameter))
        return;
    // The key is the id in decimal, so 0x10 is stored as "16"; flexRayReply has to build it the
    // same way.
    m_store[storeKey(CommandScope::FlexRay, 0, FlexRayParams)][selector].insert(
        QString::number(parameter), value);
}

// Puts a group's stored values together in layout order, pads them and wraps them in the reply
// format of the query row.
QByteArray DeviceCommandPeer::flexRayReply(int selector) const
{
    const Fields values = m_store.value(storeKey(CommandScope::FlexRay, 0, FlexRayParams)).value(selector);
    QByteArray parameters;
    auto append = [&](quint8 id) {
        const int width = XCmdFrame::flexRayParamWidth(quint8(selector), id);
        const QByteArray value = values.value(QString::number(id));
        // A parameter never set still takes up its width in zeros, otherwise all those after it
        // would move forward.
        parameters.append(value.size() == width ? value : QByteArray(width, '\0'));
    };
    if (selector == 0) {
        for (quint8 id : ClusterLayout)
            append(id);
    } else {
        for (quint8 id : NodeLayout)
            append(id);
    }
    // Leaves 32 bytes for group 0 and 40 for group 1. Shorter data is padded with zeros; longer
    // data is not cut.
    const int size = (selector == 0 ? ClusterReplySize : NodeReplySize) - 1;
    if (parameters.size() < size)
        parameters.append(QByteArray(size - parameters.size(), '\0'));
    const DeviceCommandInfo *query = namedRow("buildFlexRayCmdGetParamAll");
    Fields reply{{QStringLiteral("selector"), QByteArray(1, char(selector))},
                 {QStringLiteral("parameters"), parameters}};
    return joinCommandFields(query->reply, reply);
}

// The option blocks of the ISO-TP channels are written with the op of their
// query followed by the block; the table lists only the queries.
bool DeviceCommandPeer::handleIsoTpWrite(const QByteArray &command)
{
    if (command.size() < 2 + IsoTpBlockMin || command.size() > 2 + IsoTpBlockMax)
        return false;
    const quint8 first = quint8(command.at(0));
    const quint8 kind = DeviceFrameHeader::kind(first);
    // The channel mark and one of the two ISO-TP kinds are both needed, as this runs for every
    // command the table did not match.
    if (!(first & DeviceFrameHeader::ChannelCommand)
        || (kind != DeviceFrameHeader::IsoTp1 && kind != DeviceFrameHeader::IsoTp2))
        return false;
    const int channel = kind == DeviceFrameHeader::IsoTp2 ? 1 : 0;
    const quint8 op = quint8(command.at(1));
    for (const DeviceCommandInfo &row : deviceCommandTable()) {
        // Looks for the query with the same op whose reply is a single field of width 0, which can
        // take a block of any accepted length.
        if (row.scope != CommandScope::IsoTp || row.op != op || row.role != CommandRole::Query
            || row.setting.isEmpty() || row.reply.size() != 1 || row.reply.first().width != 0)
            continue;
        // The block is kept unparsed under the name of the query's reply field, so the query later
        // returns exactly these bytes.
        m_store[storeKey(row.scope, channel, row.setting)][0].insert(row.reply.first().name,
                                                                      command.mid(2));
        return true;
    }
    return false;
}

// Builds the list anew from the store at each call, switched-off messages included; the caller has
// to look at the on mark.
QVector<DeviceCommandPeer::PeriodicMessage> DeviceCommandPeer::periodicMessages() const
{
    QVector<PeriodicMessage> messages;
    const Entries stored = m_store.value(storeKey(CommandScope::Device, 0, MessageSetting));
    // Delays are set by a command of their own and are joined to the messages by the same entry
    // key.
    const Entries delays = m_store.value(storeKey(CommandScope::Device, 0, DelaySetting));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const Fields &fields = it.value();
        const QByteArray status = fields.value(QStringLiteral("status"));
        const QByteArray header = fields.value(QStringLiteral("busHeader"));
        // An entry lacking its status or bus header cannot form a frame and is left out.
        if (status.size() != 1 || header.size() != 1)
            continue;
        PeriodicMessage message;
        message.slot = it.key();
        // The status byte counts the other way round: 0 means the message is on.
        message.on = status.at(0) == 0;
        message.periodMs = readUInt16(fields.value(QStringLiteral("period")));
        // A message whose delay was never set gets 0.
        message.delayMs = readUInt16(delays.value(it.key()).value(QStringLiteral("delay")));
        message.frame = header + fields.value(QStringLiteral("frameBytes"));
        messages.append(message);
    }
    return messages;
}

// Returns the data bytes with the checksum behind them. An empty result means that the slave does
// not answer: the id is not in the table, or its entry is disabled.
QByteArray DeviceCommandPeer::linSlaveResponse(int channel, quint8 frameId) const
{
    const Entries entries = m_store.value(storeKey(CommandScope::Lin, channel, LinSst));
    const auto it = entries.constFind(frameId);
    if (it == entries.constEnd())
        return QByteArray();
    const QByteArray enable = it->value(QStringLiteral("enable"));
    if (enable.isEmpty() || enable.at(0) == 0)
        return QByteArray();
    return it->value(QStringLiteral("dataAndChecksum"));
}

// True for major versions below 2: 0x13 gives 1 and is classic, 0x20 gives 2 and is not. A set bit
// 7 or a missing version gives false.
bool DeviceCommandPeer::linClassicCluster(int channel) const
{
    const QByteArray version = storedField(CommandScope::Lin, channel, QStringLiteral("linVersion"),
                                           QStringLiteral("version"));
    // Bit 7 marks SAE J2602, bits 6-4 the major LIN version.
    return version.size() == 1 && !(quint8(version.at(0)) & 0x80)
        && ((quint8(version.at(0)) >> 4) & 0x07) < 2;
}

// Reads entry 0, so it suits settings with a single value. A gap at any level, be it setting,
// entry or field, gives an empty array.
QByteArray DeviceCommandPeer::storedField(CommandScope scope, int channel, const QString &setting,
                                          const QString &field) const
{
    return m_store.value(storeKey(scope, channel, setting)).value(0).value(field);
}

// Drops the result, so defaults cause neither replies nor change marks; handleAction sets the mark
// for a restore itself.
void DeviceCommandPeer::applyQuietly(const QByteArray &command)
{
    handle(command);
}

// Factory settings, written with the same commands the program sends, so
// that they go through the same table as everything else.
void DeviceCommandPeer::applyFactoryDefaults()
{
    // Starts from an empty store, so entries without a factory value, such as periodic messages,
    // are gone afterwards. The family mark must be set before, as it picks the timing rows below.
    m_store.clear();
    using F = XCmdFrame;
    applyQuietly(F::buildDeviceCmdSetProtocols(QByteArray::fromHex("5058b0b8e0")));
    applyQuietly(F::buildDeviceCmdSetEthernetAddress(0xC0A8010A, 0xFFFFFF00, 0xC0A80101));
    applyQuietly(F::buildDeviceCmdSetEthernetPort(8000));
    applyQuietly(F::buildDeviceCmdSetFilterMode(0));

    // The 500 kbit/s row of the family's own list: the classic table is
    // laid out for the 75 MHz clock, the CAN FD arbitration table for 40 MHz.
    CanBitTiming nominal;
    int nominalRate = 0;
    // The two families count their rows differently, so the same rate has another index in each
    // table.
    const uint nominalRow = m_canFd ? 2 : 7;
    if (m_canFd) {
        canFdArbitrationBitTimingAt(nominalRow, nominal);
        canFdArbitrationRateAt(nominalRow, nominalRate);
    } else {
        canBitTimingAt(nominalRow, nominal);
        canBaudRateAt(nominalRow, nominalRate);
    }
    // This index is used twice for CAN FD: to look up rate and timing here, and as the row number
    // in the FD options below.
    const uint dataRow = 4;
    CanBitTiming data;
    int dataRate = 0;
    canFdDataBitTimingAt(dataRow, data);
    canFdDataRateAt(dataRow, dataRate);
    // Sample point in tenths of a percent, with one quantum for the sync segment: prs 5, ps1 8 and
    // ps2 2 make 16 quanta, 14 of them before the sample, so 875.
    auto samplePoint = [](const CanBitTiming &t) {
        const int quanta = 1 + t.prs + t.ps1 + t.ps2;
        return quint16(quanta > 0 ? (1 + t.prs + t.ps1) * 1000 / quanta : 0);
    };
    for (int channel = 0; channel < 2; ++channel) {
        applyQuietly(F::buildCanCmdSetBaudRate(channel, nominalRate));
        applyQuietly(F::buildCanCmdSetTransceiver(channel, 0, 0));
        applyQuietly(F::buildCanCmdSetBitTiming(channel, 0, nominal.prs, nominal.ps1, nominal.ps2,
                                                nominal.brp, nominal.sjw, quint32(nominalRate),
                                                samplePoint(nominal), nominal.div8, 0));
        if (m_canFd) {
            applyQuietly(F::buildCanCmdSetFdOptions(channel, 0, 0, quint8(nominalRow), quint8(dataRow)));
            applyQuietly(F::buildCanCmdSetDataBitTiming(channel, 0, data.prs, data.ps1, data.ps2,
                                                        data.brp, data.sjw, quint32(dataRate),
                                                        samplePoint(data), data.div8, 0));
        }
        applyQuietly(F::buildCanCmdSetCanType(channel, 1));

        // Major version 2, so linClassicCluster() is false for both channels until a command sets
        // another version.
        applyQuietly(F::buildLinCmdSetVersion(channel, 0x20));
        applyQuietly(F::buildLinCmdSetBaudRate(channel, 19200));
        applyQuietly(F::buildLinCmdSetChecksumMode(channel, 1));

        // ISO-TP: a tester on 0x7E0, the ECU answering on 0x7E8.
        const char isotp = char(channel ? 0xCC : 0xC4);
        // Lead byte, op, then the option block. These three take the path through
        // handleIsoTpWrite, whose length check their blocks of 4 and 5 bytes meet.
        applyQuietly(QByteArray(1, isotp) + QByteArray::fromHex("06" "0000" "07e8"));
        applyQuietly(QByteArray(1, isotp) + QByteArray::fromHex("07" "00" "07e8" "07ff"));
        applyQuietly(QByteArray(1, isotp) + QByteArray::fromHex("08" "000000" "07e0"));
    }
    // FlexRay parameters start at 0, but both groups exist.
    m_store[storeKey(CommandScope::FlexRay, 0, FlexRayParams)][0];
    // The subscript alone creates the group; its parameters stay absent, and flexRayReply sends
    // them as zeros.
    m_store[storeKey(CommandScope::FlexRay, 0, FlexRayParams)][1];
}
