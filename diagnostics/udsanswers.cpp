#include "udsanswers.h"

namespace UdsAnswers {

namespace {

const quint8 NegativeResponse = 0x7F;
const quint8 PositiveOffset = 0x40;
const quint8 SecurityAccess = 0x27;
const quint8 SuppressBit = 0x80;

struct Row
{
    quint8 sid;
    Echo echo;
};

// Services absent here repeat nothing (0x14, 0x23, 0x2A, 0x34, 0x35, 0x37, 0x84).
const Row Rows[] = {
    {0x10, {1, true}},  // session type
    {0x11, {1, true}},  // reset type
    {0x19, {1, true}},  // report type
    {0x22, {2, false}}, // the first data identifier
    {0x24, {2, false}}, // data identifier
    {0x27, {1, true}},  // security access type
    {0x28, {1, true}},  // control type
    {0x29, {1, true}},  // authentication task
    {0x2C, {1, true}},  // definition type
    {0x2E, {2, false}}, // data identifier
    {0x2F, {2, false}}, // data identifier
    {0x31, {3, true}},  // routine control type and routine identifier
    {0x36, {1, false}}, // block sequence counter
    {0x38, {1, false}}, // mode of operation
    {0x3D, {1, false}}, // address and length format identifier
    {0x3E, {1, true}},  // zero sub-function
    {0x83, {1, true}},  // timing parameter access type
    {0x85, {1, true}},  // DTC setting type
    {0x86, {1, true}},  // event type
    {0x87, {1, true}},  // link control type
};

} // namespace

Echo echoOf(quint8 sid)
{
    for (const Row &row : Rows) {
        if (row.sid == sid)
            return row.echo;
    }
    return Echo();
}

bool answers(const QByteArray &request, const QByteArray &answer)
{
    if (request.isEmpty() || answer.isEmpty())
        return false;
    const quint8 sid = quint8(request.at(0));
    if (quint8(answer.at(0)) == NegativeResponse)
        return answer.size() >= 2 && quint8(answer.at(1)) == sid;
    if (quint8(answer.at(0)) != quint8(sid + PositiveOffset))
        return false;
    const Echo echo = echoOf(sid);
    const int compared = qMin(echo.bytes, qMin(request.size(), answer.size()) - 1);
    for (int i = 1; i <= compared; ++i) {
        const quint8 mask = (i == 1 && echo.subFunction) ? quint8(~SuppressBit) : quint8(0xFF);
        if ((quint8(request.at(i)) & mask) != (quint8(answer.at(i)) & mask))
            return false;
    }
    return true;
}

namespace {

// Bytes of a DTC report's positive answer after its report type, by the
// report type: the availability mask, format and count, or the DTC and its
// status that every answer of the type carries. Types absent here may
// answer with no data.
int dtcReportData(quint8 reportType)
{
    switch (reportType) {
    case 0x01: case 0x07: case 0x11: case 0x12:
        return 4; // status availability mask, format identifier, count (2)
    case 0x02: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
    case 0x0F: case 0x13: case 0x15: case 0x16:
        return 1; // status availability mask, or the record number asked for
    case 0x04: case 0x06: case 0x10:
        return 4; // DTC (3) and its status
    case 0x17:
        return 2; // memory selection, status availability mask
    case 0x18: case 0x19:
        return 5; // memory selection, DTC (3) and its status
    default:
        return 0;
    }
}

// Bytes after the echo that a positive answer of the service always holds.
int mandatoryData(const QByteArray &request, const QByteArray &answer)
{
    const quint8 sid = quint8(request.at(0));
    switch (sid) {
    case 0x22: // the first DID's value: at least one byte
    case 0x23: // the memory read
    case 0x24: // the first scaling byte
        return 1;
    case 0x27: // a seed request (odd type) answers its seed
        return request.size() >= 2 && (quint8(request.at(1)) & 1) ? 1 : 0;
    case 0x34:
    case 0x35: {
        // Length format identifier, then as many bytes of the block length
        // as its high nibble says (at least one).
        const int lengthBytes = answer.size() >= 2 ? qMax(1, quint8(answer.at(1)) >> 4) : 1;
        return 1 + lengthBytes;
    }
    case 0x19:
        return request.size() >= 2 ? dtcReportData(quint8(request.at(1)) & 0x7F) : 0;
    default:
        return 0;
    }
}

} // namespace

int shortestPositiveAnswer(const QByteArray &request, const QByteArray &answer)
{
    if (request.isEmpty() || answer.isEmpty())
        return 0;
    const quint8 sid = quint8(request.at(0));
    if (quint8(answer.at(0)) != quint8(sid + PositiveOffset))
        return 0;
    // What the request holds of its echo is what the answer must repeat.
    const int echoed = qMin(echoOf(sid).bytes, request.size() - 1);
    return 1 + echoed + mandatoryData(request, answer);
}

bool isZeroSeed(const QByteArray &answer)
{
    if (answer.size() < 3 || quint8(answer.at(0)) != quint8(SecurityAccess + PositiveOffset))
        return false;
    // Odd access types request a seed; even ones answer a key with no seed.
    if (!(quint8(answer.at(1)) & 1))
        return false;
    for (int i = 2; i < answer.size(); ++i) {
        if (answer.at(i) != '\0')
            return false;
    }
    return true;
}

} // namespace UdsAnswers
