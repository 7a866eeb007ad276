#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <array>
#include <memory>

// The header byte of a device frame, taken apart.
struct XPacketInfo
{
    enum PacketType : quint8 {
        DeviceCommandPacket = 1,
        CanPacket = 2,
        LinPacket = 3,
        IsoTpPacket = 4,
        UnknownPacket = 255,
    };

    quint8 kind = 0;      // header & 0xF8
    quint8 transmit = 0;  // bit 1
    quint8 command = 0;   // bit 2
    quint8 timeStamp = 0; // bit 0: a 2-byte time stamp closes the frame
    quint8 packetType = UnknownPacket;
    int channel = -1;

    static XPacketInfo fromHeader(quint8 header);
};

// A device frame decoded into a message.
class XMessage
{
public:
    XMessage() = default;
    virtual ~XMessage();

    XMessage(const XMessage &) = delete;
    XMessage &operator=(const XMessage &) = delete;

    quint8 kind() const { return m_kind; }
    quint8 transmit() const { return m_transmit; }
    quint8 command() const { return m_command; }
    quint8 timeStamp() const { return m_timeStamp; }
    quint8 packetType() const { return m_packetType; }
    int channel() const { return m_channel; }
    QByteArray data() const { return m_data; }

protected:
    void setInfo(const XPacketInfo &info);

    quint8 m_kind = 0;
    quint8 m_transmit = 0;
    quint8 m_command = 0;
    quint8 m_timeStamp = 0;
    quint8 m_packetType = 0;
    int m_channel = -1;
    QByteArray m_data;
};

class XCanMessage : public XMessage
{
public:
    XCanMessage();
    ~XCanMessage() override;

    // Reads the CAN part of a device frame from pos on (just after the
    // header byte). Never reads past the end of packet.
    bool parse(const QByteArray &packet, int pos, const XPacketInfo &info);

    quint32 identifier() const { return m_identifier; }
    quint8 dlc() const { return m_dlc; }
    bool isExtended() const { return m_extended; }
    bool isRemote() const { return m_remote; }
    bool hasStatus() const { return m_hasStatus; }
    quint8 status() const { return m_status; }

private:
    quint32 m_identifier = 0;
    quint8 m_dlc = 0;
    bool m_extended = false;
    bool m_remote = false;
    bool m_hasStatus = true;
    quint8 m_status = 0;
};

// Decodes device frames into messages; only CAN frames give one.
class XDecoder : public QObject
{
public:
    explicit XDecoder(QObject *parent = nullptr);

    bool decode(const QByteArray &packet, QSharedPointer<XMessage> &out) const;

    // The decoder's own channel table: CAN 1, CAN 2, LIN 1, LIN 2.
    static int channelOfHeader(quint8 header);
    static quint8 headerOfChannel(int channel);
    static QString nameOfHeader(quint8 header);
    static QString nameOfChannel(int channel);
};

// One frame of a FlexRay frame table as a generator sends it: in slot
// slotId, in every cycle c with c % repetition == baseCycle.
struct FlexRayTableFrame
{
    QString name;
    quint16 slotId = 0;
    quint8 baseCycle = 0;
    quint8 repetition = 1;
};

// Slot and cycle to the frame sent there, for a frame table.
class FlexRaySlotIndex
{
public:
    static constexpr int SlotCount = 1024;
    static constexpr int CycleCount = 64;

    // Clears the index and fills it from table. Entries point into table,
    // which must outlive the index. Frames with a slot past 1023, a
    // repetition of 0 or a base cycle not below the repetition are skipped;
    // where two frames share a slot and cycle the first one wins.
    void build(const QVector<FlexRayTableFrame> &table);

    const FlexRayTableFrame *frame(int slotId, int cycle) const;
    int usedSlotCount() const;

private:
    using CycleTable = std::array<const FlexRayTableFrame *, CycleCount>;
    std::array<std::unique_ptr<CycleTable>, SlotCount> m_slots;
};
