#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

// Every file a user or a project names is looked at before it is read: a
// FIFO would block the opening thread for good, a device such as /dev/zero
// never ends, and a file far beyond what its format can hold only costs
// memory and time before it is refused anyway.

// Why `path` cannot be read as a file of at most `sizeLimit` bytes (a
// negative limit: any size), or an empty text when it can. A link to a
// regular file is a regular file.
QString regularFileProblem(const QString &path, qint64 sizeLimit);

// Opens `path` into `file` for reading when it is a regular file within
// `sizeLimit`; returns the reason otherwise, with `file` closed. The check
// is made again on the opened file, and the open itself cannot block, so a
// FIFO put in the path's place after the first look is still refused.
QString openRegularFile(QFile &file, const QString &path, qint64 sizeLimit,
                        QIODevice::OpenMode mode = QIODevice::ReadOnly);

struct FileContent
{
    QByteArray bytes;
    QString error;  // empty when `bytes` is the whole file
    bool ok() const { return error.isEmpty(); }
};

// The whole of a regular file within `sizeLimit`, or the reason it cannot
// be had: not a regular file, too large, or a read that failed part-way
// (a failed read is never taken for the end of the file).
FileContent readRegularFile(const QString &path, qint64 sizeLimit,
                            QIODevice::OpenMode mode = QIODevice::ReadOnly);

// Reads what an open device holds, but no more than one piece past
// `limit`: the caller refuses the content when it is larger than its
// limit. The buffer grows with what was read; sized to the limit up front,
// every small file would take the whole limit's memory. A read that fails
// stops the reading and, when `error` is given, is described there.
QByteArray readAtMost(QIODevice &device, qint64 limit, QString *error = nullptr);

// Why the reads of `device` failed, or an empty text. A loop that reads
// line by line stops alike at the end and at a failed read; a file keeps
// its read error, and this tells the two apart.
QString readFailure(const QIODevice &device);

// "12.5 MB"-style size for messages about limits.
QString fileSizeText(qint64 bytes);
