#pragma once

// Benchmarks that need a Qt application object run through here: the object
// lives for the whole run, windows go offscreen unless a display or platform
// was chosen, and the log filter is given per program.

#include <functional>

#include <QString>

namespace CorvaneBench {

// None of our debug or info texts: in a tight loop they would be the whole
// output and most of the time measured.
inline const char *const kProgramLogRules = "corvane.*.debug=false\ncorvane.*.info=false";

enum class ApplicationKind { Core, Widgets };

// logRules empty: Qt's defaults. prepare runs once the application exists.
int runBenchmarks(int argc, char **argv, ApplicationKind kind = ApplicationKind::Widgets,
                  const QString &logRules = QString(), const std::function<void()> &prepare = {});

} // namespace CorvaneBench
