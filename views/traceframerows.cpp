/*
 * Builds the column lists, texts and child rows shown beneath a trace frame. The first child is a
 * raw-data row holding the hex lines, and the decoded signals follow as its siblings. The raw row
 * has to be inserted first, since both the signal row numbers and the removal count on it being
 * row 0. Tree changes are wrapped in the model's begin and end calls so that attached views
 * follow.
 */
#include "traceframerows.h"

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <utilbase/base.h>

QList<TraceColumn> traceFrameColumns(int busType)
{
    QList<TraceColumn> columns;
    for (int id : {TraceColTime, TraceColName, TraceColChannel, TraceColId})
        columns.append(TraceColumn(id));
    if (busType == BusFlexRay1)
        columns.append(TraceColumn(TraceColCycle));
    for (int id : {TraceColType, TraceColDir, TraceColDlen, TraceColData, TraceColInfo})
        columns.append(TraceColumn(id));
    return columns;
}

QMap<int, QVariant> traceHeaderCells(const QList<TraceColumn> &columns)
{
    QMap<int, QVariant> headers;
    for (const TraceColumn &column : columns)
        headers.insert(column.column, column.title);
    return headers;
}

QString traceRawDataText(int length)
{
    return QStringLiteral("RAW DATA: length = %1").arg(length);
}

// Offset 32 gives "0x0020: " and the bytes from there; the last line may hold fewer than 16.
QString traceHexLineText(const QByteArray &data, int offset)
{
    return QStringLiteral("0x%1: %2")
        .arg(offset, 4, 16, QLatin1Char('0'))
        .arg(hexByteString(data.mid(offset, 16)));
}

int traceHexLineCount(const QByteArray &data)
{
    // Rounds up: 17 bytes need 2 lines, 16 need 1 and none need 0.
    return (data.size() + 15) / 16;
}

QList<TraceTreeItem *> traceHexLineItems(const QByteArray &data, TraceTreeItem *parent)
{
    QList<TraceTreeItem *> lines;
    lines.reserve(traceHexLineCount(data));
    for (int offset = 0; offset < data.size(); offset += 16)
        lines.append(new TraceTreeItem(QList<QVariant>{traceHexLineText(data, offset)}, parent, RawDataRow));
    return lines;
}

QMap<int, QVariant> traceSignalCells(const QList<TraceColumn> &columns, const QString &name,
                                     const DecodedSignalEntry &entry)
{
    // The description stands alone; a value gets its unit unless that is "-".
    QString value = signalValueText(entry);
    if (entry.description().isEmpty() && entry.unit() != QLatin1String("-"))
        value += QLatin1Char(' ') + entry.unit();
    const quint64 raw = entry.rawBits();
    const QString rawText = Utils::Base::decimalMode ? QString::number(raw) : hexNumberString(raw);

    // Cells are placed by list position, so at least four columns are needed. With
    // traceFrameColumns these are Time, Channel and Id, which stand before the optional Cycle
    // column and so fit every bus type.
    QMap<int, QVariant> cells;
    cells.insert(columns.at(0).column, name);
    cells.insert(columns.at(2).column, value);
    cells.insert(columns.at(3).column, rawText + QLatin1Char(' ') + entry.comment());
    return cells;
}

// Expects an item with a frame and no children yet, because the raw row is announced as row 0.
void TraceFrameTreeModel::insertFrameChildRows(TraceTreeItem *item, const QModelIndex &rowIndex,
                                               const QList<TraceColumn> &columns)
{
    const QByteArray &bytes = item->frame->data;
    beginInsertRows(rowIndex, 0, 0);
    auto *raw = new TraceTreeItem(QList<QVariant>{traceRawDataText(bytes.size())}, item, RawDataRow);
    item->appendChild(raw);
    endInsertRows();

    // The raw row's index is requested only after endInsertRows, when the row is part of the model
    // and can be a parent itself.
    insertHexLineRows(raw, index(0, 0, rowIndex), bytes);
    insertSignalRows(item, rowIndex, item->frame->signalValues, columns);
}

void TraceFrameTreeModel::insertHexLineRows(TraceTreeItem *raw, const QModelIndex &rawIndex,
                                            const QByteArray &bytes)
{
    const int lines = traceHexLineCount(bytes);
    // Without bytes the last row would be -1, which beginInsertRows does not accept.
    if (lines <= 0)
        return;
    beginInsertRows(rawIndex, 0, lines - 1);
    raw->children = traceHexLineItems(bytes, raw);
    endInsertRows();
}

void TraceFrameTreeModel::insertSignalRows(TraceTreeItem *item, const QModelIndex &rowIndex,
                                           const DecodedSignals &values,
                                           const QList<TraceColumn> &columns)
{
    if (values.isEmpty())
        return;
    // Row 0 is the raw row, so three signals take rows 1 to 3.
    beginInsertRows(rowIndex, 1, values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        item->appendChild(new TraceTreeItem(traceSignalCells(columns, it.key(), it.value()), item, SignalRow));
    endInsertRows();
}

// Works from the inside out: first the hex lines under the raw row, then the raw row together with
// the signals. The item must still have its raw row, as child 0 is used without a check.
void TraceFrameTreeModel::removeFrameChildRows(TraceTreeItem *item, const QModelIndex &rowIndex)
{
    TraceTreeItem *raw = item->child(0);
    if (raw->childCount() > 0) {
        beginRemoveRows(index(0, 0, rowIndex), 0, raw->childCount() - 1);
        raw->removeAllChildren();
        endRemoveRows();
    }
    beginRemoveRows(rowIndex, 0, item->childCount() - 1);
    item->removeAllChildren();
    endRemoveRows();
}
