#pragma once

#include "generatortables.h"

#include <device/xframedata.h>

#include <QDebug>
#include <QString>
#include <QVariant>

// The columns of the CAN and FlexRay signal tables, which both models
// name as their own.
class SignalTableColumns
{
public:
    enum Column {
        NameColumn = 0,
        RawColumn = 1,
        PhyColumn = 2,
        UnitColumn = 3,
        CommentColumn = 4,
        ColumnCount = 5,
    };
};

// What the CAN and FlexRay signal tables share besides their columns: the
// texts their cells show and the setting of a signal entry by raw or
// physical value. Signal is the database's signal (DBC or FIBEX); both
// answer the same calls.
namespace SignalTableCells {

// The text of a cell in column. describe(raw) gives the value description
// of a raw value, empty for none: the physical cell shows it in place of
// the number.
template <typename Signal, typename Describe>
QVariant text(int column, const FrameSignalValue &entry, const Signal *signal, Describe describe)
{
    switch (column) {
    case SignalTableColumns::NameColumn:
        return entry.signal.signalName();
    case SignalTableColumns::RawColumn:
        return GeneratorTables::shownRaw(entry.rawValue);
    case SignalTableColumns::PhyColumn: {
        const QString description = describe(entry.rawValue);
        if (!description.isEmpty())
            return description;
        return entry.phyValue;
    }
    case SignalTableColumns::UnitColumn:
        return GeneratorTables::repairedUnit(signal->unit);
    case SignalTableColumns::CommentColumn:
        return GeneratorTables::valueRangeText(signal->minimumPhyValue(false),
                                               signal->maximumPhyValue(false));
    default:
        return QVariant();
    }
}

// Sets entry to number, a raw value in the raw column and a physical one
// otherwise; the other value follows through signal's conversion.
template <typename Signal>
void setValue(FrameSignalValue *entry, const Signal *signal, int column, double number)
{
    if (column == SignalTableColumns::RawColumn) {
        entry->rawValue = number;
        entry->phyValue = signal->rawToPhysicalValue(number);
    } else {
        entry->phyValue = number;
        entry->rawValue = signal->physicalToRawValue(number);
    }
}

// Logs a physical value set into row of a signal table, and the raw value
// it gave.
template <typename Signal>
void tracePhysical(int row, const Signal *signal, double physical, double raw)
{
    qDebug().noquote() << QStringLiteral("set param %1 phyValue = %2").arg(row).arg(physical, 0, 'g', -1);
    qDebug().noquote() << QStringLiteral("double %1, quint64 %2")
                              .arg(signal->physicalToRawValue(physical), 0, 'g', -1)
                              .arg(raw, 0, 'g', -1);
}

} // namespace SignalTableCells
