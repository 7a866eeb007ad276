/*
 * Answers questions about a DBC network: frame format, timing, start values, value descriptions
 * and which messages a node sends or receives. The attribute questions share one path: the name is
 * looked up on the object, then in the network's defaults, and the stored text or number is
 * converted through the attribute's definition. No state is kept between calls. A null message or
 * signal gives an empty, zero or false answer, while a null network merely removes the defaults
 * and enum definitions from an attribute lookup.
 */
#include "DBCHelper.h"

#include "bitfield.h"

#include <cmath>

using namespace Vector::DBC;

namespace {

// The object's own value, else the default of the network.
const AttributeValue *findAttribute(const AttributeValues &own, const Network *network,
                                    const QString &name)
{
    // The result points into the map that held the attribute, so it must be used before that map
    // changes.
    const auto it = own.constFind(name);
    if (it != own.constEnd())
        return &*it;
    if (!network)
        return nullptr;
    const auto def = network->attributeDefaults.constFind(name);
    return def == network->attributeDefaults.constEnd() ? nullptr : &*def;
}

const AttributeDefinition *definition(const Network *network, const QString &name)
{
    if (!network)
        return nullptr;
    const auto it = network->attributeDefinitions.constFind(name);
    return it == network->attributeDefinitions.constEnd() ? nullptr : &it.value();
}

// Gives the attribute as a number, whichever way it was stored. Enum text becomes its position in
// enumValues, so with the values "Cyclic", "IfActive" the text "IfActive" gives 1; other text must
// parse as a finite number. Without a definition, enum text fails unless it is numeric. When no
// attribute is found, value is left as the caller set it, which lets callers preset a fallback.
bool attributeNumber(const AttributeValues &own, const Network *network, const QString &name,
                     double &value)
{
    const AttributeValue *v = findAttribute(own, network, name);
    if (!v)
        return false;
    if (!v->isText) {
        value = v->number;
        return true;
    }
    const AttributeDefinition *def = definition(network, name);
    if (def && def->valueType == AttributeValueType::Enum) {
        const int index = def->enumValues.indexOf(v->text);
        value = index;
        return index >= 0;
    }
    bool ok = false;
    value = v->text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// The reverse of attributeNumber: a stored enum number is used as an index into enumValues and
// fails when outside the list, while another number is printed with up to 15 significant digits.
bool attributeText(const AttributeValues &own, const Network *network, const QString &name,
                   QString &text)
{
    const AttributeValue *v = findAttribute(own, network, name);
    if (!v)
        return false;
    if (v->isText) {
        text = v->text;
        return true;
    }
    const AttributeDefinition *def = definition(network, name);
    if (def && def->valueType == AttributeValueType::Enum) {
        const double index = v->number;
        if (index < 0 || index >= def->enumValues.size())
            return false;
        text = def->enumValues.at(int(index));
        return true;
    }
    text = QString::number(v->number, 'g', 15);
    return true;
}

int milliseconds(double value)
{
    // Written as a negation so that NaN also ends here, along with zero and negative values.
    if (!(value > 0))
        return 0;
    // Clamped before the cast, since converting a double beyond int's range is undefined.
    // Fractions are dropped: 99.9 gives 99.
    return value >= 2147483647.0 ? 2147483647 : int(value);
}

} // namespace

bool DBCHelper::isMessageForamtFD(const Message *message, const Network *network)
{
    if (!message)
        return false;
    QString format;
    // The attribute, even when it is the network's default, outranks the size: an 8-byte message
    // whose format text contains "FD" counts as FD. The size decides when no text can be obtained.
    if (attributeText(message->attributeValues, network, QStringLiteral("VFrameFormat"), format))
        return format.contains(QLatin1String("FD"), Qt::CaseInsensitive);
    return message->size > 8;
}

int DBCHelper::getMessageCycleTime(const Message *message, const Network *network,
                                   const unsigned char *data)
{
    if (!message)
        return 0;
    double cycle = 0;
    attributeNumber(message->attributeValues, network, QStringLiteral("GenMsgCycleTime"), cycle);
    QString sendType;
    double fast = 0;
    // The fast cycle needs payload data, a send type containing "IfActive" and a positive fast
    // time; failing one of them, the normal cycle is returned.
    if (data
        && attributeText(message->attributeValues, network, QStringLiteral("GenMsgSendType"), sendType)
        && sendType.contains(QLatin1String("IfActive"), Qt::CaseInsensitive)
        && attributeNumber(message->attributeValues, network, QStringLiteral("GenMsgCycleTimeFast"), fast)
        && fast > 0) {
        for (const Signal &s : message->signalMap) {
            double inactive = 0;
            attributeNumber(s.attributeValues, network, QStringLiteral("GenSigInactiveValue"), inactive);
            // One signal away from its inactive value is enough. A signal without that attribute
            // counts as inactive at raw 0. decode() receives no length, so data must cover the
            // message's signals.
            if (double(s.signedRaw(s.decode(data))) != inactive)
                return milliseconds(fast);
        }
    }
    return milliseconds(cycle);
}

int DBCHelper::getMessageDelayTime(const Message *message, const Network *network)
{
    if (!message)
        return 0;
    double delay = 0;
    if (!attributeNumber(message->attributeValues, network, QStringLiteral("GenMsgStartDelayTime"), delay))
        attributeNumber(message->attributeValues, network, QStringLiteral("GenMsgDelayTime"), delay);
    return milliseconds(delay);
}

double DBCHelper::getDefaultSignalValue(const Signal *signal, const Network *network, bool *ok)
{
    double value = 0;
    const bool found = signal
        && attributeNumber(signal->attributeValues, network, QStringLiteral("GenSigStartValue"), value);
    // Tells a start value of 0 apart from a missing one, as both return 0.
    if (ok)
        *ok = found;
    if (!found)
        return 0;
    // The start value of a float signal is its number; the raw value the
    // encoder takes is the bit pattern.
    if (signal->extendedValueType != Signal::Integer)
        return double(BusBits::bitsOfFloat(value, signal->extendedValueType == Signal::Float));
    return value;
}

unsigned long long DBCHelper::getDefaultSignalBits(const Signal *signal, const Network *network)
{
    double value = 0;
    if (!signal || !attributeNumber(signal->attributeValues, network, QStringLiteral("GenSigStartValue"), value))
        return 0;
    if (signal->extendedValueType != Signal::Integer)
        return BusBits::bitsOfFloat(value, signal->extendedValueType == Signal::Float);
    return signal->bitsOfRaw(value);
}

QStringList DBCHelper::getSignalDescriptionValues(const Signal *signal)
{
    return signal ? signal->valueDescriptions.values() : QStringList();
}

QString DBCHelper::getSignalDescriptionValue(const Signal *signal, unsigned int raw)
{
    if (!signal)
        return QString();
    // The raw value is widened without a sign, so 0xFFFFFFFF looks for key 4294967295 and not -1;
    // descriptionOfBits gets its turn after that.
    const auto it = signal->valueDescriptions.constFind(qint64(raw));
    if (it != signal->valueDescriptions.constEnd())
        return it.value();
    return signal->descriptionOfBits(raw);
}

long long DBCHelper::getSignalDescriptionKey(const Signal *signal, const QString &text)
{
    long long key = -1;
    // A description whose key is -1 looks the same as no match here; findSignalDescriptionKey
    // separates the two by its return value.
    return findSignalDescriptionKey(signal, text, &key) ? key : -1;
}

bool DBCHelper::findSignalDescriptionKey(const Signal *signal, const QString &text, long long *key)
{
    if (!signal)
        return false;
    // Keys are walked in ascending order, so of equal texts the lowest key wins. Without a match,
    // key is not written.
    for (auto it = signal->valueDescriptions.constBegin(); it != signal->valueDescriptions.constEnd(); ++it) {
        if (it.value() == text) {
            *key = it.key();
            return true;
        }
    }
    return false;
}

QList<QPair<unsigned int, QString>> DBCHelper::getSignalDescriptionPairs(const Signal *signal)
{
    QList<QPair<unsigned int, QString>> pairs;
    if (!signal)
        return pairs;
    for (auto it = signal->valueDescriptions.constBegin(); it != signal->valueDescriptions.constEnd(); ++it)
        pairs.append(qMakePair(unsigned(it.key()), it.value()));
    return pairs;
}

QList<Message *> DBCHelper::getTxMessages4Node(const QString &node, Network *network)
{
    QList<Message *> list;
    if (!network)
        return list;
    for (auto it = network->messages.constBegin(); it != network->messages.constEnd(); ++it) {
        // A reference, not a copy: the listed pointers lead to the network's own entries, which
        // the caller does not own and which must stay in place while the list is used.
        const Message &m = it.value();
        if (m.transmitter == node || m.transmitters.contains(node))
            list.append(const_cast<Message *>(&m));
    }
    return list;
}

QList<Message *> DBCHelper::getRxMessages4Node(const QString &node, Network *network)
{
    QList<Message *> list;
    if (!network)
        return list;
    for (auto it = network->messages.constBegin(); it != network->messages.constEnd(); ++it) {
        const Message &m = it.value();
        for (const Signal &s : m.signalMap) {
            if (s.receivers.contains(node)) {
                list.append(const_cast<Message *>(&m));
                // One receiving signal suffices; going on would list the message again for each
                // further one.
                break;
            }
        }
    }
    return list;
}
