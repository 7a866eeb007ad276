// A log fed by frames of several time sources: the device's stamps, the
// frames the program makes itself and records a replay enters at the
// present moment. Each source keeps its own order, but one may run far
// ahead of another (after a hold-up, or with the receive path behind the
// PC's clock): the writer holds a record until every source still writing
// has passed it, and counts a record late only when it stands at a time not
// its own.
#include "loggedtraffic.h"
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/logflushticker.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

namespace {

// The replayed log's own times, far from the measurement's: a record
// written at one of them was not written at the moment it entered.
constexpr qint64 kReplayOwnMs = 600000;
constexpr qint64 kFlushStepNs = qint64(LogFlushTicker::kIntervalMs) * 1000000;
// Longer than any flush interval: the program was stopped.
constexpr qint64 kHoldUpNs = 8000000000;

// "d0-1000/10": device frames stamped 0 to 1000 ms, one each 10 ms; "d5":
// one at 5 ms. "p" the program's own frames, "r" replayed records entered
// at those times; upper case ("D0-1000/10") as they come in time, with a
// flush of the ticker each interval of frame time. "dr0-1000/10+700"
// alternates a device frame with a replayed record entered 700 ms after it.
// "f" a flush of the ticker, an interval after the one before; "h" the
// program held up; "=n" the file holds n frames now.
QStringList run(const char *tokens)
{
    return QString::fromLatin1(tokens).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

struct Sent
{
    char source;
    qint64 ms; // the time it stands at when on time
};

FrameDataPtr sourceRecord(char source, qint64 ms, quint32 id)
{
    const qint64 own = source == 'r' ? kReplayOwnMs + ms : ms;
    FrameDataPtr r = can(id, QByteArray(8, char(id)), QString::number(double(own) / 1000.0, 'f', 3));
    r->time = own;
    r->timeLineStartMs = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)).toMSecsSinceEpoch();
    if (source == 'r') {
        r->enteredTimeLine = 1;
        r->enteredTime = ms;
    } else {
        r->timeLine = 1;
        if (source == 'p') {
            r->enteredTimeLine = 1;
            r->enteredTime = ms;
        }
    }
    return r;
}

} // namespace

class LogWriterSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyRecordStandsAtItsOwnTime_data();
    void everyRecordStandsAtItsOwnTime();
};

void LogWriterSourcesTest::everyRecordStandsAtItsOwnTime_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("late"); // records that stand at a time not their own

    // The program held up 8 s: the replay enters records at the present
    // moment while the device's frames that waited in the link come with
    // their stamps from before.
    QTest::newRow("a replay ahead after a hold-up keeps the device's frames waiting")
        << run("d0-1000/10 r1000 f h r9000-9300/10 f d1010-3000/10 r9310-9400/10") << 0;
    QTest::newRow("the program's frames ahead after a hold-up keep the device's waiting")
        << run("d0-1000/10 p1000 h p9000-9300/10 f d1010-3000/10") << 0;
    // Load alone: the receive path 700 ms behind the PC's clock.
    QTest::newRow("a receive path behind the replay's clock")
        << run("dr0-3000/10+700 f dr3010-4000/10+700") << 0;
    // The flush after a hold-up finds frames held that a few ms earlier
    // ones, still in the link, belong before.
    QTest::newRow("the flush after a hold-up releases nothing early")
        << run("d0-1000/10 f h f d995 d1010-1500/10 d1003") << 0;
    QTest::newRow("flushes after a hold-up wait for the frames that waited")
        << run("d0-1000/10 f h f f f d995 d1010-1500/10") << 0;
    // A silent source goes on as the clock goes on: it holds the others no
    // longer than its own records, and is late only where its record comes
    // after later ones were written.
    QTest::newRow("a silent replay does not hold the device's frames")
        << run("r100 D0-2000/10 f =161") << 0;
    QTest::newRow("a replay back from silence, after later frames were written")
        << run("r100 D0-2000/10 f r200") << 1;
    QTest::newRow("a replay back from silence, within the window")
        << run("r100 D0-2000/10 f r1600") << 0;
    QTest::newRow("a silent source's frames are written as the clock goes on")
        << run("d0-1000/10 f =51 f =63 f f f =101") << 0;
    QTest::newRow("a silent bus beside a replay, and its frame after")
        << run("d0-1000/10 f R1000-2000/10 f d1100") << 1;
    // One source alone: held for the window, no longer.
    QTest::newRow("one source, a frame 400 ms back") << run("d0-1000/10 d600") << 0;
    QTest::newRow("one source, a frame 600 ms back") << run("d0-1000/10 d400") << 1;
}

void LogWriterSourcesTest::everyRecordStandsAtItsOwnTime()
{
    QFETCH(QStringList, steps);
    QFETCH(int, late);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sources.asc"));
    CANASCLogWriter writer(path, 0, 0);
    QVERIFY(writer.start());

    // The id of a frame is its place in sent.
    QList<Sent> sent;
    auto send = [&](char source, qint64 ms) {
        const quint32 id = quint32(sent.size());
        sent.append({source, ms});
        writer.write(sourceRecord(source, ms, id).data());
    };
    qint64 clockNs = 0;
    auto flush = [&] {
        clockNs += kFlushStepNs;
        writer.flush(clockNs);
    };
    for (const QString &step : qAsConst(steps)) {
        const char kind = step.at(0).toLatin1();
        if (kind == 'f') {
            flush();
        } else if (kind == 'h') {
            clockNs += kHoldUpNs;
        } else if (kind == '=') {
            QCOMPARE(LogRead::readAll(LogRead::Asc, path).size(), step.mid(1).toInt());
        } else if (step.at(1).isLetter()) {
            // "dr<from>-<to>/<step>+<ahead>"
            const QStringList parts = step.mid(2).split(QRegularExpression(QStringLiteral("[-/+]")));
            QCOMPARE(parts.size(), 4);
            for (qint64 ms = parts[0].toLongLong(); ms <= parts[1].toLongLong(); ms += parts[2].toLongLong()) {
                send(kind, ms);
                send(step.at(1).toLatin1(), ms + parts[3].toLongLong());
            }
        } else {
            const QStringList parts = step.mid(1).split(QRegularExpression(QStringLiteral("[-/]")));
            if (parts.size() == 1) {
                send(kind, parts[0].toLongLong());
                continue;
            }
            QCOMPARE(parts.size(), 3);
            const bool paced = QChar::fromLatin1(kind).isUpper();
            qint64 nextFlushMs = parts[0].toLongLong() + LogFlushTicker::kIntervalMs;
            for (qint64 ms = parts[0].toLongLong(); ms <= parts[1].toLongLong(); ms += parts[2].toLongLong()) {
                if (paced && ms >= nextFlushMs) {
                    flush();
                    nextFlushMs += LogFlushTicker::kIntervalMs;
                }
                send(char(QChar::fromLatin1(kind).toLower().toLatin1()), ms);
            }
        }
    }
    writer.close();

    // Every frame once, in time order; each at its own time but the late
    // ones, which stand at the time written before them.
    const QList<XFrameData> frames = LogRead::readAll(LogRead::Asc, path);
    QCOMPARE(frames.size(), sent.size());
    QSet<quint32> seen;
    int moved = 0;
    qint64 before = 0;
    for (const XFrameData &frame : frames) {
        const quint32 id = frame.id() & 0x1FFFFFFF;
        QVERIFY(id < quint32(sent.size()) && !seen.contains(id));
        seen.insert(id);
        const qint64 at = frame.timestamp();
        QVERIFY2(at >= before, qPrintable(QStringLiteral("back from %1 to %2 ms").arg(before).arg(at)));
        if (at != sent[int(id)].ms) {
            QVERIFY2(at == before && at > sent[int(id)].ms,
                     qPrintable(QStringLiteral("%1%2 written at %3 ms")
                                    .arg(QLatin1Char(sent[int(id)].source))
                                    .arg(sent[int(id)].ms)
                                    .arg(at)));
            ++moved;
        }
        before = at;
    }
    QCOMPARE(moved, late);
    QCOMPARE(writer.lateRecords(), quint64(late));
}

CORVANE_TEST_CLASS(LogWriterSourcesTest);
#include "tst_logwritersources.moc"
