#include "fr_xigbconfigsignalmodel.h"

#include "generatortables.h"
#include "signalcoding.h"

#include <ASAM/FIBEX.h>

#include <QDebug>

using namespace GeneratorTables;

FR_XIGBConfigSignalModel::FR_XIGBConfigSignalModel(const ASAM::FIBEX::Fibex *fibex,
                                                   QObject *parent)
    : GeneratorTableModel(ColumnCount, parent),
      m_fibex(fibex)
{
    buildHeader(&m_horizontalHeader,
                {{tr("Signal Name"), {}},
                 {tr("Signal Parameters"), {tr("Raw Value"), tr("Phy Value"), tr("Unit")}},
                 {tr("Comment"), {}}});
}

FR_XIGBConfigSignalModel::~FR_XIGBConfigSignalModel() = default;

const FrameSignalValue *FR_XIGBConfigSignalModel::signalEntry(int row) const
{
    if (m_activeRow < 0 || !m_frame || row < 0 || row >= m_frame->signalValues().size())
        return nullptr;
    const FrameSignalValue &entry = m_frame->signalValues().at(row);
    return entry.signal.fibexSignal() ? &entry : nullptr;
}

int FR_XIGBConfigSignalModel::tableRowCount() const
{
    if (m_activeRow < 0 || !m_frame)
        return EmptyRowCount;
    return m_frame->signalValues().size();
}

QVariant FR_XIGBConfigSignalModel::cellText(const QModelIndex &index) const
{
    const FrameSignalValue *entry = signalEntry(index.row());
    const ASAM::FIBEX::FBSignal *signal = entry->signal.fibexSignal();
    switch (index.column()) {
    case NameColumn:
        return entry->signal.signalName();
    case RawColumn:
        return shownRaw(entry->rawValue);
    case PhyColumn: {
        const QString text = signal->getValueDescriptionText(entry->rawValue);
        if (!text.isEmpty())
            return text;
        return entry->phyValue;
    }
    case UnitColumn:
        return repairedUnit(signal->unit);
    case CommentColumn:
        return valueRangeText(signal->minimumPhyValue(false), signal->maximumPhyValue(false));
    default:
        return QVariant();
    }
}

bool FR_XIGBConfigSignalModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int column = index.column();
    if ((column != RawColumn && column != PhyColumn) || !signalEntry(index.row()))
        return false;
    FrameSignalValue &entry = m_frame->signalValues()[index.row()];
    const ASAM::FIBEX::FBSignal *signal = entry.signal.fibexSignal();
    const double number = value.toDouble();
    if (column == RawColumn) {
        entry.rawValue = number;
        entry.phyValue = signal->rawToPhysicalValue(number);
    } else {
        qDebug().noquote() << QStringLiteral("set param %1 phyValue = %2")
                                  .arg(index.row())
                                  .arg(number, 0, 'g', -1);
        entry.phyValue = number;
        entry.rawValue = signal->physicalToRawValue(number);
        qDebug().noquote() << QStringLiteral("double %1, quint64 %2")
                                  .arg(signal->physicalToRawValue(entry.phyValue), 0, 'g', -1)
                                  .arg(entry.rawValue, 0, 'g', -1);
    }
    SignalCoding::storeFibexCurrentValues(*m_frame, index.row());
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags FR_XIGBConfigSignalModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractItemModel::flags(index);
    const bool named = signalEntry(index.row()) != nullptr;
    return cellFlags(index, named && index.column() != NameColumn && index.column() != UnitColumn);
}

void FR_XIGBConfigSignalModel::activeMsgIdxChanged(int row, QSharedPointer<XFrameData> pointer)
{
    beginResetModel();
    m_activeRow = row;
    m_frame = pointer;
    endResetModel();
    emit sigResizeColumn();
}
