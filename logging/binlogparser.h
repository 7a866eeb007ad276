#pragma once

#include "logparser.h"

#include <QFile>

class QDataStream;

// One record of a BIN log as it stands in the file.
struct BinRecord
{
    quint32 timeMs = 0;
    quint8 flags = 0;
    quint32 id = 0;
    bool wideId = false; // the identifier came from a four-byte field: extended
    // A classic CAN remote frame; its zero bytes are as many as its DLC
    // stands for.
    bool remote = false;
    const quint8 *data = nullptr;
    int dataLength = 0;
    quint8 status = 0;
};

// Reads the program's BIN logs (big-endian records after an optional
// "TALMOR.L" header). In replay it keeps the bounded window of the text
// readers and rewinds by reading again from the start.
class BINLogParser : public LogParser
{
    Q_OBJECT

public:
    BINLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                 ReplayFilter *filter, int unused);
    ~BINLogParser() override;

    // The bus of a flags byte: 0/1 CAN, 6/7 CAN FD, 2/3 LIN, -1 none.
    static int busFromBinFlags(quint8 flags);
    // Decodes the record at p (available bytes): its size, 0 when more
    // bytes are needed, -1 when the record is broken (its length byte
    // is too short for its identifier).
    static int decodeRecord(const quint8 *p, qint64 available, BinRecord *record);
    // The header at the start of the file; returns the offset of the first
    // record (0 without a header).
    qint64 readHeader(QDataStream &stream, QFile &file);

protected:
    bool openLog(QString *error) override;
    ReadResult readNext(XFrameData *entry) override;
    bool rewindLog(QString *error) override;
    qint64 logPosition() const override { return m_consumed; }
    qint64 logSize() const override { return m_size; }
    QString openFailureText() const override;

private:
    bool fill();

    QFile m_file;
    qint64 m_size = 0;
    qint64 m_consumed = 0; // file offset of m_buffer[m_pos]
    QByteArray m_buffer;
    int m_pos = 0;
};
