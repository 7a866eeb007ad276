// The log readers as replay producers (bounded window, end, rewind, stop),
// their failures and cancel, files of python-can, and decoding read frames.
#include "logreadhelpers.h"
#include "logtestrecords.h"
#include "peertools.h"
#include "testregistry.h"
#include "unusablepaths.h"

#include <logging/asclogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/logframedecoding.h>
#include <logging/logframequeue.h>
#include <logging/replayfilter.h>
#include <project/databasemanager.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QDir>
#include <QtTest>

#include <binlog.h>

using namespace LogTest;
using namespace LogRead;

// Exercises the log readers as their users drive them: a replay taking frames from a running
// reader, a conversion reading batches, and a read of the whole log at once. Logs are written into
// m_dir by the project's writers, by python-can or byte by byte, and bigLog keeps one large log
// per format there for several tests to share. For replay, ReplayThread runs the parser in its own
// thread, while the test takes frames under listMutex, calls wakeReader and sends rewind and stop
// as queued calls. The decoding tests share the one DataBaseManager instance, so they load their
// databases first and unload them at the end.
class LogReplayReadingTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot ending in _data before the test it is named after, and runs that test
    // once for each row it adds. Both names must therefore change together.
    void replayKeepsABoundedWindow_data();
    void replayKeepsABoundedWindow();
    void replayQueueKeepsEveryFrameInOrder_data();
    void replayQueueKeepsEveryFrameInOrder();
    void queueDropsARunOfFrames_data();
    void queueDropsARunOfFrames();
    void batchesReadTheLogWhole_data();
    void batchesReadTheLogWhole();
    void unreadableFile_data();
    void unreadableFile();
    void pathsThatAreNoFilesAreRefusedAtOnce_data();
    void pathsThatAreNoFilesAreRefusedAtOnce();
    void damagedFileIsReportedOnce_data();
    void damagedFileIsReportedOnce();
    void tornLastBlfContainerIsIgnored_data();
    void tornLastBlfContainerIsIgnored();
    void cancelStopsReadToEnd();
    void pythonCanFiles_data();
    void pythonCanFiles();
    void recordTexts_data();
    void recordTexts();
    void decodesAgainstDatabases();
    void flexRayMatchesByCycle();
    void flexRayDoubleIsDecodedFromItsBits();
    void flexRayFramesReadOnce_data();
    void flexRayFramesReadOnce();
    void entriesFromTheChannelDatabase();

private:
    // Lives as long as the test object, so a log made by one test function is still there for the
    // next. Tests that write their own files need names that do not clash with big.asc, big.bin
    // and big.blf.
    QTemporaryDir m_dir;
};

namespace {

// Larger than the 30000 frames a replay holds, so a reader has to stop and wait for its consumer
// before it gets through the log. It must not be a multiple of 7000, or the batch count in
// batchesReadTheLogWhole no longer holds.
constexpr int kFrames = 100000;

// Returns the path of a log of kFrames frames, written on the first call for a kind and reused
// afterwards. Frame i carries the time i milliseconds in every format, which lets the tests check
// order and completeness by comparing a time stamp with a running count.
QString bigLog(const QString &dir, Kind kind)
{
    const QString path = dir + (kind == Asc ? "/big.asc" : kind == Bin ? "/big.bin" : "/big.blf");
    // Only the presence of the file is checked, so a test must not change these logs in place.
    // damagedFileIsReportedOnce works on a copy for that reason.
    if (QFile::exists(path))
        return path;
    // BLF comes from the project's own writer and is closed before the path is returned. The other
    // two formats are simple enough to be put together here, without a writer.
    if (kind == Blf) {
        CANBlfLogWritter writer(path, 0, 0);
        for (int i = 0; i < kFrames; ++i)
            writer.write(can(quint32(i & 0x7FF), bytes(i, 8), QString::number(i / 1000.0, 'f', 3)).data());
        writer.close();
        return path;
    }
    QByteArray out;
    for (int i = 0; i < kFrames; ++i) {
        // Frame 1234 becomes "1.234000 1 4d2 Rx d 2 01 02": seconds, channel, hexadecimal
        // identifier, direction, then the length and two data bytes.
        if (kind == Asc) {
            out += QByteArray::number(i / 1000.0, 'f', 6) + " 1 " + QByteArray::number(i & 0x7FF, 16)
                + " Rx d 2 01 02\n";
        } else {
            // The record's time is a 32-bit count of milliseconds with the high byte first. The 6
            // after it counts the bytes that follow: one byte 0x10, two of identifier, two of data
            // and a closing 0. Frame 1234 gives 00 00 04 D2 06 10 04 D2 01 02 00.
            const quint32 t = quint32(i);
            const char rec[] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 6, 0x10,
                                char((i >> 8) & 7), char(i), 1, 2, 0};
            out.append(rec, sizeof rec);
        }
    }
    writeFile(path, out);
    return path;
}

// Runs the parser in its own thread as the replay worker does.
struct ReplayThread
{
    // Declared before the parser, so it is destroyed after it. The destructor body has already
    // waited for the thread by then, which means the parser is deleted when no thread is running
    // it any more.
    QThread thread;
    std::unique_ptr<LogParser> parser;

    explicit ReplayThread(std::unique_ptr<LogParser> p) : parser(std::move(p))
    {
        // From here on, queued calls to the parser are delivered in the reading thread. The move
        // has to come before the thread starts, and the test may then touch the frames only under
        // listMutex.
        parser->moveToThread(&thread);
        LogParser *raw = parser.get();
        // With the parser as context object the lambda runs in the new thread. startParsing keeps
        // that thread busy until the reader is stopped, and quit() then lets the thread finish,
        // which every wait() on it depends on.
        QObject::connect(&thread, &QThread::started, raw, [raw] {
            raw->startParsing();
            QThread::currentThread()->quit();
        });
        thread.start();
    }
    // Also reached when a failed check leaves a test early, so the reader is stopped here whatever
    // happened before. If the test has already stopped it, the thread is finished, the queued call
    // has no loop left to run in, and wait() returns at once.
    ~ReplayThread()
    {
        QMetaObject::invokeMethod(parser.get(), "stopParsing", Qt::QueuedConnection);
        thread.wait();
    }
};

// Takes frames from the front of the list until the reader is at its end;
// returns how many, and the most the list ever held.
int drain(LogParser *parser, QList<XFrameData> *frames, int *most)
{
    int taken = 0;
    QElapsedTimer timer;
    timer.start();
    // The deadline turns a reader that never reaches its end into the result -1, which cannot
    // equal the expected frame count, instead of a test that hangs.
    while (timer.elapsed() < 120000) {
        {
            // The size is noted before anything is taken, under the same lock the reader needs for
            // adding. The peak is therefore what the reader really let pile up between two visits.
            QMutexLocker locker(parser->listMutex());
            *most = qMax(*most, frames->size());
            // At most 997 frames go in one visit, so the list is seldom emptied at a stroke and
            // the reader has to top up a partly filled window. The 100000 frames need at least 101
            // visits.
            const int n = qMin(frames->size(), 997);
            for (int i = 0; i < n; ++i)
                frames->removeFirst();
            taken += n;
            // A reader whose window is full waits for room, so it has to be woken after frames are
            // taken. Waking it while the mutex is still held means it sees the shortened list.
            parser->wakeReader();
            // Both conditions are needed. An empty list alone may only mean that the reader is
            // slower than this loop, and the end alone may leave frames still to be taken.
            if (frames->isEmpty() && parser->atEnd())
                return taken;
        }
        // Sleeps with the mutex released, so that the reader gets its turn to add frames.
        QThread::msleep(1);
    }
    return -1;
}

} // namespace

void LogReplayReadingTest::replayKeepsABoundedWindow_data()
{
    // These three rows also serve replayQueueKeepsEveryFrameInOrder and batchesReadTheLogWhole,
    // whose data functions call this one. A row added here runs in all three tests and needs a
    // branch in bigLog.
    QTest::addColumn<int>("kind");
    QTest::newRow("asc") << int(Asc);
    QTest::newRow("bin") << int(Bin);
    QTest::newRow("blf") << int(Blf);
}

void LogReplayReadingTest::replayKeepsABoundedWindow()
{
    QFETCH(int, kind);
    const QString path = bigLog(m_dir.path(), Kind(kind));
    // Must be declared before replay: locals are destroyed in reverse order, so the reading thread
    // has ended before the list it fills goes away.
    QList<XFrameData> frames;
    ReplayThread replay(make(Kind(kind), &frames, path));
    LogParser *parser = replay.parser.get();

    // Nobody takes frames: the reader fills its window and waits.
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(parser->listMutex()); return frames.size() >= 25000; }(), 60000);
    {
        QMutexLocker l(parser->listMutex());
        // The wait above asks for at least 25000 frames and this check for no more than the
        // parser's own limit. Together they show that the reader fills its window and then holds
        // back, although 100000 frames are there to read.
        QVERIFY(frames.size() <= parser->maxFrames());
        QCOMPARE(frames.first().timestamp(), qint64(0));
    }
    int most = 0;
    // Every frame must come out, so a reader that stopped at a full window and was not woken again
    // would show up here as -1.
    QCOMPARE(drain(parser, &frames, &most), kFrames);
    QVERIFY2(most <= 30000, qPrintable(QString::number(most)));

    // A rewind reads again from the first frame.
    QMetaObject::invokeMethod(parser, "rewindToFileHead", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(parser->isRewound(), 30000);
    parser->clearRewound();
    // drain left the list empty, so a frame found in it now comes from the second pass through the
    // file. The rewound flag is cleared first, as a consumer does once it has noticed the rewind.
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(parser->listMutex()); return !frames.isEmpty(); }(), 30000);
    {
        QMutexLocker l(parser->listMutex());
        QCOMPARE(frames.first().timestamp(), qint64(0));
    }
    // A stop ends the reading loop within a sleep.
    QMetaObject::invokeMethod(parser, "stopParsing", Qt::QueuedConnection);
    // The wait succeeds only if startParsing really returned, because the thread quits after that
    // call and not before.
    QVERIFY(replay.thread.wait(30000));
}

void LogReplayReadingTest::replayQueueKeepsEveryFrameInOrder_data()
{
    replayKeepsABoundedWindow_data();
}

// The replay's queue reuses its slots: a consumer that keeps taking frames,
// and so keeps emptying the queue while the reader builds the next frame,
// gets every frame of the log once, in order, and never more than the
// queue holds.
void LogReplayReadingTest::replayQueueKeepsEveryFrameInOrder()
{
    QFETCH(int, kind);
    const QString path = bigLog(m_dir.path(), Kind(kind));
    // Declared before the ReplayThread for the same reason as a plain list would be: the thread
    // writes into it until the destructor has waited. The parser gets only a pointer.
    LogFrameQueue queue(30000);
    auto made = make(Kind(kind), nullptr, path);
    // The queue takes the place of the frame list, which is why make() gets a null list. It must
    // be set before ReplayThread is constructed, as the constructor starts the reading.
    made->setFrameQueue(&queue);
    ReplayThread replay(std::move(made));
    LogParser *parser = replay.parser.get();

    qint64 next = 0;
    int most = 0;
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    while (!done && timer.elapsed() < kTryTimeoutMs * 4) {
        {
            QMutexLocker locker(parser->listMutex());
            most = qMax(most, queue.size());
            // Empties the queue completely on each visit, unlike drain, which leaves a remainder.
            // The reader thus meets an empty queue again and again while it is building its next
            // frame, the case in which a reused slot could be lost or handed out twice.
            while (!queue.isEmpty()) {
                // Each frame's time stamp is its number in the log.
                QCOMPARE(queue.first().timestamp(), next);
                ++next;
                queue.removeFirst();
            }
            parser->wakeReader();
            // Asked under the lock and after the queue was emptied, so a true answer means that no
            // frame is left behind and the loop may stop.
            done = parser->atEnd();
        }
        // Yields instead of sleeping, to come back as soon as possible and keep the queue close to
        // empty.
        QThread::yieldCurrentThread();
    }
    QVERIFY(done);
    // Each frame was compared with next on its way out, so reaching kFrames shows that there was
    // no gap, no repeat and no early end.
    QCOMPARE(next, qint64(kFrames));
    QVERIFY2(most <= queue.capacity(), qPrintable(QString::number(most)));

    // A rewind empties the queue and reads again from the first frame.
    QMetaObject::invokeMethod(parser, "rewindToFileHead", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(parser->isRewound(), kTryTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(parser->listMutex()); return !queue.isEmpty(); }(),
                             kTryTimeoutMs);
    {
        QMutexLocker l(parser->listMutex());
        QCOMPARE(queue.first().timestamp(), qint64(0));
    }
    QMetaObject::invokeMethod(parser, "stopParsing", Qt::QueuedConnection);
    QVERIFY(replay.thread.wait(kTryTimeoutMs));
}

void LogReplayReadingTest::queueDropsARunOfFrames_data()
{
    // The columns first and last are positions in the queue, with last not included. Positions 1
    // to 3 drop frames 11 and 12 and leave 10, 13 and 14; equal positions drop nothing.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<qint64>>("left");
    QTest::newRow("fromTheFront") << 0 << 2 << QList<qint64>{12, 13, 14};
    QTest::newRow("fromTheMiddle") << 1 << 3 << QList<qint64>{10, 13, 14};
    QTest::newRow("toTheEnd") << 3 << 5 << QList<qint64>{10, 11, 12};
    QTest::newRow("nothing") << 2 << 2 << QList<qint64>{10, 11, 12, 13, 14};
}

// Dropping a run (a replay that catches up) keeps the other frames in
// order, also where the queue has wrapped round its slots, and the dropped
// slots serve the next frames.
void LogReplayReadingTest::queueDropsARunOfFrames()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<qint64>, left);
    // Six slots for five frames: small enough for the queue to wrap round, with one slot free even
    // in the row that drops nothing.
    LogFrameQueue queue(6);
    // A frame enters in two steps: backSlot gives the slot to fill and commitBack makes it part of
    // the queue. Slots are reused, so the time has to be set for each frame and may not be
    // expected to start at zero.
    auto add = [&queue](qint64 time) {
        XFrameData *slot = queue.backSlot();
        QVERIFY(slot);
        slot->setTimestamp(time);
        queue.commitBack();
    };
    // Frames 10 to 14 in slots 4, 5, 0, 1, 2.
    for (qint64 t = 0; t < 4; ++t)
        add(t);
    // Moves the front from slot 0 to slot 4, so that the next five frames run past the last slot
    // and continue at slot 0.
    for (int i = 0; i < 4; ++i)
        queue.removeFirst();
    for (qint64 t = 10; t < 15; ++t)
        add(t);
    // In the row fromTheMiddle the dropped frames 11 and 12 lie in slots 5 and 0, on either side
    // of the wrap. Frames 13 and 14 then have to close up behind frame 10 across it.
    queue.erase(queue.begin() + first, queue.begin() + last);
    QList<qint64> times;
    for (int i = 0; i < queue.size(); ++i)
        times << queue.at(i).timestamp();
    QCOMPARE(times, left);
    // Fills every slot that is free now, the dropped ones included. If erase failed to give slots
    // back, the queue would be full too early or the first 99 would not directly follow the frames
    // that were left.
    while (!queue.isFull())
        add(99);
    QCOMPARE(queue.at(left.size()).timestamp(), qint64(99));
    QCOMPARE(queue.size(), queue.capacity());
}

void LogReplayReadingTest::batchesReadTheLogWhole_data()
{
    replayKeepsABoundedWindow_data();
}

// Reading a batch at a time gives the frames of reading the log whole, and
// the end of the file ends the last batch.
void LogReplayReadingTest::batchesReadTheLogWhole()
{
    QFETCH(int, kind);
    const QString path = bigLog(m_dir.path(), Kind(kind));
    // No thread and no frame list: readBatch reads in the caller's thread, straight into the batch
    // it is given.
    auto parser = make(Kind(kind), nullptr, path);
    LogFrameQueue batch(7000);
    qint64 next = 0;
    int batches = 0;
    do {
        QVERIFY(parser->readBatch(&batch));
        // A batch may be short only when the log ends in it. A reader that returned early in the
        // middle of the file would otherwise go unnoticed, since the loop would simply ask again.
        QVERIFY(batch.size() == batch.capacity() || parser->atEnd());
        for (int i = 0; i < batch.size(); ++i, ++next)
            QCOMPARE(batch.at(i).timestamp(), next);
        ++batches;
    } while (!parser->atEnd());
    QCOMPARE(next, qint64(kFrames));
    // 14 full batches hold 98000 frames and the fifteenth the last 2000. The end is noticed while
    // that short batch is filled, so no empty sixteenth batch is needed to find it.
    QCOMPARE(batches, kFrames / 7000 + 1);
    // At the end a further batch is empty.
    QVERIFY(parser->readBatch(&batch));
    QVERIFY(batch.isEmpty());

    // A cancel queued to the reading thread ends the read with false.
    auto cancelled = make(Kind(kind), nullptr, path);
    QTimer::singleShot(0, cancelled.get(), &LogParser::cancelParse);
    bool read = true;
    // A hundred batches of 7000 are more than the log holds, so the loop ends by the cancel or at
    // the end of the file. The two checks after it tell these apart: a cancelled read returns
    // false and is not at the end.
    for (int i = 0; i < 100 && read && !cancelled->atEnd(); ++i)
        read = cancelled->readBatch(&batch);
    QVERIFY(!read);
    QVERIFY(!cancelled->atEnd());
}

void LogReplayReadingTest::unreadableFile_data()
{
    // The column text is how the detail of the failure must begin. What may follow it is not
    // compared.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("asc") << int(Asc) << "file can not be opened!";
    QTest::newRow("blf") << int(Blf) << "file can not be opened!";
    QTest::newRow("bin") << int(Bin) << "open log bin file failed";
    QTest::newRow("csv") << int(Csv) << "open log bin file failed";
}

void LogReplayReadingTest::unreadableFile()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    const QString missing = m_dir.filePath("missing.log");
    {
        QList<XFrameData> frames;
        auto parser = make(Kind(kind), &frames, missing);
        // The spy is attached before the read starts, as the failure is reported from within
        // startParsing.
        QSignalSpy failed(parser.get(), &LogParser::sigParseFailed);
        parser->setReadToEnd(true);
        QVERIFY(!parser->startParsing());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Open File Failed"));
        QVERIFY2(failed.first().at(1).toString().startsWith(text), qPrintable(failed.first().at(1).toString()));
        QVERIFY(!parser->errorString().isEmpty());
    }
    {
        // In replay the end is flagged at once, reported once, and a stop
        // ends the reader.
        QList<XFrameData> frames;
        auto made = make(Kind(kind), &frames, missing);
        // Attached while the parser is still at hand and before its thread starts. Its count is
        // read only after the thread has been waited for, when no further report can arrive.
        QSignalSpy failed(made.get(), &LogParser::sigParseFailed);
        ReplayThread replay(std::move(made));
        QTRY_VERIFY_WITH_TIMEOUT(replay.parser->atEnd(), kTryTimeoutMs);
        QMetaObject::invokeMethod(replay.parser.get(), "rewindToFileHead", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(replay.parser->isRewound(), kTryTimeoutMs);
        // Rewinding a log that could not be opened leaves it at its end, so a replay in a loop
        // does not wait for frames that never come. The count of 1 below also shows that the
        // rewind does not report the failure a second time.
        QVERIFY(replay.parser->atEnd());
        QMetaObject::invokeMethod(replay.parser.get(), "stopParsing", Qt::QueuedConnection);
        QVERIFY(replay.thread.wait(kTryTimeoutMs));
        QCOMPARE(failed.count(), 1);
    }
    QList<XFrameData> frames;
    auto empty = make(Kind(kind), &frames, QString());
    // Called in the test's own thread with nobody to stop it and without setReadToEnd, so for an
    // empty path the call has to return by itself.
    QVERIFY(!empty->startParsing());
}

void LogReplayReadingTest::pathsThatAreNoFilesAreRefusedAtOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    // A log has no size limit: it is read as it goes, in its own thread.
    const QList<QPair<Kind, const char *>> kinds{{Asc, "asc"}, {Bin, "bin"}, {Csv, "csv"}};
    // The path column joins the row's kind and the file suffix, such as "unreadable.asc". The test
    // takes the part before the first dot as the kind again, so a kind must not contain a dot.
    for (const auto &kind : kinds) {
        for (const UnusablePaths::Row &row : UnusablePaths::rows(false))
            QTest::addRow("%s as .%s", qPrintable(row.name), kind.second)
                << int(kind.first) << row.kind + QLatin1Char('.') + QLatin1String(kind.second) << row.reason;
        // Every read fails: a failure, never an empty log.
        QTest::addRow("read that fails as .%s", kind.second)
            << int(kind.first) << QStringLiteral("unreadable.") + QLatin1String(kind.second) << "Cannot read";
    }
}

// A replay or a conversion named a FIFO: the reader's thread waited in
// open() for good, and quitting the program waited for that thread.
void LogReplayReadingTest::pathsThatAreNoFilesAreRefusedAtOnce()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // Turns the placeholder from the row into a real path, so the first argument after the
    // directory is the bare kind and the second the file name to use. An empty result counts as a
    // failed setup.
    path = UnusablePaths::make(m_dir, path.section(QLatin1Char('.'), 0, 0), path, 0);
    QVERIFY(!path.isEmpty());
    // Created before the first attempt to open the path and asked at the very end, so that it
    // covers both ways of reading.
    const UnusablePaths::HangWatchdog watchdog(path);
    {
        QList<XFrameData> frames;
        auto parser = make(Kind(kind), &frames, path);
        QSignalSpy failed(parser.get(), &LogParser::sigParseFailed);
        parser->setReadToEnd(true);
        QVERIFY(!parser->startParsing());
        QCOMPARE(failed.count(), 1);
        QVERIFY2(failed.first().at(1).toString().contains(reason), qPrintable(failed.first().at(1).toString()));
        QVERIFY(frames.isEmpty());
    }
    // The conversion's reading: no batch is taken for a whole log.
    auto parser = make(Kind(kind), nullptr, path);
    QSignalSpy failed(parser.get(), &LogParser::sigParseFailed);
    LogFrameQueue batch(100);
    // False is what sets a failure apart from an empty log. At the proper end of a log readBatch
    // returns true with an empty batch, as batchesReadTheLogWhole checks, and a conversion would
    // take that as success.
    QVERIFY(!parser->readBatch(&batch));
    QVERIFY(batch.isEmpty());
    QCOMPARE(failed.count(), 1);
    QVERIFY(!watchdog.fired());
}

void LogReplayReadingTest::damagedFileIsReportedOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("before"); // frames before the damage; -1: some
    QTest::newRow("binRecordTooShortForItsIdentifier") << int(Bin) << "broken record" << 1;
    QTest::newRow("binCutInARecord") << int(Bin) << "truncated record" << 1;
    QTest::newRow("blfContainerThatDoesNotDecompress") << int(Blf) << "" << -1;
}

// A log that breaks off or lies about a length gives the frames before the
// damage and tells the user, once, that the rest is not read.
void LogReplayReadingTest::damagedFileIsReportedOnce()
{
    QFETCH(int, kind);
    QFETCH(QString, damage);
    QFETCH(int, before);
    // One whole record: time 1, six bytes to follow, then 0x10, identifier 0x123, the data 01 02
    // and the closing 0. Both damaged BIN files start with it, which is why exactly one frame is
    // expected.
    const QByteArray good = QByteArray::fromHex("00000001 06 10 0123 0102 00");
    const QString path = m_dir.filePath(QStringLiteral("damaged.") + (kind == Bin ? "bin" : "blf"));
    if (kind == Bin) {
        // Announced before the read, because QtTest also fails a test when an announced message
        // does not come. The warning is thus required and not merely tolerated.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(damage));
        // The broken file's second record announces three bytes, used up by 0x10 and the
        // identifier. The good record behind it must not be read either. The truncated file
        // repeats only the first 8 of 11 bytes, so its second record announces six bytes and has
        // three.
        writeFile(path, damage.startsWith("broken")
                            ? good + QByteArray::fromHex("00000002 03 10 0123") + good
                            : good + good.left(8));
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged\\.blf"));
        // Read into memory and damaged there, because the file from bigLog is shared with other
        // tests.
        QByteArray whole = fileBytes(bigLog(m_dir.path(), Blf));
        // Inside the file, not at its end: damage, not a torn last write.
        whole.replace(whole.size() / 2, 64, QByteArray(64, '\xFF'));
        writeFile(path, whole);
    }
    auto parser = make(Kind(kind), nullptr, path);
    QSignalSpy failed(parser.get(), &LogParser::sigParseFailed);
    LogFrameQueue batch(1000);
    qint64 read = 0;
    // Damage does not make readBatch fail: the batch in which it is met still returns true with
    // the frames before it, and the parser is then at its end.
    do {
        QVERIFY(parser->readBatch(&batch));
        read += batch.size();
    } while (!parser->atEnd());
    // How many BLF frames come before the damage depends on how the writer filled its containers,
    // so that row only asks for some but not all.
    if (before >= 0)
        QCOMPARE(read, qint64(before));
    else
        QVERIFY2(read > 0 && read < kFrames, qPrintable(QString::number(read)));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Warning"));
    QCOMPARE(failed.first().at(1).toString(),
             QStringLiteral("%1 is damaged: the frames after the damage are not read.").arg(path));
}

void LogReplayReadingTest::tornLastBlfContainerIsIgnored_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("binlogCalls") << "binlogCalls";
    QTest::newRow("replay") << "replay";
}

// A writer killed in the middle of its last container leaves it torn and
// the header's counts 0: every object of the whole containers before it is
// read, and the file is not told as damaged.
void LogReplayReadingTest::tornLastBlfContainerIsIgnored()
{
    QFETCH(QString, reader);
    const QString path = m_dir.filePath(QStringLiteral("torn-%1.blf").arg(reader));
    // The number of objects in the whole containers, so what both readers must deliver. The times
    // checked at the end run from 0 to one less than this.
    const int kWhole = writeTornBlf(path);
    QVERIFY(kWhole > 0);
    QList<qint64> times;
    if (reader == QLatin1String("binlogCalls")) {
        BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
        QVERIFY(h != blInvalidHandle());
        BLObjectHeaderBase header{};
        // Aligned to 8 because it is passed as an object structure. The time is taken from byte 24
        // as a little-endian 64-bit number, and dividing by 1000000 turns 5000000 into the 5
        // milliseconds the other reader would give.
        alignas(8) quint8 o[64];
        while (BLPeekObject(h, &header)
               && BLReadObjectSecure(h, reinterpret_cast<BLObjectHeaderBase *>(o), sizeof o))
            times << qint64(qFromLittleEndian<quint64>(o + 24) / 1000000);
        // The loop above ends in the same way at a torn container, a clean end or an error. These
        // two calls tell which it was, and have to be made while the handle is still open.
        QVERIFY(BLEndsTorn(h));
        QCOMPARE(QByteArray(BLGetLastErrorText(h)), QByteArray());
        BLCloseHandle(h);
    } else if (reader == QLatin1String("replay")) {
        auto parser = make(Blf, nullptr, path);
        QSignalSpy failed(parser.get(), &LogParser::sigParseFailed);
        LogFrameQueue batch(1000);
        do {
            QVERIFY(parser->readBatch(&batch));
            for (int i = 0; i < batch.size(); ++i)
                times << batch.at(i).timestamp();
        } while (!parser->atEnd());
        QCOMPARE(failed.count(), 0);
    }
    QCOMPARE(times.size(), kWhole);
    QCOMPARE(times.first(), qint64(0));
    QCOMPARE(times.last(), qint64(kWhole - 1));
}

void LogReplayReadingTest::cancelStopsReadToEnd()
{
    for (Kind kind : {Asc, Bin, Blf}) {
        QList<XFrameData> frames;
        auto parser = make(kind, &frames, bigLog(m_dir.path(), kind));
        // Nobody takes frames here, so without this the reader would fill its window and wait.
        // With it the list simply grows until the cancel arrives.
        parser->setReadToEnd(true);
        // The conversion's cancel arrives as a queued call during the read.
        QTimer::singleShot(0, parser.get(), &LogParser::cancelParse);
        QVERIFY(!parser->startParsing());
        // A false result alone could also come from a reader that noticed the cancel only after
        // the last frame. The smaller count shows that it really broke off.
        QVERIFY2(frames.size() < kFrames, qPrintable(QString::number(frames.size())));
    }
}

namespace {

// The four messages differ in what a reader can get wrong: a plain frame, an extended one that was
// sent, a CAN FD frame of 12 bytes, and identifier 0 without data. The expected table in
// pythonCanFiles lists them in this order, so change both together.
const char *const kWriteScript = R"(
import can, sys
path = sys.argv[1]
w = can.ASCWriter(path) if path.endswith('.asc') else can.BLFWriter(path)
msgs = [
    can.Message(timestamp=10.0, arbitration_id=0x123, data=bytes(range(1, 9)), channel=0, is_extended_id=False),
    can.Message(timestamp=10.5, arbitration_id=0x18DA00F1, data=b'\x01\x02', channel=1, is_extended_id=True, is_rx=False),
    can.Message(timestamp=11.25, arbitration_id=0x7A0, data=bytes(range(0x10, 0x1c)), channel=1, is_fd=True, bitrate_switch=True, is_extended_id=False),
    can.Message(timestamp=12.0, arbitration_id=0x0, data=b'', channel=0, is_extended_id=False),
]
for m in msgs:
    w.on_message_received(m)
w.stop()
)";

} // namespace

void LogReplayReadingTest::pythonCanFiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("ASCWriter") << int(Asc);
    QTest::newRow("BLFWriter") << int(Blf);
}

void LogReplayReadingTest::pythonCanFiles()
{
    QFETCH(int, kind);
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    // The suffix also selects the writer within the script.
    const QString path = m_dir.filePath(kind == Asc ? "python.asc" : "python.blf");
    QString error;
    PeerTools::runPython(python, QString::fromLatin1(kWriteScript), {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QList<XFrameData> read = readAll(Kind(kind), path);
    QCOMPARE(read.size(), 4);
    struct Expected { quint32 id; int bus; bool ext; bool tx; bool fd; int length; } expected[] = {
        {0x123, 0, false, false, false, 8},
        {0x18DA00F1, 1, true, true, false, 2},
        {0x7A0, 1, false, false, true, 12},
        {0x0, 0, false, false, false, 0},
    };
    // ASC times are absolute, BLF times count from the first frame.
    const qint64 start = kind == Asc ? read.first().timestamp() : 0;
    // Milliseconds since the first message: the script's 10.0, 10.5, 11.25 and 12.0 seconds become
    // 0, 500, 1250 and 2000.
    const qint64 times[] = {0, 500, 1250, 2000};
    for (int i = 0; i < 4; ++i) {
        const XFrameData &r = read.at(i);
        QCOMPARE(r.id(), expected[i].id);
        QCOMPARE(r.busId(), expected[i].bus);
        QCOMPARE(r.isExtended(), expected[i].ext);
        QCOMPARE(r.isTx(), expected[i].tx);
        QCOMPARE(r.isFd(), expected[i].fd);
        QCOMPARE(r.dataLength(), expected[i].length);
        QCOMPARE(r.timestamp() - start, times[i]);
    }
    QCOMPARE(read.at(0).data(), bytes(1, 8));
    QCOMPARE(read.at(2).data(), bytes(0x10, 12));
}

void LogReplayReadingTest::recordTexts_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("dirText");
    QTest::newRow("61.234 s received") << qint64(61234) << false << "61.234" << "Rx";
    QTest::newRow("5 ms sent") << qint64(5) << true << "0.005" << "Tx";
}

void LogReplayReadingTest::recordTexts()
{
    QFETCH(qint64, time);
    QFETCH(bool, tx);
    QFETCH(QString, timeText);
    QFETCH(QString, dirText);
    // A CAN frame on a channel without a database: texts, no name, no signals.
    QList<XFrameData> frames;
    XFrameData frame;
    // The null message stands for a frame no database describes. 0x7FF is the highest standard
    // identifier, hence the type text "CAN STD", and the identifier text pads it to four digits.
    frame.initFromDbcMessage(0x7FF, nullptr, BusCan2);
    frame.setData(bytes(1, 3));
    frame.setTx(tx);
    frame.setTimestamp(time);
    FrameData record{QByteArray()};
    // The order matters: fillFrameRecord puts the bus frame into the record, and decodeFrameRecord
    // then looks for its name and signals. With no database on this channel the second step must
    // leave both empty.
    fillFrameRecord(frame, record);
    decodeFrameRecord(record);
    QCOMPARE(record.timeText(), timeText);
    QCOMPARE(record.dirText(), dirText);
    QCOMPARE(record.channelText(), QStringLiteral("CAN 2"));
    QCOMPARE(record.idText(), QStringLiteral("0x07FF"));
    QCOMPARE(record.lengthText(), QStringLiteral("3"));
    QCOMPARE(record.typeText(), QStringLiteral("CAN STD"));
    QVERIFY(record.name.isEmpty());
    QVERIFY(record.signalValues.isEmpty());
    QVERIFY(record.frame);
    QCOMPARE(record.frame->isTx(), tx);

    // A channel outside the bus table gives no bus frame.
    XFrameData outside;
    outside.initFromDbcMessage(1, nullptr, 9);
    FrameData none{QByteArray()};
    fillFrameRecord(outside, none);
    QVERIFY(!none.frame);
    QVERIFY(none.timeText().isEmpty());
}

void LogReplayReadingTest::decodesAgainstDatabases()
{
    const QString dbc = m_dir.filePath("decode.dbc");
    writeFile(dbc, "VERSION \"\"\n\nBS_:\n\nBU_: Engine\n\n"
                   "BO_ 256 EngineData: 8 Engine\n"
                   " SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" Engine\n"
                   " SG_ EngineState : 16|2@1+ (1,0) [0|3] \"\" Engine\n\n"
                   "BO_ 512 Muxed: 3 Engine\n"
                   " SG_ mux M : 0|8@1+ (1,0) [0|255] \"\" Engine\n"
                   " SG_ a_m0 m0 : 8|16@1+ (1,0) [0|65535] \"\" Engine\n"
                   " SG_ b_m1 m1 : 8|16@1+ (1,0) [0|65535] \"\" Engine\n\n"
                   "VAL_ 256 EngineState 0 \"Off\" 1 \"Running\" ;\n");
    const QString ldf = m_dir.filePath("decode.ldf");
    writeFile(ldf, LogTest::fileBytes(QDir::cleanPath(qEnvironmentVariable("CORVANE_TEST_DATA")
                                                   + QStringLiteral("/../../../demo/body_lin1.ldf"))));
    DataBaseManager *databases = DataBaseManager::instance();
    QVERIFY(databases->loadDbc(dbc, BusCan1).loaded);
    // The LDF is taken from the source tree and may be absent. The LIN part then falls away, but
    // the CAN checks still run, and the test is marked as skipped only at its end.
    const bool haveLdf = databases->loadLdf(ldf, BusLin1).loaded;

    XFrameData can;
    // 0x100 is the 256 of the BO_ line. The frame is given no message of its own, so the decoding
    // has to find EngineData by identifier and channel.
    can.initFromDbcMessage(0x100, nullptr, BusCan1);
    can.setData(QByteArray::fromHex("A00F010000000000")); // 4000 raw = 1000 rpm, state 1
    FrameData record{QByteArray()};
    fillFrameRecord(can, record);
    decodeFrameRecord(record);
    QCOMPARE(record.name, QStringLiteral("EngineData"));
    QCOMPARE(record.signalValues.value("EngineSpeed").phyValue, 1000.0);
    QCOMPARE(record.signalValues.value("EngineSpeed").unit(), QStringLiteral("rpm"));
    QCOMPARE(record.signalValues.value("EngineState").description(), QStringLiteral("Running"));

    // Multiplexor 1 selects b_m1: a_m0, which shares its bits, is not decoded.
    XFrameData muxed;
    muxed.initFromDbcMessage(0x200, nullptr, BusCan1);
    // The first byte sets the multiplexor to 1. The other two, low byte first, give 0x10E1 for
    // b_m1; a_m0 covers the same 16 bits and would show the same value if it were decoded as well.
    muxed.setData(QByteArray::fromHex("01E110"));
    FrameData muxedRecord{QByteArray()};
    fillFrameRecord(muxed, muxedRecord);
    decodeFrameRecord(muxedRecord);
    QCOMPARE(muxedRecord.signalValues.keys(), QStringList({"b_m1", "mux"}));
    QCOMPARE(muxedRecord.signalValues.value("b_m1").rawValue, double(0x10E1));

    // A frame without data bytes is not decoded.
    can.setData(QByteArray());
    FrameData empty{QByteArray()};
    fillFrameRecord(can, empty);
    decodeFrameRecord(empty);
    // The identifier is known to the database, so the empty name comes from the missing data and
    // not from a failed lookup.
    QVERIFY(empty.name.isEmpty());

    if (haveLdf) {
        XFrameData lin;
        lin.initFromLdfFrame(0x10, nullptr, BusLin1);
        lin.setData(QByteArray::fromHex("05320001"));
        FrameData linRecord{QByteArray()};
        fillFrameRecord(lin, linRecord);
        decodeFrameRecord(linRecord);
        QCOMPARE(linRecord.name, QStringLiteral("DoorStatus"));
        // With a description only the description; without, six digits.
        QCOMPARE(linRecord.signalValues.value("LockState").valueText(), QStringLiteral("Locked"));
        QCOMPARE(linRecord.signalValues.value("WindowPosition").valueText(), QStringLiteral("20"));
    }
    // Comes before the skip, since QSKIP leaves the function and the instance would keep these
    // databases for the tests that follow.
    databases->unloadAll();
    if (!haveLdf)
        QSKIP("the demo LDF is not beside the sources");
}

namespace {

// Two frames in slot 0x1A: base cycle 0 and 1, both every 4th cycle.
QByteArray twoFrameFibex()
{
    QByteArray triggerings, frames;
    // The index ties each chain together: triggering FTi refers to frame FRi, which refers to
    // signal SIGi. It is also the base cycle, so Base0 belongs to cycles 0, 4, 8 and so on, and
    // Base1 to 1, 5, 9. arg() replaces every %1 in a template, which keeps the references in step.
    for (int i = 0; i < 2; ++i) {
        triggerings += QStringLiteral(
            "<fx:FRAME-TRIGGERING ID=\"FT%1\"><fx:TIMINGS><fx:ABSOLUTELY-SCHEDULED-TIMING>"
            "<fx:SLOT-ID>26</fx:SLOT-ID><fx:BASE-CYCLE>%1</fx:BASE-CYCLE>"
            "<fx:CYCLE-REPETITION>4</fx:CYCLE-REPETITION></fx:ABSOLUTELY-SCHEDULED-TIMING>"
            "</fx:TIMINGS><fx:FRAME-REF ID-REF=\"FR%1\"/></fx:FRAME-TRIGGERING>").arg(i).toUtf8();
        frames += QStringLiteral(
            "<fx:FRAME ID=\"FR%1\"><ho:SHORT-NAME>Base%1</ho:SHORT-NAME>"
            "<fx:BYTE-LENGTH>2</fx:BYTE-LENGTH><fx:FRAME-TYPE>APPLICATION</fx:FRAME-TYPE>"
            "<fx:SIGNAL-INSTANCES><fx:SIGNAL-INSTANCE ID=\"SI%1\"><fx:BIT-POSITION>0</fx:BIT-POSITION>"
            "<fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER>"
            "<fx:SIGNAL-REF ID-REF=\"SIG%1\"/></fx:SIGNAL-INSTANCE></fx:SIGNAL-INSTANCES></fx:FRAME>")
                      .arg(i).toUtf8();
    }
    QByteArray signalsXml;
    for (int i = 0; i < 2; ++i) {
        signalsXml += QStringLiteral("<fx:SIGNAL ID=\"SIG%1\"><ho:SHORT-NAME>Value%1</ho:SHORT-NAME>"
                                     "<fx:CODING-REF ID-REF=\"COD\"/></fx:SIGNAL>").arg(i).toUtf8();
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" xmlns:ho=\"http://www.asam.net/xml\" "
           "xmlns:flexray=\"http://www.asam.net/xml/fbx/flexray\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"3.1.0\">"
           "<fx:PROJECT ID=\"P\"><ho:SHORT-NAME>P</ho:SHORT-NAME></fx:PROJECT><fx:ELEMENTS>"
           "<fx:CLUSTERS><fx:CLUSTER ID=\"CL\" xsi:type=\"flexray:CLUSTER-TYPE\">"
           "<ho:SHORT-NAME>C</ho:SHORT-NAME><fx:SPEED>10000000</fx:SPEED>"
           "<fx:PROTOCOL>FlexRay</fx:PROTOCOL><fx:CHANNEL-REFS><fx:CHANNEL-REF ID-REF=\"CH_A\"/>"
           "</fx:CHANNEL-REFS></fx:CLUSTER></fx:CLUSTERS><fx:CHANNELS><fx:CHANNEL ID=\"CH_A\">"
           "<ho:SHORT-NAME>Channel_A</ho:SHORT-NAME><fx:FRAME-TRIGGERINGS>"
        + triggerings + "</fx:FRAME-TRIGGERINGS></fx:CHANNEL></fx:CHANNELS><fx:FRAMES>" + frames
        + "</fx:FRAMES><fx:SIGNALS>" + signalsXml
        + "</fx:SIGNALS></fx:ELEMENTS><fx:PROCESSING-INFORMATION><fx:CODINGS>"
          "<fx:CODING ID=\"COD\"><ho:SHORT-NAME>Byte</ho:SHORT-NAME>"
          "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_UINT8\" ENCODING=\"UNSIGNED\">"
          "<ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE></fx:CODING>"
          "</fx:CODINGS></fx:PROCESSING-INFORMATION></fx:FIBEX>\n";
}

} // namespace

void LogReplayReadingTest::flexRayMatchesByCycle()
{
    const QString fibex = m_dir.filePath("cycles.xml");
    writeFile(fibex, twoFrameFibex());
    DataBaseManager *databases = DataBaseManager::instance();
    const DatabaseLoadResult loaded = databases->loadFibex(fibex, BusFlexRay1);
    QVERIFY2(loaded.loaded, qPrintable(loaded.error));

    // Decoding picks the frame whose base cycle and repetition fit cycle 5.
    XFrameData frame;
    frame.initFromFibexFrame({0x1A, 0, 1}, nullptr, BusFlexRay1);
    frame.setData(QByteArray::fromHex("2A00"));
    // The cycle alone decides here, as both frames share slot 0x1A. 5 divided by 4 leaves 1, the
    // base cycle of Base1; Base0 would need a remainder of 0.
    frame.setCycleCount(5);
    FrameData record{QByteArray()};
    fillFrameRecord(frame, record);
    decodeFrameRecord(record);
    QCOMPARE(record.name, QStringLiteral("Base1"));
    QCOMPARE(record.signalValues.value("Value1").rawValue, 42.0);
    // The 4 comes from the matched frame of the FIBEX file, so decoding also completes the bus
    // frame in the record.
    QCOMPARE(int(record.frame->repetition()), 4);

    // Reading: cycle 5 fits Base1, cycle 2 fits neither; without a filter
    // no matched frame enters, an exclude filter lets it through.
    const QString asc = m_dir.filePath("cycles.asc");
    // Two lines for slot 1a, in cycles 5 and 2. 2 divided by 4 leaves 2, which is neither base
    // cycle, so the second line has no frame in the database.
    writeFile(asc, "1.0 Fr RMSG 0 0 1 1 1a 5 Rx 0 200002 0 0 0 x 2 2 2a 00 0 0 0\n"
                   "2.0 Fr RMSG 0 0 1 1 1a 2 Rx 0 200002 0 0 0 x 2 2 2b 00 0 0 0\n");
    QCOMPARE(readAll(Asc, asc, nullptr, nullptr, BusFlexRay1).size(), 0);
    ReplayFilter filter;
    filter.setExclude(true);
    filter.setDirection(3);
    const QList<XFrameData> read = readAll(Asc, asc, nullptr, &filter, BusFlexRay1);
    QCOMPARE(read.size(), 1);
    QCOMPARE(int(read.first().baseCycle()), 1);
    QCOMPARE(int(read.first().repetition()), 4);
    QCOMPARE(read.first().data(), QByteArray::fromHex("2A00"));
    // The key the filter sees: repetition high, base cycle low.
    filter.addFlexRayKey(0x1A, (4u << 16) | 1u);
    // The key is 0x40001 for repetition 4 and base cycle 1. The exclude filter now names the only
    // frame that got through before, so nothing is left.
    QCOMPARE(readAll(Asc, asc, nullptr, &filter, BusFlexRay1).size(), 0);
    databases->unloadAll();
}

// A FlexRay double in a log is decoded from its bits: its pattern does not
// fit a double raw value, and 1.1 must not come back as 1.1000000000000227.
void LogReplayReadingTest::flexRayDoubleIsDecodedFromItsBits()
{
    DataBaseManager *databases = DataBaseManager::instance();
    const DatabaseLoadResult loaded = databases->loadFibex(
        QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../simulation/data/floats.xml"))), BusFlexRay1);
    // Set up before the check on the load, because a failing QVERIFY2 leaves the function at once
    // and the databases must be unloaded then too.
    auto unload = qScopeGuard([databases] { databases->unloadAll(); });
    QVERIFY2(loaded.loaded, qPrintable(loaded.error));
    XFrameData frame;
    frame.initFromFibexFrame({7, 0, 1}, nullptr, BusFlexRay1);
    // RatioIntel 1.1 in bytes 0-7, GainIntel 0.
    frame.setData(QByteArray::fromHex("9a9999999999f13f" "0000000000000000"));
    frame.setCycleCount(3);
    FrameData record{QByteArray()};
    fillFrameRecord(frame, record);
    decodeFrameRecord(record);
    QCOMPARE(record.name, QStringLiteral("FloatsIntel"));
    // 17 significant digits are enough to tell any two doubles apart, so this text stands for
    // exactly one bit pattern, the one nearest to 1.1.
    QCOMPARE(QString::number(record.signalValues.value(QStringLiteral("RatioIntel")).phyValue, 'g', 17),
             QStringLiteral("1.1000000000000001"));
}

void LogReplayReadingTest::flexRayFramesReadOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("asc") << int(Asc);
    QTest::newRow("blf") << int(Blf);
}

// Both FlexRay writers log a frame twice, as a PDU view and as the frame;
// reading the log back gives each frame once, in order.
void LogReplayReadingTest::flexRayFramesReadOnce()
{
    QFETCH(int, kind);
    const QString path = m_dir.filePath(kind == Asc ? "once.asc" : "once.blf");
    {
        // The inner block destroys the writer before the log is read, so that everything it still
        // holds is in the file.
        std::unique_ptr<LogWriter> writer;
        if (kind == Asc)
            writer = std::make_unique<FlexrayAscLogWriter>(path, 0, 0, nullptr);
        else
            writer = std::make_unique<FlexrayBlfLogWriter>(path, 0, 0, nullptr);
        writer->write(flexRay(0x1A, 5, 1, bytes(0, 8), "1.000").data());
        writer->write(flexRay(0x2B, 6, 2, bytes(8, 16), "1.005").data());
    }
    // flexRayMatchesByCycle shows that FlexRay frames do not enter without a filter. An exclude
    // filter that names no frame lets them in.
    ReplayFilter passAll;
    passAll.setExclude(true);
    passAll.setDirection(3);
    const QList<XFrameData> read = readAll(Kind(kind), path, nullptr, &passAll, BusFlexRay1);
    // Two and not four: the second entry of each frame must be recognised as the same frame.
    QCOMPARE(read.size(), 2);
    QCOMPARE(int(read.at(0).id()), 0x1A);
    QCOMPARE(int(read.at(1).id()), 0x2B);
    QCOMPARE(read.at(1).data(), bytes(8, 16));
}

void LogReplayReadingTest::entriesFromTheChannelDatabase()
{
    const QString dbc = m_dir.filePath("entries.dbc");
    writeFile(dbc, "VERSION \"\"\n\nBS_:\n\nBU_: Engine\n\n"
                   "BO_ 256 EngineData: 8 Engine\n"
                   " SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" Engine\n"
                   " SG_ EngineState : 16|2@1+ (1,0) [0|3] \"\" Engine\n");
    DataBaseManager *databases = DataBaseManager::instance();
    QVERIFY(databases->loadDbc(dbc, BusCan1).loaded);
    const QString bin = m_dir.filePath("entries.bin");
    // The count after the time follows the data length: 6 with two data bytes, 5 for the third
    // record with only one. Known and unknown frames alternate, so that whatever is kept from one
    // record would show in the next.
    writeFile(bin, QByteArray::fromHex("00000001 06 10 0100 0102 00"   // known on CAN 1
                                       "00000002 06 18 0100 0304 00"   // CAN 2 has no database
                                       "00000003 05 10 0101 05 00"     // unknown identifier
                                       "00000004 06 12 0100 0607 00")); // known again, sent
    const QList<XFrameData> read = readAll(Bin, bin);
    QCOMPARE(read.size(), 4);
    QCOMPARE(read[0].signalValues().size(), 2);
    // The data has the two bytes of the log, although the database gives EngineData a length of 8.
    QCOMPARE(read[0].data(), QByteArray::fromHex("0102"));
    QVERIFY(read[1].signalValues().isEmpty());
    QCOMPARE(read[1].data(), QByteArray::fromHex("0304"));
    QVERIFY(read[2].signalValues().isEmpty());
    QCOMPARE(read[2].id(), 0x101u);
    QCOMPARE(read[2].data(), QByteArray::fromHex("05"));
    // The second frame with this identifier gets its signals as the first did, but its own data,
    // direction and time.
    QCOMPARE(read[3].signalValues().size(), 2);
    QCOMPARE(read[3].data(), QByteArray::fromHex("0607"));
    QVERIFY(read[3].isTx());
    QCOMPARE(read[3].timestamp(), qint64(4));
    // Has to happen before the last check, which reads the same file again and expects the signals
    // to be gone.
    databases->unloadAll();
    // Without the database the same log gives no signals.
    QVERIFY(readAll(Bin, bin).first().signalValues().isEmpty());
}

CORVANE_TEST_CLASS(LogReplayReadingTest);
#include "tst_logreplayreading.moc"
