/*
 * Defines the UDS log category and a spaced hex formatter.
 */
#include "diagnosticslog.h"

Q_LOGGING_CATEGORY(lcUds, "corvane.uds")

QString udsHexSpaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}
