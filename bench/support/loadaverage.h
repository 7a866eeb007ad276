#pragma once

// The machine's load average over the last minute, shown beside a figure:
// a rate measured while other work keeps the cores busy is lower than the
// same code's on an idle machine, and a ratio to a peer run in the same
// process and on the same input is what compares. 0 when it is not known.

#include <QFile>

inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().split(' ').value(0).toDouble();
}
