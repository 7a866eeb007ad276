#include "servicetreetext.h"

#include "servicemodel.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A service id is one byte: wider numbers would wrap into another service.
bool takeServiceId(const QString &text, ServiceRecord &record)
{
    bool ok = false;
    const uint id = text.toUInt(&ok, 16);
    if (!ok || id > 0xFF || text.startsWith(QLatin1Char('+'))) {
        record.serviceId = 0;
        return false;
    }
    record.serviceId = quint8(id);
    return true;
}

bool isHexPairs(const QString &text)
{
    static const QRegularExpression pairs(QStringLiteral("^(?:[0-9A-Fa-f]{2})*$"));
    return pairs.match(text).hasMatch();
}

} // namespace

bool parseStandardMenuText(const QString &text, ServiceRecord &record)
{
    record.name.clear();
    record.serviceId = 0;
    const QStringList parts = text.simplified().split(QLatin1Char('-'));
    // The mark before the id and the blank before "-" are cut off.
    const QString head = parts.at(0);
    if (parts.size() < 2 || head.size() < 3 || !takeServiceId(head.mid(1, head.size() - 2), record))
        return false;
    record.name = parts.at(1).mid(1);
    return !record.name.isEmpty();
}

bool parseCddMenuText(const QString &text, ServiceRecord &record)
{
    record.name.clear();
    record.rawData.clear();
    record.serviceId = 0;
    const QString simplified = text.simplified();
    if (simplified == QLatin1String("Create raw value")) {
        record.name = simplified;
        record.serviceId = 0xFF;
        return true;
    }
    const int dash = simplified.indexOf(QLatin1Char('-'));
    // The head ends at the blank before "-"; without one there is no id.
    if (dash < 2)
        return false;
    const QStringList tokens = simplified.left(dash - 1).simplified().split(QLatin1Char(' '));
    if (!takeServiceId(tokens.at(0), record))
        return false;
    const QString bytes = QStringList(tokens.mid(1)).join(QString());
    // Bytes that are not whole hex pairs would be sent as other bytes.
    if (!isHexPairs(bytes))
        return false;
    record.rawData = bytes.toLatin1();
    record.name = simplified.mid(dash + 2);
    return !record.name.isEmpty();
}

int groupDelayFromText(const QString &text)
{
    bool ok = false;
    const int delay = text.toInt(&ok, 10);
    if (!ok)
        return 0;
    return delay < 0 ? -1 : delay;
}
