/*
 * Keeps the request fields of the routine, input/output and transfer services behind getters and
 * setters. The inline setters hand the field and its new value to setField; the ones only declared
 * here split or fit their bytes first and then build the request themselves. Routine control and
 * input/output control hold separate fields, upload and transfer exit keep everything after the
 * SID as one byte array, and download and transfer data have both forms.
 */
#pragma once

#include "udsstandardservice.h"

// Routine control, input/output control and the data transfer services.

class UdsRoutineControl : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsRoutineControl)

public:
    quint8 routineControlType() const { return m_routineControlType; }
    // Only the low seven bits reach the request; bit 7 there comes from the suppress flag, so type
    // 0x81 goes out as 0x01 when that is off.
    void setRoutineControlType(const quint8 &type) { setField(m_routineControlType, type); }
    quint16 routineIdentifier() const { return m_routineIdentifier; }
    void setRoutineIdentifier(const quint16 &identifier) { setField(m_routineIdentifier, identifier); }
    QByteArray routineControlOptionRecord() const { return m_routineControlOptionRecord; }
    void setRoutineControlOptionRecord(const QByteArray &record) { setField(m_routineControlOptionRecord, record); }

private:
    quint8 m_routineControlType = 0;
    quint16 m_routineIdentifier = 0;
    QByteArray m_routineControlOptionRecord;
};

// Three layouts come from the two flags: identifier alone, with parameter and state, or with the
// mask as well.
class UdsInputOutputControlByIdentifier : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsInputOutputControlByIdentifier)

public:
    quint16 dataIdentifier() const { return m_dataIdentifier; }
    void setDataIdentifier(const quint16 &identifier) { setField(m_dataIdentifier, identifier); }
    // The parameter and the control state are sent only while this is on;
    // the enable mask only while both flags are.
    bool isIoControlParameterUsed() const { return m_ioControlParameterUsed; }
    void setIoControlParameterUsed(bool used) { setField(m_ioControlParameterUsed, used); }
    quint8 ioControlParameter() const { return m_ioControlParameter; }
    void setIoControlParameter(const quint8 &parameter) { setField(m_ioControlParameter, parameter); }
    QByteArray controlState() const { return m_controlState; }
    void setControlState(const QByteArray &state) { setField(m_controlState, state); }
    bool isControlMaskAdded() const { return m_controlMaskAdded; }
    // Reading a stored request turns this off when bytes follow the identifier, since the mask is
    // then part of controlState.
    void setControlMaskAdded(bool added) { setField(m_controlMaskAdded, added); }
    QByteArray controlEnableMask() const { return m_controlEnableMask; }
    void setControlEnableMask(const QByteArray &mask) { setField(m_controlEnableMask, mask); }

private:
    quint16 m_dataIdentifier = 0;
    bool m_ioControlParameterUsed = false;
    bool m_controlMaskAdded = false;
    quint8 m_ioControlParameter = 0xFF;
    QByteArray m_controlState;
    QByteArray m_controlEnableMask;
};

// The format byte rules the lengths of address and size, so set it before them; the single fields
// and the joined parameters describe the same request.
class UdsRequestDownload : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsRequestDownload)

public:
    // The request without its SID; setting it takes the bytes apart.
    QByteArray requestParameters() const { return m_requestParameters; }
    // Fewer than three bytes change nothing; otherwise all four fields are replaced, the lengths
    // taken from the second byte.
    void setRequestParameters(const QByteArray &parameters);
    quint8 dataFormatIdentifier() const { return m_dataFormatIdentifier; }
    void setDataFormatIdentifier(const quint8 &identifier) { setField(m_dataFormatIdentifier, identifier); }
    quint8 addressAndLengthFormatIdentifier() const { return m_addressAndLengthFormatIdentifier; }
    // Address and size keep their bytes until they are set again.
    void setAddressAndLengthFormatIdentifier(const quint8 &identifier) { setField(m_addressAndLengthFormatIdentifier, identifier); }
    // Fitted at once to the format's lengths, keeping the first bytes of a
    // longer value.
    QByteArray memoryAddress() const { return m_memoryAddress; }
    void setMemoryAddress(const QByteArray &address);
    QByteArray memorySize() const { return m_memorySize; }
    // The high four bits of the format give the length: with 0x24, a size of 01 02 03 is kept as
    // 01 02.
    void setMemorySize(const QByteArray &size);

private:
    QByteArray m_requestParameters;
    quint8 m_dataFormatIdentifier = 0;
    quint8 m_addressAndLengthFormatIdentifier = 0;
    QByteArray m_memoryAddress;
    QByteArray m_memorySize;
};

// Unlike the download, keeps its parameters unsplit, so format, address and size bytes are the
// caller's to lay out and are not checked against each other.
class UdsRequestUpload : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsRequestUpload)

public:
    QByteArray requestParameters() const { return m_requestParameters; }
    void setRequestParameters(const QByteArray &parameters) { setField(m_requestParameters, parameters); }

private:
    QByteArray m_requestParameters;
};

class UdsTransferData : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsTransferData)

public:
    // The bytes last typed for the window; setting them takes them apart.
    QByteArray requestParameters() const { return m_requestParameters; }
    // The first byte becomes the counter, the rest the record: 01 AA BB gives counter 1 and record
    // AA BB. Fewer than two bytes change nothing.
    void setRequestParameters(const QByteArray &parameters);
    quint8 blockSequenceCounter() const { return m_blockSequenceCounter; }
    void setBlockSequenceCounter(const quint8 &counter) { setField(m_blockSequenceCounter, counter); }
    QByteArray transferRequestParameterRecord() const { return m_transferRequestParameterRecord; }
    void setTransferRequestParameterRecord(const QByteArray &record) { setField(m_transferRequestParameterRecord, record); }

private:
    QByteArray m_requestParameters;
    quint8 m_blockSequenceCounter = 0;
    QByteArray m_transferRequestParameterRecord;
};

// Handles its parameters as the upload does, as one unsplit byte array.
class UdsReqTransferExit : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsReqTransferExit)

public:
    QByteArray requestParameters() const { return m_requestParameters; }
    void setRequestParameters(const QByteArray &parameters) { setField(m_requestParameters, parameters); }

private:
    QByteArray m_requestParameters;
};
