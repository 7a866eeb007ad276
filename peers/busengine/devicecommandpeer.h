#pragma once

#include <device/devicecommandtable.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

// The command side of a virtual interface device, played from the device
// command table: a set command stores its fields under its setting (per
// channel and per entry), a query lays its reply out from the stored fields,
// an action deletes entries or saves, restores and reboots. Commands the
// table does not know, or whose arguments do not fit, are ignored, as the
// device ignores them; nothing here reads past the bytes it is given.
class DeviceCommandPeer
{
public:
    struct Result
    {
        QList<QByteArray> replies; // complete reply frames, header first
        bool periodicChanged = false;
        bool rebooted = false;
    };

    // A periodic message as the device keeps it in slot 0-15.
    struct PeriodicMessage
    {
        int slot = 0;
        bool on = false;
        quint16 periodMs = 0;
        quint16 delayMs = 0;
        QByteArray frame; // bus header, identifier bytes, data: a frame as the host sends it
    };

    DeviceCommandPeer(const QString &versionText, const QString &infoText);

    // True for a device command or a channel command (header 0x08 or bit 2 set).
    static bool isCommand(const QByteArray &pdu);

    Result handle(const QByteArray &command);
    void setVersionText(const QString &text) { m_versionText = text; }
    // Whether the device's CAN controllers run CAN FD, on a 40 MHz clock,
    // or classic CAN on 75 MHz: the factory settings are the family's own
    // (its 500 kbit/s row, and CAN FD settings only with CAN FD). A change
    // restores the factory settings and saves them.
    void setCanFd(bool canFd);

    QVector<PeriodicMessage> periodicMessages() const;

    // What the slave response table of a LIN channel (0 or 1) answers a
    // header of the frame id with: the data bytes and the checksum byte as
    // the host placed them. Empty when no enabled entry has the id.
    QByteArray linSlaveResponse(int channel, quint8 frameId) const;
    // True when the channel plays a LIN 1.x cluster (its version setting),
    // whose frames carry the classic checksum.
    bool linClassicCluster(int channel) const;

    // One stored field of a setting (entry 0 of a single-valued setting);
    // empty when it was never set.
    QByteArray storedField(CommandScope scope, int channel, const QString &setting,
                           const QString &field) const;

private:
    using Fields = QHash<QString, QByteArray>;
    using Entries = QMap<int, Fields>;
    using Store = QHash<QString, Entries>;

    struct EntrySelection
    {
        bool all = false;
        int key = 0;
    };

    void handleSet(const DeviceCommandMatch &match, Fields fields, Result &result);
    void handleQuery(const DeviceCommandMatch &match, const Fields &fields, Result &result) const;
    void handleAction(const DeviceCommandMatch &match, const Fields &fields, Result &result);
    void handleFlexRaySet(const Fields &fields);
    QByteArray flexRayReply(int selector) const;
    bool handleIsoTpWrite(const QByteArray &command);

    EntrySelection selectEntries(const DeviceCommandInfo &row, const DeviceCommandMatch &match,
                                 const Fields &fields) const;
    bool validSet(const DeviceCommandInfo &row, const Fields &fields) const;
    void applyFactoryDefaults();
    void applyQuietly(const QByteArray &command);

    static QString storeKey(CommandScope scope, int channel, const QString &setting);

    bool m_canFd = false;
    QString m_versionText;
    QString m_infoText;
    Store m_store;
    Store m_saved;
};
