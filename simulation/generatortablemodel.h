#pragma once

#include <QAbstractTableModel>
#include <QStandardItemModel>

class QMutex;
class XFrameData;

// What every generator table (message and signal tables of the CAN,
// FlexRay and LIN generators) answers alike: the two header models its
// HierarchicalHeaderView reads through Qt::UserRole and Qt::UserRole + 1,
// the styling of its cells, the " > " marker of the active row in the
// vertical header, its column count, the refresh of a row's cells and the
// mutex it shares with a block's sender thread (none for a table that
// shares nothing). A subclass fills the horizontal header and keeps its own
// column rules.
class GeneratorTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The header models, then for a cell of a row that holds a record its
    // styling, its check box state and its text; nothing for any other.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // A cell of a row without a record can be selected only; a record's
    // cell gets what recordFlags() adds.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStandardItemModel *horizontalHeaderModel() { return &m_horizontalHeader; }
    QMutex *mutex() const { return m_mutex; }

    void refreshRow(int row, int firstColumn, int lastColumn);

protected:
    GeneratorTableModel(int columnCount, QObject *parent, QMutex *mutex = nullptr);

    // The rows the table shows at its top level.
    virtual int tableRowCount() const = 0;
    // The row the vertical header marks as active, -1 for none.
    virtual int markedRow() const { return -1; }
    // Whether row shows a record (a message, a frame, a signal); the cells
    // of any other row are empty.
    virtual bool holdsRecord(int row) const = 0;
    // The text a cell of a row that holds a record shows or edits.
    virtual QVariant cellText(const QModelIndex &index) const = 0;
    // Whether the record of row goes out with its frame; the cells of one
    // that does not (a multiplexed signal of another multiplexor value) are
    // shown dimmed.
    virtual bool isOnTheBus(int row) const { Q_UNUSED(row) return true; }
    // The state of a cell's check box, invalid for a cell without one.
    virtual QVariant checkState(const QModelIndex &index) const;
    // What a cell of a row that holds a record adds to the plain flags
    // (editable, checkable).
    virtual Qt::ItemFlags recordFlags(const QModelIndex &index) const = 0;

    // The header model asked for by role (Qt::UserRole the horizontal one,
    // Qt::UserRole + 1 the vertical one); invalid for any other role.
    QVariant headerModelData(int role) const;
    // What every cell that shows a value answers for the styling roles
    // (left aligned, white text); invalid for any other role.
    static QVariant cellStyle(int role);
    // The check box state that shows on.
    static Qt::CheckState checkedIf(bool on) { return on ? Qt::Checked : Qt::Unchecked; }
    // Whether role asks for the text a cell shows or edits.
    static bool isTextRole(int role) { return role == Qt::DisplayRole || role == Qt::EditRole; }
    // The two hex digits of payload byte n of frame; invalid past its
    // length.
    static QVariant payloadByteText(const XFrameData &frame, int n);
    // Payload byte n of frame set from hex text (its low 8 bits); a byte
    // past its length stays as it is.
    static void setPayloadByte(XFrameData *frame, int n, const QString &text);
    // Switches frame off and clears the elapsed time and count of its
    // sends; only the flag: a pending first delay stays pending and is not
    // armed again.
    static void stopSending(XFrameData *frame);

    // Hold the shared mutex, when there is one.
    void lock() const;
    void unlock() const;

    QStandardItemModel m_horizontalHeader;
    QStandardItemModel m_verticalHeader;
    QMutex *const m_mutex;

private:
    const int m_columnCount;
};
