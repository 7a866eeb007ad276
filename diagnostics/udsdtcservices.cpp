/*
 * Turns the fields of three trouble-code services into request bytes and back. Each constructor
 * builds a first request from the default fields; later, parseRawData takes the fields out of
 * given bytes and has buildRequest write the request anew. The held bytes therefore follow the
 * fields' layout even when the input did not. For the read service the report type picks the
 * parameters, so its two switches mirror each other and a type added to one belongs in the other.
 */
#include "udsdtcservices.h"

#include "udsrequestbytes.h"
#include "udsservicetable.h"


namespace {

const int ClearDiagnosticInformation = 0x14;
const int ReadDTCInformation = 0x19;
const int ControlDTCSetting = 0x85;

} // namespace

UdsClearDiagnosticInformation::UdsClearDiagnosticInformation(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, ClearDiagnosticInformation)
{
    // A virtual call in a constructor runs this class's own version, with the members already
    // initialised: the first request is 14 00 00 00.
    buildRequest();
}

void UdsClearDiagnosticInformation::setGroupOfDtc(const QByteArray &group)
{
    if (group.isEmpty() || group.size() > 3)
        return;
    // A shorter group gets zeros in front: 12 34 becomes 00 12 34.
    m_groupOfDtc = UdsRequestBytes::fitted(group, 3, false);
    buildRequest();
}

void UdsClearDiagnosticInformation::buildRequest()
{
    m_requestData = QByteArray(1, char(m_sid)) + m_groupOfDtc;
}

void UdsClearDiagnosticInformation::parseRawData(const QByteArray &request)
{
    // Exactly the service id and three group bytes; at any other length both group and request
    // stay as they were.
    if (request.size() != 4)
        return;
    // The first byte is skipped without being compared; the rebuilt request starts with m_sid
    // again.
    m_groupOfDtc = request.mid(1, 3);
    buildRequest();
}

UdsReadDTCInformation::UdsReadDTCInformation(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, ReadDTCInformation)
{
    buildRequest();
}

void UdsReadDTCInformation::buildRequest()
{
    // The parameters follow the report type that goes out, not bits above it.
    const unsigned type = m_subFunction & 0x7F;
    // The suppress flag is held apart from the type and joins it in this one byte; parseRawData
    // finds it in bit 7.
    QByteArray out = QByteArray().append(char(m_sid)).append(UdsRequestBytes::subFunction(type, m_suppressPosRes));
    auto add = [&out](quint8 byte) { out.append(char(byte)); };
    switch (type) {
    // Type 02 with status mask FF gives 19 02 FF.
    case 0x01: case 0x02: case 0x0F: case 0x11: case 0x12: case 0x13:
        add(m_dtcStatusMask);
        break;
    case 0x04:
        // The record has to be three bytes long: parseRawData takes bytes 2 to 4 for it and the
        // number from byte 5, as in 19 04 12 34 56 01.
        out += m_dtcMaskRecord;
        add(m_dtcSnapshotRecordNumber);
        break;
    case 0x05:
        add(m_dtcStoredDataRecordNumber);
        break;
    case 0x06: case 0x10:
        out += m_dtcMaskRecord;
        add(m_dtcExtDataRecordNumber);
        break;
    case 0x07: case 0x08:
        // Severity goes before status here, but after it in type 42. The order must match
        // parseRawData, or the two masks swap when a saved request is read.
        add(m_dtcSeverityMask);
        add(m_dtcStatusMask);
        break;
    case 0x09:
        out += m_dtcMaskRecord;
        break;
    case 0x16:
        // The record number stands alone here, without the trouble code that types 06 and 10 put
        // before it.
        add(m_dtcExtDataRecordNumber);
        break;
    case 0x17:
        add(m_dtcStatusMask);
        add(m_memorySelection);
        break;
    case 0x18:
        out += m_dtcMaskRecord;
        add(m_dtcSnapshotRecordNumber);
        add(m_memorySelection);
        break;
    case 0x19:
        out += m_dtcMaskRecord;
        add(m_dtcExtDataRecordNumber);
        add(m_memorySelection);
        break;
    case 0x42:
        add(m_functionalGroupIdentifier);
        add(m_dtcStatusMask);
        add(m_dtcSeverityMask);
        break;
    case 0x55:
        add(m_functionalGroupIdentifier);
        break;
    // A type without a case goes out as two bytes, the service id and the sub-function.
    default:
        break;
    }
    m_requestData = out;
}

void UdsReadDTCInformation::parseRawData(const QByteArray &request)
{
    const int n = request.size();
    if (n < 2)
        return;
    // One byte gives both values: 82 means type 02 with the positive response suppressed.
    m_suppressPosRes = quint8(request.at(1)) & 0x80;
    m_subFunction = quint8(request.at(1)) & 0x7F;
    auto at = [&request](int i) { return quint8(request.at(i)); };
    switch (m_subFunction) {
    case 0x01: case 0x02: case 0x0F: case 0x11: case 0x12: case 0x13:
        // Bytes after the mask are dropped by the rebuild: 19 02 FF 00 becomes 19 02 FF.
        if (n >= 3)
            m_dtcStatusMask = at(2);
        break;
    case 0x04:
        if (n >= 6) {
            m_dtcMaskRecord = request.mid(2, 3);
            m_dtcSnapshotRecordNumber = at(5);
        }
        break;
    case 0x05:
        // A missing number reads as 0 here and in type 16, while the other types keep the field's
        // former value.
        m_dtcStoredDataRecordNumber = n >= 3 ? at(2) : 0;
        break;
    case 0x06: case 0x10:
        // At another length the type is still taken, but record and number stay, and the rebuild
        // fills the request from them.
        if (n == 6) {
            m_dtcMaskRecord = request.mid(2, 3);
            m_dtcExtDataRecordNumber = at(5);
        }
        break;
    case 0x07: case 0x08:
        if (n == 4) {
            m_dtcSeverityMask = at(2);
            m_dtcStatusMask = at(3);
        }
        break;
    case 0x09:
        if (n == 5)
            m_dtcMaskRecord = request.mid(2, 3);
        break;
    case 0x16:
        m_dtcExtDataRecordNumber = n >= 3 ? at(2) : 0;
        break;
    case 0x17:
        if (n == 4) {
            m_dtcStatusMask = at(2);
            m_memorySelection = at(3);
        }
        break;
    case 0x18:
        if (n == 7) {
            m_dtcMaskRecord = request.mid(2, 3);
            m_dtcSnapshotRecordNumber = at(5);
            m_memorySelection = at(6);
        }
        break;
    case 0x19:
        if (n == 7) {
            m_dtcMaskRecord = request.mid(2, 3);
            m_dtcExtDataRecordNumber = at(5);
            m_memorySelection = at(6);
        }
        break;
    case 0x42:
        if (n == 5) {
            m_functionalGroupIdentifier = at(2);
            m_dtcStatusMask = at(3);
            m_dtcSeverityMask = at(4);
        }
        break;
    case 0x55:
        if (n == 3)
            m_functionalGroupIdentifier = at(2);
        break;
    default:
        break;
    }
    buildRequest();
}

UdsControlDTCSetting::UdsControlDTCSetting(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, ControlDTCSetting)
{
    buildRequest();
}

void UdsControlDTCSetting::buildRequest()
{
    m_requestData = QByteArray().append(char(m_sid)).append(UdsRequestBytes::subFunction(m_dtcSettingType, m_suppressPosRes));
}

void UdsControlDTCSetting::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    // 85 82 gives suppression on and setting type 02.
    m_suppressPosRes = quint8(request.at(1)) & 0x80;
    m_dtcSettingType = quint8(request.at(1)) & 0x7F;
    buildRequest();
}
