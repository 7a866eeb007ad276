#pragma once

#include "logparser.h"

#include <QFile>

// Reads CSV logs of frames in two layouts, told apart by the first line:
//  - traces of CAN frames: 37 header lines, then one frame a line (time in
//    field 1, direction 5, channel 7, identifier 9, data from 12); the
//    replay filter is not consulted;
//  - the rows our log-to-CSV conversion writes: its header row
//    ("Index","Time(ms)",...), then frame rows (CAN, CAN FD and LIN; kind in
//    the Bus column) with the signal rows of each, which are passed over;
//    the replay filter is consulted as for the other logs.
class CSVLogParser : public LogParser
{
    Q_OBJECT

public:
    enum { HeaderLines = 37 };

    CSVLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                 ReplayFilter *filter, int unused);
    ~CSVLogParser() override;

    // The line rule on the line's bytes; a channel other than "HS CAN" or
    // "MS CAN" is rejected.
    static bool parseCsvLine(const char *line, int length, XBusFrame *frame);
    static bool parseCsvLine(const QString &line, XBusFrame *frame);
    // A frame row of the conversion's layout; false for its header and
    // signal rows and anything else. frame->bus may be a LIN bus.
    static bool parseConvertedLine(const char *line, int length, LogCanFrame *frame);
    // Whether the line is the conversion's header row.
    static bool isConvertedHeader(const char *line, int length);

protected:
    bool openLog(QString *error) override;
    ReadResult readNext(XFrameData *entry) override;
    bool rewindLog(QString *error) override;
    qint64 logPosition() const override { return m_file.pos(); }
    qint64 logSize() const override { return m_size; }
    QString openFailureText() const override;

private:
    bool skipLine();

    QFile m_file;
    bool m_converted = false; // the log-to-CSV layout
    LogCanFrame m_read;
    qint64 m_size = 0;
    XBusFrame m_work;
};
