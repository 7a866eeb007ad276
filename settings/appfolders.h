#pragma once

#include <QString>

// The folder "VelkProject" under the user's generic data location, created
// when missing. It holds "config_cv.ini", "config_hx.ini" and the "log" folder.
QString velkDataFolder();
