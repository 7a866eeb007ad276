#include "logwriter.h"

#include "logfileregistry.h"
#include "logflushticker.h"

#include <project/framedata.h>
#include <project/receivebacklog.h>
#include <project/timelinegiveups.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcLogWriter, "corvane.logging.writer")

namespace {

constexpr qint64 kPassStepNs = LogWriter::holdWindowNs / 10;
// A flush this long after the one before found the program held up (a
// debugger, the system stopping it, a machine too loaded to run it): the
// clock moved, the frames did not.
constexpr qint64 kHeldUpGapNs = qMax<qint64>(LogWriter::holdWindowNs,
                                             4 * qint64(LogFlushTicker::kIntervalMs) * 1000000);
// After a hold-up, the frames that waited in the link take a while to come
// through: a source that brings none meanwhile holds the others that much
// longer.
constexpr qint64 kHeldUpWaitNs = LogWriter::holdWindowNs;
// Where a source stands by the clock follows the latest of its records: it
// falls by at most an eighth of the clock's time, so that a path that grew
// slower (a loaded machine, a drifting device) is followed within seconds,
// while a few records that waited lower it little.
constexpr qint64 kOffsetFallRatio = 8;
// Beyond any time a log reaches, far from overflowing.
constexpr qint64 kMaxQuietNs = std::numeric_limits<qint64>::max() / 4;
// What a writer holds at most, should even the window take more: half a
// second of 300,000 frames a second in any CAN format, about 40 MB at most.
// Beyond it the earliest records are written early, and a record later
// than them counts as late.
constexpr int kMaxHeldRecords = 1 << 18;
constexpr qint64 kMaxHeldBytes = 32 * 1024 * 1024;

} // namespace

LogWriter::LogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent)
    : QObject(parent),
      m_blfHandle(blInvalidHandle()),
      m_path(path),
      m_sizeLimit(sizeLimit),
      m_maxCount(maxCount)
{
    const QFileInfo info(path);
    m_baseName = info.path() + QLatin1Char('/') + info.completeBaseName();
    m_suffix = info.suffix();
    std::memset(&m_statistics, 0, sizeof m_statistics);
    m_statistics.statisticsSize = sizeof m_statistics;
    m_clock.start();
}

LogWriter::~LogWriter()
{
    // Subclasses finish their files in their own destructors; this is what
    // is left when a writer of the base kind is destroyed.
    m_hold.clear();
    LogWriter::closeFile();
}

void LogWriter::write(FrameData *record)
{
    Q_UNUSED(record)
}

void LogWriter::writeHeld(const char *bytes, int size, quint64 counted)
{
    Q_UNUSED(bytes)
    Q_UNUSED(size)
    Q_UNUSED(counted)
}

void LogWriter::close()
{
    releaseAll();
    noteGiveUp();
    closeFile();
}

void LogWriter::noteGiveUp()
{
    if (m_timeLine == 0 || m_givenUpFromMs >= 0)
        return;
    // The latest time of the current line this log took: a given-up frame
    // stands at or after the give-up's time.
    const qint64 latestMs = (m_newestNs - m_timeOffsetNs) / 1000000;
    const qint64 from = TimeLineGiveUps::earliestUpTo(m_lineStartMs, latestMs);
    if (from >= 0) {
        m_givenUpFromMs = from + m_timeOffsetNs / 1000000;
        m_givenUpFile = m_path;
    }
}

void LogWriter::closeFile()
{
    if (m_file) {
        if (m_file->isOpen())
            m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    if (!m_heldFile.isEmpty())
        LogFileRegistry::release(std::exchange(m_heldFile, QString()), this);
}

void LogWriter::flush()
{
    flush(m_clock.nsecsElapsed(), ReceiveBacklog::waitedMs() * 1000000);
}

void LogWriter::flush(qint64 now, qint64 receiveLagNs)
{
    const qint64 gap = now - m_lastFlushNs;
    const bool heldUp = gap > kHeldUpGapNs;
    m_lastFlushNs = now;
    for (int i = 0; i < SourceCount; ++i) {
        SourceState &source = m_sources[i];
        if (!source.writes)
            continue;
        followSource(source, now, gap, heldUp);
        source.frontierNs = source.latestNs - holdWindowNs;
        if (source.hasOffset && !source.catchingUp) {
            // A silent source goes on as the clock goes on. Frames that
            // reached the program but not yet the writer (their thread
            // behind) are later than the oldest of them.
            const qint64 lag = i == EnteredSource ? 0 : receiveLagNs;
            const qint64 behind = lag > 0 ? qMax(holdWindowNs, lag + kPassStepNs) : holdWindowNs;
            source.frontierNs = qMax(source.frontierNs, now + source.offsetNs - behind);
        }
    }
    releaseUpTo(releasableNs());
    flushFile();
    m_fileFlushedNs = now;
    m_unflushed = false;
}

void LogWriter::followSource(SourceState &source, qint64 now, qint64 gap, bool heldUp)
{
    if (heldUp && (source.brought || source.quietNs < holdWindowNs)) {
        // It was bringing frames when the program stopped: those of the
        // hold-up are still to come, with their own times. One silent
        // before it stays where the clock takes it.
        source.catchingUp = true;
        source.waitUntilNs = now + kHeldUpWaitNs;
    }
    if (!std::exchange(source.brought, false)) {
        source.quietNs = qMin(source.quietNs + gap, kMaxQuietNs);
        // Nothing came after the hold-up: it fell silent meanwhile, and
        // goes on from where it stood before.
        if (source.catchingUp && now >= source.waitUntilNs)
            source.catchingUp = false;
        return;
    }
    source.quietNs = 0;
    const qint64 offset = source.latestNs - now;
    if (!source.catchingUp) {
        source.offsetNs = source.hasOffset ? qMax(offset, source.offsetNs - gap / kOffsetFallRatio) : offset;
        source.hasOffset = true;
    } else if (!source.hasOffset || offset >= source.offsetNs - holdWindowNs) {
        source.catchingUp = false;
        source.offsetNs = offset;
        source.hasOffset = true;
    } else {
        source.waitUntilNs = now + kHeldUpWaitNs;
    }
}

qint64 LogWriter::releasableNs() const
{
    qint64 cutoff = std::numeric_limits<qint64>::max();
    for (const SourceState &source : m_sources) {
        if (source.writes)
            cutoff = qMin(cutoff, qMax(source.frontierNs, source.latestNs - holdWindowNs));
    }
    return cutoff;
}

void LogWriter::flushWhenDue()
{
    if (!m_unflushed)
        return;
    const qint64 now = m_clock.nsecsElapsed();
    if (now - m_fileFlushedNs < fileFlushStepNs)
        return;
    m_fileFlushedNs = now;
    m_unflushed = false;
    flushFile();
}

void LogWriter::flushFile()
{
    if (m_file && m_file->isOpen() && !m_file->flush())
        reportFileFailure();
}

void LogWriter::holdRecord(qint64 timeNs, const char *bytes, int size, quint64 counted)
{
    // A file that cannot be opened is told at the record that wanted it,
    // which is dropped, as when records were written at once.
    if (!beginRecord())
        return;
    if (timeNs <= m_writtenNs) {
        // Nothing held is earlier: after those of its very time it goes to
        // the file at once, which keeps a run of late records (a counter
        // that stands still, a clock set back) from filling the hold.
        releaseUpTo(m_writtenNs);
        writeHeld(bytes, size, counted);
        m_unflushed = true;
        if (std::exchange(m_recordLate, false))
            noteLate();
        return;
    }
    m_hold.add(timeNs, bytes, size, counted);
    // Each source's own progress brings the passes: a source far ahead
    // (a replay after a hold-up) must not keep the one catching up from
    // releasing its records.
    SourceState &source = m_sources[m_recordSource];
    if (source.latestNs >= source.nextPassNs) {
        source.nextPassNs = source.latestNs + kPassStepNs;
        releaseUpTo(releasableNs());
        flushWhenDue();
    }
    if (m_hold.size() > kMaxHeldRecords || m_hold.byteSize() > kMaxHeldBytes) {
        m_hold.order();
        while (!m_hold.isEmpty()
               && (m_hold.size() > kMaxHeldRecords * 7 / 8
                   || m_hold.byteSize() > kMaxHeldBytes * 7 / 8)) {
            releaseUpTo(m_hold.firstTime());
        }
    }
}

void LogWriter::releaseUpTo(qint64 cutoffNs)
{
    m_hold.order();
    while (!m_hold.isEmpty() && m_hold.firstTime() <= cutoffNs) {
        m_writtenNs = m_hold.firstTime();
        writeHeld(m_hold.firstBytes(), m_hold.firstSize(), m_hold.firstCounted());
        m_hold.removeFirst();
        m_unflushed = true;
    }
}

void LogWriter::noteLate()
{
    ++m_lateRecords;
    // Named after the file it went to: m_path stays that file's name until
    // the next one opens.
    if (m_lateFiles.isEmpty() || m_lateFiles.last().fileName != m_path)
        m_lateFiles.append({m_path, 0});
    ++m_lateFiles.last().records;
}

void LogWriter::releaseAll()
{
    releaseUpTo(std::numeric_limits<qint64>::max());
}

QString LogWriter::currentFileName() const
{
    if (m_maxCount == 0 && m_sizeLimit == 0)
        return m_path;
    return m_baseName + QLatin1Char('_') + QString::number(m_index) + QLatin1Char('.') + m_suffix;
}

bool LogWriter::open()
{
    const QString name = currentFileName();
    m_path = name;
    // Taken before the old file is removed: the file may be another
    // logger's, which it is still writing. Held by its key, which stays the
    // same when a link of that name is replaced by the file written.
    const QString key = LogFileRegistry::fileKey(name);
    if (m_heldFile != key) {
        if (!LogFileRegistry::claim(key, this)) {
            reportFailure(tr("another logger of the program is writing to it"));
            return false;
        }
        if (!m_heldFile.isEmpty())
            LogFileRegistry::release(m_heldFile, this);
        m_heldFile = key;
    }
    // A file this writer could not open is not held: another logger may
    // take it meanwhile.
    auto fail = [this](const QString &reason) {
        LogFileRegistry::release(std::exchange(m_heldFile, QString()), this);
        reportFailure(reason);
        return false;
    };
    if (QFile::exists(name) && !QFile::remove(name))
        return fail(tr("the existing file cannot be replaced"));
    if (name.endsWith(QLatin1String("blf"), Qt::CaseInsensitive)) {
        errno = 0;
        m_blfHandle = BLCreateFile(name, BL_GENERIC_WRITE);
        if (m_blfHandle == blInvalidHandle()) {
            qCInfo(lcLogWriter, "open file failed");
            return fail(errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                   : tr("the file cannot be created"));
        }
        return true;
    }
    delete m_file;
    m_file = new QFile(name);
    if (!m_file->open(m_openMode)) {
        const QString reason = m_file->errorString();
        delete m_file;
        m_file = nullptr;
        return fail(reason);
    }
    return true;
}

bool LogWriter::rotate()
{
    closeFile();
    m_byteCount = 0;
    m_pendingOpen = true;
    if (m_index < m_maxCount) {
        ++m_index;
        return true;
    }
    qCDebug(lcLogWriter, "file has reach max count");
    m_index = 0;
    return false;
}

bool LogWriter::start()
{
    if (!beginRecord())
        return false;
    // The header reaches the disk now: a disk without room refuses the
    // log when it is switched on, not some frames later.
    if (m_file && m_errorString.isEmpty() && !m_file->flush())
        reportFileFailure();
    return m_errorString.isEmpty();
}

bool LogWriter::beginRecord()
{
    if (!m_pendingOpen) {
        if (m_startProvisional && m_lineStartKnown) {
            m_startProvisional = false;
            restampFile();
        }
        return true;
    }
    if (!open())
        return false;
    m_pendingOpen = false;
    m_failureReported = false;
    m_errorString.clear();
    m_fileCut = false;
    prepareFile();
    return true;
}

void LogWriter::rotateWhenBeyond(quint64 size)
{
    if (m_sizeLimit != 0 && size > m_sizeLimit)
        rotate();
}

void LogWriter::reportFileFailure()
{
    // A write cut short by a full disk leaves Qt no reason of its own.
    const QString reason = m_file && m_file->error() != QFileDevice::NoError
                               ? m_file->errorString()
                               : QString();
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        reportFailure(tr("not every byte could be written; the disk may be full"));
    else
        reportFailure(reason);
}

qint64 LogWriter::fileTimeNs(qint64 recordNs, const FrameData &record)
{
    quint8 timeLine = record.timeLine;
    // A frame the program made itself carries the moment it entered on the
    // line, as a replayed one does: both follow the PC's clock, not the
    // device's stamps.
    m_recordSource = record.enteredTimeLine == 0 ? StampedSource
                     : timeLine != 0             ? ProgramSource
                                                 : EnteredSource;
    // A replayed frame shows its log's time; the measurement's logs hold it
    // at the moment it entered the measurement.
    if (timeLine == 0 && record.enteredTimeLine != 0) {
        timeLine = record.enteredTimeLine;
        recordNs = record.enteredTime * 1000000;
    } else if (timeLine == 0 && m_timeLine != 0) {
        // Of no measurement, in a log of one: its time counts another
        // clock (a replayed log's), which no source of this log follows. It
        // moves none of them and stands at the last time written, told.
        m_recordLate = true;
        return m_writtenNs;
    }
    recordNs = qMax<qint64>(0, recordNs);
    if (timeLine != 0 && timeLine != m_timeLine && timeLine == m_lineBefore)
        return lineBeforeTimeNs(recordNs);
    const bool newLine = timeLine != 0 && timeLine != m_timeLine;
    if (newLine) {
        if (m_timeLine != 0) {
            noteGiveUp();
            // Everything of the line before comes first, in files dated
            // by that line.
            releaseAll();
            m_lineBefore = m_timeLine;
            m_lineBeforeOffsetNs = m_timeOffsetNs;
            m_lineBeforeStartMs = m_lineStartMs;
            m_timeOffsetNs = nextLineOffsetNs(record.timeLineStartMs);
            // The sources start again on the new line: one that wrote on
            // the old one only does not hold the new one back.
            for (SourceState &source : m_sources)
                source = SourceState();
        }
        m_timeLine = timeLine;
    }
    // The measurement dates its own start: every log of it agrees, however
    // late its first record came. A record that does not carry it is taken
    // as just arrived.
    if (newLine || !m_lineStartKnown) {
        m_lineStartMs = record.timeLineStartMs != 0
                            ? record.timeLineStartMs
                            : QDateTime::currentMSecsSinceEpoch() - recordNs / 1000000;
        m_lineStartKnown = true;
    }
    // A frame stamped a little before others (another queue of the device,
    // a frame the program made) keeps its time while those are held; one
    // that comes after a later record was written stands at that record's
    // time, so that the file never goes back.
    const qint64 ownNs = recordNs + m_timeOffsetNs;
    SourceState &source = m_sources[m_recordSource];
    // A record behind where its source stands by the clock (a link that
    // held it, a thread that handed it on late) moves nothing: the source
    // holds the others no longer for such records.
    if (!source.writes || ownNs >= source.frontierNs) {
        source.latestNs = source.writes ? qMax(source.latestNs, ownNs) : ownNs;
        if (!source.writes)
            source.frontierNs = ownNs - holdWindowNs;
        source.writes = true;
        source.brought = true;
    }
    m_recordLate = ownNs < m_writtenNs;
    const qint64 ns = m_recordLate ? m_writtenNs : ownNs;
    m_newestNs = qMax(m_newestNs, ns);
    return ns;
}

qint64 LogWriter::nextLineOffsetNs(qint64 nextStartMs) const
{
    // Where the next line begins is taken from the two lines' dates, which
    // every record carries, not from the records this log happened to take
    // first: every log of the measurements places it alike, whichever
    // record of either line reached it first, and its start plus a frame's
    // time stays when the frame happened. Only a wall clock set back between
    // the two starts (or a line that ran ahead of it) puts the next line
    // after the latest time given instead, so that the log never goes back.
    if (nextStartMs == 0 || !m_lineStartKnown)
        return m_newestNs;
    const qint64 betweenMs = nextStartMs - m_lineStartMs;
    if (betweenMs <= 0 || betweenMs > (std::numeric_limits<qint64>::max() / 4 - m_timeOffsetNs) / 1000000)
        return m_newestNs;
    return qMax(m_newestNs, m_timeOffsetNs + betweenMs * 1000000);
}

qint64 LogWriter::lineBeforeTimeNs(qint64 recordNs)
{
    // A record of the measurement before that reaches the log after the
    // next one began (the receive path held it while a replay entered the
    // next): it stands at its own time on the line before, never starts a
    // line, and moves none of the next line's sources.
    m_recordSource = StampedSource;
    const qint64 ownNs = recordNs + m_lineBeforeOffsetNs;
    if (m_givenUpFromMs < 0) {
        const qint64 from = TimeLineGiveUps::earliestUpTo(m_lineBeforeStartMs, recordNs / 1000000);
        if (from >= 0) {
            m_givenUpFromMs = from + m_lineBeforeOffsetNs / 1000000;
            m_givenUpFile = m_path;
        }
    }
    m_recordLate = ownNs < m_writtenNs;
    const qint64 ns = m_recordLate ? m_writtenNs : ownNs;
    // The next line begins after the line before's last record: only where
    // the line before ran past the next one's date (see nextLineOffsetNs)
    // do its records from here on stand later.
    m_timeOffsetNs = qMax(m_timeOffsetNs, ownNs);
    m_newestNs = qMax(m_newestNs, ns);
    return ns;
}

QDateTime LogWriter::startOfFile()
{
    m_startProvisional = !m_lineStartKnown;
    if (m_startProvisional)
        return QDateTime::currentDateTime();
    return QDateTime::fromMSecsSinceEpoch(m_lineStartMs - m_timeOffsetNs / 1000000);
}

void LogWriter::reportUnplaced(const FrameData &record)
{
    reportFailure(tr("the frame %1 on %2 (%3) is not one this log format holds")
                      .arg(record.idText(), record.channelText(), record.typeText()));
}

void LogWriter::reportFailure(const QString &reason)
{
    m_errorString = tr("Cannot write the log file %1: %2").arg(m_path, reason);
    if (m_failureReported)
        return;
    m_failureReported = true;
    qCWarning(lcLogWriter).noquote() << m_errorString;
}
