#pragma once

#include <device/xbusframe.h>

#include <QAtomicInt>
#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <optional>
#include <utility>

class FrameData;
class FrameDataPtr;
class SignalPlan;

// The value of one decoded signal. The numbers are decoded with the frame;
// the texts are made from the database on first request and kept, so a
// frame that nobody reads as text never pays for formatting.
class DecodedSignalEntry
{
public:
    DecodedSignalEntry() = default;
    // A copy keeps its texts itself: it stays readable after the record
    // it was taken from has gone.
    DecodedSignalEntry(const DecodedSignalEntry &other);
    DecodedSignalEntry &operator=(const DecodedSignalEntry &other);
    ~DecodedSignalEntry();

    double rawValue = 0.0;
    double phyValue = 0.0;

    // The raw value exactly, as the bits of the signal: a double holds
    // whole numbers exactly only up to 2^53. From the payload for a decoded
    // frame; for an entry built by hand the bits set with setRawBits while
    // rawValue still holds them, else rawValue made whole (0 for what is no
    // raw value: negative, not a number).
    quint64 rawBits() const;
    // Sets rawValue and keeps the exact bits beside it.
    void setRawBits(quint64 bits);

    QString valueText() const;   // value description, else the physical value as text
    QString unit() const;
    QString description() const; // value description, empty when none
    QString comment() const;     // DBC comment or FIBEX description

    // For records built by hand (replay, log viewer, tests).
    void setValueText(const QString &text);
    void setUnit(const QString &text);
    void setDescription(const QString &text);
    void setComment(const QString &text);

private:
    friend class DecodedSignals;
    friend class DecodedSignalReading;
    friend class FrameData;
    struct OwnTexts
    {
        QString valueText;
        QString unit;
        QString description;
        QString comment;
        quint64 rawBits = 0;
        bool hasRawBits = false;
    };
    // An entry read from a decoded record: its numbers, and the record and
    // place that make its texts.
    DecodedSignalEntry(const FrameData *record, int index, double raw, double phy)
        : rawValue(raw), phyValue(phy), m_link(reinterpret_cast<quintptr>(record) | 1), m_index(index)
    {
    }
    bool isLazy() const { return m_link & 1; }
    const FrameData *record() const { return reinterpret_cast<const FrameData *>(m_link & ~quintptr(1)); }
    OwnTexts *ownTexts() const { return isLazy() ? nullptr : reinterpret_cast<OwnTexts *>(m_link); }
    OwnTexts &editTexts();
    OwnTexts materialized() const;

    // Bit 0 set: the record the entry was read from, which makes the texts
    // from its database object; otherwise the entry's own texts, or null.
    quintptr m_link = 0;
    int m_index = 0; // of the signal in that record
};

// A signal as DecodedSignals::entryAt reads it: its numbers, and its texts
// made on request from the record it was read from, which it must not
// outlive; a DecodedSignalEntry made from it keeps its texts itself.
class DecodedSignalReading
{
public:
    double rawValue = 0.0;
    double phyValue = 0.0;

    quint64 rawBits() const { return entry().rawBits(); }
    QString valueText() const { return entry().valueText(); }
    QString unit() const { return entry().unit(); }
    QString description() const { return entry().description(); }
    QString comment() const { return entry().comment(); }
    operator DecodedSignalEntry() const { return DecodedSignalEntry(entry()); }

private:
    friend class DecodedSignals;
    DecodedSignalReading(const FrameData *record, int index, double raw, double phy)
        : rawValue(raw), phyValue(phy), m_read(record, index, raw, phy)
    {
    }
    explicit DecodedSignalReading(const DecodedSignalEntry *named)
        : rawValue(named->rawValue), phyValue(named->phyValue), m_named(named)
    {
    }
    const DecodedSignalEntry &entry() const { return m_named ? *m_named : m_read; }

    DecodedSignalEntry m_read;
    const DecodedSignalEntry *m_named = nullptr;
};

// The decoded signals of a frame by name, in ascending name order. A decoded
// frame keeps only its database frame's plan: the numbers are read from the
// record's payload when asked for, which is cheaper than a block of numbers
// per frame that most windows never read (a million-row trace keeps a
// million records). Records built by hand keep named entries of their own.
class DecodedSignals
{
public:
    DecodedSignals() = default;
    ~DecodedSignals();
    Q_DISABLE_COPY(DecodedSignals)

    // The entry an iterator gives of a decoded record is read when asked
    // for and stays valid until the iterator moves or goes.
    class const_iterator
    {
    public:
        const_iterator() = default;
        const_iterator(const const_iterator &other) : m_owner(other.m_owner), m_index(other.m_index) {}
        const_iterator &operator=(const const_iterator &other)
        {
            m_owner = other.m_owner;
            m_index = other.m_index;
            return *this;
        }
        const QString &key() const { return m_owner->keyAt(m_index); }
        const DecodedSignalEntry &value() const { return m_owner->entryRef(m_index, &m_read); }
        const DecodedSignalEntry &operator*() const { return value(); }
        const DecodedSignalEntry *operator->() const { return &value(); }
        const_iterator &operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_index; return old; }
        const_iterator &operator--() { --m_index; return *this; }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

    private:
        friend class DecodedSignals;
        const_iterator(const DecodedSignals *owner, int index) : m_owner(owner), m_index(index) {}
        const DecodedSignals *m_owner = nullptr;
        int m_index = 0;
        mutable DecodedSignalEntry m_read;
    };
    using iterator = const_iterator;

    int size() const;
    int count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    QStringList keys() const;
    bool contains(const QString &name) const { return indexOf(name) >= 0; }
    // A copy holding its texts; a default entry for a name that is not there.
    DecodedSignalEntry value(const QString &name) const;
    const_iterator constFind(const QString &name) const;
    const_iterator find(const QString &name) const { return constFind(name); }
    const_iterator cbegin() const { return const_iterator(this, 0); }
    const_iterator cend() const { return const_iterator(this, size()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }

    const QString &keyAt(int index) const;
    DecodedSignalReading entryAt(int index) const;
    int indexOf(const QString &name) const;
    // The plan of a decoded frame's signals; null for entries built by hand.
    const SignalPlan *plan() const;

    // Records built by hand: inserts or replaces the entry of the name.
    void insert(const QString &name, const DecodedSignalEntry &entry);
    DecodedSignalEntry &operator[](const QString &name);
    void clear();

private:
    friend class FrameData;
    struct Manual;
    const SignalPlan *decodedPlan() const
    {
        return (m_d & 1) ? reinterpret_cast<const SignalPlan *>(m_d & ~quintptr(1)) : nullptr;
    }
    Manual *manual() const { return (m_d & 1) ? nullptr : reinterpret_cast<Manual *>(m_d); }
    Manual &editManual();
    // The entry at index: a reference to a named entry, or one of a decoded
    // record read into *read.
    const DecodedSignalEntry &entryRef(int index, DecodedSignalEntry *read) const;
    // The decoder's side: the record's payload carries these signals.
    void setPlan(const SignalPlan *plan);

    // Bit 0 set: the plan of a decoded record; otherwise a Manual, or null.
    quintptr m_d = 0;
    // The record whose payload a plan's numbers are read from; set when the
    // record was decoded (the record's texts then follow from its numbers).
    const FrameData *m_record = nullptr;
};

// A record's bus frame, held inside the record: one allocation a record, not
// two. Read like a pointer to the frame, null while the record has none. A
// frame set from another keeps its bus-frame part as a copy (the record owns
// its frame; nothing else changes it). Like the record's other fields, it is
// written only while the record is built.
class RecordFrame
{
public:
    RecordFrame() = default;

    RecordFrame &operator=(const XBusFrame &frame)
    {
        m_frame.emplace(frame);
        return *this;
    }
    RecordFrame &operator=(const QSharedPointer<XBusFrame> &frame)
    {
        if (frame)
            m_frame.emplace(*frame);
        else
            m_frame.reset();
        return *this;
    }
    RecordFrame &operator=(std::nullptr_t)
    {
        m_frame.reset();
        return *this;
    }
    // A frame of no bytes, to be read into.
    XBusFrame &emplace() { return m_frame.emplace(QByteArray(), true); }
    void clear() { m_frame.reset(); }
    void reset() { m_frame.reset(); }

    XBusFrame *data() const { return m_frame ? &*m_frame : nullptr; }
    XBusFrame *get() const { return data(); }
    XBusFrame *operator->() const { return &*m_frame; }
    XBusFrame &operator*() const { return *m_frame; }
    bool isNull() const { return !m_frame; }
    explicit operator bool() const { return m_frame.has_value(); }
    bool operator!() const { return !m_frame; }

private:
    // Mutable as a pointer's target is: a record shared read-only still hands
    // out its frame as the shared frame of before did.
    mutable std::optional<XBusFrame> m_frame;
};

// One bus frame as the program shows it. Built once in the decoding thread,
// then shared read-only by shared pointer. The row texts of a decoded frame
// are made from its numbers on first request and kept, under a lock of
// their own: readers in any thread need no lock.
class FrameData
{
public:
    explicit FrameData(const QByteArray &rawFrame) : data(rawFrame) {}
    ~FrameData();
    Q_DISABLE_COPY(FrameData)

    // Records live in recycled memory: the receive path makes one a frame,
    // and steady traffic then allocates none. Each is built anew in it.
    static void *operator new(std::size_t size);
    static void operator delete(void *block, std::size_t size);

    QString timeText() const;    // seconds since the first frame, "12.034"
    QString channelText() const; // "CAN 1", "LIN 2", ...
    QString idText() const;      // "0x123"
    QString dirText() const;     // "Tx" or "Rx"
    QString lengthText() const;
    QString infoText() const;    // status text
    QString typeText() const;    // "CAN STD", "CAN FD", "LIN STD", ...

    // Records built by hand set their texts; a set text wins over a derived one.
    void setTimeText(const QString &text);
    void setChannelText(const QString &text);
    void setIdText(const QString &text);
    void setDirText(const QString &text);
    void setLengthText(const QString &text);
    void setInfoText(const QString &text);
    void setTypeText(const QString &text);

    // The decoder's side: from now on the texts follow from frame, id and
    // time; and the signals of a database frame follow from the payload
    // (data) by the plan, the one selected for the payload.
    void markDecoded() { signalValues.m_record = this; }
    void setSignalPlan(const SignalPlan *plan)
    {
        markDecoded();
        signalValues.setPlan(plan);
    }

    // Ordered for size: a million-row trace keeps a million of these.
    RecordFrame frame;
    qint64 time = 0; // ms since the first frame of the measurement
    QByteArray data; // payload (the whole device frame before decoding)
    QString name;    // database object of the frame, empty when none
    DecodedSignals signalValues;
    quint32 id = 0;
    quint8 status = 0;
    bool multiTx = false;
    // The measurement's time line that time counts in: 0 for none (records
    // not from the dispatcher); another number after each new start, so a
    // log file can tell that time began again.
    quint8 timeLine = 0;
    // A record that entered the measurement from elsewhere: a replayed one
    // (no time line; its windows show the log's own time) or one the program
    // made (on the line at that time). The line it entered (0: none) and when,
    // in ms (enteredTime); logs write it then, dated by timeLineStartMs.
    quint8 enteredTimeLine = 0;

private:
    friend class FrameDataPtr;
    // The pointers that hold the record; here, beside the small fields, for
    // size.
    mutable QAtomicInt m_refs;

public:
    // When time 0 of that time line happened, in wall clock ms since the
    // epoch; 0 when not known. Every log of a measurement dates its start
    // by it, so that start plus time is when the frame happened in each.
    qint64 timeLineStartMs = 0;
    qint64 enteredTime = 0;

private:
    friend class DecodedSignalEntry;
    struct TextCache;
    enum TextSlot { TimeSlot, ChannelSlot, IdSlot, DirSlot, LengthSlot, InfoSlot, TypeSlot, SlotCount };
    QString rowText(TextSlot slot) const;
    void setRowText(TextSlot slot, const QString &text);
    QString derivedText(TextSlot slot) const;
    TextCache &cache() const;
    DecodedSignalEntry::OwnTexts signalTexts(int index) const;
    bool isDecoded() const { return signalValues.m_record == this; }

    mutable TextCache *m_texts = nullptr;
};

// A shared record: the record goes when its last pointer goes. The count is
// in the record, so a record is one allocation, taken from the records'
// recycled memory.
class FrameDataPtr
{
public:
    FrameDataPtr() noexcept = default;
    FrameDataPtr(std::nullptr_t) noexcept {}
    // Takes a record made with new.
    explicit FrameDataPtr(FrameData *record) noexcept : m_record(record) { hold(); }
    FrameDataPtr(const FrameDataPtr &other) noexcept : m_record(other.m_record) { hold(); }
    FrameDataPtr(FrameDataPtr &&other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}
    FrameDataPtr &operator=(const FrameDataPtr &other) noexcept
    {
        FrameDataPtr(other).swap(*this);
        return *this;
    }
    FrameDataPtr &operator=(FrameDataPtr &&other) noexcept
    {
        FrameDataPtr(std::move(other)).swap(*this);
        return *this;
    }
    ~FrameDataPtr() { release(); }

    template<typename... Args>
    static FrameDataPtr create(Args &&...args)
    {
        return FrameDataPtr(new FrameData(std::forward<Args>(args)...));
    }

    FrameData *data() const noexcept { return m_record; }
    FrameData *get() const noexcept { return m_record; }
    FrameData *operator->() const noexcept { return m_record; }
    FrameData &operator*() const noexcept { return *m_record; }
    bool isNull() const noexcept { return !m_record; }
    explicit operator bool() const noexcept { return m_record; }
    bool operator!() const noexcept { return !m_record; }
    void clear() noexcept { FrameDataPtr().swap(*this); }
    void reset() noexcept { clear(); }
    void swap(FrameDataPtr &other) noexcept { std::swap(m_record, other.m_record); }
    // The pointers that hold the record, this one included; 0 for none.
    int useCount() const noexcept { return m_record ? m_record->m_refs.loadRelaxed() : 0; }

    friend bool operator==(const FrameDataPtr &a, const FrameDataPtr &b) noexcept { return a.m_record == b.m_record; }
    friend bool operator!=(const FrameDataPtr &a, const FrameDataPtr &b) noexcept { return a.m_record != b.m_record; }

private:
    void hold() noexcept
    {
        if (m_record)
            m_record->m_refs.ref();
    }
    void release() noexcept
    {
        if (m_record && !m_record->m_refs.deref())
            delete m_record;
    }

    FrameData *m_record = nullptr;
};

Q_DECLARE_TYPEINFO(FrameDataPtr, Q_MOVABLE_TYPE);

// What travels through queued connections: the shared record and the
// direction, which is per copy.
struct FrameDataWrapper
{
    FrameDataPtr data;
    bool rx = true;
};

Q_DECLARE_TYPEINFO(FrameDataWrapper, Q_MOVABLE_TYPE);

// Frames handed on together: one queued call per batch, not per frame.
using FrameBatch = QVector<FrameDataWrapper>;

Q_DECLARE_METATYPE(FrameDataPtr)
Q_DECLARE_METATYPE(FrameDataWrapper)
Q_DECLARE_METATYPE(FrameBatch)

// Registers the types for queued connections; safe to call repeatedly.
void registerFrameDataMetaTypes();

// The time text of a frame time: seconds, ".", milliseconds in three
// digits. A time is never below 0: one that is reads as 0.000.
QString frameTimeText(qint64 ms);
