#pragma once

#include "logparser.h"

#include <QFile>

// Reads ASC traces: CAN and CAN FD frame lines on CAN 1 and CAN 2, or
// FlexRay message lines, by the reader's interface (0/1 CAN, 4 FlexRay;
// any other interface reads no line).
class ASCLogParser : public LogParser
{
    Q_OBJECT

public:
    ASCLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                 ReplayFilter *filter, int unused);
    ~ASCLogParser() override;

    static bool parseCanLine(const QString &line, XBusFrame *frame);
    static bool parseFlexRayLine(const QString &line, XBusFrame *frame);

protected:
    bool openLog(QString *error) override;
    ReadResult readNext(XFrameData *entry) override;
    bool rewindLog(QString *error) override;
    qint64 logPosition() const override { return m_file.pos(); }
    qint64 logSize() const override { return m_size; }

private:
    QFile m_file;
    qint64 m_size = 0;
    XBusFrame m_work;
    LogCanFrame m_canWork;
};
