#pragma once

#include <QString>

#include <optional>

// A whole number typed into a field of the device dialogs, read in the
// user's language as every typed number is (settings/typednumber.h), in
// [0, max]; none for any other text, which is never taken as 0.
std::optional<quint32> wholeNumberFromText(const QString &text, quint32 max);
