#pragma once

#include <device/fibexframekey.h>
#include <device/xframedata.h>
#include <logging/dbcentrycache.h>

#include <QHash>
#include <QIODevice>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class IProject;
class LogFrameQueue;
class ReplayFilter;

// A CAN or CAN FD frame as a log holds it, before it becomes a list entry:
// plain values, so that reading a frame allocates nothing.
struct LogCanFrame
{
    quint32 id = 0;
    int bus = 0;       // BusCan1 or BusCan2
    quint8 header = 0; // the device header the frame keeps; 0 for the bus's own
    bool tx = false;
    bool fd = false;
    bool extended = false;
    // A remote frame: no bytes on the bus; length is what its DLC stands
    // for, its bytes zero.
    bool remote = false;
    quint64 timeMs = 0;
    int length = 0;
    char data[64];
};

// The base of the log readers (ASC, BLF, BIN, CSV). A reader reads one log
// file into a frame list that it shares with its creator, in one of two
// ways:
//  - replay (the default): a producer that keeps the list between 25000 and
//    30000 frames, holds at the end of the file (atEnd()) until it is
//    rewound or stopped, and returns from parseFileToList only when stopped;
//  - read to end (setReadToEnd): everything into the list; parseFileToList
//    returns true at the end of the file, false when the file did not open,
//    or was cancelled.
// Instead of a list, a reader may fill a frame queue (setFrameQueue) whose
// slots it builds the frames in, and a caller that wants the whole log a
// part at a time pulls it batch by batch (readBatch) instead.
// The list is touched only under listMutex(). The reader's thread runs the
// queued stopParsing, rewindToFileHead and cancelParse calls inside the
// reading loop's event processing. A held replay reader sleeps until one of
// them comes or the consumer calls wakeReader() after taking frames.
class LogParser : public QObject
{
    Q_OBJECT

public:
    LogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
              ReplayFilter *filter, int unused);
    ~LogParser() override;

    virtual bool parseFileToList();
    virtual bool startParsing();

    // The replay's frame list: frames are built in its slots, up to its
    // capacity (which takes the place of maxFrames()), instead of being
    // appended to the list given at construction. Set before reading; not
    // owned.
    void setFrameQueue(LogFrameQueue *queue);
    // The next frames of the log, read in the caller's thread: empties the
    // batch and fills it up to its capacity, or less at the end of the file.
    // False when the file does not open or the read was cancelled; the end
    // of the log shows as atEnd() with a batch that is not full. Reading
    // from the start again takes rewindToFileHead().
    bool readBatch(LogFrameQueue *batch);

    void setReadToEnd(bool readToEnd) { m_readToEnd = readToEnd; }
    bool readToEnd() const { return m_readToEnd; }
    // The ASC line rule's interface (BusId); taken from the project's
    // current interface when the reader is made. The replay block sets its
    // own.
    void setInterfaceIndex(int index) { m_interface = index; }
    int interfaceIndex() const { return m_interface; }

    QMutex *listMutex() { return &m_listMutex; }
    // Thread-safe: a held reader looks again whether the list has room. The
    // consumer calls it after taking frames.
    void wakeReader();
    QMutex *stateMutex() { return &m_stateMutex; }
    bool atEnd() const { return m_atEnd.load(); }
    bool isRewound() const { return m_rewound.load(); }
    void clearRewound() { m_rewound.store(false); }
    bool isCancelled() const { return m_cancelled.load() != 0; }
    // Why the file could not be read, for the user; empty when it could.
    QString errorString() const;

    int maxFrames() const { return m_maxFrames; }
    void setMaxFrames(int n) { m_maxFrames = qMax(n, 2); }

    // Seconds to the frames' milliseconds: (s * 10000 + 2) / 10, truncated,
    // in double precision (a float loses milliseconds after ~2.3 hours).
    static quint64 logTimeToMs(double seconds);

    // The first frame of the FIBEX model's first channel with that slot whose
    // base cycle and repetition fit the cycle; false when none does.
    static bool matchFibexFrame(const ASAM::FIBEX::Fibex *model, quint32 slot, int cycle,
                                FibexFrameKey *key);

signals:
    void sigCurrentParseProgress(int value);
    void sigParseDone();
    // The log could not be opened or read; the owner shows it to the user.
    void sigParseFailed(const QString &title, const QString &text);

public slots:
    virtual void stopParsing();
    virtual void rewindToFileHead();
    void cancelParse();

protected:
    enum class ReadResult {
        Entry,  // entry holds a frame for the list
        Skip,   // nothing for the list; go on
        End,    // end of the file
        Broken, // the rest of the file cannot be read: ends like the end
        Failed, // a read failed (readFailed() keeps why): ends, and is told
    };

    // What a reader provides to the shared reading loop.
    virtual bool openLog(QString *error);
    virtual ReadResult readNext(XFrameData *entry);
    virtual bool rewindLog(QString *error);
    // Byte position and size for progress; size 0 reports only 100.
    virtual qint64 logPosition() const { return 0; }
    virtual qint64 logSize() const { return 0; }

    // Shared rules of the readers.
    bool acceptsId(quint32 id, int busId, bool tx) const;
    bool acceptsFlexRay(const FibexFrameKey &key, bool tx) const;
    // A list entry of a read FlexRay frame: from the FIBEX database when one
    // is loaded (Skip when it has no such frame or the filter drops it), else
    // from the frame's own fields.
    ReadResult flexRayEntry(const XBusFrame &frame, XFrameData *entry) const;
    static int frameDirection(bool tx) { return tx ? 2 : 1; }
    // A list entry from the channel's DBC database and the read frame. The
    // bytes go into the entry's own buffer, kept from its last use where
    // nobody else holds it.
    void makeDbcEntry(XFrameData *entry, quint32 id, int busId, const char *bytes, int length,
                      bool fd, bool extended, bool tx, quint64 timeMs, quint8 status = 0) const;
    void makeDbcEntry(XFrameData *entry, const LogCanFrame &frame) const;
    void setAtEnd(bool atEnd);
    // Logs the failure once and tells the owner; text is what the user is
    // shown, detail the reason.
    void reportFailure(const QString &text, const QString &detail);
    // The file could not be read to its end (a record or object broken or
    // cut short): the frames before the damage stand, and the user is told
    // once that the rest is missing.
    void reportDamage();
    // A read of the file failed: never the end of the file. The user is
    // told once, with the reason.
    ReadResult readFailed(const QString &reason);
    // What a line read that gave nothing (n <= 0) means: the end, a failed
    // read, or nothing to take.
    ReadResult endOfLines(const QIODevice &device, qint64 n);
    // What the text log's last line, read without its line end, means: the
    // end when it is whole as it stands (AscLineRules::tailIsWhole), else a
    // line cut short, never read and told as damage.
    ReadResult lastLineWithoutEnd(const QIODevice &device, const char *line, int length);
    // Logs are read as they go, in the reader's own thread, and may hold
    // gigabytes: only what the path is is checked, never its size.
    static constexpr qint64 NoLogSizeLimit = -1;
    // What the user is shown when the file does not open.
    virtual QString openFailureText() const;

    IProject *m_project;
    QString m_fileName;
    ReplayFilter *m_filter;
    QString m_magic = QStringLiteral("TALMOR.L");
    int m_binHeaderByte10 = -1;
    int m_binHeaderByte9 = 0;
    int m_headerSize = 12;

private:
    // Opens the log on first use; false, reported, when it does not open.
    bool ensureOpen();
    // The store the loop fills: the frame queue or the list.
    XFrameData *claimSlot();
    // Returns the list's size with the committed frame, read under the same
    // lock.
    int commitSlot();
    int listSize();
    int capacity() const;
    void progressStep(bool force);
    // Tells what ended the reading short of the file's end, if anything.
    void reportEnding(ReadResult result);
    // A replay pass that reached the end without a frame to play: tells
    // the user why, once per reader.
    void reportNothingToPlay(ReadResult ending);

    QMutex m_listMutex;
    mutable QMutex m_stateMutex;
    std::atomic<bool> m_atEnd{false};
    std::atomic<int> m_cancelled{1};
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_rewound{false};
    QList<XFrameData> *m_frames;
    LogFrameQueue *m_queue = nullptr;
    // Where a frame for the list is built before it is appended.
    XFrameData m_entry;
    int m_maxFrames = 30000;
    int m_interface = 0;
    bool m_readToEnd = false;
    bool m_opened = false;
    QString m_error;
    bool m_damageReported = false;
    QString m_readFailure;
    qint64 m_lastProgressPos = 0;
    // What the current pass of the file gave: frames, entries not taken
    // (lines and records that are no frame the reader reads, or frames the
    // filter leaves out), and of those the filtered ones.
    qint64 m_passFrames = 0;
    qint64 m_passSkipped = 0;
    mutable qint64 m_passFiltered = 0;
    bool m_nothingReported = false;
    // Entries as built from the channels' databases.
    mutable DbcEntryCache m_dbcEntries;
};
