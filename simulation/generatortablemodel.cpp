#include "generatortablemodel.h"

#include "generatortables.h"

#include <QColor>
#include <QMutex>

GeneratorTableModel::GeneratorTableModel(int columnCount, QObject *parent, QMutex *mutex)
    : QAbstractTableModel(parent),
      m_mutex(mutex),
      m_columnCount(columnCount)
{
}

void GeneratorTableModel::lock() const
{
    if (m_mutex)
        m_mutex->lock();
}

void GeneratorTableModel::unlock() const
{
    if (m_mutex)
        m_mutex->unlock();
}

int GeneratorTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : tableRowCount();
}

int GeneratorTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant GeneratorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return GeneratorTables::rowMarker(section == markedRow());
    return QAbstractItemModel::headerData(section, orientation, role);
}

void GeneratorTableModel::refreshRow(int row, int firstColumn, int lastColumn)
{
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

QVariant GeneratorTableModel::headerModelData(int role) const
{
    // The header view reads the models through the table's data(), which is
    // const; it only reads them.
    if (role == Qt::UserRole)
        return QVariant::fromValue(static_cast<QObject *>(const_cast<QStandardItemModel *>(&m_horizontalHeader)));
    if (role == Qt::UserRole + 1)
        return QVariant::fromValue(static_cast<QObject *>(const_cast<QStandardItemModel *>(&m_verticalHeader)));
    return QVariant();
}

QVariant GeneratorTableModel::cellStyle(int role)
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole)
        return QColor(Qt::white);
    return QVariant();
}

Qt::ItemFlags GeneratorTableModel::cellFlags(const QModelIndex &index, bool editable) const
{
    const Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    return editable ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable;
}
