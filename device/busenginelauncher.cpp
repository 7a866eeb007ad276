#include "busenginelauncher.h"

#include "busengine.h"
#include "devicelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSet>
#include <QThread>

#include <algorithm>

#include <unistd.h>

const char BusEngineExecutableName[] = "corvane-busengine";

namespace {

const int EngineStartupWaitMs = 1000;

QString engineName()
{
    return QString::fromLatin1(BusEngineExecutableName);
}

// argv[0] of a process, or empty when it cannot be read (gone, a zombie, or
// not ours to read).
QString processProgram(const QString &pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(4096);
    return QString::fromLocal8Bit(head.left(head.indexOf('\0')));
}

// The socket inodes a process holds open ("socket:[inode]" links in its fd
// folder); none when the process is not ours to look into.
QSet<QString> socketInodes(qint64 pid)
{
    QSet<QString> inodes;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char target[64];
        const QByteArray link = QFile::encodeName(folder + QLatin1Char('/') + fd);
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const QByteArray text(target, int(length));
        if (text.startsWith("socket:[") && text.endsWith(']'))
            inodes.insert(QString::fromLatin1(text.mid(8, text.size() - 9)));
    }
    return inodes;
}

// Ports of listening sockets in a /proc/net/tcp table whose inode is among
// the given ones. A line: "sl local rem st tx:rx tr:when retrnsmt uid
// timeout inode ...", the local address as hex "address:port", state 0A
// listening.
void addListeningPorts(const QString &table, const QSet<QString> &inodes, QSet<quint16> &ports)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine(); // the heading
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10 || fields.at(3) != "0A" || !inodes.contains(QString::fromLatin1(fields.at(9))))
            continue;
        bool ok = false;
        const uint port = fields.at(1).mid(fields.at(1).lastIndexOf(':') + 1).toUInt(&ok, 16);
        if (ok && port > 0 && port <= 65535)
            ports.insert(quint16(port));
    }
}

} // namespace

QList<quint16> busEngineListeningPorts()
{
    QSet<QString> inodes;
    for (qint64 pid : runningBusEngines())
        inodes.unite(socketInodes(pid));
    QSet<quint16> ports;
    if (!inodes.isEmpty()) {
        addListeningPorts(QStringLiteral("/proc/net/tcp"), inodes, ports);
        addListeningPorts(QStringLiteral("/proc/net/tcp6"), inodes, ports);
    }
    QList<quint16> sorted = ports.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<qint64> runningBusEngines()
{
    QList<qint64> pids;
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString program = processProgram(entry);
        if (!program.isEmpty() && QFileInfo(program).fileName() == engineName())
            pids.append(pid);
    }
    return pids;
}

bool startBusEngineAt(const QString &path, qint64 *pid, const QStringList &arguments)
{
    qCDebug(lcDevice).noquote() << QCoreApplication::translate("Project", "f = %1").arg(path);
    const QFileInfo info(path);
    // A relative path would depend on the working directory: never start
    // from there.
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return false;
    // No shell, and no arguments but the caller's; the engine's output goes
    // nowhere, so it holds none of our pipes open.
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(info.absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached(pid)) {
        qCWarning(lcDevice).noquote() << QStringLiteral("could not start %1").arg(path);
        return false;
    }
    // Give the engine time to open its server before the link connects.
    QThread::msleep(EngineStartupWaitMs);
    return true;
}

bool launchBusEngine()
{
    if (!runningBusEngines().isEmpty())
        return true;
    return startOwnBusEngine();
}

bool startOwnBusEngine(qint64 *pid, const QStringList &arguments)
{
    // The engine listens where the link will connect, whatever port its
    // own connection file names.
    const QStringList withPort =
        QStringList{QStringLiteral("--port"), QString::number(BusEngine::serverPort())} + arguments;
    const QSettings native;
    const QString installPath = native.value(QStringLiteral("InstallPath")).toString();
    if (!installPath.isEmpty()) {
        if (QDir::isAbsolutePath(installPath)) {
            if (startBusEngineAt(QDir(installPath).filePath(engineName()), pid, withPort))
                return true;
        } else {
            qCWarning(lcDevice).noquote()
                << QStringLiteral("InstallPath %1 is not absolute, ignored").arg(installPath);
        }
    }
    return startBusEngineAt(QDir(QCoreApplication::applicationDirPath()).filePath(engineName()), pid, withPort);
}
