/*
 * Builds and takes apart the requests of five services that begin with the service id and a
 * sub-function byte. Each constructor builds a request from the default fields, and each
 * parseRawData() fills the fields from stored bytes and then rebuilds, so the held request follows
 * the fields and not the bytes passed in. A request of unsuitable length is ignored and leaves the
 * object as it was.
 */
#include "udssessionservices.h"

#include "udsrequestbytes.h"
#include "udsservicetable.h"

#include <QDebug>


namespace {

const int DiagnosticSessionControl = 0x10;
const int EcuReset = 0x11;
const int SecurityAccess = 0x27;
const int CommunicationControl = 0x28;
const int TesterPresent = 0x3E;

// The caller must have checked for at least two bytes. The top bit of the second byte is the
// suppress flag and the rest is the value: 0x83 gives true here and 3 from lowSevenBits().
bool suppressBit(const QByteArray &request)
{
    return quint8(request.at(1)) & 0x80;
}

int lowSevenBits(const QByteArray &request)
{
    return quint8(request.at(1)) & 0x7F;
}

} // namespace

UdsDiagSessionCtrl::UdsDiagSessionCtrl(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, DiagnosticSessionControl)
{
    // The virtual call resolves to this class's own version during construction, and the fields
    // already have their defaults.
    buildRequest();
}

void UdsDiagSessionCtrl::buildRequest()
{
    m_requestData = QByteArray().append(char(m_sid)).append(UdsRequestBytes::subFunction(unsigned(m_sessionType), m_suppressPosRes));
}

void UdsDiagSessionCtrl::parseRawData(const QByteArray &request)
{
    // Longer requests are accepted, but bytes after the second are dropped by the rebuild;
    // UdsEcuReset instead insists on exactly two.
    if (request.size() < 2)
        return;
    m_suppressPosRes = suppressBit(request);
    m_sessionType = lowSevenBits(request);
    buildRequest();
}

UdsEcuReset::UdsEcuReset(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, EcuReset)
{
    buildRequest();
}

void UdsEcuReset::buildRequest()
{
    m_requestData = QByteArray().append(char(m_sid)).append(UdsRequestBytes::subFunction(unsigned(m_resetType), m_suppressPosRes));
}

void UdsEcuReset::parseRawData(const QByteArray &request)
{
    if (request.size() != 2)
        return;
    m_suppressPosRes = suppressBit(request);
    m_resetType = lowSevenBits(request);
    buildRequest();
}

UdsSecurityAccess::UdsSecurityAccess(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, SecurityAccess)
{
    buildRequest();
}

void UdsSecurityAccess::buildRequest()
{
    m_requestData = QByteArray().append(char(m_sid)).append(UdsRequestBytes::subFunction(m_accessType, m_suppressPosRes));
    // The parity of the type picks the payload: type 1 sends the data record, type 2 the key. Both
    // fields are kept, so switching the type back brings the other payload back.
    m_requestData += (m_accessType & 1) ? m_securityAccessDataRecord : m_securityKey;
}

void UdsSecurityAccess::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    m_suppressPosRes = suppressBit(request);
    m_accessType = quint8(lowSevenBits(request));
    const quint8 type = quint8(request.at(1));
    // The suppress bit does not affect parity, so the raw byte can be tested: 27 02 AA BB stores
    // AA BB as the key, and 0x82 would do the same. A two-byte request empties the chosen field,
    // while a sub-function byte of 0x00 changes neither.
    if (type != 0x00) {
        if (type & 1)
            m_securityAccessDataRecord = request.mid(2);
        else
            m_securityKey = request.mid(2);
    }
    buildRequest();
}

UdsCommunicationCtrl::UdsCommunicationCtrl(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, CommunicationControl)
{
    buildRequest();
}

int UdsCommunicationCtrl::controlType() const
{
    qDebug() << "control Type enum:" << m_controlType;
    return m_controlType;
}

void UdsCommunicationCtrl::setControlType(quint8 type)
{
    qDebug() << "set control type:" << int(type);
    m_controlType = type;
    buildRequest();
}

void UdsCommunicationCtrl::setCommunicationBit(quint8 bit, bool on)
{
    // Only the given bit changes, so the network number in the upper four bits survives: clearing
    // 0x01 in 0x53 leaves 0x52.
    if (on)
        m_communicationType = quint8(m_communicationType | bit);
    else
        m_communicationType = quint8(m_communicationType & ~bit);
    buildRequest();
}

void UdsCommunicationCtrl::setNormalCommunicationMessages(bool on)
{
    setCommunicationBit(0x01, on);
}

void UdsCommunicationCtrl::setNetworkManagementMessages(bool on)
{
    setCommunicationBit(0x02, on);
}

void UdsCommunicationCtrl::setNetworkNumber(quint8 number)
{
    // Keeps the message bits below and replaces the upper half: number 5 on 0x03 gives 0x53.
    // Numbers above 15 lose their higher bits, so 17 is stored as 1.
    m_communicationType = quint8((m_communicationType & 0x0F) | ((number & 0x0F) << 4));
    buildRequest();
}

void UdsCommunicationCtrl::buildRequest()
{
    m_requestData = QByteArray()
                        .append(char(m_sid))
                        .append(UdsRequestBytes::subFunction(unsigned(m_controlType), m_suppressPosRes))
                        .append(char(m_communicationType));
}

void UdsCommunicationCtrl::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    m_suppressPosRes = suppressBit(request);
    m_controlType = lowSevenBits(request);
    qDebug() << "set controlType :" << int(quint8(request.at(1)));
    // With any other length the communication type already held stays and goes into the rebuilt
    // request.
    if (request.size() == 3)
        m_communicationType = quint8(request.at(2));
    buildRequest();
}

UdsTesterPresent::UdsTesterPresent(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, TesterPresent)
{
    buildRequest();
}

void UdsTesterPresent::buildRequest()
{
    m_requestData = QByteArray().append(char(m_sid)).append(UdsRequestBytes::subFunction(m_subFunction, m_suppressPosRes));
}

void UdsTesterPresent::parseRawData(const QByteArray &request)
{
    if (request.isNull() || request.size() != 2)
        return;
    m_suppressPosRes = suppressBit(request);
    m_subFunction = quint8(lowSevenBits(request));
    buildRequest();
}
