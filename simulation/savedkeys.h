#pragma once

#include <QString>

class ProjectStoreNode;

// The keys of one saved entry (a message, a panel's signal) as the project
// file holds them. A missing or empty key reads as an empty text, or as the
// fallback of a number; the first number that does not read or lies outside
// its range is kept as the problem, and the entry is then not to be taken.
class SavedKeys
{
public:
    explicit SavedKeys(const ProjectStoreNode *node) : m_node(node) {}

    QString text(const char *key) const;
    bool flag(const char *key) const { return text(key) == QLatin1String("true"); }
    qint64 number(const char *key, qint64 min, qint64 max, qint64 fallback = 0, int base = 10);
    // Keeps a problem found otherwise, unless one is kept already.
    void noteProblem(const QString &problem);
    QString problem() const { return m_problem; }

private:
    const ProjectStoreNode *m_node;
    QString m_problem;
};
