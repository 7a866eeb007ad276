#pragma once

#include <device/xframedata.h>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

// The process-wide registry that hands out one shared configured frame per
// bus and frame key, so that a value set in a panel is the value a block
// sends. Entries are never replaced.
//
// Frames are kept apart by bus: CAN 2 never gets the frame built for CAN 1,
// and CAN FD or all-bus frames of a database (whose frame key is empty) are
// kept apart by their object's name.
//
// Lock order: a caller may hold its own mutex while calling in; the
// registry holds only its own mutex and calls nothing that locks.
//
// A project's frames do not outlive it: the project empties the registry
// when it closes, so the next project builds its frames from its own
// databases. Holders of a shared frame keep theirs.
class FrameKeyCache
{
public:
    static FrameKeyCache *instance();

    FrameKeyCache() = default;
    FrameKeyCache(const FrameKeyCache &) = delete;
    FrameKeyCache &operator=(const FrameKeyCache &) = delete;

    // The shared frame for the frame's bus and key; the first frame offered
    // is copied in, later ones are ignored (not merged).
    QSharedPointer<XFrameData> sharedFrame(const XFrameData &frame);
    QSharedPointer<XFrameData> sharedDbcFrame(quint32 id, const Vector::DBC::Network *network,
                                              int busId, bool extended = false);
    QSharedPointer<XFrameData> sharedLdfFrame(quint32 id, const ASAM::LDF::LdfNetwork *network,
                                              int busId);
    QSharedPointer<XFrameData> sharedFibexFrame(const FibexFrameKey &key,
                                                const ASAM::FIBEX::Fibex *fibex, int busId);

    // Every frame held now.
    QList<QSharedPointer<XFrameData>> frames() const;
    // Forgets every frame (a project closed).
    void clear();
    int size() const;

    // The registry's own key of a frame.
    static QString registryKey(const XFrameData &frame);

private:
    mutable QMutex m_mutex;
    QHash<QString, QSharedPointer<XFrameData>> m_frames;
};
