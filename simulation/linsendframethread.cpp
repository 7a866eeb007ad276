#include "linsendframethread.h"

#include "scheduletablemodel.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>

#include <ldfcore/ldfnetwork.h>

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QScopeGuard>

namespace {

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace

LinSendFrameThread::LinSendFrameThread(IProject *project, ScheduleTableModel *model)
    : QThread(model), m_project(project), m_model(model), m_interfaceIndex(model->interfaceIndex()),
      m_box(QSharedPointer<AnswerBox>::create(m_interfaceIndex))
{
    // The link the project holds now; one it creates later is not followed.
    // The functor keeps the box alive through a call the link's thread is
    // making while this object goes away.
    if (m_project && m_project->hal()) {
        const QSharedPointer<AnswerBox> box = m_box;
        m_linkConnection = connect(
            m_project->hal(), &HAL::pduCatched,
            [box](const QByteArray &pdu, bool rx) { box->take(pdu, rx); });
    }
}

LinSendFrameThread::~LinSendFrameThread()
{
    // No call starts after this; one in progress works on the box only.
    disconnect(m_linkConnection);
    clearRunning();
    wait();
}

int LinSendFrameThread::sleepMs(double delay)
{
    const int ms = delay > 0.0 && delay < 2147483647.0 ? int(delay) : (delay > 0.0 ? 2147483647 : 0);
    return ms < 11 ? 12 : ms;
}

int LinSendFrameThread::awaitedId() const
{
    QMutexLocker locker(&m_box->mutex);
    return m_box->awaitedId;
}

QList<quint32> LinSendFrameThread::receivedIds() const
{
    QMutexLocker locker(&m_box->mutex);
    return m_box->received.keys();
}

void LinSendFrameThread::run()
{
    m_box->looping.store(true, std::memory_order_release);
    const auto leaving = qScopeGuard([this] { m_box->looping.store(false, std::memory_order_release); });
    while (isRunningFlagSet()) {
        bool sent = false;
        const QList<QList<ScheduleSlotEntry *>> &tables = m_model->slotEntries();
        for (const QList<ScheduleSlotEntry *> &table : tables) {
            for (const ScheduleSlotEntry *entry : table) {
                if (!isRunningFlagSet())
                    break;
                if (!entry->enabled)
                    continue;
                if (entry->type == ScheduleSlotEntry::UnconditionalFrame) {
                    sendFrame(*entry, false);
                    sent = true;
                } else if (entry->type == ScheduleSlotEntry::EventTriggeredFrame) {
                    sendFrame(*entry, true);
                    sent = true;
                    takeAnswer(*entry);
                }
            }
        }
        m_passes.fetch_add(1, std::memory_order_acq_rel);
        // Without a table or with every slot disabled nothing paces the
        // loop: it sleeps until a slot is enabled or the master stopped.
        if (!sent) {
            QMutexLocker locker(&m_idleMutex);
            if (!m_woken && isRunningFlagSet())
                m_idleWake.wait(&m_idleMutex, IdleBoundMs);
            m_woken = false;
        }
    }
}

void LinSendFrameThread::wake()
{
    QMutexLocker locker(&m_idleMutex);
    m_woken = true;
    m_idleWake.wakeAll();
}

void LinSendFrameThread::takeAnswer(const ScheduleSlotEntry &entry)
{
    QSharedPointer<XBusFrame> answer;
    {
        QMutexLocker locker(&m_box->mutex);
        const auto it = m_box->received.constFind(entry.frameId);
        if (it == m_box->received.constEnd()) {
            locker.unlock();
            // The awaited identifier stays set: a late answer is kept for
            // the next visit of this slot.
            qInfo() << "not get response in time";
            return;
        }
        answer = *it;
        m_box->received.clear();
        m_box->awaitedId = -1;
    }
    // Two slaves answered at once: only then is the checksum wrong alone.
    if (answer->errorText() == QLatin1String("ChecksumError"))
        resolveCollision(entry.frameId);
}

void LinSendFrameThread::resolveCollision(quint8 id)
{
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(m_interfaceIndex);
    if (!network)
        return;
    const ASAM::LDF::EventTriggeredFrame *event = network->eventTriggeredFrames.value(id);
    if (!event)
        return;
    int index = -1;
    if (!m_model->findTable(event->collisionTable, index))
        return;
    const QList<QList<ScheduleSlotEntry *>> &tables = m_model->slotEntries();
    if (index < 0 || index >= tables.size())
        return;
    // Every slot once, enabled or not, none awaiting an answer.
    for (const ScheduleSlotEntry *entry : tables.at(index)) {
        if (!isRunningFlagSet())
            return;
        sendFrame(*entry, false);
    }
}

void LinSendFrameThread::sendFrame(const ScheduleSlotEntry &entry, bool awaitResponse)
{
    qInfo().noquote() << QStringLiteral("send frame: %1 %2").arg(entry.frameId).arg(now());
    auto *frame = new XBusFrame(m_interfaceIndex);
    frame->setId(entry.frameId);
    if (awaitResponse) {
        QMutexLocker locker(&m_box->mutex);
        m_box->awaitedId = entry.frameId;
    }
    // The project frees it once passed on, or at once while not running.
    frame->setAutoDelete(true);
    if (m_project)
        m_project->sendFrame(frame);
    else
        delete frame;
    QThread::msleep(ulong(sleepMs(entry.delay)));
}

void LinSendFrameThread::pduCatched(const QByteArray &pdu, bool rx)
{
    m_box->take(pdu, rx);
}

void LinSendFrameThread::AnswerBox::take(const QByteArray &pdu, bool rx)
{
    // Every frame of every bus comes through here, in the link's thread: a
    // stopped master spends nothing on them.
    if (!rx
        || (!running.load(std::memory_order_acquire) && !looping.load(std::memory_order_acquire)))
        return;
    const auto frame = QSharedPointer<XBusFrame>::create(pdu, false);
    if (!frame->isValid())
        return; // truncated or unknown: nothing to answer with
    {
        QMutexLocker locker(&mutex);
        if (frame->busId() != interfaceIndex && int(frame->id()) != awaitedId)
            return;
        received.insert(frame->id(), frame);
    }
    qInfo().noquote() << QStringLiteral("receive frame: %1 %2").arg(frame->id()).arg(now());
}
