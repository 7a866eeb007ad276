#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

// One slot of a LIN schedule table as the master thread walks it. The model
// owns it; the thread reads it while the schedule runs, and the GUI changes
// the enable flag only while it is stopped.
struct ScheduleSlotEntry
{
    enum Type { UnconditionalFrame = 0, EventTriggeredFrame = 1 };

    bool enabled = true;
    quint8 frameId = 0;
    double delay = 0.0; // ms, as the LDF gives it
    QByteArray data;    // headers carry none
    int type = UnconditionalFrame;
};

// One row of the schedule tree: a table (kind 0) or a slot (kind 1). The
// root holds the header texts and carries kind 1.
class ScheduleTreeItem
{
public:
    enum Kind { TableRow = 0, SlotRow = 1 };

    explicit ScheduleTreeItem(ScheduleTreeItem *parent = nullptr, int kind = SlotRow);
    ~ScheduleTreeItem();
    ScheduleTreeItem(const ScheduleTreeItem &) = delete;
    ScheduleTreeItem &operator=(const ScheduleTreeItem &) = delete;

    // Null for a row out of range.
    ScheduleTreeItem *child(int row) const;
    int childCount() const { return m_children.size(); }
    // 0 without parent, -1 when the parent does not hold it.
    int row() const;
    // Takes ownership.
    void appendChild(ScheduleTreeItem *child);

    ScheduleTreeItem *parent() const { return m_parent; }
    int kind() const { return m_kind; }
    QVariant value(int column) const { return m_values.value(column); }
    bool hasValue(int column) const { return m_values.contains(column); }
    void setValue(int column, const QVariant &value) { m_values.insert(column, value); }
    int valueCount() const { return m_values.size(); }

private:
    QList<ScheduleTreeItem *> m_children;
    QHash<int, QVariant> m_values;
    ScheduleTreeItem *m_parent;
    int m_kind;
};
