#include "testregistry.h"
#include "measurebounds.h"
#include "numberedframes.h"
#include "../logging/logreadhelpers.h"

#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <logging/logwriter.h>
#include <logging/xframelogger.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <views/tracelogfeed.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <QtTest>

#include <vector>

// The trace window logging a busy bus to a disk that takes a third of what
// the log needs, for a minute of the window's ticks: the window never
// waits for the disk, memory stays bounded, the frames the log leaves out
// are counted and told, Log off answers at once, and what the file gets
// is every frame at most once, in order. Log on right after Log off does
// not wait for the file before either.
namespace {

constexpr int kFramesPerSecond = 40000;
constexpr int kSeconds = 60;
constexpr int kTicksPerSecond = 1000 / TraceWindow::RefreshIntervalMs;
constexpr int kFramesPerTick = kFramesPerSecond / kTicksPerSecond;
constexpr int kBatchesPerTick = 10; // as a block hands them on
constexpr int kWrittenPerTick = kFramesPerTick / 3;
// A gate that lets nothing through for this long stands for a window that
// waits for the disk while the test, which opens the gate, waits for it.
constexpr int kStallGuardMs = 20000;
constexpr double kMemoryBoundMb = 300;

double residentMb()
{
    return qMax<qint64>(0, statusKiB("VmRSS:")) / 1024.0;
}

// The disk: each write takes one credit the test hands out per tick.
class DiskGate
{
public:
    void grant(int credits)
    {
        QMutexLocker locker(&m_mutex);
        m_credits += credits;
        m_changed.wakeAll();
    }
    void openWide()
    {
        QMutexLocker locker(&m_mutex);
        m_wide = true;
        m_changed.wakeAll();
    }
    // Writing thread: the frame goes to the file of that name.
    void take(qint64 frameNumber, const QString &fileName = QString())
    {
        QMutexLocker locker(&m_mutex);
        while (!m_wide && m_credits == 0) {
            if (!m_changed.wait(&m_mutex, kStallGuardMs) && m_credits == 0) {
                m_stalled = true;
                m_wide = true;
            }
        }
        if (!m_wide)
            --m_credits;
        m_written.push_back(frameNumber);
        m_writtenTo[fileName].push_back(frameNumber);
    }
    std::vector<qint64> written() const
    {
        QMutexLocker locker(&m_mutex);
        return m_written;
    }
    std::vector<qint64> writtenTo(const QString &fileName) const
    {
        QMutexLocker locker(&m_mutex);
        return m_writtenTo.value(fileName);
    }
    quint64 writtenCount() const
    {
        QMutexLocker locker(&m_mutex);
        return m_written.size();
    }
    bool stalled() const
    {
        QMutexLocker locker(&m_mutex);
        return m_stalled;
    }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    qint64 m_credits = 0;
    bool m_wide = false;
    bool m_stalled = false;
    std::vector<qint64> m_written;
    QHash<QString, std::vector<qint64>> m_writtenTo;
};

class GatedWriter : public LogWriter
{
public:
    explicit GatedWriter(DiskGate *gate) : LogWriter(QString(), 0, 0), m_gate(gate) {}
    bool start() override { return true; }
    void write(FrameData *record) override { m_gate->take(record->time); }

private:
    DiskGate *m_gate;
};

// The bus's logger on that disk. Counted: its writer only counts what
// reaches the file. Real files: the bus's own writers write them, each
// frame once the gate lets it through.
class SlowDiskLogger : public XCANFrameLogger
{
public:
    enum Files { Counted, RealFiles };
    explicit SlowDiskLogger(DiskGate *gate, Files files = Counted) : m_gate(gate), m_files(files) {}
    ~SlowDiskLogger() override { close(); }

    bool open(const QString &fileName, qint64 maxFileSize, int maxBackupFiles) override
    {
        m_fileName = fileName;
        return XCANFrameLogger::open(fileName, maxFileSize, maxBackupFiles);
    }
    void write(FrameData *record) override
    {
        if (m_files == RealFiles && isOpen())
            m_gate->take(record->time, m_fileName);
        XCANFrameLogger::write(record);
    }

protected:
    LogWriter *createFormatWriter(const QString &format, const QString &fileName, quint64 maxFileSize,
                                  uint maxBackupFiles, QString *error) override
    {
        if (m_files == RealFiles)
            return XCANFrameLogger::createFormatWriter(format, fileName, maxFileSize, maxBackupFiles, error);
        return new GatedWriter(m_gate);
    }

private:
    DiskGate *m_gate;
    const Files m_files;
    QString m_fileName; // window's thread before the frames for it
};

} // namespace

class TraceWindowSlowDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void aSlowDiskLeavesFramesOutOfTheLogInsteadOfGrowingMemory();
    void logOnRightAfterLogOffNeverWaitsForTheFileBefore_data();
    void logOnRightAfterLogOffNeverWaitsForTheFileBefore();
};

void TraceWindowSlowDiskTest::aSlowDiskLeavesFramesOutOfTheLogInsteadOfGrowingMemory()
{
    QTemporaryDir dir;
    DiskGate gate;
    IProject project(nullptr, QString());
    QStringList messages;
    connect(&project, &IProject::showMessage, this, [&](const QString &text) { messages << text; });
    auto *window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    // Also when a check fails: the window writes what it holds as it goes.
    const auto closeWindow = qScopeGuard([&] {
        gate.openWide();
        delete window;
    });
    TraceModel *model = window->traceModel();
    model->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate); });
    const QString path = dir.filePath(QStringLiteral("trace.asc"));
    window->setSaveFileChooser([&](QWidget *, const QString &, const QString &, const QString &) { return path; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    window->logAction()->setChecked(true);
    window->on_actionLogMessages_triggered();
    QVERIFY(model->logger()->isOpen());

    const double rssBefore = residentMb();
    double rssMax = rssBefore;
    quint64 mostHeld = 0;
    qint64 fed = 0;
    for (int tick = 0; tick < kSeconds * kTicksPerSecond && !gate.stalled(); ++tick) {
        for (int b = 0; b < kBatchesPerTick; ++b) {
            FrameBatch batch;
            batch.reserve(kFramesPerTick / kBatchesPerTick);
            for (int i = 0; i < kFramesPerTick / kBatchesPerTick; ++i)
                batch.append(numberedFrame(fed++, 5));
            window->appendFrames(batch);
        }
        gate.grant(kWrittenPerTick);
        window->refreshTick();
        // What the window took and neither wrote nor left out waits in
        // memory.
        mostHeld = qMax(mostHeld, quint64(fed) - gate.writtenCount() - model->logLeftOut());
        if (tick % kTicksPerSecond == 0)
            rssMax = qMax(rssMax, residentMb());
    }
    QVERIFY2(!gate.stalled(), "the window waited for the disk");
    const quint64 leftOut = model->logLeftOut();
    QVERIFY(leftOut > 0);
    QVERIFY2(window->statusLabel()->text().contains(QString::number(leftOut)),
             qPrintable(window->statusLabel()->text()));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(mostHeld <= quint64(TraceLogFeed::MaxBacklog + TraceLogFeed::BatchSize + model->rowLimit()),
             qPrintable(QString::number(mostHeld)));
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer freed memory is held back on purpose;
    // the bound on frames held above is what stands for memory there.
    QVERIFY2(rssMax - rssBefore < kMemoryBoundMb, qPrintable(QString::number(rssMax - rssBefore)));
#endif

    // Log off answers at once; the file is finished behind the frames it
    // still waits for, and the user hears what it misses.
    QElapsedTimer logOff;
    logOff.start();
    window->logAction()->setChecked(false);
    window->on_actionLogMessages_triggered();
    QVERIFY2(logOff.elapsed() < 2000, qPrintable(QString::number(logOff.elapsed())));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QString::number(leftOut)), qPrintable(errors.first()));
    gate.openWide();
    QTRY_VERIFY_WITH_TIMEOUT(!model->logger()->isOpen(), 60000);

    const std::vector<qint64> written = gate.written();
    QCOMPARE(quint64(written.size()) + leftOut, quint64(fed));
    for (size_t i = 1; i < written.size(); ++i) {
        if (written[i] <= written[i - 1])
            QFAIL(qPrintable(QStringLiteral("frame %1 written after %2").arg(written[i]).arg(written[i - 1])));
    }
}

void TraceWindowSlowDiskTest::logOnRightAfterLogOffNeverWaitsForTheFileBefore_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("byIdentifier");
    QTest::addColumn<bool>("sameFile");
    // Each format's writer finishes its file its own way; each display mode
    // takes frames in by its own path.
    const QList<QPair<QString, int>> formats = {
        {QStringLiteral("asc"), LogRead::Asc},
        {QStringLiteral("blf"), LogRead::Blf},
        {QStringLiteral("bin"), LogRead::Bin},
    };
    for (const auto &format : formats) {
        const QByteArray name = format.first.toLatin1();
        QTest::addRow("%s, chronological, a new file", name.constData())
            << format.first << format.second << false << false;
        QTest::addRow("%s, one row per identifier, a new file", name.constData())
            << format.first << format.second << true << false;
        QTest::addRow("%s, the file still being written", name.constData())
            << format.first << format.second << false << true;
    }
}

void TraceWindowSlowDiskTest::logOnRightAfterLogOffNeverWaitsForTheFileBefore()
{
    QFETCH(QString, suffix);
    QFETCH(int, kind);
    QFETCH(bool, byIdentifier);
    QFETCH(bool, sameFile);
    // Far behind, yet within what the log may fall behind by: nothing is
    // left out, every frame is to reach its file.
    constexpr qint64 kFramesPerLog = 20000;
    constexpr qint64 kFramesPerBatch = 1000;

    QTemporaryDir dir;
    DiskGate gate;
    IProject project(nullptr, QString());
    auto *window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    const auto closeWindow = qScopeGuard([&] {
        gate.openWide();
        delete window;
    });
    TraceModel *model = window->traceModel();
    model->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles); });
    if (byIdentifier)
        window->on_actionToggleDisplay_triggered();
    const QString first = dir.filePath(QStringLiteral("first.") + suffix);
    const QStringList files = {first, sameFile ? first : dir.filePath(QStringLiteral("second.") + suffix)};
    int chosen = 0;
    window->setSaveFileChooser(
        [&](QWidget *, const QString &, const QString &, const QString &) { return files.value(chosen++); });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    auto switchLog = [window](bool on) {
        window->logAction()->setChecked(on);
        window->on_actionLogMessages_triggered();
    };
    qint64 fed = 0;
    auto feed = [&] {
        for (qint64 b = 0; b < kFramesPerLog / kFramesPerBatch; ++b) {
            FrameBatch batch;
            for (qint64 i = 0; i < kFramesPerBatch; ++i)
                batch.append(numberedFrame(fed++, 5));
            window->appendFrames(batch);
        }
        window->refreshTick();
    };

    // The disk takes nothing meanwhile: a wait for it in this thread ends
    // only when the gate gives up, and is told by it.
    switchLog(true);
    QVERIFY(model->logger()->isOpen());
    feed();
    const quint64 firstLeftOut = model->logLeftOut();
    switchLog(false);
    switchLog(true);
    QVERIFY2(!gate.stalled(), "Log on waited for the file before");
    quint64 secondLeftOut = 0;
    if (sameFile) {
        // Nothing to wait for either: the user hears why the log is not on.
        QVERIFY(!window->logAction()->isChecked());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(first) && errors.first().contains(QStringLiteral("another logger")),
                 qPrintable(errors.first()));
    } else {
        QVERIFY(window->logAction()->isChecked());
        QVERIFY(model->logger()->isOpen());
        feed();
        secondLeftOut = model->logLeftOut();
        switchLog(false);
        QVERIFY2(!gate.stalled(), "Log off waited for the disk");
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    }

    gate.openWide();
    const QList<QPair<QString, qint64>> logs =
        sameFile ? QList<QPair<QString, qint64>>{{first, 0}}
                 : QList<QPair<QString, qint64>>{{first, 0}, {files.last(), kFramesPerLog}};
    for (const auto &log : logs) {
        const QString &file = log.first;
        QTRY_VERIFY_WITH_TIMEOUT(!LogFileRegistry::isHeld(file), kStallGuardMs);
        const quint64 leftOut = file == first ? firstLeftOut : secondLeftOut;
        // Each file gets its own log's frames, each once and in order.
        const std::vector<qint64> written = gate.writtenTo(file);
        QCOMPARE(quint64(written.size()) + leftOut, quint64(kFramesPerLog));
        for (size_t i = 0; i < written.size(); ++i) {
            if (written[i] < log.second || written[i] >= log.second + kFramesPerLog
                || (i > 0 && written[i] <= written[i - 1]))
                QFAIL(qPrintable(QStringLiteral("%1: frame %2 at %3").arg(file).arg(written[i]).arg(i)));
        }
        bool read = false;
        const QList<XFrameData> readBack = LogRead::readAll(LogRead::Kind(kind), file, &read, nullptr, BusCan1);
        QVERIFY2(read, qPrintable(file));
        QCOMPARE(quint64(readBack.size()), quint64(written.size()));
    }
}

CORVANE_TEST_CLASS(TraceWindowSlowDiskTest);
#include "tst_tracewindowslowdisk.moc"
