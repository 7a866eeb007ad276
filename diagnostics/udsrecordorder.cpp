#include "udsrecordorder.h"

#include <QMutexLocker>
#include <QThread>

UdsRecordOrder::UdsRecordOrder(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<UdsLogFormat>("UdsLogFormat");
}

void UdsRecordOrder::add(const QObject *source, const UdsLogFormat &record)
{
    bool post = false;
    {
        QMutexLocker lock(&m_mutex);
        UdsLogFormat placed = record;
        // Times are taken before the record is put: two threads may put
        // theirs in the other order.
        if (m_lastTime.isValid() && (!placed.time.isValid() || placed.time < m_lastTime))
            placed.time = m_lastTime;
        if (placed.time.isValid())
            m_lastTime = placed.time;
        m_pending.append(qMakePair(source, placed));
        if (thread() != QThread::currentThread() && !m_deliveryPosted) {
            m_deliveryPosted = true;
            post = true;
        }
    }
    if (post)
        QMetaObject::invokeMethod(this, &UdsRecordOrder::deliverPending, Qt::QueuedConnection);
    else if (thread() == QThread::currentThread())
        deliverPending();
}

void UdsRecordOrder::deliverPending()
{
    // A receiver that puts a record meanwhile finds it passed on by the
    // loop below, after those put before it.
    if (m_delivering)
        return;
    m_delivering = true;
    for (;;) {
        QPair<const QObject *, UdsLogFormat> next;
        {
            QMutexLocker lock(&m_mutex);
            if (m_pending.isEmpty()) {
                m_deliveryPosted = false;
                break;
            }
            next = m_pending.takeFirst();
        }
        emit sigRecord(next.first, next.second);
    }
    m_delivering = false;
}
