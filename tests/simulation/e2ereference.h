#pragma once

// Runs the independent Python reference (data/e2e_reference.py, on crcmod)
// over a batch of requests.

#include "testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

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

// Hands requests to python3 with arguments as one JSON array on its
// standard input and reads its answer, a JSON array, from its output.
inline bool exchange(const QStringList &arguments, const QJsonArray &requests, int timeoutMs,
                     QJsonArray *answers, QString *error)
{
    QProcess process;
    process.start(python(), arguments);
    if (!process.waitForStarted(30000)) {
        *error = process.errorString();
        return false;
    }
    process.write(QJsonDocument(requests).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    *answers = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return true;
}

inline bool run(const QJsonArray &requests, QJsonArray *answers, QString *error)
{
    if (!exchange({CorvaneTest::dataPath(QStringLiteral("e2e_reference.py"))}, requests, 120000,
                  answers, error))
        return false;
    if (answers->size() != requests.size()) {
        *error = QStringLiteral("%1 answers to %2 requests").arg(answers->size()).arg(requests.size());
        return false;
    }
    return true;
}

// The Profile 1 CRCs of each input: CRC-8 SAE J1850 (0x1D) over the data
// id's low and high byte and the input without its first (checksum) byte,
// the register starting at 0x00 without final XOR, computed by crcmod alone
// (not by the reference script) so that the script is checked too.
inline bool profile1Crcs(quint16 dataId, const QList<QByteArray> &inputs, QList<int> *crcs,
                         QString *error)
{
    QJsonArray requests;
    for (const QByteArray &input : inputs) {
        QJsonArray bytes{dataId & 0xFF, dataId >> 8};
        for (int i = 1; i < input.size(); ++i)
            bytes.append(quint8(input.at(i)));
        requests.append(bytes);
    }
    QJsonArray answers;
    if (!exchange({QStringLiteral("-c"),
                   QStringLiteral("import crcmod, json, sys\n"
                                  "f = crcmod.mkCrcFun(0x11D, initCrc=0, rev=False, xorOut=0)\n"
                                  "print(json.dumps([f(bytes(r)) for r in json.load(sys.stdin)]))\n")},
                  requests, 60000, &answers, error))
        return false;
    for (const QJsonValue &value : answers)
        crcs->append(value.toInt());
    return crcs->size() == inputs.size();
}

} // namespace E2EReference
