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

private:
    void setUpFromNetwork();

    const ASAM::LDF::LdfNetwork *m_network;
    const ASAM::LDF::LdfNode *m_node = nullptr;
    QList<XFrameData> m_linMessages;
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
