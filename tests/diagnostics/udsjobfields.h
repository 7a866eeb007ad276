#pragma once

// What a test sees of a service job: its fields as one line of text, read
// through the getters, so tables can state the fields a parse must leave.

#include <diagnostics/udsservices.h>

#include <QStringList>

#include <functional>

namespace UdsJobFields {

using JobMaker = std::function<UdsServiceObject *()>;

inline QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

inline QString fields(UdsServiceObject *job)
{
    QStringList out;
    out << QStringLiteral("s=%1").arg(job->suppressPosRes() ? 1 : 0);
    auto n = [&out](const char *name, qint64 value) { out << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value, 0, 16); };
    auto b = [&out](const char *name, const QByteArray &value) { out << QStringLiteral("%1=[%2]").arg(QLatin1String(name), hexOf(value)); };
    if (auto *j = qobject_cast<UdsDiagSessionCtrl *>(job)) {
        n("session", j->sessionType());
    } else if (auto *j = qobject_cast<UdsEcuReset *>(job)) {
        n("reset", j->resetType());
    } else if (auto *j = qobject_cast<UdsSecurityAccess *>(job)) {
        n("type", j->accessType());
        b("record", j->securityAccessDataRecord());
        b("key", j->securityKey());
    } else if (auto *j = qobject_cast<UdsCommunicationCtrl *>(job)) {
        n("control", j->controlType());
        n("comm", j->communicationType());
    } else if (auto *j = qobject_cast<UdsTesterPresent *>(job)) {
        n("sub", j->subFunction());
    }
    return out.join(QLatin1Char(' '));
}

} // namespace UdsJobFields

Q_DECLARE_METATYPE(UdsJobFields::JobMaker)
