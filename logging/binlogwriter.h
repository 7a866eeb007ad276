#pragma once

#include "logwriter.h"

#include <QByteArray>

class XBusFrame;

// The program's own binary trace: big-endian records of CAN, CAN FD and LIN
// frames, back to back, no file header and no trailer.
class BINLogWriter : public LogWriter
{
    Q_OBJECT

public:
    BINLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent = nullptr);
    ~BINLogWriter() override;

    void write(FrameData *record) override;

    // Set in the flags byte of a CAN remote frame, whose record holds as
    // many zero bytes as its DLC stands for. Readers that know only the
    // kind and channel bits read it as a data frame of zeros.
    static constexpr quint8 RemoteMark = 0x04;

    // Kind, channel and direction bits of a frame, from the frame itself;
    // 0 for a frame of no bus the format holds (FlexRay).
    static quint8 flagsByte(const XBusFrame &frame, bool sent);
    // Appends the record's frame to out at the record's own time; false
    // (nothing appended) when the record holds no CAN or LIN frame, or its
    // time text does not read.
    static bool appendRecord(QByteArray &out, const FrameData &record);
    // The same at timeNs, the time the file gives the record; false when
    // it holds no CAN or LIN frame.
    static bool appendRecord(QByteArray &out, const FrameData &record, qint64 timeNs);

protected:
    void writeHeld(const char *bytes, int size, quint64 counted) override;
    void closeFile() override;
    void flushFile() override;

private:
    void writeRecords();

    QByteArray m_record;
    QByteArray m_records;   // records not yet handed to the file
};
