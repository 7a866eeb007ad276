#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

// The FlexRay protocol parameters the device reports per group (cluster,
// node) and takes one at a time. Ids are those of the set command.

struct FlexRayParamRow
{
    int row = 0; // row of the FlexRay page's table; set by its fill
    QString name;
    QString unit;
    QString description;
};

// Process-wide, ordered by id. Read-only but for the `row` fields.
extern QMap<quint8, FlexRayParamRow> clusterParamTable;
extern QMap<quint8, FlexRayParamRow> nodeParamTable;

// Fields in the order of the cluster reply.
struct FlexRayClusterConf
{
    quint8 gColdstartAttempts = 0;
    quint8 gdActionPointOffset = 0;
    quint8 gdCASRxLowMax = 0;
    quint8 gdDynamicSlotIdlePhase = 0;
    quint8 gdMinislot = 0;
    quint8 gdMinislotActionPointOffset = 0;
    quint16 gdStaticSlot = 0;
    quint8 gdSymbolWindow = 0;
    quint8 gdTSSTransmitter = 0;
    quint8 gdWakeupSymbolRxIdle = 0;
    quint8 gdWakeupSymbolRxLow = 0;
    quint16 gdWakeupSymbolRxWindow = 0;
    quint8 gdWakeupSymbolTxIdle = 0;
    quint8 gdWakeupSymbolTxLow = 0;
    quint8 gListenNoise = 0;
    quint8 gMaxWithoutClockCorrectionFatal = 0;
    quint8 gMaxWithoutClockCorrectionPassive = 0;
    quint8 gPayloadLengthStatic = 0;
    quint8 gSyncNodeMax = 0;
    quint8 gNetworkManagementVectorLength = 0;
    quint16 gMacroPerCycle = 0;
    quint16 gNumberOfMinislots = 0;
    quint16 gNumberOfStaticSlots = 0;
    quint16 gOffsetCorrectionStart = 0;
};

// Fields in id order, which is also the order of the node reply.
struct FlexRayNodeConf
{
    quint8 pAllowHaltDueToClock = 0;
    quint8 pAllowPassiveToActive = 0;
    quint16 pdAcceptedStartupRange = 0;
    quint8 pClusterDriftDamping = 0;
    quint8 pDecodingCorrection = 0;
    quint8 pDelayCompensation_A = 0;
    quint8 pDelayCompensation_B = 0;
    quint32 pdListenTimeout = 0;
    quint8 pExternOffsetCorrection = 0;
    quint8 pExternRateCorrection = 0;
    quint16 pKeySlotId = 0;
    quint8 pKeySlotUsedForStartup = 0;
    quint8 pKeySlotUsedForSync = 0;
    quint16 pLatestTx = 0;
    quint8 pMacroInitialOffset_A = 0;
    quint8 pMacroInitialOffset_B = 0;
    quint8 pMicroInitialOffset_A = 0;
    quint8 pMicroInitialOffset_B = 0;
    quint32 pMicroPerCycle = 0;
    quint16 pOffsetCorrectionOut = 0;
    quint16 pRateCorrectionOut = 0;
    quint8 pSingleSlotEnabled = 0;
    quint8 pWakeupChannel = 0;
    quint8 pWakeupPattern = 0;
    quint8 pPayloadLengthDynMax = 0;
};

enum FlexRaySelector : quint8 { FlexRayCluster = 0x00, FlexRayNode = 0x01 };

// The value of parameter `id` in a record; 0 for an id that is none.
quint64 flexRayClusterValue(const FlexRayClusterConf &conf, quint8 id);
quint64 flexRayNodeValue(const FlexRayNodeConf &conf, quint8 id);
// Width of a parameter in bits (8, 16 or 32); 0 for an id that is none.
int flexRayParamBits(quint8 selector, quint8 id);

// Fill a record from the data of a read-all reply (the bytes after the
// operation byte, selector first). A reply of 32 (cluster) or 40 (node)
// bytes or fewer is refused with a warning and leaves the record as it was.
bool parseCmdResponseFrGetClusterAll(const QByteArray &data, FlexRayClusterConf &conf);
bool parseCmdResponseFrGetNodeAll(const QByteArray &data, FlexRayNodeConf &conf);
