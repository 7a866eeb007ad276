#pragma once

#include "projectfilestamp.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Reads a project file in the INI dialect that QSettings writes (sections,
// %-escaped keys, quoted and backslash-escaped values, "@@" for a leading @).
//
// Project files come from other people's machines, so they are not handed to
// QSettings for reading: QSettings turns "@Variant(...)" values into objects
// with QDataStream, and a crafted element count there makes it allocate
// gigabytes. Here such values read as empty text, which is also what the
// store made of them, since it only ever keeps text.
class ProjectFileReader
{
public:
    // Larger files are refused instead of being read into memory whole.
    static constexpr qint64 MaxFileSize = 256 * 1024 * 1024;

    // What one file may hold; a file beyond any of these is refused whole
    // with a message naming the limit, before it can cost minutes or
    // gigabytes. The program never saves a project beyond them (it would
    // not open again). The largest real projects, several nodes on every
    // bus each sending every message of a database of thousands, have some
    // 600,000 entries (a node of an 18,000-message database alone 220,000),
    // keys of well under 100 bytes, values of at most a few kilobytes and
    // some 7 MB of text in all. A file at all the limits at once loads in
    // some 10 s of processor time and 900 MB (bench_projectstore).
    // Section headers and entries together (duplicates count each time).
    static constexpr int MaxEntries = 2000000;
    // One key, and one section name, in bytes as written in the file.
    static constexpr int MaxKeyBytes = 4096;
    // One value, in bytes as written in the file.
    static constexpr int MaxValueBytes = 1024 * 1024;
    // All entries' section names, keys and values together, in bytes as
    // written: what the store keeps in memory grows with this, not with the
    // file size (comments and blank lines cost nothing).
    static constexpr int MaxTextBytes = 64 * 1024 * 1024;

    struct Result
    {
        // Full keys ("section/name", normalised like QSettings keys) and their
        // text values, sorted; a key given twice keeps its last value.
        QMap<QString, QString> values;
        int unreadableLines = 0;   // neither a section, an entry nor a comment
        int nonTextValues = 0;     // stored objects ("@Variant(...)" and such)
        QString error;             // the file could not be read at all, or breaks a limit
        ProjectFileStamp stamp;    // of the bytes read (readFile only)
    };

    static Result readFile(const QString &path);
    static Result parse(const QByteArray &data);

    // "a//b/" -> "a/b", as QSettings treats key paths.
    static QString normalizedKey(const QString &key);
    // Why the file cannot be opened as a project, empty when it can: it must
    // be a readable file holding the project settings every saved project
    // has ("IProject" / "name"). Any other text or binary file is refused,
    // so that it is never bound to a project and overwritten by a save.
    static QString notAProjectReason(const QString &path);
    // Problems worth telling the user about, empty when the file was clean.
    static QString problemText(const Result &result, const QString &path);
};
