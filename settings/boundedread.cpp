#include "boundedread.h"

#include <QIODevice>

QByteArray readAtMost(QIODevice &device, qint64 limit)
{
    QByteArray content;
    // A file's size is only a hint: it may grow while it is read, and a
    // device or a pipe has none.
    const qint64 hint = device.size();
    if (hint > 0 && hint <= limit)
        content.reserve(int(hint));
    char piece[64 * 1024];
    qint64 got = 0;
    while (content.size() <= limit && (got = device.read(piece, sizeof piece)) > 0)
        content.append(piece, int(got));
    return content;
}
