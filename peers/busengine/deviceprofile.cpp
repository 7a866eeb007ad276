/*
 * Turns option texts into a device family and a set of answering flags, and derives from them the
 * texts a host sees and the commands that get no reply. The parsers write the fields and
 * everything else reads them on each call, so a later change takes effect at once.
 */
#include "deviceprofile.h"

#include <QStringList>

QString DeviceProfile::versionText() const
{
    const QString word = family.isEmpty() ? QStringLiteral("VirtualBus") : family;
    return QStringLiteral("%1 Software Version Number: V1.0.0").arg(word);
}

QString DeviceProfile::product() const
{
    return family.isEmpty() ? QStringLiteral("VirtualBus") : family;
}

bool DeviceProfile::hasCanFd() const
{
    return family == QLatin1String("TALMOR") || family == QLatin1String("TALMOR2");
}

bool DeviceProfile::parseFamily(const QString &text, QString &family)
{
    const QString word = text.trimmed().toUpper();
    if (word == QLatin1String("NONE")) {
        family.clear();
        return true;
    }
    static const QStringList known{QStringLiteral("ORVID"), QStringLiteral("PELMO"),
                                   QStringLiteral("TALMOR"), QStringLiteral("TALMOR2")};
    // An unknown word leaves the caller's family as it was. The empty word is unknown too; only
    // "none" clears the family.
    if (!known.contains(word))
        return false;
    family = word;
    return true;
}

bool DeviceProfile::parseSilentQueries(const QString &text)
{
    // Flags are only ever cleared here, so a repeated name does no harm and an empty text succeeds
    // without changing anything. Items ahead of an unknown one have already taken effect when
    // false is returned.
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.trimmed().toLower();
        if (name == QLatin1String("fd"))
            answersFdOptions = false;
        else if (name == QLatin1String("bittiming"))
            answersBitTiming = false;
        else if (name == QLatin1String("ip"))
            answersIpSettings = false;
        else
            return false;
    }
    return true;
}

bool DeviceProfile::ignores(const QByteArray &command) const
{
    if (command.size() < 2)
        return false;
    const quint8 header = quint8(command.at(0));
    const quint8 op = quint8(command.at(1));
    const bool canChannel = header == 0x54 || header == 0x5C;
    // A classic CAN controller knows no FD options, FD enable or data phase.
    if (canChannel && (op == 0x10 || op == 0x11 || op == 0x13) && !hasCanFd())
        return true;
    // The silent flags apply to bare two-byte queries only: with answersBitTiming off, 54 12 is
    // ignored, but 54 12 with further bytes is not.
    if (command.size() != 2)
        return false;
    if (canChannel && op == 0x10)
        return !answersFdOptions;
    if (canChannel && op == 0x12)
        return !answersBitTiming;
    if (header == 0x08 && op == 0xC5)
        return !answersIpSettings;
    return false;
}
