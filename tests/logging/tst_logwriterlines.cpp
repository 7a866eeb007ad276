// A log across a Stop and a Start: the records of the measurement before
// stand before the next one's, at their own times, also where the receive
// path held some of them while a replay already entered the next
// measurement; every log agrees on where the next begins.
#include "loggedtraffic.h"
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

using namespace LogTest;

namespace {

// The replayed log's own times, far from the measurement's.
constexpr qint64 kReplayOwnMs = 600000;
constexpr qint64 kLineStartsApartMs = 81600;

enum class Format { Asc, Blf, Bin };

// "2d0-80000/1000": device frames of line 2 stamped 0 to 80 s, a second
// apart; "3r10": a replayed record entering line 3 at 10 ms; "=t" after a
// record: the file holds it at t ms (else at its own time).
struct Step
{
    int line;
    char source;
    qint64 ms;
    qint64 expectedMs;
};

QVector<Step> stepsOf(const QString &text)
{
    QVector<Step> steps;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int line = token.at(0).digitValue();
        const char source = token.at(1).toLatin1();
        const QStringList atAndExpected = token.mid(2).split(QLatin1Char('='));
        const QStringList range = atAndExpected.at(0).split(QRegularExpression(QStringLiteral("[-/]")));
        if (range.size() == 3) {
            for (qint64 ms = range[0].toLongLong(); ms <= range[1].toLongLong(); ms += range[2].toLongLong())
                steps.append({line, source, ms, ms});
            continue;
        }
        const qint64 ms = range[0].toLongLong();
        steps.append({line, source, ms, atAndExpected.size() > 1 ? atAndExpected[1].toLongLong() : ms});
    }
    return steps;
}

QDateTime lineTwoStart()
{
    return QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
}

FrameDataPtr lineRecord(const Step &step, quint32 id)
{
    const qint64 own = step.source == 'r' ? kReplayOwnMs + step.ms : step.ms;
    FrameDataPtr r = can(id, QByteArray(8, char(id)), QString::number(double(own) / 1000.0, 'f', 3),
                         false, BusCan2);
    r->time = own;
    // Each line dated by its own start: line 3 began 81.6 s after line 2
    // (Stop after 81 s, Start 0.6 s later).
    r->timeLineStartMs = lineTwoStart().toMSecsSinceEpoch() + (step.line - 2) * kLineStartsApartMs;
    if (step.source == 'r') {
        r->enteredTimeLine = quint8(step.line);
        r->enteredTime = step.ms;
    } else {
        r->timeLine = quint8(step.line);
    }
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Format)

class LogWriterLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void recordsOfTheLineBeforeKeepItsTimes_data();
    void recordsOfTheLineBeforeKeepItsTimes();
};

void LogWriterLinesTest::recordsOfTheLineBeforeKeepItsTimes_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("steps");

    struct Case
    {
        const char *name;
        const char *steps;
    };
    // Line 3 begins where its date puts it after line 2's (81.6 s) in
    // every log, whichever line's records reached the log first: as in the
    // all-bus log that took line 2's records before any of line 3, and in
    // a log whose last record of line 2 came earlier.
    const Case cases[] = {
        {"lines in order", "2d0-80000/1000 2d80500 2d81000 3d100=81700 3d200=81800"},
        {"the line before's last record earlier", "2d0-80000/1000 3d100=81700 3d200=81800"},
        {"a replay enters the next line while the line before's records are held",
         "2d0-80000/1000 3r0=81600 2d80500 2d81000 3d100=81700 3d200=81800"},
        {"a replay and the held records alternate",
         "2d0-80000/1000 3r0=81600 2d80500 3r10=81610 2d81000 3r20=81620 2d81000 3d100=81700"
         " 3r120=81720 3d200=81800"},
        {"a replay alone in the next line, then the held records",
         "2d0-80000/1000 3r0=81600 3r50=81650 2d80500 2d81000 3r1000=82600"},
        // A wall clock set back between the starts: the next line goes on
        // after the latest time given, never back.
        {"the line before ran past the next one's date", "2d0-83000/1000 3d100=83100 3d200=83200"},
    };
    const std::pair<Format, const char *> formats[] = {
        {Format::Asc, "ASC"}, {Format::Blf, "BLF"}, {Format::Bin, "BIN"}};
    for (const auto &format : formats) {
        for (const Case &c : cases)
            QTest::addRow("%s, %s", format.second, c.name) << format.first << QString::fromLatin1(c.steps);
    }
}

void LogWriterLinesTest::recordsOfTheLineBeforeKeepItsTimes()
{
    QFETCH(Format, format);
    QFETCH(QString, steps);
    QTemporaryDir dir;
    const LogRead::Kind kind = format == Format::Asc   ? LogRead::Asc
                               : format == Format::Blf ? LogRead::Blf
                                                       : LogRead::Bin;
    const QString path = dir.filePath(format == Format::Asc   ? QStringLiteral("can2.asc")
                                      : format == Format::Blf ? QStringLiteral("can2.blf")
                                                              : QStringLiteral("can2.bin"));
    std::unique_ptr<LogWriter> writer;
    if (format == Format::Asc)
        writer = std::make_unique<CANASCLogWriter>(path, 0, 0);
    else if (format == Format::Blf)
        writer = std::make_unique<CANBlfLogWritter>(path, 0, 0);
    else
        writer = std::make_unique<BINLogWriter>(path, 0, 0);
    QVERIFY(writer->start());
    const QVector<Step> sent = stepsOf(steps);
    for (int i = 0; i < sent.size(); ++i)
        writer->write(lineRecord(sent[i], quint32(i)).data());
    writer->close();

    // Every record once, each at the time expected, and the file never
    // going back.
    const QList<XFrameData> frames = LogRead::readAll(kind, path);
    QCOMPARE(frames.size(), sent.size());
    QSet<quint32> seen;
    qint64 before = 0;
    for (const XFrameData &frame : frames) {
        const quint32 id = frame.id() & 0x1FFFFFFF;
        QVERIFY(id < quint32(sent.size()) && !seen.contains(id));
        seen.insert(id);
        const Step &step = sent[int(id)];
        const qint64 at = frame.timestamp();
        QVERIFY2(at >= before, qPrintable(QStringLiteral("back from %1 to %2 ms").arg(before).arg(at)));
        QVERIFY2(at == step.expectedMs, qPrintable(QStringLiteral("line %1 %2%3 written at %4 ms, not %5")
                                                       .arg(step.line)
                                                       .arg(QLatin1Char(step.source))
                                                       .arg(step.ms)
                                                       .arg(at)
                                                       .arg(step.expectedMs)));
        before = at;
    }
    QCOMPARE(writer->lateRecords(), quint64(0));
    // Dated by the line it began in: its start plus a record's time is
    // when the record happened, on either line.
    if (format != Format::Bin)
        QCOMPARE(logStartOf(path), lineTwoStart());
}

CORVANE_TEST_CLASS(LogWriterLinesTest);
#include "tst_logwriterlines.moc"
