#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <thread>

// Where a page of a log starts: a byte offset (text and BIN), or a BLF
// container's file offset and the first object's place in its bytes.
struct LogViewPageStart
{
    qint64 offset = 0;
    quint32 inContainer = 0;
};

// The frames a reader of the viewer shows: those of one kind of bus, or
// (CSV, BIN) of every bus.
enum class LogViewShows { CanFrames, LinFrames, FlexRayFrames, AllFrames };

// Frames of a log that the viewer does not show, by reason, and how many it
// shows.
struct LogViewLeftOut
{
    static constexpr int Interfaces = 5; // CAN 1, CAN 2, LIN 1, LIN 2, FlexRay 1

    qint64 otherChannels = 0; // a channel the program has no bus for
    qint64 errorFrames = 0;
    // Frames that the reader of another interface shows, by that interface
    // (BusId), counted for files whose reader shows one kind of bus.
    qint64 otherInterfaces[Interfaces] = {};
    qint64 shown = 0;

    qint64 ofOtherInterfaces() const;
    bool any() const { return otherChannels > 0 || errorFrames > 0 || ofOtherInterfaces() > 0; }
    // The interface that shows the most of the frames left out; -1 when none.
    int interfaceToChoose() const;
};

// How the walk of a BLF log ended, as its reader found it.
enum class LogViewEnding { Whole, CutShort, Damaged };

// What an index knows so far.
struct LogViewIndexState
{
    qint64 entries = 0;
    int pages = 0;      // pages whose start is known
    int percent = 0;    // share of the file read
    bool finished = false;
    LogViewLeftOut leftOut;
    LogViewEnding ending = LogViewEnding::Whole;
    QString endingReason; // the reader's, for the log
};

// Finds where every page of a log starts, in a thread of its own, so that
// the viewer shows pages while a long file is still being indexed. Only the
// page starts are kept (16 bytes per 64000 entries). Text entries are lines
// of at most 1023 bytes, as the page reader reads them; BIN entries are
// records of the buses the viewer knows; BLF entries are CAN, CAN FD, LIN
// and FlexRay objects. On the way it counts the frames the reader leaves out.
class LogViewIndexer
{
public:
    enum Kind { Text, AscText, Bin, Blf };

    // news is called from the index thread whenever pages were found (at
    // most every few tens of milliseconds) and once at the end.
    // abandoned, when given, stops the index as stop() does.
    LogViewIndexer(Kind kind, LogViewShows shows, const QString &path, qint64 firstRecord,
                   qint64 pageSize, std::function<void()> news,
                   const std::atomic<bool> *abandoned = nullptr);
    // Stops the index and waits for its thread, which looks at the stop
    // request at least every megabyte.
    ~LogViewIndexer();

    void start();
    void stop();

    LogViewIndexState state() const;
    bool pageStart(int page, LogViewPageStart *start) const;

    // Counts an ASC line that is a frame: shown by a reader of shows, of
    // another interface, an error frame or a frame of a channel that is
    // neither CAN 1 nor CAN 2.
    static void countAscLine(const char *line, int length, LogViewShows shows,
                             LogViewLeftOut *counts);
    // Counts a frame of a bus (BusId): shown, or of another interface.
    static void countFrame(int bus, LogViewShows shows, LogViewLeftOut *counts);

private:
    void run();
    void indexText();
    void indexBin();
    void indexBlf();
    // One more entry at offset; records a page start where one begins.
    void entryAt(qint64 offset, quint32 inContainer = 0);
    void publish(qint64 position, qint64 size, bool finished);
    // Publishes what is known when the last news is old enough.
    void newsDue(const QElapsedTimer &clock, qint64 position, qint64 size);
    // Moves the bytes after used to the front of the buffer.
    static void keepRest(void *buffer, int used, int *have, qint64 *base);

    const Kind m_kind;
    const LogViewShows m_shows;
    const QString m_path;
    const qint64 m_firstRecord;
    const qint64 m_pageSize;
    std::function<void()> m_news;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    const std::atomic<bool> *m_abandoned;
    bool stopping() const { return m_stop.load() || (m_abandoned && m_abandoned->load()); }

    // Index thread only.
    qint64 m_entries = 0;
    LogViewLeftOut m_leftOut;
    LogViewEnding m_ending = LogViewEnding::Whole;
    QString m_endingReason;
    QVector<LogViewPageStart> m_found;
    qint64 m_lastNews = 0;

    mutable QMutex m_mutex;
    QVector<LogViewPageStart> m_pages;
    LogViewIndexState m_state;
};
