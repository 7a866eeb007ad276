#include "logtestrecords.h"
#include "testregistry.h"

#include <diagnostics/udslogformat.h>
#include <logging/xframelogger.h>

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace LogTest;

class FrameLoggerTest : public QObject
{
    Q_OBJECT

private slots:
    void writerBySuffixAndBus_data();
    void writerBySuffixAndBus();
    void closingWithoutRecordsLeavesNoFile();
    void destroyingAFlexRayLoggerFinishesItsFile();
    void reopeningStartsTheRingAfresh();
    void udsLoggerTakesUdsRecordsOnly();
    void writerFailureReachesErrorString();
    void writesFromAnotherThreadWhileClosing();
};

void FrameLoggerTest::writerBySuffixAndBus_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("fileStart"); // empty: the logger refuses
    QTest::newRow("CAN asc, upper case") << int(BusCan1) << "t.ASC" << QByteArray("date ");
    QTest::newRow("CAN bin") << int(BusCan2) << "t.bin" << QByteArray::fromHex("000005DC");
    QTest::newRow("CAN blf") << int(BusCan1) << "t.blf" << QByteArray("LOGG");
    QTest::newRow("CAN csv") << int(BusCan1) << "t.csv" << QByteArray();
    QTest::newRow("LIN blf") << int(BusLin1) << "t.blf" << QByteArray("LOGG");
    QTest::newRow("FlexRay asc") << int(BusFlexRay1) << "t.asc" << QByteArray("date ");
    QTest::newRow("FlexRay blf") << int(BusFlexRay1) << "t.Blf" << QByteArray("LOGG");
    QTest::newRow("FlexRay bin: nothing, no box") << int(BusFlexRay1) << "t.bin" << QByteArray();
    QTest::newRow("all buses blf") << int(BusAll) << "t.blf" << QByteArray("LOGG");
    QTest::newRow("all buses asc") << int(BusAll) << "t.asc" << QByteArray();
}

void FrameLoggerTest::writerBySuffixAndBus()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QFETCH(QByteArray, fileStart);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    QVERIFY(logger);
    QCOMPARE(logger->open(path, 0, 0), !fileStart.isEmpty());
    QCOMPARE(logger->isOpen(), !fileStart.isEmpty());
    QCOMPARE(logger->errorShown(), false);
    const int frameBus = bus == BusAll ? BusCan1 : bus;
    FrameDataPtr r = bus == BusFlexRay1 ? flexRay(0x10, 1, 2, bytes(0, 8), "1.500")
                                        : can(0x10, bytes(0, 8), "1.500", false, frameBus);
    if (bus == BusLin1)
        r->setTypeText(QStringLiteral("LIN STD"));
    logger->write(r.data());
    logger->close();
    if (fileStart.isEmpty()) {
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        return;
    }
    QCOMPARE(fileBytes(path).left(fileStart.size()), fileStart);
}

void FrameLoggerTest::closingWithoutRecordsLeavesNoFile()
{
    QTemporaryDir dir;
    for (int bus : {int(BusCan1), int(BusLin2), int(BusFlexRay1), int(BusAll)}) {
        std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, nullptr));
        QVERIFY(logger->open(dir.filePath(QStringLiteral("quiet%1.blf").arg(bus)), 1024, 3));
        logger->close();
    }
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void FrameLoggerTest::destroyingAFlexRayLoggerFinishesItsFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fr.asc");
    {
        XFlexRayFrameLogger logger(nullptr);
        QVERIFY(logger.open(path, 0, 0));
        logger.write(flexRay(1, 2, 2, bytes(0, 2)).data());
    }
    QVERIFY(fileBytes(path).endsWith("End TriggerBlock"));
}

void FrameLoggerTest::reopeningStartsTheRingAfresh()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("r.bin");
    XCANFrameLogger logger;
    QVERIFY(logger.open(path, 20, 3));
    for (int i = 0; i < 5; ++i)
        logger.write(can(quint32(i), bytes(i, 8)).data());
    logger.close();
    QVERIFY(QFile::exists(dir.filePath("r_2.bin")));
    QVERIFY(logger.open(path, 20, 3));
    logger.write(can(0x77, bytes(0, 8)).data());
    logger.close();
    // The first file of the ring is overwritten.
    QCOMPARE(fileBytes(dir.filePath("r_0.bin")).mid(6, 2), QByteArray::fromHex("0077"));
}

void FrameLoggerTest::udsLoggerTakesUdsRecordsOnly()
{
    QTemporaryDir dir;
    XUDSFrameLogger logger;
    UdsLogFormat request;
    request.serviceId = 0x22;
    request.data = QByteArray::fromHex("22F190");
    logger.writeUdsLog(request); // not open: dropped
    QVERIFY(!logger.open(dir.filePath("diag.txt"), 0, 0));
    QVERIFY(logger.open(dir.filePath("diag.UDS"), 0, 0));
    logger.write(can(0x1, bytes(0, 1)).data()); // frames are not UDS records
    logger.writeUdsLog(request);
    logger.close();
    logger.writeUdsLog(request);
    const QByteArray text = fileBytes(dir.filePath("diag.UDS"));
    QCOMPARE(text.count("\tTx\tSuccess\t0x22\t22 f1 90\t\t\t\t\n"), 1);
    QVERIFY(text.endsWith("End VELK UDS LOG"));
}

void FrameLoggerTest::writerFailureReachesErrorString()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/t.blf");
    XCANFrameLogger logger;
    QVERIFY(logger.open(path, 0, 0));
    QVERIFY(logger.errorString().isEmpty());
    logger.write(can(0x1, bytes(0, 1)).data());
    QVERIFY2(logger.errorString().contains(path), qPrintable(logger.errorString()));
    QVERIFY(logger.isOpen());
}

void FrameLoggerTest::writesFromAnotherThreadWhileClosing()
{
    // The dispatcher thread writes while the GUI thread switches logging off
    // and on: no record may reach a deleted writer.
    QTemporaryDir dir;
    XCANFrameLogger logger;
    QVERIFY(logger.open(dir.filePath("t.asc"), 0, 0));
    const FrameDataPtr r = can(0x123, bytes(1, 8));
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        while (!stop.load()) {
            logger.write(r.data());
            ++writes;
        }
    }));
    writer->start();
    QTRY_VERIFY_WITH_TIMEOUT(writes.load() > 100, 60000);
    for (int i = 0; i < 50; ++i) {
        logger.close();
        QVERIFY(logger.open(dir.filePath("t.asc"), 0, 0));
    }
    stop = true;
    QVERIFY(writer->wait(60000));
    logger.write(r.data());
    logger.close();
    QVERIFY(fileBytes(dir.filePath("t.asc")).startsWith("date "));
}

CORVANE_TEST_CLASS(FrameLoggerTest);
#include "tst_framelogger.moc"
