/*
 * Presents LIN schedule tables as a two-level tree and controls the thread that sends them. Each
 * slot exists twice: as a tree row for display and as a ScheduleSlotEntry holding its frame, delay
 * and enable state. The numbers in IndexColumn join the two, so rows and entries must be added in
 * the same order. Starting and stopping set a flag on the thread, which is woken after a table is
 * added or an enable state changes.
 */
#include "scheduletablemodel.h"

#include "linsendframethread.h"

#include <device/hextext.h>
#include <project/databasemanager.h>

#include <ldfcore/ldfnetwork.h>

ScheduleTableModel::ScheduleTableModel(IProject *project, int interfaceIndex, QObject *parent)
    : QAbstractItemModel(parent),
      m_root(new ScheduleTreeItem(nullptr, ScheduleTreeItem::SlotRow)),
      m_project(project),
      m_interfaceIndex(interfaceIndex),
      m_thread(nullptr)
{
    // The invisible root's values serve as the column headers: headerData reads them, and
    // columnCount takes their number for the top level.
    const char *headers[ColumnCount] = {"Table/Slot", "Index", "Frame ID", "Enable", "Type", "Delay[ms]"};
    for (int column = 0; column < ColumnCount; ++column)
        m_root->setValue(column, QString::fromLatin1(headers[column]));
    m_thread = new LinSendFrameThread(project, this);
    // A start while the thread was finishing its last slot found it still
    // running and started nothing: go on once it has ended.
    connect(m_thread, &QThread::finished, this, &ScheduleTableModel::restartIfWanted,
            Qt::QueuedConnection);
}

ScheduleTableModel::~ScheduleTableModel()
{
    // The order matters: the flag is cleared so that the thread can end, and the entries are
    // deleted only after wait has returned, when it can no longer reach them.
    m_thread->clearRunning();
    m_thread->wait();
    for (const QList<ScheduleSlotEntry *> &table : qAsConst(m_slotEntries))
        qDeleteAll(table);
    delete m_root;
}

void ScheduleTableModel::addScheduleTable(const ASAM::LDF::LdfScheduleTable *table)
{
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(m_interfaceIndex);
    if (!network || !table)
        return;
    auto *tableRow = new ScheduleTreeItem(m_root, ScheduleTreeItem::TableRow);
    tableRow->setValue(NameColumn, table->name);
    // The size before the append is the position this table's entries will take. A table without
    // usable slots still adds an empty list, so later numbers stay right.
    tableRow->setValue(IndexColumn, m_slotEntries.size());
    QList<ScheduleSlotEntry *> entries;
    for (const ASAM::LDF::ScheduleEntry &slot : table->entries) {
        QString name;
        quint8 id = 0;
        int type = ScheduleSlotEntry::UnconditionalFrame;
        // Ordinary frames are looked up first, so a name known as both kinds counts as
        // unconditional.
        if (const ASAM::LDF::LdfFrame *frame = network->getFrameByName(slot.name)) {
            name = frame->name;
            id = frame->id;
        } else if (const ASAM::LDF::EventTriggeredFrame *event =
                       network->getEventTriggeredFrameByName(slot.name)) {
            name = event->name;
            id = event->id;
            type = ScheduleSlotEntry::EventTriggeredFrame;
        } else {
            continue; // a command, or a frame kind the reader keeps no record of
        }
        auto *slotRow = new ScheduleTreeItem(tableRow, ScheduleTreeItem::SlotRow);
        slotRow->setValue(NameColumn, name);
        // Counts only the slots kept: frame, command, frame are numbered 0 and 1, matching their
        // places in entries.
        slotRow->setValue(IndexColumn, entries.size());
        slotRow->setValue(FrameIdColumn, int(id));
        // Not what the check box shows: data takes its state from the entry's enabled field.
        slotRow->setValue(EnableColumn, int(Qt::Checked));
        slotRow->setValue(TypeColumn, type == ScheduleSlotEntry::UnconditionalFrame
                                          ? QStringLiteral("UnconditionalFrame")
                                          : QStringLiteral("EventTriggeredFrame"));
        slotRow->setValue(DelayColumn, slot.delay);
        tableRow->appendChild(slotRow);
        auto *entry = new ScheduleSlotEntry;
        entry->frameId = id;
        entry->delay = slot.delay;
        entry->type = type;
        entries.append(entry);
    }
    m_slotEntries.append(entries);
    m_thread->wake();
    m_root->appendChild(tableRow);
}

// The first table of that name wins. When none matches, index is left as it was.
bool ScheduleTableModel::findTable(const QString &name, int &index) const
{
    for (int row = 0; row < m_root->childCount(); ++row) {
        const ScheduleTreeItem *table = m_root->child(row);
        if (table->value(NameColumn).toString() == name) {
            index = table->value(IndexColumn).toInt();
            return true;
        }
    }
    return false;
}

void ScheduleTableModel::setAllEnabled(bool enabled)
{
    for (const QList<ScheduleSlotEntry *> &table : qAsConst(m_slotEntries)) {
        for (ScheduleSlotEntry *entry : table)
            entry->enabled = enabled;
    }
    m_thread->wake();
}

void ScheduleTableModel::startSchedule()
{
    // The flag is set before start, which does nothing on a thread that is still running. The flag
    // then stays set for restartIfWanted to find.
    m_thread->setRunning();
    m_thread->start(QThread::InheritPriority);
}

void ScheduleTableModel::stopSchedule()
{
    m_thread->clearRunning();
}

bool ScheduleTableModel::isRunning() const
{
    // Tells whether sending is wanted, not whether the thread lives: after a stop it is false even
    // while the last slot finishes.
    return m_thread->isRunningFlagSet();
}

void ScheduleTableModel::restartIfWanted()
{
    // The flag is tested again because a stop may have come since the thread ended, and the thread
    // because a later start may have restarted it already.
    if (m_thread->isRunningFlagSet() && !m_thread->isRunning())
        m_thread->start(QThread::InheritPriority);
}

ScheduleTreeItem *ScheduleTableModel::itemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<ScheduleTreeItem *>(index.internalPointer()) : m_root;
}

// Finds the entry behind a slot row. The root and table rows have none and give null. A slot
// numbered 2 under the table numbered 1 gives m_slotEntries[1][2].
ScheduleSlotEntry *ScheduleTableModel::entryOf(const ScheduleTreeItem *item) const
{
    const ScheduleTreeItem *table = item ? item->parent() : nullptr;
    if (!table || table == m_root)
        return nullptr;
    const int tableIndex = table->value(IndexColumn).toInt();
    const int slotIndex = item->value(IndexColumn).toInt();
    if (tableIndex < 0 || tableIndex >= m_slotEntries.size())
        return nullptr;
    // value, unlike at, gives null for a slot number outside the list.
    return m_slotEntries.at(tableIndex).value(slotIndex);
}

QModelIndex ScheduleTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    ScheduleTreeItem *child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ScheduleTableModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    ScheduleTreeItem *parent = itemOf(index)->parent();
    // Tables hang below the invisible root, which views know only as the invalid index.
    if (!parent || parent == m_root)
        return QModelIndex();
    // Parents are named by their column 0, the only column for which rowCount reports children.
    return createIndex(parent->row(), 0, parent);
}

int ScheduleTableModel::rowCount(const QModelIndex &parent) const
{
    // The invalid index has column -1, so the top level passes this test.
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int ScheduleTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? int(ColumnCount) : m_root->valueCount();
}

QVariant ScheduleTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const ScheduleTreeItem *item = itemOf(index);
    if (role == Qt::DisplayRole) {
        if (index.column() == EnableColumn)
            return QVariant(); // the column shows only its check box
        if (index.column() == FrameIdColumn && item->kind() == ScheduleTreeItem::SlotRow
            && item->hasValue(FrameIdColumn))
            return hexNumberString(quint64(item->value(FrameIdColumn).toInt()));
        return item->value(index.column());
    }
    if (role == Qt::CheckStateRole && index.column() == EnableColumn) {
        // Table rows have no entry, so they get no check box.
        if (const ScheduleSlotEntry *entry = entryOf(item))
            return int(entry->enabled ? Qt::Checked : Qt::Unchecked);
    }
    return QVariant();
}

bool ScheduleTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    if (role != Qt::CheckStateRole || index.column() != EnableColumn)
        return true;
    ScheduleSlotEntry *entry = entryOf(itemOf(index));
    if (!entry)
        return false;
    // Only Qt::Checked enables the slot; a partial check switches it off.
    entry->enabled = value == QVariant(int(Qt::Checked));
    m_thread->wake();
    return true;
}

QVariant ScheduleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->value(section);
    return QVariant();
}

Qt::ItemFlags ScheduleTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractItemModel::flags(index);
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    // Check boxes can be changed only while the schedule is stopped. Table rows get these flags
    // too, but show no box and are refused by setData.
    if (index.column() == EnableColumn && !m_thread->isRunningFlagSet())
        flags |= Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return flags;
}
