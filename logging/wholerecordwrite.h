#pragma once

#include <QByteArray>
#include <QIODevice>

class QFile;

// How the log writers that write through a QFile hand their records to it:
// the file is opened unbuffered, so that what write() returns is what the
// file holds, and it is given whole records only. A write cut short (the
// disk full, a size limit) is cut back to the end of the last whole record
// it holds, and nothing more goes to that file: a reader never finds a
// record that lost its tail, nor records after a gap that would hide it.
namespace WholeRecordWrite {

constexpr QIODevice::OpenMode fileMode = QIODevice::WriteOnly | QIODevice::Unbuffered;
// Records gather in memory and reach the file in blocks of about this size,
// and at every flush.
constexpr int blockSize = 64 * 1024;

// Where the last whole record among the first `written` bytes of text ends.
using WholeEnd = qint64 (*)(const char *text, qint64 written);
// Records that are lines: after the last line end.
qint64 lastLineEnd(const char *text, qint64 written);
// A text that is one record: whole only when all of it was written.
qint64 oneRecord(const char *text, qint64 written);

// Hands text, whole records from the file's position on, to the file; false
// when the file was cut before (*cut set: nothing is written) or took only
// part of it (then cut back as wholeEnd says, and *cut is set).
bool write(QFile *file, const char *text, qint64 size, bool *cut,
           WholeEnd wholeEnd = lastLineEnd);
bool write(QFile *file, const QByteArray &text, bool *cut);

} // namespace WholeRecordWrite
