#pragma once

#include "logparser.h"

#include <binlog.h>

// Reads BLF logs through the binlog library: CAN (type 1, 48 or 56 bytes),
// CAN FD (types 101 and 100), LIN (57) and FlexRay receive messages (66).
// Other objects are skipped and counted.
class BLFLogParser : public LogParser
{
    Q_OBJECT

public:
    BLFLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                 ReplayFilter *filter, int unused);
    ~BLFLogParser() override;

    // Objects of every kind in the file; 0 when it does not open.
    static quint64 countObjects(const QString &fileName);
    // Opens the file again and passes over n objects; false when it does
    // not open or holds fewer.
    bool reopen(quint64 n);

    // The converters: each fills frame from a whole object (size bytes, as
    // read) and returns whether it gives a frame. An object shorter than
    // the fields a converter reads gives none.
    static bool canObjectToFrame(const quint8 *object, int size, XBusFrame *frame);
    static bool linObjectToFrame(const quint8 *object, int size, XBusFrame *frame);
    static bool flexRayObjectToFrame(const quint8 *object, int size, XBusFrame *frame);

    quint64 skippedObjects() const { return m_skipped; }

protected:
    bool openLog(QString *error) override;
    ReadResult readNext(XFrameData *entry) override;
    bool rewindLog(QString *error) override;
    qint64 logPosition() const override { return qint64(m_objectsTaken); }
    qint64 logSize() const override { return qint64(m_objectTotal); }
    int holdSleepMs() const override { return 10; }

private:
    void close();
    ReadResult entryFrom(const XBusFrame &frame, XFrameData *entry) const;

    BLHANDLE m_handle = blInvalidHandle();
    quint64 m_objectTotal = 0;
    quint64 m_objectsTaken = 0;
    quint64 m_skipped = 0;
    XBusFrame m_work;
    // Large enough for every object kind read (FlexRay, 376 bytes).
    alignas(8) quint8 m_buffer[512];
};
