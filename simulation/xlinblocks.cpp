/*
 * Implements the two LIN blocks of the simulation. A node block fills its list with the frames its
 * node publishes in the LDF, then lays the saved enable flags and data over them, so the list must
 * exist before the settings are read. Once its entries are marked as placed, a device connection
 * writes the list into the device's slave send table, and starting or stopping the node only
 * switches those entries on or off. The schedule table block keeps no data and passes loading and
 * saving on to its box.
 */
#include "xlinblocks.h"

#include "savedkeys.h"
#include "scheduletabledialog.h"
#include "simulationframe.h"
#include "simulationscheduleframe.h"
#include "simulationvirtualframe.h"
#include "simulationview.h"

#include <device/xcmdframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <ldfcore/ldfnetwork.h>

#include <QDebug>

namespace {

// A LIN frame carries at most 8 data bytes; a project file cannot make one
// larger.
constexpr int MaxLinLength = 8;
// A LIN identifier has six bits, so 0 to 63.
constexpr qint64 MaxLinId = 0x3F;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The order matters: loadConfig only updates messages that setUpFromNetwork has put in the list,
// and run first it would find none.
XLinNodeBlock::XLinNodeBlock(SimulationView *view, const QString &name,
                             const ASAM::LDF::LdfNetwork *network)
    : XVirBlock(view, name,
                new SimulationLinNodeFrame(view, this, name, QString()),
                NodeBlock),
      m_network(network)
{
    setUpFromNetwork();
    loadConfig();
}

// Both calls have to stand in this body: by the time the base class destructor runs, m_linMessages
// is already destroyed.
XLinNodeBlock::~XLinNodeBlock()
{
    stopSender();
    deleteFrame();
}

void XLinNodeBlock::setUpFromNetwork()
{
    if (!m_network) {
        qDebug() << "pNetwork is null";
        return;
    }
    // A name the LDF does not know gives null, and the list stays empty.
    m_node = m_network->nodes.value(name());
    if (!m_node)
        return;
    for (const ASAM::LDF::LdfFrame *ldfFrame : m_network->getTxFramesForNode(m_node->name)) {
        if (!ldfFrame)
            continue;
        // Frames start enabled; a saved entry with the same identifier may switch them off in
        // loadConfig.
        XFrameData frame;
        frame.initFromLdfFrame(ldfFrame->id, m_network, interfaceIndex());
        frame.setEnabled(true);
        m_linMessages.append(frame);
    }
}

void XLinNodeBlock::saveConfig()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    // Built without its database, the node holds none of its messages: the
    // saved ones stay as they were rather than be written back empty.
    if (!m_network) {
        noteKeptSavedEntries();
        return;
    }
    node->removeChild(nullptr);
    // Positions count from 1 and go into the entry's name.
    int position = 0;
    for (const XFrameData &message : qAsConst(m_linMessages)) {
        ++position;
        ProjectStoreNode *entry = node->child(
            messageNodeName(QStringLiteral("IGBLin"), interfaceIndex(), number(), position));
        // The identifier and the data are written as hexadecimal, the channel and length as
        // decimal: identifier 42 becomes "2a", the bytes 1 and 255 become "01ff". loadConfig must
        // read them in the same base.
        entry->child(QStringLiteral("id"))->setValue(QString::number(message.id(), 16));
        entry->child(QStringLiteral("channel"))->setValue(QString::number(message.busId()));
        entry->child(QStringLiteral("dlen"))->setValue(QString::number(message.dataLength()));
        entry->child(QStringLiteral("en"))->setValue(boolText(message.isEnabled()));
        entry->child(QStringLiteral("data"))->setValue(QString::fromLatin1(message.dataRef().toHex()));
        entry->child(QStringLiteral("isDb"))->setValue(boolText(!message.dbFrame().isNull()));
        entry->child(QStringLiteral("comment"))->setValue(message.comment());
    }
    setSavedCount(m_linMessages.size());
}

// Entries are matched to the LDF's messages by identifier, not by position, so a changed frame
// order does no harm. An entry whose identifier is no longer published changes nothing.
void XLinNodeBlock::loadConfig()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    qInfo() << "Lin Node Config";
    const QStringList names = savedMessageNames();
    setSavedCount(names.size());
    for (const QString &name : names) {
        SavedKeys saved(node->child(name));
        const auto id = quint32(saved.number("id", 0, MaxLinId, 0, 16));
        const QByteArray data = QByteArray::fromHex(saved.text("data").toLatin1());
        // Measured before anything is stored: 9 bytes count as a problem, and such an entry is
        // reported and skipped as a whole, its enable flag included.
        if (data.size() > MaxLinLength)
            saved.noteProblem(QStringLiteral("data of %1 bytes is more than %2").arg(data.size()).arg(MaxLinLength));
        if (!saved.problem().isEmpty()) {
            SavedMessage read;
            read.problem = saved.problem();
            takeSavedMessage(read, name);
            continue;
        }
        for (XFrameData &message : m_linMessages) {
            if (message.id() != id)
                continue;
            message.setEnabled(saved.flag("en"));
            message.setData(data);
            // The signal table shows what the restored bytes carry, not the
            // LDF's initial values the message was built with.
            for (int position = 0; position < message.signalValues().size(); ++position)
                message.decodeLdfSignal(position);
            break;
        }
    }
}

namespace {

// The device's LIN channel of the slave send table: 0 for LIN 1, 1 for
// LIN 2.
int linChannelOf(int interfaceIndex)
{
    return interfaceIndex - BusLin1;
}

} // namespace

// The window places every entry as answers() says: a disabled node keeps
// them off from the start.
void XLinNodeBlock::setSlaveEntriesPlaced(bool placed)
{
    m_slaveEntriesPlaced = placed;
}

// The flag has to change before switchSlaveEntries, because answers() reads it, and the signal
// goes out last so that listeners find the new state.
void XLinNodeBlock::start()
{
    XVirBlock::start();
    m_switchedOff = false;
    switchSlaveEntries();
    emit sigSwitchedOff(false);
}

// With the flag set, answers() is false for every message, so all entries are switched off. The
// messages keep their own enable flags, from which the next start() restores the entries.
void XLinNodeBlock::stop()
{
    XVirBlock::stop();
    m_switchedOff = true;
    switchSlaveEntries();
    emit sigSwitchedOff(true);
}

// Sends one command per message. With one message enabled and one disabled, a running node sends 1
// and 0, a switched-off node 0 and 0.
void XLinNodeBlock::switchSlaveEntries()
{
    if (!m_slaveEntriesPlaced)
        return;
    for (const XFrameData &message : qAsConst(m_linMessages)) {
        sendToDevice(XCmdFrame::buildLinCmdEnableSstEntry(linChannelOf(interfaceIndex()),
                                                          quint8(message.id()), answers(message) ? 1 : 0));
    }
}

// Writes each entry with its current data and the checksum model found for its identifier.
void XLinNodeBlock::onDevConnectedInternal()
{
    if (!m_slaveEntriesPlaced)
        return;
    for (const XFrameData &message : qAsConst(m_linMessages)) {
        const quint8 id = quint8(message.id());
        sendToDevice(XCmdFrame::buildLinCmdSetSstEntry(linChannelOf(interfaceIndex()), id,
                                                       message.dataRef(),
                                                       linChecksumModel(m_network, id)));
    }
    // Comes after the loop, since it switches the entries just written; it also keeps a
    // switched-off node silent on a newly connected device.
    switchSlaveEntries();
}

// Without a project the command is dropped.
void XLinNodeBlock::sendToDevice(const QByteArray &command)
{
    if (project())
        project()->sendRawData(command);
}

XScheduleTableBlock::XScheduleTableBlock(SimulationView *view, const QString &name)
    : XVirBlock(view, name, new SimulationScheduleFrame(view, this, name, QString()),
                ScheduleTableBlock)
{
    // The table sends through its LIN master; the block's cyclic sender has
    // nothing to send and sleeps.
    setTimerState(XSendWorker::Stopped);
}

// Null when the block's frame is missing or of another type, so callers have to check.
ScheduleTableDialog *XScheduleTableBlock::dialog() const
{
    auto *box = qobject_cast<SimulationScheduleFrame *>(frame());
    return box ? box->dialog() : nullptr;
}

void XScheduleTableBlock::loadConfig()
{
    if (SimulationFrame *box = frame())
        box->loadConfig();
}

// The box does the writing and is given the block's number for it.
void XScheduleTableBlock::saveConfig()
{
    if (auto *box = qobject_cast<SimulationScheduleFrame *>(frame()))
        box->saveScheduleConfig(number());
}
