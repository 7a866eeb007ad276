// Three trace windows of CAN 1 log our engine's flood as ASC, BLF and BIN
// while the window's thread is held for seconds (a long paint, a loaded
// machine): the block leaves frames out for its windows, and every file
// holds every frame the block received while it logged, or tells in its
// count exactly the frames it misses.
#include "busenginetestsupport.h"
#include "measurementsupport.h"

#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationframe.h>
#include <simulation/xblock.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

constexpr quint32 kFloodId = 0x123;
constexpr int kFloodRate = 20000;
// The window's thread is held this long, and until its block left frames
// out for the windows.
constexpr qint64 kHoldMs = 6000;
constexpr int kHangGuardMs = 120000;

// The flood numbers the block received, in the thread that routes them.
class ReceivedNumbers
{
public:
    void follow(XBlock *block, QObject *receiver)
    {
        QObject::connect(block, &XBlock::recvFrame, receiver,
                         [this](FrameDataWrapper wrapper) {
                             const FrameData *record = wrapper.data.data();
                             QMutexLocker locker(&m_mutex);
                             ++m_frames;
                             if (record && record->frame && record->frame->busId() == BusCan1
                                 && (record->frame->id() & 0x1FFFFFFF) == kFloodId
                                 && record->frame->dataLength() >= 4)
                                 m_flood.insert(qFromBigEndian<quint32>(record->frame->data().constData()));
                         },
                         Qt::DirectConnection);
    }
    QSet<quint32> flood() const
    {
        QMutexLocker locker(&m_mutex);
        return m_flood;
    }
    qint64 frames() const
    {
        QMutexLocker locker(&m_mutex);
        return m_frames;
    }

private:
    mutable QMutex m_mutex;
    QSet<quint32> m_flood;
    qint64 m_frames = 0;
};

} // namespace

// A class of its own: the hold and the flood take a good part of a class's time.
class TraceLogsWhileGuiHeldTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyFrameTheBlockReceivedIsLoggedOrTold();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void TraceLogsWhileGuiHeldTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
}

void TraceLogsWhileGuiHeldTest::cleanupTestCase()
{
    m_settings.reset();
}

void TraceLogsWhileGuiHeldTest::everyFrameTheBlockReceivedIsLoggedOrTold()
{
    // The device's line per frame received would drown the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    const auto logLines = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--no-demo"), QStringLiteral("--flood-rate"),
                           QString::number(kFloodRate)}),
             "our bus engine did not start");
    m_settings->pointAt(engine.port());
    QTemporaryDir dir;
    // Made before the window, so that it outlives its blocks.
    QObject receiver;
    ReceivedNumbers received;
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    XBlock *block = root(*window, BusCan1);
    // The block leaves frames out for its windows as soon as its gathered
    // batch is full, rather than after waiting for room first: the hold
    // need not outlast the wait on a slow machine.
    block->setStallMs(0);

    const struct
    {
        const char *file;
        bool byIdentifier;
    } logs[] = {{"t1.asc", false}, {"t2.blf", true}, {"t3.bin", false}};
    QList<TraceWindow *> traces;
    QStringList files;
    QList<std::shared_ptr<QStringList>> told;
    for (const auto &log : logs) {
        auto *trace = qobject_cast<TraceWindow *>(
            block->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
        QVERIFY(trace);
        if (log.byIdentifier)
            trace->on_actionToggleDisplay_triggered();
        const QString path = dir.filePath(QLatin1String(log.file));
        trace->setSaveFileChooser([path](QWidget *, const QString &, const QString &, const QString &) {
            return path;
        });
        auto errors = std::make_shared<QStringList>();
        trace->setErrorReporter([errors](QWidget *, const QString &text) { *errors << text; });
        trace->logAction()->setChecked(true);
        trace->on_actionLogMessages_triggered();
        QVERIFY(trace->traceModel()->logger()->isOpen());
        traces << trace;
        files << path;
        told << errors;
    }
    // Every frame from here on came while the three logs were on.
    received.follow(block, &receiver);
    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return received.frames() >= 1000; }, kHangGuardMs));

    // The window's thread takes nothing meanwhile.
    QElapsedTimer held;
    held.start();
    while ((held.elapsed() < kHoldMs || block->framesNotHandedToWindows() == 0) && held.elapsed() < kHangGuardMs)
        QThread::msleep(20);
    QVERIFY2(block->framesNotHandedToWindows() > 0, "the block left no frame out for its windows");

    // The flood ends; what the receive path still has reaches the windows.
    IProject *project = window->project();
    window->findChild<QAction *>(QStringLiteral("actionStop_pelui"))->trigger();
    project->closeDevice();
    project->shutdownRouting();
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(block->gatheredForWindows(), 0, kHangGuardMs);
    QCoreApplication::processEvents();
    for (TraceWindow *trace : traces) {
        trace->logAction()->setChecked(false);
        trace->on_actionLogMessages_triggered();
    }
    for (const QString &path : files)
        QTRY_VERIFY_WITH_TIMEOUT(!LogFileRegistry::isHeld(path), kHangGuardMs);

    const QSet<quint32> flood = received.flood();
    const qint64 frames = received.frames();
    QVERIFY(!flood.isEmpty());
    for (int i = 0; i < files.size(); ++i) {
        quint64 leftOut = 0;
        for (const QString &text : *told.at(i)) {
            const QRegularExpressionMatch count =
                QRegularExpression(QStringLiteral("^(\\d+) frames left out of the log")).match(text);
            QVERIFY2(count.hasMatch(), qPrintable(text));
            leftOut += count.captured(1).toULongLong();
        }
        bool read = false;
        const QList<XFrameData> inFile = LogRead::readAll(logKindOf(files.at(i)), files.at(i), &read, nullptr, BusCan1);
        QVERIFY2(read, qPrintable(files.at(i)));
        QSet<quint32> floodInFile;
        for (const XFrameData &frame : inFile) {
            if ((frame.id() & 0x1FFFFFFF) == kFloodId && frame.data().size() >= 4)
                floodInFile.insert(qFromBigEndian<quint32>(frame.data().constData()));
        }
        const int floodMissing = int((flood - floodInFile).size());
        const QString state = QStringLiteral("%1: %2 frames received, %3 in the file, %4 told left out; "
                                             "%5 flood frames missing; %6 not shown")
                                  .arg(files.at(i))
                                  .arg(frames)
                                  .arg(inFile.size())
                                  .arg(leftOut)
                                  .arg(floodMissing)
                                  .arg(block->framesNotHandedToWindows());
        QVERIFY2(quint64(inFile.size()) + leftOut == quint64(frames), qPrintable(state));
        QVERIFY2(quint64(floodMissing) <= leftOut, qPrintable(state));
    }
    qDeleteAll(traces);
    window.reset();
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(TraceLogsWhileGuiHeldTest);

#include "tst_tracelogswhileguiheld.moc"
