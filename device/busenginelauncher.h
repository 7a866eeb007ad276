#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Name of the bus engine's executable, installed next to corvane.
extern const char BusEngineExecutableName[];

// Makes sure the bus engine runs: a running one is found through /proc,
// otherwise ours is started from the configured "InstallPath" (an absolute
// folder) or from the program's own folder, never from the working directory.
bool launchBusEngine();
// Starts the program at path (absolute, existing, executable) detached with
// the given arguments (the program itself passes none), then gives it a
// second to open its server. pid, when
// given, receives the process id of the started program.
bool startBusEngineAt(const QString &path, qint64 *pid = nullptr,
                      const QStringList &arguments = QStringList());
// Process ids of running bus engines.
QList<qint64> runningBusEngines();
