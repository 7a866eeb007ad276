#pragma once

#include <functional>

class MainWindow;

// What main() does: the application's identity, the crash report, the
// settings, logging, the orderly end on TERM, INT and HUP, the main window
// and the event loop. Returns the program's exit code. `started`, when
// given, runs once the main window is shown, before the event loop: a test
// program that runs Corvane as it is hooks its steps in there.
int runCorvane(int argc, char *argv[], const std::function<void(MainWindow &)> &started = {});
