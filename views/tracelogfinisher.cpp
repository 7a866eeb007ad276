/*
 * Keeps each handed-over log's feed and logger alive until its writing thread has closed the file,
 * then reports the result. The close callback runs in the writing thread and only posts an id
 * back, so the lists here are changed in this object's thread and need no lock. A log leaves
 * m_logs when its file is finished; if its late count is still due, its name and totals wait in
 * m_awaitedCounts. Failure texts take a separate path, through a handler looked up by owner
 * number.
 */
#include "tracelogfinisher.h"

#include "tracelogfeed.h"

#include <logging/xframelogger.h>

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <utility>

TraceLogFinisher &TraceLogFinisher::instance()
{
    // The first call fixes the thread this object lives in, and queued calls are delivered there.
    static TraceLogFinisher finisher;
    return finisher;
}

TraceLogFinisher::~TraceLogFinisher()
{
    waitForAll();
}

quint64 TraceLogFinisher::add(std::unique_ptr<TraceLogFeed> feed, std::unique_ptr<XFrameLogger> logger,
                              const QString &fileName, bool tell, bool countToCome)
{
    const quint64 id = ++m_nextId;
    // The feed is moved into the list on the next line, so its address is taken first.
    TraceLogFeed *handed = feed.get();
    m_logs.push_back({std::move(logger), std::move(feed), fileName, tell, id, countToCome, 0});
    // Told in the writing thread once the file is finished; let go here.
    handed->closeWhenWritten([this, id] {
        QMetaObject::invokeMethod(this, [this, id] { finished(id); }, Qt::QueuedConnection);
    });
    return id;
}

// The count may come before or after the file is finished. Before, it is added to the held log;
// after, it completes the waiting entry, so 3 known and 4 late frames are told as 7. An id found
// in neither place is ignored.
void TraceLogFinisher::settleLateCount(quint64 id, quint64 leftOut)
{
    const auto it = std::find_if(m_logs.begin(), m_logs.end(), [id](const Log &log) { return log.id == id; });
    if (it != m_logs.end()) {
        it->countToCome = false;
        it->lateLeftOut += leftOut;
        return;
    }
    const auto awaited = m_awaitedCounts.find(id);
    if (awaited == m_awaitedCounts.end())
        return;
    const AwaitedCount count = awaited.value();
    m_awaitedCounts.erase(awaited);
    if (count.tell || leftOut > 0)
        tellFinished(count.fileName, count.leftOut + leftOut);
    emit sigFinished();
}

void TraceLogFinisher::finished(quint64 id)
{
    const auto it = std::find_if(m_logs.begin(), m_logs.end(), [id](const Log &log) { return log.id == id; });
    // waitForAll() may have finished this log already while its posted call was still queued.
    if (it == m_logs.end())
        return;
    Log log = std::move(*it);
    m_logs.erase(it);
    // A log whose Log off told what it missed is told only of what the
    // program's end left out besides.
    const quint64 leftBehind = log.feed->leftBehind();
    // With 5 frames left out by the feed, 2 late and 10 left behind, the total is 17 when tell is
    // set and 12 when it is not.
    const quint64 leftOut = (log.tell ? log.feed->leftOut() : 0) + log.lateLeftOut + leftBehind;
    const bool tell = log.tell || leftOut > 0;
    // Its thread has nothing left to do: ending it takes no time.
    log.feed.reset();
    log.logger.reset();
    if (log.countToCome) {
        // The file is whole; what it misses is told once the rest is known.
        m_awaitedCounts.insert(id, {log.fileName, leftOut, tell});
    } else if (tell) {
        tellFinished(log.fileName, leftOut);
    }
    emit sigFinished();
}

void TraceLogFinisher::tellFinished(const QString &fileName, quint64 leftOut)
{
    const QString file = QDir::toNativeSeparators(fileName);
    // Both arguments are filled in at once, so a "%2" within a file name stays as it is.
    const QString text = leftOut > 0 ? tr("The log %1 is finished; %2 frames were left out of it.")
                                           .arg(file, QString::number(leftOut))
                                     : tr("The log %1 is finished.").arg(file);
    if (leftOut > 0)
        qWarning().noquote() << text;
    else
        qInfo().noquote() << text;
    emit sigTold(text, leftOut > 0);
}

void TraceLogFinisher::relayFailures(XFrameLogger *logger, quint64 owner)
{
    logger->setFailureHandler(this, [this, owner](const QString &text) { relay(owner, text); });
}

void TraceLogFinisher::setOwnerHandler(quint64 owner, QObject *receiver, FailureHandler handler)
{
    if (!handler)
        m_handlers.remove(owner);
    else
        m_handlers.insert(owner, {receiver, std::move(handler)});
}

void TraceLogFinisher::forgetOwner(quint64 owner)
{
    m_handlers.remove(owner);
}

void TraceLogFinisher::relay(quint64 owner, const QString &text)
{
    const OwnerHandler handler = m_handlers.value(owner);
    // The receiver is a guarded pointer, null once the object is destroyed; the text then goes to
    // sigTold.
    if (handler.handler && handler.receiver) {
        handler.handler(text);
        return;
    }
    qWarning().noquote() << text;
    emit sigTold(text, true);
}

QVector<TraceLogFinisher::Progress> TraceLogFinisher::progress() const
{
    QVector<Progress> list;
    // A log can be listed with 0 frames behind while only its close is pending.
    for (const Log &log : m_logs)
        list.append({log.fileName, log.feed->framesBehind()});
    return list;
}

void TraceLogFinisher::leaveRestOut()
{
    for (Log &log : m_logs)
        log.feed->leaveRestOut();
    tellAwaitedCounts();
}

void TraceLogFinisher::waitForAll()
{
    while (!m_logs.empty()) {
        // The close counts as an entry, so the file is closed when this returns. finished() then
        // removes the front log, which moves the loop on.
        m_logs.front().feed->drain();
        finished(m_logs.front().id);
    }
    // A count that did not come by now never will (the receive path is
    // gone): the files are finished, and told with what is known.
    tellAwaitedCounts();
}

void TraceLogFinisher::tellAwaitedCounts()
{
    if (m_awaitedCounts.isEmpty())
        return;
    // The table is emptied before anything is told, so a count arriving later finds no entry and
    // no file is told twice.
    const QHash<quint64, AwaitedCount> awaited = std::exchange(m_awaitedCounts, {});
    for (const AwaitedCount &count : awaited) {
        if (count.tell)
            tellFinished(count.fileName, count.leftOut);
    }
    emit sigFinished();
}
