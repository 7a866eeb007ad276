#include "filesizelimit.h"
#include "loggedtraffic.h"
#include "logreadhelpers.h"
#include "logtestrecords.h"
#include "peertools.h"
#include "testregistry.h"

#include <diagnostics/udslogformat.h>
#include <logging/logfileregistry.h>
#include <logging/xframelogger.h>
#include <project/timelinegiveups.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace LogTest;

namespace {

// What a logger told its failure handler.
struct FailureLog
{
    explicit FailureLog(XFrameLogger *logger)
    {
        logger->setFailureHandler([this](const QString &text) { texts << text; });
    }
    QStringList texts;
};


// Empty when times, read back from a log, are the records' own times in time
// order (a FlexRay record may read back as two equal times); with late, the
// times of all but the record stamped late, which must stand once more at
// the time of a record written before it. Else what is wrong.
QString checkTimeOrder(const QList<double> &read, QList<double> own, double lateTime)
{
    const bool late = !qIsNaN(lateTime);
    std::sort(own.begin(), own.end());
    const int records = own.size() + (late ? 1 : 0);
    if (read.isEmpty() || read.size() % records != 0)
        return QStringLiteral("%1 times read for %2 records").arg(read.size()).arg(records);
    const int perRecord = read.size() / records;
    QList<double> times;
    for (int i = 0; i < read.size(); i += perRecord)
        times << read[i];
    for (int i = 1; i < times.size(); ++i) {
        if (times[i] < times[i - 1] - 1e-9)
            return QStringLiteral("back from %1 to %2").arg(times[i - 1]).arg(times[i]);
    }
    if (late) {
        // The one the late record took: a time of another record, never
        // its own, which lies before every time written by then.
        int extra = -1;
        for (int i = 1; i < times.size() && extra < 0; ++i) {
            if (qAbs(times[i] - times[i - 1]) < 1e-9)
                extra = i;
        }
        if (extra < 0 || times[extra] <= lateTime + 1e-9)
            return QStringLiteral("the late record does not stand at the last time written");
        times.removeAt(extra);
    }
    for (int i = 0; i < own.size(); ++i) {
        if (qAbs(times[i] - own[i]) > 1e-6)
            return QStringLiteral("record %1 at %2, not %3").arg(i).arg(times[i], 0, 'f', 6).arg(own[i], 0, 'f', 6);
    }
    return QString();
}

} // namespace

class FrameLoggerTest : public QObject
{
    Q_OBJECT

private slots:
    void writerBySuffixAndBus_data();
    void writerBySuffixAndBus();
    void switchingOnMakesTheFile();
    void destroyingAFlexRayLoggerFinishesItsFile();
    void reopeningStartsTheRingAfresh();
    void udsLoggerTakesUdsRecordsOnly();
    void fileThatCannotBeMadeIsRefused_data();
    void fileThatCannotBeMadeIsRefused();
    void failedWriteStopsLoggingAndTellsOnce_data();
    void failedWriteStopsLoggingAndTellsOnce();
    void fileOfAnotherLoggerIsRefused_data();
    void fileOfAnotherLoggerIsRefused();
    void registryCountsEachClaim();
    void proposedNamesAreNeverTakenTwice();
    void firstProposalLiesWithTheProject_data();
    void firstProposalLiesWithTheProject();
    void timesGoOnAcrossANewTimeLine_data();
    void timesGoOnAcrossANewTimeLine();
    void recordsFromElsewhereKeepTheFileOnItsLine_data();
    void recordsFromElsewhereKeepTheFileOnItsLine();
    void recordOfNoMeasurementMovesNoDeviceFrame_data();
    void recordOfNoMeasurementMovesNoDeviceFrame();
    void logOfFramesGivenUpOnSaysSoWhenItEnds_data();
    void logOfFramesGivenUpOnSaysSoWhenItEnds();
    void pythonCanReadsTimesAcrossANewTimeLine_data();
    void pythonCanReadsTimesAcrossANewTimeLine();
    void framesStampedEarlierStandInTimeOrder_data();
    void framesStampedEarlierStandInTimeOrder();
    void lateFramesAreToldForEachFileOfTheRing();
    void writesFromAnotherThreadWhileClosing();
    void openLogReachesItsFileWithinASecond_data();
    void openLogReachesItsFileWithinASecond();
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

void FrameLoggerTest::switchingOnMakesTheFile()
{
    // The file is there before any record: whether it can be written is
    // known while the user is still at the switch.
    QTemporaryDir dir;
    QStringList expected;
    for (int bus : {int(BusCan1), int(BusLin2), int(BusFlexRay1), int(BusAll)}) {
        std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, nullptr));
        QVERIFY(logger->open(dir.filePath(QStringLiteral("quiet%1.blf").arg(bus)), 1024, 3));
        expected << QStringLiteral("quiet%1_0.blf").arg(bus);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), expected.size());
        logger->close();
        QVERIFY(logger->errorString().isEmpty());
    }
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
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

void FrameLoggerTest::fileThatCannotBeMadeIsRefused_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("file"); // below the scratch folder
    // A regular file as the folder stops root too, unlike a folder without
    // write permission.
    QTest::newRow("CAN asc under a file") << int(BusCan1) << "plain/t.asc";
    QTest::newRow("CAN bin under a file") << int(BusCan2) << "plain/t.bin";
    QTest::newRow("CAN blf under a file") << int(BusCan1) << "plain/t.blf";
    QTest::newRow("CAN asc ring under a file") << int(BusCan1) << "plain/ring.asc";
    QTest::newRow("LIN blf under a file") << int(BusLin1) << "plain/t.blf";
    QTest::newRow("FlexRay asc under a file") << int(BusFlexRay1) << "plain/t.asc";
    QTest::newRow("FlexRay blf under a file") << int(BusFlexRay1) << "plain/t.blf";
    QTest::newRow("all buses blf under a file") << int(BusAll) << "plain/t.blf";
    QTest::newRow("CAN asc in a missing folder") << int(BusCan1) << "missing/t.asc";
    QTest::newRow("CAN blf in a missing folder") << int(BusCan1) << "missing/t.blf";
    QTest::newRow("a folder of that name") << int(BusCan1) << "taken.asc";
}

void FrameLoggerTest::fileThatCannotBeMadeIsRefused()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(QFile(dir.filePath("plain")).open(QIODevice::WriteOnly));
    QVERIFY(QDir(dir.path()).mkdir("taken.asc"));
    const QString path = dir.filePath(file);
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, nullptr));
    FailureLog failures(logger.get());
    const bool ring = file.contains("ring");
    QVERIFY(!logger->open(path, ring ? 1024 : 0, ring ? 2 : 0));
    QVERIFY(!logger->isOpen());
    const QString error = logger->errorString();
    const QString named = ring ? dir.filePath("plain/ring_0.asc") : path;
    // The file and the reason, not the file alone.
    QVERIFY2(error.contains(named) && error.size() > named.size() + 25, qPrintable(error));
    logger->write(busRecord(bus, 0).data());
    logger->close();
    QVERIFY(failures.texts.isEmpty()); // the caller shows the refusal
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             (QStringList{"plain", "taken.asc"}));
    // Nothing of it is held: the name is free for the next try.
    QVERIFY(!LogFileRegistry::isHeld(named));
}

void FrameLoggerTest::failedWriteStopsLoggingAndTellsOnce_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("records");
    QTest::addColumn<qint64>("room"); // bytes the file may still grow by
    QTest::addColumn<QByteArray>("fileStart");
    // Many records: a write fails while logging, which stops at once.
    QTest::newRow("CAN asc, many") << int(BusCan1) << "full.asc" << 12000 << qint64(16384) << QByteArray("date ");
    QTest::newRow("CAN bin, many") << int(BusCan1) << "full.bin" << 12000 << qint64(16384) << QByteArray();
    QTest::newRow("CAN blf, many") << int(BusCan2) << "full.blf" << 12000 << qint64(16384) << QByteArray("LOGG");
    QTest::newRow("LIN blf, many") << int(BusLin1) << "full.blf" << 12000 << qint64(16384) << QByteArray("LOGG");
    QTest::newRow("FlexRay asc, many") << int(BusFlexRay1) << "full.asc" << 12000 << qint64(16384) << QByteArray("date ");
    QTest::newRow("FlexRay blf, many") << int(BusFlexRay1) << "full.blf" << 12000 << qint64(16384) << QByteArray("LOGG");
    QTest::newRow("all buses blf, many") << int(BusAll) << "full.blf" << 12000 << qint64(16384) << QByteArray("LOGG");
    // A few records still in memory: finishing the file fails when the
    // user switches logging off.
    QTest::newRow("CAN asc, few") << int(BusCan1) << "few.asc" << 10 << qint64(0) << QByteArray("date ");
    QTest::newRow("CAN blf, few") << int(BusCan1) << "few.blf" << 10 << qint64(0) << QByteArray("LOGG");
    QTest::newRow("all buses blf, few") << int(BusAll) << "few.blf" << 10 << qint64(0) << QByteArray("LOGG");
}

void FrameLoggerTest::failedWriteStopsLoggingAndTellsOnce()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QFETCH(int, records);
    QFETCH(qint64, room);
    QFETCH(QByteArray, fileStart);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    FailureLog failures(logger.get());
    QVERIFY(logger->open(path, 0, 0));
    const qint64 opened = QFileInfo(path).size();
    {
        FileSizeLimit limit(rlim_t(opened + room));
        for (int i = 0; i < records; ++i)
            logger->write(busRecord(bus, i).data());
        if (room > 0) {
            QVERIFY(!logger->isOpen());
            QCOMPARE(failures.texts.size(), 1);
        }
        logger->close();
        logger->close();
    }
    QVERIFY(!logger->isOpen());
    QCOMPARE(failures.texts.size(), 1);
    QVERIFY2(failures.texts.first().contains(path), qPrintable(failures.texts.first()));
    QVERIFY(failures.texts.first().size() > path.size() + 25);
    QVERIFY(logger->errorString().contains(path));
    // What reached the file before the failure stays.
    const QByteArray kept = fileBytes(path);
    QVERIFY(kept.size() >= opened && kept.size() <= opened + room);
    QVERIFY(kept.startsWith(fileStart));
    QVERIFY(!LogFileRegistry::isHeld(path));

    // Switched on again, the file takes records as before; nothing more is told.
    QVERIFY(logger->open(path, 0, 0));
    logger->write(busRecord(bus, 0).data());
    logger->close();
    QCOMPARE(failures.texts.size(), 1);
    QVERIFY(logger->errorString().isEmpty());
}

void FrameLoggerTest::fileOfAnotherLoggerIsRefused_data()
{
    QTest::addColumn<QString>("first");  // below the scratch folder
    QTest::addColumn<int>("firstRing");  // highest ring index; -1: no limits
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("named");  // the file the refusal names
    QTest::newRow("same name") << "both.asc" << -1 << "both.asc" << "both.asc";
    QTest::newRow("another way to it") << "both.asc" << -1 << "sub/../both.asc" << "sub/../both.asc";
    QTest::newRow("a link to it") << "both.asc" << -1 << "link.asc" << "link.asc";
    QTest::newRow("same name, blf") << "both.blf" << -1 << "both.blf" << "both.blf";
    QTest::newRow("a ring's first file") << "ring.asc" << 2 << "ring_0.asc" << "ring_0.asc";
}

// The CAN 1 and CAN 2 boxes, or a box and a trace window, logging to one
// file: the second is refused, and the first's file is not touched.
void FrameLoggerTest::fileOfAnotherLoggerIsRefused()
{
    QFETCH(QString, first);
    QFETCH(int, firstRing);
    QFETCH(QString, second);
    QFETCH(QString, named);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString firstPath = dir.filePath(first);
    const QString linkTarget = firstRing < 0 ? firstPath : dir.filePath("ring_0.asc");
    XCANFrameLogger can1;
    XCANFrameLogger can2;
    QVERIFY(can1.open(firstPath, firstRing < 0 ? 0 : 1 << 20, qMax(firstRing, 0)));
    QVERIFY(QFile::link(linkTarget, dir.filePath("link.asc")));
    can1.write(can(0x101, bytes(1, 8), "0.001", false, BusCan1).data());

    QVERIFY(!can2.open(dir.filePath(second), 0, 0));
    QVERIFY(!can2.isOpen());
    QVERIFY2(can2.errorString().contains(dir.filePath(named)), qPrintable(can2.errorString()));
    can2.write(can(0x202, bytes(2, 8), "0.002", false, BusCan2).data());

    can1.write(can(0x103, bytes(3, 8), "0.003", false, BusCan1).data());
    can1.close();
    const QString written = firstRing < 0 ? firstPath : dir.filePath("ring_0.asc");
    const QList<double> times = timesReadBack(written);
    QCOMPARE(times, (QList<double>{0.001, 0.003}));

    // Released when the first closes: now the second may take it.
    QVERIFY(can2.open(dir.filePath(second), 0, 0));
    can2.close();
    // Nothing stays held, even where the second replaced a link by a file.
    QVERIFY(!LogFileRegistry::isHeld(written));
    QVERIFY(!LogFileRegistry::isHeld(dir.filePath(second)));
}

void FrameLoggerTest::registryCountsEachClaim()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("held.asc");
    int a = 0;
    int b = 0;
    QVERIFY(!LogFileRegistry::isHeld(file));
    QVERIFY(LogFileRegistry::claim(file, &a));
    QVERIFY(LogFileRegistry::claim(file, &a));
    QVERIFY(!LogFileRegistry::claim(file, &b));
    LogFileRegistry::release(file, &b); // not b's to release
    LogFileRegistry::release(file, &a);
    QVERIFY(LogFileRegistry::isHeld(file));
    QVERIFY(!LogFileRegistry::claim(file, &b));
    LogFileRegistry::release(file, &a);
    QVERIFY(!LogFileRegistry::isHeld(file));
    QVERIFY(LogFileRegistry::claim(file, &b));
    LogFileRegistry::release(file, &b);
    QVERIFY(!LogFileRegistry::isHeld(file));
}

void FrameLoggerTest::firstProposalLiesWithTheProject_data()
{
    QTest::addColumn<QString>("lastFolder"); // "<other>": a folder of its own
    QTest::addColumn<QString>("project");    // "<dir>": a project file in a writable folder
    QTest::addColumn<QString>("folder");     // where the proposal lies; "<home>" the user's home
    QTest::newRow("project in a writable folder") << QString() << "<dir>" << "<dir>";
    QTest::newRow("new project, no file yet") << QString() << QString() << "<home>";
    QTest::newRow("project folder gone") << QString() << "<gone>" << "<home>";
    QTest::newRow("a folder used before stays") << "<other>" << "<dir>" << "<other>";
}

// Started with "/" as the working folder, as a desktop entry may start it:
// the first log must not be proposed there.
void FrameLoggerTest::firstProposalLiesWithTheProject()
{
    QFETCH(QString, lastFolder);
    QFETCH(QString, project);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QTemporaryDir other;
    auto expand = [&](QString text) {
        return text.replace(QStringLiteral("<dir>"), dir.path())
            .replace(QStringLiteral("<other>"), other.path())
            .replace(QStringLiteral("<gone>"), dir.filePath(QStringLiteral("gone")))
            .replace(QStringLiteral("<home>"), QDir::homePath());
    };
    const QString projectFile = project.isEmpty() ? QString() : expand(project) + QStringLiteral("/bench.pelm");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral("/")));
    const QString proposed = LogFileRegistry::proposePath(expand(lastFolder), projectFile,
                                                          QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    QDir::setCurrent(previous);
    QCOMPARE(QFileInfo(proposed).path(), expand(folder));
    QVERIFY2(QFileInfo(proposed).fileName().startsWith(QStringLiteral("log_20260304050607")), qPrintable(proposed));
}

void FrameLoggerTest::proposedNamesAreNeverTakenTwice()
{
    QTemporaryDir dir;
    QTemporaryDir other;
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5));
    const QString base = QStringLiteral("log_20260102030405");
    // Two switches clicked within one second get two names.
    QCOMPARE(LogFileRegistry::proposeName(dir.path(), at), base);
    QCOMPARE(LogFileRegistry::proposeName(dir.path(), at), base + "-2");
    // A name whose file lies in the folder, or whose ring file does, is in use.
    QVERIFY(QFile(other.filePath(base + ".blf")).open(QIODevice::WriteOnly));
    QVERIFY(QFile(other.filePath(base + "-2_0.asc")).open(QIODevice::WriteOnly));
    QCOMPARE(LogFileRegistry::proposeName(other.path(), at), base + "-3");
    // A file a logger holds is in use before it is written.
    QTemporaryDir third;
    XCANFrameLogger logger;
    QVERIFY(logger.open(third.filePath(base + ".asc"), 0, 0));
    QVERIFY(QFile::remove(third.filePath(base + ".asc")));
    QCOMPARE(LogFileRegistry::proposeName(third.path(), at), base + "-2");
    logger.close();
    // Another second, another name.
    QCOMPARE(LogFileRegistry::proposeName(dir.path(), at.addSecs(1)), QStringLiteral("log_20260102030406"));
}

void FrameLoggerTest::timesGoOnAcrossANewTimeLine_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("file");
    QTest::newRow("CAN asc") << int(BusCan1) << "line.asc";
    QTest::newRow("CAN bin") << int(BusCan2) << "line.bin";
    QTest::newRow("CAN blf") << int(BusCan1) << "line.blf";
    QTest::newRow("LIN blf") << int(BusLin1) << "line.blf";
    QTest::newRow("FlexRay asc") << int(BusFlexRay1) << "line.asc";
    QTest::newRow("FlexRay blf") << int(BusFlexRay1) << "line.blf";
    QTest::newRow("all buses blf") << int(BusAll) << "line.blf";
}

// Stop, then Start, with logging on: the measurement's time begins again
// at 0, the file's time goes on where the new measurement's start stands
// after the first one's, by their dates. The file's start is when the
// first measurement began, as its records carry it, however late they are
// written, so that start plus time is when each record happened.
void FrameLoggerTest::timesGoOnAcrossANewTimeLine()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    QVERIFY(logger->open(path, 0, 0));
    struct Step
    {
        quint8 line;
        double time;
    };
    // Each line numbered as the dispatcher numbers its time lines.
    const Step steps[] = {{2, 0.0}, {2, 80.199}, {3, 0.0}, {3, 0.5}, {4, 0.25}, {4, 1.0}};
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
    for (int i = 0; i < int(std::size(steps)); ++i) {
        FrameDataPtr r = busRecord(bus, 0, steps[i].time);
        r->timeLine = steps[i].line;
        r->timeLineStartMs = start.addSecs(100 * steps[i].line).toMSecsSinceEpoch();
        logger->write(r.data());
    }
    logger->close();
    if (!hasLogSuffix(path, LogSuffixBin))
        QCOMPARE(logStartOf(path), start.addSecs(200));
    // Lines 3 and 4 began 100 and 200 s after line 2.
    const QList<double> expected{0.0, 80.199, 100.0, 100.5, 200.25, 201.0};
    const QList<double> times = timesReadBack(path);
    // A FlexRay frame may read back as its two messages.
    const int perRecord = qMax(1, int(times.size() / expected.size()));
    QCOMPARE(times.size(), expected.size() * perRecord);
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(qAbs(times[i] - expected[i / perRecord]) < 1e-6,
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(times[i], 0, 'f', 6)));
}

void FrameLoggerTest::recordsFromElsewhereKeepTheFileOnItsLine_data()
{
    timesGoOnAcrossANewTimeLine_data();
}

// A replayed record shows its log's own time but is written at the moment
// it entered the measurement; one stamped a little before the last one
// (another queue of the device) stands at its own time, in its place; a
// record of no time line dated long before never takes the file's time
// back, and is told: it stands at the last time written, which the replayed
// record, entered ahead of the device's frames, does not reach yet.
void FrameLoggerTest::recordsFromElsewhereKeepTheFileOnItsLine()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    QVERIFY(logger->open(path, 0, 0));
    struct Step
    {
        quint8 line;
        double time;
        quint8 enteredLine;
        qint64 enteredMs;
    };
    const Step steps[] = {
        {2, 0.0, 0, 0},     {2, 1.0, 0, 0},
        {0, 60.0, 2, 1500}, // replayed: the log's 60 s, entered at 1.5 s
        {2, 2.0, 0, 0},
        {0, 0.3, 0, 0},     // of no time line
        {2, 1.95, 0, 0},    // another queue of the device, a little early
        {0, 61.0, 2, 2600}, {2, 3.0, 0, 0},
    };
    const qint64 startMs = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890)).toMSecsSinceEpoch();
    for (const Step &step : steps) {
        FrameDataPtr r = busRecord(bus, 0, step.time);
        r->timeLine = step.line;
        r->timeLineStartMs = step.line != 0 || step.enteredLine != 0 ? startMs : 0;
        r->enteredTimeLine = step.enteredLine;
        r->enteredTime = step.enteredMs;
        logger->write(r.data());
    }
    logger->close();
    QCOMPARE(logger->lateRecords(), quint64(1));
    const QList<double> expected{0.0, 1.0, 1.0, 1.5, 1.95, 2.0, 2.6, 3.0};
    const QList<double> times = timesReadBack(path);
    const int perRecord = qMax(1, int(times.size() / expected.size()));
    QCOMPARE(times.size(), expected.size() * perRecord);
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(qAbs(times[i] - expected[i / perRecord]) < 1e-6,
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(times[i], 0, 'f', 6)));
}

void FrameLoggerTest::recordOfNoMeasurementMovesNoDeviceFrame_data()
{
    timesGoOnAcrossANewTimeLine_data();
}

// A replay's frame that did not enter the measurement (it came once the
// measurement's routing had ended) carries only its own log's time, here
// a minute ahead of the device's frames: it never stands there, and the
// device's frames before and after it keep their own times; it is told as
// late.
void FrameLoggerTest::recordOfNoMeasurementMovesNoDeviceFrame()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    QVERIFY(logger->open(path, 0, 0));
    const qint64 startMs = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890)).toMSecsSinceEpoch();
    QList<double> own;
    for (int i = 0; i <= 20; ++i) {
        if (i == 11) {
            FrameDataPtr replayed = busRecord(bus, 0, 62.0);
            logger->write(replayed.data());
        }
        FrameDataPtr r = busRecord(bus, i, 0.0, 0.1);
        r->timeLine = 2;
        r->timeLineStartMs = startMs;
        logger->write(r.data());
        own << QString::number(i * 0.1, 'f', 3).toDouble();
    }
    logger->close();
    QCOMPARE(logger->lateRecords(), quint64(1));
    const QList<double> times = timesReadBack(path);
    const int perRecord = qMax(1, int(times.size() / (own.size() + 1)));
    QCOMPARE(times.size(), (own.size() + 1) * perRecord);
    QList<double> deviceTimes;
    for (int i = 0; i < times.size(); i += perRecord) {
        QVERIFY2(times[i] <= own.last() + 1e-6, qPrintable(QStringLiteral("a record at %1 s").arg(times[i])));
        if (i > 0)
            QVERIFY(times[i] >= times[i - perRecord] - 1e-9);
        deviceTimes << times[i];
    }
    // The device's own times, each once, and one of them once more.
    for (double t : qAsConst(own)) {
        const auto at = std::find_if(deviceTimes.begin(), deviceTimes.end(),
                                     [t](double d) { return qAbs(d - t) < 1e-6; });
        QVERIFY2(at != deviceTimes.end(), qPrintable(QStringLiteral("no record at %1 s").arg(t)));
        deviceTimes.erase(at);
    }
}

void FrameLoggerTest::logOfFramesGivenUpOnSaysSoWhenItEnds_data()
{
    QTest::addColumn<int>("giveUpMs");   // on the log's line; -1 none
    QTest::addColumn<int>("otherLineMs"); // on another line; -1 none
    QTest::addColumn<int>("lastMs");     // the log's last record
    QTest::addColumn<bool>("told");
    QTest::newRow("frames from the give-up on in the log") << 5000 << -1 << 10000 << true;
    QTest::newRow("the log ends before the give-up's frames") << 5000 << -1 << 4000 << false;
    QTest::newRow("a give-up of another measurement") << -1 << 5000 << 10000 << false;
}

// Frames the receive path handed on before it could tell their period may
// stand a period off: a log that holds them says so, with where they
// begin, when it ends, whoever else is told; one that does not, does not.
void FrameLoggerTest::logOfFramesGivenUpOnSaysSoWhenItEnds()
{
    QFETCH(int, giveUpMs);
    QFETCH(int, otherLineMs);
    QFETCH(int, lastMs);
    QFETCH(bool, told);
    // Lines of no other test: the give-ups are kept for the process.
    static qint64 lineStartMs = QDateTime::currentMSecsSinceEpoch();
    lineStartMs += 1000;
    if (giveUpMs >= 0)
        TimeLineGiveUps::note(lineStartMs, giveUpMs);
    if (otherLineMs >= 0)
        TimeLineGiveUps::note(lineStartMs + 500, otherLineMs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("given.asc"));
    XCANFrameLogger logger;
    FailureLog failures(&logger);
    QVERIFY(logger.open(path, 0, 0));
    for (int ms = 0; ms <= lastMs; ms += 1000) {
        FrameDataPtr r = busRecord(BusCan1, ms, 0.0, 0.001);
        r->timeLine = 3;
        r->timeLineStartMs = lineStartMs;
        logger.write(r.data());
    }
    logger.close();
    const QString all = failures.texts.join(QLatin1Char('\n'));
    QCOMPARE(all.contains(QStringLiteral("may stand up to 65.536 s off")), told);
    if (told) {
        QVERIFY2(all.contains(path) && all.contains(QStringLiteral("from 5.000 on")), qPrintable(all));
        QCOMPARE(failures.texts.size(), 1);
    }
}

void FrameLoggerTest::pythonCanReadsTimesAcrossANewTimeLine_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("asc") << "py.asc";
    QTest::newRow("blf") << "py.blf";
}

void FrameLoggerTest::pythonCanReadsTimesAcrossANewTimeLine()
{
    QFETCH(QString, file);
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    XCANFrameLogger logger;
    QVERIFY(logger.open(path, 0, 0));
    for (quint8 line : {quint8(1), quint8(2), quint8(3)}) {
        for (int i = 0; i < 3; ++i) {
            FrameDataPtr r = busRecord(BusCan1, i, 2.0);
            r->timeLine = line;
            logger.write(r.data());
        }
    }
    logger.close();
    const char *script = R"(
import can, json, sys
reader = can.ASCReader(sys.argv[1]) if sys.argv[1].endswith('.asc') else can.BLFReader(sys.argv[1])
start = getattr(reader, 'start_timestamp', 0.0) or 0.0
print(json.dumps([m.timestamp - start for m in reader]))
)";
    QString error;
    const QByteArray json = PeerTools::runPython(python, QString::fromLatin1(script), {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray read = QJsonDocument::fromJson(json).array();
    const QList<double> expected{2.0, 2.001, 2.002, 4.002, 4.003, 4.004, 6.004, 6.005, 6.006};
    QCOMPARE(read.size(), expected.size());
    for (int i = 0; i < read.size(); ++i)
        QVERIFY2(qAbs(read[i].toDouble() - expected[i]) < 1e-6, json.constData());
}

void FrameLoggerTest::framesStampedEarlierStandInTimeOrder_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("sizeLimit"); // 0: one file, else a ring
    QTest::addColumn<int>("backMs");       // how far the record goes back
    QTest::addColumn<bool>("late");        // beyond the window
    struct Format
    {
        const char *name;
        int bus;
        const char *file;
    };
    const Format formats[] = {{"CAN asc", BusCan1, "back.asc"},
                              {"CAN bin", BusCan2, "back.bin"},
                              {"CAN blf", BusCan1, "back.blf"},
                              {"all buses blf", BusAll, "back.blf"}};
    for (const Format &f : formats) {
        for (int backMs : {1, 20, 100, 400, 700, 3000}) {
            QTest::addRow("%s, %d ms back", f.name, backMs)
                << f.bus << f.file << qint64(0) << backMs << (backMs > 500);
        }
    }
    // The files of a ring stand in order one after the other.
    QTest::newRow("CAN asc ring, 20 ms back") << int(BusCan1) << "ring.asc" << qint64(1500) << 20 << false;
    QTest::newRow("CAN asc ring, 700 ms back") << int(BusCan1) << "ring.asc" << qint64(1500) << 700 << true;
    QTest::newRow("CAN blf ring, 20 ms back") << int(BusCan1) << "ring.blf" << qint64(2500) << 20 << false;
    QTest::newRow("CAN bin ring, 400 ms back") << int(BusCan2) << "ring.bin" << qint64(300) << 400 << false;
    // The other writers hold records the same way.
    QTest::newRow("LIN blf, 20 ms back") << int(BusLin1) << "back.blf" << qint64(0) << 20 << false;
    QTest::newRow("FlexRay asc, 20 ms back") << int(BusFlexRay1) << "back.asc" << qint64(0) << 20 << false;
    QTest::newRow("FlexRay asc, 700 ms back") << int(BusFlexRay1) << "back.asc" << qint64(0) << 700 << true;
    QTest::newRow("FlexRay blf, 20 ms back") << int(BusFlexRay1) << "back.blf" << qint64(0) << 20 << false;
}

// A frame stamped before frames already logged (another queue of the
// device; a device frame overtaken on its way in by one the program made):
// within the writer's window it stands in the log at its own time, as the
// trace shows it, among the others in time order; later than that it stands
// at the last time written, and the user is told.
void FrameLoggerTest::framesStampedEarlierStandInTimeOrder()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QFETCH(qint64, sizeLimit);
    QFETCH(int, backMs);
    QFETCH(bool, late);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    const bool ring = sizeLimit > 0;
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    FailureLog told(logger.get());
    QVERIFY(logger->open(path, sizeLimit, ring ? 99 : 0));
    // Two seconds of a frame each 10 ms; after 1.5 s one stamped backMs
    // before the frame logged last.
    QList<double> own;
    double moved = 0.0;
    for (int i = 0; i < 200; ++i) {
        const double t = 10.0 + i * 0.01;
        logger->write(busRecord(bus, 0, t).data());
        own << t;
        if (i == 150) {
            moved = t - backMs / 1000.0;
            logger->write(busRecord(bus, 0, moved).data());
            if (!late)
                own << moved;
        }
    }
    logger->close();

    const QStringList files = loggedFiles(path, ring);
    QVERIFY(files.size() >= (ring ? 3 : 1));
    QList<double> read;
    for (const QString &f : files)
        read += timesReadBack(f);
    const double lateTime = late ? moved : qQNaN();
    QString problem = checkTimeOrder(read, own, lateTime);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(logger->lateRecords(), quint64(late ? 1 : 0));
    QCOMPARE(told.texts.size(), late ? 1 : 0);
    if (late) {
        QVERIFY2(told.texts.first().contains(QFileInfo(path).completeBaseName()),
                 qPrintable(told.texts.first()));
    }

    // Another tool reads the same.
    const QString python = PeerTools::pythonWithCan();
    if (bus == BusLin1 || bus == BusFlexRay1 || hasLogSuffix(path, LogSuffixBin))
        return;
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    const char *script = R"(
import can, json, sys
out = []
for name in sys.argv[1:]:
    reader = can.ASCReader(name) if name.endswith('.asc') else can.BLFReader(name)
    start = getattr(reader, 'start_timestamp', 0.0) or 0.0
    out += [m.timestamp - start for m in reader]
print(json.dumps(out))
)";
    QString error;
    const QByteArray json = PeerTools::runPython(python, QString::fromLatin1(script), files, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QList<double> pythonRead;
    for (const QJsonValue t : QJsonDocument::fromJson(json).array())
        pythonRead << t.toDouble();
    problem = checkTimeOrder(pythonRead, own, lateTime);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("python-can: ") + problem));
}

// Frames that came too late in different files of a ring: the user is told
// each file that holds one, not only the last file written.
void FrameLoggerTest::lateFramesAreToldForEachFileOfTheRing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ring.asc"));
    XCANFrameLogger logger;
    FailureLog told(&logger);
    QVERIFY(logger.open(path, 1500, 99));
    // Two seconds of a frame each 10 ms; twice one stamped 700 ms back.
    for (int i = 0; i < 200; ++i) {
        const double t = 10.0 + i * 0.01;
        logger.write(busRecord(BusCan1, 0, t).data());
        if (i == 80 || i == 180)
            logger.write(busRecord(BusCan1, 0, t - 0.7).data());
    }
    logger.close();
    QCOMPARE(logger.lateRecords(), quint64(2));
    QCOMPARE(told.texts.size(), 1);
    // A late frame stands at the time of the one before it.
    QStringList lateIn;
    for (const QString &file : loggedFiles(path, true)) {
        const QList<double> times = timesReadBack(file);
        for (int i = 1; i < times.size(); ++i) {
            if (times[i] == times[i - 1])
                lateIn << file;
        }
    }
    QCOMPARE(lateIn.size(), 2);
    QVERIFY(lateIn.first() != lateIn.last());
    for (const QString &file : qAsConst(lateIn)) {
        QVERIFY2(told.texts.first().contains(file + QStringLiteral(" (1)")), qPrintable(told.texts.first()));
    }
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

void FrameLoggerTest::openLogReachesItsFileWithinASecond_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("sizeLimit"); // 0: one file, else a ring
    QTest::addColumn<bool>("pythonReads"); // python-can reads the frames
    QTest::newRow("CAN asc") << int(BusCan1) << "open.asc" << qint64(0) << true;
    QTest::newRow("CAN bin") << int(BusCan2) << "open.bin" << qint64(0) << false;
    QTest::newRow("CAN blf") << int(BusCan1) << "open.blf" << qint64(0) << true;
    QTest::newRow("LIN blf") << int(BusLin1) << "open.blf" << qint64(0) << false;
    QTest::newRow("FlexRay asc") << int(BusFlexRay1) << "open.asc" << qint64(0) << false;
    QTest::newRow("FlexRay blf") << int(BusFlexRay1) << "open.blf" << qint64(0) << false;
    QTest::newRow("all buses blf") << int(BusAll) << "open.blf" << qint64(0) << true;
    // The ring has just made its third file (or more: a record written makes
    // those due before it, which may fill several files).
    QTest::newRow("CAN asc ring") << int(BusCan1) << "ring.asc" << qint64(1500) << true;
    QTest::newRow("CAN bin ring") << int(BusCan2) << "ring.bin" << qint64(300) << false;
    QTest::newRow("CAN blf ring") << int(BusCan1) << "ring.blf" << qint64(2500) << true;
    QTest::newRow("FlexRay blf ring") << int(BusFlexRay1) << "ring.blf" << qint64(6000) << false;
}

// The program may end at any moment without closing its logs (killed, the
// power gone): what was logged more than about a second ago must be in the
// files by then, in every format and in every file of a ring.
void FrameLoggerTest::openLogReachesItsFileWithinASecond()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, pythonReads);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    const bool ring = sizeLimit > 0;
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    QVERIFY(logger->open(path, sizeLimit, ring ? 99 : 0));
    QList<double> expected;
    for (int i = 0; i < (ring ? 100000 : 40); ++i) {
        FrameDataPtr r = busRecord(bus, i, 3.0);
        logger->write(r.data());
        expected << 3.0 + i * 0.001;
        if (ring && loggedFiles(path, true).size() >= 3)
            break;
    }
    if (ring)
        QVERIFY(loggedFiles(path, true).size() >= 3);
    // The records still held when the loop ended fill further files of the
    // ring as they are written.
    auto readBack = [&path, ring] {
        QList<double> times;
        for (const QString &f : loggedFiles(path, ring))
            times += frameTimesReadBack(f);
        return times;
    };
    QTRY_COMPARE_WITH_TIMEOUT(readBack().size(), expected.size(), kTryTimeoutMs);
    const QStringList files = loggedFiles(path, ring);
    const QList<double> times = readBack();
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(qAbs(times[i] - expected[i]) < 1e-6, qPrintable(QString::number(i)));

    const QString python = PeerTools::pythonWithCan();
    if (pythonReads && !python.isEmpty()) {
        const char *script = R"(
import can, sys
n = 0
for name in sys.argv[1:]:
    reader = can.ASCReader(name) if name.endswith('.asc') else can.BLFReader(name)
    n += sum(1 for m in reader)
print(n)
)";
        QString error;
        const QByteArray out = PeerTools::runPython(python, QString::fromLatin1(script), files, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(out.trimmed().toInt(), expected.size());
    }
    logger->close();
}

CORVANE_TEST_CLASS(FrameLoggerTest);
#include "tst_framelogger.moc"
