/*
 * Turns decoded bus records into BLF objects and writes them through binlog, rotating by the file
 * size that binlog reports. Each write() takes the record's time in the file, fills objects in the
 * writer's own buffers and passes them to holdObjects(), which packs them into one byte block for
 * the LogWriter base to hold. writeHeld() cuts such a block apart by the sizes in the object
 * headers and writes the objects one by one. The steps share m_ready: prepareFile() sets it, a
 * failing binlog call clears it, and objects are written only while it is true.
 */
#include "blflogwriter.h"

#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QDateTime>

#include <cstddef>
#include <cstring>

using namespace BlfObjects;

namespace {

BLObjectHeaderBase *asObject(quint8 *buffer)
{
    return reinterpret_cast<BLObjectHeaderBase *>(buffer);
}

BLSystemTime systemTime(const QDateTime &local)
{
    const QDate date = local.date();
    const QTime time = local.time();
    BLSystemTime t{};
    t.year = quint16(date.year());
    t.month = quint16(date.month());
    t.dayOfWeek = quint16(date.dayOfWeek() % 7); // Sunday is 0
    t.day = quint16(date.day());
    t.hour = quint16(time.hour());
    t.minute = quint16(time.minute());
    t.second = quint16(time.second());
    t.milliseconds = quint16(time.msec());
    return t;
}

} // namespace

// --- shared ----------------------------------------------------------------

BlfLogWriterBase::BlfLogWriterBase(const QString &path, quint64 sizeLimit, uint maxCount,
                                   QObject *parent)
    : LogWriter(path, sizeLimit, maxCount, parent)
{
    // Room for the largest record, two FlexRay objects of 376 bytes, so that packing a record
    // needs no new memory.
    m_made.reserve(2 * FlexRaySize);
}

void BlfLogWriterBase::prepareFile()
{
    m_ready = BLSetApplication(m_blfHandle, 0, 1, 0, 0)
              && BLSetWriteOptions(m_blfHandle, 6, 0) && setStartTime();
    if (!m_ready)
        reportFailure(QString::fromLocal8Bit(BLGetLastErrorText(m_blfHandle)));
}

void BlfLogWriterBase::restampFile()
{
    // A file that has already failed is left alone, so its first failure stays the one reported.
    if (m_ready && !setStartTime()) {
        m_ready = false;
        reportFailure(QString::fromLocal8Bit(BLGetLastErrorText(m_blfHandle)));
    }
}

bool BlfLogWriterBase::setStartTime()
{
    // systemTime() copies the calendar fields without converting them, so the start must be in
    // local time before the call.
    const BLSystemTime start = systemTime(startOfFile().toLocalTime());
    return BLSetMeasurementStartTime(m_blfHandle, &start);
}

quint64 BlfLogWriterBase::objectTimeNs(const FrameData &record)
{
    // A record that falls before the file's time 0 is put at 0; cast to unsigned, -1 would become
    // 18446744073709551615 ns.
    return quint64(qMax<qint64>(0, fileTimeNs(qint64(timeStampNs(record)), record)));
}

void BlfLogWriterBase::flushFile()
{
    if (m_blfHandle == blInvalidHandle() || !m_ready)
        return;
    if (!BLFlushFileBuffers(m_blfHandle)) {
        m_ready = false;
        reportFailure(QString::fromLocal8Bit(BLGetLastErrorText(m_blfHandle)));
    }
}

void BlfLogWriterBase::holdObjects(quint64 timeNs, std::initializer_list<const quint8 *> objects)
{
    m_made.resize(0);
    for (const quint8 *object : objects) {
        quint32 size = 0;
        // The length comes from the header that the fill function wrote, so an object must be
        // filled before it is passed here. memcpy is used because the source is a plain byte
        // buffer with no promised alignment.
        std::memcpy(&size, object + offsetof(BLObjectHeaderBase, objectSize), sizeof size);
        m_made.append(reinterpret_cast<const char *>(object), int(size));
    }
    holdRecord(qint64(timeNs), m_made.constData(), m_made.size(), 0);
}

void BlfLogWriterBase::writeHeld(const char *bytes, int size, quint64 counted)
{
    Q_UNUSED(counted)
    if (!beginRecord() || !m_ready)
        return;
    // The objects were made here, with their own sizes in their headers.
    for (int at = 0; at < size && m_ready;) {
        quint32 objectSize = 0;
        std::memcpy(&objectSize, bytes + at + offsetof(BLObjectHeaderBase, objectSize),
                    sizeof objectSize);
        // A size of 0 would keep the loop on the spot, one above m_object would overrun it, and
        // one above the rest of the block would read past its end. Leaving here drops the rest of
        // the record without marking the file as failed. For a FlexRay record of 752 bytes, at
        // goes 0, 376, 752.
        if (objectSize < sizeof(BLObjectHeaderBase) || objectSize > sizeof m_object
            || objectSize > quint32(size - at)) {
            break;
        }
        std::memcpy(m_object, bytes + at, objectSize);
        m_ready = BLWriteObject(m_blfHandle, asObject(m_object));
        at += int(objectSize);
    }
    if (m_ready) {
        // Only as far as the size: the rest of the block (the times) is not
        // what a record needs to know.
        m_statistics.statisticsSize = offsetof(BLFileStatisticsEx, uncompressedFileSize)
                                      + sizeof m_statistics.uncompressedFileSize;
        m_ready = BLGetFileStatisticsEx(m_blfHandle, &m_statistics);
    }
    if (!m_ready)
        reportFailure(QString::fromLocal8Bit(BLGetLastErrorText(m_blfHandle)));
    rotateWhenBeyond(m_statistics.fileSize);
}

void BlfLogWriterBase::closeFile()
{
    if (m_blfHandle != blInvalidHandle()) {
        // A file that failed before is finished as far as it goes, and the
        // failure it told stays the reason.
        if (!BLCloseHandle(m_blfHandle) && m_ready)
            reportFailure(tr("the file could not be finished"));
        m_blfHandle = blInvalidHandle();
    }
    m_ready = false;
    LogWriter::closeFile();
}

void BlfLogWriterBase::holdCanRecord(const FrameData &record, quint64 timeNs, quint8 *can,
                                     quint8 *canFd)
{
    if (const quint8 *object = fillCanObject(can, canFd, record, timeNs))
        holdObjects(timeNs, {object});
    else
        reportUnplaced(record);
}

void BlfLogWriterBase::holdFlexRayRecord(const FrameData &record, quint64 timeNs, quint8 *first,
                                         quint8 *second)
{
    // Both objects are filled before either is held, so a record goes in as a whole pair or not at
    // all. They share time, slot, cycle and channel, by which FlexRayViewPairing knows them as one
    // frame on reading.
    if (fillFlexRay(first, record, FlexRayPduFlags, timeNs)
        && fillFlexRay(second, record, FlexRayMessageFlags, timeNs)) {
        holdObjects(timeNs, {first, second});
    } else {
        reportUnplaced(record);
    }
}

// --- CAN ------------------------------------------------------------------

CANBlfLogWritter::CANBlfLogWritter(const QString &path, quint64 sizeLimit, uint maxCount,
                                   QObject *parent)
    : BlfLogWriterBase(path, sizeLimit, maxCount, parent)
{
}

CANBlfLogWritter::~CANBlfLogWritter()
{
    // Closing belongs in this destructor: once the LogWriter destructor runs, virtual calls no
    // longer reach the overrides in BlfLogWriterBase.
    close();
}

void CANBlfLogWritter::write(FrameData *record)
{
    holdCanRecord(*record, objectTimeNs(*record), m_can, m_canFd);
}

// --- LIN ------------------------------------------------------------------

LINBlfLogerWriter::LINBlfLogerWriter(const QString &path, quint64 sizeLimit, uint maxCount,
                                     QObject *parent)
    : BlfLogWriterBase(path, sizeLimit, maxCount, parent)
{
}

LINBlfLogerWriter::~LINBlfLogerWriter()
{
    close();
}

void LINBlfLogerWriter::write(FrameData *record)
{
    const quint64 ns = objectTimeNs(*record);
    // Tested first because fillLin() would accept the same record and write it as a message of
    // length 0.
    if (isUnansweredLin(*record)) {
        if (fillLinSendError(m_linSendError, *record, ns))
            holdObjects(ns, {m_linSendError});
    } else if (fillLin(m_lin, *record, ns)) {
        holdObjects(ns, {m_lin});
    } else {
        reportUnplaced(*record);
    }
}

// --- FlexRay --------------------------------------------------------------

FlexrayBlfLogWriter::FlexrayBlfLogWriter(const QString &path, quint64 sizeLimit, uint maxCount,
                                         QObject *owner, QObject *parent)
    : BlfLogWriterBase(path, sizeLimit, maxCount, parent), m_owner(owner)
{
}

FlexrayBlfLogWriter::~FlexrayBlfLogWriter()
{
    close();
}

void FlexrayBlfLogWriter::write(FrameData *record)
{
    holdFlexRayRecord(*record, objectTimeNs(*record), m_flexRay, m_flexRaySecond);
}

// --- all buses ------------------------------------------------------------

BlfLogWritter::BlfLogWritter(const QString &path, quint64 sizeLimit, uint maxCount,
                             QObject *parent)
    : BlfLogWriterBase(path, sizeLimit, maxCount, parent)
{
}

BlfLogWritter::~BlfLogWritter()
{
    close();
}

void BlfLogWritter::write(FrameData *record)
{
    const quint64 ns = objectTimeNs(*record);
    // A LIN frame or a record without a frame ends in the empty holdObjects() call: it adds no
    // object and, unlike in the single-bus writers, is not reported as unplaced.
    const XBusFrame *frame = record->frame.data();
    if (frame && frame->isFlexRay())
        holdFlexRayRecord(*record, ns, m_flexRay, m_flexRaySecond);
    else if (frame && frame->isCan())
        holdCanRecord(*record, ns, m_can, m_canFd);
    else
        holdObjects(ns, {});
}
