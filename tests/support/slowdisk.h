#pragma once

#include <logging/logwriter.h>
#include <logging/xframelogger.h>
#include <project/framedata.h>

#include <QHash>
#include <QRegularExpression>
#include <QMutex>
#include <QWaitCondition>

#include <vector>

// A disk that takes only what the test lets through: the bus's logger on it
// writes each frame once the gate has a credit for it. A thread that waits
// at the gate longer than kStallGuardMs stands for one that waited for the
// disk while the test, which opens the gate, waited for it: the gate then
// gives up, opens and says so (stalled()).
namespace SlowDisk {

constexpr int kStallGuardMs = 20000;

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

// The frames a finished trace log misses, as its finisher tells the user
// (TraceLogFinisher::sigTold); 0 when the text counts none.
inline quint64 toldLeftOut(const QString &text)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(\\d+) frames were left out")).match(text);
    return match.hasMatch() ? match.captured(1).toULongLong() : 0;
}

} // namespace SlowDisk
