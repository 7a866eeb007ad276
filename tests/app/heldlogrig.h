#pragma once

// What the tests of a log switched off while our engine's frames are held
// share: when the link has gone quiet, how many frames a block received,
// and python-can's count of a file's frames.
#include "peertools.h"

#include <device/hal.h>
#include <device/xbusframe.h>
#include <project/frametimeline.h>
#include <simulation/xblock.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>

namespace HeldLogRig {

// The link is quiet this long: every frame the engine sent reached the
// receive path's queue.
constexpr qint64 kQuietMs = 200;

// The frames the link brought, in its own thread: it is quiet once the
// engine sends nothing.
class LinkActivity
{
public:
    void follow(HAL *hal, QObject *receiver)
    {
        QObject::connect(hal, &HAL::normalFrame, receiver,
                         [this](const QByteArray &) { m_lastMs = TimeLineClock::system()->monotonicMs(); },
                         Qt::DirectConnection);
    }
    bool quiet() const { return TimeLineClock::system()->monotonicMs() - m_lastMs.load() >= kQuietMs; }

private:
    std::atomic<qint64> m_lastMs{0};
};

// The frames a block received (all, or the CAN 1 frames of one id), counted
// in the thread that routes them.
class ReceivedCount
{
public:
    explicit ReceivedCount(qint64 id = -1) : m_id(id) {}
    void follow(XBlock *block, QObject *receiver)
    {
        QObject::connect(block, &XBlock::recvFrame, receiver,
                         [this](FrameDataWrapper wrapper) {
                             if (counts(wrapper.data.data()))
                                 ++m_frames;
                         },
                         Qt::DirectConnection);
    }
    qint64 frames() const { return m_frames.load(); }

private:
    bool counts(const FrameData *record) const
    {
        if (m_id < 0)
            return true;
        return record && record->frame && record->frame->busId() == BusCan1
               && (record->frame->id() & 0x1FFFFFFF) == quint32(m_id);
    }

    const qint64 m_id;
    std::atomic<qint64> m_frames{0};
};

// python-can's count of the CAN frames in an ASC or BLF file (all, or those
// of one id); -1 with the reason in *error when it could not read it.
inline qint64 pythonCanCount(const QString &python, const QString &path, qint64 id, QString *error)
{
    static const char *const script = R"(
import can, sys
path, wanted = sys.argv[1], int(sys.argv[2])
reader = can.BLFReader(path) if path.endswith('.blf') else can.ASCReader(path)
print(sum(1 for m in reader if not m.is_error_frame and (wanted < 0 or m.arbitration_id == wanted)))
)";
    const QByteArray count =
        PeerTools::runPython(python, QString::fromLatin1(script), {path, QString::number(id)}, error);
    return error->isEmpty() ? count.trimmed().toLongLong() : -1;
}

} // namespace HeldLogRig
