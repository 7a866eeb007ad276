#include "servicetreeitem.h"

#include "serviceobject.h"
#include "udsreply.h"
#include "udsrun.h"

#include <settings/pacedtimer.h>

#include <QDebug>
#include <QEventLoop>
#include <QSet>
#include <QThread>
#include <QTimer>

namespace {
const int NothingRan = 5;
const int StopRequested = 1;

// The pause between two services; a Stop of the thread's run ends it.
void pause(int interval)
{
    if (!UdsRun::current()) {
        QThread::msleep(ulong(interval));
        return;
    }
    // Never shorter than the group's interval: a wake-up that comes early
    // waits for the rest, measured on a monotonic clock.
    PeriodDeadline deadline;
    deadline.start(PacedTimer::monotonicNs(), qint64(interval) * 1000000);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (int left = deadline.remainingMs(PacedTimer::monotonicNs()); left > 0;
         left = deadline.remainingMs(PacedTimer::monotonicNs())) {
        timer.start(left);
        if (!UdsRun::execUnlessStopped(loop))
            return;
    }
}

} // namespace

ServiceTreeItem::ServiceTreeItem(ServiceObject *service, ServiceTreeItem *parent)
    : m_serviceObject(service)
    , m_parent(parent)
{
}

ServiceTreeItem::ServiceTreeItem(const QVector<QVariant> &values, ServiceTreeItem *parent)
    : m_serviceObject(nullptr)
    , m_itemData(values)
    , m_parent(parent)
{
}

ServiceTreeItem::~ServiceTreeItem()
{
    // A drop stands the moved item in the list twice until the view removes
    // its old row; each item goes once.
    QSet<ServiceTreeItem *> deleted;
    for (ServiceTreeItem *child : qAsConst(m_childItems)) {
        if (!deleted.contains(child)) {
            deleted.insert(child);
            delete child;
        }
    }
}

ServiceTreeItem *ServiceTreeItem::child(int row) const
{
    if (row < 0 || row >= m_childItems.size())
        return nullptr;
    return m_childItems.at(row);
}

QVariant ServiceTreeItem::data(int column) const
{
    if (column < 0 || column >= m_itemData.size())
        return QVariant();
    return m_itemData.at(column);
}

int ServiceTreeItem::row() const
{
    if (!m_parent)
        return 0;
    return m_parent->m_childItems.indexOf(const_cast<ServiceTreeItem *>(this));
}

int ServiceTreeItem::indexOfService(const ServiceObject *service) const
{
    for (int i = 0; i < m_childItems.size(); ++i) {
        if (m_childItems.at(i)->m_serviceObject == service)
            return i;
    }
    return -1;
}

bool ServiceTreeItem::insertChild(int row, ServiceTreeItem *item)
{
    if (row < 0 || row > m_childItems.size())
        return false;
    m_childItems.insert(row, item);
    return true;
}

ServiceTreeItem *ServiceTreeItem::takeChild(int row)
{
    if (row < 0 || row >= m_childItems.size())
        return nullptr;
    return m_childItems.takeAt(row);
}

int ServiceTreeItem::run(QByteArray &response, int interval, const std::atomic<int> *stop)
{
    int result = NothingRan;
    if (m_serviceObject && m_serviceObject->serviceId() != 0 && m_serviceObject->isEnabled()) {
        const int status = m_serviceObject->sendCmd(response);
        // A job of several requests may have judged the step the Stop cut
        // short as its failure.
        if (status == UDSReply::RequestStopped)
            m_serviceObject->setState(ServiceObject::Stopped);
        return status;
    }
    qInfo() << "send group cmd start";
    for (int i = 0; i < m_childItems.size(); ++i) {
        // The state alone may be busy again: a new launch after a Stop.
        if ((stop && stop->load() == StopRequested) || UdsRun::currentStopped())
            break;
        ServiceTreeItem *item = m_childItems.at(i);
        if (!item->m_serviceObject || !item->m_serviceObject->isEnabled())
            continue;
        // Each job its own response: one that receives no answer must not
        // show the answer of the job before it.
        QByteArray own;
        result = item->run(own, interval, stop);
        response = own;
        if (result != 0)
            break;
        if (i != m_childItems.size() - 1 && interval > 0)
            pause(interval);
    }
    qInfo() << "send group cmd end";
    return result;
}
