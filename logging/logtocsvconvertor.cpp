/*
 * Converts ASC and BIN logs to CSV on a thread of its own. LogToCsvConvertor lives with the caller
 * and only passes signals to and from the ConvertorWorker, which does the work. The worker picks a
 * parser by the file's ending, then repeats three stages per batch: read frames, turn them into
 * row text, write the text. The current stage doubles as the cancel mark: events are let run
 * between the steps, and a stage that changed meanwhile ends the conversion. LogCsvRows holds the
 * row format, with signal rows placed under the frame they belong to.
 */
#include "logtocsvconvertor.h"

#include "asclogparser.h"
#include "binlogparser.h"
#include "logframedecoding.h"
#include "logframequeue.h"
#include "xframelogger.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <Vector/DBC.h>
#include <qtcsv/writer.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cmath>

namespace LogCsvRows {

QStringList headerRow()
{
    return {QStringLiteral("Index"), QStringLiteral("Time(ms)"), QStringLiteral("ID"),
            QStringLiteral("Direction"), QStringLiteral("Bus"), QStringLiteral("Name"),
            QStringLiteral("DLC"), QStringLiteral("Data")};
}

// Bus numbers count from 0 and the text from 1: an extended CAN FD frame on bus 0 reads "CANFD 1
// EXT".
QString busText(const XFrameData &frame)
{
    QString bus = frame.isFd() ? QStringLiteral("CANFD %1").arg(frame.busId() + 1)
                               : busName(frame.busId());
    // The frame's kind follows its bus, so that a reader that takes the
    // bus from the front of the text still finds it.
    if (frame.isCan() && frame.isExtended())
        bus += QStringLiteral(" EXT");
    if (frame.isRemote())
        bus += QStringLiteral(" Remote");
    return bus;
}

// The cells follow the order of headerRow(). appendFrameRowText() writes the same columns straight
// as bytes, so a change to the format has to be made in both.
QStringList frameRow(int index, const XFrameData &frame)
{
    const bool remote = frame.isRemote();
    return {QString::number(index),
            QString::number(quint64(frame.timestamp())),
            QStringLiteral("0x") + QString::number(frame.id(), 16).toUpper(),
            frame.isTx() ? QStringLiteral("Tx") : QStringLiteral("Rx"),
            busText(frame),
            frame.frameName(),
            QString::number(frame.dataLength()),
            remote ? QString() : QString::fromLatin1(frame.data().toHex(' ').toUpper())};
}

namespace {

void appendNumber(QByteArray *out, quint64 value)
{
    // Twenty digits hold the largest quint64; they are filled from the end, so no reversal is
    // needed.
    char digits[20];
    int n = 20;
    do {
        digits[--n] = char('0' + value % 10);
        value /= 10;
    } while (value);
    out->append(digits + n, 20 - n);
}

// A field as the writer quotes it: in quotes, a quote inside doubled.
void appendQuoted(QByteArray *out, const QByteArray &text)
{
    out->append('"');
    // a"b is written as "a""b"; text without a quote is appended in one step.
    if (text.contains('"')) {
        for (char c : text) {
            if (c == '"')
                out->append('"');
            out->append(c);
        }
    } else {
        out->append(text);
    }
    out->append('"');
}

// A bus's name as the row writes it: the names are fixed, so each is made
// once rather than for every frame.
const QByteArray &busNameText(int busId)
{
    static const QVector<QByteArray> names = [] {
        QVector<QByteArray> texts;
        for (int bus = 0; bus <= BusCanFd2; ++bus)
            texts.append(busName(bus).toUtf8());
        return texts;
    }();
    // The function returns a reference, so the empty answer for a bus outside the table must
    // outlive the call too.
    static const QByteArray none;
    return busId >= 0 && busId < names.size() ? names.at(busId) : none;
}

// The frame's name in quotes: a frame no database names is called by its
// identifier, as XFrameData::frameName() writes it, here without a string
// between.
void appendQuotedName(QByteArray *out, const XFrameData &frame)
{
    if (!frame.dbFrame().isNull()) {
        appendQuoted(out, frame.frameName().toUtf8());
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    const quint32 id = frame.id();
    // The width steps from two to four to eight digits: 0x7F stays "0x7F", 0x123 becomes "0x0123",
    // and anything above 0xFFFF is padded to eight.
    const int width = id <= 0xFFu ? 2 : id <= 0xFFFFu ? 4 : 8;
    // Exactly the longest case: quote, 0, x, eight digits, quote.
    char text[12];
    text[0] = '"';
    text[1] = '0';
    text[2] = 'x';
    for (int i = 0; i < width; ++i)
        text[3 + i] = hex[(id >> (4 * (width - 1 - i))) & 0xF];
    text[3 + width] = '"';
    out->append(text, 4 + width);
}

} // namespace

// Appends one finished line to the batch's text, quotes, commas and line end included, without
// building a string list as frameRow() does. The separators sit inside the literals, each closing
// one cell and opening the next, so they have to be read together. A negative index is written as
// 0.
void appendFrameRowText(QByteArray *out, int index, const XFrameData &frame)
{
    static const char hex[] = "0123456789ABCDEF";
    out->append('"');
    appendNumber(out, quint64(qMax(index, 0)));
    out->append("\",\"");
    appendNumber(out, quint64(frame.timestamp()));
    out->append("\",\"0x");
    char digits[8];
    int n = 8;
    quint32 id = frame.id();
    do {
        digits[--n] = hex[id & 0xF];
        id >>= 4;
    } while (id);
    out->append(digits + n, 8 - n);
    out->append(frame.isTx() ? "\",\"Tx\"," : "\",\"Rx\",");
    const bool remote = frame.isRemote();
    // The two common cases avoid a QString: plain CAN FD is written directly and plain frames use
    // the cached names. Extended or remote frames on the other path need busText() for their
    // suffix.
    if (frame.isFd() && !frame.isExtended()) {
        out->append("\"CANFD ");
        appendNumber(out, quint64(frame.busId() + 1));
        out->append('"');
    } else if (frame.isExtended() || remote) {
        appendQuoted(out, busText(frame).toUtf8());
    } else {
        appendQuoted(out, busNameText(frame.busId()));
    }
    out->append(',');
    appendQuotedName(out, frame);
    out->append(",\"");
    appendNumber(out, quint64(frame.dataLength()));
    out->append("\",\"");
    // A remote frame shows its length in the DLC column while its Data cell stays empty.
    const QByteArray &data = remote ? QByteArray() : frame.dataRef();
    if (!data.isEmpty()) {
        // The bytes' text is written in place: the text keeps its room from
        // row to row, so the row grows without a step per character.
        const int at = out->size();
        // Two digits per byte and a space between bytes: three bytes take 8 characters. The write
        // pointer is fetched after the resize, which may move the buffer.
        out->resize(at + data.size() * 3 - 1);
        char *p = out->data() + at;
        for (int i = 0; i < data.size(); ++i) {
            if (i)
                *p++ = ' ';
            const auto byte = quint8(data.at(i));
            *p++ = hex[byte >> 4];
            *p++ = hex[byte & 0xF];
        }
    }
    out->append("\"\r\n", 3);
}

QString unitFromText(const QString &text)
{
    const int blank = text.indexOf(QLatin1Char(' '));
    QString unit = blank < 0 ? text : text.mid(blank + 1);
    const int n = unit.size();
    auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
               || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (n >= 3 && (unit.at(n - 1) == QLatin1Char('C') || unit.at(n - 1) == QLatin1Char('F'))
        && !isAsciiLetter(unit.at(n - 3)) && !isAsciiLetter(unit.at(n - 2))) {
        // Two characters before a final C or F that are not ASCII letters are replaced by a space
        // and a degree sign. U+00C2 U+00B0 C, the degree sign's UTF-8 bytes read one by one,
        // becomes " °C".
        unit.replace(n - 3, 2, QStringLiteral(" \u00B0"));
    }
    const int colon = unit.indexOf(QLatin1Char(':'));
    return colon < 0 ? unit : unit.left(colon);
}

// baseName() ends at the first dot, so /logs/run.1.asc is written to /logs/run.csv.
QString outputPath(const QString &logName)
{
    const QFileInfo info(logName);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral(".csv");
}

namespace {

// Null when there is no database manager, no DBC file for the frame's bus, or no message with that
// identifier and frame format. Callers treat all three as a frame without signals.
const Vector::DBC::Message *frameMessage(const XFrameData &frame)
{
    const DataBaseManager *databases = DataBaseManager::instance();
    const Vector::DBC::File *file = databases ? databases->dbcFile(frame.busId()) : nullptr;
    return file ? file->network.findMsgByID(frame.id(), frame.isExtended()) : nullptr;
}

} // namespace

// The remote test is needed besides the length, since a remote frame can state a length without
// carrying bytes.
bool carriesSignals(const XFrameData &frame)
{
    return frame.dataLength() > 0 && !frame.isRemote();
}

// Makes the same checks as signalRows(), so the count equals the rows that one returns. The
// conversion asks here first and skips the list for frames without signals.
int signalCount(const XFrameData &frame)
{
    if (!carriesSignals(frame))
        return 0;
    const Vector::DBC::Message *message = frameMessage(frame);
    return message ? message->signalMap.size() : 0;
}

// Gives one row per signal of the frame's message. The first five cells stay empty; name, unit and
// value then fall under the Name, DLC and Data headings.
QList<QStringList> signalRows(const XFrameData &frame)
{
    QList<QStringList> rows;
    if (!carriesSignals(frame))
        return rows;
    const Vector::DBC::Message *message = frameMessage(frame);
    if (!message)
        return rows;
    // The text form, which gives the unit, reads the message's whole
    // length: a frame shorter than its message is read with zeros behind its
    // bytes. Only the value of a signal the frame carries is written.
    const QByteArray carried = frame.data();
    QByteArray data = carried;
    // A 3-byte frame of an 8-byte message gets five zero bytes here.
    if (data.size() < int(message->size))
        data.append(QByteArray(int(message->size) - data.size(), '\0'));
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const auto *carriedBytes = reinterpret_cast<const unsigned char *>(carried.constData());
    for (const Vector::DBC::Signal &signal : message->signalMap) {
        const QString unit = unitFromText(signal.processAsText(bytes));
        QString value;
        // Works on the carried bytes, not the padded copy, so a padding zero is never reported as
        // a measurement. A signal that does not fit or is not active keeps its row with an empty
        // value.
        if (signal.fitsIn(carried.size()) && signal.isActive(carriedBytes, carried.size())) {
            const unsigned long long raw = signal.decode(carriedBytes, carried.size());
            // Six significant digits: 1234567 is written as 1.23457e+06.
            value = QString::number(signal.physicalOfBits(raw), 'g', 6);
        }
        rows.append({QString(), QString(), QString(), QString(), QString(), signal.name, unit, value});
    }
    return rows;
}

} // namespace LogCsvRows

namespace {

// Frames read, turned into rows and written at a time: the conversion's
// memory, whatever the log's length.
constexpr int kBatchFrames = 4096;

} // namespace

ConvertorWorker::ConvertorWorker(IProject *project)
    : m_project(project), m_notifier(new QtCSV::Notifier(this))
{
    connect(m_notifier, &QtCSV::Notifier::progressUpdated, this,
            &ConvertorWorker::sigCurrentWriteProgress);
}

ConvertorWorker::~ConvertorWorker() { delete m_parser; }

void ConvertorWorker::setInputLogName(const QString &logName) { m_inputLogName = logName; }

// Queues the name set at this moment, then works the queue off. A call that arrives while a
// conversion is running only adds its name and returns; the loop of the outer call picks it up
// afterwards.
void ConvertorWorker::convert()
{
    // The reader, the collection and the writer let this thread's events
    // run so that a cancel gets in; a start among them must not run inside
    // the conversion, whose frames, reader and names it would take over.
    m_waiting.append(m_inputLogName);
    if (m_converting)
        return;
    m_converting = true;
    while (!m_waiting.isEmpty() && !m_abandoned.load())
        convertLog(m_waiting.takeFirst());
    // Names still waiting are dropped, as nobody is left to receive their results.
    if (m_abandoned.load())
        m_waiting.clear();
    m_converting = false;
}

// Runs one log from choosing the parser to deleting it. The parser exists only for this call, and
// its signal connections go with it.
void ConvertorWorker::convertLog(const QString &logName)
{
    // A name of another ending is said, not skipped, so an import never
    // ends without a word.
    if (hasLogSuffix(logName, LogSuffixAsc)) {
        m_parser = new ASCLogParser(m_project, nullptr, logName, nullptr, 0);
    } else if (hasLogSuffix(logName, LogSuffixBin)) {
        m_parser = new BINLogParser(m_project, nullptr, logName, nullptr, 0);
    } else {
        emit sigParseFailed(tr("Warning"),
                            tr("%1 is not a log the conversion reads (ASC or BIN).").arg(logName));
        // A refused name gets sigParseFailed only, neither sigConvertStarted nor
        // sigWorkerFinished; the queue goes on with the next name.
        return;
    }
    emit sigConvertStarted(logName);
    m_readPercent = 0;
    connect(m_parser, &LogParser::sigCurrentParseProgress, this, [this](int value) {
        // Kept because the collecting and writing stages report the same percentage: they advance
        // with the reader, batch by batch.
        m_readPercent = value;
        emit sigCurrentParseProgress(value);
    });
    connect(m_parser, &LogParser::sigParseFailed, this, &ConvertorWorker::sigParseFailed);
    // The parser is created on the thread that runs the conversion, so a cancel handled during a
    // read reaches it as a direct call.
    connect(this, &ConvertorWorker::sigCancelParsing, m_parser, &LogParser::cancelParse);
    // A cancel flag left from an earlier conversion would otherwise stop this one at its first
    // write.
    m_notifier->setCanceled(false);

    const ConvertFinishedState outcome = convertFrames(logName);
    emit sigWorkerFinished(outcome);
    delete m_parser;
    m_parser = nullptr;
    // From here a late cancel finds no stage to act on.
    m_stage = Idle;
}

// Each round sets m_stage, does its step and then checks that the stage is unchanged, because
// onCancelConvert() resets it to Idle. The returned state tells where the conversion stopped. Any
// return before commit() leaves an existing CSV file untouched.
ConvertFinishedState ConvertorWorker::convertFrames(const QString &logName)
{
    const QString csvPath = LogCsvRows::outputPath(logName);
    const QString separator = QStringLiteral(",");
    const QString delimiter = QStringLiteral("\"");
    LogFrameQueue batch(kBatchFrames);
    // Replaces the old file only when the whole log is written.
    QSaveFile file(csvPath);
    bool opened = false;
    QByteArray text;
    int index = 0;
    for (;;) {
        m_stage = Parsing;
        // Covers both a failed read and a cancel that came in while the reader let events run.
        if (!m_parser->readBatch(&batch) || m_stage != Parsing || m_abandoned.load())
            return StoppedParsing;
        // Asked before the rows are built, since it decides the 100 percent reports and the end of
        // the loop.
        const bool last = m_parser->atEnd();
        // Only the first round can find index at 0 with nothing read: a log without frames
        // produces no file.
        if (index == 0 && batch.isEmpty())
            return StoppedCollecting;

        m_stage = Collecting;
        // Kept across batches: cleared, it keeps its room.
        text.resize(0);
        // True in the first round only, so the header is written once.
        if (index == 0)
            text += QtCSV::ContentIterator::rowText(LogCsvRows::headerRow(), separator, delimiter)
                        .toUtf8();
        for (int i = 0; i < batch.size(); ++i) {
            const XFrameData &frame = batch.at(i);
            // Frames are numbered from 1 through the whole log, not per batch; signal rows do not
            // count.
            LogCsvRows::appendFrameRowText(&text, ++index, frame);
            if (LogCsvRows::signalCount(frame) == 0)
                continue;
            for (const QStringList &row : LogCsvRows::signalRows(frame))
                text += QtCSV::ContentIterator::rowText(row, separator, delimiter).toUtf8();
        }
        emit sigCurrentCollectingFrameProgress(last ? 100 : m_readPercent);
        // A cancel sent from the other thread waits in this thread's event queue, so it must be
        // delivered before the check below can see it.
        QCoreApplication::processEvents();
        if (m_stage != Collecting || m_abandoned.load()) {
            file.cancelWriting();
            return StoppedCollecting;
        }

        m_stage = Writing;
        // Opened only once there is text to write, so a conversion cancelled in its first read or
        // collection creates nothing on disk.
        if (!opened) {
            const QFileInfo info(csvPath);
            if (info.isDir() || !file.open(QIODevice::WriteOnly)) {
                qDebug() << "convert" << "cannot write" << csvPath << file.errorString();
                return WriteCsvFailed;
            }
            opened = true;
        }
        // The result is kept and judged after the cancel check, so a cancel is reported as such
        // even if the write failed too.
        const bool written = file.write(text) == text.size();
        emit sigCurrentWriteProgress(last ? 100 : m_readPercent);
        QCoreApplication::processEvents();
        if (m_notifier->isCanceled() || m_stage != Writing || m_abandoned.load()) {
            file.cancelWriting();
            return StoppedWriting;
        }
        if (!written) {
            qDebug() << "convert" << "cannot write" << csvPath << file.errorString();
            file.cancelWriting();
            return WriteCsvFailed;
        }
        if (last)
            break;
    }
    // QSaveFile writes to a temporary file; this step puts it in place of the target, and until it
    // succeeds the old CSV stays.
    if (!file.commit()) {
        qDebug() << "convert" << "failed to replace" << csvPath << file.errorString();
        return WriteCsvFailed;
    }
    return ConvertSucceeded;
}

// Runs on the worker's thread, from inside the conversion's own event processing. The stage has to
// be read before it is reset. While collecting, the reset alone is the signal to stop. Only the
// current log ends; names still waiting are converted next.
void ConvertorWorker::onCancelConvert()
{
    if (m_stage == Parsing)
        emit sigCancelParsing();
    else if (m_stage == Writing)
        m_notifier->setCanceled(true);
    m_stage = Idle;
}

LogToCsvConvertor::LogToCsvConvertor(IProject *project, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_worker(new ConvertorWorker(project))
{
    // Signals between threads are queued, and Qt must know the type to copy it into the queue.
    qRegisterMetaType<ConvertFinishedState>("ConvertFinishedState");
    // The worker is created without a parent, because Qt does not move an object that has one.
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &ConvertorWorker::onThreadStarted);
    connect(this, &LogToCsvConvertor::sigStartConvert, m_worker, &ConvertorWorker::convert);
    connect(this, &LogToCsvConvertor::sigSetInputLogName, m_worker,
            &ConvertorWorker::setInputLogName);
    connect(m_worker, &ConvertorWorker::sigCurrentParseProgress, this,
            &LogToCsvConvertor::sigCurrentParseProgress);
    connect(m_worker, &ConvertorWorker::sigCurrentCollectingFrameProgress, this,
            &LogToCsvConvertor::sigCollectingFrameProgress);
    connect(m_worker, &ConvertorWorker::sigCurrentWriteProgress, this,
            &LogToCsvConvertor::sigCurrentWriteProgress);
    connect(m_worker, &ConvertorWorker::sigParseFailed, this, &LogToCsvConvertor::sigParseFailed);
    connect(m_worker, &ConvertorWorker::sigConvertStarted, this,
            &LogToCsvConvertor::sigConvertStarted);
    connect(m_worker, &ConvertorWorker::sigWorkerFinished, this,
            &LogToCsvConvertor::sigConvertFinished);
    connect(this, &LogToCsvConvertor::sigCancelConvert, m_worker,
            &ConvertorWorker::onCancelConvert);
    // The worker is deleted as its thread finishes, so nothing may use m_worker after the wait in
    // the destructor.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Started last, so that the started signal finds its connection in place.
    m_thread->start(QThread::InheritPriority);
}

LogToCsvConvertor::~LogToCsvConvertor()
{
    // A conversion still running ends at its next batch, leaving the old
    // CSV file as it was, instead of holding the closing window until the
    // whole log is written.
    m_worker->abandon();
    // quit() takes effect only once the running conversion has returned to the event loop. The
    // wait is required, as destroying a QThread that still runs aborts the program.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// Queued like startConvert(), and delivered in the order sent: the name has to be set before the
// start it is meant for.
void LogToCsvConvertor::setInputLogName(const QString &logName)
{
    emit sigSetInputLogName(logName);
}

void LogToCsvConvertor::startConvert() { emit sigStartConvert(); }

// Returns at once; the conversion ends when it next lets events run, and sigConvertFinished then
// carries the outcome.
void LogToCsvConvertor::cancelConvert() { emit sigCancelConvert(); }
