/*
 * Presents a LIN node's messages as table rows and mirrors changes to the device as commands. An
 * edit enters through setCellText, is written to the record under the mutex by setEditText, and is
 * then announced to the views; a changed data byte also reloads the device's entry. The hooks for
 * enabling, removing and renumbering messages send the matching commands. Loading an entry and
 * enabling it are separate commands, and the project carries both.
 */
#include "lin_xigbconfigmsgmodel.h"

#include "generatortables.h"
#include "xlinblocks.h"

#include <device/hextext.h>
#include <device/xcmdframe.h>
#include <project/databasemanager.h>
#include <project/project.h>

#include <QMutex>

using namespace GeneratorTables;

namespace {

// A LIN frame carries at most 8 data bytes.
constexpr int MaxLinLength = 8;

} // namespace

Lin_XIGBConfigMsgModel::Lin_XIGBConfigMsgModel(Project *project, int busId,
                                               QList<XFrameData> *messages, QObject *parent,
                                               QMutex *mutex, XLinNodeBlock *node)
    : GeneratorMessageModel(ColumnCount, EnableColumn, messages, parent, mutex),
      m_project(project),
      m_busId(busId),
      m_node(node)
{
    // Fetched before the loop below, since sendSstEntry needs the network to find each frame's
    // checksum model.
    m_network = DataBaseManager::instance()->ldfNetwork(busId);
    // The leaves must match the Column enum in order and number: 1 + 3 + 1 + 8 + 1 = 14 columns.
    buildHeader(&m_horizontalHeader,
                {{tr("Message Name"), {}},
                 {tr("Message Parameters"), {tr("Identifier"), tr("Channel"), tr("DataLen")}},
                 {tr("Triggering"), {tr("Enable")}},
                 {tr("Data Field"), byteColumnTitles(8, false)},
                 {tr("Comment"), {}}});

    // The device answers the node's frames from now on, as the table shows
    // them.
    for (int row = 0; row < messageCount(); ++row) {
        const XFrameData &message = m_messages->at(row);
        // The entry is loaded first and its enable state sent after it, also for a disabled
        // message, so the device is told explicitly to keep that one off.
        sendSstEntry(message);
        sendSstEnable(message, message.isEnabled());
    }
}

Lin_XIGBConfigMsgModel::~Lin_XIGBConfigMsgModel() = default;

QVariant Lin_XIGBConfigMsgModel::cellText(const QModelIndex &index) const
{
    const XFrameData &message = m_messages->at(index.row());
    const int column = index.column();
    switch (column) {
    case NameColumn:
        return message.frameName();
    case IdColumn:
        return hexNumberString(message.id());
    case ChannelColumn:
        return message.channelName();
    case LengthColumn:
        return QString::number(message.dataLength());
    case CommentColumn:
        return message.comment();
    default:
        break;
    }
    // Column 7 shows payload byte 7 - 5 = 2.
    if (column >= FirstByteColumn && column <= LastByteColumn)
        return payloadByteText(message, column - FirstByteColumn);
    return QVariant();
}

bool Lin_XIGBConfigMsgModel::setCellText(const QModelIndex &index, const QVariant &value)
{
    const int column = index.column();
    // An identifier edit is handed over whole to setIdentifier; neither the notification nor the
    // reload below runs for it here.
    if (column == IdColumn)
        return setIdentifier(index, value.toString());
    // A refused text ends here, so no view is told of a change and no command goes out.
    if (!setEditText(index, value.toString()))
        return false;
    emit dataChanged(index, index);
    // By now setEditText has released the mutex, so the command is sent without holding it.
    if (column >= FirstByteColumn && column <= LastByteColumn)
        sendSstEntry(m_messages->at(index.row()));
    return true;
}

bool Lin_XIGBConfigMsgModel::setEditText(const QModelIndex &index, const QString &text)
{
    XFrameData &message = (*m_messages)[index.row()];
    const int column = index.column();
    // Refusals are noted here instead of returned at once, so that each path reaches the single
    // unlock() at the end.
    bool accepted = true;

    lock();
    switch (column) {
    case ChannelColumn:
        // Only the LIN channels: the slave send table is a LIN one.
        accepted = XBusFrame::compatibleChannelNames(m_busId).contains(text);
        if (accepted)
            message.setChannelName(text);
        break;
    case LengthColumn: {
        // A stray number would otherwise resize the payload to anything up
        // to 4 GiB; a LIN frame holds at most 8 bytes.
        bool ok = false;
        // toUInt fails on a sign or on letters and leaves ok false. The limit is checked while the
        // value is still unsigned, before the cast to int: " 8 " is accepted, while "9" and "-1"
        // are refused and leave the payload as it was.
        const uint length = text.trimmed().toUInt(&ok);
        accepted = ok && length <= uint(MaxLinLength);
        if (accepted)
            message.resizeData(int(length));
        break;
    }
    case CommentColumn:
        message.setComment(text);
        break;
    default:
        if (column >= FirstByteColumn && column <= LastByteColumn)
            setPayloadByte(&message, column - FirstByteColumn, text);
        else
            accepted = false;
        break;
    }
    unlock();
    return accepted;
}

Qt::ItemFlags Lin_XIGBConfigMsgModel::recordFlags(const QModelIndex &index) const
{
    const int column = index.column();
    if (column == EnableColumn)
        return Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    // The single range relies on CommentColumn following directly after LastByteColumn. The
    // columns before Enable get no flags from here.
    if (column >= FirstByteColumn && column <= CommentColumn)
        return Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

void Lin_XIGBConfigMsgModel::enabledSet(const XFrameData &message, bool on)
{
    sendSstEnable(message, on);
}

void Lin_XIGBConfigMsgModel::messageLeaving(const XFrameData &message)
{
    deleteSstEntry(message);
}

// Loads a complete entry under the message's present identifier and then its enable state, because
// the device keeps entries by identifier and the new one has to be set up from scratch.
void Lin_XIGBConfigMsgModel::messageRenumbered(const XFrameData &message)
{
    sendSstEntry(message);
    sendSstEnable(message, message.isEnabled());
}

void Lin_XIGBConfigMsgModel::allEnabledSet(bool on)
{
    // qAsConst keeps the loop from detaching the list, which would copy it if it were shared.
    for (const XFrameData &message : qAsConst(*m_messages))
        sendSstEnable(message, on);
}

void Lin_XIGBConfigMsgModel::sendSstEntry(const XFrameData &message)
{
    // Without a project there is no way to the device, and the table works on its records alone.
    // The identifier is cut to its low 8 bits, and the same value selects the checksum model.
    if (m_project)
        m_project->sendRawData(
            XCmdFrame::buildLinCmdSetSstEntry(linChannel(), quint8(message.id()), message.dataRef(),
                                              linChecksumModel(m_network, quint8(message.id()))));
}

void Lin_XIGBConfigMsgModel::sendSstEnable(const XFrameData &message, bool enable)
{
    // m_node is a QPointer and turns null when the node is destroyed; the request alone then
    // decides, as it does when no node was given. With a node that is switched off, a request to
    // enable is sent as 0, while the message's own flag stays unchanged.
    const bool on = enable && !(m_node && m_node->isSwitchedOff());
    if (m_project)
        m_project->sendRawData(
            XCmdFrame::buildLinCmdEnableSstEntry(linChannel(), quint8(message.id()), on ? 1 : 0));
}

void Lin_XIGBConfigMsgModel::deleteSstEntry(const XFrameData &message)
{
    if (m_project)
        m_project->sendRawData(XCmdFrame::buildLinCmdDeleteSstEntry(linChannel(), quint8(message.id())));
}

// Removes the device's entries only: the records stay in the list, and sending entry and enable
// state again would restore them. A null list means there is nothing to delete.
void Lin_XIGBConfigMsgModel::deleteSstEntries()
{
    if (!m_messages)
        return;
    for (const XFrameData &message : qAsConst(*m_messages))
        deleteSstEntry(message);
}
