#pragma once

#include <QAbstractTableModel>

// The bytes of one payload as a grid of two-digit hex cells, eight to a row
// and eight rows: at most 64 bytes are shown. The model edits the caller's
// array in place; only a write at or past its end grows it, and never past
// the maximum length when one is set.
class HexItemModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    HexItemModel(QByteArray *data, QObject *parent = nullptr);
    ~HexItemModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The first byte of the hex text goes to the cell's position.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The most bytes the payload may grow to; negative for no limit but the
    // grid's.
    void setMaximumLength(int length) { m_maximumLength = length; }
    int maximumLength() const { return m_maximumLength; }

    int bytesPerRow() const { return m_bytesPerRow; }
    int position(const QModelIndex &index) const;
    bool isByteCell(const QModelIndex &index) const;

private:
    const int m_bytesPerRow = 8;
    QByteArray *m_data;
    int m_maximumLength = -1;
};
