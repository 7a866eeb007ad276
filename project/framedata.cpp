/*
 * Gives bus-frame records their signals and texts without storing them until someone asks. A
 * decoded record keeps a tagged pointer to a signal plan and decodes its numbers from the payload
 * on each read; a hand-built one keeps named entries instead. An entry read from a decoded record
 * points back at that record, which makes the texts under a lock and caches them, while copying
 * the entry detaches it. Decoding has to mark the record before a row text is requested, because
 * an empty result is cached too. Record memory is recycled through one process-wide pool.
 */
#include "framedata.h"

#include "recordpool.h"
#include "signalplan.h"

#include <device/hextext.h>

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <new>

// ---------------------------------------------------------------------------
// Storage of the decoded signals

struct DecodedSignals::Manual
{
    QVector<QString> names; // ascending
    // Parallel to names: entry i belongs to name i, so both lists have to change together.
    QVector<DecodedSignalEntry> entries;
};

DecodedSignals::~DecodedSignals()
{
    clear();
}

void DecodedSignals::clear()
{
    // Only hand-built entries are owned here. For a tagged plan manual() gives null, so the delete
    // does nothing and the plan stays alive.
    delete manual();
    m_d = 0;
}

const SignalPlan *DecodedSignals::plan() const
{
    return decodedPlan();
}

void DecodedSignals::setPlan(const SignalPlan *plan)
{
    clear();
    // A plan without signals is stored as null, so plan() then returns null as well. The tag takes
    // bit 0 of the address, which relies on plans being aligned to at least two bytes.
    if (plan && plan->size() > 0)
        m_d = reinterpret_cast<quintptr>(plan) | 1;
}

int DecodedSignals::size() const
{
    if (const SignalPlan *plan = decodedPlan())
        return plan->size();
    if (const Manual *m = manual())
        return m->names.size();
    return 0;
}

// The index must lie in 0 to size() - 1; on an empty container there is neither a plan nor a
// Manual to read from.
const QString &DecodedSignals::keyAt(int index) const
{
    if (const SignalPlan *plan = decodedPlan())
        return plan->name(index);
    return manual()->names.at(index);
}

// For a decoded record the result refers to *read, so it lasts only as long as that object and
// changes with the next call that reuses it. For named entries *read stays untouched.
const DecodedSignalEntry &DecodedSignals::entryRef(int index, DecodedSignalEntry *read) const
{
    const SignalPlan *plan = decodedPlan();
    if (!plan)
        return manual()->entries.at(index);
    double raw = 0.0;
    double phy = 0.0;
    plan->decode(index, m_record->data, &raw, &phy);
    // Assigned member by member: the entry a caller still holds is of the
    // same record and has no texts of its own to let go.
    read->rawValue = raw;
    read->phyValue = phy;
    // Overwrites the link without freeing anything, which is why *read must not own texts. The set
    // bit makes the entry lazy: its texts come from m_record.
    read->m_link = reinterpret_cast<quintptr>(m_record) | 1;
    read->m_index = index;
    return *read;
}

DecodedSignalReading DecodedSignals::entryAt(int index) const
{
    if (const SignalPlan *plan = decodedPlan()) {
        double raw = 0.0;
        double phy = 0.0;
        plan->decode(index, m_record->data, &raw, &phy);
        return DecodedSignalReading(m_record, index, raw, phy);
    }
    return DecodedSignalReading(&manual()->entries.at(index));
}

// Binary search for the first key not below name, so it depends on the plan's names ascending as
// well. With keys A, C, E and name D, low goes from 0 to 2 at C, high drops to 2 at E, and since E
// is not D the result is -1.
int DecodedSignals::indexOf(const QString &name) const
{
    const int count = size();
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (keyAt(middle) < name)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && keyAt(low) == name ? low : -1;
}

QStringList DecodedSignals::keys() const
{
    QStringList names;
    const int count = size();
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(keyAt(i));
    return names;
}

DecodedSignalEntry DecodedSignals::value(const QString &name) const
{
    const int index = indexOf(name);
    if (index < 0)
        return DecodedSignalEntry();
    DecodedSignalEntry read;
    return DecodedSignalEntry(entryRef(index, &read)); // the copy makes the texts its own
}

DecodedSignals::const_iterator DecodedSignals::constFind(const QString &name) const
{
    const int index = indexOf(name);
    return index < 0 ? cend() : const_iterator(this, index);
}

// Switches a decoded record to named entries for good: after this plan() is null and the numbers
// no longer follow the payload.
DecodedSignals::Manual &DecodedSignals::editManual()
{
    if (Manual *m = manual())
        return *m;
    // A decoded record's signals become named entries holding their texts.
    auto *m = new Manual;
    const int count = size();
    DecodedSignalEntry read;
    for (int i = 0; i < count; ++i) {
        m->names.append(keyAt(i));
        m->entries.append(entryRef(i, &read)); // the copy holds its texts
    }
    // Must come after the loop: keyAt, entryRef and the copying of texts all still read through
    // the plan that this drops.
    clear();
    m_d = reinterpret_cast<quintptr>(m);
    return *m;
}

void DecodedSignals::insert(const QString &name, const DecodedSignalEntry &entry)
{
    (*this)[name] = entry;
}

// Inserts a default entry when the name is absent. The returned reference lasts only until the
// next insertion, which may move the entries.
DecodedSignalEntry &DecodedSignals::operator[](const QString &name)
{
    Manual &m = editManual();
    const auto at = std::lower_bound(m.names.begin(), m.names.end(), name);
    // Kept as an index because inserting into names invalidates the iterator, and because the same
    // position is needed in entries.
    const int index = int(at - m.names.begin());
    if (at == m.names.end() || *at != name) {
        m.names.insert(index, name);
        m.entries.insert(index, DecodedSignalEntry());
    }
    return m.entries[index];
}

// ---------------------------------------------------------------------------
// One signal's entry

DecodedSignalEntry::DecodedSignalEntry(const DecodedSignalEntry &other)
    : rawValue(other.rawValue), phyValue(other.phyValue)
{
    // The copy is never lazy: it either owns its texts or, when the source has only numbers, keeps
    // a null link and allocates nothing.
    if (other.isLazy() || other.ownTexts())
        m_link = reinterpret_cast<quintptr>(new OwnTexts(other.materialized()));
}

DecodedSignalEntry &DecodedSignalEntry::operator=(const DecodedSignalEntry &other)
{
    if (this == &other)
        return *this;
    rawValue = other.rawValue;
    phyValue = other.phyValue;
    // The new texts are made before the old ones are freed, so a failed allocation does not leave
    // m_link pointing at deleted memory. m_index is not copied, as it only matters for a lazy
    // entry.
    OwnTexts *texts = (other.isLazy() || other.ownTexts()) ? new OwnTexts(other.materialized())
                                                            : nullptr;
    delete ownTexts();
    m_link = reinterpret_cast<quintptr>(texts);
    return *this;
}

DecodedSignalEntry::~DecodedSignalEntry()
{
    // For a lazy entry ownTexts() is null, so the record it points at is not deleted.
    delete ownTexts();
}

DecodedSignalEntry::OwnTexts DecodedSignalEntry::materialized() const
{
    if (isLazy()) {
        const FrameData *owner = record();
        OwnTexts texts = owner->signalTexts(m_index);
        // A copy outlives the record: it keeps the exact bits too.
        texts.rawBits = rawBits();
        texts.hasRawBits = true;
        return texts;
    }
    if (const OwnTexts *texts = ownTexts())
        return *texts;
    return OwnTexts();
}

// The first change to a lazy entry copies its texts and cuts the tie to the record; later changes
// work on that copy.
DecodedSignalEntry::OwnTexts &DecodedSignalEntry::editTexts()
{
    if (OwnTexts *texts = ownTexts())
        return *texts;
    // Has to run while m_link still names the record, since materialized() reads the texts and
    // bits through it.
    auto *texts = new OwnTexts(materialized());
    m_link = reinterpret_cast<quintptr>(texts);
    return *texts;
}

QString DecodedSignalEntry::valueText() const
{
    return isLazy() ? materialized().valueText : (ownTexts() ? ownTexts()->valueText : QString());
}

// Unit and comment come straight from the plan, without the lock and cache that valueText() and
// description() go through.
QString DecodedSignalEntry::unit() const
{
    if (isLazy()) {
        const FrameData *owner = record();
        return owner->signalValues.plan()->unit(m_index);
    }
    return ownTexts() ? ownTexts()->unit : QString();
}

QString DecodedSignalEntry::description() const
{
    return isLazy() ? materialized().description
                    : (ownTexts() ? ownTexts()->description : QString());
}

QString DecodedSignalEntry::comment() const
{
    if (isLazy()) {
        const FrameData *owner = record();
        return owner->signalValues.plan()->comment(m_index);
    }
    return ownTexts() ? ownTexts()->comment : QString();
}

quint64 DecodedSignalEntry::rawBits() const
{
    if (isLazy()) {
        const FrameData *owner = record();
        return owner->signalValues.plan()->rawBits(m_index, owner->data);
    }
    const OwnTexts *texts = ownTexts();
    // The stored bits count only while rawValue still matches them. Bits 9007199254740993 round to
    // the double 9007199254740992 and are still returned exactly; if rawValue is then set to 5,
    // the comparison fails and 5 is converted instead.
    if (texts && texts->hasRawBits && double(texts->rawBits) == rawValue)
        return texts->rawBits;
    // Raw values of a database are whole and not negative; anything else
    // cannot be an unsigned integer and reads as 0.
    if (!(rawValue >= 0.0))
        return 0;
    // The limit is 2^64. Converting a double that large to quint64 is undefined in C++, so it is
    // capped at the largest value.
    if (rawValue >= 18446744073709551616.0)
        return ~quint64(0);
    return quint64(rawValue);
}

void DecodedSignalEntry::setRawBits(quint64 bits)
{
    rawValue = double(bits);
    // Comes before the bits are stored: for a lazy entry editTexts() first fills in the payload's
    // bits, which the next lines replace.
    OwnTexts &texts = editTexts();
    texts.rawBits = bits;
    texts.hasRawBits = true;
}

void DecodedSignalEntry::setValueText(const QString &text) { editTexts().valueText = text; }
void DecodedSignalEntry::setUnit(const QString &text) { editTexts().unit = text; }
void DecodedSignalEntry::setDescription(const QString &text) { editTexts().description = text; }
void DecodedSignalEntry::setComment(const QString &text) { editTexts().comment = text; }

// ---------------------------------------------------------------------------
// The record's texts

namespace {

// The texts a record makes on request are guarded by one of a few locks
// shared by all records: a record carries no lock of its own, and a
// million-row trace keeps a million records.
QBasicMutex &textLock(const FrameData *record)
{
    static QBasicMutex locks[64];
    // Records at 0x1000 and 0x3000 give 32 and 96, and both end up at lock 32. Two records can
    // thus share a lock, and it is not recursive, so code holding one must not ask for the texts
    // of another record.
    return locks[(reinterpret_cast<quintptr>(record) >> 7) & 63];
}

} // namespace

struct FrameData::TextCache
{
    QString rows[SlotCount];
    // The seven slots use bits 0 to 6; beyond eight slots this type would be too narrow.
    quint8 known = 0; // bit per TextSlot
    // Value text and description per signal, made when first asked for.
    QVector<QString> valueTexts;
    QVector<QString> descriptions;
    // Tells a text that was made and came out empty from one not made yet. Empty as a whole until
    // signalTexts() sizes the three lists together.
    QVector<bool> made;
};

FrameData::~FrameData()
{
    delete m_texts;
}

namespace {

// Records a pool keeps for reuse: a trace drops its oldest rows at its tick,
// several ten thousand at a time at full rate, which the next ticks' frames
// take again. About 16 MB at most.
constexpr int KeptRecords = 1 << 17;

// The records' pool lives as long as the program: a record let go by
// whatever outlives the statics (a thread still ending) still finds it.
// Once the statics go it keeps nothing, and each slab goes with its last
// record.
RecordPool *makeRecordPool()
{
    alignas(RecordPool) static unsigned char storage[sizeof(RecordPool)];
    static struct AtTheEnd
    {
        ~AtTheEnd() { std::launder(reinterpret_cast<RecordPool *>(storage))->keepNothing(); }
    } atTheEnd;
    return new (storage) RecordPool(sizeof(FrameData), KeptRecords);
}

inline RecordPool &recordPool()
{
    // The static initialiser runs makeRecordPool() once even when threads race here; a second run
    // would build another pool over the same storage.
    static RecordPool *const pool = makeRecordPool();
    return *pool;
}

} // namespace

void *FrameData::operator new(std::size_t size)
{
    if (size != sizeof(FrameData))
        return ::operator new(size);
    return recordPool().take();
}

void FrameData::operator delete(void *block, std::size_t size)
{
    // The same size test as in operator new, so that a block returns to where it was taken from.
    // Changing one without the other would mix pool and heap memory.
    if (size != sizeof(FrameData))
        ::operator delete(block);
    else
        recordPool().give(block);
}

// Call only with the record's textLock held: it creates m_texts from const readers in any thread.
FrameData::TextCache &FrameData::cache() const
{
    if (!m_texts)
        m_texts = new TextCache;
    return *m_texts;
}

QString FrameData::derivedText(TextSlot slot) const
{
    if (!isDecoded() || !frame)
        return QString();
    switch (slot) {
    case TimeSlot:
        return frameTimeText(time);
    case ChannelSlot:
        return busName(frame->busId());
    case IdSlot:
        // The id is sign-extended to 64 bits before formatting: 0x123 stays 0x123, while
        // 0x80000000 is passed on as 0xFFFFFFFF80000000.
        return hexNumberString(quint64(qint64(qint32(id))));
    case DirSlot:
        return frame->isTx() ? QStringLiteral("Tx") : QStringLiteral("Rx");
    case LengthSlot:
        return QString::number(frame->dataLength());
    case InfoSlot:
        return frame->errorText();
    case TypeSlot:
        return frame->frameTypeName();
    case SlotCount:
        break;
    }
    return QString();
}

// Derives the text once and marks it by its bit, not by its content, so an empty text is not
// derived again. Later changes to time, id or frame do not show in a slot already read.
QString FrameData::rowText(TextSlot slot) const
{
    const std::lock_guard<QBasicMutex> locker(textLock(this));
    TextCache &texts = cache();
    if (!(texts.known & (1u << slot))) {
        texts.rows[slot] = derivedText(slot);
        texts.known |= quint8(1u << slot);
    }
    // The copy is made before the lock is released, so another thread cannot change the string
    // meanwhile.
    return texts.rows[slot];
}

void FrameData::setRowText(TextSlot slot, const QString &text)
{
    const std::lock_guard<QBasicMutex> locker(textLock(this));
    TextCache &texts = cache();
    texts.rows[slot] = text;
    // Setting the bit is what makes a set text win, as rowText() then skips the derivation.
    texts.known |= quint8(1u << slot);
}

QString FrameData::timeText() const { return rowText(TimeSlot); }
QString FrameData::channelText() const { return rowText(ChannelSlot); }
QString FrameData::idText() const { return rowText(IdSlot); }
QString FrameData::dirText() const { return rowText(DirSlot); }
QString FrameData::lengthText() const { return rowText(LengthSlot); }
QString FrameData::infoText() const { return rowText(InfoSlot); }
QString FrameData::typeText() const { return rowText(TypeSlot); }
void FrameData::setTimeText(const QString &text) { setRowText(TimeSlot, text); }
void FrameData::setChannelText(const QString &text) { setRowText(ChannelSlot, text); }
void FrameData::setIdText(const QString &text) { setRowText(IdSlot, text); }
void FrameData::setDirText(const QString &text) { setRowText(DirSlot, text); }
void FrameData::setLengthText(const QString &text) { setRowText(LengthSlot, text); }
void FrameData::setInfoText(const QString &text) { setRowText(InfoSlot, text); }
void FrameData::setTypeText(const QString &text) { setRowText(TypeSlot, text); }

DecodedSignalEntry::OwnTexts FrameData::signalTexts(int index) const
{
    const SignalPlan *plan = signalValues.plan();
    DecodedSignalEntry::OwnTexts result;
    if (!plan || index < 0 || index >= plan->size())
        return result;
    {
        const std::lock_guard<QBasicMutex> locker(textLock(this));
        TextCache &texts = cache();
        // Reached only with a valid index, so the plan has at least one signal and the lists are
        // no longer empty after this.
        if (texts.made.isEmpty()) {
            texts.made.resize(plan->size());
            texts.valueTexts.resize(plan->size());
            texts.descriptions.resize(plan->size());
        }
        if (!texts.made.at(index)) {
            plan->texts(index, data, &texts.valueTexts[index], &texts.descriptions[index]);
            // Marked only after both texts are made; if making them throws, the next request tries
            // again.
            texts.made[index] = true;
        }
        result.valueText = texts.valueTexts.at(index);
        result.description = texts.descriptions.at(index);
    }
    // Read outside the lock because they come from the plan and not from the cache.
    result.unit = plan->unit(index);
    result.comment = plan->comment(index);
    return result;
}

// ---------------------------------------------------------------------------

QString frameTimeText(qint64 signedMs)
{
    // Negative times become 0 before the unsigned split, so -5 gives "0.000".
    const quint64 ms = quint64(qMax<qint64>(0, signedMs));
    char text[32];
    // The padding keeps the milliseconds at three digits: 12034 gives "12.034" and 5 gives
    // "0.005". The largest time needs 20 characters, which fits the buffer.
    const int length = std::snprintf(text, sizeof text, "%llu.%03llu",
                                     static_cast<unsigned long long>(ms / 1000),
                                     static_cast<unsigned long long>(ms % 1000));
    return QString::fromLatin1(text, length);
}

void registerFrameDataMetaTypes()
{
    qRegisterMetaType<FrameDataPtr>("FrameDataPtr");
    qRegisterMetaType<FrameDataWrapper>("FrameDataWrapper");
    // FrameBatch is an alias of a QVector, so its own name is registered for signatures that spell
    // it that way.
    qRegisterMetaType<FrameBatch>("FrameBatch");
}
