#pragma once

#include "generatortablemodel.h"
#include "signaltablecells.h"

#include <device/xframedata.h>

#include <QList>
#include <QStandardItemModel>

class QMutex;

namespace Vector {
namespace DBC {
class Network;
} // namespace DBC
} // namespace Vector

// The signal table of the CAN generator dialog: the signals of the message
// active in the message table, by raw and physical value. An edit changes
// the signal entry only; the dialog encodes it into the payload.
class XIGBConfigSignalModel : public GeneratorTableModel, public SignalTableColumns
{
    Q_OBJECT

public:
    // Rows shown while no message is active.
    static constexpr int EmptyRowCount = 8;

    XIGBConfigSignalModel(int busId, QList<XFrameData> *messages,
                          const Vector::DBC::Network *network, QObject *parent = nullptr,
                          QMutex *mutex = nullptr);
    ~XIGBConfigSignalModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    int activeMsgRow() const { return m_activeRow; }
    const Vector::DBC::Network *network() const { return m_network; }
    // The active message, null when none.
    const XFrameData *activeMessage() const;
    // The entry of row in the active message, null when the cell shows no
    // signal.
    const FrameSignalValue *signalEntry(int row) const;

public slots:
    void activeMsgIdxChanged(int row);

protected:
    int tableRowCount() const override;
    bool holdsRecord(int row) const override { return signalEntry(row) != nullptr; }
    QVariant cellText(const QModelIndex &index) const override;
    // A multiplexed signal that the payload's multiplexors do not select.
    bool isOnTheBus(int row) const override;
    Qt::ItemFlags recordFlags(const QModelIndex &index) const override;

private:
    const int m_busId;
    QList<XFrameData> *const m_messages;
    const Vector::DBC::Network *const m_network;
    int m_activeRow = -1;
};
