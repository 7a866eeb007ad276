#include "flexraytxbuffers.h"
#include "testregistry.h"

#include <QtTest>

namespace {

constexpr quint16 Index = 0x0100;
constexpr int SetSize = 15;

// One entry command of the host: buffer 0x0100, slot 5 on both channels in
// every cycle. The
// payload carries the variant number and a letter for the set it belongs
// to, so that each frame on the bus says which variant of which write it is.
QByteArray entryCommand(int variant, char set, quint8 operation = 0)
{
    QByteArray command = QByteArray::fromHex("e410");
    command.append(char(Index >> 8)).append(char(Index & 0xFF));
    command.append(char(variant)).append(char(operation));
    command.append(QByteArray::fromHex("e20005070001"));
    command.append(char(variant)).append(set);
    return command;
}

// A step of a script: "a0-14" writes variants 0 to 14 of set a, "a0" one
// variant, "." lets one cycle pass; "x" deletes the entry.
void run(FlexRayTxBuffers *buffers, const QString &step, int *cycle, QStringList *sent)
{
    if (step == QLatin1String(".")) {
        const QList<QByteArray> due = buffers->due((*cycle)++ % FlexRayTxBuffers::CycleCount);
        QVERIFY(due.size() <= 1);
        // The frame as the host sent it: header, five bytes, payload.
        sent->append(due.isEmpty() ? QStringLiteral("-")
                                   : QStringLiteral("%1%2")
                                         .arg(int(quint8(due.first().at(6))))
                                         .arg(QLatin1Char(due.first().at(7))));
        return;
    }
    if (step == QLatin1String("x")) {
        QVERIFY(buffers->handle(QByteArray::fromHex("e4100100" "0010")));
        return;
    }
    const char set = step.at(0).toLatin1();
    const QStringList range = step.mid(1).split(QLatin1Char('-'));
    const int first = range.first().toInt();
    for (int variant = first; variant <= range.last().toInt(); ++variant)
        QVERIFY(buffers->handle(entryCommand(variant, set)));
}

// The cycles of its own after which an entry takes a smaller set, and
// after which it starts a first set over that stopped growing.
constexpr int SettleCycles = 64;
constexpr int GrowthCycles = 16;

QString cycles(int count)
{
    QStringList steps;
    for (int i = 0; i < count; ++i)
        steps.append(QStringLiteral("."));
    return steps.join(QLatin1Char(' '));
}

// What count cycles send of set, from variant from on, the counter
// wrapping after 14.
QString sends(int from, int count, char set)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("%1%2").arg((from + i) % SetSize).arg(QLatin1Char(set)));
    return out.join(QLatin1Char(' '));
}

} // namespace

// Our engine's FlexRay transmit buffers as a receiver of E2E-protected
// frames sees them: the host writes a frame's fifteen counter variants one
// command at a time, and writes them all again on every signal edit. The
// counter on the bus steps by one through every rewrite, however the
// commands fall between the cycles, and a rewrite takes over whole.
class FlexRayTxBuffersTest : public QObject
{
    Q_OBJECT

private slots:
    void counterStepsByOneThroughRewrites_data();
    void counterStepsByOneThroughRewrites();
    void aRebootKeepsOnlyStoredEntries();
};

void FlexRayTxBuffersTest::counterStepsByOneThroughRewrites_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    // What a first set that stopped growing leaves empty before it starts
    // over: its cycles from the fifth on.
    QStringList empty;
    for (int i = 4; i < GrowthCycles; ++i)
        empty.append(QStringLiteral("-"));

    QTest::newRow("rewriteBetweenCycles")
        << "a0-14 . . . . b0-14 . . ." << sends(0, 4, 'a') + " " + sends(4, 3, 'b');
    QTest::newRow("rewriteSplitAcrossCycles")
        << "a0-14 . . . b0-5 . . b6-14 . ."
        << sends(0, 5, 'a') + " " + sends(5, 2, 'b');
    QTest::newRow("rewriteAcrossTheWrap")
        << "a0-14 " + cycles(14) + " b0-3 . . b4-14 . ."
        << sends(0, 16, 'a') + " " + sends(1, 2, 'b');
    QTest::newRow("rewritesFasterThanCycles")
        << "a0-14 . b0-14 c0-7 . c8-14 . d0-14 ."
        << "0a 1b 2c 3d";
    QTest::newRow("firstSetArrivingInParts")
        << "a0-3 . . . . . a4-14 . ." << sends(0, 4, 'a') + " - " + sends(4, 2, 'a');
    QTest::newRow("oneVariantRepeats")
        << "a0 . . . b0 . ." << "0a 0a 0a 0b 0b";
    // A set smaller than the one playing cannot be told from a part of a
    // rewrite until nothing more comes for a while.
    QTest::newRow("smallerSetTakesOverOnceSettled")
        << "a0-14 . . b0 " + cycles(SettleCycles + 4)
        << sends(0, 2 + SettleCycles, 'a') + " 0b 0b 0b 0b";
    QTest::newRow("firstSetCutShortStartsOverOnceSettled")
        << "a0-3 " + cycles(GrowthCycles + 4)
        << sends(0, 4, 'a') + " " + empty.join(QLatin1Char(' ')) + " " + sends(0, 4, 'a');
    QTest::newRow("deletedEntryStartsAgain")
        << "a0-14 . . . x . b0-14 . ." << sends(0, 3, 'a') + " - " + sends(0, 2, 'b');
}

void FlexRayTxBuffersTest::counterStepsByOneThroughRewrites()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);

    FlexRayTxBuffers buffers;
    int cycle = 0;
    QStringList sent;
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        run(&buffers, step, &cycle, &sent);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(sent.join(QLatin1Char(' ')), expected);
}

// A placed entry lives in the device's memory; one the host stored (0x11)
// comes back after a reboot and keeps playing.
void FlexRayTxBuffersTest::aRebootKeepsOnlyStoredEntries()
{
    FlexRayTxBuffers buffers;
    QVERIFY(buffers.handle(entryCommand(0, 'a')));
    QByteArray stored = entryCommand(0, 's');
    stored[1] = char(0x11);
    stored[3] = char(0x01);
    QVERIFY(buffers.handle(stored));
    QCOMPARE(buffers.size(), 2);

    buffers.keepStoredOnly();
    QCOMPARE(buffers.size(), 1);
    QVERIFY(buffers.isStored(Index + 1));
    const QList<QByteArray> due = buffers.due(0);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.first().at(7), 's');
}

CORVANE_TEST_CLASS(FlexRayTxBuffersTest);

#include "tst_flexraytxbuffers.moc"
