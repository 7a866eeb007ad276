/*
 * Holds the simulated ECU's fixed data: identifiers, routines, outputs, trouble codes, security
 * levels, starting memory and a list of example requests with the answers expected. Each table is
 * a static list built on first use and never changed, and the lookup functions return pointers
 * into it that stay valid while the program runs. The examples are worked out from the other
 * tables, so a changed value, session mask or memory pattern may need its example changed too.
 */
#include "ecutable.h"

#include "ecukeyalgorithm.h"

namespace EcuTable {

namespace {

// fromHex() skips characters that are not hex digits, so a typing error in a table gives wrong
// bytes rather than an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A fixed pattern that a reader can check byte by byte: 07, 26, 45 and so on. It repeats every 256
// bytes, so the 1024 bytes hold it four times.
QByteArray calibration()
{
    QByteArray data(1024, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 31 + 7) & 0xFF);
    return data;
}

Step send(const char *request)
{
    return Step{hex(request), false};
}

// The text holds only the service and sub-function, such as 2702. The flag says that the key is
// still to be added: it depends on the seed received in the step before and so cannot stand in a
// table.
Step keyStep(const char *keySubFunction)
{
    return Step{hex(keySubFunction), true};
}

} // namespace

// Gives each session its own bit for the session masks: 1 becomes 1, 2 becomes 2 and 3 becomes 4.
// Any other number gives 0, which matches no mask; the range test also keeps session 0 from
// shifting by -1.
quint8 sessionBit(quint8 session)
{
    return session >= 1 && session <= 3 ? quint8(1u << (session - 1)) : 0;
}

// Each level is named by its odd seed request and belongs to one session. The constant is looked
// up with the same number, so the ECU and a key library built on the same algorithm agree.
const QList<SecurityLevel> &securityLevels()
{
    static const QList<SecurityLevel> levels{
        {0x01, InExtended, EcuKeyAlgorithm::keyConstant(0x01)},
        {0x11, InProgramming, EcuKeyAlgorithm::keyConstant(0x11)},
    };
    return levels;
}

// After the name and the starting bytes come the sessions for reading and writing, then the
// security levels for each, where 0 asks for none. Identifier 0101 shows it: in the extended
// session a write is refused with 0x33 until level 0x01 is unlocked. The next number is the
// scaling byte: 0100 answers 64 01 00 04, while F187 with 0 is refused with 0x31. The 01 stored
// for F186 fits the default session only; after 10 03 the expected answer is 03.
const QList<Did> &dids()
{
    static const QList<Did> table{
        {0xF186, "ActiveDiagnosticSession", hex("01"), AnySession, 0, 0, 0, 0x01, false},
        {0xF187, "SparePartNumber", QByteArray("CV-ECU-0001"), AnySession, 0, 0, 0, 0, false},
        {0xF189, "SoftwareVersion", QByteArray("1.0.0"), AnySession, 0, 0, 0, 0, false},
        {0xF18C, "EcuSerialNumber", QByteArray("SIM0000001"), AnySession, 0, 0, 0, 0, false},
        {0xF190, "VIN", QByteArray("CORVANE0SIMECU001"), AnySession, InExtended, 0, 0x01, 0, false},
        {0x0100, "Configuration", hex("00000000"), AnySession, NonDefault, 0, 0, 0x04, false},
        {0x0101, "ProtectedConfiguration", hex("1234"), AnySession, InExtended, 0, 0x01, 0x02, false},
        {0x0102, "SecretValue", hex("cafef00d"), NonDefault, 0, 0x01, 0, 0, false},
        {0x0200, "Calibration", calibration(), AnySession, 0, 0, 0, 0, false},
        {0x0300, "NeverAnswered", hex("00"), AnySession, 0, 0, 0, 0, true},
    };
    return table;
}

// The bytes after the security level are the routine's result: starting 0201 is answered 71 01 02
// 01 with this 00 behind it.
const QList<Routine> &routines()
{
    static const QList<Routine> table{
        {0x0201, "CheckPreconditions", RoutineKind::Immediate, AnySession, 0, hex("00"), 0, 0},
        {0x0202, "SelfTest", RoutineKind::Running, NonDefault, 0, hex("00"), 0, 0},
        {0x0203, "LongCheck", RoutineKind::Pending, AnySession, 0, hex("00"), 3, 200},
        {0x0204, "ProtectedRoutine", RoutineKind::Immediate, InExtended, 0x01, hex("00"), 0, 0},
        {0xFF00, "EraseMemory", RoutineKind::EraseMemory, InProgramming, 0x11, hex("00"), 0, 0},
    };
    return table;
}

// The bytes give each output's starting value and its width: one byte for 4000, two for 4001.
const QList<IoControl> &ioControls()
{
    static const QList<IoControl> table{
        {0x4000, "WarningLamp", hex("00")},
        {0x4001, "FanSpeed", hex("0000")},
    };
    return table;
}

// The number after the name is the status byte that requests filter on. Mask 08 selects 0x09 and
// 0x2F but not 0x24, which is why the dtcsByStatus example expects two codes. Then come the
// snapshot records (number, identifier, data) and the extended data records (number, data).
const QList<Dtc> &dtcs()
{
    static const QList<Dtc> table{
        {0x010117, "MassAirFlowCircuitHigh", 0x09,
         {{0x01, 0x0100, hex("00000032")}, {0x02, 0x0100, hex("00000040")}},
         {{0x01, hex("05")}, {0x02, hex("7f")}}},
        {0x020313, "InjectorCircuitOpen", 0x24, {{0x01, 0x0100, hex("00000011")}}, {{0x01, hex("01")}}},
        {0xC07388, "LostCommunicationWithBodyControl", 0x2F, {}, {{0x01, hex("0c")}}},
    };
    return table;
}

// Each row gives a name, the steps that bring the ECU into the right state, the request, the
// negative response code expected and the bytes of a positive answer. Refusals come first and have
// no bytes; the positive answers follow with code 0. The bytes need not be the whole answer: for
// seedOfExtendedLevel they stop at 67 01, before the seed.
const QList<Example> &examples()
{
    // Two wrong keys and a third seed, which leaves the ECU one wrong key short of locking. The
    // next one is answered 0x36, and a seed request after that 0x37. Each try needs a fresh seed
    // request before it.
    const QList<Step> locked{send("1003"), send("2701"), send("270200000000"), send("2701"),
                             send("270200000000"), send("2701")};
    // The extended session has to come first, since 10 02 straight from the default session is
    // refused with 0x22.
    const QList<Step> programmingUnlocked{send("1003"), send("1002"), send("2711"), keyStep("2712")};
    // The example for a wrong block counter sends block 02 first after the download request, where
    // transferData shows that 01 is due.
    static const QList<Example> table{
        {"serviceNotSupported", {}, send("2901"), 0x11, {}},
        {"subFunctionNotSupported", {}, send("1004"), 0x12, {}},
        {"incorrectMessageLength", {}, send("10"), 0x13, {}},
        {"conditionsNotCorrect", {}, send("1002"), 0x22, {}},
        {"requestSequenceError", {send("1003")}, send("270211223344"), 0x24, {}},
        {"requestOutOfRange", {}, send("221234"), 0x31, {}},
        {"securityAccessDenied", {send("1003")}, send("2e0101aabb"), 0x33, {}},
        {"invalidKey", {send("1003"), send("2701")}, send("270200000000"), 0x35, {}},
        {"exceededNumberOfAttempts", locked, send("270200000000"), 0x36, {}},
        {"requiredTimeDelayNotExpired", locked + QList<Step>{send("270200000000")}, send("2701"),
         0x37, {}},
        {"wrongBlockSequenceCounter", programmingUnlocked + QList<Step>{send("3400440000100000000100")},
         send("3602aa"), 0x73, {}},
        {"subFunctionNotSupportedInActiveSession", {send("1003")}, send("2711"), 0x7E, {}},
        {"serviceNotSupportedInActiveSession", {}, send("280001"), 0x7F, {}},
        {"resetTypeNotSupported", {}, send("1105"), 0x12, {}},
        {"clearUnknownGroup", {}, send("14123456"), 0x31, {}},
        {"dtcReportTypeNotSupported", {}, send("1942330820"), 0x12, {}},
        {"readProtectedMemoryLocked", {}, send("2312f00004"), 0x33, {}},
        {"scalingOfUnscaledIdentifier", {}, send("24f187"), 0x31, {}},
        {"periodicInDefaultSession", {}, send("2a04"), 0x7F, {}},
        {"defineInDefaultSession", {}, send("2c01f200f1860101"), 0x7F, {}},
        {"ioControlInDefaultSession", {}, send("2f40000301"), 0x7F, {}},
        {"unknownRoutine", {}, send("31010999"), 0x31, {}},
        {"downloadInDefaultSession", {}, send("3400440000100000000100"), 0x7F, {}},
        {"uploadInDefaultSession", {}, send("3500440000100000000010"), 0x7F, {}},
        {"transferExitWithoutTransfer", programmingUnlocked, send("37"), 0x24, {}},
        {"writeMemoryInDefaultSession", {}, send("3d12001002aabb"), 0x7F, {}},
        {"testerPresentSubFunctionNotSupported", {}, send("3e05"), 0x12, {}},
        {"accessTimingInDefaultSession", {}, send("8303"), 0x7F, {}},
        {"securedDataWithoutRecord", {}, send("84"), 0x13, {}},
        {"controlDtcSettingInDefaultSession", {}, send("8502"), 0x7F, {}},
        {"responseOnEventInDefaultSession", {}, send("8600"), 0x7F, {}},
        {"linkControlInDefaultSession", {}, send("870112"), 0x7F, {}},

        {"extendedSession", {}, send("1003"), 0, hex("5003003201f4")},
        {"defaultSession", {send("1003")}, send("1001"), 0, hex("5001003201f4")},
        {"programmingFromExtended", {send("1003")}, send("1002"), 0, hex("5002003201f4")},
        {"hardReset", {}, send("1101"), 0, hex("5101")},
        {"softReset", {}, send("1103"), 0, hex("5103")},
        {"seedOfExtendedLevel", {send("1003")}, send("2701"), 0, hex("6701")},
        {"keyUnlocks", {send("1003"), send("2701")}, keyStep("2702"), 0, hex("6702")},
        {"communicationControl", {send("1003")}, send("280301"), 0, hex("6803")},
        {"testerPresent", {}, send("3e00"), 0, hex("7e00")},
        {"controlDtcSettingOff", {send("1003")}, send("8502"), 0, hex("c502")},
        {"readVin", {}, send("22f190"), 0, hex("62f190") + QByteArray("CORVANE0SIMECU001")},
        {"readActiveSession", {send("1003")}, send("22f186"), 0, hex("62f18603")},
        {"readTwoDids", {}, send("22f189f186"), 0, hex("62f189") + QByteArray("1.0.0") + hex("f18601")},
        {"writeConfiguration", {send("1003")}, send("2e010001020304"), 0, hex("6e0100")},
        {"writeProtectedAfterUnlock", {send("1003"), send("2701"), keyStep("2702")},
         send("2e0101aabb"), 0, hex("6e0101")},
        {"scalingOfConfiguration", {}, send("240100"), 0, hex("64010004")},
        {"readMemory", {}, send("2312000004"), 0, hex("63030a1118")},
        {"writeMemory", {send("1003")}, send("3d12001002aabb"), 0, hex("7d12001002")},
        {"defineByIdentifier", {send("1003")}, send("2c01f200f1860101"), 0, hex("6c01f200")},
        {"readDefinedIdentifier", {send("1003"), send("2c01f200f1860101")}, send("22f200"), 0,
         hex("62f20003")},
        {"periodicStop", {send("1003")}, send("2a04"), 0, hex("6a")},
        {"clearAllDtcs", {}, send("14ffffff"), 0, hex("54")},
        {"numberOfDtcs", {}, send("1901ff"), 0, hex("5901ff010003")},
        {"dtcsByStatus", {}, send("190208"), 0, hex("5902ff01011709c073882f")},
        {"dtcSnapshot", {}, send("190401011701"), 0, hex("5904010117090101010000000032")},
        {"dtcExtendedData", {}, send("190601011701"), 0, hex("5906010117090105")},
        {"supportedDtcs", {}, send("190a"), 0, hex("590aff")},
        {"ioShortTermAdjustment", {send("1003")}, send("2f40000301"), 0, hex("6f40000301")},
        {"routineImmediate", {}, send("31010201"), 0, hex("7101020100")},
        {"routinePending", {}, send("31010203"), 0, hex("7101020300")},
        {"routineStartThenResults", {send("1003"), send("31010202")}, send("31030202"), 0,
         hex("7103020200")},
        {"requestDownload", programmingUnlocked, send("3400440000100000000100"), 0, hex("74200202")},
        {"requestUpload", programmingUnlocked, send("3500440000100000000010"), 0, hex("75200202")},
        {"transferData", programmingUnlocked + QList<Step>{send("3400440000100000000100")}, send("3601aabb"), 0,
         hex("7601")},
        {"transferExit", programmingUnlocked + QList<Step>{send("3400440000100000000100"), send("3601aabb")},
         send("37"), 0, hex("77")},
        {"accessTimingRead", {send("1003")}, send("8303"), 0, hex("c303003201f4")},
        {"securedDataEcho", {}, send("840102"), 0, hex("c40102")},
        {"responseOnEventStop", {send("1003")}, send("8600"), 0, hex("c600")},
        {"linkControlVerify", {send("1003")}, send("870112"), 0, hex("c701")},
    };
    return table;
}

// Takes the odd seed request, not the even key sub-function: 0x11 finds a level and 0x12 gives
// null.
const SecurityLevel *securityLevel(quint8 requestSeed)
{
    for (const SecurityLevel &level : securityLevels()) {
        if (level.requestSeed == requestSeed)
            return &level;
    }
    return nullptr;
}

// Knows only the fixed table. An identifier defined at run time, such as F200 in the examples,
// gives null here.
const Did *did(quint16 id)
{
    for (const Did &entry : dids()) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

const Routine *routine(quint16 id)
{
    for (const Routine &entry : routines()) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

const IoControl *ioControl(quint16 id)
{
    for (const IoControl &entry : ioControls()) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

// The code is the three DTC bytes read as one number: 01 01 17 is 0x010117.
const Dtc *dtc(quint32 code)
{
    for (const Dtc &entry : dtcs()) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

// Computes the key that answers a seed; the result is empty for an unknown level or a seed of the
// wrong length. For level 0x01 and seed 00 00 00 01, the mix with the constant is 5A3C9616, turned
// left by 5 bits it is 4792C2CB, and the final addition gives the key 66 C1 00 17.
QByteArray securityKey(quint8 requestSeed, const QByteArray &seed)
{
    const SecurityLevel *level = securityLevel(requestSeed);
    if (!level || seed.size() != SeedSize)
        return QByteArray();
    quint32 value = 0;
    // The cast matters: a plain char of 0x80 or more may be negative, and its sign bits would
    // overwrite the bytes already gathered.
    for (const char byte : seed)
        value = value << 8 | quint8(byte);
    const quint32 key = EcuKeyAlgorithm::key(value, level->keyConstant);
    QByteArray out(SeedSize, Qt::Uninitialized);
    // Highest byte first, matching the order in which the seed was read: the shifts are 24, 16, 8
    // and 0.
    for (int i = 0; i < SeedSize; ++i)
        out[i] = char((key >> (8 * (SeedSize - 1 - i))) & 0xFF);
    return out;
}

QByteArray initialMemory()
{
    // Built once; every power-on takes a shared copy.
    static const QByteArray image = [] {
        QByteArray bytes(int(MemorySize), Qt::Uninitialized);
        char *out = bytes.data();
        // Starts 03 0A 11 18, the four bytes that the readMemory example expects from address
        // 0000.
        for (int i = 0; i < bytes.size(); ++i)
            out[i] = char((i * 7 + 3) & 0xFF);
        return bytes;
    }();
    return image;
}

// Meant for display: a code not listed comes back as hex text, such as 0x72. The names cannot be
// used to find an example, since several examples share one code and some are spelled differently,
// as with 0x36.
QString nrcName(quint8 nrc)
{
    switch (nrc) {
    case 0x10: return QStringLiteral("generalReject");
    case 0x11: return QStringLiteral("serviceNotSupported");
    case 0x12: return QStringLiteral("subFunctionNotSupported");
    case 0x13: return QStringLiteral("incorrectMessageLengthOrInvalidFormat");
    case 0x21: return QStringLiteral("busyRepeatRequest");
    case 0x22: return QStringLiteral("conditionsNotCorrect");
    case 0x24: return QStringLiteral("requestSequenceError");
    case 0x31: return QStringLiteral("requestOutOfRange");
    case 0x33: return QStringLiteral("securityAccessDenied");
    case 0x35: return QStringLiteral("invalidKey");
    case 0x36: return QStringLiteral("exceedNumberOfAttempts");
    case 0x37: return QStringLiteral("requiredTimeDelayNotExpired");
    case 0x73: return QStringLiteral("wrongBlockSequenceCounter");
    case 0x78: return QStringLiteral("requestCorrectlyReceivedResponsePending");
    case 0x7E: return QStringLiteral("subFunctionNotSupportedInActiveSession");
    case 0x7F: return QStringLiteral("serviceNotSupportedInActiveSession");
    default: return QStringLiteral("0x%1").arg(nrc, 2, 16, QLatin1Char('0'));
    }
}

} // namespace EcuTable
