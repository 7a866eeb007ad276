#pragma once

#include "scheduletreeitem.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>

class IProject;
class LinSendFrameThread;

namespace ASAM {
namespace LDF {
class LdfScheduleTable;
} // namespace LDF
} // namespace ASAM

// The schedule tables of one interface's LDF as a two-level tree (a row per
// table, a row per slot under it) and, beside the tree, the slot entries
// that the LIN master thread walks. The model owns both and the thread.
class ScheduleTableModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn = 0,
        IndexColumn = 1,
        FrameIdColumn = 2,
        EnableColumn = 3,
        TypeColumn = 4,
        DelayColumn = 5,
        ColumnCount = 6
    };

    ScheduleTableModel(IProject *project, int interfaceIndex, QObject *parent = nullptr);
    // Stops the schedule and waits for the thread: it reads the entries
    // destroyed here.
    ~ScheduleTableModel() override;

    IProject *project() const { return m_project; }
    int interfaceIndex() const { return m_interfaceIndex; }
    LinSendFrameThread *thread() const { return m_thread; }

    // Appends the table's frame and event-triggered slots; commands and
    // names the LDF does not define get no slot. Nothing without an LDF on
    // the interface.
    void addScheduleTable(const ASAM::LDF::LdfScheduleTable *table);
    // The index of the first table of that name (exact, case-sensitive);
    // index is left alone when there is none.
    bool findTable(const QString &name, int &index) const;

    // One list per table, in table order, each in slot order.
    const QList<QList<ScheduleSlotEntry *>> &slotEntries() const { return m_slotEntries; }
    // Every slot of every table; only while the schedule is stopped.
    void setAllEnabled(bool enabled);

    void startSchedule();
    // Returns at once; the thread ends after its current slot.
    void stopSchedule();
    bool isRunning() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    ScheduleTreeItem *itemOf(const QModelIndex &index) const;
    // The entry behind a slot row under a table row, null otherwise.
    ScheduleSlotEntry *entryOf(const ScheduleTreeItem *item) const;
    void restartIfWanted();

    ScheduleTreeItem *m_root;
    IProject *m_project;
    int m_interfaceIndex;
    LinSendFrameThread *m_thread;
    QList<QList<ScheduleSlotEntry *>> m_slotEntries;
};
