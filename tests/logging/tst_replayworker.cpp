// The replay worker stepped by ticks that the test hands out, over logs of
// every format our writers make: when frames leave, what leaves online and
// offline, pause, stop, the end of a log, and the loads that do nothing.
#include "replaytestrig.h"
#include "testregistry.h"

#include <logging/blflogwriter.h>
#include <logging/logtocsvconvertor.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace ReplayTest;

// Tests share only the temporary directory; each one builds a rig of its own and so begins with a
// fresh worker and no log. Signal spies are attached before the rig starts, so that no early
// signal is missed, and after every step the test checks that the rig reports success before it
// goes on.
class ReplayWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void framesLeaveOnTheReplayClock_data();
    void framesLeaveOnTheReplayClock();
    void pauseKeepsTheClock_data();
    void pauseKeepsTheClock();
    void stopRestartsAtTheFirstFrame_data();
    void stopRestartsAtTheFirstFrame();
    void endOfLogStopsAndRewinds_data();
    void endOfLogStopsAndRewinds();
    void onlineFramesAtTheSendPath_data();
    void onlineFramesAtTheSendPath();
    void offlineRecordsAsTheRootReceivesThem_data();
    void offlineRecordsAsTheRootReceivesThem();
    void unansweredLinHeaderPlaysAsTheTraceShowedIt();
    void endingsMatchInAnyCase_data();
    void endingsMatchInAnyCase();
    void startWithoutLogFails();
    void loadingAnotherLogReplacesTheReader();
    void ourLogToCsvPlays();
    void aLogWithNothingToPlayIsTold_data();
    void aLogWithNothingToPlayIsTold();

private:
    // The ending decides whether the worker takes the file at all, so it has to match the format
    // that writeLog is given.
    QString logPath(const QString &name, int format) const
    {
        return m_dir.filePath(name + QLatin1Char('.') + suffix(format));
    }
    static void addFormats()
    {
        QTest::addColumn<int>("format");
    }

    // Goes, with its files, when the test object does. Until then the logs of all rows lie side by
    // side, so names have to differ; where rows differ only in format, the ending sees to that.
    QTemporaryDir m_dir;
};

namespace {

// Ids count up from 0x100 in list order, so an id tells where a frame was given even if a writer
// moves it. Braces evaluate left to right, so id++ is done before the payload is built: frame
// 0x100 carries two bytes 0x01, the low byte of the next id.
QList<LogFrame> spaced(const QList<qint64> &times)
{
    QList<LogFrame> frames;
    quint32 id = 0x100;
    for (qint64 t : times)
        frames << LogFrame{t, id++, QByteArray(2, char(id))};
    return frames;
}

const char *formatName(int format)
{
    // The format is the index, so its enumerators must run from 0 to 3 in this order, and a new
    // format needs a name here.
    static const char *const names[] = {"ASC", "BLF", "BIN", "CSV"};
    return names[format];
}

} // namespace

// A frame is expected at tick 1 + (stamp - first stamp) / radix. Stamp 5003 after 5000 at radix 1
// gives 1 + 3 = 4, so the clock has to begin at the first stamp, not at zero; stamp 10 after 0 at
// radix 2 gives 1 + 10 / 2 = 6.
void ReplayWorkerTest::framesLeaveOnTheReplayClock_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("radix");
    QTest::addColumn<QList<qint64>>("stamps");
    // The tick (1 = the first after start) each frame leaves at.
    QTest::addColumn<QList<qint64>>("ticks");

    for (int format = Asc; format <= Csv; ++format) {
        const QByteArray f = formatName(format);
        QTest::newRow(f + ": first frame due at once")
            << format << 1 << QList<qint64>{5000, 5003} << QList<qint64>{1, 4};
        QTest::newRow(f + ": radix 1, 10 ms apart")
            << format << 1 << QList<qint64>{0, 10, 20} << QList<qint64>{1, 11, 21};
        QTest::newRow(f + ": radix 2, 10 ms apart")
            << format << 2 << QList<qint64>{0, 10, 20} << QList<qint64>{1, 6, 11};
        // Our writers put a frame stamped a little early in its place; a
        // CSV file keeps the order it was given.
        if (format == Csv) {
            // Frame 102 stands behind the frames stamped 104 and is reached only at tick 1 + 4 =
            // 5. It is overdue by then and leaves in the same step.
            QTest::newRow(f + ": equal stamps in one step, a lower one with them")
                << format << 1 << QList<qint64>{100, 104, 104, 104, 102}
                << QList<qint64>{1, 5, 5, 5, 5};
        } else {
            // In stamp order the frames are 100, 102, 104, 104, 104: the early one leaves at tick
            // 1 + 2 = 3 and the other three share tick 5.
            QTest::newRow(f + ": equal stamps in one step, a lower one in its place")
                << format << 1 << QList<qint64>{100, 104, 104, 104, 102}
                << QList<qint64>{1, 3, 5, 5, 5};
        }
    }
}

void ReplayWorkerTest::framesLeaveOnTheReplayClock()
{
    QFETCH(int, format);
    QFETCH(int, radix);
    QFETCH(QList<qint64>, stamps);
    QFETCH(QList<qint64>, ticks);

    // Row names hold colons, commas and spaces, which do not belong in a file name. With them
    // removed, "ASC: radix 1, 10 ms apart" gives clockASCradix110msapart, still different for each
    // row.
    const QString path = logPath(QStringLiteral("clock%1").arg(QTest::currentDataTag()).remove(QRegularExpression("\\W")), format);
    const QList<LogFrame> frames = spaced(stamps);
    QVERIFY(writeLog(path, format, frames));

    ReplayRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, frames.size()));
    QVERIFY(rig.setRadix(radix));
    QVERIFY(rig.setState(ReplayStart));
    // Three ticks more than the last frame needs, so that a frame handed out twice would show in
    // the comparisons below.
    QVERIFY(rig.tick(int(ticks.last()) + 3));
    QCOMPARE(rig.times(), ticks);
    // The frames in the order the file holds them.
    QList<LogFrame> inFile = frames;
    if (format != Csv) {
        // The sort must be stable, because frames with equal stamps keep the order they were
        // written in. Stamps 100, 104, 104, 104, 102 give the ids 0x100, 0x104, 0x101, 0x102,
        // 0x103.
        std::stable_sort(inFile.begin(), inFile.end(),
                         [](const LogFrame &a, const LogFrame &b) { return a.ms < b.ms; });
    }
    QList<quint32> ids;
    for (const LogFrame &f : inFile)
        ids << f.id;
    QCOMPARE(rig.ids(), ids);
}

// The rows for stop, end of log, online and offline come from here too, so a column added here
// reaches those tests as well.
void ReplayWorkerTest::pauseKeepsTheClock_data()
{
    QTest::addColumn<int>("format");
    for (int format = Asc; format <= Csv; ++format)
        QTest::newRow(formatName(format)) << format;
}

void ReplayWorkerTest::pauseKeepsTheClock()
{
    QFETCH(int, format);
    const QString path = logPath(QStringLiteral("pause"), format);
    QVERIFY(writeLog(path, format, spaced({0, 10, 20, 30})));

    ReplayRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, 4));
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(11));
    QCOMPARE(rig.times(), (QList<qint64>{1, 11}));
    const quint64 clock = rig.worker()->clock();

    QVERIFY(rig.setState(ReplayPause));
    // Fifty ticks are more than the 20 ms left in the log, so a clock that ran on during the pause
    // would bring out both remaining frames here.
    QVERIFY(rig.tick(50));
    QCOMPARE(rig.handed().size(), 2);
    QCOMPARE(rig.worker()->clock(), clock);

    // Nothing skipped: the third frame is 10 ms of replay time away.
    QVERIFY(rig.setState(ReplayStart));
    // The pause took ticks 12 to 61. Ten more ms of replay time put the third frame at tick 61 +
    // 10 = 71 and the fourth at 81, which is the last of these twenty ticks.
    QVERIFY(rig.tick(20));
    QCOMPARE(rig.times(), (QList<qint64>{1, 11, 71, 81}));
    QCOMPARE(rig.ids(), (QList<quint32>{0x100, 0x101, 0x102, 0x103}));
}

void ReplayWorkerTest::stopRestartsAtTheFirstFrame_data()
{
    pauseKeepsTheClock_data();
}

void ReplayWorkerTest::stopRestartsAtTheFirstFrame()
{
    QFETCH(int, format);
    const QString path = logPath(QStringLiteral("stop"), format);
    QVERIFY(writeLog(path, format, spaced({1000, 1010, 1020})));

    ReplayRig rig;
    QSignalSpy completed(rig.worker(), &XReplayWorker::resetFileCompleted);
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, 3));
    QVERIFY(rig.setState(ReplayStart));
    // Two of three frames are out, so the stop comes in the middle of the log and not at its end.
    QVERIFY(rig.tick(11));
    QCOMPARE(rig.ids(), (QList<quint32>{0x100, 0x101}));

    // Before this worked for BIN and CSV too, the stop waited for ever.
    QVERIFY(rig.setState(ReplayStop));
    // The state change alone does not mean that the file is back at its start; this signal does,
    // and the clock may be checked only after it.
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, WaitMs);
    // The clock rests on the first stamp. From zero the first frame would be a thousand ticks
    // away, far beyond the 25 given below.
    QCOMPARE(rig.worker()->clock(), quint64(1000));
    QVERIFY(rig.waitForReader(3));
    // Without this the two frames of the first run would stand in front of the second run's in the
    // lists.
    rig.forget();
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(25));
    QCOMPARE(rig.ids(), (QList<quint32>{0x100, 0x101, 0x102}));
    const qint64 first = rig.times().first();
    // Compared relative to the first frame's tick, so that the ticks spent before the restart do
    // not matter. The spacing must be that of the stamps, 10 ms each.
    QCOMPARE(rig.times(), (QList<qint64>{first, first + 10, first + 20}));
}

void ReplayWorkerTest::endOfLogStopsAndRewinds_data()
{
    pauseKeepsTheClock_data();
}

void ReplayWorkerTest::endOfLogStopsAndRewinds()
{
    QFETCH(int, format);
    const QString path = logPath(QStringLiteral("end"), format);
    QVERIFY(writeLog(path, format, spaced({0, 10})));

    ReplayRig rig;
    QSignalSpy completed(rig.worker(), &XReplayWorker::resetFileCompleted);
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, 2));
    QVERIFY(rig.setState(ReplayStart));
    // The stamps 0 and 10 fall on ticks 1 and 11, so the log is played out exactly here and the
    // worker has not yet noticed its end.
    QVERIFY(rig.tick(11));
    QCOMPARE(rig.handed().size(), 2);
    // The step after the last frame finds the list empty and the reader at
    // its end: the worker stops itself and has the reader rewind.
    QVERIFY(rig.tick(1));
    QCOMPARE(rig.worker()->state(), ReplayStop);
    QCOMPARE(completed.count(), 1);
    QVERIFY(rig.waitForReader(2));
    // The frames are loaded again by now, but a stopped worker hands none out: the log does not
    // loop by itself.
    QVERIFY(rig.tick(30));
    QCOMPARE(rig.handed().size(), 2);

    rig.forget();
    // A plain start is enough to play the log again, with no second load.
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(11));
    QCOMPARE(rig.ids(), (QList<quint32>{0x100, 0x101}));
}

void ReplayWorkerTest::onlineFramesAtTheSendPath_data()
{
    pauseKeepsTheClock_data();
}

void ReplayWorkerTest::onlineFramesAtTheSendPath()
{
    QFETCH(int, format);
    // CSV rows know no CAN FD.
    const bool fd = format != Csv;
    // The third frame is CAN FD with 12 bytes where the format can hold it, more than the 8 of a
    // classic frame. For CSV it becomes a classic frame of 8 bytes, so the same comparisons serve
    // every format. The second is marked as sent and lies on the other bus, to show that both
    // facts survive.
    const QList<LogFrame> frames = {
        {0, 0x123, QByteArray::fromHex("0102"), BusCan1, false, false},
        {1, 0x7FF, QByteArray::fromHex("aabbccdd"), BusCan2, true, false},
        {2, 0x456, QByteArray(fd ? 12 : 8, '\x5a'), BusCan1, false, fd},
    };
    const QString path = logPath(QStringLiteral("online"), format);
    QVERIFY(writeLog(path, format, frames));

    ReplayRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, frames.size()));
    // Set before the start, so that the very first frame already takes the online way.
    QVERIFY(rig.setOnline(true));
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(4));
    const QList<Handed> sent = rig.handed();
    QCOMPARE(sent.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        QCOMPARE(sent.at(i).bus, frames.at(i).bus);
        QCOMPARE(sent.at(i).id, frames.at(i).id);
        QCOMPARE(sent.at(i).data, frames.at(i).data);
        QCOMPARE(sent.at(i).fd, frames.at(i).fd);
        QCOMPARE(sent.at(i).tx, frames.at(i).tx);
        // Online frames come without a trace record; offline ones carry one, as the next test
        // checks.
        QVERIFY(!sent.at(i).record);
    }
}

void ReplayWorkerTest::offlineRecordsAsTheRootReceivesThem_data()
{
    pauseKeepsTheClock_data();
}

void ReplayWorkerTest::offlineRecordsAsTheRootReceivesThem()
{
    QFETCH(int, format);
    const QList<LogFrame> frames = {
        {1500, 0x123, QByteArray::fromHex("0102"), BusCan1, false, false},
        // No data bytes: a frame of the log all the same.
        {1501, 0x124, QByteArray(), BusCan1, false, false},
        {1502, 0x7FF, QByteArray::fromHex("aabbccdd"), BusCan2, true, false},
    };
    const QString path = logPath(QStringLiteral("offline"), format);
    QVERIFY(writeLog(path, format, frames));

    ReplayRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, frames.size()));
    // No setOnline here, so the frames come as records on the receive side.
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(4));
    const QList<Handed> routed = rig.handed();
    QCOMPARE(routed.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const LogFrame &f = frames.at(i);
        const Handed &h = routed.at(i);
        QVERIFY(h.record);
        // True even for the third frame, which the log marks as sent: frames are all received from
        // the replay, and the logged direction is kept apart in tx.
        QVERIFY(h.rx);
        QCOMPARE(h.bus, f.bus);
        QCOMPARE(h.id, f.id);
        QCOMPARE(h.data, f.data);
        QCOMPARE(h.tx, f.tx);
        QCOMPARE(h.record->channelText(), busName(f.bus));
        QCOMPARE(h.record->dirText(), QString(f.tx ? "Tx" : "Rx"));
        // The record shows the time of the log, not that of the replay: 1501 % 1000 padded to
        // three digits gives "1.501". The leading 1 is fixed, so the stamps above have to stay
        // between 1000 and 1999 ms.
        QCOMPARE(h.record->timeText(), QStringLiteral("1.%1").arg(f.ms % 1000, 3, 10, QLatin1Char('0')));
        QCOMPARE(h.record->infoText(), QStringLiteral("Success"));
    }
}

// A LIN log with answered frames and one of our headers that no slave
// answered: the header comes back sent by us, without data, not answered.
void ReplayWorkerTest::unansweredLinHeaderPlaysAsTheTraceShowedIt()
{
    const QString path = m_dir.filePath(QStringLiteral("lin.blf"));
    {
        // The inner block ends the writer before the load, so that the file is complete when the
        // reader opens it.
        LINBlfLogerWriter writer(path, 0, 0);
        for (const FrameDataPtr &r : LogTest::linTrafficWithUnansweredHeader())
            writer.write(r.data());
    }
    ReplayRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, 3));
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(300));
    const QList<Handed> routed = rig.handed();
    QCOMPARE(routed.size(), 3);
    QStringList dirs, lengths, infos;
    for (const Handed &h : routed) {
        dirs << h.record->dirText();
        lengths << h.record->lengthText();
        infos << h.record->infoText();
    }
    QCOMPARE(dirs, (QStringList{"Rx", "Tx", "Tx"}));
    // The middle entry is the unanswered header: length 0, between two answered frames of two
    // bytes.
    QCOMPARE(lengths, (QStringList{"2", "0", "2"}));
    QCOMPARE(infos, (QStringList{"Success", "SlaveNotResponding", "Success"}));
    QCOMPARE(routed.at(1).record->idText(), QStringLiteral("0x10"));
    // The status itself has to survive the log, not only the text made from it.
    QCOMPARE(int(routed.at(1).record->status), int(LinSlaveNotResponding));
}

void ReplayWorkerTest::endingsMatchInAnyCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("read");
    QTest::newRow("upperCase") << "LOG.ASC" << true;
    QTest::newRow("mixedCase") << "Log.Asc" << true;
    QTest::newRow("unknownEnding") << "log.txt" << false;
}

// A log is read whatever the case of its ending; a name without a known
// ending is refused when it arrives, and a start then asks for a log.
void ReplayWorkerTest::endingsMatchInAnyCase()
{
    QFETCH(QString, name);
    QFETCH(bool, read);
    const QString path = m_dir.filePath(name);
    // The content is ASC in every row, log.txt included, so only the name can be the cause of a
    // refusal.
    QVERIFY(writeLog(path, Asc, spaced({0, 1})));
    ReplayRig rig;
    QSignalSpy failed(rig.worker(), &XReplayWorker::replayFail);
    QSignalSpy refused(rig.worker(), &XReplayWorker::replayLogFailed);
    QVERIFY(rig.start());
    XReplayWorker *worker = rig.worker();
    if (read) {
        QVERIFY(rig.load(path, 2));
        QVERIFY(rig.setState(ReplayStart));
        QVERIFY(rig.tick(5));
        QCOMPARE(rig.ids(), (QList<quint32>{0x100, 0x101}));
        QCOMPARE(refused.count(), 0);
        return;
    }
    ReplayFilter *filter = rig.filter();
    // Posted by hand because here the refusal is the event to wait for, not a number of loaded
    // frames.
    QVERIFY(rig.post([worker, path, filter] { worker->loadFramesFromFile(path, filter, 1); },
                     [&refused] { return refused.count() > 0; }));
    QVERIFY2(refused.at(0).at(1).toString().contains(path), qPrintable(refused.at(0).at(1).toString()));
    // A refused name leaves neither a reader nor a file name behind, which is why the start below
    // fails as if no load had been tried.
    QVERIFY(!worker->parser());
    QCOMPARE(worker->fileName(), QString());
    QVERIFY(rig.post([worker] { worker->setReplayState(ReplayStart); },
                     [&failed] { return failed.count() > 0; }));
    QCOMPARE(worker->state(), ReplayStop);
    QCOMPARE(rig.handed().size(), 0);
}

void ReplayWorkerTest::startWithoutLogFails()
{
    ReplayRig rig;
    QSignalSpy failed(rig.worker(), &XReplayWorker::replayFail);
    QVERIFY(rig.start());
    XReplayWorker *worker = rig.worker();
    QVERIFY(rig.post([worker] { worker->setReplayState(ReplayStart); },
                     [&failed] { return failed.count() > 0; }));
    // One failed start gives one signal, and the state stays at stop.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(worker->state(), ReplayStop);
}

void ReplayWorkerTest::loadingAnotherLogReplacesTheReader()
{
    const QString first = logPath(QStringLiteral("first"), Bin);
    const QString second = logPath(QStringLiteral("second"), Csv);
    QVERIFY(writeLog(first, Bin, spaced({0, 10, 20})));
    QList<LogFrame> other = spaced({7, 8});
    // Ids that the first log does not use, so that each frame handed out shows which log it came
    // from.
    other[0].id = 0x42;
    other[1].id = 0x43;
    QVERIFY(writeLog(second, Csv, other));

    ReplayRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.load(first, 3));
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(1));
    QCOMPARE(rig.ids(), (QList<quint32>{0x100}));
    QVERIFY(rig.load(second, 2));
    // No second start is given: the replay goes on with the new log. Its first stamp is 7, which
    // three ticks would not reach on the first log's clock, so the clock has to move to the new
    // log as well. Frames 0x101 and 0x102 must not appear.
    QVERIFY(rig.tick(3));
    QCOMPARE(rig.ids(), (QList<quint32>{0x100, 0x42, 0x43}));
}

// A CSV file written by our log-to-CSV plays its frames, each of its kind;
// the signal rows between them are passed over.
void ReplayWorkerTest::ourLogToCsvPlays()
{
    const QString bin = logPath(QStringLiteral("converted"), Bin);
    // One frame of each kind: standard, extended and sent on the second bus, CAN FD with 12 bytes,
    // and one without data.
    QList<LogFrame> frames = {
        {1000, 0x123, QByteArray::fromHex("0102"), BusCan1, false, false},
        {1010, 0x18FEF100, QByteArray::fromHex("aabbcc"), BusCan2, true, false},
        {1020, 0x1AB, QByteArray(12, '\x5A'), BusCan1, false, true},
        {1030, 0x7A, QByteArray(), BusCan1, false, false},
    };
    QVERIFY(writeLog(bin, Bin, frames));
    ConvertorWorker converter(nullptr);
    QSignalSpy converted(&converter, &ConvertorWorker::sigWorkerFinished);
    converter.setInputLogName(bin);
    // Runs in this thread, so the finished signal can be checked straight after the call without
    // waiting.
    converter.convert();
    QCOMPARE(converted.size(), 1);
    QCOMPARE(converted.at(0).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    const QString csv = LogCsvRows::outputPath(bin);

    ReplayRig rig;
    QSignalSpy told(rig.worker(), &XReplayWorker::replayLogFailed);
    QVERIFY(rig.start());
    // Only the four frames count as loaded, whatever number of signal rows the file holds.
    QVERIFY(rig.load(csv, frames.size()));
    QVERIFY(rig.setState(ReplayStart));
    QVERIFY(rig.tick(40));
    const QList<Handed> routed = rig.handed();
    QCOMPARE(routed.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const LogFrame &f = frames.at(i);
        const Handed &h = routed.at(i);
        QCOMPARE(h.id, f.id);
        QCOMPARE(h.bus, f.bus);
        QCOMPARE(h.data, f.data);
        QCOMPARE(h.fd, f.fd);
        QCOMPARE(h.tx, f.tx);
        // 0x7FF is the highest 11-bit id, so of these frames only 0x18FEF100 is extended.
        QCOMPARE(h.record->frame->isExtended(), f.id > 0x7FF);
        QCOMPARE(h.record->time, qint64(f.ms));
    }
    QCOMPARE(told.size(), 0);
}

void ReplayWorkerTest::aLogWithNothingToPlayIsTold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty CSV") << "empty.csv" << QByteArray() << false << "holds no frames";
    QByteArray other = "time;id;data\n";
    for (int i = 0; i < 40; ++i)
        other += "1.0;123;01 02\n";
    QTest::newRow("CSV of another layout")
        << "other.csv" << other << false << "is a frame the replay reads";
    // Header lines count among the lines read, hence 3 for this text.
    QTest::newRow("ASC without frame lines")
        << "text.asc" << QByteArray("date Mon Dec 14\nbase hex\nthis is no frame\n") << false
        << "None of the 3 line(s) or record(s)";
    // The line is a good frame, so only the filter can leave the log empty.
    QTest::newRow("every frame filtered out")
        << "filtered.asc" << QByteArray(" 1.000000 1  123             Rx   d 1 01\n") << true
        << "The replay filter leaves out every frame";
}

// Instead of a replay that runs and plays nothing.
void ReplayWorkerTest::aLogWithNothingToPlayIsTold()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, filtered);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes QFile's buffer, so the reader finds the whole content.
    file.close();

    ReplayRig rig;
    if (filtered) {
        rig.filter()->setExclude(false); // include mode with empty sets: nothing passes
    }
    QSignalSpy told(rig.worker(), &XReplayWorker::replayLogFailed);
    QVERIFY(rig.start());
    QVERIFY(rig.load(path, 0));
    // The reader's news reaches the worker's thread at its next wake.
    QElapsedTimer waited;
    waited.start();
    // Each empty job is there only to wake the worker's thread. The time limit keeps a missing
    // message from hanging the test; the count below then fails instead.
    while (told.isEmpty() && waited.elapsed() < WaitMs)
        QVERIFY(rig.post([] {}, [&told] { return !told.isEmpty(); }));
    QCOMPARE(told.size(), 1);
    const QString text = told.at(0).at(1).toString();
    // The message has to say that nothing plays, why, and for which file.
    QVERIFY2(text.contains(QStringLiteral("nothing to play")) && text.contains(reason)
                 && text.contains(path),
             qPrintable(text));
}

CORVANE_TEST_CLASS(ReplayWorkerTest);
#include "tst_replayworker.moc"
