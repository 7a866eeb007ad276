/*
 * Holds the parameters of three trouble-code requests as typed fields, each class building its
 * bytes from them and reading them back. Most setters go through the inherited setField; the group
 * of codes has a setter of its own because its length is checked. The read service has one set of
 * fields for all report types, and the type in force decides which of them enter the request.
 */
#pragma once

#include "udsstandardservice.h"

// The trouble-code services: clear, read by report type, control setting.

class UdsClearDiagnosticInformation : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsClearDiagnosticInformation)

public:
    QByteArray groupOfDtc() const { return m_groupOfDtc; }
    // One to three bytes, right-aligned into the three of the group; any
    // other count changes nothing.
    void setGroupOfDtc(const QByteArray &group);
    // The page's choice of a pre-defined group; never part of the request.
    bool isPreDefinedClear() const { return m_preDefinedClear; }
    // A plain assignment is enough, since no request byte depends on the flag.
    void setPreDefinedClear(bool preDefined) { m_preDefinedClear = preDefined; }

private:
    // Three zero bytes from the start, so the request has its full four bytes before a group is
    // set.
    QByteArray m_groupOfDtc = QByteArray(3, '\0');
    bool m_preDefinedClear = false;
};

// A field keeps its value while a type that does not use it is chosen: a status mask set for type
// 02 is still there after a change to 09 and back.
class UdsReadDTCInformation : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsReadDTCInformation)

public:
    // The report type; it decides which of the fields below are sent.
    unsigned subFunction() const { return m_subFunction; }
    // Only the low seven bits are sent, so 0x82 goes out as type 02 and does not switch
    // suppression on.
    void setSubFunction(const unsigned &reportType) { setField(m_subFunction, reportType); }
    quint8 dtcStatusMask() const { return m_dtcStatusMask; }
    void setDtcStatusMask(const quint8 &mask) { setField(m_dtcStatusMask, mask); }
    quint8 dtcSnapshotRecordNumber() const { return m_dtcSnapshotRecordNumber; }
    void setDtcSnapshotRecordNumber(const quint8 &number) { setField(m_dtcSnapshotRecordNumber, number); }
    quint8 dtcStoredDataRecordNumber() const { return m_dtcStoredDataRecordNumber; }
    void setDtcStoredDataRecordNumber(const quint8 &number) { setField(m_dtcStoredDataRecordNumber, number); }
    quint8 dtcExtDataRecordNumber() const { return m_dtcExtDataRecordNumber; }
    void setDtcExtDataRecordNumber(const quint8 &number) { setField(m_dtcExtDataRecordNumber, number); }
    quint8 dtcSeverityMask() const { return m_dtcSeverityMask; }
    void setDtcSeverityMask(const quint8 &mask) { setField(m_dtcSeverityMask, mask); }
    QByteArray dtcMaskRecord() const { return m_dtcMaskRecord; }
    void setDtcMaskRecord(const QByteArray &record) { setField(m_dtcMaskRecord, record); }
    quint8 memorySelection() const { return m_memorySelection; }
    void setMemorySelection(const quint8 &selection) { setField(m_memorySelection, selection); }
    quint8 functionalGroupIdentifier() const { return m_functionalGroupIdentifier; }
    void setFunctionalGroupIdentifier(const quint8 &identifier) { setField(m_functionalGroupIdentifier, identifier); }

private:
    unsigned m_subFunction = 0;
    quint8 m_dtcStatusMask = 0;
    quint8 m_dtcSnapshotRecordNumber = 0;
    quint8 m_dtcStoredDataRecordNumber = 0;
    // Serves types 06, 10, 16 and 19; the snapshot number serves 04 and 18.
    quint8 m_dtcExtDataRecordNumber = 0;
    quint8 m_dtcSeverityMask = 0;
    // Keep it at three bytes: the setter checks no length, and parseRawData counts on three.
    QByteArray m_dtcMaskRecord = QByteArray(3, '\0');
    quint8 m_memorySelection = 0;
    quint8 m_functionalGroupIdentifier = 0;
};

class UdsControlDTCSetting : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsControlDTCSetting)

public:
    quint8 dtcSettingType() const { return m_dtcSettingType; }
    void setDtcSettingType(const quint8 &type) { setField(m_dtcSettingType, type); }

private:
    // Bits 0 to 6 of the sub-function byte; parseRawData puts bit 7 into the suppress flag.
    quint8 m_dtcSettingType = 0;
};
