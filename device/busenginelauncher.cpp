#include "busenginelauncher.h"

#include "devicelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>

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

} // namespace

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

    const QSettings native;
    const QString installPath = native.value(QStringLiteral("InstallPath")).toString();
    if (!installPath.isEmpty()) {
        if (QDir::isAbsolutePath(installPath)) {
            if (startBusEngineAt(QDir(installPath).filePath(engineName())))
                return true;
        } else {
            qCWarning(lcDevice).noquote()
                << QStringLiteral("InstallPath %1 is not absolute, ignored").arg(installPath);
        }
    }
    return startBusEngineAt(QDir(QCoreApplication::applicationDirPath()).filePath(engineName()));
}
