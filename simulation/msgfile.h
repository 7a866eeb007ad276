#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// The message sender's texts and files. A message is hex text, one device
// frame; anything from the first double quote on is a comment. A message
// file ("Corvane Message File (*.msg)") holds one message a line.
namespace MsgFile {

// A file is read whole into the list: one larger than this is refused (a
// device without an end is read up to it), and so are lines beyond
// MaxEntries; a line longer than MaxLineLength keeps its start.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
constexpr int MaxEntries = 10000;
constexpr int MaxLineLength = 4096;

struct Content
{
    QStringList entries;  // the non-empty lines, simplified
    QString error;        // set when nothing could be read
    int cutLines = 0;     // lines longer than MaxLineLength
    int droppedLines = 0; // non-empty lines past MaxEntries
    bool truncated = false; // stopped after MaxFileSize bytes
};

// Reads an open device line by line. Each line is taken as Latin-1 text up
// to its first NUL byte and simplified (line end removed, white space
// trimmed and collapsed); empty lines are dropped. Any content loads what it
// can.
Content read(QIODevice &device);
// Reads a file whole, then line by line; Content::error names the file and
// the reason when it is no regular file, is too large or a read fails.
Content readFile(const QString &path);

// The message of a text: the part before the first double quote.
QString messagePart(const QString &entry);
// The bytes a message text stands for: white space removed, characters that
// are not hex digits skipped, digits paired from the end (an odd count makes
// the first digit a byte of its own). Empty when the text holds no digit.
QByteArray messageBytes(const QString &text);

} // namespace MsgFile
