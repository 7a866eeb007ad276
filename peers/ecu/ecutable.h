#pragma once

#include "ecukeyalgorithm.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Everything the simulated ECU knows about itself, in one place: its
// addresses and timings, sessions, security levels, data identifiers,
// routines, input/output controls, trouble codes, memory, and one example
// request for each negative response it gives. The ECU answers from this
// table, and the tests read their expectations from it, so the two cannot
// drift apart.
namespace EcuTable {

const quint32 PhysicalRequestId = 0x7E0;
const quint32 FunctionalRequestId = 0x7DF;
const quint32 ResponseId = 0x7E8;

const int P2Ms = 50;
const int P2StarMs = 5000;
// Without a request for this long, a non-default session falls back.
const int S3Ms = 5000;

enum Session : quint8 { DefaultSession = 0x01, ProgrammingSession = 0x02, ExtendedSession = 0x03 };

// Sessions as a mask: bit (session - 1).
enum SessionMask : quint8 {
    InDefault = 0x01,
    InProgramming = 0x02,
    InExtended = 0x04,
    AnySession = InDefault | InProgramming | InExtended,
    NonDefault = InProgramming | InExtended,
};

quint8 sessionBit(quint8 session);

struct SecurityLevel
{
    quint8 requestSeed;   // odd sub-function; the key goes with requestSeed + 1
    quint8 sessions;      // where the level may be unlocked
    quint32 keyConstant;  // mixed into the key
};

// Wrong keys before the ECU locks the level, and how long it stays locked.
const int MaxKeyAttempts = 3;
const int LockoutMs = 10000;
const int SeedSize = int(EcuKeyAlgorithm::SeedSize);

struct Did
{
    quint16 id;
    const char *name;
    QByteArray initial;     // also the length a write must have
    quint8 readSessions;
    quint8 writeSessions;   // 0: not writable
    quint8 readLevel;       // security level (requestSeed value) needed to read; 0 none
    quint8 writeLevel;      // needed to write; 0 none
    quint8 scaling;         // scalingByte of 0x24; 0: no scaling data
    bool silent;            // the ECU never answers a read of it
};

enum class RoutineKind {
    Immediate,  // start answers with its result at once
    Pending,    // start answers "response pending" several times, then its result
    Running,    // start begins it; stop and results follow
    EraseMemory,// erases a range of the memory image given in the options
};

struct Routine
{
    quint16 id;
    const char *name;
    RoutineKind kind;
    quint8 sessions;
    quint8 level;           // security level needed; 0 none
    QByteArray result;      // routineStatusRecord of a successful start or results
    int pendingReplies;     // Pending: how many 0x78 before the result
    int pendingIntervalMs;
};

struct IoControl
{
    quint16 id;
    const char *name;
    QByteArray initial;     // controlState; adjustments must have its length
};

struct DtcSnapshot
{
    quint8 record;
    quint16 did;
    QByteArray data;
};

struct Dtc
{
    quint32 code;           // 24 bits
    const char *name;
    quint8 status;
    QList<DtcSnapshot> snapshots;
    QList<QPair<quint8, QByteArray>> extended; // record number, data
};

// The memory image the ECU keeps: read, written, downloaded and uploaded.
const quint32 MemoryBase = 0x00000000;
const quint32 MemorySize = 0x10000;
// Its last 4 KiB need an unlocked level to be read or written.
const quint32 ProtectedStart = 0xF000;
const int MaxBlockLength = 0x0202; // of 0x36 requests: SID, counter, 512 data bytes
// A program flash apart from the memory image: it takes downloads only (it
// is erased at power-on), in larger blocks, as an ECU's boot loader does.
const quint32 FlashBase = 0x08000000;
const quint32 FlashSize = 0x00200000;
const int FlashMaxBlockLength = 0x0402; // SID, counter, 1024 data bytes
const quint8 DtcAvailabilityMask = 0xFF;
const int MaxReadDids = 8;

// One step of an example: a request, or the key for the seed just received.
struct Step
{
    QByteArray request;
    bool keyForLastSeed = false;
};

// A request and what the ECU answers to it: a negative response code, or
// (nrc 0) a positive response that starts with `positive`.
struct Example
{
    const char *name;
    QList<Step> setup;      // after a hard reset
    Step request;
    quint8 nrc;
    QByteArray positive;
};

const QList<SecurityLevel> &securityLevels();
const QList<Did> &dids();
const QList<Routine> &routines();
const QList<IoControl> &ioControls();
const QList<Dtc> &dtcs();
const QList<Example> &examples();

const SecurityLevel *securityLevel(quint8 requestSeed);
const Did *did(quint16 id);
const Routine *routine(quint16 id);
const IoControl *ioControl(quint16 id);
const Dtc *dtc(quint32 code);

// The key for a seed of the level whose requestSeed value is given: the
// function a tester's key library computes. Empty for an unknown level.
QByteArray securityKey(quint8 requestSeed, const QByteArray &seed);

// The memory image as it is after power-on.
QByteArray initialMemory();

QString nrcName(quint8 nrc);

} // namespace EcuTable
