/*
 * Presents the signals of one active message as a table and turns an edit of the raw, physical or
 * symbolic value into a matching raw and physical pair. Row lookups go through entry(), which
 * answers null for a row without a usable signal, and the other methods build on that answer.
 * activeMsgIdxChanged() has to name a valid row before records appear. setData() converts first,
 * writes under the shared mutex and then emits dataChanged, which the dialog uses to encode the
 * payload.
 */
#include "lin_xigbconfigsignalmodel.h"

#include "generatortables.h"
#include "lin_xigbcoding.h"

#include <ldfcore/ldfnetwork.h>
#include <settings/typednumber.h>

#include <QDebug>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

using namespace GeneratorTables;
using LinCoding::rawBits;
using LinCoding::rawDouble;

Lin_XIGBConfigSignalModel::Lin_XIGBConfigSignalModel(int busId, QList<XFrameData> *messages,
                                                     const ASAM::LDF::LdfNetwork *network,
                                                     QObject *parent, QMutex *mutex)
    : GeneratorTableModel(ColumnCount, parent, mutex),
      m_busId(busId),
      m_messages(messages),
      m_network(network)
{
    Q_UNUSED(m_busId)
    Q_UNUSED(m_network)
    buildHeader(&m_horizontalHeader,
                {{tr("Signal Name"), {}},
                 {tr("Signal Parameters"),
                  {tr("Raw Value"), tr("Phy Value"), tr("Symbolic Value"), tr("Unit")}},
                 {tr("Comment"), {}}});
}

Lin_XIGBConfigSignalModel::~Lin_XIGBConfigSignalModel() = default;

// Null covers several cases alike: no message list, no valid active message (m_activeRow starts at
// -1), a row past the message's signals, and a value whose LDF signal is missing. The pointer
// leads into the message's own list, so it must not be kept across a change to that list.
const FrameSignalValue *Lin_XIGBConfigSignalModel::entry(int row) const
{
    if (!m_messages || m_activeRow < 0 || m_activeRow >= m_messages->size())
        return nullptr;
    const QList<FrameSignalValue> &entries = m_messages->at(m_activeRow).signalValues();
    if (row < 0 || row >= entries.size())
        return nullptr;
    const FrameSignalValue &value = entries.at(row);
    return value.signal.ldfSignal() ? &value : nullptr;
}

const ASAM::LDF::LdfSignal *Lin_XIGBConfigSignalModel::signalAt(int row) const
{
    const FrameSignalValue *value = entry(row);
    return value ? value->signal.ldfSignal() : nullptr;
}

int Lin_XIGBConfigSignalModel::tableRowCount() const
{
    // Without an active message the table still shows EmptyRowCount rows, for which entry() is
    // null. A message with 3 signals gives 3 rows, and one with none gives 0 rather than the 8
    // blank ones.
    if (!m_messages || m_activeRow < 0 || m_activeRow >= m_messages->size())
        return EmptyRowCount;
    return m_messages->at(m_activeRow).signalValues().size();
}

QVariant Lin_XIGBConfigSignalModel::cellText(const QModelIndex &index) const
{
    // The pointer is used without a check, so the caller must have made sure that holdsRecord() is
    // true for this row.
    const FrameSignalValue *value = entry(index.row());
    const ASAM::LDF::LdfSignal *signal = value->signal.ldfSignal();
    switch (index.column()) {
    case NameColumn:
        return value->signal.signalName();
    case RawColumn:
        return qulonglong(rawBits(value->rawValue));
    case PhyColumn:
        return value->phyValue;
    case SymbolicColumn: {
        QString text;
        // A raw value without a description shows as "-", the same text the delegate puts first in
        // its combo box, so the editor can find the cell's current text there.
        if (!signal->getValueDescription(rawBits(value->rawValue), text) || text.isEmpty())
            return QStringLiteral("-");
        return text;
    }
    case UnitColumn:
        return repairedUnit(signal->getUnit());
    case CommentColumn:
        return QString();
    default:
        return QVariant();
    }
}

bool Lin_XIGBConfigSignalModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !entry(index.row()))
        return false;
    const int column = index.column();
    if (column != RawColumn && column != PhyColumn && column != SymbolicColumn)
        return false;
    // Text that is no number leaves a number cell as it is.
    const std::optional<double> number = TypedNumber::fromVariant(value);
    // A symbolic value is looked up by its text, so only the raw and physical columns depend on
    // the parsed number.
    if (column != SymbolicColumn && !number)
        return false;
    // The indexes need no further check: entry() above returned a record for this same active row
    // and table row.
    FrameSignalValue &target = (*m_messages)[m_activeRow].signalValues()[index.row()];
    const ASAM::LDF::LdfSignal *signal = target.signal.ldfSignal();

    if (column == RawColumn) {
        const double raw = *number;
        const double physical = signal->rawToPhysicalValue(rawBits(raw));
        QMutexLocker locker(m_mutex);
        target.rawValue = raw;
        target.phyValue = physical;
    } else if (column == PhyColumn) {
        const double physical = *number;
        const quint64 raw = signal->physicalToRawValue(physical);
        qDebug().noquote() << QStringLiteral("set param %1 phyValue = %2")
                                  .arg(index.row())
                                  .arg(physical, 0, 'g', QLocale::FloatingPointShortest);
        {
            QMutexLocker locker(m_mutex);
            // The physical value stays as typed and is not calculated back from the raw one, so
            // the two can differ by what the conversion to an integer loses.
            target.phyValue = physical;
            target.rawValue = rawDouble(raw);
        }
        qDebug().noquote() << QStringLiteral("double %1, quint64 %2")
                                  .arg(target.rawValue, 0, 'g', QLocale::FloatingPointShortest)
                                  .arg(raw);
    } else {
        quint64 raw = 0;
        // Text that matches no description leaves both values as they were, but the edit still
        // counts as handled and dataChanged is emitted below.
        if (signal->getRawValueByDescription(raw, value.toString())) {
            const double physical = signal->rawToPhysicalValue(raw);
            QMutexLocker locker(m_mutex);
            target.rawValue = rawDouble(raw);
            target.phyValue = physical;
        }
    }
    // Each branch has released the mutex by now. The dialog's slot runs directly from this signal
    // and locks the same mutex to encode, so emitting under the lock would deadlock.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags Lin_XIGBConfigSignalModel::recordFlags(const QModelIndex &index) const
{
    const int column = index.column();
    return column != NameColumn && column != UnitColumn ? Qt::ItemIsEditable : Qt::NoItemFlags;
}

void Lin_XIGBConfigSignalModel::activeMsgIdxChanged(int row)
{
    // A full reset is needed because another message can change the number of rows as well as
    // their content. An index outside the list is accepted and leads to the blank rows.
    beginResetModel();
    m_activeRow = row;
    endResetModel();
}
