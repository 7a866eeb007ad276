#pragma once

// The LDF file reader of ldfcore.

#include "ldfcore_global.h"
#include "ldfnetwork.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QRegularExpression;
class QRegularExpressionMatch;

namespace ASAM {
namespace LDF {

class LDFCORE_EXPORT File
{
public:
    File();
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    QString path;         // the path of the last successful load
    LdfNetwork *network;  // created empty by the constructor, owned by the reader
    QString reserved;     // nothing sets or reads it

    // Bounds on what a file may hold. No LIN description a tool writes comes
    // near them (a whole network of 64 frames with 64 signals each is a few
    // hundred kilobytes); they keep a crafted file from taking the memory
    // and time of the program. A file beyond one is refused.
    static constexpr qint64 MaxFileSize = 256 * 1024 * 1024; // as the DBC and FIBEX readers
    static constexpr int MaxLineLength = 1024 * 1024;         // characters of one line
    static constexpr int MaxBlockLength = 16 * 1024 * 1024;   // characters of one gathered section
    // Model objects, weighted by their size (a signal or a frame counts 8, a
    // node, an encoding type or a schedule table 4, an event-triggered frame
    // 4, a schedule entry 2, a value, range, subscriber or signal offset 1).
    // The largest network LIN allows (60 frames of 64 signals, with an
    // encoding type of 64 values for each frame and 16 schedule tables)
    // weighs about 55,000.
    static constexpr int MaxModelWeight = 512 * 1024;

    // Reads the file into the network (without emptying it first: a second
    // load adds to the same network). Returns false, with errorString(),
    // when the file cannot be opened or is beyond a bound above, when a
    // section word is not followed by its '{', when the file ends inside a
    // section (more '{' than '}'), and when nothing in it is LDF (no header,
    // statement or section is recognised). Otherwise true, whatever the
    // sections could not read: the readers are lenient, report what they
    // skip (messages()) and keep what they read.
    bool load(const QString &path);

    // Why the last load failed, beginning with the file's path; empty after
    // a successful one.
    QString errorString() const;
    // What the last load could not read or doubts, in file order, each
    // naming its line ("line 12: no node named "X" existed"): the
    // information messages of the readers ("no node named ...", "no signal
    // named ...", "error encoding type", a frame identifier beyond 0x3F or
    // one that another frame has), text that no entry matched, unknown
    // statements, and the failure, if any. A load that returns true
    // with messages loaded with warnings.
    QStringList messages() const;

    // Section readers, given the statement or gathered block text.
    void parseLinProtocolVersion(QString &text);
    void parseLinLanguageVersion(QString &text);
    void parseBaudrate(QString &text);
    void parseNodes(QString &text);
    void parseSiganals(QString &text);
    void parseFrames(QString &text);
    void parseEventTriggeredFrames(QString &text);
    void parseScheduleTables(QString &text);
    void parseSignalEncodingTypes(QString &text);
    void parseSignalRepresentation(QString &text);
    void parseNodeAttributes(QString &text);
    void parseSignalGroups(QString &text);

private:
    // Hands each entry of body (text[begin, end)) to handle, in order, and
    // notes text that no entry matched; handle returns false to give the
    // section up.
    void readEntries(const QString &text, int begin, int end, const QRegularExpression &entry,
                     const char *section,
                     const std::function<bool(const QRegularExpressionMatch &, int at)> &handle);
    void information(int at, const QString &text);
    void note(int at, const QString &text);
    void fail(const QString &text);
    void tellUnshownMessages();
    // Counts model objects; false (and the load fails) beyond MaxModelWeight.
    bool spend(int weight, int at);
    QString linePrefix(int at) const;
    void dispatchBlock(const char *word, QString &block);

    QStringList m_messages;
    QString m_error;
    QString m_loadingPath;
    // Where each line of the block being read starts: (offset, line number).
    QVector<QPair<int, int>> m_blockLines;
    qint64 m_weight = 0;
    int m_unshownMessages = 0;
};
} // namespace LDF
} // namespace ASAM
