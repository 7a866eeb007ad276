/*
 * Moves services within their group by drag and drop. The drag carries the process id and the
 * addresses of the items; the drop checks them all against the target list and then inserts the
 * items a second time. Until the view removes the old rows through removeRows, a moved item stands
 * in the list twice.
 */
#include "servicemodel.h"

#include "servicetreeitem.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QMimeData>

namespace {
const char TreeNodeMime[] = "application/x-treenode";
} // namespace

QStringList ServiceModel::mimeTypes() const
{
    return {QString::fromLatin1(TreeNodeMime)};
}

// Writes the process id (8 bytes), the item count (4) and one 8-byte handle per item, so two items
// take 28 bytes. dropMimeData must read the same types in the same order.
QMimeData *ServiceModel::mimeData(const QModelIndexList &indexes) const
{
    QList<ServiceTreeItem *> items;
    for (const QModelIndex &index : indexes) {
        ServiceTreeItem *item = itemOf(index);
        // A selected row brings one index per column, all for the same item.
        if (!items.contains(item))
            items.append(item);
    }
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << qint64(QCoreApplication::applicationPid()) << qint32(items.size());
    for (ServiceTreeItem *item : qAsConst(items))
        stream << qint64(reinterpret_cast<qintptr>(item));
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(TreeNodeMime), encoded);
    return data;
}

// The handles are only compared with the items of the target's own list,
// never followed: data that names anything else is refused whole. A move
// stays inside its group, so no item ever ends up in a list its parent link
// does not name.
bool ServiceModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                const QModelIndex &parent)
{
    if (!data || !data->hasFormat(QString::fromLatin1(TreeNodeMime)))
        return false;
    QDataStream stream(data->data(QString::fromLatin1(TreeNodeMime)));
    qint64 pid = 0;
    qint32 count = 0;
    stream >> pid >> count;
    // An address means something only in the process that wrote it.
    if (stream.status() != QDataStream::Ok || pid != QCoreApplication::applicationPid())
        return false;

    ServiceTreeItem *target = nullptr;
    int targetRow = row;
    // Dropped on an item: the moved ones go in front of it, into the list it stands in.
    if (row == -1 && parent.isValid()) {
        ServiceTreeItem *onto = itemOf(parent);
        target = onto->parentItem();
        targetRow = onto->row();
    } else if (row == -1) {
        target = m_root;
        targetRow = m_root->childCount() - 1;
    } else {
        target = itemOf(parent);
    }
    if (!target || targetRow < 0 || targetRow > target->childCount())
        return false;
    // The count comes from the data; the limit also bounds the loop below.
    if (isListWalked(target) || count <= 0 || count > target->childCount())
        return false;

    // Everything is checked before the first insertion, so a refused drop leaves the list as it
    // was.
    QList<ServiceTreeItem *> moved;
    for (qint32 i = 0; i < count; ++i) {
        qint64 handle = 0;
        stream >> handle;
        if (stream.status() != QDataStream::Ok)
            return false;
        ServiceTreeItem *found = nullptr;
        for (ServiceTreeItem *child : qAsConst(target->children())) {
            if (qint64(reinterpret_cast<qintptr>(child)) == handle)
                found = child;
        }
        if (!found || moved.contains(found) || isRunning(found))
            return false;
        const ServiceObject *service = found->service();
        if (!service || service->serviceId() == GroupServiceId
            || service->serviceId() == PlaceholderServiceId)
            return false;
        moved.append(found);
    }

    const QModelIndex targetIndex = indexOfItem(target);
    // With A, B, C and C dropped on A, the list becomes C, A, B, C. The insert signals shift the
    // view's index of the old C from row 2 to 3, so removeRows takes out that one and, finding C
    // still listed, does not free it.
    for (int i = 0; i < moved.size(); ++i) {
        beginInsertRows(targetIndex, targetRow + i, targetRow + i);
        target->insertChild(targetRow + i, moved.at(i));
        endInsertRows();
    }
    return true;
}
