/*
 * Converts levels to and from their names through one table, so that both directions agree on the
 * spelling.
 */
#include "log4qt/level.h"

namespace Log4Qt {

namespace {
struct LevelName
{
    Level::Value value;
    const char *name;
};
const LevelName kNames[] = {
    {Level::NULL_INT, "NULL"},   {Level::ALL_INT, "ALL"},   {Level::TRACE_INT, "TRACE"},
    {Level::DEBUG_INT, "DEBUG"}, {Level::INFO_INT, "INFO"}, {Level::WARN_INT, "WARN"},
    {Level::ERROR_INT, "ERROR"}, {Level::FATAL_INT, "FATAL"}, {Level::OFF_INT, "OFF"},
};
} // namespace

QString Level::toString() const
{
    for (const LevelName &entry : kNames) {
        if (entry.value == m_value)
            return QLatin1String(entry.name);
    }
    // A value outside the table is shown as its number, 100 as "100".
    return QString::number(m_value);
}

Level Level::fromString(const QString &name, bool *ok)
{
    const QString upper = name.trimmed().toUpper();
    for (const LevelName &entry : kNames) {
        if (upper == QLatin1String(entry.name)) {
            if (ok)
                *ok = true;
            return Level(entry.value);
        }
    }
    if (ok)
        *ok = false;
    // The name "NULL" gives this same value, so only ok tells it from an unknown name.
    return Level(NULL_INT);
}

} // namespace Log4Qt
