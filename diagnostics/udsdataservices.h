#pragma once

#include "udsstandardservice.h"

#include <QList>
#include <QMetaType>

// Services that read or define data by identifier or read memory. None has
// a sub-function, so the suppress flag never changes their bytes.

// One DID of a read request. The window keeps the value it read back as
// hex text; the service never sends it.
struct DidEntry
{
    DidEntry() = default;
    DidEntry(quint16 id, const QString &text, const QString &uncertainty = QString())
        : did(id)
        , value(text)
        , note(uncertainty)
    {
    }

    quint16 did = 0;
    QString value;
    // Why the value read back may be split otherwise; empty when it is not.
    QString note;
};
Q_DECLARE_METATYPE(DidEntry)

class UdsReadDataByIdentifier : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsReadDataByIdentifier)

public:
    QList<DidEntry> dataIdentifiers() const { return m_dataIdentifiers; }
    void setDataIdentifiers(const QList<DidEntry> &entries) { setField(m_dataIdentifiers, entries); }
    // The values read back, one per entry in list order; the DIDs and the
    // request stay, so a run in the send thread never sees its request
    // rebuilt under it. A list of another length changes nothing.
    void setDataValues(const QList<DidEntry> &entries)
    {
        if (entries.size() != m_dataIdentifiers.size())
            return;
        for (int i = 0; i < entries.size(); ++i) {
            m_dataIdentifiers[i].value = entries.at(i).value;
            m_dataIdentifiers[i].note = entries.at(i).note;
        }
    }

private:
    QList<DidEntry> m_dataIdentifiers;
};

class UdsReadMemoryByAddress : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsReadMemoryByAddress)

public:
    quint8 addressAndLengthFormatIdentifier() const { return m_addressAndLengthFormatIdentifier; }
    quint8 memoryAddrLength() const;
    void setMemoryAddrLength(quint8 length);
    quint8 memorySizeLength() const { return m_memorySizeLength; }
    void setMemorySizeLength(quint8 length);
    // Stored as typed; fitted to their lengths when the request is built,
    // keeping the last bytes of a longer value.
    QByteArray memoryAddress() const { return m_memoryAddress; }
    void setMemoryAddress(const QByteArray &address);
    QByteArray memorySize() const { return m_memorySize; }
    void setMemorySize(const QByteArray &size);

private:
    quint8 m_addressAndLengthFormatIdentifier = 0x11;
    quint8 m_memorySizeLength = 1;
    quint8 m_memoryAddrLength = 1;
    QByteArray m_memorySize;
    QByteArray m_memoryAddress;
};

class UdsReadScalingDataByIdentifier : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsReadScalingDataByIdentifier)

public:
    QByteArray dataIdentifier() const { return m_dataIdentifier; }
    // One byte gets 00 in front, more than two keep their last two; none
    // changes nothing.
    void setDataIdentifier(const QByteArray &identifier);

private:
    QByteArray m_dataIdentifier = QByteArray(2, '\0');
};

class UdsReadDataByPeriodicIdentifier : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsReadDataByPeriodicIdentifier)

public:
    quint8 transmissionMode() const { return m_transmissionMode; }
    void setTransmissionMode(quint8 mode) { setField(m_transmissionMode, mode); }
    QByteArray periodicDataIdentifiers() const { return m_periodicDataIdentifiers; }
    void setPeriodicDataIdentifiers(const QByteArray &identifiers) { setField(m_periodicDataIdentifiers, identifiers); }

private:
    quint8 m_transmissionMode = 1;
    QByteArray m_periodicDataIdentifiers;
};

class UdsDynamicallyDefineDataIdentifier : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsDynamicallyDefineDataIdentifier)

public:
    int definitionType() const { return m_definitionType; }
    void setDefinitionType(const int &type) { setField(m_definitionType, type); }
    quint16 dynamicDataIdentifier() const { return m_dynamicDataIdentifier; }
    void setDynamicDataIdentifier(const quint16 &identifier) { setField(m_dynamicDataIdentifier, identifier); }
    QByteArray dataRecords() const { return m_dataRecords; }
    void setDataRecords(const QByteArray &records) { setField(m_dataRecords, records); }

private:
    int m_definitionType = 1;
    quint16 m_dynamicDataIdentifier = 0;
    QByteArray m_dataRecords;
};

class UdsWriteDataByIdentifier : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsWriteDataByIdentifier)

public:
    quint16 dataIdentifier() const { return m_dataIdentifier; }
    void setDataIdentifier(const quint16 &identifier) { setField(m_dataIdentifier, identifier); }
    QByteArray dataRecord() const { return m_dataRecord; }
    void setDataRecord(const QByteArray &record) { setField(m_dataRecord, record); }

private:
    quint16 m_dataIdentifier = 0;
    QByteArray m_dataRecord;
};
