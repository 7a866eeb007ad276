#pragma once

#include "generatortablemodel.h"

#include <device/xframedata.h>

#include <QList>
#include <QStandardItemModel>

class QMutex;

namespace ASAM {
namespace LDF {
class LdfNetwork;
class LdfSignal;
} // namespace LDF
} // namespace ASAM

// The signal table of the LIN generator dialog: the LDF signals of the
// active message, set by raw, physical or symbolic value through the
// signal's encoding. The payload is the dialog's: it encodes the edited
// entry and sends the frame to the device.
class Lin_XIGBConfigSignalModel : public GeneratorTableModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn = 0,
        RawColumn = 1,
        PhyColumn = 2,
        SymbolicColumn = 3,
        UnitColumn = 4,
        CommentColumn = 5,
        ColumnCount = 6,
    };
    static constexpr int EmptyRowCount = 8;

    // mutex: the block's, taken for every write into the records.
    Lin_XIGBConfigSignalModel(int busId, QList<XFrameData> *messages,
                              const ASAM::LDF::LdfNetwork *network, QObject *parent = nullptr,
                              QMutex *mutex = nullptr);
    ~Lin_XIGBConfigSignalModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    int activeRow() const { return m_activeRow; }
    // The LDF signal shown in row, null when the row shows none.
    const ASAM::LDF::LdfSignal *signalAt(int row) const;

public slots:
    void activeMsgIdxChanged(int row);

protected:
    int tableRowCount() const override;
    bool holdsRecord(int row) const override { return entry(row) != nullptr; }
    QVariant cellText(const QModelIndex &index) const override;
    Qt::ItemFlags recordFlags(const QModelIndex &index) const override;

private:
    const FrameSignalValue *entry(int row) const;

    const int m_busId;
    QList<XFrameData> *const m_messages;
    const ASAM::LDF::LdfNetwork *const m_network;
    int m_activeRow = -1;
};
