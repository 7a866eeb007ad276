/*
 * Tests a FlexRay frame generator without a running event loop: time passes only when a test calls
 * tick(), so firing is checked in exact tick numbers. Entries go in one by one through addEntry()
 * or as the whole built-in table through configureFrEntries(), and packets come out as the
 * rawDataReceived signal. With a project as target, configuring also sends device commands, which
 * a CommandLog collects and the tests decode byte by byte. Transmit buffer indexes come from one
 * pool shared by the process, so tests that take buffers must give them back, and the tests of the
 * pool's count compare it with its value at their own start.
 */
#include "blocktestrig.h"

#include <simulation/frcommander.h>
#include <simulation/txbufferindexpool.h>
#include <simulation/xsimulator.h>
#include <simulation/xsimulator_table.h>

#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace BlockTest;

namespace {

// Builds an entry in its state before the first tick: the countdown is full and firstTime is 1,
// which is what makes the offset count once, ahead of the first packet. The built-in entries start
// in the same state.
XSimulator::FrEntry entryOf(qint32 slot, qint16 base, qint16 repetition, qint32 period,
                            qint32 offset)
{
    XSimulator::FrEntry entry;
    entry.slotId = slot;
    entry.baseCycle = base;
    entry.repetition = repetition;
    entry.period = period;
    entry.countdown = period;
    entry.offset = offset;
    entry.firstTime = 1;
    return entry;
}

// The ticks (from 1) at which the generator emitted, over count ticks.
QList<int> firingTicks(XSimulator &generator, int count)
{
    QList<int> ticks;
    QSignalSpy packets(&generator, &XSimulator::rawDataReceived);
    for (int tick = 1; tick <= count; ++tick) {
        // Comparing the count before and after the tick records a tick once, however many entries
        // fire in it.
        const int before = packets.count();
        generator.tick();
        if (packets.count() > before)
            ticks.append(tick);
    }
    return ticks;
}

} // namespace

class XSimulatorTest : public QObject
{
    Q_OBJECT

private slots:
    void entryFiresAfterPeriodPlusOffset_data();
    void entryFiresAfterPeriodPlusOffset();
    void packetBytes();
    void onePayloadServesEveryPacketOfATick();
    void builtInTableIsABackbone();
    void builtInRowsAreSpreadByRowNumber();
    void entriesStopAtTheMaximum();
    void withoutFibexStartAddsNothingAndStartsTheTimer();
    void configurePlacesTheBuiltInFramesInTransmitBuffers();
    void pressingAgainKeepsTheBuffers();
    void lettingGoGivesTheBuffersBack_data();
    void lettingGoGivesTheBuffersBack();
};

void XSimulatorTest::entryFiresAfterPeriodPlusOffset_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QList<int>>("ticks");
    // A built-in row 3 with repetition 4: countdown 20 runs on to -3.
    QTest::newRow("built-in row 3, repetition 4") << 20 << 3 << QList<int>{23, 43, 63};
    // The offset delays only the first packet; after that the period alone counts. With period 10,
    // offset 0 gives 10, 20, 30 and offset 1 gives 11, 21, 31, so two entries of equal period stay
    // one tick apart.
    QTest::newRow("first FIBEX frame, period 10") << 10 << 0 << QList<int>{10, 20, 30, 40, 50, 60};
    QTest::newRow("second FIBEX frame, period 10") << 10 << 1 << QList<int>{11, 21, 31, 41, 51, 61};
    QTest::newRow("built-in row 0, repetition 1") << 5 << 0 << QList<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65};
}

void XSimulatorTest::entryFiresAfterPeriodPlusOffset()
{
    QFETCH(int, period);
    QFETCH(int, offset);
    QFETCH(QList<int>, ticks);
    XSimulator generator(nullptr);
    QVERIFY(generator.addEntry(entryOf(0x10, 0, 1, period, offset)));
    QCOMPARE(firingTicks(generator, 65), ticks);
    // The first packet clears firstTime, so the offset is not added again in later rounds.
    QCOMPARE(generator.entries().first().firstTime, quint8(0));
}

void XSimulatorTest::packetBytes()
{
    QByteArray payload;
    // Each byte differs from the others, 0xA0 up to 0xBF, so a shifted or swapped payload cannot
    // pass the comparison.
    for (int i = 0; i < XSimulator::PayloadSize; ++i)
        payload.append(char(0xA0 + i));
    const QByteArray packet =
        XSimulator::buildPacket(entryOf(0x123, 1, 4, 20, 0), payload, Q_INT64_C(1700000012345));
    // 6 header bytes, 32 of payload, 1 byte after it and 2 of time stamp make 41.
    QCOMPARE(packet.size(), 41);
    // Slot 0x123 is sent high byte first as 01 23, and the header ends with base cycle 1 and
    // repetition 4.
    QCOMPARE(packet.left(6), hex("e10123060104"));
    QCOMPARE(packet.mid(6, 32), payload);
    QCOMPARE(quint8(packet.at(38)), quint8(0x10));
    // The low 16 bits of the stamp, high byte first.
    const quint16 low = quint16(Q_INT64_C(1700000012345) & 0xFFFF);
    // For this stamp the low 16 bits are 0x9839, so byte 39 is 0x98 and byte 40 is 0x39.
    QCOMPARE(quint8(packet.at(39)), quint8(low >> 8));
    QCOMPARE(quint8(packet.at(40)), quint8(low & 0xFF));
    // Slot id bits above 10 are not sent.
    QCOMPARE(XSimulator::buildPacket(entryOf(0xFFF, 0, 1, 5, 0), payload, 0).left(3), hex("e107ff"));
}

void XSimulatorTest::onePayloadServesEveryPacketOfATick()
{
    XSimulator generator(nullptr);
    generator.addEntry(entryOf(0x10, 0, 1, 5, 0));
    generator.addEntry(entryOf(0x11, 0, 1, 5, 0));
    QSignalSpy packets(&generator, &XSimulator::rawDataReceived);
    // Both entries have period 5 and no offset, so they fall due together on the fifth tick and
    // the first four emit nothing.
    for (int i = 0; i < 5; ++i)
        generator.tick();
    QCOMPARE(packets.count(), 2);
    const QByteArray first = packets.at(0).at(0).toByteArray();
    const QByteArray second = packets.at(1).at(0).toByteArray();
    // Bytes 6 to 37 are the payload. They are equal although the payload is random, while the low
    // slot byte at index 2 still tells the packets apart.
    QCOMPARE(first.mid(6, 32), second.mid(6, 32));
    QCOMPARE(quint8(first.at(2)), quint8(0x10));
    QCOMPARE(quint8(second.at(2)), quint8(0x11));
    QCOMPARE(XSimulator::randomPayload().size(), 32);
}

void XSimulatorTest::builtInTableIsABackbone()
{
    const int rows = XSimulator::builtInRowCount();
    QCOMPARE(rows, 40);
    QSet<int> slotIds;
    int signalCount = 0;
    double packetsPerSecond = 0;
    for (int row = 0; row < rows; ++row) {
        const XSimulatorBuiltInFrame &frame = XSimulatorBuiltInTable[row];
        QVERIFY(frame.name[0] != '\0');
        QVERIFY2(frame.slotId > 0 && frame.slotId < 2048, frame.name);
        // Slot ids must be unique: the test of the transmit buffers counts 40 different ones in
        // the commands.
        QVERIFY2(!slotIds.contains(frame.slotId), frame.name);
        slotIds.insert(frame.slotId);
        // Repetitions of FlexRay are powers of two up to 64.
        QVERIFY2(frame.repetition && !(frame.repetition & (frame.repetition - 1))
                     && frame.repetition <= 64 && frame.baseCycle < frame.repetition,
                 frame.name);
        QCOMPARE(frame.headerWord, quint16(0x0020));
        // The list of signal names has no length of its own; a null pointer ends it, and a row
        // without that end would be read past its array.
        for (const char *const *name = frame.signalNames; *name; ++name)
            ++signalCount;
        // A row fires every 5 * repetition ticks of 1 ms. Repetition 4 means a period of 20 ms, or
        // 50 packets per second.
        packetsPerSecond += 1000.0 / (5 * frame.repetition);
    }
    QCOMPARE(signalCount, 68);
    // Near a real bus's rate, far below what the receive path takes.
    QVERIFY2(packetsPerSecond > 5000 && packetsPerSecond < 10000,
             qPrintable(QString::number(packetsPerSecond)));
}

void XSimulatorTest::builtInRowsAreSpreadByRowNumber()
{
    // The first row, one in between and the last of the 40.
    for (int row : {0, 3, 39}) {
        const XSimulator::FrEntry entry = XSimulator::builtInEntry(row);
        const XSimulatorBuiltInFrame &frame = XSimulatorBuiltInTable[row];
        QCOMPARE(entry.slotId, qint32(frame.slotId));
        QCOMPARE(entry.period, 5 * frame.repetition);
        QCOMPARE(entry.countdown, entry.period);
        // The row number as offset keeps rows of equal period from all firing in the same tick.
        QCOMPARE(entry.offset, row);
        QCOMPARE(entry.firstTime, quint8(1));
    }
}

void XSimulatorTest::entriesStopAtTheMaximum()
{
    XSimulator generator(nullptr);
    QCOMPARE(generator.maximumEntries(), 196);
    // 40 rows each time: the fifth call fills up to 196 and drops the rest.
    for (int call = 1; call <= 5; ++call) {
        // The sizes run 40, 80, 120, 160, 196, so the last call adds only 36 rows.
        generator.configureFrEntries();
        QCOMPARE(generator.entries().size(), qMin(40 * call, 196));
    }
    // A repeated call appends the rows again instead of merging them: entry 40 is row 0 once more.
    QCOMPARE(generator.entries().at(40).slotId, generator.entries().at(0).slotId);
    QVERIFY(!generator.addEntry(entryOf(0x10, 0, 1, 5, 0)));
}

void XSimulatorTest::withoutFibexStartAddsNothingAndStartsTheTimer()
{
    // The database manager is one instance for the whole process, so a FIBEX file loaded earlier
    // would otherwise give the generator frames to add.
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    XSimulator generator(nullptr);
    // run() is called directly on the test's thread. It creates and sets up the timer but leaves
    // starting it to startTxFrFrames().
    generator.run();
    QVERIFY(generator.timer());
    QVERIFY(!generator.timer()->isActive());
    QCOMPARE(generator.timer()->interval(), 1);
    QCOMPARE(generator.timer()->timerType(), Qt::PreciseTimer);
    generator.startTxFrFrames();
    QVERIFY(generator.entries().isEmpty());
    QVERIFY(generator.timer()->isActive());
}

void XSimulatorTest::configurePlacesTheBuiltInFramesInTransmitBuffers()
{
    IProject project(nullptr, QString());
    CommandLog log(&project);
    XSimulator generator(&project);
    generator.configureFrEntries();
    QSet<int> indexes;
    QSet<int> slotIds;
    for (const QByteArray &command : log.take()) {
        // Guards the fixed positions read below.
        QVERIFY(command.size() > 12);
        QCOMPARE(quint8(command.at(0)), quint8(0xE4));
        QCOMPARE(quint8(command.at(1)), quint8(0x10));
        QCOMPARE(quint8(command.at(5)), quint8(0x00));
        QCOMPARE(quint8(command.at(6)), quint8(0xE2));
        // The buffer index is in bytes 2 and 3, high byte first: 01 05 is 0x0105, or 261.
        indexes.insert((quint8(command.at(2)) << 8) | quint8(command.at(3)));
        // The slot id has 11 bits: the low three of byte 7 and all of byte 8. The mask drops the
        // other bits of byte 7.
        slotIds.insert(((quint8(command.at(7)) & 0x07) << 8) | quint8(command.at(8)));
    }
    QCOMPARE(slotIds.size(), 40);
    QCOMPARE(indexes.size(), 40);
    // The frames are discarded; their buffers go back for the next test.
    for (int index : indexes) {
        XFrameData frame;
        frame.initFromFibexNetwork(0x20, 1, 0, 1, 2, 1, QByteArray(32, 0), true, nullptr,
                                   BusFlexRay1);
        frame.setTxBufferIndex(quint16(index));
        FRCommander::stopFrame(&frame, &project);
    }
}

// The main window's action, pressed again and again: the entries added
// again are the same frames, placed again in the buffers they hold.
void XSimulatorTest::pressingAgainKeepsTheBuffers()
{
    TxBufferIndexPool *pool = TxBufferIndexPool::instance();
    const int freeAtStart = pool->freeCount();
    IProject project(nullptr, QString());
    CommandLog log(&project);
    {
        // The inner scope destroys the generator before the last count of the pool, while the
        // project and the log are still alive.
        XSimulator generator(&project);
        generator.configureFrEntries();
        const int freeAfterFirst = pool->freeCount();
        QCOMPARE(freeAfterFirst, freeAtStart - XSimulator::builtInRowCount());
        QCOMPARE(generator.heldBuffers(), XSimulator::builtInRowCount());
        QSet<int> firstIndexes;
        for (const QByteArray &command : log.take())
            firstIndexes.insert((quint8(command.at(2)) << 8) | quint8(command.at(3)));
        for (int press = 2; press <= 5; ++press) {
            generator.configureFrEntries();
            // The list of entries grows with each press, up to its maximum, but the buffers in use
            // stay at one per built-in row.
            QCOMPARE(pool->freeCount(), freeAfterFirst);
            QSet<int> indexes;
            for (const QByteArray &command : log.take())
                indexes.insert((quint8(command.at(2)) << 8) | quint8(command.at(3)));
            QCOMPARE(indexes, firstIndexes);
        }
        // A generator's frame still finds a buffer.
        XFrameData frame;
        frame.initFromFibexNetwork(0x20, 0x7F0, 0, 1, 2, 1, QByteArray(8, 0), true, nullptr,
                                   BusFlexRay1);
        // This takes one more buffer from the pool; stopFrame() must give it back or the final
        // count would be one short.
        QVERIFY(FRCommander::sendFrame(&frame, &project, false));
        QVERIFY(FRCommander::stopFrame(&frame, &project));
    }
    QCOMPARE(pool->freeCount(), freeAtStart);
}

void XSimulatorTest::lettingGoGivesTheBuffersBack_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("the generator is destroyed") << true;
    QTest::newRow("the generator is bound to no project") << false;
}

void XSimulatorTest::lettingGoGivesTheBuffersBack()
{
    QFETCH(bool, destroyed);
    TxBufferIndexPool *pool = TxBufferIndexPool::instance();
    const int freeAtStart = pool->freeCount();
    IProject project(nullptr, QString());
    CommandLog log(&project);
    auto generator = std::make_unique<XSimulator>(&project);
    generator->configureFrEntries();
    QSet<int> placed;
    for (const QByteArray &command : log.take())
        placed.insert((quint8(command.at(2)) << 8) | quint8(command.at(3)));
    // Equal indexes would collapse in the set, so its size shows that each row has a buffer of its
    // own.
    QCOMPARE(placed.size(), XSimulator::builtInRowCount());
    if (destroyed)
        generator.reset();
    else
        generator->setTarget(nullptr);
    QCOMPARE(pool->freeCount(), freeAtStart);
    // Each buffer is deleted in the device (operation 0x10).
    QSet<int> deleted;
    for (const QByteArray &command : log.take()) {
        // Placing commands are longer than 12 bytes, so this size also shows that none of them is
        // mixed in with the deletions.
        QCOMPARE(command.size(), 6);
        QCOMPARE(quint8(command.at(5)), quint8(0x10));
        deleted.insert((quint8(command.at(2)) << 8) | quint8(command.at(3)));
    }
    QCOMPARE(deleted, placed);
    // Only the unbound generator is still alive here. It holds no buffers any more, so destroying
    // it must not delete them in the device a second time.
    if (generator) {
        QCOMPARE(generator->heldBuffers(), 0);
        generator.reset();
        QVERIFY(log.take().isEmpty());
    }
}

CORVANE_TEST_CLASS(XSimulatorTest);

#include "tst_xsimulator.moc"
