#pragma once

// Runs the independent Python reference (data/e2e_reference.py, on crcmod)
// over a batch of requests.

#include "testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace E2EReference {

inline QString python()
{
    // Debian's own interpreter, where python3-crcmod installs.
    return QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
}

// Empty when the reference can run, else why not.
inline QString unavailableReason()
{
    if (python().isEmpty())
        return QStringLiteral("python3 is not installed");
    QProcess probe;
    probe.start(python(), {QStringLiteral("-c"), QStringLiteral("import crcmod")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return QStringLiteral("python3-crcmod is not installed");
    return QString();
}

inline bool run(const QJsonArray &requests, QJsonArray *answers, QString *error)
{
    QProcess process;
    process.start(python(), {CorvaneTest::dataPath(QStringLiteral("e2e_reference.py"))});
    if (!process.waitForStarted(30000)) {
        *error = process.errorString();
        return false;
    }
    process.write(QJsonDocument(requests).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput());
    *answers = document.array();
    if (answers->size() != requests.size()) {
        *error = QStringLiteral("%1 answers to %2 requests").arg(answers->size()).arg(requests.size());
        return false;
    }
    return true;
}

} // namespace E2EReference
