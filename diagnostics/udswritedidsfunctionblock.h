#pragma once

#include "serviceobject.h"

#include <QList>

class UdsWriteDataByIdentifier;

struct DataIdentifierRecord
{
    quint16 dataIdentifier = 0;
    QByteArray dataRecord;

    bool operator==(const DataIdentifierRecord &other) const
    {
        return dataIdentifier == other.dataIdentifier && dataRecord == other.dataRecord;
    }
};

// Writes a list of data identifiers one after another with
// WriteDataByIdentifier; the first write that fails ends the run.
class UdsWriteDIDsFunctionBlock : public UdsServiceObject
{
    Q_OBJECT

public:
    // The saved form counts a record's bytes in 16 bits.
    static const int MaxDataRecordSize = 0xFFFF;

    explicit UdsWriteDIDsFunctionBlock(UDSClient *client, QObject *parent = nullptr);

    QList<DataIdentifierRecord> dataIdentifiers() const { return m_dataIdentifiers; }
    // Refuses (false, errorString() says why) a list with a record that the
    // saved form cannot hold; the list stays as it was.
    bool setDataIdentifiers(const QList<DataIdentifierRecord> &records);
    void removeDataIdentifier(int index);
    void clearDataIdentifiers();
    QString errorString() const { return m_errorString; }

    void buildRequest() override;
    int sendCmd(QByteArray &response) override;
    void parseRawData(const QByteArray &request) override;

private:
    QList<DataIdentifierRecord> m_dataIdentifiers;
    // Kept for the block's lifetime: the trace shows its entries later.
    UdsWriteDataByIdentifier *m_writeService;
    QString m_errorString;
};
