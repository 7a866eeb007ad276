#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Name of the bus engine's executable, installed next to corvane.
extern const char BusEngineExecutableName[];

// Makes sure the bus engine runs: a running one is found through /proc,
// otherwise ours is started (startOwnBusEngine).
bool launchBusEngine();
// Starts our engine from the configured "InstallPath" (an absolute folder)
// or from the program's own folder, never from the working directory, on
// the port the link connects to (BusEngine::serverPort), followed by the
// given arguments; pid as for startBusEngineAt.
bool startOwnBusEngine(qint64 *pid = nullptr, const QStringList &arguments = QStringList());
// Starts the program at path (absolute, existing, executable) detached with
// the given arguments (the program itself passes only the port), then gives
// it a second to open its server. pid, when
// given, receives the process id of the started program.
bool startBusEngineAt(const QString &path, qint64 *pid = nullptr,
                      const QStringList &arguments = QStringList());
// Process ids of running bus engines.
QList<qint64> runningBusEngines();
// The TCP ports, in ascending order, where running bus engines listen, as
// far as their processes can be looked into (those of other users cannot).
QList<quint16> busEngineListeningPorts();
