#pragma once

#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>
#include <utility>

class FrameData;
class LogWriter;
class QObject;
struct UdsLogFormat;

// Suffixes of the log files the loggers and their callers' dialogs know.
extern const char *const LogSuffixAsc;
extern const char *const LogSuffixBin;
extern const char *const LogSuffixCsv;
extern const char *const LogSuffixBlf;
extern const char *const LogSuffixUds;

// Whether a file name ends in a log suffix, in any case: "TRACE.ASC" is an
// ASC log, whichever dialog or folder the name came from.
bool hasLogSuffix(const QString &fileName, const char *suffix);

// Logging front end of one bus: chooses the writer by the file's suffix and
// serialises every call into it, so the dispatcher thread and the GUI thread
// can both log through one logger. While open, its writer's file receives
// what was logged within a second, the writer's hold included
// (LogFlushTicker).
class XFrameLogger
{
public:
    virtual ~XFrameLogger();

    // Starts logging to fileName (its suffix picks the format), in files of
    // at most maxFileSize bytes (0: no limit) in a ring whose highest index
    // is maxBackupFiles. Ends the logging before, if any. The first file is
    // made now. Returns false, with errorString() saying why, when the
    // logger cannot log to that file (no format, no folder, no room, or
    // another logger of the program writes it); it then stays closed.
    virtual bool open(const QString &fileName, qint64 maxFileSize, int maxBackupFiles);
    virtual void close();
    virtual void write(FrameData *record);
    // Hands what the writer holds in memory to its file (LogWriter::flush);
    // a failure ends the logging as a failed write does.
    void flush();

    // Told, once per open, that logging stopped because the file could not
    // be written (disk full, folder gone), with the text for the user; the
    // logger is then closed and what was written is kept. Also told when
    // close() could not finish the file, and, when logging ends, how many
    // frames came too late to stand in the log at their own time (see
    // lateRecords) and in which files of the ring, so that the user knows
    // the log differs there from the trace. Runs in the writing thread under
    // the logger's lock: it must only hand the text on (a queued call), not
    // call the logger.
    using FailureHandler = std::function<void(const QString &text)>;
    void setFailureHandler(FailureHandler handler);
    // The same, handed on to `receiver`'s own thread by a queued call, which
    // is dropped should the receiver be gone by then.
    void setFailureHandler(QObject *receiver, FailureHandler handler);

    bool isOpen() const;
    // Why open refused the file, or why the writer cannot write it; empty
    // while logging works.
    QString errorString() const;
    // The logger itself already showed errorString() to the user.
    bool errorShown() const { return m_errorShown; }
    // Frames of the logging under way, or of the last one, that came more
    // than the writer's window after a frame of a later time and stand in
    // the log at the last time written.
    quint64 lateRecords() const;

protected:
    // A log format of a bus: its file suffix and how its writer is made.
    struct Format
    {
        const char *suffix;
        LogWriter *(*create)(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                             QObject *owner);
    };

    XFrameLogger() = default;
    explicit XFrameLogger(QObject *owner) : m_owner(owner) {}
    // formats: those this bus logs to, tried in that order.
    XFrameLogger(QObject *owner, QVector<Format> formats)
        : m_owner(owner), m_formats(std::move(formats))
    {
    }

    // The writer for fileName, or null with *error set when this bus cannot
    // log to it: by default that of the first format whose suffix it has.
    virtual LogWriter *createWriter(const QString &fileName, quint64 maxFileSize,
                                    uint maxBackupFiles, QString *error);
    // The writer of a format (a suffix) this logger takes.
    virtual LogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                          quint64 maxFileSize, uint maxBackupFiles,
                                          QString *error);

    QObject *owner() const { return m_owner; }
    void setErrorShown(bool shown) { m_errorShown = shown; }
    // Runs f on the writer under the logger's mutex while logging is on;
    // a write that failed stops the logging.
    template<typename F>
    void withWriter(F f)
    {
        QMutexLocker locker(&m_mutex);
        if (m_open && m_writer) {
            f(m_writer);
            stopWhenFailed();
        }
    }

private:
    Q_DISABLE_COPY(XFrameLogger)

    // Under the mutex: ends the writer and tells the handler when the
    // writer could not write.
    void stopWhenFailed();
    // Under the mutex: finishes and deletes the writer; tells the handler
    // when even that failed.
    void endWriter();
    void notifyFailure(const QString &text);

    bool m_open = false;
    mutable QMutex m_mutex;
    QObject *m_owner = nullptr;
    QVector<Format> m_formats;
    LogWriter *m_writer = nullptr;
    QString m_errorString;
    bool m_errorShown = false;
    quint64 m_lateRecords = 0;
    FailureHandler m_failureHandler;
    bool m_failureNotified = false;
};

class XCANFrameLogger : public XFrameLogger
{
public:
    XCANFrameLogger();
};

// Logs to BLF only; asks the user about the ASC and BIN files it refuses.
class XLINFrameLogger : public XFrameLogger
{
public:
    XLINFrameLogger();

protected:
    LogWriter *createWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                            QString *error) override;
};

class XFlexRayFrameLogger : public XFrameLogger
{
public:
    // The owner (the project) goes to the FlexRay writers.
    explicit XFlexRayFrameLogger(QObject *owner);
};

// The mixed-bus interface.
class XBLFFrameLogger : public XFrameLogger
{
public:
    XBLFFrameLogger();
};

// The UDS text log: fed with UDS records through writeUdsLog; frame
// records are ignored.
class XUDSFrameLogger : public XFrameLogger
{
public:
    XUDSFrameLogger();

    void write(FrameData *record) override;
    void writeUdsLog(const UdsLogFormat &record);
};

// The logger of a bus (BusId): CAN, LIN, FlexRay with the owner, or mixed
// buses; null for a bus that is not logged (CAN FD interfaces).
XFrameLogger *createFrameLogger(int busType, QObject *owner);
