#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QtTest>

// corvane-logging-child, Corvane as main() runs it logging in every format,
// in a folder of its own: its data, settings, working folder, project and
// logs there, connected to our bus engine.
namespace LoggingChildRun {

constexpr int kChildTimeoutMs = 120000;

// A project of no interfaces under this name, logging to files of at most
// 10000 frames.
inline QByteArray projectText(const char *name)
{
    return QByteArray("[IProject]\nname=") + name
           + "\ndriver=0\n\n"
             "[Global]\nlogFiles=0\nMsgPerFile=10000\nMsgPerTrace=10000\nSizePerFile=0\n";
}

// The child in the folder root: made ready and started by start(), killed
// on the way out unless it has ended.
class LoggingChild
{
public:
    explicit LoggingChild(const QString &root) : m_root(root) {}
    ~LoggingChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kChildTimeoutMs);
        }
    }

    QString filePath(const QString &name) const { return m_root.filePath(name); }

    QString projectPath() const { return m_projectPath; }

    // The folders, settings that connect at once to our engine on this port
    // and the project file (project, named projectName in the project
    // folder); then the child on it, logging into logs (and replaying the
    // log replayed into CAN 2 when one is named), until it says it logs.
    // Fails the test where one of them cannot be.
    void start(quint16 enginePort, const QString &projectName, const QByteArray &project,
               const QString &replayed = QString())
    {
        for (const char *folder : {"data/VelkProject", "config", "run", "logs", "project"})
            QVERIFY(m_root.mkpath(QLatin1String(folder)));
        {
            QSettings settings(filePath(QStringLiteral("data/VelkProject/config_cv.ini")), QSettings::IniFormat);
            settings.setValue(QStringLiteral("remoteServerIp"), QStringLiteral("127.0.0.1"));
            settings.setValue(QStringLiteral("remoteServerPort"), enginePort);
            settings.setValue(QStringLiteral("autoConnect"), true);
        }
        m_projectPath = filePath(QStringLiteral("project/") + projectName);
        {
            QFile file(m_projectPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(project), qint64(project.size()));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(filePath(QStringLiteral("run")));
        process.setProgram(
            QDir(qEnvironmentVariable("CORVANE_BIN_DIR")).filePath(QStringLiteral("corvane-logging-child")));
        QStringList arguments{m_projectPath, filePath(QStringLiteral("logs"))};
        if (!replayed.isEmpty())
            arguments << replayed;
        process.setArguments(arguments);
        process.start();
        QVERIFY2(process.waitForStarted(kChildTimeoutMs), qPrintable(process.errorString()));
        readOutputUntil("\n");
        QVERIFY2(out.startsWith("logging\n"), out.constData());
    }

    // Adds what the child writes to out until out holds text, the child has
    // ended or the time is up.
    void readOutputUntil(const char *text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(text) && clock.elapsed() < kChildTimeoutMs && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
    }

    QProcess process;
    QByteArray out; // all the child wrote to its standard output so far

private:
    const QDir m_root;
    QString m_projectPath;
};

} // namespace LoggingChildRun
