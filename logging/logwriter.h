#pragma once

#include "logrecordhold.h"

#include <binlog.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QVector>

class FrameData;
class QFile;

// Base of every trace file writer: names the files, opens the current one
// at start() or at the first record after construction or rotation, and
// rotates through a ring of files "_0" to "_N" (N the highest index) when a
// file outgrows the size limit. Holds each file it opens in the program's
// registry of log files, so no other writer replaces it meanwhile. Keeps
// one time line per writer: when the measurement's time line starts again
// the records' times go on from where the new line's start stands after
// the one before's, by the dates of the two starts. Records reach the
// file in time order although they come a little out of it (another queue
// of the device, a frame the program made overtaking a device frame on its
// way in): each is made when it comes, held until every source that writes
// into the log (see fileTimeNs) has gone holdWindowNs of frame time past it
// (or as long silent), and written sorted. A file's start
// time (where its format has one) is when its time 0 happened, so that
// start plus a frame's time is when the frame happened, in every file of a
// ring and when logging began mid-measurement. Not safe for concurrent
// use: the frame loggers serialise every call.
class LogWriter : public QObject
{
    Q_OBJECT

public:
    // sizeLimit in bytes, 0 for none; maxCount the highest file index.
    LogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent = nullptr);
    ~LogWriter() override;

    virtual void write(FrameData *record);
    // Writes every record held and finishes the current file; the text
    // writers write their trailer first.
    void close();
    // Called about every LogFlushTicker interval: writes the records no
    // source may still come before (a source that brings nothing goes on in
    // frame time as the clock goes on, unless the thread that hands on its
    // frames is behind: see ReceiveBacklog), then
    // hands every record written so far to the operating system (without
    // waiting for the disk): the text and BIN writers write what they hold
    // in memory, the BLF writers close their open container. A file cut off
    // later (the program killed, the power gone) keeps all of it. A flush
    // that comes long after the one before found the program held up: a
    // source silent before it stays so across it, as the clock says; one
    // that was bringing frames holds the others a while for those that
    // waited meanwhile.
    void flush();
    // The same at a reading of the writer's clock (ns since it was made),
    // for tests that play hold-ups; receiveLagNs is how long the oldest
    // frame that reached the program has waited for the thread that hands
    // the device's and the program's frames to the loggers (0 when it has
    // handed on every one).
    void flush(qint64 clockNs, qint64 receiveLagNs = 0);
    // Opens the file of the current index, replacing an existing one.
    bool open();
    // Opens and prepares the first file now rather than at the first
    // record; false, with errorString() saying why, when it cannot.
    virtual bool start();

    // Name of the file of the current index: the path itself when there is
    // neither a size limit nor a ring, else "<folder>/<base>_<index>.<suffix>".
    QString currentFileName() const;
    // Closes the current file and moves to the next index (back to 0 after
    // the highest); the next record opens the new file.
    bool rotate();

    QString path() const { return m_path; }
    quint64 sizeLimit() const { return m_sizeLimit; }
    uint maxCount() const { return m_maxCount; }
    uint index() const { return m_index; }
    quint64 byteCount() const { return m_byteCount; }
    // Why the writer could not open or write its file; empty while it works.
    QString errorString() const { return m_errorString; }
    // Records written at the last time written, not at their own: they came
    // after records of a later time were written (more than the window late
    // within their source, or from a source that had been silent).
    quint64 lateRecords() const { return m_lateRecords; }
    // The same by file, in the order the files were written.
    struct LateFile
    {
        QString fileName;
        quint64 records = 0;
    };
    const QVector<LateFile> &lateFiles() const { return m_lateFiles; }
    // Where, in the log's time, the first frames stand that the receive
    // path had to hand on before it could tell their period
    // (TimeLineGiveUps): they may stand 65.536 s off. -1 when the log holds
    // none (known once it is closed); the file holding them.
    qint64 givenUpFromMs() const { return m_givenUpFromMs; }
    QString givenUpFile() const { return m_givenUpFile; }

    // How long, in frame time, a record is held for records of an earlier
    // time that may still come from its own source: well beyond a device's
    // queues and the program's way in on a loaded machine, well under the
    // second a log may lose when the program ends without closing it.
    static constexpr qint64 holdWindowNs = 500000000;
    // How often, by the clock, what was written reaches the operating
    // system while records come: with the window and a pass's step, a
    // frame is in the file well within a second of its time.
    static constexpr qint64 fileFlushStepNs = 50000000;

protected:
    // Finishes the current file without writing what is held: the closing
    // half of close() and of a rotation.
    virtual void closeFile();
    // Hands what the format keeps in memory to the file.
    virtual void flushFile();
    // Holds the record made at timeNs (from fileTimeNs) as the bytes the
    // file takes and what they count towards the size limit, once a file is
    // open for it (beginRecord; else it is dropped); writes the records
    // whose time has come.
    void holdRecord(qint64 timeNs, const char *bytes, int size, quint64 counted);
    // Writes a held record to the file: beginRecord, the bytes, the count,
    // the rotation test.
    virtual void writeHeld(const char *bytes, int size, quint64 counted);

    // Step 1 of every record, when it is held and when it is written: opens
    // a file when one is pending and then lets the subclass prepare it;
    // restamps a file whose start was not known when it was made. False when
    // no file is open (the record is dropped; the next one tries again).
    bool beginRecord();
    // Header, stream or BLF options of a newly opened file.
    virtual void prepareFile() {}
    // Puts startOfFile() into the header of the file made before the first
    // record told when the measurement began.
    virtual void restampFile() {}
    // Rotates when a limit is set and size has passed it.
    void rotateWhenBeyond(quint64 size);
    // The time the file gives a record whose own time, in the record's
    // measurement time line (0: none), is recordNs: the same time until the
    // time line begins again, then that much after where the new line
    // begins (nextLineOffsetNs), so that the file's times never run
    // backwards; never below 0. A
    // record that comes when records of a later time are already written
    // (more than the window late) is given the last time written and
    // counted. A record that entered the measurement from elsewhere
    // (FrameData::enteredTimeLine) takes the moment it entered instead of
    // recordNs. Each of the record's sources (the device's stamps, the
    // program's own frames, records entered from elsewhere) goes on in its
    // own time, and holdRecord orders them among each other. Called once
    // per record, before it is made.
    qint64 fileTimeNs(qint64 recordNs, const FrameData &record);
    // When the file's time 0 happened, for the header of a file being made:
    // the start of the measurement as its time line dates it (reckoned from
    // the arrival of its first record written where the record does not
    // carry it); the present moment while no record has told it.
    QDateTime startOfFile();
    // Logs one warning per file (not per record) naming the file and the
    // reason, and keeps the reason for errorString().
    void reportFailure(const QString &reason);
    // reportFailure with the reason the file gives for its last failed
    // write; a write cut short leaves it none to give.
    void reportFileFailure();
    // A record the format cannot hold (no frame of the writer's buses, or
    // texts that do not read) is left out, and that is told like a failed
    // write: a log that silently misses frames is worse than none.
    void reportUnplaced(const FrameData &record);

    QFile *m_file = nullptr;
    BLHANDLE m_blfHandle;
    QString m_path;
    quint64 m_sizeLimit = 0;
    uint m_maxCount = 0;
    uint m_index = 0;
    quint64 m_byteCount = 0;
    QString m_baseName; // folder and base name
    QString m_suffix;
    bool m_pendingOpen = true;
    bool m_ready = false;
    BLFileStatisticsEx m_statistics;
    QIODevice::OpenMode m_openMode = QIODevice::WriteOnly;
    // A write to the open file was cut short (WholeRecordWrite): nothing
    // more goes to it. Cleared for each file opened.
    bool m_fileCut = false;

private:
    QString m_errorString;
    bool m_failureReported = false;
    QString m_heldFile; // key of the file this writer holds in the registry; empty when none
    // Writes the held records up to cutoffNs in time order (all when
    // cutoffNs is the largest time).
    void releaseUpTo(qint64 cutoffNs);
    void releaseAll();
    // The latest time up to which no source can bring an earlier record:
    // each source's latest time less the window, or where it stands by the
    // clock less the window; the largest time when no source writes.
    qint64 releasableNs() const;
    // Hands what was written to the operating system when the last time is
    // fileFlushStepNs ago.
    void flushWhenDue();
    void noteLate();
    // Whether the current line's records include frames given up on.
    void noteGiveUp();
    // fileTimeNs of a record of the line before the current one.
    qint64 lineBeforeTimeNs(qint64 recordNs);
    // The file time at which the line that began at nextStartMs (wall clock
    // ms since the epoch; 0 when not known) begins, after the current one.
    qint64 nextLineOffsetNs(qint64 nextStartMs) const;

    // Where a record's time comes from: each source keeps its own order
    // (nearly), but one may run ahead of another by any amount: a replay
    // enters records at the present moment while the device's frames that
    // waited in the link (the program held up, or loaded) still come with
    // their earlier stamps.
    enum Source { StampedSource, ProgramSource, EnteredSource, SourceCount };
    struct SourceState
    {
        bool writes = false;  // brought a record on the current time line
        qint64 latestNs = 0;  // the latest time it brought
        // Its next order-and-write pass, in frame time: passes every tenth
        // of the window keep each record's share of the sorting small.
        qint64 nextPassNs = 0;
        bool brought = false; // since the last flush
        // How long, by the clock between flushes, it has brought nothing.
        qint64 quietNs = 0;
        // Where it stands by the clock: its frame time less the writer's
        // clock, from the records it brought in time. A silent source goes
        // on from there as the clock goes on, across a hold-up too.
        qint64 offsetNs = 0;
        bool hasOffset = false;
        // It was bringing frames when the program was held up: the frames
        // of the hold-up are still to come, and it holds the others by its
        // records alone until it has caught up, or brought nothing until
        // waitUntilNs (by the clock).
        bool catchingUp = false;
        qint64 waitUntilNs = 0;
        // Up to where, as of the last flush, it can bring no earlier record:
        // a record of its own before it came late, and moves nothing.
        qint64 frontierNs = 0;
    };
    // What a flush learns of a source: whether it brought records, where
    // it stands by the clock, whether it is catching up after a hold-up.
    void followSource(SourceState &source, qint64 now, qint64 gap, bool heldUp);
    SourceState m_sources[SourceCount];
    Source m_recordSource = StampedSource; // of the record being made
    bool m_recordLate = false;             // the record being made stands late

    quint8 m_timeLine = 0;
    qint64 m_timeOffsetNs = 0;
    // The line before the current one: its number (0: none), its offset
    // and its start, for its records that come after the current began.
    quint8 m_lineBefore = 0;
    qint64 m_lineBeforeOffsetNs = 0;
    qint64 m_lineBeforeStartMs = 0;
    qint64 m_newestNs = 0;  // the latest time given a record
    qint64 m_writtenNs = 0; // the time of the last record written
    quint64 m_lateRecords = 0;
    QVector<LateFile> m_lateFiles;
    qint64 m_givenUpFromMs = -1;
    QString m_givenUpFile;
    LogRecordHold m_hold;
    QElapsedTimer m_clock;
    qint64 m_lastFlushNs = 0;     // by m_clock: the last flush()
    qint64 m_fileFlushedNs = 0;   // by m_clock: the last hand-over to the system
    bool m_unflushed = false;     // records were written since
    // When time 0 of the current time line happened, in ms since the epoch.
    qint64 m_lineStartMs = 0;
    bool m_lineStartKnown = false;
    // The open file's header holds the present moment of its making.
    bool m_startProvisional = false;
};
