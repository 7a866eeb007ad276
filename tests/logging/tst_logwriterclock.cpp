// A log's writer against the clock: several time sources (the device's
// stamps, the program's own frames, a replay entering records at the present
// moment) feed it, some fall silent, some come late (a link that held the
// device's frames, a thread behind), and the program may be held up. The
// world is played on a simulated clock, with the flush ticker's flushes each
// interval of it; a kill at any moment leaves what the last flush handed to
// the file, and that must lack no record handed to the writer more than a
// second of the program's running before.
#include "testregistry.h"

#include <logging/logflushticker.h>
#include <logging/logwriter.h>
#include <project/framedata.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kMs = 1000000;
constexpr qint64 kFlushStepMs = LogFlushTicker::kIntervalMs;
// What a kill may cost: the records handed to the writer in the last second.
constexpr qint64 kMayLackMs = 1000;
// A device frame reaches the writer this long after its time.
constexpr qint64 kLinkMs = 1;
// Longer than any thread of a row stands still.
constexpr qint64 kLongestStallMs = 5000;

// What the writer made of each record: its place in the world's records and
// the time the file gives it; what the last flush handed to the file.
class TracedWriter : public LogWriter
{
public:
    explicit TracedWriter(const QString &path) : LogWriter(path, 0, 0) {}
    ~TracedWriter() override { close(); }

    struct Written
    {
        int index;
        qint64 ns;
    };
    QVector<Written> written;
    // Records of written the file holds: all of them after a flush.
    int reached = 0;

    void write(FrameData *record) override
    {
        const Written made{int(record->id), fileTimeNs(record->time * kMs, *record)};
        holdRecord(made.ns, reinterpret_cast<const char *>(&made), int(sizeof made), 0);
    }

protected:
    void writeHeld(const char *bytes, int size, quint64) override
    {
        Written made;
        QCOMPARE(size, int(sizeof made));
        std::memcpy(&made, bytes, sizeof made);
        written.append(made);
    }
};

struct Record
{
    char source;      // 'd' the device, 'p' the program, 'r' a replay
    qint64 ownMs;     // the time it stands at when on time
    qint64 arrivedMs; // when it reaches the program
    qint64 handedMs;  // when it reaches the writer
};

// The world of a row: "d0-1000/10" device frames stamped 0 to 1000 ms, one
// each 10 ms ("p" the program's frames, "r" replayed records, both entered at
// their time); "H8000-11000" the program held up (nothing reaches the
// writer, no flush; records meanwhile come at its end: the device's with
// their stamps, the program and the replay make none); "L5000-8000" the
// link holds the device's frames and lets them go at twice their pace;
// "T5000-5800" the thread that hands the device's and the program's frames
// on stands still, and says how long its oldest frame has waited.
struct World
{
    QList<Record> records;
    QList<QPair<qint64, qint64>> holdUps;
    qint64 endMs = 0;
};

// How long the program has run up to ms: a held-up program writes nothing,
// and a kill meanwhile finds what it had written when it stopped.
qint64 runningMs(const World &world, qint64 ms)
{
    qint64 running = ms;
    for (const auto &holdUp : world.holdUps)
        running -= qBound<qint64>(0, ms - holdUp.first, holdUp.second - holdUp.first);
    return running;
}

bool heldUpAt(const World &world, qint64 ms, qint64 *endMs = nullptr)
{
    for (const auto &holdUp : world.holdUps) {
        if (ms > holdUp.first && ms < holdUp.second) {
            if (endMs)
                *endMs = holdUp.second;
            return true;
        }
    }
    return false;
}

World makeWorld(const QString &text)
{
    World world;
    QList<QPair<qint64, qint64>> linkHolds;
    QList<QPair<qint64, qint64>> lateThreads;
    QList<QStringList> streams;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.mid(1).split(QRegularExpression(QStringLiteral("[-/]")));
        const QPair<qint64, qint64> span{parts.value(0).toLongLong(), parts.value(1).toLongLong()};
        switch (token.at(0).toLatin1()) {
        case 'H':
            world.holdUps << span;
            break;
        case 'L':
            linkHolds << span;
            break;
        case 'T':
            lateThreads << span;
            break;
        default:
            streams << (QStringList{token.left(1)} + parts);
        }
    }
    for (const QStringList &stream : qAsConst(streams)) {
        const char source = stream.at(0).at(0).toLatin1();
        for (qint64 ms = stream.at(1).toLongLong(); ms <= stream.at(2).toLongLong(); ms += stream.at(3).toLongLong()) {
            qint64 arrived = ms;
            if (source == 'd') {
                arrived = ms + kLinkMs;
                for (const auto &hold : qAsConst(linkHolds)) {
                    if (ms >= hold.first)
                        arrived = qMax(arrived, hold.second + (ms - hold.first) / 2);
                }
            }
            qint64 resumed = 0;
            if (heldUpAt(world, arrived, &resumed)) {
                if (source != 'd')
                    continue;
                arrived = resumed;
            }
            qint64 handed = arrived;
            for (const auto &late : qAsConst(lateThreads)) {
                if (source != 'r' && handed >= late.first && handed < late.second)
                    handed = late.second;
            }
            world.records.append({source, ms, arrived, handed});
            world.endMs = qMax(world.endMs, handed);
        }
    }
    std::stable_sort(world.records.begin(), world.records.end(),
                     [](const Record &a, const Record &b) { return a.handedMs < b.handedMs; });
    return world;
}

FrameDataPtr makeRecord(const Record &r, int index)
{
    auto record = FrameDataPtr::create(QByteArray());
    record->id = quint32(index);
    record->time = r.ownMs;
    record->timeLineStartMs = 1778000000000;
    if (r.source == 'r') {
        record->time = 600000 + r.ownMs; // the replayed log's own time
        record->enteredTimeLine = 1;
        record->enteredTime = r.ownMs;
    } else {
        record->timeLine = 1;
        if (r.source == 'p') {
            record->enteredTimeLine = 1;
            record->enteredTime = r.ownMs;
        }
    }
    return record;
}

} // namespace

class LogWriterClockTest : public QObject
{
    Q_OBJECT

private slots:
    void eachSourceIsWrittenAtItsTimesAndAKillLacksAtMostASecond_data();
    void eachSourceIsWrittenAtItsTimesAndAKillLacksAtMostASecond();
};

void LogWriterClockTest::eachSourceIsWrittenAtItsTimesAndAKillLacksAtMostASecond_data()
{
    QTest::addColumn<QString>("world");
    // Records that came more than the window after their time may stand
    // late (at the time written before them); all others stand at their own.
    QTest::addColumn<bool>("lateMayStandLate");

    QTest::newRow("a silent bus beside a replay across a hold-up")
        << QStringLiteral("d0-1000/100 r1000-20000/10 H8000-11000") << false;
    QTest::newRow("a bus that falls silent during a hold-up, beside a replay")
        << QStringLiteral("d0-9000/10 r0-20000/10 H8000-11000") << false;
    QTest::newRow("a replay that ended, then a hold-up")
        << QStringLiteral("r0-2000/10 d0-20000/10 H10000-11200") << false;
    QTest::newRow("the generator switched off, then a hold-up")
        << QStringLiteral("p0-3000/20 d0-20000/10 H15000-16200") << false;
    QTest::newRow("a replay that ends during a hold-up")
        << QStringLiteral("r0-9000/10 d0-20000/10 H8000-11000") << false;
    QTest::newRow("a source catching up after a link hold")
        << QStringLiteral("d0-30000/10 r0-30000/10 L5000-10000") << true;
    QTest::newRow("a device-only log catching up after a link hold")
        << QStringLiteral("d0-30000/10 L5000-10000") << false;
    QTest::newRow("a source whose thread is late without a hold-up")
        << QStringLiteral("d0-20000/10 r0-20000/10 T5000-5800 T9000-9300") << false;
    QTest::newRow("the program's frames on a thread that is late")
        << QStringLiteral("p0-20000/20 d0-20000/10 r0-20000/10 T5000-5800") << false;
    // Ten minutes at a thousand frames a second, a replay that ended early.
    QTest::newRow("ten minutes at 1000 frames a second, a 1 s hold-up")
        << QStringLiteral("r0-1000/10 d0-600000/1 H300000-301000") << false;
}

void LogWriterClockTest::eachSourceIsWrittenAtItsTimesAndAKillLacksAtMostASecond()
{
    QFETCH(QString, world);
    QFETCH(bool, lateMayStandLate);
    const World w = makeWorld(world);
    QTemporaryDir dir;
    TracedWriter writer(dir.filePath(QStringLiteral("clock.log")));
    QVERIFY(writer.start());

    QVector<bool> inFile(w.records.size(), false);
    // Records handed before this one are all in the file.
    int checked = 0;
    QVector<int> handedOrder; // indices in the order they were handed
    // A kill now keeps what the last flush handed to the file.
    int marked = 0; // records of writer.written marked in inFile
    auto killAt = [&](qint64 nowMs) {
        for (; marked < writer.reached; ++marked)
            inFile[writer.written[marked].index] = true;
        while (checked < handedOrder.size()
               && runningMs(w, w.records[handedOrder[checked]].handedMs) <= runningMs(w, nowMs) - kMayLackMs) {
            const Record &r = w.records[handedOrder[checked]];
            if (!inFile[handedOrder[checked]]) {
                QFAIL(qPrintable(QStringLiteral("a kill at %1 ms lacks %2%3, handed at %4 ms")
                                     .arg(nowMs)
                                     .arg(QLatin1Char(r.source))
                                     .arg(r.ownMs)
                                     .arg(r.handedMs)));
            }
            ++checked;
        }
    };

    int next = 0;
    for (qint64 flushMs = kFlushStepMs;; flushMs += kFlushStepMs) {
        // The records that come before this flush, unless the program is
        // held up then: its first flush after comes first.
        if (heldUpAt(w, flushMs))
            continue;
        while (next < w.records.size() && w.records[next].handedMs < flushMs) {
            writer.write(makeRecord(w.records[next], next).data());
            handedOrder << next;
            ++next;
        }
        killAt(flushMs);
        if (QTest::currentTestFailed())
            return;
        if (next == w.records.size())
            break;
        // How long the oldest frame that reached the program has waited
        // for its thread.
        qint64 lagMs = 0;
        for (int i = next; i < w.records.size() && w.records[i].handedMs < flushMs + kLongestStallMs; ++i) {
            const Record &r = w.records[i];
            if (r.arrivedMs < flushMs)
                lagMs = qMax(lagMs, flushMs - r.arrivedMs);
        }
        writer.flush(flushMs * kMs, lagMs * kMs);
        // Only what a flush hands on counts: the writer's own hand-overs
        // between flushes follow the real clock, not the world's.
        writer.reached = writer.written.size();
    }
    writer.close();

    // Every record once, the file never going back, each at its own time
    // unless it came late.
    QCOMPARE(writer.written.size(), w.records.size());
    QVector<bool> seen(w.records.size(), false);
    qint64 before = 0;
    int late = 0;
    for (const TracedWriter::Written &made : qAsConst(writer.written)) {
        QVERIFY(!seen[made.index]);
        seen[made.index] = true;
        const Record &r = w.records[made.index];
        QVERIFY2(made.ns >= before, qPrintable(QStringLiteral("back from %1 to %2 ns").arg(before).arg(made.ns)));
        before = made.ns;
        if (made.ns == r.ownMs * kMs)
            continue;
        ++late;
        const bool cameLate = r.handedMs - r.ownMs > LogWriter::holdWindowNs / kMs;
        QVERIFY2(lateMayStandLate && cameLate && made.ns > r.ownMs * kMs,
                 qPrintable(QStringLiteral("%1%2, handed at %3 ms, written at %4 ms")
                                .arg(QLatin1Char(r.source))
                                .arg(r.ownMs)
                                .arg(r.handedMs)
                                .arg(double(made.ns) / kMs)));
    }
    QCOMPARE(writer.lateRecords(), quint64(late));
}

CORVANE_TEST_CLASS(LogWriterClockTest);
#include "tst_logwriterclock.moc"
