#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// Debug lines of the UDS client and its transports: one per request and
// reply, so they go through a category that is checked before formatting.
Q_DECLARE_LOGGING_CATEGORY(lcUds)

// "10 03 ff": lower-case hex bytes separated by single blanks.
QString udsHexSpaced(const QByteArray &bytes);
