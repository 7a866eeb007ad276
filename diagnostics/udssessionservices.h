#pragma once

#include "udsstandardservice.h"

// Services whose request is the SID, a sub-function and a few bytes:
// session, reset, security access, communication control, tester present.

class UdsDiagSessionCtrl : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsDiagSessionCtrl)

public:
    int sessionType() const { return m_sessionType; }
    void setSessionType(quint8 type) { setField(m_sessionType, type); }

private:
    int m_sessionType = 1;
};

class UdsEcuReset : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsEcuReset)

public:
    int resetType() const { return m_resetType; }
    void setResetType(quint8 type) { setField(m_resetType, type); }

private:
    int m_resetType = 0;
};

class UdsSecurityAccess : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsSecurityAccess)

public:
    // Odd types request a seed (with the data record), even ones send a key.
    quint8 accessType() const { return m_accessType; }
    void setAccessType(quint8 type) { setField(m_accessType, type); }
    QByteArray securityKey() const { return m_securityKey; }
    void setSecurityKey(const QByteArray &key) { setField(m_securityKey, key); }
    QByteArray securityAccessDataRecord() const { return m_securityAccessDataRecord; }
    void setSecurityAccessDataRecord(const QByteArray &record) { setField(m_securityAccessDataRecord, record); }
    // Shown by the window only; never part of the request.
    quint8 seedSize() const { return m_seedSize; }
    void setSeedSize(quint8 size) { m_seedSize = size; }
    quint8 keySize() const { return m_keySize; }
    void setKeySize(quint8 size) { m_keySize = size; }

private:
    quint8 m_accessType = 1;
    QByteArray m_securityKey;
    QByteArray m_securityAccessDataRecord;
    quint8 m_seedSize = 0;
    quint8 m_keySize = 0;
};

class UdsCommunicationCtrl : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsCommunicationCtrl)

public:
    int controlType() const;
    void setControlType(quint8 type);
    quint8 communicationType() const { return m_communicationType; }
    void setNormalCommunicationMessages(bool on);
    void setNetworkManagementMessages(bool on);
    // 0 all networks, 1 to 14 one network, 15 the network of the request.
    void setNetworkNumber(quint8 number);

private:
    void setCommunicationBit(quint8 bit, bool on);

    int m_controlType = 0;
    quint8 m_communicationType = 0;
};

class UdsTesterPresent : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsTesterPresent)

public:
    quint8 subFunction() const { return m_subFunction; }
    void setSubFunction(quint8 subFunction) { setField(m_subFunction, subFunction); }

private:
    quint8 m_subFunction = 0;
};
