#pragma once

#include <QString>
#include <QStringList>

// One signal of a panel, as the panel hands it to a new form: the frame
// that carries it, its value texts (the value descriptions, or its default
// value alone when it has none; exactly one text gives the numeric editor),
// its unit ("Unitless": none) and its physical range.
struct PanelSignalInfo
{
    QString frameName;
    QString signalName;
    QStringList values;
    QString unit;
    double minimum = 0.0;
    double maximum = 0.0;
};

// The forms call the same record an entry.
using PanelSignalEntry = PanelSignalInfo;
