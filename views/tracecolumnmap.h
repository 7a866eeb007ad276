#pragma once

#include <QMap>
#include <QString>

// One column a trace table can show: its fixed id, default header and tool tip.
struct TraceColumnInfo
{
    int column = 0;
    QString title;
    QString toolTip;
};

// The process-wide table of trace columns by id. Read-only once built, so the
// GUI thread and the log viewer's worker read it without a lock.
class TraceColumnMap
{
public:
    static const QMap<int, TraceColumnInfo> &entries();
    // The entry of an id; id 0 with empty texts for an id the table lacks.
    static const TraceColumnInfo &entry(int column);
};

// Header of a column id; empty for an id the table lacks.
QString traceColumnTitle(int column);
