/*
 * Checks the byte commands that FRCommander sends to the device for FlexRay frames, and the pool
 * of transmit buffer indexes behind them. Tests place, store, delete or reset frames against a
 * fresh project whose outgoing commands a log records, or build the commands directly without
 * sending. Frames come either from fixed values or from a FIBEX file that is loaded once and
 * shared. For frames with E2E signals, the fifteen prepared variants are compared with checksums
 * computed by an independent reference. Expected indexes start at 0x0100, which holds only because
 * the process-wide pool is reset around each test.
 */
#include "blocktestrig.h"
#include "e2ereference.h"

#include <simulation/frcommander.h>
#include <simulation/txbufferindexpool.h>

#include <ASAM/FIBEX.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace BlockTest;

namespace {

// A FlexRay frame without database: flags 0x20, slot 0x123, base cycle 2,
// repetition 4, both channels, time triggered, payload A1 B2.
XFrameData plainFrame(quint16 slot = 0x123, quint8 txMode = 1, bool enabled = true)
{
    XFrameData frame;
    // For slot 0x123 the head works out as 0x20 | 1 = 0x21, then 0x23, then channels 3 plus bit 2
    // = 0x07. With txMode 2 that last byte is 0x03.
    frame.initFromFibexNetwork(0x20, slot, 2, 4, 3, txMode, hex("a1b2"), enabled, nullptr,
                               BusFlexRay1);
    return frame;
}

// The device frame of plainFrame(0x123): E2, flags | slot bits 10-8, slot
// bits 7-0, channels with bit 2 for time triggering, base cycle,
// repetition, payload.
const char *const kPlainPdu = "e2212307" "0204" "a1b2";

} // namespace

// Qt Test runs the slots in declaration order and calls init() and cleanup() around each data row
// too, so rows never inherit an index or a logged command from one another.
class FRCommanderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsByteForByte_data();
    void commandsByteForByte();
    void indexesAreReusedLastFreedFirst();
    void exhaustedPoolPlacesNothingAndSaysSo();
    void storeFlagIsTheOnlyDifference();
    void fifteenVariantsCarryCounterAndChecksum();
    void signedValueEntersSigned();
    void counterWithoutChecksumChangesOnlyTheCounter();
    void withoutE2EOneEntry();
    void checksumWithoutUsableDataIdIsLeftAlone();
    void checksumInputSlots_data();
    void checksumInputSlots();
    void poolStaysConsistentUnderConcurrentUse();

private:
    // The pointer leads into m_fibex, so a raw value written through it stays in the database for
    // the tests that run later.
    ASAM::FIBEX::FBFrame *fibexFrame(int slot) const;
    XFrameData fibexRecord(int slot) const;

    ASAM::FIBEX::File m_fibex;
    std::unique_ptr<IProject> m_project;
    // Declared after the project it was built on, so it is also destroyed first when the members
    // go.
    std::unique_ptr<CommandLog> m_log;
};

void FRCommanderTest::initTestCase()
{
    // A failed load here makes Qt Test skip the test functions, so they can rely on a loaded
    // database.
    QVERIFY2(m_fibex.load(CorvaneTest::dataPath(QStringLiteral("e2e_frames.xml"))),
             qPrintable(m_fibex.errorString()));
}

void FRCommanderTest::init()
{
    // The pool is a singleton: an index still taken from an earlier test would shift the 0x0100
    // that the expected commands contain.
    TxBufferIndexPool::instance()->reset();
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_log = std::make_unique<CommandLog>(m_project.get());
}

void FRCommanderTest::cleanup()
{
    // The log goes before the project, whose raw pointer it was given.
    m_log.reset();
    m_project.reset();
    TxBufferIndexPool::instance()->reset();
}

ASAM::FIBEX::FBFrame *FRCommanderTest::fibexFrame(int slot) const
{
    // Uses the same slot, 0, 1 triple as fibexRecord(), so both helpers refer to the same frame
    // for a given slot.
    return m_fibex.fibex()->getChannelByName(QStringLiteral("Channel_A"))->getFrame(slot, 0, 1);
}

XFrameData FRCommanderTest::fibexRecord(int slot) const
{
    XFrameData frame;
    frame.initFromFibexFrame({slot, 0, 1}, m_fibex.fibex(), BusFlexRay1);
    // An enabled frame has 00 as the sixth command byte; a disabled one would have 01 and miss the
    // expected heads.
    frame.setEnabled(true);
    return frame;
}

// The operation column is a comma-separated list of steps run on one frame. The result column is
// what the last step returned, while commands lists everything the whole run sent.
void FRCommanderTest::commandsByteForByte_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("txMode");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArrayList>("commands");
    const QByteArray pdu = hex(kPlainPdu);
    // The six-byte head is E4, 10 to place or 11 to store, the index high byte first (01 00), the
    // variant number, and a last byte that is 00 for enabled, 01 for disabled, 10 for delete and
    // 30 for clear all. The device frame follows.
    QTest::newRow("enabled entry") << "send" << 1 << true << true
                                   << QByteArrayList{hex("e41001000000") + pdu};
    QTest::newRow("disabled entry") << "send" << 1 << false << true
                                    << QByteArrayList{hex("e41001000001") + pdu};
    QTest::newRow("stored entry") << "save" << 1 << true << true
                                  << QByteArrayList{hex("e41101000000") + pdu};
    QTest::newRow("event triggered, no bit 2")
        << "send" << 2 << true << true
        << QByteArrayList{hex("e41001000000") + hex("e2212303" "0204" "a1b2")};
    // A delete is the head alone, and it must name the index that the send before it obtained.
    QTest::newRow("delete after placing")
        << "send,stop" << 1 << true << true
        << QByteArrayList{hex("e41001000000") + pdu, hex("e41001000010")};
    // A frame that was never placed still has index 0xFFFF; the delete is sent with it and reports
    // success.
    QTest::newRow("delete without index") << "stop" << 1 << true << true
                                          << QByteArrayList{hex("e410ffff0010")};
    QTest::newRow("clear all") << "reset" << 1 << true << true
                               << QByteArrayList{hex("e41001000030")};
    QTest::newRow("mode 0 is never placed") << "send" << 0 << true << false << QByteArrayList{};
    QTest::newRow("mode 0 is never saved") << "save" << 0 << true << false << QByteArrayList{};
    QTest::newRow("mode 0 is never deleted") << "stop" << 0 << true << false << QByteArrayList{};
    // A single send bypasses the buffers: no E4 head and no index, just the device frame. Mode 0
    // is accepted here and leaves bit 2 of the channel byte clear, hence 03.
    QTest::newRow("once, whatever the mode")
        << "once" << 0 << true << true << QByteArrayList{hex("e2212303" "0204" "a1b2")};
}

void FRCommanderTest::commandsByteForByte()
{
    QFETCH(QString, operation);
    QFETCH(int, txMode);
    QFETCH(bool, enabled);
    QFETCH(bool, result);
    QFETCH(QByteArrayList, commands);
    XFrameData frame = plainFrame(0x123, quint8(txMode), enabled);
    bool last = false;
    // Every step works on the same frame object, because a stop has to find the index that the
    // send stored in it.
    for (const QString &step : operation.split(QLatin1Char(','))) {
        if (step == QLatin1String("send"))
            last = FRCommander::sendFrame(&frame, m_project.get(), true);
        else if (step == QLatin1String("save"))
            last = FRCommander::saveFrame(&frame, m_project.get(), true);
        else if (step == QLatin1String("stop"))
            last = FRCommander::stopFrame(&frame, m_project.get());
        else if (step == QLatin1String("once"))
            last = FRCommander::sendFrameOnce(&frame, m_project.get());
        else {
            // Any step name not matched above lands here, so a misspelt operation in a row acts as
            // a reset. There is no result to take over, hence the fixed true.
            FRCommander::resetDeviceBuffers(m_project.get());
            last = true;
        }
    }
    QCOMPARE(last, result);
    // Comparing the whole log also catches an extra command or a wrong order.
    QCOMPARE(QByteArrayList(m_log->all()), commands);
}

void FRCommanderTest::indexesAreReusedLastFreedFirst()
{
    XFrameData first = plainFrame(1);
    XFrameData second = plainFrame(2);
    XFrameData third = plainFrame(3);
    QVERIFY(FRCommander::sendFrame(&first, m_project.get(), true));
    QVERIFY(FRCommander::sendFrame(&second, m_project.get(), true));
    QCOMPARE(first.txBufferIndex(), quint16(0x0100));
    QCOMPARE(second.txBufferIndex(), quint16(0x0101));
    // Sending again overwrites the same entry.
    QVERIFY(FRCommander::sendFrame(&first, m_project.get(), true));
    QCOMPARE(first.txBufferIndex(), quint16(0x0100));
    // Stopping gives 0x0100 back and marks the frame with 0xFFFF. The third frame then gets 0x0100
    // rather than the unused 0x0102, which shows that a freed index is preferred.
    QVERIFY(FRCommander::stopFrame(&first, m_project.get()));
    QCOMPARE(first.txBufferIndex(), quint16(0xFFFF));
    QVERIFY(FRCommander::sendFrame(&third, m_project.get(), true));
    QCOMPARE(third.txBufferIndex(), quint16(0x0100));
    // The reset leaves the frames their indexes.
    FRCommander::resetDeviceBuffers(m_project.get());
    QCOMPARE(third.txBufferIndex(), quint16(0x0100));
}

// The pool's exhaustion used to be reported as success.
void FRCommanderTest::exhaustedPoolPlacesNothingAndSaysSo()
{
    QList<XFrameData> frames;
    // One frame more than the pool has slots, numbered from 1, so the extra one is FlexRay slot
    // 128, the number the message below must name.
    for (int i = 0; i < TxBufferIndexPool::SlotCount + 1; ++i)
        frames.append(plainFrame(quint16(i + 1)));
    for (int i = 0; i < TxBufferIndexPool::SlotCount; ++i)
        QVERIFY(FRCommander::sendFrame(&frames[i], m_project.get(), true));
    // Indexes run from 0x0100, so the last of 127 slots is 0x0100 + 126 = 0x017E.
    QCOMPARE(frames.at(TxBufferIndexPool::SlotCount - 1).txBufferIndex(), quint16(0x017E));
    // Drops the commands of the successful sends; otherwise the check for an empty log below could
    // not show that the refused calls sent nothing.
    m_log->take();

    XFrameData &extra = frames.last();
    // The user reads which frame found no buffer.
    QSignalSpy told(m_project.get(), &IProject::showMessage);
    QVERIFY(!FRCommander::sendFrame(&extra, m_project.get(), true));
    QVERIFY(!FRCommander::saveFrame(&extra, m_project.get(), true));
    QVERIFY(m_log->take().isEmpty());
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.constLast().at(0).toString(),
             QStringLiteral("Not placed in the device: FlexRay slot 128 (no transmit buffer is free)."));
    QCOMPARE(extra.txBufferIndex(), quint16(0xFFFF));

    // The sixth frame held 0x0105. Freeing it leaves exactly one index, which the extra frame must
    // then receive.
    QVERIFY(FRCommander::stopFrame(&frames[5], m_project.get()));
    QVERIFY(FRCommander::sendFrame(&extra, m_project.get(), true));
    QCOMPARE(extra.txBufferIndex(), quint16(0x0105));
}

void FRCommanderTest::storeFlagIsTheOnlyDifference()
{
    XFrameData frame = fibexRecord(1);
    const QList<QByteArray> sent = FRCommander::buildBufferPdus(&frame, true, false);
    const QList<QByteArray> saved = FRCommander::buildBufferPdus(&frame, true, true);
    QCOMPARE(sent.size(), 15);
    QCOMPARE(saved.size(), 15);
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(quint8(sent.at(i).at(1)), quint8(0x10));
        QCOMPARE(quint8(saved.at(i).at(1)), quint8(0x11));
        // Bytes from 2 on and byte 0 are compared separately, so together with the two checks
        // above every byte is covered and only byte 1 may differ.
        QCOMPARE(sent.at(i).mid(2), saved.at(i).mid(2));
        QCOMPARE(sent.at(i).left(1), saved.at(i).left(1));
    }
}

void FRCommanderTest::fifteenVariantsCarryCounterAndChecksum()
{
    const QString why = E2EReference::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    ASAM::FIBEX::FBFrame *fibex = fibexFrame(1);
    QVERIFY(fibex);
    // Values another frame or window left in the database are not what
    // this frame carries: the checksum covers the payload's own values.
    fibex->getSignalByName(QStringLiteral("AlphaValue"))->currentRawValue = 200;
    fibex->getSignalByName(QStringLiteral("BetaValue"))->currentRawValue = 0xABC;
    fibex->getSignalByName(QStringLiteral("GammaValue"))->currentRawValue = 0x12345;
    XFrameData frame = fibexRecord(1);
    frame.setData(hex("1122334455667788"));

    QVERIFY(FRCommander::sendFrame(&frame, m_project.get(), true));
    const QList<QByteArray> commands = m_log->take();
    // One entry per counter value from 0 to 14; the value 15, which four bits could hold, is not
    // used.
    QCOMPARE(commands.size(), 15);
    QCOMPARE(frame.data(), hex("1122334455667788")); // the record's own payload stays

    // Input slots in name order, the values read from the payload: Alpha
    // (bits 0-7: 0x11, 2 bytes), Beta (bits 8-19: 0x322, 2 bytes), Gamma
    // (bits 20-39: 0x55443, 4 bytes with the fourth 0).
    QList<QByteArray> inputs;
    // Each input is 00, the counter, then the slots low byte first: 0x322 becomes 22 03 and
    // 0x55443 becomes 43 54 05 00.
    for (int c = 0; c < 15; ++c)
        inputs.append(hex("00") + QByteArray(1, char(c)) + hex("1100" "2203" "43540500"));
    QList<int> crcs;
    QString error;
    QVERIFY2(E2EReference::profile1Crcs(0x1A2, inputs, &crcs, &error), qPrintable(error));

    const int payloadAt = 6 + 6; // command head, device frame head
    for (int c = 0; c < 15; ++c) {
        const QByteArray &command = commands.at(c);
        // All fifteen entries share index 0x0100; only the fifth byte tells the variants apart.
        QCOMPARE(command.left(6), hex("e41001000000").left(4) + QByteArray(1, char(c)) + hex("00"));
        const QByteArray payload = command.mid(payloadAt);
        QCOMPARE(payload.size(), 8);
        QCOMPARE(payload.left(6), hex("112233445566")); // the data signals as the record has them
        QCOMPARE(quint8(payload.at(6)) & 0x0F, c);      // ProtCntr, 4 bits
        // Without the quint8 step, a checksum above 0x7F would turn negative where char is signed
        // and not match.
        QCOMPARE(int(quint8(payload.at(7))), crcs.at(c));
    }
}

void FRCommanderTest::signedValueEntersSigned()
{
    const QString why = E2EReference::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    // SigmaValue, signed 8 bits, carries -3: its two-byte slot holds the low
    // bytes of -3 (fd ff), as a typed -3 gives it, not of the pattern 0xFD.
    XFrameData frame = fibexRecord(5);
    frame.setData(hex("fd000000"));
    const QList<QByteArray> commands = FRCommander::buildBufferPdus(&frame, true, false);
    QCOMPARE(commands.size(), 15);
    QList<QByteArray> inputs;
    // Reading the byte as unsigned would give fd 00 in the slot instead of fd ff, and so a
    // different checksum input.
    for (int c = 0; c < 15; ++c)
        inputs.append(hex("00") + QByteArray(1, char(c)) + hex("fdff"));
    QList<int> crcs;
    QString error;
    QVERIFY2(E2EReference::profile1Crcs(0x0A, inputs, &crcs, &error), qPrintable(error));
    for (int c = 0; c < 15; ++c)
        QCOMPARE(int(quint8(commands.at(c).at(12 + 3))), crcs.at(c)); // SignChks
}

void FRCommanderTest::counterWithoutChecksumChangesOnlyTheCounter()
{
    XFrameData frame = fibexRecord(2);
    frame.setData(hex("a0b0c0ff"));
    const QList<QByteArray> commands = FRCommander::buildBufferPdus(&frame, true, false);
    QCOMPARE(commands.size(), 15);
    for (int c = 0; c < 15; ++c) {
        // Variant 0 serves as the template, and only the variant byte and the last payload byte
        // are replaced. For counter 14 the last byte is F0 | 0E = FE. Any other byte that changed
        // would fail the comparison.
        QByteArray expected = commands.first();
        expected[4] = char(c);
        // CountCntr: 4 bits from bit 24, the high nibble kept.
        expected[expected.size() - 1] = char(0xF0 | c);
        QCOMPARE(commands.at(c), expected);
    }
}

void FRCommanderTest::withoutE2EOneEntry()
{
    XFrameData frame = fibexRecord(1);
    frame.setData(hex("0102030405060708"));
    // Frame 1 has a counter and a checksum, but with the second argument false its payload goes
    // out as it was set, in a single entry.
    const QList<QByteArray> commands = FRCommander::buildBufferPdus(&frame, false, false);
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.first().left(6), hex("e41001000000"));
    QCOMPARE(commands.first().mid(12), hex("0102030405060708"));
    // A frame without E2E signals is one entry as well.
    XFrameData plain = fibexRecord(3);
    QCOMPARE(FRCommander::buildBufferPdus(&plain, true, false).size(), 1);
}

void FRCommanderTest::checksumWithoutUsableDataIdIsLeftAlone()
{
    XFrameData frame = fibexRecord(4);
    // The nonzero 5A in the last byte makes a checksum that was overwritten or cleared visible.
    frame.setData(hex("0000005a"));
    const QList<QByteArray> commands = FRCommander::buildBufferPdus(&frame, true, false);
    // The missing checksum does not reduce the entries: the counter still needs its fifteen
    // variants.
    QCOMPARE(commands.size(), 15);
    for (int c = 0; c < 15; ++c) {
        QCOMPARE(quint8(commands.at(c).at(12 + 2)) & 0x0F, c); // BadCntr
        QCOMPARE(quint8(commands.at(c).at(12 + 3)), quint8(0x5A)); // BadChks untouched
    }
}

void FRCommanderTest::checksumInputSlots_data()
{
    QTest::addColumn<QList<int>>("bits");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QByteArray>("input");
    // Each expected input starts with 00 and the counter 7. In these rows a slot has one byte for
    // 7 bits, two for 8 and 12, four for 16 to 24, and five for 32.
    QTest::newRow("8, 12 and 20 bits take 2 + 2 + 4")
        << QList<int>{8, 12, 20} << QList<double>{1, 2, 3} << hex("0007" "0100" "0200" "03000000");
    // 2.5 becomes 3 and -2.5 becomes -3, whose low byte is fd.
    QTest::newRow("half rounds away from zero")
        << QList<int>{7, 7} << QList<double>{2.5, -2.5} << hex("0007" "03" "fd");
    // The value is not cut to the signal's width: even 16 bits carry the three low bytes 56 34 12,
    // and the 7f above them is replaced by 0.
    QTest::newRow("16 to 23 bits: fourth byte 0")
        << QList<int>{16, 23} << QList<double>{0x7F123456, 0x7F123456}
        << hex("0007" "56341200" "56341200");
    QTest::newRow("24 and 32 bits") << QList<int>{24, 32} << QList<double>{0x7F123456, 0x7F123456}
                                    << hex("0007" "5634127f" "5634127f00");
    QTest::newRow("no protected signal") << QList<int>{} << QList<double>{} << hex("0007");
}

void FRCommanderTest::checksumInputSlots()
{
    QFETCH(QList<int>, bits);
    QFETCH(QList<double>, values);
    QFETCH(QByteArray, input);
    QCOMPARE(FRCommander::checksumInput(bits, values, 7), input);
}

void FRCommanderTest::poolStaysConsistentUnderConcurrentUse()
{
    // A local pool keeps this load away from the singleton that the other tests use.
    TxBufferIndexPool pool;
    auto churn = [&pool] {
        // Each thread holds at most two slots at a time, so three threads need no more than six of
        // the 127 and the pool cannot run dry here.
        for (int i = 0; i < 20000; ++i) {
            const int a = pool.take();
            const int b = pool.take();
            pool.give(a);
            pool.give(b);
        }
    };
    std::unique_ptr<QThread> one(QThread::create(churn));
    std::unique_ptr<QThread> two(QThread::create(churn));
    one->start();
    two->start();
    // The test's own thread joins in, which makes three competing users.
    churn();
    // Both threads must have finished before the count, since a slot still held by one of them
    // would be missing from it.
    QVERIFY(one->wait(WaitMs));
    QVERIFY(two->wait(WaitMs));
    QSet<int> taken;
    for (int i = 0; i < TxBufferIndexPool::SlotCount; ++i) {
        const int slot = pool.take();
        // The pool hands out numbers from 0; the 0x0100 seen in the commands is added outside it.
        QVERIFY(slot >= 0 && slot < TxBufferIndexPool::SlotCount);
        taken.insert(slot);
    }
    // A set drops duplicates, so the full size proves that no slot was lost or handed out twice.
    // The next take must then find the pool empty.
    QCOMPARE(taken.size(), TxBufferIndexPool::SlotCount);
    QCOMPARE(pool.take(), int(TxBufferIndexPool::NoSlot));
}

CORVANE_TEST_CLASS(FRCommanderTest);

#include "tst_frcommander.moc"
