#pragma once

#include <QMutex>
#include <QString>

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

// Logging front end of one bus: chooses the writer by the file's suffix and
// serialises every call into it, so the dispatcher thread and the GUI thread
// can both log through one logger.
class XFrameLogger
{
public:
    virtual ~XFrameLogger();

    // Starts logging to fileName (its suffix picks the format), in files of
    // at most maxFileSize bytes (0: no limit) in a ring whose highest index
    // is maxBackupFiles. The writer opens its first file at the first record.
    // Returns false, with errorString() saying why, when the logger cannot
    // log to that file; it then stays closed.
    virtual bool open(const QString &fileName, qint64 maxFileSize, int maxBackupFiles);
    virtual void close();
    virtual void write(FrameData *record);

    bool isOpen() const;
    // Why open refused the file, or why the writer cannot write it; empty
    // while logging works.
    QString errorString() const;
    // The logger itself already showed errorString() to the user.
    bool errorShown() const { return m_errorShown; }

protected:
    XFrameLogger() = default;
    explicit XFrameLogger(QObject *owner) : m_owner(owner) {}

    // The writer for fileName, or null with *error set when this bus cannot
    // log to it.
    virtual LogWriter *createWriter(const QString &fileName, quint64 maxFileSize,
                                    uint maxBackupFiles, QString *error) = 0;
    // The writer of a format (a suffix) this logger takes.
    virtual LogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                          quint64 maxFileSize, uint maxBackupFiles,
                                          QString *error);

    QObject *owner() const { return m_owner; }
    void setErrorShown(bool shown) { m_errorShown = shown; }
    // Runs f on the writer under the logger's mutex while logging is on.
    template<typename F>
    void withWriter(F f)
    {
        QMutexLocker locker(&m_mutex);
        if (m_open && m_writer)
            f(m_writer);
    }

private:
    Q_DISABLE_COPY(XFrameLogger)

    bool m_open = false;
    mutable QMutex m_mutex;
    QObject *m_owner = nullptr;
    LogWriter *m_writer = nullptr;
    QString m_errorString;
    bool m_errorShown = false;
};

class XCANFrameLogger : public XFrameLogger
{
public:
    XCANFrameLogger() = default;

protected:
    LogWriter *createWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                            QString *error) override;
    LogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                  quint64 maxFileSize, uint maxBackupFiles,
                                  QString *error) override;
};

class XLINFrameLogger : public XFrameLogger
{
public:
    XLINFrameLogger() = default;

protected:
    LogWriter *createWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                            QString *error) override;
    LogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                  quint64 maxFileSize, uint maxBackupFiles,
                                  QString *error) override;
};

class XFlexRayFrameLogger : public XFrameLogger
{
public:
    // The owner (the project) goes to the FlexRay writers.
    explicit XFlexRayFrameLogger(QObject *owner) : XFrameLogger(owner) {}

protected:
    LogWriter *createWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                            QString *error) override;
    LogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                  quint64 maxFileSize, uint maxBackupFiles,
                                  QString *error) override;
};

// The mixed-bus interface.
class XBLFFrameLogger : public XFrameLogger
{
public:
    XBLFFrameLogger() = default;

protected:
    LogWriter *createWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                            QString *error) override;
    LogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                  quint64 maxFileSize, uint maxBackupFiles,
                                  QString *error) override;
};

// The UDS text log: fed with UDS records through writeUdsLog; frame
// records are ignored.
class XUDSFrameLogger : public XFrameLogger
{
public:
    XUDSFrameLogger() = default;

    void write(FrameData *record) override;
    void writeUdsLog(const UdsLogFormat &record);

protected:
    LogWriter *createWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                            QString *error) override;
    LogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                  quint64 maxFileSize, uint maxBackupFiles,
                                  QString *error) override;
};

// The logger of a bus (BusId): CAN, LIN, FlexRay with the owner, or mixed
// buses; null for a bus that is not logged (CAN FD interfaces).
XFrameLogger *createFrameLogger(int busType, QObject *owner);
