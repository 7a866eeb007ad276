/*
 * Checks the commands a CarConfigSender writes to the device log. Each tick takes one block of
 * seven parameters for each of two frames, slots 20 and 21, and places a frame as 15 commands that
 * differ in counter and checksum. The helpers decode such a command and build the values expected
 * of it, while a Counters object owned by the test holds the next block number of both frames. The
 * database is loaded once for the class, so a test that unloads it has to load it again.
 */
#include "blocktestrig.h"
#include "e2ereference.h"

#include <simulation/carconfigdialog.h>
#include <simulation/carconfigsender.h>
#include <simulation/txbufferindexpool.h>

#include <ASAM/FIBEX.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BlockTest;

namespace {

// One command for each counter value from 0 to 14, so a tick logs 30 commands and the second frame
// starts at index 15.
constexpr int Variants = 15;
constexpr int PayloadAt = 6 + 6; // command head, device frame head

// What one placed frame carries, read from its first variant.
struct Placed
{
    int slot = -1;
    int operation = -1;
    QList<int> values; // block number, bytes 2 to 8, update bit
};

// Decodes fields at fixed places: the operation in byte 5, the 11-bit slot in the low three bits
// of byte 7 and in byte 8, the payload from byte 12. Bytes 7 and 8 of 0x00 and 0x14 give slot 20.
Placed readPlaced(const QByteArray &command)
{
    Placed placed;
    // The nine payload bytes need a command of at least 21 bytes. A shorter one, such as the
    // 6-byte buffer deletion, gives slot -1 and no values.
    if (command.size() < PayloadAt + 9)
        return placed;
    placed.slot = ((quint8(command.at(7)) & 0x07) << 8) | quint8(command.at(8));
    placed.operation = quint8(command.at(5));
    for (int i = 0; i < 8; ++i)
        placed.values.append(quint8(command.at(PayloadAt + i)));
    placed.values.append(quint8(command.at(PayloadAt + 8)) & 0x01);
    return placed;
}

// firstParam is the number just before the block's first parameter: position 2 reads firstParam +
// 1 and position 8 firstParam + 7. With 497 that is 498 to 504, and the mask turns 504 into 248.
QList<int> expectedValues(int block, int firstParam, const std::function<int(int)> &valueOf)
{
    QList<int> values{block};
    for (int position = 2; position <= 8; ++position)
        values.append(valueOf(firstParam + position - 1) & 0xFF);
    values.append(1);
    return values;
}

int identity(int number) { return number; }

} // namespace

// Qt Test runs the private slots in the order declared, with init and cleanup around each test, so
// each one starts with a new project and log.
class CarConfigSenderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void blocksOfTheFirstAndThe73rdTick();
    void stopAfterTheFifthTickThenBlock6();
    void withoutFileOnlyBlockNumbersAndUpdateBit();
    void valuesFromTheDialog();
    void checksumsOfBothFrames();
    void updateFrMsgSignalEdges();
    void missingFrameOrDatabaseSendsNothing();
    void nothingIsSentOnceTheProjectIsGone();
    void startAndStopTheTimer();

private:
    QList<Placed> tick(CarConfigSender &sender);

    std::unique_ptr<IProject> m_project;
    std::unique_ptr<CommandLog> m_log;
};

void CarConfigSenderTest::initTestCase()
{
    // Every tick logs each parameter it sends.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.carconfig.debug=false"));
    const DatabaseLoadResult result = DataBaseManager::instance()->loadFibex(
        CorvaneTest::dataPath(QStringLiteral("carconfig_frames.xml")), BusFlexRay1);
    QVERIFY(result.loaded);
}

void CarConfigSenderTest::init()
{
    openSendingProject(m_project, m_log);
}

void CarConfigSenderTest::cleanup()
{
    closeSendingProject(m_project, m_log);
}

void CarConfigSenderTest::cleanupTestCase()
{
    QLoggingCategory::setFilterRules(QString());
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

// The two frames one tick places: 15 variants each, the first frame first.
QList<Placed> CarConfigSenderTest::tick(CarConfigSender &sender)
{
    // Runs one tick without the timer. The commands are in the log when the call returns, and take
    // empties it for the next tick.
    sender.sendCarConfig();
    const QList<QByteArray> commands = m_log->take();
    // With any other count, index 15 need not be the second frame, so nothing is decoded.
    if (commands.size() != 2 * Variants)
        return {};
    return {readPlaced(commands.at(0)), readPlaced(commands.at(Variants))};
}

void CarConfigSenderTest::blocksOfTheFirstAndThe73rdTick()
{
    CarConfigSender::Counters counters;
    CarConfigSender sender(m_project.get(), &counters);
    // Each value is the parameter's own number, so the payload shows which parameters were sent.
    sender.setValueSource([](quint32 number) { return number; });

    QList<Placed> placed = tick(sender);
    QCOMPARE(placed.size(), 2);
    QCOMPARE(placed.at(0).slot, 20);
    QCOMPARE(placed.at(0).operation, 0);
    QCOMPARE(placed.at(0).values, expectedValues(1, 0, identity)); // parameters 1 to 7
    QCOMPARE(placed.at(1).slot, 21);
    QCOMPARE(placed.at(1).values, expectedValues(1, 504, identity)); // 505 to 511, low bytes

    // Block n holds parameters 7(n - 1) + 1 to 7n, so 72 blocks cover 1 to 504 in the first frame
    // and 505 to 1008 in the second.
    for (int n = 2; n <= 72; ++n) {
        placed = tick(sender);
        QCOMPARE(placed.size(), 2);
        QCOMPARE(placed.at(0).values.first(), n);
    }
    QCOMPARE(placed.at(0).values, expectedValues(72, 497, identity)); // 498 to 504
    QCOMPARE(placed.at(1).values, expectedValues(72, 1001, identity)); // 1002 to 1008

    placed = tick(sender);
    QCOMPARE(placed.at(0).values, expectedValues(1, 0, identity));
    QCOMPARE(placed.at(1).values, expectedValues(1, 504, identity));
}

void CarConfigSenderTest::stopAfterTheFifthTickThenBlock6()
{
    CarConfigSender::Counters counters;
    CarConfigSender sender(m_project.get(), &counters);
    sender.setValueSource([](quint32 number) { return number; });
    // value() gives defaults for an empty list, so a tick that logged nothing fails the comparison
    // instead of reading out of range.
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(tick(sender).value(0).values.value(0), n);

    // Stopping places both frames again, disabled, as they stand.
    QVERIFY(sender.disableCarConfig(CarConfigNames::cfgFrameName()));
    QVERIFY(sender.disableCarConfig(CarConfigNames::extCfgFrameName()));
    const QList<QByteArray> stopped = m_log->take();
    QCOMPARE(stopped.size(), 2 * Variants);
    for (const QByteArray &command : stopped)
        QCOMPARE(int(quint8(command.at(5))), 1);
    // Block 5 holds parameters 29 to 35. Disabling neither clears them nor moves the counter.
    QCOMPARE(readPlaced(stopped.at(0)).values, expectedValues(5, 28, identity));

    // The next tick enables the frames again and goes on with block 6: parameters 36 to 42, and
    // 540 to 546 in the second frame.
    const QList<Placed> placed = tick(sender);
    QCOMPARE(placed.at(0).operation, 0);
    QCOMPARE(placed.at(0).values, expectedValues(6, 35, identity));
    QCOMPARE(placed.at(1).values, expectedValues(6, 539, identity));
}

void CarConfigSenderTest::withoutFileOnlyBlockNumbersAndUpdateBit()
{
    CarConfigSender::Counters counters;
    counters.cfg = 3;
    counters.ext = 9;
    // No value source is set, so the parameter bytes are 0. The block numbers start apart to show
    // that each frame counts on its own, 3 to 4 and 9 to 10.
    CarConfigSender sender(m_project.get(), &counters);
    const QList<Placed> placed = tick(sender);
    QCOMPARE(placed.value(0).values, QList<int>({3, 0, 0, 0, 0, 0, 0, 0, 1}));
    QCOMPARE(placed.value(1).values, QList<int>({9, 0, 0, 0, 0, 0, 0, 0, 1}));
    QCOMPARE(counters.cfg, 4);
    QCOMPARE(counters.ext, 10);
}

void CarConfigSenderTest::valuesFromTheDialog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("car.carconfig"));
    {
        // The inner scope closes the file, which flushes it to disk before the dialog reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The digits after CC are the parameter number: CC2 is parameter 2, and CC505 is the first
        // one of the second frame.
        file.write("<c>"
                   "<variable name=\"CC2_Three\" default=\"3\"><valuetableentry value=\"3\" description=\"x\"/></variable>"
                   "<variable name=\"CC4_Big\" default=\"300\"><valuetableentry value=\"300\" description=\"y\"/></variable>"
                   "<variable name=\"CC505_Ext\" default=\"7\"><valuetableentry value=\"7\" description=\"z\"/></variable>"
                   "</c>");
    }
    CarConfigDialog dialog;
    QVERIFY(dialog.loadFile(path));
    CarConfigSender::Counters counters;
    CarConfigSender sender(m_project.get(), &counters);
    sender.setValueSource([&dialog](quint32 number) { return dialog.paramValue(number); });
    const QList<Placed> placed = tick(sender);
    // Parameter 2 is 3, 4 sends the low byte of 300, the missing ones 0.
    QCOMPARE(placed.value(0).values, QList<int>({1, 0, 3, 0, 300 & 0xFF, 0, 0, 0, 1}));
    QCOMPARE(placed.value(1).values, QList<int>({1, 7, 0, 0, 0, 0, 0, 0, 1}));
}

void CarConfigSenderTest::checksumsOfBothFrames()
{
    const QString why = E2EReference::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    CarConfigSender::Counters counters;
    counters.cfg = 17;
    counters.ext = 40;
    CarConfigSender sender(m_project.get(), &counters);
    // Times 7 makes the values overrun a byte: block 17 starts with parameter 113, whose 791 goes
    // out as 23.
    sender.setValueSource([](quint32 number) { return number * 7; });
    sender.sendCarConfig();
    const QList<QByteArray> commands = m_log->take();
    QCOMPARE(commands.size(), 2 * Variants);

    struct Expected
    {
        quint16 dataId;
        QList<int> values;
    };
    const auto times7 = [](int n) { return n * 7; };
    const QList<Expected> frames{{0x2A0, expectedValues(17, 7 * 16, times7)},
                                 {0x2A1, expectedValues(40, 504 + 7 * 39, times7)}};
    for (int f = 0; f < 2; ++f) {
        // Protected signals by name: the block number and the seven bytes
        // (8 bits, two-byte slots), then the update bit (one byte).
        QList<QByteArray> inputs;
        for (int c = 0; c < Variants; ++c) {
            // Two leading bytes with the counter in the second, then eight values with the low
            // byte first and one byte for the update bit: 19 bytes for each counter value.
            QByteArray input(2, '\0');
            input[1] = char(c);
            for (int i = 0; i < 8; ++i)
                input += QByteArray(1, char(frames.at(f).values.at(i))) + QByteArray(1, '\0');
            input += QByteArray(1, char(1));
            inputs.append(input);
        }
        QList<int> crcs;
        QString error;
        QVERIFY2(E2EReference::profile1Crcs(frames.at(f).dataId, inputs, &crcs, &error), qPrintable(error));
        for (int c = 0; c < Variants; ++c) {
            const QByteArray &command = commands.at(f * Variants + c);
            // Byte 4 of the command and the low four bits of payload byte 9 both carry the
            // counter, and the checksum in payload byte 10 must be the one for that counter.
            QCOMPARE(int(quint8(command.at(4))), c);
            QCOMPARE(readPlaced(command).values, frames.at(f).values);
            QCOMPARE(quint8(command.at(PayloadAt + 9)) & 0x0F, c);
            QCOMPARE(int(quint8(command.at(PayloadAt + 10))), crcs.at(c));
        }
    }
}

void CarConfigSenderTest::updateFrMsgSignalEdges()
{
    CarConfigSender::Counters counters;
    CarConfigSender sender(m_project.get(), &counters);
    const QString frame = CarConfigNames::cfgFrameName();
    // One name with two values: lists of unequal length are refused before anything is sent.
    QVERIFY(!sender.updateFrMsgSignal(frame, {QStringLiteral("CarCfgBlkNr")}, {1, 2}));
    QVERIFY(m_log->take().isEmpty());

    // An unknown name is skipped; the others are written, raw and physical,
    // also into the database's signal object that the checksum reads.
    QVERIFY(sender.updateFrMsgSignal(frame, {QStringLiteral("NoSuchSignal"), QStringLiteral("CarCfgByte3")},
                                     {9, 42}));
    // Names and values pair by index, so the skipped name takes the 9 with it and 42 reaches
    // CarCfgByte3, at index 2 of the payload. Only one frame is placed, hence 15 commands.
    const QList<QByteArray> commands = m_log->take();
    QCOMPARE(commands.size(), Variants);
    QCOMPARE(readPlaced(commands.first()).values.at(2), 42);
    const ASAM::FIBEX::Fibex *fibex = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    const ASAM::FIBEX::FBFrame *fibexFrame = fibex->getChannelByName("Channel_A")->getFrame(20, 0, 1);
    QCOMPARE(fibexFrame->getSignalByName(QStringLiteral("CarCfgByte3"))->currentRawValue, 42.0);
    const QSharedPointer<XFrameData> shared =
        FrameKeyCache::instance()->sharedFibexFrame({20, 0, 1}, fibex, BusFlexRay1);
    QVERIFY(shared->isEnabled());
    QCOMPARE(quint8(shared->data().at(2)), quint8(42));
}

void CarConfigSenderTest::missingFrameOrDatabaseSendsNothing()
{
    CarConfigSender::Counters counters;
    CarConfigSender sender(m_project.get(), &counters);
    QVERIFY(!sender.updateFrMsgSignal(QStringLiteral("NoSuchFrame"), {}, {}));
    QVERIFY(!sender.disableCarConfig(QStringLiteral("NoSuchFrame")));
    // A failed lookup must leave no entry in the shared cache, which has to be empty when the test
    // starts.
    QCOMPARE(FrameKeyCache::instance()->size(), 0);

    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    sender.sendCarConfig();
    QVERIFY(m_log->take().isEmpty());
    // The counters still go on: the tick happened.
    QCOMPARE(counters.cfg, 2);
    // The other tests use the database that initTestCase loaded once, so it is put back here.
    QVERIFY(DataBaseManager::instance()
                ->loadFibex(CorvaneTest::dataPath(QStringLiteral("carconfig_frames.xml")), BusFlexRay1)
                .loaded);
}

void CarConfigSenderTest::nothingIsSentOnceTheProjectIsGone()
{
    CarConfigSender::Counters counters;
    auto project = std::make_unique<IProject>(nullptr, QString());
    CarConfigSender sender(project.get(), &counters);
    // The sender outlives its project here and must see it as null afterwards, or the calls below
    // would use a deleted object.
    project.reset();
    QVERIFY(!sender.project());
    sender.sendCarConfig();
    QVERIFY(!sender.disableCarConfig(CarConfigNames::cfgFrameName()));
}

void CarConfigSenderTest::startAndStopTheTimer()
{
    CarConfigSender::Counters counters;
    CarConfigSender sender(m_project.get(), &counters);
    // Taken before the first start, because each buffer index the run takes must be back after the
    // stop.
    const int freeAtStart = TxBufferIndexPool::instance()->freeCount();
    QVERIFY(!sender.isRunning());
    QVERIFY(sender.toggle());
    QVERIFY(sender.timer()->isActive());
    QCOMPARE(sender.timer()->interval(), 200);
    // The timer drives the ticks: wait for the first one.
    QTRY_VERIFY_WITH_TIMEOUT(m_log->all().size() >= 2 * Variants, kTryTimeoutMs);
    // The counter starts at 1, so one tick makes it 2; more ticks may have fired during the wait.
    QVERIFY(counters.cfg >= 2);

    QVERIFY(!sender.toggle());
    QVERIFY(!sender.timer()->isActive());
    const QList<QByteArray> all = m_log->take();
    QVERIFY(all.size() >= 2 * Variants + 2);
    // Nothing else sends the frames: the stop deletes their buffers and
    // gives them back, where entries left disabled would carry nothing on
    // the bus and keep the buffers from every later frame.
    const auto deletionOf = [&all](int slot) {
        // Rebuilds the deletion from the slot's first command: its first four bytes, then 0 and
        // operation 0x10. A slot that was never placed gives an empty array, which fails the
        // comparison.
        for (const QByteArray &command : all) {
            if (readPlaced(command).slot == slot)
                return command.left(4) + QByteArray::fromHex("0010");
        }
        return QByteArray();
    };
    QCOMPARE(all.mid(all.size() - 2), QList<QByteArray>({deletionOf(20), deletionOf(21)}));
    QCOMPARE(TxBufferIndexPool::instance()->freeCount(), freeAtStart);

    // Running when the project goes: the timer stops with it.
    QVERIFY(sender.toggle());
    m_log.reset();
    m_project.reset();
    QVERIFY(!sender.timer()->isActive());
    QVERIFY(!sender.isRunning());
    QVERIFY(!sender.project());
}

CORVANE_TEST_CLASS(CarConfigSenderTest);

#include "tst_carconfigsender.moc"
