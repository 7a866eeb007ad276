/*
 * Serves a log file to a sink one page at a time, while an indexer finds where the pages begin.
 * Loading a file picks a format from its suffix and the current interface, starts the index and
 * shows page 0 at once. Other pages need a start position from the index; a page asked for too
 * early is remembered and served when the index reaches it. Index news arrives through the event
 * queue with the serial of its file, so news of an earlier file is dropped. Text and BIN pages
 * share one open file, while a BLF page opens its own handle.
 */
#include "logviewdatasource.h"

#include "asclinerules.h"
#include "binlogparser.h"
#include "blflogparser.h"
#include "blfobjects.h"
#include "csvlogparser.h"
#include "logframedecoding.h"
#include "xframelogger.h"

#include <project/iproject.h>
#include <settings/boundedread.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcLogView, "corvane.logview")

namespace {

// Bounds both one line read and the stretch of the file's end that textEndsWhole examines.
constexpr int kLineBuffer = 1024;
constexpr int kBinChunk = 1 << 16;

// Tells which BLF objects a page shows. It is narrower than the test that counts objects, so a
// frame of another bus takes up a place on the page without being shown. Text and BIN formats take
// none.
bool readerTakes(LogViewFormat format, quint32 type)
{
    switch (format) {
    case BlfCan:
        return BlfObjects::isCanFrameObject(type);
    case BlfLin: return BlfObjects::isLinFrameObject(type);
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
    abandon();
    // The indexer holds a callback on this object and a pointer to m_abandoned, so it has to go
    // before either does.
    stopIndex();
    closeBlf();
    if (m_file.isOpen())
        m_file.close();
    emit finished();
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
    // Resetting the handle makes a second call harmless: the same handle is not closed twice.
    m_blfHandle = blInvalidHandle();
}

void LogViewDataSource::stopIndex()
{
    // The index thread looks at its stop request at least every megabyte.
    m_indexer.reset();
    // The remembered page belonged to the index just dropped; kept, it would be served from the
    // next file.
    m_waitingPage = -1;
}

void LogViewDataSource::loadFile(const QString &path)
{
    stopIndex();
    // Notices already queued by the old index carry the old serial, and indexAdvanced drops them.
    ++m_fileSerial;
    m_index = LogViewIndexState();
    m_hasFile = false;
    m_cutShortTold = false;
    closeBlf();
    if (m_file.isOpen())
        m_file.close();
    m_path = path;
    // A FIFO or a device would hold the worker for good: refused before
    // anything opens it.
    const QString problem = regularFileProblem(path, -1);
    if (!problem.isEmpty()) {
        qCInfo(lcLogView, "open file failed!");
        fail(problem);
        return;
    }
    if (hasLogSuffix(path, LogSuffixBlf)) {
        // A BLF log keeps just its name here, since loadBlfPage opens it anew; text and BIN logs
        // stay open in m_file. A path with none of these suffixes falls through to parseFile,
        // which reports it.
        m_blfFileName = path;
    } else if (hasLogSuffix(path, LogSuffixAsc) || hasLogSuffix(path, LogSuffixCsv)
               || hasLogSuffix(path, LogSuffixBin)) {
        const QString openProblem = openRegularFile(m_file, path, -1);
        if (!openProblem.isEmpty()) {
            qCInfo(lcLogView, "open file failed!");
            fail(openProblem);
            return;
        }
    }
    parseFile(path);
}

void LogViewDataSource::startIndex(LogViewIndexer::Kind kind, LogViewShows shows,
                                   const QString &path, qint64 firstRecord)
{
    // Copied into the callback, so that a notice keeps the number of the file it was made for even
    // after another is loaded.
    const int serial = m_fileSerial;
    m_firstRecord = firstRecord;
    m_hasFile = true;
    m_indexer = std::make_unique<LogViewIndexer>(
        kind, shows, path, firstRecord, PageSize,
        [this, serial] {
            // The queued call runs indexAdvanced in this object's own thread, so m_index and the
            // waiting page need no lock. Qt drops the call if this object is gone by then.
            QMetaObject::invokeMethod(
                this, [this, serial] { indexAdvanced(serial); }, Qt::QueuedConnection);
        },
        &m_abandoned);
    m_indexer->start();
}

void LogViewDataSource::parseFile(const QString &path)
{
    // Read once per load: m_format is settled from it here, and later pages of the same file
    // follow m_format, not the interface.
    const int interface = currentInterface();
    if (hasLogSuffix(path, LogSuffixCsv)) {
        m_format = Csv;
        startIndex(LogViewIndexer::Text, LogViewShows::AllFrames, path, 0);
    } else if (hasLogSuffix(path, LogSuffixAsc)) {
        // For an ASC log, interface 4 selects the FlexRay rules and every other value the CAN
        // rules.
        m_format = interface == 4 ? AscFlexRay : AscCan;
        startIndex(LogViewIndexer::AscText,
                   m_format == AscCan ? LogViewShows::CanFrames : LogViewShows::FlexRayFrames, path,
                   0);
    } else if (hasLogSuffix(path, LogSuffixBlf)) {
        // Opened just to see whether the library accepts the file, so that an unreadable one is
        // reported before an index starts. The handle is closed again because pages open their
        // own.
        BLHANDLE probe = BLCreateFile(path, BL_GENERIC_READ);
        if (probe == blInvalidHandle()) {
            fail(QObject::tr("Cannot read %1 as a BLF log.").arg(path));
            return;
        }
        BLCloseHandle(probe);
        if (interface == 4) {
            m_format = BlfFlexRay;
            startIndex(LogViewIndexer::Blf, LogViewShows::FlexRayFrames, path, 0);
        } else if (interface == 0 || interface == 1) {
            m_format = BlfCan;
            startIndex(LogViewIndexer::Blf, LogViewShows::CanFrames, path, 0);
        } else if (interface == 2 || interface == 3) {
            m_format = BlfLin;
            startIndex(LogViewIndexer::Blf, LogViewShows::LinFrames, path, 0);
        } else {
            // Counted, but no reader for this interface's bus.
            startIndex(LogViewIndexer::Blf, LogViewShows::AllFrames, path, 0);
            fail(QObject::tr("The frames of a BLF log are shown on the CAN 1, CAN 2, LIN 1, "
                             "LIN 2 and FlexRay 1 interfaces; choose one of them."));
            return;
        }
    } else if (hasLogSuffix(path, LogSuffixBin)) {
        m_format = Bin;
        // The header's length becomes m_firstRecord, the start of page 0 and of the index.
        startIndex(LogViewIndexer::Bin, LogViewShows::AllFrames, path, skipBinHeader());
    } else {
        qCInfo(lcLogView, "log format not supported!");
        fail(QObject::tr("%1 is not a log the viewer reads (ASC, BIN, BLF or CSV).").arg(path));
        return;
    }
    // The first page starts where the file's entries do: shown at once,
    // while the index goes on.
    servePage(0);
}

void LogViewDataSource::indexAdvanced(int serial)
{
    // The notice may come from a file since replaced, or after stopIndex has dropped the indexer.
    if (serial != m_fileSerial || !m_indexer)
        return;
    const LogViewIndexState state = m_indexer->state();
    const bool grew = state.pages != m_index.pages;
    // True for the first finished notice alone, so the closing messages are not repeated by a
    // later one.
    const bool ended = state.finished && !m_index.finished;
    m_index = state;
    if (ended) {
        // The last page may be partly filled: with pages of 64000, 130000 entries make 3 pages,
        // and no entries make 0. This has to follow the assignment of m_index, which would
        // overwrite it.
        m_index.pages = int(std::ceil(double(state.entries) / double(PageSize)));
        m_sink->parseProgress(QStringLiteral("Parsing..."), 100);
        m_sink->setPageCount(m_index.pages);
        m_sink->framesLeftOut(m_index.leftOut);
        // A BIN log is left out here: loadBinPage tells of a cut record itself. As tellCutShort
        // speaks once per file, a cut last line takes precedence over the index's own ending
        // below.
        if ((m_format == AscCan || m_format == AscFlexRay || m_format == Csv) && !textEndsWhole())
            tellCutShort(CutLine);
        // Told whichever page is shown: the damage may lie on a page never
        // opened.
        if (m_index.ending != LogViewEnding::Whole)
            tellCutShort(m_index.ending == LogViewEnding::CutShort ? CutObjects : Damaged,
                         m_index.endingReason);
        m_sink->parseFinished();
    } else {
        m_sink->parseProgress(QStringLiteral("Parsing..."), state.percent);
        if (grew)
            m_sink->setPageCount(state.pages);
    }
    // With the index finished, the waiting page is served even if it lies past the end, so that
    // servePage can report it instead of leaving the request unanswered.
    if (m_waitingPage >= 0 && (m_waitingPage < m_index.pages || m_index.finished)) {
        const qint64 page = m_waitingPage;
        // Cleared before serving, because servePage may set it again.
        m_waitingPage = -1;
        servePage(page);
    }
}

// Blocks until the index has finished, running the event loop so that queued notices arrive. Gives
// false on timeout, and true at once when no file or indexer is there to wait for.
bool LogViewDataSource::waitForIndex(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_hasFile && m_indexer && !m_index.finished) {
        if (clock.elapsed() > timeoutMs)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Without an event loop the news is taken here.
        if (m_indexer->state().finished)
            indexAdvanced(m_fileSerial);
        else
            QThread::msleep(1);
    }
    return true;
}

bool LogViewDataSource::pageStart(qint64 page, LogViewPageStart *start) const
{
    // Page 0 needs no index, which is what lets it be shown while indexing has barely begun.
    if (page == 0) {
        *start = LogViewPageStart{m_firstRecord, 0};
        return true;
    }
    return m_indexer && page < m_index.pages && m_indexer->pageStart(int(page), start);
}

// How many entries the index promises for a page, or -1 while that is unknown. During indexing a
// page counts as full once a later one is known. Afterwards, 130000 entries in pages of 64000 give
// page 2 the remaining 2000, and page 3 gives 0 because the negative difference is clamped.
qint64 LogViewDataSource::expectedOnPage(qint64 page) const
{
    if (!m_index.finished)
        return page + 1 < m_index.pages ? PageSize : -1;
    return qBound<qint64>(0, m_index.entries - page * PageSize, PageSize);
}

void LogViewDataSource::loadPage(int page)
{
    if (page < 0)
        return;
    // A page still waiting for the index was asked for before this one.
    m_waitingPage = -1;
    servePage(page);
}

void LogViewDataSource::servePage(qint64 page)
{
    if (!m_hasFile) {
        fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    LogViewPageStart start;
    if (!pageStart(page, &start)) {
        // A missing start is an error only after the index has finished; before that the page may
        // still turn up. A newer request replaces the one waiting.
        if (!m_index.finished) {
            // Served when the index reaches it.
            m_waitingPage = page;
            return;
        }
        fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    switch (m_format) {
    case AscCan:
    case AscFlexRay:
    case Csv: loadTextPage(page, start); break;
    case Bin: loadBinPage(page, start); break;
    case BlfCan:
    case BlfLin:
    case BlfFlexRay: loadBlfPage(page, start); break;
    }
}

// Reports a page that gave fewer entries than the index counted, and stays silent while the count
// is unknown. The message counts pages from 1, so page index 2 is named page 3.
void LogViewDataSource::pageCutShort(qint64 page, qint64 read)
{
    const qint64 expected = expectedOnPage(page);
    if (expected < 0 || read >= expected)
        return;
    fail(QObject::tr("%1 ended while it was read: page %2 holds %3 of its %4 entries. The file "
                     "is damaged or was cut short.")
             .arg(m_path)
             .arg(page + 1)
             .arg(read)
             .arg(expected));
}

bool LogViewDataSource::textEndsWhole()
{
    // A file that cannot be examined counts as whole, so no cut is claimed without evidence. The
    // seek moves the shared file position; loadTextPage sets its own before reading.
    if (!m_file.isOpen())
        return true;
    const qint64 size = m_file.size();
    const qint64 from = qMax<qint64>(0, size - kLineBuffer);
    if (!m_file.seek(from))
        return true;
    const QByteArray tail = m_file.read(size - from);
    const int lineEnd = tail.lastIndexOf('\n');
    // A tail without a line end in a file longer than it ends inside a
    // line no frame line is as long as.
    if (lineEnd < 0 && from > 0)
        return false;
    // With no line end in a short file, lineEnd is -1 and the whole content is passed; when the
    // file ends in a line end, the length passed is 0.
    return AscLineRules::tailIsWhole(tail.constData() + lineEnd + 1,
                                     tail.size() - lineEnd - 1);
}

void LogViewDataSource::tellCutShort(CutPart part, const QString &reason)
{
    // Sets the flag and tests its former value in one step, so the first call for a file wins and
    // later ones do nothing. loadFile clears it.
    if (std::exchange(m_cutShortTold, true))
        return;
    if (!reason.isEmpty())
        qCWarning(lcLogView).noquote() << m_path << reason;
    QString text;
    switch (part) {
    case CutLine: text = QObject::tr("The log ends cut short: its last line is not shown."); break;
    case CutRecord:
        text = QObject::tr("The log ends cut short: its last record is not shown.");
        break;
    case CutObjects:
        text = QObject::tr("The log ends cut short: it holds less than its header counts, and "
                           "the frames after the cut are not shown.");
        break;
    case Damaged:
        text = QObject::tr("The log is damaged: the frames after the damage are not shown.");
        break;
    }
    m_sink->endsCutShort(text);
}

qint64 LogViewDataSource::skipBinHeader()
{
    char header[12] = {};
    m_file.seek(0);
    const qint64 n = m_file.read(header, sizeof header);
    // The magic is at most eight bytes and may end earlier at a zero byte.
    const QString magic = QString::fromLatin1(header, int(qstrnlen(header, 8)));
    if (n == qint64(sizeof header) && magic == m_magic)
        return qMax<qint64>(12, quint8(header[11]));
    return 0;
}

// Sets up what nextBinRecord relies on: m_binBufferStart + m_binPos is the file offset of the next
// undecoded byte, and the file stands just after the buffered bytes.
void LogViewDataSource::resetBinBuffer(qint64 position)
{
    m_binBuffer.clear();
    m_binPos = 0;
    m_binCut = false;
    m_binBufferStart = position;
    m_file.seek(position);
}

bool LogViewDataSource::nextBinRecord(BinRecord *record, qint64 *offset)
{
    for (;;) {
        const auto *p = reinterpret_cast<const quint8 *>(m_binBuffer.constData()) + m_binPos;
        // A negative result means bytes that are no record, a positive one the bytes used, and 0
        // that the record needs more bytes than are buffered.
        const int used = BINLogParser::decodeRecord(p, m_binBuffer.size() - m_binPos, record);
        if (used < 0) {
            m_binCut = true;
            return false; // the rest of the file cannot be read as records
        }
        if (used > 0) {
            *offset = m_binBufferStart + m_binPos;
            m_binPos += used;
            return true;
        }
        // The start moves by the bytes dropped, before m_binPos is cleared, which keeps the
        // offsets right: start 1000 with 60 bytes used becomes start 1060, position 0. The partial
        // record stays at the front and the next chunk is added behind it.
        m_binBufferStart += m_binPos;
        m_binBuffer.remove(0, m_binPos);
        m_binPos = 0;
        const int have = m_binBuffer.size();
        m_binBuffer.resize(have + kBinChunk);
        const qint64 got = m_file.read(m_binBuffer.data() + have, kBinChunk);
        // Cuts the buffer back to what was really read; a failed read gives -1, which counts as
        // nothing.
        m_binBuffer.resize(have + int(qMax<qint64>(got, 0)));
        if (got <= 0) {
            // Bytes left over at the end are a record begun but not completed; with none left, the
            // file ended on a record boundary.
            m_binCut = have > 0;
            return false;
        }
    }
}

// Fills the frame from a decoded record, or returns false when the flags name no bus, and the
// caller then skips the record.
bool LogViewDataSource::binRecordToFrame(const BinRecord &record, XFrameData *frame) const
{
    const int bus = BINLogParser::busFromBinFlags(record.flags);
    if (bus < 0)
        return false;
    const bool fd = bus == BusCanFd1 || bus == BusCanFd2;
    // Assigns just the XBusFrame part. The caller reuses one frame, so what a record decides
    // beyond that is set again below.
    static_cast<XBusFrame &>(*frame) =
        XBusFrame(fd ? bus - BusCanFd1 : bus, false, record.id,
                  QByteArray(reinterpret_cast<const char *>(record.data), record.dataLength));
    frame->setFd(fd);
    // A four-byte identifier field is a 29-bit identifier, whatever its value.
    if (bus != BusLin1 && bus != BusLin2)
        frame->setFlags(quint8((frame->flags() & 0xFE) | (record.wideId ? 0x01 : 0x00)));
    if (record.remote)
        frame->setRemote(lengthToDlc(quint8(record.dataLength)));
    frame->setEnabled(true);
    frame->setStatus(record.status);
    frame->setTx(record.flags & 0x02);
    frame->setTimestamp(qint64(record.timeMs));
    return true;
}

// Limits progress reports to about one per percent: with pages of 64000, one each 640 entries, the
// first showing 1%. The caller keeps lastReported and starts it at 0 for a page.
void LogViewDataSource::reportPageProgress(qint64 counter, qint64 *lastReported)
{
    if (counter - *lastReported < PageSize / 100)
        return;
    *lastReported = counter;
    m_sink->parseProgress(QStringLiteral("Loading..."), int(counter * 100 / PageSize));
}

void LogViewDataSource::loadTextPage(qint64 page, const LogViewPageStart &start)
{
    if (!m_file.isOpen() || start.offset > m_file.size() || !m_file.seek(start.offset)) {
        // One message results either way: pageCutShort speaks when entries were expected, and the
        // check below covers a count that is zero or unknown.
        pageCutShort(page, 0);
        if (expectedOnPage(page) <= 0)
            fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    char line[kLineBuffer];
    qint64 counter = 1;
    qint64 lastReported = 0;
    qint64 read = 0;
    // One frame for the whole page: each rule rewrites every field the
    // page shows, and the sink copies what it keeps.
    XFrameData frame;
    // Counts lines, not frames: a line the rules reject still uses up a place, so a page may show
    // fewer frames than its size.
    for (qint64 i = 0; i < PageSize; ++i) {
        // The flag is looked at once per 1024 lines. An abandoned page ends without loadFinished.
        if ((i & 0x3FF) == 0 && m_abandoned.load())
            return;
        // readLine keeps one byte for the terminating zero, so a line longer than 1023 bytes
        // arrives in pieces, each counted as an entry.
        const qint64 n = m_file.readLine(line, kLineBuffer);
        if (n <= 0)
            break;
        // Counted before the checks below, so a cut or rejected line is not also reported as
        // missing by pageCutShort.
        ++read;
        ++counter;
        // A last line without its end was cut short: none of its fields is
        // known to be whole.
        if (line[n - 1] != '\n' && m_file.atEnd() && !AscLineRules::tailIsWhole(line, int(n))) {
            tellCutShort(CutLine);
            continue;
        }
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
    pageCutShort(page, read);
}

void LogViewDataSource::loadBinPage(qint64 page, const LogViewPageStart &start)
{
    if (!m_file.isOpen() || start.offset > m_file.size()) {
        pageCutShort(page, 0);
        if (expectedOnPage(page) <= 0)
            fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    // Each page starts from its own offset with an empty buffer, so pages can be loaded in any
    // order.
    resetBinBuffer(start.offset);
    BinRecord record;
    qint64 offset = 0;
    qint64 handed = 0;
    qint64 lastReported = 0;
    XFrameData frame;
    // The size is tested first: once the page is full no further record is decoded, and a cut
    // beyond it does not set m_binCut here.
    while (handed < PageSize && nextBinRecord(&record, &offset)) {
        if ((handed & 0x3FF) == 0 && m_abandoned.load())
            return;
        // Unlike a rejected text line, a record without a known bus takes no place on the page.
        if (!binRecordToFrame(record, &frame))
            continue;
        m_sink->appendFrame(frame);
        ++handed;
        reportPageProgress(handed + 1, &lastReported);
    }
    emit loadFinished();
    pageCutShort(page, handed);
    if (m_binCut)
        tellCutShort(CutRecord);
}

void LogViewDataSource::loadBlfPage(qint64 page, const LogViewPageStart &start)
{
    const qint64 first = page * PageSize;
    closeBlf();
    m_blfHandle = BLCreateFile(m_blfFileName, BL_GENERIC_READ);
    if (m_blfHandle == blInvalidHandle()) {
        fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    BLObjectHeaderBase header{};
    const BLReadPosition position{quint64(start.offset), start.inContainer};
    // Page 0 reads on from where a freshly opened file stands; later pages jump to the position
    // the index noted, which may lie inside a container.
    if (page > 0 && !BLSetReadPosition(m_blfHandle, &position)) {
        pageCutShort(page, 0);
        if (expectedOnPage(page) <= 0)
            fail(QObject::tr("The page cannot be read from the log."));
        return;
    }
    qint64 counted = first;
    // The page is counted objects first .. first + 64000 - 1 of every kind,
    // showing those of the interface's bus: the next page starts where this
    // one ended, so no frame shows twice.
    const qint64 end = first + PageSize;
    qint64 accepted = 0;
    qint64 lastReported = 0;
    FlexRayViewPairing views;
    XFrameData frame;
    // Only the bus part of the shared frame is replaced. The lambda counts shown frames for the
    // progress, separately from counted, which fixes the page's bounds.
    auto deliver = [&](const XBusFrame &taken) {
        static_cast<XBusFrame &>(frame) = taken;
        frame.setEnabled(true);
        m_sink->appendFrame(frame);
        ++accepted;
        reportPageProgress(accepted + 1, &lastReported);
    };
    // Peeking leaves the object in place, so each pass has to read or skip it; otherwise the loop
    // would see the same object again.
    while (counted < end && BLPeekObject(m_blfHandle, &header)) {
        if ((counted & 0x3FF) == 0 && m_abandoned.load())
            return;
        const quint32 type = header.objectType;
        // Counted before the filter, so that frames of other buses, or with another header size,
        // hold their places and page bounds do not depend on what is shown.
        if (BlfObjects::isFrameObject(type))
            ++counted;
        if (!readerTakes(m_format, type) || header.headerSize != 32) {
            if (!BLSkipObject(m_blfHandle, &header))
                break;
            continue;
        }
        auto *object = reinterpret_cast<BLObjectHeaderBase *>(m_object);
        if (!BLReadObjectSecure(m_blfHandle, object, sizeof m_object))
            break;
        // Decoding is limited to the buffer, even if the header states a larger object.
        const int size = int(qMin<quint32>(header.objectSize, sizeof m_object));
        // Room for two because the FlexRay pairing fills the array itself; the CAN and LIN readers
        // give at most one frame.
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
        // Tested after delivery, so the frames already decoded are shown even when the reader
        // cannot go on.
        if (!freed)
            break;
    }
    if (counted < end) {
        // The page ended before it was full: at the end of the file, or
        // where the reader found damage (a file cut short included).
        const char *why = BLGetLastErrorText(m_blfHandle);
        if (why && *why)
            tellCutShort(BLEndsCutShort(m_blfHandle) ? CutObjects : Damaged,
                         QString::fromLocal8Bit(why));
    }
    // A view at the end of the page whose frame opens the next page shows
    // there, as that frame.
    if (views.holding() && !nextObjectCompletesView(views)) {
        XBusFrame held;
        if (views.flush(&held))
            deliver(held);
    }
    emit loadFinished();
    // Compares counted objects, not shown ones; a page full of another bus's frames is therefore
    // not reported as short.
    pageCutShort(page, counted - first);
}

// Looks one object past the page to see whether it belongs to the view still held. It consumes
// that object and overwrites m_object, so it may run only after the page's loop; the next page
// opens the file again and loses nothing. The pairing itself is left unchanged.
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
