/*
 * Drives the reading of one log from open to end, while the format itself comes from three virtual
 * steps: openLog, readNext and rewindLog. parseFileToList claims a slot, has readNext fill it and
 * commits it under the list mutex; readBatch does the same with a batch that the caller owns.
 * Stop, rewind and cancel calls arrive as events between two entries, so the loops test the atomic
 * flags again after each one. Readers use the entry builders and filter checks here, whose counts
 * later explain a replay pass that gave no frame.
 */
#include "logparser.h"

#include "asclinerules.h"
#include "logframequeue.h"
#include "replayfilter.h"

#include <project/databasemanager.h>
#include <project/iproject.h>
#include <settings/boundedread.h>

#include <ASAM/FIBEX.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Bytes a fresh entry buffer holds, so that any CAN FD frame refills it in
// place.
constexpr int kEntryBytes = 64;

// Longest sleep of a held reader that was not woken.
constexpr int HoldBeatMs = 100;

} // namespace

Q_LOGGING_CATEGORY(lcLogParser, "corvane.logparser")

LogParser::LogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                     ReplayFilter *filter, int unused)
    : QObject(nullptr)
    , m_project(project)
    , m_fileName(fileName)
    , m_filter(filter)
    , m_frames(frames)
{
    Q_UNUSED(unused)
    // The line rule follows the interface shown when the reader is made,
    // never a tab the user switches to while it reads.
    m_interface = project ? project->currentInterface() : 0;
}

LogParser::~LogParser() = default;

QString LogParser::errorString() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_error;
}

// The 2 added to the tenths of a millisecond lifts times just short of a full millisecond before
// the cut: 0.0299 s gives (299 + 2) / 10 = 30.1, so 30, while 1.2345 s gives 1234.7, so 1234. The
// upper bound lies just under 2^64, the end of the range of quint64.
quint64 LogParser::logTimeToMs(double seconds)
{
    const double ms = (seconds * 10000.0 + 2.0) / 10.0;
    // Negative, not-a-number and absurd times give 0 rather than an
    // undefined conversion.
    if (!(ms >= 0.0) || ms >= 1.8e19)
        return 0;
    return quint64(ms);
}

bool LogParser::matchFibexFrame(const ASAM::FIBEX::Fibex *model, quint32 slot, int cycle,
                                FibexFrameKey *key)
{
    if (!model || model->channels.isEmpty() || !model->channels.first())
        return false;
    for (const ASAM::FIBEX::FBFrame *frame :
         model->channels.first()->getFramesBySlot(qint32(slot))) {
        // A repetition of 0 would divide by zero: such a frame fits no cycle.
        if (!frame || frame->cycleRepetition <= 0)
            continue;
        // With base cycle 1 and repetition 4, cycle 9 fits, as 8 % 4 is 0, and cycle 10 does not.
        // The first fitting frame wins, so the order of the model's frames decides between
        // overlapping ones; key stays untouched when none fits.
        if ((cycle - frame->baseCycle) % frame->cycleRepetition == 0) {
            key->slotId = frame->slotId;
            key->baseCycle = qint16(frame->baseCycle);
            key->repetition = qint16(frame->cycleRepetition);
            return true;
        }
    }
    return false;
}

bool LogParser::startParsing()
{
    return parseFileToList();
}

// The base opens nothing and its readNext ends at once, so a reader has to override both. As
// rewindLog falls back on this method, an override must also cope with a log that is already open,
// unless the reader has its own rewindLog.
bool LogParser::openLog(QString *error)
{
    *error = tr("no reader for this file");
    return false;
}

LogParser::ReadResult LogParser::readNext(XFrameData *)
{
    return ReadResult::End;
}

bool LogParser::rewindLog(QString *error)
{
    return openLog(error);
}

QString LogParser::openFailureText() const
{
    return tr("file can not be opened!");
}

// Nothing sets m_running again, so a stopped reader cannot be put back to reading with
// parseFileToList. The flags are stored before the wake, so that a loop roused from its wait finds
// them changed.
void LogParser::stopParsing()
{
    m_running.store(false);
    m_atEnd.store(true);
    wakeReader();
}

// Works on a read under way: parseFileToList clears the flag when it starts, but readBatch only
// while the log is not open yet. A cancel between two batches therefore holds for the batches that
// follow.
void LogParser::cancelParse()
{
    m_cancelled.store(1);
    wakeReader();
}

void LogParser::wakeReader()
{
    // Before its thread runs there is no dispatcher, and no wait to end.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        dispatcher->wakeUp();
}

// The flag is atomic by itself; the lock keeps it from changing here while another thread holds
// stateMutex() to look at it together with other state.
void LogParser::setAtEnd(bool atEnd)
{
    QMutexLocker locker(&m_stateMutex);
    m_atEnd.store(atEnd);
}

void LogParser::reportFailure(const QString &text, const QString &detail)
{
    {
        // The lock ends with this block, before the signal goes out: a directly connected slot may
        // call errorString(), which takes the same mutex and would deadlock. The comparison keeps
        // a log that fails for the same reason on every rewind from being reported each time.
        QMutexLocker locker(&m_stateMutex);
        if (m_error == detail)
            return;
        m_error = detail;
    }
    qCInfo(lcLogParser).noquote() << text << m_fileName << detail;
    // The reason under the verdict: a path that is no file is told apart
    // from one that is missing.
    emit sigParseFailed(tr("Open File Failed"),
                        detail.isEmpty() || detail == text ? text : text + QLatin1Char('\n') + detail);
}

void LogParser::reportDamage()
{
    if (m_damageReported)
        return;
    // Stays set for the reader's life, so a replay that runs into the same damage on every pass
    // warns once.
    m_damageReported = true;
    emit sigParseFailed(tr("Warning"),
                        tr("%1 is damaged: the frames after the damage are not read.")
                            .arg(m_fileName));
}

LogParser::ReadResult LogParser::readFailed(const QString &reason)
{
    m_readFailure = reason;
    return ReadResult::Failed;
}

// The failure is asked for first, because a device that failed may look like one at its end.
// Without a failure, n = 0 away from the end is Skip and the reading goes on; a negative n is End
// wherever the device stands.
LogParser::ReadResult LogParser::endOfLines(const QIODevice &device, qint64 n)
{
    const QString failure = readFailure(device);
    if (!failure.isEmpty())
        return readFailed(failure);
    return device.atEnd() || n < 0 ? ReadResult::End : ReadResult::Skip;
}

LogParser::ReadResult LogParser::lastLineWithoutEnd(const QIODevice &device, const char *line,
                                                    int length)
{
    if (AscLineRules::tailIsWhole(line, length))
        return ReadResult::End;
    // The device stands behind the line just read, so its position less the length is where the
    // line begins.
    qCWarning(lcLogParser).noquote()
        << tr("%1: the last line is cut short at offset %2; it is not read")
               .arg(m_fileName)
               .arg(device.pos() - length);
    return ReadResult::Broken;
}

void LogParser::reportEnding(ReadResult result)
{
    if (result == ReadResult::Broken) {
        reportDamage();
    } else if (result == ReadResult::Failed) {
        {
            QMutexLocker locker(&m_stateMutex);
            if (m_error == m_readFailure)
                return;
            m_error = m_readFailure;
        }
        // Both values go in with one arg call, so that a file name holding a percent sign and a
        // digit is not taken for a place to fill.
        const QString text = tr("Cannot read %1: %2. The frames after it are not read.")
                                 .arg(m_fileName, m_readFailure);
        qCInfo(lcLogParser).noquote() << text;
        emit sigParseFailed(tr("Warning"), text);
    }
}

// Runs in the reader's thread, where the loop handles events only between entries, so no slot is
// half filled when the queue is cleared. The end flag is up while the log is reopened and the old
// frames go, and stays up when reopening fails, which leaves a replay held. m_rewound comes last:
// who sees it set finds the frames dropped and the end flag settled.
void LogParser::rewindToFileHead()
{
    setAtEnd(true);
    QString error;
    bool ok;
    if (m_opened) {
        ok = rewindLog(&error);
    } else {
        ok = openLog(&error);
        m_opened = ok;
    }
    {
        QMutexLocker locker(&m_listMutex);
        if (m_queue)
            m_queue->clear();
        else if (m_frames)
            m_frames->clear();
    }
    m_lastProgressPos = 0;
    m_passFrames = m_passSkipped = m_passFiltered = 0;
    if (ok)
        setAtEnd(false);
    else
        reportFailure(openFailureText(), error);
    m_rewound.store(true);
}

// A rejected frame is counted here, and the reader must answer Skip for it so that the loop counts
// it as skipped too; reportNothingToPlay compares the two counts. Without a filter every frame
// passes.
bool LogParser::acceptsId(quint32 id, int busId, bool tx) const
{
    const bool accepted = !m_filter || m_filter->acceptsId(id, busId, frameDirection(tx));
    if (!accepted)
        ++m_passFiltered;
    return accepted;
}

bool LogParser::acceptsFlexRay(const FibexFrameKey &key, bool tx) const
{
    // The key holds the base cycle and repetition of the frame's definition rather than the cycle
    // it was logged in, so all repetitions of one frame get the same answer.
    const bool accepted =
        m_filter
        && m_filter->acceptsFlexRay(quint32(key.slotId),
                                    ReplayFilter::cycleKey(key.baseCycle, key.repetition),
                                    frameDirection(tx));
    if (!accepted)
        ++m_passFiltered;
    return accepted;
}

// Speaks only for a replay pass without a single frame. With 10 entries skipped and 10 filtered
// the filter is named as the reason; with 10 skipped and 7 filtered, the general text gives the
// 10. The counts are capped because tr() takes its number as an int.
void LogParser::reportNothingToPlay(ReadResult ending)
{
    // A failed read was told already; frames before damage were played.
    if (m_readToEnd || m_passFrames > 0 || m_nothingReported || ending == ReadResult::Failed)
        return;
    m_nothingReported = true;
    QString reason;
    if (m_passSkipped == 0)
        reason = tr("%1 holds no frames.").arg(m_fileName);
    else if (m_passFiltered == m_passSkipped)
        reason = tr("The replay filter leaves out every frame of %1 (%n frame(s)).", "",
                    int(qMin<qint64>(m_passFiltered, INT_MAX)))
                     .arg(m_fileName);
    else
        reason = tr("None of the %n line(s) or record(s) of %1 is a frame the replay reads "
                    "for this channel (CAN, CAN FD, LIN or FlexRay frames of an ASC, BLF, BIN "
                    "or CSV log).",
                    "", int(qMin<qint64>(m_passSkipped, INT_MAX)))
                     .arg(m_fileName);
    const QString text = tr("The replay has nothing to play. %1").arg(reason);
    qCInfo(lcLogParser).noquote() << text;
    emit sigParseFailed(tr("Warning"), text);
}

LogParser::ReadResult LogParser::flexRayEntry(const XBusFrame &frame, XFrameData *entry) const
{
    DataBaseManager *databases = DataBaseManager::instance();
    const ASAM::FIBEX::Fibex *model = databases->fibexFile(BusFlexRay1)
                                          ? databases->fibexModel(BusFlexRay1)
                                          : nullptr;
    // Base cycle 0 with repetition 1 stands for every cycle; a matching database frame replaces it
    // below.
    FibexFrameKey key{qint32(frame.slotId()), 0, 1};
    if (model) {
        if (!matchFibexFrame(model, frame.slotId(), frame.cycleCount(), &key))
            return ReadResult::Skip;
        if (!acceptsFlexRay(key, frame.isTx()))
            return ReadResult::Skip;
    }
    // Without a FIBEX database the frame's own fields make the entry.
    entry->initFromFibexFrame(key, model, BusFlexRay1);
    // The logged values are set after the initialisation, so that they have the last word over
    // what it put into the entry.
    entry->setEnabled(true);
    entry->setData(frame.dataRef());
    entry->setId(frame.slotId());
    entry->setCycleCount(frame.cycleCount());
    entry->setChannelBits(frame.channelBits());
    entry->setFrameWord(frame.frameWord());
    entry->setTx(frame.isTx());
    entry->setTimestamp(frame.timestamp());
    return ReadResult::Entry;
}

void LogParser::makeDbcEntry(XFrameData *entry, quint32 id, int busId, const char *bytes,
                             int length, bool fd, bool extended, bool tx, quint64 timeMs,
                             quint8 status) const
{
    // The entry's buffer outlives the copy of the prototype below; when the
    // entry was its only holder it takes the new bytes without allocating.
    QByteArray buffer = entry->dataRef();
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(busId);
    // The cache holds prototypes for a fixed range of buses, so the bus is checked before it is
    // used there; another bus has its entry built anew each time.
    if (busId >= 0 && busId < DbcEntryCache::Buses) {
        bool known = false;
        *entry = m_dbcEntries.entry(id, extended, busId, network, &known);
        if (!known)
            entry->setId(id);
    } else {
        entry->initFromDbcMessage(id, network, busId, extended);
    }
    // A negative length counts as no bytes, and with none the copy is left out, so bytes may then
    // be null.
    length = qMax(length, 0);
    // A buffer that someone else still holds is left to them and a new one is made. An 8-byte
    // frame reserves 64 bytes, so a 64-byte frame later fits into the same buffer.
    if (!buffer.isDetached() || buffer.capacity() < length) {
        buffer = QByteArray();
        // Reserved, so that a shorter frame later keeps the buffer.
        buffer.reserve(qMax(length, kEntryBytes));
    }
    buffer.resize(length);
    if (length > 0)
        std::memcpy(buffer.data(), bytes, size_t(length));
    entry->setData(buffer);
    entry->setEnabled(true);
    // Both bits are set or cleared outright, since the entry may bring them from its prototype;
    // the other bits stay. Flags 0x02 become 0x83 for an extended FD frame, and 0x81 becomes 0 for
    // a plain standard one.
    quint8 flags = entry->flags();
    flags = fd ? quint8(flags | 0x80) : quint8(flags & 0x7F);
    flags = extended ? quint8(flags | 0x01) : quint8(flags & 0xFE);
    entry->setFlags(flags);
    entry->setTx(tx);
    entry->setStatus(status);
    entry->setTimestamp(qint64(timeMs));
}

void LogParser::makeDbcEntry(XFrameData *entry, const LogCanFrame &frame) const
{
    makeDbcEntry(entry, frame.id, frame.bus, frame.data, frame.length, frame.fd, frame.extended,
                 frame.tx, frame.timeMs);
    // Header and triggering follow the general method, which replaces the whole entry and would
    // wipe them if it ran later.
    if (frame.header)
        entry->setHeader(frame.header);
    if (frame.remote)
        entry->setTriggering(XBusFrame::CanRemoteFrame);
}

void LogParser::setFrameQueue(LogFrameQueue *queue)
{
    m_queue = queue;
}

// Null means that the queue is full. The lock covers only finding the slot, since a consumer moves
// the queue's head and count meanwhile; the list way builds in m_entry and always has room.
XFrameData *LogParser::claimSlot()
{
    if (!m_queue)
        return &m_entry;
    QMutexLocker locker(&m_listMutex);
    return m_queue->backSlot();
}

int LogParser::commitSlot()
{
    QMutexLocker locker(&m_listMutex);
    if (m_queue) {
        m_queue->commitBack();
        return m_queue->size();
    }
    m_frames->append(m_entry);
    return m_frames->size();
}

int LogParser::listSize()
{
    QMutexLocker locker(&m_listMutex);
    return m_queue ? m_queue->size() : m_frames->size();
}

int LogParser::capacity() const
{
    return m_queue ? qMin(m_queue->capacity(), m_maxFrames) : m_maxFrames;
}

void LogParser::progressStep(bool force)
{
    const qint64 size = logSize();
    if (size <= 0)
        return;
    const qint64 pos = logPosition();
    // Reports at steps of at least one percent: in a log of 5000 bytes, 49 bytes further gives
    // 4900 and stays silent, 50 gives 5000 and reports.
    if (!force && (pos - m_lastProgressPos) * 100 < size)
        return;
    // Stored before the events are handled: a rewind among them sets it to 0, and a later store
    // would put the old position back and silence the progress of the new pass.
    m_lastProgressPos = pos;
    emit sigCurrentParseProgress(int(double(pos) / double(size) * 100.0));
    QCoreApplication::processEvents();
}

bool LogParser::ensureOpen()
{
    if (m_opened)
        return true;
    QString error;
    m_opened = openLog(&error);
    if (!m_opened) {
        // A replay sees the end of a log it cannot read at once, and the
        // failure is reported once, not every pass.
        setAtEnd(true);
        reportFailure(openFailureText(), error);
    }
    return m_opened;
}

bool LogParser::readBatch(LogFrameQueue *batch)
{
    batch->clear();
    if (m_fileName.isEmpty())
        return false;
    if (!m_opened) {
        m_cancelled.store(0);
        m_lastProgressPos = 0;
        if (!ensureOpen())
            return false;
    }
    int taken = 0;
    // The test for a full batch also ensures that backSlot() gives a slot. Once the end flag is
    // up, further calls only empty the batch until the log is rewound.
    while (!batch->isFull() && !m_atEnd.load() && !m_cancelled.load()) {
        const ReadResult result = readNext(batch->backSlot());
        if (result == ReadResult::Entry) {
            batch->commitBack();
            progressStep(false);
        } else if (result != ReadResult::Skip) {
            reportEnding(result);
            setAtEnd(true);
            // What follows a failed read is not known: a conversion that
            // went on would write the part as if it were the whole log.
            if (result == ReadResult::Failed)
                return false;
            emit sigCurrentParseProgress(100);
            QCoreApplication::processEvents();
            break;
        }
        if (++taken % 500 == 0)
            QCoreApplication::processEvents();
    }
    return !m_cancelled.load();
}

bool LogParser::parseFileToList()
{
    if (m_fileName.isEmpty() || (!m_frames && !m_queue))
        return false;
    m_cancelled.store(0);
    // A replay goes on even when the log does not open: it waits in the loop, and a later rewind
    // may open it.
    if (!ensureOpen() && m_readToEnd)
        return false;
    m_lastProgressPos = 0;

    const int full = capacity();
    // Reading starts below this mark and then runs up to full, so that the reader does not wake
    // for every frame taken. A capacity of 30000 gives 25000; 4000 has no room for the step of
    // 5000 and gives 2000.
    const int refillBelow = full - 5000 > 0 ? full - 5000 : full / 2;
    // A held reader sleeps in its event wait: queued calls and wakeReader()
    // end it. The beat only bounds what a wake that never came could cost.
    QTimer beat;
    if (!m_readToEnd)
        beat.start(HoldBeatMs);
    while (m_running.load()) {
        if (m_cancelled.load())
            return false;
        if (m_readToEnd && m_opened && m_atEnd.load())
            return true;
        if (!m_opened || (!m_readToEnd && (m_atEnd.load() || listSize() >= refillBelow))) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        int size = listSize();
        int taken = 0;
        // The size is the one at the last commit. A consumer can only have made the list shorter
        // since, so the run may end early but does not pass full. Reading to the end ignores the
        // limit.
        while (m_running.load() && !m_atEnd.load() && !m_cancelled.load()
               && (m_readToEnd || size < full)) {
            // The queue's slot is the reader's until it is committed: it is
            // filled without the lock.
            XFrameData *slot = claimSlot();
            if (!slot)
                break;
            const ReadResult result = readNext(slot);
            if (result == ReadResult::Entry) {
                size = commitSlot();
                ++m_passFrames;
                progressStep(false);
            } else if (result == ReadResult::Skip) {
                ++m_passSkipped;
            } else {
                reportEnding(result);
                reportNothingToPlay(result);
                // Set before the events are handled below: a rewind waiting there clears the flag
                // again, and setting it afterwards would hold the replay at an end it has already
                // left.
                setAtEnd(true);
                if (result == ReadResult::Failed && m_readToEnd)
                    return false;
                emit sigCurrentParseProgress(100);
                QCoreApplication::processEvents();
                if (m_readToEnd) {
                    qCDebug(lcLogParser).noquote() << tr("total frames = %1").arg(listSize());
                    return !m_cancelled.load();
                }
                break;
            }
            // Skipped entries count too, so a long stretch without frames, which moves no
            // progress, still lets a stop or cancel through.
            if (++taken % 500 == 0)
                QCoreApplication::processEvents();
        }
    }
    qCDebug(lcLogParser).noquote() << tr("total frames = %1").arg(listSize());
    // The loop is left this way once m_running is cleared: a plain stop gives true, a cancel
    // false.
    return !m_cancelled.load();
}
