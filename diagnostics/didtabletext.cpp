/*
 * Converts DIDs and data bytes between their values and the hex text used in the DID tables.
 */
#include "didtabletext.h"

namespace DidTableText {

QString didText(quint16 did)
{
    return QStringLiteral("0x") + QString::number(did, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

bool didOfText(const QString &text, quint16 *did)
{
    bool ok = false;
    const ushort value = text.toUShort(&ok, 16);
    // A failed parse leaves *did untouched.
    if (ok)
        *did = value;
    return ok;
}

QByteArray bytesOfText(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace DidTableText
