#pragma once

#include <QString>
#include <QStringList>

// One signal of a panel, as the panel hands it to a new form: the frame
// that carries it, its value texts (the value descriptions, or its default
// value alone when it has none; exactly one text gives the numeric editor),
// its unit ("Unitless": none), its physical range and its resolution.
struct PanelSignalInfo
{
    QString frameName;
    QString signalName;
    QStringList values;
    QString unit;
    double minimum = 0.0;
    double maximum = 0.0;
    // The physical value of one raw step: what the slider moves by. 0 where
    // the signal has no such steps (a float signal) or is not known.
    double resolution = 0.0;
};

// The forms call the same record an entry.
using PanelSignalEntry = PanelSignalInfo;
