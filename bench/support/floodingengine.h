#pragma once

// Our bus engine started for a benchmark: no demo traffic, flooding CAN 1
// as fast as the client reads once a device is open.

#include <app/settingsmanager.h>

#include <QByteArray>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// Returns the engine's port, or 0 when it did not start.
inline quint16 startFloodingEngine(QProcess &engine, qint64 frames, int rate = 0)
{
    engine.setProgram(QStringLiteral(CORVANE_BIN_DIR "/corvane-busengine"));
    engine.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-demo"),
                         QStringLiteral("--flood-rate"), QString::number(rate),
                         QStringLiteral("--flood-count"), QString::number(frames)});
    engine.start();
    if (!engine.waitForStarted(10000) || !engine.waitForReadyRead(10000))
        return 0;
    const QByteArray line = engine.readAllStandardOutput();
    const int at = line.indexOf("127.0.0.1:");
    return at < 0 ? 0 : quint16(line.mid(at + 10).trimmed().toUInt());
}

// Our engine without traffic, for benchmarks that need a project and its
// device link but feed the frames themselves. Returns 0 when it did not start.
inline quint16 startIdleEngine(QProcess &engine)
{
    engine.setProgram(QStringLiteral(CORVANE_BIN_DIR "/corvane-busengine"));
    engine.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-demo")});
    engine.start();
    if (!engine.waitForStarted(10000) || !engine.waitForReadyRead(10000))
        return 0;
    const QByteArray line = engine.readAllStandardOutput();
    const int at = line.indexOf("127.0.0.1:");
    return at < 0 ? 0 : quint16(line.mid(at + 10).trimmed().toUInt());
}

// Application settings of their own for the benchmark, pointing the link
// at the engine's port.
class LinkSettings
{
public:
    LinkSettings(quint16 port, bool autoConnect)
    {
        m_manager.setSettings(
            new QSettings(m_folder.filePath(QStringLiteral("config_cv.ini")), QSettings::IniFormat));
        SettingsManager::setValue(QStringLiteral("remoteServerPort"), port);
        SettingsManager::setValue(QStringLiteral("autoConnect"), autoConnect);
    }

private:
    QTemporaryDir m_folder;
    SettingsManager m_manager;
};
