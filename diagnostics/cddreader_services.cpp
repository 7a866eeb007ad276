// The service catalogue of a CDD file: one ready-made request for each
// diagnostic service, sorted into nine lists by the names of the classes and
// instances that hold them.
#include "cdddata.h"

#include "cdddocumentindex.h"

#include <QDomElement>

namespace {

ServiceRecord entry(quint8 serviceId, const QByteArray &data, const QString &name)
{
    ServiceRecord record;
    record.serviceId = serviceId;
    record.rawData = data;
    record.name = name;
    return record;
}

// Attribute "v" of the instance's own first STATICVALUE child.
QString instanceValue(const QDomElement &instance)
{
    return instance.firstChildElement(QStringLiteral("STATICVALUE")).attribute(QStringLiteral("v"));
}

// The base matters: "10" is 0x0A in base 10 and 0x10 in base 16. Larger numbers are cut to their
// low byte, so "257" in base 10 gives 0x01, and text that does not parse gives 0.
quint8 byteValue(const QString &text, int base)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, base);
    return ok ? quint8(value & 0xFF) : 0;
}

// High byte first, the order a request carries it: "61840" gives F1 90. A value above 65535 does
// not parse and gives 00 00, instead of being cut as in byteValue.
QByteArray wordBytes(const QString &text)
{
    bool ok = false;
    const ushort value = text.toUShort(&ok, 10);
    const ushort word = ok ? value : 0;
    return QByteArray().append(char(word >> 8)).append(char(word & 0xFF));
}

QVector<QDomElement> elementsBelow(const QDomElement &element, const QString &tag)
{
    return CddDocumentIndex::below(element, tag);
}

const QString Instance = QStringLiteral("DIAGINST");
const QString Service = QStringLiteral("SERVICE");

} // namespace

// Sends a class or instance to the reader whose list name equals its own name; other elements are
// passed over. There is no check for the first VAR here, unlike loadDids, so classes outside it
// add their requests too.
void CddData::loadServices(const CddDocumentIndex &doc, Tables &tables)
{
    using Reader = void (*)(const CddDocumentIndex &, const QDomElement &, QList<ServiceRecord> &);
    // Indexed in step with serviceListNames and tables.services: a reader moved here without the
    // other two would fill the wrong list.
    static const Reader readers[ServiceListCount] = {
        readSessions, readIdentification, readSecurityAccess, readDtcSetting, readRoutineControl,
        readCommunicationControl, readEcuReset, readFaultMemory, readTesterPresent};

    // Classes come before instances and the readers append, so a list holds the requests of
    // matching classes first.
    QVector<QDomElement> elements = doc.diagClasses;
    elements += doc.diagInstances;
    for (const QDomElement &element : qAsConst(elements)) {
        const QString name = nameText(element);
        for (int list = 0; list < ServiceListCount; ++list) {
            if (name != QLatin1String(serviceListNames[list]))
                continue;
            if (list == FaultMemory)
                qInfo() << "load_services" << "parse fault memory";
            readers[list](doc, element, tables.services[list]);
            break;
        }
    }
}

// Makes one request per instance, without looking at its services: value "3" gives 10 03.
void CddData::readSessions(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &instance : doc.instancesBelow(element))
        list.append(entry(0x10, QByteArray(1, char(byteValue(instanceValue(instance), 10))),
                          nameText(instance)));
}

// Makes one record per Read or Write service, so a DID with both yields two: "61840" gives 22 F1
// 90 and 2E F1 90. The write record ends at the identifier and holds no value to write. Its name
// comes from the service's SHORTCUTNAME, not from the instance.
void CddData::readIdentification(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &instance : doc.instancesBelow(element)) {
        const QByteArray did = wordBytes(instanceValue(instance));
        for (const QDomElement &service : elementsBelow(instance, Service)) {
            const QString kind = nameText(service);
            // Only reading and writing have a request of their own; any other
            // service of a DID would be listed under an id it does not have.
            quint8 serviceId = 0;
            if (kind == QLatin1String("Read"))
                serviceId = 0x22;
            else if (kind == QLatin1String("Write"))
                serviceId = 0x2E;
            else
                continue;
            list.append(entry(serviceId, did,
                              childText(service, QStringLiteral("SHORTCUTNAME"), QStringLiteral("TUV"))));
        }
    }
}

// Names the record after the instance's first direct SERVICE child, so further services of the
// instance get no record. Value "1" gives 27 01.
void CddData::readSecurityAccess(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &instance : doc.instancesBelow(element)) {
        const QString serviceName = nameText(instance.firstChildElement(Service));
        list.append(entry(0x27, QByteArray(1, char(byteValue(instanceValue(instance), 10))),
                          nameText(instance) + QLatin1Char(' ') + serviceName));
    }
}

// Services of one instance share its byte and differ just in name: with value "2" they are all 85
// 02.
void CddData::readDtcSetting(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &instance : doc.instancesBelow(element)) {
        const QByteArray data(1, char(byteValue(instanceValue(instance), 10)));
        const QString instanceName = nameText(instance);
        for (const QDomElement &service : elementsBelow(instance, Service))
            list.append(entry(0x85, data, instanceName + QLatin1Char(' ') + nameText(service)));
    }
}

void CddData::readRoutineControl(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &instance : doc.instancesBelow(element)) {
        const QByteArray routineId = wordBytes(instanceValue(instance));
        const QString instanceName = nameText(instance);
        for (const QDomElement &service : elementsBelow(instance, Service)) {
            const QString serviceName = nameText(service);
            // The control type goes ahead of the routine id, as a RoutineControl request demands.
            // With type 0x01 and id "513" the request is 31 01 02 01.
            QByteArray data(1, char(routineControlType(serviceName)));
            data += routineId;
            list.append(entry(0x31, data, instanceName + QLatin1Char(' ') + serviceName));
        }
    }
}

// Both bytes are parsed as hex, where readRoutineControl and readEcuReset take decimal values. The
// instance value gives the control type and the service's own name the communication type: value
// "3" and service "01" make 28 03 01. A name that is not a hex number gives 00.
void CddData::readCommunicationControl(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &instance : doc.instancesBelow(element)) {
        const quint8 controlType = byteValue(instanceValue(instance), 16);
        const QString instanceName = nameText(instance);
        for (const QDomElement &service : elementsBelow(instance, Service)) {
            const QString serviceName = nameText(service);
            QByteArray data;
            data.append(char(controlType)).append(char(byteValue(serviceName, 16)));
            list.append(entry(0x28, data, instanceName + QLatin1Char(' ') + serviceName));
        }
    }
}

// Works like readDtcSetting: value "1" gives 11 01, listed once for each service of the instance.
void CddData::readEcuReset(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &instance : doc.instancesBelow(element)) {
        const QByteArray data(1, char(byteValue(instanceValue(instance), 10)));
        const QString instanceName = nameText(instance);
        for (const QDomElement &service : elementsBelow(instance, Service))
            list.append(entry(0x11, data, instanceName + QLatin1Char(' ') + nameText(service)));
    }
}

// The service's name is itself the request in hex: "19 02 09" gives id 0x19 and bytes 02 09. A
// word that is not hex still adds a 00, so the bytes after it keep their places.
void CddData::readFaultMemory(const CddDocumentIndex &, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    for (const QDomElement &service : elementsBelow(element, Service)) {
        // Empty words (two blanks in a row) are kept and give 0x00.
        const QStringList words = nameText(service).split(QLatin1Char(' '));
        QByteArray data;
        for (int i = 1; i < words.size(); ++i)
            data.append(char(byteValue(words.at(i), 16)));
        list.append(entry(byteValue(words.value(0), 16), data,
                          childText(service, QStringLiteral("SHORTCUTNAME"), QStringLiteral("TUV"))));
    }
}

// The data byte is fixed at 00 and not taken from the file, so the entries differ just in name.
void CddData::readTesterPresent(const CddDocumentIndex &, const QDomElement &element,
                  QList<ServiceRecord> &list)
{
    const QString elementName = nameText(element);
    for (const QDomElement &service : elementsBelow(element, Service))
        list.append(entry(0x3E, QByteArray(1, '\0'), elementName + QLatin1Char(' ') + nameText(service)));
}
