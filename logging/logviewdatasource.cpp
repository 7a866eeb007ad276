#include "logviewdatasource.h"

#include "asclinerules.h"
#include "binlogparser.h"
#include "blflogparser.h"
#include "csvlogparser.h"
#include "xframelogger.h"

#include <project/iproject.h>

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcLogView, "corvane.logview")

namespace {

constexpr int kLineBuffer = 1024;
constexpr int kBinChunk = 1 << 16;
constexpr int kOffsetBlockBits = 16;
constexpr int kOffsetBlock = 1 << kOffsetBlockBits;

enum : quint32 { CanFdMessage = 100 };

bool isCountedObject(quint32 type)
{
    return type == BL_OBJ_TYPE_CAN_MESSAGE || type == BL_OBJ_TYPE_LIN_MESSAGE2
           || type == BL_OBJ_TYPE_FR_RCVMESSAGE_EX || type == BL_OBJ_TYPE_CAN_FD_MESSAGE_64
           || type == CanFdMessage;
}

bool readerTakes(LogViewFormat format, quint32 type)
{
    switch (format) {
    case BlfCan:
        return type == BL_OBJ_TYPE_CAN_MESSAGE || type == BL_OBJ_TYPE_CAN_FD_MESSAGE_64
               || type == CanFdMessage;
    case BlfLin: return type == BL_OBJ_TYPE_LIN_MESSAGE2;
    case BlfFlexRay: return type == BL_OBJ_TYPE_FR_RCVMESSAGE_EX;
    default: return false;
    }
}

} // namespace

LogViewDataSource::LogViewDataSource(LogViewSink *sink, IProject *project)
    : m_sink(sink), m_project(project)
{
}

LogViewDataSource::~LogViewDataSource()
{
    closeBlf();
    if (m_file.isOpen())
        m_file.close();
    emit finished();
}

void LogViewDataSource::clearOffsets()
{
    m_offsets.clear();
    m_offsetCount = 0;
}

void LogViewDataSource::appendOffset(qint64 offset)
{
    if (m_offsetCount % kOffsetBlock == 0) {
        m_offsets.append(QVector<qint64>());
        m_offsets.last().reserve(kOffsetBlock);
    }
    m_offsets.last().append(offset);
    ++m_offsetCount;
}

qint64 LogViewDataSource::offsetAt(qint64 entry) const
{
    if (entry < 0 || entry >= m_offsetCount)
        return 0;
    return m_offsets.at(int(entry >> kOffsetBlockBits)).at(int(entry & (kOffsetBlock - 1)));
}

int LogViewDataSource::currentInterface() const
{
    return m_project ? m_project->currentInterface() : m_interface;
}

void LogViewDataSource::fail(const QString &text)
{
    m_sink->loadFailed(text);
}

void LogViewDataSource::closeBlf()
{
    if (m_blfHandle != blInvalidHandle())
        BLCloseHandle(m_blfHandle);
    m_blfHandle = blInvalidHandle();
}

void LogViewDataSource::loadFile(const QString &path)
{
    const bool blf = hasLogSuffix(path, LogSuffixBlf);
    if (blf) {
        closeBlf();
        m_blfFileName = path;
    } else {
        if (m_file.isOpen())
            m_file.close();
        const bool text = hasLogSuffix(path, LogSuffixAsc) || hasLogSuffix(path, LogSuffixCsv)
                          || hasLogSuffix(path, LogSuffixBin);
        if (text) {
            m_file.setFileName(path);
            if (!m_file.open(QIODevice::ReadOnly)) {
                qCInfo(lcLogView, "open file failed!");
                fail(QObject::tr("Cannot open %1: %2").arg(path, m_file.errorString()));
                return;
            }
        }
    }
    parseFile(path);
}

void LogViewDataSource::parseFile(const QString &path)
{
    const int interface = currentInterface();
    if (hasLogSuffix(path, LogSuffixCsv)) {
        m_format = Csv;
        buildTextIndex();
    } else if (hasLogSuffix(path, LogSuffixAsc)) {
        buildTextIndex();
        m_format = interface == 4 ? AscFlexRay : AscCan;
    } else if (hasLogSuffix(path, LogSuffixBlf)) {
        if (!countBlfObjects()) {
            fail(QObject::tr("Cannot read %1 as a BLF log.").arg(path));
            return;
        }
        if (interface == 4)
            m_format = BlfFlexRay;
        else if (interface == 0 || interface == 1)
            m_format = BlfCan;
        else if (interface == 2 || interface == 3)
            m_format = BlfLin;
        else {
            // Counted, but no reader for this interface's bus.
            fail(QObject::tr("The frames of a BLF log are shown on the CAN 1, CAN 2, LIN 1, "
                             "LIN 2 and FlexRay 1 interfaces; choose one of them."));
            return;
        }
    } else if (hasLogSuffix(path, LogSuffixBin)) {
        m_format = Bin;
        buildBinIndex();
    } else {
        qCInfo(lcLogView, "log format not supported!");
        fail(QObject::tr("%1 is not a log the viewer reads (ASC, BIN, BLF or CSV).").arg(path));
        return;
    }
    loadPage(0);
}

void LogViewDataSource::indexBuilt()
{
    m_pageCount = qint64(std::ceil(double(m_entryCount) / double(PageSize)));
    m_sink->setPageCount(int(m_pageCount));
    m_sink->parseFinished();
}

void LogViewDataSource::reportIndexProgress(qint64 position, qint64 *lastReported)
{
    const qint64 size = m_file.size();
    if (size <= 0 || (position - *lastReported) * 100 <= size)
        return;
    *lastReported = position;
    // The share of the file read, not a count of steps.
    m_sink->parseProgress(QStringLiteral("Parsing..."), int(position * 100 / size));
}

void LogViewDataSource::buildTextIndex()
{
    clearOffsets();
    m_entryCount = 0;
    m_file.seek(0);
    char line[kLineBuffer];
    qint64 lastReported = 0;
    for (;;) {
        const qint64 position = m_file.pos();
        // A read that gives nothing ends the index: a failed read or a file
        // that shrank while it was read must not loop.
        if (m_file.readLine(line, kLineBuffer) <= 0)
            break;
        appendOffset(position);
        reportIndexProgress(m_file.pos(), &lastReported);
    }
    m_entryCount = offsetCount();
    indexBuilt();
}

qint64 LogViewDataSource::skipBinHeader()
{
    char header[12] = {};
    m_file.seek(0);
    const qint64 n = m_file.read(header, sizeof header);
    const QString magic = QString::fromLatin1(header, int(qstrnlen(header, 8)));
    if (n == qint64(sizeof header) && magic == m_magic)
        return qMax<qint64>(12, quint8(header[11]));
    return 0;
}

void LogViewDataSource::resetBinBuffer(qint64 position)
{
    m_binBuffer.clear();
    m_binPos = 0;
    m_binBufferStart = position;
    m_file.seek(position);
}

bool LogViewDataSource::nextBinRecord(BinRecord *record, qint64 *offset)
{
    for (;;) {
        const auto *p = reinterpret_cast<const quint8 *>(m_binBuffer.constData()) + m_binPos;
        const int used = BINLogParser::decodeRecord(p, m_binBuffer.size() - m_binPos, record);
        if (used < 0)
            return false; // the rest of the file cannot be read as records
        if (used > 0) {
            *offset = m_binBufferStart + m_binPos;
            m_binPos += used;
            return true;
        }
        m_binBufferStart += m_binPos;
        m_binBuffer.remove(0, m_binPos);
        m_binPos = 0;
        const int have = m_binBuffer.size();
        m_binBuffer.resize(have + kBinChunk);
        const qint64 got = m_file.read(m_binBuffer.data() + have, kBinChunk);
        m_binBuffer.resize(have + int(qMax<qint64>(got, 0)));
        if (got <= 0)
            return false;
    }
}

bool LogViewDataSource::binRecordToFrame(const BinRecord &record, XFrameData *frame) const
{
    const int bus = BINLogParser::busFromBinFlags(record.flags);
    if (bus < 0)
        return false;
    const bool fd = bus == BusCanFd1 || bus == BusCanFd2;
    static_cast<XBusFrame &>(*frame) =
        XBusFrame(fd ? bus - BusCanFd1 : bus, false, record.id,
                  QByteArray(reinterpret_cast<const char *>(record.data), record.dataLength));
    frame->setFd(fd);
    frame->setEnabled(true);
    frame->setStatus(record.status);
    frame->setTx(record.flags & 0x02);
    frame->setTimestamp(qint64(record.timeMs));
    return true;
}

void LogViewDataSource::buildBinIndex()
{
    clearOffsets();
    m_entryCount = 0;
    resetBinBuffer(skipBinHeader());
    BinRecord record;
    qint64 offset = 0;
    qint64 lastReported = 0;
    while (nextBinRecord(&record, &offset)) {
        if (BINLogParser::busFromBinFlags(record.flags) >= 0)
            appendOffset(offset);
        reportIndexProgress(m_binBufferStart + m_binPos, &lastReported);
    }
    m_entryCount = offsetCount();
    indexBuilt();
}

bool LogViewDataSource::countBlfObjects()
{
    m_entryCount = 0;
    BLHANDLE handle = BLCreateFile(m_blfFileName, BL_GENERIC_READ);
    if (handle == blInvalidHandle())
        return false;
    qint64 count = 0;
    BLObjectHeaderBase header{};
    while (BLPeekObject(handle, &header) && BLSkipObject(handle, &header)) {
        if (isCountedObject(header.objectType))
            ++count;
    }
    if (!BLCloseHandle(handle))
        return false;
    m_entryCount = count;
    indexBuilt();
    return true;
}

void LogViewDataSource::loadPage(int page)
{
    if (page < 0)
        return;
    const qint64 first = qint64(page) * PageSize;
    switch (m_format) {
    case AscCan:
    case AscFlexRay:
    case Csv: loadTextPage(first); break;
    case Bin: loadBinPage(first); break;
    case BlfCan:
    case BlfLin:
    case BlfFlexRay: loadBlfPage(first); break;
    }
}

bool LogViewDataSource::seekToEntry(qint64 entry)
{
    const qint64 offset = offsetAt(entry);
    if (offset < 0 || offset > m_file.size())
        return false;
    return m_file.seek(offset);
}

void LogViewDataSource::reportPageProgress(qint64 counter, qint64 *lastReported)
{
    if (counter - *lastReported < PageSize / 100)
        return;
    *lastReported = counter;
    m_sink->parseProgress(QStringLiteral("Loading..."), int(counter * 100 / PageSize));
}

void LogViewDataSource::loadTextPage(qint64 first)
{
    if (first > m_entryCount || !m_file.isOpen() || !seekToEntry(first)) {
        fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    char line[kLineBuffer];
    qint64 counter = 1;
    qint64 lastReported = 0;
    // One frame for the whole page: each rule rewrites every field the
    // page shows, and the sink copies what it keeps.
    XFrameData frame;
    for (qint64 i = 0; i < PageSize; ++i) {
        const qint64 n = m_file.readLine(line, kLineBuffer);
        if (n <= 0)
            break;
        ++counter;
        const int length = int(qstrnlen(line, size_t(n)));
        bool accepted;
        if (m_format == Csv)
            accepted = CSVLogParser::parseCsvLine(line, length, &frame);
        else if (m_format == AscFlexRay)
            accepted = AscLineRules::parseFlexRay(line, length, &frame);
        else
            accepted = AscLineRules::parseCan(line, length, &frame);
        if (!accepted)
            continue;
        m_sink->appendFrame(frame);
        reportPageProgress(counter, &lastReported);
    }
    emit loadFinished();
}

void LogViewDataSource::loadBinPage(qint64 first)
{
    if (first > m_entryCount || !m_file.isOpen() || !seekToEntry(first)) {
        fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    resetBinBuffer(m_file.pos());
    BinRecord record;
    qint64 offset = 0;
    qint64 handed = 0;
    qint64 lastReported = 0;
    XFrameData frame;
    while (handed < PageSize && nextBinRecord(&record, &offset)) {
        if (!binRecordToFrame(record, &frame))
            continue;
        m_sink->appendFrame(frame);
        ++handed;
        reportPageProgress(handed + 1, &lastReported);
    }
    emit loadFinished();
}

void LogViewDataSource::loadBlfPage(qint64 first)
{
    if (first > m_entryCount) {
        fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    closeBlf();
    m_blfHandle = BLCreateFile(m_blfFileName, BL_GENERIC_READ);
    if (m_blfHandle == blInvalidHandle()) {
        fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    BLObjectHeaderBase header{};
    qint64 counted = 0;
    while (counted < first) {
        if (!BLPeekObject(m_blfHandle, &header) || !BLSkipObject(m_blfHandle, &header)) {
            fail(QObject::tr("The page cannot be read from the log."));
            return;
        }
        if (isCountedObject(header.objectType))
            ++counted;
    }
    // The page is counted objects first .. first + 64000 - 1 of every kind,
    // showing those of the interface's bus: the next page starts where this
    // one ended, so no frame shows twice.
    const qint64 end = first + PageSize;
    qint64 accepted = 0;
    qint64 lastReported = 0;
    FlexRayViewPairing views;
    XFrameData frame;
    auto deliver = [&](const XBusFrame &taken) {
        static_cast<XBusFrame &>(frame) = taken;
        frame.setEnabled(true);
        m_sink->appendFrame(frame);
        ++accepted;
        reportPageProgress(accepted + 1, &lastReported);
    };
    while (counted < end && BLPeekObject(m_blfHandle, &header)) {
        const quint32 type = header.objectType;
        if (isCountedObject(type))
            ++counted;
        if (!readerTakes(m_format, type) || header.headerSize != 32) {
            if (!BLSkipObject(m_blfHandle, &header))
                break;
            continue;
        }
        auto *object = reinterpret_cast<BLObjectHeaderBase *>(m_object);
        if (!BLReadObjectSecure(m_blfHandle, object, sizeof m_object))
            break;
        const int size = int(qMin<quint32>(header.objectSize, sizeof m_object));
        XBusFrame taken[2];
        int n;
        if (m_format == BlfLin)
            n = BLFLogParser::linObjectToFrame(m_object, size, &taken[0]) ? 1 : 0;
        else if (m_format == BlfFlexRay)
            n = views.take(m_object, size, taken);
        else
            n = BLFLogParser::canObjectToFrame(m_object, size, &taken[0]) ? 1 : 0;
        const bool freed = BLFreeObject(m_blfHandle, object);
        for (int i = 0; i < n; ++i)
            deliver(taken[i]);
        if (!freed)
            break;
    }
    // A view at the end of the page whose frame opens the next page shows
    // there, as that frame.
    if (views.holding() && !nextObjectCompletesView(views)) {
        XBusFrame held;
        if (views.flush(&held))
            deliver(held);
    }
    emit loadFinished();
}

bool LogViewDataSource::nextObjectCompletesView(const FlexRayViewPairing &views)
{
    BLObjectHeaderBase header{};
    if (!BLPeekObject(m_blfHandle, &header) || header.objectType != BL_OBJ_TYPE_FR_RCVMESSAGE_EX
        || header.headerSize != 32)
        return false;
    auto *object = reinterpret_cast<BLObjectHeaderBase *>(m_object);
    if (!BLReadObjectSecure(m_blfHandle, object, sizeof m_object))
        return false;
    const int size = int(qMin<quint32>(header.objectSize, sizeof m_object));
    const bool completes = views.completesHeldView(m_object, size);
    BLFreeObject(m_blfHandle, object);
    return completes;
}
