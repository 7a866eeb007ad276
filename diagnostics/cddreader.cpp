// The description tables of a CDD file: data types, DIDs, routines, DTCs,
// ECU attributes, attribute categories and negative response codes.
#include "cdddata.h"

#include "cdddocumentindex.h"

#include <QDomElement>

namespace {

// A missing attribute, or a null element, reads as an empty string, so the readers below chain
// lookups without testing every step.
QString attr(const QDomElement &element, const char *name)
{
    return element.attribute(QLatin1String(name));
}

// Base 10 is fixed, so "010" is 10 and "0x10" does not parse. Empty, malformed or out-of-range
// text gives 0, which callers cannot tell from a real zero.
int decimal(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Expects a decimal point whatever the locale: "0.5" is read, while "0,5" fails and gives 0.0, as
// does an empty string.
double floating(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

QDomElement firstBelow(const QDomElement &element, const char *tag)
{
    return CddDocumentIndex::firstBelow(element, QLatin1String(tag));
}

// The first class of that name below the first VAR.
QDomElement classInFirstVar(const CddDocumentIndex &doc, const QString &name)
{
    const QDomElement var = doc.first("VAR");
    for (const QDomElement &diagClass : doc.diagClasses) {
        if (CddData::nameText(diagClass) == name && CddDocumentIndex::isBelow(diagClass, var))
            return diagClass;
    }
    return QDomElement();
}

} // namespace

// readParameter resolves its dtref through this table, so it has to be filled before loadDids
// runs; a DID read earlier would silently get default types.
void CddData::readDataTypes(const CddDocumentIndex &doc, Tables &tables)
{
    const QDomElement dataTypes = doc.first("DATATYPES");
    if (dataTypes.isNull())
        return;
    // The order decides who wins a lookup: an id found under both IDENT and MUXDT resolves to the
    // MUXDT entry, because that category is inserted last.
    static const char *const categories[] = {"IDENT", "LINCOMP", "TEXTTBL", "COMPTBL", "FORMULADT", "MUXDT"};
    for (const char *tag : categories) {
        const QHash<QString, CddDataType> list = readDataTypeList(dataTypes, QLatin1String(tag));
        // A later category keeps the earlier one's entry of the same id but
        // is the one a lookup finds.
        for (auto it = list.constBegin(); it != list.constEnd(); ++it)
            tables.dataTypes.insert(it.key(), it.value());
    }
}

QHash<QString, CddDataType> CddData::readDataTypeList(const QDomElement &dataTypes, const QString &tag)
{
    QHash<QString, CddDataType> list;
    const QVector<QDomElement> elements = CddDocumentIndex::below(dataTypes, tag);
    for (int i = 0; i < elements.size(); ++i) {
        const QDomElement element = elements.at(i);
        CddDataType type;
        type.id = attr(element, "id");
        type.name = nameText(element);
        // namedItem looks at direct children. Without a CVALUETYPE the element is null, its
        // attributes are empty, and bit length, minimum and maximum size all become 0.
        const QDomElement coded = element.namedItem(QStringLiteral("CVALUETYPE")).toElement();
        type.bitLength = decimal(attr(coded, "bl"));
        type.encoding = attr(coded, "enc");
        type.minSize = decimal(attr(coded, "minsz"));
        type.maxSize = decimal(attr(coded, "maxsz"));
        // Just the code "21" selects little endian; any other value, a missing attribute included,
        // falls to big endian.
        type.byteOrder = attr(coded, "bo") == QLatin1String("21") ? QStringLiteral("little_endian")
                                                                  : QStringLiteral("big_endian");
        const QDomElement unit = element.namedItem(QStringLiteral("PVALUETYPE"))
                                     .namedItem(QStringLiteral("UNIT"))
                                     .toElement();
        type.unit = unit.text();
        type.texts = readTextMap(element);
        // Types without a COMP keep the factor and offset that CddDataType starts with. Where a
        // COMP exists both are overwritten, and an attribute it lacks becomes 0.0.
        const QDomElement comp = firstBelow(element, "COMP");
        if (!comp.isNull()) {
            type.factor = floating(attr(comp, "f"));
            type.offset = floating(attr(comp, "o"));
        }
        list.insert(type.id, type);
    }
    return list;
}

// Maps a raw value to its label: s="1" e="1" files the text under 1, while s="2" e="5" is skipped.
// If a value occurs twice, the later TEXTMAP replaces the earlier text.
QHash<int, QString> CddData::readTextMap(const QDomElement &element)
{
    QHash<int, QString> texts;
    const QVector<QDomElement> maps = CddDocumentIndex::below(element, QStringLiteral("TEXTMAP"));
    for (int i = 0; i < maps.size(); ++i) {
        const QDomElement map = maps.at(i);
        const int start = decimal(attr(map, "s"));
        if (start != decimal(attr(map, "e")))
            continue; // a range has no single value to name
        texts.insert(start, firstBelow(map.firstChildElement(QStringLiteral("TEXT")), "TUV").text());
    }
    return texts;
}

// Takes DIDs from the Identification class below the first VAR, so same-named classes elsewhere
// add nothing. Instances without a name are dropped, whereas readRoutines keeps them.
void CddData::loadDids(const CddDocumentIndex &doc, Tables &tables)
{
    const QDomElement identification = classInFirstVar(doc, QStringLiteral("Identification"));
    if (identification.isNull())
        return;
    const QVector<QDomElement> instances = doc.instancesBelow(identification);
    qInfo() << "load_did" << "identifier size:" << instances.size();
    for (int i = 0; i < instances.size(); ++i) {
        const CddDid did = readDid(instances.at(i), tables);
        if (!did.name.isEmpty())
            tables.dids.append(did);
    }
}

// Lays the parameters end to end in the order they are found: a position is not read from the file
// but counted up from the lengths before it. With lengths of 8 and 12 bits the parameters start at
// bits 0 and 8, and the total of 20 gives (20 + 7) / 8 = 3 bytes.
CddDid CddData::readDid(const QDomElement &instance, const Tables &tables)
{
    CddDid did;
    int bitPosition = 0;
    const QVector<QDomElement> containers = CddDocumentIndex::below(instance, QStringLiteral("SIMPLECOMPCONT"));
    for (int c = 0; c < containers.size(); ++c) {
        const QVector<QDomElement> objects = CddDocumentIndex::below(containers.at(c), QStringLiteral("DATAOBJ"));
        for (int o = 0; o < objects.size(); ++o) {
            const CddParameter parameter = readParameter(objects.at(o), bitPosition, tables);
            // A nameless data object is left out and its length is not counted, so the next named
            // one takes over its position.
            if (parameter.name.isEmpty())
                continue;
            did.parameters.append(parameter);
            bitPosition += parameter.bitLength;
        }
    }
    // The static value is read as decimal text: "61840" becomes 0xF190.
    did.id = decimal(staticValue(instance));
    did.name = nameText(instance);
    did.byteLength = (bitPosition + 7) / 8;
    return did;
}

// Joins the name of a data object with the layout of the type its dtref points to. An unknown
// dtref yields a default-constructed type, and readDid still keeps the parameter if it has a name.
CddParameter CddData::readParameter(const QDomElement &dataObject, int bitPosition, const Tables &tables)
{
    const CddDataType type = tables.dataTypes.value(attr(dataObject, "dtref"));
    CddParameter parameter;
    parameter.name = nameText(dataObject);
    parameter.bitPosition = bitPosition;
    parameter.bitLength = type.bitLength;
    parameter.factor = type.factor;
    parameter.offset = type.offset;
    parameter.minSize = type.minSize;
    parameter.maxSize = type.maxSize;
    parameter.unit = type.unit;
    parameter.texts = type.texts;
    parameter.byteOrder = QStringLiteral("little_endian");
    return parameter;
}

void CddData::readRoutines(const CddDocumentIndex &doc, Tables &tables)
{
    const QDomElement routineClass = classInFirstVar(doc, QStringLiteral("Routine"));
    if (routineClass.isNull())
        return;
    const QVector<QDomElement> instances = doc.instancesBelow(routineClass);
    for (int i = 0; i < instances.size(); ++i) {
        const QDomElement instance = instances.at(i);
        CddRoutine routine;
        // The id stays text, where readDid turns the same kind of value into a number.
        routine.id = staticValue(instance);
        routine.name = nameText(instance);
        const QVector<QDomElement> services = CddDocumentIndex::below(instance, QStringLiteral("SERVICE"));
        for (int s = 0; s < services.size(); ++s) {
            CddRoutineService service;
            service.routineId = routine.id;
            service.serviceName = nameText(services.at(s));
            // "CheckMemory" with service "Start" becomes "CheckMemory Start", the same form
            // readRoutineControl gives its catalogue entries.
            service.fullName = routine.name + QLatin1Char(' ') + service.serviceName;
            routine.services.append(service);
        }
        tables.routines.append(routine);
    }
}

// Maps the failure type byte to its text, from the TEXTTBL named "FTB". As in readTextMap, maps
// covering a range are left out, so those bytes have no text.
void CddData::readFtbTexts(const CddDocumentIndex &doc, Tables &tables)
{
    const QDomElement table =
        findByName(doc.first("DATATYPES"), QStringLiteral("TEXTTBL"), QStringLiteral("FTB"));
    if (table.isNull())
        return;
    const QVector<QDomElement> maps = CddDocumentIndex::below(table, QStringLiteral("TEXTMAP"));
    for (int i = 0; i < maps.size(); ++i) {
        const QDomElement map = maps.at(i);
        const int start = decimal(attr(map, "s"));
        if (start == decimal(attr(map, "e")))
            tables.ftbTexts.insert(start, recordText(map));
    }
}

void CddData::readDtcs(const CddDocumentIndex &doc, Tables &tables)
{
    // Has to come before the records, because each of them looks up its failure type text in the
    // table this fills.
    readFtbTexts(doc, tables);
    QDomElement dtcObject;
    for (const QDomElement &object : doc.recordDataObjects) {
        if (nameText(object) == QLatin1String("DTC")) {
            dtcObject = object;
            break;
        }
    }
    if (dtcObject.isNull())
        return;
    const QVector<QDomElement> records = CddDocumentIndex::below(dtcObject, QStringLiteral("RECORD"));
    for (int i = 0; i < records.size(); ++i) {
        const QDomElement record = records.at(i);
        CddDtc dtc;
        dtc.rawId = decimal(attr(record, "v"));
        dtc.text = recordText(record);
        dtc.mainId = dtcCodeText(dtc.rawId);
        dtc.subId = dtcFailureTypeText(dtc.rawId);
        qCDebug(lcCdd) << "rawId:" << dtc.rawId << QString::number(dtc.rawId, 16) << "mainId:"
                       << dtc.mainId << "subId:" << dtc.subId;
        // The low byte of the code is the failure type: 1193046 is 0x123456, so the text of 0x56
        // is looked up. A byte without an entry gives an empty text.
        dtc.ftbText = tables.ftbTexts.value(dtc.rawId & 0xFF);
        tables.dtcs.append(dtc);
    }
}

// Files attributes in fixed slots: the position of a name in ecuAttributeNames is its index in
// tables.ecuAttributes. Elements with a name not in that list are dropped.
void CddData::readEcuAttributes(const CddDocumentIndex &doc, Tables &tables)
{
    const QDomElement attributes = doc.first("ECUATTS");
    if (attributes.isNull())
        return;
    // Which attributes take the text of an enumeration entry: the name
    // decides, not whether the file wrote an ENUMDEF or an UNSDEF.
    static const int enumerations[] = {0, 3, 4, 7, 8, 28};
    QVector<QDomElement> elements = CddDocumentIndex::below(attributes, QStringLiteral("ENUMDEF"));
    // UNSDEF elements follow the ENUMDEF ones, so a name used by both is parsed twice into the
    // same slot, the UNSDEF last.
    elements += CddDocumentIndex::below(attributes, QStringLiteral("UNSDEF"));
    for (const QDomElement &element : qAsConst(elements)) {
        const QString name = nameText(element);
        for (int position = 0; position < EcuAttributeCount; ++position) {
            if (name != QLatin1String(ecuAttributeNames[position]))
                continue;
            // Slot 3 is in the list and gets its value through an ETAG; slot 5 is not and takes
            // the "v" attribute as it stands.
            const bool enumeration = std::find(std::begin(enumerations), std::end(enumerations),
                                               position)
                != std::end(enumerations);
            parseItemEcuInfo(enumeration, element, tables.ecuAttributes[position], name);
            break;
        }
    }
}

void CddData::parseItemEcuInfo(bool enumeration, const QDomElement &element, CddEcuAttribute &record,
                               const QString &name)
{
    if (element.isNull() || name.isEmpty())
        return;
    record.name = name;
    const QString value = attr(element, "v");
    if (!enumeration) {
        record.value = value;
    } else {
        const QVector<QDomElement> tags = CddDocumentIndex::below(element, QStringLiteral("ETAG"));
        for (int i = 0; i < tags.size(); ++i) {
            const QDomElement tag = tags.at(i);
            // Compared as text, so "01" does not match "1". If no ETAG matches, record.value keeps
            // what it held before the call, though name and description are still set.
            if (attr(tag, "v") == value) {
                record.value = tag.firstChildElement(QStringLiteral("TUV")).text();
                break;
            }
        }
    }
    record.description = childText(element, QStringLiteral("DESC"), QStringLiteral("TUV"));
}

void CddData::readAttributeCategories(const CddDocumentIndex &doc, Tables &tables)
{
    const QDomElement categories = doc.first("ATTRCATS");
    if (categories.isNull())
        return;
    const QVector<QDomElement> list = CddDocumentIndex::below(categories, QStringLiteral("ATTRCAT"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement category = list.at(i);
        tables.attributeCategories.insert(attr(category, "id"), nameText(category));
    }
}

void CddData::readNegativeResponseCodes(const CddDocumentIndex &doc, Tables &tables)
{
    const QDomElement codes = doc.first("NEGRESCODES");
    if (codes.isNull())
        return;
    const QVector<QDomElement> list = CddDocumentIndex::below(codes, QStringLiteral("NEGRESCODE"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement code = list.at(i);
        // The code is read as decimal: "49" is stored under 0x31. Text that does not parse lands
        // under 0.
        tables.negativeResponseCodes.insert(decimal(attr(code, "v")), nameText(code));
    }
}
