#pragma once

#include "ecutable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>

// A UDS server (ISO 14229-1) played from the ECU table: sessions with their
// timeout, seed and key with attempt counting and lockout, data
// identifiers, memory, trouble codes, routines, input/output control,
// download and upload into its memory image, and the other services a
// tester may send. Clocked from outside in milliseconds. Any request, however
// malformed, gets a negative response or (where the standard says so) none;
// nothing reads past the request.
class SimulatedEcu
{
public:
    struct Reply
    {
        int delayMs = 0;  // after the request arrived
        QByteArray data;
    };

    SimulatedEcu();

    // The answers to one request, in order; empty when the ECU stays silent
    // (suppressed positive response, a DID it never answers, a functional
    // request it does not support).
    QList<Reply> handle(const QByteArray &request, bool functional, qint64 nowMs);

    // Everything back to power-on, the memory image and written DIDs included.
    void powerOn();

    quint8 session(qint64 nowMs) const;
    quint8 unlockedLevel() const { return m_unlocked; }
    QByteArray lastSeed() const { return m_seed; }
    quint8 lastSeedLevel() const { return m_seedLevel; }
    QByteArray didValue(quint16 id) const;
    QByteArray memory() const { return m_memory; }
    // The program flash as downloaded; empty until the first download into it.
    QByteArray flash() const { return m_flash; }
    bool communicationEnabled() const { return m_communicationType == 0; }
    bool dtcSettingOn() const { return m_dtcSettingOn; }

private:
    struct Outcome
    {
        quint8 nrc = 0;
        QByteArray positive;
        bool silent = false;
        QList<Reply> replies; // when set, replaces the single answer
    };

    struct Definition
    {
        bool fromMemory = false;
        quint16 did = 0;
        int position = 0;   // 1-based
        int size = 0;
        quint32 address = 0;
    };

    struct Transfer
    {
        bool active = false;
        bool upload = false;
        bool flash = false;
        quint32 address = 0;
        quint32 size = 0;
        quint32 done = 0;
        quint8 expected = 1;
        QByteArray lastChunk;
    };

    static Outcome negative(quint8 nrc);
    static Outcome positive(const QByteArray &bytes);

    void enterDefault();
    void expireSession(qint64 nowMs);
    bool unlocked(quint8 level) const { return level == 0 || m_unlocked == level; }

    Outcome dispatch(const QByteArray &request, qint64 nowMs);
    Outcome sessionControl(const QByteArray &request);
    Outcome ecuReset(const QByteArray &request);
    Outcome securityAccess(const QByteArray &request, qint64 nowMs);
    Outcome communicationControl(const QByteArray &request);
    Outcome testerPresent(const QByteArray &request);
    Outcome controlDtcSetting(const QByteArray &request);
    Outcome readDataByIdentifier(const QByteArray &request);
    Outcome readScalingData(const QByteArray &request);
    Outcome writeDataByIdentifier(const QByteArray &request);
    Outcome readMemory(const QByteArray &request);
    Outcome writeMemory(const QByteArray &request);
    Outcome readPeriodic(const QByteArray &request);
    Outcome defineIdentifier(const QByteArray &request);
    Outcome clearDtcs(const QByteArray &request);
    Outcome readDtcs(const QByteArray &request);
    Outcome ioControl(const QByteArray &request);
    Outcome routineControl(const QByteArray &request, qint64 nowMs);
    Outcome requestTransfer(const QByteArray &request, bool upload);
    Outcome transferData(const QByteArray &request);
    Outcome transferExit(const QByteArray &request);
    Outcome accessTiming(const QByteArray &request);
    Outcome securedData(const QByteArray &request);
    Outcome responseOnEvent(const QByteArray &request);
    Outcome linkControl(const QByteArray &request);

    // The value of a readable identifier, dynamic ones included; false when
    // the ECU has no such identifier.
    bool readValue(quint16 id, QByteArray &value) const;
    // Address and size of a memory request; 0x31 or 0x13 on a bad format.
    quint8 memoryRange(const QByteArray &request, int at, quint32 &address, quint32 &size,
                       int &end) const;
    bool rangeInImage(quint32 address, quint32 size) const;
    bool touchesProtected(quint32 address, quint32 size) const;
    QByteArray dtcStatusRecord(const EcuTable::Dtc &dtc) const;

    quint8 m_session = EcuTable::DefaultSession;
    qint64 m_lastRequestMs = 0;
    qint64 m_busyUntilMs = -1;
    quint8 m_unlocked = 0;
    quint8 m_seedLevel = 0;
    QByteArray m_seed;
    quint32 m_seedCounter = 0;
    int m_failedKeys = 0;
    qint64 m_lockedUntilMs = -1;
    quint8 m_communicationType = 0;
    bool m_dtcSettingOn = true;
    bool m_linkVerified = false;
    QHash<quint16, QByteArray> m_didValues;
    QHash<quint16, QByteArray> m_ioStates;
    QHash<quint32, quint8> m_dtcStatus;
    bool m_dtcDataCleared = false;
    QMap<quint16, QList<Definition>> m_definitions;
    QList<quint8> m_periodic;
    QHash<quint16, bool> m_routineRunning;
    QHash<quint16, bool> m_routineStarted;
    Transfer m_transfer;
    QByteArray m_memory;
    QByteArray m_flash;
};
