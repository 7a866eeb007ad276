#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

// What the interface device understands, as data: every command that the
// XCmdFrame builders produce, how its arguments are laid out, and what the
// device answers. A peer that plays the device (our bus engine) matches
// incoming commands against this table, stores what a Set row carries under
// its setting, and lays out the reply of a Query row from the stored fields;
// the tests check the builders and the parsers against the same rows.

enum class CommandScope : quint8 {
    Device,  // header 0x08
    Can,     // 0x54 / 0x5C (also 0xD4 / 0xDC)
    Lin,     // 0xB4 / 0xBC
    FlexRay, // 0xE4
    IsoTp,   // 0xC4 / 0xCC
};

enum class CommandRole : quint8 {
    Query,  // reads a setting back; answered with a reply of replyKind
    Set,    // writes a setting
    Action, // does something once (save, reset, delete)
};

enum class ReplyShape : quint8 {
    None,     // nothing comes back
    Single,   // one reply
    PerEntry, // one reply per stored entry of the setting (see the row's note)
};

// One field of a command's arguments or of a reply payload. Fields of the
// same setting carry the same name in the Set rows and in the reply, so the
// reply is the stored fields laid out again.
struct CommandField
{
    QString name;
    int width = 1;        // bytes; 0 = every remaining byte (last field only)
    int constant = -1;    // 0-255: the field always holds this byte
    bool optional = false; // trailing field the command may leave out
};

struct DeviceCommandInfo
{
    QString name;       // the XCmdFrame builder that produces it
    CommandScope scope;
    quint8 op;          // opcode or channel operation; first of an indexed range
    quint8 indexCount;  // > 1: ops op .. op + indexCount - 1, index = received op - op
    int selector;       // -1, or the first argument byte that picks this row
    CommandRole role;
    QString setting;    // what Set writes and Query reads; per channel and index
    QVector<CommandField> arguments; // after op and selector
    int replyKind;      // CmdResponseType of the answer, 0 = none
    ReplyShape replyShape;
    quint8 replyOp;     // op of the reply; for indexed settings the base (+ index)
    QVector<CommandField> reply; // reply payload
    QString note;
};

struct DeviceCommandMatch
{
    const DeviceCommandInfo *info = nullptr;
    int channel = 0;       // 0 or 1 for channel commands
    int index = 0;         // op - info->op
    QByteArray arguments;  // after op and selector
};

// Rows in match order: a row listed earlier wins.
const QVector<DeviceCommandInfo> &deviceCommandTable();
const DeviceCommandInfo *deviceCommandByName(const QString &name);

// The row a command's bytes belong to: the first whose scope, op and
// selector agree and whose argument layout the bytes fit, constants
// included. info is null for an unknown command.
DeviceCommandMatch matchDeviceCommand(const QByteArray &command);

// Arguments split into named fields; constant fields are checked and left
// out. Returns false when the bytes do not fit the layout.
bool splitCommandFields(const QVector<CommandField> &fields, const QByteArray &bytes,
                        QHash<QString, QByteArray> &values);
// The payload laid out from named fields: constants as given, missing fields
// as zero bytes of their width (nothing for a missing remainder or optional
// field).
QByteArray joinCommandFields(const QVector<CommandField> &fields,
                             const QHash<QString, QByteArray> &values);

// A complete reply frame as the device sends it: the header of the row's
// scope and channel with the reply bit (bit 2) set, op, payload.
QByteArray buildDeviceReply(CommandScope scope, int channel, quint8 op, const QByteArray &payload);
