#include "deviceentryregistry.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

struct Refusal
{
    QString item;
    QString reason;
};

// The device commands this thread has sent, where the placing in progress
// in it keeps what was refused, and whether it wants only what the device
// does not hold yet.
thread_local quint64 tSent = 0;
thread_local QList<Refusal> *tRefused = nullptr;
thread_local bool tMissingOnly = false;

QString listed(const QStringList &names)
{
    if (names.size() < 2)
        return names.value(0);
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", "))
           + DeviceEntryRegistry::tr(" and ") + names.last();
}

// "name: slot 1, slot 2 (reason)", one entry per reason.
QStringList grouped(const QString &name, const QList<Refusal> &refusals)
{
    QStringList reasons;
    QMap<QString, QStringList> items;
    for (const Refusal &refusal : refusals) {
        if (!reasons.contains(refusal.reason))
            reasons.append(refusal.reason);
        if (!items[refusal.reason].contains(refusal.item))
            items[refusal.reason].append(refusal.item);
    }
    QStringList entries;
    for (const QString &reason : qAsConst(reasons)) {
        const QString what = QStringLiteral("%1 (%2)").arg(items.value(reason).join(QStringLiteral(", ")), reason);
        entries.append(name.isEmpty() ? what : QStringLiteral("%1: %2").arg(name, what));
    }
    return entries;
}

} // namespace

QString DevicePlacement::resetText() const
{
    QString text = placed.isEmpty()
                       ? DeviceEntryRegistry::tr("The device was reset: the program keeps nothing in it to "
                                                 "place again.")
                       : DeviceEntryRegistry::tr("The device was reset; placed in it again: %1.")
                             .arg(listed(placed));
    if (!refused.isEmpty())
        text += QLatin1Char(' ') + refusedText();
    return text;
}

QString DevicePlacement::refusedText() const
{
    if (refused.isEmpty())
        return QString();
    return DeviceEntryRegistry::tr("Not placed in the device: %1.").arg(refused.join(QStringLiteral("; ")));
}

DevicePlacing::DevicePlacing(const QSet<QString> &only)
    : m_only(only)
    , m_missingOnly(true)
{
}

void DevicePlacing::place(const QString &name, const std::function<void()> &place)
{
    if (m_missingOnly && !m_only.contains(name))
        return;
    QList<Refusal> refused;
    QList<Refusal> *outerRefused = tRefused;
    const bool outerMissingOnly = tMissingOnly;
    tRefused = &refused;
    tMissingOnly = m_missingOnly;
    const quint64 before = tSent;
    place();
    tRefused = outerRefused;
    tMissingOnly = outerMissingOnly;
    if (tSent != before && !name.isEmpty() && !m_result.placed.contains(name))
        m_result.placed.append(name);
    const QStringList entries = grouped(name, refused);
    QStringList &left = m_outcome[name];
    for (const QString &entry : entries) {
        if (!m_result.refused.contains(entry))
            m_result.refused.append(entry);
        if (!left.contains(entry))
            left.append(entry);
    }
}

void DevicePlacing::refuse(const QString &what)
{
    if (!m_result.refused.contains(what))
        m_result.refused.append(what);
    // Kept with what was refused outside any part: it is not tried again
    // when room comes free. A placing of missing parts leaves it as it was.
    if (!m_missingOnly && !m_outcome[QString()].contains(what))
        m_outcome[QString()].append(what);
}

bool DevicePlacing::placesMissingOnly()
{
    return tMissingOnly;
}

void DeviceEntryRegistry::add(const void *owner, Placer placer)
{
    QMutexLocker locker(&m_mutex);
    for (Owner &known : m_owners) {
        if (known.key == owner) {
            known.placer = std::move(placer);
            return;
        }
    }
    m_owners.append({owner, std::move(placer)});
}

void DeviceEntryRegistry::remove(const void *owner)
{
    QMutexLocker locker(&m_mutex);
    for (int i = 0; i < m_owners.size(); ++i) {
        if (m_owners.at(i).key == owner) {
            m_owners.removeAt(i);
            return;
        }
    }
}

bool DeviceEntryRegistry::contains(const void *owner) const
{
    QMutexLocker locker(&m_mutex);
    for (const Owner &known : m_owners) {
        if (known.key == owner)
            return true;
    }
    return false;
}

DevicePlacement DeviceEntryRegistry::placeAll()
{
    // Held throughout: an owner that leaves meanwhile, from whatever thread,
    // waits until its placer has returned.
    QMutexLocker locker(&m_mutex);
    DevicePlacing placing;
    const QList<Owner> owners = m_owners;
    for (const Owner &owner : owners)
        owner.placer(placing);
    keepOutcome(placing, true);
    return placing.result();
}

DevicePlacement DeviceEntryRegistry::placeNow(const Placer &placer)
{
    QMutexLocker locker(&m_mutex);
    DevicePlacing placing;
    placer(placing);
    keepOutcome(placing, false);
    const DevicePlacement placement = placing.result();
    if (!placement.refused.isEmpty())
        tell(missingText());
    return placement;
}

QString DeviceEntryRegistry::placeMissing()
{
    QMutexLocker locker(&m_mutex);
    QSet<QString> missing;
    for (auto it = m_missing.cbegin(); it != m_missing.cend(); ++it) {
        if (!it.key().isEmpty())
            missing.insert(it.key());
    }
    if (missing.isEmpty())
        return QString();
    DevicePlacing placing(missing);
    const QList<Owner> owners = m_owners;
    for (const Owner &owner : owners)
        owner.placer(placing);
    // A part that no longer exists left nothing out; a part that sent
    // nothing placed nothing new.
    for (const QString &name : qAsConst(missing)) {
        if (!placing.outcome().contains(name))
            m_missing.remove(name);
    }
    keepOutcome(placing, false);
    const QStringList placedNow = placing.result().placed;
    if (placedNow.isEmpty())
        return QString();
    QString text = tr("Transmit buffers came free; placed in the device now: %1.").arg(listed(placedNow));
    if (!m_missing.isEmpty())
        text += QLatin1Char(' ') + missingText();
    return text;
}

void DeviceEntryRegistry::keepOutcome(const DevicePlacing &placing, bool whole)
{
    if (whole)
        m_missing.clear();
    const QMap<QString, QStringList> &outcome = placing.outcome();
    for (auto it = outcome.cbegin(); it != outcome.cend(); ++it) {
        if (it.key().isEmpty() && !whole) {
            // What was refused outside any part adds to what was before.
            QStringList &left = m_missing[QString()];
            for (const QString &entry : it.value()) {
                if (!left.contains(entry))
                    left.append(entry);
            }
            if (left.isEmpty())
                m_missing.remove(QString());
        } else if (it.value().isEmpty())
            m_missing.remove(it.key());
        else
            m_missing.insert(it.key(), it.value());
    }
    m_hasMissing = !m_missing.isEmpty();
}

QString DeviceEntryRegistry::missingText() const
{
    QMutexLocker locker(&m_mutex);
    DevicePlacement left;
    for (const QStringList &entries : m_missing)
        left.refused += entries;
    return left.refusedText();
}

void DeviceEntryRegistry::setTeller(Teller teller)
{
    QMutexLocker locker(&m_mutex);
    m_teller = std::move(teller);
}

void DeviceEntryRegistry::tell(const QString &text) const
{
    if (m_teller)
        m_teller(text);
    else
        qWarning().noquote() << text;
}

void DeviceEntryRegistry::noteSent()
{
    ++tSent;
}

bool DeviceEntryRegistry::noteRefused(const QString &item, const QString &reason)
{
    if (!tRefused)
        return false;
    tRefused->append({item, reason});
    return true;
}

void DeviceEntryRegistry::refuseOutsidePlacing(const QString &item, const QString &reason)
{
    QMutexLocker locker(&m_mutex);
    QStringList &left = m_missing[QString()];
    const QString entry = grouped(QString(), {{item, reason}}).value(0);
    if (!left.contains(entry))
        left.append(entry);
    m_hasMissing = true;
    tell(missingText());
}
