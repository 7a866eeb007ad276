/*
 * Builds the CAN blocks and gives each its messages. Generators and nodes without a database load
 * them from the project, while a database node collects those the DBC says it transmits. Each
 * block creates its own box and hands it to the base class.
 */
#include "xnodeblock.h"

#include "simulationvirtualframe.h"
#include "simulationview.h"

#include <Vector/DBC.h>

#include <QDebug>

XIGBlock::XIGBlock(SimulationView *view, const QString &name, SimulationFrame *box)
    : XVirBlock(view, name, box, GeneratorBlock)
{
}

XCanIGBlock::XCanIGBlock(SimulationView *view, const QString &name, int itemType)
    : XIGBlock(view, name, new SimulationCanIgbFrame(view, this, name, QString(), itemType))
{
    // XIGBlock's constructor loads nothing, so it is done here.
    loadMessages();
}

XCanNodeBlock::XCanNodeBlock(SimulationView *view, const QString &name,
                             const Vector::DBC::Network *network)
    : XVirBlock(view, name, new SimulationCanNodeFrame(view, this, name, QString()), NodeBlock),
      m_network(network)
{
    setUpFromNetwork();
}

void XCanNodeBlock::setUpFromNetwork()
{
    if (!m_network) {
        // Built without its database, the node holds none of its messages:
        // the saved ones stay as they were rather than be written back empty.
        setKeepsSavedEntries();
        return;
    }
    m_node = m_network->findNodeByName(name());
    if (!m_node)
        return;
    // Emptied first, so the list holds only what the database yields.
    clearMessages();
    for (auto it = m_network->messages.cbegin(); it != m_network->messages.cend(); ++it) {
        // With transmitter A and a list of A and B, only A sends the message; with no transmitter,
        // both do.
        const Vector::DBC::Message &message = it.value();
        // The transmitter field wins; the list counts only without it.
        const bool sends = message.transmitter.isEmpty()
                               ? message.transmitters.contains(m_node->name)
                               : message.transmitter == m_node->name;
        if (!sends)
            continue;
        XFrameData frame;
        frame.initFromDbcMessage(message.id, m_network, interfaceIndex(), message.extended);
        addFrame(frame);
    }
    setMessagesEnabled(true, false);
}

XNodeBlock::XNodeBlock(SimulationView *view, const QString &name)
    : XVirBlock(view, name, new SimulationCanNodeFrame(view, this, name, QString()), NodeBlock)
{
    loadMessages();
}
