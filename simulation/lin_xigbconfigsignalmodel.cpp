#include "lin_xigbconfigsignalmodel.h"

#include "generatortables.h"
#include "lin_xigbcoding.h"

#include <ldfcore/ldfnetwork.h>

#include <QColor>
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
    : QAbstractTableModel(parent),
      m_busId(busId),
      m_messages(messages),
      m_network(network),
      m_mutex(mutex)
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

int Lin_XIGBConfigSignalModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (!m_messages || m_activeRow < 0 || m_activeRow >= m_messages->size())
        return EmptyRowCount;
    return m_messages->at(m_activeRow).signalValues().size();
}

int Lin_XIGBConfigSignalModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant Lin_XIGBConfigSignalModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::UserRole)
        return QVariant::fromValue(static_cast<QObject *>(const_cast<QStandardItemModel *>(&m_horizontalHeader)));
    if (role == Qt::UserRole + 1)
        return QVariant::fromValue(static_cast<QObject *>(const_cast<QStandardItemModel *>(&m_verticalHeader)));
    if (!index.isValid())
        return QVariant();
    const FrameSignalValue *value = entry(index.row());
    if (!value)
        return QVariant();
    const ASAM::LDF::LdfSignal *signal = value->signal.ldfSignal();

    switch (role) {
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    case Qt::DisplayRole:
    case Qt::EditRole:
        break;
    default:
        return QVariant();
    }

    switch (index.column()) {
    case NameColumn:
        return value->signal.signalName();
    case RawColumn:
        return qulonglong(rawBits(value->rawValue));
    case PhyColumn:
        return value->phyValue;
    case SymbolicColumn: {
        QString text;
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
    FrameSignalValue &target = (*m_messages)[m_activeRow].signalValues()[index.row()];
    const ASAM::LDF::LdfSignal *signal = target.signal.ldfSignal();

    if (column == RawColumn) {
        const double raw = value.toDouble();
        const double physical = signal->rawToPhysicalValue(rawBits(raw));
        QMutexLocker locker(m_mutex);
        target.rawValue = raw;
        target.phyValue = physical;
    } else if (column == PhyColumn) {
        const double physical = value.toDouble();
        const quint64 raw = signal->physicalToRawValue(physical);
        qDebug().noquote() << QStringLiteral("set param %1 phyValue = %2")
                                  .arg(index.row())
                                  .arg(physical, 0, 'g', QLocale::FloatingPointShortest);
        {
            QMutexLocker locker(m_mutex);
            target.phyValue = physical;
            target.rawValue = rawDouble(raw);
        }
        qDebug().noquote() << QStringLiteral("double %1, quint64 %2")
                                  .arg(target.rawValue, 0, 'g', QLocale::FloatingPointShortest)
                                  .arg(raw);
    } else {
        quint64 raw = 0;
        if (signal->getRawValueByDescription(raw, value.toString())) {
            const double physical = signal->rawToPhysicalValue(raw);
            QMutexLocker locker(m_mutex);
            target.rawValue = rawDouble(raw);
            target.phyValue = physical;
        }
    }
    emit dataChanged(index, index);
    return true;
}

QVariant Lin_XIGBConfigSignalModel::headerData(int section, Qt::Orientation orientation,
                                               int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return rowMarker(false);
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags Lin_XIGBConfigSignalModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractItemModel::flags(index);
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    const int column = index.column();
    if (entry(index.row()) && column != NameColumn && column != UnitColumn)
        flags |= Qt::ItemIsEditable;
    else
        flags &= ~Qt::ItemIsEditable;
    return flags;
}

void Lin_XIGBConfigSignalModel::activeMsgIdxChanged(int row)
{
    beginResetModel();
    m_activeRow = row;
    endResetModel();
}

void Lin_XIGBConfigSignalModel::refreshRow(int row, int firstColumn, int lastColumn)
{
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}
