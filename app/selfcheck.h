#pragma once

#include <QString>
#include <QStringList>

// An unattended start for installs and packages, "corvane --self-check
// [project]": the program finds and starts its bus engine as it always
// does, opens the project and ends once the device link has opened a device
// of that engine. Exit code 0 then, 1 when no engine is found or no device
// opens in time. It names the engine it found on standard output and what
// went wrong on standard error.
namespace SelfCheck {

constexpr int TimeoutMs = 60000;

// Whether the command line asks for the check (its first argument).
bool requested(const QStringList &arguments);
// The project the check opens: the argument after the option, if any.
QString projectPath(const QStringList &arguments);
// Runs the check in the running QApplication and returns the exit code.
int run(const QString &projectPath, int timeoutMs = TimeoutMs);

} // namespace SelfCheck
