#pragma once

// The LDF file reader of ldfcore.

#include "ldfcore_global.h"
#include "ldfnetwork.h"

#include <QString>
#include <QStringList>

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

    // Reads the file into the network (without emptying it first: a second
    // load adds to the same network). Returns false when the file cannot be
    // opened, when it ends inside a block (more '{' than '}': reading stops
    // at the end of the file and the unfinished block is not read), and when
    // nothing in it is LDF (no header, statement or section is recognised).
    // Otherwise true, whatever the sections could not read: the readers are
    // lenient, report what they skip (messages()) and keep what they read.
    bool load(const QString &path);

    // Why the last load failed; empty after a successful one.
    QString errorString() const;
    // What the last load could not read, in file order: the information
    // messages of the readers ("no node named ...", "no signal named ...",
    // "error encoding type"), notes on section text that no entry pattern
    // matched, and the failure, if any.
    QStringList messages() const;

    // Section readers, given the statement or gathered block text.
    void parseLinProtocolVersion(QString &text);
    void parseLinLanguageVersion(QString &text);
    void parseBaudrate(QString &text);
    void parseNodes(QString &text);
    void readEntries(const QString &body, const QRegularExpression &entry, const char *section,
                     const std::function<bool(const QRegularExpressionMatch &)> &handle);
    void parseSiganals(QString &text);
    void parseFrames(QString &text);
    void parseEventTriggeredFrames(QString &text);
    void parseScheduleTables(QString &text);
    void parseSignalEncodingTypes(QString &text);
    void parseSignalRepresentation(QString &text);
    void parseNodeAttributes(QString &text);
    void parseSignalGroups(QString &text);

private:
    void information(const QString &text);
    void note(const QString &text);
    void fail(const QString &text);
    void dispatchBlock(QString &block);

    QStringList m_messages;
    QString m_error;
};

} // namespace LDF
} // namespace ASAM
