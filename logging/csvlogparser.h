#pragma once

#include "logparser.h"

#include <QFile>

// Reads CSV traces of CAN frames: 37 header lines, then one frame a line
// (time in field 1, direction 5, channel 7, identifier 9, data from 12).
// The replay filter is not consulted.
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
    qint64 m_size = 0;
    XBusFrame m_work;
};
