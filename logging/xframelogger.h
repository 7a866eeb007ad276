#pragma once

#include <QMutex>
#include <QString>

class FrameData;
class QObject;

// Suffixes of the log files the loggers and their callers' dialogs know.
extern const char *const LogSuffixAsc;
extern const char *const LogSuffixBin;
extern const char *const LogSuffixCsv;
extern const char *const LogSuffixBlf;

// What a logger hands its records to: one file format with its rotation.
class FrameLogWriter
{
public:
    virtual ~FrameLogWriter() = default;
    virtual void write(FrameData *record) = 0;
};

// Logging front end of one bus: chooses the writer by the file's suffix and
// serialises every call into it, so the dispatcher thread and the GUI thread
// can both log through one logger.
class XFrameLogger
{
public:
    virtual ~XFrameLogger();

    // Starts logging to fileName (its suffix picks the format). Returns false,
    // with errorString() saying why, when the logger cannot log to that file;
    // it then stays closed.
    virtual bool open(const QString &fileName, int maxFileSize, int maxBackupFiles);
    virtual void close();
    virtual void write(FrameData *record);

    bool isOpen() const;
    QString errorString() const { return m_errorString; }
    // The logger itself already showed errorString() to the user.
    bool errorShown() const { return m_errorShown; }

protected:
    XFrameLogger() = default;
    explicit XFrameLogger(QObject *owner) : m_owner(owner) {}

    // The writer for fileName, or null with *error set when this bus cannot
    // log to it.
    virtual FrameLogWriter *createWriter(const QString &fileName, int maxFileSize,
                                         int maxBackupFiles, QString *error) = 0;
    // The writer of a format this logger takes.
    virtual FrameLogWriter *createFormatWriter(const QString &format, const QString &fileName,
                                               int maxFileSize, int maxBackupFiles,
                                               QString *error);

    QObject *owner() const { return m_owner; }
    void setErrorShown(bool shown) { m_errorShown = shown; }

private:
    Q_DISABLE_COPY(XFrameLogger)

    bool m_open = false;
    mutable QMutex m_mutex;
    QObject *m_owner = nullptr;
    FrameLogWriter *m_writer = nullptr;
    QString m_errorString;
    bool m_errorShown = false;
};

class XCANFrameLogger : public XFrameLogger
{
public:
    XCANFrameLogger() = default;

protected:
    FrameLogWriter *createWriter(const QString &fileName, int maxFileSize, int maxBackupFiles,
                                 QString *error) override;
};

class XLINFrameLogger : public XFrameLogger
{
public:
    XLINFrameLogger() = default;

protected:
    FrameLogWriter *createWriter(const QString &fileName, int maxFileSize, int maxBackupFiles,
                                 QString *error) override;
};

class XFlexRayFrameLogger : public XFrameLogger
{
public:
    // The owner (the project) goes to the FlexRay writers.
    explicit XFlexRayFrameLogger(QObject *owner) : XFrameLogger(owner) {}

protected:
    FrameLogWriter *createWriter(const QString &fileName, int maxFileSize, int maxBackupFiles,
                                 QString *error) override;
};

// The mixed-bus interface.
class XBLFFrameLogger : public XFrameLogger
{
public:
    XBLFFrameLogger() = default;

protected:
    FrameLogWriter *createWriter(const QString &fileName, int maxFileSize, int maxBackupFiles,
                                 QString *error) override;
};

// The logger of a bus (BusId): CAN, LIN, FlexRay with the owner, or mixed
// buses; null for a bus that is not logged (CAN FD interfaces).
XFrameLogger *createFrameLogger(int busType, QObject *owner);
