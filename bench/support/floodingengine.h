#pragma once

// Our bus engine started for a benchmark: no demo traffic, flooding CAN 1
// as fast as the client reads once a device is open.

#include <settings/settingsmanager.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Starts our engine on a free port with the given extra arguments. Returns
// the engine's port, or 0 when it did not start. A benchmark that dies takes
// its engine along.
inline quint16 startEngine(QProcess &engine, const QStringList &extraArguments)
{
    engine.setProgram(QStringLiteral(CORVANE_BIN_DIR "/corvane-busengine"));
    engine.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-demo"),
                                    QStringLiteral("--exit-with"),
                                    QString::number(QCoreApplication::applicationPid())}
                        + extraArguments);
    engine.start();
    if (!engine.waitForStarted(10000) || !engine.waitForReadyRead(10000))
        return 0;
    const QByteArray line = engine.readAllStandardOutput();
    const int at = line.indexOf("127.0.0.1:");
    return at < 0 ? 0 : quint16(line.mid(at + 10).trimmed().toUInt());
}

// Our engine flooding `frames` frames at `rate` frames/s (0: as fast as it can).
inline quint16 startFloodingEngine(QProcess &engine, qint64 frames, int rate = 0)
{
    return startEngine(engine, {QStringLiteral("--flood-rate"), QString::number(rate),
                                QStringLiteral("--flood-count"), QString::number(frames)});
}

// Our engine without traffic, for benchmarks that need a project and its
// device link but feed the frames themselves, or only talk to the engine.
inline quint16 startIdleEngine(QProcess &engine)
{
    return startEngine(engine, {});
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
