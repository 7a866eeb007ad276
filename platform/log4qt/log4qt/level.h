#pragma once

#include <QString>

namespace Log4Qt {

class Level
{
public:
    enum Value {
        NULL_INT = 0, // no level of its own: inherit the parent's
        ALL_INT = 32,
        TRACE_INT = 64,
        DEBUG_INT = 96,
        INFO_INT = 128,
        WARN_INT = 150,
        ERROR_INT = 182,
        FATAL_INT = 214,
        OFF_INT = 255,
    };

    Level(Value value = NULL_INT) : m_value(value) {}

    int toInt() const { return m_value; }
    Value value() const { return m_value; }
    QString toString() const;
    // "DEBUG", "info", ... ; ok is false for an unknown name.
    static Level fromString(const QString &name, bool *ok = nullptr);

    bool operator==(const Level &other) const { return m_value == other.m_value; }
    bool operator!=(const Level &other) const { return m_value != other.m_value; }
    bool operator<(const Level &other) const { return m_value < other.m_value; }
    bool operator>=(const Level &other) const { return m_value >= other.m_value; }

private:
    Value m_value;
};

} // namespace Log4Qt
