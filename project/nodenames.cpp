/*
 * Hands out node numbers from one table shared by all threads, taking the write lock only for
 * names not yet known.
 */
#include "nodenames.h"

#include <QHash>
#include <QReadWriteLock>

namespace NodeNames {

namespace {

struct Index
{
    QReadWriteLock lock;
    QHash<QString, int> ids;
};

Index &index()
{
    static Index theIndex;
    return theIndex;
}

} // namespace

int idOf(const QString &name)
{
    Index &i = index();
    {
        QReadLocker locker(&i.lock);
        const auto found = i.ids.constFind(name);
        if (found != i.ids.constEnd())
            return found.value();
    }
    QWriteLocker locker(&i.lock);
    // Another thread may have added the name between the two locks; inserting again would change
    // its number.
    const auto found = i.ids.constFind(name);
    if (found != i.ids.constEnd())
        return found.value();
    // Names are never removed, so the size is the next unused number.
    const int id = i.ids.size();
    i.ids.insert(name, id);
    return id;
}

QVector<int> idsOf(const QStringList &names)
{
    QVector<int> ids;
    ids.reserve(names.size());
    for (const QString &name : names) {
        const int id = idOf(name);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// Numbers 1 and 65 share bit 1, so a common bit does not prove a common number.
quint64 bitsOf(const QVector<int> &ids)
{
    quint64 bits = 0;
    for (int id : ids)
        bits |= bitOf(id);
    return bits;
}

} // namespace NodeNames
