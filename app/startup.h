#pragma once

class QSettings;

// Log4Qt from "log4qt.conf" in the working directory, the root logger at
// INFO whatever the file says, Qt's messages routed through it, and the
// first line "Log started".
void setupLogging();

// Tells the user, once, where the newest crash report is when a run ended
// by a crash since the last one announced; remembers it in settings.
void announceCrashReport(QSettings *settings);
