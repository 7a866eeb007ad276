#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The outside programs that read and write our log formats. Debian's own
// python3 carries python3-can; a python on PATH may not.
namespace PeerTools {

inline QString pythonWithCan()
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString &python : candidates) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import can")});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0) {
            return python;
        }
    }
    return QString();
}

// Debian's python3 when it carries python3-canmatrix; otherwise empty, with
// the reason to skip in *reason.
inline QString pythonWithCanmatrix(QString *reason)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) {
        *reason = QStringLiteral("python3 not installed");
        return QString();
    }
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import canmatrix.formats")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        *reason = QStringLiteral("python3-canmatrix not installed");
        return QString();
    }
    return python;
}

// Runs python with a script and arguments; returns its standard output, or
// sets *error.
inline QByteArray runPython(const QString &python, const QString &script,
                            const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError());
        if (error->isEmpty())
            *error = QStringLiteral("python did not finish");
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// Runs python with arguments (the script first), writing input to its
// standard input; returns its standard output, or sets *error.
inline QByteArray runPythonOnInput(const QString &python, const QStringList &arguments,
                                   const QByteArray &input, QString *error)
{
    QProcess process;
    process.start(python, arguments);
    if (!process.waitForStarted(60000)) {
        *error = QStringLiteral("python did not start");
        return QByteArray();
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError());
        if (error->isEmpty())
            *error = QStringLiteral("python did not finish");
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

} // namespace PeerTools
