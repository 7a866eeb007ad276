#pragma once

#include "generatortablemodel.h"

#include <device/xframedata.h>

#include <QItemSelection>
#include <QList>

// What the CAN and LIN message tables share: a block's own message list in
// 256 fixed rows (the ones past the last message empty), the active row the
// signal table follows, the Enable box, and the removal of a row. Every
// write into the list holds the block's mutex; no signal is emitted while
// it is held.
class GeneratorMessageModel : public GeneratorTableModel
{
    Q_OBJECT

public:
    static constexpr int RowCount = 256;

    // The Enable box switches its message; a text edit goes to setCellText().
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    int activeRow() const { return m_activeRow; }
    int messageCount() const;
    bool holdsMessage(int row) const { return row >= 0 && row < messageCount(); }
    QList<XFrameData> *messages() const { return m_messages; }

    void setActiveRow(int row);
    // Makes row the active one, when it holds a message.
    void selectRow(int row);
    // The row above becomes the active one, else the first.
    void removeRow(int row, const QModelIndex &parent = QModelIndex());
    void setAllEnabled(bool on);

public slots:
    void slotResetSignals(const QItemSelection &selected, const QItemSelection &deselected);

signals:
    void activeMsgIdxChanged(int row);

protected:
    GeneratorMessageModel(int columnCount, int enableColumn, QList<XFrameData> *messages,
                          QObject *parent, QMutex *mutex);

    int tableRowCount() const override { return RowCount; }
    int markedRow() const override { return m_activeRow; }
    bool holdsRecord(int row) const override { return holdsMessage(row); }
    // The Enable box; no other column has one.
    QVariant checkState(const QModelIndex &index) const override;

    // An edit of the text of a cell of a row that holds a message; true
    // when it was taken.
    virtual bool setCellText(const QModelIndex &index, const QVariant &value) = 0;
    // The identifier of the message of index's row from hex text: 0 removes
    // the row, its own identifier changes nothing; true when it changed.
    bool setIdentifier(const QModelIndex &index, const QString &text);

    // Told after the Enable box switched message, once the table shows it.
    virtual void enabledSet(const XFrameData &message, bool on);
    // Told of a message just before it leaves the list, or its identifier
    // changes.
    virtual void messageLeaving(const XFrameData &message);
    // Told of a message once it shows under a new identifier.
    virtual void messageRenumbered(const XFrameData &message);
    // Told after setAllEnabled() switched every message, before the table
    // shows it.
    virtual void allEnabledSet(bool on);

    QList<XFrameData> *const m_messages;

private:
    const int m_enableColumn;
    int m_activeRow = -1;
};
