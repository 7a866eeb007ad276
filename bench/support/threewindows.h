#pragma once

// The windows a user watches our engine's flood in, on CAN 1's root block: a
// trace, a data window listing the flooded message's eight signals and a
// graphic window plotting two of them.

#include "benchdbc.h"

#include <simulation/simulationframe.h>
#include <simulation/xblock.h>
#include <views/mdiwindow.h>

// Opens the three windows on the root block; returns the trace window, or
// null when any of them did not open.
inline MdiWindow *openThreeWindows(XBlock *root)
{
    MdiWindow *trace = root->frame()->createWindow(SimulationFrame::TraceWindowKind, QString());
    MdiWindow *data = root->frame()->createWindow(SimulationFrame::DataWindowKind, QString());
    MdiWindow *graphic = root->frame()->createWindow(SimulationFrame::GraphicWindowKind, QString());
    if (!trace || !data || !graphic)
        return nullptr;
    // Identifier 0x123 is message 35 of the benchmark database.
    for (int s = 0; s < BenchDbc::SignalsPerMessage; ++s)
        data->addSignal(QStringLiteral("Sig35_%1").arg(s), QString());
    graphic->addSignal(QStringLiteral("Sig35_0"), QStringLiteral("CAN1::Message35::Sig35_0"));
    graphic->addSignal(QStringLiteral("Sig35_3"), QStringLiteral("CAN1::Message35::Sig35_3"));
    return trace;
}
