#pragma once

#include <QByteArray>

class QIODevice;

// Reads what an open device holds, but no more than one piece past
// `limit`: the caller refuses the content when it is larger than its
// limit. The buffer grows with what was read; sized to the limit up front,
// every small file would take the whole limit's memory.
QByteArray readAtMost(QIODevice &device, qint64 limit);
