#pragma once

#include "generatortablemodel.h"

#include <device/xframedata.h>

#include <QItemSelection>
#include <QList>
#include <QStandardItemModel>

class QMutex;

namespace Vector {
namespace DBC {
class Network;
} // namespace DBC
} // namespace Vector

// The message table of the CAN generator dialog: one row per message of a
// block (256 fixed rows, the ones past the last message empty), edited in
// place. The block's sender thread reads the same records, so every write
// into a record or the list holds the block's mutex; no signal is emitted
// while it is held.
class XIGBConfigMsgModel : public GeneratorTableModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn = 0,
        IdColumn = 1,
        TypeColumn = 2,
        ChannelColumn = 3,
        FormatColumn = 4,
        LengthColumn = 5,
        EnableColumn = 6,
        CycleColumn = 7,
        DelayColumn = 8,
        FirstByteColumn = 9,
        MoreColumn = 17,
        CommentColumn = 18,
        ColumnCount = 19,
    };
    static constexpr int RowCount = 256;

    XIGBConfigMsgModel(int busId, QList<XFrameData> *messages, const Vector::DBC::Network *network,
                       QObject *parent = nullptr, QMutex *mutex = nullptr);
    ~XIGBConfigMsgModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int busId() const { return m_busId; }
    int activeRow() const { return m_activeRow; }
    int messageCount() const;
    QList<XFrameData> *messages() const { return m_messages; }
    const Vector::DBC::Network *network() const { return m_network; }

    void setActiveRow(int row);
    void selectRow(int row);

    void appendMessage(uint id);
    void replaceMessage(int row, uint id);
    void rebindMessage(int row, uint id);
    void cloneRow(int row, const QModelIndex &parent = QModelIndex());
    void removeRow(int row, const QModelIndex &parent = QModelIndex());
    void setAllEnabled(bool on);
    void resetMessage(int row);

    // The row that holds record now, -1 when it has left the list (a
    // delayed callback checks its record before it touches it).
    int rowOfRecord(const XFrameData *record) const;
    const XFrameData *record(int row) const;

public slots:
    void slotResetSignals(const QItemSelection &selected, const QItemSelection &deselected);

signals:
    void activeMsgIdxChanged(int row);

protected:
    int tableRowCount() const override;
    bool holdsRecord(int row) const override { return holdsMessage(row); }
    QVariant cellText(const QModelIndex &index) const override;
    QVariant checkState(const QModelIndex &index) const override;
    int markedRow() const override { return m_activeRow; }

private:
    bool holdsMessage(int row) const;
    XFrameData buildRecord(uint id) const;
    bool setIdentifier(const QModelIndex &index, const QVariant &value);
    bool setEditText(const QModelIndex &index, const QString &text);

    const int m_busId;
    QList<XFrameData> *const m_messages;
    const Vector::DBC::Network *const m_network;
    int m_activeRow = -1;
};
