#pragma once

#include "logwriter.h"

#include <QByteArray>

// Header date of ASC and UDS logs: "ddd MMM d hh:mm:ss.zzz ap yyyy" in
// English (ASC) or in the system's language (UDS).
QString logHeaderDate(const QDateTime &time, bool english);

// ASC trace of CAN and CAN FD channels. Lines end with CR LF.
class CANASCLogWriter : public LogWriter
{
    Q_OBJECT

public:
    CANASCLogWriter(const QString &path, quint64 sizeLimit, uint maxCount,
                    QObject *parent = nullptr);
    ~CANASCLogWriter() override;

    void write(FrameData *record) override;

    // Appends the record's line to out, at its own time; returns what it
    // adds to the byte count (the field widths, not the bytes), or 0 with
    // nothing appended when the record holds no CAN frame it can place.
    static quint64 appendLine(QByteArray &out, const FrameData &record);
    // The same at timeNs, the time the file gives the record.
    static quint64 appendLine(QByteArray &out, const FrameData &record, qint64 timeNs);
    static QByteArray header(const QString &date);

protected:
    void prepareFile() override;
    void restampFile() override;
    void writeHeld(const char *bytes, int size, quint64 counted) override;
    void closeFile() override;
    void flushFile() override;

private:
    void writeLines();

    QByteArray m_made; // the line of the record being made
    QByteArray m_line; // lines not yet handed to the file
};

// ASC trace of the FlexRay channel: two lines per frame, LF line ends, the
// file flushed after each line.
class FlexrayAscLogWriter : public LogWriter
{
    Q_OBJECT

public:
    FlexrayAscLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *owner,
                        QObject *parent = nullptr);
    ~FlexrayAscLogWriter() override;

    void write(FrameData *record) override;

    // The record's two lines at its own time, or false when the record
    // holds no FlexRay frame.
    static bool lines(const FrameData &record, QByteArray *first, QByteArray *second,
                      quint64 *counted);
    // The same with time, the text of the time the file gives the record.
    static bool lines(const FrameData &record, const QByteArray &time, QByteArray *first,
                      QByteArray *second, quint64 *counted);
    static QByteArray header(const QString &date);

protected:
    void prepareFile() override;
    void restampFile() override;
    void writeHeld(const char *bytes, int size, quint64 counted) override;
    void closeFile() override;

private:
    QObject *m_owner;
    QByteArray m_first;
    QByteArray m_second;
};
