#pragma once

#include "logwriter.h"

#include <QByteArray>

// The program's own binary trace: big-endian records of CAN, CAN FD and LIN
// frames, back to back, no file header and no trailer.
class BINLogWriter : public LogWriter
{
    Q_OBJECT

public:
    BINLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent = nullptr);
    ~BINLogWriter() override;

    void write(FrameData *record) override;

    // Kind, channel and direction bits of a record; 0 when not recognised.
    static quint8 flagsByte(const QString &busName, const QString &frameType,
                            const QString &direction);
    // Appends the record's bytes to out at its own time; false (nothing
    // appended) when its time, length or identifier text does not read.
    static bool appendRecord(QByteArray &out, const FrameData &record);
    // The same at timeNs, the time the file gives the record; false when
    // its length or identifier text does not read.
    static bool appendRecord(QByteArray &out, const FrameData &record, qint64 timeNs);

private:
    QByteArray m_record;
};
