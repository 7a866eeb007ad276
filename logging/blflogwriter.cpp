#include "blflogwriter.h"

#include <device/xbusframe.h>
#include <project/framedata.h>

#include <cstring>

using namespace BlfObjects;

namespace {

BLObjectHeaderBase *asObject(quint8 *buffer)
{
    return reinterpret_cast<BLObjectHeaderBase *>(buffer);
}

bool isClassic(const FrameData &record)
{
    return record.typeText() == QLatin1String("CAN STD");
}

} // namespace

// --- shared ----------------------------------------------------------------

BlfLogWriterBase::BlfLogWriterBase(const QString &path, quint64 sizeLimit, uint maxCount,
                                   QObject *parent)
    : LogWriter(path, sizeLimit, maxCount, parent)
{
}

void BlfLogWriterBase::prepareFile()
{
    m_ready = BLSetApplication(m_blfHandle, 0, 1, 0, 0)
              && BLSetWriteOptions(m_blfHandle, 6, 0);
    if (!m_ready)
        reportFailure(QString::fromLocal8Bit(BLGetLastErrorText(m_blfHandle)));
}

void BlfLogWriterBase::writeObjects(qint64 timeOffsetNs, std::initializer_list<quint8 *> objects)
{
    for (quint8 *object : objects) {
        if (timeOffsetNs != 0)
            shiftTimeStamp(object, timeOffsetNs);
        m_ready = BLWriteObject(m_blfHandle, asObject(object));
        if (!m_ready)
            break;
    }
    if (m_ready)
        m_ready = BLGetFileStatisticsEx(m_blfHandle, &m_statistics);
    if (!m_ready)
        reportFailure(QString::fromLocal8Bit(BLGetLastErrorText(m_blfHandle)));
    rotateWhenBeyond(m_statistics.fileSize);
}

void BlfLogWriterBase::close()
{
    if (m_blfHandle != blInvalidHandle()) {
        if (!BLCloseHandle(m_blfHandle))
            reportFailure(tr("the file could not be finished"));
        m_blfHandle = blInvalidHandle();
    }
    m_ready = false;
    LogWriter::close();
}

void BlfLogWriterBase::writeCanRecord(const FrameData &record, quint8 *can, quint8 *canFd)
{
    if (isClassic(record)) {
        if (fillCan(can, record))
            writeObjects(timeOffsetNs(record), {can});
    } else if (fillCanFd(canFd, record)) {
        writeObjects(timeOffsetNs(record), {canFd});
    }
}

void BlfLogWriterBase::writeFlexRayRecord(const FrameData &record, quint8 *first, quint8 *second)
{
    if (fillFlexRay(first, record, FlexRayPduFlags) && fillFlexRay(second, record, FlexRayMessageFlags))
        writeObjects(timeOffsetNs(record), {first, second});
}

// --- CAN ------------------------------------------------------------------

CANBlfLogWritter::CANBlfLogWritter(const QString &path, quint64 sizeLimit, uint maxCount,
                                   QObject *parent)
    : BlfLogWriterBase(path, sizeLimit, maxCount, parent)
{
}

CANBlfLogWritter::~CANBlfLogWritter()
{
    close();
}

void CANBlfLogWritter::write(FrameData *record)
{
    if (!beginRecord() || !m_ready)
        return;
    writeCanRecord(*record, m_can, m_canFd);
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
    if (!beginRecord() || !m_ready)
        return;
    if (fillLin(m_lin, *record))
        writeObjects(timeOffsetNs(*record), {m_lin});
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
    if (!beginRecord() || !m_ready)
        return;
    writeFlexRayRecord(*record, m_flexRay, m_flexRaySecond);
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
    if (!beginRecord() || !m_ready)
        return;
    const XBusFrame *frame = record->frame.data();
    if (frame && frame->isFlexRay())
        writeFlexRayRecord(*record, m_flexRay, m_flexRaySecond);
    else if (frame && frame->isCan())
        writeCanRecord(*record, m_can, m_canFd);
    else
        writeObjects(0, {});
}
