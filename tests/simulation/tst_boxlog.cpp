// A box's log on a disk that takes nothing while the receive path hands it
// a flood: the receive path never waits for the disk, the log's backlog
// stays bounded, and however the log ends, every frame handed on while it
// was on is in the file or in the one count the user is told.
//
// The receive path hands a box log its frames once per batch: whatever
// happens to the log or the box while a batch is open, each frame that came
// while the log was on reaches its own file, in order, or the count told.
#include "numberedframes.h"
#include "slowdisk.h"
#include "testregistry.h"
#include "../logging/logreadhelpers.h"

#include <project/iproject.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/xblock.h>
#include <views/tracelogfeed.h>
#include <views/tracelogfinisher.h>

#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <vector>

using SlowDisk::DiskGate;
using SlowDisk::SlowDiskLogger;

namespace {

// More than the log's thread may fall behind by: the rest is left out.
constexpr qint64 kFlood = TraceLogFeed::MaxBacklog + 5000;

enum class End {
    LogOff,        // the box's switch
    BoxGoes,       // the box removed, or its project closed
    NextLog,       // Log on to another file while the disk is behind
    RestLeftOut,   // the box goes, the program's end leaves the rest out
    NoEnd,         // the log stays on
};

// The frames told as left out of each file, from the finisher's messages.
std::map<QString, quint64> toldPerFile(const QSignalSpy &told, const QStringList &files)
{
    std::map<QString, quint64> counts;
    for (const QList<QVariant> &args : told) {
        const QString text = args.at(0).toString();
        for (const QString &file : files) {
            if (text.contains(QDir::toNativeSeparators(file) + QLatin1Char(' ')))
                counts[file] += SlowDisk::toldLeftOut(text);
        }
    }
    return counts;
}

std::vector<qint64> numbers(qint64 from, qint64 to)
{
    std::vector<qint64> range;
    for (qint64 n = from; n < to; ++n)
        range.push_back(n);
    return range;
}

// A numbered frame as its file tells it: the low byte of its number, which
// its payload repeats. Whatever logger wrote the file (one handed to the
// finisher is followed by a new one the disk's gate does not know).
std::vector<int> lowBytes(const std::vector<qint64> &frameNumbers)
{
    std::vector<int> bytes;
    for (const qint64 n : frameNumbers)
        bytes.push_back(int(quint8(n)));
    return bytes;
}

std::vector<int> lowBytesIn(const QString &blfFile)
{
    std::vector<int> bytes;
    if (!QFile::exists(blfFile))
        return bytes;
    bool read = false;
    const QList<XFrameData> frames = LogRead::readAll(LogRead::Blf, blfFile, &read, nullptr, BusCan1);
    if (!read)
        return {-1};
    for (const XFrameData &frame : frames)
        bytes.push_back(frame.data().isEmpty() ? -1 : int(quint8(frame.data().at(0))));
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(End)

class BoxLogTest : public QObject
{
    Q_OBJECT

private slots:
    void floodOnASlowDiskIsHandedOnAndCounted_data();
    void floodOnASlowDiskIsHandedOnAndCounted();
    void framesOfAReceiveBatchReachTheirFile_data();
    void framesOfAReceiveBatchReachTheirFile();
    void randomBatchesAndSwitchesKeepEveryFrame_data();
    void randomBatchesAndSwitchesKeepEveryFrame();
};

void BoxLogTest::floodOnASlowDiskIsHandedOnAndCounted_data()
{
    QTest::addColumn<bool>("rootBlock");
    QTest::addColumn<End>("end");
    for (const bool rootBlock : {true, false}) {
        const char *kind = rootBlock ? "root block" : "real block";
        QTest::addRow("%s, Log off", kind) << rootBlock << End::LogOff;
        QTest::addRow("%s, the box goes", kind) << rootBlock << End::BoxGoes;
        QTest::addRow("%s, Log on to another file", kind) << rootBlock << End::NextLog;
        QTest::addRow("%s, the rest left out at the end", kind) << rootBlock << End::RestLeftOut;
    }
}

void BoxLogTest::floodOnASlowDiskIsHandedOnAndCounted()
{
    QFETCH(bool, rootBlock);
    QFETCH(End, end);
    QTemporaryDir dir;
    DiskGate gate;
    TraceLogFinisher &finisher = TraceLogFinisher::instance();
    const auto openGate = qScopeGuard([&gate, &finisher] {
        gate.openWide();
        finisher.waitForAll();
    });
    IProject project(nullptr, QString());
    QWidget parent;
    auto view = std::make_unique<SimulationView>(&project, BusCan1, &parent);
    XBlock *block = rootBlock ? view->rootBlock() : view->newItem(RealItem, QStringLiteral("Gateway"));
    QVERIFY(block);
    const QPointer<XBlock> box(block);
    block->setLogger(new SlowDiskLogger(&gate));
    const QString file = dir.filePath(QStringLiteral("box.blf"));
    QSignalSpy told(&finisher, &TraceLogFinisher::sigTold);
    QVERIFY(block->frame()->startLogging(file));

    // The disk took nothing meanwhile: a receive path that waited for it
    // would have stood at the first frame.
    for (qint64 n = 0; n < kFlood; ++n) {
        FrameDataWrapper frame = numberedFrame(n, 16);
        block->deliverFrame(&frame, 0);
    }
    QVERIFY2(!gate.stalled(), "the receive path waited for the disk");
    QVERIFY(block->logFramesBehind() <= quint64(TraceLogFeed::MaxBacklog));
    QVERIFY(block->logLeftOut() > 0);

    switch (end) {
    case End::LogOff:
        block->frame()->stopLogging();
        break;
    case End::BoxGoes:
        if (rootBlock)
            view.reset();
        else
            block->frame()->requestRemoval();
        QVERIFY(!finisher.isEmpty());
        break;
    case End::NextLog:
        QVERIFY(block->frame()->startLogging(dir.filePath(QStringLiteral("next.blf"))));
        QVERIFY(!finisher.isEmpty());
        block->frame()->stopLogging();
        break;
    case End::RestLeftOut:
        view.reset();
        QVERIFY(!finisher.isEmpty());
        finisher.leaveRestOut();
        break;
    case End::NoEnd:
        QFAIL("every row of this test ends its log");
    }
    QVERIFY2(!gate.stalled(), "the log's end waited for the disk");
    gate.openWide();
    finisher.waitForAll();
    if (box)
        box->drainLog();
    QTRY_VERIFY(!told.isEmpty());
    QCoreApplication::processEvents();

    // Told once, and what it tells is exactly what the file misses.
    QStringList aboutFile;
    for (const QList<QVariant> &args : qAsConst(told)) {
        if (args.at(0).toString().contains(QDir::toNativeSeparators(file)))
            aboutFile << args.at(0).toString();
    }
    QCOMPARE(aboutFile.size(), 1);
    const quint64 leftOut = SlowDisk::toldLeftOut(aboutFile.first());
    const std::vector<qint64> written = gate.written();
    QVERIFY(leftOut > 0);
    QCOMPARE(quint64(written.size()) + leftOut, quint64(kFlood));
    for (size_t i = 1; i < written.size(); ++i)
        QVERIFY(written[i] > written[i - 1]);
}

void BoxLogTest::framesOfAReceiveBatchReachTheirFile_data()
{
    QTest::addColumn<bool>("rootBlock");
    QTest::addColumn<End>("end");
    QTest::addColumn<bool>("nested");
    for (const bool rootBlock : {true, false}) {
        const char *kind = rootBlock ? "root block" : "real block";
        QTest::addRow("%s, the batch ends", kind) << rootBlock << End::NoEnd << false;
        QTest::addRow("%s, a batch inside the batch", kind) << rootBlock << End::NoEnd << true;
        QTest::addRow("%s, Log off in the batch", kind) << rootBlock << End::LogOff << false;
        QTest::addRow("%s, the box goes in the batch", kind) << rootBlock << End::BoxGoes << false;
        QTest::addRow("%s, Log on to another file in the batch", kind) << rootBlock << End::NextLog << false;
        QTest::addRow("%s, the rest left out in the batch", kind) << rootBlock << End::RestLeftOut << false;
    }
}

void BoxLogTest::framesOfAReceiveBatchReachTheirFile()
{
    QFETCH(bool, rootBlock);
    QFETCH(End, end);
    QFETCH(bool, nested);
    constexpr qint64 kBefore = 60; // frames of the batch before the end
    constexpr qint64 kFrames = 100;
    QTemporaryDir dir;
    DiskGate gate; // shut: nothing is written before the test opens it
    TraceLogFinisher &finisher = TraceLogFinisher::instance();
    const auto openGate = qScopeGuard([&gate, &finisher] {
        gate.openWide();
        finisher.waitForAll();
    });
    IProject project(nullptr, QString());
    QWidget parent;
    auto view = std::make_unique<SimulationView>(&project, BusCan1, &parent);
    XBlock *block = rootBlock ? view->rootBlock() : view->newItem(RealItem, QStringLiteral("Gateway"));
    QVERIFY(block);
    const QPointer<XBlock> box(block);
    block->setLogger(new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles));
    const QString file = dir.filePath(QStringLiteral("box.blf"));
    const QString next = dir.filePath(QStringLiteral("next.blf"));
    QSignalSpy told(&finisher, &TraceLogFinisher::sigTold);
    QVERIFY(block->frame()->startLogging(file));

    std::vector<qint64> inFile = numbers(0, kFrames);
    std::vector<qint64> inNext;
    {
        const XBlock::LogBatch batch;
        std::unique_ptr<XBlock::LogBatch> inner;
        if (nested)
            inner = std::make_unique<XBlock::LogBatch>();
        for (qint64 n = 0; n < kFrames; ++n) {
            if (n == kBefore) {
                inner.reset();
                switch (end) {
                case End::LogOff:
                    block->frame()->stopLogging();
                    inFile = numbers(0, kBefore);
                    break;
                case End::BoxGoes:
                case End::RestLeftOut:
                    if (rootBlock)
                        view.reset();
                    else
                        block->frame()->requestRemoval();
                    QVERIFY(!box);
                    inFile = numbers(0, kBefore);
                    if (end == End::RestLeftOut)
                        finisher.leaveRestOut();
                    break;
                case End::NextLog:
                    QVERIFY(block->frame()->startLogging(next));
                    inFile = numbers(0, kBefore);
                    inNext = numbers(kBefore, kFrames);
                    break;
                case End::NoEnd:
                    break;
                }
            }
            if (box) {
                FrameDataWrapper frame = numberedFrame(n, 16);
                box->deliverFrame(&frame, 0);
            }
        }
    }
    // Once the batch ended, its frames are on their way to the file: the
    // disk's thread has them, with nothing else handed on.
    if (end == End::NoEnd)
        QCOMPARE(box->logFramesBehind(), quint64(kFrames));
    QVERIFY2(!gate.stalled(), "the receive path waited for the disk");
    gate.openWide();
    if (box)
        box->frame()->stopLogging();
    finisher.waitForAll();
    if (box)
        box->drainLog();
    QCoreApplication::processEvents();

    // Every frame of its time is in its file, once and in order, or told
    // as left out of it.
    const std::map<QString, quint64> toldOut = toldPerFile(told, {file, next});
    const auto missing = [&toldOut](const QString &name) {
        const auto found = toldOut.find(name);
        return found == toldOut.end() ? quint64(0) : found->second;
    };
    const std::vector<int> written = lowBytesIn(file);
    const std::vector<int> expected = lowBytes(inFile);
    if (end == End::RestLeftOut) {
        QCOMPARE(quint64(written.size()) + missing(file), quint64(expected.size()));
        QVERIFY(std::equal(written.begin(), written.end(), expected.begin()));
    } else {
        QCOMPARE(written, expected);
        QCOMPARE(missing(file), quint64(0));
    }
    QCOMPARE(lowBytesIn(next), lowBytes(inNext));
    QCOMPARE(missing(next), quint64(0));
}

void BoxLogTest::randomBatchesAndSwitchesKeepEveryFrame_data()
{
    QTest::addColumn<bool>("rootBlock");
    QTest::addColumn<quint32>("seed");
    for (const bool rootBlock : {true, false}) {
        for (quint32 seed = 1; seed <= 3; ++seed)
            QTest::addRow("%s, seed %u", rootBlock ? "root block" : "real block", seed) << rootBlock << seed;
    }
}

// Batches opened and closed, nested, frames delivered inside and outside
// them, the log switched on to new files and off, and the disk let through
// bit by bit, in random order: each file holds exactly the frames that came
// while it was on, in their order.
void BoxLogTest::randomBatchesAndSwitchesKeepEveryFrame()
{
    QFETCH(bool, rootBlock);
    QFETCH(quint32, seed);
    enum Event { OpenBatch, CloseBatch, Frames, LogOn, LogOff, Disk };
    // Frames most often; a switch now and then (each tells its file).
    const Event events[] = {OpenBatch, CloseBatch, Frames, Frames, Frames, Frames, LogOn, LogOff, Disk};
    std::mt19937 random(seed);
    QTemporaryDir dir;
    DiskGate gate;
    TraceLogFinisher &finisher = TraceLogFinisher::instance();
    const auto openGate = qScopeGuard([&gate, &finisher] {
        gate.openWide();
        finisher.waitForAll();
    });
    IProject project(nullptr, QString());
    QWidget parent;
    SimulationView view(&project, BusCan1, &parent);
    XBlock *block = rootBlock ? view.rootBlock() : view.newItem(RealItem, QStringLiteral("Gateway"));
    QVERIFY(block);
    block->setLogger(new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles));

    std::map<QString, std::vector<qint64>> model; // the frames each file is to hold
    QString current;                              // the file logged to, if any
    std::vector<std::unique_ptr<XBlock::LogBatch>> batches;
    qint64 n = 0;
    for (int step = 0; step < 300; ++step) {
        switch (events[random() % std::size(events)]) {
        case OpenBatch:
            if (batches.size() < 3)
                batches.push_back(std::make_unique<XBlock::LogBatch>());
            break;
        case CloseBatch:
            if (!batches.empty())
                batches.pop_back();
            break;
        case Frames:
            for (int i = int(random() % 50); i > 0; --i, ++n) {
                FrameDataWrapper frame = numberedFrame(n, 16);
                block->deliverFrame(&frame, 0);
                if (!current.isEmpty())
                    model[current].push_back(n);
            }
            break;
        case LogOn: {
            const QString file = dir.filePath(QStringLiteral("box%1.blf").arg(model.size()));
            QVERIFY(block->frame()->startLogging(file));
            current = file;
            model[file];
            break;
        }
        case LogOff:
            block->frame()->stopLogging();
            current.clear();
            break;
        case Disk:
            gate.grant(int(random() % 200));
            break;
        }
    }
    batches.clear();
    block->frame()->stopLogging();
    QVERIFY2(!gate.stalled(), "the receive path waited for the disk");
    gate.openWide();
    finisher.waitForAll();
    block->drainLog();
    QVERIFY(model.size() > 1);
    for (const auto &file : model)
        QCOMPARE(lowBytesIn(file.first), lowBytes(file.second));
}

CORVANE_TEST_CLASS(BoxLogTest);

#include "tst_boxlog.moc"
