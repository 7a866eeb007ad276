/*
 * Converts between the fields of the data and memory services and their request bytes. In each
 * class buildRequest writes m_requestData from the service id and the fields, and the constructor
 * calls it so that a request exists from the default values. parseRawData goes the other way: it
 * ignores a request of unsuitable length, fills the fields and calls buildRequest again, so the
 * stored request follows the fields rather than the bytes passed in.
 */
#include "udsdataservices.h"

#include "udsrequestbytes.h"
#include "udsservicetable.h"

#include <QDebug>

using UdsRequestBytes::word;
using UdsRequestBytes::wordAt;

namespace {

const int ReadDataByIdentifier = 0x22;
const int ReadMemoryByAddress = 0x23;
const int ReadScalingDataByIdentifier = 0x24;
const int ReadDataByPeriodicIdentifier = 0x2A;
const int DynamicallyDefineDataIdentifier = 0x2C;
const int WriteDataByIdentifier = 0x2E;

// The initialiser is here for its side effect: it registers DidEntry with Qt's meta-type system,
// which queued signals carrying that type rely on.
const int metaTypeId = qRegisterMetaType<DidEntry>("DidEntry");

} // namespace

UdsReadDataByIdentifier::UdsReadDataByIdentifier(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, ReadDataByIdentifier)
{
    Q_UNUSED(metaTypeId)
    buildRequest();
}

void UdsReadDataByIdentifier::buildRequest()
{
    // With no entries the request is the service id alone. Only the DIDs are sent, not the value
    // or note of an entry.
    m_requestData = QByteArray(1, char(m_sid));
    for (const DidEntry &entry : qAsConst(m_dataIdentifiers))
        m_requestData += word(entry.did);
}

void UdsReadDataByIdentifier::parseRawData(const QByteArray &request)
{
    // A request holding just the service id passes this test and empties the list.
    if (request.isEmpty())
        return;
    // The entries are created anew, so values and notes read back earlier are lost. A four-byte
    // request gives one DID and is rebuilt with three bytes.
    m_dataIdentifiers.clear();
    // A last odd byte is half a DID and is left out.
    for (int i = 1; i + 1 < request.size(); i += 2)
        m_dataIdentifiers.append(DidEntry{wordAt(request, i), QString()});
    buildRequest();
}

UdsReadMemoryByAddress::UdsReadMemoryByAddress(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, ReadMemoryByAddress)
{
    buildRequest();
}

quint8 UdsReadMemoryByAddress::memoryAddrLength() const
{
    qDebug() << "get m_memoryAddrLength:" << int(m_memoryAddrLength);
    return m_memoryAddrLength;
}

void UdsReadMemoryByAddress::setMemoryAddrLength(quint8 length)
{
    // The length has to fit the low half of the format byte, so 0x14 is stored as 4. With the
    // format at 0x11, the next line then makes it 0x14 and leaves the size length alone.
    m_memoryAddrLength = length & 0x0F;
    m_addressAndLengthFormatIdentifier = quint8((m_addressAndLengthFormatIdentifier & 0xF0) | m_memoryAddrLength);
    qDebug() << "set m_memoryAddrLength:" << int(m_memoryAddrLength);
    buildRequest();
}

void UdsReadMemoryByAddress::setMemorySizeLength(quint8 length)
{
    m_memorySizeLength = length & 0x0F;
    // The size length goes into the high half: length 2 turns format 0x14 into 0x24.
    m_addressAndLengthFormatIdentifier = quint8((m_addressAndLengthFormatIdentifier & 0x0F) | (m_memorySizeLength << 4));
    buildRequest();
}

void UdsReadMemoryByAddress::setMemoryAddress(const QByteArray &address)
{
    m_memoryAddress = address;
    qDebug() << "set m_memoryAddress:" << m_memoryAddress.toHex();
    buildRequest();
}

void UdsReadMemoryByAddress::setMemorySize(const QByteArray &size)
{
    m_memorySize = size;
    qDebug() << "set m_memorySize:" << m_memorySize.toHex();
    buildRequest();
}

void UdsReadMemoryByAddress::buildRequest()
{
    m_requestData = QByteArray().append(char(m_sid)).append(char(m_addressAndLengthFormatIdentifier));
    // Fitting happens on a copy at each build, so the stored address keeps its full bytes. Address
    // 01 02 03 at length 2 is sent as 02 03, and raising the length to 3 later sends all of it
    // again.
    m_requestData += UdsRequestBytes::fitted(m_memoryAddress, m_memoryAddrLength, false);
    m_requestData += UdsRequestBytes::fitted(m_memorySize, m_memorySizeLength, false);
}

void UdsReadMemoryByAddress::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    m_addressAndLengthFormatIdentifier = quint8(request.at(1));
    m_memoryAddrLength = m_addressAndLengthFormatIdentifier & 0x0F;
    m_memorySizeLength = m_addressAndLengthFormatIdentifier >> 4;
    // Address and size are taken only when the total matches: format 0x24 needs 2 + 4 + 2 = 8
    // bytes. Otherwise the new format and lengths still apply, and the rebuild fits the previous
    // address and size to them.
    if (request.size() == 2 + m_memoryAddrLength + m_memorySizeLength) {
        m_memoryAddress = request.mid(2, m_memoryAddrLength);
        m_memorySize = request.mid(2 + m_memoryAddrLength, m_memorySizeLength);
    }
    buildRequest();
}

UdsReadScalingDataByIdentifier::UdsReadScalingDataByIdentifier(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, ReadScalingDataByIdentifier)
{
    buildRequest();
}

void UdsReadScalingDataByIdentifier::setDataIdentifier(const QByteArray &identifier)
{
    if (identifier.isEmpty())
        return;
    m_dataIdentifier = UdsRequestBytes::fitted(identifier, 2, false);
    buildRequest();
}

void UdsReadScalingDataByIdentifier::buildRequest()
{
    // The identifier is two bytes long by default, after the setter and after parsing, so this
    // request has three bytes, the one size parseRawData accepts.
    m_requestData = QByteArray(1, char(m_sid)) + m_dataIdentifier;
}

void UdsReadScalingDataByIdentifier::parseRawData(const QByteArray &request)
{
    if (request.size() != 3)
        return;
    m_dataIdentifier = request.mid(1, 2);
    buildRequest();
}

UdsReadDataByPeriodicIdentifier::UdsReadDataByPeriodicIdentifier(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, ReadDataByPeriodicIdentifier)
{
    buildRequest();
}

void UdsReadDataByPeriodicIdentifier::buildRequest()
{
    m_requestData = QByteArray().append(char(m_sid)).append(char(m_transmissionMode)) + m_periodicDataIdentifiers;
}

void UdsReadDataByPeriodicIdentifier::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    m_transmissionMode = quint8(request.at(1));
    // For a two-byte request this is empty, which clears identifiers set before.
    m_periodicDataIdentifiers = request.mid(2);
    buildRequest();
}

UdsDynamicallyDefineDataIdentifier::UdsDynamicallyDefineDataIdentifier(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, DynamicallyDefineDataIdentifier)
{
    buildRequest();
}

void UdsDynamicallyDefineDataIdentifier::buildRequest()
{
    // The mask sends the low byte of an int that may be negative after parsing.
    m_requestData = QByteArray().append(char(m_sid)).append(char(m_definitionType & 0xFF)) + word(m_dynamicDataIdentifier);
    // Only the two defining types carry records; clearing takes none.
    if ((m_definitionType == 1 || m_definitionType == 2) && !m_dataRecords.isEmpty())
        m_requestData += m_dataRecords;
}

void UdsDynamicallyDefineDataIdentifier::parseRawData(const QByteArray &request)
{
    if (request.size() < 4)
        return;
    // The signed cast turns bytes from 0x80 up into negative types: 0x83 is stored as -125, and
    // the mask in buildRequest makes it 0x83 again.
    m_definitionType = qint8(request.at(1));
    m_dynamicDataIdentifier = wordAt(request, 2);
    // Records are kept whatever the type. With type 3 they stay in the field while the rebuilt
    // request leaves them out.
    m_dataRecords = request.mid(4);
    buildRequest();
}

UdsWriteDataByIdentifier::UdsWriteDataByIdentifier(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, WriteDataByIdentifier)
{
    buildRequest();
}

void UdsWriteDataByIdentifier::buildRequest()
{
    m_requestData = QByteArray(1, char(m_sid)) + word(m_dataIdentifier) + m_dataRecord;
}

void UdsWriteDataByIdentifier::parseRawData(const QByteArray &request)
{
    // Three bytes are the service id and the identifier; a request of just that size is accepted
    // and leaves the record empty.
    if (request.size() < 3)
        return;
    m_dataIdentifier = wordAt(request, 1);
    m_dataRecord = request.mid(3);
    buildRequest();
}
