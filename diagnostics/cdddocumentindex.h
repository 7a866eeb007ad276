#pragma once

#include <QDomElement>
#include <QHash>
#include <QString>
#include <QVector>

// What the CDD readers look up below ECUDOC, found in one walk of the tree:
// the first element of every tag and, in document order, every element of
// the few tags read in full. Each reader asking the DOM for its own list
// would walk a large file a dozen times.
struct CddDocumentIndex
{
    explicit CddDocumentIndex(const QDomElement &ecuDoc);

    QDomElement first(const char *tag) const { return m_first.value(QLatin1String(tag)); }
    // Every element of the tag below the element, in document order; the
    // first one (null when none). Qt's own lists are several times slower
    // on large trees.
    static QVector<QDomElement> below(const QDomElement &element, const QString &tag);
    static QDomElement firstBelow(const QDomElement &element, const QString &tag);
    // The DIAGINST elements below the element, taken from the index.
    QVector<QDomElement> instancesBelow(const QDomElement &element) const;
    // True when the element lies below the ancestor.
    static bool isBelow(const QDomElement &element, const QDomElement &ancestor);

    QDomElement ecuDoc;
    QVector<QDomElement> diagClasses;
    QVector<QDomElement> diagInstances;
    QVector<QDomElement> recordDataObjects;

private:
    QHash<QString, QDomElement> m_first;
};
