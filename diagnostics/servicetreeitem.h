#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QVector>

#include <atomic>

class ServiceObject;

// One node of the service tree: the invisible root, a group or a service.
// Owns its child items, not its service object.
class ServiceTreeItem
{
public:
    ServiceTreeItem(ServiceObject *service, ServiceTreeItem *parent);
    ServiceTreeItem(const QVector<QVariant> &values, ServiceTreeItem *parent);
    ~ServiceTreeItem();

    ServiceTreeItem(const ServiceTreeItem &) = delete;
    ServiceTreeItem &operator=(const ServiceTreeItem &) = delete;

    ServiceTreeItem *child(int row) const;
    int childCount() const { return m_childItems.size(); }
    int columnCount() const { return m_itemData.size(); }
    QVariant data(int column) const;
    ServiceTreeItem *parentItem() const { return m_parent; }
    void setParentItem(ServiceTreeItem *parent) { m_parent = parent; }
    ServiceObject *service() const { return m_serviceObject; }
    void setChecked(int checked) { m_checked = checked; }
    int isChecked() const { return m_checked; }
    int row() const;
    int indexOfService(const ServiceObject *service) const;
    QList<ServiceTreeItem *> &children() { return m_childItems; }
    const QList<ServiceTreeItem *> &children() const { return m_childItems; }
    bool insertChild(int row, ServiceTreeItem *item);
    ServiceTreeItem *takeChild(int row);

    // Runs a service once, or a group's enabled services in order with a
    // pause after each, stopping at the first failure or when the send
    // state turns idle. Returns the status (5 when nothing ran).
    int run(QByteArray &response, int interval, const std::atomic<int> *stop);

private:
    QList<ServiceTreeItem *> m_childItems;
    ServiceObject *m_serviceObject;
    QVector<QVariant> m_itemData;
    ServiceTreeItem *m_parent;
    int m_checked = 1;
};
