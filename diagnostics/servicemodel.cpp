/*
 * Keeps the tree of groups and services, answers the views' questions about it and hands items to
 * the send thread. Services are built from value records and enter the tree through a pending item
 * that insertRows picks up. While they run, their log records pass through the record order object
 * into takeRecord, which refreshes the state cell and forwards the record. The set of objects made
 * here decides whose records count and what the destructor frees. Since the send thread works on
 * the same items, removal first checks, and if need be waits, that the thread is not using them.
 */
#include "servicemodel.h"

#include "servicetreeitem.h"
#include "udsclient.h"
#include "udsrecordorder.h"
#include "udssendthread.h"
#include "udsservicefactory.h"

#include <QDebug>

namespace {

const int NameColumn = 0;
const int StateColumn = 1;
// How long a removal waits for the send thread to leave a stopped run: it
// ends at the Stop, so this is only a bound.
const int LeaveStoppedRunMs = 5000;

// Follows the parent links upwards; an item counts as within itself, and a null item is within
// nothing.
bool isWithin(const ServiceTreeItem *item, const ServiceTreeItem *ancestor)
{
    for (const ServiceTreeItem *at = item; at; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

// Neither a group nor a "+ New Service" placeholder: only such a service shows its id and a check
// box and can be dragged.
bool isPlainService(const ServiceObject *service)
{
    return service && service->serviceId() != ServiceModel::GroupServiceId
        && service->serviceId() != ServiceModel::PlaceholderServiceId;
}

} // namespace

ServiceModel::ServiceModel(UDSClient *client, ServiceTreeItem *pendingParent, QObject *parent)
    : QAbstractItemModel(parent)
    , m_pendingParent(pendingParent)
    , m_client(client)
    , m_sendThread(new UdsSendThread(client))
    , m_recordOrder(new UdsRecordOrder(this))
{
    // The order object is a child of the model, so it is destroyed only after the destructor body
    // has deleted the services whose log connections point to it.
    connect(m_recordOrder, &UdsRecordOrder::sigRecord, this, &ServiceModel::takeRecord);
    // Direct, so that stopWorkThread has run by the time the emit in the destructor returns and
    // quit() and wait() follow.
    connect(this, &ServiceModel::stopSendThread, m_sendThread, &UdsSendThread::stopWorkThread,
            Qt::DirectConnection);
    connect(m_sendThread, &UdsSendThread::allServiceSent, this, &ServiceModel::allServiceSent);
    // The root is never shown as a row: its two values serve as the column headers and set the
    // column count.
    m_root = new ServiceTreeItem(QVector<QVariant>{QStringLiteral("Name"), QStringLiteral("State")},
                                 nullptr);
    static const struct { int id; const char *name; } standard[] = {
        {0x10, "Diagnostic Session Control"}, {0x11, "ECU Reset"}, {0x27, "Security Access"},
        {0x28, "Communication Control"}, {0x3E, "Tester Present"}, {0x83, "Access Timing Parameter"},
        {0x84, "Secured Data Transmission"}, {0x85, "Control DTC Setting"},
        {0x86, "Response On Event"}, {0x87, "Link Control"}, {0x22, "Read Data By Identifier"},
        {0x23, "Read Memory By Address"}, {0x24, "Read Scaling Data By Identifier"},
        {0x2A, "Read Data By Periodic Identifier"}, {0x2C, "Dynamically Define Data Identifier"},
        {0x2E, "Write Data By Identifier"}, {0x3D, "Write Memory By Address"},
        {0x14, "Clear Diagnostic Information"}, {0x19, "Read DTC Information"},
        {0x2F, "Input/Output Control By Identifier"}, {0x31, "Routine Control"},
        {0x34, "Request Download"}, {0x35, "Request Upload"}, {0x36, "Transfer Data"},
        {0x37, "Request Transfer Exit"}, {0xFB, "Write Data By Identifier Function Block"},
        {0xFC, "Security Access Function Block"}, {0xFD, "Download Function Block"},
        {0xFE, "Delay"}, {0xFF, "Customized Service"}};
    for (const auto &entry : standard)
        m_serviceNames.insert(QLatin1String(entry.name), entry.id);
}

// The order matters: the send thread works on the items and services, so it must have ended before
// any of them is freed.
ServiceModel::~ServiceModel()
{
    emit stopSendThread();
    m_sendThread->quit();
    m_sendThread->wait();
    delete m_sendThread;
    delete m_root;
    // The services this model made go with it; a caller's own objects put
    // into the tree stay the caller's.
    for (const QObject *service : qAsConst(m_services))
        delete service;
}

QList<ServiceTreeItem *> ServiceModel::groupItems() const
{
    return m_root->children();
}

// The invalid index stands for the root, as Qt's models have it. Any other index must come from
// this model, because its internal pointer is taken as an item without a check.
ServiceTreeItem *ServiceModel::itemOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_root;
    return static_cast<ServiceTreeItem *>(index.internalPointer());
}

QModelIndex ServiceModel::indexOfItem(ServiceTreeItem *item, int column) const
{
    if (!item || item == m_root)
        return QModelIndex();
    // An item that is not in its parent's list has no row, and so no index.
    const int row = item->row();
    if (row < 0)
        return QModelIndex();
    return createIndex(row, column, item);
}

// Builds the service by parsing a whole request and then applies the record's other fields.
// Returns null when the factory makes no object for the id; otherwise the model owns the result
// through m_services.
UdsServiceObject *ServiceModel::createService(const ServiceRecord &record)
{
    UdsServiceObject *service = createServiceObject(m_client, record.serviceId);
    if (!service)
        return nullptr;
    // The id is put in front as hex text: id 0x22 with raw data "F190" gives "22F190", parsed as
    // the bytes 22 F1 90. The customized service gets its raw data alone.
    QByteArray request;
    if (record.serviceId != CustomizedServiceId)
        request = QByteArray::number(record.serviceId, 16);
    request.append(QString::fromUtf8(record.rawData).toLatin1());
    service->parseRawData(QByteArray::fromHex(request));
    // Set after the parsing, so the record's values have the last word.
    service->setName(record.name);
    service->setEnabled(record.enabled);
    service->setRequestId(quint32(record.requestId));
    service->setResponseId(quint32(record.responseId));
    service->setPhysicalRequest(record.physicalRequest);
    service->setSuppressPosRes(record.suppressPosRes);
    // Direct: the record is put in its place the moment it is made, in
    // whichever thread makes it.
    UdsRecordOrder *order = m_recordOrder;
    connect(service, &UdsServiceObject::sigServiceLog, order,
            [order, service](const UdsLogFormat &log) { order->add(service, log); }, Qt::DirectConnection);
    // Every service made here listens, so the one emit in stopSending reaches them all.
    connect(this, &ServiceModel::sigSetCurrentServiceState, service, &ServiceObject::setState);
    m_services.insert(service);
    return service;
}

// A null parent, a row outside the list or an id without a service object changes nothing. A row
// equal to the child count appends, which in a group means behind its placeholder.
void ServiceModel::insertService(const ServiceRecord &record, ServiceTreeItem *parent, int row)
{
    if (!parent || row < 0 || row > parent->childCount())
        return;
    UdsServiceObject *service = createService(record);
    if (!service)
        return;
    // insertRows has no parameter for the item, so it is passed through these members. They are
    // cleared afterwards, so that a later insertRows from elsewhere finds nothing to insert.
    m_pendingService = service;
    m_pendingItem = new ServiceTreeItem(service, parent);
    m_pendingParent = parent;
    insertRows(row, 1, indexOfItem(parent));
    m_pendingItem = nullptr;
    m_pendingService = nullptr;
}

// The new item names the root as its parent but is not in the root's list yet; addServiceGroup
// puts it there. Group and placeholder join m_services, so the model frees them too.
ServiceTreeItem *ServiceModel::createGroupItem(const QString &name, int interval)
{
    auto *group = new GroupServiceObject(name, interval);
    auto *groupItem = new ServiceTreeItem(group, m_root);
    auto *placeholder = new UdsServiceObject(nullptr, QString(), QStringLiteral("+ New Service"),
                                             PlaceholderServiceId);
    groupItem->insertChild(0, new ServiceTreeItem(placeholder, groupItem));
    m_services.insert(group);
    m_services.insert(placeholder);
    return groupItem;
}

ServiceTreeItem *ServiceModel::addServiceGroup(const QString &name, int interval)
{
    ServiceTreeItem *group = createGroupItem(name, interval);
    m_pendingItem = group;
    m_pendingParent = m_root;
    insertRows(m_root->childCount(), 1, QModelIndex());
    m_pendingItem = nullptr;
    // The reset makes the views read the whole tree again; indexes held from before are no longer
    // valid.
    beginResetModel();
    endResetModel();
    return group;
}

// Works only for the single item a caller has made pending; a plain call from a view is refused.
// The list comes from m_pendingParent while the views are told of the parent index, so the caller
// must make both name the same item.
bool ServiceModel::insertRows(int row, int count, const QModelIndex &parent)
{
    ServiceTreeItem *target = m_pendingParent ? m_pendingParent : m_root;
    if (count != 1 || !m_pendingItem || row < 0 || row > target->childCount())
        return false;
    beginInsertRows(parent, row, row);
    const bool inserted = target->insertChild(row, m_pendingItem);
    endInsertRows();
    return inserted;
}

// Goes up from the launched item, so that item and its ancestors count as running. After the
// launch of a single service its group counts too, but its siblings do not. After the launch of a
// group its children do not count here; isListWalked on the group protects them.
bool ServiceModel::isRunning(const ServiceTreeItem *item) const
{
    if (!m_launchedItem || m_sendThread->state() != UdsSendThread::Busy)
        return false;
    for (const ServiceTreeItem *at = m_launchedItem; at; at = at->parentItem()) {
        if (at == item)
            return true;
    }
    return false;
}

bool ServiceModel::isListWalked(const ServiceTreeItem *item) const
{
    if (!item)
        return false;
    // Also the group of a stopped run, until the thread has left it.
    return (item == m_launchedItem && m_sendThread->state() == UdsSendThread::Busy)
        || item == m_sendThread->currentItem();
}

// Frees the item with its service and everything below it. The rows must already be out of the
// tree, since no view is told from here.
void ServiceModel::destroyItem(ServiceTreeItem *item)
{
    // Works on a copy of the list, and the set makes sure a child listed twice is freed once.
    const QList<ServiceTreeItem *> children = item->children();
    item->children().clear();
    QSet<ServiceTreeItem *> destroyed;
    for (ServiceTreeItem *child : children) {
        if (!destroyed.contains(child)) {
            destroyed.insert(child);
            destroyItem(child);
        }
    }
    if (ServiceObject *service = item->service()) {
        // Taken out of the set before the delete, so that takeRecord drops records of this service
        // that still arrive.
        m_services.remove(service);
        delete service;
    }
    // isRunning follows this pointer and must not meet a freed item.
    if (item == m_launchedItem)
        m_launchedItem = nullptr;
    delete item;
}

// Removes rows in a fixed order: wait for the thread, refuse what is in use, then change the list.
// It may block the caller for up to LeaveStoppedRunMs, and false means that nothing was removed.
// After a move by drag and drop it also takes out the old place of the item.
bool ServiceModel::removeRows(int row, int count, const QModelIndex &parent)
{
    ServiceTreeItem *parentItem = itemOf(parent);
    if (count <= 0 || row < 0 || row + count > parentItem->childCount())
        return false;
    // A stopped run may still be inside what goes (a Launch may even have
    // started the next one): its end is waited for, never freed under it.
    if (ServiceTreeItem *inUse = m_sendThread->currentItem()) {
        // The thread matters here in two cases: it is in the parent or above it, or it is in one
        // of the rows to go or below them.
        bool touched = isWithin(parentItem, inUse);
        for (int i = row; i < row + count && !touched; ++i)
            touched = isWithin(inUse, parentItem->child(i));
        if (touched && !m_sendThread->waitUntilLeft(inUse, LeaveStoppedRunMs)) {
            qWarning() << "The services of a run still in progress are not removed";
            return false;
        }
    }
    // The send thread walks a running group's list and runs its services:
    // neither may change under it.
    if (isListWalked(parentItem))
        return false;
    for (int i = row; i < row + count; ++i) {
        if (isRunning(parentItem->child(i)))
            return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // The same row each time, because the rows behind move up.
        ServiceTreeItem *taken = parentItem->takeChild(row);
        // A drop has just put it back into this list: it was moved.
        if (taken && !parentItem->children().contains(taken))
            destroyItem(taken);
    }
    endRemoveRows();
    return true;
}

// Acts as a switch: with the thread idle it starts the item, otherwise it only stops the present
// run and the item is not queued. In both cases the states of the item and, for a group, of its
// children go back to Stopped.
void ServiceModel::launchItem(ServiceTreeItem *item)
{
    if (!item)
        return;
    if (item->service())
        item->service()->setState(ServiceObject::Stopped);
    if (item->service() && item->service()->serviceId() == GroupServiceId) {
        for (ServiceTreeItem *child : qAsConst(item->children())) {
            if (child->service())
                child->service()->setState(ServiceObject::Stopped);
        }
    }
    if (m_sendThread->state() == UdsSendThread::Idle) {
        // Set before the thread is given the item, so that isRunning already knows it when the
        // thread turns busy.
        m_launchedItem = item;
        m_sendThread->enqueue(item);
        m_sendThread->resume();
    } else {
        m_sendThread->stop();
    }
}

// The states are reset before the thread is asked to stop. Groups and placeholders are not
// connected to this signal and keep theirs.
void ServiceModel::stopSending()
{
    emit sigSetCurrentServiceState(ServiceObject::Stopped);
    m_sendThread->stop();
}

// sender() is null when this is called directly instead of through a signal, and such a record is
// dropped here.
void ServiceModel::handleServiceStateChanged(UdsLogFormat log)
{
    const QObject *from = sender();
    if (from && m_services.contains(from))
        takeRecord(from, log);
}

void ServiceModel::takeRecord(const QObject *from, const UdsLogFormat &log)
{
    // A record of no job (put by the window) is passed on as it is; one of
    // a job this model has freed meanwhile is dropped. Compared, never
    // dereferenced: a record may outlive its job.
    if (!from) {
        emit sighandleServiceLogInfo(log);
        return;
    }
    if (!m_services.contains(from))
        return;
    // Finds the group that lists the service and refreshes only its state cell, before the record
    // goes on. A service found in no group still has its record forwarded.
    for (ServiceTreeItem *group : m_root->children()) {
        const int row = group->indexOfService(static_cast<const ServiceObject *>(from));
        if (row < 0)
            continue;
        const QModelIndex cell = createIndex(row, StateColumn, group->child(row));
        emit dataChanged(cell, cell);
        break;
    }
    emit sighandleServiceLogInfo(log);
}

// Only column 0 has children, here as in rowCount. A row without a child gives an invalid index.
QModelIndex ServiceModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    ServiceTreeItem *child = itemOf(parent)->child(row);
    if (!child)
        return QModelIndex();
    return createIndex(row, column, child);
}

// Groups hang directly below the hidden root, so their parent is the invalid index. Any other
// parent is given in column 0, the column that has the children.
QModelIndex ServiceModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    ServiceTreeItem *item = itemOf(index);
    ServiceTreeItem *parentItem = item->parentItem();
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int ServiceModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemOf(parent)->childCount();
}

int ServiceModel::columnCount(const QModelIndex &) const
{
    return m_root->columnCount();
}

// A service with id 0x2E named "Write" reads "2E - Write". Groups and placeholders show their own
// text, an empty state cell and no check box.
QVariant ServiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    ServiceObject *service = itemOf(index)->service();
    if (!service)
        return QVariant();
    const bool plain = isPlainService(service);
    if (role == Qt::DisplayRole) {
        if (index.column() == NameColumn) {
            if (!plain)
                return service->data(0);
            return QString::number(service->serviceId(), 16).toUpper() + QStringLiteral(" - ")
                + service->name();
        }
        if (index.column() == StateColumn && !plain)
            return QVariant();
        return service->data(index.column());
    }
    if (role == Qt::CheckStateRole && index.column() == NameColumn && plain)
        return service->isEnabled() ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool ServiceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    ServiceTreeItem *item = itemOf(index);
    if (role == Qt::CheckStateRole && index.column() == NameColumn && item->service()) {
        // Takes both a Qt::CheckState and a bool: Qt::Checked is 2, while true converts to 1 and
        // is caught by toBool(). A partly checked value counts as checked.
        const bool checked = value.toInt() == Qt::Checked || value.toBool();
        // The flag is kept in the service and in the item, so both are set together.
        item->service()->setEnabled(checked);
        item->setChecked(checked ? 1 : 0);
        emit dataChanged(index, index);
        return true;
    }
    return QAbstractItemModel::setData(index, value, role);
}

QVariant ServiceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->data(section);
    return QVariant();
}

// Only name cells get more than the base flags. Services can be dragged and dropped onto; groups
// and placeholders cannot.
Qt::ItemFlags ServiceModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    if (index.column() != NameColumn)
        return result;
    result |= Qt::ItemIsUserCheckable;
    if (isPlainService(itemOf(index)->service()))
        result |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return result;
}

// Move only: after an accepted drop the view removes the dragged rows through removeRows, which
// completes the move.
Qt::DropActions ServiceModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions ServiceModel::supportedDragActions() const
{
    return Qt::MoveAction;
}
