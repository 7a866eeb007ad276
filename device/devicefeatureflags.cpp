/*
 * Keeps the process-wide record of what the connected device supports and turns its version text
 * into a family code. parseDeviceVersionText only returns its findings; the record changes when a
 * caller passes the code to setFamilyCode.
 */
#include "devicefeatureflags.h"

DeviceFeatureFlags &DeviceFeatureFlags::instance()
{
    static DeviceFeatureFlags flags;
    return flags;
}

void DeviceFeatureFlags::setSupportedProtocols(const QByteArray &protocols)
{
    m_supportedProtocols.clear();
    for (const char byte : protocols)
        m_supportedProtocols.insert(quint8(byte));
}

QString DeviceFeatureFlags::familyName() const
{
    switch (m_familyCode) {
    case Pelmo: return QStringLiteral("PELMO");
    case Talmor:
    case Talmor2: return QStringLiteral("TALMOR");
    // Orvid and NoFamily both end here, so an empty name does not prove that no family is set.
    default: return QString();
    }
}

quint8 DeviceFeatureFlags::parseDeviceVersionText(const QString &text, QString &product,
                                                  QString &version)
{
    quint8 code = NoFamily;
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        product = text.left(blank);
        // TALMOR2 before TALMOR: the longer word names the newer family.
        const QString word = product.toUpper();
        if (word.contains(QLatin1String("ORVID")))
            code = Orvid;
        else if (word.contains(QLatin1String("PELMO")))
            code = Pelmo;
        else if (word.contains(QLatin1String("TALMOR2")))
            code = Talmor2;
        else if (word.contains(QLatin1String("TALMOR")))
            code = Talmor;
    }
    // The last colon counts: "Talmor2 HW:1 FW: 2.3" gives product "Talmor2", code 49 and version
    // "2.3".
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        version = text.mid(colon + 1).simplified();
    return code;
}
