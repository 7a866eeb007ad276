#pragma once

#include <QCoreApplication>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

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
    // Runs place; name counts as placed when it sent at least one device
    // command. What it reported as refused (noteRefused) is kept.
    void place(const QString &name, const std::function<void()> &place);
    // What an owner cannot place now, with the reason, for the user.
    void refuse(const QString &what);
    DevicePlacement result() const { return m_result; }

private:
    DevicePlacement m_result;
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
class DeviceEntryRegistry
{
    Q_DECLARE_TR_FUNCTIONS(DeviceEntryRegistry)

public:
    using Placer = std::function<void(DevicePlacing &)>;

    // The owner is only a key; it registers once, and leaves before it
    // goes. Any thread: a leaving owner waits for a placing in progress.
    void add(const void *owner, Placer placer);
    void remove(const void *owner);
    bool contains(const void *owner) const;

    // Every owner places its part, in the order they registered.
    DevicePlacement placeAll();

    // The device path calls these for each command sent and each entry
    // that found no room; a placing in progress in this thread counts them.
    static void noteSent();
    static void noteRefused(const QString &what);

private:
    struct Owner
    {
        const void *key;
        Placer placer;
    };
    mutable QRecursiveMutex m_mutex;
    QList<Owner> m_owners;
};
