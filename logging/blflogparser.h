#pragma once

#include "logparser.h"

#include <binlog.h>

// A FlexRay frame comes in a BLF log either as two type-66 objects, the PDU
// view of the frame and then the frame itself (as our writer logs it, like
// the ASC log's "PDU" and "RMSG" lines), or as a single object, which may
// carry the view's flags when its writer logs only that view. A view is held
// until the next FlexRay object tells which: when it is the same frame (slot,
// cycle, channel and time) the view is dropped, otherwise the view is a
// frame of its own and is delivered first.
class FlexRayViewPairing
{
public:
    // Takes one FlexRay object (size bytes, as read) and puts the frames due
    // now into out, in log order; returns how many (0 to 2).
    int take(const quint8 *object, int size, XBusFrame out[2]);
    // Whether the object is the frame of the view held now.
    bool completesHeldView(const quint8 *object, int size) const;
    // No FlexRay object follows: the held view, if any, as a frame.
    bool flush(XBusFrame *out);
    void clear() { m_holding = false; }
    bool holding() const { return m_holding; }

private:
    bool sameFrame(const XBusFrame &frame, quint64 timeNs) const;

    XBusFrame m_held;
    quint64 m_heldNs = 0;
    bool m_holding = false;
};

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
    static bool canObjectToFrame(const quint8 *object, int size, LogCanFrame *frame);
    static bool linObjectToFrame(const quint8 *object, int size, XBusFrame *frame);
    static bool flexRayObjectToFrame(const quint8 *object, int size, XBusFrame *frame);
    // Whether a FlexRay object of at least 72 bytes carries the PDU view's
    // mark in its frame flags.
    static bool isFlexRayPduView(const quint8 *object, int size);
    // The object time stamp in nanoseconds, whatever unit its flags name.
    static quint64 objectTimeNs(const quint8 *object);

    quint64 skippedObjects() const { return m_skipped; }

protected:
    bool openLog(QString *error) override;
    ReadResult readNext(XFrameData *entry) override;
    bool rewindLog(QString *error) override;
    qint64 logPosition() const override { return qint64(m_objectsTaken); }
    qint64 logSize() const override { return qint64(m_objectTotal); }

private:
    ReadResult broken() const;
    void close();
    ReadResult entryFrom(const XBusFrame &frame, XFrameData *entry) const;

    BLHANDLE m_handle = blInvalidHandle();
    quint64 m_objectTotal = 0;
    quint64 m_objectsTaken = 0;
    quint64 m_skipped = 0;
    XBusFrame m_work;
    LogCanFrame m_canWork;
    FlexRayViewPairing m_flexRayViews;
    // Frames taken from the file and not yet handed on.
    XBusFrame m_ready[2];
    int m_readyCount = 0;
    int m_readyAt = 0;
    // Large enough for every object kind read (FlexRay, 376 bytes).
    alignas(8) quint8 m_buffer[512];
};
