#pragma once

#include <device/xframedata.h>
#include <logging/logviewmodel.h>

#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Logs and frames for the offline viewer's tests.
namespace LogViewTest {

// One CAN ASC line on the first channel, at ms milliseconds.
inline QByteArray ascLine(qint64 ms, quint32 id, const QByteArray &data, bool tx = false)
{
    QByteArray line = QStringLiteral("   %1.%2 1  %3  %4   d %5")
                          .arg(ms / 1000)
                          .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                          .arg(id, 0, 16)
                          .arg(tx ? QStringLiteral("Tx") : QStringLiteral("Rx"))
                          .arg(data.size())
                          .toLatin1();
    for (char b : data)
        line += ' ' + QByteArray(1, b).toHex();
    return line + '\n';
}

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// A frame as the data source hands it over.
inline XFrameData frame(int bus, quint32 id, const QByteArray &data, qint64 ms, bool tx = false)
{
    XFrameData f;
    static_cast<XBusFrame &>(f) = XBusFrame(bus, false, id, data);
    f.setEnabled(true);
    f.setTx(tx);
    f.setTimestamp(ms);
    return f;
}

// Loads a file through the worker and waits for its first page; false when
// it does not arrive.
inline bool loadAndWait(LogViewModel *model, const QString &path, int timeoutMs = 60000)
{
    QSignalSpy loaded(model, &LogViewModel::sigLoadFramesFinished);
    model->loadFile(path);
    return loaded.wait(timeoutMs);
}

inline bool pageAndWait(LogViewModel *model, int page, int timeoutMs = 60000)
{
    QSignalSpy loaded(model, &LogViewModel::sigLoadFramesFinished);
    model->loadPage(page);
    return loaded.wait(timeoutMs);
}

// A step that must end at once (closing, loading another file, quitting)
// is guarded: past timeoutMs the test run fails with what did not end,
// instead of hanging. The bound is generous; it tells a wait for the whole
// file from one that does not wait.
class Deadline
{
public:
    Deadline(int timeoutMs, const char *what)
        : m_watch([this, timeoutMs, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return m_done; }))
                  qFatal("%s did not end within %d ms", what, timeoutMs);
          })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_watch.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watch;
};

// A log of the given size whose bytes the file system does not hold: long
// to index, quick to make. Empty when the file system cannot make it.
inline QString sparseLog(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return QString();
    return path;
}

} // namespace LogViewTest
