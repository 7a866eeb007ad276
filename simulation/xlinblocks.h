#pragma once

#include <simulation/xblock.h>

#include <QList>

namespace ASAM {
namespace LDF {
class LdfNetwork;
class LdfNode;
} // namespace LDF
} // namespace ASAM

class ScheduleTableDialog;

// A node of the channel's LDF. The master's schedule decides when its
// frames are on the bus, so its sender never sends: the frames it publishes
// are kept in linMessages (its own copies, with the LDF's initial data) for
// the LIN generator dialog to edit, not in the block's message list.
class XLinNodeBlock : public XVirBlock
{
    Q_OBJECT

public:
    XLinNodeBlock(SimulationView *view, const QString &name, const ASAM::LDF::LdfNetwork *network);
    // The frame's generator window reads linMessages as it goes: the frame
    // is deleted before the list.
    ~XLinNodeBlock() override;

    const ASAM::LDF::LdfNetwork *network() const { return m_network; }
    const ASAM::LDF::LdfNode *node() const { return m_node; }
    // GUI thread only.
    QList<XFrameData> &linMessages() { return m_linMessages; }

    // Only the enable flag and the data of messages whose identifier the
    // LDF still publishes come back.
    void loadConfig() override;
    void saveConfig() override;

    // The node's generator window keeps its messages in the device's slave
    // send table while it exists, and says so here.
    void setSlaveEntriesPlaced(bool placed);
    bool slaveEntriesPlaced() const { return m_slaveEntriesPlaced; }
    // Disable switches the node's slave responses off in the device, Enable
    // switches on those the table shows enabled: a disabled node answers
    // nothing, whatever its window's Enable boxes say.
    void start() override;
    void stop() override;
    bool isSwitchedOff() const { return m_switchedOff; }
    // Whether the device answers the message's header: the node switched
    // on and the message enabled.
    bool answers(const XFrameData &message) const { return message.isEnabled() && !m_switchedOff; }
    // A device connected anew holds no slave response: they go in again.
    void onDevConnectedInternal() override;

signals:
    // The box switched the node off (true) or on (false).
    void sigSwitchedOff(bool off);

private:
    void setUpFromNetwork();
    void switchSlaveEntries();
    void sendToDevice(const QByteArray &command);

    const ASAM::LDF::LdfNetwork *m_network;
    const ASAM::LDF::LdfNode *m_node = nullptr;
    QList<XFrameData> m_linMessages;
    bool m_slaveEntriesPlaced = false;
    bool m_switchedOff = false;
};

// The engine-side object of a channel's LIN schedule table box; the box's
// dialog, model and thread drive the bus. It keeps no settings.
class XScheduleTableBlock : public XVirBlock
{
    Q_OBJECT

public:
    XScheduleTableBlock(SimulationView *view, const QString &name);

    ScheduleTableDialog *dialog() const;

    void loadConfig() override;
    void saveConfig() override;
};
