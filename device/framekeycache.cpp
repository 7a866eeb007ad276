#include "framekeycache.h"

#include <QMutexLocker>

FrameKeyCache *FrameKeyCache::instance()
{
    static FrameKeyCache cache;
    return &cache;
}

QString FrameKeyCache::registryKey(const XFrameData &frame)
{
    // frameName() is the text that is shown and saved; it does not tell the
    // buses apart, and it is empty for database frames on the CAN FD and
    // all-bus interfaces. The registry adds the bus and the object's kind,
    // and names such frames by their object.
    QString name = frame.frameName();
    const DbFrameRef &ref = frame.dbFrame();
    if (name.isEmpty() && !ref.isNull())
        name = ref.frameName();
    const int kind = ref.isNull() ? -1 : ref.kind;
    return QStringLiteral("%1/%2/%3").arg(frame.busId()).arg(kind).arg(name);
}

QSharedPointer<XFrameData> FrameKeyCache::sharedFrame(const XFrameData &frame)
{
    const QString key = registryKey(frame);
    QMutexLocker locker(&m_mutex);
    QSharedPointer<XFrameData> &slot = m_frames[key];
    if (!slot)
        slot = QSharedPointer<XFrameData>::create(frame);
    return slot;
}

QSharedPointer<XFrameData> FrameKeyCache::sharedDbcFrame(quint32 id,
                                                          const Vector::DBC::Network *network,
                                                          int busId, bool extended)
{
    XFrameData frame;
    frame.initFromDbcMessage(id, network, busId, extended);
    return sharedFrame(frame);
}

QSharedPointer<XFrameData> FrameKeyCache::sharedLdfFrame(quint32 id,
                                                          const ASAM::LDF::LdfNetwork *network,
                                                          int busId)
{
    XFrameData frame;
    frame.initFromLdfFrame(id, network, busId);
    return sharedFrame(frame);
}

QSharedPointer<XFrameData> FrameKeyCache::sharedFibexFrame(const FibexFrameKey &key,
                                                            const ASAM::FIBEX::Fibex *fibex,
                                                            int busId)
{
    XFrameData frame;
    frame.initFromFibexFrame(key, fibex, busId);
    return sharedFrame(frame);
}

QList<QSharedPointer<XFrameData>> FrameKeyCache::frames() const
{
    QMutexLocker locker(&m_mutex);
    return m_frames.values();
}

void FrameKeyCache::clear()
{
    QHash<QString, QSharedPointer<XFrameData>> frames;
    {
        QMutexLocker locker(&m_mutex);
        frames.swap(m_frames);
    }
    // The last references may go here, outside the lock.
}

int FrameKeyCache::size() const
{
    QMutexLocker locker(&m_mutex);
    return m_frames.size();
}
