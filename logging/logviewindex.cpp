/*
 * Walks one log from its first record to its end, on a thread of its own, and notes the position
 * at which each page of m_pageSize entries starts. The walks work on members that belong to the
 * index thread; publish() copies these under m_mutex, and state() and pageStart() hand the copies
 * to other threads. A walk that ends by itself, or cannot open its file, publishes a last state
 * marked finished, while one that is stopped returns without it. On the way, frames are sorted
 * into shown and left out, which the viewer later puts into words.
 */
#include "logviewindex.h"

#include "binlogparser.h"
#include "blflogparser.h"
#include "blfobjects.h"

#include <device/xbusframe.h>

#include <settings/boundedread.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>

#include <binlog.h>

#include <cstring>

namespace {

// Bytes asked for per read of a text or BIN log, and so the distance between two looks at the stop
// request there. It must stay larger than kEntryBytes, or the branch for overlong lines in
// indexText() would find no whole entry to take.
constexpr int kChunk = 1 << 20;
// The page reader's line buffer holds 1023 bytes and the closing zero.
constexpr qint64 kEntryBytes = 1023;
constexpr qint64 kNewsEveryMs = 100;

// The carriage return counts as a blank so that it does not stick to the last field of a CRLF
// line. The newline is left out because firstFields() ends there.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The first fields of a line, split at blanks.
int firstFields(const char *line, int length, const char **starts, int *sizes, int wanted)
{
    // The fields point into the line and are not zero-terminated, so they are usable only together
    // with their sizes. Places from the returned count on stay unset. With five wanted, "0.010 1
    // 123 Rx d 8" gives "0.010", "1", "123", "Rx" and "d".
    int count = 0;
    int i = 0;
    while (count < wanted) {
        while (i < length && isBlank(line[i]))
            ++i;
        if (i >= length || line[i] == '\n')
            break;
        const int start = i;
        while (i < length && !isBlank(line[i]) && line[i] != '\n')
            ++i;
        starts[count] = line + start;
        sizes[count] = i - start;
        ++count;
    }
    return count;
}

bool fieldIs(const char *p, int n, const char *text)
{
    // The lengths are compared first, so memcmp never reads past the field and a mere prefix is no
    // match.
    return n == int(std::strlen(text)) && std::memcmp(p, text, size_t(n)) == 0;
}

// A channel field: a decimal number; -1 when it is none.
int channelOf(const char *p, int n)
{
    // At most three digits keep the value at or below 999, so the sum below cannot overflow; a
    // longer number is treated as no channel.
    if (n < 1 || n > 3)
        return -1;
    int value = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

} // namespace

LogViewIndexer::LogViewIndexer(Kind kind, LogViewShows shows, const QString &path,
                               qint64 firstRecord, qint64 pageSize, std::function<void()> news,
                               const std::atomic<bool> *abandoned)
    : m_kind(kind), m_shows(shows), m_path(path), m_firstRecord(firstRecord),
      m_pageSize(pageSize), m_news(std::move(news)), m_abandoned(abandoned)
{
}

qint64 LogViewLeftOut::ofOtherInterfaces() const
{
    qint64 sum = 0;
    for (qint64 count : otherInterfaces)
        sum += count;
    return sum;
}

int LogViewLeftOut::interfaceToChoose() const
{
    // The strict comparison lets the lower bus win a tie: counts of 0, 4, 0, 9, 9 give 3.
    int best = -1;
    for (int bus = 0; bus < Interfaces; ++bus) {
        if (otherInterfaces[bus] > 0 && (best < 0 || otherInterfaces[bus] > otherInterfaces[best]))
            best = bus;
    }
    return best;
}

// The thread uses this object's members, and destroying a std::thread that is still joinable ends
// the program, so it is joined first.
LogViewIndexer::~LogViewIndexer() { stop(); }

// A thread stays joinable after its walk has ended, until stop() joins it, so a second start()
// does nothing even then.
void LogViewIndexer::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

// Harmless to call twice, as the thread is no longer joinable after the first join. m_stop is not
// cleared again, so an indexer serves a single walk. It must not be called from the news callback,
// which runs on the very thread that would be joined.
void LogViewIndexer::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

LogViewIndexState LogViewIndexer::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_state;
}

// False means that the page does not exist or that its start has not been published yet;
// state().finished tells the two apart. *start is left untouched then.
bool LogViewIndexer::pageStart(int page, LogViewPageStart *start) const
{
    QMutexLocker locker(&m_mutex);
    if (page < 0 || page >= m_pages.size())
        return false;
    *start = m_pages.at(page);
    return true;
}

// The bus number doubles as the index into otherInterfaces. A frame that is not shown and whose
// bus lies outside that array is counted nowhere.
void LogViewIndexer::countFrame(int bus, LogViewShows shows, LogViewLeftOut *counts)
{
    bool shown = false;
    switch (shows) {
    case LogViewShows::CanFrames: shown = bus == BusCan1 || bus == BusCan2; break;
    case LogViewShows::LinFrames: shown = bus == BusLin1 || bus == BusLin2; break;
    case LogViewShows::FlexRayFrames: shown = bus == BusFlexRay1; break;
    case LogViewShows::AllFrames: shown = true; break;
    }
    if (shown)
        ++counts->shown;
    else if (bus >= 0 && bus < LogViewLeftOut::Interfaces)
        ++counts->otherInterfaces[bus];
}

void LogViewIndexer::countAscLine(const char *line, int length, LogViewShows shows,
                                  LogViewLeftOut *counts)
{
    const char *p[5];
    int n[5];
    // Five fields are enough for the longest form told apart here, "<time> CANFD <channel> <dir>
    // ErrorFrame". Lines with fewer than three cannot be a frame.
    const int fields = firstFields(line, length, p, n, 5);
    if (fields < 3)
        return;
    // "<time> Fr RMSG ...": a FlexRay frame.
    if (fieldIs(p[1], n[1], "Fr")) {
        if (fieldIs(p[2], n[2], "RMSG"))
            countFrame(BusFlexRay1, shows, counts);
        return;
    }
    // "<time> <channel> ErrorFrame" and "<time> CANFD <channel> <dir> ErrorFrame".
    for (int i = 2; i < fields; ++i) {
        // This comes before the channel is read, so an error frame on any channel counts as an
        // error frame and not as one of another channel.
        if (fieldIs(p[i], n[i], "ErrorFrame")) {
            ++counts->errorFrames;
            return;
        }
    }
    const bool fd = fieldIs(p[1], n[1], "CANFD");
    const int channelField = fd ? 2 : 1;
    // The direction has the same place in both forms: "<time> <channel> <id> <dir>" and "<time>
    // CANFD <channel> <dir>". The extra word of the second shifts the channel, but there the
    // identifier follows the direction.
    const int directionField = 3;
    if (fields <= directionField)
        return;
    const int channel = channelOf(p[channelField], n[channelField]);
    if (channel < 0)
        return;
    // A frame line: its direction where a frame line has it.
    if (!fieldIs(p[directionField], n[directionField], "Rx")
        && !fieldIs(p[directionField], n[directionField], "Tx"))
        return;
    if (channel == 1 || channel == 2)
        countFrame(channel == 1 ? BusCan1 : BusCan2, shows, counts);
    else
        ++counts->otherChannels;
}

void LogViewIndexer::run()
{
    switch (m_kind) {
    case Text:
    case AscText: indexText(); break;
    case Bin: indexBin(); break;
    case Blf: indexBlf(); break;
    }
}

// The test comes before the increment, so the entry at hand is the first of its page: with 64000
// per page, entries 0, 64000 and 128000 are recorded.
void LogViewIndexer::entryAt(qint64 offset, quint32 inContainer)
{
    if (m_entries % m_pageSize == 0)
        m_found.append({offset, inContainer});
    ++m_entries;
}

// The one place where the index thread's results become visible to others. Everything is copied
// under one lock, so a reader never sees a page count that does not fit the page starts.
void LogViewIndexer::publish(qint64 position, qint64 size, bool finished)
{
    {
        QMutexLocker locker(&m_mutex);
        m_pages = m_found;
        m_state.entries = m_entries;
        m_state.pages = m_found.size();
        // Multiplying before dividing keeps the fraction: byte 300 of 400 gives 75. A size of 0
        // gives 100 instead of a division by zero.
        m_state.percent = size > 0 ? int(qBound<qint64>(0, position * 100 / size, 100)) : 100;
        if (finished)
            m_state.percent = 100;
        m_state.finished = finished;
        m_state.leftOut = m_leftOut;
        m_state.ending = m_ending;
        m_state.endingReason = m_endingReason;
    }
    // Called after the lock is released, so that the callback may itself call state() or
    // pageStart() without blocking on m_mutex.
    if (m_news)
        m_news();
}

// Keeps the rule that base is the file offset of the buffer's first byte. With 100 bytes held and
// 70 used, the last 30 move to the front and base grows by 70. The two ranges may overlap, hence
// memmove.
void LogViewIndexer::keepRest(void *buffer, int used, int *have, qint64 *base)
{
    auto *bytes = static_cast<char *>(buffer);
    std::memmove(bytes, bytes + used, size_t(*have - used));
    *have -= used;
    *base += used;
}

// m_lastNews starts at 0 along with the clock, so a log indexed in under 100 ms gives no news but
// the final one.
void LogViewIndexer::newsDue(const QElapsedTimer &clock, qint64 position, qint64 size)
{
    if (clock.elapsed() - m_lastNews < kNewsEveryMs)
        return;
    m_lastNews = clock.elapsed();
    publish(position, size, false);
}

void LogViewIndexer::indexText()
{
    QFile file;
    // A file that cannot be opened still ends as finished, with no pages, so that whoever waits
    // for the end is not left waiting.
    if (!openRegularFile(file, m_path, -1).isEmpty()) {
        publish(0, 0, true);
        return;
    }
    const qint64 size = file.size();
    const bool checkLines = m_kind == AscText;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    char *data = buffer.data();
    qint64 base = 0;     // file offset of data[0]
    int have = 0;        // bytes in data
    qint64 lineUsed = 0; // bytes of the current line already counted as entries
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (stopping())
            return;
        const qint64 got = file.read(data + have, kChunk - have);
        if (got < 0)
            break;
        have += int(got);
        const bool atEnd = got == 0;
        int pos = 0;
        for (;;) {
            // The rest of the current line's entries, up to its newline.
            const char *newline =
                static_cast<const char *>(std::memchr(data + pos, '\n', size_t(have - pos)));
            // An unfinished line waits in the buffer for the next read. At the end of the file no
            // more can come, so the rest counts as a line of its own.
            if (!newline && !atEnd)
                break;
            const int end = newline ? int(newline - data) + 1 : have;
            if (end == pos)
                break;
            const qint64 length = end - pos;
            if (checkLines && lineUsed == 0)
                countAscLine(data + pos, int(length), m_shows, &m_leftOut);
            // The line is cut as the page reader cuts it, newline included: 2500 bytes give
            // entries at 0, 1023 and 2046. If the two disagreed, every later page would start at
            // the wrong line.
            for (qint64 at = 0; at < length; at += kEntryBytes)
                entryAt(base + pos + at);
            lineUsed = 0;
            pos = end;
            if (!newline)
                break;
        }
        if (atEnd)
            break;
        // Without this branch the next read would ask for 0 bytes, and its result would pass for
        // the end of the file. Of 1048576 bytes, 1025 entries (1048575 bytes) are taken and one
        // byte stays, so the cuts stay on multiples of 1023 from the line's start. lineUsed above
        // 0 keeps the line from being counted as a frame again.
        if (pos == 0 && have == kChunk) {
            // A line longer than the buffer: its whole entries so far.
            const qint64 whole = (have / kEntryBytes) * kEntryBytes;
            if (checkLines && lineUsed == 0)
                countAscLine(data, have, m_shows, &m_leftOut);
            for (qint64 at = 0; at < whole; at += kEntryBytes)
                entryAt(base + at);
            lineUsed += whole;
            pos = int(whole);
        }
        keepRest(data, pos, &have, &base);
        newsDue(clock, base, size);
    }
    publish(size, size, true);
}

void LogViewIndexer::indexBin()
{
    QFile file;
    if (!openRegularFile(file, m_path, -1).isEmpty() || !file.seek(m_firstRecord)) {
        publish(0, 0, true);
        return;
    }
    const qint64 size = file.size();
    QByteArray buffer(kChunk, Qt::Uninitialized);
    auto *data = reinterpret_cast<quint8 *>(buffer.data());
    qint64 base = m_firstRecord;
    int have = 0;
    QElapsedTimer clock;
    clock.start();
    bool broken = false;
    while (!broken) {
        if (stopping())
            return;
        const qint64 got = file.read(buffer.data() + have, kChunk - have);
        if (got <= 0)
            break;
        have += int(got);
        int pos = 0;
        BinRecord record;
        for (;;) {
            // A positive result is the record's length, 0 means that the buffer holds too little
            // of it, and a negative one ends the walk, since without a length the next record
            // cannot be found.
            const int used = BINLogParser::decodeRecord(data + pos, have - pos, &record);
            if (used < 0)
                broken = true;
            if (used <= 0)
                break;
            // A record without a bus here is no entry, so it must not move the page borders; it is
            // only counted as left out.
            if (BINLogParser::busFromBinFlags(record.flags) >= 0)
                entryAt(base + pos);
            else
                ++m_leftOut.otherChannels;
            pos += used;
        }
        keepRest(data, pos, &have, &base);
        newsDue(clock, base, size);
    }
    publish(size, size, true);
}

void LogViewIndexer::indexBlf()
{
    BLHANDLE handle = BLCreateFile(m_path, BL_GENERIC_READ);
    if (handle == blInvalidHandle()) {
        publish(0, 0, true);
        return;
    }
    BLFileStatisticsEx statistics{};
    statistics.statisticsSize = sizeof statistics;
    const qint64 size =
        BLGetFileStatisticsEx(handle, &statistics) ? qint64(statistics.fileSize) : 0;
    QElapsedTimer clock;
    clock.start();
    BLObjectHeaderBase header{};
    // Large enough for every frame object read (FlexRay, 376 bytes).
    alignas(8) quint8 object[512];
    auto *objectHeader = reinterpret_cast<BLObjectHeaderBase *>(object);
    BLReadPosition position;
    quint32 seen = 0;
    // FlexRay frames are counted as the viewer's reader pairs their objects
    // (the two views of a frame are one frame).
    FlexRayViewPairing views;
    XBusFrame paired[2];
    while (BLPeekObject(handle, &header)) {
        // Looks at the stop request and the clock once in 4096 objects, as doing so for each would
        // cost more than it gives.
        if ((++seen & 0xFFF) == 0) {
            if (stopping()) {
                BLCloseHandle(handle);
                return;
            }
            if (BLGetReadPosition(handle, &position))
                newsDue(clock, qint64(position.fileOffset), size);
        }
        const quint32 type = header.objectType;
        if (BlfObjects::isFrameObject(type)) {
            // The position is asked for only at a page border, after the peek and before the
            // object is read or skipped, so that a seek there finds this object again. Entries
            // count objects, so the two views of one FlexRay frame are two entries but one frame
            // in m_leftOut.
            if (m_entries % m_pageSize == 0) {
                if (!BLGetReadPosition(handle, &position))
                    break;
                entryAt(qint64(position.fileOffset), position.inContainer);
            } else {
                ++m_entries;
            }
        }
        const bool flexRay = type == BL_OBJ_TYPE_FR_RCVMESSAGE_EX;
        // The channel is read below at fixed places that hold for a 32-byte header. A frame object
        // with another header size remains an entry, but goes into none of the frame counts.
        if (!BlfObjects::isFrameObject(type) || header.headerSize != 32) {
            if (BlfObjects::isCanErrorObject(type))
                ++m_leftOut.errorFrames;
            if (!BLSkipObject(handle, &header))
                break;
            continue;
        }
        if (!BLReadObjectSecure(handle, objectHeader, sizeof object))
            break;
        if (flexRay) {
            // One object can complete up to two frames, or none while its other view is awaited.
            // The size is capped at the buffer, whatever the object's header says.
            const int taken = views.take(object, int(qMin<quint32>(header.objectSize, sizeof object)),
                                         paired);
            for (int i = 0; i < taken; ++i)
                countFrame(BusFlexRay1, m_shows, &m_leftOut);
        } else if (BlfObjects::isLinFrameObject(type)) {
            countFrame(object[44] == 1 ? BusLin1 : BusLin2, m_shows, &m_leftOut);
        } else {
            // The channel decides whether the frame has a bus here.
            const int channel = type == BL_OBJ_TYPE_CAN_FD_MESSAGE_64
                                    ? object[32]
                                    : object[32] | object[33] << 8;
            if (channel == 1 || channel == 2)
                countFrame(channel == 1 ? BusCan1 : BusCan2, m_shows, &m_leftOut);
            else
                ++m_leftOut.otherChannels;
        }
        BLFreeObject(handle, objectHeader);
    }
    // A view still waiting for its partner when the log ends is a frame as well.
    if (views.flush(&paired[0]))
        countFrame(BusFlexRay1, m_shows, &m_leftOut);
    // The walk goes from the first object to where the reader stops: the
    // damage it tells there, a file cut short included, is the file's.
    const char *why = BLGetLastErrorText(handle);
    // The text is copied before the handle is closed, as it comes from the reader behind that
    // handle.
    if (why && *why) {
        m_ending = BLEndsCutShort(handle) ? LogViewEnding::CutShort : LogViewEnding::Damaged;
        m_endingReason = QString::fromLocal8Bit(why);
    }
    BLCloseHandle(handle);
    publish(size, size, true);
}
