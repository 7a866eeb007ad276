#include "deviceentryregistry.h"

#include <QMutexLocker>

namespace {

// The device commands this thread has sent, and where the placing in
// progress in it keeps what was refused.
thread_local quint64 tSent = 0;
thread_local QStringList *tRefused = nullptr;

QString listed(const QStringList &names)
{
    if (names.size() < 2)
        return names.value(0);
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", "))
           + DeviceEntryRegistry::tr(" and ") + names.last();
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

void DevicePlacing::place(const QString &name, const std::function<void()> &place)
{
    QStringList refused;
    QStringList *outerRefused = tRefused;
    tRefused = &refused;
    const quint64 before = tSent;
    place();
    tRefused = outerRefused;
    if (tSent != before && !name.isEmpty() && !m_result.placed.contains(name))
        m_result.placed.append(name);
    for (const QString &what : qAsConst(refused))
        refuse(what);
}

void DevicePlacing::refuse(const QString &what)
{
    if (!m_result.refused.contains(what))
        m_result.refused.append(what);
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
    return placing.result();
}

void DeviceEntryRegistry::noteSent()
{
    ++tSent;
}

void DeviceEntryRegistry::noteRefused(const QString &what)
{
    if (tRefused)
        tRefused->append(what);
}
