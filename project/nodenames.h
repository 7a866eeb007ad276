#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Node names as small numbers, the same number for the same name in every
// thread for the life of the program: the receive path compares numbers
// for every frame, not texts. Names are only ever added, as databases and
// items bring them.
namespace NodeNames {

int idOf(const QString &name);
// The numbers of the names, each once, in the order of their first place.
QVector<int> idsOf(const QStringList &names);

// A one-bit summary of a set of numbers: when two sets share a number,
// their summaries share a bit.
inline quint64 bitOf(int id)
{
    return quint64(1) << (unsigned(id) % 64u);
}

quint64 bitsOf(const QVector<int> &ids);

} // namespace NodeNames
