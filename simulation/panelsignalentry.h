#pragma once

#include <QString>
#include <QStringList>

// One signal of a panel: the frame that carries it, its value
// descriptions (which decide the editor), its unit ("Unitless": none) and
// its physical range.
struct PanelSignalEntry
{
    QString frameName;
    QString signalName;
    QStringList values;
    QString unit;
    double minimum = 0.0;
    double maximum = 0.0;
};
