/*
 * Describes the FlexRay cluster and node parameters in two tables and decodes the device's two
 * "get all" replies into structs that can be read by parameter id. A reply goes through one of the
 * parse functions, which read fixed offsets with bigEndian; flexRayClusterValue or
 * flexRayNodeValue then picks a member by the id that also keys the table. flexRayParamBits gives
 * the width of a parameter and uses the tables to tell whether the id exists. A parameter's id,
 * width and reply offset are written down separately, so a change to one has to be carried through
 * the others.
 */
#include "flexrayparams.h"

#include "devicelog.h"

// Built during static initialisation, before any dialog can read them.
QMap<quint8, FlexRayParamRow> clusterParamTable = {
    {0x00, {0, QStringLiteral("gColdstartAttempts"), QStringLiteral("#"),
           QStringLiteral("The maximum number of times that a node in this cluster is permitted to attempt to start the cluster by initiating schedule synchronization.")}},
    {0x01, {0, QStringLiteral("gdActionPointOffset"), QStringLiteral("MT"),
           QStringLiteral("Number of macroticks the action point is offset from the beginning of a static slots or symbol window.")}},
    {0x02, {0, QStringLiteral("gdCASRxLowMax"), QStringLiteral("gdBit"),
           QStringLiteral("")}},
    {0x03, {0, QStringLiteral("gdDynamicSlotIdlePhase"), QStringLiteral("Minislots"),
           QStringLiteral("The duration of the dynamic slot idle phase in minislots.")}},
    {0x04, {0, QStringLiteral("gdMinislot"), QStringLiteral("MT"),
           QStringLiteral("The duration of a minislot in macroticks.")}},
    {0x05, {0, QStringLiteral("gdMinislotActionPointOffset"), QStringLiteral("MT"),
           QStringLiteral("Number of macroticks the minislot action point is offset from the beginning of a minislot.")}},
    {0x06, {0, QStringLiteral("gdStaticSlot"), QStringLiteral("MT"),
           QStringLiteral("The duration of a slot in the static segment.")}},
    {0x07, {0, QStringLiteral("gdSymbolWindow"), QStringLiteral("MT"),
           QStringLiteral("The duration of the symbol window.")}},
    {0x08, {0, QStringLiteral("gdTSSTransmitter"), QStringLiteral("gdBit"),
           QStringLiteral("Number of bits in the Transmission Start Sequence.")}},
    {0x09, {0, QStringLiteral("gdWakeupSymbolRxIdle"), QStringLiteral("gdBit"),
           QStringLiteral("Number of bits used by the node to test the duration of the \"idle\" portion of a received wakeup symbol.")}},
    {0x10, {0, QStringLiteral("gdWakeupSymbolRxLow"), QStringLiteral("gdBit"),
           QStringLiteral("Number of bits used by the node to test the LOW portion of a received wakeup symbol.")}},
    {0x11, {0, QStringLiteral("gdWakeupSymbolRxWindow"), QStringLiteral("gdBit"),
           QStringLiteral("Number of bits used by a node to test the overall duration of a received wakeup symbol.")}},
    {0x12, {0, QStringLiteral("gdWakeupSymbolTxIdle"), QStringLiteral("gdBit"),
           QStringLiteral("Number of bits used by the node to transmit the idle phase between two low phases inside a wakeup pattern.")}},
    {0x13, {0, QStringLiteral("gdWakeupSymbolTxLow"), QStringLiteral("gdBit"),
           QStringLiteral("Number of bits used by the node to transmit the low phase of a transmitted wakeup symbol.")}},
    {0x14, {0, QStringLiteral("gListenNoise"), QStringLiteral("#"),
           QStringLiteral("")}},
    {0x15, {0, QStringLiteral("gMacroPerCycle"), QStringLiteral("#"),
           QStringLiteral("The number of macroticks in a communication cycle")}},
    {0x16, {0, QStringLiteral("gMaxWithoutClockCorrectionFatal"), QStringLiteral("#"),
           QStringLiteral("Threshold used for testing the vClockCorrectionFailed counter.")}},
    {0x17, {0, QStringLiteral("gMaxWithoutClockCorrectionPassive"), QStringLiteral("#"),
           QStringLiteral("Threshold used for testing the vClockCorrectionFailed counter.")}},
    {0x18, {0, QStringLiteral("gNumberOfMinislots"), QStringLiteral("#"),
           QStringLiteral("Number of minislots in the dynamic segment.")}},
    {0x19, {0, QStringLiteral("gNumberOfStaticSlots"), QStringLiteral("#"),
           QStringLiteral("The number of static slots in the static segment.")}},
    {0x20, {0, QStringLiteral("gOffsetCorrectionStart"), QStringLiteral("#"),
           QStringLiteral("Start of the offset correction phase within the NIT, expressed as the number of macroticks from the start of cycle.")}},
    {0x21, {0, QStringLiteral("gPayloadLengthStatic"), QStringLiteral("#"),
           QStringLiteral("Payload length of a static frame (All static frames in a cluster have the same payload length).")}},
    {0x22, {0, QStringLiteral("gSyncNodeMax"), QStringLiteral("#"),
           QStringLiteral("Maximum number of nodes that may send frames with the sync frame indicator bit set.")}},
    {0x23, {0, QStringLiteral("gNetworkManagementVectorLength"), QStringLiteral("#"),
           QStringLiteral("")}},
};

// Ids here are separate from the cluster ids: 0x00 is pAllowHaltDueToClock in this table and
// gColdstartAttempts in the other, so an id means nothing without its selector. The hex ids count
// like decimal digits, going from 0x09 straight to 0x10, and 0x08 and 0x25 have no row. Walk the
// map rather than counting ids upwards; QMap iterates in ascending key order. Look up unknown ids
// with contains() or value(), because operator[] on this non-const map would insert an empty row.
QMap<quint8, FlexRayParamRow> nodeParamTable = {
    {0x00, {0, QStringLiteral("pAllowHaltDueToClock"), QStringLiteral(""),
           QStringLiteral("Boolean flag that controls the transition to the POC:halt state due to a clock synchronization errors.")}},
    {0x01, {0, QStringLiteral("pAllowPassiveToActive"), QStringLiteral("#"),
           QStringLiteral("Number of consecutive even/odd cycle pairs that must have valid clock correction terms before the CC will be allowed to transition from the POC:normal passive state to POC:normal active state.")}},
    {0x02, {0, QStringLiteral("pdAcceptedStartupRange"), QStringLiteral("uT"),
           QStringLiteral("Expanded range of measured clock deviation allowed for startup frames during integration.")}},
    {0x03, {0, QStringLiteral("pClusterDriftDamping"), QStringLiteral("uT"),
           QStringLiteral("Local cluster drift damping factor used for rate correction.")}},
    {0x04, {0, QStringLiteral("pDecodingCorrection"), QStringLiteral("uT"),
           QStringLiteral("Value used by the receiver to calculate the difference between primary time reference point and secondary time reference point.")}},
    {0x05, {0, QStringLiteral("pDelayCompensation_A"), QStringLiteral("uT"),
           QStringLiteral("Value used to compensate for reception delays on channel A.")}},
    {0x06, {0, QStringLiteral("pDelayCompensation_B"), QStringLiteral("uT"),
           QStringLiteral("Value used to compensate for reception delays on channel B.")}},
    {0x07, {0, QStringLiteral("pdListenTimeout"), QStringLiteral("uT"),
           QStringLiteral("Upper limit for the start up listen timeout and wake up listen timeout.")}},
    {0x09, {0, QStringLiteral("pExternOffsetCorrection"), QStringLiteral("uT"),
           QStringLiteral("Number of microticks added or subtracted to the NIT to carry out a host-requested external offset correction.")}},
    {0x10, {0, QStringLiteral("pExternRateCorrection"), QStringLiteral("uT"),
           QStringLiteral("Number of microticks added or subtracted to the cycle to carry out a host-requested external rate correction.")}},
    {0x11, {0, QStringLiteral("pKeySlotId"), QStringLiteral(""),
           QStringLiteral("")}},
    {0x12, {0, QStringLiteral("pKeySlotUsedForStartup"), QStringLiteral(""),
           QStringLiteral("The Key Slot is used to transmit a startup frame.")}},
    {0x13, {0, QStringLiteral("pKeySlotUsedForSync"), QStringLiteral(""),
           QStringLiteral("The Key Slot is used to transmit a sync frame.")}},
    {0x14, {0, QStringLiteral("pLatestTx"), QStringLiteral("#"),
           QStringLiteral("Number of the last minislot in which a frame transmission can start in the dynamic segment.")}},
    {0x15, {0, QStringLiteral("pMacroInitialOffset_A"), QStringLiteral("MT"),
           QStringLiteral("Integer number of macroticks between the static slot boundary and the closest macrotick boundary of the secondary time reference point based on the nominal macrotick duration.")}},
    {0x16, {0, QStringLiteral("pMacroInitialOffset_B"), QStringLiteral("MT"),
           QStringLiteral("Integer number of macroticks between the static slot boundary and the closest macrotick boundary of the secondary time reference point based on the nominal macrotick duration.")}},
    {0x17, {0, QStringLiteral("pMicroInitialOffset_A"), QStringLiteral("uT"),
           QStringLiteral("Number of microticks between the closest macrotick boundary described by gMacroInitialOffset and the secondary time reference point.")}},
    {0x18, {0, QStringLiteral("pMicroInitialOffset_B"), QStringLiteral("uT"),
           QStringLiteral("Number of microticks between the closest macrotick boundary described by gMacroInitialOffset and the secondary time reference point.")}},
    {0x19, {0, QStringLiteral("pMicroPerCycle"), QStringLiteral("uT"),
           QStringLiteral("Nominal number of microticks in the communication cycle of the local node.")}},
    {0x20, {0, QStringLiteral("pOffsetCorrectionOut"), QStringLiteral("uT"),
           QStringLiteral("Magnitude of the maximum permissible offset correction value.")}},
    {0x21, {0, QStringLiteral("pRateCorrectionOut"), QStringLiteral("uT"),
           QStringLiteral("Magnitude of the maximum permissible rate correction value.")}},
    {0x22, {0, QStringLiteral("pSingleSlotEnabled"), QStringLiteral(""),
           QStringLiteral("Flag indicating whether or not the node shall enter single slot mode following startup.")}},
    {0x23, {0, QStringLiteral("pWakeupChannel"), QStringLiteral(""),
           QStringLiteral("")}},
    {0x24, {0, QStringLiteral("pWakeupPattern"), QStringLiteral("#"),
           QStringLiteral("Number of repetitions of the wakeup symbol that are combined to form a wakeup pattern when the node enters the POC:wakeup send state.")}},
    {0x26, {0, QStringLiteral("pPayloadLengthDynMax"), QStringLiteral("#"),
           QStringLiteral("")}},
};

namespace {

// Joins the given number of bytes, most significant first: 0x01 0x2C gives 1 * 256 + 44 = 300. The
// range is not checked here, so the caller must have tested the length of the data first. More
// than eight bytes would push the leading ones out of the result.
quint64 bigEndian(const QByteArray &data, int offset, int bytes)
{
    quint64 value = 0;
    // The cast to quint8 in the loop matters where char is signed: a byte 0xFF would otherwise
    // widen to all ones and overwrite the bytes already collected.
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | quint8(data.at(offset + i));
    return value;
}

} // namespace

// Gives table-driven callers one way to read a struct whose members differ in width. The ids must
// match the keys of clusterParamTable; a row added there without a case here would show as 0.
quint64 flexRayClusterValue(const FlexRayClusterConf &c, quint8 id)
{
    switch (id) {
    case 0x00: return c.gColdstartAttempts;
    case 0x01: return c.gdActionPointOffset;
    case 0x02: return c.gdCASRxLowMax;
    case 0x03: return c.gdDynamicSlotIdlePhase;
    case 0x04: return c.gdMinislot;
    case 0x05: return c.gdMinislotActionPointOffset;
    case 0x06: return c.gdStaticSlot;
    case 0x07: return c.gdSymbolWindow;
    case 0x08: return c.gdTSSTransmitter;
    case 0x09: return c.gdWakeupSymbolRxIdle;
    // 0x10 follows 0x09 directly, as in the table; 0x0A to 0x0F fall to the default.
    case 0x10: return c.gdWakeupSymbolRxLow;
    case 0x11: return c.gdWakeupSymbolRxWindow;
    case 0x12: return c.gdWakeupSymbolTxIdle;
    case 0x13: return c.gdWakeupSymbolTxLow;
    case 0x14: return c.gListenNoise;
    case 0x15: return c.gMacroPerCycle;
    case 0x16: return c.gMaxWithoutClockCorrectionFatal;
    case 0x17: return c.gMaxWithoutClockCorrectionPassive;
    case 0x18: return c.gNumberOfMinislots;
    case 0x19: return c.gNumberOfStaticSlots;
    case 0x20: return c.gOffsetCorrectionStart;
    case 0x21: return c.gPayloadLengthStatic;
    case 0x22: return c.gSyncNodeMax;
    case 0x23: return c.gNetworkManagementVectorLength;
    // 0 is also a possible parameter value, so the result alone does not reveal an unknown id.
    // flexRayParamBits does: it returns 0 only for an id without a table row.
    default: return 0;
    }
}

// Node counterpart of flexRayClusterValue, keyed like nodeParamTable. The quint64 result has room
// for the four-byte parameters 0x07 and 0x19 as well as the one-byte ones.
quint64 flexRayNodeValue(const FlexRayNodeConf &n, quint8 id)
{
    switch (id) {
    case 0x00: return n.pAllowHaltDueToClock;
    case 0x01: return n.pAllowPassiveToActive;
    case 0x02: return n.pdAcceptedStartupRange;
    case 0x03: return n.pClusterDriftDamping;
    case 0x04: return n.pDecodingCorrection;
    case 0x05: return n.pDelayCompensation_A;
    case 0x06: return n.pDelayCompensation_B;
    case 0x07: return n.pdListenTimeout;
    // 0x08 is no node parameter, so the cases go from 0x07 to 0x09.
    case 0x09: return n.pExternOffsetCorrection;
    case 0x10: return n.pExternRateCorrection;
    case 0x11: return n.pKeySlotId;
    case 0x12: return n.pKeySlotUsedForStartup;
    case 0x13: return n.pKeySlotUsedForSync;
    case 0x14: return n.pLatestTx;
    case 0x15: return n.pMacroInitialOffset_A;
    case 0x16: return n.pMacroInitialOffset_B;
    case 0x17: return n.pMicroInitialOffset_A;
    case 0x18: return n.pMicroInitialOffset_B;
    case 0x19: return n.pMicroPerCycle;
    case 0x20: return n.pOffsetCorrectionOut;
    case 0x21: return n.pRateCorrectionOut;
    case 0x22: return n.pSingleSlotEnabled;
    case 0x23: return n.pWakeupChannel;
    case 0x24: return n.pWakeupPattern;
    // 0x25 is left out as well and reads as 0.
    case 0x26: return n.pPayloadLengthDynMax;
    default: return 0;
    }
}

// Width in bits of the parameter's value, matching the number of bytes the parse functions read
// for it: 8, 16 or 32. For example, cluster id 0x15 (gMacroPerCycle) gives 16 and node id 0x19
// (pMicroPerCycle) gives 32, while node id 0x15 (pMacroInitialOffset_A) gives 8. A result of 0
// means that the id is unknown.
int flexRayParamBits(quint8 selector, quint8 id)
{
    if (selector == FlexRayCluster) {
        // Tested before the switch, because its default would report 8 bits for an id that does
        // not exist, such as 0x0A.
        if (!clusterParamTable.contains(id))
            return 0;
        switch (id) {
        // These are the six cluster parameters read as two bytes in
        // parseCmdResponseFrGetClusterAll: gdStaticSlot, gdWakeupSymbolRxWindow, gMacroPerCycle,
        // gNumberOfMinislots, gNumberOfStaticSlots and gOffsetCorrectionStart.
        case 0x06: case 0x11: case 0x15: case 0x18: case 0x19: case 0x20:
            return 16;
        // A new table row lands here unless it is listed above, so a wider parameter needs its own
        // case label.
        default:
            return 8;
        }
    }
    // Any selector other than FlexRayCluster is treated as the node table; there is no error
    // result for an unknown selector.
    if (!nodeParamTable.contains(id))
        return 0;
    switch (id) {
    // pdListenTimeout and pMicroPerCycle, the two values that take four bytes in the node reply.
    case 0x07: case 0x19:
        return 32;
    // pdAcceptedStartupRange, pKeySlotId, pLatestTx, pOffsetCorrectionOut and pRateCorrectionOut,
    // read as two bytes each.
    case 0x02: case 0x11: case 0x14: case 0x20: case 0x21:
        return 16;
    default:
        return 8;
    }
}

// Fills the struct from a cluster reply. Byte 0 is not read; the values are packed without gaps
// from offset 1 to 30, eighteen of one byte and six of two. The order is that of the reply and not
// of the parameter ids, so offsets cannot be worked out from the table.
bool parseCmdResponseFrGetClusterAll(const QByteArray &data, FlexRayClusterConf &c)
{
    // At least 33 bytes are required, although the last value ends at offset 30; longer data is
    // accepted and the rest ignored. The test stands before the first assignment, so a failed call
    // leaves the caller's struct as it was.
    if (data.size() <= 32) {
        qCWarning(lcDevice) << "parseCmdResponseFrGetClusterAll parse error";
        return false;
    }
    c.gColdstartAttempts = quint8(bigEndian(data, 1, 1));
    c.gdActionPointOffset = quint8(bigEndian(data, 2, 1));
    c.gdCASRxLowMax = quint8(bigEndian(data, 3, 1));
    c.gdDynamicSlotIdlePhase = quint8(bigEndian(data, 4, 1));
    c.gdMinislot = quint8(bigEndian(data, 5, 1));
    c.gdMinislotActionPointOffset = quint8(bigEndian(data, 6, 1));
    // The first two-byte value: 0x00 0x32 at offsets 7 and 8 gives 50. It moves the following
    // fields on by one, so gdSymbolWindow is at 9.
    c.gdStaticSlot = quint16(bigEndian(data, 7, 2));
    c.gdSymbolWindow = quint8(bigEndian(data, 9, 1));
    c.gdTSSTransmitter = quint8(bigEndian(data, 10, 1));
    c.gdWakeupSymbolRxIdle = quint8(bigEndian(data, 11, 1));
    c.gdWakeupSymbolRxLow = quint8(bigEndian(data, 12, 1));
    c.gdWakeupSymbolRxWindow = quint16(bigEndian(data, 13, 2));
    c.gdWakeupSymbolTxIdle = quint8(bigEndian(data, 15, 1));
    c.gdWakeupSymbolTxLow = quint8(bigEndian(data, 16, 1));
    c.gListenNoise = quint8(bigEndian(data, 17, 1));
    // Here the reply leaves id order: gMacroPerCycle (0x15) would be next after gListenNoise
    // (0x14), but it comes only at offset 23.
    c.gMaxWithoutClockCorrectionFatal = quint8(bigEndian(data, 18, 1));
    c.gMaxWithoutClockCorrectionPassive = quint8(bigEndian(data, 19, 1));
    c.gPayloadLengthStatic = quint8(bigEndian(data, 20, 1));
    c.gSyncNodeMax = quint8(bigEndian(data, 21, 1));
    c.gNetworkManagementVectorLength = quint8(bigEndian(data, 22, 1));
    // From here on the remaining values are two bytes wide, grouped at the end of the block. 0x13
    // 0x88 at offsets 23 and 24 gives 5000.
    c.gMacroPerCycle = quint16(bigEndian(data, 23, 2));
    c.gNumberOfMinislots = quint16(bigEndian(data, 25, 2));
    c.gNumberOfStaticSlots = quint16(bigEndian(data, 27, 2));
    c.gOffsetCorrectionStart = quint16(bigEndian(data, 29, 2));
    return true;
}

// Works like the cluster parser, with a different layout: byte 0 is not read and the values fill
// offsets 1 to 36, eighteen of one byte, five of two and two of four. Here the order does follow
// the parameter ids, and the absent ids 0x08 and 0x25 take up no room.
bool parseCmdResponseFrGetNodeAll(const QByteArray &data, FlexRayNodeConf &n)
{
    // At least 41 bytes are required, four more than the fields use. As in the cluster parser, a
    // short reply is refused before anything is written; callers should rely on the return value,
    // since the warning can be filtered out by the logging rules.
    if (data.size() <= 40) {
        qCWarning(lcDevice) << "parseCmdResponseFrGetNodeAll parse error";
        return false;
    }
    n.pAllowHaltDueToClock = quint8(bigEndian(data, 1, 1));
    n.pAllowPassiveToActive = quint8(bigEndian(data, 2, 1));
    n.pdAcceptedStartupRange = quint16(bigEndian(data, 3, 2));
    n.pClusterDriftDamping = quint8(bigEndian(data, 5, 1));
    n.pDecodingCorrection = quint8(bigEndian(data, 6, 1));
    n.pDelayCompensation_A = quint8(bigEndian(data, 7, 1));
    n.pDelayCompensation_B = quint8(bigEndian(data, 8, 1));
    // Four bytes, at offsets 9 to 12: 0x00 0x01 0x86 0xA0 gives 100000. Reading fewer would lose
    // the high part and leave the fields after it misaligned.
    n.pdListenTimeout = quint32(bigEndian(data, 9, 4));
    // Offset 13 follows directly on the four-byte value; id 0x08 has no placeholder in between.
    n.pExternOffsetCorrection = quint8(bigEndian(data, 13, 1));
    n.pExternRateCorrection = quint8(bigEndian(data, 14, 1));
    n.pKeySlotId = quint16(bigEndian(data, 15, 2));
    n.pKeySlotUsedForStartup = quint8(bigEndian(data, 17, 1));
    n.pKeySlotUsedForSync = quint8(bigEndian(data, 18, 1));
    n.pLatestTx = quint16(bigEndian(data, 19, 2));
    n.pMacroInitialOffset_A = quint8(bigEndian(data, 21, 1));
    n.pMacroInitialOffset_B = quint8(bigEndian(data, 22, 1));
    n.pMicroInitialOffset_A = quint8(bigEndian(data, 23, 1));
    n.pMicroInitialOffset_B = quint8(bigEndian(data, 24, 1));
    // The second four-byte value, at offsets 25 to 28; 0x00 0x03 0x0D 0x40 gives 200000. The
    // two-byte correction limits follow at 29 and 31.
    n.pMicroPerCycle = quint32(bigEndian(data, 25, 4));
    n.pOffsetCorrectionOut = quint16(bigEndian(data, 29, 2));
    n.pRateCorrectionOut = quint16(bigEndian(data, 31, 2));
    n.pSingleSlotEnabled = quint8(bigEndian(data, 33, 1));
    n.pWakeupChannel = quint8(bigEndian(data, 34, 1));
    n.pWakeupPattern = quint8(bigEndian(data, 35, 1));
    // The last field, at offset 36; any bytes after it are ignored.
    n.pPayloadLengthDynMax = quint8(bigEndian(data, 36, 1));
    return true;
}
