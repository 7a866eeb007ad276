/*
 * Walks DOM subtrees in document order with a loop, so deep nesting costs no stack. The static
 * searches step through nextInSubtree() on demand, while the constructor does so once to fill the
 * tag map and the three lists, one of which instancesBelow() filters later.
 */
#include "cdddocumentindex.h"

namespace {

// The element after this one in document order within the subtree of top:
// its first child, else the next sibling of it or of its nearest ancestor.
QDomElement nextInSubtree(QDomElement element, const QDomElement &top)
{
    // Example: if top holds B(C) and D, then C has no child or sibling, so the loop climbs to B
    // and finds D.
    QDomElement next = element.firstChildElement();
    while (next.isNull() && element != top) {
        next = element.nextSiblingElement();
        if (next.isNull()) {
            element = element.parentNode().toElement();
            // Back at top with next still null, the walk ends instead of running on into top's own
            // siblings.
            if (element == top)
                break;
        }
    }
    return next;
}

} // namespace

QVector<QDomElement> CddDocumentIndex::below(const QDomElement &top, const QString &tag)
{
    QVector<QDomElement> out;
    for (QDomElement e = top.firstChildElement(); !e.isNull(); e = nextInSubtree(e, top)) {
        if (e.tagName() == tag)
            out.append(e);
    }
    return out;
}

QDomElement CddDocumentIndex::firstBelow(const QDomElement &top, const QString &tag)
{
    for (QDomElement e = top.firstChildElement(); !e.isNull(); e = nextInSubtree(e, top)) {
        if (e.tagName() == tag)
            return e;
    }
    return QDomElement();
}

CddDocumentIndex::CddDocumentIndex(const QDomElement &ecuDoc) : ecuDoc(ecuDoc)
{
    const QString diagClass = QStringLiteral("DIAGCLASS");
    const QString diagInstance = QStringLiteral("DIAGINST");
    const QString recordDataObject = QStringLiteral("RECORDDATAOBJ");
    // Depth-first in document order, without recursion.
    for (QDomElement element = ecuDoc.firstChildElement(); !element.isNull();
         element = nextInSubtree(element, ecuDoc)) {
        const QString tag = element.tagName();
        // insert() would replace an earlier entry, so this check is what keeps the first element
        // of each tag.
        if (!m_first.contains(tag))
            m_first.insert(tag, element);
        if (tag == diagClass)
            diagClasses.append(element);
        else if (tag == diagInstance)
            diagInstances.append(element);
        else if (tag == recordDataObject)
            recordDataObjects.append(element);
    }
}

QVector<QDomElement> CddDocumentIndex::instancesBelow(const QDomElement &element) const
{
    QVector<QDomElement> out;
    for (const QDomElement &instance : diagInstances) {
        if (isBelow(instance, element))
            out.append(instance);
    }
    return out;
}

bool CddDocumentIndex::isBelow(const QDomElement &element, const QDomElement &ancestor)
{
    if (ancestor.isNull())
        return false;
    // Starting at the parent means an element is not below itself. Nodes compare by identity, so
    // an equal-looking element elsewhere does not match.
    for (QDomNode node = element.parentNode(); !node.isNull(); node = node.parentNode()) {
        if (node == ancestor)
            return true;
    }
    return false;
}
