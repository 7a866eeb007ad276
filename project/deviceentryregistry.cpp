/*
 * Keeps, per named part, what the device could not take, and words it for the user. A placing
 * points the thread-local variables at its own lists while a placer runs, so the static note
 * functions, called from the sending code, report into whichever placing is running in that
 * thread. When the placers have returned, keepOutcome merges the result into m_missing, which
 * placeMissing later reads to choose the parts to run again. Refusals and frames outside a placing
 * change m_missing directly. One recursive mutex guards owners, missing entries and teller, and it
 * is held while placers and the teller run.
 */
#include "deviceentryregistry.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {

using Refusal = DevicePlacing::Refusal;

// The device commands this thread has sent, where the placing in progress
// in it keeps what was refused and what went in, whether it wants only
// what the device does not hold yet, and the owner that what is refused
// outside a placing is named under.
thread_local quint64 tSent = 0;
// Null while no placing runs in this thread; noteRefused and notePlaced return false on that,
// which sends the caller to the registry instead.
thread_local QList<Refusal> *tRefused = nullptr;
thread_local QSet<const void *> *tPlaced = nullptr;
thread_local bool tMissingOnly = false;
// Points into the innermost living OwnerScope and is null outside one.
thread_local const QString *tOwner = nullptr;

// Joins names for a sentence: X, Y and Z give "X, Y and Z", one name stands alone, and an empty
// list gives an empty string.
QString listed(const QStringList &names)
{
    if (names.size() < 2)
        return names.value(0);
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", "))
           + DeviceEntryRegistry::tr(" and ") + names.last();
}

// "name: slot 1, slot 2 (reason)", one entry per reason; an entry without
// a reason stands as it is.
template<typename Entry>
QStringList grouped(const QString &name, const QList<Entry> &refusals)
{
    // The list keeps the reasons in the order they first came up, since the map alone would sort
    // them. Slots 1 and 2 refused with "full" and slot 3 without a reason, under the name P, give
    // "P: slot 1, slot 2 (full)" and "P: slot 3".
    QStringList reasons;
    QMap<QString, QStringList> items;
    for (const Entry &refusal : refusals) {
        if (!reasons.contains(refusal.reason))
            reasons.append(refusal.reason);
        if (!items[refusal.reason].contains(refusal.item))
            items[refusal.reason].append(refusal.item);
    }
    QStringList entries;
    for (const QString &reason : qAsConst(reasons)) {
        const QString list = items.value(reason).join(QStringLiteral(", "));
        const QString what = reason.isEmpty() ? list : QStringLiteral("%1 (%2)").arg(list, reason);
        entries.append(name.isEmpty() ? what : QStringLiteral("%1: %2").arg(name, what));
    }
    return entries;
}

// Compares only what the user reads; two entries for different frames count as the same here.
template<typename Entry>
bool sameEntry(const Entry &a, const Entry &b)
{
    return a.item == b.item && a.reason == b.reason;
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

// Points the thread's lists at local ones while the callback runs and puts the outer ones back
// afterwards, so a placing nested in another keeps its refusals and frames to itself. The same
// name may be placed more than once: results add up without repeats.
void DevicePlacing::place(const QString &name, const std::function<void()> &place)
{
    // A skipped part gets no entry in m_outcome, which is how placeMissing tells a part that never
    // ran from one that ran and left nothing out.
    if (m_missingOnly && !m_only.contains(name))
        return;
    QList<Refusal> refused;
    QSet<const void *> placed;
    QList<Refusal> *outerRefused = tRefused;
    QSet<const void *> *outerPlaced = tPlaced;
    const bool outerMissingOnly = tMissingOnly;
    tRefused = &refused;
    tPlaced = &placed;
    tMissingOnly = m_missingOnly;
    // tSent only grows and is not put back, so commands sent by a nested placing count for the
    // outer name too.
    const quint64 before = tSent;
    place();
    tRefused = outerRefused;
    tPlaced = outerPlaced;
    tMissingOnly = outerMissingOnly;
    if (tSent != before && !name.isEmpty() && !m_result.placed.contains(name))
        m_result.placed.append(name);
    m_placedFrames.unite(placed);
    for (const QString &entry : grouped(name, refused)) {
        if (!m_result.refused.contains(entry))
            m_result.refused.append(entry);
    }
    // The lookup creates the entry even when nothing was refused; keepOutcome needs that empty
    // list to clear what the part had left out before.
    QList<Refusal> &left = m_outcome[name];
    for (const Refusal &refusal : qAsConst(refused)) {
        const bool known = std::any_of(left.cbegin(), left.cend(),
                                       [&refusal](const Refusal &r) { return sameEntry(r, refusal); });
        if (!known)
            left.append(refusal);
    }
}

void DevicePlacing::refuse(const QString &what)
{
    if (!m_result.refused.contains(what))
        m_result.refused.append(what);
    // Kept with what was refused outside any part: it is not tried again
    // when room comes free. A placing of missing parts leaves it as it was.
    QList<Refusal> &left = m_outcome[QString()];
    const bool known = std::any_of(left.cbegin(), left.cend(),
                                   [&what](const Refusal &r) { return r.item == what; });
    if (!m_missingOnly && !known)
        left.append({what, QString(), nullptr});
}

bool DevicePlacing::placesMissingOnly()
{
    return tMissingOnly;
}

void DeviceEntryRegistry::add(const void *owner, Placer placer)
{
    QMutexLocker locker(&m_mutex);
    // A key already known gets its new placer in the same position, so the placing order does not
    // change.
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
    // The mutex is recursive, so a placer may add or remove owners from this thread; looping over
    // a copy keeps the iteration valid when it does.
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
    // Told after keepOutcome, so the text covers everything missing now, including what earlier
    // placings left out.
    if (!placement.refused.isEmpty())
        tell(missingText());
    return placement;
}

QString DeviceEntryRegistry::placeMissing()
{
    QMutexLocker locker(&m_mutex);
    QSet<QString> missing;
    for (auto it = m_missing.cbegin(); it != m_missing.cend(); ++it) {
        // The empty name belongs to no part that could be run again.
        if (!it.key().isEmpty())
            missing.insert(it.key());
    }
    if (missing.isEmpty())
        return QString();
    DevicePlacing placing(missing);
    const QList<Owner> owners = m_owners;
    for (const Owner &owner : owners)
        owner.placer(placing);
    // A part that no longer exists left nothing out of what its placings
    // asked for; what an owner asked for outside them stays until it is
    // placed or let go of.
    for (const QString &name : qAsConst(missing)) {
        // A part that ran has its list replaced by keepOutcome below. For the others the list is
        // thinned here, and pruneEmpty drops it if nothing remains.
        if (placing.outcome().contains(name))
            continue;
        QList<Missing> &left = m_missing[name];
        left.erase(std::remove_if(left.begin(), left.end(), [](const Missing &m) { return !m.outside; }),
                   left.end());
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
    const QMap<QString, QList<Refusal>> &outcome = placing.outcome();
    // Frames that went in are no longer missing where other parts asked for
    // them; the parts this placing ran say afresh what they left out.
    for (const void *frame : placing.placedFrames()) {
        for (auto it = m_missing.begin(); it != m_missing.end(); ++it) {
            if (outcome.contains(it.key()))
                continue;
            QList<Missing> &left = it.value();
            left.erase(std::remove_if(left.begin(), left.end(),
                                      [frame](const Missing &m) { return m.frame && m.frame == frame; }),
                       left.end());
        }
    }
    for (auto it = outcome.cbegin(); it != outcome.cend(); ++it) {
        QList<Missing> &left = m_missing[it.key()];
        // A named part that ran has reported its full state, so its old entries go. Entries under
        // the empty name come from unrelated senders, and a partial placing may only add to them.
        if (!it.key().isEmpty() || whole)
            left.clear();
        for (const Refusal &refusal : it.value()) {
            // Each frame named once: under the part that refused it last.
            dropFrame(refusal.frame, it.key(), true);
            const Missing entry{refusal.item, refusal.reason, refusal.frame, false};
            const bool known = std::any_of(left.cbegin(), left.cend(),
                                           [&entry](const Missing &m) { return sameEntry(m, entry); });
            if (!known)
                left.append(entry);
        }
    }
    pruneEmpty();
}

// keepAny is separate from keep because the empty name is itself a valid key: without the flag,
// the frame goes from every list, the empty name's included. Emptied lists stay in the map, so the
// references and iterators callers hold remain valid; they call pruneEmpty once done.
bool DeviceEntryRegistry::dropFrame(const void *frame, const QString &keep, bool keepAny)
{
    // Entries without a frame hold null, so a null search would remove all of them.
    if (!frame)
        return false;
    bool dropped = false;
    for (auto it = m_missing.begin(); it != m_missing.end(); ++it) {
        if (keepAny && it.key() == keep)
            continue;
        QList<Missing> &left = it.value();
        const int before = left.size();
        left.erase(std::remove_if(left.begin(), left.end(), [frame](const Missing &m) { return m.frame == frame; }),
                   left.end());
        dropped = dropped || left.size() != before;
    }
    return dropped;
}

void DeviceEntryRegistry::pruneEmpty()
{
    for (auto it = m_missing.begin(); it != m_missing.end();) {
        if (it.value().isEmpty())
            it = m_missing.erase(it);
        else
            ++it;
    }
    // Mirrors the map in an atomic, so hasMissing and the early returns for sent frames need no
    // lock. Every change to m_missing has to end here.
    m_hasMissing = !m_missing.isEmpty();
}

// Callers that already hold the lock can use this because the mutex is recursive. Parts come in
// key order, so entries without an owner are first.
QString DeviceEntryRegistry::missingText() const
{
    QMutexLocker locker(&m_mutex);
    DevicePlacement left;
    for (auto it = m_missing.cbegin(); it != m_missing.cend(); ++it)
        left.refused += grouped(it.key(), it.value());
    return left.refusedText();
}

void DeviceEntryRegistry::setTeller(Teller teller)
{
    QMutexLocker locker(&m_mutex);
    m_teller = std::move(teller);
}

// Called with the mutex held: a teller may call back into the registry from the same thread, but
// must not wait for another thread that needs it.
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

bool DeviceEntryRegistry::noteRefused(const QString &item, const QString &reason, const void *frame)
{
    if (!tRefused)
        return false;
    tRefused->append({item, reason, frame});
    return true;
}

void DeviceEntryRegistry::refuseOutsidePlacing(const QString &item, const QString &reason,
                                               const void *frame)
{
    QMutexLocker locker(&m_mutex);
    const QString owner = OwnerScope::current();
    // Named once, under the owner that asked for it now.
    dropFrame(frame, owner, true);
    QList<Missing> &left = m_missing[owner];
    const Missing entry{item, reason, frame, true};
    // With a frame given, the record must match too: two frames both refused as "slot 30" stay two
    // entries, so placing one leaves the other listed. Without a frame, equal item and reason are
    // enough.
    const bool known = std::any_of(left.cbegin(), left.cend(), [&entry](const Missing &m) {
        return sameEntry(m, entry) && (!entry.frame || m.frame == entry.frame);
    });
    if (!known)
        left.append(entry);
    // Also sets m_hasMissing, without which placedOutsidePlacing would return early and leave this
    // entry standing.
    pruneEmpty();
    // A sender that asks again and again (the car configuration's ticks)
    // tells it once.
    if (!known)
        tell(missingText());
}

bool DeviceEntryRegistry::notePlaced(const void *frame)
{
    if (!tPlaced)
        return false;
    // A null frame is not recorded, but the result is still true, as the placing in progress has
    // taken the call.
    if (frame)
        tPlaced->insert(frame);
    return true;
}

void DeviceEntryRegistry::placedOutsidePlacing(const void *frame)
{
    // Most of the work is skipped without locking when nothing is missing.
    if (!frame || !m_hasMissing.load())
        return;
    QMutexLocker locker(&m_mutex);
    QStringList placed;
    for (auto it = m_missing.cbegin(); it != m_missing.cend(); ++it) {
        // The names are collected before dropFrame removes them. Reasons are left blank, so
        // grouped writes "name: slot 1" with no brackets.
        QList<Missing> entries;
        for (const Missing &missing : it.value()) {
            if (missing.frame == frame)
                entries.append({missing.item, QString(), nullptr, false});
        }
        placed += grouped(it.key(), entries);
    }
    if (!dropFrame(frame))
        return;
    pruneEmpty();
    QString text = tr("Placed in the device now: %1.").arg(placed.join(QStringLiteral("; ")));
    if (!m_missing.isEmpty())
        text += QLatin1Char(' ') + missingText();
    tell(text);
}

// Unlike placedOutsidePlacing, this tells the user nothing, since the frame did not go in.
void DeviceEntryRegistry::forgetFrame(const void *frame)
{
    if (!frame || !m_hasMissing.load())
        return;
    QMutexLocker locker(&m_mutex);
    if (dropFrame(frame))
        pruneEmpty();
}

DeviceEntryRegistry::OwnerScope::OwnerScope(const QString &owner)
    : m_owner(owner)
    , m_outer(tOwner)
{
    // The thread holds a pointer to this object's own string, so scopes must end in the reverse
    // order of their creation, as locals do.
    tOwner = &m_owner;
}

DeviceEntryRegistry::OwnerScope::~OwnerScope()
{
    tOwner = m_outer;
}

QString DeviceEntryRegistry::OwnerScope::current()
{
    return tOwner ? *tOwner : QString();
}
