// One logger's slow disk holds no other logger: a flush or a write that waits
// for its disk leaves every other logger's open, flush and close as they are.
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/xframelogger.h>

#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <QtTest>

#include <memory>

using namespace LogTest;

namespace {

// A wait longer than this in the gate stands for a logger that waited for
// the slow disk while the test, which opens the gate, waited for it.
constexpr int kStallGuardMs = 20000;
constexpr int kHangGuardMs = 10000;

// The slow disk: what enters waits until the test opens it.
class DiskGate
{
public:
    void pass()
    {
        QMutexLocker locker(&m_mutex);
        ++m_entered;
        m_changed.wakeAll();
        while (!m_open) {
            if (!m_changed.wait(&m_mutex, kStallGuardMs) && !m_open) {
                m_stalled = true;
                m_open = true;
            }
        }
    }
    void open()
    {
        QMutexLocker locker(&m_mutex);
        m_open = true;
        m_changed.wakeAll();
    }
    int entered() const
    {
        QMutexLocker locker(&m_mutex);
        return m_entered;
    }
    bool stalled() const
    {
        QMutexLocker locker(&m_mutex);
        return m_stalled;
    }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    int m_entered = 0;
    bool m_open = false;
    bool m_stalled = false;
};

enum class Slow { Flush, Write };

// A CAN ASC writer whose flushes or writes wait at the gate.
class GatedAscWriter : public CANASCLogWriter
{
public:
    GatedAscWriter(const QString &path, DiskGate *gate, Slow slow)
        : CANASCLogWriter(path, 0, 0), m_gate(gate), m_slow(slow)
    {
    }
    void write(FrameData *record) override
    {
        if (m_slow == Slow::Write)
            m_gate->pass();
        CANASCLogWriter::write(record);
    }

protected:
    void flushFile() override
    {
        if (m_slow == Slow::Flush)
            m_gate->pass();
        CANASCLogWriter::flushFile();
    }

private:
    DiskGate *m_gate;
    const Slow m_slow;
};

class SlowDiskLogger : public XCANFrameLogger
{
public:
    SlowDiskLogger(DiskGate *gate, Slow slow) : m_gate(gate), m_slow(slow) {}

protected:
    LogWriter *createFormatWriter(const QString &, const QString &fileName, quint64, uint, QString *) override
    {
        return new GatedAscWriter(fileName, m_gate, m_slow);
    }

private:
    DiskGate *m_gate;
    const Slow m_slow;
};

} // namespace

class LoggersOnSlowDisksTest : public QObject
{
    Q_OBJECT

private slots:
    void aSlowDiskHoldsNoOtherLogger_data();
    void aSlowDiskHoldsNoOtherLogger();
};

void LoggersOnSlowDisksTest::aSlowDiskHoldsNoOtherLogger_data()
{
    QTest::addColumn<int>("slow");
    QTest::newRow("its flush waits for the disk") << int(Slow::Flush);
    // The trace's writing thread holds the logger while a write waits; the
    // logger's flush then waits for the logger.
    QTest::newRow("its write waits for the disk") << int(Slow::Write);
}

void LoggersOnSlowDisksTest::aSlowDiskHoldsNoOtherLogger()
{
    QFETCH(int, slow);
    QTemporaryDir dir;
    DiskGate gate;
    SlowDiskLogger slowLogger(&gate, Slow(slow));
    QVERIFY(slowLogger.open(dir.filePath(QStringLiteral("slow.asc")), 0, 0));
    // The writing thread of the slow log.
    std::unique_ptr<QThread> writing(QThread::create([&slowLogger] {
        for (int i = 0; i < 3; ++i) {
            FrameDataPtr r = can(0x100, bytes(i, 8), QStringLiteral("1.%1").arg(i, 3, 10, QLatin1Char('0')));
            slowLogger.write(r.data());
        }
    }));
    writing->start();
    QTRY_VERIFY_WITH_TIMEOUT(gate.entered() > 0, kHangGuardMs);

    // Log on to a file on another disk, records, Log off: none of it waits
    // for the slow one, and the records reach their file meanwhile.
    const QString fastPath = dir.filePath(QStringLiteral("fast.asc"));
    auto fast = std::make_unique<XCANFrameLogger>();
    QVERIFY(fast->open(fastPath, 0, 0));
    QVERIFY2(!gate.stalled(), "Log on waited for another logger's disk");
    FrameDataPtr r = can(0x200, bytes(7, 8), QStringLiteral("2.000"));
    fast->write(r.data());
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(fastPath).contains(" 200 "), kHangGuardMs);
    QVERIFY2(!gate.stalled(), "a flush waited for another logger's disk");
    fast->close();
    fast.reset();
    QVERIFY2(!gate.stalled(), "Log off waited for another logger's disk");
    QVERIFY(gate.entered() > 0 && !gate.stalled());

    gate.open();
    QVERIFY(writing->wait(kHangGuardMs));
    slowLogger.close();
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("slow.asc"))).count(" 100 "), 3);
}

CORVANE_TEST_CLASS(LoggersOnSlowDisksTest);
#include "tst_loggersonslowdisks.moc"
