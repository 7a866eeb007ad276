#pragma once

#include "tracecolumn.h"
#include "tracetreeitem.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

// The columns of a trace tree of a bus: the cycle column only for FlexRay.
QList<TraceColumn> traceFrameColumns(int busType);
// The header cells of those columns, for a tree's root item.
QMap<int, QVariant> traceHeaderCells(const QList<TraceColumn> &columns);

// Texts of the child rows an expanded frame row shows.
QString traceRawDataText(int length);
QString traceHexLineText(const QByteArray &data, int offset);
int traceHexLineCount(const QByteArray &data);
// The hex lines of data (16 bytes each) as raw-data rows under parent.
QList<TraceTreeItem *> traceHexLineItems(const QByteArray &data, TraceTreeItem *parent);
// The cells of a decoded-signal row: name, value with unit, raw value with
// the signal's comment.
QMap<int, QVariant> traceSignalCells(const QList<TraceColumn> &columns, const QString &name,
                                     const DecodedSignalEntry &entry);

// Base of the frame trees (live trace and offline log viewer): builds the
// child rows of an expanded frame row and drops them when it collapses,
// telling the view each step. The caller holds its own lock around a call.
class TraceFrameTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using QAbstractItemModel::QAbstractItemModel;

protected:
    // Appends the raw-data row with its hex lines and the signal rows to a
    // frame row that has no children; rowIndex is the row's column 0.
    void insertFrameChildRows(TraceTreeItem *item, const QModelIndex &rowIndex,
                              const QList<TraceColumn> &columns);
    // The hex lines of bytes under the raw-data row raw (at rawIndex).
    void insertHexLineRows(TraceTreeItem *raw, const QModelIndex &rawIndex, const QByteArray &bytes);
    // The signal rows of values after the raw-data row of the frame row item.
    void insertSignalRows(TraceTreeItem *item, const QModelIndex &rowIndex,
                          const DecodedSignals &values, const QList<TraceColumn> &columns);
    // Removes every child row of an expanded frame row, the hex lines first.
    void removeFrameChildRows(TraceTreeItem *item, const QModelIndex &rowIndex);
};
