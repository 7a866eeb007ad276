// Identifiers, memory, trouble codes, input/output control and transfers of
// the simulated ECU.
#include "simulatedecu.h"

using namespace EcuTable;

namespace {

// The caller must have checked that at + 1 lies inside the array. Going through quint8 keeps bytes
// of 0x80 and above from being sign-extended: 0xF1 0x90 gives 0xF190.
quint16 word(const QByteArray &bytes, int at)
{
    return quint16(quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)));
}

QByteArray bytes2(quint16 value)
{
    QByteArray out;
    out.append(char(value >> 8)).append(char(value & 0xFF));
    return out;
}

// Big-endian, as trouble codes travel: 0x123456 becomes 12 34 56. The top byte of the value is
// dropped.
QByteArray bytes3(quint32 value)
{
    QByteArray out;
    out.append(char((value >> 16) & 0xFF)).append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
    return out;
}

// True for 0xF200 to 0xF3FF. These identifiers get their content from defineIdentifier and bypass
// the table checks in readDataByIdentifier.
bool isDynamic(quint16 id)
{
    return (id >> 8) == 0xF2 || (id >> 8) == 0xF3;
}

const quint16 ActiveSessionDid = 0xF186;
// Caps the total length of one dynamic identifier, summed over repeated definitions, as well as
// one memory piece in it.
const int MaxDefinitionBytes = 256;

} // namespace

// Parses the format byte at position at, then address and size, both big-endian. The low nibble
// counts address bytes and the high nibble size bytes: with at = 1 and format 0x24, four address
// bytes and two size bytes follow, so end is 8. Callers compare end with the request length
// themselves, because a write carries data after it.
quint8 SimulatedEcu::memoryRange(const QByteArray &request, int at, quint32 &address,
                                 quint32 &size, int &end) const
{
    if (at >= request.size())
        return 0x13;
    const quint8 format = quint8(request.at(at));
    const int addressBytes = format & 0x0F;
    const int sizeBytes = format >> 4;
    if (addressBytes < 1 || addressBytes > 4 || sizeBytes < 1 || sizeBytes > 4)
        return 0x31;
    end = at + 1 + addressBytes + sizeBytes;
    if (end > request.size())
        return 0x13;
    // Filled in before the range check, so address and size are valid even when the answer is 0x31
    // for a range outside the image. requestTransfer depends on this to try the same range against
    // the flash.
    address = 0;
    size = 0;
    for (int i = 0; i < addressBytes; ++i)
        address = address << 8 | quint8(request.at(at + 1 + i));
    for (int i = 0; i < sizeBytes; ++i)
        size = size << 8 | quint8(request.at(at + 1 + addressBytes + i));
    if (size == 0 || !rangeInImage(address, size))
        return 0x31;
    return 0;
}

// Written with subtractions, since address + size could wrap around in 32 bits. The order of the
// tests matters: each of the first two makes one of the later subtractions valid.
bool SimulatedEcu::rangeInImage(quint32 address, quint32 size) const
{
    return address >= MemoryBase && size <= MemorySize && address - MemoryBase <= MemorySize - size;
}

// The protected part runs from ProtectedStart to the end of the image, so comparing the end of the
// range is enough; a range ending exactly at ProtectedStart does not touch it. The address must
// have passed rangeInImage first, or the subtraction wraps.
bool SimulatedEcu::touchesProtected(quint32 address, quint32 size) const
{
    return address - MemoryBase + size > ProtectedStart;
}

bool SimulatedEcu::readValue(quint16 id, QByteArray &value) const
{
    // Answered from the live session, so it follows session changes without anything having to
    // update m_didValues.
    if (id == ActiveSessionDid) {
        value = QByteArray(1, char(m_session));
        return true;
    }
    if (isDynamic(id)) {
        const auto it = m_definitions.constFind(id);
        if (it == m_definitions.constEnd())
            return false;
        value.clear();
        // The pieces are joined at read time in the order they were defined, so later writes to a
        // source identifier or to memory show up here. Position is 1-based: position 3 with size 2
        // takes the source bytes at index 2 and 3.
        for (const Definition &d : *it) {
            if (d.fromMemory) {
                value.append(m_memory.mid(int(d.address - MemoryBase), d.size));
            } else {
                QByteArray source;
                readValue(d.did, source);
                value.append(source.mid(d.position - 1, d.size));
            }
        }
        return true;
    }
    const auto it = m_didValues.constFind(id);
    if (it == m_didValues.constEnd())
        return false;
    value = *it;
    return true;
}

SimulatedEcu::Outcome SimulatedEcu::readDataByIdentifier(const QByteArray &request)
{
    // Identifiers come in pairs of bytes after the service byte, so a valid request has an odd
    // length: 5 bytes ask for two identifiers.
    if (request.size() < 3 || (request.size() - 1) % 2 != 0)
        return negative(0x13);
    if ((request.size() - 1) / 2 > MaxReadDids)
        return negative(0x13);
    QByteArray reply(1, char(0x62));
    bool any = false;
    for (int at = 1; at + 1 < request.size(); at += 2) {
        const quint16 id = word(request, at);
        QByteArray value;
        if (isDynamic(id)) {
            if (!readValue(id, value))
                continue;
        } else {
            const Did *entry = did(id);
            // An identifier that is unknown or not readable in this session is skipped, and the
            // others are still answered. The request fails with 0x31 when nothing at all could be
            // read.
            if (!entry || !(entry->readSessions & sessionBit(m_session)))
                continue;
            // One silent identifier suppresses the whole answer, including values already
            // collected from earlier ones.
            if (entry->silent)
                return Outcome{0, {}, true, {}};
            // A locked identifier refuses the whole request, unlike an unsupported one, which is
            // skipped.
            if (!unlocked(entry->readLevel))
                return negative(0x33);
            readValue(id, value);
        }
        reply.append(bytes2(id)).append(value);
        any = true;
    }
    if (!any)
        return negative(0x31);
    return positive(reply);
}

SimulatedEcu::Outcome SimulatedEcu::readScalingData(const QByteArray &request)
{
    if (request.size() != 3)
        return negative(0x13);
    const quint16 id = word(request, 1);
    const Did *entry = did(id);
    if (!entry || entry->scaling == 0)
        return negative(0x31);
    return positive(QByteArray(1, char(0x64)) + bytes2(id) + QByteArray(1, char(entry->scaling)));
}

SimulatedEcu::Outcome SimulatedEcu::writeDataByIdentifier(const QByteArray &request)
{
    if (request.size() < 4)
        return negative(0x13);
    const quint16 id = word(request, 1);
    const Did *entry = did(id);
    if (!entry || !(entry->writeSessions & sessionBit(m_session)))
        return negative(0x31);
    // A written value must have the length of the initial one. Dynamic identifiers rely on this,
    // because defineIdentifier checks position and size against the source length only once.
    if (request.size() - 3 != entry->initial.size())
        return negative(0x13);
    if (!unlocked(entry->writeLevel))
        return negative(0x33);
    m_didValues.insert(id, request.mid(3));
    return positive(QByteArray(1, char(0x6E)) + bytes2(id));
}

SimulatedEcu::Outcome SimulatedEcu::readMemory(const QByteArray &request)
{
    if (request.size() < 4)
        return negative(0x13);
    quint32 address = 0;
    quint32 size = 0;
    int end = 0;
    if (const quint8 nrc = memoryRange(request, 1, address, size, end))
        return negative(nrc);
    if (end != request.size())
        return negative(0x13);
    // Any unlocked level opens the protected part; the level number plays no role for memory.
    if (touchesProtected(address, size) && m_unlocked == 0)
        return negative(0x33);
    return positive(QByteArray(1, char(0x63)) + m_memory.mid(int(address - MemoryBase), int(size)));
}

SimulatedEcu::Outcome SimulatedEcu::writeMemory(const QByteArray &request)
{
    if (request.size() < 5)
        return negative(0x13);
    quint32 address = 0;
    quint32 size = 0;
    int end = 0;
    if (const quint8 nrc = memoryRange(request, 1, address, size, end))
        return negative(nrc);
    // The data must fill exactly the announced size. memoryRange has made sure that end is within
    // the request, so the difference cannot be negative, and equal lengths keep the image size
    // constant in the replace below.
    if (quint32(request.size() - end) != size)
        return negative(0x13);
    if (touchesProtected(address, size) && m_unlocked == 0)
        return negative(0x33);
    m_memory.replace(int(address - MemoryBase), int(size), request.mid(end));
    // The answer echoes the format byte, address and size without the data: for format 0x14, end
    // is 7 and six bytes are echoed.
    return positive(QByteArray(1, char(0x7D)) + request.mid(1, end - 1));
}

SimulatedEcu::Outcome SimulatedEcu::readPeriodic(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 mode = quint8(request.at(1));
    if (mode < 0x01 || mode > 0x04)
        return negative(0x31);
    const QByteArray ids = request.mid(2);
    if (mode == 0x04) {
        // Stop: the listed identifiers, or all of them.
        if (ids.isEmpty())
            m_periodic.clear();
        for (const char id : ids)
            m_periodic.removeAll(quint8(id));
        return positive(QByteArray(1, char(0x6A)));
    }
    if (ids.isEmpty())
        return negative(0x13);
    // All identifiers are checked before the first is added, so a refused request leaves the
    // schedule as it was. The request carries just the low byte: 0x05 stands for 0xF205.
    for (const char id : ids) {
        if (!m_definitions.contains(quint16(0xF200 | quint8(id))))
            return negative(0x31);
    }
    for (const char id : ids) {
        if (!m_periodic.contains(quint8(id)))
            m_periodic.append(quint8(id));
    }
    // The schedule is kept; the ECU does not send periodic messages.
    return positive(QByteArray(1, char(0x6A)));
}

SimulatedEcu::Outcome SimulatedEcu::defineIdentifier(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    // The top bit asks for no positive response and is not part of the type, so it is masked out
    // here and in the echoed byte.
    const quint8 type = quint8(request.at(1)) & 0x7F;
    QByteArray reply;
    reply.append(char(0x6C)).append(char(type));
    if (type == 0x03) {
        if (request.size() == 2) {
            m_definitions.clear();
            return positive(reply);
        }
        if (request.size() != 4)
            return negative(0x13);
        const quint16 id = word(request, 2);
        if (!isDynamic(id))
            return negative(0x31);
        // Removing an identifier that was never defined also gets a positive answer.
        m_definitions.remove(id);
        return positive(reply + bytes2(id));
    }
    if (type != 0x01 && type != 0x02)
        return negative(0x12);
    if (request.size() < 4)
        return negative(0x13);
    const quint16 id = word(request, 2);
    if (!isDynamic(id))
        return negative(0x31);
    QList<Definition> added;
    if (type == 0x01) {
        // Each source takes four bytes: identifier, position and size. One source makes a request
        // of 8 bytes, two make 12.
        if (request.size() < 8 || (request.size() - 4) % 4 != 0)
            return negative(0x13);
        for (int at = 4; at + 3 < request.size(); at += 4) {
            Definition d;
            d.did = word(request, at);
            d.position = quint8(request.at(at + 2));
            d.size = quint8(request.at(at + 3));
            // Silent and read-protected sources are refused at definition time, since reading a
            // dynamic identifier checks neither. For a 4-byte source, position 3 with size 2 just
            // fits, while size 3 would reach byte 5 and gets 0x31.
            const Did *source = did(d.did);
            if (!source || source->silent || source->readLevel != 0 || d.position < 1 || d.size < 1
                || d.position - 1 + d.size > didValue(d.did).size())
                return negative(0x31);
            added.append(d);
        }
    } else {
        int at = 4;
        if (request.size() < 6)
            return negative(0x13);
        const QByteArray formatted = request.mid(at, 1);
        // One format byte serves all records. Format 0x14 means records of 4 + 1 = 5 bytes. A zero
        // size must be caught before the modulo below.
        const int recordSize = (quint8(request.at(at)) & 0x0F) + (quint8(request.at(at)) >> 4);
        ++at;
        if (recordSize == 0 || (request.size() - at) % recordSize != 0)
            return negative(0x13);
        for (; at < request.size(); at += recordSize) {
            quint32 address = 0;
            quint32 size = 0;
            int end = 0;
            // The shared format byte is put in front of each record so that memoryRange can parse
            // it like a request of its own, starting at 0.
            const QByteArray record = formatted + request.mid(at, recordSize);
            if (const quint8 nrc = memoryRange(record, 0, address, size, end))
                return negative(nrc);
            // Protected memory is refused even when the ECU is unlocked: the definition outlives
            // the unlocking, and reading it later makes no such check.
            if (touchesProtected(address, size) || size > quint32(MaxDefinitionBytes))
                return negative(0x31);
            Definition d;
            d.fromMemory = true;
            d.address = address;
            d.size = int(size);
            added.append(d);
        }
    }
    // New pieces extend an existing definition. The lookup creates an empty entry for a new
    // identifier, which has to be removed again on failure, or the identifier would count as
    // defined. With 200 bytes defined, adding 60 exceeds 256 and the old 200 stay.
    QList<Definition> &definition = m_definitions[id];
    int total = 0;
    for (const Definition &d : definition + added)
        total += d.size;
    if (total > MaxDefinitionBytes) {
        if (definition.isEmpty())
            m_definitions.remove(id);
        return negative(0x31);
    }
    definition += added;
    return positive(reply + bytes2(id));
}

QByteArray SimulatedEcu::dtcStatusRecord(const Dtc &dtc) const
{
    return bytes3(dtc.code) + QByteArray(1, char(m_dtcStatus.value(dtc.code)));
}

SimulatedEcu::Outcome SimulatedEcu::clearDtcs(const QByteArray &request)
{
    if (request.size() != 4)
        return negative(0x13);
    const quint32 group = quint32(quint8(request.at(1))) << 16 | quint32(word(request, 2));
    // After a clear: test not completed since the clear and this cycle.
    const quint8 cleared = 0x50;
    // Clearing everything also hides snapshots and extended data. Those live in the table and
    // cannot be erased, so a flag makes readDtcs leave them out.
    if (group == 0xFFFFFF) {
        for (auto it = m_dtcStatus.begin(); it != m_dtcStatus.end(); ++it)
            it.value() = cleared;
        m_dtcDataCleared = true;
        return positive(QByteArray(1, char(0x54)));
    }
    if (!dtc(group))
        return negative(0x31);
    m_dtcStatus.insert(group, cleared);
    return positive(QByteArray(1, char(0x54)));
}

SimulatedEcu::Outcome SimulatedEcu::readDtcs(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    const quint8 type = quint8(request.at(1)) & 0x7F;
    QByteArray reply;
    reply.append(char(0x59)).append(char(type));
    switch (type) {
    case 0x01:
    case 0x02: {
        if (request.size() != 3)
            return negative(0x13);
        const quint8 mask = quint8(request.at(2));
        QByteArray records;
        int count = 0;
        for (const Dtc &d : dtcs()) {
            // A code matches when it shares at least one status bit with the mask, so a mask of 0
            // selects none. Type 0x01 reports the number of matches and type 0x02 the records.
            if (m_dtcStatus.value(d.code) & mask) {
                records.append(dtcStatusRecord(d));
                ++count;
            }
        }
        reply.append(char(DtcAvailabilityMask));
        if (type == 0x01)
            return positive(reply.append(char(0x01)) + bytes2(quint16(count)));
        return positive(reply + records);
    }
    case 0x03:
        if (request.size() != 2)
            return negative(0x13);
        if (!m_dtcDataCleared) {
            for (const Dtc &d : dtcs()) {
                for (const DtcSnapshot &s : d.snapshots)
                    reply.append(bytes3(d.code)).append(char(s.record));
            }
        }
        return positive(reply);
    case 0x04:
    case 0x06: {
        if (request.size() != 6)
            return negative(0x13);
        const quint32 code = quint32(quint8(request.at(2))) << 16 | quint32(word(request, 3));
        const quint8 record = quint8(request.at(5));
        const Dtc *d = dtc(code);
        if (!d)
            return negative(0x31);
        reply.append(dtcStatusRecord(*d));
        // Record 0xFF asks for all records and is valid even for a code that has none; any other
        // number must exist in the table.
        bool known = record == 0xFF;
        if (type == 0x04) {
            for (const DtcSnapshot &s : d->snapshots) {
                if (record != 0xFF && s.record != record)
                    continue;
                known = true;
                // After a full clear a known record number still gets a positive answer, holding
                // just the code and its status.
                if (!m_dtcDataCleared)
                    reply.append(char(s.record)).append(char(0x01)).append(bytes2(s.did)).append(s.data);
            }
        } else {
            for (const auto &e : d->extended) {
                if (record != 0xFF && e.first != record)
                    continue;
                known = true;
                if (!m_dtcDataCleared)
                    reply.append(char(e.first)).append(e.second);
            }
        }
        if (!known)
            return negative(0x31);
        return positive(reply);
    }
    case 0x0A:
        if (request.size() != 2)
            return negative(0x13);
        reply.append(char(DtcAvailabilityMask));
        for (const Dtc &d : dtcs())
            reply.append(dtcStatusRecord(d));
        return positive(reply);
    default:
        return negative(0x12);
    }
}

SimulatedEcu::Outcome SimulatedEcu::ioControl(const QByteArray &request)
{
    if (request.size() < 4)
        return negative(0x13);
    const quint16 id = word(request, 1);
    // Qualified because the member function of the same name would otherwise hide the table
    // lookup.
    const IoControl *io = EcuTable::ioControl(id);
    if (!io)
        return negative(0x31);
    const quint8 parameter = quint8(request.at(3));
    if (parameter > 0x03)
        return negative(0x31);
    QByteArray &state = m_ioStates[id];
    // Parameter 0x03 sets the state from the request, which must match the initial value in
    // length. Parameters 0x00 and 0x01 both restore the initial value, and 0x02 leaves the state
    // alone.
    if (parameter == 0x03) {
        if (request.size() != 4 + io->initial.size())
            return negative(0x13);
        state = request.mid(4);
    } else {
        if (request.size() != 4)
            return negative(0x13);
        if (parameter != 0x02) // freezing keeps the state
            state = io->initial;
    }
    return positive(QByteArray(1, char(0x6F)) + bytes2(id) + QByteArray(1, char(parameter)) + state);
}

SimulatedEcu::Outcome SimulatedEcu::requestTransfer(const QByteArray &request, bool upload)
{
    if (request.size() < 3)
        return negative(0x13);
    if (quint8(request.at(1)) != 0x00)
        return negative(0x31); // neither compressed nor encrypted data
    quint32 address = 0;
    quint32 size = 0;
    int end = 0;
    // The format is checked here as well as in memoryRange, so that format and length errors are
    // reported before the locked (0x33) and busy (0x22) answers, and a range error after them.
    const quint8 format = quint8(request.at(2));
    const int addressBytes = format & 0x0F;
    const int sizeBytes = format >> 4;
    if (addressBytes < 1 || addressBytes > 4 || sizeBytes < 1 || sizeBytes > 4)
        return negative(0x31);
    if (request.size() != 3 + addressBytes + sizeBytes)
        return negative(0x13);
    if (m_unlocked == 0)
        return negative(0x33);
    if (m_transfer.active)
        return negative(0x22);
    // A range outside the memory image may still be a download into flash. As the format and
    // length are already known to be good, 0x31 here can mean just a zero size or a range outside
    // the image. Uploads have no such second chance.
    const quint8 nrc = memoryRange(request, 2, address, size, end);
    const bool flash = !upload && nrc == 0x31 && size > 0 && size <= FlashSize && address >= FlashBase
                       && address - FlashBase <= FlashSize - size;
    if (nrc && !flash)
        return negative(nrc);
    // The fresh Transfer sets the expected block counter to 1 and forgets the progress and last
    // chunk of the one before.
    m_transfer = Transfer();
    m_transfer.active = true;
    m_transfer.upload = upload;
    m_transfer.flash = flash;
    m_transfer.address = address;
    m_transfer.size = size;
    // Created once, filled with 0xFF. Later downloads write into the same image, so areas loaded
    // earlier survive.
    if (flash && m_flash.isEmpty())
        m_flash = QByteArray(int(FlashSize), char(0xFF));
    QByteArray reply;
    // 0x20 announces that the block length follows in two bytes. That length counts the whole
    // transferData message, service byte and counter included.
    reply.append(char(upload ? 0x75 : 0x74)).append(char(0x20))
        .append(bytes2(quint16(flash ? FlashMaxBlockLength : MaxBlockLength)));
    return positive(reply);
}

SimulatedEcu::Outcome SimulatedEcu::transferData(const QByteArray &request)
{
    if (request.size() < 2)
        return negative(0x13);
    if (!m_transfer.active)
        return negative(0x24);
    if (request.size() > (m_transfer.flash ? FlashMaxBlockLength : MaxBlockLength))
        return negative(0x13);
    const quint8 counter = quint8(request.at(1));
    // The counter is one byte and wraps from 0xFF to 0x00, so the cast is needed: with 0x00
    // expected, the previous block is 0xFF. At the start the previous value is 0, which the
    // progress test below rejects.
    const quint8 previous = quint8(m_transfer.expected - 1);
    QByteArray reply;
    reply.append(char(0x76)).append(char(counter));
    if (counter != m_transfer.expected) {
        // The block before may come again when its answer was lost.
        if (counter == previous && (m_transfer.done > 0 || !m_transfer.lastChunk.isEmpty()))
            return positive(m_transfer.upload ? reply + m_transfer.lastChunk : reply);
        return negative(0x73);
    }
    // Flash and memory have different base addresses; the offset is relative to whichever image
    // this transfer uses.
    const int offset = int(m_transfer.address - (m_transfer.flash ? FlashBase : MemoryBase) + m_transfer.done);
    if (m_transfer.upload) {
        if (request.size() != 2)
            return negative(0x13);
        // Two bytes of the block go to the service byte and the counter. The last chunk is
        // whatever remains, and a further request after it gets 0x24.
        const quint32 chunk = qMin(quint32(MaxBlockLength - 2), m_transfer.size - m_transfer.done);
        if (chunk == 0)
            return negative(0x24);
        // Kept so that a repeated request gets the same bytes again without moving the transfer
        // forward.
        m_transfer.lastChunk = m_memory.mid(offset, int(chunk));
        m_transfer.done += chunk;
        ++m_transfer.expected;
        return positive(reply + m_transfer.lastChunk);
    }
    const QByteArray data = request.mid(2);
    if (data.isEmpty())
        return negative(0x13);
    // A block larger than the remainder is refused whole, with nothing written and the counter
    // unchanged. Up to here done never exceeds size, so the subtraction cannot wrap.
    if (quint32(data.size()) > m_transfer.size - m_transfer.done)
        return negative(0x31);
    (m_transfer.flash ? m_flash : m_memory).replace(offset, data.size(), data);
    m_transfer.done += quint32(data.size());
    ++m_transfer.expected;
    return positive(reply);
}

SimulatedEcu::Outcome SimulatedEcu::transferExit(const QByteArray &)
{
    if (!m_transfer.active)
        return negative(0x24);
    // Resetting clears the active flag, which lets requestTransfer accept a new transfer. Bytes
    // already written stay in their image.
    m_transfer = Transfer();
    return positive(QByteArray(1, char(0x77)));
}
