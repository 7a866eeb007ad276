/*
 * Builds and reads back the request bytes of the services that run routines, control inputs and
 * outputs and move data blocks. buildRequest lays out m_requestData from a class's fields,
 * starting with the SID; parseRawData takes a stored request, SID included, splits it into the
 * same fields and builds it anew. Each constructor builds once, so a new object already has a
 * request for its default values. A request shorter than a class asks for leaves the object
 * unchanged.
 */
#include "udsroutineservices.h"

#include "udsrequestbytes.h"
#include "udsservicetable.h"

using UdsRequestBytes::word;
using UdsRequestBytes::wordAt;

namespace {

const int InputOutputControlByIdentifier = 0x2F;
const int RoutineControl = 0x31;
const int RequestDownload = 0x34;
const int RequestUpload = 0x35;
const int TransferData = 0x36;
const int RequestTransferExit = 0x37;

} // namespace

UdsRoutineControl::UdsRoutineControl(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, RoutineControl)
{
    buildRequest();
}

void UdsRoutineControl::buildRequest()
{
    // Type 1 and identifier 0x0203 after SID 0x31 give 31 01 02 03, or 31 81 02 03 with the
    // positive response suppressed.
    m_requestData = QByteArray()
                        .append(char(m_sid))
                        .append(UdsRequestBytes::subFunction(m_routineControlType, m_suppressPosRes))
                    + word(m_routineIdentifier) + m_routineControlOptionRecord;
}

void UdsRoutineControl::parseRawData(const QByteArray &request)
{
    // SID, sub-function and both identifier bytes must be there, as wordAt reads indexes 2 and 3
    // unchecked; the option record may be empty.
    if (request.size() < 4)
        return;
    m_suppressPosRes = quint8(request.at(1)) & 0x80;
    m_routineControlType = quint8(request.at(1)) & 0x7F;
    m_routineIdentifier = wordAt(request, 2);
    m_routineControlOptionRecord = request.mid(4);
    buildRequest();
}

UdsInputOutputControlByIdentifier::UdsInputOutputControlByIdentifier(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, InputOutputControlByIdentifier)
{
    buildRequest();
}

void UdsInputOutputControlByIdentifier::buildRequest()
{
    m_requestData = QByteArray(1, char(m_sid)) + word(m_dataIdentifier);
    if (!m_ioControlParameterUsed)
        return;
    // Identifier 0xF190 with parameter 3, state 01 and mask 80 gives 2F F1 90 03 01 80.
    m_requestData.append(char(m_ioControlParameter));
    m_requestData += m_controlState;
    if (m_controlMaskAdded)
        m_requestData += m_controlEnableMask;
}

void UdsInputOutputControlByIdentifier::parseRawData(const QByteArray &request)
{
    if (request.size() < 3)
        return;
    m_dataIdentifier = wordAt(request, 1);
    // State and enable mask travel back to back without lengths, and only
    // the DID's data definition tells them apart. Taking every byte after
    // the parameter as the state rebuilds exactly the bytes that were
    // stored, whichever flags they were built with.
    m_ioControlParameterUsed = request.size() > 3;
    if (m_ioControlParameterUsed) {
        m_ioControlParameter = quint8(request.at(3));
        m_controlState = request.mid(4);
        // The mask bytes, if there were any, are now in the state; with the flag left on,
        // buildRequest would add m_controlEnableMask after them.
        m_controlMaskAdded = false;
    }
    buildRequest();
}

UdsRequestDownload::UdsRequestDownload(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, RequestDownload)
{
    buildRequest();
}

void UdsRequestDownload::setRequestParameters(const QByteArray &parameters)
{
    if (parameters.size() < 3)
        return;
    m_dataFormatIdentifier = quint8(parameters.at(0));
    m_addressAndLengthFormatIdentifier = quint8(parameters.at(1));
    // A format of 0x24 means four address bytes and two size bytes: the address is read from index
    // 2, the size from index 6.
    const int addressLength = m_addressAndLengthFormatIdentifier & 0x0F;
    const int sizeLength = m_addressAndLengthFormatIdentifier >> 4;
    // Short parameters give shorter fields; bytes after the size are dropped.
    m_memoryAddress = parameters.mid(2, addressLength);
    m_memorySize = parameters.mid(2 + addressLength, sizeLength);
    buildRequest();
}

void UdsRequestDownload::setMemoryAddress(const QByteArray &address)
{
    // The length comes from the current format, so that has to be set first: under 0x44, 12 34
    // becomes 00 00 12 34; under 0 nothing is left of it.
    m_memoryAddress = UdsRequestBytes::fitted(address, m_addressAndLengthFormatIdentifier & 0x0F, true);
    buildRequest();
}

void UdsRequestDownload::setMemorySize(const QByteArray &size)
{
    m_memorySize = UdsRequestBytes::fitted(size, m_addressAndLengthFormatIdentifier >> 4, true);
    buildRequest();
}

void UdsRequestDownload::buildRequest()
{
    // Joined anew from the fields on each build, so requestParameters() matches the bytes in the
    // request.
    m_requestParameters = QByteArray()
                              .append(char(m_dataFormatIdentifier))
                              .append(char(m_addressAndLengthFormatIdentifier))
                          + m_memoryAddress + m_memorySize;
    m_requestData = QByteArray(1, char(m_sid)) + m_requestParameters;
}

void UdsRequestDownload::parseRawData(const QByteArray &request)
{
    // Four bytes with the SID leave the three that setRequestParameters asks for; it also builds
    // the request.
    if (request.size() < 4)
        return;
    setRequestParameters(request.mid(1));
}

UdsRequestUpload::UdsRequestUpload(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, RequestUpload)
{
    buildRequest();
}

void UdsRequestUpload::buildRequest()
{
    m_requestData = QByteArray(1, char(m_sid)) + m_requestParameters;
}

void UdsRequestUpload::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    m_requestParameters = request.mid(1);
    buildRequest();
}

UdsTransferData::UdsTransferData(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, TransferData)
{
    buildRequest();
}

void UdsTransferData::setRequestParameters(const QByteArray &parameters)
{
    if (parameters.size() < 2)
        return;
    m_blockSequenceCounter = quint8(parameters.at(0));
    m_transferRequestParameterRecord = parameters.mid(1);
    m_requestParameters = parameters;
    buildRequest();
}

void UdsTransferData::buildRequest()
{
    // The counter and the record are the source here; m_requestParameters keeps the bytes as they
    // were last set.
    m_requestData = QByteArray().append(char(m_sid)).append(char(m_blockSequenceCounter))
                    + m_transferRequestParameterRecord;
}

void UdsTransferData::parseRawData(const QByteArray &request)
{
    if (request.size() < 3)
        return;
    setRequestParameters(request.mid(1));
}

UdsReqTransferExit::UdsReqTransferExit(UDSClient *client, QObject *parent)
    : UDS_STANDARD_SERVICE_BASE(UdsStandardService, RequestTransferExit)
{
    buildRequest();
}

void UdsReqTransferExit::buildRequest()
{
    // Without parameters the request is the SID alone.
    m_requestData = QByteArray(1, char(m_sid)) + m_requestParameters;
}

void UdsReqTransferExit::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    m_requestParameters = request.mid(1);
    buildRequest();
}
