#pragma once

#include "tracecolumnmap.h"

#include <project/framedata.h>

#include <QString>
#include <QVariant>

// Ids of the trace cells; the order on screen is each model's own list.
enum TraceColumnId : int {
    TraceColTime = 0,
    TraceColChannel = 1,
    TraceColId = 2,
    TraceColName = 3,
    TraceColType = 4,
    TraceColDir = 5,
    TraceColDlen = 6,
    TraceColData = 7,
    TraceColInfo = 8,
    TraceColCycle = 9,
};

// One column of a trace table: its id and header text.
class TraceColumn
{
public:
    // An empty title takes the column's default header.
    TraceColumn(int column, const QString &title = QString());

    int column;
    QString title;
};

// The value of a decoded signal as text, as the trace's signal rows and the
// data window show it: the value description when the database has one for
// the value, else the physical value with the digits it was decoded with
// (12.9 reads 12.9); without either, the physical value's shortest digits.
QString signalValueText(const DecodedSignalEntry &entry);

// The text of one trace cell; an invalid value for an id outside 0-9.
QVariant traceCellData(int column, const FrameData &record, bool rx);
QVariant traceCellData(int column, const FrameDataWrapper &frame);

// The key of the per-frame statistics: the identifier, and for FlexRay
// (bus type 4) the slot in the upper half with base cycle and repetition.
quint64 frameInfoKey(int busType, quint32 id, quint32 baseCycle, quint32 repetition);
// Display text of a key; matches the identifier cell of the same frame.
QString frameInfoKeyText(bool flexRay, quint32 id, quint32 baseCycle, quint32 repetition);

// Reads an identifier typed by a user: upper-cased, "0X" or "X" hexadecimal,
// "B" binary, else decimal; no valid digits read as 0; the low 32 bits count.
quint32 parseIdNumber(const QString &text);

// Reads one identifier entry, plain ("0x123") or FlexRay ("0x21 [ 1, 4]").
// kind becomes 1 for the FlexRay form; false when its brackets do not hold
// exactly two numbers.
bool parseIdFilterText(const QString &text, quint32 *id, quint8 *baseCycle, quint8 *repetition,
                       int *kind);
