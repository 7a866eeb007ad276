#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// What the connected interface device is and can do, as its replies told:
// one record for the whole process, created zeroed on first use. The
// connect dialog and the device configuration dialog fill it from the GUI
// thread; every reader runs there too, so it has no lock.
class DeviceFeatureFlags
{
public:
    enum Family : quint8 {
        NoFamily = 0,
        Orvid = 16,
        Pelmo = 32,
        Talmor = 48,
        Talmor2 = 49,
    };

    static DeviceFeatureFlags &instance();

    DeviceFeatureFlags(const DeviceFeatureFlags &) = delete;
    DeviceFeatureFlags &operator=(const DeviceFeatureFlags &) = delete;

    void setFamilyCode(quint8 code) { m_familyCode = code; }
    quint8 familyCode() const { return m_familyCode; }
    bool isFamily(int code) const { return int(m_familyCode) == code; }
    bool isFamilyCodeFrom16To32() const { return m_familyCode >= Orvid && m_familyCode <= Pelmo; }
    bool isFamilyCodeFrom32To49() const { return m_familyCode >= Pelmo && m_familyCode <= Talmor2; }

    void setCanFdSupported(bool on) { m_canFdSupported = on; }
    bool canFdSupported() const { return m_canFdSupported; }
    void setBitTimingCmdSupported(bool on) { m_bitTimingCmdSupported = on; }
    bool bitTimingCmdSupported() const { return m_bitTimingCmdSupported; }
    void setEthernetSupported(bool on) { m_ethernetSupported = on; }
    bool ethernetSupported() const { return m_ethernetSupported; }

    // Replaces the set by the bytes of a protocol-list reply; duplicates collapse.
    void setSupportedProtocols(const QByteArray &protocols);
    QSet<quint8> supportedProtocols() const { return m_supportedProtocols; }

    QString familyName() const;

    // The family named by the first word of a version text, and the version
    // after its last ':'. Outputs the text does not give are left untouched.
    static quint8 parseDeviceVersionText(const QString &text, QString &product, QString &version);

private:
    DeviceFeatureFlags() = default;

    quint8 m_familyCode = NoFamily;
    bool m_canFdSupported = false;
    bool m_bitTimingCmdSupported = false;
    bool m_ethernetSupported = false;
    QSet<quint8> m_supportedProtocols;
};
