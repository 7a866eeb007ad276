/*
 * Keeps schedule rows as a tree in which each item deletes its children and finds its row by
 * searching its parent's list.
 */
#include "scheduletreeitem.h"

// Sets only the back pointer; until appendChild() the parent neither lists nor deletes the item.
ScheduleTreeItem::ScheduleTreeItem(ScheduleTreeItem *parent, int kind)
    : m_parent(parent), m_kind(kind)
{
}

ScheduleTreeItem::~ScheduleTreeItem()
{
    qDeleteAll(m_children);
}

ScheduleTreeItem *ScheduleTreeItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int ScheduleTreeItem::row() const
{
    if (!m_parent)
        return 0;
    return m_parent->m_children.indexOf(const_cast<ScheduleTreeItem *>(this));
}

void ScheduleTreeItem::appendChild(ScheduleTreeItem *child)
{
    child->m_parent = this;
    m_children.append(child);
}
