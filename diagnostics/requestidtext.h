#pragma once

#include <QString>

#include <optional>

// A request id as typed on a service page: hexadecimal digits, optionally
// after "0x", blanks around allowed. Anything else, an empty text or a value
// past 32 bits gives no id, so a stray character never changes a service.
std::optional<quint32> requestIdFromText(const QString &text);
