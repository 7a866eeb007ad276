#pragma once

#include "logrecordhold.h"

#include <binlog.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QString>

class FrameData;
class QFile;

// Base of every trace file writer: names the files, opens the current one
// at start() or at the first record after construction or rotation, and
// rotates through a ring of files "_0" to "_N" (N the highest index) when a
// file outgrows the size limit. Holds each file it opens in the program's
// registry of log files, so no other writer replaces it meanwhile. Keeps
// one time line per writer: the records' times go on from the last one
// written when the measurement's time line starts again. Records reach the
// file in time order although they come a little out of it (another queue
// of the device, a frame the program made overtaking a device frame on its
// way in): each is made when it comes, held for holdWindowNs of frame time
// and written sorted. A file's start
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
    // Writes the records held longer than the window (by the clock, so also
    // when no record comes after them), then hands every record written so
    // far to the operating system (without waiting for the disk): the text
    // and BIN writers write what they hold in memory, the BLF writers close
    // their open container. A file cut off later (the program killed, the
    // power gone) keeps all of it.
    void flush();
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
    // Records that came more than the window after a record of a later
    // time and were written at the last time written, not at their own.
    quint64 lateRecords() const { return m_lateRecords; }

    // How long, in frame time, a record is held for records of an earlier
    // time that may still come: well beyond a device's queues and the
    // program's way in on a loaded machine, well under the second a log
    // may lose when the program ends without closing it.
    static constexpr qint64 holdWindowNs = 500000000;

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
    // time line begins again, then that much after the latest time given,
    // so that the file's times never run backwards; never below 0. A
    // record that comes when records of a later time are already written
    // (more than the window late) is given the last time written and
    // counted. A record that entered the measurement from elsewhere
    // (FrameData::enteredTimeLine) takes the moment it entered instead of
    // recordNs. Called once per record, before it is made.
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

private:
    QString m_errorString;
    bool m_failureReported = false;
    QString m_heldFile; // key of the file this writer holds in the registry; empty when none
    // Writes the held records up to cutoffNs in time order (all when
    // cutoffNs is the largest time).
    void releaseUpTo(qint64 cutoffNs);
    void releaseAll();

    quint8 m_timeLine = 0;
    qint64 m_timeOffsetNs = 0;
    qint64 m_newestNs = 0;  // the latest time given a record
    qint64 m_writtenNs = 0; // the time of the last record written
    quint64 m_lateRecords = 0;
    LogRecordHold m_hold;
    // The next order-and-write pass, in frame time: passes every tenth of
    // the window keep each record's share of the sorting small.
    qint64 m_nextPassNs = 0;
    // Frame time and clock reading at the last pass a record brought,
    // for the flush to tell how far frame time has come meanwhile.
    qint64 m_passFrameNs = 0;
    qint64 m_passClockNs = 0;
    QElapsedTimer m_clock;
    // When time 0 of the current time line happened, in ms since the epoch.
    qint64 m_lineStartMs = 0;
    bool m_lineStartKnown = false;
    // The open file's header holds the present moment of its making.
    bool m_startProvisional = false;
};
