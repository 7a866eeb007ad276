#pragma once

#include "udsdataservices.h"
#include "udswritedidsfunctionblock.h"

#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// Reading DID lists from CSV files, without a widget. A line that holds a
// double quote is split at every "," sequence (the quoted form the read-DID
// export writes) and its first field loses the opening quote; any other line
// is split at every comma. The first field is a hexadecimal number of up to
// 32 bits, with or without 0x; its low 16 bits are the DID. Lines whose
// first field is no such number (headers, empty lines) are skipped.
namespace DidCsv {

// A DID list file is read whole before it is parsed: a list of thousands
// of DIDs, each with its data, stays far below this.
const qint64 MaxFileBytes = 64 * 1024 * 1024;

// Longer lines are never held whole: the reader drops them as it reads.
// A write-DID record's data (at most 0xFFFF bytes, typed as spaced hex)
// fits well below this.
const int MaxLineBytes = 256 * 1024;

QStringList splitLine(const QString &line);
// The DID of a line's first field; false when it is no hex number.
bool didOfField(const QString &field, quint16 *did);
// A read-DID line: its DID (the other fields are not read).
bool readDidLine(const QString &line, quint16 *did);
// A write-DID line: the DID and the second field read as hex bytes (every
// quote removed first in a quoted line). A line without a second field is
// no record: writing nothing to a DID is never what such a file means.
bool writeDidLine(const QString &line, DataIdentifierRecord *record);

struct LineStats
{
    int lines = 0;
    int skipped = 0;   // lines that gave no DID, too long ones included
    int overlong = 0;  // lines longer than MaxLineBytes
};

struct ReadDidList
{
    QList<DidEntry> entries;
    LineStats stats;
};

struct WriteDidList
{
    QList<DataIdentifierRecord> records;
    LineStats stats;
};

ReadDidList readReadDids(QIODevice &device);
WriteDidList readWriteDids(QIODevice &device);

} // namespace DidCsv
