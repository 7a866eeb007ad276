/*
 * Turns a CDD file into lookup tables held by one shared store. parseCddFile() takes fixed steps:
 * bounded read, streaming check by checkContent(), DOM parse, search for ECUDOC, then the table
 * readers, which share one index of the document. A failure in a step before the readers ends in
 * fail(), which empties the tables; both outcomes emit sigCddIsLoaded. The static helpers at the
 * end look up element texts and format DTC numbers without touching the store's state.
 */
#include "cdddata.h"

#include <settings/boundedread.h>

#include "cdddocumentindex.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QMutex>
#include <QXmlStreamReader>

#include <atomic>
#include <memory>

// The info threshold keeps qCDebug lines off until a logging rule enables them; the menu model
// writes one on each rowCount() call.
Q_LOGGING_CATEGORY(lcCdd, "corvane.cdd", QtInfoMsg)

namespace {

// Nesting deeper than any CDD needs: the DOM frees its nodes recursively, so
// a hostile file nested without end must not reach it.
const int MaxElementDepth = 256;

// A function-local static is built on the first call, so ownership does not depend on the
// initialisation order of other globals.
std::unique_ptr<CddData> &ownedInstance()
{
    static std::unique_ptr<CddData> owned;
    return owned;
}

// Lets instance() skip the mutex once the store exists. It owns nothing; ownedInstance() does.
std::atomic<CddData *> publishedInstance{nullptr};

} // namespace

const std::array<const char *, CddData::EcuAttributeCount> CddData::ecuAttributeNames = {
    "Addressing Scheme", "Baudrate", "Blocksize", "Bus Type", "CAN-ID Type",
    "CANFrameFillerByte", "FillerByteHandling", "Functional Addressing Scheme",
    "Functional CAN-ID Type", "Functional Request CAN-ID", "Max Length of TP Message",
    "P2Client", "P2Server", "P2*Client", "P2*Server", "P3ClientFunc", "P3ClientPhys",
    "Request CAN-ID", "Response CAN-ID", "S3Client", "S3Server", "STmin", "Time Br",
    "Time Cs", "Timeout Ar", "Timeout As", "Timeout Bs", "Timeout Cr",
    "Transport Protocol Type"};

// Must follow the order of enum ServiceList, because CddMenuModel uses one index for both. A
// missing entry would compile and leave a null pointer at the end.
const std::array<const char *, CddData::ServiceListCount> CddData::serviceListNames = {
    "Sessions", "Identification", "Security Access", "Control DTC Setting", "Routine",
    "Communication Control", "Ecu Reset", "Fault Memory", "Tester Present"};

CddData::CddData(QObject *parent) : QObject(parent) {}

CddData::~CddData() = default;

CddData *CddData::instance()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the fully constructed object.
    if (CddData *store = publishedInstance.load(std::memory_order_acquire))
        return store;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // Another thread may have created the store while this one waited for the lock. The mutex
    // already orders this access, so a relaxed load is enough.
    CddData *store = publishedInstance.load(std::memory_order_relaxed);
    if (!store) {
        ownedInstance().reset(new CddData);
        store = ownedInstance().get();
        publishedInstance.store(store, std::memory_order_release);
    }
    return store;
}

// Empties the nine catalogue lists only; the description tables, the loaded flag and the error
// text stay as they are.
void CddData::clearServiceLists()
{
    for (QList<ServiceRecord> &list : m_tables.services)
        list.clear();
}

void CddData::fail(const QString &logText, const QString &userText)
{
    qInfo() << "parseCddFile" << logText;
    // State is reset before the signal goes out, so a directly connected slot already finds empty
    // tables and the error text.
    m_tables = Tables();
    m_loaded = false;
    m_error = userText;
    emit sigCddIsLoaded(false);
}

QString CddData::checkContent(const QByteArray &content)
{
    // A DTD could declare entities that expand far beyond the file; a CDD
    // never needs one, so none is handed to the DOM parser.
    QXmlStreamReader reader(content);
    // Without namespace processing an undeclared prefix is no error here, in line with the plain
    // setContent() call that follows in parseCddFile().
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return tr("it declares a document type (DTD), which CDD files do not use");
        case QXmlStreamReader::StartElement:
            // The root element counts as level 1, so 256 levels pass and the 257th is refused.
            if (++depth > MaxElementDepth)
                return tr("its elements are nested deeper than %1 levels").arg(MaxElementDepth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // atEnd() also turns true on a parse error, so leaving the loop does not yet mean that the
    // document was complete.
    if (reader.hasError())
        return tr("it is not well-formed XML (line %1: %2)")
            .arg(reader.lineNumber())
            .arg(reader.errorString());
    return QString();
}

void CddData::parseCddFile(const QString &path)
{
    // An empty path leaves the store as it was and emits no signal.
    if (path.isEmpty())
        return;
    clearServiceLists();

    const QString fileName = QFileInfo(path).fileName();
    // A FIFO, a device or a file far past the limit is refused before a
    // byte is read: the window opens with the project and must not wait.
    const FileContent file = readRegularFile(path, MaxFileSize, QIODevice::ReadOnly | QIODevice::Text);
    if (!file.ok()) {
        fail(QStringLiteral("file not read!"), tr("The CDD file was not read: %1").arg(file.error));
        return;
    }
    const QByteArray &content = file.bytes;
    const QString refusal = checkContent(content);
    if (!refusal.isEmpty()) {
        fail(QStringLiteral("content set failed!"),
             tr("The CDD file %1 was not read: %2.").arg(fileName, refusal));
        return;
    }
    QDomDocument document;
    if (!document.setContent(content)) {
        fail(QStringLiteral("content set failed!"),
             tr("The CDD file %1 was not read: it is not well-formed XML.").arg(fileName));
        return;
    }
    const QDomElement root = document.documentElement();
    qInfo() << "parseCddFile" << "root node:" << root.tagName();
    const QDomElement ecuDoc = CddDocumentIndex::firstBelow(root, QStringLiteral("ECUDOC"));
    if (ecuDoc.isNull()) {
        fail(QStringLiteral("ECUDOC node not found!"),
             tr("The CDD file %1 was not read: it holds no ECUDOC element.").arg(fileName));
        return;
    }

    // Everything is read into fresh tables and taken over whole: reading a
    // file twice doubles nothing, and no table mixes two files.
    const CddDocumentIndex doc(ecuDoc);
    Tables tables;
    // Each reader receives the tables filled by those before it, so changing this order changes
    // what a later reader can look up.
    readDataTypes(doc, tables);
    loadDids(doc, tables);
    readRoutines(doc, tables);
    readDtcs(doc, tables);
    readEcuAttributes(doc, tables);
    readAttributeCategories(doc, tables);
    readNegativeResponseCodes(doc, tables);
    loadServices(doc, tables);

    m_tables = std::move(tables);
    m_error.clear();
    m_loaded = true;
    emit sigCddIsLoaded(true);
}

QString CddData::nameText(const QDomElement &element)
{
    return childText(element, QStringLiteral("NAME"), QStringLiteral("TUV"));
}

QString CddData::recordText(const QDomElement &element)
{
    return childText(element, QStringLiteral("TEXT"), QStringLiteral("TUV"));
}

// A missing element yields a null one, whose text is empty, so no step needs a check; the caller
// cannot tell missing from empty. Only the first match at each level is read.
QString CddData::childText(const QDomElement &element, const QString &a, const QString &b)
{
    return element.firstChildElement(a).firstChildElement(b).text();
}

// Searches at any depth and takes the first STATICVALUE in document order; the result is empty
// when there is none.
QString CddData::staticValue(const QDomElement &element)
{
    return CddDocumentIndex::firstBelow(element, QStringLiteral("STATICVALUE")).attribute(QStringLiteral("v"));
}

// The comparison is exact and case-sensitive. With duplicate names the first in document order
// wins; no match gives a null element.
QDomElement CddData::findByName(const QDomElement &node, const QString &tag, const QString &text)
{
    const QVector<QDomElement> candidates = CddDocumentIndex::below(node, tag);
    for (int i = 0; i < candidates.size(); ++i) {
        const QDomElement element = candidates.at(i);
        if (nameText(element) == text)
            return element;
    }
    return QDomElement();
}

QString CddData::dtcCodeText(int rawId)
{
    // SAE J2012: bits 23-22 give the system letter, the other 14 bits of the
    // upper two bytes the four digits.
    static const char letters[] = {'P', 'C', 'B', 'U'};
    // The mask drops anything above the 24-bit DTC. Example: 0x551234 has 01 in its top two bits,
    // giving C, and 0x5512 & 0x3FFF is 0x1512, so the text is C1512; dtcFailureTypeText() gives 34
    // for the same number.
    const quint32 id = quint32(rawId) & 0xFFFFFF;
    return QLatin1Char(letters[(id >> 22) & 0x3])
        + QStringLiteral("%1").arg((id >> 8) & 0x3FFF, 4, 16, QLatin1Char('0')).toUpper();
}

QString CddData::dtcFailureTypeText(int rawId)
{
    return QStringLiteral("%1").arg(quint32(rawId) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

quint8 CddData::routineControlType(const QString &serviceName)
{
    // The tests are case-sensitive and run in this order, so a name beginning with Start gives
    // 0x01 even if it also contains Result. The values are the UDS RoutineControl sub-functions;
    // 0xFF marks a name that fits none.
    const QString name = serviceName.trimmed();
    if (name.startsWith(QLatin1String("Start")))
        return 0x01;
    if (name.startsWith(QLatin1String("Stop")))
        return 0x02;
    if (name.contains(QLatin1String("Result")))
        return 0x03;
    return 0xFF;
}
