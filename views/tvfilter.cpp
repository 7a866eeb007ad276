#include "tvfilter.h"

#include "tracemodel.h"

#include <QStringList>

TVFilter::TVFilter(TraceModel *model, QObject *parent) : QObject(parent), model(model)
{
}

quint64 TVFilter::keyIdentifier(quint64 key) const
{
    // FlexRay keys carry the slot above base cycle and repetition; the lists
    // hold slots, as the user enters them.
    if (model && model->busType() == BusFlexRay1)
        return key >> 32;
    return key;
}

bool TVFilter::accepts(quint64 key) const
{
    const quint64 id = keyIdentifier(key);
    if (mode == IncludeMode)
        return includeList.contains(id);
    return !excludeList.contains(id);
}

void TVFilter::settleModel()
{
    // Frames that came before the change pass or stop by the lists as
    // they were.
    if (model)
        model->settle();
}

void TVFilter::apply()
{
    if (!model)
        return;
    model->settle();
    auto &infos = model->frameInfos();
    for (auto it = infos.begin(); it != infos.end(); ++it)
        it.value().visible = accepts(it.key());
    model->refreshFilter();
    emit model->updatedFiltersList();
}

void TVFilter::addInclude(quint64 id)
{
    settleModel();
    if (includeList.contains(id))
        return;
    includeList.append(id);
    apply();
}

void TVFilter::addExclude(quint64 id)
{
    settleModel();
    if (excludeList.contains(id))
        return;
    excludeList.append(id);
    apply();
}

void TVFilter::clearInclude()
{
    settleModel();
    includeList.clear();
    apply();
}

void TVFilter::clearExclude()
{
    settleModel();
    excludeList.clear();
    apply();
}

void TVFilter::removeInclude(quint64 id)
{
    settleModel();
    includeList.removeAll(id);
    apply();
}

void TVFilter::removeExclude(quint64 id)
{
    settleModel();
    excludeList.removeAll(id);
    apply();
}

QString TVFilter::idListText(const QList<quint64> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (quint64 id : ids)
        parts.append(QString::number(quint32(id)));
    return parts.join(QLatin1Char(','));
}

QList<quint64> TVFilter::idListFromText(const QString &text)
{
    QList<quint64> ids;
    if (text.isEmpty())
        return ids;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        // Read unsigned: identifiers of 2^31 and above must come back whole.
        const quint64 id = part.trimmed().toUInt();
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}
