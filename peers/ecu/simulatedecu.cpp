/*
 * Answers diagnostic requests as an ECU would, from the tables in EcuTable and a working copy of
 * their values. handle is the entry: it lets an idle session expire, refuses requests while a
 * routine is pending, and passes the rest to dispatch, which checks service and session and calls
 * one handler. A handler returns an Outcome: a negative code, a positive answer, silence or a
 * prepared list of timed replies. handle then decides what is really sent. Times are milliseconds
 * given by the caller, and session, unlocked level, seed and transfer are shared state that
 * enterDefault puts back together.
 */
#include "simulatedecu.h"

using namespace EcuTable;

namespace {

const quint8 NegativeSid = 0x7F;
const quint8 SuppressBit = 0x80;
const quint8 ResponsePending = 0x78;
const quint8 BusyRepeatRequest = 0x21;
const quint8 ResponseTooLong = 0x14;
// The longest message a 12-bit ISO 15765-2 length can announce.
const int MaxMessage = 4095;

// Services whose second byte is a sub-function with the suppress bit.
bool hasSubFunction(quint8 sid)
{
    // For a service not listed, the second byte is plain data. In 22 F1 90 the top bit of F1 is
    // set, yet the answer must not be suppressed.
    switch (sid) {
    case 0x10: case 0x11: case 0x19: case 0x27: case 0x28: case 0x2C: case 0x31:
    case 0x3E: case 0x83: case 0x85: case 0x86: case 0x87:
        return true;
    default:
        return false;
    }
}

// Negative responses a functionally addressed ECU keeps to itself.
bool silentWhenFunctional(quint8 nrc)
{
    // A functional request reaches several ECUs, and those it does not concern would otherwise all
    // answer. Other codes, such as 0x13 or 0x22, are still sent.
    return nrc == 0x11 || nrc == 0x12 || nrc == 0x31 || nrc == 0x7E || nrc == 0x7F;
}

// The sessions in which each service is served at all; others get 0x7F.
quint8 serviceSessions(quint8 sid)
{
    // Zero stands for an unknown service, so a new service needs an entry here as well as in
    // dispatch; without it dispatch answers 0x11.
    switch (sid) {
    case 0x10: case 0x11: case 0x14: case 0x19: case 0x22: case 0x23: case 0x24:
    case 0x31: case 0x3E: case 0x84:
        return AnySession;
    case 0x27: case 0x28: case 0x2A: case 0x2C: case 0x2E: case 0x2F: case 0x3D:
    case 0x83: case 0x85: case 0x86: case 0x87:
        return NonDefault;
    case 0x34: case 0x35: case 0x36: case 0x37:
        return InProgramming;
    default:
        return 0;
    }
}

QByteArray timing()
{
    QByteArray bytes;
    bytes.append(char(P2Ms >> 8)).append(char(P2Ms & 0xFF));
    // P2* is sent in units of 10 ms, P2 in single milliseconds. 50 and 5000 ms become 00 32 01 F4.
    const int p2Star = P2StarMs / 10;
    bytes.append(char(p2Star >> 8)).append(char(p2Star & 0xFF));
    return bytes;
}

// High byte first, as UDS sends its identifiers: 0xF190 gives F1 90.
QByteArray bytes2(quint16 value)
{
    QByteArray out;
    out.append(char(value >> 8)).append(char(value & 0xFF));
    return out;
}

} // namespace

SimulatedEcu::SimulatedEcu()
{
    powerOn();
}

// The code must not be 0, which handle reads as success.
SimulatedEcu::Outcome SimulatedEcu::negative(quint8 nrc)
{
    Outcome outcome;
    outcome.nrc = nrc;
    return outcome;
}

SimulatedEcu::Outcome SimulatedEcu::positive(const QByteArray &bytes)
{
    Outcome outcome;
    outcome.positive = bytes;
    return outcome;
}

// Fills the working copies from the tables, so written identifiers, cleared trouble codes and
// memory contents are lost. This goes further than ecuReset, which keeps them.
void SimulatedEcu::powerOn()
{
    m_didValues.clear();
    for (const Did &did : dids())
        m_didValues.insert(did.id, did.initial);
    m_ioStates.clear();
    for (const IoControl &io : ioControls())
        m_ioStates.insert(io.id, io.initial);
    m_dtcStatus.clear();
    for (const Dtc &dtc : dtcs())
        m_dtcStatus.insert(dtc.code, dtc.status);
    m_dtcDataCleared = false;
    m_memory = initialMemory();
    m_flash.clear();
    m_failedKeys = 0;
    m_lockedUntilMs = -1;
    m_busyUntilMs = -1;
    m_routineStarted.clear();
    enterDefault();
}

// Drops what belongs to a non-default session; used at power-on, on reset, on request and after
// the S3 timeout. The count of wrong keys and the lockout are left alone, so leaving the session
// does not end a lockout. m_routineStarted stays too, so a routine's results can still be asked
// for later.
void SimulatedEcu::enterDefault()
{
    m_session = DefaultSession;
    m_unlocked = 0;
    m_seedLevel = 0;
    m_seed.clear();
    m_communicationType = 0;
    m_dtcSettingOn = true;
    m_linkVerified = false;
    m_definitions.clear();
    m_periodic.clear();
    m_routineRunning.clear();
    m_transfer = Transfer();
}

void SimulatedEcu::expireSession(qint64 nowMs)
{
    // A gap of 4999 ms keeps the session, 5000 ms ends it.
    if (m_session != DefaultSession && nowMs - m_lastRequestMs >= S3Ms)
        enterDefault();
}

// Makes the same test as expireSession without changing anything, so the reported session is right
// even before the next request carries out the fallback.
quint8 SimulatedEcu::session(qint64 nowMs) const
{
    if (m_session != DefaultSession && nowMs - m_lastRequestMs >= S3Ms)
        return DefaultSession;
    return m_session;
}

QByteArray SimulatedEcu::didValue(quint16 id) const
{
    QByteArray value;
    readValue(id, value);
    return value;
}

QList<SimulatedEcu::Reply> SimulatedEcu::handle(const QByteArray &request, bool functional,
                                               qint64 nowMs)
{
    QList<Reply> replies;
    if (request.isEmpty())
        return replies;
    // Must come before the time is noted: with m_lastRequestMs already set to now the gap would be
    // 0 and no session would expire.
    expireSession(nowMs);
    m_lastRequestMs = nowMs;
    const quint8 sid = quint8(request.at(0));

    Outcome outcome;
    // Set by a pending routine. A refused request has still renewed the session time above.
    if (m_busyUntilMs >= 0 && nowMs < m_busyUntilMs)
        outcome = negative(BusyRepeatRequest);
    else
        outcome = dispatch(request, nowMs);

    if (outcome.silent)
        return replies;
    // Prepared replies go out as they are, without a look at the suppress bit: once "response
    // pending" has been sent, the tester waits for a final answer.
    if (!outcome.replies.isEmpty())
        return outcome.replies;
    // Done before the negative branch, so that the replaced outcome is sent as a negative
    // response.
    if (outcome.nrc == 0 && outcome.positive.size() > MaxMessage)
        outcome = negative(ResponseTooLong);
    if (outcome.nrc != 0) {
        if (functional && silentWhenFunctional(outcome.nrc))
            return replies;
        replies.append(Reply{0, QByteArray().append(char(NegativeSid)).append(char(sid)).append(char(outcome.nrc))});
        return replies;
    }
    // Only positive answers get this far. 3E 80 therefore stays unanswered, while 3E 81 has an
    // unknown sub-function and gets 7F 3E 12 in spite of the bit.
    const bool suppressed = hasSubFunction(sid) && request.size() >= 2
        && (quint8(request.at(1)) & SuppressBit);
    if (!suppressed)
        replies.append(Reply{0, outcome.positive});
    return replies;
}

SimulatedEcu::Outcome SimulatedEcu::dispatch(const QByteArray &request, qint64 nowMs)
{
    const quint8 sid = quint8(request.at(0));
    const quint8 sessions = serviceSessions(sid);
    // An unknown service is told apart from one that the session forbids: 0x34 in the extended
    // session gets 0x7F, not 0x11.
    if (sessions == 0)
        return negative(0x11);
    if (!(sessions & sessionBit(m_session)))
        return negative(0x7F);
    switch (sid) {
    case 0x10: return sessionControl(request);
    case 0x11: return ecuReset(request);
    case 0x14: return clearDtcs(request);
    case 0x19: return readDtcs(request);
    case 0x22: return readDataByIdentifier(request);
    case 0x23: return readMemory(request);
    case 0x24: return readScalingData(request);
    case 0x27: return securityAccess(request, nowMs);
    case 0x28: return communicationControl(request);
    case 0x2A: return readPeriodic(request);
    case 0x2C: return defineIdentifier(request);
    case 0x2E: return writeDataByIdentifier(request);
    case 0x2F: return ioControl(request);
    case 0x31: return routineControl(request, nowMs);
    case 0x34: return requestTransfer(request, false);
    case 0x35: return requestTransfer(request, true);
    case 0x36: return transferData(request);
    case 0x37: return transferExit(request);
    case 0x3D: return writeMemory(request);
    case 0x3E: return testerPresent(request);
    case 0x83: return accessTiming(request);
    case 0x84: return securedData(request);
    case 0x85: return controlDtcSetting(request);
    case 0x86: return responseOnEvent(request);
    case 0x87: return linkControl(request);
    default: return negative(0x11);
    }
}

SimulatedEcu::Outcome SimulatedEcu::sessionControl(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    // The suppress bit is removed here and evaluated in handle.
    const quint8 type = quint8(request.at(1)) & 0x7F;
    if (type != DefaultSession && type != ProgrammingSession && type != ExtendedSession)
        return negative(0x12);
    // The exact length is checked after the sub-function, so 10 05 00 is refused for its type with
    // 0x12 and not for its length.
    if (request.size() != 2)
        return negative(0x13);
    // Programming is reached from the extended session only.
    if (type == ProgrammingSession && m_session == DefaultSession)
        return negative(0x22);
    if (type == DefaultSession) {
        // The default session drops everything tied to a session. The other branch drops only the
        // security state and the transfer, so the communication type, trouble code setting,
        // dynamic definitions and running routines survive a change between non-default sessions.
        enterDefault();
    } else {
        // Every session change locks the security levels again.
        m_session = type;
        m_unlocked = 0;
        m_seedLevel = 0;
        m_seed.clear();
        m_transfer = Transfer();
    }
    return positive(QByteArray().append(char(0x50)).append(char(type)) + timing());
}

SimulatedEcu::Outcome SimulatedEcu::ecuReset(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x7F;
    if (type != 0x01 && type != 0x03)
        return negative(0x12);
    if (request.size() != 2)
        return negative(0x13);
    // What the ECU keeps across a reset: written identifiers, the memory
    // image and trouble codes. The rest starts again.
    enterDefault();
    // enterDefault leaves these alone, so a reset clears them itself; it also ends a lockout
    // early.
    m_failedKeys = 0;
    m_lockedUntilMs = -1;
    m_busyUntilMs = -1;
    m_routineStarted.clear();
    return positive(QByteArray().append(char(0x51)).append(char(type)));
}

// Two steps: an odd sub-function asks for a seed, which is kept in m_seed, and the even one after
// it brings the key, compared with securityKey for that seed. There is one seed, one unlocked
// level and one count of wrong keys for all levels together.
SimulatedEcu::Outcome SimulatedEcu::securityAccess(const QByteArray &request, qint64 nowMs)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 sub = quint8(request.at(1)) & 0x7F;
    // Zero has to go before the subtraction below, which would turn it into level 0xFF.
    if (sub == 0 || sub == 0x7F)
        return negative(0x12);
    const bool seedRequest = sub & 1;
    // Levels are named by their odd number: sub-functions 0x01 and 0x02 both give level 0x01.
    const quint8 levelId = seedRequest ? sub : quint8(sub - 1);
    const SecurityLevel *level = securityLevel(levelId);
    if (!level)
        return negative(0x12);
    if (!(level->sessions & sessionBit(m_session)))
        return negative(0x7E);
    // No timer ends the lockout; the next request that gets this far does, and the count starts
    // again with all attempts available.
    if (m_lockedUntilMs >= 0 && nowMs >= m_lockedUntilMs) {
        m_lockedUntilMs = -1;
        m_failedKeys = 0;
    }
    QByteArray reply;
    reply.append(char(0x67)).append(char(sub));
    if (seedRequest) {
        if (request.size() != 2)
            return negative(0x13);
        if (m_lockedUntilMs >= 0)
            return negative(0x37);
        // An all-zero seed tells the tester that the level is already open and no key is needed.
        if (m_unlocked == levelId)
            return positive(reply + QByteArray(SeedSize, '\0'));
        // A seed that is never zero and whose key is never zero, so a key of
        // zeros is always wrong.
        QByteArray seed;
        do {
            // Adding the time varies the sequence, and each turn of the loop advances the counter,
            // so a rejected seed is not simply produced again.
            m_seedCounter = m_seedCounter * 1103515245u + 12345u + quint32(nowMs);
            seed = QByteArray(SeedSize, Qt::Uninitialized);
            // Starts at bit 3 because the lowest bits of such a generator repeat after very few
            // steps.
            for (int i = 0; i < SeedSize; ++i)
                seed[i] = char((m_seedCounter >> (8 * i + 3)) & 0xFF);
        } while (seed == QByteArray(SeedSize, '\0')
                 || securityKey(levelId, seed) == QByteArray(SeedSize, '\0'));
        // Replaces a seed still open for another level, whose key is then refused with 0x24.
        m_seed = seed;
        m_seedLevel = levelId;
        return positive(reply + seed);
    }
    // Also the answer to a key sent during a lockout, since the wrong key that caused it used up
    // the seed.
    if (m_seedLevel != levelId || m_seed.isEmpty())
        return negative(0x24);
    // Checked before the seed is cleared, so a key of the wrong length costs neither the seed nor
    // an attempt.
    if (request.size() != 2 + SeedSize)
        return negative(0x13);
    const QByteArray expected = securityKey(levelId, m_seed);
    // A seed is good for one key, right or wrong; after a wrong key the tester has to ask for a
    // new one.
    m_seed.clear();
    m_seedLevel = 0;
    if (request.mid(2) == expected) {
        // Takes the place of a level unlocked before; only one is open at a time.
        m_unlocked = levelId;
        m_failedKeys = 0;
        return positive(reply);
    }
    // With three attempts, the first two wrong keys get 0x35 and the third 0x36. If that happens
    // at 20000 ms, seeds are refused with 0x37 until 30000 ms.
    if (++m_failedKeys >= MaxKeyAttempts) {
        m_lockedUntilMs = nowMs + LockoutMs;
        return negative(0x36);
    }
    return negative(0x35);
}

SimulatedEcu::Outcome SimulatedEcu::communicationControl(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x7F;
    if (type > 0x03)
        return negative(0x12);
    if (request.size() != 3)
        return negative(0x13);
    const quint8 communication = quint8(request.at(2));
    // The two lowest bits select the kinds of messages; with neither set the request applies to
    // nothing.
    if ((communication & 0x03) == 0)
        return negative(0x31);
    m_communicationType = type;
    return positive(QByteArray().append(char(0x68)).append(char(type)));
}

SimulatedEcu::Outcome SimulatedEcu::testerPresent(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    if ((quint8(request.at(1)) & 0x7F) != 0)
        return negative(0x12);
    if (request.size() != 2)
        return negative(0x13);
    // Nothing else to do here: handle has already noted the time of the request, and that is what
    // keeps the session alive.
    return positive(QByteArray::fromHex("7e00"));
}

SimulatedEcu::Outcome SimulatedEcu::controlDtcSetting(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x7F;
    if (type != 0x01 && type != 0x02)
        return negative(0x12);
    // Bytes after the sub-function are accepted unread. The setting returns to on with the default
    // session.
    m_dtcSettingOn = type == 0x01;
    return positive(QByteArray().append(char(0xC5)).append(char(type)));
}

SimulatedEcu::Outcome SimulatedEcu::accessTiming(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x7F;
    QByteArray reply;
    reply.append(char(0xC3)).append(char(type));
    switch (type) {
    case 0x01:
    case 0x03:
        if (request.size() != 2)
            return negative(0x13);
        // Both reads give the same values, because the timings are constants.
        return positive(reply + timing());
    case 0x02:
        if (request.size() != 2)
            return negative(0x13);
        return positive(reply);
    // Service, sub-function and four timing bytes. The new values are acknowledged but not stored,
    // so a later read still gives the constants.
    case 0x04:
        if (request.size() != 6)
            return negative(0x13);
        return positive(reply);
    default:
        return negative(0x12);
    }
}

SimulatedEcu::Outcome SimulatedEcu::securedData(const QByteArray &request)
{
    // No secured application services behind it: the record comes back as sent.
    if (request.size() < 2)
        return negative(0x13);
    return positive(QByteArray(1, char(0xC4)) + request.mid(1));
}

// Checks the form of a request and acknowledges it; no event is stored.
SimulatedEcu::Outcome SimulatedEcu::responseOnEvent(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x3F; // bit 6 is the storage state
    QByteArray reply;
    // The echo keeps the storage bit that type has lost: 86 45 is handled as type 0x05 and
    // answered with C6 45 00 02.
    reply.append(char(0xC6)).append(char(quint8(request.at(1)) & 0x7F));
    switch (type) {
    case 0x00:
    case 0x05:
    case 0x06:
        if (request.size() > 3)
            return negative(0x13);
        // The window byte may be left out, in which case 0x02 is reported.
        return positive(reply.append('\0').append(request.size() == 3 ? request.at(2) : char(0x02)));
    case 0x04:
        if (request.size() != 2)
            return negative(0x13);
        return positive(reply.append('\0'));
    case 0x01:
        if (request.size() != 4)
            return negative(0x13);
        return positive(reply.append('\0') + request.mid(2));
    case 0x03: {
        if (request.size() < 5)
            return negative(0x13);
        // The identifier follows the window byte: 86 03 02 F1 90 names 0xF190. It must be in the
        // table of identifiers.
        const quint16 id = quint16(quint8(request.at(3)) << 8 | quint8(request.at(4)));
        if (!did(id))
            return negative(0x31);
        return positive(reply.append('\0') + request.mid(2));
    }
    default:
        return negative(0x12);
    }
}

SimulatedEcu::Outcome SimulatedEcu::linkControl(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x7F;
    QByteArray reply;
    reply.append(char(0xC7)).append(char(type));
    switch (type) {
    case 0x01: {
        if (request.size() != 3)
            return negative(0x13);
        const quint8 baud = quint8(request.at(2));
        // Only these fixed rate identifiers are accepted: 0x01-0x05 and 0x10-0x13.
        if (!((baud >= 0x01 && baud <= 0x05) || (baud >= 0x10 && baud <= 0x13)))
            return negative(0x31);
        m_linkVerified = true;
        return positive(reply);
    }
    case 0x02:
        // A rate given as three bytes is accepted whatever its value.
        if (request.size() != 5)
            return negative(0x13);
        m_linkVerified = true;
        return positive(reply);
    case 0x03:
        if (request.size() != 2)
            return negative(0x13);
        // One verification allows one transition, and a return to the default session in between
        // cancels it.
        if (!m_linkVerified)
            return negative(0x24);
        m_linkVerified = false; // the bus keeps its rate: the transition is acknowledged only
        return positive(reply);
    default:
        return negative(0x12);
    }
}

SimulatedEcu::Outcome SimulatedEcu::routineControl(const QByteArray &request, qint64 nowMs)
{
    if (request.size() < 4)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x7F;
    if (type < 0x01 || type > 0x03)
        return negative(0x12);
    const quint16 id = quint16(quint8(request.at(2)) << 8 | quint8(request.at(3)));
    const Routine *r = routine(id);
    // A routine that the current session does not offer is reported like an unknown one. Security
    // comes afterwards, so 0x33 is given only for a routine available in this session.
    if (!r || !(r->sessions & sessionBit(m_session)))
        return negative(0x31);
    if (!unlocked(r->level))
        return negative(0x33);
    QByteArray reply;
    reply.append(char(0x71)).append(char(type)).append(bytes2(id));
    switch (r->kind) {
    case RoutineKind::Immediate:
        if (type != 0x01)
            return negative(0x12);
        return positive(reply + r->result);
    // All replies are made at once, each with its delay from the request. With 3 pending replies
    // 100 ms apart, 0x78 goes out at 0, 100 and 200 ms and the result at 300 ms.
    case RoutineKind::Pending: {
        if (type != 0x01)
            return negative(0x12);
        Outcome outcome;
        const QByteArray pending = QByteArray().append(char(0x7F)).append(char(0x31)).append(char(ResponsePending));
        for (int i = 0; i < r->pendingReplies; ++i)
            outcome.replies.append(Reply{i * r->pendingIntervalMs, pending});
        const int doneMs = r->pendingReplies * r->pendingIntervalMs;
        outcome.replies.append(Reply{doneMs, reply + r->result});
        // Until the result is due, handle answers other requests with 0x21.
        m_busyUntilMs = nowMs + doneMs;
        return outcome;
    }
    case RoutineKind::Running:
        if (type == 0x01) {
            // value gives false for a routine that has not been started, so no entry has to exist
            // beforehand.
            if (m_routineRunning.value(id))
                return negative(0x24);
            m_routineRunning.insert(id, true);
            m_routineStarted.insert(id, true);
            return positive(reply);
        }
        if (type == 0x02) {
            if (!m_routineRunning.value(id))
                return negative(0x24);
            m_routineRunning.insert(id, false);
            return positive(reply);
        }
        // Tests whether it was started, not whether it runs: results can be read during the run
        // and after the stop.
        if (!m_routineStarted.value(id))
            return negative(0x24);
        return positive(reply + r->result);
    case RoutineKind::EraseMemory: {
        if (type != 0x01)
            return negative(0x12);
        quint32 address = 0;
        quint32 size = 0;
        int end = 0;
        // memoryRange reads from index 4, so that byte has to exist.
        if (request.size() < 5)
            return negative(0x13);
        const quint8 nrc = memoryRange(request, 4, address, size, end);
        if (nrc)
            return negative(nrc);
        // The range must use up the whole request; extra bytes after it are refused before
        // anything is erased.
        if (end != request.size())
            return negative(0x13);
        // Erased flash reads as 0xFF. As many bytes go in as come out, so the image keeps its
        // size: address 0x100 with size 0x10 fills 0x100 to 0x10F.
        m_memory.replace(int(address - MemoryBase), int(size), QByteArray(int(size), char(0xFF)));
        return positive(reply + r->result);
    }
    }
    return negative(0x31);
}
