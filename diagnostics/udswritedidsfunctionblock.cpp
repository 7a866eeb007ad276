/*
 * Writes a list of DID records through one child WriteDataByIdentifier service, and keeps the same
 * list as bytes in m_requestData. Each change of the list rebuilds those bytes, and parseRawData()
 * reads the same layout back into records. A run does not send the bytes: sendCmd() loads the
 * child with one record at a time and stops at the first failure.
 */
#include "udswritedidsfunctionblock.h"

#include "udsdataservices.h"
#include "udsrequestbytes.h"
#include "udsstepend.h"

#include <QDebug>

UdsWriteDIDsFunctionBlock::UdsWriteDIDsFunctionBlock(UDSClient *client, QObject *parent)
    : UdsServiceObject(client, QStringLiteral("@FB - "),
                       QStringLiteral("Write Data By Identifier Function Block"), 0xFB, parent)
    , m_writeService(new UdsWriteDataByIdentifier(client, this))
{
    relayRecordsOf(m_writeService);
    buildRequest();
}

bool UdsWriteDIDsFunctionBlock::setDataIdentifiers(const QList<DataIdentifierRecord> &records)
{
    // The whole list is checked before the member is touched, so one oversized record leaves both
    // the old list and its bytes in place.
    for (const DataIdentifierRecord &record : records) {
        if (record.dataRecord.size() > MaxDataRecordSize) {
            m_errorString = QStringLiteral("The data of DID 0x%1 has %2 bytes; at most %3 can be saved")
                                .arg(QString::number(record.dataIdentifier, 16).toUpper())
                                .arg(record.dataRecord.size())
                                .arg(MaxDataRecordSize);
            qWarning().noquote() << m_errorString;
            return false;
        }
    }
    m_errorString.clear();
    m_dataIdentifiers = records;
    buildRequest();
    return true;
}

void UdsWriteDIDsFunctionBlock::removeDataIdentifier(int index)
{
    if (index < 0 || index >= m_dataIdentifiers.size())
        return;
    m_dataIdentifiers.removeAt(index);
    buildRequest();
}

void UdsWriteDIDsFunctionBlock::clearDataIdentifiers()
{
    m_dataIdentifiers.clear();
    buildRequest();
}

void UdsWriteDIDsFunctionBlock::buildRequest()
{
    QByteArray bytes(1, char(m_sid));
    for (const DataIdentifierRecord &record : qAsConst(m_dataIdentifiers)) {
        // Each record takes two bytes of DID, two of length, then its data: 3 data bytes make 7 in
        // all.
        bytes += UdsRequestBytes::word(record.dataIdentifier);
        bytes += UdsRequestBytes::word(unsigned(record.dataRecord.size()));
        bytes += record.dataRecord;
    }
    m_requestData = bytes;
}

int UdsWriteDIDsFunctionBlock::sendCmd(QByteArray &response)
{
    setState(Running);
    // Handed over at each run, so the child follows ids changed since the last one.
    m_writeService->setRequestId(requestId());
    m_writeService->setResponseId(responseId());
    if (m_dataIdentifiers.isEmpty()) {
        logNotice(QStringLiteral("Write DIDs not started: no DID to write"));
        setState(Failed);
        return -1;
    }
    // The loop walks its own copy, so a change to the member list during an exchange does not
    // disturb it.
    const QList<DataIdentifierRecord> records = m_dataIdentifiers;
    for (const DataIdentifierRecord &record : records) {
        m_writeService->setDataIdentifier(record.dataIdentifier);
        m_writeService->setDataRecord(record.dataRecord);
        int status = m_writeService->sendCmd(response);
        // A reply such as 7F 2E 31 can come with status 0, yet the ECU refused the write. Status 6
        // makes it end the run here, and later DIDs are not written.
        if (status == 0 && response.size() > 2 && quint8(response.at(0)) == 0x7F)
            status = 6;
        if (status != 0)
            return endRunAt(*this, status);
    }
    setState(Successed);
    return 0;
}

void UdsWriteDIDsFunctionBlock::parseRawData(const QByteArray &request)
{
    if (request.size() < 2)
        return;
    int at = 1;
    // Stops when fewer than the 4 header bytes of a record are left.
    while (at + 4 <= request.size()) {
        DataIdentifierRecord record;
        record.dataIdentifier = UdsRequestBytes::wordAt(request, at);
        const int length = UdsRequestBytes::wordAt(request, at + 2);
        // mid() stops at the end of the bytes: a length of 10 with 3 bytes left gives a 3-byte
        // record, and the rebuild below then stores length 3.
        record.dataRecord = request.mid(at + 4, length);
        m_dataIdentifiers.append(record);
        at += 4 + length;
    }
    buildRequest();
}
