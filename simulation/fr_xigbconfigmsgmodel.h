#pragma once

#include "generatortablemodel.h"

#include <device/fibexframekey.h>
#include <device/xframedata.h>

#include <QItemSelection>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QStandardItemModel>

class Project;
class QMutex;
class XBlock;
class XFlexRayNodeBlock;

namespace ASAM {
namespace FIBEX {
class Fibex;
} // namespace FIBEX
} // namespace ASAM

// The message table of the FlexRay generator dialog: the block's shared
// FlexRay frames in name order (256 fixed rows). Every accepted edit of a
// time-triggered frame rewrites its transmit buffer in the device at once.
class FR_XIGBConfigMsgModel : public GeneratorTableModel
{
    Q_OBJECT

public:
    using FrameMap = QMap<QString, QSharedPointer<XFrameData>>;

    enum Column {
        NameColumn = 0,
        SlotColumn = 1,
        OffsetColumn = 2,
        RepetitionColumn = 3,
        ChannelColumn = 4,
        SyncColumn = 5,
        NullFrameColumn = 6,
        PreambleColumn = 7,
        LengthColumn = 8,
        EnableColumn = 9,
        TxFlagColumn = 10,
        FirstByteColumn = 11,
        MoreColumn = 19,
        CommentColumn = 20,
        ColumnCount = 21,
    };
    static constexpr int RowCount = 256;

    // Without a block (tests of the table alone) the model has no frames.
    FR_XIGBConfigMsgModel(Project *project, int busId, XBlock *block,
                          const ASAM::FIBEX::Fibex *fibex, QObject *parent = nullptr);
    ~FR_XIGBConfigMsgModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    int activeRow() const { return m_activeRow; }
    QSharedPointer<XFrameData> activeFrame() const { return m_activeFrame; }
    FrameMap *frameMap() const { return m_frames; }
    int frameCount() const;
    QSharedPointer<XFrameData> frameAt(int row) const;
    // The row that holds frame now, -1 when it has left the map.
    int rowOfFrame(const XFrameData *frame) const;
    Project *project() const { return m_project; }

    void setActiveRow(int row);
    void appendMessage(const FibexFrameKey &key);
    void rebindMessage(int row, const FibexFrameKey &key);
    void removeRow(int row, const QModelIndex &parent = QModelIndex());
    void setAllEnabled(bool on);
    void resetMessage(int row);
    // A FlexRay frame's identity is its slot, offset and repetition: a
    // copy or a picked replacement in an occupied row would have to be
    // another frame of the database, so both do nothing.
    void cloneRow(int row, const QModelIndex &parent = QModelIndex());
    void replaceMessage(int row, const FibexFrameKey &key);

    // Every write of a frame into the device goes through these: the block
    // that the table belongs to holds the frame and places (or stores) it.
    // A node switched off in its box places nothing; a frame another item
    // sends is still rewritten in that item's buffer.
    void sendFrame(XFrameData *frame);
    void saveFrame(XFrameData *frame);
    // Whether the table's block sends at all: false while its node is
    // switched off.
    bool blockSends() const;

public slots:
    void slotResetSignals(const QItemSelection &selected, const QItemSelection &deselected);

signals:
    void activeMsgIdxChanged(int row, QSharedPointer<XFrameData> pointer);

protected:
    int tableRowCount() const override;
    bool holdsRecord(int row) const override { return holdsMessage(row); }
    QVariant cellText(const QModelIndex &index) const override;
    Qt::ItemFlags recordFlags(const QModelIndex &index) const override;
    QVariant checkState(const QModelIndex &index) const override;
    int markedRow() const override { return m_activeRow; }

private:
    bool holdsMessage(int row) const { return row >= 0 && row < frameCount(); }
    bool setCheckState(const QModelIndex &index, XFrameData *frame, bool checked);
    bool setEditText(const QModelIndex &index, XFrameData *frame, const QString &text);
    bool setTxFlag(const QModelIndex &index, XFrameData *frame, const QString &text);
    void placeFrame(XFrameData *frame, bool store);

    Project *const m_project;
    const int m_busId;
    const ASAM::FIBEX::Fibex *const m_fibex;
    int m_activeRow = -1;
    FrameMap *const m_frames;
    // The block the table belongs to: what the device cannot take of its
    // frames is named under the block.
    QPointer<XBlock> m_block;
    QSharedPointer<XFrameData> m_activeFrame;
    // The node whose box may switch the table's frames off; null for a
    // generator.
    const QPointer<XFlexRayNodeBlock> m_node;
};

Q_DECLARE_METATYPE(QSharedPointer<XFrameData>)
