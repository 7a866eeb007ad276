#pragma once

// Waiting on a peer process the tests start until it says it is ready, and
// ending it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

namespace ProcessWait {

// Reads the process's channel into said until it holds the marker, the
// process ends or a minute passes; true when the marker came.
inline bool forMarker(QProcess &process, QProcess::ProcessChannel channel, const QByteArray &marker, QByteArray &said)
{
    QElapsedTimer clock;
    clock.start();
    while (!said.contains(marker) && clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(500);
        said += channel == QProcess::StandardOutput ? process.readAllStandardOutput()
                                                    : process.readAllStandardError();
    }
    return said.contains(marker);
}

// Asks a running process to end and kills it when it has not within the
// grace time (ms).
inline void stop(QProcess &process, int grace)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(grace)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace ProcessWait
