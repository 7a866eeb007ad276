/*
 * Reads typed values from a store node's children and remembers the first problem, so a caller can
 * read every key and check once at the end.
 */
#include "savedkeys.h"

#include <project/projectstore.h>

QString SavedKeys::text(const char *key) const
{
    const auto &children = m_node->children();
    const auto it = children.constFind(QLatin1String(key));
    return it == children.constEnd() ? QString() : (*it)->value;
}

// Blank text gives the fallback without a problem, and the fallback itself is not checked against
// the range. With range 0 to 255, "300" gives the fallback and notes a problem.
qint64 SavedKeys::number(const char *key, qint64 min, qint64 max, qint64 fallback, int base)
{
    const QString saved = text(key).trimmed();
    if (saved.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = saved.toLongLong(&ok, base);
    if (ok && value >= min && value <= max)
        return value;
    const bool hex = base == 16;
    // A damaged file may hold any text there: only its start is told.
    noteProblem(QStringLiteral("%1 %2 is not in %3..%4")
                    .arg(QLatin1String(key), saved.left(40),
                         QString::number(min, hex ? 16 : 10), QString::number(max, hex ? 16 : 10)));
    return fallback;
}

void SavedKeys::noteProblem(const QString &problem)
{
    if (m_problem.isEmpty())
        m_problem = problem;
}
