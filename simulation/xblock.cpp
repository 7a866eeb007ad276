#include "xblock.h"

#include "simulationframe.h"
#include "simulationview.h"

#include <project/iproject.h>

XBlock::XBlock(SimulationView *view, const QString &name, int kind)
    : m_name(name), m_kind(kind), m_interfaceIndex(view ? view->interfaceIndex() : 0)
{
    // Every block here has a box on the view, and so an id.
    if (view && view->project())
        m_blockId = view->project()->allocateBlockId();
}

XBlock::~XBlock()
{
    delete m_frame;
}

void XBlock::setFrame(SimulationFrame *frame)
{
    m_frame = frame;
}

void XBlock::deliverFrame(FrameDataWrapper *wrapper, int mode)
{
    if (!wrapper)
        return;
    if (mode == 0)
        wrapper->rx = true;
    else if (mode == 1)
        wrapper->rx = false;
    emit recvFrame(*wrapper);
}

XRootBlock::XRootBlock(SimulationView *view, const QString &name) : XBlock(view, name, RootBlock)
{
    setFrame(new SimulationRootFrame(this, name));
}

XRealBlock::XRealBlock(SimulationView *view, const QString &name) : XBlock(view, name, RealBlock)
{
    setFrame(new SimulationRealFrame(this, name));
}
