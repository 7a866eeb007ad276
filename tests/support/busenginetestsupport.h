#pragma once

// Helpers of the bus-engine suites: application settings in a temporary
// file, and our bus engine program run on a free loopback port.

#include "sanitizerreports.h"
#include "testregistry.h"

#include <settings/settingsmanager.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace BusEngineTestSupport {

// A SettingsManager on a fresh "config_cv.ini" of its own, with the link
// pointed at the given port.
class TestSettings
{
public:
    TestSettings()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_manager = std::make_unique<SettingsManager>();
        m_manager->setSettings(
            new QSettings(m_dir.filePath(QStringLiteral("config_cv.ini")), QSettings::IniFormat));
    }
    void set(const QString &key, const QVariant &value) { SettingsManager::setValue(key, value); }
    void pointAt(quint16 port, bool autoConnect = true)
    {
        set(QStringLiteral("remoteServerIp"), QStringLiteral("127.0.0.1"));
        set(QStringLiteral("remoteServerPort"), port);
        set(QStringLiteral("autoConnect"), autoConnect);
    }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsManager> m_manager;
};

// The engine option that ends an engine with this test process, so that a
// test which crashes or is killed for its time leaves no engine running.
inline QStringList exitWithThisProcess()
{
    return {QStringLiteral("--exit-with"), QString::number(QCoreApplication::applicationPid())};
}

inline QString engineProgram()
{
    return QDir(qEnvironmentVariable("CORVANE_BIN_DIR")).filePath(QStringLiteral("corvane-busengine"));
}

// Our bus engine as a child process. Stopping it asks it to quit (SIGTERM)
// and checks that it ended cleanly, sanitizers included.
class EngineProcess
{
public:
    ~EngineProcess() { kill(); }

    // Port 0 lets the engine pick a free one and report it.
    bool start(const QStringList &arguments, quint16 port = 0)
    {
        m_process.setProgram(engineProgram());
        m_process.setArguments(QStringList{QStringLiteral("--port"), QString::number(port)}
                               + exitWithThisProcess() + arguments);
        m_process.start();
        if (!m_process.waitForStarted(kTryTimeoutMs))
            return false;
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < kTryTimeoutMs) {
            if (!m_process.waitForReadyRead(1000) && m_process.state() != QProcess::Running)
                return false;
            out += m_process.readAllStandardOutput();
        }
        const int at = out.indexOf("127.0.0.1:");
        if (at < 0)
            return false;
        m_port = quint16(out.mid(at + 10, out.indexOf('\n', at) - at - 10).trimmed().toUInt());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // Returns the engine's error output when it did not end cleanly.
    QString stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return QString();
        m_process.terminate();
        if (!m_process.waitForFinished(kTryTimeoutMs)) {
            kill();
            return QStringLiteral("engine did not stop");
        }
        const QByteArray errors = m_process.readAllStandardError();
        if (m_process.exitStatus() == QProcess::NormalExit && leakCheckCouldNotRun(errors))
            return QString();
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0
            || errors.contains("Sanitizer")) {
            return QString::fromLocal8Bit(errors);
        }
        return QString();
    }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace BusEngineTestSupport
