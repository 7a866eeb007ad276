/*
 * Writes text to a log file and trims the file after a short write. The caller keeps the cut flag
 * between calls, and nothing here resets it.
 */
#include "wholerecordwrite.h"

#include <QFile>

namespace WholeRecordWrite {

qint64 lastLineEnd(const char *text, qint64 written)
{
    qint64 keep = qMax<qint64>(written, 0);
    // For "ab\ncd" with 5 bytes written, keep stops at 3.
    while (keep > 0 && text[keep - 1] != '\n')
        --keep;
    return keep;
}

qint64 oneRecord(const char *, qint64)
{
    return 0;
}

bool write(QFile *file, const char *text, qint64 size, bool *cut, WholeEnd wholeEnd)
{
    if (*cut)
        return false;
    // Taken before writing, so the trim spares earlier records.
    const qint64 start = file->pos();
    const qint64 written = file->write(text, size);
    if (written == size)
        return true;
    *cut = true;
    // Shrinking a file takes no room on the disk.
    file->resize(start + wholeEnd(text, qMax<qint64>(written, 0)));
    return false;
}

bool write(QFile *file, const QByteArray &text, bool *cut)
{
    return write(file, text.constData(), text.size(), cut);
}

} // namespace WholeRecordWrite
