/*
 * Maps table cells to offsets in a byte array that the model points to but does not own. Reads and
 * flags go through isByteCell, so a cell past the end is blank and cannot be edited. Writes check
 * the bounds themselves, because setData may also be called for a cell past the end, which
 * lengthens the array.
 */
#include "hexitemmodel.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace {
constexpr int GridRows = 8;
} // namespace

HexItemModel::HexItemModel(QByteArray *data, QObject *parent)
    : QAbstractTableModel(parent), m_data(data)
{
}

HexItemModel::~HexItemModel() = default;

int HexItemModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : GridRows;
}

int HexItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_bytesPerRow;
}

int HexItemModel::position(const QModelIndex &index) const
{
    // Row 2, column 3 is byte 2 * 8 + 3 = 19.
    return index.row() * m_bytesPerRow + index.column();
}

bool HexItemModel::isByteCell(const QModelIndex &index) const
{
    return index.isValid() && m_data && index.column() < m_bytesPerRow
        && position(index) < m_data->size();
}

QVariant HexItemModel::data(const QModelIndex &index, int role) const
{
    if (!isByteCell(index))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // The cast to quint8 keeps a byte from 0x80 up from being widened as a negative number. A
        // byte of 10 shows as "0A".
        return QStringLiteral("%1").arg(quint8(m_data->at(position(index))), 2, 16, QLatin1Char('0')).toUpper();
    case Qt::BackgroundRole: {
        // Two groups of four bytes a row.
        const QColor base = QApplication::palette().color(QPalette::Current, QPalette::Base);
        return index.column() < 4 ? base : base.darker(110);
    }
    case Qt::ForegroundRole:
        return QApplication::palette().color(QPalette::Current, QPalette::Text);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

bool HexItemModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !m_data || role != Qt::EditRole)
        return false;
    // fromHex skips characters that are not hex digits, so text without a digit gives no bytes and
    // is refused below.
    const QByteArray bytes = QByteArray::fromHex(value.toByteArray());
    // An empty payload is refused as well: a write can lengthen an array but not start one.
    if (bytes.isEmpty() || m_data->isEmpty())
        return false;
    const int at = position(index);
    if (at >= m_data->size()) {
        // The limit is a length, so the last position allowed is one below it: with 8, position 7
        // passes and 8 is refused before the array is touched.
        if (m_maximumLength >= 0 && at >= m_maximumLength)
            return false;
        // Fills the gap with zeros up to and including the target. With 5 bytes and a write at 9,
        // 9 + 1 - 5 = 5 zeros are added, and index 9 is then valid for the assignment.
        m_data->append(QByteArray(at + 1 - m_data->size(), '\0'));
    }
    (*m_data)[at] = bytes.at(0);
    emit dataChanged(index, index);
    return true;
}

QVariant HexItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section < m_bytesPerRow)
            return QStringLiteral("%1").arg(section, 2, 10, QLatin1Char('0'));
        return QVariant();
    }
    // Rows are titled with the offset of their first byte: row 2 gives 2 * 8 = 16, shown as
    // "0x10". Only the digits are made upper case, so the prefix keeps its small x.
    if (section < rowCount())
        return QStringLiteral("0x")
            + QStringLiteral("%1").arg(section * m_bytesPerRow, 2, 16, QLatin1Char('0')).toUpper();
    return QVariant();
}

Qt::ItemFlags HexItemModel::flags(const QModelIndex &index) const
{
    if (!isByteCell(index))
        return Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}
