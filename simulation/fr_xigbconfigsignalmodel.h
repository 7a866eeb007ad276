#pragma once

#include "generatortablemodel.h"
#include "signaltablecells.h"

#include <device/xframedata.h>

#include <QSharedPointer>
#include <QStandardItemModel>

namespace ASAM {
namespace FIBEX {
class Fibex;
} // namespace FIBEX
} // namespace ASAM

// The signal table of the FlexRay generator dialog: the FIBEX signals of
// the active frame, which it holds itself. An edit also becomes the FIBEX
// signal's current value, which other windows of the signal show.
class FR_XIGBConfigSignalModel : public GeneratorTableModel, public SignalTableColumns
{
    Q_OBJECT

public:
    static constexpr int EmptyRowCount = 8;

    explicit FR_XIGBConfigSignalModel(const ASAM::FIBEX::Fibex *fibex, QObject *parent = nullptr);
    ~FR_XIGBConfigSignalModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    int activeRow() const { return m_activeRow; }
    QSharedPointer<XFrameData> currentFrame() const { return m_frame; }
    const FrameSignalValue *signalEntry(int row) const;

public slots:
    void activeMsgIdxChanged(int row, QSharedPointer<XFrameData> pointer);

signals:
    void sigResizeColumn();

protected:
    int tableRowCount() const override;
    bool holdsRecord(int row) const override { return signalEntry(row) != nullptr; }
    QVariant cellText(const QModelIndex &index) const override;
    Qt::ItemFlags recordFlags(const QModelIndex &index) const override;

private:
    const ASAM::FIBEX::Fibex *const m_fibex;
    QSharedPointer<XFrameData> m_frame;
    int m_activeRow = -1;
};
