/*
 * Turns a frame description from a DBC, LDF or FIBEX database into a cached list of its signals,
 * and decodes payloads through that list. The static functions build the full plan of a frame
 * once; selectedBy then narrows it to the signals a given payload carries, and the index passed to
 * decode, texts, unit and the like counts in the plan it is called on. A registry owns full and
 * narrowed plans alike, and its one mutex guards both the lookup by object and the selections each
 * plan remembers. Once registered, a plan's signal list no longer changes, so decoding takes no
 * lock.
 */
#include "signalplan.h"

#include "nodenames.h"

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <climits>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcSignalPlan, "corvane.dispatcher")

namespace {

// Plans by database object. Databases are never freed before exit, so an
// object's address names one frame for the whole run.
struct PlanRegistry
{
    // Also guards m_selections of every plan, not only the two members below.
    QMutex mutex;
    // Holds full plans only; a narrowed plan is found through the m_selections of the plan it came
    // from.
    QHash<const void *, const SignalPlan *> plans;
    // The sole owner: the pointers handed out stay valid while the vector grows, because the plans
    // themselves are separate heap objects.
    std::vector<std::unique_ptr<const SignalPlan>> owned;
};

PlanRegistry &registry()
{
    static PlanRegistry instance;
    return instance;
}

// The shown value is the value description when the database has one for
// the value, else the physical value as text.
void preferDescription(QString *valueText, const QString &description)
{
    // A value text "3" with the description "Open" becomes "Open"; without a description "3"
    // stays.
    if (!description.isEmpty())
        *valueText = description;
}

} // namespace

// The lock is held while make runs, so two threads asking for the same object get one plan. For
// the same reason make must not call registeredPlan or selectedBy: the mutex is not recursive and
// would deadlock. Ownership of what make returns passes to the registry.
template <typename Make>
static const SignalPlan *registeredPlan(const void *object, Make make)
{
    PlanRegistry &plans = registry();
    QMutexLocker locker(&plans.mutex);
    if (const SignalPlan *plan = plans.plans.value(object, nullptr))
        return plan;
    const SignalPlan *plan = make();
    plans.owned.emplace_back(plan);
    plans.plans.insert(object, plan);
    return plan;
}

const SignalPlan *SignalPlan::forDbc(const Vector::DBC::Message *message)
{
    if (!message)
        return nullptr;
    return registeredPlan(message, [message] {
        auto *plan = new SignalPlan;
        plan->m_kind = Dbc;
        plan->m_object = message;
        for (auto it = message->signalMap.cbegin(); it != message->signalMap.cend(); ++it) {
            // The source points into the message's own map, so the entry must not be removed while
            // plans are in use.
            plan->m_sources.append(Source{it.value().name, &it.value(), it.value().requiredBytes()});
            // One multiplexed signal is enough to make selectedBy check every signal for each
            // payload. Only DBC plans set this flag, which is what lets selectedBy cast the
            // sources to DBC signals.
            plan->m_multiplexed = plan->m_multiplexed || it.value().multiplexDepth() > 0;
        }
        // The single transmitter takes precedence; the list counts only when that is empty.
        plan->m_senders = message->transmitter.isEmpty() ? message->transmitters
                                                         : QStringList{message->transmitter};
        // Gathers the receivers of all signals without duplicates, in the order they are first
        // met.
        for (const Vector::DBC::Signal &signal : message->signalMap) {
            for (const QString &receiver : signal.receivers) {
                if (!plan->m_receivers.contains(receiver))
                    plan->m_receivers.append(receiver);
            }
        }
        plan->m_senderIds = NodeNames::idsOf(plan->m_senders);
        plan->m_receiverIds = NodeNames::idsOf(plan->m_receivers);
        plan->m_nodeBits = NodeNames::bitsOf(plan->m_senderIds) | NodeNames::bitsOf(plan->m_receiverIds);
        plan->noteCarriedSize();
        return plan;
    });
}

// The frame alone is the registry key, so the network given at the first call stays in the plan
// for later calls.
const SignalPlan *SignalPlan::forLdf(const ASAM::LDF::LdfNetwork *network,
                                     const ASAM::LDF::LdfFrame *frame)
{
    if (!frame)
        return nullptr;
    return registeredPlan(frame, [network, frame] {
        auto *plan = new SignalPlan;
        plan->m_kind = Ldf;
        plan->m_object = frame;
        plan->m_ldfNetwork = network;
        for (auto it = frame->signalOffsets.cbegin(); it != frame->signalOffsets.cend(); ++it) {
            // May be null, without a network or for an unknown name. The raw bits are still
            // decoded through the frame then, but the physical value is 0 and the unit empty.
            const ASAM::LDF::LdfSignal *signal =
                network ? network->signalsByName.value(it.key(), nullptr) : nullptr;
            // The frame's own entry decodes the bits; one without a signal
            // decodes none and reads 0.
            const ASAM::LDF::SignalOffset &offset = it.value();
            const int required = offset.signal ? offset.signal->requiredBytes(offset.offset) : 0;
            plan->m_sources.append(Source{it.key(), signal, required});
        }
        plan->noteCarriedSize();
        return plan;
    });
}

const SignalPlan *SignalPlan::forFibex(const ASAM::FIBEX::FBFrame *frame)
{
    if (!frame)
        return nullptr;
    return registeredPlan(frame, [frame] {
        auto *plan = new SignalPlan;
        plan->m_kind = Fibex;
        plan->m_object = frame;
        // By name, a later signal of the same name taking the earlier one's place.
        QMap<QString, const ASAM::FIBEX::FBSignal *> byName;
        for (const ASAM::FIBEX::FBSignal *signal : frame->signalList) {
            if (signal)
                byName.insert(signal->name(), signal);
        }
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            plan->m_sources.append(Source{it.key(), it.value(), it.value()->requiredBytes()});
        plan->noteCarriedSize();
        return plan;
    });
}

// Finds the payload size from which every source is carried; it must run after the sources are
// filled in. Sizes 2, 5 and 3 give 5, and no sources give 0. A negative size sets INT_MAX, which
// the later qMax keeps, so selectedBy never takes its shortcut for such a plan.
void SignalPlan::noteCarriedSize()
{
    m_carriedFrom = 0;
    for (const Source &source : qAsConst(m_sources))
        m_carriedFrom = source.requiredBytes < 0 ? INT_MAX : qMax(m_carriedFrom, source.requiredBytes);
}

const SignalPlan *SignalPlan::selectedBy(const QByteArray &payload) const
{
    const int size = payload.size();
    // The common case needs neither a lock nor an allocation.
    if (!m_multiplexed && size >= m_carriedFrom)
        return this;
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    // One character per source serves as the cache key: without multiplexing, sources needing 1, 2
    // and 4 bytes and a payload of 2 bytes give "110".
    QByteArray selected(m_sources.size(), '0');
    for (int i = 0; i < m_sources.size(); ++i) {
        const Source &source = m_sources.at(i);
        // A negative size leaves the signal out for payloads of any length.
        if (source.requiredBytes < 0 || source.requiredBytes > size)
            continue;
        // A multiplexor the payload does not carry selects nothing.
        if (m_multiplexed
            && !static_cast<const Vector::DBC::Signal *>(source.signal)->isActive(bytes, size))
            continue;
        selected[i] = '1';
    }
    // The selections are the groups the database defines and the lengths a
    // payload can have, whatever the traffic: their number is bounded by the
    // file.
    PlanRegistry &plans = registry();
    // Locked only now, since the selection was computed from members that stay fixed. The lookup
    // and the insertion share one lock, so each selection gets a single plan.
    QMutexLocker locker(&plans.mutex);
    if (const SignalPlan *plan = m_selections.value(selected, nullptr))
        return plan;
    SignalPlan *plan = subset(selected);
    plans.owned.emplace_back(plan);
    m_selections.insert(selected, plan);
    return plan;
}

// Keeps the order of the sources but closes the gaps: with "101" the third source gets index 1, so
// an index of the full plan must not be used here. Senders and receivers stay those of the whole
// frame, even if the signals of a receiver drop out. It runs under the registry's lock and must
// not take it again.
SignalPlan *SignalPlan::subset(const QByteArray &selected) const
{
    auto *plan = new SignalPlan;
    plan->m_kind = m_kind;
    plan->m_object = m_object;
    plan->m_ldfNetwork = m_ldfNetwork;
    for (int i = 0; i < m_sources.size(); ++i) {
        if (selected.at(i) == '1')
            plan->m_sources.append(m_sources.at(i));
    }
    plan->m_senders = m_senders;
    plan->m_receivers = m_receivers;
    plan->m_senderIds = m_senderIds;
    plan->m_receiverIds = m_receiverIds;
    plan->m_nodeBits = m_nodeBits;
    plan->noteCarriedSize();
    return plan;
}

void SignalPlan::decode(int index, const QByteArray &payload, double *raw, double *phy) const
{
    // The sized calls stay within the received bytes; the plan holds only
    // signals whose bits all lie there (selectedBy), so none reads the
    // zeros they put in place of bytes the frame did not carry.
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    const int size = payload.size();
    const void *signal = m_sources.at(index).signal;
    switch (m_kind) {
    case Dbc: {
        const auto *dbcSignal = static_cast<const Vector::DBC::Signal *>(signal);
        // The raw output is a double, exact only up to 2^53: 9007199254740993 comes out as
        // 9007199254740992. Use rawBits where each bit counts.
        const unsigned long long bits = dbcSignal->decode(bytes, size);
        *raw = double(bits);
        // From the bits: a double cannot hold a 64-bit pattern.
        *phy = dbcSignal->physicalOfBits(bits);
        break;
    }
    case Ldf: {
        // An LDF signal is decoded by the frame under its name, because the frame's entry holds
        // the offset.
        const unsigned long long bits = bitsOf(index, bytes, size);
        *raw = double(bits);
        const auto *ldfSignal = static_cast<const ASAM::LDF::LdfSignal *>(signal);
        *phy = ldfSignal ? ldfSignal->rawToPhysicalValue(bits) : 0.0;
        break;
    }
    case Fibex: {
        const auto *fibexSignal = static_cast<const ASAM::FIBEX::FBSignal *>(signal);
        const unsigned long long bits = fibexSignal->decode(bytes, size);
        *raw = double(bits);
        // From the bits: a double cannot hold a 64-bit pattern.
        *phy = fibexSignal->physicalOfBits(bits);
        break;
    }
    }
}

// Does not check the index; rawBits does so before calling.
unsigned long long SignalPlan::bitsOf(int index, const unsigned char *bytes, int size) const
{
    const Source &source = m_sources.at(index);
    switch (m_kind) {
    case Dbc:
        return static_cast<const Vector::DBC::Signal *>(source.signal)->decode(bytes, size);
    case Ldf:
        return static_cast<const ASAM::LDF::LdfFrame *>(m_object)->decode(bytes, size, source.name);
    case Fibex:
        return static_cast<const ASAM::FIBEX::FBSignal *>(source.signal)->decode(bytes, size);
    }
    return 0;
}

// An index out of range gives 0, which the caller cannot tell from a signal whose bits are all
// zero.
quint64 SignalPlan::rawBits(int index, const QByteArray &payload) const
{
    if (index < 0 || index >= m_sources.size())
        return 0;
    return bitsOf(index, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size());
}

void SignalPlan::texts(int index, const QByteArray &payload, QString *valueText,
                       QString *description) const
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    const int size = payload.size();
    const Source &source = m_sources.at(index);
    bool ok = false;
    switch (m_kind) {
    case Dbc:
        ok = static_cast<const Vector::DBC::Signal *>(source.signal)
                 ->getTextValues(bytes, size, *valueText, *description);
        break;
    case Ldf:
        ok = static_cast<const ASAM::LDF::LdfFrame *>(m_object)
                 ->getTextValues(bytes, size, source.name, *valueText, *description);
        break;
    case Fibex:
        ok = static_cast<const ASAM::FIBEX::FBSignal *>(source.signal)
                 ->getTextValues(bytes, size, *valueText, *description);
        break;
    }
    // A failure is only logged; the strings go back to the caller as the call left them, with the
    // description still preferred when it is not empty.
    if (!ok)
        qCDebug(lcSignalPlan, "sig.getTextValues() return false");
    preferDescription(valueText, *description);
}

QString SignalPlan::unit(int index) const
{
    const Source &source = m_sources.at(index);
    switch (m_kind) {
    case Dbc:
        return static_cast<const Vector::DBC::Signal *>(source.signal)->unit;
    case Ldf:
        // The signal is null for an entry the network does not know.
        return source.signal ? static_cast<const ASAM::LDF::LdfSignal *>(source.signal)->getUnit()
                             : QString();
    case Fibex:
        return static_cast<const ASAM::FIBEX::FBSignal *>(source.signal)->unit;
    }
    return QString();
}

QString SignalPlan::comment(int index) const
{
    const Source &source = m_sources.at(index);
    switch (m_kind) {
    case Dbc:
        return static_cast<const Vector::DBC::Signal *>(source.signal)->comment;
    // LDF plans have no comment to show, whatever the signal.
    case Ldf:
        return QString();
    case Fibex:
        return static_cast<const ASAM::FIBEX::FBSignal *>(source.signal)->description();
    }
    return QString();
}
