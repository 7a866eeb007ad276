#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// What a placing put into the device and what it could not, each named for
// the user.
struct DevicePlacement
{
    QStringList placed;
    QStringList refused;

    // What a reset's placing put back ("...: X, Y and Z."), or that nothing
    // was to be put back; then what was refused.
    QString resetText() const;
    // What was refused, for a message of its own; empty when nothing was.
    QString refusedText() const;
};

// One placing in progress in the calling thread: each owner hands it what
// it places, and learns from the device commands sent meanwhile whether
// anything went in.
class DevicePlacing
{
public:
    DevicePlacing() = default;
    // A placing that runs only the parts named, and of them only what is not
    // in the device yet (placesMissingOnly): the parts that left something
    // out, tried again once room came free.
    explicit DevicePlacing(const QSet<QString> &only);

    // One entry the device could not take: item names it ("slot 30"),
    // reason says why; frame is the record it was meant for, when one
    // lives on (a frame shared between owners), else null.
    struct Refusal
    {
        QString item;
        QString reason;
        const void *frame = nullptr;
    };

    // Runs place; name counts as placed when it sent at least one device
    // command. What it reported as refused (noteRefused) is kept, under name.
    void place(const QString &name, const std::function<void()> &place);
    // What an owner cannot place now, with the reason, for the user.
    void refuse(const QString &what);
    DevicePlacement result() const { return m_result; }
    // The parts this placing ran, each with what it left out (none when it
    // left out nothing).
    const QMap<QString, QList<Refusal>> &outcome() const { return m_outcome; }
    // The frame records that went into the device during this placing.
    const QSet<const void *> &placedFrames() const { return m_placedFrames; }

    // Whether the placing in progress in this thread wants only what the
    // device does not hold yet: an entry the device holds is not written
    // again.
    static bool placesMissingOnly();

private:
    DevicePlacement m_result;
    QMap<QString, QList<Refusal>> m_outcome;
    QSet<const void *> m_placedFrames;
    QSet<QString> m_only;
    bool m_missingOnly = false;
};

// What the device must hold for the simulation besides its settings (the
// blocks' transmit buffers and slave responses, the FlexRay test
// generator's buffers, panels' frames, the diagnostic window's ISO-TP
// set-up) is known here: every owner registers how it places its part. A
// device that opens, comes back from a reset, or is taken over by another
// project holds none of it, and whoever learns of that change has every
// owner place its part again through placeAll, whatever the order in which
// the owners and the device came. After a reset that is once the device
// has told its protocols again, since the ISO-TP set-up extends that set.
//
// What the device could not take (every transmit buffer taken) is kept
// here until it is placed: it is named to the user when it happens, in a
// reset's text, and tried again (placeMissing) once room comes free. What
// is named is exactly what is asked for and not in the device: a frame
// that went in since, by whichever owner, or that its owner let go of, is
// no longer named, and a frame is named once, under the owner that asked
// for it last.
class DeviceEntryRegistry
{
    Q_DECLARE_TR_FUNCTIONS(DeviceEntryRegistry)

public:
    using Placer = std::function<void(DevicePlacing &)>;
    using Teller = std::function<void(const QString &)>;

    // The owner is only a key; it registers once, and leaves before it
    // goes. Any thread: a leaving owner waits for a placing in progress.
    void add(const void *owner, Placer placer);
    void remove(const void *owner);
    bool contains(const void *owner) const;

    // Every owner places its part, in the order they registered.
    DevicePlacement placeAll();
    // A part placed now, outside a placing of the whole device (a node set
    // up, the test generator's press): what it leaves out is kept and told
    // at once. Any thread.
    DevicePlacement placeNow(const Placer &placer);
    // The parts that left something out try again; what went in now is
    // told, with what is still left out. Empty when nothing changed.
    QString placeMissing();

    // Whether something is left out of the device. Any thread, without
    // waiting for a placing.
    bool hasMissing() const { return m_hasMissing.load(); }
    // Everything left out of the device now, for the user; empty when
    // nothing is.
    QString missingText() const;
    // Where the user is told what was left out outside a placing of the
    // whole device; it may be called from any thread.
    void setTeller(Teller teller);

    // The device path calls these for each command sent and each entry
    // that found no room: item names the entry ("slot 30"), reason why the
    // device could not take it. A placing in progress in this thread counts
    // them; outside one, refusal returns false, and the caller tells the
    // registry of the project it sends to (refuseOutsidePlacing).
    //
    // frame is the record the entry was for, when it lives on (null for
    // one built for a single send): the same record refused or placed by
    // another owner, or let go of, is known by it.
    static void noteSent();
    static bool noteRefused(const QString &item, const QString &reason,
                            const void *frame = nullptr);
    void refuseOutsidePlacing(const QString &item, const QString &reason,
                              const void *frame = nullptr);
    // A frame record went into the device: a placing in progress in this
    // thread counts it and returns true; outside one, the caller tells the
    // registry of its project (placedOutsidePlacing), which names it no
    // longer and tells the user so.
    static bool notePlaced(const void *frame);
    void placedOutsidePlacing(const void *frame);
    // Nothing asks for the frame any more (its last owner let go of it):
    // it is no longer named.
    void forgetFrame(const void *frame);

    // While one lives in a thread, what is refused outside a placing there
    // is named under this owner ("Panel1 on FlexRay 1", "the car
    // configuration"), and tried again with that part when room comes
    // free, where the owner is a part of the registry.
    class OwnerScope
    {
    public:
        explicit OwnerScope(const QString &owner);
        ~OwnerScope();
        OwnerScope(const OwnerScope &) = delete;
        OwnerScope &operator=(const OwnerScope &) = delete;
        // The owner of the innermost scope of this thread; empty outside.
        static QString current();

    private:
        QString m_owner;
        const QString *m_outer;
    };

private:
    struct Owner
    {
        const void *key;
        Placer placer;
    };
    struct Missing
    {
        QString item;
        QString reason;
        const void *frame = nullptr;
        // Refused outside a placing: kept until placed or let go of, since
        // no placing of a part that is gone would ever find it.
        bool outside = false;
    };
    // Takes what a placing ran into m_missing; a whole placing replaces it.
    void keepOutcome(const DevicePlacing &placing, bool whole);
    // Removes the frame's entries from every part but keep; true when one
    // went.
    bool dropFrame(const void *frame, const QString &keep = QString(), bool keepAny = false);
    void pruneEmpty();
    void tell(const QString &text) const;

    mutable QRecursiveMutex m_mutex;
    QList<Owner> m_owners;
    // What each part left out, by the name it is placed under; the empty
    // name holds what was left out outside any part.
    QMap<QString, QList<Missing>> m_missing;
    std::atomic<bool> m_hasMissing{false};
    Teller m_teller;
};
