#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Paths a user or a project may name that lead to no file a reader can
// take: a FIFO without a writer (an open for reading waits for one for
// good), a link to /dev/zero (never ends), a folder, and a sparse file
// larger than the reader allows (costs nothing to make, everything to read).
namespace UnusablePaths {

struct Row
{
    QString name;
    QString kind;
    QString reason; // words the refusal holds
};

// One row a kind. Readers without a size limit leave out the oversize row.
inline QVector<Row> rows(bool withOversize = true)
{
    QVector<Row> all{
        {QStringLiteral("fifo without a writer"), QStringLiteral("fifo"), QStringLiteral("is not a regular file")},
        {QStringLiteral("link to /dev/zero"), QStringLiteral("zero"), QStringLiteral("is not a regular file")},
        {QStringLiteral("folder"), QStringLiteral("folder"), QStringLiteral("is not a regular file")},
    };
    if (withOversize)
        all.append({QStringLiteral("sparse file past the limit"), QStringLiteral("sparse"), QStringLiteral("is too large")});
    return all;
}

// The columns "kind" and "reason" with a row for each of rows().
inline void addRows(bool withOversize = true)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    for (const Row &row : rows(withOversize))
        QTest::newRow(qPrintable(row.name)) << row.kind << row.reason;
}

// Makes `name` in `dir` as a path of `kind` (a row's kind, or "unreadable");
// the sparse file has
// `sparseSize` bytes, none of them written. Empty when it cannot be made.
inline QString make(const QTemporaryDir &dir, const QString &kind, const QString &name, qint64 sparseSize)
{
    const QString path = dir.filePath(name);
    bool made = false;
    if (kind == QLatin1String("fifo")) {
        made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    } else if (kind == QLatin1String("zero")) {
        made = QFile::link(QStringLiteral("/dev/zero"), path);
    } else if (kind == QLatin1String("folder")) {
        made = QDir().mkpath(path);
    } else if (kind == QLatin1String("unreadable")) {
        // A regular file of size 0 whose every read fails (EIO).
        made = QFile::link(QStringLiteral("/proc/self/mem"), path);
    } else if (kind == QLatin1String("sparse")) {
        QFile file(path);
        made = file.open(QIODevice::WriteOnly) && file.resize(sparseSize);
    }
    return made ? path : QString();
}

// Fails a test instead of hanging it. A reader that blocks in open() on a
// FIFO is let go when the time is up (the FIFO's other end is opened and
// closed, so the reader sees an empty file and fired() tells the test it
// waited); a reader still busy a while later (reading /dev/zero without
// end) ends the process with a message.
class HangWatchdog
{
public:
    explicit HangWatchdog(const QStringList &fifos = QStringList(), int seconds = 30)
        : m_fifos(encoded(fifos))
        , m_thread([this, seconds] { watch(std::chrono::seconds(seconds)); })
    {
    }
    explicit HangWatchdog(const QString &fifo, int seconds = 30)
        : HangWatchdog(QStringList{fifo}, seconds)
    {
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

    bool fired() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }

private:
    static QList<QByteArray> encoded(const QStringList &paths)
    {
        QList<QByteArray> names;
        for (const QString &path : paths)
            names << QFile::encodeName(path);
        return names;
    }

    void watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
            return;
        m_fired = true;
        for (const QByteArray &fifo : m_fifos) {
            // Only a FIFO with a reader waiting opens this way.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "HangWatchdog: the code under test still runs after %lld s\n",
                     static_cast<long long>(2 * limit.count()));
        std::abort();
    }

    const QList<QByteArray> m_fifos;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace UnusablePaths
