/*
 * Turns raw device frames into message objects and, separately, indexes a FlexRay frame table by
 * slot and cycle. For a device frame, decode() splits the header byte into an XPacketInfo, turns
 * away all but CAN packets and lets XCanMessage::parse() read the rest. The channel lookups share
 * one constant table, searched by masked header or by channel number. The FlexRay index has to be
 * built before it is queried, and it hands out pointers into the caller's table.
 */
#include "xdecoder.h"

#include "devicelog.h"
#include "xbusframe.h"

namespace {

struct DecoderChannel
{
    // Compared with the incoming byte after masking, so a bit set here but not in mask would keep
    // the row from ever matching.
    quint8 header;
    quint8 mask;
    qint32 channel;
    QString name;
};

// Order matters: every lookup takes the first match.
const QVector<DecoderChannel> &channelTable()
{
    // Built on the first call and constant from then on, so the row pointers the lookups return
    // stay valid. The CAN masks leave out bit 7: 0x50 and 0xD0 both give channel 0.
    static const QVector<DecoderChannel> table = {
        {0x50, 0x78, 0, QStringLiteral("CAN 1")},
        {0x58, 0x78, 1, QStringLiteral("CAN 2")},
        {0xB0, 0xF8, 2, QStringLiteral("LIN 1")},
        {0xB8, 0xF8, 3, QStringLiteral("LIN 2")},
    };
    return table;
}

const DecoderChannel *rowOfHeader(quint8 header)
{
    for (const DecoderChannel &row : channelTable()) {
        if ((header & row.mask) == row.header)
            return &row;
    }
    return nullptr;
}

const DecoderChannel *rowOfChannel(int channel)
{
    for (const DecoderChannel &row : channelTable()) {
        if (row.channel == channel)
            return &row;
    }
    return nullptr;
}

} // namespace

XPacketInfo XPacketInfo::fromHeader(quint8 header)
{
    XPacketInfo info;
    info.kind = header & DeviceFrameHeader::KindMask;
    info.transmit = (header & DeviceFrameHeader::Transmit) ? 1 : 0;
    info.command = (header & DeviceFrameHeader::ChannelCommand) ? 1 : 0;
    info.timeStamp = (header & DeviceFrameHeader::TimeStamp) ? 1 : 0;
    switch (info.kind) {
    case DeviceFrameHeader::DeviceCommand:
        info.packetType = DeviceCommandPacket;
        break;
    case DeviceFrameHeader::Can1:
    case DeviceFrameHeader::Can2:
    case DeviceFrameHeader::CanFd1:
    case DeviceFrameHeader::CanFd2:
        info.packetType = CanPacket;
        break;
    case DeviceFrameHeader::Lin1:
    case DeviceFrameHeader::Lin2:
        info.packetType = LinPacket;
        break;
    case DeviceFrameHeader::IsoTp1:
    case DeviceFrameHeader::IsoTp2:
        info.packetType = IsoTpPacket;
        break;
    default:
        info.packetType = UnknownPacket;
        break;
    }
    // -1 when no row matches, whatever the packet type.
    info.channel = XDecoder::channelOfHeader(info.kind);
    return info;
}

XMessage::~XMessage() = default;

void XMessage::setInfo(const XPacketInfo &info)
{
    m_kind = info.kind;
    m_transmit = info.transmit;
    m_command = info.command;
    m_timeStamp = info.timeStamp;
    m_packetType = info.packetType;
    m_channel = info.channel;
}

XCanMessage::XCanMessage()
{
    // Placeholder values until parse() calls setInfo(). No row matches 0xFF, so the channel starts
    // as -1.
    m_kind = 0xFF;
    m_transmit = 1;
    m_channel = XDecoder::channelOfHeader(0xFF);
    qCDebug(lcDevice) << "XCanMessage construct";
}

XCanMessage::~XCanMessage()
{
    qCDebug(lcDevice) << "XCanMessage distruction";
}

bool XCanMessage::parse(const QByteArray &packet, int pos, const XPacketInfo &info)
{
    // Has to come first: the length sum below depends on m_timeStamp. When parse() fails, the
    // fields set so far stay changed.
    setInfo(info);
    if (packet.isEmpty() || pos < 0 || pos >= packet.size())
        return false;

    const quint8 b = quint8(packet.at(pos));
    m_extended = b & 0x80;
    // The size counts the header byte too: with pos 1, a packet of 4 bytes has only 3 left for a
    // 4-byte identifier.
    if (packet.size() <= 4 && m_extended) {
        qCDebug(lcDevice) << "extended format message with size invalid";
        return false;
    }
    m_remote = b & 0x20;
    if (m_remote) {
        qCDebug(lcDevice) << "message is not a data frame";
        return false;
    }

    const int idBytes = m_extended ? 4 : 2;
    if (packet.size() - pos < idBytes) {
        qCDebug(lcDevice) << (m_extended ? "extended format message with size invalid"
                                         : "standard format message with size invalid");
        return false;
    }
    const auto byteAt = [&packet](int i) { return quint32(quint8(packet.at(i))); };
    if (m_extended) {
        // The top three bits of the first byte are masked off, leaving 29 identifier bits: 98 DA
        // F1 10 gives 0x18DAF110.
        m_identifier = (quint32(b & 0x1F) << 24) | (byteAt(pos + 1) << 16) | (byteAt(pos + 2) << 8)
                       | byteAt(pos + 3);
    } else {
        m_identifier = (quint32(b & 0x07) << 8) | byteAt(pos + 1);
    }
    pos += idBytes;

    // What remains is data, then one status byte, then the optional time stamp. A 14-byte packet
    // with a standard identifier and a time stamp has 14 - 3 - 1 - 2 = 8 data bytes, and its
    // status is at index 11.
    const int n = packet.size() - pos - (m_hasStatus ? 1 : 0) - (m_timeStamp ? 2 : 0);
    if (n < 0)
        return false;
    m_dlc = n <= 64 ? lengthToDlc(quint8(n)) : 0;
    m_data = packet.mid(pos, n);
    if (m_hasStatus)
        m_status = quint8(packet.at(pos + n));
    return true;
}

XDecoder::XDecoder(QObject *parent)
    : QObject(parent)
{
}

// Assigns out only on success; after a false return it still holds what the caller put there.
bool XDecoder::decode(const QByteArray &packet, QSharedPointer<XMessage> &out) const
{
    if (packet.isEmpty())
        return false;
    const XPacketInfo info = XPacketInfo::fromHeader(quint8(packet.at(0)));
    if (info.packetType != XPacketInfo::CanPacket)
        return false;
    QSharedPointer<XCanMessage> message(new XCanMessage);
    if (!message->parse(packet, 1, info))
        return false;
    out = message;
    return true;
}

int XDecoder::channelOfHeader(quint8 header)
{
    const DecoderChannel *row = rowOfHeader(header);
    return row ? row->channel : -1;
}

// Gives the row's base header without flag bits, or 0 for an unknown channel. It doesn't undo
// channelOfHeader() exactly: 0xD0 maps to channel 0, which maps back to 0x50.
quint8 XDecoder::headerOfChannel(int channel)
{
    const DecoderChannel *row = rowOfChannel(channel);
    return row ? row->header : 0;
}

QString XDecoder::nameOfHeader(quint8 header)
{
    const DecoderChannel *row = rowOfHeader(header);
    return row ? row->name : QString();
}

QString XDecoder::nameOfChannel(int channel)
{
    const DecoderChannel *row = rowOfChannel(channel);
    return row ? row->name : QString();
}

void FlexRaySlotIndex::build(const QVector<FlexRayTableFrame> &table)
{
    for (auto &cycles : m_slots)
        cycles.reset();
    for (const FlexRayTableFrame &frame : table) {
        if (frame.slotId >= SlotCount || frame.repetition == 0
            || frame.baseCycle >= frame.repetition)
            continue;
        std::unique_ptr<CycleTable> &cycles = m_slots[frame.slotId];
        if (!cycles) {
            // Allocated only for slots in use. The new array's pointers are uninitialised, hence
            // the fill before the loop below tests them for null.
            cycles.reset(new CycleTable);
            cycles->fill(nullptr);
        }
        // Base cycle 1 with repetition 4 fills cycles 1, 5, 9 and so on up to 61. A repetition of
        // 0 would never end, which the check above rules out.
        for (int cycle = frame.baseCycle; cycle < CycleCount; cycle += frame.repetition) {
            if (!(*cycles)[size_t(cycle)])
                (*cycles)[size_t(cycle)] = &frame;
        }
    }
}

// Null means either an argument out of range or nothing sent there.
const FlexRayTableFrame *FlexRaySlotIndex::frame(int slotId, int cycle) const
{
    if (slotId < 0 || slotId >= SlotCount || cycle < 0 || cycle >= CycleCount)
        return nullptr;
    const std::unique_ptr<CycleTable> &cycles = m_slots[size_t(slotId)];
    return cycles ? (*cycles)[size_t(cycle)] : nullptr;
}

int FlexRaySlotIndex::usedSlotCount() const
{
    int count = 0;
    for (const auto &cycles : m_slots) {
        if (cycles)
            ++count;
    }
    return count;
}
